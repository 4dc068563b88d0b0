// src/platform/os/Process.h
//
// Starting another program and waiting for it. The program and its arguments are
// handed to the system as they are, never through a shell, so a file name with
// blanks, quotes or ";" is one argument and nothing more.
//
//   RunAndWait({"xdg-open", file}, stop) ──spawn──▶ child ──poll (stop?)──▶ ended or left running
//   RunAndCapture({"lp", ...})          ──spawn (own process group)──▶ child ──pipe──▶ {exit code, output}
//                                       ──time limit passed──▶ the child's group ended, timedOutAfter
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
    // The time limit in seconds that ended the program; 0 when it ended by itself.
    int timedOutAfter = 0;
};

// The seconds a program that RunAndCapture runs may take: the local setting
// "programtimeout", kDefaultProgramTimeLimit until it is set. Values below 1 set the default.
constexpr int kDefaultProgramTimeLimit = 300;
void SetProgramTimeLimit(int seconds);
int ProgramTimeLimit();

// Runs argv[0] (looked up on PATH when it holds no "/") with the rest as its arguments in
// a process group of its own, collects its output and error streams and waits for its end,
// for ProgramTimeLimit() seconds at most: a program whose output has not ended, or that has
// not ended, by then is ended with its whole group (everything it started and did not move
// elsewhere), and the result is exit code -1 with `timedOutAfter` set.
CommandResult RunAndCapture(const std::vector<std::string>& argv);
CommandResult RunAndCaptureWithin(const std::vector<std::string>& argv, int seconds);

// "<program> did not finish within <seconds> s".
std::string DidNotFinish(const std::string& program, int seconds);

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
