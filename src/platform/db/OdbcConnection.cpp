// The ODBC backend over unixODBC (MS SQL through FreeTDS, Access data sources).
// It speaks the wide-character calls, so texts cross the driver as UTF-16 whatever
// the process locale is; named parameters become "?" markers with bound values.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <deque>

#include "platform/db/Backends.h"
#include "platform/db/NamedParams.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Text.h"

namespace kv::db {

namespace {

using WString = std::basic_string<SQLWCHAR>;

// Decodes UTF-8 by its lead byte, then writes UTF-16. The euro sign E2 82 AC has two continuation
// bytes: 2 becomes 82 and then 20AC (hexadecimal), one unit. A byte that is no lead counts as a
// character of its own, and a sequence cut off at the end uses the bytes there are, so the loop
// always moves on.
WString ToWide(const std::string& s) {
    WString out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000) {
            // Characters beyond 16 bits need a surrogate pair: 1F600 less 10000 is F600, whose
            // upper ten bits give D83D and lower ten DE00.
            cp -= 0x10000;
            out += static_cast<SQLWCHAR>(0xD800 + (cp >> 10));
            out += static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<SQLWCHAR>(cp);
        }
    }
    return out;
}

std::string ToUtf8(const SQLWCHAR* w, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = w[i];
        // Joins a surrogate pair back into one character, so D83D DE00 is 1F600 again. A high
        // surrogate in the last unit has no partner to read and is passed on as it is.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) cp = 0x10000 + ((cp - 0xD800) << 10) + (w[++i] - 0xDC00);
        AppendUtf8(out, cp);
    }
    return out;
}

// Success with info is a success that carries a warning, such as a value cut to its buffer.
// SQL_NO_DATA is not counted here; callers that expect it test for it themselves.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Joins all diagnostic records of the handle, one per line, while state and native code come from
// the first. It must run before another ODBC call on the same handle, since that call discards the
// records. The fallback text is used when the driver left none.
[[noreturn]] void ThrowDiag(SQLSMALLINT kind, SQLHANDLE handle, const std::string& fallback) {
    std::string message, state;
    SQLINTEGER native = 0, first = 0;
    SQLWCHAR sqlState[6], text[1024];
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLSMALLINT length = 0;
        if (!Ok(SQLGetDiagRecW(kind, handle, rec, sqlState, &native, text, 1024, &length))) break;
        if (rec == 1) {
            state = ToUtf8(sqlState, 5);
            first = native;
        }
        // The driver reports the full message length even when it had to cut the text, so the
        // length is capped at the 1023 units that fit beside the terminator.
        message += (message.empty() ? "" : "\n") + ToUtf8(text, std::min<SQLSMALLINT>(length, 1023));
    }
    throw Error(message.empty() ? fallback : message, state, first);
}

ColumnType OdbcColumnType(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: return ColumnType::Text;
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return ColumnType::LongText;
    case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: return ColumnType::Integer;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return ColumnType::Float;
    case SQL_DECIMAL: case SQL_NUMERIC: return ColumnType::Decimal;
    case SQL_TYPE_DATE: return ColumnType::Date;
    case SQL_TYPE_TIME: return ColumnType::Time;
    case SQL_TYPE_TIMESTAMP: return ColumnType::DateTime;
    case SQL_BIT: return ColumnType::Boolean;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return ColumnType::Binary;
    default: return ColumnType::Other;
    }
}

// Storage width of the integer types, with 0 for the rest, as in the MySQL backend.
int OdbcNumberBytes(SQLSMALLINT type) {
    switch (type) {
    case SQL_TINYINT: return 1;
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER: return 4;
    case SQL_BIGINT: return 8;
    default: return 0;
    }
}

