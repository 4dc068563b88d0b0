// Posting of the gen-maps on the fast import path: which maps post for a source
// transaction and its rows, the chained maps after their source target, and one
// target's way from its mapped values to its statements.
//
//   SaveLinkTrans ──map on the first frame──▶ ApplyMap(1) ──saved──▶ PostChained
//                 └─map on a grid frame──▶ each source row: ApplyMap(row) ──▶ PostChained
//   ApplyMap ──company, control field──▶ SaveTrans ──▶ target statements on the source's list
#include "import/uKestoProvidelink.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "import/uKestoFillStruct.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

const char kOnPostGenMap[] = "onpostgenmap";

char TypeLetter(const TFld& f) { return f.DataType.empty() ? 'c' : static_cast<char>(std::tolower(f.DataType[0])); }

}  // namespace

void SubmitKestoMDMap(TMDMap& map, TStructDef& s) {
    map.GetFieldData = [&s](const std::string& FieldName, int RowNo, pFieldData FieldData) {
        s.GetFieldData(FieldName, RowNo, FieldData);
    };
    map.GetRowCount = [&s](int FrameNo) { return s.GetRowCount(FrameNo); };
    map.NewTrans = s.NewTrans;
    map.ForKestoImport = true;
    map.Submit(s.Transid, false);
}

TKestoProvideLink::TKestoProvideLink(TKvProvider& kvp, TStructDef& pstruct, const TStringList* selected,
                                     const std::string& excluded)
    : TProvideLink(kvp, pstruct, selected, excluded) {
    WorkFlow = "approve";
    for (const auto& owned : StoreDataList) {
        TStoreDataRec& rec = *owned;
        TStructDef& target = *rec.Struct;
        TValidate& v = *rec.Validate;
        // The target's values live in its definition, as the imported transaction's do.
        rec.StoreData->ForKestoImport = true;
        fTargetValues.push_back(std::make_unique<TStructValues>(target));
        v.Parser->SetStructDef(fTargetValues.back().get());
        v.Parser->OnFill = [this](std::string xml) { OnFill(xml); };
        for (const auto& f : target.flds) {
            const char type = TypeLetter(*f);
            if (type == 'n') v.Parser->RegisterVar(f->FieldName, 'n', "0");
            if (!f->cexp.empty() && type != 'n') v.Parser->RegisterVar(f->FieldName, type, "");
        }
        v.BindEntryProcedures();
        TStoreData& store = *rec.StoreData;
        target.SubmitMDMap = [&store, &target] {
            if (store.MDMap) SubmitKestoMDMap(*store.MDMap, target);
        };
    }
}

TStructDef& TKestoProvideLink::SourceOf(const TStoreDataRec& rec) const {
    return rec.SourceIndex < 0 ? fStruct : *StoreDataList[rec.SourceIndex]->Struct;
}

void TKestoProvideLink::Use(TStoreDataRec& rec) {
    StoreDataRec = &rec;
    StoreData = rec.StoreData.get();
    MapName = rec.MapName;
}

void TKestoProvideLink::EndSave() {
    for (const auto& rec : StoreDataList) {
        rec->Posted = false;
        rec->Struct->ClearList();
        for (const auto& f : rec->Struct->flds)
            if (f->KestoQuery) f->KestoQuery->close();
        for (int i = 0; i < rec->MaxRowList.Count(); ++i) rec->MaxRowList[i] = "0";
    }
}

bool TKestoProvideLink::SaveLinkTrans(TRecordId ParentTableId) {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg(">>Executing genmaps");
    ValidationFailed = false;
    ParentRecordId = ParentTableId;
    EndSave();
    g.FillAllFields = true;
    for (std::size_t i = 0; i < StoreDataList.size(); ++i) {
        TStoreDataRec& rec = *StoreDataList[i];
        if (!rec.SourceMapName.empty()) continue;
        Use(rec);
        ParentPrimaryId = fStruct.LastSavedRecordid;
        PostMapRows(rec, i);
    }
    EndSave();
    g.FillAllFields = false;
    return true;
}

