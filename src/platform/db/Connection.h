// src/platform/db/Connection.h
//
// The one driver interface through which the system reaches a database server,
// with a backend per client library: PostgreSQL (libpq), MySQL and MariaDB
// (MariaDB Connector/C), ODBC (unixODBC: MS SQL, Access data sources) and Oracle
// (no client library on this platform: connecting reports the missing client).
//
//   Open(settings) ──▶ connected
//   Execute(sql, params) ─────────────▶ affected rows
//   Query(sql, params) ───────────────▶ Result (whole, in memory: rows of text)
//   CallProcedure(name, inputs, n) ───▶ n output values as text
//   CopyFromStdin(copy sql, reader) ──▶ rows loaded, streamed chunk by chunk
//
// SQL texts carry named parameters as ":name"; the backend turns them into its
// own markers (or, on MySQL, into literals escaped by the client library under
// the connection's character set), so no value ever becomes part of the SQL
// text unquoted. A failure raises db::Error with the server's message.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"

namespace kv::db {

enum class Backend { PostgreSQL, MySQL, ODBC, Oracle };

class Error : public EDatabaseError {
public:
    explicit Error(const std::string& message, std::string sqlState = "", int code = 0, std::string context = "")
        : EDatabaseError(message), fSqlState(std::move(sqlState)), fCode(code), fContext(std::move(context)) {}
    const std::string& SqlState() const { return fSqlState; }
    int Code() const { return fCode; }  // the client library's own error number, 0 when none
    // Where the server met the error, apart from the message: PostgreSQL's context
    // ("COPY t, line 3, column qty: \"1,234\""); empty when the server names none.
    const std::string& Context() const { return fContext; }

private:
    std::string fSqlState;
    int fCode;
    std::string fContext;
};

// A calendar date and time as the server reads and writes it (no time zone).
struct DateTime {
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const DateTime&) const = default;
};

// "yyyy-mm-dd hh:nn:ss" with ".zzz" when there are milliseconds.
std::string FormatIso(const DateTime& value);
// Reads "yyyy-mm-dd[ hh:nn[:ss[.fff…]]]" (a "T" may stand for the blank); raises Error otherwise.
DateTime ParseIso(const std::string& text);

// A parameter value: text, a number (kept as its checked decimal text), a date-time or bytes.
// A memo is a long text: servers take it as text, and a dataset tells it from a short one.
class Value {
public:
    enum class Type { Null, Text, Number, DateTime, Blob, Memo };

    Value() = default;
    static Value Text(std::string text);
    static Value Number(const std::string& text);  // raises Error when the text is not a number
    static Value Number(double number);
    static Value Date(const DateTime& value);
    static Value Blob(std::string bytes);
    static Value Memo(std::string text);

    Type type() const { return fType; }
    bool IsNull() const { return fType == Type::Null; }
    const std::string& text() const { return fText; }  // text, number text or bytes
    const DateTime& date() const { return fDate; }

private:
    Type fType = Type::Null;
    std::string fText;
    DateTime fDate;
};

// Named parameter values; names compare without regard to ASCII case.
class Params {
public:
    void Set(const std::string& name, Value value);
    const Value* Find(const std::string& name) const;
    // The value of `name`; raises Error "No value for parameter 'name'" when it has none.
    const Value& Get(const std::string& name) const;
    bool Empty() const { return fItems.empty(); }

private:
    std::vector<std::pair<std::string, Value>> fItems;
};

enum class ColumnType { Text, LongText, Integer, Float, Decimal, Date, Time, DateTime, Boolean, Binary, Other };

struct Column {
    std::string name;
    ColumnType type = ColumnType::Text;
    int size = 0;  // declared character width, 0 when the server gives none
    // Storage width in bytes of a fixed-size number column (2 smallint, 4 int, 8 bigint or
    // money), 0 for every other column: the type alone does not tell these apart.
    int bytes = 0;
};

// A whole query result held in memory. Values are text: numbers as the server
// writes them, dates in ISO form (yyyy-mm-dd[ hh:nn:ss[.fff]], read by ParseIso),
// binary columns as raw bytes.
class Result {
public:
    std::vector<Column> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;

    int ColumnCount() const { return static_cast<int>(columns.size()); }
    int RowCount() const { return static_cast<int>(rows.size()); }
    int ColumnIndex(const std::string& name) const;  // ignores ASCII case; -1 when absent
};

struct ConnectSettings {
    std::string host, port, user, password, database;
    std::string connectionString;  // ODBC: the whole connection string
    int connectTimeoutSeconds = 15;
    bool operator==(const ConnectSettings&) const = default;
};

// Called for the next chunk of a COPY: fills at most `capacity` bytes into `buffer`
// and returns how many it wrote; 0 ends the data.
using CopyReader = std::function<std::size_t(char* buffer, std::size_t capacity)>;

class Connection {
public:
    virtual ~Connection() = default;

