/*
 * Checks the life of a report object without running a full report: its state after construction,
 * the choice of output, the refusal to work without a database manager, what it shares with its
 * host, and its destruction. A derived class opens protected members and overrides the grid steps
 * so that they only note their calls. A fixture supplies the store, the database manager and the
 * general functions, whose settings the report reads and writes too. Expected failures are turned
 * into message text, so that a test can compare what was raised.
 */
#include "reports/uOmbrinQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "structstore/KvProviderSession.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::Server;
using test::StoreSession;

// A derived report that records its grid steps and shows the engine's working state.
class Probe : public TOmbrinQuery {
public:
    using TOmbrinQuery::TOmbrinQuery;
    using TOmbrinQuery::CallAddCol;
    using TOmbrinQuery::CallCopyNewValues;
    using TOmbrinQuery::CallCreateColumns;
    using TOmbrinQuery::CallDisplayFooter;
    using TOmbrinQuery::CallDisplayHeader;
    using TOmbrinQuery::CallEnterParams;
    using TOmbrinQuery::CallPrintFirstHeading;
    using TOmbrinQuery::colchar;
    using TOmbrinQuery::FilterExprn;
    using TOmbrinQuery::Grandtotals;
    using TOmbrinQuery::JsonArray;
    using TOmbrinQuery::LastDataCol;
    using TOmbrinQuery::selTables;
    using TOmbrinQuery::TotalsList;
    using TOmbrinQuery::ViewList;

    // These overrides do no grid work; an entry in `steps` therefore proves that the bound call
    // was dispatched to the derived class.
    void CreateColumns() override { steps.push_back("CreateColumns"); }
    void DisplayFooter(int totcnt) override { steps.push_back("DisplayFooter " + std::to_string(totcnt)); }
    void DisplayHeader(int totcnt) override { steps.push_back("DisplayHeader " + std::to_string(totcnt)); }
    void PrintFirstHeading() override { steps.push_back("PrintFirstHeading"); }
    void CopyNewValuesToGrid() override { steps.push_back("CopyNewValuesToGrid"); }

    std::vector<std::string> steps;
};

// The message of what `step` raises, or "" when it raises nothing.
template <class Step>
std::string Raised(Step&& step) {
    // Only Exception is turned into text; an exception of another type passes through and fails
    // the test.
    try {
        step();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

class ReportObject : public ::testing::Test, public StoreSession {
protected:
    ReportObject() : StoreSession(Server::PostgreSQL) {}
    TGeneralFunctions& gf() { return *dbm->gf; }
};

TEST_F(ReportObject, CreateGivesTheInitialStateAndBindsTheEvaluatorToTheObject) {
    // Set before the report is built, so that the empty value checked further down must come from
    // the constructor.
    gf().selectTable = "kvp_sel_a,kvp_sel_b";
    Probe q(store.get());

    EXPECT_EQ(q.pivot, -1);
    EXPECT_EQ(q.pageno, 1);
    EXPECT_EQ(q.Level, 0);
    EXPECT_EQ(q.LastDataCol, -1);
    EXPECT_EQ(q.FilterExprn, -1);
    EXPECT_EQ(q.pagesize, -1);
    EXPECT_EQ(q.org_pagesize, -1);
    EXPECT_TRUE(q.WordWrap && q.FirstFlag && q.MatchCase && q.DelSelTables && q.bPerfData);
    EXPECT_EQ(q.colchar, "o");
    EXPECT_EQ(q.structxml, "yes");
    EXPECT_EQ(test::Text(q.Data), "<data/>");
    EXPECT_EQ(q.KvProvider, store.get());
    // The constructor does not take a database manager from the store; the host has to assign one
    // before it opens or executes anything.
    EXPECT_EQ(q.dbm, nullptr);
    EXPECT_FALSE(q.JsonData || q.JsonArray || q.KvFldList || q.KvTxtList || q.ViewList || q.HiddenRows);
    EXPECT_EQ(gf().selectTable, "");

    ASSERT_TRUE(q.parser);
    // Addresses are compared, not contents: the evaluator works on the report's own totals, so
    // both must see the same objects.
    EXPECT_EQ(q.parser->GrandTotals, &q.Grandtotals);
    EXPECT_EQ(q.parser->TotalsList, &q.TotalsList);
    EXPECT_EQ(q.parser->Structures(), store.get());
    // Each of the four events reaches the object's own handler.
    std::string result;
    // The document is replaced after construction, which shows that the cell handler reads the
    // current data; row 1 is the first row, hence "7".
    q.Data.load_string("<data><row><amount>7</amount></row></data>");
    EXPECT_EQ(q.parser->OnGetRCell("amount", 1), "7");
    q.Data.load_string("<data/>");
    EXPECT_NO_THROW(q.parser->OnHidecolumn("amount"));  // no such column: nothing to hide
    q.parser->onActivateTotal("1", "F");  // no levels: only the level count is taken
    EXPECT_EQ(q.Subtotalscnt, -1);
    // The ledger handler reads the ledger tables through the report's database manager.
    EXPECT_THAT(Raised([&] { q.parser->OnGetLedgerDetails("r", 0, "c", 0, "b", "n", 0, "m", result); }),
                HasSubstr("DoGetLedgerDetails"));

    // No grid and no output flag: the XML output is bound.
    EXPECT_EQ(q.StringGrid(), nullptr);
    // The binding is seen by its effect: the head row appears in the document, while the
    // overridden grid step records nothing.
    q.CallCreateColumns();
    EXPECT_TRUE(q.Data.document_element().child("headrow"));
    EXPECT_TRUE(q.steps.empty());
}

TEST_F(ReportObject, TheGridSinkRunsADerivedReportsOwnGridSteps) {
    Probe q(store.get());
    int entered = 0;
    // This step is a callable that the host assigns, not an override, so it is counted apart and
    // leaves no entry in `steps`.
    q.EnterParams = [&] { ++entered; };
    TStringGrid grid;
    q.SetStringGrid(&grid);

    q.CallCreateColumns();
    q.CallPrintFirstHeading();
    q.CallDisplayHeader(2);
    q.CallCopyNewValues();
    q.CallDisplayFooter(1);
    q.CallEnterParams();
    EXPECT_EQ(q.steps, (std::vector<std::string>{"CreateColumns", "PrintFirstHeading", "DisplayHeader 2",
                                                 "CopyNewValuesToGrid", "DisplayFooter 1"}));
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(q.parser->StringGrid, &grid);

    // The same grid again binds nothing, though a flag changed since.
    q.ShowAsHtml = true;
    q.SetStringGrid(&grid);
    q.CallCreateColumns();
    // The entry before this call was "DisplayFooter 1", so a new "CreateColumns" at the end shows
    // that the grid is still bound.
    EXPECT_EQ(q.steps.back(), "CreateColumns");
    // Written again, the flags choose in their order: HTML before JSON.
    q.ShowAsJson = true;
    q.SetStringGrid(nullptr);
    q.CallCreateColumns();
    ASSERT_EQ(q.ReportHeaderHtml.Count(), 4);
    EXPECT_THAT(q.ReportHeaderHtml[0], HasSubstr("<html><head> <title>"));
    q.ShowAsHtml = false;
    // The grid is already null here, yet writing null chooses the output anew; an unchanged value
    // is skipped only in the case of a grid, as above.
    q.SetStringGrid(nullptr);
    EXPECT_THAT(Raised(q.CallCreateColumns), HasSubstr("CreateColumnsJson: "));
}

TEST_F(ReportObject, OpenAndExecuteQueryRefuseAnObjectWithoutItsDatabaseManager) {
    Probe q(store.get());
    for (const auto& [name, step] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"Open", [&] { q.Open("salesreport", "Sales"); }}, {"ExecuteQuery", [&] { q.ExecuteQuery(); }}}) {
        const std::string message = Raised(step);
        EXPECT_THAT(message, HasSubstr(name + ": the report's database manager (dbm) is not set"));
    }
    q.dbm = dbm.get();
    // With the manager set, Open gets as far as the definition, and none was supplied.
    EXPECT_THAT(Raised([&] { q.Open("salesreport", "Sales"); }), HasSubstr("has no iview part"));
    // The name is kept although Open raised, so it is taken before the definition is checked.
    EXPECT_EQ(q.QueryName(), "salesreport");
}

