/*
 * Converts between bytes and Base64 text by passing bits through a small accumulator: the encoder
 * takes in 8 and gives out 6, the decoder the reverse. In both, a counter tells how many low bits
 * are still waiting, and masks discard the older bits above them.
 */
#include "platform/rtl/Base64.h"

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string Base64Encode(const std::string& bytes, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    unsigned bits = 0;
    int held = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += kAlphabet[(bits >> held) & 0x3F];
        }
    }
    // The leftover 2 or 4 bits are filled with zeros on the right. For "M" (0x4D) the loop gives T
    // and leaves 01, which becomes 010000, or Q; padding makes it TQ==.
    if (held > 0) out += kAlphabet[(bits << (6 - held)) & 0x3F];
    if (pad)
        while (out.size() % 4 != 0) out += '=';
    return out;
}

std::string Base64Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int held = 0;
    bool padding = false;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        int sextet = SextetOf(c);
        // Once "=" has been seen only blanks, line breaks and more "=" may follow, so two padded
        // texts joined together are refused.
        if (sextet < 0 || padding) throw EConvertError("Invalid Base64 text");
        bits = (bits << 6) | static_cast<unsigned>(sextet);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return out;
}

}  // namespace kv
