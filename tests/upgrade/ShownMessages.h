// tests/upgrade/ShownMessages.h
//
// The messages the upgrade shows while a ShownMessages object lives, caught from the
// ui layer's message sink; the sink before it comes back when it ends.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"

namespace kv::test {

class ShownMessages {
public:
    ShownMessages() {
        previous = ui::SetMessageSink([this](const std::string& text) { shown.push_back(text); });
    }
    ~ShownMessages() { ui::SetMessageSink(previous); }
    std::vector<std::string> shown;

private:
    ui::MessageSink previous;
};

}  // namespace kv::test
