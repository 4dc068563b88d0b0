// Documents and attachments of the current record, through the tasks and the script
// events, on a real PostgreSQL session: print and preview forms, report-template output,
// the copy into the print-file folder, attach, download and view. The print-documents
// object is a recording stand-in that writes the files it is asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/DocumentSession.h"
#include "platform/rtl/Text.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Drives one action object `a` through documents of the sorder record 42 and checks what each
// request leaves behind. A test body sets variables and record state, starts a task with RunTask
// or calls the matching handler or Do method directly, then compares the returned text, the
// recorded print calls, the client commands, the messages and the files under `dir`. Those logs
// build up across requests within a test, so counts and full-text comparisons depend on the order
// of the requests and on the clears between them. `answers` sets which file name and folder the
// recording print object reports back.
class DocumentEvents : public ::testing::Test, public test::DocumentSession {
protected:
    // Tests override these values one at a time to reach the other branches, for instance an empty
    // RecId for the missing-record errors or stype "iviews" for a report.
    DocumentEvents() : DocumentSession(test::Server::PostgreSQL) {
        a->transid = "sorder";
        a->RecId = "42";
        a->stype = "tstructs";
        // AFormStoredAsReportTemplateChoosesThatRoute inserts into vavizoradorod without creating
        // it, so the schema has to be in place before a test body starts.
        test::RunUpgradeSteps(*store, {"createkvfastreportstables"});
    }
    // Registering this variable is what turns the copying on. It is left to each test because
    // CopiesToThePrintFileFolderByRecordId first checks that nothing is copied without it. The
    // folder itself is not made here.
    void PrintFilePath() { a->CoreParser->RegisterVar("Kvp_PrintFilePath", 'c', dir.path() + "/prints"); }
    // The table name is the transaction type followed by "attach", which is how the tasks reach it
    // from sorder. Tests that need the failure of a type with no such table use another type name.
    void AttachTable() {
        Exec("create table sorderattach (recordid varchar(20), recid varchar(80), filename varchar(60), "
             "blobno numeric(3), template bytea)");
    }
};

TEST_F(DocumentEvents, PrintAndPreviewFormsWriteTheFormIntoTheStartPath) {
    // A form name without extension gets .txt, so inv becomes inv.txt in the start path, and the
    // result is the word opendocument, a comma and that path.
    EXPECT_EQ(RunTask("print form", "<printformlist>inv</printformlist>"), "opendocument," + dir.path() + "/inv.txt");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "PrintDocument");
    EXPECT_EQ(calls[0].recid, 42);
    EXPECT_EQ(calls[0].form, "inv");
    EXPECT_EQ(calls[0].file, dir.path() + "/inv.txt");
    // printmode follows the file name: true for inv.txt here, false for inv.rtf below.
    EXPECT_TRUE(calls[0].printmode);
    EXPECT_EQ(calls[0].Transid, "sorder");
    EXPECT_FALSE(calls[0].CallFromIview);
    // The client is given the form name as it was asked for, without the .txt that the file on
    // disk carries.
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"inv\",\"print\":\"yes\"},");
    EXPECT_EQ(dir.read("inv.txt"), "document");

    // A name with an extension keeps it and is no text print file; the event takes the same road.
    ClearCommands();
    EXPECT_EQ(a->Handlers().OnPrintForm("", "inv.rtf"), "opendocument," + dir.path() + "/inv.rtf");
    EXPECT_FALSE(calls.back().printmode);
    // A first argument of "other" yields the bare prefix with no path. The count on the next line
    // stays at 2, which shows that the print object was not asked.
    EXPECT_EQ(a->DoPrintForm("other", "inv"), "opendocument,");
    EXPECT_EQ(calls.size(), 2u);

    // A report's preview replaces the file, and is copied to the print-file folder over an older copy.
    a->stype = "iviews";
    // The old file and the stale copy are laid down before the preview, so reading "document" from
    // the copy afterwards proves that it was really replaced.
    dir.write("inv.txt", "old");
    PrintFilePath();
    fs::create_directories(dir.file("prints/sorder"));
    dir.write("prints/sorder/42_inv.txt", "stale");
    ClearCommands();
    // The copy's name is the record id, an underscore and the file name, inside a folder named
    // after the transaction type: record 42 and inv.txt give prints/sorder/42_inv.txt.
    EXPECT_EQ(a->DoPreviewForm("doc", "inv", "", ""), "opendocument," + dir.path() + "/inv.txt");
    EXPECT_TRUE(calls.back().CallFromIview);
    EXPECT_EQ(dir.read("prints/sorder/42_inv.txt"), "document");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"inv\",\"preview\":\"yes\"},");
}

