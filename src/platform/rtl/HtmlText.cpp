/*
 * Replaces characters of a page or value with entities or numeric references, in one pass over the
 * text.
 */
#include "platform/rtl/HtmlText.h"

#include <cstdint>

#include "platform/rtl/CodePage.h"

namespace kv {

// Entities added here are not scanned again, but a second call would turn "&lt;" into "&amp;lt;",
// so escape a value once.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Markup passes through unchanged, so this can run on a finished page.
std::string WithCharRefsBeyondAnsi(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t code : Utf8ToCodePoints(text)) {
        if (IsAnsiChar(code))
            AppendUtf8(out, code);
        else
            out += "&#" + std::to_string(static_cast<std::uint32_t>(code)) + ";";
    }
    return out;
}

}  // namespace kv
