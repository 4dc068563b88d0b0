// The mailer against the SMTP sink: the connection a port selects, the login, the server's
// refusals, field references, sender and Bcc, plain and workflow bodies, the send flows,
// and the node's bad inputs. The client path has no mail client here and must say so.
// The mailer runs no SQL: the session's connection only records, as the store needs one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "documents/uXSMTP.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/net/Smtp.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"
#include "support/RecorderSession.h"
#include "support/SmtpSink.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using test::SinkMail;
using test::SmtpSink;

// The text goes in unescaped, so a body can hold nested IO elements; by the same rule a literal <
// or & in it would be read as markup.
std::string Element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + text + "</" + name + ">";
}

// A mail node; `extra` is appended as written.
std::string Node(const std::string& to, const std::string& subject, const std::string& body = "<IO>Hello</IO>",
                 const std::string& extra = "", const std::string& outlook = "false") {
    // The string begins with the six characters of <mail>, and
    // SenderAndBccFollowTheEvaluatorAndTheEarlierNode cuts exactly those off to put a child in
    // front. Keep the opening tag free of attributes, or change that test too.
    return "<mail>" + Element("msoutlook", outlook) + Element("mailto", to) + Element("cc", "") +
           Element("subject", subject) + Element("body", body) + extra + "</mail>";
}

// Runs real mailers against the shared sink. SetUp points the global settings and two hooks at the
// fixture, tests adjust gf, the parser's variables or the local properties, then send through Send
// or Failure and read the result back from the sink, the traces, the shown messages or the error
// log.
class XSMTPTest : public ::testing::Test {
protected:
    void SetUp() override {
        TGeneralFunctions& g = *session.dbm->gf;
        g.DoDebug().Msg = [this](const std::string& line) { traces.push_back(line); };
        // The sink's certificates come from a test CA, so the mailer must be given that CA's file
        // before TLS to the sink can succeed.
        SetLocalProps("<mailcafile>" + sink.caFile + "</mailcafile><mailconnecttimeout>5</mailconnecttimeout>");
        g.MailHost = sink.host;
        g.MailFrom = "kv@example.test";
        parser = std::make_unique<TOmbrinEVAL>(TEvalServices{g, session.dbm.get(), session.store.get()});
        // Only the dialled port is swapped; the mailer still sees the configured one. So 465 lands
        // on the tls listener, 587 on starttls, 25 and 2525 on plain. Any other plain port passes
        // unchanged, which lets a test bring a listener of its own.
        previousDial = net::SetSmtpDialPort([this](int port) {
            const net::SmtpSecurity security = net::SmtpSecurityForPort(port);
            if (security == net::SmtpSecurity::ImplicitTls) return sink.Port("tls");
            if (security == net::SmtpSecurity::StartTls) return sink.Port("starttls");
            return port == 25 || port == 2525 ? sink.Port("plain") : port;
        });
        previousSink = ui::SetMessageSink([this](const std::string& text) { shown.push_back(text); });
        // The sink is shared by all the tests, so mails left from an earlier one are dropped here;
        // otherwise OnlyMail would count them.
        sink.Take();
    }
    // Both hooks hold lambdas that capture this fixture, so they must be put back before it is
    // destroyed.
    void TearDown() override {
        net::SetSmtpDialPort(previousDial);
        ui::SetMessageSink(previousSink);
    }

    // Each call replaces the whole set, so settings of an earlier call, the CA file included, are
    // gone unless repeated. Reloading the document also invalidates the old root node, hence the
    // new assignment to LocalProps right after it.
    void SetLocalProps(const std::string& children) {
        props.load_string(("<root>" + children + "</root>").c_str());
        gf.LocalProps = props.child("root");
    }
    void SetAccount(const std::string& user, const std::string& password) {
        gf.MailUserId = user;
        gf.MailPassword = password;
    }

