// src/session/uXDS.h
//
// `TXDS`, the one dataset through which the system runs SQL: one SQL text with its
// ":name" parameters, open / execsql / close, the row walk and field and parameter
// access by name, over the connection record of its session.
//
//   caller ──SqlText, parambyname──▶ TXDS ──slots bound per backend──▶ query object
//                                     │      ado: Ado (ODBC)   dbx: Dbx (libpq, MariaDB)
//                                     │      buffered: CDS loaded from Ado / Dbx
//          ◀──eof/next/fieldbyname────┘
//   failures ──▶ error log ("\uXDS\open - …"), trace, and the reconnect of the record
//
// A session without a database connection (a remote login or a local data-store session)
// gets the remote set: the client dataset holds statement, parameters and rows, and its
// results are cached in the local data store (uXDS_remote.cpp).
//
// Every public operation calls the routine bound to its slot, so callers never ask
// which backend serves them. The one field accessor and the one parameter accessor
// are refilled by each fieldbyname / parambyname. One dataset serves one thread.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "platform/db/NamedParams.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "session/uConnect.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDSEdit.h"

namespace kv {

using TXSetValue = std::function<void(const std::string& Name, const std::string& Value)>;
using TUpdateChanges = std::function<void(const std::string& SqlText)>;

// What the field and the parameter accessor share: a name and its value as text.
class TXValue {
public:
    TGeneralFunctions* gf = nullptr;
    pConnection Connection = nullptr;
    std::string name;
    std::string value;
    TXSetValue XSetValue;

    // ---- Typed views of the text (uXDS_fields.cpp)
    // Conversions use the session's FormatSettings; an empty value reads as 0 or as the
    // settings' DummyDate, a text that does not convert raises EConvertError. Writing
    // sets `value` and stores it through XSetValue.
    const std::string& AsString() const { return value; }
    void SetAsString(const std::string& text);
    int AsInteger() const;
    void SetAsInteger(int number);
    double AsFloat() const;
    void SetAsFloat(double number);
    TDateTime AsDate() const;
    void SetAsDate(TDateTime date);
    TDateTime AsDateTime() const;
};

class TXField : public TXValue {
public:
    db::ColumnType DataType = db::ColumnType::Text;
    int DataSize = 0;

    // ---- (uXDS_fields.cpp)
    // The date-time text the connection's database kind expects.
    void SetAsDateTime(TDateTime date);
    // True for "t" and "T" only; writing changes the text, not the row.
    bool AsBoolean() const;
    void SetAsBoolean(bool flag);
};

class TXParam : public TXValue {
public:
    db::Value::Type DataType = db::Value::Type::Null;

    // ---- (uXDS_fields.cpp)
    // The kind's date expression (DbDateString) around the kind's date-time text.
    void SetAsDateTime(TDateTime date);
};

class TXDS {
public:
    using TXOpen = void (TXDS::*)();
    using TXEof = bool (TXDS::*)();
    using TXFieldByName = TXField* (TXDS::*)(const std::string&);
    using TXParamByName = TXParam* (TXDS::*)(const std::string&);

    // Raises "Database connection not established. …" when `c` is none.
    TXDS(const std::string& SName, pConnection c, TGeneralFunctions* gfun);
    ~TXDS();
    TXDS(const TXDS&) = delete;
    TXDS& operator=(const TXDS&) = delete;

    const std::string& Name() const { return fName; }
    bool buffered() const { return fcds; }
    void Setbuffered(bool Value);

    std::string SqlText() const;
    void SetSqlText(const std::string& s);
    TStringList SQL() const;
    void SetSQL(const TStringList& s);
    bool Active() const;
    // A text as this backend writes it into SQL: single-quoted with inner quotes doubled on
    // ADO connections, unchanged on dbExpress ones.
    std::string Quote(const std::string& TableName) const;

    void open();
    void execsql();
    // The rows the last execsql wrote; nothing on a remote dataset, whose server sends no
    // count back.
    std::optional<long long> RowsWritten() const;
    void close();
    bool eof() { return (this->*xeof)(); }
    bool isempty() { return (this->*xisempty)(); }
    void first() { (this->*xfirst)(); }
    void next() { (this->*xnext)(); }
    TXField* fieldbyname(const std::string& s);
    TXField* findfield(const std::string& s);
    TXParam* parambyname(const std::string& s);

