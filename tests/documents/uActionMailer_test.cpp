// The scripts' "sendemail" event end to end: the action engine runs an e-mail definition
// through the e-mail action, which sends through the engine's mail task and the real
// mailer to the SMTP sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "documents/uActionMailer.h"
#include "platform/net/Smtp.h"
#include "platform/rtl/Text.h"
#include "structstore/StoreFixtures.h"
#include "support/SmtpSink.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::SmtpSink;

class EMailEvent : public test::OnPostgreSQL<test::StoreSession> {
protected:
    EMailEvent() {
        Exec("create table EmailDef (EMailDefName varchar(100), EMailWhat varchar(50), EMailTransid varchar(20),"
             " EMailFilterString varchar(200), EMailPrintFormNames varchar(100), EMailIVIewName varchar(50),"
             " EMailParams varchar(200), SQL_editor_EMailSQLText varchar(2000), EMailTo varchar(200),"
             " EMailCC varchar(200), EMailBCC varchar(200), EMailSubject varchar(200), EMailAttachment varchar(200),"
             " EMailBodyText varchar(2000), EMailMSOutLook varchar(10), EMailAttachRenameList varchar(200))");
        Exec("insert into EmailDef (EMailDefName, EMailWhat, EMailTo, EMailSubject, EMailBodyText, EMailMSOutLook)"
             " values ('hello', 'general', 'ann@example.test', 'Greetings', 'Hi there', 'false'),"
             " ('refused', 'general', '" + sink.reject + "', 'Lost', 'x', 'false')");
        Exec("create table kvusers (username varchar(30), groupno numeric(5), usergroup varchar(30), email varchar(60))");
        Exec("insert into kvusers values ('admin', 1, 'staff', 'kv@example.test')");
        Exec("insert into kvprops (name, blobno, props) values ('app', 1, '<root><props><mail><host>" + sink.host +
             "</host><port>" + IntToStr(sink.Port("plain")) + "</port></mail></props></root>')");
        BindActionMail();
        sink.Take();
    }
    ~EMailEvent() override { ActionBindings() = {}; }

    std::string SendEMail(const std::string& name) {
        try {
            a->SendEMail(name);
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
        return "sent";
    }

    SmtpSink& sink = SmtpSink::Shared();
    std::unique_ptr<TDoCoreAction> a = std::make_unique<TDoCoreAction>(*store);
};

TEST_F(EMailEvent, ADefinitionIsMailedThroughTheEnginesMailTask) {
    TOmbrinEVAL* const own = a->CoreParser;
    EXPECT_EQ(SendEMail("hello"), "sent");
    const std::vector<test::SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "kv@example.test");
    EXPECT_EQ(mails[0].headers.at("Subject"), "Greetings");
    EXPECT_EQ(a->mstatus, 1);
    EXPECT_EQ(a->CoreParser, own);
    EXPECT_FALSE(a->AssignIviewProps);
}

TEST_F(EMailEvent, AMailTheSinkRefusesFailsTheEvent) {
    TOmbrinEVAL* const own = a->CoreParser;
    const std::string result = SendEMail("refused");
    EXPECT_THAT(result, HasSubstr("raised: Erron in sending mail. "));
    EXPECT_EQ(a->mstatus, 2);
    EXPECT_FALSE(a->errmsg.empty());
    EXPECT_EQ(a->CoreParser, own);
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoAction\\SendEMail - "));
    EXPECT_TRUE(sink.Take().empty());

    ActionBindings() = {};
    EXPECT_EQ(SendEMail("hello"), "raised: Erron in sending mail. TSendEMail is not available yet");
}

TEST(ActionMailer, TheEnginesFieldsReachTheMailerAndPrintEventsReachThePrintDocuments) {
    TActionMailer m;
    m.RecId = "5";
    m.StructName = "sorder";
    m.StructType = "tstruct";
    m.AssTStruct = "x";
    m.CurRowno = 0;
    m.PrintDocs = TMailPrintDocs{};
    m.PrintDocs->PrintDocFormEvent = true;
    pugi::xml_document doc;
    // A node without a To list: nothing is sent, but the fields are in place.
    doc.load_string("<h><msoutlook>false</msoutlook><mailto/></h>");
    try {
        m.SendMail(doc.document_element());
    } catch (const std::exception&) {
    }
    EXPECT_EQ(m.smtp.RecId, "5");
    EXPECT_EQ(m.smtp.StructName, "sorder");
    EXPECT_EQ(m.smtp.AssTStruct, "x");
    ASSERT_TRUE(m.smtp.OnPrintPDFaws);
    ASSERT_TRUE(m.smtp.OnPrintDocForm);
    ASSERT_TRUE(m.smtp.OnFastReportPrint);
    // The events reach the print-documents object of the mail; a print form that made
    // nothing fails its event with the print's error, which the mail logs.
    try {
        m.smtp.OnPrintPDFaws(1, "", "f.pdf");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Form/File Name not defined to create PDF file");
    }
}

TEST_F(EMailEvent, APrintFormThatMadeNothingFailsItsMailEvent) {
    TActionMailer m;
    m.Kvpro = store.get();
    m.PrintDocs = TMailPrintDocs{};
    m.PrintDocs->PrintDocFormEvent = true;
    m.PrintDocs->Transid = "sorder";
    pugi::xml_document doc;
    doc.load_string("<h><msoutlook>false</msoutlook><mailto/></h>");
    try {
        m.SendMail(doc.document_element());
    } catch (const std::exception&) {
    }
    try {
        m.smtp.OnPrintDocForm(false, "R", "nosuchform", "out.txt");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Print Document Not Found.");
    }
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uPrintDocs\\PrintDocForm( overload with 4 params ) - Print Document Not Found."));
    EXPECT_TRUE(ActionBindings().CreatePrintDocs);
    EXPECT_TRUE(ActionBindings().PdfPrint);
}

}  // namespace
}  // namespace kv
