// One approver's action on a record pending with him: approve, reject, review (forward
// without approving) or return. The record must still be at the level of the task acted
// on, so a task that another user settled meanwhile is refused with what happened to it.
// The same holds for two approvers acting at once: the state write applies only to the
// state the action read (ReadState), and the one whose write finds another state is
// refused in the same words, with nothing of his step written.
//
//   action word ──GetWFInt──▶ approve | reject | review | return   (anything else refused)
//   record ──GetNextLevel──▶ new level ──ApplyAction──▶ status, next approvers (Checkrole)
//                                                    └─▶ user to return to (ProcessWorkFlowReturn)
//          ──UpdatePrimaryTable (only over ReadState) / WriteActionHistory / UpdateTasks──▶
//                                                                      state, history, Kvtasks
#include "engine/uWorkFlowRuntime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// A comment equal to this text after trimming counts as no remark: SetAction then hands an empty
// comment to the history.
const char* kRemarkPrompt = "Enter any remarks and click on approve/reject/review/return";

// The action a word asks for; the bulk-approval and overdue jobs send status words
// ("approved", "rejected"), the approval bar action words in any case. Empty: none.
std::string ActionOf(const TGeneralFunctions& gf, const std::string& word) {
    // Codes 1 and 4 both end as approve. Whether the step finishes the workflow is worked out in
    // ApplyAction from the level and the open roles, not from the word sent.
    switch (gf.GetWFInt(LowerCase(word))) {
    case 1:
    case 4: return "approve";
    case 2: return "review";
    case 3: return "return";
    case 5: return "reject";
    default: return "";
    }
}

}  // namespace

// ApplyAction first works the step out in members; then the state, the history and the tasks are
// written, in that order. lno is the level of the task acted on and must equal the record's level,
// while elno goes to EnblAppLevel, which steers returns. Unknown words and refused steps leave by
// an early return.
void TWorkflowRuntime::SetAction(const std::string& Actname, const std::string& Ptabname, const std::string& Transid,
                                 const std::string& Recordid, const std::string& Comments, int lno, int elno,
                                 bool DlgUsr) {
    if (!Active) return;
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    gf.DoDebug().Msg("Starts SetAction");
    ResetStepState();
    ErrString.clear();
    maillist.Clear();
    DelegatedRoles.clear();
    ApprovedByDelegatedUser = false;
    const std::string act = ActionOf(gf, Actname);
    if (act.empty()) {
        ErrString = "\"" + Actname + "\" is not an approval action";
        return;
    }
    Wtransid = Transid;
    Wrecordid = Recordid;
    // ActAppLevel keeps the level acted on while Wapplevel moves with the step; the return rules
    // later compare ActAppLevel with StAppLevel.
    Wapplevel = ActAppLevel = lno;
    StAppLevel = 0;
    // Must come before ApplyAction, which skips the search for approvers on a delegated task. The
    // call also sets DlgTaskFinalApprove, read further down to choose between closing the tasks
    // and updating them.
    DelegatedTask = IsDelegated(Transid, Recordid);
    EnblAppLevel = elno;
    if (gf.IsService) ProcessForDelegatedUser = DlgUsr;
    DelegatedUsers = getdelegationusers(FUsername, "ToUser");
    // Works once per action: the first GetRoleUsers that takes delegators out of a mandatory level
    // resets it, so levels searched afterwards keep theirs.
    ChkDelegateUser = true;

    // -111 marks a refusal and comes back before the state, history or tasks are written.
    if (ApplyAction(act, Ptabname, lno) == -111) return;
    AppStatus = WAppDesc;
    // A return made at the start level reports that level: with StAppLevel 3, ActAppLevel 3, open
    // roles and Wapplevel 2 after the return, WF_Applevel becomes 3. Other steps report Wapplevel
    // itself.
    const bool backToStart = act == "return" && Wapplevel < StAppLevel && !WRoles.empty() && ActAppLevel == StAppLevel;
    Parser->RegisterVar("WF_Applevel", 'n', IntToStr(backToStart ? StAppLevel : Wapplevel));
    Parser->RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));
    // A false result ends the action here, so the history and task writes must stay below this
    // line.
    if (!UpdatePrimaryTable(Ptabname)) return;
    WriteActionHistory(Trim(Comments) == kRemarkPrompt ? "" : Comments);
    // A returned delegated task goes to WFReturnUser, which ProcessWorkFlowReturn found. The state
    // and history are already written at this point, so an error shows the caller through
    // ErrString that the tasks did not follow.
    if (DelegatedTask && act == "return") {
        const std::string error =
            UpdateDelegatedTasks(Transid, getTransName(Transid), gf.username, WFReturnUser, Recordid, true, "t");
        if (!error.empty()) {
            ErrString = error;
            return;
        }
    } else if (DelegatedTask && DlgTaskFinalApprove) {
        // Reached when the delegation carries final approval. A delegated task whose FinalApprove
        // is f goes through UpdateTasks like an ordinary one.
        CloseDelegatedTask(Transid, Recordid);
    } else {
        UpdateTasks(Transid, Recordid, bCreatedUser, MoveNextLevel, wfXML, Ptabname);
    }
    AppStatus = WAppDesc;
    CheckOptionsAfterApproval(Transid, Wwkid);
    // Read last, so that a value left in the parser by the steps above counts. Only t or true, in
    // any case, turns saving on.
    const std::string save = LowerCase(Trim(Parser->GetVarValue("ToSaveTrans")));
    ToBeSaved = save == "t" || save == "true";
    gf.DoDebug().Msg("SetAction end");
}

