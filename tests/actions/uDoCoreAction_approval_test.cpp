// The bulk approval job and the job on overdue workflow tasks, on real PostgreSQL and
// MariaDB projects with the three-level workflow WK1 attached to "wf": each queued row is
// approved as its user through the workflow, and recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "engine/WorkflowFixtures.h"
#include "support/Deadlock.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::Server;

class ApprovalJobs : public test::WorkflowProject {
protected:
    ApprovalJobs() {
        dbm->gf->connectionname = "proj";  // the program names its connection so
        // One entered field: a loaded record validates as it was saved.
        pugi::xml_document doc;
        const std::string definition =
            "<root><wf cat=\"tstruct\"><a1>wf</a1><a2>wf caption</a2><a25>True</a25></wf><dc1 cat=\"dc\"><a1>dc1</a1>"
            "<a2>Head</a2><a3>1</a3><a5>wf</a5><a6>False</a6></dc1>" +
            test::Field("wfno", "Character", "To be entered") + "</root>";
        doc.load_string(definition.c_str());
        store->SetStructure("tstructs", "wf", "wf caption", doc, false);
        Exec("alter table wf add wfno varchar(20), add sourceid numeric(16), add cancel varchar(1),"
             " add cancelremarks varchar(100)");
        engine = test::WorkflowEngine(*store);
        Exec("insert into kvusers (username, actflag) values ('cre', 't'), ('ann', 't'), ('bob', 't');"
             "insert into kvuserlevelgroups values ('ann', 'clerk', null, null), ('bob', 'sales', null, null)");
        Exec("create table Kvp_BulkApproval (sname varchar(30), recordid numeric(16), ActNo numeric(2),"
             " PendingWith varchar(30), app_level numeric(3), status numeric(1), SchJobid varchar(20),"
             " remarks varchar(30))");
        engine->WorkFlow->FUsername = "cre";
        dbm->gf->username = "cre";
        SaveRecords(2);
        a.SchJobid = "SCH9";
    }
    // Records W<n> saved by "cre", their ids added to `ids`.
    void SaveRecords(int count) {
        for (int i = 0; i < count; ++i) {
            engine->Clear();
            engine->SubmitValue("wfno", "W" + std::to_string(ids.size() + 1), "", 0, 0, 0);
            dbm->StartTransaction("proj");
            EXPECT_EQ(engine->ValidateAndSave(), "");
            dbm->Commit("proj");
            ids.push_back(std::to_string(engine->LastSavedId));
        }
    }
    void Queue(const std::string& sname, const std::string& recordid, int actno, const std::string& user) const {
        std::string literal = sname;
        for (std::size_t at = literal.find('\''); at != std::string::npos; at = literal.find('\'', at + 2))
            literal.insert(at, "'");
        Exec("insert into Kvp_BulkApproval (sname, recordid, ActNo, PendingWith, app_level, status) values ('" +
             literal + "', " + recordid + ", " + std::to_string(actno) + ", '" + user + "', 0, 0)");
    }
    std::string Queued() const {
        const std::string line = kind == Server::PostgreSQL
                                     ? "sname || '/' || status || '/' || coalesce(SchJobid, '') ||"
                                       " '/' || coalesce(remarks, '')"
                                     : "concat(sname, '/', status, '/', coalesce(SchJobid, ''), '/',"
                                       " coalesce(remarks, ''))";
        std::string all;
        for (const auto& row : pg ? pg->Rows("select " + line + " from Kvp_BulkApproval order by sname, recordid")
                                  : my->Rows("select " + line + " from Kvp_BulkApproval order by sname, recordid"))
            all += row[0] + ";";
        return all;
    }
    int Count(const std::string& needle) const {
        const std::string trace = Trace();
        int n = 0;
        for (std::size_t at = trace.find(needle); at != std::string::npos; at = trace.find(needle, at + 1)) ++n;
        return n;
    }
    std::string Approvals(const std::string& recordid) const {
        return Scalar("select count(*) from wfworkflow where recordid = " + recordid +
                      " and app_level = 1");
    }

    TDoCoreAction a{*store};
    std::vector<std::string> ids;
};

