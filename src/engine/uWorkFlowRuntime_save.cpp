// The workflow state of a record on save: which attached workflow applies, the level the
// creator's groups start it at, the record's workflow columns, its history rows and the
// approval tasks of the next approvers (and of the users they delegated to).
//
//   KvAttachWorkflow rows (by workflow id) ──ValidWorkFlow──▶ Wwkid
//   record ──GetLevelOfRole(creator's groups)──▶ start level ──Checkrole──▶ slUser
//          ──UpdateRecordState──▶ <Schema><table>   ──AddHistoryRow──▶ <Schema><transid>Workflow
//          ──UpdateTasks──▶ Kvtasks (one row per approver and delegate)
//   action's new state ──UpdatePrimaryTable(TblName), where the record is as the action read it──▶
//          <Schema><table>, or no row: refused with GetLevelStatus of the level it is at now
#include <algorithm>

#include "engine/uWorkFlowRuntime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// Blanks around the value and its letter case do not matter, so " True " counts as on; an empty
// value, or other text such as "1" or "yes", counts as off.
bool IsOn(const std::string& value) {
    const std::string v = LowerCase(Trim(value));
    return v == "t" || v == "true";
}

// A condition-script line as the designer stored it, with its XML escapes undone.
std::string ScriptLine(std::string line) {
    // The pairs are undone in the order listed, so "a &lt;= b" becomes "a <= b". As &amp; comes
    // after &gt; and &lt;, the text "&amp;lt;" ends as "&lt;" and not as "<".
    for (const auto& [escaped, plain] : {std::pair<const char*, const char*>{"&gt;", ">"},
                                         {"&lt;", "<"},
                                         {"&amp;", "&"},
                                         {"&apos;", "'"},
                                         {"&quot;", "\""}})
        line = StringReplace(line, escaped, plain, rfReplaceAll);
    return line;
}

}  // namespace

// The parsed definition is reused only while it belongs to the workflow in Wwkid; once
// ValidWorkFlow has picked another one, it is read again.
bool TWorkflowRuntime::EnsureDefinition() {
    if (wfXML && LoadedWkid == Wwkid) return true;
    return LoadWorkflowDefinition(Wwkid);
}

// Walks the attached rows and takes the first one that fits. On success Wwkid holds the choice; on
// false Wwkid keeps its former value, which UpdatePrimaryTable reads to tell whether a workflow
// has to be taken off the record.
bool TWorkflowRuntime::ValidWorkFlow(const std::string& transid) {
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    const std::string condition =
        Kind() == "ms sql" ? "cast(wf_condition as text) as wf_condition" : std::string("wf_condition");
    // The rows come in the order of their workflow id (the condition-script row, which has
    // none, first), so that the same record picks the same workflow on every run.
    OpenQuery(*WorkQry, "WorkFlowRuntime_ValidWorkFlow_" + transid,
              "select wkid, " + condition + " from KvAttachWorkflow where " + Lower("transid") +
                  "=:tid order by case when wkid is null or wkid = '' then 0 else 1 end, wkid",
              TParams{{"tid", LowerCase(transid), "c"}});
    struct TRow {
        std::string wkid, condition;
    };
    // The rows are copied out and the dataset closed before a condition runs, because GetWorkId
    // opens the same WorkQry and would end a walk over it.
    std::vector<TRow> rows;
    for (WorkQry->first(); !WorkQry->eof(); WorkQry->next())
        rows.push_back({Trim(WorkQry->fieldbyname("wkid")->value), WorkQry->fieldbyname("wf_condition")->value});
    WorkQry->close();
    std::string chosen;
    for (const TRow& row : rows) {
        if (!row.wkid.empty()) {
            // A workflow with a blank condition applies at once, so the rows that follow it in the
            // id order are not looked at.
            if (Trim(row.condition).empty()) {
                chosen = row.wkid;
                break;
            }
            // A condition that cannot be evaluated stops the save with the parser's message.
            // Counting it as "no match" would let a later workflow take the record.
            if (!Parser->Evaluate(row.condition)) throw Exception(Parser->ErrorMsg);
            if (UpperCase(Parser->Value) == "T") {
                chosen = row.wkid;
                break;
            }
            continue;
        }
        // A row without a workflow id holds a script in place of a single condition: the children
        // of the root's first child are its lines, and the workflow is the one whose caption they
        // leave in kvpworkflow.
        TStringStream stm;
        Kvpro.dbm->ReadMemo("wf_condition", "KvAttachWorkflow", gf.SQLLower + "(transid) = :transid",
                            LowerCase(Ftransid), "c", stm);
        const std::shared_ptr<pugi::xml_document> script = WorkflowMemoDocument(stm.DataString());
        TStringList lines;
        for (pugi::xml_node line : script->document_element().first_child().children())
            lines.Add(ScriptLine(line.child_value()));
        // The parser's own expression set is put back on the normal and on the throwing path, so
        // that it cannot be left pointing at the local list, which ends with this pass of the
        // loop.
        TStringList* lent = Parser->ExprSet;
        try {
            Parser->EvalExps(&lines);
        } catch (...) {
            Parser->ExprSet = lent;
            throw;
        }
        Parser->ExprSet = lent;
        // A caption that matches no workflow gives an empty id, and the walk then goes on to the
        // next attached row.
        chosen = GetWorkId(Parser->GetVarValue("kvpworkflow"));
        if (!chosen.empty()) break;
    }
    if (chosen.empty()) return false;
    Wwkid = chosen;
    // The definition of another workflow is dropped here and loaded later by EnsureDefinition, so
    // picking a workflow does not itself read one.
    if (LoadedWkid != Wwkid) wfXML.reset();
    return true;
}