// A statement handle and the buffers of its bound parameters, which must live until it has run.
class Statement {
public:
    // Every statement gets the connection's time-out, 0 included, so that a statement never
    // runs under one that the driver kept from an earlier statement.
    Statement(SQLHDBC dbc, int timeoutSeconds) {
        // Without a statement handle the reason is recorded on the connection, so the diagnostics
        // are read from there.
        if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &fHandle))) ThrowDiag(SQL_HANDLE_DBC, dbc, "No statement");
        const SQLRETURN rc = SQLSetStmtAttr(
            fHandle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
        // A driver without time-outs runs every statement without one, which 0 asks for anyway.
        if (!Ok(rc) && timeoutSeconds > 0) {
            try {
                ThrowDiag(SQL_HANDLE_STMT, fHandle, "Setting the command time-out failed");
            } catch (...) {
                // A constructor that throws gets no destructor call, so the handle is freed here,
                // after ThrowDiag has read its diagnostics.
                SQLFreeHandle(SQL_HANDLE_STMT, fHandle);
                throw;
            }
        }
    }
    // Frees the handle, and with it the bindings, before the buffers they point to, as members are
    // destroyed after this body.
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, fHandle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle() const { return fHandle; }
    void Check(SQLRETURN rc, const std::string& what) const {
        // SQL_NO_DATA is no failure: ODBC 3 returns it for an UPDATE or DELETE that matched no
        // row, and it also marks the end of rows and of results.
        if (!Ok(rc) && rc != SQL_NO_DATA) ThrowDiag(SQL_HANDLE_STMT, fHandle, what);
    }

    // Runs the text once with the values bound before. Direct execution, as a statement
    // runs once: some drivers name server-side plans after the handle's address and stumble
    // on a plan left by a freed handle at the same address.
    SQLRETURN ExecuteDirect(const std::string& sql) {
        WString text = ToWide(sql);
        return SQLExecDirectW(fHandle, text.data(), static_cast<SQLINTEGER>(text.size()));
    }

    // Adds the value for the next "?" marker, so calls must follow the order of the markers in the
    // text. The driver keeps the addresses and reads the values only when the statement runs,
    // which is why each one is first copied into a Buffer of this object.
    void BindInput(const Value& v) {
        Buffer& b = fBuffers.emplace_back();
        // ODBC numbers parameters from 1, which is the buffer count after the new one was added.
        const auto n = static_cast<SQLUSMALLINT>(fBuffers.size());
        switch (v.type()) {
        case Value::Type::Null:
            b.indicator = SQL_NULL_DATA;
            Bind(n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, b);
            return;
        case Value::Type::Blob:
            b.bytes = v.text();
            b.indicator = static_cast<SQLLEN>(b.bytes.size());
            // An empty value still declares a size of 1, as some drivers refuse a column size of
            // 0; the indicator carries the true length, 0.
            Bind(n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, std::max<SQLULEN>(1, b.bytes.size()), 0,
                 b.bytes.data(), b.indicator, b);
            return;
        case Value::Type::DateTime: {
            const DateTime& d = v.date();
            // The fraction field counts nanoseconds, so 250 milliseconds become 250000000. Size 23
            // and 3 digits below describe "yyyy-mm-dd hh:mm:ss.fff".
            b.timestamp = {static_cast<SQLSMALLINT>(d.year), static_cast<SQLUSMALLINT>(d.month),
                           static_cast<SQLUSMALLINT>(d.day), static_cast<SQLUSMALLINT>(d.hour),
                           static_cast<SQLUSMALLINT>(d.minute), static_cast<SQLUSMALLINT>(d.second),
                           static_cast<SQLUINTEGER>(d.millisecond) * 1000000u};
            b.indicator = 0;
            Bind(n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &b.timestamp, 0, b);
            return;
        }
        case Value::Type::Number: {
            b.bytes = v.text();
            b.indicator = static_cast<SQLLEN>(b.bytes.size());
            // Numbers travel as their own characters, so a decimal is not rounded through a binary
            // double. "12.50" is bound as NUMERIC with scale 2, that is 5 characters less the
            // point's position 2 less 1. "1.5e3" has no fixed scale and goes as DOUBLE.
            const auto point = b.bytes.find('.');
            const bool exponent = b.bytes.find_first_of("eE") != std::string::npos;
            const SQLSMALLINT scale =
                point == std::string::npos || exponent ? 0 : static_cast<SQLSMALLINT>(b.bytes.size() - point - 1);
            Bind(n, SQL_PARAM_INPUT, SQL_C_CHAR, exponent ? SQL_DOUBLE : SQL_NUMERIC, b.bytes.size(), scale,
                 b.bytes.data(), b.indicator, b);
            return;
        }
        case Value::Type::Text:
        case Value::Type::Memo:
            b.wide = ToWide(v.text());
            // The indicator counts bytes but the column size counts units: "abc" has size 3 and,
            // with two-byte units, an indicator of 6. Texts beyond 4000 units are declared as long
            // text.
            b.indicator = static_cast<SQLLEN>(b.wide.size() * sizeof(SQLWCHAR));
            Bind(n, SQL_PARAM_INPUT, SQL_C_WCHAR, b.wide.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                 std::max<SQLULEN>(1, b.wide.size()), 0, b.wide.data(), b.indicator, b);
            return;
        }
    }

    // An output parameter read back as text after the statement ran.
    void BindOutput() {
        Buffer& b = fBuffers.emplace_back();
        // Room for 4000 units and the terminator the driver adds.
        b.wide.assign(4001, 0);
        Bind(static_cast<SQLUSMALLINT>(fBuffers.size()), SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 4000, 0,
             b.wide.data(), static_cast<SQLLEN>(b.wide.size() * sizeof(SQLWCHAR)), b);
    }

    // The index counts from 0 over all bound parameters, inputs included. It may be called only
    // after the remaining results were drained, when the driver has filled in value and length.
    // NULL reads as an empty text.
    std::string Output(std::size_t index) const {
        const Buffer& b = fBuffers.at(index);
        if (b.indicator == SQL_NULL_DATA) return "";
        const std::size_t chars = std::min<std::size_t>(b.indicator / sizeof(SQLWCHAR), b.wide.size() - 1);
        return ToUtf8(b.wide.data(), chars);
    }

