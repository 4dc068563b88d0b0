/*
 * Checks the text side of a report query: formatting cell values, filling {name} placeholders in
 * captions, and reading one cell back by row number or by key. Cells come from three sources, the
 * string grid, the XML data and the JSON rows; the tests move between them by detaching the grid
 * and switching on web output. The caption tests share the columns, row values and variables set
 * up in one fixture constructor, so a change there shifts their expected strings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportGridFixture.h"

namespace kv {
namespace {

using test::GridColumn;
using test::Level;
using test::Sql;

class ReportLookup : public test::ReportGrid {};

TEST_F(ReportLookup, FormatValueCutsDecimalsAndLeavesTextsThatAreNoNumber) {
    struct Case {
        std::string value;
        int decimals;
        bool commas;
        std::string expected;
    };
    // Decimals are cut, not rounded: 2.678 gives 2.67, not 2.68. Missing ones are padded with
    // zeros, but with 0 decimals 1.25 keeps its fraction.
    for (const Case& c : {Case{"2.678", 2, false, "2.67"}, Case{"7", 2, false, "7.00"}, Case{"7", 0, false, "7"},
                          Case{"1.25", 0, false, "1.25"}, Case{"1,234.5", 2, true, "1,234.50"},
                          Case{"-0.5", 3, false, "-0.500"}, Case{"", 2, false, ""}, Case{"abc", 2, true, "abc"}})
        EXPECT_EQ(q->FormatValue(c.value, c.decimals, c.commas), c.expected) << c.value;
    // Eight calls may log one line in total, so values that format normally must not log.
    EXPECT_EQ(ErrorLines("\\uOmbrinQuery\\FormatValue - "), 1);

    // KvpGetLocaleInfo runs after the separator is changed so that formatting picks it up. With
    // "." between thousands, the comma becomes the decimal sign.
    gf().CurrencySeparator = ".";
    gf().KvpGetLocaleInfo();
    EXPECT_EQ(q->FormatValue("2,678", 2, false), "2,67");
    EXPECT_EQ(q->FormatValue("7", 1, false), "7,0");
    EXPECT_EQ(q->FormatValue("1.234,5", 2, true), "1.234,50");
}

class Captions : public test::ReportGrid {
protected:
    Captions() {
        // NewValues and OldValues run parallel to the columns: index 0 is region, index 1 is city.
        // Header captions read the new values and footer captions the old ones.
        Define("", GridColumn("region", "c", "Region", 50) + GridColumn("city", "c", "City", 50));
        q->NewValues.Add(" N ");
        q->NewValues.Add("A");
        q->OldValues.Add("S");
        q->OldValues.Add("B");
        for (const auto& [name, value] : {std::pair{"x", "vx"}, std::pair{"y", "vy"}, std::pair{"z", "{x}"},
                                          std::pair{"self", "{self}"}, std::pair{"blank", ""}})
            q->parser->RegisterVar(name, 'c', value);
    }
};

TEST_F(Captions, PlaceholdersTakeColumnValuesExpressionsAndTheFactor) {
    struct Case {
        std::string heading, caption, expected;
    };
    // A placeholder that is the whole caption gives the bare value. With text beside it the
    // trimmed value gets a space on both sides, so "Total {region}" has two spaces before S.
    for (const Case& c : {Case{"headercaption", "Region{region}", "Region N "},
                          Case{"footercaption", "Total {region}", "Total  S "},
                          Case{"footercaption", "{city}", "B"},
                          Case{"groupcaption", "{x}", "vx"},
                          Case{"headercaption", "Amount{factor}", "Amount  in Actuals "},
                          Case{"columncaption", "No placeholder", "No placeholder"}})
        EXPECT_EQ(q->RePlaceCaption(c.heading, c.caption), c.expected) << c.caption;
    q->Factor = 1000;
    EXPECT_EQ(q->RePlaceCaption("headercaption", "{factor}"), " in 1000's");
    // While a report is built, captions keep their placeholders.
    q->build = true;
    EXPECT_EQ(q->RePlaceCaption("headercaption", "{x}"), "{x}");
}

// What a value puts into the caption is never read for placeholders again.
TEST_F(Captions, EachPlaceholderIsFilledOnceAndValuesAreNotScannedAgain) {
    EXPECT_EQ(q->RePlaceCaption("headercaption", "A{x}B{y}C"), "A vx B vy C");
    EXPECT_EQ(q->RePlaceCaption("headercaption", "T{z}"), "T {x} ");
    EXPECT_EQ(q->RePlaceCaption("headercaption", "{self}"), "{self}");
    // Without a closing brace nothing is replaced.
    EXPECT_EQ(q->RePlaceCaption("headercaption", "A{x" + std::string(3, 'b')), "A{xbbb");
    // No more than 100 characters survive after the filled {x}. A tail of 100 leaves no room for
    // {y}; a tail of 98 leaves room for "{y", which has no closing brace and so stays as text.
    const std::string tail(100, 'b');
    EXPECT_EQ(q->RePlaceCaption("headercaption", "A{x}" + tail + "{y}"), "A vx " + tail);
    EXPECT_EQ(q->RePlaceCaption("headercaption", "A{x}" + tail.substr(2) + "{y}"), "A vx " + tail.substr(2) + "{y");
}

TEST_F(Captions, AnEmptyColumnCaptionFallsBackToTheParentsVariable) {
    // With no parent evaluator the fallback is the variable's own name. Only column captions fall
    // back; a header caption stays empty.
    EXPECT_EQ(q->RePlaceCaption("columncaption", "{blank}"), "blank");
    EXPECT_EQ(q->RePlaceCaption("headercaption", "{blank}"), "");
    TOmbrinEVAL parent(TEvalServices{gf(), dbm.get(), store.get()});
    parent.RegisterVar("blank", 'c', "From parent");
    q->ParentParser = &parent;
    EXPECT_EQ(q->RePlaceCaption("columncaption", "{blank}"), "From parent");
    EXPECT_EQ(q->ParentVarValue("other"), "other");
    // Column names are matched with their case here.
    EXPECT_EQ(q->GetColData("city"), q->Cols[1].get());
    EXPECT_EQ(q->GetColData("City"), nullptr);
}

TEST_F(ReportLookup, GetRCellCountsDataRowsOfTheGrid) {
    Run("<a8>0</a8>", GridColumn("region", "c", "Region", 100) +
                          GridColumn("amount", "n", "Amount", 100, "<a8>true</a8><a10>true</a10>") +
                          Level("region", 0, "<a4>{region}</a4><a5>Total</a5>") +
                          Sql("q1", "reportsql", "select * from (values ('N', 1), ('N', 1234), ('S', 3)) v(region, amount)"));
    // Grid row 3 is data row 2, because heading and level rows are not counted. The grid shows
    // 1,234, while the lookup returns the number without its comma.
    EXPECT_EQ(grid.Cell(2, 3), "1,234");
    EXPECT_EQ(q->parser->OnGetRCell("amount", 2), "1234");
    EXPECT_EQ(q->DoGetRCell("amount", 3), "3");
    EXPECT_EQ(q->DoGetRCell("region", 1), "N");
    EXPECT_EQ(q->DoGetRCell("amount", 0), "");
    EXPECT_EQ(q->DoGetRCell("amount", 4), "");
}

TEST_F(ReportLookup, CellsOfTheXmlOutputAreReadByRowNumberOrByKey) {
    // Without a grid the cells come from Data. The stotal row is skipped, while an empty or absent
    // kvrowtype marks a data row, so row 1 is the one with 1,000.
    q->SetStringGrid(nullptr);
    q->Data.load_string(
        "<data><row><kvrowtype>stotal</kvrowtype><amount>9</amount><id>a</id></row>"
        "<row><kvrowtype/><amount>1,000</amount><id>a</id></row><row><amount>2</amount><id> b </id></row></data>");
    EXPECT_EQ(q->DoGetRCell("amount", 1), "1000");
    EXPECT_EQ(q->DoGetRCell("amount", 2), "2");
    EXPECT_EQ(q->DoGetRCell("amount", 3), "");
    EXPECT_EQ(q->DoGetRCell("amount", 0), "");
    // Column names ignore case and key values are trimmed, but the key's case counts: "B" does not
    // find "b".
    EXPECT_EQ(q->GetCell("AMOUNT", "ID", "b"), "2");
    EXPECT_EQ(q->GetCell("amount", "id", " a"), "1000");
    EXPECT_EQ(q->GetCell("amount", "id", "B"), "");
}

TEST_F(ReportLookup, CellsOfTheWebRowsAreReadByRowNumberOrByKey) {
    q->ShowAsJsonForWeb = true;
    q->SetStringGrid(nullptr);
    q->JsonArray = json::Array::New();
    const auto row = [&](std::vector<std::pair<std::string, std::string>> members) {
        auto object = json::Object::New();
        for (const auto& [name, value] : members) object->PutAlways(name, value);
        q->JsonArray->Add(object);
    };
    row({{"kvrowtype", "stotal"}, {"amount", "9"}, {"id", "x"}});
    row({{"amount", "1,000"}, {"id", "A"}});
    row({{"amount", "2"}, {"id", "b"}});
    EXPECT_EQ(q->DoGetRCell("amount", 1), "1000");
    // Unlike the XML rows, a number past the end gives the last data row.
    EXPECT_EQ(q->DoGetRCell("amount", 7), "2");
    EXPECT_EQ(q->DoGetRCell("amount", 0), "");
    EXPECT_EQ(q->DoGetRCell("nosuch", 1), "");
    // Keys ignore case here, so " a " finds "A". The key x exists only in the stotal row and is
    // not found.
    EXPECT_EQ(q->GetCell("amount", "id", " a "), "1000");
    EXPECT_EQ(q->GetCell("amount", "id", "x"), "");
}

}  // namespace
}  // namespace kv