// Turns an action word into the past form used in GetLevelStatus messages. The match is
// case-sensitive, and words such as Approved or Rejected pass through unchanged.
std::string TWorkflowRuntime::ShownWord(const std::string& word) {
    if (word == "Approve") return "Approved";
    if (word == "Review") return "Forwarded";
    if (word == "Return") return "Returned";
    return word;
}

// Expects lower case, which ApplyAction provides; an unknown word gives -1, since 0 already means
// created. The first entry spells out the pair type because the element type of the braced list is
// deduced from it.
int TWorkflowRuntime::GetActionCode(const std::string& word) {
    for (const auto& [name, code] : {std::pair<const char*, int>{"approved", 1},
                                     {"created", 0},
                                     {"rejected", 5},
                                     {"review", 2},
                                     {"approve", 4},
                                     {"return", 3}})
        if (word == name) return code;
    return -1;
}

// Sets code, word and level first, then runs the workflow action and seeks whoever acts next. The
// result is the level GetNextLevel chose; Wapplevel may have moved on from it, because returns and
// skipped levels change that member.
int TWorkflowRuntime::ApplyAction(const std::string& act, const std::string& Ptabname, int lno) {
    const int lvl = GetNextLevel(act, Ptabname, lno);
    if (lvl == -111 || !EnsureDefinition()) return -111;
    // An approval is final only at the last level with no role left open: with maxlevel 3, level 3
    // and empty WRoles give Approved (1), while level 3 with a role still waiting gives Approve
    // (4).
    std::string word = act == "reject" ? "Rejected" : act == "review" ? "Review" : act == "return" ? "Return"
                       : lvl == maxlevel && WRoles.empty() ? "Approved"
                                                            : "Approve";
    WappInt = GetActionCode(LowerCase(word));
    WAppDesc = AppStatus = word;
    Wapplevel = lvl;
    Kvpro.dbm->gf->DoDebug().Msg("Registering WF_Applevel as " + IntToStr(lvl));
    RegisterLevelAndStatus();
    // Cleared so that Checkrole below cannot receive the return user of an earlier action.
    WFReturnUser.clear();
    // Keeps the level and code of the user's own step before automatic forwards or returns change
    // Wapplevel and WappInt.
    LastAppLevel = Wapplevel;
    LastAppInt = WappInt;
    RunWorkFlowAction();
    if (act == "return") ProcessWorkFlowReturn();
    // A delegated task acts for the last level: no approvers after it are sought.
    else if (WappInt != 5 && !DelegatedTask) Checkrole(lvl, MoveNextLevel, WFReturnUser);
    return lvl;
}

