// The job loop: claim, job settings, workers, outcome and the statuses of the job tables.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "runner/uMain.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxWorkers = 21;
constexpr size_t kStatusWidth = 250;

std::string WithSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string JoinQuoted(const std::vector<std::string>& ids) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + QuotedStr(id);
    return list;
}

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
};

}  // namespace

std::string JobTableCreateText(const std::string& table, const std::string& kind) {
    for (const JobTable& t : kJobTables) {
        if (!SameText(t.name, table)) continue;
        if (kind == "oracle") return t.oracle;
        if (kind == "ms sql" || kind == "mysql") return t.mssql;
        if (kind == "postgre") return t.postgre;
    }
    return "";
}

void TfmMain::checkForUploadKveJobsTables() {
    try {
        for (const JobTable& t : kJobTables)
            if (!kvprovider->TableFound(t.name)) ExecSQL(JobTableCreateText(t.name, gf().dbase));
    } catch (const Exception& e) {
        Trace(" Error while updating checkForUploadKveJobsTables : " + e.Message());
        LogError("\\uMain\\checkForUploadKveJobsTables -", e.Message());
    }
}

void TfmMain::CheckDatabaseKind() const {
    const std::string kind = gf().dbase;
    if (kind != "oracle" && kind != "postgre")
        throw Exception("Scheduled imports run on Oracle and PostgreSQL databases only; the project's database is " +
                        kind);
}

// ---- The loop

void TfmMain::DoScheduledAction() {
    std::vector<std::string> taken;
    fClaimed.clear();
    try {
        errorstr.clear();
        CheckDatabaseKind();
        checkForUploadKveJobsTables();
        const std::string list = GetJobsTobeProcessed();
        if (list.empty()) return;
        auto rows = NewQuery(
            "select a.Ttransid, a.actname, a.textqualifier, a.mapinfile,  a.headerrows, a.primaryfield, "
            "a.groupfield, a.fieldseperator, a.mapfields, a.procname, a.bindtotstruct, a.stdcolumnwidth, "
            "a.ignorefldexception, a.Onlyappend, a.ImpProcessMode, b.jobid, b.threadcount, b.DBDirPath, b.FilePath, "
            "b.FileName, b.UserName  from KvImportDef a, KvImportJobs b where b.jobid in(" +
            list + ")  and a.Ttransid = b.Ttransid and a.ActName = b.ActName order by jobdate,ordseq");
        for (; !rows->eof(); rows->next()) {
            taken.push_back(rows->fieldbyname("jobid")->value);
            RunJob(*rows);
        }
    } catch (const Exception& e) {
        errorstr = e.Message();
        LogError("\\uMain\\DoScheduledAction -", errorstr);
    }
    if (!Trim(errorstr).empty()) {
        Trace("");
        LogError("\\uMain\\DoScheduledAction - ", errorstr);
        Trace("");
    }
    ReturnUnrunJobs(fClaimed, taken);
}

void TfmMain::ReturnUnrunJobs(const std::vector<std::string>& claimed, const std::vector<std::string>& taken) {
    // A job that was claimed but never ran (a loop error, or no definition for its
    // target and action) goes back to the queue instead of staying "inprogress".
    std::vector<std::string> unrun;
    for (const std::string& id : claimed)
        if (std::find(taken.begin(), taken.end(), id) == taken.end()) unrun.push_back(id);
    if (unrun.empty()) return;
    try {
        ExecSQL("update kvimportjobs set status = '' where status = 'inprogress' and jobid in (" + JoinQuoted(unrun) +
                ")");
        LogError("\\uMain\\DoScheduledAction -", "Jobs returned to the queue without running: " + JoinQuoted(unrun));
    } catch (const Exception& e) {
        LogError("\\uMain\\DoScheduledAction -", "Jobs left in progress: " + JoinQuoted(unrun) + " : " + e.Message());
    }
}

