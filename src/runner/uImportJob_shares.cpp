// The shares of a scheduled job that its runs have stored (see uImportJob.h).
//
//   worker's post script ──last statement, same transaction──▶ row (job, upload row,
//     worker, thread count, deal digest, the share's six counters) of the stored-shares table
//   a run of the job ──ReadStoredShares, before staging──▶ the rows of runs cut short:
//       every share of the job ──▶ the job ends from the rows: no staging, no worker, its
//                                  file not read
//   ──TakeEarlierShares, after staging──▶
//       digest and thread count as now ──▶ those workers are not started, their counters
//                                          are the job's; log line and upload row name them
//       any other ──▶ job error: which transactions they hold cannot be known
//   FinishJob ──ForgetStoredShares──▶ rows deleted in the transaction of the job's outcome
//
// A share's row and its transactions commit together or not at all, so a row says
// exactly which shares are stored, whenever the run ended. The rows go in the same
// transaction as the job's final status: a job that is over keeps none, and one still in
// progress keeps them all. A row without counters (a runner that kept none wrote it) makes
// the job's outcome unknown, and the job ends "Error" saying so, never as if it held none.
#include <array>
#include <filesystem>
#include <set>
#include <sstream>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Sha256.h"
#include "platform/rtl/Text.h"
#include "runner/uImportJob.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// The share's counters, in the order of TImportCounters.
const TJobColumn kShareCountColumns[] = {{"inscnt", "n", 10},        {"updcnt", "n", 10},
                                         {"inscntwitherr", "n", 10}, {"updcntwitherr", "n", 10},
                                         {"totcnt", "n", 10},        {"failedcount", "n", 10}};

template <typename T>
std::string Listed(const std::set<T>& items) {
    std::string list;
    for (const T& item : items) {
        std::ostringstream text;
        text << item;
        list += (list.empty() ? "" : ", ") + text.str();
    }
    return list;
}

}  // namespace

std::string TImportJob::DealDigest() const {
    // The groups are dealt in the order of their values, so the file's content and the
    // field that groups its rows fix, with the thread count, which worker gets which.
    return Sha256().Add(LowerCase(GroupFld)).Add("\n").AddFile(ImportFile).Hex();
}

void TImportJob::AddShareCountColumns() { AddMissingColumns(Tables.StoredShares, kShareCountColumns); }

void TImportJob::ReadStoredShares() {
    fStoredShares.clear();
    if (Tables.StoredShares.empty()) return;
    std::string counts;
    for (const TJobColumn& c : kShareCountColumns) counts += std::string(", ") + c.name;
    TXDS q("xds", connection, &gf());
    q.SetSqlText("select threadno, threadcount, filedigest, temptablename" + counts + " from " + Tables.StoredShares +
                 " where jobid = :j and Ttransid = :t");
    q.AssignParam(0, ImpJobId, "c");
    q.AssignParam(1, Transid, "c");
    try {
        q.open();
    } catch (const Exception& e) {
        throw Exception("Which shares of job " + ImpJobId + " earlier runs stored cannot be told, so none is stored: " +
                        e.Message());
    }
    for (; !q.eof(); q.next()) {
        // Copies: the dataset refills one field object on every fieldbyname.
        TStoredShare share;
        share.worker = StrToIntDef(Trim(q.fieldbyname("threadno")->value), -1);
        share.threads = Trim(q.fieldbyname("threadcount")->value);
        share.digest = q.fieldbyname("filedigest")->value;
        share.uploadRow = q.fieldbyname("temptablename")->value;
        std::array<std::int32_t, 6> n{};
        bool known = true;
        for (std::size_t i = 0; i < n.size(); ++i) {
            const std::string value = Trim(q.fieldbyname(kShareCountColumns[i].name)->value);
            known = known && !value.empty();
            n[i] = StrToIntDef(value, 0);
        }
        if (known) share.counters = TImportCounters{n[0], n[1], n[2], n[3], n[4], n[5]};
        fStoredShares.push_back(std::move(share));
    }
}

bool TImportJob::EveryShareStored() {
    std::set<std::int32_t> workers;
    for (const TStoredShare& share : fStoredShares) {
        if (StrToIntDef(share.threads, -1) != ThreadCount) return false;
        workers.insert(share.worker);
    }
    if (ThreadCount < 1 || workers.size() != static_cast<std::size_t>(ThreadCount) || *workers.begin() != 0 ||
        *workers.rbegin() != ThreadCount - 1)
        return false;
    std::error_code ec;
    if (fs::exists(ImportFile, ec)) {
        // A file still in place is taken for the one the shares came from only when it is:
        // one the operator replaced is staged, and refused for its other digest, like any
        // other. A workbook is digested as the CSV a staging makes of it.
        if (IsWorkbook()) return false;
        fDealDigest = DealDigest();
        for (const TStoredShare& share : fStoredShares)
            if (share.digest != fDealDigest) return false;
    }
    // A run that stages retires the upload rows of the earlier stagings: the job's own is
    // the one still in progress that a stored share names (else the newest such; their
    // times may fall in one second).
    TXDS row("xds", connection, &gf());
    row.SetSqlText("select temptablename from " + Tables.UploadJobs + " where jobid = :j and Ttransid = :t and " +
                   "temptablename in (select temptablename from " + Tables.StoredShares +
                   " where jobid = :k and Ttransid = :u) order by case when status = 'inprogress' then 0 else 1 "
                   "end, createdon desc");
    for (int i : {0, 2}) row.AssignParam(i, ImpJobId, "c");
    for (int i : {1, 3}) row.AssignParam(i, Transid, "c");
    row.open();
    TempTableName = row.eof() ? "" : row.fieldbyname("temptablename")->value;
    return true;
}

