// The built-in functions on single values: text, numbers, dates and amounts in
// words. Arguments are read with the session's format settings; an argument that
// does not read fails the evaluation unless the function says it catches it.
#include <cmath>
#include <cstdio>

#include "expr/UParse_builtins.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/MessageDigest_5.h"
#include "session/uGeneralFunctions.h"

namespace kv::builtin {

namespace {

// The helpers from here to DateArg read and write text with the session's own format settings.
// None of them catches a reading error, so each built-in that uses them decides whether to catch
// it.
const TFormatSettings& Fs(TEVAL& ev) { return ev.Session().FormatSettings; }
double Num(TEVAL& ev, const std::string& s) { return StrToFloat(s, Fs(ev)); }
std::string General(TEVAL& ev, double value) { return FloatToStr(value, Fs(ev)); }
TDateTime DateTimeArg(TEVAL& ev, const std::string& s) { return StrToDateTime(s, Fs(ev)); }
// A TDateTime keeps whole days before the point and the time of day after it, so truncating leaves
// the date alone.
TDateTime DateArg(TEVAL& ev, const std::string& s) { return std::trunc(DateTimeArg(ev, s)); }

void LogError(TEVAL& ev, const std::string& where, const std::string& message) {
    ev.Session().DoDebug().Log(ev.Session().Kvp_logstr + "\\uParse\\" + where + " - " + message);
}

// The digits of a whole amount, toward zero.
std::string WholeDigits(double amount) {
    char buffer[64];
    // Truncating first matters because "%.0f" would round: 12.7 must give "12", not "13". The sign
    // is dropped too, so -12.7 also gives "12" and a negative amount reads like a positive one.
    std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(std::fabs(amount)));
    return buffer;
}

// The amount with the given decimals as the session writes it, and the digits after its separator.
std::string FractionDigits(TEVAL& ev, double amount, int decimals) {
    char buffer[128];
    // The width of 16 pads short numbers with blanks, which the Trim below takes off. With 2
    // decimals, 1234.5 becomes "1234.50" and the result is "50".
    std::snprintf(buffer, sizeof buffer, "%16.*f", decimals, amount);
    std::string text = kv::Trim(buffer);
    const std::string& separator = ev.Session().LocDecimalSeparator;
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, separator);
    const std::size_t at = text.find(separator);
    // With 0 decimals nothing is printed after the whole part, so no separator is found. The "0"
    // returned then gives no words in NumberToWords.
    return at == std::string::npos ? "0" : text.substr(at + separator.size(), static_cast<std::size_t>(decimals));
}

// Indexed by the number itself, 0 to 19. Each word carries its own trailing blank because the
// group name is appended directly, and the empty entry for 0 lets 20 come out as just "Twenty ".
const char* const kOnes[] = {"",         "One ",      "Two ",      "Three ",    "Four ",
                             "Five ",    "Six ",      "Seven ",    "Eight ",    "Nine ",
                             "Ten ",     "Eleven ",   "Twelve ",   "Thirteen ", "Fourteen ",
                             "Fifteen ", "Sixteen ",  "Seventeen ", "Eighteen ", "Nineteen "};
// Indexed by the tens digit. NumberToWords takes 10 to 19 from kOnes, so lookups here start at
// index 2.
const char* const kTens[] = {"", "Ten ", "Twenty ", "Thirty ", "Forty ", "Fifty ", "Sixty ", "Seventy ", "Eighty ", "Ninety "};

// The argument is the number of digits that follow the group's first digit: 2 for hundreds, 3 or 4
// for thousands. Lakh and Crore have no trailing blank because the caller adds "s " or " " after
// them.
const char* GroupName(std::size_t following) {
    switch (following) {
        case 2: return "Hundred ";
        case 3: case 4: return "Thousand ";
        case 5: case 6: return "Lakh";
        case 7: case 8: return "Crore";
        default: return "";
    }
}

