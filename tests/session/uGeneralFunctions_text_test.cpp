/*
 * Checks the text helpers of TGeneralFunctions: picking and splitting pieces, padding, replacing,
 * reading paths and list files, and searching a dataset. Most tests are tables of inputs and exact
 * results, with the edge cases (empty text, positions out of range, unknown names) next to the
 * plain ones. Only the last test needs a database; it opens a TXDS over a temporary PostgreSQL
 * table and follows where QueryLocate leaves the cursor.
 */
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "SessionRecord.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace kv {
namespace {

// Positions start at 1; zero, a negative number or one past the last field gives an empty text,
// the same as a field that is empty. A longer separator matches as a whole, so "x|y||z" split at
// "||" has "x|y" as its first field. An empty separator finds nothing, even at position 1.
TEST(TGeneralFunctionsText, GetNthStringCountsEmptyFieldsAndKeepsBlanks) {
    TGeneralFunctions gf;
    struct Case {
        const char* src;
        int pos;
        const char* sep;  // nullptr: the comma form
        const char* expected;
    } cases[] = {
        {"a,,c", 2, nullptr, ""},     {"a,,c", 3, nullptr, "c"},     {"a,b", 3, nullptr, ""},
        {"a, b ,c", 2, nullptr, " b "}, {"a,b", 0, nullptr, ""},       {"a,b", -1, nullptr, ""},
        {"", 1, nullptr, ""},         {"x|y", 2, "|", "y"},          {"x||y||z", 2, "||", "y"},
        {"x||y||z", 3, "||", "z"},    {"x||y||z", 4, "||", ""},      {"x|y||z", 1, "||", "x|y"},
        {"a,b", 1, "", ""},           {"x||y", 1, "||", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sep ? gf.GetNthString(c.src, c.pos, std::string(c.sep)) : gf.GetNthString(c.src, c.pos),
                  c.expected)
            << c.src << " #" << c.pos;
    EXPECT_EQ(gf.GetNthString("a;b;c", 3, ';'), "c");
}

// Only a whole role opens everything: a role that merely holds the word is a role of its own.
TEST(TGeneralFunctionsText, OnlyAWholeDefaultRoleIsUnrestricted) {
    TGeneralFunctions gf;
    for (const char* roles : {"default", "sales, default", " default ,x", "a,,default"}) {
        gf.userroles = roles;
        EXPECT_TRUE(gf.HasDefaultRole()) << roles;
    }
    // Roles are split at commas and lose their outer blanks before they are compared, with case
    // counting. That is why "sales, default" passes above, but "Default" and "sales default",
    // which is one role, do not.
    for (const char* roles : {"", "nodefault", "defaults,sales", "Default", "sales default"}) {
        gf.userroles = roles;
        EXPECT_FALSE(gf.HasDefaultRole()) << roles;
    }
}

TEST(TGeneralFunctionsText, CountsAndLastSeparator) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.CountNumberOfComma("a,b,c"), 2);
    EXPECT_EQ(gf.CountNumberOfComma(""), 0);
    EXPECT_EQ(gf.GetSeperatorCount("a|b||c", '|'), 3);
    // The result counts from 1, so the second backslash of a\b\c is at 4 and 0 means not found.
    EXPECT_EQ(gf.PosOfLastSeperator("a\\b\\c", "\\"), 4);
    EXPECT_EQ(gf.PosOfLastSeperator("abc", "\\"), 0);
    EXPECT_EQ(gf.PosOfLastSeperator("a\\\\b", "\\\\"), 0);
}