INSTANTIATE_TEST_SUITE_P(Servers, ApprovalJobs, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

TEST_P(ApprovalJobs, EachQueuedRowIsApprovedAsItsUserAndRecorded) {
    Queue("wf", ids[0], 4, "ann");
    Queue("wf", ids[1], 0, "ann");  // no action code: approve
    Queue("nosuch", ids[0], 4, "ann");
    a.BulkApprove();
    EXPECT_EQ(Queued(), "nosuch/2//Structure nosuch not found.;wf/1/SCH9/;wf/1/SCH9/;");
    EXPECT_EQ(Approvals(ids[0]), "1");
    EXPECT_EQ(Approvals(ids[1]), "1");
    // The two rows of "wf" share one engine.
    EXPECT_EQ(Count("Creating dbcall."), 2);
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\BulkApprove - Structure nosuch not found."));
    EXPECT_FALSE(dbm->InTransaction());

    // Nothing waits any more: a second run changes nothing.
    a.BulkApprove();
    EXPECT_EQ(Approvals(ids[0]), "1");
}

// Record ids have 16 digits, one more than a double holds: the queued one is approved,
// not its neighbour.
TEST_P(ApprovalJobs, ASixteenDigitRecordIdApprovesItsOwnRecord) {
    const std::vector<std::string> big = {"9007199254740992", "9007199254740993"};
    for (std::size_t i = 0; i < ids.size(); ++i) Exec("update wf set wfid = " + big[i] + " where wfid = " + ids[i]);
    Queue("wf", big[1], 4, "ann");
    a.BulkApprove();
    EXPECT_EQ(Queued(), "wf/1/SCH9/;");
    EXPECT_EQ(Approvals(big[1]), "1");
    EXPECT_EQ(Approvals(big[0]), "0");
}

TEST_P(ApprovalJobs, AFailureTextIsStoredWhateverItHoldsAndTheRowIsNotTriedAgain) {
    // Its message holds a quote and a comma, and is longer than the column.
    Queue("o'k,a long name", ids[0], 4, "ann");
    a.BulkApprove();
    EXPECT_EQ(Queued(), "o'k,a long name/2//Structure o'k,a long name not ;");
    EXPECT_THAT(Trace(), HasSubstr("Error in workflow process. Structure o'k,a long name not found."));
    a.BulkApprove();
    EXPECT_EQ(Count("Error in workflow process. "), 1);
}

// A failure that quotes a decrypted text keeps it masked, where the column would cut it too.
TEST_P(ApprovalJobs, AFailureQuotingADecryptedTextIsStoredMasked) {
    const std::string secret = "Sekr3t-of-approval";
    dbm->gf->DoDebug().AddSecret(secret);
    Queue(secret, ids[0], 4, "ann");
    a.BulkApprove();
    EXPECT_EQ(Scalar("select remarks from Kvp_BulkApproval"), "Structure ***** not found.");
}

TEST_P(ApprovalJobs, ARowWhoseFailureCannotBeRecordedIsLoggedAndTheRowsAfterItRun) {
    Exec("alter table Kvp_BulkApproval drop column remarks");  // nowhere to store a failure
    Queue("nosuch", ids[0], 4, "ann");
    Queue("wf", ids[0], 4, "ann");
    a.BulkApprove();
    EXPECT_EQ(Scalar("select status from Kvp_BulkApproval where sname = 'nosuch'"), "0");
    EXPECT_EQ(Scalar("select status from Kvp_BulkApproval where sname = 'wf'"), "1");
    EXPECT_EQ(Approvals(ids[0]), "1");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\BulkApprove - the failure of nosuch " + ids[0] +
                                      " could not be recorded: "));
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(ApprovalJobs, OverdueTasksAreActedOnAsTheirUser) {
    const std::string past = kind == Server::PostgreSQL ? "now() - interval '2 days'" : "now() - interval 2 day";
    const std::string updated = "'2026-01-01 10:00:00'";
    Exec("delete from kvtasks");
    Exec("insert into kvtasks (fromwhom, towhom, sname, recordid, status, upddatetime, dueby, app_level, dueact)"
         " values ('cre', 'ann', 'wf', " + ids[0] + ", 1, " + updated + ", " + past + ", 0, 4)");
    Queue("wf", ids[0], 4, "ann");

    a.ActOnOverDue("other");
    EXPECT_EQ(Approvals(ids[0]), "0");

    a.ActOnOverDue("");
    EXPECT_EQ(Approvals(ids[0]), "1");
    // Success marks the record's queue rows, not the task.
    EXPECT_EQ(Queued(), "wf/1//;");
}