// Caption and column are both lowered, so a script may write the caption in any letter case;
// without a match the result is empty.
std::string TWorkflowRuntime::GetWorkId(const std::string& caption) {
    OpenQuery(*WorkQry, "WorkFLowRunTime_GetWorkId_" + caption,
              "select name from kvworkflow where " + Lower("caption") + " = :cap",
              TParams{{"cap", LowerCase(caption), "c"}});
    const std::string name = WorkQry->isempty() ? "" : WorkQry->fieldbyname("name")->value;
    WorkQry->close();
    return name;
}

// Starts, or restarts, the workflow of a record being saved. True means that workflows are
// inactive or that the state, history and tasks were written; false means that no workflow
// applies, its definition did not load, the row is not there, or the record is pending and must
// stay as it is.
bool TWorkflowRuntime::UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname,
                                          const std::string& recordid) {
    if (!Active) return true;
    ResetStepState();
    Wtransid = transid;
    Wrecordid = recordid;
    ApprovedByDelegatedUser = false;
    ChkDelegateUser = true;
    if (!ValidWorkFlow(transid)) {
        // Wwkid still holds the earlier workflow here, since ValidWorkFlow changes it only on
        // success. It is emptied before the record is written, so that the columns are reset
        // without a workflow; with no earlier one nothing is written.
        if (!Wwkid.empty()) {
            Wwkid.clear();
            WRoles.clear();
            Wapplevel = WappInt = 0;
            UpdateRecordState("", Ptabname, 0, 0);
        }
        return false;
    }
    RemovedRoles.clear();
    if (!EnsureDefinition()) return false;
    maxlevel = GetWorkMaxLevel();
    Parser->RegisterVar("WF_MaxLevel", 'n', IntToStr(maxlevel));

    OpenQuery(*WorkQry, "WorkFlowRuntime_UpdatePrimaryTable_" + Ptabname + "_" + recordid,
              "select wkid,app_level,app_desc,app_slevel,wfroles from " + Schema + Ptabname + " where " + Ptabname +
                  "id=:rid",
              TParams{{"rid", recordid, "n"}});
    if (WorkQry->isempty()) {
        WorkQry->close();
        return false;
    }
    // Null or non-numeric columns read as 0, as on a record that never entered a workflow.
    auto number = [&](const char* column) { return StrToIntDef(WorkQry->fieldbyname(column)->value, 0); };
    const std::string storedWkid = Trim(WorkQry->fieldbyname("wkid")->value);
    const int appLevel = number("app_level"), appDesc = number("app_desc"), appSlevel = number("app_slevel");
    const std::string wfroles = WorkQry->fieldbyname("wfroles")->value;
    WorkQry->close();

    // A record waiting at its start level with roles still outstanding is searched from one level
    // lower: app_level 2, app_slevel 2 and wfroles "A,B" give 1, while the same levels without
    // roles give 2.
    const int from = appLevel == appSlevel && !wfroles.empty() ? appLevel - 1 : appLevel;
    // Besides the returned level, the search leaves its findings in members: bMndtry,
    // RemovedRoles, WRoles and WappInt are read below, so it must run before the decisions that
    // follow.
    int c = GetLevelOfRole(from, "", FUsergroup, false, Wwkid);
    // Stays empty only for a record that had no workflow yet, which later earns it an extra
    // history row. For a record already in this workflow, app_level 0 with app_slevel 1 restarts,
    // as 0 + 1 = 1; app_level 1 with app_slevel 1 does not, unless the creator satisfied a role of
    // a mandatory level.
    std::string marker;
    if (!storedWkid.empty() && storedWkid != Wwkid) {
        marker = Wwkid;
    } else if (!storedWkid.empty()) {
        marker = storedWkid;
        // A record pending in its workflow restarts only when it was returned to its creator.
        if ((!bMndtry || RemovedRoles.empty()) && appLevel + 1 != appSlevel) return false;
    }

    // The switch is kept per workflow: for the id "w1" the variable is Kvp_w1ForceUsersAppr. When
    // on, a creator's own rank does not approve the level it reaches.
    const bool force = IsOn(Parser->GetVarValue("Kvp_" + Wwkid + "ForceUsersAppr"));
    DelegatedUsers = getdelegationusers(FUsername, "ToUser");
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    WAppDesc = gf.GetWFString(WappInt);
    AppStatus = WAppDesc;
    slUser.Clear();
    // Last and prior level are set from the searched level before the cases below may lower it;
    // created() moves LastAppLevel along with Wapplevel, but leaves PriorAppLevel and LastAppInt
    // alone.
    Wapplevel = LastAppLevel = c;
    PriorAppLevel = c - 1;
    LastAppInt = WappInt;

    bool findNext = true, forceTasks = false;
    auto created = [&](int level) {
        WappInt = 0;
        WAppDesc = "Created";
        Wapplevel = LastAppLevel = level;
    };
    // An ordinary level below the top always moves on to the next approvers. With the force switch
    // the record steps back one level first: found level 2 of 4 is stored as level 1, "Created",
    // so that level 2 still has to be approved.
    if (!bMndtry && c < maxlevel) {
        MoveNextLevel = true;
        if (force && c > 0) created(--c);
    } else if (!bMndtry) {
        // The creator already stands at the top level. With the force switch the record starts
        // over at level 0; without it there is no further approver, so the approver search and the
        // tasks are left out.
        if (force) {
            MoveNextLevel = true;
            created(0);
        } else {
            RegisterLevelAndStatus();
            findNext = false;
        }
    } else {
        // A mandatory level needs its tasks written even when the record stays there. It moves on
        // only once no role is outstanding, or, where the creator satisfied none, when the level
        // has no custom list.
        forceTasks = true;
        MoveNextLevel = RemovedRoles.empty() ? !CustomList : WRoles.empty();
    }

    RegisterLevelAndStatus();
    RunWorkFlowAction();
    if (findNext) {
        if (!bMndtry && Wapplevel > 0 && force) ReadLevelApprovers(Wapplevel, MoveNextLevel);
        else Checkrole(Wapplevel, MoveNextLevel, "");
    }
    // The level and status read at the start are handed over as well, since the members already
    // hold the new ones.
    UpdateRecordState(marker, Ptabname, appLevel, appDesc);
    // Levels passed automatically get their history from WriteActionHistory, which takes the place
    // of the plain rows below.
    if (!AutoLevel.empty()) {
        WappInt = 0;
        WriteActionHistory("");
    } else {
        // The first save of a record that starts above level 0 leaves two rows: one for its
        // creation at level 0, then one for the level its creator's groups gave it.
        if (marker.empty() && Wapplevel > 0) AddHistoryRow("", 0, 0);
        AddHistoryRow("", Wapplevel, WappInt);
    }
    if (findNext) UpdateTasks(transid, recordid, forceTasks, MoveNextLevel, wfXML, Ptabname);
    ToBeSaved = IsOn(Parser->GetVarValue("ToSaveTrans"));
    return true;
}

