// src/validation/uValidate_dataset.h
//
// How the validation reads and moves through the buffered datasets of its queries.
// A buffered dataset keeps its statement (text and parameters) in its buffered copy
// and its rows on the backend query, which the copy shares; these helpers hide that.
// Internal to the validation library.
#pragma once
#include <string>

#include "session/uXDS.h"

namespace kv::validate {

// The statement the dataset runs: its text, its parameters and whether it is open.
db::Query& Command(TXDS& ds);
// Switches the dataset to buffered mode, keeping the statement it was given before.
void MakeBuffered(TXDS& ds);
bool IsOpen(TXDS& ds);
void SetCommandText(TXDS& ds, const std::string& sql);
int RecordCount(TXDS& ds);
// Display text of a column of the current row, by position from 0.
std::string ColumnText(TXDS& ds, int column);
// Moves to the first row whose column (by position) equals `value` without regard to
// case; false, with the cursor back on the first row, when none does.
bool LocateText(TXDS& ds, int column, const std::string& value);
bool LocateText(TXDS& ds, const std::string& column, const std::string& value);
// The first row whose number in `column` has the digits `digits` (PlainDecimalToStr's
// form): "1.50" of a numeric(12,2) column is the number 1.5.
bool LocateDigits(TXDS& ds, int column, const std::string& digits);
// The same for a numeric column, read with the session's number format.
bool LocateNumber(TXDS& ds, int column, double value, const TGeneralFunctions& gf);
bool LocateNumber(TXDS& ds, const std::string& column, double value, const TGeneralFunctions& gf);
// The type letter of a field's or value's data type: "c" when none is given.
inline char TypeLetter(const std::string& dataType) { return dataType.empty() ? 'c' : dataType[0]; }
// Whether a data type is the type letter `lower` (a lower-case letter), in either case.
inline bool IsType(const std::string& dataType, char lower) {
    return dataType.size() == 1 && (dataType[0] == lower || dataType[0] == lower - ('a' - 'A'));
}
// Whether the current row's column (by position) equals `value` without regard to case.
bool CurrentRowHolds(TXDS& ds, int column, const std::string& value);
// Whether the column holds numbers.
bool IsNumberColumn(TXDS& ds, const std::string& column);

}  // namespace kv::validate
