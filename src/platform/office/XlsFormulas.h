// src/platform/office/XlsFormulas.h
//
// The results an .xls workbook holds for the formula cells of one sheet. The .xls
// library gives a formula cell no value, so its FORMULA records are read here, in one
// walk of the sheet's substream:
//
//   workbook stream globals: BOF (BIFF8), XF ─▶ format number, FORMAT ─▶ format code,
//                            DATEMODE, BOUNDSHEET × n (offset of each sheet, its name)
//   sheet substream (from its BOUNDSHEET's offset): BOF … FORMULA [ARRAY|SHRFMLA|TABLE]
//                            [STRING [CONTINUE …]] … EOF
//
// A FORMULA record holds its cell's last result: a number (shown as its XF's number
// format says), or, where bytes 6-7 of the result are FFFF, by byte 0 a text (in the
// STRING record that follows), a Boolean, an error or nothing. Shared and array formulas
// keep their results in their cells' FORMULA records too. Results are kept compactly,
// a number or a place in one text buffer per cell, and shown as text only when asked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/office/SheetReaders.h"
#include "platform/rtl/FormatSettings.h"

namespace kv::office {

class XlsFormulaResults {
public:
    // The results of the sheet at `index` of the `count` sheets the .xls library lists,
    // named `name`: taken by its place where the workbook stream lists as many sheets,
    // else by its name. A workbook of another version than BIFF8 gives none. Raises
    // through Damaged for records that are broken.
    static XlsFormulaResults Read(const std::string& path, unsigned index, unsigned count, const std::string& name);

    // Whether a formula stands in the cell (0-based), and the text of its result as a
    // plain cell of that value would show it ("" where none stands).
    bool Has(std::uint32_t row, std::uint16_t column) const;
    std::string Text(std::uint32_t row, std::uint16_t column, const TFormatSettings& fs) const;
    // One past the last row and column whose result shows something.
    std::uint32_t Rows() const { return fRows; }
    std::uint16_t Columns() const { return fColumns; }

    enum class Kind : std::uint8_t { Number, Text, Boolean, Error, Empty };
    struct Result {
        std::uint32_t row;
        std::uint16_t column;
        Kind kind;
        NumberKind shown;     // Number: how its format shows it
        double number;        // Number: the value; Boolean, Error: the code
        std::uint32_t textAt; // Text: its place in the text buffer
        std::uint32_t textLength;
    };

private:
    const Result* Find(std::uint32_t row, std::uint16_t column) const;

    std::vector<Result> fResults;  // by row, then column
    std::string fTexts;
    bool fDate1904 = false;
    std::uint32_t fRows = 0;
    std::uint16_t fColumns = 0;

    friend class FormulaWalk;
};

}  // namespace kv::office
