/*
 * Starts other programs directly with posix_spawnp and differs by how the caller waits: polling
 * with a way out, capturing output under a time limit, or not at all. RunAndCaptureWithin joins
 * the helpers: it reads the child's pipe with ReadUntil, then collects the child with WaitUntil,
 * and falls back to EndGroup when either runs out of time. The time limit is the one piece of
 * shared state and is atomic, because runs may happen on several threads. FindProgram and
 * SplitArguments start nothing; they look up a command and cut up a parameter text.
 */
#include "platform/os/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace kv::os {

namespace {

// The pointers lead into the strings of `argv`, which must stay alive and unchanged until the
// spawn call returns. The closing null marks the end of the list for the system.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

}  // namespace

bool RunAndWait(const std::vector<std::string>& argv, const std::function<bool()>& stopWaiting) {
    if (argv.empty()) return false;
    std::vector<char*> args = ArgumentVector(argv);
    pid_t child = 0;
    if (::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    for (;;) {
        int status = 0;
        // WNOHANG returns at once while the child runs, which leaves room to ask `stopWaiting`
        // every 20 ms.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        // An error other than EINTR, such as ECHILD for a child already collected, counts as the
        // end too, as there is nothing left to wait for.
        if (done == child || (done < 0 && errno != EINTR)) return true;
        if (stopWaiting && stopWaiting()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// Set once from the local settings at start; read by every run, on any thread.
std::atomic<int> programTimeLimit{kDefaultProgramTimeLimit};

// Appends what `fd` delivers until its end (true) or until `deadline` passes (false).
bool ReadUntil(int fd, std::string& out, Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        // Worked out anew each round against a fixed deadline, so a program that keeps writing
        // cannot extend its time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        // Waits one second at most per round, which also keeps the value within int. With no data
        // the loop comes back to check the deadline.
        const int answer = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (answer == 0 || (answer < 0 && errno == EINTR)) continue;
        if (answer < 0) return true;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            return true;
    }
}

// Collects the child's end into `status` (true), or gives up once `deadline` passes (false).
bool WaitUntil(pid_t child, int& status, Clock::time_point deadline) {
    for (;;) {
        // Needed even after the output has ended: a program can close its streams and go on
        // running.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ends the child's process group, the child and what it started with it, and collects the
// child (also when it moved to another group).
void EndGroup(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    int status = 0;
    // This wait may block, since SIGKILL cannot be caught or ignored; it only repeats when a
    // signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void SetProgramTimeLimit(int seconds) { programTimeLimit = seconds > 0 ? seconds : kDefaultProgramTimeLimit; }

int ProgramTimeLimit() { return programTimeLimit; }

std::string DidNotFinish(const std::string& program, int seconds) {
    return program + " did not finish within " + std::to_string(seconds) + " s";
}

CommandResult RunAndCapture(const std::vector<std::string>& argv) { return RunAndCaptureWithin(argv, ProgramTimeLimit()); }

CommandResult RunAndCaptureWithin(const std::vector<std::string>& argv, int seconds) {
    CommandResult result;
    if (argv.empty()) return result;
    // Closed on exec: a program another thread starts meanwhile must not hold this pipe open.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
    // Both streams go into one pipe, so their texts arrive mixed in the order of writing. The
    // copies dup2 makes do not inherit close-on-exec, so they survive the start of the program.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // A group of its own, so that the program and whatever it starts can be ended together.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args = ArgumentVector(argv);
    pid_t child = 0;
    const bool started = ::posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ) == 0;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent's own write end is closed by now. While it was open, ReadUntil could never see
    // the end of the output.
    if (started) {
        // One deadline covers both steps: with a limit of 60 s and output that ends after 50 s, 10
        // s remain for the program to end.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        // Reading comes before waiting, because a child that fills the pipe blocks until someone
        // reads and would never end. The output ends only when the last process holding the pipe
        // closes it, helpers of the program included.
        if (ReadUntil(pipeEnds[0], result.output, deadline) && WaitUntil(child, status, deadline)) {
            // A program ended by a signal has no exit code and keeps the -1.
            if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        } else {
            EndGroup(child);
            // Output read before the limit stays in the result.
            result.timedOutAfter = seconds;
        }
    } else {
        result.output = std::string("cannot start ") + argv[0];
    }
    ::close(pipeEnds[0]);
    return result;
}

std::string StartProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return "no program named";
    std::vector<char*> args = ArgumentVector(argv);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so the text is made from the result and not
    // from errno.
    const int error = ::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0) return std::strerror(error);
    // Nobody waits for the program, so its end is collected here and it leaves no zombie.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return "";
}

std::string DocumentOpener(const std::string& configured) { return configured.empty() ? "xdg-open" : configured; }

std::string OpenDocument(const std::string& document, const std::string& configured) {
    return StartProgram({DocumentOpener(configured), document});
}

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // Folders usually carry the execute bit as well, so the check for a regular file is needed.
    // stat follows links, so a link to a program counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& command) {
    if (command.empty()) return "";
    if (command.find('/') != std::string::npos) return IsExecutableFile(command) ? command : "";
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "";
    // The end position is included so that an empty last part is seen: for "/bin:" the second
    // round starts at 5, the size, and stands for the current folder. An unset PATH gives that one
    // empty part too.
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > at ? folders.substr(at, end - at) : ".";
        const std::string candidate = folder + "/" + command;
        if (IsExecutableFile(candidate)) return candidate;
        at = end + 1;
    }
    return "";
}

std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, started = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // Marks an argument as begun even without characters, so "" yields an empty argument.
            // Quotes may also sit inside a word: a"b c"d becomes ab cd.
            started = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            // Further blanks in a row find nothing begun and add no empty arguments.
            if (started) arguments.push_back(current);
            current.clear();
            started = false;
        } else {
            current.push_back(c);
            started = true;
        }
    }
    // Adds the last argument, which no blank follows; an unclosed quote runs to the end of the
    // text.
    if (started) arguments.push_back(current);
    return arguments;
}

}  // namespace kv::os
