// tests/session/ProjectDatabase.h
//
// A project that a session can connect to, for one test: a fresh PostgreSQL or MariaDB
// database with the project's objects installed (sql/<kind>/), and a working folder with
// the kvapps.xml entry "proj" and the stored password that reach it. The folder is the
// current folder while the object lives.
//
//   ProjectDatabase project{ProjectDatabase::Kind::MariaDb};
//   TDBManager dbm;
//   dbm.ConnectToDatabase("proj");
#pragma once
#include <memory>
#include <string>

#include "session/uGeneralFunctions.h"
#include "support/ProjectSql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv::test {

class ProjectDatabase {
public:
    enum class Kind { PostgreSql, MariaDb };

    explicit ProjectDatabase(Kind kind) : kind(kind) {
        const auto& s = Servers();
        const bool pgKind = kind == Kind::PostgreSql;
        if (pgKind) {
            pg = std::make_unique<PgTestDatabase>();
            InstallProjectSql(*pg);
        } else {
            my = std::make_unique<MyTestDatabase>();
            InstallProjectSql(*my);
        }
        const std::string user = pgKind ? "postgres" : "root";
        dir.write(user + ".pwd", TGeneralFunctions().EncryptPwd(pgKind ? s.pgPassword : s.myPassword));
        dir.write("kvapps.xml", "<connections><proj><dbuser>" + user + "\\" + name() + "</dbuser><db>" +
                                    (pgKind ? "postgresql" : "MariaDB") + "</db><dbcon>" +
                                    (pgKind ? s.pgHost + ":" + s.pgPort : s.myHost + ":" + s.myPort) +
                                    "</dbcon><driver>dbx</driver><pwd></pwd></proj></connections>");
    }

    const std::string& name() const { return pg ? pg->name() : my->name(); }
    void Exec(const std::string& sql) const { pg ? pg->Exec(sql) : my->Exec(sql); }
    std::string Scalar(const std::string& sql) const { return pg ? pg->Scalar(sql) : my->Scalar(sql); }

    const Kind kind;
    TempDir dir;

private:
    std::unique_ptr<PgTestDatabase> pg;
    std::unique_ptr<MyTestDatabase> my;
    ScopedCurrentDir cwd{dir.path()};
};

}  // namespace kv::test
