// src/platform/rtl/FormatSettings.h
//
// The separators, patterns and names that number and date texts are read and written
// with. A session holds its own copy; nothing in the system changes a process-wide
// setting, so threads converting at the same time never disturb each other. Every
// conversion of Text.h, Numbers.h and DateTime.h takes one of these as an argument.
#pragma once
#include <array>
#include <string>

namespace kv {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongDateFormat = "dd mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    char ListSeparator = ',';
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    // Sunday first, as DayOfWeek counts.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                            "Saturday"};
    // A two-digit year read from a text lands within this many years before the
    // current one and (100 - window) years after it.
    int TwoDigitYearCenturyWindow = 50;
};

// The machine's settings: this platform has no locale service of its own, so these are
// fixed defaults (short date dd/mm/yyyy, "/" ":" "." ",").
TFormatSettings MachineFormatSettings();

}  // namespace kv
