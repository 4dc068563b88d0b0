// The print queue: every due row of kvprinting is one item, printed once and given its
// final status.
//
//   BulkPrint ──due items (all, or a service job's own)──▶ for each item:
//       claim (advisory lock of the session, per item) ──taken elsewhere──▶ skipped
//             ──row read again: no longer due──▶ skipped
//       transaction item (transid, recordid): LoadJobTransaction ─▶ status written back
//             ─▶ its own row printed (BulkPrinting) ─▶ "Completed" | "Error-…" + handler
//       job item (jobname, jobid): kvprintjobs row ─missing─▶ untouched
//             ─▶ "InProgress", parameters ─▶ the report's SQLs printed (BulkPrintDoc)
//             ─▶ "Completed" | "Error-…"
//       claim released after the final status
//
// A claim changes no status: a run that dies loses its locks with its connection, so its
// items are due again for the next run. Kinds without such locks (and remote sessions,
// whose statements run elsewhere) print without claims, as two runs then would.
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "documents/uPrintDocs.h"
#include "engine/uWorkFlow.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/os/FileTransfer.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uXDS.h"

namespace kv {

namespace {

bool IsDue(const std::string& status) {
    const std::string s = LowerCase(status);
    return s == "inprogress" || s == "inqueue";
}

bool IsTrue(const std::string& answer) {
    const std::string a = LowerCase(Trim(answer));
    return a == "1" || a == "t" || a == "true";
}

// The rows of one item. A NULL key column reads as the empty text, so every statement of
// the item compares it as one: an exact comparison would never meet such a row again, and
// the item would stay due and fail on every pass.
const char* const kTransactionItemRows = "transid = :transid and recordid = :recordid and coalesce(filename, '') = :fname";
const char* const kJobItemRows = "coalesce(jobname, '') = :jobname and coalesce(jobid, '') = :jobid";

// The status of an item that failed: its error as the status column keeps it, masked
// before the cut so no part of a decrypted text is left at the cut.
std::string FailedStatus(TGeneralFunctions& gf, const std::string& error) {
    return "Error-" + gf.DoDebug().MaskedToWidth(error, 24);
}

}  // namespace

// One item of the queue held by this session while it is printed: a lock of the database
// session (not of a transaction), so that another run skips the item and a run that dies
// frees it with its connection.
class TPrintDocs::TItemClaim {
public:
    TItemClaim(TPrintDocs& owner, std::string key) : fOwner(owner), fKey(std::move(key)) {}
    ~TItemClaim() {
        try {
            if (fHeld) fOwner.RunClaimStatement(false, fKey);
        } catch (const std::exception& e) {
            fOwner.Trace("   " + std::string(e.what()));
        }
    }
    TItemClaim(const TItemClaim&) = delete;
    TItemClaim& operator=(const TItemClaim&) = delete;

