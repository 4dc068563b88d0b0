// src/platform/rtl/Mask.h
//
// File-name masks as users type them: "*" any run of characters, "?" one
// character, "[abc]" / "[a-z]" one character of a set ("[!...]" one not in it);
// letters compare without regard to ASCII case.
#pragma once
#include <string>

namespace kv {

// Raises Exception "Invalid mask" for a set without its closing "]".
bool MatchesMask(const std::string& value, const std::string& mask);

}  // namespace kv
