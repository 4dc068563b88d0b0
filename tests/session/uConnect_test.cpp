/*
 * Checks how TPConnect turns the elements of kvapps.xml into connection records and database
 * objects. The fixture works in a temporary directory, because the registry looks for the file in
 * the current one. Tests write the file, build a TPConnect and inspect its Connection, Connections
 * and ErrorStr. Settings such as dbtimeout and KvpLocalDB go on the registry before a connection
 * is added, since adding acts on them. No server is needed: the database objects are made but not
 * connected.
 */
#include "session/uConnect.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "support/TempDir.h"

namespace kv {
namespace {

class TPConnectTest : public ::testing::Test {
protected:
    void Write(const std::string& connections) {
        dir.write("kvapps.xml", "<connections>" + connections + "</connections>");
    }

    test::TempDir dir;
    // Declared after dir, whose path it needs; destruction runs in reverse, so this object is gone
    // before dir is.
    test::ScopedCurrentDir cwd{dir.path()};
};

TEST_F(TPConnectTest, MissingFileIsCreatedWithAnEmptyConnectionsElement) {
    TPConnect reg;
    pugi::xml_document written;
    ASSERT_TRUE(written.load_file(dir.file("kvapps.xml").c_str()));
    EXPECT_STREQ(written.document_element().name(), "connections");
    EXPECT_FALSE(written.document_element().first_child());
    EXPECT_FALSE(reg.Defines("proj"));
}

TEST_F(TPConnectTest, AddConnectionTakesTheElementsValues) {
    // Mixed case and padding show which values are normalised: type, host and driver come out in
    // lower case and the version trimmed, while user and password keep their case.
    Write("<proj><dbuser>Owner\\Db</dbuser><db>PostgreSQL</db><version> 2012 </version><dbcon>HOST:5432</dbcon>"
          "<driver>DBX</driver><pwd>Secret</pwd></proj>");
    TPConnect reg;
    reg.AddConnection("proj");
    const pConnection c = reg.Connection;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ConnectionName, "proj");
    EXPECT_EQ(c->ProjectName, "Owner\\Db");
    EXPECT_EQ(c->DbType, "postgre");
    EXPECT_EQ(c->MsDBverno, "2012");
    EXPECT_EQ(c->DbName, "host:5432");
    EXPECT_EQ(c->Driver, "dbx");
    EXPECT_EQ(c->PWord, "Secret");
    EXPECT_EQ(c->ConnectNo, -1);
    ASSERT_TRUE(c->dbx);
    EXPECT_EQ(c->dbx->backend(), db::Backend::PostgreSQL);
    EXPECT_FALSE(c->dbx->Connected());
    EXPECT_FALSE(c->ado);
    EXPECT_TRUE(reg.ErrorStr.empty());
}

TEST_F(TPConnectTest, DriverDecidesTheConnectionObject) {
    Write("<a><db>ms sql</db><driver>ADO</driver></a><m><db>mariadb</db><driver>dbx</driver></m>"
          "<o><db>oracle</db><driver>dbx</driver></o><x><db>mysql</db><driver>odbc</driver></x>");
    TPConnect reg;
    reg.dbtimeout = 45;
    reg.AddConnection("a");
    ASSERT_TRUE(reg.Connection->ado);
    // With the ado driver, ms sql is reached through ODBC; with dbx, the db text picks the
    // backend.
    EXPECT_EQ(reg.Connection->ado->backend(), db::Backend::ODBC);
    EXPECT_EQ(reg.Connection->dbtimeout, 45);
    reg.AddConnection("m");
    EXPECT_EQ(reg.Connection->dbx->backend(), db::Backend::MySQL);
    reg.AddConnection("o");
    EXPECT_EQ(reg.Connection->dbx->backend(), db::Backend::Oracle);
    EXPECT_TRUE(reg.ErrorStr.empty());
    reg.AddConnection("x");
    EXPECT_FALSE(reg.Connection->dbx || reg.Connection->ado);
    EXPECT_EQ(reg.ErrorStr, "Improper Driver");
    // The record with the bad driver is kept as well, without a database object.
    EXPECT_EQ(reg.Connections.size(), 4u);
}

TEST_F(TPConnectTest, AddingTwiceRefreshesOnlyThePassword) {
    Write("<p><dbuser>u</dbuser><db>mysql</db><driver>dbx</driver><pwd>one</pwd></p>");
    TPConnect reg;
    reg.AddConnection("p");
    Write("<p><dbuser>changed</dbuser><db>mysql</db><driver>dbx</driver><pwd>two</pwd></p>");
    reg.AddConnection("p");
    ASSERT_EQ(reg.Connections.size(), 1u);
    EXPECT_EQ(reg.Connection->PWord, "two");
    EXPECT_EQ(reg.Connection->ProjectName, "u");
}

TEST_F(TPConnectTest, LookupTrimsTheNameButKeepsItsCase) {
    Write("<p><db>mysql</db><driver>dbx</driver></p>");
    TPConnect reg;
    reg.AddConnection("p");
    // Neither result below is -5, so the checks prove that the index is written on a miss as well
    // as on a hit.
    int index = -5;
    EXPECT_EQ(reg.GetConnectionRecord("  p ", index), reg.Connections[0].get());
    EXPECT_EQ(index, 0);
    EXPECT_EQ(reg.GetConnectionRecord("P", index), nullptr);
    EXPECT_EQ(index, -1);
    reg.RemoveConnection("p");
    EXPECT_TRUE(reg.Connections.empty());
    EXPECT_EQ(reg.Connection, nullptr);
}

TEST_F(TPConnectTest, RemoteAndLocalSessionsKeepTheirOwnRules) {
    Write("<p><db>POSTGRESQL</db><driver>dbx</driver><remoteurl>http://h/x</remoteurl></p>");
    TPConnect remote;
    remote.RemoteConnect("p");
    // RemoteConnect keeps the full name, where AddConnection shortens it to postgre.
    EXPECT_EQ(remote.Connection->DbType, "postgresql");
    EXPECT_EQ(remote.Connection->URL, "http://h/x");
    EXPECT_FALSE(remote.Connection->dbx);

    TPConnect local;
    local.KvpLocalDB = true;
    local.AddConnection("p");
    // In a local session the driver text goes to DBDriver; Driver stays empty, and that is
    // reported as improper.
    EXPECT_EQ(local.Connection->Driver, "");
    EXPECT_EQ(local.Connection->DBDriver, "dbx");
    EXPECT_EQ(local.ErrorStr, "Improper Driver");
}

TEST_F(TPConnectTest, UnreadableFileIsOneErrorLineAndEndsTheProgram) {
    dir.write("kvapps.xml", "<connections><p></connections>");
    std::vector<std::string> lines;
    auto previous = ui::SetMessageSink([&](const std::string& line) { lines.push_back(line); });
    ui::ClearTerminateRequest();
    TPConnect reg;
    // The sink refers to the local variable lines, so it is taken out before an ASSERT can leave
    // the test early.
    ui::SetMessageSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kvapps.xml"), std::string::npos);
    EXPECT_TRUE(ui::TerminateRequested());
    ui::ClearTerminateRequest();
    EXPECT_THROW(reg.AddConnection("p"), Exception);
}

TEST_F(TPConnectTest, HandedInElementReplacesTheFile) {
    pugi::xml_document element;
    element.load_string("<any><dbuser>u</dbuser><db>mysql</db><driver>dbx</driver></any>");
    TPConnect reg;
    // Held by pointer, so the document must outlive its use by reg. The element's own name, any,
    // plays no part in the lookup.
    reg.conXML = &element;
    EXPECT_TRUE(reg.Defines("whatever"));
    reg.AddConnection("whatever");
    EXPECT_EQ(reg.Connection->ProjectName, "u");
}

}  // namespace
}  // namespace kv