    // False when another session holds the item.
    bool Take() {
        if (!fOwner.ClaimsItems()) return true;
        fHeld = fOwner.RunClaimStatement(true, fKey);
        return fHeld;
    }

private:
    TPrintDocs& fOwner;
    std::string fKey;
    bool fHeld = false;
};

std::string TPrintDocs::DbKind() const { return WorkflowDbKind(*Kvp); }

bool TPrintDocs::ClaimsItems() const {
    const std::string kind = DbKind();
    return !gf().RemoteLogin && (kind == "postgre" || kind == "mysql");
}

bool TPrintDocs::RunClaimStatement(bool take, const std::string& key) {
    // PostgreSQL keys its locks by a 64-bit number, MariaDB by a name of at most 64
    // characters that holds for the whole server: both are made from the item's key.
    const bool pg = DbKind() == "postgre";
    const std::string sql = pg ? std::string("select ") + (take ? "pg_try_advisory_lock" : "pg_advisory_unlock") +
                                     "(hashtextextended(:lockkey, 0)) as got"
                               : std::string("select ") + (take ? "get_lock(" : "release_lock(") +
                                     "concat('kvprinting.', md5(concat(database(), '.', :lockkey)))" +
                                     (take ? ", 0)" : ")") + " as got";
    std::unique_ptr<TXDS> ds = NewDataset();
    ds->CDS->SetSql(sql);
    ds->AssignParam(0, key, "c");
    ds->open();
    return IsTrue(ColumnText(*ds, "got"));
}

std::string TPrintDocs::ColumnText(TXDS& ds, const std::string& column) {
    // A copy: the dataset's one field accessor is refilled by the next fieldbyname.
    return ds.fieldbyname(column)->AsString();
}

std::unique_ptr<TXDS> TPrintDocs::NewDataset() const {
    std::unique_ptr<TXDS> ds = Kvp->dbm->GetXDS();
    ds->Setbuffered(true);
    return ds;
}

// ---- The run

bool TPrintDocs::BulkPrint() {
    printstructs = false;
    TOmbrinEVAL* const callerParser = parser;
    TStoreData* const callerStore = storedata;
    TValidate* const callerValidate = validate;
    Trace(" ");
    Trace("\\\\UPrintDocs\\BulkPrint procedure starts");
    Trace(" ");
    const std::string folder = WithTrailingSlash(gf().StartPath) + "PrintJobs";
    if (!std::filesystem::is_directory(folder)) {
        Trace("Creating directory -" + folder);
        os::ForceDirectories(folder);
    }
    CallFromIview = false;
    std::unique_ptr<TXDS> items = NewDataset(), jobs = NewDataset();
    const std::string due = "(" + gf().SQLLower + "(a.status) = 'inprogress' or " + gf().SQLLower +
                            "(a.status) = 'inqueue')";
    const bool ownJobOnly = ForKvService && !ForKvScript;
    items->CDS->SetSql("select a.* from KvPrinting a where " + due + (ownJobOnly ? " and jobid = :jobid" : ""));
    if (ownJobOnly) items->AssignParam(0, ExJobId, "c");
    items->open();
    for (items->first(); !items->eof(); items->next()) {
        const std::string transid = ColumnText(*items, "transid");
        rid = ColumnText(*items, "recordid");
        if (!transid.empty() && !rid.empty()) {
            PrintTransactionItem(*items, transid);
        } else {
            // A job prints its rows through the caller's evaluator and store, never through
            // those of the transaction item printed before it.
            parser = callerParser;
            storedata = callerStore;
            validate = callerValidate;
            PrintJobItem(*items, *jobs);
        }
    }
    printstructs = false;
    FreeDbObjs();
    parser = callerParser;
    storedata = callerStore;
    validate = callerValidate;
    return true;
}

// The status of the item's rows read again under its claim; empty when none is due any more.
std::string TPrintDocs::StatusIfStillDue(const std::string& where, const TBoundValues& keys) {
    if (!ClaimsItems()) return "due";
    std::unique_ptr<TXDS> ds = NewDataset();
    ds->CDS->SetSql("select status from KvPrinting where " + where);
    BindValues(*ds, keys);
    ds->open();
    for (ds->first(); !ds->eof(); ds->next())
        if (IsDue(ColumnText(*ds, "status"))) return ColumnText(*ds, "status");
    return "";
}

void TPrintDocs::BindValues(TXDS& ds, const TBoundValues& values) {
    const db::Query& q = ds.buffered() ? *ds.CDS : ds.Q();
    for (int i = 0; i < q.ParamCount(); ++i) {
        const std::string name = q.ParamName(i);
        const auto bound = values.find(LowerCase(name));
        if (bound != values.end()) {
            ds.AssignParam(i, bound->second.value, bound->second.type);
        } else {
            const std::string value = parser ? parser->GetVarValue(name) : "";
            ds.AssignParam(i, value, parser ? parser->LastVarType : "c");
        }
    }
}

// The item row's filepath, when the queue has the column: a folder for the item's output,
// or, empty, the folder of the item before.
void TPrintDocs::SetOutputFolder(TXDS& items) {
    TXField* path = items.findfield("filepath");
    if (!path) {
        savetofile.clear();
        return;
    }
    const std::string folder = os::SlashSeparated(Trim(path->AsString()));
    if (folder.empty()) return;
    if (!std::filesystem::is_directory(folder)) os::ForceDirectories(folder);
    savetofile = WithTrailingSlash(folder);
}

// ---- Transaction items

void TPrintDocs::PrintTransactionItem(TXDS& items, const std::string& transid) {
    PrintJobId = ColumnText(items, "filename");
    Jobid = PrintJobId;
    const TBoundValues keys = {{"transid", {transid, "c"}}, {"recordid", {rid, "n"}}, {"fname", {PrintJobId, "c"}}};
    TItemClaim claim(*this, "t|" + transid + "|" + rid + "|" + PrintJobId);
    if (!claim.Take()) {
        Trace("Skipped, printed by another run: " + transid + " " + rid + " " + PrintJobId);
        return;
    }
    std::string status = ColumnText(items, "status");
    if (ClaimsItems()) {
        status = StatusIfStillDue(kTransactionItemRows, keys);
        if (status.empty()) return;
    }
    PrintJobException.clear();
    printstructs = true;
    try {
        LoadJobTransaction(transid, rid);
        SetOutputFolder(items);
        UpdateItemStatus(transid, status);
        BulkPrinting(std::string("select * from kvprinting where ") + kTransactionItemRows + " and status = :status",
                     ColumnText(items, "printfilename"),
                     {{"transid", {transid, "c"}},
                      {"recordid", {rid, "n"}},
                      {"fname", {PrintJobId, "c"}},
                      {"status", {status, "c"}}});
    } catch (const std::exception& e) {
        // The item fails (its record cannot be loaded, its folder made); the queue goes on.
        PrintJobException = e.what();
    }
    if (PrintJobException.empty()) {
        UpdateStatusForPrintJob(transid, "Completed", Now());
        return;
    }
    status = FailedStatus(gf(), PrintJobException);
    ErrMsg = status;
    UpdateStatusForPrintJob(transid, status, Now());
    if (OnAddExportJobsException) OnAddExportJobsException(rid, status);
    Trace("   " + status);
}

// ---- Job items

void TPrintDocs::PrintJobItem(TXDS& items, TXDS& jobs) {
    CallFromIview = true;
    printstructs = false;
    const std::string jobname = ColumnText(items, "jobname");
    Trace("");
    Trace("");
    Trace("Print Job Name :" + jobname + "   " + DateTimeToStr(Now(), gf().FormatSettings));
    Trace("");
    Trace("");
    const std::string params = ColumnText(items, "paramsnamevalue");
    PrintJobId = ColumnText(items, "jobid");
    Jobid = PrintJobId;
    PrintJobException.clear();

    TItemClaim claim(*this, "j|" + jobname + "|" + Jobid);
    if (!claim.Take()) {
        Trace("Skipped, printed by another run: " + jobname + " " + Jobid);
        return;
    }
    if (StatusIfStillDue(kJobItemRows, {{"jobname", {jobname, "c"}}, {"jobid", {Jobid, "c"}}})
            .empty())
        return;
    jobs.close();
    jobs.CDS->SetSql("select * from kvprintjobs where jobname = :jobname");
    jobs.AssignParam(0, jobname, "c");
    jobs.open();
    if (jobs.isempty()) return;

    try {
        SetOutputFolder(items);
        if (!Trim(params).empty()) LoadParamsfromNameValue(params);
        UpdateStatusForPrintJob(jobname, "InProgress");
        BulkPrintDoc(ColumnText(jobs, "iviewname"), ColumnText(jobs, "printfilename"));
    } catch (const std::exception& e) {
        PrintJobException = e.what();
    }
    if (PrintJobException.empty()) {
        UpdateStatusForPrintJob(jobname, "Completed", Now());
        return;
    }
    const std::string status = FailedStatus(gf(), PrintJobException);
    ErrMsg = status;
    UpdateStatusForPrintJob(jobname, status, Now());
    Trace("   " + status);
}

// ---- Statuses

void TPrintDocs::RunStatusStatement(const std::string& sql, const TBoundValues& values) {
    std::unique_ptr<TXDS> ds = NewDataset();
    ds->CDS->SetSql(sql);
    BindValues(*ds, values);
    if (gf().RemoteLogin) ds->open();
    else ds->execsql();
}

void TPrintDocs::UpdateItemStatus(const std::string& transid, const std::string& status) {
    try {
        RunStatusStatement(std::string("update KvPrinting set status = :status where ") + kTransactionItemRows,
            {{"status", {status, "c"}}, {"transid", {transid, "c"}}, {"recordid", {rid, "n"}}, {"fname", {PrintJobId, "c"}}});
    } catch (const std::exception& e) {
        Trace("   " + std::string(e.what()));
    }
}

void TPrintDocs::UpdateStatusForPrintJob(const std::string& jobname, const std::string& status) {
    Trace("Update Kvprinting table");
    try {
        RunStatusStatement(std::string("update KvPrinting set status = :status where ") + kJobItemRows,
                           {{"status", {status, "c"}}, {"jobname", {jobname, "c"}}, {"jobid", {Jobid, "c"}}});
    } catch (const std::exception& e) {
        LogError("UpdateStatusForPrintJob - ", e.what());
        Trace("   " + std::string(e.what()));
    }
}

void TPrintDocs::UpdateStatusForPrintJob(const std::string& key, const std::string& status, TDateTime at) {
    PrintJobException.clear();
    const std::string when = DateTimeToStr(at, gf().FormatSettings);
    const bool item = printstructs;
    const std::string sql = std::string("update KvPrinting set status = :status, enddatetime = :enddatetime where ") +
                            (item ? kTransactionItemRows : kJobItemRows);
    Trace(sql);
    try {
        RunStatusStatement(sql, {{"status", {status, "c"}},
                                 {"enddatetime", {when, "d"}},
                                 {"transid", {key, "c"}},
                                 {"recordid", {rid, "n"}},
                                 {"fname", {PrintJobId, "c"}},
                                 {"jobname", {key, "c"}},
                                 {"jobid", {Jobid, "c"}}});
        Trace("Status updated as " + status);
    } catch (const std::exception& e) {
        PrintJobException = e.what();
        LogError("UpdateStatusForPrintJob(overload with 3 params) - ", PrintJobException);
        Trace("   " + PrintJobException);
    }
}

}  // namespace kv
