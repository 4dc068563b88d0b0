/*
 * Checks the steps updatehistorytable, which turns old history rows into one row per record, and
 * alterhistorytable, which adds two cancel columns. HistorySteps runs on PostgreSQL and MariaDB:
 * Save stores a definition, OldHistory builds a table in the old layout, RunStep runs the step,
 * and Converted and Changes read the result. The suite also covers a conversion that stops halfway
 * and is run again, and one that ends before it touches a table. The last test stages a refused
 * create table through a RecorderSession and compares the statements in order.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "StepRuns.h"
#include "platform/rtl/Text.h"
#include "structstore/KvProviderSession.h"
#include "support/RecorderSession.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {
namespace {

using test::Count;
using test::Joined;
using test::RecorderSession;
using test::RunStep;
using test::Server;

// One old row: record, user, date, transdeleted, field, row, old value, new value.
struct TOldRow {
    int record;
    // The dates are passed as text and converted by the server. The field deleted may be longer
    // than one character, which a test uses to make a record that does not fit the new column.
    const char *user, *date, *deleted, *field;
    int row;
    const char *oldValue, *newValue;
};

class HistorySteps : public ::testing::TestWithParam<Server>, public test::ServerStore {
protected:
    // The temp folder under the store's directory is a precondition of the conversion: without it
    // updatehistorytable ends at once, as a later test shows by removing it.
    HistorySteps() : ServerStore(GetParam()) {
        dbm->gf->connectionname = "proj";
        std::filesystem::create_directories(dir.path() + "/temp");
    }

    // The history table in the layout the step converts from.
    void OldHistory(const std::string& table, const std::vector<TOldRow>& rows) const {
        // The date type differs by server, and transdeleted is five characters wide here against
        // one in the new layout.
        Exec("create table " + table + " (recordid numeric(15), username varchar(50), modifieddate " +
             (onPg() ? "timestamp" : "datetime") +
             ", transdeleted varchar(5), fieldname varchar(50), rowno numeric(5), delflag varchar(1), oldvalue "
             "varchar(200), newvalue varchar(200))");
        // The insert names no columns, so the values must follow the order of the create table
        // above. The delflag is a fixed 'F', which returns as the last part of each field line in
        // the converted text.
        for (const TOldRow& r : rows)
            Exec("insert into " + table + " values (" + std::to_string(r.record) + ", '" + r.user + "', '" + r.date +
                 "', '" + r.deleted + "', '" + r.field + "', " + std::to_string(r.row) + ", 'F', " +
                 Literal(r.oldValue) + ", " + Literal(r.newValue) + ")");
    }

    // Quotes a value for the server in use: a quote is doubled on both, a backslash only on
    // MariaDB, which treats it as an escape character by default. For example, it's becomes
    // 'it''s'.
    std::string Literal(const std::string& text) const {
        std::string out = "'";
        for (char c : text) {
            if (c == '\'') out += "''";
            else if (c == '\\' && !onPg()) out += "\\\\";
            else out += c;
        }
        return out + "'";
    }

    // The converted rows: recordid, modno, transdeleted, one line each, by recordid.
    std::string Converted(const std::string& table) const {
        return Rows("select recordid, modno, transdeleted from " + table + " order by recordid");
    }
    std::string Changes(const std::string& table, int record) const {
        return Scalar("select changedvalue from " + table + " where recordid = " + std::to_string(record));
    }
    // Only the server's side is lowered, so the caller has to pass a lower-case name. The database
    // filter keeps a table of the same name in another MariaDB database from counting.
    bool Found(const std::string& table) const {
        return Scalar("select count(*) from information_schema.tables where lower(table_name) = '" + table + "'" +
                      (onPg() ? "" : " and table_schema = database()")) != "0";
    }
};

TEST_P(HistorySteps, EachRecordBecomesOneRowWithItsChangesInOneText) {
    Save("xs", true);
    OldHistory("xshistory",
               {// One user at two dates.
                {1, "ann", "2024-01-02 10:00:00", "f", "cust", 3, "a", "b"},
                {1, "ann", "2024-01-01 09:00:00", "f", "item", 2, "it's \"q\"\r\nnext", "y"},
                // Two users at one date.
                {2, "bob", "2024-02-01 08:00:00", "f", "cust", 1, "c", "d"},
                {2, "ann", "2024-02-01 08:00:00", "f", "gone", 5, "e", "f"},
                // transdeleted f, t, f in reading order.
                {3, "ann", "2024-03-03 00:00:00", "f", "cust", 1, "", "1"},
                {3, "ann", "2024-03-02 00:00:00", "t", "cust", 1, "1", "2"},
                {3, "ann", "2024-03-01 00:00:00", "f", "cust", 1, "2", "3"},
                {4, "ann", "2024-04-02 00:00:00", "f", "cust", 1, "", "1"},
                {4, "ann", "2024-04-01 00:00:00", "f", "cust", 1, "1", "2"}});
    Save("un", false);
    OldHistory("unhistory", {{1, "ann", "2024-01-01 00:00:00", "f", "cust", 1, "a", "b"}});
    // mi gets a definition but no history table, so the step has to note the missing table and go
    // on to the others.
    Save("mi", true);
    Save("cv", true);
    // PostgreSQL keeps mixed case only in a quoted name. The column therefore really is called
    // ChangedValue there, and the new layout must be recognised without regard to case.
    Exec(onPg() ? "create table cvhistory (recordid numeric(15), \"ChangedValue\" text)"
                : "create table cvhistory (recordid numeric(15), ChangedValue text)");
    TupdateMgr mgr(*store);
    const TStepRecord record = RunStep(mgr, "updatehistorytable");
    ASSERT_FALSE(record.ended) << record.endError;
    const std::string notes = Joined(record.notes);
    EXPECT_NE(notes.find("cvhistory has the new layout"), std::string::npos) << notes;
    EXPECT_NE(notes.find("table mihistory not found"), std::string::npos) << notes;
    // The definition the step works with must not stay behind in the manager after the run; the
    // same is checked after runs that end early.
    EXPECT_EQ(mgr.sdef, nullptr);

    EXPECT_EQ(Columns("xshistory"),
              "recordid " + Number() + ", modno " + Number() + ", transdeleted " + Varchar() + "(1), changedvalue " +
                  "text" + ", blobno " + Number());
    // Here modno is one more than the number of distinct user and date pairs: records 1, 2 and 4
    // have two pairs and get 3, record 3 has three and gets 4. Record 3 is marked t although only
    // its middle row carried it.
    EXPECT_EQ(Converted("xshistory"), "1,3,f|2,3,f|3,4,t|4,3,f");
    const std::string one = Changes("xshistory", 1);
    // Each user and date pair opens one block with this mark, so the two dates of record 1 give
    // two blocks.
    EXPECT_EQ(Count(one, "<d>\r\n"), 2);
    // The old row number of cust was 3 and is written as 0, whereas item below keeps its 2.
    EXPECT_NE(one.find(",ann\r\n<f>\r\ncust,0,F\r\n<o>\r\na\r\n<n>\r\nb\r\n<d>\r\n"), std::string::npos) << one;
    // A grid field keeps its row, and a value keeps its quotes and line breaks.
    EXPECT_NE(one.find("<f>\r\nitem,2,F\r\n<o>\r\nit's \"q\"\r\nnext\r\n<n>\r\ny"), std::string::npos) << StringReplace(one, "\r", "<CR>", rfReplaceAll);
    const std::string two = Changes("xshistory", 2);
    EXPECT_EQ(Count(two, "<d>\r\n"), 2);
    // gone keeps its row number 5, while cust, seeded with 1, is written with 0. Both users have a
    // block although their dates are equal.
    EXPECT_NE(two.find(",ann\r\n<f>\r\ngone,5,F\r\n"), std::string::npos) << two;
    EXPECT_NE(two.find(",bob\r\n<f>\r\ncust,0,F\r\n"), std::string::npos) << two;
    EXPECT_FALSE(Found("temp__xshistory"));
    // The untracked tstruct's history keeps its layout.
    EXPECT_EQ(Columns("unhistory").find("changedvalue"), std::string::npos);
    EXPECT_EQ(Rows("select count(*) from unhistory"), "1");
}

TEST_P(HistorySteps, AConversionStoppedAtItsThirdRecordIsCompletedByAReRun) {
    Save("xs", true);
    OldHistory("xshistory", {{1, "ann", "2024-01-01 00:00:00", "f", "cust", 1, "a", "b"},
                             {2, "ann", "2024-01-01 00:00:00", "f", "cust", 1, "a", "b"},
                             // Too long for the new column: the record cannot be written.
                             {3, "ann", "2024-01-01 00:00:00", "xy", "cust", 1, "a", "b"},
                             {4, "ann", "2024-01-01 00:00:00", "f", "cust", 1, "a", "b"}});
    TupdateMgr mgr(*store);
    // Records 1 and 2 convert, then record 3 with its two-character mark is rejected, and record 4
    // is not reached.
    const TStepRecord stopped = RunStep(mgr, "updatehistorytable");
    EXPECT_TRUE(stopped.ended);
    EXPECT_EQ(mgr.sdef, nullptr);
    // What a stopped run leaves depends on the server: PostgreSQL rolls back table changes
    // together with the rows, while MariaDB commits each of them at once. So the old rows are
    // found in xshistory on the one and in temp__xshistory on the other.
    if (onPg()) {
        // One transaction: the old table stands as it was.
        EXPECT_FALSE(Found("temp__xshistory"));
        EXPECT_EQ(Rows("select count(*) from xshistory"), "4");
        // The value that stopped the run is shortened where the old rows now are, so that the next
        // run can get past it. Record 9 is added in the old layout and has to be converted along
        // with the rest.
        Exec("update xshistory set transdeleted = 'f' where recordid = 3");
        Exec("insert into xshistory values (9, 'bob', '2024-05-01', 'f', 'cust', 1, 'p', 'q')");
    } else {
        // Two finished records stand in the new table, and the copy still has to supply the other
        // two.
        EXPECT_EQ(Converted("xshistory"), "1,2,f|2,2,f");
        EXPECT_TRUE(Found("temp__xshistory"));
        Exec("update temp__xshistory set transdeleted = 'f' where recordid = 3");
        // A change saved in the new layout between the runs.
        Exec("insert into xshistory (recordid, modno, transdeleted, changedvalue, blobno) values (9, 2, 'f', 'saved "
             "later', 1)");
    }
    const TStepRecord resumed = RunStep(mgr, "updatehistorytable");
    ASSERT_FALSE(resumed.ended) << resumed.endError;
    // Both servers reach the same five rows by different ways: PostgreSQL converts them all
    // afresh, while MariaDB already holds 1, 2 and 9, which must appear once and not be lost.
    EXPECT_EQ(Converted("xshistory"), "1,2,f|2,2,f|3,2,f|4,2,f|9,2,f");
    if (!onPg()) {
        // On PostgreSQL record 9 was an old row and its text is built by the step, so only MariaDB
        // can hold this literal.
        EXPECT_EQ(Changes("xshistory", 9), "saved later");
    }
    EXPECT_FALSE(Found("temp__xshistory"));
    // A third run finds nothing left to do.
    EXPECT_EQ(Joined(RunStep(mgr, "updatehistorytable").notes), "xshistory has the new layout");
}

TEST_P(HistorySteps, WithoutTheTempFolderOrADefinitionTheStepEndsAndNothingIsDropped) {
    // A row without a stored definition, read before xs.
    Exec("insert into tstructs (name, caption, blobno) values ('aa', 'Lost', 1)");
    Save("xs", true);
    OldHistory("xshistory", {{1, "ann", "2024-01-01 00:00:00", "f", "cust", 1, "a", "b"}});
    TupdateMgr mgr(*store);
    // This remove deletes only an empty directory, which holds here because no step has run yet.
    std::filesystem::remove(dir.path() + "/temp");
    const TStepRecord noFolder = RunStep(mgr, "updatehistorytable");
    EXPECT_TRUE(noFolder.ended);
    EXPECT_NE(noFolder.endError.find("temp/"), std::string::npos) << noFolder.endError;
    // The folder has to be checked before the first statement; otherwise the old table might
    // already have been dropped when the run ends.
    EXPECT_TRUE(noFolder.statements.empty());

    std::filesystem::create_directories(dir.path() + "/temp");
    // Both steps read the definitions, and aa sorts before xs. The run therefore ends at the lost
    // definition before any statement for xshistory.
    for (const char* key : {"updatehistorytable", "alterhistorytable"}) {
        const TStepRecord lost = RunStep(mgr, key);
        EXPECT_TRUE(lost.ended) << key;
        EXPECT_TRUE(lost.statements.empty()) << key;
        EXPECT_EQ(mgr.sdef, nullptr);
    }
    EXPECT_EQ(Rows("select count(*) from xshistory"), "1");
    EXPECT_FALSE(Found("temp__xshistory"));
}

TEST_P(HistorySteps, TheCancelColumnsAreAddedOnlyWhereTheyAreMissing) {
    Save("xs", true);
    Save("ys", true);
    Save("un", false);
    Exec("create table xshistory (recordid numeric(15))");
    // Half of the work is already done for ys: canceltrans exists, so only cancelremarks may be
    // added. Both tables must end up with the same columns in the same order.
    Exec("create table yshistory (recordid numeric(15), canceltrans varchar(1))");
    Exec("create table unhistory (recordid numeric(15))");
    TupdateMgr mgr(*store);
    const TStepRecord record = RunStep(mgr, "alterhistorytable");
    ASSERT_FALSE(record.ended) << record.endError;
    const std::string v = Varchar();
    EXPECT_EQ(Columns("xshistory"), "recordid " + Number() + ", canceltrans " + v + "(1), cancelremarks " + v + "(250)");
    EXPECT_EQ(Columns("yshistory"), "recordid " + Number() + ", canceltrans " + v + "(1), cancelremarks " + v + "(250)");
    EXPECT_EQ(Columns("unhistory"), "recordid " + Number());
    // With the columns in place, the second run must not even issue an alter.
    EXPECT_EQ(RunStep(mgr, "alterhistorytable").statements.size(), 0u);
}

// The suffix becomes part of the test name, Pg or My, so a failure shows which server it came
// from.
INSTANTIATE_TEST_SUITE_P(Servers, HistorySteps, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return info.param == Server::PostgreSQL ? "Pg" : "My"; });

// ---- A server that refuses the new layout after the drop

TEST(UpdateMgrHistory, ARefusedNewLayoutIsAnsweredByTheLiveTableFromItsCopy) {
    RecorderSession s("ms sql");
    s.dbm->gf->connectionname = "proj";
    std::filesystem::create_directories(s.dir.path() + "/temp");
    // The definition is supplied in compressed form, as the props of the single tstruct xs that
    // the step is to find.
    s.recorder->DeclareTable("tstructs", {"name", "caption", "props", "blobno"},
                             {{"xs", "X", test::Compressed(test::Definition("xs", true)), "1"}});
    s.recorder->DeclareTable("xshistory", {"recordid", "username"});
    // Only a statement containing this column text is refused, so the copy, the drop and the way
    // back from the copy still succeed.
    s.recorder->FailWhen("changedvalue varchar(MAX)", "refused", "", 2716);
    // Equal counts of 7 make the copy complete; the table may be dropped only on that condition.
    s.recorder->Answer("select count(*) as n from xshistory", {"n"}, {{"7"}});
    s.recorder->Answer("select count(*) as n from temp__xshistory", {"n"}, {{"7"}});
    TupdateMgr mgr(*s.store);
    const TStepRecord record = RunStep(mgr, "updatehistorytable");
    EXPECT_TRUE(record.ended);
    EXPECT_NE(record.endError.find("The new layout of xshistory was refused (refused)"), std::string::npos)
        << record.endError;
    const std::vector<std::string> executed = s.recorder->Executed();
    // This is an ASSERT because the lines below index into the list and need all five entries.
    // They show the copy made before the drop, then the live table rebuilt from it before the copy
    // goes.
    ASSERT_EQ(executed.size(), 5u) << Joined(executed, "\n");
    EXPECT_EQ(executed[0], "create table temp__xshistory as select * from xshistory");
    EXPECT_EQ(executed[1], "Drop table xshistory");
    EXPECT_EQ(executed[3], "create table xshistory as select * from temp__xshistory");
    EXPECT_EQ(executed[4], "Drop table temp__xshistory");
}

}  // namespace
}  // namespace kv
