// Number utilities of the settings object: rounding, thousands grouping in the Indian
// or the international style, decimals, format masks, forgiving conversions, session
// numbers and comparable version numbers. Texts are searched for the session's
// separators (LocDecimalSeparator, LocThousandSeparator); conversions use the
// session's FormatSettings.
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Decimals of a number as its shortest 15-digit text shows them; a text without a
// point counts its whole length.
int ShownDecimals(double num) {
    const std::string text = FloatToStr(num, TFormatSettings{});
    const std::size_t point = text.find('.');
    return static_cast<int>(point == std::string::npos ? text.size() : text.size() - point - 1);
}

}  // namespace

// Halves round away from zero for both signs: -1.29 to one place is -1.3, not -1.2.
double TGeneralFunctions::RealRound(double num, int d) const {
    return num == 0 ? 0 : RoundHalfAway(num, d);
}

double TGeneralFunctions::PRound(double num, int d) const {
    if (num == 0) return 0;
    return ShownDecimals(num) < d ? num : RoundHalfAway(num, d);
}

// Runs several times for every number a row holds, and most hold no separator: those
// are copied as they are, without the general replace.
std::string TGeneralFunctions::RemoveCommas(const std::string& S) const {
    if (LocThousandSeparator.empty() || S.find(LocThousandSeparator) == std::string::npos) return S;
    return StringReplace(S, LocThousandSeparator, "", rfReplaceAll);
}

std::string TGeneralFunctions::InsertCommas(const std::string& Value) const {
    std::string text = RemoveCommas(Trim(Value));
    std::string sign;
    if (!text.empty() && text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const std::size_t point = LocDecimalSeparator.empty() ? std::string::npos : text.find(LocDecimalSeparator);
    std::string digits = text.substr(0, point);
    if (digits.size() <= 3) return sign + text;
    std::string result = text.substr(digits.size() - 3);
    digits.resize(digits.size() - 3);
    const std::size_t group = Millions ? 3 : 2;
    while (digits.size() >= group) {
        result = digits.substr(digits.size() - group) + LocThousandSeparator + result;
        digits.resize(digits.size() - group);
    }
    if (!digits.empty()) result = digits + LocThousandSeparator + result;
    return sign + result;
}

std::string TGeneralFunctions::FormatValue(const std::string& value, int Declen) const {
    if (value.empty() || Declen <= 0) return value;
    const std::size_t point = LocDecimalSeparator.empty() ? std::string::npos : value.find(LocDecimalSeparator);
    if (point == std::string::npos) return value + LocDecimalSeparator + StringOfChar('0', Declen);
    // Decimals beyond Declen are cut, not rounded; at most five zeros are added.
    return (value + "00000").substr(0, point + LocDecimalSeparator.size() + Declen);
}

std::string TGeneralFunctions::MakeFormatString(int Width, int Decimals) const {
    const int hashes = Width - Decimals - (Decimals > 0 ? 2 : 0);
    std::string mask = StringOfChar('#', hashes);
    if (Decimals > 0) mask += "0" + LocDecimalSeparator + StringOfChar('0', Decimals);
    return mask;
}

int TGeneralFunctions::strtointz(const std::string& s) const {
    return Trim(s).empty() ? 0 : StrToInt(RemoveCommas(s));
}

double TGeneralFunctions::strtofloatz(const std::string& s) const {
    return IsBlankText(s) ? 0 : StrToFloat(RemoveCommas(s), FormatSettings);
}

std::int64_t TGeneralFunctions::strtoidz(const std::string& s) const {
    return IsBlankText(s) ? 0 : StrToWholeNumber(RemoveCommas(s), FormatSettings);
}

TDateTime TGeneralFunctions::strtodtz(const std::string& s) const {
    return StrToDateTime(Trim(s).empty() ? DummyDate : s, FormatSettings);
}

std::string TGeneralFunctions::GetNumber() {
    GlobalSerialNo += 1;
    return LeftPad(IntToStr(SesCount), 3, '0') + LeftPad(FloatToStr(GlobalSerialNo, FormatSettings), 5, '0');
}

double TGeneralFunctions::GenerateNumber() { return StrToFloat(GetNumber(), FormatSettings); }

double TGeneralFunctions::Gen_id(const std::string&, int) { return GenerateNumber(); }

double TGeneralFunctions::GetNumericVerNo(const std::string& verno) const {
    std::string digits;
    for (int field = 1; field <= 4; ++field) digits += LeftPad(GetNthString(verno, field, '.'), 2, '0');
    return StrToFloat(digits, FormatSettings);
}

}  // namespace kv
