// The level and role arithmetic of a workflow definition: where a user's groups place
// him, which roles of a mandatory level are pending and which he satisfies, the
// automatic steps for roles without users, and the approvers a return walks back to.
//
//   wfXML ──Level<n> (role, actions, mndtry, days, hrs, action, identification)──▶ level settings
//   groups of the user (or of his delegators) ──GetLevelOfRole──▶ level, WappInt, WRoles
//   WRoles ──RemoveUserRoles──▶ RemovedRoles         roles without users ──AutoForwardRoles──▶ Auto*
#include "engine/uWorkFlowRuntime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// Only a lower-case y counts. A missing actions element or attribute reads as empty text and means
// no.
bool Offers(pugi::xml_node level, const char* action) {
    return std::string(level.child("actions").attribute(action).value()) == "y";
}

// Unlike the action flags this ignores case, and a missing element means the level is optional.
bool IsMandatory(pugi::xml_node level) { return LowerCase(level.child("mndtry").child_value()) == "y"; }

// A level's days or hrs: 0 when missing or blank; any other text must be an integer.
int LevelCount(pugi::xml_node level, const char* child) {
    const std::string text = Trim(level.child(child).child_value());
    return text.empty() ? 0 : StrToInt(text);
}

// The inverse of ListItems for lists without empty items.
std::string Joined(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ",") + item;
    return list;
}

}  // namespace

// Splits at commas and stops at the first empty item: a,b and a,b, both give two items, a,,b gives
// only a, and an empty text gives none. Items are not trimmed.
std::vector<std::string> TWorkflowRuntime::ListItems(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        // Without a further comma find returns npos, which is cut down to the length. For a,b the
        // last item then ends at 3, start becomes 4, and the loop is over.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        if (item.empty()) break;
        items.push_back(item);
        start = comma + 1;
    }
    return items;
}

// Commas around both sides make this a match of whole items, so role 10 is not found in 1,100.
// Case and blanks count.
bool TWorkflowRuntime::RoleIn(const std::string& role, const std::string& list) {
    return ("," + list + ",").find("," + role + ",") != std::string::npos;
}

// Level7 gives 7 and Level12 gives 12.
int TWorkflowRuntime::LevelNumber(const std::string& levelName) {
    // The number follows the word Level: at most two digits.
    return StrToInt(Trim(levelName.size() > 5 ? levelName.substr(5, 2) : ""));
}

bool TWorkflowRuntime::Identifies(const std::string& name) const {
    for (const std::string& item : identifylist.Items())
        if (SameText(item, name)) return true;
    return false;
}

// Returns an empty node when no definition is loaded or the level does not exist, so the result
// has to be tested before it is relied on.
pugi::xml_node TWorkflowRuntime::LevelNode(int level) const {
    if (!wfXML) return {};
    return wfXML->document_element().child(("Level" + IntToStr(level)).c_str());
}

// The list is cleared first, so a level without identification does not keep the names of the one
// read before.
void TWorkflowRuntime::ReadIdentification(pugi::xml_node levelNode) {
    identifylist.Clear();
    for (const std::string& name : ListItems(levelNode.child("identification").child_value())) identifylist.Add(name);
}

void TWorkflowRuntime::ReadLevelActions(pugi::xml_node node) {
    WLevel = node.name();
    ReadActList(node);
}

// The list is rebuilt in this fixed order, whatever the order of the attributes in the definition.
void TWorkflowRuntime::ReadActList(pugi::xml_node node) {
    WActList.Clear();
    for (const char* action : {"approve", "reject", "review", "return"})
        if (Offers(node, action)) WActList.Add(action);
}

