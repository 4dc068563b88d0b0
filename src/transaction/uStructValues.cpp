// A grid field's value list holds "row=value" entries; a field outside grids keeps
// its one value apart, so it shows no rows here.
#include "transaction/uStructValues.h"

#include "platform/rtl/Text.h"

namespace kv {

// Clears the rows as well, so a TFormField reused for several lookups does not keep the rows of
// the field before.
void DescribeField(const TFld& f, TFormField& field) {
    field.FieldName = f.FieldName;
    field.DataType = f.DataType;
    field.cexp = f.cexp;
    field.Width = f.Width;
    field.Dec = f.Dec;
    field.FrameNo = f.FrameNo;
    field.AsGrid = f.AsGrid;
    field.Rows.clear();
}

// An unknown name returns false and leaves the caller's field untouched. The entry "3=abc" becomes
// row 3 with value "abc"; a row name that is not a number becomes row 0.
bool TStructValues::GetField(const std::string& name, TFormField& field) {
    const pFld f = fSD.GetField(name);
    if (!f) return false;
    DescribeField(*f, field);
    const TStringList& rows = f->FieldValList;
    field.Rows.reserve(static_cast<std::size_t>(rows.Count()));
    for (int i = 0; i < rows.Count(); ++i)
        field.Rows.emplace_back(StrToIntDef(rows.Names(i), 0), rows.ValueFromIndex(i));
    return true;
}

// The same string is refilled for each row, so the callback must copy a value it wants to keep
// after it returns.
bool TStructValues::ForEachRowValue(const std::string& name, const std::function<void(const std::string&)>& take) {
    const pFld f = fSD.GetField(name);
    if (!f) return false;
    const TStringList& rows = f->FieldValList;
    std::string value;
    for (int i = 0; i < rows.Count(); ++i) take(value.assign(rows.ValueView(i)));
    return true;
}

std::string TStructValues::GetFieldValue(const std::string& name, int row) { return fSD.GetFieldValue(name, row); }

std::int64_t TStructValues::GetIDValue(const std::string& name, int row) { return fSD.GetIDValue(name, row); }

void TStructValues::PutValue(const std::string& name, int row, const std::string& value) {
    const pFld f = fSD.GetField(name);
    // An existing entry is rewritten in place, "2=5" for row 2 and value "5"; only a row without
    // an entry goes through SetFieldValue.
    const int at = f->FieldValList.IndexOfName(IntToStr(row));
    if (at >= 0)
        f->FieldValList[at] = IntToStr(row) + "=" + value;
    else
        fSD.SetFieldValue(f, row, value, "", 0, 0, 0);
}

}  // namespace kv
