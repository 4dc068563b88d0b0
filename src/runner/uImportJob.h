// src/runner/uImportJob.h
//
// One import job from its settings to its outcome, shared by the scheduled runner
// (`TfmMain`, jobs from the queue) and the import-job runner that a script starts
// (`TKvImport`). Each fills the job's settings its own way; the steps after that are
// these, over the job tables that `TJobTables` names:
//
//   settings ──ImportData──▶ staging table + upload-jobs row ("inprogress")
//     [staging error: file to Fail/, job status "Error-…"]
//   RunStagedJob: starttime ──▶ workers 0..n-1 (TImpThread), each:
//                     own session ──connect (under Lock)──▶ structure store
//                     ──CreateUpload──▶ TScheduledUpload.DoCSVImportJob
//                     ──▶ job error text, or its six counters added (under Lock)
//   FinishJob: one transaction: queue status, upload row, the job's stored shares
//              forgotten ──commit──▶ file moved to Success/ or Fail/ ──▶ staging table dropped
//
// A scheduled job keeps, in its stored-shares table, a row for each worker whose share is
// stored, with the share's six counters: the worker's post script writes it last, in the
// transaction that stores the share. A run that takes again a job cut short starts no
// worker for those shares (the file and the thread count fix which groups each worker
// gets) and adds their counters to its own, so the outcome is the whole job's; it fails
// the job when the file or the thread count is no longer what stored them. A job whose
// every share is stored is finished from those rows alone, before any staging (its file,
// when still in place, read only for its digest).
//
// The final writes commit before the file moves. A run that ends between the two leaves
// a job that is over with its file still in the data folder: nothing takes it again. A run
// that ends before the commit (or whose commit fails) leaves the job "inprogress", its
// shares' rows and its file where they were, so the next run takes it again and either
// finishes it from the rows or stores the shares still missing from the file.
//
// The job error, the counters and the lock belong to the job object, never to the
// program: two jobs may run at once on two threads (two scripts each starting an
// import), and each job's workers see only their own job.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "expr/UParse.h"
#include "platform/db/ConnectionStock.h"
#include "platform/rtl/CsvReader.h"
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

// The statement that records a worker's share as stored, made from the share's six
// counters in the order of TImportCounters; unset where the job keeps no stored shares.
using TShareStoredMark = std::function<std::string(const std::array<std::int32_t, 6>& counters)>;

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
    // The job belongs to the import-job runner: its row is read from KvImpDataUploadJobs
    // and the posting writes the runner's failed-records and ping tables.
    bool ForKvImportFunc = false;
    std::string errmsg;          // "@error*…" after a failed posting
    TImportCounters Counters;    // InsCnt … FailedCount, in that order
    // The values of no-duplicate fields that the job's transactions have put into their
    // scripts, shared by all workers of the job; lent by the job for its length.
    TJobUniqueValues* JobUniqueValues = nullptr;
    // The statement that the worker's post script runs last, in the transaction that
    // stores the share, recording the share and its counters as stored (unset: none).
    TShareStoredMark ShareStoredMark;
};

// Makes the upload object of one worker over the worker's own structure store.
using TScheduledUploadFactory = std::function<std::unique_ptr<TScheduledUpload>(TKvProvider& kvp)>;

// The tables one kind of job keeps: the upload-jobs row the workers read, the job's own
// status row, and every table made when missing, in the order they are made.
struct TJobTables {
    std::string UploadJobs;
    std::string Jobs;
    std::string JobsTransid;  // the target column of `Jobs`
    std::vector<std::string> Created;
    // The table of the workers' shares stored by runs of a job not finished yet ("": none kept).
    std::string StoredShares;
};

// A column of a job table that a table made by an older runner may lack.
struct TJobColumn {
    const char* name;
    const char* type;  // the structure store's type letter
    int width;
};

extern const TJobTables kRunnerJobTables;
extern const TJobTables kKvImportJobTables;

// A part of a job's data file that loads beside the others: where its first record
// begins, that record's number and how many records the part holds.
struct TLoadPart {
    std::uint64_t offset;
    std::int64_t line;
    long long first, count = 0;
};

// A part's partition of the staging table, and what makes the partitions within it that
// hold each worker's rows (empty: none), which the part's own connection runs before its COPY.
struct TPartPartition {
    std::string name;
    std::string workers;
};

