// tests/session/SessionRecord.h
//
// Connection records "proj" as the database manager leaves them after its connect
// step, opened on a fresh test database of the local servers.
#pragma once
#include <string>

#include "platform/db/Connection.h"
#include "session/uConnect.h"
#include "support/TestSettings.h"

namespace kv::test {

inline void OpenRecord(TConnection& record, const std::string& kind, db::Backend backend,
                       const db::ConnectSettings& settings) {
    record.ConnectionName = "proj";
    record.DbType = kind;
    record.Driver = "dbx";
    record.dbx = db::CreateConnection(backend);
    record.dbx->Open(settings);
}

// PostgreSQL: kind "postgre".
inline void OpenPgRecord(TConnection& record, const std::string& database) {
    const auto& s = Servers();
    OpenRecord(record, "postgre", db::Backend::PostgreSQL, {s.pgHost, s.pgPort, s.pgUser, s.pgPassword, database, "", 10});
}

// MariaDB: after its connect the record's kind reads "mysql".
inline void OpenMyRecord(TConnection& record, const std::string& database) {
    const auto& s = Servers();
    OpenRecord(record, "mysql", db::Backend::MySQL, {s.myHost, s.myPort, s.myUser, s.myPassword, database, "", 10});
}

}  // namespace kv::test
