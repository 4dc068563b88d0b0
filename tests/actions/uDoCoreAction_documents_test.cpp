// The message, PDF and view-attachment tasks and the lookups they share, on a real
// PostgreSQL session; the print-documents object is a recording stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/DocumentSession.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// Runs the message, PDF and view-attachment tasks on one action object and calls some of their
// shared lookups directly. A task takes its XML body, resolves colon references through CoreParser
// and, for a PDF, hands the file name, form and record ids to the recording print object. The
// tests then read the recorded calls, client commands, messages and files. Record state is not set
// by the fixture: each test supplies the transaction type and record id it needs, which lets the
// error tests start without them.
class DocumentTasks : public ::testing::Test, public test::DocumentSession {
protected:
    DocumentTasks() : DocumentSession(test::Server::PostgreSQL) {
        // The type letter matters to GetPValue, which writes 'n' values bare and 'c' values
        // quoted. The quote in O'Neil also tests file names.
        a->CoreParser->RegisterVar("qty", 'n', "10");
        a->CoreParser->RegisterVar("who", 'c', "O'Neil");
    }
};

TEST_F(DocumentTasks, ShowMessageReplacesEachColonTokenOnce) {
    // The value of this variable looks like a reference itself. ":loop" becomes ":qty" and stays
    // so, because replaced text is not scanned again; otherwise the message would end in 10.
    a->CoreParser->RegisterVar("loop", 'c', ":qty");
    // The lines are joined with a blank after each, including the last, and the message type goes
    // in front with a backtick. Without mtype, as in the next case, there is no prefix.
    EXPECT_EQ(RunTask("show message", "<lines><l0>Ship :qty units</l0><l1>now :loop</l1></lines><mtype>info</mtype>"),
              "info`Ship 10 units now :qty ");
    EXPECT_EQ(RunTask("show message", "<lines><l0>plain</l0></lines>"), "plain ");
    EXPECT_THAT(Messages(), HasSubstr("info`Ship 10 units now :qty ,"));
}

TEST_F(DocumentTasks, PdfNamesTheFileInThePdfFolderAndTellsTheClient) {
    a->transid = "sorder";
    a->RecId = "42";
    struct Case {
        const char* body;
        const char* file;
    } cases[] = {
        {"<pdfformlist>invoice</pdfformlist><pdffilename/>", "invoice.pdf"},
        {"<pdfformlist>invoice</pdfformlist><pdffilename>c:\\out\\Copy.PDF</pdffilename>", "Copy.PDF"},
        {"<pdfformlist>invoice</pdfformlist><pdffilename>:who</pdffilename>", "O'Neil.pdf"},
    };
    // The cases show how the name is built. Without a file name the form name is used, giving
    // invoice.pdf. A Windows path is cut to its last part, and Copy.PDF keeps its extension
    // because letter case does not matter. :who resolves to O'Neil and gains .pdf.
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(RunTask("pdf", c.body), "") << c.body;
        ASSERT_EQ(calls.size(), 1u) << c.body;
        EXPECT_EQ(calls[0].op, "PDFPrint");
        EXPECT_EQ(calls[0].file, dir.path() + "/PDF/" + c.file);
        EXPECT_EQ(calls[0].form, "invoice");
        EXPECT_EQ(calls[0].recid, 42);
        // With no selected rows the id list still holds one entry, the current record.
        EXPECT_EQ(calls[0].RecidList, (std::vector<std::string>{"42"}));
        EXPECT_EQ(calls[0].Transid, "sorder");
        EXPECT_TRUE(calls[0].CallFromIview);
    }
    // The print object may report another name than the one requested. The result, the client
    // command and the later copy all follow the reported name.
    answers.produced = "Made.pdf";
    EXPECT_EQ(RunTask("pdf", "<pdfformlist>invoice</pdfformlist><showpdf>t</showpdf>"), dir.path() + "/PDF/Made.pdf");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"PDF\\\\Made.pdf\"},");
    // With a print-file folder the PDF is also copied there, under the record id.
    a->CoreParser->RegisterVar("Kvp_PrintFilePath", 'c', dir.path() + "/prints");
    EXPECT_EQ(RunTask("pdf", "<pdfformlist>invoice</pdfformlist>"), "");
    EXPECT_EQ(dir.read("prints/sorder/42_Made.pdf"), "document");
}

