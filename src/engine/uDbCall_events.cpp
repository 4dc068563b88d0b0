// The definition's script event actions and the hooks the save, the workflow and the
// gen-maps call back into: SQL posts, the workflow status hook, the gen-map link
// events, a cancel of the record in hand, pop grids, workflow variables, deferred
// automatic numbers and the record's image fields.
//
//   ExecuteEventAction(event) ──EventList, list order──▶ action node ─▶ first step (op 5,
//        "user defined task" / "scripts") ─▶ script lines ──▶ Parser.EvalExprSet
//        └─ files the script wrote ──▶ cmdnode {"cmd":"openfile","cmdval":…},
//   SQLPost ──the import engine (TDbCallSqlPost)──▶ "" or "@error*<message> in <target>"
//   SaveImageFields ──names checked first──▶ image rows deleted or stored ──▶ files removed
#include <algorithm>
#include <filesystem>

#include "engine/uDbCall.h"
#include "platform/json/Json.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Comments, text and other non-element children are skipped. A null or childless node gives a null
// node, which tests as false, so calls can be chained without a check in between.
pugi::xml_node FirstElement(pugi::xml_node node) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) return child;
    return {};
}

// The task name is compared in any letter case, but op must be exactly "5". A missing attribute
// reads as an empty string, so such a step counts as no script step.
bool IsScriptStep(pugi::xml_node step) {
    const std::string task = LowerCase(step.attribute("task").value());
    return std::string(step.attribute("op").value()) == "5" && (task == "user defined task" || task == "scripts");
}

// Lends the evaluator a script for one run and takes it back, however the run ends.
class TLentScript {
public:
    // Only pointers and references are kept, no copy of the script: the list must outlive this
    // object.
    TLentScript(TOmbrinEVAL& parser, TStringList& script) : fParser(parser), fBefore(parser.ExprSet) {
        parser.ExprSet = &script;
    }
    // This runs during stack unwinding too. Without it, an exception from the script would leave
    // the parser pointing at a list that died with its loop pass.
    ~TLentScript() { fParser.ExprSet = fBefore; }
    TLentScript(const TLentScript&) = delete;
    TLentScript& operator=(const TLentScript&) = delete;

private:
    TOmbrinEVAL& fParser;
    TStringList* fBefore;
};

}  // namespace

// An empty Element matches every entry of the event; otherwise both names must match, in any
// letter case. The result is the empty string on every path, so what a run produces is left in
// cmdnode.
std::string TDbCall::ExecuteEventAction(const std::string& Event, const std::string& Element) {
    const std::string event = LowerCase(Event), element = LowerCase(Element);
    for (const auto& entry : EventList) {
        if (LowerCase(entry->Event) != event) continue;
        if (!element.empty() && LowerCase(entry->Element) != element) continue;
        // An action name without a node in ActNode gives a null node here, hence a null step, and
        // the entry is passed over.
        const pugi::xml_node action = ActNode.child(entry->Action.c_str());
        const pugi::xml_node step = FirstElement(action);
        if (!step) continue;
        pugi::xml_node node = FirstElement(step);
        // This ends the whole run: when the first step has no element inside, the entries further
        // down the list are not reached. The same holds for the return two lines below, while the
        // continue statements give up one entry only.
        if (!node) return "";
        if (!IsScriptStep(step)) continue;
        if (!FirstElement(node)) return "";
        // It has to be set before the script runs, because SQLPost, called back from the script,
        // hands it on to the post. Each action sets it anew, and anything but exactly "yes" means
        // false.
        BreakOnError = std::string(action.attribute("breakonerror").value()) == "yes";
        TStringList script;
        // The lines lie one level deeper than the node: step, node, its first element, then one
        // element per script line. Their order is the order in the script.
        for (pugi::xml_node line : FirstElement(node).children())
            if (line.type() == pugi::node_element) script.Add(line.text().get());
        // Both hooks capture this object and stay set on the parser after the run, so they must
        // not be called once this object is gone.
        Parser->OnSQLPost = [this](std::string SQLText, std::string Target, std::string GroupField,
                                   std::string PrimaryField, std::string SQLName) {
            return SQLPost(SQLText, Target, GroupField, PrimaryField, SQLName);
        };
        Parser->OnFill = [this](std::string xmlstring) { DoEventFill(xmlstring); };
        {
            // The inner block gives the parser its former script back before the generated file
            // names are read and before the list goes out of scope.
            TLentScript lent(*Parser, script);
            Parser->EvalExprSet(0);
        }
        const std::string& sqlFile = Parser->ExpSqlFileName;
        const std::string& files = Parser->FilesGeneratedByFunctions;
        if (sqlFile.empty() && files.empty()) continue;
        // The code counts on the files list ending in a comma. "a.sql" with "b.txt,c.txt," gives
        // "a.sql,b.txt,c.txt,", and "a.sql" with no files gives "a.sql,"; dropping the last
        // character leaves a clean list either way.
        std::string value = sqlFile.empty() ? files : sqlFile + "," + files;
        value.pop_back();
        // createcmdnode leaves its JSON object open, so the closing brace and the separating comma
        // are added right after it.
        createcmdnode("openfile", value);
        cmdnode += "},";
    }
    return "";
}

