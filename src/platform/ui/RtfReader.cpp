// The RTF reader of RichText: a single pass over the document with a stack of group
// states. Each group starts with its parent's character format and destination; a
// destination that holds no text (the font and colour tables, the style sheet, the
// information group, any "{\*" destination) swallows its text, and the two tables are
// read on the way.
//
//   "{" push ─ control word ─▶ format / table entry / line break / character
//   "}" pop  ─ text ─────────▶ RichText::AppendRun in the group's format
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Text.h"
#include "platform/ui/RichText.h"

namespace kv::ui {

namespace {

enum class Dest { Text, FontTable, ColorTable, Skip };

// RTF's default size is 12 points.
CharFormat PlainFormat() {
    CharFormat format;
    format.size = 12;
    return format;
}

struct GroupState {
    CharFormat format = PlainFormat();
    int font = -1;  // -1: the document's default font
    Dest dest = Dest::Text;
    int fallback = 1;  // characters after \uN stand for it and are skipped
};

class RtfParser {
public:
    RtfParser(const std::string& rtf, RichText& out) : fRtf(rtf), fOut(out) {}

    void Run() {
        fStack.push_back(GroupState{});
        while (fAt < fRtf.size()) {
            const char c = fRtf[fAt];
            if (c == '{') {
                Flush();
                fStack.push_back(fStack.back());
                ++fAt;
            } else if (c == '}') {
                Flush();
                EndGroup();
                ++fAt;
            } else if (c == '\\') {
                ControlWord();
            } else {
                ++fAt;
                if (c == '\r' || c == '\n') continue;
                Character(std::string(1, c));
            }
        }
        Flush();
    }

private:
    GroupState& State() { return fStack.back(); }

    void EndGroup() {
        if (State().dest == Dest::FontTable && !fFontName.empty()) FontEntryEnd();
        if (fStack.size() > 1) fStack.pop_back();
    }

    void ControlWord() {
        ++fAt;  // the backslash
        if (fAt >= fRtf.size()) return;
        const char c = fRtf[fAt];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++fAt;
            Symbol(c);
            return;
        }
        std::size_t end = fAt;
        while (end < fRtf.size() && std::isalpha(static_cast<unsigned char>(fRtf[end]))) ++end;
        const std::string word = fRtf.substr(fAt, end - fAt);
        std::string digits;
        if (end < fRtf.size() && (fRtf[end] == '-' || std::isdigit(static_cast<unsigned char>(fRtf[end]))))
            digits += fRtf[end++];
        while (end < fRtf.size() && std::isdigit(static_cast<unsigned char>(fRtf[end]))) digits += fRtf[end++];
        if (end < fRtf.size() && fRtf[end] == ' ') ++end;
        fAt = end;
        const bool hasNumber = !digits.empty() && digits != "-";
        // Parameters are 16-bit numbers; longer digit runs are cut rather than overflow.
        const long number = hasNumber ? std::clamp(std::strtol(digits.c_str(), nullptr, 10), -65535L, 65535L) : 0;
        Word(word, static_cast<int>(number), hasNumber);
    }

    void Symbol(char c) {
        if (c == '*') {
            State().dest = Dest::Skip;
        } else if (c == '\'') {
            const std::string hex = fRtf.substr(fAt, 2);
            fAt += hex.size();
            char* end = nullptr;
            const long code = std::strtol(hex.c_str(), &end, 16);
            if (hex.size() == 2 && end == hex.c_str() + 2) Character(AnsiToUtf8(std::string(1, static_cast<char>(code))));
        } else if (c == '~') {
            Character("\xC2\xA0");
        } else if (c == '\\' || c == '{' || c == '}') {
            Character(std::string(1, c));
        }
    }

