// The gen-map repost queue and the file intake on a real PostgreSQL project: what each
// row or file leaves behind, and that claimed rows never stay claimed.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "engine/DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/StoreFixtures.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// The queue table starts without jobid and Action columns; a test that needs rows to be claimed
// adds them itself.
class Repost : public test::OnPostgreSQL<test::StoreSession> {
protected:
    Repost() {
        dbm->gf->connectionname = "proj";
        Exec("create table repostgenmap (transid varchar(30), recordid numeric(16), jobdate timestamp,"
             " genmapname varchar(100), status numeric(2), errormsg varchar(30), SchJobid varchar(20))");
        a.SchJobid = "S1";
    }
    // Lists the queue as transid/recordid/status/errormsg/SchJobid, rows parted by semicolons in a
    // fixed order. The coalesce calls matter: joining a null with || gives null, and string_agg
    // skips nulls, so a row still without a status or an error would vanish from the list.
    std::string Rows() const {
        return Scalar("select string_agg(transid || '/' || recordid || '/' || coalesce(status::text, '') || '/' ||"
                      " coalesce(errormsg, '') || '/' || coalesce(SchJobid, ''), ';' order by transid, recordid)"
                      " from repostgenmap");
    }
    // Counts how often a text stands in the trace, restarting one character after each hit, so
    // overlapping hits count too.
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

