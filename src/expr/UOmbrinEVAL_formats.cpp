// Amount texts of printed documents (decimals cut or padded, grouping in the lakh or
// the million style, debit/credit and bracket marks), padding, unique numbers and
// the session settings that an expression may change.
#include <cmath>
#include <cstdlib>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Thousands grouping: the last three integer digits stay with the decimals, the
// digits before them go in groups of three (millions) or two (lakhs and crores).
std::string Grouped(const std::string& value, const std::string& decimalSeparator, bool millions) {
    // Commas already in the value are dropped first, so a text that arrives grouped in one style
    // can be regrouped in the other.
    std::string text = Trim(value);
    std::erase(text, ',');
    // The sign is set aside so that it isn't counted as a digit: "-123" would otherwise come out
    // as "-,123".
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    // A text without the separator is all integer part.
    std::size_t integerEnd = text.find(decimalSeparator);
    if (integerEnd == std::string::npos) integerEnd = text.size();
    // With 1234567.50 the head is "1234" and the result starts as "567.50". Groups of two then
    // give "34,567.50" and "12,34,567.50"; groups of three give "234,567.50" and "1,234,567.50".
    // Up to three integer digits need no comma.
    if (integerEnd > 3) {
        std::string head = text.substr(0, integerEnd - 3);
        std::string result = text.substr(integerEnd - 3);
        const std::size_t group = millions ? 3 : 2;
        while (!head.empty()) {
            // The leftmost group may be shorter than the others, so the last pass takes what is
            // left.
            const std::size_t take = std::min(group, head.size());
            result = head.substr(head.size() - take) + "," + result;
            head.erase(head.size() - take);
        }
        text = result;
    }
    return negative ? "-" + text : text;
}

std::string Bracketed(const std::string& body) { return "(" + body + ")"; }

}  // namespace

// Decimals are cut, not rounded: with Declen 2 and a point as separator, "12.3456" gives "12.34",
// "12.5" gives "12.50" and "12" gives "12.00". A Declen of zero or less leaves the decimals as
// they are.
std::string TOmbrinEVAL::FormatValue(const std::string& value, int Declen, const std::string& ApplyCommas,
                                     const std::string& MillionRep) const {
    // Without this an empty value would turn into a bare separator with zeros.
    if (value.empty()) return "";
    const std::string& separator = gf.LocDecimalSeparator;
    std::string result = value;
    const std::size_t at = value.find(separator);
    if (Declen > 0 && at != std::string::npos)
        result = (value + std::string(21, '0')).substr(0, at + separator.size() + static_cast<std::size_t>(Declen));
    else if (Declen > 0)
        result = value + separator + StringOfChar('0', Declen);
    // Grouping comes last because it finds the integer part by the separator, which is in its
    // final place by now.
    if (LowerCase(ApplyCommas) == "t") result = Grouped(result, separator, LowerCase(MillionRep) == "t");
    return result;
}

// The body is built from the absolute value, so only the mark or the brackets tell a negative
// amount from a positive one. Zero takes PositiveRep.
std::string TOmbrinEVAL::FormatAmount(double Value, int DecLen, const std::string& withComma,
                                      const std::string& MillionRep, const std::string& NegativeRep,
                                      const std::string& PositiveRep) const {
    const std::string body = FormatValue(FloatText(std::fabs(Value)), DecLen, withComma, MillionRep);
    // "br" in either argument selects brackets for negatives, and the other argument is then not
    // printed.
    if (NegativeRep == "br" || PositiveRep == "br") return Value < 0 ? Bracketed(body) : body;
    // Trim removes the space that an empty mark would leave behind.
    return Trim(body + " " + (Value < 0 ? NegativeRep : PositiveRep));
}

// Only an amount on the unusual side for its kind is marked: -250 of kind "a" with Rep "Cr" gives
// "250 cr", while 250 gives "250". Zero and other kinds get no mark.
std::string TOmbrinEVAL::FormatAccAmount(double Value, int DecLen, const std::string& withComma,
                                         const std::string& MillionRep, const std::string& MALIE,
                                         const std::string& Rep) const {
    const std::string body = FormatValue(FloatText(std::fabs(Value)), DecLen, withComma, MillionRep);
    const std::string kind = LowerCase(Trim(MALIE));
    // The mark is also printed in this lower-cased form.
    const std::string mark = LowerCase(Rep);
    // Assets and expenses are normally positive, liabilities and income negative.
    const bool marked = ((kind == "a" || kind == "e") && Value < 0) || ((kind == "l" || kind == "i") && Value > 0);
    if (!marked) return body;
    return mark == "br" ? Bracketed(body) : body + " " + mark;
}

// The width is counted as GetLength counts it, not in bytes, so accented letters don't shorten the
// padding. "42" padded to 5 with '0' gives "00042".
std::string TOmbrinEVAL::LeftPad(const std::string& S, int MaxLength, char c) const {
    return StringOfChar(c, MaxLength - Utf16Length(S)) + S;
}

