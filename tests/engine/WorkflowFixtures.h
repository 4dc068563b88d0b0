// tests/engine/WorkflowFixtures.h
//
// A PostgreSQL or MariaDB project holding the workflow tables, the three-level workflow
// WK1 attached to the structure "wf" (primary table wf, history table wfworkflow), and an
// engine over it; a second user's engine on a session of its own, with a way to have his
// action and another one meet on a record in a fixed order; plus the unit's private steps
// as its tests call them.
#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/uDbCall.h"
#include "engine/uWorkFlowRuntime.h"
#include "support/LockWait.h"
#include "validation/GenMapFixtures.h"

namespace kv {

// The private steps, as the unit's tests call them.
struct WorkflowRuntimeAccess {
    TWorkflowRuntime& w;
    void Define(const std::string& xml) {
        w.wfXML = std::make_shared<pugi::xml_document>();
        w.wfXML->load_string(xml.c_str());
        w.maxlevel = std::atoi(w.wfXML->document_element().attribute("maxlevel").value());
    }
    int LevelOfRole(int from, const std::string& role, const std::string& groups) {
        return w.GetLevelOfRole(from, role, groups, false, "WK1");
    }
    void ReadLevel(int n) { w.ReadLevelSettings(w.LevelNode(n)); }
    static int LevelNumber(const std::string& name) { return TWorkflowRuntime::LevelNumber(name); }
    std::string& WRoles() { return w.WRoles; }
    std::string& RemovedRoles() { return w.RemovedRoles; }
    std::string& AutoComments() { return w.AutoComments; }
    std::string& AutoLevel() { return w.AutoLevel; }
    int Wdays() { return w.Wdays; }
    int WAct() { return w.WAct; }
    bool Mandatory() { return w.bMndtry; }
    bool Orphan() { return w.OrphanEntry; }
    TStringList& Approvers() { return w.slUser; }
    TStringList Users(const std::string& roles) {
        TStringList list;
        w.GetRoleUsers(roles, list, false);
        return list;
    }
    void RemoveUserRoles() { w.RemoveUserRoles(); }
    bool HasAllRoles(const std::string& list, const std::string& items) { return w.HasAllRoles(list, items); }
    void AutoForwardRoles(const std::string& roles, int status, int level) {
        w.AutoForwardRoles(roles, "wf", status, level, "1");
    }
    bool RolesFound() { return w.RolesFound(); }
    std::string CustomRoles(const std::string& roles) { return w.GetCustomRoles(roles); }
    void MatchGlobal(TStringList& list, const TStringList& names) {
        w.checkmatchwithglobal(list, "admin", "approve", names);
    }
    void Checkrole(bool next) { w.Checkrole(w.Wapplevel, next, ""); }
    std::string Delegations(const std::string& user, const std::string& kind) {
        return w.getdelegationusers(user, kind);
    }
    std::string ReplaceParams(const std::string& sql, const std::string& value) { return w.ReplaceParams(sql, value); }
    std::string UsersName(const std::vector<std::string>& users) { return w.GetUsersName(users); }
    // The user-name query of the local properties, as the run time read it when it was made.
    void UseUserNameQuery(pugi::xml_node query) { w.unode = query; }
    void SetLastAppLevel(int level) { w.LastAppLevel = level; }
    void UpdateRecordState(const std::string& marker) { w.UpdateRecordState(marker, "wf", 0, 0); }
    void RunWorkFlowAction() { w.RunWorkFlowAction(); }
    void ReadLevelApprovers() { w.ReadLevelApprovers(0, true); }
    TWorkflowRuntime* operator->() { return &w; }
    TWorkflowRuntime& rt() { return w; }
    // ---- Workflow state on save and approval actions
    bool ValidWorkFlow() { return w.ValidWorkFlow("wf"); }
    bool Loaded() const { return w.wfXML != nullptr; }
    void SetUserIds(const std::vector<std::string>& names) {
        w.slUserId.Clear();
        for (const std::string& n : names) w.slUserId.Add(n);
    }
    static std::string ShownWord(const std::string& word) { return TWorkflowRuntime::ShownWord(word); }
    std::string LevelStatus(int level) { return w.GetLevelStatus("wf", "1", level); }
    // ---- Approval mails
    bool LoadDefinition(const std::string& wkid) { return w.LoadWorkflowDefinition(wkid); }
    std::string Encode(const std::string& text) const {
        std::string encoded;
        w.EncodeLinkText(text, encoded);
        return encoded;
    }
    std::string& fromurl() { return w.fromurl; }
    std::string& geturl() { return w.geturl; }
    std::string& getmailcont() { return w.getmailcont; }
    std::string& chkauth() { return w.chkauth; }
    std::string& chkRem() { return w.chkRem; }
    std::string& Mmailsub() { return w.Mmailsub; }
    TStringList& mstlist() { return w.mstlist; }
    TStringList& menlist() { return w.menlist; }
};

}  // namespace kv

