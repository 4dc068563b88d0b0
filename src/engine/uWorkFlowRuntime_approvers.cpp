// The approvers of a level: the active users of its roles in force today (or the
// application's custom approver SQL), narrowed to the users related to the record or
// to the acting user, and the automatic forward when a level has nobody.
//
//   Level<n> ──roles──▶ GetRoleUsers (kvuserlevelgroups ⋈ kvusers | m_workflow) ──▶ slUser
//            ──identification──▶ checkmatcriteria / checkmatchwithglobal ──▶ slUser, FldData
//   slUser empty ──▶ Wapplevel + 1, Auto* += step, RunWorkFlowAction, Checkrole(next)
#include "engine/uWorkFlowRuntime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// A value inside a LIKE pattern matches itself only ("!" is the escape of the statement).
std::string LikeLiteral(const std::string& value) {
    // The escape character must be doubled first: a_b! becomes a!_b!!. Done last, it would double
    // the escapes just added and turn the underscore back into a wildcard.
    return StringReplace(StringReplace(StringReplace(value, "!", "!!", rfReplaceAll), "%", "!%", rfReplaceAll), "_",
                         "!_", rfReplaceAll);
}

}  // namespace

// The parser variables and AppStatus are copies, so this has to be called again whenever Wapplevel
// or WAppDesc has changed and before RunWorkFlowAction.
void TWorkflowRuntime::RegisterLevelAndStatus() {
    Parser->RegisterVar("WF_Applevel", 'n', IntToStr(Wapplevel));
    Parser->RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));
    AppStatus = WAppDesc;
}

