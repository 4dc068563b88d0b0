// A report made from SQL text on PostgreSQL and MariaDB: its designer rows, the later
// calls that bring them up to date, the column types told apart by the server's own
// type, and the texts that are refused with nothing stored and nothing run.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReportDefFixtures.h"
#include "reportdefs/uCreateIview.h"
#include "support/Occurrences.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::Occurrences;

// The text is one line, so the definition holds it whole in l0, and no line ending is added there.
// It gives three columns and uses one parameter, which is where the 3 and the 1 in the expected
// row counts come from.
const char kSalesSql[] = "select a.name, a.amt, a.dt from t a where a.dt > :fromdt";

// Adds to the base project the source table that the reports read. Its single row also serves as a
// witness: if a refused delete or update were run after all, the count of rows named 'x' would no
// longer be 1.
class CreateProject : public test::ReportDefProject {
public:
    explicit CreateProject(test::Server server) : ReportDefProject(server) {
        // The rebuild reads the column type letter from the designer's column table.
        Exec("alter table dwb_iviewcols add DATATYPE varchar(1)");
        // One column for each type letter: name gives C, amt gives N and dt gives D.
        Exec("create table t (name varchar(20), amt numeric(10,2), dt date)");
        Exec("insert into t values ('x', 1, '2020-01-01')");
    }

    // Runs one call with a new builder, so a later call knows the earlier report only through the
    // database. The result is an empty string on success and the error message otherwise, which is
    // why the tests compare it with "".
    std::string Create(const std::string& sql = kSalesSql, const std::string& params = "fromdt=d",
                       const std::string& caption = "Sales", const std::string& name = "SALES") {
        TCreateIview builder(store.get());
        const std::string result = builder.CreateIview(name, caption, sql, params);
        // Checked after refused calls as well as good ones: whichever way the call ends, it must
        // have committed or rolled back its own transaction.
        EXPECT_FALSE(dbm->InTransaction());
        return result;
    }

    // The rows of the report in each designer table, joined.
    std::string Rows() const {
        // Every table adds a blank after its number, the last one too, so the expected strings
        // must end in a blank. The counts have no condition and would also include rows of a
        // report with another name.
        std::string counts;
        for (const char* table : {"dwb_iviewmain", "dwb_iviewcomps", "dwb_iviewbuttons", "dwb_iviewsql",
                                  "dwb_iviewparams", "dwb_iviewcols"})
            counts += std::string(table) + "=" + std::to_string(Count(table)) + " ";
        return counts;
    }
};

using CreateIviewTest = test::ReportDefOnBothServers<CreateProject>;

const char kFirstCall[] =
    "dwb_iviewmain=1 dwb_iviewcomps=1 dwb_iviewbuttons=7 dwb_iviewsql=1 dwb_iviewparams=1 dwb_iviewcols=3 ";

TEST_P(CreateIviewTest, ANewReportGetsItsDesignerRows) {
    // The line break and the upper-case NAME are there on purpose: the script text is expected
    // back with CRLF line ends, and the column must be found as 'name'.
    ASSERT_EQ(Create("select a.NAME, a.amt, a.dt\nfrom t a where a.dt > :fromdt"), "");
    EXPECT_EQ(Rows(), kFirstCall);
    // On the first call every line of the script text is closed by CR LF, the last one included,
    // although the SQL passed in has a single LF and no line end after it. The ordno values follow
    // the order of creation: dt is third in the select list, so it gets 3, and x__head gets 7 as
    // the last of the seven buttons.
    ExpectValues({
        {"dwb_iviewmain", "HEADER1", "iname = 'SALES'", "SALES"},
        {"dwb_iviewmain", "CAPTION", "iname = 'SALES'", "Sales"},
        {"dwb_iviewmain", "DBLCLICK", "iname = 'SALES'", "select row"},
        {"dwb_iviewmain", "ViewType", "iname = 'SALES'", "Classic"},
        {"dwb_iviewmain", "cancel", "iname = 'SALES'", "F"},
        {"dwb_iviewcomps", "LocalNum", "iname = 'SALES'", "9"},
        {"dwb_iviewcomps", "ABTN", "iname = 'SALES'", "6"},
        {"dwb_iviewbuttons", "IMG", "button_name = 'btn2'", "preveiw.bmp"},
        {"dwb_iviewbuttons", "TLHW", "button_name = 'btn2'", "7,1,20,20"},
        {"dwb_iviewbuttons", "ordno", "button_name = 'x__head'", "7"},
        {"dwb_iviewsql", "SNAME", "iname = 'SALES'", "row1"},
        {"dwb_iviewsql", "SCRIPTTEXT", "iname = 'SALES'",
         "select a.NAME, a.amt, a.dt\r\nfrom t a where a.dt > :fromdt\r\n"},
        {"dwb_iviewparams", "DTYPE", "pname = 'fromdt'", "D"},
        {"dwb_iviewparams", "PORD", "pname = 'fromdt'", "1"},
        {"dwb_iviewparams", "MOE", "pname = 'fromdt'", "Accept"},
        {"dwb_iviewcols", "ALIGNMENT", "f_name = 'amt'", "Right"},
        {"dwb_iviewcols", "DATATYPE", "f_name = 'amt'", "N"},
        {"dwb_iviewcols", "ALIGNMENT", "f_name = 'dt'", "Left"},
        {"dwb_iviewcols", "DATATYPE", "f_name = 'dt'", "D"},
        {"dwb_iviewcols", "DATATYPE", "f_name = 'name'", "C"},
        {"dwb_iviewcols", "ordno", "f_name = 'dt'", "3"},
    });
    // The key, user and creation time are not fixed values that could be compared, so it is only
    // checked that no row lacks them.
    EXPECT_EQ(Count("dwb_iviewcols", "dwb_iviewcolsid is null or username is null or createdon is null"), 0);
    EXPECT_EQ(Count("dwb_iviewbuttons", "dwb_iviewbuttonsid is null"), 0);
}

