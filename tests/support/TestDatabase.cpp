#include "support/TestDatabase.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <poll.h>
#include <unistd.h>

#include "platform/db/Connection.h"
#include "support/TestSettings.h"

namespace kv::test {

namespace {

std::string PgConninfo(const std::string& dbname) {
    const auto& s = Servers();
    return "host=" + s.pgHost + " port=" + s.pgPort + " user=" + s.pgUser + " password=" + s.pgPassword +
           " dbname=" + dbname + " connect_timeout=10";
}

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

PgConn PgConnect(const std::string& dbname) {
    PgConn conn(PQconnectdb(PgConninfo(dbname).c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("PostgreSQL test server: " + std::string(PQerrorMessage(conn.get())) +
                                 " (is scripts/services started?)");
    return conn;
}

using Rows = std::vector<std::vector<std::string>>;

// A session that waits between two statements has nothing to read: anything there is
// most likely the server's farewell (it ended the session), so the session is replaced.
bool Quiet(int socket) {
    pollfd idle{socket, POLLIN, 0};
    return ::poll(&idle, 1, 0) == 0;
}

// PostgreSQL's side of a kept session.
struct Pg {
    using Handle = PgConn;
    static Handle Connect(const std::string& dbname) { return PgConnect(dbname); }

    static Rows Run(PGconn* conn, const std::string& sql) {
        std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn, sql.c_str()), &PQclear);
        auto status = PQresultStatus(res.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error("PostgreSQL: " + std::string(PQerrorMessage(conn)) + " in: " + sql);
        Rows rows;
        for (int r = 0; r < PQntuples(res.get()); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(res.get()); ++c) row.emplace_back(PQgetvalue(res.get(), r, c));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    static bool Usable(PGconn* conn) { return PQstatus(conn) == CONNECTION_OK && Quiet(PQsocket(conn)); }

    // An open transaction rolled back, then settings, temporary tables, advisory locks,
    // prepared statements, cursors and cached plans dropped: a new session's state.
    static bool Reset(PGconn* conn) {
        const auto command = [conn](const char* sql) {
            std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn, sql), &PQclear);
            return PQresultStatus(res.get()) == PGRES_COMMAND_OK;
        };
        return (PQtransactionStatus(conn) == PQTRANS_IDLE || command("ROLLBACK")) && command("DISCARD ALL");
    }
};

using MyConn = std::unique_ptr<MYSQL, decltype(&mysql_close)>;

MyConn MyConnect(const std::string& dbname) {
    const auto& s = Servers();
    MyConn conn(mysql_init(nullptr), &mysql_close);
    unsigned int timeout = 10;
    mysql_options(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (!mysql_real_connect(conn.get(), s.myHost.c_str(), s.myUser.c_str(), s.myPassword.c_str(),
                            dbname.empty() ? nullptr : dbname.c_str(), std::stoi(s.myPort), nullptr,
                            CLIENT_MULTI_STATEMENTS))
        throw std::runtime_error("MariaDB test server: " + std::string(mysql_error(conn.get())) +
                                 " (is scripts/services started?)");
    // A program the test starts does not inherit the session (libpq marks its own so).
    ::fcntl(mysql_get_socket(conn.get()), F_SETFD, FD_CLOEXEC);
    return conn;
}

// MariaDB's side of a kept session.
struct My {
    using Handle = MyConn;
    static Handle Connect(const std::string& dbname) { return MyConnect(dbname); }

    // Every statement's rows; the first statement that fails, whichever it is, throws.
    static Rows Run(MYSQL* conn, const std::string& sql) {
        const auto failure = [&] {
            return std::runtime_error("MariaDB: " + std::string(mysql_error(conn)) + " in: " + sql);
        };
        if (mysql_query(conn, sql.c_str()) != 0) throw failure();
        Rows rows;
        int next = 0;
        do {
            MYSQL_RES* res = mysql_store_result(conn);
            if (!res) {
                if (mysql_field_count(conn) != 0) throw failure();
                continue;
            }
            unsigned n = mysql_num_fields(res);
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                std::vector<std::string> values;
                for (unsigned c = 0; c < n; ++c) values.emplace_back(row[c] ? row[c] : "");
                rows.push_back(std::move(values));
            }
            mysql_free_result(res);
        } while ((next = mysql_next_result(conn)) == 0);
        if (next > 0) throw failure();
        return rows;
    }

    static bool Usable(MYSQL* conn) { return Quiet(mysql_get_socket(conn)); }

    // Rolls back, drops temporary tables, releases locks, resets session variables to the
    // server's: a new session's state, in the same database.
    static bool Reset(MYSQL* conn) { return mysql_reset_connection(conn) == 0; }
};

// One server session that a run of statements shares, opened on first use. A statement
// finds it free, or, while another thread's statement runs on it (which may wait for a
// lock the caller's own statement is to release), runs on a session of its own. After each
// statement the session is reset as above; after a failed one, or one whose reset fails,
// it is dropped and the next statement opens a new one.
template <class Server>
class KeptSession {
public:
    explicit KeptSession(std::string dbname) : fDatabase(std::move(dbname)) {}

