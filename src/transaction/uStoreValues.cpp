#include "transaction/uStoreValues.h"

#include "transaction/uStructValues.h"

namespace kv {

TFormRecord TStoreValues::Record(int index) {
    const TFieldRec& e = *fSD.FieldList.at(static_cast<std::size_t>(index));
    return {e.FieldName, e.DataType, e.Value, e.OldValue, e.RowNo, e.IdValue, e.OldIdValue, e.RecordId};
}

void TStoreValues::SubmitValue(const std::string& name, int row, const std::string& value) {
    fSD.SubmitValue(name, row, value, "", 0, 0, 0);
}

void TStoreValues::SetRecordValue(int index, const std::string& value) {
    TFieldRec& e = *fSD.FieldList.at(static_cast<std::size_t>(index));
    e.Value = value;
    e.ClientNotify = true;
}

bool TStoreValues::GetField(const std::string& name, TFormField& field) {
    const pFld f = fSD.structdef.GetField(name);
    if (!f) return false;
    DescribeField(*f, field);
    return true;
}

// Only a "select" field whose query is not offered as a list (FromList) reads it again; a
// field of any other mode, or without a query, is left as it is.
void TStoreValues::FetchSelection(const std::string& name) {
    const pFld f = fSD.structdef.GetField(name);
    if (!f || f->ModeofEntry != "select" || f->FromList || !f->QSelect) return;
    f->QSelect->close();
    f->QSelect->Setbuffered(true);
    f->QSelect->open();
}

}  // namespace kv
