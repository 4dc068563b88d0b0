// The import object's life and its records: the transaction engine of the target, the
// failed-records and ping rows, and the post script's way into the database.
//
//   statements ──as made──▶ script file (TKestoScript: CSV, one quoted statement a record,
//     no BOM); the rows it gathered ──TWorkTableLoader, while the rows are worked──▶
//     unlogged work tables keyed by row number
//   script file ──CsvReader─▶ CopyFeed (+ statement number) ──COPY FROM STDIN──▶
//     "<script>"(psqlquery text, psqlno bigint)
//   ──pr_executescript_new──▶ all or nothing
//   Oracle: script file (ANSI, a statement a line) ──pr_insertsql_new──▶ pr_executescript_new
//
// The script runs on the worker's session in one statement, so it stores all or nothing
// and is the only transaction of the run that writes the target tables: it stays open for
// the script's run alone, in the worker's own transaction when the session has one.
//
// The script file stays in its folder as the run's record; the tables are dropped once the
// script ran, and the script table is kept when it failed, so the statements can be looked
// at where they failed. The work tables go in either case: they hold nothing the target
// tables took. When the script's own statement failed (it runs under a savepoint, so the
// tables can still be read), each work table is first written to a file beside the script
// ("<script>_<work table>.csv": a head line of its columns, then its rows in order), which
// the error line names: the script's records "… from kvp_w1_<pid> where kvp_row between …"
// read their rows there. A failure that ended the transaction (a failed COPY) took the
// tables with it, and the line says so.
#include "import/uImport.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/db/Connection.h"
#include "platform/rtl/CsvCopyFeed.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

// Widths of the failure row's columns and of a ping's remarks, in characters.
constexpr int kKeyTextWidth = 500;
constexpr int kStatusWidth = 4000;
constexpr int kPingRemarksWidth = 4000;
constexpr char kDeadlockDetected[] = "40P01";
// Rows of a work table read at a time while it is written to its file.
constexpr int kKeptRowsPerRead = 10000;

// One CSV record: every value quoted with its quotes doubled, a null as nothing.
void WriteCsvRecord(std::ofstream& out, const std::vector<std::optional<std::string>>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out << ',';
        if (values[i]) out << AnsiQuotedStr(*values[i], '"');
    }
    out << "\r\n";
}

}  // namespace

TImport::TImport(TKvProvider* KvPro) : kvp(KvPro) {
    const TGeneralFunctions& g = gf();
    ReportFile = g.StartPath + "Results.txt";
    DateFormat = g.FormatSettings.ShortDateFormat;
    timeformat = g.FormatSettings.ShortTimeFormat;
}

TImport::~TImport() {
    // The targets' stores point at the map object and the poster reads the engine's
    // definition: the poster goes first, then the engine.
    KestoProvideLink.reset();
    DbCall.reset();
    MdMap.reset();
    if (QTemp) QTemp->close();
    if (x1) x1->close();
}

TGeneralFunctions& TImport::gf() const { return *kvp->dbm->gf; }

void TImport::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

void TImport::LogError(const std::string& where, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uImport\\" + where + " - " + message);
}

std::string TImport::TextLiteral(const std::string& text) const {
    return gf().SqlTextLiteral(LowerCase(kvp->dbm->Connection->DbType), text);
}

void TImport::CreateDbCall() {
    TGeneralFunctions& g = gf();
    DbCall.reset();
    DbCall = std::make_unique<TDbCall>();
    DbCall->kvprovider = kvp;
    DbCall->Dbm = kvp->dbm;
    DbCall->Settransid(fTransType);
    DbCall->Validate->AutoAddToList = true;
    DbCall->Validate->FromMap = true;
    DbCall->Struct->SubmitMDMap = [this] { DoSubmitMDMap(); };
    g.GenMapTrans = false;
    // A service session without a schedule gets no map objects of the engine's own.
    if (g.IsService && !isScheduled) return;
    DbCall->CreateMapObjects();
    if (DbCall->ProvideLink && !DbCall->ProvideLink->StoreDataList.empty()) g.GenMapTrans = true;
}

