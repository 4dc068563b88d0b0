/*
 * Checks how a PDF print turns the SQL data sources of its layout into lines, pages and log
 * entries. Most tests build a small layout, run it, and then read the result in several places:
 * the row counts set on the source nodes, the lines in FromSQLResultSet, the text of the pages and
 * the error log. The lookup and brace tests need no run, so they fill the result lines or field
 * values themselves and call the print object directly. The parameterised test at the end goes
 * without the fixture and repeats its check on PostgreSQL and MariaDB.
 */
#include <gtest/gtest.h>

#include "documents/HostileFieldValues.h"
#include "documents/PdfPrintFixture.h"
#include "documents/uPDFPrint.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

using test::LayoutParts;
using test::Textbox;

// A grid of one or two columns bound to a data source.
std::string Grid(const std::string& tag, int top, const std::string& source, const std::string& more,
                 const std::string& columns = R"(cols="1" colnames="n," colwidths="100," coltypes="c," heading="No,")") {
    // The text in more is pasted in as raw attributes, so a test adds only what it varies, such as
    // fixedrows, and must write the quotes itself.
    return "<" + tag + " name=\"" + tag + "\" type=\"grid\" top=\"" + std::to_string(top) +
           "\" left=\"10\" width=\"300\" height=\"20\" rowheight=\"15\" datasource=\"" + source + "\" startrow=\"0\" " +
           columns + " " + more + "/>";
}

// The rows are the numbers 1 to n in order, so the last value also tells how many rows arrived.
std::string Series(int n) { return "select g as n from generate_series(1," + std::to_string(n) + ") g order by g"; }

class PDFPrintDataTest : public test::PdfPrintFixture {
protected:
    // Finds a source by its name attribute. When none matches, the empty node returned reads as
    // empty attributes, so a misspelt name shows up as "" in a comparison and not as a crash.
    pugi::xml_node Source(const char* name) {
        for (pugi::xml_node s : layout.document_element().child("datasource").child("sqls").children())
            if (std::string(s.attribute("name").value()) == name) return s;
        return {};
    }
    std::string SourceAttr(const char* name, const char* attr) { return Source(name).attribute(attr).value(); }
    // Lists one column of one source in line order. T: marks the first line of a row and F: a
    // continuation line; lines without a cell of exactly this name are skipped, so the size counts
    // cells rather than lines.
    std::vector<std::string> Column(const std::string& source, const std::string& column) {
        std::vector<std::string> values;
        for (const TPdfDataLine& line : print->FromSQLResultSet) {
            if (line.source != source) continue;
            for (const auto& [name, value] : line.cells)
                if (name == column) values.push_back(std::string(line.first ? "T:" : "F:") + value);
        }
        return values;
    }
};

TEST_F(PDFPrintDataTest, FloatingPointValuesShowTwoDecimals) {
    LayoutParts parts;
    // 12 gains its decimals, and the null comes out as 0.00 rather than as an empty text.
    parts.sqls = R"(<s name="amts">select x.amt from (values (1, 12::float8), (2, 12.5::float8), (3, null::float8)) as x(k, amt) order by x.k</s>)";
    parts.pages = {Textbox("a", 10, "x")};
    Create(parts);
    EXPECT_EQ(Column("amts", "amt"), (std::vector<std::string>{"T:12.00", "T:12.50", "T:0.00"}));
}

TEST_F(PDFPrintDataTest, FixedGridsAreFilledToWholePages) {
    struct Case {
        int rows;
        std::string fixedrows;
        // With fixedrows 10 and one title row, longer results fill pages of nine: 25 rows need 2
        // blanks to reach 27, and 27 need none. Just 3 rows are filled up to 10 lines. An empty
        // fixedrows adds nothing.
        int blanks;
    } cases[] = {{3, "10", 7}, {25, "10", 2}, {27, "10", 0}, {3, "", 0}};
    for (const Case& c : cases) {
        LayoutParts parts;
        parts.sqls = "<s name=\"nums\">" + Series(c.rows) + "</s>";
        parts.pages = {Grid("g", 100, "nums", "fixedrows=\"" + c.fixedrows + "\"")};
        Create(parts);
        const int lines = c.rows + c.blanks;
        EXPECT_EQ(SourceAttr("nums", "rows"), std::to_string(lines)) << c.rows;
        EXPECT_EQ(SourceAttr("nums", "trcount"), "1");
        // srows counts the title row as well as the data and filler lines.
        EXPECT_EQ(SourceAttr("nums", "srows"), std::to_string(lines + 1));
        EXPECT_EQ(Column("nums", "n").size(), static_cast<std::size_t>(lines));
        // A filler line counts as the first line of a row, with an empty value, hence a bare T: at
        // the end.
        EXPECT_EQ(Column("nums", "n").back(), c.blanks ? "T:" : "T:" + std::to_string(c.rows));
    }
}

