// Loading, deleting and cancelling through the engine on a PostgreSQL project: the record
// lock (and, on both servers, two users opening one record at once), the "After DBLoad" actions, the approval element, the loaded row counts, the
// order of the delete checks, the record lookups with bound values, and the runner of
// the definition's event actions.
#include <atomic>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbCallFixtures.h"
#include "engine/WorkflowFixtures.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "support/LockWait.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::RecordingAction;

// The delete test inserts into this table without a column list, so the order username, transid,
// sessionid, recordid, loadedon has to stay as it is.
const char* kLockTable =
    "create table kvtranscontrol (username varchar(50), transid varchar(5), sessionid varchar(30), "
    "recordid numeric(16), loadedon timestamp)";

class DbCallLoad : public ::testing::Test, public test::EngineProject {
protected:
    // Saves one order through an engine of its own and commits it, so later loads start from a
    // fresh engine and a stored record. Each repeated submit of ordqty with row 0 adds the next
    // grid row: {"1", "2", "3"} gives three detail rows. The account is submitted only when given,
    // because most forms here have no such field. The check inside is an EXPECT, since an ASSERT
    // cannot return from a function that yields a value.
    TRecordId StoredOrder(const std::string& ordno, const std::vector<std::string>& qtys,
                          const std::string& account = "") {
        auto e = Engine("ord");
        e->SubmitValue("ordno", ordno, "", 0, 0, 0);
        if (!account.empty()) e->SubmitValue("account", account, "", 0, 0, 0);
        for (const std::string& qty : qtys) e->SubmitValue("ordqty", qty, "", 0, 0, 0);
        Begin();
        EXPECT_EQ(e->ValidateAndSave(), "");
        Commit();
        return e->LastSavedId;
    }
    // Counts the lock rows of the whole project, whoever holds them and for whichever record.
    int Locks() const { return Count("kvtranscontrol"); }
};

TEST_F(DbCallLoad, LoadTakesTheLockUnlessThePortalLoadsAndRunsTheLoadActions) {
    // The second action is bound to another event, so its absence from action.ran below shows that
    // a load picks its actions by event.
    Save("ord", "<actions><onload apply=\"After DBLoad\"/><other apply=\"After delete transaction\"/></actions>");
    Loadable("ord");
    Exec(kLockTable);
    const TRecordId id = StoredOrder("N1", {"1", "2", "3"});
    dbm->gf->Kvp_LockOnRead = true;
    RecordingAction action;
    auto e = Engine("ord");
    e->act = &action;
    e->LoadData(id);
    EXPECT_FALSE(e->RecordLocked);
    EXPECT_EQ(Locks(), 1);
    EXPECT_THAT(action.ran, ElementsAre("onload"));
    EXPECT_EQ(action.resets, 1);
    EXPECT_EQ(e->Parser->GetVarValue("recordid"), IntToStr(id));
    EXPECT_EQ(e->StoreData->GetFieldValue("ordno", 1), "N1");
    // Entry 0 belongs to frame 1, the header, which shows "*" instead of a count; entry 1 belongs
    // to the grid in frame 2 and gives its three loaded rows. NewMaxRows counts rows submitted
    // after the load, so it starts at 0 for the grid.
    EXPECT_THAT(e->maxrows.Items(), ElementsAre("*", "3"));
    EXPECT_THAT(e->NewMaxRows.Items(), ElementsAre("*", "0"));
    EXPECT_FALSE(e->ApprovalNode);

    // Another session holds it now: loaded all the same, and marked.
    Exec("update kvtranscontrol set sessionid = 'elsewhere', username = 'bob'");
    // A new engine on the same session: what decides here is the session id in the lock row, which
    // no longer matches this session.
    auto second = Engine("ord");
    second->act = &action;
    second->LoadData(id);
    EXPECT_TRUE(second->RecordLocked);

    // The other session's row has to go first. With it in place, neither the lock count nor
    // RecordLocked could show whether a portal load leaves the lock alone.
    Exec("delete from kvtranscontrol");
    dbm->gf->username = "PortalUser";
    auto portal = Engine("ord");
    portal->act = &action;
    portal->LoadData(id);
    EXPECT_FALSE(portal->RecordLocked);
    EXPECT_EQ(Locks(), 0);
    // The web load is tried on the same engine and must also leave the lock table empty for the
    // portal user, while filling the values and row counts like the plain load.
    portal->LoadDataForWeb(id);
    EXPECT_EQ(Locks(), 0);
    EXPECT_EQ(portal->StoreData->GetFieldValue("ordno", 1), "N1");
    EXPECT_THAT(portal->maxrows.Items(), ElementsAre("*", "3"));

    // Only the user name changes, not the engine: whether to lock is decided anew at each load
    // from the session's current user, not when the engine is set up.
    dbm->gf->username = "admin";
    portal->LoadDataForWeb(id);
    EXPECT_EQ(Locks(), 1);
}

