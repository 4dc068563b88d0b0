#include "platform/os/Process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace kv::os {

namespace {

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
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return true;
        if (stopWaiting && stopWaiting()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

CommandResult RunAndCapture(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty()) return result;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return result;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> args = ArgumentVector(argv);
    pid_t child = 0;
    const bool started = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (started) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                result.output.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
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
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& command) {
    if (command.empty()) return "";
    if (command.find('/') != std::string::npos) return IsExecutableFile(command) ? command : "";
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "";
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
            started = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (started) arguments.push_back(current);
            current.clear();
            started = false;
        } else {
            current.push_back(c);
            started = true;
        }
    }
    if (started) arguments.push_back(current);
    return arguments;
}

}  // namespace kv::os
