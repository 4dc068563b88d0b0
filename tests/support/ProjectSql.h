// tests/support/ProjectSql.h
//
// Installs the database objects the project database must provide (sql/<kind>/*.sql)
// into a test database, the same files the demo installs:
//
//   PgTestDatabase db;
//   InstallProjectSql(db);   // every sql/postgres/*.sql, in file-name order
//   MyTestDatabase my;
//   InstallProjectSql(my);   // every sql/mysql/*.sql, in file-name order
#pragma once

namespace kv::test {

class PgTestDatabase;
class MyTestDatabase;

// Runs each file whole; a failing file throws with the server's message and the file's name.
void InstallProjectSql(const PgTestDatabase& db);
void InstallProjectSql(const MyTestDatabase& db);

}  // namespace kv::test
