// src/documents/UPrintReport_args.h
//
// Reading the arguments of a print markup command. A command is "{" name, then "}" or a
// blank, its argument text and "}". A key is found at its first occurrence in the text
// it is looked up in (the upper-cased text, or the text as written where a key must be
// written in upper case); its value is the text after the next "=" up to the next ";",
// taken from the text whose case the command keeps (same positions: upper-casing is ASCII).
#pragma once
#include <optional>
#include <string>

#include "platform/ui/Font.h"

namespace kv::printargs {

struct Command {
    std::string name;   // upper-cased, with its "/"
    std::string raw;    // the argument text as written
    std::string upper;  // the argument text upper-cased
};

Command ParseCommand(const std::string& text);
std::optional<std::string> Value(const std::string& lookIn, const std::string& takeFrom, const std::string& key,
                                 bool trim = true);
// FONTNAME, FONTSIZE (a number, else EConvertError), FONTCOLOR (a colour, else
// EConvertError) and, with `withStyle`, FONTSTYLE, each where given.
void ApplyFont(ui::Font& font, const std::string& lookIn, const std::string& takeFrom, bool withStyle);
ui::FontStyle StyleOf(const std::string& words);
// To the nearest whole number, halves to even.
int Round(double value);

}  // namespace kv::printargs
