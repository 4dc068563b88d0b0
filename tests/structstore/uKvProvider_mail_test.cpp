/*
 * Checks how mail settings travel between the "app" row of kvprops and the session's settings, and
 * how a stored blob becomes a file. StoreApp puts a document into the row, SetMailVars copies its
 * mail element into the settings object, and GetAppProps and SetAppProps read and rewrite the same
 * element. The last test has GetObject write a blob into the session directory and answer with
 * text, for failures too.
 */
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "StoreFixtures.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Server;
using test::StoreSession;
using test::Text;

// The empty sibling after the mail element lets a test see that rewriting the mail settings leaves
// the rest of the document alone.
std::string MailProps(const std::string& mail) { return "<root><props>" + mail + "<other/></props></root>"; }

class MailStore {
public:
    // The session runs as admin, so this address is the sender when an action names none.
    explicit MailStore(Server server) : s(server) {
        s.Exec("create table kvusers (username varchar(50), email varchar(100))");
        s.Exec("insert into kvusers values ('admin', 'admin@example.org')");
    }
    TKvProvider& p() { return *s.store; }
    TGeneralFunctions& gf() { return *s.dbm->gf; }
    // Deleting first leaves one "app" row however often this runs. The text goes into the
    // statement unescaped, so it must hold no single quote.
    void StoreApp(const std::string& props) {
        s.Exec("delete from kvprops where name='app'");
        s.Exec("insert into kvprops (name, blobno, props) values ('app', 1, '" + props + "')");
    }
    std::string StoredApp() { return s.Scalar("select props from kvprops where name='app'"); }
    std::string AppProps() { return Text(*p().GetAppProps()); }
    StoreSession s;
};

using MailSettings = test::OnPostgreSQL<MailStore>;

TEST_F(MailSettings, ServerSettingsComeFromTheMailElementAndTheLoginOnlyOnce) {
    StoreApp(MailProps("<mail><host>smtp1</host><port>25</port><userid>u1</userid><password>s3cret</password></mail>"));
    pugi::xml_document action;
    pugi::xml_node node = action.append_child("action");
    node.append_child("mailfrom").text().set("desk@example.org");
    p().SetMailVars(node);
    EXPECT_EQ(gf().MailHost, "smtp1");
    EXPECT_EQ(gf().MailPort, "25");
    EXPECT_EQ(gf().MailUserId, "u1");
    EXPECT_EQ(gf().MailPassword, "s3cret");
    EXPECT_EQ(gf().MailFrom, "desk@example.org");
    // Both point into the settings object's own document.
    EXPECT_EQ(gf().GlobalProps, gf().AppXML.document_element().first_child());
    EXPECT_EQ(gf().mailprops, gf().GlobalProps.child("mail"));

    // The properties are traced with the password text masked, and the password must not show up
    // elsewhere in the trace either.
    const std::string trace = s.Trace();
    EXPECT_NE(trace.find("xml : <root><props><mail><host>smtp1</host><port>25</port><userid>u1</userid>"
                         "<password>*****</password></mail>"),
              std::string::npos);
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);
    EXPECT_NE(trace.find("Reading mail parameters"), std::string::npos);
    EXPECT_NE(trace.find("Mail from desk@example.org"), std::string::npos);

    // Host and port are taken anew, the login of the first call stays; without
    // "mailfrom" the user's own address sends.
    StoreApp(MailProps("<mail><host>smtp2</host><userid>u2</userid><password>other</password></mail>"));
    p().SetMailVars(pugi::xml_node());
    EXPECT_EQ(gf().MailHost, "smtp2");
    // The new mail element has no port, so the earlier 25 is emptied rather than kept.
    EXPECT_EQ(gf().MailPort, "");
    EXPECT_EQ(gf().MailUserId, "u1");
    EXPECT_EQ(gf().MailPassword, "s3cret");
    EXPECT_EQ(gf().MailFrom, "admin@example.org");
    EXPECT_STREQ(gf().GlobalProps.child("mail").child_value("host"), "smtp2");
}

TEST_F(MailSettings, PropertiesWithoutMailLeaveTheServerSettings) {
    gf().MailHost = "kept";
    gf().MailPort = "587";
    gf().MailUserId = "user";
    gf().MailPassword = "pw";
    StoreApp("<root><props><envvar/></props></root>");
    // This user has no row in kvusers, so there is no address to fall back on and the sender ends
    // up empty.
    gf().username = "nobody";
    p().SetMailVars(pugi::xml_node());
    EXPECT_EQ(gf().MailHost + gf().MailPort + gf().MailUserId + gf().MailPassword, "kept587userpw");
    EXPECT_FALSE(gf().mailprops);
    EXPECT_STREQ(gf().GlobalProps.name(), "props");
    EXPECT_EQ(gf().MailFrom, "");
}

