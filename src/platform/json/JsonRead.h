// src/platform/json/JsonRead.h
//
// JSON texts that scripts and clients hand in, read into an ordered tree:
//
//   UTF-8 text ──SAX──▶ objects (members in the order written), arrays, texts,
//                        integers as parsed, other numbers as the text they were written as
//   a value ──ValueText──▶ its text; an object or an array has none
//
// A number keeps its written form because the value is handed on as a text ("1.50"
// stays "1.50"), not as the double it would become.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::json {

using Tree = nlohmann::ordered_json;

// The tree of `text`; nothing when the text is not one valid JSON value. Nesting of any
// depth is read without recursion.
std::optional<Tree> Read(const std::string& text);

// A text's characters, a number's digits, "true" or "false"; "" for null, an object or an array.
std::string ValueText(const Tree& value);

}  // namespace kv::json
