// Approval mails on a PostgreSQL project with a recording mail sender: the request and
// its HTML frame and buttons, the status sentence, the recipients of a final mail, the
// link encoding, and the outcome rows of KvWorkflowMail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/WorkflowFixtures.h"
#include "engine/uWorkflowMailSender.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using test::Server;

// What the sender saw at one SendMail call.
struct Sent {
    // Held by pointer because a pugixml document can't be copied, while a Sent is copied into the
    // vector.
    std::shared_ptr<pugi::xml_document> param = std::make_shared<pugi::xml_document>();
    std::vector<std::string> head, tail;
    bool fromworkflow = false;
    std::string recId, structType, structName;
};

// Stands in for the real sender and notes down what the run time had prepared at the moment of
// each call. It copies the nodes and lists, since they belong to the run time, which goes on to
// use them for the next recipient.
class RecordingSender : public TWorkflowMailSender {
public:
    RecordingSender(std::vector<Sent>& sent, int failAt) : fSent(sent), fFailAt(failAt) {}
    std::string SendMail(pugi::xml_node xmls) override {
        // The count is raised before it is compared, so failAt 1 fails the first call and failAt 0
        // never matches. A call that fails is not recorded.
        if (++fCalls == fFailAt) throw Exception("smtp down");
        Sent s;
        s.param->append_copy(xmls);
        s.head = mlstlst->Items();
        s.tail = mlenlst->Items();
        s.fromworkflow = fromworkflow;
        s.recId = RecId;
        s.structType = StructType;
        s.structName = StructName;
        fSent.push_back(s);
        return "";
    }

private:
    // A reference to the test's vector: the records must outlive the sender, which is handed over
    // to the run time.
    std::vector<Sent>& fSent;
    int fFailAt, fCalls = 0;
};

// The link's data as its reader decodes it: Base64 in the URL alphabet, without padding.
std::string Base64Url(const std::string& text) {
    // A second implementation, apart from the run time's Encode, so links are checked against
    // something other than themselves. It works on bytes, and therefore agrees with Encode for
    // plain ASCII but not for a letter like é, which Encode takes as one unit.
    static const char* symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // The last group may hold one or two bytes. The missing ones are filled with zero bits.
        const std::size_t n = std::min<std::size_t>(3, text.size() - i);
        unsigned group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
        // n bytes fill n + 1 symbols, and no padding follows. For "abcd" the last group is the d
        // alone, 0x64: the top six bits give 25, Z, and the remaining bits give 0, A, so the text
        // ends in "ZA".
        for (std::size_t k = 0; k < n + 1; ++k) out += symbols[(group >> (18 - 6 * k)) & 63];
    }
    return out;
}

std::string Cell(const char* color) {
    // The cell and the anchor are compared character by character, so a changed blank or style in
    // the run time's text must be repeated here.
    return std::string("<td align=\"center\" width=\"100\" height=\"28\" bgcolor=\"") + color +
           "\" style=\"-webkit-border-radius: 5px; -moz-border-radius: 5px; border-radius: 5px; color: #ffffff;"
           " display: block;\">";
}

std::string Anchor(const std::string& link) {
    return "<a href=\"" + link +
           "\" style=\"font-size:16px;text-decoration: none;width:100%; display:inline-block; color: #FFFFFF;"
           "padding: 3px;\">";
}

