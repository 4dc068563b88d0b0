// src/platform/json/JsonRead.h
//
// JSON texts that scripts and clients hand in, read into an ordered tree:
//
//   UTF-8 text ──mend──▶ what browsers read but the parser refuses made readable: a half of
//                        a surrogate pair escaped alone and bytes that are not UTF-8 as
//                        U+FFFD, a number beyond double range kept aside by its place
//              ──SAX───▶ objects (members in the order written), arrays, texts,
//                        integers as parsed, other numbers as the text they were written as
//   a value ──ValueText──▶ its text; an object or an array has none
//
// A number keeps its written form because the value is handed on as a text ("1.50"
// stays "1.50", 1E400 stays "1E400"), not as the double it would become. What is not
// JSON (NaN, Infinity, a text cut short) is still refused.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::json {

using Tree = nlohmann::ordered_json;

// The tree of `text`; nothing when the text is not one valid JSON value. A byte-order
// mark before it is skipped; nesting of any depth is read without recursion.
std::optional<Tree> Read(const std::string& text);

// A text's characters, a number's digits, "true" or "false"; "" for null, an object or an array.
std::string ValueText(const Tree& value);

}  // namespace kv::json