// With level 1, pending role a and a Level2 for roles a,b, role b is not covered and Level1 is
// returned; with a,b pending it is Level2. At level 0 there is no current level to stay on, so the
// next one is taken, and past the last level the current one is.
pugi::xml_node TWorkflowRuntime::PendingLevelNode(const pugi::xml_document* doc, int level) const {
    auto at = [&](int n) {
        return doc ? doc->document_element().child(("Level" + IntToStr(n)).c_str()) : pugi::xml_node();
    };
    const pugi::xml_node next = at(level + 1);
    // While the pending roles do not cover the next level, the current level still acts.
    if (!next || (level > 0 && !HasAllRoles(WRoles, next.attribute("role").value()))) return at(level);
    return next;
}

void TWorkflowRuntime::GetActList(int sAppLevel) {
    WActList.Clear();
    EnsureDefinition();
    pugi::xml_node node = LevelNode(sAppLevel + 1);
    // Pending roles can hold the record at its current level, so they replace the plain choice of
    // the next level. If neither exists the action list stays empty.
    if (!WRoles.empty()) node = PendingLevelNode(wfXML.get(), sAppLevel);
    if (node) ReadActList(node);
}

void TWorkflowRuntime::ReadLevelSettings(pugi::xml_node node) {
    ReadLevelActions(node);
    ReadIdentification(node);
    Wdays = LevelCount(node, "days");
    Whrs = LevelCount(node, "hrs");
    const std::string action = Trim(node.child("action").child_value());
    // A level that names no action gets 4.
    WAct = action.empty() ? 4 : Kvpro.dbm->gf->GetWFInt(action);
    bMndtry = IsMandatory(node);
}

// Finds the first level, in document order, that one of the groups may act on, and returns its
// number or 0. On the way it sets WappInt, bMndtry and WRoles, so callers depend on more than the
// result.
int TWorkflowRuntime::GetLevelOfRole(int fromLevel, const std::string& role, const std::string& groups,
                                     bool keepRole, const std::string& wkid) {
    int result = 0;
    WappInt = 0;
    bMndtry = false;
    const pugi::xml_node root = wfXML ? wfXML->document_element() : pugi::xml_node();
    const int max = StrToInt(root.attribute("maxlevel").value());
    int i = 0;
    for (pugi::xml_node level : root.children()) {
        // An empty role, or one equal to the level's full list, searches beyond fromLevel. From
        // level 1 that starts at the second level, while role a of a level for a,b may still match
        // the first, whose other part is open.
        const std::string roleAttr = level.attribute("role").value();
        // A level equal to fromLevel counts only when the search is for part of the level's roles.
        const bool wholeLevel = role.empty() || role == roleAttr;
        bool taken = false;
        for (const std::string& r : ListItems(roleAttr))
            if (RoleIn(r, groups) && (wholeLevel ? i + 1 > fromLevel : i + 1 >= fromLevel)) taken = true;
        // Position in the document decides whether a level is far enough, but the returned number
        // is read from its name, so levels must stand in ascending order without gaps.
        ++i;
        if (!taken) continue;
        result = LevelNumber(level.name());
        bMndtry = IsMandatory(level);
        if (bMndtry) {
            // A given role is what is still pending, so it replaces the level's own list.
            // Otherwise the list comes from the definition, through GetCustomRoles when the
            // identification names custom.
            if (!role.empty()) {
                WRoles = role;
            } else {
                ReadIdentification(level);
                WRoles = Identifies("custom") ? GetCustomRoles(roleAttr) : roleAttr;
            }
            // Must come before WappInt is chosen, because that depends on whether any role is
            // left.
            RemoveUserRoles();
        }
        // With a maxlevel of 3, an approving Level2 gives 4. Level3 gives 1 when it is optional or
        // no role is left, and 4 while another role is pending. A level offering only review gives
        // 2 in these cases.
        const bool approve = Offers(level, "approve"), review = Offers(level, "review");
        if (result < max) WappInt = approve ? 4 : review ? 2 : 0;
        else if (!bMndtry || WRoles.empty()) WappInt = approve ? 1 : review ? 2 : 0;
        else WappInt = approve ? 4 : review ? 2 : 0;
        break;
    }
    // Delegators are tried only when the user's own groups found nothing and levels remain above
    // fromLevel.
    if (result == 0 && groups == FUsergroup && fromLevel < max && !SearchingDelegators)
        result = GetAppLevelForDelegatedUser(fromLevel, role, keepRole, wkid);
    if (result != 0) {
        // The caller asked for the role to be kept, so WRoles goes back to the value passed in,
        // without the removal made above.
        if (keepRole) WRoles = role;
    } else if (keepRole) {
        // Here no level was found. WRoles either keeps the given role or is set from the first
        // level of the definition, while the result stays 0.
        WRoles = role;
    } else if (pugi::xml_node first = root.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; })) {
        bMndtry = IsMandatory(first);
        WRoles = bMndtry ? first.attribute("role").value() : "";
    }
    return result;
}

