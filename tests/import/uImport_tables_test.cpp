// Rows straight into tables on PostgreSQL and MariaDB: the XML import through its map
// (entries, checks, column types, records with failures and the copy that marks them) and
// the CSV-to-table load (StartLine, splitting, date formats, failing lines, bad names).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "import/uImport.h"
#include "structstore/KvProviderSession.h"

namespace kv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Rows = std::vector<std::vector<std::string>>;

// The map of the orders documents: records at \orders\batch\order, one field per column
// type, a text that is no entry kind, an element with nothing to say.
constexpr char kOrdersMap[] = R"(<orders><batch>
  <order>row orders</order>
  <order>
    <ordno>column orders.ordno</ordno>
    <custno>column orders.custno
    </custno>
    <orddate>column orders.orddate</orddate>
    <stamp>column orders.stamp</stamp>
    <big>column orders.big</big>
    <note>column orders.note</note>
    <memo>see the note</memo>
    <empty></empty>
  </order>
</batch></orders>)";

// Each test runs once per server, with a session and an empty orders table made for it. The
// importer writes through the session's store and its messages land in shown, so the tests check
// what was told by position and what was stored by reading the table back.
class TablesImport : public ::testing::TestWithParam<test::Server> {
protected:
    TablesImport() : session(GetParam()) {
        session.dbm->gf->connectionname = "proj";
        // stamp is declared null outright because MariaDB can otherwise make a timestamp column
        // not null with a default of its own, and a record without a stamp would not read back as
        // empty. custno has two decimals, so 12.5 in a file reads back as 12.50.
        session.Exec(
            "create table orders (ordno integer primary key, custno numeric(10,2), orddate date, "
            "stamp timestamp null, big bigint, note varchar(20))");
        imp = std::make_unique<TImport>(session.store.get());
        imp->showmsg = [this](const std::string& s) { shown.push_back(s); };
    }

    // A session on PostgreSQL has pg set; without it the MariaDB connection is used. Columns a
    // record never filled come back as empty strings, so an expected "" does not tell a null from
    // an empty text.
    Rows Select(const std::string& sql) const { return session.pg ? session.pg->Rows(sql) : session.my->Rows(sql); }
    // Sorting by the primary key fixes the row order, and the column order here is the one all
    // expected rows follow: the note is at index 5.
    Rows Orders() const {
        return Select("select ordno, custno, orddate, stamp, big, note from orders order by ordno");
    }
    // Returns the full path, which is what the import methods take. Tests that call it again with
    // the same name reuse that one file.
    std::string File(const std::string& name, const std::string& content) const {
        session.dir.write(name, content);
        return session.dir.file(name);
    }
    std::string Map(const std::string& content = kOrdersMap) const { return File("map.xml", content); }

    // Declared before imp so that it is destroyed after it: imp was built on the raw pointer of
    // this session's store.
    test::StoreSession session;
    std::unique_ptr<TImport> imp;
    std::vector<std::string> shown;
};

