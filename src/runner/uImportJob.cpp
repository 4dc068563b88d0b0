// The steps of one import job after its settings: staging result, workers, outcome,
// file moves and the statuses of its job tables (see uImportJob.h).
#include "runner/uImportJob.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/os/Files.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxWorkers = 21;
constexpr int kStatusWidth = 250;
constexpr int kRemarksWidth = 1000;

// The job tables the runner keeps for itself: name and CREATE text per kind family.
// Their structure-name columns are as wide as a target's name in the job queue.
struct JobTable {
    const char* name;
    const char* oracle;
    const char* mssql;
    const char* postgre;
};

const JobTable kJobTables[] = {
    {"KvDataUploadJobs",
     "Create table KvDataUploadJobs(jobid varchar2(30),Ttransid varchar2(15),dnstructure varchar2(15),actname "
     "varchar2(15),temptablename varchar2(63),primaryfield varchar2(30),groupfield varchar2(30), selectscript "
     "varchar2(4000),username varchar2(20),createdon date,updatedon date,starttime date,endtime date,status "
     "varchar2(50),remarks varchar2(1000))",
     "Create table KvDataUploadJobs(jobid varchar(30),Ttransid varchar(15),dnstructure varchar(15),actname "
     "varchar(15),temptablename varchar(63),primaryfield varchar(30),groupfield varchar(30), selectscript "
     "varchar(4000),username varchar(20),createdon datetime,updatedon datetime,starttime datetime,endtime "
     "datetime,status varchar(50),remarks varchar(1000))",
     "Create table KvDataUploadJobs(jobid varchar(30),Ttransid varchar(15),dnstructure varchar(15),actname "
     "varchar(15),temptablename varchar(63),primaryfield varchar(30),groupfield varchar(30), selectscript "
     "varchar(4000),username varchar(20),createdon timestamp,updatedon timestamp,starttime timestamp,endtime "
     "timestamp,status varchar(50),remarks varchar(1000))"},
    {"KvFailedRecords",
     "Create table KvFailedRecords(jobid varchar2(30),Ttransid varchar2(15),Recordid Number(15),primaryfield "
     "varchar2(500),status varchar2(4000),createdon date,MapName varchar2(10),ParentTransid varchar2(15), "
     "ParentRecordid Number(15))",
     "Create table KvFailedRecords(jobid varchar(30),Ttransid varchar(15),Recordid numeric(15),primaryfield "
     "varchar(500),status varchar(4000),createdon datetime,MapName varchar(10),ParentTransid varchar(15), "
     "ParentRecordid numeric(15))",
     "Create table KvFailedRecords(jobid varchar(30),Ttransid varchar(15),Recordid numeric(15),primaryfield "
     "varchar(500),status varchar(4000),createdon timestamp,MapName varchar(10),ParentTransid varchar(15), "
     "ParentRecordid numeric(15))"},
    {"kvappping",
     "create table kvappping (Ttransid varchar2(15),JobID varchar2(30),application varchar2(10),threadno "
     "varchar2(3),username varchar2(30),pingedon varchar2(25),status varchar2(30),remarks varchar2(4000))",
     "create table kvappping (Ttransid varchar(15),JobID varchar(30),application varchar(10),threadno "
     "varchar(3),username varchar(30),pingedon varchar(25),status varchar(30),remarks varchar(4000))",
     "create table kvappping (Ttransid varchar(15),JobID varchar(30),application varchar(10),threadno "
     "varchar(3),username varchar(30),pingedon varchar(25),status varchar(30),remarks varchar(4000))"},
    // A worker's share stored by a run of a job not finished yet: the job, its upload row (by
    // its table), the worker, the thread count, the digest of what dealt the groups and the
    // share's six counters (kShareCountColumns, added to a table an older runner made).
    {"KvStoredShares",
     "create table KvStoredShares (jobid varchar2(30),Ttransid varchar2(15),temptablename varchar2(63),threadno "
     "varchar2(3),threadcount Number(2),filedigest varchar2(64),inscnt Number(10),updcnt Number(10),inscntwitherr "
     "Number(10),updcntwitherr Number(10),totcnt Number(10),failedcount Number(10))",
     "create table KvStoredShares (jobid varchar(30),Ttransid varchar(15),temptablename varchar(63),threadno "
     "varchar(3),threadcount numeric(2),filedigest varchar(64),inscnt numeric(10),updcnt numeric(10),inscntwitherr "
     "numeric(10),updcntwitherr numeric(10),totcnt numeric(10),failedcount numeric(10))",
     "create table KvStoredShares (jobid varchar(30),Ttransid varchar(15),temptablename varchar(63),threadno "
     "varchar(3),threadcount numeric(2),filedigest varchar(64),inscnt numeric(10),updcnt numeric(10),inscntwitherr "
     "numeric(10),updcntwitherr numeric(10),totcnt numeric(10),failedcount numeric(10))"},
};