// The lock is looked at first, then the delete control. The first refusal comes while no control
// is set, the second after the lock row is gone, so each check is seen by itself.
TEST_F(DbCallLoad, DeleteChecksRunInOrderBeforeTheStoreIsAsked) {
    Save("ord");
    Loadable("ord");
    Exec(kLockTable);
    const TRecordId id = StoredOrder("f", {"1"});
    dbm->gf->Kvp_LockOnRead = true;
    // The session id 'elsewhere' makes this another session's lock, and the user name in the row
    // is the one the refusal quotes.
    Exec("insert into kvtranscontrol values ('bob', 'ord', 'elsewhere', " + IntToStr(id) + ", null)");
    auto e = Engine("ord");
    Begin();
    EXPECT_EQ(test::ErrorOf([&] { e->DeleteData(id); }),
              "This transaction cannot be deleted,it is already opened by user - bob");
    Exec("delete from kvtranscontrol");
    // The control names the field ordno, whose stored value is "f". That value refuses the removal
    // and is itself the text of the exception.
    e->StoreData->DeleteControl = "ordno";
    std::string refusal;
    // The catch is written out so that the exception's type is checked too: one that is not an
    // EDatabaseError would escape and fail the test.
    try {
        e->DeleteData(id);
    } catch (const EDatabaseError& error) {
        refusal = error.Message();
    }
    EXPECT_EQ(refusal, "f");
    // Without clearing, the "f" of the delete would still be here, and a cancel that raised
    // nothing would pass the check below.
    refusal.clear();
    try {
        e->CancelData(id, "no");  // on the record in hand
    } catch (const EDatabaseError& error) {
        refusal = error.Message();
    }
    EXPECT_EQ(refusal, "f");
    RollBack();
    EXPECT_EQ(Count("ord"), 1);
}

TEST_F(DbCallLoad, ACancelledRecordIsNotCancelledAgain) {
    Save("ord");
    Loadable("ord");
    const TRecordId id = StoredOrder("N1", {"1"});
    // The mark is set by SQL behind the engine's back, so the engine can learn of it only by
    // reading the record.
    Exec("update ord set cancel = 'T'");
    auto e = Engine("ord");
    Begin();
    // Cancelling again is not an error: the call returns quietly, and the Cancelled flag checked
    // below shows that the mark was read from the record.
    EXPECT_EQ(test::ErrorOf([&] { e->CancelTransaction(id, "twice"); }), "");
    RollBack();
    EXPECT_TRUE(e->StoreData->Cancelled);
}