class WorkflowMail : public test::WorkflowProject {
protected:
    WorkflowMail() {
        // Adds the mail columns and the outcome table to the project, then an email for each user
        // and two history steps. The step of ann has markup in its comment, which must turn up
        // escaped in the mail.
        Exec("alter table kvworkflow add appemail varchar(1), add mailcontent text, add chkms varchar(1),"
             " add url varchar(100), add mailsub varchar(100), add attach varchar(100), add auth varchar(1),"
             " add chkrem varchar(1);"
             "create table kvworkflowmail (sname varchar(30), recordid numeric(16), updusername varchar(50),"
             " app_datetime timestamp, app_level numeric(3), status numeric(1), errmsg varchar(250));"
             "insert into kvusers (username, email) values ('bob', 'bob@x'), ('cy', 'cy@x'), ('cre', 'cre@x'),"
             " ('ann', 'ann@x');"
             "insert into wfworkflow values (1, '', 'cre', '01-02-2026 09:00:00', 0, 0),"
             " (1, 'Approved by ann for <b>x</b>', 'ann', '01-02-2026 10:00:00', 1, 4)");
        // The blanks around the url are there to be trimmed; the mail's links start directly with
        // http. The line break in mailcontent splits the body into lines.
        Configure("appemail = 't', mailcontent = 'Dear approver,' || chr(10) || 'please act', chkms = 'F',"
                  " url = '  http://host/wf  ', mailsub = 'Approve it', attach = 'a1', auth = 't', chkrem = 'T'");
        Configure("cc = 'c@x', bcc = 'b@x'");  // the columns exist once a definition was read
        // The run time asks this factory for its sender. failAt is read when the sender is made,
        // so a test has to set it before SendMailWorkflow. senders tells whether a sender was
        // asked for at all.
        rt().CreateMailSender = [this] {
            ++senders;
            return std::make_unique<RecordingSender>(sent, failAt);
        };
        // These fields are put in place by hand, since no save or action runs before the mail. The
        // record stands at level 1, and the mail asks for the action of Level2.
        rt().Wtransid = "wf";
        rt().Wrecordid = "1";
        rt().Wwkid = "WK1";
        rt().Wapplevel = 1;
        rt().WLevel = "Level2";
        // Each action becomes one button, in this order.
        rt().WActList.SetCommaText("approve,return");
        engine->Parser->RegisterVar("WF_AppLevel", 'n', "2");
    }
    TWorkflowRuntime& rt() { return *engine->WorkFlow; }
    // Sets the mail columns of WK1 and reads the definition with them.
    void Configure(const std::string& assignments) {
        Exec("update kvworkflow set " + assignments + " where name = 'WK1'");
        // The assertion leaves only this helper when it fails. The test goes on, with the failure
        // already recorded.
        ASSERT_TRUE(w().LoadDefinition("WK1"));
    }
    std::string Link(const std::string& base, const std::string& action, const std::string& user) const {
        // The fields are separated by commas and their order is part of the link. The fixed values
        // repeat what the constructor sets, so a change there must be made here too. Only the
        // action and the user differ from button to button.
        return base + "?enc=" + Base64Url(dbm->gf->connectionname + ",wf,1,WK1,1,2," + action + ",t," + user);
    }
    static std::string Body(const Sent& s, int line) {
        // The body holds one child node per line of the mail.
        pugi::xml_node io = s.param->child("param").child("body").first_child();
        // Running past the last line gives an empty text and no crash, because pugixml answers
        // with an empty node. An empty result can therefore mean a blank line or a missing one.
        for (int i = 0; i < line; ++i) io = io.next_sibling();
        return io.child_value();
    }
    std::vector<Sent> sent;
    int failAt = 0, senders = 0;
};

TEST_P(WorkflowMail, EachRecipientGetsTheRequestTheFrameAndOneButtonPerAction) {
    rt().maillist.SetCommaText("bob,cy");
    pugi::xml_document props;
    props.load_string("<mail><host>smtp.x</host><port>587</port><userid>u</userid><password>s3cret</password></mail>");
    // mailprops is only a handle into the local document props. It has to be reset before props
    // goes out of scope, or it would point to freed nodes.
    dbm->gf->mailprops = props.document_element();
    rt().FUsername = "ann";
    rt().SendMailWorkflow();
    dbm->gf->mailprops = pugi::xml_node();

    ASSERT_EQ(sent.size(), 2u);
    const std::string status = Body(sent[0], 0);
    // The markup of the step's comment arrives escaped, so it shows as text. The date behind "on "
    // is left out of the check.
    EXPECT_THAT(status, HasSubstr("Approved by ann for &lt;b&gt;x&lt;/b&gt; on "));
    pugi::xml_node param = sent[0].param->child("param");
    EXPECT_STREQ(param.attribute("task").value(), "email");
    std::vector<std::string> children;
    for (const pugi::xml_node child : param.children())
        children.push_back(std::string(child.name()) + "=" + (child.name() == std::string("body") ? "" : child.child_value()));
    EXPECT_THAT(children, ElementsAre("cc=c@x", "bcc=b@x", "subject=Approve it", "attach=a1", "edattach=a1", "body=",
                                      "msoutlook=false", "mailto=bob@x"));
    // Without a placeholder in the content, the status sentence comes first, then a blank line,
    // then the configured text cut at its line break.
    EXPECT_EQ(Body(sent[0], 1), "");
    EXPECT_EQ(Body(sent[0], 2), "Dear approver,");
    EXPECT_EQ(Body(sent[0], 3), "please act");
    EXPECT_STREQ(sent[1].param->child("param").child_value("mailto"), "cy@x");
    EXPECT_TRUE(sent[0].fromworkflow);
    EXPECT_EQ(sent[0].recId + "/" + sent[0].structType + "/" + sent[0].structName, "1/tstruct/wf");

    EXPECT_THAT(sent[0].head,
                ElementsAre("<html>", "<head>", "<style>",
                            "#a { display : none;width:0; height:0; overflow:hidden; float:none; visibility:hidden;"
                            " border:none }",
                            "</style>", "<div id='a' style=\"display: none;\">", "</div>", "</head>", "<body>"));
    // The caption of the return button carries styles while that of approve is a bare span. The
    // text is compared exactly, including where its quotes stand.
    const std::string returnCaption =
        "<span style=\"color: #FFFFFF\" font-size: 15px;font-weight: normal;font-family: -webkit-body;>Return</span></a>";
    EXPECT_THAT(sent[0].tail,
                ElementsAre("<br/>", "</body>", "<table cellspacing=\"0\" cellpadding=\"0\">", "<tr>", Cell("#339933"),
                            Anchor(Link("http://host/wf", "approve", "bob")), "<span >Approve</span></a>",
                            "<td  width=\"10\" height=\"28\">", "</td>", Cell("#616161"),
                            Anchor(Link("http://host/wf", "return", "bob")), returnCaption, "</tr>", "</table>",
                            "</html>"));
    // Entry 5 is the anchor of the first button, after the break, the body's end, the table, the
    // row and the cell. The link names the recipient, so it differs from mail to mail.
    EXPECT_EQ(sent[1].tail[5], Anchor(Link("http://host/wf", "approve", "cy")));

    // Status 0 means sent. The row names admin, although the run time's FUsername is ann.
    EXPECT_EQ(Scalar("select concat_ws('/', sname, recordid, updusername, app_level, status, coalesce(errmsg, ''))"
                     " from kvworkflowmail"),
              "wf/1/admin/2/0/");
    EXPECT_EQ(dbm->gf->MailPassword, "s3cret");
    // The sender's address is the email of FUsername, looked up in kvusers.
    EXPECT_EQ(dbm->gf->MailFrom, "ann@x");
    EXPECT_THAT(Trace(), HasSubstr("Mail from ann@x"));
    // The password is in use for the connection but must not reach the trace.
    EXPECT_THAT(Trace(), Not(HasSubstr("s3cret")));
}

