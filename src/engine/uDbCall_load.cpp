// The read and remove side of the transaction engine: loading a stored transaction
// (record lock, recomputed fields, approval bar, loaded row counts), deleting and
// cancelling it with what hangs on it, the record lookups, and the runner of the
// definition's event actions through the caller's action engine.
//
//   LoadData ──lock──▶ LoadTrans ──"After DBLoad"──▶ DataValidate("l") ──▶ approval bar ──▶ maxrows
//   DeleteData ──tree node─▶ lock held elsewhere?─▶ LoadTrans ─▶ recompute ─▶ CanDeleteTrans ─▶ DeleteTrans
//              ─▶ gen-map targets, md-maps ─▶ workflow data ─▶ "afterdelete" ─▶ lock released
//              ─▶ "After delete" actions ─▶ history ─▶ gen-map guard
//   CancelTransaction ──LoadTrans (already cancelled: done)─▶ recompute ─▶ CanDeleteTrans
//              ─▶ CancelTrans ─▶ gen-map targets cancelled with the remark ─▶ tasks ─▶ "aftercancel"
//
// Record lookups bind every value and accept only field names that pass the session's
// name rule, so neither a value nor a name can change the statement.
#include <algorithm>
#include <sstream>

#include "engine/uDbCall.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"

namespace kv {

// Runs only after the store has loaded the record, because ChildDoc is read from it. LoadRecord
// and PrepareRemoval both call it before they compute anything, so expressions see this record's
// id and not that of an earlier one.
void TDbCall::RegisterLoaded(TRecordId id) {
    Parser->RegisterVar("ChildDoc", 'c', StoreData->ChildDoc);
    Parser->RegisterVar("recordid", 'n', IntToStr(id));
}

void TDbCall::LoadData(TRecordId ModifyRecordId) { LoadRecord(ModifyRecordId, false); }

void TDbCall::LoadDataForWeb(TRecordId ModifyRecordId) { LoadRecord(ModifyRecordId, true); }

// Shared body of the two public loads. The web form differs in two points: it uses the store's web
// loader, and it sets the validation object to loading before the event actions run, not only in
// DataValidate.
void TDbCall::LoadRecord(TRecordId ModifyRecordId, bool forWeb) {
    Trace("Transid:" + fTransid);
    Trace("recordid:" + IntToStr(ModifyRecordId));
    Trace("primarytable:" + Struct->PrimaryTable);
    gf().ClearAutoGenData(true);
    const std::string id = IntToStr(ModifyRecordId);
    // A user name that begins with "portal", in any letter case, loads without asking for the
    // lock, and RecordLocked then keeps the value it had. The test is on the prefix alone:
    // "Portal7" skips the lock, "myportal" takes it.
    if (LowerCase(gf().username).rfind("portal", 0) != 0)
        RecordLocked = kvprovider->LockRecordUnlessHeld(fTransid, ModifyRecordId);
    if (forWeb)
        StoreData->LoadTransForWeb(ModifyRecordId);
    else
        StoreData->LoadTrans(ModifyRecordId);
    RegisterLoaded(ModifyRecordId);
    if (forWeb) Validate->Loading = true;
    // DoFillOnLoad adds column names to this list, so the names left by an earlier load have to go
    // before the event actions start.
    Validate->FillOnLoadFlds.Clear();
    RunEventActions("After DBLoad", "");
    // Context "l" fills the fields with validation switched off, and ErrorStr is replaced by what
    // that pass reports. Without dataval the fields stay as the load and the event actions left
    // them.
    if (dataval) DataValidate("l", false);
    Trace("Assigning approval bar");
    if (WorkFlow->EnableToolbar(fTransid, id, Struct->PrimaryTable)) BuildApprovalNode(StoreData->Cancelled, true);
    // Counted after the event actions and the recomputation, so rows that these added to the store
    // count as loaded rows when TrimExtraRows compares.
    CountLoadedRows();
    KvpImgPath = Parser->GetVarValue("KvpImagePath");
    KvpAttPath = Parser->GetVarValue("KvpAttachmentPath");
    StoreData->KvpImagePath = KvpImgPath;
    Trace("newmaxrow count=" + IntToStr(NewMaxRows.Count()));
}

namespace {

const char* Bool(bool value) { return value ? "true" : "false"; }

// An action without a letter gives an empty text, which BuildApprovalNode leaves out of the
// buttons. "return" has the letter t because r already stands for reject.
std::string ActionLetter(const std::string& action) {
    if (action == "approve") return "a";
    if (action == "reject") return "r";
    if (action == "return") return "t";
    if (action == "review") return "v";
    return "";
}

// Overwrites an attribute that is already there. The approval node is kept from one build to the
// next, and appending each time would leave several attributes of the same name on it.
void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(value.c_str());
}

}  // namespace