    virtual Backend backend() const = 0;
    virtual void Open(const ConnectSettings& settings) = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;

    virtual long long Execute(const std::string& sql, const Params& params = {}) = 0;
    virtual std::shared_ptr<Result> Query(const std::string& sql, const Params& params = {}) = 0;
    // Calls a procedure with its inputs by position and returns its `outputs` output
    // values (parameters after the inputs), null outputs as empty texts.
    virtual std::vector<std::string> CallProcedure(const std::string& name, const std::vector<Value>& inputs,
                                                   int outputs) = 0;

    // A new transaction forgets a lost one; Commit raises a lost one instead of ending
    // silently, after rolling back whatever the session holds; Rollback forgets it.
    void StartTransaction();
    void Commit();
    void Rollback();
    virtual bool InTransaction() const = 0;

    // Why the open transaction was lost, empty while nothing was: the server rolled all of
    // it back under a statement (a deadlock's victim on MySQL and MariaDB, a session that
    // died in it), or a unit found its savepoint gone. The session may then be committing
    // each statement on its own, so no unit runs until the transaction is ended.
    const std::string& LostTransaction() const { return fLostTransaction; }
    // Keeps the first reason given until the transaction is ended.
    void NoteLostTransaction(const std::string& reason);
    virtual void Savepoint(const std::string& name);
    virtual void RollbackToSavepoint(const std::string& name);
    // Forgets the savepoint and those set after it, keeping what they guarded. On
    // PostgreSQL each live savepoint that wrote keeps a lock of its own until the
    // transaction ends, so one left behind per statement fills the server's lock table.
    virtual void ReleaseSavepoint(const std::string& name);

    virtual DateTime ServerTime() = 0;

    // The time-out in seconds of each statement run from now on, 0 for none: a statement
    // that runs longer is cancelled and raises the server's or the driver's message. Only
    // the ODBC backend keeps one; the others ignore it and report 0.
    virtual void SetCommandTimeout(int /*seconds*/) {}
    virtual int CommandTimeout() const { return 0; }

    // Runs a "COPY … FROM STDIN" statement and sends the data that `reader` gives.
    virtual long long CopyFromStdin(const std::string& copySql, const CopyReader& reader);

    // A new connection to the same server and database with the same login, for work
    // done beside this one (it sees what this one has committed); raises where the
    // backend cannot make one.
    virtual std::unique_ptr<Connection> OpenAnother() const;
    // The settings it is open with, for logging in like it ahead of need (ConnectionStock);
    // none where the backend does not keep them.
    virtual std::optional<ConnectSettings> OpenedWith() const { return std::nullopt; }

protected:
    virtual void DoStartTransaction() = 0;
    virtual void DoCommit() = 0;
    virtual void DoRollback() = 0;

private:
    std::string fLostTransaction;
};

// Runs `work` in the caller's open transaction, or else in one of its own that commits
// when `work` returns and rolls back when it raises; `own` tells `work` which. Raises
// RaiseIfTransactionLost's error instead while the caller's transaction is lost.
void RunInTransaction(Connection& link, const std::function<void(bool own)>& work);

// Runs `work` inside the open transaction behind the savepoint `name`, which lives only
// as long as `work`: kept when `work` answers true, taken back when it answers false or
// raises (the raised error reaches the caller unchanged); released either way while the
// transaction is still open (`work` may have ended it). Answers what `work` answered.
// Where the caller's whole transaction was lost before, in or under `work` (the savepoint
// could not be gone back to), the connection remembers it and RaiseIfTransactionLost's
// error is raised instead of the work's.
bool RunBehindSavepoint(Connection& link, const std::string& name, const std::function<bool()>& work);

// Runs `work` so that its failure takes back everything it wrote: behind the savepoint
// `savepoint` inside the caller's open transaction (which stays open and usable, and
// is never ended here, unless the server ended it: see RunBehindSavepoint), or else in a
// transaction of its own.
void RunAsOneUnit(Connection& link, const std::string& savepoint, const std::function<void()>& work);

// Raises "The caller's transaction was rolled back: <reason>" (SQL state 40000) when the
// connection's transaction was lost: work meant to be part of it must not run on its own.
void RaiseIfTransactionLost(const Connection& link);

// Raises `failure`'s message again: as an Error with its SQL state and code when it is
// one (so callers can still tell what the server refused), else as a plain Exception.
[[noreturn]] void RaiseAgain(const Exception& failure);

// A value for an ODBC connection string, in braces with every "}" doubled, so that
// ";", "=" and braces inside it stay part of the value.
std::string OdbcBraced(const std::string& value);

// A new, unopened connection object of the backend.
std::unique_ptr<Connection> CreateConnection(Backend backend);

// Raises Error unless `name` is a plain SQL identifier, optionally qualified
// ("schema.name"): letters, digits, "_" and "$", not starting with a digit.
void CheckIdentifier(const std::string& name);

}  // namespace kv::db
