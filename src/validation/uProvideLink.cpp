// Loading of the gen-maps: the source's "genmap" elements, each with the objects that
// post its target, then the maps of each target in turn (chains), walked until no
// record adds another.
//
//   LoadGenMap ──left out? inactive?──▶ LoadMap ──▶ record appended
//              └─any failure of one map──▶ trace "LoadGenMap …" + error-log line, next map
#include "validation/uProvideLink.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructSession.h"

namespace kv {

namespace {

// Text and comment nodes between elements are passed over, so layout in the XML does not matter.
// With no element, or on an empty node, the result is an empty node, on which Code gives "".
pugi::xml_node FirstElement(pugi::xml_node node) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) return child;
    return {};
}

pugi::xml_node SecondElement(pugi::xml_node node) {
    bool first = true;
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (!first) return child;
        first = false;
    }
    return {};
}

// A missing child gives an empty string rather than an error, so callers test for empty where a
// value is required.
std::string Code(pugi::xml_node node, const char* code) { return node.child(code).text().get(); }

}  // namespace

// The order is spelled out because members are destroyed in reverse order of declaration, which
// would free Struct first, while the store and the validation still refer to it.
TStoreDataRec::~TStoreDataRec() {
    Validate.reset();
    StoreData.reset();
    Struct.reset();
}

// The two name lists are set before the body runs because LoadGenMap consults them through
// LeftOut. The first call reads the main source with SourceIndex at -1, and the loop then reads
// the definition of each record's target.
TProvideLink::TProvideLink(TKvProvider& kvp, TStructDef& pstruct, const TStringList* selected,
                           const std::string& excluded)
    : SelectedList(selected), ExcludeMapIds(excluded), kvp(kvp), fStruct(pstruct) {
    LoadGenMap(fStruct.XML().document_element());
    fTransId = Code(FirstElement(fStruct.XML().document_element()), "a1");
    WorkFlow.clear();
    gf().DoDebug().Msg("Loading genmaps");
    // Records appended while walking are walked too: that is how chains of any length load.
    for (size_t i = 0; i < StoreDataList.size(); ++i) {
        // LoadMap copies these two into every record it appends, which links a chained map to the
        // record it reads from. The loop goes by index because LoadMap appends to the list being
        // walked.
        SourceMapName = StoreDataList[i]->MapName;
        SourceIndex = static_cast<int>(i);
        LoadGenMap(StoreDataList[i]->Struct->XML().document_element());
    }
    BeforeEventProc = nullptr;
    AfterEventProc = nullptr;
}

TProvideLink::~TProvideLink() {
    FreeMaps();
    for (std::unique_ptr<TXDS>* q : {&PostedQ, &QCheck})
        if (*q) (*q)->close();
}

void TProvideLink::FreeMaps() { StoreDataList.clear(); }

// The definition is loaded once per distinct target. For targets A, B, A, records 0 and 1 call
// LoadDef, and record 2 takes the pointer from record 0.
void TProvideLink::ShareMDMap(TMDMap& map) {
    for (size_t i = 0; i < StoreDataList.size(); ++i) {
        TStoreDataRec& rec = *StoreDataList[i];
        TMDMap* shared = nullptr;
        for (size_t j = 0; j < i && !shared; ++j)
            if (StoreDataList[j]->TargetTransId == rec.TargetTransId) shared = StoreDataList[j]->StoreData->MDMap;
        if (!shared) {
            map.LoadDef(*rec.Struct);
            shared = &map;
        }
        rec.StoreData->MDMap = shared;
    }
}

TGeneralFunctions& TProvideLink::gf() const { return *kvp.dbm->gf; }

// Whole names only: a map "A1" does not leave out "A10".
bool TProvideLink::LeftOut(const std::string& name) const {
    if (!Trim(ExcludeMapIds).empty()) {
        const std::unique_ptr<TStringList> excluded = gf().SplitString(ExcludeMapIds, ",");
        for (int i = 0; i < excluded->Count(); ++i)
            if (SameText(Trim((*excluded)[i]), name)) return true;
    }
    // Exclusion was tested first, so a name in both lists is left out. A null selection admits
    // every remaining name, but an empty list admits none.
    return SelectedList && SelectedList->IndexOf(name) < 0;
}

