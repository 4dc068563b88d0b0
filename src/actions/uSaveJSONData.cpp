/*
 * Saves one transaction posted as JSON. SaveJsOnData reads the text, turns it into the XML
 * document XMLDoc, creates the TDbCall for the transaction's structure, and then submits deleted
 * rows, field values and changed rows to it before validating and saving inside a TSaveScope. The
 * submit steps share XMLDoc and dbcall, so both must exist before they run; the deleted and
 * changed row sections are taken out of XMLDoc as they are used. An error caught on the way comes
 * back as JSON error text, while a successful save returns an empty string.
 */
#include "actions/uSaveJSONData.h"

#include <sstream>

#include "actions/uDoCoreAction.h"
#include "import/uSaveScope.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// A number attribute of the XML; an empty or unreadable one is 0.
TRecordId NumberText(const std::string& text) {
    std::int64_t value = 0;
    return TryStrToInt64(Trim(text), value) ? value : 0;
}

// A missing attribute reads as empty text and so gives 0 as well; callers treat 0 as "not given".
TRecordId NumberAttr(pugi::xml_node node, const char* name) { return NumberText(node.attribute(name).value()); }

// Text already at or over the width is returned whole, never cut.
std::string PadRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Copies a JSON member into `parent` as an element: an object gives one child per member.
void AddMemberElement(pugi::xml_node parent, const std::string& name, const json::Tree& value) {
    // Only one level is opened up: a member of the inner object becomes a single child holding its
    // value as text, even when that value is itself an object.
    pugi::xml_node e = parent.append_child(name.c_str());
    if (value.is_object()) {
        for (const auto& [key, inner] : value.items()) e.append_child(key.c_str()).text().set(json::ValueText(inner).c_str());
    } else {
        e.text().set(json::ValueText(value).c_str());
    }
}

// One row of a frame under "data": the record-id element, then one element per column.
void AddRow(pugi::xml_node data, const std::string& recidName, const json::Tree& row) {
    // Rows lie flat under "data" rather than nested, so the row number is repeated on each
    // element. A row 2 with text "15" and column qty "3" under the name kvp_recid2 gives a
    // kvp_recid2 element with text 15, then a qty element with text 3, both with rowno 2. The
    // record id must come first, because SubmitValues applies it to the fields after it.
    const std::string rowno = row.contains("rowno") ? json::ValueText(row["rowno"]) : "";
    pugi::xml_node r = data.append_child(recidName.c_str());
    r.append_attribute("rowno").set_value(rowno.c_str());
    r.text().set(row.contains("text") ? json::ValueText(row["text"]).c_str() : "");
    if (!row.contains("columns") || !row["columns"].is_object()) return;
    for (const auto& [field, value] : row["columns"].items()) {
        pugi::xml_node f = data.append_child(field.c_str());
        f.append_attribute("rowno").set_value(rowno.c_str());
        if (!value.is_object()) {
            f.text().set(json::ValueText(value).c_str());
            continue;
        }
        // A column given as an object supplies its value as "text"; its other members become
        // attributes, which is how id, oldid and ov reach SubmitValues.
        for (const auto& [key, inner] : value.items()) {
            if (key == "text") f.text().set(json::ValueText(inner).c_str());
            else f.append_attribute(key.c_str()).set_value(json::ValueText(inner).c_str());
        }
    }
}

}  // namespace

// Follows the keys one level at a time and ends at the first empty key. A missing key, a step into
// something that is no object, or a path without keys gives "".
std::string GetJsonPathValue(const json::Tree& object, const std::vector<std::string>& keys) {
    try {
        const json::Tree* at = &object;
        std::size_t used = 0;
        for (const std::string& key : keys) {
            if (key.empty()) break;
            if (!at->is_object() || !at->contains(key)) return "";
            at = &(*at)[key];
            ++used;
        }
        if (used == 0) return "";
        const std::string text = json::ValueText(*at);
        // Only a path of exactly five used keys has its text trimmed.
        return used == 5 ? Trim(text) : text;
    } catch (const std::exception&) {
        return "";
    }
}

// Takes the part before "*$*", the separator MakeErrorText writes, and returns its error.msg. With
// no separator the whole answer is read; if no message can be found there, the answer itself is
// returned.
std::string SaveErrorMessage(const std::string& answer) {
    if (answer.empty()) return "";
    const std::optional<json::Tree> error = json::Read(answer.substr(0, answer.find("*$*")));
    const std::string message = error && error->is_object() ? GetJsonPathValue(*error, {"error", "msg"}) : "";
    return message.empty() ? answer : message;
}