TEST_F(PDFPrintDataTest, FixedRowsOfOnlyTitleRowsAreLoggedAndTheGridIsNotFixed) {
    LayoutParts parts;
    parts.sqls = "<s name=\"nums\">" + Series(40) + "</s>";
    // One fixed row less the one title row leaves no room for data, so no page size can be worked
    // out from it.
    parts.pages = {Grid("g", 100, "nums", "fixedrows=\"1\"")};
    Create(parts);
    EXPECT_NE(ErrorLog().find("\\uPDFPrint\\ExecuteDataSource - The grid bound to the data source nums has fixedrows 1"),
              std::string::npos);
    EXPECT_EQ(SourceAttr("nums", "rows"), "40");  // no filler lines
    EXPECT_EQ(SourceAttr("nums", "srows"), "41");
    // Not fixed: the grid runs to the end of the details area, not one row per page.
    EXPECT_EQ(PageCount(), 1);
}

TEST_F(PDFPrintDataTest, WideValuesWrapOverContinuationLinesOfTheirOwnRow) {
    LayoutParts parts;
    parts.sqls = R"(<s name="lines">select x.a, x.b from (values (1, 'alpha beta gamma delta epsilon', 'x'), (2, 'y', 'zeta eta theta iota kappa')) as x(k, a, b) order by x.k</s>)";
    parts.pages = {Grid("g", 100, "lines", "",
                        R"(cols="2" colnames="a,b," colwidths="50,50," coltypes="c,c," heading="A,B,")")};
    Create(parts);
    const std::vector<std::string> a = Column("lines", "a"), b = Column("lines", "b");
    // The indexed checks below read a[1] and b[1], so the test must stop here if the lines are too
    // few.
    ASSERT_GE(a.size(), 4u);
    EXPECT_EQ(a[0].substr(0, 2), "T:");
    EXPECT_EQ(a[1].substr(0, 2), "F:");
    EXPECT_EQ(b[1], "F:");  // the other column is empty on continuation lines
    // The second row's lines hold nothing of the first row's wrapped value.
    std::size_t second = 0;
    while (second < a.size() && a[second] != "T:y") ++second;
    // Without this stop, a missing second row would leave the loop below with nothing to check,
    // and it would pass.
    ASSERT_LT(second, a.size());
    for (std::size_t i = second + 1; i < a.size(); ++i) EXPECT_EQ(a[i], "F:") << i;
    EXPECT_EQ(SourceAttr("lines", "rows"), std::to_string(a.size()));
    EXPECT_NE(PageText(1).find("alpha"), std::string::npos);
}

TEST_F(PDFPrintDataTest, FailingSourcesAreLoggedAndTheDocumentGoesOn) {
    LayoutParts parts;
    parts.sqls = "<s name=\"none\">select 1 as n where 1=0</s><s name=\"bad\">select * from no_such_table</s><s name=\"ok\">" +
                 Series(2) + "</s>";
    // A name-and-value source must give two columns: the name, then its value. The first statement
    // gives three and is there to be ignored.
    parts.namevalue = R"(<v name="three">select 'k', 'v', 'w'</v><v name="two">select 'currency' as k, 'EUR' as v</v>)";
    parts.pages = {Grid("g", 100, "none", "") + Textbox("a", 300, "{currency}")};
    Create(parts);
    EXPECT_NE(ErrorLog().find("\\uPDFPrint\\ExecuteDataSource - The data source none returned no rows"), std::string::npos);
    EXPECT_NE(ErrorLog().find("\\uPDFPrint\\ExecuteDataSource - "), std::string::npos);
    EXPECT_EQ(SourceAttr("none", "trcount"), "1");
    EXPECT_EQ(SourceAttr("none", "rows"), "");
    EXPECT_EQ(Column("ok", "n").size(), 2u);
    EXPECT_EQ(print->GetSQLValue("k"), "");  // three columns add nothing
    EXPECT_EQ(print->GetSQLValue("currency"), "EUR");
    EXPECT_NE(PageText(1).find("EUR"), std::string::npos);
    EXPECT_NE(PageText(1).find("No"), std::string::npos);  // the grid shows its title row only
}