// The object is not closed, which leaves room for further members; the caller must append the
// closing brace.
void TDbCall::createcmdnode(const std::string& cmd, const std::string& value) {
    cmdnode += "{\"cmd\":" + json::Quoted(cmd) + ",\"cmdval\":" + json::Quoted(value);
}

// A failure comes back as text and is not thrown, so a script can go on and test the result. Blank
// SQL does nothing and counts as success.
std::string TDbCall::SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                             const std::string& PrimaryField, const std::string& SQLName) {
    if (Trim(SQLText).empty()) return "";
    try {
        // Thrown inside the try block, so a missing import engine also reaches the script as an
        // "@error*" result.
        if (!CreateSqlPost) throw Exception("Posting SQL results needs the import engine, which is not bound");
        std::unique_ptr<TDbCallSqlPost> post = CreateSqlPost(*kvprovider);
        post->AsUserDefinedTask = true;
        // Validate is whichever validator is current: between DoBeforeLinkEvent and
        // DoAfterLinkEvent that is the link's own, and the record id below then comes from its
        // store as well.
        post->MainValidate = Validate;
        post->PrimaryId = Validate->StoreData()->LastSavedRecordId;
        post->SQLName = SQLName;
        post->actSqlpost = true;
        post->breakonerror = BreakOnError;
        post->isScheduled = IsScheduled;
        post->ReadFromSqlResult(SQLText, Target, GroupField, PrimaryField, "");
        return "";
    } catch (const std::exception& e) {
        if (kvprovider) {
            try {
                gf().DoDebug().Log(gf().Kvp_logstr + "\\uDbcall\\SQLPost - " + e.what());
            } catch (const std::exception&) {
                // The failure goes back to the script as the result all the same.
            }
        }
        // A message "no such column" for the target dc2 gives "@error*no such column in dc2".
        return std::string("@error*") + e.what() + " in " + Target;
    }
}

// The status is matched exactly, and "Approved" and "Approve" are two different cases: the first
// runs "On Approve", the second "On Every Approve". A status not listed here runs nothing.
void TDbCall::DoWorkFlowAction() {
    const std::string& status = WorkFlow->AppStatus;
    Trace("Workflow status : " + status);
    if (status == "Approved" || status == "Rejected") {
        // The link and map objects are used right below, and their mode is set before the event's
        // script runs.
        CreateMapObjects();
        const std::string mode = status == "Approved" ? "approve" : "reject";
        ProvideLink->WorkFlow = mode;
        MDMap->WorkFlow = mode;
        ExecuteEventAction(status == "Approved" ? "On Approve" : "On Reject", "");
    } else if (status == "Created" || status == "Modified") {
        ExecuteEventAction("On Create", "");
    } else if (status == "Approve") {
        ExecuteEventAction("On Every Approve", "");
    } else if (status == "Return") {
        ExecuteEventAction("On Return", "");
    }
}

