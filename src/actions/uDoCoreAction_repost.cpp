// Two maintenance jobs: the gen-map repost of queued transactions and the intake of
// files into kvp_files.
//
//   repostgenmap ──with a jobid column: ClaimRepostJobs (row lock, status -1)──▶ rows
//     ──per run of a transid: one TDbCall (ForRepostGenMaps)──▶ load, validate ──▶
//     the named gen-maps saved again, or for Action "c" their targets deleted
//     ──▶ status 1, or 2 with errormsg (rolled back); claimed rows left unmarked wait again,
//       and a failure that cannot be written is logged while the rows after it run
//   <start path>Kvp_FilesToDB/<file> ──one kvp_files row with its content──▶ Success/ or Fail/
//
// Every value reaches SQL bound; each row is posted in a database transaction of its own.
#include <algorithm>
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Stopwatch.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "validation/uProvideLink.h"

namespace kv {

namespace {

// The claim, the row query and the status updates all build their SQL from this one name, and
// ClaimRepostJobs receives it as its argument.
constexpr char kRepostTable[] = "repostgenmap";

// "(:j0,:j1,…)" for `count` values.
std::string BoundList(std::size_t count) {
    // A count of 3 gives "(:j0,:j1,:j2)". A count of 0 would give "()", which is not a valid
    // in-list, so the callers check that they have ids first.
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? ",:j" : ":j") + std::to_string(i);
    return "(" + list + ")";
}

// Value i lands on parameter position first + i, in the order BoundList numbered its names. The
// values and the list must therefore have the same length, and first must count the parameters
// that stand before the list in the statement.
void BindAll(TXDS& x, int first, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) x.AssignParam(first + static_cast<int>(i), values[i], "c");
}

// The kind is compared as it stands, in lower case. For an unlisted database the result is empty,
// which CheckKvpFilesTable takes as "create nothing".
std::string KvpFilesColumns(const std::string& kind) {
    if (kind == "ms sql")
        return "FileName Varchar(200), StoredOn datetime, FileContent Varchar(MAX), blobno numeric(3), "
               "Status Varchar(1000)";
    if (kind == "mysql" || kind == "mariadb")
        return "FileName Varchar(200), StoredOn datetime, FileContent Text, blobno numeric(3), Status Varchar(1000)";
    if (kind == "oracle")
        return "FileName Varchar2(200), StoredOn Date, FileContent NClob, blobno numeric(3), Status Varchar2(1000)";
    if (kind == "postgre")
        return "FileName Varchar(200), StoredOn Timestamp, FileContent Text, blobno numeric(3), Status Varchar(1000)";
    return "";
}

}  // namespace

// Returns the ids this run now owns, or an empty list when nothing is waiting. Select and update
// share one transaction, so the locks taken by the select last until status -1 is committed; from
// then on another run's select, which wants null or 0, passes these rows by.
std::vector<std::string> TDoCoreAction::ClaimRepostJobs(const std::string& table) {
    TDBManager& dbm = *kvp->dbm;
    const std::string connection = gf().connectionname;
    std::vector<std::string> ids;
    dbm.StartTransaction(connection);
    try {
        std::unique_ptr<TXDS> x = dbm.GetXDS();
        x->SetSqlText("select jobid from " + table + " where (status is null)  or (status = 0) " + gf().forupdate);
        x->open();
        // The ids are read to the end and the dataset is closed before the same object takes the
        // update statement.
        for (; !x->eof(); x->next()) ids.push_back(x->fieldbyname("jobid")->value);
        x->close();
        if (!ids.empty()) {
            x->SetSqlText("update " + table + " set status = -1 where jobid in " + BoundList(ids.size()));
            BindAll(*x, 0, ids);
            x->execsql();
        }
        dbm.Commit(connection);
    } catch (const std::exception& e) {
        // The rollback gives up the claim as a whole. RepostGenmap then still holds an empty list,
        // so its closing reset has nothing to touch.
        if (dbm.InTransaction()) dbm.RollBack(connection);
        throw Exception(e.what());
    }
    return ids;
}

