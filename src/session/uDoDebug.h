// src/session/uDoDebug.h
//
// The session's two log files: the trace, written only while tracing is on,
// and the error log. Each line opens, appends and closes its file, so a file
// is complete at any moment and survives a crash of the process.
//
//   Msg(line) ──Active──▶ WriteMsg ──▶ filename        (I/O failures reported through Log)
//             └─off────▶ ListTraceMsg ──▶ tracefile     (only with debugcomp set)
//   Log(line) ──────────▶ Kvp_logfname                  (I/O failures raised: EInOutError)
//
// A logger belongs to one session and so to one thread: nothing here is locked.
#pragma once
#include <functional>
#include <string>

#include "platform/rtl/StringList.h"

namespace kv {

using TOnDebug = std::function<void(const std::string&)>;

class TDoDebug {
public:
    TDoDebug();
    ~TDoDebug();

    void clear() {}
    void Log(const std::string& line);   // error channel; may raise EInOutError

    bool Active() const { return fActive; }
    void SetActive(bool value);
    // Whether a trace line is kept anywhere (the trace file, or the list of a component
    // being debugged): lines that cost work to build are built only then.
    bool KeepsLines() const { return fActive || (!isservice && !debugcomp.empty()); }

    TOnDebug Msg;                        // trace channel, always bound
    std::string filename;
    std::string debugcomp;
    std::string exedetails;
    std::string Kvp_logfname;
    TStringList tracefile;
    bool isservice = false;
    bool bWriteFlag = true;
    bool IsKestoPost = false;

private:
    void WriteMsg(const std::string& line);
    void ListTraceMsg(const std::string& line);
    bool fActive = false;
};

}  // namespace kv