TEST_F(MailSettings, AppPropsAreReadAndWrittenWithTheMailElement) {
    // No "app" row yet: it is inserted, then its properties are written.
    pugi::xml_document input;
    input.append_child("mail").append_child("host").text().set("smtp.example.org");
    EXPECT_EQ(p().SetAppProps(input.document_element()), "done");
    EXPECT_EQ(StoredApp(),
              "<root><props><mail><host>smtp.example.org</host><port></port><userid></userid><password></password></mail></props></root>");
    // Reading turns the mail element into a row with a caption; its children keep their names and
    // order.
    EXPECT_EQ(AppProps(), "<root><row caption=\"Mail Settings\"><host>smtp.example.org</host><port></port>"
                          "<userid></userid><password></password></row></root>");
    EXPECT_EQ(s.Scalar("select updusername from kvprops where name='app'"), "admin");
    EXPECT_TRUE(std::regex_match(s.Scalar("select updatedon from kvprops where name='app'"),
                                 std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")));
    EXPECT_NE(s.Trace().find("Saving Application Properties"), std::string::npos);

    // Only "host" given: the other three are emptied; the rest of the document stays.
    StoreApp(MailProps("<mail><host>a</host><port>25</port><userid>u</userid><password>p</password></mail>"));
    input.document_element().child("host").text().set("b");
    EXPECT_EQ(p().SetAppProps(input.document_element()), "done");
    EXPECT_EQ(AppProps(),
              "<root><row caption=\"Mail Settings\"><host>b</host><port></port><userid></userid>"
              "<password></password></row></root>");
    EXPECT_NE(StoredApp().find("<other/>"), std::string::npos);

    // Without a mail element the caption row still comes back, but empty.
    StoreApp("<root><props><envvar/></props></root>");
    EXPECT_EQ(AppProps(), "<root><row caption=\"Mail Settings\"/></root>");
    EXPECT_NE(s.Trace().find("Getting Application Properties"), std::string::npos);

    // With the table gone both calls let the database error through to the caller, unlike
    // GetObject in the next test, which turns it into its answer.
    s.Exec("drop table kvprops");
    EXPECT_THROW(p().GetAppProps(), Exception);
    EXPECT_THROW(p().SetAppProps(input.document_element()), Exception);
}

TEST_F(MailSettings, StoredObjectsAreWrittenIntoTheStartPath) {
    s.Exec("create table docs (name varchar(20), ftype varchar(20), img bytea, blobno int)");
    const std::string scan = test::BinaryFile(65000);
    s.dir.write("scan.bin", scan);
    s.Exec("insert into docs (name, ftype, blobno) values ('scan', 'pdf', 1), ('odd', '../../x', 1)");
    s.dbm->WriteBlob("img", "docs", "name='scan'", s.dir.file("scan.bin"));

    // The file is named after the column and the row's ftype: img and pdf give img.pdf.
    EXPECT_EQ(p().GetObject("docs", "img", "name='scan'"), "openfile," + s.dir.file("img.pdf"));
    EXPECT_EQ(s.dir.read("img.pdf"), scan);
    EXPECT_EQ(p().GetObject("docs", "img", "name='none'"), "");

    // Removed so that the existence check further down shows that none of the refused calls wrote
    // it anew.
    fs::remove(s.dir.file("img.pdf"));
    // The extension comes from the table, where "../../x" would lead the path out of the
    // directory.
    EXPECT_EQ(p().GetObject("docs", "img", "name='odd'"),
              "Invalid file extension \"../../x\": only letters and digits are accepted.");
    EXPECT_NE(p().GetObject("docs; drop table docs; --", "img", "1=1").find("Invalid name"), std::string::npos);
    EXPECT_NE(p().GetObject("docs", "img from docs; --", "1=1").find("Invalid name"), std::string::npos);
    // An unknown column is an error of the database itself, and it too comes back as text and not
    // as an exception.
    EXPECT_NE(p().GetObject("docs", "img", "nosuchcolumn=1"), "");
    EXPECT_FALSE(s.dir.exists("img.pdf"));
    // The two inserted rows have become four because the 65000 bytes take three pieces, next to
    // the one row of "odd". The count also shows that the table survived the names tried above.
    EXPECT_EQ(s.Scalar("select count(*) from docs"), "4");
}

}  // namespace
}  // namespace kv