class TImportJob;

class TImpThread {
public:
    TImpThread(TImportJob& job, const std::string& ConnectStr, pugi::xml_node Localprops, std::uint32_t ThreadNo);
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
    // The run's claim of the job, held by the worker's session too (see TImportJob::RunLock).
    void HoldRunLock(TGeneralFunctions& gf);
    void CopySessionSettings(TDBManager& dbm);
    void PrepareLogger(TGeneralFunctions& gf);
    void Trace(TGeneralFunctions& gf, const std::string& line) const;
    std::string Name() const { return "Thread no." + std::to_string(ThreadNo); }

    TImportJob& fJob;
    std::thread fThread;
};

class TImportJob {
public:
    explicit TImportJob(const TJobTables& tables);
    virtual ~TImportJob() = default;
    TImportJob(const TImportJob&) = delete;
    TImportJob& operator=(const TImportJob&) = delete;

    const TJobTables Tables;
    // The job belongs to the import-job runner: its workers trace through the caller's
    // logger and set the upload job's flag, and its steps only trace their errors.
    bool ForKvImportFunc = false;

    pConnection connection = nullptr;
    std::string ActName;
    std::string ImpJobId;
    std::string Transid;
    std::string PrimaryFld, GroupFld;
    std::string MapFields;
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
    // A file whose rows are dealt by a group field loads in parts of at least
    // LoadPartBytes, each over a connection of its own, at most LoadStreams at once: the
    // server reads each COPY on one core.
    std::uint64_t LoadPartBytes = 8u << 20;
    std::size_t LoadStreams = DefaultLoadStreams();
    std::string Select_Script;
    TImportCounters Counters;
    std::string ImpSuccPath, ImpFailPath;
    std::string ImpFileExtn;
    std::string ImpFileNameWOExtn;
    TImpProcessMode ImpProcessMode = TImpProcessMode::pmProcessWithError;
    // The arguments of the advisory lock by which a run claims the job ("": no claim lock).
    // Each worker's session holds it shared beside the run's main session, so the job stays
    // claimed for as long as any session of the run lives, a statement still under way on
    // the server after the program died included.
    std::string RunLock;

    // Bound by the action engine; unbound, every worker fails its job.
    TScheduledUploadFactory CreateUpload;
    // Pause after starting each worker (milliseconds).
    int WorkerStartDelayMs = 0;
    // Folder under which the workers keep their traces and error logs ("/" at the end).
    std::string WorkerPath;

    // ---- Shared with the workers, guarded by Lock.
    std::mutex Lock;
    void SetJobError(const std::string& text);
    std::string JobError();
    // Adds a worker's counters unless a worker of the job has already failed; false when it did not add them.
    bool AddCountersUnlessFailed(const TImportCounters& c);
    // A line of a worker through the job's own logger, one writer at a time.
    void WorkerTrace(const std::string& line);
    TGeneralFunctions& MainSession() const { return gf(); }

    // ---- Steps of a job
    // Settings (by `readSettings`) and staging; "" or "Error-" + the error text.
    std::string ImportData(const std::function<void()>& readSettings);
    // A job whose staging failed: its file to Fail/ and the result as its status.
    void FailStaging(const std::string& result);
    // The job's upload row, when the staging wrote one, "Failed" with the result.
    void FailUploadRow(const std::string& result);
    // Start time, the workers, and their counters or job error.
    void RunStagedJob();
    void FinishJob();
    // What records worker `worker`'s share as stored (unset when the job keeps none).
    TShareStoredMark ShareStoredMark(std::int32_t worker) const;
    // The data file `name` in `folder` ("/" at the end): extension, base name, success and
    // failure folders; `ImportFile` becomes its path. The file is not read here: a workbook
    // is saved as CSV (which `ImportFile` then names) only by a job that stages it.
    void SetDataFile(const std::string& folder, const std::string& name);
    // No data file yet: until SetDataFile, a failure of the job moves nothing.
    void ClearDataFile();
    // Raises, naming the file, when `path` is the data file of a queued job that has not
    // run yet (uImportJob_queue.cpp).
    void RefuseQueuedJobsFile(const std::string& path);
    void CheckThreadCount() const;
    // The folder the workers write their post scripts to can take files; raises naming it.
    void CheckScriptFolder() const;
    void CheckDatabaseKind() const;

