#include "platform/rtl/Charsets.h"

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

}  // namespace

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