// Each failing request still returns the opendocument prefix, just without a path, so a caller can
// tell failure from success only by the missing path or by the messages. The checks on the text
// come after all the requests because Messages gathers them.
TEST_F(DocumentEvents, PrintAndPreviewErrorsBecomeMessages) {
    a->CoreParser->RegisterVar("bad", 'c', "../../etc/cron");
    EXPECT_EQ(RunTask("print form", "<printformlist/>"), "opendocument,");
    // The colon makes this a variable reference. Its value, ../../etc/cron, is refused as a form
    // name and appears in the message.
    EXPECT_EQ(RunTask("print form", "<printformlist>:bad</printformlist>"), "opendocument,");
    a->RecId = "";
    EXPECT_EQ(RunTask("print form", "<printformlist>inv</printformlist>"), "opendocument,");
    EXPECT_EQ(RunTask("preview form", "<previewformlist>inv</previewformlist>"), "opendocument,");
    // The record id is put back so that the missing print object is the one thing left to fail in
    // the last request.
    a->RecId = "42";
    ActionBindings().CreatePrintDocs = nullptr;
    EXPECT_EQ(RunTask("print form", "<printformlist>inv</printformlist>"), "opendocument,");
    const std::string m = Messages();
    for (const char* text : {"Print form Template should not be left empty", "../../etc/cron",
                             "Recordid not defind to create printform", "Recordid not defind to create PDF file",
                             "PrintDocument is not available yet"})
        EXPECT_THAT(m, HasSubstr(text));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\PrintForm - Recordid not defind to create printform"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\PreviewForm - Recordid not defind to create PDF file"));
    // All five requests stopped before a document was made, and none of them told the client to
    // open a file.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Commands(), "");
}

TEST_F(DocumentEvents, PdfEventIsThePdfTaskWithItsArguments) {
    // The arguments are positional. The second is the form, the third the file name, the fourth
    // asks to show the result, the fifth to sign it and the sixth to print it. The "t" here
    // therefore acts like showpdf in the task and brings back the full path.
    EXPECT_EQ(a->Handlers().OnPdf("", "invoice", "", "t", "", "", ""), dir.path() + "/PDF/invoice.pdf");
    // The doubled backslash belongs to the JSON text: the client reads PDF\invoice.pdf, relative
    // to the start path.
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"PDF\\\\invoice.pdf\"},");
    // Signing needs the host's operation, which nothing here sets: an error of the request.
    EXPECT_EQ(a->DoPdf("pdf", "invoice", "", "", "t", "", ""), "");
    EXPECT_THAT(Messages(), HasSubstr("The host operation OnUpdateDigiSign is not set"));
    EXPECT_EQ(a->DoPdf("doc", "invoice", "", "", "", "", ""), "");
    // Three requests were made and two print calls recorded, so one of them ended without reaching
    // the print object.
    EXPECT_EQ(calls.size(), 2u);
}

// 9007199254740993 through a double would be 9007199254740992: another record's document.
TEST_F(DocumentEvents, ASixteenDigitRecordIdReachesEveryPrintWhole) {
    a->RecId = "9007199254740993";
    RunTask("print form", "<printformlist>inv</printformlist>");
    a->Handlers().OnPdf("", "invoice", "", "t", "", "", "");
    RunTask("pdf", "<source>fastreport</source><pdfformlist>inv</pdfformlist>");
    // The count is asserted first because the loop below would pass without checking anything if
    // no call had been recorded. The three requests take the three print routes: plain form, PDF
    // and report template.
    ASSERT_EQ(calls.size(), 3u) << Messages();
    for (const test::PrintCall& c : calls) EXPECT_EQ(c.recid, 9007199254740993) << c.op;
}