// The generator puts the server's name into the test name, so a failure shows which database it
// came from.
INSTANTIATE_TEST_SUITE_P(Servers, TablesImport, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// ---- The map

TEST_P(TablesImport, MapEntriesArePathsOfTextElementsWithTypesFromTheirColumns) {
    // Only the map is read here, without data, so the parsed entries can be looked at directly.
    ASSERT_TRUE(imp->ReadXMLMap(Map()));

    // The two order elements share one path. The first has text and gives the row entry; the
    // second has only child elements and gives entries for those, so the path appears once. The
    // empty element gives no entry.
    EXPECT_THAT(imp->NodeNames.Items(),
                ElementsAre("\\orders\\batch\\order", "\\orders\\batch\\order\\ordno", "\\orders\\batch\\order\\custno",
                            "\\orders\\batch\\order\\orddate", "\\orders\\batch\\order\\stamp",
                            "\\orders\\batch\\order\\big", "\\orders\\batch\\order\\note",
                            "\\orders\\batch\\order\\memo"));
    // Each entry is packed as kind:table.column:type. The custno text ends in a line break and
    // blanks in the map, yet gives "1:orders.custno:n", so they are not part of the name. The memo
    // text names no row or column and stays as "2:.:".
    std::vector<std::string> entries;
    for (const TXMap& m : imp->XMaps)
        entries.push_back(std::to_string(static_cast<int>(m.nodetype)) + ":" + m.table + "." + m.column + ":" +
                          m.fieldtype);
    // numeric and integer are numbers, date and timestamp dates, bigint and text neither.
    EXPECT_THAT(entries, ElementsAre("0:orders.:", "1:orders.ordno:n", "1:orders.custno:n", "1:orders.orddate:d",
                                     "1:orders.stamp:d", "1:orders.big:c", "1:orders.note:c", "2:.:"));
    EXPECT_THAT(shown, IsEmpty());
}

TEST_P(TablesImport, BadMapEntriesAreEachToldAndNoRowIsWritten) {
    // The record itself could be stored, so an empty table at the end shows that the map alone
    // stopped the import.
    const std::string data = File("data.xml", "<orders><batch><order><ordno>1</ordno></order></batch></orders>");
    const std::string map = Map(R"(<orders><batch>
      <order>row</order>
      <order><a>column orders</a><b>column .ordno</b><c>column orders.ordno</c><d>column orders.note;x</d></order>
      <other>row ord-ers</other>
    </batch></orders>)");

    EXPECT_FALSE(imp->XMLImport(data, map));

    // Six entries give five messages, in document order, because the entry of c is valid. One bad
    // entry does not hide the next, and no loading message is among the five: the data was not
    // started.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "Table name not defined at \\orders\\batch\\order");
    EXPECT_EQ(shown[1], "Column name not defined at \\orders\\batch\\order\\a");
    EXPECT_EQ(shown[2], "Table not defined at \\orders\\batch\\order\\b");
    EXPECT_THAT(shown[3], HasSubstr("\"note;x\" is not allowed"));
    EXPECT_THAT(shown[4], HasSubstr("\"ord-ers\" is not allowed"));
    EXPECT_THAT(Orders(), IsEmpty());
}

TEST_P(TablesImport, MissingOrBrokenFilesEndTheImportWithTheirTexts) {
    const std::string map = Map(), data = File("data.xml", "<orders/>");
    const std::string broken = File("broken.xml", "<orders><batch></orders>");
    const std::string none = session.dir.file("none.xml");

    EXPECT_FALSE(imp->XMLImport(data, none));
    EXPECT_FALSE(imp->XMLImport(data, broken));
    EXPECT_FALSE(imp->XMLImport(none, map));
    EXPECT_FALSE(imp->XMLDataIn(broken));

    // The three XMLImport calls tell one message each. XMLDataIn, called directly, tells two: that
    // it is loading, then the parser's error.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "Map file named - " + none + " not found");
    EXPECT_THAT(shown[1], testing::StartsWith("Error while reading map from " + broken + " "));
    // Something must follow the prefix, namely the reason for the failure; its wording is left
    // open.
    EXPECT_GT(shown[1].size(), ("Error while reading map from " + broken + " ").size());
    EXPECT_EQ(shown[2], "Map file named - " + none + " not found");
    EXPECT_EQ(shown[3], "Loading Data XML");
    EXPECT_FALSE(shown[4].empty());
    EXPECT_THAT(session.ErrorLog(), HasSubstr("\\uImport\\ReadXMLMap - "));
    EXPECT_THAT(session.ErrorLog(), HasSubstr("\\uImport\\XMLDataIn - " + shown[4]));
}

TEST_P(TablesImport, AMapColumnTheTableLacksEndsTheImportWithTheDatabaseError) {
    const std::string data = File("data.xml", "<orders><batch><order><ordno>1</ordno></order></batch></orders>");
    const std::string map =
        Map("<orders><batch><order>row orders</order><order><ordno>column orders.nosuch</ordno></order></batch></orders>");

    // The name is well formed, so the name rule lets it pass and the database refuses it. That
    // error leaves XMLImport as an exception, where a badly written map entry gives false and a
    // message; a caller has to handle both.
    EXPECT_THROW(imp->XMLImport(data, map), EDatabaseError);
    EXPECT_THAT(Orders(), IsEmpty());
}

// ---- The data

TEST_P(TablesImport, RecordsBecomeRowsAndAFailingOneIsMarkedInTheCopyWithTheErrors) {
    // Windows-1252 (no mark, not UTF-8): the note of order 3 is "café". Order 1 comes
    // twice; order 3 holds an element with elements of its own before its fields.
    const std::string data = File("data.xml",
                                  "<orders><batch>"
                                  "<order><ordno>1</ordno><custno>12.5</custno><orddate>05/03/2024</orddate>"
                                  "<stamp>05/03/2024 10:30:00</stamp><big>9000000000</big><note>first</note></order>"
                                  "<order><ordno>1</ordno><note>again</note></order>"
                                  "</batch><batch>"
                                  "<order><info><a>x</a><b>y</b></info><ordno>3</ordno><note>caf\xE9</note></order>"
                                  "</batch></orders>");

    // One failed record is enough for false, although the other two are stored.
    EXPECT_FALSE(imp->XMLImport(data, Map()));

    // Without a date format set, dates are read day first: 05/03/2024 becomes 2024-03-05. The
    // single byte E9 of the Windows-1252 file arrives as the UTF-8 pair C3 A9, and 9000000000
    // needs the bigint column, being too large for 32 bits.
    EXPECT_EQ(Orders(), (Rows{{"1", "12.50", "2024-03-05", "2024-03-05 10:30:00", "9000000000", "first"},
                              {"3", "", "", "", "", "caf\xC3\xA9"}}));
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "Loading Data XML");
    EXPECT_EQ(shown[1], "Error while importing node ");
    EXPECT_EQ(shown[2], "<order><ordno>1</ordno><note>again</note></order>");
    // The duplicate key text differs between the servers, so it is taken from what was shown and
    // then looked for in the log and in the copy.
    const std::string message = shown[3];
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(shown[4], "");
    EXPECT_THAT(session.ErrorLog(), HasSubstr("\\uImport\\XMLDataIn - " + message));

    // The input stays as it was; the copy beside it in the start path carries the error.
    EXPECT_THAT(session.dir.read("data.xml"), HasSubstr("<note>again</note></order>"));
    pugi::xml_document copy;
    ASSERT_TRUE(copy.load_file(session.dir.file("data.xml.errors").c_str()));
    // The second order of the first batch is the one that repeats number 1. The error is added as
    // a child of that record, and the first order must have none.
    const pugi::xml_node failed = copy.select_node("/orders/batch[1]/order[2]").node();
    EXPECT_STREQ(failed.child_value("error"), message.c_str());
    EXPECT_FALSE(copy.select_node("/orders/batch[1]/order[1]/error"));
}

