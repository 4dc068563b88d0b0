// src/transaction/uNumberColumn.h
//
// Numbers by their digits, where a double would lose some. A double holds 15 significant
// digits: read through one, 1234567890123456 comes back as "1.23456789012346E15", and
// 1234567890123456 and …457 become one number.
//
//   decimal or whole-number column ("-12.500") ──ExactNumberText──▶ "-12.5" in the
//     session's form, every digit kept (a float column: none, the caller reads a double)
//   plain decimal text ──PlainDecimalToStr──▶ its shortest form, a number's one key
//   plain decimal parts ──PlainDecimalRounded──▶ exactly n decimals, padded or rounded
#pragma once
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Text.h"
#include "session/uXDS.h"

namespace kv {

// A plain decimal "[-]digits[.digits]" (as a server writes a decimal or whole-number
// column: "-12.500", "0.25", "7") in its shortest form, every significant digit kept:
// leading zeros, the fraction's trailing zeros and a point left without decimals
// dropped, a zero without its sign, the point written as `separator` ("-12.5"). False,
// and `out` untouched, for text of any other shape (an exponent, blanks, no digit
// before the point).
bool PlainDecimalToStr(std::string_view text, char separator, std::string& out);

// The plain decimal `parts` with exactly `decimals` decimals (none for 0 or less), by its
// digits whatever its length: its decimals padded with zeros, or rounded, an exact half
// to the even neighbour ("2.345" to two places is "2.34", "2.355" is "2.36"). Leading
// zeros of the whole part are dropped, and the sign of a zero ("-0.001" is "0.00").
std::string PlainDecimalRounded(const TDecimalParts& parts, int decimals, char separator);

// The value of a decimal or whole-number column (numeric, decimal, bigint, …) as the
// server's digits in the form of `fs`. False, and `out` untouched, for an empty value and
// for any other column (a float's value is read as a double, as the Parts have it).
bool ExactNumberText(const TXField& column, const TFormatSettings& fs, std::string& out);

}  // namespace kv
