#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

TEST(TestDatabase, PostgresDatabaseIsFreshAndUsable) {
    PgTestDatabase db;
    db.Exec("create table t (a int); insert into t values (1),(2)");
    EXPECT_EQ(db.Scalar("select count(*) from t"), "2");
    EXPECT_EQ(db.Scalar("select current_database()"), db.name());
}

TEST(TestDatabase, MariadbDatabaseIsFreshAndFoldsTableNames) {
    MyTestDatabase db;
    db.Exec("create table T (a int); insert into t values (1)");
    EXPECT_EQ(db.Scalar("select count(*) from T"), "1");
    EXPECT_EQ(db.Scalar("select @@lower_case_table_names"), "1");
}

}  // namespace
}  // namespace kv::test
