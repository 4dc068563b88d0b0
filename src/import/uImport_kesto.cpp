// The fast path of one import worker: the row loop over a WITH HOLD cursor, the
// transactions it forms, their checks and statements, and the storing step.
//
// While the rows are worked no transaction of the worker stays open: the rows come from a
// held cursor, the gathered rows reach their work tables a COPY at a time, each number is
// drawn and committed on its own. The script's one statement at the end is the only
// transaction that stores into the target tables.
//
//   rows (5,000 a FETCH) ──group change──▶ EndTransaction ──▶ PostKestoTrans
//     success: QueryStrList + DataQryStr ──▶ script file (only now: a failing
//              transaction deletes nothing and keeps no value for the job)
//     failure (a field's check, an automatic number not drawn, a gen-map or md-map
//              step): failed-records row; QueryStrList, DataQryStr and the md-map's
//              pending postings dropped
//   end of rows ──▶ StoreScript: the job's mark of the stored share as the script's last
//     statement ──▶ ping "completed" with the result text
#include <chrono>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "import/uBulkSession.h"
#include "import/uImport.h"
#include "import/uRowFetcher.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

// A batch read ahead stands beside the one being worked on: two of them for each worker
// stay small next to what a worker holds anyway.
constexpr int kFetchRows = 5000;
constexpr int kRunnerColumn = -2;

// Columns of the staging table that carry no field of the target.
bool IsRunnerColumn(const std::string& name) {
    for (const char* column : {"kvp_impsno", "threadorder", "kvdataimpstatus", "kvdataimpremarks", "starttime",
                               "endtime"})
        if (name == column) return true;
    return false;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

void AddUnlessPresent(TStringList& list, const std::string& item) {
    if (list.IndexOf(item) < 0) list.Add(item);
}

// True when storing the value into a non-grid field (with no id) would change nothing:
// the field and the evaluator hold it already, as they hold a transaction's header
// values on each of its later lines. A number is left to the store, since the
// evaluator keeps its normal form rather than the text.
bool HoldsAlready(const TStructDef& s, const TFld& f, const TEVAL& parser, const std::string& value) {
    if (f.AsGrid || s.Loading || !f.ValueSubmitted || f.IDValue != 0 || !f.NullRows.empty() || f.FieldValue != value)
        return false;
    const char type = f.DataType.empty() ? 'c' : f.DataType[0];
    if (type == 'n' || type == 'N' || f.Parser_Idx < 0 || f.Parser_Idx >= parser.ValueList.Count() ||
        parser.ValueList[f.Parser_Idx] != value)
        return false;
    for (const auto& frame : s.frames)
        if (frame->FrameNo == f.FrameNo) return frame->Rowcount == 1;
    return true;
}

// A no-duplicate text field whose stored texts each batch looks up: its table as the
// check names it and its field.
struct TStoredTextField {
    std::string Table, Field;
};

// One query per no-duplicate text field for the whole batch instead of one per
// transaction: the texts the batch brings for the field, and which of them stored records
// hold, on `link`. Compared as the field's own check compares them. `g` gives the
// database's literals and lowering, which stay as the session set them when it connected.
TBatchFindings LookUpStoredTexts(db::Connection& link, const db::Result& batch,
                                 const std::vector<TStoredTextField>& fields, const TGeneralFunctions& g) {
    TBatchFindings found;
    for (const TStoredTextField& f : fields) {
        const int column = batch.ColumnIndex(f.Field);
        if (column < 0) continue;
        // The lines of a transaction bring its text one after the other: it is read once.
        std::set<std::string> texts;
        const std::string* previous = nullptr;
        for (const auto& row : batch.rows) {
            const std::optional<std::string>& cell = row[column];
            if (!cell || (previous && *cell == *previous)) continue;
            previous = &*cell;
            std::string text = LowerCase(Trim(*cell));
            if (!text.empty()) texts.insert(std::move(text));
        }
        if (texts.empty()) continue;
        // The texts are in their compared form already: the key is this head and the text.
        const std::string head = KestoStoredTextKey(f.Table, f.Field, "");
        std::string list;
        for (const std::string& text : texts) {
            if (!list.empty()) list += ',';
            list += g.SqlTextLiteral(g.dbase, text);
            found[head + text] = false;
        }
        const std::string lowered = g.SQLLower + "(" + f.Field + ")";
        const auto stored =
            link.Query("select distinct " + lowered + " from " + f.Table + " where " + lowered + " in (" + list + ")");
        for (const auto& row : stored->rows) found[KestoStoredTextKey(f.Table, f.Field, row[0].value_or(""))] = true;
    }
    return found;
}

}  // namespace