// Stores the outcome of an action only while the record is still as the action read it. The
// AsReadCondition text ends the where clause in both branches, so a record changed meanwhile
// matches no row, and false comes back with ErrString set.
bool TWorkflowRuntime::UpdatePrimaryTable(const std::string& TblName) {
    std::string roles = WRoles;
    TParams params{{"rid", Wrecordid, "n"}};
    const std::string asRead = AsReadCondition(params);
    std::string sql = "update " + Schema + TblName;
    // The level stored is one below the one reached: with maxlevel 3 and Wapplevel 3 the row gets
    // app_level 2 and status 9. A mandatory level with roles outstanding gets here only as an
    // orphan entry.
    if (RoleIn(IntToStr(maxlevel), AutoLevel) && Wapplevel >= maxlevel && (!bMndtry || roles.empty() || OrphanEntry)) {
        // Only automatic steps reached the last level: nobody approved it.
        sql += " set app_level=:lvl,app_desc= 9, wfroles= :roles where " + TblName + "id=:rid";
        params.push_back({"lvl", IntToStr(Wapplevel - 1), "n"});
    } else {
        // Status 3 is a return. One made from the start level to below it leaves no role waiting,
        // so the role list is emptied; a return between higher levels keeps it.
        const bool backToCreator = WappInt == 3 && Wapplevel < StAppLevel && ActAppLevel == StAppLevel &&
                                   StAppLevel == EnblAppLevel;
        if (WappInt == 5 || backToCreator) roles.clear();
        sql += " set app_level = :lvl, app_desc = :st, wfroles=:roles where wkid=:wkid and " + TblName + "id=:rid";
        params.push_back({"lvl", IntToStr(Wapplevel), "n"});
        params.push_back({"st", IntToStr(WappInt), "n"});
        params.push_back({"wkid", Wwkid, "c"});
    }
    params.push_back({"roles", roles, "c"});
    // A remote session gets no count back: its write is taken as made, as before.
    const std::optional<long long> written = ExecStatement(sql + asRead, params);
    if (!written || *written > 0) return true;
    // Another action was stored on the record since this one read it: that one stands.
    // MariaDB counts only the rows a write changed, so a record still as read took a write
    // of the very state it holds.
    const std::optional<TRecordState> now = ReadRecord(TblName);
    if (now && *now == ReadState) return true;
    // The message tells the state of the level the record is at now; it is empty when the record
    // itself is gone.
    ErrString = now ? GetLevelStatus(Wtransid, Wrecordid, StrToIntDef(now->level, 0)) : "";
    return false;
}

