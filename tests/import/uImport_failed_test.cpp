// The row of a failed record, on both servers: its key comes from the data file and is
// written into the statement that finds the row, so every key must find its own row only.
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

INSTANTIATE_TEST_SUITE_P(Servers, FailedRecords, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
