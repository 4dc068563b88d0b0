// Approval mails end to end on PostgreSQL: the transaction engine's workflow, bound as the
// program binds it, mails the record's print form and PDF form that the workflow lists
// through the real mailer to the SMTP sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "documents/PdfPrintFixture.h"
#include "documents/WordPrintForm.h"
#include "documents/uActionMailer.h"
#include "documents/uXSMTP.h"
#include "engine/WorkflowFixtures.h"
#include "platform/os/Process.h"
#include "platform/rtl/Text.h"
#include "support/SmtpSink.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::Server;

// The constructor does all the preparation, so the test body just sends the mail and checks it.
// The order matters: bindings before the engine, tables and the workflow row before the definition
// is loaded.
class WorkflowMailToSink : public test::WorkflowProject {
protected:
    WorkflowMailToSink() {
        // As the program runs: a service, whose error log is still written.
        dbm->gf->IsService = true;
        dbm->gf->DoDebug().isservice = false;
        DbCallBindings().CreateMailSender = [] { return std::make_unique<TXSMTP>(); };
        DbCallBindings().BindWorkflowPrints = BindWorkflowPrints;
        // The engine of the project, made again now that the program's bindings are set.
        engine = std::make_unique<TDbCall>();
        engine->kvprovider = store.get();
        engine->Dbm = dbm.get();
        engine->Settransid("wf");

        Exec("alter table kvworkflow add appemail varchar(1), add mailcontent text, add chkms varchar(1),"
             " add url varchar(100), add mailsub varchar(100), add attach varchar(100), add auth varchar(1),"
             " add chkrem varchar(1), add cc varchar(60), add bcc varchar(60);"
             "create table kvworkflowmail (sname varchar(30), recordid numeric(16), updusername varchar(50),"
             " app_datetime timestamp, app_level numeric(3), status numeric(1), errmsg varchar(250));"
             "insert into kvusers (username, email) values ('admin', 'kv@example.test'), ('bob', 'bob@example.test')");
        // The attach entry lists two prints parted by a semicolon. The text after each double
        // underscore must match a form name created below, wfword for the Word form and wfpdf for
        // the PDF form.
        Exec("update kvworkflow set appemail = 't', mailcontent = 'Please act', chkms = 'F', url = 'http://host/wf',"
             " mailsub = 'Approve it', attach = 'w__wfword;p__wfpdf', auth = 't', chkrem = 'T' where name = 'WK1'");
        // Loaded after the update above; loaded earlier, the definition could not hold these mail
        // settings.
        EXPECT_TRUE(w().LoadDefinition("WK1"));

        test::WordPrintForm(*this, "wfword", "wf", "Record ~wfno");
        test::LayoutParts parts;
        parts.pages = {test::Textbox("a", 10, "RECORD {wfno}")};
        pugi::xml_document layout;
        layout.load_string(test::LayoutXml(parts).c_str());
        store->SetStructure("pdfprops", "wfpdf", "wfpdf", layout, false);
        Exec("update pdfprops set transid = 'wf' where name = 'wfpdf'");

        mailProps.load_string(("<mail><host>" + sink.host + "</host><port>" + IntToStr(sink.Port("plain")) +
                               "</port></mail>")
                                  .c_str());
        // This is a handle into mailProps, not a copy of it, so the document is a member and stays
        // alive while the mailer reads its host and port.
        dbm->gf->mailprops = mailProps.document_element();
        // The sink is shared, so mail left from earlier is taken out here; it would upset the
        // count of one below.
        sink.Take();

        TWorkflowRuntime& flow = *engine->WorkFlow;
        flow.Wtransid = "wf";
        flow.Wrecordid = "1";
        flow.Wwkid = "WK1";
        flow.Wapplevel = 1;
        flow.WLevel = "Level2";
        flow.WActList.SetCommaText("approve");
        flow.maillist.SetCommaText("bob");
        engine->Parser->RegisterVar("WF_AppLevel", 'n', "2");
        // Both forms print this value: "Record ~wfno" becomes "Record W-7", and the text box
        // "RECORD {wfno}" becomes "RECORD W-7".
        engine->SubmitValue("wfno", "W-7", "", 0, 0, 0);
    }
    // The bindings outlive the fixture, so they are emptied for whatever runs next in this
    // process.
    ~WorkflowMailToSink() override { DbCallBindings() = {}; }

    test::SmtpSink& sink = test::SmtpSink::Shared();
    pugi::xml_document mailProps;
};

TEST_P(WorkflowMailToSink, TheMailCarriesThePrintFormAndThePdfFormOfTheRecordInHand) {
    engine->WorkFlow->SendMailWorkflow();
    const std::vector<test::SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].headers.at("Subject"), "Approve it");
    std::map<std::string, std::string> attached;
    // Parts without a file name, such as the message text, are no attachments and are skipped.
    for (const test::SinkPart& part : mails[0].parts)
        if (!part.filename.empty()) attached[part.filename] = test::PartBytes(part);
    ASSERT_EQ(attached.size(), 2u) << ErrorLog();
    // The Word form arrives as "wfword", without an extension, while the PDF form arrives as
    // "wfpdf.pdf".
    dir.write("mailed.docx", attached["wfword"]);
    EXPECT_EQ(test::BodyText(dir.file("mailed.docx")), "Record W-7\n");
    dir.write("mailed.pdf", attached["wfpdf.pdf"]);
    // The dash sends the extracted text to standard output. The text is searched, not compared,
    // because the layout option may add blanks and line ends.
    EXPECT_THAT(os::RunAndCapture({"pdftotext", "-layout", dir.file("mailed.pdf"), "-"}).output,
                HasSubstr("RECORD W-7"));
    // The constructor creates this table empty, so the row comes from the send itself.
    EXPECT_EQ(Scalar("select status from kvworkflowmail"), "0");
}

INSTANTIATE_TEST_SUITE_P(Servers, WorkflowMailToSink, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
