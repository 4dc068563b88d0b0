// src/documents/UPrintReport_args.h
//
// Reading the arguments of a print markup command. A command is "{" name, then "}" or a
// blank, its argument text and "}". A key is found at its first occurrence in the text
// it is looked up in (the upper-cased text, or the text as written where a key must be
// written in upper case); its value is the text after the next "=" up to the next ";",
// taken from the text whose case the command keeps (same positions: upper-casing is ASCII).
#pragma once
#include <functional>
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
// FONTNAME, FONTSIZE (a number, else EConvertError), FONTCOLOR or FONTCOLOUR (a colour,
// else EConvertError) and, with `withStyle`, FONTSTYLE, each where given.
void ApplyFont(ui::Font& font, const std::string& lookIn, const std::string& takeFrom, bool withStyle);
ui::FontStyle StyleOf(const std::string& words);
// To the nearest whole number, halves to even.
int Round(double value);

// The end of the command that starts at `open`: its "}", or the line's last character.
std::size_t CommandEnd(const std::string& line, std::size_t open);

// Reads markup as the renderers do. Commands go to `command`; other characters gather
// into words, each ended by a blank and handed to `word` with its blank. In a markup line
// (`lineEnd` set) a tab stands for two blanks and ends a word too, and at the line's last
// character the pending word goes out and `lineEnd` runs; a collected section text has
// neither rule. `section`, when set, is asked first at each position and answers true
// when it took the character or the command there (moving `i` to its last character).
// Adds the character or the whole command at `i` of `text` to a collected section and
// moves `i` to its last character. A command holding `endWord` (it closes the section)
// is then run by `execute`. With `lineBreaks`, a line's last character is followed by
// "{/NewLine}", so the section keeps its lines.
void CollectInSection(const std::string& text, std::size_t& i, std::string& section, const char* endWord,
                      bool lineBreaks, const std::function<void(const std::string&)>& execute);

struct MarkupReader {
    std::function<bool(const std::string& text, std::size_t& i)> section;
    std::function<void(const std::string& word)> word;
    std::function<void(const std::string& command)> command;
    std::function<void()> lineEnd;
    void Read(const std::string& text) const;
};

}  // namespace kv::printargs
