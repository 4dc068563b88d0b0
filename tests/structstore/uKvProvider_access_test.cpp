/*
 * Checks what a user's roles open in the store: the merged access document of a form or report,
 * the page list, the lists of definitions and workflow forms, and the forms of a menu module,
 * followed by component texts and the source of print forms. Fixture constructors insert
 * definitions and pages; a test then adds rows with Grant, sets the session's roles with Roles,
 * calls the store and compares the returned XML as text. A grant carries a kind letter, and many
 * cases depend on a grant of one kind not opening another. Roles may be called again within a test
 * to ask the same question for other roles.
 */
#include <gtest/gtest.h>

#include "AccessFixtures.h"
#include "StoreFixtures.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

using test::AccessStore;
using test::ErrorOf;
using test::Server;
using test::Text;

using Access = test::OnPostgreSQL<AccessStore>;
using AccessOnBoth = test::OnBothServers<AccessStore>;

// Keeps a null document apart from an empty one: null reads "(none)", while a document without
// entries reads "<root/>". The tests rely on that difference.
std::string TextOf(const TXmlDocument& doc) { return doc ? Text(*doc) : "(none)"; }

// One form and one report to hold grants against. The roles and their access documents differ per
// test, so each test inserts its own.
class StructureAccess : public Access {
protected:
    StructureAccess() {
        Exec("insert into tstructs (name, caption, blobno) values ('sorder', 'Sales order', 1)");
        Exec("insert into iviews (name, caption, blobno) values ('stock', 'Stock', 1)");
    }
};

// The clerk has a "t" grant for another structure and an "i" grant for this one, and neither may
// match. The call still fills inuserroles as a side effect, with the quote in o'k doubled so that
// the list can stand inside an SQL "in" clause. A first argument that is more than a plain table
// name is refused by an exception.
TEST_F(StructureAccess, RolesWithoutARowForTheStructureGetNoDocument) {
    Grant("clerk", "other", "t");
    Grant("clerk", "sorder", "i");  // a report grant does not open the form
    Roles("clerk,o'k");
    EXPECT_EQ(TextOf(store->CheckStructureAccess("tstructs", "SOrder")), "(none)");
    EXPECT_EQ(dbm->gf->inuserroles, "'clerk','o''k'");
    EXPECT_THROW(store->CheckStructureAccess("tstructs where 1=1 --", "sorder"), Exception);
}