TEST_F(DocumentEvents, ReportTemplateNamesFollowTheRunningTask) {
    a->CoreParser->RegisterVar("out", 'c', "o.htm");
    a->CoreParser->RegisterVar("empty", 'c', "");
    // One row is one task run. `file` has to match the whole recorded name, which is why the dots
    // are escaped, and `direct` is the expected DoFastPrint flag.
    struct Case {
        const char* task;
        const char* body;
        const char* file;  // a pattern
        bool direct;
    } cases[] = {
        {"pdf", "<pdfformlist>Inv.frx</pdfformlist>", "prv_frx_inv\\.frx", false},
        {"pdf", "<pdfformlist>inv.frx</pdfformlist><pdffilename>:out</pdffilename>", "o\\.htm", false},
        {"pdf", "<pdfformlist>inv.frx</pdfformlist><pdffilename>:empty</pdffilename>", "inv\\.frx", false},
        {"preview form", "<previewformlist>inv.frx</previewformlist><filename>p.htm</filename>", "p\\.htm", false},
        {"print form", "<printformlist>inv.frx</printformlist>", "inv[0-9]{1,2}\\.frx", false},
        {"print form", "<printformlist>lab.dos</printformlist>", "lab[0-9]{1,2}\\.dos", true},
    };
    // The rows show how the name is chosen. A pdf task without a file name lowers the form name
    // and puts prv_frx_ in front, so Inv.frx gives prv_frx_inv.frx. A given name such as :out is
    // resolved and used as it is. A print task puts one or two digits before the extension, so
    // inv.frx may become inv7.frx.
    for (const Case& c : cases) {
        // Cleared for each row so that calls[0] is this row's call and the size check catches a
        // missing or second print.
        calls.clear();
        const std::string body = std::string("<source>fastreport</source>") + c.body;
        const std::string expected = std::string(c.task) == "pdf" ? "" : "opendocument,";
        EXPECT_EQ(RunTask(c.task, body), expected) << c.body;
        ASSERT_EQ(calls.size(), 1u) << c.body;
        EXPECT_EQ(calls[0].op, "FastReportPrint");
        EXPECT_THAT(calls[0].file, MatchesRegex(c.file)) << c.body;
        // Among these rows the flag is set for lab.dos alone; the other print row, with .frx,
        // leaves it off.
        EXPECT_EQ(calls[0].DoFastPrint, c.direct) << c.body;
        EXPECT_EQ(calls[0].recid, 42);
    }
    // On the report-template route a missing template or a blank file name comes back as the
    // result text. It is not raised, so callers have to look at what they get.
    EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist/>"), "No Print Doc Template has been selected.");
    EXPECT_EQ(a->DoPdf("fastreport", "a", " ", "", "", "", ""), "Print Doc File Name Should Not Be Left Empty.");
    // Inside a user-defined task no name counts, whatever the script asks for.
    EXPECT_EQ(RunTask("scripts", "<lines><l><![CDATA[r := pdf({fastreport},{inv.frx},{},{t},{},{},{})]]></l></lines>"),
              "");
    // The script receives the refusal as the value of pdf(), although it did name inv.frx.
    EXPECT_EQ(a->CoreParser->GetVarValue("r"), "No Print Doc Template has been selected.");
}

