#include "platform/office/WorkbookCsv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/office/SheetReaders.h"
#include "platform/rtl/Exception.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv::office {
namespace {

using ::testing::HasSubstr;
using Rows = std::vector<std::vector<std::string>>;

// Reads CSV as a client loading it would: quoted fields may hold separators, quotes
// and line breaks; records end in CR LF.
Rows ParseCsv(const std::string& text) {
    Rows rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') rows.back().back() += text[++i];
            else if (c == '"') quoted = false;
            else rows.back().back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    rows.pop_back();  // after the last line end
    return rows;
}

class WorkbookCsv : public ::testing::Test {
protected:
    // Converts a fixture workbook (or a file of the temp folder) and returns the CSV text.
    std::string Convert(const std::string& workbook, const TFormatSettings& fs = TFormatSettings()) {
        std::string error = ConvertWorkbookToCsv(WorkbookPath(workbook), dir.file("out.csv"), fs);
        EXPECT_EQ(error, "");
        return dir.read("out.csv");
    }
    static std::string WorkbookPath(const std::string& name) {
        return name.find('/') == std::string::npos ? test::FixturePath("office/" + name) : name;
    }

    test::TempDir dir;
};

TEST_F(WorkbookCsv, XlsxActiveSheetIsWrittenWithEveryKindOfCellAndCsvQuoting) {
    EXPECT_EQ(Convert("types.xlsx"),
              "Name,Amount,Paid on,Rich note\r\n"
              "\"Smith, John\",1234.5,15/01/2024,\"He said \"\"hi\"\"\"\r\n"
              "\"Line1\nLine2\",,15/02/2024,TRUE\r\n"
              ",,,\r\n"
              "Total,0.3,,\r\n"
              "\"x\ry\",_x0041_, , padded \r\n");
}

TEST_F(WorkbookCsv, NumberFormatsDecideBetweenNumberDateTimeAndDateTimeText) {
    std::map<std::string, std::vector<std::string>> byLabel;
    for (const auto& row : ParseCsv(Convert("formats.xlsx"))) byLabel[row.at(0)] = {row.begin() + 1, row.end()};
    const std::string date = "01/01/2024", time = "18:00:00", both = "01/01/2024 18:00:00", number = "45292.75",
                      hours = "1087026:00:00";
    struct Case {
        std::string label;
        std::string text;
    } cases[] = {
        {"id 14", date}, {"id 15", date}, {"id 16", date}, {"id 17", date},
        {"id 18", time}, {"id 19", time}, {"id 20", time}, {"id 21", time},
        {"id 22", both}, {"id 45", time}, {"id 46", hours}, {"id 47", time},
        {"id 0", number}, {"id 2", number},
        {"yyyy-mm-dd", date}, {"[$-409]d/m/yy h:mm AM/PM;@", both}, {"[h]:mm", hours},
        {"mmm-yy", date}, {"hh:mm", time}, {"mm:ss", time}, {"A/P h", time},
        {"[Magenta]0.00", number}, {"#,##0.00 \"days\"", number}, {"0.0\\d", number},
        {"[Red][<=100]0;[Blue]0", number}, {"_(* #,##0_)", number},
    };
    for (const auto& c : cases) EXPECT_EQ(byLabel[c.label], (std::vector<std::string>{c.text, ""})) << c.label;

    // The 1900 day count has a 29 February 1900 that never was; TDateTime has not.
    EXPECT_EQ(byLabel["serial 1"], (std::vector<std::string>{"1", "01/01/1900"}));
    EXPECT_EQ(byLabel["serial 59"], (std::vector<std::string>{"59", "28/02/1900"}));
    EXPECT_EQ(byLabel["serial 60"], (std::vector<std::string>{"60", "01/03/1900"}));
    EXPECT_EQ(byLabel["serial 61"], (std::vector<std::string>{"61", "01/03/1900"}));
    EXPECT_EQ(byLabel["iso date"], (std::vector<std::string>{"05/03/2024", ""}));
    EXPECT_EQ(byLabel["iso date-time"], (std::vector<std::string>{"05/03/2024 07:08:09", ""}));
}

TEST_F(WorkbookCsv, DatesAndNumbersFollowTheCallersFormatSettings) {
    TFormatSettings fs;
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.DateSeparator = '-';
    fs.DecimalSeparator = ',';
    Rows rows = ParseCsv(Convert("types.xlsx", fs));
    EXPECT_EQ(rows.at(1), (std::vector<std::string>{"Smith, John", "1234,5", "2024-01-15", "He said \"hi\""}));
    EXPECT_EQ(rows.at(2).at(2), "2024-02-15");
}

TEST_F(WorkbookCsv, Workbook1904CountsDaysFrom1904) {
    EXPECT_EQ(Convert("date1904.xlsx"), "01/01/1904,01/01/1905\r\n");
}

// types.xls has two sheets, the first active; active.xls two months of orders, the second active.
TEST_F(WorkbookCsv, XlsActiveSheetIsWrittenWithDatesTimesAndQuoting) {
    EXPECT_EQ(Convert("types.xls"),
              "Name,Amount,Count,Paid on,At,Time\r\n"
              "\"Smith, John\",1234.5,42,15/01/2024,15/01/2024 08:30:05,18:00:00\r\n"
              "\"He said \"\"hi\"\"\nagain\",,,après,,\r\n"
              ",,,,,\r\n"
              ",0.3,,,,\r\n");
}

// A file already at the CSV's place may be another job's data file: a failed conversion
// leaves it as it was, and makes none where there was none.
TEST_F(WorkbookCsv, XlsActiveSheetIsTheOneItsWindowSettingsName) {
    EXPECT_EQ(Convert("active.xls"), "Order\r\nF-1\r\n");

    // Without its WINDOW1 record (its type changed to one no reader knows) a workbook of
    // two sheets cannot tell which is active: it is refused, not read from its first sheet.
    std::ifstream in(test::FixturePath("office/active.xls"), std::ios::binary);
    std::string book(std::istreambuf_iterator<char>(in), {});
    const std::size_t window1 = book.find(std::string("\x3D\x00\x12\x00", 4));
    ASSERT_NE(window1, std::string::npos);
    book[window1] = '\x7F';
    dir.write("no_window.xls", book);
    EXPECT_EQ(ConvertWorkbookToCsv(dir.file("no_window.xls"), dir.file("refused.csv"), TFormatSettings()),
              "The workbook has 2 sheets and which of them is active cannot be told (it has no WINDOW1 record). "
              "Save it with the sheet to import alone, or as .xlsx.");
    EXPECT_FALSE(dir.exists("refused.csv"));
}

// small_active.xls, saved by the office suite, has two sheets, the second active, and a
// workbook stream under 4,096 bytes: the compound file keeps it in its mini stream.
TEST_F(WorkbookCsv, XlsWhoseWorkbookStreamIsInTheMiniStreamGivesItsActiveSheet) {
    EXPECT_EQ(Convert("small_active.xls"), "Order\r\nF-1\r\n");

    std::ifstream in(test::FixturePath("office/small_active.xls"), std::ios::binary);
    const std::string book(std::istreambuf_iterator<char>(in), {});
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(book[at + i]);
        return v;
    };
    const auto sectorAt = [](std::uint32_t sector) { return (std::size_t{sector} + 1) * 512; };
    const std::size_t miniFat = sectorAt(u32(0x3C)), rootEntry = sectorAt(u32(0x30));
    ASSERT_EQ(u32(0x38), 4096u);
    ASSERT_LT(u32(rootEntry + 128 + 0x78), 4096u);  // the workbook stream, the root's first child here
    const std::uint32_t firstMini = u32(rootEntry + 128 + 0x74);
    const struct {
        const char* what;
        std::size_t at;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"mini chain that loops", miniFat + 4 * firstMini, std::string(reinterpret_cast<const char*>(&firstMini), 4),
         "a chain of sectors is damaged"},
        {"mini stream cut to one mini sector", rootEntry + 0x78, std::string("\x40\x00\x00\x00", 4),
         "a chain of sectors is damaged"},
        {"mini FAT beyond the file", 0x3C, std::string("\x00\x01\x00\x00", 4), "a chain of sectors is damaged"},
        {"mini sectors as large as sectors", 0x20, std::string("\x09\x00", 2), "its mini sector size is not valid"},
    };
    for (const auto& c : cases) {
        std::string damaged = book;
        damaged.replace(c.at, c.bytes.size(), c.bytes);
        dir.write("damaged.xls", damaged);
        try {
            ReadXlsWindow(dir.file("damaged.xls"));
            ADD_FAILURE() << c.what << " was read";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.reason) << c.what;
        }
    }
}