TEST_P(WorkflowMail, TheStatusPlaceholderTheUrlVariableAndTheMailClientFlag) {
    engine->Parser->RegisterVar("wfurl", 'c', "http://var/x");
    Configure("mailcontent = 'Hello' || chr(10) || 'State: :KVP_WorkflowStatus!', url = ' :wfurl '");
    rt().maillist.SetCommaText("bob");
    rt().SendMailWorkflow();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Body(sent[0], 0), "Hello");
    EXPECT_THAT(Body(sent[0], 1), HasSubstr("State: Approved by ann for &lt;b&gt;x&lt;/b&gt; on "));
    EXPECT_EQ(Body(sent[0], 1).back(), '!');
    EXPECT_EQ(sent[0].tail[5], Anchor(Link("http://var/x", "approve", "bob")));
    // geturl holds the link built last, which is that of the second button, return.
    EXPECT_EQ(w().geturl(), Link("http://var/x", "return", "bob"));

    // The flag is read without regard to case. An empty one leaves the msoutlook node out
    // altogether, which is not the same as false.
    const std::pair<const char*, const char*> flags[] = {{"T", "true"}, {"f", "false"}, {"", "(none)"}};
    for (const auto& [chkms, shown] : flags) {
        Configure(std::string("chkms = '") + chkms + "'");
        // Cleared so that entry 0 is the mail of this round. The at() below raises an error if
        // nothing was sent.
        sent.clear();
        rt().SendMailWorkflow();
        const pugi::xml_node flag = sent.at(0).param->child("param").child("msoutlook");
        EXPECT_EQ(flag ? flag.child_value() : "(none)", std::string(shown)) << chkms;
    }
}

