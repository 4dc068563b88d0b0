// The print action: prints documents from a definition, a row of KvPrintDef or the
// calling script's variables of the same names, and records every call.
//
//   KvPrint(name) ──▶ log tables ─▶ details row ─▶ CollectScriptVars ─▶ [OpenPrintDataCDS(name)]
//     ──GetPrintDetails, by KvPrintWhat──▶
//       "form data"            ─▶ filter ─▶ record id ─▶ LoadAndValidate ─▶ FastReportPrint
//       "form data from sql"   ─▶ KvPrintSQLText ─┐ every row: KvPrintTransid + recordid
//       "form data from iview" ─▶ report SQL ─────┘ ─▶ LoadAndValidate ─▶ FastReportPrint
//       "iview"                ─▶ the report as an HTML page (uPrintDocs_kvprintiview.cpp)
//     ──▶ details row completed ──▶ the produced files as comma text, or
//         "Error in KvPrint-" + the error raised
//
// Settings read through GetPrintValue come lower-cased, so a filter or SQL text of the
// definition runs in lower case; the save-to path and the form names are read from the
// transaction's evaluator as written. A variable of the calling script wins over the
// definition's column, and a column of an SQL row over both for that row's evaluator
// (registered in that order). Transaction objects are kept per tstruct for the call.
#include "documents/uPrintDocs.h"

#include "actions/uDoCoreAction.h"
#include "documents/uDefinitionSettings.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery_sql.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {
namespace {

// The definition's settings, in the order they are collected and registered; the
// column of the report name is written "KvPrintIVIewName", its variable "KvPrintIViewName"
// (variable names are not case-sensitive).
const std::vector<std::string> kPrintSettings = {"KvPrintWhat",      "KvPrintTransid", "KvPrintFilterString", "KvPrintFormNames",
                                      "KvPrintIViewName", "KvPrintParams",  "KvPrintSQLText",      "KvPrintSaveTo"};

// The position after the last "/" or "\" of a path; 0 when it has none.
std::size_t NameStart(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? 0 : cut + 1;
}

}  // namespace

std::vector<std::string> TPrintDocs::SplitItems(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (std::size_t cut; (cut = text.find(separator, at)) != std::string::npos; at = cut + 1)
        items.push_back(text.substr(at, cut - at));
    if (!Trim(text.substr(at)).empty()) items.push_back(text.substr(at));
    return items;
}

std::string TPrintDocs::PathFolder(const std::string& path) { return path.substr(0, NameStart(path)); }
std::string TPrintDocs::PathFileName(const std::string& path) { return path.substr(NameStart(path)); }

TOmbrinEVAL& TPrintDocs::RequiredParser() const {
    if (!parser) throw Exception("The calling evaluator is not set");
    return *parser;
}

// ---- The call

std::string TPrintDocs::KvPrint(const std::string& KvPrintDefName) {
    Trace("Executing KvPrint...");
    std::string result, error;
    bool failed = false;
    b_Failed = false;
    FromKvPrint = true;
    checkForKvPrintTables();
    FileNames = std::make_unique<TStringList>();
    sxds = Kvp->dbm->GetXDS();
    sxds->Setbuffered(true);
    dxds = Kvp->dbm->GetXDS();
    DefName = KvPrintDefName;
    NowStringId = gf().NowString();
    InsertPrintDetails();
    try {
        CollectScriptVars();
        if (!KvPrintDefName.empty()) {
            FromDef = true;
            OpenPrintDataCDS(KvPrintDefName);
        }
        GetPrintDetails();
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
    }
    // A failure without a text must not be recorded as a success.
    if (failed && error.empty()) error = "Unknown error";
    FromKvPrint = false;
    UpdatePrintStatus(error);
    if (!failed) result = FileNames->CommaText();
    FileNames.reset();
    if (failed) {
        LogError("KvPrint - ", error);
        Trace("Error in KvPrint-" + error);
        throw Exception("Error in KvPrint-" + error);
    }
    Trace("KvPrint ends.");
    return result;
}

// ---- The definition

