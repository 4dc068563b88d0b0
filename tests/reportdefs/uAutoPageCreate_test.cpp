// Menu pages on PostgreSQL and MariaDB: the page document, its kvpages row, the access
// rows, the page details, the container counter, the page as one unit (alone, inside a
// caller's transaction, and against a second session saving at the same time), bad
// inputs, and the removal of a page.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReportDefFixtures.h"
#include "platform/rtl/Exception.h"
#include "reportdefs/uAutoPageCreate.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Rows = std::vector<std::vector<std::string>>;

// Fixture with one session on the server under test, the page tables and the page settings. Every
// page comes from Page(), so a test states only what differs from a plain report page and sets
// further fields on the result before saving.
class PageProject : public test::StoreSession {
public:
    explicit PageProject(test::Server server) : StoreSession(server) {
        test::CreatePageTables(*this);
        test::PageSettings(*dbm->gf);
    }

    // The caller owns the page but not its provider, which is handed over as a plain pointer and
    // has to outlive the page. Leaving out the last argument uses the fixture's own store; the
    // two-session test passes the provider of its second connection instead.
    std::unique_ptr<TAutoPageCreate> Page(const std::string& name, const std::string& caption,
                                          const std::string& stype = "iview", TKvProvider* on = nullptr) const {
        auto page = std::make_unique<TAutoPageCreate>();
        page->Kvp = on ? on : store.get();
        page->name = name;
        page->caption = caption;
        page->stype = stype;
        return page;
    }

    // The query runs through pg when that connection is set and otherwise through my, so one of
    // them must be connected. Rows come back as text on both servers, which lets one expectation
    // serve both.
    Rows Select(const std::string& sql) const { return pg ? pg->Rows(sql) : my->Rows(sql); }
    std::string Stored(const std::string& kind, const std::string& name) const {
        return test::Text(*store->GetStructure(kind, name, "", ""));
    }
};

using Pages = test::OnBothServers<PageProject>;

// Copies each child into a document of its own before turning it into text, so the root's
// attributes stay out of the result and can be checked separately.
std::string Children(const pugi::xml_document& doc) {
    std::string text;
    for (pugi::xml_node child : doc.document_element().children()) {
        pugi::xml_document one;
        one.append_copy(child);
        text += test::Text(one);
    }
    return text;
}

TEST_P(Pages, AReportPageOnAnEmptyTableIsStoredWithAccessDetailsAndCounter) {
    // The order cache file is planted before the save, so that its absence at the end proves that
    // the save removed it and not merely that nobody had written one.
    const std::string cache = dir.file("Structures/demo/pageorder.kvprops");
    std::filesystem::create_directories(dir.file("Structures/demo"));
    dir.write("Structures/demo/pageorder.kvprops", "old order");
    auto page = Page("SALES", "Sales");
    page->SavePageXML();

    EXPECT_EQ(page->pname, "PageIvSALES");
    // The page holds two siblings under the root: a container and the view placed in it. They are
    // tied by name only, through the view's parent attribute and the container's st attribute, so
    // renaming one without the other breaks the page.
    EXPECT_EQ(Children(page->GetPageXML()),
              "<Container1 paged=\"False\" align=\"Client\" cat=\"cntr\" parent=\"ClientPanel\" defpage=\"T\" "
              "tlhw=\"0,0,0,0\" st=\"view__SALES\"/>"
              "<view__SALES cat=\"iview\" name=\"SALES\" parent=\"Container1\" align=\"Client\"/>");
    const pugi::xml_node root = page->GetPageXML().document_element();
    for (const char* attribute : {"visible", "defpage"}) EXPECT_STREQ(root.attribute(attribute).value(), "T");
    EXPECT_STREQ(root.attribute("type").value(), "p");
    // ParentName was not set, so the attribute is absent altogether and not just empty.
    EXPECT_FALSE(root.attribute("parent"));
    EXPECT_STREQ(root.attribute("name").value(), "PageIvSALES");

    // The pagetype is a kind letter followed by the object's name, here "i" and "SALES". The table
    // was empty, so the order number is 1.
    EXPECT_THAT(Select("select caption, ordno, visible, type, pagetype, parent from kvpages"),
                ElementsAre(ElementsAre("Sales", "1", "T", "p", "iSALES", "")));
    EXPECT_THAT(Select("select rname, sname, stype, blobno from kvuseraccess"),
                ElementsAre(ElementsAre("sales", "PageIvSALES", "p", "1")));
    EXPECT_THAT(Select("select name, sname, stype from kvpagedetail"),
                ElementsAre(ElementsAre("PageIvSALES", "SALES", "i")));
    EXPECT_THAT(Trace(), HasSubstr("Firing SQL insert into kvuseraccess(rname,sname,stype,blobno) values "
                                   "('sales','PageIvSALES','p','1') <OK>"));
    EXPECT_THAT(Trace(), HasSubstr("update kvpages set ordno =  '1', visible = 'T', type = 'p' where name = "
                                   "'PageIvSALES'"));

    // The counter must agree in three places: the loaded properties, the flag that marks them as
    // changed, and the stored "app" document. Container1 above took its number from the same
    // counter.
    EXPECT_STREQ(dbm->gf->GlobalProps.attribute("LocalNum").value(), "1");
    EXPECT_TRUE(dbm->gf->IcompChanged);
    EXPECT_THAT(Stored("kvprops", "app"), HasSubstr("<props LocalNum=\"1\""));
    // The stored order document is still there but its root has no children left, so the order is
    // reset together with its cache file.
    EXPECT_FALSE(store->GetStructure("kvprops", "pageorder", "", "")->document_element().first_child());
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_FALSE(dbm->InTransaction());
}

