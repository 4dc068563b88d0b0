#include "platform/ui/Dialogs.h"

#include <atomic>
#include <iostream>
#include <mutex>

namespace kv::ui {

namespace {

std::mutex gLock;
MessageSink gSink;
std::atomic<bool> gTerminate{false};

void WriteToStandardError(const std::string& text) { std::cerr << text << '\n'; }

}  // namespace

void ShowMessage(const std::string& text) {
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

void Terminate() { gTerminate = true; }
bool TerminateRequested() { return gTerminate; }
void ClearTerminateRequest() { gTerminate = false; }

}  // namespace kv::ui
