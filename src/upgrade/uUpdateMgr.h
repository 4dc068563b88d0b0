// src/upgrade/uUpdateMgr.h
//
// `TupdateMgr`, the upgrade manager: it brings a project database from the version the
// project records to the version of the running program, and answers what each step did.
//
//   create ──version list, CheckForUpdate──▶ updateavailable
//   execUpdate ──(b >= 8.0, a < 8.0: prodidupdate first)──▶ each entry d >= a, d >= c:
//              ">> Updating version " ──RunStep(key)──▶ TStepRecord ──(sql)──▶ TUpdateRun
//   CheckforPatches ──KvpDefStructs/<kind folder>/Patches/ScriptsForUpgrade/──▶ PatchFiles
//   ExecutePatchFilesList ──RunPatches(path)──▶ the host runs each script
//   ProdIDUpdate: tstructs.props text ──copy to tmp_tstructs, drop, add blob──▶ ProdIDUpgrade
//                 re-saves every definition (read from tmp_tstructs) in the compressed form
//   DownGradeVersion: tmp_tstructs ──▶ tstructs     DeleteLocalStructs: the cache files go
//
// The manager never writes the project's version: the host decides from the run record.
// Progress and the current step are callbacks the host may bind; messages go to the ui
// layer's message sink. Single-threaded: everything runs on the caller's thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"
#include "upgrade/uUpdateMgrVerDetails.h"
#include "upgrade/uUpgradeRecord.h"
#include "upgrade/uUpgradeStep.h"

namespace kv {

using TRunPatches = std::function<void(const std::string& path)>;

class TupdateMgr {
public:
    explicit TupdateMgr(TKvProvider& kvpro);
    ~TupdateMgr();
    TupdateMgr(const TupdateMgr&) = delete;
    TupdateMgr& operator=(const TupdateMgr&) = delete;

    TUpdateRun execUpdate();
    // Deletes the files of the project's structure cache; its subfolders stay.
    void DeleteLocalStructs();
    // Restores tstructs from its copy tmp_tstructs.
    TStepRecord DownGradeVersion();
    // Re-saves every stored tstruct definition, read from tstructs when `chkupdate` is set,
    // else from tmp_tstructs; false when one failed.
    bool ProdIDUpgrade(bool chkupdate);
    // Collects the patch files that apply into PatchFiles; false when one is missing.
    bool CheckforPatches();
    // Hands each collected patch file to RunPatches; raises when it is not bound.
    void ExecutePatchFilesList();
    TStepRecord CreateIViewTables();
    TStepRecord CreateImportDetailsTables();

    std::unique_ptr<TUpdateMgrVerDetails> updVerDetails;
    bool structureUpgraded = false;
    bool prodidupdated = false;
    TKvProvider& kvp;
    bool structtablescreated = false;
    bool structtablescreatedforkvp98 = false;
    // Whether kvusers stood when the run began: a table the run made holds no user's choice.
    bool kvusersStood = false;
    // Whether the project was made from sql/, as the host's record says: its kvpages holds
    // the page tree in its own columns beside pagetype from the start.
    bool sqlFolderLayout = false;
    std::vector<std::string> patchlist;
    std::vector<std::string> PatchFiles;
    // The names of the patch files that apply but were not found, after CheckforPatches.
    std::vector<std::string> MissingPatchFiles;
    std::function<void()> pb;                        // stepped once per unit of work
    bool remoteOpen = false;
    bool updateavailable = false;
    std::function<void(const std::string&)> pbtm;    // "Executing " and the step key
    TRunPatches RunPatches;
    // The definition a step works through; none is left when a step ends.
    std::unique_ptr<TStructDef> sdef;

private:
    // A column a step adds through the store: name, type letter, width.
    struct TColumnSpec {
        const char* name;
        const char* type;
        int width;
    };
    using TStepBody = void (TupdateMgr::*)(TUpgradeStep&);
    struct TStepEntry {
        const char* key;
        bool exact;  // compared as written, not lower-cased
        TStepBody run;
    };
    static const std::vector<TStepEntry>& StepTable();

