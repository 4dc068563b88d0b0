#include "platform/db/ProgramName.h"

namespace kv::db {

namespace {

// Written once by main before any thread or connection starts; read only afterwards.
std::string& Slot() {
    static std::string name = "kvimport";
    return name;
}

}  // namespace

const std::string& ProgramName() { return Slot(); }

void SetProgramName(const std::string& name) { Slot() = name; }

}  // namespace kv::db
