// The approval bar of a loaded record: which actions the current user may take on it,
// whether it may still be edited, and the sentence that tells its approval state.
//
//   <Schema><table> row (wkid, app_level, app_desc, app_slevel, wfroles)
//        ──EnableToolbar──▶ level of the user's (or his delegator's) groups ──CheckToolbarRole──▶ WActList
//   <Schema><transid>workflow (latest level's steps) + Kvtasks (open) ──GetStatus──▶ StrStatus
#include "engine/uWorkFlowRuntime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

// Fills WActList, EnabledTrans and StrStatus for the loaded record. False means that there is no
// workflow to show: inactive, no row, no workflow columns, an empty workflow id or a definition
// that did not load.
bool TWorkflowRuntime::EnableToolbar(const std::string& transid, const std::string& recordid,
                                     const std::string& ptabname) {
    EnabledTrans = true;
    // The parser variables are reset before the first exit, so that expressions do not see the
    // level or status of the record shown before.
    Parser->RegisterVar("WF_Applevel", 'n', "0");
    Parser->RegisterVar("WF_Maxlevel", 'n', "0");
    Parser->RegisterVar("WF_Status", 'c', "");
    if (!Active) return false;
    Wtransid = transid;
    Wrecordid = recordid;
    OpenQuery(*WorkQry, "WorkFlowRuntime_enabletoolbar_" + ptabname + "_" + recordid,
              "select * from " + Schema + ptabname + " where " + ptabname + "id =:rid", TParams{{"rid", recordid, "n"}});
    if (WorkQry->isempty() || !WorkQry->findfield("wkid")) {
        WorkQry->close();
        return false;
    }
    auto number = [&](const char* column) { return StrToIntDef(WorkQry->fieldbyname(column)->value, 0); };
    StAppLevel = 0;
    const std::string wkid = Trim(WorkQry->fieldbyname("wkid")->value);
    if (wkid.empty()) {
        WorkQry->close();
        // Level -1 marks a record that has no workflow, apart from level 0, where one has started.
        Wapplevel = -1;
        return false;
    }
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    Wapplevel = number("app_level");
    WappInt = number("app_desc");
    WAppDesc = gf.GetWFString(WappInt);
    Parser->RegisterVar("WF_Applevel", 'n', IntToStr(Wapplevel));
    Parser->RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));
    StAppLevel = number("app_slevel");
    const std::string wfroles = WorkQry->fieldbyname("wfroles")->value;
    WorkQry->close();
    WRoles = wfroles;
    // The loaded definition is used again only if it and Wwkid both match the record's workflow.
    // Wwkid changes after the load succeeded, so a failed load does not leave it naming a workflow
    // that was not read.
    if (Wwkid != wkid || !wfXML || LoadedWkid != wkid) {
        if (!LoadWorkflowDefinition(wkid)) return false;
        Wwkid = wkid;
    }
    maxlevel = GetWorkMaxLevel();
    Parser->RegisterVar("WF_MaxLevel", 'n', IntToStr(maxlevel));
    // A record with status 5 is closed to editing and needs only its status sentence, so the level
    // search is skipped.
    if (WappInt == 5) {
        StrStatus = GetStatus(transid, recordid);
        EnabledTrans = false;
        return true;
    }
    CheckOptionsAfterApproval(transid, wkid);
    DelegatedTask = IsDelegated(transid, recordid);
    const int status = WappInt;
    // For a delegated task the search uses the groups of the user who delegated it, since the
    // current user's own groups need not reach the level.
    EnblAppLevel = GetLevelOfRole(Wapplevel, wfroles, DelegatedTask ? DlgFromUserGroup : FUsergroup, true, wkid);
    // The level search leaves the level's own status behind: the record's is the one that counts.
    WappInt = status;
    // Taken right after the level search, as the steps that follow still work on the runtime's
    // members.
    const bool mandatory = bMndtry;
    // A record returned to the level just below its start still waits for that level.
    const bool below = Wapplevel < StAppLevel && !(status == 3 && Wapplevel == StAppLevel - 1);
    StrStatus = GetStatus(transid, recordid);
    // A delegated task takes the default actions without the group check of CheckToolbarRole. If
    // the delegator's groups reach no level, the record is shown but cannot be edited.
    if (DelegatedTask) {
        if (EnblAppLevel == 0) {
            EnabledTrans = false;
            return true;
        }
        SetDefaultActList();
    } else {
        // Such a record is still below its start level with nobody named to act, so it gets the
        // sentence, no role check, and stays editable.
        if (below && wfroles.empty() && status != 3) return true;
        CheckToolbarRole(wfXML);
    }
    // A user with two or more actions may edit. With fewer, AllowEdit decides below the start
    // level; from there on AllowEdit is enough by itself, and otherwise CheckTransEnabled has the
    // last word.
    if (WActList.Count() <= 1) {
        if (EnblAppLevel < StAppLevel) EnabledTrans = AllowEdit;
        else if (AllowEdit) EnabledTrans = true;
        else EnabledTrans = CheckTransEnabled(transid, recordid);
    }
    // The creators of a record do not approve it themselves.
    slUser.Clear();
    GetCreatedUsers(transid, recordid, slUser);
    const bool creator = slUser.IndexOf(FUsername) >= 0;
    // Covers a mandatory start level and the level before it: for app_slevel 2, a record at 1 or
    // 2. The actions go when no role is outstanding, or when the user created the record and acts
    // for nobody else.
    if (StAppLevel > 0 && mandatory && (Wapplevel == StAppLevel - 1 || Wapplevel == StAppLevel)) {
        if (WRoles.empty() || (creator && DelegatedUsers.empty())) WActList.Clear();
    } else if (Wapplevel + 1 == StAppLevel) {
        // One level below the start, a user other than the creator keeps his actions except
        // "return"; a creator keeps his only while he stands in for a delegator.
        if (!creator) {
            const int at = WActList.IndexOf("return");
            if (at >= 0) WActList.Delete(at);
        } else if (DelegatedUsers.empty()) {
            WActList.Clear();
        }
    }
    return true;
}