// Database and posting errors are logged or traced here and not raised to the caller. One bad row
// costs only its own transaction, while an error outside the row loop ends the run and still
// reaches the cleanup at the bottom.
void TDoCoreAction::RepostGenmap() {
    Error_msg.clear();
    Trace("RepostGenmap begins");
    TDBManager& dbm = *kvp->dbm;
    TGeneralFunctions& g = gf();
    const std::string connection = g.connectionname;
    std::vector<std::string> claimed;
    std::unique_ptr<TDbCall> engine;
    try {
        // Without a jobid column there is nothing to claim by: rows are picked straight by status,
        // and the Action column is not consulted, so such rows are saved and not deleted.
        const bool byJobs = kvp->FieldFound("jobid", kRepostTable);
        if (byJobs) {
            claimed = ClaimRepostJobs(kRepostTable);
            if (claimed.empty()) {
                Trace("No jobs to process");
                Trace("RepostGenmap ends");
                return;
            }
        }
        std::unique_ptr<TXDS> q = dbm.GetXDS();
        q->Setbuffered(true);
        if (byJobs) {
            // Sorting by transid keeps rows of one structure together, so rows A, A, B need two
            // engines, not three. Within one record, jobdate makes the older request run first.
            q->CDS->SetSql(std::string("select * from ") + kRepostTable + " where jobid in " +
                           BoundList(claimed.size()) + " order by transid,recordid,jobdate");
            BindAll(*q, 0, claimed);
        } else {
            q->CDS->SetSql(std::string("select * from ") + kRepostTable +
                           " where (status is null) or (status = 0) order by transid,recordid");
        }
        q->open();
        // Read once, from the first row, and applied to the whole run. Only "f" in either case
        // switches the child maps off; a missing column or another value leaves them on.
        bool children = true;
        if (!q->eof())
            if (TXField* f = q->findfield("PostChildGenMaps")) children = LowerCase(f->value) != "f";
        for (; !q->eof(); q->next()) {
            Stopwatch watch;
            const std::string transid = q->fieldbyname("transid")->value;
            const std::string recordid = q->fieldbyname("recordid")->value;
            try {
                // The old engine is dropped first and the new one is kept only once its map
                // objects exist. If building fails, engine stays null, and the next row of the
                // same transid tries to build it again instead of using a half-made one.
                if (!engine || engine->transid() != transid) {
                    engine.reset();
                    Trace("Creating dbcall.");
                    auto made = std::make_unique<TDbCall>();
                    made->kvprovider = kvp;
                    made->Dbm = &dbm;
                    made->Settransid(transid);
                    if (!made->StoreData) throw Exception("The structure " + transid + " is not found");
                    // Set before the map objects are created and left on for the rest of the run.
                    // It is cleared after the outer catch, so an error cannot leave it on.
                    g.ForRepostGenMaps = true;
                    made->CreateMapObjects();
                    engine = std::move(made);
                }
                std::string action;
                if (byJobs)
                    if (TXField* f = q->findfield("Action")) action = LowerCase(f->value);
                Trace("Loading data. Recordid : " + recordid);
                const TRecordId id = g.strtoidz(recordid);
                // Loading comes before StartTransaction, so a record that fails to load has no
                // transaction of its own to undo; that is why the handlers ask InTransaction
                // before rolling back.
                LoadStoredAndValidate(*engine, id);
                dbm.StartTransaction(connection);
                // The engine is shared by the rows of a transid, so these flags and the link's
                // settings below are set again for each row.
                engine->Validate->FromMap = true;
                engine->Validate->Validation = true;
                engine->Validate->Loading = false;
                TProvideLink& link = *engine->ProvideLink;
                link.GenMapsForRepost.SetCommaText(q->fieldbyname("genmapname")->value);
                link.PostChildGenMaps = children;
                link.Modify = true;
                // Assigned both ways, because a "c" row would otherwise leave the flag on for the
                // next row that uses this engine.
                link.CancelTrans = action == "c";
                if (action == "c") link.DeleteLinkTransForRepost(id);
                else link.SaveLinkTransForRepost(id);
                // The posting can report an error as text without throwing. Raising it here sends
                // it to the same rollback and prevents status 1 from being written.
                if (!engine->ErrorStr.empty()) throw Exception(engine->ErrorStr);
                Trace("Time elapsed for posting recid " + recordid + " = " + IntToStr(watch.Milliseconds()));
                std::unique_ptr<TXDS> x = dbm.GetXDS();
                // Runs inside the posting's transaction, so the saved maps and status 1 are
                // committed together or not at all.
                x->SetSqlText(std::string("update ") + kRepostTable +
                              " set status=1,SchJobid=:sjobid where transid = :tid and recordid=:recid");
                x->AssignParam(0, SchJobid, "c");
                x->AssignParam(1, transid, "c");
                x->AssignParam(2, recordid, "n");
                x->execsql();
                dbm.Commit(connection);
                Trace("Completed RepostGenmap for transid =" + transid + " recordid =" + recordid);
            } catch (const std::exception& e) {
                const std::string message = e.what();
                g.DoDebug().Log(g.Kvp_logstr + "\\uDoCoreAction\\RepostGenmap - " + message);
                // The rollback must come before the failure is marked, or status 2 and its message
                // would be undone along with the posting.
                if (dbm.InTransaction()) dbm.RollBack(connection);
                Trace("Error in RepostGenmap. " + message);
                RecordItemFailure("\\uDoCoreAction\\RepostGenmap - ", "the failure of " + transid + " " + recordid,
                                  [&] { MarkRepostFailure(transid, recordid, message); },
                                  "; the row stays due and runs again on a later pass");
                // ExecuteScript raises whatever Error_msg holds when the job ends, so it is
                // emptied here: a failed row is reported in its own record and does not fail the
                // job.
                Error_msg.clear();
            }
        }
    } catch (const std::exception& e) {
        if (dbm.InTransaction()) dbm.RollBack(connection);
        Trace("Error in RepostGenmap. " + std::string(e.what()));
    }
    g.ForRepostGenMaps = false;
    engine.reset();
    // Claimed rows that no step marked wait for the next run again.
    if (!claimed.empty()) {
        try {
            std::unique_ptr<TXDS> x = dbm.GetXDS();
            // The test on -1 spares finished rows, and the id list spares rows claimed by another
            // run. With 5, 6 and 7 claimed, 5 posted, 6 failed and the run broken off before 7,
            // only 7 goes back to 0.
            x->SetSqlText(std::string("update ") + kRepostTable + " set status = 0 where status = -1 and jobid in " +
                          BoundList(claimed.size()));
            BindAll(*x, 0, claimed);
            x->execsql();
        } catch (const std::exception& e) {
            Trace("Error in RepostGenmap. " + std::string(e.what()));
        }
    }
}

