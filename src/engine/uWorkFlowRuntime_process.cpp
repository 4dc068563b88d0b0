// The steps the engine runs around a save, a delete and a cancel (with the restart of an
// approved record), and the shared steps of every workflow step: loading a definition
// with its mail settings, resetting the step state, writing the record's workflow columns
// and the step's history rows, the workflow-action hook with its level jump, and the
// approvers of a level when the creator's roles must not approve.
//
//   KvWorkflow.props ──LoadWorkflowDefinition──▶ wfXML, mail settings
//   step ──ResetStepState──▶ … ──UpdateRecordState──▶ <Schema><table> (wkid, app_level, app_desc, wfroles)
//        ──WriteActionHistory──▶ <Schema><transid>Workflow (the step, then AutoLevel/AutoComments/AutoInt)
//   WorkFlowAction event ──"WF_AppLevel" n > level + 1──▶ levels skipped ("Skipped", 2) or approved (100)
#include "engine/uWorkFlowRuntime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

// True for level -1, and otherwise only while the record is still at its start. With StAppLevel 1,
// the creator gets true at levels 0 and 1; a record without a creator in its history gives true at
// level 0 only; another user's record gives false.
bool TWorkflowRuntime::DoWorkflowProcess(const std::string& transid, const std::string& tblName,
                                         const std::string& Recordid) {
    if (!Active) return false;
    const int level = GetCurrentAppLevel(transid, tblName, Recordid);
    if (level == -111) return false;
    if (level == -1) return true;
    // The highest level is read from wfXML, so it is taken only after the two special levels have
    // been ruled out, and it is registered for expressions that use WF_MaxLevel.
    maxlevel = GetWorkMaxLevel();
    Parser->RegisterVar("WF_MaxLevel", 'n', IntToStr(maxlevel));
    const std::string creator = GetCreatedUser(transid, Recordid);
    if (SameText(creator, FUsername)) return level <= StAppLevel;
    return creator.empty() && level < StAppLevel;
}

// Sets all three options on each call. If the workflow is not attached to the transaction, no row
// is found and all are switched off, so nothing carries over from an earlier record.
void TWorkflowRuntime::CheckOptionsAfterApproval(const std::string& transid, const std::string& wkid) {
    OpenQuery(*Work1, "WorkFlowRunTime_CheckOptionsAfterApproval_" + transid + "_" + wkid,
              "select wf_cancel,wf_edit,wf_reapproval from KvAttachWorkflow where " + Kvpro.dbm->gf->SQLLower +
                  "(transid) =:tid and wkid = :wkid",
              TParams{{"tid", LowerCase(transid), "c"}, {"wkid", wkid, "c"}});
    const bool found = !Work1->isempty();
    auto option = [&](const char* column) { return found && LowerCase(Work1->fieldbyname(column)->value) == "t"; };
    AllowCancel = option("wf_cancel");
    AllowEdit = option("wf_edit");
    AllowReApprove = option("wf_reapproval");
    Work1->close();
}

// Removes the record's tasks and its whole workflow history. The table name is joined into the
// statement because a name cannot be bound as a parameter; the values are bound.
void TWorkflowRuntime::DeleteWFData(const std::string& Transid, const std::string& Recid) {
    if (!Active) return;
    TDoDebug& debug = Kvpro.dbm->gf->DoDebug();
    debug.Msg("Deleting records from Kvtasks table");
    ExecStatement("delete from kvtasks where sname = :sn and recordid = :rid",
                  {{"sn", Transid, "c"}, {"rid", Recid, "n"}});
    debug.Msg("Deleting records from " + Transid + "Workflow table");
    ExecStatement("delete from " + Schema + Transid + "workflow where recordid = :rid", {{"rid", Recid, "n"}});
}

// Marks the tasks with status 2 instead of deleting them, so that ResetWorkFlowProcess can set the
// same rows back to 0. The history stays as it is.
void TWorkflowRuntime::UpdateCancelInKvTasks(const std::string& Transid, const std::string& Recid) {
    if (!Active) return;
    Kvpro.dbm->gf->DoDebug().Msg("Updating cancel detail in Kvtasks table");
    ExecStatement("Update kvtasks set status = 2 where sname = :sn and recordid = :rid",
                  {{"sn", Transid, "c"}, {"rid", Recid, "n"}});
}