// The worker's rows, read through a cursor the server keeps: memory stays flat however
// many rows the worker has. On a connection of its own the next batch comes while the
// worker works on this one, looked up already; a worker's session inside a transaction,
// or one beside which the server takes no more connections, reads through a held cursor
// of its own and looks each batch up when it comes. What the look-up found for the batch
// in hand is in `found`.
class TImport::TRowCursor {
public:
    TRowCursor(db::Connection& link, const std::string& name, const std::string& query, TBatchLookUp lookUp,
               TBatchFindings& found)
        : fLink(link), fName(name), fLookUp(std::move(lookUp)), fFound(found) {
        if (fLink.backend() != db::Backend::PostgreSQL) {
            // No held cursor elsewhere: the rows come in one result.
            fBatch = fLink.Query(query);
            fRow = -1;
            fWhole = true;
            return;
        }
        if (std::unique_ptr<db::Connection> beside = OpenReader()) {
            fFetcher = std::make_unique<TRowFetcher>(std::move(beside), query, kFetchRows, fLookUp);
            return;
        }
        Declare(query);
        fOpen = true;
    }
    // Waits for the first batch of a cursor read beside the worker: what the query fails at
    // is raised here, as a held cursor raises it when declared.
    void AwaitFirstBatch() {
        if (!fFetcher || fBatch) return;
        fBatch = fFetcher->Next(&fFound);
        fRow = -1;
    }
    ~TRowCursor() {
        try {
            if (fOpen) fLink.Execute("CLOSE " + fName);
        } catch (const Exception&) {
            // A lost connection took the cursor with it.
        }
    }
    TRowCursor(const TRowCursor&) = delete;
    TRowCursor& operator=(const TRowCursor&) = delete;

    // The next row; false after the last.
    bool Next() {
        if (!fBatch || ++fRow >= fBatch->RowCount()) {
            if (fWhole || (fBatch && fBatch->RowCount() < kFetchRows)) return false;
            fBatch = NextBatch();
            fRow = 0;
            if (!fBatch || fBatch->RowCount() == 0) return false;
            if (!fFetcher && fLookUp) fFound = fLookUp(fLink, *fBatch);
        }
        if (fNames.empty())
            for (const db::Column& c : fBatch->columns) fNames.push_back(LowerCase(c.name));
        // The texts of the row before are overwritten: their room is kept.
        const auto& row = fBatch->rows[fRow];
        fValues.resize(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row[i]) fValues[i] = *row[i];
            else fValues[i].clear();
        }
        return true;
    }
    const std::vector<std::string>& Names() const { return fNames; }
    const std::vector<std::string>& Values() const { return fValues; }
    std::string Value(const std::string& name) const {
        for (std::size_t i = 0; i < fNames.size(); ++i)
            if (SameText(fNames[i], name)) return fValues[i];
        return "";
    }

private:
    // A connection for the rows beside the worker's, or none.
    std::unique_ptr<db::Connection> OpenReader() {
        if (fLink.InTransaction()) return nullptr;
        try {
            return OpenBeside(fLink);
        } catch (const Exception&) {
            return nullptr;
        }
    }
    // A held cursor's query runs whole when its transaction ends. The server would compile
    // a query that scans the staging table to machine code first, which costs more than
    // it saves on rows read once; the setting is local to the declaring transaction, so
    // a caller's own transaction keeps its settings unless the cursor is declared in it.
    void Declare(const std::string& query) {
        db::RunInTransaction(fLink, [&](bool own) {
            if (own) fLink.Execute("SET LOCAL jit = off");
            fLink.Execute("DECLARE " + fName + " CURSOR WITH HOLD FOR " + query);
        });
    }
    std::shared_ptr<db::Result> NextBatch() {
        if (fFetcher) return fFetcher->Next(&fFound);
        return fLink.Query("FETCH " + std::to_string(kFetchRows) + " FROM " + fName);
    }

    db::Connection& fLink;
    std::string fName;
    const TBatchLookUp fLookUp;
    TBatchFindings& fFound;
    bool fOpen = false, fWhole = false;
    std::unique_ptr<TRowFetcher> fFetcher;
    std::shared_ptr<db::Result> fBatch;
    int fRow = 0;
    std::vector<std::string> fNames, fValues;
};