// Walks one report through four calls. Repeating the same SQL and parameters adds no rows; a
// changed text adds the new names and deletes those no longer used, while the numbering goes on
// from the rows that were there before.
TEST_P(CreateIviewTest, LaterCallsBringTheSqlParametersAndColumnsUpToDate) {
    ASSERT_EQ(Create(kSalesSql, "fromdt=d,cust=c"), "");
    ASSERT_EQ(Create(kSalesSql, "fromdt=d,cust=c", "Other caption"), "");
    EXPECT_EQ(Rows(), "dwb_iviewmain=1 dwb_iviewcomps=1 dwb_iviewbuttons=7 dwb_iviewsql=1 dwb_iviewparams=2 "
                      "dwb_iviewcols=3 ");
    // The second call passed "Other caption", but an existing main row is left as the first call
    // wrote it.
    EXPECT_EQ(Value("dwb_iviewmain", "CAPTION", "iname = 'SALES'"), "Sales");

    ASSERT_EQ(Create("select a.name, a.amt as total from t a", "fromdt=d,qty=n"), "");
    EXPECT_EQ(Count("dwb_iviewparams", "pname = 'cust'"), 0);
    // The earlier call left fromdt and cust with two numbers in use, so qty gets 3 even though
    // cust is deleted in the same call. The column total gets 4 in the same way after name, amt
    // and dt. Gaps in ordno are therefore normal, and the number is not the position in the
    // current list.
    EXPECT_EQ(Value("dwb_iviewparams", "ordno", "pname = 'qty'"), "3");
    EXPECT_EQ(Value("dwb_iviewparams", "DTYPE", "pname = 'qty'"), "N");
    EXPECT_EQ(Value("dwb_iviewcols", "ordno", "f_name = 'total'"), "4");
    EXPECT_EQ(Count("dwb_iviewcols"), 2);  // amt and dt are gone
    // An update stores the text exactly as passed, without the CR LF that the first call puts
    // after each line.
    EXPECT_EQ(Value("dwb_iviewsql", "SCRIPTTEXT", "iname = 'SALES'"), "select a.name, a.amt as total from t a");

    // An empty parameter list is an instruction to delete: fromdt and qty both go.
    ASSERT_EQ(Create("select a.name from t a", ""), "");
    EXPECT_EQ(Count("dwb_iviewparams"), 0);
}

TEST_P(CreateIviewTest, ADynamicFilterIsRemovedBeforeTheSqlIsDescribed) {
    // Left in place, the braces would be a syntax error on either server, so success here means
    // that the filter was cut out before the server saw the text.
    EXPECT_EQ(Create("select a.name from t a where 1=1 {dynamicFilter a.name = 'x'}", ""), "");
    EXPECT_EQ(Count("dwb_iviewcols"), 1);
    // The marker is matched in any letter case and every occurrence is cut, from its opening brace
    // to the next closing one. A closing brace before the first marker stays. The blanks around a
    // removed part stay too, hence the two blanks between b and c.
    EXPECT_EQ(TCreateIview::ChangeSQLForDynamicFilter("a } b {DYNAMICFILTER x} c {dynamicfilter}"), "a } b  c ");
    // A filter that is opened but never closed has no end to cut to and is refused. The report
    // gets its own name so that the count below cannot be met by the rows of SALES stored above.
    EXPECT_EQ(Create("select a.name from t a {dynamicfilter a.name", "", "Other", "OTHER"), "Invalid SQL");
    EXPECT_EQ(Count("dwb_iviewmain", "iname = 'OTHER'"), 0);
}