// Fills WActList if the user, or somebody who delegated to him, holds a role of the waiting level
// and has an open task on the record. On false the list is empty.
bool TWorkflowRuntime::CheckToolbarRole(const std::shared_ptr<pugi::xml_document>& doc) {
    DelegatedUsers = getdelegationusers(FUsername, "ToUser");
    WActList.Clear();
    pugi::xml_node node = doc ? doc->document_element().child(("Level" + IntToStr(Wapplevel + 1)).c_str())
                              : pugi::xml_node();
    std::string roles;
    // Roles still outstanding belong to a level already under way, so its pending node is used and
    // only those roles count. Otherwise the next level is asked for: a record at level 1 looks at
    // the node Level2 and its whole role attribute.
    if (!WRoles.empty()) {
        node = PendingLevelNode(doc.get(), Wapplevel);
        roles = WRoles;
    } else if (node) {
        roles = node.attribute("role").value();
    }
    if (!node) return false;
    const std::string roleAttr = node.attribute("role").value();
    std::string groups = FUsergroup, delegator;
    bool qualified = false;
    const std::vector<std::string> delegators = ListItems(DelegatedUsers);
    // The first pass tests the user's own groups; each later pass tests those of the delegator
    // fetched at the end of the pass before. The walk stops at the first match, so delegator names
    // the one whose rights are used, or stays empty for the user himself.
    for (std::size_t k = 0;; ++k) {
        for (const std::string& r : ListItems(roles))
            if (RoleIn(r, groups)) qualified = true;
        if (qualified || k >= delegators.size() || Trim(delegators[k]).empty()) break;
        delegator = delegators[k];
        groups = GroupsInForce(*Work1, "WorkFlowRuntime_checkrole_" + delegator, delegator);
        // Here a group must equal the level's whole role attribute; the test against the single
        // roles follows at the top of the next pass.
        for (const std::string& g : ListItems(groups))
            if (g == roleAttr) qualified = true;
        if (qualified) break;
    }
    if (!qualified) return false;
    ReadLevelActions(node);
    ReadIdentification(node);
    // The open task must be the user's own, or that of the user he acts for.
    const std::string user = delegator.empty() ? FUsername : delegator;
    OpenQuery(*Work1, "WorkFlowRuntime_checkrole_" + Wtransid + "_" + Wrecordid + "_" + user,
              "select towhom from Kvtasks where recordid =:rid and sname = :sn and towhom =:u and status = 1",
              TParams{{"rid", Wrecordid, "n"}, {"sn", Wtransid, "c"}, {"u", user, "c"}});
    const bool open = !Work1->isempty();
    Work1->close();
    // Holding the role is not enough: once the task is closed, as after the user acted, the
    // actions read above are taken away again.
    if (!open) WActList.Clear();
    return open;
}