// Working state of one run.
struct TImport::TRun {
    std::map<std::string, int> FieldIndexes;
    // The field index of each column of the rows, kRunnerColumn for the staging's own.
    std::vector<int> ColumnFields;
    std::string ScriptName;
    // Goes after the script, which hands it rows.
    std::unique_ptr<TWorkTableLoader> Loader;
    std::unique_ptr<TKestoScript> Script;
    std::string KeyText, TransKey, PrevGroup, CurGroup;
    int RowNo = 1;
    bool Stopped = false;
    std::string Timing;
};

int TImport::FieldIndex(TRun& run, const std::string& name) {
    const auto found = run.FieldIndexes.find(name);
    if (found != run.FieldIndexes.end()) return found->second;
    const int index = sdef().GetFieldIndex(name);
    run.FieldIndexes.emplace(name, index);
    return index;
}

void TImport::KestoSQLPost_C(const std::string& sqltext, const std::string& transname, const std::string& groupfield,
                             const std::string& primaryfield, const std::string& Start_ThreadID,
                             const std::string& End_ThreadID, const std::string&) {
    const auto start = std::chrono::steady_clock::now();
    TGeneralFunctions& g = gf();
    g.DoDebug().isservice = true;
    // The engine's evaluator reads the values the structure definition holds.
    g.IsKestoPost = true;
    Trace("Kesto post");
    taskname = "kestopost";
    fTransType = transname;
    this->Start_ThreadID = Start_ThreadID;
    // Only these kinds have a loader for the post script: elsewhere nothing would be stored
    // while the counters said it was.
    if (g.dbase != "postgre" && g.dbase != "oracle") {
        const std::string message =
            "Import posting scripts cannot run on " + g.dbase + " databases yet: nothing was posted";
        ReportStopped(message);
        throw Exception(message);
    }
    KestoProvideLink.reset();
    MdMap.reset();
    CreateDbCall();
    CreateKestoMaps();
    std::optional<TBulkSession> bulk;
    if (TConnection* connection = sdef().Session().Connection) bulk.emplace(*connection);

    TStoreData& store = *DbCall->StoreData;
    TValidate& v = Validation();
    store.ForKestoImport = true;
    store.RefreshAutoGen = [&v](TXDS& ModTable, const std::string& FldName, const std::string& NewValue) {
        return v.KestoRefreshAutoGen(ModTable, FldName, NewValue);
    };
    v.JobUniqueValues = JobUniqueValues;
    v.ImpProcessMode = ImpProcessMode;
    // A transaction that updates a stored record is checked against the others only.
    v.KestoUpdatedRecord = nullptr;
    if (!OnlyAppend && !primaryfield.empty())
        v.KestoUpdatedRecord = [this](const std::string& table) { return UpdatedRecordId(table); };
    sdef().QueryStrList.Clear();
    DbCall->Parser->RegisterVar("kvp_jobid", 'c', ActJobId);

    FoundUnique.clear();
    v.KestoFoundUnique = &FoundUnique;
    StoredTexts.clear();
    v.KestoStoredTexts = &StoredTexts;

    TRun run;
    InsCnt = UpdCnt = InsCntWithErr = UpdCntWithErr = TotCnt = FailedCount = 0;
    UploadDataErr = std::make_unique<TStringList>();
    pField = primaryfield;
    try {
        db::Connection& link = *kvp->dbm->Connection->Link();
        // Both names become part of the row query: they must be columns of the staged rows.
        const auto probe = link.Query(sqltext + " Where 1 = 0");
        std::vector<std::string> staged;
        for (const db::Column& c : probe->columns) staged.push_back(c.name);
        RequireStagedColumn("group field", groupfield, staged);
        RequireStagedColumn("primary field", primaryfield, staged);
        const std::string query = KestoRowQuery(sqltext, groupfield, primaryfield, Start_ThreadID, End_ThreadID);
        if (MainValidate) MainValidate->DynamicSQL = query;
        // The time stamp is unique within this process only; runners started side by side
        // share the program's Temp/ folder and the database, so the process id keeps their
        // script files and tables apart.
        run.ScriptName = transname + g.NowString() + "_" + std::to_string(::getpid());
        g.RequireSqlName(run.ScriptName);
        if (PrimaryId > 0 && !SQLName.empty()) RemoveDeletedRowsOf(query);
        // A source transaction that is being deleted posts nothing.
        if (MainValidate && MainValidate->StoreData() && MainValidate->StoreData()->Deleted) return;
        // The server sorts the rows while the script and its loader are made.
        TRowCursor rows(link, "kvp_rows_" + run.ScriptName, query, StoredTextsLookUp(), StoredTexts);
        run.Script = std::make_unique<TKestoScript>(
            g.dbase, ScriptFolder() + run.ScriptName + ".txt",
            [&link](const std::string& table) { return IsPlainTable(link, table); }, g.DbDateString);
        if (g.dbase == "postgre") {
            run.Loader = std::make_unique<TWorkTableLoader>(link);
            run.Script->SendRowsTo(*run.Loader);
        }
        rows.AwaitFirstBatch();
        run.Timing = "Obj creation and Qry open=" + std::to_string(MillisecondsSince(start));
        RunRows(run, rows, groupfield);
    } catch (const Exception& e) {
        ReportStopped(e.Message());
        throw;
    }
    if (run.Stopped) {
        // Nothing of the worker's script runs: only failures were recorded.
        InsCnt = UpdCnt = 0;
        UpdateKvAppPing(fTransType, "", Start_ThreadID, "stopped", "", "", "Validation Error");
        return;
    }
    StoreScript(run);
}

