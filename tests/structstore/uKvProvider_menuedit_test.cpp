/*
 * Runs menu edits against a small stored page tree and reads the whole tree back. Alter passes
 * AlterMenu an element that names a parent and lists the wanted children: a name stands for a page
 * already there, a target for a new one, and a page left out is deleted. Menu turns the table into
 * one string, so order, level and parent are compared at once. Roles decides who gets access rows
 * for new pages.
 */
#include <gtest/gtest.h>

#include "AccessFixtures.h"
#include "StoreFixtures.h"

namespace kv {
namespace {

using test::Server;

class MenuEditing : public test::OnBothServers<test::AccessStore> {
protected:
    // Sub-pages directly follow their parent in ordno with a higher level, so a page and all below
    // it form one unbroken range: that of Page3 is 2 to 4.
    MenuEditing() {
        Roles("admin");
        // inbox 1; A 2 with A1 3 and A11 4; B 5; C 6.
        AddPages({{1, 0, "inbox", "p", "T", "", "web", "", ""},
                  {2, 0, "Page3", "h", "T", "", "web", "", ""},
                  {3, 1, "Head7", "h", "T", "Page3", "web", "", ""},
                  {4, 2, "page12", "p", "T", "Head7", "web", "", ""},
                  {5, 0, "b", "p", "T", "", "web", "", ""},
                  {6, 0, "c", "p", "T", "", "web", "", ""}});
    }
    // "name:level:parent" in ordno order, the ordnos checked to run 1, 2, 3...
    std::string Menu() const {
        // Joining text with a null gives null, and both aggregates skip nulls, so without coalesce
        // a page whose parent is null would vanish from the string.
        const std::string concat = kind == Server::PostgreSQL
                                       ? "string_agg(name || ':' || levelno || ':' || coalesce(parent, ''), ',' order by ordno)"
                                       : "group_concat(concat(name, ':', levelno, ':', coalesce(parent, '')) order by ordno)";
        // Five pages numbered 1, 2, 3, 5, 6 would give 5 against 6, so a gap shows up here.
        EXPECT_EQ(Scalar("select count(*) from kvpages"), Scalar("select max(ordno) from kvpages"));
        return Scalar("select " + concat + " from kvpages");
    }
    void Alter(const std::string& level) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(level.c_str())) << level;
        store->AlterMenu(doc.document_element());
    }
    bool Traced(const std::string& line) const { return Trace().find(line) != std::string::npos; }
};

TEST_P(MenuEditing, PageLeftOutGoesWithItsSubPagesAndTheGapCloses) {
    // "B" finds page b despite its case. Leaving out Page3 removes ordnos 2 to 4, so b and c move
    // from 5 and 6 to 2 and 3; inbox stays although the list lacks it.
    Alter("<l name=\"velmarroot\"><p name=\"B\"/><p name=\"c\"/></l>");
    EXPECT_EQ(Menu(), "inbox:0:,b:0:,c:0:");
    for (const char* line : {"parent=velmarroot", "Checking Page3", "deleting Page3", "sord=2 eord=2", "sord=4 eord=4 cnt=3"})
        EXPECT_TRUE(Traced(line)) << line;
}

TEST_P(MenuEditing, NewPagesTakeTheirPlaceLevelAndNextNumber) {
    Roles("admin,default,sales");
    // A heading before b: b's level and place, the next "Head" number after Page3, Head7, page12.
    Alter("<l name=\"velmarroot\"><p name=\"Page3\"/><p target=\"Reports\"/><p name=\"b\"/><p name=\"c\"/></l>");
    // An entry without a url becomes a heading. The highest number in use is the 12 of page12, so
    // it is named Head13.
    EXPECT_EQ(Menu(), "inbox:0:,Page3:0:,Head7:1:Page3,page12:2:Head7,Head13:0:,b:0:,c:0:");
    EXPECT_EQ(Scalar("select concat(caption, type, visible, pagetype, blobno) from kvpages where name = 'Head13'"),
              "ReportshTweb1");
    // One row each for admin and sales; the role "default" is passed over.
    EXPECT_EQ(Scalar("select count(*) from kvuseraccess where sname = 'Head13' and stype = 'p'"), "2");
    EXPECT_EQ(Scalar("select count(*) from kvuseraccess where rname = 'default'"), "0");
    EXPECT_TRUE(Traced("Firing SQL insert into kvuseraccess(rname,sname,stype,blobno) values ('sales','Head13','p','1') <OK>"));

    // The last child of Page3 goes after its last sub-page, one level deeper.
    Alter("<l name=\"Page3\"><p name=\"Head7\"/><p target=\"Orders\" url=\"orders.htm\"/></l>");
    // Page14 lands behind page12, which lies within the range of Head7, and not directly after
    // Head7.
    EXPECT_EQ(Menu(), "inbox:0:,Page3:0:,Head7:1:Page3,page12:2:Head7,Page14:1:Page3,Head13:0:,b:0:,c:0:");
    EXPECT_EQ(Scalar("select props from kvpages where name = 'Page14'"), "orders.htm");

    // A parent that is not in the menu: appended at the top level.
    Alter("<l name=\"ghost\"><p target=\"Lost\" url=\"x\"/></l>");
    EXPECT_EQ(Menu(), "inbox:0:,Page3:0:,Head7:1:Page3,page12:2:Head7,Page14:1:Page3,Head13:0:,b:0:,c:0:,Page15:0:ghost");
}