// Builds the sentence from the history rows of the latest level and the users with open tasks. It
// also sets AppStatus, and may add "view comments" to WActList for a customer.
std::string TWorkflowRuntime::GetStatus(const std::string& transid, const std::string& recordid) {
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    const std::string history = Schema + transid + "workflow";
    const std::string cache = "nolds_WorkflowRuntime_getstatus_" + transid + "_" + recordid;
    const TParams rid{{"rid", recordid, "n"}};
    struct TStep {
        std::string comments, user, level, word;
    };
    std::vector<TStep> steps;
    TDateTime latest = 0;
    OpenQuery(*Work1, cache, WorkflowStatusSql(Kind(), history), rid);
    for (Work1->first(); !Work1->eof(); Work1->next()) {
        // The rows come newest first, so this is the time of the last step; the sentence shows it
        // for each entry.
        if (steps.empty()) latest = Work1->fieldbyname("dt")->AsDateTime();
        steps.push_back({Work1->fieldbyname("comments")->value, Work1->fieldbyname("updusername")->value,
                         Work1->fieldbyname("app_level")->value,
                         gf.GetWFString(StrToIntDef(Work1->fieldbyname("app_desc")->value, -1))});
    }
    Work1->close();
    std::string sentence;
    if (!steps.empty()) {
        AppStatus = steps[0].word;
        const std::string status = ShownWord(steps[0].word);
        bool modified = false;
        if (status == "Created") {
            OpenQuery(*Work2, cache, "select * from " + history + " where recordid=:rid", rid);
            int rows = 0;
            for (Work2->first(); !Work2->eof(); Work2->next()) ++rows;
            Work2->close();
            // More than one history row means that a record whose latest status is "Created" was
            // saved again, and its entry then reads "Modified".
            modified = rows > 1;
        }
        // A customer is not told who holds the record: above level 0 and before an outcome he gets
        // this fixed text, without names or pending users.
        if (IsCustomerUser() && status != "Approved" && status != "Rejected" && status != "Returned" &&
            StrToIntDef(steps[0].level, 0) != 0) {
            WActList.Add("view comments");
            return "Under Process";
        }
        const std::string when = FormatDateTime(
            gf.FormatSettings.ShortDateFormat + " " + gf.FormatSettings.ShortTimeFormat, latest, gf.FormatSettings);
        bool skipped = false;
        for (const TStep& step : steps) {
            // A skipped row does not end the walk, whatever the next row's level.
            if (!skipped && step.level != steps[0].level) break;
            skipped = false;
            std::string s = ShownWord(step.word);
            if (s == "Created" && modified) {
                // Repeated saves show as one "Modified" entry; further ones are passed over.
                if (sentence.find("Modified") != std::string::npos) {
                    skipped = true;
                    continue;
                }
                s = "Modified";
            }
            const std::string lower = LowerCase(step.comments);
            std::string entry;
            // Automatic steps are known only by how their remark begins, so these prefixes must
            // match what is written into the history. Remarks starting with "forwarded by" or
            // "approved by" already name the user and are shown as they are.
            if (lower.starts_with("autoforwarded")) entry = "Autoforwarded by system on " + when;
            else if (lower.starts_with("autoapproved")) entry = "Autoapproved by system on " + when;
            else if (lower.starts_with("autoreturned")) entry = "Autoreturned by system on " + when;
            else if (lower.starts_with("forwarded by") || lower.starts_with("approved by"))
                entry = step.comments + " on " + when;
            else entry = s + " by " + GetUsersName({step.user}) + " on " + when;
            // Each older step goes in front, which turns the newest-first rows into a sentence
            // that reads oldest first.
            sentence = entry + ", " + sentence;
        }
        sentence = Trim(sentence);
        // Each entry brought a comma and a blank. Trim took the blank, this takes the comma, and
        // the full stop follows: "Approved by A on T, " ends as "Approved by A on T."
        if (!sentence.empty()) sentence.pop_back();
        if (!sentence.empty()) sentence = Trim(sentence) + ".";
    }
    OpenQuery(*Work2, cache,
              "select username as towhom from kvusers where ((" + gf.SQLLower +
                  "(actflag) = 't')  or (actflag is null) or (actflag = '')) and username in(select towhom from kvtasks"
                  " where recordid =:rid and sname=:sn and status = 1)",
              TParams{{"rid", recordid, "n"}, {"sn", transid, "c"}});
    std::vector<std::string> pending;
    // Reading stops at three users. Three names end in "...", also when there is no fourth; one or
    // two end in a single full stop.
    for (Work2->first(); !Work2->eof() && pending.size() < 3; Work2->next())
        pending.push_back(Work2->fieldbyname("towhom")->value);
    Work2->close();
    if (!pending.empty())
        sentence += " Pending with " + GetUsersName(pending) + "." + (pending.size() == 3 ? ".." : "");
    return sentence;
}

bool TWorkflowRuntime::IsCustomerUser() {
    OpenQuery(*Work2, "WorkFlowRuntime_IsCustomerUser_" + Kvpro.dbm->gf->username,
              "select * from kvusers where username = :u", TParams{{"u", Kvpro.dbm->gf->username, "c"}});
    // A user without a row, or a user table without the roletype column, counts as no customer.
    const bool customer =
        !Work2->isempty() && Work2->findfield("roletype") && LowerCase(Work2->fieldbyname("roletype")->value) == "customer";
    Work2->close();
    return customer;
}

}  // namespace kv