// al approves a record on his session while the overdue job acts on ann's task of it: the
// job's read waits for al's write and finds the record moved on. Its step is refused with
// what became of the record and logged, and nothing of it is written.
TEST_P(ApprovalJobs, AnOverdueTaskOfARecordAUserApprovesMeanwhileIsRefused) {
    const std::string past = kind == Server::PostgreSQL ? "now() - interval '2 days'" : "now() - interval 2 day";
    Exec("insert into kvusers (username, actflag) values ('al', 't');"
         "insert into kvuserlevelgroups values ('al', 'clerk', null, null);"
         "delete from kvtasks");
    Exec("insert into kvtasks (fromwhom, towhom, sname, recordid, status, upddatetime, dueby, app_level, dueact)"
         " values ('cre', 'ann', 'wf', " + ids[0] + ", 1, '2026-01-01 10:00:00', " + past + ", 0, 4)");
    Queue("wf", ids[0], 4, "ann");
    test::WorkflowUser al("al", "clerk");
    EXPECT_TRUE(ActBesideHeldAction(al, "approve", ids[0], [&] { a.ActOnOverDue(""); }));
    EXPECT_EQ(al.flow().ErrString, "");
    EXPECT_EQ(Scalar("select updusername from wfworkflow where app_level = 1"), "al");
    EXPECT_EQ(Approvals(ids[0]), "1");
    EXPECT_EQ(Scalar("select app_desc from wf where wfid = " + ids[0]), "4");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\ActOnOverDue - This transaction has been Approved by al on "));
    EXPECT_EQ(Queued(), "wf/0//;");
}

// Code 5 reads "Rejected": both jobs hand it on as the reject action of the level.
TEST_P(ApprovalJobs, ARejectionCodeRejectsTheRecordThroughEitherJob) {
    const std::string past = kind == Server::PostgreSQL ? "now() - interval '2 days'" : "now() - interval 2 day";
    Exec("delete from kvtasks");
    Exec("insert into kvtasks (fromwhom, towhom, sname, recordid, status, upddatetime, dueby, app_level, dueact)"
         " values ('cre', 'ann', 'wf', " + ids[1] + ", 1, '2026-01-01 10:00:00', " + past + ", 0, 5)");
    Queue("wf", ids[0], 5, "ann");
    a.BulkApprove();
    a.ActOnOverDue("");
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Scalar("select app_desc from wf where wfid = " + id), "5");
        EXPECT_EQ(Scalar("select count(*) from wfworkflow where recordid = " + id +
                         " and app_level = 1 and app_desc = 5 and updusername = 'ann'"),
                  "1");
    }
    EXPECT_EQ(Queued(), "wf/1/SCH9/;");
    EXPECT_EQ(Count("Error in workflow process. "), 0) << Trace();
}

// A rejection whose history cannot be written leaves nothing of itself, also inside a
// caller's transaction, which stays usable for the other rows of the run.
TEST_P(ApprovalJobs, ARowIsOneUnitInsideAndOutsideACallersTransaction) {
    RefuseInserts("wfworkflow", "new.app_desc = 5");
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "inside a caller's transaction" : "on its own");
        const std::string& rejected = ids[callers ? 1 : 0];
        const std::string before = Scalar("select app_desc from wf where wfid = " + rejected);
        Exec("delete from Kvp_BulkApproval");
        Queue("wf", rejected, 5, "ann");
        if (callers) {
            Queue("wf", ids[0], 4, "ann");
            dbm->StartTransaction("proj");
        }
        a.BulkApprove();
        if (callers) {
            EXPECT_TRUE(dbm->InTransaction());
            dbm->Commit("proj");
            EXPECT_EQ(Approvals(ids[0]), "1");
            EXPECT_EQ(Scalar("select status from Kvp_BulkApproval where recordid = " + ids[0]), "1");
        }
        EXPECT_EQ(Scalar("select app_desc from wf where wfid = " + rejected), before);
        EXPECT_EQ(Scalar("select count(*) from wfworkflow where recordid = " + rejected + " and app_desc = 5"), "0");
        EXPECT_EQ(Scalar("select status from Kvp_BulkApproval where recordid = " + rejected), "2");
        EXPECT_THAT(Scalar("select remarks from Kvp_BulkApproval where recordid = " + rejected),
                    HasSubstr("insert refused"));
    }
}

