// src/platform/db/ProgramName.h
//
// The program's name as the server lists its sessions (PostgreSQL's application_name):
// "kvimport" unless the program sets its own at its start, before any connection opens,
// so that one session can tell another program's session from the runner's.
#pragma once
#include <string>

namespace kv::db {

const std::string& ProgramName();
void SetProgramName(const std::string& name);

}  // namespace kv::db