// Only the pointer is kept, so RecValidate must stay alive until DoAfterLinkEvent.
void TDbCall::DoBeforeLinkEvent(TValidate* RecValidate) { Validate = RecValidate; }

// It goes back to the main validator, not to the one that was current before, so these two calls
// do not nest.
void TDbCall::DoAfterLinkEvent() { Validate = MainValidate.get(); }

void TDbCall::CancelData(TRecordId ModifyRecordId, const std::string& Rem) {
    if (!MDMap) throw Exception("CancelData needs the map objects of " + fTransid + ": CreateMapObjects comes first");
    Validate->Validation = true;
    // This comes before the store is touched, so an exception here leaves the record uncancelled.
    // The steps below run in sequence, and an exception in one of them skips the rest.
    RequireRemovable();
    StoreData->SetRecid(ModifyRecordId);
    StoreData->CancelTrans(Rem);
    CancelLinkTargets(ModifyRecordId);
    MDMap->DoUpdate();
    DoEvalExprSet("", "aftercancel");
    CheckStatusVar("aftercancelstatus");
    RunEventActions("After cancel transaction", "");
    RequireTransCheck("Database issue. Please cancel the transaction again.");
    Trace("Completed Cancellation");
}

// False means that no pop grid has this frame, that its parent fields are not bound yet, or that
// the fill itself returned false.
bool TDbCall::DoPopup(int FrameNo, int RowNo) {
    pPopgrid pop = nullptr;
    for (const auto& p : Struct->popgrids)
        if (p->FrameNo == FrameNo) {
            pop = p.get();
            break;
        }
    if (!pop) return false;
    Trace("Refresh popup " + IntToStr(pop->FrameNo) + " Parent row " + IntToStr(RowNo));
    // Frames count from 1 and the vector from 0, so frame 3 is at index 2; a number out of range
    // throws.
    TFrm& frame = *Struct->frames.at(static_cast<size_t>(FrameNo - 1));
    if (pop->FirmBind) {
        const bool filled = Validate->FillPopupAll(pop->FrameNo, RowNo);
        // Here the frame is marked as having rows whatever the fill returned, while the other way
        // of filling below marks it by the result.
        frame.HasDataRows = true;
        return filled;
    }
    // Leaving at this point keeps HasDataRows as it was.
    if (!Validate->IsParentFieldsBound(pop->FrameNo, RowNo)) return false;
    const bool filled = Validate->PopupAutoFill(pop, RowNo);
    frame.HasDataRows = filled;
    return filled;
}

void TDbCall::RegWFFields() {
    const pFld list = Struct->GetField("Kvp_WorkFlowFields");
    if (!list) return;
    for (const std::string& item : Items(StoreData->GetFieldValue(list->FieldName, 1))) {
        const auto eq = item.find('=');
        // An item "Amt = total" registers the variable Amt with row 1 of the field total. Without
        // "=" the field part is empty, and the item is skipped, as is one that names an unknown
        // field.
        const std::string name = Trim(item.substr(0, eq));
        const std::string field = eq == std::string::npos ? "" : Trim(item.substr(eq + 1));
        if (name.empty() || field.empty()) continue;
        const pFld f = Struct->GetField(field);
        if (f) Parser->RegisterVar(name, TypeLetter(*f), StoreData->GetFieldValue(f->FieldName, 1));
    }
}

void TDbCall::PostAutoGenNumbers() {
    if (!gf().AutoGenData) return;
    for (const auto& rec : *gf().AutoGenData) {
        if (rec->RType == "mod") continue;
        // This runs before the transaction is compared, so numbers of other transactions are
        // posted too; only those of this one go on into the store and the table row. The value
        // used below is the record's value after this call.
        Parser->AutoGenPost(*rec, *kvprovider);
        if (rec->Transid != StoreData->TransType()) continue;
        StoreData->SubmitValue(rec->FieldName, rec->Rowno, rec->Value, "", 0, 0, rec->RecordId);
        std::unique_ptr<TXDS> row = Dbm->GetXDS();
        // The schema is put in front as it stands, so it must bring its own dot. Table "orders"
        // with record 57 gives the condition "ordersid=57".
        row->Edit(rec->Schema + rec->TableName, rec->TableName + "id=" + IntToStr(rec->RecordId));
        // A failure is raised before Post, so that row is not written and the remaining records
        // are not handled.
        const std::string failure = Validate->RefreshAutoGen(*row, rec->FieldName, rec->Value);
        if (!failure.empty()) throw EDatabaseError(failure);
        row->Post();
    }
}