// Puts a record back to before its first step: workflow columns emptied, history deleted, tasks
// kept but set to status 0. It returns false and changes nothing when ValidWorkFlow refuses the
// transaction.
bool TWorkflowRuntime::ResetWorkFlowProcess(const std::string& pTabName, const std::string& Transid,
                                            const std::string& Recordid) {
    if (!ValidWorkFlow(Transid)) return false;
    ExecStatement("update " + Schema + pTabName + " set wkid = '', app_level= 0,app_desc=0, wfroles= '', app_slevel= 0"
                  "  where " + pTabName + "id=:rid",
                  {{"rid", Recordid, "n"}});
    ExecStatement("delete from " + Schema + Transid + "workflow where recordid = :rid", {{"rid", Recordid, "n"}});
    ExecStatement("update Kvtasks set status=0 where recordid=:rid and sname = :sn",
                  {{"rid", Recordid, "n"}, {"sn", Transid, "c"}});
    return true;
}

// Saves nothing itself; it only raises a flag, which ResetStepState lowers again. The empty result
// carries no information.
std::string TWorkflowRuntime::SaveTrans() {
    ToBeSaved = true;
    return "";
}

// Ignores its argument and reads the definition currently in wfXML, so the right workflow has to
// be loaded first.
int TWorkflowRuntime::GetWorkMaxLevel(const std::string&) {
    const pugi::xml_node root = wfXML ? wfXML->document_element() : pugi::xml_node();
    return StrToInt(root.attribute("maxlevel").value());
}

// Loads the definition and then its mail settings. With an empty memo it returns false, but wfXML
// and LoadedWkid have already changed to the new workflow while the mail settings are still those
// read before.
bool TWorkflowRuntime::LoadWorkflowDefinition(const std::string& wkid) {
    if (Kvpro.dbm->gf->RemoteLogin) throw Exception("Workflow definitions are not available to a remote session");
    TStringStream stm;
    Kvpro.dbm->ReadMemo("props", "KvWorkflow", "name = :name", wkid, "c", stm);
    wfXML = WorkflowMemoDocument(stm.DataString());
    LoadedWkid = wkid;
    if (Trim(stm.DataString()).empty()) {
        Kvpro.dbm->gf->DoDebug().Msg("Data is not available for workflow " + wkid);
        return false;
    }
    ReadMailSettings(wkid);
    return true;
}

void TWorkflowRuntime::ReadMailSettings(const std::string& wkid) {
    // The two copy columns are created before the check below, which lists them as well; without
    // this a table lacking them would end the method there and no setting would be read.
    for (const char* column : {"CC", "BCC"})
        if (!Kvpro.FieldFound(LowerCase(column), "kvworkflow")) Kvpro.CreateField("kvworkflow", column, "c", 100, 0);
    // If a column is missing the method leaves before it clears anything, so the settings read
    // earlier stay in force.
    for (const std::string& column : ListItems("appemail,mailcontent,chkms,url,mailsub,cc,bcc,attach,auth,chkRem"))
        if (!Kvpro.FieldFound(column, "kvworkflow")) return;
    mcontlist.Clear();
    chkmailcont = false;
    OpenQuery(*Work1, "WorkFlowRuntime_ReadMailSettings_" + wkid,
              "select appemail,mailcontent,chkms,url,mailsub,attach,auth,cc,bcc,chkRem from kvworkflow where name = "
              ":nm",
              TParams{{"nm", wkid, "c"}});
    if (!Work1->isempty()) {
        auto value = [&](const char* column) { return Work1->fieldbyname(column)->value; };
        fromurl.clear();
        getmailcont.clear();
        chkmsoutlook = value("chkms");
        chkauth = value("auth");
        chkRem = value("chkRem");
        chkmailcont = LowerCase(value("appemail")) == "t";
        if (chkmailcont) {
            getmailcont = value("mailcontent");
            fromurl = Trim(value("url"));
            // A leading colon makes the address the name of a parser variable: ":weburl" is
            // replaced by the value of weburl. This happens at load time, so the variable must
            // have its value by then.
            if (!fromurl.empty() && fromurl[0] == ':') fromurl = Parser->GetVarValue(fromurl.substr(1));
            Mmailsub = value("mailsub");
            mattach = value("attach");
            mailcc = value("cc");
            mailbcc = value("bcc");
        }
    }
    Work1->close();
}

