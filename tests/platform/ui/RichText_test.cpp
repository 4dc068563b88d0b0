#include <gtest/gtest.h>

#include "platform/ui/RichText.h"

namespace kv::ui {
namespace {

std::vector<std::string> Lines(const RichText& text) {
    std::vector<std::string> lines;
    for (int i = 0; i < text.LineCount(); ++i) lines.push_back(text.Line(i));
    return lines;
}

TEST(RichText, PlainTextKeepsItsLinesAndAFinalBreakOpensNone) {
    RichText text;
    text.Load("a\r\nb\rc\n\nd\n");
    EXPECT_EQ(Lines(text), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(text.FormatAt(0, 0), CharFormat{});
}

TEST(RichText, FindIgnoresCaseAndStartsWhereAsked) {
    RichText text;
    text.SetText("x {TableStart}\n{tablestart} y");
    ASSERT_TRUE(text.Find("{tablestart"));
    EXPECT_EQ(text.Find("{tablestart")->col, 2);
    const Pos second = *text.Find("{TABLESTART", {0, 3});
    EXPECT_EQ(second.line, 1);
    EXPECT_EQ(second.col, 0);
    EXPECT_FALSE(text.Find("{none}"));
}

TEST(RichText, CopiedStretchesPasteWithTheirFormatsAndLineBreaks) {
    RichText text;
    CharFormat red;
    red.color = clRed;
    text.AddLine("one");
    text.AddLine("two", red);
    text.AddLine("three");
    const RichText piece = text.Copy({1, 0}, text.NextLine(1));  // "two" and its line break
    EXPECT_EQ(Lines(piece), (std::vector<std::string>{"two", ""}));
    text.Paste({0, 1}, piece);
    EXPECT_EQ(Lines(text), (std::vector<std::string>{"otwo", "ne", "two", "three"}));
    EXPECT_EQ(text.FormatAt(0, 1).color, clRed);
    EXPECT_EQ(text.FormatAt(1, 0).color, clBlack);
    text.Delete({0, 1}, {1, 0});
    EXPECT_EQ(Lines(text), (std::vector<std::string>{"one", "two", "three"}));
    text.Delete({1, 0}, text.End());
    EXPECT_EQ(Lines(text), (std::vector<std::string>{"one"})) << "whole lines to the end go with their break";
}

TEST(RichText, ReplacedTextTakesTheFormatOfTheFirstCharacterReplaced) {
    RichText text;
    CharFormat big;
    big.size = 20;
    text.AddLine("a");
    text.AppendRun("{x}", big);
    text.SetBold(0, 1, 3, true);
    text.Replace(0, 1, 3, "value");
    EXPECT_EQ(text.Line(0), "avalue");
    EXPECT_EQ(text.FormatAt(0, 5).size, 20);
    EXPECT_TRUE(text.FormatAt(0, 5).bold);
    EXPECT_FALSE(text.FormatAt(0, 0).bold);
}

TEST(RichText, RtfGroupsTablesAndControlWordsBecomeFormattedCharacters) {
    RichText text;
    text.Load(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Courier New;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}"
        "{\\*\\generator Writer;}\\pard\\plain\\fs20 A{\\b B}\\cf1 C\\cf0\\f1\\i D\\i0\\ul E\\ulnone F\\par "
        "G\\tab\\'e9\\uc1\\u8364?\\line\\{x\\}\\par}");
    ASSERT_EQ(Lines(text), (std::vector<std::string>{"ABCDEF", "G\t\xC3\xA9\xE2\x82\xAC", "{x}"}));
    const CharFormat a = text.FormatAt(0, 0);
    EXPECT_EQ(a.name, "Arial");
    EXPECT_EQ(a.size, 10);
    EXPECT_FALSE(a.bold);
    EXPECT_TRUE(text.FormatAt(0, 1).bold);
    EXPECT_FALSE(text.FormatAt(0, 2).bold) << "a group's format ends with the group";
    EXPECT_EQ(text.FormatAt(0, 2).color, clRed);
    EXPECT_EQ(text.FormatAt(0, 3).color, clBlack);
    EXPECT_EQ(text.FormatAt(0, 3).name, "Courier New");
    EXPECT_TRUE(text.FormatAt(0, 3).italic);
    EXPECT_TRUE(text.FormatAt(0, 4).underline);
    EXPECT_FALSE(text.FormatAt(0, 5).underline);
}

}  // namespace
}  // namespace kv::ui