TEST_P(TablesImport, AllRecordsStoredLeaveNoCopy) {
    const std::string data = File("data.xml", "<orders><batch><order><ordno>7</ordno></order></batch></orders>");

    EXPECT_TRUE(imp->XMLImport(data, Map()));

    EXPECT_EQ(Orders(), (Rows{{"7", "", "", "", "", ""}}));
    EXPECT_FALSE(session.dir.exists("data.xml.errors"));
}

TEST_P(TablesImport, DetailRecordsInsideARecordBecomeRowsOfTheirOwnTable) {
    // An order export: each order holds its lines, the usual shape of a shop's or an ERP's file.
    session.Exec("create table orderlines (sku varchar(10), qty integer)");
    const std::string map = Map(R"(<orders><batch>
      <order>row orders</order>
      <order><ordno>column orders.ordno</ordno><note>column orders.note</note>
        <line>row orderlines</line>
        <line><sku>column orderlines.sku</sku><qty>column orderlines.qty</qty></line>
      </order>
    </batch></orders>)");
    // The first order has its note after its lines, the second before them. Both notes must
    // arrive, so the fields of the outer record have to outlast the detail records read in
    // between.
    const std::string data = File("data.xml",
                                  "<orders><batch>"
                                  "<order><ordno>1</ordno><line><sku>A1</sku><qty>2</qty></line>"
                                  "<line><sku>A2</sku><qty>5</qty></line><note>two lines</note></order>"
                                  "<order><ordno>2</ordno><note>one line</note><line><sku>B1</sku><qty>1</qty></line></order>"
                                  "</batch></orders>");

    EXPECT_TRUE(imp->XMLImport(data, map));

    EXPECT_EQ(Orders(), (Rows{{"1", "", "", "", "", "two lines"}, {"2", "", "", "", "", "one line"}}));
    EXPECT_EQ(Select("select sku, qty from orderlines order by sku"), (Rows{{"A1", "2"}, {"A2", "5"}, {"B1", "1"}}));
    EXPECT_EQ(shown, std::vector<std::string>{"Loading Data XML"});
}