void TImport::CreateKestoMaps() {
    if (MdMap) return;
    MdMap = std::make_unique<TMDMap>(*kvp);
    MdMap->LoadDef(sdef());
    DbCall->StoreData->MDMap = MdMap.get();
    MdMap->WorkFlow.clear();
    MdMap->SetInitOld = true;

    // The lists go in with the creation: the poster reads them while it loads.
    KestoProvideLink =
        std::make_unique<TKestoProvideLink>(*kvp, sdef(), DbCall->GenMapIds, DbCall->ExcludeMapIds);
    TKestoProvideLink& link = *KestoProvideLink;
    link.ParentStoreData = DbCall->StoreData.get();
    link.UpdateIntoKvFailedRecords = [this](const std::string& transname, const std::string& pfieldVal,
                                            const std::string& Status, TRecordId RecID, const std::string& MapName,
                                            const std::string& ParentTransid, TRecordId ParentRecid) {
        UpdateIntoKvFailedRecords(transname, pfieldVal, Status, RecID, MapName, ParentTransid, ParentRecid);
    };
    link.ImpProcessMode = ImpProcessMode;
    // One master-detail map object serves the imported transaction and every target.
    link.ShareMDMap(*MdMap);
}

// The targets' statements join the transaction's, so that a failing target keeps the
// whole transaction out of the script.
void TImport::PostGenMaps(const std::string& KeyText) {
    TKestoProvideLink& link = *KestoProvideLink;
    link.Modify = bUpdatedRec;
    link.pFieldValue = KeyText;
    link.SaveLinkTrans(sdef().LastSavedRecordid);
    if (link.ValidationFailed) throw Exception("Validation error in genMap");
}

void TImport::DoSubmitMDMap() {
    if (MdMap) SubmitKestoMDMap(*MdMap, sdef());
}

void TImport::UpdateIntoKvFailedRecords(const std::string& transname, const std::string& pfieldVal,
                                        const std::string& Status, TRecordId RecID, const std::string& MapName,
                                        const std::string& ParentTransid, TRecordId ParentRecid) {
    TGeneralFunctions& g = gf();
    const std::string table = ForKvImportFunc ? "KvImpFailedRecords" : "KvFailedRecords";
    const std::string key = LeftChars(pfieldVal, kKeyTextWidth);
    try {
        TXDS Qxds("Qxds", kvp->dbm->Connection, &g);
        if (g.dbase == "oracle") Qxds.Setbuffered(true);
        Qxds.Submit("jobid", ActJobId, "c");
        Qxds.Submit("Ttransid", transname, "c");
        Qxds.Submit("recordid", IntToStr(RecID), "n");
        Qxds.Submit("primaryfield", key, "c");
        Qxds.Submit("status", g.DoDebug().MaskedToWidth(Status, kStatusWidth), "c");
        // A date in the session's own format, read back with the same format.
        Qxds.Submit("createdon", DateTimeToStr(Now(), g.FormatSettings), "d");
        Qxds.Submit("MapName", MapName, "c");
        Qxds.Submit("ParentTransid", ParentTransid, "c");
        Qxds.Submit("ParentRecordid", IntToStr(ParentRecid), "n");
        // One row per job, target and key: a later job's failure never replaces an earlier one's.
        // The key comes from the file: every text is written as the connection's literal.
        std::string where = "jobid = " + TextLiteral(ActJobId) + " and Ttransid = " + TextLiteral(transname) +
                            " and primaryfield = " + TextLiteral(key);
        // An empty map name is stored as null (Oracle knows no empty text), which "=''" never matches.
        where += MapName.empty() ? " and (MapName is null or MapName='')"
                                 : " and MapName=" + TextLiteral(MapName) + " and ParentTransid=" +
                                       TextLiteral(ParentTransid) + " and recordid=" + IntToStr(RecID);
        Qxds.AddOrEdit(table, where);
    } catch (const Exception& e) {
        Trace(" Error while updating UpdateIntoKvFailedRecords : " + e.Message());
    }
}

