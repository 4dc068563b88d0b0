/*
 * Checks what the recorder answers or refuses for queries, and what it logs when declared failures
 * strike, with each test declaring everything on a recorder of its own before running statements.
 */
#include <gtest/gtest.h>

#include "support/StatementRecorder.h"

namespace kv::test {
namespace {

std::vector<std::string> Column(const db::Result& r, int column) {
    std::vector<std::string> values;
    for (const auto& row : r.rows) values.push_back(row[column].value_or("<null>"));
    return values;
}

TEST(StatementRecorder, AnswersFromDeclaredTablesAndRefusesWhatIsNotThere) {
    StatementRecorder rec(db::Backend::ODBC);
    rec.DeclareTable("tstructs", {"name", "caption"}, {{"sinv", "Sales"}, {"pord", "Purchase"}});
    // The doubled blanks here and the capitals in the later query both normalise to select
    // database() as answer, so the two texts meet.
    rec.Answer("select  database()  as answer", {"answer"}, {{"proj"}});
    const auto all = rec.Query("Select * from [TSTRUCTS]");
    EXPECT_EQ(all->ColumnCount(), 2);
    EXPECT_EQ(Column(*all, 1), (std::vector<std::string>{"Sales", "Purchase"}));
    // blobno is no declared column, but its condition is not evaluated, so both rows come back.
    const auto names = rec.Query("select caption from velmar.tstructs where blobno=1");
    EXPECT_EQ(Column(*names, 0), (std::vector<std::string>{"Sales", "Purchase"}));
    EXPECT_EQ(rec.Query("select * from tstructs where 1=2")->RowCount(), 0);
    EXPECT_EQ(Column(*rec.Query("SELECT DATABASE() AS answer"), 0), (std::vector<std::string>{"proj"}));
    EXPECT_THROW(rec.Query("select * from kvusers"), db::Error);
    EXPECT_THROW(rec.Query("select props from tstructs"), db::Error);
    EXPECT_THROW(rec.Query("select count(*) from tstructs t join kvusers u on 1=1 group by t.name"), db::Error);
}

TEST(StatementRecorder, RecordsInOrderAndFailsTheChosenStatements) {
    StatementRecorder rec(db::Backend::Oracle);
    rec.FailAt(2, "second refused", "", 955);
    rec.FailWhen("DROP  table", "no such table", "42S02", 942);
    rec.Execute("create table a (x number)");
    try {
        rec.Execute("create table b (x number)");
        FAIL() << "the second statement must be refused";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.Message(), "second refused");
        EXPECT_EQ(e.Code(), 955);
    }
    // dual was not declared, so this fails as a missing table; being a query, it is logged yet
    // leaves the count of executed statements at 2.
    EXPECT_THROW(rec.Query("select * from dual"), db::Error);
    EXPECT_THROW(rec.Execute("drop table a"), db::Error);
    rec.StartTransaction();
    rec.Commit();
    EXPECT_EQ(rec.Executed(), (std::vector<std::string>{"create table a (x number)", "create table b (x number)",
                                                       "drop table a"}));
    // Three executed statements, one query, the start and the commit make six, with the query at
    // index 2 and the commit at 5.
    ASSERT_EQ(rec.Entries().size(), 6u);
    EXPECT_EQ(rec.Entries()[2].kind, StatementRecorder::EntryKind::Query);
    EXPECT_EQ(rec.Entries()[5].kind, StatementRecorder::EntryKind::Commit);
}

}  // namespace
}  // namespace kv::test
