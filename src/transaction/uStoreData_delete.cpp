// Removing a stored transaction and recording its changes. The delete control decides
// whether a transaction may go; deleting, cancelling and the history of a structure
// that tracks its changes refuse with a clear error until this store writes them.
//
//   CanDeleteTrans ──DeleteControl field, row 1──▶ "" (value "t") or the refusal
#include "platform/rtl/Exception.h"
#include "transaction/uStoreData.h"

namespace kv {

std::string TStoreData::CanDeleteTrans() {
    if (DeleteControl.empty()) return "";
    const PFieldRec control = GetFieldRec(DeleteControl, 1);
    if (!control) return "Invalid value in delete control field";
    return LowerCase(control->Value) == "t" ? "" : control->Value;
}

void TStoreData::DeleteTrans(TRecordId) { NotAvailableYet("Deletes of stored transactions"); }

void TStoreData::CancelTrans(const std::string&) { NotAvailableYet("Cancellations of stored transactions"); }

void TStoreData::MakeList(bool) {
    if (TrackChanges) NotAvailableYet("Change histories");
}

void TStoreData::SaveHistoryToTable(bool) {
    if (TrackChanges && !DetailStruct) NotAvailableYet("Change histories");
}

void TStoreData::PrepareHistoryDetails(bool) {
    if (TrackChanges) NotAvailableYet("Change histories");
}

}  // namespace kv