// The engine hands the remark to its gen-map targets; a target that cannot be cancelled
// fails the whole cancel, which the caller then rolls back.
TEST_F(DbCallLoad, ACancelReachesTheGenMapTargetsWithItsRemark) {
    // The target form is set up before the source, whose map m1 names it. Saving a sord record
    // then posts one sinv record, linked back by sourceid.
    Target("sinv");
    Source(test::GenMap("m1", "sinv", "True", test::kMapping));
    // The tests whose cancel gets as far as updating the record add these two columns first; those
    // whose cancel stops at an earlier check do without them.
    Exec("alter table sord add username varchar(50), add modifiedon timestamp null");
    // The braces evaluate from left to right, so ids[0] is N1 and ids[1] is N2. The first is
    // cancelled successfully, the second is kept for the failing cancel.
    const std::vector<TRecordId> ids{SavedRecord("sord", "N1"), SavedRecord("sord", "N2")};
    // Without both targets the checks on sinv below would have no rows to read, so the test stops
    // here.
    ASSERT_EQ(Count("sinv"), 2);

    auto e = Engine("sord");
    Begin();
    e->CancelTransaction(ids[0], "wrong customer");
    Commit();
    EXPECT_EQ(Scalar("select cancel || ':' || cancelremarks from sord where sordid = " + IntToStr(ids[0])),
              "T:wrong customer");
    EXPECT_EQ(Scalar("select cancel || ':' || cancelremarks from sinv where sourceid = " + IntToStr(ids[0])),
              "T:wrong customer");

    // Removing the column makes the update of the target fail while the source table could still
    // be updated. The error text names the column, which shows that the failure came from the
    // target.
    Exec("alter table sinv drop column cancelremarks");
    auto failing = Engine("sord");
    Begin();
    EXPECT_THAT(test::ErrorOf([&] { failing->CancelTransaction(ids[1], "late"); }), HasSubstr("cancelremarks"));
    // The link's cancel mark goes with the failed cancel: a later save of this engine
    // deletes the targets it removes instead of cancelling them.
    EXPECT_FALSE(failing->ProvideLink->CancelTrans);
    RollBack();
    // Source and target are written in one transaction, so the caller's roll back leaves both
    // uncancelled, whichever was written before the failure.
    EXPECT_EQ(Scalar("select cancel from sord where sordid = " + IntToStr(ids[1])), "F");
    EXPECT_EQ(Scalar("select cancel from sinv where sourceid = " + IntToStr(ids[1])), "F");
}

TEST_F(DbCallLoad, TheAfterStatusesRefuseTheRemovalAndADeleteReleasesItsLock) {
    Save("ord");
    Loadable("ord");
    Exec("alter table ord add username varchar(50), add modifiedon timestamp");
    Exec(kLockTable);
    const TRecordId id = StoredOrder("N1", {"1"});
    dbm->gf->Kvp_LockOnRead = true;
    auto e = Engine("ord");
    // The load takes the lock for this session. The removals below therefore meet a lock of their
    // own session and are not refused for it.
    e->LoadData(id);
    ASSERT_EQ(Locks(), 1);
    // One case per kind of removal: the status text put into the parser variable comes back word
    // for word as the refusal.
    struct Case {
        bool cancel;
        std::string status, refusal;
    } cases[] = {{true, "not now", "not now"}, {false, "kept", "kept"}};
    for (const Case& c : cases) {
        // Each kind reads its own variable. In the second round "aftercancelstatus" still holds
        // "not now", yet the delete is refused with "kept".
        e->Parser->RegisterVar(c.cancel ? "aftercancelstatus" : "afterdeletestatus", 'c', c.status);
        Begin();
        EXPECT_EQ(test::ErrorOf([&] { c.cancel ? e->CancelTransaction(id, "x") : e->DeleteData(id); }), c.refusal);
        RollBack();
    }
    EXPECT_EQ(Scalar("select cancel from ord"), "F");
    // A refused removal leaves the lock in place, so the user still holds the record.
    EXPECT_EQ(Locks(), 1);

    // The variable still holds "kept" from the loop and has to be replaced, or this delete would
    // be refused as well. A status that starts with an underscore does not refuse.
    e->Parser->RegisterVar("afterdeletestatus", 'c', "_passes");
    Begin();
    e->DeleteData(id);
    Commit();
    EXPECT_EQ(Count("ord"), 0);
    EXPECT_EQ(Locks(), 0);
}