void TPrintDocs::OpenPrintDataCDS(const std::string& name) {
    Trace("Fetching print data from table...");
    mxds = Kvp->dbm->GetXDS();
    mxds->Setbuffered(true);
    // The name is bound: it is data, whatever it holds.
    reportsql::SetCommandText(*mxds,
                              "select KvPrintWhat,KvPrintTransid,KvPrintFilterString,KvPrintFormNames,KvPrintIVIewName,"
                              "KvPrintParams,SQL_editor_KvPrintSQLText as KvPrintSQLText,KvPrintSaveTo from KvPrintDef "
                              "where " +
                                  gf().SQLLower + "(KvPrintDefName)=:n");
    mxds->AssignParam(0, LowerCase(name), "c");
    mxds->open();
    if (mxds->eof()) throw Exception("Specified KvPrintDefName " + name + " is not found");
    Trace("OpenPrintDataCDS ends.");
}

void TPrintDocs::CollectScriptVars() {
    Trace("Registering print data from variables.");
    if (parser) defsettings::CollectGivenVars(*parser, kPrintSettings, ScriptVars);
}

std::string TPrintDocs::GetPrintValue(const std::string& name) {
    return LowerCase(defsettings::SettingValue(gf().DoDebug(), ScriptVars, FromDef ? mxds.get() : nullptr, name));
}

void TPrintDocs::RegisterDefinitionVars(TOmbrinEVAL& evaluator) {
    defsettings::RegisterDefinitionColumns(mxds.get(), kPrintSettings, evaluator);
}

void TPrintDocs::RegisterScriptVars(TOmbrinEVAL& evaluator) { defsettings::RegisterGivenVars(ScriptVars, evaluator); }

void TPrintDocs::GetPrintDetails() {
    Trace("Getting Print details.");
    const std::string what = GetPrintValue("KvPrintWhat");
    if (what.empty()) throw Exception("KvPrintWhat is not found in definition");
    if (what == "form data") {
        PrintFormData();
    } else if (what == "form data from sql") {
        PrintFromSQL("");
    } else if (what == "form data from iview" || what == "iview") {
        const std::string name = GetPrintValue("KvPrintIviewName");
        if (!name.empty()) {
            if (what == "iview")
                PrintIview(name);
            else
                PrintFromSQL(name);
        }
    }
    Trace("GetPrintDetails ends.");
}

// ---- "form data": one transaction found by the filter

void TPrintDocs::PrintFormData() {
    CurLine = 1;
    try {
        v_Transid = GetPrintValue("KvPrintTransid");
        Transid = v_Transid;
        const std::string filter = GetPrintValue("KvPrintFilterString");
        Dbobj = GetDbObj(v_Transid);
        TOmbrinEVAL& evaluator = *Dbobj->parser;
        if (FromDef) RegisterDefinitionVars(evaluator);
        v_Recordid = GetRecordIdForFilter(filter);
        // Record 0 is no record: printing it would report a success for nothing printed.
        if (v_Recordid == 0)
            throw Exception("No record of " + v_Transid + " is selected by the filter \"" + filter + "\"");
        LoadAndValidate(v_Recordid);
        RegisterScriptVars(evaluator);
        v_FormName = evaluator.GetVarValue("KvPrintFormNames");
        v_FileName = evaluator.GetVarValue("KvPrintSaveTo");
        UpdatePrintDetails();
        FastReportPrint(v_Recordid, v_FormName, PathFileName(v_FileName), PathFolder(v_FileName));
        SuccLine = 1;
    } catch (const std::exception& e) {
        InsertPrintException(e.what());
        throw;
    }
}

TRecordId TPrintDocs::GetRecordIdForFilter(const std::string& filter) {
    Trace("Getting recordid for filterstring " + filter);
    if (filter.empty()) return 0;
    const std::string table = Dbobj->sdef->PrimaryTable;
    sxds->close();
    reportsql::SetCommandText(*sxds, "select " + table + "id as rid from " + table + " where " + filter);
    AssignParams(*sxds);
    sxds->open();
    const TRecordId id = sxds->eof() ? 0 : gf().strtoidz(sxds->fieldbyname("rid")->value);
    sxds->close();
    return id;
}

void TPrintDocs::AssignParams(TXDS& dataset) {
    Trace("Assigning params");
    defsettings::BindVarParams(dataset, RequiredParser());
}

