// Work tables filled beside the worker's session: rows whole and in order where the
// worker's session finds them, a failure raised at the end, and no table outliving its
// run for longer than the next loader.
#include "import/uWorkTableLoader.h"

#include <gtest/gtest.h>

#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

constexpr char kSelect[] =
    " as select null::numeric as c1, t.t as c2, null::bigint as kvp_row from target as t with no data";

class WorkTableLoader : public ::testing::Test {
protected:
    WorkTableLoader() : link(db::CreateConnection(db::Backend::PostgreSQL)) {
        const auto& s = test::Servers();
        link->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, db.name(), "", 10});
        db.Exec("create table target (n numeric(5), t varchar(3))");
    }

    void Create(TWorkTableLoader& loader, const std::string& name) {
        loader.Create(name, "create unlogged table " + name + kSelect);
    }
    bool Exists(const std::string& table) const {
        return db.Scalar("select to_regclass('" + table + "') is not null") == "t";
    }

    test::PgTestDatabase db;
    std::unique_ptr<db::Connection> link;
};

// The rows come in pieces while the worker goes on; once Finish returns, the worker's own
// session (with its search path) reads them in the order sent, by the key.
TEST_F(WorkTableLoader, RowsSentInPiecesAreThereInOrderForTheWorkersSession) {
    db.Exec("create schema side; create table side.target (n numeric(5), t varchar(3))");
    link->Execute("set search_path = side, public");
    TWorkTableLoader loader(*link);
    const std::string name = loader.TableName(1);
    Create(loader, name);
    for (int piece = 0; piece < 20; ++piece) {
        std::string rows;
        for (int row = piece * 50 + 1; row <= piece * 50 + 50; ++row)
            rows += std::to_string(row) + "\t" + (row % 7 ? "a" : "\\N") + "\t" + std::to_string(row) + "\n";
        loader.Copy(name, rows);
    }
    loader.Finish();
    EXPECT_TRUE(Exists("side." + name));
    const auto stored = link->Query("select count(*), min(c1), max(c1), count(c2), bool_and(c1 = kvp_row) from " +
                                     name + " where kvp_row between 1 and 1000");
    EXPECT_EQ(stored->rows, (Rows{{"1000", "1", "1000", "858", "t"}}));
    EXPECT_EQ(link->Query("explain select * from " + name + " where kvp_row between 1 and 1000 order by kvp_row")
                  ->rows[0][0]
                  ->find("Index Scan"),
              0u);
}

// A row the table refuses stops the loading; Finish raises the server's message, later
// rows are not sent, and the loader drops its table when it goes.
TEST_F(WorkTableLoader, ARefusedRowIsRaisedByFinishAndTheTableGoesWithTheLoader) {
    std::string name;
    {
        TWorkTableLoader loader(*link);
        name = loader.TableName(1);
        Create(loader, name);
        loader.Copy(name, "1\tabcd\t1\n");
        for (int n = 0; n < 10; ++n) loader.Copy(name, "2\tb\t2\n");
        try {
            loader.Finish();
            ADD_FAILURE() << "no failure raised";
        } catch (const db::Error& e) {
            EXPECT_NE(e.Message().find("value too long"), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(Exists(name));
    }
    EXPECT_FALSE(Exists(name));
}

// A run killed outright leaves its tables; the next loader drops those of server processes
// that are gone (a number no process can have among them), and keeps a live session's and
// any table it did not make.
TEST_F(WorkTableLoader, TheNextLoaderDropsWhatARunThatIsGoneLeft) {
    const std::string live = link->Query("select pg_backend_pid()")->rows[0][0].value_or("");
    const std::string dead = "2147483646";
    for (const std::string& table : {"kvp_w1_" + dead, "kvp_w2_" + dead, "kvp_w1_" + live, std::string("kvp_w5_99999999999")})
        db.Exec("create unlogged table " + table + " (kvp_row bigint)");
    db.Exec("create table kvp_w3_" + dead + " (kvp_row bigint); create unlogged table kvp_w4_x (kvp_row bigint)");
    TWorkTableLoader loader(*link);
    EXPECT_EQ(db.Scalar("select string_agg(relname, ',' order by relname) from pg_class where relname like 'kvp_w%' "
                        "and relkind = 'r'"),
              "kvp_w1_" + live + ",kvp_w3_" + dead + ",kvp_w4_x");
}

}  // namespace
}  // namespace kv
