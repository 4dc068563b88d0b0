// The bulk print and mail jobs on a real PostgreSQL project: what the print object is
// given, and what each queued mail row leaves in its table (the mail sender is a recording
// stand-in here; the real one against the SMTP sink is tested with the documents).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "actions/uDoCoreAction.h"
#include "structstore/StoreFixtures.h"
#include "validation/GenMapFixtures.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// Copy of the context fields as they stood when the job called BulkPrint. It lives in the fixture
// because the print object belongs to the job and cannot be read after the run.
struct PrintSeen {
    TStoreData* storedata = nullptr;
    bool CallFromIview = false, ForKvService = false, hook = false;
    std::string Transid, ExJobId, SchJobid;
    int runs = 0;
};

class StandInPrintDocs : public TActionPrintDocs {
public:
    StandInPrintDocs(PrintSeen& seen, std::string error) : fSeen(seen), fError(std::move(error)) {}
    void PrintDocForm(bool, const std::string&, const std::string&, const std::string&) override {}
    void PrintDocument(TRecordId, const std::string&, const std::string&, bool) override {}
    std::string PDFPrint(TRecordId, const std::string&, const std::string&) override { return ""; }
    std::string FastReportPrint(TRecordId, const std::string&, const std::string&, const std::string&) override {
        return "";
    }
    std::string KvPrint(const std::string&) override { return ""; }
    // The braces fill PrintSeen by position, so the values must keep the order of its members. The
    // old runs value is read before the assignment replaces the struct, which lets the count grow
    // over several runs. The result is true even when an error text is set, so the text can reach
    // the job through ErrMsg alone.
    bool BulkPrint() override {
        fSeen = {storedata, CallFromIview, ForKvService, static_cast<bool>(OnAddExportJobsException),
                 Transid,   ExJobId,       SchJobid,     fSeen.runs + 1};
        ErrMsg = fError;
        return true;
    }

private:
    PrintSeen& fSeen;
    std::string fError;
};

class BulkPrint : public test::OnPostgreSQL<test::StoreSession> {
protected:
    // ActionBindings() outlives the fixture, and a factory bound by a test captures locals of that
    // test by reference. Clearing it keeps later tests from calling into dead objects and lets the
    // unbound case start with no factory.
    ~BulkPrint() override { ActionBindings() = {}; }
    TDoCoreAction a{*store};
    PrintSeen seen;
};

// Nothing binds CreatePrintDocs here. The job neither throws nor returns the error: its result is
// the empty string, and the text is found in errmsg and the trace, which still reaches its end
// line.
TEST_F(BulkPrint, WithoutThePrintObjectTheJobLeavesItsErrorInErrmsg) {
    EXPECT_EQ(a.BulkPrinting(), "");
    EXPECT_EQ(a.errmsg, "BulkPrint is not available yet");
    EXPECT_THAT(Trace(), HasSubstr("\\uDoCoreAction\\BulkPrinting - BulkPrint is not available yet"));
    EXPECT_THAT(Trace(), HasSubstr("\\UDocoreAction\\\\Bulkprinting procedure ends"));
}

TEST_F(BulkPrint, ThePrintObjectGetsTheJobsContextAndItsErrorCountsOnlyInAServiceRun) {
    std::string error = "3 documents failed";
    ActionBindings().CreatePrintDocs = [&] { return std::make_unique<StandInPrintDocs>(seen, error); };
    a.transid = "so";
    a.jobid = "J7";
    a.SchJobid = "S1";
    a.OnAddExportJobsException = [](const std::string&, const std::string&) {};
    EXPECT_EQ(a.BulkPrinting(), "");
    EXPECT_EQ(seen.runs, 1);
    EXPECT_TRUE(seen.CallFromIview);  // no data store: the documents come from report rows
    EXPECT_EQ(seen.Transid, "so");
    EXPECT_EQ(seen.ExJobId, "J7");
    EXPECT_EQ(seen.SchJobid, "S1");
    EXPECT_TRUE(seen.hook);
    EXPECT_EQ(a.errmsg, "");

    // The action is the same and still has no data store, yet CallFromIview turns false: the
    // service flag takes part in that choice too.
    a.ForKvService = true;
    EXPECT_EQ(a.BulkPrinting(), "");
    EXPECT_FALSE(seen.CallFromIview);
    EXPECT_TRUE(seen.ForKvService);
    EXPECT_EQ(a.errmsg, "3 documents failed");
}