// Words of a whole number in lakh and crore groups.
std::string NumberToWords(const std::string& digits, bool millions) {
    const std::size_t length = digits.size();
    std::string words;
    bool afterHundreds = false;
    for (std::size_t at = 0; at < length;) {
        const std::size_t remaining = length - at;
        // Groups are two digits wide except the hundreds digit and, when the length is even, the
        // leading digit. So 1234567 splits into 12, 34, 5 and 67, and 1234 into 1, 2 and 34. The
        // first group must absorb the odd digit, or the later ones would straddle lakh, thousand
        // and hundred.
        std::size_t size = 2;
        if (remaining == 3 || length == 1) size = 1;
        else if (at == 0 && length != 2) size = length % 2 == 0 ? 1 : 2;
        const int n = std::stoi(digits.substr(at, size));
        at += size;
        // An empty group adds neither words nor a group name, so a number of zeros gives an empty
        // text. Because afterHundreds keeps its value, 1005 becomes "One Thousand Five " without
        // "and".
        if (n == 0) continue;
        std::string chunk, plural = "s ";
        if (n <= 19) {
            chunk = kOnes[n];
            if (n == 1) plural = " ";
        } else {
            chunk = std::string(kTens[n / 10]) + kOnes[n % 10];
        }
        // The "and" joins the last two digits to a hundreds group that had words, as in 567: "Five
        // Hundred  and Sixty Seven ". The millions style leaves it out.
        if (afterHundreds && !millions) words += " and ";
        words += chunk + GroupName(remaining - 1);
        // Only the lakh group and those above it have more than 5 digits remaining, so thousands
        // and hundreds stay singular. 200000 gives "Two Lakhs " and 100000 gives "One Lakh ".
        if (remaining > 5) words += plural;
        afterHundreds = remaining == 3;
    }
    return words;
}

// Words of a whole number in thousand groups.
std::string NumberToWordsMillions(const std::string& digits, bool millions) {
    double v = std::strtod(digits.c_str(), nullptr);
    const struct {
        double scale;
        const char* name;
    } scales[] = {{1e12, "Trillion"}, {1e9, "Billion"}, {1e6, "Million"}, {1e3, "Thousand"}};
    std::string words;
    for (const auto& s : scales) {
        // This skips a scale only once nothing is left of v. A v smaller than the scale still
        // passes with k = 0 and adds a lone blank, so the result can start with blanks that a
        // trimming caller removes.
        if (v / s.scale <= 0) continue;
        const double k = std::trunc(v / s.scale);
        v -= k * s.scale;
        words += " " + NumberToWords(WholeDigits(k), millions);
        // Only names above Thousand take the plural: 2000000 gives "Millions", 2000 gives
        // "Thousand". After an "s" no blank is added here, since the next piece begins with one.
        if (k != 0) words += std::string(" ") + s.name + (k != 1 && s.scale > 1e3 ? "s" : " ");
    }
    return words + " " + NumberToWords(WholeDigits(v), millions);
}

std::string AmountInWords(TEVAL& ev, double amount, int decimals, bool thousands, const std::string& unit,
                          const std::string& subUnit, bool trimmed) {
    // This session flag only controls the "and" inside the words; the grouping is chosen by the
    // thousands parameter.
    const bool millions = ev.Session().Millions;
    const auto tidy = [trimmed](const std::string& s) { return trimmed ? kv::Trim(s) : s; };
    const std::string whole = WholeDigits(amount);
    const std::string words =
        tidy(thousands ? NumberToWordsMillions(whole, millions) : NumberToWords(whole, millions));
    // The unit is written only when the whole part has words, so in the lakh style 0.50 starts
    // directly with the sub-unit. Trimmed, 12.50 in Rupees and Paise reads "Rupees Twelve and
    // Paise Fifty only", and when neither part has words the result is empty.
    std::string result = words.empty() ? "" : unit + " " + words;
    const std::string sub = tidy(NumberToWords(FractionDigits(ev, amount, decimals), millions));
    if (!result.empty() && !sub.empty()) result += " and " + subUnit + " " + sub;
    else if (!sub.empty()) result = subUnit + " " + sub;
    return result.empty() ? "" : result + " only";
}

// A date that may not exist steps back up to three days (the end of a shorter month).
TDateTime ValidDate(TEVAL& ev, int year, int month, int day) {
    // For 31 February 2023 the days 31, 30 and 29 fail and are logged, then 28 is accepted.
    for (int back = 0;; ++back) {
        try {
            return EncodeDate(year, month, day - back);
        } catch (const EConvertError& e) {
            // Three days back covers the longest gap, 31 to 28. A fourth failure means the month,
            // the year or the day itself is out of range, so the error goes to the caller instead
            // of the log.
            if (back == 3) throw;
            LogError(ev, "ValidEncodeDate", e.Message());
        }
    }
}

std::string Formatted(TEVAL& ev, const std::string& pattern, const std::string& arg, const std::string& where,
                      const std::string& onError) {
    // The argument is read outside the try, so a text that is not a date fails the evaluation;
    // onError stands in only for a failure while formatting.
    const TDateTime value = DateTimeArg(ev, arg);
    try {
        return kv::FormatDateTime(pattern, value, Fs(ev));
    } catch (const Exception& e) {
        LogError(ev, where, e.Message());
        return onError;
    }
}

