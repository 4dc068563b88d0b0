/*
 * Converts between calendar dates, clock times, texts and a day number whose whole part counts
 * days from 30 Dec 1899 and whose fraction is the time of day. Encoding and decoding go through
 * days since 1 Jan 1970 and whole milliseconds. Formatting decodes a value once and then walks the
 * pattern, entering the settings' own formats where the pattern names them. Reading runs a Scanner
 * over the text, and its numbers pass the range checks of TryEncodeDate and TryEncodeTime before a
 * value is given.
 */
#include "platform/rtl/DateTime.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <string_view>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

constexpr long long kMSecsPerDay = 86400000;
constexpr long long kUnixDayOfSerialZero = -25569;  // 30 Dec 1899 counted from 1 Jan 1970

// Days since 1 Jan 1970 of a proleptic Gregorian date, and back.
long long DaysFromCivil(long long y, int m, int d) {
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Eras are blocks of 400 years, 146097 days each. The shift by 399 makes the division round
    // down for negative years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // The day of the year from 1 March, starting at 0: the 153 / 5 steps follow the 31, 30, 31,
    // 30, 31 day pattern of the months. 1 January gives 306.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 1 March of year 0 to 1 Jan 1970. For 1 Jan 1970 itself, era 4
    // and day 135080 add up to 719468, so the result is 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365: one per 4 years, except one per century, and
    // the last day of the era, which would otherwise count as year 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February, which the year's last
    // step moves into the next calendar year.
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// The whole day and the rounded milliseconds of the time, the time always counted
// forward from the day's midnight (so -1.25 is 29 Dec 1899 at 06:00).
void SplitDateTime(TDateTime value, long long& days, long long& msec) {
    const double whole = std::trunc(value);
    days = static_cast<long long>(whole);
    // For -1.25 the whole part is -1 and the fraction 0.25, giving 21600000 ms, which is 06:00.
    msec = std::llround(std::fabs(value - whole) * kMSecsPerDay);
    // Rounding can reach a full day, as with a time 0.4 ms before midnight; it then becomes
    // midnight of the next day, so the hour never reads 24.
    if (msec >= kMSecsPerDay) {
        ++days;
        msec -= kMSecsPerDay;
    }
}

// The value's digits with zeros before them up to `width`.
void AppendPadded(std::string& out, int value, int width) {
    char digits[16];
    const std::size_t length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    if (length < static_cast<std::size_t>(width)) out.append(width - length, '0');
    out.append(digits, length);
}

// The fields as a person reads them: month and dayOfWeek count from 1, with Sunday as 1, so the
// name tables are indexed with one less.
struct DateTimeParts {
    int year, month, day, hour, min, sec, msec, dayOfWeek;
    bool midnight;
};

// Whether `word` stands in `s` at `at`, letters compared without case. Formatting asks
// this for every character of a pattern, so it copies nothing.
bool StartsWithText(std::string_view s, std::size_t at, std::string_view word) {
    // An empty word matches nothing; otherwise an empty am/pm text in the settings would match at
    // any place. The test of `at` comes before the subtraction, which would wrap if `at` lay past
    // the end.
    if (word.empty() || at > s.size() || s.size() - at < word.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(s[at + i]) != lower(word[i])) return false;
    return true;
}

// Whether a pattern asks for the 12-hour clock: an am/pm marker outside quotes. Every
// marker starts with an "a", so only there are the markers compared.
bool UsesTwelveHours(const std::string& pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\'' || c == '"') {
            std::size_t close = pattern.find(c, i + 1);
            // An unclosed quote makes the rest of the pattern literal, so no marker can follow.
            if (close == std::string::npos) return false;
            i = close;
        } else if ((c == 'a' || c == 'A') &&
                   (StartsWithText(pattern, i, "am/pm") || StartsWithText(pattern, i, "a/p") ||
                    StartsWithText(pattern, i, "ampm"))) {
            return true;
        }
    }
    return false;
}

