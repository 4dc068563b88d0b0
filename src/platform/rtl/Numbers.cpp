/*
 * Turns doubles into text, and rounds them, by way of a Decimal, a string of decimal digits with
 * an exponent. ToDecimal makes the Decimal, RoundDigits shortens it, and the layout functions read
 * it through DigitAt, which supplies zeros outside the stored digits. Rounding thus happens on
 * decimal digits and not on the binary value. A TFloatMask splits and measures its mask once when
 * made; Format then picks a section by the sign of the rounded number and lays the digits out with
 * ApplySection.
 */
#include "platform/rtl/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdint>
#include <string_view>

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

// A number as decimal digits: value = 0.d1d2d3... x 10^exponent. No trailing zeros in
// `digits`; no digits at all means zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Every change to the digits ends here, so that an empty string stays the one form of zero, with
// exponent 0 whatever it was before.
void StripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exponent = 0;
}

// The significant digits of a text in scientific form ("-1.25e-07"), point left out.
int SignificantDigits(const char* text, const char* end) {
    int count = 0;
    for (; text != end && *text != 'e'; ++text) count += *text >= '0' && *text <= '9';
    return count;
}

Decimal ToDecimal(double value, int precision) {
    Decimal d;
    if (value == 0 || !std::isfinite(value)) return d;
    precision = std::clamp(precision, 1, 17);
    char buffer[64];
    // The shortest text that reads back as a normal double is also its rounding to
    // `precision` digits when it has no more than those, up to 15: the double lies
    // nearer to it than half a step of a 15-digit grid. Counting to a given precision
    // is much slower, so it is left for the other cases.
    std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // 0.1 + 0.2 has the shortest text 3.0000000000000004e-01, 17 digits, so at precision 15 it is
    // written again as 3.00000000000000e-01 and ends as the single digit 3. Subnormal values also
    // take this second way, as they hold too few bits for the argument above.
    if (written.ec != std::errc() || precision > 15 || std::fabs(value) < std::numeric_limits<double>::min() ||
        SignificantDigits(buffer, written.ptr) > precision)
        written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision - 1);
    const char* end = written.ec == std::errc() ? written.ptr : buffer;
    const char* e = std::find(static_cast<const char*>(buffer), end, 'e');
    d.negative = buffer[0] == '-';
    for (const char* c = buffer + (d.negative ? 1 : 0); c < e; ++c)
        if (*c != '.') d.digits += *c;
    int exponent = 0;
    // from_chars does not accept a leading "+", so it is stepped over.
    if (e != end) std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    // Scientific form has one digit before the point, Decimal none: 1.2345e+03 becomes 0.12345 x
    // 10^4.
    d.exponent = exponent + 1;
    StripTrailingZeros(d);
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero on the digits dropped.
void RoundDigits(Decimal& d, int keep) {
    if (keep >= static_cast<int>(d.digits.size())) return;
    // With a negative count the value is below a tenth of the last place kept, so it can only
    // become zero. A count of 0 still rounds: 0.7 to no decimals drops the 7, carries and gives 1.
    if (keep < 0) {
        d.digits.clear();
    } else {
        bool up = d.digits[keep] >= '5';
        d.digits.resize(keep);
        // The carry runs left through nines. 9.99 to one decimal keeps "99", which turns into "00"
        // with a carry left over; the "1" put in front and the raised exponent make it 10.
        for (int i = keep - 1; up && i >= 0; --i) {
            up = d.digits[i] == '9';
            d.digits[i] = up ? '0' : char(d.digits[i] + 1);
        }
        if (up) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    StripTrailingZeros(d);
}

// The digit at 0-based position `index` of 0.d1d2..., '0' outside the stored digits.
char DigitAt(const Decimal& d, int index) {
    return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
}

std::string IntegerDigits(const Decimal& d) {
    std::string out;
    for (int i = 0; i < d.exponent; ++i) out += DigitAt(d, i);
    return out;
}

std::string GroupThousands(const std::string& digits, char separator) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the number of digits still to come is a multiple of three, and
        // never in front: 1234567 gives 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

std::string NonFinite(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string GeneralText(double value, int precision, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NonFinite(value);
    Decimal d = ToDecimal(value, precision);
    if (d.digits.empty()) return "0";
    std::string out = d.negative ? "-" : "";
    if (d.exponent > precision || d.exponent < -3) {
        out += d.digits[0];
        if (d.digits.size() > 1) out += fs.DecimalSeparator + d.digits.substr(1);
        // The exponent drops by one again because a digit now stands before the point.
        return out + "E" + std::to_string(d.exponent - 1);
    }
    out += d.exponent > 0 ? IntegerDigits(d) : "0";
    if (static_cast<int>(d.digits.size()) > d.exponent) {
        out += fs.DecimalSeparator;
        // For values below 0.1 the index starts negative and DigitAt answers the zeros after the
        // point: 0.00012 is "12" with exponent -3, so three zeros come before the 12.
        for (int i = d.exponent; i < static_cast<int>(d.digits.size()); ++i) out += DigitAt(d, i);
    }
    return out;
}

// ---- Masks

using MaskSection = TFloatMask::Section;

// Calls `literal(text)` for quoted or plain characters and `place(c)` for '0' '#' '.' ','.
template <typename Literal, typename Place>
void WalkMask(std::string_view mask, Literal literal, Place place) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
        char c = mask[i];
        if (c == '"' || c == '\'') {
            std::size_t close = mask.find(c, i + 1);
            // A quote left open takes the rest of the mask as literal text.
            if (close == std::string_view::npos) close = mask.size();
            literal(mask.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '0' || c == '#' || c == '.' || c == ',') {
            place(c);
        } else {
            literal(mask.substr(i, 1));
        }
    }
}

MaskSection ReadSection(std::string_view text) {
    MaskSection s;
    // The section keeps only a view, so the string behind it must outlive the section.
    s.text = text;
    bool afterPoint = false;
    int firstZero = -1;
    int points = 0;
    bool literals = false;
    WalkMask(
        text, [&](std::string_view) { literals = true; },
        [&](char c) {
            if (c == '.') {
                afterPoint = true;
                ++points;
            } else if (c == ',') {
                if (!afterPoint) s.thousands = true;
            } else if (afterPoint) {
                ++s.maxDecimals;
                if (c == '0') s.minDecimals = s.maxDecimals;
            } else {
                if (c == '0' && firstZero < 0) firstZero = s.intPlaces;
                ++s.intPlaces;
            }
        });
    // In "#,##0.00" the first "0" is the fourth of four integer places, so one digit is always
    // shown. A "#" after a "0" counts as well: "0#" asks for two.
    s.minIntDigits = firstZero < 0 ? 0 : s.intPlaces - firstZero;
    // Even an empty pair of quotes counts as a literal here. Such a mask goes through the slower
    // walk in ApplySection, as does one without any place or point.
    s.plain = !literals && points <= 1 && (s.intPlaces > 0 || points == 1);
    return s;
}

// The integer digits of `d`, at least `minDigits` of them, from the left; `put(digit, p)`
// gets each one with its position p counted from the right.
template <typename Put>
void IntegerPlaces(const Decimal& d, int minDigits, int fromRight, int downTo, Put put) {
    const int own = std::max(d.exponent, 0);
    const int count = std::max(own, minDigits);
    // Zeros fill up the left side: 5 with three digits asked for has a padding of 2 and gives 005.
    // Positions beyond the count are cut off by the min below, so an unused "#" prints nothing.
    const int padding = count - own;
    for (int p = std::min(fromRight, count - 1); p >= downTo; --p) {
        const int fromLeft = count - 1 - p;
        put(fromLeft < padding ? '0' : DigitAt(d, fromLeft - padding), p);
    }
}

std::string ApplySection(const MaskSection& s, const Decimal& d, bool minus, const TFormatSettings& fs) {
    const int intCount = std::max({d.exponent, s.minIntDigits, 0});
    // Places beyond the stored digits would show zeros, which are dropped down to the "0" places.
    const int storedDecimals = std::max(static_cast<int>(d.digits.size()) - d.exponent, 0);
    int decimals = std::min(s.maxDecimals, storedDecimals);
    while (decimals > s.minDecimals && DigitAt(d, d.exponent + decimals - 1) == '0') --decimals;
    // The "0" places win over the trimming: 2.5 under "0.00#" stores one decimal but shows two,
    // 2.50.
    decimals = std::max(decimals, std::min(s.minDecimals, s.maxDecimals));

    std::string out = minus ? "-" : "";
    out.reserve(intCount + intCount / 3 + decimals + (s.plain ? 0 : s.text.size()) + 2);
    auto putDigit = [&](char digit, int p) {
        out += digit;
        // p counts from the right, so the separator follows the digit at position 3, 6 and so on,
        // also when literals stand between the places.
        if (s.thousands && p > 0 && p % 3 == 0) out += fs.ThousandSeparator;
    };
    auto putDecimals = [&] {
        if (decimals > 0) out += fs.DecimalSeparator;
        for (int i = 0; i < decimals; ++i) out += DigitAt(d, d.exponent + i);
    };
    if (s.plain) {
        // Places and one point only: every integer digit, then the decimals.
        IntegerPlaces(d, s.minIntDigits, intCount - 1, 0, putDigit);
        putDecimals();
        return out;
    }
    int intPlace = 0, decPlace = 0;
    bool afterPoint = false;
    WalkMask(
        s.text, [&](std::string_view text) { out += text; },
        [&](char c) {
            if (c == ',') return;
            if (c == '.') {
                // A mask such as ".0 kg" has no integer place to carry the digits, so they are
                // written at the point; 12.5 gives "12.5 kg".
                if (!afterPoint && s.intPlaces == 0) IntegerPlaces(d, s.minIntDigits, intCount - 1, 0, putDigit);
                afterPoint = true;
                if (decimals > 0) out += fs.DecimalSeparator;
            } else if (afterPoint) {
                if (decPlace < decimals) out += DigitAt(d, d.exponent + decPlace);
                ++decPlace;
            } else {
                // The first place also takes every digit beyond the mask's places.
                const int r = s.intPlaces - 1 - intPlace;
                // Under "00-00-00" the number 1234567 has seven digits for six places. The first
                // place writes positions 6 to 5, each later place one digit, and the result is
                // 123-45-67.
                IntegerPlaces(d, s.minIntDigits, intPlace == 0 ? intCount - 1 : r, r, putDigit);
                ++intPlace;
            }
        });
    return out;
}

}  // namespace