TEST_F(DbCallLoad, ATreeTypeKeepsOneNodePerRecordAndDeletesOnlyALeaf) {
    // The node's name is the account, which two orders may share.
    Save("ord", "", "", " tree=\"acc\" primaryfield=\"account\"", test::Field("account", "Character", "To be entered", "<a15>True</a15>"));
    Loadable("ord");
    Exec("alter table ord add account varchar(20)");
    // The tree attribute "acc" gives the names of these tables: acctree holds the nodes and
    // acctreelink pairs of parent and child.
    Exec("create table acctree (treeid numeric(16), parent numeric(16), recordid numeric(16), treeorder int,"
         " treelevel int, name varchar(40), gori varchar(1), transid varchar(10), ptable varchar(30),"
         " pfield varchar(30));"
         "create table acctreelink (parent numeric(16), child numeric(16))");
    const TRecordId id = StoredOrder("A", {"1"}, "Cash");
    // The columns are joined in this order: name "Cash", treeorder 1, treelevel 1, gori "i" and
    // pfield "account", which gives "Cash11iaccount".
    EXPECT_EQ(Scalar("select name || treeorder || treelevel || gori || pfield from acctree where recordid = " +
                     IntToStr(id)),
              "Cash11iaccount");

    auto twin = Engine("ord");
    twin->SubmitValue("ordno", "B", "", 0, 0, 0);
    // Differs from the stored "Cash" in letter case only. The order number is new, so it is the
    // node that is refused; the save raises and the roll back leaves just the first order.
    twin->SubmitValue("account", "CASH", "", 0, 0, 0);
    twin->SubmitValue("ordqty", "2", "", 0, 0, 0);
    Begin();
    EXPECT_EQ(test::ErrorOf([&] { twin->ValidateAndSave(); }), "Unable to Create Node");
    RollBack();
    EXPECT_EQ(Count("ord"), 1);

    // There is exactly one node at this point, so the select adds exactly one child, which hangs
    // below the order's node.
    Exec("insert into acctree (treeid, parent, recordid, treeorder, treelevel, name)"
         " select 5, treeid, 77, 2, 2, 'kid' from acctree");
    auto e = Engine("ord");
    Begin();
    EXPECT_EQ(test::ErrorOf([&] { e->DeleteData(id); }), "Unable to delete Node. Children Exists");
    RollBack();
    // With the child gone the node is a leaf again, and the same engine can delete the record
    // together with its node.
    Exec("delete from acctree where treeid = 5");
    Begin();
    e->DeleteData(id);
    Commit();
    EXPECT_EQ(Count("acctree"), 0);
    EXPECT_EQ(Count("ord"), 0);
}

// GetRecordId takes field names separated by commas, values separated by "~" and one type letter
// per field. It answers the record id, or 0 when nothing matches.
TEST_F(DbCallLoad, RecordLookupsBindTheirValuesAndCheckTheirNames) {
    Save("ord", "", "", "", test::Field("docdate", "Date", "To be entered", "<a9>True</a9>"));
    Exec("alter table ord add docdate date");
    const TRecordId id = StoredOrder("O'Neil", {"1"});
    Exec("update ord set docdate = '2024-03-05'");
    auto e = Engine("ord");
    // The date is written with the session's own format settings, because the lookup receives it
    // as text among the other values.
    const std::string date = DateToStr(EncodeDate(2024, 3, 5), dbm->gf->FormatSettings);
    // Pairs by position: ordno takes "O'Neil" with letter c, docdate takes the date with letter d.
    EXPECT_EQ(e->GetRecordId("ordno,docdate", "O'Neil~" + date, "cd"), id);
    EXPECT_EQ(e->GetRecordId("ordno", "O'Neil"), id);
    // The value is compared as one piece of text, quotes included. No order has that number, so
    // the answer is 0 and not the id of the stored order.
    EXPECT_EQ(e->GetRecordId("ordno", "x' or '1'='1"), 0);
    EXPECT_EQ(e->GetRecordId("ordid", IntToStr(id), "n"), id);
    EXPECT_EQ(e->GetRecordId("", "x", "c"), 0);
    // Under the letter n the value must be a number; other text raises an error that quotes it.
    EXPECT_THAT(test::ErrorOf([&] { e->GetRecordId("ordid", "1 or 1=1", "n"); }), HasSubstr("1 or 1=1"));
    // A field name cannot be bound like a value, so it is checked as a name before it goes into
    // the statement.
    EXPECT_THAT(test::ErrorOf([&] { e->GetRecordId("ordno=ordno or 1", "x"); }), HasSubstr("Invalid name"));
    // Two fields with the single letter "c" leave docdate without a type, which is an error and
    // not a default.
    EXPECT_THAT(test::ErrorOf([&] { e->GetRecordId("ordno,docdate", "x~y", "c"); }), HasSubstr("type letter"));
    EXPECT_THAT(Trace(), HasSubstr("Get Record id sql : select ordid from ord where ordno=:p1 and docdate="));

    // IsFound takes only a field name; the value it looks for is the one submitted here.
    e->SubmitValue("ordno", "O'Neil", "", 0, 0, 0);
    EXPECT_TRUE(e->IsFound("ordno"));
    EXPECT_FALSE(e->IsFound(""));
    EXPECT_THAT(test::ErrorOf([&] { e->IsFound("1;drop table ord"); }), HasSubstr("Invalid name"));
    EXPECT_TRUE(e->IsRecFound(id));
    EXPECT_FALSE(e->IsRecFound(id + 1));
    // The trace is kept to compare with the one after the next call: a lookup that ran would have
    // added to it.
    const std::string before = Trace();
    EXPECT_FALSE(e->IsRecFound(0));
    EXPECT_EQ(Trace(), before);  // no query
}

