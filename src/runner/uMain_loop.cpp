// The job loop: claim, each job's settings from its queue row, the job's run, and the
// return of claimed jobs that never ran.
#include <algorithm>
#include <utility>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "runner/uMain.h"

namespace kv {

namespace {

std::string JoinQuoted(const std::vector<std::string>& ids) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + QuotedStr(id);
    return list;
}

}  // namespace

// ---- The loop

void TfmMain::DoScheduledAction() {
    std::vector<std::string> taken;
    fClaimed.clear();
    std::string why = "no import definition in KvImportDef for its target and action";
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
    } catch (const std::exception& e) {
        // Whatever stops the loop, the jobs it claimed and never ran go back below.
        errorstr = e.what();
        why = "the job loop stopped: " + errorstr;
    }
    if (!Trim(errorstr).empty()) ReportLoopError(errorstr);
    ReturnUnrunJobs(fClaimed, taken, why);
    ReleaseAllClaimLocks();
}

void TfmMain::ReturnUnrunJobs(const std::vector<std::string>& claimed, const std::vector<std::string>& taken,
                              const std::string& why) {
    // A job that was claimed but never ran (a loop error, or no definition for its
    // target and action) goes back to the queue instead of staying "inprogress".
    std::vector<std::string> unrun;
    for (const std::string& id : claimed)
        if (std::find(taken.begin(), taken.end(), id) == taken.end()) unrun.push_back(id);
    if (unrun.empty()) return;
    try {
        std::string named;
        for (auto q = NewQuery("select jobid, ttransid, actname from kvimportjobs where jobid in (" +
                               JoinQuoted(unrun) + ") order by jobid");
             !q->eof(); q->next()) {
            // One field object serves every column: each value is taken before the next is read.
            const std::string id = q->fieldbyname("jobid")->value;
            const std::string target = q->fieldbyname("ttransid")->value;
            const std::string action = q->fieldbyname("actname")->value;
            named += (named.empty() ? "" : ", ") + QuotedStr(id) + " (target " + target + ", action " + action + ")";
        }
        ExecSQL("update kvimportjobs set status = '' where status = 'inprogress' and jobid in (" + JoinQuoted(unrun) +
                ")");
        LogError("\\uMain\\DoScheduledAction -", "Jobs returned to the queue without running: " + named + ": " + why);
    } catch (const std::exception& e) {
        LogError("\\uMain\\DoScheduledAction -", "Jobs left in progress: " + JoinQuoted(unrun) + " : " + e.what());
    }
}

// ---- Claims

// A claimed job carries, besides its status, a lock held shared by every session of the
// claiming run (the main one from the claim until the run is done with it, each worker's
// for the worker's life). A job "inprogress" whose lock no session holds was left by a run
// that ended without finishing it (killed, crashed, the machine restarted): it is claimed
// again. The claim takes the lock alone first, which only succeeds when no session of
// another run holds it, then holds it shared. The lock is taken inside the claiming
// transaction, before its commit makes the status visible, so a live run's claim is never
// without its lock. A worker's session that the server keeps for a statement under way
// after the program died keeps the job claimed until that statement has ended. Session
// locks exist on PostgreSQL; elsewhere a claim left behind stays until an operator clears it.
bool TfmMain::ClaimLocks() const { return gf().dbase == "postgre"; }

std::string TfmMain::JobLockKey(const std::string& jobid) const {
    return "hashtext('kvimportjobs'), hashtext(" + gf().SqlTextLiteral(gf().dbase, jobid) + ")";
}

bool TfmMain::TakeJobLock(const std::string& jobid) {
    const std::string key = JobLockKey(jobid);
    if (NewQuery("select pg_try_advisory_lock(" + key + ") as got")->fieldbyname("got")->value != "t") return false;
    NewQuery("select pg_advisory_lock_shared(" + key + ") as held");
    NewQuery("select pg_advisory_unlock(" + key + ") as freed");
    return true;
}

void TfmMain::ReleaseAllClaimLocks() {
    if (!ClaimLocks()) return;
    try {
        // The session's only locks of this kind that outlive a step are the claims.
        NewQuery("select pg_advisory_unlock_all() as freed");
    } catch (const std::exception& e) {
        // The locks go with the session when the program ends.
        Trace("Error while releasing the claims of the run : " + std::string(e.what()));
    }
}