// A page made at the top level stores an empty parent: it still belongs to that level.
TEST_P(MenuEditing, NewTopLevelPageIsSeenAtItsLevelAgain) {
    Alter("<l name=\"velmarroot\"><p name=\"Page3\"/><p name=\"b\"/><p name=\"c\"/><p target=\"End\" url=\"e\"/></l>");
    EXPECT_EQ(Menu(), "inbox:0:,Page3:0:,Head7:1:Page3,page12:2:Head7,b:0:,c:0:,Page13:0:");
    // Leaving the new page out deletes it, which shows that it was recognised as a child of the
    // top level.
    Alter("<l name=\"velmarroot\"><p name=\"Page3\"/><p name=\"b\"/><p name=\"c\"/></l>");
    EXPECT_EQ(Menu(), "inbox:0:,Page3:0:,Head7:1:Page3,page12:2:Head7,b:0:,c:0:");
}

TEST_P(MenuEditing, MoveReordersTheLevelWithSubPages) {
    // With move set, the list order becomes the menu order and a page takes its range along: Head7
    // and page12 follow Page3, and the new heading comes after them.
    Alter("<l name=\"velmarroot\" move=\"True\"><p name=\"c\"/><p name=\"page3\"/><p target=\"New\"/><p name=\"b\"/></l>");
    EXPECT_EQ(Menu(), "inbox:0:,c:0:,Page3:0:,Head7:1:Page3,page12:2:Head7,Head13:0:,b:0:");
    for (const char* line : {"Calling movemenu for  c", "movemenu for  cCompleted", "Parent LevelNo  0", "Parent Ordno  7",
                             "Next Sible  100000"})
        EXPECT_TRUE(Traced(line)) << line;
}

// A failure part-way leaves the menu as it was: no page deleted, no gap.
TEST_P(MenuEditing, FailedEditChangesNothing) {
    // The list also leaves out b and c, so they have to survive together with the failure to add
    // the new page.
    EXPECT_THROW(Alter("<l name=\"velmarroot\"><p name=\"Page3\"/><p target=\"" + std::string(60, 'x') + "\"/></l>"),
                 Exception);
    EXPECT_EQ(Menu(), "inbox:0:,Page3:0:,Head7:1:Page3,page12:2:Head7,b:0:,c:0:");
}

TEST_P(MenuEditing, RefusedRoleIsTracedAndPassedOver) {
    Exec("alter table kvuseraccess add constraint no_bad check (rname <> 'bad')");
    // "bad" comes first, so the row for sales shows that granting goes on after the refusal.
    Roles("bad,sales");
    Alter("<l name=\"velmarroot\"><p name=\"Page3\"/><p name=\"b\"/><p name=\"c\"/><p target=\"End\" url=\"e\"/></l>");
    EXPECT_EQ(Scalar("select count(*) from kvpages where name = 'Page13'"), "1");
    EXPECT_EQ(Scalar("select count(*) from kvuseraccess where sname = 'Page13'"), "1");
    EXPECT_TRUE(Traced("Firing SQL insert into kvuseraccess(rname,sname,stype,blobno) values ('bad','Page13','p','1') <error> "));
}

TEST_P(MenuEditing, NextPageNumberCountsPageAndHeadNumbers) {
    EXPECT_EQ(store->NextMenuPageNo(), 13);
    Exec("delete from kvpages");
    EXPECT_EQ(store->NextMenuPageNo(), 1);
    // The highest number is the 4 of "head 4", read despite the space and the lower case. Names
    // without digits add nothing, so the next number is 5.
    AddPages({{1, 0, "Page0", "p", "T", "", "web", "", ""}, {2, 0, "Pagex", "p", "T", "", "web", "", ""},
              {3, 0, "head 4", "p", "T", "", "web", "", ""}, {4, 0, "Page", "p", "T", "", "web", "", ""}});
    EXPECT_EQ(store->NextMenuPageNo(), 5);
}

INSTANTIATE_TEST_SUITE_P(Servers, MenuEditing, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