// ---- Image fields of a posted record

std::string TDbCall::PostedValue(const std::string& FieldName) const {
    if (!XMLData) return "";
    const pugi::xml_node root = XMLData->document_element();
    pugi::xml_node values = root.child("data");
    // The values are looked for under "data" first, then in the first "row" of "varlist". A field
    // missing from the chosen element reads as an empty string.
    if (!values) values = root.child("varlist").child("row");
    return values.child(FieldName.c_str()).text().get();
}

// It throws at the first required image without a posted value. ValidateData calls it only once
// the other checks have left no error.
void TDbCall::CheckImageFields() {
    if (!XMLData || !Struct->HasImage) return;
    for (const std::string& name : Items(Struct->NoEmptyImgFlds))
        if (PostedValue(name).empty()) throw Exception("Image field " + name + " can not be left empty.");
}

namespace {

// The client names an image file of the start path, and the file is deleted once stored:
// a name that leads anywhere else (a folder part, "..", a link out) is refused.
void RequireImageInStartPath(const std::string& startPath, const std::string& name) {
    // Backslashes become slashes first, so that "a\b.png" is seen as a folder and a file by both
    // checks.
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string plain = PlainFileNameError(path);
    const bool inside = PathInsideRoots(path, {startPath}, startPath).has_value();
    if (!plain.empty() || !inside)
        throw Exception("Could not save image... The image " + name + " must be a file of the folder " + startPath +
                        (plain.empty() ? "" : ": " + plain));
}

}  // namespace

void TDbCall::SaveImageFields() {
    // With an image path set, images go to the database only if imagesavetodb is on as well;
    // otherwise nothing is stored or deleted here.
    if (!StoreData->KvpImagePath.empty() && !imagesavetodb) return;
    // The leading comma is cut off again by substr(1) below, so the list must start with it.
    kvprovider->savedimages = ",";
    const TRecordId recid = GetRecordId(Struct->PrimaryTable + "id", IntToStr(LastSavedId));
    const std::string schema = Trim(Struct->SchemaName);
    std::vector<std::pair<std::string, std::string>> images;  // image table, posted file name
    for (const auto& f : Struct->flds) {
        if (f->DataType != "i" || f->Tablename.empty()) continue;
        // Schema "app", transaction "inv" and field "photo" give "app.invphoto"; without a schema
        // it is "invphoto".
        const std::string table = (schema.empty() ? "" : schema + ".") + fTransid + Trim(f->FieldName);
        images.emplace_back(table, PostedValue(f->FieldName));
    }
    // All names are checked before the first row changes, so one bad name leaves every image as it
    // was.
    for (const auto& [table, file] : images)
        if (!file.empty()) RequireImageInStartPath(gf().StartPath, file);
    for (const auto& [table, file] : images) {
        // An image field posted empty, or not posted at all, removes the stored image of this
        // record.
        if (file.empty())
            kvprovider->ExecSQL("delete from " + table + " where recordid =" + IntToStr(recid), "", "", false);
        else if (!kvprovider->SaveImage(table, file, recid))
            throw Exception("Could not save image...");
    }
    // The files go only after every image has been handled: an exception above leaves them all in
    // place for another attempt.
    const std::string saved = kvprovider->savedimages.substr(1);
    for (const std::string& file : Items(saved)) {
        // The error_code overloads do not throw, so a file that can't be removed stays behind
        // without failing a save whose images are already stored.
        std::error_code ignored;
        if (fs::is_regular_file(file, ignored)) fs::remove(file, ignored);
    }
}

}  // namespace kv