// The import-job runner's own job table: one row per run of an import definition.
const char kKvImpJobsColumns[] =
    "jobid varchar2(30),sessionid varchar2(30),jobdate date,kvimpdefname varchar2(100),act_script_name "
    "varchar2(30),kvimptransid varchar2(10),kvimptextqualifier varchar2(1),kvimpmapinfile varchar2(1),"
    "kvimpheaderrows numeric(10),kvimpprimayfield varchar2(50),kvimpgroupfield varchar2(50),kvimpfieldseperator "
    "varchar2(1),kvimpmapfields varchar2(2000),kvimpthreadcount numeric(2),kvimpprocname varchar2(100),"
    "kvimpbindtotstruct varchar2(1),kvimpstdcolumnwidth numeric(5),kvimpignorefldexception varchar2(1),"
    "kvimponlyappend varchar2(1),kvimpprocessmode varchar2(30),dbdirpath varchar2(250),filename varchar2(500),"
    "threadcount numeric(2),username varchar2(20),status varchar2(500)";

// The import-job runner's tables have the columns of the scheduled runner's.
struct TableTwin {
    const char* name;
    const char* twin;
};

const TableTwin kTwins[] = {{"KvImpDataUploadJobs", "KvDataUploadJobs"},
                            {"KvImpFailedRecords", "KvFailedRecords"},
                            {"KvImpAppPing", "kvappping"}};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The Oracle text on another kind: "varchar2" as "varchar", "date" as "datetime" or "timestamp".
std::string KindTypes(const std::string& oracle, const std::string& kind) {
    if (kind == "oracle") return oracle;
    const std::string date = kind == "postgre" ? "timestamp" : kind == "ms sql" || kind == "mysql" ? "datetime" : "";
    if (date.empty()) return "";
    return Replaced(Replaced(oracle, "varchar2", "varchar"), " date,", " " + date + ",");
}

// The condition that picks one import's row of an upload-jobs table: the imports of one
// script share the script's job id, and each has a row of its own, by its table.
std::string UploadRowOf(const std::string& jobid, const std::string& ttransid, const std::string& table) {
    return "jobid = " + QuotedStr(jobid) + " and Ttransid = " + QuotedStr(ttransid) +
           " and temptablename = " + QuotedStr(table);
}

}  // namespace

const TJobTables kRunnerJobTables{"KvDataUploadJobs", "KvImportJobs", "Ttransid",
                                  {"KvDataUploadJobs", "KvFailedRecords", "kvappping", "KvStoredShares"},
                                  "KvStoredShares"};
const TJobTables kKvImportJobTables{"KvImpDataUploadJobs", "kvimpjobs", "KvImptransid",
                                    {"KvImpDataUploadJobs", "KvImpFailedRecords", "KvImpAppPing", "kvimpjobs"}};

std::string JobTableCreateText(const std::string& table, const std::string& kind) {
    if (SameText(table, "kvimpjobs")) {
        const std::string columns = KindTypes(kKvImpJobsColumns, kind);
        return columns.empty() ? "" : "CREATE TABLE kvimpjobs(" + columns + ")";
    }
    for (const TableTwin& t : kTwins)
        if (SameText(t.name, table)) return Replaced(JobTableCreateText(t.twin, kind), t.twin, t.name);
    for (const JobTable& t : kJobTables) {
        if (!SameText(t.name, table)) continue;
        if (kind == "oracle") return t.oracle;
        if (kind == "ms sql" || kind == "mysql") return t.mssql;
        if (kind == "postgre") return t.postgre;
    }
    return "";
}