TEST_F(ReportObject, HostsKeepTheListsAndJsonDocumentsTheyShareWithTheReport) {
    auto fields = std::make_shared<TStringList>();
    fields->Add("amount");
    json::ObjectPtr firstData;
    json::ArrayPtr firstRows;
    {
        gf().MobileWSFlag = true;
        Probe q(store.get());
        q.KvFldList = fields;
        q.KvTxtList = std::make_shared<TStringList>();
        q.ViewList = std::make_shared<TStringList>();
        q.InitJsonVars();
        firstData = q.JsonData;
        firstRows = q.JsonArray;
        firstData->Attach("row", firstRows);
        // The second call must create new documents instead of emptying the old ones, because a
        // host may still hold those.
        q.InitJsonVars();
        EXPECT_NE(q.JsonData, firstData);
        EXPECT_NE(q.JsonArray, firstRows);

        q.FreeViewLists();
        EXPECT_FALSE(q.KvFldList || q.KvTxtList || q.ViewList);
        // Assigned once more so that the destructor, too, has to let go of a shared list.
        q.KvFldList = fields;
    }
    // Only the local pointer is left, so both FreeViewLists and the destructor gave up their
    // references without clearing the list.
    EXPECT_EQ(fields.use_count(), 1);
    EXPECT_EQ(fields->Text(), "amount\r\n");
    EXPECT_EQ(firstData->ToString(), R"({"row":[]})");
}

TEST_F(ReportObject, DestroyAfterARunThatStoppedMidwayReleasesItAllAndStillDealsWithTheSelectionTables) {
    {
        Probe q(store.get());
        q.dbm = dbm.get();
        for (auto* list : {&q.QueryList, &q.PQueryList}) {
            list->push_back(dbm->GetXDS());
            list->back()->SetSqlText("select 1 as one");
            list->back()->open();
        }
        // Filled by hand to resemble an interrupted run. Nothing is asserted about these members;
        // a wrong release would show as a crash or in a memory checker.
        q.XSQLs.push_back(std::make_unique<TNodeRecord>());
        q.Cols.push_back(std::make_unique<TColData>());
        q.TotalsList.push_back(std::make_unique<TStringList>());
        q.HiddenRows = std::make_unique<TStringList>();
        q.selTables = "kvp_sel_a";
        q.DelSelTables = false;
        q.displayParamWin = false;
    }
    // Read after the scope has ended, because it is the destructor that writes this entry; the
    // error is logged there and does not leave the destructor.
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\DropTempSelTables - "));
}

}  // namespace
}  // namespace kv
