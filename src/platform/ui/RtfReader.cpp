// The RTF reader of RichText: a single pass over the document with a stack of group
// states. Each group starts with its parent's character format and destination; a
// destination that holds no text (the font and colour tables, the style sheet, the
// information group, pictures, page headers, footers and footnotes, any "{\*"
// destination) swallows its text, and the two tables are read on the way. Bytes of a
// code page (\'hh, or written as they are) gather until other text comes and are then
// read in the code page of their font's character set, or of the document. A font of the
// symbol set draws its own signs at each byte, letters and \uF0hh too.
//
//   "{" push ─ control word ─▶ format / table entry / line break / character
//   "}" pop  ─ text ─────────▶ RichText::AppendRun in the group's format
//              \'hh, byte ≥ 0x80 ─▶ code page bytes ─(font charset | \ansicpg)─▶ text
//                                                   └─(symbol set)─▶ the font's signs
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Charsets.h"
#include "platform/rtl/Text.h"
#include "platform/ui/RichText.h"

namespace kv::ui {

namespace {

enum class Dest { Text, FontTable, ColorTable, Skip };

// The destinations that hold no text of the document although no "\*" marks them.
bool IsSkippedDestination(const std::string& word) {
    static const char* const kWords[] = {"stylesheet", "info",    "pict",    "header",  "headerl", "headerr",
                                         "headerf",    "footer",  "footerl", "footerr", "footerf", "footnote"};
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// The control words that stand for one typographic character.
const std::map<std::string, char32_t>& SymbolWords() {
    static const std::map<std::string, char32_t> kSymbols = {
        {"lquote", U'\u2018'},  {"rquote", U'\u2019'}, {"ldblquote", U'\u201C'}, {"rdblquote", U'\u201D'},
        {"emdash", U'\u2014'},  {"endash", U'\u2013'}, {"bullet", U'\u2022'},    {"emspace", U'\u2003'},
        {"enspace", U'\u2002'}, {"qmspace", U'\u2005'}};
    return kSymbols;
}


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

// The Windows character set that stands for the system's code page.
constexpr unsigned kDefaultCharset = 1;
// The character set of fonts that draw signs, not letters of a code page, at their bytes.
constexpr unsigned kSymbolCharset = 2;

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
                // The document ends with its outer group; WordPad writes a NUL after it.
                if (fStack.size() == 1) break;
            } else if (c == '\\') {
                ControlWord();
            } else {
                ++fAt;
                if (c != '\r' && c != '\n') Text(c);
            }
        }
        Flush();
    }