// The cases share one project and run in order, so the container counter carries over: the three
// saves take Container1, Container2 and Container3, and the expected objects name those parents.
// Inserting or reordering a case shifts the numbers of those after it.
TEST_P(Pages, PageNamesAndTypesFollowTheKindOnThePage) {
    struct Case {
        const char *stype, *name;
        bool interactive;
        const char *page, *pagetype, *object, *letter;
    } cases[] = {
        {"tstruct", "salor", false, "PageTssalor", "tsalor",
         "<tstruct__salor cat=\"tstruct\" transid=\"salor\" parent=\"Container1\" align=\"Client\"/>", "t"},
        {"iview", "STOCK", true, "PageIvSTOCK", "nSTOCK",
         "<view__STOCK cat=\"iview\" name=\"STOCK\" parent=\"Container2\" align=\"Client\"/>", "i"},
        // A kind other than "tstruct" gets the report page.
        {"other", "LEDGER", false, "PageIvLEDGER", "iLEDGER",
         "<view__LEDGER cat=\"iview\" name=\"LEDGER\" parent=\"Container3\" align=\"Client\"/>", "i"},
    };
    for (const Case& c : cases) {
        // Each case gets its own caption, since a caption already in use would be stored with a
        // number added.
        auto page = Page(c.name, std::string("Caption ") + c.name, c.stype);
        // The flag changes only the pagetype's letter, from "i" to "n". The page name and the
        // letter in the detail row remain those of a report.
        page->InteractiveFlag = c.interactive;
        page->SavePageXML();
        const std::string where = std::string(" where name = '") + c.page + "'";
        EXPECT_EQ(Scalar("select pagetype from kvpages" + where), c.pagetype) << c.name;
        EXPECT_EQ(Scalar("select stype from kvpagedetail" + where), c.letter) << c.name;
        EXPECT_THAT(Children(page->GetPageXML()), HasSubstr(c.object)) << c.name;
    }

    // A second save on one object puts a second container on its page.
    auto stem = Page("SALES", "Sales");
    // The three cases used the numbers 1 to 3, so these two saves take 4 and 5, and Container5 is
    // the one added by the second save. That second save also turns the pagetype from kind and
    // name into "stem".
    stem->SavePageXML();
    stem->SavePageXML();
    EXPECT_EQ(Scalar("select pagetype from kvpages where name = 'PageIvSALES'"), "stem");
    EXPECT_TRUE(stem->GetPageXML().document_element().child("Container5"));
}

