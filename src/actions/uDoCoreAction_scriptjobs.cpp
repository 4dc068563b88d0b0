// Script jobs: a named job of kvpdef_jobs (its script, or one of the built-in bulk jobs)
// with its next run published to Redis, or the queue of script jobs in kvscriptjobs.
//
//   ExecuteScript(name) ──binds the six host events scripts of jobs use, ForKvScript──┐
//     queue: kvscriptjobs rows with no status ──claimed: "inprogress"──params, kvscriptdef──▶
//       script ──▶ "Completed" or "Error: <message>"; trace KvScriptTrace/<jobid>.txt
//       (a row another runner claimed since the queue was read is skipped)
//     job: kvpdef_jobs row (active, name any case) ──schedule──▶ NextJobRun ──▶
//       Redis "new<job>_<yyyymmddhhnnss>" = JobVal ──▶ built-in job or the script
//   the first error is raised at the end, after ForKvScript is cleared
//
// Names, job ids and statuses reach SQL bound; a job id names a trace file only when
// it is a plain file name.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

const char* const kDefJobs[] = {"bulkprint",    "bulkemail",      "bulkactonoverdue",
                                "bulkapproval", "bulkhtmlreport", "bulkrepostgenmap"};
const char* const kWeekDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// A day that the month lacks steps back to the month's last day.
TDateTime DayOfMonth(int year, int month, int day) {
    return EncodeDate(year, month, std::min(day, DaysInMonth(year, month)));
}

// The date `months` on, with the day kept where the month has it.
TDateTime MonthsOn(TDateTime from, int months) {
    int year, month, day;
    DecodeDate(from, year, month, day);
    month += months;
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    return DayOfMonth(year, month, day);
}

// That day of the month of `first`, or the month's last day when it has fewer.
TDateTime ClampedDay(TDateTime first, int day) {
    int year, month, unused;
    DecodeDate(first, year, month, unused);
    return DayOfMonth(year, month, day);
}

int HourOf(TDateTime value) {
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    return hour;
}

int SecondOf(TDateTime value) {
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    return second;
}

// Hours past midnight go on to the next day.
void CarryHours(int& hours, TDateTime& date) {
    if (hours < 24) return;
    date += hours / 24;
    hours %= 24;
}

int IntColumn(TXDS& q, const char* name) {
    const std::string text = Trim(q.fieldbyname(name)->value);
    int value = 0;
    return TryStrToInt(text, value) ? value : 0;
}

}  // namespace

TDateTime NextJobRun(const TJobSchedule& job, TDateTime now) {
    const std::string schedule = LowerCase(job.schedule);
    int year, month, today, hour, minute, second, msec;
    DecodeDateTime(now, year, month, today, hour, minute, second, msec);
    TDateTime next = now;
    bool custom = false;
    if (schedule == "every day") {
        next = now + 1;
    } else if (schedule == "every week") {
        int days = 7;
        if (!job.weekday.empty()) {
            int at = -1;
            for (int i = 0; i < 7; ++i)
                if (LowerCase(kWeekDays[i]) == LowerCase(job.weekday)) at = i;
            days = at + 1 - DayOfWeek(now);
            if (days <= 0) days += 7;
        }
        next = now + days;
    } else if (schedule == "every month") {
        next = job.day == 0 ? MonthsOn(now, 1)
                            : ClampedDay(MonthsOn(DayOfMonth(year, month, 1), today < job.day ? 0 : 1), job.day);
    } else if (schedule == "every quarter") {
        next = job.day == 0 ? MonthsOn(now, 3) : ClampedDay(MonthsOn(DayOfMonth(year, month, 1), 3), job.day);
    } else if (job.hours > 0 || job.minutes > 0) {
        custom = true;
        // An interval from now; a sum that reaches the next hour or day is carried, an
        // exact 60 or 24 as well.
        TDateTime date = std::floor(now);
        int h = job.hours > 0 ? job.hours + hour : hour;
        int m = job.hours > 0 ? 0 : minute;
        if (job.minutes > 0) m = job.minutes + minute;
        h += m / 60;
        m %= 60;
        CarryHours(h, date);
        next = date + EncodeTime(h, m, second, 0);
    }
    if (!custom && job.hours > 0)
        next = std::floor(next) + EncodeTime(job.hours, job.minutes, SecondOf(next), 0);
    // The afternoon adds 12 hours to 1 to 11 o'clock; 12 pm is noon already.
    if (LowerCase(job.ampm) == "pm") {
        const int h = HourOf(next);
        if (h >= 1 && h <= 11) next += 0.5;
    }
    return next;
}