// Offers the bar without loading the record. When the workflow does not enable the toolbar, the
// approval node is left as it was, so the caller has to go by the result.
bool TDbCall::EnableApprovalBar(TRecordId ModifyRecordId) {
    const bool ok = WorkFlow->EnableToolbar(fTransid, IntToStr(ModifyRecordId), Struct->PrimaryTable);
    Trace("Assigning approval bar");
    if (!ok) return false;
    // The record is not loaded here: whether it is cancelled or delegated is not known.
    BuildApprovalNode(false, false);
    return true;
}

// Copies the workflow's current state onto one approval node, made on the first call and reused
// later. The caller runs EnableToolbar first. The attribute dlgusr is written only when delegated
// is set.
void TDbCall::BuildApprovalNode(bool cancelled, bool delegated) {
    TWorkflowRuntime& flow = *WorkFlow;
    Trace("Assigned approval bar");
    if (!ApprovalNode) ApprovalNode = fApprovalDoc.append_child("approval");
    // A cancelled record offers no actions. The status and the list are emptied in the workflow
    // object itself, so later readers of WActList find it empty too, not just this node.
    if (cancelled) {
        flow.StrStatus.clear();
        flow.WActList.Clear();
    }
    Trace("Before Constructing WActList");
    Trace("Value:" + IntToStr(flow.WActList.Count()));
    // Each known action adds its letter and a tilde: approve, reject and return give "a~r~t~". An
    // empty list gives an empty btn attribute.
    std::string buttons;
    for (const std::string& action : flow.WActList.Items()) {
        Trace("ApprovalNode : " + action);
        const std::string letter = ActionLetter(action);
        if (!letter.empty()) buttons += letter + "~";
    }
    // The && binds before the conditional. An approved record that may not be edited is read-only
    // whatever EnabledTrans says; every other case follows EnabledTrans. Approved with AllowEdit
    // and EnabledTrans both true gives "false".
    const bool readOnly =
        LowerCase(flow.AppStatus) == "approved" && !flow.AllowEdit ? true : !flow.EnabledTrans;
    SetAttribute(ApprovalNode, "btn", buttons);
    SetAttribute(ApprovalNode, "status", flow.StrStatus);
    SetAttribute(ApprovalNode, "appstatus", flow.AppStatus);
    SetAttribute(ApprovalNode, "lno", IntToStr(flow.Wapplevel));
    SetAttribute(ApprovalNode, "elno", IntToStr(flow.EnblAppLevel));
    if (delegated) SetAttribute(ApprovalNode, "dlgusr", Bool(flow.ProcessForDelegatedUser));
    SetAttribute(ApprovalNode, "allowedit", Bool(flow.AllowEdit));
    SetAttribute(ApprovalNode, "allowcancel", Bool(flow.AllowCancel));
    SetAttribute(ApprovalNode, "readonlyform", Bool(readOnly));
    std::ostringstream xml;
    ApprovalNode.print(xml, "", pugi::format_raw);
    Trace("ApprovalNode : " + xml.str());
}

// The gridstring holds one letter per frame, so position i describes frame i + 1. With "tft" and 3
// and 2 rows in the grids, maxrows becomes 3, *, 2 and NewMaxRows 0, *, 0. The submitted counts
// must replace those zeros before a save, as TrimExtraRows deletes the loaded rows beyond them.
void TDbCall::CountLoadedRows() {
    maxrows.Clear();
    NewMaxRows.Clear();
    fnames.Clear();
    const std::string grids = LowerCase(Trim(Struct->gridstring));
    for (size_t i = 0; i < grids.size(); ++i) {
        const bool grid = grids[i] == 't';
        maxrows.Add(grid ? IntToStr(StoreData->GetRowCount(static_cast<int>(i) + 1)) : "*");
        NewMaxRows.Add(grid ? "0" : "*");
    }
}

