/*
 * Runs a step inside AsOneUnit, where only an exception can report its failure.
 */
#include "reportdefs/uDefinitionUnit.h"

#include "session/uDBManager.h"

namespace kv {

void RunAsOneUnit(TDBManager& dbm, const std::string& savepoint, const std::function<void()>& step) {
    dbm.AsOneUnit(savepoint, [&] {
        step();
        return true;
    });
}

}  // namespace kv