// Returns the highest level found through those who delegated to the user, directly or through a
// chain, or 0.
int TWorkflowRuntime::GetAppLevelForDelegatedUser(int fromLevel, const std::string& role, bool keepRole,
                                                  const std::string& wkid) {
    int best = 0;
    // A delegator whose groups read like the user's own must not start this search again.
    SearchingDelegators = true;
    try {
        for (const std::string& u : ListItems(getdelegationusers(FUsername, "ToUser"))) {
            const std::vector<std::string> groups =
                ListItems(GroupsInForce(*Work2, "WorkFlowRuntime_GetAppLevelForDelegatedUser_" + u, u));
            // Each group is searched alone, and the first one that beats the best level so far
            // ends the search for that delegator.
            for (const std::string& g : groups) {
                const int c = GetLevelOfRole(fromLevel, role, g, keepRole, wkid);
                if (c > 0 && c > best) {
                    best = c;
                    ProcessForDelegatedUser = true;
                    break;
                }
            }
        }
    } catch (...) {
        // The flag must be cleared on an error as well, or later calls of GetLevelOfRole would no
        // longer look at delegators.
        SearchingDelegators = false;
        throw;
    }
    SearchingDelegators = false;
    return best;
}

// Lists the groups of a user that are valid today, both end dates included; a missing date leaves
// that side open. The dataset passed in is reopened and closed, so its earlier result is lost.
std::string TWorkflowRuntime::GroupsInForce(TXDS& ds, const std::string& cacheName, const std::string& user) {
    OpenQuery(ds, cacheName,
              "select usergroup from kvuserlevelgroups where username = :u and "
              "((startdate is not null and :sdt >= startdate) or (startdate is null)) and "
              "((enddate is not null and :sdt <= enddate) or (enddate is null))",
              TParams{{"u", user, "c"}, {"sdt", TodayParam(), "d"}});
    const std::string groups = ColumnList(ds, "usergroup");
    ds.close();
    return groups;
}

// Also loads WRoles with the level's roles. They are empty when the level is optional, missing, or
// has no mndtry element, and in the last two cases the identification list is left as it was.
bool TWorkflowRuntime::Checkmandatory(int level) {
    Kvpro.dbm->gf->DoDebug().Msg("Checking mandatory for the level " + IntToStr(level));
    Kvpro.dbm->gf->DoDebug().Msg("Finding level Level" + IntToStr(level) + " in Checkmandatory function");
    WRoles.clear();
    const pugi::xml_node node = LevelNode(level);
    if (!node || !node.child("mndtry")) return false;
    ReadIdentification(node);
    const bool mandatory = IsMandatory(node);
    if (mandatory) {
        const std::string roleAttr = node.attribute("role").value();
        WRoles = Identifies("custom") ? GetCustomRoles(roleAttr) : roleAttr;
    }
    Kvpro.dbm->gf->DoDebug().Msg("Checking mandatory completed");
    return mandatory;
}

// Splits WRoles by the roles the user can satisfy. With a,b,c pending and b among his groups,
// WRoles becomes a,c and b is added to RemovedRoles, which keeps growing over several calls.
// DelegatedRoles, once filled by RolesFound, are used in place of his own groups.
void TWorkflowRuntime::RemoveUserRoles() {
    const std::string& mine = DelegatedRoles.empty() ? FUsergroup : DelegatedRoles;
    std::vector<std::string> left;
    for (const std::string& r : ListItems(WRoles)) {
        if (RoleIn(r, mine)) RemovedRoles += (RemovedRoles.empty() ? "" : ",") + r;
        else left.push_back(r);
    }
    WRoles = Joined(left);
}

