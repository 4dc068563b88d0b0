// The transaction engine's life: the wiring that setting `transid` runs, the map
// objects made on first need, the values submitted field by field, and the ordered,
// traced release of everything the engine owns.
//
//   Settransid ──▶ (ReleaseObjects) ──▶ CreateObjects:
//        Parser ─▶ Struct ─▶ StoreData ─▶ MainValidate ─▶ PrepareFields ─▶ LoadEventList ─▶ WorkFlow
//   SubmitValue ──▶ StoreData.SubmitValue ──▶ Parser variable ──▶ fnames, NewMaxRows, LastRowNo
#include "engine/uDbCall.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreValues.h"
#include "transaction/uStructSession.h"
#include "transaction/uStructValues.h"

namespace kv {

// Builds, feeds and frees the objects behind one transaction type. Settransid, Setcaption and the
// web form of CreateObjects all end in BuildObjects, which makes each object after those it
// depends on and joins them with raw pointers and handlers that capture the engine or its
// validator. Those links hold only while the engine's members live, so a change of type goes
// through ReleaseObjects before a new build. The map objects wait for CreateMapObjects, which
// needs a finished build. Values then arrive through SubmitValue, whose row numbers depend on the
// names gathered in fnames since the last Clear.
TDbCallBindings& DbCallBindings() {
    static TDbCallBindings bindings;
    return bindings;
}

// The two factories are copied here, so a later change of the bindings does not reach an engine
// already made. BuildWorkFlow, by contrast, reads the mail and print bindings anew at each build.
TDbCall::TDbCall() : CreateAction(DbCallBindings().CreateAction), CreateSqlPost(DbCallBindings().CreateSqlPost) {}

// ReleaseObjects and the last trace still go through Dbm, so a database manager that was lent must
// outlive the engine.
TDbCall::~TDbCall() {
    ReleaseObjects();
    SecRecList.Clear();
    DetailData.clear();
    ParentList.Clear();
    ActualRows.Clear();
    Trace("Freeing DbCall Completed");
}

// Dbm is dereferenced unchecked: the caller must have set it before anything but Trace comes here.
TGeneralFunctions& TDbCall::gf() const { return *Dbm->gf; }

// An engine that was never configured has no session to trace to.
void TDbCall::Trace(const std::string& line) const {
    if (Dbm && Dbm->gf) gf().DoDebug().Msg(line);
}

void TDbCall::ReleaseObjects() {
    Trace("Freeing Store data");
    StoreData.reset();
    Trace("Freeing DD Map");
    MDMap.reset();
    Trace("Freeing Provide Link");
    ProvideLink.reset();
    Trace("Freeing Validate");
    // Validate only borrows an object, usually MainValidate, so it is cleared before its owner
    // lets go.
    Validate = nullptr;
    MainValidate.reset();
    Trace("Freeing Parser");
    // The evaluator holds plain pointers to the two value views, so it goes before them.
    Parser.reset();
    fStoreValues.reset();
    fStructValues.reset();
    Trace("Freeing Poststr");
    poststr.reset();
    Trace("Freeing Maxrows");
    maxrows.Clear();
    Trace("Freeing Fnames");
    fnames.Clear();
    Trace("Freeing NewMaxRows");
    NewMaxRows.Clear();
    Trace("Freeing tlines");
    TLines.Clear();
    Trace("Freeing workquery");
    if (WorkQuery) WorkQuery->close();
    WorkQuery.reset();
    Trace("Freeing Struct");
    Struct.reset();
    Trace("Freeing EventList");
    EventList.clear();
    // The node is a handle into the definition's XML, so it is emptied along with the structure.
    ActNode = pugi::xml_node();
    Trace("Freeing Tree Obj");
    TreeObj.reset();
    Trace("Freeing Workflow Obj");
    if (WorkFlow) {
        WorkFlow.reset();
        Trace("Done - Workflow Obj");
    }
}

void TDbCall::Settransid(const std::string& value) {
    // An empty or unchanged type keeps the present objects together with the values they hold.
    if (value.empty() || value == fTransid) return;
    fTransid = value;
    // Parser is the first object a build makes, so its presence marks that there is something to
    // free, even after a build that stopped halfway.
    if (Parser) ReleaseObjects();
    CreateObjects();
}

// The previous dataset is handed over to GetXDS and whatever comes back is kept, so a reference
// from an earlier call must not be used after a new one.
TXDS& TDbCall::LookupQuery() {
    WorkQuery = Dbm->GetXDS(std::move(WorkQuery));
    WorkQuery->Setbuffered(true);
    return *WorkQuery;
}

void TDbCall::Setcaption(const std::string& value) {
    if (value.empty() || value == fCaption) return;
    fCaption = value;
    TXDS& q = LookupQuery();
    q.close();
    q.CDS->SetSql("select transid from transdefmaster where " + gf().SQLLower + "(transdesc)=:s");
    // The caption is lowered here and the column in the SQL, so "Sales Order" also finds "SALES
    // ORDER". It travels as a parameter and needs no quoting.
    q.AssignParam(0, LowerCase(value), "c");
    q.open();
    // The id is copied out and the query closed before Settransid runs, because that call may
    // release WorkQuery, the dataset q refers to.
    const std::string found = q.isempty() ? "" : q.fieldbyname("transid")->value;
    q.close();
    if (!found.empty()) Settransid(found);
}

void TDbCall::CreateObjects() { BuildObjects(false); }

void TDbCall::CreateObjects(const std::string&, const std::string& transid, const std::string&, const std::string&,
                            const std::string&, const std::string&) {
    // The check comes before any change, so a refusal leaves the earlier type and its objects as
    // they were.
    if (!sxml) throw Exception("The engine needs the definition of " + transid + " (sxml) before it builds its objects");
    // Unlike Settransid, this rebuilds even when the type is the same, since the definition in
    // sxml may be another one.
    if (Parser) ReleaseObjects();
    fTransid = transid;
    BuildObjects(true);
}

// The order matters: the structure comes before the store, which is built over it, and both come
// before the validator, which is given pointers to them. Expressions are prepared once the
// handlers are bound, and the workflow comes late because it writes into the store.
void TDbCall::BuildObjects(bool forWeb) {
    TGeneralFunctions& g = gf();
    Parser = std::make_unique<TOmbrinEVAL>(TEvalServices{g, Dbm, kvprovider});
    Parser->WorkOnStoreData = true;
    Parser->RegisterVar("recordid", 'n', "0");
    Parser->RegisterVar("username", 'c', g.username);
    BindParserEvents();
    Struct = sxml ? std::make_unique<TStructDef>(StructSessionOf(*kvprovider), fTransid, "", "", sxml)
                  : std::make_unique<TStructDef>(StructSessionOf(*kvprovider), fTransid, "", "");
    if (forWeb) Struct->Parser = Parser.get();
    BuildStore(forWeb);
    Parser->OnFillOnLoad = [this](std::string SQLText) { DoFillOnLoad(SQLText); };
    BindValidate();
    Parser->OnGetSubTotal = [this](std::string f, int p) { return DoGetSubTotal(f, p); };
    Parser->OnGetSubDelimitedStr = [this](std::string f, std::string d, std::string q, int p) {
        return DoGetSubDelimitedStr(f, d, q, p);
    };
    Parser->OnGetSubValue = [this](std::string f, int r, int p) { return DoGetSubValue(f, r, p); };
    Parser->OnGetSubRow = [this](std::string f, std::string v, int p) { return DoGetSubRow(f, v, p); };
    Parser->OnRefreshField = [this](std::string f, int r) { return RefreshField(f, r); };
    // A web client enters its fields itself.
    if (forWeb)
        PrepareFieldExpressions();
    else
        PrepareFields();
    // Map objects of an earlier build refer to the structure and store just replaced. Dropping
    // them makes the next CreateMapObjects build new ones.
    MDMap.reset();
    ProvideLink.reset();
    FrameNames = Struct->framenames;
    TableNames = Struct->tables;
    LoadEventList();
    if (!forWeb && !Struct->tree.empty()) {
        TreeObj = std::make_unique<TTreeObj>();
        TreeObj->DBM = Dbm;
        TreeObj->kvp = kvprovider;
        // A structure whose tree is "item" works on the tables "itemtree" and "itemtreelink".
        TreeObj->TreeTable = Struct->tree + "tree";
        TreeObj->TreeLink = Struct->tree + "treelink";
    }
    BuildWorkFlow();
    KvpImgPath = Parser->GetVarValue("KvpImagePath");
    KvpAttPath = Parser->GetVarValue("KvpAttachmentPath");
    StoreData->KvpImagePath = KvpImgPath;
}

void TDbCall::BindParserEvents() {
    Parser->OnInitGrid = [this](int FrameNo) { InitGrid(FrameNo); };
    Parser->OnDoFillGrid = [this](std::string FgName) { DoFillgrid(FgName); };
    Parser->OnCopyTrans = [this](TRecordId pRecordId) { CopyTrans(pRecordId); };
    Parser->OnNewTrans = [this] { NewTrans(); };
    Parser->OnRefreshFrame = [this](int FrmNo) { RefreshFrame(FrmNo); };
}

void TDbCall::BuildStore(bool forWeb) {
    TGeneralFunctions& g = gf();
    StoreData = std::make_unique<TStoreData>(*Struct, fTransid);
    TStoreData& st = *StoreData;
    st.TrackChanges = Struct->track;
    st.TrackFieldsList = Struct->TrackFieldsList;
    st.ControlField = Struct->savecontrol;
    st.DeleteControl = Struct->delcontrol;
    st.OptionName = OptionName;
    st.UserName = Parser->GetVarValue("UserName");
    st.SetPrimaryTableName(Struct->PrimaryTable);
    st.SetCompanyName(Struct->SchemaName);
    st.ImgPath = g.StartPath;  // it ends with the path separator
    st.Setsiteno(g.SiteNo);
    if (forWeb) st.Parser = Parser.get();
    Parser->RegisterVar("ApprovalNo", 'n', IntToStr(st.ApprovalNo));
    fStoreValues = std::make_unique<TStoreValues>(st);
    // The evaluator gets a plain pointer to the view, which the engine keeps in fStoreValues, and
    // the view in turn works on this store.
    Parser->SetStoreData(fStoreValues.get());
    // The fast import keeps a transaction's values in the definition itself.
    if (g.IsKestoPost) {
        fStructValues = std::make_unique<TStructValues>(*Struct);
        Parser->SetStructDef(fStructValues.get());
    }
}

void TDbCall::BindValidate() {
    MainValidate = std::make_unique<TValidate>(kvprovider);
    TValidate& v = *MainValidate;
    v.ShareParser(Parser.get());
    // These handlers capture the engine's own validator, not the Validate member. Pointing
    // Validate at a gen-map target's object for a while therefore does not redirect them.
    Parser->OnSetSequnce = [&v](std::string sTransid, std::string FieldName, std::string Prefix) {
        v.ChangeSequence(sTransid, FieldName, Prefix);
    };
    Parser->OnFireSQL = [&v](std::string SQLName, std::string SqlText) { v.OnFireSql(SQLName, SqlText); };
    Parser->OnSQLGet = [&v](std::string SQLName, std::string FieldName, std::string& ResultStr) {
        v.SQLGETValue(SQLName, FieldName, ResultStr);
    };
    Parser->OnFindRecord = [&v](std::string SQLName, std::string SearchField, std::string SearchValue,
                                std::string& found) { v.OnFindRecord(SQLName, SearchField, SearchValue, found); };
    v.SetStoreData(StoreData.get());
    StoreData->RefreshAutoGen = [&v](TXDS& ModTable, const std::string& FldName, const std::string& NewValue) {
        return v.RefreshAutoGen(ModTable, FldName, NewValue);
    };
    v.sdef = Struct.get();
    v.ExecuteFillGrid = [this](int frmno) { DoExecuteFillGrid(frmno); };
    Validate = &v;
}

void TDbCall::PrepareFields() {
    // Expressions come first, then the entry procedures; a web build calls only the first half.
    PrepareFieldExpressions();
    MainValidate->BindEntryProcedures();
}

void TDbCall::PrepareFieldExpressions() {
    for (auto& f : Struct->flds) {
        const char type = TypeLetter(*f);
        // A numeric field starts as "0" whether or not it has an expression. A field of another
        // type is registered here only when it has one, and starts empty.
        if (type == 'n') Parser->RegisterVar(f->FieldName, 'n', "0");
        if (!f->cexp.empty()) {
            if (type != 'n') Parser->RegisterVar(f->FieldName, type, "");
            f->Exprn = Parser->Prepare(f->cexp);
        }
        if (!f->cvalexp.empty()) f->ValExprn = Parser->Prepare(f->cvalexp);
    }
}

void TDbCall::LoadEventList() {
    EventList.clear();
    // Without an "actions" element the node is empty, the loop does not run and the list stays
    // empty.
    ActNode = Struct->XML().document_element().child("actions");
    for (pugi::xml_node action : ActNode.children()) {
        if (action.type() != pugi::node_element) continue;
        const std::string apply = action.attribute("apply").value();
        // An action that names no event in "apply" is left out of EventList, though it can still
        // be reached through ActNode.
        if (apply.empty()) continue;
        EventList.push_back(
            std::make_unique<TEventRec>(TEventRec{apply, action.attribute("applyon").value(), action.name()}));
    }
}

void TDbCall::BuildWorkFlow() {
    WorkFlow = std::make_unique<TWorkflowRuntime>(*kvprovider);
    WorkFlow->WorkFlowAction = [this] { DoWorkFlowAction(); };
    WorkFlow->CreateMailSender = DbCallBindings().CreateMailSender;
    if (DbCallBindings().BindWorkflowPrints) DbCallBindings().BindWorkflowPrints(*this, *WorkFlow);
    WorkFlow->Parser = Parser.get();
    if (Struct->HasWorkFlow) WorkFlow->SetTransid(fTransid);
    // Active is read after SetTransid, so the store gets the state the workflow has once its type
    // is set.
    StoreData->HasWorkFlow = WorkFlow->Active;
    WorkFlow->Schema = StoreData->CompanyName();
}

void TDbCall::CreateMapObjects() {
    // A second call does nothing, so changes to GenMapIds or ExcludeMapIds made after the first
    // have no effect until the objects are released.
    if (MDMap) return;
    MDMap = std::make_unique<TMDMap>(*kvprovider);
    MDMap->LoadDef(*Struct);
    StoreData->MDMap = MDMap.get();
    MDMap->WorkFlow.clear();
    MDMap->SetInitOld = true;
    MDMap->HasWorkFlow = WorkFlow->Active;

    // The lists go in with the creation: the poster reads them while it loads.
    ProvideLink = std::make_unique<TProvideLink>(*kvprovider, *Struct, GenMapIds, ExcludeMapIds);
    TProvideLink& link = *ProvideLink;
    link.ParentStoreData = StoreData.get();
    link.SqlPost = [this](std::string SQLText, std::string Target, std::string GroupField, std::string PrimaryField,
                          std::string SQLName) { return SQLPost(SQLText, Target, GroupField, PrimaryField, SQLName); };
    link.BeforeEventProc = [this](TValidate* RecValidate) { DoBeforeLinkEvent(RecValidate); };
    link.AfterEventProc = [this] { DoAfterLinkEvent(); };
    // The commas at both ends let a whole name be matched: "Tax,Item" becomes ",tax,item,", in
    // which ",tax," is found but ",ta," is not.
    link.ShowSubForm = "," + LowerCase(Parser->GetVarValue("showsubform")) + ",";
    if (!WorkFlow->Active) link.WorkFlow = "approve";

    link.ShareMDMap(*MDMap);
}

// Empties the values but keeps the definition, the wiring and the rows in DetailData. With fnames
// empty, grid rows count from 1 again.
void TDbCall::Clear() {
    StoreData->ClearFieldList();
    StoreData->NoAutoGenStr.clear();
    if (MDMap) MDMap->ClearDataList();
    maxrows.Clear();
    NewMaxRows.Clear();
    fnames.Clear();
}

void TDbCall::SubmitValue(const std::string& FieldName, const std::string& Value, const std::string& OldValue,
                          TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid) {
    const pFld f = Struct->GetField(FieldName);
    int row = 1;
    // The row is one more than the number of earlier submits of exactly this name: the third "qty"
    // finds two and becomes row 3. A name the structure does not know is counted like a grid
    // field; a known field outside a grid stays at row 1.
    if (!f || f->AsGrid)
        for (const std::string& name : fnames.Items())
            if (name == FieldName) ++row;
    Trace(FieldName + "[" + IntToStr(row) + "]=" + Value);
    StoreData->SubmitValue(f, FieldName, row, Value, OldValue, IdValue, OldIdValue, Recordid);
    // The variable holds one value per name, so after several grid rows it has that of the last
    // one submitted.
    if (f) Parser->RegisterVar(FieldName, TypeLetter(*f), Value);
    fnames.Add(FieldName);
    // Frames count from 1 and the list from 0, so frame 2 uses entry 1. Entries are raised but not
    // added here, so the list must be filled beforehand for rows to be tracked.
    if (f && f->FrameNo >= 1 && f->FrameNo <= NewMaxRows.Count()) {
        std::string& highest = NewMaxRows[f->FrameNo - 1];
        // A "*" is left alone, and text that is no number counts as 0. With row 3, "2" becomes "3"
        // while "5" stays.
        if (highest != "*" && StrToIntDef(highest, 0) < row) highest = IntToStr(row);
    }
    LastRowNo = row;
}

void TDbCall::DetailAddRow() {
    auto row = std::make_unique<TDetailRow>();
    // Row numbers start at 1, so the first row, at index 0, gets number 1.
    row->RowNo = static_cast<int>(DetailData.size()) + 1;
    DetailData.push_back(std::move(row));
}

// RowNo is an index from 0 here, not the number stored in the row: passing 0 sets the record of
// the row numbered 1.
void TDbCall::SetRecordid(int RowNo, TRecordId Recid) {
    if (RowNo < 0 || RowNo >= static_cast<int>(DetailData.size()))
        throw EListError("List index out of bounds (" + IntToStr(RowNo) + ")");
    DetailData[static_cast<size_t>(RowNo)]->RecordId = Recid;
}

}  // namespace kv