int DatePart(TEVAL& ev, const std::string& arg, int which) {
    // The index follows the order DecodeDate fills: 0 is the year, 1 the month, 2 the day.
    int ymd[3];
    DecodeDate(DateTimeArg(ev, arg), ymd[0], ymd[1], ymd[2]);
    return ymd[which];
}

}  // namespace

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, const std::string& name, const TParamArray& p)

// ---- Text

KV_BUILTIN(Upper) { return UpperCase(p[0]); }
KV_BUILTIN(Lower) { return LowerCase(p[0]); }
// The kv:: is needed because this built-in hides the library function of the same name inside the
// namespace. Date and FormatDateTime below need it for the same reason.
KV_BUILTIN(Trim) { return kv::Trim(p[0]); }
// Blanks inside the text go as well, so "a b c" becomes "abc"; tabs and line breaks stay.
KV_BUILTIN(TrimSpace) { return StringReplace(p[0], " ", "", rfReplaceAll); }
KV_BUILTIN(GetLength) { return IntToStr(Utf16Length(p[0])); }

KV_BUILTIN(SubStr) {
    const std::string text = LowerCase(p[0]) == "null" ? "" : p[0];
    // A start below 1 is raised to 1 and the count is not shortened: start 0 with count 2 on
    // "abcdef" gives "ab".
    const int start = std::max(1, StrToInt(p[1]));
    return Copy(text, start, StrToInt(p[2]));
}

KV_BUILTIN(Stuff) {
    const int position = StrToInt(p[2]);
    TGeneralFunctions& gf = ev.Session();
    gf.DoDebug().Msg("   Executing Stuff()");
    gf.DoDebug().Msg("   Parameters :");
    gf.DoDebug().Msg("   Param 1 - " + p[0]);
    gf.DoDebug().Msg("   Param 2 - " + p[1]);
    // Positions count from 1 and the insertion goes before that character: "X" at 3 in "abcd"
    // gives "abXcd". A position past the end, or nothing to insert, gives an empty text rather
    // than the original; a position below 1 inserts at the front.
    if (static_cast<int>(p[0].size()) >= position && !p[1].empty()) {
        std::string text = p[0];
        Insert(p[1], text, std::max(1, position));
        return text;
    }
    gf.DoDebug().Msg("   Position is out of focus or Param 2 is empty.");
    return "";
}

KV_BUILTIN(ExtractNum) {
    const std::string& separator = ev.Session().LocDecimalSeparator;
    std::string result;
    for (char c : p[0]) {
        // Text before the first matching character is skipped and the first other character after
        // it ends the run, so "INV-2045/7" gives "-2045". A minus counts anywhere, so "12-34"
        // comes back whole.
        const bool numeric = (c >= '0' && c <= '9') || c == '-' || (separator.size() == 1 && c == separator[0]);
        if (numeric) result.push_back(c);
        else if (!result.empty()) break;
    }
    return result;
}

KV_BUILTIN(FindAndReplace) {
    if (p[1].empty()) return p[0];
    return StringReplace(p[0], p[1], p[2], rfReplaceAll);
}

KV_BUILTIN(ConvertMd5) {
    auto md5 = NewMd5();
    md5->Update(p[0]);
    return LowerCase(md5->AsString());
}

KV_BUILTIN(NowString) { return ev.Session().NowString(); }

// ---- Numbers

KV_BUILTIN(Abs) { return General(ev, std::fabs(Num(ev, kv::Trim(p[0])))); }

KV_BUILTIN(Power) {
    // Both operands are rounded to 4 decimals before the power is taken, so an exponent of 0.00001
    // counts as 0.
    const double base = RoundHalfAway(Num(ev, p[0]), 4), exponent = RoundHalfAway(Num(ev, p[1]), 4);
    const double power = std::pow(base, exponent);
    // Catches results such as 0 to a negative power, or a negative base with a fractional
    // exponent.
    if (!std::isfinite(power)) {
        LogError(ev, "EvaluatePower", "Invalid floating point operation");
        return "0";
    }
    return General(ev, RoundHalfAway(power, 4));
}