void TImport::ReportStopped(const std::string& message) {
    UpdateKvAppPing(fTransType, "", Start_ThreadID, "stopped", "", "", message);
    LogError("KestoSQLPost_C", "Start_ThreadID:" + Start_ThreadID + "-" + message);
}

void TImport::RunRows(TRun& run, TRowCursor& rows, const std::string& groupfield) {
    if (!rows.Next()) return;
    const auto start = std::chrono::steady_clock::now();
    UpdateKvAppPing(fTransType, "", Start_ThreadID, "running", "", "", "");
    bool first = true;
    do {
        if (!pField.empty()) run.KeyText = rows.Value(pField);
        if (!groupfield.empty()) run.CurGroup = rows.Value(groupfield);
        if (first) run.PrevGroup = run.CurGroup;
        first = false;
        if (run.CurGroup != run.PrevGroup) {
            EndTransaction(run, true);
            if (run.Stopped) return;
            run.PrevGroup = run.CurGroup;
            run.RowNo = 1;
        }
        SubmitRow(run, rows.Names(), rows.Values());
        run.TransKey = run.KeyText;
        std::string msg;
        PrepareRowFields(false, run.RowNo, msg);
        ++run.RowNo;
    } while (rows.Next());
    EndTransaction(run, false);
    if (!run.Stopped) run.Timing += ". To process data=" + std::to_string(MillisecondsSince(start));
}

TBatchLookUp TImport::StoredTextsLookUp() const {
    const TGeneralFunctions& g = gf();
    if (g.dbase != "postgre") return {};
    const TStructDef& s = sdef();
    std::vector<TStoredTextField> fields;
    for (const auto& f : s.flds)
        if (f->NoDuplicate && !f->Tablename.empty() && LowerCase(f->DataType) == "c")
            fields.push_back({s.companyname + f->Tablename, f->FieldName});
    if (fields.empty()) return {};
    return [fields = std::move(fields), &g](db::Connection& link, const db::Result& batch) {
        return LookUpStoredTexts(link, batch, fields, g);
    };
}