// An empty text gives no pieces at all, not one empty piece. A delimiter that is empty or does not
// occur leaves the whole text as a single piece.
TEST(TGeneralFunctionsText, SplitStringKeepsInnerEmptyPiecesButNotATrailingOne) {
    TGeneralFunctions gf;
    using Pieces = std::vector<std::string>;
    struct Case {
        const char* s;
        const char* delimiter;
        Pieces pieces;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}}, {"a,b,", ",", {"a", "b"}}, {",a", ",", {"", "a"}},
        {"", ",", {}},                 {"a,b", ",,", {"a,b"}},    {"a,b", "", {"a,b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.SplitString(c.s, c.delimiter)->Items(), c.pieces) << c.s;
}

TEST(TGeneralFunctionsText, FillingAndRepeatingNeverCut) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.Pad("abc", 2, '*'), "abc");
    EXPECT_EQ(gf.RightPad("ab", 4, '*'), "ab**");
    EXPECT_EQ(gf.LeftPad("7", 3, '0'), "007");
    EXPECT_EQ(gf.LeftPad("1234", 3, '0'), "1234");
    // Lengths count characters, not bytes; one beyond the basic plane counts twice.
    EXPECT_EQ(gf.Pad("M\u00FCller", 7, ' '), "M\u00FCller ");
    // These five characters take seven bytes in UTF-8, so a width measured in bytes would add no
    // blanks; two are expected.
    EXPECT_EQ(gf.LeftPad("1\u2019234", 7, ' '), "  1\u2019234");
    EXPECT_EQ(gf.LeftPad("\U0001F600", 3, '*'), "*\U0001F600");
    EXPECT_EQ(gf.RepeatString("ab", 3), "ababab");
    EXPECT_EQ(gf.AddString("x", 0), "");
    EXPECT_EQ(gf.AddString("x", -2), "");
}

TEST(TGeneralFunctionsText, ReplacingAndRemoving) {
    TGeneralFunctions gf;
    // One pass from the left, which does not look again at what it has put in: the first two
    // letters become b and the last a stays.
    EXPECT_EQ(gf.FindAndReplace("aaa", "aa", "b"), "ba");
    EXPECT_EQ(gf.FindAndReplace("abc", "", "x"), "abc");
    // ReplaceStr searches again until nothing is left to replace: "aaa" becomes "aa" and then "a".
    // In the next case three blanks shrink to two and then to one.
    EXPECT_EQ(gf.ReplaceStr("aaa", "aa", "a"), "a");
    EXPECT_EQ(gf.ReplaceStr("a  b   c", "  ", " "), "a b c");
    EXPECT_EQ(gf.ReplaceStr("abc", "", "x"), "abc");
    // The repeated search would never end: refused instead of hanging the session.
    EXPECT_THROW(gf.ReplaceStr("xax", "a", "aa"), Exception);

    EXPECT_EQ(gf.RemoveSpecificChar('-', "a-b-c"), "abc");
    EXPECT_EQ(gf.RemoveAmpherSand("&Save &As"), "Save As");
    EXPECT_EQ(gf.RemoveSlash("05/03/2024"), "05032024");
    // RemoveSpace drops every blank, whereas TrimToSingleSpace cuts the outer ones and keeps one
    // between words. RemoveExtraSpaces also strips tabs and line breaks at the ends.
    EXPECT_EQ(gf.RemoveSpace("  a   b  "), "ab");
    EXPECT_EQ(gf.TrimToSingleSpace("  a   b  "), "a b");
    EXPECT_EQ(gf.RemoveExtraSpaces("\t a  b \r\n"), "a b");
    EXPECT_EQ(gf.FormatXmlString("a&'b<c>\"d"), "a&amp;&apos;b&lt;c&gt;&quot;d");
}

// A separator in the last position is not a place to split, so "a/b\" divides at the slash and
// keeps its backslash in the name. With no earlier separator, "dir\" gives an empty name and
// "file.txt" is returned whole; in both cases the folder argument is left untouched.
TEST(TGeneralFunctionsText, ReadFileNameSplitsAtTheLastSeparatorBeforeTheEnd) {
    TGeneralFunctions gf;
    struct Case {
        const char* path;
        const char* name;
        const char* folder;  // what pFilePath holds afterwards; it starts as "keep"
    } cases[] = {
        {"C:\\dir\\file.txt", "file.txt", "C:\\dir\\"},
        {"/srv/in/data.csv", "data.csv", "/srv/in/"},
        {"file.txt", "file.txt", "keep"},
        {"dir\\", "", "keep"},
        {"a/b\\", "b\\", "a/"},
    };
    for (const Case& c : cases) {
        // Set afresh for each case, since a path that is not split must leave this value as it
        // was.
        std::string folder = "keep";
        EXPECT_EQ(gf.ReadFileName(c.path, folder), c.name) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
    }
}

