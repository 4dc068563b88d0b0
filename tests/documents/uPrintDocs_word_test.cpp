// Word print forms through the print-documents object on PostgreSQL: the template
// rewritten from `prints` before each use (never read half-written), the data sources,
// "doprint", and many records collected into one document per output name.
#include <atomic>
#include <filesystem>
#include <thread>

#include "documents/PrintDocsFixture.h"
#include "session/uDBManager.h"
#include "support/OfficeProfile.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using test::BodyText;
using test::Para;
using test::PrintDocsTest;

// Gives the tests a Word form "ordword" whose template mixes a field of the order (~ordno) with a
// column of the form's own query (~greet).
class PrintDocsWordTest : public PrintDocsTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, as the template and the form entry are stored through
        // what it prepares.
        PrintDocsTest::SetUp();
        WordTemplate("ordword", Para("Order ~ordno ~greet"));
        // Only the last part of the Windows path counts: the template is written to Docs/ord.docx
        // under the start folder.
        PrintForm("ordword", "M", "C:\\forms\\ord.docx", "pageheadtable=Head,",
                  "<s1>select 'hello' as greet</s1>");
    }
    std::string Out(const std::string& name) const { return dir.file(name); }
};

TEST_F(PrintDocsWordTest, OneRecordPrintsFromTheTemplateRewrittenBeforeEachUseUnlessDoprintRefuses) {
    Loaded(StoredOrder("W-1"));
    // An empty "doprint" and "T" both let the print go ahead; other text, as further down, refuses
    // it and serves as the message.
    for (const char* doprint : {"", "T"}) {
        parser->RegisterVar("doprint", 'c', doprint);
        // Removed so that the text read below must come from this round.
        fs::remove(Out("one.docx"));
        docs->PrintDocForm(false, "R", "ordword", Out("one.docx"));
        EXPECT_EQ(docs->ErrMsg, "") << doprint;
        EXPECT_EQ(BodyText(Out("one.docx")), "Order W-1 hello\n") << doprint;
    }
    EXPECT_TRUE(fs::exists(Start() + "Docs/ord.docx"));
    // The pair from the settings text also reaches the parser as a variable, with its value in
    // lower case: "Head" becomes "head".
    EXPECT_EQ(parser->GetVarValue("pageheadtable"), "head");
    EXPECT_THAT(Trace(), HasSubstr("Data  Source : <datasource><s1>select 'hello' as greet</s1></datasource>"));

    // A changed template is taken at the next print, though the file is already there.
    WordTemplate("ordword", Para("Changed ~ordno"), 3);
    // one.docx still exists from the loop, so this print also has to replace an existing output.
    docs->PrintDocForm(false, "R", "ordword", Out("one.docx"));
    EXPECT_EQ(BodyText(Out("one.docx")), "Changed W-1\n");

    parser->RegisterVar("doprint", 'c', "Not this one");
    fs::remove(Out("one.docx"));
    EXPECT_NO_THROW(docs->PrintDocForm(false, "R", "ordword", Out("one.docx")));
    // The refusal text arrives in lower case: "Not this one" is reported as "not this one".
    EXPECT_EQ(docs->ErrMsg, "not this one");
    EXPECT_FALSE(fs::exists(Out("one.docx")));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uPrintDocs\\PrintDocForm( overload with 4 params ) - not this one"));
}

