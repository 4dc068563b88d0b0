#include "platform/rtl/Exception.h"

#include <cstring>

namespace kv {

std::string InOutErrorText(int code) {
    // Codes that the C library knows get its text behind the prefix, so callers
    // that look for "i/o error" recognise every file failure.
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (code > 0 && text && *text && std::strncmp(text, "Unknown error", 13) != 0)
        return "I/O error " + std::to_string(code) + ": " + text;
    return "I/O error " + std::to_string(code);
}

EInOutError::EInOutError(int code) : Exception(InOutErrorText(code)), fCode(code) {}

}  // namespace kv
