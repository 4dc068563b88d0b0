// A definition saved through the session's structure store and loaded back by name,
// and the record ids of a structure session made from that store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Text.h"
#include "structstore/KvProviderSession.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructSession.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using test::Server;

// Each test runs once per server named in the instantiation at the end. GoogleTest builds a new
// fixture object for every run, so the constructor makes a separate StoreSession for the server
// that GetParam() gives.
class StoredStructure : public ::testing::TestWithParam<Server> {
protected:
    StoredStructure() : s(GetParam()) {}
    test::StoreSession s;
};

TEST_P(StoredStructure, SalesOrderSavedByTheStoreLoadsUnderAnyCaseOfItsName) {
    auto doc = test::StructFixture("sorder");
    s.store->SetStructure("tstructs", "sorder", "Sales Order", *doc, false);
    auto stored = s.store->GetStructure("tstructs", "SORDER", "", "");
    EXPECT_EQ(test::Text(*stored), test::Text(*doc));

    const TStructSession session = StructSessionOf(*s.store);
    // The mixed-case name has to find the definition saved as "sorder", so the values checked next
    // have been through the database rather than taken from the fixture document.
    TStructDef sd(session, "SOrder", "", "");
    EXPECT_EQ(sd.PrimaryTable, "sorder");
    EXPECT_EQ(sd.primaryfield, "docno");
    EXPECT_EQ(sd.framenames, "dc1,dc2");
    EXPECT_EQ(sd.fcount, 9);
    EXPECT_THAT(sd.TableList.Items(), ElementsAre("sorder=N,1,0,4", "sorderdtl=G,2,5,8"));
    EXPECT_EQ(sd.GetField("docno")->Caption, "Order No*");

    EXPECT_THROW(TStructDef(session, "nosuch", "", ""), Exception);
}

TEST_P(StoredStructure, RecordIdsOfASessionOfTheStoreComeFromItsConnectionSlot) {
    const TStructSession session = StructSessionOf(*s.store);
    const TRecordId a = session.NewRecordId("sorder");
    EXPECT_GT(a, 0);
    // Consecutive ids differ by exactly one, which holds as long as nothing else draws an id from
    // this connection between the two calls.
    EXPECT_EQ(session.NewRecordId("sorder"), a + 1);
    const pConnection c = s.dbm->Connection;
    // Read after both ids are drawn: the counter in the connection's row must equal the LastNo
    // held in memory.
    EXPECT_EQ(s.Scalar("select lastnumber from connectinfo where connectno = " + IntToStr(c->ConnectNo)),
              IntToStr(c->LastNo));
}

INSTANTIATE_TEST_SUITE_P(Servers, StoredStructure, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
