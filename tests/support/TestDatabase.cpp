#include "support/TestDatabase.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <libpq-fe.h>
#include <mysql.h>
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

std::vector<std::vector<std::string>> PgRun(const std::string& dbname, const std::string& sql) {
    auto conn = PgConnect(dbname);
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn.get(), sql.c_str()), &PQclear);
    auto status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("PostgreSQL: " + std::string(PQerrorMessage(conn.get())) + " in: " + sql);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < PQntuples(res.get()); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < PQnfields(res.get()); ++c) row.emplace_back(PQgetvalue(res.get(), r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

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
    return conn;
}

std::vector<std::vector<std::string>> MyRun(const std::string& dbname, const std::string& sql) {
    auto conn = MyConnect(dbname);
    if (mysql_query(conn.get(), sql.c_str()) != 0)
        throw std::runtime_error("MariaDB: " + std::string(mysql_error(conn.get())) + " in: " + sql);
    std::vector<std::vector<std::string>> rows;
    do {
        MYSQL_RES* res = mysql_store_result(conn.get());
        if (!res) continue;
        unsigned n = mysql_num_fields(res);
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            std::vector<std::string> values;
            for (unsigned c = 0; c < n; ++c) values.emplace_back(row[c] ? row[c] : "");
            rows.push_back(std::move(values));
        }
        mysql_free_result(res);
    } while (mysql_next_result(conn.get()) == 0);
    return rows;
}

std::string FirstValue(const std::vector<std::vector<std::string>>& rows) {
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

}  // namespace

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

PgTestDatabase::PgTestDatabase() : fName(UniqueDatabaseName()) {
    PgRun("postgres", "DROP DATABASE IF EXISTS " + fName);
    PgRun("postgres", "CREATE DATABASE " + fName + " TEMPLATE template0 ENCODING 'UTF8'");
}

PgTestDatabase::~PgTestDatabase() {
    try {
        PgRun("postgres", "DROP DATABASE IF EXISTS " + fName + " WITH (FORCE)");
    } catch (...) {
    }
}

std::string PgTestDatabase::conninfo() const { return PgConninfo(fName); }
void PgTestDatabase::Exec(const std::string& sql) const { PgRun(fName, sql); }
std::string PgTestDatabase::Scalar(const std::string& sql) const { return FirstValue(PgRun(fName, sql)); }
std::vector<std::vector<std::string>> PgTestDatabase::Rows(const std::string& sql) const { return PgRun(fName, sql); }

MyTestDatabase::MyTestDatabase() : fName(UniqueDatabaseName()) {
    MyRun("", "DROP DATABASE IF EXISTS " + fName + "; CREATE DATABASE " + fName + " CHARACTER SET utf8mb4");
}

MyTestDatabase::~MyTestDatabase() {
    try {
        MyRun("", "DROP DATABASE IF EXISTS " + fName);
    } catch (...) {
    }
}

void MyTestDatabase::Exec(const std::string& sql) const { MyRun(fName, sql); }
std::string MyTestDatabase::Scalar(const std::string& sql) const { return FirstValue(MyRun(fName, sql)); }
std::vector<std::vector<std::string>> MyTestDatabase::Rows(const std::string& sql) const { return MyRun(fName, sql); }

}  // namespace kv::test