TEST_P(WorkflowMail, AFinalMailGoesToTheCreatorsAndTheirDelegatesWithoutButtons) {
    // cre delegates to ann and also to himself. The second row must not give him a second mail.
    Exec("insert into kvdelegateusers values ('cre', 'ann', null, null), ('cre', 'cre', null, null)");
    // With the status Approved the mail is final. The list is still empty here; the run time fills
    // it with the creator from the history and with his delegates.
    rt().AppStatus = "Approved";
    rt().StAppLevel = 0;
    rt().SendMailWorkflow();
    EXPECT_THAT(rt().maillist.Items(), ElementsAre("cre", "ann"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_STREQ(sent[0].param->child("param").child_value("mailto"), "cre@x");
    EXPECT_STREQ(sent[1].param->child("param").child_value("mailto"), "ann@x");
    // The table and its row remain, but they hold no cells, so there is nothing to click.
    EXPECT_THAT(sent[0].tail, ElementsAre("<br/>", "</body>", "<table cellspacing=\"0\" cellpadding=\"0\">", "<tr>",
                                          "</tr>", "</table>", "</html>"));
}

TEST_P(WorkflowMail, AFailedMailIsRecordedThenRaisedAndAnEmptyListSendsNothing) {
    // The recipient list is empty: not even a sender is made, and no outcome row is written.
    rt().SendMailWorkflow();
    EXPECT_EQ(senders, 0);
    EXPECT_EQ(Scalar("select count(*) from kvworkflowmail"), "0");

    // The second of three mails fails. bob's has gone out by then, cy's raises the error, and
    // cre's is not tried, so one mail is recorded.
    failAt = 2;
    rt().maillist.SetCommaText("bob,cy,cre");
    try {
        rt().SendMailWorkflow();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error : smtp down");
        // The row is already there when the error arrives, with status 1 and the same text as the
        // message.
        EXPECT_EQ(Scalar("select concat_ws('/', status, errmsg) from kvworkflowmail"), "1/Error : smtp down");
    }
    EXPECT_EQ(sent.size(), 1u);

    // A later run of the same record updates its row.
    failAt = 0;
    rt().SendMailWorkflow();
    // There is still one row, with status 0 again: it is found by the record and updated, not
    // added to.
    EXPECT_EQ(Scalar("select concat_ws('/', count(*), max(status)) from kvworkflowmail"), "1/0");
}

TEST_P(WorkflowMail, AFailureQuotingADecryptedTextIsRecordedMasked) {
    // A text registered as a secret is replaced by stars before the message goes into the table.
    // The error text of the failed mail is exactly that secret here.
    dbm->gf->DoDebug().AddSecret("smtp down");
    failAt = 1;
    rt().maillist.SetCommaText("bob");
    EXPECT_THROW(rt().SendMailWorkflow(), Exception);
    EXPECT_EQ(Scalar("select concat_ws('/', status, errmsg) from kvworkflowmail"), "1/Error : *****");
}

TEST_P(WorkflowMail, MailSettingsAreReadWithTheDefinition) {
    EXPECT_EQ(w().fromurl(), "http://host/wf");
    EXPECT_EQ(w().Mmailsub(), "Approve it");
    EXPECT_EQ(rt().chkmailcont, true);
    // Without the configured content only the flags are read.
    Configure("appemail = 'F', chkms = 'T', auth = 'f', chkrem = 'F'");
    EXPECT_EQ(rt().chkmailcont, false);
    EXPECT_EQ(w().fromurl(), "");
    EXPECT_EQ(w().getmailcont(), "");
    // The flags are kept as written, capitals included: T from chkms, f from auth and F from
    // chkrem.
    EXPECT_EQ(rt().chkmsoutlook + w().chkauth() + w().chkRem(), "TfF");
}

TEST_P(WorkflowMail, LinkTextIsCutIntoSixBitSymbolsOfTheSharedAlphabet) {
    auto a = w();
    // The é is 233, 0xE9: its top six bits are 58, which is the symbol 6, and the last two bits
    // with zeros give 16, Q.
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"abc", "YWJj"}, {"abcd", "YWJjZA"},
                                                         {"\xC3\xA9", "6Q"}};  // é is one unit, 233
    for (const auto& [text, symbols] : cases) EXPECT_EQ(a.Encode(text), symbols) << text;
    try {
        // A code above 255 does not fit one unit. It raises an error with the code in its text;
        // cut to eight bits it would have become another character.
        a.Encode("user \xC4\x81");  // ā, code 257
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr("(code 257)"));
    }

    dbm->gf->AppVars = std::make_unique<TStringList>();
    // The alphabet can be replaced through AppVars, here by the usual one turned round. "abc"
    // gives the numbers 24, 22, 9 and 35, which are n, p, 2 and c in this order.
    dbm->gf->AppVars->Add("wf_linkalphabet=_-9876543210zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA");
    EXPECT_EQ(a.Encode("abc"), "np2c");
    // A symbol is picked by a number from 0 to 63, so an alphabet of three characters is refused.
    dbm->gf->AppVars->SetValues("wf_linkalphabet", "ABC");
    EXPECT_THROW(a.Encode("abc"), Exception);
}

// The setup and the configured contents are written in PostgreSQL's SQL, for example || to join
// texts, so this suite runs on that server alone.
INSTANTIATE_TEST_SUITE_P(PostgreSQL, WorkflowMail, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