// Tells whether the user can satisfy a pending role, first by his own groups and then by those of
// his delegators. DelegatedUsers and DelegatedRoles are refilled only when his own groups do not
// match, and RemoveUserRoles relies on them afterwards.
bool TWorkflowRuntime::RolesFound() {
    if (WRoles.empty()) return false;
    const std::vector<std::string> pending = ListItems(WRoles);
    for (const std::string& r : pending)
        if (RoleIn(r, FUsergroup)) return true;
    DelegatedUsers = getdelegationusers(FUsername, "ToUser");
    DelegatedRoles.clear();
    for (const std::string& u : ListItems(DelegatedUsers)) {
        const std::string groups = GroupsInForce(*Work2, "WorkFlowRuntime_RolesFound_" + u, u);
        if (!groups.empty()) DelegatedRoles += (DelegatedRoles.empty() ? "" : ",") + groups;
    }
    for (const std::string& r : pending)
        if (RoleIn(r, DelegatedRoles)) return true;
    return false;
}

// Both sides are lowered, so case does not count here although it does in RoleIn. An empty items
// list is always covered.
bool TWorkflowRuntime::HasAllRoles(const std::string& list, const std::string& items) const {
    const std::string lowered = LowerCase(list);
    for (const std::string& item : ListItems(LowerCase(items)))
        if (!RoleIn(item, lowered)) return false;
    return true;
}

// Records an automatic step for each of the given roles that is not in WRoles on entry. AutoLevel,
// AutoComments and AutoInt each gain one entry per step, with a leading comma, and have to stay in
// step.
void TWorkflowRuntime::AutoForwardRoles(const std::string& roles, const std::string&, int status, int level,
                                        const std::string&) {
    // WRoles is reduced below only to see whether anything remains pending, and is put back at the
    // end. The test for roles to skip uses this unreduced copy.
    const std::string saved = WRoles;
    RemoveUserRoles();
    for (const std::string& r : ListItems(roles)) {
        if (RoleIn(r, saved)) continue;
        Wapplevel = level;
        // At the last level with nothing pending the step gets 1, which stands for the final
        // state; elsewhere it gets the status passed in.
        WappInt = WRoles.empty() && level == maxlevel ? 1 : status;
        LevelSkipped = false;
        AutoForwarded = true;
        AutoLevel += "," + IntToStr(level);
        if (ApprovedByDelegatedUser)
            AutoComments += std::string(WappInt == 2 ? ",Forwarded by " : ",Approved by ") + FUsername + " for " +
                            DelegatedUsers;
        else
            AutoComments += std::string(WappInt == 2 ? ",Autoforwarded for " : ",Autoapproved for ") + r + " role.";
        AutoInt += "," + IntToStr(WappInt);
    }
    WRoles = saved;
}

