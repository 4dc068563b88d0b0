// src/platform/os/Process.h
//
// Starting another program and waiting for it. The program and its arguments are
// handed to the system as they are, never through a shell, so a file name with
// blanks, quotes or ";" is one argument and nothing more.
//
//   RunAndWait({"xdg-open", file}, stop) ──spawn──▶ child ──poll (stop?)──▶ ended or left running
//   RunAndCapture({"lp", ...})          ──spawn──▶ child ──pipe──▶ {exit code, output}
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kv::os {

// Starts argv[0] (looked up on PATH when it holds no "/") with the rest as its
// arguments and waits for its end; while waiting, `stopWaiting` is asked a few times
// a second and a true answer leaves the child running and returns at once. False
// when the program could not be started.
bool RunAndWait(const std::vector<std::string>& argv, const std::function<bool()>& stopWaiting);

// What a finished program answered: its exit code (-1 when it could not be started or
// did not end normally) and everything it wrote to its output and error streams.
struct CommandResult {
    int exitCode = -1;
    std::string output;
};

// Runs argv[0] (looked up on PATH when it holds no "/") with the rest as its arguments,
// collects its output and error streams and waits for its end.
CommandResult RunAndCapture(const std::vector<std::string>& argv);

}  // namespace kv::os
