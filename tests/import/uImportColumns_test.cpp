// The columns of a delimited line and the lines of a column map.
#include "import/uImportColumns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import/uColumnMap.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

// Columns count from 1; number 0 and a number past the last column give an empty text rather than
// an error.
TEST(ImportColumns, PlainColumnsAreTheUntrimmedTextsBetweenSeparators) {
    struct Case {
        std::string line, separator;
        int n;
        std::string value;
    } cases[] = {
        {"a, b ,,d", ",", 2, " b "}, {"a, b ,,d", ",", 3, ""}, {"a, b ,,d", ",", 4, "d"},
        {"a, b ,,d", ",", 5, ""},    {"a,b", ",", 0, ""},     {"x\ty", "\t", 2, "y"},
        {"a\xC2\xA6" "b", "\xC2\xA6", 2, "b"},  // a separator of two bytes, one character
        {"a;b", ",", 1, "a;b"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetPlainColumn(c.line, c.n, c.separator), c.value) << c.line << " " << c.n;
}

// GetQuotedColumn returns the raw field with the separator before it; QuotedColumnValue also drops
// that separator and the outer quotes and halves the inner pairs, so ,"""x" becomes "x.
TEST(ImportColumns, QuotedFieldsSplitOnlyBetweenQuotesAndLoseOneQuoteOfEachPair) {
    const std::string line = "\"a,1\",\"say \"\"hi\"\"\",\"\"\"x\"";
    struct Case {
        std::string separator, line;
        int n;
        std::string field, value;
    } cases[] = {
        {",", line, 1, "\"a,1\"", "a,1"},
        {",", line, 2, ",\"say \"\"hi\"\"\"", "say \"hi\""},
        {",", line, 3, ",\"\"\"x\"", "\"x"},
        {",", line, 4, "", ""},
        // The boundary appended to the line is the line's own separator, so the last
        // field is found whatever the separator.
        {";", "\"a\";\"b\"", 2, ";\"b\"", "b"},
        {",", "1,\"a\",2", 2, "", ""},  // every field must be quoted
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetQuotedColumn(c.line, c.n, c.separator), c.field) << c.line << " " << c.n;
        EXPECT_EQ(QuotedColumnValue(c.line, c.n, c.separator), c.value) << c.line << " " << c.n;
    }
}

// Halving rounds down: the runs of 1, 2, 3 and 4 quotes here leave 0, 1, 1 and 2.
TEST(ImportColumns, UnquoteTextHalvesEveryRunOfQuotes) {
    EXPECT_EQ(UnquoteText("a\"b\"\"c\"\"\"d\"\"\"\""), "ab\"c\"d\"\"");
    EXPECT_EQ(UnquoteText(""), "");
}

TEST(ImportColumns, ASeparatorIsOneCharacterOfAnyLength) {
    EXPECT_TRUE(IsOneCharacter(","));
    EXPECT_TRUE(IsOneCharacter("\xC2\xA6"));
    EXPECT_FALSE(IsOneCharacter(",,"));
    EXPECT_FALSE(IsOneCharacter(""));
    // A continuation byte without its lead byte is not a character in UTF-8.
    EXPECT_FALSE(IsOneCharacter("\xA6"));
}

// Both sides are trimmed, the text after the given separator on the left is the row, and a leading
// + marks an expression. A line without an equals sign takes over the right side of the line
// before it, so note repeats +ordqty*2.
TEST(ColumnMap, LinesSplitAtTheFirstEqualsSignAndInheritTheRightSide) {
    TStringList map;
    map.SetText(" ordno = col_1\nordqty;2=col_ 3\nordamt=+ordqty*2\nnote\nx=a=b");
    const std::vector<TColumnMapLine> lines = ParseColumnMap(map, ";");
    // Fatal, because the loop below indexes the five cases by line number.
    ASSERT_EQ(lines.size(), 5u);
    struct Case {
        std::string left, right, field, row;
        bool expression;
    } cases[] = {
        {"ordno", "col_1", "ordno", "", false},
        {"ordqty;2", "col_ 3", "ordqty", "2", false},
        {"ordamt", "+ordqty*2", "ordamt", "", true},
        {"note", "+ordqty*2", "note", "", true},
        {"x", "a=b", "x", "", false},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(lines[i].Left, c.left) << i;
        EXPECT_EQ(lines[i].Right, c.right) << i;
        EXPECT_EQ(lines[i].FieldName, c.field) << i;
        EXPECT_EQ(lines[i].RowText, c.row) << i;
        EXPECT_EQ(lines[i].IsExpression(), c.expression) << i;
    }
    // The column number is what follows the first four characters, a blank before it allowed:
    // "col_ 3" gives 3. An empty row text means row 1.
    EXPECT_EQ(lines[0].ColumnNo(), 1);
    EXPECT_EQ(lines[1].ColumnNo(), 3);
    EXPECT_EQ(lines[1].RowNo(), 2);
    EXPECT_EQ(lines[0].RowNo(), 1);
    EXPECT_EQ(lines[2].Expression(), "ordqty*2");
    // The first four characters are skipped whatever they are; an expression has no column.
    EXPECT_THROW(lines[2].ColumnNo(), EConvertError);
    // The match ignores case, and the result points into lines, so it is valid only while that
    // vector lives unchanged.
    EXPECT_EQ(FindMapLine(lines, "ORDQTY;2"), &lines[1]);
    EXPECT_EQ(FindMapLine(lines, "ordqty"), nullptr);  // a row suffix prevents the match
}

// There is no earlier line to inherit from, and an empty right side holds no column number.
TEST(ColumnMap, AFirstLineWithoutEqualsSignHasAnEmptyRightSide) {
    TStringList map;
    map.SetText("ordno\nordqty=col_2");
    const std::vector<TColumnMapLine> lines = ParseColumnMap(map, ",");
    EXPECT_EQ(lines[0].Right, "");
    EXPECT_THROW(lines[0].ColumnNo(), EConvertError);
}

}  // namespace
}  // namespace kv