// Gives the server's time as database text. With increment, each call adds one second more than
// the last, so that rows written in one run keep their order when sorted by time: with LastNo at
// 0, two rows get the server time plus 0 and plus 1 second.
std::string TWorkflowRuntime::getdatatime(bool increment) {
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    TDoDebug& debug = gf.DoDebug();
    debug.Msg("Entered getdatatime");
    if (gf.RemoteLogin) throw Exception("The server time of a remote session is not available to workflows");
    TDateTime now = Kvpro.dbm->GetServerDateTime();
    if (increment) now += static_cast<double>(LastNo++) / 86400.0;
    debug.Msg("Lastdatetime : " + DateTimeToStr(LastDateTime, gf.FormatSettings));
    debug.Msg("cdt : " + DateTimeToStr(now, gf.FormatSettings));
    LastDateTime = now;
    debug.Msg("Lastdatetime : " + DateTimeToStr(LastDateTime, gf.FormatSettings) + " while existing");
    return gf.ConvertToDBDateTime(Kind(), now);
}

// Record, user and transaction come from the members, so Wrecordid must be set before the call.
void TWorkflowRuntime::AddHistoryRow(const std::string& comment, int level, int status) {
    ExecStatement("insert into " + Schema + Ftransid +
                      "Workflow(recordid,updusername,app_datetime,app_level,app_desc,comments)"
                      "values(:rid,:u,:dt,:lvl,:st,:cm)",
                  {{"rid", Wrecordid, "n"},
                   {"u", FUsername, "c"},
                   {"dt", getdatatime(true), "c"},
                   {"lvl", IntToStr(level), "n"},
                   {"st", IntToStr(status), "n"},
                   {"cm", comment, "c"}});
}

