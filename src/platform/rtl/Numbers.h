// src/platform/rtl/Numbers.h
//
// Number texts. A double is first taken to at most 15 significant decimal digits
// (halves away from zero on those digits, so 2.675 counts as 2.675 and shows 2.68
// with two decimals), then laid out with the separators of a TFormatSettings, never
// with the process locale.
//
//   FloatToStr(0.1 + 0.2)              → "0.3"      FloatToStr(1e15)  → "1E15"
//   FloatToStrF(1234.5, ffNumber, 15, 2) → "1,234.50"
//   FormatFloat("#,##0.00", -1234.567)  → "-1,234.57" FormatFloat("0.###", 2.5) → "2.5"
#pragma once
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

namespace kv {

// General: the shortest text of `precision` significant digits, in plain notation
// from 0.0001 up to (not including) 10 to the power `precision`, scientific outside
// ("1.5E20", "1E-5"). Fixed: `digits` decimals. Number: Fixed with thousands separators.
// Fixed and Number fall back to General for values of more than `precision` digits
// before the point.
enum class TFloatFormat { ffGeneral, ffFixed, ffNumber };

std::string FloatToStr(double value, const TFormatSettings& fs);  // ffGeneral, 15 digits
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);

// `value` rounded to `decimals` places (a negative count rounds to tens, hundreds, ...)
// on its 15-digit decimal form, halves away from zero: 1.25 → 1.3 and -1.25 → -1.3.
double RoundHalfAway(double value, int decimals);

// `value` cut to whole hundredths, then taken down to a multiple of `step` hundredths,
// or up to the next one when the rest is at least step / 2 (whole hundredths): 2.5 with
// step 100 → 3, 0.125 with step 5 → 0.15. A negative rest is never taken up, so
// negative values go towards zero. A step of 0 raises "Division by zero".
double RoundToStep(double value, int step);

// A mask of up to three sections "positive;negative;zero". In a section: "0" a digit
// always shown, "#" a digit shown when significant, "." the decimal separator, ","
// anywhere before it asks for thousands separators, text in quotes and any other
// character as it stands. The number is rounded to the mask's largest number of
// decimals and trailing zeros beyond its "0" decimals are dropped. A negative
// number with a section of its own is shown without its minus sign.
std::string FormatFloat(const std::string& mask, double value, const TFormatSettings& fs);

// A FormatFloat mask read once, for formatting many numbers with it.
class TFloatMask {
public:
    explicit TFloatMask(std::string mask);
    TFloatMask(const TFloatMask& other);
    TFloatMask& operator=(const TFloatMask&) = delete;
    std::string Format(double value, const TFormatSettings& fs) const;

    // What one section asks for.
    struct Section {
        std::string_view text;  // within the mask
        int intPlaces = 0;      // "0" and "#" before the point
        int minIntDigits = 0;   // places from the first "0" before the point up to it
        int minDecimals = 0;    // places up to the last "0" after the point
        int maxDecimals = 0;    // all places after the point
        bool thousands = false;
        bool plain = false;     // digits laid out as they come: places and one point at most
    };

private:
    std::string fMask;
    Section fSections[3];  // positive, negative, zero; later sections are never used
    int fCount = 1;
};

}  // namespace kv
