#include <gtest/gtest.h>

#include "structstore/KvProviderSession.h"

namespace kv {
namespace {

using test::Server;
using test::StoreSession;

const char* kLockTable =
    "create table kvtranscontrol (username varchar(50), transid varchar(5), sessionid varchar(30), "
    "recordid numeric(16), loadedon timestamp)";

// A session with locks switched on; changing its session id makes it stand for a second session.
struct TwoSessions {
    StoreSession a{Server::PostgreSQL};
    TwoSessions() {
        a.Exec(kLockTable);
        a.dbm->gf->Kvp_LockOnRead = true;
        a.dbm->gf->IsService = true;
        a.dbm->gf->SessionId = "sess-a";
    }
    TKvProvider& A() { return *a.store; }
    std::string Rows() const {
        return a.Scalar("select string_agg(username || '/' || sessionid || '/' || transid || '/' || recordid, ',' "
                        "order by recordid) from kvtranscontrol");
    }
};

TEST(RecordLocks, ASessionHoldsOneLockAndOnlyOthersSeeIt) {
    TwoSessions s;
    s.A().InsertIntoTransControl("so", 10);
    s.A().InsertIntoTransControl("so", 11);
    EXPECT_EQ(s.Rows(), "admin/sess-a/so/11");
    EXPECT_FALSE(s.A().CheckExistanceInTransControl("11", "so"));  // its own lock does not count

    // A second session (another session id) learns who holds the record.
    s.a.dbm->gf->SessionId = "sess-b";
    s.a.dbm->gf->RecordLockedBy = "stale";
    EXPECT_TRUE(s.A().CheckExistanceInTransControl("11", "so"));
    EXPECT_EQ(s.a.dbm->gf->RecordLockedBy, "admin");
    EXPECT_FALSE(s.A().CheckExistanceInTransControl("10", "so"));
    EXPECT_EQ(s.a.dbm->gf->RecordLockedBy, "");

    s.A().DeleteTransControl("11", "so", "");  // only this session's lock on it: none
    EXPECT_EQ(s.Rows(), "admin/sess-a/so/11");
    s.A().DeleteTransControl("11", "so", "anyone");  // every session's
    EXPECT_EQ(s.Rows(), "");
}

// Record ids have 16 digits, one more than a double holds: the lock is on the record
// itself, not on its neighbour.
TEST(RecordLocks, ASixteenDigitRecordIdIsLockedExactly) {
    TwoSessions s;
    s.A().InsertIntoTransControl("so", 9007199254740993);
    EXPECT_EQ(s.Rows(), "admin/sess-a/so/9007199254740993");
    s.a.dbm->gf->SessionId = "sess-b";
    EXPECT_TRUE(s.A().CheckExistanceInTransControl("9007199254740993", "so"));
    EXPECT_FALSE(s.A().CheckExistanceInTransControl("9007199254740992", "so"));
}

TEST(RecordLocks, PortalUsersAndSessionsWithoutLockOnReadTakeNone) {
    TwoSessions s;
    s.a.dbm->gf->username = "PORTAL01";
    s.A().InsertIntoTransControl("so", 10);
    EXPECT_EQ(s.Rows(), "");
    s.a.dbm->gf->username = "admin";
    s.A().InsertIntoTransControl("so", 10);
    s.a.dbm->gf->SessionId = "sess-b";
    s.a.dbm->gf->username = "portal01";
    EXPECT_FALSE(s.A().CheckExistanceInTransControl("10", "so"));
    s.a.dbm->gf->username = "other";
    s.a.dbm->gf->Kvp_LockOnRead = false;
    EXPECT_FALSE(s.A().CheckExistanceInTransControl("10", "so"));
    s.A().DeleteTransControl("10", "so", "x");
    EXPECT_EQ(s.Rows(), "admin/sess-a/so/10");
}

TEST(RecordLocks, RecordIdsAndNamesAreBoundNeverRunAsSql) {
    TwoSessions s;
    s.a.dbm->gf->username = "o'hara";
    s.A().InsertIntoTransControl("s'o", 10);
    EXPECT_EQ(s.Rows(), "o'hara/sess-a/s'o/10");
    EXPECT_THROW(s.A().CheckExistanceInTransControl("10 or 1=1", "s'o"), Exception);
    EXPECT_THROW(s.A().DeleteTransControl("0 or 1=1", "s'o", "x"), Exception);
    EXPECT_EQ(s.Rows(), "o'hara/sess-a/s'o/10");
    s.A().DeleteTransControl();
    EXPECT_EQ(s.Rows(), "");
}

TEST(RecordLocks, TransactionChecksAlwaysPass) {
    TwoSessions s;
    s.A().InsertIntoTransCheck();
    s.A().DeleteFromTransCheck();
    EXPECT_TRUE(s.A().ValidateTransCheck());
}

}  // namespace
}  // namespace kv
