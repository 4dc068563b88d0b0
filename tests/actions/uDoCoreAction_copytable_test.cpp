// Copying evaluator values into plain tables, on PostgreSQL and MariaDB: the prepared
// SELECTs, appending or updating the row the keys find, and the values written.
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/DateTime.h"
#include "structstore/StoreFixtures.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::Server;

// The three tables are alike except for the id column, which is the table name plus id: aid, bid
// and pid. The copy code relies on that naming when it fills ids or builds a select without keys.
class CopyStore : public test::StoreSession {
public:
    explicit CopyStore(Server server) : StoreSession(server) {
        const std::string date = server == Server::PostgreSQL ? "timestamp" : "datetime";
        for (const char* table : {"a", "b", "p"})
            Exec(std::string("create table ") + table + " (" + table +
                 "id numeric(16), code varchar(10), branch varchar(10), qty numeric(12,2), note varchar(20),"
                 " docdate " + date + ")");
        a = std::make_unique<TDoCoreAction>(*store);
    }
    void Var(const std::string& name, char type, const std::string& value) const {
        a->CoreParser->RegisterVar(name, type, value);
    }
    // Gives the row count and then the row with the highest id, so after an append it shows the
    // new row. concat_ws leaves out nulls, so a missing branch shortens the text instead of
    // leaving an empty place.
    std::string Rows(const std::string& table, const std::string& columns = "code, branch, qty, note") const {
        return Scalar("select count(*) from " + table) + ": " +
               Scalar("select concat_ws('|', " + columns + ") from " + table + " order by " + table + "id desc");
    }
    std::unique_ptr<TDoCoreAction> a;
};