// What the engine handed the sender for one mail.
struct Sent {
    // Parser is borrowed and serves for comparing addresses. It must not be dereferenced after the
    // run, when the evaluator made for a transaction may be gone.
    std::string node, StructName, StructType, RecId;
    TOmbrinEVAL* Parser = nullptr;
};

class RecordingSender : public TActionMailSender {
public:
    explicit RecordingSender(std::vector<Sent>& sent) : fSent(sent) {}
    // The node is turned into text at once, so the record does not depend on how long the job
    // keeps its XML. The mail is recorded before the refusal is thrown, which is why refused mails
    // count in sent as well.
    std::string SendMail(pugi::xml_node n) override {
        std::ostringstream text;
        n.print(text, "", pugi::format_raw);
        fSent.push_back({text.str(), StructName, StructType, RecId, Parser});
        const std::string to = n.child_value("mailto");
        if (to == "refused@example.test") throw Exception("550 no, said the server, it's refused");
        return "sent";
    }

private:
    std::vector<Sent>& fSent;
};

class BulkMail : public test::OnPostgreSQL<test::GenMapStore> {
protected:
    BulkMail() {
        Save("so");
        Exec("alter table so add sourceid numeric(16), add cancel varchar(1), add cancelremarks varchar(100)");
        Exec("insert into so (soid, sono, soamt) values (5, 'A5', 0)");
        Exec("update kvprops set props = '<root><props><mail><host>127.0.0.1</host>"
             "<port>25</port></mail></props></root>' where name = 'app'");
        // The table starts without an emailpassword column, since one test checks that the lookup
        // adds it.
        Exec("create table kvusers (username varchar(30), email varchar(60))");
        Exec("insert into kvusers values ('admin', 'admin@example.test'), ('O''Neil', 'oneil@example.test')");
        // The optional columns mailfrom, attachrenamelist and mailbcc are left out, so the plain
        // tests cover a table without them. errormessage takes 30 characters, less than the
        // refusal text of the sender, which forces the job to shorten it.
        Exec("create table kvp_mailjobs (jobid varchar(20), transid varchar(30), recordid numeric(16),"
             " iviewname varchar(30), mailto varchar(60), mailcc varchar(60), subject varchar(60), body varchar(200),"
             " attachments varchar(100), status numeric(1), jobdate timestamp, errormessage varchar(30),"
             " senton timestamp, schjobid varchar(20))");
        ActionBindings().CreateMailSender = [this] { return std::make_unique<RecordingSender>(sent); };
        a.SchJobid = "SCH1";
    }
    ~BulkMail() override { ActionBindings() = {}; }

    // The arguments are pasted into the SQL text, so a caller must double any quote: J''2 is
    // stored as J'2. The record id goes in unquoted and must be a number. Rows start with status
    // 0, and minute gives them distinct job dates, for example 3 becomes 10:03.
    void Queue(const std::string& jobid, const std::string& transid, const std::string& recordid,
               const std::string& iview, const std::string& to, int minute) const {
        Exec("insert into kvp_mailjobs (jobid, transid, recordid, iviewname, mailto, mailcc, subject, body,"
             " attachments, status, jobdate) values ('" + jobid + "', '" + transid + "', " + recordid + ", '" + iview +
             "', '" + to + "', 'cc@example.test', 'Subject " + jobid + "', 'Body', 'a.pdf', 0,"
             " timestamp '2026-01-01 10:00' + interval '" + std::to_string(minute) + " minutes')");
    }
    // Joining a null with || gives null, and string_agg skips nulls, so without the coalesce calls
    // a row with no error or schedule id would vanish from the result. The send time is reduced to
    // true or false because its value changes from run to run. A sent mail reads J1/1//SCH1/true.
    std::string Rows() const {
        return Scalar("select string_agg(jobid || '/' || status || '/' || coalesce(errormessage, '') || '/' ||"
                      " coalesce(schjobid, '') || '/' || (senton is not null)::text, ';' order by jobid)"
                      " from kvp_mailjobs");
    }