TSaveJSONData::TSaveJSONData(TKvProvider* Kvpro) : kvp(Kvpro) {}

TSaveJSONData::~TSaveJSONData() = default;

TGeneralFunctions& TSaveJSONData::gf() const { return *kvp->dbm->gf; }

void TSaveJSONData::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

std::string TSaveJSONData::SaveJsOnData(const std::string& jsonStr) {
    std::string result, transid;
    // Declared outside the try so that the catch block can undo it; began records whether there is
    // anything to undo.
    TSaveScope scope(*kvp, false);
    bool began = false;
    try {
        std::optional<json::Tree> tree = json::Read(jsonStr);
        if (!tree || !tree->is_object()) throw Exception("Not a valid jsondata");
        JsonObject = std::move(*tree);
        Trace("Validating the service parameters...");
        Trace("Validation completed for service parameters.");
        Trace("Connecting the DB: ");
        JSONToTransactionXML();
        Trace("Executing Savedata webservice");
        Trace("-----------------------------");
        Trace("Received JSON : " + jsonStr);
        transid = GetJsonPathValue(JsonObject, {"savedata", "transid"});
        CreateDbCall(transid);
        Trace("Submitting data to dbcall");
        SubmitDeletedRows();
        SubmitValues();
        SubmitChangedRows();
        Trace("DB Call Validate and save");
        dbcall->Validate->OnWebSave = true;
        dbcall->DataValidate("s", true);
        // Validation reports through ErrorStr rather than by raising. The scope begins only when
        // it is empty, so a rejected transaction never reaches SaveData.
        if (dbcall->ErrorStr.empty()) {
            scope.Begin();
            began = true;
            dbcall->SaveData();
            // Cancelling needs the host's action object, which a script's save never has.
            if (dbcall->Parser->GetVarValue("kvp_cancel") == "T")
                throw Exception("The host operation CancelDataInAction is not set");
        }
        // Catches the error text of both DataValidate and SaveData, ahead of the commit.
        if (!dbcall->ErrorStr.empty()) {
            Trace("DB Call error msg : " + dbcall->ErrorStr);
            throw Exception(dbcall->ErrorStr);
        }
        scope.Commit();
        Trace("Transaction commited");
        if (dbcall->CallWorkFlowApproval && dbcall->WorkFlow && dbcall->WorkFlow->ToBeSaved) {
            // The workflow save is a second save of the same record, so the store is first given
            // the id that the first save produced.
            dbcall->StoreData->SetRecid(dbcall->LastSavedId);
            const std::string decision = dbcall->MDMap ? LowerCase(dbcall->MDMap->WorkFlow) : "";
            // An approve or reject decision is kept for the second save. Any other decision is
            // cleared when the workflow is active, and SetInitOld is switched on instead.
            if (decision == "approve" || decision == "reject") {
                dbcall->MDMap->SetInitOld = false;
            } else if (dbcall->MDMap && dbcall->WorkFlow->Active) {
                dbcall->MDMap->WorkFlow.clear();
                dbcall->MDMap->SetInitOld = true;
            }
            SaveWorkflowTrans();
        }
        Trace("Result : " + result);
    } catch (const std::exception& e) {
        std::string message = e.what();
        // ErrorStr is appended only when it differs from the exception's text, so a message thrown
        // from ErrorStr itself is not doubled.
        if (dbcall && !dbcall->ErrorStr.empty() && dbcall->ErrorStr != message) message += "  " + dbcall->ErrorStr;
        // Without a dbcall the failure came before the structure was loaded, and the answer is a
        // single JSON object with no "*$*" part.
        result = dbcall ? MakeErrorText(message) : "{\"error\":{\"msg\":\"" + JsonText(message) + "\",\"save\": \"failure\"}}";
        Trace("Error : " + result);
        // Failures before the scope began, such as validation errors, skip the error log and the
        // message lookup. The undo precedes update_errorlog, so rolling back the save cannot take
        // the log entry with it.
        if (began) {
            scope.Undo();
            gf().execActName = "SaveData";
            kvp->dbm->update_errorlog(transid, message);
            const std::string user = kvp->dbm->GetVelmarMsg(message);
            if (user != message) result = MakeErrorText(user);
            gf().execActName.clear();
            Trace("Result : " + result);
        }
    }
    Trace("Savedata webservice completed");
    Trace("");
    Trace("");
    return result;
}