std::string TOmbrinEVAL::Pad(const std::string& S, int MaxLength, char c) const {
    return S + StringOfChar(c, MaxLength - Utf16Length(S));
}

// Cuts toward zero: -2.7 gives -2, where rounding down would give -3.
double TOmbrinEVAL::Getinteger(double Value) const { return std::trunc(Value); }

int TOmbrinEVAL::GetLength(const std::string& value) const { return Utf16Length(value); }

// The result takes the sign of Value: -7 and 3 give -1.
int TOmbrinEVAL::GetMod(int Value, int Divisor) const {
    // An integer remainder by zero is undefined in C++, so it is turned into an exception that can
    // be caught.
    if (Divisor == 0) throw Exception("Division by zero");
    return Value % Divisor;
}

// The site, the time to the second, a counter within that second and the session's
// count: numbers of one evaluator differ by the counter, of two sessions by the count.
std::string TOmbrinEVAL::RandomNo() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // The clock is read once, so all parts of the number belong to the same moment.
    DecodeDateTime(gf.Clock(), year, month, day, hour, minute, second, msec);
    const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + IntToStr(n); };
    const std::string site = IntToStr(gf.SiteNo);
    // Site 7 with LenMaxSiteNo 3 at 09:07:02 on 5 March 2024 gives "00720240305090702". The zeros
    // keep the parts at fixed places.
    const std::string timePart = StringOfChar('0', gf.LenMaxSiteNo - static_cast<int>(site.size())) + site +
                                 IntToStr(year) + two(month) + two(day) + two(hour) + two(minute) + two(second);
    // The counter restarts at 1 when the second changes. The comparison must come before
    // lastRandomNo is overwritten, which holds only this site and time part, not the whole number.
    nownum = timePart == lastRandomNo ? nownum + 1 : 1;
    lastRandomNo = timePart;
    const auto four = [](int n) {
        const std::string digits = IntToStr(n);
        return StringOfChar('0', 4 - static_cast<int>(digits.size())) + digits;
    };
    return timePart + four(nownum) + four(gf.SesCount);
}

// A known setting is changed in two places, the session's field and the registered variable, which
// must stay in step. An unknown name changes nothing.
void TOmbrinEVAL::SetSystemVar(const std::string& name, const std::string& value) {
    struct Text {
        const char* setting;
        std::string TGeneralFunctions::*field;
        const char* variable;
    };
    // The first column is compared with a lower-cased key, so its entries must be lower-case; the
    // third is the spelling under which the variable is registered.
    static const Text texts[] = {
        {"companyname", &TGeneralFunctions::companyname, "CompanyName"},
        {"username", &TGeneralFunctions::username, "UserName"},
        {"usercategory", &TGeneralFunctions::usercategory, "UserCategory"},
        {"userdepartment", &TGeneralFunctions::userdepartment, "UserDepartment"},
        {"dbrep", &TGeneralFunctions::dbrep, "DbRep"},
        {"crrep", &TGeneralFunctions::crrep, "CrRep"},
        {"ombrinpath", &TGeneralFunctions::ombrinpath, "OmbrinPath"},
        {"velmarpath", &TGeneralFunctions::VelmarPath, "VelmarPath"},
        {"_maincurr", &TGeneralFunctions::_MainCurr, "_MainCurr"},
        {"_subcurr", &TGeneralFunctions::_SubCurr, "_subCurr"},
    };
    static const std::pair<const char*, TDateTime TGeneralFunctions::*> dates[] = {
        {"finyrst", &TGeneralFunctions::finyrst},
        {"finyred", &TGeneralFunctions::finyred},
        {"afinyrst", &TGeneralFunctions::afinyrst},
        {"afinyred", &TGeneralFunctions::afinyred},
    };
    const std::string key = LowerCase(name);
    for (const Text& t : texts)
        if (key == t.setting) {
            gf.*t.field = value;
            RegisterVar(t.variable, 'c', value);
            return;
        }
    for (const auto& [setting, field] : dates)
        if (key == setting) {
            // The session keeps the converted date, while the variable receives the text as it was
            // given.
            gf.*field = ArgDate(value);
            RegisterVar(setting, 'd', value);
            return;
        }
    if (key == "_currdecimal") {
        gf._CurrDecimal = ArgInt(value);
        RegisterVar("_CurrDecimal", 'n', value);
    } else if (key == "basecurrencyid") {
        gf.BaseCurrencyId = ArgFloat(value);
        RegisterVar("basecurrencyid", 'n', value);
    } else if (key == "_millions") {
        gf.Millions = value == "t";
        RegisterVar("_millions", 'c', UpperCase(value));
    }
}

}  // namespace kv