// Each row is a unit behind a savepoint inside the caller's transaction, and so is each
// statement of it on PostgreSQL; none may outlive its work, or every one keeps a lock of its
// own until the caller commits and a long run fills the server's lock table.
TEST_P(ApprovalJobs, AFewHundredRowsInsideACallersTransactionLeaveNoLockPerRow) {
    constexpr int kRecords = 200;
    SaveRecords(kRecords - static_cast<int>(ids.size()));
    RefuseInserts("wfworkflow", "new.updusername = 'bob'");
    for (int i = 0; i < kRecords; ++i) Queue("wf", ids[i], 4, i % 10 == 9 ? "bob" : "ann");
    dbm->StartTransaction("proj");
    a.BulkApprove();
    ASSERT_TRUE(dbm->InTransaction());
    if (kind == Server::PostgreSQL) {
        const auto held = dbm->Connection->Link()->Query(
            "select count(*) from pg_locks where pid = pg_backend_pid() and locktype = 'transactionid'");
        EXPECT_LE(std::stoi(held->rows.at(0).at(0).value_or("")), 2);
    }
    dbm->Commit("proj");
    EXPECT_EQ(Scalar("select count(*) from Kvp_BulkApproval where status = 1 and PendingWith = 'ann'"), "180");
    EXPECT_EQ(Scalar("select count(*) from Kvp_BulkApproval where status = 2 and PendingWith = 'bob'"
                     " and remarks like '%insert refused%'"),
              "20");
    EXPECT_EQ(Scalar("select count(*) from wfworkflow where app_level = 1 and updusername = 'ann'"), "180");
    EXPECT_EQ(Scalar("select count(*) from wfworkflow where updusername = 'bob'"), "0");
}

// The unit of the second row loses the caller's whole transaction where it writes the
// record's history: on MariaDB as a deadlock's victim, on PostgreSQL with its session.
// The run ends with that error: the first row went with the caller's transaction, the
// second stays waiting without a failure mark, the third is not approved on its own, and
// the caller's Commit raises.
TEST_P(ApprovalJobs, ARowThatLosesTheCallersTransactionEndsTheRunAndTheCommitRaises) {
    SaveRecords(1);
    for (const std::string& id : ids) Queue("wf", id, 4, "ann");
    for (const std::string& sql :
         test::LoseTransactionAt(pg != nullptr, "insert", "wfworkflow", "new.recordid = " + ids[1]))
        Exec(sql);
    dbm->StartTransaction("proj");
    dbm->Connection->Link()->Execute("insert into caller_rows values (1)");
    {
        const auto deadlock = test::AwaitDeadlockPoint(my.get());
        try {
            a.BulkApprove();
            ADD_FAILURE() << "the run hid the loss";
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr("The caller's transaction was rolled back: "));
        }
    }
    EXPECT_THAT(Trace(), HasSubstr("Calling SetAction " + ids[1]));
    EXPECT_THROW(dbm->Commit("proj"), Exception);
    EXPECT_EQ(Scalar("select count(*) from caller_rows"), "0");
    EXPECT_EQ(Queued(), "wf/0//;wf/0//;wf/0//;");
    for (const std::string& id : ids) EXPECT_EQ(Approvals(id), "0") << id;
}

// Two approvers of one record: each queue row keeps its own outcome, whichever runs last.
TEST_P(ApprovalJobs, EachApproverOfARecordKeepsTheOutcomeOfItsOwnRow) {
    RefuseInserts("wfworkflow", "new.updusername = 'bob'");
    Queue("wf", ids[0], 4, "ann");
    Queue("wf", ids[0], 4, "bob");
    a.BulkApprove();
    EXPECT_EQ(Scalar("select status from Kvp_BulkApproval where PendingWith = 'ann'"), "1");
    EXPECT_EQ(Scalar("select status from Kvp_BulkApproval where PendingWith = 'bob'"), "2");
}

}  // namespace
}  // namespace kv
