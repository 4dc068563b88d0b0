// The engine's script event actions and the handlers the evaluator, the workflow and
// the gen-maps call back into, on a PostgreSQL project: which actions run and when the
// run ends, the client's file commands, SQL posts, fills on load, copies, new records,
// refreshed fields and frames, the link events, the workflow hook, workflow variables
// and the record's image fields.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One fixture per test: the fixture's post double records every SQL post in `posts`, so a test can
// tell which actions ran by reading the targets there.
class DbCallEvents : public ::testing::Test, public test::EngineProject {};

TEST_F(DbCallEvents, ScriptActionsRunInListOrderUntilAStepWithoutChildren) {
    using test::Mark;
    using test::ScriptAction;
    // Each case gives the actions, the event, the targets expected in order and the flag left on
    // the engine. Event names match in any letter case. A step counts when op is 5 and the task is
    // "scripts" or "User Defined Task"; op 4 or task "sql" is passed over. An action without a
    // step lets the next one run, but a step that is empty or holds only an unknown node ends the
    // run, so b stays out. Only the lower-case "yes" is expected to set BreakOnError; "Yes" leaves
    // it false.
    struct Case {
        std::string actions, event;
        std::vector<std::string> ran;
        bool breakOnError;
    } cases[] = {
        {ScriptAction("a", "After save transaction", {Mark("a")}) +
             ScriptAction("b", "after save transaction", {Mark("b")}, "op=\"5\" task=\"User Defined Task\"",
                          "breakonerror=\"yes\""),
         "AFTER SAVE TRANSACTION", {"a", "b"}, true},
        {ScriptAction("a", "e", {Mark("a")}, "op=\"4\" task=\"scripts\"") +
             ScriptAction("b", "e", {Mark("b")}, "op=\"5\" task=\"sql\"") +
             ScriptAction("c", "e", {Mark("c")}, "op=\"5\" task=\"scripts\"", "breakonerror=\"Yes\""),
         "e", {"c"}, false},
        {"<missing2 apply=\"e\"/><a apply=\"e\"/>" + ScriptAction("b", "e", {Mark("b")}), "e", {"b"}, false},
        {"<a apply=\"e\"><step op=\"5\" task=\"scripts\"/></a>" + ScriptAction("b", "e", {Mark("b")}), "e", {}, false},
        {"<a apply=\"e\"><step op=\"5\" task=\"scripts\"><x/></step></a>" + ScriptAction("b", "e", {Mark("b")}), "e",
         {}, false},
    };
    for (const Case& c : cases) {
        // The form is saved again for each case, so the tables of the case before have to go
        // first.
        Exec("drop table if exists ord; drop table if exists orddtl");
        Save("ord", "<actions>" + c.actions + "</actions>");
        auto e = Engine("ord");
        // Targets() must show nothing but the posts of the event that follows.
        posts.clear();
        EXPECT_EQ(e->ExecuteEventAction(c.event, ""), "");
        EXPECT_EQ(Targets(), c.ran) << c.actions;
        EXPECT_EQ(e->BreakOnError, c.breakOnError) << c.actions;
        // back() on an empty vector is undefined, and two of the cases post nothing.
        if (!c.ran.empty()) {
            EXPECT_EQ(posts.back().breakonerror, c.breakOnError);
        }
    }
}

