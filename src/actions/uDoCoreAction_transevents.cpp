// The evaluator's transaction events while a script runs: open and load only tell the
// client what to show; save, cancel and delete work on the database through a
// transaction engine (TDbCall) of their own.
//
//   opentstruct ──▶ {"cmd":"opentstruct",…,"showin"[,"pname","pvalue"]}   (no access check)
//   loadtransaction ──structure access──▶ LoadFromAction ──FindRecordToLoad──▶ record id
//       ──letter (on the record's values) not "n"──▶ "recordid" ──load unless moved──▶ "loadtstruct"
//   save ──MainXML submitted──▶ letter "e"/"d" ──ValidateData──▶ SaveData ──▶ commit
//       ──▶ "action":"save", "recid"; message "<caption> Saved (<number>),recordid=<id>"
//   canceltransaction / deletetransaction (a tstruct context only)
//       ──record's values──▶ letter "d" ──LoadData──▶ cancelled? message, nothing more
//       ──▶ CancelTransaction / DeleteData ──▶ commit ──▶ message, "refreshpage"
//
// The letter is taken on the values of the transaction being checked and before the
// handler leaves any trace of the call: no message, no "recordid", no database change.
// Save, cancel and delete open a database transaction only when none is open; inside a
// caller's they work behind a savepoint (PostgreSQL) and never commit or end the
// caller's. A failed save is recorded in the error log after its work was undone, so
// the record survives the rollback.
#include "actions/uDoCoreAction.h"

#include <optional>

#include "import/uSaveScope.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"

