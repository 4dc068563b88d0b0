// tests/structstore/KvProviderSession.h
//
// A session on a fresh PostgreSQL or MariaDB database, connected through kvapps.xml
// in a temporary working folder, with its structure store, its trace and its error log.
#pragma once
#include <memory>
#include <string>

#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "support/ProjectSql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv::test {

enum class Server { PostgreSQL, MariaDB };

inline const char* ServerName(Server server) { return server == Server::PostgreSQL ? "PostgreSQL" : "MariaDB"; }

// Owns all that one store test needs, in order of dependence: the folder, one of the two
// databases, the manager connected to it, and the store on top of that manager.
class StoreSession {
public:
    // The order matters: the database must exist before its name goes into kvapps.xml, the file
    // must be there before the manager connects as "proj", and the store needs a connected
    // manager.
    explicit StoreSession(Server server) : kind(server) {
        const auto& s = Servers();
        std::string user, host, password;
        if (server == Server::PostgreSQL) {
            pg = std::make_unique<PgTestDatabase>();
            InstallProjectSql(*pg);
            // The configuration has no separate fields for database and port, so they travel
            // inside others: the user as user\database and the host as host:port.
            user = s.pgUser + "\\" + pg->name();
            host = s.pgHost + ":" + s.pgPort;
            password = s.pgPassword;
        } else {
            my = std::make_unique<MyTestDatabase>();
            InstallProjectSql(*my);
            user = s.myUser + "\\" + my->name();
            host = s.myHost + ":" + s.myPort;
            password = s.myPassword;
        }
        const std::string kindText = server == Server::PostgreSQL ? "postgresql" : "mariadb";
        // The password is written in encrypted form, by the same class whose instance the manager
        // uses.
        dir.write("kvapps.xml", "<connections><proj><dbuser>" + user + "</dbuser><db>" + kindText + "</db><dbcon>" +
                                    host + "</dbcon><driver>dbx</driver><pwd>" +
                                    TGeneralFunctions().EncryptPwd(password) + "</pwd></proj></connections>");
        dbm = std::make_unique<TDBManager>();
        TGeneralFunctions& gf = *dbm->gf;
        // Logs are directed into the folder before connecting, so what the connecting itself
        // reports is caught too.
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        gf.DoDebug().filename = dir.file("trace.txt");
        gf.DoDebug().SetActive(true);
        dbm->ConnectToDatabase("proj");
        gf.StartPath = dir.path() + "/";
        gf.username = "admin";
        store = std::make_unique<TKvProvider>(dbm.get());
    }

    ~StoreSession() {
        // The store was given a plain pointer to the manager, so it must go first. The databases
        // and the folder follow as members, after the manager is gone.
        store.reset();
        dbm.reset();
    }

    // Just one of pg and my is set. Both helpers work through the test database object and not
    // through the manager under test, so they neither use nor disturb its connection.
    void Exec(const std::string& sql) const { pg ? pg->Exec(sql) : my->Exec(sql); }
    std::string Scalar(const std::string& sql) const { return pg ? pg->Scalar(sql) : my->Scalar(sql); }
    std::string Trace() const { return dir.exists("trace.txt") ? dir.read("trace.txt") : ""; }
    std::string ErrorLog() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }
    // A trigger refuses every update of `table` whose row, before it, meets `condition`
    // (written with "old."), with the message "update refused".
    void RefuseUpdates(const std::string& table, const std::string& condition) const {
        Refuse("update", table, condition);
    }
    // The same for the rows inserted into `table` (`condition` written with "new."), with
    // the message "insert refused".
    void RefuseInserts(const std::string& table, const std::string& condition) const {
        Refuse("insert", table, condition);
    }
    // The trigger's name is made of event and table, so a table can have one refusal for each
    // event; a second one would clash. A row for which the condition is null passes, as the if is
    // not taken.
    void Refuse(const std::string& event, const std::string& table, const std::string& condition) const {
        const std::string name = "refuse_" + event + "_" + table;
        if (pg) {
            Exec("create function " + name + "() returns trigger language plpgsql as $$ begin if " + condition +
                 " then raise exception '" + event + " refused'; end if; return new; end $$");
            Exec("create trigger " + name + " before " + event + " on " + table +
                 " for each row execute function " + name + "()");
        } else {
            // MariaDB takes the body within the trigger, so no function is needed. State 45000 is
            // the one meant for errors raised by user code.
            Exec("create trigger " + name + " before " + event + " on " + table + " for each row begin if " +
                 condition + " then signal sqlstate '45000' set message_text = '" + event + " refused'; end if; end");
        }
    }

    Server kind;
    TempDir dir;
    // Built from dir.path(), so it must be declared after dir; it also ends before the folder
    // does.
    ScopedCurrentDir cwd{dir.path()};
    std::unique_ptr<PgTestDatabase> pg;
    std::unique_ptr<MyTestDatabase> my;
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TKvProvider> store;
};

// Text of a document as pugixml writes it without indentation.
inline std::string Text(const pugi::xml_document& doc) {
    // pugixml may hand over the document in several pieces, so each is appended.
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return writer.out;
}

}  // namespace kv::test
