// src/platform/office/WorksheetTable.h
//
// The first sheet of an Excel workbook as a table that a dataset walks, the form in
// which the worksheet readers take a workbook:
//
//   workbook ──ReadWorkbookSheet (first sheet)──▶ row 1: column names
//                                               └▶ rows 2…: one row of cell texts each
//
// Cell texts are those of the CSV conversion: numbers as FloatToStr writes them, dates
// and times with the caller's format settings. A column whose first cell is empty is
// named "F" and its 1-based position, so every column can be asked for by name.
#pragma once
#include <string>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

namespace kv::office {

// A workbook that holds no sheet at all: there is nothing to read, which a reader may
// take for an empty sheet rather than a broken file.
class EWorkbookWithoutSheet : public Exception {
public:
    EWorkbookWithoutSheet() : Exception("The workbook is damaged: it has no sheet.") {}
};

// Raises kv::Exception with the reason when the file is no readable workbook
// (EWorkbookWithoutSheet when it holds no sheet).
db::Result ReadWorksheetTable(const std::string& path, const TFormatSettings& fs);

}  // namespace kv::office
