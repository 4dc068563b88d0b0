// src/import/uImport.h
//
// `TImport`, the import object. On the fast path one worker of a scheduled import hands
// its share of the staged rows to one object and calls `KestoSQLPost_C` once:
//
//   row query ──WITH HOLD cursor, 10,000 rows a FETCH──▶ rows of one group value
//     ──SetFieldValue──▶ structure definition ──KestoPrepareField──▶ messages
//     ──PostKestoTrans: find stored record / automatic numbers ─▶ KestoSaveRow
//       ─▶ gen-map targets (TKestoProvideLink) ─▶ md-map
//       ──success: statements appended to the post script file (CSV, one record each;
//         Oracle: ANSI lines)
//       └─failure: failed-records row, counters; nothing of it reaches the script
//   gathered rows ──second connection, while the rows are worked──▶ work tables ┐
//   script file ──COPY FROM STDIN──▶ script table ──pr_executescript_new──────────┴─▶
//     stored, all or nothing
//   (Oracle: pr_insertsql_new reads the file; other kinds are refused before any row)
//   progress: ping row "running" ─▶ "completed" / "stopped"
//
// The object belongs to one worker thread and takes no lock; the job's set of kept
// no-duplicate values is lent to it and guarded by its own lock.
#pragma once
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "engine/uDbCall.h"
#include "import/uColumnMap.h"
#include "import/uImportReport.h"
#include "import/uKestoProvidelink.h"
#include "import/uKestoScript.h"
#include "import/uRowFetcher.h"
#include "import/uXMap.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "session/uGeneralFunctions.h"
#include "session/uJobUniqueValues.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"
#include "transaction/uMDMap.h"
#include "validation/uValidate.h"

namespace kv {

using TOnShowMsg = std::function<void(const std::string& s)>;
using TOnGetColNames = std::function<std::string()>;
using TOnGetIViewRow = std::function<void(int row, TStringList& collist, TStringList& vallist)>;

// A field's values kept while a stored record is loaded over them.
struct TKestoFld {
    std::string FieldName, FieldValue;
    TStringList FieldValList;
    TRecordId IdValue = 0;
    TStringList IDValList;
};

class TImport {
public:
    explicit TImport(TKvProvider* KvPro);
    ~TImport();
    TImport(const TImport&) = delete;
    TImport& operator=(const TImport&) = delete;

    // Posts the worker's rows of `sqltext` as transactions of `transname` (see the header).
    // Raises with the error text when the run fails; the counters, the failed-records rows,
    // the ping row and the executed script are the outcome.
    void KestoSQLPost_C(const std::string& sqltext, const std::string& transname, const std::string& groupfield,
                        const std::string& primaryfield, const std::string& Start_ThreadID,
                        const std::string& End_ThreadID, const std::string& hline);
    // A new transaction engine for `fTransType`.
    void CreateDbCall();
    void UpdateIntoKvFailedRecords(const std::string& transname, const std::string& pfieldVal,
                                   const std::string& Status, TRecordId RecID, const std::string& MapName,
                                   const std::string& ParentTransid, TRecordId ParentRecid);
    void UpdateKvAppPing(const std::string& transid, const std::string& appname, const std::string& threadno,
                         const std::string& status, const std::string& keyfield, const std::string& keyvalue,
                         const std::string& remarks);
    // Creates the script table on `link` and fills it from the script file, one statement
    // a row under its number.
    void LoadScriptsIntoTable(const std::string& ScriptName, const TKestoScript& Script, db::Connection& link);
    // Drops the script's work tables over the session that read them.
    void DropWorkTables(const TKestoScript& Script, db::Connection& link);
    // Hands the closed script to the database (Oracle: "pr_insertsql_new" reads the file;
    // PostgreSQL: the script table) and runs it by "pr_executescript_new". Raises on failure.
    void RunScript(const std::string& ScriptName, TKestoScript& Script);

    const std::string& TransType() const { return fTransType; }