    void Word(const std::string& word, int n, bool hasNumber) {
        GroupState& s = State();
        const bool on = !hasNumber || n != 0;
        if (word == "fonttbl") {
            s.dest = Dest::FontTable;
        } else if (word == "colortbl") {
            s.dest = Dest::ColorTable;
            fColors.clear();
            fColor = {};
        } else if (word == "stylesheet" || word == "info") {
            s.dest = Dest::Skip;
        } else if (s.dest == Dest::FontTable) {
            if (word == "f") fFontNumber = n;
        } else if (s.dest == Dest::ColorTable) {
            if (word == "red") fColor.r = n, fColor.given = true;
            if (word == "green") fColor.g = n, fColor.given = true;
            if (word == "blue") fColor.b = n, fColor.given = true;
        } else if (s.dest == Dest::Skip) {
            return;
        } else if (word == "b") {
            Flush(), s.format.bold = on;
        } else if (word == "i") {
            Flush(), s.format.italic = on;
        } else if (word == "ul") {
            Flush(), s.format.underline = on;
        } else if (word == "ulnone") {
            Flush(), s.format.underline = false;
        } else if (word == "plain") {
            Flush(), s.format = PlainFormat(), s.font = -1;
        } else if (word == "fs") {
            Flush(), s.format.size = hasNumber ? n / 2 : 12;
        } else if (word == "f") {
            Flush(), s.font = n;
        } else if (word == "cf") {
            Flush(), s.format.color = n >= 0 && n < static_cast<int>(fColors.size()) ? fColors[n] : clBlack;
        } else if (word == "deff") {
            fDefaultFont = n;
        } else if (word == "par" || word == "line") {
            Flush();
            fOut.AppendLineBreak();
        } else if (word == "tab") {
            Character("\t");
        } else if (word == "uc") {
            s.fallback = n;
        } else if (word == "u") {
            AppendUtf8(fPending, static_cast<char32_t>(n < 0 ? n + 65536 : n));
            SkipFallback(s.fallback);
        }
    }

    // The characters after \uN that readers without Unicode would show instead.
    void SkipFallback(int count) {
        for (int i = 0; i < count && fAt < fRtf.size(); ++i) {
            if (fRtf[fAt] == '{' || fRtf[fAt] == '}') return;
            if (fRtf[fAt] == '\\') {
                if (fAt + 1 < fRtf.size() && fRtf[fAt + 1] == '\'')
                    fAt += 4;
                else
                    while (++fAt < fRtf.size() && std::isalnum(static_cast<unsigned char>(fRtf[fAt]))) {
                    }
                continue;
            }
            ++fAt;
        }
    }

    void Character(const std::string& text) {
        const Dest dest = State().dest;
        if (dest == Dest::Text) {
            fPending += text;
        } else if (dest == Dest::FontTable) {
            if (text == ";")
                FontEntryEnd();
            else
                fFontName += text;
        } else if (dest == Dest::ColorTable && text == ";") {
            fColors.push_back(fColor.given ? (fColor.b << 16) | (fColor.g << 8) | fColor.r : clBlack);
            fColor = {};
        }
    }

    void FontEntryEnd() {
        fFonts[fFontNumber] = Trim(fFontName);
        fFontName.clear();
    }

    std::string FontName(int n) const {
        const auto it = fFonts.find(n);
        return it != fFonts.end() ? it->second : CharFormat{}.name;
    }

    void Flush() {
        if (fPending.empty()) return;
        CharFormat format = State().format;
        format.name = FontName(State().font < 0 ? fDefaultFont : State().font);
        fOut.AppendRun(fPending, format);
        fPending.clear();
    }

    struct PendingColor {
        int r = 0, g = 0, b = 0;
        bool given = false;
    };

    const std::string& fRtf;
    RichText& fOut;
    std::size_t fAt = 0;
    std::vector<GroupState> fStack;
    std::string fPending;
    std::map<int, std::string> fFonts;
    int fFontNumber = 0, fDefaultFont = 0;
    std::string fFontName;
    std::vector<TColor> fColors;
    PendingColor fColor;
};

}  // namespace

void ReadRtf(const std::string& rtf, RichText& out) { RtfParser(rtf, out).Run(); }

}  // namespace kv::ui