std::string JobRunKey(const std::string& jobid, TDateTime run) {
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(run, year, month, day, hour, minute, second, msec);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
    return "new" + jobid.substr(0, jobid.find('_')) + "_" + stamp;
}

void TDoCoreAction::ExecuteScript(const std::string& ScriptName) {
    Error_msg.clear();
    Job_ScriptName = ScriptName;
    TOmbrinEVAL& parser = *CoreParser;
    parser.OnSaveJSONData = [this](std::string json) { return SaveJSONData(json); };
    parser.OnGetJsonValue = [this](std::string in, std::string c1, std::string c2, std::string c3, std::string c4,
                                   std::string c5) { return GetJsonValue(in, c1, c2, c3, c4, c5); };
    parser.OnSendEMail = [this](std::string name) { SendEMail(name); };
    parser.OnKvPrint = [this](std::string name) { return DoKvPrint(name); };
    parser.OnKvImport = [this](std::string name, std::string file, std::string user) {
        DoKvImport(name, file, user);
    };
    parser.OnKvExecuteAPI = [this](std::string name) { return DoKvExecuteAPI(name); };
    parser.raiseonactionerr = breakonerror;
    parser.ForKvScript = true;
    ForKvScript = true;
    try {
        if (ScriptDataFromTable) {
            RunTableScriptJobs();
        } else {
            if (ScriptParamList && ScriptParamList->Count() > 0) RegisterScriptParams();
            FillDefJobs();
            TStringList lines;
            LoadJobScript(ScriptName, lines);
            Trace("Expression : " + lines.Text());
            if (lines.Count() > 0) {
                if (DefJobsList.IndexOf(LowerCase(ScriptName)) < 0) {
                    parser.SchJobid = SchJobid;
                    RunLines(lines);
                } else {
                    RunDefJob(ScriptName);
                }
            }
        }
    } catch (const std::exception& e) {
        Error_msg = e.what();
    }
    parser.ForKvScript = false;
    ForKvScript = false;
    if (!Error_msg.empty()) throw Exception(Error_msg);
}

void TDoCoreAction::FillDefJobs() {
    for (const char* job : kDefJobs) DefJobsList.Add(job);
}

void TDoCoreAction::FillWeekDays() {
    for (const char* day : kWeekDays) WeekDaysList.Add(day);
}

void TDoCoreAction::RunDefJob(const std::string& name) {
    const std::string job = LowerCase(name);
    if (job == "bulkprint") BulkPrinting();
    else if (job == "bulkemail") BulkEmail();
    else if (job == "bulkactonoverdue") ActOnOverDue("");
    else if (job == "bulkapproval") BulkApprove();
    else if (job == "bulkhtmlreport") LoadHtmlReport();
    else if (job == "bulkrepostgenmap") RepostGenmap();
}

void TDoCoreAction::LoadJobScript(const std::string& name, TStringList& lines) {
    lines.Clear();
    TXDS& q = Cxds();
    q.close();
    const std::string lower = gf().SQLLower;
    q.CDS->SetSql("select jobid,jname, exp_editor_jobscript, jobschedule, weekday, jday, jhrs, jminutes, ampm, noofhrs,"
                  " noofmins, jobstartfrom from kvpdef_jobs  where " + lower + "(jname)=:n and " + lower +
                  "(isactive)='t'");
    q.AssignParam(0, LowerCase(name), "c");
    q.open();
    if (q.eof()) return;
    lines.SetText(q.fieldbyname("exp_editor_jobscript")->value);
    if (!Trim(q.fieldbyname("jobschedule")->value).empty()) {
        FillWeekDays();
        ScheduleNextRun();
    }
}

void TDoCoreAction::ScheduleNextRun() {
    TXDS& q = Cxds();
    TJobSchedule job;
    job.schedule = q.fieldbyname("jobschedule")->value;
    job.weekday = q.fieldbyname("weekday")->value;
    job.ampm = q.fieldbyname("ampm")->value;
    job.day = IntColumn(q, "jday");
    const bool custom = LowerCase(job.schedule) == "custom";
    job.hours = IntColumn(q, custom ? "noofhrs" : "jhrs");
    job.minutes = IntColumn(q, custom ? "noofmins" : "jminutes");
    const std::string key = JobRunKey(jobid, NextJobRun(job, Now()));
    CoreParser->SetToRedis(ScheduleRedisServer, key, JobVal, ScheduleRedisPassword, 0);
}