void TWorkflowRuntime::AddReturnHistoryRow(const std::string& comment, int level) { AddHistoryRow(comment, level, 3); }

std::string TWorkflowRuntime::getTransName(const std::string& transid) {
    OpenQuery(*Work1, "WorkFlowRuntime_getTransName_" + transid, "select caption from tstructs where name=:n",
              TParams{{"n", transid, "c"}});
    const std::string caption = Work1->isempty() ? "" : Work1->fieldbyname("caption")->value;
    Work1->close();
    return caption;
}

// Adds the identification columns of approver i to an insert under construction: a pair dept=HR
// adds ",dept" to the columns, ",:f0" to the values and f0 = "HR" to the parameters. UpdateTasks
// supplies the leading columns.
void TWorkflowRuntime::TaskIdentification(int i, std::string& columns, std::string& values, TParams& params) {
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!FldData.empty()) {
        // FldData runs parallel to the approver list. An approver beyond its end gets no
        // identification columns, and the parser variables are not tried instead.
        if (i < static_cast<int>(FldData.size()))
            for (const std::string& line : FldData[i]->FldData.Items()) {
                const std::size_t eq = line.find('=');
                pairs.emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
            }
    } else {
        for (const std::string& name : slUserId.Items())
            if (name != "ReportingTo" && name != "Custom") pairs.emplace_back(name, Trim(Parser->GetVarValue(name)));
    }
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        // A column name cannot be bound as a parameter and goes into the statement text, so it is
        // checked first; the value is bound.
        gf.RequireSqlName(pairs[k].first);
        const std::string p = "f" + IntToStr(static_cast<int>(k));
        columns += "," + pairs[k].first;
        values += ",:" + p;
        params.push_back({p, pairs[k].second, "c"});
    }
}

