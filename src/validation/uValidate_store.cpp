// What the validation reads and writes in the data store of its transaction.
#include "platform/rtl/Exception.h"
#include "validation/uValidate.h"

namespace kv {

namespace {

[[noreturn]] void StoreNotAvailable() { throw Exception("The data store is not available yet"); }

}  // namespace

std::vector<std::string> TValidate::StoredValues(pFld) { StoreNotAvailable(); }
void TValidate::SubmitToStore(const std::string&, int, const std::string&) { StoreNotAvailable(); }
bool TValidate::CheckDuplicate(int) { StoreNotAvailable(); }
bool TValidate::CheckGridDuplicate(int) { StoreNotAvailable(); }
bool TValidate::ValidatePickList(pFld, const std::string&, int) { StoreNotAvailable(); }

}  // namespace kv