TEST_F(DocumentTasks, PdfErrorsBecomeMessagesAndTheTaskGoesOn) {
    a->CoreParser->RegisterVar("path", 'c', "../../etc/x");
    const std::string form = "<pdfformlist>invoice</pdfformlist>";
    EXPECT_EQ(RunTask("pdf", "<pdfformlist/>"), "");
    EXPECT_EQ(RunTask("pdf", form), "");  // no record id
    // There is still no record id at this point, yet the message is about the path, so the file
    // name is checked before the id.
    EXPECT_EQ(RunTask("pdf", form + "<pdffilename>:path</pdffilename>"), "");
    a->RecId = "7";
    EXPECT_EQ(RunTask("pdf", form + "<dsign>t</dsign>"), "");
    a->OnUpdateDigiSign = [](std::string, std::string, std::string) { return std::string("no key"); };
    EXPECT_EQ(RunTask("pdf", form + "<dsign>t</dsign>"), "");
    // Taken away last, because the signing cases above need a print object to get as far as
    // signing.
    ActionBindings().CreatePrintDocs = nullptr;
    EXPECT_EQ(RunTask("pdf", form), "");
    const std::string m = Messages();
    for (const char* text : {"No PDF Template has been selected.", "Recordid not defind to create PDF file",
                             "../../etc/x", "The host operation OnUpdateDigiSign is not set",
                             "Error in Digital signature : no key", "PDFPrint is not available yet"})
        EXPECT_THAT(m, HasSubstr(text));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\PDF - Recordid not defind to create PDF file"));
    EXPECT_EQ(a->Error_msg, "");
    // The refused path never reached the print object.
    for (const test::PrintCall& c : calls) EXPECT_EQ(c.file.find(".."), std::string::npos);
}

TEST_F(DocumentTasks, PdfOfSelectedRowsTakesTheirIdsAndForms) {
    a->iviewtable = "sorder";
    // Record 5 appears twice with different forms. Ids and forms are matched by position, so the
    // repeated id has to stay: 5 with inv, 5 with dn, 9 with inv.
    Grid({{"rowno", "SORDERID", "f_printformname"}, {"1", "5", "inv"}, {"2", "5", "dn"}, {"3", "9", "inv"}});
    EXPECT_EQ(RunTask("pdf", "<pdfformlist>invoice</pdfformlist>"), "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].RecidList, (std::vector<std::string>{"5", "5", "9"}));
    EXPECT_EQ(calls[0].F_PrintformList, (std::vector<std::string>{"inv", "dn", "inv"}));
    EXPECT_EQ(a->RecId, "5");

    TStringList ids;
    Grid({{"x", "RecordId"}, {"a", "5"}, {"b", "5"}, {"c", "9"}});
    // This lookup collects ids alone and drops repeats, so 5, 5, 9 becomes 5,9. It also accepts a
    // column headed RecordId.
    a->GetRowRecordIds(ids);
    EXPECT_EQ(ids.CommaText(), "5,9");
    TStringList none, forms;
    // With no id column in the header the rows give no ids, and no error is raised.
    Grid({{"x", "y"}, {"a", "5"}});
    a->GetRowRecordIdsAndForms(none, forms);
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(DocumentTasks, ViewAttachmentWritesTheNamedFileOnly) {
    EXPECT_EQ(RunTask("view attachment", "<attachmentformlist>f</attachmentformlist>"),
              "raised: Structure Name not found for view attachment task");
    a->transid = "sorder";
    EXPECT_EQ(RunTask("view attachment", "<attachmentformlist>f</attachmentformlist>"),
              "raised: Record Id not found for view attachment task");
    a->RecId = "3";
    EXPECT_EQ(RunTask("view attachment", "<attachmentformlist>:f</attachmentformlist>"),
              "raised: File Name not found for view attachment task");
    a->CoreParser->RegisterVar("f", 'c', "../secret.txt");
    // The attachment table does not exist yet, and the name leading out of the folder ends in a
    // raised error.
    EXPECT_THAT(RunTask("view attachment", "<attachmentformlist>:f</attachmentformlist>"), HasSubstr("raised: "));

    Exec("create table sorderattach (recordid varchar(20), filename varchar(60), blobno numeric(3), template bytea)");
    Exec("insert into sorderattach values ('3', 'note.txt', 1, 'hello')");
    a->CoreParser->RegisterVar("f", 'c', "note.txt");
    // Once the row exists the same task returns the bare name and writes the stored bytes into the
    // start path.
    EXPECT_EQ(RunTask("view attachment", "<attachmentformlist>:f</attachmentformlist>"), "note.txt");
    EXPECT_EQ(dir.read("note.txt"), "hello");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"note.txt\"},");
}

TEST_F(DocumentTasks, PValueIsAnSqlLiteralOfTheVariablesType) {
    // A number variable whose text was written around the evaluator's own checks.
    a->CoreParser->ValueList[a->CoreParser->RegisterVar("bad", 'n', "1")] = "1;drop table x";
    a->CoreParser->RegisterVar("when", 'd', "");
    EXPECT_EQ(a->GetPValue("who"), "'O''Neil'");
    // An unknown variable gives an empty quoted literal, so a statement built from it stays well
    // formed.
    EXPECT_EQ(a->GetPValue("nosuch"), "''");
    EXPECT_EQ(a->GetPValue("qty"), "10");
    // Number text goes into the statement without quotes, so text that is not a number has to
    // throw instead of being passed on.
    EXPECT_THROW(a->GetPValue("bad"), Exception);
}

}  // namespace
}  // namespace kv