// The first role is skipped for its empty document, so the second one is the first that
// contributes; the third keeps only the items both list, its "d" wins over "h", and the
// form's "r" = "n" of any role is kept.
TEST_F(StructureAccess, FormRolesMergeIntoTheFirstContributingRole) {
    Grant("viewer", "sorder", "t", "<root></root>");
    Grant("clerk", "sorder", "t", "<root><vc><qty c=\"1\" a=\"h\"/><rate a=\"h\"/><amt a=\"h\"/></vc></root>");
    Grant("Boss", "SOrder", "t", "<root r=\"n\"><vc><qty a=\"d\"/><amt a=\"h\"/><tax a=\"h\"/></vc></root>");
    Roles("viewer,clerk,boss");
    // Traced by item: qty starts as "h" from clerk and becomes "d" from Boss, keeping clerk's
    // c="1"; amt is in both and stays; rate is only clerk's and tax only Boss's, so both go. The
    // role "boss" also matches the grant written as "Boss", and "sorder" the one written as
    // "SOrder".
    EXPECT_EQ(TextOf(store->CheckStructureAccess("tstructs", "sorder")),
              "<root><t2><root r=\"n\"><vc><qty c=\"1\" a=\"d\"/><amt a=\"h\"/></vc></root></t2></root>");
    const std::string trace = Trace();
    for (const char* line : {"Reading data from stream", "Result XML :<root/>",
                             "accxml :<root><vc><qty c=\"1\" a=\"h\"/>", "CheckStructureAccess completed2"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;

    // The quoted role list is made once per session.
    Exec("delete from kvuseraccess where rname = 'viewer'");
    // Sets the field directly instead of calling Roles, so the list quoted by the earlier call
    // stays in use. With the viewer row deleted, a document can come only from clerk and boss,
    // which proves that the old list was queried.
    dbm->gf->userroles = "viewer";
    EXPECT_NE(TextOf(store->CheckStructureAccess("tstructs", "sorder")), "(none)");
    EXPECT_EQ(dbm->gf->inuserroles, "'viewer','clerk','boss'");
}

// Reports merge differently from forms: the result is a union, not an intersection. Clerk's cost
// is kept although boss does not list it, qty goes from "d" to "h", and boss's price moves out of
// its "tc" list into the one "vc" list.
TEST_F(StructureAccess, ReportRolesMergeIntoOneListWhereHiddenWins) {
    Grant("clerk", "stock", "i", "<root><vc><cost a=\"d\"/><qty a=\"d\"/></vc></root>");
    Grant("boss", "stock", "i", "<root><vc><qty a=\"h\"/></vc><tc><price a=\"h\"/></tc></root>");
    Grant("guest", "stock", "i", "<root/>");
    Roles("clerk,boss");
    EXPECT_EQ(TextOf(store->CheckStructureAccess("iviews", "stock")),
              "<root><vc><cost a=\"d\"/><qty a=\"h\"/><price a=\"h\"/></vc></root>");
    // A first role without lists leaves the next role to provide them.
    Roles("guest,boss");
    // Guest's document has no lists to merge into, so boss's document is taken as it stands and
    // price stays under "tc" here, unlike in the merge above.
    EXPECT_EQ(TextOf(store->CheckStructureAccess("iviews", "stock")),
              "<root><vc><qty a=\"h\"/></vc><tc><price a=\"h\"/></tc></root>");
}

// The stored text breaks off before its closing tags. The error has to quote both the role and the
// structure, because those two values lead a maintainer to the broken row.
TEST_F(StructureAccess, StoredDocumentThatIsNoXmlNamesRoleAndStructure) {
    Grant("clerk", "sorder", "t", "<root><vc>");
    Roles("clerk");
    const std::string error = ErrorOf([&] { store->CheckStructureAccess("tstructs", "sorder"); });
    EXPECT_NE(error.find("\"clerk\""), std::string::npos) << error;
    EXPECT_NE(error.find("\"sorder\""), std::string::npos) << error;
}

// ---- Page list

class PageList : public Access {
protected:
    // Two trees of pages: home, sales, order on three levels and admin, users on two. The fourth
    // value decides the "group" attribute in the expected lists: "h" gives "true", "s" gives
    // "pop", "c" gives "child" and "p" gives "false".
    PageList() {
        AddPages({{1, 0, "home", "h", "T", "", "", "", ""},
                  {2, 1, "sales", "s", "F", "home", "", "", ""},
                  {3, 2, "order", "c", "T", "sales", "tsorder", "", ""},
                  {4, 0, "admin", "h", "T", "", "", "", ""},
                  {5, 1, "users", "p", "T", "admin", "tusers", "", ""}});
    }
};

// Pages come out by their second number and then by their first, so admin (4, 0) precedes sales
// (2, 1). The blank before "default" must not hide that role. For clerk, the grant on order brings
// in its direct parent sales but not home, the parent of sales, and "nodefault" does not count as
// "default".
TEST_F(PageList, DefaultRoleListsEveryPageAndOthersTheGrantedPagesWithTheirParents) {
    Roles("sales, default");
    EXPECT_EQ(TextOf(store->GetAllStructures("kvpages")),
              "<root><home group=\"true\" img=\"home.png\" visible=\"T\" parent=\"\">HOME</home>"
              "<admin group=\"true\" img=\"admin.png\" visible=\"T\" parent=\"\">ADMIN</admin>"
              "<sales group=\"pop\" img=\"sales.png\" visible=\"F\" parent=\"home\">SALES</sales>"
              "<users group=\"false\" img=\"users.png\" visible=\"T\" parent=\"admin\">USERS</users>"
              "<order group=\"child\" img=\"order.png\" visible=\"T\" parent=\"sales\">ORDER</order></root>");

    Grant("clerk", "order", "p");
    Roles("nodefault,clerk");
    EXPECT_EQ(TextOf(store->GetAllStructures("kvpages")),
              "<root><sales group=\"pop\" img=\"sales.png\" visible=\"F\" parent=\"home\">SALES</sales>"
              "<order group=\"child\" img=\"order.png\" visible=\"T\" parent=\"sales\">ORDER</order></root>");

    Roles("o'k");
    // A role without page grants is an error here, whereas the definition lists answer an empty
    // root. The quote in the role name must reach the query escaped, or a database error would
    // replace this message.
    EXPECT_EQ(ErrorOf([&] { store->GetAllStructures("kvpages"); }), "User Roles not defined for this user");
}

// ---- Structure lists

class StructureLists : public AccessOnBoth {
protected:
    // The rows are chosen to trip a careless query. The report sales has two rows, blobno 1 and 2,
    // yet must be listed once; hidden is granted to clerk under the form kind "t", which must not
    // open a report; the workflow flag occurs as "T" and "t", and plain has "f".
    StructureLists() {
        Exec("insert into iviews (name, caption, blobno) values ('stock', 'stock list', 1), ('sales', 'Sales', 1),"
             " ('sales', 'Sales', 2), ('hidden', 'Hidden', 1)");
        Exec("insert into tstructs (name, caption, blobno, workflow) values ('sorder', 'Sales order', 1, 'T'),"
             " ('sord', 'Short order', 1, 't'), ('purch', 'Purchase', 1, 't'), ('plain', 'Plain', 1, 'f')");
        Grant("clerk", "stock", "i");
        Grant("clerk", "hidden", "t");
        Grant("clerk", "sorder", "t");
        Grant("clerk", "plain", "t");
    }
};

TEST_P(StructureLists, DefinitionsOfAKindListedByLowerCasedCaption) {
    Roles("clerk");
    EXPECT_EQ(TextOf(store->GetAllStructures("iviews")), "<root><stock>stock list</stock></root>");
    // The second value checks that blanks around a role are ignored and that "default" opens
    // everything even when it is not the first role.
    for (const char* roles : {"default", "clerk , default "}) {
        Roles(roles);
        EXPECT_EQ(TextOf(store->GetAllStructures("iviews")),
                  "<root><hidden>Hidden</hidden><sales>Sales</sales><stock>stock list</stock></root>")
            << roles;
    }
    // Only a whole role opens everything.
    Roles("nodefault,clerk");
    EXPECT_EQ(TextOf(store->GetAllStructures("iviews")), "<root><stock>stock list</stock></root>");
}

// Print forms take the grants of the kind every other table has, "p".
TEST_P(StructureLists, PrintFormsAreMatchedByTheNameInTheirStructureColumn) {
    Exec("insert into prints (name, caption, sname, blobno) values ('inv', 'Invoice', 'tsorder', 1),"
         " ('po', 'Order form', 'tpurch', 1)");
    // The first letter of sname is left out of the comparison, so "tsorder" meets the grant for
    // "sorder". The order form is not listed because purch is granted as "t", not "p".
    Grant("clerk", "sorder", "p");
    Grant("clerk", "purch", "t");
    Roles("clerk");
    EXPECT_EQ(TextOf(store->GetAllStructures("prints")), "<root><inv>Invoice</inv></root>");
}

// Both conditions must hold for clerk: plain is granted but has no workflow, and purch has
// workflow but no grant, which leaves sorder alone. The default role drops the grant condition but
// not the workflow one.
TEST_P(StructureLists, WorkflowFormsOfTheUsersRoles) {
    Roles("default");
    EXPECT_EQ(TextOf(store->GetAllWorkFlowTStructs()),
              "<root><purch>Purchase</purch><sorder>Sales order</sorder><sord>Short order</sord></root>");
    Roles("clerk");
    EXPECT_EQ(TextOf(store->GetAllWorkFlowTStructs()), "<root><sorder>Sales order</sorder></root>");
    Roles("guest");
    EXPECT_EQ(TextOf(store->GetAllWorkFlowTStructs()), "<root/>");
}

// No role names no role: every query runs and grants nothing.
TEST_P(StructureLists, AUserWithoutRolesIsGrantedNothing) {
    Roles("");
    EXPECT_EQ(TextOf(store->CheckStructureAccess("iviews", "stock")), "(none)");
    EXPECT_EQ(TextOf(store->GetAllStructures("iviews")), "<root/>");
    EXPECT_EQ(TextOf(store->GetAllWorkFlowTStructs()), "<root/>");
    // The two menu calls raise an error for a user without roles, while the calls above answer
    // with an empty or absent document. Callers have to handle both outcomes.
    EXPECT_EQ(ErrorOf([&] { store->GetAllStructures("kvpages"); }), "User Roles not defined for this user");
    EXPECT_EQ(ErrorOf([&] { store->MultiLevelFilterMenuXML(); }), "User Roles not defined for this user");
}

// Definition names become element names, and an XML name cannot begin with a digit. The default
// role is used so that the rows are reached without grants.
TEST_P(StructureLists, DefinitionNameThatIsNoXmlNameIsNamedInTheError) {
    Exec("insert into iviews (name, caption, blobno) values ('9lives', 'Cats', 1)");
    Exec("insert into tstructs (name, caption, blobno, workflow) values ('1st', 'First', 1, 't')");
    Roles("default");
    EXPECT_NE(ErrorOf([&] { store->GetAllStructures("iviews"); }).find("\"9lives\""), std::string::npos);
    EXPECT_NE(ErrorOf([&] { store->GetAllWorkFlowTStructs(); }).find("\"1st\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, StructureLists, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// Changing DbType changes the SQL that the store writes, not the server it runs on. PostgreSQL
// accepts this substring form too, so the result can be checked along with the text: from position
// 2, "tsorder" gives "sorder".
TEST_F(Access, PrintFormsOnMsSqlCompareTheirStructureColumnWithSubstring) {
    Exec("insert into prints (name, caption, sname, blobno) values ('inv', 'Invoice', 'tsorder', 1)");
    Grant("clerk", "sorder", "p");
    Roles("clerk");
    dbm->Connection->DbType = "ms sql";
    EXPECT_EQ(TextOf(store->GetAllStructures("prints")), "<root><inv>Invoice</inv></root>");
    dbm->Connection->DbType = "postgre";
    EXPECT_NE(Trace().find("substring(sname,2,6) in (SELECT SNAME FROM KVUSERACCESS WHERE STYPE = 'p'"),
              std::string::npos);
}

// ---- Workflow forms of a menu module

class ModuleForms : public Access {
protected:
    // Pages are numbered in walk order, and level 0 starts a module. m1 holds two forms one level
    // further down, under g1, and a report directly; m2 holds one form; m3 holds nothing but a
    // report.
    ModuleForms() {
        AddPages({{1, 0, "m1", "h", "T", "", "", "", ""},
                  {2, 1, "g1", "h", "T", "m1", "", "", ""},
                  {3, 2, "pa", "p", "T", "g1", "tsorder", "", ""},
                  {4, 2, "pb", "p", "T", "g1", "tsord", "", ""},
                  {5, 1, "pc", "p", "T", "m1", "istock", "", ""},
                  {6, 0, "m2", "h", "T", "", "", "", ""},
                  {7, 1, "pd", "p", "T", "m2", "tpurch", "", ""},
                  {8, 0, "m3", "h", "T", "", "", "", ""},
                  {9, 1, "pe", "p", "T", "m3", "istock", "", ""}});
        Exec("insert into tstructs (name, caption, blobno, workflow) values ('sorder', 'Sales order', 1, 't'),"
             " ('sord', 'Short order', 1, 'T'), ('purch', 'Purchase', 1, 't')");
    }
};

// A form whose name lies inside a longer one listed before it is a form of its own, and
// the walk ends at the next module.
TEST_F(ModuleForms, WorkflowFormsUnderTheModuleUpToTheNextModule) {
    Roles("default");
    EXPECT_EQ(TextOf(store->GetModuleWiseTStruct("m1")),
              "<root><sorder>Sales order(sorder)</sorder><sord>Short order(sord)</sord></root>");
    EXPECT_EQ(TextOf(store->GetModuleWiseTStruct("m3")), "<root/>");

    // Clerk needs the page as well as the form: sord is granted as a form, but its page pb is not,
    // so it is left out. No page under m2 is granted, which is an error rather than an empty list,
    // and the module name with quotes is treated as just another name without pages.
    Grant("clerk", "pa", "p");
    Grant("clerk", "sorder", "t");
    Grant("clerk", "sord", "t");
    Roles("clerk");
    EXPECT_EQ(TextOf(store->GetModuleWiseTStruct("m1")), "<root><sorder>Sales order(sorder)</sorder></root>");
    EXPECT_EQ(ErrorOf([&] { store->GetModuleWiseTStruct("m2"); }), "User Roles not defined for this user");
    EXPECT_EQ(ErrorOf([&] { store->GetModuleWiseTStruct("x' or 'a'='a"); }), "User Roles not defined for this user");
}

// ---- Lookups

TEST_F(Access, PageLookupAnswersNoDocument) { EXPECT_FALSE(store->GetPage("home", "Home", "")); }

// Structure name and language are matched without regard to case, so "sorder" and "FRENCH" find
// the row stored as "SOrder" and "French", and the German row is left out. The dataset belongs to
// the caller and can be opened again for another structure, as the second call does.
TEST_F(Access, ComponentTextsOfTheSessionLanguageOpenOnTheCallersBufferedDataset) {
    Exec("insert into kvlanguage (sname, dispname, compname, compcaption, comphint, fontname, fontsize) values"
         " ('SOrder', 'French', 'qty', 'Quantite', 'Combien', 'Arial', 9),"
         " ('sorder', 'German', 'qty', 'Menge', '', 'Arial', 9), ('o''k', 'French', 'a', 'b', '', '', 8)");
    dbm->gf->Applanguage = "FRENCH";
    std::unique_ptr<TXDS> fonts = dbm->GetXDS();
    fonts->Setbuffered(true);
    store->GetFontCDS("sorder", *fonts);
    ASSERT_FALSE(fonts->eof());
    EXPECT_EQ(fonts->fieldbyname("compcaption")->value, "Quantite");
    EXPECT_EQ(fonts->fieldbyname("fontsize")->value, "9");
    fonts->next();
    EXPECT_TRUE(fonts->eof());
    store->GetFontCDS("o'k", *fonts);
    EXPECT_EQ(fonts->fieldbyname("compcaption")->value, "b");

    // A dataset that was not set to buffered is refused with an exception, so a caller must call
    // Setbuffered before passing it in.
    std::unique_ptr<TXDS> plain = dbm->GetXDS();
    EXPECT_THROW(store->GetFontCDS("sorder", *plain), Exception);
}

// The report template table comes from an upgrade step and not from the fixture's own SQL, so the
// lookup is tested against the table a project gets.
class PrintSources : public AccessOnBoth {
protected:
    PrintSources() {
        test::RunUpgradeSteps(*store, {"createkvfastreportstables"});
        Exec("insert into vavizoradorod (caption, blobno) values ('Report1', 1), ('O''k', 1)");
    }
    std::string Source(const std::string& forms) const { return store->FindPrintSourceFormat("sorder", forms, false); }
};

TEST_P(PrintSources, PdfFormOrReportTemplateOrNone) {
    Exec("insert into pdfprops (name, caption, transid, blobno) values ('inv', 'Invoice', 'sales', 1)");
    // A PDF form is found by transaction and caption, both regardless of case. The third value
    // limits the search to PDF forms, so report1 gives "" there although a template exists.
    // Otherwise the names are tried in turn, as "zzz.fr3,REPORT1" shows, but a list that begins
    // with an empty name finds nothing.
    struct Case {
        std::string trans, forms;
        bool onlyPdf;
        std::string source;
    } cases[] = {
        {"SAles", "INVOICE", true, "pdf"},
        {"sales", "report1", true, ""},
        {"sorder", "report1.fr3,zzz", false, "kvfast"},  // the first without its extension
        {"sorder", "zzz.fr3,REPORT1", false, "kvfast"},
        {"sorder", "o'k", false, "kvfast"},
        {"sorder", "zzz", false, ""},
        {"sorder", "", false, ""},  // no form: no query
        {"sorder", ",report1", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store->FindPrintSourceFormat(c.trans, c.forms, c.onlyPdf), c.source) << c.forms;
}

// A project that keeps report templates under their older name, as a table or view of its
// own, has them found there too; the lookup reads that name only where it exists.
TEST_P(PrintSources, TemplatesUnderTheOlderNameAreFoundWhereTheProjectKeepsThem) {
    // Asked before the older table exists, the lookup must answer "" and not fail. The same store
    // then finds the template once the table is there, so the absence may not be remembered
    // between calls.
    EXPECT_EQ(Source("legacy"), "");
    Exec("create table velmarreports (caption varchar(50))");
    Exec("insert into velmarreports values ('Legacy')");
    EXPECT_EQ(Source("legacy"), "kvfast");
    EXPECT_EQ(Source("report1"), "kvfast");
    EXPECT_EQ(Source("zzz"), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, PrintSources, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
