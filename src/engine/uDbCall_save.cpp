// The write side of the transaction engine: validating the submitted values, storing
// the transaction and everything that follows a store, and describing a transaction
// that failed its validation.
//
//   ValidateAndSave ──TrimExtraRows──▶ DataValidate("s")
//        error ──▶ MakeDetailStr (TransDetails, TLines) ──▶ Clear ──▶ the error text
//        valid ──▶ SaveData: "Before save" actions ─▶ no-duplicate values again, under
//                  their locks ─▶ StoreTrans ─▶ workflow state
//                  ─▶ gen-maps ─▶ master-detail maps ─▶ "aftersave" set ─▶ transaction guard
//                  ─▶ "aftersavestatus" / display field ─▶ tree node ─▶ history ─▶ numbers texts
//                  ─▶ attachments, images ─▶ gen-map guard ─▶ "After save" actions ─▶ EndSave
//
// Nothing here opens, commits or rolls back a database transaction: a raise leaves the
// work done so far to the caller's rollback, and the store keeps its values.
#include <chrono>
#include <cmath>

#include "engine/uDbCall.h"
#include "engine/uWorkFlow.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"

namespace kv {

// Now() counts in days, so the difference is multiplied by the milliseconds of a day: 0.00001 days
// gives 864.
std::string TDbCall::Elapsed() const {
    return IntToStr(static_cast<std::int64_t>(std::llround((Now() - starttime) * 86400000.0)));
}

std::string TDbCall::DbKind() const { return WorkflowDbKind(*kvprovider); }

// Reads items from number 1 up to the first empty one, so "a,,b" gives only "a", and an empty list
// gives no items.
std::vector<std::string> TDbCall::Items(const std::string& list) const {
    std::vector<std::string> items;
    for (int n = 1;; ++n) {
        std::string item = gf().GetNthString(list, n);
        if (item.empty()) return items;
        items.push_back(std::move(item));
    }
}

// Returns a text in both outcomes: the validation error, or the message or display value of a
// completed save. SaveDetailStructs tells them apart by ErrorStr, not by the result.
std::string TDbCall::ValidateAndSave() {
    TransDetails.clear();
    ErrorStr.clear();
    // Rows that the user removed have to leave the store first, or they would be validated and
    // stored with the rest.
    TrimExtraRows();
    DataValidate("s", true);
    if (!ErrorStr.empty()) {
        // Read before the drop, which ends in Clear and takes the store's values with it.
        const std::string key = sqlpostkeyfld.empty() ? "" : StoreData->GetFieldValue(sqlpostkeyfld, 1);
        const std::string result = DropInvalidTransaction();
        sqlpostkeyfld = "key field : " + sqlpostkeyfld + " = " + key;
        return result;
    }
    Trace("Time elapsed for validate = " + Elapsed());
    const std::string result = SaveData();
    Trace("Time elapsed for Save = " + Elapsed());
    return result;
}

// Keeps the error text in a local and has the detail texts built before Clear, since MakeDetailStr
// reads the field values from the store.
std::string TDbCall::DropInvalidTransaction() {
    const std::string result = ErrorStr;
    Trace("Validate error msg : " + result);
    MakeDetailStr();
    Trace("Validate error msg1 : " + result);
    Clear();
    Trace("Validate error msg2 : " + result);
    return result;
}

// Runs the maps for values that are validated but not stored here. Unlike ValidateAndSave it does
// not trim rows.
void TDbCall::ValidateAndMap() {
    TransDetails.clear();
    ErrorStr.clear();
    DataValidate("s", true);
    if (ErrorStr.empty()) {
        MapData();
    } else {
        MakeDetailStr();
        Clear();
    }
}

// Context "s" is a save and "l" a load. The variable onsave carries the context while the fields
// are computed, so expressions can tell the two apart, and falls back to "f" afterwards. ErrorStr
// is replaced even when there is no error, so an earlier text does not survive this call.
void TDbCall::DataValidate(const std::string& context, bool DoValidation) {
    DoEvalExprSet("", "onpostgenmap");
    Validate->Validation = DoValidation;
    Parser->RegisterVar("onsave", 'c', context);
    Validate->Loading = context == "l";
    Validate->FillAndValidate(context == "s");
    ErrorStr = Validate->ErrorStr;
    Parser->RegisterVar("onsave", 'c', "f");
}

// Looks for a heading made of the event and, if given, the component, both in lower case:
// "AfterSave" alone becomes "{aftersave}". For onscroll, component "2" with the frame names
// "head,items" becomes "{onscroll items}". A definition without such a heading is left alone
// without an error.
void TDbCall::DoEvalExprSet(const std::string& CompName, const std::string& EventName) {
    TStringList& sets = Struct->ExprSetList;
    if (sets.Count() == 0) return;
    std::string component = LowerCase(Trim(CompName));
    const std::string event = LowerCase(Trim(EventName));
    // A scroll set is written for the frame's name; the caller knows the frame's number.
    if (event == "onscroll" && !component.empty())
        component = LowerCase(gf().GetNthString(FrameNames, StrToIntDef(component, 0)));
    const std::string key = component.empty() ? "{" + event + "}" : "{" + event + " " + component + "}";
    const int at = sets.IndexOf(key);
    if (at < 0) return;
    Trace(">>Executing " + key);
    Parser->ExprSet = &sets;
    // IndexOf gives the position of the heading itself, so the evaluator gets the position after
    // it.
    Parser->EvalExprSet(at + 1);
}

// Reads the verdict that an expression set left in a variable. Empty or "t" accepts and returns
// nothing, "_Saved" accepts and returns "Saved" for the user, and any other text, such as "Stock
// is short", is raised as the refusal.
std::string TDbCall::CheckStatusVar(const std::string& name) {
    const std::string status = Parser->GetVarValue(name);
    if (status.empty() || LowerCase(status) == "t") return "";
    if (status[0] == '_') return status.substr(1);
    throw EDatabaseError(status);
}

// Asks only when the definition has gen-map targets, the same condition on which SaveData and
// RequireRemovable raise TransCheckCount.
void TDbCall::RequireTransCheck(const std::string& again) {
    if (HasGenMapTargets() && !kvprovider->ValidateTransCheck()) throw Exception(again);
}

// Expects values that have passed DataValidate. The order is bound by data: StoreTrans gives the
// record its id, and the workflow, the maps, the tree node and the history all use that id. The
// result is the display field's value if there is one, otherwise the status message.
std::string TDbCall::SaveData() {
    std::string result;
    CreateMapObjects();
    WorkFlowProcessed = false;
    const std::string zone = Parser->GetVarValue("kvp_timezone");
    Trace("time zone difference  = " + zone);
    StoreData->timezone_diff = zone.empty() ? 0 : StrToFloat(zone, gf().FormatSettings);
    if (HasGenMapTargets()) ++gf().TransCheckCount;
    // Runs before the duplicate check and the store, so what these actions change in the values is
    // still part of what gets stored.
    ExecuteEventAction("Before save transaction", "");

    gf().ClearAutoGenData(false);
    gf().AutoMemNo = 1;
    if (!StoreData->Parser) StoreData->Parser = Parser.get();
    // Validation has already looked for duplicates, but another session may have stored the same
    // value since. The check therefore stands directly before StoreTrans, and nothing that changes
    // values should come between them.
    const std::string duplicate = Validate->CheckStoredDuplicatesAgain();
    if (!duplicate.empty()) throw Exception(duplicate);
    StoreData->StoreTrans();
    WorkFlow->Parser = Parser.get();
    Trace("Time elapsed for insert/update = " + Elapsed());

    // Comes before the maps because its outcome, AppStatus, decides on the next line whether they
    // run as an approval or a rejection.
    RunWorkFlowStep();
    SetMapMode(LowerCase(WorkFlow->AppStatus), true);
    ProvideLink->Modify = !StoreData->NewTrans;
    ProvideLink->SaveLinkTrans(StoreData->LastSavedRecordId);
    Trace("Time elapsed for Gen Map = " + Elapsed());
    MDMap->DoUpdate();
    if (gf().PostAutoGen) PostAutoGenNumbers();
    Trace("Time elapsed for MD Map = " + Elapsed());

    // Runs before aftersavestatus is read, so this set can still refuse the save.
    DoEvalExprSet("", "aftersave");
    // MySQL commits each statement by itself; every other kind must hold the save in the
    // caller's transaction, or a failure later on could not take it back.
    if (DbKind() != "mysql" && !kvprovider->dbm->InTransaction())
        throw EDatabaseError("Database issue. Please resave the transaction.");
    result = CheckStatusVar("aftersavestatus");
    // A name that is no field of the definition is dropped, and the status message stays the
    // result. A valid one replaces that message.
    std::string displayField = Parser->GetVarValue("displayfieldname");
    if (!displayField.empty() && !Struct->GetField(displayField)) displayField.clear();
    if (!displayField.empty()) result = StoreData->GetFieldValue(displayField, 1);
    if (TreeObj && StoreData->NewTrans) AddTreeNode();

    SaveHistory(false, false, nullptr);
    SaveHistoryTable(false);
    // Set before the attachments and the "After save" actions, which take the record id from here
    // and not from the store.
    LastSavedId = StoreData->LastSavedRecordId;
    Parser->RegisterVar("recordid", 'n', IntToStr(LastSavedId));
    MakeAutoGenStrings(displayField);
    Trace("Time elapsed for Save History = " + Elapsed());

    if (attNode) {
        if (SaveAttach) SaveAttach();
    } else {
        SaveAttachments();
    }
    if (imgNode && SaveImages) SaveImages();
    if (Struct->HasImage) SaveImageFields();
    Trace("Time elapsed for Save Attachment = " + Elapsed());
    // Asked after the maps, history and attachments are written, but before the "After save"
    // actions, so those do not run for a save that fails the check.
    RequireTransCheck("Database issue. Please resave the transaction.");
    ExecuteEventAction("After save transaction", "");

    StoreData->EndSave();
    // The caller's approval or mail step that follows works on the saved record.
    const bool keepRecord = CallWorkFlowApproval || (WorkFlowProcessed && WorkFlow->chkmailcont);
    // Set after EndSave so that the store names the saved record for that next step; the field
    // list is kept for the same reason.
    if (keepRecord) StoreData->SetRecid(LastSavedId);
    Trace("Time elapsed for After Save WF Exec = " + Elapsed());
    if (ClearFields && !keepRecord) StoreData->ClearFieldList();
    MDMap->ClearDataList();
    return result;
}

// Called for new records only. The record is already stored when a name that exists under the same
// parent is refused here, so the refusal has to undo the whole save through the caller's rollback.
void TDbCall::AddTreeNode() {
    const std::string parentText = StoreData->GetFieldValue("treeparentid", 1);
    const TRecordId parent = gf().strtoidz(parentText);
    const TRecordId node = Dbm->Gen_id(Dbm->Connection);
    const std::string name = StoreData->GetFieldValue(Struct->primaryfield, 1);
    if (TreeObj->duplicate(name, parent)) throw Exception("Unable to Create Node");
    TreeObj->TreeAdd(name, "i", fTransid, Struct->PrimaryTable, Struct->primaryfield, parent, node,
                     StoreData->LastSavedRecordId);
}

// Works in two steps. A changed record first goes through its current workflow step, and again
// tells whether the workflow has to be applied afresh. A new record skips that and goes straight
// to the second step, which registers the workflow's fields and updates the primary table.
void TDbCall::RunWorkFlowStep() {
    CallWorkFlowApproval = false;
    const std::string recordId = IntToStr(StoreData->LastSavedRecordId);
    bool again = false;
    if (!StoreData->NewTrans && WorkFlow->Active) {
        again = WorkFlow->DoWorkflowProcess(fTransid, Struct->PrimaryTable, recordId);
        if (!WorkFlow->Wwkid.empty()) WorkFlow->CheckOptionsAfterApproval(fTransid, WorkFlow->Wwkid);
        // The reset stands on the left of the || on purpose: with again in front, a true value
        // would skip the call.
        if (WorkFlow->AllowReApprove && LowerCase(WorkFlow->AppStatus) == "approved")
            again = WorkFlow->ResetWorkFlowProcess(Struct->PrimaryTable, fTransid, recordId) || again;
    }
    // With CallFromSaveDataInWFAction set, the second step is left out and WorkFlowProcessed stays
    // false, as SaveData set it.
    if (CallFromSaveDataInWFAction || !(StoreData->NewTrans || again)) return;
    TWorkflowRuntime* flow = WorkFlow.get();
    // While the workflow's fields are registered and the primary table is updated, the evaluator's
    // save callback leads to the workflow. The engine's own SaveTrans is put back right after.
    Parser->OnSaveTrans = [flow] { return flow->SaveTrans(); };
    RegWFFields();
    WorkFlow->UpdatePrimaryTable(fTransid, Struct->PrimaryTable, recordId);
    Parser->OnSaveTrans = SaveTrans;
    WorkFlowProcessed = true;
    const std::string status = LowerCase(WorkFlow->AppStatus);
    // Tells the caller that an approval is still to be run, and makes SaveData keep the record in
    // the store for it.
    if ((status == "approved" || status == "approve") && WorkFlow->ToBeSaved) CallWorkFlowApproval = true;
}

// Compares with lower-case words, so callers lower the status first. Any status other than
// approved or rejected returns early and leaves the mode of both map objects as it was.
void TDbCall::SetMapMode(const std::string& status, bool submitOnApprove) {
    std::string mode;
    if (status == "approved") mode = "approve";
    else if (status == "rejected") mode = "reject";
    else return;
    ProvideLink->WorkFlow = mode;
    MDMap->WorkFlow = mode;
    if (submitOnApprove) MDMap->SubmitOnApprove(fTransid, false);
}

// Builds two parallel lists over the autogenerate fields. Field docno with caption "Doc No" and
// value A5 gives "Doc No-A5" and "docno=A5". With a display field, its name and value take the
// place of each field's own, while the caption stays.
void TDbCall::MakeAutoGenStrings(const std::string& displayField) {
    const std::string shown = displayField.empty() ? "" : StoreData->GetFieldValue(displayField, 1);
    AutoGenString.clear();
    AutoGenFldStr.clear();
    for (const auto& f : Struct->flds) {
        if (f->ModeofEntry != "autogenerate") continue;
        const std::string value = displayField.empty() ? StoreData->GetFieldValue(f->FieldName, 1) : shown;
        const std::string name = displayField.empty() ? f->FieldName : displayField;
        AutoGenString += (AutoGenString.empty() ? "" : ",") + f->Caption + "-" + value;
        AutoGenFldStr += (AutoGenFldStr.empty() ? "" : ",") + name + "=" + value;
    }
    // A definition without autogenerate fields still reports the display value, alone and without
    // a name, in both texts.
    if (AutoGenString.empty() && !displayField.empty()) AutoGenString = AutoGenFldStr = shown;
}

// Feeds the maps from the values now in the store. Modify is true and NewTrans false, so both maps
// treat them as a change to an existing transaction.
void TDbCall::MapData() {
    CreateMapObjects();
    ProvideLink->Modify = true;
    ProvideLink->SaveLinkTrans(StoreData->LastSavedRecordId);
    TStoreData* store = StoreData.get();
    // The callbacks hold a plain pointer to the store and stay on the map object after this
    // method, so the store must outlive them or they must be set again.
    MDMap->GetFieldData = [store](const std::string& name, int row, pFieldData data) {
        store->GetFieldData(name, row, data);
    };
    MDMap->GetRowCount = [store](int frame) { return store->GetRowCount(frame); };
    MDMap->NewTrans = false;
    MDMap->Submit(fTransid, false);
    MDMap->DoUpdate();
    if (ClearFields && !(WorkFlowProcessed && WorkFlow->chkmailcont)) Clear();
}

// ErrorDisplay names the fields to show, and the name transid stands for the transaction's own id:
// "transid,code" gives ">>transid='inv', code='A1'". Without it, all visible fields of frame 1 are
// listed.
void TDbCall::MakeDetailStr() {
    TransDetails.clear();
    if (!ErrorDisplay.empty()) {
        for (const std::string& name : Items(LowerCase(ErrorDisplay))) {
            const std::string value = name == "transid" ? fTransid : StoreData->GetFieldValue(name, 1);
            TransDetails += name + "=" + QuotedStr(value) + ", ";
        }
        // Removes the last comma and blank that the loop leaves behind.
        if (!TransDetails.empty()) TransDetails.resize(TransDetails.size() - 2);
        TransDetails = ">>" + TransDetails;
    } else {
        for (const auto& f : Struct->flds)
            if (f->FrameNo == 1 && !f->hidden)
                TransDetails += f->FieldName + " = " + StoreData->GetFieldValue(f->FieldName, 1) + "  ";
    }
    MakeTransLines();
}

// The first line describes the transaction; after it each field record takes two lines, first its
// name, row and ids, then its value. With a line of its own, a value may contain commas without
// upsetting a reader of the list.
void TDbCall::MakeTransLines() {
    TLines.Clear();
    TLines.Add(fTransid + "," + gf().username + "," + IntToStr(gf().SiteNo) + "," + IntToStr(LastSavedId));
    for (const auto& e : StoreData->FieldList) {
        TLines.Add(e->FieldName + "," + IntToStr(e->RowNo) + "," + IntToStr(e->IdValue) + "," +
                   IntToStr(e->RecordId));
        TLines.Add(e->Value);
    }
}

// Deletes the rows that were loaded but not submitted again. Frames marked "*" are no grids and
// are passed over.
void TDbCall::TrimExtraRows() {
    if (maxrows.Count() == 0) return;
    Trace("Trimming extra rows");
    for (int i = 0; i < maxrows.Count(); ++i) {
        if (maxrows[i] == "*") continue;
        // A missing or unreadable count is taken as 0, which deletes all loaded rows of that grid.
        const int submitted = i < NewMaxRows.Count() ? StrToIntDef(NewMaxRows[i], 0) : 0;
        const int loaded = StrToIntDef(maxrows[i], 0);
        Trace("Frame " + IntToStr(i + 1) + " No of Rows Before =" + maxrows[i] + " After = " + IntToStr(submitted));
        // Deletes at the same position each time, as the rows behind move up: 5 loaded and 3
        // submitted delete row 4 twice.
        for (int n = submitted; n < loaded; ++n) StoreData->DeleteRow(i + 1, submitted + 1);
    }
    // Emptied so that a second save of the same store does not trim again.
    maxrows.Clear();
    NewMaxRows.Clear();
}

namespace {

// Copies member by member, so a member added to TFieldRec must be added here too, or it is lost
// when detail rows move to and from the store.
std::unique_ptr<TFieldRec> CopyFieldRec(const TFieldRec& r) {
    auto c = std::make_unique<TFieldRec>();
    c->TableName = r.TableName;
    c->FieldName = r.FieldName;
    c->DataType = r.DataType;
    c->RowNo = r.RowNo;
    c->Value = r.Value;
    c->IdValue = r.IdValue;
    c->OldValue = r.OldValue;
    c->OldIdValue = r.OldIdValue;
    c->FrameNo = r.FrameNo;
    c->RecordId = r.RecordId;
    c->PrimaryTable = r.PrimaryTable;
    c->Orders = r.Orders;
    c->OldRow = r.OldRow;
    c->SourceKey = r.SourceKey;
    c->ParentRowNo = r.ParentRowNo;
    c->OldParentRow = r.OldParentRow;
    c->ZeroValue = r.ZeroValue;
    return c;
}

// Each list owns its records, so they are copied and not shared. The target is emptied first; from
// and to must therefore be different lists.
void CopyFieldList(const std::vector<std::unique_ptr<TFieldRec>>& from, std::vector<std::unique_ptr<TFieldRec>>& to) {
    to.clear();
    for (const auto& r : from) to.push_back(CopyFieldRec(*r));
}

}  // namespace

// RowNo is the zero-based position in DetailData, not the RowNo held in the detail row. A position
// outside the list raises an exception.
void TDbCall::StoreDataToFList(int RowNo) { CopyFieldList(StoreData->FieldList, DetailData.at(RowNo)->FieldList); }

void TDbCall::FListToStoreData(int Rowno) { CopyFieldList(DetailData.at(Rowno)->FieldList, StoreData->FieldList); }

// Saves each detail row as a transaction of its own by moving its fields through the engine's
// single store. A row with fields and a number other than -1 is saved; of the rest, those with a
// record id are deleted. The store's former content is overwritten.
void TDbCall::SaveDetailStructs(pugi::xml_node mnode) {
    Trace("Executing dbcall SaveDetailStructs");
    for (size_t i = 0; i < DetailData.size(); ++i) {
        TDetailRow& row = *DetailData[i];
        const int index = static_cast<int>(i);
        if (!row.FieldList.empty() && row.RowNo != -1) {
            pugi::xml_node element = mnode.append_child("row");
            element.append_attribute("num") = IntToStr(row.RowNo).c_str();
            FListToStoreData(index);
            StoreData->MasterRecord = MasterRecord;
            const int secondary = row.RowNo - 1;
            std::int64_t secondaryId = 0;
            // Row numbers start at 1 and the list at 0, so row 3 takes the third entry. A row
            // beyond the list gets 0.
            if (secondary >= 0 && secondary < SecRecList.Count()) TryStrToInt64(SecRecList[secondary], secondaryId);
            StoreData->SecondaryRecord = secondaryId;
            StoreData->SetRecid(row.RecordId);
            ValidateAndSave();
            // The first invalid row ends the run. Rows saved before it are not undone here, and
            // later ones are neither saved nor deleted.
            if (!ErrorStr.empty()) return;
            // Copied back so that the detail row holds what the store contains after the save, not
            // what was submitted.
            StoreDataToFList(index);
            StoreData->SetRecid(LastSavedId);
            if (LoadSDValue) LoadSDValue(element, StoreData.get());
            element.append_attribute("recordid") = IntToStr(StoreData->GetParentDocId(1, 1)).c_str();
        } else if (row.RecordId > 0) {
            FListToStoreData(index);
            StoreData->SetRecid(row.RecordId);
            DeleteData(row.RecordId);
        }
    }
    Trace("Executed dbcall SaveDetailStructs");
}

// Uses LastSavedId, so it must run after SaveData has set it. A schema name goes in front of the
// transaction id: "s1" and "inv" give "s1.inv".
void TDbCall::SaveAttachments() {
    if (attachments.empty()) return;
    Trace("Saving attachments");
    const std::string schema = Trim(Struct->SchemaName);
    const std::string name = schema.empty() ? fTransid : schema + "." + fTransid;
    for (const std::string& file : Items(attachments)) kvprovider->SetAttachments(name, IntToStr(LastSavedId), file);
}

// ParentTrackList is used only for a detail structure, so SaveData and DeleteData can pass null
// along with false.
void TDbCall::SaveHistory(bool DeletedTrans, bool DetailStruct, TStringList* ParentTrackList) {
    StoreData->DetailStruct = DetailStruct;
    if (DetailStruct) StoreData->SetChildTrackListToParent(ParentTrackList);
    StoreData->MakeList(DeletedTrans);
}

// SaveData and DeleteData call this right after SaveHistory. It starts from an empty tracklist;
// with track_chng the details are prepared, otherwise the list is made again and written to the
// table.
void TDbCall::SaveHistoryTable(bool DeletedTrans) {
    StoreData->tracklist->Clear();
    if (Struct->track_chng) {
        StoreData->PrepareHistoryDetails(DeletedTrans);
    } else {
        StoreData->MakeList(DeletedTrans);
        StoreData->SaveHistoryToTable(DeletedTrans);
    }
}

}  // namespace kv
