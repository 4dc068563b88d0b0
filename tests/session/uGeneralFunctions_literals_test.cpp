#include <gtest/gtest.h>

#include <string>

#include "session/uGeneralFunctions.h"
#include "support/TestDatabase.h"

namespace kv {
namespace {

// Values that end a literal, break a line or mean something to an escape rule.
const std::string kAwkwardTexts[] = {
    "O'Brien",
    "two\nlines",
    "cr\r\nlf",
    "tab\there",
    "back\\slash \\' \\n",
    "\n",
    "'; drop table t; --",
    "\t'\\\r",
    std::string(5000, 'x') + "\n" + std::string(5000, 'y'),
};

bool OnOneLineWithoutEscapes(const std::string& sql) {
    return sql.find_first_of("\r\n\t\\") == std::string::npos;
}

// Inserts every awkward text as a literal of `kind` and reads it back.
template <class Database>
void ExpectTextsArriveUnchanged(const Database& db, const std::string& kind) {
    TGeneralFunctions gf;
    int n = 0;
    for (const std::string& text : kAwkwardTexts) {
        const std::string row = std::to_string(++n);
        const std::string sql = "insert into t values (" + row + "," + gf.SqlTextLiteral(kind, text) + ")";
        EXPECT_TRUE(OnOneLineWithoutEscapes(sql)) << sql;
        db.Exec(sql);
        EXPECT_EQ(db.Scalar("select v from t where n=" + row), text);
    }
}

TEST(TGeneralFunctionsLiterals, TextsArriveUnchangedOnPostgreSQL) {
    test::PgTestDatabase db;
    db.Exec("create table t (n int, v text)");
    ExpectTextsArriveUnchanged(db, "postgre");
    db.Exec("insert into t values (0," + TGeneralFunctions().SqlTextLiteral("postgre", "Grüße ☃") + ")");
    EXPECT_EQ(db.Scalar("select v from t where n=0"), "Grüße ☃");
}

TEST(TGeneralFunctionsLiterals, TextsArriveUnchangedOnMariaDB) {
    test::MyTestDatabase db;
    db.Exec("create table t (n int, v longtext) character set utf8mb4");
    ExpectTextsArriveUnchanged(db, "mariadb");
}

TEST(TGeneralFunctionsLiterals, FormsPerDatabaseKind) {
    TGeneralFunctions gf;
    struct Case {
        const char* kind;
        const char* prefix;
        const char* text;
        const char* expected;
    } cases[] = {
        {"postgre", "", "it's", "'it''s'"},
        {"postgre", "", "", "''"},
        {"oracle", "", "a\nb", "'a'||chr(10)||'b'"},
        {"postgre", "", "\tx\\", "chr(9)||'x'||chr(92)"},
        {"mysql", "", "a\r\n", "concat('a',char(13 using utf8mb4),char(10 using utf8mb4))"},
        {"ms sql", "N", "a\nb", "N'a'+nchar(10)+N'b'"},
        {"ms sql", "", "a\nb", "'a'+char(10)+'b'"},
        {"access", "", "a\nb", "'a'&chr(10)&'b'"},
    };
    for (const Case& c : cases) {
        gf.MsSql_Unicode_Char = c.prefix;
        EXPECT_EQ(gf.SqlTextLiteral(c.kind, c.text), c.expected) << c.kind << " " << c.text;
    }
}

// A list passes only when each item is exactly the literal the kind's helper writes, so
// that pasting it as it is can never end a literal or add words.
TEST(TGeneralFunctionsLiterals, AListOfLiteralsIsRecognisedOnlyInTheKindsOwnForm) {
    TGeneralFunctions gf;
    struct Case {
        const char* kind;
        std::string list;
        bool literals;
    } cases[] = {
        {"postgre", "'a','b''c'", true},
        {"postgre", " 'a' , ''", true},
        {"postgre", "'a\\'||chr(10)", false},  // a backslash the helper writes by its code
        {"postgre", "'a'||chr(92)", true},
        {"postgre", "'a,b','c)'", true},
        {"mysql", "'a\\'", false},
        {"mysql", "concat('a',char(92 using utf8mb4)),'b'", true},
        {"mysql", "concat('a'),'b'", false},
        {"mysql", "'a'||chr(92)", false},
        {"postgre", "", false},
        {"postgre", "'a',", false},
        {"postgre", "'a' or 1=1", false},
        {"postgre", "'a'),('b'", false},
        {"postgre", "a,b", false},
        {"postgre", "\\'", false},  // a quote left open
        {"postgre", "'a',chr(92", false},
        {"postgre", "1,2", false},
        {"postgre", "'a'||chr(65)", false},  // the helper writes an A as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(gf.IsSqlTextLiteralList(c.kind, c.list), c.literals) << c.kind << " " << c.list;
    for (const char* kind : {"postgre", "mysql", "ms sql", "access", "oracle"})
        for (const std::string& text : kAwkwardTexts) {
            const std::string list = gf.SqlTextLiteral(kind, text) + "," + gf.SqlTextLiteral(kind, "x");
            EXPECT_TRUE(gf.IsSqlTextLiteralList(kind, list)) << kind << " " << list.substr(0, 60);
        }
}

TEST(TGeneralFunctionsLiterals, NumbersAreRewrittenOnlyWhenTheyReadAsNumbers) {
    TGeneralFunctions gf;
    struct Case {
        const char* separator;
        const char* value;
        const char* literal;  // nullptr: not a number
    } cases[] = {
        {".", "12.50", "12.50"},      {".", " -3 ", "-3"},      {".", "+.5", "0.5"},
        {".", "7.", "7"},             {".", "1e3", "1e3"},      {".", "123456789012345678901234567890", "123456789012345678901234567890"},
        {",", "12,5", "12.5"},        {".", "12,5", nullptr},   {".", "abc", nullptr},
        {".", "1;drop table t", nullptr}, {".", "1,234.50", nullptr}, {".", "", nullptr},
        {".", "0x10", nullptr},       {".", "1e999", nullptr},  {".", "nan", nullptr},
        {".", ".", nullptr},          {".", " - ", nullptr},    {".", "+-1", nullptr},
        {".", "1 2", nullptr},        {".", "\t1", nullptr},    {".", "1..2", nullptr},
        // The forms that are their own literal, and their neighbours that are not.
        {".", "-12.50", "-12.50"},    {".", "0012", "0012"},    {".", "-.5", "-0.5"},
        {".", "5.", "5"},             {".", "-", nullptr},      {".", "1.5.", nullptr},
        {".", "1.5 ", "1.5"},         {".", "--1", nullptr},    {".", "1.-5", nullptr},
        {",", "12.5", nullptr},       {",", "-12", "-12"},
    };
    for (const Case& c : cases) {
        gf.LocDecimalSeparator = c.separator;
        std::string literal = "unchanged";
        EXPECT_EQ(gf.TrySqlNumber(c.value, literal), c.literal != nullptr) << c.value;
        EXPECT_EQ(literal, c.literal ? c.literal : "unchanged") << c.value;
        EXPECT_EQ(gf.IsSqlNumber(c.value), c.literal != nullptr) << c.value;
    }
    // Digits alone do not make a number a double can hold.
    gf.LocDecimalSeparator = ".";
    EXPECT_FALSE(gf.IsSqlNumber("1" + std::string(400, '0')));
    EXPECT_FALSE(gf.IsSqlNumber("0." + std::string(400, '0') + "1"));
    EXPECT_TRUE(gf.IsSqlNumber("0." + std::string(400, '0')));

    // The value may be read from the literal's own string, as the statement builders do.
    gf.LocDecimalSeparator = ".";
    std::string inPlace = " -.5 ";
    ASSERT_TRUE(gf.TrySqlNumber(inPlace, inPlace));
    EXPECT_EQ(inPlace, "-0.5");
}

}  // namespace
}  // namespace kv
