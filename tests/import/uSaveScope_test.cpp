// The scope one save opens, on both servers: a transaction of its own when none is
// open, and inside a caller's a savepoint that a failed save goes back to, so the
// caller keeps its own rows and its transaction and never commits half a save.
#include <gtest/gtest.h>

#include "import/uSaveScope.h"
#include "platform/db/Connection.h"
#include "structstore/KvProviderSession.h"

namespace kv {
namespace {

using test::Server;

class SaveScope : public ::testing::TestWithParam<Server>, public test::StoreSession {
protected:
    SaveScope() : StoreSession(GetParam()) {
        dbm->gf->connectionname = "proj";
        Exec("create table saved (n int)");
    }
    void Insert(int n) { dbm->Connection->Link()->Execute("insert into saved values (" + std::to_string(n) + ")"); }
    // A save that writes `n` and then fails before it commits.
    void FailedSave(int n) {
        TSaveScope scope(*store, false);
        scope.Begin();
        Insert(n);
    }
    void Save(int n) {
        TSaveScope scope(*store, false);
        scope.Begin();
        Insert(n);
        scope.Commit();
    }
    std::string Rows() const {
        return Scalar(GetParam() == Server::PostgreSQL
                          ? "select coalesce(string_agg(n::text, ',' order by n), '') from saved"
                          : "select coalesce(group_concat(n order by n separator ','), '') from saved");
    }
};

TEST_P(SaveScope, AFailedSaveInsideTheCallersTransactionLeavesNothingForTheCallerToCommit) {
    dbm->StartTransaction("proj");
    Insert(1);
    FailedSave(2);
    Save(3);
    EXPECT_TRUE(dbm->InTransaction());
    dbm->Commit("proj");
    EXPECT_EQ(Rows(), "1,3");
}

TEST_P(SaveScope, OutsideATransactionASaveCommitsOrRollsBackItsOwn) {
    FailedSave(1);
    Save(2);
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(Rows(), "2");
}

INSTANTIATE_TEST_SUITE_P(Servers, SaveScope, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