void TImport::SubmitRow(TRun& run, const std::vector<std::string>& names, const std::vector<std::string>& values) {
    const bool tracing = Validation().Tracing();
    if (tracing) Trace("Submitting value from sql resultset");
    // Every row has the columns of the first: their fields are looked up once.
    if (run.ColumnFields.size() != names.size()) {
        run.ColumnFields.clear();
        for (const std::string& name : names)
            run.ColumnFields.push_back(IsRunnerColumn(name) ? kRunnerColumn : FieldIndex(run, name));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (tracing) Trace(std::to_string(i) + " = " + name);
        const int index = run.ColumnFields[i];
        if (index == kRunnerColumn) continue;
        if (pField.empty()) run.KeyText.append(values[i]) += '~';
        if (index < 0) {
            if (!IgnoreFldException) throw Exception(name + " not found in structure");
            continue;
        }
        const pFld f = sdef().flds[index].get();
        if (HoldsAlready(sdef(), *f, *Validation().Parser, values[i])) continue;
        Validation().KestoSetFieldValue(f, f->AsGrid ? run.RowNo : 1, values[i], 0);
    }
}

void TImport::EndTransaction(TRun& run, bool inLoop) {
    std::string msg;
    PrepareRowFields(true, 1, msg);
    if (UploadDataErr->Count() > 0) SetUploadStatus(run);
    ++TotCnt;
    if (inLoop && pField.empty() && !run.TransKey.empty() && run.TransKey.back() == '~') run.TransKey.pop_back();
    PostKestoTrans(run, run.TransKey);
    if (UploadDataErr->Count() > 0 && ImpProcessMode == TImpProcessMode::pmStopOnError) {
        run.Stopped = true;
        return;
    }
    UploadDataErr->Clear();
    if (pField.empty()) run.KeyText.clear();
    sdef().ClearList();
    // The next transaction is not stored yet: a no-duplicate check must not take the record
    // saved last for its own (it would find an updated record a duplicate of itself, and
    // ask the database once a transaction instead of once a batch).
    sdef().LastSavedRecordid = 0;
    FoundUnique.clear();
}

void TImport::PrepareRowFields(bool AtTransEnd, int RowNo, std::string& Msg) {
    Msg.clear();
    const auto& flds = sdef().flds;
    auto prepare = [&](TFld& f) {
        TValidate& v = Validation();
        v.ErrorStr.clear();
        v.WarningMsg.clear();
        bool ok = false;
        try {
            ok = v.KestoPrepareField(&f, RowNo);
        } catch (const Exception& e) {
            throw Exception(e.Message() + " fieldname " + f.FieldName + " rowno " + std::to_string(RowNo) +
                            " Thread id = " + Start_ThreadID);
        }
        if (!ok) RecordPrepareFailure(f, RowNo, Msg);
    };
    int gridFrame = -1;
    std::size_t firstGrid = flds.size();
    for (std::size_t i = 0; i < flds.size(); ++i) {
        TFld& f = *flds[i];
        if (gridFrame < 0 && f.AsGrid) {
            gridFrame = f.FrameNo;
            firstGrid = i;
        } else if (gridFrame >= 0 && f.FrameNo != gridFrame) {
            break;
        }
        if (!f.AsGrid && RowNo > 1) continue;
        if (f.AsGrid && RowNo == 1 && AtTransEnd) continue;
        if (f.ModeofEntry == "autogenerate" || (!f.DataType.empty() && f.DataType[0] == 'i')) continue;
        prepare(f);
    }
    if (!AtTransEnd) return;
    for (std::size_t i = 0; i < flds.size(); ++i)
        if (i > firstGrid && flds[i]->FrameNo != flds[firstGrid]->FrameNo) prepare(*flds[i]);
}

void TImport::RecordPrepareFailure(const TFld& f, int RowNo, std::string& Msg) {
    const TValidate& v = Validation();
    const std::string row = std::to_string(f.AsGrid ? RowNo : 1);
    // A field that failed after a warning is reported as the warning where failing
    // transactions are stored anyway; elsewhere its error keeps the transaction out.
    if (!v.WarningMsg.empty() && ImpProcessMode == TImpProcessMode::pmProcessWithError)
        AddUnlessPresent(*UploadDataErr, "(Warning in Rowno." + row + " " + f.FieldName + ": " + v.WarningMsg + ") ");
    else if (!v.ErrorStr.empty())
        AddUnlessPresent(*UploadDataErr, "(Rowno." + row + " " + f.FieldName + ": " + v.ErrorStr + ") ");
    else
        return;
    Msg = UploadDataErr->Text();
}