private:
    GroupState& State() { return fStack.back(); }
    const GroupState& State() const { return fStack.back(); }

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
        if (word == "bin") {
            // Binary data, in any group: its bytes may be braces or backslashes.
            const long length = hasNumber ? std::strtol(digits.c_str(), nullptr, 10) : 0;
            fAt += static_cast<std::size_t>(std::clamp(length, 0L, static_cast<long>(fRtf.size() - fAt)));
            return;
        }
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
            if (hex.size() == 2 && end == hex.c_str() + 2) Byte(static_cast<char>(code));
        } else if (c == '~') {
            Character("\xC2\xA0");
        } else if (c == '_') {
            Character("\xE2\x80\x91");  // the non-breaking hyphen
        } else if (c == '\r' || c == '\n') {
            LineBreak();  // a backslash ending the line is a paragraph mark
        } else if (c == '\\' || c == '{' || c == '}') {
            Text(c);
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
        } else if (IsSkippedDestination(word)) {
            Flush(), s.dest = Dest::Skip;
        } else if (s.dest == Dest::FontTable) {
            if (word == "f") fFontNumber = n;
            if (word == "fcharset") fCharsets[fFontNumber] = n;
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
        } else if (word == "ansicpg" && n > 0) {
            fCodePage = "CP" + std::to_string(n);
        } else if (word == "mac" || word == "pc" || word == "pca") {
            fCodePage = word == "mac" ? "MACINTOSH" : word == "pc" ? "CP437" : "CP850";
        } else if (word == "par" || word == "line" || word == "page" || word == "sect" || word == "row") {
            LineBreak();
        } else if (word == "tab" || word == "cell") {
            Character("\t");  // a table row stays one line, its cells apart as by tabs
        } else if (const auto symbol = SymbolWords().find(word); symbol != SymbolWords().end()) {
            Unicode(symbol->second);
        } else if (word == "uc") {
            s.fallback = n;
        } else if (word == "u") {
            Unicode(static_cast<char32_t>(n < 0 ? n + 65536 : n));
            SkipFallback(s.fallback);
        }
    }

    void LineBreak() {
        Flush();
        fOut.AppendLineBreak();
    }

    // A UTF-16 unit: a surrogate pair (\uN\uN) makes one character; half of one is U+FFFD.
    void Unicode(char32_t code) {
        if (IsLowSurrogate(code) && fHighSurrogate != 0) {
            const char32_t pair = SurrogatePairCode(fHighSurrogate, code);
            fHighSurrogate = 0;
            Character(Utf8Of(pair));
        } else if (IsHighSurrogate(code)) {
            Character("");
            fHighSurrogate = code;
        } else {
            Character(Utf8Of(IsLowSurrogate(code) ? U'\uFFFD' : SymbolFaceSign(code)));
        }
    }

    // Word and the office suite write a symbol font's sign as U+F000 + its byte; the suite
    // names the Symbol face so in any character set.
    char32_t SymbolFaceSign(char32_t code) const {
        const bool symbolSign =
            code > 0xF000 && code <= 0xF0FF && State().dest == Dest::Text && IsSymbolFace(FontName(Font()));
        return symbolSign ? SymbolSign(static_cast<unsigned char>(code - 0xF000)) : code;
    }

    static std::string Utf8Of(char32_t code) {
        std::string text;
        AppendUtf8(text, code);
        return text;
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

    // A character written as it is: a byte of the code page, or of a symbol font's signs.
    void Text(char c) {
        if (static_cast<unsigned char>(c) >= 0x80 || InSymbolFont())
            Byte(c);
        else
            Character(std::string(1, c));
    }

    // A byte of the code page, kept until the character it belongs to is whole.
    void Byte(char byte) {
        if (fHighSurrogate != 0) Character("");
        fBytes += byte;
    }

    void Character(const std::string& text) {
        DecodeBytes();
        if (fHighSurrogate != 0) {
            fHighSurrogate = 0;
            Put("\xEF\xBF\xBD");
        }
        Put(text);
    }

    void DecodeBytes() {
        if (fBytes.empty()) return;
        const std::string bytes = std::move(fBytes);
        fBytes.clear();
        if (!InSymbolFont()) return Put(fDecoder.ToUtf8(bytes, CodePage()));
        std::string signs;
        for (const char byte : bytes) AppendUtf8(signs, SymbolSign(static_cast<unsigned char>(byte)));
        Put(signs);
    }

    int Font() const {
        return State().dest == Dest::FontTable ? fFontNumber : State().font < 0 ? fDefaultFont : State().font;
    }

    std::optional<unsigned> Charset() const {
        const auto it = fCharsets.find(Font());
        return it == fCharsets.end() ? std::nullopt : std::optional<unsigned>(it->second);
    }

    // The font's character set names its code page; without one (or with the default
    // set) the document's code page holds.
    std::string CodePage() const {
        const std::optional<unsigned> charset = Charset();
        return !charset || *charset == kDefaultCharset ? fCodePage : WindowsCharsetCodePage(*charset);
    }

    // Text of the document in a font of the symbol set (its table's names are letters).
    bool InSymbolFont() const { return State().dest == Dest::Text && Charset() == kSymbolCharset; }

    char32_t SymbolSign(unsigned char code) const { return SymbolFontCharacter(code, IsSymbolFace(FontName(Font()))); }

    void Put(const std::string& text) {
        if (text.empty()) return;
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
        DecodeBytes();
        if (fPending.empty()) return;
        CharFormat format = State().format;
        format.name = FontName(Font());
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
    std::map<int, unsigned> fCharsets;  // by font number
    std::string fCodePage = "CP1252";
    CodePageDecoder fDecoder;
    std::string fBytes;              // code page bytes not yet read
    char32_t fHighSurrogate = 0;     // the first half of a pair, waiting for its second
};

}  // namespace

void ReadRtf(const std::string& rtf, RichText& out) { RtfParser(rtf, out).Run(); }

}  // namespace kv::ui
