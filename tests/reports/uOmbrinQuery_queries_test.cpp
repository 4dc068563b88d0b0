/*
 * Drives a TOmbrinQuery from its XML definition to the point where rows would be written, and
 * checks the datasets, session settings, steps and messages it leaves behind. Most cases run
 * against a real database through a fixture that opens a store, fills a small items table and
 * prepares the report; the row loop and parameter entry are replaced by recorders, so the order of
 * a run can be read from a list of steps. Paging values and the selection table list travel
 * through the session object that dbm holds, which the run both reads and changes, so a test sets
 * them after preparing the report and before running it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportDefinitionFixture.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "support/RecorderSession.h"

namespace kv {
namespace {

using test::Column;
using test::Definition;
using test::Parse;
using test::Raised;
using test::Server;
using test::Sql;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A report whose row loop and column step are recorded, with the working state shown.
class RunProbe : public TOmbrinQuery {
public:
    using TOmbrinQuery::CallCreateColumns;
    using TOmbrinQuery::CallEnterParams;
    using TOmbrinQuery::Errorstr;
    using TOmbrinQuery::RelationFields;
    using TOmbrinQuery::selTables;
    using TOmbrinQuery::TOmbrinQuery;
    using TOmbrinQuery::validquerystr;

    // The row loop is replaced here, so no rows are written and fields the loop would change, such
    // as ActiveRow, keep the values a test gives them.
    void CopyToGrid() override { steps.push_back("CopyToGrid"); }
    void CreateColumns() override { steps.push_back("CreateColumns"); }
    // Parameter entry ends by copying cancelEntry into Cancelled, which is how a test makes a run
    // stop at this point as if the user had cancelled.
    void AssignParamValues() override {
        steps.push_back("AssignParamValues");
        Cancelled = cancelEntry;
    }

    // Names are added in call order and stay until a test clears them, so a second run in the same
    // test needs steps.clear() first to be compared alone.
    std::vector<std::string> steps;
    bool cancelEntry = false;
};

// The statement a buffered dataset runs.
std::string Command(const TXDS& query) { return query.CDS->Sql(); }

// Runs each test once per server in GetParam(). The five rows inserted here, a to e, are what the
// counts and page contents in the paging tests rest on.
class ReportRun : public ::testing::TestWithParam<Server>, public test::StoreSession {
protected:
    // The query holds plain pointers to the store and dbm of the base class. As q belongs to the
    // derived class, it is destroyed before the base and never outlives them.
    ReportRun() : StoreSession(GetParam()) {
        q = std::make_unique<RunProbe>(store.get());
        q->dbm = dbm.get();
        q->CallCreateColumns = [this] { q->steps.push_back("CallCreateColumns"); };
        Exec("create table items (item varchar(10), amount int)");
        Exec("insert into items values ('a', 1), ('b', 2), ('c', 3), ('d', 4), ('e', 5)");
    }

    TGeneralFunctions& gf() { return *dbm->gf; }
    // Goes straight to the store and not through the report, so test tables can be made or filled
    // without adding a dataset or a step.
    void Exec(const std::string& sql) { store->ExecSQL(sql, "", "", false); }

    // Opens the definition and prepares its datasets as a run does.
    void Prepare(const std::string& parts) {
        // Every definition gets the columns item and amount; parts adds SQLs and expression sets.
        // The order is fixed: Open needs the parsed XML, and PrepareQueries builds on what
        // InitReport has reset. The recorder is assigned last so that it is the hook in force,
        // whatever the calls before it did to CallCreateColumns.
        q->xml = Parse(Definition("", Column("item", "c") + Column("amount", "n") + parts));
        q->Open("sales", "Sales");
        q->InitReport();
        q->PrepareQueries();
        q->CallCreateColumns = [this] { q->steps.push_back("CallCreateColumns"); };
    }
    // The first report dataset. The list must not be empty, so tests that rebuild it assert its
    // size before they call this.
    TXDS& Report() { return *q->QueryList.front(); }

    std::unique_ptr<RunProbe> q;
};

// GoogleTest instantiates by suite name, so this empty subclass lets a test run on PostgreSQL
// only, while those named ReportRun run on both servers.
class ReportRunOnPostgreSQL : public ReportRun {};

INSTANTIATE_TEST_SUITE_P(Servers, ReportRun, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Servers, ReportRunOnPostgreSQL, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST_P(ReportRunOnPostgreSQL, OnlyTheGridSinkTakesTheParameterEntryAndNilAlwaysBindsAgain) {
    // EnterParams is set before any sink is bound, yet with a nil grid CallEnterParams stays
    // empty: the HTML and XML sinks have no use for parameter entry.
    q->EnterParams = [this] { q->steps.push_back("EnterParams"); };
    q->ShowAsHtml = true;
    q->SetStringGrid(nullptr);
    EXPECT_FALSE(q->CallEnterParams);
    q->ShowAsHtml = false;
    q->SetStringGrid(nullptr);  // nil again: the XML sink replaces the HTML one
    q->CallCreateColumns();
    EXPECT_TRUE(q->Data.document_element().child("headrow"));
    EXPECT_FALSE(q->CallEnterParams);

    // With a real grid, CallEnterParams leads to EnterParams. The single recorded step also shows
    // that the earlier CallCreateColumns() reached the XML sink, since the recorder from the
    // constructor would have added a second name.
    TStringGrid grid;
    q->SetStringGrid(&grid);
    q->CallEnterParams();
    EXPECT_EQ(q->steps, std::vector<std::string>{"EnterParams"});
}

TEST_P(ReportRunOnPostgreSQL, PrepareQueriesMakesOneBufferedDatasetPerReportAndParameterSql) {
    // The kind of an SQL is matched in any letter case, and the expression set between the SQLs
    // yields no dataset. That leaves two report datasets, q1 and q2, and one parameter dataset,
    // p1.
    Prepare(Sql("q1", "ReportSql", "select item from items", "<a3>item</a3>") +
            Sql("p1", "paramsql", "<l0>update items</l0><l1>set amount = 0</l1>") +
            "<e1 cat=\"expr\"><a2>x := 1</a2><a4>expr</a4></e1>" + Sql("q2", "reportsql", "select 2 as two"));

    ASSERT_EQ(q->QueryList.size(), 2u);
    ASSERT_EQ(q->PQueryList.size(), 1u);
    EXPECT_EQ(Report().Name(), "q1");
    EXPECT_TRUE(Report().buffered() && q->PQueryList[0]->buffered());
    EXPECT_EQ(Trim(Command(Report())), "select item from items");
    // The l0 and l1 parts of an SQL become separate lines of the command, so the text is split
    // again before it is compared.
    TStringList lines;
    lines.SetText(Command(*q->PQueryList[0]));
    EXPECT_THAT(lines.Items(), ElementsAre("update items", "set amount = 0"));
    // RelationFields and validquerystr run parallel to the report SQLs: q2 names no relation field
    // and gets an empty entry, and each of the two starts with an F. The parameter SQL adds to
    // neither.
    EXPECT_THAT(q->RelationFields.Items(), ElementsAre("item", ""));
    EXPECT_EQ(q->validquerystr, "FF");
    EXPECT_EQ(q->Cols[0]->QIndex, 1);  // the columns come from q1, the first report SQL

    // A filtered text replaces the report SQLs; the parameter datasets pile up.
    q->filtered_sql = true;
    q->filtered_sqltext = "select 'x' as item";
    // InitReport empties the report list but not the parameter list. After the second preparation
    // there are still two report datasets, now with the filtered text in the first, while the
    // parameter datasets grow from 1 to 2.
    q->InitReport();
    q->PrepareQueries();
    EXPECT_EQ(q->QueryList.size(), 2u);
    EXPECT_EQ(q->PQueryList.size(), 2u);
    EXPECT_EQ(Command(Report()), "select 'x' as item");
}

// The session's page size starts at 50 in each case. With paging on, the report's own 20 replaces
// it; with paging off, 50 stays, except that a pivot (0 or more) gets 0. A switch variable of
// "false" or "f", with blanks around it ignored, turns paging off and gives 0, but a capital "F"
// does not and leaves 20.
TEST_P(ReportRunOnPostgreSQL, ExecuteQuerySetsThePageSizeForTheRun) {
    struct Case {
        bool paging;
        int pagesize, pivot;
        std::string switchText;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{true, 20, -1, "", 20},
                                           {false, 20, -1, "", 50},
                                           {false, 20, 0, "", 0},
                                           {true, 20, -1, " false ", 0},
                                           {true, 20, -1, "f", 0},
                                           {true, 20, -1, "F", 20}}) {
        Prepare(Sql("q1", "reportsql", "select item from items"));
        gf().IViewSQLPagination = c.paging;
        gf().pagination_pagesize = 50;
        q->pagesize = c.pagesize;
        q->pivot = c.pivot;
        // With the parameters given and build set, ExecuteQuery goes through its settings and ends
        // before the rows, which is all this test needs.
        q->ParamsGiven = true;
        q->build = true;
        q->parser->RegisterVar("kvp_sqlpagination", 'c', c.switchText);
        q->ExecuteQuery();
        EXPECT_EQ(gf().pagination_pagesize, c.expected) << c.paging << c.pivot << "'" << c.switchText << "'";
        // org_pagesize keeps the session's value from before the run, whatever the run then made
        // of it.
        EXPECT_EQ(q->org_pagesize, 50);
    }
}

TEST_P(ReportRunOnPostgreSQL, TheCallersRoadRebuildsThePreparedRunAndBuildStopsBeforeTheRows) {
    Prepare(Sql("q1", "reportsql", "select item from items"));
    // The columns and datasets are thrown away on purpose. With ParamsGiven and FromLoadIview set,
    // ExecuteQuery has to build them again from the definition: two columns and one dataset.
    q->Cols.clear();
    q->QueryList.clear();
    q->ParamsGiven = q->FromLoadIview = true;
    q->displayParamWin = false;
    q->build = true;
    q->ExecuteQuery();

    EXPECT_EQ(q->Cols.size(), 2u);
    ASSERT_EQ(q->QueryList.size(), 1u);
    // The dataset is prepared but not opened, and CopyToGrid is absent from the steps, because
    // build ends the run once the columns have been created.
    EXPECT_FALSE(Report().Active());
    EXPECT_EQ(q->steps, (std::vector<std::string>{"AssignParamValues", "CallCreateColumns"}));
    for (const char* name : {"DBRow", "Op_StockQty", "Op_StockValue", "Rec_StockQty", "Rec_StockValue",
                             "Iss_StockQty", "Iss_StockValue"})
        EXPECT_EQ(q->parser->GetVarValue(name), "0") << name;
    EXPECT_THAT(Trace(), HasSubstr("Total Time elapsed = "));
    EXPECT_TRUE(gf().IViewSQLPagination);  // a plain report outside a service pages
}

TEST_P(ReportRunOnPostgreSQL, ARunRunsTheQueriesAndTheRowLoopAndACancelledEntryWritesNothing) {
    Prepare(Sql("q1", "reportsql", "select item from items order by item"));
    // These two values show what a cancelled run does to the session: the page size is still 3
    // afterwards, while the row total of 7 is cleared to 0.
    gf().pagination_pagesize = 3;
    gf().pagination_totalrows = 7;
    q->ParamsGiven = true;
    q->cancelEntry = true;
    q->ExecuteQuery();
    EXPECT_EQ(q->steps, (std::vector<std::string>{"AssignParamValues"}));
    EXPECT_EQ(gf().pagination_pagesize, 3);
    EXPECT_EQ(gf().pagination_totalrows, 0);
    // The flag is cleared again by the time ExecuteQuery returns. Otherwise the cancellation would
    // carry over, and the next call could not run normally as it does below.
    EXPECT_FALSE(q->Cancelled);

    q->cancelEntry = false;
    q->steps.clear();
    q->ExecuteQuery();
    EXPECT_EQ(q->steps, (std::vector<std::string>{"AssignParamValues", "CallCreateColumns", "CopyToGrid"}));
    EXPECT_TRUE(Report().Active());
    // All five records are counted although the session's page size is 3; the count belongs to the
    // whole result and not to the page.
    EXPECT_EQ(q->TotRecCount, 5);
}

// The variable takes effect only when the report has exactly one report SQL and build is off. With
// build on, or with a second SQL, the first dataset keeps its own text.
TEST_P(ReportRunOnPostgreSQL, APrimarySqlReplacesTheOnlyQueryOutsideDesignMode) {
    struct Case {
        std::string parts;
        bool build;
        std::string expected;
    };
    const std::string one = Sql("q1", "reportsql", "select item from items");
    for (const Case& c : std::vector<Case>{{one, false, "select 'p' as item"},
                                           {one, true, "select item from items"},
                                           {one + Sql("q2", "reportsql", "select 1 as x"), false,
                                            "select item from items"}}) {
        Prepare(c.parts);
        q->build = c.build;
        q->parser->RegisterVar("Kvp_primarysql", 'c', "select 'p' as item");
        // Called directly, without a run, so the only thing that can change the command between
        // Prepare and the check is this step.
        q->ApplyPrimarySql();
        EXPECT_EQ(Trim(Command(Report())), c.expected);
    }
}

// A placeholder starts at "{dynamicfilter" in any letter case, even with a letter right behind it
// as in "{dynamicfilterY}", and ends at the next closing brace after that. A brace earlier in the
// text, such as the one in '}', is left alone, and so are the quotes around a placeholder, which
// is why '{dynamicfilter a}' becomes ''.
TEST(ReportDynamicFilters, ThePlaceholdersGoUpToTheirOwnClosingBrace) {
    test::RecorderSession s("postgre");
    TOmbrinQuery q(s.store.get());
    for (const auto& [sql, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"select * from t where a = '{dynamicfilter a}' and b = 1", "select * from t where a = '' and b = 1"},
             {"select '}' from t where {DynamicFilter x} and {dynamicfilterY}", "select '}' from t where  and "},
             {"select * from t", "select * from t"}})
        EXPECT_EQ(q.RemoveDynamicFilters(sql), expected) << sql;

    try {
        // Without a closing brace the end of the placeholder is unknown, so the call raises
        // instead of cutting off the rest of the SQL.
        q.RemoveDynamicFilters("select * from t where {dynamicfilter a");
        FAIL() << "an open placeholder was accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Invalid SQL");
    }
}

TEST_P(ReportRunOnPostgreSQL, ExpressionSetsJoinTheirLinesAndMayChangePagingAndTheQuickView) {
    // The lines of a2 are joined before they are evaluated: "second := 2", "0" and "+1" become
    // second := 20+1, which gives 21. The second set switches paging off from within the run, so
    // the page size of 10 set below ends at 0.
    Prepare("<e1 cat=\"expr\"><a2><l0>first := 1</l0><l1>second := 2</l1><l0>0</l0><l0>+1</l0></a2><a4>expr</a4></e1>"
            "<e2 cat=\"expr\"><a2>kvp_sqlpagination := {f}</a2><a4>Expr</a4></e2>" +
            Sql("q1", "reportsql", "select item from items"));
    // The quick view is asked for through a parser variable. RunQueries reads it, in any letter
    // case of "True", and sets PerfIview in the session.
    q->parser->RegisterVar("Kvp_PerfIview", 'c', "True");
    gf().pagination_pagesize = 10;
    q->RunQueries();
    EXPECT_EQ(q->parser->GetVarValue("first"), "1");
    EXPECT_EQ(q->parser->GetVarValue("second"), "21");
    EXPECT_EQ(gf().pagination_pagesize, 0);
    EXPECT_TRUE(gf().PerfIview);
}

TEST_P(ReportRunOnPostgreSQL, SelectionTablesFillTheirPlaceholdersInTheOrderOfTheKinds) {
    Exec("create table t1 (c varchar(5))");
    Exec("create table t2 (n int)");
    Exec("insert into t1 values ('a')");
    Exec("insert into t2 values (1)");
    struct Case {
        std::string list, sql, expected;
    };
    // Names are handed out by kind and not by position in the text: the C placeholder takes the
    // first name and the N placeholder the second. With "t1,t2," the SQL names N first, yet it
    // gets t2 and C gets t1. The placeholders match in any letter case.
    for (const Case& c : std::vector<Case>{
             {"t1,t2,", "select c as item, n as amount from KVPSELECTIONN, kvpSelectionC",
              "select c as item, n as amount from t2, t1"},
             // Each further "select " runs the names again from the first.
             {"t1", "select c as item from kvpselectionc where c in (SELECT c from KvpSelectionC)",
              "select c as item from t1 where c in (SELECT c from t1)"}}) {
        Prepare(Sql("q1", "reportsql", c.sql));
        gf().selectTable = c.list;
        q->RunQueries();
        EXPECT_EQ(Trim(Command(Report())), c.expected);
        EXPECT_EQ(Report().fieldbyname("item")->AsString(), "a");
        // The run moves the list from the session to the query. The session's copy is emptied so
        // that the next run does not take the same tables again, and selTables remembers what
        // DropTempSelTables has to drop.
        EXPECT_EQ(q->selTables, c.list);
        EXPECT_EQ(gf().selectTable, "");
    }

    // A parameter SQL without "select " keeps its placeholders; it runs, and its text is traced.
    Prepare(Sql("p1", "paramsql", "create table kvpselectionc (n int)"));
    gf().selectTable = "t1";
    q->RunQueries();
    EXPECT_TRUE(store->TableFound("kvpselectionc"));
    EXPECT_THAT(Trace(), HasSubstr("create table kvpselectionc (n int)"));
}

TEST_P(ReportRunOnPostgreSQL, ASelectionTableWithABadNameStopsTheRunBeforeAnySqlAndIsNeverDropped) {
    Prepare(Sql("p1", "paramsql", "create table ran (n int)") + Sql("q1", "reportsql", "select * from kvpselectionc"));
    // The first name is valid and the second is not. The whole list is checked before any SQL
    // runs, so even the parameter SQL, which would have created the table "ran", is not executed.
    gf().selectTable = "t1,items;drop table items,";
    EXPECT_EQ(Raised([&] { q->RunQueries(); }),
              "Invalid selection table name \"items;drop table items\": Space not allowed.");
    EXPECT_FALSE(store->TableFound("ran"));

    // The same check guards the drop. The name would otherwise become part of a DROP statement, so
    // a bad one is logged and passed over, and items is still there.
    q->selTables = "items;drop table items";
    q->DelSelTables = q->displayParamWin = true;
    q->DropTempSelTables();
    EXPECT_TRUE(store->TableFound("items"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\DropTempSelTables - Invalid selection table name"));
}

TEST_P(ReportRun, ReportSqlsArePagedByTheDatabaseAndCounted) {
    Prepare(Sql("q1", "reportsql", "select item from items order by item"));
    const std::string sql = Trim(Command(Report()));
    gf().IViewSQLPagination = true;
    gf().pagination_pagesize = 2;

    gf().pagination_pageno = 1;
    q->RunQueries();
    // The limit is written into the dataset's own command. The later parts therefore put the plain
    // text back first, or a second limit would be added to the first.
    EXPECT_EQ(Command(Report()), sql + " LIMIT 2");
    EXPECT_EQ(gf().pagination_totalrows, 5);
    // On page 1 a separate count gives the full 5 records, though the dataset holds only two of
    // them. On page 2 no count runs and TotRecCount is just the 2 rows of that page.
    EXPECT_EQ(q->TotRecCount, 5);
    EXPECT_EQ(Report().fieldbyname("item")->AsString(), "a");

    // Page 2 runs only the page query: the count stays as it was.
    Report().CDS->SetSql(sql);
    gf().pagination_pageno = 2;
    gf().pagination_totalrows = 99;
    q->RunQueries();
    // The offset is the page number less one, times the page size: (2 - 1) * 2 = 2, so the page
    // starts at the third row, c.
    EXPECT_EQ(Command(Report()), sql + " LIMIT 2 OFFSET 2");
    EXPECT_EQ(gf().pagination_totalrows, 99);
    EXPECT_EQ(q->TotRecCount, 2);
    EXPECT_EQ(Report().fieldbyname("item")->AsString(), "c");

    // Only the count is wanted.
    Report().CDS->SetSql(sql);
    gf().pagination_pageno = 1;
    gf().GetTotalRowsForWeb = true;
    // "<totalrows>" is a signal to the caller and not a failure: the run ends by raising it once
    // the count is stored. The total changes from 99 to 5, which shows that the count came first.
    EXPECT_EQ(Raised([&] { q->RunQueries(); }), "<totalrows>");
    EXPECT_EQ(gf().pagination_totalrows, 5);
}

// A report with the purpose "list" is limited to 2 rows even with the switch off, and its total is
// still 5. The pivot is not limited although the switch is on, and the plain report ignores the
// page size of 2 because the switch is off; both read all 5 rows.
TEST_P(ReportRun, ListViewsArePagedWithTheSwitchOffAndPivotsAndPlainReportsAreNot) {
    struct Case {
        bool paging;
        std::string purpose;
        int pivot;
        bool limited;
        int totRecCount, totalrows;
    };
    for (const Case& c : std::vector<Case>{{false, "list", -1, true, 2, 5},
                                           {true, "", 0, false, 5, 5},
                                           {false, "", -1, false, 5, 5}}) {
        Prepare(Sql("q1", "reportsql", "select item from items"));
        gf().IViewSQLPagination = c.paging;
        gf().pagination_pageno = 1;
        // A pivot gets page size 0 here, the value ExecuteQuery gives such a report.
        gf().pagination_pagesize = c.pivot >= 0 ? 0 : 2;
        gf().pagination_totalrows = 0;
        q->purpose = c.purpose;
        q->pivot = c.pivot;
        q->RunQueries();
        EXPECT_EQ(Command(Report()).ends_with(" LIMIT 2"), c.limited) << c.purpose << c.pivot;
        EXPECT_EQ(q->TotRecCount, c.totRecCount) << c.purpose << c.pivot;
        EXPECT_EQ(gf().pagination_totalrows, c.totalrows) << c.purpose << c.pivot;
    }
}

TEST_P(ReportRun, DropTempSelTablesDropsEachNameOnceAndGoesOnAfterAFailure) {
    Exec("create table s1sel (n int)");
    Exec("create table s2sel (n int)");
    q->selTables = "s1sel,missingsel,s1sel,s2sel,";
    // With displayParamWin off nothing is dropped, and the list is kept so that a later call can
    // still do the work.
    q->displayParamWin = false;
    q->DropTempSelTables();
    EXPECT_TRUE(store->TableFound("s1sel"));
    EXPECT_EQ(q->selTables, "s1sel,missingsel,s1sel,s2sel,");

    q->displayParamWin = true;
    q->DropTempSelTables();
    EXPECT_FALSE(store->TableFound("s1sel"));
    EXPECT_FALSE(store->TableFound("s2sel"));
    // The list is emptied even though one drop failed, so the missing table is not tried again by
    // another call.
    EXPECT_EQ(q->selTables, "");
    // The method's name occurs once in the log, for missingsel. A second try at s1sel would fail
    // too, the table being gone by then, and would add another entry.
    const std::string log = ErrorLog();
    EXPECT_THAT(log, HasSubstr("\\uOmbrinQuery\\DropTempSelTables - "));
    EXPECT_EQ(log.find("DropTempSelTables"), log.rfind("DropTempSelTables"));  // the second s1sel is not tried
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(ReportRun, AFailedRunsSelectionTablesAreDroppedAndACallersTransactionStaysTheCallers) {
    Exec("create table s1sel (c varchar(5))");
    Exec("create table s2sel (c varchar(5))");
    Exec("create table kept (n int)");
    Prepare(Sql("q1", "reportsql", "select c as item from kvpselectionc, no_such_table"));
    q->DelSelTables = q->displayParamWin = true;
    gf().selectTable = "s1sel,";
    // The run fails on the missing table, but by then the selection tables have been taken over
    // into selTables, so the drop that follows still finds s1sel.
    EXPECT_NE(Raised([&] { q->RunQueries(); }), "");
    q->DropTempSelTables();
    EXPECT_FALSE(store->TableFound("s1sel"));

    // Inside a caller's transaction: nothing of it is committed or rolled back here.
    dbm->StartTransaction("proj");
    Exec("insert into kept values (1)");
    Prepare(Sql("q1", "reportsql", "select item from items"));
    q->DelSelTables = q->displayParamWin = true;
    gf().selectTable = "missingsel,s2sel,";
    q->RunQueries();
    q->DropTempSelTables();
    ASSERT_TRUE(dbm->InTransaction());
    // PostgreSQL refuses further statements in a transaction after one has failed, so this insert
    // works only if the failed drop of missingsel was undone on its own.
    Exec("insert into kept values (2)");  // a failed drop left the transaction usable
    // PostgreSQL can drop a table inside a transaction and undo it. In MariaDB a DROP TABLE
    // commits the open transaction, so there the tables are left in place and named in the log
    // instead.
    if (kind == Server::PostgreSQL) {
        EXPECT_FALSE(store->TableFound("s2sel"));
    } else {
        EXPECT_TRUE(store->TableFound("s2sel"));
        EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\DropTempSelTables - Selection tables not dropped inside "
                                          "an open transaction: missingsel, s2sel"));
    }
    dbm->RollBack("proj");
    // Both inserts are gone, which shows that nothing committed the caller's work along the way.
    EXPECT_EQ(Scalar("select count(*) from kept"), "0");
    EXPECT_TRUE(store->TableFound("s2sel"));  // PostgreSQL's drop went with the caller's rollback
}

TEST_P(ReportRunOnPostgreSQL, ShowReportGoesOnOnlyForAnEmptyOrTrueProceedStatusAndReportsSqlErrors) {
    Prepare(Sql("q1", "reportsql", "select item from items"));
    // An empty status or a "t" in either letter case lets the report go on. ShowReport runs the
    // queries and the row loop only; parameter entry does not appear among the steps.
    for (const std::string status : {"", "t", "T"}) {
        q->steps.clear();
        q->parser->RegisterVar("ProceedStatus", 'c', status);
        q->ShowReport();
        EXPECT_EQ(q->steps, std::vector<std::string>{"CopyToGrid"}) << status;
    }
    Prepare(Sql("q1", "reportsql", "select item from no_such_table"));
    q->steps.clear();
    // Any other text stops the report and becomes the message of the exception. The SQL names a
    // missing table, yet the status is what is raised, so it is checked before the queries run,
    // and it is not traced as an SQL error.
    q->parser->RegisterVar("ProceedStatus", 'c', "Period is closed");
    EXPECT_EQ(Raised([&] { q->ShowReport(); }), "Period is closed");
    EXPECT_THAT(Trace(), Not(HasSubstr("Exception on Show Iview")));

    q->parser->RegisterVar("ProceedStatus", 'c', "");
    // With the status cleared, the SQL error is reached. ShowReport writes it to the trace and the
    // error log and raises it again with the same text, before the row loop starts.
    const std::string message = Raised([&] { q->ShowReport(); });
    EXPECT_THAT(message, HasSubstr("no_such_table"));
    EXPECT_TRUE(q->steps.empty());
    EXPECT_THAT(Trace(), HasSubstr("Exception on Show Iview :" + message));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\ShowReport :" + message));
}

TEST_P(ReportRunOnPostgreSQL, ShowMoreNeedsTheGridAndRunsTheQueriesAgain) {
    Prepare(Sql("q1", "reportsql", "select item from items"));
    // The missing grid is reported before parameter entry or any query, so the step list is still
    // empty.
    EXPECT_THAT(Raised([&] { q->ShowMore(); }), HasSubstr("no grid"));
    EXPECT_TRUE(q->steps.empty());

    TStringGrid grid;
    q->SetStringGrid(&grid);
    // As CopyToGrid only records here, these two values pass unchanged to the grid's row and
    // column after the rows.
    q->ActiveRow = 7;
    q->FirstVisibleColNo = 3;
    q->ShowMore();
    EXPECT_EQ(q->steps, (std::vector<std::string>{"AssignParamValues", "CopyToGrid"}));
    // The grid's current cell is the last row written, in the first visible column.
    EXPECT_EQ(grid.row, 7);
    EXPECT_EQ(grid.col, 3);
    // The dataset is made anew and does not join the old one, so ShowMore can be called repeatedly
    // without a growing list.
    ASSERT_EQ(q->QueryList.size(), 1u);
    EXPECT_TRUE(Report().Active());
}

TEST_P(ReportRunOnPostgreSQL, FillPerfXmlPutsTheDatabasesXmlTextIntoTheOutput) {
    // Sets up a fresh output and one open dataset whose single field holds the XML text. The text
    // goes between single quotes in the SQL, so it must not contain one itself.
    const auto fill = [this](const std::string& xml) {
        q->Data.load_string("<data><headrow><rowno/><note/><item/><amount/><kvp__font/></headrow></data>");
        q->QueryList.clear();
        q->QueryList.push_back(dbm->GetXDS());
        q->QueryList.back()->Setbuffered(true);
        q->QueryList.back()->CDS->SetSql("select '" + xml + "' as xmlcol");
        q->QueryList.back()->open();
        q->FillPerfXML();
        return test::Text(q->Data);
    };
    gf().IViewSQLPagination = true;
    gf().pagination_pagesize = 10;
    gf().pagination_totalrows = 0;
    q->pagesize = 10;
    // Columns without an attribute are added as they are until one matches in upper case.
    EXPECT_EQ(fill("<rowdata><row ITEM=\"a\" X=\"1\"/><row ITEM=\"b\" X=\"2\"/></rowdata>"),
              "<data perfxml=\"true\"><headrow pagesize=\"10\" reccount=\"2\" totalrows=\"2\" datarows=\"2\">"
              "<rowno/><note/><item/><amount/><kvp__font/></headrow>"
              "<rowdata><row note=\"\" ITEM=\"\" AMOUNT=\"\"/><row ITEM=\"a\" X=\"1\"/><row ITEM=\"b\" X=\"2\"/>"
              "</rowdata></data>");

    // Set back to 0 so that the total shown is the one this call finds and not the 2 of the call
    // before. A text without rows still gets the blank row.
    gf().pagination_totalrows = 0;
    EXPECT_EQ(fill(""),
              "<data perfxml=\"true\"><headrow pagesize=\"10\" reccount=\"0\" totalrows=\"0\" datarows=\"0\">"
              "<rowno/><note/><item/><amount/><kvp__font/></headrow>"
              "<rowdata><row note=\"\" item=\"\" amount=\"\"/></rowdata></data>");

    q->QueryList.clear();
    // FillPerfXML needs a dataset. Without one it raises, and it also leaves the message in
    // Errorstr for callers that look there.
    EXPECT_EQ(Raised([&] { q->FillPerfXML(); }), "CDS object is not assigned");
    EXPECT_EQ(q->Errorstr, "CDS object is not assigned");
}

// A time-out that is no number falls back to the session's default as an empty one does;
// the report's SQL runs under the time-out in force, which its trace line shows.
TEST(ReportMsSqlTimeOut, TheConnectionTakesKvpSqlTimeoutOrTheSessionDefault) {
    // Blanks around the number are ignored, so " 45 " gives 45. "45s" is not read as far as its
    // digits go but counts as no number, and the session's 30 applies.
    for (const auto& [given, expected] :
         std::vector<std::pair<std::string, int>>{{" 45 ", 45}, {"", 30}, {"45s", 30}, {"abc", 30}}) {
        test::RecorderSession s("ms sql");
        s.recorder->DeclareTable("items", {"item"}, {{"a"}});
        s.dbm->gf->defaultdbtimeout = 30;
        TOmbrinQuery q(s.store.get());
        q.dbm = s.dbm.get();
        q.xml = Parse(Definition("", Column("item", "c") + Sql("q1", "reportsql", "select item from items")));
        q.Open("sales", "Sales");
        q.InitReport();
        q.PrepareQueries();
        // The variable is registered after the datasets are prepared and before RunQueries, which
        // is the step that puts the time-out on the connection.
        q.parser->RegisterVar("kvp_sqltimeout", 'c', given);
        q.RunQueries();
        EXPECT_EQ(s.dbm->Connection->dbtimeout, expected) << given;
        // The line end is part of the text searched for, so a longer number that merely starts
        // with the expected digits does not match.
        EXPECT_NE(s.Trace().find("SqlTimeout for Sqlserver : " + std::to_string(expected) + "\r\n"),
                  std::string::npos)
            << given;
    }
}

}  // namespace
}  // namespace kv