void TImport::UpdateKvAppPing(const std::string& transid, const std::string&, const std::string& threadno,
                              const std::string& status, const std::string&, const std::string&,
                              const std::string& remarks) {
    TGeneralFunctions& g = gf();
    const std::string table = ForKvImportFunc ? "kvimpappping" : "kvappping";
    try {
        if (!x1) {
            x1 = kvp->dbm->GetXDS();
            if (g.dbase == "oracle") x1->Setbuffered(true);
        }
        x1->Submit("Ttransid", transid, "c");
        x1->Submit("jobid", ActJobId, "c");
        x1->Submit("threadno", threadno, "c");
        x1->Submit("username", g.username, "c");
        x1->Submit("pingedon", g.ConvertToDBDateTime(LowerCase(kvp->dbm->Connection->DbType), Now()), "c");
        x1->Submit("status", status, "c");
        x1->Submit("remarks", g.DoDebug().MaskedToWidth(remarks, kPingRemarksWidth), "c");
        x1->AddOrEdit(table, "  threadno = " + TextLiteral(threadno) + " and Ttransid = " + TextLiteral(transid) +
                                 " and jobid = " + TextLiteral(ActJobId) + " and username = " + TextLiteral(g.username));
    } catch (const Exception& e) {
        Trace("Error while executing UpdateKvAppPing - " + e.Message());
    }
}

void TImport::LoadScriptsIntoTable(const std::string& ScriptName, const TKestoScript& Script,
                                   db::Connection& link) {
    try {
        gf().RequireSqlName(ScriptName);
        link.Execute("Create Table " + ScriptName + "(psqlquery text, psqlno bigint)");
        CsvReader reader(Script.FileName(), ',');
        CopyFeed feed(reader, 1, ',');
        link.CopyFromStdin("COPY " + ScriptName + "(psqlquery, psqlno) FROM STDIN DELIMITER ',' CSV", std::ref(feed));
    } catch (const Exception& e) {
        LogError("LoadScriptsIntoTable", e.Message());
        throw;
    }
}

void TImport::RunScript(const std::string& ScriptName, TKestoScript& Script) {
    const bool oracle = gf().dbase == "oracle";
    db::Connection& link = *kvp->dbm->Connection->Link();
    bool scriptRan = false;
    try {
        Script.Close();
        if (oracle) {
            TXDS x("xds", kvp->dbm->Connection, &gf());
            x.StoredProcExec("pr_insertsql_new", ScriptName, "");
        } else {
            // The script table loads while the loader takes in the last rows.
            LoadScriptsIntoTable(ScriptName, Script, link);
            Script.AwaitRows();
        }
        scriptRan = true;
        ExecuteScript(ScriptName, link);
    } catch (const Exception&) {
        fKeptRows = KeepWorkTables(Script, link, scriptRan || !link.InTransaction());
        DropWorkTables(Script, link);
        throw;
    }
    if (oracle) return;
    // The script table is ours only on PostgreSQL; Oracle's procedure keeps its own.
    link.Execute("drop table " + ScriptName);
    DropWorkTables(Script, link);
}

void TImport::DropWorkTables(const TKestoScript& Script, db::Connection& link) {
    for (const TKestoScript::TWorkTable& work : Script.WorkTables()) {
        try {
            link.Execute("drop table if exists " + work.Name);
        } catch (const Exception& e) {
            // Inside a transaction the failure has ended it: it is the run's.
            if (link.InTransaction()) throw;
            // The run's loader drops it in its stead, or the next run's does.
            LogError("DropWorkTables", e.Message());
        }
    }
}

