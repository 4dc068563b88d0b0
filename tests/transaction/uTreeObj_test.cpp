// The tree of accounts on PostgreSQL and MariaDB: nodes added, deleted, moved and
// renamed keep one dense depth-first order, their levels and one link row per ancestor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/KvProviderSession.h"
#include "support/RecorderSession.h"
#include "transaction/uTreeObj.h"

namespace kv {
namespace {

using test::Server;
using Rows = std::vector<std::vector<std::string>>;

// The tree of accounts: tables acctree and acctreelink.
std::unique_ptr<TTreeObj> AccountTree(TDBManager& dbm, TKvProvider& kvp) {
    // The tree holds plain pointers to dbm and kvp, so both must outlive it.
    auto t = std::make_unique<TTreeObj>();
    t->DBM = &dbm;
    t->kvp = &kvp;
    t->TreeTable = "acctree";
    t->TreeLink = "acctreelink";
    return t;
}

// Runs each test on both servers, with new tables and a tree over them. Tests change the tree
// through TTreeObj and then read the tables directly, so a result does not rest on the class's own
// reading.
class TreeObj : public ::testing::TestWithParam<Server> {
protected:
    TreeObj() : s(GetParam()) {
        s.Exec("create table acctree (treeid numeric(20), parent numeric(20), recordid numeric(20), treeorder int,"
               " treelevel int, name varchar(40), gori varchar(1), transid varchar(10), ptable varchar(30),"
               " pfield varchar(30))");
        s.Exec("create table acctreelink (parent numeric(20), child numeric(20))");
        tree = AccountTree(*s.dbm, *s.store);
    }
    // Node `id` named `name` for record id * 10.
    void Add(const std::string& name, TRecordId parent, TRecordId id) {
        // Record ids are ten times the node ids, so a method that mixes up the two finds nothing
        // or the wrong number: node 3 belongs to record 30.
        tree->TreeAdd(name, "i", "acc", "acc", "accname", parent, id, id * 10);
    }
    // Only the client of the server under test is set, so pg tells which one to ask.
    Rows Query(const std::string& sql) { return s.pg ? s.pg->Rows(sql) : s.my->Rows(sql); }
    // Node names in tree order, each with its level.
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (const auto& row : Query("select name, treelevel from acctree order by treeorder"))
            names.push_back(row[0] + ":" + row[1]);
        return names;
    }
    // The order is 1..n without gaps, every sub-tree stands together right after its
    // root, levels follow the parents, and the links name exactly each node's ancestors.
    void ExpectTreeIsSound() {
        const Rows nodes = Query("select treeid, parent, treeorder, treelevel from acctree order by treeorder");
        // Works as a stack while the nodes are read in tree order.
        std::vector<std::string> path;  // the ancestors of the node in hand, top first
        std::map<std::string, std::set<std::string>> ancestors;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::string& id = nodes[i][0];
            const std::string& parent = nodes[i][1];
            // Drops finished branches until the parent is on top. With Assets, Stores and Pens on
            // the path, Ink under Stores removes Pens; Bank under Assets then removes Ink and
            // Stores. A top node has parent 0, which is no node's id, and so empties the path.
            EXPECT_EQ(nodes[i][2], IntToStr(static_cast<int>(i) + 1)) << "order of node " << id;
            while (!path.empty() && path.back() != parent) path.pop_back();
            // If the parent is not on the path, the loop above has emptied it, and a node that
            // names a parent then fails here.
            EXPECT_TRUE(parent == "0" ? path.empty() : !path.empty()) << "node " << id << " is apart from its parent";
            EXPECT_EQ(nodes[i][3], IntToStr(static_cast<int>(path.size()) + 1)) << "level of node " << id;
            // Taken before the node itself is pushed, since a node is not linked to itself.
            ancestors[id] = std::set<std::string>(path.begin(), path.end());
            path.push_back(id);
        }
        std::map<std::string, std::set<std::string>> linked;
        // Gives each node an entry, empty at first. Top nodes have no link rows, and without this
        // they would be in ancestors but not in linked, and the maps would differ.
        for (const auto& node : nodes) linked[node[0]];
        for (const auto& row : Query("select parent, child from acctreelink")) linked[row[1]].insert(row[0]);
        EXPECT_EQ(linked, ancestors);
    }