// Called after the row's rollback. The message is passed through FitToColumn for errormsg before
// it is bound, and parameter numbers follow the order of the names in the statement.
void TDoCoreAction::MarkRepostFailure(const std::string& transid, const std::string& recordid,
                                      const std::string& message) {
    TDBManager& dbm = *kvp->dbm;
    std::unique_ptr<TXDS> x = dbm.GetXDS();
    x->SetSqlText(std::string("update ") + kRepostTable +
                  " set status=2, errormsg = :rem , SchJobid= :sjobid where transid = :tid and recordid=:recid");
    x->AssignParam(0, FitToColumn(dbm, kRepostTable, "errormsg", message), "c");
    x->AssignParam(1, SchJobid, "c");
    x->AssignParam(2, transid, "c");
    x->AssignParam(3, recordid, "n");
    x->execsql();
}

// A missing intake folder is traced and ends the job without an error. A failure to prepare the
// folders or the table stops the job before a file is touched, so the files stay where they are.
void TDoCoreAction::FilesToDB() {
    Trace("FilesToDB starts");
    const std::string folder = WithTrailingSlash(gf().StartPath) + "Kvp_FilesToDB/";
    if (!std::filesystem::is_directory(folder)) {
        Trace("Folder " + folder + " not found.");
        return;
    }
    try {
        std::filesystem::create_directories(folder + "Fail");
        std::filesystem::create_directories(folder + "Success");
        CheckKvpFilesTable();
        std::vector<std::string> files;
        // The names are collected before the first file is moved, since SaveFileIntoDB takes files
        // out of the folder being listed. The regular-file test also leaves out the Success and
        // Fail folders.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) SaveFileIntoDB(file);
        Trace("FilesToDB ends");
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\FilesToDB - " + e.what());
        Trace("Erron in FilesToDB. " + std::string(e.what()));
    }
}

// An existing table is taken as it is, without comparing its columns. A failed create is raised
// again so that FilesToDB stops, instead of sending the files to Fail one after another.
void TDoCoreAction::CheckKvpFilesTable() {
    if (kvp->TableFound("kvp_files")) return;
    const std::string columns = KvpFilesColumns(kvp->dbm->Connection->DbType);
    if (columns.empty()) return;
    Trace("Creating table kvp_files.");
    try {
        std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
        x->SetSqlText("create table kvp_files (" + columns + ")");
        x->execsql();
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\CheckKvpFilesTable - " + e.what());
        Trace("Firing SQL " + columns + ". Error : " + e.what());
        throw Exception(e.what());
    }
}

// Errors end here, so the loop in FilesToDB goes on to the next file. The outcome is carried by
// stored, which turns true only after the insert has run and then picks the target folder.
void TDoCoreAction::SaveFileIntoDB(const std::string& path) {
    Trace("Saving file. " + path);
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    bool stored = false;
    try {
        TDBManager& dbm = *kvp->dbm;
        const std::string content = ReadWholeFile(path);
        // A text column ends a value at a NUL byte: such a file would be stored cut short.
        if (content.find('\0') != std::string::npos)
            throw Exception("The file " + name + " holds binary data that the column FileContent cannot keep");
        // The content goes in with its own row, so a file stored earlier under the same
        // name keeps what it had; like any stream write it keeps its blanks and line breaks.
        TXDS& x = *jxds;
        // jxds is a member that outlives this call, so it is closed before it takes the new
        // statement and again after the insert.
        x.close();
        x.SetSqlText("insert into kvp_files (FileName, StoredOn, FileContent, blobno, Status) values"
                     " (:n, :t, :c, 1, '')");
        x.AssignParam(0, name, "c");
        x.AssignParam(1, DateTimeToStr(dbm.GetServerDateTime(), gf().FormatSettings), "d");
        if (content.empty()) x.AssignParam(2, "", "c");
        else x.AssignParam(2, x.StreamText(content), "c");
        x.execsql();
        x.close();
        stored = true;
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\SaveFileIntoDB - " + e.what());
        Trace("Erron in SaveFileIntoDB. " + std::string(e.what()));
    }
    const std::string target = file.parent_path().string() + "/" + (stored ? "Success/" : "Fail/");
    Trace("Moving file " + name + " to " + target);
    try {
        // The move follows the insert because the folder has to show its result. A failed move is
        // logged without being raised, and the inserted row stays.
        std::filesystem::rename(file, target + name);
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\SaveFileIntoDB - " + e.what());
        Trace("Erron in moving file " + path + " to " + target + name + ":" + e.what());
    }
}

}  // namespace kv