std::string TImport::KeepWorkTables(const TKestoScript& Script, db::Connection& link, bool readable) {
    const std::vector<TKestoScript::TWorkTable> tables = Script.WorkTables();
    if (tables.empty()) return "";
    if (!readable) return "; its work tables went with the failed transaction, their rows were not kept";
    const std::filesystem::path script(Script.FileName());
    std::string files;  // written so far, ", " between them
    try {
        for (const TKestoScript::TWorkTable& work : tables) {
            const std::string file = (script.parent_path() / (script.stem().string() + "_" + work.Name + ".csv")).string();
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            if (!out) throw Exception("Cannot create file \"" + file + "\"");
            // In row order, a bounded number at a time: memory stays flat whatever the worker had.
            std::string after = "-1";
            for (bool head = true;;) {
                db::Params params;
                params.Set("after", db::Value::Number(after));
                const auto rows = link.Query("select * from " + work.Name + " where kvp_row > :after order by kvp_row limit " +
                                                 std::to_string(kKeptRowsPerRead),
                                             params);
                if (head) {
                    std::vector<std::optional<std::string>> names;
                    for (const db::Column& column : rows->columns) names.emplace_back(column.name);
                    WriteCsvRecord(out, names);
                    head = false;
                }
                for (const auto& row : rows->rows) WriteCsvRecord(out, row);
                if (rows->RowCount() < kKeptRowsPerRead) break;
                after = rows->rows.back()[static_cast<std::size_t>(rows->ColumnIndex("kvp_row"))].value_or("-1");
            }
            out.close();
            if (!out) throw Exception("Cannot write file \"" + file + "\"");
            files += (files.empty() ? "" : ", ") + file;
        }
    } catch (const std::exception& e) {
        return "; its work tables could not all be written to files (" + std::string(e.what()) + ")" +
               (files.empty() ? "" : ", the rows of some are in " + files);
    }
    return "; the rows of its work tables are in " + files;
}

void TImport::ExecuteScript(const std::string& ScriptName, db::Connection& link) {
    TXDS x("xds", kvp->dbm->Connection, &gf());
    // The script runs all or nothing, so a deadlock left nothing behind: one more try.
    for (int attempt = 1;; ++attempt) {
        try {
            x.StoredProcExecOn(link, "pr_executescript_new", ScriptName, "");
            break;
        } catch (const db::Error& e) {
            if (attempt > 1 || e.SqlState() != kDeadlockDetected) throw;
            Trace("Deadlock while executing " + ScriptName + ", running it once more");
        }
    }
}

std::string TImport::ScriptFolder() const {
    std::string folder = KestoImportPath.empty() ? gf().StartPath + "Temp/" : KestoImportPath;
    if (folder.back() != '/') folder += '/';
    std::filesystem::create_directories(folder);
    return folder;
}

std::string TImport::ResultText() const {
    std::string text = "Total Records:" + IntToStr(TotCnt) + ", Inserted:" + IntToStr(InsCnt) +
                       ", Updated:" + IntToStr(UpdCnt);
    if (ImpProcessMode == TImpProcessMode::pmOnlyValidData) return text + ", Failed:" + IntToStr(FailedCount);
    return text + ", Inserted with error:" + IntToStr(InsCntWithErr) + ", Updated with error:" + IntToStr(UpdCntWithErr);
}

std::string KestoRowQuery(const std::string& sqltext, const std::string& groupfield, const std::string& primaryfield,
                          const std::string& Start_ThreadID, const std::string& End_ThreadID) {
    std::string q = sqltext;
    if (!Start_ThreadID.empty() && !End_ThreadID.empty())
        q += " Where ThreadOrder between " + Start_ThreadID + " and " + End_ThreadID;
    else if (!Start_ThreadID.empty())
        q += " Where ThreadOrder = " + QuotedStr(Start_ThreadID);
    // Ordering by the primary field alone would split a group whose rows carry several keys.
    if (!groupfield.empty() && !primaryfield.empty() && !SameText(groupfield, primaryfield))
        return q + " order by " + groupfield + ", " + primaryfield + ", kvp_impsno";
    if (!primaryfield.empty()) return q + " order by " + primaryfield + ", kvp_impsno";
    if (!groupfield.empty()) return q + " order by " + groupfield + ", kvp_impsno";
    return q + " order by kvp_impsno";
}

}  // namespace kv