// Half away from zero at the asked decimals; a value with fewer decimals is left as it is.
KV_BUILTIN(Round) {
    const double x = Num(ev, p[0]);
    const int decimals = StrToInt(p[1]);
    if (x == 0) return "0";
    std::string s = kv::Trim(FormatFloat("0.######################", x, Fs(ev)));
    const std::size_t at = s.find(ev.Session().LocDecimalSeparator);
    if (at != std::string::npos) s = s.substr(at + ev.Session().LocDecimalSeparator.size());
    // b is the number of decimals x is written with. A whole number has no separator, so b counts
    // its characters instead; its remainder is then 0 for any decimals from 0 up, and the value is
    // unchanged.
    const int b = static_cast<int>(s.size());
    if (b < decimals) return General(ev, x);
    const double c = std::pow(10.0, b), u = std::pow(10.0, b - decimals);
    // x has b decimals, so x × c is whole: rounding it keeps binary noise out of the remainder.
    double scaled = std::round(std::fabs(x) * c);
    // For 2.345 at 2 decimals, c is 1000, u is 10 and scaled is 2345, so r is 5, the part below
    // the last kept digit.
    const double r = scaled - u * std::trunc(scaled / u);
    // Half of u is not greater than r in that example, so the step goes up to 2350, giving 2.35;
    // 2.344 has r = 4 and goes down to 2.34. The work is done on the absolute value and copysign
    // restores the sign, so -2.345 gives -2.35.
    scaled = u / 2 > r ? scaled - r : scaled + (u - r);
    return General(ev, std::copysign(scaled / c, x));
}

KV_BUILTIN(Rnd) { return General(ev, RoundToStep(Num(ev, p[0]), StrToInt(p[1]))); }

// Unlike TEVAL::Val, which the operators use, this reads a parenthesised number as negative:
// "(1250)" gives "-1250". A text that does not read is logged and gives "0".
KV_BUILTIN(Val) {
    TGeneralFunctions& gf = ev.Session();
    std::string text = gf.RemoveCommas(p[0].empty() ? "0" : p[0]);
    if (text.empty()) text = "0";
    std::string result;
    try {
        if (text[0] == '(') result = General(ev, -Num(ev, text.substr(1, text.size() >= 2 ? text.size() - 2 : 0)));
        else result = General(ev, Num(ev, text));
    } catch (const Exception& e) {
        LogError(ev, "CallFunction", e.Message());
        result = "0";
    }
    return result.substr(0, result.find(' '));
}

KV_BUILTIN(Str) {
    const double value = Num(ev, p[0]);
    if (!std::isfinite(value)) {
        LogError(ev, "Str", "Invalid floating point operation");
        return "0";
    }
    return General(ev, value);
}

// Ceiling goes toward positive infinity, so -2.5 gives "-2" here and "-3" in KvpFloor.
KV_BUILTIN(KvpCeil) { return IntToStr(static_cast<std::int64_t>(std::ceil(Num(ev, p[0])))); }
KV_BUILTIN(KvpFloor) { return IntToStr(static_cast<std::int64_t>(std::floor(Num(ev, p[0])))); }

// Only the exact text "0", which comparisons give for false, selects the third argument; an empty
// text or "0.0" selects the second. Both choices arrive already evaluated.
KV_BUILTIN(IIF) { return p[0] == "0" ? p[2] : p[1]; }

KV_BUILTIN(RegVar) {
    // The type is the first letter of the second argument, and 'c' when that is empty.
    ev.RegisterVar(p[0], p[1].empty() ? 'c' : p[1][0], p[2]);
    return "";
}

// ---- Dates

KV_BUILTIN(Date) { return DateToStr(kv::Date(), Fs(ev)); }
KV_BUILTIN(Time) { return TimeToStr(Now(), Fs(ev)); }
KV_BUILTIN(DTOC) { return DateToStr(DateTimeArg(ev, p[0]), Fs(ev)); }

// An unreadable date does not fail the evaluation: it is logged and today's date is returned.
KV_BUILTIN(CTOD) {
    TDateTime value = 0;
    const std::string text = kv::Trim(p[0]);
    if (TryStrToDate(text, value, Fs(ev))) return DateToStr(value, Fs(ev));
    LogError(ev, "CTOD", "'" + text + "' is not a valid date");
    return DateToStr(Now(), Fs(ev));
}

KV_BUILTIN(MakeDate) {
    // The parts are held in 16 bits, as the date encoder takes them.
    const auto part = [](const std::string& s) { return static_cast<int>(static_cast<std::uint16_t>(StrToInt(s))); };
    // The day comes first here, while ValidEncodeDate takes the year first. An impossible date is
    // logged and gives an empty text, with no stepping back as in ValidDate.
    const int day = part(p[0]), month = part(p[1]), year = part(p[2]);
    try {
        return DateToStr(EncodeDate(year, month, day), Fs(ev));
    } catch (const EConvertError& e) {
        LogError(ev, "CallFunction", e.Message());
        return "";
    }
}

