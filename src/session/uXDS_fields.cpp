// Typed views of the dataset's field and parameter accessors. Both hold their value
// as text; these read it as a number, a date or a flag in the session's formats and
// write the text back through the accessor's backend routine.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uXDS.h"

namespace kv {

void TXValue::SetAsString(const std::string& text) {
    value = text;
    if (XSetValue) XSetValue(name, value);
}

int TXValue::AsInteger() const { return value.empty() ? 0 : StrToInt(value); }
void TXValue::SetAsInteger(int number) { SetAsString(IntToStr(number)); }

double TXValue::AsFloat() const { return value.empty() ? 0 : StrToFloat(value, gf->FormatSettings); }
void TXValue::SetAsFloat(double number) { SetAsString(FloatToStr(number, gf->FormatSettings)); }

TDateTime TXValue::AsDate() const { return StrToDate(value.empty() ? gf->DummyDate : value, gf->FormatSettings); }
void TXValue::SetAsDate(TDateTime date) { SetAsString(DateToStr(date, gf->FormatSettings)); }

TDateTime TXValue::AsDateTime() const {
    return value.empty() ? StrToDate(gf->DummyDate, gf->FormatSettings) : StrToDateTime(value, gf->FormatSettings);
}

void TXField::SetAsDateTime(TDateTime date) { SetAsString(gf->ConvertToDBDateTime(Connection->DbType, date)); }

bool TXField::AsBoolean() const { return LowerCase(value) == "t"; }
void TXField::SetAsBoolean(bool flag) { value.assign(1, flag ? 't' : 'f'); }

void TXParam::SetAsDateTime(TDateTime date) {
    SetAsString(gf->FindAndReplace(gf->DbDateString, ":value", gf->ConvertToDBDateTime(Connection->DbType, date)));
}

}  // namespace kv
