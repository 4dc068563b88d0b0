// The evaluator's database functions against real servers: statements held in a table,
// tables built from a definition, variables copied into rows, exports, dependencies,
// procedures, variables from queries, the tree check, the MRP start and the cursors.
#include <gtest/gtest.h>

#include <filesystem>

#include "expr/UOmbrinEVAL.h"
#include "expr/UParse.h"
#include "expr/UParse_database.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Dialogs.h"
#include "session/uXDS.h"
#include "structstore/KvProviderSession.h"

namespace kv {
namespace {

using test::Server;

// An evaluator on a session of its own, with the message boxes it shows kept.
class DatabaseFunctions {
public:
    explicit DatabaseFunctions(Server server) : s(server) {
        // The sink is shared by the whole process and captures this object, so the earlier one is
        // kept here and put back by the destructor.
        previous = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    ~DatabaseFunctions() {
        ui::SetMessageSink(previous);
        // Takes back a policy that a test has set, since its lambda refers to variables local to
        // that test; later tests get the default answer again.
        ui::SetYesNoPolicy(nullptr);
    }

    std::string Eval(const std::string& expression) {
        EXPECT_TRUE(ev.Evaluate(expression)) << expression << ": " << ev.ErrorMsg;
        return ev.Value;
    }
    // The counterpart of Eval: the evaluation has to fail, and its error text is returned for
    // comparison.
    std::string Fails(const std::string& expression) {
        EXPECT_FALSE(ev.Evaluate(expression)) << expression;
        return ev.ErrorMsg;
    }
    // Puts a result into one text, with a blank between cells and " | " between rows. A null shows
    // as nothing: A1 followed by null gives "A1 " with its blank. Empty cells at the start of a
    // row leave no blank, because the separator depends on the text gathered so far.
    std::string Rows(const std::string& sql) const {
        std::string text;
        for (const auto& row : s.pg ? s.pg->Rows(sql) : s.my->Rows(sql)) {
            std::string line;
            for (const auto& v : row) line += (line.empty() ? "" : " ") + v;
            text += (text.empty() ? "" : " | ") + line;
        }
        return text;
    }
    // Formats the date with the session's own settings, so expectations hold whatever date format
    // is configured.
    std::string Date(int y, int m, int d) const { return DateToStr(EncodeDate(y, m, d), gf().FormatSettings); }
    TGeneralFunctions& gf() const { return *s.dbm->gf; }

    // Declared before ev because the evaluator takes references and pointers into this session;
    // reversing the two would hand it members that do not exist yet.
    test::StoreSession s;
    TEVAL ev{TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()}};
    std::vector<std::string> messages;
    ui::MessageSink previous;
};

class DatabaseFunctionsTest : public ::testing::Test, public DatabaseFunctions {
protected:
    DatabaseFunctionsTest() : DatabaseFunctions(Server::PostgreSQL) {}
};

// ---- bulkexecute

TEST_F(DatabaseFunctionsTest, BulkexecuteStopsAtTheFirstFailingStatementAndKeepsTheEarlierOnes) {
    s.Exec("create table item (qty numeric(10,2), code varchar(10))");
    s.Exec("create table jobs (seq int, stmt varchar(200), types varchar(5), msg varchar(50))");
    // The failing statement stands in the middle: the first shows that earlier work is kept, the
    // third that nothing runs after a failure.
    s.Exec("insert into jobs values (1, 'insert into item values (:qty, :code)', 'n', 'first'),"
           " (2, 'insert into nosuch values (1)', '', 'second'), (3, 'insert into item values (3, ''x'')', '', '')");
    ev.RegisterVar("qty", 'n', "12.5");
    // The quote in the value shows that it is passed as a value: pasted into the statement, it
    // would end the literal early.
    ev.RegisterVar("code", 'c', "a'b");
    std::vector<std::string> shown;
    ev.OnDisplayMessage = [&shown](std::string text, std::string) { shown.push_back(text); };

    // The driver query supplies the statement, its parameter types and the message to display for
    // each row. The answer is the text of the error that stopped the run, and the same text
    // appears in a message box.
    const std::string result = Eval("bulkexecute({select stmt, types, msg from jobs order by seq})");
    EXPECT_NE(result.find("nosuch"), std::string::npos) << result;
    EXPECT_EQ(Rows("select qty, code from item"), "12.50 a'b");
    EXPECT_EQ(messages, std::vector<std::string>{result});
    // A row announces its statement and then its message; the failing row's message arrives a
    // second time.
    EXPECT_EQ(shown, (std::vector<std::string>{"Executing insert into item values (:qty, :code)", "first",
                                               "Executing insert into nosuch values (1)", "second", "second"}));
    EXPECT_NE(s.ErrorLog().find("\\uParse\\BulkExecute - "), std::string::npos);

    // A service fails the evaluation with the message instead of showing it.
    gf().IsService = true;
    EXPECT_EQ(Fails("bulkexecute({select stmt from jobs where seq = 2})"), result);
    // A driver query that fails runs nothing and answers its own message.
    gf().IsService = false;
    EXPECT_NE(Eval("bulkexecute({select stmt from nojobs})").find("nojobs"), std::string::npos);
    // A driver query with only the statement column is enough. This runs the third insert, which
    // the first call never reached, and so brings item to two rows.
    EXPECT_EQ(Eval("bulkexecute({select stmt from jobs where seq = 3})"), "");
    EXPECT_EQ(Rows("select count(*) from item"), "2");
}

// ---- constructtable

TEST(GetColumnDef, GivesEachKindItsTypeText) {
    // A number 12 wide with 2 decimals gets precision 14, which leaves 12 digits before the point.
    // Access changes from INTEGER at width 5 to DOUBLE at 6, and long text moves to an unbounded
    // type. Double and trailing blanks belong to the expected text, and the unknown letter x gives
    // the bare name.
    const struct Case {
        const char *letter, *kind;
        int width, decimals;
        const char* def;
    } cases[] = {
        {"n", "postgre", 12, 2, "qty  NUMERIC(14,2)"},  {"n", "access", 5, 0, "qty  INTEGER"},
        {"n", "access", 6, 0, "qty  DOUBLE"},          {"c", "oracle", 300, 0, "qty CLOB "},
        {"c", "oracle", 20, 0, "qty Varchar2(20)"},     {"c", "access", 20, 0, "qty Text(20)"},
        {"c", "ms sql", 255, 0, "qty varchar(max) "},   {"c", "mariadb", 254, 0, "qty Varchar(254)"},
        {"t", "mysql", 0, 0, "qty Text "},              {"d", "ms sql", 0, 0, "qty  DATETIME"},
        {"d", "oracle", 0, 0, "qty  DATE"},             {"i", "postgre", 0, 0, "qty BYTEA "},
        {"i", "ms sql", 0, 0, "qty varbinary(max) "},  {"i", "mysql", 0, 0, "qty LongBlob "},
        {"x", "postgre", 10, 0, "qty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dbfn::GetColumnDef("qty", c.letter, c.width, c.decimals, c.kind), c.def) << c.letter << " " << c.kind;
}

// Runs its tests once against each of the two servers, with a definition table of name, type
// letter, width and decimals.
class ConstructTableTest : public ::testing::TestWithParam<Server>, public DatabaseFunctions {
protected:
    ConstructTableTest() : DatabaseFunctions(GetParam()) {
        s.Exec("create table coldef (seq int, cname varchar(20), typ varchar(2), width varchar(5), decs int)");
    }
    // Describes the built table as the server's catalogue reports it: name, type, then precision
    // or character length, then scale, with 0 where a type has none. The two servers name the
    // current schema differently, and the table name is compared in lower case.
    std::string Columns() const {
        const std::string db = s.pg ? "current_schema()" : "database()";
        return Rows("select column_name, data_type, coalesce(numeric_precision, character_maximum_length, 0),"
                    " coalesce(numeric_scale, 0) from information_schema.columns where table_schema = " + db +
                    " and lower(table_name) = 'stock' order by ordinal_position");
    }
};

TEST_P(ConstructTableTest, CreatesTheTableFromItsDefinition) {
    // The type letter may be in upper case, and a date column may leave its width blank.
    s.Exec("insert into coldef values (1, 'qty', 'n', '12', 2), (2, 'code', 'C', '20', 0), (3, 'dt', 'd', '', 0)");
    Eval("constructtable({select cname, typ, width, decs from coldef order by seq}, {stock})");
    const std::string date = s.pg ? "date" : "datetime";
    EXPECT_EQ(Columns(), std::string(s.pg ? "qty numeric" : "qty decimal") + " 14 2 | code " +
                             std::string(s.pg ? "character varying" : "varchar") +
                             " 20 0 | dt " + date + " 0 0");
}

TEST_P(ConstructTableTest, AWideTextColumnIsNotTakenForAChangedOneOnTheNextCall) {
    // A width of 255 and the letter t lead to text types whose catalogue entry does not simply
    // repeat the definition, so the comparison on the second call must not mistake them for a
    // change.
    s.Exec("insert into coldef values (1, 'note', 'c', '255', 0), (2, 'memo', 't', '', 0)");
    const std::string call = "constructtable({select cname, typ, width, decs from coldef order by seq}, {stock})";
    Eval(call);
    s.Exec("insert into stock values ('kept', 'too')");
    std::vector<std::string> asked;
    // Answering Yes makes the test strict: a needless question would be recorded, and would also
    // let the column be dropped together with the row inserted above.
    ui::SetYesNoPolicy([&asked](const std::string& q) {
        asked.push_back(q);
        return ui::Confirmation::Yes;
    });
    Eval(call);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Rows("select note, memo from stock"), "kept too");
}

INSTANTIATE_TEST_SUITE_P(Servers, ConstructTableTest, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST_F(DatabaseFunctionsTest, ConstructtableAddsColumnsAndDropsAChangedOneOnlyWhenAnsweredYes) {
    s.Exec("create table coldef (seq int, cname varchar(20), typ varchar(2), width varchar(5), decs int)");
    s.Exec("create table stock (code varchar(20), tag uuid)");
    s.Exec("insert into stock values ('A1', null)");
    // Three situations in one definition: code changes from text to number, tag exists as uuid but
    // is defined as text, and qty is not in the table yet.
    s.Exec("insert into coldef values (1, 'code', 'n', '10', 0), (2, 'tag', 'c', '10', 0), (3, 'qty', 'n', '5', 0)");
    const std::string call = "constructtable({select cname, typ, width, decs from coldef order by seq}, {stock})";

    Eval(call);  // the default answer is No: the column and its data stay
    EXPECT_EQ(Rows("select code, qty from stock"), "A1 ");
    // The question holds a bare carriage return before "Delete"; the message box and the error log
    // carry the same text.
    const std::string question = "FieldType of code is changed \rDelete and Recreate the field code?";
    EXPECT_EQ(messages, std::vector<std::string>{question});
    EXPECT_NE(s.ErrorLog().find(question + " - answered No"), std::string::npos);

    std::vector<std::string> asked;
    ui::SetYesNoPolicy([&asked](const std::string& q) {
        asked.push_back(q);
        return ui::Confirmation::Yes;
    });
    Eval(call);
    // A column whose type has no letter (uuid) is never taken for a changed one.
    EXPECT_EQ(asked, std::vector<std::string>{question});
    // With Yes, code is dropped and added again, which puts it last: the order is now tag, qty,
    // code. The column qty, added by the first call, raises no question.
    EXPECT_EQ(Rows("select data_type from information_schema.columns where table_name = 'stock'"
                   " order by ordinal_position"),
              "uuid | numeric | numeric");
}

TEST_F(DatabaseFunctionsTest, ConstructtableReportsBadInputWithoutRunningDdl) {
    s.Exec("create table coldef (seq int, cname varchar(20), typ varchar(2), width varchar(5), decs int)");
    s.Exec("insert into coldef values (1, 'qty', 'n', 'ten', 0)");
    // The three cases are a width that is not a number, a table name that holds a second
    // statement, and a column name with a hyphen. The message names the offending text.
    const struct {
        const char *definition, *table, *message;
    } cases[] = {
        {"select cname, typ, width, decs from coldef", "stock", "The width of column qty is not a number: ten"},
        {"select 'qty', 'n', '5', 0", "stock; drop table coldef", "Invalid name \"stock; drop table coldef\": "
                                                                    "Space not allowed."},
        {"select 'q-ty', 'n', '5', 0", "stock", "Invalid name \"q-ty\": Special characters not allowed."},
    };
    for (const auto& c : cases) {
        messages.clear();
        Eval("constructtable({" + std::string(c.definition) + "}, {" + c.table + "})");
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_NE(s.ErrorLog().find("\\uParse\\ConstructTable - " + std::string(c.message)), std::string::npos);
    }
    // The one table counted is coldef: stock was never created, and the drop written into the
    // table name was never run.
    EXPECT_EQ(s.Scalar("select count(*) from information_schema.tables where table_name in ('stock', 'coldef')"),
              "1");
    // In a service nothing is shown; the line in the error log stays.
    gf().IsService = true;
    messages.clear();
    Eval("constructtable({select cname, typ, width, decs from coldef}, {stock})");
    EXPECT_TRUE(messages.empty());
}

// ---- posttotable

class PostToTableTest : public DatabaseFunctionsTest {
protected:
    PostToTableTest() {
        // cust mixes number, text and date columns so that the values given to columns without a
        // variable can be seen; both tables share the column code.
        s.Exec("create table cust (custid numeric(16), code varchar(10), name varchar(20), visits integer,"
               " rate float8, amt numeric(10,2), since date)");
        s.Exec("create table addr (addrid numeric(16), code varchar(10), city varchar(20))");
    }
};

TEST_F(PostToTableTest, AppendsThenUpdatesTheRowItsKeysFind) {
    ev.RegisterVar("code", 'c', "O'B");
    ev.RegisterVar("name", 'c', "first");
    // No row has this code yet, so one is appended. The integer and float columns without a
    // variable become 0 while amt stays null, and custid receives a number of its own.
    Eval("posttotable({cust}, {code}, {})");
    EXPECT_EQ(Rows("select code, name, visits, rate, amt is null from cust"), "O'B first 0 0 t");
    EXPECT_NE(s.Scalar("select custid from cust"), "0");

    ev.RegisterVar("name", 'c', "second");
    // The thousands separator is removed before the value is stored, and the numeric column shows
    // it as 1234.50.
    ev.RegisterVar("amt", 'n', "1,234.5");
    Eval("posttotable({cust}, {code}, {})");
    EXPECT_EQ(Rows("select code, name, amt from cust"), "O'B second 1234.50");
}

TEST_F(PostToTableTest, AFlagTForbidsAppendingToTheTableAtItsPosition) {
    ev.RegisterVar("code", 'c', "K1");
    ev.RegisterVar("city", 'c', "Pune");
    ev.RegisterVar("cust_id", 'c', "code");
    ev.RegisterVar("addr_id", 'c', "code");
    // The flags are read by position: F belongs to cust and T to addr. So cust gets its row, while
    // addr, which has no matching row to update, stays empty.
    Eval("posttotable({cust,addr}, {}, {FT})");
    EXPECT_EQ(s.Scalar("select count(*) from cust"), "1");
    EXPECT_EQ(s.Scalar("select count(*) from addr"), "0");
    Eval("posttotable({cust,addr}, {}, {Ft})");  // only an upper-case T forbids
    EXPECT_EQ(Rows("select code, city from addr"), "K1 Pune");
}

TEST_F(PostToTableTest, KeyListsBelongToTheirTablesWhateverTheirPosition) {
    ev.RegisterVar("code", 'c', "K1");
    ev.RegisterVar("name", 'c', "n1");
    ev.RegisterVar("city", 'c', "Pune");
    // Both tables stand first in their own calls but have different keys. Had the key list been
    // remembered by position, addr would be searched by name, a column it does not have.
    Eval("posttotable({cust}, {code,name}, {})");
    Eval("posttotable({addr}, {code}, {})");
    ev.RegisterVar("city", 'c', "Goa");
    Eval("posttotable({addr}, {code}, {})");
    EXPECT_EQ(Rows("select code, city from addr"), "K1 Goa");
    EXPECT_EQ(s.Scalar("select count(*) from cust"), "1");
}

TEST_F(PostToTableTest, KeyValuesNeverBecomeSqlAndDateKeysFindTheirRow) {
    s.Exec("insert into cust (custid, code, name, since) values (1, 'A', 'a', '2024-03-15'), (2, 'B', 'b', null)");
    // The key is given in the session's date format and still finds the stored date. The row with
    // a null date is left as it was.
    ev.RegisterVar("since", 'd', Date(2024, 3, 15));
    ev.RegisterVar("name", 'c', "dated");
    Eval("posttotable({cust}, {since}, {})");
    EXPECT_EQ(Rows("select code, name from cust order by custid"), "A dated | B b");

    // A key of a type letter other than c, n and d is written as text.
    s.Exec("insert into addr values (1, 'B', 'Pune')");
    // The whole text is compared with the column, so its quotes and the word or have no effect on
    // the condition. No row matches, and the flag T forbids appending, hence the unchanged row
    // below.
    ev.RegisterVar("code", 's', "B' or '1'='1");
    ev.RegisterVar("city", 'c', "hit");
    Eval("posttotable({addr}, {code}, {T})");
    EXPECT_EQ(Rows("select code, city from addr"), "B Pune");
    ev.RegisterVar("code", 's', "B");
    Eval("posttotable({addr}, {code}, {T})");
    EXPECT_EQ(Rows("select code, city from addr"), "B hit");

    // A number key that is not a number fails before any statement runs.
    s.Exec("create table visit (visitid numeric(16), visits int, note varchar(10))");
    ev.RegisterVar("visits", 'n', "1");
    // The value is put into the list directly, after RegisterVar has set the type to n, so that a
    // text that is no number reaches the key check.
    ev.ValueList[ev.Varlist.IndexOf("visits")] = "1--2";
    EXPECT_EQ(Fails("posttotable({visit}, {visits}, {})"), "Field visits: '1--2' is not a valid number");
    EXPECT_EQ(s.Scalar("select count(*) from visit"), "0");
}

TEST_F(PostToTableTest, NamesThatBreakTheNameRuleRunNoSql) {
    ev.RegisterVar("code", 'c', "K1");
    // The table name is checked in this call and the key name in the next; both end in an error
    // before a row is written.
    EXPECT_EQ(Fails("posttotable({cust where 1=1}, {code}, {})"),
              "Invalid name \"cust where 1=1\": Space not allowed.");
    EXPECT_EQ(Fails("posttotable({addr}, {code=code}, {})"),
              "Invalid name \"code=code\": Special characters not allowed.");
    EXPECT_EQ(s.Scalar("select count(*) from addr"), "0");
}

// ---- savesqlresult and exportsql

TEST_F(DatabaseFunctionsTest, SavesqlresultWritesDelimitedWindows1252LinesAndReplacesTheFile) {
    s.Exec("create table item (id int, code varchar(10))");
    s.Exec("insert into item values (1, 'café'), (2, 'b')");
    // The old content is longer than the new, so a file that was overwritten but not cut off would
    // show leftovers.
    s.dir.write("out.txt", "old content that is longer");
    ev.RegisterVar("low", 'n', "1");
    Eval("savesqlresult({select id, code from item where id >= :low order by id}, {" + s.dir.file("out.txt") +
         "}, {'|'})");
    // The separator is given in single quotes, which do not reach the file. The é becomes the
    // single byte E9 of Windows-1252, and lines end in CR LF.
    EXPECT_EQ(s.dir.read("out.txt"), "1|caf\xE9\r\n2|b\r\n");

    // An empty result is an error, raised before the file is created.
    EXPECT_EQ(Fails("savesqlresult({select id from item where id > 5}, {" + s.dir.file("none.txt") + "}, {})"),
              "No data to export...");
    EXPECT_FALSE(s.dir.exists("none.txt"));
}

TEST_F(DatabaseFunctionsTest, SavesqlresultInAServiceWritesUnderTheSessionsFolder) {
    gf().IsService = true;
    gf().SessionId = "s42";
    // In a service only the file name r.csv is taken from the given path; the folder comes from
    // the session id. With no separator given, a comma is used.
    Eval("savesqlresult({select 1 as a, 2 as b}, {C:\\elsewhere\\r.csv}, {})");
    const std::string path = (std::filesystem::current_path() / "Velmar" / "s42").string() + "/r.csv";
    EXPECT_EQ(s.dir.read("Velmar/s42/r.csv"), "1,2\r\n");
    // After the export SessionId no longer holds the id but "~" followed by the path of the file
    // written.
    EXPECT_EQ(gf().SessionId, "~" + path);
}

TEST_F(DatabaseFunctionsTest, ExportsqlReplacesOnTheFirstCallAndAddsOnTheNext) {
    s.Exec("create table item (code varchar(10), qty numeric(10,3), dt date, skip int)");
    s.Exec("insert into item values ('é', 5.5, '2024-03-05', 1), ('abcdef', null, null, 2)");
    const std::string file = s.dir.file("exp/out.txt");
    // An entry is a column name, "~", a type letter and a width or format: c4 is text of 4, n8.2 a
    // number of 8 with 2 decimals. The column skip is not listed and so is not written.
    const std::string spec = "{Code~c4, qty~n8.2, dt~dyyyy-mm-dd}";
    Eval("exportsql({select code, qty, dt, skip from item order by skip}, " + spec + ", {" + file + "}, {}, {T})");
    // é is padded to 4 characters and 5.50 is set right in 8, which makes seven blanks between
    // them. "abcdef" is wider than its 4 and is not cut; the 18 blanks after it stand for the null
    // number (8) and the null date (10). The first line comes from the last argument.
    const std::string expected = "codeqtydt\r\n"
                                 "é       5.502024-03-05\r\n"
                                 "abcdef" + std::string(18, ' ') + "\r\n";
    EXPECT_EQ(s.dir.read("exp/out.txt"), expected);
    EXPECT_EQ(ev.ExpSqlFileName, "out.txt");

    // The same file in a second call is continued, not replaced, and with an empty last argument
    // no heading is added.
    Eval("exportsql({select code from item where skip = 2}, {code~c2}, {" + file + "}, {;,}, {})");
    EXPECT_EQ(s.dir.read("exp/out.txt"), expected + "abcdef\r\n");

    // A name given through a variable starts the file anew; a separator holding "," is ",".
    ev.RegisterVar("target", 'c', file);
    // The separator argument ";," contains a comma, so a plain comma is written. The number is
    // still padded to its width of 2, which explains the blank before 1.
    Eval("exportsql({select code, skip from item order by skip}, {code~x, skip~n2}, {:target}, {;,}, {true})");
    EXPECT_EQ(s.dir.read("exp/out.txt"), "code,skip\r\né, 1\r\nabcdef, 2\r\n");
}

TEST_F(DatabaseFunctionsTest, ExportsqlWithoutAFolderWritesUnderDataFilesAndAnEmptyResultTouchesNothing) {
    // The first call has no rows and must not even create the folder; the second writes there,
    // with x padded to 3.
    Eval("exportsql({select 'x' as a where 1 = 0}, {a~c3}, {plain.txt}, {}, {})");
    EXPECT_FALSE(s.dir.exists("DataFiles"));
    Eval("exportsql({select 'x' as a}, {a~c3}, {plain.txt}, {}, {})");
    EXPECT_EQ(s.dir.read("DataFiles/plain.txt"), "x  \r\n");
    EXPECT_NE(Fails("exportsql({select 'x' as a}, {a~cwide}, {plain.txt}, {}, {})").find("is not a number"),
              std::string::npos);
}

// ---- setdeps

TEST_F(DatabaseFunctionsTest, SetdepsRecordsWhoDependsOnEachDirtyVariable) {
    s.Exec("create table deps (varname varchar(10), expr varchar(50), deps varchar(50), dirty varchar(1))");
    s.Exec("insert into deps values ('A', 'B + 1', 'old', 'T'), ('B', 'C * 2', '', 't'), ('C', '', '', 't'),"
           " ('D', 'A', 'kept', 'f')");
    Eval("setdeps({deps})");
    // B is used by A, so B lists A. C is used by B and through it by A, so it lists both. D uses A
    // but is not marked dirty: its own entry is kept and A's list stays empty. The dirty marks end
    // as f.
    EXPECT_EQ(Rows("select varname, coalesce(deps, '-'), dirty from deps order by varname"),
              "A  f | B A f | C A,B f | D kept f");
    EXPECT_EQ(Fails("setdeps({deps d, deps})"), "Invalid name \"deps d, deps\": Space not allowed.");
}

// ---- doStoredProc

TEST_F(DatabaseFunctionsTest, DostoredprocPassesLiteralsAndVariablesAndAnswersFalse) {
    s.Exec("create table calls (seq serial, a text, b text, c text)");
    // The function stores what it received, so the passed arguments can be read back, and its
    // defaults stay null for inputs left out. The out parameter supplies the answer.
    s.Exec("create function rec(a text default null, b text default null, c text default null, out r text)"
           " language sql as $$ insert into calls (a, b, c) values (a, b, c) returning 'got ' || a $$");
    ev.RegisterVar("qty", 'n', "5");
    // Quoted inputs are literals and a bare name is replaced by the variable's value, so qty
    // arrives as 5. In the last case the empty literal ends the inputs at once; a is null, and
    // joining text with null gives null, hence the empty answer.
    const struct {
        const char *inputs, *row, *answer;
    } cases[] = {
        {"'ABC',qty", "ABC|5|-", "got ABC"},
        {"'A','B'", "A|B|-", "got A"},
        {"'A',,qty", "A|-|-", "got A"},  // an empty value ends the inputs
        {"'',qty", "-|-|-", ""},
    };
    for (const auto& c : cases) {
        // The expression answers false even when the call works; the procedure's result is found
        // in the variable named by the third argument.
        EXPECT_EQ(Eval("doStoredProc({rec}, {" + std::string(c.inputs) + "}, {r})"), "false");
        EXPECT_EQ(s.Scalar("select concat(coalesce(a, '-'), '|', coalesce(b, '-'), '|', coalesce(c, '-')) from calls"
                           " order by seq desc limit 1"),
                  c.row)
            << c.inputs;
        EXPECT_EQ(ev.GetVarValue("r") + ev.LastVarType, c.answer + std::string("c")) << c.inputs;
    }
    // A failing call is logged, never passed on.
    EXPECT_EQ(Eval("doStoredProc({nosuchproc}, {'x'}, {})"), "false");
    EXPECT_NE(s.ErrorLog().find("\\uParse\\doStoredProc - "), std::string::npos);
}

// ---- SQLRegVar, sqlregvar, ExtractQueryParams

TEST_F(DatabaseFunctionsTest, SqlregvarLoadsColumnsDirectlyOrRowsOfNamesValuesAndTypes) {
    s.Exec("create table vars (varname varchar(10), varvalue varchar(10), vartype varchar(10))");
    s.Exec("insert into vars values ('rate', '7.5', 'numeric'), ('who', 'me', '')");
    // With the direct flag each column becomes a variable of its own name. A boolean is registered
    // as text, and the binary column is left out, which is why pic is missing from MemVarList.
    Eval("SQLRegVar({select 5 as qty, 'x' as code, date '2024-03-05' as dt, true as ok, 'ab'::bytea as pic}, {T})");
    EXPECT_EQ(ev.GetVarValue("qty") + ev.LastVarType, "5n");
    EXPECT_EQ(ev.GetVarValue("dt"), Date(2024, 3, 5));
    EXPECT_EQ(ev.LastVarType, "d");
    EXPECT_EQ(ev.GetVarValue("ok") + ev.LastVarType, "tc");
    EXPECT_EQ(ev.GetVarValue("pic"), "");
    EXPECT_EQ(ev.MemVarList.CommaText(), "qty,code,dt,ok");
    // qty is already in the list, so its value is replaced in place: it stays at index 0 and the
    // type string keeps its four letters, n for qty, c for code, d for dt and c for ok.
    Eval("SQLRegVar({select 6 as qty}, {true})");
    EXPECT_EQ(ev.MemValList[0], "6");
    EXPECT_EQ(ev.MemTypeStr, "ncdc");

    // Without the flag each row gives a name, a value and a type. The word numeric is taken as n,
    // and an empty type counts as c.
    Eval("SQLRegVar({select varname, varvalue, vartype from vars}, {})");
    EXPECT_EQ(ev.GetVarValue("rate") + ev.LastVarType, "7.5n");
    EXPECT_EQ(ev.GetVarValue("who") + ev.LastVarType, "mec");
}

TEST_F(DatabaseFunctionsTest, FormLevelSqlregvarRegistersRowsAfterTheBaseOne) {
    s.Exec("create table vars (varname varchar(10), varvalue varchar(10), vartype varchar(10))");
    s.Exec("insert into vars values ('rate', '7.5', 'n')");
    TOmbrinEVAL form{TEvalServices{gf(), s.dbm.get(), s.store.get()}};
    // Both steps take effect in this one call: the columns become variables because of the flag,
    // and the rows are registered as well.
    ASSERT_TRUE(form.Evaluate("sqlregvar({select varname, varvalue, vartype from vars}, {t})")) << form.ErrorMsg;
    EXPECT_EQ(form.GetVarValue("rate") + form.LastVarType, "7.5n");  // the rows, despite the direct flag
    EXPECT_EQ(form.GetVarValue("varname"), "rate");                   // and the base's columns
    // The flag is absent here, so the column does not become a variable.
    ASSERT_TRUE(form.Evaluate("sqlregvar({select 1 as other})"));
    EXPECT_EQ(form.GetVarValue("other"), "");
}

TEST_F(DatabaseFunctionsTest, ExtractqueryparamsNamesEachParameterOnce) {
    ev.RegisterVar("tbl", 'c', "item");
    // The name in braces inside the statement is filled from the variable tbl. The :x stands
    // within quotes and is not a parameter, and the second :a adds nothing.
    EXPECT_EQ(Eval("ExtractQueryParams({select * from {tbl} where a = :a and b = ':x' and c = :b or d = :a})"), "a,b");
    ev.RegisterVar("broken", 'c', "select {tbl from t");
    // The opening brace is never closed, so the statement is rejected and quoted in the message.
    EXPECT_EQ(Fails("ExtractQueryParams(broken)"), "Invalid sql select {tbl from t");
}

// ---- verifytree

TEST_F(DatabaseFunctionsTest, VerifytreeNamesTheFirstFaultOfTheAccountTree) {
    // The argument ac is a prefix from which the names of the tree and link tables are made; the
    // data below starts as a consistent tree.
    s.Exec("create table master (masterid int)");
    s.Exec("create table acgpmaster (acgpmasterid int)");
    s.Exec("create table actree (recordid int, transid varchar(5), treelevel int)");
    s.Exec("create table actreelink (id int)");
    s.Exec("insert into master values (1), (2)");
    s.Exec("insert into acgpmaster values (10)");
    s.Exec("insert into actree values (1, 'm', 2), (2, 'm', 3), (10, 'g', 1)");
    s.Exec("insert into actreelink values (1), (2), (3)");
    EXPECT_EQ(Eval("verifytree({ac})"), "");
    const struct {
        const char *change, *fault;
    } cases[] = {
        {"insert into actreelink values (4)", "Treelink is not proper"},
        {"update actree set transid = null where recordid = 2", "transid is improper in tree"},
        {"insert into acgpmaster values (11)", "mismatch in group count"},
        {"insert into master values (3)", "mismatch in account count"},
    };
    // The changes are not undone, so faults pile up, and each new one is reported ahead of those
    // before it. That fixes the order of the checks: account count, group count, transid, then
    // links.
    for (const auto& c : cases) {
        s.Exec(c.change);
        EXPECT_EQ(Eval("verifytree({ac})"), c.fault);
    }
    // The braces make one argument of the whole text, comma included; the suffix tree is added to
    // it and the resulting name is refused.
    EXPECT_EQ(Fails("verifytree({ac tree,master})"), "Invalid name \"ac tree,mastertree\": Space not allowed.");
}

// ---- domrp

TEST_F(DatabaseFunctionsTest, DomrpFailsWithoutDemandsAndLogsAFailedRun) {
    s.Exec("create table demand (demanddate date, demandqty numeric(10,2), itemid numeric(15))");
    // With no demand rows there is no date to start from, and the evaluation itself fails; a run
    // that fails later is only logged.
    EXPECT_NE(Fails("domrp({}, {})").find("is not a valid date"), std::string::npos);
    s.Exec("insert into demand values ('2024-03-01', 5, 1)");
    // The project has no MRP definition, so the run fails: logged, not passed on.
    EXPECT_EQ(Eval("domrp({}, {})"), "");
    EXPECT_NE(s.ErrorLog().find("\\uParse\\DoMRP - "), std::string::npos);
}

// ---- cursors

TEST_F(DatabaseFunctionsTest, CursorsWalkTheirRowsAndNeverLeaveThem) {
    s.Exec("create table item (id int)");
    s.Exec("insert into item values (1), (2), (3)");
    Eval("firesql({c}, {select id from item order by id})");
    // Joins the current id with the two end marks: "1TF" is id 1, at the beginning, not at the
    // end.
    const auto at = [this] { return Eval("sqlget({c}, {id})") + Eval("sqlbof({c})") + Eval("sqlEof({c})"); };
    EXPECT_EQ(at(), "1TF");
    // Moving back from the first row fails and leaves the cursor where it was.
    EXPECT_EQ(Fails("sqlprior({c})"), "No more records.It is beginning of file.");
    Eval("sqlnext({c})");
    Eval("sqlnext({c})");
    EXPECT_EQ(at(), "3FF");
    // Standing on the last row does not set the end mark; one more step does, while row 3 stays
    // current. Only the step after that fails.
    Eval("sqlnext({c})");
    EXPECT_EQ(at(), "3FT");
    EXPECT_EQ(Fails("sqlnext({c})"), "No more records.It is end of file.");
    // A step back from the end mark goes straight to row 2, as row 3 was current all along.
    Eval("sqlprior({c})");
    EXPECT_EQ(at(), "2FF");
    Eval("sqllast({c})");
    EXPECT_EQ(at(), "3FF");
    Eval("sqlfirst({c})");
    EXPECT_EQ(at(), "1TF");
    EXPECT_EQ(Eval("sqlRecCount({c})"), "3");
    EXPECT_NE(s.Trace().find("No more records.It is end of file."), std::string::npos);

    // A cursor that firesql opens again starts at its beginning.
    Eval("firesql({c}, {select id from item where id > 5})");
    // A cursor without rows is at its beginning and at its end at once.
    EXPECT_EQ(Eval("sqlbof({c})") + Eval("sqlEof({c})") + Eval("sqlRecCount({c})"), "TT0");
    EXPECT_EQ(Fails("sqlfirst({c})"), "No records found.");
    EXPECT_EQ(Fails("sqllast({c})"), "No records found.");

    // An unknown cursor does nothing; one without SQL fails.
    EXPECT_EQ(Eval("sqlnext({none})") + Eval("sqlRecCount({none})") + Eval("sqlEof({none})") + Eval("sqlbof({none})"),
              "0FF");
    // A cursor is stored under its name with the prefix Expr_, so this entry answers to "blank".
    // It is added by hand because firesql would give it a statement; QueryList owns it from here
    // on.
    ev.QueryList.push_back(std::make_unique<TXDS>("Expr_blank", s.dbm->Connection, &gf()));
    EXPECT_EQ(Fails("sqlnext({blank})"), "Unable to Evaluate an expression : SQLGet");
}

}  // namespace
}  // namespace kv
