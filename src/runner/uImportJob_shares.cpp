// The shares of a scheduled job that its runs have stored (see uImportJob.h).
//
//   worker's post script ──last statement, same transaction──▶ row (job, upload row,
//     worker, thread count, deal digest) of the stored-shares table
//   a run of the job ──TakeEarlierShares──▶ the rows of runs cut short:
//       digest and thread count as now ──▶ those workers are not started; log line and
//                                          upload row name them
//       any other ──▶ job error: which transactions they hold cannot be known
//   FinishJob ──ForgetStoredShares──▶ rows deleted once the job is no longer in progress
//
// A share's row and its transactions commit together or not at all, so a row says
// exactly which shares are stored, whenever the run ended. The rows are deleted only
// after the job's final status is written: a run that dies between the two leaves rows
// of a job that is over, which a later run of it can only skip, never store twice.
#include <set>
#include <sstream>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Sha256.h"
#include "platform/rtl/Text.h"
#include "runner/uImportJob.h"

namespace kv {

namespace {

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

bool TImportJob::TakeEarlierShares() {
    fEarlierShares.clear();
    fEarlierSharesNote.clear();
    fSharesKnown = false;
    if (Tables.StoredShares.empty()) return true;
    std::set<std::int32_t> workers;
    std::set<std::string> uploadRows, threadCounts;
    bool otherDeal = false;
    try {
        fDealDigest = DealDigest();
        TXDS q("xds", connection, &gf());
        q.SetSqlText("select threadno, threadcount, filedigest, temptablename from " + Tables.StoredShares +
                     " where jobid = :j and Ttransid = :t");
        q.AssignParam(0, ImpJobId, "c");
        q.AssignParam(1, Transid, "c");
        q.open();
        for (; !q.eof(); q.next()) {
            // Copies: the dataset refills one field object on every fieldbyname.
            const std::string worker = Trim(q.fieldbyname("threadno")->value);
            const std::string threads = Trim(q.fieldbyname("threadcount")->value);
            const std::string digest = q.fieldbyname("filedigest")->value;
            uploadRows.insert(q.fieldbyname("temptablename")->value);
            workers.insert(StrToIntDef(worker, -1));
            if (StrToIntDef(threads, -1) != ThreadCount) threadCounts.insert(threads);
            if (digest != fDealDigest) otherDeal = true;
        }
    } catch (const Exception& e) {
        SetJobError("Which shares of job " + ImpJobId + " earlier runs stored cannot be told, so none is stored: " +
                    e.Message());
        return false;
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

std::string TImportJob::ShareStoredMark(std::int32_t worker) const {
    if (!fSharesKnown) return "";
    auto text = [this](const std::string& value) { return gf().SqlTextLiteral(gf().dbase, value); };
    return "insert into " + Tables.StoredShares +
           " (jobid, Ttransid, temptablename, threadno, threadcount, filedigest) values (" + text(ImpJobId) + ", " +
           text(Transid) + ", " + text(TempTableName) + ", " + text(std::to_string(worker)) + ", " +
           std::to_string(ThreadCount) + ", " + text(fDealDigest) + ")";
}

void TImportJob::ForgetStoredShares() {
    if (!fSharesKnown) return;
    try {
        // Only once the job's status says it is over: while it says "inprogress" (its final
        // status could not be written) the next run takes it again and needs the rows.
        TXDS x("xds", connection, &gf());
        x.SetSqlText("delete from " + Tables.StoredShares + " where jobid = :j and Ttransid = :t and not exists " +
                     "(select 1 from " + Tables.Jobs + " where jobid = :k and " + Tables.JobsTransid +
                     " = :u and status = 'inprogress')");
        for (int i : {0, 2}) x.AssignParam(i, ImpJobId, "c");
        for (int i : {1, 3}) x.AssignParam(i, Transid, "c");
        x.execsql();
    } catch (const Exception& e) {
        Trace(" Error while forgetting the stored shares of job " + ImpJobId + " : " + e.Message());
        StepError("\\uMain\\DoScheduledAction -", "The stored shares of job " + ImpJobId +
                                                      " could not be forgotten: " + e.Message());
    }
}

}  // namespace kv