TEST_F(DbCallLoad, EventActionsAllRunAndAFailureIsLeftInErrorStr) {
    // The event is written in three different cases, and a2 is also tied to a field. "After Save",
    // "after save" and "AFTER SAVE" must count as the same event.
    Save("ord",
         "<actions><a1 apply=\"After Save\"/><a2 apply=\"after save\" applyon=\"ordno\"/><a3 apply=\"AFTER SAVE\"/>"
         "<a4 apply=\"other\"/></actions>");
    auto e = Engine("ord");
    RecordingAction action;
    // Three outcomes in one run: a1 answers with an error text, a2 raises, a3 answers normally.
    // None of them stops the ones after it.
    action.answers = {{"a1", "@error*first failed"}, {"a2", "raise"}, {"a3", "done"}};
    e->act = &action;
    // The answer is that of the last action, "done". The exception of a2 stays in ErrorStr
    // although a3 succeeded afterwards.
    EXPECT_EQ(e->RunEventActions("after save", ""), "done");
    EXPECT_THAT(action.ran, ElementsAre("a1", "a2", "a3"));
    EXPECT_EQ(e->ErrorStr, "the action failed");
    EXPECT_EQ(action.parser, e->Parser.get());
    EXPECT_EQ(action.resets, 1);
    EXPECT_EQ(action.stype, "tstructs");
    EXPECT_EQ(action.sName, "ord");
    // The store is lent with the validation object that checks it.
    EXPECT_EQ(action.StoreData, e->StoreData.get());
    EXPECT_EQ(action.Validate, e->Validate);
    EXPECT_NE(action.Validate, nullptr);
    EXPECT_THAT(Trace(), HasSubstr("Result from action after save : first failed"));

    // The recorder adds to its list on each run, so it is emptied before the next event.
    action.ran.clear();
    // With a field name only the actions tied to that field run, matched without regard to case.
    // With the empty name above, a2 ran along with the untied ones.
    e->RunEventActions("after save", "ORDNO");
    EXPECT_THAT(action.ran, ElementsAre("a2"));

    // Without the caller's action engine a temporary one is made, and only when needed.
    e->act = nullptr;
    // CreateAction is not set yet. No action is bound to this event, so no engine is needed and
    // the call succeeds, while the next one needs an engine and fails.
    EXPECT_EQ(e->RunEventActions("nothing bound", ""), "");
    EXPECT_THAT(test::ErrorOf([&] { e->RunEventActions("other", ""); }), HasSubstr("not bound"));
    int made = 0;
    e->CreateAction = [&](TKvProvider&) {
        ++made;
        return std::make_unique<RecordingAction>();
    };
    // The temporary engine has no prepared answers, so the result is empty. One engine serves the
    // three actions of the event, as the count of 1 shows.
    EXPECT_EQ(e->RunEventActions("after save", ""), "");
    EXPECT_EQ(made, 1);
}

// Two users opening one record at once. The fixture's own session holds back writes to the
// lock table (not reads) until both openers wait: each then is past its check, or waits
// for the other before it.
class DbCallLoadRace : public ::testing::TestWithParam<test::Server>, public test::EngineProject {
protected:
    DbCallLoadRace() : EngineProject(GetParam()) {}

    // One user with a session, store and engine of its own. The members are destroyed in reverse
    // order, so the engine goes before the store and session it points to. The flag done is atomic
    // because the test reads it while the thread runs; error is read only after the join.
    struct Opener {
        Opener(const std::string& user, int connectNo) {
            dbm->gf->username = user;
            dbm->gf->Kvp_LockOnRead = true;
            dbm->Connection->ConnectNo = connectNo;  // the lock rows' session key
            engine->kvprovider = &store;
            engine->Dbm = dbm.get();
            engine->Settransid("ord");
        }
        std::unique_ptr<TDBManager> dbm = test::OpenProjectSession();
        TKvProvider store{dbm.get()};
        std::unique_ptr<TDbCall> engine = std::make_unique<TDbCall>();
        std::atomic<bool> done = false;
        std::string error;
    };