    // The mailer borrows the store and the parser, which the fixture owns, so it must not outlive
    // the test. A test that needs another structure type sets it afterwards or builds its own
    // mailer.
    std::unique_ptr<TXSMTP> NewMailer() {
        auto m = std::make_unique<TXSMTP>();
        m->Kvpro = session.store.get();
        m->Parser = parser.get();
        m->StructType = "tstruct";
        return m;
    }
    std::string Send(TXSMTP& m, const std::string& xml) {
        // The document is a member, so the node handed to the mailer stays valid after the call,
        // until the next Send loads over it.
        node.load_string(xml.c_str());
        return m.SendMail(node.document_element());
    }
    std::string Send(const std::string& xml) { return Send(*NewMailer(), xml); }
    // The error's text, or "sent".
    std::string Failure(TXSMTP& m, const std::string& xml) {
        // Only Exception is turned into text; anything else escapes and fails the test. The string
        // SendMail returns is ignored here, so tests that care about it call Send.
        try {
            Send(m, xml);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "sent";
    }
    std::string Failure(const std::string& xml) { return Failure(*NewMailer(), xml); }
    SinkMail OnlyMail() {
        std::vector<SinkMail> mails = sink.Take();
        // A non-fatal check: with no mail the caller gets an empty SinkMail and its own
        // comparisons fail, instead of an index past the end.
        EXPECT_EQ(mails.size(), 1u);
        return mails.empty() ? SinkMail{} : mails[0];
    }
    // A log that was never written reads as empty, so checks that something is absent from it also
    // hold when nothing was logged.
    std::string ErrorLog() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }
    std::string AllTraces() const {
        std::string all;
        for (const std::string& t : traces) all += t + "\n";
        return all;
    }

    SmtpSink& sink = SmtpSink::Shared();
    std::vector<std::string> traces, shown;  // outlive the session, which traces as it goes
    // The references below and the parser's services point into the session. It must stay declared
    // before them, so that it is built first and destroyed after the parser.
    test::RecorderSession session{"postgre"};
    const test::TempDir& dir = session.dir;
    TGeneralFunctions& gf = *session.dbm->gf;
    std::unique_ptr<TOmbrinEVAL> parser;
    pugi::xml_document props, node;
    net::SmtpDialPort previousDial;
    ui::MessageSink previousSink;
};

TEST_F(XSMTPTest, ThePortChoosesTheConnectionAndOnlyTrueChoosesTheClient) {
    struct Case {
        const char* port;
        const char* outlook;
        const char* listener;
    };
    // The outlook values t, yes and empty all still go out by SMTP; the next test shows that true
    // in either case does not. An empty port ends at the plain listener.
    for (const Case& c : {Case{"", "false", "plain"}, Case{"465", "t", "tls"}, Case{"587", "yes", "starttls"},
                          Case{"2525", "", "plain"}}) {
        SCOPED_TRACE(c.port);
        gf.MailPort = c.port;
        EXPECT_EQ(Send(Node("ann@example.test", "Hi", "<IO>Hello</IO>", "", c.outlook)), "");
        const SinkMail mail = OnlyMail();
        EXPECT_EQ(mail.listener, c.listener);
        EXPECT_THAT(mail.rcpt, ElementsAre("ann@example.test"));
        EXPECT_EQ(mail.headers.at("Subject"), "Hi");
    }
}