std::string TfmMain::GetJobsTobeProcessed() {
    // Through the manager, so that the claim's begin, commit and rollback are traced and
    // their failures logged like every other transaction of the session.
    const std::string name = gf().connectionname;
    const bool locks = ClaimLocks();
    dbm->StartTransaction(name);
    try {
        std::string sql = "select jobid, status from kvimportjobs where((status is null)  or (status = '')";
        if (locks) sql += " or (status = 'inprogress')";
        sql += ")";
        if (bMyJobs) sql += " and " + gf().SQLLower + "(username)=" + gf().SqlTextLiteral(gf().dbase, LowerCase(gf().username));
        sql += " " + gf().forupdate;
        std::vector<std::pair<std::string, bool>> rows;  // the job and whether it is in progress
        for (auto q = NewQuery(sql); !q->eof(); q->next()) {
            const bool inProgress = q->fieldbyname("status")->value == "inprogress";
            rows.emplace_back(q->fieldbyname("jobid")->value, inProgress);
        }
        std::vector<std::string> ids, stale;
        for (const auto& [id, inProgress] : rows) {
            // A lock held elsewhere: a live run has the job.
            if (locks && !TakeJobLock(id)) continue;
            ids.push_back(id);
            if (inProgress) stale.push_back(id);
        }
        const std::string list = JoinQuoted(ids);
        if (!list.empty()) ExecSQL("update kvimportjobs set status = 'inprogress' where jobid in (" + list + ")");
        dbm->Commit(name);
        fClaimed = ids;
        if (!stale.empty())
            LogError("\\uMain\\GetJobsTobeProcessed -",
                     "Jobs left in progress by a run that ended without finishing them, claimed again: " +
                         JoinQuoted(stale));
        return list;
    } catch (const Exception& e) {
        dbm->RollBack(name);
        fClaimed.clear();
        ReleaseAllClaimLocks();
        LogError("\\uMain\\GetJobsTobeProcessed -", e.Message());
        throw;
    }
}

void TfmMain::RunJob(TXDS& row) {
    // The previous job's file must not be the one a failure of this job's settings moves.
    ClearDataFile();
    const std::string R = DoImportData(row);
    if (!R.empty() && LowerCase(R).find("i/o error") != std::string::npos) {
        TDoDebug& log = gf().DoDebug();
        const bool wasOn = log.Active();
        log.SetActive(false);
        UpdateKvImpJobsStatus(ImpJobId, "");
        log.SetActive(wasOn);
        FailUploadRow(R);
        return;
    }
    if (!R.empty()) return FailStaging(R);
    RunLock = ClaimLocks() ? JobLockKey(ImpJobId) : "";
    RunStagedJob();
    UpdateKvDataLoadJobTaskTime(ImpJobId, Transid, "endtime", ActName);
    FinishJob();
}

std::string TfmMain::DoImportData(TXDS& row) { return ImportData([&] { ReadJobSettings(row); }); }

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
    // The folders and the file name decide what the runner reads, moves and writes:
    // they must stay inside the import roots, whatever the job row says.
    const std::string folder = ConfinedFolder(Trim(text("FilePath")), "data folder");
    const std::string scripts = text("DBDirPath");
    KestoImportPath = Trim(scripts).empty() ? "" : ConfinedFolder(scripts, "script folder");
    const std::string file = text("FileName");
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
        throw Exception("The data file name \"" + file + "\" is not a plain file name");
    // Its file is the job's from here on: a failure after this point moves it to Fail/.
    SetDataFile(folder, file);
    CheckThreadCount();
}

// ---- Import roots

std::vector<std::string> TfmMain::ImportRoots() const { return gf().LocalRoots("importroots"); }

std::string TfmMain::ConfinedFolder(const std::string& folder, const std::string& what) const {
    if (const auto inside = PathInsideRoots(folder, ImportRoots(), gf().StartPath)) return WithTrailingSlash(*inside);
    throw Exception("The " + what + " \"" + folder + "\" is outside the import roots");
}

}  // namespace kv