// Reads the record, refuses a stale task and works out the level after the action. Besides the
// result it leaves WRoles (roles still to act), MoveNextLevel (search the following level or stay
// on this one) and bMndtry for Checkrole and UpdateTasks, so the branches below must set these
// together.
int TWorkflowRuntime::GetNextLevel(const std::string& act, const std::string& Ptabname, int lno) {
    TDoDebug& debug = Kvpro.dbm->gf->DoDebug();
    debug.Msg("GetNextLevel begins");
    bCreatedUser = false;
    const std::optional<TRecordState> record = ReadRecord(Ptabname);
    if (!record) return -111;
    ReadState = *record;
    Wwkid = Trim(ReadState.wkid);
    debug.Msg("wkid in primary table is " + Wwkid);
    const int c = StrToIntDef(ReadState.level, 0);
    PriorAppLevel = c - 1;
    Wapplevel = c;
    StAppLevel = StrToIntDef(ReadState.slevel, 0);
    // Until ApplyAction overwrites it, WappInt holds the stored status of the record; the test for
    // 3 further down relies on that to recognise a returned record.
    WappInt = StrToIntDef(ReadState.status, 0);
    WAppDesc = Kvpro.dbm->gf->GetWFString(WappInt);
    const std::string roles = ReadState.roles;
    WRoles = roles;

    bRolesFound = RolesFound();
    // Two refusals: the record stands at another level than the task (lno 2, record at 3), or
    // roles are open and RolesFound found no match. With no open roles the second test does not
    // apply.
    if (c != lno || (!WRoles.empty() && !bRolesFound)) {
        ErrString = GetLevelStatus(Wtransid, Wrecordid, c);
        return -111;
    }
    debug.Msg("Applevel in primary table is " + IntToStr(c));
    if (!EnsureDefinition()) return -111;
    maxlevel = GetWorkMaxLevel();
    Parser->RegisterVar("WF_MaxLevel", 'n', IntToStr(maxlevel));

    int result;
    if (act == "return") {
        MoveNextLevel = true;
        if (WRoles.empty()) {
            bMndtry = Checkmandatory(c);
            result = c - 1;
        } else if (StAppLevel > 0 && StAppLevel >= c && StAppLevel == EnblAppLevel) {
            // A record that started at or above this level, with the start level also the enabled
            // one, keeps its level: c 2, start 2 and enabled 2 give 2. ProcessWorkFlowReturn may
            // still lower it.
            bMndtry = Checkmandatory(c);
            result = c;
        } else {
            Checkmandatory(c);
            // Part of the level has acted: the return goes below it.
            const bool partly = !HasAllRoles(roles, WRoles) && Wapplevel == EnblAppLevel;
            // partly is worked out between the two Checkmandatory calls, so their order matters;
            // bMndtry takes the answer for the level below. From level 3 the return goes to 1 when
            // part of the level has acted, otherwise to 2.
            bMndtry = Checkmandatory(c - 1);
            result = partly ? c - 2 : c - 1;
        }
    } else if (WRoles.empty()) {
        result = c + 1;
        debug.Msg("Applevel current processing is " + IntToStr(result));
        bMndtry = Checkmandatory(c + 1);
        MoveNextLevel = true;
    } else {
        RemoveUserRoles();
        if (WRoles.empty()) {
            bMndtry = Checkmandatory(c + 1);
            // A returned record below its start level climbs back one level: c 1 with start 2
            // gives 2. Here MoveNextLevel is false, so Checkrole searches that level itself, and
            // bCreatedUser is passed on to UpdateTasks.
            if (WappInt == 3 && c < StAppLevel) {
                result = c + 1;
                RemoveUserRoles();
                MoveNextLevel = false;
                bCreatedUser = true;
            } else {
                // When the level is done it keeps its number: at c 2 the result stays 2, and
                // MoveNextLevel makes Checkrole look at level 3. c + 1 applies if WRoles, after
                // Checkmandatory, equals the stored list.
                result = roles == WRoles ? c + 1 : c;
                MoveNextLevel = true;
            }
        } else {
            bMndtry = Checkmandatory(c + 1);
            if (HasAllRoles(WRoles, roles)) {
                result = c + 1;
            } else {
                // The stored list is put back and the user's roles are taken out again below,
                // because Checkmandatory ran in between and WRoles no longer has to be the
                // remainder of this level.
                WRoles = roles;
                result = c;
            }
            RemoveUserRoles();
            // Overrides the answer for c + 1: roles are still open, so Checkrole must stay on the
            // level and seek users for the roles left in WRoles.
            bMndtry = true;
            MoveNextLevel = false;
        }
    }
    debug.Msg("GetNextLevel returns applevel " + IntToStr(result));
    debug.Msg("GetNextLevel rends");
    return result;
}

// Gives nullopt when the record does not exist. The key column is the table name followed by id,
// and the whole state comes from one read, so level, status and roles belong together.
std::optional<TWorkflowRuntime::TRecordState> TWorkflowRuntime::ReadRecord(const std::string& Ptabname) {
    OpenQuery(*WorkQry, "WorkFlowRuntime_GetNextLevel_" + Wrecordid,
              "select * from " + Schema + Ptabname + " where " + Ptabname + "id =:rid" + LockingRead(),
              TParams{{"rid", Wrecordid, "n"}});
    std::optional<TRecordState> record;
    if (!WorkQry->isempty()) {
        auto value = [&](const char* column) { return WorkQry->fieldbyname(column)->value; };
        // Filled by position: the columns must follow the field order of TRecordState, and a swap
        // of two texts would still compile.
        record = TRecordState{value("wkid"), value("app_level"), value("app_desc"), value("app_slevel"),
                              value("wfroles")};
    }
    WorkQry->close();
    return record;
}