// In print mode the filled form goes to the default printer as a PDF, one job per record.
TEST_F(PrintDocsWordTest, AFilledFormPrintsOnTheDefaultPrinterAsAPdfOfItsValues) {
    pugi::xml_document props;
    props.load_string(R"(<root><printers default="Office"><printer name="Office" queue="office"/></printers></root>)");
    // LocalProps is only a handle into `props`, so the document must stay alive while prints read
    // the printer list.
    gf().LocalProps = props.child("root");
    std::vector<std::string> printed;
    // Stands in for the command runner: only "lp" is caught, while other commands, such as the
    // conversion to PDF, really run with an office profile under the test folder.
    docs->PrintRunner = [&](const std::vector<std::string>& argv) {
        if (argv[0] != "lp") return os::RunAndCapture(test::WithOfficeProfile(argv, dir.file("office")));
        EXPECT_EQ(argv[2], "office");
        // The last argument is the PDF. Its text is taken during the call, so the test does not
        // depend on the file outliving the job.
        printed.push_back(os::RunAndCapture({"pdftotext", argv.back(), "-"}).output);
        return os::CommandResult{0, "request id is office-" + std::to_string(printed.size()) + " (1 file(s))"};
    };
    Loaded(StoredOrder("P-1"));
    docs->PrintDocForm(true, "R", "ordword", "");
    EXPECT_EQ(docs->ErrMsg, "");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_THAT(printed[0], HasSubstr("Order P-1 hello"));

    // With the print dialog asked for, it prints at once all the same; so does a bulk print.
    PrintForm("ordword", "M", "C:\\forms\\ord.docx", "showprintdialog=true,", "<s1>select 'hello' as greet</s1>");
    Loaded(StoredOrder("P-2"));
    docs->PrintDocForm(true, "R", "ordword", "");
    EXPECT_EQ(docs->ErrMsg, "");
    // From here the records come from RecidList, not from the loaded order P-2.
    docs->FromRemoteDoAction = true;
    docs->RecidList.Add(std::to_string(StoredOrder("P-3")));
    docs->RecidList.Add(std::to_string(StoredOrder("P-4")));
    docs->PrintDocForm(true, "R", "ordword", Out("never.docx"));
    EXPECT_EQ(docs->ErrMsg, "");
    // One job for P-1, one for P-2 and two for the bulk print make four.
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_THAT(printed[1], HasSubstr("Order P-2 hello"));
    EXPECT_THAT(printed[2], HasSubstr("Order P-3 hello"));
    EXPECT_THAT(printed[3], HasSubstr("Order P-4 hello"));
    // Destroying the object would finish a collecting document, so only now does the missing file
    // prove that print mode collected none.
    docs.reset();
    EXPECT_FALSE(fs::exists(Out("never.docx")));
}

// A failure inside the Word step ends like the others: no raise, a text in ErrMsg, a line in the
// error log and no output file.
TEST_F(PrintDocsWordTest, AWordFailureAndAMissingTemplateAreReportedNotRaised) {
    Loaded(StoredOrder("W-2"));
    Exec("delete from prints");  // the template file is then empty: no document
    docs->PrintDocForm(false, "R", "ordword", Out("none.docx"));
    EXPECT_NE(docs->ErrMsg, "");
    EXPECT_FALSE(fs::exists(Out("none.docx")));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uPrintDocs\\PrintDocForm( overload with 4 params ) - "));
}

TEST_F(PrintDocsWordTest, APrintNeverReadsAHalfWrittenTemplate) {
    // A big template, rewritten over and over by another session while prints run.
    std::string body;
    for (int i = 0; i < 400; ++i) body += Para("Line " + std::to_string(i) + " of a long letter to ~ordno");
    WordTemplate("ordword", body, 5);
    Loaded(StoredOrder("W-3"));
    // The writer thread gets its own session and connection, so the two threads share the template
    // file but not a session.
    TDBManager other;
    other.ConnectToDatabase("proj");
    other.gf->StartPath = Start();
    const std::string where = gf().SQLLower + "(name)='ordword'";
    // Atomic because one thread sets it while the other polls it; a plain bool would be a data
    // race.
    std::atomic<bool> done = false;
    // The writer may come first: the folder the prints make must already be there.
    std::filesystem::create_directories(Start() + "Docs");
    std::thread writer([&] {
        while (!done) other.ReadBlob("template", "prints", where, Start() + "Docs/ord.docx");
    });
    for (int i = 0; i < 8; ++i) {
        docs->PrintDocForm(false, "R", "ordword", Out("big.docx"));
        // EXPECT and not ASSERT: leaving the test here with the writer still joinable would end
        // the whole program.
        EXPECT_EQ(docs->ErrMsg, "") << i;
    }
    // Must come before join, or the writer would loop on and join would not return.
    done = true;
    writer.join();
    EXPECT_THAT(BodyText(Out("big.docx")), HasSubstr("Line 399 of a long letter to W-3"));
}

TEST_F(PrintDocsWordTest, ManyRecordsGoIntoOneDocumentPerOutputNameWhateverItsCase) {
    std::vector<TRecordId> ids;
    for (const char* no : {"B-1", "B-2", "B-3"}) ids.push_back(StoredOrder(no));
    docs->FromRemoteDoAction = true;
    docs->RecidList.Add(std::to_string(ids[0]));
    docs->RecidList.Add(std::to_string(ids[1]));
    docs->PrintDocForm(false, "R", "ordword", Out("Bulk.docx"));
    EXPECT_EQ(docs->ErrMsg, "");
    // Emptied so that B-1 and B-2 are not added a second time by the next call.
    docs->RecidList.Clear();
    docs->RecidList.Add(std::to_string(ids[2]));
    // "BULK.docx" and "Bulk.docx" count as the same output name, so B-3 joins the document already
    // open instead of starting another.
    docs->PrintDocForm(false, "R", "ordword", Out("BULK.docx"));
    EXPECT_EQ(docs->ErrMsg, "");
    EXPECT_EQ(TPrintDocsTestAccess::BulkDocuments(*docs), 1u);
    EXPECT_THAT(Trace(), HasSubstr("Time elapsed = "));
    docs.reset();  // ends the collecting document
    // The file is readable only once the object is gone, and it carries the spelling of the first
    // call.
    const std::string text = BodyText(Out("Bulk.docx"));
    EXPECT_THAT(text, HasSubstr("Order B-1 hello"));
    EXPECT_THAT(text, HasSubstr("Order B-2 hello"));
    EXPECT_THAT(text, HasSubstr("Order B-3 hello"));
}