    // ---- Memo, stream and blob fields (uXDS_memo.cpp)
    // Reads take the column of the current row; writes run "UPDATE table SET fname =
    // :MemoParam WHERE where" with the value bound, never spliced into the text. Memo
    // texts are trimmed; blobs and the compressed "tstructs" definitions travel byte for byte.
    void ReadMemo(const std::string& fname, const std::string& filename);
    void ReadBlob(const std::string& fname, const std::string& filename);
    void ReadStream(const std::string& fname, const std::string& sname, TStringStream& stm);
    void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& filename);
    void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& filename);
    void WriteStream(const std::string& fname, const std::string& table, const std::string& where,
                     TStringStream& stm, bool isblob);
    // The value of column fname of the current row exactly as stored ("" for null). Long values
    // kept in pieces are joined from these and only then taken as text.
    std::string RawValue(const std::string& fname) const;
    // What ReadMemo writes to its file and ReadStream adds to its stream for a stored value
    // `raw` (one row's, or the pieces of one value joined).
    void SaveMemoValue(const std::string& raw, const std::string& filename) const;
    void AddStreamValue(const std::string& raw, const std::string& sname, TStringStream& stm) const;
    // The text a stream write stores for a file's content: as read on ADO; without its UTF-8
    // byte-order mark on dbExpress; decoded by its byte-order mark on the remote backend.
    std::string StreamText(const std::string& fileContent) const;
    // The text a memo write stores for a file's content: StreamText, trimmed except on ADO.
    std::string MemoText(const std::string& fileContent) const;
    // Stores `value` in fname of the rows of table matching where; `guarded` applies the
    // PostgreSQL savepoint rule.
    void WriteValue(const std::string& fname, const std::string& table, const std::string& where,
                    const db::Value& value, bool guarded);

    // ---- Stored procedures and housekeeping (uXDS_proc.cpp)
    // Inputs: values each followed by "~" (an empty value ends them); outputs: names joined
    // by ","; result: "name=value~" per output. Parameters match by position.
    std::string StoredProcExec(const std::string& spName, const std::string& invars, const std::string& outvars);
    // The same call on `conn`, a connection beside the dataset's session (same server and
    // login), e.g. one holding a transaction of its own.
    std::string StoredProcExecOn(db::Connection& conn, const std::string& spName, const std::string& invars,
                                 const std::string& outvars);
    void KillInactiveSession();

    // Slots, bound by the constructor and by Setbuffered.
    TXFieldByName XFieldByName = nullptr;
    TXParamByName XParamByName = nullptr;
    TXOpen XOpen = nullptr, XClose = nullptr, xexecsql = nullptr, xfirst = nullptr, xnext = nullptr;
    TXEof xeof = nullptr, xisempty = nullptr;
    TXFieldByName XFindField = nullptr;

    std::string kvp_dateparams = ",";
    TGeneralFunctions* gf;
    pConnection Connection;
    std::unique_ptr<db::Query> Dbx;  // driver "dbx"
    std::unique_ptr<db::Query> Ado;  // driver "ado"
    std::unique_ptr<db::Query> CDS;  // the buffered copy; callers set its SQL before open
    db::Query& Q() const;            // the query of the backend: Ado, Dbx, or CDS when remote
    std::string CDSName;
    int Tag = 0;
    TUpdateChanges UpdateChanges;

    // ---- Parameters and their binding (uXDS_params.cpp)
    using TXAssignParam = void (TXDS::*)(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
    TXAssignParam XAssignParam = nullptr;
    void SetCDSName(const std::string& Name) { CDSName = Name; }
    // The names of the query's parameters in order of first appearance; the list is the dataset's.
    const TStringList& GetParamNames();
    // Binds parameter ParamNo (0-based) with a value text and a type letter: "n" number,
    // "d" date and time (the SQL text then converts it: see RewriteDateParam), else text.
    // A number or date that does not read as one writes an error line and binds 0 or
    // DummyDate. A position the statement does not have raises.
    void AssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
    // The text with ":ParamName" wrapped in the kind's date expression (DbDateString),
    // once per parameter between two `close` calls; a text that already calls the date
    // function converts its own dates and is left alone ("kvp_olddateformat").
    std::string RewriteDateParam(const std::string& SqlText, const std::string& ParamName);
    void ClearParams();
    // "n", "d" or "c" for a column of the current result.
    std::string GetFieldType(const std::string& fname);

    // ---- Editing and statement builders (uXDS_edit.cpp)
    // Submitted values are checked once (numbers and dates) and written through the
    // quoting helper of the kind (literal form: ADO and PostgreSQL) or bound as
    // parameters (the other kinds and the buffered copy).
    using TXInsert = void (TXDS::*)(const std::string& table);
    using TXUpdate = void (TXDS::*)(const std::string& table, const std::string& where);
    using TXFindRecord = bool (TXDS::*)(const std::string& table, const std::string& where);
    TXInsert XInsert = nullptr;
    TXUpdate XUpdate = nullptr, XDelete = nullptr;
    TXFindRecord XFindRecord = nullptr;
    // Called before each attempt of an insert or update; may submit other values. With
    // it assigned, the literal routines try up to 9 times.
    std::function<void(TXDS&)> BeforePost;

    void Submit(const std::string& FieldName, const std::string& FieldValue, const std::string& DataType);
    void ClearEdit();
    void Edit(const std::string& table, const std::string& where);
    void Append(const std::string& table);
    void Post();
    void insert(const std::string& table);
    void update(const std::string& table, const std::string& where);
    bool FindRecord(const std::string& table, const std::string& where);
    void AddOrEdit(const std::string& table, const std::string& where);
    void DeleteRecord(const std::string& table, const std::string& where);
    // The INSERT (after Append, ending with ";") or UPDATE text of the submitted values, not run.
    std::string GenerateInsertQuery(const std::string& TableName) const;
    std::string GetTable() const { return fEdit->GetTable(); }
    bool Editing() const { return fEdit->Editing(); }
    bool Inserting() const { return fEdit->Inserting(); }

    // ---- Remote and local data-store backend (uXDS_remote.cpp)
    // The parameter document: <params><p0 type="n">5</p0>…</params>, one child per parameter
    // position in order of first binding; created with the remote set, emptied by ClearEdit.
    std::unique_ptr<pugi::xml_document> pdoc;
    pugi::xml_node pnode;
    std::string LDS_RequestXML;  // the request text of the server step; none is built here
    bool bIsLOBField = false;    // set while a memo, stream or blob write runs
    int GetDataRetries = 0;
    // Whether the machine reaches the Internet; the session's own test unless set.
    std::function<bool()> InternetConnected;
    // Fills the parameter document from the client dataset's parameters when it is empty.
    void AssignCdsParamsToParamsNode();
    // The server step: only the connectivity check. Raises "Network connection failed. …" when
    // statements are sent at once and the machine is offline; retries the listed failures 3 times.
    void GetDataFromServer();
    // Whether the request file of a cached result holds this statement and parameter document;
    // true when there is no such file.
    bool CompareLDSRequest(const std::string& FileName);
    // Loads a cached result into the client dataset; a file that does not load raises.
    void CDSLoadFromFile(const std::string& FileName);

private:
    // ---- (uXDS_params.cpp)
    void AAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
    void DAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
    void CAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
    double ParamNumber(const std::string& value, const std::string& routine) const;
    TDateTime ParamDate(const std::string& value, const std::string& routine) const;
    std::string DbDateText(TDateTime date) const;
    std::string ListedRewrite(const std::string& SqlText, const std::string& ParamName);
    std::string DirectRewrite(const std::string& SqlText, const std::string& ParamName) const;
    db::SqlDialect Dialect() const;
    void SetQueryParam(db::Query& q, int ParamNo, db::Value value);
    // The number, date or text binding of the dbExpress query and of the buffered copy.
    void BindTyped(db::Query& q, int ParamNo, const std::string& ParamValue, const std::string& ParamType,
                   const std::string& routine);
    TStringList ParamNames;

    // ---- (uXDS_edit.cpp)
    void BindEditingSlots();
    bool LiteralForm() const;
    std::string DbxTable(const std::string& table) const;
    void BuildParamLists();
    void LiteralPost(const std::string& routine, const std::function<std::string(const TXDSEdit::Lists&)>& statement);
    void ainsert(const std::string& table);
    void aupdate(const std::string& table, const std::string& where);
    void dinsert(const std::string& table);
    void dupdate(const std::string& table, const std::string& where);
    void cinsert(const std::string& table);
    void cupdate(const std::string& table, const std::string& where);
    void qdelete(const std::string& table, const std::string& where);
    bool qfindrecord(const std::string& table, const std::string& where);
    void RunWithParams(db::Query& q, const std::string& sql);
    std::unique_ptr<TXDSEdit> fEdit;
    TXDSEdit::Lists fBuilt;
    db::Params fBuiltParams;

    // ---- (uXDS_remote.cpp)
    bool RemoteBackend() const { return !Ado && !Dbx; }
    std::string ClientDatasetName() const { return "CDS__" + fName; }
    void BindRemoteSlots();
    void BindRemoteRoutines();
    void NewParamDoc();
    void RAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
    void rsetparamvalue(const std::string& Name, const std::string& Value);
    // Writes child "p<ParamNo>" for a value text under a type letter and gives the value the
    // client dataset's parameter takes for it; a changed number or text closes the client dataset.
    db::Value ParamToNode(int ParamNo, const std::string& letter, const std::string& text);
    // A parameter's value as text in the session's formats, as it is read back when bound.
    std::string ParamText(const db::Value& value) const;
    TXParam* rparambyname(const std::string& s);
    void ropen();
    void rclose();
    void rexec();
    std::string CacheKey() const;
    bool Cacheable(const std::string& key) const;
    std::string CachedFile(int n) const;
    void CacheNewEntry(const std::string& key);
    bool LoadCachedEntry(int n);
    void RefreshEntry(const std::string& key, int n);
    void SaveCachedResult(int n) const;
    void SaveLdsLists() const;
    // Inside the handler of a failure of ropen: true when it is one of being offline, after
    // the one-time offline warning.
    bool OfflineFailure(const std::string& message);
    bool Connected() const;
    void Log(const std::string& line) const;
    // Makes the statement of the submitted values the client dataset's command text and sends
    // it; false when nothing was submitted.
    bool PlaceEditStatement(const std::function<std::string(const TXDSEdit::Lists&)>& statement, bool forInsert);
    void SendStatement();
    void rinsert(const std::string& table);
    void rupdate(const std::string& table, const std::string& where);
    void rdelete(const std::string& table, const std::string& where);
    bool rfindrecord(const std::string& table, const std::string& where);
    // Runs the remote memo, stream or blob write `sql` with MemoParam bound to `value`.
    void RemoteWrite(const std::string& sql, const db::Value& value);

    void Trace(const std::string& line) const;
    void LogError(const std::string& routine, const std::string& message) const;
    bool ReConnect() const;
    // A failure that may have cost the connection: its text reads so, or the driver
    // reports its connection down (whatever the text says).
    bool ConnectionLost(const std::string& message) const;
    // Runs `step` under the PostgreSQL rule: "savepoint a" before it inside a transaction,
    // "rollback to a" after its failure; the failure goes on unchanged.
    void UnderSavepoint(const std::function<void()>& step) const;
    void UnderSavepoint(db::Connection* conn, const std::function<void()>& step) const;
    void CheckCrossDate();
    // Whether the driver has a transaction open: noted before each statement, because a
    // statement of a transaction whose connection was lost must not run again outside it.
    bool DriverInTransaction() const;
    // Inside the handler of a failure of the buffered copy: raises it again unless it is a
    // lost connection that the record reconnects, after which the caller tries once more
    // (a statement that ran inside a transaction raises after the reconnect instead);
    // `reconnects` counts the reconnects of this call so far.
    void ReconnectBufferedOrRethrow(const std::string& message, int reconnects, bool inTransaction);
    void RunUpdateChanges(const std::string& sql) const;
    // The text with its table names lower-cased when the server asks for that (MySQL's
    // lower_case_table_names): after " from " for queries, by statement kind for the rest.
    std::string LowerTableNames(const std::string& sql, bool byStatementKind) const;

    // Gives the ADO query the connection's time-out (0: none) for its next statement and
    // traces it; nothing on the other backends.
    void SetSqlServerTimeout();
    void aopen();
    void dopen();
    void aexecsql();
    void dexecsql();
    void qclose();
    void copen();
    void cexecsql();
    // Runs CDS's statement under the savepoint rule, with the reconnect of the buffered
    // copy; failures are logged under `routine`.
    void RunBuffered(const std::string& routine, bool reportChanges);
    void cclose();
    void LoadCds(bool underSavepoint);
    bool qeof();
    bool qisempty();
    void qfirst();
    void qnext();
    TXField* qfieldbyname(const std::string& s);
    TXField* qfindfield(const std::string& s);
    TXParam* qparambyname(const std::string& s);

    bool IsMsSql() const;
    void StoredProcError(const std::string& routine, const std::string& name, const std::string& message) const;

    std::string fName;
    std::shared_ptr<TOpenQueries> fOpenQueries;  // the record's list that Dbx is on
    bool fcds = false;
    std::unique_ptr<TXField> xfield;
    std::unique_ptr<TXParam> XParam;
};

// Whether a failure text reads as a lost database connection.
bool IsConnectionError(const std::string& message);

// Whether the rows the dataset reads (its buffered copy when it keeps one) have the column.
bool HasColumn(const TXDS& ds, const std::string& column);
// The declared width in characters of that column; 0 when it has none or is absent.
int ColumnWidth(const TXDS& ds, const std::string& column);

// A column's value as the session shows it: dates and date-times in the session's
// format, everything else as the server wrote it.
std::string DisplayText(const db::Column& column, const std::string& raw, const TFormatSettings& fs);

// The type letter of a column type: "n" number, "d" date or time, "c" anything else.
std::string TypeLetter(db::ColumnType type);

}  // namespace kv