namespace kv::test {

inline const char* kThreeLevels =
    "<root maxlevel=\"3\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\"/></Level1>"
    "<Level2 role=\"sales,hr\"><actions approve=\"y\"/></Level2>"
    "<Level3 role=\"hr\"><actions approve=\"y\" review=\"y\"/></Level3></root>";

// A new session of the test's project "proj".
inline std::unique_ptr<TDBManager> OpenProjectSession() {
    auto session = std::make_unique<TDBManager>();
    session->gf->connectionname = "proj";
    session->ConnectToDatabase("proj");
    return session;
}

// An engine of "wf" on the session of `store`.
inline std::unique_ptr<TDbCall> WorkflowEngine(TKvProvider& store) {
    auto engine = std::make_unique<TDbCall>();
    engine->kvprovider = &store;
    engine->Dbm = store.dbm;
    engine->Settransid("wf");
    return engine;
}

// A second user's program beside the project's: an engine of "wf" on a session of its own,
// acting as `user` of `groups`.
struct WorkflowUser {
    WorkflowUser(const std::string& user, const std::string& groups) {
        dbm->gf->username = user;
        flow().FUsername = user;
        flow().FUsergroup = groups;
    }
    TWorkflowRuntime& flow() { return *engine->WorkFlow; }
    std::unique_ptr<TDBManager> dbm = OpenProjectSession();
    std::unique_ptr<TKvProvider> store = std::make_unique<TKvProvider>(dbm.get());
    std::unique_ptr<TDbCall> engine = WorkflowEngine(*store);
};

class WorkflowProject : public ::testing::TestWithParam<Server>, public StoreSession {
protected:
    WorkflowProject() : StoreSession(GetParam()) {
        const std::string dt = kind == Server::PostgreSQL ? "timestamp" : "datetime";
        Exec("create table kvworkflow (name varchar(20), caption varchar(50), wno numeric(5), props text,"
             " blobno numeric(5));"
             "create table kvattachworkflow (transid varchar(30), wkid varchar(20), wf_condition text,"
             " condtext varchar(200), wf_cancel varchar(1), wf_edit varchar(1), wf_reapproval varchar(1),"
             " subtype varchar(50), blobno numeric(5));"
             "create table kvusers (username varchar(50), reportingto varchar(50), actflag varchar(1),"
             " email varchar(60), dept varchar(60), roletype varchar(20));"
             "create table kvusergroups (groupname varchar(50));"
             "drop table if exists kvuserlevelgroups;"
             "create table kvuserlevelgroups (username varchar(50), usergroup varchar(50), startdate " + dt +
             ", enddate " + dt + ");"
             "create table kvtasks (fromwhom varchar(30), towhom varchar(30), sname varchar(10),"
             " recordid numeric(16), status numeric(2), upddatetime varchar(30), message text, dueby " + dt +
             ", app_level numeric(3), dueact numeric(1));"
             "create table kvdelegateusers (fromuser varchar(50), touser varchar(50), fromdate " + dt +
             ", todate " + dt + ");"
             "create table kvdelegatedtasks (fromuser varchar(30), sname varchar(5), recordid numeric(16),"
             " delegated varchar(1), del_user varchar(30), finalapprove varchar(1), uroles varchar(100));"
             "create table wfworkflow (recordid numeric(16), comments varchar(250), updusername varchar(50),"
             " app_datetime varchar(25), app_level numeric(3), app_desc numeric(1));"
             "create table wf (wfid numeric(16), wkid varchar(15), app_level numeric(3), app_desc numeric(1),"
             " app_slevel numeric(3), wfroles varchar(250));"
             "insert into kvattachworkflow (transid, wkid, wf_condition, wf_edit, blobno) values"
             " ('wf', 'WK1', '', 't', 1)");
        Exec(std::string("insert into kvworkflow (name, caption, props, blobno) values ('WK1', 'Approval', '") +
             kThreeLevels + "', 1)");
        pugi::xml_document doc;
        doc.load_string(Definition("wf", "", "<a25>True</a25>").c_str());
        store->SetStructure("tstructs", "wf", "wf caption", doc, false);
        engine = WorkflowEngine(*store);
    }
    std::string Yesterday() const {
        return kind == Server::PostgreSQL ? "current_date - 1" : "curdate() - interval 1 day";
    }
    kv::WorkflowRuntimeAccess w() { return {*engine->WorkFlow}; }

