// tests/expr/UParseSession.h
//
// A session for evaluator tests: a settings object whose error log lives in a
// temporary folder, its trace lines and the message boxes shown, kept for checks.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv::test {

class EvalSession {
public:
    EvalSession() {
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        gf.DoDebug().Msg = [this](const std::string& line) { trace.push_back(line); };
        fPreviousSink = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    ~EvalSession() { ui::SetMessageSink(fPreviousSink); }

    // The error log's lines, without their line ends.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        if (!dir.exists("errors.txt")) return lines;
        const std::string text = dir.read("errors.txt");
        for (std::size_t at = 0, end; at < text.size(); at = end + 2) {
            end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
        }
        return lines;
    }

    TempDir dir;
    TGeneralFunctions gf;
    std::vector<std::string> trace;
    std::vector<std::string> messages;

private:
    ui::MessageSink fPreviousSink;
};

}  // namespace kv::test