// Writes the pattern run by run: a letter and its repeats choose the item and its form, and
// characters without a meaning are copied. The nested formats of the settings are written by the
// same method, each deciding for itself whether it uses the 12-hour clock.
void AppendFormatted(std::string& out, const std::string& pattern, const DateTimeParts& p,
                     const TFormatSettings& fs, int level) {
    // Only an hour needs to know; a pattern without one is not scanned for the markers.
    int twelve = -1;
    const auto nested = [&](const std::string& inner) {
        // Stops at two levels of nesting, so a ShortDateFormat that contains "ddddd" itself cannot
        // recurse forever; deeper formats write nothing.
        if (level < 2) AppendFormatted(out, inner, p, fs, level + 1);
    };
    char lastToken = ' ';
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char starter = pattern[i];
        char token = starter >= 'a' && starter <= 'z' ? char(starter - 32) : starter;
        if (token >= 'A' && token <= 'Z') {
            // An M whose last letter before it was H means minutes: "hh:mm" gives hour and minute,
            // while in "dd/mm" it is the month. Separators and quoted text do not change
            // lastToken.
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        // Only repeats in the same case join the run, so "Mm" is two items.
        std::size_t count = 1;
        while (i + count < pattern.size() && pattern[i + count] == starter) ++count;
        std::size_t used = count;
        switch (token) {
            // One or two letters give the year's last two digits, 2024 as 24; three or more give
            // all four.
            case 'Y': AppendPadded(out, count <= 2 ? p.year % 100 : p.year, count <= 2 ? 2 : 4); break;
            case 'M':
                if (count <= 2) AppendPadded(out, p.month, int(count));
                else out += (count == 3 ? fs.ShortMonthNames : fs.LongMonthNames)[p.month - 1];
                break;
            case 'D':
                // The length picks the form: number, short name, long name, then at five letters
                // the short date format and beyond that the long one.
                if (count <= 2) AppendPadded(out, p.day, int(count));
                else if (count <= 4) out += (count == 3 ? fs.ShortDayNames : fs.LongDayNames)[p.dayOfWeek - 1];
                else nested(count == 5 ? fs.ShortDateFormat : fs.LongDateFormat);
                break;
            case 'H': {
                int hour = p.hour;
                if (twelve < 0) twelve = UsesTwelveHours(pattern) ? 1 : 0;
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                if (twelve == 1) hour = hour % 12 == 0 ? 12 : hour % 12;
                AppendPadded(out, hour, count == 1 ? 1 : 2);
                break;
            }
            case 'N': AppendPadded(out, p.min, count == 1 ? 1 : 2); break;
            case 'S': AppendPadded(out, p.sec, count == 1 ? 1 : 2); break;
            case 'Z': AppendPadded(out, p.msec, count == 1 ? 1 : 3); break;
            case 'T': nested(count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat); break;
            case 'C':
                nested(fs.ShortDateFormat);
                if (!p.midnight) {
                    out += ' ';
                    nested(fs.LongTimeFormat);
                }
                // Only one letter is consumed, so each C of a run writes the date and time again.
                used = 1;
                break;
            case 'A':
                // One letter by default, since a run of the letter says nothing about a marker;
                // the branches below widen it to the marker they find.
                used = 1;
                if (StartsWithText(pattern, i, "am/pm")) {
                    // The text is taken from the pattern, which keeps its case: at 13:00 "AM/PM"
                    // gives "PM" and "am/pm" gives "pm".
                    out += pattern.substr(p.hour >= 12 ? i + 3 : i, 2), used = 5;
                } else if (StartsWithText(pattern, i, "a/p")) {
                    out += pattern[p.hour >= 12 ? i + 2 : i], used = 3;
                } else if (StartsWithText(pattern, i, "ampm")) {
                    // This marker alone takes its words from the settings.
                    out += p.hour >= 12 ? fs.TimePMString : fs.TimeAMString, used = 4;
                } else {
                    out += starter;
                }
                break;
            case '/': out.append(count, fs.DateSeparator); break;
            case ':': out.append(count, fs.TimeSeparator); break;
            case '\'':
            case '"': {
                std::size_t close = pattern.find(starter, i + 1);
                // Without a closing quote the text runs to the pattern's end; i then lands one
                // past the size, which ends the loop.
                if (close == std::string::npos) close = pattern.size();
                out += pattern.substr(i + 1, close - i - 1);
                used = close + 1 - i;
                break;
            }
            default: out.append(pattern, i, count); break;
        }
        i += used;
    }
}

// ---- Reading texts: a cursor over the text, blanks skipped before each item.

struct Scanner {
    // Only referenced, so the text must outlive the scanner.
    const std::string& s;
    std::size_t at = 0;

