// The data store's side of the master-detail maps: the map reads the transaction
// through two callbacks that the store binds to itself before each call.
#include "transaction/uMDMap.h"
#include "transaction/uStoreData.h"

namespace kv {

void TStoreData::BindMDMap() {
    MDMap->GetFieldData = [this](const std::string& FieldName, int RowNo, pFieldData FieldData) {
        GetFieldData(FieldName, RowNo, FieldData);
    };
    MDMap->GetRowCount = [this](int FrameNo) { return GetRowCount(FrameNo); };
    MDMap->NewTrans = NewTrans;
}

void TStoreData::SubmitMDMap() {
    BindMDMap();
    MDMap->Submit(fTransType, false);
}

void TStoreData::MDMapDeleteRow(int FrameNo, int RowNo) { MDMap->DeleteRow(fTransType, FrameNo, RowNo); }

}  // namespace kv
