// src/runner/uMain.h
//
// The scheduled import runner: one run of the program over the import jobs that are
// due when it starts. `TfmMain` is the run's main session (database manager, settings
// object, logger, main evaluator); `TImpThread` is one worker with a session of its own.
//
//   command line + kvprops.xml ──FormShow──▶ connect ──▶ application variables
//     ──DoScheduledAction──▶ job tables ──claim (one transaction, rows locked)──▶ job query
//     for each job: ReadJobSettings ──▶ UpdateBackgroundAction (staging table)
//                   ──▶ workers 0..n-1, started WorkerStartDelayMs apart, each:
//                         own session ──connect (under Lock)──▶ structure store
//                         ──CreateUpload──▶ TScheduledUpload.DoCSVImportJob
//                         (the job's set of kept no-duplicate values lent to each)
//                         ──▶ job error text, or its six counters added (under Lock)
//                   ──▶ file moved to Success/ or Fail/ ──▶ statuses in the job tables
//     claimed jobs that never ran go back to the queue (empty status) at the end.
//
// The posting that turns a worker's staged rows into transactions belongs to the action
// engine, a higher library: the program binds `CreateUpload` to it. A runner built without
// a binding (the runner's own tests) fails every worker's job with a clear error, so no
// job can end "Success" with rows never posted.
// Paths taken from job rows are confined to the import roots of kvprops.xml (element
// "importroots", one "root" child per folder; none named: the working folder and below).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/CsvReader.h"
#include "expr/UParse.h"
#include "runner/uGroupDeal.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uJobUniqueValues.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"

namespace kv {

// The six import counters, kept together and added as one block.
struct TImportCounters {
    std::int32_t InsCnt = 0, UpdCnt = 0, InsCntWithErr = 0, UpdCntWithErr = 0, TotCnt = 0, FailedCount = 0;
    void Add(const TImportCounters& other);
};

// What a worker needs of the action engine's upload job: set up, run once, read back.
class TScheduledUpload {
public:
    virtual ~TScheduledUpload() = default;
    virtual std::string GetUserGroup(const std::string& uname) = 0;
    virtual void DoCSVImportJob() = 0;

    bool isScheduled = false;
    std::string schActName;
    std::string Start_ThreadID, End_ThreadID;
    std::string KestoImportPath;
    bool IgnoreFldException = false;
    bool OnlyAppend = true;
    std::string ImpJobid;
    TImpProcessMode ImpProcessMode = TImpProcessMode::pmProcessWithError;
    std::string errmsg;          // "@error*…" after a failed posting
    TImportCounters Counters;    // InsCnt … FailedCount, in that order
    // The values of no-duplicate fields that the job's transactions have put into their
    // scripts, shared by all workers of the job; lent by the job for its length.
    TJobUniqueValues* JobUniqueValues = nullptr;
};

// Makes the upload object of one worker over the worker's own structure store.
using TScheduledUploadFactory = std::function<std::unique_ptr<TScheduledUpload>(TKvProvider& kvp)>;

class TfmMain;

class TImpThread {
public:
    TImpThread(TfmMain& form, const std::string& ConnectStr, pugi::xml_node Localprops, std::uint32_t ThreadNo);
    ~TImpThread();
    TImpThread(const TImpThread&) = delete;
    TImpThread& operator=(const TImpThread&) = delete;

    void Start();
    void WaitFor();

    std::uint32_t ThreadNo;
    std::string ConnectStr;
    pConnection connection = nullptr;
    pugi::xml_node Localprops;
    std::string UsrName;
    TJobUniqueValues* JobUniqueValues = nullptr;  // the job's, lent

private:
    void Execute();
    void Run();
    // Connects the worker's session; after a successful connect `kvprovider` holds its store.
    void ConnectToProject(TDBManager& dbm, std::unique_ptr<TKvProvider>& kvprovider);
    void CopySessionSettings(TDBManager& dbm);
    void PrepareLogger(TGeneralFunctions& gf);
    void Trace(TGeneralFunctions& gf, const std::string& line) const;

    TfmMain& fForm;
    std::thread fThread;
};

class TfmMain {
public:
    // FormCreate: the main session's database manager (settings object, connection
    // registry read from kvapps.xml) and a new logger.
    TfmMain();
    // FormClose.
    virtual ~TfmMain();
    TfmMain(const TfmMain&) = delete;
    TfmMain& operator=(const TfmMain&) = delete;

    // The whole run; the program's exit status (0 after a run that could start).
    int FormShow(const std::vector<std::string>& args);

    std::unique_ptr<TDBManager> dbm;
    pConnection connection = nullptr;
    std::unique_ptr<TKvProvider> kvprovider;
    std::string pName;
    std::string ActName;
    std::unique_ptr<TOmbrinEVAL> parser;  // the main evaluator
    std::string trace;
    std::string errorstr;
    std::string errstr;
    std::string ImpJobId;
    std::string Transid;
    std::string PrimaryFld, GroupFld;
    std::string MapFields;
    std::string ImpUserName;
    std::string FldSeperator;
    std::string ProcName;
    bool TextQulifier = false;
    bool MapInFile = false;
    std::uint32_t HeaderRows = 0;
    std::int32_t ThreadCount = 0;
    std::string KestoImportPath;
    std::string ImportFilePath;
    std::string ImportFile;
    std::string TempTableName;
    bool BindToTstruct = true, IgnoreFldException = false, OnlyAppend = true;
    std::uint32_t StdColWidth = 500;
    // The memory that the group values of a job's file may take while the load deals
    // them to the workers; more values wait in the database.
    std::size_t GroupDealMemory = TGroupDeal::kMemoryBudget;
    std::string Select_Script;
    TImportCounters Counters;
    std::string ImpSuccPath, ImpFailPath;
    std::string ImpFileExtn;
    std::string ImpFileNameWOExtn;
    bool bMyJobs = false;
    TImpProcessMode ImpProcessMode = TImpProcessMode::pmProcessWithError;

