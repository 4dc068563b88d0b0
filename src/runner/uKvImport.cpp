/*
 * Runs one import for a script, from gathering its settings to closing the job. KvImport merges
 * the caller's variables with a stored definition inside Mainparser, writes a job row, then hands
 * over to DoKestoImport. Mainparser is the shared store between the steps: the job row and
 * ReadImportSettings both read their values back from it, so registration has to come first.
 * Staging, workers and statuses are driven through calls inherited from TImportJob.
 */
#include "runner/uKvImport.h"

#include <algorithm>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

// Not one of kSettingNames, so a definition never supplies it; the value comes straight from
// Mainparser.
constexpr char kDbDirPath[] = "KvpDbDirPath";

// Decides both the type a definition's value is registered with and whether the job row stores it
// as a number.
bool IsNumericSetting(const std::string& name) {
    return SameText(name, "KvImpHeaderRows") || SameText(name, "KvImpThreadCount") ||
           SameText(name, "KvImpStdColumnWidth");
}

// A setting that must be an integer: an empty or other text fails the settings step.
int IntegerSetting(const std::string& name, const std::string& value) {
    int number = 0;
    if (!TryStrToInt(Trim(value), number))
        throw Exception("The setting " + name + " \"" + value + "\" is not an integer");
    return number;
}

}  // namespace

// This one list drives the capture of the script's variables, the select on KvImpDef and the
// columns written to kvimpjobs, so a name added here needs a column of that name in both tables.
const std::array<const char*, 15> TKvImport::kSettingNames = {
    "KvImpTransid",       "KvImpTextQualifier", "KvImpMapInFile",      "KvImpHeaderRows",
    "KvImpPrimayField",   "KvImpGroupField",    "KvImpFieldSeperator", "KvImpMapFields",
    "KvImpThreadCount",   "KvImpProcName",      "KvImpBindToTStruct",  "KvImpStdColumnWidth",
    "KvImpIgnoreFldException", "KvImpOnlyAppend", "KvImpProcessMode"};

TKvImport::TKvImport(TKvProvider* KvPro) : TImportJob(kKvImportJobTables), kvprovider(KvPro) {
    ForKvImportFunc = true;
    connection = kvprovider->dbm->Connection;
    sxds = kvprovider->dbm->GetXDS();
}

// mxds stays null when no definition was registered, hence the checks.
TKvImport::~TKvImport() {
    if (mxds) mxds->close();
    if (sxds) sxds->close();
}

void TKvImport::KvImport(const std::string& KvImpDefName, const std::string& SourceFilePathAndName,
                         const std::string& KvImpUserName) {
    Trace("Executing KvImport...");
    CheckDatabaseKind();
    // The workers keep their traces and error logs under the caller's start folder.
    WorkerPath = WithTrailingSlash(gf().StartPath);
    checkForUploadKveJobsTables();
    // A script run by hand has no job id: its import gets one of its own, or two such
    // runs at once would share '' and post each other's rows.
    ImpJobId = ForKvScript && !SchJobid.empty() ? SchJobid : gf().NowString();
    ImpUsername = KvImpUserName;
    ImpFileName = SourceFilePathAndName;
    Trace("Registering Import data from variables.");
    ScriptVars.Clear();
    // Taken before RegisterDefinition, which overwrites these same variables in Mainparser. A name
    // the script never set is left out, so the definition's value survives; one set to an empty
    // text is kept and does override.
    for (const char* name : kSettingNames) {
        const int at = Mainparser->Varlist.IndexOf(LowerCase(name));
        if (at >= 0) ScriptVars.Add(std::string(name) + "=" + Mainparser->ValueList[at]);
    }
    if (!KvImpDefName.empty()) RegisterDefinition(KvImpDefName);
    // What the script set before the call wins over the definition.
    Trace("Registering import data from ScriptVars...");
    for (int i = 0; i < ScriptVars.Count(); ++i)
        Mainparser->RegisterVar(ScriptVars.Names(i), 'c', ScriptVars.ValueFromIndex(i));
    StoreImpdetailsInJobTable();
    DoKestoImport();
}

void TKvImport::RegisterDefinition(const std::string& name) {
    FromDef = true;
    DefName = name;
    Trace("Fetching import data from table...");
    std::string columns;
    for (const char* setting : kSettingNames) columns += (columns.empty() ? "" : ",") + std::string(setting);
    mxds = std::make_unique<TXDS>("mxds", connection, &gf());
    mxds->SetSqlText("select " + columns + " from KvImpDef where " + gf().SQLLower + "(KvImpDefName)=:n");
    // Both sides are lower-cased, so the definition name matches whatever its case; if several
    // rows match, the first one fetched is used.
    mxds->AssignParam(0, LowerCase(name), "c");
    mxds->open();
    if (mxds->eof()) throw Exception("Specified KvImpDefName " + name + " is not found");
    Trace("OpenImpDataCDS ends.");
    Trace("Registering import data from table...");
    for (const char* setting : kSettingNames) {
        std::string value = mxds->fieldbyname(setting)->value;
        // Only a definition's separator is cut to one character: "||" becomes "|". An empty one
        // stays empty and turns into a comma in ReadImportSettings.
        if (SameText(setting, "KvImpFieldSeperator")) value = value.substr(0, 1);
        Mainparser->RegisterVar(setting, IsNumericSetting(setting) ? 'n' : 'c', value);
    }
}