    void Blanks() {
        while (at < s.size() && s[at] == ' ') ++at;
    }
    bool AtEnd() {
        Blanks();
        return at >= s.size();
    }
    // On a mismatch only blanks have been passed, so the caller may try another item at the same
    // place. Word behaves alike.
    bool Char(char c) {
        Blanks();
        if (at < s.size() && s[at] == c) return ++at, true;
        return false;
    }
    bool Word(const std::string& word) {
        Blanks();
        if (!StartsWithText(s, at, word)) return false;
        at += word.size();
        return true;
    }
    // Up to four digits (stops once the number reaches 1000).
    bool Number(int& value, int& digits) {
        Blanks();
        std::size_t start = at;
        value = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9' && value < 1000) value = value * 10 + (s[at++] - '0');
        // Leading zeros count as digits: "0024" gives 24 with 4 digits, which WindowedYear takes
        // as the year 24 rather than a short form. From "20240115" only 2024 is taken, and the
        // rest stays for the next item.
        digits = static_cast<int>(at - start);
        return digits > 0;
    }
};

int CurrentYear() {
    int y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
}

// Places a year of one or two digits in the hundred years that start at the pivot. In 2024 with a
// window of 50 the pivot is 1974: 80 becomes 1980, while 24 becomes 1924, lies before the pivot
// and moves to 2024. A window of 0 keeps the current century.
int WindowedYear(int year, int digits, const TFormatSettings& fs) {
    if (year > 99 || digits > 2) return year;
    const int pivot = CurrentYear() - fs.TwoDigitYearCenturyWindow;
    year += pivot / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && year < pivot) year += 100;
    return year;
}

// The settings' short date format decides the order of the numbers. Ranges are not checked while
// reading; TryEncodeDate refuses a month 13 or a 30 February at the end.
bool ScanDate(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
    // The first of d, m and y in either case, lower-cased (bit 5 makes an ASCII letter small).
    const std::size_t first = fs.ShortDateFormat.find_first_of("dmyDMY");
    const char order = first == std::string::npos ? 'd' : char(fs.ShortDateFormat[first] | 0x20);
    int n1, n2, n3, l1, l2, l3;
    if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2))) return false;
    int y, m, d;
    if (sc.Char(fs.DateSeparator)) {
        if (!sc.Number(n3, l3)) return false;
        if (order == 'y') y = WindowedYear(n1, l1, fs), m = n2, d = n3;
        else if (order == 'm') y = WindowedYear(n3, l3, fs), m = n1, d = n2;
        else y = WindowedYear(n3, l3, fs), m = n2, d = n1;
    } else {
        // Two numbers are a day and month of the current year; a year-first order reads them as
        // month, then day.
        y = CurrentYear();
        if (order == 'd') d = n1, m = n2;
        else m = n1, d = n2;
    }
    return TryEncodeDate(y, m, d, value);
}

// Tries the settings' words before the plain AM and PM. Without a marker baseHour keeps the
// caller's -1.
bool ScanAmPm(Scanner& sc, int& baseHour, const TFormatSettings& fs) {
    if (sc.Word(fs.TimeAMString) || sc.Word("AM")) return baseHour = 0, true;
    if (sc.Word(fs.TimePMString) || sc.Word("PM")) return baseHour = 12, true;
    return false;
}

// Only the hour is required, so "5" reads as 05:00. The marker may stand before the hour or after
// the time, and is looked for at the end only if none came first.
bool ScanTime(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
    int hour = 0, min = 0, sec = 0, msec = 0, digits, baseHour = -1;
    ScanAmPm(sc, baseHour, fs);
    if (!sc.Number(hour, digits)) return false;
    if (sc.Char(fs.TimeSeparator)) {
        if (!sc.Number(min, digits)) return false;
        if (sc.Char(fs.TimeSeparator)) {
            if (!sc.Number(sec, digits)) return false;
            // The digits are a count of milliseconds, not a decimal fraction: ".5" is 5 ms, and
            // ".500" is half a second.
            if (sc.Char(fs.DecimalSeparator) && !sc.Number(msec, digits)) return false;
        }
    }
    if (baseHour < 0) ScanAmPm(sc, baseHour, fs);
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12) return false;
        // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
        hour = hour % 12 + baseHour;
    }
    return TryEncodeTime(hour, min, sec, msec, value);
}