TEST_F(DocumentEvents, ReportTemplateOutputIsAnnouncedAndCopied) {
    PrintFilePath();
    // The recording object reports this name as its output and writes it under answers.folder, so
    // the task must go on with the reported name and not with the one it asked for.
    answers.produced = "a.pdf";
    answers.folder = dir.path() + "/PDF/";
    // This route returns the bare file name, where the plain PDF route returns the full path.
    EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>inv</pdfformlist><showpdf>t</showpdf>"),
              "a.pdf");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"PDF\\\\a.pdf\"},");
    EXPECT_EQ(dir.read("prints/sorder/42_a.pdf"), "document");

    ClearCommands();
    answers.produced = "a.htm";
    answers.folder = dir.path() + "/";
    a->act = "pdf";
    // The "t" in sixth place changes the command from openfile to printfile. The .htm output is
    // announced without the PDF folder in front, unlike a.pdf above.
    EXPECT_EQ(a->DoPdf("fastreport", "inv", "", "", "", "t", ""), "a.htm");
    EXPECT_EQ(Commands(), "{\"cmd\":\"printfile\",\"cmdval\":\"a.htm\"},");

    // Several documents: one entry naming them all and the folder of the PDF files.
    ClearCommands();
    // With several outputs the reported name is a list joined by bars. The request then returns no
    // name even though showpdf is set, and the client learns the names from the command.
    answers.several = true;
    answers.produced = "b.pdf|c.htm";
    EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>inv</pdfformlist><showpdf>t</showpdf>"), "");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"b.pdf|c.htm\",\"multiprintdocs\":\"yes\","
                          "\"directory\":\"PDF\\\\\"},");

    // Signing a PDF output asks the host.
    answers.several = false;
    answers.produced = "a.pdf";
    std::string signedPath;
    // The third argument is the path of the file to sign. The returned text "expired" is treated
    // as a failure and ends up in the raised message.
    a->OnUpdateDigiSign = [&signedPath](std::string, std::string, std::string path) {
        signedPath = path;
        return std::string("expired");
    };
    EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>inv</pdfformlist><dsign>t</dsign>"),
              "raised: Error in Digital signature : expired");
    // answers.folder still names the start path here, so the path handed to the host is built from
    // the PDF folder and the produced name.
    EXPECT_EQ(signedPath, dir.path() + "/PDF/a.pdf");
}

TEST_F(DocumentEvents, ReportTemplateRecordIdsAndFailures) {
    a->iviewtable = "sorder";
    // The first row holds the column headers. The record ids come from the column named after
    // iviewtable plus "id", in any letter case: sorder finds SORDERID.
    Grid({{"rowno", "SORDERID", "f_printformname"}, {"1", "5", "inv"}, {"2", "9", "dn"}});
    // Pointing the form list at :f_printformname gives each selected row its own form: record 5
    // prints inv and record 9 prints dn. With the fixed name in the next request the per-row list
    // stays empty.
    EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>:f_printformname</pdfformlist>"), "");
    EXPECT_EQ(calls.back().RecidList, (std::vector<std::string>{"5", "9"}));
    EXPECT_EQ(calls.back().F_PrintformList, (std::vector<std::string>{"inv", "dn"}));
    EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>inv</pdfformlist>"), "");
    EXPECT_TRUE(calls.back().F_PrintformList.empty());
    // Printing selected rows also moves the current record to the first selected id, replacing the
    // fixture's 42.
    EXPECT_EQ(a->RecId, "5");

    // Without selected rows the current RecId decides again, which the empty-id case below relies
    // on.
    a->SelectedRowList.reset();
    a->CoreParser->RegisterVar("out", 'c', "../x.htm");
    // Failures on this route are raised out of the task, while the plain PDF task turns them into
    // messages and carries on.
    EXPECT_THAT(RunTask("pdf", "<source>fastreport</source><pdfformlist>inv</pdfformlist><pdffilename>:out"
                               "</pdffilename>"),
                HasSubstr("raised: "));
    EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>nope.frx</pdfformlist>"),
              "raised: Report template nope.frx does not exist");
    a->RecId = "";
    EXPECT_EQ(RunTask("pdf", "<source>fastreport</source><pdfformlist>inv</pdfformlist>"),
              "raised: Recordid not defind to create PDF file");
    for (const test::PrintCall& c : calls) EXPECT_EQ(c.file.find(".."), std::string::npos);
}