void TKvImport::StoreImpdetailsInJobTable() {
    Trace("Storing importdef details in table.");
    try {
        TXDS& x = *sxds;
        x.ClearEdit();
        x.Append("kvimpjobs");
        x.Submit("Jobid", ImpJobId, "c");
        x.Submit("Sessionid", ForKvScript ? gf().d_sessionid : gf().SessionId, "c");
        x.Submit("Username", ImpUsername, "c");
        x.Submit("JobDate", DateTimeToStr(Manager().GetServerDateTime(), gf().FormatSettings), "d");
        x.Submit("kvimpdefname", DefName, "c");
        x.Submit("Act_Script_Name", ForKvScript ? ScriptName : ActionName, "c");
        // A number column takes no text: such a setting fails the settings step and is
        // recorded as empty here.
        auto number = [this](const char* setting) {
            // " 4 " is stored as "4", while "abc" is stored as an empty text.
            int n = 0;
            return TryStrToInt(Trim(Var(setting)), n) ? Trim(Var(setting)) : std::string();
        };
        for (const char* setting : kSettingNames)
            if (IsNumericSetting(setting)) x.Submit(setting, number(setting), "n");
            else x.Submit(setting, Var(setting), "c");
        x.Submit("DBDIRPATH", Var(kDbDirPath), "c");
        x.Submit("FILENAME", ImpFileName, "c");
        x.Submit("THREADCOUNT", number("KvImpThreadCount"), "n");
        x.Submit("STATUS", "inprogress", "c");
        x.Post();
    } catch (const Exception& e) {
        Trace("Error in storing importdef details: " + e.Message());
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uKvImport\\StoreImpdetailsInJobTable - " + e.Message());
        // Rethrown so that KvImport stops here: no import runs without its job row.
        throw;
    }
}

// Runs as the callback DoKestoImport gives to ImportData, after the job row has been written.
void TKvImport::ReadImportSettings() {
    Trace("Storing importdef details in variables.");
    Transid = Var("KvImpTransid");
    // The file first: a setting that fails below still sends it to the failure folder.
    const size_t slash = ImpFileName.rfind('/');
    // "/data/in/a.csv" splits into "/data/in/" and "a.csv"; a bare "a.csv" gets an empty folder.
    SetDataFile(slash == std::string::npos ? "" : ImpFileName.substr(0, slash + 1),
                slash == std::string::npos ? ImpFileName : ImpFileName.substr(slash + 1));
    KestoImportPath = WithTrailingSlash(Var(kDbDirPath));
    Mainparser->RegisterVar("KvKestoImportPath", 'c', KestoImportPath);
    PrimaryFld = Var("KvImpPrimayField");
    GroupFld = Var("KvImpGroupField");
    MapFields = Var("KvImpMapFields");
    FldSeperator = Var("KvImpFieldSeperator");
    if (FldSeperator.empty()) FldSeperator = ",";
    TextQulifier = LowerCase(Var("KvImpTextQualifier")) == "t";
    MapInFile = LowerCase(Var("KvImpMapInFile")) == "t";
    // A negative count is raised to 0 before the cast, which would otherwise turn -1 into a huge
    // unsigned number.
    HeaderRows = static_cast<std::uint32_t>(std::max(0, IntegerSetting("KvImpHeaderRows", Var("KvImpHeaderRows"))));
    ThreadCount = IntegerSetting("KvImpThreadCount", Var("KvImpThreadCount"));
    ProcName = Var("KvImpProcName");
    // This flag and OnlyAppend are on unless the text is "f", so an unset value means on; the
    // flags compared with "t" are off by default.
    BindToTstruct = LowerCase(Var("KvImpBindToTStruct")) != "f";
    OnlyAppend = LowerCase(Var("KvImpOnlyAppend")) != "f";
    IgnoreFldException = LowerCase(Var("KvImpIgnoreFldException")) == "t";
    StdColWidth = static_cast<std::uint32_t>(
        std::max(0, IntegerSetting("KvImpStdColumnWidth", Var("KvImpStdColumnWidth"))));
    // Zero and negative widths both end up as 500, since negatives were raised to 0 above.
    if (StdColWidth == 0) StdColWidth = 500;
    // The mode is matched as whole text without regard to case; an empty or unknown text selects
    // pmProcessWithError.
    const std::string mode = LowerCase(Var("KvImpProcessMode"));
    ImpProcessMode = mode == "only valid data" ? TImpProcessMode::pmOnlyValidData
                     : mode == "stop on error" ? TImpProcessMode::pmStopOnError
                                               : TImpProcessMode::pmProcessWithError;
    CheckThreadCount();
}

void TKvImport::DoKestoImport() {
    errorstr.clear();
    ActName = DefName;
    try {
        const std::string result = ImportData([this] { ReadImportSettings(); });
        // A non-empty result is the failure text: no worker is started and no end time is written
        // from here.
        if (!result.empty()) return FailStaging(result);
        RunStagedJob();
        FinishJob();
        UpdateKvDataLoadJobTaskTime(ImpJobId, Transid, "endtime", ActName);
    } catch (const Exception& e) {
        // Kept and reported after the try block, so a job error ends here and does not reach
        // KvImport's caller.
        errorstr = e.Message();
    }
    if (!errorstr.empty()) ReportLoopError(errorstr);
    Trace("DoKestoImport ends.");
}

}  // namespace kv