    // ---- Posting through the transaction engine (uImport_post.cpp)
    // The readers assemble one transaction at a time in `DbCall` and hand it over here.
    //
    //   [FindExistingRecord: a stored record with the primary value is loaded under the values]
    //   Save ──own database transaction (or, inside a caller's, a savepoint on PostgreSQL)──▶
    //     ValidateAndSave ──ok──▶ commit, counted ──failed──▶ undone, failure report, counted
    //   Validate: the check alone, for the validation passes
    //   failure report ──▶ report file lines, "importdataexceptions" row, status list
    //
    // A different non-empty target builds a new engine.
    void SetTransType(const std::string& value);
    // A different non-empty name starts that report file afresh.
    void SetReportFile(const std::string& value);
    void FindExistingRecord();
    bool Save();
    bool Validate();
    void RemoveDeletedRows();
    void PrepareImportDetails(const std::string& transname, TXDS* dataset, TRecordId recordid);
    void InsertImportDetails(const std::string& transname, const std::string& params, TRecordId recordid);
    void InsertImportException(int recordno, const std::string& message);
    void UpdateImportDetails();
    void WriteReportLine(const std::string& text);
    void ReportSubmitError(const std::string& FieldName, const std::string& Value, const std::string& Msg, int RowNo,
                           int TransIndex);
    void UpdateReportFile();
    void CloseReportFile();

    // ---- Text-file and worksheet readers (uImport_readers.cpp)
    //
    //   [validation pass: every line or row checked, report written; errors ──▶ raised in a
    //    service or for a remote caller, else the user's yes/no decides]
    //   lines of the file / rows of the dataset ──CSFList──▶ values ──SubmitValue──▶ DbCall
    //     equal consecutive group values: one transaction ──FindExistingRecord, Save──▶ counters
    //   report file ──▶ "Summary" and the counts, then "Details": the failure reports
    //
    // The text file's columns are split at `seperator` (one character), the worksheet's
    // are the dataset's columns, named by the sheet's first row (ReadWorksheetTable);
    // ReadFromExcel does not open its Filename, the dataset carries the rows.
    void ReadFromCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                     const std::string& primaryfield, const std::string& hline);
    void ReadFromExcel(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                       const std::string& primaryfield, const std::string& hline, db::Query& adoqry);
    bool MapInFile = false, chkhdrrow = false, InitTable = false, ErrinRec = false;
    std::string FileType, reportstr;

    // ---- SQL results and report rows (uImport_sqlpost.cpp)
    //
    //   ReadFromSqlResult: SQL ──[task: its parameters filled from MainValidate's form;
    //     earlier targets of a named post whose key vanished deleted; a cancelled or deleted
    //     source cancels the rest and posts nothing]──▶ rows
    //     ──CSFList (a task: one line per result column)──▶ values ──SubmitValue──▶ DbCall
    //     equal consecutive group values: one transaction ──FindExistingRecord,
    //       SourceId/MapName of a named task post, Save──▶ counters
    //   ReadFromIviewRows: GetColNames / GetIViewRow ──▶ the same over selected report rows
    //   PostRowDataFromIview: one transaction from MainParser's variables (after GetMapList)
    //   report file ──▶ summary; a scheduled SQL post appends to KveLog/autolog.txt
    //
    // Inside a caller's database transaction the SQL post raises what stopped it, with the
    // engine's error text when there is one; outside it the errors are logged and reported.
    void ReadFromSqlResult(const std::string& sqltext, const std::string& transname, const std::string& GroupField,
                           const std::string& primaryfield, const std::string& hline);
    void ReadFromIviewRows(const std::string& transname, const std::string& groupfield,
                           const std::string& primaryfield, const std::string& mapstring);
    // The engine's error text of the transaction, an exception's message, or "" when stored.
    std::string PostRowDataFromIview(const std::string& primaryfield);
    void GetMapList(const std::string& mpString);
    std::string schActName;
    TOmbrinEVAL* MainParser = nullptr;  // lent: the variables PostRowDataFromIview reads