// Fills slUser with the approvers of one level, and calls itself for the following level when
// nobody is found. The walk ends at a level with approvers, at a level missing from the
// definition, or where it would repeat itself. Wapplevel, WappInt, WRoles and the Auto lists are
// changed on the way.
void TWorkflowRuntime::Checkrole(int applevel, bool MoveNext, const std::string& ReturnUser) {
    TDoDebug& debug = Kvpro.dbm->gf->DoDebug();
    debug.Msg("Checkrole starts with applevel " + IntToStr(applevel));
    slUser.Clear();
    WActList.Clear();
    std::string saved;
    CustomList = false;
    // With Wapplevel 2, moving on searches Level3; staying searches Level2 for the roles still
    // open in WRoles.
    const int n = MoveNext ? Wapplevel + 1 : Wapplevel;
    debug.Msg("Finding node Level" + IntToStr(n) + " in checkrole.");
    const pugi::xml_node node = LevelNode(n);
    if (!node) return;
    const std::string roles = node.attribute("role").value();
    debug.Msg("Roles in current level - " + roles);
    ReadLevelSettings(node);
    // Has to follow ReadLevelSettings, as WActList was emptied above. It decides between code 2
    // (review) and 4 (approve) for automatic steps.
    const bool review = WActList.IndexOf("review") >= 0;
    if (bMndtry) {
        if (MoveNext) WRoles = roles;
        // The wanted roles are kept because GetRoleUsers rebuilds WRoles from the roles that have
        // users. With A,B,C wanted and nobody in B, WRoles comes back as A,C and the difference
        // leads to AutoForwardRoles.
        saved = WRoles;
        GetRoleUsers(WRoles, slUser, true);
        // Custom SQL may return other roles than the definition names, so its own result becomes
        // the wanted list and no role counts as missing.
        if (MoveNext && CustomList) saved = WRoles;
        if (!HasAllRoles(WRoles, saved)) {
            AutoforwardedLevel = Wapplevel;
            const int recordLevel = MoveNext ? Wapplevel + 1 : Wapplevel;
            if (recordLevel <= maxlevel) AutoForwardRoles(saved, Wtransid, review ? 2 : 4, recordLevel, Wrecordid);
            if (WRoles.empty() && AutoforwardedLevel < Wapplevel) ++AutoforwardedLevel;
        }
    } else if (Identifies("reportingto")) {
        // On a return the user to return to takes the task; otherwise it goes to the one the
        // acting user reports to.
        slUser.SetText(SameText(WAppDesc, "return") ? ReturnUser : getreportingto(FUsername));
    } else {
        GetRoleUsers(roles, slUser, false);
    }
    if (!CustomList && slUser.Count() > 0 && identifylist.Count() > 0) {
        const TStringList names = identifylist;
        checkmatcriteria(slUser, FUsername, WAppDesc, names);
    }
    // On an optional level one action is enough, and GetNextLevel reads an empty WRoles as just
    // that.
    if (MoveNext && !bMndtry) WRoles.clear();
    // The search is over when someone can act, or when some roles were forwarded automatically but
    // others are still open.
    if (slUser.Count() > 0 || (AutoforwardedLevel >= 0 && !WRoles.empty())) return;

    // Skips the empty level: with Wapplevel 1 and nobody at level 2, Wapplevel becomes 2 and the
    // next search is for level 3. WRoles gets the saved list back, which is empty for an optional
    // level.
    if (!bMndtry || (AutoforwardedLevel >= 0 && AutoforwardedLevel == maxlevel && !ApprovedByDelegatedUser)) {
        ++Wapplevel;
        WRoles = saved;
        OrphanEntry = true;
    }
    // A final approval keeps its code 1; otherwise the skipped level takes the code that its own
    // settings call for.
    if (WappInt != 1) WappInt = review ? 2 : 4;
    WAppDesc = Kvpro.dbm->gf->GetWFString(WappInt);
    RegisterLevelAndStatus();
    // The walk goes on at the next level; it ends where it would search this level again.
    const bool searchNext = Wapplevel + 1 != n;
    if (!bMndtry || (AutoforwardedLevel < 0 && Wapplevel + 1 < maxlevel)) {
        LevelSkipped = false;
        AutoForwarded = true;
        // Level, comment and code are appended together, so the entries at one position describe
        // one skipped level. Later, GetLevelStatus recognises a remark that begins with
        // autoforwarded.
        AutoLevel += "," + IntToStr(Wapplevel);
        AutoComments += !ApprovedByDelegatedUser                           ? ",Autoforwarded"
                        : (WAppDesc != "Approve" && WAppDesc != "Approved") ? ",Forwarded"
                                                                            : ",Approved";
        AutoInt += "," + IntToStr(WappInt);
        CalledCheckRole = false;
        RunWorkFlowAction();
        // CalledCheckRole was cleared just before RunWorkFlowAction, so a set flag comes from that
        // call, and searching on here would do the work twice.
        if (CalledCheckRole || !searchNext) return;
    } else if (!searchNext) {
        return;
    }
    // The member is set as well as the argument, because SetAction later hands it to UpdateTasks.
    MoveNextLevel = true;
    Checkrole(Wapplevel, true, ReturnUser);
}

// Turns a comma list into SQL literals, so A,B becomes 'A','B'. An empty list gives an empty text,
// which GetRoleUsers has to replace before using it.
std::string TWorkflowRuntime::QuotedRoles(const std::string& roles) const {
    std::string quoted;
    for (const std::string& r : ListItems(roles)) quoted += (quoted.empty() ? "" : ",") + Literal(r);
    return quoted;
}

// Leaves Work2 open on the result for the caller to read and close. Names other than :to_role are
// resolved through the parser.
void TWorkflowRuntime::OpenCustomSql(const std::string& cacheName, const std::string& quoted) {
    // The role list is the definition's, each name written as the connection's literal.
    const std::string sql =
        ReplaceParams(StringReplace(Parser->GetVarValue("m_workflow"), ":to_role", quoted, rfReplaceAll), quoted);
    OpenQuery(*Work2, cacheName, sql, TResolve([this](const std::string& name) { return ParserParam(name); }));
    // Tells Checkrole that the SQL has chosen the approvers itself, so the identification match is
    // skipped.
    CustomList = true;
}