TEST(TGeneralFunctionsText, TwoValuedTextsAndEmptyValues) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.Bool2Str(true), "t");
    EXPECT_EQ(gf.Bool2Str(false), "f");
    // Only the single letter counts, in either case; the word "true" is false.
    EXPECT_TRUE(gf.Str2Bool("T"));
    EXPECT_FALSE(gf.Str2Bool("true"));
    // Blank text and the word null, in any case and with blanks around it, are empty for each type
    // tried here. A date is also empty when only its separators are left, but the same text as a
    // character value is not.
    struct Case {
        const char* value;
        const char* type;
        const char* expected;
    } cases[] = {
        {" NULL ", "c", "T"}, {"null", "n", "T"}, {"", "d", "T"},   {"  ", "c", "T"},
        {"0", "n", "F"},      {"/  /", "d", "T"}, {"/  /", "D", "T"}, {"/  /", "c", "F"},
        {"-  -", "d", "F"},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.IsEmptyValue(c.value, c.type), c.expected) << c.value << c.type;

    // The separators that make up an empty date are the object's own: "-  -" was a value above and
    // is empty here.
    TFormatSettings hyphen;
    hyphen.DateSeparator = '-';
    TGeneralFunctions other(hyphen);
    EXPECT_EQ(other.IsEmptyValue("-  -", "d"), "T");
}

TEST(TGeneralFunctionsText, ReadListFileFindsTheNameIgnoringCase) {
    test::TempDir dir;
    // The file starts with a UTF-8 byte order mark and mixes both kinds of line end. Finding
    // "server" shows that the mark does not become part of the first name, and "db1" that no
    // carriage return stays in the value.
    dir.write("list.txt", "\xEF\xBB\xBFServer=db1\r\nPort=5432\nempty=\r\n");
    const std::string path = dir.file("list.txt");
    TGeneralFunctions gf;
    EXPECT_EQ(gf.ReadListFile(path, "server"), "db1");
    EXPECT_EQ(gf.ReadListFile(path, "PORT"), "5432");
    EXPECT_EQ(gf.ReadListFile(path, "empty"), "");
    // A missing name, a missing file and an entry without a value all give an empty text, so a
    // caller cannot tell them apart.
    EXPECT_EQ(gf.ReadListFile(path, "missing"), "");
    EXPECT_EQ(gf.ReadListFile(dir.file("none.txt"), "server"), "");
}

// A client dataset searched for a number: the first match from the top, the cursor left on it.
TEST(TGeneralFunctionsText, QueryLocateStopsAtTheFirstRowHoldingTheNumber) {
    test::PgTestDatabase pg;
    pg.Exec("create table t (id int, amount numeric(10,2), note varchar(10))");
    pg.Exec("insert into t values (1, 12.5, 'x'), (2, 7, 'y'), (3, 12.5, 'z'), (4, null, 'w')");
    test::TempDir dir;
    TGeneralFunctions gf;
    gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
    // Declared before q, like gf, because q is given pointers to both and must be destroyed first.
    TConnection record;
    test::OpenPgRecord(record, pg.name());
    TXDS q("q", &record, &gf);
    q.SetSqlText("select id, amount, note from t order by id");
    q.open();
    q.next();
    q.next();  // the search starts at the first row, not at the cursor
    // Rows 1 and 3 both hold 12.5; id 1 shows that the search went back to the top and stopped at
    // the first match.
    EXPECT_TRUE(gf.QueryLocate(q, "amount", 12.5));
    EXPECT_EQ(q.fieldbyname("id")->value, "1");
    EXPECT_TRUE(gf.QueryLocate(q, "id", 3));
    EXPECT_EQ(q.fieldbyname("note")->value, "z");
    EXPECT_FALSE(gf.QueryLocate(q, "amount", 0));  // an empty value is no zero
    // A failed search runs through all rows and leaves the cursor at the end, not where it was
    // before.
    EXPECT_TRUE(q.eof());
    EXPECT_FALSE(gf.QueryLocate(q, "note", 1));  // texts that are no numbers match nothing
    EXPECT_THROW(gf.QueryLocate(q, "missing", 1), db::Error);
}

}  // namespace
}  // namespace kv