    // ---- Rows straight into database tables (uImport_xml.cpp, uImport_tables.cpp)
    // No engine, validation or derived postings: each row is one INSERT in a database
    // transaction of its own; a failing row is rolled back and told through `showmsg`,
    // the load goes on, and the result is false with a copy of the input that marks the
    // failures left in the start path as the data file's name + ".errors".
    //
    //   map file ──ReadXMLMap──▶ XMaps / NodeNames (one path each) ──CheckXMaps──▶ types
    //   data file ──XMLDataIn──▶ record element ──its mapped text elements──▶ one row
    //   text file ──CSVToTable──▶ line from StartLine ──CSFList──▶ one row of CSVTableName
    //
    // Table and column names reach the SQL text only after they passed the name rule.
    bool XMLImport(const std::string& DataFile, const std::string& MapFile);
    bool ReadXMLMap(const std::string& MapFile);
    bool XMLDataIn(const std::string& DataFile);
    bool CSVToTable(const std::string& DataFile);
    std::string StartLine, CSVTableName;
    std::vector<TXMap> XMaps;
    TStringList NodeNames;  // the path of XMaps' entry at the same index

    // ---- Objects and session
    TKvProvider* kvp;
    std::unique_ptr<TDbCall> DbCall;
    std::unique_ptr<TKestoProvideLink> KestoProvideLink;
    std::unique_ptr<TMDMap> MdMap;
    TValidate* MainValidate = nullptr;  // the caller's, lent
    std::unique_ptr<TXDS> QTemp, x1;
    std::unique_ptr<TXDS> TempXDS;  // the rows being posted
    std::unique_ptr<TStringList> UploadDataErr;
    TStringList CSFList, pktslist;
    // The values of no-duplicate fields kept by the whole job (lent by the job).
    TJobUniqueValues* JobUniqueValues = nullptr;
    // The statement the post script runs last, in the transaction that stores the
    // worker's share: the job's record that the share is stored, made from the share's
    // six counters (InsCnt … FailedCount, in that order), so that a later run of the job
    // that skips the share still counts it (unset: none).
    std::function<std::string(const std::array<std::int32_t, 6>&)> ShareStoredMark;

    // ---- Settings and working values
    std::string fTransType, pField, pTable, taskname, ActJobId, Start_ThreadID, KestoImportPath;
    bool IgnoreFldException = false;
    bool OnlyAppend = true;
    TImpProcessMode ImpProcessMode = TImpProcessMode::pmProcessWithError;
    bool ForKvImportFunc = false, AsUserDefinedTask = false, fromZUV = false, isScheduled = false,
         remoteUse = false;
    TRecordId PrimaryId = 0;
    std::string SQLName, TempTableName;
    bool bUpdatedRec = false, statupd = false;
    int curLine = 0, curind = 0, sucLine = 0, updLine = 0, errLine = 0, Infile = 0;
    std::string ReportFile;
    std::string seperator = ",";
    std::string Qcsv = "no";
    bool texttype = true, ValidateBeforeImpFlag = true, DOSQLMapFields = true;
    int SkipLines = 0;
    std::string DateFormat, timeformat;
    bool IsCSVDataUpload = false, breakonerror = false, FromCsv = false, CancelledTrans = false, actSqlpost = false;
    std::string OneLine, errorrows, status, sqlpostkeyfld, nowstrID, grpField, ImpFname, ColNames, CancelRemarks;
    TImportReport Rep;

    // ---- Counters, in this order
    std::int32_t InsCnt = 0, UpdCnt = 0, InsCntWithErr = 0, UpdCntWithErr = 0, TotCnt = 0, FailedCount = 0;

    // ---- Events
    TOnSetProgress SetProgress;
    TOnShowMsg showmsg;
    TOnGetColNames GetColNames;
    TOnGetIViewRow GetIViewRow;

private:
    class TRowCursor;
    struct TRun;

