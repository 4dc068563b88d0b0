// The engine's handlers of its evaluator's events: a copy of a stored record, a new
// record, fields and frames computed again, and the columns of a fill-on-load query.
// Fill tasks run through TFillStruct. Grid fills and pop-grid answers have units of
// their own (uDbCall_fillgrid.cpp, uDbCall_popgrid.cpp).
//
//   CopyTrans(id) ──temporary store + validation on Parser──▶ values ──▶ StoreData
//   RefreshField / RefreshFrame ──RegRow──▶ TValidate.RefreshField per row
//   DoFillOnLoad(sql) ──QueryOpen (row 1 values bound)──▶ row r, column c ──▶ StoreData
#include "engine/uDbCall.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "validation/uFillStruct.h"

namespace kv {

namespace {

struct TCopiedValue {
    std::string FieldName, Value;
    int RowNo = 0;
    TRecordId IdValue = 0;
};

}  // namespace

void TDbCall::DoEventFill(const std::string& xmlstring) {
    try {
        pugi::xml_document doc;
        const pugi::xml_parse_result parsed = doc.load_string(xmlstring.c_str());
        if (!parsed) throw Exception(parsed.description());
        TFillStruct fill;
        fill.kvp = kvprovider;
        fill.validate = Validate;
        fill.StoreData = StoreData.get();
        fill.NewTrans = StoreData->NewTrans;
        fill.ActionNode = doc.document_element();
        fill.Fill();
    } catch (const std::exception& e) {
        throw Exception(e.what());
    }
}

void TDbCall::CopyTrans(TRecordId pRecordId) {
    Trace("Copying record");
    std::vector<TCopiedValue> copied;
    try {
        // The copy is read through a store of its own on the same definition, computed
        // by a validation object that works on the engine's evaluator.
        TStoreData source(*Struct, fTransid);
        TValidate validate(kvprovider);
        validate.ShareParser(Parser.get());
        validate.sdef = Struct.get();
        validate.SetStoreData(&source);
        validate.Loading = true;
        source.LoadTrans(pRecordId);
        validate.Validation = false;
        validate.FillAndValidate(true);
        if (!validate.ErrorStr.empty()) {
            Trace("Copy Trans Validate error msg : " + validate.ErrorStr);
            gf().ErrorInActionExecution = validate.ErrorStr;
        }
        for (const auto& e : source.FieldList) copied.push_back({e->FieldName, e->Value, e->RowNo, e->IdValue});
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDbcall\\CopyTrans - " + e.what());
        StoreData->AfterSort();
        return;
    }
    // The definition's row index now describes the copy's store: it is built again for
    // the engine's own before the copied values go in.
    StoreData->AfterSort();
    for (const TCopiedValue& v : copied) StoreData->SubmitValue(v.FieldName, v.RowNo, v.Value, "", v.IdValue, 0, 0);
    StoreData->ins_del_rows.Clear();
    gf().CopyTrans = true;
}

void TDbCall::NewTrans() {
    if (!StoreData) return;
    Parser->RegisterVar("recordid", 'n', "0");
    if (Validate->Parser != Parser.get()) Validate->Parser->RegisterVar("recordid", 'n', "0");
    StoreData->ClearFieldList();
    StoreData->RecordIdList.Clear();
    StoreData->ins_del_rows.Clear();
    gf().NewTrans = true;
}

std::string TDbCall::RefreshField(const std::string& FldName, int RowNo) {
    if (RowNo < 0) return "";
    const pFld f = Struct->GetField(FldName);
    if (!f) return "";
    if (!f->AsGrid) {
        if (RowNo <= 1) Validate->RefreshField(FldName, 1);
    } else if (RowNo > 0) {
        Validate->RefreshField(FldName, RowNo);
    } else {
        const int rows = StoreData->GetRowCount(f->FrameNo);
        for (int row = 1; row <= rows; ++row) {
            Validate->RegRow(f->FrameNo, row);
            Validate->RefreshField(FldName, row);
        }
    }
    return "";
}

void TDbCall::RefreshFrame(int FrmNo) {
    Trace("Refresh frame : " + IntToStr(FrmNo));
    const TFrm& frame = *Struct->frames.at(static_cast<size_t>(FrmNo - 1));
    const int rows = StoreData->RowCount(frame.FrameNo);
    for (int row = 1; row <= rows; ++row) {
        Validate->RegRow(FrmNo, row);
        for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount; ++i) {
            const TFld& f = *Struct->flds.at(static_cast<size_t>(i));
            Validate->RegRow(f.FrameNo, row);
            // A saved record keeps the numbers it was given.
            if (f.ModeofEntry != "autogenerate" || StoreData->LastSavedRecordId == 0)
                Validate->RefreshField(f.FieldName, row);
        }
    }
}

void TDbCall::DoFillOnLoad(const std::string& SQLText) {
    Trace("Executing FillOnLoad");
    std::unique_ptr<TXDS> ds;
    std::string failure;
    try {
        ds = OpenFill(SQLText);
        for (int row = 1; !ds->eof(); ++row, ds->next()) {
            const db::Query& result = ds->Q();
            for (int c = 0; c < result.FieldCount(); ++c) {
                const std::string name = result.Field(c).name;
                StoreData->SubmitValue(name, row, ds->fieldbyname(name)->value, "", 0, 0, 0);
                if (row == 1) Validate->FillOnLoadFlds.Add(name);
            }
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (ds) ds->close();
    if (!failure.empty()) throw Exception(failure);
    Trace("FillOnLoad completed");
}

}  // namespace kv