TEST_P(CreateIviewTest, ATextThatIsNoSingleQueryIsRefusedNeverRunAndNothingIsStored) {
    // Each text fails for a different reason. The select into starts like a query but would create
    // a table, and the fourth starts with a valid query but carries a delete behind it, so looking
    // at the first word alone is not enough. The missing table is only noticed once the server
    // describes the query.
    const std::vector<std::string> texts = {
        "delete from t",
        "update t set name = 'changed'",
        "select name into t2 from t",
        "select name from t; delete from t",
        "select nothing from missing_table",
        "select a.amt + 1 from t a",  // a column named by its expression is no element name
    };
    for (const std::string& sql : texts) {
        EXPECT_NE(Create(sql, ""), "") << sql;
        EXPECT_EQ(Rows(), "dwb_iviewmain=0 dwb_iviewcomps=0 dwb_iviewbuttons=0 dwb_iviewsql=0 dwb_iviewparams=0 "
                          "dwb_iviewcols=0 ")
            << sql;
    }
    // The condition on the name covers both kinds of change: a delete would leave no row, and the
    // update would leave one named 'changed'.
    EXPECT_EQ(Count("t", "name = 'x'"), 1);
    // The alias is valid SQL on both servers but contains a blank, so it cannot be an element
    // name. The message must quote it so that the user can find the column.
    EXPECT_THAT(Create("select a.amt + 1 as \"a b\" from t a", ""), HasSubstr("\"a b\""));
}

TEST_P(CreateIviewTest, AFailingColumnWriteLogsEveryStepAndRollsEverythingBack) {
    // The column rows can no longer be written, while the tables for the main row, buttons, SQL
    // and parameters still accept theirs. Whatever these received before the failure must be gone
    // as well.
    Exec("alter table dwb_iviewcols drop column ZERO_OFF");
    const std::string message = Create();
    EXPECT_NE(message, "");
    EXPECT_EQ(Rows(), "dwb_iviewmain=0 dwb_iviewcomps=0 dwb_iviewbuttons=0 dwb_iviewsql=0 dwb_iviewparams=0 "
                      "dwb_iviewcols=0 ");
    const std::string log = ErrorLog();
    // Each level logs the same message under its own name while the error travels outwards, so the
    // innermost step comes first and CreateIview last.
    const std::size_t col = log.find("\\uCreateIView\\StoreColDetails - " + message);
    const std::size_t cols = log.find("\\uCreateIView\\StoreQueryCols - " + message);
    const std::size_t call = log.find("\\uCreateIView\\CreateIview - " + message);
    ASSERT_NE(col, std::string::npos) << log;
    EXPECT_LT(col, cols);
    EXPECT_LT(cols, call);
    // npos is the largest value of its type, so the comparison above would also hold if the
    // outermost entry were missing. This check closes that gap, and with it cols is known to be
    // found too.
    EXPECT_NE(call, std::string::npos);
}

TEST_P(CreateIviewTest, TheTypeGroupsFollowTheServersOwnTypes) {
    const bool pg = GetParam() == test::Server::PostgreSQL;
    struct Case {
        const char* declared;
        const char* expected;
    };
    // The letter does not simply mean "is a number". The eight-byte float8 and double give N, but
    // float4 and float give C, and so do bool, tinyint and int unsigned. Date, time and timestamp
    // types all give D.
    const std::vector<Case> cases =
        pg ? std::vector<Case>{{"int2", "N"},   {"int4", "N"},      {"int8", "N"},      {"float8", "N"},
                               {"numeric", "N"}, {"money", "N"},    {"float4", "C"},    {"bool", "C"},
                               {"date", "D"},   {"time", "D"},      {"timestamp", "D"}, {"serial", "N"},
                               {"varchar(5)", "C"}}
           : std::vector<Case>{{"smallint", "N"},     {"int", "N"},       {"bigint", "N"},   {"double", "N"},
                               {"decimal(9,2)", "N"}, {"float", "C"},     {"tinyint", "C"},  {"int unsigned", "C"},
                               {"date", "D"},         {"time", "D"},      {"datetime", "D"}, {"timestamp", "D"},
                               {"varchar(5)", "C"}};
    // Columns are named by their index, which ties each stored letter back to its case: the
    // PostgreSQL table starts "c0 int2, c1 int4" and the query "select c0, c1".
    std::string columns, select;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        columns += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].declared;
        select += (i ? ", c" : "c") + std::to_string(i);
    }
    // MariaDB requires an auto_increment column to be a key, so it is added outside the list. It
    // is expected as C although a plain int gives N, whereas a PostgreSQL serial stays N.
    if (!pg) columns += ", counter int auto_increment primary key";
    Exec("create table typed (" + columns + ")");
    ASSERT_EQ(Create("select " + select + (pg ? "" : ", counter") + " from typed", ""), "");
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Value("dwb_iviewcols", "DATATYPE", "f_name = 'c" + std::to_string(i) + "'"), cases[i].expected)
            << cases[i].declared;
    if (!pg) EXPECT_EQ(Value("dwb_iviewcols", "DATATYPE", "f_name = 'counter'"), "C");
}

