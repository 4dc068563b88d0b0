/*
 * Drives ExecSQL, GetOneRecord and GetBOMXML on PostgreSQL and MariaDB and compares the XML they
 * answer, often down to the last character. The fixture opens a session for the server under test
 * and fills table t with three rows before a test body runs. That create has no drop before it, so
 * each session must start without a table t, and a test is free to change the rows. Where the
 * returned document can't prove an effect, a test reads the table back with Scalar or searches the
 * trace.
 */
#include <gtest/gtest.h>

#include "KvProviderSession.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

using test::Server;
using test::StoreSession;
using test::Text;

class SqlService : public ::testing::TestWithParam<Server> {
protected:
    // The rows cover the conversions: row 1 has a time of day and a character that XML must
    // escape, row 2 a midnight timestamp and a null text, row 3 a null timestamp. The column name
    // pointorder contains the letters "into", which the keyword test relies on.
    SqlService() : s(GetParam()) {
        s.Exec("create table t (a integer primary key, b timestamp null, c varchar(20), pointorder integer)");
        s.Exec("insert into t values (1, '2024-03-05 14:07:09', 'x<y', 10), (2, '2024-03-06 00:00:00', null, 20), "
               "(3, null, 'z', 30)");
    }

    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    int Count(const std::string& text, const std::string& part) const {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    StoreSession s;
    // Bound to the store inside s, so s must stay declared above it: members are initialised in
    // declaration order.
    TKvProvider& p = *s.store;
};

TEST_P(SqlService, QueryAnswersSchemaWithTypeLettersAndRowsAsText) {
    // The last argument decides whether rows are returned. With true there is a data element even
    // for an empty result; with false the answer ends after the schema.
    auto doc = p.ExecSQL("select a, b, c from t order by a", "", "", true);
    // A midnight time is left out of the date text, so row 2 reads 06/03/2024 while row 1 keeps
    // 14:07:09. Nulls become empty elements, not missing ones.
    EXPECT_EQ(Text(*doc),
              "<root><schema><a type=\"n\"/><b type=\"d\"/><c type=\"c\"/></schema><data>"
              "<row><a>1</a><b>05/03/2024 14:07:09</b><c>x&lt;y</c></row>"
              "<row><a>2</a><b>06/03/2024</b><c/></row>"
              "<row><a>3</a><b/><c>z</c></row></data></root>");
    EXPECT_EQ(Text(*p.ExecSQL("SELECT a FROM t WHERE a > 5", "", "", true)),
              "<root><schema><a type=\"n\"/></schema><data/></root>");
    EXPECT_EQ(Text(*p.ExecSQL("select a from t", "", "", false)), "<root><schema><a type=\"n\"/></schema></root>");
}

TEST_P(SqlService, QueryOrStatementByFirstKeywordAndWholeIntoToken) {
    struct Case {
        std::string sql;
        bool query;
    };
    // Leading blanks, line breaks, upper case and a with clause must still count as queries.
    // "into" inside a column name or a string literal must not turn a select into a statement.
    const Case cases[] = {
        {"select a from t where a = 1", true},
        {"  select a from t where a = 1", true},
        {"select\na from t where a = 1", true},
        {"\r\n\tSELECT a FROM t WHERE a = 1", true},
        {"with w as (select a from t) select a from w where a = 1", true},
        {"select a, pointorder from t where a = 1", true},
        {"select a from t where c <> 'into' and a = 1", true},
        {"update t set pointorder = pointorder + 1 where a = 1", false},
    };
    for (const Case& c : cases) {
        auto doc = p.ExecSQL(c.sql, "", "", true);
        if (c.query)
            EXPECT_NE(Text(*doc).find("<data><row><a>1</a>"), std::string::npos) << c.sql << ": " << Text(*doc);
        else
            EXPECT_EQ(Text(*doc), "<root/>") << c.sql;
    }
    // The seed value 10 plus 1 gives 11, so the update ran exactly once.
    EXPECT_EQ(s.Scalar("select pointorder from t where a = 1"), "11");
    // A select with an INTO clause is a statement on this kind (and on Oracle).
    const std::string into = GetParam() == Server::PostgreSQL ? "select a, c into t2 from t"
                                                             : "select c from t where a = 1 into @v";
    EXPECT_EQ(Text(*p.ExecSQL(into, "", "", true)), "<root/>");
}

TEST_P(SqlService, PositionalParametersStopAtTheFirstEmptyPiece) {
    // The third argument holds the values and the fourth one type letter for each: 1 is bound as n
    // and z as c, which finds rows 1 and 3.
    auto doc = p.ExecSQL("select a from t where a = :x or c = :y order by a", "1,z", "nc", true);
    EXPECT_NE(Text(*doc).find("<row><a>1</a></row><row><a>3</a></row>"), std::string::npos) << Text(*doc);
    // "3,,1": the empty piece ends the list, so the third value is never bound.
    EXPECT_EQ(Text(*p.ExecSQL("select a from t where a = :x", "3,,1", "nnn", true)),
              "<root><schema><a type=\"n\"/></schema><data><row><a>3</a></row></data></root>");
    // Two values for a single parameter raise, and so does text that is no number under the letter
    // n.
    EXPECT_THROW(p.ExecSQL("select a from t where a = :x", "1,2", "nn", true), Exception);
    EXPECT_THROW(p.ExecSQL("select a from t where a = :x", "one", "n", true), Exception);
}

TEST_P(SqlService, DeterministicFailureRaisesAtOnceWithAFreshDocumentPerAttempt) {
    try {
        // The seed already holds key 1, so the server refuses this row every time and another
        // attempt could not succeed.
        p.ExecSQL("insert into t (a) values (1)", "", "", true);
        FAIL() << "duplicate key accepted";
    } catch (const Exception& e) {
        // The prefix "SQL Error" belongs to the trace; the exception carries a message without it.
        EXPECT_EQ(e.Message().find("SQL Error"), std::string::npos);
        EXPECT_FALSE(e.Message().empty());
    }
    EXPECT_EQ(Count(s.Trace(), "SQL Error - "), 1) << "a failure that is no lost connection is not tried again";
    // The next call starts from an empty document.
    EXPECT_EQ(Text(*p.ExecSQL("select a from t where a = 2", "", "", false)),
              "<root><schema><a type=\"n\"/></schema></root>");
}

TEST_P(SqlService, UnaliasedExpressionIsAClearXmlNameError) {
    // PostgreSQL names a count(*) column "count", which is a valid XML name, so it takes an
    // unnamed sum to provoke the error there. MariaDB uses the expression text itself as the
    // column name.
    const std::string sql = GetParam() == Server::PostgreSQL ? "select 1 + a from t" : "select count(*) from t";
    try {
        p.ExecSQL(sql, "", "", true);
        FAIL() << sql;
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("alias"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Text(*p.ExecSQL("select count(*) as n from t", "", "", true)),
              "<root><schema><n type=\"n\"/></schema><data><row><n>3</n></row></data></root>");
}

TEST_P(SqlService, GetOneRecordAnswersRowsUnderTheRootAndRaisesUnchanged) {
    EXPECT_EQ(Text(*p.GetOneRecord("select a, c from t order by a", "", "", "")),
              "<root><row><a>1</a><c>x&lt;y</c></row><row><a>2</a><c/></row><row><a>3</a><c>z</c></row></root>");
    EXPECT_EQ(Text(*p.GetOneRecord("select c from t where a = :a", "3", "n", "key")),
              "<root><row><c>z</c></row></root>");
    // A statement is carried out as well and answers a bare root; one of three rows is gone
    // afterwards, leaving 2.
    EXPECT_EQ(Text(*p.GetOneRecord("delete from t where a = 3", "", "", "")), "<root/>");
    EXPECT_EQ(s.Scalar("select count(*) from t"), "2");
    EXPECT_THROW(p.GetOneRecord("select nosuch from t", "", "", ""), Exception);
}

TEST_P(SqlService, BomDocumentIsTheStoredPropertiesDocumentBomOrAnEmptyRoot) {
    auto doc = p.GetBOMXML();
    ASSERT_TRUE(doc);
    // In pugixml a missing child is a null node, for which empty() is true, so this line holds for
    // a bare root.
    EXPECT_TRUE(doc->document_element().child("mrp").empty());
    // The row is added after the first GetBOMXML call, so the second call must read the table
    // again to find it.
    s.Exec("insert into kvprops (name, blobno, props) values ('bom', 1, '<root><mrp><getstock>x</getstock></mrp></root>')");
    EXPECT_EQ(std::string(p.GetBOMXML()->document_element().child("mrp").child_value("getstock")), "x");
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlService, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