    // Null and 0 both mean waiting, 1 means done: the first two rows must be picked up and the
    // third left alone.
    Exec("insert into repostgenmap (transid, recordid, genmapname, status) values"
         " ('nosuch', 1, 'm1', null), ('nosuch', 2, 'm1', 0), ('done', 3, 'm1', 1)");
    a.RepostGenmap();
    // A failed row gets status 2, its error and the SchJobid of the run. The done row sorts first
    // and keeps its empty error and SchJobid, hence "done/3/1//".
    EXPECT_EQ(Rows(), "done/3/1//;nosuch/1/2/Structure nosuch not found./S1;nosuch/2/2/Structure nosuch not found./S1");
    EXPECT_EQ(Count("Creating dbcall."), 2);  // a failed engine is not kept
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\RepostGenmap - Structure nosuch not found."));
    EXPECT_FALSE(dbm->gf->ForRepostGenMaps);
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_F(Repost, ClaimedRowsThatARunCouldNotMarkWaitAgain) {
    // With these columns in place a run over an empty queue reports that there are no jobs.
    Exec("alter table repostgenmap add jobid varchar(20), add Action varchar(1)");
    a.RepostGenmap();
    EXPECT_THAT(Trace(), HasSubstr("No jobs to process"));

    // The doubled quote stores the job id a'1, so the run must also cope with a quote inside an id
    // it puts into its statements.
    Exec("insert into repostgenmap (jobid, transid, recordid, genmapname, status) values"
         " ('a''1', 'nosuch', 1, 'm1', 0), ('a2', 'nosuch', 2, 'm1', null), ('a3', 'x', 3, 'm1', 1)");
    a.RepostGenmap();
    EXPECT_EQ(Rows(), "nosuch/1/2/Structure nosuch not found./S1;nosuch/2/2/Structure nosuch not found./S1;x/3/1//");

    // The queue cannot be read after the claim: the claimed rows go back to waiting.
    Exec("update repostgenmap set status = 0 where transid = 'nosuch'");
    // Taking jobdate away is what makes the run fail, while the columns needed to claim a row and
    // release it remain.
    Exec("alter table repostgenmap drop column jobdate");
    // Raised by hand so that the check at the end proves that a failing run lowers it too.
    dbm->gf->ForRepostGenMaps = true;
    a.RepostGenmap();
    // Status is joined without coalesce on purpose: a row left at null would drop out of the list,
    // so a1 and a2 must be back at exactly 0.
    EXPECT_EQ(Scalar("select string_agg(jobid || '=' || status, ';' order by jobid) from repostgenmap"),
              "a'1=0;a2=0;a3=1");
    EXPECT_THAT(Trace(), HasSubstr("Error in RepostGenmap. "));
    EXPECT_FALSE(dbm->gf->ForRepostGenMaps);
}

TEST_F(Repost, ARowWhoseFailureCannotBeWrittenIsLoggedAndTheRowsAfterItRun) {
    // The condition looks at the row as it was before the update, so only record 1 refuses every
    // change; record 2 can still be marked.
    RefuseUpdates("repostgenmap", "old.recordid = 1");
    Exec("insert into repostgenmap (transid, recordid, genmapname, status) values ('nosuch', 1, 'm1', 0),"
         " ('nosuch', 2, 'm1', 0)");
    a.RepostGenmap();
    // Record 1 keeps status 0 with no error or SchJobid, which is what leaves it due for a later
    // pass.
    EXPECT_EQ(Rows(), "nosuch/1/0//;nosuch/2/2/Structure nosuch not found./S1");
    EXPECT_THAT(ErrorLog(),
                HasSubstr("\\uDoCoreAction\\RepostGenmap - the failure of nosuch 1 could not be recorded: "));
    EXPECT_THAT(ErrorLog(), HasSubstr("update refused; the row stays due and runs again on a later pass"));
    EXPECT_FALSE(dbm->InTransaction());
}

// Stored sord records whose map m1 posts a sinv, and sinv's own map m2 an srec.
class RepostMaps : public ::testing::Test, public test::EngineProject {
protected:
    // Builds the chain sord, m1, sinv, m2, srec. m2 copies sinvno to srecno and sinvqty to
    // srecqty, so a sord N1 ends as an srec N1.
    RepostMaps() {
        dbm->gf->connectionname = "proj";
        Exec("create table repostgenmap (jobid varchar(20), transid varchar(30), recordid numeric(16),"
             " jobdate timestamp, genmapname varchar(100), status numeric(2), errormsg varchar(60),"
             " SchJobid varchar(20), Action varchar(1), PostChildGenMaps varchar(1))");
        Target("srec");
        Target("sinv", test::GenMap("m2", "srec", "True", "<a8><srecno type=\"field\">sinvno</srecno><srecqty type=\"field\">sinvqty</srecqty></a8>"));
        Source(test::GenMap("m1", "sinv", "True", test::kMapping));
        a.SchJobid = "S1";
    }
    // Saving a sord already posts its targets, so a test about reposting must call DropTargets
    // before it queues the record. The id comes back as text for use in SQL.
    std::string Stored(const std::string& no) { return IntToStr(SavedRecord("sord", no)); }
    // Removes the posted headers and their detail rows but leaves sord, which the queued rows
    // still point to.
    void DropTargets() { Exec("delete from sinv; delete from sinvdtl; delete from srec; delete from srecdtl"); }
    void Queue(const std::string& job, const std::string& id, const std::string& action, const std::string& children) {
        Exec("insert into repostgenmap (jobid, transid, recordid, genmapname, status, Action, PostChildGenMaps)"
             " values ('" + job + "', 'sord', " + id + ", 'm1', 0, '" + action + "', '" + children + "')");
    }
    std::string Marks() const {
        return Scalar("select string_agg(jobid || '=' || status || '/' || coalesce(SchJobid, '') || '/' ||"
                      " coalesce(errormsg, ''), ';' order by jobid) from repostgenmap");
    }
    TDoCoreAction a{*store};
};

TEST_F(RepostMaps, QueuedRecordsGetTheirTargetsAgainThroughOneEngine) {
    const std::string first = Stored("N1"), second = Stored("N2");
    // Guards the setup: two stored records with one detail row each.
    ASSERT_EQ(Count("sorddtl"), 2);
    DropTargets();
    Queue("j1", first, "", "t");
    Queue("j2", second, "", "t");
    a.RepostGenmap();
    EXPECT_EQ(Marks(), "j1=1/S1/;j2=1/S1/");
    // Each sourceid must be the recordid of the sord it came from, so a run that mixed up its two
    // rows would fail here.
    EXPECT_EQ(Scalar("select string_agg(sinvno || ':' || sourceid, ',' order by sinvno) from sinv"),
              "N1:" + first + ",N2:" + second);
    EXPECT_EQ(Scalar("select string_agg(srecno, ',' order by srecno) from srec"), "N1,N2");
    const std::string trace = Trace();
    EXPECT_EQ(trace.find("Creating dbcall."), trace.rfind("Creating dbcall."));  // the two rows share it
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_F(RepostMaps, TheFirstRowsChildFlagKeepsChainedMapsOutOfTheWholeRun) {
    const std::string first = Stored("N1"), second = Stored("N2");
    DropTargets();
    // The two rows disagree on purpose: j2 asks for the chained maps, yet no srec may appear,
    // because the flag of j1 holds for both.
    Queue("j1", first, "", "f");
    Queue("j2", second, "", "t");
    a.RepostGenmap();
    EXPECT_EQ(Marks(), "j1=1/S1/;j2=1/S1/");
    EXPECT_EQ(Count("sinv"), 2);
    EXPECT_EQ(Count("srec"), 0);
}

TEST_F(RepostMaps, TheCancelActionCancelsTheTargetsInsteadOfPostingThem) {
    const std::string id = Stored("N1");
    // The targets are kept this time, since a cancel needs something to act on.
    ASSERT_EQ(Count("sinv"), 1);
    Queue("j1", id, "C", "t");
    a.RepostGenmap();
    EXPECT_EQ(Marks(), "j1=1/S1/");
    EXPECT_EQ(Scalar("select cancel from sinv"), "T");
    // The cancel also travels down the chain, through m2 to srec.
    EXPECT_EQ(Scalar("select cancel from srec"), "T");
    EXPECT_EQ(Scalar("select cancel from sord"), "F");  // the source itself stays
}

class FileIntake : public test::OnPostgreSQL<test::StoreSession> {
protected:
    std::string Folder() const { return dir.path() + "/Kvp_FilesToDB/"; }
    TDoCoreAction a{*store};
};

TEST_F(FileIntake, WithoutTheFolderOnlyItsTraceIsWritten) {
    a.FilesToDB();
    EXPECT_THAT(Trace(), HasSubstr("Kvp_FilesToDB/ not found."));
    // The name is in lower case because PostgreSQL folds unquoted names that way.
    EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name = 'kvp_files'"), "0");
}

TEST_F(FileIntake, EachFileIsStoredOnItsOwnRowAndSortedIntoSuccessOrFail) {
    // Creates the intake folder along with a subfolder, which must stay where it is and not be
    // taken for a file.
    std::filesystem::create_directories(Folder() + "sub");
    dir.write("Kvp_FilesToDB/a.txt", "hello");
    dir.write("Kvp_FilesToDB/empty.txt", "");
    // The explicit length 3 keeps the bytes after the NUL; built from the literal alone, the
    // string would end at "x".
    dir.write("Kvp_FilesToDB/bin.dat", std::string("x\0y", 3));  // no text column takes a NUL
    a.FilesToDB();
    // No row for bin.dat may appear, and empty.txt still gets one. Each stored file has blobno 1,
    // no status and a storedon time.
    EXPECT_EQ(Scalar("select string_agg(filename || '=' || coalesce(filecontent, '') || '/' || blobno || '/' ||"
                     " coalesce(status, '') || '/' || (storedon is not null)::text, ';' order by filename)"
                     " from kvp_files"),
              "a.txt=hello/1//true;empty.txt=/1//true");
    for (const char* moved : {"Success/a.txt", "Success/empty.txt", "Fail/bin.dat", "sub"})
        EXPECT_TRUE(std::filesystem::exists(Folder() + moved)) << moved;
    // The file was moved, not copied, so a second run does not store it again.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "a.txt"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\SaveFileIntoDB - The file bin.dat holds binary data"));

    // A file of the same name later: the row stored first keeps its content.
    dir.write("Kvp_FilesToDB/a.txt", "again");
    // Success already holds an a.txt from the first run, so this one meets a name that is taken.
    a.FilesToDB();
    // Sorted by content, not by time of storing, hence "again" before "hello".
    EXPECT_EQ(Scalar("select string_agg(filecontent, ',' order by filecontent) from kvp_files"
                     " where filename = 'a.txt'"),
              "again,hello");
}

// A text file as its program wrote it: indented lines, Windows line ends and a last line break.
class FileIntakeText : public test::OnBothServers<test::StoreSession> {
protected:
    TDoCoreAction a{*store};
};

TEST_P(FileIntakeText, ATextFileIsStoredAsItsProgramWroteIt) {
    // Leading blanks, CRLF, an empty last line and characters of two and three UTF-8 bytes:
    // trimming, line-end conversion or a wrong character set would each change the stored text.
    const std::string report = "  Name;Amount\r\n  caf\xC3\xA9;\xE2\x82\xAC 5\r\n\r\n";
    dir.write("Kvp_FilesToDB/report.txt", report);
    dir.write("Kvp_FilesToDB/marked.txt", "\xEF\xBB\xBF\tline\n");  // a UTF-8 mark is no part of the text
    a.FilesToDB();
    EXPECT_EQ(Scalar("select filecontent from kvp_files where filename = 'report.txt'"), report);
    EXPECT_EQ(Scalar("select filecontent from kvp_files where filename = 'marked.txt'"), "\tline\n");
    EXPECT_TRUE(dir.exists("Kvp_FilesToDB/Success/report.txt"));
}

// The name generator puts the server into each test's name, so a failure shows which database it
// came from.
INSTANTIATE_TEST_SUITE_P(BothServers, FileIntakeText,
                         ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
