/*
 * Checks that ReadWorksheetTable turns a workbook's first sheet into a db::Result, with column
 * names from the first row and data from the rows below. The workbooks are either written into a
 * temporary folder by WriteXlsx or taken from saved fixtures, and results are compared as names
 * and as rows of optional strings. The last test calls ReadWorkbookSheet directly with both sheet
 * choices, setting the table's choice of sheet beside that of the CSV conversion.
 */
#include "platform/office/WorksheetTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/office/SheetReaders.h"
#include "platform/rtl/Exception.h"
#include "support/SmallXlsx.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv::office {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Row = std::vector<std::optional<std::string>>;

std::vector<std::string> Names(const db::Result& table) {
    std::vector<std::string> names;
    for (const db::Column& c : table.columns) names.push_back(c.name);
    return names;
}

// The first sheet is taken even when the workbook was saved with another in front.
TEST(WorksheetTable, TheFirstSheetsFirstRowNamesTheColumnsOfTheRowsBelow) {
    test::TempDir dir;
    TFormatSettings fs;
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.DateSeparator = '-';
    // The last argument puts the second sheet (index 1) in front, so a reader that followed the
    // active sheet would return "wrong sheet". The cell "=1234.5" comes back as 1234.5, and
    // "@45306" as the date of that day count, 2024-01-15.
    test::WriteXlsx(dir.file("book.xlsx"),
                    {{{"Order", "", "Paid on"}, {"N1", "=1234.5", "@45306"}, {"N2", "", ""}},
                     {{"wrong sheet"}}},
                    1);
    const db::Result table = ReadWorksheetTable(dir.file("book.xlsx"), fs);
    // A blank heading still needs a column name: the second column gets F2, from its position
    // counted from 1.
    EXPECT_THAT(Names(table), ElementsAre("Order", "F2", "Paid on"));
    EXPECT_THAT(table.rows, ElementsAre(Row{"N1", "1234.5", "2024-01-15"}, Row{"N2", "", ""}));

    const db::Result xls = ReadWorksheetTable(test::FixturePath("office/types.xls"), TFormatSettings());
    EXPECT_THAT(Names(xls), ElementsAre("Name", "Amount", "Count", "Paid on", "At", "Time"));
    // Must hold before rows[0] is read. The sheet has five rows, so four remain below the
    // headings, the wholly blank one among them.
    ASSERT_EQ(xls.rows.size(), 4u);
    EXPECT_EQ(xls.rows[0], (Row{"Smith, John", "1234.5", "42", "15/01/2024", "15/01/2024 08:30:05", "18:00:00"}));
}

// A worksheet's formula cells give the results the workbook holds, in an .xls as in the
// same sheet saved as .xlsx (both saved by the office suite).
TEST(WorksheetTable, FormulaCellsOfAnXlsGiveTheRowsOfTheSameSheetSavedAsXlsx) {
    for (const char* name : {"formulas", "order_formulas"}) {
        const std::string path = test::FixturePath("office/") + name;
        const db::Result xls = ReadWorksheetTable(path + ".xls", TFormatSettings());
        const db::Result xlsx = ReadWorksheetTable(path + ".xlsx", TFormatSettings());
        EXPECT_EQ(Names(xls), Names(xlsx)) << name;
        EXPECT_EQ(xls.rows, xlsx.rows) << name;
    }
    // Spelled out because the comparison above would also pass if both readers made the same
    // mistake.
    const db::Result order = ReadWorksheetTable(test::FixturePath("office/order_formulas.xls"), TFormatSettings());
    EXPECT_THAT(order.rows, ElementsAre(Row{"SO-F-1", "01/02/2026", "Birch Foods", "Confirmed", "PEN-X", "8", "3.3"}));
}

TEST(WorksheetTable, AnEmptySheetHasNoColumnsAndAWorkbookWithoutSheetsOrAFileOfNoWorkbookRaises) {
    test::TempDir dir;
    // One sheet without rows, unlike the empty list further down, which makes a workbook with no
    // sheet at all.
    test::WriteXlsx(dir.file("empty.xlsx"), {{}});
    const db::Result table = ReadWorksheetTable(dir.file("empty.xlsx"), TFormatSettings());
    EXPECT_TRUE(table.columns.empty());
    EXPECT_TRUE(table.rows.empty());

    // A workbook without any sheet is told apart from a broken one.
    test::WriteXlsx(dir.file("none.xlsx"), {});
    EXPECT_THROW(ReadWorksheetTable(dir.file("none.xlsx"), TFormatSettings()), EWorkbookWithoutSheet);

    // Plain text under an .xlsx name: the extension alone does not make it a workbook.
    dir.write("orders.xlsx", "ordno,qty\r\n");
    try {
        ReadWorksheetTable(dir.file("orders.xlsx"), TFormatSettings());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr("is not an Excel workbook"));
    }
}

TEST(WorksheetTable, TheCsvConversionKeepsTakingTheActiveSheet) {
    test::TempDir dir;
    test::WriteXlsx(dir.file("book.xlsx"), {{{"first"}}, {{"front"}}}, 1);
    std::vector<std::string> seen;
    // Both calls append the first cell of each row to the same list, so its order shows which
    // sheet each choice read: Active gives "front", First gives "first".
    ReadWorkbookSheet(dir.file("book.xlsx"), TFormatSettings(), SheetChoice::Active,
                      [&](const std::vector<std::string>& cells) { seen.push_back(cells.at(0)); });
    ReadWorkbookSheet(dir.file("book.xlsx"), TFormatSettings(), SheetChoice::First,
                      [&](const std::vector<std::string>& cells) { seen.push_back(cells.at(0)); });
    EXPECT_THAT(seen, ElementsAre("front", "first"));
}

}  // namespace
}  // namespace kv::office
