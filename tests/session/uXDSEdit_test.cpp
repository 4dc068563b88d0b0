/*
 * Checks the statement texts that TXDSEdit builds, without any database. Append or Edit starts a
 * statement, Submit, SubmitSame and SubmitNull add its columns, and GenerateInsertQuery returns
 * the text. One object is used for many statements in a row, so the tests also show that no column
 * of an earlier statement gets into a later one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "session/uXDSEdit.h"

namespace kv {
namespace {

// Members are built in this order, and ds takes gf in its constructor, so gf must stay first.
struct PgEdit {
    TGeneralFunctions gf;
    TXDSEdit ds{gf, "postgre"};
    // The date template is set after ds has been built but before the first Submit; the date text
    // takes the place of :value.
    PgEdit() { gf.DbDateString = "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')"; }
};

TEST(TXDSEdit, InsertAndUpdateTextsOfTheSubmittedColumns) {
    PgEdit e;
    e.ds.Append("t");
    e.ds.Submit("A", "1", "n");
    e.ds.Submit("b", "x", "c");
    // Column names come out in lower case. Numbers are written bare and texts in quotes.
    EXPECT_EQ(e.ds.GenerateInsertQuery("t"), "insert into t (a,b) values (1,'x');");
    e.ds.Edit("t", "id=5");
    e.ds.Submit("a", "1", "n");
    e.ds.Submit("b", "y", "c");
    e.ds.Submit("A", "2", "N");  // a second submission keeps the first position
    // After Edit the same call returns an update, which ends without a semicolon, unlike the
    // insert. The second value for A replaces the first, so a=2 still stands before b.
    EXPECT_EQ(e.ds.GenerateInsertQuery("t"), "update t set a=2,b='y' where id=5");
    EXPECT_TRUE(e.ds.Editing());
    EXPECT_EQ(e.ds.GetTable(), "t");
}

// Statements of one edit submit their columns in orders and spellings that change
// from one to the next; each keeps its own columns, once each, in its own order.
TEST(TXDSEdit, ColumnsOfEachStatementWhateverTheOrderBefore) {
    PgEdit e;
    const std::vector<std::vector<std::string>> statements = {
        {"Id", "Qty", "Rate"}, {"Id", "Qty", "Rate"}, {"Id", "Rate", "QTY"}, {"id", "Qty"},
        {"Id", "Qty", "Rate", "Extra"}, {"Rate", "Id", "Rate"}, {"Id", "Qty", "Rate"},
    };
    // Values are numbered by place of submission. In {"Rate", "Id", "Rate"} the third value
    // overwrites the first without moving the column, which gives (rate,id) with (3,2).
    const char* expected[] = {
        "insert into t (id,qty,rate) values (1,2,3);", "insert into t (id,qty,rate) values (1,2,3);",
        "insert into t (id,rate,qty) values (1,2,3);", "insert into t (id,qty) values (1,2);",
        "insert into t (id,qty,rate,extra) values (1,2,3,4);", "insert into t (rate,id) values (3,2);",
        "insert into t (id,qty,rate) values (1,2,3);",
    };
    for (std::size_t i = 0; i < statements.size(); ++i) {
        e.ds.Append("t");
        for (std::size_t c = 0; c < statements[i].size(); ++c)
            e.ds.Submit(statements[i][c], std::to_string(c + 1), "n");
        EXPECT_EQ(e.ds.GenerateInsertQuery("t"), expected[i]) << i;
    }
    // Statements of two tables in turn, as a header and its rows.
    for (int round = 0; round < 2; ++round) {
        // Both tables have a qty column but at different positions, so an order remembered from
        // one table would show up in the other's text.
        e.ds.Append("u");
        e.ds.Submit("B", "1", "n");
        e.ds.Submit("Qty", "2", "n");
        EXPECT_EQ(e.ds.GenerateInsertQuery("u"), "insert into u (b,qty) values (1,2);");
        e.ds.Append("t");
        e.ds.Submit("QTY", "1", "n");
        e.ds.Submit("Id", "2", "n");
        EXPECT_EQ(e.ds.GenerateInsertQuery("t"), "insert into t (qty,id) values (1,2);");
    }
}

TEST(TXDSEdit, SubmitSameCopiesAColumnOfTheStatement) {
    PgEdit e;
    e.ds.Append("t");
    e.ds.Submit("CreatedOn", "05/03/2024 14:07:09", "d");
    // The source column must already be submitted. The copy takes over its type as well as its
    // value: the text has to equal the one built below with two date submissions.
    e.ds.SubmitSame("modifiedon", "CreatedOn");
    const std::string same = e.ds.GenerateInsertQuery("t");
    e.ds.Append("t");
    e.ds.Submit("CreatedOn", "05/03/2024 14:07:09", "d");
    e.ds.Submit("modifiedon", "05/03/2024 14:07:09", "d");
    EXPECT_EQ(same, e.ds.GenerateInsertQuery("t"));
    // Append empties the column list, so the CreatedOn of the statement before can no longer be
    // copied.
    e.ds.Append("t");
    EXPECT_THROW(e.ds.SubmitSame("modifiedon", "CreatedOn"), Exception);  // not in this statement
}

TEST(TXDSEdit, EmptyValuesByTypeAndStatement) {
    PgEdit e;
    for (bool insert : {true, false}) {
        if (insert)
            e.ds.Append("t");
        else
            e.ds.Edit("t", "");
        // An empty text is null in an insert but '' in an update. An empty number is 0 and an
        // empty date null in both, and SubmitNull writes null without needing a type. The empty
        // condition given to Edit leaves out the where clause.
        e.ds.Submit("c", "", "c");
        e.ds.Submit("n", "", "n");
        e.ds.Submit("d", "", "d");
        e.ds.SubmitNull("x");
        EXPECT_EQ(e.ds.GenerateInsertQuery("t"), insert ? "insert into t (c,n,d,x) values (null,0,null,null);"
                                                        : "update t set c='',n=0,d=null,x=null");
    }
}

TEST(TXDSEdit, DatesGoThroughTheKindsDateExpression) {
    PgEdit e;
    e.ds.Append("t");
    // The value is written with the object's own format settings, the form that Submit reads back,
    // and comes out as day/month/year with a full time inside the template.
    e.ds.Submit("d", DateTimeToStr(EncodeDate(2026, 3, 5) + EncodeTime(14, 30, 0, 0), e.gf.FormatSettings), "d");
    EXPECT_EQ(e.ds.GenerateInsertQuery("t"),
              "insert into t (d) values (to_timestamp('05/03/2026 14:30:00','dd/mm/yyyy hh24:mi:ss'));");
}

// Numbers stand in the statement without quotes, so text that is not wholly a number would become
// part of the SQL. Submit therefore checks the value first and throws, with the field and the
// value in the message.
TEST(TXDSEdit, ValuesThatAreNoNumberOrDateAreRefusedAndNotRecorded) {
    PgEdit e;
    e.ds.Append("t");
    e.ds.Submit("a", "1", "n");
    struct Case {
        const char* type;
        const char* value;
        const char* message;
    } cases[] = {
        {"n", "1); drop table t; --", "Field qty: '1); drop table t; --' is not a valid number"},
        {"n", "12abc", "Field qty: '12abc' is not a valid number"},
        {"d", "31/02/2026x", "Field qty: '31/02/2026x' is not a valid date"},
    };
    for (const Case& c : cases) {
        try {
            e.ds.Submit("qty", c.value, c.type);
            ADD_FAILURE() << c.value;
        } catch (const EConvertError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // Only the column accepted before the refusals is there; qty left no trace, and the statement
    // could still be finished.
    EXPECT_EQ(e.ds.GenerateInsertQuery("t"), "insert into t (a) values (1);");
}

}  // namespace
}  // namespace kv