// Builds the tail of a where clause and appends its parameters to params. Level 2, status 4 and no
// roles give: and app_level = :read_app_level and app_desc = :read_app_desc and (wfroles is null
// or wfroles = '').
std::string TWorkflowRuntime::AsReadCondition(TParams& params) const {
    std::string condition;
    auto as = [&](const std::string& column, const std::string& value, const char* type) {
        // An equals test does not match NULL in SQL, so an empty value needs its own form. The
        // comparison with an empty text is kept to text columns, as it does not suit numeric ones.
        if (value.empty()) {
            const bool text = std::string(type) == "c";
            condition += " and (" + column + " is null" + (text ? " or " + column + " = ''" : "") + ")";
            return;
        }
        condition += " and " + column + " = :read_" + column;
        params.push_back({"read_" + column, value, type});
    };
    as("app_level", ReadState.level, "n");
    as("app_desc", ReadState.status, "n");
    as("wfroles", ReadState.roles, "c");
    return condition;
}

// Explains what happened at a level, for a refused action; the text is empty if no step is found.
// It also sets AppStatus to the status of the step found.
std::string TWorkflowRuntime::GetLevelStatus(const std::string& transid, const std::string& recordid, int level) {
    // Locked inside a transaction: the step that moved the record on may have been
    // committed after this transaction's first read.
    OpenQuery(*Work1, "WorkFlowRuntime_GetLevelStatus_" + transid + "_" + recordid,
              WorkflowLevelStatusSql(Kind(), Schema + transid + "workflow") + LockingRead(),
              TParams{{"rid", recordid, "n"}, {"lvl", IntToStr(level), "n"}});
    if (Work1->isempty()) {
        Work1->close();
        return "";
    }
    AppStatus = Kvpro.dbm->gf->GetWFString(StrToIntDef(Work1->fieldbyname("app_desc")->value, -1));
    const std::string comments = Work1->fieldbyname("comments")->value;
    const std::string user = Work1->fieldbyname("updusername")->value;
    const std::string when = Work1->fieldbyname("app_datetime")->value;
    Work1->close();
    const std::string lower = LowerCase(comments);
    if (lower.starts_with("autoforwarded")) return "This transaction has been autoforwarded by system.";
    if (lower.starts_with("autoapproved")) return "This transaction has been autoapproved by system.";
    // Such a remark already names who acted, so it becomes the message: Approved by ADMIN gives
    // "This transaction has been approved by admin."
    if (lower.starts_with("forwarded by") || lower.starts_with("approved by"))
        return "This transaction has been " + lower + ".";
    return "This transaction has been " + ShownWord(AppStatus) + " by " + GetUsersName({user}) + " on " +
           when + ".";
}

// Leaves Work1 open so the caller can read the step, and the caller has to close it whether or not
// a row was found.
bool TWorkflowRuntime::OpenReturnStep(int level) {
    OpenQuery(*Work1, "WorkFlowRuntime_ProcessWorkFlowReturn_" + Ftransid + "_" + Wrecordid,
              WorkflowReturnStepSql(Kind(), Schema + Ftransid + "workflow"),
              TParams{{"rid", Wrecordid, "n"}, {"alevel", IntToStr(level), "n"}});
    return !Work1->isempty();
}