    // Bound by the action engine; unbound, every worker fails its job.
    TScheduledUploadFactory CreateUpload;
    // Pause after starting each worker; kvprops.xml "workerstartdelay" (milliseconds).
    int WorkerStartDelayMs = 5000;
    // Folder of the workers' traces and error logs (the program's folder, "/" at the end).
    std::string ProgramPath;

    // ---- Shared with the workers, guarded by Lock.
    std::mutex Lock;
    void SetJobError(const std::string& text);
    std::string JobError();
    // Adds a worker's counters unless a worker of the job has already failed.
    void AddCountersUnlessFailed(const TImportCounters& c);

    // ---- Steps of the run
    void ConnectToProject(const std::string& name);
    void LoadLocalProps();
    void LoadAppVariables();
    void AddKvGloVariables();
    void DoScheduledAction();
    std::string GetJobsTobeProcessed();
    std::string DoImportData(TXDS& row);
    void ReadJobSettings(TXDS& row);
    // ---- Staging (uMain_staging.cpp, uMain_load.cpp)
    virtual void UpdateBackgroundAction();
    void DropTempTable();
    // Where the target's structure definition comes from: the structure store unless set before connecting.
    TGetStructure StructureSource;
    std::string GetTableTimeStamp() const;
    std::string GetColumnDefinition(const std::string& name, const std::string& type, int width) const;
    static std::string GetLoaderColumnDefinition(const std::string& name, const std::string& type, int width);
    std::string CreateTempTableAndUploadDataFromCSV(const std::string& D, const std::string& L);
    void UpdateIntoKVEJobs(const std::string& table, const std::string& script);
    void CallStoredProc();
    std::string GetTableColumnList(const std::string& table);
    void AddStatusColumns();
    // The SQL*Loader control file and the batch line that would run it (no password in it).
    std::string LoaderControlText(const std::string& table, const std::string& L) const;
    std::string LoaderBatchText(const std::string& controlFile) const;
    void RunHiddenProcess(const std::string& commandFile);
    // Lines of the data file before its first record: the header rows, and at least
    // the names line when the names come from the file.
    std::uint32_t LinesBeforeData() const;
    void checkForUploadKveJobsTables();
    void UpdateKvImpJobsStatus(const std::string& jobid, const std::string& status);
    void UpdateKVEJobsStatus(const std::string& jobid, const std::string& status, const std::string& remarks);
    void UpdateKvDataLoadJobTaskTime(const std::string& jobid, const std::string& ttransid, const std::string& column,
                                     const std::string& actname);
    void MoveImportFile(const std::string& kind);
    std::string GetImportResultText() const;
    void FreeSessionObjects();

    // The runner's own error line: date and time, application, user, tag, text.
    void LogError(const std::string& tag, const std::string& text);
    void Trace(const std::string& line);

    // A folder named by a job row, resolved and checked against the import roots;
    // raises when it lies outside every root. The result ends with "/".
    std::string ConfinedFolder(const std::string& folder, const std::string& what) const;
    std::vector<std::string> ImportRoots() const;

protected:
    // A query of the runner's own bookkeeping, opened on the main session's connection.
    std::unique_ptr<TXDS> NewQuery(const std::string& sql);
    // A statement of the runner's bookkeeping, through the session's structure store.
    void ExecSQL(const std::string& sql);

private:
    TGeneralFunctions& gf() const { return *dbm->gf; }
    // The main session's link to the project database.
    db::Connection& Link() const;
    TEvalServices EvalServices() const;
    void RunJob(TXDS& row);
    void FinishJob();
    void RunWorkers(TJobUniqueValues& unique);
    void ReturnUnrunJobs(const std::vector<std::string>& claimed, const std::vector<std::string>& taken);
    void CheckDatabaseKind() const;
    // Staging
    std::vector<std::string> FileColumnNames();
    // The select list C, the CREATE list D and the load list L of the named columns.
    void StagingColumns(const std::vector<std::string>& names, std::string& C, std::string& D, std::string& L);
    std::vector<std::string> TableColumns(const std::string& table);
    long long LoadWithCopy(const std::string& table, const std::string& L);
    // The data file open at its first record; `skipped`: the lines before it that were there.
    std::unique_ptr<CsvReader> OpenDataRecords(char separator, std::uint32_t& skipped) const;
    // The place of the group field among the loaded columns when the load deals the rows
    // to the workers itself; -1 when the thread-numbering procedure must.
    int DealtColumn(const std::vector<std::string>& columns) const;
    // The staging table's comment that says its rows were dealt by the group field.
    std::string DealtMark(std::int32_t workers) const;
    void LoadWithOracleLoader(const std::string& table, const std::string& L);
    void CheckThreadOrder();
    // Whether the numbering routine kept the workers the load gave the rows.
    bool DealtRowsKept();
    void CheckFitsUploadJobs(const std::vector<std::pair<std::string, std::string>>& values);

    std::string fJobError;
    std::string fImportFileName;  // the data file's name as the job row gives it
    std::vector<std::string> fClaimed;
    bool fRowNumbered = false;  // the staging table keeps each row's place in the file
    bool fRowsDealt = false;    // the load gave every row its worker
};

// The CREATE TABLE text of one of the runner's job tables for a database kind ("" for none).
std::string JobTableCreateText(const std::string& table, const std::string& kind);

// Whether an error must end an import worker at once: an access violation, or a lost
// database connection as the settings object recognises it (which also writes the text
// to the day's import error file).
bool IsAbnormalWorkerError(TGeneralFunctions& gf, const std::string& message);

}  // namespace kv