    // The table lock belongs to the session that took it, so taking and releasing both go through
    // the fixture's dbm.
    void RunOnFixtureSession(const std::string& sql) {
        auto q = dbm->GetXDS();
        q->SetSqlText(sql);
        q->execsql();
    }
    // On PostgreSQL a share lock admits readers, blocks writers and lasts until the transaction
    // ends, hence the Begin. On MariaDB the read lock lasts until "unlock tables" and needs no
    // transaction.
    void HoldLockTableWrites() {
        if (!pg) return RunOnFixtureSession("lock tables kvtranscontrol read");
        Begin();
        RunOnFixtureSession("lock table kvtranscontrol in share mode");
    }
    void ReleaseLockTableWrites() { pg ? Commit() : RunOnFixtureSession("unlock tables"); }
    // True once both sessions wait for a lock: a table's or a named one.
    bool AwaitTwoWaiting(const std::function<bool()>& over) const {
        // Turns "two or more waiting" into a single 1 or 0. The over callback ends the wait when
        // both openers finished without being held, and the database filter keeps sessions of
        // other databases out of the count.
        const std::string two = "select case when count(*) >= 2 then 1 else 0 end";
        return pg ? test::AwaitCountOf(*pg,
                                       two + " from pg_stat_activity where datname = current_database() and "
                                             "wait_event_type = 'Lock'",
                                       over)
                  : test::AwaitCountOf(*my,
                                       two + " from information_schema.processlist where db = database() and "
                                             "state in ('User lock', 'Waiting for table metadata lock')",
                                       over);
    }
};

