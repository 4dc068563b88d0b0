// src/platform/office/WorkbookCsv.h
//
// Saves the active sheet of an Excel workbook as comma-separated text, the form in
// which the import runner stages a job's workbook file. This machine has no office
// program to drive, so the workbook is read directly:
//
//   .xlsx (zip of XML parts) ─ReadXlsxSheet (libzip; sheet streamed)──┐
//                                                                      ├─ rows of cell texts ─▶ CSV file
//   .xls (BIFF in a compound file) ─ReadXlsSheet (libfreexl; active───┘
//                                   tab from ReadXlsWindow; formula
//                                   results from XlsFormulaResults)
//
// The grid runs from A1 to the last row and column that hold a value, every row with
// the same number of fields; a formula cell gives the result the workbook holds for it,
// as a plain cell of that value would show it. Numbers are written as FloatToStr writes them and cells
// shown as dates or times as DateToStr / TimeToStr / DateTimeToStr write them, with
// the caller's format settings, so the session reads them back with the same settings.
#pragma once
#include <string>

#include "platform/rtl/FormatSettings.h"

namespace kv::office {

// Writes the sheet to `csvPath` (UTF-8, CR LF line ends, fields quoted with '"' where
// they hold a comma, a quote or a line break) and returns "". A workbook that cannot
// be read gives the reason instead: no half-written file is left, and a file already at
// `csvPath` stays as it was, so the caller must act on the reason rather than on
// whether the file exists. Never throws.
// The kind of workbook is told by its content, not by its file name.
std::string ConvertWorkbookToCsv(const std::string& workbookPath, const std::string& csvPath,
                                 const TFormatSettings& fs);

}  // namespace kv::office
