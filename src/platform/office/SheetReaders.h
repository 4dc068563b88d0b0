// src/platform/office/SheetReaders.h
//
// The readers behind ConvertWorkbookToCsv and ReadWorksheetTable. Each hands the
// chosen sheet over row by row, from row 1 to the last row that holds a value, each
// row with as many texts as the sheet's last used column (empty texts for empty
// cells), and raises kv::Exception with the reason when the workbook cannot be read.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace kv::office {

using RowSink = std::function<void(const std::vector<std::string>& cells)>;

// Which sheet a reader hands over: the one the workbook was saved with in front, or
// the first. An .xlsx that names no active sheet gives its first visible one; an .xls,
// see ReadXlsSheet.
enum class SheetChoice { Active, First };

// The kind of workbook is told by its content, not by its file name; a file of neither
// kind raises.
void ReadWorkbookSheet(const std::string& path, const TFormatSettings& fs, SheetChoice which, const RowSink& sink);
void ReadXlsxSheet(const std::string& path, const TFormatSettings& fs, SheetChoice which, const RowSink& sink);
// The active sheet is told by ReadXlsWindow; where it cannot be, a workbook of several
// sheets is refused rather than another sheet read in its place.
void ReadXlsSheet(const std::string& path, const TFormatSettings& fs, SheetChoice which, const RowSink& sink);

// The window settings of an .xls workbook: the 0-based position of its active sheet
// among the sheets its workbook stream lists, and how many it lists. Raises
// kv::Exception with the reason when they cannot be read.
struct XlsWindow {
    unsigned active = 0;
    unsigned sheets = 0;
};
XlsWindow ReadXlsWindow(const std::string& path);

// How a cell's number is shown, as its number format says. An elapsed time ("[h]:mm",
// "[mm]:ss", "[ss]") shows the whole duration in the unit of its bracket, not a time of day.
enum class NumberKind { Number, Date, Time, DateTime, ElapsedHours, ElapsedMinutes, ElapsedSeconds };

// How a built-in number format (by its number) shows a number.
NumberKind BuiltInKind(unsigned id);
// What a workbook's own format code shows, told by its first section.
NumberKind FormatCodeKind(std::string_view formatCode);
// The TDateTime of a workbook's day count (1900 or, with `date1904`, 1904 system).
TDateTime FromSerial(double serial, bool date1904);

// The text of a cell's number as a cell of that kind shows it; for the date and time
// kinds `value` is a TDateTime, for the elapsed kinds a number of days.
std::string NumberText(double value, NumberKind kind, const TFormatSettings& fs);
// The text of a cell's number as the workbook stores it (a serial of its day count, or
// a number of days for an elapsed time).
std::string SerialText(double serial, NumberKind kind, bool date1904, const TFormatSettings& fs);

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" (or a blank for the T) or "HH:MM:SS", as workbooks
// store dates as text, "24:00:00" being the next day's midnight; raises through Damaged
// for anything else.
TDateTime ParseIsoDateTime(std::string_view text);

// Raises the error for a workbook whose content is broken, with `what` as the detail.
[[noreturn]] void Damaged(const std::string& what);

}  // namespace kv::office