    TDoCoreAction a{*store};
    std::vector<Sent> sent;
};

// Beyond sending nothing, the job must leave the action as it found it: no dataset left behind and
// the same evaluator in place.
TEST_F(BulkMail, AnEmptyQueueSendsAndWritesNothing) {
    TOmbrinEVAL* const own = a.CoreParser;
    a.BulkEmail();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(a.DbObjs, nullptr);
    EXPECT_EQ(a.CoreParser, own);
    EXPECT_EQ(Scalar("select count(*) from kvp_mailjobs"), "0");
}

// The rows cover a transaction, a plain mail, a refusal by the sender, a report without a host to
// load it, and an unknown structure. Three of them fail, and the rows after a failure are still
// worked.
TEST_F(BulkMail, EachRowIsSentWithItsTransactionAndRecordedAndASecondRunWorksToo) {
    Queue("J1", "so", "5", "", "ann@example.test", 1);
    Queue("J2", "", "0", "", "bob@example.test", 2);
    Queue("J3", "", "0", "", "refused@example.test", 3);
    Queue("J4", "", "0", "orders", "cy@example.test", 4);
    Queue("J5", "nosuch", "1", "", "dan@example.test", 5);
    TOmbrinEVAL* const own = a.CoreParser;
    a.BulkEmail();

    // J4 and J5 fail while their data is being loaded, before the sender is called. The third
    // entry is the refused J3.
    ASSERT_EQ(sent.size(), 3u) << Rows();
    EXPECT_EQ(sent[0].StructName, "so");
    EXPECT_EQ(sent[0].StructType, "tstruct");
    EXPECT_EQ(sent[0].RecId, "5");
    EXPECT_NE(sent[0].Parser, own);
    // The queue row names no sender, so mailfrom is the address that kvusers holds for admin. The
    // attachment column fills both attach and edattach.
    EXPECT_EQ(sent[0].node,
              "<root><mailfrom>admin@example.test</mailfrom><mailto>ann@example.test</mailto>"
              "<cc>cc@example.test</cc><subject>Subject J1</subject><body>Body</body><attach>a.pdf</attach>"
              "<msoutlook></msoutlook><edattach>a.pdf</edattach></root>");
    // Neither transaction nor report: the evaluator of before the run.
    EXPECT_EQ(sent[1].Parser, own);
    EXPECT_EQ(sent[1].StructType, "");
    // The refusal holds a comma and a quote and is longer than its column.
    EXPECT_EQ(Rows(),
              "J1/1//SCH1/true;J2/1//SCH1/true;J3/2/550 no, said the server, it's /SCH1/true;"
              "J4/2/The host operation LoadIview i/SCH1/true;J5/2/Structure nosuch not found./SCH1/true");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\PrepareMailNode - 550 no"));
    EXPECT_EQ(a.DbObjs, nullptr);
    EXPECT_EQ(a.CoreParser, own);

    // The job freed its dataset: the next run makes a new one.
    Queue("J6", "so", "5", "", "eve@example.test", 6);
    // The first five rows now have status 1 or 2 and are not picked up again, so the count of
    // mails grows from 3 to 4.
    a.BulkEmail();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].RecId, "5");
    EXPECT_EQ(Scalar("select status from kvp_mailjobs where jobid = 'J6'"), "1");
}

// A refusal that quotes a decrypted text (here its end, which the column would cut inside)
// is stored masked.
TEST_F(BulkMail, ARefusalQuotingADecryptedTextIsStoredMasked) {
    // Masking has to come before shortening. Cut to 30 characters first, the message would end in
    // "the server, it's " and no longer contain the whole secret, so part of it would be stored.
    dbm->gf->DoDebug().AddSecret("the server, it's refused");
    Queue("J1", "", "0", "", "refused@example.test", 1);
    a.BulkEmail();
    EXPECT_EQ(Rows(), "J1/2/550 no, said *****/SCH1/true");
}