TEST_P(Pages, ACaptionInUseGetsTheOrderNumberAndAParentKeepsTheOrderUnset) {
    // Two different reports ask for the same caption. The second page has order number 2, and that
    // number is what makes its caption distinct: "Sales" becomes "Sales_2".
    Page("SALES", "Sales")->SavePageXML();
    Page("STOCK", "Sales")->SavePageXML();
    EXPECT_THAT(Select("select caption, ordno from kvpages where name = 'PageIvSTOCK'"),
                ElementsAre(ElementsAre("Sales_2", "2")));

    auto child = Page("LEDGER", "Ledger");
    child->ParentName = "Head1";
    child->SavePageXML();
    // With a parent the order number stays empty, while visible and type are filled in as they are
    // for a page without one.
    EXPECT_THAT(Select("select parent, ordno, visible, type from kvpages where name = 'PageIvLEDGER'"),
                ElementsAre(ElementsAre("Head1", "", "T", "p")));
    EXPECT_STREQ(child->GetPageXML().document_element().attribute("parent").value(), "Head1");
}

TEST_P(Pages, SavingAPageAgainReplacesItsRowAccessAndKeepsOneDetailRow) {
    Page("SALES", "Sales")->SavePageXML();
    // A row for a role outside the session's roles. It has to vanish with the second save, which
    // shows that the page's access is rebuilt from the current roles and not added to.
    Exec("insert into kvuseraccess (rname, sname, stype, blobno) values ('clerks', 'PageIvSALES', 'p', 1)");
    Page("SALES", "Sales")->SavePageXML();

    // The replaced row does not get its old number back: the first save used 1, so the second one
    // stores 2 even though the table holds a single page.
    EXPECT_THAT(Select("select ordno from kvpages where name = 'PageIvSALES'"), ElementsAre(ElementsAre("2")));
    EXPECT_THAT(Select("select rname from kvuseraccess"), ElementsAre(ElementsAre("sales")));
    EXPECT_EQ(Scalar("select count(*) from kvpagedetail"), "1");
}

TEST_P(Pages, ValuesAreQuotedForTheServerKind) {
    // The text holds a quote, and a backslash directly before another quote. MariaDB by default
    // reads a backslash in a literal as an escape and PostgreSQL does not, so quoting made for one
    // server would store a wrong value or break the statement on the other.
    const std::string caption = "O'Neil \\' sales", parent = "Top\\'1";
    dbm->gf->userroles = "o'ne\\il";
    Page("STOCK", caption)->SavePageXML();
    auto page = Page("SALES", caption);
    page->ParentName = parent;
    page->SavePageXML();

    // Sorted by name, PageIvSALES comes first although it was saved second, so the first row is
    // the one with the "_2" caption and the parent.
    EXPECT_THAT(Select("select caption, parent from kvpages order by name"),
                ElementsAre(ElementsAre(caption + "_2", parent), ElementsAre(caption, "")));
    EXPECT_THAT(Select("select distinct rname from kvuseraccess"), ElementsAre(ElementsAre("o'ne\\il")));
}

constexpr const char* kPropsRows = "select name, props from kvprops order by name";

TEST_P(Pages, BadInputsStoreNothing) {
    struct Case {
        const char* what;
        const char* app;
        const char* name;
        const char* error;
    } cases[] = {
        {"a LocalNum that is no integer", "<root><props LocalNum=\"x\"/></root>", "SALES",
         "'x' is not a valid integer value"},
        {"an app document without props", "<root><globals/></root>", "SALES", "have no props element"},
        {"no application properties", "<root/>", "SALES", "The application properties are not loaded"},
        {"a name that cannot name an element", "<root><props/></root>", "SA LES", "no valid XML element name"},
    };
    // The rows are compared as a whole before and after, so a changed counter and a newly added
    // order document would both show up.
    const auto propsBefore = Select(kPropsRows);  // the project's own "app" row
    for (const Case& c : cases) {
        pugi::xml_document app;
        app.load_string(c.app);
        // Replaces the loaded properties for each case, so that no case depends on what the one
        // before it left behind.
        dbm->gf->LoadAppProps(app);

        auto page = Page(c.name, "Sales");
        EXPECT_THAT(test::ErrorOf([&] { page->SavePageXML(); }), HasSubstr(c.error)) << c.what;
        // The page spreads over three tables, and a failure at any step must leave none of them
        // with a row.
        for (const char* table : {"kvpages", "kvuseraccess", "kvpagedetail"})
            EXPECT_EQ(Scalar(std::string("select count(*) from ") + table), "0") << c.what << ": " << table;
        EXPECT_EQ(Select(kPropsRows), propsBefore) << c.what;
        EXPECT_FALSE(dbm->InTransaction()) << c.what;
    }
}

