/*
 * Runs a database manager against a PostgreSQL test database to check transactions, units of work
 * and session values. The fixture gives each test its own working folder, a table t with a unique
 * id and a manager whose messages are collected in a vector. Tests drive the manager, add rows
 * through its datasets, then judge the outcome by the rows left in t, the messages and the error
 * log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "session/uDBManager.h"
#include "SessionRecord.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace kv {
namespace {

// A manager with one PostgreSQL connection "proj", registered as its connect step leaves it.
class TDBManagerTrans : public ::testing::Test {
protected:
    TDBManagerTrans() {
        auto record = std::make_unique<TConnection>();
        test::OpenPgRecord(*record, pg.name());
        // The raw pointer has to be taken before the move that follows, which empties record; from
        // then on the Connections list owns the object.
        dbm.Connection = record.get();
        dbm.Connect->Connections.push_back(std::move(record));
        dbm.gf->DoDebug().Kvp_logfname = dir.file("errors.txt");
        dbm.gf->DoDebug().Msg = [this](const std::string& line) { trace.push_back(line); };
        pg.Exec("create table t (id int primary key)");
    }

    // Goes through the manager's current connection, so the row joins whatever transaction is open
    // there. An id already in t violates the primary key and raises.
    void Insert(int id) {
        auto x = dbm.GetXDS();
        x->Append("t");
        x->Submit("id", std::to_string(id), "n");
        x->Post();
    }

    std::string ErrorLog() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }

    std::vector<std::string> trace;  // outlives the manager, which traces while it ends
    test::TempDir dir;
    test::ScopedCurrentDir cwd{dir.path()};  // the managers' kvapps.xml lands here
    test::PgTestDatabase pg;
    // Declared last so that it is destroyed first, while the database and the folder it works with
    // still exist.
    TDBManager dbm;
};

TEST_F(TDBManagerTrans, CommitKeepsAndRollbackAfterAFailingStatementDropsTheRows) {
    dbm.StartTransaction(" proj ");
    EXPECT_TRUE(dbm.InTransaction());
    Insert(1);
    dbm.Commit("proj");
    EXPECT_FALSE(dbm.InTransaction());
    for (const char* line : {"Starting Transaction", "Start Transaction Status : 0", "End of Starting Transaction",
                             "Start Transaction Status : -1", "Committing Transaction Status : -1",
                             "End of Committing Transaction", "Committing Transaction Status : 0"})
        EXPECT_NE(std::find(trace.begin(), trace.end(), line), trace.end()) << line;

    // Row 2 goes in, then the duplicate 1 fails, and PostgreSQL refuses further statements until
    // the transaction is rolled back. The rollback takes row 2 along, so after the later insert of
    // 3 the table holds 1,3.
    dbm.StartTransaction("proj");
    Insert(2);
    EXPECT_THROW(Insert(1), Exception);
    dbm.RollBack("proj");
    EXPECT_FALSE(dbm.InTransaction());
    Insert(3);  // the connection is still usable
    EXPECT_EQ(pg.Scalar("select string_agg(id::text, ',' order by id) from t"), "1,3");
}

// Its own transaction when none is open; else a savepoint of the caller's that ends with the
// unit, so a caller's long transaction holds one lock of its own, not one per unit.
TEST_F(TDBManagerTrans, AUnitIsKeptOrTakenBackAndItsSavepointEndsWithIt) {
    const auto insert = [this](std::vector<int> ids, bool keep) {
        return [this, ids, keep] {
            for (int id : ids) Insert(id);
            return keep;
        };
    };
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "inside a caller's transaction" : "on its own");
        pg.Exec("delete from t");
        if (callers) dbm.StartTransaction("proj");
        for (int id = 1; id <= 50; ++id) EXPECT_TRUE(dbm.AsOneUnit("kv_unit", insert({id}, true)));
        // A unit can fail in two ways: returning false takes 60 back quietly, while {70, 1}
        // inserts 70, meets the duplicate 1 and raises, which takes 70 back too. Only the 50 kept
        // rows remain.
        EXPECT_FALSE(dbm.AsOneUnit("kv_unit", insert({60}, false)));
        EXPECT_THROW(dbm.AsOneUnit("kv_unit", insert({70, 1}, true)), Exception);
        EXPECT_EQ(dbm.InTransaction(), callers);
        if (callers) {
            // Asked over the manager's own link, because pg_backend_pid() names the session that
            // runs the query. Fifty savepoints left open would each hold a transaction id lock and
            // exceed the limit of 2.
            const auto held = dbm.Connection->Link()->Query(
                "select count(*) from pg_locks where pid = pg_backend_pid() and locktype = 'transactionid'");
            EXPECT_LE(std::stoi(held->rows.at(0).at(0).value_or("")), 2);
            dbm.Commit("proj");
        }
        EXPECT_EQ(pg.Scalar("select count(*) from t"), "50");
    }
}

TEST_F(TDBManagerTrans, TraceLinesAndNamesThatNameNoConnection) {
    trace.clear();
    dbm.Commit("proj");  // no transaction on a PostgreSQL connection: nothing but two lines
    EXPECT_EQ(trace, (std::vector<std::string>{"Committing Transaction", "Committing Transaction Status : 0"}));
    // A name that is not open raises and leaves the current connection for the calls after it.
    const pConnection proj = dbm.Connection;
    EXPECT_THROW(dbm.StartTransaction("other"), Exception);
    EXPECT_EQ(dbm.ErrorStr, "Invalid project name in StartTransaction.");
    EXPECT_EQ(dbm.Connection, proj);
    dbm.RollBack("other");  // ignored
    dbm.StartTransaction("proj");
    try {
        dbm.Commit("other");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid project name in DbAccess.SetProjectName.");
    }
    EXPECT_EQ(dbm.Connection, proj);
    // The refused Commit left the transaction open, so row 4 belongs to it and goes with the
    // rollback.
    EXPECT_TRUE(dbm.InTransaction());
    Insert(4);
    dbm.RollBack("proj");
    EXPECT_EQ(pg.Scalar("select count(*) from t"), "0");

    // With KvpLocalDB set, each call traces one line and the unknown name raises nothing.
    dbm.gf->KvpLocalDB = true;
    trace.clear();
    dbm.StartTransaction("other");
    dbm.Commit("other");
    dbm.RollBack("other");
    EXPECT_EQ(trace, (std::vector<std::string>{"Starting Transaction", "Committing Transaction", "RollBack Transaction"}));
}

TEST_F(TDBManagerTrans, AFailedBeginRaisesInEverySession) {
    for (bool service : {true, false}) {
        dbm.gf->IsService = service;
        dbm.Connection->dbx->Close();
        EXPECT_THROW(dbm.StartTransaction("proj"), Exception) << service;
        EXPECT_NE(ErrorLog().find("\\uDBManager\\StartTransaction - "), std::string::npos);
    }
}

TEST_F(TDBManagerTrans, DatasetsOnRequestAndSessionIds) {
    auto a = dbm.GetXDS();
    auto b = dbm.GetXDS();
    EXPECT_NE(a->Name(), b->Name());
    EXPECT_EQ(a->Name().rfind("xds", 0), 0u);
    TXDS* given = a.get();
    EXPECT_EQ(dbm.GetXDS(std::move(a)).get(), given);

    auto d = dbm.GetData(nullptr, "t", "id=1");
    EXPECT_EQ(d->SqlText(), "select * from t where id=1");
    EXPECT_EQ(d->CDSName, "DBManager_GetData_t_id=1");
    EXPECT_FALSE(d->Active());

    dbm.gf->username = "ann";
    // A fixed clock makes the id predictable: the user name, then 20260102, 030405 and the
    // milliseconds 006.
    dbm.gf->Clock = [] { return EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 6); };
    EXPECT_EQ(dbm.CreateSessionId(), "ann20260102030405006");
    // Now the local clock supplies the server time, cut to whole seconds, so the 6 milliseconds
    // disappear.
    dbm.gf->KvpLocalDB = true;
    EXPECT_DOUBLE_EQ(dbm.GetServerDateTime(), EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0));
}

TEST_F(TDBManagerTrans, AManagerHandedItsRecordAsksItsDriverForTheServerTime) {
    EXPECT_GT(dbm.GetServerDateTime(), EncodeDate(2020, 1, 1));
    TDBManager unconnected;
    EXPECT_THROW(unconnected.GetServerDateTime(), Exception);
}

TEST_F(TDBManagerTrans, LentSettingsAreNotFreedByTheManager) {
    // Sits on the stack outside the inner block, so it outlives the manager; a manager that
    // deleted it would free memory that never came from the heap.
    TGeneralFunctions lent;
    {
        TDBManager other;
        other.Setmygf(&lent);
        EXPECT_EQ(other.mygf(), &lent);
    }
    lent.username = "still here";
    EXPECT_EQ(lent.username, "still here");
}

}  // namespace
}  // namespace kv
