// The access letter of a user for a tstruct on a PostgreSQL project whose "ord"
// structure has the header fields ordno and ordamt and the grid field ordqty: the role
// list, the expression and SQL texts of each operator, the choice of the letter on the
// transaction's values, and the SQL filter run on the server.
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "engine/DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "support/FailureOf.h"
#include "support/HostileValues.h"

namespace kv {
namespace {

// Follows an access condition from its smallest piece outward. ConvertToExprg and ConvertToCondStr
// turn one condition into an evaluator expression or an SQL text, GetTransControl picks a letter
// from expressions, GetTransControlString does the whole work for one document, and GetTransAccess
// first finds the document through the user's roles. Letters are judged on variables registered in
// a.CoreParser, so a test sets those and the roles before it asks. SQL filters are also run on the
// server, since a text that looks right may still select the wrong rows.
class TransAccess : public ::testing::Test, public test::EngineProject {
protected:
    TransAccess() {
        Save("ord");
        Exec(
            "create table kvuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props text, "
            "blobno numeric(3))");
    }
    // The quoted list in inuserroles is derived from userroles and stays filled after a lookup, so
    // it is emptied with each change of roles; otherwise the former roles' list could remain.
    void Roles(const std::string& roles) {
        dbm->gf->userroles = roles;
        dbm->gf->inuserroles.clear();
    }
    // The role's access document for "ord": one "tc" condition per element given.
    void Grant(const std::string& role, const std::string& conditions) {
        // Role and conditions are joined into the statement as they are, so neither may contain a
        // single quote.
        Exec("insert into kvuseraccess values ('" + role + "', 'ord', 't', '<acc><tc>" + conditions +
             "</tc></acc>', 1)");
    }
    // Puts root and t1 above the acc element, the form GetTransControlString is handed directly;
    // Grant stores the acc element alone.
    pugi::xml_document Access(const std::string& conditions) {
        pugi::xml_document doc;
        doc.load_string(("<root><t1><acc><tc>" + conditions + "</tc></acc></t1></root>").c_str());
        return doc;
    }

