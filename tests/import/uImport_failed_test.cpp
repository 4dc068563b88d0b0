// The rows of a failed record and of a worker's ping, on both servers: a record's key
// comes from the data file, a ping's job id and user name from the job and the session,
// and each is written into the statement that finds its row, so it must find its own row
// only.
#include <gtest/gtest.h>

#include "import/uImport.h"
#include "runner/uImportJob.h"
#include "structstore/StoreFixtures.h"
#include "support/HostileValues.h"

namespace kv {
namespace {

using test::Server;

class FailedRecords : public test::OnBothServers<test::StoreSession> {};

TEST_P(FailedRecords, EachKeyKeepsOneRowThatItsNextFailureReplaces) {
    Exec(JobTableCreateText("KvFailedRecords", GetParam() == Server::PostgreSQL ? "postgre" : "mysql"));
    TImport imp(store.get());
    imp.ActJobId = "J1";
    const std::vector<std::string>& keys = test::HostileValues();
    for (const char* status : {"first", "second"})
        for (const std::string& key : keys) imp.UpdateIntoKvFailedRecords("inv", key, status, 0, "", "", 0);
    const std::string rows = std::to_string(keys.size());
    EXPECT_EQ(Scalar("select count(distinct primaryfield) from kvfailedrecords"), rows);
    EXPECT_EQ(Scalar("select count(*) from kvfailedrecords where status = 'second'"), rows);
    EXPECT_EQ(Scalar("select count(*) from kvfailedrecords"), rows);
}

// Each ping of a worker replaces that worker's row of its job and user.
TEST_P(FailedRecords, EachJobAndUserKeepsOnePingRowThatItsNextPingReplaces) {
    Exec(JobTableCreateText("kvappping", GetParam() == Server::PostgreSQL ? "postgre" : "mysql"));
    TImport imp(store.get());
    const std::vector<std::string> names = test::HostileValuesWithin(30);
    for (const char* status : {"running", "completed"})
        for (const std::string& name : names) {
            imp.ActJobId = name;
            dbm->gf->username = name;
            imp.UpdateKvAppPing("inv", "", "1", status, "", "", "");
        }
    for (const std::string& name : names) {
        db::Params params;
        params.Set("n", db::Value::Text(name));
        const auto rows = dbm->Connection->Link()->Query(
            "select status from kvappping where jobid = :n and username = :n and threadno = '1'", params);
        ASSERT_EQ(rows->RowCount(), 1u) << name.substr(0, 40);
        EXPECT_EQ(rows->rows[0][0].value_or(""), "completed") << name.substr(0, 40);
    }
    EXPECT_EQ(Scalar("select count(*) from kvappping"), std::to_string(names.size()));
}

// A failure or a worker's remark may quote a decrypted text: both rows keep it masked, and
// a text that crosses the column's end leaves no part of it at the cut.
TEST_P(FailedRecords, ADecryptedTextAFailureQuotesIsStoredMasked) {
    const char* kind = GetParam() == Server::PostgreSQL ? "postgre" : "mysql";
    Exec(JobTableCreateText("KvFailedRecords", kind));
    Exec(JobTableCreateText("kvappping", kind));
    const std::string secret = "Zyx\\Qwv'u\nPsr";
    dbm->gf->DoDebug().AddSecret(secret);
    TImport imp(store.get());
    imp.ActJobId = "J1";
    imp.UpdateIntoKvFailedRecords("inv", "A", "(Rowno.1 qty: " + secret + " is invalid number.)", 0, "", "", 0);
    imp.UpdateIntoKvFailedRecords("inv", "B", std::string(3990, '-') + secret, 0, "", "", 0);
    imp.UpdateKvAppPing("inv", "", "1", "stopped", "", "", "Stopped: " + secret + std::string(4000, '-'));
    EXPECT_EQ(Scalar("select status from kvfailedrecords where primaryfield = 'A'"),
              "(Rowno.1 qty: ***** is invalid number.)");
    EXPECT_EQ(Scalar("select status from kvfailedrecords where primaryfield = 'B'"), std::string(3990, '-') + "*****");
    EXPECT_EQ(Scalar("select substr(remarks, 1, 14) from kvappping"), "Stopped: *****");
    EXPECT_EQ(Scalar("select char_length(remarks) from kvappping"), "4000");
}

INSTANTIATE_TEST_SUITE_P(Servers, FailedRecords, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
