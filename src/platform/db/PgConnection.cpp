// The PostgreSQL backend over libpq. Parameters travel as untyped text (the
// server infers their types from the statement), bytes as binary bytea.
#include <libpq-fe.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Backends.h"
#include "platform/db/ConnectionStock.h"
#include "platform/db/NamedParams.h"
#include "platform/db/ProgramName.h"

namespace kv::db {

namespace {

// Built-in types keep the same OID on every server, so this one can be fixed here instead of
// looked up.
constexpr Oid kByteaOid = 17;

// libpq ends its error messages with a line break. A null text gives an empty string, so a missing
// field can be passed straight in.
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Type OIDs are fixed for built-in types only. A type created in a database, such as an enum, gets
// its OID there and so falls to Other. Text and LongText are kept apart because ToResult reads a
// declared length for Text alone.
ColumnType PgColumnType(Oid type) {
    switch (type) {
    case 16: return ColumnType::Boolean;
    case 17: return ColumnType::Binary;
    case 20: case 21: case 23: case 26: return ColumnType::Integer;
    case 700: case 701: return ColumnType::Float;
    case 790: case 1700: return ColumnType::Decimal;
    case 25: return ColumnType::LongText;
    case 18: case 19: case 1042: case 1043: return ColumnType::Text;
    case 1082: return ColumnType::Date;
    case 1083: case 1266: return ColumnType::Time;
    case 1114: case 1184: return ColumnType::DateTime;
    default: return ColumnType::Other;
    }
}

// 0 stands for every type not listed, floating-point ones included, so it does not mean that the
// column holds no number.
int PgNumberBytes(Oid type) {
    switch (type) {
    case 21: return 2;
    case 23: case 26: return 4;
    case 20: case 790: return 8;
    default: return 0;
    }
}

// An advisory lock's key: FNV-1a of the name, the same in every process and build.
long long LockKey(const std::string& name) {
    unsigned long long hash = 14695981039346656037ull;
    // The product wraps modulo 2^64, which is well defined for unsigned numbers. Reading the name
    // as unsigned char keeps bytes above 127 from being sign-extended, which would change the key.
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    // The server's lock key is a signed 64-bit number, so hashes in the upper half come out
    // negative with their bits unchanged.
    return static_cast<long long>(hash);
}

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Owns one libpq session. Execute, Query and DoCommit go through Run, which watches for a lost
// transaction, and on to Send, which picks the libpq call; ToResult then copies the rows out.
// CopyFromStdin and Describe need several libpq calls each and talk to the session directly.
class PgConnection final : public Connection {
public:
    ~PgConnection() override { Close(); }

    Backend backend() const override { return Backend::PostgreSQL; }

    // Drops the current session first, then prefers one from the stock and connects anew only when
    // there is none. A failed connect leaves the object closed.
    void Open(const ConnectSettings& s) override {
        Close();
        if (std::unique_ptr<Connection> stocked = ConnectionStock::Take(Backend::PostgreSQL, s)) {
            // Leaving null behind matters: the stocked object is destroyed at the end of this
            // block, and its destructor would otherwise finish the session just taken over. The
            // cast relies on the stock answering with the backend it was asked for.
            fConn = std::exchange(static_cast<PgConnection&>(*stocked).fConn, nullptr);
            fSettings = s;
            return;
        }
        // Kept in a variable because the values array holds bare pointers, which must stay valid
        // until the connect returns.
        const std::string timeout = std::to_string(s.connectTimeoutSeconds);
        // Entry i here belongs to entry i of values, and libpq stops at the null key, so a new
        // option has to go into both arrays at the same place before the final null.
        const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout",
                              "client_encoding", "options", "application_name", nullptr};
        // A null value makes libpq use its default port. The DateStyle option makes dates come
        // back in ISO form and has the server read an ambiguous 03/04/2024 as 3 April.
        const char* values[] = {s.host.c_str(), s.port.empty() ? nullptr : s.port.c_str(), s.user.c_str(),
                                s.password.c_str(), s.database.c_str(), timeout.c_str(), "UTF8",
                                "-c DateStyle=ISO,DMY -c standard_conforming_strings=on", ProgramName().c_str(), nullptr};
        // The 0 turns off the expansion of dbname, so a database name containing "=" is not read
        // as a connection string.
        fConn = PQconnectdbParams(keys, values, 0);
        if (PQstatus(fConn) != CONNECTION_OK) {
            // The text belongs to the connection and is freed with it, so it is copied before
            // Close.
            const std::string message = Trimmed(PQerrorMessage(fConn));
            Close();
            throw Error(message, "08001");
        }
        fSettings = s;
    }

