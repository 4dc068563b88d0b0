// Removing a stored transaction and recording its changes. The delete and cancel
// controls decide whether a transaction may go; the tables are walked from the last
// field to the first, so the detail tables go before the primary table they name.
//
//   CanDeleteTrans ──DeleteControl field, row 1──▶ "" (value "t") or the refusal
//   DeleteTrans ──checks──▶ DELETE per table (by the primary key column) ──▶ images of deleted rows
//               ──▶ tree links ──▶ md-map reversal
//   CancelTrans ──checks──▶ UPDATE cancel, cancelremarks, username, modifiedon per table ──▶ md-map reversal
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uMDMap.h"
#include "transaction/uStoreData.h"

namespace kv {

std::string TStoreData::CanDeleteTrans() {
    if (DeleteControl.empty()) return "";
    const PFieldRec control = GetFieldRec(DeleteControl, 1);
    if (!control) return "Invalid value in delete control field";
    return LowerCase(control->Value) == "t" ? "" : control->Value;
}

// The delete control field's row-1 entry; a control named without one fails.
const TFieldRec& TStoreData::ControlEntry() const {
    const PFieldRec control = GetFieldRec(DeleteControl, 1);
    if (!control) throw EDatabaseError("Invalid control field");
    return *control;
}

// A transaction exported to another one with a lock on it stays as it is.
void TStoreData::RequireNotExported() {
    if (const PFieldRec parent = GetFieldRec("kvp_parentcontrol", 1)) ParentControl = StrToIntDef(parent->Value, 0);
    if (PrimaryTableId > 0 && ParentControl == 2 && !ChildTrans)
        throw EDatabaseError("Transaction has been exported. Cannot Delete/Cancel.");
}

void TStoreData::CheckDeleteControls() {
    if (ApprovalNo < Approval) throw EDatabaseError("EntryDoc has been approved by higher authority. Cannot delete");
    if (!DeleteControl.empty()) {
        gf.DoDebug().Msg("Validating Delete Control " + DeleteControl);
        const std::string value = ControlEntry().Value;
        if (LowerCase(value) == "f") throw EDatabaseError("Deleting this document is not allowed.");
        if (LowerCase(value) != "t") throw EDatabaseError(value);
    }
    RequireNotExported();
}

void TStoreData::CheckCancelControls() {
    if (!DeleteControl.empty() && LowerCase(ControlEntry().Value) != "t")
        throw EDatabaseError("Cancelling this document is not allowed.");
    RequireNotExported();
}

// The tables of the structure's fields from the last field to the first, each once.
std::vector<std::string> TStoreData::TablesLastFirst() const {
    std::vector<std::string> tables;
    TStringList seen;
    for (int i = static_cast<int>(structdef.flds.size()) - 1; i >= 0; --i) {
        const std::string& table = structdef.flds[i]->Tablename;
        if (table.empty() || seen.IndexOf(LowerCase(table)) >= 0) continue;
        seen.Add(LowerCase(table));
        tables.push_back(table);
    }
    return tables;
}

void TStoreData::ReverseMDMap() {
    if (!MDMap) return;
    BindMDMap();
    NewTrans = false;
    MDMap->NewTrans = false;
    MDMap->Submit(fTransType, true);
}

void TStoreData::DeleteTrans(TRecordId) {
    NewTrans = false;
    gf.DoDebug().Msg(">>Deleting transaction " + fTransType + " Record " + IdText(PrimaryTableId));
    if (DataValidate) CheckDeleteControls();
    TXDS& mod = Dataset(ModTable, "ModTable");
    for (const std::string& table : TablesLastFirst())
        mod.DeleteRecord(CompanyName() + table, fPrimaryTableName + "id=" + IdText(PrimaryTableId));
    DeleteImages();
    if (!structdef.treetables.empty()) UpdateTreeLinks("delete");
    if (!Cancelled) ReverseMDMap();
    Deleted = true;
    if (HasSendToSite) SendToSites(TSend::DelTran);
}

// One table's cancel marks; false when the statement changed no row.
bool TStoreData::CancelTable(const std::string& table, const std::string& Rem) {
    TXDS& probe = Dataset(xtemp, "xtemp");
    OpenBuffered(probe, "select cancel,cancelremarks,username,modifiedon from " + CompanyName() + table + " where " +
                            table + "id=0");
    probe.close();
    gf.DoDebug().Msg("Cancelling in " + table);
    TXDS& mod = Dataset(ModTable, "ModTable");
    mod.Edit(CompanyName() + table, table + "id=" + IdText(PrimaryTableId));
    mod.Submit("cancel", "T", "c");
    mod.Submit("cancelremarks", Rem, "c");
    SUserName = EntryOrDefault("UserName", 1, UserName);
    mod.Submit("username", SUserName, "c");
    SModifiedOn = StampText(EntryOrDefault("ModifiedOn", 1, ""));
    if (!ModifiedOn.empty()) SModifiedOn = PresetModifiedOn();
    mod.Submit("modifiedon", SModifiedOn, "d");
    mod.Post();
    return mod.Q().RowsAffected() > 0;
}

void TStoreData::CancelTrans(const std::string& Rem) {
    gf.DoDebug().Msg(">>Writing to database tables " + fTransType + " record " + IdText(PrimaryTableId));
    NewTrans = false;
    if (DataValidate) CheckCancelControls();
    bool anyUpdated = false;
    std::string lastError;
    for (const std::string& table : TablesLastFirst()) {
        const bool primary = SameText(table, fPrimaryTableName);
        bool changed = false;
        try {
            changed = CancelTable(table, Rem);
            anyUpdated = true;
        } catch (const Exception& e) {
            lastError = e.Message();
            gf.DoDebug().Log("\\uStoreData\\CancelTrans - " + lastError);
            // Marks on detail rows alone cancel nothing: the primary record must carry them.
            if (primary) throw EDatabaseError("Error in cancellation. \r" + lastError);
            continue;
        }
        // The other tables' condition names their own id column, so their rows are
        // seldom met; the primary record must be found, or nothing was cancelled.
        if (primary && !changed)
            throw EDatabaseError("Error in cancellation. \rNo record " + IdText(PrimaryTableId) + " in " + table);
    }
    if (TrackChanges) SaveCancelHistory(Rem);
    if (!anyUpdated) throw EDatabaseError("Error in cancellation. \r" + lastError);
    ReverseMDMap();
    if (HasSendToSite) SendToSites(TSend::CancelTran);
    CancelledTrans = true;
    CancelRemarks = Rem;
}

}  // namespace kv
