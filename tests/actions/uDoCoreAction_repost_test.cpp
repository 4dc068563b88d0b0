// The gen-map repost queue and the file intake on a real PostgreSQL project: what each
// row or file leaves behind, and that claimed rows never stay claimed.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "session/uDBManager.h"
#include "structstore/StoreFixtures.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

class Repost : public test::OnPostgreSQL<test::StoreSession> {
protected:
    Repost() {
        dbm->gf->connectionname = "proj";
        Exec("create table repostgenmap (transid varchar(30), recordid numeric(16), jobdate timestamp,"
             " genmapname varchar(100), status numeric(2), errormsg varchar(30), SchJobid varchar(20))");
        a.SchJobid = "S1";
    }
    std::string Rows() const {
        return Scalar("select string_agg(transid || '/' || recordid || '/' || coalesce(status::text, '') || '/' ||"
                      " coalesce(errormsg, '') || '/' || coalesce(SchJobid, ''), ';' order by transid, recordid)"
                      " from repostgenmap");
    }
    int Count(const std::string& needle) const {
        const std::string trace = Trace();
        int n = 0;
        for (std::size_t at = trace.find(needle); at != std::string::npos; at = trace.find(needle, at + 1)) ++n;
        return n;
    }
    TDoCoreAction a{*store};
};

TEST_F(Repost, WaitingRowsWithoutJobIdsAreEachRecorded) {
    a.RepostGenmap();  // nothing waits
    EXPECT_EQ(Rows(), "");
    EXPECT_THAT(Trace(), HasSubstr("RepostGenmap begins"));

    Exec("insert into repostgenmap (transid, recordid, genmapname, status) values"
         " ('nosuch', 1, 'm1', null), ('nosuch', 2, 'm1', 0), ('done', 3, 'm1', 1)");
    a.RepostGenmap();
    EXPECT_EQ(Rows(), "done/3/1//;nosuch/1/2/Structure nosuch not found./S1;nosuch/2/2/Structure nosuch not found./S1");
    EXPECT_EQ(Count("Creating dbcall."), 2);  // a failed engine is not kept
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\RepostGenmap - Structure nosuch not found."));
    EXPECT_FALSE(dbm->gf->ForRepostGenMaps);
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_F(Repost, ClaimedRowsThatARunCouldNotMarkWaitAgain) {
    Exec("alter table repostgenmap add jobid varchar(20), add Action varchar(1)");
    a.RepostGenmap();
    EXPECT_THAT(Trace(), HasSubstr("No jobs to process"));

    Exec("insert into repostgenmap (jobid, transid, recordid, genmapname, status) values"
         " ('a''1', 'nosuch', 1, 'm1', 0), ('a2', 'nosuch', 2, 'm1', null), ('a3', 'x', 3, 'm1', 1)");
    a.RepostGenmap();
    EXPECT_EQ(Rows(), "nosuch/1/2/Structure nosuch not found./S1;nosuch/2/2/Structure nosuch not found./S1;x/3/1//");

    // The queue cannot be read after the claim: the claimed rows go back to waiting.
    Exec("update repostgenmap set status = 0 where transid = 'nosuch'");
    Exec("alter table repostgenmap drop column jobdate");
    dbm->gf->ForRepostGenMaps = true;
    a.RepostGenmap();
    EXPECT_EQ(Scalar("select string_agg(jobid || '=' || status, ';' order by jobid) from repostgenmap"),
              "a'1=0;a2=0;a3=1");
    EXPECT_THAT(Trace(), HasSubstr("Error in RepostGenmap. "));
    EXPECT_FALSE(dbm->gf->ForRepostGenMaps);
}

class FileIntake : public test::OnPostgreSQL<test::StoreSession> {
protected:
    std::string Folder() const { return dir.path() + "/Kvp_FilesToDB/"; }
    TDoCoreAction a{*store};
};

TEST_F(FileIntake, WithoutTheFolderOnlyItsTraceIsWritten) {
    a.FilesToDB();
    EXPECT_THAT(Trace(), HasSubstr("Kvp_FilesToDB/ not found."));
    EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name = 'kvp_files'"), "0");
}

TEST_F(FileIntake, EachFileIsStoredOnItsOwnRowAndSortedIntoSuccessOrFail) {
    std::filesystem::create_directories(Folder() + "sub");
    dir.write("Kvp_FilesToDB/a.txt", "hello");
    dir.write("Kvp_FilesToDB/empty.txt", "");
    dir.write("Kvp_FilesToDB/bin.dat", std::string("x\0y", 3));  // no text column takes a NUL
    a.FilesToDB();
    EXPECT_EQ(Scalar("select string_agg(filename || '=' || coalesce(filecontent, '') || '/' || blobno || '/' ||"
                     " coalesce(status, '') || '/' || (storedon is not null)::text, ';' order by filename)"
                     " from kvp_files"),
              "a.txt=hello/1//true;empty.txt=/1//true");
    for (const char* moved : {"Success/a.txt", "Success/empty.txt", "Fail/bin.dat", "sub"})
        EXPECT_TRUE(std::filesystem::exists(Folder() + moved)) << moved;
    EXPECT_FALSE(std::filesystem::exists(Folder() + "a.txt"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\SaveFileIntoDB - The file bin.dat holds binary data"));

    // A file of the same name later: the row stored first keeps its content.
    dir.write("Kvp_FilesToDB/a.txt", "again");
    a.FilesToDB();
    EXPECT_EQ(Scalar("select string_agg(filecontent, ',' order by filecontent) from kvp_files"
                     " where filename = 'a.txt'"),
              "again,hello");
}

}  // namespace
}  // namespace kv
