/*
 * Checks the SQL texts and expressions of a structure definition against a live database, without
 * letting the checked SQL return rows. CheckSQL replaces the placeholders of a text and wraps it
 * in a query whose condition is false; ValidateSQL opens that text so that the server itself
 * judges it. The mode comes from fields set on the checker before a call, such as enode, cmfrom,
 * cfrom and isonline, and these stay set between calls, so the order of statements within a test
 * matters. A refusal arrives as an exception, which the tests compare by its message.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "platform/rtl/Exception.h"
#include "session/uDBManager.h"
#include "support/HostileValues.h"
#include "validation/ValidateSession.h"
#include "validation/uExecuteSQL.h"

namespace kv {
namespace {

using test::Server;
using test::ValidateSession;

// A definition whose fields come in this order: docno, amount, docdate, notes, photo, later.
const char kDefinition[] =
    "<root><sorder cat=\"tstruct\"/>"
    "<docno cat=\"field\"><a3>Character</a3></docno>"
    "<amount cat=\"field\"><a3>Numeric</a3></amount>"
    "<docdate cat=\"field\"><a3>Date</a3></docdate>"
    "<notes cat=\"field\"><a3>Text</a3></notes>"
    "<photo cat=\"field\"><a3>Image</a3></photo>"
    "<later cat=\"field\"><a3>Character</a3><a13>3+4</a13></later></root>";

// The views the checks read, over tables of their own.
void CreateViews(ValidateSession& s) {
    s.Exec("create table fieldinfo (transid varchar(20), name varchar(30), fldordno int, datatype varchar(20), "
           "expression varchar(100))");
    // The structure is stored as Sorder while the tests also ask for sorder, so a lookup has to
    // match in either case.
    s.Exec("insert into fieldinfo values ('Sorder','docno',1,'Character',''), ('Sorder','amount',2,'Numeric',''), "
           "('Sorder','docdate',3,'Date',''), ('Sorder','notes',4,'Text',''), ('Sorder','photo',5,'Image',''), "
           "('Sorder','later',6,'Character','')");
    s.Exec("create view vw_field_informations as select * from fieldinfo order by fldordno");
    s.Exec("create table fillgrids (stransid varchar(20), name varchar(30), sql_editor_sql varchar(200), "
           "sourcedc varchar(10), mappingdetails varchar(200))");
    // Lines has its own SQL and fromdc has a source frame with blank SQL, which gives one row for
    // each way a fill grid gets its columns. In the mapping text, pairs are parted by $ and the
    // part from $$ on is dropped: 'item,x$qty,y$$ignored' maps item and qty.
    s.Exec("insert into fillgrids values ('sorder','Lines','select item, qty, amount, bump() as hit from items','',"
           "'item,x$qty,y$$ignored'), ('sorder','fromdc','','dc2','qty,a$item,b')");
    s.Exec("create view v_fillgrid as select * from fillgrids");
    s.Exec("create table items (item varchar(20), qty numeric(10,2), amount numeric(10,2))");
    // One row is needed here: over an empty table bump() would not run even if the query were
    // opened without its false condition.
    s.Exec("insert into items values ('a', 1, 2)");
    s.Exec("create table hits (n int)");
    // Each call leaves a row in hits, so counting that table tells whether the fill grid's SQL was
    // evaluated. The $$ quoting and the returning clause tie this setup to PostgreSQL.
    s.Exec("create function bump() returns int as $$ insert into hits values (1) returning n $$ language sql");
}

// A checker with the session and the definition it reads. The tests switch its mode through the
// public fields of c.
struct Checker {
    explicit Checker(Server server = Server::PostgreSQL) : s(server) {
        s.gf().AppVars = std::make_unique<TStringList>();  // only fields and registered names are known
        doc.load_string(kDefinition);
        c = std::make_unique<TASBExecSQL>(s.store.store.get());
    }
    // The definition-document mode over kDefinition, its fields registered.
    void UseDefinition() {
        c->enode = doc.document_element();
        // The first child of the root is the tstruct element, which is no field and must be passed
        // over. Registration follows document order.
        for (pugi::xml_node f : c->enode.children())
            if (std::string(f.attribute("cat").value()) == "field") c->RegisterVariableFromSXML(f, "", "");
    }
    // Reading a variable also sets the parser's LastVarType, which some tests inspect right after
    // a read.
    std::string Var(const std::string& name) { return c->ExpParser->GetVarValue(name); }
    // Changes the kind's name alone; the connection stays on the server it was opened on. After
    // naming another kind, compare the built text but do not open it.
    void SetKind(const std::string& kind) { s.store.dbm->Connection->DbType = kind; }

    // The order of these members matters: c is built on the store of s and may hold a node of doc,
    // so it is declared last and destroyed first.
    ValidateSession s;
    pugi::xml_document doc;
    std::unique_ptr<TASBExecSQL> c;
};

// Runs f and gives the text of the exception it raised, or an empty string when it raised none.
// The result of f is dropped, so a call that merely answers false looks like success here.
template <typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The cut comes before the wrapping: 'select 1 as a; drop table x' keeps 'select 1 as a'. When
// nothing but blanks stands before the semicolon, the answer is empty and not a wrapped blank.
TEST(TASBExecSQL, CheckSQLCutsAtTheFirstSemicolonAndWrapsPerKind) {
    Checker k;
    struct Case {
        const char* kind;
        const char* sql;
        const char* wrapped;
    } cases[] = {
        {"postgre", "select 1 as a; drop table x", "select * from ( select 1 as a ) a where 1=2"},
        {"oracle", "select a from t;delete from t", "select * from ( select a from t ) a where 1=2"},
        {"ms sql", "Select  A,  B from T  Order By A;x", "select * from ( select a, b from t  ) a  where 1=2"},
        {"postgre", " ; select 1", ""},
    };
    // The ms sql case comes back in lower case and without its order by, which SQL Server does not
    // accept in a derived table.
    for (const Case& c : cases) {
        k.SetKind(c.kind);
        EXPECT_EQ(k.c->CheckSQL(c.sql, "", ""), c.wrapped) << c.kind << ": " << c.sql;
    }
}

TEST(TASBExecSQL, FieldsAndPlaceholdersTakeTheDummyValuesOfTheirType) {
    Checker k;
    k.UseDefinition();
    EXPECT_EQ(k.Var("docno"), "1");
    EXPECT_EQ(k.Var("amount"), "197509");
    EXPECT_EQ(k.Var("docdate"), "01/01/2002");
    EXPECT_EQ(k.Var("notes"), "1");
    // Called for the type it leaves behind; the value is not looked at.
    k.c->ExpParser->GetVarValue("photo");
    EXPECT_EQ(k.c->ExpParser->LastVarType, "");  // an image has no dummy value

    k.c->enode = pugi::xml_node();
    k.c->cmfrom = "foriviewdef";  // names resolve as the checker's variables
    TOmbrinEVAL& p = *k.c->ExpParser;
    // Numbers go into the text bare, dates and characters in quotes. The variables without a value
    // show the fallbacks: 0 for a number, 01/01/1800 for a date. An empty character value vanishes
    // in the brace form, so [{cnone}] gives [], but becomes '' in the list form (:cnone).
    p.RegisterVar("nnone", 'n', "");
    p.RegisterVar("nset", 'n', "12.5");
    p.RegisterVar("dnone", 'd', "");
    p.RegisterVar("cnone", 'c', "");
    p.RegisterVar("cset", 'c', "x");
    p.RegisterVar("who", 'c', "O'Brien");
    // The brace is left open on purpose: if replaced text were scanned again, it would pair with
    // the closing brace of the {nset} that follows.
    p.RegisterVar("curly", 'c', "{x");
    struct Case {
        const char* sql;
        const char* body;
    } cases[] = {
        {"{nnone}", "0"},
        {"{nset}", "12.5"},
        {"{dnone}", "'01/01/1800'"},
        {"[{cnone}]", "[]"},
        {"{cset}", "'x'"},
        {"{ cset* }", "'x'"},
        {"{who}", "'O''Brien'"},
        {"{curly} {nset}", "'{x' 12.5"},  // a value is never taken for a placeholder
        {"in (:cnone)", "in ('')"},
        {"in (:nnone)", "in (0)"},
        {"in (:cset)", "in ('x')"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(k.c->CheckSQL(c.sql, "", "foriviewdef"), "select * from ( " + std::string(c.body) + " ) a where 1=2")
            << c.sql;
}

TEST(TASBExecSQL, AFieldMayUseOnlyFieldsDefinedBeforeIt) {
    Checker k;
    k.UseDefinition();
    EXPECT_EQ(k.c->CheckSQL("select {docno} as a", "docdate", ""), "select * from ( select '1' as a ) a where 1=2");
    // Positions count field elements and not the tstruct element before them, so docdate, the
    // fourth child of the root, is number 3.
    EXPECT_EQ(k.c->gordno, 3);
    EXPECT_EQ(k.c->ParamList, "docno,");
    // later is field 6 and docdate field 3, so it is refused with the same message as a name that
    // does not exist.
    EXPECT_EQ(MessageOf([&] { k.c->CheckSQL("select {later}", "docdate", ""); }), "Invalid FieldName later");
    EXPECT_EQ(MessageOf([&] { k.c->CheckSQL("select (:nosuch)", "docdate", ""); }), "Invalid FieldName nosuch");
    EXPECT_EQ(MessageOf([&] { k.c->CheckSQL("select {docno", "docdate", ""); }), "Invalid SQL");
    // A field with an expression holds its computed value.
    EXPECT_EQ(k.c->CheckSQL("select {later}", "", ""), "select * from ( select '7' ) a where 1=2");

    // An iview text is checked against its registered parameters instead.
    k.c->cmfrom = "foriviewdef";
    // The same text and field were refused above; in this mode the position of later no longer
    // counts, but an unregistered name still fails.
    EXPECT_EQ(k.c->CheckSQL("select {later}", "docdate", "foriviewdef"),
              "select * from ( select '7' ) a where 1=2");
    EXPECT_EQ(MessageOf([&] { k.c->CheckSQL("select {nosuch}", "docdate", "foriviewdef"); }),
              "Invalid FieldName nosuch");
}

TEST(TASBExecSQL, ValidateSQLOpensTheWrappedTextWithItsParametersBoundEmpty) {
    Checker k;
    k.UseDefinition();
    k.s.Exec("create table t (a varchar(10), n numeric(10,2), d date)");
    k.s.Exec("insert into t values ('x', 1, '2020-01-01')");
    // Names with a bare colon are not replaced in the text but bound when it is opened, here one
    // each of character, numeric and date type.
    const std::string known = k.c->CheckSQL("select a, n, d from t where a = :docno or n = :amount or d = :docdate",
                                            "", "");
    EXPECT_TRUE(k.c->ValidateSQL(known));
    EXPECT_TRUE(k.c->FldType.empty());  // read only for a select field

    k.c->cmfrom = "select";
    EXPECT_TRUE(k.c->ValidateSQL(k.c->CheckSQL("select d, n from t", "", "")));
    // The types are listed in the order of the selected columns, d before n.
    EXPECT_EQ(k.c->FldType, "Date,Numeric");

    EXPECT_EQ(MessageOf([&] { k.c->ValidateSQL("select a from t where a = :nosuch"); }), "Invalid FieldName nosuch");
    EXPECT_FALSE(k.c->ValidateSQL(" {dynamicfilter} "));  // blank once replaced: nothing opened
    // The database error has its own handler first, so reaching the second one shows that the
    // failure was raised again as a plain Exception that still names the column.
    try {
        k.c->ValidateSQL(k.c->CheckSQL("select nosuchcol from t", "", ""));
        FAIL() << "opened";
    } catch (const EDatabaseError&) {
        FAIL() << "raised as a database error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("nosuchcol"), std::string::npos) << e.what();
    }
}

TEST(TASBExecSQL, SelectChecksAnswerWithTheirMessages) {
    Checker k;
    // The table stays empty, since the checks need the types of the columns and no values.
    k.s.Exec("create table t (name varchar(10), n numeric(10,2), d date)");
    k.c->cmfrom = "select";
    // Which column must be character depends on the flags. With savenorm on it is the second:
    // 'name, n' fails and 'n, name' passes. With it off it is the first: 'd, name' fails. The form
    // variant looks at the second column even with savenorm off. The flags are given in both
    // cases, t and T, f and F.
    struct Case {
        bool form;
        const char* combobox;
        const char* savenorm;
        const char* sourcetable;
        const char* sql;
        const char* message;
    } cases[] = {
        {false, "t", "f", "", "  ", "SQL should not be blank"},
        {false, "F", "f", "", "select name from t", "If Combo Box is unchecked,you need to provide dynamicfilter in SQL."},
        {false, "f", "f", "", "select name from t where 1=1 {dynamicfilter}", ""},
        {false, "t", "T", "", "select name, n from t", "Source Table/Source Field should not be empty for normalized query"},
        {false, "t", "t", "t", "select name, n from t", "Datatype of second field should be character"},
        {false, "t", "t", "t", "select n, name from t", ""},
        {false, "t", "f", "", "select d, name from t", "Datatype of first field should be character"},
        // PostgreSQL's text type is its ordinary string type: it counts as character.
        {false, "t", "f", "", "select lower(name), 'x' || name from t", ""},
        {true, "t", "f", "", "", "SQL should not be blank"},
        {true, "t", "f", "", "select name from t where {ViewFilter}", "Viewfilter/Dynamicfilter will work only for From SQL Result query"},
        {true, "t", "f", "", "select name, n from t", "Datatype of  second field should be character"},
        {true, "t", "f", "", "select n, lower(name) from t", ""},
    };
    // One checker serves all cases, so each case sets every flag again; otherwise the values of
    // the case before would remain.
    for (const Case& c : cases) {
        k.c->combobox = c.combobox;
        k.c->savenorm = c.savenorm;
        k.c->sourcetable = c.sourcetable;
        k.c->sourcefield = c.sourcetable;
        const std::string message = MessageOf([&] {
            if (c.form)
                k.c->ValidateSQLforSelectForm(c.sql);
            else
                k.c->ValidateSQLforSelect(c.sql);
        });
        EXPECT_EQ(message, c.message) << c.sql;
    }
}

TEST(TASBExecSQL, AnExpressionFailsWithTheEvaluatorsMessageOnlyForAnUndefinedName) {
    Checker k;
    k.UseDefinition();
    EXPECT_FALSE(k.c->ValidateExpression("amount * 2"));  // answers nothing: only a raise tells
    EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression("amount * 2"); }), "");
    EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression("}"); }), "Invalid Expression");
    k.s.gf().MobileWSFlag = true;  // where the evaluator refuses names it does not know
    EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression("nosuch + 1"); }), "nosuch is not defined");
    // amount was registered by UseDefinition, so it still passes while the flag is on.
    EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression("amount * 2"); }), "");
}

TEST(TASBExecSQL, FillGridExpressionsAreCheckedOverTheColumnsOfTheWrappedSql) {
    Checker k;
    CreateViews(k.s);
    k.c->transid = "Sorder";
    k.c->fgname = "Lines";
    k.c->cfrom = "fgval";
    EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression("qty + amount"); }), "");
    EXPECT_EQ(k.Var("item"), "1");
    // The mapping 'item,x$qty,y$$ignored' yields the first name of each pair.
    EXPECT_EQ(k.c->FgMapFlds.CommaText(), "item,qty");
    // A numeric column also gets a variable for its total, named tot+ and the column, with the
    // numeric dummy value.
    EXPECT_EQ(k.Var("tot+amount"), "197509");
    k.s.gf().MobileWSFlag = true;
    EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression("nosuch + 1"); }), "nosuch is not defined");
    k.s.gf().MobileWSFlag = false;

    // In a footer each name after a colon must begin with tot_, in either case, and the rest must
    // be a numeric column of the SQL. One wrong name is enough: ':tot_qty + :amount' fails on its
    // second.
    k.c->cfrom = "fgfootstr";
    struct Case {
        const char* footer;
        const char* message;
    } cases[] = {
        {"Total :tot_qty + :TOT_amount", ""},
        {":total", "Variable name should start with ':tot_'"},
        {":tot_qty + :amount", "Variable name should start with ':tot_'"},
        {":tot_item", "Non numeric fields cannot be used for totaling."},
        {":tot_x", "Column name x not found in the sql"},
    };
    for (const Case& c : cases) EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression(c.footer); }), c.message) << c.footer;
    // Only names and types were read: the fill grid's SQL ran for no row.
    EXPECT_EQ(k.s.Scalar("select count(*) from hits"), "0");
}

TEST(TASBExecSQL, SourceFrameFillGridsCheckTheMappedFields) {
    Checker k;
    CreateViews(k.s);
    k.c->transid = "sorder";
    k.c->fgname = "FromDc";
    // The mapping 'qty,a$item,b' names qty and item, but qty alone is registered as a number. So
    // :tot_qty passes, :tot_item is refused as non numeric, and :tot_x is not found at all.
    k.c->ExpParser->RegisterVar("qty", 'n', "1");
    k.c->cfrom = "fgfootstr";
    struct Case {
        const char* expression;
        const char* message;
    } cases[] = {
        {":tot_qty", ""},
        {":tot_x", "Field name x not found in dc2"},
        {":tot_item", "Non numeric fields cannot be used for totaling."},
    };
    for (const Case& c : cases) {
        // For a source frame the text is taken from this field and not from the argument, which is
        // why the calls pass a word that would mean nothing as an expression.
        k.c->expression = c.expression;
        EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression("ignored"); }), c.message) << c.expression;
    }
    k.c->cfrom = "fgval";
    k.c->expression = "qty * 2";
    EXPECT_EQ(MessageOf([&] { k.c->ValidateExpression("ignored"); }), "");
    // The total has the numeric dummy value, not the 1 that qty was registered with.
    EXPECT_EQ(k.Var("tot+qty"), "197509");
}

class RegisterVariableOn : public ::testing::TestWithParam<Server> {};

// The rows are read in fldordno order up to photo, whose type Image has no dummy value. later
// comes after it and stays unregistered, and datatype keeps the type at which the walk ended.
TEST_P(RegisterVariableOn, TheWalkStopsAtTheFirstTypeWithoutADummyValue) {
    Checker k(GetParam());
    k.s.Exec("create table fieldinfo (transid varchar(20), name varchar(30), fldordno int, datatype varchar(20), "
             "expression varchar(100))");
    k.s.Exec("insert into fieldinfo values ('Sorder','docno',1,'Character',''), ('Sorder','amount',2,'numeric',''), "
             "('Sorder','docdate',3,'Date',''), ('Sorder','notes',4,'Text',''), ('Sorder','photo',5,'Image',''), "
             "('Sorder','later',6,'Character','3+4')");
    // PostgreSQL folds this unquoted name to lower case, while MariaDB may tell the cases apart,
    // so its spelling matters there.
    k.s.Exec("create view VW_FIELD_INFORMATIONS as select * from fieldinfo order by fldordno");
    k.c->RegisterVariable("SORDER");
    EXPECT_EQ(k.Var("docno"), "1");
    EXPECT_EQ(k.Var("amount"), "197509");
    EXPECT_EQ(k.Var("docdate"), "01/01/2002");
    EXPECT_EQ(k.Var("notes"), "1");
    k.c->ExpParser->GetVarValue("later");
    EXPECT_EQ(k.c->ExpParser->LastVarType, "");
    EXPECT_EQ(k.c->datatype, "Image");

    // Online, positions come from the view: docdate (3) may use amount (2), not later (6),
    // whose expression gives its value.
    k.c->isonline = true;
    k.c->transid = "sorder";
    EXPECT_EQ(k.c->CheckSQL("select {amount} as a", "docdate", ""), "select * from ( select 197509 as a ) a where 1=2");
    EXPECT_EQ(MessageOf([&] { k.c->CheckSQL("select {later}", "docdate", ""); }), "Invalid FieldName later");
    // The walk never registered later; its value 7 is computed from the expression held in the
    // view.
    EXPECT_EQ(k.c->CheckSQL("select {later}", "", ""), "select * from ( select '7' ) a where 1=2");
    // ValidateSQL is given no field name, so the position to compare with must be set here first:
    // amount (2) lies before 3, later (6) does not.
    k.c->fldordno = 3;
    EXPECT_TRUE(k.c->ValidateSQL("select :amount as a"));
    EXPECT_EQ(MessageOf([&] { k.c->ValidateSQL("select :later as a"); }), "Invalid FieldName later");
}

INSTANTIATE_TEST_SUITE_P(Servers, RegisterVariableOn, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// The session's user name and its application variables are the session's own values:
// whatever they hold, a definition's text that uses them passes the editor's check, and
// the text the checker built, run without its no-rows condition, finds that value's row
// and no other.
class HostileSessionValuesOn : public ::testing::TestWithParam<Server> {};

TEST_P(HostileSessionValuesOn, TheCheckedTextFindsOnlyTheValuesOwnRow) {
    ValidateSession s(GetParam());
    test::FillHostileTable(*s.store.dbm->Connection->Link(), "hostile");
    const std::string noRows = " where 1=2";
    // Strips the false condition from the end and runs the rest, so the rows found are those the
    // checked text itself selects.
    const auto rows = [&](const std::string& checked) {
        EXPECT_TRUE(checked.ends_with(noRows)) << checked;
        auto q = s.store.dbm->GetXDS();
        q->SetSqlText(checked.substr(0, checked.size() - noRows.size()));
        q->open();
        return test::SortedColumn0(q->Q());
    };
    for (const std::string& value : test::HostileValues()) {
        SCOPED_TRACE(value.substr(0, 40));
        s.gf().username = value;
        // A new list for each value, because Add appends and the entry of the value before would
        // otherwise remain under the same name.
        s.gf().AppVars = std::make_unique<TStringList>();
        s.gf().AppVars->Add("who=" + value);
        // The three ways a value enters a text: the user name, an application variable in braces
        // with a star, and one in a list.
        for (const char* sql : {"select v from hostile where v = {username}", "select v from hostile where v = {who*}",
                                "select v from hostile where v in (:who)"}) {
            EXPECT_TRUE(s.v->ValidateEditorSQL("", "", sql)) << sql << ": " << s.v->ErrorStr;
            // A new checker for each text, so that no variable or parameter list carries over from
            // the one before.
            TASBExecSQL checker(s.store.store.get());
            checker.cmfrom = "foriviewdef";
            // The comparison is with a list of exactly one value, so a text that finds no row
            // fails just as one that finds too many.
            EXPECT_EQ(rows(checker.CheckSQL(sql, "", "foriviewdef")), std::vector<std::string>{value}) << sql;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileSessionValuesOn, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
