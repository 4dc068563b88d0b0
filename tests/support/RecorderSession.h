// tests/support/RecorderSession.h
//
// A session whose project connection is a StatementRecorder under any kind text,
// with its structure store, its trace and error log in a temporary working folder:
//
//   RecorderSession s("oracle");          // "ms sql" and "access" go through the "ado" driver
//   s.recorder->DeclareTable("tstructs", {"name"});
//   TUpgradeStep step(*s.store, "update32"); …; s.recorder->Executed()
//
// Header only: the test programs that use it link the session and the structure store.
#pragma once
#include <memory>
#include <string>

#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "support/StatementRecorder.h"
#include "support/TempDir.h"

namespace kv::test {

inline db::Backend RecorderBackend(const std::string& kind) {
    if (kind == "postgre") return db::Backend::PostgreSQL;
    if (kind == "mysql" || kind == "mariadb") return db::Backend::MySQL;
    if (kind == "oracle") return db::Backend::Oracle;
    return db::Backend::ODBC;
}

class RecorderSession {
public:
    explicit RecorderSession(const std::string& kind, const std::string& projectName = "kvuser") {
        dbm = std::make_unique<TDBManager>();
        TGeneralFunctions& gf = *dbm->gf;
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        gf.DoDebug().filename = dir.file("trace.txt");
        gf.DoDebug().SetActive(true);
        gf.StartPath = dir.path() + "/";
        gf.username = "admin";
        auto record = std::make_unique<TConnection>();
        record->ConnectionName = "proj";
        record->ProjectName = projectName;
        record->DbType = kind;
        auto connection = std::make_unique<StatementRecorder>(RecorderBackend(kind));
        recorder = connection.get();
        if (kind == "ms sql" || kind == "access") {
            record->Driver = "ado";
            record->ado = std::move(connection);
        } else {
            record->Driver = "dbx";
            record->dbx = std::move(connection);
        }
        dbm->Connection = dbm->Connect->Connection = record.get();
        dbm->Connect->Connections.push_back(std::move(record));
        store = std::make_unique<TKvProvider>(dbm.get());
    }

    ~RecorderSession() {
        store.reset();
        dbm.reset();
    }

    std::string Trace() const { return dir.exists("trace.txt") ? dir.read("trace.txt") : ""; }

    TempDir dir;
    ScopedCurrentDir cwd{dir.path()};
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TKvProvider> store;
    StatementRecorder* recorder = nullptr;  // owned by the connection record
};

}  // namespace kv::test