    Rows Run(const std::string& sql) {
        std::unique_lock<std::mutex> hold(fLock, std::try_to_lock);
        if (!hold.owns_lock()) return RunOnNewSession(sql);
        if (fSession && !Server::Usable(fSession.get())) fSession.reset();
        if (!fSession) fSession = Server::Connect(fDatabase);
        try {
            Rows rows = Server::Run(fSession.get(), sql);
            if (!Server::Reset(fSession.get())) fSession.reset();
            return rows;
        } catch (...) {
            fSession.reset();
            throw;
        }
    }

    Rows RunOnNewSession(const std::string& sql) const { return Server::Run(Server::Connect(fDatabase).get(), sql); }

    void Close() {
        std::lock_guard<std::mutex> hold(fLock);
        fSession.reset();
    }

private:
    const std::string fDatabase;
    std::mutex fLock;  // guards fSession, held while a statement runs on it
    typename Server::Handle fSession{nullptr, nullptr};
};

// The process's session for making and dropping test databases.
KeptSession<Pg>& PgServerSession() {
    static KeptSession<Pg> session("postgres");
    return session;
}

KeptSession<My>& MyServerSession() {
    static KeptSession<My> session("");
    return session;
}

std::string FirstValue(const Rows& rows) {
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

}  // namespace

class KeptPgSession : public KeptSession<Pg> {
    using KeptSession::KeptSession;
};

class KeptMySession : public KeptSession<My> {
    using KeptSession::KeptSession;
};

std::string PgOdbcConnectionString(const std::string& dbname, const std::string& password) {
    // Set before the driver is first loaded, which reads its log settings then.
    static const bool quietDriver = ::setenv("ODBCSYSINI", FixturePath("odbc").c_str(), 1) == 0;
    (void)quietDriver;
    const auto& s = Servers();
    return "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Server=" + s.pgHost + ";Port=" + s.pgPort +
           ";Database=" + dbname + ";Uid=" + s.pgUser + ";Pwd=" + db::OdbcBraced(password) + ";";
}

std::string UniqueDatabaseName() {
    static std::atomic<int> counter{0};
    return "kvt_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

PgTestDatabase::PgTestDatabase() : fName(UniqueDatabaseName()), fSession(std::make_unique<KeptPgSession>(fName)) {
    PgServerSession().Run("DROP DATABASE IF EXISTS " + fName);
    PgServerSession().Run("CREATE DATABASE " + fName + " TEMPLATE template0 ENCODING 'UTF8'");
}

PgTestDatabase::~PgTestDatabase() {
    fSession->Close();
    try {
        PgServerSession().Run("DROP DATABASE IF EXISTS " + fName + " WITH (FORCE)");
    } catch (...) {
    }
}

std::string PgTestDatabase::conninfo() const { return PgConninfo(fName); }
void PgTestDatabase::Exec(const std::string& sql) const { fSession->Run(sql); }
std::string PgTestDatabase::Scalar(const std::string& sql) const { return FirstValue(fSession->Run(sql)); }
std::vector<std::vector<std::string>> PgTestDatabase::Rows(const std::string& sql) const { return fSession->Run(sql); }
std::vector<std::vector<std::string>> PgTestDatabase::RowsOnNewSession(const std::string& sql) const { return fSession->RunOnNewSession(sql); }

MyTestDatabase::MyTestDatabase() : fName(UniqueDatabaseName()), fSession(std::make_unique<KeptMySession>(fName)) {
    MyServerSession().Run("DROP DATABASE IF EXISTS " + fName + "; CREATE DATABASE " + fName + " CHARACTER SET utf8mb4");
}

MyTestDatabase::~MyTestDatabase() {
    fSession->Close();
    try {
        MyServerSession().Run("DROP DATABASE IF EXISTS " + fName);
    } catch (...) {
    }
}

void MyTestDatabase::Exec(const std::string& sql) const { fSession->Run(sql); }
std::string MyTestDatabase::Scalar(const std::string& sql) const { return FirstValue(fSession->Run(sql)); }
std::vector<std::vector<std::string>> MyTestDatabase::Rows(const std::string& sql) const { return fSession->Run(sql); }
std::vector<std::vector<std::string>> MyTestDatabase::RowsOnNewSession(const std::string& sql) const { return fSession->RunOnNewSession(sql); }

}  // namespace kv::test
