// src/session/uAES.h
//
// The hexadecimal text form of an encrypted short text, for text columns, XML
// attributes and expression values:
//
//   data ──▶ [4-byte little-endian length][AES-128 ECB blocks, last one zero-filled]
//        ──▶ two upper-case hexadecimal digits per byte
//
// All texts here are byte texts (callers convert to and from the ANSI code page).
// The key text's first 16 bytes are the key, filled with zero bytes when shorter;
// the key is always the caller's: none is built in.
#pragma once
#include <string>

namespace kv {

std::string AesEncryptToHex(const std::string& data, const std::string& keytext);
// The decrypted bytes, the zero bytes that filled the last block included.
// Raises EAESError for a length that is not whole blocks, EConvertError for text that is not hexadecimal.
std::string AesDecryptFromHex(const std::string& hex, const std::string& keytext);

std::string BytesToHex(const std::string& bytes);
// One byte per pair of digits from the first character; a lone last digit is read alone.
std::string HexToBytes(const std::string& hex);

}  // namespace kv