// Must run before a step starts to collect its results. The three Auto texts are emptied together
// because WriteActionHistory pairs their entries by position.
void TWorkflowRuntime::ResetStepState() {
    Parser->RegisterVar("ToSaveTrans", 'c', "False");
    Parser->RegisterVar("WF_Applevel", 'n', "0");
    Parser->RegisterVar("WF_Status", 'c', "");
    Parser->RegisterVar("WF_MaxLevel", 'n', "0");
    AutoLevel.clear();
    AutoComments.clear();
    AutoInt.clear();
    WRoles.clear();
    AppStatus.clear();
    ToBeSaved = OrphanEntry = AutoForwarded = LevelSkipped = false;
    LastNo = 0;
    AutoforwardedLevel = -1;
}

// Writes the outcome of the step to the record's own row. app_slevel is written only without a
// marker, or when keptLevel is negative and keptStatus is 3; otherwise the column keeps its stored
// value.
void TWorkflowRuntime::UpdateRecordState(const std::string& marker, const std::string& Ptabname, int keptLevel,
                                         int keptStatus) {
    const bool slevel = marker.empty() || (keptLevel < 0 && keptStatus == 3);
    // Status 9 replaces WappInt when the step has moved the record to the last level or beyond
    // without approving it and no role is left to act. With maxlevel 3, a move from 2 to 3 with
    // WappInt 2 and bMndtry false stores 9; with WappInt 1 it stores 1.
    const bool orphan = LastAppLevel != Wapplevel && WappInt != 1 && Wapplevel >= maxlevel &&
                        (!bMndtry || WRoles.empty() || OrphanEntry);
    TParams params{{"wkid", Wwkid, "c"},
                   {"lvl", IntToStr(Wapplevel), "n"},
                   {"st", IntToStr(orphan ? 9 : WappInt), "n"},
                   {"roles", WRoles, "c"},
                   {"rid", Wrecordid, "n"}};
    std::string sql = "update " + Schema + Ptabname + " set wkid=:wkid, app_level=:lvl, app_desc=:st";
    if (slevel) {
        sql += ", app_slevel=:slvl";
        params.push_back({"slvl", IntToStr(LastAppLevel), "n"});
    }
    ExecStatement(sql + ", wfroles=:roles where " + Ptabname + "id=:rid", params);
}

// Writes the user's own step first and the automatic steps after it, so the history follows the
// order of events. The comment is taken by value because the names of the acting and delegating
// users may be put in front of it.
void TWorkflowRuntime::WriteActionHistory(std::string comments) {
    if (LowerCase(WAppDesc) == "return") {
        if (DelegatedTask) comments = Trim("Returned by " + FUsername + " " + comments);
        if (ApprovedByDelegatedUser)
            comments = Trim("Returned by " + FUsername + " for " + DelegatedUsers + " " + comments);
        AddReturnHistoryRow(comments, PriorAppLevel + 1);
    } else {
        // A user acting for the users who delegated to him is named with them.
        if ((bMndtry && !ApprovedByDelegatedUser && !DelegatedUsers.empty() && !WRoles.empty() && AutoLevel.empty()) ||
            (!bMndtry && ProcessForDelegatedUser)) {
            const char* prefix = WappInt == 2 ? "Forwarded by " : WappInt == 5 ? "Rejected by " : "Approved by ";
            comments = Trim(prefix + FUsername + " for " + DelegatedUsers + " " + comments);
        }
        AddHistoryRow(comments, LastAppLevel, WappInt);
    }
    if (AutoLevel.empty()) return;
    // Each Auto text starts with a comma, so ",2,3" becomes the levels 2 and 3. All three must be
    // extended together: substr(1) throws on an empty text, and the entries are matched by index,
    // so an entry must not contain a comma.
    const std::vector<std::string> levels = ListItems(AutoLevel.substr(1));
    const std::vector<std::string> texts = ListItems(AutoComments.substr(1));
    const std::vector<std::string> codes = ListItems(AutoInt.substr(1));
    for (std::size_t n = 0; n < levels.size(); ++n) {
        const int level = StrToInt(levels[n]);
        const std::string comment = n < texts.size() ? texts[n] : "";
        const int code = n < codes.size() ? StrToInt(codes[n]) : 0;
        if (code == 3) AddReturnHistoryRow(comment, level);
        else AddHistoryRow(comment, level, code);
    }
}

