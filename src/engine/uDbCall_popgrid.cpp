// The engine's answers to the evaluator's pop-grid functions, read from its store: the
// total of a pop-grid field over the pop rows of one parent row, the delimited list of
// their values, the value of the n-th of them, and the pop row holding a value.
//
//   handler(field, …, parent row) ──field of a pop grid?──no──▶ 0 / "" / "" / -1
//        └─▶ GetParentValue: the parent row's keys as "sub<frame>_<key>=value" ─▶ ParentList
//        └─▶ GetActualRows: the pop rows whose copies equal them ─▶ ActualRows
//        └─▶ the store's records of the field in those rows, in the store's order
//
// A numeric key compares as a number (5 matches 5.00), any other key as exact text. A
// quoted list goes into SQL text, so each value is the session's literal of its kind.
// These keep to their own rules: the validation object's pop-row lookups compare text
// without regard to case and are not used here.
#include <algorithm>

#include "engine/uDbCall.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDoDebug.h"

namespace kv {

std::string TDbCall::FormatDecimals(const TFld& field, const std::string& value) const {
    std::string text = Trim(value);
    if (text.empty()) text = "0";
    if (field.Dec <= 0) return text;
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return text + "." + std::string(static_cast<size_t>(field.Dec), '0');
    const size_t digits = std::min<size_t>(text.size() - dot - 1, 100);
    if (digits < static_cast<size_t>(field.Dec)) text.append(static_cast<size_t>(field.Dec) - digits, '0');
    return text;
}

void TDbCall::GetParentValue(int popindex, int rowno, TStringList& sList) {
    Trace("Getting values of parent fields");
    sList.Clear();
    const TPopgrid& pop = *Struct->popgrids.at(static_cast<size_t>(popindex));
    for (const std::string& key : Items(pop.ParentField)) {
        const std::string parent = Trim(key);
        if (parent.empty()) break;
        const pFld copy = Struct->GetField("sub" + IntToStr(pop.FrameNo) + "_" + parent);
        if (!copy)
            throw Exception("The pop grid of frame " + IntToStr(pop.FrameNo) + " of " + fTransid +
                            " has no field sub" + IntToStr(pop.FrameNo) + "_" + parent + " for its parent field " +
                            parent);
        std::string value = StoreData->GetFieldValue(parent, rowno);
        if (TypeLetter(*copy) == 'n') value = FormatDecimals(*copy, value);
        sList.Add(copy->FieldName + "=" + value);
        Trace("Gettin parent value - " + copy->FieldName + "=" + value);
    }
}

std::string TDbCall::GetActualRows(int popindex, const TStringList& PList) {
    Trace("Getting acutalrows of popupform");
    if (PList.Count() == 0) return "";
    const int frame = Struct->popgrids.at(static_cast<size_t>(popindex))->FrameNo;
    std::string rows;
    for (int row = 1; row <= StoreData->GetRowCount(frame); ++row) {
        bool belongs = true;
        for (int i = 0; i < PList.Count() && belongs; ++i) {
            const std::string name = PList.Names(i), wanted = PList.ValueFromIndex(i);
            const pFld f = Struct->GetField(name);
            const std::string held = StoreData->GetFieldValue(name, row);
            belongs = f && TypeLetter(*f) == 'n' ? gf().strtofloatz(held) == gf().strtofloatz(wanted) : held == wanted;
        }
        if (belongs) rows += (rows.empty() ? "" : ",") + IntToStr(row);
    }
    return rows;
}

std::vector<const TFieldRec*> TDbCall::PopRowValues(const std::string& FieldName, int ParentRowNo) {
    ParentList.Clear();
    ActualRows.Clear();
    const pFld f = Struct->GetField(FieldName);
    if (!f || f->FrameNo < 1) return {};
    const int popindex = Struct->frames.at(static_cast<size_t>(f->FrameNo - 1))->PopIndex;
    if (popindex == -1) return {};
    GetParentValue(popindex, ParentRowNo, ParentList);
    ActualRows.SetCommaText(GetActualRows(popindex, ParentList));
    std::vector<const TFieldRec*> selected;
    const std::string name = LowerCase(FieldName);
    for (const auto& rec : StoreData->FieldList)
        if (rec->FrameNo == f->FrameNo && rec->RowNo >= 0 && LowerCase(rec->FieldName) == name &&
            ActualRows.IndexOf(IntToStr(rec->RowNo)) >= 0)
            selected.push_back(rec.get());
    return selected;
}

double TDbCall::DoGetSubTotal(const std::string& DetFldName, int ParentRowNo) {
    double total = 0;
    for (const TFieldRec* rec : PopRowValues(DetFldName, ParentRowNo)) {
        double value = 0;
        if (TryStrToFloat(gf().RemoveCommas(rec->Value), value, gf().FormatSettings)) total += value;
    }
    return total;
}

std::string TDbCall::DoGetSubDelimitedStr(const std::string& DetFldName, const std::string& Delimiter,
                                          const std::string& Quoted, int ParentRowNo) {
    const std::string delimiter = Delimiter.empty() ? "," : Delimiter;
    const bool quoted = LowerCase(Quoted) == "t";
    std::string result;
    bool any = false;
    for (const TFieldRec* rec : PopRowValues(DetFldName, ParentRowNo)) {
        result += (any ? delimiter : "") + (quoted ? gf().SqlTextLiteral(gf().dbase, rec->Value) : rec->Value);
        any = true;
    }
    if (quoted && any) gf().UsedQuotedStr = true;
    return result;
}

std::string TDbCall::DoGetSubValue(const std::string& Fieldname, int RowNo, int ParentRowNo) {
    PopRowValues(Fieldname, ParentRowNo);
    if (RowNo < 1 || RowNo > ActualRows.Count()) return "";
    return StoreData->GetFieldValue(Fieldname, StrToInt(ActualRows[RowNo - 1]));
}

int TDbCall::DoGetSubRow(const std::string& Fieldname, const std::string& FieldValue, int ParentRowNo) {
    for (const TFieldRec* rec : PopRowValues(Fieldname, ParentRowNo)) {
        const bool equal = rec->DataType == "n" ? gf().strtofloatz(rec->Value) == gf().strtofloatz(FieldValue)
                                                : rec->Value == FieldValue;
        if (equal) return rec->RowNo;
    }
    return -1;
}

}  // namespace kv
