// src/runner/uMain.h
//
// The scheduled import runner: one run of the program over the import jobs that are
// due when it starts. `TfmMain` is the run's main session (database manager, settings
// object, logger, main evaluator) and runs each job through the steps it shares with the
// import-job runner (`TImportJob`).
//
//   command line + kvprops.xml ──FormShow──▶ connect ──▶ application variables
//     ──DoScheduledAction──▶ job tables ──claim (one transaction, rows locked)──▶ job query
//     for each job: ReadJobSettings ──▶ the job's steps (uImportJob.h): staging table,
//                   workers each followed by WorkerStartDelayMs (the last too), outcome and
//                   statuses
//     claimed jobs that never ran go back to the queue (empty status) at the end.
//   A claim is a status and a lock that every session of the run holds shared: a job
//   "inprogress" whose lock no session holds was left by a run that ended early, and the
//   next run claims it again, without the workers' shares that run stored.
//   StartSession and OpenProject (local properties, folders, connection, application
//   variables) are the start that the other programs over one project share.
//
// The posting that turns a worker's staged rows into transactions belongs to the action
// engine, a higher library: the program binds `CreateUpload` to it. A runner built without
// a binding (the runner's own tests) fails every worker's job with a clear error, so no
// job can end "Success" with rows never posted.
// Paths taken from job rows are confined to the import roots of kvprops.xml (element
// "importroots", one "root" child per folder; none named: the working folder and below).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "expr/UOmbrinEVAL.h"
#include "runner/uImportJob.h"

namespace kv {

class TfmMain : public TImportJob {
public:
    // FormCreate: the main session's database manager (settings object, connection
    // registry read from kvapps.xml) and a new logger.
    TfmMain();
    // FormClose.
    ~TfmMain() override;

    // The whole run; the program's exit status: 0 when the pass over the due jobs was made
    // (jobs that ended "Error" included), 1 when the run could not start (local settings,
    // project, connection), 2 when the job loop stopped on an error of its own.
    static constexpr int kExitStartFailed = 1;
    static constexpr int kExitLoopFailed = 2;
    int FormShow(const std::vector<std::string>& args);

    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TKvProvider> kvprovider;
    std::string pName;
    std::unique_ptr<TOmbrinEVAL> parser;  // the main evaluator
    std::string trace;
    std::string errorstr;
    std::string errstr;
    std::string ImpUserName;
    bool bMyJobs = false;
    // Why kvapps.xml could not be read when the session was made (shown then, on standard
    // error); the start logs it and ends the run.
    std::string ConnectionsError;

    // ---- Steps of the run
    // The start that every program over one project shares (it reads `trace`): the local
    // properties, the trace switch, the start path, the error log and the working
    // folders. The reason when the local properties cannot be read (logged), else "".
    std::string StartSession();
    // Connects to the project `pName` and loads the application variables; raises with
    // the reason when it cannot.
    void OpenProject();
    // The exit status once the start and the job loop are over, after the error line of a
    // start that failed (`errstr`); a failure whose text tells of an I/O error ends the run
    // as a normal one, with that line only.
    int EndOfRun();
    // A start that failed: the error log and standard error.
    void ReportStartFailure(const std::string& text);
    void ConnectToProject(const std::string& name);
    void LoadLocalProps();
    void LoadAppVariables();
    void AddKvGloVariables();
    void DoScheduledAction();
    std::string GetJobsTobeProcessed();
    std::string DoImportData(TXDS& row);
    void ReadJobSettings(TXDS& row);
    void FreeSessionObjects();

    // A folder named by a job row, resolved and checked against the import roots;
    // raises when it lies outside every root. The result ends with "/".
    std::string ConfinedFolder(const std::string& folder, const std::string& what) const;
    std::vector<std::string> ImportRoots() const;

protected:
    TDBManager& Manager() const override { return *dbm; }
    TKvProvider& Store() const override { return *kvprovider; }
    TEVAL& Converter() const override { return *parser; }

private:
    TEvalServices EvalServices() const;
    void RunJob(TXDS& row);
    void ReturnUnrunJobs(const std::vector<std::string>& claimed, const std::vector<std::string>& taken,
                         const std::string& why);
    // The session locks that mark this run's claims (see uMain_loop.cpp).
    bool ClaimLocks() const;
    std::string JobLockKey(const std::string& jobid) const;
    bool TakeJobLock(const std::string& jobid);
    void ReleaseAllClaimLocks();

    std::vector<std::string> fClaimed;
};

}  // namespace kv