// Walks from the current source record back to the main source at -1. Example: map m1 of A posts
// B, and m2 of B posts A; reading A again from record 1 finds m1 of A at record 0, so the loop
// ends there. The walk ends because a record's SourceIndex is lower than its own position.
bool TProvideLink::OnOwnChain(const std::string& sourceTransId, const std::string& name) const {
    for (int i = SourceIndex; i >= 0; i = StoreDataList[i]->SourceIndex) {
        const TStoreDataRec& rec = *StoreDataList[i];
        if (SameText(rec.SourceTransId, sourceTransId) && SameText(rec.MapName, name)) return true;
    }
    return false;
}

void TProvideLink::LogLeftOut(const std::string& name, const std::string& reason) {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uProvideLink\\LoadGenMap - Genmap " + name + " left out: " + reason);
}

void TProvideLink::LoadGenMap(pugi::xml_node node) {
    const std::string transid = Code(FirstElement(node), "a1");
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element || std::string(child.attribute("cat").value()) != "genmap") continue;
        const std::string name = Code(child, "a1");
        if (LeftOut(name)) continue;
        const bool active = Code(child, "a6") == "True";
        // Inactive maps load only for a repost, and only while SourceMapName is empty, as it is
        // for the main source's own maps.
        if (!active && (!gf().ForRepostGenMaps || !SourceMapName.empty())) continue;
        if (SourceIndex >= 0 && OnOwnChain(transid, name)) {
            LogLeftOut(name, "it leads back to itself through " + SourceMapName);
            continue;
        }
        // LoadMap appends its record as the last step, so a failure here discards the half-built
        // record and leaves the list as it was.
        try {
            LoadMap(transid, child);
        } catch (const Exception& e) {
            gf().DoDebug().Msg("LoadGenMap " + e.Message());
            LogLeftOut(name, e.Message());
        }
    }
}

void TProvideLink::LoadMap(const std::string& sourceTransId, pugi::xml_node mapNode) {
    auto rec = std::make_unique<TStoreDataRec>();
    const std::string targetName = Code(mapNode, "a3");
    // A target the store does not hold fails here ("Structure … not found.").
    rec->Struct = std::make_unique<TStructDef>(StructSessionOf(kvp), targetName, "", "");
    TStructDef& target = *rec->Struct;
    // This is a handle into the source's XML, not a copy, so the source definition must outlive
    // the record's use of it.
    rec->node = mapNode.child("a8");
    gf().DoDebug().Msg("Post on approve = " + Code(mapNode, "a17"));
    rec->PostOnApprove = LowerCase(Code(mapNode, "a17")) == "true";
    rec->PostOnReject = LowerCase(Code(mapNode, "a18")) == "true";
    rec->MapName = Code(mapNode, "a1");

    rec->StoreData = std::make_unique<TStoreData>(target, target.Transid);
    TStoreData& store = *rec->StoreData;
    store.ControlField = target.savecontrol;
    store.SetPrimaryTableName(target.PrimaryTable);
    store.UserName = gf().username;
    store.Setsiteno(gf().SiteNo);
    store.SetCompanyName(target.SchemaName);

    rec->TargetTransId = target.Transid;
    rec->SourceTransId = sourceTransId;
    rec->SourceMapName = SourceMapName;
    rec->SourceIndex = SourceIndex;
    rec->MapIndex = static_cast<int>(StoreDataList.size());

    // The sign of SourceIndex is tested first, since -1 must not index the list. A chain that
    // comes back to the main transaction reads fStruct instead of the record's own definition.
    TStructDef& source = SourceIndex < 0 || SameText(sourceTransId, fStruct.Transid)
                             ? fStruct
                             : *StoreDataList[SourceIndex]->Struct;
    std::string frameName = Code(mapNode, "a4");
    // Without a named frame, the second element of the source definition supplies the name; if
    // that gives no frame either, the map fails.
    if (frameName.empty()) frameName = Code(SecondElement(source.XML().document_element()), "a1");
    const pfrm frame = frameName.empty() ? nullptr : source.GetFrame(frameName);
    if (!frame) throw EDatabaseError("Source DC not specified in genmap definition " + rec->MapName);
    // Frame 1 is stored as 0, which means one posting per transaction; frame 2 is stored as 1.
    rec->SourceFrame = frame->FrameNo - 1;
    rec->SourcePopIndex = frame->PopIndex;
    rec->PopParentFrameNo = frame->PopIndex >= 0 ? source.popgrids[frame->PopIndex]->ParentFrameNo : -1;

    rec->ControlFieldName = Code(mapNode, "a5");
    rec->CompanyFieldName = Code(mapNode, "a7");
    for (int i = 0; i < target.framecount; ++i) rec->MaxRowList.Add("0");
    rec->Posted = false;

    rec->Validate = std::make_unique<TValidate>(&kvp);
    TValidate& v = *rec->Validate;
    v.sdef = &target;
    v.FromMap = true;
    v.SetStoreData(&store);
    // Capturing the validation by reference holds after the record moves into the list, because
    // only the owning pointer moves and the object stays in place.
    store.RefreshAutoGen = [&v](TXDS& ModTable, const std::string& FldName, const std::string& NewValue) {
        return v.RefreshAutoGen(ModTable, FldName, NewValue);
    };
    v.SubTypeField = rec->SubTypeField;
    RegisterSessionVars(*rec);
    // The handler works on StoreDataRec, the map being posted, so that must be set before an
    // evaluator empties a grid.
    v.Parser->OnInitGrid = [this](int FrameNo) { DoInitGrid(FrameNo); };
    rec->UpdatePosted = ' ';
    PrepareExpressions(*rec);
    LoadOnPost(*rec, mapNode.child("a9"));
    StoreDataList.push_back(std::move(rec));
}

