// src/upgrade/uUpdateMgr_tstructs.cpp
//
// The conversion of tstructs.props from text to a blob column, and its way back.
//
//   list of definitions (as "default") ──probe props──▶ blob already: re-save from tstructs
//   text: copy to tmp_tstructs ──same row count?──▶ drop props, add props blob
//         ──▶ re-save every definition read from tmp_tstructs (compressed, into tstructs)
//
// A definition exists only in props, so nothing is dropped unless a full copy stands:
// the list is read and the column probed before any change, every statement stops the
// step at its first refusal, and on PostgreSQL the drop and the add (or, going back, the
// drop and the create) are one transaction. Elsewhere DDL commits by itself, so a refused
// add after the drop is recorded naming the copy that keeps the definitions.
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

const char* const kCopy = "tmp_tstructs";

}  // namespace

void TupdateMgr::ProdIDUpdate(TUpgradeStep& step) {
    step.Trace("Executing ProdIDUpdate");
    if (prodidupdated) {
        step.record.notes.push_back("done earlier in this run");
        return;
    }
    if (!kvp.TableFound("tstructs")) {
        step.record.notes.push_back("no table tstructs");
        return;
    }
    const TXmlDocument list = AllStructures(kvp, "tstructs");
    const bool blob = PropsColumnIsBlob();
    if (!blob) {
        std::vector<std::string> copy;
        if (kvp.TableFound(kCopy)) copy.push_back(std::string("drop table ") + kCopy);
        copy.push_back(std::string("create table ") + kCopy + " as select * from tstructs");
        for (const std::string& sql : copy)
            if (!RunInTransaction(step, {sql})) return;
        const long long copied = RowCount(kCopy), rows = RowCount("tstructs");
        if (copied != rows)
            throw Exception(std::string(kCopy) + " holds " + std::to_string(copied) + " rows and tstructs " +
                            std::to_string(rows) + ": the column props of tstructs is kept");
        if (!Replace(step, "alter table tstructs drop column props", "alter table tstructs add props blob", kCopy))
            return;
    }
    gf().dbmflag = "kvpman";
    prodidupdated = UpgradeDefinitions(*list, blob, &step.record);
    if (!prodidupdated) ui::ShowMessage("Product ID not updated properly");
}

// A probe that fails says nothing about the column: converting a column that already
// holds compressed definitions would read them back as text and lose them all.
bool TupdateMgr::PropsColumnIsBlob() {
    const TColumnKind props = ColumnKindOf("tstructs", "props");
    if (props == TColumnKind::Missing)
        throw Exception("The table tstructs has no column props: a conversion that dropped it did not end, and " +
                        std::string(kCopy) + " keeps the definitions");
    return props == TColumnKind::Blob;
}

bool TupdateMgr::ProdIDUpgrade(bool chkupdate) {
    gf().dbmflag = "kvpman";
    const TXmlDocument list = AllStructures(kvp, "tstructs");
    return UpgradeDefinitions(*list, chkupdate, nullptr);
}

bool TupdateMgr::UpgradeDefinitions(const pugi::xml_document& list, bool chkupdate, TStepRecord* record) {
    const std::string source = chkupdate ? "tstructs" : kCopy;
    bool upgraded = true;
    for (const pugi::xml_node& item : list.document_element().children()) {
        if (item.type() != pugi::node_element) continue;
        const std::string name = item.name(), caption = item.text().get();
        TStatementOutcome outcome;
        outcome.sql = "SetStructure(tstructs, " + name + ") from " + source;
        try {
            TXmlDocument definition = kvp.GetStructure(source, name, "", "");
            Trace("Upgrading TStruct " + caption);
            Step();
            kvp.SetStructure("tstructs", name, caption, *definition, false);
            outcome.ok = true;
        } catch (const std::exception& e) {
            const std::string line = "Error in upgrading tstruct " + caption + "(" + name + ").";
            Trace(line);
            ui::ShowMessage(line);
            outcome.message = e.what();
            upgraded = false;
        }
        if (record) record->statements.push_back(outcome);
    }
    return upgraded;
}

TStepRecord TupdateMgr::DownGradeVersion() {
    return TUpgradeStep::Execute(kvp, "downgradeversion", [this](TUpgradeStep& step) {
        step.OnProgress = pb;
        step.Trace("Executing DownGradeVersion");
        if (!kvp.TableFound(kCopy)) {
            step.record.notes.push_back("no table tmp_tstructs");
            ui::ShowMessage("This version cannot downgrade");
            return;
        }
        if (!kvp.TableFound("tstructs")) {
            step.record.notes.push_back("no table tstructs");
            return;
        }
        Replace(step, "drop table tstructs", std::string("create table tstructs as select * from ") + kCopy, kCopy);
    });
}

// ---- Statements in transactions

bool TupdateMgr::RunInTransaction(TUpgradeStep& step, const std::vector<std::string>& statements) {
    TDBManager& dbm = *kvp.dbm;
    const std::string& connection = gf().connectionname;
    const bool own = !dbm.InTransaction();
    if (own) dbm.StartTransaction(connection);
    for (const std::string& sql : statements) {
        if (step.Run(sql, TLogForm::Full)) continue;
        if (own) dbm.RollBack(connection);
        return false;
    }
    if (own) dbm.Commit(connection);
    return true;
}

void TupdateMgr::InOneTransaction(const std::function<void()>& work) {
    TDBManager& dbm = *kvp.dbm;
    const std::string& connection = gf().connectionname;
    const bool own = !dbm.InTransaction();
    if (own) dbm.StartTransaction(connection);
    try {
        work();
    } catch (...) {
        try {
            if (own) dbm.RollBack(connection);
        } catch (const Exception&) {
            // the failure of `work` is the one the caller must see
        }
        throw;
    }
    if (own) dbm.Commit(connection);
}

bool TupdateMgr::Replace(TUpgradeStep& step, const std::string& drop, const std::string& create,
                         const std::string& keptIn) {
    if (step.Kind() == "postgre") return RunInTransaction(step, {drop, create});
    if (!RunInTransaction(step, {drop})) return false;
    if (RunInTransaction(step, {create})) return true;
    throw Exception("\"" + create + "\" was refused after \"" + drop + "\": " + keptIn + " keeps the definitions");
}

long long TupdateMgr::RowCount(const std::string& table) { return TableRows(kvp, table); }

bool TupdateMgr::HasRow(const std::string& sql) {
    std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    ds->SetSqlText(sql);
    ds->open();
    const bool found = !ds->eof();
    ds->close();
    return found;
}

void TupdateMgr::EachRow(const std::string& sql, const std::function<void(TXDS& row)>& each) {
    std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    ds->Setbuffered(true);
    ds->CDS->SetSql(sql);
    ds->open();
    for (; !ds->eof(); ds->next()) each(*ds);
    ds->close();
}

}  // namespace kv
