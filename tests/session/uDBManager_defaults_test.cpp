/*
 * Checks what a session loads when it connects: ConnectToDatabase runs SetDefaults, which takes
 * the application definition from kvprops and fills the settings in gf. StoreApp writes the
 * definition first; Connected then hooks up the trace and the error log before it connects, so
 * that messages from the load are caught. Faults in the definition go to both, while the connect
 * itself succeeds. The last two tests build their own TDBManager, as they must set local
 * properties or the tool flag before connecting.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/ProjectDatabase.h"
#include "session/uDBManager.h"

namespace kv {
namespace {

using test::ProjectDatabase;

class DefaultsTest : public ::testing::Test {
protected:
    // Stores `app` as the application definition, in pieces of `pieceSize` characters.
    void StoreApp(const std::string& app, std::size_t pieceSize = 30000) {
        // Pieces left from an earlier, longer definition would otherwise be joined to the new one.
        project.Exec("delete from kvprops where name = 'app'");
        // Numbers the pieces from 1: 70 characters at a size of 40 give blobno 1 with 40 and
        // blobno 2 with 30. An empty text stores no row.
        for (std::size_t at = 0, blobno = 1; at < app.size(); at += pieceSize, ++blobno)
            project.Exec("insert into kvprops (name, blobno, props) values ('app', " + std::to_string(blobno) + ", " +
                         QuotedStr(app.substr(at, pieceSize)) + ")");
    }
    std::unique_ptr<TDBManager> Connected() {
        auto dbm = std::make_unique<TDBManager>();
        dbm->gf->DoDebug().Kvp_logfname = project.dir.file("errors.txt");
        // Set before the connect, because SetDefaults traces during it. The lambda holds this, so
        // the session must not outlive the fixture.
        dbm->gf->DoDebug().Msg = [this](const std::string& line) { trace += line + "\n"; };
        dbm->ConnectToDatabase("proj");
        return dbm;
    }
    std::string ErrorLog() const { return project.dir.exists("errors.txt") ? project.dir.read("errors.txt") : ""; }

    ProjectDatabase project{ProjectDatabase::Kind::PostgreSql};
    std::string trace;
};

TEST_F(DefaultsTest, ApplicationDefinitionFillsTheSessionSettings) {
    // Pieces of 40 characters cut through tags and values, so the text parses only if they are
    // joined again in blobno order.
    StoreApp("<root><props><mail><host>smtp.example</host><password>mail-secret</password></mail>"
             "<readonlyprops readonly_fontcolor=\"clRed\" readonly_bgcolor=\"  \"/>"
             "<showchngpwd>f</showchngpwd>"
             "<envvar><siteno>3</siteno><currency>INR</currency><millions>T</millions><postauto>t</postauto>"
             "<finyrst>12/31/2023</finyrst><finyred>31/03/2024</finyred><oraerrfrom>20000</oraerrfrom>"
             "<oraerrto>20999</oraerrto><cursep>,</cursep></envvar>"
             "<pwdsetting><maxlogintry>5</maxlogintry><pwdminchars>8</pwdminchars><pwdexpdays></pwdexpdays>"
             "<ispwdalphanum>T</ispwdalphanum></pwdsetting></props></root>",
             40);
    auto dbm = Connected();
    TGeneralFunctions& gf = *dbm->gf;
    EXPECT_STREQ(gf.GlobalProps.name(), "props");
    EXPECT_EQ(std::string(gf.mailprops.child("host").text().get()), "smtp.example");
    EXPECT_EQ(gf.ReadOnly_FontColor, "clRed");
    // A value of blanks counts as missing and takes the default.
    EXPECT_EQ(gf.ReadOnly_BgColor, "clWindow");
    EXPECT_TRUE(gf.ShowChangePwd);
    EXPECT_EQ(dbm->Connection->SiteNo, 3);
    EXPECT_EQ(gf.SiteNo, 3);
    EXPECT_EQ(gf.MaxLastNo, 99999999);
    EXPECT_EQ(gf._MainCurr, "INR");
    EXPECT_TRUE(gf.Millions);
    EXPECT_EQ(gf._Millions, "T");
    EXPECT_TRUE(gf.PostAutoGen);
    // The two dates use different orders: 12/31/2023 has the month first, 31/03/2024 the day.
    // Neither can be read the other way, as there is no month 31.
    EXPECT_EQ(gf.finyrst, EncodeDate(2023, 12, 31));
    EXPECT_EQ(gf.finyred, EncodeDate(2024, 3, 31));
    EXPECT_EQ(gf.OraErrFrom, 20000);
    EXPECT_EQ(gf.OraErrTo, 20999);
    EXPECT_EQ(gf.CurrencySeparator, "");
    EXPECT_EQ(gf.pwdmaxlogintry, 5);
    EXPECT_EQ(gf.pwdminchars, 8);
    // An empty element reads as 0 and raises no error.
    EXPECT_EQ(gf.pwdexpdays, 0);
    EXPECT_TRUE(gf.pwdalphanum);
    EXPECT_FALSE(gf.pwd_AES);
    EXPECT_EQ(gf.GlobalSerialNo, 1);
    EXPECT_TRUE(gf.KvConstraintExist);
    EXPECT_NE(trace.find("SetDefaults ends "), std::string::npos);
    EXPECT_EQ(ErrorLog(), "");
    // Neither the login password nor a secret of the definition is traced.
    for (const std::string& secret : {test::Servers().pgPassword, std::string("mail-secret")})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

TEST_F(DefaultsTest, MissingValuesTakeTheirDefaultsAndAreAddedToTheDocument) {
    StoreApp("<root><props/></root>");
    // With the table gone, the flag ends up false and the failure is logged, but the connect goes
    // on.
    project.Exec("drop table kvconstraints");
    auto dbm = Connected();
    TGeneralFunctions& gf = *dbm->gf;
    EXPECT_EQ(gf.SiteNo, 1);
    EXPECT_EQ(gf.ReadOnly_FontColor, "clBlack");
    // Without finyrst the server's time stands in.
    EXPECT_EQ(gf.finyrst, dbm->ServerDateTime);
    EXPECT_FALSE(gf.KvConstraintExist);
    EXPECT_NE(ErrorLog().find("\\uDBManager\\SetDefaults - "), std::string::npos);
    for (const char* name : {"siteno", "currency", "millions", "postauto", "finyrst", "finyred"})
        EXPECT_TRUE(gf.AppXML.document_element().child("props").child("envvar").child(name)) << name;
}

TEST_F(DefaultsTest, ProjectWithoutApplicationDefinition) {
    project.Exec("delete from kvprops where name = 'app'");
    auto dbm = Connected();
    EXPECT_EQ(std::string(dbm->gf->AppXML.document_element().name()), "root");
    EXPECT_FALSE(dbm->gf->AppXML.document_element().first_child());
    // The fallback of 1 is not applied here, because without a definition SetDefaults does not
    // reach its end.
    EXPECT_EQ(dbm->gf->SiteNo, 0);
    EXPECT_EQ(trace.find("SetDefaults ends "), std::string::npos);
}

TEST_F(DefaultsTest, BadDefinitionsAreReportedToTraceAndErrorLog) {
    struct Case {
        std::string app, traced;
    } cases[] = {
        {"<root><props>", "Error in fetching props from kvprops table. "},
        {"<root><props><envvar><finyrst>2023-12-31</finyrst></envvar></props></root>", "Error in SetDefaults "},
        {"<root><props><envvar><siteno>x</siteno></envvar></props></root>", "Error in SetDefaults "},
    };
    for (const auto& c : cases) {
        project.Exec("delete from kvprops");
        StoreApp(c.app);
        // Trace and log pile up across connects, so both are emptied, or an earlier case could
        // satisfy the checks below.
        trace.clear();
        project.dir.write("errors.txt", "");
        std::unique_ptr<TDBManager> dbm;
        EXPECT_NO_THROW(dbm = Connected()) << c.app;  // the connect itself succeeds
        EXPECT_NE(trace.find(c.traced), std::string::npos) << c.app;
        // One error-log line for one fault.
        const std::string log = ErrorLog();
        const std::size_t line = log.find("\\uDBManager\\SetDefaults - ");
        EXPECT_NE(line, std::string::npos) << c.app;
        EXPECT_EQ(log.find("\\uDBManager\\SetDefaults - ", line + 1), std::string::npos) << log;
        EXPECT_NE(trace.find("SetDefaults ends "), std::string::npos) << c.app;
    }
}

TEST_F(DefaultsTest, PostgreSqlSearchPathNamesTheLoginUserAndTheLocalSchema) {
    project.Exec("create schema sales");
    struct Case {
        std::string localProps, path;
    } cases[] = {
        {"<root/>", "postgres, public"},
        {"<root><postgres>Sales</postgres></root>", "postgres, sales, public"},
        {"<root><postgres>sales; drop table connectinfo</postgres></root>", ""},
    };
    for (const auto& c : cases) {
        TDBManager dbm;
        dbm.gf->KvProps->load_string(c.localProps.c_str());
        // The element belongs to the document in KvProps, so it is taken after the text is parsed,
        // and both are set before connecting.
        dbm.gf->LocalProps = dbm.gf->KvProps->document_element();
        dbm.ConnectToDatabase("proj");
        TXDS x("x", dbm.Connection, dbm.gf);
        x.SetSqlText("show search_path");
        x.open();
        if (!c.path.empty()) {
            EXPECT_EQ(x.fieldbyname("search_path")->value, c.path);
        }
        // The third case would drop this table if the text after its semicolon ran as a statement.
        // to_regclass gives null for a missing table, hence the null test.
        EXPECT_EQ(project.Scalar("select to_regclass('connectinfo') is not null"), "t") << c.localProps;
    }
}

TEST_F(DefaultsTest, ManagerToolSessionLoadsNothing) {
    StoreApp("<root><props><envvar><siteno>3</siteno></envvar></props></root>");
    TDBManager dbm;
    dbm.gf->dbmflag = "kvpman";
    dbm.gf->DoDebug().Msg = [this](const std::string& line) { trace += line + "\n"; };
    // Puts the password into the file's empty pwd element before the connect.
    project.dir.write("kvapps.xml", StringReplace(project.dir.read("kvapps.xml"), "<pwd></pwd>",
                                                  "<pwd>" + test::Servers().pgPassword + "</pwd>"));
    dbm.ConnectToDatabase("proj");
    EXPECT_NE(trace.find("SetDefaults starts"), std::string::npos);
    EXPECT_EQ(trace.find("Laoded xmldata"), std::string::npos);
    // The stored siteno of 3 must not arrive.
    EXPECT_EQ(dbm.gf->SiteNo, 0);
}

}  // namespace
}  // namespace kv