// A map on the first frame posts once; a map on a grid frame once per row of it, each
// target with that row's record as its source.
void TKestoProvideLink::PostMapRows(TStoreDataRec& rec, std::size_t index) {
    TStructDef& source = SourceOf(rec);
    if (rec.SourceFrame <= 0) {
        gf().DoDebug().Msg(">>Posting from " + rec.SourceTransId + " to " + rec.TargetTransId);
        ParentDocId = source.LastSavedRecordid;
        rec.StoreData->MapParentRecordId = 0;
        if (ApplyMap(1) && rec.Posted) PostChained(index);
        return;
    }
    const int frame = rec.SourceFrame + 1;
    for (int row = 1; row <= source.GetRowCount(frame); ++row) {
        gf().DoDebug().Msg(">>Posting from " + rec.SourceTransId + " to " + rec.TargetTransId + " from row " +
                           IntToStr(row));
        Use(rec);
        ParentDocId = source.GetParentDocId(frame, row);
        if (ApplyMap(row)) PostChained(index);
    }
}

// The maps whose source is a target just posted, and theirs in turn (they follow their
// sources in the list); a map that did not post takes its own chain out with it.
void TKestoProvideLink::PostChained(std::size_t index) {
    std::vector<int> handled{static_cast<int>(index)};
    auto isHandled = [&handled](int i) { return std::find(handled.begin(), handled.end(), i) != handled.end(); };
    for (std::size_t j = index + 1; j < StoreDataList.size(); ++j) {
        TStoreDataRec& rec = *StoreDataList[j];
        if (rec.SourceIndex < 0 || !isHandled(rec.SourceIndex)) continue;
        handled.push_back(static_cast<int>(j));
        TStructDef& source = SourceOf(rec);
        Use(rec);
        if (rec.SourceFrame <= 0) {
            ParentDocId = source.LastSavedRecordid;
            if (!ApplyMap(1)) handled.pop_back();
            continue;
        }
        const int frame = rec.SourceFrame + 1;
        for (int row = 1; row <= source.GetRowCount(frame); ++row) {
            Use(rec);
            ParentDocId = source.GetParentDocId(frame, row);
            ApplyMap(row);
        }
    }
    Use(*StoreDataList[index]);
}

bool TKestoProvideLink::ApplyMap(int row) {
    TStoreDataRec& rec = *StoreDataRec;
    TStructDef& target = *rec.Struct;
    std::string value;
    TRecordId id = 0;
    if (!rec.CompanyFieldName.empty()) {
        if (!SourceValue(rec.CompanyFieldName, row, value, id) || value.empty())
            SourceValue(rec.CompanyFieldName, 1, value, id);
        const std::string company = value.empty() ? target.SchemaName : value;
        // The company names the schema of the target's tables in every statement.
        if (!company.empty()) gf().RequireSqlName(company);
        rec.StoreData->SetCompanyName(company);
        target.companyname = company.empty() ? "" : company + ".";
    }
    gf().DoDebug().Msg("StoreDataRec.ControlFieldName : " + rec.ControlFieldName);
    if (!rec.ControlFieldName.empty()) {
        if (!SourceValue(rec.ControlFieldName, row, value, id) || value.empty())
            SourceValue(rec.ControlFieldName, 1, value, id);
        gf().DoDebug().Msg("FieldValue : " + value);
        if (LowerCase(value) != "t") return false;
    }
    SaveTrans(row);
    return true;
}