    TDoCoreAction a{*store};
};

TEST_F(TransAccess, TheRoleListQuotesEachRoleUpToTheFirstEmptyOne) {
    struct Case {
        const char* roles;
        const char* list;
    } cases[] = {{"a,b", "'a','b'"}, {"sales", "'sales'"}, {"a,,b", "'a'"}, {"o'neil,b", "'o''neil','b'"}};
    for (const Case& c : cases) {
        Roles(c.roles);
        a.SetInUserRoles();
        EXPECT_EQ(dbm->gf->inuserroles, c.list) << c.roles;
    }
}

TEST_F(TransAccess, EachOperatorBecomesItsExpression) {
    struct Case {
        // `d` decides how a value is written: a date goes through ctod, the others stand in
        // braces. A leading colon makes the value a variable name without braces. Inclusive bounds
        // are spelled out, so "le" 5 becomes "less than 5 or equal to 5". An unknown operator
        // gives an empty text.
        const char *d, *op, *x, *y, *expression;
    } cases[] = {
        {"n", "le", "5", "", "iif ((amt < {5}) | (amt = {5}), {T} , {F})"},
        {"n", "ge", "5", "", "iif ((amt > {5}) | (amt = {5}), {T} , {F})"},
        {"c", "ne", "x", "", "iif (amt # {x} , {T} , {F})"},
        {"c", "eq", ":cust", "", "iif (amt = cust , {T} , {F})"},
        {"d", "lt", "01/02/2024", "", "iif (amt < ctod({01/02/2024}) , {T} , {F})"},
        {"n", "gt", "5", "", "iif (amt > {5} , {T} , {F})"},
        {"n", "gt", ":limit", "", "iif (amt > limit , {T} , {F})"},
        {"n", "btw", "1", "9", "iif (((amt > {1}) | (amt = {1})) & ((amt < {9}) | (amt = {9})), {T} , {F})"},
        {"n", "between", "1", ":top", "iif (((amt > {1}) | (amt = {1})) & ((amt < top) | (amt = top)), {T} , {F})"},
        {"c", "isempty", "", "", "isemptyvalue (amt , {c})"},
        {"n", "like", "5", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(a.ConvertToExprg("amt", c.d, c.op, c.x, c.y), c.expression) << c.op;
}

TEST_F(TransAccess, EachOperatorBecomesItsSqlConditionWithItsValuesWrittenSafely) {
    struct Case {
        // Each condition is wrapped in not(), because the filter has to drop the rows it matches.
        // Numbers stand bare, texts are quoted with inner quotes doubled, and dates are read day
        // first. A list is split at its commas before quoting, so a,b'c becomes 'a','b''c'. A
        // colon name stays as it is until FrameCondStr resolves it.
        const char *d, *op, *x, *y, *condition;
    } cases[] = {
        {"n", "le", "5", "", "not($$amt$$ <= 5)"},
        {"n", "ge", "5.5", "", "not($$amt$$ >= 5.5)"},
        {"c", "ne", "O'Brien", "", "not($$amt$$ != 'O''Brien')"},
        {"c", "eq", ":cust", "", "not($$amt$$ = :cust)"},
        {"d", "lt", "01/02/2024", "", "not($$amt$$ < to_date('01/02/2024','dd/mm/yyyy'))"},
        {"n", "gt", "5", "", "not($$amt$$ > 5)"},
        {"c", "isempty", "", "", "not($$amt$$ is null)"},
        {"c", "in", "a,b'c", "", "not($$amt$$ in ('a','b''c'))"},
        {"n", "notin", "1,2", "", "not($$amt$$ not in (1,2))"},
        {"d", "btw", "01/01/2024", "31/01/2024",
         "not($$amt$$ between to_date('01/01/2024','dd/mm/yyyy') and "
         "to_date('31/01/2024','dd/mm/yyyy'))"},
        {"c", "btw", "a", "m", "not($$amt$$ between 'a' and 'm')"},
        {"n", "btw", "1", "9", "not($$amt$$ between 1 and 9)"},
        {"n", "like", "5", "", ""},
    };
    // The blanks around the field name are trimmed; the $$ marks keep its place until FrameCondStr
    // puts the table's column there.
    for (const Case& c : cases) EXPECT_EQ(a.ConvertToCondStr(" amt ", c.d, c.op, c.x, c.y), c.condition) << c.op;
    // A number is written without quotes, so a text that is no number has to be refused here,
    // before it becomes part of the SQL.
    EXPECT_EQ(test::FailureOf([&] { a.ConvertToCondStr("amt", "n", "eq", "1) or (1=1", ""); }),
              "The access condition on amt holds no number: 1) or (1=1");
}

TEST_F(TransAccess, TheMostRestrictiveLetterWhoseConditionHoldsWins) {
    // Every condition of this test is judged on the value 50.
    a.CoreParser->RegisterVar("amt", 'n', "50");
    TStringList holds, fails;
    holds.Add("iif (amt > {10} , {T} , {F})");
    holds.Add("iif (amt < {90} , {T} , {F})");
    // The second argument holds one letter per expression, in the same order. Both expressions
    // hold for 50, so the result depends on the ranking of the letters and not on their position:
    // "v" wins from second place, "n" from first.
    EXPECT_EQ(a.GetTransControl(holds, "ev", *a.CoreParser), "v");
    EXPECT_EQ(a.GetTransControl(holds, "ne", *a.CoreParser), "n");
    EXPECT_EQ(a.GetTransControl(TStringList(), "", *a.CoreParser), "d");
    fails.Add("iif (amt > {90} , {T} , {F})");
    // An empty expression, as an unknown operator produces, never holds. With 50 > 90 false as
    // well, both "n" letters are passed over and "d" remains.
    fails.Add("");
    EXPECT_EQ(a.GetTransControl(fails, "nn", *a.CoreParser), "d");

    // A range is written in the element's text with a comma: 50 lies outside 10,40, so the letter
    // stays "d", but inside 10,60, so "v" applies.
    struct Case {
        const char* conditions;
        const char* letter;
    } cases[] = {
        {"", "d"},
        {"<c op=\"gt\" f=\"amt\" d=\"n\" a=\"e\">10</c><c op=\"lt\" f=\"amt\" d=\"n\" a=\"v\">90</c>", "v"},
        {"<c op=\"between\" f=\"amt\" d=\"n\" a=\"v\">10,40</c>", "d"},
        {"<c op=\"btw\" f=\"amt\" d=\"n\" a=\"v\">10,60</c>", "v"},
        // A letter that cannot be read, or none, counts as "n"; an unknown operator never holds.
        {"<c op=\"gt\" f=\"amt\" d=\"n\" a=\"x\">10</c>", "n"},
        {"<c op=\"gt\" f=\"amt\" d=\"n\">10</c>", "n"},
        {"<c op=\"like\" f=\"amt\" d=\"n\" a=\"n\">10</c>", "d"},
    };
    for (const Case& c : cases) {
        const pugi::xml_document doc = Access(c.conditions);
        // "t" asks for the letter and needs no table name; the filter test passes "s" and gets SQL
        // back.
        EXPECT_EQ(a.GetTransControlString("t", "", &doc, *a.CoreParser), c.letter) << c.conditions;
    }
}

TEST_F(TransAccess, TheLetterComesFromTheRolesDocumentUnlessTheUserIsUnrestricted) {
    // Unrestricted: the store is not asked (it has no access table to ask).
    Exec("drop table kvuseraccess");
    // One "default" anywhere in the list is enough to lift the restrictions.
    Roles("sales,default");
    EXPECT_EQ(a.GetTransAccess("ord", *a.CoreParser), "");
    Roles("sales");
    // The same call for a restricted role fails on the dropped table, which proves that the call
    // above returned before any query.
    EXPECT_NE(test::FailureOf([&] { a.GetTransAccess("ord", *a.CoreParser); }), "");

    Exec(
        "create table kvuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props text, "
        "blobno numeric(3))");
    Roles("defaults");  // not the unrestricted role itself
    // A role without an access row is refused outright; it does not fall back to the letter "d".
    EXPECT_EQ(test::FailureOf([&] { a.GetTransAccess("ord", *a.CoreParser); }),
              "User does not have access to this structure...");
    Roles("sales");
    Grant("sales", "<c op=\"gt\" f=\"ordamt\" d=\"n\" a=\"v\">500</c>");
    a.CoreParser->RegisterVar("ordamt", 'n', "600");
    // 600 is above 500, so the condition holds and gives "v"; with 200 further down it does not,
    // and "d" is left.
    EXPECT_EQ(a.GetTransAccess("ord", *a.CoreParser), "v");
    EXPECT_EQ(a.TransAccess, "v");
    EXPECT_EQ(dbm->gf->inuserroles, "'sales'");
    a.CoreParser->RegisterVar("ordamt", 'n', "200");
    EXPECT_EQ(a.GetTransAccess("ord", *a.CoreParser), "d");
}

TEST_F(TransAccess, TheSqlFilterNamesTheColumnsAndRunsOnTheServer) {
    Exec("insert into ord values (1, 'A1', 10), (2, 'B2', 200), (3, 'it''s', 30)");
    a.CoreParser->RegisterVar("cap", 'n', "100");
    // Only the three conditions with the letter "n" enter the filter. :ordno names a field of ord,
    // so it becomes a column and not a value. That compares an amount with a text column, so this
    // filter is only checked as text and a smaller one is run below.
    const pugi::xml_document doc = Access(
        "<c op=\"gt\" f=\"ordamt\" d=\"n\" a=\"n\">100</c>"
        "<c op=\"eq\" f=\"ordno\" d=\"c\" a=\"n\">it's</c>"
        "<c op=\"lt\" f=\"ordamt\" d=\"n\" a=\"n\">:ordno</c>"
        "<c op=\"eq\" f=\"ordno\" d=\"c\" a=\"e\">A1</c>");
    const std::string filter = a.GetTransControlString("s", "ord", &doc, *a.CoreParser);
    EXPECT_EQ(filter, "not(ord.ordamt > 100) and not(ord.ordno = 'it''s') and not(ord.ordamt < ord.ordno)");

    // A name that is no field is a variable of the structure's own evaluator, quoted.
    TStringList conditions, details;
    conditions.Add(a.ConvertToCondStr("ordno", "c", "ne", ":nosuchvar", ""));
    // Each details line belongs to the condition at the same index and carries its field, type and
    // two values. The unknown variable has no value, hence the empty quoted text.
    details.Add("ordno,c,:nosuchvar,");
    EXPECT_EQ(a.FrameCondStr(conditions, details, "ord"), "not(ord.ordno != '')");

    const pugi::xml_document runnable =
        Access("<c op=\"gt\" f=\"ordamt\" d=\"n\" a=\"n\">100</c><c op=\"eq\" f=\"ordno\" d=\"c\" a=\"n\">it's</c>");
    const std::string where = a.GetTransControlString("s", "ord", &runnable, *a.CoreParser);
    // B2 is dropped for its amount of 200 and it's for its number, which leaves A1.
    EXPECT_EQ(Scalar("select string_agg(ordno, ',' order by ordid) from ord where " + where), "A1");
}

// A condition's text comes from the role's access document: whatever it holds, the SQL
// filter of an "ne" condition lets through that value's row and no other, on either server.
class TransAccessOn : public ::testing::TestWithParam<test::Server>, public test::EngineProject {
protected:
    TransAccessOn() : EngineProject(GetParam()) { Save("ord"); }
};

TEST_P(TransAccessOn, EachConditionTextSelectsOnlyItsOwnRow) {
    TDoCoreAction a{*store};
    const std::vector<std::string> values = test::HostileValuesWithin(20);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The rows go in through bound parameters, so what is stored does not depend on the
        // quoting being tested. All rows are in place before the first filter runs, so each filter
        // faces every other value.
        db::Params params;
        params.Set("i", db::Value::Text(std::to_string(i)));
        params.Set("n", db::Value::Text(values[i]));
        dbm->Connection->Link()->Execute("insert into ord (ordid, ordno) values (:i, :n)", params);
    }
    for (const std::string& value : values) {
        SCOPED_TRACE(value.substr(0, 40));
        pugi::xml_document doc;
        // Built node by node because the value is set as plain text; in a parsed string its
        // special characters would be read as markup.
        pugi::xml_node c = doc.append_child("root").append_child("t1").append_child("acc").append_child("tc")
                               .append_child("c");
        for (const auto& [name, text] : {std::pair<const char*, const char*>{"op", "ne"}, {"f", "ordno"}, {"d", "c"},
                                         {"a", "n"}})
            c.append_attribute(name).set_value(text);
        c.text().set(value.c_str());
        // The filter negates "ne", so not(ordno != value) keeps just the row equal to the value. A
        // wrongly written value would select nothing, select more, or fail as SQL.
        const std::string where = a.GetTransControlString("s", "ord", &doc, *a.CoreParser);
        auto q = dbm->GetXDS();
        q->SetSqlText("select ordno from ord where " + where);
        q->open();
        EXPECT_EQ(test::SortedColumn0(q->Q()), std::vector<std::string>{value});
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TransAccessOn, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