TEST_P(Pages, InsideACallersTransactionAFailureUndoesOnlyThePage) {
    dbm->StartTransaction("proj");
    // A row of the caller's own, written before the page fails. It must survive the failure and be
    // there after the commit.
    store->ExecSQL("insert into kvpagedetail (name, sname, stype) values ('Other', 'x', 't')", "", "", false);
    pugi::xml_document noProps;
    noProps.load_string("<root><globals/></root>");
    dbm->gf->LoadAppProps(noProps);
    EXPECT_THAT(test::ErrorOf([&] { Page("SALES", "Sales")->SavePageXML(); }), HasSubstr("have no props element"));
    // The failed page must neither commit nor roll back the transaction it did not start; without
    // this check the Commit below would have nothing to act on.
    ASSERT_TRUE(dbm->InTransaction());
    dbm->Commit("proj");
    EXPECT_THAT(Select("select name from kvpagedetail"), ElementsAre(ElementsAre("Other")));
    EXPECT_EQ(Scalar("select count(*) from kvpages"), "0");

    // Puts usable properties back, because the failed save above ran on a document without a props
    // element.
    test::PageSettings(*dbm->gf);
    dbm->StartTransaction("proj");
    Page("SALES", "Sales")->SavePageXML();
    ASSERT_TRUE(dbm->InTransaction());
    dbm->RollBack("proj");  // the caller's transaction decides
    EXPECT_EQ(Scalar("select count(*) from kvpages"), "0");
}

// The first save leaves the counter at 1. Loading a document with 7 must win over that, so the
// next page is numbered 8 and not 2, both in memory and in the stored document.
TEST_P(Pages, PropertiesLoadedAgainNumberTheNextPageFromTheNewOnes) {
    Page("SALES", "Sales")->SavePageXML();
    pugi::xml_document app;
    app.load_string("<root><props LocalNum=\"7\"/></root>");
    dbm->gf->LoadAppProps(app);
    Page("STOCK", "Stock")->SavePageXML();
    EXPECT_STREQ(dbm->gf->GlobalProps.attribute("LocalNum").value(), "8");
    EXPECT_THAT(Stored("kvprops", "app"), HasSubstr("<props LocalNum=\"8\""));
}