// ---- The definition document

class XmlProject : public CreateProject {
public:
    // Two roles are set, but the tests expect a single access row, for sales: the role named
    // default gets none.
    explicit XmlProject(test::Server server) : CreateProject(server) {
        test::CreatePageTables(*this);
        test::PageSettings(*dbm->gf);
        dbm->gf->userroles = "default,sales";
    }

    // Name and caption are fixed, so repeated calls within a test meet the same stored definition.
    // As in Create, an empty result means success and the transaction must be closed either way.
    std::string CreateXml(const std::string& params, const std::string& defPage,
                          const std::string& sql = kSalesSql) {
        TCreateIview builder(store.get());
        const std::string result = builder.CreateIviewXML("SALES", "Sales", sql, params, defPage);
        EXPECT_FALSE(dbm->InTransaction());
        return result;
    }
    // Loads the definition anew from the store on each call and accepts a path to an element or to
    // an attribute. A path that finds nothing gives "<missing>", so an absent node is not mistaken
    // for one that is present but empty.
    std::string Stored(const std::string& path) const {
        const TXmlDocument doc = store->GetStructure("iviews", "SALES", "", "");
        const pugi::xpath_node found = doc->select_node(path.c_str());
        if (found.attribute()) return found.attribute().value();
        return found.node() ? found.node().text().get() : "<missing>";
    }
};

using CreateIviewXmlTest = test::ReportDefOnBothServers<XmlProject>;

TEST_P(CreateIviewXmlTest, ANewReportIsStoredGivenAccessAPageAndCopiedIntoTheTables) {
    ASSERT_EQ(CreateXml("fromdt=d", "TRUE"), "");
    EXPECT_EQ(Stored("/root/iview/a0"), "SALES");
    EXPECT_EQ(Stored("/root/comps/btn2/@img"), "preveiw.bmp");
    EXPECT_EQ(Stored("/root/row1/a2/l0"), kSalesSql);
    EXPECT_EQ(Stored("/root/fromdt/@ord"), "1");
    EXPECT_EQ(Stored("/root/fromdt/a4"), "Date/Time");
    EXPECT_EQ(Stored("/root/amt/a14"), "Right");
    EXPECT_EQ(Stored("/root/dt/a4"), "Date/Time");
    // The two access counts belong together: the first allows one row for the report in total, the
    // second shows that this row is the one for the sales role.
    EXPECT_EQ(Count("kvuseraccess", "sname = 'SALES'"), 1);
    EXPECT_EQ(Count("kvuseraccess", "rname = 'sales' and stype = 'i'"), 1);
    EXPECT_EQ(Count("kvpagedetail"), 1);
    EXPECT_EQ(Count("iviewmain", "iname = 'SALES'"), 1);
    EXPECT_EQ(Count("iviewcols", "iname = 'SALES'"), 3);
    // This path fills the iview tables without the dwb_ prefix; the designer tables that
    // CreateIview writes must stay empty.
    EXPECT_EQ(Count("dwb_iviewmain"), 0);
    const std::string trace = Trace();
    EXPECT_EQ(Occurrences(trace, "SavetoUserAccess module starts"), 1);
    EXPECT_EQ(Occurrences(trace, "SavetoUserAccess module ends"), 1);
    EXPECT_EQ(Occurrences(trace, "FindParamNode module starts"), 0);  // no parameter has SQL
}

