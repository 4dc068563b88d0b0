// tests/support/Occurrences.h
//
// How often a part stands in a text: a trace line written once per step, a log line per failure.
#pragma once
#include <string>

namespace kv::test {

inline int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace kv::test