// formulas.xls, saved by the office suite, holds the results of its formulas: numbers,
// texts (one of 10,000 characters continued over a CONTINUE record, one of two-byte
// characters), Booleans, errors, dates and times, an empty text, a shared formula and an
// array formula; column C holds the same value as a plain cell where there is one, and
// E2 a formula past the last plain column. formulas.xlsx is the same sheet saved as .xlsx.
TEST_F(WorkbookCsv, XlsFormulaCellsGiveTheResultsTheWorkbookHolds) {
    const Rows expected = {
        {"Kind", "Formula", "Plain", "", ""},
        {"number", "3.3", "3.3", "", "far"},
        {"whole", "8", "8", "", ""},
        {"text", "PEN-X", "PEN-X", "", ""},
        {"wide text", "Café €", "Café €", "", ""},
        {"long text", [] {
             std::string text;
             for (int i = 0; i < 5000; ++i) text += "ab";
             return text;
         }(), "", "", ""},
        {"true", "TRUE", "", "", ""},
        {"false", "FALSE", "", "", ""},
        {"div0", "#DIV/0!", "", "", ""},
        {"n/a", "#N/A", "", "", ""},
        {"value", "#VALUE!", "", "", ""},
        {"ref", "#REF!", "", "", ""},
        {"date", "01/02/2026", "01/02/2026", "", ""},
        {"time", "18:30:00", "18:30:00", "", ""},
        {"date-time", "01/02/2026 08:30:05", "01/02/2026 08:30:05", "", ""},
        {"empty", "", "", "", ""},
        {"shared", "S17", "", "", ""},
        {"shared", "S18", "", "", ""},
        {"shared", "S19", "", "", ""},
        {"array", "2000", "", "", ""},
        {"array", "2100", "", "", ""},
        {"array", "2200", "", "", ""},
    };
    const Rows rows = ParseCsv(Convert("formulas.xls"));
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < expected[r].size(); ++c)
            EXPECT_EQ(c < rows[r].size() ? rows[r][c] : "<none>", expected[r][c]) << "row " << r + 1 << ", column " << c + 1;
    EXPECT_EQ(Convert("formulas.xls"), Convert("formulas.xlsx"));
}