private:
    // One bound parameter; which member holds the value depends on its type. The indicator is the
    // length in bytes or SQL_NULL_DATA, set here for an input and by the driver for an output.
    struct Buffer {
        WString wide;
        std::string bytes;
        SQL_TIMESTAMP_STRUCT timestamp{};
        SQLLEN indicator = 0;
    };

    void Bind(SQLUSMALLINT n, SQLSMALLINT io, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
              SQLSMALLINT digits, SQLPOINTER data, SQLLEN length, Buffer& b) {
        // Passes addresses on, not values: data and indicator must stay where they are until the
        // statement has run.
        Check(SQLBindParameter(fHandle, n, io, cType, sqlType, size, digits, data, length, &b.indicator),
              "Binding parameter " + std::to_string(n));
    }

    SQLHSTMT fHandle = SQL_NULL_HSTMT;
    std::deque<Buffer> fBuffers;  // a deque keeps the addresses handed to the driver
};

// Holds one environment and one connection handle, while each call makes a Statement of its own
// and frees it at the end. ODBC has no command to begin a transaction, so starting one turns
// autocommit off and ending it turns autocommit on again. fInTransaction is this object's own
// record of that, not something asked of the server.
class OdbcConnection final : public Connection {
public:
    ~OdbcConnection() override { Close(); }

    Backend backend() const override { return Backend::ODBC; }