// Builds two JSON texts joined by "*$*": the error, then the save status. The message "<error>No
// stock</error>" appears in msg as No stock.
std::string TSaveJSONData::MakeErrorText(const std::string& message) const {
    std::string text = StringReplace(message, "<error>", "", rfReplaceAll);
    text = StringReplace(text, "</error>", "", rfReplaceAll);
    return "{\"error\":{\"status\":\"Failed\",\"msg\":\"" + JsonText(text) + "\"}}*$*{\"result\":[{\"save\": \"failure\"}]}";
}

// Works on the first member of the posted object, whatever its name. Its members become children
// of "transaction", except recdata, whose rows go under "data" together with the transid and
// recordid attributes that SubmitValues needs.
void TSaveJSONData::JSONToTransactionXML() {
    XMLDoc = std::make_shared<pugi::xml_document>();
    pugi::xml_node root = XMLDoc->append_child("transaction");
    // An empty object has no first member to take, so it stands for itself and gives a transaction
    // with an empty "data".
    const json::Tree& first = JsonObject.empty() ? JsonObject : JsonObject.begin().value();
    if (!first.is_object()) throw Exception("Not a valid jsondata");
    std::string app;
    for (const auto& [name, value] : first.items()) {
        // kvpapp names another member whose value is XML text. That member is recognised only if
        // kvpapp was met before it in the iteration, as app is empty until then.
        if (name == "kvpapp") app = json::ValueText(value);
        if (!app.empty() && name == app && name != "kvpapp") {
            pugi::xml_document inner;
            // The root element is copied because inner ends with this block. Text that does not
            // parse adds nothing.
            if (inner.load_string(json::ValueText(value).c_str())) root.append_copy(inner.document_element());
            continue;
        }
        if (name == "recdata") continue;  // its rows go under "data"
        AddMemberElement(root, name, value);
    }
    pugi::xml_node data = root.append_child("data");
    data.append_attribute("transid").set_value(first.contains("transid") ? json::ValueText(first["transid"]).c_str() : "");
    data.append_attribute("recordid").set_value(first.contains("recordid") ? json::ValueText(first["recordid"]).c_str() : "");
    if (first.contains("recdata") && first["recdata"].is_array())
        for (const json::Tree& frame : first["recdata"]) {
            // A frame is an object whose first member holds the rows; that member's name becomes
            // the record id element of each row. Frames of another shape are skipped.
            if (!frame.is_object() || frame.empty() || !frame.begin().value().is_array()) continue;
            for (const json::Tree& row : frame.begin().value())
                if (row.is_object()) AddRow(data, frame.begin().key(), row);
        }
    std::ostringstream text;
    XMLDoc->save(text, "", pugi::format_raw | pugi::format_no_declaration);
    Trace("saving data input xml: " + text.str());
}

void TSaveJSONData::CreateDbCall(const std::string& transid) {
    Trace("Creating DbCall");
    dbcall = std::make_unique<TDbCall>();
    dbcall->kvprovider = kvp;
    dbcall->Dbm = kvp->dbm;
    dbcall->Settransid(transid);
    // Settransid is what loads the structure, so a null StoreData after it means the transid is
    // unknown. The provider and Dbm are set ahead of it.
    if (!dbcall->StoreData) throw Exception("The structure \"" + transid + "\" to save is not found");
    dbcall->CreateMapObjects();
    // The engine's image step reads the posted image names from here.
    dbcall->XMLData = XMLDoc;
}

void TSaveJSONData::SubmitDeletedRows() {
    pugi::xml_node root = XMLDoc->document_element();
    pugi::xml_node delrows = root.child("delrows");
    if (!delrows) return;
    // The section is copied to its own document first, because remove_child destroys the original
    // nodes. Once removed, it is no longer in the XMLDoc that dbcall shares.
    pugi::xml_document taken;
    taken.append_copy(delrows);
    root.remove_child(delrows);
    if (taken.document_element().first_child()) SetDeletedRows(taken.document_element());
}