bool TImportJob::TakeEarlierShares() {
    fEarlierShares.clear();
    fEarlierSharesNote.clear();
    fSharesKnown = false;
    fEarlierCountsUnknown = false;
    if (Tables.StoredShares.empty()) return true;
    std::set<std::int32_t> workers;
    std::set<std::string> uploadRows, threadCounts;
    bool otherDeal = false;
    // A job whose every share is stored reads no file: nothing of it is stored again, so
    // which file dealt its groups no longer matters.
    if (!fEveryShareStored) {
        try {
            fDealDigest = DealDigest();
        } catch (const Exception& e) {
            SetJobError("Which shares of job " + ImpJobId + " earlier runs stored cannot be told, so none is stored: " +
                        e.Message());
            return false;
        }
    }
    for (const TStoredShare& share : fStoredShares) {
        uploadRows.insert(share.uploadRow);
        workers.insert(share.worker);
        if (StrToIntDef(share.threads, -1) != ThreadCount) threadCounts.insert(share.threads);
        if (!fEveryShareStored && share.digest != fDealDigest) otherDeal = true;
    }
    const std::string stored = (workers.size() == 1 ? "share of worker " + Listed(workers) + " was"
                                                    : "shares of workers " + Listed(workers) + " were") +
                               " stored by an earlier run of the job";
    const std::string rows = "its upload row of " + Listed(uploadRows);
    if (!threadCounts.empty() || otherDeal) {
        std::string other = threadCounts.empty() ? "" : "a thread count of " + Listed(threadCounts) + ", not " +
                                                             std::to_string(ThreadCount);
        if (otherDeal) other += std::string(other.empty() ? "" : " and ") + "another data file or group field";
        const std::string why = "The " + stored + " with " + other + " (" + rows +
                                "): which of this file's transactions were stored cannot be known, so none is "
                                "stored again. Store what is missing as a new job, or remove what the earlier run stored and "
                                "delete the job's rows of " + Tables.StoredShares + " before queueing it again";
        SetJobError(why);
        LogError("\\uMain\\DoScheduledAction -", "Job " + QuotedStr(ImpJobId) + ": " + why);
        return false;
    }
    fSharesKnown = true;
    if (workers.empty()) return true;
    for (const TStoredShare& share : fStoredShares) {
        if (share.counters) Counters.Add(*share.counters);
        else fEarlierCountsUnknown = true;
    }
    fEarlierShares.assign(workers.begin(), workers.end());
    fEarlierSharesNote = "the " + stored + " (" + rows + "), not stored again";
    LogError("\\uMain\\DoScheduledAction -", "Job " + QuotedStr(ImpJobId) + ": " + fEarlierSharesNote);
    Trace("Job " + ImpJobId + ": " + fEarlierSharesNote);
    UpdateKVEJobsStatus(ImpJobId, "inprogress", "To be imported; " + fEarlierSharesNote);
    return true;
}

std::string TImportJob::EarlierSharesRemark() const {
    return fEarlierSharesNote.empty() ? "" : "; " + fEarlierSharesNote;
}

TShareStoredMark TImportJob::ShareStoredMark(std::int32_t worker) const {
    if (!fSharesKnown) return {};
    auto text = [this](const std::string& value) { return gf().SqlTextLiteral(gf().dbase, value); };
    std::string columns = "jobid, Ttransid, temptablename, threadno, threadcount, filedigest";
    for (const TJobColumn& c : kShareCountColumns) columns += std::string(", ") + c.name;
    const std::string head = "insert into " + Tables.StoredShares + " (" + columns + ") values (" + text(ImpJobId) +
                             ", " + text(Transid) + ", " + text(TempTableName) + ", " +
                             text(std::to_string(worker)) + ", " + std::to_string(ThreadCount) + ", " +
                             text(fDealDigest);
    return [head](const std::array<std::int32_t, 6>& counters) {
        std::string values;
        for (const std::int32_t n : counters) values += ", " + std::to_string(n);
        return head + values + ")";
    };
}

void TImportJob::ForgetStoredShares() {
    if (!fSharesKnown) return;
    // Only once the job's status says it is over: while it says "inprogress" (a database
    // kind whose status the runner does not write) the next run takes it again and needs the rows.
    TXDS x("xds", connection, &gf());
    x.SetSqlText("delete from " + Tables.StoredShares + " where jobid = :j and Ttransid = :t and not exists " +
                 "(select 1 from " + Tables.Jobs + " where jobid = :k and " + Tables.JobsTransid +
                 " = :u and status = 'inprogress')");
    for (int i : {0, 2}) x.AssignParam(i, ImpJobId, "c");
    for (int i : {1, 3}) x.AssignParam(i, Transid, "c");
    x.execsql();
}

}  // namespace kv
