/*
 * Exercises a list of strings through its different views: indexed items, name=value lines, text
 * with line breaks, and delimited text with quotes. All views work on the same items, so a test
 * fills the list through one and inspects it through another. CaseSensitive, Delimiter,
 * StrictDelimiter and QuoteChar are plain settings that change how later calls behave and leave
 * the stored items alone.
 */
#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "support/NotepadText.h"
#include "support/TempDir.h"

namespace kv {
namespace {

// The brackets make empty items and outer blanks visible: "[a][]" is two items, which a plain join
// would hide.
std::string Joined(const TStringList& list) {
    std::string out;
    for (const std::string& item : list.Items()) out += "[" + item + "]";
    return out;
}

TEST(TStringList, EditingKeepsOrderAndChecksIndexes) {
    TStringList list;
    list.Add("b");
    list.Insert(0, "a");
    // An index equal to the count is allowed and appends; beyond that Insert throws, as the call
    // with 4 on two items shows.
    list.Insert(2, "c");
    EXPECT_EQ(Joined(list), "[a][b][c]");
    list.Delete(1);
    EXPECT_EQ(Joined(list), "[a][c]");
    EXPECT_EQ(list.IndexOf("C"), 1);
    EXPECT_EQ(list.IndexOf("x"), -1);
    list.CaseSensitive = true;
    EXPECT_EQ(list.IndexOf("C"), -1);
    EXPECT_THROW(list.Delete(2), EListError);
    EXPECT_THROW(list.Insert(4, "x"), EListError);
    try {
        (void)list[-1];
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
    }
}

TEST(TStringList, NameValueLinesAreFoundIgnoringCase) {
    TStringList list;
    // A line splits at its first "=", so url keeps the value "a=b". A line without "=" has neither
    // name nor value.
    list.SetText("Host=db1\r\nnoequals\r\nport=5432\r\nurl=a=b");
    EXPECT_EQ(list.IndexOfName("HOST"), 0);
    EXPECT_EQ(list.Values("Port"), "5432");
    EXPECT_EQ(list.Values("url"), "a=b");
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.Names(1), "");
    EXPECT_EQ(list.ValueFromIndex(1), "");
    EXPECT_EQ(list.Names(3), "url");

    // The old line is replaced in place and takes the caller's spelling of the name. An unknown
    // name is appended instead.
    list.SetValues("PORT", "6000");
    EXPECT_EQ(list[2], "PORT=6000");
    list.SetValues("user", "x");
    EXPECT_EQ(list[4], "user=x");
    // Setting an empty value removes the line, which takes the count from 5 to 4.
    list.SetValues("host", "");
    EXPECT_EQ(list.IndexOfName("host"), -1);
    EXPECT_EQ(list.Count(), 4);
}

TEST(TStringList, TextReadsAnyLineBreakAndWritesCrLf) {
    struct Case {
        const char* text;
        const char* items;
    } cases[] = {
        {"a\r\nb\nc\rd", "[a][b][c][d]"}, {"a\r\n", "[a]"}, {"a\r\n\r\nb", "[a][][b]"},
        {"", ""},                         {"\r\n", "[]"},   {"a\n\r", "[a][]"},
    };
    // CR LF is one break but LF CR is two, so "a\n\r" holds an empty second line. A break at the
    // end closes the last line and adds no further item.
    for (const Case& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(Joined(list), c.items) << c.text;
    }
    TStringList list;
    list.SetText("x\ny");
    EXPECT_EQ(list.Text(), "x\r\ny\r\n");
}

// Lists and templates are written by hand: every encoding Notepad saves in reads as the
// same lines of UTF-8, a file without a byte-order mark in ANSI as well.
TEST(TStringList, LoadFromFileReadsEachEncodingNotepadSaves) {
    test::TempDir dir;
    // The euro and pound signs and the accented letter all exist in Windows-1252, so the ANSI file
    // can hold the same text as the Unicode ones.
    for (const test::NotepadFile& file : test::NotepadSaves("Caf\xC3\xA9 {name}\n\n\xE2\x82\xAC 5, \xC2\xA3 6\n")) {
        dir.write("list.txt", file.bytes);
        TStringList list;
        list.LoadFromFile(dir.file("list.txt"));
        EXPECT_EQ(Joined(list), "[Caf\xC3\xA9 {name}][][\xE2\x82\xAC 5, \xC2\xA3 6]") << file.encoding;
    }
    try {
        TStringList().LoadFromFile(dir.file("missing.txt"));
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "I/O error 2: No such file or directory");
    }
}

TEST(TStringList, CommaTextQuotesWhatNeedsItAndReadsItBack) {
    struct Case {
        const char* text;
        const char* items;
    } cases[] = {
        {"a,b,c", "[a][b][c]"},
        {"a b,c", "[a][b][c]"},                 // blanks separate too
        {" a , b ", "[a][b]"},
        {"\"a b\",\"x\"\"y\"", "[a b][x\"y]"},  // quoted, doubled quote
        {"a,,b", "[a][][b]"},
        {"a,", "[a][]"},
        {",a", "[][a]"},
        {"\"open", "[open]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(Joined(list), c.items) << c.text;
    }
    TStringList list;
    for (const char* item : {"plain", "two words", "with,comma", "say \"hi\"", ""}) list.Add(item);
    // The final comma stands for the empty last item and needs no quotes, because "a," reads back
    // as two items.
    EXPECT_EQ(list.CommaText(), "plain,\"two words\",\"with,comma\",\"say \"\"hi\"\"\",");
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(Joined(back), Joined(list));

    TStringList single;
    single.Add("");
    // A lone empty item must be written as a pair of quotes, since empty text reads back as a list
    // with no items.
    EXPECT_EQ(single.CommaText(), "\"\"");
}

TEST(TStringList, StrictDelimiterSplitsOnlyAtTheDelimiter) {
    TStringList list;
    list.Delimiter = '~';
    list.StrictDelimiter = true;
    // In strict mode blanks and commas belong to the item, and the trailing delimiter yields an
    // empty last item.
    list.SetDelimitedText(" a b~c,d~");
    EXPECT_EQ(Joined(list), "[ a b][c,d][]");
    EXPECT_EQ(list.DelimitedText(), " a b~c,d~");

    list.StrictDelimiter = false;
    // Without strict mode a blank separates as well, so the text written back has "~" where the
    // blank was.
    list.SetDelimitedText("a b~c");
    EXPECT_EQ(Joined(list), "[a][b][c]");
    EXPECT_EQ(list.DelimitedText(), "a~b~c");
    list.QuoteChar = '\'';
    list.Add("x~y");
    EXPECT_EQ(list.DelimitedText(), "a~b~c~'x~y'");
}

TEST(TStringList, SortIgnoresCaseAndKeepsEqualItemsInOrder) {
    TStringList list;
    list.SetCommaText("b,A,a,C");
    // "A" stands before "a" in the input and must stay there, as the two compare equal. With case
    // respected, capitals come before small letters, so "C" moves ahead of "a".
    list.Sort();
    EXPECT_EQ(Joined(list), "[A][a][b][C]");
    list.CaseSensitive = true;
    list.Sort();
    EXPECT_EQ(Joined(list), "[A][C][a][b]");
}

}  // namespace
}  // namespace kv