// Accepts a text only if the reader takes all of it but trailing blanks. The caller's value is
// written only on success, so a failed attempt leaves it as it was.
template <typename Reader>
bool ReadWhole(const std::string& s, TDateTime& value, const TFormatSettings& fs, Reader reader) {
    Scanner sc{s};
    TDateTime parsed;
    if (!reader(sc, parsed, fs) || !sc.AtEnd()) return false;
    value = parsed;
    return true;
}

// Gives the Try functions their raising form; the message quotes the text and names the kind of
// value expected.
template <typename Reader>
TDateTime ReadOrRaise(Reader reader, const std::string& s, const TFormatSettings& fs, const char* what) {
    TDateTime value = 0;
    if (!reader(s, value, fs)) throw EConvertError("'" + s + "' is not a valid " + what);
    return value;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, as it indexes the table; TryEncodeDate tests it before calling.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    // 1 Jan 1970 is day 0 of the civil count and becomes 25569.
    value = static_cast<double>(DaysFromCivil(year, month, day) - kUnixDayOfSerialZero);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
    // 06:00 is 21600000 ms, a quarter of a day, so 0.25.
    value = static_cast<double>(((hour * 60LL + min) * 60 + sec) * 1000 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value;
    if (!TryEncodeDate(year, month, day, value)) throw EConvertError("Invalid argument to date encode");
    return value;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime value;
    if (!TryEncodeTime(hour, min, sec, msec, value)) throw EConvertError("Invalid argument to time encode");
    return value;
}

// Date and time come from a single split, so a time rounded up to midnight also moves the date on.
// DecodeDate and DecodeTime go through here to agree with it.
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
    long long days, ms;
    SplitDateTime(value, days, ms);
    CivilFromDays(days + kUnixDayOfSerialZero, year, month, day);
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int h, n, s, z;
    DecodeDateTime(value, year, month, day, h, n, s, z);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    int y, m, d;
    DecodeDateTime(value, y, m, d, hour, min, sec, msec);
}

// Local time, cut to whole milliseconds. The clock is read once, so date and time belong to the
// same moment even around midnight. The tm fields count years from 1900 and months from 0.
TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

int DayOfWeek(TDateTime value) {
    long long days, ms;
    SplitDateTime(value, days, ms);
    // Day 0 was a Saturday.
    return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

std::string FormatDateTime(const std::string& pattern, TDateTime value, const TFormatSettings& fs) {
    DateTimeParts p{};
    DecodeDateTime(value, p.year, p.month, p.day, p.hour, p.min, p.sec, p.msec);
    p.dayOfWeek = DayOfWeek(value);
    // Tested on the decoded parts, after rounding, so a value a fraction of a millisecond past
    // midnight still counts as midnight for the "c" format.
    p.midnight = p.hour == 0 && p.min == 0 && p.sec == 0 && p.msec == 0;
    std::string out;
    AppendFormatted(out, pattern, p, fs, 0);
    return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("ddddd", value, fs); }
std::string TimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("tt", value, fs); }
// The "c" format leaves the time out at midnight, so such a value prints as a date alone.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("c", value, fs); }

bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
    return ReadWhole(s, value, fs, ScanDate);
}

bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
    return ReadWhole(s, value, fs, ScanTime);
}

bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
    // A date, optionally followed by a time; or a time alone (on day 0).
    return ReadWhole(s, value, fs, [](Scanner& sc, TDateTime& v, const TFormatSettings& f) {
               TDateTime date, time = 0;
               if (!ScanDate(sc, date, f)) return false;
               if (!sc.AtEnd() && !ScanTime(sc, time, f)) return false;
               // Before day 0 the fraction counts away from zero while the time still runs
               // forward: 29 Dec 1899 at 06:00 is -1 - 0.25 = -1.25, the form SplitDateTime takes
               // apart.
               v = date >= 0 ? date + time : date - time;
               return true;
           }) ||
           TryStrToTime(s, value, fs);
}

TDateTime StrToDate(const std::string& s, const TFormatSettings& fs) {
    return ReadOrRaise(TryStrToDate, s, fs, "date");
}

TDateTime StrToTime(const std::string& s, const TFormatSettings& fs) {
    return ReadOrRaise(TryStrToTime, s, fs, "time");
}

TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs) {
    return ReadOrRaise(TryStrToDateTime, s, fs, "date and time");
}

}  // namespace kv
