#include "platform/rtl/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kv {

namespace {

// A number as decimal digits: value = 0.d1d2d3... x 10^exponent. No trailing zeros in
// `digits`; no digits at all means zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

void StripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exponent = 0;
}

Decimal ToDecimal(double value, int precision) {
    Decimal d;
    if (value == 0 || !std::isfinite(value)) return d;
    if (precision < 1) precision = 1;
    if (precision > 17) precision = 17;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision - 1);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    std::size_t e = text.find('e');
    d.negative = text[0] == '-';
    for (std::size_t i = d.negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') d.digits += text[i];
    d.exponent = std::atoi(text.c_str() + e + 1) + 1;
    StripTrailingZeros(d);
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero on the digits dropped.
void RoundDigits(Decimal& d, int keep) {
    if (keep >= static_cast<int>(d.digits.size())) return;
    if (keep < 0) {
        d.digits.clear();
    } else {
        bool up = d.digits[keep] >= '5';
        d.digits.resize(keep);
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
        return out + "E" + std::to_string(d.exponent - 1);
    }
    out += d.exponent > 0 ? IntegerDigits(d) : "0";
    if (static_cast<int>(d.digits.size()) > d.exponent) {
        out += fs.DecimalSeparator;
        for (int i = d.exponent; i < static_cast<int>(d.digits.size()); ++i) out += DigitAt(d, i);
    }
    return out;
}

// ---- Masks

struct MaskSection {
    std::string text;
    int intPlaces = 0;     // "0" and "#" before the point
    int minIntDigits = 0;  // places from the first "0" before the point up to it
    int minDecimals = 0;   // places up to the last "0" after the point
    int maxDecimals = 0;   // all places after the point
    bool thousands = false;
    bool hasPlaces = false;
};

// Calls `literal(text)` for quoted or plain characters and `place(c)` for '0' '#' '.' ','.
template <typename Literal, typename Place>
void WalkMask(const std::string& mask, Literal literal, Place place) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
        char c = mask[i];
        if (c == '"' || c == '\'') {
            std::size_t close = mask.find(c, i + 1);
            if (close == std::string::npos) close = mask.size();
            literal(mask.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '0' || c == '#' || c == '.' || c == ',') {
            place(c);
        } else {
            literal(std::string(1, c));
        }
    }
}

MaskSection ReadSection(const std::string& text) {
    MaskSection s;
    s.text = text;
    bool afterPoint = false;
    int firstZero = -1;
    WalkMask(
        text, [](const std::string&) {},
        [&](char c) {
            if (c == '.') {
                afterPoint = true;
            } else if (c == ',') {
                if (!afterPoint) s.thousands = true;
            } else if (afterPoint) {
                ++s.maxDecimals;
                if (c == '0') s.minDecimals = s.maxDecimals;
            } else {
                if (c == '0' && firstZero < 0) firstZero = s.intPlaces;
                ++s.intPlaces;
            }
            if (c == '0' || c == '#') s.hasPlaces = true;
        });
    s.minIntDigits = firstZero < 0 ? 0 : s.intPlaces - firstZero;
    return s;
}

std::vector<std::string> SplitSections(const std::string& mask) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : mask) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

std::string ApplySection(const MaskSection& s, const Decimal& d, bool minus, const TFormatSettings& fs) {
    std::string intDigits = d.exponent > 0 ? IntegerDigits(d) : "";
    if (static_cast<int>(intDigits.size()) < s.minIntDigits)
        intDigits.insert(0, s.minIntDigits - intDigits.size(), '0');
    std::string decimals;
    for (int i = 0; i < s.maxDecimals; ++i) decimals += DigitAt(d, d.exponent + i);
    while (static_cast<int>(decimals.size()) > s.minDecimals && decimals.back() == '0') decimals.pop_back();

    const int intCount = static_cast<int>(intDigits.size());
    // Integer digit at position p counted from the right, with its thousands separator.
    auto digitFromRight = [&](int p) {
        std::string out(1, intDigits[intCount - 1 - p]);
        if (s.thousands && p > 0 && p % 3 == 0) out += fs.ThousandSeparator;
        return out;
    };
    std::string out = minus ? "-" : "";
    int intPlace = 0, decPlace = 0;
    bool afterPoint = false;
    WalkMask(
        s.text, [&](const std::string& text) { out += text; },
        [&](char c) {
            if (c == ',') return;
            if (c == '.') {
                if (!afterPoint && s.intPlaces == 0)
                    for (int p = intCount - 1; p >= 0; --p) out += digitFromRight(p);
                afterPoint = true;
                if (!decimals.empty()) out += fs.DecimalSeparator;
            } else if (afterPoint) {
                if (decPlace < static_cast<int>(decimals.size())) out += decimals[decPlace];
                ++decPlace;
            } else {
                // The first place also takes every digit beyond the mask's places.
                const int r = s.intPlaces - 1 - intPlace;
                for (int p = intPlace == 0 ? intCount - 1 : r; p >= r; --p)
                    if (p < intCount) out += digitFromRight(p);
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
    RoundDigits(d, d.exponent + digits);
    std::string intPart = d.exponent > 0 ? IntegerDigits(d) : "0";
    if (format == TFloatFormat::ffNumber) intPart = GroupThousands(intPart, fs.ThousandSeparator);
    std::string out = (d.negative && !d.digits.empty() ? "-" : "") + intPart;
    if (digits > 0) {
        out += fs.DecimalSeparator;
        for (int i = 0; i < digits; ++i) out += DigitAt(d, d.exponent + i);
    }
    return out;
}

double RoundHalfAway(double value, int decimals) {
    Decimal d = ToDecimal(value, 15);
    if (d.digits.empty() || d.exponent > 15) return value;
    RoundDigits(d, d.exponent + decimals);
    if (d.digits.empty()) return 0;
    const std::string text = (d.negative ? "-0." : "0.") + d.digits + "e" + std::to_string(d.exponent);
    double rounded = 0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

std::string FormatFloat(const std::string& mask, double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NonFinite(value);
    std::vector<std::string> texts = SplitSections(mask);
    MaskSection first = ReadSection(texts[0]);
    Decimal d = ToDecimal(value, 15);
    if (mask.empty() || d.exponent > 18) return FloatToStr(value, fs);
    RoundDigits(d, d.exponent + first.maxDecimals);
    std::size_t index = 0;
    if (d.digits.empty()) index = texts.size() > 2 && !texts[2].empty() ? 2 : 0;
    else if (d.negative) index = texts.size() > 1 && !texts[1].empty() ? 1 : 0;
    if (index == 0) return ApplySection(first, d, d.negative && !d.digits.empty(), fs);
    MaskSection chosen = ReadSection(texts[index]);
    Decimal own = ToDecimal(value, 15);
    RoundDigits(own, own.exponent + chosen.maxDecimals);
    return ApplySection(chosen, own, false, fs);
}

}  // namespace kv
