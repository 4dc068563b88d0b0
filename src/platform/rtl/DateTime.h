// src/platform/rtl/DateTime.h
//
// Date-time values and their texts. A TDateTime counts days since 30 December 1899;
// its fraction is the time of day (0.5 is noon). Times are taken to the nearest
// millisecond. Texts are written and read with the patterns and separators of a
// TFormatSettings, never with the process locale.
//
//   EncodeDate(2024,3,5) + EncodeTime(14,7,9,0) ──FormatDateTime("dd/mm/yyyy hh:nn:ss")──▶ "05/03/2024 14:07:09"
//   "5/3/24" ──StrToDate (short date pattern dd/mm/yyyy)──▶ 5 March 2024
//
// Pattern letters (any case): d dd ddd dddd (day, names), ddddd dddddd (short, long date),
// m mm mmm mmmm (month, names; minutes right after an h), yy yyyy, h hh (12-hour when
// the pattern has am/pm, a/p or ampm), n nn, s ss, z zzz, t tt (short, long time), c
// (short date, then the long time unless it is midnight), "/" and ":" the settings'
// separators, text in single or double quotes as it stands.
#pragma once
#include <string>

#include "platform/rtl/FormatSettings.h"

namespace kv {

using TDateTime = double;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
// Both at once; a time that rounds up to midnight moves to the next day.
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

TDateTime Now();   // the local clock
TDateTime Date();  // today, at midnight
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

std::string FormatDateTime(const std::string& pattern, TDateTime value, const TFormatSettings& fs);
std::string DateToStr(TDateTime value, const TFormatSettings& fs);      // short date
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);      // long time
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);  // pattern "c"

// Dates are read as up to three numbers separated by the date separator, in the order
// of the short date pattern (day-month-year, month-day-year or year-month-day); a
// missing year is the current one and a two-digit year lands in the settings' window.
// Times are hours, minutes, optional seconds and milliseconds, with an optional AM/PM.
// The Str... forms raise EConvertError "'<s>' is not a valid date" (time, date and time).
TDateTime StrToDate(const std::string& s, const TFormatSettings& fs);
TDateTime StrToTime(const std::string& s, const TFormatSettings& fs);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs);
bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);

}  // namespace kv
