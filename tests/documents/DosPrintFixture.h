// tests/documents/DosPrintFixture.h
//
// A start path of its own for the text renderers, the messages a user would have seen,
// the print jobs handed to lp, and the files read back as lines of hexadecimal bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv::test {

using Lines = std::vector<std::string>;

// "1B 46 ..." for the bytes of `text`.
inline std::string Hex(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", c);
        if (!out.empty()) out += ' ';
        out += byte;
    }
    return out;
}

inline const std::string kPrefix = "1B 46 1B 48 14 12";

// The bytes of a file's lines (CR LF ends), as written.
inline Lines SplitLines(const std::string& content) {
    Lines lines;
    std::size_t from = 0;
    while (from < content.size()) {
        std::size_t end = content.find("\r\n", from);
        if (end == std::string::npos) end = content.size();
        lines.push_back(content.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

class DosPrintFixture : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCurrentDir cwd{dir.path()};  // the manager's kvapps.xml lands here
    TDBManager dbm;
    pugi::xml_document props;
    Lines messages;
    std::vector<Lines> jobs;
    ui::MessageSink previousSink;

    void SetUp() override {
        dbm.gf->StartPath = dir.path() + "/";
        dbm.gf->DoDebug().Kvp_logfname = dir.file("errors.txt");
        props.load_string(R"(<root><printers><printer name="Dot" queue="dotmatrix"/></printers></root>)");
        dbm.gf->LocalProps = props.child("root");
        previousSink = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override { ui::SetMessageSink(previousSink); }

    // Takes the job and answers as lp does.
    os::CommandResult Lp(const std::vector<std::string>& argv) {
        jobs.push_back(argv);
        return {0, "request id is dotmatrix-3 (1 file(s))\n"};
    }

    std::string Start() const { return dbm.gf->StartPath; }
    Lines FileLines(const std::string& name) const { return SplitLines(dir.read(name)); }
    std::string ErrorLog() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }
};

}  // namespace kv::test