void TKestoProvideLink::SaveTrans(int row) {
    TStoreDataRec& rec = *StoreDataRec;
    TStructDef& target = *rec.Struct;
    TValidate& v = *rec.Validate;
    TOmbrinEVAL& p = *v.Parser;
    fParentRowNo = row;
    LoadEventList();
    target.ClearList();
    target.QueryStrList.Clear();
    if (Modify) {
        target.ChildTrans = true;
        target.KestoLoadChildTrans(MapName, ParentDocId);
        // Without a stored target the load leaves the source's id behind.
        if (!target.EntryDocLoaded) target.LastSavedRecordid = 0;
        p.RegisterVar("ChildDoc", 'c', target.ChildDoc);
        p.RegisterVar("recordid", 'n', IntToStr(target.LastSavedRecordid));
    } else {
        p.RegisterVar("ChildDoc", 'c', "F");
        p.RegisterVar("recordid", 'n', "0");
    }
    gf().DoDebug().Msg(">>Mapping");
    MapFields();

    p.RegisterVar("onsave", 'c', "s");
    target.ExprSetList.Clear();
    target.ExprSetList.AddStrings(rec.Expr);
    DoEvalExprSet(kOnPostGenMap);
    RunEventAction("On post genmap");

    target.PublicSourceId = ParentDocId;
    v.ImpProcessMode = ImpProcessMode;
    const bool valid = v.KestoFillAndValidate(true);
    if (!valid) {
        ValidationFailed = true;
        if (ImpProcessMode != TImpProcessMode::pmProcessWithError) {
            if (UpdateIntoKvFailedRecords)
                UpdateIntoKvFailedRecords(rec.TargetTransId, pFieldValue, v.ErrorStr, 0, MapName, rec.SourceTransId, 0);
            throw Exception("Validation error in genMap");
        }
    }
    p.RegisterVar("onsave", 'c', "f");
    RunEventAction("Before save transaction");
    // Rows the mapping took out of a stored target are deleted with its other statements.
    if (Modify) target.DeleteExtraRows();
    target.KestoStoreChildTrans(MapName, ParentDocId, ParentPrimaryId);
    // The saved numbers and record id, for the lines that run after the save.
    for (const std::string& name : rec.StoreData->AutogenFields.Items())
        p.RegisterVar(name, 'c', target.GetFieldValue(name, 1));
    p.RegisterVar("recordid", 'n', IntToStr(target.LastSavedRecordid));
    rec.Posted = true;
    DoEvalExprSet("aftersave");
    RunEventAction("After save transaction");
    fStruct.QueryStrList.AddAll(target.QueryStrList);
    if (!valid && UpdateIntoKvFailedRecords)
        UpdateIntoKvFailedRecords(rec.TargetTransId, pFieldValue, v.ErrorStr, target.LastSavedRecordid, MapName,
                                  rec.SourceTransId, ParentDocId);
}

// Only script tasks run here: the fast path has no host for the other kinds.
void TKestoProvideLink::RunEventAction(const std::string& event) {
    for (const auto& e : EventList) {
        if (LowerCase(e->Event) != LowerCase(event)) continue;
        const pugi::xml_node task = ActNode.child(e->Action.c_str()).first_child();
        const std::string kind = LowerCase(task.attribute("task").value());
        if (std::string(task.attribute("op").value()) != "5" || (kind != "user defined task" && kind != "scripts"))
            return;
        TStringList lines;
        for (pugi::xml_node line : task.first_child().first_child().children()) lines.Add(line.text().get());
        TValidate& v = *StoreDataRec->Validate;
        if (SqlPost) v.Parser->OnSQLPost = SqlPost;
        if (BeforeEventProc) BeforeEventProc(&v);
        v.Parser->EvalExps(&lines);
        if (AfterEventProc) AfterEventProc();
        return;
    }
}

void TKestoProvideLink::OnFill(const std::string& xml) {
    RunFill(xml, [this](pugi::xml_node task) {
        TStoreDataRec& rec = *StoreDataRec;
        TKestoFillStruct fill(kvp, *rec.Validate, *rec.StoreData, !Modify, task);
        fill.Fill();
    });
}

}  // namespace kv