    // Only a closed connection is refused here: one whose session has broken still knows its
    // settings and can open another.
    std::unique_ptr<Connection> OpenAnother() const override {
        RequireOpen();
        auto another = CreatePgConnection();
        another->Open(fSettings);
        return another;
    }

    std::optional<ConnectSettings> OpenedWith() const override {
        if (!Connected()) return std::nullopt;
        return fSettings;
    }

    // Resetting the pointer lets Close run again, as it does from Open and the destructor, without
    // finishing a session twice.
    void Close() override {
        if (fConn) PQfinish(fConn);
        fConn = nullptr;
    }

    // Reports the state libpq last saw, without asking the server, so a dropped session shows only
    // after a call on it has failed.
    bool Connected() const override { return fConn && PQstatus(fConn) == CONNECTION_OK; }

    long long Execute(const std::string& sql, const Params& params) override {
        PgResult res = Run(sql, params);
        const char* tuples = PQcmdTuples(res.get());
        // Statements without a row count, such as BEGIN, give an empty text and so 0; an UPDATE of
        // three rows gives "3".
        return tuples && *tuples ? std::stoll(tuples) : 0;
    }

    std::shared_ptr<Result> Query(const std::string& sql, const Params& params) override {
        return ToResult(Run(sql, params).get());
    }

    // With two inputs and one output, a procedure p is run as "CALL p(:p0, :p1, NULL)" and a
    // function as "SELECT * FROM p(:p0, :p1)". The outputs must therefore follow the inputs in the
    // procedure's declaration.
    std::vector<std::string> CallProcedure(const std::string& name, const std::vector<Value>& inputs,
                                           int outputs) override {
        // The name is pasted into the statement, since it cannot travel as a parameter, so it has
        // to pass this check first.
        CheckIdentifier(name);
        Params params;
        std::string args;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            params.Set("p" + std::to_string(i), inputs[i]);
            args += (args.empty() ? ":p" : ", :p") + std::to_string(i);
        }
        // A procedure takes a placeholder for each output and answers them as the row of CALL;
        // a function takes its inputs only and answers its outputs as the row it returns.
        const bool isFunction = IsFunction(name);
        if (!isFunction)
            for (int i = 0; i < outputs; ++i) args += args.empty() ? "NULL" : ", NULL";
        const std::string sql = (isFunction ? "SELECT * FROM " : "CALL ") + name + "(" + args + ")";
        auto result = Query(sql, params);
        std::vector<std::string> values;
        for (int i = 0; i < outputs; ++i) {
            // The answer has exactly `outputs` entries: a missing row, a missing column and a NULL
            // all become an empty string.
            const bool has = !result->rows.empty() && i < result->ColumnCount() && result->rows[0][i];
            values.push_back(has ? *result->rows[0][i] : "");
        }
        return values;
    }

    void DoStartTransaction() override { Execute("BEGIN", {}); }
    void DoCommit() override {
        // Run is used instead of Execute because the command tag is needed, not the row count.
        PgResult res = Run("COMMIT", {});
        // A transaction that a failed statement aborted is rolled back however it ends: the
        // server answers COMMIT with "ROLLBACK" and no error, and the caller would take its
        // work for stored.
        if (std::string_view(PQcmdStatus(res.get())) == "ROLLBACK")
            throw Error("Nothing was committed: the transaction was rolled back, since a statement in it failed",
                        "40000");
    }
    void DoRollback() override { Execute("ROLLBACK", {}); }
    // A transaction aborted by an error still counts, as it must be ended before new work. A
    // broken session reports the unknown state and counts as none.
    bool InTransaction() const override {
        return fConn && PQtransactionStatus(fConn) != PQTRANS_IDLE && PQtransactionStatus(fConn) != PQTRANS_UNKNOWN;
    }

    // localtimestamp is fixed at the start of the transaction, so repeated calls within one return
    // the same time.
    DateTime ServerTime() override {
        auto r = Query("SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS.MS')", {});
        return ParseIso(r->rows.at(0).at(0).value_or(""));
    }