// Closes the open tasks that the step settles, then opens one per next approver and delegate.
// slUser must already hold those approvers; maillist comes out as the same list, with the
// delegates added.
void TWorkflowRuntime::UpdateTasks(const std::string& transid, const std::string& recordid, bool forceTasks,
                                   bool moveNext, const std::shared_ptr<pugi::xml_document>& definition,
                                   const std::string& Ptabname) {
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    maillist.Clear();
    const std::string upd = getdatatime(false);
    if (!definition) GetPropsXML(transid, recordid, Ptabname);
    // A TDateTime counts in days, so 1 day and 12 hours add 1.5.
    const TDateTime dueby = Kvpro.dbm->GetServerDateTime() + Wdays + Whrs / 24.0;

    std::string close = "update Kvtasks set status=0 where recordid=:rid and sname = :sn and status =1";
    TParams closeParams{{"rid", recordid, "n"}, {"sn", transid, "c"}};
    maillist = slUser;
    if (!moveNext && LastAppLevel == Wapplevel && !forceTasks && WappInt != 5 && !RemovedRoles.empty()) {
        // Part of a mandatory level acted: only the satisfied roles' tasks close.
        TStringList list;
        GetRoleUsers(RemovedRoles, list, false);
        // An actor with delegators recorded acted for somebody else, so his own name is added;
        // otherwise the users he delegated to are looked up, as their copies of the task close
        // with his.
        if (DelegatedUsers.empty()) DelegatedUsers = getdelegationusers(FUsername, "FromUser");
        else list.Add(FUsername);
        for (const std::string& u : ListItems(DelegatedUsers))
            if (slUser.IndexOf(u) < 0) list.Add(u);
        std::string names;
        // At least one placeholder is written, because an empty "in ()" is not valid SQL: two
        // names give ":t0,:t1", none gives ":t0" bound to an empty text.
        for (int i = 0; i < std::max(list.Count(), 1); ++i) {
            names += (i ? ",:t" : ":t") + IntToStr(i);
            closeParams.push_back({"t" + IntToStr(i), i < list.Count() ? list[i] : "", "c"});
        }
        close += " and towhom in (" + names + ")";
    }
    // Without a task table no task is written, and none is there to close.
    const bool tasks = Kvpro.TableFound("Kvtasks");
    if (tasks) ExecStatement(close, closeParams);

    const std::string caption = TransFullCap.empty() ? getTransName(transid) : TransFullCap;
    const bool settled = !bMndtry || WRoles.empty();
    // Arriving at the top level ends the workflow, standing there does not: with maxlevel 3, a
    // step from 2 to 3 is final, while a record that stays at 3 is not.
    const bool final = Wapplevel == LastAppLevel ? Wapplevel > maxlevel && settled
                                                 : Wapplevel >= maxlevel && (settled || OrphanEntry);
    if (final || WappInt == 5) {
        ExecStatement("delete from KvDelegatedTasks where sname = :sn and recordid =:rid",
                      {{"sn", transid, "c"}, {"rid", recordid, "n"}});
        return;
    }
    if (!(moveNext || forceTasks) || !tasks) return;
    // Automatic forwarding may have gone to a level of its own; the tasks then carry that level,
    // not Wapplevel.
    const int level = AutoforwardedLevel >= 0 ? AutoforwardedLevel : Wapplevel;
    const std::string from = level != LastAppLevel && AutoForwarded ? "Auto" : FUsername;
    std::string extra = Trim(Parser->GetVarValue("wf_message"));
    if (!extra.empty()) extra = " (" + extra + ") ";
    const std::string required = caption + extra + " : Your Action is Required";
    const std::string message = level == -1 ? caption + extra + " has been returned" : required;
    const TStringList approvers = slUser;
    for (int i = 0; i < approvers.Count(); ++i) {
        std::string columns, values;
        TParams params{{"fw", from, "c"},
                       {"sn", transid, "c"},
                       {"rid", recordid, "n"},
                       {"upd", upd, "c"},
                       {"due", DateTimeToStr(dueby, gf.FormatSettings), "d"},
                       {"lvl", IntToStr(level), "n"},
                       {"act", IntToStr(WAct), "n"}};
        TaskIdentification(i, columns, values, params);
        const std::string sql = "insert into Kvtasks(Fromwhom, Towhom, sname, recordid, status, upddatetime, message, "
                                "dueby,app_level,dueact" +
                                columns + ") values(:fw,:tw,:sn,:rid,1,:upd,:msg,:due,:lvl,:act" + values + ")";
        auto open = [&](const std::string& towhom, const std::string& text) {
            // Works on a copy, so that the recipient and message of one row do not pile up in the
            // parameters of the next.
            TParams row = params;
            row.push_back({"tw", towhom, "c"});
            row.push_back({"msg", text, "c"});
            ExecStatement(sql, row);
        };
        open(approvers[i], message);
        // The users the approver delegated to get the task too, up to one who approves here himself.
        DelegatedUsers = getdelegationusers(approvers[i], "FromUser");
        for (const std::string& d : ListItems(DelegatedUsers)) {
            if (Trim(d).empty() || approvers.IndexOf(d) >= 0) break;
            open(d, required);
            maillist.Add(d);
        }
    }
}

}  // namespace kv