TEST_F(PDFPrintDataTest, TotalsSumOneSourceAndShowNothingForZero) {
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "x")};
    TPDFPrint& p = Make(parts);
    // Only 10.5 and 4.5 count, giving 15: column names match in either case, a line without the
    // column is passed over, and the 100 belongs to another source.
    p.FromSQLResultSet = {{"amts", true, {{"amt", "10.5"}}}, {"amts", false, {{"other", "3"}}},
                          {"amts", true, {{"AMT", "4.5"}}}, {"other", true, {{"amt", "100"}}},
                          {"zero", true, {{"amt", "0"}}},   {"words", true, {{"amt", "ten"}}}};
    EXPECT_EQ(p.GetSQLTotal("amt", "amts"), "15");
    EXPECT_EQ(p.GetSQLTotal("amt", "zero"), "");
    EXPECT_EQ(p.GetSQLTotal("amt", "none"), "");
    // Text that is no number raises instead of counting as zero.
    EXPECT_THROW(p.GetSQLTotal("amt", "words"), Exception);
}

TEST_F(PDFPrintDataTest, ValuesKeepTheirSeparatorsAndLength) {
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "x")};
    TPDFPrint& p = Make(parts);
    const std::string longText(600, 'x');
    p.FromSQLResultSet = {{"p_2Fields", true, {{"note", "a$$b__c"}, {"long", longText}}},
                          {"items", true, {{"note", "first"}}}};
    // Without a source name the lookup ignores case and takes the value from the first line here,
    // although items has a note too.
    EXPECT_EQ(p.GetSQLValue("NOTE"), "a$$b__c");
    EXPECT_EQ(p.GetRecordSQLValue("long", "p_2Fields"), longText);
    EXPECT_EQ(p.GetRecordSQLValue("note", "items"), "first");
}

TEST_F(PDFPrintDataTest, BracesInConstantsShowFieldValues) {
    Value("docno", "SO-9");
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "x")};
    TPDFPrint& p = Make(parts);
    struct Case {
        std::string text, shown;
    } cases[] = {{"No {docno}", "No SO-9 "},   {"{ docno }/{docno}", "SO-9/SO-9 "}, {"sum {#amt}.", "sum . "},
                 {"open {docno", "open {docno "}, {"", " "}};
    for (const Case& c : cases) {
        // ExpandBraces changes its argument in place, so it works on a copy and the case text
        // stays intact for the failure message.
        std::string text = c.text;
        p.ExpandBraces(text);
        EXPECT_EQ(text, c.shown) << c.text;
    }
}

TEST_F(PDFPrintDataTest, FieldValuesReachSourceStatementsOnlyAsSafeSql) {
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "x")};
    TPDFPrint& p = Make(parts);
    Value("docno", "O'Brien");
    Value("customer", "x or 1=1");
    Value("status", "12.5");
    // Inside quotes the apostrophe is doubled; outside them 12.5 may stand bare because it is a
    // number.
    EXPECT_EQ(p.ExpandSQLBraces("select * from t where a='{docno}' and b={status}"),
              "select * from t where a='O''Brien' and b=12.5");
    // Bare, this value would add a condition to the statement, so it is refused.
    EXPECT_THROW(p.ExpandSQLBraces("select * from t where a={customer}"), Exception);
    // The last brace has no partner and is kept as plain text, while the placeholder before it is
    // still filled.
    EXPECT_EQ(p.ExpandSQLBraces("select '{docno}' from t where c='{'"), "select 'O''Brien' from t where c='{'");

    // A refused value fails that source only.
    parts.sqls = R"(<s name="bad">select 1 as n where 1={customer}</s><s name="ok">select 'shown' as w</s>)";
    parts.pages = {Textbox("a", 10, "{w}")};
    Create(parts);
    EXPECT_NE(ErrorLog().find("neither a number nor a name"), std::string::npos);
    EXPECT_NE(PageText(1).find("shown"), std::string::npos);
}

