// Named binding and raw row values for the calculations' datasets.
#include "expr/uCalcData.h"

#include "platform/db/Connection.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

// Raises instead of returning a negative index, so a misspelt column cannot pass for a NULL, which
// the readers below turn into 0 or an empty text.
int ColumnOf(const TXDS& ds, const std::string& column) {
    const int at = ds.Q().FieldIndex(column);
    if (at < 0) throw db::Error("Field '" + column + "' not found");
    return at;
}

}  // namespace

void Bind(TXDS& ds, const std::string& name, const std::string& value, const std::string& type) {
    const TStringList& names = ds.GetParamNames();
    // The loop goes on after a match, so a name listed at several positions gets the value at each
    // of them. No match at all is not an error.
    for (int i = 0; i < names.Count(); ++i)
        if (SameText(names[i], name)) ds.AssignParam(i, value, type);
}

std::string TextAt(const TXDS& ds, const std::string& column) {
    const auto& value = ds.Q().FieldValue(ColumnOf(ds, column));
    return value ? *value : std::string();
}

double NumberAt(const TXDS& ds, const std::string& column) {
    const std::string text = Trim(TextAt(ds, column));
    if (text.empty()) return 0;
    // The server writes numbers with a point whatever the session's separator.
    static const TFormatSettings point{};
    return StrToFloat(text, point);
}

TDateTime DateAt(const TXDS& ds, const std::string& column) {
    const std::string text = TextAt(ds, column);
    if (text.empty()) return 0;
    const db::DateTime d = db::ParseIso(text);
    // Days and the fraction of a day add up to one number: noon on a date is that date's number
    // plus 0.5.
    return EncodeDate(d.year, d.month, d.day) + EncodeTime(d.hour, d.minute, d.second, d.millisecond);
}

std::string DateParam(const TGeneralFunctions& gf, TDateTime value) { return DateTimeToStr(value, gf.FormatSettings); }

}  // namespace kv
