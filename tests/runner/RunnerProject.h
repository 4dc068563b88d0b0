// tests/runner/RunnerProject.h
//
// A working folder and a fresh PostgreSQL project database for one runner test:
// kvapps.xml naming project "proj", kvprops.xml, the project SQL a connect needs (slot
// table and sequence, "kvprops", "kvconstraints", the import definition and job queue
// tables) and the application properties "app".
//
//   RunnerProject p;
//   p.AddDefinition("t1", "imp");
//   p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", 1);
//   p.PrepareStaging(r, "admin", "J1", 2);   // a runner ready to stage job J1 of t1/imp
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runner/uMain.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"
#include "support/LockWait.h"
#include "support/ProjectSql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv::test {

// The kvimport program in `folder`: a link to it (or a copy). Its workers write their
// traces and logs beside the program file, so into the test's own folder and not into the
// build's, where parallel tests would share them and later runs find them.
inline std::string KvimportIn(const std::string& folder) {
    const std::string program = folder + "/kvimport";
    if (!std::filesystem::exists(program)) {
        std::error_code ec;
        std::filesystem::create_hard_link(BinaryDir() + "/kvimport", program, ec);
        if (ec) std::filesystem::copy_file(BinaryDir() + "/kvimport", program);
    }
    return program;
}