void TImport::SetUploadStatus(TRun& run) {
    const int index = FieldIndex(run, "kvuploadstatus");
    if (index < 0) return;
    Validation().KestoSetFieldValue(sdef().flds[index].get(), 1, Trim(UploadDataErr->Text()), 0);
}

void TImport::PostKestoTrans(TRun& run, const std::string& KeyText) {
    TStructDef& s = sdef();
    bUpdatedRec = false;
    std::string error;
    bool stored = false;
    const bool withErrors = ImpProcessMode == TImpProcessMode::pmProcessWithError;
    if (withErrors || UploadDataErr->Count() == 0) {
        // An order whose number could not be drawn is refused as a failed gen-map is,
        // whatever the mode: stored, it would have no number.
        std::string numbers;
        if (!pField.empty()) KestoFindAndLoad(run, numbers);
        else ProcessAutogenFields(numbers);
        error = Trim(numbers);
        try {
            if (error.empty()) {
                s.KestoSaveRow();
                PostGenMaps(KeyText);
            }
        } catch (const Exception& e) {
            error = e.Message();
        }
        if (error.empty() || withErrors) {
            try {
                MdMap->DoUpdate();
            } catch (const Exception& e) {
                error = Trim(error + " " + e.Message());
            }
        }
        if (error.empty()) error = Validation().KestoKeepUniqueValues();
        if (error.empty()) {
            stored = true;
            ++(bUpdatedRec ? UpdCnt : InsCnt);
            run.Script->Write(s.QueryStrList, *s.SaveXDS);
            run.Script->Write(MdMap->DataQryStr);
        } else {
            AddUnlessPresent(*UploadDataErr, error);
            // Postings the failed step left pending must not ride on the next transaction.
            MdMap->ClearDataList();
        }
        MdMap->DataQryStr.Clear();
    }
    if (UploadDataErr->Count() > 0) {
        ++FailedCount;
        ++(bUpdatedRec ? UpdCntWithErr : InsCntWithErr);
        UpdateIntoKvFailedRecords(fTransType, KeyText, Trim(UploadDataErr->Text()),
                                  // Only a stored transaction has a record to point at.
                                  stored ? s.LastSavedRecordid : 0, "", "", 0);
    }
    s.QueryStrList.Clear();
}

void TImport::ProcessAutogenFields(std::string& Msg) {
    Msg.clear();
    Trace("ProcessAutogenFields starts");
    TStructDef& s = sdef();
    for (int i = 0; i < s.AutogenFields.Count(); ++i) {
        const int index = StrToIntDef(s.AutogenFields.ValueFromIndex(i), -1);
        if (index < 0 || index >= static_cast<int>(s.flds.size())) continue;
        const pFld f = s.flds[index].get();
        if (!s.GetFieldValue(f, 1).empty()) continue;
        if (!Validation().KestoPrepareField(f, 1))
            Msg += "(Error in " + f->FieldName + ": " + Validation().ErrorStr + ") ";
    }
    Trace("ProcessAutogenFields ends");
}

