// Text encodings and password scrambling of the settings object.
//
// Scrambled password: [count:4][code:4 per character][key digits][key length:4],
// every number in four decimal digits; a code is the key character's code plus
// the password character's. The reader takes the key from the text itself.
#include <cstdio>
#include <openssl/evp.h>

#include "platform/rtl/Base64.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Text.h"
#include "session/uAES.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// The scrambling key is derived from this constant; any value serves, as long as
// every scrambled password is made with the same one.
const char kScrambleConstant[] = "58203947161835";
constexpr int kMaxFourDigits = 9999;

std::string FourDigits(long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04ld", value);
    return buffer;
}

// Extends `key` with "0" characters when it is shorter than `length`, to one more than it.
std::u32string KeyFor(std::size_t length, const std::string& key) {
    std::u32string codes = Utf8ToCodePoints(key);
    if (codes.size() < length) codes.resize(length + 1, U'0');
    return codes;
}

}  // namespace

std::string TGeneralFunctions::EncryptStr(const std::string& Value) const {
    return AesEncryptToHex(Utf8ToAnsi(Value), Utf8ToAnsi(CipherKeyText()));
}

std::string TGeneralFunctions::DecryptStr(const std::string& Value) const {
    // Trimming blanks and control characters also drops the zero bytes that filled the last block.
    return Trim(AnsiToUtf8(AesDecryptFromHex(Utf8ToAnsi(Value), Utf8ToAnsi(CipherKeyText()))));
}

std::string TGeneralFunctions::BuildPwdKey() const {
    const std::string constant = kScrambleConstant;
    const int twoDigits = std::stoi(constant.substr(0, 2));
    const int fourDigits = std::stoi(constant.substr(2, 4));
    std::string key = std::to_string(twoDigits * 13 + 7) + std::to_string(fourDigits * 31 % 10000) + constant.substr(6);
    return key + FourDigits(static_cast<long>(key.size()));
}

std::string TGeneralFunctions::MixPwdWithKey(const std::string& key, const std::string& pwd) const {
    const std::u32string codes = Utf8ToCodePoints(pwd);
    const std::u32string keyCodes = KeyFor(codes.size(), key);
    std::string result = FourDigits(static_cast<long>(codes.size()));
    for (std::size_t i = 0; i < codes.size(); ++i) {
        long sum = static_cast<long>(keyCodes[i]) + static_cast<long>(codes[i]);
        // A fifth digit would shift every later group: the text could never be read back.
        if (sum > kMaxFourDigits) throw EConvertError("The password holds a character that cannot be scrambled");
        result += FourDigits(sum);
    }
    return result;
}

std::string TGeneralFunctions::EncryptPwd(const std::string& pwd) const {
    const std::string key = BuildPwdKey();
    return MixPwdWithKey(key.substr(0, key.size() - 4), pwd) + key;
}

std::string TGeneralFunctions::Get_Password(const std::string& dtid, const std::string& mid) const {
    std::u32string codes;
    for (std::size_t i = 0; i < mid.size(); i += 4) codes += static_cast<char32_t>(StrToInt(mid.substr(i, 4)));
    const std::u32string key = KeyFor(codes.size(), dtid);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] < key[i]) throw EConvertError("Invalid scrambled password");
        codes[i] -= key[i];
    }
    return CodePointsToUtf8(codes);
}

bool TGeneralFunctions::SplitScrambledPassword(const std::string& scrambled, std::string& dtid,
                                               std::string& mid) const {
    // A four-digit count n, 4 * n digits of codes, the key text and the key's four-digit length.
    int count = 0;
    const std::size_t size = scrambled.size();
    if (!TryStrToInt(Copy(scrambled, 1, 4), count) || count < 0 || size < 8 + 4 * std::size_t(count)) return false;
    mid = scrambled.substr(4, 4 * count);
    dtid = scrambled.substr(4 + 4 * count, size - 8 - 4 * count);
    return true;
}

std::string TGeneralFunctions::GetSHA256Str(const std::string& str) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(str.data(), str.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw Exception("SHA-256 digest failed");
    return LowerCase(BytesToHex(std::string(reinterpret_cast<const char*>(digest), size)));
}

std::string TGeneralFunctions::Encode64(const std::string& S) const {
    // One byte per character: codes up to 255 are that byte, higher ones their UTF-8 bytes.
    std::string bytes;
    for (char32_t code : Utf8ToCodePoints(S))
        bytes += code <= 0xFF ? std::string(1, static_cast<char>(code)) : CodePointsToUtf8(std::u32string(1, code));
    return Base64Encode(bytes, false);
}

void TGeneralFunctions::DecodeB64ToStream(const std::string& base64, TMemoryStream& stream) const {
    std::string bytes = Base64Decode(base64);
    if (!bytes.empty()) stream.Write(bytes);
}

std::unique_ptr<ui::Graphic> TGeneralFunctions::PNGfromBase64(const std::string& base64) const {
    return ui::LoadPng(Base64Decode(base64));
}

std::unique_ptr<ui::Graphic> TGeneralFunctions::BitmapFromBase64(const std::string& base64) const {
    return ui::LoadGraphic(Base64Decode(base64));
}

}  // namespace kv