    // Declared before tree, because the tree points into the session and has to be destroyed
    // first.
    test::StoreSession s;
    std::unique_ptr<TTreeObj> tree;
};

// Assets(1): Stores(2) with Pens(3) and Ink(4); Cash(5) on top; then Bank(6) under Assets.
TEST_P(TreeObj, NodesGoAfterTheLastDescendantOfTheirParentAndLinkToEveryAncestor) {
    Add("Assets", 0, 1);
    EXPECT_EQ(Query("select treeorder, treelevel, recordid from acctree"), (Rows{{"1", "1", "10"}}));
    EXPECT_EQ(s.Scalar("select count(*) from acctreelink"), "0");
    Add("Stores", 1, 2);
    Add("Pens", 2, 3);
    Add("Ink", 2, 4);
    Add("Cash", 0, 5);
    // The last descendant of Assets is Ink at place 4, so Bank takes place 5 and Cash moves from 5
    // to 6.
    Add("Bank", 1, 6);
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1", "Stores:2", "Pens:3", "Ink:3", "Bank:2", "Cash:1"));
    ExpectTreeIsSound();

    // The name is looked for among the children of the given node, without regard to case. Node 5
    // has no children, so the same name is free there.
    EXPECT_TRUE(tree->duplicate("stores", 1));
    EXPECT_TRUE(tree->duplicate("STORES", 1));
    EXPECT_FALSE(tree->duplicate("Stores", 5));
    // The apostrophe must not end the string inside the statement.
    EXPECT_FALSE(tree->duplicate("o'Brien", 1));
    // The answer is the record of the node asked for, 40 for node 4, not the 20 of its parent
    // Stores; an unknown node gives 0.
    EXPECT_EQ(tree->GetPRecordid(4), 40);
    EXPECT_EQ(tree->GetPRecordid(99), 0);
    tree->TreeEdit(4, "Ink's");
    EXPECT_EQ(s.Scalar("select name from acctree where treeid = 4"), "Ink's");
}

// Ids of 16 digits, one more than a double holds, link the right nodes.
TEST_P(TreeObj, SixteenDigitIdsLinkExactly) {
    // This is 2 to the power of 53 plus 1. As a double it would become 9007199254740992, and the
    // child's id ending in 995 would become one ending in 996, so a detour through floating point
    // shows up in the link row.
    const TRecordId big = 9007199254740993;
    Add("Assets", 0, big);
    Add("Cash", big, big + 2);
    EXPECT_EQ(Query("select parent, child from acctreelink"), (Rows{{"9007199254740993", "9007199254740995"}}));
    EXPECT_EQ(tree->GetPRecordid(big + 2), (big + 2) * 10);
}

TEST_P(TreeObj, ANodeUnderAParentThatDoesNotExistIsRefused) {
    Add("Assets", 0, 1);
    try {
        Add("Lost", 99, 2);
        // Reached only if no exception came, so a silent success fails the test.
        ADD_FAILURE() << "added";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Unable to Create Node: parent node 99 not found in acctree");
    }
    // The refused node must leave no trace in the tree.
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1"));
}

TEST_P(TreeObj, DeletingANodeClosesItsGapAndAMissingNodeChangesNothing) {
    Add("Assets", 0, 1);
    Add("Stores", 1, 2);
    Add("Pens", 2, 3);
    Add("Cash", 0, 4);
    // A node can be named by its id or, with 0 as the id, by its record: record 10 is Assets,
    // which has Stores, and node 2 is Stores, which has Pens.
    EXPECT_TRUE(tree->isChildExists(0, 10));
    EXPECT_TRUE(tree->isChildExists(2, 0));
    EXPECT_FALSE(tree->isChildExists(0, 30));
    // A record without a node has no children (node 0 would stand for the top nodes).
    EXPECT_FALSE(tree->isChildExists(0, 777));

    tree->TreeDel(0, 0, 777);
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1", "Stores:2", "Pens:3", "Cash:1"));
    tree->TreeDel(0, 0, 30);  // by record id
    // Pens leaves place 3, and Cash moves from 4 to 3.
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1", "Stores:2", "Cash:1"));
    ExpectTreeIsSound();
    tree->TreeDel(4, 0, 0);  // by node id
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1", "Stores:2"));
    ExpectTreeIsSound();
}