    // Two actions on record `recordid` at once, in a fixed order. `user` acts with `word` on
    // the task of level 1 (lno 0) in a transaction of his session, and is held in his state
    // write by a trigger on wf that waits for a lock of the test's own; `second` then runs
    // on the project's session until it waits for the row that write holds; then the write
    // goes on and the user's transaction is committed (rolled back when he was refused).
    // What `second` read before its wait it read before the user's write was committed.
    // False when either side did not come to its wait; a failure raised on either side
    // fails the test.
    bool ActBesideHeldAction(WorkflowUser& user, const std::string& word, const std::string& recordid,
                             const std::function<void()>& second) {
        HoldStateWrites();
        std::atomic<bool> firstDone = false, secondDone = false;
        std::string firstError, secondError;
        std::thread first([&] {
            firstError = ErrorIn([&] {
                user.dbm->StartTransaction("proj");
                user.flow().SetAction(word, "wf", "wf", recordid, "", 0, 1, false);
                if (user.flow().ErrString.empty()) user.dbm->Commit("proj");
                else user.dbm->RollBack("proj");
            });
            firstDone = true;
        });
        const bool held = pg ? AwaitLockWait(*pg, [&] { return firstDone.load(); })
                             : AwaitLockWait(*my, [&] { return firstDone.load(); });
        std::thread other([&] {
            secondError = ErrorIn(second);
            secondDone = true;
        });
        const bool waited = pg ? AwaitRowLockWait(*pg, [&] { return secondDone.load(); })
                               : AwaitRowLockWait(*my, [&] { return secondDone.load(); });
        ReleaseStateWrites();
        first.join();
        other.join();
        EXPECT_EQ(firstError, "");
        EXPECT_EQ(secondError, "");
        return held && waited;
    }

    std::unique_ptr<TDbCall> engine;

private:
    static std::string ErrorIn(const std::function<void()>& run) {
        try {
            run();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Every update of wf waits in its trigger while the holder's session holds the lock.
    void HoldStateWrites() {
        if (!fHolder) {
            fHolder = OpenProjectSession();
            if (pg) {
                Exec("create function hold_state_write() returns trigger language plpgsql as $$ begin"
                     " perform pg_advisory_lock(" + std::string(kHoldKey) + "); perform pg_advisory_unlock(" +
                     kHoldKey + "); return new; end $$");
                Exec("create trigger hold_state_write before update on wf for each row execute function"
                     " hold_state_write()");
            } else {
                Exec("create trigger hold_state_write before update on wf for each row begin declare got int;"
                     " set got = get_lock(" + std::string(kHoldName) + ", 60); set got = release_lock(" + kHoldName +
                     "); end");
            }
        }
        fHolder->Connection->Link()->Query(pg ? "select pg_advisory_lock(" + std::string(kHoldKey) + ")"
                                              : "select get_lock(" + std::string(kHoldName) + ", 60)");
    }
    void ReleaseStateWrites() {
        fHolder->Connection->Link()->Query(pg ? "select pg_advisory_unlock(" + std::string(kHoldKey) + ")"
                                              : "select release_lock(" + std::string(kHoldName) + ")");
    }
    // PostgreSQL's advisory locks belong to the database, MariaDB's named locks to the server.
    static constexpr char kHoldKey[] = "8140";
    static constexpr char kHoldName[] = "concat(database(), '.hold_state_write')";
    std::unique_ptr<TDBManager> fHolder;
};

}  // namespace kv::test
