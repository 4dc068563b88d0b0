// src/upgrade/uUpdateMgr_customviews.cpp
//
// Custom views were kept in one document per form ("l" + transid) for all its list
// views; from here on each list view has its own, keyed by name, user and form.
//
//   kvcustomviews + transid, username ──both there──▶ copy to tmp_kvcustomviews
//     ──copy complete──▶ delete, primary key (name,username,transid,blobno)
//     ──each list view (not of "all"): tmp "l"+transid, only the views whose cond names it
//       ──SetStructure(kvcustomviews, name, user, transid)
//   documents no list view received stay in tmp_kvcustomviews; each fails the step, named
//
// The rows are deleted only after a copy holding all of them stands, so a refused copy
// or a column that could not be added loses no stored view.
#include <set>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

const char* const kDefaultKeyName = "PK_KVCUSTOMVIEWS_00001";

// Keeps the views whose cond names the list view, in any case; a view without cond stays.
void KeepViewsOf(pugi::xml_node root, const std::string& listView) {
    std::vector<pugi::xml_node> others;
    for (pugi::xml_node view = root.last_child(); view; view = view.previous_sibling()) {
        if (view.type() != pugi::node_element) continue;
        const pugi::xml_node cond = view.child("cond");
        if (cond && LowerCase(cond.attribute("name").value()) != LowerCase(listView)) others.push_back(view);
    }
    for (pugi::xml_node view : others) root.remove_child(view);
}

}  // namespace

void TupdateMgr::AlterKvCustomViewsTable(TUpgradeStep& step) {
    bool split = false;
    try {
        split = SplitCustomViewsTable(step);
    } catch (const Exception& e) {
        step.Trace(e.Message());
        step.record.ended = true;
        step.record.endError = e.Message();
    }
    if (split) SplitCustomViews(step);
}

bool TupdateMgr::SplitCustomViewsTable(TUpgradeStep& step) {
    if (!step.AddMissingColumns("kvcustomviews", {"transid,c,30,0", "username,c,30,0"})) {
        step.record.notes.push_back("kvcustomviews has transid and username, or is missing: nothing to split");
        return false;
    }
    for (const TStatementOutcome& added : step.record.statements)
        if (!added.ok)
            throw Exception("kvcustomviews lacks a column it needs (" + added.message +
                            "): its views are kept as they are");

    std::vector<std::string> copy;
    if (kvp.TableFound("tmp_kvcustomviews")) copy.push_back("drop table tmp_kvcustomviews");
    copy.push_back("create table tmp_kvcustomviews as select * from kvcustomviews");
    if (!step.RunBlock(copy, TLogForm::Error)) return false;
    const long long copied = RowCount("tmp_kvcustomviews"), rows = RowCount("kvcustomviews");
    if (copied != rows)
        throw Exception("tmp_kvcustomviews holds " + std::to_string(copied) + " rows and kvcustomviews " +
                        std::to_string(rows) + ": the views are kept as they are");
    if (!step.Run("delete from kvcustomviews", TLogForm::Error)) return false;

    std::vector<std::string> key;
    std::string name = kDefaultKeyName;
    if (LowerCase(step.StoredDbType()) == "ms sql") {
        std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
        ds->SetSqlText("SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc LIKE "
                       "'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = 'kvcustomviews'");
        ds->open();
        const std::string found = ds->eof() ? "" : ds->fieldbyname("NameofConstraint")->value;
        ds->close();
        // A table without a key gets the name every other kind uses, not an empty one.
        if (!found.empty()) {
            name = found;
            key.push_back("alter table kvcustomviews drop constraint " + name);
        }
    } else {
        key.push_back("alter table kvcustomviews drop primary key");
    }
    key.push_back("alter table kvcustomviews add constraint " + name + " primary key (name,username,transid,blobno)");
    step.RunEach(key, TLogForm::Error);
    return true;
}

void TupdateMgr::SplitCustomViews(TUpgradeStep& step) {
    std::set<std::string> received;
    EachRow("select name,username,transid from lviews where lower(username) not in ('all')", [&](TXDS& row) {
        const std::string name = row.fieldbyname("name")->value, transid = row.fieldbyname("transid")->value,
                          user = row.fieldbyname("username")->value;
        if (transid.empty()) return;
        TStatementOutcome outcome;
        outcome.sql = "SetStructure(kvcustomviews, " + name + ", " + user + ", " + transid + ")";
        try {
            TXmlDocument views = kvp.GetStructure("tmp_kvcustomviews", "l" + transid, "l" + transid, "");
            if (pugi::xml_node root = views->document_element()) KeepViewsOf(root, name);
            kvp.SetStructure("kvcustomviews", name, name, user, transid, "", *views, false);
            received.insert(LowerCase("l" + transid));
            outcome.ok = true;
        } catch (const Exception& e) {
            step.Trace(e.Message());
            outcome.message = e.Message();
        }
        step.record.statements.push_back(outcome);
    });
    EachRow("select distinct name from tmp_kvcustomviews", [&](TXDS& row) {
        const std::string document = row.fieldbyname("name")->value;
        if (!received.count(LowerCase(document)))
            step.record.failures.push_back("the custom views " + document +
                                           " stay only in tmp_kvcustomviews: no list view received them, and a "
                                           "re-run does not take them up; give them to a list view by hand");
    });
}

}  // namespace kv