TEST_P(TreeObj, ALeafMovesToTheTakenPlaceOfASibling) {
    Add("Assets", 0, 1);
    Add("Pens", 1, 2);
    Add("Ink", 1, 3);
    Add("Paper", 1, 4);
    Add("Cash", 0, 5);
    // Paper takes place 2 from Pens, and Pens and Ink move on to 3 and 4. Cash, behind the
    // siblings, keeps place 5.
    tree->SortN("Paper", "Pens", 4, 1, "Assets", "acc");
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1", "Paper:2", "Pens:2", "Ink:2", "Cash:1"));
    ExpectTreeIsSound();
    tree->SortN("Paper", "Cash", 4, 1, "Assets", "acc");  // no sibling Cash under Assets: nothing moves
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1", "Paper:2", "Pens:2", "Ink:2", "Cash:1"));
    // Now the move goes down the order. Ink stays at place 4 and Paper ends at 3, directly before
    // it, because Pens has moved up to 2.
    tree->SortN("Paper", "Ink", 4, 1, "Assets", "acc");
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1", "Pens:2", "Paper:2", "Ink:2", "Cash:1"));
    ExpectTreeIsSound();
    // Top nodes have parent 0 and go by the parent name Root.
    tree->SortN("Cash", "Assets", 5, 0, "Root", "acc");
    EXPECT_EQ(s.Scalar("select treeorder from acctree where treeid = 5"), "1");
}

TEST_P(TreeObj, TheLinkTableIsRebuiltFromTheTree) {
    Add("Assets", 0, 1);
    Add("Stores", 1, 2);
    Add("Pens", 2, 3);
    s.Exec("delete from acctreelink");
    // A wrong row that makes Pens an ancestor of Assets. The rebuild has to remove it as well as
    // restore the links 1 to 2, 1 to 3 and 2 to 3.
    s.Exec("insert into acctreelink values (3, 1)");
    EXPECT_EQ(tree->FixTreeLink(), "Finished successfully");
    ExpectTreeIsSound();
}

TEST_P(TreeObj, TheParentValueOfATransactionIsWrittenWholeAndAFailureIsLogged) {
    // The table starts without parentid, so writing that column fails, while parentval still has
    // to arrive.
    s.Exec("create table acc (accid numeric(20), parentval varchar(40))");
    s.Exec("insert into acc values (10, null)");
    tree->UpdateParentid(10, 20, "acc", "Stores, north");  // parentid is missing: logged, and on
    EXPECT_EQ(s.Scalar("select parentval from acc"), "Stores, north");
    EXPECT_THAT(s.ErrorLog(), ::testing::HasSubstr("\\uTreeObj\\UpdateParentid - "));
    // With the column in place both values are written, and the apostrophe in the value is kept.
    s.Exec("alter table acc add parentid numeric(20)");
    tree->UpdateParentid(10, 20, "acc", "o'Neil");
    EXPECT_EQ(Query("select parentid, parentval from acc"), (Rows{{"20", "o'Neil"}}));
}

