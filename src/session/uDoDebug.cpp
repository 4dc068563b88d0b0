/*
 * Routes a session's trace and error lines to their files and masks registered secrets on the way.
 * Switching tracing on or off rebinds the Msg callback, so callers use one channel in both states.
 * A trace line that cannot be written falls back to the error log. Secrets sit in a shared set,
 * which lets several loggers mask the same texts.
 */
#include "session/uDoDebug.h"

#include <algorithm>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "session/uLogSecrets.h"

namespace kv {

namespace {

const char* const kDefaultFile = "tracemsg.txt";
// Texts of this many characters or fewer are masked only where they stand alone.
constexpr std::size_t kShortSecret = 3;

bool StartsStep(const std::string& line) { return line.compare(0, 2, ">>") == 0; }

// Appends one entry; a step marker (">>") gets an empty line before it.
void AppendEntry(const std::string& path, const std::string& line) {
    if (StartsStep(line)) AppendTextLine(path, "");
    AppendTextLine(path, line);
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" takes two bytes but
// counts as one.
std::size_t CharacterCount(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// The length test uses the text as given, so a short secret stays alone-only even where its SQL
// form is longer.
void TDoDebug::AddSecret(const std::string& text) {
    const bool aloneOnly = CharacterCount(text) <= kShortSecret;
    for (const std::string& form : SqlTextForms(text)) fSecrets->Add(form, aloneOnly);
}

void TDoDebug::ShareSecretsWith(TDoDebug& other) {
    // Merge first: once the pointer is replaced, this logger no longer reaches its earlier
    // secrets.
    other.fSecrets->AddAll(*fSecrets);
    fSecrets = other.fSecrets;
}

std::string TDoDebug::Masked(const std::string& line) const { return fSecrets->Mask(line); }

std::string TDoDebug::MaskedToWidth(const std::string& text, int width) const {
    return LeftChars(Masked(text), width);
}

// SetActive(false) binds Msg, so it can be called right after construction.
TDoDebug::TDoDebug() : fSecrets(std::make_shared<TLogSecrets>()) { SetActive(false); }

TDoDebug::~TDoDebug() { tracefile.Clear(); }

void TDoDebug::SetActive(bool value) {
    fActive = value;
    if (filename.empty()) filename = kDefaultFile;
    // Every switch-on of an attended session starts a fresh trace.
    if (!isservice && value) {
        // With an error code, remove does not throw when the file cannot be deleted.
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

void TDoDebug::WriteMsg(const std::string& text) {
    if (!bWriteFlag) return;
    // Statements on the connection-slot table never reach the trace.
    if (LowerCase(text).find("connectinfo") != std::string::npos) return;
    const std::string line = Masked(text);
    try {
        AppendEntry(filename, line);
    } catch (const EInOutError& e) {
        // Log may fail on its own file too; that second failure is swallowed here so tracing does
        // not stop the caller.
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
    if (!isservice && !debugcomp.empty()) tracefile.Add(Masked(line));
}

void TDoDebug::Log(const std::string& line) {
    if (isservice && !IsKestoPost) return;
    if (Kvp_logfname.empty()) Kvp_logfname = kDefaultFile;
    AppendEntry(Kvp_logfname, Masked(line));
}

}  // namespace kv