// Finds who made the step being undone and makes him WFReturnUser, going further down while nobody
// can take the record. If no earlier step exists, Wapplevel stays as GetNextLevel chose it and
// WFReturnUser stays empty.
void TWorkflowRuntime::ProcessWorkFlowReturn() {
    if (!OpenReturnStep(Wapplevel + 1)) {
        Work1->close();
        return;
    }
    std::string prevUser = Kvpro.dbm->gf->username;
    WFReturnUser = Work1->fieldbyname("updusername")->value;
    // A step found at level 2 sets Wapplevel to 1; WF_Applevel is then registered as 3, or as 2
    // for a return made at the start level.
    Wapplevel = StrToIntDef(Work1->fieldbyname("app_level")->value, 0) - 1;
    Work1->close();
    if (DelegatedTask && !IsUserExist(WFReturnUser)) WFReturnUser = "admin";
    const bool toStart = !WRoles.empty() && Wapplevel < StAppLevel && ActAppLevel == StAppLevel;
    Parser->RegisterVar("WF_Applevel", 'n', IntToStr(Wapplevel + (toStart ? 1 : 2)));
    Parser->RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));
    AppStatus = WAppDesc;
    // Each further round lowers Wapplevel by one, so the loop ends: at a user, below the start
    // level, below zero, or where no earlier step is recorded.
    while (Wapplevel + 1 >= StAppLevel) {
        slUser.Clear();
        checkRoleForReturn(WFReturnUser, slUser, Wrecordid, prevUser);
        if (slUser.Count() > 0 || Wapplevel < 0) break;
        // Nobody can act on that level any more: the return steps down once more by itself.
        --Wapplevel;
        Parser->RegisterVar("WF_Applevel", 'n', IntToStr(Wapplevel + 2));
        Parser->RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));
        AppStatus = WAppDesc;
        if (AutoforwardedLevel < 0 || !bMndtry) {
            LevelSkipped = false;
            AutoForwarded = true;
            // The three lists grow together so that entries at the same position describe one
            // automatic step; 3 is the code for return.
            AutoLevel += "," + IntToStr(Wapplevel + 2);
            AutoComments += ",Autoreturned";
            AutoInt += ",3";
        }
        RunWorkFlowAction();
        prevUser = WFReturnUser;
        WFReturnUser.clear();
        const bool found = OpenReturnStep(Wapplevel + 1);
        if (found) WFReturnUser = Work1->fieldbyname("updusername")->value;
        Work1->close();
        if (!found) break;
    }
    // Below the start level the record goes back to its creators, who replace the approvers in
    // slUser. With roles open, PriorAppLevel is settled here and the early return keeps the last
    // line from overwriting it.
    if (Wapplevel < StAppLevel && (Wapplevel == -1 || StAppLevel == EnblAppLevel)) {
        slUser.Clear();
        GetCreatedUsers(Wtransid, Wrecordid, slUser);
        if (!WRoles.empty()) {
            if (ActAppLevel < StAppLevel) RemoveUserRoles();
            PriorAppLevel = StAppLevel < EnblAppLevel && StAppLevel == ActAppLevel ? StAppLevel : Wapplevel;
            return;
        }
    }
    PriorAppLevel = EnblAppLevel - 1;
}

// Besides its answer it sets DlgTaskFinalApprove and DlgFromUserGroup. Without a delegation the
// first is true and the second empty, so nothing carries over from an earlier record.
bool TWorkflowRuntime::IsDelegated(const std::string& transid, const std::string& rid) {
    StrToFloat(rid, TFormatSettings{});  // a record id is a number: anything else raises
    OpenQuery(*Work1, "WorkFlowRuntime_IsDelegated_" + transid + "_" + rid,
              "select sname, FinalApprove, uroles from KvDelegatedTasks where sname = :sn and recordid = :rid and "
              "delegated = 'T' and del_user=:u",
              TParams{{"sn", transid, "c"}, {"rid", rid, "n"}, {"u", FUsername, "c"}});
    const bool found = !Work1->isempty();
    // Only f withholds final approval; an empty value counts as granting it.
    DlgTaskFinalApprove = !found || LowerCase(Work1->fieldbyname("FinalApprove")->value) != "f";
    DlgFromUserGroup = found ? Work1->fieldbyname("uroles")->value : "";
    Work1->close();
    return found;
}

bool TWorkflowRuntime::IsUserExist(const std::string& name) {
    OpenQuery(*Work2, "WorkFlowRuntime_IsUserExist_" + name, "select username from kvusers where username=:u",
              TParams{{"u", name, "c"}});
    const bool found = !Work2->isempty();
    Work2->close();
    return found;
}

// Removes the delegations of the record for all delegates, not just the acting user, and sets its
// tasks from status 1 to 0.
void TWorkflowRuntime::CloseDelegatedTask(const std::string& transid, const std::string& recordid) {
    ExecStatement("delete from KvDelegatedTasks where sname = :sn and recordid =:rid",
                  {{"sn", transid, "c"}, {"rid", recordid, "n"}});
    ExecStatement("update Kvtasks set status=0 where recordid=:rid and sname = :sn and status =1",
                  {{"rid", recordid, "n"}, {"sn", transid, "c"}});
}

}  // namespace kv
