// Values that depend on others, recomputed when the others change outside field entry:
// the fields that depend on an automatic number once the number is final, written into
// the table row being stored, and the local-database numbers of a session without a
// server.
//
//   store gives the number ──RefreshAutoGen(ModTable, field, number)──▶ each dependent:
//        RefreshField ─▶ FillFieldValue ─▶ ExitField ─▶ ModTable.Submit (same table only)
//   LDSGetAutoGenNo ──prefix + yyyymmdd + counter──▶ the field, LDSAutoGenList (file)
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "transaction/uStoreData.h"
#include "validation/uValidate.h"

namespace kv {

namespace {

char TypeLetter(const std::string& dataType) { return dataType.empty() ? 'c' : dataType[0]; }

[[noreturn]] void NotAvailableYet(const std::string& what) { throw Exception(what + " is not available yet"); }

}  // namespace

std::string TValidate::RefreshField(pFld, int, bool) { NotAvailableYet("RefreshField"); }
bool TValidate::ExitField(const std::string&, int, const std::string&, TRecordId) { NotAvailableYet("ExitField"); }
void TValidate::GetParentActiveRow(int, int) { NotAvailableYet("GetParentActiveRow"); }
int TValidate::GetPopRowPosition(int, int) { NotAvailableYet("GetPopRowPosition"); }
void TValidate::DeleteDetailRows(int, int) { NotAvailableYet("DeleteDetailRows"); }

bool TValidate::RefreshesWithNumber(const TFld& f) {
    const std::string mode = LowerCase(f.ModeofEntry);
    return mode == "calculate" || (mode == "accept" && !f.QSelect && f.Exprn >= 0);
}

// The dependent's value in row r, checked, and written into the row being stored.
bool TValidate::RefreshDependentRow(pFld f, int r, TXDS& ModTable, const std::string& table) {
    RefreshField(f, r, false);
    FillFieldValue(f->FieldName, r);
    if (!ExitField(f->FieldName, r, FieldValue, IdValue)) {
        Trace(ErrorStr);
        return false;
    }
    if (LowerCase(f->Tablename) == table)
        ModTable.Submit(f->FieldName, FieldValue, std::string(1, TypeLetter(f->DataType)));
    return true;
}

std::string TValidate::RefreshGridDependent(pFld f, TXDS& ModTable, const std::string& table) {
    TStoreData& st = Store();
    const TFrm& frame = *sdef->frames[f->FrameNo - 1];
    int rows = st.GetRowCount(f->FrameNo);
    for (int RowNo = 1; RowNo <= rows;) {
        int r = RowNo;
        if (frame.Popup) {
            GetParentActiveRow(RowNo, frame.PopIndex);
            if (!ErrorStr.empty()) {
                Trace(ErrorStr);
                return ErrorStr;
            }
            ActualRowNo = GetPopRowPosition(RowNo, frame.PopIndex);
            if (ActualRowNo == 0) ActualRowNo = RowNo;
            Parser->RegisterVar("activerow", 'n', IntToStr(ActualRowNo));
            r = ActualRowNo;
        } else {
            Parser->RegisterVar("ActivePRow", 'n', IntToStr(RowNo));
            Parser->RegisterVar("activerow", 'n', IntToStr(RowNo));
        }
        Parser->RegisterVar("activefield", 'c', f->FieldName);
        RegRow(f->FrameNo, r);
        RefreshField(f, r, false);
        FillFieldValue(f->FieldName, r);
        if (!ExitField(f->FieldName, r, FieldValue, IdValue)) {
            Trace(ErrorStr);
            return ErrorStr;
        }
        if (LowerCase(f->FieldName.substr(0, 8)) == "validrow") {
            ValidRowPos = st.GetFieldIndex("validrow" + IntToStr(f->FrameNo), RowNo);
            const bool invalid = ValidRowPos >= 0 && (st.FieldList[ValidRowPos]->Value.empty() ||
                                                      UpperCase(st.FieldList[ValidRowPos]->Value) == "F");
            if (TrimRows && invalid) {
                RegRow(f->FrameNo, RowNo);
                if (frame.PopParent != -1) DeleteDetailRows(f->FrameNo, RowNo);
                st.DeleteRow(f->FrameNo, RowNo);
                rows = st.GetRowCount(f->FrameNo);
                if (rows >= 1 || frame.AllowEmpty) continue;
                ErrorStr = frame.caption + " grid in " + sdef->Caption + " should have atleast one row.";
                Trace(ErrorStr);
                return ErrorStr;
            }
        }
        if (LowerCase(f->Tablename) == table)
            ModTable.Submit(f->FieldName, FieldValue, std::string(1, TypeLetter(f->DataType)));
        ++RowNo;
    }
    return "";
}

std::string TValidate::RefreshAutoGen(TXDS& ModTable, const std::string& FldName, const std::string& NewValue) {
    const pFld f0 = sdef->GetField(FldName);
    if (!f0 || f0->deps.Count() == 0) return "";
    TFieldRec* number = Store().GetFieldRec(FldName, 1);
    if (!number) return "The automatic number " + FldName + " has no value in row 1";
    number->Value = NewValue;
    Parser->RegisterVar(FldName, TypeLetter(f0->DataType), NewValue);
    Trace("Refreshing dependent fields of " + f0->FieldName);
    ErrorStr.clear();
    const std::string table = LowerCase(ModTable.GetTable());
    for (int i = 0; i < f0->deps.Count(); ++i) {
        const pFld f = sdef->GetField(f0->deps[i]);
        fld = f;
        if (!f) continue;
        if (RefreshesWithNumber(*f)) {
            if (!f->AsGrid) {
                Parser->RegisterVar("ActiveRow", 'n', "1");
                Parser->RegisterVar("activefield", 'c', f->FieldName);
                if (!RefreshDependentRow(f, 1, ModTable, table)) return ErrorStr;
            } else {
                const std::string failure = RefreshGridDependent(f, ModTable, table);
                if (!failure.empty()) return failure;
            }
        }
        Trace(" ");
    }
    return "";
}

void TValidate::LDSGetAutoGenNo(int RowNo, bool UpdateLastNo, bool DoForceRefresh, bool bDoDec) {
    TGeneralFunctions& g = gf();
    TStoreData& st = Store();
    FieldValue = st.GetFieldValue(fld->FieldName, RowNo);
    if (!FieldValue.empty() && !UpdateLastNo && !DoForceRefresh) return;
    std::string prefix;
    if (sdef->GetField(sdef->LDSPrefixFld)) prefix = st.GetFieldValue(sdef->LDSPrefixFld, RowNo);
    if (prefix.empty()) prefix = IntToStr(g.SiteNo) + UpperCase(st.TransType());
    TStringList& counters = g.LDSAutoGenList;
    const TDateTime today = g.Clock();
    const int yesterday = counters.IndexOfName(prefix + FormatDateTime("yyyymmdd", today - 1, g.FormatSettings));
    if (yesterday >= 0) counters.Delete(yesterday);
    const std::string key = prefix + FormatDateTime("yyyymmdd", today, g.FormatSettings);
    int at = counters.IndexOfName(key);
    int n = at >= 0 ? StrToIntDef(counters.ValueFromIndex(at), 0) : 0;
    if (at < 0)
        at = 0;
    else if (UpdateLastNo)
        counters.Delete(at);
    if (!bDoDec)
        ++n;
    else if (n > 0)
        --n;
    std::string counter = IntToStr(n);
    if (sdef->GetField(sdef->LDSAutoGenDigitFld)) {
        const std::string digits = st.GetFieldValue(sdef->LDSAutoGenDigitFld, RowNo);
        if (!digits.empty()) counter = g.LeftPad(counter, StrToIntDef(digits, 0), '0');
    }
    FieldValue = key + counter;
    if (static_cast<int>(FieldValue.size()) > fld->Width)
        FieldValue = FieldValue.substr(FieldValue.size() - fld->Width);
    Parser->RegisterVar(fld->FieldName, TypeLetter(fld->DataType), FieldValue);
    st.SubmitValue(fld->FieldName, RowNo, FieldValue, "", 0, 0, 0);
    if (UpdateLastNo) {
        counters.Insert(at, key + "=" + IntToStr(n));
        WriteFileAtomically(g.LDSAutoGen, counters.Text());
    }
}

}  // namespace kv
