/*
 * Runs the steps updateinbox and alterkvcustomviewstable through TupdateMgr and checks what they
 * leave in the tables, the trace and the step record. Two suites work against PostgreSQL and
 * MariaDB: the fixture opens a store, the test seeds rows, RunStep executes one step by its key,
 * and Rows or GetStructure reads the outcome back. The last test uses a RecorderSession, which
 * replies with prepared results, so that a refusal or a short copy can be staged and the
 * statements compared as text. Tables and answers must be in place before RunStep, because the
 * step decides by what it finds there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "StepRuns.h"
#include "structstore/AccessFixtures.h"
#include "support/RecorderSession.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {
namespace {

using test::Count;
using test::Joined;
using test::Lit;
using test::RecorderSession;
using test::RunStep;
using test::Server;
using test::StoreSession;

// Joins the names of the direct children in document order, with a comma before each name but the
// first. Grandchildren are not visited, and a root without children gives an empty string.
std::string ChildNames(pugi::xml_node root) {
    std::string out;
    for (pugi::xml_node child : root.children()) out += (out.empty() ? "" : ",") + std::string(child.name());
    return out;
}

// The server comes in as the test parameter and goes straight to ServerStore, so each test body
// runs once per server against a store of its own kind.
class ServerSteps : public ::testing::TestWithParam<Server>, public test::ServerStore {
protected:
    ServerSteps() : ServerStore(GetParam()) {}
};

// ---- updateinbox

using InboxStep = ServerSteps;

TEST_P(InboxStep, ThePageAndTheReportAreStoredAndTheFilesGo) {
    Exec("insert into kvpages (name, caption, blobno, props) values ('inbox', 'Old', 1, '<root/>')");
    TupdateMgr mgr(*store);
    int steps = 0;
    // The callback must be set before RunStep; the count then shows that progress is reported at
    // every stage and not just at the end.
    mgr.pb = [&steps] { ++steps; };
    const TStepRecord record = RunStep(mgr, "updateinbox");
    EXPECT_FALSE(record.Failed()) << record.endError;
    EXPECT_EQ(steps, 1 + 1 + 4);  // the run, the entry, one per statement
    EXPECT_NE(Trace().find("Executing UpdateInbox"), std::string::npos);
    EXPECT_NE(Trace().find("Firing SQL insert into iviews (name,caption,blobno) values('inbox','Inbox','1') <OK>"),
              std::string::npos);
    // Both names are relative, so the check looks in the working directory of the test process,
    // not in the store's own folder.
    EXPECT_FALSE(std::filesystem::exists("ap.xml"));
    EXPECT_FALSE(std::filesystem::exists("ii.xml"));
    // Rows puts commas between columns and bars between rows. The caption has changed from the
    // seeded Old to Inbox, which shows that the existing page row was replaced rather than kept.
    EXPECT_EQ(Rows("select caption, visible from kvpages where name = 'inbox'"), "Inbox,F");

    const TXmlDocument page = store->GetStructure("kvpages", "inbox", "", "");
    EXPECT_EQ(ChildNames(page->document_element()), "inboxiview,view__inbox");
    EXPECT_EQ(std::string(page->document_element().child("inboxiview").attribute("tlhw").value()), "0,0,645,1022");

    const TXmlDocument report = store->GetStructure("iviews", "inbox", "", "");
    const pugi::xml_node root = report->document_element();
    EXPECT_EQ(ChildNames(root), "iview,comps,readflag,sname,msgfrom,msgtime,recordid,msg,actions,dtasks,usergroupno,"
                                "row1,hyperlinks");
    // The expected text repeats one name fourteen times and ends in a comma, so the loop adds the
    // comma after each name instead of between them.
    std::string tasks;
    for (int i = 0; i < 14; ++i) tasks += "msgdel,";
    EXPECT_EQ(std::string(root.child("dtasks").text().get()), tasks);
    EXPECT_EQ(std::string(root.child("usergroupno").child("a1").text().get()), "Task1 ");
    // The doubled and trailing spaces belong to the stored text. The comparison is exact, so
    // tidying them here would make the test fail.
    EXPECT_EQ(std::string(root.child("row1").child("a2").text().get()),
              "select  readflag,msgfrom, msgtime ,msg,sname,recordid   from  msgs{usergroupno} order by msgno desc     ");
    EXPECT_EQ(std::string(root.child("msg").child("a9").text().get()), "[Arial,8,clBlack,,False,False,False,False]");
    EXPECT_EQ(std::string(root.child("comps").child("btn5").attribute("img").value()), "preveiw.bmp");
    EXPECT_EQ(std::string(root.child("actions").child("msgdel").child("r1").child("param1").child("exprset")
                              .child("l0").text().get()),
              "firesql({d11},{delete from msgs}+usergroupno+{ where msgfrom = :msgfrom and msgtime = :msgtime} )");
    EXPECT_EQ(std::string(root.child("hyperlinks").child("h1").child("p1").attribute("v").value()), ":recordid");
}

INSTANTIATE_TEST_SUITE_P(Servers, InboxStep, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// ---- alterkvcustomviewstable

class CustomViews : public ServerSteps {
protected:
    // Runs after the base has opened the store, and has to drop the table first because it exists
    // there in a different layout.
    CustomViews() {
        // The table as it was: one document per form, under "l" + transid, and an old key.
        Exec("drop table kvcustomviews");
        Exec("create table kvcustomviews (name varchar(25) not null, caption varchar(25), props text, blobno "
             "numeric(3) not null, createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby "
             "varchar(25), updatedon varchar(25), updatedby varchar(25), readonly varchar(1), updusername "
             "varchar(25), primary key (name, blobno))");
        // v1 and v2 each name one list view in their cond, while v3 has no cond at all. The
        // differing case of OPEN and closed tests that names are matched without regard to case.
        Views("lsinv", "<root><v1><cond name=\"OPEN\"/></v1><v2><cond name=\"closed\"/></v2><v3/></root>");
        Views("lpo", "<root><v4><cond name=\"allv\"/></v4></root>");
        // Open and open differ only by case and user, so each must get a row of its own. The x row
        // has no transid, and none has a transid without a document. The last row names allv for
        // po, yet the views of lpo are expected to reach nobody.
        for (const char* row : {"'Open', 'ann', 'sinv'", "'open', 'bob', 'sinv'", "'Closed', 'ann', 'sinv'",
                                "'x', 'ann', ''", "'nov', 'ann', 'none'", "'allv', 'All', 'po'"})
            Exec(std::string("insert into lviews (name, username, transid, blobno) values (") + row + ", 1)");
    }
    // The name doubles as the caption, and blobno is fixed at 1, so a name can be stored only once
    // under the table's primary key.
    void Views(const std::string& name, const std::string& props) const {
        Exec("insert into kvcustomviews (name, caption, props, blobno) values (" + Lit(name) + ", " + Lit(name) +
             ", " + Lit(props) + ", 1)");
    }
    // Reads back one split document by its full key of name, user and transid, and reduces it to
    // the names of the views in it.
    std::string Kept(const std::string& name, const std::string& user, const std::string& transid) const {
        return ChildNames(store->GetStructure("kvcustomviews", name, "", "", user, transid)->document_element());
    }
};

TEST_P(CustomViews, EachListViewGetsTheViewsThatNameItAndTheRestIsNamed) {
    TupdateMgr mgr(*store);
    const TStepRecord record = RunStep(mgr, "alterkvcustomviewstable");
    // Only ended is checked here, since this run does report a failure for lpo further down
    // although it gets to its end.
    EXPECT_FALSE(record.ended) << record.endError;
    // From v1, v2 and v3, the list view Open keeps v1, whose cond says OPEN, and v3, which names
    // nobody. v2 belongs to closed and is left out.
    EXPECT_EQ(Kept("Open", "ann", "sinv"), "v1,v3");
    EXPECT_EQ(Kept("open", "bob", "sinv"), "v1,v3");
    EXPECT_EQ(Kept("Closed", "ann", "sinv"), "v2,v3");
    EXPECT_EQ(Kept("nov", "ann", "none"), "");
    // An empty list of names does not by itself show that a row was written, so the row for none
    // is counted as well.
    EXPECT_EQ(Rows("select count(*) from kvcustomviews where transid = 'none'"), "1");
    EXPECT_EQ(Rows("select count(*) from kvcustomviews where name = 'x'"), "0");
    // The two documents seeded by the constructor, lsinv and lpo, both remain in the copy,
    // including the one that was split successfully.
    EXPECT_EQ(Rows("select count(*) from tmp_kvcustomviews"), "2");
    // Left undone: the step fails, naming the table they wait in.
    EXPECT_EQ(Joined(record.failures), "the custom views lpo stay only in tmp_kvcustomviews: no list view received "
                                       "them, and a re-run does not take them up; give them to a list view by hand");
    // MariaDB calls every primary key PRIMARY and lists the keys of all databases, hence the extra
    // filter on the current one. PostgreSQL keeps the constraint's own name. The order by matters
    // because the sequence of the key columns is compared too.
    EXPECT_EQ(Rows("select lower(column_name) from information_schema.key_column_usage where lower(table_name) = "
                   "'kvcustomviews' and lower(constraint_name) " +
                   std::string(onPg() ? "= 'pk_kvcustomviews_00001'" : "= 'primary' and table_schema = database()") +
                   " order by ordinal_position"),
              "name|username|transid|blobno");

    // The columns stand now: a second run changes nothing.
    const TStepRecord again = RunStep(mgr, "alterkvcustomviewstable");
    EXPECT_TRUE(again.statements.empty());
    EXPECT_EQ(Joined(again.notes), "kvcustomviews has transid and username, or is missing: nothing to split");
    EXPECT_EQ(Kept("Closed", "ann", "sinv"), "v2,v3");
}

INSTANTIATE_TEST_SUITE_P(Servers, CustomViews, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// Nothing is deleted unless a complete copy stands, and on MS SQL the key is found by its name.
TEST(CustomViewsRecorded, TheRowsGoOnlyAfterACompleteCopy) {
    // One staged run: failWhen is a piece of the statement to refuse, empty for none, and copied
    // is the row count reported for tmp_kvcustomviews, while the source table reports 2 in each
    // case.
    struct Case {
        const char* what;
        const char* failWhen;
        const char* copied;
        bool deletes;
    };
    // In the first two cases the counts agree, 2 and 2, so the refusal alone has to stop the
    // delete. In the third nothing is refused and the count of 1 against 2 has to stop it.
    const Case cases[] = {
        {"refused column", "[username]", "2", false},
        {"refused copy", "create table tmp_kvcustomviews", "2", false},
        {"short copy", "", "1", false},
        {"complete copy", "", "2", true},
    };
    for (const Case& c : cases) {
        RecorderSession s("ms sql");
        s.recorder->DeclareTable("kvcustomviews", {"name", "caption", "props", "blobno"});
        s.recorder->DeclareTable("lviews", {"name", "username", "transid"});
        s.recorder->Answer("select count(*) as n from tmp_kvcustomviews", {"n"}, {{c.copied}});
        s.recorder->Answer("select count(*) as n from kvcustomviews", {"n"}, {{"2"}});
        // No names come back, so there are no views to hand out and the outcome of the step
        // depends on the copy and the key alone.
        s.recorder->Answer("select distinct name from tmp_kvcustomviews", {"name"}, {});
        s.recorder->Answer("SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc LIKE "
                           "'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = 'kvcustomviews'",
                           {"NameofConstraint"}, {{"PK__kvcustom__72E12F1A"}});
        if (*c.failWhen) s.recorder->FailWhen(c.failWhen, "refused by the test", "", 1);
        TupdateMgr mgr(*s.store);
        const TStepRecord record = RunStep(mgr, "alterkvcustomviewstable");
        const std::string executed = Joined(s.recorder->Executed());
        EXPECT_EQ(Count(executed, "delete from kvcustomviews"), c.deletes ? 1 : 0) << c.what << ": " << executed;
        // A run that keeps the rows must also report a failure; otherwise an unfinished conversion
        // would look like a finished one.
        EXPECT_EQ(record.Failed(), !c.deletes) << c.what;
        if (c.deletes) {
            // The bar is the separator Joined puts between statements, so this text also proves
            // that the drop comes directly before the add, and that the key returns under the name
            // it was found by.
            EXPECT_NE(executed.find("alter table kvcustomviews drop constraint PK__kvcustom__72E12F1A|alter table "
                                    "kvcustomviews add constraint PK__kvcustom__72E12F1A primary key "
                                    "(name,username,transid,blobno)"),
                      std::string::npos)
                << executed;
        }
    }
    // A table without a key gets the name the other kinds use, not an empty one.
    RecorderSession s("ms sql");
    s.recorder->DeclareTable("kvcustomviews", {"name", "caption", "props", "blobno"});
    s.recorder->DeclareTable("lviews", {"name", "username", "transid"});
    s.recorder->Answer("select count(*) as n from tmp_kvcustomviews", {"n"}, {{"0"}});
    // Zero rows in the table and zero in the copy count as a complete copy, so an empty table goes
    // on to the new key as well.
    s.recorder->Answer("select count(*) as n from kvcustomviews", {"n"}, {{"0"}});
    s.recorder->Answer("select distinct name from tmp_kvcustomviews", {"name"}, {});
    // The empty result stands for a table without a primary key, which leaves no name to take
    // over.
    s.recorder->Answer("SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc LIKE "
                       "'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = 'kvcustomviews'",
                       {"NameofConstraint"}, {});
    TupdateMgr mgr(*s.store);
    EXPECT_FALSE(RunStep(mgr, "alterkvcustomviewstable").Failed());
    EXPECT_EQ(s.recorder->Executed().back(),
              "alter table kvcustomviews add constraint PK_KVCUSTOMVIEWS_00001 primary key (name,username,transid,blobno)");
}

}  // namespace
}  // namespace kv
