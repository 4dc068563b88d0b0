#include "platform/rtl/Charsets.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/rtl/CodePage.h"

namespace kv {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// A byte the converter's set does not define, or a character cut short, becomes U+FFFD.
std::string Convert(iconv_t converter, std::string_view bytes) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in(bytes), out;
    char* from = in.data();
    std::size_t left = in.size();
    char buffer[256];
    while (left > 0) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = iconv(converter, &from, &left, &to, &room);
        out.append(buffer, to);
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        AppendUtf8(out, U'\uFFFD');
        ++from, --left;
    }
    return out;
}

// The Symbol face's characters from 0xA0 up, 0 where its glyph is a piece of a large
// sign (bracket and integral parts, extenders) or none; below 0xA0 its table is
// SymbolLowCharacter's.
constexpr char32_t kSymbolHigh[0x60] = {
    U'\u20AC', U'\u03D2', U'\u2032', U'\u2264', U'\u2044', U'\u221E', U'\u0192', U'\u2663',  // A0
    U'\u2666', U'\u2665', U'\u2660', U'\u2194', U'\u2190', U'\u2191', U'\u2192', U'\u2193',  // A8
    U'\u00B0', U'\u00B1', U'\u2033', U'\u2265', U'\u00D7', U'\u221D', U'\u2202', U'\u2022',  // B0
    U'\u00F7', U'\u2260', U'\u2261', U'\u2248', U'\u2026', 0,        0,        U'\u21B5',  // B8
    U'\u2135', U'\u2111', U'\u211C', U'\u2118', U'\u2297', U'\u2295', U'\u2205', U'\u2229',  // C0
    U'\u222A', U'\u2283', U'\u2287', U'\u2284', U'\u2282', U'\u2286', U'\u2208', U'\u2209',  // C8
    U'\u2220', U'\u2207', U'\u00AE', U'\u00A9', U'\u2122', U'\u220F', U'\u221A', U'\u22C5',  // D0
    U'\u00AC', U'\u2227', U'\u2228', U'\u21D4', U'\u21D0', U'\u21D1', U'\u21D2', U'\u21D3',  // D8
    U'\u25CA', U'\u2329', U'\u00AE', U'\u00A9', U'\u2122', U'\u2211', 0,        0,         // E0
    0,        0,        0,        0,        0,        0,        0,        0,         // E8
    0,        U'\u232A', U'\u222B', U'\u2320', 0,        U'\u2321', 0,        0,         // F0
    0,        0,        0,        0,        0,        0,        0,        0,         // F8
};

// Below 0xA0 the Symbol face keeps ASCII's digits and most punctuation; its letters are
// Greek and a few signs take the place of ASCII's.
char32_t SymbolLowCharacter(unsigned char code) {
    static constexpr char32_t kUpper[26] = {  // 0x41 'A' …
        U'\u0391', U'\u0392', U'\u03A7', U'\u0394', U'\u0395', U'\u03A6', U'\u0393', U'\u0397', U'\u0399',
        U'\u03D1', U'\u039A', U'\u039B', U'\u039C', U'\u039D', U'\u039F', U'\u03A0', U'\u0398', U'\u03A1',
        U'\u03A3', U'\u03A4', U'\u03A5', U'\u03C2', U'\u03A9', U'\u039E', U'\u03A8', U'\u0396'};
    static constexpr char32_t kLower[26] = {  // 0x61 'a' …
        U'\u03B1', U'\u03B2', U'\u03C7', U'\u03B4', U'\u03B5', U'\u03C6', U'\u03B3', U'\u03B7', U'\u03B9',
        U'\u03D5', U'\u03BA', U'\u03BB', U'\u03BC', U'\u03BD', U'\u03BF', U'\u03C0', U'\u03B8', U'\u03C1',
        U'\u03C3', U'\u03C4', U'\u03C5', U'\u03D6', U'\u03C9', U'\u03BE', U'\u03C8', U'\u03B6'};
    switch (code) {
    case 0x22: return U'\u2200';
    case 0x24: return U'\u2203';
    case 0x27: return U'\u220B';
    case 0x2A: return U'\u2217';
    case 0x2D: return U'\u2212';
    case 0x40: return U'\u2245';
    case 0x5C: return U'\u2234';
    case 0x5E: return U'\u22A5';
    case 0x60: return 0;  // the radical's extender
    case 0x7E: return U'\u223C';
    default: break;
    }
    if (code >= 'A' && code <= 'Z') return kUpper[code - 'A'];
    if (code >= 'a' && code <= 'z') return kLower[code - 'a'];
    return code < 0x7F ? code : 0;
}

}  // namespace

char32_t SymbolFontCharacter(unsigned char code, bool symbolFace) {
    if (code <= 0x20) return code;  // control characters and the space are the same in every face
    const char32_t character = !symbolFace ? 0 : code >= 0xA0 ? kSymbolHigh[code - 0xA0] : SymbolLowCharacter(code);
    return character != 0 ? character : 0xF000 + code;
}

bool IsSymbolFace(std::string_view fontName) {
    constexpr std::string_view kSymbol = "symbol";
    return std::equal(fontName.begin(), fontName.end(), kSymbol.begin(), kSymbol.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

const char* WindowsCharsetCodePage(unsigned charset) {
    switch (charset) {
    case 77: return "MACINTOSH";
    case 128: return "CP932";
    case 129: return "CP949";
    case 130: return "JOHAB";
    case 134: return "CP936";
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    case 255: return "CP437";
    default: return "CP1252";  // ANSI, the default set, and symbol fonts mapped to text faces
    }
}

CodePageDecoder::~CodePageDecoder() {
    for (const auto& [codePage, converter] : fConverters)
        if (converter != kNoConverter) iconv_close(converter);
}

std::string CodePageDecoder::ToUtf8(std::string_view bytes, const std::string& codePage) {
    auto [found, added] = fConverters.try_emplace(codePage, kNoConverter);
    if (added) found->second = iconv_open("UTF-8", codePage.c_str());
    iconv_t converter = found->second;
    if (converter == kNoConverter) return AnsiToUtf8(std::string(bytes));
    return Convert(converter, bytes);
}

std::optional<std::string> CharsetToUtf8(std::string_view bytes, const std::string& charset) {
    const iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == kNoConverter) return std::nullopt;
    std::string text = Convert(converter, bytes);
    iconv_close(converter);
    return text;
}

}  // namespace kv
