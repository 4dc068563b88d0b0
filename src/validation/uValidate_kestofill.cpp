// Fast import, a whole transaction held by sdef: every field checked in definition
// order, each grid frame row by row, before a derived transaction is stored; and the
// fields recomputed once the store has taken an automatic number.
//
//   KestoFillAndValidate ──non-grid field──▶ KestoPrepareField (a failure ends the walk)
//                        ──grid frame──▶ empty rows out ──▶ each row: every field
//                                        (a failing row ends the walk after its last field)
//                        ──▶ ErrorStr: one item per failing field and row, each once;
//                            warnings only when errors are allowed (pmProcessWithError)
//   store takes a number ──KestoRefreshAutoGen──▶ calculated dependents again, row by row
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "validation/uValidate.h"

namespace kv {

namespace {

void AddOnce(TStringList& items, const std::string& item) {
    if (items.IndexOf(item) < 0) items.Add(item);
}

}  // namespace

bool TValidate::KestoFillAndValidate(bool TrimEmptyRows) {
    Trace(">>Validating " + Store().TransType());
    Trace(">>Frame No 1");
    ErrorStr.clear();
    TrimRows = TrimEmptyRows;
    const bool workedOnStore = Parser->WorkOnStoreData;
    Parser->WorkOnStoreData = true;
    onsave = Parser->GetVarValue("onsave") == "s";
    IdValue = 0;
    TStringList items;
    std::string lastMessage;
    std::vector<int> walkedFrames;
    bool result = true;
    for (std::size_t i = 0; result && i < sdef->flds.size(); ++i) {
        const pFld f = sdef->flds[i].get();
        if (LowerCase(f->DataType) == "i" || LowerCase(f->ModeofEntry) == "autogenerate") continue;
        if (f->AsGrid && std::find(walkedFrames.begin(), walkedFrames.end(), f->FrameNo) != walkedFrames.end())
            continue;
        error_fieldname = f->FieldName;
        error_row = "1";
        FrameNo = f->FrameNo;
        Parser->RegisterVar("ActiveFrame", 'n', IntToStr(FrameNo));
        Parser->RegisterVar("ActiveRow", 'n', "1");
        Parser->RegisterVar("activefield", 'c', f->FieldName);
        if (f->AsGrid) {
            walkedFrames.push_back(f->FrameNo);
            result = ValidateHeldGrid(f, items, lastMessage);
        } else if (!KestoPrepareField(f, 1)) {
            result = false;
            AddFailureItem(f, 1, items, lastMessage);
        }
    }
    ErrorStr.clear();
    for (int i = 0; i < items.Count(); ++i) ErrorStr += items[i];
    if (items.Count() == 0) ErrorStr = lastMessage;
    Parser->WorkOnStoreData = workedOnStore;
    Loading = false;
    return result;
}

void TValidate::RaiseEmptyGrid(const TFrm& frame) {
    throw EDatabaseError(frame.caption + " grid in " + sdef->Caption + " should have atleast one row.");
}

void TValidate::DeleteHeldRow(int frame, int row) {
    KestoRegRow(frame, row);
    sdef->DeleteRow(frame, row);
}

// A grid that must hold a row raises when it has none, also when the rows it had were
// all taken out as empty: a transaction without its lines is no transaction.
bool TValidate::ValidateHeldGrid(pFld first, TStringList& items, std::string& lastMessage) {
    const int frameNo = first->FrameNo;
    const TFrm& frame = *sdef->frames.at(frameNo - 1);
    if (Store().LastSavedRecordId == 0 && sdef->GetRowCount(frameNo) == 1 && KestoRowState(frameNo, 1) == 0)
        DeleteHeldRow(frameNo, 1);
    int rc = sdef->GetRowCount(frameNo);
    Trace(">>rc " + IntToStr(rc));
    if (rc == 0) {
        if (!frame.AllowEmpty) RaiseEmptyGrid(frame);
        return true;
    }
    LastRegisteredRow = 0;
    const pFld validRow = sdef->GetField("validrow" + IntToStr(frameNo));
    auto takeOut = [&](int r) {
        DeleteHeldRow(frameNo, r);
        rc = sdef->GetRowCount(frameNo);
        if (rc == 0 && !frame.AllowEmpty) RaiseEmptyGrid(frame);
    };
    bool result = true;
    for (int r = 1; r <= rc;) {
        Trace(">>Frame No " + IntToStr(frameNo) + ", Row " + IntToStr(r));
        error_row = IntToStr(r);
        Parser->RegisterVar("ActivePRow", 'n', IntToStr(r));
        if (TrimRows && KestoRowState(frameNo, r) == 0) {
            takeOut(r);
            continue;
        }
        for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount; ++i) {
            const pFld f = sdef->flds[i].get();
            Parser->RegisterVar("ActiveRow", 'n', IntToStr(r));
            if (!KestoPrepareField(f, r)) {
                result = false;
                AddFailureItem(f, r, items, lastMessage);
            }
        }
        if (!result) return false;
        const std::string valid = validRow ? UpperCase(sdef->GetFieldValue(validRow, r)) : "T";
        if (TrimRows && (valid == "F" || valid.empty())) {
            takeOut(r);
            continue;
        }
        ++r;
    }
    return true;
}

