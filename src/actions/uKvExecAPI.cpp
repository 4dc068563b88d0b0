/*
 * Resolves the five settings of one API call and passes them to the caller's parser, which runs
 * it. KvExecuteAPI copies the script's own settings out of MainParser before anything else
 * registers those names, since the definition row goes into the same parser and would overwrite
 * them. OpenAPIDataCDS leaves that row open in mxds, and CallExecAPI registers it first, then the
 * copied settings, and reads the merged values back. MainParser, SchJobid and the script or action
 * name have to be set before KvExecuteAPI is called.
 */
#include "actions/uKvExecAPI.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// One column of the details table: its name and its type on Oracle, MS SQL, MySQL and PostgreSQL.
struct TDetailsColumn {
    const char* name;
    // Indexed by the result of KindColumn, so the order of the four types must match its numbers.
    const char* types[4];
};

// The order here is the column order of the created table. A new column needs a type for all four
// kinds, as a missing one would be a null pointer in the CREATE text.
constexpr TDetailsColumn kDetailsColumns[] = {
    {"jobid", {"varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"}},
    {"requestid", {"varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"}},
    {"url", {"varchar2(500)", "varchar(500)", "varchar(500)", "varchar(500)"}},
    {"servicename", {"varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"}},
    {"method", {"varchar2(10)", "varchar(10)", "varchar(10)", "varchar(10)"}},
    {"requeststr", {"nclob", "VARCHAR(MAX)", "text", "text"}},
    {"params", {"varchar2(2000)", "varchar(2000)", "varchar(2000)", "varchar(2000)"}},
    {"bparams", {"varchar2(2000)", "varchar(2000)", "varchar(2000)", "varchar(2000)"}},
    {"header", {"varchar2(2000)", "varchar(2000)", "varchar(2000)", "varchar(2000)"}},
    {"responsestr", {"nclob", "VARCHAR(MAX)", "text", "text"}},
    {"status", {"varchar2(20)", "varchar(20)", "varchar(20)", "varchar(20)"}},
    {"starttime", {"date", "datetime", "datetime", "timestamp"}},
    {"endtime", {"date", "datetime", "datetime", "timestamp"}},
    {"schjobid", {"varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"}},
    {"sessionid", {"varchar2(30)", "varchar(30)", "varchar(30)", "varchar(30)"}},
    {"username", {"varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"}},
    {"context", {"varchar2(10)", "varchar(10)", "varchar(10)", "varchar(10)"}},
    {"act_script_name", {"varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"}},
};

// The kind is compared exactly, in lower case. The result indexes TDetailsColumn::types, and -1
// marks a kind with no types.
int KindColumn(const std::string& kind) {
    if (kind == "oracle") return 0;
    if (kind == "ms sql") return 1;
    if (kind == "mysql" || kind == "mariadb") return 2;  // MariaDB speaks MySQL's dialect
    if (kind == "postgre") return 3;
    return -1;
}

}  // namespace

// For "oracle" the text begins "create table kvapijobdetails (jobid varchar2(50), requestid
// varchar2(50), ". The separator is written only once columns has content, so none leads the list.
std::string APIDetailsTableText(const std::string& kind) {
    const int k = KindColumn(kind);
    if (k < 0) return "";
    std::string columns;
    for (const TDetailsColumn& c : kDetailsColumns)
        columns += (columns.empty() ? "" : ", ") + std::string(c.name) + " " + c.types[k];
    return "create table kvapijobdetails (" + columns + ")";
}

// Each name serves twice: as a variable name in MainParser and as a column name in the select on
// executeapidef. Renaming one therefore changes both.
const std::array<const char*, 5> TKvExecAPI::kSettingNames = {
    "ExecAPIURL", "ExecAPIParameterString", "ExecAPIHeaderString", "ExecAPIRequestString", "ExecAPIMethod"};

TKvExecAPI::TKvExecAPI(TKvProvider* Kvpro) : Kvp(Kvpro) {}

// mxds exists only when a definition name was given.
TKvExecAPI::~TKvExecAPI() {
    if (mxds) mxds->close();
}

TGeneralFunctions& TKvExecAPI::gf() const { return *Kvp->dbm->gf; }

void TKvExecAPI::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