TEST_P(TablesImport, AValueWrittenInSeveralPiecesArrivesWhole) {
    // Writers split a CDATA section around "]]>", mix text with CDATA, or leave a comment in
    // a text; references and the blanks around a value are the value's too.
    const std::string data = File("data.xml",
                                  "<orders><batch>"
                                  "<order><ordno>1</ordno><note><![CDATA[x]]]]><![CDATA[>y]]></note></order>"
                                  "<order><ordno>2</ordno><note>Pre <![CDATA[<b>b</b>]]> post</note></order>"
                                  "<order><ordno>3</ordno><note>ab<!-- c -->cd<?pi x?>ef</note></order>"
                                  "<order><ordno>4</ordno><note> A &amp; &#233;&#x20AC; </note></order>"
                                  "</batch></orders>");

    EXPECT_TRUE(imp->XMLImport(data, Map()));

    Rows notes;
    for (const auto& row : Orders()) notes.push_back({row[0], row[5]});
    // In the first note the sections hold "x]]" and ">y", which join to "x]]>y". In the third the
    // comment and the processing instruction vanish without splitting the text. In the fourth
    // &#233; and &#x20AC; become UTF-8 and the outer blanks stay.
    EXPECT_EQ(notes, (Rows{{"1", "x]]>y"}, {"2", "Pre <b>b</b> post"}, {"3", "abcdef"},
                           {"4", " A & \xC3\xA9\xE2\x82\xAC "}}));
}

// ---- CSV to table

class CsvToTable : public TablesImport {
protected:
    CsvToTable() {
        imp->CSVTableName = "orders";
        // Each line maps a table column to a file column, counted from 1. In "orddate,x" the part
        // from the comma on is not in the column name: the values still reach orddate.
        imp->CSFList.SetText("ordno=col_1\ncustno=col_2\norddate,x=col_3\nstamp=col_4\nbig=col_5\nnote=col_6");
    }
};