TEST_F(PDFPrintDataTest, TitlesWrapIntoTitleRowsAndFootersFollowTheGrid) {
    LayoutParts parts;
    parts.sqls = "<s name=\"nums\">" + Series(2) + "</s>";
    parts.pages = {Grid("g", 100, "nums", R"(footline="false")",
                        R"(cols="2" colnames="n,m," colwidths="30,100," coltypes="n,c," heading="Quantity delivered,Item,")")};
    Create(parts);
    // "Quantity delivered" is too wide for a column of 30 and runs on into further title rows;
    // only the first of them is marked first, and it holds the whole of "Item".
    ASSERT_GE(print->grid_titles.size(), 2u);
    EXPECT_TRUE(print->grid_titles[0].first);
    EXPECT_FALSE(print->grid_titles[1].first);
    EXPECT_EQ(print->grid_titles[0].cells[1], "Item");
    EXPECT_EQ(SourceAttr("nums", "trcount"), std::to_string(print->grid_titles.size()));
    ASSERT_EQ(print->grid_foot.size(), 1u);
    EXPECT_FALSE(print->grid_foot[0].closing);
    // No break fits within 7 characters, so the word itself is cut. In the next case the piece
    // ends after the comma and keeps it, although 8 characters were allowed.
    EXPECT_EQ(print->NextTitlePiece("Quantity delivered", 7), "Quantit");
    EXPECT_EQ(print->NextTitlePiece("Net,amount", 8), "Net,");
    EXPECT_EQ(print->NextTitlePiece("abc", 8), "abc");
}

TEST_F(PDFPrintDataTest, CopiedRecordSourcesFeedTheirOwnTextboxes) {
    LayoutParts parts;
    parts.sqls = R"(<s name="Fields">select 'who {docno}' as who</s>)";
    parts.pages = {Textbox("a", 10, "", R"(field="who" sourcesql="Fields")") +
                   Textbox("b", 40, "", R"(field="pageno" sourcesql="Fields")")};
    TPDFPrint& made = Make(parts);
    for (const char* id : {"1", "2", "3"}) made.pglist.Add(id);
    // Called with each record's id to load its values; docno becomes R1, R2 and R3, so the text of
    // a page shows whose data its source statement was expanded with.
    made.SetStoreData = [this](TRecordId id) { Value("docno", "R" + std::to_string(id)); };
    made.CreatePDF();
    ASSERT_EQ(PageCount(), 3);
    EXPECT_NE(PageText(1).find("who R1"), std::string::npos);
    EXPECT_NE(PageText(3).find("who R3"), std::string::npos);
    // A statement expanded once and reused for later records would still show R1 here.
    EXPECT_EQ(PageText(3).find("R1"), std::string::npos);
}

// A data source's statement selects what its author wrote, whatever the order holds: a
// backslash that MariaDB reads as an escape cannot end the literal it stands in.
class PDFPrintSourceOn : public ::testing::TestWithParam<test::Server> {};

TEST_P(PDFPrintSourceOn, EachFieldValueSelectsOnlyItsOwnRow) {
    test::ValidateSession s(GetParam());
    // The print object gets the session's connection and field values directly, since
    // ExpandSQLBraces needs no layout. The quoting has to suit the server behind that connection.
    TPDFPrint print(s.store.dbm.get());
    print.storedata = s.st.get();
    test::ExpectEachValueSelectsOnlyItsOwnRows(
        s, [&](const std::string& sql) { return print.ExpandSQLBraces(sql); }, false);
}

INSTANTIATE_TEST_SUITE_P(Servers, PDFPrintSourceOn, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
