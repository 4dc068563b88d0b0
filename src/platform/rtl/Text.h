// src/platform/rtl/Text.h
//
// Text helpers over UTF-8 std::string. Case changes are ASCII-only, as identifiers
// of the system are compared lower-cased in ASCII.
#pragma once
#include <string>

namespace kv {

std::string LowerCase(const std::string& s);
std::string UpperCase(const std::string& s);

}  // namespace kv
