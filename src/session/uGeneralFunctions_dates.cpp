// Date texts per database kind and time-stamp names of the settings object. Date
// texts are written with the session's FormatSettings ("/" and ":" in a pattern are
// its separators); the order in which each kind's date texts are read back, and the
// layout of time-stamp names, are fixed because stored data and other subsystems
// rely on them.
#include <algorithm>
#include <array>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// A date text as the database gives it back, split into its parts at "-", "." or "/".
std::vector<std::string> DateParts(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '-' || c == '.' || c == '/') {
            parts.push_back(part);
            part.clear();
            if (parts.size() == 3) return parts;
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// A one-to-one substitution of the printable characters that sends none of the
// characters a date-time text can hold to ":", ";" or "!" (only "!", ";" and "~",
// which such texts never hold, land there).
char Disguised(char c) {
    static const std::array<char, 128> table = [] {
        std::string from, to;
        for (char ch = ' '; ch <= '~'; ++ch) {
            if (ch != '!' && ch != ';' && ch != '~') from += ch;
            if (ch != '!' && ch != ';' && ch != ':') to += ch;
        }
        std::array<char, 128> t{};
        for (int i = 0; i < 128; ++i) t[i] = char(i);
        for (std::size_t i = 0; i < from.size(); ++i) t[(unsigned char)from[i]] = to[(i + 29) % to.size()];
        t['~'] = ':';
        return t;
    }();
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 128 ? table[u] : c;
}

constexpr char kDayFirstPattern[] = "dd/mm/yyyy hh:nn:ss";

// `value` (below 10^width, not negative) in `width` digits.
void AppendDigits(std::string& out, int value, int width) {
    char digits[4];
    for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<std::size_t>(width));
}

// FormatDateTime(kDayFirstPattern, ...), written straight from the parts: every date a
// save stores goes through here. A year outside 0..9999 is left to the formatter.
std::string DayFirstDateTime(TDateTime Dt, const TFormatSettings& fs) {
    int year, month, day, hour, min, sec, msec;
    DecodeDateTime(Dt, year, month, day, hour, min, sec, msec);
    if (year < 0 || year > 9999) return FormatDateTime(kDayFirstPattern, Dt, fs);
    std::string text;
    text.reserve(19);
    AppendDigits(text, day, 2);
    text += fs.DateSeparator;
    AppendDigits(text, month, 2);
    text += fs.DateSeparator;
    AppendDigits(text, year, 4);
    text += ' ';
    AppendDigits(text, hour, 2);
    text += fs.TimeSeparator;
    AppendDigits(text, min, 2);
    text += fs.TimeSeparator;
    AppendDigits(text, sec, 2);
    return text;
}

}  // namespace

std::string TGeneralFunctions::ConvertToDBDateTime(const std::string& dbtype, TDateTime Dt) const {
    // Only these kinds leave the time out of a value that shows none.
    const auto dateOnly = [&] { return DateTimeToStr(Dt, FormatSettings).size() <= 10; };
    if (dbtype == "ms sql")
        return FormatDateTime(dateOnly() ? "mm/dd/yyyy" : "mm/dd/yyyy hh:nn:ss", Dt, FormatSettings);
    if (dbtype == "mysql")
        return FormatDateTime(dateOnly() ? "yyyy-mm-dd" : "yyyy-mm-dd hh:mm:ss", Dt, FormatSettings);
    return DayFirstDateTime(Dt, FormatSettings);
}

std::string TGeneralFunctions::ConvertDateTime(const std::string& dbtype, TDateTime Dt) const {
    const std::string q = QuotedStr(DateTimeToStr(Dt, FormatSettings));
    if (dbtype == "oracle") return "to_date(" + q + ",'dd-mm-yyyy hh24:mi:ss')";
    if (dbtype == "ms sql")
        return "(CONVERT(VARCHAR(23), " + q + ", 103) + ' ' + CONVERT(VARCHAR(23)," + q + ", 108))";
    if (dbtype == "mysql") return QuotedStr(FormatDateTime("yyyy/MM/dd hh:nn:ss", Dt, FormatSettings));
    return QuotedStr(FormatDateTime("dd/mm/yyyy hh:nn:ss", Dt, FormatSettings));
}

std::string TGeneralFunctions::ToShortDateFormat(const std::string& dbtype, const std::string& MyDate) const {
    // Positions of day, month and year among the parts, per kind.
    int day, month, year;
    if (dbtype == "oracle" || dbtype == "postgre") day = 0, month = 1, year = 2;
    else if (dbtype == "ms sql") month = 0, day = 1, year = 2;
    else if (dbtype == "mysql") year = 0, month = 1, day = 2;
    else return "";
    const std::vector<std::string> parts = DateParts(MyDate);
    if (parts.size() < 3) throw EConvertError("'" + MyDate + "' is not a valid date");
    int monthNo;
    if (!TryStrToInt(parts[month], monthNo)) {
        const auto& names = ShortDateFormat.ShortMonthNames;
        auto it = std::find(names.begin(), names.end(), parts[month]);
        if (it == names.end()) throw EConvertError("'" + parts[month] + "' is not a valid integer value");
        monthNo = static_cast<int>(it - names.begin()) + 1;
    }
    const TDateTime date = EncodeDate(StrToInt(parts[year]), monthNo, StrToInt(parts[day]));
    return FormatDateTime(ShortDateFormat.ShortDateFormat, date, FormatSettings);
}

std::string TGeneralFunctions::NextTimeStamp() {
    const std::string second = FormatDateTime("yyyymmddhhnnss", Clock(), FormatSettings);
    nownum = second == lastnowstring ? nownum + 1 : 1;
    lastnowstring = second;
    return second + LeftPad(IntToStr(nownum), 4, '0') + LeftPad(IntToStr(SesCount), 4, '0');
}

std::string TGeneralFunctions::NowString() {
    return NextTimeStamp() + LeftPad(IntToStr(SiteNo), LenMaxSiteNo, '0');
}

std::string TGeneralFunctions::NowStringWithPriority(const std::string& sPriority) {
    return NextTimeStamp() + LeftPad(sPriority, 3, '0') + LeftPad(IntToStr(SiteNo), LenMaxSiteNo, '0');
}

std::string TGeneralFunctions::SQLTrimLower(const std::string& dbtype) const {
    return dbtype == "access" ? "LCase(Trim(" : "Lower(Trim(";
}

std::string TGeneralFunctions::EncryptString(TDateTime datetime) const {
    std::string text = DateTimeToStr(datetime, FormatSettings);
    for (char& c : text) c = Disguised(c);
    return text;
}

}  // namespace kv