// Computes the fields of a stored record with validation off, since a record about to be removed
// need not pass the rules of a save. Validation is on again afterwards; Loading stays true until
// DataValidate or another caller sets it.
void TDbCall::RecomputeLoaded() {
    Validate->Validation = false;
    Validate->Loading = true;
    Validate->FillAndValidate(false);
    Validate->Validation = true;
}

// CanDeleteTrans answers with the reason for a refusal, and an empty text means the record may go.
// The count is raised under the same condition on which RequireTransCheck later asks for the
// check, so the two must change together.
void TDbCall::RequireRemovable() {
    const std::string refusal = StoreData->CanDeleteTrans();
    if (!refusal.empty()) throw EDatabaseError(refusal);
    if (HasGenMapTargets()) ++gf().TransCheckCount;
}

// The common part of delete and cancel, run on a record that is already loaded. The record id is
// registered before the recomputation, and the removal test sees the recomputed values. The map
// mode comes last but before the maps run; a removal does not submit on approval.
void TDbCall::PrepareRemoval(TRecordId id) {
    RegisterLoaded(id);
    RecomputeLoaded();
    RequireRemovable();
    SetMapMode(LowerCase(WorkFlow->AppStatus), false);
}

// The store must hold the record before the maps and the "afterdelete" set run, as they work from
// its values. Each refusal is an exception, which leaves undoing the work so far to the caller.
void TDbCall::DeleteData(TRecordId ModifyRecordId) {
    const std::string id = IntToStr(ModifyRecordId);
    CreateMapObjects();
    if (TreeObj) RemoveTreeNode(ModifyRecordId);
    // Asked before the load, so a record that is open elsewhere is refused before it is recomputed
    // or any of its gen-map targets is touched.
    if (kvprovider->CheckExistanceInTransControl(id, fTransid))
        throw Exception("This transaction cannot be deleted,it is already opened by user - " + gf().RecordLockedBy);
    StoreData->LoadTrans(ModifyRecordId);
    PrepareRemoval(ModifyRecordId);
    StoreData->DeleteTrans(ModifyRecordId);
    // DeleteLinkTrans serves both removals and goes by this flag: false deletes the targets, true
    // cancels them, as CancelLinkTargets does.
    ProvideLink->CancelTrans = false;
    ProvideLink->DeleteLinkTrans(ModifyRecordId);
    MDMap->DoUpdate();
    WorkFlow->DeleteWFData(fTransid, id);
    DoEvalExprSet("", "afterdelete");
    CheckStatusVar("afterdeletestatus");
    // The lock entry goes only when the store reports the record as deleted; otherwise the entry
    // stays.
    if (StoreData->Deleted) kvprovider->DeleteTransControl(id, fTransid, "");
    ExecuteEventAction("After delete transaction", "");
    SaveHistory(true, false, nullptr);
    SaveHistoryTable(true);
    RequireTransCheck("Database issue. Please delete the transaction again.");
    Trace("Completed Deletion");
}

// DeleteData calls this before it loads or deletes anything, so a node with children stops the
// deletion while the record and its maps are still untouched.
void TDbCall::RemoveTreeNode(TRecordId id) {
    if (TreeObj->isChildExists(0, id)) throw Exception("Unable to delete Node. Children Exists");
    TreeObj->TreeDel(0, 0, id);
}