    // The reader fills the buffer and returns the number of bytes written; 0 ends the data. The
    // result is the number of rows the server reports as copied.
    long long CopyFromStdin(const std::string& copySql, const CopyReader& reader) override {
        RequireOpen();
        PgResult start(PQexec(fConn, copySql.c_str()), &PQclear);
        if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
            // Throws the server's own error if the statement failed; the error below is for one
            // that succeeded without being a COPY FROM STDIN.
            Check(start.get());
            throw Error("The statement is not a COPY FROM STDIN: " + copySql);
        }
        std::vector<char> buffer(256 * 1024);
        try {
            while (std::size_t n = reader(buffer.data(), buffer.size()))
                if (PQputCopyData(fConn, buffer.data(), static_cast<int>(n)) != 1)
                    throw Error(Trimmed(PQerrorMessage(fConn)));
        } catch (...) {
            // A non-null message makes the server fail the COPY, so the rows sent so far are not
            // stored. The results are drained before rethrowing, so that the session can take its
            // next statement.
            PQputCopyEnd(fConn, "the data source failed");
            DrainResults();
            throw;
        }
        if (PQputCopyEnd(fConn, nullptr) != 1) throw Error(Trimmed(PQerrorMessage(fConn)));
        // The first result carries the outcome of the COPY. It is checked only after the drain,
        // since an error thrown earlier would leave the session busy.
        PgResult end(PQgetResult(fConn), &PQclear);
        DrainResults();
        Check(end.get());
        const char* tuples = PQcmdTuples(end.get());
        return tuples && *tuples ? std::stoll(tuples) : 0;
    }

    // The unnamed prepared statement takes one statement only, so a text of several is refused.
    std::vector<DescribedColumn> Describe(const std::string& sql, const Params& params) {
        RequireOpen();
        const ParsedSql parsed = ParseNamedParams(sql);
        // Only a blob's type is looked at, and a name without a value counts as untyped, so a
        // statement can be described before its parameters are bound.
        const std::vector<Oid> types = MarkerTypes(parsed, params);
        // The server parses the statement without running it. The empty name is reused by the next
        // such call, so nothing has to be deallocated.
        PgResult prepared(PQprepare(fConn, "", Markers(parsed).c_str(), static_cast<int>(types.size()),
                                    types.data()),
                          &PQclear);
        Check(prepared.get());
        PgResult described(PQdescribePrepared(fConn, ""), &PQclear);
        Check(described.get());
        std::vector<DescribedColumn> columns;
        // A statement that returns no rows has no fields and gives an empty list.
        for (int c = 0; c < PQnfields(described.get()); ++c) {
            const Oid type = PQftype(described.get(), c);
            ServerType server;
            server.code = static_cast<int>(type);
            columns.push_back({PQfname(described.get(), c), PgColumnType(type), server});
        }
        return columns;
    }