// Each deleted row is loaded into row 1 of its frame and then deleted from there, one after
// another. With record ids 11 and 12, the fields of 11 are submitted, the id element of 12
// triggers the delete of 11, and the call after the loop deletes 12.
void TSaveJSONData::SetDeletedRows(pugi::xml_node delrows) {
    Trace("Setting deleted rows in storedata");
    TStoreData& sd = *dbcall->StoreData;
    for (pugi::xml_node frame : delrows.children()) {
        if (frame.type() != pugi::node_element) continue;
        // The frame number follows a two-character prefix, so "dc2" gives 2. The min keeps substr
        // from throwing on a shorter name, which then gives 0.
        const int frameNo = StrToIntDef(std::string(frame.name()).substr(std::min<std::size_t>(2, std::string(frame.name()).size())), 0);
        TRecordId recid = 0;
        int recids = 0;
        for (pugi::xml_node c : frame.children()) {
            if (c.type() != pugi::node_element) continue;
            const std::string name = c.name();
            if (StartsWith(LowerCase(name), "kvp_recid")) {
                if (++recids > 1) sd.DeleteRow(frameNo, 1);
                recid = NumberText(c.child_value());
            } else if (pFld f = dbcall->Struct->GetField(name)) {
                sd.SubmitValue(f, name, 1, c.child_value(), "", 0, 0, recid);
            }
        }
        // The last row has no following id element to trigger its delete. A frame without a record
        // id deletes nothing.
        if (recids > 0) sd.DeleteRow(frameNo, 1);
    }
}

void TSaveJSONData::RegisterGlobalVars() {
    Trace("Registering Global variables data ");
    for (pugi::xml_node v : XMLDoc->document_element().child("globalvars").children()) {
        if (v.type() != pugi::node_element) continue;
        const std::string type = v.attribute("dt").value();
        Trace("Register Global Var : " + std::string(v.name()) + "=" + v.child_value());
        // Only the first letter of dt counts as the type; without it the variable is registered as
        // 'c'.
        dbcall->Parser->RegisterVar(v.name(), type.empty() ? 'c' : type[0], v.child_value());
    }
    Trace("Registering Global variables data over");
}