TEST_P(DbCallLoadRace, OfTwoUsersOpeningOneRecordAtOnceOneTakesItAndTheOtherIsTold) {
    Save("ord");
    Loadable("ord");
    Exec(kLockTable);
    const TRecordId id = SavedRecord("ord", "N1");
    Opener ann("ann", 1), bob("bob", 2);
    HoldLockTableWrites();
    // The thread keeps a reference to its opener, so both threads must be joined before ann and
    // bob go out of scope.
    auto open = [id](Opener& user) {
        return std::thread([id, &user] {
            user.error = test::ErrorOf([&] { user.engine->LoadData(id); });
            user.done = true;
        });
    };
    std::thread annOpens = open(ann), bobOpens = open(bob);
    // The result is kept and checked only after the joins: leaving the test here would destroy
    // running threads, which ends the whole program.
    const bool waited = AwaitTwoWaiting([&] { return ann.done && bob.done; });
    ReleaseLockTableWrites();
    annOpens.join();
    bobOpens.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(ann.error, "");
    EXPECT_EQ(bob.error, "");
    // Exactly one of the two must be marked. The choice of told and holder below depends on it, so
    // the test stops if both or neither are.
    ASSERT_NE(ann.engine->RecordLocked, bob.engine->RecordLocked);
    const Opener& told = ann.engine->RecordLocked ? ann : bob;
    const Opener& holder = ann.engine->RecordLocked ? bob : ann;
    // The loser's session learns the winner's name, and the single row in the lock table carries
    // the same name.
    EXPECT_EQ(told.dbm->gf->RecordLockedBy, holder.dbm->gf->username);
    EXPECT_EQ(Scalar("select username from kvtranscontrol"), holder.dbm->gf->username);
    EXPECT_EQ(Count("kvtranscontrol"), 1);
    EXPECT_EQ(told.engine->StoreData->GetFieldValue("ordno", 1), "N1");  // loaded all the same
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallLoadRace, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

class DbCallApproval : public test::WorkflowProject {
protected:
    // User cre puts record 1 into the workflow, so that ann, as a member of the clerk group, can
    // act on it afterwards. The workflow action is replaced by an empty one. The user is held both
    // in the session and in WorkFlow, so a test that changes the user has to change both.
    DbCallApproval() {
        Exec("alter table wf add wfno varchar(20), add wfamt numeric(12,2), add sourceid numeric(16),"
             " add cancel varchar(1), add cancelremarks varchar(100);"
             "create table wfdtl (wfdtlid numeric(16), wfid numeric(16), wfdtlrow numeric(5), wfqty numeric(12,3));"
             "insert into kvusers (username, actflag) values ('cre', 't'), ('ann', 't');"
             "insert into kvuserlevelgroups values ('ann', 'clerk', null, null);"
             "insert into wf (wfid, wfno) values (1, 'W1'); insert into wfdtl values (2, 1, 1, 1)");
        dbm->gf->username = "cre";
        engine->WorkFlow->FUsername = "cre";
        engine->WorkFlow->WorkFlowAction = [] {};
        EXPECT_TRUE(engine->WorkFlow->UpdatePrimaryTable("wf", "wf", "1"));
    }
    // pugixml reads a missing attribute as empty text, so "" here means either absent or empty.
    std::string Approval(const char* attribute) const { return engine->ApprovalNode.attribute(attribute).value(); }
    // The raw format adds no indentation or line breaks, so two prints can be compared directly
    // for an unchanged element.
    std::string Element() const {
        std::ostringstream xml;
        engine->ApprovalNode.print(xml, "", pugi::format_raw);
        return xml.str();
    }
};

TEST_P(DbCallApproval, TheApprovalElementOffersTheUsersActions) {
    dbm->gf->username = "ann";
    engine->WorkFlow->FUsername = "ann";
    engine->WorkFlow->FUsergroup = "clerk";
    engine->LoadData(1);
    ASSERT_TRUE(engine->ApprovalNode);
    EXPECT_EQ(Approval("btn"), "a~r~");
    EXPECT_EQ(Approval("lno"), IntToStr(engine->WorkFlow->Wapplevel));
    EXPECT_EQ(Approval("dlgusr"), "false");
    EXPECT_EQ(Approval("allowedit"), "true");
    EXPECT_EQ(Approval("readonlyform"), "false");
    EXPECT_FALSE(Approval("status").empty());

    // The same engine loads the record again after the cancellation, so the buttons and status of
    // the first load must be replaced by empty ones.
    Exec("update wf set cancel = 'T'");
    engine->LoadData(1);
    EXPECT_EQ(Approval("btn"), "");
    EXPECT_EQ(Approval("status"), "");
}

TEST_P(DbCallApproval, TheBarAloneKeepsWhatALoadKnowsAndAWebLoadHidesACancelledRecordsButtons) {
    dbm->gf->username = "ann";
    engine->WorkFlow->FUsername = "ann";
    engine->WorkFlow->FUsergroup = "clerk";
    engine->LoadData(1);
    engine->ApprovalNode.attribute("dlgusr").set_value("true");  // as a load for a delegated user leaves it
    // Cancelled after the load, so the engine's own values do not show it yet.
    Exec("update wf set cancel = 'T'");
    EXPECT_TRUE(engine->EnableApprovalBar(1));
    EXPECT_EQ(Approval("btn"), "a~r~");  // not loaded: the cancellation is not known here
    EXPECT_FALSE(Approval("status").empty());
    EXPECT_EQ(Approval("dlgusr"), "true");

    Exec("insert into wf (wfid, wfno) values (2, 'W2')");  // no workflow on it
    // For a record without a workflow the call answers false and must leave the element of record
    // 1 untouched, down to each attribute.
    const std::string before = Element();
    EXPECT_FALSE(engine->EnableApprovalBar(2));
    EXPECT_EQ(Element(), before);

    engine->LoadDataForWeb(1);
    EXPECT_EQ(Approval("btn"), "");
    EXPECT_EQ(Approval("status"), "");
    EXPECT_EQ(engine->StoreData->GetFieldValue("wfno", 1), "W1");
}

TEST_P(DbCallApproval, ACancelMarksTheRecordsPendingTasksCancelled) {
    Exec("alter table wf add username varchar(50), add modifiedon timestamp;"
         "insert into kvtasks (sname, recordid, status) values ('wf', 1, 1), ('wf', 9, 1)");
    dbm->StartTransaction("proj");
    engine->CancelTransaction(1, "gone");
    dbm->Commit("proj");
    EXPECT_EQ(Scalar("select cancel from wf"), "T");
    EXPECT_EQ(Scalar("select status from kvtasks where recordid = 1"), "2");
    EXPECT_EQ(Scalar("select status from kvtasks where recordid = 9"), "1");
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallApproval, ::testing::Values(test::Server::PostgreSQL),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