// Puts the users of the roles into list without duplicates. With rebuild, WRoles is replaced by
// the roles that turned out to have a user, which is how Checkrole learns of roles nobody can
// fill.
void TWorkflowRuntime::GetRoleUsers(const std::string& roles, TStringList& list, bool rebuild) {
    ApprovedByDelegatedUser = false;
    CustomList = false;
    list.Clear();
    std::string quoted = QuotedRoles(roles);
    // Keeps the statement valid without roles, since an empty in () is a syntax error in common
    // databases.
    if (quoted.empty()) quoted = "''";
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    if (gf.IsAppVar("m_workflow") && Identifies("custom")) {
        OpenCustomSql("WorkFlowRuntime_GetRoleUsers_" + roles, quoted);
    } else {
        std::string sql = "Select a.username,a.usergroup from KVUSERLEVELGROUPS a, KvUsers b WHERE  a.username = "
                          "b.Username and (" +
                          gf.SQLLower +
                          "(b.ActFlag) = 't' or (b.ActFlag is null) or (b.ActFlag = '')) and  (a.usergroup in (" +
                          quoted +
                          ")) and ((startdate is not null and :todate >= startdate) or (startdate is null))"
                          " and ((enddate is not null and :todate <= enddate) or (enddate is null))";
        // Both ends of the validity period are inclusive, and a missing date leaves that end open.
        TParams params{{"todate", TodayParam(), "d"}};
        for (const std::string& name : identifylist.Items()) {
            // reportingto and custom are ways of finding approvers, not filters; other names count
            // only if kvusers has such a column.
            if (SameText(name, "reportingto") || SameText(name, "custom") || !Kvpro.FieldFound(name, "kvusers"))
                continue;
            // A column name cannot be bound as a parameter, so it is checked before it becomes
            // part of the statement; its value is bound.
            gf.RequireSqlName(name);
            sql += " and " + name + "= :" + LowerCase(name);
            TParam p = ParserParam(name);
            p.name = LowerCase(name);
            params.push_back(p);
        }
        OpenQuery(*Work2, "WorkFlowRuntime_GetRoleUsers_" + roles, sql, params);
    }
    // Must stay below the query: Checkrole passes WRoles itself as roles, by reference, so
    // clearing it earlier would empty the role list being searched.
    if (rebuild) WRoles.clear();
    for (Work2->first(); !Work2->eof(); Work2->next()) {
        const std::string user = Work2->fieldbyname("username")->value;
        // A user holding two of the roles comes back in two rows but is listed once, while both
        // roles still enter WRoles.
        if (list.IndexOf(user) < 0) list.Add(user);
        const std::string group = rebuild ? Work2->fieldbyname("usergroup")->value : "";
        if (rebuild && !RoleIn(group, WRoles)) WRoles += (WRoles.empty() ? "" : ",") + group;
    }
    Work2->close();
    // Runs for mandatory levels and once per action, as the flag is reset here. Work2 is closed
    // before the delegations are looked up.
    if (bMndtry && !DelegatedUsers.empty() && ChkDelegateUser) {
        RemoveDelegatorsFromList(list, rebuild);
        ChkDelegateUser = false;
    }
}

// Without custom SQL the given roles come back unchanged; otherwise the result is the distinct
// roles the SQL returns, and CustomList is left true.
std::string TWorkflowRuntime::GetCustomRoles(const std::string& roles) {
    CustomList = false;
    if (!Kvpro.dbm->gf->IsAppVar("m_workflow") || !Identifies("custom")) return roles;
    OpenCustomSql("WorkFlowRunTime_GetCustomRoles_" + roles, QuotedRoles(roles));
    std::string result;
    for (Work2->first(); !Work2->eof(); Work2->next()) {
        const std::string group = Work2->fieldbyname("usergroup")->value;
        if (!RoleIn(group, result)) result += (result.empty() ? "" : ",") + group;
    }
    Work2->close();
    return result;
}

