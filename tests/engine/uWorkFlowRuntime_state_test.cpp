// The workflow state of a record on real PostgreSQL and MariaDB projects: the choice of
// the workflow, the state, history and tasks written on save, the approvers' actions, the
// restart of an approved record, and the approval bar's answers and status sentence.
#include <algorithm>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/WorkflowFixtures.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "session/uDBManager.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;
using test::Server;

// Three levels, each offering every action: clerk (ann), sales (bob), hr (cy).
const char* kFlow =
    "<root maxlevel=\"3\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\" review=\"y\" return=\"y\"/></Level1>"
    "<Level2 role=\"sales\"><actions approve=\"y\" reject=\"y\" review=\"y\" return=\"y\"/></Level2>"
    "<Level3 role=\"hr\"><actions approve=\"y\" reject=\"y\" return=\"y\"/></Level3></root>";

// The tests act as one user after another through Save and Act, then read the outcome back with
// State, History and Tasks. These return the columns joined by slashes, so an expected value is
// one short text such as WK1/1/4/0/.
class WorkflowState : public test::WorkflowProject {
protected:
    WorkflowState() {
        Define(kFlow);
        // cre has no group, and the other three have one role each. bob's null and cy's empty flag
        // count as active, just like 't'.
        Exec("insert into kvusers (username, actflag) values ('cre', 't'), ('ann', 't'), ('bob', null), ('cy', '');"
             "insert into kvuserlevelgroups values ('ann', 'clerk', null, null), ('bob', 'sales', null, null),"
             " ('cy', 'hr', null, null)");
        rt().Schema = "";
        rt().WorkFlowAction = [] {};
    }
    void Define(const std::string& xml) {
        // The definition is written between single quotes, so it must not contain any itself.
        Exec("update kvworkflow set props = '" + xml + "' where name = 'WK1'");
        // A definition that is already loaded would go on being used, so it is dropped and the
        // next call reads the new one.
        rt().wfXML.reset();
    }
    TWorkflowRuntime& rt() { return *engine->WorkFlow; }
    void As(const std::string& user, const std::string& groups) {
        // The user is kept in two places, the run time and the session. They must agree, or a step
        // would be checked for one user and written for another.
        rt().FUsername = user;
        rt().FUsergroup = groups;
        dbm->gf->username = user;
    }
    bool Save(const std::string& user, const std::string& groups, const std::string& id = "1") {
        // The record is created on its first save. Later saves leave the row as it is, so the
        // workflow state stored in it carries over.
        if (Scalar("select count(*) from wf where wfid = " + id) == "0") Exec("insert into wf (wfid) values (" + id + ")");
        As(user, groups);
        const bool result = rt().UpdatePrimaryTable("wf", "wf", id);
        // The history has to be moved back after the save and before the next step, see Age.
        Age();
        return result;
    }
    // The action's refusal text, empty when it was taken.
    std::string Act(const std::string& user, const std::string& groups, const std::string& word, int lno, int elno,
                    const std::string& remark = "") {
        As(user, groups);
        // lno is the level the record stands on and elno the level that acts, so the first
        // approver passes 0 and 1. SetAction reports a refusal through ErrString.
        rt().SetAction(word, "wf", "wf", "1", remark, lno, elno, false);
        Age();
        return rt().ErrString;
    }
    // Steps of a test follow each other within a second; the history moves back a minute
    // after each, so that every step lies after the ones before, as between real users.
    void Age() const {
        // WorkflowStepTime gives the SQL that turns the stored text into a time. The update covers
        // the whole table, so the gaps between the rows stay as they were.
        const std::string t = WorkflowStepTime(KindText());
        Exec(kind == Server::PostgreSQL
                 ? "update wfworkflow set app_datetime = to_char(" + t +
                       " - interval '1 minute', 'dd/mm/yyyy hh24:mi:ss')"
                 : "update wfworkflow set app_datetime = date_format(" + t +
                       " - interval 1 minute, '%Y-%m-%d %H:%i:%s')");
    }
    Lines Rows(const std::string& sql) const {
        Lines lines;
        // One of the two connections is set, depending on the server of the test.
        for (const auto& row : pg ? pg->Rows(sql) : my->Rows(sql)) {
            std::string line;
            // Empty columns still leave their slash: a step without a comment ends in one, as in
            // 0/0/cre/.
            for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "/" : "") + row[i];
            lines.push_back(line);
        }
        return lines;
    }
    // These are the words by which the SQL helpers tell the servers apart. MariaDB goes under
    // mysql.
    std::string KindText() const { return kind == Server::PostgreSQL ? "postgre" : "mysql"; }
    // wkid, app_level, app_desc, app_slevel, wfroles.
    std::string State() const {
        const Lines rows = Rows("select coalesce(wkid, ''), app_level, app_desc, app_slevel, coalesce(wfroles, '')"
                                " from wf where wfid = 1");
        // A missing record gives an empty text. A record without a workflow gives /0/0/0/, so the
        // two can be told apart.
        return rows.empty() ? "" : rows[0];
    }
    // level/status/user/comment, in the order the steps were taken.
    Lines History() const {
        return Rows("select app_level, app_desc, updusername, coalesce(comments, '') from wfworkflow where recordid = 1"
                    " order by " + WorkflowStepTime(KindText()));
    }
    // fromwhom>towhom@app_level of the open tasks.
    Lines Tasks() const {
        // Only tasks with status 1 are open. They are sorted by receiver, so the expected lists
        // are in alphabetical order and not in the order of writing.
        const std::string line = kind == Server::PostgreSQL ? "fromwhom || '>' || towhom || '@' || app_level"
                                                            : "concat(fromwhom, '>', towhom, '@', app_level)";
        return Rows("select " + line + " from kvtasks where status = 1 order by towhom");
    }
    std::string Today(int hour, int minute) const {
        // Despite the name, the day is fixed at 2 February 2026, the default day of Step. The text
        // uses the session's own formats, as the status sentences do.
        const TFormatSettings& fs = dbm->gf->FormatSettings;
        return FormatDateTime(fs.ShortDateFormat + " " + fs.ShortTimeFormat,
                              EncodeDate(2026, 2, 2) + EncodeTime(hour, minute, 0, 0), fs);
    }
    // A history row at hh:mm on a day of 2026 (2 February unless given), as the kind writes its step times.
    void Step(int level, int status, const std::string& user, const std::string& comment, int hour, int minute,
              int day = 2, int month = 2) {
        // Both forms are 19 characters long and fit with room to spare.
        char when[32];
        if (kind == Server::PostgreSQL)
            std::snprintf(when, sizeof when, "%02d-%02d-2026 %02d:%02d:00", day, month, hour, minute);
        else std::snprintf(when, sizeof when, "2026-%02d-%02d %02d:%02d:00", month, day, hour, minute);
        // The row goes straight into the history, so a test can set up a step without changing the
        // record's state or its tasks.
        Exec("insert into wfworkflow values (1, '" + comment + "', '" + user + "', '" + when + "', " +
             std::to_string(level) + ", " + std::to_string(status) + ")");
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, WorkflowState, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

TEST_P(WorkflowState, TheFirstAttachmentThatAppliesChoosesTheWorkflow) {
    auto a = w();
    EXPECT_TRUE(a.ValidWorkFlow());  // no condition: applies
    EXPECT_EQ(rt().Wwkid, "WK1");

    // The attachment is written with WF in capitals and must still be found for wf. Its condition
    // gives t for an amount above 5 and F otherwise.
    Exec("delete from kvattachworkflow;"
         "insert into kvworkflow (name, caption, props, blobno) values ('WK2', 'Second', '<root maxlevel=\"1\"/>', 1);"
         "insert into kvattachworkflow (transid, wkid, wf_condition, blobno) values"
         " ('WF', 'WK2', 'iif(wfamt > 5, {t}, {F})', 1)");
    engine->Parser->RegisterVar("wfamt", 'n', "10");
    // WK1 has to be loaded here, because the test checks that the switch to WK2 drops it.
    // Otherwise the record would run with the levels of the wrong workflow.
    rt().GetPropsXML("wf", "1", "wf");  // WK1's definition is loaded
    EXPECT_TRUE(a.ValidWorkFlow());     // "t" reads as "T"
    EXPECT_EQ(rt().Wwkid, "WK2");
    EXPECT_FALSE(a.Loaded());  // another workflow: the definition goes
    // With the amount at 1 the condition gives F, and no other attachment is left to try.
    engine->Parser->RegisterVar("wfamt", 'n', "1");
    EXPECT_FALSE(a.ValidWorkFlow());

    // A condition script: its escaped lines run as written, and name the workflow by its caption.
    Exec("delete from kvattachworkflow;"
         "insert into kvattachworkflow (transid, wkid, wf_condition, blobno) values ('wf', '',"
         " '<root><s><l>if wfamt &amp;gt; 5</l><l>kvpworkflow := {SECOND}</l><l>else</l>"
         "<l>kvpworkflow := {none such}</l><l>end</l></s></root>', 1)");
    EXPECT_FALSE(a.ValidWorkFlow());
    engine->Parser->RegisterVar("wfamt", 'n', "6");
    // WK2 is still in place from the step above, so it is cleared to show that the script sets it.
    rt().Wwkid.clear();
    EXPECT_TRUE(a.ValidWorkFlow());
    EXPECT_EQ(rt().Wwkid, "WK2");

    // Rows are taken in the order of their workflow ids, whatever order they were written in.
    Exec("delete from kvattachworkflow;"
         "insert into kvattachworkflow (transid, wkid, wf_condition, blobno) values ('wf', 'WK2', '', 1),"
         " ('wf', 'WK1', '', 1)");
    EXPECT_TRUE(a.ValidWorkFlow());
    EXPECT_EQ(rt().Wwkid, "WK1");

    // The open bracket makes the condition unreadable. That is an error and not the same as a
    // condition that does not apply.
    Exec("update kvattachworkflow set wf_condition = 'isempty(1'");
    EXPECT_ANY_THROW(a.ValidWorkFlow());  // the evaluator's error reaches the caller
}

TEST_P(WorkflowState, ASaveStartsTheRecordAtTheCreatorsLevel) {
    // Takes the first two levels of kFlow and puts a last level behind them that offers nothing
    // but review.
    const std::string reviewOnly =
        std::string(kFlow).substr(0, std::string(kFlow).find("<Level3")) +
        "<Level3 role=\"hr\"><actions review=\"y\"/></Level3></root>";
    // Level 1 needs both clerk and sales. A creator who is only clerk settles one of them, and
    // sales stays pending.
    const std::string mandatory =
        "<root maxlevel=\"3\"><Level1 role=\"clerk,sales\"><actions approve=\"y\"/><mndtry>Y</mndtry></Level1>"
        "<Level2 role=\"sales\"><actions approve=\"y\"/></Level2><Level3 role=\"hr\"><actions approve=\"y\"/></Level3>"
        "</root>";
    struct Case {
        const char* name;
        std::string definition;
        // The creator's groups decide where the record starts. A clerk's own level 1 counts as
        // approved by him, so the record stands at 1 with status 4 and start level 1, and the task
        // goes to bob. With hr he covers the last level, and the record is finished at once.
        const char* groups;
        // The value true, in capitals or not, makes the record start at level 0 even if the
        // creator has a role. The word yes has no effect.
        const char* force;
        // SQL that runs after the reset. Without bob, level 2 is passed as Autoforwarded, and cy
        // gets his task from Auto. Without cy as well, the last level is reached automatically and
        // the status is 9.
        const char* setup;
        // Written as State gives it: workflow, level, status, start level, pending roles.
        // WK1/1/4/1/sales is level 1 approved in part, with sales still to act.
        const char* state;
        Lines history, tasks;
    } cases[] = {
        {"creator without a role", kFlow, "", "", "", "WK1/0/0/0/", {"0/0/cre/"}, {"cre>ann@0"}},
        {"creator at level 1 of 3", kFlow, "clerk", "", "", "WK1/1/4/1/", {"0/0/cre/", "1/4/cre/"}, {"cre>bob@1"}},
        {"creator covering the last level", kFlow, "hr", "", "", "WK1/3/1/3/", {"0/0/cre/", "3/1/cre/"}, {}},
        {"last level only reviews", reviewOnly, "hr", "", "", "WK1/3/2/3/", {"0/0/cre/", "3/2/cre/"}, {}},
        {"ForceUsersAppr", kFlow, "clerk", "TRUE", "", "WK1/0/0/0/", {"0/0/cre/"}, {"cre>ann@0"}},
        {"ForceUsersAppr at the last level", kFlow, "hr", "true", "", "WK1/0/0/0/", {"0/0/cre/"}, {"cre>ann@0"}},
        {"ForceUsersAppr off", kFlow, "clerk", "yes", "", "WK1/1/4/1/", {"0/0/cre/", "1/4/cre/"}, {"cre>bob@1"}},
        {"mandatory level with roles pending", mandatory, "clerk", "", "", "WK1/1/4/1/sales",
         {"0/0/cre/", "1/4/cre/"}, {"cre>bob@1"}},
        {"automatic step, then approvers", kFlow, "clerk", "", "update kvusers set actflag = 'f' where username = 'bob'",
         "WK1/2/2/1/", {"1/0/cre/", "2/2/cre/Autoforwarded"}, {"Auto>cy@2"}},
        {"automatic steps to the last level", kFlow, "clerk", "",
         "update kvusers set actflag = 'f' where username in ('bob', 'cy')", "WK1/3/9/1/",
         {"1/0/cre/", "2/2/cre/Autoforwarded", "3/4/cre/Autoforwarded"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a record that does not exist yet and users who are all active, since
        // some cases switch users off.
        Exec("delete from wf; delete from wfworkflow; delete from kvtasks; update kvusers set actflag = 't'");
        Define(c.definition);
        if (*c.setup) Exec(c.setup);
        // The variable's name contains the workflow's id. It is set in each case, also to an empty
        // text, so the value of the case before does not stay.
        engine->Parser->RegisterVar("Kvp_WK1ForceUsersAppr", 'c', c.force);
        EXPECT_TRUE(Save("cre", c.groups));
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(History(), c.history);
        EXPECT_EQ(Tasks(), c.tasks);
    }
}

TEST_P(WorkflowState, StepsOfASaveAreOneSecondApartAndTasksNameTheForm) {
    // The text is trimmed and put in brackets behind the form's caption, as the task message below
    // shows.
    engine->Parser->RegisterVar("wf_message", 'c', " urgent ");
    // The program asks for the record to be saved by setting ToSaveTrans while the action runs.
    // The run time passes this on as ToBeSaved.
    rt().WorkFlowAction = [&] { engine->Parser->RegisterVar("ToSaveTrans", 'c', "True"); };
    // Besides bob, al is now in sales. Both of them have delegates, who receive tasks of their
    // own.
    Exec("insert into kvusers (username) values ('dan'), ('eve'), ('al');"
         "insert into kvuserlevelgroups values ('al', 'sales', null, null);"
         "insert into kvdelegateusers values ('bob', 'dan', null, null), ('bob', 'eve', null, null),"
         " ('al', 'bob', null, null), ('al', 'zed', null, null)");
    EXPECT_TRUE(Save("cre", "clerk"));
    EXPECT_TRUE(rt().ToBeSaved);
    // The save writes two steps, the creation and the creator's own approval. They are stamped one
    // second apart, because with equal times their order in the history would be open. Age moves
    // both by the same minute and keeps the gap.
    const std::string gap = kind == Server::PostgreSQL
                                ? "select cast(extract(epoch from max(" + WorkflowStepTime("postgre") + ") - min(" +
                                      WorkflowStepTime("postgre") + ")) as integer) from wfworkflow"
                                : "select timestampdiff(second, min(" + WorkflowStepTime("mysql") + "), max(" +
                                      WorkflowStepTime("mysql") + ")) from wfworkflow";
    EXPECT_EQ(Scalar(gap), "1");
    // bob delegated to dan and eve; al's walk stops at bob, who approves here himself.
    EXPECT_THAT(Tasks(), ElementsAre("cre>al@1", "cre>bob@1", "cre>dan@1", "cre>eve@1"));
    EXPECT_EQ(Scalar("select message from kvtasks where towhom = 'dan'"),
              "wf caption (urgent)  : Your Action is Required");
    // The due columns are filled for the delegates' tasks too, not just for those of the two
    // approvers.
    EXPECT_EQ(Scalar("select count(*) from kvtasks where dueact = 4 and dueby is not null"), "4");

    // A record pending with its approvers is not restarted by another save.
    EXPECT_FALSE(Save("cre", "clerk"));
    // The second save answers false and adds neither steps nor tasks.
    EXPECT_EQ(History().size(), 2u);
    EXPECT_EQ(Tasks().size(), 4u);
}

TEST_P(WorkflowState, WithoutATaskTableTheStateAndHistoryAreStillWritten) {
    // With bob and cy inactive the record runs through to the last level in one save, although
    // there is no table to write tasks into.
    Exec("drop table kvtasks; insert into kvdelegatedtasks values ('cy', 'wf', 1, 'T', 'dan', 'T', 'hr');"
         "update kvusers set actflag = 'f' where username in ('bob', 'cy')");
    EXPECT_TRUE(Save("cre", "clerk"));
    EXPECT_EQ(State(), "WK1/3/9/1/");
    EXPECT_EQ(Scalar("select count(*) from kvdelegatedtasks"), "0");  // the last level: the hand-overs go
    // Both the record and its history go, so the next save starts a new record, this time at level
    // 0.
    Exec("delete from wf; delete from wfworkflow");
    EXPECT_TRUE(Save("cre", ""));
    EXPECT_EQ(State(), "WK1/0/0/0/");

    EXPECT_FALSE(rt().UpdatePrimaryTable("wf", "wf", "99"));  // a record that is not there
    Exec("delete from wf; delete from wfworkflow; update kvworkflow set props = ''");
    // Without this the definition loaded earlier would hide the emptied column.
    rt().wfXML.reset();
    EXPECT_FALSE(Save("cre", ""));  // a definition without data
    // The save answers false and leaves the record without a workflow, so neither a half-written
    // state nor a history row remains.
    EXPECT_EQ(Scalar("select coalesce(wkid, '') from wf"), "");
    EXPECT_EQ(History().size(), 0u);
}

TEST_P(WorkflowState, ApproversMoveTheRecordThroughItsLevels) {
    // cre has no role, so the record waits at level 0 and ann's action is the first.
    EXPECT_TRUE(Save("cre", ""));
    struct Step {
        const char* user;
        const char* groups;
        // The word is taken in any case and also in its past form: Review, approved and APPROVE
        // all work.
        const char* word;
        int lno, elno;
        // The prompt that stands in the remark field counts as no remark, so ann's step is stored
        // with an empty comment.
        const char* remark;
        // A step forward leaves the record at the level that acted; a return takes it one below.
        // When cy returns from level 3 the record goes to 1, so level 2 acts again. The last
        // approval gives status 1 instead of 4.
        const char* state;
        // The history row keeps the level that acted, so cy's return is 3/3 here while the record
        // itself stands at 1.
        const char* history;  // the step's last history row
        Lines tasks;
    } steps[] = {
        {"ann", "clerk", "approve", 0, 1, "Enter any remarks and click on approve/reject/review/return ",
         "WK1/1/4/0/", "1/4/ann/", {"ann>bob@1"}},
        {"bob", "sales", "Review", 1, 2, "look", "WK1/2/2/0/", "2/2/bob/look", {"bob>cy@2"}},
        {"cy", "hr", "return", 2, 3, "back", "WK1/1/3/0/", "3/3/cy/back", {"cy>bob@1"}},
        {"bob", "sales", "approved", 1, 2, "", "WK1/2/4/0/", "2/4/bob/", {"bob>cy@2"}},
        {"cy", "hr", "APPROVE", 2, 3, "fine", "WK1/3/1/0/", "3/1/cy/fine", {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.word);
        EXPECT_EQ(Act(s.user, s.groups, s.word, s.lno, s.elno, s.remark), "");
        EXPECT_EQ(State(), s.state);
        EXPECT_EQ(History().back(), s.history);
        EXPECT_EQ(Tasks(), s.tasks);
    }
    // Both are set by the approval at the last level.
    EXPECT_EQ(rt().AppStatus, "Approved");
    EXPECT_TRUE(rt().AllowEdit);

    // A task settled meanwhile: refused with what happened to the record, nothing written.
    const std::size_t rows = History().size();
    // ann still sends level 0, but the record has moved on to 3. The difference makes her action
    // out of date, and the refusal tells her of the latest step.
    const std::string refusal = Act("ann", "clerk", "approve", 0, 1);
    EXPECT_THAT(refusal, ::testing::StartsWith("This transaction has been Approved by cy on "));
    EXPECT_EQ(History().size(), rows);
    EXPECT_EQ(State(), "WK1/3/1/0/");
}

// ann and al, the approvers of level 1, act on the record at once: al's action reads the
// record before ann's is stored and writes after it. Only ann's action is taken; al is told
// of it, and nothing of his step is written, whether his program has a transaction open
// (then he waits for ann's at his read) or not.
TEST_P(WorkflowState, OfTwoApproversActingAtOnceOnlyOneActsAndTheOtherIsTold) {
    Exec("insert into kvusers (username, actflag) values ('al', 't');"
         "insert into kvuserlevelgroups values ('al', 'clerk', null, null)");
    // A second user with an engine and a run time of her own, so that two actions can overlap in
    // one test.
    test::WorkflowUser ann("ann", "clerk");
    ann.flow().Schema = "";
    // The inner function keeps a reference to the engine it was made for. Each run time needs its
    // own, or one user's save request would land in the other's variables.
    auto askToSave = [](TDbCall& e) { return [&e] { e.Parser->RegisterVar("ToSaveTrans", 'c', "True"); }; };
    ann.flow().WorkFlowAction = askToSave(*ann.engine);
    rt().WorkFlowAction = askToSave(*engine);
    struct Case {
        const char* ann;
        const char* al;
        // Tells whether al's program opens a transaction around his action. The outcome must be
        // the same either way.
        bool alInTransaction;
        const char* state;
        const char* refusal;
        Lines tasks;
    } cases[] = {
        {"approve", "approve", false, "WK1/1/4/0/", "This transaction has been Approved by ann on ", {"ann>bob@1"}},
        {"approve", "reject", false, "WK1/1/4/0/", "This transaction has been Approved by ann on ", {"ann>bob@1"}},
        {"approve", "return", false, "WK1/1/4/0/", "This transaction has been Approved by ann on ", {"ann>bob@1"}},
        {"approve", "approve", true, "WK1/1/4/0/", "This transaction has been Approved by ann on ", {"ann>bob@1"}},
        {"reject", "review", true, "WK1/1/5/0/", "This transaction has been Rejected by ann on ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ann) + "/" + c.al + (c.alInTransaction ? " in a transaction" : ""));
        Exec("delete from wf; delete from wfworkflow; delete from kvtasks");
        EXPECT_TRUE(Save("cre", ""));
        EXPECT_EQ(Tasks(), (Lines{"cre>al@0", "cre>ann@0"}));
        As("al", "clerk");
        // al's action runs in the given function while ann's is held back. The answer tells
        // whether this overlap took place; without it the case would prove nothing.
        EXPECT_TRUE(ActBesideHeldAction(ann, c.ann, "1", [&] {
            // The transaction has to be open before SetAction, since his read of the record
            // belongs to it.
            if (c.alInTransaction) dbm->StartTransaction("proj");
            rt().SetAction(c.al, "wf", "wf", "1", "", 0, 1, false);
            if (!c.alInTransaction) return;
            // al's program commits when there is no refusal text and rolls back otherwise, so the
            // decision rests on ErrString alone.
            if (rt().ErrString.empty()) dbm->Commit("proj");
            else dbm->RollBack("proj");
        }));
        EXPECT_EQ(ann.flow().ErrString, "");
        EXPECT_TRUE(ann.flow().ToBeSaved);
        EXPECT_THAT(rt().ErrString, ::testing::StartsWith(c.refusal));
        // ToSaveTrans was not taken up for al, so his program is not told to save a record whose
        // action was refused.
        EXPECT_FALSE(rt().ToBeSaved);
        // Nobody must get a mail for a step that was not taken.
        EXPECT_EQ(rt().maillist.Count(), 0);
        EXPECT_EQ(State(), c.state);
        // The creator's step is at level 0, so level 1 holds one row, and it is ann's.
        EXPECT_EQ(Rows("select updusername from wfworkflow where app_level = 1"), Lines{"ann"});
        EXPECT_EQ(Tasks(), c.tasks);
    }
}

TEST_P(WorkflowState, ReturnsRejectionsAndWordsThatAreNoAction) {
    EXPECT_TRUE(Save("cre", ""));
    // A return from level 1 goes below level 0: the record stands at -1 and the task goes back to
    // the creator cre.
    EXPECT_EQ(Act("ann", "clerk", "Return", 0, 1, "redo"), "");
    EXPECT_EQ(State(), "WK1/-1/3/0/");
    EXPECT_EQ(Tasks(), Lines{"ann>cre@-1"});
    EXPECT_EQ(Scalar("select message from kvtasks where status = 1"), "wf caption has been returned");
    EXPECT_EQ(rt().AppStatus, "Return");

    // Saved again after the return, the record starts over.
    EXPECT_TRUE(Save("cre", ""));
    EXPECT_EQ(State(), "WK1/0/0/0/");
    EXPECT_EQ(Tasks(), Lines{"cre>ann@0"});

    for (const char* word : {"orphan", "created", "sign"}) {
        // The refusal quotes the word that was sent. created is among them because it labels a
        // step in the history but is nothing an approver can do.
        EXPECT_THAT(Act("ann", "clerk", word, 0, 1), HasSubstr(std::string("\"") + word + "\""));
        EXPECT_EQ(State(), "WK1/0/0/0/");
    }
    // The creation, the return and the second creation. The refused words added nothing.
    EXPECT_EQ(History().size(), 3u);

    // An open hand-over of ann's task. The rejection ends the record, so the hand-over must go
    // with it.
    Exec("insert into kvdelegatedtasks values ('ann', 'wf', 1, 'T', 'dan', 'T', 'clerk')");
    EXPECT_EQ(Act("ann", "clerk", "rejected", 0, 1, "no"), "");  // as the bulk-approval and overdue jobs send it
    // A rejection stays at the level that acted, with status 5, and asks nobody else.
    EXPECT_EQ(State(), "WK1/1/5/0/");
    EXPECT_EQ(History().back(), "1/5/ann/no");
    EXPECT_EQ(Tasks(), Lines{});
    EXPECT_EQ(Scalar("select count(*) from kvdelegatedtasks"), "0");
}

TEST_P(WorkflowState, AReturnPassesLevelsThatNobodyCanActOn) {
    EXPECT_TRUE(Save("cre", ""));
    EXPECT_EQ(Act("ann", "clerk", "approve", 0, 1), "");
    // ann is the only clerk, so once she is inactive level 1 has nobody to return to.
    Exec("update kvusers set actflag = 'f' where username = 'ann'");
    EXPECT_EQ(Act("bob", "sales", "return", 1, 2), "");
    // bob's return would normally lead to 0, where level 1 acts. That level is passed with a step
    // Autoreturned, and the record ends at -1 with its creator. The new task comes from Auto and
    // not from bob.
    EXPECT_EQ(State(), "WK1/-1/3/0/");
    EXPECT_THAT(History(), ElementsAre("0/0/cre/", "1/4/ann/", "2/3/bob/", "1/3/bob/Autoreturned"));
    EXPECT_EQ(Tasks(), Lines{"Auto>cre@-1"});
}

TEST_P(WorkflowState, AMandatoryLevelIsApprovedWhenItsLastRoleActs) {
    Define("<root maxlevel=\"1\"><Level1 role=\"clerk,sales\"><actions approve=\"y\"/><mndtry>y</mndtry></Level1></root>");
    EXPECT_TRUE(Save("cre", ""));
    // The roles of the coming level are stored with the record, and each approver takes his own
    // out.
    EXPECT_EQ(State(), "WK1/0/0/0/clerk,sales");
    EXPECT_EQ(Tasks(), (Lines{"cre>ann@0", "cre>bob@0"}));
    EXPECT_EQ(Act("ann", "clerk", "approve", 0, 1), "");
    // Status 4 and not 1, although this is the only level: the record is not finished while sales
    // is pending. bob's task from the save stays open and keeps its level 0.
    EXPECT_EQ(State(), "WK1/1/4/0/sales");  // the last level, but a role is still pending
    EXPECT_EQ(Tasks(), Lines{"cre>bob@0"});
    // The record already stands at level 1, and level 1 acts again, so both level arguments are 1.
    EXPECT_EQ(Act("bob", "sales", "approve", 1, 1), "");
    EXPECT_EQ(State(), "WK1/1/1/0/");
    EXPECT_EQ(Tasks(), Lines{});

    // A rejection at the level clears its pending roles.
    Exec("update wf set app_desc = 4, wfroles = 'sales'");
    EXPECT_EQ(Act("bob", "sales", "reject", 1, 1), "");
    EXPECT_EQ(State(), "WK1/1/5/0/");
}

TEST_P(WorkflowState, ARefusalTellsTheLatestStepOfTheRecordsLevel) {
    auto a = w();
    rt().Schema = "";
    EXPECT_EQ(a.LevelStatus(1), "");
    struct Case {
        // The number gives the word for a step taken by a user: 4 Approved, 2 Forwarded, 3
        // Returned, 5 Rejected. For automatic steps and steps taken for somebody else, the comment
        // decides instead of the number.
        int status;
        const char* user;
        const char* comment;
        std::string refusal;
    } cases[] = {
        {4, "ann", "", "This transaction has been Approved by ann on "},
        {2, "ann", "ok", "This transaction has been Forwarded by ann on "},
        {3, "ann", "", "This transaction has been Returned by ann on "},
        {5, "ann", "", "This transaction has been Rejected by ann on "},
        {4, "", "Autoforwarded", "This transaction has been autoforwarded by system."},
        {1, "", "Autoapproved for HR role.", "This transaction has been autoapproved by system."},
        {4, "bob", "Approved by Bob for dan", "This transaction has been approved by bob for dan."},
    };
    for (const Case& c : cases) {
        // Each case has its own three rows, and the step in question is the latest of its level.
        Exec("delete from wfworkflow");
        Step(1, c.status, c.user, c.comment, 9, 0);
        Step(1, 5, "old", "", 9, 0, 10, 1);  // 10 January: earlier, though a day-first text sorts it last
        Step(2, 1, "new", "", 9, 0, 3);      // another level
        // The time of the step follows in the first four sentences, so only the beginning is
        // compared.
        EXPECT_THAT(a.LevelStatus(1), ::testing::StartsWith(c.refusal)) << c.refusal;
    }

    // A record that is not there is refused without a sentence, and nothing is written.
    As("ann", "clerk");
    rt().SetAction("approve", "wf", "wf", "99", "", 0, 1, false);
    EXPECT_EQ(rt().ErrString, "");
    // The three rows are those of the last case above; the refused action has added none.
    EXPECT_EQ(Scalar("select count(*) from wfworkflow"), "3");
    EXPECT_EQ(Scalar("select count(*) from wf"), "0");
}

TEST_P(WorkflowState, DelegatesActForTheirDelegators) {
    // dan has no group at all. He can act because bob's task for this record has been handed to
    // him together with the role sales.
    Exec("insert into kvusers (username) values ('dan');"
         "insert into kvdelegatedtasks values ('bob', 'wf', 1, 'T', 'dan', 'T', 'sales')");
    EXPECT_TRUE(Save("cre", ""));
    EXPECT_EQ(Act("ann", "clerk", "approve", 0, 1), "");
    // A final hand-over: the delegate's approval closes the record's tasks and seeks nobody.
    EXPECT_EQ(Act("dan", "", "approve", 1, 2), "");
    // Level 2 of 3 with status 4, so by the level alone cy would be next. The final hand-over ends
    // the walk, and cy gets no task.
    EXPECT_EQ(State(), "WK1/2/4/0/");
    EXPECT_EQ(Tasks(), Lines{});
    EXPECT_EQ(Scalar("select count(*) from kvdelegatedtasks"), "0");
}

TEST_P(WorkflowState, ADelegatesReturnToAUserWhoIsGoneGoesToAdmin) {
    EXPECT_TRUE(Save("cre", ""));
    // ghost takes the first step but is not in kvusers, so there is nobody to give the record back
    // to.
    EXPECT_EQ(Act("ghost", "clerk", "approve", 0, 1), "");
    Exec("insert into kvusers (username) values ('dan');"
         "insert into kvdelegatedtasks values ('bob', 'wf', 1, 'T', 'dan', 'T', 'sales')");
    w().SetUserIds({"dept"});  // a column the task table lacks: the hand-over fails
    // The database error comes back as the refusal text of the action and is not thrown at the
    // caller.
    EXPECT_THAT(Act("dan", "", "return", 1, 2), HasSubstr("dept"));

    // Puts the record back to where ghost's approval had left it, so the same return can be made
    // again.
    Exec("delete from wfworkflow where app_level = 2; update wf set app_level = 1, app_desc = 4;"
         "update kvtasks set status = 1 where towhom = 'bob'");
    w().SetUserIds({});
    EXPECT_EQ(Act("dan", "", "return", 1, 2, "why"), "");
    EXPECT_EQ(State(), "WK1/0/3/0/");
    // The comment says who returned the record and then repeats his remark.
    EXPECT_EQ(History().back(), "2/3/dan/Returned by dan why");
    EXPECT_EQ(Tasks(), Lines{"dan>admin@0"});
    EXPECT_EQ(Scalar("select message from kvtasks where status = 1"), "wf caption has been returned by dan");
    // The hand-over now names admin in place of dan, in line with the open task.
    EXPECT_EQ(Scalar("select del_user from kvdelegatedtasks"), "admin");
}

TEST_P(WorkflowState, AnAdministratorHandsATaskToAnotherUser) {
    EXPECT_TRUE(Save("cre", ""));
    Exec("insert into kvusers (username) values ('dan')");
    auto& r = rt();
    // The call has no level among its arguments, so the run time is set to the record's level
    // first. The new task and the history row show this 0.
    r.Wapplevel = 0;
    // After the form and its caption come the user who gives the task away, the one who gets it,
    // and the record. The false makes it a delegation; true further down makes it a return, with
    // another message. An empty answer means that it worked.
    EXPECT_EQ(r.UpdateDelegatedTasks("wf", "Orders", "ann", "dan", "1", false, "F"), "");
    EXPECT_EQ(Tasks(), Lines{"ann>dan@0"});  // cre's task for ann is closed
    EXPECT_EQ(Scalar("select message from kvtasks where towhom = 'dan'"), "Orders: Your Action is Required");
    EXPECT_EQ(History().back(), "0/0/ann/Delegated by administrator");
    // The hand-over stores ann's role, through which dan can act without being in that group.
    EXPECT_EQ(Rows("select fromuser, del_user, finalapprove, uroles from kvdelegatedtasks"), Lines{"ann/dan/F/clerk"});

    // A final return to another user than admin ends dan's hand-over and makes none.
    EXPECT_EQ(r.UpdateDelegatedTasks("wf", "Orders", "dan", "cre", "1", true, "t"), "");
    EXPECT_EQ(Tasks(), Lines{"dan>cre@0"});
    EXPECT_EQ(Scalar("select message from kvtasks where status = 1"), "Orders has been returned by dan");
    EXPECT_EQ(Scalar("select count(*) from kvdelegatedtasks"), "0");
    // The delegation had added a step, but the return adds none.
    EXPECT_EQ(History().size(), 2u);
}

TEST_P(WorkflowState, AnApprovedRecordRestartsOnlyWhileAWorkflowApplies) {
    // cre covers the last level, so the record is approved as soon as it is saved.
    EXPECT_TRUE(Save("cre", "hr"));
    // An open task for this record and one for another, to show that the restart keeps to its own
    // record.
    Exec("insert into kvtasks (sname, recordid, status) values ('wf', 1, 1), ('wf', 2, 1)");
    EXPECT_TRUE(rt().ResetWorkFlowProcess("wf", "wf", "1"));
    // The record looks as if it had never been in a workflow, so the next save chooses one and
    // starts anew.
    EXPECT_EQ(State(), "/0/0/0/");
    EXPECT_EQ(History().size(), 0u);
    EXPECT_EQ(Scalar("select count(*) from kvtasks where status = 1"), "1");  // record 2's

    EXPECT_TRUE(Save("cre", "hr"));
    // Without an attachment no workflow could take the record up again, so its approval and
    // history stay as they are.
    Exec("delete from kvattachworkflow");
    EXPECT_FALSE(rt().ResetWorkFlowProcess("wf", "wf", "1"));
    EXPECT_EQ(State(), "WK1/3/1/3/");
    EXPECT_EQ(History().size(), 2u);
}

TEST_P(WorkflowState, TheApprovalBarOffersTheActionsOfTheUsersLevel) {
    // A record rejected at level 1, put in place without a save. The step below gives the sentence
    // its user and time.
    Exec("insert into wf values (1, 'WK1', 1, 5, 0, '')");
    Step(1, 5, "ann", "", 10, 0);
    As("ann", "clerk");
    EXPECT_TRUE(rt().EnableToolbar("wf", "1", "wf"));
    EXPECT_FALSE(rt().EnabledTrans);
    EXPECT_EQ(rt().StrStatus, "Rejected by ann on " + Today(10, 0) + ".");
    EXPECT_EQ(engine->Parser->GetVarValue("WF_Status"), "rejected");
    Exec("update wf set wkid = ''");
    EXPECT_FALSE(rt().EnableToolbar("wf", "1", "wf"));
    // -1 marks a record without a workflow, the same answer that GetCurrentAppLevel gives.
    EXPECT_EQ(rt().Wapplevel, -1);

    // Returned one level below its start (the creator started at level 1).
    Exec("delete from wf; delete from wfworkflow");
    EXPECT_TRUE(Save("cre", "clerk"));
    EXPECT_EQ(Act("bob", "sales", "return", 1, 2), "");
    // The start level stays 1 after the return while the level is 0. The creator's own level has
    // to act again.
    EXPECT_EQ(State(), "WK1/0/3/1/");
    As("ann", "clerk");
    EXPECT_TRUE(rt().EnableToolbar("wf", "1", "wf"));
    EXPECT_THAT(rt().WActList.Items(), ElementsAre("approve", "reject", "review"));  // not the creator: no return
    // An open task for cre, so the empty list below does not come from a missing task.
    Exec("insert into kvtasks (sname, recordid, status, towhom) values ('wf', 1, 1, 'cre')");
    As("cre", "clerk");
    EXPECT_TRUE(rt().EnableToolbar("wf", "1", "wf"));
    EXPECT_EQ(rt().WActList.Count(), 0);  // the creator, without delegations to him

    // A delegate qualifies through his delegator's groups in force today and the delegator's task.
    Exec("delete from wf; delete from wfworkflow; delete from kvtasks;"
         "insert into kvdelegateusers values ('bob', 'dan', null, null)");
    // Without a role for cre the record starts at level 0, and ann's approval brings it to bob's
    // level.
    EXPECT_TRUE(Save("cre", ""));
    EXPECT_EQ(Act("ann", "clerk", "approve", 0, 1), "");
    As("dan", "");
    EXPECT_TRUE(rt().EnableToolbar("wf", "1", "wf"));
    EXPECT_THAT(rt().WActList.Items(), ElementsAre("approve", "reject", "review", "return"));
    // The record stands at 1, and the actions offered are those of level 2.
    EXPECT_EQ(rt().EnblAppLevel, 2);
    // Only bob's membership ends. The delegation to dan and bob's open task remain, and still dan
    // is offered nothing.
    Exec("update kvuserlevelgroups set enddate = " + Yesterday() + " where username = 'bob'");
    EXPECT_TRUE(rt().EnableToolbar("wf", "1", "wf"));
    EXPECT_EQ(rt().WActList.Count(), 0);
}

TEST_P(WorkflowState, TheStatusSentenceTellsTheLatestLevelsStepsAndWhoIsPending) {
    // Of the six tasks, four count: old is inactive, and cre's task has status 0. That is one name
    // more than the sentence shows.
    Exec("insert into kvusers (username) values ('dan'), ('old');"
         "update kvusers set actflag = 'F' where username = 'old';"
         "insert into kvtasks (sname, recordid, status, towhom) values ('wf', 1, 1, 'ann'), ('wf', 1, 1, 'bob'),"
         " ('wf', 1, 1, 'cy'), ('wf', 1, 1, 'dan'), ('wf', 1, 1, 'old'), ('wf', 1, 0, 'cre')");
    // Three steps with status 0: the first is the creation and the later ones are changes, so the
    // latest reads Modified.
    Step(0, 0, "cre", "", 9, 0);
    Step(0, 0, "cre", "", 9, 30);
    Step(0, 0, "cre", "", 10, 0);
    const std::string sentence = rt().GetStatus("wf", "1");
    EXPECT_THAT(sentence, ::testing::StartsWith("Modified by cre on " + Today(10, 0) + ". Pending with "));
    EXPECT_THAT(sentence, ::testing::EndsWith("..."));
    // Two commas separate three names, and the dots stand for the fourth. Which names are shown is
    // left open.
    EXPECT_EQ(std::count(sentence.begin(), sentence.end(), ','), 2);  // three names at most
    EXPECT_EQ(sentence.find("old"), std::string::npos);

    Exec("delete from kvtasks where towhom <> 'cy'");
    Step(1, 4, "ann", "", 11, 0);
    Step(2, 4, "bob", "Approved by bob for dan", 12, 0);
    Step(2, 4, "x", "Autoforwarded", 12, 1);
    // Only steps of the latest level are told, so ann's approval at level 1 is missing. Both carry
    // the time of the latest step, 12:01, although bob's was written at 12:00. The automatic step
    // is put down to the system and not to the user x of its row.
    EXPECT_EQ(rt().GetStatus("wf", "1"), "Approved by bob for dan on " + Today(12, 1) +
                                             ", Autoforwarded by system on " + Today(12, 1) + ". Pending with cy.");
    EXPECT_EQ(rt().AppStatus, "Approve");

    Step(3, 2, "cy", "", 13, 0);
    // A user of the type Customer is not told who acted or who is pending. He gets a general text
    // and may only look at the comments.
    Exec("update kvusers set roletype = 'Customer' where username = 'cre'");
    As("cre", "");
    rt().WActList.Clear();
    EXPECT_EQ(rt().GetStatus("wf", "1"), "Under Process");
    EXPECT_THAT(rt().WActList.Items(), ElementsAre("view comments"));
}

TEST(WorkflowSqlForms, TheStepQueriesOrderByTheStepTimeOfEachKind) {
    // No server is needed, since the functions return the text of the query. The time is stored as
    // text, so the sorting has to go through a conversion that differs by server.
    EXPECT_EQ(WorkflowLevelStatusSql("oracle", "sordworkflow"),
              "select * from sordworkflow where recordid=:rid and app_level = :lvl order by "
              "TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss') desc");
    EXPECT_EQ(WorkflowStatusSql("ms sql", "sordworkflow"),
              "select comments,updusername,app_level,app_desc,CONVERT(datetime, app_datetime, 101) as dt from "
              "sordworkflow where recordid=:rid order by dt desc");
    // Looks for the latest step that was neither a return nor a skip. The test for null is needed
    // because in SQL a null comment compared with 'Skipped' is not true, and ordinary steps
    // without a comment would drop out.
    EXPECT_THAT(WorkflowReturnStepSql("ms sql", "sordworkflow"),
                HasSubstr("CONVERT(datetime, app_datetime, 101) in (select max(CONVERT(datetime, app_datetime, 101)) "
                          "from sordworkflow where app_desc <> 3 and ((comments is null) or (comments <> 'Skipped'))"));
    EXPECT_THAT(WorkflowReturnStepSql("oracle", "t"), HasSubstr("max(TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss'))"));
    // The action is called review where it is offered, but a step already taken is shown as
    // Forwarded.
    EXPECT_EQ(WorkflowRuntimeAccess::ShownWord("Review"), "Forwarded");
}

}  // namespace
}  // namespace kv