    TStepRecord RunStep(const std::string& progname);
    TEntryRun RunEntry(const Tverupd& entry);
    // Marks a record that went wrong as known when a later entry of the list (entry `index`
    // is its own) mends it in the same run.
    void MarkMendedLater(TStepRecord& record, std::size_t index) const;
    void Step() const;
    TGeneralFunctions& gf() const { return *kvp.dbm->gf; }
    void Trace(const std::string& line) const;

    // The steps (uUpdateMgr_tstructs.cpp and the later step units).
    void UpgradeTStruct(TUpgradeStep& step);
    // Definition, page and report tables (uUpdateMgr_tables.cpp).
    void RunTableStep(TUpgradeStep& step);
    void CreateKvSchemaTable(TUpgradeStep& step);
    void DeleteFromKvSchema(TUpgradeStep& step);
    void CreateStructTables(TUpgradeStep& step);
    void UpdateStructTables(TUpgradeStep& step);
    void AlterKvFastLink(TUpgradeStep& step);
    void CreateTableForReportJobs(TUpgradeStep& step);
    void RunCreateIViewTables(TUpgradeStep& step);
    // Database procedures and MySQL's connection counter (uUpdateMgr_procedures.cpp).
    void AddStructureForPerfIViewChanges(TUpgradeStep& step);
    void CreateMySqlSequence(TUpgradeStep& step);
    // The inbox page and report (uUpdateMgr_inbox.cpp).
    void UpdateInbox(TUpgradeStep& step);
    // One custom-view document per list view (uUpdateMgr_customviews.cpp).
    void AlterKvCustomViewsTable(TUpgradeStep& step);
    bool SplitCustomViewsTable(TUpgradeStep& step);
    void SplitCustomViews(TUpgradeStep& step);
    // Pages and the page order (uUpdateMgr_pages.cpp).
    // Whether kvpages keeps the page tree in its own columns, levelno standing, and levelno or
    // type filled for some page, or sql/'s layout with pagetype (noted on the step): the
    // page-order conversions have nothing to do then.
    bool PageTreeInColumns(TUpgradeStep& step);
    void CreatePageOrder(TUpgradeStep& step);
    void UpdatePorderOneTime(TUpgradeStep& step);
    void UpdPageType(TUpgradeStep& step);
    void CreateKvPageDetail(TUpgradeStep& step);
    // Stored definitions and images (uUpdateMgr_definitions.cpp).
    void AlignmentCorrection(TUpgradeStep& step);
    void UpdatePrintForm(TUpgradeStep& step);
    void UpdatePdfFlagToTStructsXml(TUpgradeStep& step);
    void UpdateImgTable(TUpgradeStep& step);
    void UpdatePdfFormat(TUpgradeStep& step);
    void ProdIDUpdate(TUpgradeStep& step);
    void UpdateForAddFields(TUpgradeStep& step);
    // Adds the missing `columns` to the primary table of every stored tstruct.
    void AddWorkflowColumns(TUpgradeStep& step, const std::vector<TColumnSpec>& columns);
    void CreateAppsLevelColumn(TUpgradeStep& step);
    void CreateWfRolesColumn(TUpgradeStep& step);
    void CreateSequence(TUpgradeStep& step);
    void AlterSequenceTable(TUpgradeStep& step);
    void AddColFinalApproveInDelTasks(TUpgradeStep& step);
    void AlterKvUsers(TUpgradeStep& step);
    void AddLeftFields(TUpgradeStep& step);
    void CreateKvTransControlTable(TUpgradeStep& step);
    void AlterKvLanguage(TUpgradeStep& step);
    // kvpexchange, inbound and outbound as the step for `forKind` creates them.
    void CreateExchangeTables(TUpgradeStep& step, const std::string& forKind);
    void CreateTablesForZuvinMsSql(TUpgradeStep& step);
    void CreateTablesForZuvinOracle(TUpgradeStep& step);
    void CreateTablesForZuvinMySql(TUpgradeStep& step);
    void AlterTableForSendRecvPkts(TUpgradeStep& step);
    // The history table of a tracked tstruct as statements name it, its definition held
    // in sdef; "" when the tstruct is not tracked. Raises when it cannot be loaded.
    std::string HistoryTable(const std::string& name);
    void AlterHistoryTable(TUpgradeStep& step);
    // The change histories, one row per record (uUpdateMgr_history.cpp).
    void UpdateHistoryTable(TUpgradeStep& step);
    void ConvertHistoryTable(TUpgradeStep& step, const std::string& table, const std::string& bare,
                             const std::string& folder);
    // Answers a refused create of the new layout: the live table again from its copy. Raises.
    void RestoreHistoryTable(TUpgradeStep& step, const std::string& table, const std::string& work);
    void ConvertHistoryRecords(TUpgradeStep& step, const std::string& table, const std::string& bare,
                               const std::string& folder);
    void ConvertHistoryRecord(const std::string& id, const std::string& table, const std::string& bare,
                              const std::string& folder);
    // Whether the table has the column, in any letter case; the name has passed TableFound.
    bool ColumnFound(const std::string& table, const std::string& column);
    // Whether the column stands and some row holds a value in it: then the values are the
    // users' own, and an UPDATE that gives the column its first values must not run again.
    bool ColumnFilled(const std::string& table, const std::string& column);
    bool PropsColumnIsBlob();
    enum class TColumnKind { Missing, Blob, Other };
    TColumnKind ColumnKindOf(const std::string& table, const std::string& column);
    // Base tables of the oldest versions and series-3 definition tables (uUpdateMgr_base.cpp).
    void CreateListViewTable(TUpgradeStep& step);
    void ConvertImages(TUpgradeStep& step);
    // Each image that has no blob yet from imgtmp into img through a work file; false, with
    // the failure recorded, when one is left waiting.
    bool CopyImagesToBlob(TUpgradeStep& step);
    void WorkflowRelated(TUpgradeStep& step);
    void AlterPrintsTable(TUpgradeStep& step);
    // The name of the table's primary key on MS SQL; "" when none could be read.
    std::string PrimaryKeyOnMsSql(TUpgradeStep& step, const std::string& table);
    void UpdateDependencies(TUpgradeStep& step);
    void AddFieldsForTStructProps(TUpgradeStep& step);
    void UpdateStructTablesForVelmar98(TUpgradeStep& step);
    // The definition-tables writer over every stored tstruct, once the tables are ready.
    void RewriteStructTables(TUpgradeStep& step, bool tablesReady);
    void AlterConstraintsInKvAttachWorkflowTable(TUpgradeStep& step);
    // Drops `drop` and creates `create` in its place: on PostgreSQL in one transaction,
    // elsewhere each in its own; false when nothing changed, and a refused create after
    // the drop raises naming the copy.
    bool Replace(TUpgradeStep& step, const std::string& drop, const std::string& create,
                 const std::string& keptIn);
    // The statements in one transaction (when none is open); false, rolled back, at the first refusal.
    bool RunInTransaction(TUpgradeStep& step, const std::vector<std::string>& statements);
    // `work` in one transaction (when none is open): committed, or rolled back when it raises.
    void InOneTransaction(const std::function<void()>& work);
    bool UpgradeDefinitions(const pugi::xml_document& list, bool chkupdate, TStepRecord* record);
    long long RowCount(const std::string& table);
    bool HasRow(const std::string& sql);
    // Each row of the query, on a buffered dataset of its own.
    void EachRow(const std::string& sql, const std::function<void(TXDS& row)>& each);
};

}  // namespace kv