TEST_P(Pages, TwoSessionsSavingAtOnceGetTwoOrderNumbers) {
    // A second manager with its own connection and its own trace and error files, so the first
    // session's logs hold only its own lines. It works on the same project and so on the same
    // tables.
    TDBManager other;
    other.gf->DoDebug().filename = dir.file("other_trace.txt");
    other.gf->DoDebug().Kvp_logfname = dir.file("other_errors.txt");
    other.ConnectToDatabase("proj");
    other.gf->StartPath = dir.path() + "/";
    test::PageSettings(*other.gf);
    TKvProvider otherStore(&other);

    // The first page is saved but not committed, which keeps its order number undecided for
    // everyone else. The second session may not pick a number until that is settled.
    dbm->StartTransaction("proj");
    Page("SALES", "Sales")->SavePageXML();
    std::atomic<bool> done{false};
    std::string error;
    // The flag is atomic because both threads use it while the second one runs. The error text is
    // a plain string and is therefore read only after the join.
    std::thread second([&] {
        error = test::ErrorOf([&] { Page("STOCK", "Stock", "iview", &otherStore)->SavePageXML(); });
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // This has to be an EXPECT: an ASSERT would leave the test while the thread is still joinable,
    // and destroying such a thread ends the whole program.
    EXPECT_FALSE(done) << "the second save must wait for the first one's transaction";
    // The commit must come before the join. The second save is waiting for this transaction, so
    // joining first would wait forever.
    dbm->Commit("proj");
    second.join();

    EXPECT_EQ(error, "");
    EXPECT_THAT(Select("select name, ordno from kvpages order by ordno"),
                ElementsAre(ElementsAre("PageIvSALES", "1"), ElementsAre("PageIvSTOCK", "2")));
}

TEST_P(Pages, ARefusedAccessRowIsLoggedAndTheOtherRolesGetTheirs) {
    // The refused role stands between two accepted ones, so the row for "buyers" proves that the
    // loop over the roles went on after the error.
    dbm->gf->userroles = "sales,a_role_name_longer_than_twenty,buyers";
    Page("SALES", "Sales")->SavePageXML();

    EXPECT_THAT(Select("select rname from kvuseraccess order by rname"),
                ElementsAre(ElementsAre("buyers"), ElementsAre("sales")));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uAutoPageCreate\\SavetoUserAccess - "));
    EXPECT_THAT(Trace(), HasSubstr("Firing SQL insert into kvuseraccess(rname,sname,stype,blobno) values "
                                   "('a_role_name_longer_than_twenty','PageIvSALES','p','1') <error> "));
}

TEST_P(Pages, RemovingAPageDeletesItsAccessThenItsRowAndOnlyLogsAFailure) {
    Page("SALES", "Sales")->SavePageXML();
    Page("STOCK", "Stock")->SavePageXML();
    auto remove = Page("SALES", "");
    // No save ran on this object, so the page name is set by hand; the removal works from pname
    // and not from the report's name.
    remove->pname = "PageIvSALES";
    remove->RemoveUserAccess();
    EXPECT_THAT(Select("select name from kvpages"), ElementsAre(ElementsAre("PageIvSTOCK")));
    EXPECT_THAT(Select("select sname from kvuseraccess"), ElementsAre(ElementsAre("PageIvSTOCK")));

    // Without the access table the first of the two deletions fails. The page row must then stay,
    // since removing it would leave access rows that point to no page.
    Exec("drop table kvuseraccess");
    remove->pname = "PageIvSTOCK";
    EXPECT_NO_THROW(remove->RemoveUserAccess());
    EXPECT_EQ(Scalar("select count(*) from kvpages"), "1");  // the page stays with its access unknown
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uAutoPageCreate\\RemoveUserAccess - "));
    EXPECT_THAT(Trace(), HasSubstr("Firing SQL delete from kvuseraccess where stype = 'p' and sname = 'PageIvSTOCK' "
                                   "<error> "));
}

TEST_P(Pages, TheDefaultPageOfAFormHasNoAccessNoParentAndLeavesTheAppDocument) {
    const auto appBefore = Select("select props from kvprops where name = 'app'");
    auto page = Page("salor", "Sales order", "tstruct");
    // A parent is set on purpose: the default page ignores it, and the stored row has an empty
    // parent and an order number.
    page->ParentName = "Head1";
    page->CreateDefaultPageForFormStore();

    EXPECT_THAT(Select("select name, ordno, parent, pagetype from kvpages"),
                ElementsAre(ElementsAre("PageTssalor", "1", "", "tsalor")));
    EXPECT_EQ(Scalar("select count(*) from kvuseraccess"), "0");
    EXPECT_THAT(Select("select name, sname, stype from kvpagedetail"),
                ElementsAre(ElementsAre("PageTssalor", "salor", "t")));
    EXPECT_EQ(page->pname, "");
    // The container counter moves on in memory only. The stored "app" document stays as it was,
    // unlike after SavePageXML, which writes both.
    EXPECT_STREQ(dbm->gf->GlobalProps.attribute("LocalNum").value(), "1");
    EXPECT_EQ(Select("select props from kvprops where name = 'app'"), appBefore);
    EXPECT_EQ(Scalar("select count(*) from kvprops where name = 'pageorder'"), "1");

    // Any other kind has no page: nothing is built or written, and no number is used.
    auto none = Page("x", "X", "chart");
    none->CreateDefaultPageForFormStore();
    EXPECT_THAT(Children(none->GetPageXML()), IsEmpty());
    EXPECT_EQ(Scalar("select count(*) from kvpages"), "1");
    EXPECT_STREQ(dbm->gf->GlobalProps.attribute("LocalNum").value(), "1");
}

// Runs each test above once per server. The generator puts the server's name into the test's name,
// so a failure shows which one it belongs to.
INSTANTIATE_TEST_SUITE_P(Servers, Pages, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