TEST_F(DbCallEvents, FilesAScriptWroteBecomeOneOpenFileCommand) {
    Save("ord", "<actions>" + test::ScriptAction("a", "e", {"x := 1"}) + "</actions>");
    auto e = Engine("ord");
    // With no files written, the run leaves just the opening of the command list, to which later
    // commands are appended.
    e->ExecuteEventAction("e", "");
    EXPECT_EQ(e->cmdnode, "{\"command\":[");
    // The names form one comma-ended list. The last comma is dropped, the quote is escaped for
    // JSON, and both names go out in a single cmdval rather than in one command each.
    e->Parser->FilesGeneratedByFunctions = "out one.txt,we\"ird.txt,";
    e->ExecuteEventAction("e", "");
    EXPECT_EQ(e->cmdnode, "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"out one.txt,we\\\"ird.txt\"},");
    // A later run doesn't write the opening again, so after this reset only the bare command with
    // its trailing comma is expected.
    e->cmdnode = "";
    // This name becomes the command's value when the list of generated files is empty, which is
    // why that list is cleared next.
    e->Parser->ExpSqlFileName = "q.sql";
    e->Parser->FilesGeneratedByFunctions = "";
    e->ExecuteEventAction("e", "");
    EXPECT_EQ(e->cmdnode, "{\"cmd\":\"openfile\",\"cmdval\":\"q.sql\"},");
}

TEST_F(DbCallEvents, SqlPostsReportTheirFailuresAsText) {
    Save("ord");
    auto e = Engine("ord");
    // Blank SQL counts as nothing to do: the result is empty and no post is made.
    EXPECT_EQ(e->SQLPost("  ", "sord", "", "", ""), "");
    EXPECT_TRUE(posts.empty());
    e->BreakOnError = true;
    // The post takes its PrimaryId from the store's last saved record, so 42 must turn up there,
    // along with the engine's own validation object and break flag.
    e->StoreData->LastSavedRecordId = 42;
    EXPECT_EQ(e->SQLPost("select 1", "sord", "g", "p", "name1"), "");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].PrimaryId, 42);
    EXPECT_EQ(posts[0].SQLName, "name1");
    EXPECT_EQ(posts[0].MainValidate, e->MainValidate.get());
    EXPECT_TRUE(posts[0].breakonerror);

    // The double now fails with this text. SQLPost doesn't let the failure escape: it returns
    // "@error*", the text and the target after " in ", and logs the text under its own name.
    // Callers therefore have to look at the returned string.
    postFailure = "no such table";
    EXPECT_EQ(e->SQLPost("select 1", "sord", "", "", ""), "@error*no such table in sord");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDbcall\\SQLPost - no such table"));
    // Being unable to create a post at all is reported the same way. Only the prefix is fixed, as
    // the rest of the text depends on the failure.
    e->CreateSqlPost = nullptr;
    EXPECT_THAT(e->SQLPost("select 1", "sord", "", "", ""), ::testing::StartsWith("@error*"));
}

TEST_F(DbCallEvents, ALinkTargetsEventsSeeItsValidationAndStore) {
    Save("ord");
    Save("inv");
    auto e = Engine("ord");
    auto target = Engine("inv");
    // From here until DoAfterLinkEvent, posts made through e carry the target's validation object
    // instead of e's own.
    e->DoBeforeLinkEvent(target->MainValidate.get());
    // The id is set after the link event has begun, so seeing 7 in the post shows that it is read
    // from the target's store when posting, not remembered at the start of the event.
    target->StoreData->LastSavedRecordId = 7;
    e->SQLPost("select 1", "x", "", "", "");
    e->DoAfterLinkEvent();
    e->SQLPost("select 1", "y", "", "", "");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].MainValidate, target->MainValidate.get());
    EXPECT_EQ(posts[0].PrimaryId, 7);
    // The end of the link event has to put e's own validation back, or later posts would still
    // work on the target.
    EXPECT_EQ(posts[1].MainValidate, e->MainValidate.get());
}