// Works out who acts on the level after Wapplevel when a record is returned, and replaces the
// contents of approvers. It also reloads the level settings and sets WRoles.
void TWorkflowRuntime::checkRoleForReturn(const std::string& returnUser, TStringList& approvers,
                                          const std::string& recordid, const std::string& previousUser) {
    TStringList list;
    WActList.Clear();
    // Cleared because a set CustomList makes the matching of identification values below be
    // skipped.
    CustomList = false;
    const int level = Wapplevel + 1;
    const pugi::xml_node node = LevelNode(level);
    if (!node) {
        approvers.Clear();
        return;
    }
    const std::string roleAttr = node.attribute("role").value();
    ReadLevelSettings(node);
    WRoles = bMndtry ? roleAttr : "";
    std::string lastUser;
    if (bMndtry) {
        WRoles = GetCustomRoles(WRoles);
        // The roles are noted before the users are looked up; a role missing from WRoles
        // afterwards is one that AutoForwardRoles has to handle.
        const std::string copy = WRoles;
        GetRoleUsers(WRoles, list, true);
        if (!HasAllRoles(WRoles, copy)) {
            // AutoForwardRoles moves Wapplevel to the level it records, so the old value is kept
            // for the branch that puts it back.
            AutoforwardedLevel = Wapplevel;
            if (WRoles.empty()) {
                AutoForwardRoles(copy, Wtransid, 3, level, Wrecordid);
                Wapplevel = AutoforwardedLevel;
            } else {
                AutoForwardRoles(copy, Wtransid, 4, level, Wrecordid);
            }
        }
    } else if (!Identifies("reportingto")) {
        GetRoleUsers(roleAttr, list, false);
        // On the way back below the starting level, a returnUser who belongs to the level's users
        // is the sole approver, or whoever GetUserOfDelegatedTask names for him.
        if (Wapplevel < StAppLevel && list.IndexOf(returnUser) >= 0) {
            list.Clear();
            list.Add(GetUserOfDelegatedTask(returnUser, recordid));
        }
    } else if (level > StAppLevel) {
        const std::string history = Schema + Wtransid + "workflow";
        // Looks for whoever acted last at Wapplevel. Rows with app_desc 3 are left out of the
        // search for the latest time, so a return does not count as that action.
        OpenQuery(*Work1, "WorkFlowRunTime_checkRoleForReturn_" + Wtransid + recordid,
                  "select updusername,comments from " + history + " where recordid = :rid and " + AppDateTime() +
                      " in (select max(" + AppDateTime() + ") from " + history +
                      " where app_desc <> 3 and app_level = :lvl and recordid= :rid)",
                  TParams{{"rid", recordid, "n"}, {"lvl", IntToStr(Wapplevel), "n"}});
        if (!Work1->isempty()) {
            lastUser = GetUserOfDelegatedTask(Work1->fieldbyname("updusername")->value, recordid);
            list.Add(lastUser);
        }
        Work1->close();
    } else {
        list.Add(GetUserOfDelegatedTask(returnUser, recordid));
    }
    if (!CustomList && list.Count() > 0 && identifylist.Count() > 0) {
        const TStringList names = identifylist;
        if (!lastUser.empty()) {
            checkmatcriteria(list, returnUser, "return", names);
            list.Clear();
            list.Add(returnUser);
        } else {
            checkmatcriteria(list, previousUser, "return", names);
        }
    }
    // Done last, on the final list, so that delegates replace the users who remain after matching.
    ReplaceByDelegatedUsers(list, recordid);
    approvers = list;
}

// False when the user took part in a closed task of this record up to the current level and the
// receiver of that task has no open one there.
bool TWorkflowRuntime::CheckTransEnabled(const std::string& transid, const std::string& recordid) {
    // Before the first step there are no earlier tasks to check, so the query is skipped.
    if (Wapplevel < 0 || (Wapplevel == 0 && WappInt == 0)) return true;
    OpenQuery(*Work1, "WorkFlowRuntime_CheckTransEnabled_" + transid + "_" + recordid,
              "select fromwhom,towhom from kvtasks where recordid=:rid and (towhom = :u or fromwhom = :u)"
              " and  status = 0 and sname = :tid and app_level <=:lvl and towhom not in(select towhom from kvtasks"
              " where recordid=:rid and status =1 and app_level <=:lvl and sname=:tid)",
              TParams{{"rid", recordid, "n"},
                      {"u", Kvpro.dbm->gf->username, "c"},
                      {"tid", transid, "c"},
                      {"lvl", IntToStr(Wapplevel), "n"}});
    const bool enabled = Work1->isempty();
    Work1->close();
    return enabled;
}

// A fixed choice that does not look at the definition.
void TWorkflowRuntime::SetDefaultActList() {
    WActList.Clear();
    WActList.Add("approve");
    WActList.Add("reject");
}

}  // namespace kv
