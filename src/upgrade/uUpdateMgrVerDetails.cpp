// src/upgrade/uUpdateMgrVerDetails.cpp
//
// The list keeps the keys as the versions named them (mixed case): the dispatcher
// decides how a key compares, and two keys compare exactly.
#include "upgrade/uUpdateMgrVerDetails.h"

#include <initializer_list>

namespace kv {

namespace {

// Pairs one version text with the step keys it brings. An initializer_list refers to its strings
// without owning them, so keys stays readable here because the whole table is static; an entry
// filled from a temporary braced list would dangle.
struct TVersionSteps {
    const char* verno;
    std::initializer_list<const char*> keys;
};

// The order of the entries carries meaning: addRecord queues the steps in it and
// NewestListedVersion takes the last one, so a new version belongs at the end. A key may stand
// under several versions, as upgradetstruct does, and each occurrence becomes a step of its own.
const std::initializer_list<TVersionSteps>& VersionList() {
    // Built once, on the first call; the callers share this one table through the returned
    // reference.
    static const std::initializer_list<TVersionSteps> list = {
        {"3.2", {"update32"}},
        {"3.3", {"update33"}},
        {"7.1", {"alignmentcorrection", "updateprintform"}},
        {"7.3", {"update731", "update733", "update736", "createpageOrder", "upgradetstruct"}},
        {"7.4", {"update741"}},
        {"7.4.3.0", {"UpdatePorderOneTime"}},
        {"7.4.3.6", {"updateimgtable"}},
        {"7.4.4.8", {"update7444", "CreateFormSizeTable"}},
        {"7.5.0.0", {"CreatelViewTable", "upgradeTree"}},
        {"7.6.0.4", {"upgradeRelation"}},
        {"7.6.1.11", {"upgradetstruct"}},
        {"7.6.1.12", {"createkvscheduler"}},
        {"7.6.1.14", {"creategraphtable"}},
        {"7.6.3.0", {"createpdfimagetable"}},
        {"7.6.3.4", {"upgradetstruct"}},
        {"7.6.4.1", {"upgradetstruct"}},
        {"7.6.4.2", {"updatepdfformat"}},
        {"7.6.4.3", {"CreateErrorLogtable", "upgradetstruct"}},
        {"7.6.4.4", {"createkvcustomviews"}},
        {"7.6.6.0", {"createfillgriddeftable"}},
        {"7.7.1.0", {"AlterPrintsTable", "alterconnectiontable"}},
        {"7.7.2.0", {"upgradetstruct", "createkvschematable"}},
        {"7.7.3.0", {"alterpdfimagetable", "upgradetstruct", "UpdateInbox", "UpdateDependencies"}},
        {"7.7.5.0", {"Createkvpagedetail", "Workflowrelated"}},
        {"7.7.6.0", {"update7760"}},
        {"7.7.6.4", {"update7763", "updateforaddfields", "upgradetstruct", "adddelegatetable"}},
        {"7.7.6.5", {"upgradetstruct"}},
        {"7.7.6.7", {"updatehistorytable", "adddelegatedtaskstable", "alterkvtaskstable", "upgradetstruct"}},
        {"7.7.7.0", {"upgradetstruct", "createpopupsizes"}},
        {"7.7.7.1", {"updatepdfflagtotstructsxml", "CreateMultiSelectTables", "CreateReportingTo"}},
        {"7.7.8.0", {"UpdPageType"}},
        {"7.7.9.0", {"alterkvusertable"}},
        {"7.7.9.2", {"createusersequencetable"}},
        {"7.7.9.3", {"altersequencetable", "upgradetstruct"}},
        {"7.7.9.5", {"languageupdate"}},
        {"7.7.9.6", {"addactiveflag"}},
        {"7.8", {"upgradetstruct"}},
        {"7.8.1.5", {"createkvconstraints"}},
        {"7.8.1.8", {"upgradetstruct"}},
        {"8.0.0.0", {"prodidupdate", "updatekvattachworkflow"}},
        {"8.1.0.1", {"createkvmessagetable"}},
        {"8.1.1.0", {"prodidupdate", "createuserprofiletables"}},
        {"8.1.3.0", {"createkvsites"}},
        {"8.2.3.0", {"createcolumnimportstruct", "deletefromkvschema"}},
        {"8.2.4.0", {"createtableforlog"}},
        {"8.2.7.0", {"createprintprmstable"}},
        {"8.2.10.0", {"createpktsandlogtables"}},
        {"8.3.6.0", {"upgradetstruct"}},
        {"8.4.2.0", {"createappslevelcolumn"}},
        {"8.4.5.0", {"createwfrolescolumn"}},
        {"8.4.8.0", {"upgradetstruct"}},
        {"8.5.6.0", {"createtablesforzuvinmssql"}},
        {"8.5.7.0", {"createtablesforzuvinoracle"}},
        {"8.5.8.0", {"createtableforpromotion"}},
        {"8.5.13.0", {"alterkvpexchangetable", "alteroutboundtable"}},
        {"8.6.4.0", {"createtablesforzuvinmysql", "inouttozuvinout"}},
        {"8.6.6.5", {"altervelmarlogtable"}},
        {"8.6.8.4", {"AlterAttachWorkflowTbl"}},
        {"8.9.0.3", {"createstructtables", "updatestructtables"}},
        {"8.9.0.4",
         {"CreateSequence", "CreateAlterVelmarLogTable", "CreateAlterKvAuditTable", "CreateAlterKvLanguageTable",
          "AlterKvpFldsTable"}},
        {"8.9.0.5", {"CreateAlterKvAuditTable"}},
        {"8.9.0.6", {"AlterStructTables", "altervelmarlogtablefordbtime", "CreateKvfastreportstables"}},
        {"8.9.0.9",
         {"alterhistorytable", "createdueactinkvtasks", "AlterTableForSendRecvPKTS", "createimportdetailstables",
          "AlterKvfastlink", "AddColFinalApproveInDelTasks"}},
        {"9.0.0.0", {"alterkvusers", "Addleftfields", "CreatePublishPropstable"}},
        {"9.2.0.0", {"AlterKvCustomviewsTable"}},
        {"9.3.0.0", {"createkvtranscontroltable", "createkvp_versions"}},
        {"9.4.0.0", {"AlterKvlanguage", "Addleftfields", "CreateKvprintingTable", "CreateKvpCustomTypes"}},
        {"9.5.0.0",
         {"CreateandAlterTablesForMassUpdate", "AlterKvpExchangeTableForPrefix", "createkvsites",
          "AddMacidInKvAuditTable"}},
        {"9.6.0.0",
         {"CreateKvfastreportstables", "AddStructureForDigitalSignature", "AlterKvPagesTableForOrvexa",
          "AddTablesForDOTNetChanges", "AlterStructureForDigitalSignature", "AlterPublishPropsTable",
          "CreateTableForSQLPerfomance", "AddFieldsInKvScheduler", "AddFieldsInPublishPropsTableForCloud"}},
        {"9.7.0.0",
         {"AddFieldsInIviewSubtotals", "AddFieldsInIviewSQL", "AddFieldsInIviewParams", "AddFieldsInIviewButtons",
          "AddFieldsInIviewMain", "CreateTableIviewHyperlink", "CreateTableIviewHypParamValues",
          "AddFieldsInIviewColumns", "AddStructureForPerfIViewChanges", "AddFieldsInPublishPropsTable",
          "CreateTableForReportJobs", "CreateMySqlSequence", "AddDebugFldInKvusersTable",
          "AddFieldsInKvWorkflowTable"}},
        {"9.8.0.0",
         {"AddFieldsForTstructProps", "AlterConstraintsinKvAttachWorkflowTable", "UpdateStructTablesforVelmar98",
          "AddKvpCloudDevSettingsTable"}},
        {"9.9.0.0", {"AlterConnectionAndLogTable", "CreateTstructTables"}},
        {"10.1.0.0", {"CreateNodeRelatedTables"}},
        {"10.2.0.0",
         {"CreateTablesForSearchMode", "AddShortcutIntoKvPages", "AddFieldsForWorkflowMail", "AddPublishDBVersion",
          "AddVelmarMobileTableChanges"}},
    };
    return list;
}

}  // namespace

// The list runs in version order.
std::string NewestListedVersion() { return (VersionList().end() - 1)->verno; }

bool IsListedVersion(const std::string& verno) {
    for (const TVersionSteps& version : VersionList())
        if (verno == version.verno) return true;
    return false;
}

TVersionNumbers ReadVersionNumbers(const TGeneralFunctions& gf) {
    // The values fill a, b and c by position. All three are doubles, so a swapped pair would still
    // compile and turn the comparisons in CheckForUpdate around.
    return {gf.GetNumericVerNo(gf.appverno), gf.GetNumericVerNo(gf.exeverno), gf.GetNumericVerNo(gf.fileverno)};
}

// Writes the version texts as the settings hold them, before any conversion to numbers. The
// program's exeverno, which CheckForUpdate tests first, is not in these lines.
void TraceVersionLines(TGeneralFunctions& gf) {
    gf.DoDebug().Msg("Velmar  Version No = " + gf.fileverno);
    gf.DoDebug().Msg("Project Version No     = " + gf.appverno);
}

// Keeps a reference, so the provider must outlive this object, and its dbm and gf must be set
// already because the body uses them at once. The constructor leaves tv empty; addRecord fills it.
TUpdateMgrVerDetails::TUpdateMgrVerDetails(TKvProvider& kvpro) : kvp(kvpro) {
    kvp.dbm->gf->DoDebug().Msg("<< Intializing Updation Script to Update >>");
}

void TUpdateMgrVerDetails::AddRec(const std::string& vno, const std::string& progname, const std::string& sql) {
    // Each record has its own allocation, so pointers such as v stay valid when tv grows and moves
    // its elements. Tverupd has no constructor taking three strings, hence the braced temporary.
    tv.push_back(std::make_unique<Tverupd>(Tverupd{vno, progname, sql}));
    // v follows the newest record without owning it, and dangles once that record leaves tv.
    v = tv.back().get();
}

// Flattens the list into one record per key: 7.3 has five keys and gives five records in a row
// with the same verno. Nothing is cleared first, so a second call would queue every step twice.
void TUpdateMgrVerDetails::addRecord() {
    for (const TVersionSteps& version : VersionList())
        for (const char* key : version.keys) AddRec(version.verno, key, "");
}

// Appends to what the caller's list already holds. These short forms are not entries of the
// version list, so IsListedVersion refuses them.
void TUpdateMgrVerDetails::addpatchrecord(std::vector<std::string>& sl) {
    sl.push_back("10.1");
    sl.push_back("10.2");
}

// Needs addRecord to have run: with tv empty no update is found. The flag is only ever raised
// here, so a repeated call does not take back an earlier true.
void TUpdateMgrVerDetails::CheckForUpdate() {
    TGeneralFunctions& gf = *kvp.dbm->gf;
    TraceVersionLines(gf);
    const TVersionNumbers n = ReadVersionNumbers(gf);
    // A project level with the program or ahead of it ends the check, even if the list has later
    // entries.
    if (n.a >= n.b) return;
    // The project's own version does not make an update available, though a run repeats it.
    for (const auto& entry : tv) {
        const double d = gf.GetNumericVerNo(entry->verno);
        if (d > n.a && d >= n.c) {
            updateavailable = true;
            // One match settles the answer; which entry it was is not kept.
            return;
        }
    }
}

}  // namespace kv