std::string TfmMain::GetJobsTobeProcessed() {
    // Through the manager, so that the claim's begin, commit and rollback are traced and
    // their failures logged like every other transaction of the session.
    const std::string name = gf().connectionname;
    dbm->StartTransaction(name);
    try {
        std::string sql = "select jobid from kvimportjobs where((status is null)  or (status = ''))";
        if (bMyJobs) sql += " and " + gf().SQLLower + "(username)=" + QuotedStr(LowerCase(gf().username));
        sql += " " + gf().forupdate;
        std::vector<std::string> ids;
        for (auto q = NewQuery(sql); !q->eof(); q->next()) ids.push_back(q->fieldbyname("jobid")->value);
        const std::string list = JoinQuoted(ids);
        if (!list.empty()) ExecSQL("update kvimportjobs set status = 'inprogress' where jobid in (" + list + ")");
        dbm->Commit(name);
        fClaimed = ids;
        return list;
    } catch (const Exception& e) {
        dbm->RollBack(name);
        LogError("\\uMain\\GetJobsTobeProcessed -", e.Message());
        throw;
    }
}

void TfmMain::RunJob(TXDS& row) {
    const std::string R = DoImportData(row);
    if (!R.empty() && LowerCase(R).find("i/o error") != std::string::npos) {
        TDoDebug& log = gf().DoDebug();
        const bool wasOn = log.Active();
        log.SetActive(false);
        UpdateKvImpJobsStatus(ImpJobId, "");
        log.SetActive(wasOn);
        return;
    }
    if (!R.empty()) {
        MoveImportFile("f");
        UpdateKvImpJobsStatus(ImpJobId, R.substr(0, kStatusWidth));
        return;
    }
    UpdateKvDataLoadJobTaskTime(ImpJobId, Transid, "starttime", ActName);
    SetJobError("");
    Counters = TImportCounters{};
    TJobUniqueValues unique;
    RunWorkers(unique);
    UpdateKvDataLoadJobTaskTime(ImpJobId, Transid, "endtime", ActName);
    FinishJob();
}

void TfmMain::RunWorkers(TJobUniqueValues& unique) {
    std::vector<std::unique_ptr<TImpThread>> workers;
    for (std::int32_t n = 0; n < ThreadCount; ++n) {
        workers.push_back(std::make_unique<TImpThread>(*this, connection->ConnectionName, gf().LocalProps, n));
        workers.back()->UsrName = gf().username;
        workers.back()->JobUniqueValues = &unique;
        workers.back()->Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(WorkerStartDelayMs));
    }
    for (auto& worker : workers) worker->WaitFor();
}

void TfmMain::FinishJob() {
    const std::string jobError = JobError();
    if (!jobError.empty()) {
        MoveImportFile("f");
        UpdateKvImpJobsStatus(ImpJobId, "Error");
        UpdateKVEJobsStatus(ImpJobId, "Failed", jobError);
        return;
    }
    const std::string result = GetImportResultText();
    if (Counters.FailedCount <= 0) {
        MoveImportFile("s");
        UpdateKvImpJobsStatus(ImpJobId, "Success");
        UpdateKVEJobsStatus(ImpJobId, "Success", result);
        DropTempTable();
    } else {
        MoveImportFile("f");
        UpdateKvImpJobsStatus(ImpJobId, "Error");
        UpdateKVEJobsStatus(ImpJobId, "Failed", result);
    }
}

std::string TfmMain::DoImportData(TXDS& row) {
    Trace("Importing data");
    try {
        ReadJobSettings(row);
        UpdateBackgroundAction();
    } catch (const Exception& e) {
        const std::string result = "Error-" + e.Message();
        Trace("Error in importing data into temporary table for jobid " + ImpJobId + "-" + e.Message());
        LogError("\\uMain\\DoImportData -", result);
        return result;
    }
    Trace("Imported data into temporary table successfully for jobid " + ImpJobId);
    return "";
}