TEST_F(DocumentEvents, AFormStoredAsReportTemplateChoosesThatRoute) {
    // Captions are stored without extension. The lookup therefore has to drop it: inv.frx finds
    // inv, while dn.frx finds no row and gives no source.
    Exec("insert into vavizoradorod (caption, blobno) values ('inv', 1)");
    a->CoreParser->RegisterVar("frm", 'c', "inv.frx");
    a->CoreParser->RegisterVar("other", 'c', "dn.frx");
    EXPECT_EQ(a->GetPrintSource(":frm"), "fastreport");
    EXPECT_EQ(a->GetPrintSource(":other"), "");
    EXPECT_EQ(a->GetPrintSource(":nosuch"), "");
    // The task names no source, so the lookup alone sends it to the report-template route.
    EXPECT_EQ(RunTask("pdf", "<pdfformlist>:frm</pdfformlist>"), "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "FastReportPrint");
    // The form is handed on as the unresolved reference :frm, not as inv.frx.
    EXPECT_EQ(calls[0].form, ":frm");
}

TEST_F(DocumentEvents, CopiesToThePrintFileFolderByRecordId) {
    a->CopyToPrintFilePath(dir.file("none.pdf"), "42", false);  // no folder set: nothing happens
    EXPECT_FALSE(dir.exists("prints"));
    PrintFilePath();
    fs::create_directories(dir.file("PDF"));
    dir.write("one.txt", "1");
    dir.write("b.pdf", "b");
    // This file lies in the PDF folder while b.pdf lies in the start path, so the list below needs
    // both places to be searched.
    dir.write("PDF/c.htm", "c");
    a->CopyToPrintFilePath(dir.file("one.txt"), "42", false);
    // With the last argument true the name is a list split at the bars. Only its first entry
    // carries the folder. gone.htm exists nowhere and is skipped without stopping the others.
    a->CopyToPrintFilePath(dir.file("b.pdf|c.htm|gone.htm"), "7", true);
    EXPECT_EQ(dir.read("prints/sorder/42_one.txt"), "1");
    EXPECT_EQ(dir.read("prints/sorder/7_b.pdf"), "b");
    EXPECT_EQ(dir.read("prints/sorder/7_c.htm"), "c");
    EXPECT_FALSE(dir.exists("prints/sorder/7_gone.htm"));
}

TEST_F(DocumentEvents, AttachStoresTheUploadedFileWithTheRecord) {
    AttachTable();
    dir.write("note.txt", "hello");
    a->CoreParser->RegisterVar("__file", 'c', "note.txt");
    // An id of "0" counts as no record, just like a missing one.
    a->RecId = "0";
    EXPECT_EQ(RunTask("attach", ""), "raised: Recordid not found for attach");
    a->RecId = "42";
    // The structure comes from sName here. The fixture has already set transid to sorder and that
    // is not enough.
    EXPECT_EQ(RunTask("attach", ""), "raised: Structure Name not found for attach");
    a->sName = "sorder";
    EXPECT_EQ(RunTask("attach", ""), "File attached successfully");
    EXPECT_THAT(Messages(), HasSubstr("File attached successfully"));
    EXPECT_EQ(Scalar("select filename from sorderattach where recordid = '42'"), "note.txt");
    // The second attach goes through the task name doattach. The name leading out of the folder is
    // refused before a row is written, so the count stays at 1.
    a->CoreParser->RegisterVar("__file", 'c', "../note.txt");
    EXPECT_THAT(RunTask("doattach", ""), HasSubstr("raised: "));
    EXPECT_EQ(Scalar("select count(*) from sorderattach"), "1");
}

TEST_F(DocumentEvents, DownloadWritesEachAttachmentIntoDownloads) {
    AttachTable();
    // Each row's content is "x" plus its own name, so a file holding another row's data would be
    // noticed. QuotedStr doubles the quote in o'k.txt, which keeps the statement valid.
    for (const std::string name : {"a.txt", "B.txt", "o'k.txt"})
        Exec("insert into sorderattach (recordid, filename, blobno, template) values ('42', " + QuotedStr(name) +
             ", 1, " + QuotedStr("x" + name) + ")");
    Exec("insert into sorderattach (recordid, filename, blobno, template) values ('43', 'z.txt', 1, 'z')");
    a->CoreParser->RegisterVar("rec", 'c', "42");
    // The star asks for all attachments of the record and :rec is resolved to 42. The last
    // argument has no effect on the place: the files land in Downloads under the start path.
    a->Handlers().OnDownLoadAttachment("sorder", ":rec", "*", "/ignored");
    EXPECT_EQ(dir.read("Downloads/a.txt"), "xa.txt");
    EXPECT_EQ(dir.read("Downloads/B.txt"), "xB.txt");
    EXPECT_EQ(dir.read("Downloads/o'k.txt"), "xo'k.txt");
    EXPECT_FALSE(dir.exists("Downloads/z.txt"));
    const std::string announced = "{\"cmd\":\"filepath\",\"cmdval\":\"" + dir.path() + "/Downloads/\"},";
    EXPECT_EQ(Commands(), announced);

    // Named files (any letter case, up to the first empty name); the folder is announced once.
    fs::remove_all(dir.file("Downloads"));
    // The list is split at commas and blanks around a name are dropped. b.TXT finds the row B.txt
    // but is written under the requested spelling. The empty third entry ends the list, so o'k.txt
    // is not fetched.
    a->DownLoadAttachment("sorder", "42", "b.TXT, a.txt,,o'k.txt", "");
    EXPECT_EQ(dir.read("Downloads/b.TXT"), "xB.txt");
    EXPECT_TRUE(dir.exists("Downloads/a.txt"));
    EXPECT_FALSE(dir.exists("Downloads/o'k.txt"));
    // The commands were not cleared after the first download, so equality with a single entry
    // proves that the second run added none.
    EXPECT_EQ(Commands(), announced);

    // A name holding a path, and a transaction type without attachment table. The name that
    // climbs out is this folder's own, so nothing else in its parent can answer for it.
    const std::string escaping = "../../" + fs::path(dir.path()).filename().string() + "-escaped.txt";
    a->DownLoadAttachment("sorder", "42", escaping, "");
    a->DownLoadAttachment("nosuch", "42", "*", "");
    // The message repeats the name as requested, or the star when the whole request failed.
    EXPECT_THAT(Messages(), HasSubstr("File " + escaping + " not downloaded because of : "));
    EXPECT_THAT(Messages(), HasSubstr("File * not downloaded because of : "));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\DownLoadAttachment - "));
    EXPECT_FALSE(fs::exists(dir.file("Downloads/" + escaping)));

    // Missing arguments only leave a trace line.
    a->DownLoadAttachment("", "42", "*", "");
    a->DownLoadAttachment("sorder", "", "*", "");
    a->DownLoadAttachment("sorder", "42", "", "");
    for (const char* line : {"Transid not defined in action.", "RecordId not defined in action.",
                             "AttachmentNames not defined in action."})
        EXPECT_THAT(Trace(), HasSubstr(line));
}

TEST_F(DocumentEvents, ViewAttachmentEventWritesTheNamedFile) {
    // Returns the text of the error the event raises, so that the checks below can compare it
    // directly.
    const auto view = [this](const std::string& name) {
        return test::ErrorOf([&] { a->Handlers().OnViewAttachment(name); });
    };
    // The checks run in the order structure, record, file name. Each step repairs one value to
    // expose the next message; `f` is not registered yet, so the third one reports the file name.
    a->transid = "";
    EXPECT_EQ(view(":f"), "Structure Name not found for view attachment task");
    a->transid = "sorder";
    a->RecId = "";
    EXPECT_EQ(view(":f"), "Record Id not found for view attachment task");
    a->RecId = "42";
    EXPECT_EQ(view(":f"), "File Name not found for view attachment task");
    AttachTable();
    Exec("insert into sorderattach (recordid, filename, blobno, template) values ('42', 'note.txt', 1, 'hi')");
    a->CoreParser->RegisterVar("f", 'c', "note.txt");
    // The event returns the name alone and writes the file straight into the start path, not into
    // Downloads.
    EXPECT_EQ(a->Handlers().OnViewAttachment(":f"), "note.txt");
    EXPECT_EQ(dir.read("note.txt"), "hi");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"note.txt\"},");
}

}  // namespace
}  // namespace kv
