// src/platform/office/XlsFormulas.h
//
// The results an .xls workbook holds for the formula cells of one sheet, and the dates
// and times of its plain number cells. The .xls library gives a formula cell no value,
// counts a number whose format shows a single part of a date or time ("yyyy", "mmmm",
// "d", "hh", "ss") as a plain number and gives the dates it tells its own way (an
// elapsed time as a time of day), so these records are read here:
//
//   workbook stream globals: BOF (BIFF8), XF ─▶ format number, FORMAT ─▶ format code,
//                            DATEMODE, BOUNDSHEET × n (offset of each sheet, its name)
//   sheet substream (from its BOUNDSHEET's offset): BOF … FORMULA [ARRAY|SHRFMLA|TABLE]
//                            [STRING [CONTINUE …]] … NUMBER | RK | MULRK … EOF
//
// A FORMULA record holds its cell's last result: a number (shown as its XF's number
// format says), or, where bytes 6-7 of the result are FFFF, by byte 0 a text (in the
// STRING record that follows), a Boolean, an error or nothing. Shared and array formulas
// keep their results in their cells' FORMULA records too. A plain number cell (NUMBER,
// RK, or one of the RK values of a MULRK) gives a result only where its XF's format
// shows a date or a time, told by the same rules as the .xlsx reader's. The results are
// handed over one by one as the walk meets them, in the order of the sheet, and nothing
// is kept, so memory stays flat however many cells the sheet holds.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/office/SheetReaders.h"
#include "platform/rtl/FormatSettings.h"

namespace kv::office {

class XlsFormulaResults {
public:
    enum class Kind : std::uint8_t { Number, Text, Boolean, Error, Empty };
    struct Result {
        std::uint32_t row = 0;  // 0-based
        std::uint16_t column = 0;
        Kind kind = Kind::Empty;
        NumberKind shown = NumberKind::Number;  // Number: how its format shows it
        double number = 0;                      // Number: the value; Boolean, Error: the code
        std::string text;                       // Text
        bool plain = false;                     // of a plain number cell, not a formula

        // Whether a plain cell of this value shows something.
        bool Shows() const { return kind != Kind::Empty && (kind != Kind::Text || !text.empty()); }
    };

    // The sheet at `index` of the `count` sheets the .xls library lists, named `name`:
    // taken by its place where the workbook stream lists as many sheets, else by its name.
    // Raises through Damaged for records that are broken.
    XlsFormulaResults(const std::string& path, unsigned index, unsigned count, const std::string& name);
    ~XlsFormulaResults();

    // Walks the sheet's records from its start (again); then each Next gives the next
    // result, false after the last. A workbook of another version than BIFF8
    // gives none. Raises through Damaged for records that are broken.
    void Rewind();
    bool Next(Result& result);

    // The text of a result as a plain cell of that value shows it.
    std::string Text(const Result& result, const TFormatSettings& fs) const;

private:
    class Walk;
    std::unique_ptr<Walk> fWalk;
};

}  // namespace kv::office