void TfmMain::ReadJobSettings(TXDS& row) {
    auto text = [&](const char* column) {
        TXField* f = row.findfield(column);
        return f ? f->value : std::string();
    };
    auto present = [&](const char* column) { return row.findfield(column) != nullptr; };
    auto number = [&](const char* column) {
        const std::string v = Trim(text(column));
        return v.empty() ? 0 : StrToInt(v);
    };
    ImpJobId = Trim(text("jobid"));
    Transid = Trim(text("TTransid"));
    ActName = Trim(text("ActName"));
    PrimaryFld = Trim(text("PrimaryField"));
    GroupFld = Trim(text("GroupField"));
    MapFields = Trim(text("MapFields"));
    ImpUserName = text("username");
    FldSeperator = text("FieldSeperator");
    if (FldSeperator.empty()) FldSeperator = ",";
    TextQulifier = LowerCase(text("TextQualifier")) == "t";
    MapInFile = LowerCase(text("MapInFile")) == "t";
    HeaderRows = static_cast<std::uint32_t>(std::max(0, number("HeaderRows")));
    ThreadCount = number("ThreadCount");
    ProcName = Trim(text("procname"));
    BindToTstruct = !present("BindToTStruct") || LowerCase(text("BindToTStruct")) != "f";
    IgnoreFldException = present("IgnoreFldException") && LowerCase(text("IgnoreFldException")) == "t";
    StdColWidth = present("stdcolumnwidth") ? static_cast<std::uint32_t>(std::max(0, number("stdcolumnwidth"))) : 0;
    if (StdColWidth == 0) StdColWidth = 500;
    OnlyAppend = !present("OnlyAppend") || LowerCase(text("OnlyAppend")) != "f";
    const int mode = present("ImpProcessMode") ? StrToIntDef(Trim(text("ImpProcessMode")), 1) : 1;
    ImpProcessMode = mode == 2   ? TImpProcessMode::pmOnlyValidData
                     : mode == 3 ? TImpProcessMode::pmStopOnError
                                 : TImpProcessMode::pmProcessWithError;
    ImportFile = fImportFileName = text("FileName");
    const size_t dot = ImportFile.rfind('.');
    ImpFileExtn = dot == std::string::npos ? "" : LowerCase(ImportFile.substr(dot));
    ImpFileNameWOExtn = dot == std::string::npos ? ImportFile : ImportFile.substr(0, dot);

    // The folders and the file name decide what the runner reads, moves and writes:
    // they must stay inside the import roots, whatever the job row says.
    ImportFilePath = ConfinedFolder(Trim(text("FilePath")), "data folder");
    const std::string scripts = text("DBDirPath");
    KestoImportPath = Trim(scripts).empty() ? "" : ConfinedFolder(scripts, "script folder");
    if (ImportFile.empty() || ImportFile.find('/') != std::string::npos || ImportFile == "." || ImportFile == "..")
        throw Exception("The data file name \"" + ImportFile + "\" is not a plain file name");
    if (ThreadCount < 1 || ThreadCount > kMaxWorkers)
        throw Exception("The thread count " + std::to_string(ThreadCount) + " is outside 1 to " +
                        std::to_string(kMaxWorkers));

    ImpSuccPath = ImportFilePath + "Success/";
    ImpFailPath = ImportFilePath + "Fail/";
    for (const std::string& folder : {ImpSuccPath, ImpFailPath}) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    if (ImpFileExtn == ".xls" || ImpFileExtn == ".xlsx") {
        const std::string csv = ImpFileNameWOExtn + ".csv";
        parser->ConvertExcelToCSVFile(ImportFilePath, ImportFile, ImportFilePath, csv);
        ImportFile = csv;
    }
    ImportFile = ImportFilePath + ImportFile;
}

// ---- Import roots

std::vector<std::string> TfmMain::ImportRoots() const { return gf().LocalRoots("importroots"); }

std::string TfmMain::ConfinedFolder(const std::string& folder, const std::string& what) const {
    if (const auto inside = PathInsideRoots(folder, ImportRoots(), gf().StartPath)) return WithSlash(*inside);
    throw Exception("The " + what + " \"" + folder + "\" is outside the import roots");
}

// ---- Files and statuses

