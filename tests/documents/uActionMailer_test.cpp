// The scripts' "sendemail" event end to end: the action engine runs an e-mail definition
// through the e-mail action, which sends through the engine's mail task and the real
// mailer to the SMTP sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "actions/uDoCoreAction.h"
#include "documents/WordPrintForm.h"
#include "documents/uActionMailer.h"
#include "engine/DbCallFixtures.h"
#include "platform/net/Smtp.h"
#include "platform/office/DocxFixture.h"
#include "platform/rtl/Text.h"
#include "structstore/StoreFixtures.h"
#include "support/SmtpSink.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::SmtpSink;

// The definition table, the sender's address and the sink as the project's mail server; the
// action engine's mail bound.
void MailProject(test::StoreSession& s, test::SmtpSink& sink) {
    s.Exec("create table EmailDef (EMailDefName varchar(100), EMailWhat varchar(50), EMailTransid varchar(20),"
           " EMailFilterString varchar(200), EMailPrintFormNames varchar(100), EMailIVIewName varchar(50),"
           " EMailParams varchar(200), SQL_editor_EMailSQLText varchar(2000), EMailTo varchar(200),"
           " EMailCC varchar(200), EMailBCC varchar(200), EMailSubject varchar(200), EMailAttachment varchar(200),"
           " EMailBodyText varchar(2000), EMailMSOutLook varchar(10), EMailAttachRenameList varchar(200))");
    s.Exec("create table kvusers (username varchar(30), groupno numeric(5), usergroup varchar(30), email varchar(60))");
    s.Exec("insert into kvusers values ('admin', 1, 'staff', 'kv@example.test')");
    s.Exec("update kvprops set props = '<root><props><mail><host>" + sink.host +
           "</host><port>" + IntToStr(sink.Port("plain")) + "</port></mail></props></root>' where name = 'app'");
    BindActionMail();
    sink.Take();
}

class EMailEvent : public test::OnPostgreSQL<test::StoreSession> {
protected:
    EMailEvent() {
        MailProject(*this, sink);
        Exec("insert into EmailDef (EMailDefName, EMailWhat, EMailTo, EMailSubject, EMailBodyText, EMailMSOutLook)"
             " values ('hello', 'general', 'ann@example.test', 'Greetings', 'Hi there', 'false'),"
             " ('refused', 'general', '" + sink.reject + "', 'Lost', 'x', 'false')");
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

// The report view goes as the page and the Word document the mailer makes of its grid; a list
// of two items and no field references sends one mail per item, each with both.
TEST_F(EMailEvent, AReportMailCarriesTheReportsPageAndDocumentHoldingItsCells) {
    Exec("create table towns (city varchar(20), code varchar(5))");
    Exec("insert into towns values ('Rome', 'IT'), ('Oslo', 'NO')");
    pugi::xml_document report;
    report.load_string(
        "<root><towns cat=\"iview\"><a0>towns</a0></towns>"
        "<q1 cat=\"sql\"><a1>q1</a1><a2>select city, code from towns order by city</a2><a4>reportsql</a4></q1>"
        "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>Character</a4><a17>80</a17></city>"
        "<code cat=\"querycol\"><a1>q1</a1><a2>code</a2><a4>Character</a4><a17>40</a17></code></root>");
    store->SetStructure("iviews", "towns", "Towns", report, false);
    Exec("insert into EmailDef (EMailDefName, EMailWhat, EMailIVIewName, EMailTo, EMailSubject, EMailAttachment,"
         " EMailMSOutLook) values ('towns', 'iview', 'towns', 'ann@example.test', 'Towns',"
         " 'IVIEW AS HTML;IVIEW AS WORDDOC', 'false')");
    EXPECT_EQ(SendEMail("towns"), "sent");
    const std::vector<test::SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 2u) << ErrorLog();
    for (const test::SinkMail& mail : mails) {
        std::map<std::string, std::string> attached;
        for (const test::SinkPart& part : mail.parts)
            if (!part.filename.empty()) attached[part.filename] = test::PartBytes(part);
        ASSERT_EQ(attached.size(), 2u) << ErrorLog();
        // The page is written in UTF-16 after its byte order mark: its ASCII text, here.
        const std::string& bytes = attached["towns.htm"];
        ASSERT_TRUE(bytes.starts_with("\xFF\xFE"));
        std::string page;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) page += bytes[i + 1] == 0 ? bytes[i] : '?';
        for (const char* cell : {"Rome", "IT", "Oslo", "NO"}) EXPECT_THAT(page, HasSubstr(cell));
        dir.write("got.doc", attached["towns.doc"]);
        EXPECT_THAT(test::BodyText(dir.file("got.doc")), HasSubstr("Oslo|NO|"));
        EXPECT_THAT(test::BodyText(dir.file("got.doc")), HasSubstr("Rome|IT|"));
    }
}