// Parameterized tests are instantiated by fixture class, so the instantiation of TablesImport does
// not cover the tests of this derived one.
INSTANTIATE_TEST_SUITE_P(Servers, CsvToTable, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST_P(CsvToTable, LinesFromStartLineAreLoadedWithDatesReadInDateFormat) {
    const std::string file = File("in.csv",
                                  "ordno,custno,orddate,stamp,big,note\n"
                                  "\n"
                                  "1,12.5,03/05/2024,03/05/2024 10:30,9000000000,first\n"
                                  "   \n"
                                  "2,7,12/31/2023,,5,second\n");
    imp->StartLine = "3";
    // With the month first, 03/05/2024 is 5 March; 12/31/2023 would be no date at all if read day
    // first.
    imp->DateFormat = "mm/dd/yyyy";

    EXPECT_TRUE(imp->CSVToTable(file));

    EXPECT_EQ(Orders(), (Rows{{"1", "12.50", "2024-03-05", "2024-03-05 10:30:00", "9000000000", "first"},
                              {"2", "7.00", "2023-12-31", "", "5", "second"}}));
    EXPECT_THAT(shown, ElementsAre("Importing from " + file + " into orders", "Importing line 1", "Importing line 2",
                                   "Importing line 3", "Importing line 4", "Importing line 5"));
    EXPECT_FALSE(session.dir.exists("in.csv.errors"));
}

TEST_P(CsvToTable, ColumnsAreSplitPlainOrQuoted) {
    // With texttype set, quotes are ordinary characters and stay in the value. Without it, a
    // quoted field may hold the separator and a doubled quote means one: "a;b ""q""" becomes a;b
    // "q".
    struct Case {
        bool texttype;
        std::string seperator, line, note;
    } cases[] = {
        {true, ";", "1;a \"b\"", "a \"b\""},
        {false, ";", "\"1\";\"a;b \"\"q\"\"\"", "a;b \"q\""},
    };
    imp->CSFList.SetText("ordno=col_1\nnote=col_2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Both cases store order 1, so the row of the case before would cause a duplicate key.
        session.Exec("delete from orders");
        imp->texttype = c.texttype;
        imp->seperator = c.seperator;
        EXPECT_TRUE(imp->CSVToTable(File("in.csv", c.line + "\n")));
        EXPECT_EQ(Orders(), (Rows{{"1", "", "", "", "", c.note}}));
    }
}

TEST_P(CsvToTable, AFailingLineIsRolledBackToldAndMarkedWhileTheRestLoads) {
    session.Exec("insert into orders (ordno, note) values (9, 'old')");
    const std::string file = File("in.csv", "1,,a\n1,,dup\n2,31/31/2024,bad date\n3,05/03/2024,c\n");
    imp->CSFList.SetText("ordno=col_1\norddate=col_2\nnote=col_3");
    // The table is emptied before the load: row 9 is missing from the expected rows.
    imp->InitTable = true;
    // The list holds one entry for each line of the file, and a failing line has its error
    // appended to the entry at its own position.
    imp->pktslist.SetText("l1\nl2\nl3\nl4");

    EXPECT_FALSE(imp->CSVToTable(file));

    EXPECT_EQ(Orders(), (Rows{{"1", "", "", "", "", "a"}, {"3", "", "2024-03-05", "", "", "c"}}));
    ASSERT_EQ(imp->pktslist.Count(), 4);
    EXPECT_EQ(imp->pktslist[0], "l1");
    EXPECT_THAT(imp->pktslist[1], testing::StartsWith("l2 Error "));
    EXPECT_EQ(imp->pktslist[2], "l3 Error '31/31/2024' is not a valid date and time");
    EXPECT_EQ(imp->pktslist[3], "l4");
    // The first nine characters are "l2 Error ", so what remains is the database's message as it
    // was shown.
    EXPECT_THAT(shown, Contains(imp->pktslist[1].substr(9)));
    EXPECT_THAT(shown, Contains("'31/31/2024' is not a valid date and time"));
    EXPECT_THAT(session.ErrorLog(), HasSubstr("\\uImport\\CSVToTable - '31/31/2024' is not a valid date and time"));
    // The input lies in the start path: the marked list goes beside it.
    EXPECT_EQ(session.dir.read("in.csv"), "1,,a\n1,,dup\n2,31/31/2024,bad date\n3,05/03/2024,c\n");
    EXPECT_EQ(session.dir.read("in.csv.errors"), imp->pktslist.Text());
}

TEST_P(CsvToTable, TheMarkedCopyKeepsADecryptedTextAnErrorQuotesMasked) {
    // The bad date itself is registered as the secret, because the date error quotes the value it
    // could not read.
    session.dbm->gf->DoDebug().AddSecret("31/31/2024");
    imp->CSFList.SetText("ordno=col_1\norddate=col_2");
    imp->pktslist.SetText("l1");
    EXPECT_FALSE(imp->CSVToTable(File("in.csv", "2,31/31/2024\n")));
    const std::string copy = session.dir.read("in.csv.errors");
    EXPECT_THAT(copy, HasSubstr("l1 Error '*****' is not a valid date and time"));
    EXPECT_THAT(copy, testing::Not(HasSubstr("31/31")));
}

TEST_P(CsvToTable, AColumnTheTableLacksFailsEachLineWithTheDatabaseError) {
    imp->CSFList.SetText("ordno=col_1\nnosuch=col_2");

    EXPECT_FALSE(imp->CSVToTable(File("in.csv", "1,a\n2,b\n")));

    EXPECT_THAT(Orders(), IsEmpty());
    // The start message comes first, then for each of the two lines its progress message and its
    // error. Unlike the XML import, the load catches the database error and goes on to the next
    // line.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_THAT(shown[2], HasSubstr("nosuch"));
    EXPECT_EQ(shown[4], shown[2]);
}

TEST_P(CsvToTable, NamesThatFailTheNameRuleStopItBeforeAnythingIsDeleted) {
    // With InitTable set, this row survives only if the names are checked before the table is
    // emptied.
    session.Exec("insert into orders (ordno, note) values (9, 'old')");
    imp->InitTable = true;
    struct Case {
        std::string table, map, refused;
    } cases[] = {
        {"orders where 1=1", "ordno=col_1", "\"orders where 1=1\" is not allowed"},
        {"orders", "ordno=col_1\nnote) values (1); --=col_2", "\"note) values (1); --\" is not allowed"},
    };
    const std::string file = File("in.csv", "1,a\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        shown.clear();
        imp->CSVTableName = c.table;
        imp->CSFList.SetText(c.map);
        EXPECT_FALSE(imp->CSVToTable(file));
        // Just the start message and the refusal: no line of the file was reached.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_THAT(shown[1], HasSubstr(c.refused));
        EXPECT_EQ(Orders(), (Rows{{"9", "", "", "", "", "old"}}));
    }
}

TEST_P(CsvToTable, AMissingFileIsTold) {
    const std::string none = session.dir.file("none.csv");
    EXPECT_FALSE(imp->CSVToTable(none));
    EXPECT_THAT(shown, ElementsAre("Importing from " + none + " into orders", none + " not found"));
}

}  // namespace
}  // namespace kv
