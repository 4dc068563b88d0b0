// src/platform/rtl/FormatSettings.h
//
// The separators and patterns that number and date texts are read and written with.
// A session holds its own immutable copy; nothing in the system changes a
// process-wide setting, so threads converting at the same time never disturb
// each other.
#pragma once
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
};

// The machine's settings: this platform has no locale service of its own, so these are
// fixed defaults (short date dd/mm/yyyy, "/" ":" "." ",").
TFormatSettings MachineFormatSettings();

}  // namespace kv