// Keeps the candidates whose identification columns agree with those of the acting user. If the
// parser holds a value for one of the names, the comparison is left to checkmatchwithglobal for
// the entire list.
void TWorkflowRuntime::checkmatcriteria(TStringList& list, const std::string& user, const std::string& status,
                                        const TStringList& names) {
    ClearFldData();
    for (const std::string& name : names.Items())
        if (!Trim(Parser->GetVarValue(name)).empty()) return checkmatchwithglobal(list, user, status, names);
    const TStringList candidates = list;
    list.Clear();
    // "Custom" names the approver SQL, not a column of kvusers.
    std::vector<std::string> fields;
    std::string cols, cols2;
    for (const std::string& name : slUserId.Items()) {
        if (SameText(name, "Custom")) continue;
        Kvpro.dbm->gf->RequireSqlName(name);
        cols += (cols.empty() ? "" : ",") + name;
        // ReportingTo compares two different columns: the candidate's username against the acting
        // user's ReportingTo. For a return the two lists are swapped, as the relation then runs
        // the other way.
        cols2 += (cols2.empty() ? "" : ",") + (name == "ReportingTo" ? std::string("username") : name);
        if (name != "ReportingTo") fields.push_back(name);
    }
    if (SameText(status, "return")) std::swap(cols, cols2);
    for (const std::string& c : candidates.Items()) {
        const std::string rep = getreportingto(c);
        OpenQuery(*Work2, "nolds_WorkFlowRuntime_checkmatcriteria_" + user,
                  "select " + cols2 + " from KvUsers where username=:c union select " + cols +
                      " from KvUsers where username=:u",
                  TParams{{"c", c, "c"}, {"u", user, "c"}});
        int rows = 0;
        for (Work2->first(); !Work2->eof(); Work2->next()) ++rows;
        // UNION drops duplicate rows, so two users with equal values give one row and differing
        // values give two. Branch X against X keeps the candidate, X against Y drops him. A
        // candidate who reports to nobody stays whenever a row is found.
        if ((!rep.empty() && rows == 1) || (rep.empty() && rows > 0)) {
            list.Add(c);
            auto rec = std::make_unique<TUserFldData>();
            Work2->first();
            for (const std::string& name : fields) rec->FldData.Add(name + "=" + Work2->fieldbyname(name)->value);
            // Pushed together with list.Add, so that FldData and list keep the same length and
            // order.
            FldData.push_back(std::move(rec));
        }
        Work2->close();
    }
}

// Compares candidates with the values held in the parser instead of the acting user's columns. The
// caller has already cleared FldData, and a record is added here for each candidate kept.
void TWorkflowRuntime::checkmatchwithglobal(TStringList& list, const std::string& user, const std::string& status,
                                            const TStringList& names) {
    const TStringList candidates = list;
    list.Clear();
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    const std::string kind = Kind();
    const bool returning = SameText(status, "return");
    // Text concatenation differs by database: a plus sign, concat, or the double bar for the rest.
    auto joined = [&](const std::string& a, const std::string& b, const std::string& c) {
        if (kind == "ms sql") return a + "+" + b + "+" + c;
        if (kind == "mysql" || kind == "postgre") return "concat(" + a + "," + b + "," + c + ")";
        return a + "||" + b + "||" + c;
    };
    for (const std::string& c : candidates.Items()) {
        std::string subject = returning ? user : c;
        const std::string other = returning ? c : user;
        std::string sql = "select * from KvUsers where username=:subject";
        TParams params{{"other", other, "c"}};
        for (int i = 0; i < names.Count(); ++i) {
            const std::string& name = names[i];
            Kvpro.dbm->gf->RequireSqlName(name);
            // On a return the acting user is tested by default, which suits ReportingTo. If
            // another column comes first, the candidate is tested instead, so the order of names
            // matters.
            if (i == 0 && name != "ReportingTo" && returning) subject = c;
            if (name == "ReportingTo") {
                sql += " and " + joined("','", "username", "','") + " like (select " + joined("'%,'", name, "',%'") +
                       " from kvusers where username = :other)";
            } else {
                const std::string p = "v" + IntToStr(i);
                // PostgreSQL cannot type a bare parameter inside concat.
                const std::string value = kind == "postgre" ? "cast(:" + p + " as varchar(250))" : ":" + p;
                // The column may hold a comma list. Commas around both sides make whole items
                // match: 10,20 contains 10 but not 1.
                sql += " and " + joined("','", name, "','") + " like " + joined("'%,'", value, "',%'") +
                       " escape '!'";
                params.push_back({p, LikeLiteral(Parser->GetVarValue(name)), "c"});
            }
        }
        // Bound after the loop, because the first name may still change the subject.
        params.push_back({"subject", subject, "c"});
        OpenQuery(*ds, "nolds_WorkFlowRuntime_checkmatchwithglobal_" + user + "_" + subject, sql, params);
        if (!ds->isempty()) {
            // The candidate is added even where the acting user was the one tested.
            list.Add(c);
            auto rec = std::make_unique<TUserFldData>();
            for (const std::string& name : slUserId.Items())
                if (name != "ReportingTo") rec->FldData.Add(name + "=" + Parser->GetVarValue(name));
            FldData.push_back(std::move(rec));
        }
        ds->close();
    }
}

