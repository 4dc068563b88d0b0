// The ping row of a running import, on both servers: its time is written in the date
// form of the connection's own kind, whatever name the project gives that kind.
#include <regex>

#include <gtest/gtest.h>

#include "import/uImport.h"
#include "structstore/StoreFixtures.h"

namespace kv {
namespace {

using test::Server;

class AppPing : public test::OnBothServers<test::StoreSession> {};

TEST_P(AppPing, ThePingTimeIsInTheConnectionsDateForm) {
    Exec("create table kvappping (ttransid varchar(15), jobid varchar(30), threadno varchar(3), "
         "username varchar(30), pingedon varchar(25), status varchar(30), remarks varchar(4000))");
    TImport imp(store.get());
    imp.UpdateKvAppPing("t1", "", "1", "running", "", "", "started");
    const std::string at = Scalar("select pingedon from kvappping where ttransid = 't1'");
    const std::regex form(GetParam() == Server::MariaDB ? R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"
                                                          : R"(\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2})");
    EXPECT_TRUE(std::regex_match(at, form)) << at;
}

INSTANTIATE_TEST_SUITE_P(Servers, AppPing, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