namespace kv {
namespace {

// The element holding the posted field values: "data", else "varlist/row".
pugi::xml_node PostedValues(const pugi::xml_document& posted) {
    const pugi::xml_node root = posted.document_element();
    const pugi::xml_node data = root.child("data");
    return data ? data : root.child("varlist").child("row");
}

}  // namespace

std::vector<std::string> FieldValueItems(const std::string& list) {
    TStringList items;
    items.Delimiter = '|';
    items.SetDelimitedText(list);
    return items.Items();
}

std::unique_ptr<TDbCall> TDoCoreAction::NewDbCall(const std::string& tstruct) {
    auto call = std::make_unique<TDbCall>();
    call->kvprovider = kvp;
    call->Dbm = kvp->dbm;
    call->Settransid(tstruct);
    return call;
}

std::string TDoCoreAction::TransAccessOf(TDbCall& call, const std::string& recordid) {
    if (!recordid.empty() && call.Struct) {
        // Only the stored values are read: a full load would lock the record and run the
        // load's actions for a user who may be refused.
        call.StoreData->LoadTrans(RecordNumber(recordid));
        for (const auto& fld : call.Struct->flds) {
            const char type = fld->DataType.empty() ? 'c' : fld->DataType[0];
            call.Parser->RegisterVar(fld->FieldName, type, call.StoreData->GetFieldValue(fld->FieldName, 1));
        }
    }
    return GetTransAccess(call.transid(), *call.Parser);
}

TRecordId TDoCoreAction::RecordNumber(const std::string& recordid) {
    return gf().strtoidz(recordid);
}

// ---- Open

std::string TDoCoreAction::DoOpenTstruct(const std::string& pName, const std::string& pShowing,
                                         const std::string& pVisible, const std::string& pFieldValues) {
    Trace("open tstruct : " + pName);
    const std::string sname = NamedValue(pName);
    SetContainer(pShowing, pVisible);
    const std::string result = act + "," + sname + "," + Container + ",";
    Trace("Result : " + result);
    createcmdnode("opentstruct", sname);
    AddKey("showin", Container);
    Moved_To_Other_Page = true;
    if (!pFieldValues.empty()) {
        TFormParams params;
        for (const std::string& item : FieldValueItems(pFieldValues)) {
            const auto [variable, field] = NameValue(item);
            params.emplace_back(WithoutColon(field), DqMarked(CoreParser->GetVarValue(WithoutColon(variable))));
        }
        AddJoinedParams(params, "###");
    }
    cmdnode += "},";
    return result;
}

// ---- Save

std::string TDoCoreAction::DoSaveRecord(const std::string& tName) {
    Trace("Executing save from action");
    if (!MainXML || !MainXML->document_element())
        throw Exception("There is no transaction to save: the client's transaction document (MainXML) is not set");
    const std::unique_ptr<TDbCall> call = NewDbCall(tName);
    Trace("DBCalll assigned for save action");
    for (pugi::xml_node field : ActionSteps(PostedValues(*MainXML)))
        call->SubmitValue(field.name(), field.text().get(), "", 0, 0, 0);
    std::string letter = GetTransAccess(call->transid(), *call->Parser);
    if (letter.empty()) letter = "d";
    if (letter != "e" && letter != "d") throw Exception("Access denied for saving this transaction");

    TSaveScope scope(*kvp, false);
    bool begun = false;
    TStoreData& store = *call->StoreData;
    const bool notify = store.ClientNotify;
    try {
        Trace("Starting database transaction for validating & saving");
        store.ClientNotify = false;
        call->XMLData = MainXML;
        Trace("DB Call Validate and save");
        call->ClearFields = false;
        call->Validate->OnWebSave = true;
        call->ValidateData();
        if (call->ErrorStr.empty()) {
            scope.Begin();
            begun = true;
            call->SaveData();
        }
        if (!call->ErrorStr.empty()) throw Exception(call->ErrorStr);

        const std::string keyField = call->StoreData->PrimaryTableName() + "id";
        const std::string keyValue = IntToStr(call->LastSavedId);
        Trace("FNAme  " + keyField);
        Trace("Value  " + keyValue);
        const std::string recordid = IntToStr(call->GetRecordId(keyField, keyValue));
        Trace("Record ID " + recordid);
        if (StoreData) StoreData->LastSavedRecordId = RecordNumber(recordid);
        const std::string result = recordid + "Transaction commited";
        scope.Commit();
        SavedFromAction = true;
        Trace("Transaction commited");
        store.ClientNotify = notify;

        AddCommand("action", "save");
        AddCommand("recid", recordid);
        const std::string& number = call->AutoGenString;
        createmsgnode(call->Struct->Caption + (number.empty() ? " Saved" : " Saved (" + number + ")") +
                      ",recordid=" + keyValue);
        return result;
    } catch (const std::exception& e) {
        Trace("Action Save");
        errorinactionsave = true;
        scope.Undo();
        kvp->dbm->update_errorlog(call->transid(), e.what());
        std::string text = e.what();
        const TValidate& validate = *call->Validate;
        if (begun)
            text = kvp->dbm->GetVelmarMsg(text);
        else if (!validate.error_fieldname.empty())
            text += "\" , \"errfld\" : \"" + validate.error_fieldname + "," + validate.error_row;
        Trace(text);
        throw Exception(text);
    }
}

// ---- Cancel and delete

std::unique_ptr<TDbCall> TDoCoreAction::RemovalCall(const std::string& tstruct, const std::string& pRecordid,
                                                    bool askEvaluator, TRecordId& id) {
    if (transid.empty()) throw Exception("Structure Name not defined for this action");
    Trace("Creating dbcall");
    // Outside a tstruct's action there is no structure to load the record from.
    if (stype != "tstructs")
        throw Exception("Only the action of a tstruct can cancel or delete a transaction; this one runs for \"" +
                        stype + "\"");
    std::unique_ptr<TDbCall> call = NewDbCall(tstruct);
    const std::string recordid =
        pRecordid.empty() && askEvaluator ? call->Parser->GetVarValue("recordid") : pRecordid;
    id = RecordNumber(recordid);
    Trace(" Recordid=" + IntToStr(id));
    if (id > 0) {
        const std::string letter = TransAccessOf(*call, IntToStr(id));
        if (!letter.empty() && letter != "d") throw Exception("Access denied for deleting this transaction");
        call->LoadData(id);
    }
    return call;
}

std::optional<std::string> TDoCoreAction::RemoveLoaded(TDbCall& call, const std::string& cancelled,
                                                       const std::function<std::string()>& remove) {
    if (call.StoreData->Cancelled) {
        createmsgnode(cancelled);
        Trace(cancelled);
        return std::nullopt;
    }
    TSaveScope scope(*kvp, false);
    try {
        scope.Begin();
        const std::string result = remove();
        if (result == "done") scope.Commit();
        else scope.Undo();
        return result;
    } catch (const std::exception& e) {
        scope.Undo();
        throw Exception(e.what());
    }
}

std::string TDoCoreAction::DoCancelTransaction(const std::string& tsanme, const std::string& pRecordid,
                                               const std::string& rem) {
    Trace("Executing CANCEL from action");
    TRecordId id = 0;
    const std::unique_ptr<TDbCall> call = RemovalCall(tsanme, pRecordid, true, id);
    std::string result;
    if (id > 0) {
        const std::optional<std::string> removed = RemoveLoaded(*call, "Transaction already cancelled", [&] {
            call->CancelTransaction(id, rem);
            return std::string("done");
        });
        if (!removed) return "";
        result = *removed;
        createmsgnode("Transaction has been canceled");
    }
    AddCommand("refreshpage", result);
    return result == "done" ? result : "refresh";
}

std::string TDoCoreAction::DoDeleteTransaction(const std::string& pTStructName, const std::string& pRecordID) {
    Trace("Executing Delete from action");
    TRecordId id = 0;
    const std::unique_ptr<TDbCall> call = RemovalCall(pTStructName, pRecordID, false, id);
    std::string result;
    if (id > 0) {
        const std::optional<std::string> removed = RemoveLoaded(*call, "Can not delete the cancelled transaction", [&] {
            call->DeleteData(id);
            return call->ErrorStr.empty() ? std::string("done") : call->ErrorStr;
        });
        if (!removed) return "";
        result = *removed;
        if (result == "done") createmsgnode("Transaction has been deleted");
    }
    if (result == "done") {
        AddCommand("refreshpage", "done");
        return result;
    }
    createmsgnode(result);
    return "refresh";
}

// ---- Load

std::string TDoCoreAction::DoLoadTransaction(const std::string& pName, const std::string& pCaption,
                                             const std::string& pShowin, const std::string& pVisible,
                                             const std::string& pFieldValues) {
    Trace("Load Transaction : " + pName);
    std::string sname = NamedValue(pName);
    if (sname.empty()) sname = NamedValue(pCaption);
    if (TXmlDocument access = RequireAccess("tstructs", sname, "User does not have access to the structure..."))
        tmpxml = std::move(access);
    SetContainer(pShowin, pVisible);
    const std::string result = act + "," + sname + "," + Container + ",";
    Trace("Result : " + result);
    return FinishLoad(sname, LoadFromAction(sname, pFieldValues), result);
}

std::string TDoCoreAction::LoadFromAction(const std::string& sname, const std::string& fieldvalues) {
    Trace("Executing load from action");
    if (sname.empty()) return "";
    const std::unique_ptr<TDbCall> call = NewDbCall(sname);
    const std::string recordid = FindRecordToLoad(sname, fieldvalues);
    if (TransAccessOf(*call, recordid) == "n") throw Exception("Access denied for this transaction");
    CoreParser->RegisterVar("recordid", 'c', recordid);
    if (!Moved_To_Other_Page && !recordid.empty()) {
        Trace("Loading data from " + RecId);
        if (call->Struct->quickload) {
            call->LoadDataForWeb(RecordNumber(recordid));
            RecId = recordid;
        } else {
            call->LoadData(RecordNumber(recordid));
        }
    }
    Trace("Executing load from action over");
    return "";
}

std::string TDoCoreAction::FindRecordToLoad(const std::string& sname, const std::string& fieldvalues) {
    Trace("Load Data Function");
    const std::unique_ptr<TDbCall> call = NewDbCall(sname);
    const std::string table = call->Struct->PrimaryTable, key = table + "id";
    std::vector<std::pair<std::string, std::string>> conditions;
    std::string where;
    for (const std::string& item : FieldValueItems(fieldvalues)) {
        auto [column, value] = NameValue(item);
        if (const std::size_t dot = column.find('.'); dot != std::string::npos) {
            if (LowerCase(column.substr(0, dot)) != LowerCase(sname)) continue;
            column.erase(0, dot + 1);
        }
        if (LowerCase(column) == "recordid") column = key;
        value = value.rfind(':', 0) == 0 ? GetPValue(value.substr(1)) : LiteralOfLoad(column, value);
        if (value.empty()) continue;
        RequirePrimaryColumn(*call->Struct, column);
        conditions.emplace_back(column, value);
        where += " and " + column + " = " + value;
    }
    Trace("Where Condition : " + where);
    if (conditions.empty()) return "";
    // A failing comparison is tried once more as a pattern; the values stay what they are.
    const auto query = [&](const char* compare) {
        std::string sql = "select " + key + " from " + table + " where ";
        for (std::size_t i = 0; i < conditions.size(); ++i)
            sql += (i ? " and " : "") + conditions[i].first + compare + conditions[i].second;
        return sql;
    };
    std::string sql = query(" = ");
    Trace("SQL : " + sql);
    TXmlDocument found;
    try {
        found = kvp->GetOneRecord(sql, "", "", "");
    } catch (const std::exception&) {
        found = kvp->GetOneRecord(query(" like "), "", "", "");
    }
    const pugi::xml_node row = found->document_element().child("row");
    pugi::xml_node cell = row.child(UpperCase(key).c_str());
    if (!cell) cell = row.child(key.c_str());
    const std::string recordid = cell.text().get();
    Trace("Record to load : " + recordid);
    return recordid;
}

// A literal of the load list is a number or a quoted text; either is written again by
// the session's own rules, so nothing else of it reaches the statement.
std::string TDoCoreAction::LiteralOfLoad(const std::string& column, const std::string& value) {
    if (value.empty()) return "";
    std::string literal;
    if (gf().TrySqlNumber(value, literal)) return literal;
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        const std::string text = StringReplace(value.substr(1, value.size() - 2), "''", "'", rfReplaceAll);
        return gf().SqlTextLiteral(kvp->dbm->Connection->DbType, text);
    }
    throw Exception("The value of " + column + " is neither a number nor a quoted text: " + value);
}

void TDoCoreAction::RequirePrimaryColumn(TStructDef& sdef, const std::string& column) {
    RequireName("column to load by", column);
    if (LowerCase(column) == LowerCase(sdef.PrimaryTable + "id")) return;
    const pFld fld = sdef.GetField(column);
    if (!fld || LowerCase(fld->Tablename) != LowerCase(sdef.PrimaryTable))
        throw Exception("\"" + column + "\" is not a column of " + sdef.PrimaryTable);
}

}  // namespace kv