// Runs the kvimport program in `folder` with the arguments; its exit status. With
// `errors`, what it wrote to standard error.
inline int RunKvimport(const std::string& folder, const std::string& args, std::string* errors = nullptr) {
    KvimportIn(folder);
    const std::string errorFile = folder + "/kvimport.stderr";
    const std::string cmd =
        "cd '" + folder + "' && ./kvimport " + args + " 2>" + (errors ? "'" + errorFile + "'" : "/dev/null");
    const int raw = std::system(cmd.c_str());
    if (errors) {
        std::ifstream in(errorFile, std::ios::binary);
        errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Starts the kvimport program in `folder` with the arguments and returns at once: its
// process id, for the caller to wait for or to kill.
inline pid_t StartKvimport(const std::string& folder, const std::vector<std::string>& args) {
    const std::string program = KvimportIn(folder);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only what is safe between fork and exec in a process with threads.
        if (chdir(folder.c_str()) == 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    return pid;
}

class RunnerProject {
public:
    explicit RunnerProject(const std::string& kvprops = "<root><workerstartdelay>0</workerstartdelay></root>") {
        InstallProjectSql(db);
        const std::string host = Servers().pgHost + ":" + Servers().pgPort;
        dir.write("kvapps.xml", "<connections><proj><dbuser>" + Servers().pgUser + "\\" + db.name() +
                                    "</dbuser><db>postgresql</db><dbcon>" + host +
                                    "</dbcon><driver>dbx</driver><pwd>" +
                                    TGeneralFunctions().EncryptPwd(Servers().pgPassword) +
                                    "</pwd></proj></connections>");
        dir.write("kvprops.xml", kvprops);
        std::filesystem::create_directories(DataFolder());
    }

    std::string DataFolder() const { return dir.path() + "/in"; }

    // Names the MariaDB database `my` as project `name` in kvapps.xml, beside "proj".
    void AddMariaDbProject(const std::string& name, const MyTestDatabase& my) const {
        const ServerSettings& s = Servers();
        std::string apps = dir.read("kvapps.xml");
        apps.replace(apps.find("</connections>"), 14,
                     "<" + name + "><dbuser>" + s.myUser + "\\" + my.name() + "</dbuser><db>mariadb</db><dbcon>" +
                         s.myHost + ":" + s.myPort + "</dbcon><driver>dbx</driver><pwd>" +
                         TGeneralFunctions().EncryptPwd(s.myPassword) + "</pwd></" + name + "></connections>");
        dir.write("kvapps.xml", apps);
    }

    void AddDefinition(const std::string& transid, const std::string& act, const std::string& mode = "1") const {
        db.Exec("insert into kvimportdef (ttransid, actname, fieldseperator, impprocessmode) values ('" + transid +
                "', '" + act + "', ',', " + mode + ")");
    }

    void AddJob(const std::string& jobid, const std::string& transid, const std::string& act,
                const std::string& folder, const std::string& file, int threads, const std::string& user = "admin",
                int seq = 1) const {
        db.Exec("insert into kvimportjobs values ('" + jobid + "', '" + transid + "', '" + act + "', " +
                std::to_string(threads) + ", '', '" + folder + "', '" + file + "', '" + user +
                "', null, now(), " + std::to_string(seq) + ")");
    }

    // Saves a structure definition through the structure store, as the platform does.
    void StoreStructure(const std::string& name, const std::string& xml) const {
        ScopedCurrentDir cwd{dir.path()};
        TDBManager dbm;
        dbm.gf->IsService = true;
        dbm.ConnectToDatabase("proj");
        pugi::xml_document doc;
        doc.load_string(xml.c_str());
        TKvProvider(&dbm).SetStructure("tstructs", name, "", doc, false);
    }

    // A target whose data table `name` has the standard columns and one text column "a"
    // of width 10; `xml` is its structure definition.
    void AddTarget(const std::string& name, const std::string& xml) const {
        StoreStructure(name, xml);
        db.Exec("create table " + name + " (" + name +
                "id numeric(16), sourceid numeric(16), createdby varchar(50), createdon timestamp, "
                "modifiedon timestamp, username varchar(50), cancel varchar(1), cancelremarks varchar(100), "
                "mapname varchar(30), a varchar(10))");
    }

    // Readies `r` (working folder: this project's) to stage job `jobid` of target "t1",
    // action "imp", for `user` with `threads` workers and "," between fields: local
    // properties read, connected, the runner's job tables made.
    void PrepareStaging(TfmMain& r, const std::string& user, const std::string& jobid, int threads) const {
        r.LoadLocalProps();
        r.dbm->gf->StartPath = dir.path() + "/";
        r.dbm->gf->username = user;
        r.ConnectToProject("proj");
        r.checkForUploadKveJobsTables();
        r.ImpJobId = jobid;
        r.Transid = "t1";
        r.ActName = "imp";
        r.ThreadCount = threads;
        r.FldSeperator = ",";
    }

    // Has each `events` statement ("update", "insert or update", "delete") on a row of
    // `table` that meets `when` (over `new` or `old`) run `action` first, a PL/pgSQL
    // statement: "perform pg_sleep(600)" holds the run that writes it until the run is
    // killed, "raise exception '…'" refuses the write. The table is one the program made.
    void OnWrite(const std::string& table, const std::string& events, const std::string& when,
                 const std::string& action) const {
        db.Exec("create function kv_test_on_" + table + "() returns trigger language plpgsql as $$ begin " + action +
                "; return coalesce(new, old); end $$; create trigger kv_test_on_" + table + " before " + events +
                " on " + table + " for each row when (" + when + ") execute function kv_test_on_" + table + "()");
    }
    void DropOnWrite(const std::string& table) const {
        db.Exec("drop function kv_test_on_" + table + "() cascade");
    }
    // True once a session of the project's database sleeps in a write that OnWrite holds.
    bool AwaitHeldWrite() const {
        return AwaitCount(
            [this] {
                return db.Scalar("select count(*) from pg_stat_activity where datname = current_database() and "
                                 "wait_event = 'PgSleep'");
            },
            {});
    }
    // Kills the program run `run` and ends its sessions on the server, whose statements
    // (one held asleep among them) are then undone as far as they had not committed.
    void KillRun(pid_t run) const {
        kill(run, SIGKILL);
        int status = 0;
        waitpid(run, &status, 0);
        for (int tries = 0; tries < 600; ++tries) {
            if (db.Scalar("select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = "
                          "current_database() and backend_type = 'client backend' and pid <> pg_backend_pid()") == "0")
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Runs the program (`args`) and kills it once worker 0 of its job has stored its share,
    // held in the ping that follows; a worker 1 is held before it stores anything. False
    // when the share was not stored within a minute.
    bool KillOnceWorker0Stored(const std::vector<std::string>& args) const {
        OnWrite("kvappping", "insert or update",
                "(new.status = 'completed' and new.threadno = '0') or (new.status = 'running' and new.threadno = '1')",
                "perform pg_sleep(600)");
        const pid_t run = StartKvimport(dir.path(), args);
        const bool stored = run > 0 && AwaitCount([this] { return db.Scalar("select count(*) from kvstoredshares"); }, {});
        if (run > 0) KillRun(run);
        DropOnWrite("kvappping");
        return stored;
    }

    std::string Status(const std::string& jobid) const {
        return db.Scalar("select coalesce(status, '<null>') from kvimportjobs where jobid = '" + jobid + "'");
    }

    TempDir dir;
    PgTestDatabase db;
};

}  // namespace kv::test