// Takes out the users whose delegation to the acting user is in force today. With keepRoles they
// go one by one and WRoles loses their roles; without it a single match empties the list.
void TWorkflowRuntime::RemoveDelegatorsFromList(TStringList& list, bool keepRoles) {
    ApprovedByDelegatedUser = false;
    std::vector<std::string> roles = ListItems(WRoles);
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    OpenQuery(*ds, "WorkFlowRuntime_RemoveDelegatorsFromList_" + FUsername,
              "Select username,usergroup from KVUSERLEVELGROUPS WHERE username in (select fromuser from "
              "KvDelegateUsers where touser = :u and ((fromdate is not null and :sdt >= fromdate) or (fromdate is "
              "null))  and ((todate is not null and :sdt <= todate) or (todate is null)))",
              TParams{{"u", FUsername, "c"}, {"sdt", TodayParam(), "d"}});
    for (ds->first(); !ds->eof(); ds->next()) {
        const int at = list.IndexOf(ds->fieldbyname("username")->value);
        if (at >= 0) {
            // Makes Checkrole record the automatic step as Forwarded or Approved instead of
            // Autoforwarded.
            ApprovedByDelegatedUser = true;
            if (!keepRoles) {
                list.Clear();
                break;
            }
            list.Delete(at);
        }
        // Runs for each row, whether or not the user is still listed: a delegator with two roles
        // leaves the list at the first row, and the second row still removes his other role.
        if (keepRoles) std::erase(roles, ds->fieldbyname("usergroup")->value);
    }
    ds->close();
    if (keepRoles) {
        WRoles.clear();
        for (const std::string& r : roles) WRoles += (WRoles.empty() ? "" : ",") + r;
    }
}

// Gives the user who delegated this record's task, or the same user if there is no delegation.
std::string TWorkflowRuntime::GetUserOfDelegatedTask(const std::string& user, const std::string& recid) {
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    OpenQuery(*ds, "GetUserOfDelegatedTask_" + user + "_" + recid,
              "select FromUser from KvDelegatedTasks where del_user = :dUser and recordid = :Recid and sname = :tid",
              TParams{{"dUser", user, "c"}, {"Recid", recid, "n"}, {"tid", Ftransid, "c"}});
    const std::string fromUser = ds->isempty() ? user : ds->fieldbyname("FromUser")->value;
    ds->close();
    return fromUser;
}

void TWorkflowRuntime::ReplaceByDelegatedUsers(TStringList& list, const std::string& recid) {
    TParams params{{"Recid", recid, "n"}, {"tid", Ftransid, "c"}};
    std::string names;
    // An empty list still gets one placeholder, bound to an empty text, so the in clause stays
    // valid. Two users give :u0,:u1.
    for (int i = 0; i < std::max(list.Count(), 1); ++i) {
        names += (i ? ",:u" : ":u") + IntToStr(i);
        params.push_back({"u" + IntToStr(i), i < list.Count() ? list[i] : "", "c"});
    }
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    OpenQuery(*ds, "WorkFlowRuntime_ReplaceByDelegatedUsers_" + recid,
              "select del_user, fromuser from KvDelegatedTasks where FromUser in (" + names +
                  ") and recordid = :Recid and sname = :tid",
              params);
    for (ds->first(); !ds->eof(); ds->next()) {
        const int at = list.IndexOf(ds->fieldbyname("fromuser")->value);
        // Replaced in place, so the list keeps its length and order, and users without a
        // delegation stay as they are.
        if (at >= 0) list[at] = ds->fieldbyname("del_user")->value;
    }
    ds->close();
}

}  // namespace kv
