// Posting of the gen-maps: for each map, the target that the map posted earlier from
// the same source record (or source row) is found again and stored with freshly
// mapped values, removed, or left alone; chained maps follow the target they read.
//
//   SaveLinkTrans ──map on the first frame──▶ ProcessTarget(1) ──▶ chained maps
//                 └─map on a grid frame──▶ targets of removed rows deleted,
//                                          then ProcessTarget(row) per source row
//   ProcessTarget: company changed ─▶ DeleteTrans in the old one; control field not "t"
//                  ─▶ nothing, or DeleteTrans when it was "t"; else SaveTrans
//   SaveTrans: load earlier target ─▶ approval gate ─▶ MapFields ─▶ "{onpostgenmap}"
//              ─▶ FillAndValidate ─▶ StoreChildTrans ─▶ "aftersave", event actions
//   DeleteLinkTrans ──▶ DeleteTrans per map (and row) ─▶ delete or cancel the target
//
// Nothing here opens, commits or rolls back a database transaction: every posting
// runs in the caller's, which must be open (MySQL commits each statement and is not
// asked), and the caller's rollback takes back a failed run.
#include <functional>
#include <utility>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"
#include "validation/uFillStruct.h"
#include "validation/uProvideLink.h"

namespace kv {

namespace {

// Sets a flag for the length of a scope, and clears it however the scope ends.
class FlagOn {
public:
    explicit FlagOn(bool& flag) : fFlag(flag) { fFlag = true; }
    ~FlagOn() { fFlag = false; }
    FlagOn(const FlagOn&) = delete;
    FlagOn& operator=(const FlagOn&) = delete;

private:
    bool& fFlag;
};

// Runs a step and lets any failure leave as a plain exception with the same message.
template <typename Step>
auto AsPlainFailure(Step step) {
    try {
        return step();
    } catch (const std::exception& e) {
        throw Exception(e.what());
    }
}

}  // namespace

bool TProvideLink::SaveLinkTrans(TRecordId ParentTableId) { return PostMaps(ParentTableId, false); }

bool TProvideLink::SaveLinkTransForRepost(TRecordId ParentTableId) { return PostMaps(ParentTableId, true); }

bool TProvideLink::DeleteLinkTrans(TRecordId ParentTableId) { return RemoveMaps(ParentTableId, false); }

bool TProvideLink::DeleteLinkTransForRepost(TRecordId ParentTableId) { return RemoveMaps(ParentTableId, true); }

bool TProvideLink::RepostTakes(const TStoreDataRec& rec) const {
    return GenMapsForRepost.Count() == 0 || GenMapsForRepost.IndexOf(rec.MapName) >= 0;
}

void TProvideLink::Use(TStoreDataRec& rec) {
    StoreDataRec = &rec;
    StoreData = rec.StoreData.get();
    MapName = rec.MapName;
}

// Hands each map of the main source (those a repost takes) to `each`, with the
// source store; stops at the first false.
bool TProvideLink::ForEachMainMap(TRecordId ParentTableId, bool forRepost,
                                  const std::function<bool(TStoreDataRec&, TStoreData&)>& each) {
    ParentRecordId = ParentTableId;
    fWithChained = !forRepost || PostChildGenMaps;
    for (const auto& owned : StoreDataList) {
        TStoreDataRec& rec = *owned;
        if (!rec.SourceMapName.empty() || (forRepost && !RepostTakes(rec))) continue;
        Use(rec);
        if (!each(rec, *ParentStoreData)) return false;
    }
    return true;
}

bool TProvideLink::PostMaps(TRecordId ParentTableId, bool forRepost) {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg(">>Executing genmaps");
    EndSave();
    // The flag belongs to this run only, also when a target fails.
    FlagOn fillAll(g.FillAllFields);
    const bool posted = ForEachMainMap(ParentTableId, forRepost, [&](TStoreDataRec& rec, TStoreData& source) {
        ParentPrimaryId = source.LastSavedRecordId;
        if (rec.SourceFrame <= 0) {
            g.DoDebug().Msg(">>Posting from " + rec.SourceTransId + " to " + rec.TargetTransId);
            ParentDocId = source.LastSavedRecordId;
            StoreData->MapParentRecordId = 0;
            if (ProcessTarget(1)) PostChained(1);
            return true;
        }
        if (!DeleteRemovedRowTargets()) return false;
        return ForEachSourceRow(rec, source, true, [&](int row) {
            if (ProcessTarget(row)) PostChained(row);
            return true;
        });
    });
    if (!posted) return false;
    EndSave();
    return true;
}

// The maps reading from the target just handled: removed with it, or posted after it.
void TProvideLink::PostChained(int row) {
    if (!fWithChained) return;
    if (StoreData->Deleted)
        DeleteChildMaps(row);
    else
        SaveChildMaps(row);
}

bool TProvideLink::RemoveMaps(TRecordId ParentTableId, bool forRepost) {
    const bool removed = ForEachMainMap(ParentTableId, forRepost, [&](TStoreDataRec& rec, TStoreData& source) {
        if (rec.SourceFrame <= 0) {
            if (!rec.CompanyFieldName.empty()) UseCompany(SourceValueOrFirstRow(rec.CompanyFieldName, 1));
            ParentDocId = source.LastSavedRecordId;
            return DeleteTrans() && (!fWithChained || DeleteChildMaps(1));
        }
        if (!DeleteRemovedRowTargets()) return false;
        return ForEachSourceRow(rec, source, false, [&](int row) {
            if (!rec.CompanyFieldName.empty()) {
                // A removed target lies where it was stored: in the company it had then.
                std::string value;
                GetSourceValue(rec.CompanyFieldName, row, value);
                if (OldFieldValue.empty()) GetSourceValue(rec.CompanyFieldName, 1, value);
                UseCompany(OldFieldValue);
            }
            return DeleteTrans() && (!fWithChained || DeleteChildMaps(row));
        });
    });
    if (!removed) return false;
    for (const auto& rec : StoreDataList) rec->StoreData->EndSave();
    return true;
}

// The company names the schema of every statement of the target, so it must be a
// plain name; empty keeps the target's own schema.
void TProvideLink::UseCompany(const std::string& company) {
    const std::string schema = company.empty() ? StoreDataRec->Struct->SchemaName : company;
    if (!schema.empty()) gf().RequireSqlName(schema);
    StoreData->SetCompanyName(schema);
}

bool TProvideLink::ProcessTarget(int row) {
    TStoreDataRec& rec = *StoreDataRec;
    TDoDebug& debug = gf().DoDebug();
    if (!rec.CompanyFieldName.empty()) {
        const std::string company = SourceValueOrFirstRow(rec.CompanyFieldName, row);
        const std::string old = OldFieldValue;
        if (!old.empty() && company != old) {
            UseCompany(old);
            debug.Msg("Company name changed from " + old + " to " + company);
            debug.Msg("Deleting transaction from old company " + old);
            if (!DeleteTrans()) return false;
        }
        UseCompany(company);
    }
    debug.Msg("StoreDataRec.ControlFieldName : " + rec.ControlFieldName);
    if (!rec.ControlFieldName.empty()) {
        const std::string value = SourceValueOrFirstRow(rec.ControlFieldName, row);
        debug.Msg("FieldValue : " + value);
        if (LowerCase(value) != "t") {
            if (LowerCase(OldFieldValue) != "t") return false;
            debug.Msg("Deleting transaction as controlField value is changed from " + OldFieldValue + " to " + value);
            return DeleteTrans();
        }
    }
    return SaveTrans(row);
}

void TProvideLink::RequireTransaction(const std::string& checking, const std::string& none,
                                      const std::string& lost) {
    // The kind as connected: a MariaDB connection reads "mysql".
    const pConnection c = kvp.dbm->Connection;
    if (c && LowerCase(c->DbType) == "mysql") return;
    const bool open = kvp.dbm->InTransaction();
    TDoDebug& debug = gf().DoDebug();
    debug.Msg(checking);
    if (open) return;
    debug.Msg(none);
    debug.Msg(lost);
    gf().Db_Conn_Lost = true;
    throw EDatabaseError("Error in posting data. Please resave the transaction.");
}

bool TProvideLink::ApprovalGateOpen() const {
    const TStoreDataRec& rec = *StoreDataRec;
    const std::string& w = WorkFlow;
    const bool loaded = !StoreData->FieldList.empty();
    if (rec.PostOnApprove) {
        gf().DoDebug().Msg("Post on approve is true. Workflow status = " + w +
                           " fieldlist count=" + IntToStr(static_cast<std::int64_t>(StoreData->FieldList.size())));
        if (!(w == "approve" || (w == "reject" && rec.PostOnReject) || loaded)) return false;
    }
    if (rec.PostOnReject && !(w == "reject" || (w == "approve" && rec.PostOnApprove) || loaded)) return false;
    return true;
}

bool TProvideLink::SaveTrans(int row) {
    return AsPlainFailure([&] {
        TStoreDataRec& rec = *StoreDataRec;
        TOmbrinEVAL& p = *rec.Validate->Parser;
        ParentRowNo = row;
        MapName = rec.MapName;
        LoadEventList();
        StoreData->ClearFieldList();
        StoreData->NoAutoGenStr.clear();
        RequireTransaction("uProvideLink\\SaveTrans\\ checking InTransaction .(1)",
                           "uProvideLink\\SaveTrans\\ InTransaction - False.(1)",
                           "uProvideLink\\SaveTrans\\ Database connection lost. Please resave the transaction.(1)");
        if (Modify) {
            StoreData->ChildTrans = true;
            StoreData->LoadChildTrans(MapName, ParentDocId);
            // Without an earlier target the load leaves the source's id behind, and the
            // store forgets whether it found a child: both are read from what it loaded.
            const bool found = StoreData->EntryDocLoaded;
            p.RegisterVar("ChildDoc", 'c', found ? "T" : "F");
            p.RegisterVar("recordid", 'n', IntToStr(found ? StoreData->LastSavedRecordId : 0));
        } else {
            p.RegisterVar("ChildDoc", 'c', "F");
            p.RegisterVar("recordid", 'n', "0");
        }
        if (!ApprovalGateOpen()) return false;
        StoreTarget();
        return true;
    });
}

void TProvideLink::StoreTarget() {
    TStoreDataRec& rec = *StoreDataRec;
    TValidate& v = *rec.Validate;
    TOmbrinEVAL& p = *v.Parser;
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg(">>Mapping");
    MapFields();
    p.RegisterVar("onsave", 'c', "s");
    rec.Struct->ExprSetList.Clear();
    rec.Struct->ExprSetList.AddStrings(rec.Expr);
    p.OnFill = [this](std::string xmlstring) { OnFill(xmlstring); };
    DoEvalExprSet("onpostgenmap");
    ExecuteEventAction("On post genmap");
    StoreData->PublicSourceId = ParentDocId;
    if (!v.FillAndValidate(true)) throw EDatabaseError(v.ErrorStr);
    p.RegisterVar("onsave", 'c', "f");
    RequireTransaction("uProvideLink\\SaveTrans\\ checking InTransaction.(2)",
                       "uProvideLink\\SaveTrans\\ InTransaction - False.(2)",
                       "uProvideLink\\SaveTrans\\ Database connection lost. Please resave the transaction.(2)");
    ++g.TransCheckCount;
    ExecuteEventAction("Before save transaction");
    StoreData->StoreChildTrans(MapName, ParentDocId, ParentPrimaryId);
    v.RegisterAfterSave();
    rec.Posted = true;
    DoEvalExprSet("aftersave");
    ExecuteEventAction("After save transaction");
    kvp.InsertIntoTransCheck();
}

bool TProvideLink::DeleteTrans() {
    TValidate& v = *StoreDataRec->Validate;
    // A removal computes the target in load mode; the next save of the same target
    // must enter its fields as a save does, whatever happened here.
    struct LeaveLoadMode {
        TValidate& v;
        ~LeaveLoadMode() {
            v.Loading = false;
            v.Validation = true;
        }
    } leave{v};
    return AsPlainFailure([&] {
        StoreData->ChildTrans = true;
        RequireTransaction("uProvideLink\\DeleteTrans\\checking InTransaction.",
                           "uProvideLink\\DeleteTrans\\ InTransaction - False.",
                           "uProvideLink\\DeleteTrans\\ Database connection lost. Please resave the transaction.");
        StoreData->LoadChildTrans(MapName, ParentDocId);
        const bool found = StoreData->EntryDocLoaded;
        TOmbrinEVAL& p = *v.Parser;
        p.RegisterVar("ChildDoc", 'c', found ? "T" : "F");
        p.RegisterVar("recordid", 'n', IntToStr(found ? StoreData->LastSavedRecordId : 0));
        if (found && !StoreData->Cancelled) RemoveTarget();
        return true;
    });
}

void TProvideLink::RemoveTarget() {
    TValidate& v = *StoreDataRec->Validate;
    TOmbrinEVAL& p = *v.Parser;
    p.RegisterVar("onsave", 'c', "s");
    v.Validation = false;
    v.Loading = true;
    v.FillAndValidate(false);
    v.Validation = true;
    p.RegisterVar("onsave", 'c', "f");
    const std::string what = CancelTrans ? "cancel" : "delete";
    if (!kvp.dbm->InTransaction())
        throw EDatabaseError("Database issue. Please " + what + " the transaction once again.");
    ++gf().TransCheckCount;
    ExecuteEventAction("Before " + what + " transaction");
    if (CancelTrans)
        StoreData->CancelTrans(CancelRemarks);
    else
        StoreData->DeleteTrans(0);
    DoEvalExprSet("after" + what);
    ExecuteEventAction("After " + what + " transaction");
    kvp.InsertIntoTransCheck();
}

bool TProvideLink::DeleteRemovedRowTargets() {
    TStoreDataRec& rec = *StoreDataRec;
    const TStoreData* source = SourceStoreOf(rec);
    if (!source) return true;
    const int frame = rec.SourceFrame + 1;
    // The removal below may load other stores; the source's entries are read first.
    std::vector<std::pair<TRecordId, int>> removed;
    TRecordId last = 0;
    for (const auto& e : source->FieldList) {
        if (e->FrameNo != frame || e->RowNo >= 0 || e->RecordId == 0 || e->RecordId == last) continue;
        last = e->RecordId;
        removed.emplace_back(e->RecordId, e->OldRow);
    }
    for (const auto& [id, oldRow] : removed) {
        Use(rec);
        ParentDocId = id;
        if (!DeleteTrans()) return false;
        if (fWithChained && !DeleteChildMaps(oldRow)) return false;
    }
    return true;
}

TRecordId TProvideLink::GetSourceRowId(const TStoreData& store, int frame, int row) const {
    return store.GetParentDocId(frame, row);
}

TRecordId TProvideLink::GetParentRowId(const TStoreData& store, int frame, int row) const {
    const int at = store.SubFrames.IndexOf(IntToStr(frame));
    if (at < 0 || at >= store.SubFramesParent.Count()) return 0;
    const int parentFrame = StrToIntDef(store.SubFramesParent[at], 0);
    for (const auto& e : store.FieldList)
        if (e->FrameNo == frame && e->RowNo == row && !e->TableName.empty())
            return GetSourceRowId(store, parentFrame, e->ParentRowNo);
    return 0;
}

bool TProvideLink::ForEachSourceRow(TStoreDataRec& rec, TStoreData& source, bool trace,
                                    const std::function<bool(int)>& each) {
    const int frame = rec.SourceFrame + 1;
    for (int row = 1; row <= source.GetRowCount(frame); ++row) {
        if (trace)
            gf().DoDebug().Msg(">>Posting from " + rec.SourceTransId + " to " + rec.TargetTransId + " from row " +
                               IntToStr(row));
        Use(rec);
        ParentDocId = GetSourceRowId(source, frame, row);
        StoreData->MapParentRecordId = GetParentRowId(source, frame, row);
        if (!each(row)) return false;
    }
    return true;
}

// Walks, in load order, the maps that read from the target of the map in hand and
// from theirs in turn; `reached` holds the positions of the maps walked so far.
bool TProvideLink::WalkChainedMaps(TStringList& reached, const std::function<ChainStep(TStoreDataRec&, TStoreData&)>& step) {
    TStoreDataRec& remembered = *StoreDataRec;
    reached.Clear();
    reached.Add(IntToStr(remembered.MapIndex));
    bool walked = true;
    for (const auto& owned : StoreDataList) {
        TStoreDataRec& rec = *owned;
        if (rec.SourceIndex < 0 || reached.IndexOf(IntToStr(rec.SourceIndex)) < 0) continue;
        reached.Add(IntToStr(rec.MapIndex));
        Use(rec);
        const ChainStep next = step(rec, *SourceStoreOf(rec));
        if (next == ChainStep::Prune) reached.Delete(reached.IndexOf(IntToStr(rec.MapIndex)));
        if (next == ChainStep::Stop) {
            walked = false;
            break;
        }
    }
    Use(remembered);
    return walked;
}

bool TProvideLink::SaveChildMaps(int row) {
    return WalkChainedMaps(mlist, [&](TStoreDataRec& rec, TStoreData& source) {
        if (rec.SourceFrame <= 0) {
            ParentDocId = source.LastSavedRecordId;
            // A map whose target was not stored takes the maps reading from it along.
            return ProcessTarget(row) ? ChainStep::Go : ChainStep::Prune;
        }
        if (!DeleteRemovedRowTargets()) return ChainStep::Stop;
        ForEachSourceRow(rec, source, true, [&](int i) {
            ProcessTarget(i);
            return true;
        });
        return ChainStep::Go;
    });
}

bool TProvideLink::DeleteChildMaps(int) {
    return WalkChainedMaps(dmlist, [&](TStoreDataRec& rec, TStoreData& source) {
        if (!rec.CompanyFieldName.empty()) UseCompany(SourceValueOrFirstRow(rec.CompanyFieldName, 1));
        bool removed;
        if (rec.SourceFrame <= 0) {
            ParentDocId = source.LastSavedRecordId;
            removed = DeleteTrans();
        } else {
            removed = DeleteRemovedRowTargets() && ForEachSourceRow(rec, source, false, [&](int) { return DeleteTrans(); });
        }
        return removed ? ChainStep::Go : ChainStep::Stop;
    });
}

void TProvideLink::EndSave() {
    for (const auto& owned : StoreDataList) {
        TStoreDataRec& rec = *owned;
        rec.Posted = false;
        rec.StoreData->EndSave();
        rec.StoreData->ClearFieldList();
        ClosePickQueries(*rec.Struct);
        ResetMaxRows(rec);
    }
}

void TProvideLink::ClosePickQueries(TStructDef& target) {
    for (const auto& f : target.flds)
        if (f->Refresh && f->QSelect) f->QSelect->close();
}

void TProvideLink::ResetMaxRows(TStoreDataRec& rec) {
    for (int i = 0; i < rec.MaxRowList.Count(); ++i) rec.MaxRowList[i] = "0";
}

void TProvideLink::DoEvalExprSet(const std::string& name) {
    TStringList& set = StoreDataRec->Struct->ExprSetList;
    const std::string header = "{" + LowerCase(Trim(name)) + "}";
    for (int i = 0; i < set.Count(); ++i) {
        if (!SameText(Trim(set[i]), header)) continue;
        TOmbrinEVAL& p = *StoreDataRec->Validate->Parser;
        p.ExprSet = &set;
        gf().DoDebug().Msg("Evaluating - " + set[i]);
        fFillError.clear();
        p.EvalExprSet(i + 1);
        // The evaluator keeps a failing function to itself; a failed fill fails the target.
        if (!fFillError.empty()) throw Exception(std::exchange(fFillError, ""));
        return;
    }
}

void TProvideLink::LoadEventList() {
    ActNode = StoreDataRec->Struct->XML().document_element().child("actions");
    EventList.clear();
    for (pugi::xml_node action : ActNode.children()) {
        const std::string apply = action.attribute("apply").value();
        if (action.type() != pugi::node_element || apply.empty()) continue;
        EventList.push_back(
            std::make_unique<TEventRec>(TEventRec{apply, action.attribute("applyon").value(), action.name()}));
    }
}

void TProvideLink::ExecuteEventAction(const std::string& event) {
    std::string result;
    ExecuteEventAction(event, "", result);
}

// Only script tasks run for a target: the poster has no host for the other kinds.
void TProvideLink::ExecuteEventAction(const std::string& event, const std::string& element, std::string& result) {
    result.clear();
    const TEventRec* found = nullptr;
    for (const auto& e : EventList)
        if (SameText(e->Event, event) && (element.empty() || SameText(e->Element, element))) {
            found = e.get();
            break;
        }
    if (!found) return;
    const pugi::xml_node action = ActNode.child(found->Action.c_str());
    if (!action || !action.first_child()) return;
    const pugi::xml_node task = action.first_child();
    const std::string kind = LowerCase(task.attribute("task").value());
    if (!task.first_child() || std::string(task.attribute("op").value()) != "5" ||
        (kind != "user defined task" && kind != "scripts"))
        return;
    const pugi::xml_node body = task.first_child();
    if (!body.first_child()) return;
    TStringList lines;
    for (pugi::xml_node line : body.first_child().children()) lines.Add(line.text().get());
    TValidate& v = *StoreDataRec->Validate;
    struct After {
        TOmbrinEVAL& parser;
        const TAfterEventProc& proc;
        ~After() {
            parser.ExprSet = nullptr;  // the lines go with this call
            if (proc) proc();
        }
    } after{*v.Parser, AfterEventProc};
    if (BeforeEventProc) BeforeEventProc(&v);
    v.Parser->OnSQLPost = SqlPost;
    v.Parser->ExprSet = &lines;
    v.Parser->EvalExprSet(0);
}

void TProvideLink::OnFill(const std::string& xmlstring) {
    RunFill(xmlstring, [this](pugi::xml_node task) {
        TStoreDataRec& rec = *StoreDataRec;
        TFillStruct fill;
        fill.kvp = &kvp;
        fill.validate = rec.Validate.get();
        fill.StoreData = rec.StoreData.get();
        fill.NewTrans = !Modify;
        fill.ActionNode = task;
        fill.Fill();
    });
}

void TProvideLink::RunFill(const std::string& xmlstring, const std::function<void(pugi::xml_node)>& fill) {
    try {
        pugi::xml_document doc;
        const pugi::xml_parse_result parsed = doc.load_string(xmlstring.c_str());
        if (!parsed) throw Exception(std::string("Invalid fill definition: ") + parsed.description());
        fill(doc.document_element());
    } catch (const Exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uProvideLink\\OnFill - " + e.Message());
        fFillError = e.Message();
        throw;
    }
}

}  // namespace kv