using CopyToTable = test::OnBothServers<CopyStore>;
INSTANTIATE_TEST_SUITE_P(Servers, CopyToTable, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// The variable named after the table plus _ID lists the key columns, and each key becomes a
// numbered parameter. An empty list gives a condition on id 0, which finds no row and so leads to
// an append.
TEST_P(CopyToTable, EachTableGetsItsSelectOnce) {
    Var("a_ID", 'c', "code,branch");
    Var("b_ID", 'c', "");
    a->InitCopyToTable("a, b");
    EXPECT_EQ(a->GetCopyTable("a")->SqlText(), "SELECT * FROM A WHERE CODE = :v1 AND BRANCH = :v2");
    EXPECT_EQ(a->GetCopyTable("b")->SqlText(), "SELECT * FROM B WHERE bID = 0");
    ASSERT_EQ(a->CopyRecordIds.Count(), 2);
    EXPECT_EQ(a->CopyRecordIds[0], "code,branch");
    EXPECT_EQ(a->CopyRecordIds[1], "");

    // A table that is already prepared keeps its select, so changing its key variable afterwards
    // has no effect and no second entry is made.
    Var("a_ID", 'c', "note");
    a->InitCopyToTable("a,b");
    EXPECT_EQ(a->GetCopyTable("a")->SqlText(), "SELECT * FROM A WHERE CODE = :v1 AND BRANCH = :v2");
    EXPECT_EQ(a->CopyRecordIds.Count(), 2);
    EXPECT_EQ(a->CopyTables.size(), 2u);

    // Table and column names cannot be bound as parameters, so anything but a plain name has to
    // raise an error before it becomes part of the SQL.
    Var("c_ID", 'c', "code; drop table a");
    EXPECT_NE(ErrorOf([&] { a->InitCopyToTable("c"); }), "");
    EXPECT_NE(ErrorOf([&] { a->InitCopyToTable("a;drop table a"); }), "");
}

TEST_P(CopyToTable, TheKeysFindTheRowToUpdateOrANewOneIsAppended) {
    Var("a_ID", 'c', "code,branch");
    Var("b_ID", 'c', "");
    Var("code", 'c', "K'1");
    Var("branch", 'c', "B1");
    // The thousands separator is dropped before the value is stored: 1,234.5 becomes 1234.50 in
    // the two-decimal column.
    Var("qty", 'n', "1,234.5");
    Var("note", 'c', "first");
    a->InitCopyToTable("a,b");
    a->CopyToTable("a,b");
    EXPECT_EQ(Rows("a"), "1: K'1|B1|1234.50|first");
    // No variable supplies aid, so the copy itself must give the new row its id.
    EXPECT_NE(Scalar("select aid from a"), "");

    Var("note", 'c', "second");
    a->CopyToTable("a,b");
    EXPECT_EQ(Rows("a"), "1: K'1|B1|1234.50|second");
    EXPECT_EQ(Rows("b"), "2: K'1|B1|1234.50|second");  // no keys: always a new row

    // NoAppend holds one letter for each table in list order. F lets table a append the row for
    // the new branch B2, while T stops table b, which stays at two rows.
    a->NoAppend = "FT";
    Var("branch", 'c', "B2");
    a->CopyToTable("a,b");
    EXPECT_EQ(Rows("a"), "2: K'1|B2|1234.50|second");
    EXPECT_EQ(Scalar("select count(*) from b"), "2");
}

TEST_P(CopyToTable, ANumberKeyMustBeANumber) {
    Var("a_ID", 'c', "qty");
    // The text has digits and a minus sign but is no number, so the copy must stop before it
    // searches or writes anything.
    Var("qty", 'n', "1-1");
    Var("note", 'c', "x");
    a->InitCopyToTable("a");
    EXPECT_EQ(ErrorOf([&] { a->CopyToTable("a"); }), "The key qty holds no number: 1-1");
    EXPECT_EQ(Scalar("select count(*) from a"), "0");
    EXPECT_EQ(ErrorOf([&] { a->CopyToTable("b"); }), "The copy table b has not been prepared");
}

// A date key finds the row holding that date, whatever the day of the run.
TEST_P(CopyToTable, ADateKeyUpdatesTheRowOfItsOwnDate) {
    Exec("insert into a (aid, code, docdate, note) values (1, 'd1', '2024-03-05', 'x'), (2, 'd2', '2024-03-06', 'y')");
    Var("a_ID", 'c', "docdate");
    // The variable holds the date as text in the project's own format, so the copy has to read it
    // back with the same settings.
    Var("docdate", 'd', DateToStr(EncodeDate(2024, 3, 5), dbm->gf->FormatSettings));
    Var("note", 'c', "copied");
    a->InitCopyToTable("a");
    a->CopyToTable("a");
    // Rows shows the row with id 2, which must be untouched. Row 1 keeps its code d1 because no
    // variable named code is registered.
    EXPECT_EQ(Rows("a", "code, note"), "2: d2|y");
    EXPECT_EQ(Scalar("select concat_ws('|', code, note) from a where aid = 1"), "d1|copied");
}

// A child's text that starts with a colon names a variable, and other text is taken literally. The
// primary attribute names the key column.
TEST_P(CopyToTable, PostToTableTakesItsValuesFromTheNode) {
    Var("note", 'c', "first");
    Var("qty", 'n', "2,500");
    pugi::xml_document doc;
    const auto post = [&](const std::string& xml) {
        doc.load_string(xml.c_str());
        a->PostToTable(doc.document_element());
    };
    // No variable called none exists, so branch stays null and is missing from the expected text.
    post("<x table=\"p\" primary=\"code\"><code>K'1</code><note>:note</note><qty>:qty</qty><branch>:none</branch></x>");
    EXPECT_EQ(Rows("p"), "1: K'1|2500.00|first");
    EXPECT_NE(Scalar("select pid from p"), "");
    Var("note", 'c', "second");
    // The node has no qty this time, and the update leaves the stored 2500.00 as it is.
    post("<x table=\"p\" primary=\"code\"><code>K'1</code><note>:note</note></x>");
    EXPECT_EQ(Rows("p"), "1: K'1|2500.00|second");

    // No row has the code K2 and appending is switched off, so nothing is written. The next node
    // names no table and is passed over without an error.
    post("<x table=\"p\" primary=\"code\" noappend=\"True\"><code>K2</code><note>new</note></x>");
    post("<x primary=\"code\"><code>K3</code></x>");
    EXPECT_EQ(Scalar("select count(*) from p"), "1");

    EXPECT_NE(ErrorOf([&] { post("<x table=\"p;delete from p\"><code>K3</code></x>"); }), "");
    EXPECT_NE(ErrorOf([&] { post("<x table=\"p\" primary=\"code=code or 1\"><code>K3</code></x>"); }), "");
    EXPECT_EQ(Scalar("select count(*) from p"), "1");
}

// An unreadable date key is logged and read as the dummy date in the update's condition;
// the key's own column is still refused by the dataset, so nothing is written.
TEST_P(CopyToTable, AnUnreadableDateKeyIsLogged) {
    Exec("insert into p (pid, code, docdate) values (1, 'old', '1900-01-01')");
    Var("day", 'd', "31/02/2024x");
    pugi::xml_document doc;
    doc.load_string("<x table=\"p\" primary=\"docdate\"><docdate>:day</docdate></x>");
    EXPECT_NE(ErrorOf([&] { a->PostToTable(doc.document_element()); }), "");
    EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\PostToTable - "), std::string::npos) << ErrorLog();
    // The failure reaches the caller as an exception, and the action's own error field stays
    // empty.
    EXPECT_EQ(a->Error_msg, "");
}

}  // namespace
}  // namespace kv