    void Open(const ConnectSettings& s) override {
        Close();
        if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv))) throw Error("ODBC is not available");
        // The version must be declared before a connection is allocated from the environment.
        // Version 3 also makes date columns arrive under the SQL_TYPE_ codes that OdbcColumnType
        // looks for.
        SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc))) ThrowDiag(SQL_HANDLE_ENV, fEnv, "ODBC connection");
        // The login time-out takes effect only when it is set before connecting.
        SQLSetConnectAttr(fDbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(s.connectTimeoutSeconds)), 0);
        WString text = ToWide(s.connectionString);
        const SQLRETURN rc =
            SQLDriverConnectW(fDbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!Ok(rc)) {
            try {
                ThrowDiag(SQL_HANDLE_DBC, fDbc, "The ODBC connection failed");
            } catch (...) {
                // The handles are released only after ThrowDiag has read the reason from the
                // connection.
                Close();
                throw;
            }
        }
        fConnected = true;
        SQLWCHAR name[256] = {0};
        SQLSMALLINT length = 0;
        if (Ok(SQLGetInfoW(fDbc, SQL_DBMS_NAME, name, sizeof name, &length)))
            fDbms = ToUtf8(name, length / sizeof(SQLWCHAR));
    }

    void Close() override {
        if (fDbc) {
            // Handles go in the reverse order of their creation: ODBC does not free a connection
            // that is still connected, nor an environment that still has one. fConnected skips the
            // disconnect after a failed login, and the nulls make a second Close do nothing.
            if (fConnected) SQLDisconnect(fDbc);
            SQLFreeHandle(SQL_HANDLE_DBC, fDbc);
        }
        if (fEnv) SQLFreeHandle(SQL_HANDLE_ENV, fEnv);
        fDbc = nullptr;
        fEnv = nullptr;
        fConnected = false;
        fInTransaction = false;
    }

    bool Connected() const override { return fConnected; }

    long long Execute(const std::string& sql, const Params& params) override {
        auto stmt = Run(sql, params);
        SQLLEN rows = 0;
        // Read before Drain, which moves on to later results, so the count is that of the first
        // statement. A driver that does not know the number gives -1, returned as 0.
        SQLRowCount(stmt->handle(), &rows);
        Drain(*stmt);
        return rows < 0 ? 0 : rows;
    }

    std::shared_ptr<Result> Query(const std::string& sql, const Params& params) override {
        auto stmt = Run(sql, params);
        auto result = std::make_shared<Result>();
        SQLSMALLINT columns = 0;
        // Only the first result is turned into rows; one without columns gives an empty Result.
        // Drain then steps through the others, so an error in a later statement of the batch is
        // still raised.
        stmt->Check(SQLNumResultCols(stmt->handle(), &columns), sql);
        if (columns > 0) Fetch(*stmt, columns, *result);
        Drain(*stmt);
        return result;
    }

    std::vector<std::string> CallProcedure(const std::string& name, const std::vector<Value>& inputs,
                                           int outputs) override {
        CheckIdentifier(name);
        RequireOpen();
        std::string marks;
        // One marker per argument, inputs first: two inputs and one output give {call p(?,?,?)},
        // an escape that the driver turns into the server's own call syntax.
        for (std::size_t i = 0; i < inputs.size() + outputs; ++i) marks += i ? ",?" : "?";
        Statement stmt(fDbc, fCommandTimeout);
        for (const auto& v : inputs) stmt.BindInput(v);
        for (int i = 0; i < outputs; ++i) stmt.BindOutput();
        stmt.Check(stmt.ExecuteDirect("{call " + name + "(" + marks + ")}"), name);
        Drain(stmt);  // output values arrive after the last result
        std::vector<std::string> values;
        // Outputs were bound after the inputs, so with two inputs the first output has index 2.
        for (int i = 0; i < outputs; ++i) values.push_back(stmt.Output(inputs.size() + i));
        return values;
    }

    void DoStartTransaction() override {
        // Raises when the mode cannot be changed, and the flag then stays false.
        SetAutoCommit(false);
        fInTransaction = true;
    }
    void DoCommit() override { EndTransaction(SQL_COMMIT); }
    void DoRollback() override { EndTransaction(SQL_ROLLBACK); }
    bool InTransaction() const override { return fInTransaction; }

    void Savepoint(const std::string& name) override {
        if (!IsMsSql()) return Connection::Savepoint(name);
        CheckIdentifier(name);
        // The name becomes part of the text, hence the identifier check. Other servers use the
        // syntax of the base class.
        Execute("SAVE TRANSACTION " + name, {});
    }

    void RollbackToSavepoint(const std::string& name) override {
        if (!IsMsSql()) return Connection::RollbackToSavepoint(name);
        CheckIdentifier(name);
        // Undoes the work since the savepoint but leaves the transaction open, so fInTransaction
        // stays as it is.
        Execute("ROLLBACK TRANSACTION " + name, {});
    }

    // MS SQL has no release: its savepoints end with the transaction and hold no lock.
    void ReleaseSavepoint(const std::string& name) override {
        if (!IsMsSql()) Connection::ReleaseSavepoint(name);
    }

    DateTime ServerTime() override {
        // The {fn ...} escape is translated by the driver, so one text serves the different
        // servers behind ODBC.
        auto r = Query("SELECT {fn NOW()}", {});
        return ParseIso(r->rows.at(0).at(0).value_or(""));
    }

    // Takes effect with the next Statement, which reads it when constructed. Negative values
    // become 0, which means no limit.
    void SetCommandTimeout(int seconds) override { fCommandTimeout = std::max(0, seconds); }
    int CommandTimeout() const override { return fCommandTimeout; }

    std::vector<DescribedColumn> Describe(const std::string& sql, const Params&) {
        RequireOpen();
        const ParsedSql parsed = ParseNamedParams(sql);
        Statement stmt(fDbc, fCommandTimeout);
        // Nothing is bound, because a prepared text may keep its markers open while its result is
        // described. The parameter values are therefore not needed here.
        WString text = ToWide(parsed.Render([](std::size_t, const std::string&) { return "?"; }));
        stmt.Check(SQLPrepareW(stmt.handle(), text.data(), SQL_NTS), sql);
        SQLSMALLINT count = 0;
        // Some drivers send the text only when the result is first asked about, so a statement the
        // server refuses may fail here and not at SQLPrepareW.
        stmt.Check(SQLNumResultCols(stmt.handle(), &count), sql);
        std::vector<DescribedColumn> columns;
        for (SQLUSMALLINT c = 1; c <= count; ++c) columns.push_back(DescribeColumn(stmt, c));
        return columns;
    }