std::string FloatToStr(double value, const TFormatSettings& fs) { return GeneralText(value, 15, fs); }

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NonFinite(value);
    Decimal d = ToDecimal(value, precision);
    if (format == TFloatFormat::ffGeneral || d.exponent > precision) return GeneralText(value, precision, fs);
    if (digits < 0) digits = 0;
    // The exponent counts the digits before the point, so adding the decimals gives the digits to
    // keep.
    RoundDigits(d, d.exponent + digits);
    std::string intPart = d.exponent > 0 ? IntegerDigits(d) : "0";
    if (format == TFloatFormat::ffNumber) intPart = GroupThousands(intPart, fs.ThousandSeparator);
    // A number rounded to nothing loses its sign: -0.001 with two decimals shows 0.00.
    std::string out = (d.negative && !d.digits.empty() ? "-" : "") + intPart;
    if (digits > 0) {
        out += fs.DecimalSeparator;
        for (int i = 0; i < digits; ++i) out += DigitAt(d, d.exponent + i);
    }
    return out;
}

double RoundHalfAway(double value, int decimals) {
    Decimal d = ToDecimal(value, 15);
    // Zero, NaN and infinity come back as they are. So does a number with more than 15 digits
    // before the point, as its 15-digit form would change the lower ones.
    if (d.digits.empty() || d.exponent > 15) return value;
    RoundDigits(d, d.exponent + decimals);
    if (d.digits.empty()) return 0;
    // Reading the digits back gives the double nearest to the rounded decimal: 1250 to hundreds
    // keeps "13" with exponent 4, and 0.13e4 is 1300.
    const std::string text = (d.negative ? "-0." : "0.") + d.digits + "e" + std::to_string(d.exponent);
    double rounded = 0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

TFloatMask::TFloatMask(std::string mask) : fMask(std::move(mask)) {
    const std::string_view text = fMask;
    std::string_view sections[3];
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // An imagined ";" after the last character closes the final section in the same way as the
        // others. In quotes a ";" is plain text.
        const char c = i < text.size() ? text[i] : ';';
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections[fCount - 1] = text.substr(start, i - start);
            // Whatever follows the third section is ignored.
            if (i == text.size() || fCount == 3) break;
            ++fCount;
            start = i + 1;
        }
    }
    // An open quote swallows the imagined ";" too, so the last section is still unset here.
    if (quote) sections[fCount - 1] = text.substr(start);
    for (int i = 0; i < fCount; ++i) fSections[i] = ReadSection(sections[i]);
}

