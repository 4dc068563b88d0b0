// src/upgrade/uUpdateMgr.cpp
//
// The manager's life, the walk over the version list and the dispatcher. The walk is
// bounded by the project's version and the file version only: entries above the
// program's version run as well, and the entries of the project's own version run again,
// which is why the record tells refusals that only say "already there" from failures.
#include "upgrade/uUpdateMgr.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "upgrade/uStructUpgrade.h"

namespace kv {

namespace {

// The version from which tstructs keeps its definitions in a blob column.
constexpr double kBlobDefinitionsVersion = 8000000;

// A step whose failure the list's own order gives: a later entry of the same run does its work again.
struct TMendedLater {
    // Compared with the lower-cased progname of the version list, so this and mendedBy must be
    // written in lower case or they match nothing.
    const char* key;
    const char* mendedBy;
    // Copied into the known field of the record that went wrong, so it reads as the explanation
    // shown beside the failure.
    const char* why;
};

// A pair takes effect only when the mending entry stands after the failing one in the version
// list; with the two the other way round the failure stays unexplained.
const TMendedLater kMendedLater[] = {
    {"updatestructtables", "updatestructtablesforvelmar98",
     "the definition tables it writes are completed at 9.8.0.0, and updatestructtablesforvelmar98 writes them "
     "again in this run"},
};

}  // namespace

// The provider is lent and kept by reference. Its dbm and gf must be set before construction,
// because the first trace line already goes through them without a check, and it must outlive the
// manager.
TupdateMgr::TupdateMgr(TKvProvider& kvpro) : kvp(kvpro) {
    Trace("<< Intializing Updation Script to Update >>");
    updVerDetails = std::make_unique<TUpdateMgrVerDetails>(kvp);
    remoteOpen = false;
    updVerDetails->addRecord();
    updVerDetails->CheckForUpdate();
    // A copy taken once: a later CheckForUpdate on updVerDetails does not reach this flag.
    updateavailable = updVerDetails->updateavailable;
    TUpdateMgrVerDetails::addpatchrecord(patchlist);
}

// The version details are released before the closing line is traced. The trace still goes through
// the provider's gf, so the provider has to be alive here.
TupdateMgr::~TupdateMgr() {
    updVerDetails.reset();
    Trace("<< End Updation >>");
}

void TupdateMgr::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

// The progress callback is optional. An unbound one is skipped, since calling an empty
// std::function would raise bad_function_call.
void TupdateMgr::Step() const {
    if (pb) pb();
}

// Picks the due entries first and runs them afterwards, so that what the whole run contains is
// known before the first step changes the database. When the project's version is equal to or
// above the program's, nothing is due, the blob conversion does not apply either, and the run
// comes back empty and not failed.
TUpdateRun TupdateMgr::execUpdate() {
    TUpdateRun run;
    Step();
    // These flags belong to one run. Without the reset, a second execUpdate on the same manager
    // would find structureUpgraded still set and UpgradeTStruct would skip its work.
    structureUpgraded = false;
    prodidupdated = false;
    TraceVersionLines(gf());
    const TVersionNumbers n = ReadVersionNumbers(gf());
    const auto& list = updVerDetails->tv;
    // Holds positions in the version list rather than the entries themselves, because
    // MarkMendedLater needs the position to look at what follows. The list's order is kept;
    // nothing is sorted here.
    std::vector<std::size_t> due;
    if (n.a < n.b)
        for (std::size_t i = 0; i < list.size(); ++i) {
            const double d = gf().GetNumericVerNo(list[i]->verno);
            // Both lower bounds include equality, and n.b is not tested. With n.a = 7900000, n.c =
            // 7600000 and n.b = 8000000, an entry at 7600000 is left out, while entries at 7900000
            // and at 8100000 both run.
            if (n.c <= d && n.a <= d) due.push_back(i);
        }
    // Only createlviewtable asks whether kvusers stood when the run began; a run without it
    // does not look, since a table found missing is noted in the error log.
    kvusersStood = std::any_of(due.begin(), due.end(),
                               [&](std::size_t i) { return LowerCase(list[i]->progname) == "createlviewtable"; }) &&
                   kvp.TableFound("kvusers");
    // Runs ahead of the list, so the due steps meet the blob column already in place. A project at
    // 7900000 going to 8000000 or higher passes here; one already at 8000000 does not. The entry
    // carries an empty version because no list entry stands behind it.
    if (n.b >= kBlobDefinitionsVersion && n.a < kBlobDefinitionsVersion)
        run.entries.push_back({"", "prodidupdate", RunStep("prodidupdate")});
    // Entries run one after another, and a failed one does not stop those behind it, since
    // RunEntry turns an exception into part of the record.
    for (const std::size_t i : due) {
        run.entries.push_back(RunEntry(*list[i]));
        // Marks the copy already stored in run.entries; a mark on a temporary would be lost. The
        // index is the entry's place in the full list, not in due.
        MarkMendedLater(run.entries.back().step, i);
    }
    // Asked only after the loop, when the records already carry the marks MarkMendedLater gave
    // them.
    run.failed = std::any_of(run.entries.begin(), run.entries.end(),
                             [](const TEntryRun& e) { return e.step.Failed(); });
    return run;
}

// Changes only the record's known text; the recorded failures stay. A record without trouble is
// left alone even if its key is in the table. The search starts at index + 1 and tests no
// versions, so it relies on the version list being in ascending order: in an unordered list a
// later entry might not be due, and the explanation would promise a repair that never runs.
void TupdateMgr::MarkMendedLater(TStepRecord& record, std::size_t index) const {
    if (!record.WentWrong()) return;
    const auto& list = updVerDetails->tv;
    for (const TMendedLater& known : kMendedLater) {
        if (LowerCase(list[index]->progname) != known.key) continue;
        // The walk runs every entry after this one: their versions are not below its own.
        for (std::size_t later = index + 1; later < list.size(); ++later)
            if (LowerCase(list[later]->progname) == known.mendedBy) record.known = known.why;
    }
}

// Carries out one list entry: the named step first, then the entry's own SQL. Either part may be
// empty, and an entry with neither yields a record holding just its key. The SQL runs even when
// the step recorded failures, but not when RunStep itself raised.
TEntryRun TupdateMgr::RunEntry(const Tverupd& entry) {
    Trace(">> Updating version " + entry.verno);
    Step();
    TEntryRun run{entry.verno, entry.progname, {}};
    // Gives the record a key before anything runs, for entries that have only SQL and for a
    // RunStep that raises before it can return a record.
    run.step.key = entry.progname;
    try {
        if (!entry.progname.empty()) {
            if (pbtm) pbtm("Executing " + entry.progname);
            // Replaces the whole record, key included. That is why the outcome of the SQL is
            // appended below, after this assignment; added earlier, it would be overwritten.
            run.step = RunStep(entry.progname);
        }
        if (!entry.sql.empty()) {
            TUpgradeStep statement(kvp, entry.progname);
            const TStatementOutcome& outcome = statement.RunAsWritten(entry.sql);
            Trace("Firing SQL :- " + entry.sql +
                  (outcome.ok ? " - <<OK>>" : " - <<error>> : " + outcome.message));
            run.step.statements.push_back(outcome);
        }
    } catch (const std::exception& e) {
        // What was recorded before the exception stays: if the SQL raises, the step's notes,
        // failures and statements are still there beside endError.
        run.step.ended = true;
        run.step.endError = e.what();
    }
    return run;
}

// ---- The dispatcher

const std::vector<TupdateMgr::TStepEntry>& TupdateMgr::StepTable() {
    // In the order the keys are tested; each key's step is built with its own unit.
    static const std::vector<TStepEntry> table = [] {
        // Built once, on the first lookup. The entries keep bare pointers to their keys, so a key
        // must be a string literal or something else that lives as long as the program.
        std::vector<TStepEntry> steps;
        // A key listed here has no body yet. A new step needs both a place in this list and a call
        // of set below.
        for (const char* key :
             {"update32", "update33", "upgradetstruct", "createpageorder", "alignmentcorrection", "updateprintform",
              "update731", "update733", "update736", "update741", "UpdatePorderOneTime", "updateimgtable",
              "update7444", "createformsizetable", "createlviewtable", "upgradetree", "upgraderelation",
              "createkvscheduler", "creategraphtable", "createpdfimagetable", "updatepdfformat", "createerrorlogtable",
              "createkvcustomviews", "createfillgriddeftable", "alterprintstable", "alterconnectiontable",
              "updateinbox", "createkvschematable", "alterpdfimagetable", "updatedependencies", "createkvpagedetail",
              "workflowrelated", "update7760", "update7763", "updateforaddfields", "createpopupsizes",
              "adddelegatetable", "alterkvusertable", "updatehistorytable", "adddelegatedtaskstable",
              "alterkvtaskstable", "updatepdfflagtotstructsxml", "createmultiselecttables", "createreportingto",
              "updpagetype", "createusersequencetable", "altersequencetable", "languageupdate", "addactiveflag",
              "createkvconstraints", "prodidupdate", "updatekvattachworkflow", "createkvmessagetable",
              "createuserprofiletables", "createkvsites", "createcolumnimportstruct", "deletefromkvschema",
              "createtableforlog", "createprintprmstable", "createpktsandlogtables", "createappslevelcolumn",
              "createwfrolescolumn", "createtablesforzuvinmssql", "createtablesforzuvinoracle",
              "createtableforpromotion", "alterkvpexchangetable", "alteroutboundtable", "createtablesforzuvinmysql",
              "inouttozuvinout", "altervelmarlogtable", "alterattachworkflowtbl", "createstructtables",
              "updatestructtables", "createsequence", "createaltervelmarlogtable", "createalterkvaudittable",
              "createalterkvlanguagetable", "alterkvpfldstable", "alterstructtables", "altervelmarlogtablefordbtime",
              "alterhistorytable", "createdueactinkvtasks", "alterkvusers", "createkvfastreportstables",
              "alterkvfastlink", "createimportdetailstables", "addcolfinalapproveindeltasks",
              "createpublishpropstable", "alterkvcustomviewstable", "createkvtranscontroltable", "createkvp_versions",
              "alterkvlanguage", "addleftfields", "altertableforsendrecvpkts", "createkvprintingtable",
              "createkvpcustomtypes", "createandaltertablesformassupdate", "alterkvpexchangetableforprefix",
              "addstructurefordigitalsignature", "alterkvpagestablefororvexa", "addtablesfordotnetchanges",
              "alterstructurefordigitalsignature", "alterpublishpropstable", "createtableforsqlperfomance",
              "addmacidinkvaudittable", "addfieldsinkvscheduler", "addfieldsiniviewsubtotals", "addfieldsiniviewsql",
              "addfieldsiniviewparams", "addfieldsiniviewbuttons", "addfieldsiniviewmain", "addfieldsiniviewcolumns",
              "createtableiviewhyperlink", "createtableiviewhypparamvalues", "addstructureforperfiviewchanges",
              "addfieldsinpublishpropstable", "createtableforreportjobs", "addfieldsinpublishpropstableforcloud",
              "createmysqlsequence", "adddebugfldinkvuserstable", "addfieldsinkvworkflowtable",
              "addfieldsfortstructprops", "alterconstraintsinkvattachworkflowtable", "alterconnectionandlogtable",
              "updatestructtablesforvelmar98", "createtstructtables", "addkvpclouddevsettingstable",
              "createnoderelatedtables", "createtablesforsearchmode", "addshortcutintokvpages",
              "addfieldsforworkflowmail", "addpublishdbversion", "addvelmarmobiletablechanges"})
            steps.push_back({key, false, nullptr});
        // Fills in the body of a key already listed. A key missing from the list changes nothing
        // and raises nothing, so a misspelt one shows itself only through the listed key left
        // without a body. The entry keeps the list's own pointer, because the string passed in is
        // gone after the call.
        const auto set = [&steps](const std::string& key, bool exact, TStepBody run) {
            for (TStepEntry& step : steps)
                if (key == step.key) step = {step.key, exact, run};
        };
        // These two were always compared as written: another case of them runs nothing.
        set("UpdatePorderOneTime", true, &TupdateMgr::UpdatePorderOneTime);
        set("updateimgtable", true, &TupdateMgr::UpdateImgTable);
        set("prodidupdate", false, &TupdateMgr::ProdIDUpdate);
        set("upgradetstruct", false, &TupdateMgr::UpgradeTStruct);
        // These keys share one body. RunTableStep receives nothing but the step, so the step is
        // its one source for telling which key it was started for.
        for (const char* key : {"createfillgriddeftable", "createpopupsizes", "createprintprmstable",
                                "createtableforpromotion", "alterkvpfldstable", "alterstructtables",
                                "createkvfastreportstables", "createpublishpropstable", "createkvp_versions",
                                "alterconnectiontable", "update7760", "update7763", "adddelegatetable",
                                "adddelegatedtaskstable", "alterkvtaskstable", "createmultiselecttables",
                                "createreportingto", "alterkvusertable", "createusersequencetable",
                                "languageupdate", "addactiveflag", "createkvconstraints",
                                "createcolumnimportstruct", "alterattachworkflowtbl", "createalterkvlanguagetable",
                                "createdueactinkvtasks", "createerrorlogtable", "createkvsites", "createtableforlog",
                                "createpktsandlogtables", "alterkvpexchangetable", "alteroutboundtable",
                                "inouttozuvinout", "altervelmarlogtable", "createaltervelmarlogtable",
                                "createalterkvaudittable", "altervelmarlogtablefordbtime",
                                "createimportdetailstables", "createtableforsqlperfomance",
                                "update32", "update33", "update731", "update733",
                                "update736", "update741", "update7444", "createformsizetable", "upgradetree",
                                "upgraderelation", "createkvscheduler", "creategraphtable", "createpdfimagetable",
                                "createkvcustomviews", "alterpdfimagetable", "updatekvattachworkflow",
                                "createkvmessagetable", "createuserprofiletables", "alterpublishpropstable",
                                "createkvpcustomtypes", "createandaltertablesformassupdate",
                                "adddebugfldinkvuserstable", "addfieldsinkvworkflowtable", "createtstructtables",
                                "addfieldsforworkflowmail", "addfieldsiniviewsubtotals", "addfieldsiniviewsql",
                                "addfieldsiniviewparams", "addfieldsiniviewbuttons", "addfieldsiniviewmain",
                                "createtableiviewhyperlink", "createtableiviewhypparamvalues",
                                "addfieldsiniviewcolumns", "alterkvpexchangetableforprefix", "addmacidinkvaudittable",
                                "addfieldsinkvscheduler", "addfieldsinpublishpropstableforcloud",
                                "addfieldsinpublishpropstable", "addkvpclouddevsettingstable",
                                "alterconnectionandlogtable", "addpublishdbversion", "addvelmarmobiletablechanges",
                                "createkvprintingtable", "addstructurefordigitalsignature",
                                "alterkvpagestablefororvexa", "addtablesfordotnetchanges",
                                "alterstructurefordigitalsignature", "createnoderelatedtables",
                                "createtablesforsearchmode", "addshortcutintokvpages"})
            set(key, false, &TupdateMgr::RunTableStep);
        set("addstructureforperfiviewchanges", false, &TupdateMgr::AddStructureForPerfIViewChanges);
        set("createmysqlsequence", false, &TupdateMgr::CreateMySqlSequence);
        set("createkvschematable", false, &TupdateMgr::CreateKvSchemaTable);
        set("deletefromkvschema", false, &TupdateMgr::DeleteFromKvSchema);
        set("createstructtables", false, &TupdateMgr::CreateStructTables);
        set("updatestructtables", false, &TupdateMgr::UpdateStructTables);
        set("alterkvfastlink", false, &TupdateMgr::AlterKvFastLink);
        set("createtableforreportjobs", false, &TupdateMgr::CreateTableForReportJobs);
        set("updateinbox", false, &TupdateMgr::UpdateInbox);
        set("alterkvcustomviewstable", false, &TupdateMgr::AlterKvCustomViewsTable);
        set("createpageorder", false, &TupdateMgr::CreatePageOrder);
        set("updpagetype", false, &TupdateMgr::UpdPageType);
        set("createkvpagedetail", false, &TupdateMgr::CreateKvPageDetail);
        set("alignmentcorrection", false, &TupdateMgr::AlignmentCorrection);
        set("updateprintform", false, &TupdateMgr::UpdatePrintForm);
        set("updatepdfflagtotstructsxml", false, &TupdateMgr::UpdatePdfFlagToTStructsXml);
        set("updatepdfformat", false, &TupdateMgr::UpdatePdfFormat);
        set("updateforaddfields", false, &TupdateMgr::UpdateForAddFields);
        set("createappslevelcolumn", false, &TupdateMgr::CreateAppsLevelColumn);
        set("createwfrolescolumn", false, &TupdateMgr::CreateWfRolesColumn);
        set("createsequence", false, &TupdateMgr::CreateSequence);
        set("altersequencetable", false, &TupdateMgr::AlterSequenceTable);
        set("addcolfinalapproveindeltasks", false, &TupdateMgr::AddColFinalApproveInDelTasks);
        set("alterkvusers", false, &TupdateMgr::AlterKvUsers);
        set("addleftfields", false, &TupdateMgr::AddLeftFields);
        set("createkvtranscontroltable", false, &TupdateMgr::CreateKvTransControlTable);
        set("alterkvlanguage", false, &TupdateMgr::AlterKvLanguage);
        set("createtablesforzuvinmssql", false, &TupdateMgr::CreateTablesForZuvinMsSql);
        set("createtablesforzuvinoracle", false, &TupdateMgr::CreateTablesForZuvinOracle);
        set("createtablesforzuvinmysql", false, &TupdateMgr::CreateTablesForZuvinMySql);
        set("altertableforsendrecvpkts", false, &TupdateMgr::AlterTableForSendRecvPkts);
        set("alterhistorytable", false, &TupdateMgr::AlterHistoryTable);
        set("updatehistorytable", false, &TupdateMgr::UpdateHistoryTable);
        set("createlviewtable", false, &TupdateMgr::CreateListViewTable);
        set("workflowrelated", false, &TupdateMgr::WorkflowRelated);
        set("alterprintstable", false, &TupdateMgr::AlterPrintsTable);
        set("updatedependencies", false, &TupdateMgr::UpdateDependencies);
        set("addfieldsfortstructprops", false, &TupdateMgr::AddFieldsForTStructProps);
        set("updatestructtablesforvelmar98", false, &TupdateMgr::UpdateStructTablesForVelmar98);
        set("alterconstraintsinkvattachworkflowtable", false, &TupdateMgr::AlterConstraintsInKvAttachWorkflowTable);
        // Stops a half-wired table at its first use instead of calling a null member pointer
        // later. After a throw the static stays uninitialised, so the next lookup builds the table
        // again and raises again.
        for (const TStepEntry& step : steps)
            if (!step.run) throw Exception(std::string("The upgrade step ") + step.key + " has no body");
        return steps;
    }();
    return table;
}

// Looks the key up and runs its body inside TUpgradeStep::Execute. A name that matches nothing
// gives a record with a note and no failure entry.
TStepRecord TupdateMgr::RunStep(const std::string& progname) {
    const std::string lower = LowerCase(progname);
    for (const TStepEntry& entry : StepTable()) {
        // An exact key is compared with the name as written, any other with its lower-cased form,
        // so the latter must be listed in lower case. "UpgradeTStruct" finds upgradetstruct,
        // whereas "updatepordeRonetime" does not find UpdatePorderOneTime and ends as unknown.
        if (entry.exact ? progname != entry.key : lower != entry.key) continue;
        // Passes the table's spelling of the key, so the record has the same key however the
        // version list wrote it.
        TStepRecord record = TUpgradeStep::Execute(kvp, entry.key, [this, &entry](TUpgradeStep& step) {
            step.OnProgress = pb;
            (this->*entry.run)(step);
        });
        if (record.ended) Trace(record.key + ": " + record.endError);
        return record;
    }
    TStepRecord unknown;
    unknown.key = progname;
    unknown.notes.push_back("no such step");
    return unknown;
}

// This key is not in StepTable, so a version list entry naming it would be answered with "no such
// step"; the step runs only through this method. An ended record is returned without the trace
// line RunStep would write.
TStepRecord TupdateMgr::CreateIViewTables() {
    return TUpgradeStep::Execute(kvp, "createiviewtables", [this](TUpgradeStep& step) {
        step.OnProgress = pb;
        RunCreateIViewTables(step);
    });
}

void TupdateMgr::UpgradeTStruct(TUpgradeStep& step) {
    // The version list may name this step several times. After one success the others only leave a
    // note, until execUpdate clears the flag for the next run.
    if (structureUpgraded) {
        step.record.notes.push_back("done earlier in this run");
        return;
    }
    step.Trace("Executing upgradeTstruct");
    TStructUpgrade upgrade;
    upgrade.kvp = &kvp;
    upgrade.pb = pb;
    // The upgrade writes straight into this step's record, so whatever it recorded before raising
    // is kept, and the failure added below follows it.
    upgrade.record = &step.record;
    try {
        upgrade.Execute();
    } catch (const std::exception& e) {
        // The next occurrence in the version list tries again.
        step.record.failures.push_back(std::string("the definition upgrade failed: ") + e.what());
        return;
    }
    // Reached whenever Execute returns without raising. Failures it merely recorded do not hold
    // the flag back, so later occurrences in the run are skipped in that case too.
    structureUpgraded = true;
}

// Runs the same table step as the list entry of that name, without a version or SQL around it, and
// can be called outside execUpdate.
TStepRecord TupdateMgr::CreateImportDetailsTables() { return RunStep("createimportdetailstables"); }

}  // namespace kv