    // ---- Staging (uImportJob_staging.cpp, uImportJob_load.cpp)
    virtual void UpdateBackgroundAction();
    void DropTempTable();
    // Where the target's structure definition comes from: the session's structure store unless set.
    TGetStructure StructureSource;
    std::string GetTableTimeStamp() const;
    std::string GetColumnDefinition(const std::string& name, const std::string& type, int width) const;
    static std::string GetLoaderColumnDefinition(const std::string& name, const std::string& type, int width);
    // The select list C, the CREATE list D and the load list L of the named columns.
    void StagingColumns(const std::vector<std::string>& names, std::string& C, std::string& D, std::string& L);
    std::string CreateTempTableAndUploadDataFromCSV(const std::string& D, const std::string& L);
    void UpdateIntoKVEJobs(const std::string& table, const std::string& script);
    void RetireEarlierUploadRows(const std::string& ofThisStaging);
    void CallStoredProc();
    std::string GetTableColumnList(const std::string& table);
    void AddStatusColumns();
    // Adds to `table` those of `columns` it lacks; raises naming the server's refusal.
    void AddMissingColumns(const std::string& table, std::span<const TJobColumn> columns);
    // The SQL*Loader control file and the batch line that would run it (no password in it).
    std::string LoaderControlText(const std::string& table, const std::string& L) const;
    std::string LoaderBatchText(const std::string& controlFile) const;
    void RunHiddenProcess(const std::string& commandFile);
    // Lines of the data file before its first record: the header rows, and at least
    // the names line when the names come from the file.
    std::uint32_t LinesBeforeData() const;
    void checkForUploadKveJobsTables();
    bool JobTableFound(const std::string& table);
    // The status writers: these log their failure and go on; the Write… forms raise it.
    void UpdateKvImpJobsStatus(const std::string& jobid, const std::string& status);
    void UpdateKVEJobsStatus(const std::string& jobid, const std::string& status, const std::string& remarks);
    void WriteKvImpJobsStatus(const std::string& jobid, const std::string& status);
    void WriteKVEJobsStatus(const std::string& jobid, const std::string& status, const std::string& remarks);
    void UpdateKvDataLoadJobTaskTime(const std::string& jobid, const std::string& ttransid, const std::string& column,
                                     const std::string& actname);
    void MoveImportFile(const std::string& kind);
    std::string GetImportResultText() const;

    // The runner's own error line: date and time, application, user, tag, text.
    void LogError(const std::string& tag, const std::string& text);
    // A file the finished job could not move: its line goes to the error log whoever runs
    // the job, and for kvimport to standard error too (once: a line the log refused is
    // printed as such).
    void ReportUnmovedFile(const std::string& text);
    void Trace(const std::string& line);
    // The error line, blank-framed trace line of a job loop's error.
    void ReportLoopError(const std::string& text);

protected:
    // The session the job runs in: its database manager, its structure store, and the
    // evaluator that saves workbooks as CSV.
    virtual TDBManager& Manager() const = 0;
    virtual TKvProvider& Store() const = 0;
    virtual TEVAL& Converter() const = 0;
    TGeneralFunctions& gf() const { return *Manager().gf; }
    // A query of the job's bookkeeping, opened on the session's connection.
    std::unique_ptr<TXDS> NewQuery(const std::string& sql);
    // A statement of the job's bookkeeping, through the session's structure store.
    void ExecSQL(const std::string& sql);
    // An error line of a step that the scheduled runner logs and the import-job runner only traces.
    void StepError(const std::string& tag, const std::string& text);
    db::Connection& Link() const;

    std::string fImportFileName;  // the data file's name as the job gives it
    bool fCsvMade = false;        // the job saved its workbook as the CSV beside it
    std::string fUploadRowTable;  // the table named by the job's upload row, once written

private:
    void RunWorkers(TJobUniqueValues& unique);
    std::string ErrorLine(const std::string& tag, const std::string& text) const;
    // Writes a line into the error log; the reason when the log refused it, else "".
    std::string WriteErrorLine(const std::string& line);
    // A line the error log refused, on standard error with the log named.
    void PrintUnloggedLine(const std::string& line, const std::string& why);
    // A workbook job's workbook saved as the CSV beside it, which becomes `ImportFile`.
    void SaveWorkbookAsCsv();
    bool IsWorkbook() const { return ImpFileExtn == ".xls" || ImpFileExtn == ".xlsx"; }
    // Logs the failure of a status writer's `write` and goes on.
    void Reported(const std::string& writer, const std::function<void()>& write);

