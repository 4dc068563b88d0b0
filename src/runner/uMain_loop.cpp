// The job loop: claim, each job's settings from its queue row, the job's run, and the
// return of claimed jobs that never ran.
#include <algorithm>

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
    }
    if (!Trim(errorstr).empty()) ReportLoopError(errorstr);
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
        if (bMyJobs) sql += " and " + gf().SQLLower + "(username)=" + gf().SqlTextLiteral(gf().dbase, LowerCase(gf().username));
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
    if (!R.empty()) return FailStaging(R);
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
    CheckThreadCount();
    SetDataFile(folder, file);
}

// ---- Import roots

std::vector<std::string> TfmMain::ImportRoots() const { return gf().LocalRoots("importroots"); }

std::string TfmMain::ConfinedFolder(const std::string& folder, const std::string& what) const {
    if (const auto inside = PathInsideRoots(folder, ImportRoots(), gf().StartPath)) return WithTrailingSlash(*inside);
    throw Exception("The " + what + " \"" + folder + "\" is outside the import roots");
}

}  // namespace kv