TEST_F(PrintDocsWordTest, ManyRecordsWithSixteenDigitIdsEachPrintTheirOwnOrder) {
    docs->FromRemoteDoAction = true;
    docs->RecidList.Add(std::to_string(SixteenDigitOrder("B-16")));
    // This id is 2 to the power of 53, from where a double can no longer tell every whole number
    // from its neighbour. An id that passed through floating point on the way could print the
    // wrong order.
    docs->RecidList.Add("9007199254740992");
    docs->PrintDocForm(false, "R", "ordword", Out("Big.docx"));
    EXPECT_EQ(docs->ErrMsg, "");
    docs.reset();  // ends the collecting document
    const std::string text = BodyText(Out("Big.docx"));
    EXPECT_THAT(text, HasSubstr("Order B-16 hello"));
    EXPECT_THAT(text, HasSubstr("Order NEIGHBOUR hello"));
}

TEST_F(PrintDocsWordTest, AManyRecordOutputNameMayComeFromTheEntrysEvaluatorButNotFromOutsideTheOutputRoots) {
    gf().AppVars = std::make_unique<TStringList>();
    // Entries are name=value pairs that the evaluator can read, so ":outname" stands for the path
    // to named.docx.
    gf().AppVars->Add("outname=" + Out("named.docx"));
    gf().AppVars->Add("faraway=/tmp/elsewhere/named.docx");
    const TRecordId id = StoredOrder("V-1");
    docs->FromRemoteDoAction = true;
    // The list decides what is printed (V-1); the orders loaded below only supply the output name.
    docs->RecidList.Add(std::to_string(id));
    // The file name is the order's number, itself a ":" name read in the entry's evaluator.
    Loaded(StoredOrder(":outname"));
    docs->PrintDocForm(false, "R", "ordword", ":ordno");
    EXPECT_EQ(docs->ErrMsg, "");
    // The same two steps, ":ordno" to ":faraway" to a path, now end outside the output folders, so
    // the check has to look at the resolved path and not at the name passed in.
    Loaded(StoredOrder(":faraway"));
    docs->PrintDocForm(false, "R", "ordword", ":ordno");
    EXPECT_THAT(docs->ErrMsg, HasSubstr("lies outside the output folders"));
    // In a many-record print the error is logged under BulkPrinting, yet it still reaches the
    // caller through ErrMsg.
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uPrintDocs\\BulkPrinting (overload with 4 params)- "));
    docs.reset();
    // The refused second call leaves the first document intact.
    EXPECT_THAT(BodyText(Out("named.docx")), HasSubstr("Order V-1 hello"));
}

TEST_F(PrintDocsWordTest, ARefusedManyRecordEntryGetsNoDocumentAndTheStartPathsFinalSeparatorDoesNotMatter) {
    const TRecordId id = StoredOrder("X-1");
    parser->RegisterVar("doprint", 'c', "Refused here");
    docs->FromRemoteDoAction = true;
    docs->RecidList.Add(std::to_string(id));
    docs->PrintDocForm(false, "R", "ordword", Out("refused.docx"));
    // Unlike the single print, a refusal here leaves ErrMsg empty and shows up only in the trace.
    EXPECT_EQ(docs->ErrMsg, "");
    EXPECT_THAT(Trace(), HasSubstr("refused here"));
    EXPECT_TRUE(shown.empty());  // a service shows nothing
    docs.reset();
    // Checked after the reset, since a collecting document would be written at that point.
    EXPECT_FALSE(fs::exists(Out("refused.docx")));

    // `docs` is gone by now, so a new object is used; it needs the session to reach the stored
    // template.
    TPrintDocs d;
    d.Kvp = store.get();
    const std::string with = TPrintDocsTestAccess::RefreshTemplate(d, "ordword", "ord.docx");
    // Drops the final separator of the start path. Both calls must still give the same file, and
    // "sub\ord.docx" counts only as "ord.docx".
    gf().StartPath.pop_back();
    EXPECT_EQ(TPrintDocsTestAccess::RefreshTemplate(d, "ordword", "sub\\ord.docx"), with);
}

}  // namespace
}  // namespace kv
