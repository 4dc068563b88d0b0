// src/expr/UParse_decimal.h
//
// The numbers the operators produce are mostly short decimals (2.5 * 0.9, 12 * 2.5),
// and writing them through a number mask costs more than the arithmetic. A value that
// is, to the last bit, a decimal of a few places is written here straight from its
// digits; any other value is left to the mask.
//
//   double ──scaled by 10^k, k = 0… until it rounds back exactly──▶ integer digits
//          ──point put k places from the right, trailing zeros dropped──▶ text
//   other products ──15 significant digits (to_chars)──▶ point placed by the exponent
#pragma once
#include <string>
#include <string_view>

namespace kv {

// Writes `value` in plain notation with `separator` as its decimal point when it is the
// double nearest to a decimal of at most 8 places and at most 15 significant digits. The
// text is then that decimal's, as the mask "0.######################" writes it and, from
// 0.0001 on, as the 15-digit general format does; "-0" is written "0". False, with `out`
// untouched, for every other value (more places, huge, tiny, not finite).
bool WriteShortDecimal(double value, char separator, std::string& out);

// Writes `value` as the mask "0.######################" writes it when 0.0001 <= |value|
// < 10^15: its rounding to 15 significant digits, in plain notation, without trailing
// zeros. False, with `out` untouched, for every other value.
bool WriteFifteenDigits(double value, char separator, std::string& out);

// Reads a plain decimal of at most 15 digits (an optional leading minus, digits and at
// most one `separator`, at least one digit): its digits and its power of ten are both
// exact doubles, so one division gives the double nearest to it, as a full reading
// (std::from_chars) does. False, with `value` untouched, for every other text.
bool ReadShortDecimal(std::string_view text, char separator, double& value);

}  // namespace kv
