#include "reportdefs/uDefinitionUnit.h"

#include <exception>

#include "platform/db/Connection.h"
#include "session/uDBManager.h"

namespace kv {

void RunAsOneUnit(TDBManager& dbm, const std::string& savepoint, const std::function<void()>& step) {
    const std::string connection = dbm.Connection->ConnectionName;
    db::Connection* link = dbm.Connection->Link();
    const bool nested = dbm.InTransaction();
    if (nested) link->Savepoint(savepoint);
    else dbm.StartTransaction(connection);
    try {
        step();
    } catch (...) {
        try {
            if (nested) link->RollbackToSavepoint(savepoint);
            else dbm.RollBack(connection);
        } catch (const std::exception&) {
            // the unit's own failure is the one the caller must see
        }
        throw;
    }
    if (!nested) dbm.Commit(connection);
}

}  // namespace kv
