// src/platform/rtl/Base64.h
//
// Base64 (alphabet A-Z, a-z, 0-9, "+", "/") of byte strings, for mail parts,
// signatures and images carried in text.
#pragma once
#include <string>

namespace kv {

// With `pad` false no "=" is appended: the last group holds only the remaining bits.
std::string Base64Encode(const std::string& bytes, bool pad = true);

// Reads MIME text: line breaks and blanks are skipped and the "=" padding may be
// missing. Raises EConvertError for any other character outside the alphabet.
std::string Base64Decode(const std::string& text);

}  // namespace kv
