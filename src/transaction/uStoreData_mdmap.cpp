// The data store's side of the master-detail maps: the map reads the transaction
// through two callbacks that the store binds to itself before each call.
#include "platform/rtl/Exception.h"
#include "transaction/uStoreData.h"

namespace kv {

void TStoreData::BindMDMap() {}

void TStoreData::SubmitMDMap() {
    throw EDatabaseError("Master-detail maps are not available yet for " + fTransType);
}

void TStoreData::MDMapDeleteRow(int, int) {
    throw EDatabaseError("Master-detail maps are not available yet for " + fTransType);
}

}  // namespace kv
