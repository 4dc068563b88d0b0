// src/platform/os/ProgramPath.h
//
// Where the running program's executable lies: settings files and libraries that
// ship with the program are looked for beside it.
#pragma once
#include <string>

namespace kv {

// The full file name of the running executable.
std::string ProgramFile();
// The folder of the running executable, ending with "/".
std::string ProgramFolder();

}  // namespace kv
