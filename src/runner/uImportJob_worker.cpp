// One import worker: a session of its own, the upload job of its thread number, and
// its result handed back to its job under the job's lock. A worker of the import-job
// runner also reports its progress through the caller's logger, which the job guards
// because every worker of the job writes to it.
#include <filesystem>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "runner/uImportJob.h"

namespace kv {

namespace fs = std::filesystem;

TImpThread::TImpThread(TImportJob& job, const std::string& ConnectStr, pugi::xml_node Localprops,
                       std::uint32_t ThreadNo)
    : ThreadNo(ThreadNo), ConnectStr(ConnectStr), Localprops(Localprops), fJob(job) {}

TImpThread::~TImpThread() { WaitFor(); }

void TImpThread::Start() { fThread = std::thread([this] { Run(); }); }

void TImpThread::WaitFor() {
    if (fThread.joinable()) fThread.join();
}

void TImpThread::Run() {
    // Whatever ends a worker, the job must not be reported as a success without it.
    try {
        Execute();
    } catch (const std::exception& e) {
        fJob.SetJobError("Import worker " + std::to_string(ThreadNo) + " ended abnormally: " + e.what());
    } catch (...) {
        fJob.SetJobError("Import worker " + std::to_string(ThreadNo) + " ended abnormally");
    }
}

void TImpThread::Trace(TGeneralFunctions& gf, const std::string& line) const { gf.DoDebug().Msg(line); }

void TImpThread::PrepareLogger(TGeneralFunctions& gf) {
    gf.SetDoDebug(std::make_unique<TDoDebug>());
    // A text the worker decrypts may reach the main trace through the job's error, and
    // one the main session decrypted may reach the worker's statements.
    gf.DoDebug().ShareSecretsWith(fJob.MainSession().DoDebug());
    gf.StartPath = gf.exepath = fJob.WorkerPath;
    for (const char* folder : {"KestoImportTraces", "KestoImportLog"}) {
        std::error_code ec;
        fs::create_directories(gf.StartPath + folder, ec);
    }
    const std::string id = fJob.ImpJobId + "_" + std::to_string(ThreadNo);
    TDoDebug& log = gf.DoDebug();
    log.filename = gf.StartPath + "KestoImportTraces/tracemsg_" + id + ".txt";
    log.Kvp_logfname = gf.StartPath + (fJob.ForKvImportFunc ? "KestoImportLog/errorlog_" + id + ".txt"
                                                            : "KestoImportLog/KestoImport_" + id + "_log.txt");
    // The upload job marks this logger as a service's; with the fast-import mark its
    // error lines, the worker's own included, are still written.
    log.IsKestoPost = true;
    if (!fJob.ForKvImportFunc) return;
    fJob.WorkerTrace(Name());
    fJob.WorkerTrace("Kvp_logfname: " + log.Kvp_logfname);
    fJob.WorkerTrace("Trace filename: " + log.filename);
}

void TImpThread::CopySessionSettings(TDBManager& dbm) {
    TGeneralFunctions& main = fJob.MainSession();
    TGeneralFunctions& gf = *dbm.gf;
    gf.KvProps = main.KvProps;
    gf.LocalProps = main.LocalProps;
    gf.IsService = main.IsService;
    // A script's session need not be a fast-import one; the worker always is.
    if (!fJob.ForKvImportFunc) gf.IsKestoPost = main.IsKestoPost;
    gf.username = main.username;
    // The worker logs in as the run did: a password file is read where the run's session
    // found it, not beside the program, where its logs go.
    if (!main.exepath.empty()) gf.exepath = main.exepath;
    gf.DoDebug().SetActive(main.DoDebug().Active());
    gf.AppVarTypes = main.AppVarTypes;
    gf.AppVars = std::make_unique<TStringList>();
    gf.UserVars = std::make_unique<TStringList>();
    if (main.AppVars) gf.AppVars->AddStrings(*main.AppVars);
    if (main.UserVars) gf.UserVars->AddStrings(*main.UserVars);
    gf.AutoGenData = std::make_unique<std::vector<std::unique_ptr<TAutoGenRec>>>();
}

void TImpThread::ConnectToProject(TDBManager& dbm, std::unique_ptr<TKvProvider>& kvprovider) {
    TGeneralFunctions& gf = *dbm.gf;
    Trace(gf, "Connecting to project " + ConnectStr);
    if (gf.connectionname != ConnectStr) dbm.ConnectToDatabase(ConnectStr);
    gf.connectionname = ConnectStr;
    if (!dbm.ErrorStr.empty()) {
        Trace(gf, "Error in Connecting to project " + ConnectStr);
        if (!fJob.ForKvImportFunc)
            gf.DoDebug().Log(DateTimeToStr(Now(), gf.FormatSettings) + "\\" + gf.AppName + "\\" + gf.username +
                             "\\uMain\\ConnectToProject -" + dbm.ErrorStr);
        return;
    }
    int index = -1;
    connection = dbm.Connect->GetConnectionRecord(ConnectStr, index);
    if (!kvprovider) kvprovider = std::make_unique<TKvProvider>(&dbm);
    Trace(gf, "Connection Successful");
}

void TImpThread::HoldRunLock(TGeneralFunctions& gf) {
    // Held until the session ends. A program that dies leaves this session on the server
    // until its statement under way ends, and the job claimed until then: a share's storing
    // that still commits is never taken for one to make again.
    TXDS lock("xds", connection, &gf);
    lock.SetSqlText("select pg_advisory_lock_shared(" + fJob.RunLock + ") as held");
    lock.open();
}

bool IsAbnormalWorkerError(TGeneralFunctions& gf, const std::string& message) {
    return LowerCase(message).find("access violation") != std::string::npos || gf.IsDBErrMessage(message);
}

void TImpThread::Execute() {
    // Freed in reverse order: the action, then the store, then the manager it runs on.
    auto dbm = std::make_unique<TDBManager>();
    TGeneralFunctions& gf = *dbm->gf;
    std::unique_ptr<TKvProvider> kvprovider;
    std::unique_ptr<TScheduledUpload> action;
    const bool forScript = fJob.ForKvImportFunc;
    std::string E;
    bool abnormal = false;
    try {
        gf.IsKestoPost = true;
        PrepareLogger(gf);
        CopySessionSettings(*dbm);
        Trace(gf, "Calling action in thread no." + std::to_string(ThreadNo));
        if (forScript) fJob.WorkerTrace(Name() + ". Connecting to project");
        {
            std::lock_guard<std::mutex> hold(fJob.Lock);
            ConnectToProject(*dbm, kvprovider);
        }
        // A connection that failed without raising leaves no store to post through.
        if (!kvprovider) throw Exception(dbm->ErrorStr);
        if (!fJob.RunLock.empty()) HoldRunLock(gf);
        if (!fJob.CreateUpload)
            throw Exception("No import posting is available to the workers: the rows of job " + fJob.ImpJobId +
                            " were not posted");
        action = fJob.CreateUpload(*kvprovider);
        action->isScheduled = true;
        action->schActName.clear();
        gf.usergroup = action->GetUserGroup(gf.username);
        action->Start_ThreadID = std::to_string(ThreadNo);
        action->End_ThreadID.clear();
        action->KestoImportPath = fJob.KestoImportPath;
        action->IgnoreFldException = fJob.IgnoreFldException;
        action->OnlyAppend = fJob.OnlyAppend;
        action->ImpJobid = fJob.ImpJobId;
        action->ImpProcessMode = fJob.ImpProcessMode;
        action->ForKvImportFunc = forScript;
        action->JobUniqueValues = JobUniqueValues;
        action->ShareStoredMark = fJob.ShareStoredMark(static_cast<std::int32_t>(ThreadNo));
        if (forScript) fJob.WorkerTrace(Name() + ". Calling DoCSVImportJob");
        action->DoCSVImportJob();
    } catch (const Exception& e) {
        E = e.Message();
        const std::string stamp = DateTimeToStr(Now(), gf.FormatSettings) + "\\" + gf.AppName + "\\" + gf.username;
        const std::string line = stamp + "\\uMain\\TImpThread.Execute - ThreadNo:" + std::to_string(ThreadNo) + "-" + E;
        Trace(gf, line);
        if (forScript) {
            fJob.WorkerTrace(Name() + ". Calling DoCSVImportJob");
        } else {
            try {
                gf.DoDebug().Log(stamp + "\\uMain\\TImpThread.Execute -" + E);
            } catch (const Exception&) {
                // An unwritable error log must not hide the worker's failure from the job.
            }
        }
        abnormal = IsAbnormalWorkerError(gf, E);
        if (!Trim(E).empty()) {
            Trace(gf, "");
            Trace(gf, line);
            Trace(gf, "");
        }
    }
    // An abnormal end (the error that would have ended the thread at once) fails the job
    // too: its rows were not posted, so its counters must not make the job a success.
    if (abnormal)
        fJob.SetJobError("Import worker " + std::to_string(ThreadNo) + " ended abnormally: " + E);
    else if (!Trim(E).empty())
        fJob.SetJobError(E);
    else if (action && !action->errmsg.empty())
        fJob.SetJobError(action->errmsg);
    const bool added = !abnormal && action && fJob.AddCountersUnlessFailed(action->Counters);
    if (!forScript) return;
    if (added)
        fJob.WorkerTrace(Name() + ". Completed.");
    else
        fJob.WorkerTrace(Name() + ". Completed with error - " + fJob.JobError());
}

}  // namespace kv