void TDbCall::CancelTransaction(TRecordId ModifyRecordId, const std::string& Rem) {
    CreateMapObjects();
    StoreData->LoadTrans(ModifyRecordId);
    // A second cancel of the same record ends here quietly: no error, no new remark, and neither
    // maps nor expression sets run again.
    if (StoreData->Cancelled) return;
    PrepareRemoval(ModifyRecordId);
    StoreData->CancelTrans(Rem);
    // The targets are cancelled with the remark the link holds while it cancels them.
    ProvideLink->CancelRemarks = Rem;
    CancelLinkTargets(ModifyRecordId);
    MDMap->DoUpdate();
    WorkFlow->UpdateCancelInKvTasks(fTransid, IntToStr(ModifyRecordId));
    DoEvalExprSet("", "aftercancel");
    // The "aftercancel" set runs just before, so it can still refuse the cancel through this
    // variable. A message marked by an underscore is dropped, as this method returns nothing.
    CheckStatusVar("aftercancelstatus");
    RequireTransCheck("Database issue. Please cancel the transaction again.");
}

// The cancel flag sits on the shared link object, so it is reset on the normal path and on an
// exception alike; left on, a later link deletion would cancel instead. A false answer becomes an
// exception only after that reset.
void TDbCall::CancelLinkTargets(TRecordId id) {
    ProvideLink->CancelTrans = true;
    bool cancelled = false;
    try {
        cancelled = ProvideLink->DeleteLinkTrans(id);
    } catch (...) {
        ProvideLink->CancelTrans = false;
        throw;
    }
    ProvideLink->CancelTrans = false;
    if (!cancelled) throw EDatabaseError("Could not delete link document(s)");
}

// ---- Record lookups

void TDbCall::RequireFieldName(const std::string& name) const { gf().RequireSqlName(name); }

namespace {

// The dataset would bind a number or a date that does not convert as 0 or as the dummy
// date and find the wrong record: such a value fails here with the conversion's message.
void RequireTyped(const TGeneralFunctions& g, const std::string& value, char letter) {
    // The converted number is thrown away; only the exception of a failed conversion matters.
    if (letter == 'n') StrToFloat(value, g.FormatSettings);
    if (letter == 'd') StrToDateTime(value, g.FormatSettings);
}

}  // namespace

// Expects the statement and its parameters to be in place. It takes the first row and ignores
// further ones; no row gives 0, which callers read as "not found".
TRecordId TDbCall::FirstRecordId(TXDS& q) {
    Trace("Get Record id sql : " + q.CDS->Sql());
    q.open();
    const TRecordId id = q.isempty() ? 0 : gf().strtoidz(q.fieldbyname(Struct->PrimaryTable + "id")->value);
    q.close();
    return id;
}

// Compares the value that row 1 of the store holds in the field with the primary table, bound as
// text. A record that is already stored can find itself, so true does not by itself mean a second
// record.
bool TDbCall::IsFound(const std::string& SearchField) {
    if (SearchField.empty()) return false;
    RequireFieldName(SearchField);
    TXDS& q = LookupQuery();
    // An exception between open and close skips the close below, so each lookup closes the query
    // before it sets a new statement.
    q.close();
    q.CDS->SetSql("select " + SearchField + " from " + Struct->PrimaryTable + " where " + SearchField + "=:v");
    q.AssignParam(0, StoreData->GetFieldValue(SearchField, 1), "c");
    q.open();
    const bool found = !q.isempty();
    q.close();
    return found;
}

// Fields are separated by commas, values by tildes, and FieldTypes holds one letter per field.
// "code,qty" with "A1~5" and "cn" gives "code=:p1 and qty=:p2", with A1 bound as text and 5 as a
// number. Too few letters raise an exception; extra ones are ignored.
TRecordId TDbCall::GetRecordId(const std::string& SearchField, const std::string& SearchValue,
                               const std::string& FieldTypes) {
    if (SearchField.empty()) return 0;
    const int count = static_cast<int>(std::count(SearchField.begin(), SearchField.end(), ',')) + 1;
    if (static_cast<int>(FieldTypes.size()) < count)
        throw Exception("GetRecordId needs a type letter for each of the fields " + SearchField);
    std::string where;
    for (int n = 1; n <= count; ++n) {
        const std::string name = gf().GetNthString(SearchField, n);
        RequireFieldName(name);
        where += (n > 1 ? " and " : "") + name + "=:p" + IntToStr(n);
    }
    TXDS& q = LookupQuery();
    q.close();
    q.CDS->SetSql("select " + Struct->PrimaryTable + "id from " + StoreData->CompanyName() + Struct->PrimaryTable +
                  " where " + where);
    for (int n = 1; n <= count; ++n) {
        // The names count from p1 but the parameter index from 0. A letter other than n or d binds
        // as text.
        const char letter = FieldTypes[static_cast<size_t>(n - 1)];
        const std::string value = gf().GetNthString(SearchValue, n, '~');
        RequireTyped(gf(), value, letter);
        q.AssignParam(n - 1, value, letter == 'n' || letter == 'd' ? std::string(1, letter) : "c");
    }
    return FirstRecordId(q);
}

