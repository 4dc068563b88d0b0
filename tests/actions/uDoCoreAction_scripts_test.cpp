// User-defined tasks: the host events bound while a script runs, the per-row sections of
// a report's selected rows, and the lending of a transaction engine's evaluator.
#include <gtest/gtest.h>

#include "actions/ActionSession.h"

namespace kv {
namespace {

// Drives the action engine through small act documents and reads the outcome in three places: the
// text RunAction returns, the variables left in a->CoreParser, and the command entries collected
// in a->cmdnode. RunScript builds and runs one document; SelectRows beforehand puts the engine in
// the state where row markers count. The same engine serves every run of a test, so variables,
// stype and selected rows carry over from one RunScript to the next. The last two tests destroy
// the engine early to check what it owns and what it only borrowed.
class ScriptTask : public ::testing::Test, public test::ActionSession {
protected:
    // Runs a scripts task whose lines are `lines`.
    std::string RunScript(const std::vector<std::string>& lines, const std::string& attrs = "") {
        // `attrs` is put straight after the localnum value, so a caller has to begin it with a
        // blank.
        std::string xml = "<act localnum=\"1\"" + attrs + "><s op=\"5\" task=\"scripts\"><h><lines>";
        // CDATA lets a script line hold characters such as < and & as they are; a line containing
        // "]]>" would close the section too early.
        for (const std::string& l : lines) xml += "<l><![CDATA[" + l + "]]></l>";
        xml += "</lines></h></s></act>";
        return RunAction(xml);
    }

    // Three selected rows of a report: rows 3, 1 and 2 of rnode, whose column "amt" is numeric.
    void SelectRows() {
        // Only the first row has a note and only AMT has a definition, so amt becomes a script
        // variable and note does not.
        rows.load_string("<rows><row><amt>10</amt><note>x</note></row><row><amt>20</amt></row>"
                         "<row><amt>30</amt></row></rows><defs><AMT><a4>Numeric</a4></AMT></defs>");
        a->rnode = rows.child("rows");
        a->enode = rows.child("defs");
        a->SelectedRowList = std::make_unique<ui::StringGrid>();
        a->SelectedRowList->SetColCount(1);
        a->SelectedRowList->SetRowCount(3);
        // The cells hold one-based row numbers as text: "3" stands for the row with amt 30, giving
        // the order 30, 10, 20.
        a->SelectedRowList->SetCell(0, 0, "3");
        a->SelectedRowList->SetCell(0, 1, "1");
        a->SelectedRowList->SetCell(0, 2, "2");
        a->stype = "iviews";
    }

