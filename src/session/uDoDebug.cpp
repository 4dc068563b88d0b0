#include "session/uDoDebug.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

const char* const kDefaultFile = "tracemsg.txt";
const char* const kMask = "*****";
// Texts of this many characters or fewer are masked only where they stand alone.
constexpr std::size_t kShortSecret = 3;

bool StartsStep(const std::string& line) { return line.compare(0, 2, ">>") == 0; }

// Appends one entry; a step marker (">>") gets an empty line before it.
void AppendEntry(const std::string& path, const std::string& line) {
    if (StartsStep(line)) AppendTextLine(path, "");
    AppendTextLine(path, line);
}

std::size_t CharacterCount(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A letter, digit or underscore, or a byte of a character beyond ASCII.
bool IsWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

bool StandsAlone(const std::string& line, std::size_t at, std::size_t length) {
    return (at == 0 || !IsWordByte(line[at - 1])) &&
           (at + length == line.size() || !IsWordByte(line[at + length]));
}

}  // namespace

void TDoDebug::AddSecret(const std::string& text) {
    if (text.empty()) return;
    // A quoted SQL literal writes each apostrophe twice: that form is the same secret.
    for (const std::string& form : {text, StringReplace(text, "'", "''")}) {
        const std::string lower = LowerCase(form);
        if (std::find(fSecrets.begin(), fSecrets.end(), lower) != fSecrets.end()) continue;
        // The longest first, so a secret that holds a shorter one is masked whole.
        auto at = std::find_if(fSecrets.begin(), fSecrets.end(),
                               [&](const std::string& s) { return s.size() < lower.size(); });
        fSecrets.insert(at, lower);
    }
}

std::string TDoDebug::Masked(const std::string& line) const {
    if (fSecrets.empty()) return line;
    std::string out = line;
    for (const std::string& secret : fSecrets) {
        const bool shortText = CharacterCount(secret) <= kShortSecret;
        std::string lower = LowerCase(out);  // ASCII lower-casing keeps every position
        for (std::size_t at = lower.find(secret); at != std::string::npos; at = lower.find(secret, at)) {
            if (shortText && !StandsAlone(lower, at, secret.size())) {
                ++at;
                continue;
            }
            out.replace(at, secret.size(), kMask);
            lower.replace(at, secret.size(), kMask);
            at += std::string_view(kMask).size();
        }
    }
    return out;
}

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

void TDoDebug::WriteMsg(const std::string& text) {
    if (!bWriteFlag) return;
    // Statements on the connection-slot table never reach the trace.
    if (LowerCase(text).find("connectinfo") != std::string::npos) return;
    const std::string line = Masked(text);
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
    if (!isservice && !debugcomp.empty()) tracefile.Add(Masked(line));
}

void TDoDebug::Log(const std::string& line) {
    if (isservice && !IsKestoPost) return;
    if (Kvp_logfname.empty()) Kvp_logfname = kDefaultFile;
    AppendEntry(Kvp_logfname, Masked(line));
}

}  // namespace kv