// The texts of the cells of each row of a mailed report page's table, tags and blanks taken out.
std::vector<std::vector<std::string>> PageRows(const std::string& utf16) {
    std::string page;
    for (std::size_t i = 2; i + 1 < utf16.size(); i += 2) page += utf16[i + 1] == 0 ? utf16[i] : '?';
    std::vector<std::vector<std::string>> rows;
    for (std::size_t tr = page.find("<tr"); tr != std::string::npos; tr = page.find("<tr", tr + 1)) {
        const std::string row = page.substr(tr, page.find("</tr>", tr) - tr);
        if (row.find("px\">") == std::string::npos) continue;  // a row of the headings' or footers' table
        std::vector<std::string> cells;
        for (std::size_t at = row.find("px\">"); at != std::string::npos; at = row.find("px\">", at + 1)) {
            const std::size_t from = at + 4;
            std::string text = row.substr(from, row.find("</font></td>", from) - from);
            for (std::size_t tag = text.find('<'); tag != std::string::npos; tag = text.find('<'))
                text.erase(tag, text.find('>', tag) - tag + 1);
            text = StringReplace(text, "&nbsp;", " ", rfReplaceAll);
            if (!Trim(text).empty()) cells.push_back(Trim(text));
        }
        rows.push_back(cells);
    }
    return rows;
}

// The page's table has one row per report row: the heading, each record and the grand total.
TEST_F(EMailEvent, AMailedReportPageShowsEachRecordInARowOfItsOwn) {
    Exec("create table sales (city varchar(20), amount numeric(10))");
    Exec("insert into sales values ('Rome', 10), ('Oslo', 20), ('Kyiv', 30)");
    pugi::xml_document report;
    report.load_string(
        "<root><sales cat=\"iview\"><a0>sales</a0><a11>true</a11></sales>"
        "<q1 cat=\"sql\"><a1>q1</a1><a2>select city, amount from sales order by city</a2><a4>reportsql</a4></q1>"
        "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>Character</a4><a17>80</a17></city>"
        "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>Numeric</a4><a8>true</a8>"
        "<a17>60</a17></amount></root>");
    store->SetStructure("iviews", "sales", "Sales", report, false);
    Exec("insert into EmailDef (EMailDefName, EMailWhat, EMailIVIewName, EMailTo, EMailSubject, EMailAttachment,"
         " EMailMSOutLook) values ('sales', 'iview', 'sales', 'ann@example.test', 'Sales', 'IVIEW AS HTML', 'false')");
    EXPECT_EQ(SendEMail("sales"), "sent");
    const std::vector<test::SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 1u) << ErrorLog();
    std::string page;
    for (const test::SinkPart& part : mails[0].parts)
        if (part.filename == "sales.htm") page = test::PartBytes(part);
    ASSERT_TRUE(page.starts_with("\xFF\xFE")) << ErrorLog();
    EXPECT_EQ(PageRows(page), (std::vector<std::vector<std::string>>{
                                  {"City", "Amount"}, {"Kyiv", "30"}, {"Oslo", "20"}, {"Rome", "10"}, {"Grand Total", "60"}}));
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
}

// A script's engine at work on a stored order, with a Word print form of orders.
class EMailOfARecord : public ::testing::Test, public test::EngineProject {
protected:
    EMailOfARecord() {
        MailProject(*this, sink);
        Save("ord");
        Loadable("ord");
        test::WordPrintForm(*this, "ordword", "ord", "Order ~ordno");
        own = SavedRecord("ord", "n17");
        SavedRecord("ord", "n42");
        script = Engine("ord");
        script->LoadData(own);
        a->StoreData = script->StoreData.get();
        a->Validate = script->Validate;
        a->stype = "tstructs";
        a->sName = "ord";
        a->RecId = std::to_string(own);
    }
    ~EMailOfARecord() override { ActionBindings() = {}; }

    test::SmtpSink& sink = test::SmtpSink::Shared();
    TRecordId own = 0;
    std::unique_ptr<TDbCall> script;
    std::unique_ptr<TDoCoreAction> a = std::make_unique<TDoCoreAction>(*store);
};

// The mail of another record loads it into objects of its own, which go when it ends: a
// mail after it prints the script's record, not the freed one of the mail before.
TEST_F(EMailOfARecord, AMailAboutAnotherRecordLeavesTheEngineOnItsOwn) {
    Exec("insert into EmailDef (EMailDefName, EMailWhat, EMailTransid, EMailFilterString, EMailTo, EMailSubject,"
         " EMailAttachment, EMailMSOutLook) values"
         " ('that', 'form data', 'ord', 'ordno = ''n42''', 'ann@example.test', 'That one', '', 'false'),"
         " ('mine', 'general', '', '', 'ann@example.test', 'Mine', 'w__ordword', 'false')");
    a->SendEMail("that");
    EXPECT_EQ(a->StoreData, script->StoreData.get());
    EXPECT_EQ(a->Validate, script->Validate);
    EXPECT_EQ(a->stype, "tstructs");
    EXPECT_EQ(a->sName, "ord");
    EXPECT_EQ(a->RecId, std::to_string(own));

    a->SendEMail("mine");
    const std::vector<test::SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].headers.at("Subject"), "That one");
    for (const test::SinkPart& part : mails[1].parts)
        if (part.filename == "ordword") dir.write("printed.docx", test::PartBytes(part));
    EXPECT_EQ(test::BodyText(dir.file("printed.docx")), "Order n17\n") << ErrorLog();
}

}  // namespace
}  // namespace kv