void TPrintDocs::LoadAndValidate(TRecordId recordid) {
    TDbObj& o = *Dbobj;
    const std::string id = IntToStr(recordid);
    Trace("Loading and validating data for tstruct = " + o.sd->TransType() + ", recordid " + id);
    o.sd->LoadTrans(recordid);
    o.parser->RegisterVar("ChildDoc", 'c', o.sd->ChildDoc);
    o.parser->RegisterVar("recordid", 'n', id);
    o.val->FillAndValidate(false);
    parser = o.parser.get();
    storedata = o.sd.get();
    validate = o.val.get();
}

// ---- "form data from sql" and "form data from iview": every row of an SQL result

void TPrintDocs::PrintFromSQL(const std::string& iviewname) {
    Trace("Printing from sql");
    std::string sql;
    if (!iviewname.empty()) {
        sql = GetIviewSQL(iviewname);
        if (Trim(sql).empty()) throw Exception("Invalid iview name " + iviewname);
    } else {
        sql = GetPrintValue("KvPrintSQLText");
        if (Trim(sql).empty()) throw Exception("KvPrintSQLText is empty.");
    }
    RegisterPrintParams();
    sql = SubstituteSQLVariables(sql);
    sxds->close();
    reportsql::SetCommandText(*sxds, sql);
    AssignParams(*sxds);
    sxds->open();
    if (sxds->eof()) throw Exception("No data found in sql resultset");
    SuccLine = 0;
    CurLine = 0;
    std::string lastError;
    bool failed = false;
    for (sxds->first(); !sxds->eof(); sxds->next()) {
        ++CurLine;
        try {
            PrintSQLRow(*sxds);
            ++SuccLine;
        } catch (const std::exception& e) {
            failed = true;
            lastError = e.what();
            InsertPrintException(lastError);
        }
    }
    if (failed) throw Exception(lastError);
}

void TPrintDocs::PrintSQLRow(TXDS& row) {
    v_Transid = row.fieldbyname("KvPrintTransid")->value;
    v_Recordid = gf().strtoidz(row.fieldbyname("recordid")->value);
    Transid = v_Transid;
    Dbobj = GetDbObj(v_Transid);
    TOmbrinEVAL& evaluator = *Dbobj->parser;
    if (FromDef) RegisterDefinitionVars(evaluator);
    RegisterRowVars(evaluator, row);
    LoadAndValidate(v_Recordid);
    RegisterScriptVars(evaluator);
    v_FileName = evaluator.GetVarValue("KvPrintSaveTo");
    v_FilePath = PathFolder(v_FileName);
    v_FormName = evaluator.GetVarValue("kvprintformnames");
    UpdatePrintDetails();
    FastReportPrint(v_Recordid, v_FormName, PathFileName(v_FileName), v_FilePath);
}

void TPrintDocs::RegisterRowVars(TOmbrinEVAL& evaluator, TXDS& row) {
    const db::Query& q = reportsql::CommandQuery(row);
    for (int i = 0; i < q.FieldCount(); ++i) {
        const std::string name = q.Field(i).name;
        const std::string letter = LowerCase(row.GetFieldType(name)).substr(0, 1);
        const char type = letter == "n" || letter == "d" ? letter[0] : 'c';
        evaluator.RegisterVar(name, type, row.fieldbyname(name)->value);
    }
}

void TPrintDocs::RegisterPrintParams() {
    const std::string params = GetPrintValue("KvPrintParams");
    if (params.empty() || !parser) return;
    for (const std::string& item : SplitItems(params, '~')) {
        if (item.empty() || item[0] == '=') continue;
        const std::size_t eq = item.find('=');
        std::string name = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        char type = 'c';
        if (const std::size_t open = name.find('('); open != std::string::npos) {
            if (open + 1 < name.size()) type = name[open + 1];
            name = name.substr(0, open);
        }
        parser->RegisterVar(name, type, value);
    }
}

std::string TPrintDocs::GetIviewSQL(const std::string& name) { return defsettings::ReportSql(gf().DoDebug(), *Kvp, name); }

}  // namespace kv