TEST_F(DbCallEvents, TheWorkflowHookRunsTheActionsOfTheExactStatus) {
    Save("ord", "<actions>" + test::ScriptAction("a", "On Approve", {test::Mark("approve")}) +
                    test::ScriptAction("r", "On Reject", {test::Mark("reject")}) +
                    test::ScriptAction("c", "On Create", {test::Mark("create")}) +
                    test::ScriptAction("v", "On Every Approve", {test::Mark("every")}) +
                    test::ScriptAction("t", "On Return", {test::Mark("return")}) + "</actions>");
    // The status is compared with its letter case: "approved" runs nothing, while "Approved" runs
    // On Approve. Two statuses have a less obvious action: "Modified" runs On Create just as
    // "Created" does, and "Approve" runs On Every Approve.
    struct Case {
        std::string status, ran, mode;
    } cases[] = {{"approved", "", "approve"}, {"Approved", "approve", "approve"}, {"Rejected", "reject", "reject"},
                 {"Created", "create", ""},   {"Modified", "create", ""},         {"Approve", "every", ""},
                 {"Return", "return", ""}};
    for (const Case& c : cases) {
        auto e = Engine("ord");
        // The mode is checked on ProvideLink and MDMap, so the map objects are created before the
        // hook runs.
        e->CreateMapObjects();
        // Emptied first, so that a mode found afterwards was set by this call.
        e->ProvideLink->WorkFlow.clear();
        posts.clear();
        e->WorkFlow->AppStatus = c.status;
        e->DoWorkFlowAction();
        EXPECT_EQ(posts.empty() ? "" : posts[0].Target, c.ran) << c.status;
        // Only the exact statuses "Approved" and "Rejected" leave a mode behind. For the others,
        // lower-case "approved" included, both objects must stay empty whatever the case lists.
        const std::string mode = c.status == "Approved" || c.status == "Rejected" ? c.mode : "";
        EXPECT_EQ(e->ProvideLink->WorkFlow, mode) << c.status;
        EXPECT_EQ(e->MDMap->WorkFlow, mode) << c.status;
    }
}

TEST_F(DbCallEvents, FillOnLoadSubmitsEveryColumnOfEveryRow) {
    Save("ord");
    auto e = Engine("ord");
    // The fill query refers to :ordno, so the field needs its value before the fill. The first row
    // then brings N7 and 4, the second x and 5.
    e->SubmitValue("ordno", "N7", "", 0, 0, 0);
    e->DoFillOnLoad("select ordno, q as ordqty from (select :ordno as ordno, 4 as q union all select 'x', 5) t");
    EXPECT_EQ(e->StoreData->GetFieldValue("ordqty", 1), "4");
    EXPECT_EQ(e->StoreData->GetFieldValue("ordqty", 2), "5");
    EXPECT_EQ(e->StoreData->GetFieldValue("ordno", 1), "x");  // a header field keeps the last row
    // Two rows were filled, yet each column is listed once.
    EXPECT_THAT(e->Validate->FillOnLoadFlds.Items(), ElementsAre("ordno", "ordqty"));
    EXPECT_THAT(Trace(), HasSubstr("FillOnLoad completed"));
    // A query that fails isn't swallowed: the error is raised, and its text names the missing
    // table.
    EXPECT_THAT(test::ErrorOf([&] { e->DoFillOnLoad("select nothing from nowhere"); }), HasSubstr("nowhere"));
}

TEST_F(DbCallEvents, AFillEventRunsItsTasksOnTheTransactionAndRaisesTheirFailuresPlainly) {
    Save("ord");
    auto e = Engine("ord");
    e->StoreData->NewTrans = true;
    // The two result rows become grid rows 1 and 2.
    e->DoEventFill("<fill><t><sql>select 4 as ordqty union all select 5</sql></t></fill>");
    EXPECT_EQ(e->StoreData->GetFieldValue("ordqty", 1), "4");
    EXPECT_EQ(e->StoreData->GetFieldValue("ordqty", 2), "5");
    // A task with neither source raises exactly this message, with no prefix naming the method;
    // the comparison is for equality to hold that.
    EXPECT_EQ(test::ErrorOf([&] { e->DoEventFill("<fill><t/></fill>"); }), "Either sql or sourceframe node is needed.");
    // Text that is no XML is an error as well, not an empty fill. The wording is left open.
    EXPECT_NE(test::ErrorOf([&] { e->DoEventFill("not a fill"); }), "");
}

