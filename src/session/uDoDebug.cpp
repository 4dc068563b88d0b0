#include "session/uDoDebug.h"

#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

const char* const kDefaultFile = "tracemsg.txt";

bool StartsStep(const std::string& line) { return line.compare(0, 2, ">>") == 0; }

// Appends one entry; a step marker (">>") gets an empty line before it.
void AppendEntry(const std::string& path, const std::string& line) {
    if (StartsStep(line)) AppendTextLine(path, "");
    AppendTextLine(path, line);
}

}  // namespace

TDoDebug::TDoDebug() { SetActive(false); }

TDoDebug::~TDoDebug() { tracefile.Clear(); }

void TDoDebug::SetActive(bool value) {
    fActive = value;
    if (filename.empty()) filename = kDefaultFile;
    // Every switch-on of an attended session starts a fresh trace.
    if (!isservice && value) {
        std::error_code ec;
        std::filesystem::remove(filename, ec);
    }
    if (value) {
        Msg = [this](const std::string& line) { WriteMsg(line); };
        if (!isservice) WriteMsg(exedetails);
    } else {
        Msg = [this](const std::string& line) { ListTraceMsg(line); };
    }
}

void TDoDebug::WriteMsg(const std::string& line) {
    if (!bWriteFlag) return;
    // Statements on the connection-slot table never reach the trace.
    if (LowerCase(line).find("connectinfo") != std::string::npos) return;
    try {
        AppendEntry(filename, line);
    } catch (const EInOutError& e) {
        try {
            Log("Trace message " + line);
            Log("WriteMsg failed with error " + std::to_string(e.ErrorCode()));
        } catch (const Exception&) {
        }
    } catch (const Exception& e) {
        Log("Trace message " + line);
        Log("Exception on WriteMsg " + e.Message());
    }
}

void TDoDebug::ListTraceMsg(const std::string& line) {
    if (!isservice && !debugcomp.empty()) tracefile.Add(line);
}

void TDoDebug::Log(const std::string& line) {
    if (isservice && !IsKestoPost) return;
    if (Kvp_logfname.empty()) Kvp_logfname = kDefaultFile;
    AppendEntry(Kvp_logfname, line);
}

}  // namespace kv
