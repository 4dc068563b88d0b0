// How a workbook's number formats show a cell's number: as a number, a date, a time or
// both. Both kinds of workbook name a format by a number (the built-in ones) or by its
// format code (the workbook's own), and count days from 1900 or from 1904.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/office/SheetReaders.h"

namespace kv::office {

// Built-in number formats that show a date or a time (the East Asian date formats
// 27-36 and 50-58 included).
NumberKind BuiltInKind(unsigned id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return NumberKind::Date;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47) return NumberKind::Time;
    if (id == 22) return NumberKind::DateTime;
    if (id == 46) return NumberKind::ElapsedHours;  // [h]:mm:ss
    return NumberKind::Number;
}

// A custom format code shows a date when its first section has a day, month or year
// letter outside quotes, escapes and brackets, and a time when it has an hour or a
// second ("m" then counts as minutes unless a day or year is there too). AM/PM markers
// count as time; a bracketed elapsed time ("[h]", "[mm]") makes a code without a date
// part an elapsed time in the unit of its first one; other brackets (colours, locales,
// conditions) are passed over.
NumberKind FormatCodeKind(std::string_view formatCode) {
    std::string code(formatCode);
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
    bool date = false, time = false, month = false;
    char elapsed = 0;  // the unit of the first elapsed bracket
    for (std::size_t i = 0; i < code.size() && code[i] != ';'; ++i) {
        char c = code[i];
        if (c == '"') {
            i = code.find('"', i + 1);
            if (i == std::string::npos) break;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            auto close = code.find(']', i);
            if (close == std::string::npos) break;
            std::string inside = code.substr(i + 1, close - i - 1);
            if (!elapsed && !inside.empty() && inside.find_first_not_of(inside[0]) == std::string::npos &&
                std::string_view("hms").find(inside[0]) != std::string_view::npos)
                elapsed = inside[0];
            i = close;
        } else if (code.compare(i, 5, "am/pm") == 0 || code.compare(i, 3, "a/p") == 0) {
            time = true;
            i += code.compare(i, 5, "am/pm") == 0 ? 4 : 2;
        } else {
            date = date || c == 'd' || c == 'y';
            time = time || c == 'h' || c == 's';
            month = month || c == 'm';
        }
    }
    time = time || elapsed;
    date = date || (month && !time);
    if (elapsed && !date)
        return elapsed == 'h' ? NumberKind::ElapsedHours
               : elapsed == 'm' ? NumberKind::ElapsedMinutes
                                : NumberKind::ElapsedSeconds;
    if (date && time) return NumberKind::DateTime;
    if (date) return NumberKind::Date;
    return time ? NumberKind::Time : NumberKind::Number;
}

// Excel's 1900 day count treats 1900 as a leap year: its serials below 61 are one day
// behind TDateTime. The 1904 system counts from 1 January 1904.
TDateTime FromSerial(double serial, bool date1904) {
    if (date1904) return serial + 1462;
    return serial < 61 ? serial + 1 : serial;
}

}  // namespace kv::office