// Through a double the two ids are one: the copy would take the neighbour's values.
TEST_F(DbCallEvents, AScriptsCopyOfASixteenDigitRecordTakesThatRecord) {
    Save("ord");
    Loadable("ord");
    const std::string id = std::to_string(SavedRecord("ord", "C7"));
    // Header and lines are renumbered together, or the copied record would lose its line. The new
    // id is 2^53 + 1, the first whole number a double can't hold; it would round to 2^53, the id
    // of the NEAR record added next.
    for (const char* table : {"ord", "orddtl"})
        Exec(std::string("update ") + table + " set ordid = 9007199254740993 where ordid = " + id);
    Exec("insert into ord (ordid, ordno, ordamt) values (9007199254740992, 'NEAR', 0)");
    auto e = Engine("ord");
    // The call goes through the evaluator, so the id is tested on its whole way from script text
    // to the loaded record.
    ASSERT_TRUE(e->Parser->Evaluate("copytrans(9007199254740993)"));
    EXPECT_EQ(e->StoreData->GetFieldValue("ordno", 1), "C7");
    // NEAR has no line, so the 7 can come only from the right record.
    EXPECT_EQ(e->StoreData->GetFieldValue("ordqty", 1), "7");
}

TEST_F(DbCallEvents, ACopyTakesTheStoredValuesAndANewRecordStartsEmpty) {
    Save("ord");
    Loadable("ord");
    auto source = Engine("ord");
    source->SubmitValue("ordno", "C1", "", 0, 0, 0);
    for (const char* qty : {"2", "5"}) source->SubmitValue("ordqty", qty, "", 0, 0, 0);
    // The save runs inside a transaction that the test opens and commits itself; the second engine
    // reads the stored rows only after that.
    Begin();
    ASSERT_EQ(source->ValidateAndSave(), "");
    Commit();

    // A separate engine with an empty store shows that the values come from the database and not
    // from the memory of the engine that saved them.
    auto e = Engine("ord");
    // The copy has to replace this value, not merge with it.
    e->SubmitValue("ordno", "mine", "", 0, 0, 0);
    e->CopyTrans(source->LastSavedId);
    EXPECT_TRUE(dbm->gf->CopyTrans);
    EXPECT_EQ(e->StoreData->GetFieldValue("ordno", 1), "C1");
    EXPECT_EQ(e->StoreData->GetFieldValue("ordqty", 2), "5");
    EXPECT_EQ(e->StoreData->GetRowCount(2), 2);

    // The flag is shared through dbm->gf and still true from the copy above. Without this reset
    // the check after the failing copy would prove nothing.
    dbm->gf->CopyTrans = false;
    // With the line table gone the load fails. CopyTrans logs that, raises nothing and leaves the
    // flag false.
    Exec("drop table orddtl");
    e->CopyTrans(source->LastSavedId);
    EXPECT_FALSE(dbm->gf->CopyTrans);
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDbcall\\CopyTrans - "));

    // A record id left from an earlier record must go back to 0, or scripts of the new one would
    // still see 9.
    e->Parser->RegisterVar("recordid", 'n', "9");
    e->NewTrans();
    EXPECT_TRUE(e->StoreData->FieldList.empty());
    EXPECT_EQ(e->Parser->GetVarValue("recordid"), "0");
    EXPECT_TRUE(dbm->gf->NewTrans);
}

