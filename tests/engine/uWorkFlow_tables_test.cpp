// The tables around the workflows on PostgreSQL and MariaDB: history tables and state
// columns made when a workflow is attached, a history table copied from another schema,
// user fields, and delegations with the dates of the login's format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/WorkflowFixtures.h"
#include "engine/uWorkFlow.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "support/RecorderSession.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using test::Server;
using Lines = std::vector<std::string>;

// Each test of this fixture runs once per server. Whether pg is set tells which one is in use, and
// the helpers choose the connection and the SQL dialect by it.
class WorkflowTables : public test::WorkflowProject {
protected:
    WorkflowTables() : designer(*store) {}
    Lines Rows(const std::string& sql) const {
        Lines lines;
        // Keeps only the first column of each row, so queries that need several values join them
        // in SQL. A row without columns becomes an empty line, which keeps the line count equal to
        // the row count.
        for (const auto& row : pg ? pg->Rows(sql) : my->Rows(sql)) lines.push_back(row.empty() ? "" : row[0]);
        return lines;
    }
    // The table's columns in order, lower-cased.
    Lines Columns(const std::string& table, const std::string& schema = "") const {
        // With no schema given, the lookup stays in the one the session works in; otherwise a
        // table of the same name elsewhere would add its columns to the result. MariaDB treats a
        // schema and a database as the same thing.
        const std::string where = schema.empty() ? (pg ? "current_schema()" : "database()") : "'" + schema + "'";
        // PostgreSQL folds unquoted names to lower case and MariaDB may keep them as written, so
        // both sides are compared in lower case. The table argument must already be lower-cased,
        // as in "ptworkflow" for ptWorkflow.
        return Rows("select lower(column_name) from information_schema.columns where lower(table_name) = '" + table +
                    "' and table_schema = " + where + " order by ordinal_position");
    }
    // Formats with the login's own settings, because the designer reads its date arguments in that
    // format.
    std::string Date(int y, int m, int d) const { return DateToStr(EncodeDate(y, m, d), dbm->gf->FormatSettings); }
    TWorkflow designer;
};

TEST_P(WorkflowTables, TheFirstAttachmentMakesTheHistoryTableAndStateColumnsTheNextNothing) {
    // pt starts without wkid and pw already has it, which gives the two outcomes of the column
    // check.
    Exec("create table pt (ptid numeric(16)); create table pw (pwid numeric(16), wkid varchar(15))");
    designer.createWorkTables("", "ptWorkflow", "pt");
    EXPECT_THAT(Columns("ptworkflow"),
                ElementsAre("recordid", "comments", "updusername", "app_datetime", "app_level", "app_desc"));
    EXPECT_EQ(Scalar("select character_maximum_length from information_schema.columns where lower(table_name) ="
                     " 'ptworkflow' and lower(column_name) = 'comments'"),
              "250");
    EXPECT_THAT(Columns("pt"), ElementsAre("ptid", "wkid", "app_level", "app_desc"));

    // The log is compared with its own earlier content, so entries that were there before the
    // second call do not matter.
    const std::string errors = ErrorLog();
    designer.createWorkTables("", "ptWorkflow", "pt");
    EXPECT_EQ(ErrorLog(), errors);  // neither the table nor a column was tried again
    EXPECT_THAT(Columns("pt"), ElementsAre("ptid", "wkid", "app_level", "app_desc"));

    // Only wkid is probed: a table that has it gets nothing more.
    designer.createWorkTables("", "pwWorkflow", "pw");
    EXPECT_THAT(Columns("pw"), ElementsAre("pwid", "wkid"));
}

TEST_P(WorkflowTables, UserFieldsAreAddedRegisteredInOrderAndDeleted) {
    TStringList names, types, widths;
    // The three lists run in parallel: entry 0 describes region as Character of width 20, entry 1
    // zone as Numeric of width 5.
    names.SetCommaText("region,zone");
    types.SetCommaText("Character,Numeric");
    widths.SetCommaText("20,5");
    designer.AddUserFields(names, types, widths);
    for (const char* table : {"kvusers", "kvtasks"}) {
        const Lines columns = Columns(table);
        // A column name occurs at most once in a table, so a sum of 2 means that both fields are
        // present.
        EXPECT_EQ(std::count(columns.begin(), columns.end(), "region") + std::count(columns.begin(), columns.end(), "zone"),
                  2)
            << table;
    }
    // Character is registered as C and Numeric as N, and the order numbers start at 0.
    EXPECT_THAT(Rows("select concat_ws('/', fldname, fldtype, fldwidth, fldordno) from kvtempuserfields order by"
                     " fldordno"),
                ElementsAre("region/C/20/0", "zone/N/5/1"));

    // A width that is not a number adds no column, and registering it fails.
    TStringList bad, badType, badWidth;
    bad.Add("area");
    badType.Add("Date");
    badWidth.Add("wide");
    EXPECT_THROW(designer.AddUserFields(bad, badType, badWidth), EConvertError);
    const Lines users = Columns("kvusers");
    EXPECT_EQ(std::count(users.begin(), users.end(), "area"), 0);
    // Still the two rows from before: the failed conversion left no registration behind.
    EXPECT_EQ(Scalar("select count(*) from kvtempuserfields"), "2");

    TStringList gone;
    gone.Add("zone");
    // Deleting has to undo all that adding did: the column in both tables and the row in
    // kvtempuserfields.
    designer.DeleteUserFields(gone);
    for (const char* table : {"kvusers", "kvtasks"}) {
        const Lines columns = Columns(table);
        EXPECT_EQ(std::count(columns.begin(), columns.end(), "zone"), 0) << table;
    }
    EXPECT_THAT(Rows("select fldname from kvtempuserfields"), ElementsAre("region"));
}

