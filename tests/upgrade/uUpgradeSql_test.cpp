/*
 * Checks how Oracle upgrade texts become PostgreSQL and MySQL texts, and how a server's refusal of
 * such a text is judged. One case table serves three tests: the first compares translations with
 * the expected strings, and the next two execute those same strings on PostgreSQL and MariaDB, so
 * an expected form has to satisfy both the translator and the server. The remaining tests need no
 * database: they feed literal texts, states and codes to the functions and compare the answers.
 */
#include <gtest/gtest.h>

#include "support/TestDatabase.h"
#include "upgrade/uUpgradeRecord.h"
#include "upgrade/uUpgradeSql.h"

namespace kv {
namespace {

// The expected texts are exact down to case and spacing. "ALTER TABLE t1 DROP (J,K)" keeps its
// capitals at the front and the names as written, while the rewritten part comes out as lower-case
// "drop column J, drop column K".
struct Case {
    const char* oracle;
    const char* postgres;
    const char* mysql;
};

// In order: each output runs after the ones before it on one database of each server.
const Case kCases[] = {
    {"create table t1 (a varchar2(10 BYTE), b number(5,2), c NUMBER, d Nclob, e clob, f blob, g date, "
     "h VARCHAR2(5 CHAR), i number(4))",
     "create table t1 (a varchar(10), b numeric(5,2), c numeric, d text, e text, f bytea, g timestamp(0), "
     "h varchar(5), i numeric(4))",
     "create table t1 (a varchar(10), b numeric(5,2), c numeric, d text, e text, f longblob, g datetime, "
     "h varchar(5), i numeric(4))"},
    {"create table t2 (x longtext, y varchar(MAX))", "create table t2 (x text, y text)",
     "create table t2 (x longtext, y text)"},
    {"alter table t1 add (j varchar2(5), k number(3))", "alter table t1 add j varchar(5), add k numeric(3)",
     "alter table t1 add j varchar(5), add k numeric(3)"},
    {"alter table t1 add l varchar2(5), m date", "alter table t1 add l varchar(5), add m timestamp(0)",
     "alter table t1 add l varchar(5), add m datetime"},
    {"alter table t1 modify (a varchar2(25),h varchar2(30))",
     "alter table t1 alter column a type varchar(25), alter column h type varchar(30)",
     "alter table t1 modify column a varchar(25), modify column h varchar(30)"},
    {"alter table t1 modify  j varchar2(300)", "alter table t1 alter column j type varchar(300)",
     "alter table t1 modify column j varchar(300)"},
    {"alter table t1 modify column k numeric(4)", "alter table t1 alter column k type numeric(4)",
     "alter table t1 modify column k numeric(4)"},
    {"alter table t1 modify(l varchar2(16))", "alter table t1 alter column l type varchar(16)",
     "alter table t1 modify column l varchar(16)"},
    {"ALTER TABLE t1 DROP (J,K)", "ALTER TABLE t1 drop column J, drop column K",
     "ALTER TABLE t1 drop column J, drop column K"},
    // Quoted literals keep every byte, type words and all.
    {"insert into t1 (a, h) values ('date, blob', 'x''y')", "insert into t1 (a, h) values ('date, blob', 'x''y')",
     "insert into t1 (a, h) values ('date, blob', 'x''y')"},
    {"delete t1 where nvl(b,0)=0", "delete from t1 where coalesce(b,0)=0", "delete from t1 where coalesce(b,0)=0"},
    {"create sequence s1 start with 1 increment by 1 nomaxvalue nocache",
     "create sequence s1 start with 1 increment by 1 no maxvalue",
     "create sequence s1 start with 1 increment by 1 nomaxvalue nocache"},
    {"alter table t1 add constraint t1_pk primary key (a, h)", "alter table t1 add constraint t1_pk primary key (a, h)",
     "alter table t1 add constraint t1_pk primary key (a, h)"},
    {"alter table t1 add column n varchar(5), add column o varchar(5)",
     "alter table t1 add column n varchar(5), add column o varchar(5)",
     "alter table t1 add column n varchar(5), add column o varchar(5)"},
    {"alter table t1 rename column a to aa", "alter table t1 rename column a to aa",
     "alter table t1 rename column a to aa"},
    {"create table t3 as select * from t1", "create table t3 as select * from t1",
     "create table t3 as select * from t1"},
};

TEST(UpgradeSql, TranslatesOracleTextsIntoEachForm) {
    for (const Case& c : kCases) {
        EXPECT_EQ(TranslateOracleText(c.oracle, TSqlForm::PostgreSQL), c.postgres) << c.oracle;
        EXPECT_EQ(TranslateOracleText(c.oracle, TSqlForm::MySQL), c.mysql) << c.oracle;
        // A text already in the target form stays as it is.
        EXPECT_EQ(TranslateOracleText(c.postgres, TSqlForm::PostgreSQL), c.postgres) << c.postgres;
    }
}

// A text written for MySQL keeps all but its blob columns, which become longblob.
TEST(UpgradeSql, MySqlTextsGetLongBlobColumns) {
    // Only a column type that is exactly blob, in either case, is replaced. The name blobno, the
    // quoted 'a blob' and the types longblob and mediumblob contain the same letters and must
    // survive; a plain substring replacement would turn longblob into longlongblob.
    EXPECT_EQ(WithLongBlobs("create table t (img BLOB, blobno numeric(3), note varchar(9) default 'a blob', "
                            "d longblob, m mediumblob)"),
              "create table t (img longblob, blobno numeric(3), note varchar(9) default 'a blob', d longblob, m "
              "mediumblob)");
    EXPECT_EQ(WithLongBlobs("alter table images add img blob"), "alter table images add img longblob");
}

// The texts run in table order with no reset between them, so reordering or removing a case can
// break later ones. The inserted row, for instance, leaves b null, and the delete after it matches
// that row because coalesce(b,0) gives 0.
TEST(UpgradeSql, PostgresFormsRunOnPostgreSQL) {
    test::PgTestDatabase db;
    // A refusal is reported without stopping the loop. If the first create fails, the later t1
    // texts fail too, so read the first report first.
    for (const Case& c : kCases) EXPECT_NO_THROW(db.Exec(c.postgres)) << c.postgres;
    // The type name alone would not show the precision, so both are joined. A plain timestamp
    // would report 6 here; 0 means whole seconds, which is what an Oracle date holds.
    EXPECT_EQ(db.Scalar("select data_type || '/' || datetime_precision from information_schema.columns "
                        "where table_name = 't1' and column_name = 'g'"),
              "timestamp without time zone/0");
    EXPECT_EQ(
        db.Scalar("select data_type from information_schema.columns where table_name = 't1' and column_name = 'f'"),
        "bytea");
    // Both columns were added by an earlier case and dropped as J and K. PostgreSQL folds unquoted
    // names to lower case, so the catalog has to be asked for 'j' and 'k'.
    EXPECT_EQ(db.Scalar("select count(*) from information_schema.columns where table_name = 't1' and column_name in "
                        "('j', 'k')"),
              "0");
}

TEST(UpgradeSql, MySqlFormsRunOnMariaDB) {
    test::MyTestDatabase db;
    for (const Case& c : kCases) EXPECT_NO_THROW(db.Exec(c.mysql)) << c.mysql;
    // MariaDB's information_schema spans every database the login may see, so the filter on
    // database() keeps a t1 elsewhere from answering.
    EXPECT_EQ(db.Scalar("select data_type from information_schema.columns where table_schema = database() and "
                        "table_name = 't1' and column_name = 'g'"),
              "datetime");
    // A plain blob in MariaDB ends at 65,535 bytes, which is why the type is checked after the run
    // and not just the absence of an error.
    EXPECT_EQ(db.Scalar("select data_type from information_schema.columns where table_schema = database() and "
                        "table_name = 't1' and column_name = 'f'"),
              "longblob");
}

// The verdict rests on the statement as well as the code. State 23505 is a known re-run for an
// insert but not for an update, and Oracle's 1430 counts for an add but not for a modify. A code
// also counts only under its own kind: 955 is known for oracle and not for access.
TEST(UpgradeRecord, RefusalsAreKnownReRunCasesOnlyWhenTheEffectIsThere) {
    struct Rerun {
        const char* kind;
        const char* sql;
        // PostgreSQL rows are told by this state and leave the code at 0. The row with an empty
        // state and code 1050 shows that a MySQL code means nothing there.
        const char* state;
        int code;
        bool known;
        // The default lets most rows leave the message out. It matters for code 1005, which covers
        // several causes that only the text tells apart.
        const char* message = "";
    };
    const char* const duplicateKey =
        "Can't create table `p`.`kvdsignconfig` (errno: 121 \"Duplicate key on write or update\")";
    const Rerun cases[] = {
        {"postgre", "create table a (x int)", "42P07", 0, true},
        {"postgre", "alter table a add b varchar(5)", "42701", 0, true},
        {"postgre", "alter table a add (b varchar2(5))", "42701", 0, true},
        // One clause of several already there says nothing of the others.
        {"postgre", "alter table a add b varchar(5), add c varchar(5)", "42701", 0, false},
        {"postgre", "alter table nosuch add b varchar(5)", "42P01", 0, false},
        {"postgre", "drop table a", "42P01", 0, true},
        {"postgre", "alter table a drop column b", "42703", 0, true},
        {"postgre", "alter table a drop constraint a_pk", "42704", 0, true},
        {"postgre", "alter table a add constraint a_pk primary key (x)", "42P16", 0, true},
        {"postgre", "alter table a rename column b to c", "42703", 0, true},
        {"postgre", "insert into a (x) values (1)", "23505", 0, true},
        {"postgre", "update a set x = 1", "23505", 0, false},
        {"postgre", "create table a (x int)", "", 1050, false},
        {"mysql", "create table a (x int)", "42S01", 1050, true},
        {"mysql", "alter table a add b varchar(5)", "42S21", 1060, true},
        {"mariadb", "alter table a drop column b", "42000", 1091, true},
        {"mysql", "alter table a add b varchar(5)", "42S02", 1146, false},
        // A constraint name that stands already: MariaDB's table error with the engine's duplicate key.
        {"mysql", "alter table s.a add constraint fk_a foreign key (x) references s.b (x)", "HY000", 1005, true,
         duplicateKey},
        {"mariadb", "alter table a add constraint fk_a foreign key (x) references b (x)", "HY000", 1005, true,
         duplicateKey},
        // Any other reason the table cannot be made (errno 150: a badly formed key) is a failure.
        {"mysql", "alter table a add constraint fk_a foreign key (x) references b (x)", "HY000", 1005, false,
         "Can't create table `p`.`a` (errno: 150 \"Foreign key constraint is incorrectly formed\")"},
        {"mysql", "create table a (x int)", "HY000", 1005, false, duplicateKey},
        {"ms sql", "create table a (x int)", "42S01", 2714, true},
        {"ms sql", "alter table a add b varchar(5)", "42S21", 2705, true},
        {"oracle", "create table a (x int)", "", 955, true},
        {"oracle", "ALTER TABLE a ADD (b VARCHAR2(5))", "", 1430, true},
        {"oracle", "alter table a drop primary key", "", 2441, true},
        {"oracle", "alter table a modify (b varchar2(9))", "", 1430, false},
        {"access", "create table a (x int)", "", 955, false},
    };
    for (const Rerun& c : cases)
        EXPECT_EQ(IsKnownRerun(c.kind, c.sql, c.state, c.code, c.message), c.known) << c.kind << ": " << c.sql;
}

// Such a statement is refused whole when one column stands: the step asks the catalog for all of them.
TEST(UpgradeSql, TheColumnsOfAStatementAddingSeveralAreNamed) {
    // The second string is the table, a colon and the columns joined by commas; it is empty when
    // the statement does not qualify. One added column, a mix of add and drop, or a constraint
    // over two columns must all give the empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"alter table s.T add (a VARCHAR2(5), b NUMBER(3) DEFAULT(0))", "s.T: a,b"},
        {"alter table T add a varchar(5), add column b text", "T: a,b"},
        {"alter table T add a varchar(5), b varchar(5)", "T: a,b"},
        {"alter table T add a varchar(5)", ""},
        {"alter table T add a varchar(5), drop column b", ""},
        {"alter table T add constraint k unique (a, b)", ""},
        {"create table T (a int, b int)", ""},
    };
    for (const auto& [sql, expected] : cases) {
        std::string table, got;
        std::vector<std::string> columns;
        // The table and columns are read only after a true result, so nothing is assumed about
        // what a false one leaves in them.
        if (AddsSeveralColumns(sql, table, columns)) {
            got = table + ":";
            // A space precedes the first column and a comma each later one: table s.T with a and b
            // gives "s.T: a,b". The brackets in NUMBER(3) and DEFAULT(0) must not split a column.
            for (std::size_t i = 0; i < columns.size(); ++i) got += (i ? "," : " ") + columns[i];
        }
        EXPECT_EQ(got, expected) << sql;
    }
}

}  // namespace
}  // namespace kv