private:
    void RequireOpen() const {
        if (!fConn) throw Error("Not connected to the PostgreSQL server", "08003");
    }

    // libpq accepts no new command until PQgetResult has returned null.
    void DrainResults() {
        while (PGresult* r = PQgetResult(fConn)) PQclear(r);
    }

    // Without a result, as when the session dies, the message comes from the connection and the
    // SQLSTATE stays empty.
    void Check(const PGresult* res) const {
        const auto status = PQresultStatus(res);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN) return;
        const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        const char* context = res ? PQresultErrorField(res, PG_DIAG_CONTEXT) : nullptr;
        throw Error(primary ? Trimmed(primary) : Trimmed(PQerrorMessage(fConn)), state ? state : "", 0,
                    context ? Trimmed(context) : "");
    }

    // A session that dies inside a transaction takes all of it with it.
    PgResult Run(const std::string& sql, const Params& params) {
        // Read before sending, because a dead session no longer tells whether a transaction was
        // open.
        const bool inTransaction = InTransaction();
        try {
            return Send(sql, params);
        } catch (const Error& e) {
            // An ordinary failed statement leaves the session connected and is only rethrown.
            if (inTransaction && !Connected()) NoteLostTransaction(e.Message());
            throw;
        }
    }

    PgResult Send(const std::string& sql, const Params& params) {
        RequireOpen();
        const ParsedSql parsed = ParseNamedParams(sql);
        if (parsed.names.empty()) {
            // Without parameters several statements may stand in one text.
            PgResult res(PQexec(fConn, sql.c_str()), &PQclear);
            Check(res.get());
            return res;
        }
        const std::string text = Markers(parsed);
        const std::vector<Oid> types = MarkerTypes(parsed, params);
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const auto& name : parsed.names) {
            const Value& v = params.Get(name);
            const bool blob = v.type() == Value::Type::Blob;
            // A null pointer sends SQL NULL, while an empty text is sent as an empty string.
            values.push_back(v.IsNull() ? nullptr : v.text().c_str());
            // libpq reads the length only for binary values, where it is essential: bytes may
            // contain zeros.
            lengths.push_back(static_cast<int>(v.text().size()));
            formats.push_back(blob ? 1 : 0);
        }
        // The last 0 asks for results as text, which ToResult relies on when it unescapes bytea.
        PgResult res(PQexecParams(fConn, text.c_str(), static_cast<int>(parsed.names.size()), types.data(),
                                  values.data(), lengths.data(), formats.data(), 0),
                     &PQclear);
        Check(res.get());
        return res;
    }

    // Each occurrence is a parameter of its own, so one name may stand where the
    // server infers different types.
    static std::string Markers(const ParsedSql& parsed) {
        // Markers count from 1: "a = :x OR b = :x" becomes "a = $1 OR b = $2", and the value of x
        // is sent twice.
        return parsed.Render([](std::size_t k, const std::string&) { return "$" + std::to_string(k + 1); });
    }

    // Bytes travel as bytea; every other value untyped, for the server to infer.
    static std::vector<Oid> MarkerTypes(const ParsedSql& parsed, const Params& params) {
        std::vector<Oid> types;
        for (const auto& name : parsed.names) {
            const Value* v = params.Find(name);
            types.push_back(v && v->type() == Value::Type::Blob ? kByteaOid : 0);
        }
        return types;
    }

    bool IsFunction(const std::string& name) {
        Params p;
        // Keeps what follows the last dot, so "sales.total" gives "total". Without a dot, rfind
        // gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        p.Set("n", Value::Text(name.substr(name.rfind('.') + 1)));
        // Unquoted names are stored in lower case, hence lower(). True sorts above false, so the
        // descending order puts a routine on the search path first.
        auto r = Query("SELECT prokind FROM pg_proc WHERE proname = lower(:n) "
                       "ORDER BY pg_function_is_visible(oid) DESC LIMIT 1",
                       p);
        // A name that is not found counts as a procedure, so the error the caller sees comes from
        // the CALL.
        return !r->rows.empty() && r->rows[0][0] && *r->rows[0][0] == "f";
    }

    // Copies everything out, since the PGresult is freed as soon as Query returns.
    static std::shared_ptr<Result> ToResult(const PGresult* res) {
        auto result = std::make_shared<Result>();
        const int columns = PQnfields(res);
        for (int c = 0; c < columns; ++c) {
            const int mod = PQfmod(res, c);
            const Oid oid = PQftype(res, c);
            const ColumnType type = PgColumnType(oid);
            // The type modifier of varchar(n) is n + 4: varchar(30) reports 34 and gives 30. A
            // column without a length reports -1 and gives 0.
            result->columns.push_back(
                {PQfname(res, c), type, type == ColumnType::Text && mod > 4 ? mod - 4 : 0, PgNumberBytes(oid)});
        }
        const int rows = PQntuples(res);
        result->rows.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            // A new row starts with every field empty, so skipping a NULL below keeps it distinct
            // from an empty string.
            auto& row = result->rows.emplace_back(columns);
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(res, r, c)) continue;
                const char* raw = PQgetvalue(res, r, c);
                row[c] = result->columns[c].type == ColumnType::Binary ? Unescape(raw)
                                                                       : std::string(raw, PQgetlength(res, r, c));
            }
        }
        return result;
    }

    static std::string Unescape(const char* raw) {
        std::size_t length = 0;
        // The decoded bytes are libpq's allocation and have to be released with PQfreemem; the
        // length is needed because they may contain zeros.
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(raw), &length);
        std::string out(reinterpret_cast<const char*>(bytes), length);
        PQfreemem(bytes);
        return out;
    }

    PGconn* fConn = nullptr;
    ConnectSettings fSettings;  // what Open was given, for OpenAnother
};

}  // namespace

std::unique_ptr<Connection> CreatePgConnection() { return std::make_unique<PgConnection>(); }

// Waits until no other session holds the name's lock. Commit or rollback releases it, so the
// caller must already be in a transaction: outside one the lock would end with this very
// statement.
void LockPgUntilTransactionEnds(Connection& connection, const std::string& name) {
    auto* pg = dynamic_cast<PgConnection*>(&connection);
    if (!pg) return;  // a stand-in for a server, which has no locks
    Params p;
    p.Set("k", Value::Number(std::to_string(LockKey(name))));
    pg->Query("SELECT pg_advisory_xact_lock(:k)", p);
}

std::vector<DescribedColumn> DescribePg(Connection& connection, const std::string& sql, const Params& params) {
    // The cast is unchecked, so the connection must be one made by CreatePgConnection.
    return static_cast<PgConnection&>(connection).Describe(sql, params);
}

}  // namespace kv::db
