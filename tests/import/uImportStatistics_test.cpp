// The readers' statistics tables: their CREATE texts per database kind, and on the real
// servers their creation, the run's row, its update and the rows of failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import/uImport.h"
#include "import/uImportStatistics.h"
#include "structstore/StoreFixtures.h"
#include "support/RecorderSession.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// The texts are compared whole, so a changed type, width or column name fails here. INFILE is a
// reserved word in MySQL, and that kind's column is called Inptfile. A kind without texts, such as
// access, gets empty strings.
TEST(ImportStatistics, EachKindHasItsCreateTexts) {
    struct Case {
        std::string kind, details, exceptions;
    } cases[] = {
        {"oracle",
         "create table importdatadetails(Sessionid Varchar2(30),Username Varchar2(50),Calledon Date,Structname "
         "Varchar2(6),Recordid Number(15),Recordcount Number(5),Paramdetails Varchar2(250),Filename Varchar2(200),"
         "Success\tNumber(5),ID Varchar2(30),Mapfields Varchar2(250),Infile Number(1))",
         "create table importdataexceptions(Sessionid Varchar2(30),Username Varchar2(50),Calledon Date,Recordno "
         "Number(5),Errormsg Varchar2(250),ID Varchar2(30))"},
        {"ms sql",
         "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Datetime,Structname "
         "varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),Filename varchar(200),"
         "Success numeric(5),ID numeric(30),Mapfields varchar(250),Infile numeric(1))",
         "create table importdataexceptions(Sessionid varchar(30),Username varchar(50),Calledon Date,Recordno "
         "numeric(5),Errormsg varchar(250),ID Varchar(30))"},
        {"mysql",
         "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Datetime,Structname "
         "varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),Filename varchar(200),"
         "Success numeric(5),ID numeric(30),Mapfields varchar(250),Inptfile numeric(1))",
         "create table importdataexceptions(Sessionid varchar(30),Username varchar(50),Calledon Date,Recordno "
         "numeric(5),Errormsg varchar(250),ID Varchar(30))"},
        {"postgre",
         "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Timestamp,Structname "
         "varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),Filename varchar(200),"
         "Success numeric(5),ID numeric(30),Mapfields varchar(250),Infile numeric(1))",
         "create table importdataexceptions(Sessionid varchar(30),Username varchar(50),Calledon Date,Recordno "
         "numeric(5),Errormsg varchar(250),ID Varchar(30))"},
        {"access", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TImportStatistics::DetailsTableText(c.kind), c.details) << c.kind;
        EXPECT_EQ(TImportStatistics::ExceptionsTableText(c.kind), c.exceptions) << c.kind;
    }
}

TEST(ImportStatistics, ATableThatCannotBeCreatedEndsTheRun) {
    // The two kinds fail differently: oracle has a create text that the recorder refuses, while
    // access has none to run. Hence the server's words are looked for just in the oracle error.
    for (const std::string kind : {"oracle", "access"}) {
        test::RecorderSession s(kind);
        // Both tables' create texts begin this way, so creating the exceptions table for the
        // InsertImportException below is refused as well.
        s.recorder->FailWhen("create table importdata", "no room left");
        TImport imp(s.store.get());
        const std::string error = test::ErrorOf([&] { imp.PrepareImportDetails("ord", nullptr, 0); });
        EXPECT_FALSE(error.empty()) << kind;
        if (kind == "oracle") {
            EXPECT_THAT(error, HasSubstr("no room left"));
        }
        EXPECT_EQ(test::ErrorOf([&] { imp.InsertImportException(1, "m"); }).empty(), false) << kind;
    }
}

class ImportStatisticsRows : public test::OnBothServers<test::StoreSession> {};

// The fields set before PrepareImportDetails go into the new row, whose id is then kept in
// nowstrID. The name ordersx is cut to the six characters its column holds, orders.
TEST_P(ImportStatisticsRows, TheRunsRowIsWrittenUpdatedAndFailuresAreCutToTheirColumn) {
    dbm->gf->d_sessionid = "sess1";
    TImport imp(store.get());
    imp.ImpFname = "orders.csv";
    imp.ColNames = "ordno=col_1";
    imp.Infile = 1;
    imp.curLine = 4;
    imp.PrepareImportDetails("ordersx", nullptr, 1234567);
    // Fatal, because the id is written into the text of the next query.
    ASSERT_FALSE(imp.nowstrID.empty());
    const std::string file = kind == test::Server::MariaDB ? "inptfile" : "infile";
    // MariaDB's concat gives null as soon as one argument is null, while PostgreSQL's skips nulls;
    // the coalesce makes both return the same text.
    EXPECT_EQ(Scalar("select concat(sessionid, '|', username, '|', structname, '|', recordid, '|', recordcount, "
                     "'|', filename, '|', mapfields, '|', " + file + ", '|', coalesce(paramdetails, '')) "
                     "from importdatadetails where id = " + imp.nowstrID),
              "sess1|admin|orders|1234567|4|orders.csv|ordno=col_1|1|");

    // The update changes the run's row in place: curLine goes to recordcount and sucLine to
    // success.
    imp.curLine = 9;
    imp.sucLine = 7;
    imp.UpdateImportDetails();
    EXPECT_EQ(Scalar("select concat(recordcount, '|', success) from importdatadetails"), "9|7");

    imp.InsertImportException(3, std::string(300, 'x'));
    EXPECT_EQ(Scalar("select concat(recordno, '|', length(errormsg), '|', id) from importdataexceptions"),
              "3|250|" + imp.nowstrID);
    // A decrypted text that a failure quotes is masked before the cut, so none of it is left.
    dbm->gf->DoDebug().AddSecret("Zyx\\Qwv'u\nPsr");
    // The secret has 13 characters, so with the 240 dashes the text reaches 253. Cutting to 250
    // first would leave ten of them, which no longer match the registered secret; masked first,
    // the message is 245 long and fits whole.
    imp.InsertImportException(4, std::string(240, '-') + "Zyx\\Qwv'u\nPsr");
    EXPECT_EQ(Scalar("select errormsg from importdataexceptions where recordno = 4"), std::string(240, '-') + "*****");

    // A row that does not fit its numbers is lost, traced, and the run goes on.
    imp.curLine = 100000;
    // The column is numeric(5), so 99999 is the largest count it takes. The refused 100000 leaves
    // the earlier 9 in place, and the error goes to the trace instead of the caller.
    imp.UpdateImportDetails();
    EXPECT_THAT(Trace(), HasSubstr("Velmar Log Error msg : "));
    EXPECT_EQ(Scalar("select recordcount from importdatadetails"), "9");
}

// Names each run after its server, so a failure shows which one it came from.
INSTANTIATE_TEST_SUITE_P(Servers, ImportStatisticsRows,
                         ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