TEST_F(XSMTPTest, TheClientPathFailsLoudlyWithoutAMailClient) {
    EXPECT_EQ(Failure(Node("ann@example.test", "Hi", "", "", "TRUE")), "MS Outlook not installed...");
    EXPECT_THAT(shown, ElementsAre("MS Outlook not installed..."));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uXSMTP\\SendMailByClient - "));
    EXPECT_THAT(AllTraces(), HasSubstr("Sending mail through outlook"));
    // The recipient check comes before the missing client is noticed, so this error wins over the
    // one above.
    EXPECT_EQ(Failure(Node("", "Hi", "", "", "true")), "To address can't be empty");
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(XSMTPTest, LogsInOnlyWithBothCredentialsUnlessAuthIsTransparent) {
    struct Case {
        const char* user;
        const char* password;
        const char* transparent;
        const char* login;
    };
    // The cases keep bare pointers into this string, so it has to live as long as the loop.
    const std::string pw = sink.password;
    // Dropping the password alone is enough to skip the login, and so is True with both
    // credentials present; the text false leaves the login on.
    for (const Case& c : {Case{"mailer", pw.c_str(), "", "mailer"}, Case{"mailer", "", "", ""},
                          Case{"mailer", pw.c_str(), "True", ""}, Case{"mailer", pw.c_str(), "false", "mailer"}}) {
        SCOPED_TRACE(std::string(c.password) + "/" + c.transparent);
        SetAccount(c.user, c.password);
        parser->RegisterVar("transparent_mailauth", 'c', c.transparent);
        gf.MailPort = "587";
        Send(Node("ann@example.test", "Hi"));
        EXPECT_EQ(OnlyMail().login, c.login);
    }
    // The variable was registered as True, yet the trace shows it in lower case.
    EXPECT_THAT(AllTraces(), HasSubstr("transparent_mailauth:true"));
    EXPECT_THAT(AllTraces(), Not(HasSubstr(pw)));
    EXPECT_THAT(ErrorLog(), Not(HasSubstr(pw)));
}

TEST_F(XSMTPTest, CredentialsOverAPlainConnectionAreLoggedAndTheMailStillGoes) {
    SetAccount("mailer", sink.password);
    gf.MailPort = "2525";
    EXPECT_EQ(Send(Node("ann@example.test", "Hi")), "");
    EXPECT_EQ(OnlyMail().login, "mailer");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uXSMTP\\ConnectSMTP - The mail account mailer logs in to"));
    EXPECT_THAT(ErrorLog(), HasSubstr("without TLS"));
    EXPECT_THAT(ErrorLog(), Not(HasSubstr(sink.password)));
}

TEST_F(XSMTPTest, RefusalsOfTheServerBecomeTheErrorAndNothingIsSent) {
    SetAccount("mailer", "wrong");
    gf.MailPort = "465";
    EXPECT_EQ(Failure(Node("ann@example.test", "Hi")), "SMTP authentication failed");
    // Without credentials no login is tried, so this send gets past the first refusal and reaches
    // the one for the recipient.
    SetAccount("", "");
    EXPECT_EQ(Failure(Node(sink.reject, "Hi")),
              "<" + sink.reject + ">: Recipient address rejected: User unknown\r\n5.1.1");
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(XSMTPTest, FieldReferencesAreFilledFromTheEvaluator) {
    parser->RegisterVar("ordno", 'c', "A-17");
    parser->RegisterVar("custname", 'c', "Kemal");
    parser->RegisterVar("amt", 'n', "1500");
    parser->RegisterVar("to", 'c', " ann@example.test ");
    struct Case {
        const char* subject;
        bool formatBound;
        const char* sent;
    };
    // A reference followed by a comma stays as written, and the colon in 10:30 is not taken for
    // one. With the formatter bound, the numeric amt becomes <1500>, while custname and ordno in
    // the body, registered as characters, pass by it unformatted.
    for (const Case& c : {Case{"Order :ordno for :custname", false, "Order A-17 for Kemal"},
                          Case{"Total :amt, due", false, "Total :amt, due"},
                          Case{"Time 10:30", false, "Time 10:30"},
                          Case{"Sum :amt due", false, "Sum 1500 due"},
                          Case{"Sum :amt due", true, "Sum <1500> due"}}) {
        SCOPED_TRACE(c.subject);
        auto m = NewMailer();
        if (c.formatBound) m->FormatNumber = [](const std::string&, const std::string& v) { return "<" + v + ">"; };
        Send(*m, Node(":to", c.subject, "<IO>Dear :custname</IO><IO>order :ordno today</IO>"));
        const SinkMail mail = OnlyMail();
        EXPECT_EQ(mail.headers.at("Subject"), c.sent);
        EXPECT_THAT(mail.rcpt, ElementsAre("ann@example.test"));
        ASSERT_EQ(mail.parts.size(), 1u);
        EXPECT_EQ(mail.parts[0].text, "Dear Kemal\r\norder A-17 today\r\n");
    }
}

TEST_F(XSMTPTest, SenderAndBccFollowTheEvaluatorAndTheEarlierNode) {
    // One mailer serves both sends, because the Bcc list that carries over is the mailer's own
    // state.
    auto m = NewMailer();
    // Cutting the six characters of <mail> from the built node lets the bcc element stand as its
    // first child.
    Send(*m, "<mail><bcc>boss@example.test</bcc>" + Node("ann@example.test", "One").substr(6));
    SinkMail first = OnlyMail();
    EXPECT_EQ(first.from, "kv@example.test");
    EXPECT_THAT(first.rcpt, ElementsAre("ann@example.test", "boss@example.test"));
    // The Bcc address is an envelope recipient only; a header would show it to the other
    // recipients.
    EXPECT_EQ(first.headers.count("Bcc"), 0u);

    parser->RegisterVar("Kvp_FromMailId", 'c', "  desk@example.test ");
    Send(*m, Node("cy@example.test; dee@example.test", "Two"));  // no bcc: the earlier list stays
    SinkMail second = OnlyMail();
    EXPECT_EQ(second.from, "desk@example.test");
    EXPECT_THAT(second.rcpt, ElementsAre("cy@example.test", "dee@example.test", "boss@example.test"));
    // The semicolon list becomes two envelope recipients and a comma-separated header, and the Bcc
    // kept from the first send appears only in the envelope.
    EXPECT_EQ(second.headers.at("To"), "cy@example.test, dee@example.test");
}

TEST_F(XSMTPTest, BodiesArePlainUtf8OrTheWorkflowsHtmlFrame) {
    Send(Node("ann@example.test", "Grüße", "<IO>Grüße aus Köln</IO><IO>Zweite Zeile</IO>"));
    SinkMail plain = OnlyMail();
    EXPECT_EQ(plain.headers.at("Subject"), "Grüße");
    ASSERT_EQ(plain.parts.size(), 1u);
    EXPECT_EQ(plain.parts[0].type, "text/plain");
    EXPECT_EQ(plain.parts[0].charset, "utf-8");
    EXPECT_EQ(plain.parts[0].text, "Grüße aus Köln\r\nZweite Zeile\r\n");

    // The mailer is given pointers to these lists, so they are declared before it and outlive it.
    TStringList head, tail;
    head.Add("<html><body>");
    tail.Add("</body></html>");
    auto m = NewMailer();
    m->fromworkflow = true;
    m->mlstlst = &head;
    m->mlenlst = &tail;
    parser->RegisterVar("who", 'c', "Ann");
    Send(*m, Node("ann@example.test", "Approve", "<IO>Dear :who</IO><IO>please act</IO>"));
    SinkMail html = OnlyMail();
    EXPECT_EQ(html.contentType, "multipart/mixed");
    ASSERT_EQ(html.parts.size(), 1u);
    EXPECT_EQ(html.parts[0].type, "text/html");
    // Each IO line ends in \r<br>, whereas the frame's own lines end in \r\n: "Dear :who" arrives
    // as "Dear Ann\r<br>" between the head and the tail.
    EXPECT_EQ(html.parts[0].text, "<html><body>\r\nDear Ann\r<br>please act\r<br></body></html>\r\n");
}

TEST_F(XSMTPTest, ServesTheWorkflowAsItsMailSenderOneRecipientAtATime) {
    TStringList head, tail;
    std::unique_ptr<TWorkflowMailSender> sender = NewMailer();
    sender->fromworkflow = true;
    sender->mlstlst = &head;
    sender->mlenlst = &tail;
    pugi::xml_document request;
    request.load_string(
        "<param task=\"email\"><cc/><bcc>audit@example.test</bcc><subject>Approve it</subject><attach/><edattach/>"
        "<body><IO>Status: open</IO></body><msoutlook>false</msoutlook><mailto/></param>");
    pugi::xml_node param = request.document_element();
    for (const char* user : {"bob", "cy"}) {
        // The mailer keeps its pointer to the list, so refilling it between sends is enough to
        // change the next mail's head.
        head.Clear();
        head.Add(std::string("<html><body>For ") + user);
        param.child("mailto").text().set((std::string(user) + "@example.test").c_str());
        EXPECT_EQ(sender->SendMail(param), "");
    }
    const std::vector<SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_THAT(mails[0].rcpt, ElementsAre("bob@example.test", "audit@example.test"));
    // The second mail goes to cy and the Bcc but not to bob: recipients from mailto do not pile up
    // over sends on one mailer.
    EXPECT_THAT(mails[1].rcpt, ElementsAre("cy@example.test", "audit@example.test"));
    EXPECT_EQ(mails[1].parts[0].type, "text/html");
    EXPECT_EQ(mails[1].parts[0].text, "<html><body>For cy\r\nStatus: open\r<br>");
}

// Records the attachment walks; each walk lists one new file to attach.
class WalkingMailer : public TXSMTP {
public:
    explicit WalkingMailer(const test::TempDir& dir) : fDir(dir) {}
    std::vector<int> walks;

protected:
    void SubmitAttachments(int row) override {
        // Recorded before the name is built, so files count from 1 over the mailer's life: a
        // second walk writes walk2.txt holding "walk 2".
        walks.push_back(row);
        const std::string name = "walk" + std::to_string(walks.size()) + ".txt";
        fDir.write(name, "walk " + std::to_string(walks.size()));
        FileList.Add(fDir.file(name));
    }

private:
    const test::TempDir& fDir;
};

TEST_F(XSMTPTest, TheSendFlowFollowsTheStructureTypeAndTheFieldReferences) {
    parser->RegisterVar("who", 'c', "Ann");
    struct Case {
        const char* structType;
        const char* subject;
        const char* attach;
        std::vector<int> walks;
    };
    // The last column holds the row passed to each walk, one walk per mail. A tstruct walks row 0
    // and a plain iview its current row, with or without a field reference. The two view formats
    // give two mails at row 1; the starred list gives one at row 3, then one at row 1.
    const Case cases[] = {
        {"tstruct", "Plain", "", {0}},
        {"tstruct", "For :who", "", {0}},
        {"iview", "For :who", "", {3}},
        {"iview", "Plain", "", {3}},
        {"iview", "Plain", "IVIEW AS HTML;IVIEW AS WORDDOC", {1, 1}},
        {"iview", "Plain", "*first; second;;third", {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.structType) + " " + c.subject + " " + c.attach);
        WalkingMailer m(dir);
        m.Kvpro = session.store.get();
        m.Parser = parser.get();
        m.StructType = c.structType;
        // Three differs from the fixed rows 0 and 1, so a walk of the current row can be told
        // apart from them.
        m.CurRowno = 3;
        Send(m, Node("ann@example.test", c.subject, "<IO>Hello</IO>", Element("attach", c.attach)));
        EXPECT_EQ(m.walks, c.walks);
        const std::vector<SinkMail> mails = sink.Take();
        ASSERT_EQ(mails.size(), c.walks.size());
        // Each mail carries the file of its own walk only, never one of an earlier mail.
        for (std::size_t i = 0; i < mails.size(); ++i) {
            // Part 0 is the body and part 1 the attachment. If the file list were not emptied
            // between mails, the second mail would have three parts.
            ASSERT_EQ(mails[i].parts.size(), 2u);
            EXPECT_EQ(mails[i].parts[1].filename, "walk" + std::to_string(i + 1) + ".txt");
            EXPECT_EQ(mails[i].parts[1].text, "walk " + std::to_string(i + 1));
        }
    }
}

TEST_F(XSMTPTest, TracesTellTheStepsOfASend) {
    SetAccount("mailer", sink.password);
    gf.MailPort = "587";
    Send(Node("ann@example.test", "Hi"));
    OnlyMail();
    // Whole lines are compared, so the spellings must match the mailer's traces to the letter. The
    // port shown is the configured 587, not the sink's listener that is really dialled.
    const std::vector<std::string> expected = {
        "Sending mail through SMTP", "VelmarMailClent function strats", "GetMessageData function starts",
        "Assigning data to MailMessage", "ConnectSMTP function strats", "transparent_mailauth:",
        "Connecting to SMTP", "Host=" + sink.host + " port=587 user=mailer", "  About to send mail",
        "  After send mail", "ConnectSMTP function ends", "GetMessageData function ends",
        "VelmarMailClent function ends"};
    std::vector<std::string> seen;
    // Other trace lines are skipped, so new traces do not break the test, but a listed line that
    // is repeated, absent or out of order does.
    for (const std::string& t : traces)
        if (std::find(expected.begin(), expected.end(), t) != expected.end()) seen.push_back(t);
    EXPECT_EQ(seen, expected);
}

TEST_F(XSMTPTest, BadNodesAndValuesAreRefusedBeforeAnythingIsSent) {
    EXPECT_EQ(Failure(Node("  ", "Hi")), "To address can't be empty");
    for (const char* missing : {"msoutlook", "mailto", "cc", "subject"}) {
        SCOPED_TRACE(missing);
        pugi::xml_document doc;
        doc.load_string(Node("ann@example.test", "Hi").c_str());
        doc.document_element().remove_child(missing);
        std::ostringstream xml;
        doc.save(xml);
        EXPECT_EQ(Failure(xml.str()), std::string("The mail node has no ") + missing + " element");
    }
    // The break comes in through a field value, so the check has to look at the text after
    // references are filled. Sent as it is, it would end the subject and start a Bcc header.
    parser->RegisterVar("sneaky", 'c', "Hi\r\nBcc: all@example.test");
    EXPECT_EQ(Failure(Node("ann@example.test", "x :sneaky")),
              "The mail's subject holds a line break; the mail was not sent");
    // A lone \n counts as a line break too, not only \r\n.
    parser->RegisterVar("to2", 'c', "ann@example.test\nRCPT TO:<all@example.test>");
    EXPECT_THAT(Failure(Node(":to2", "Hi")), HasSubstr("The mail's To holds a line break"));
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(XSMTPTest, ConnectionAndCertificateFailuresAreClearErrors) {
    // A listener that never greets: the mailer gives up after its time-out.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname reads it back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The system completes connections to a listening socket without an accept, so the mailer
    // connects and then waits for a greeting that never comes.
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    gf.MailPort = std::to_string(ntohs(addr.sin_port));
    SetLocalProps("<mailtimeout>1</mailtimeout>");
    EXPECT_THAT(Failure(Node("ann@example.test", "Hi")), HasSubstr("did not answer in time"));
    // With the listener gone the same port refuses the connection, which must give a different
    // error from the time-out.
    close(silent);
    EXPECT_THAT(Failure(Node("ann@example.test", "Hi")), HasSubstr("Could not connect to the mail server"));

    for (const char* port : {"465", "587"}) {
        SCOPED_TRACE(port);
        gf.MailPort = port;
        // An empty CA file vouches for no certificate, so the handshake must fail both on the port
        // that starts with TLS and on the one that upgrades to it.
        SetLocalProps("<mailcafile>" + dir.file("none.pem") + "</mailcafile>");
        dir.write("none.pem", "");
        EXPECT_THAT(Failure(Node("ann@example.test", "Hi")), HasSubstr("TLS with the mail server"));
        SetLocalProps("");  // the system's CAs do not know the test CA
        EXPECT_THAT(Failure(Node("ann@example.test", "Hi")), HasSubstr("TLS with the mail server"));
    }
    EXPECT_TRUE(sink.Take().empty());
}

}  // namespace
}  // namespace kv