// Binds the value as text whatever the field's type, so no type letter is needed. An empty field
// name gives 0, the same answer as no match.
TRecordId TDbCall::GetRecordId(const std::string& FieldName, const std::string& FieldValue) {
    if (FieldName.empty()) return 0;
    RequireFieldName(FieldName);
    TXDS& q = LookupQuery();
    q.close();
    q.CDS->SetSql("select " + Struct->PrimaryTable + "id from " + StoreData->CompanyName() + Struct->PrimaryTable +
                  " where " + FieldName + " = :v");
    q.AssignParam(0, FieldValue, "c");
    return FirstRecordId(q);
}

// Id 0 stands for no record and is answered without a query. The id goes straight into the
// statement, which holds because it is an integer and not text from a caller.
bool TDbCall::IsRecFound(TRecordId RecId) {
    if (RecId == 0) return false;
    const std::string table = Struct->PrimaryTable;
    TXDS& q = LookupQuery();
    q.close();
    q.CDS->SetSql("select " + table + "id from " + table + " where " + table + "id=" + IntToStr(RecId));
    q.open();
    const bool found = !q.isempty();
    q.close();
    return found;
}

// ---- Event actions through the action engine

namespace {

// Gives the action engine its own evaluator back however the run ends.
struct TLentParser {
    // Stays null until the evaluator has been handed over, so a run without a matching entry has
    // nothing to give back.
    TDbCallAction* action = nullptr;
    ~TLentParser() {
        if (action) action->ReSetParser();
    }
};

// Turns an exception into the same "@error*" text that an action returns for a failure, so the
// loop in RunEventActions has one form of error to handle.
std::string ActionResult(TDbCallAction& action) {
    try {
        return action.Execute();
    } catch (const std::exception& e) {
        return std::string("@error*") + e.what();
    }
}

}  // namespace

// Runs every entry of the event in list order and returns the last result. A failing action sets
// ErrorStr but does not stop the ones after it, and a later success does not clear ErrorStr. An
// empty Element matches the entries of all elements.
std::string TDbCall::RunEventActions(const std::string& Event, const std::string& Element) {
    std::string result;
    std::unique_ptr<TDbCallAction> own;
    // Declared after own, so it is destroyed first: the evaluator is given back while an engine
    // made for this run still exists.
    TLentParser lent;
    const std::string event = LowerCase(Event), element = LowerCase(Element);
    for (const auto& entry : EventList) {
        if (LowerCase(entry->Event) != event) continue;
        if (!element.empty() && LowerCase(entry->Element) != element) continue;
        // The setup is done once, at the first matching entry; later entries change only the root
        // node.
        if (!lent.action) {
            TDbCallAction* action = act;
            // The action engine lives above this one; it is made only for a run that needs it.
            if (!action) {
                if (!CreateAction) throw Exception("Event actions of " + fTransid + " need the action engine, which is not bound");
                own = CreateAction(*kvprovider);
                action = own.get();
            }
            action->SetParser(Parser.get());
            lent.action = action;
            action->stype = "tstructs";
            action->sName = fTransid;
            action->StoreData = StoreData.get();
            action->Validate = Validate;
            action->RecId = IntToStr(LastSavedId);
            Trace("Execute action from dbcall");
        }
        lent.action->root = ActNode.child(entry->Action.c_str());
        result = ActionResult(*lent.action);
        if (result.rfind("@error*", 0) == 0) {
            // Cuts the seven characters of the mark: "@error*No stock" leaves "No stock".
            ErrorStr = result.substr(7);
            Trace("Result from action after save : " + ErrorStr);
        } else {
            Trace("Result from action after save : " + result);
        }
    }
    return result;
}

}  // namespace kv
