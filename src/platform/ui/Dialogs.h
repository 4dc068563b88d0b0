// src/platform/ui/Dialogs.h
//
// Message boxes in a program without a screen. Code that would show a message to a
// user calls ShowMessage; the text goes to the process's message sink, which writes
// it to standard error unless the program (or a test) installs another one.
//
//   engine ──ShowMessage(text)──▶ sink (default: stderr, one line per message)
#pragma once
#include <functional>
#include <string>

namespace kv::ui {

using MessageSink = std::function<void(const std::string& text)>;

void ShowMessage(const std::string& text);

// Installs `sink` (an empty one restores the default) and gives back the one it replaces.
MessageSink SetMessageSink(MessageSink sink);

}  // namespace kv::ui
