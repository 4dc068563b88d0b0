// src/session/uDoDebug.h
//
// The session's two log files: the trace, written only while tracing is on,
// and the error log. Each line opens, appends and closes its file, so a file
// is complete at any moment and survives a crash of the process.
//
//   Msg(line) ──Active──▶ WriteMsg ──Masked──▶ filename     (I/O failures reported through Log)
//             └─off────▶ ListTraceMsg ──Masked──▶ tracefile  (only with debugcomp set)
//   Log(line) ──────────▶ Masked ──▶ Kvp_logfname             (I/O failures raised: EInOutError)
//
//   AddSecret(text) ◀── the session's evaluator, for each text that decryptstr yields
//        └──▶ the text and each form it takes in SQL ──▶ TLogSecrets (shared by the
//             main session's logger and its import workers' loggers)
//
// Masked writes each registered text as "*****", wherever a statement, a parameter, a
// key or an error message carried it, so a decrypted text reaches neither file nor the
// component's list. What else stores or shows a text that may quote one writes it
// through Masked too, before cutting it to its column:
//   kverrorlog.errormsg (TDBManager::update_errorlog), importdataexceptions.errormsg
//   (TImportStatistics), an import job's status and its upload row's remarks (TImportJob),
//   a failed record's status and a worker's ping remarks (TImport), the jobs' (FitToColumn),
//   print, mail and API-call records, the report files, and the runner's standard error.
//
// A logger belongs to one session and so to one thread: nothing here is locked but the
// secrets, which the loggers of the main session and of its import workers share. Each
// worker writes its own trace and error log.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/StringList.h"

namespace kv {

class TLogSecrets;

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

    // A text that no line may show from now on. An empty text is no secret. A text
    // of up to three characters is masked only where it stands alone, never inside
    // a longer word: masking every "e" or "10" of a trace would leave nothing to read,
    // and the masks themselves would spell the secret out.
    void AddSecret(const std::string& text);
    // From now on this logger and `other` hold the same secrets, both ways: what either
    // held before and what either is given later.
    void ShareSecretsWith(TDoDebug& other);
    // The line with every secret written as "*****" (letters compared case-blind, as
    // some lines carry a lower-cased error message).
    std::string Masked(const std::string& line) const;
    // A text as a column of `width` characters keeps it: masked before the cut, so no part
    // of a secret is left at the cut.
    std::string MaskedToWidth(const std::string& text, int width) const;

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
    std::shared_ptr<TLogSecrets> fSecrets;  // never null
};

}  // namespace kv