void TValidate::AddFailureItem(pFld f, int row, TStringList& items, std::string& lastMessage) {
    const std::string rowText = IntToStr(f->AsGrid ? row : 1);
    if (!WarningMsg.empty()) {
        if (ImpProcessMode == TImpProcessMode::pmProcessWithError)
            AddOnce(items, "(Warning in Rowno." + rowText + " " + f->FieldName + ": " + WarningMsg + ") ");
    } else if (!ErrorStr.empty()) {
        AddOnce(items, (f->AsGrid ? "(Rowno." : "(RowNo.") + rowText + " " + f->FieldName + ": " + ErrorStr + ") ");
    }
    lastMessage = ErrorStr;
}

// ---- Dependents of an automatic number

std::string TValidate::KestoRefreshAutoGen(TXDS&, const std::string& FldName, const std::string& NewValue) {
    const pFld f = sdef->GetField(FldName);
    if (!f || f->deps.Count() == 0) return "";
    f->FieldValue = NewValue;
    RegisterFieldVar(f, NewValue);
    Trace("Refreshing dependent fields of " + FldName);
    ErrorStr.clear();
    std::string result;
    for (int i = 0; i < f->deps.Count(); ++i) {
        const pFld d = sdef->GetField(f->deps[i]);
        if (!d) continue;
        fld = d;
        if (RefreshesWithNumber(*d)) result += RefreshHeldDependent(d);
        Trace(" ");
    }
    return result;
}

// An accepted value is emptied first, so that its entry procedure computes it anew.
std::string TValidate::RefreshHeldDependent(pFld d) {
    const bool accept = LowerCase(d->ModeofEntry) == "accept";
    if (!d->AsGrid) {
        Parser->RegisterVar("ActiveRow", 'n', "1");
        Parser->RegisterVar("activefield", 'c', d->FieldName);
        if (accept) sdef->SetFieldValue(d, 1, "", "", 0, 0, 0);
        if (KestoPrepareField(d, 1)) return "";
        if (!WarningMsg.empty()) return "(Warning in " + d->FieldName + ": " + WarningMsg + ") ";
        return ErrorStr.empty() ? "" : "(" + d->FieldName + ": " + ErrorStr + ") ";
    }
    std::string result;
    const int rows = sdef->GetRowCount(d->FrameNo);
    for (int r = 1; r <= rows; ++r) {
        const std::string row = IntToStr(r);
        Parser->RegisterVar("ActivePRow", 'n', row);
        Parser->RegisterVar("activerow", 'n', row);
        Parser->RegisterVar("activefield", 'c', d->FieldName);
        KestoRegRow(d->FrameNo, r);
        if (accept) sdef->SetFieldValue(d, r, "", "", 0, 0, 0);
        if (KestoPrepareField(d, r)) continue;
        if (!WarningMsg.empty())
            result += " (Warning in " + d->FieldName + " Rowno " + row + ": " + WarningMsg + ") ";
        else
            result += " (Error in " + d->FieldName + " Rowno " + row + ": " + ErrorStr + ") ";
    }
    return result;
}

}  // namespace kv
