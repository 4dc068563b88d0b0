// The MySQL and MariaDB backend over MariaDB Connector/C. Named parameters become
// literals: texts escaped by the client library under the connection's character
// set (it follows the server's NO_BACKSLASH_ESCAPES mode), numbers only after they
// passed the number check, bytes as hexadecimal. Results come back as text.
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Backends.h"
#include "platform/db/NamedParams.h"

namespace kv::db {

namespace {

// The server-wide name of a lock `:n` of this database.
constexpr char kLockName[] = "concat('kv', md5(concat(database(), ':', :n)))";

// Maps by the field's wire type, and splits texts from bytes by character set: number 63 is
// MySQL's "binary" set. A TEXT and a BLOB column both arrive as MYSQL_TYPE_BLOB, so without that
// test a TEXT column would be taken for bytes. BIT counts as Boolean whatever its width.
ColumnType MyColumnType(const MYSQL_FIELD& f) {
    const bool binary = f.charsetnr == 63;
    switch (f.type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR: return ColumnType::Integer;
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: return ColumnType::Float;
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: return ColumnType::Decimal;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE: return ColumnType::Date;
    case MYSQL_TYPE_TIME: return ColumnType::Time;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: return ColumnType::DateTime;
    case MYSQL_TYPE_BIT: return ColumnType::Boolean;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
        return binary ? ColumnType::Binary : ColumnType::LongText;
    case MYSQL_TYPE_VARCHAR: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_STRING:
        return binary ? ColumnType::Binary : ColumnType::Text;
    default: return ColumnType::Other;
    }
}

// Storage width of the integer types, which ColumnType::Integer folds together; 0 stands for "no
// integer width", as for decimals and texts.
int MyNumberBytes(enum_field_types type) {
    switch (type) {
    case MYSQL_TYPE_TINY: return 1;
    case MYSQL_TYPE_SHORT: return 2;
    case MYSQL_TYPE_INT24: return 3;
    case MYSQL_TYPE_LONG: return 4;
    case MYSQL_TYPE_LONGLONG: return 8;
    default: return 0;
    }
}

// Each call renders a complete text, sends it and reads every result before it returns, because
// the client library refuses a new command while results are pending. Named locks taken for a
// transaction are kept in fHeldLocks and let go of by TransactionEndWatch, which Execute and Query
// each set up first.
class MyConnection final : public Connection {
public:
    ~MyConnection() override { Close(); }

    Backend backend() const override { return Backend::MySQL; }

