// The mail and message tasks on a real PostgreSQL session: how the mail sender (a
// recording stand-in here; the real one is tested with the documents) is prepared for
// each kind of caller, what a failed mail leaves behind, and the message rows of "send".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "structstore/StoreFixtures.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// What the engine handed the sender when it sent.
struct SentWith {
    std::string StructName, StructType, AssTStruct, RecId;
    int CurRowno = -1;
    TOmbrinEVAL* Parser = nullptr;
    std::optional<TMailPrintDocs> PrintDocs;
    bool images = false;
    int sends = 0;
};

class StandInSender : public TActionMailSender {
public:
    // The failure text is copied when the sender is made, so a test sets it before the mail. The
    // record is held by reference and belongs to the fixture.
    StandInSender(SentWith& seen, std::string failure) : fSeen(seen), fFailure(std::move(failure)) {}
    std::string SendMail(pugi::xml_node) override {
        // The values follow the order of SentWith's fields, so a field added there needs its value
        // here in the same place. The old count is read before the assignment overwrites the
        // record, which keeps sends running from mail to mail.
        fSeen = {StructName, StructType, AssTStruct, RecId, CurRowno, Parser, PrintDocs,
                 static_cast<bool>(OnGetImagesForAttachment), fSeen.sends + 1};
        // Thrown only after recording, so a test can also check how the sender was prepared for a
        // mail that fails.
        if (!fFailure.empty()) throw Exception(fFailure);
        return "sent";
    }

private:
    SentWith& fSeen;
    std::string fFailure;
};

class MailTasks : public test::OnPostgreSQL<test::StoreSession> {
protected:
    MailTasks() {
        Exec("update kvprops set props = '<root><props><mail><host>127.0.0.1</host>"
             "<port>25</port></mail></props></root>' where name = 'app'");
        // groupno selects the message table: group 1 is written to msgs1 and group 2 to msgs2,
        // while no table is made for cy's group 3.
        Exec("create table kvusers (username varchar(30), groupno numeric(5), usergroup varchar(30), email varchar(60))");
        Exec("insert into kvusers values ('admin', 1, 'staff', 'admin@example.test'), ('ann', 1, 'staff', ''),"
             " ('bob', 2, 'sales', ''), ('cy', 3, 'stock', '')");
        ActionBindings().CreateMailSender = [this] { return std::make_unique<StandInSender>(seen, failure); };
    }
    // The bound factory captures this fixture, so it must be unbound before the fixture is gone.
    ~MailTasks() override { ActionBindings() = {}; }

