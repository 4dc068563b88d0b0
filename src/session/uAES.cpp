/*
 * Turns a byte text into encrypted hexadecimal text and back. Encryption puts the data's length,
 * itself not encrypted, ahead of the AES blocks and then writes the whole as hex. Decryption
 * undoes the hex, steps over those four bytes and decrypts what remains.
 */
#include "session/uAES.h"

#include <cstdint>

#include "platform/rtl/Stream.h"
#include "session/uElAES.h"

namespace kv {

namespace {

TAESKey128 KeyFromText(const std::string& keytext) {
    TAESKey128 key{};
    for (std::size_t i = 0; i < key.size() && i < keytext.size(); ++i) key[i] = static_cast<std::uint8_t>(keytext[i]);
    return key;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Zero is a valid digit, so a negative value marks a character that is not hexadecimal.
    return -1;
}

}  // namespace

std::string BytesToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps bytes from 0x80 up from turning into negative indexes into kDigits.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

std::string HexToBytes(const std::string& hex) {
    std::string out;
    out.reserve(hex.size() / 2 + 1);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // substr stops at the end of the text, so "ABC" gives the bytes 0xAB and 0x0C.
        std::string pair = hex.substr(i, 2);
        int value = 0;
        for (char c : pair) {
            int digit = HexDigit(c);
            if (digit < 0) throw EConvertError("'" + pair + "' is not a valid hexadecimal number");
            value = value * 16 + digit;
        }
        out += static_cast<char>(value);
    }
    return out;
}

std::string AesEncryptToHex(const std::string& data, const std::string& keytext) {
    TMemoryStream source(data);
    TMemoryStream dest;
    const std::uint32_t length = static_cast<std::uint32_t>(data.size());
    // Lowest byte first: a length of 300 (0x12C) is written as 2C 01 00 00, so the text begins
    // with "2C010000".
    const char prefix[4] = {char(length & 0xFF), char((length >> 8) & 0xFF), char((length >> 16) & 0xFF),
                            char((length >> 24) & 0xFF)};
    dest.Write(prefix, 4);
    EncryptAesStreamEcb(source, 0, KeyFromText(keytext), dest);
    return BytesToHex(dest.Bytes());
}

std::string AesDecryptFromHex(const std::string& hex, const std::string& keytext) {
    TMemoryStream source(HexToBytes(hex));
    // The length field is read past, not used: callers trim the filling zero bytes.
    char length[4];
    source.ReadBuffer(length, 4);
    TMemoryStream dest;
    // Counts only the encrypted part: 20 decoded bytes leave 16, one block.
    std::int64_t remaining = source.Size() - source.Position();
    if (remaining == 0) return "";  // a count of 0 would mean "the whole stream"
    DecryptAesStreamEcb(source, remaining, KeyFromText(keytext), dest);
    return dest.Bytes();
}

}  // namespace kv