    TGeneralFunctions& gf() const;
    TStructDef& sdef() const { return *DbCall->Struct; }
    TValidate& Validation() const { return *DbCall->Validate; }
    void Trace(const std::string& line) const;
    void LogError(const std::string& where, const std::string& message) const;
    // A text as the connection writes it: keys, job ids and user names that find the
    // runner's rows come from files, jobs and the session.
    std::string TextLiteral(const std::string& text) const;

    void CreateKestoMaps();
    void DoSubmitMDMap();
    // The "stopped" ping and the error line of a run that ends with `message`.
    void ReportStopped(const std::string& message);
    void RunRows(TRun& run, TRowCursor& rows, const std::string& groupfield);
    // The look-up of the no-duplicate texts each batch of rows brings; none where there
    // is nothing to look up.
    TBatchLookUp StoredTextsLookUp() const;
    void SubmitRow(TRun& run, const std::vector<std::string>& names, const std::vector<std::string>& values);
    void EndTransaction(TRun& run, bool inLoop);
    void PrepareRowFields(bool AtTransEnd, int RowNo, std::string& Msg);
    void RecordPrepareFailure(const TFld& f, int RowNo, std::string& Msg);
    void SetUploadStatus(TRun& run);
    void PostKestoTrans(TRun& run, const std::string& KeyText);
    void PostGenMaps(const std::string& KeyText);
    // `Msg`: what ProcessAutogenFields said of a new record's numbers.
    void KestoFindAndLoad(TRun& run, std::string& Msg);
    bool HasKeyValue(pFld key);
    // The stored record whose primary value is the transaction's; 0 when none.
    TRecordId StoredRecordId(pFld key);
    // That record when `table` is the primary field's table, else 0.
    TRecordId UpdatedRecordId(const std::string& table);
    void ProcessAutogenFields(std::string& Msg);
    void SaveFieldValues();
    void ClearFieldValues();
    int FieldIndex(TRun& run, const std::string& name);
    void StoreScript(TRun& run);
    // Runs the script table by "pr_executescript_new" on `link`.
    void ExecuteScript(const std::string& ScriptName, db::Connection& link);
    std::string ResultText() const;
    std::string ScriptFolder() const;
    // After a failed script: writes each of its work tables to a file beside the script
    // over `link`, when the failure left them `readable`; what the error line says of them.
    std::string KeepWorkTables(const TKestoScript& Script, db::Connection& link, bool readable);
    // What the last failed script left of its work tables' rows, for its error line.
    std::string fKeptRows;

    std::vector<std::unique_ptr<TKestoFld>> TempList;
    // FindExistingRecord loaded a stored record: the next Save or Validate counts an update.
    bool fUpdatePending = false;

    // ---- (uImport_post.cpp)
    void RegisterUnsaved();
    void CountPassed(bool update);
    // The failure report of a transaction Save could not store.
    void ReportFailure(const std::string& Msg);
    void WriteValidationLines(const std::string& Msg);
    // Appends `seperator` and `word` to line `index` of the status list (nothing while it is empty).
    void AppendStatus(int index, const std::string& word);
    void ReportExchangeSuccess();
    // Opens the rows of `query` as TempXDS and removes what an earlier post made of vanished ones.
    void RemoveDeletedRowsOf(const std::string& query);
    // No-duplicate checks of the transaction in hand that found no stored record (lent
    // to the engine's validation).
    std::set<std::string> FoundUnique;
    // Stored-record look-ups of no-duplicate texts made for the batch of rows in hand
    // (lent to the engine's validation).
    std::unordered_map<std::string, bool> StoredTexts;

