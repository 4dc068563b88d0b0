/*
 * Checks the menu XML that the store builds from kvpages rows, on PostgreSQL and on MariaDB. The
 * fixture writes one page tree and the grants of one role; a test then sets roles, language or
 * page access on the session and asks for a menu, since the answer depends on that shared state as
 * much as on the arguments. Outline flattens the returned tree into a short string, so one
 * comparison covers nesting, order and omissions together. Other tests replace the rows, drop a
 * column or grant a thousand pages to reach the edge cases.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "AccessFixtures.h"
#include "StoreFixtures.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::AccessStore;
using test::ErrorOf;
using test::Server;
using test::Text;

// Skips text and comments, so an element holding only text counts as childless; without a match
// the result is a null node, which tests as false.
pugi::xml_node FirstElementChild(const pugi::xml_node& node) {
    return node.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
}

// The tree of a menu by the attribute `key` of its elements: "a(b,c),d".
std::string Outline(const pugi::xml_node& node, const char* key = "oname") {
    // An absent attribute reads as an empty string but still gets its comma, so "(,)" stands for
    // two children without a value.
    std::string out;
    bool first = true;
    for (pugi::xml_node child = FirstElementChild(node); child; child = child.next_sibling()) {
        out += (first ? "" : ",") + std::string(child.attribute(key).value());
        first = false;
        // The parentheses are written only when there is a child element, so a leaf is its bare
        // value.
        if (FirstElementChild(child)) out += "(" + Outline(child, key) + ")";
    }
    return out;
}

// The menu: a module "home" with a heading of three targets, a hidden heading, a web page
// and a hidden page with a page below it; a module "admin" with a form page, a stem page
// and a pop-up page.
class Menus : public test::OnBothServers<AccessStore> {
protected:
    // The second value of a row is its level: 0 for a module, 1 and 2 below it. The first letter
    // of the seventh value picks the kind of target and the rest is its name: "tsorder" becomes
    // tstruct.aspx?transid=sorder, "isalesrep" becomes iview.aspx?ivname=salesrep. For "web" the
    // target is the address in the next value.
    Menus() {
        AddPages({{1, 0, "home", "h", "T", "", "", "", ""},
                  {2, 1, "inbox", "p", "T", "home", "", "", ""},
                  {3, 1, "sales", "h", "T", "home", "", "", ""},
                  {4, 2, "order", "p", "T", "sales", "tsorder", "", ""},
                  {5, 2, "rep", "p", "T", "sales", "isalesrep", "", ""},
                  {6, 2, "irep", "p", "T", "sales", "nintrep", "", ""},
                  {7, 1, "hidh", "h", "F", "home", "", "", ""},
                  {8, 2, "hid1", "p", "T", "hidh", "tx", "", ""},
                  {9, 1, "site", "p", "T", "home", "web", "http://x/", "hr"},
                  {10, 1, "hidp", "p", "F", "home", "tfoo", "", ""},
                  {11, 2, "undp", "p", "T", "hidp", "tbar", "", ""},
                  {12, 0, "admin", "h", "T", "", "", "", ""},
                  {13, 1, "users", "p", "T", "admin", "tusers", "", "it"},
                  {14, 1, "stemp", "p", "T", "admin", "stem", "", ""},
                  {15, 1, "pop1", "s", "T", "admin", "", "", ""}});
        // Takes pop1 out of the plain menu, while the filter menu still shows it.
        Exec("update kvpages set webenable = 'f' where name = 'pop1'");
        // Clerk gets two pages but no heading, so a heading in clerk's menus comes from a page
        // below it.
        Grant("clerk", "order", "p");
        Grant("clerk", "users", "p");
    }
};

TEST_P(Menus, MultiLevelMenuHidesTheRowsBelowAnyHiddenPage) {
    Roles("default");
    TXmlDocument menu = store->MultiLevelMenuXML("", "");
    const pugi::xml_node root = menu->document_element();
    // hid1 and undp are visible themselves but go with their hidden parents; stemp and pop1 are
    // missing too, one a stem page and the other not web enabled.
    EXPECT_EQ(Outline(root), "home(sales(order,rep,irep),site),admin(users)");
    // Levels count from 0, so three layers of rows give 2.
    EXPECT_EQ(std::string(root.attribute("max").value()), "2");
    EXPECT_EQ(Outline(root, "target"), "((tstruct.aspx?transid=sorder,iview.aspx?ivname=salesrep,"
                                       "iviewInteractive.aspx?ivname=intrep),http://x/),(tstruct.aspx?transid=users)");
    // A reverse search limited to position 0 is a test for the beginning of the text. It fixes the
    // attribute order and the element names, parent for a module and child below it.
    EXPECT_EQ(Text(*menu).rfind("<root max=\"2\"><parent target=\"\" name=\"HOME\" url=\"\" level=\"0\""
                                " oname=\"home\" intview=\"\" img=\"home.png\"><child target=\"\" ",
                                0),
              0u);
    EXPECT_NE(Trace().find("Name : sales"), std::string::npos);

    // Other users see their pages and the pages just above them.
    Roles("clerk");
    // home is two levels above order and is not added, so sales moves up to the top. The temporary
    // document lives until the end of the full expression, long enough for Outline to walk it.
    EXPECT_EQ(Outline(store->MultiLevelMenuXML("", "")->document_element()), "sales(order),admin(users)");
    Roles("guest");
    EXPECT_EQ(ErrorOf([&] { store->MultiLevelMenuXML("", ""); }), "User Roles not defined for this user");
}

TEST_P(Menus, MultiLevelMenuTakesCaptionsInTheSessionLanguage) {
    // The French row has to match page "sales" although its name is in capitals; the German row
    // has to be ignored, so ORDER keeps its own caption.
    Exec("insert into kvlanguage (sname, dispname, compname, compcaption) values ('x', 'French', 'SALES', 'Ventes'),"
         " ('x', 'German', 'order', 'Auftrag')");
    // Lower case on purpose, as the table says "French": the language is matched without regard to
    // case.
    dbm->gf->Applanguage = "french";
    struct Case {
        const char* roles;
        const char* outline;
    } cases[] = {{"default", "HOME(Ventes(ORDER,REP,IREP),SITE),ADMIN(USERS)"}, {"clerk", "Ventes(ORDER),ADMIN(USERS)"}};
    // Both roles are tried, so the translation is checked for the full menu and for one limited by
    // grants.
    for (const Case& c : cases) {
        Roles(c.roles);
        EXPECT_EQ(Outline(store->MultiLevelMenuXML("", "")->document_element(), "name"), c.outline) << c.roles;
    }
}

TEST_P(Menus, FilterMenuHidesOnlyBelowAHiddenHeadingAndKeepsThePageCategories) {
    Roles("default");
    // With this category "users" drops out, being marked "it"; "site" stays, being marked "hr",
    // and so do the pages without a category.
    dbm->gf->pageaccess = "HR";
    TXmlDocument menu = store->MultiLevelFilterMenuXML();
    // hid1 disappears with its hidden heading. undp outlives its hidden parent page and comes out
    // below site, the level 1 page listed before it.
    EXPECT_EQ(Outline(menu->document_element()), "home(sales(order,rep,irep),site(undp)),admin(stemp,pop1)");
    // irep, stemp and pop1 have an empty target here, although the plain menu gives irep an
    // interactive view.
    EXPECT_EQ(Outline(menu->document_element(), "target"),
              "((tstruct.aspx?transid=sorder,iview.aspx?ivname=salesrep,),http://x/(tstruct.aspx?transid=bar)),(,)");
    const std::string trace = Trace();
    for (const char* line : {"Page Access Category : HR", "Step1", "Step2", "Step22", "Step3", "Step 4"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;

    // The granted pages are closed over all their ancestors.
    dbm->gf->pageaccess = "";
    Roles("clerk");
    // Unlike the plain menu for the same role, this one goes up past sales to home.
    EXPECT_EQ(Outline(store->MultiLevelFilterMenuXML()->document_element()), "home(sales(order)),admin(users)");
}

TEST_P(Menus, MenuInfoListsTheHeadingsOrThePagesUnderOne) {
    Roles("default");
    // Without a heading name only the modules are listed, so max is 0.
    EXPECT_EQ(Text(*store->GetMultiLevelMenuInfo("", "")),
              "<root max=\"0\"><parent target=\"home\" name=\"HOME\" img=\"home.png\"/>"
              "<parent target=\"admin\" name=\"ADMIN\" img=\"admin.png\"/></root>");

    // A hidden row is left out alone; the walk ends at the next module.
    TXmlDocument home = store->MultiLevelMenuXML("home", "0");
    // HID1 and UNDP stay although their parents are left out, and each hangs below the level 1
    // page listed before it.
    EXPECT_EQ(Outline(home->document_element(), "name"), "SALES(ORDER,REP,IREP,HID1),SITE(UNDP)");
    EXPECT_EQ(Outline(home->document_element(), "target"),
              "(tstruct.aspx?transid=sorder,iview.aspx?ivname=salesrep,iviewInteractive.aspx?ivname=intrep,"
              "tstruct.aspx?transid=x),http://x/(tstruct.aspx?transid=bar)");
    EXPECT_EQ(std::string(home->document_element().attribute("max").value()), "2");
    // The second argument goes with the level of the named heading: "0" for home, "1" for sales.
    EXPECT_EQ(Outline(store->GetMultiLevelMenuInfo("sales", "1")->document_element(), "name"), "ORDER,REP,IREP");

    dbm->gf->pageaccess = "hr";
    // USERS is missing because its category is "it"; the other two have none.
    EXPECT_EQ(Outline(store->GetMultiLevelMenuInfo("admin", "0")->document_element(), "name"), "STEMP,POP1");
    // Other users see the headings granted to them, or their pages under one.
    Roles("clerk");
    dbm->gf->pageaccess = "";
    EXPECT_EQ(Outline(store->GetMultiLevelMenuInfo("home", "0")->document_element(), "name"), "SALES(ORDER)");
    // Clerk holds no grant on a heading, so asking for the list of headings is refused just like
    // an unknown heading.
    for (const char* head : {"", "nosuch"})
        EXPECT_EQ(ErrorOf([&] { store->GetMultiLevelMenuInfo(head, "0"); }), "User Roles not defined for this user");
}

TEST_P(Menus, MenuHeadsWithTheirCallHomePageAndSecondOrThirdLevel) {
    Roles("default");
    fs::create_directories(dir.file("Velmar/shop"));
    // The stream is a temporary, closed at the end of the statement, so the file is on disk before
    // the store looks for it.
    std::ofstream(dir.file("Velmar/shop/home.html")) << "<html/>";
    TXmlDocument heads = store->MenuHeadInfo("shop", "", "");
    // home has a heading with pages of its own and gets call 3; admin has only pages directly
    // below it and gets call 2.
    EXPECT_EQ(Text(*heads),
              "<root><home group=\"true\" img=\"home.png\" visible=\"T\" parent=\"\" call=\"3\" wname=\"home.html\">"
              "HOME</home><admin group=\"true\" img=\"admin.png\" visible=\"T\" parent=\"\" call=\"2\""
              " wname=\"home.html\">ADMIN</admin></root>");
    // The folder name must match as it stands: another case, a path leading back to the same
    // folder and an empty name all give an empty wname.
    for (const char* app : {"Shop", "../Velmar/shop", ""})
        EXPECT_EQ(std::string(store->MenuHeadInfo(app, "", "")->document_element().first_child().attribute("wname")
                                  .value()),
                  "")
            << app;

    // A parent name inside a collected name is another page.
    AddPages({{16, 2, "stray", "p", "T", "ale", "", "", ""}});
    // The document is kept in a variable because the node taken from it is only a handle into it.
    TXmlDocument secondLevel = store->MenuHeadInfo("", "SALES", "2");
    const pugi::xml_node second = secondLevel->document_element().child("slevel");
    // The first entry is sales itself, whose parent is home, followed by its three pages. The page
    // with parent "ale" would add a fifth entry if parents were matched as parts of a name.
    EXPECT_EQ(Outline(second, "parent"), "home,sales,sales,sales");
    EXPECT_EQ(std::string(second.child("order").attribute("group").value()), "false");
    TXmlDocument thirdLevel = store->MenuHeadInfo("", "SALES", "3");
    const pugi::xml_node third = thirdLevel->document_element().child("tlevel");
    // The third level holds the pages alone, without the heading.
    EXPECT_EQ(Outline(third, "parent"), "sales,sales,sales");
    EXPECT_NE(Trace().find("Level 3"), std::string::npos);
    EXPECT_FALSE(FirstElementChild(store->MenuHeadInfo("", "No such", "2")->document_element().child("slevel")));
}

TEST_P(Menus, RowsWithoutTheirParentRowAreLeftOutOfTheTree) {
    Exec("delete from kvpages");
    // Only "ok" has its parent in the table. The order matters, because "deep" has no row before
    // it.
    AddPages({{1, 2, "deep", "p", "T", "x", "", "", ""},
              {2, 1, "lost", "p", "T", "y", "", "", ""},
              {3, 0, "top", "h", "T", "", "", "", ""},
              {4, 2, "skip", "p", "T", "z", "", "", ""},
              {5, 1, "ok", "p", "T", "top", "", "", ""}});
    Roles("default");
    // "deep" opens the list and becomes a top element despite its level; "lost" and "skip" come
    // later, find no parent and are dropped with a trace line each.
    EXPECT_EQ(Outline(store->MultiLevelMenuXML("", "")->document_element()), "deep,top(ok)");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Parent not found 1"), std::string::npos);
    EXPECT_NE(trace.find("Parent not found 2"), std::string::npos);

    Exec("delete from kvpages");
    // An empty table is no error: the root comes back alone, with -1 to tell it from a menu of
    // level 0 only.
    EXPECT_EQ(Text(*store->MultiLevelMenuXML("", "")), "<root max=\"-1\"/>");
}

TEST_P(Menus, PagesTableWithoutWebColumnGetsIt) {
    // The call below has to survive the failing query, add the column and still answer.
    Exec("alter table kvpages drop column webenable");
    Roles("default");
    // pop1 shows up now, since its 'f' went with the dropped column.
    EXPECT_EQ(Outline(store->MultiLevelMenuXML("", "")->document_element()),
              "home(sales(order,rep,irep),site),admin(users,pop1)");
    EXPECT_NE(Trace().find("Error : "), std::string::npos);
    // MariaDB lists the columns of all databases here, so the query is narrowed to the current
    // one; PostgreSQL shows only the connected database.
    EXPECT_EQ(Scalar("select character_maximum_length from information_schema.columns where"
                     " lower(table_name) = 'kvpages' and column_name = 'webenable'" +
                     std::string(kind == Server::PostgreSQL ? "" : " and table_schema = database()")),
              "1");
}

INSTANTIATE_TEST_SUITE_P(Servers, Menus, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// More granted pages than one IN list takes: the page query is several SELECTs in one.
TEST(MenuBatches, AThousandGrantedPagesAreReadInBatchesOfOneUnion) {
    // PostgreSQL alone, because generate_series makes the rows.
    AccessStore s(Server::PostgreSQL);
    // Five digits leave room for the order numbers up to 1000.
    s.Exec("alter table kvpages alter column ordno type numeric(5)");
    s.AddPages({{0, 0, "big", "h", "T", "", "", "", ""}});
    s.Exec("insert into kvpages (name, caption, blobno, type, visible, parent, ordno, levelno)"
           " select 'p' || g, 'P' || g, 1, 'p', 'T', 'big', g, 1 from generate_series(1, 1000) g");
    // The heading gets no grant; it must appear as the parent of granted pages.
    s.Exec("insert into kvuseraccess (rname, sname, stype, blobno) select 'clerk', 'p' || g, 'p', 1"
           " from generate_series(1, 1000) g");
    s.Roles("clerk");
    TXmlDocument menu = s.store->MultiLevelMenuXML("", "");
    const pugi::xml_node big = menu->document_element().child("parent");
    EXPECT_EQ(std::string(big.attribute("oname").value()), "big");
    // The exact count shows that no page is lost or doubled where one batch ends and the next
    // begins.
    EXPECT_EQ(std::distance(big.children().begin(), big.children().end()), 1000);
    EXPECT_NE(s.Trace().find(" Union all "), std::string::npos);
}

}  // namespace
}  // namespace kv