void TImportCounters::Add(const TImportCounters& o) {
    InsCnt += o.InsCnt;
    UpdCnt += o.UpdCnt;
    InsCntWithErr += o.InsCntWithErr;
    UpdCntWithErr += o.UpdCntWithErr;
    TotCnt += o.TotCnt;
    FailedCount += o.FailedCount;
}

TImportJob::TImportJob(const TJobTables& tables) : Tables(tables) {}

// ---- Logging

void TImportJob::Trace(const std::string& line) { gf().DoDebug().Msg(line); }

std::string TImportJob::ErrorLine(const std::string& tag, const std::string& text) const {
    return DateTimeToStr(Now(), gf().FormatSettings) + "\\" + gf().AppName + "\\" + gf().username + tag + text;
}

std::string TImportJob::WriteErrorLine(const std::string& line) {
    try {
        gf().DoDebug().Log(line);
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

void TImportJob::PrintUnloggedLine(const std::string& line, const std::string& why) {
    std::fprintf(stderr, "kvimport: cannot write the error log %s (%s): %s\n", gf().DoDebug().Kvp_logfname.c_str(),
                 why.c_str(), gf().DoDebug().Masked(line).c_str());
}

void TImportJob::LogError(const std::string& tag, const std::string& text) {
    const std::string line = ErrorLine(tag, text);
    // A log that cannot be written (a full disk, a folder gone) must not end the step
    // that reports: the line goes where the operator still sees it, with the file named.
    if (const std::string why = WriteErrorLine(line); !why.empty()) PrintUnloggedLine(line, why);
}

void TImportJob::ReportUnmovedFile(const std::string& text) {
    const std::string line = ErrorLine("\\uMain\\MoveImportFile -", text);
    const std::string why = WriteErrorLine(line);
    // Inside the action engine the run is a server's, whose terminal no operator reads.
    if (ForKvImportFunc) return;
    if (!why.empty()) PrintUnloggedLine(line, why);
    else std::fprintf(stderr, "kvimport: %s\n", gf().DoDebug().Masked(text).c_str());
}

void TImportJob::StepError(const std::string& tag, const std::string& text) {
    if (!ForKvImportFunc) LogError(tag, text);
}

void TImportJob::WorkerTrace(const std::string& line) {
    std::lock_guard<std::mutex> hold(fTraceLock);
    Trace(line);
}

void TImportJob::ReportLoopError(const std::string& text) {
    LogError("\\uMain\\DoScheduledAction -", text);
    if (Trim(text).empty()) return;
    Trace("");
    LogError("\\uMain\\DoScheduledAction - ", text);
    Trace("");
}

// ---- Shared with the workers

void TImportJob::SetJobError(const std::string& text) {
    std::lock_guard<std::mutex> hold(Lock);
    fJobError = text;
}

std::string TImportJob::JobError() {
    std::lock_guard<std::mutex> hold(Lock);
    return fJobError;
}

bool TImportJob::AddCountersUnlessFailed(const TImportCounters& c) {
    std::lock_guard<std::mutex> hold(Lock);
    if (!fJobError.empty()) return false;
    Counters.Add(c);
    return true;
}

// ---- SQL of the job's bookkeeping

db::Connection& TImportJob::Link() const { return *connection->Link(); }

std::unique_ptr<TXDS> TImportJob::NewQuery(const std::string& sql) {
    auto q = std::make_unique<TXDS>("xds", connection, &gf());
    q->SetSqlText(sql);
    q->open();
    return q;
}

void TImportJob::ExecSQL(const std::string& sql) { Store().ExecSQL(sql, "", "", false); }

namespace {

// Runs that start at once each find a job table missing and race to make it. PostgreSQL can
// refuse the loser ("type ... already exists") before the winner's table is visible, so
// there the finding and making are done one run at a time, under a lock of the server
// session that the connection's end releases too.
class TJobTablesLock {
public:
    TJobTablesLock(db::Connection& link, bool postgres) : fLink(postgres ? &link : nullptr) {
        if (fLink) fLink->Query(std::string("select pg_advisory_lock(hashtext('") + kLockName + "'))");
    }
    ~TJobTablesLock() {
        try {
            if (fLink) fLink->Query(std::string("select pg_advisory_unlock(hashtext('") + kLockName + "'))");
        } catch (const std::exception&) {
            // A connection gone has released the lock with itself.
        }
    }
    TJobTablesLock(const TJobTablesLock&) = delete;
    TJobTablesLock& operator=(const TJobTablesLock&) = delete;

private:
    static constexpr const char* kLockName = "kvimport job tables";
    db::Connection* fLink;
};

}  // namespace

bool TImportJob::JobTableFound(const std::string& table) {
    // Asked of the catalog on PostgreSQL: opening a missing table there would put a
    // "does not exist" line into the error log of every first run, as if it had failed.
    if (gf().dbase != "postgre") return Store().TableFound(table);
    return NewQuery("select to_regclass(" + QuotedStr(LowerCase(table)) + ") is not null as found")
               ->fieldbyname("found")
               ->value == "t";
}

void TImportJob::checkForUploadKveJobsTables() {
    try {
        const TJobTablesLock oneRunAtATime(Link(), gf().dbase == "postgre");
        for (const std::string& table : Tables.Created) {
            if (JobTableFound(table)) continue;
            try {
                ExecSQL(JobTableCreateText(table, gf().dbase));
            } catch (const Exception&) {
                // Made meanwhile by another run (on Oracle) or another program: only a table
                // still missing fails the check.
                if (!JobTableFound(table)) throw;
            }
        }
        if (!Tables.StoredShares.empty()) AddShareCountColumns();
    } catch (const Exception& e) {
        Trace(" Error while updating checkForUploadKveJobsTables : " + e.Message());
        StepError("\\uMain\\checkForUploadKveJobsTables -", e.Message());
    }
}

void TImportJob::CheckScriptFolder() const {
    // Found out here, before anything is loaded, rather than by every worker at its end
    // with a bare "permission denied".
    const std::string folder = KestoImportPath.empty() ? WorkerPath + "Temp/" : KestoImportPath;
    const std::string why = os::WritableFolderError(folder);
    if (why.empty()) return;
    if (!KestoImportPath.empty())
        throw Exception("The job's script folder (DBDirPath) " + folder + " cannot be written: " + why);
    throw Exception("The post scripts of a job without DBDirPath are written to " + folder +
                    ", which cannot be written: " + why + ". Make the folder " + WorkerPath +
                    " writable for the user that runs kvimport, or set the job's DBDirPath");
}

void TImportJob::CheckDatabaseKind() const {
    const std::string kind = gf().dbase;
    if (kind != "oracle" && kind != "postgre")
        throw Exception("Scheduled imports run on Oracle and PostgreSQL databases only; the project's database is " +
                        kind);
}

void TImportJob::CheckThreadCount() const {
    if (ThreadCount < 1 || ThreadCount > kMaxWorkers)
        throw Exception("The thread count " + std::to_string(ThreadCount) + " is outside 1 to " +
                        std::to_string(kMaxWorkers));
}

// ---- The job

void TImportJob::SetDataFile(const std::string& folder, const std::string& name) {
    const size_t dot = name.rfind('.');
    ImpFileExtn = dot == std::string::npos ? "" : LowerCase(name.substr(dot));
    ImpFileNameWOExtn = dot == std::string::npos ? name : name.substr(0, dot);
    ImportFilePath = folder;
    ImpSuccPath = ImportFilePath + "Success/";
    ImpFailPath = ImportFilePath + "Fail/";
    for (const std::string& f : {ImpSuccPath, ImpFailPath}) {
        std::error_code ec;
        fs::create_directories(f, ec);
    }
    // Before the workbook becomes the job's file, so that the refusal moves neither file.
    if (IsWorkbook()) RefuseQueuedJobsFile(ImportFilePath + ImpFileNameWOExtn + ".csv");
    fImportFileName = name;
    ImportFile = ImportFilePath + name;
}

void TImportJob::SaveWorkbookAsCsv() {
    if (!IsWorkbook()) return;
    const std::string csv = ImpFileNameWOExtn + ".csv";
    const std::string why = Converter().ConvertExcelToCSVFile(ImportFilePath, fImportFileName, ImportFilePath, csv);
    if (!why.empty()) throw Exception(why);
    fCsvMade = true;
    ImportFile = ImportFilePath + csv;
}

void TImportJob::ClearDataFile() {
    for (std::string* field : {&ImportFile, &fImportFileName, &ImportFilePath, &ImpSuccPath, &ImpFailPath, &ImpFileExtn,
                               &ImpFileNameWOExtn, &TempTableName, &fUploadRowTable})
        field->clear();
    fCsvMade = false;
}

std::string TImportJob::ImportData(const std::function<void()>& readSettings) {
    Trace("Importing data");
    fEveryShareStored = false;
    try {
        readSettings();
        ReadStoredShares();
        fEveryShareStored = EveryShareStored();
        if (fEveryShareStored) {
            // Nothing of the job is left to store: it ends from what its shares' rows say,
            // wherever its file now lies.
            fCsvMade = IsWorkbook();  // the run that stored the shares saved it beside the workbook
            Trace("Every share of job " + ImpJobId + " was stored by an earlier run: the job ends from their counts");
            return "";
        }
        SaveWorkbookAsCsv();
        CheckScriptFolder();
        if (gf().dbase == "postgre" && ThreadCount > 0)
            fWorkerLinks = std::make_unique<db::ConnectionStock>(Link(), kLinksPerWorker * ThreadCount);
        UpdateBackgroundAction();
    } catch (const Exception& e) {
        const std::string result = "Error-" + e.Message();
        Trace("Error in importing data into temporary table for jobid " + ImpJobId + "-" + e.Message());
        StepError("\\uMain\\DoImportData -", result);
        return result;
    }
    Trace("Imported data into temporary table successfully for jobid " + ImpJobId);
    return "";
}

void TImportJob::FailStaging(const std::string& result) {
    fWorkerLinks.reset();
    MoveImportFile("f");
    UpdateKvImpJobsStatus(ImpJobId, result);
    FailUploadRow(result);
}

void TImportJob::FailUploadRow(const std::string& result) {
    // A staging that failed after the job's upload row was written leaves that row for no
    // worker: it fails with the job instead of staying "inprogress".
    if (fUploadRowTable.empty()) return;
    TempTableName = fUploadRowTable;  // the row is found by the table it names
    UpdateKVEJobsStatus(ImpJobId, "Failed", result);
}

void TImportJob::RunStagedJob() {
    UpdateKvDataLoadJobTaskTime(ImpJobId, Transid, "starttime", ActName);
    SetJobError("");
    Counters = TImportCounters{};
    if (TakeEarlierShares()) {
        TJobUniqueValues unique;
        RunWorkers(unique);
    }
    fWorkerLinks.reset();
}

void TImportJob::RunWorkers(TJobUniqueValues& unique) {
    std::vector<std::unique_ptr<TImpThread>> workers;
    for (std::int32_t n = 0; n < ThreadCount; ++n) {
        if (std::find(fEarlierShares.begin(), fEarlierShares.end(), n) != fEarlierShares.end()) continue;
        workers.push_back(std::make_unique<TImpThread>(*this, connection->ConnectionName, gf().LocalProps, n));
        workers.back()->UsrName = gf().username;
        workers.back()->JobUniqueValues = &unique;
        workers.back()->Start();
        if (WorkerStartDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(WorkerStartDelayMs));
    }
    for (auto& worker : workers) worker->WaitFor();
}

void TImportJob::FinishJob() {
    const TOutcome outcome = Outcome();
    // The database first (see uImportJob.h): until it says the job is over, the job keeps
    // its file in place for the run that takes it again.
    if (!WriteOutcome(outcome)) return;
    MoveImportFile(outcome.success ? "s" : "f");
    // Outside the transaction: on Oracle a DROP commits whatever is open.
    if (outcome.success) DropTempTable();
}

TImportJob::TOutcome TImportJob::Outcome() {
    std::string jobError = JobError();
    const std::string result = GetImportResultText() + EarlierSharesRemark();
    if (jobError.empty() && fEarlierCountsUnknown)
        jobError = "The counts of the shares stored by an earlier run of the job are unknown (a kvimport that kept "
                   "none stored them), so whether the job succeeded cannot be told; counted without them: " +
                   result;
    else if (!jobError.empty())
        jobError += EarlierSharesRemark();
    if (!jobError.empty()) {
        // The operator reads the run's own error log first; the workers' logs lie under the
        // program's folder, and a worker's failure (a target table without sourceid, say)
        // would otherwise be only there and in the upload row.
        StepError("\\uMain\\DoScheduledAction - ", "Job " + ImpJobId + " failed: " + jobError);
        return {false, "Error", "Failed", jobError};
    }
    if (Counters.FailedCount <= 0) return {true, "Success", "Success", result};
    return {false, "Error", "Failed", result};
}

bool TImportJob::WriteOutcome(const TOutcome& outcome) {
    try {
        // A run that dies inside leaves all of it undone, never a queue that says the job is
        // over beside an upload row "inprogress" and shares' rows that a re-queue would skip.
        db::RunAsOneUnit(Link(), "kv_job_outcome", [&] {
            WriteKvImpJobsStatus(ImpJobId, outcome.jobStatus);
            WriteKVEJobsStatus(ImpJobId, outcome.uploadStatus, outcome.remarks);
            ForgetStoredShares();
        });
        return true;
    } catch (const Exception& e) {
        const std::string why = "The outcome of job " + ImpJobId + " (" + outcome.jobStatus +
                                ") could not be written: the job stays in progress, its data file where it is, "
                                "for the next run to end: " +
                                e.Message();
        Trace(why);
        StepError("\\uMain\\DoScheduledAction -", why);
        return false;
    }
}

// ---- Files and statuses

void TImportJob::MoveImportFile(const std::string& kind) {
    if (fImportFileName.empty()) return;
    const std::string target = kind == "s" ? ImpSuccPath : ImpFailPath;
    // The file keeps the name it has on disk: its extension is lower-cased only to be
    // recognised, and on a case-sensitive file system the lower-cased name is another file.
    std::vector<std::string> names{fImportFileName};
    // Only a CSV the job made goes with its workbook: one that was there before belongs to
    // someone else.
    if (fCsvMade) names.push_back(ImpFileNameWOExtn + ".csv");
    for (const std::string& N : names) {
        std::error_code ec;
        // A job ended from its stored shares may find its file already moved by the run
        // that stored them.
        if (fEveryShareStored && !fs::exists(ImportFilePath + N, ec)) continue;
        fs::rename(ImportFilePath + N, target + N, ec);
        if (ec == std::errc::cross_device_link) {
            fs::copy_file(ImportFilePath + N, target + N, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::remove(ImportFilePath + N, ec);
        }
        if (!ec) continue;
        Trace("Error in Moving file " + N + " from " + ImportFilePath + " to " + target + ". Error code " +
              std::to_string(ec.value()));
        // The job's outcome is written already and stays: a file left in the data folder is
        // the operator's to move, so the operator is told, also with tracing off. A file that
        // is not there (the job failed for want of it) is left nowhere.
        std::error_code there;
        if (fs::exists(ImportFilePath + N, there))
            ReportUnmovedFile("The file " + N + " of job " + ImpJobId + " could not be moved from " + ImportFilePath +
                              " to " + target + ": " + ec.message());
    }
}

std::string TImportJob::GetImportResultText() const {
    const TImportCounters& c = Counters;
    auto n = [](std::int32_t v) { return std::to_string(v); };
    if (ImpProcessMode == TImpProcessMode::pmStopOnError && c.FailedCount > 0) return "Error in record no:" + n(c.TotCnt);
    if (ImpProcessMode != TImpProcessMode::pmProcessWithError)
        return "Total Records:" + n(c.TotCnt) + ", Inserted:" + n(c.InsCnt) + ", Updated:" + n(c.UpdCnt) +
               ", Failed:" + n(c.FailedCount);
    return "Total Records:" + n(c.TotCnt) + ", Inserted:" + n(c.InsCnt) + ", Updated:" + n(c.UpdCnt) +
           ", Inserted with error:" + n(c.InsCntWithErr) + ", Updated with error:" + n(c.UpdCntWithErr);
}

void TImportJob::Reported(const std::string& writer, const std::function<void()>& write) {
    try {
        write();
    } catch (const Exception& e) {
        Trace(" Error while updating " + writer + " : " + e.Message());
        StepError("\\uMain\\" + writer + " -", e.Message());
    }
}

void TImportJob::UpdateKvImpJobsStatus(const std::string& jobid, const std::string& status) {
    Reported("UpdateKvImpJobsStatus", [&] { WriteKvImpJobsStatus(jobid, status); });
}

void TImportJob::UpdateKVEJobsStatus(const std::string& jobid, const std::string& status, const std::string& remarks) {
    Reported("UpdateKVEJobsStatus", [&] { WriteKVEJobsStatus(jobid, status, remarks); });
}

void TImportJob::WriteKvImpJobsStatus(const std::string& jobid, const std::string& status) {
    if (gf().dbase != "oracle" && gf().dbase != "postgre") return;
    // Bound: a staging error's text ends up in the status and may hold any character.
    // A run without a target stored it as null (or empty): its row must still get its status.
    TXDS x("xds", connection, &gf());
    const std::string& target = Tables.JobsTransid;
    // Only the row still in progress: the imports of one script share its job id, and an
    // earlier one's outcome stays.
    x.SetSqlText("Update " + Tables.Jobs + " set status = :s where jobid = :j and status = 'inprogress' and " +
                 (Transid.empty() ? "(" + target + " is null or " + target + " = '')" : target + " = :t"));
    x.AssignParam(0, gf().DoDebug().MaskedToWidth(status, kStatusWidth), "c");
    x.AssignParam(1, jobid, "c");
    if (!Transid.empty()) x.AssignParam(2, Transid, "c");
    x.execsql();
}

void TImportJob::WriteKVEJobsStatus(const std::string& jobid, const std::string& status, const std::string& remarks) {
    if (gf().dbase != "oracle" && gf().dbase != "postgre") return;
    const std::string T = gf().dbase == "oracle" ? ", updatedon = sysdate " : ", updatedon = now() ";
    // The remarks may hold an error text, a Windows path among them.
    ExecSQL("Update " + Tables.UploadJobs + " set status =" + gf().SqlTextLiteral(gf().dbase, status) +
            ", remarks = " + gf().SqlTextLiteral(gf().dbase, gf().DoDebug().MaskedToWidth(remarks, kRemarksWidth)) + T +
            " where " + UploadRowOf(jobid, Transid, TempTableName));
}

void TImportJob::UpdateKvDataLoadJobTaskTime(const std::string& jobid, const std::string& ttransid,
                                          const std::string& column, const std::string& actname) {
    try {
        std::string F;
        if (gf().dbase == "oracle") F = " = sysdate where ";
        if (gf().dbase == "postgre") F = " = now() where ";
        if (gf().dbase == "ms sql") F = " = getdate() where ";
        if (F.empty()) return;
        ExecSQL("update " + Tables.UploadJobs + " set " + column + F + " actname = " + QuotedStr(actname) + " and " +
                UploadRowOf(jobid, ttransid, TempTableName));
    } catch (const Exception& e) {
        Trace("Error in UpdateKvDataLoadJobTaskTime : " + e.Message());
        StepError("\\uMain\\UpdateKvDataLoadJobTaskTime -", e.Message());
    }
}

}  // namespace kv