void TDoCoreAction::LoadScriptDef(const std::string& name, TStringList& lines) {
    lines.Clear();
    TXDS& q = Cxds();
    q.close();
    q.CDS->SetSql("select script,breakonerror from kvscriptdef where " + gf().SQLLower + "(scriptname)=:n");
    q.AssignParam(0, LowerCase(name), "c");
    q.open();
    if (q.eof()) return;
    breakonerror = LowerCase(q.fieldbyname("breakonerror")->value) == "t";
    lines.SetText(q.fieldbyname("script")->value);
}

void TDoCoreAction::RegisterScriptParams() {
    for (const std::string& entry : ScriptParamList->Items()) {
        const std::size_t open = entry.find('(');
        const std::size_t equals = entry.find('=');
        const std::string name = Trim(entry.substr(0, open));
        if (name.empty()) continue;
        const std::string value = equals == std::string::npos ? "" : Trim(entry.substr(equals + 1));
        const std::string type = open == std::string::npos ? "" : UpperCase(Trim(entry.substr(open + 1, 1)));
        CoreParser->RegisterVar(name, type.empty() ? 'C' : type[0], value);
    }
}

void TDoCoreAction::RunTableScriptJobs() {
    std::unique_ptr<TXDS> q = kvp->dbm->GetXDS();
    q->Setbuffered(true);
    q->CDS->SetSql("select * from kvscriptjobs where status = '' or status is null");
    q->open();
    TDoDebug& debug = gf().DoDebug();
    const std::string traceBefore = debug.filename;
    const std::string traceFolder = WithTrailingSlash(gf().StartPath) + "KvScriptTrace";
    TStringList lines;
    std::string lastScript;
    bool loaded = false;
    for (; !q->eof(); q->next()) {
        const std::string job = q->fieldbyname("jobid")->value;
        try {
            jobid = SchJobid = job;
            std::filesystem::create_directories(traceFolder);
            debug.filename = FileInFolder(traceFolder, job + ".txt");
            if (!ClaimScriptJob(job)) continue;
            const std::string params = q->fieldbyname("ParamsNameValue")->value;
            if (ScriptParamList) {
                if (params.find('~') != std::string::npos) ScriptParamList->Delimiter = '~';
                ScriptParamList->SetDelimitedText(params);
            }
            const std::string script = q->fieldbyname("ScriptName")->value;
            if (ScriptParamList && ScriptParamList->Count() > 0) RegisterScriptParams();
            if (!loaded || script != lastScript) {
                LoadScriptDef(script, lines);
                lastScript = script;
                loaded = true;
                Trace("Expression : " + lines.Text());
            }
            // Each queued job runs as its own script's breakonerror says.
            CoreParser->raiseonactionerr = breakonerror;
            RunLines(lines);
            UpdateScriptJobStatus(job, "Completed", false);
        } catch (const std::exception& e) {
            const std::string status = "Error: " + std::string(e.what());
            RecordItemFailure("\\uDoCoreAction\\RunTableScriptJobs - ", "the failure of job " + job,
                              [&] { UpdateScriptJobStatus(job, status, false); });
        }
    }
    debug.filename = traceBefore;
}

// Two runners may read the same waiting row: the status moves to "inprogress" only where
// it is still empty, so the row's lock lets one of them through and the other, finding
// the status taken when its update may go on, runs nothing.
bool TDoCoreAction::ClaimScriptJob(const std::string& job) {
    return WriteScriptJobStatus(job, "inprogress", true, " and (status = '' or status is null)");
}

void TDoCoreAction::UpdateScriptJobStatus(const std::string& job, const std::string& status, bool start) {
    WriteScriptJobStatus(job, status, start, "");
}

// True when a row took the status, and on a session without a database connection of its
// own, whose statements report no count back.
bool TDoCoreAction::WriteScriptJobStatus(const std::string& job, const std::string& status, bool start,
                                         const std::string& condition) {
    TDBManager& dbm = *kvp->dbm;
    std::unique_ptr<TXDS> x = dbm.GetXDS();
    x->SetSqlText(std::string("update KvScriptJobs set status = :s, ") + (start ? "StartTime" : "EndTime") +
                  " = :t where jobid = :j" + condition);
    x->AssignParam(0, FitToColumn(dbm, "KvScriptJobs", "status", status), "c");
    x->AssignParam(1, DateTimeToStr(dbm.GetServerDateTime(), gf().FormatSettings), "d");
    x->AssignParam(2, job, "c");
    x->execsql();
    const std::optional<long long> written = x->RowsWritten();
    return !written || *written > 0;
}

}  // namespace kv