TEST_F(DbCallEvents, RefreshedFieldsAndFramesComputeTheirRowsAgain) {
    // ordline is computed from its own row's ordqty, so quantities 1, 2 and 3 should give 10, 20
    // and 30.
    Save("ord", test::Field("ordline", "Numeric", "To be calculated", "<a13>ordqty*10</a13>") +
                    test::Field("ordref", "Character", "AutoGenerate"));
    auto e = Engine("ord");
    for (const char* qty : {"1", "2", "3"}) e->SubmitValue("ordqty", qty, "", 0, 0, 0);
    for (int row = 1; row <= 3; ++row) {
        // Placeholder values are written straight into the store at given rows. A 0 that remains
        // later marks a row that wasn't computed again.
        e->StoreData->SubmitValue("ordline", row, "0", "", 0, 0, 0);
        e->StoreData->SubmitValue("ordref", row, "R" + IntToStr(row), "", 0, 0, 0);
    }
    e->StoreData->SubmitValue("ordamt", 1, "99", "", 0, 0, 0);
    const auto lines = [&] {
        std::vector<std::string> values;
        for (int row = 1; row <= 3; ++row) values.push_back(e->StoreData->GetFieldValue("ordline", row));
        return values;
    };

    // ordamt lives in the header, which has just row 1. Asking for row 2 returns no error and
    // leaves the 99 alone.
    EXPECT_EQ(e->Parser->OnRefreshField("ordamt", 2), "");
    EXPECT_EQ(e->StoreData->GetFieldValue("ordamt", 1), "99");
    // A name no field has is passed over without an error.
    e->Parser->OnRefreshField("nofield", 0);
    e->Validate->RegRow(2, 2);  // the evaluator stands on the row, as a script of that row has it
    e->Parser->OnRefreshField("ordline", 2);
    EXPECT_THAT(lines(), ElementsAre("0", "20", "0"));
    // Row 0 stands for every row of the field's frame, whereas a positive number refreshes that
    // row alone.
    e->Parser->OnRefreshField("ordline", 0);
    EXPECT_THAT(lines(), ElementsAre("10", "20", "30"));
    e->Parser->OnRefreshField("ordamt", 1);
    EXPECT_NE(e->StoreData->GetFieldValue("ordamt", 1), "99");
    EXPECT_FALSE(e->DoPopup(2, 1));  // the frame is no pop grid

    // A saved record keeps its automatic numbers when its frame is computed again.
    for (int row = 1; row <= 3; ++row) e->StoreData->SubmitValue("ordline", row, "0", "", 0, 0, 0);
    // A saved record id other than 0 makes this a stored record for the frame refresh, which
    // computes ordline again but must leave R3 in ordref.
    e->StoreData->LastSavedRecordId = 5;
    e->Parser->OnRefreshFrame(2);
    EXPECT_THAT(lines(), ElementsAre("10", "20", "30"));
    EXPECT_EQ(e->StoreData->GetFieldValue("ordref", 3), "R3");
}

TEST_F(DbCallEvents, WorkflowVariablesComeFromTheNamedFields) {
    Save("ord", "", "", "", test::Field("Kvp_WorkFlowFields", "Character", "To be entered"));
    auto e = Engine("ord");
    e->SubmitValue("ordno", "N5", "", 0, 0, 0);
    e->SubmitValue("ordqty", "3", "", 0, 0, 0);
    // Only complete pairs that name a known field become variables: "a = ordno" works despite its
    // spaces. "=x" has no variable name, "b=" has no field and "c=nofield" names an unknown one,
    // so none of them registers anything.
    e->SubmitValue("Kvp_WorkFlowFields", "a = ordno,=x,b=,c=nofield,d=ordqty", "", 0, 0, 0);
    e->RegWFFields();
    EXPECT_EQ(e->Parser->GetVarValue("a"), "N5");
    EXPECT_EQ(e->Parser->GetVarValue("d"), "3");
    for (const char* name : {"b", "c", "x", ""}) EXPECT_EQ(e->Parser->Varlist.IndexOf(name), -1) << name;
}