KV_BUILTIN(DayOfDate) { return IntToStr(DatePart(ev, p[0], 2)); }
KV_BUILTIN(MonthOfDate) { return IntToStr(DatePart(ev, p[0], 1)); }
KV_BUILTIN(YearOfDate) { return IntToStr(DatePart(ev, p[0], 0)); }
KV_BUILTIN(MandY) { return Formatted(ev, "mmm yyyy", p[0], "MandY", ""); }
KV_BUILTIN(CMonthYear) { return Formatted(ev, "mmmm yyyy", p[0], "CMonthYear", "Invalid Date"); }
KV_BUILTIN(FormatDateTime) { return kv::FormatDateTime(p[0], DateTimeArg(ev, p[1]), Fs(ev)); }

// A date or day count that does not read is logged and gives 1 January 1990.
KV_BUILTIN(AddToDate) {
    try {
        return DateToStr(DateArg(ev, p[0]) + StrToInt(p[1]), Fs(ev));
    } catch (const Exception& e) {
        LogError(ev, "CallFunction", e.Message());
        return DateToStr(EncodeDate(1990, 1, 1), Fs(ev));
    }
}

KV_BUILTIN(AddToMonth) {
    int year, month, day;
    DecodeDate(DateTimeArg(ev, p[0]), year, month, day);
    const int n = StrToInt(p[1]);
    // At most one of the two loops runs, depending on the sign of n. From 30 November 2023, 3
    // months go through December and January 2024 to February; ValidDate then turns day 30 into
    // 29. The time of day is lost, as only the date parts are encoded again.
    for (int i = 0; i < n; ++i)
        if (++month > 12) month = 1, ++year;
    for (int i = 0; i < -n; ++i)
        if (--month < 1) month = 12, --year;
    return DateTimeToStr(ValidDate(ev, year, month, day), Fs(ev));
}

KV_BUILTIN(LastDayOfMonth) {
    int year, month, day;
    DecodeDate(DateTimeArg(ev, p[0]), year, month, day);
    return DateTimeToStr(EncodeDate(year, month, DaysInMonth(year, month)), Fs(ev));
}

KV_BUILTIN(ValidEncodeDate) {
    return DateTimeToStr(ValidDate(ev, StrToInt(p[0]), StrToInt(p[1]), StrToInt(p[2])), Fs(ev));
}

KV_BUILTIN(DaysElapsed) {
    try {
        // Counted from the first argument to the second and cut toward zero, so a day and a half
        // gives 1 and an earlier second date gives a negative count.
        return General(ev, std::trunc(DateTimeArg(ev, p[1]) - DateTimeArg(ev, p[0])));
    } catch (const Exception& e) {
        LogError(ev, "DaysElapsed", e.Message());
        return "0";
    }
}

KV_BUILTIN(TimeElapsed) {
    try {
        const double diff = DateTimeArg(ev, p[1]) - DateTimeArg(ev, p[0]);
        int hour, minute, second, msec;
        DecodeTime(diff, hour, minute, second, msec);
        // DecodeTime yields only the time within a day, so the whole days are added as 24 hours
        // each.
        const long long hours = static_cast<long long>(std::trunc(diff)) * 24 + hour;
        // The minutes are written as two digits after the separator, not as a fraction of an hour:
        // 1 day, 2 hours and 5 minutes gives 26.05. Without the padding zero, 5 minutes would read
        // like 50. Seconds are dropped.
        const std::string text = std::to_string(hours) + ev.Session().LocDecimalSeparator +
                                 (minute < 10 ? "0" : "") + std::to_string(minute);
        return General(ev, Num(ev, text));
    } catch (const Exception& e) {
        LogError(ev, "TimeElapsed", e.Message());
        return "0";
    }
}

KV_BUILTIN(AddToTime) {
    Num(ev, p[1]);
    return "";
}

// ---- Amounts in words

KV_BUILTIN(AmtWord) { return AmountInWords(ev, Num(ev, p[0]), 2, ev.Session().Millions, "Rupees", "Paise", false); }

KV_BUILTIN(CurrAmtWord) {
    // The session's millions setting forces thousand groups; otherwise a fourth argument beginning
    // with "t" in either case asks for them, and an empty one leaves lakh and crore.
    const bool thousands = ev.Session().Millions || LowerCase(p[3].substr(0, 1)) == "t";
    return AmountInWords(ev, Num(ev, p[0]), StrToInt(p[4]), thousands, kv::Trim(p[1]), p[2], true);
}

#undef KV_BUILTIN

}  // namespace kv::builtin