    // Owns the nodes behind a->rnode and a->enode. pugixml nodes are bare handles that do not keep
    // their document alive, so it cannot be local to SelectRows.
    pugi::xml_document rows;
};

TEST_F(ScriptTask, LinesRunInTheEvaluatorWithTheHostEventsBound) {
    EXPECT_EQ(RunScript({"x := 1", "y := x + 1"}), "");
    EXPECT_EQ(a->CoreParser->GetVarValue("y"), "2");
    TOmbrinEVAL& e = *a->CoreParser;
    EXPECT_TRUE(e.OnSQLPost && e.OnSetCaption && e.OnPostFromIview && e.OnDownLoadAttachment && e.OnSaveJSONData &&
                e.OnGetJsonValue && e.OnCreateIview && e.OnSaveIview && e.OnDeleteIview && e.OnKvPrint &&
                e.OnKvImport && e.OnKvExecuteAPI && e.OnOpenTstruct && e.OnOpenIview && e.OnSave && e.OnPdf &&
                e.OnShowMessage && e.OnPrintForm && e.OnPreviewForm && e.OnCancelTransaction &&
                e.OnDeleteTransaction && e.OnLoadTransaction && e.OnViewAttachment && e.OnImportIntoGrid &&
                e.OnCSVImporting && e.OnPost);
    // The two host operations are copied as they are: unset stays unset.
    EXPECT_FALSE(e.OnSendToSign);
    EXPECT_FALSE(e.OnLoadAndSave);
    // Set on the action before the next run because the evaluator gets its copy during a run; `e`
    // still names the same evaluator afterwards.
    a->OnUpdateDigiSign = [](auto...) { return std::string("signed"); };
    EXPECT_EQ(RunScript({"x := 2"}), "");
    EXPECT_EQ(e.OnSendToSign("", "", ""), "signed");
    EXPECT_FALSE(e.OnSendEMail);
    // A script reaches the engine's handlers: opening a form leaves its command entry.
    RunScript({"r := opentstruct({t1},{},{},{})"});
    EXPECT_NE(a->cmdnode.find("{\"cmd\":\"opentstruct\",\"cmdval\":\"t1\""), std::string::npos);
}

TEST_F(ScriptTask, ANodeWithoutChildrenRunsAndBindsNothing) {
    // RunScript would add a lines element, so this document is built by hand. With nothing to run,
    // even the binding is skipped.
    doc.load_string("<act localnum=\"1\"><s op=\"5\" task=\"user defined task\"><h/></s></act>");
    a->root = doc.document_element();
    std::string result;
    a->Execute(result);
    EXPECT_EQ(result, "");
    EXPECT_FALSE(a->CoreParser->OnSQLPost);
}

TEST_F(ScriptTask, GeneratedFilesAreOpenedWithTheirPathsEscapedForTheClient) {
    // The list ends in a comma, which the result drops. The list also survives the run, so the
    // second result holds this file again, behind the exported one.
    a->CoreParser->FilesGeneratedByFunctions = "PDF\\inv 1.pdf,";
    EXPECT_EQ(RunScript({"x := 1"}), "PDF\\inv 1.pdf");
    a->CoreParser->ExpSqlFileName = "C:\\out\\a.csv";
    dbm.gf->CopyTrans = true;
    EXPECT_EQ(RunScript({"x := 1"}), "C:\\out\\a.csv,PDF\\inv 1.pdf");
    // Entries of both runs add up here, with backslashes doubled for JSON, while the returned text
    // keeps them single.
    EXPECT_EQ(a->cmdnode, "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"PDF\\\\inv 1.pdf\"},"
                          "{\"cmd\":\"openfile\",\"cmdval\":\"C:\\\\out\\\\a.csv,PDF\\\\inv 1.pdf\"},"
                          "{\"cmd\":\"copytrans\",\"cmdval\":\"true\"},");
}

TEST_F(ScriptTask, SelectedReportRowsRunTheRowSectionOncePerRowThenTheEnd) {
    SelectRows();
    // The number records order and count: 0*100+30 = 30, then 3010, then 301020. Markers are
    // matched whatever their case.
    EXPECT_EQ(RunScript({"a := {A}", "@Start", "total := 0", "@row", "total := total * 100 + amt", "@END",
                         "done := total"}),
              "");
    EXPECT_EQ(a->CoreParser->GetVarValue("a"), "");  // before any marker: dropped
    EXPECT_EQ(a->CoreParser->GetVarValue("done"), "301020");
    EXPECT_EQ(a->CoreParser->GetVarValue("note"), "");  // a column without a definition
}

TEST_F(ScriptTask, WithoutRowsOrOutsideAReportOrWithABlankLedMarkerTheLinesRunAsOneScript) {
    // As one script this gives 1+1 = 2, then 20. Running the row section for each of three rows
    // would give 40.
    const std::vector<std::string> lines = {"n := 1", "@row", "n := n + 1", "@end", "n := n * 10"};
    a->stype = "iviews";
    EXPECT_EQ(RunScript(lines), "");
    EXPECT_EQ(a->CoreParser->GetVarValue("n"), "20");
    SelectRows();
    a->stype = "tstructs";
    EXPECT_EQ(RunScript(lines), "");
    EXPECT_EQ(a->CoreParser->GetVarValue("n"), "20");
    a->stype = "iviews";
    // Had the indented marker counted, the line before it would have been dropped, as in the test
    // above.
    EXPECT_EQ(RunScript({"n := 1", "  @row", "n := n + 1"}), "");
    EXPECT_EQ(a->CoreParser->GetVarValue("n"), "2");
}

TEST_F(ScriptTask, ARowNumberThatIsNoNumberEndsTheTask) {
    SelectRows();
    a->SelectedRowList->SetCell(0, 1, "two");
    EXPECT_EQ(RunScript({"@row", "n := 1"}), "raised: 'two' is not a valid integer value");
}

TEST_F(ScriptTask, ALentEvaluatorGetsItsOwnHandlersBackAndIsNeverFreedHere) {
    auto engine = NewParser();
    int ownPosts = 0;
    engine->OnSQLPost = [&](auto...) {
        ++ownPosts;
        return std::string("engine's");
    };
    TOmbrinEVAL* own = a->CoreParser;
    a->ReSetParser();  // nothing lent: the own evaluator stays
    EXPECT_EQ(a->CoreParser, own);
    a->SetParser(engine.get());
    EXPECT_EQ(a->CoreParser, engine.get());
    // The refused evaluator is a temporary that dies with this statement, so a kept pointer to it
    // would dangle; the next script still runs in `engine`.
    EXPECT_THROW(a->SetParser(NewParser().get()), Exception);  // the own one stays kept
    EXPECT_EQ(RunScript({"seen := {yes}"}), "");
    EXPECT_EQ(engine->GetVarValue("seen"), "yes");
    a->ReSetParser();
    EXPECT_EQ(a->CoreParser, own);
    EXPECT_EQ(engine->OnSQLPost("", "", "", "", ""), "engine's");
    EXPECT_FALSE(engine->OnPdf);

    a->SetParser(engine.get());
    EXPECT_EQ(RunScript({"seen := {again}"}), "");
    // The engine outlives the action, so handlers bound to the action must be replaced before it
    // goes.
    a.reset();  // destroyed while lent: hands it back, does not free it
    EXPECT_EQ(engine->GetVarValue("seen"), "again");
    EXPECT_EQ(engine->OnSQLPost("", "", "", "", ""), "engine's");
    EXPECT_FALSE(engine->OnOpenTstruct);
    // Both counts come from the direct calls above; neither script reached the engine's own
    // handler.
    EXPECT_EQ(ownPosts, 2);
}

TEST_F(ScriptTask, DestroyFreesWhatTheObjectOwnsAndLeavesWhatItWasLent) {
    for (int k = 0; k < 3; ++k) a->CopyTables.push_back(dbm.GetXDS());
    // An alias into CopyTables, which owns the dataset; freeing through both would free it twice.
    a->CopyTable = a->CopyTables[1].get();
    a->CopyPost = dbm.GetXDS();
    SelectRows();
    // These lists live on the stack and the action gets only their addresses, so it must not
    // delete them.
    TStringList files, params;
    files.Add("f");
    TDbObjList cache;
    cache.push_back(std::make_unique<TDbObj>());
    cache.back()->parser = NewParser();
    a->File_List = &files;
    a->ScriptParamList = &params;
    a->DbObjs = &cache;
    a->Dbobj = cache.back().get();
    a.reset();
    EXPECT_EQ(files.Count(), 1);
    ASSERT_EQ(cache.size(), 1u);
    cache.back()->parser->RegisterVar("still", 'c', "here");
    EXPECT_EQ(cache.back()->parser->GetVarValue("still"), "here");
}

}  // namespace
}  // namespace kv
