// The evaluator's calendar counts and whole-number remainder: 30/360 day counts,
// working days between two dates, and mod. Arguments that do not read as dates or
// whole numbers fail the evaluation with the conversion's error.
#include <climits>
#include <cmath>

#include "expr/UParse.h"
#include "expr/UParse_builtins.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// "t" or "true" asks for the European convention.
bool European(const std::string& Method) {
    const std::string method = LowerCase(Method);
    return method == "t" || method == "true";
}

}  // namespace

int TEVAL::Days360(TDateTime StartDate, TDateTime EndDate, const std::string& Method) {
    int startYear, startMonth, startDay, endYear, endMonth, endDay;
    DecodeDate(StartDate, startYear, startMonth, startDay);
    DecodeDate(EndDate, endYear, endMonth, endDay);
    // The US rule shortens a 31st at the end only when the start lies on the 30th or 31st.
    const bool endToThirty = European(Method) || startDay >= 30;
    if (startDay > 30) startDay = 30;
    if (endDay > 30 && endToThirty) endDay = 30;
    return ((endYear - startYear) * 12 + endMonth - startMonth) * 30 + endDay - startDay;
}

int TEVAL::NetWorkDays(TDateTime StartDate, TDateTime EndDate, int Holidays, const std::string&) {
    constexpr int kSunday = 1, kSaturday = 7;
    int days = 0;
    for (TDateTime day = std::trunc(StartDate); day <= std::trunc(EndDate); day += 1) {
        const int weekday = DayOfWeek(day);
        if (weekday != kSunday && weekday != kSaturday) ++days;
    }
    return days - Holidays;
}

namespace builtin {

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, const std::string& name, const TParamArray& p)

namespace {

TDateTime DateArgument(TEVAL& ev, const std::string& text) { return StrToDate(text, ev.Session().FormatSettings); }

}  // namespace

KV_BUILTIN(Days360) { return IntToStr(ev.Days360(DateArgument(ev, p[0]), DateArgument(ev, p[1]), p[2])); }

KV_BUILTIN(NetWorkDays) {
    return IntToStr(ev.NetWorkDays(DateArgument(ev, p[0]), DateArgument(ev, p[1]), StrToInt(p[2]), p[3]));
}

KV_BUILTIN(Mod) {
    const int a = StrToInt(p[0]), b = StrToInt(p[1]);
    if (b == 0) throw Exception("Division by zero");
    // The smallest integer divided by -1 overflows; its remainder is 0 all the same.
    if (b == -1) return "0";
    return IntToStr(a % b);
}

#undef KV_BUILTIN

}  // namespace builtin

}  // namespace kv
