/*
 * Checks the rich text model: lines of characters that each carry a format, addressed by line and
 * column counted from 0. The first tests edit text built in code; the later ones load RTF and
 * compare the plain lines and some formats. Load takes both plain text and RTF, and the result is
 * UTF-8 in either case. The RTF tables cover what different programs write for the same thing, so
 * a change to the parser for one program is checked against the others.
 */
#include <gtest/gtest.h>

#include "platform/ui/RichText.h"
#include "support/TestSettings.h"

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
    // CR LF, a lone CR and a lone LF each end one line, and two in a row leave an empty line
    // between them.
    EXPECT_EQ(Lines(text), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(text.FormatAt(0, 0), CharFormat{});
}

TEST(RichText, FindIgnoresCaseAndStartsWhereAsked) {
    RichText text;
    text.SetText("x {TableStart}\n{tablestart} y");
    ASSERT_TRUE(text.Find("{tablestart"));
    EXPECT_EQ(text.Find("{tablestart")->col, 2);
    // The first match starts at column 2, so a search from column 3 misses it and goes on to the
    // next line.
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
    // "one" is split at column 1: "o" joins the first line of the piece, and "ne" joins its empty
    // last line.
    EXPECT_EQ(Lines(text), (std::vector<std::string>{"otwo", "ne", "two", "three"}));
    EXPECT_EQ(text.FormatAt(0, 1).color, clRed);
    EXPECT_EQ(text.FormatAt(1, 0).color, clBlack);
    // Removes "two" and the break after it, which undoes the paste and joins "o" and "ne" again.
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
    // Column 5 is the last letter of "avalue", beyond the three characters replaced, so the format
    // has to spread over the whole new text.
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
    // \fs counts half points, so \fs20 is 10 points.
    EXPECT_EQ(a.size, 10);
    EXPECT_FALSE(a.bold);
    EXPECT_TRUE(text.FormatAt(0, 1).bold);
    EXPECT_FALSE(text.FormatAt(0, 2).bold) << "a group's format ends with the group";
    EXPECT_EQ(text.FormatAt(0, 2).color, clRed);
    // The colour table starts with an empty entry, so \cf0 means the default colour and \cf1 the
    // red one.
    EXPECT_EQ(text.FormatAt(0, 3).color, clBlack);
    EXPECT_EQ(text.FormatAt(0, 3).name, "Courier New");
    EXPECT_TRUE(text.FormatAt(0, 3).italic);
    EXPECT_TRUE(text.FormatAt(0, 4).underline);
    EXPECT_FALSE(text.FormatAt(0, 5).underline);
}

// The RTF is a std::string and not a pointer, because one case contains a NUL that must reach the
// parser.
struct RtfCase {
    const char* what;
    std::string rtf;
    std::vector<std::string> lines;
};