private:
    bool IsMsSql() const { return LowerCase(fDbms).find("sql server") != std::string::npos; }

    void RequireOpen() const {
        if (!fConnected) throw Error("Not connected to the ODBC data source", "08003");
    }

    void SetAutoCommit(bool on) {
        RequireOpen();
        // Used in pairs by DoStartTransaction and EndTransaction; it needs an open connection.
        const auto value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        if (!Ok(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0)))
            ThrowDiag(SQL_HANDLE_DBC, fDbc, "Changing the commit mode failed");
    }

    void EndTransaction(SQLSMALLINT how) {
        RequireOpen();
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, fDbc, how);
        fInTransaction = false;
        if (!Ok(rc)) ThrowDiag(SQL_HANDLE_DBC, fDbc, "Ending the transaction failed");
        // Comes after SQLEndTran on purpose: turning autocommit on commits whatever is still open,
        // so doing it first would turn a rollback into a commit.
        SetAutoCommit(true);
    }

    std::unique_ptr<Statement> Run(const std::string& sql, const Params& params) {
        RequireOpen();
        const ParsedSql parsed = ParseNamedParams(sql);
        auto stmt = std::make_unique<Statement>(fDbc, fCommandTimeout);
        // Binds once per occurrence, as each name becomes its own "?": "a = :x or b = :x" has two
        // markers and binds x twice. The Statement is handed to the caller because its handle
        // holds the results.
        for (const auto& name : parsed.names) stmt->BindInput(params.Get(name));
        stmt->Check(stmt->ExecuteDirect(parsed.Render([](std::size_t, const std::string&) { return "?"; })), sql);
        return stmt;
    }

    static void Drain(Statement& stmt) {
        SQLRETURN rc;
        // Stepping through the results lets the server finish a batch and delivers errors of later
        // statements. The loop ends on SQL_NO_DATA, which Check accepts, or on an error, which it
        // raises.
        while (Ok(rc = SQLMoreResults(stmt.handle()))) {
        }
        stmt.Check(rc, "Reading the remaining results");
    }

    static DescribedColumn DescribeColumn(Statement& stmt, SQLUSMALLINT c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        stmt.Check(SQLDescribeColW(stmt.handle(), c, name, 256, &nameLength, &type, &size, &digits, &nullable),
                   "Describing a column");
        // The two attribute calls go unchecked: where a driver does not support one, the preset
        // false stands.
        SQLLEN isUnsigned = SQL_FALSE, autoIncrement = SQL_FALSE;
        SQLColAttributeW(stmt.handle(), c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        SQLColAttributeW(stmt.handle(), c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoIncrement);
        const ColumnType kind = OdbcColumnType(type);
        ServerType server;
        server.code = type;
        server.length = static_cast<unsigned long>(size);
        // ODBC calls texts and dates unsigned too: only numbers keep the flag.
        server.isUnsigned = isUnsigned == SQL_TRUE &&
                            (kind == ColumnType::Integer || kind == ColumnType::Float || kind == ColumnType::Decimal);
        server.autoIncrement = autoIncrement == SQL_TRUE;
        // The driver reports the full name length even when the name was cut, so it is capped to
        // the 255 units in the buffer.
        return {ToUtf8(name, std::min<SQLSMALLINT>(nameLength, 255)), kind, server};
    }

    static void Fetch(Statement& stmt, SQLSMALLINT columns, Result& result) {
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            // All columns are described before the first row, because GetData has to know which
            // ones are binary.
            const DescribedColumn d = DescribeColumn(stmt, c);
            result.columns.push_back({d.name, d.type,
                                      d.type == ColumnType::Text ? static_cast<int>(d.server.length) : 0,
                                      OdbcNumberBytes(static_cast<SQLSMALLINT>(d.server.code))});
        }
        SQLRETURN rc;
        while (Ok(rc = SQLFetch(stmt.handle()))) {
            auto& row = result.rows.emplace_back(columns);
            // Columns are read from left to right, the order many drivers demand of SQLGetData.
            for (SQLUSMALLINT c = 1; c <= columns; ++c)
                row[c - 1] = GetData(stmt, c, result.columns[c - 1].type == ColumnType::Binary);
        }
        stmt.Check(rc, "Fetching rows");
    }

    // One column of the current row, read in pieces so that long values need no size up front.
    static std::optional<std::string> GetData(Statement& stmt, SQLUSMALLINT column, bool binary) {
        std::string bytes;
        WString wide;
        std::vector<char> buffer(64 * 1024);
        // Each call returns the next piece, and the indicator tells the bytes left before it. A
        // binary value of 150000 bytes comes as 65536, 65536 and 18928.
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(stmt.handle(), column, binary ? SQL_C_BINARY : SQL_C_WCHAR,
                                            buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator);
            if (rc == SQL_NO_DATA) break;
            stmt.Check(rc, "Reading a column");
            if (indicator == SQL_NULL_DATA) return std::nullopt;
            // A text piece ends with a terminator that is not part of the value, so it holds 65534
            // bytes at two bytes a unit.
            const std::size_t room = binary ? buffer.size() : buffer.size() - sizeof(SQLWCHAR);
            // With an unknown total, or more left than fits, the buffer was filled; otherwise the
            // indicator is the size of this last piece.
            const std::size_t got =
                indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room ? room : indicator;
            if (binary) bytes.append(buffer.data(), got);
            else wide.append(reinterpret_cast<const SQLWCHAR*>(buffer.data()), got / sizeof(SQLWCHAR));
            // Plain success marks the last piece; success with info means that more is waiting.
            if (rc == SQL_SUCCESS) break;
        }
        // Converted only when complete, since a surrogate pair may be split between two pieces.
        return binary ? bytes : ToUtf8(wide.data(), wide.size());
    }

    SQLHENV fEnv = nullptr;
    SQLHDBC fDbc = nullptr;
    bool fConnected = false;
    bool fInTransaction = false;
    // In seconds; 0 means no limit.
    int fCommandTimeout = 0;
    std::string fDbms;
};

}  // namespace

// Returns a closed connection; Open must succeed before statements can run.
std::unique_ptr<Connection> CreateOdbcConnection() { return std::make_unique<OdbcConnection>(); }

std::vector<DescribedColumn> DescribeOdbc(Connection& connection, const std::string& sql, const Params& params) {
    // The cast is unchecked: callers must have seen Backend::ODBC first.
    return static_cast<OdbcConnection&>(connection).Describe(sql, params);
}

}  // namespace kv::db