TEST_F(BulkMail, TheSenderIsTheRowsUserAndTheOptionalColumnsAreMailed) {
    Exec("alter table kvp_mailjobs add mailfrom varchar(30), add attachrenamelist varchar(60),"
         " add mailbcc varchar(60)");
    Exec("alter table kvusers add emailpassword varchar(30)");
    Exec("update kvusers set emailpassword = 'pw' where username = 'O''Neil'");
    Queue("J1", "", "0", "", "ann@example.test", 1);
    // There is no where clause, but J2 is not queued yet, so this changes J1 alone. J2 keeps nulls
    // in these columns, and they are mailed as empty elements.
    Exec("update kvp_mailjobs set mailfrom = 'O''Neil', attachrenamelist = 'a.pdf=b.pdf', mailbcc = 'x@example.test'");
    Queue("J2", "", "0", "", "bob@example.test", 2);
    Exec("update kvp_mailjobs set mailfrom = 'ghost' where jobid = 'J2'");
    a.BulkEmail();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(sent[0].node, HasSubstr("<mailfrom>oneil@example.test</mailfrom>"));
    EXPECT_THAT(sent[0].node, HasSubstr("<edattach>a.pdf</edattach><attachrenamelist>a.pdf=b.pdf</attachrenamelist>"
                                        "<bcc>x@example.test</bcc></root>"));
    // The sender's address and password are also left in the shared gf object, not just in the
    // mail node.
    EXPECT_EQ(dbm->gf->MailUserId, "oneil@example.test");
    EXPECT_EQ(dbm->gf->MailPassword, "pw");
    // A user without a row: the session user sends.
    EXPECT_THAT(sent[1].node, HasSubstr("<mailfrom>admin@example.test</mailfrom>"));
    EXPECT_THAT(sent[1].node, HasSubstr("<attachrenamelist></attachrenamelist><bcc></bcc></root>"));
}

TEST_F(BulkMail, TheMailPasswordColumnIsAddedAndAnUnknownUserLeavesTheSenderAlone) {
    dbm->gf->MailFrom = "before@example.test";
    // Pasted unescaped into a query, this name would make the condition true for all users and
    // return some address. The empty answer shows that it is compared as one plain name.
    EXPECT_EQ(a.GetUserMailId("nobody' or '1'='1"), "");
    EXPECT_EQ(dbm->gf->MailFrom, "before@example.test");
    // The lookup above found no user, yet it has already added the column.
    EXPECT_EQ(Scalar("select count(*) from information_schema.columns where table_name = 'kvusers'"
                     " and column_name = 'emailpassword'"),
              "1");
    EXPECT_EQ(a.GetUserMailId("O'Neil"), "oneil@example.test");
    EXPECT_EQ(dbm->gf->MailFrom, "oneil@example.test");
}

TEST_F(BulkMail, AServiceRunSendsOnlyItsJobAndReportsFailures) {
    Queue("J1", "", "0", "", "ann@example.test", 1);
    Queue("J''2", "", "0", "", "refused@example.test", 2);
    Queue("J3", "", "0", "orders", "cy@example.test", 3);
    // The record number is set to see what the hook receives. The report at the end starts with a
    // bare colon, so its record argument is empty even with recordid 9.
    Exec("update kvp_mailjobs set recordid = 9 where jobid = 'J3'");
    std::vector<std::string> reported;
    a.OnAddExportJobsException = [&](const std::string& rec, const std::string& msg) {
        reported.push_back(rec + ":" + msg);
    };
    a.ForKvService = true;
    // This is the real job id with a single quote, matching the doubled form queued above. The job
    // has to quote it itself when it selects the row.
    a.jobid = "J'2";
    a.BulkEmail();
    ASSERT_EQ(sent.size(), 1u);
    // J1 is older but stays at status 0, because a service run takes the row of its jobid and
    // leaves the rest of the queue alone.
    EXPECT_EQ(Scalar("select string_agg(jobid || '/' || status, ';' order by jobid) from kvp_mailjobs"),
              "J'2/2;J1/0;J3/0");
    EXPECT_THAT(a.errmsg, HasSubstr("550 no"));  // kept in a service run

    a.jobid = "J3";
    a.BulkEmail();
    // Exactly one report arrives over both runs. The sender's refusal of J'2 went to errmsg
    // without calling the hook, while the failure to load the report for J3 does call it.
    EXPECT_THAT(reported, ::testing::ElementsAre(":The host operation LoadIview is not set"));
}

}  // namespace
}  // namespace kv