void TImport::KestoFindAndLoad(TRun& run, std::string& Msg) {
    Trace("KestoFindAndLoad starts");
    Msg.clear();
    if (OnlyAppend) {
        ProcessAutogenFields(Msg);
        Trace("KestoFindAndLoad ends");
        return;
    }
    TStructDef& s = sdef();
    const int index = FieldIndex(run, LowerCase(pField));
    if (index < 0) return;
    const pFld f = s.flds[index].get();
    if (!HasKeyValue(f)) return;
    const TRecordId id = StoredRecordId(f);
    if (id == 0) {
        ProcessAutogenFields(Msg);
    } else {
        --sucLine;
        ++updLine;
        bUpdatedRec = true;
        SaveFieldValues();
        s.ClearList();
        s.KestoLoadTrans(id);
        for (std::size_t i = 0; i < s.flds.size() && i < TempList.size(); ++i) {
            TFld& fld = *s.flds[i];
            const TKestoFld& kept = *TempList[i];
            if (kept.FieldName != fld.FieldName) continue;
            if (!fld.AsGrid) {
                if (fld.ModeofEntry == "autogenerate" && Trim(kept.FieldValue).empty()) continue;
                fld.FieldValue = kept.FieldValue;
                fld.IDValue = kept.IdValue;
                continue;
            }
            fld.FieldValList = kept.FieldValList;
            fld.IDValList = kept.IDValList;
            TFrm& frame = *s.frames[fld.FrameNo - 1];
            if (kept.FieldValList.Count() > frame.Rowcount) frame.Rowcount = kept.FieldValList.Count();
        }
        s.DeleteExtraRows();
        ClearFieldValues();
        statupd = true;
    }
    Trace("KestoFindAndLoad ends");
}

// An empty date names no record.
bool TImport::HasKeyValue(pFld key) {
    return !sdef().GetFieldValue(key, 1).empty() || key->DataType.empty() || key->DataType[0] != 'd';
}

TRecordId TImport::StoredRecordId(pFld key) {
    const std::string table = key->Tablename;
    const bool date = !key->DataType.empty() && key->DataType[0] == 'd';
    QTemp = kvp->dbm->GetXDS();
    QTemp->Setbuffered(true);
    QTemp->CDS->SetSql("Select " + table + "id from " + sdef().companyname + table + " where " + key->FieldName + "=:v");
    QTemp->AssignParam(0, sdef().GetFieldValue(key, 1), date ? "d" : "c");
    QTemp->open();
    const TRecordId id = QTemp->isempty() ? 0 : StrToInt64(QTemp->fieldbyname(table + "id")->value);
    QTemp->close();
    QTemp.reset();
    return id;
}

TRecordId TImport::UpdatedRecordId(const std::string& table) {
    const pFld key = sdef().GetField(pField);
    if (!key || !SameText(key->Tablename, table) || !HasKeyValue(key)) return 0;
    return StoredRecordId(key);
}

void TImport::SaveFieldValues() {
    TempList.clear();
    for (const auto& f : sdef().flds) {
        auto kept = std::make_unique<TKestoFld>();
        kept->FieldName = f->FieldName;
        kept->FieldValue = f->FieldValue;
        kept->FieldValList = f->FieldValList;
        kept->IdValue = f->IDValue;
        kept->IDValList = f->IDValList;
        TempList.push_back(std::move(kept));
    }
}

void TImport::ClearFieldValues() { TempList.clear(); }

void TImport::StoreScript(TRun& run) {
    const auto start = std::chrono::steady_clock::now();
    try {
        fKeptRows.clear();
        if (run.Script->Statements() > 0) {
            if (ShareStoredMark) {
                TStringList mark;
                mark.Add(ShareStoredMark({InsCnt, UpdCnt, InsCntWithErr, UpdCntWithErr, TotCnt, FailedCount}));
                run.Script->Write(mark);
            }
            RunScript(run.ScriptName, *run.Script);
        }
    } catch (const Exception& e) {
        LogError("KestoSQLPost_C",
                 e.Message() + " (the post script " + run.Script->FileName() + " is kept" + fKeptRows + ")");
        UpdateKvAppPing(fTransType, "", Start_ThreadID, "stopped", "", "",
                        "Error while executing procedure : " + e.Message());
        throw;
    }
    run.Timing += "Data storing in table=" + std::to_string(MillisecondsSince(start));
    UpdateKvAppPing(fTransType, "", Start_ThreadID, "completed", "", "", ResultText() + " " + run.Timing);
}

bool IsPlainTable(db::Connection& link, const std::string& table) {
    if (link.backend() != db::Backend::PostgreSQL) return false;
    const auto found = link.Query(
        "select relkind = 'r' and not relhastriggers and not relhasrules from pg_class where oid = to_regclass(" +
        QuotedStr(table) + ")");
    return found->RowCount() == 1 && found->rows[0][0].value_or("") == "t";
}

}  // namespace kv
