// A grid field's value list holds "row=value" entries; a field outside grids keeps
// its one value apart, so it shows no rows here.
#include "transaction/uStructValues.h"

#include "platform/rtl/Text.h"

namespace kv {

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

bool TStructValues::GetField(const std::string& name, TFormField& field) {
    const pFld f = fSD.GetField(name);
    if (!f) return false;
    DescribeField(*f, field);
    for (int i = 0; i < f->FieldValList.Count(); ++i)
        field.Rows.emplace_back(StrToIntDef(f->FieldValList.Names(i), 0), f->FieldValList.ValueFromIndex(i));
    return true;
}

std::string TStructValues::GetFieldValue(const std::string& name, int row) { return fSD.GetFieldValue(name, row); }

std::int64_t TStructValues::GetIDValue(const std::string& name, int row) { return fSD.GetIDValue(name, row); }

void TStructValues::PutValue(const std::string& name, int row, const std::string& value) {
    const pFld f = fSD.GetField(name);
    const int at = f->FieldValList.IndexOfName(IntToStr(row));
    if (at >= 0)
        f->FieldValList[at] = IntToStr(row) + "=" + value;
    else
        fSD.SetFieldValue(f, row, value, "", 0, 0, 0);
}

}  // namespace kv
