/*
 * Answers messages and questions without a user: text goes to the installed sink, and the stored
 * policies decide the answers. gLock guards the sink and both policies, while the end request is
 * an atomic flag that needs no lock. Callers copy what they need under the lock and use it after
 * release.
 */
#include "platform/ui/Dialogs.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

namespace kv::ui {

namespace {

std::mutex gLock;
MessageSink gSink;
std::atomic<bool> gTerminate{false};
RetryPolicy gRetryPolicy;
YesNoPolicy gYesNoPolicy;

void WriteToStandardError(const std::string& text) { std::cerr << text << '\n'; }

}  // namespace

void ShowMessage(const std::string& text) {
    // The copy lets the sink run unlocked; gLock is not recursive, so a sink that showed a message
    // or replaced itself would otherwise deadlock.
    MessageSink sink;
    {
        std::lock_guard<std::mutex> lock(gLock);
        sink = gSink;
    }
    if (sink)
        sink(text);
    else
        WriteToStandardError(text);
}

MessageSink SetMessageSink(MessageSink sink) {
    std::lock_guard<std::mutex> lock(gLock);
    MessageSink previous = std::move(gSink);
    gSink = std::move(sink);
    return previous;
}

RetryPolicy SetRetryPolicy(RetryPolicy policy) {
    std::lock_guard<std::mutex> lock(gLock);
    RetryPolicy previous = gRetryPolicy;
    gRetryPolicy = policy;
    return previous;
}

Answer AskRetryOrAbort(const std::string& text, int question) {
    RetryPolicy policy;
    {
        std::lock_guard<std::mutex> lock(gLock);
        policy = gRetryPolicy;
    }
    ShowMessage(text);
    if (TerminateRequested() || question < 1 || question > policy.retries) return Answer::Abort;
    // With the defaults, questions 1, 2 and 3 wait 500, 1000 and 2000 ms and question 4 aborts
    // above; the cap of 16 keeps the shift within an int.
    std::this_thread::sleep_for(policy.firstBackoff * (1 << std::min(question - 1, 16)));
    return Answer::Retry;
}

YesNoPolicy SetYesNoPolicy(YesNoPolicy policy) {
    std::lock_guard<std::mutex> lock(gLock);
    YesNoPolicy previous = std::move(gYesNoPolicy);
    gYesNoPolicy = std::move(policy);
    return previous;
}

Confirmation AskYesNo(const std::string& question) {
    YesNoPolicy policy;
    {
        std::lock_guard<std::mutex> lock(gLock);
        policy = gYesNoPolicy;
    }
    ShowMessage(question);
    return policy ? policy(question) : Confirmation::No;
}

void Terminate() { gTerminate = true; }
bool TerminateRequested() { return gTerminate; }
void ClearTerminateRequest() { gTerminate = false; }

}  // namespace kv::ui