void TProvideLink::RegisterSessionVars(TStoreDataRec& rec) {
    TOmbrinEVAL& p = *rec.Validate->Parser;
    const TGeneralFunctions& g = gf();
    p.RegisterVar("ApprovalNo", 'n', IntToStr(rec.StoreData->ApprovalNo));
    p.RegisterVar("UserName", 'c', g.username);
    p.RegisterVar("UserCategory", 'c', g.usercategory);
    p.RegisterVar("UserDepartment", 'c', g.userdepartment);
    p.RegisterVar("finyrst", 'd', DateToStr(g.finyrst, g.ShortDateFormat));
    p.RegisterVar("finyred", 'd', DateToStr(g.finyred, g.ShortDateFormat));
    p.RegisterVar("afinyrst", 'd', DateToStr(g.afinyrst, g.FormatSettings));
    p.RegisterVar("afinyred", 'd', DateToStr(g.afinyred, g.FormatSettings));
    p.RegisterVar("recordid", 'n', "0");
    p.RegisterVar("dbrep", 'c', g.dbrep);
    p.RegisterVar("crrep", 'c', g.crrep);
}

// The prepared forms are kept on the target definition's fields, so posting runs can reuse them. A
// field without an expression is left untouched.
void TProvideLink::PrepareExpressions(TStoreDataRec& rec) {
    TOmbrinEVAL& p = *rec.Validate->Parser;
    for (auto& f : rec.Struct->flds) {
        if (!f->cexp.empty()) f->Exprn = p.Prepare(f->cexp);
        if (!f->cvalexp.empty()) f->ValExprn = p.Prepare(f->cvalexp);
    }
}

void TProvideLink::LoadOnPost(TStoreDataRec& rec, pugi::xml_node node) {
    rec.Expr.Clear();
    if (!node) return;
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string line = child.text().get();
        // The set must open with the marker line. Lines "x", "y" become marker, "x", "y"; a set
        // that already starts with it is not given a second one.
        if (rec.Expr.Count() == 0 && line != "{onpostgenmap}") rec.Expr.Add("{onpostgenmap}");
        rec.Expr.Add(line);
    }
}

// Does nothing when no map is being posted, when the frame number is outside 1 to the frame count,
// or when the frame is not a grid.
void TProvideLink::DoInitGrid(int FrameNo) {
    if (!StoreDataRec) return;
    TStructDef& target = *StoreDataRec->Struct;
    if (FrameNo < 1 || FrameNo > static_cast<int>(target.frames.size()) || !target.frames[FrameNo - 1]->AsGrid)
        return;
    TStoreData& store = *StoreDataRec->StoreData;
    // On the fast import path the target's values live in its definition.
    if (store.ForKestoImport) {
        for (int rows = target.GetRowCount(FrameNo); rows > 0; --rows) target.DeleteRow(FrameNo, 1);
        return;
    }
    // The count is read once and row 1 deleted that many times, relying on later rows moving up:
    // three rows take three deletions.
    for (int rows = store.GetRowCount(FrameNo); rows > 0; --rows) store.DeleteRow(FrameNo, 1);
}

}  // namespace kv