    void Open(const ConnectSettings& s) override {
        // Opening again first drops the old session, and with it the record of its named locks.
        Close();
        fConn = mysql_init(nullptr);
        if (!fConn) throw Error("Out of memory while creating a MySQL connection");
        unsigned int timeout = static_cast<unsigned int>(s.connectTimeoutSeconds);
        // Options count only between mysql_init and mysql_real_connect. The character set also
        // decides how Literal escapes texts, so it is set here and not by a later SET NAMES, which
        // the client library would not notice.
        mysql_options(fConn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_options(fConn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        // Port 0 asks the client library for its default port, and a null database name below
        // connects without choosing one. The multi-statement flag is what lets one text hold
        // several statements, hence the result loops in Execute and Query.
        const unsigned port = s.port.empty() ? 0 : static_cast<unsigned>(std::stoul(s.port));
        if (!mysql_real_connect(fConn, s.host.c_str(), s.user.c_str(), s.password.c_str(),
                                s.database.empty() ? nullptr : s.database.c_str(), port, nullptr,
                                CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS)) {
            // The message, state and number are read while the handle still exists; Close frees
            // it.
            Error error(mysql_error(fConn), mysql_sqlstate(fConn), static_cast<int>(mysql_errno(fConn)));
            Close();
            throw error;
        }
    }

    void Close() override {
        if (fConn) mysql_close(fConn);
        fConn = nullptr;
        fHeldLocks.clear();  // a session's named locks end with it
    }

    // Looks at the handle only and sends nothing to the server.
    bool Connected() const override { return fConn != nullptr; }

    long long Execute(const std::string& sql, const Params& params) override {
        // Declared before Send so that its destructor also runs when the statement throws.
        const TransactionEndWatch watch{*this};
        Send(Render(sql, params));
        long long affected = 0;
        do {
            // A statement without a result set has a field count of 0 and adds its affected rows;
            // a result set is read and freed without counting. Two updates that touch 3 and 2
            // rows, with a SELECT between them, return 5.
            if (MYSQL_RES* res = mysql_store_result(fConn)) mysql_free_result(res);
            else if (mysql_field_count(fConn) == 0) affected += static_cast<long long>(mysql_affected_rows(fConn));
        } while (NextResult());
        return affected;
    }

    std::shared_ptr<Result> Query(const std::string& sql, const Params& params) override {
        const TransactionEndWatch watch{*this};
        Send(Render(sql, params));
        std::shared_ptr<Result> result;
        do {
            MYSQL_RES* res = mysql_store_result(fConn);
            if (!res) {
                // No result set is normal for a statement that has no columns. With columns it
                // means that reading the result failed. The continue still evaluates the loop
                // condition, so it moves on to the next result.
                if (mysql_field_count(fConn) != 0) ThrowLast();
                continue;
            }
            // The first result set is the one returned. Later ones are still fetched and freed, so
            // that the connection is ready for the next command.
            if (!result) result = ToResult(res);
            mysql_free_result(res);
        } while (NextResult());
        // Callers get an empty Result, not a null pointer, when no statement produced rows.
        return result ? result : std::make_shared<Result>();
    }

    std::vector<std::string> CallProcedure(const std::string& name, const std::vector<Value>& inputs,
                                           int outputs) override {
        // The name goes into the text unquoted, so it has to pass as an identifier first.
        CheckIdentifier(name);
        std::string args, outs;
        for (const auto& v : inputs) args += (args.empty() ? "" : ", ") + Literal(v);
        for (int i = 0; i < outputs; ++i) {
            // Output arguments are session variables, read back by a second statement on the same
            // session. Inputs 1 and 'a' with one output give CALL p(1, 'a', @kv_out0), then SELECT
            // @kv_out0.
            const std::string var = "@kv_out" + std::to_string(i);
            args += (args.empty() ? "" : ", ") + var;
            outs += (outs.empty() ? "" : ", ") + var;
        }
        Execute("CALL " + name + "(" + args + ")", {});
        std::vector<std::string> values;
        if (outputs == 0) return values;
        auto r = Query("SELECT " + outs, {});
        // The SELECT yields one row with the outputs in order; a NULL output becomes an empty
        // text.
        for (int i = 0; i < outputs; ++i) values.push_back(r->rows.at(0).at(i).value_or(""));
        return values;
    }

    void DoStartTransaction() override { Execute("START TRANSACTION", {}); }
    void DoCommit() override { Execute("COMMIT", {}); }
    void DoRollback() override { Execute("ROLLBACK", {}); }

    // Named locks are the server's, not the database's: the name is made unique to this
    // database, and hashed to stay within the length a lock name may have.
    void LockUntilTransactionEnds(const std::string& name) {
        Params p;
        p.Set("n", Value::Text(name));
        // GET_LOCK waits as long as InnoDB would wait for a row lock. It returns 1 when the lock
        // was obtained, 0 on time-out and NULL on an error, so anything but "1" is raised as a
        // time-out.
        auto r = Query(std::string("SELECT GET_LOCK(") + kLockName + ", @@innodb_lock_wait_timeout)", p);
        const std::optional<std::string> got = r->RowCount() > 0 ? r->rows[0][0] : std::nullopt;
        if (got.value_or("") != "1") throw Error("Lock wait timeout exceeded for the lock " + name, "HY000");
        // Recorded only once the lock is held, after the watch inside Query has finished. With no
        // transaction open, the next statement's watch therefore releases it again.
        fHeldLocks.push_back(name);
    }

    bool InTransaction() const override {
        unsigned int status = 0;
        // Reads the status flags the client library kept from the server's last reply, so it costs
        // no round trip and may be called from a destructor. A closed connection or a failed
        // lookup counts as no transaction.
        if (!fConn || mariadb_get_infov(fConn, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
        return (status & SERVER_STATUS_IN_TRANS) != 0;
    }

    DateTime ServerTime() override {
        // now(3) carries milliseconds; a plain now() would cut them off.
        auto r = Query("SELECT now(3)", {});
        return ParseIso(r->rows.at(0).at(0).value_or(""));
    }

    // A prepared statement takes one statement only, so a text of several is refused.
    std::vector<DescribedColumn> Describe(const std::string& sql, const Params& params) {
        // Parameters go in as literals, just as in a run, so the prepared text has no markers left
        // and the server derives column types from the same text.
        const std::string text = Render(sql, params);
        RequireOpen();
        using Statement = std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)>;
        // The unique_ptr closes the statement on every way out, the throws included.
        Statement stmt(mysql_stmt_init(fConn), &mysql_stmt_close);
        if (!stmt) ThrowLast();
        if (mysql_stmt_prepare(stmt.get(), text.data(), text.size()) != 0)
            throw Error(mysql_stmt_error(stmt.get()), mysql_stmt_sqlstate(stmt.get()),
                        static_cast<int>(mysql_stmt_errno(stmt.get())));
        std::vector<DescribedColumn> columns;
        MYSQL_RES* meta = mysql_stmt_result_metadata(stmt.get());
        // A statement without a result, such as an UPDATE, has no metadata and so gives an empty
        // list.
        if (!meta) return columns;
        const unsigned count = mysql_num_fields(meta);
        MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        for (unsigned c = 0; c < count; ++c) {
            ServerType server;
            server.code = static_cast<int>(fields[c].type);
            server.length = fields[c].length;
            server.isUnsigned = (fields[c].flags & UNSIGNED_FLAG) != 0;
            server.autoIncrement = (fields[c].flags & AUTO_INCREMENT_FLAG) != 0;
            // The field array belongs to the metadata, so names are copied into the column before
            // mysql_free_result.
            columns.push_back({fields[c].name, MyColumnType(fields[c]), server});
        }
        mysql_free_result(meta);
        return columns;
    }

private:
    // The named locks taken for a transaction are let go of as soon as a statement finds
    // it over, however it ended: COMMIT, ROLLBACK, a statement that commits implicitly,
    // or a deadlock that rolled it back.
    struct TransactionEndWatch {
        MyConnection& c;
        ~TransactionEndWatch() {
            // The check for held locks comes first, so statements that run without any skip the
            // status lookup.
            if (!c.fHeldLocks.empty() && !c.InTransaction()) c.ReleaseHeldLocks();
        }
    };

    void ReleaseHeldLocks() noexcept {
        std::vector<std::string> held;
        // The list is emptied before the first release. Each Query below has its own watch, which
        // would otherwise find the locks still listed and call this method again without end.
        held.swap(fHeldLocks);
        for (const std::string& name : held) {
            try {
                Params p;
                p.Set("n", Value::Text(name));
                // Each entry is released on its own, so a failure for one name does not keep the
                // others. It is noexcept and swallows errors because it runs from a destructor,
                // possibly while another exception is on its way.
                Query(std::string("SELECT RELEASE_LOCK(") + kLockName + ")", p);
            } catch (const std::exception&) {
                // a lost session has let go of its locks already
            }
        }
    }

    void RequireOpen() const {
        if (!fConn) throw Error("Not connected to the MySQL server", "08003");
    }

    // A deadlock's victim loses its whole transaction, not only the statement, and so does
    // a session the server dropped. An error's reply carries no session state, so
    // InTransaction still tells whether one was open when the statement began.
    [[noreturn]] void ThrowLast() {
        const unsigned code = mysql_errno(fConn);
        // Captured first, so that nothing done afterwards can replace the client library's last
        // error. Other errors, such as a duplicate key, leave the transaction open and are simply
        // thrown.
        Error error(mysql_error(fConn), mysql_sqlstate(fConn), static_cast<int>(code));
        const bool endsTransaction = code == ER_LOCK_DEADLOCK || code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST;
        if (endsTransaction && InTransaction()) NoteLostTransaction(error.Message());
        throw error;
    }

    void Send(const std::string& sql) {
        RequireOpen();
        if (mysql_real_query(fConn, sql.data(), sql.size()) != 0) ThrowLast();
    }

    bool NextResult() {
        // mysql_next_result returns 0 when another result is ready, -1 when there is none and a
        // positive number when the next statement failed. A failure in the middle of a
        // multi-statement text shows up here, not in Send.
        const int rc = mysql_next_result(fConn);
        if (rc > 0) ThrowLast();
        return rc == 0;
    }

    std::string Literal(const Value& v) const {
        switch (v.type()) {
        case Value::Type::Null: return "NULL";
        case Value::Type::Number: return v.text();
        case Value::Type::Blob: {
            std::string hex = "X'";
            // Two hexadecimal digits and the terminator; the bytes 01 AB become X'01AB'. The
            // unsigned loop variable keeps bytes from 80 up from being sign-extended to more
            // digits.
            char buf[3];
            for (unsigned char c : v.text()) {
                std::snprintf(buf, sizeof buf, "%02X", c);
                hex += buf;
            }
            return hex + "'";
        }
        case Value::Type::Text:
        case Value::Type::Memo:
        case Value::Type::DateTime: {
            RequireOpen();
            // Escaping can at most double each byte, and the library also writes a terminator: 3
            // bytes need room for 7. The result is then cut to the length it reports.
            std::string out(v.text().size() * 2 + 1, '\0');
            const auto n = mysql_real_escape_string(fConn, out.data(), v.text().data(), v.text().size());
            if (n == static_cast<unsigned long>(-1)) throw Error("A text parameter could not be escaped");
            out.resize(n);
            return "'" + out + "'";
        }
        }
        return "NULL";
    }

    std::string Render(const std::string& sql, const Params& params) const {
        // Literals are joined between the parsed pieces and not scanned again, so a value that
        // contains ":x" stays plain text. Each occurrence of a name is rendered anew.
        return ParseNamedParams(sql, SqlDialect::MySQL).Render([&](std::size_t, const std::string& name) {
            return Literal(params.Get(name));
        });
    }

    static std::shared_ptr<Result> ToResult(MYSQL_RES* res) {
        auto result = std::make_shared<Result>();
        const unsigned columns = mysql_num_fields(res);
        MYSQL_FIELD* fields = mysql_fetch_fields(res);
        for (unsigned c = 0; c < columns; ++c) {
            const ColumnType type = MyColumnType(fields[c]);
            // The width in characters: the server reports bytes of its widest character (4 in utf8mb4).
            const int size = type == ColumnType::Text ? static_cast<int>(fields[c].length / 4) : 0;
            result->columns.push_back({fields[c].name, type, size, MyNumberBytes(fields[c].type)});
        }
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            // Lengths belong to the row just fetched and must be read anew for each one. They also
            // keep bytes after an embedded zero, which a plain C string would lose. A null pointer
            // is SQL NULL and leaves the optional empty.
            const unsigned long* lengths = mysql_fetch_lengths(res);
            auto& out = result->rows.emplace_back(columns);
            for (unsigned c = 0; c < columns; ++c)
                if (row[c]) out[c] = std::string(row[c], lengths[c]);
        }
        return result;
    }

    MYSQL* fConn = nullptr;
    std::vector<std::string> fHeldLocks;  // named locks of the open transaction, in the order taken
};

}  // namespace

// The connection starts closed; statements raise Error until Open has succeeded.
std::unique_ptr<Connection> CreateMyConnection() { return std::make_unique<MyConnection>(); }

void LockMyUntilTransactionEnds(Connection& connection, const std::string& name) {
    if (auto* my = dynamic_cast<MyConnection*>(&connection)) my->LockUntilTransactionEnds(name);
    // else a stand-in for a server, which has no locks
}

std::vector<DescribedColumn> DescribeMy(Connection& connection, const std::string& sql, const Params& params) {
    // The cast is unchecked, so callers must have seen Backend::MySQL, as the switch in Describe
    // does.
    return static_cast<MyConnection&>(connection).Describe(sql, params);
}

}  // namespace kv::db
