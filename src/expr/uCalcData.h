// src/expr/uCalcData.h
//
// What the stock, bill-of-materials and MRP calculations share about their datasets:
// parameters bound by name (a name the text does not use is left alone, so one set of
// values serves every variant of a text) and the values of the current row read from
// the server's own text (numbers with a point, dates in ISO form), so that the walks do
// not depend on the session's display formats.
//
//   Bind(ds, "i", id, "n") ──position of ":i" in the text──▶ TXDS::AssignParam
//   NumberAt(ds, "qty") / DateAt(ds, "docdate") ◀── current row of the dataset's query
#pragma once
#include <string>

#include "platform/rtl/DateTime.h"
#include "session/uXDS.h"

namespace kv {

// Binds `value` to the parameter `name` when the dataset's text has one.
void Bind(TXDS& ds, const std::string& name, const std::string& value, const std::string& type);

// The column of the current row; a NULL reads as 0. A column the result lacks raises
// the database error "Field 'name' not found".
double NumberAt(const TXDS& ds, const std::string& column);
TDateTime DateAt(const TXDS& ds, const std::string& column);
std::string TextAt(const TXDS& ds, const std::string& column);

// A date-time as a date parameter's value text (type "d").
std::string DateParam(const TGeneralFunctions& gf, TDateTime value);

}  // namespace kv
