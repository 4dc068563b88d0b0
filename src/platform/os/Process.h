// src/platform/os/Process.h
//
// Starting another program and waiting for it. The program and its arguments are
// handed to the system as they are, never through a shell, so a file name with
// blanks, quotes or ";" is one argument and nothing more.
//
//   RunAndWait({"xdg-open", file}, stop) ──spawn──▶ child ──poll (stop?)──▶ ended or left running
//   RunAndCapture({"lp", ...})          ──spawn──▶ child ──pipe──▶ {exit code, output}
//   StartProgram({"report", "-q"})      ──spawn──▶ child left running (reaped when it ends)
//   OpenDocument(opener, "a.docx")      ──StartProgram({opener or xdg-open, "a.docx"})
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

// Starts argv[0] (looked up on PATH when it holds no "/") with the rest as its
// arguments and does not wait for it. Empty when it started, else the system's reason.
std::string StartProgram(const std::vector<std::string>& argv);

// The program that opens a document with the program associated with its kind:
// `configured` when given, else the desktop's own opener.
std::string DocumentOpener(const std::string& configured);

// Hands the document to DocumentOpener(configured) without waiting; as StartProgram.
std::string OpenDocument(const std::string& document, const std::string& configured);

// The path of the program that `command` names (a path, or a name found on PATH) when
// it is an executable file; empty when it names none.
std::string FindProgram(const std::string& command);

// A parameter text split at blanks; double quotes group blanks into one argument and
// are not part of it.
std::vector<std::string> SplitArguments(const std::string& text);

}  // namespace kv::os
