// tests/support/TestDatabase.h
//
// A fresh database of its own for one test, on the local servers that
// scripts/services runs, dropped again when the object goes. A server that is
// not reachable fails the test with the server's message: nothing is skipped.
//
//   PgTestDatabase db;                 // CREATE DATABASE kvt_<pid>_<n> on PostgreSQL
//   db.Exec("create table t (a int)"); // runs in that database
//   db.Scalar("select count(*) from t") == "0"
//
// Sessions: a log-in costs far more than a fixture's statement, so the statements of one
// test database share one server session of the fixture's own, opened on first use and
// closed before the database is dropped (CREATE and DROP DATABASE share one session of
// the process). The code under test never gets it: it opens its own from `name()` or
// `conninfo()`. After every statement the session is put back as a new one would be (no
// setting, temporary table, lock or open transaction left), so no statement sees what
// an earlier one left behind. A statement that another thread's statement finds running
// there gets a session of its own for the time it runs, as does one that must see what
// only a new session sees (a setting given to the database since the kept session opened):
//
//   db.RowsOnNewSession("show default_transaction_isolation")
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace kv::test {

class KeptPgSession;
class KeptMySession;

class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    const std::string& name() const { return fName; }
    std::string conninfo() const;  // libpq key=value form for this database

    void Exec(const std::string& sql) const;                 // throws with the server's message
    std::string Scalar(const std::string& sql) const;        // first column of the first row, "" for NULL
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const;
    // Rows, on a session opened for this statement and closed after it.
    std::vector<std::vector<std::string>> RowsOnNewSession(const std::string& sql) const;

private:
    std::string fName;
    std::unique_ptr<KeptPgSession> fSession;
};

class MyTestDatabase {
public:
    MyTestDatabase();
    ~MyTestDatabase();
    MyTestDatabase(const MyTestDatabase&) = delete;
    MyTestDatabase& operator=(const MyTestDatabase&) = delete;

    const std::string& name() const { return fName; }

    void Exec(const std::string& sql) const;
    std::string Scalar(const std::string& sql) const;
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const;
    std::vector<std::vector<std::string>> RowsOnNewSession(const std::string& sql) const;

private:
    std::string fName;
    std::unique_ptr<KeptMySession> fSession;
};

// A database name no other test of any process uses at the same time.
std::string UniqueDatabaseName();

// The ODBC connection string of the PostgreSQL test server's database `dbname` through
// Debian's psqlODBC driver, ending in ";". The driver then reads its settings from
// tests/fixtures/odbc, where its communication log is off, so no test program leaves a
// log file in /tmp.
std::string PgOdbcConnectionString(const std::string& dbname, const std::string& password);

}  // namespace kv::test