// The sections are views into the object's own fMask. Copying them member by member would leave
// them pointing into the other object, so the mask is read again.
TFloatMask::TFloatMask(const TFloatMask& other) : TFloatMask(other.fMask) {}

std::string TFloatMask::Format(double value, const TFormatSettings& fs) const {
    if (!std::isfinite(value)) return NonFinite(value);
    const Section& first = fSections[0];
    Decimal d = ToDecimal(value, 15);
    if (fMask.empty() || d.exponent > 18) return FloatToStr(value, fs);
    // The first section's decimals decide what counts as zero: under "0.00;(0.00);none" the value
    // -0.001 rounds to nothing and shows "none".
    RoundDigits(d, d.exponent + first.maxDecimals);
    auto has = [&](int index) { return fCount > index && !fSections[index].text.empty(); };
    int index = 0;
    if (d.digits.empty()) index = has(2) ? 2 : 0;
    else if (d.negative) index = has(1) ? 1 : 0;
    if (index == 0) return ApplySection(first, d, d.negative && !d.digits.empty(), fs);
    const Section& chosen = fSections[index];
    // Starts again from the value, since d has already lost digits to the first section. Under
    // "0;(0.0)" the value -1.26 is 1 in d, but must show as (1.3).
    Decimal own = ToDecimal(value, 15);
    RoundDigits(own, own.exponent + chosen.maxDecimals);
    return ApplySection(chosen, own, false, fs);
}

double RoundToStep(double value, int step) {
    if (step == 0) throw Exception("Division by zero");
    const auto hundredths = static_cast<std::int64_t>(std::trunc(value * 100));
    // Integer division cuts towards zero, so the rest has the sign of the value. For -0.13 with
    // step 5 the rest is -3 and the base -10, which gives -0.1.
    const std::int64_t rest = hundredths - step * (hundredths / step);
    const std::int64_t base = hundredths - rest;
    return static_cast<double>(step / 2 <= rest ? base + step : base) / 100;
}

std::string FormatFloat(const std::string& mask, double value, const TFormatSettings& fs) {
    return TFloatMask(mask).Format(value, fs);
}

}  // namespace kv
