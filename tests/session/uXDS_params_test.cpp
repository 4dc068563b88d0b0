/*
 * Checks how parameter and field texts become typed values, first on bare value objects and then
 * through a TXDS on a three-row PostgreSQL table. A statement is set first, its parameters are
 * bound by position with a type letter, and the opened row shows which values the server received.
 * Date parameters also change the statement itself, and the dataset remembers which ones it has
 * wrapped until it is closed.
 */
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "session/uXDS.h"
#include "SessionRecord.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace kv {
namespace {

class TXDSParams : public ::testing::Test {
protected:
    TXDSParams() {
        test::OpenPgRecord(record, pg.name());
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        // For a text value the placeholder is replaced inside the quotes; for a bound parameter
        // the quotes go too, giving to_timestamp(:d,...).
        gf.DbDateString = "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')";
        gf.dbdateformat = "dd/mm/yyyy";
        pg.Exec("create table t (id int, born timestamp, note varchar(20))");
        // Row 2 holds the date that stands in for an unreadable one, so a fallback binding finds
        // exactly 'b'. The null date of row 3 equals nothing.
        pg.Exec("insert into t values (1, '2024-03-05 14:07:09', 'a'), (2, '1900-01-01', 'b'), (3, null, 'c')");
    }

    std::string ErrorLog() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }

    test::TempDir dir;
    test::PgTestDatabase pg;
    TGeneralFunctions gf;
    TConnection record;
};

TEST_F(TXDSParams, TypedViewsOfFieldsAndTheirEmptyValues) {
    TXValue v;
    v.gf = &gf;
    struct Case {
        const char* text;
        int integer;
        double number;
        TDateTime date;
    } cases[] = {{"", 0, 0, EncodeDate(1900, 1, 1)}, {"42", 42, 42, EncodeDate(1900, 1, 1)}};
    for (const Case& c : cases) {
        v.value = c.text;
        EXPECT_EQ(v.AsInteger(), c.integer);
        EXPECT_DOUBLE_EQ(v.AsFloat(), c.number);
        if (v.value.empty()) {
            EXPECT_DOUBLE_EQ(v.AsDate(), c.date);
            EXPECT_DOUBLE_EQ(v.AsDateTime(), c.date);
        }
    }
    v.value = "x1";
    EXPECT_THROW(v.AsInteger(), EConvertError);
    v.value = "05/03/2024 14:07:09";
    EXPECT_DOUBLE_EQ(v.AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));

    TXField f;
    f.gf = &gf;
    f.Connection = &record;
    std::string stored;
    // Stands in for the row: it records the text a setter passes on, so an unchanged value shows
    // that the setter did not write.
    f.XSetValue = [&stored](const std::string&, const std::string& value) { stored = value; };
    for (const char* text : {"t", "T"}) {
        f.value = text;
        EXPECT_TRUE(f.AsBoolean()) << text;
    }
    // Only the letter t in either case counts as true here; the usual spellings of true do not.
    for (const char* text : {"true", "1", ""}) {
        f.value = text;
        EXPECT_FALSE(f.AsBoolean()) << text;
    }
    f.SetAsBoolean(true);
    EXPECT_EQ(f.value, "t");
    EXPECT_EQ(stored, "") << "a flag changes the text, not the row";
    f.SetAsString("abc");
    EXPECT_EQ(stored, "abc");
    f.SetAsDateTime(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
    EXPECT_EQ(stored, "05/03/2024 14:07:09");

    // A field passes on the plain date text, but a parameter passes the whole database expression,
    // and a date without a time gets 00:00:00.
    TXParam p;
    p.gf = &gf;
    p.Connection = &record;
    p.XSetValue = [&stored](const std::string&, const std::string& value) { stored = value; };
    p.SetAsDateTime(EncodeDate(2024, 3, 5));
    EXPECT_EQ(stored, "to_timestamp('05/03/2024 00:00:00','dd/mm/yyyy hh24:mi:ss')");
}

TEST_F(TXDSParams, DateNumberAndTextParametersBindOnTheServer) {
    TXDS x("xds1", &record, &gf);
    // The quoted ':d' is text and not a parameter, so three names are found and the rewriting
    // leaves it alone.
    x.SetSqlText("select note from t where born = :d and id > :n and note <> :c and to_char(born,'hh24:mi:ss') <> ':d'");
    const TStringList& names = x.GetParamNames();
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names[0], "d");
    EXPECT_EQ(names[2], "c");
    x.AssignParam(0, "05/03/2024 14:07:09", "D");
    // The empty number binds 0, so id > 0 lets row 1 through.
    x.AssignParam(1, "", "n");
    x.AssignParam(2, "z", "c");
    EXPECT_EQ(x.SqlText(), "select note from t where born = to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss') and id > :n and "
                           "note <> :c and to_char(born,'hh24:mi:ss') <> ':d'");
    x.open();
    EXPECT_EQ(x.fieldbyname("note")->value, "a");
    EXPECT_EQ(ErrorLog(), "") << "an empty number is 0 without an error line";
    EXPECT_THROW(x.AssignParam(3, "1", "n"), Exception) << "a position the statement lacks";
}

