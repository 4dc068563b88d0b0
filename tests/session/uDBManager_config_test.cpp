/*
 * Checks two parts of TDBManager: parsing MariaDB version text into a comparable major and minor
 * pair, and saving configuration tables as local result files. The fixture fills the tables before
 * it connects, then points the file path and the error log into the project's directory.
 * LoadKvConfigs writes its copies when KvpLocalDB is set, and the tests read the saved files back.
 */
#include <gtest/gtest.h>

#include "platform/db/ResultFile.h"
#include "session/ProjectDatabase.h"
#include "session/uDBManager.h"

namespace kv {
namespace {

using test::ProjectDatabase;
using Version = TDBManager::ServerVersion;

TEST(MariadbVersion, MajorAndMinorCompareAsNumbers) {
    struct Case {
        std::string vers;
        Version version;
    } cases[] = {
        {"10.2.44", {10, 2}}, {"10.11.6", {10, 11}}, {"10.3", {10, 3}}, {"", {1, 0}}, {"11", {1, 0}},
    };
    // Text without both a major and a minor part falls back to 1.0.
    for (const auto& c : cases) EXPECT_EQ(MariadbVersionOf(c.vers), c.version) << c.vers;
    // As text, or as a decimal number, 10.11 would sort below 10.3.
    EXPECT_GT(MariadbVersionOf("10.11.6"), (Version{10, 3}));
    EXPECT_LT(MariadbVersionOf("10.2.44"), (Version{10, 3}));
}

TEST(MariadbVersion, ReadFromTheServer) {
    ProjectDatabase project{ProjectDatabase::Kind::MariaDb};
    TDBManager dbm;
    dbm.ConnectToDatabase("proj");
    const std::string version = project.Scalar("select version()");
    // The server may append a suffix after a dash; without a dash, find gives npos and substr
    // keeps the whole text.
    EXPECT_EQ(dbm.GetMariadbVersion(), MariadbVersionOf(version.substr(0, version.find('-'))));
    EXPECT_GE(dbm.GetMariadbVersion(), (Version{10, 3}));
}

class LocalDatasetConfig : public ::testing::Test {
protected:
    void SetUp() override {
        project.Exec("create table kvpstructconfig (stype varchar(5), structname varchar(20), sfield varchar(20), "
                     "asprops varchar(30), props varchar(30), other varchar(5));"
                     "insert into kvpstructconfig values ('t', 'sales', 'qty', 'Local DataSet', 'LDS', 'x'),"
                     "('t', 'buys', null, 'local dataset', 'other', 'x');"
                     "drop table kvimportdef; create table kvimportdef (name varchar(20), fields text);"
                     "insert into kvimportdef values ('daily', 'a,b'), ('monthly', null)");
        dbm.ConnectToDatabase("proj");
        dbm.gf->LDSConfigPath = project.dir.path() + "/";
        dbm.gf->DoDebug().Kvp_logfname = project.dir.file("errors.txt");
    }

    // Declared before dbm, so that the session is destroyed before the database it uses.
    ProjectDatabase project{ProjectDatabase::Kind::PostgreSql};
    TDBManager dbm;
};

TEST_F(LocalDatasetConfig, CopiesAreSavedAndLoadBack) {
    dbm.gf->KvpLocalDB = true;
    dbm.LoadKvConfigs();
    const db::Result config = db::LoadResultFile(project.dir.file("LDSConfig.LDS"));
    // Of the two rows inserted, the one for buys is left out.
    ASSERT_EQ(config.RowCount(), 1);
    EXPECT_EQ(config.ColumnCount(), 5);
    EXPECT_EQ(config.columns[1].name, "structname");
    EXPECT_EQ(*config.rows[0][1], "sales");
    EXPECT_EQ(dbm.gf->LDS_Config_CDS.RowCount(), 1);
    const db::Result imports = db::LoadResultFile(project.dir.file("kvimportdef.LDS"));
    ASSERT_EQ(imports.RowCount(), 2);
    // A null has to come back as no value, not as an empty string.
    EXPECT_FALSE(imports.rows[1][1].has_value());
}

TEST_F(LocalDatasetConfig, NothingHappensOutsideALocalDataStoreAndFailuresAreOnlyLogged) {
    dbm.LoadKvConfigs();
    EXPECT_FALSE(project.dir.exists("LDSConfig.LDS"));
    EXPECT_FALSE(project.dir.exists("kvimportdef.LDS"));

    // LDSConfig.LDS must still be written when the import table cannot be read.
    project.Exec("drop table kvimportdef");
    dbm.gf->KvpLocalDB = true;
    EXPECT_NO_THROW(dbm.LoadKvConfigs());
    EXPECT_TRUE(project.dir.exists("LDSConfig.LDS"));
    EXPECT_FALSE(project.dir.exists("kvimportdef.LDS"));
    EXPECT_NE(project.dir.read("errors.txt").find("LoadKvImportDefConfig "), std::string::npos);
}

}  // namespace
}  // namespace kv
