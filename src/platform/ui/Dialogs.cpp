#include "platform/ui/Dialogs.h"

#include <iostream>
#include <mutex>

namespace kv::ui {

namespace {

std::mutex gLock;
MessageSink gSink;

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

}  // namespace kv::ui