// The byte escapes are decoded by the character set of the current font, else by the document's
// \ansicpg. In a double-byte code page two escapes make one character, as 82 A0 does in code page
// 932. A table cell ends with a tab and a row with a line break, which gives "A\tB\t".
TEST(RichText, RtfTextComesOutAsTheWritingProgramShowsIt) {
    using namespace std::string_literals;
    const RtfCase cases[] = {
        {"Word's typographic words",
         "{\\rtf1\\ansi don\\rquote t say \\ldblquote hi\\rdblquote \\emdash a\\endash b\\lquote c\\bullet d"
         "\\emspace e\\enspace f\\qmspace g\\_h\\par}",
         {"don\u2019t say \u201Chi\u201D\u2014a\u2013b\u2018c\u2022d\u2003e\u2002f\u2005g\u2011h"}},
        {"WordPad on a Cyrillic system",
         "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Calibri;}}\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par}",
         {"\u041F\u0440\u0438\u0432\u0435\u0442"}},
        {"fonts of other character sets beside the document's",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset161 Arial;}"
         "{\\f2\\fnil\\fcharset238 Arial;}}caf\\'e9 {\\f1 \\'c5\\'eb\\'eb\\'dc\\'e4\\'e1} {\\f2 \\'a3\\'f3d\\'9f}\\par}",
         {"caf\u00E9 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u0141\u00F3d\u017A"}},
        {"a font without a character set reads the document's code page, the ANSI set stays Latin",
         "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset0 Arial;}}\\'cf\\'f0\\'e8 {\\f1 caf\\'e9}\\par}",
         {"\u041F\u0440\u0438 caf\u00E9"}},
        {"a double-byte code page",
         "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil\\fcharset128 MS Mincho;}}\\'82\\'a0\\'93\\'fa\\par}",
         {"\u3042\u65E5"}},
        {"code page bytes written as they are", "{\\rtf1\\ansi\\ansicpg1252 caf\xE9\\par}", {"caf\u00E9"}},
        {"an emoji as Word writes it", "{\\rtf1\\ansi\\uc1 a\\u-10179?\\u-8704?b\\par}", {"a\U0001F600b"}},
        {"an emoji as the office suite writes it", "{\\rtf1\\ansi\\uc1 \\uc0 \\u55357\\uc1 \\u56832\\'3f\\par}",
         {"\U0001F600"}},
        {"half a surrogate pair", "{\\rtf1\\ansi\\uc1 \\u-10179?x\\u-8704?\\par}", {"\uFFFDx\uFFFD"}},
        {"WordPad's picture in hexadecimal digits",
         "{\\rtf1\\ansi Logo: {\\pict{\\*\\picprop}\\pngblip\\picw1\\pich1 89504e47\r\n0d0a1a0a\r\n}end\\par}",
         {"Logo: end"}},
        {"Word's picture and the one for older readers",
         "{\\rtf1\\ansi {\\*\\shppict{\\pict\\pngblip 89504e47}}{\\nonshppict{\\pict\\wmetafile8 0100}}end\\par}",
         {"end"}},
        {"binary picture data holding braces and a backslash", "{\\rtf1\\ansi a{\\pict\\bin4 }}{\\}b\\par}", {"ab"}},
        {"page and section breaks", "{\\rtf1\\ansi one\\page two\\sect three\\par}", {"one", "two", "three"}},
        {"a backslash that ends a line", "{\\rtf1\\ansi one\\\r\ntwo\\\nthree\\par}", {"one", "two", "three"}},
        {"a table row", "{\\rtf1\\ansi \\trowd\\cellx1000\\cellx2000\\pard\\intbl {A}\\cell {B}\\cell\\row after\\par}",
         {"A\tB\t", "after"}},
        {"page headers, footers and footnotes",
         "{\\rtf1\\ansi {\\header \\pard head\\par}{\\footerl foot\\par}body{\\super\\chftn}{\\footnote note}\\par}",
         {"body"}},
        {"WordPad's NUL after the document", "{\\rtf1\\ansi a\\par}\r\n\0"s, {"a"}},
        {"Word's list bullet in the Symbol font",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
         "{\\f1\\fbidi \\froman\\fcharset2\\fprq2 Symbol;}}{\\listtext\\f1\\'b7\\tab}item\\par}",
         {"\u2022\titem"}},
        {"Greek letters and signs typed in the Symbol font, as bytes and as Word's \\u form",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}"
         "x{\\f1 ab\\'70W\\'e5\\'a3\\'b3\\'b1\\'b0\\'b4\\'b8\\'bc\\'a0 D\\{1\\}\\uc1\\u-3913\\'b7\\u945?\\u-3998\\'62}y\\par}",
         {"x\u03B1\u03B2\u03C0\u03A9\u2211\u2264\u2265\u00B1\u00B0\u00D7\u00F7\u2026\u20AC \u0394{1}\u2022\u03B1\u03B2y"}},
        {"another symbol font keeps its signs where office programs hold them; Symbol outside the symbol set "
         "stays text",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset2 Wingdings;}{\\f1\\fswiss\\fcharset0 Symbol;}}"
         "\\f0 \\'a7\\'d8 J\\uc1\\u-3844\\'fc{\\f1 \\'b7a}\\par}",
         {"\uF0A7\uF0D8 \uF04A\uF0FC\u00B7a"}},
        {"the Symbol font's signs as the office suite writes them",
         "{\\rtf1\\ansi{\\fonttbl{\\f7\\froman\\fprq2\\fcharset0 Symbol;}}"
         "{\\f7 \\u61623\\'3f\\u61472\\'3f\\u61513\\'3f\\u945\\'3f}\\par}",
         {"\u2022 \u0399\u03B1"}},
    };
    for (const RtfCase& c : cases) {
        RichText text;
        text.Load(c.rtf);
        // The lines are compared in full, so stray text from a skipped group or an extra empty
        // line fails the case.
        EXPECT_EQ(Lines(text), c.lines) << c.what;
    }
}

// Files as the office suite and WordPad save them (tests/fixtures/office/make_rich_texts.py).
TEST(RichText, RtfFilesOfOtherProgramsReadAsTheyShowThem) {
    RichText office;
    office.LoadFromFile(test::FixturePath("office/order_office.rtf"));
    // The runs of blanks inside the braces must survive, and the table row comes out with a tab
    // after each cell.
    EXPECT_EQ(Lines(office),
              (std::vector<std::string>{"Order {no   }",
                                        "\u201CM\u00FCller\u201D \u2014 don\u2019t \u2013 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 "
                                        "\u0141\u00F3d\u017A \u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600",
                                        "{TableStart}", "{item }\t{qty}\t", "{TableEnd}"}));
    RichText wordpad;
    wordpad.LoadFromFile(test::FixturePath("office/order_wordpad.rtf"));
    // The list bullet arrives as ordinary text followed by a tab, as in the table above.
    EXPECT_EQ(Lines(wordpad), (std::vector<std::string>{"\u0417\u0430\u043A\u0430\u0437 {no   }",
                                                         "\u0418\u0442\u043E\u0433\u043E {sum}",
                                                         "\u2022\t\u041F\u043E\u0434\u043F\u0438\u0441\u044C"}));
    EXPECT_EQ(wordpad.FormatAt(0, 0).name, "Calibri");
    EXPECT_EQ(wordpad.FormatAt(0, 0).size, 11);
}

}  // namespace
}  // namespace kv::ui