    // What a job ends with: the queue's status, the upload row's status and remarks, and
    // whether it succeeded (its file goes to Success/ and its staging table is dropped).
    struct TOutcome {
        bool success;
        std::string jobStatus, uploadStatus, remarks;
    };
    TOutcome Outcome();
    // The outcome's queue status and upload row, and the job's stored shares forgotten, in
    // one transaction; false, logged, when it did not commit.
    bool WriteOutcome(const TOutcome& outcome);

    // Stored shares (uImportJob_shares.cpp).
    // One row of the stored-shares table.
    struct TStoredShare {
        std::int32_t worker = -1;
        std::string threads, digest, uploadRow;
        std::optional<TImportCounters> counters;  // none: stored by a runner that kept no counters
    };
    // Reads the rows of the shares earlier runs of the job stored, before anything is staged.
    void ReadStoredShares();
    // Whether the rows hold every share of the job, of its file when that is still in
    // place: the job then ends from them alone, in the upload row of the last staging that
    // stored a share (which becomes `TempTableName`).
    bool EveryShareStored();
    // The counters of a table made by an older runner.
    void AddShareCountColumns();
    // The shares an earlier run of the job stored, their counters added to the job's: false,
    // with the job's error set, when they cannot be known for this file and thread count.
    bool TakeEarlierShares();
    // " " and what the earlier runs stored, for the upload row's remarks; "" when nothing.
    std::string EarlierSharesRemark() const;
    // Deletes the job's rows of the stored-shares table once its status is no longer
    // "inprogress"; raises.
    void ForgetStoredShares();
    // The digest of what fixes the deal of the job's groups to its workers.
    std::string DealDigest() const;
    // Staging
    std::vector<std::string> FileColumnNames();
    std::vector<std::string> TableColumns(const std::string& table);
    // Creates the staging table `table` of the CREATE list D and loads the file into it.
    long long LoadWithCopy(const std::string& table, const std::string& D, const std::string& L);
    // How many parts a file of `bytes` loads in.
    std::size_t LoadPartsFor(const std::string& table, std::uint64_t bytes);
    // Whether each part of a load has a partition for each worker's rows.
    bool PartitionsByWorker() const;
    static constexpr std::int32_t kMostWorkerPartitions = 16;
    // The table, with a partition for each part; the parts' partitions, in the parts' order.
    std::vector<TPartPartition> CreatePartitionedTable(const std::string& table, const std::string& D,
                                                       const std::vector<TLoadPart>& parts);
    static std::size_t DefaultLoadStreams();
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

    // The workers' log-ins (their sessions, loaders and row readers), done while the file
    // is staged; those no worker took are closed when the workers are done.
    static constexpr std::size_t kLinksPerWorker = 3;
    std::unique_ptr<db::ConnectionStock> fWorkerLinks;

    std::string fJobError;
    std::mutex fTraceLock;
    std::vector<TStoredShare> fStoredShares;   // as read before staging
    bool fEveryShareStored = false;            // the job ends from its stored shares alone
    bool fEarlierCountsUnknown = false;        // a stored share kept no counters
    std::vector<std::int32_t> fEarlierShares;  // workers whose shares an earlier run stored
    std::string fEarlierSharesNote;
    std::string fDealDigest;
    bool fSharesKnown = false;  // the stored shares were read and fit this run
    bool fRowNumbered = false;  // the staging table keeps each row's place in the file
    bool fRowsDealt = false;    // the load gave every row its worker
};

// The CREATE TABLE text of one of the job tables for a database kind ("" for none).
std::string JobTableCreateText(const std::string& table, const std::string& kind);

// Whether an error must end an import worker at once: an access violation, or a lost
// database connection as the settings object recognises it (which also writes the text
// to the day's import error file).
bool IsAbnormalWorkerError(TGeneralFunctions& gf, const std::string& message);

}  // namespace kv
