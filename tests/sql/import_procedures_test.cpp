// The project database's import routines, installed from sql/postgres/ into a fresh
// PostgreSQL database and called the way the runner's client calls them: by an unquoted
// upper-case name with every input as text.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <map>
#include <set>

#include "platform/db/Connection.h"
#include "support/ProjectSql.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv::test {
namespace {

using ::testing::HasSubstr;

// Every test gets its own database, so names such as posted, stage or script3 can be used again
// from test to test without a clean-up.
class ImportProcedures : public ::testing::Test {
protected:
    void SetUp() override { InstallProjectSql(db); }

    // Gives the message of a failing statement and "" for one that works, so a table of cases can
    // hold both outcomes in one field.
    std::string ErrorOf(const std::string& sql) {
        try {
            db.Exec(sql);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    PgTestDatabase db;
};

// A staging table as the runner makes it: created unquoted, so its mixed-case names fold.
void MakeStagingTable(const PgTestDatabase& db) {
    // i % 6 yields cust0 to cust5 with ten rows each, and the two null names bring the total to
    // 62. The default '-1' marks a row that has no worker yet.
    db.Exec(
        "create table SalesInvoiceKVUser20260101120000123 (CustName varchar(20), Amount varchar(20),"
        " ThreadOrder varchar(3) default ('-1'));"
        "insert into SalesInvoiceKVUser20260101120000123 (CustName, Amount)"
        " select 'cust' || (i % 6), i::text from generate_series(1, 60) i;"
        "insert into SalesInvoiceKVUser20260101120000123 (CustName, Amount) values (null, 'a'), (null, 'b')");
}

TEST_F(ImportProcedures, ThreadNumberingKeepsEachGroupOnOneWorkerAndSpreadsGroups) {
    MakeStagingTable(db);
    db.Exec("select PR_EXECUTESCRIPT_THREAD_NEW('SalesInvoiceKVUser20260101120000123', 'ThreadOrder', 'CustName', '3')");

    // Nulls are turned into the text '<null>', so they count as a group of their own in the maps
    // below.
    auto rows = db.Rows("select coalesce(custname, '<null>'), threadorder from salesinvoicekvuser20260101120000123");
    ASSERT_EQ(rows.size(), 62u);
    std::map<std::string, std::set<std::string>> workersOfGroup;
    std::map<std::string, std::set<std::string>> groupsOfWorker;
    for (const auto& row : rows) {
        workersOfGroup[row[0]].insert(row[1]);
        groupsOfWorker[row[1]].insert(row[0]);
    }
    for (const auto& [group, workers] : workersOfGroup) EXPECT_EQ(workers.size(), 1u) << group;
    // Seven groups (six names and the nulls) over three workers: 3, 2 and 2.
    ASSERT_EQ(groupsOfWorker.size(), 3u);
    // Groups are dealt in turn, position modulo workers. Counting from 0, cust0 and cust3 go to
    // worker 0, and so does the null group at position 6, since 6 % 3 = 0.
    EXPECT_EQ(groupsOfWorker["0"].size(), 3u);
    EXPECT_EQ(groupsOfWorker["1"].size(), 2u);
    EXPECT_EQ(groupsOfWorker["2"].size(), 2u);
}

// Groups are dealt in the order of the column's own type (numbers by value, not as text),
// the null group last; a null group that lands on worker 0 must still be numbered.
TEST_F(ImportProcedures, ThreadNumberingDealsGroupsInValueOrderWithNullsLast) {
    // The group at position p goes to worker p % threads. The nulls stand at position 3, which
    // gives 1 for two workers, 0 for three and 3 for nine; with nine, the remaining workers get
    // nothing. Sorted as text, 10 would come first and take worker 0.
    struct Case {
        std::string threads;
        std::vector<std::vector<std::string>> numbers;  // per group: 2, 9, 10, null
    } cases[] = {
        {"2", {{"2", "0"}, {"9", "1"}, {"10", "0"}, {"<null>", "1"}}},
        {"3", {{"2", "0"}, {"9", "1"}, {"10", "2"}, {"<null>", "0"}}},
        {"9", {{"2", "0"}, {"9", "1"}, {"10", "2"}, {"<null>", "3"}}},
    };
    db.Exec("create table stage (grp integer, threadorder varchar(3) default '-1');"
            "insert into stage (grp) values (10), (null), (2), (9), (10), (null), (2)");
    for (const auto& c : cases) {
        // Back to '-1' for each case, so numbers from the case before cannot pass for new ones.
        db.Exec("update stage set threadorder = '-1'");
        db.Exec("select PR_EXECUTESCRIPT_THREAD_NEW('Stage', 'ThreadOrder', 'Grp', '" + c.threads + "')");
        // The having clause drops a group whose rows went to more than one worker, so such a split
        // shows as a missing line. For the groups that remain, min just picks their single number.
        EXPECT_EQ(db.Rows("select coalesce(grp::text, '<null>'), min(threadorder) from stage"
                          " group by grp having count(distinct threadorder) = 1 order by grp nulls last"),
                  c.numbers)
            << c.threads;
    }
}

// The runner numbers the rows of its own staging table while loading them and marks the
// table so: only the mark for exactly these inputs spares the rows another numbering.
TEST_F(ImportProcedures, ThreadNumberingKeepsRowsTheLoadDealtForTheSameInputs) {
    // A matching mark is good for one call: it spares the rows and gains ", kept", and in that
    // form it no longer matches, so the next call numbers all 62. A mark with another worker count
    // or column, or a comment of other origin, is ignored and left unchanged.
    struct Case {
        const char* mark;
        const char* numbered;  // rows numbered by the call
        const char* after;     // the table's comment after the call
    } cases[] = {
        {"threadorder dealt by custname to 3 workers", "0", "threadorder dealt by custname to 3 workers, kept"},
        {"threadorder dealt by custname to 3 workers, kept", "62", "threadorder dealt by custname to 3 workers, kept"},
        {"threadorder dealt by custname to 2 workers", "62", "threadorder dealt by custname to 2 workers"},
        {"threadorder dealt by amount to 3 workers", "62", "threadorder dealt by amount to 3 workers"},
        {"a comment of the project", "62", "a comment of the project"},
    };
    MakeStagingTable(db);
    for (const auto& c : cases) {
        // The rows are set to '-1' although the mark says they were dealt. That makes the count of
        // other values show whether the call did any numbering itself.
        db.Exec("update salesinvoicekvuser20260101120000123 set threadorder = '-1';"
                "comment on table salesinvoicekvuser20260101120000123 is '" + std::string(c.mark) + "'");
        db.Exec("select PR_EXECUTESCRIPT_THREAD_NEW('SalesInvoiceKVUser20260101120000123', 'ThreadOrder', 'CustName', '3')");
        EXPECT_EQ(db.Scalar("select count(*) from salesinvoicekvuser20260101120000123 where threadorder <> '-1'"),
                  c.numbered)
            << c.mark;
        EXPECT_EQ(db.Scalar("select obj_description('salesinvoicekvuser20260101120000123'::regclass, 'pg_class')"),
                  c.after);
    }
}

TEST_F(ImportProcedures, ThreadNumberingQuotesNamesAndNeverRunsThemAsSql) {
    // One column name is a reserved word and the other holds a space, so neither works in SQL
    // without quotes. The calls pass them in mixed case, which must be lowered before quoting.
    db.Exec("create table stage (\"order\" text, \"cust name\" text, threadorder varchar(3) default '-1');"
            "insert into stage values ('a', 'x'), ('b', 'x'), ('a', 'y')");
    struct Case {
        std::string group;
        std::string error;  // "" when the numbering works
    } cases[] = {
        {"Order", ""},
        {"Cust Name", ""},
        {"order\"; drop table stage; --", "does not exist"},
    };
    for (const auto& c : cases) {
        db.Exec("update stage set threadorder = '-1'");
        std::string error =
            ErrorOf("select PR_EXECUTESCRIPT_THREAD_NEW('Stage', 'ThreadOrder', '" + c.group + "', '2')");
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.group;
            EXPECT_EQ(db.Scalar("select count(*) from stage where threadorder not in ('0', '1')"), "0") << c.group;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.group;
        }
    }
    // Three rows mean the table outlived the name with "drop table" in it; that text was looked up
    // as a column and not run.
    EXPECT_EQ(db.Scalar("select count(*) from stage"), "3");
}

TEST_F(ImportProcedures, ThreadNumberingRejectsAThreadCountThatIsNoWorkerCount) {
    MakeStagingTable(db);
    for (const char* count : {"0", "-2", "x", "", "2.5"})
        EXPECT_THAT(ErrorOf(std::string("select PR_EXECUTESCRIPT_THREAD_NEW('SalesInvoiceKVUser20260101120000123',"
                                        " 'ThreadOrder', 'CustName', '") + count + "')"),
                    HasSubstr("is not a whole number above 0"))
            << count;
    // A refused count leaves no row with a number.
    EXPECT_EQ(db.Scalar("select count(*) from salesinvoicekvuser20260101120000123 where threadorder <> '-1'"), "0");
}

// A script table as the posting loads it: one statement a row, unquoted name.
TEST_F(ImportProcedures, ScriptRunsItsStatementsInLoadOrder) {
    // The values show the order: 1 is inserted, becomes 10, and only then 2 arrives. Had the
    // update run last, the second row would be 20. The row of blanks must be passed over, and a
    // closing semicolon is accepted.
    db.Exec("create table Invoice_Script1 (psqlquery varchar(4000));"
            "insert into Invoice_Script1 values"
            " ('create table posted (n int, at serial)'),"
            " ('insert into posted (n) values (1);'),"
            " ('   '),"
            " ('update posted set n = n * 10'),"
            " ('insert into posted (n) values (2)')");
    db.Exec("select PR_EXECUTESCRIPT_NEW('INVOICE_SCRIPT1')");
    EXPECT_EQ(db.Rows("select n from posted order by at"), (std::vector<std::vector<std::string>>{{"10"}, {"2"}}));
}

TEST_F(ImportProcedures, ScriptOrdinalColumnOrdersExecution) {
    // The rows are loaded as 3, 1, 2. In load order the first insert would fail, because posted is
    // created by the statement with psqlno 1.
    db.Exec("create table script2 (psqlquery varchar(4000), psqlno integer);"
            "insert into script2 values"
            " ('insert into posted (n) values (3)', 3),"
            " ('create table posted (n int, at serial)', 1),"
            " ('insert into posted (n) values (2)', 2)");
    // Called in the from clause here and as a plain select elsewhere, so both forms have to work.
    db.Exec("select * from PR_EXECUTESCRIPT_NEW('Script2')");
    EXPECT_EQ(db.Rows("select n from posted order by at"), (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
}

TEST_F(ImportProcedures, FailingStatementUndoesTheWholeScriptAndNamesItsOrdinal) {
    // Without a psqlno column the message gives the position, here 3. With one it gives the
    // column's value: the failing row is loaded first and runs third, after 5 and 10, and is
    // reported as 20.
    struct Case {
        std::string table;
        std::string ordinal;
    } cases[] = {
        {"create table script3 (psqlquery varchar(4000));"
         "insert into script3 values ('create table posted (n int)'), ('insert into posted values (1)'),"
         " ('insert into posted values (''not a number'')'), ('insert into posted values (4)')",
         "statement 3 of script script3"},
        {"create table script3 (psqlquery varchar(4000), psqlno integer);"
         "insert into script3 values ('insert into posted values (''x'')', 20), ('create table posted (n int)', 5),"
         " ('insert into posted values (1)', 10)",
         "statement 20 of script script3"},
    };
    for (const auto& c : cases) {
        // The two cases give script3 different columns, so the table is made anew for each.
        db.Exec("drop table if exists script3;" + c.table);
        std::string error = ErrorOf("select PR_EXECUTESCRIPT_NEW('SCRIPT3')");
        EXPECT_THAT(error, HasSubstr(c.ordinal));
        EXPECT_THAT(error, HasSubstr("invalid input syntax for type integer"));
        // An earlier statement of the script created posted, so its absence shows that the work
        // done before the failure was undone as well.
        EXPECT_EQ(db.Scalar("select count(*) from pg_tables where tablename = 'posted'"), "0") << c.ordinal;
    }
}

TEST_F(ImportProcedures, ScriptTableMustExistAndHoldOneStatementColumn) {
    db.Exec("create table wide (a text, b text)");
    EXPECT_THAT(ErrorOf("select PR_EXECUTESCRIPT_NEW('missing')"), HasSubstr("script table missing does not exist"));
    EXPECT_THAT(ErrorOf("select PR_EXECUTESCRIPT_NEW('Wide')"), HasSubstr("must hold one statement column"));
    EXPECT_THAT(ErrorOf("select PR_EXECUTESCRIPT_NEW('x; drop table wide')"), HasSubstr("does not exist"));
    // The table was empty from the start, so the 0 matters less than the query working at all: it
    // would raise if wide had been dropped.
    EXPECT_EQ(db.Scalar("select count(*) from wide"), "0");
}

// The driver's call of a procedure by its upper-cased name, inputs as text, inside a
// transaction guarded by a savepoint as the dataset does it.
TEST_F(ImportProcedures, DriverCallsThemByUpperCasedNameAndAFailureLeavesTheTransactionUsable) {
    MakeStagingTable(db);
    // posted is made outside the script, so statement 1 succeeds and the error comes from
    // statement 2, after some work has been done.
    db.Exec("create table script4 (psqlquery varchar(4000));"
            "insert into script4 values ('insert into posted values (1)'), ('insert into posted values (''x'')');"
            "create table posted (n int)");
    const auto& s = Servers();
    auto conn = db::CreateConnection(db::Backend::PostgreSQL);
    conn->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, db.name(), "", 10});
    using db::Value;

    // Called with no transaction open, so its result is committed at once and can be counted from
    // the other connection.
    conn->CallProcedure("PR_EXECUTESCRIPT_THREAD_NEW",
                        {Value::Text("SalesInvoiceKVUser20260101120000123"), Value::Text("ThreadOrder"),
                         Value::Text("CustName"), Value::Text("2")},
                        0);
    EXPECT_EQ(db.Scalar("select count(*) from salesinvoicekvuser20260101120000123 where threadorder in ('0', '1')"),
              "62");

    conn->StartTransaction();
    conn->Execute("insert into posted values (7)", {});
    // Set after the 7 is inserted, so that rolling back to it removes the script's work and keeps
    // that row.
    conn->Savepoint("a");
    try {
        conn->CallProcedure("PR_EXECUTESCRIPT_NEW", {Value::Text("script4")}, 0);
        // Records the failure without leaving the test, so the rollback and the commit below still
        // run.
        ADD_FAILURE() << "the failing script raised nothing";
    } catch (const db::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("statement 2 of script script4"));
    }
    // Without this PostgreSQL would refuse further work in the failed transaction and the commit
    // would end as a rollback, losing the 7.
    conn->RollbackToSavepoint("a");
    conn->Commit();
    EXPECT_EQ(db.Rows("select n from posted"), (std::vector<std::vector<std::string>>{{"7"}}));
}

TEST_F(ImportProcedures, InstallingAgainKeepsTheRoutines) {
    // SetUp has installed the routines once already. A count of 2 shows that the second run
    // replaced them and added no overloads beside them.
    InstallProjectSql(db);
    EXPECT_EQ(db.Scalar("select count(*) from pg_proc where proname in"
                        " ('pr_executescript_thread_new', 'pr_executescript_new')"),
              "2");
}

}  // namespace
}  // namespace kv::test