TEST_P(CreateIviewXmlTest, AStoredDefinitionKeepsWhatItHasAndGainsOnlyNewNames) {
    ASSERT_EQ(CreateXml("fromdt=d", "f"), "");
    // The stored definition as a designer may have changed it.
    TXmlDocument doc = store->GetStructure("iviews", "SALES", "", "");
    // Each edit prepares one check after the second call: a changed caption, marks that must
    // survive, an SQL element renamed so that row1 is free again, and copies of existing elements,
    // which therefore have all the codes their kind needs.
    pugi::xml_node root = doc->document_element();
    root.child("iview").child("a2").text().set("Old");
    root.child("iview").child("b10").text().set("kept");
    root.child("comps").append_attribute("mark") = "kept";
    root.child("row1").set_name("q1");
    root.insert_copy_after(root.child("fromdt"), root.child("fromdt")).set_name("p2");
    root.child("p2").attribute("ord") = "7";
    root.child("p2").child("a0").text().set("p2");
    // Uses two names, of which only fromdt is a parameter of the report. Both are looked up,
    // giving the two trace entries expected below, and fromdt gets p2 listed under its a15 as
    // depending on it.
    root.child("p2").child("a11").text().set("select name from t where name = :fromdt or name = :nosuch");
    root.insert_copy_after(root.child("amt"), root.child("amt")).set_name("gone");
    store->SetStructure("iviews", "SALES", "Old", *doc, false);
    // The rows from the first call are removed so that a count of 0 after the second shows that an
    // existing report gets neither access rows nor a page, even with defPage "true".
    Exec("delete from kvuseraccess");
    Exec("delete from kvpagedetail");

    // Covers each kind of name: p1 and p3 are new and take their place in this list, 1 and 3, as
    // ord; p2 exists and keeps its 7; iview is already the name of the main element, so no second
    // element is made.
    ASSERT_EQ(CreateXml("p1=c,p2=n,p3=d,iview=c", "true", "select a.name from t a where a.name = :p1"), "");
    EXPECT_EQ(Stored("/root/iview/a0"), "SALES");
    EXPECT_EQ(Stored("/root/iview/a2"), "Sales");
    EXPECT_EQ(Stored("/root/iview/b10"), "kept");
    EXPECT_EQ(Stored("/root/comps/@mark"), "kept");
    EXPECT_EQ(Stored("/root/q1/a2/l0"), kSalesSql);
    EXPECT_EQ(Stored("/root/row1/a2/l0"), "select a.name from t a where a.name = :p1");
    EXPECT_EQ(Stored("/root/p1/@ord"), "1");
    EXPECT_EQ(Stored("/root/p2/@ord"), "7");
    EXPECT_EQ(Stored("/root/p3/@ord"), "3");
    EXPECT_EQ(Stored("/root/iview[2]"), "<missing>");
    // The new query no longer returns this column, yet its element stays. Here stored names are
    // never removed, unlike the designer rows that CreateIview deletes.
    EXPECT_EQ(Stored("/root/gone/@cat"), "querycol");
    EXPECT_EQ(Stored("/root/fromdt/@ord"), "1");
    EXPECT_EQ(Count("kvuseraccess"), 0);
    EXPECT_EQ(Count("kvpagedetail"), 0);
    // The two stored parameters, fromdt and p2, plus the new p1 and p3.
    EXPECT_EQ(Count("iviewparams", "iname = 'SALES'"), 4);
    EXPECT_EQ(Stored("/root/fromdt/a15/s"), "p2");
    const std::string trace = Trace();
    // One lookup per name the parameter's SQL uses; an existing report gets no access rows.
    EXPECT_EQ(Occurrences(trace, "FindParamNode module starts"), 2);
    EXPECT_EQ(Occurrences(trace, "FindParamNode module ends"), 2);
    EXPECT_EQ(Occurrences(trace, "SavetoUserAccess module starts"), 1);  // the first call's only
}

TEST_P(CreateIviewXmlTest, AFailureStoresNothing) {
    // Makes the copy into the iview tables fail, which must also undo the stored definition, the
    // access rows and the page.
    Exec("alter table iviewmain drop column FONT");
    EXPECT_NE(CreateXml("fromdt=d", "t"), "");
    EXPECT_EQ(Count("iviews"), 0);
    EXPECT_EQ(Count("kvuseraccess"), 0);
    EXPECT_EQ(Count("kvpagedetail"), 0);
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uCreateIView\\CreateIviewXML - "));
    // Put back so that the calls below can fail only because of their SQL.
    Exec("alter table iviewmain add FONT varchar(120)");

    EXPECT_THAT(CreateXml("", "t", "select a.name as \"a b\" from t a"), HasSubstr("\"a b\""));
    EXPECT_THAT(CreateXml("", "t", "delete from t"), HasSubstr("one query"));
    EXPECT_EQ(Count("iviews"), 0);
    EXPECT_EQ(Count("t"), 1);
}

// Every test runs once per server, and the server's name becomes the end of the test's name in the
// output.
INSTANTIATE_TEST_SUITE_P(Servers, CreateIviewXmlTest,
                         ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Servers, CreateIviewTest, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