TEST_P(WorkflowTables, DelegationsWithAndWithoutAnEndDate) {
    // With no delegations the loader still returns a document with a root element, only without
    // children.
    EXPECT_FALSE(designer.LoadDelegations()->document_element().first_child());
    // The apostrophe checks that names reach the SQL properly quoted, and the blank end date is
    // stored as null.
    EXPECT_EQ(designer.SaveDelegation("o'hara", "bob", Date(2026, 2, 1), " "), "");
    EXPECT_EQ(designer.SaveDelegation("ann", "bob", Date(2026, 3, 1), Date(2026, 3, 9)), "");
    // concat_ws skips nulls, so without coalesce the open delegation would read "o'hara/bob" and
    // the missing date would not show.
    EXPECT_THAT(Rows("select concat_ws('/', fromuser, touser, coalesce(" +
                     std::string(pg ? "to_char(todate, 'yyyy-mm-dd')" : "date_format(todate, '%Y-%m-%d')") +
                     ", 'open')) from kvdelegateusers order by fromuser"),
                ElementsAre("ann/bob/2026-03-09", "o'hara/bob/open"));
    const auto doc = designer.LoadDelegations();
    const pugi::xml_node root = doc->document_element();
    // ann is row1 although saved second, so the rows do not follow the order of saving.
    EXPECT_STREQ(root.child("row1").attribute("fromuser").value(), "ann");
    EXPECT_STREQ(root.child("row2").attribute("fromuser").value(), "o'hara");
    EXPECT_STREQ(root.child("row2").attribute("todate").value(), "");

    // Saved with a blank and removed with an empty string: both stand for no end date. The stored
    // value is null, which an SQL equality would never match.
    EXPECT_EQ(designer.RemoveDelegation("o'hara", "bob", Date(2026, 2, 1), ""), "");
    EXPECT_THAT(Rows("select fromuser from kvdelegateusers"), ElementsAre("ann"));
    EXPECT_EQ(designer.RemoveDelegation("ann", "bob", Date(2026, 3, 1), Date(2026, 3, 9)), "");
    EXPECT_EQ(Scalar("select count(*) from kvdelegateusers"), "0");

    // A date not in the login's format: returned by the save, raised by the removal.
    EXPECT_NE(designer.SaveDelegation("ann", "bob", "2026-13-45", ""), "");
    // The refused save must not leave a row behind.
    EXPECT_EQ(Scalar("select count(*) from kvdelegateusers"), "0");
    EXPECT_THROW(designer.RemoveDelegation("ann", "bob", "someday", ""), EConvertError);
}

// Both questions go to the answer policy; without one, No keeps everything as it is.
TEST_P(WorkflowTables, AHistoryTableIsCopiedFromAnotherSchemaAfterTheQuestions) {
    // On MariaDB the other schema is a database of its own on the server, so its name is derived
    // from the test database's name to avoid clashes.
    const std::string old = pg ? "olds" : my->name() + "_old";
    // Declared before the create statement, so the MariaDB database is dropped even if a later
    // step throws; "if exists" covers a failed creation.
    struct DropOld {
        const WorkflowTables& t;
        std::string name;
        ~DropOld() {
            if (t.my) t.Exec("drop database if exists " + name);
        }
    } dropOld{*this, old};
    Exec((pg ? "create schema " : "create database ") + old);
    Exec("create table " + old + ".cpworkflow (recordid numeric(16))");
    Exec("insert into " + old + ".cpworkflow values (7)");
    std::vector<std::string> asked;
    const ui::MessageSink sink = ui::SetMessageSink([&asked](const std::string& text) { asked.push_back(text); });
    // The sink holds a reference to asked. This guard is declared after it and so is destroyed
    // first, putting the former sink back while the vector still exists.
    struct Restore {
        ui::MessageSink sink;
        ~Restore() {
            ui::SetMessageSink(sink);
            ui::SetYesNoPolicy(nullptr);
        }
    } restore{sink};

    ui::SetYesNoPolicy([](const std::string&) { return ui::Confirmation::Yes; });
    // The schema is passed with its trailing dot, as a prefix for the table name. No cpworkflow
    // exists in the current schema yet, so only the question about dropping the source is asked.
    designer.createWorkTables(old + ".", "", "cpworkflow", "cp");
    EXPECT_EQ(Scalar("select recordid from cpworkflow"), "7");
    EXPECT_THAT(Columns("cpworkflow", old), ElementsAre());
    EXPECT_THAT(asked, ElementsAre("Do you want to drop table " + old + ".cpworkflow?"));

    // The source is made again without rows, so an overwrite would show as the loss of the 7.
    Exec("create table " + old + ".cpworkflow (recordid numeric(16))");
    ui::SetYesNoPolicy(nullptr);
    asked.clear();
    designer.createWorkTables(old + ".", "", "cpworkflow", "cp");
    // The No to overwriting ends the call, so the question about dropping the source is not
    // reached and both tables stay.
    EXPECT_THAT(asked, ElementsAre("Table cpworkflow already exists. Do you want to overwrite?"));
    EXPECT_EQ(Scalar("select recordid from cpworkflow"), "7");
    EXPECT_THAT(Columns("cpworkflow", old), ElementsAre("recordid"));
}

// The generator names each instance after its server instead of a bare index, so a failure shows
// which one it concerns.
INSTANTIATE_TEST_SUITE_P(Servers, WorkflowTables, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// Uses a recording session instead of a server, so the absence of any statement can be checked
// directly.
TEST(WorkflowUserFields, DeletingNoFieldsRunsNoStatement) {
    test::RecorderSession session("postgre");
    TWorkflow designer(*session.store);
    designer.DeleteUserFields(TStringList());
    EXPECT_TRUE(session.recorder->Entries().empty());
}

}  // namespace
}  // namespace kv
