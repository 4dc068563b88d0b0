// src/platform/os/ProcessTable.h
//
// What the engine asks about running processes, answered from /proc: whether a
// program runs, whether a file is held open, and giving unused heap memory back.
// Processes whose /proc entries this account may not read are not seen.
//
//   /proc/<pid>/exe ──▶ ProgramRuns(name or full path)
//   /proc/<pid>/fd/* ──▶ HeldOpenByAnyProcess(file)
#pragma once
#include <string>

namespace kv::os {

// True when a running process's executable has this file name or this full path,
// letters compared without regard to case.
bool ProgramRuns(const std::string& exeFileName);

// True when some process, this one included, has the file open.
bool HeldOpenByAnyProcess(const std::string& path);

// Returns the free memory at the top of the heap to the system; never fails.
void TrimHeap();

}  // namespace kv::os