// Two sessions add under one parent: the second waits for the first one's transaction.
TEST_P(TreeObj, TwoSessionsAddingUnderOneParentTakeTurns) {
    Add("Assets", 0, 1);
    Add("Cash", 0, 2);
    TDBManager dbm;  // a second connection to the same database
    // The second session logs to a file of its own, apart from the first one's.
    dbm.gf->DoDebug().Kvp_logfname = s.dir.file("errors2.txt");
    dbm.ConnectToDatabase("proj");
    TKvProvider kvp(&dbm);
    const auto other = AccountTree(dbm, kvp);

    // The transaction stays open over the sleep below, so whatever Add locks is held until the
    // commit.
    s.dbm->StartTransaction("proj");
    Add("Pens", 1, 3);
    std::atomic<bool> firstCommitted = false, secondSawCommit = false;
    std::thread second([&] {
        dbm.StartTransaction("proj");
        other->TreeAdd("Ink", "i", "acc", "acc", "accname", 1, 4, 40);
        // Read directly after TreeAdd returns. If the second session had not waited, it would get
        // here during the sleep and read false.
        secondSawCommit = firstCommitted.load();
        dbm.Commit("proj");
    });
    // Gives the second session time to reach the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Set before the commit, because the second session may run on as soon as the lock is
    // released. Set after it, the flag could still read false although the waiting worked.
    firstCommitted = true;
    s.dbm->Commit("proj");
    // The thread uses local variables by reference, and the tree is read only when both commits
    // are done.
    second.join();
    EXPECT_TRUE(secondSawCommit);
    // Which child comes first depends on the server's snapshot of the parent's place.
    using ::testing::AnyOf;
    EXPECT_THAT(Order(), ::testing::ElementsAre("Assets:1", AnyOf("Pens:2", "Ink:2"), AnyOf("Pens:2", "Ink:2"), "Cash:1"));
    ExpectTreeIsSound();
}

INSTANTIATE_TEST_SUITE_P(Servers, TreeObj, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// ---- Statement texts of the kinds without a server here

std::vector<std::string> Queries(const test::StatementRecorder& r) {
    // Keeps just the queries, in the order they were made, and leaves out the other recorded
    // entries.
    std::vector<std::string> texts;
    for (const auto& e : r.Entries())
        if (e.kind == test::StatementRecorder::EntryKind::Query) texts.push_back(e.sql);
    return texts;
}

// The lock clause and the null function are set by hand for the database kind, as the statement
// texts are built from them. The returned tree points into session, which has to outlive it.
std::unique_ptr<TTreeObj> RecordedTree(test::RecorderSession& session, const char* forupdate, const char* sqlNull) {
    session.dbm->gf->forupdate = forupdate;
    session.dbm->gf->SqlNull = sqlNull;
    session.recorder->DeclareTable("acctree", {"treeid", "parent", "recordid", "treeorder", "treelevel", "name"});
    session.recorder->DeclareTable("acctreelink", {"parent", "child"});
    return AccountTree(*session.dbm, *session.store);
}

TEST(TreeObjTexts, OracleFindsSiblingsByItsOuterJoinMarker) {
    test::RecorderSession session("oracle");
    // The (+) marker keeps top nodes, which have no parent row b, in the result. For them nvl puts
    // Root in place of the missing name, so Paper at the top compares as PaperRoot.
    const std::string sibling = "select a.treeorder from acctree a,acctree b where a.parent =  b.treeid(+)"
                                " and a.name||nvl(b.name,'Root')=:nm";
    // The answer has a column but no rows, so no sibling is found and the locking query starts
    // from place 0. The sibling text comes up twice unchanged, since the name is bound as :nm.
    session.recorder->Answer(sibling, {"treeorder"}, {});
    RecordedTree(session, " for update ", "nvl")->SortN("Paper", "Pens", 4, 0, "Root", "acc");
    EXPECT_THAT(Queries(*session.recorder),
                ::testing::ElementsAre("select * from acctree where treeorder >= 0 for update ", sibling, sibling));
}

TEST(TreeObjTexts, TheMsSqlLockHintFollowsTheTableName) {
    test::RecorderSession session("ms sql");
    // Node 7 is given place 3 at level 1, which is why the expected lock below starts at
    // treeorder>=3.
    session.recorder->Answer("select treeid,parent,treeorder,treelevel from acctree where treeid=7",
                             {"treeid", "parent", "treeorder", "treelevel"}, {{"7", "0", "3", "1"}});
    // Here the hint has to stand between the table name and where, whereas the for update of the
    // Oracle test closes the statement.
    const std::string lock = "select * from acctree with(holdlock,rowlock)  where treeorder>=3";
    session.recorder->Answer(lock, {"treeid"}, {});
    RecordedTree(session, " with(holdlock,rowlock) ", "isnull")->TreeAdd("Pens", "i", "acc", "acc", "accname", 7, 8, 80);
    // Adding a node makes other queries too; the test asks only that the locking one is among
    // them.
    EXPECT_THAT(Queries(*session.recorder),
                ::testing::Contains(lock));
}

}  // namespace
}  // namespace kv