// The FORMULA record of the cell in `row` and `column` (0-based) of formulas.xls: its
// offset in the file.
std::size_t FormulaRecord(const std::string& book, unsigned row, unsigned column) {
    const std::string cell{static_cast<char>(row), '\0', static_cast<char>(column), '\0'};
    for (std::size_t at = book.find(std::string("\x06\x00", 2)); at != std::string::npos;
         at = book.find(std::string("\x06\x00", 2), at + 1))
        if (book.compare(at + 4, 4, cell) == 0 && static_cast<unsigned char>(book[at + 2]) >= 20 && book[at + 3] == 0)
            return at;
    ADD_FAILURE() << "no FORMULA record for row " << row << ", column " << column;
    return 0;
}

std::string FixtureBytes(const std::string& name) {
    std::ifstream in(test::FixturePath("office/" + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each error a formula's result may hold, written into the result of the #DIV/0! cell.
TEST_F(WorkbookCsv, XlsFormulaErrorsGiveTheirTexts) {
    const std::string book = FixtureBytes("formulas.xls");
    const std::size_t div0 = FormulaRecord(book, 8, 1);
    ASSERT_EQ(book[div0 + 4 + 8], '\x07');
    const std::pair<char, const char*> errors[] = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"},
                                                   {0x17, "#REF!"},  {0x1D, "#NAME?"},  {0x24, "#NUM!"},
                                                   {0x2A, "#N/A"}};
    for (const auto& [code, text] : errors) {
        std::string changed = book;
        changed[div0 + 4 + 8] = code;
        dir.write("error.xls", changed);
        EXPECT_EQ(ParseCsv(Convert(dir.file("error.xls"))).at(8).at(1), text);
    }
}

// formulas.xls counting its days from 1904 (its DATEMODE record changed): a formula's date
// moves as a plain cell's does.
TEST_F(WorkbookCsv, XlsFormulaDatesFollowTheWorkbooksDateSystem) {
    std::string book = FixtureBytes("formulas.xls");
    const std::size_t dateMode = book.find(std::string("\x22\x00\x02\x00\x00\x00", 6));
    ASSERT_NE(dateMode, std::string::npos);
    book[dateMode + 4] = '\x01';
    dir.write("1904.xls", book);
    const Rows rows = ParseCsv(Convert(dir.file("1904.xls")));
    EXPECT_EQ(rows.at(12), (std::vector<std::string>{"date", "02/02/2030", "02/02/2030", "", ""}));
    EXPECT_EQ(rows.at(14).at(1), rows.at(14).at(2));
}

// midnight.xls, saved by the office suite, holds a date-time and a time less than half a
// second before midnight: cut to the second, as the .xlsx reader and the formula results
// give a time of day, they stay on their day.
TEST_F(WorkbookCsv, XlsDateTimesJustBeforeMidnightStayOnTheirDay) {
    EXPECT_EQ(Convert("midnight.xls"), "At,Time\r\n15/01/2024 23:59:59,23:59:59\r\n");
}

// date_parts.xls, saved by the office suite, holds plain dates and times whose formats
// show one part alone, which the .xls library counts as plain numbers, in RK, NUMBER and
// MULRK records; each gives the text the same sheet saved as .xlsx gives.
TEST_F(WorkbookCsv, XlsDatesWhoseFormatsShowOnePartGiveTheirDates) {
    const Rows expected = {
        {"Format", "Value", "Beside"},
        {"yyyy", "15/01/2024", "15/01/2025"},
        {"mmmm", "15/01/2024", ""},
        {"mmm", "15/01/2024", ""},
        {"d", "15/01/2024", ""},
        {"dddd", "15/01/2024", ""},
        {"hh", "18:00:00", "06:00:00"},
        {"ss", "18:00:30", ""},
        {"[h]:mm", "36:00:00", ""},
        {"mmmm yyyy", "15/01/2024", ""},
        {"0.00", "45306.75", "2.5"},
    };
    const Rows rows = ParseCsv(Convert("date_parts.xls")), xlsx = ParseCsv(Convert("date_parts.xlsx"));
    EXPECT_EQ(rows, expected);
    ASSERT_EQ(rows.size(), xlsx.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(rows[r], xlsx[r]) << "row " << r + 1;
}

// durations.xls and durations.xlsx, saved by the office suite: in each row a plain cell
// and a formula of the same value in the same format. An elapsed time gives its whole
// duration in the unit of its bracket, to the nearest second, as the suite shows it
// (down to the seconds, as a time of day is written); a time of day and a date-time are
// cut to the second; a time alone under a date format is on day 0 of the 1900 count,
// the day before 01/01/1900.
TEST_F(WorkbookCsv, ElapsedTimesGiveTheirWholeDurationAndBothKindsOfWorkbookTheSameDatesAndTimes) {
    const std::pair<std::string, std::string> shown[] = {
        {"[h]:mm:ss", "30:00:00"}, {"[h]:mm", "30:00:00"},   {"[mm]:ss", "1800:00"},
        {"[ss]", "108000"},        {"[hh]:mm:ss", "06:00:00"}, {"[h]:mm:ss", "-30:00:00"},
        {"[h]:mm:ss", "36:00:00"}, {"hh:mm:ss", "12:00:00"}, {"dd/mm/yyyy", "31/12/1899"},
        {"dd/mm/yyyy hh:mm:ss", "15/01/2024 12:00:00"},
    };
    Rows expected = {{"Format", "Value", "Formula"}};
    for (const auto& [format, text] : shown) expected.push_back({format, text, text});
    for (const char* name : {"durations.xls", "durations.xlsx"}) EXPECT_EQ(ParseCsv(Convert(name)), expected) << name;

    TFormatSettings fs;
    fs.TimeSeparator = '.';
    EXPECT_EQ(ParseCsv(Convert("durations.xlsx", fs)).at(1).at(1), "30.00.00");
}

// hidden_first.xlsx names no active tab and hides its first sheet.
TEST_F(WorkbookCsv, XlsxThatNamesNoActiveTabGivesItsFirstVisibleSheet) {
    EXPECT_EQ(Convert("hidden_first.xlsx"), "Order\r\n");
}

TEST_F(WorkbookCsv, UnreadableWorkbookGivesItsReasonAndLeavesTheCsvPlaceAsItWas) {
    auto fixture = [](const std::string& name) {
        std::ifstream in(test::FixturePath("office/" + name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    dir.write("truncated.xlsx", fixture("types.xlsx").substr(0, 900));
    dir.write("truncated.xls", fixture("types.xls").substr(0, 1500));
    dir.write("text.xlsx", "Name,Amount\r\nx,1\r\n");
    dir.write("empty.xls", "");
    // formulas.xls with one record of a formula result broken: the FORMULA record of B2
    // (a number), of B4 (a text, its STRING record after it), of B6 (a text of 10,000
    // characters, a CONTINUE record after its STRING record) or of B22, the last one.
    const std::string formulas = fixture("formulas.xls");
    const std::size_t number = FormulaRecord(formulas, 1, 1), text = FormulaRecord(formulas, 3, 1),
                      longText = FormulaRecord(formulas, 5, 1), last = FormulaRecord(formulas, 21, 1);
    const auto after = [&](std::size_t record) {
        return record + 4 + (static_cast<unsigned char>(formulas[record + 2]) |
                             static_cast<unsigned char>(formulas[record + 3]) << 8);
    };
    const auto damage = [&](const std::string& name, std::size_t at, const std::string& bytes) {
        std::string book = formulas;
        book.replace(at, bytes.size(), bytes);
        dir.write(name, book);
        return dir.file(name);
    };
    struct Case {
        std::string workbook;
        std::string reason;
    } cases[] = {
        {"bad_xml.xlsx", "the part xl/worksheets/sheet1.xml is not well-formed XML"},
        {"bad_string.xlsx", "refers to shared string 7 that is missing"},
        {"bad_ref.xlsx", "the cell reference XFE1 is out of range"},
        {"bad_rows.xlsx", "row 1 is out of order"},
        {"no_sheet.xlsx", "it has no sheet"},
        {dir.file("truncated.xlsx"), "cannot be opened as an .xlsx file"},
        {dir.file("truncated.xls"), "not a valid Excel 97-2003 workbook"},
        // The reader's crash ends its child by a signal, or by an exit code where a sanitizer
        // catches the crash first.
        {"reader_fault.xls", "the reader of the .xls file stopped on it ("},
        {dir.file("text.xlsx"), "is not an Excel workbook"},
        {dir.file("empty.xls"), "is not an Excel workbook"},
        {dir.file("missing.xlsx"), "cannot be opened"},
        {damage("short_formula.xls", number + 2, std::string("\x10\x00", 2)),
         "The workbook is damaged: a FORMULA record is shorter than its fixed part (16 bytes)."},
        {damage("formula_past_stream.xls", last + 2, std::string("\xF0\xFF", 2)),
         "The workbook is damaged: a record runs past its workbook stream."},
        {damage("no_string.xls", after(text), std::string("\x7F\x00", 2)),
         "The workbook is damaged: the text result of the formula in R4C2 is missing."},
        {damage("short_string.xls", after(text) + 4, std::string("\x09\x00", 2)),
         "The workbook is damaged: the text result of the formula in R4C2 is cut short"},
        {damage("long_string.xls", after(text) + 4, std::string("\x03\x00", 2)),
         "The workbook is damaged: the STRING record of the formula in R4C2 is not as long as its text."},
        {damage("cut_continue.xls", after(after(longText)), std::string("\x7F\x00", 2)),
         "The workbook is damaged: the text result of the formula in R6C2 is cut short"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.file("out.csv"));
        EXPECT_THAT(ConvertWorkbookToCsv(WorkbookPath(c.workbook), dir.file("out.csv"), TFormatSettings()),
                    HasSubstr(c.reason))
            << c.workbook;
        EXPECT_FALSE(dir.exists("out.csv")) << c.workbook;
        dir.write("out.csv", "another job's orders\r\n");
        EXPECT_THAT(ConvertWorkbookToCsv(WorkbookPath(c.workbook), dir.file("out.csv"), TFormatSettings()),
                    HasSubstr(c.reason))
            << c.workbook;
        EXPECT_EQ(dir.read("out.csv"), "another job's orders\r\n") << c.workbook;
        EXPECT_FALSE(dir.exists("out.csv.part")) << c.workbook;
    }
}

TEST_F(WorkbookCsv, CsvNeverReplacesTheWorkbookItself) {
    std::filesystem::copy_file(test::FixturePath("office/types.xlsx"), dir.file("book.xlsx"));
    test::ScopedCurrentDir here(dir.path());
    EXPECT_THAT(ConvertWorkbookToCsv(dir.file("book.xlsx"), "./book.xlsx", TFormatSettings()),
                HasSubstr("would replace the workbook itself"));
    EXPECT_EQ(ConvertWorkbookToCsv(dir.file("book.xlsx"), "book.csv", TFormatSettings()), "");
    EXPECT_EQ(dir.read("book.xlsx").substr(0, 2), "PK");
    EXPECT_TRUE(dir.exists("book.csv"));
}

}  // namespace
}  // namespace kv::office
