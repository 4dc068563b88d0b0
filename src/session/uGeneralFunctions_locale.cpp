// Locale, time zone, dates and record-id bounds of the settings object.
//
// The session's number and date texts follow its own FormatSettings: settling the
// locale replaces that value whole, for this session only, so sessions converting
// on other threads are never disturbed (nothing process-wide is changed).
#include <cerrno>
#include <ctime>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// The parts of `text` between `separator`s, first to third (empty when missing).
std::string PartOf(const std::string& text, char separator, int index) {
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        begin = text.find(separator, begin);
        if (begin == std::string::npos) return "";
        ++begin;
    }
    std::size_t end = text.find(separator, begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A typed part of a date as completion closes it: a missing part becomes "X", a short
// one is filled to the day's width, one between the day's and the month's widths
// combined is taken for a year and filled to its width.
std::string FilledPart(const std::string& part, int dayLen, int monLen, int yearLen) {
    const int length = static_cast<int>(part.size());
    if (part.empty()) return std::string(std::max(dayLen, 1), 'X');
    if (length < dayLen) return std::string(dayLen - length, '0') + part;
    if (length > dayLen && length < dayLen + monLen && length < yearLen) return std::string(yearLen - length, '0') + part;
    return part;
}

}  // namespace

void TGeneralFunctions::SetConnectVariables() {
    LenMaxSiteNo = static_cast<int>(IntToStr(MaxSiteNo).size());
    MaxConnectNo = 9999;
    const int nines = std::max(0, 11 - LenMaxSiteNo);
    const std::string lastNo = nines == 0 ? "0" : std::string(nines, '9');
    MaxLastNo = std::stod(lastNo);
    MaxRecid = static_cast<int>(IntToStr(static_cast<std::int64_t>(MaxConnectNo)).size() + lastNo.size()) + LenMaxSiteNo;
}

void TGeneralFunctions::KvpGetLocaleInfo() {
    LocDecimalSeparator = std::string(1, fMachineFormat.DecimalSeparator);
    LocThousandSeparator = std::string(1, fMachineFormat.ThousandSeparator);
    if (CurrencySeparator.empty() || CurrencySeparator == LocThousandSeparator) return;
    TFormatSettings settled = fMachineFormat;
    settled.ThousandSeparator = CurrencySeparator[0];
    settled.DecimalSeparator = CurrencySeparator == "." ? ',' : '.';
    LocThousandSeparator = CurrencySeparator;
    LocDecimalSeparator = std::string(1, settled.DecimalSeparator);
    FormatSettings = settled;
}

int TGeneralFunctions::GetTimeZoneBias() const {
    // Read anew each time, so a change of the zone or of daylight time is seen.
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) throw EInOutError(errno ? errno : EINVAL);
    return static_cast<int>(-local.tm_gmtoff / 60);
}

TDateTime TGeneralFunctions::LocaleToGMT(TDateTime Value) const { return Value + GetTimeZoneBias() / 1440.0; }

TDateTime TGeneralFunctions::GMTToLocale(TDateTime Value) const { return Value - GetTimeZoneBias() / 1440.0; }

bool TGeneralFunctions::IsValidDateText(const std::string& s) const {
    TDateTime value;
    return TryStrToDate(s, value, FormatSettings);
}

std::string TGeneralFunctions::CompleteDateParts(const std::string& text, const std::string& separator) {
    std::string typed = text;
    if (!separator.empty() && typed.size() >= separator.size() && typed.back() != separator.back())
        typed += separator;
    std::string part, result;
    auto closePart = [&] {
        result += separator + FilledPart(part, DayLen, MonLen, YearLen);
        part.clear();
    };
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        const bool last = i + 1 == typed.size();
        if (Trim(std::string(1, c)).empty()) continue;
        if (c >= '0' && c <= '9' && !last)
            part += c;
        else
            closePart();
    }
    if (result.size() >= separator.size()) result.erase(0, separator.size());
    return result;
}

TDateTime TGeneralFunctions::GetAutoFilledDate(const std::string& ADate) {
    if (IsValidDateText(ADate)) return StrToDate(ADate, FormatSettings);
    const char separator = ShortDateFormat.DateSeparator;
    const std::string pattern = LowerCase(ShortDateFormat.ShortDateFormat);
    DayLen = static_cast<int>(PartOf(pattern, separator, 0).size());
    MonLen = static_cast<int>(PartOf(pattern, separator, 1).size());
    YearLen = static_cast<int>(PartOf(pattern, separator, 2).size());
    const std::string completed = CompleteDateParts(ADate, std::string(1, separator));

    int thisYear, thisMonth, today;
    DecodeDate(Clock(), thisYear, thisMonth, today);
    // Day, month and year in this order, whatever the order of the pattern.
    std::string yearText = PartOf(completed, separator, 2);
    if (yearText.size() == 2 && YearLen == 4) yearText = IntToStr(thisYear).substr(0, 2) + yearText;
    int day = StrToIntDef(PartOf(completed, separator, 0), today);
    int month = StrToIntDef(PartOf(completed, separator, 1), thisMonth);
    const int year = StrToIntDef(yearText, thisYear);
    if (month > 12) month = thisMonth;
    if (month >= 1 && day > DaysInMonth(year, month)) day = today;
    return EncodeDate(year, month, day);
}

std::string TGeneralFunctions::GetFormatedDate(const std::string& dtStr) const {
    return DateToStr(EncodeDate(StrToInt(Copy(dtStr, 1, 4)), StrToInt(Copy(dtStr, 5, 2)), StrToInt(Copy(dtStr, 7, 2))),
                     FormatSettings);
}

std::string TGeneralFunctions::GetDayOf(TDateTime DT) const {
    // Fixed names: they name folders, whatever the session's language.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return kDays[DayOfWeek(DT) - 1];
}

}  // namespace kv