// A deferred session saves a memory number; the save's end draws the real one and writes
// it over the stored row.
TEST_F(DbCallEvents, AutomaticNumbersAreDrawnWhenTheSaveEnds) {
    Save("aut", "", "", "", test::Field("autref", "Character", "AutoGenerate", "<a7><a41/></a7>"));
    // The automatic field needs a column of its own, because the save writes the drawn number over
    // the stored row.
    Exec("alter table aut add autref varchar(20)");
    // lastno holds the next number to give out, not the last one given: 7 becomes A/007, padded to
    // three digits, then A/008 is drawn, and 9 stays behind for the next save.
    Exec("insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno,"
         " noofdigits) values (1, 'aut', 'autref', 'A/', '', 'T', 7, 3)");
    // Puts the session into the deferred mode described above.
    dbm->gf->PostAutoGen = true;
    SavedRecord("aut", "N1");
    SavedRecord("aut", "N2");
    EXPECT_EQ(Scalar("select string_agg(autno || '=' || autref, ',' order by autno) from aut"), "N1=A/007,N2=A/008");
    EXPECT_EQ(Scalar("select lastno from sequence"), "9");
}

// Prepares record 11 with one image row already stored, so that keeping, replacing and deleting it
// can each be seen in ordphoto.
class DbCallImages : public DbCallEvents {
protected:
    DbCallImages() {
        Save("ord", "", "", "", test::Field("photo", "Image", "To be entered"));
        Exec("create table ordphoto (recordid bigint, blobno int, ftype varchar(10), filename varchar(100), img bytea);"
             "insert into ord (ordid, ordno) values (11, 'N1'); insert into ordphoto (recordid, blobno) values (11, 1)");
        e = Engine("ord");
        // Image rows are tied to the record through this id, so it has to be set before images are
        // saved.
        e->LastSavedId = 11;
    }
    // Replaces the whole posted document, so nothing of an earlier post carries over to the next
    // check.
    void Post(const std::string& xml) {
        e->XMLData = std::make_shared<pugi::xml_document>();
        e->XMLData->load_string(xml.c_str());
    }
    std::unique_ptr<TDbCall> e;
};

TEST_F(DbCallImages, AnImageFieldThatMustHoldAFileIsCheckedInThePostedData) {
    e->CheckImageFields();  // nothing posted
    Post("<root><data><photo></photo></data></root>");
    EXPECT_EQ(test::ErrorOf([&] { e->CheckImageFields(); }), "Image field photo can not be left empty.");
    // A file name that arrives under varlist/row instead of data passes the check too.
    Post("<root><varlist><row><photo>p.jpg</photo></row></varlist></root>");
    e->CheckImageFields();
}

TEST_F(DbCallImages, ImagesAreStoredDeletedOrRefusedBeforeAnyRowChanges) {
    // Each name points outside the project folder: by a parent step with either slash, by climbing
    // out through a subfolder, or by an absolute path. All are refused, and the count of 1
    // afterwards shows that the stored image wasn't deleted first.
    for (const char* name : {"../x.jpg", "..\\x.jpg", "sub/../../x.jpg", "/etc/passwd"}) {
        Post(std::string("<root><data><photo>") + name + "</photo></data></root>");
        EXPECT_THAT(test::ErrorOf([&] { e->SaveImageFields(); }), ::testing::StartsWith("Could not save image..."))
            << name;
    }
    EXPECT_EQ(Count("ordphoto"), 1);

    dir.write("p.jpg", "picture");
    Post("<root><data><photo>p.jpg</photo></data></root>");
    e->SaveImageFields();
    // The file's extension becomes ftype, and recordid is the engine's LastSavedId. Once stored,
    // the file is removed from the folder.
    EXPECT_EQ(Scalar("select ftype || ':' || recordid from ordphoto"), "jpg:11");
    EXPECT_FALSE(dir.exists("p.jpg"));
    // A missing file ends in the bare message with nothing added.
    Post("<root><data><photo>gone.jpg</photo></data></root>");
    EXPECT_EQ(test::ErrorOf([&] { e->SaveImageFields(); }), "Could not save image...");

    // An empty node means that the user took the image away, so its row is deleted.
    Post("<root><data><photo/></data></root>");
    e->SaveImageFields();
    EXPECT_EQ(Count("ordphoto"), 0);
}

}  // namespace
}  // namespace kv