TEST_F(TXDSParams, UnreadableNumbersAndDatesBindZeroAndTheFirstOf1900WithAnErrorLine) {
    TXDS x("xds1", &record, &gf);
    x.SetSqlText("select note from t where born = :d and id > :n");
    x.AssignParam(0, "not a date", "d");
    x.AssignParam(1, "abc", "n");
    x.open();
    EXPECT_EQ(x.fieldbyname("note")->value, "b");
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("\\uXDS\\DAssignParam - 'not a date'"), std::string::npos) << log;
    EXPECT_NE(log.find("\\uXDS\\DAssignParam - 'abc'"), std::string::npos) << log;
}

TEST_F(TXDSParams, DateRewritingWrapsWholeParametersOnce) {
    TXDS x("xds1", &record, &gf);
    // The name p1 is also the start of p10, and it is followed in turn by a space, a bracket and
    // the end of the text. Upper-case :P1 is matched and comes out in lower case, and the line
    // break is folded away.
    const std::string sql = "select * from t where a = :p1 and b = :p10 and (c = :p1)\n and d = :P1";
    EXPECT_EQ(x.RewriteDateParam(sql, "p1"),
              "select * from t where a = to_timestamp(:p1,'dd/mm/yyyy hh24:mi:ss') and b = :p10 and "
              "(c = to_timestamp(:p1,'dd/mm/yyyy hh24:mi:ss')) and d = to_timestamp(:p1,'dd/mm/yyyy hh24:mi:ss')");
    // Wrapped names are kept between commas, which stops a second wrapping of the same parameter
    // in any letter case until close() empties the list.
    EXPECT_EQ(x.kvp_dateparams, ",:p1,");
    EXPECT_EQ(x.RewriteDateParam(sql, "P1"), sql) << "once between two closes";
    x.close();
    // A statement that already calls to_timestamp is left as written, even for another parameter,
    // and the list holds a marker instead of names.
    EXPECT_EQ(x.RewriteDateParam("select 1 where to_timestamp(:a, 'yyyy') = :b", "b"),
              "select 1 where to_timestamp(:a, 'yyyy') = :b");
    EXPECT_EQ(x.kvp_dateparams, "kvp_olddateformat");
    x.close();

    // In this mode the wrapping leaves no name in the list; a parameter already inside
    // to_timestamp is recognised from the statement text.
    gf.datemode = "8907mode";
    EXPECT_EQ(x.RewriteDateParam("a = :p1 and b = :p10", "p1"),
              "a = to_timestamp(:p1,'dd/mm/yyyy hh24:mi:ss') and b = :p10")
        << "a longer name is left whole";
    EXPECT_EQ(x.RewriteDateParam("a = to_timestamp(:p1,'x')", "p1"), "a = to_timestamp(:p1,'x')");
    EXPECT_EQ(x.kvp_dateparams, ",");
}

TEST_F(TXDSParams, OldDateFormatBindsTheKindsDatePattern) {
    TXDS x("xds1", &record, &gf);
    // The statement brings its own to_timestamp, so the value is bound in dbdateformat and loses
    // its time.
    x.SetSqlText("select note from t where born::date = to_timestamp(:d,'dd/mm/yyyy')::date");
    x.AssignParam(0, "05/03/2024 14:07:09", "d");
    EXPECT_EQ(x.parambyname("d")->value, "05/03/2024");
    x.open();
    EXPECT_EQ(x.fieldbyname("note")->value, "a");
}

TEST_F(TXDSParams, BufferedCopyClosesOnlyWhenAValueChanges) {
    TXDS x("xds1", &record, &gf);
    x.Setbuffered(true);
    x.CDS->SetSql("select count(*) as v from t where id >= :n");
    x.AssignParam(0, "2", "n");
    x.open();
    EXPECT_EQ(x.CDS->FieldValue(0).value_or(""), "2");
    x.AssignParam(0, "2", "n");
    EXPECT_TRUE(x.CDS->Active()) << "the same value keeps the result";
    // Closing on a changed value forces the next open to run the query again instead of showing
    // the count for 2.
    x.AssignParam(0, "3", "n");
    EXPECT_FALSE(x.CDS->Active());
    x.ClearParams();
    EXPECT_FALSE(x.CDS->ParamBound(0));
}

TEST_F(TXDSParams, FieldTypeLetters) {
    TXDS x("xds1", &record, &gf);
    x.SetSqlText("select id, born, note, 1.5::float8 as f from t");
    x.open();
    EXPECT_EQ(x.GetFieldType("id"), "n");
    EXPECT_EQ(x.GetFieldType("f"), "n");
    EXPECT_EQ(x.GetFieldType("born"), "d");
    EXPECT_EQ(x.GetFieldType("note"), "c");
}

}  // namespace
}  // namespace kv