    // ---- (uImport_readers.cpp)
    struct TReadPass;
    void ValidateCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                     const std::string& primaryfield, const std::string& hline);
    void ValidateExcel(const std::string& transname, const std::string& GroupField, const std::string& primaryfield,
                       const std::string& hline, db::Query& adoqry);
    std::string GetColumnValue(const TReadPass& pass, const std::string& name);
    std::string GetDataSetValue(const TReadPass& pass, const std::string& name, db::Query& dataset);
    void SubmitMappedValues(TReadPass& pass);
    std::string MappedValue(const TReadPass& pass, const TColumnMapLine& line);
    void FieldNotFound(const TReadPass& pass, const std::string& name);
    // "<name> not found in structure": raised when `raise`, for a remote caller or in a
    // service, else shown.
    void FieldNotFound(const std::string& name, bool raise);
    bool EndTextTransaction(TReadPass& pass, bool stopTest);
    void EndSheetTransaction(TReadPass& pass);
    bool CheckTransaction(TReadPass& pass, bool stopTest);
    // Counters from zero and a new engine for `transname`.
    void StartPass(const std::string& what, const std::string& transname);
    // After a validation pass with errors: false when the import is not to go on.
    bool ImportAfterErrors();
    // `head` comes before "Summary".
    void WriteSummary(const std::vector<std::string>& counts, const std::vector<std::string>& head = {});

    // ---- (uImport_sqlpost.cpp)
    struct TRowPost;
    void OpenSqlPostReport(const std::string& transname);
    void SubmitRowValues(TRowPost& run);
    // Whether a failed transaction of this run is raised to its caller, as Save raises it,
    // rather than reported: a task's inside the caller's transaction, unless it is an SQL
    // post that goes on after errors.
    bool RaisesToCaller() const;
    // Ends the transaction in hand (nothing when none was assembled); Save's answer, false
    // for a transaction the engine refused a value of.
    bool EndRowTransaction(TRowPost& run, bool withMapName);
    // The summary: a scheduled run's follows its lines, any other's goes above them.
    void WriteRowPostSummary(const std::vector<std::string>& head, const std::vector<std::string>& counts);
    void WriteValidationSummary();

    // ---- (uImport_xml.cpp, uImport_tables.cpp)
    void Show(const std::string& text) const;
    bool ParseMapNode(pugi::xml_node node);
    bool CheckXMaps();
    pugi::xml_node NextXMLNode(pugi::xml_node node);
    void ClearXMaps();
    // Parses the file into XMLMap; the error text, empty when it parsed.
    std::string LoadXMLMap(const std::string& FileName);
    // The map entry of the element at `path` when it is of `type`; null otherwise.
    const TXMap* MapEntry(const std::string& path, TXMLNodeType type) const;
    // Inserts one record element's row; false when it failed, marked in the document.
    bool ImportRecord(pugi::xml_node record, const TXMap& entry, TXDS& x);
    void SubmitFields(pugi::xml_node parent, const std::string& parentPath, TXDS& x);
    // "n", "d" or "c" for the column's own type; looked up once per run, a failed look-up
    // raising the database's error each time.
    std::string GetColumnType(const std::string& table, const std::string& column);
    // Fills the row through `fill` and posts it in a database transaction of its own; the
    // error text, empty when the row was stored.
    std::string InsertRow(TXDS& x, const std::string& where, const std::function<void()>& fill);
    void SubmitCSVColumn(TXDS& x, const TColumnMapLine& line, const TFormatSettings& dates);
    // Writes the copy of `DataFile` that marks the failures into the start path.
    void SaveErrorCopy(const std::string& DataFile, const std::string& content);
    std::unique_ptr<pugi::xml_document> XMLMap;
    std::vector<pugi::xml_node> Parents;
    std::map<std::string, std::string> fColumnTypes;

    friend struct TImportTestAccess;  // tests load the maps with lists set on the engine
};

// The row query of a worker: the staged rows, the worker's filter, the order that keeps a
// transaction's rows together and in file order.
std::string KestoRowQuery(const std::string& sqltext, const std::string& groupfield, const std::string& primaryfield,
                          const std::string& Start_ThreadID, const std::string& End_ThreadID);

// A table that no trigger, rule or foreign key watches and that is no view: where its rows
// stand among other such tables' rows changes nothing anybody sees. False off PostgreSQL.
bool IsPlainTable(db::Connection& link, const std::string& table);

}  // namespace kv