void TKvExecAPI::Log(const std::string& step, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uKvExecAPI\\" + step + " - " + message);
}

std::string TKvExecAPI::KvExecuteAPI(const std::string& ExecAPIDefName) {
    std::string result;
    FromDef = false;
    // Stands outside the try because it handles its own failures; the call goes on even when the
    // table could not be made.
    checkForAPITables();
    DefName = ExecAPIDefName;
    NowStringId = gf().NowString();
    try {
        Trace("Registering API data from variables.");
        for (const char* name : kSettingNames) {
            // Varlist is searched by the lower-case name, and its index also picks the value in
            // ValueList. A setting the script did not define is left out, so the definition's
            // value stays in force.
            const int at = MainParser->Varlist.IndexOf(LowerCase(name));
            if (at >= 0) ScriptVars.Add(std::string(name) + "=" + MainParser->ValueList[at]);
        }
        // With no definition name FromDef stays false, and the settings come from the parser's
        // variables alone.
        if (!DefName.empty()) OpenAPIDataCDS();
        result = CallExecAPI();
    } catch (const std::exception& e) {
        const std::string message = e.what();
        Log("KvExecuteAPI", message);
        Trace("Error in KvExecuteAPI-" + message);
        throw Exception("Error in KvExecuteAPI-" + message);
    }
    Trace("KvExecuteAPI ends.");
    return result;
}

void TKvExecAPI::checkForAPITables() {
    try {
        if (Kvp->TableFound("kvapijobdetails")) return;
        const std::string text = APIDetailsTableText(gf().dbase);
        // An unknown database kind has no text, so no table is made and no error arises.
        if (text.empty()) return;
        TXDS ds("checkForAPITables", Kvp->dbm->Connection, &gf());
        ds.SetSqlText(text);
        ds.execsql();
    } catch (const std::exception& e) {
        Trace(std::string(" Error in checkForAPITables : ") + e.what());
    }
}

void TKvExecAPI::OpenAPIDataCDS() {
    FromDef = true;
    Trace("Fetching email data from table...");
    std::string columns;
    for (const char* setting : kSettingNames) columns += (columns.empty() ? "" : ",") + std::string(setting);
    mxds = std::make_unique<TXDS>("mxds", Kvp->dbm->Connection, &gf());
    // Both sides are compared in lower case, so the definition name matches in whatever case the
    // script writes it.
    mxds->SetSqlText("select " + columns + " from executeapidef where " + gf().SQLLower + "(ExecAPIDefName)=:n");
    mxds->AssignParam(0, LowerCase(DefName), "c");
    mxds->open();
    if (mxds->eof()) throw Exception("Specified ExecAPIDefName " + DefName + " is not found");
    Trace("OpenAPIDataCDS ends.");
}

std::string TKvExecAPI::CallExecAPI() {
    try {
        // The row goes in first and ScriptVars second. Swapping the two loops would let the stored
        // definition replace what the script set.
        if (FromDef)
            for (const char* setting : kSettingNames)
                MainParser->RegisterVar(setting, 'c', mxds->fieldbyname(setting)->value);
        for (int i = 0; i < ScriptVars.Count(); ++i)
            MainParser->RegisterVar(ScriptVars.Names(i), 'c', ScriptVars.ValueFromIndex(i));
        CurLine = 1;
        URLStr = MainParser->GetVarValue("ExecAPIURL");
        ParamStr = MainParser->GetVarValue("ExecAPIParameterString");
        HeaderStr = MainParser->GetVarValue("ExecAPIHeaderString");
        ReqStr = MainParser->GetVarValue("ExecAPIRequestString");
        ServMethod = MainParser->GetVarValue("ExecAPIMethod");
        MainParser->SchJobid = SchJobid;
        std::string result = MainParser->ExecuteAPI(NowStringId, URLStr, "", ServMethod, ParamStr, HeaderStr, ReqStr,
                                                    ForKvScript ? ScriptName : ActionName, "");
        SuccLine = 1;
        return result;
    } catch (const std::exception& e) {
        Log("CallExecAPI", e.what());
        Trace(std::string("Error in CallExecAPI-") + e.what());
        // Rethrown as it is; KvExecuteAPI adds its own prefix to the message and raises it to the
        // caller.
        throw;
    }
}

}  // namespace kv