    std::string Mail(const std::string& body = "<mailfrom>kv@example.test</mailfrom>") {
        doc.load_string(("<h>" + body + "</h>").c_str());
        try {
            return a->SendMail(doc.document_element());
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
    }
    // Nothing is caught here: a missing message table comes back as SendMessage's return text, not
    // as an exception.
    std::string Send(const std::string& body) {
        doc.load_string(("<h>" + body + "</h>").c_str());
        return a->SendMessage(doc.document_element());
    }

    std::unique_ptr<TDoCoreAction> a = std::make_unique<TDoCoreAction>(*store);
    pugi::xml_document doc;
    SentWith seen;
    std::string failure;
};

TEST_F(MailTasks, TheSenderIsPreparedForTheKindOfCaller) {
    a->sName = "sorder";
    a->transid = "slist";
    a->AssTStruct = "sorder";
    a->RecId = "12";
    // The print transaction comes from sName for "tstructs" and from transid for "listviews", and
    // is empty for "iviews". For "iviews" the store decides the rest: with one, images are offered
    // and the documents do not count as called from a report; without one it is the reverse.
    struct Case {
        const char* stype;
        bool withStore;
        const char* type;
        const char* name;
        bool printDocs, fromIview;
        const char* printTrans;
        bool images;
        int row;
    } cases[] = {
        {"tstructs", true, "tstruct", "sorder", true, false, "sorder", true, 0},
        {"iviews", true, "iview", "sorder", true, false, "", true, 0},
        {"iviews", false, "iview", "sorder", true, true, "", false, 0},
        {"listviews", false, "iview", "sorder", true, true, "slist", false, 0},
        {"", false, "", "", false, false, "", false, 0},
        {"pages", false, "", "", false, false, "", false, -1},
    };
    // The address points at no object; it serves only to be non-null and is cleared before the
    // fixture takes the engine down.
    TStoreData* const fakeStore = reinterpret_cast<TStoreData*>(0x10);
    for (const Case& c : cases) {
        a->stype = c.stype;
        a->StoreData = c.withStore ? fakeStore : nullptr;
        EXPECT_EQ(Mail(), "sent") << c.stype;
        EXPECT_EQ(a->mstatus, 1);
        EXPECT_EQ(seen.StructType, c.type) << c.stype;
        EXPECT_EQ(seen.StructName, c.name) << c.stype;
        EXPECT_EQ(seen.CurRowno, c.row) << c.stype;
        EXPECT_EQ(seen.images, c.images) << c.stype;
        // ASSERT stops the test here, since an absent value would be dereferenced just below.
        ASSERT_EQ(seen.PrintDocs.has_value(), c.printDocs) << c.stype;
        if (c.printDocs) {
            EXPECT_EQ(seen.PrintDocs->CallFromIview, c.fromIview) << c.stype;
            EXPECT_EQ(seen.PrintDocs->Transid, c.printTrans) << c.stype;
            EXPECT_EQ(seen.PrintDocs->PrintDocFormEvent, std::string(c.stype) == "tstructs") << c.stype;
        }
        if (c.row == 0) {
            EXPECT_EQ(seen.Parser, a->CoreParser) << c.stype;
            EXPECT_EQ(seen.RecId, "12");
        }
    }
    a->StoreData = nullptr;
}

TEST_F(MailTasks, AFailedMailIsRecordedThenRaised) {
    a->stype = "tstructs";
    // An empty host fails the mail before the sender is used, so seen.sends stays 0.
    Exec("update kvprops set props = '<root><props><mail><host></host><port>25</port></mail></props></root>'");
    EXPECT_EQ(Mail(), "raised: Authentication details for sending mail are not found");
    EXPECT_EQ(a->mstatus, 2);
    EXPECT_EQ(a->errmsg, "Authentication details for sending mail are not found");
    EXPECT_EQ(seen.sends, 0);

    Exec("update kvprops set props = '<root><props><mail><host>h</host><port>25</port></mail></props></root>'");
    failure = "550 refused";
    EXPECT_EQ(Mail(), "raised: 550 refused");
    EXPECT_EQ(a->mstatus, 2);
    EXPECT_EQ(a->errmsg, "550 refused");
    EXPECT_THAT(Trace(), HasSubstr("Error while sending mail :550 refused"));

    failure.clear();
    // The same engine object sends again, which shows that a new mail clears the status 2 and the
    // error text left by the one before.
    EXPECT_EQ(Mail(), "sent");
    EXPECT_EQ(a->mstatus, 1);
    EXPECT_EQ(a->errmsg, "");
}

TEST_F(MailTasks, AReportMailBorrowsTheReportsEvaluatorOnlyForItsOwnRun) {
    TOmbrinEVAL* const own = a->CoreParser;
    std::unique_ptr<TOmbrinEVAL> report = std::make_unique<TOmbrinEVAL>(TEvalServices{*dbm->gf, dbm.get(), store.get()});
    report->RegisterVar("email", 'c', "report@example.test");
    // The returned evaluator is only lent: report stays its owner, the sender gets it for this
    // mail, and CoreParser must be the engine's own again afterwards, even when sending throws.
    a->AssignIviewProps = [&](TActionMailSender& s) {
        s.AssTStruct = "sorder";
        return report.get();
    };
    a->stype = "iviews";
    a->sName = "orders";
    // No "mailfrom": the user's own address is empty, so the report's "email" is the sender.
    dbm->gf->username = "ann";
    EXPECT_EQ(Mail(""), "sent");
    EXPECT_EQ(seen.Parser, report.get());
    EXPECT_EQ(seen.AssTStruct, "sorder");
    EXPECT_EQ(dbm->gf->MailFrom, "report@example.test");
    EXPECT_EQ(a->CoreParser, own);

    failure = "down";
    EXPECT_EQ(Mail(""), "raised: down");
    EXPECT_EQ(a->CoreParser, own);
}

TEST_F(MailTasks, WithoutAMailerTheTaskSaysSo) {
    ActionBindings().CreateMailSender = nullptr;
    a->stype = "tstructs";
    EXPECT_EQ(Mail(), "raised: TXSMTP is not available yet");
}

TEST_F(MailTasks, SendWritesOneRowPerReceiverWithAllValuesAsData) {
    Exec("create table msgs1 (msgtime timestamp, msg varchar(200), msgfrom varchar(30), msgto varchar(30),"
         " sname varchar(30), recordid varchar(30), msgno numeric(10))");
    Exec("create table msgs2 (like msgs1)");
    // The 7 already in msgs1 makes the next message number 8, shared by admin and ann as receivers
    // of one send; the empty msgs2 starts at 1.
    Exec("insert into msgs1 values (now(), 'earlier', 'x', 'ann', '', '', 7)");
    a->CoreParser->RegisterVar("who", 'c', "cy");
    a->stype = "iviews";
    a->transid = "sorder";
    a->RecId = "42";
    EXPECT_EQ(Send("<withdata>True</withdata><groups>staff, sales</groups><users/>"
                   "<msg><p><t>Hello</t><t>O'Neil</t></p></msg>"),
              "Done");
    // Each text part is followed by a space, hence the one after O'Neil, whose apostrophe arrives
    // intact. With withdata, sname is "t" plus the transid and recordid is the engine's RecId.
    EXPECT_EQ(Scalar("select string_agg(msgto || '/' || msg || '/' || sname || '/' || recordid || '/' || msgno, ';'"
                     " order by msgto, msgno) from msgs1"),
              "admin/Hello O'Neil /tsorder/42/8;ann/earlier///7;ann/Hello O'Neil /tsorder/42/8");
    EXPECT_EQ(Scalar("select msgto || '/' || msgfrom || '/' || msgno from msgs2"), "bob/admin/1");

    // A user given by a variable, the group of whose table is missing.
    EXPECT_EQ(Send("<groups/><users>bob,:who</users><msg>plain</msg>"),
              "Message table not found.... cannot send message...");
    // bob's row stays written although the send failed for cy, whose group 3 has no msgs3.
    EXPECT_EQ(Scalar("select count(*) from msgs2 where msg = 'plain'"), "1");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\SendMessage - Message table not found"));
}

}  // namespace
}  // namespace kv