void TSaveJSONData::SubmitValues() {
    TStoreData& sd = *dbcall->StoreData;
    // webdata and ClientNotify stay switched for the whole load and are set back below, once the
    // values are in.
    sd.webdata = true;
    sd.ClientNotify = false;
    Trace("Submiting & Registering data ");
    RegisterGlobalVars();
    const pugi::xml_node root = XMLDoc->document_element();
    const int frameno = static_cast<int>(NumberAttr(root, "frameno")), activerow = static_cast<int>(NumberAttr(root, "activerow"));
    const int pdc = static_cast<int>(NumberAttr(root, "pdc")), prow = static_cast<int>(NumberAttr(root, "prow"));
    // The values are looked for in "data", then "FieldList", then the first child of "varlist",
    // and last in the root itself.
    pugi::xml_node values = root.child("data");
    if (!values) values = root.child("FieldList");
    if (!values && root.child("varlist")) values = root.child("varlist").first_child();
    if (!values) values = root;
    const TRecordId savedId = NumberAttr(values, "recordid");
    TRecordId recid = 0;
    int lastFrame = 0, lastRow = 0;
    for (pugi::xml_node c : values.children()) {
        if (c.type() != pugi::node_element) continue;
        const std::string name = c.name();
        if (StartsWith(LowerCase(name), "kvp_recid")) {
            // Applies to every field after it until the next record id element, so the order of
            // the elements matters.
            recid = NumberText(c.child_value());
            continue;
        }
        const pFld f = dbcall->Struct->GetField(name);
        // A name the structure does not know is not lost: it becomes a parser variable, typed by
        // the first letter of its t attribute.
        if (!f) {
            const std::string type = c.attribute("t").value();
            dbcall->Parser->RegisterVar(name, type.empty() ? 'c' : type[0], c.child_value());
            continue;
        }
        const std::string value = StringReplace(c.child_value(), "<br>", "\r\n", rfReplaceAll);
        const TRecordId id = NumberAttr(c, "id"), oldid = NumberAttr(c, "oldid");
        int row = static_cast<int>(NumberAttr(c, "rowno"));
        // Row numbers start at 1, so a field without a usable rowno goes to row 1.
        if (row == 0) row = 1;
        if (LowerCase(c.attribute("multiselect").value()) == "true") f->cl_multiselect = true;
        // Missing attributes read as 0 and row is at least 1 by default, so without activerow and
        // prow no row counts as active.
        const bool active = (f->FrameNo == frameno && row == activerow) || (f->FrameNo == pdc && row == prow);
        // A field outside a grid has one value and is always registered. A grid field has one per
        // row, so only the active row's value becomes the variable.
        if (!f->AsGrid || active) dbcall->Parser->RegisterVar(name, f->DataType.empty() ? 'c' : f->DataType[0], value);
        // True at the first field of each new frame and row, so consecutive fields of one row add
        // a single RecordIdList entry. Frame 1 also carries the id of the record as a whole, which
        // goes to the validation parser and the store.
        if ((f->FrameNo != lastFrame || row != lastRow) && recid > 0) {
            if (f->FrameNo == 1) {
                dbcall->Validate->Parser->RegisterVar("recordid", 'n', IntToStr(recid));
                sd.SetRecid(recid);
            }
            // A fixed-width entry: frame in 3 characters, row in 5, record id in 15, then the
            // table name. For frame 2, row 1, id 1050 the row starts at the 4th character, the id
            // at the 9th and the table at the 24th.
            sd.RecordIdList.Add(PadRight(IntToStr(f->FrameNo), 3) + PadRight(IntToStr(row), 5) +
                                PadRight(IntToStr(recid), 15) + f->Tablename);
        }
        lastFrame = f->FrameNo;
        lastRow = row;
        std::string old;
        TRecordId oldIdValue = 0;
        // Old values matter only for a record that already exists. A field without ov takes its
        // new value as the old one, so it counts as unchanged.
        if (savedId > 0) {
            const pugi::xml_attribute ov = c.attribute("ov");
            // The double break must be replaced first: "a<br><br>b" gives one CR LF, whereas the
            // single replacement run first would leave two CRs.
            old = ov ? StringReplace(StringReplace(ov.value(), "<br><br>", "\r\n", rfReplaceAll), "<br>", "\r", rfReplaceAll)
                     : value;
            oldIdValue = oldid != 0 ? oldid : id;
        }
        sd.DirectSubmitValue(f, value, old, row, id, oldIdValue, recid);
    }
    sd.ClientNotify = true;
    Trace("Setting values over");
    dbcall->TrimExtraRows();
    sd.ins_del_rows.Clear();
    sd.webdata = false;
    sd.AfterSort();
    // Row counts are read after TrimExtraRows, so only frames that still hold rows are marked.
    for (const auto& frame : dbcall->Struct->frames)
        if (sd.GetRowCount(frame->FrameNo) > 0) frame->HasDataRows = true;
    dbcall->Validate->FastDataFlag = FastDataFlag;
}

void TSaveJSONData::SubmitChangedRows() {
    pugi::xml_node root = XMLDoc->document_element();
    pugi::xml_node changed = root.child("changedrows");
    if (!changed) return;
    pugi::xml_document taken;
    taken.append_copy(changed);
    root.remove_child(changed);
    SetChangedRows(taken.document_element());
}

// Adds one entry to chgrowdcs and one to chgrownos per frame, keeping the two lists in step by
// index. The text "1, 2" becomes '1','2', with the trailing comma kept.
void TSaveJSONData::SetChangedRows(pugi::xml_node changedrows) {
    for (pugi::xml_node frame : changedrows.children()) {
        if (frame.type() != pugi::node_element) continue;
        Trace("Creating changed web rows list");
        const std::string name = Trim(frame.name());
        std::string rows;
        TStringList items;
        items.StrictDelimiter = true;
        items.SetDelimitedText(Trim(frame.child_value()));
        for (const std::string& item : items.Items()) rows += "'" + Trim(item) + "',";
        dbcall->Validate->chgrowdcs.Add(name);
        dbcall->Validate->chgrownos.Add(rows);
        Trace("Changed Web DC : " + name);
        Trace("Changed Web DC Rows: " + rows);
    }
}

// Saves again in a scope of its own, after SaveJsOnData has committed the first. Validation is
// repeated on the data as the workflow step left it, and an error there is thrown before this
// scope begins.
void TSaveJSONData::SaveWorkflowTrans() {
    Trace("Executing SaveTrans.");
    dbcall->DataValidate("s", true);
    if (!dbcall->ErrorStr.empty()) throw Exception(dbcall->ErrorStr);
    TSaveScope scope(*kvp, false);
    scope.Begin();
    dbcall->SaveData();
    scope.Commit();
    Trace("Transaction commited");
}

}  // namespace kv
