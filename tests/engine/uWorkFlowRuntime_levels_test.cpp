// The workflow run time's levels, approvers, history, tasks and shared steps on real
// PostgreSQL and MariaDB projects holding the workflow tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/WorkflowFixtures.h"
#include "platform/rtl/Exception.h"
#include "session/uDBManager.h"
#include "support/HostileValues.h"

namespace kv {

namespace {

using ::testing::ElementsAre;
using test::Server;
using test::kThreeLevels;

// Each test runs once per server. In the tests, a.X goes through the access wrapper that w()
// returns, while a->X reaches the run time itself. Both work on the same run time object, so a
// value set through one is seen by the other.
class WorkflowLevels : public test::WorkflowProject {};

// The suffix comes from the server, so a failed case tells by its name on which of the two it
// failed.
INSTANTIATE_TEST_SUITE_P(Servers, WorkflowLevels, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

TEST_P(WorkflowLevels, TheDefinitionIsReadLevelByLevel) {
    EXPECT_EQ(WorkflowRuntimeAccess::LevelNumber("Level12"), 12);
    // No more than two digits are read after the word, so Level123 gives 12 as well.
    EXPECT_EQ(WorkflowRuntimeAccess::LevelNumber("Level123"), 12);
    auto a = w();
    // The attributes and texts differ in case and blanks on purpose: approve="Y" against
    // reject="y", a blank days against days "x", and an empty item in the middle of
    // identification. Each difference is checked below.
    a.Define("<root maxlevel=\"4\">"
             "<Level1 role=\"a\"><actions approve=\"Y\" reject=\"y\"/><mndtry>Y</mndtry><days> </days>"
             "<identification>dept,,custom</identification></Level1>"
             "<Level2 role=\"b\"><days>x</days></Level2><Level3 role=\"c\"><action>review</action></Level3></root>");
    a.ReadLevel(1);
    // An action counts with a small y, so approve="Y" is left out and reject="y" stays. The mndtry
    // text, in contrast, is taken with a capital Y.
    EXPECT_THAT(a->WActList.Items(), ElementsAre("reject"));
    EXPECT_TRUE(a.Mandatory());
    // Blank days read as 0. Text that is no number, like the x of Level2, raises EConvertError
    // instead.
    EXPECT_EQ(a.Wdays(), 0);
    // 4 is the value for a level without an action element. Level3 names review there and gives 2.
    EXPECT_EQ(a.WAct(), 4);
    // The list ends at the first blank item, so custom, which stands after ",,", is not taken.
    EXPECT_THAT(a->identifylist.Items(), ElementsAre("dept"));
    EXPECT_THROW(a.ReadLevel(2), EConvertError);
    a.ReadLevel(3);
    EXPECT_EQ(a.WAct(), 2);
    // The new definition replaces the one above. Its role would match at level 1, but the search
    // needs maxlevel and raises an error rather than answering 0.
    a.Define("<root><Level1 role=\"a\"/></root>");
    EXPECT_THROW(a.LevelOfRole(0, "", "a"), EConvertError);  // no maxlevel
}

TEST_P(WorkflowLevels, GroupsPlaceAUserAtTheFirstLevelAfterTheStart) {
    auto a = w();
    a.Define(kThreeLevels);
    // The search begins at the level after its first argument. From 0, Level1 (clerk) does not
    // match and Level2 (sales,hr) does, so the answer is 2. WappInt then holds 4, an approval with
    // a level still to come. From 2 the search reaches Level3 (hr), the last one, and WappInt
    // becomes 1.
    EXPECT_EQ(a.LevelOfRole(0, "", "sales,hr"), 2);
    EXPECT_EQ(a->WappInt, 4);
    EXPECT_EQ(a.LevelOfRole(2, "", "sales,hr"), 3);
    EXPECT_EQ(a->WappInt, 1);
    EXPECT_EQ(a.LevelOfRole(2, "sales", "sales"), 2);  // part of a level's roles: the start level counts
    // 0 means that no level matched. Levels count from 1, so it can't be mistaken for a level
    // found.
    EXPECT_EQ(a.LevelOfRole(0, "", "nobody"), 0);
}

TEST_P(WorkflowLevels, PendingRolesAreSplitByTheUsersGroups) {
    auto a = w();
    // The user is in B and X while A, B and C are pending. B is taken out of WRoles and kept in
    // RemovedRoles; X is not pending and appears in neither result.
    a->FUsergroup = "B,X";
    a.WRoles() = "A,B,C";
    a.RemoveUserRoles();
    EXPECT_EQ(a.WRoles(), "A,C");
    EXPECT_EQ(a.RemovedRoles(), "B");
    // The roles are compared without regard to case, and an empty list of needed roles is met by
    // whatever the user has.
    EXPECT_TRUE(a.HasAllRoles("Sales,HR", "hr"));
    EXPECT_TRUE(a.HasAllRoles("Sales,HR", ""));
    EXPECT_FALSE(a.HasAllRoles("Sales", "hr"));

    a.Define(kThreeLevels);
    // Sales is still pending, so AutoForwardRoles writes nothing for it and adds one entry each
    // for HR and Audit.
    a.WRoles() = "Sales";
    a->FUsergroup = "";
    // The code 4 gives the word Autoapproved, the code 2 further down gives Autoforwarded. Each
    // entry is appended behind a comma, so both texts begin with one, and the second item of
    // AutoComments belongs to the second item of AutoLevel.
    a.AutoForwardRoles("Sales,HR,Audit", 4, 2);
    EXPECT_EQ(a.AutoComments(), ",Autoapproved for HR role.,Autoapproved for Audit role.");
    EXPECT_EQ(a.AutoLevel(), ",2,2");
    a.AutoComments().clear();
    a.AutoForwardRoles("HR", 2, 2);
    EXPECT_EQ(a.AutoComments(), ",Autoforwarded for HR role.");
}

TEST_P(WorkflowLevels, ADelegatorsGroupsInForceTodayCount) {
    // boss is in hr without date limits, while old's membership in hr ended yesterday. Each of
    // them in turn is the one who delegates to admin.
    Exec("insert into kvuserlevelgroups values ('boss', 'hr', null, null), ('old', 'hr', null, " + Yesterday() +
         ");insert into kvdelegateusers values ('boss', 'admin', null, null)");
    auto a = w();
    // The user's own group does not cover the pending role hr, so RolesFound can succeed only
    // through a delegator.
    a->FUsergroup = "sales";
    a.WRoles() = "hr";
    EXPECT_TRUE(a.RolesFound());
    EXPECT_EQ(a->DelegatedUsers, "boss");
    // Now old is the delegator. The delegation itself has no end, but his membership in hr has run
    // out, so the role is not found.
    Exec("delete from kvdelegateusers; insert into kvdelegateusers values ('old', 'admin', null, null)");
    EXPECT_FALSE(a.RolesFound());
}

TEST_P(WorkflowLevels, RoleUsersKeepTheDateWindowAndTheActiveFlag) {
    // For hr and o'hr, ann ('t'), bob (null) and O'Brien ('T') count as active. cy is out by his
    // flag 'f', dan by a membership that ended yesterday, and eve because she is in x. The
    // apostrophes in O'Brien and o'hr must pass through the lookup unharmed.
    Exec("insert into kvusers (username, actflag) values ('ann', 't'), ('bob', null), ('cy', 'f'), ('dan', ''),"
         " ('O''Brien', 'T'), ('eve', 't');"
         "insert into kvuserlevelgroups values ('ann', 'hr', null, null), ('bob', 'hr', null, null),"
         " ('cy', 'hr', null, null), ('dan', 'hr', null, " + Yesterday() + "), ('O''Brien', 'o''hr', null, null),"
         " ('eve', 'x', null, null)");
    auto a = w();
    TStringList users = a.Users("hr,o'hr");
    // The servers may return the rows in different orders, so the names are sorted before they are
    // compared.
    users.Sort();
    EXPECT_THAT(users.Items(), ElementsAre("ann", "bob", "O'Brien"));
    EXPECT_THAT(a.Users("hr,,x").Items().size(), 2u);  // roles after a blank item are ignored
}

TEST_P(WorkflowLevels, TheCustomApproverSqlGetsTheQuotedRoleList) {
    Exec("insert into kvusers (username) values ('ann'), ('bob');"
         "insert into kvuserlevelgroups values ('ann', 'o''hr', null, null), ('bob', 'x', null, null)");
    // The custom SQL is reached in two steps: the entry m_workflow in AppVars, and the parser
    // variable of the same name that holds the statement.
    dbm->gf->AppVars = std::make_unique<TStringList>();
    dbm->gf->AppVars->Add("m_workflow=1");
    engine->Parser->RegisterVar("m_workflow", 'c',
                                "select username, usergroup from kvuserlevelgroups where usergroup in (:to_role)"
                                " or usergroup in (:x)");
    auto a = w();
    // The item custom turns the statement on for this level. Once the list is cleared below,
    // CustomRoles hands its argument back unchanged.
    a->identifylist.Add("custom");
    // ann is found through :to_role, whose apostrophe must be quoted. bob is in a group called x,
    // so he would appear too if the unknown parameter :x were replaced by its own name.
    EXPECT_THAT(a.Users("o'hr").Items(), ElementsAre("ann"));
    EXPECT_EQ(a.CustomRoles("o'hr"), "o'hr");
    // A statement that the server refuses raises an error and is not read as a level without
    // approvers.
    engine->Parser->RegisterVar("m_workflow", 'c', "select nothing from nowhere");
    EXPECT_ANY_THROW(a.Users("hr"));
    a->identifylist.Clear();
    EXPECT_EQ(a.CustomRoles("a,b"), "a,b");  // not a custom level: unchanged
}

TEST_P(WorkflowLevels, UserFieldValuesMatchAsWholeItemsOnly) {
    Exec("insert into kvusers (username, dept) values ('ann', 'north,south'), ('bob', 'east')");
    // dept is both a column of kvusers and a parser variable. MatchGlobal compares the user's
    // column with the variable and keeps the users that fit.
    engine->Parser->RegisterVar("dept", 'c', "%");
    auto a = w();
    TStringList list;
    list.Add("ann");
    list.Add("bob");
    TStringList names;
    names.Add("dept");
    a.MatchGlobal(list, names);
    EXPECT_EQ(list.Count(), 0);  // "%" is a value, not a wildcard
    // MatchGlobal removes names from the list it is given, so the list has to be filled again
    // before the second run.
    list.Add("ann");
    list.Add("bob");
    engine->Parser->RegisterVar("dept", 'c', "south");
    a.MatchGlobal(list, names);
    // ann's dept is the list "north,south", in which south is a whole item. bob's "east" holds no
    // such item.
    EXPECT_THAT(list.Items(), ElementsAre("ann"));
}

TEST_P(WorkflowLevels, TheSearchWalksOverLevelsWithoutApprovers) {
    Exec("insert into kvusers (username) values ('ann');"
         "insert into kvuserlevelgroups values ('ann', 'hr', null, null)");
    auto a = w();
    // No user has the role of Level1, so the search passes it and stops at Level2, where ann is in
    // hr.
    a.Define("<root maxlevel='3'><Level1 role='nobody'><actions approve='y'/></Level1>"
             "<Level2 role='hr'><actions approve='y'/></Level2><Level3 role='hr'/></root>");
    a->Wapplevel = 0;
    a->WorkFlowAction = [] {};
    a.Checkrole(true);
    EXPECT_THAT(a.Approvers().Items(), ElementsAre("ann"));
    // The level that was passed leaves its number in AutoLevel and its text in AutoComments, and
    // Orphan is set. Wapplevel ends at 1, the last level done, while level 2 waits for ann.
    EXPECT_EQ(a.AutoLevel(), ",1");
    EXPECT_EQ(a.AutoComments(), ",Autoforwarded");
    EXPECT_TRUE(a.Orphan());
    EXPECT_EQ(a->Wapplevel, 1);
}

TEST_P(WorkflowLevels, HistoryPendingTasksAndDelegations) {
    auto a = w();
    a->Schema = "";
    // PostgreSQL's text is day first, so 01-02-2026 is the 1 February that MariaDB's text writes
    // as 2026-02-01.
    const bool pg = kind == Server::PostgreSQL;
    // The text each kind writes, one second apart.
    const char* t1 = pg ? "01-02-2026 09:00:00" : "2026-02-01 09:00:00";
    const char* t2 = pg ? "01-02-2026 09:00:01" : "2026-02-01 09:00:01";
    const char* t3 = pg ? "02-02-2026 10:00:00" : "2026-02-02 10:00:00";
    // The rows go in out of time order: 09:00:00, then the next day, then 09:00:01. A history that
    // comes out newest first must therefore have been sorted by time.
    Exec(std::string("insert into wfworkflow values (7, '', 'O''Brien', '") + t1 + "', 0, 0), (7, '', 'ann', '" + t3 +
         "', 0, 0), (7, 'ok', 'bob', '" + t2 + "', 1, 2)");
    auto history = a->SendHistory("wf", "7");
    std::vector<std::string> labels, users;
    for (pugi::xml_node row : history->document_element().children("row")) {
        labels.push_back(row.child_value("Status"));
        users.push_back(row.child_value("Username"));
    }
    // Both rows with status 0 are the creator's kind of step: the earliest reads Created and the
    // later one Modified. Status 2 reads Forwarded.
    EXPECT_THAT(labels, ElementsAre("Modified", "Forwarded", "Created"));
    EXPECT_THAT(users, ElementsAre("ann", "bob", "OBrien"));  // no name query: the quotes go
    EXPECT_TRUE(a->DeleteTransaction("wf", "7"));
    EXPECT_EQ(Scalar("select count(*) from wfworkflow"), "0");
    // Record 7 had got no further than a forward at level 1 and could be deleted. Record 8 holds
    // an approval with status 1 at level 3, and the answer is false.
    Exec(std::string("insert into wfworkflow values (8, '', 'ann', '") + t1 + "', 3, 1)");
    EXPECT_FALSE(a->DeleteTransaction("wf", "8"));

    EXPECT_EQ(test::Text(*a->GetUserPendingTasks("ann")), "<root/>");
    // Both tasks are addressed to ann, and task 9 has been handed over to bob in kvdelegatedtasks.
    Exec("insert into kvtasks (fromwhom, towhom, sname, recordid, status, message) values"
         " ('admin', 'ann', 'wf', 8, 1, 'm8'), ('admin', 'ann', 'wf', 9, 1, 'm9');"
         "insert into kvdelegatedtasks values ('ann', 'wf', 9, 'T', 'bob', 'T', 'hr')");
    auto tasks = a->GetUserPendingTasks("ann");
    std::vector<std::string> rows;
    for (pugi::xml_node row : tasks->document_element().children("row"))
        rows.push_back(std::string(row.child_value("rid")) + row.child_value("towhom") + row.child_value("delg") +
                       row.child_value("cap"));
    // Each row is rid, towhom, delg and cap joined. Task 9 stays in ann's list but shows bob as
    // its holder and T for delegated.
    EXPECT_THAT(rows, ElementsAre("8annFwf caption", "9bobTwf caption"));

    // The rows form a chain A to B to C, a delegation of A to himself, and one to Z that ended
    // yesterday.
    Exec("insert into kvdelegateusers values ('A', 'B', null, null), ('B', 'C', null, null), ('A', 'A', null, null),"
         " ('A', 'Z', null, " + Yesterday() + ")");
    // The walk takes A's own delegates first (B and A), then B's (C). It must not go round on A's
    // row to himself, and Z is left out by date. From C backwards it finds B and then A.
    EXPECT_EQ(a.Delegations("A", "FromUser"), "B,A,C");
    EXPECT_EQ(a.Delegations("C", "ToUser"), "B,A");
    // An empty user list becomes a blank text, because "in ()" would be a syntax error.
    EXPECT_EQ(a.ReplaceParams("select x from t where u in (:user)", ""), "select x from t where u in (' ')");
}

// The names a lookup writes into its text come from records (a step's or a task's user),
// from the definition (roles) and from the structure in hand: whatever a name holds, the
// lookup finds that name's own rows and no other.
TEST_P(WorkflowLevels, EachLookupFindsOnlyTheRowsOfItsOwnName) {
    auto a = w();
    a->Schema = "";
    const std::vector<std::string> names = test::HostileValuesWithin(30);
    // The names are bound as parameters here, so the tables hold them exactly as they are. Only
    // the lookups under test write them into SQL text.
    const auto put = [&](const std::string& sql, const std::string& name, std::size_t i) {
        db::Params params;
        params.Set("n", db::Value::Text(name));
        params.Set("i", db::Value::Text(std::to_string(i)));
        dbm->Connection->Link()->Execute(sql, params);
    };
    // MariaDB by default reads || as a logical or, so the text is joined with concat there.
    const std::string shownAs = kind == Server::PostgreSQL ? "'user' || :i" : "concat('user', :i)";
    const char* when = kind == Server::PostgreSQL ? "'01-02-2026 09:00:00'" : "'2026-02-01 09:00:00'";
    // Each name gets an email numbered after it, a group of the same name, an attachment, and a
    // history row in a record of its own, 100 + i. A lookup that strays to another name's rows
    // then shows a wrong number or too many rows.
    for (std::size_t i = 0; i < names.size(); ++i) {
        put("insert into kvusers (username, email, actflag) values (:n, " + shownAs + ", 't')", names[i], i);
        put("insert into kvuserlevelgroups (username, usergroup) values (:n, :n)", names[i], i);
        put("insert into kvattachworkflow (transid, wkid, blobno) values (:n, 'WK1', 1)", names[i], i);
        put(std::string("insert into wfworkflow values (100 + :i, '', :n, ") + when + ", 0, 0)", names[i], i);
    }
    pugi::xml_document props;
    props.append_child("unamesql").text().set("select email from kvusers where username in (:users) order by email");
    a.UseUserNameQuery(props.child("unamesql"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The label is cut to 40 bytes, so a long name does not swamp the failure text.
        SCOPED_TRACE(names[i].substr(0, 40));
        const std::string shown = "user" + std::to_string(i);
        auto history = a->SendHistory("wf", std::to_string(100 + i));
        EXPECT_EQ(std::string(history->document_element().child("row").child_value("Username")),
                  shown + "(" + names[i] + ")");
        // Each name is looked up together with its neighbour, and the last one with the first. The
        // query sorts by email as text, in which user10 comes before user9, so the expected order
        // is taken with min and max of the strings and not from the index.
        const std::size_t next = (i + 1) % names.size();
        EXPECT_EQ(a.UsersName({names[i], names[next]}), std::min(shown, "user" + std::to_string(next)) + "," +
                                                             std::max(shown, "user" + std::to_string(next)));
        // The group has the same name as its one member, so exactly that name must come back.
        EXPECT_THAT(a.Users(names[i]).Items(), ElementsAre(names[i]));
    }
    // The structure in hand: only its own attachment makes the run time active.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].substr(0, 40));
        // Only this name's attachment goes; those of the other names stay. A lookup that matched
        // one of them would set Active.
        put("delete from kvattachworkflow where transid = :n", names[i], i);
        // The round before ended with Active true, and this value must not decide the check below.
        a->Active = false;
        a->SetTransid(names[i]);
        EXPECT_FALSE(a->Active);
        // The attachment is put back, so the next round again starts with the attachments of all
        // the names.
        put("insert into kvattachworkflow (transid, wkid, blobno) values (:n, 'WK1', 1)", names[i], i);
        a->SetTransid(names[i]);
        EXPECT_TRUE(a->Active);
    }
}

TEST_P(WorkflowLevels, TheStoredLevelDecidesWhetherASaveProcessesAgain) {
    // After the record id, the columns are wkid, app_level, app_desc, app_slevel and wfroles.
    // Record 1 has no workflow, record 2 is at level 2 of WK1, and record 3 names a workflow that
    // has no definition.
    Exec("insert into wf values (1, '', 0, 0, 0, ''), (2, 'WK1', 2, 4, 1, ''), (3, 'WK9', 1, 0, 0, '')");
    auto a = w();
    a->Schema = "";
    // The answers below 0 are not levels: -1 stands for a record without a workflow, -111 for a
    // workflow whose data can't be read. A record that does not exist gives 0.
    EXPECT_EQ(a->GetCurrentAppLevel("wf", "wf", "1"), -1);
    EXPECT_EQ(a->GetCurrentAppLevel("wf", "wf", "99"), 0);
    EXPECT_TRUE(a->DoWorkflowProcess("wf", "wf", "1"));
    EXPECT_EQ(a->GetCurrentAppLevel("wf", "wf", "3"), -111);
    EXPECT_THAT(Trace(), ::testing::HasSubstr("Data is not available for workflow WK9"));
    // Drops the definition held from the calls above, so the one for record 2 is read afresh.
    a->wfXML.reset();
    Exec(std::string("insert into wfworkflow values (2, '', 'someone', '") +
         (kind == Server::PostgreSQL ? "01-01-2026 10:00:00" : "2026-01-01 10:00:00") + "', 1, 0)");
    EXPECT_FALSE(a->DoWorkflowProcess("wf", "wf", "2"));  // another user started it
    // The start level is the stored app_slevel of record 2, not its current level 2.
    EXPECT_EQ(a->StAppLevel, 1);

    a->CheckOptionsAfterApproval("wf", "WK1");
    EXPECT_TRUE(a->AllowEdit);
    EXPECT_FALSE(a->AllowCancel);
    Exec("insert into kvtasks (sname, recordid, status) values ('wf', 2, 1), ('wf', 5, 1)");
    // Cancelling closes the task by changing its status from 1 to 2; the row stays until
    // DeleteWFData removes it.
    a->UpdateCancelInKvTasks("wf", "2");
    EXPECT_EQ(Scalar("select status from kvtasks where recordid = 2"), "2");
    a->DeleteWFData("wf", "2");
    // The row left over is the task of record 5, which shares the form but not the record.
    EXPECT_EQ(Scalar("select count(*) from kvtasks"), "1");
    EXPECT_EQ(Scalar("select count(*) from wfworkflow"), "0");
    // Deleting needs the task table, so the error reaches the caller. A save behaves differently
    // and goes on without that table.
    Exec("drop table kvtasks");
    EXPECT_ANY_THROW(a->DeleteWFData("wf", "5"));
}

TEST_P(WorkflowLevels, TheRecordStateAndTheLevelJump) {
    Exec("insert into wf values (4, '', 0, 0, 0, '')");
    auto a = w();
    a->Schema = "";
    a.Define(kThreeLevels);
    a->Wwkid = "WK1";
    a->Wrecordid = "4";
    a->Wapplevel = 3;
    // An intermediate approval (4) that stands at level 3 of 3 is stored as 9. The value given to
    // SetLastAppLevel goes to app_slevel.
    a->WappInt = 4;
    a.SetLastAppLevel(1);
    a.UpdateRecordState("");
    EXPECT_EQ(Scalar("select app_desc from wf where wfid = 4"), "9");
    EXPECT_EQ(Scalar("select app_slevel from wf where wfid = 4"), "1");

    int raised = 0;
    a->WorkFlowAction = [&] { ++raised; };
    // WF_AppLevel names the level to go to, and Wapplevel ends one before it. From level 1, a jump
    // to 4 passes levels 2 and 3, with one Skipped for each, and ends at 3. A jump to 2 is the
    // normal next step and skips nothing. The value 100 also ends at 3 but leaves no Skipped
    // entries.
    for (const auto& [jump, level, comments] :
         std::vector<std::tuple<std::string, int, std::string>>{{"4", 3, ",Skipped,Skipped"}, {"100", 3, ""}, {"2", 1, ""}}) {
        a.AutoComments().clear();
        a.AutoLevel().clear();
        a->Wapplevel = 1;
        a->WAppDesc = "Approve";
        engine->Parser->RegisterVar("WF_AppLevel", 'n', jump);
        a.RunWorkFlowAction();
        EXPECT_EQ(a->Wapplevel, level) << jump;
        EXPECT_EQ(a.AutoComments(), comments) << jump;
    }
    // The action runs once in each of the three cases, whether or not levels were skipped.
    EXPECT_EQ(raised, 3);
    EXPECT_EQ(a->WAppDesc, "Approve");
}

TEST_P(WorkflowLevels, ALevelWhoseUsersAreAllInactiveMovesUp) {
    Exec("insert into kvusers (username, actflag) values ('cy', 'f');"
         "insert into kvuserlevelgroups values ('cy', 'hr', null, null)");
    auto a = w();
    // The only user in hr is inactive, so level 1 has nobody to act and is passed. The level
    // offers review, so the step counts as a review both in WAppDesc and in WF_Status.
    a.Define("<root maxlevel='3'><Level1 role='hr'><actions review='y'/></Level1></root>");
    a->Wapplevel = 0;
    a.ReadLevelApprovers();
    EXPECT_EQ(a->Wapplevel, 1);
    EXPECT_EQ(a->WAppDesc, "Review");
    EXPECT_EQ(engine->Parser->GetVarValue("WF_Status"), "review");
}

TEST_P(WorkflowLevels, TheActListIsThatOfTheLevelWherePendingRolesAct) {
    // Level1 clerk (approve, reject), Level2 sales,hr (approve), Level3 hr (approve, review).
    struct Case {
        // The level the record stands on. The actions normally come from the level after it: 0
        // gives those of Level1, 2 those of Level3.
        int level;
        std::string pending;
        std::vector<std::string> acts;
    } cases[] = {
        {0, "", {"approve", "reject"}},          // loaded first: nothing was loaded before
        {2, "", {"approve", "review"}},
        {3, "", {}},                             // no level after the last
        {2, "hr", {"approve", "review"}},        // the pending roles cover the next level
        {2, "sales", {"approve"}},               // they do not: the current level acts
        {0, "sales", {"approve", "reject"}},     // at level 0 the next level stays
        {3, "hr", {"approve", "review"}},        // no next level: the current one
    };
    auto a = w();
    a->Wwkid = "WK1";
    // The first case must load the definition by Wwkid, which works as a check only if nothing is
    // loaded yet.
    ASSERT_FALSE(a.Loaded());
    for (const Case& c : cases) {
        a.WRoles() = c.pending;
        // A leftover entry shows that the list is emptied first, even in the case that offers no
        // actions.
        a->WActList.Add("stale");
        a->GetActList(c.level);
        EXPECT_EQ(a->WActList.Items(), c.acts) << c.level << " " << c.pending;
    }
    a->Wwkid = "none";  // a workflow without a definition: nothing to offer
    a->GetActList(0);
    EXPECT_TRUE(a->WActList.Items().empty());
}

TEST(WorkflowSqlForms, MsSqlAndOracleWriteTheirOwnForms) {
    // These are plain functions that return text, so the forms for kinds without a test server can
    // be checked too. With MS SQL the number needs the cast, because + between text and a number
    // tries to add.
    EXPECT_EQ(WorkflowTaskKey("ms sql"), "sname+'_'+cast(recordid as varchar(20))");
    EXPECT_EQ(WorkflowTaskKey("mysql"), "CONCAT(sname,'_',recordid)");
    EXPECT_EQ(WorkflowTaskKey("oracle"), "sname||'_'||recordid");
    EXPECT_THAT(WorkflowHistorySql("ms sql", "sordWORKFLOW"),
                ::testing::HasSubstr("when app_desc=3 then 'Returned'"));
    // The step time is stored as text with the day first. Sorted as text, 10-01 would come after
    // 02-02, so it is turned into a date first.
    EXPECT_THAT(WorkflowHistorySql("oracle", "sordWORKFLOW"),
                ::testing::EndsWith("from sordWORKFLOW where recordid = :rid order by TO_DATE(app_datetime,"
                                    "'dd-mm-yyyy hh24:mi:ss') desc"));
}

}  // namespace
}  // namespace kv