void TfmMain::MoveImportFile(const std::string& kind) {
    const std::string target = kind == "s" ? ImpSuccPath : ImpFailPath;
    // The file keeps the name it has on disk: its extension is lower-cased only to be
    // recognised, and on a case-sensitive file system the lower-cased name is another file.
    std::vector<std::string> names{fImportFileName};
    if (ImpFileExtn == ".xls" || ImpFileExtn == ".xlsx") names.push_back(ImpFileNameWOExtn + ".csv");
    for (const std::string& N : names) {
        std::error_code ec;
        fs::rename(ImportFilePath + N, target + N, ec);
        if (ec == std::errc::cross_device_link) {
            fs::copy_file(ImportFilePath + N, target + N, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::remove(ImportFilePath + N, ec);
        }
        if (ec)
            Trace("Error in Moving file " + N + " from " + ImportFilePath + " to " + target + ". Error code " +
                  std::to_string(ec.value()));
    }
}

std::string TfmMain::GetImportResultText() const {
    const TImportCounters& c = Counters;
    auto n = [](std::int32_t v) { return std::to_string(v); };
    if (ImpProcessMode == TImpProcessMode::pmStopOnError && c.FailedCount > 0) return "Error in record no:" + n(c.TotCnt);
    if (ImpProcessMode != TImpProcessMode::pmProcessWithError)
        return "Total Records:" + n(c.TotCnt) + ", Inserted:" + n(c.InsCnt) + ", Updated:" + n(c.UpdCnt) +
               ", Failed:" + n(c.FailedCount);
    return "Total Records:" + n(c.TotCnt) + ", Inserted:" + n(c.InsCnt) + ", Updated:" + n(c.UpdCnt) +
           ", Inserted with error:" + n(c.InsCntWithErr) + ", Updated with error:" + n(c.UpdCntWithErr);
}

void TfmMain::UpdateKvImpJobsStatus(const std::string& jobid, const std::string& status) {
    try {
        if (gf().dbase != "oracle" && gf().dbase != "postgre") return;
        ExecSQL("Update KvImportJobs set status =" + QuotedStr(status) + " where jobid = " + QuotedStr(jobid) +
                " and Ttransid = " + QuotedStr(Transid));
    } catch (const Exception& e) {
        Trace(" Error while updating UpdateKvImpJobsStatus : " + e.Message());
        LogError("\\uMain\\UpdateKvImpJobsStatus -", e.Message());
    }
}

void TfmMain::UpdateKVEJobsStatus(const std::string& jobid, const std::string& status, const std::string& remarks) {
    try {
        if (gf().dbase != "oracle" && gf().dbase != "postgre") return;
        const std::string T = gf().dbase == "oracle" ? ", updatedon = sysdate " : ", updatedon = now() ";
        ExecSQL("Update KvDataUploadJobs set status =" + QuotedStr(status) + ", remarks = " + QuotedStr(remarks) + T +
                " where jobid = " + QuotedStr(jobid) + " and Ttransid = " + QuotedStr(Transid));
    } catch (const Exception& e) {
        Trace(" Error while updating UpdateKVEJobsStatus : " + e.Message());
        LogError("\\uMain\\UpdateKVEJobsStatus -", e.Message());
    }
}

void TfmMain::UpdateKvDataLoadJobTaskTime(const std::string& jobid, const std::string& ttransid,
                                          const std::string& column, const std::string& actname) {
    try {
        std::string F;
        if (gf().dbase == "oracle") F = " = sysdate where ";
        if (gf().dbase == "postgre") F = " = now() where ";
        if (gf().dbase == "ms sql") F = " = getdate() where ";
        if (F.empty()) return;
        ExecSQL("update KvDataUploadJobs set " + column + F + " actname = " + QuotedStr(actname) +
                " and jobid = " + QuotedStr(jobid) + " and Ttransid = " + QuotedStr(ttransid));
    } catch (const Exception& e) {
        Trace("Error in UpdateKvDataLoadJobTaskTime : " + e.Message());
        LogError("\\uMain\\UpdateKvDataLoadJobTaskTime -", e.Message());
    }
}

}  // namespace kv
