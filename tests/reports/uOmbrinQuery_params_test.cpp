/*
 * Exercises the parameters of a report from first value to finished SQL: defaults, entry by the
 * caller, computed and saved values, binding of :name parameters and filling of {name}
 * placeholders. A test opens a small XML definition, registers variables in the evaluator, then
 * assigns values and runs the queries against a real table. The probe replaces the row loop and
 * can replace reruns by recorded steps, so no grid is needed. Evaluator variables, the session's
 * trace and the shared general functions carry state between the steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ReportDefinitionFixture.h"
#include "platform/rtl/Text.h"
#include "reports/uiViewXML.h"
#include "session/uDBManager.h"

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

// A report whose row loop and reruns are recorded, with its parameter state shown.
class ParamProbe : public TOmbrinQuery {
public:
    using TOmbrinQuery::CallCreateColumns;
    using TOmbrinQuery::dxml;
    using TOmbrinQuery::PList;
    using TOmbrinQuery::TOmbrinQuery;

    // Recording replaces the copy to the grid, so a run ends with its datasets open and the test
    // can read their rows.
    void CopyToGrid() override { steps.push_back("CopyToGrid"); }
    void ResetGroupTotals() override { steps.push_back("ResetGroupTotals"); }
    bool ExecuteQuery() override {
        // Runs are real unless recordRuns is set, which lets a test check that a rerun was asked
        // for without having a report open.
        if (!recordRuns) return TOmbrinQuery::ExecuteQuery();
        steps.push_back("ExecuteQuery");
        return false;
    }

    std::vector<std::string> steps;
    bool recordRuns = false;
};

// "<name cat="params"><a0>name</a0>codes</name>"
std::string Param(const std::string& name, const std::string& codes = "") {
    // The codes go in unescaped, so comparison signs in SQL must already be written as XML
    // entities.
    return "<" + name + " cat=\"params\"><a0>" + name + "</a0>" + codes + "</" + name + ">";
}

const std::string kColumns = Column("id", "n") + Column("name", "c");

// Each test gets its own session, table and probe, on each server the suite is instantiated for.
class ReportParams : public ::testing::TestWithParam<Server>, public test::StoreSession {
protected:
    ReportParams() : StoreSession(GetParam()) {
        // AppName is part of the path of the saved parameter file, so the saved value test depends
        // on "shop".
        gf().AppName = "shop";
        q = std::make_unique<ParamProbe>(store.get());
        q->dbm = dbm.get();
        Exec("create table t (id int, name varchar(60), amount int)");
        // The expected ids in the tests follow from these rows: amounts 10, 20 and 30 for a, b and
        // c.
        Exec("insert into t values (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)");
    }

    TGeneralFunctions& gf() { return *dbm->gf; }

    void Open(const std::string& parts, const std::string& columns = kColumns) {
        // The definition has to be in place before Open reads it. The name "sales" returns as the
        // element that records values, in error messages and as the name of the saved file.
        q->xml = Parse(Definition("", columns + parts));
        q->Open("sales", "Sales");
    }
    // Opens the definition and prepares its datasets as a run does.
    void Prepare(const std::string& parts, const std::string& columns = kColumns) {
        // No values are assigned yet, which gives a test room to register variables between
        // Prepare and Run.
        Open(parts, columns);
        q->InitReport();
        q->PrepareQueries();
    }
    void Run() {
        // Binding and placeholder filling must finish before the queries run, or the server would
        // receive raw placeholders.
        q->AssignParamValues();
        q->RunQueries();
    }
    TXDS& Report(std::size_t index = 0) { return *q->QueryList.at(index); }
    // Gives the SQL as it stands now, so after filling it shows the replaced text.
    static std::string Command(const TXDS& query) { return query.CDS->Sql(); }
    static std::vector<std::string> Ids(TXDS& query) {
        std::vector<std::string> ids;
        for (query.first(); !query.eof(); query.next()) ids.push_back(Trim(query.fieldbyname("id")->AsString()));
        return ids;
    }
    // A row of t whose name is written by a bound parameter, so the server reads it as it is.
    void InsertName(int id, const std::string& name) {
        auto insert = dbm->GetXDS();
        insert->SetSqlText("insert into t (id, name, amount) values (:id, :name, 0)");
        insert->AssignParam(0, IntToStr(id), "n");
        insert->AssignParam(1, name, "c");
        insert->execsql();
    }
    // Returns value and type together, as in "7[n]". LastVarType belongs to the latest lookup, so
    // the value is fetched in a statement of its own before the type is read.
    std::string Var(const std::string& name, TEVAL* evaluator = nullptr) {
        TEVAL& ev = evaluator ? *evaluator : *q->parser;
        const std::string value = ev.GetVarValue(name);
        return value + "[" + ev.LastVarType + "]";
    }
    // Plays the caller's evaluator. ParentParser is a plain pointer, so the test must hold on to
    // the returned owner while the report uses it.
    std::unique_ptr<TOmbrinEVAL> NewEvaluator() {
        return std::make_unique<TOmbrinEVAL>(TEvalServices{*dbm->gf, dbm.get(), store.get()});
    }

    // As a member of the derived class the probe is destroyed before the session it points into.
    std::unique_ptr<ParamProbe> q;
};

// An instantiation covers a whole suite, so tests that run on one server only need a suite name of
// their own.
class ReportParamsOnPostgreSQL : public ReportParams {};

INSTANTIATE_TEST_SUITE_P(Servers, ReportParams, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Servers, ReportParamsOnPostgreSQL, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// ---- First values

TEST_P(ReportParamsOnPostgreSQL, FirstValuesComeFromTheCallerThenTheDefaultAndSystemVariablesAreKept) {
    Open(Param("region", "<a4>Character</a4><a56>north</a56>") + Param("low", "<a4>Numeric</a4><a56>5</a56>") +
         Param("since", "<a56>x</a56>") + Param("username", "<a56>intruder</a56>"));
    q->parser->RegisterVar("username", 'c', "admin");
    std::vector<std::string> asked;
    // Answers only for low, so region has to fall back to its default "north" while low takes 7
    // over its default 5.
    q->GetParamValue = [&asked](std::string name, std::string type) {
        asked.push_back(name + ":" + type);
        return std::string(name == "low" ? "7" : "");
    };
    q->AssignDefaultParamValues();
    // username is not asked for because the evaluator already holds it, and its default does not
    // replace "admin". A parameter without a type is asked for as C.
    EXPECT_THAT(asked, ElementsAre("region:Character", "low:Numeric", "since:C"));
    EXPECT_EQ(Var("region"), "north[c]");
    EXPECT_EQ(Var("low"), "7[n]");
    EXPECT_EQ(Var("since"), "x[c]");
    EXPECT_EQ(Var("username"), "admin[c]");
    // The name is matched without regard to case, and an unknown one gives an empty text.
    EXPECT_EQ(q->GetParamValues("REGION"), "north");
    EXPECT_EQ(q->GetParamValues("nosuch"), "");

    q->GetParamValue = nullptr;
    // ParamsGiven protects values that are already set: low stays 7. Once it is cleared, and with
    // no caller to ask, the default 5 overwrites it.
    q->ParamsGiven = true;
    q->AssignDefaultParamValues();
    EXPECT_EQ(Var("low"), "7[n]");
    q->ParamsGiven = false;
    q->AssignDefaultParamValues();
    EXPECT_EQ(Var("low"), "5[n]");
}

// ---- Computed values

TEST_P(ReportParamsOnPostgreSQL, TheCallersEntryIsCalledWhenParametersMustBeEnteredAndNeverWhenUnset) {
    Open(Param("region"));
    std::vector<std::string> calls;
    // The flag is read inside the callback because it is set only while a hidden entry runs;
    // afterwards it is false again.
    q->EnterParams = [&] { calls.push_back(q->ProcessParamForHiddenWin ? "hidden" : "window"); };
    // Starts with old text to show that ProcessParams clears the message.
    std::string message = "old";
    q->displayParamWin = true;
    q->ProcessParams(message);
    q->displayParamWin = false;
    q->ProcessParams(message);
    EXPECT_THAT(calls, ElementsAre("window", "hidden"));
    EXPECT_FALSE(q->ProcessParamForHiddenWin);
    EXPECT_EQ(message, "");
    EXPECT_THAT(Trace(), Not(HasSubstr("Processing Params")));

    // While the report is built the values are computed instead.
    q->build = true;
    q->ProcessParams(message);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_THAT(Trace(), HasSubstr("Processing Params"));

    q->build = false;
    // The flag must also be reset when the entry throws, or a later entry would be taken for a
    // hidden one.
    q->EnterParams = [] { throw Exception("entry cancelled"); };
    EXPECT_EQ(Raised([&] { q->ProcessParams(message); }), "entry cancelled");
    EXPECT_FALSE(q->ProcessParamForHiddenWin);

    q->EnterParams = nullptr;
    const std::string unset =
        "The parameters of the report \"sales\" must be entered, but its caller has set no parameter entry "
        "(EnterParams)";
    for (const bool window : {true, false}) {
        q->displayParamWin = window;
        EXPECT_EQ(Raised([&] { q->ProcessParams(message); }), unset) << window;
    }
    q->displayParamWin = false;
    q->CallCreateColumns = [this] { q->steps.push_back("CallCreateColumns"); };
    // The missing entry is reported before columns are created or rows copied, so no step is
    // recorded.
    EXPECT_EQ(Raised([&] { q->ExecuteQuery(); }), unset);
    EXPECT_TRUE(q->steps.empty());
}

TEST_P(ReportParamsOnPostgreSQL, ProcessParamsComputesEachValueInOrder) {
    // Depends on p_expr being computed first: with 15 bound, the amounts 20 and 30 match and the
    // first name is b. The dynamicFilter placeholder is removed from the SQL before it runs.
    const std::string firstRow = "<a11>select name from t where amount &gt; :p_expr {dynamicFilter x} order by amount</a11>";
    // Each parameter takes another path: the parent's "null" becomes empty, an expression gives
    // 15, "accept" takes the first row, "multi select" takes none, and a query without rows gives
    // an empty text. The SQL of p_none is split into two line elements that are joined.
    Open(Param("p_null", "<a4>Character</a4>") +
         Param("p_expr", "<a4>Numeric</a4><a6>10 + 5</a6><a10>{Too small}</a10><a12>True</a12>") +
         Param("p_accept", firstRow + "<a13>Accept</a13>") + Param("p_select", firstRow + "<a13>multi select</a13>") +
         Param("p_none", "<a11><l0>select name from t</l0><l1>where id = 99</l1></a11><a13>accept</a13>") +
         Param("p_kept", "<a10>{t}</a10><a12>true</a12>"));
    // An element with other casing already exists, so the new value must go into it and not into a
    // second element.
    q->xml->document_element().child("sales").append_child("P_KEPT").text() = "old";
    auto parent = NewEvaluator();
    parent->RegisterVar("p_null", 'c', "null");
    parent->RegisterVar("p_kept", 'c', "north");
    q->ParentParser = parent.get();
    // Both evaluators know p_kept; the parent's value "north" wins.
    q->parser->RegisterVar("p_kept", 'c', "not this one");
    pugi::xml_document given;
    // "given" is no parameter of the report, yet it is registered with its type.
    given.load_string("<pv><v param=\"given\" value=\"12\" datatype=\"Numeric\"/></pv>");
    q->paramvalues = given.document_element();
    // Makes ProcessParams compute the values; without it the unset EnterParams would raise an
    // error.
    q->build = true;

    std::string message = "old";
    q->ProcessParams(message);
    EXPECT_EQ(message, "");  // the last validation passed
    EXPECT_EQ(Var("p_null"), "[c]");
    EXPECT_EQ(Var("p_expr"), "15[n]");
    EXPECT_EQ(Var("p_accept"), "b[c]");
    EXPECT_EQ(Var("p_select"), "[c]");
    EXPECT_EQ(Var("p_none"), "[c]");
    EXPECT_EQ(Var("p_kept"), "north[c]");
    EXPECT_EQ(Var("given"), "12[n]");
    EXPECT_THAT(Trace(), HasSubstr("p_expr[N]=15"));
    EXPECT_THAT(Trace(), HasSubstr("p_null[C]="));
    const pugi::xml_node recorded = q->xml->document_element().child("sales");
    EXPECT_EQ(std::string(recorded.child_value("p_expr")), "15");
    EXPECT_EQ(std::string(recorded.child_value("P_KEPT")), "north");
    EXPECT_FALSE(recorded.child("p_kept"));

    // The only validation fails: its result is the message.
    Open(Param("p_expr", "<a6>10 + 5</a6><a10>{Too small}</a10>") + Param("p_kept"));
    // p_kept has no validation this time, so the result of p_expr is not replaced by a later one.
    q->ProcessParams(message);
    EXPECT_EQ(message, "Too small");
}

TEST_P(ReportParamsOnPostgreSQL, ErrorsOfParameterSqlsAndExpressionsEndTheRun) {
    struct Case {
        std::string codes, expected;
    };
    // The second case leaves the dynamicfilter placeholder open, so the text is refused as SQL.
    // The first fails on the server and the third in the evaluator.
    for (const Case& c : std::vector<Case>{{"<a11>select nosuch from t</a11>", "nosuch"},
                                           {"<a11>select name from t {dynamicfilter x</a11>", "Invalid SQL"},
                                           {"<a6>+</a6>", "Operator + has no value before it"}}) {
        Open(Param("p", c.codes));
        q->build = true;
        std::string message;
        EXPECT_THAT(Raised([&] { q->ProcessParams(message); }), HasSubstr(c.expected)) << c.codes;
    }
}

// ---- Saved values

TEST_P(ReportParamsOnPostgreSQL, SavedValuesAreReadFromTheUsersFileOfTheReport) {
    Open(Param("region"));
    auto parent = NewEvaluator();
    q->ParentParser = parent.get();
    // With these flags and a file present, ProcessParams loads the saved values and computes
    // nothing, so the trace has no processing entry.
    q->PaginationParamsGiven = true;
    q->build = true;
    // A missing file is no error; the result just says that nothing was loaded.
    EXPECT_FALSE(q->LoadSavedParams());

    const std::string file = "Params/shop/admin/sales.xml";
    // The path is built from the application, the user and the report name.
    std::filesystem::create_directories(dir.file("Params/shop/admin"));
    // The t element fills the selection tables and each p element registers a variable in both
    // evaluators. The x element is ignored, and the type is read in any casing.
    dir.write(file, "<root><t seltable=\"regionselection1,\"/><p param=\"region\" value=\"south\" datatype=\"Character\"/>"
                    "<p param=\"low\" value=\"3\" datatype=\"NUMERIC\"/><x other=\"1\"/></root>");
    std::string message;
    q->ProcessParams(message);
    EXPECT_THAT(Trace(), Not(HasSubstr("Processing Params")));
    EXPECT_EQ(gf().selectTable, "regionselection1,");
    EXPECT_EQ(Var("region"), "south[c]");
    EXPECT_EQ(Var("low"), "3[n]");
    EXPECT_EQ(Var("region", parent.get()), "south[c]");

    // A file cut off in the middle raises an error that names its full path, and the values loaded
    // before stay.
    dir.write(file, "<root><p param=\"region\" value=\"west\"");
    gf().selectTable.clear();
    const std::string error = Raised([&] { q->LoadSavedParams(); });
    EXPECT_THAT(error, HasSubstr(dir.file(file)));
    EXPECT_THAT(error, HasSubstr("no XML document"));
    EXPECT_EQ(Var("region"), "south[c]");
}

// ---- Binding and placeholders

TEST_P(ReportParams, EachSqlParameterIsBoundWithTheEvaluatorsValueAndType) {
    Prepare(Sql("q1", "reportsql", "select id from t where amount &gt; :low and name &lt;&gt; :skip order by id") +
            Sql("p1", "paramsql", "update t set amount = amount + :bump where id = 1"));
    q->parser->RegisterVar("low", 'n', "15");
    q->parser->RegisterVar("skip", 'c', "c");
    q->parser->RegisterVar("bump", 'n', "100");
    Run();
    // Amount above 15 leaves 2 and 3, and skip removes 3. Row 1 would also match once the update
    // has made its amount 110, so its absence shows that the select ran first.
    EXPECT_THAT(Ids(Report()), ElementsAre("2"));
    EXPECT_EQ(Scalar("select amount from t where id = 1"), "110");
    EXPECT_THAT(Trace(), HasSubstr("low(n)=15"));
    EXPECT_THAT(Trace(), HasSubstr("skip(c)=c"));
    // The lookup covers both the parameter queries and the report queries, and ignores case.
    EXPECT_EQ(q->FindQuery("P1"), q->PQueryList.front().get());
    EXPECT_EQ(q->FindQuery("q1"), &Report());
    EXPECT_EQ(q->FindQuery("nosuch"), nullptr);
}

TEST_P(ReportParams, AQuotedPlaceholderCannotEndItsLiteral) {
    std::vector<std::string> names = {"x');DROP TABLE t;--", "it's", "back\\slash", "two\nlines"};
    // MariaDB reads a backslash in a literal as an escape by default. If only the quote were
    // doubled, the backslash would swallow one quote and the other would end the literal.
    if (GetParam() == Server::MariaDB) names.push_back("x\\');DROP TABLE t;--");
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Ids from 10 up keep clear of the three rows made by the fixture.
        const int id = 10 + static_cast<int>(i);
        InsertName(id, names[i]);
        // A row is found only if the literal decodes to exactly the stored text. In q2 the
        // placeholder follows a doubled quote, which must not be taken for the end of the literal.
        Prepare(Param("who") + Sql("q1", "reportsql", "select id from t where name = '{who}'") +
                Sql("q2", "reportsql", "select id from t where concat('it''s ', name) = 'it''s {who}'"));
        q->parser->RegisterVar("who", 'c', names[i]);
        Run();
        EXPECT_THAT(Ids(Report(0)), ElementsAre(IntToStr(id))) << names[i];
        EXPECT_THAT(Ids(Report(1)), ElementsAre(IntToStr(id))) << names[i];
        // Later rounds need the table, so a missing one stops the test here.
        ASSERT_TRUE(store->TableFound("t")) << names[i];
    }
}

TEST_P(ReportParams, ABareReportParameterMustBeANumberOrANameAndOtherVariablesStandAsTheyAre) {
    struct Case {
        std::string sql, name, value;
        std::vector<std::string> ids;
    };
    // 2 is a number and t.id a name, which makes the condition true for each row. filter is not
    // declared as a parameter, so its text enters the SQL unchecked and selects 3 by amount and 1
    // by name.
    for (const Case& c : std::vector<Case>{{"select id from t where id = {who} order by id", "who", "2", {"2"}},
                                           {"select id from t where id = {who} order by id", "who", "t.id",
                                            {"1", "2", "3"}},
                                           {"select id from t where {filter} order by id", "filter",
                                            "amount > 25 or name = 'a'", {"1", "3"}}}) {
        Prepare(Param("who") + Sql("q1", "reportsql", c.sql));
        q->parser->RegisterVar(c.name, 'c', c.value);
        Run();
        EXPECT_EQ(Ids(Report()), c.ids) << c.value;
    }

    Prepare(Param("who") + Sql("q1", "reportsql", "select id from t where id = {who}"));
    q->parser->RegisterVar("who", 'c', "1 or 1=1");
    EXPECT_EQ(Raised([&] { q->AssignParamValues(); }),
              "The value of {who} is neither a number nor a name and cannot stand in sql");
    // The refused value leaves the command unfilled and the dataset closed.
    EXPECT_THAT(Command(Report()), HasSubstr("{who}"));
    EXPECT_FALSE(Report().Active());
}

TEST_P(ReportParams, PlaceholdersAreFilledInOnePass) {
    struct Case {
        std::string sql, expected;
    };
    for (const Case& c : std::vector<Case>{
             {"select {self} from t", "select {self} from t"},   // a value naming itself is not read again
             {"select '{who}' from t", "select '{self}' from t"},  // nor is a value that is a placeholder
             {"select {} {who} from t", "select {} {who} from t"},  // an empty name ends the filling
             {"select 'a''b' x from t", "select 'a''b' x from t"},  // no "{": the text is not touched
         }) {
        Prepare(Param("who") + Sql("q1", "reportsql", c.sql));
        q->parser->RegisterVar("self", 'c', "{self}");
        q->parser->RegisterVar("who", 'c', "{self}");
        // Only the filling is called, because some of these texts could not run as SQL.
        q->FillDynamicParams(Report());
        EXPECT_EQ(Trim(Command(Report())), c.expected);
    }
    Prepare(Sql("q1", "reportsql", "select {who from t"));
    // Caught by hand because the exception's type is checked as well as its text.
    try {
        q->FillDynamicParams(Report());
        FAIL() << "an open placeholder was accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Invalid SQL");
    }
}

TEST_P(ReportParamsOnPostgreSQL, APlaceholderValueNamesItsReportColumn) {
    // col has a heading of its own, which must survive. The heading of col2 equals its name and
    // therefore follows the name when that becomes "id".
    const std::string columns = Column("col", "n", "<a3>Total amount</a3>") + Column("col2", "n", "<a3>col2</a3>") +
                                Column("name", "c");
    const std::string sql = Sql("q1", "reportsql", "select {col}, {col2}, t.name from t order by t.id");
    Prepare(sql, columns);
    // The SQL gets the full "t.amount", but column and variable keep only the part after the dot,
    // since the dataset's field is called amount.
    q->parser->RegisterVar("col", 'c', "t.amount");
    q->parser->RegisterVar("col2", 'c', "t.id");
    Run();
    EXPECT_EQ(Trim(Command(Report())), "select t.amount, t.id, t.name from t order by t.id");
    EXPECT_EQ(Report().fieldbyname("amount")->AsString(), "10");
    EXPECT_THAT(q->ColNames.Items(), ElementsAre("amount", "id", "name"));
    EXPECT_EQ(q->Cols[0]->columnname, "amount");
    EXPECT_EQ(q->Cols[0]->ColumnHeading, "Total amount");
    EXPECT_EQ(q->Cols[1]->ColumnHeading, "id");
    EXPECT_EQ(q->parser->GetVarValue("col"), "amount");
    EXPECT_THAT(Trace(), HasSubstr("Param Name1 : col"));
    EXPECT_THAT(Trace(), HasSubstr("Param Value1 : amount"));

    // The caller's evaluator is asked first; what only the report knows is given to it.
    auto parent = NewEvaluator();
    parent->RegisterVar("col", 'c', "t.amount");
    Prepare(sql, columns);
    q->ParentParser = parent.get();
    // Known only to the report, so the filling copies it to the parent with its type n.
    q->parser->RegisterVar("col2", 'n', "7");
    q->build = true;
    q->FillDynamicParams(Report());
    EXPECT_EQ(Trim(Command(Report())), "select t.amount, 7, t.name from t order by t.id");
    EXPECT_EQ(Var("col2", parent.get()), "7[n]");
    EXPECT_EQ(q->Cols[0]->columnname, "col");  // a report being built keeps its columns
}

// ---- Selection tables and the smaller operations

TEST_P(ReportParamsOnPostgreSQL, SelectionTablesOfMultiSelectParametersAreFoundForADrillDown) {
    // The session number ends the table name, so only this session's selections are found.
    const std::string count = IntToStr(gf().SesCount);
    Exec("create table regionselection" + count + " (v varchar(10))");
    Exec("create table lowselection" + count + " (v varchar(10))");
    Open(Param("region", "<a13>Multi Select</a13>") + Param("city", "<a13>multi select</a13>") +
         Param("low", "<a13>accept</a13>"));
    gf().selectTable = "t1";
    q->displayParamWin = true;
    // While the parameter window is shown nothing is looked up.
    q->GetMultiSelectParamTableForDrillDownIviews();
    EXPECT_EQ(gf().selectTable, "t1");
    q->displayParamWin = false;
    q->GetMultiSelectParamTableForDrillDownIviews();
    // Each found name is added with a comma after it. city is missing because it has no table, and
    // low because it is not multi select, though a table for it exists.
    EXPECT_EQ(gf().selectTable, "t1,regionselection" + count + ",");
    EXPECT_THAT(Trace(), HasSubstr("Multi Select Table Names : t1,regionselection" + count + ","));
}

TEST_P(ReportParamsOnPostgreSQL, SmallerOperationsReadTheListTheSheetAndRunAgain) {
    q->PList.Add("a=1");
    q->PList.Add("b=2");
    EXPECT_EQ(q->GetQryParamValue("b"), "2");
    EXPECT_EQ(q->GetQryParamValue("c"), "");

    pugi::xml_document doc;
    pugi::xml_node added = doc.append_child("p1");
    q->AddDefProps("params", added);
    const pugi::xml_document* sheet = q->dxml.get();
    // An unknown section adds nothing, which the later comparison of got and want also proves.
    q->AddDefProps("nosuch", added);
    EXPECT_EQ(q->dxml.get(), sheet);  // built once
    // The expected properties come from a freshly built sheet, so the test follows changes to it.
    // The check that want is not empty keeps two empty lists from passing.
    const auto expected = TiViewXML().ConstructXML();
    std::vector<std::string> want, got;
    for (const pugi::xml_node prop : expected->document_element().child("params").children())
        want.push_back(std::string(prop.name()) + "=" + prop.child_value());
    for (const pugi::xml_node prop : added.children()) got.push_back(std::string(prop.name()) + "=" + prop.child_value());
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);

    q->recordRuns = true;
    q->SetChangedParamValue();
    // Totals have to be cleared before the rerun, or the new rows would be added to the old sums.
    EXPECT_THAT(q->steps, ElementsAre("ResetGroupTotals", "ExecuteQuery"));
}

TEST_P(ReportParams, ARunComputesBindsAndFillsItsParameters) {
    Open(Param("low", "<a4>Numeric</a4><a6>10 + 5</a6>") + Param("who", "<a56>b</a56>") +
         Sql("q1", "reportsql", "select id from t where amount &gt; :low and name = '{who}'"));
    // Lets the run compute the values itself although no EnterParams is set. low becomes 15 and
    // who takes its default b, which leaves row 2.
    q->ParamsAccepted = true;
    q->CallCreateColumns = [] {};
    q->ExecuteQuery();
    EXPECT_THAT(q->steps, ElementsAre("CopyToGrid"));
    EXPECT_THAT(Ids(Report()), ElementsAre("2"));
    EXPECT_THAT(Trace(), HasSubstr("Processing Params"));
}

}  // namespace
}  // namespace kv