// Runs the project's hook, if there is one, and then reads WF_AppLevel to see whether it asks for
// a jump. Returns are not redirected, and a target that is not a number counts as 0 and is
// ignored.
void TWorkflowRuntime::RunWorkFlowAction() {
    if (WorkFlowAction) WorkFlowAction();
    const std::string jump = Trim(Parser->GetVarValue("WF_AppLevel"));
    if (SameText(WAppDesc, "return") || jump.empty()) return;
    const int n = StrToIntDef(jump, 0);
    // The next level is where the record would go anyway, so only a target beyond it is a jump.
    if (n <= Wapplevel + 1) return;
    if (n == 100) {
        Wapplevel = maxlevel;
        WAppDesc = "Approved";
        WappInt = 1;
        CalledCheckRole = true;
    } else {
        // Stops one short of the target, so that the target level is the next to act. From level 1
        // with n = 4, levels 2 and 3 are recorded as skipped and Wapplevel ends at 3.
        for (int level = Wapplevel + 1; level < n; ++level) {
            Wapplevel = level;
            WappInt = 2;
            WAppDesc = "Review";
            AutoLevel += "," + IntToStr(level);
            AutoComments += ",Skipped";
            AutoInt += ",2";
            AutoForwarded = false;
            LevelSkipped = true;
        }
    }
    RegisterLevelAndStatus();
    // After a jump to full approval Wapplevel equals maxlevel, so no further approver is looked
    // up.
    if (Wapplevel < maxlevel) {
        CalledCheckRole = true;
        Checkrole(Wapplevel, MoveNextLevel, "");
    }
}

// Works from Wapplevel and ignores its first argument. It fills slUser with the users who may act
// at this level, or at the next one with moveNext, and leaves the list empty when the level does
// not exist or bMndtry is set.
void TWorkflowRuntime::ReadLevelApprovers(int, bool moveNext) {
    slUser.Clear();
    WActList.Clear();
    CustomList = false;
    const pugi::xml_node node = LevelNode(moveNext ? Wapplevel + 1 : Wapplevel);
    if (!node) return;
    const std::string roles = node.attribute("role").value();
    ReadLevelSettings(node);
    if (bMndtry) return;
    if (!Identifies("reportingto")) GetRoleUsers(roles, slUser, false);
    else slUser.SetText(getreportingto(FUsername));
    if (!CustomList && slUser.Count() > 0 && identifylist.Count() > 0) {
        // Passes a copy, so the names stay the same during the call even if the member
        // identifylist is changed.
        const TStringList names = identifylist;
        checkmatcriteria(slUser, FUsername, WAppDesc, names);
    }
    if (moveNext) WRoles.clear();
    // With nobody to act, the record moves up a level by itself. From level 1 with approve among
    // the actions, the status is 1 if maxlevel is 2 and 4 if it is higher; without approve it is
    // 2.
    if (slUser.Count() == 0) {
        ++Wapplevel;
        LastAppLevel = Wapplevel;
        WappInt = WActList.IndexOf("approve") < 0 ? 2 : Wapplevel == maxlevel ? 1 : 4;
        WAppDesc = Kvpro.dbm->gf->GetWFString(WappInt);
    }
    RegisterLevelAndStatus();
}

// Takes the users of the history rows that carry the earliest time found at StAppLevel. Several
// rows can share that time, so more than one user may be added. The list is not cleared first,
// which lets AddCreatorsToMailList extend maillist.
void TWorkflowRuntime::GetCreatedUsers(const std::string& transid, const std::string& recid, TStringList& list) {
    const std::string history = Schema + transid + "workflow";
    OpenQuery(*Work1, "WorkFlowRunTime_GetCreatedUsers_" + transid + "_" + recid,
              "select updusername,comments from " + history + " where recordid = :rid and " + AppDateTime() +
                  " in (select min(" + AppDateTime() + ") from " + history +
                  " where app_level = :slevel and recordid= :rid)",
              TParams{{"rid", recid, "n"}, {"slevel", IntToStr(StAppLevel), "n"}});
    for (Work1->first(); !Work1->eof(); Work1->next()) list.Add(Work1->fieldbyname("updusername")->value);
    Work1->close();
}

// Gives the first creator, or an empty text for a record without such history; DoWorkflowProcess
// relies on the empty text to recognise that case.
std::string TWorkflowRuntime::GetCreatedUser(const std::string& transid, const std::string& recid) {
    TStringList users;
    GetCreatedUsers(transid, recid, users);
    return users.Count() > 0 ? users[0] : "";
}

}  // namespace kv
