/*
 * Checks the report's helper steps one at a time, mostly against a real database. The ledger tests
 * build a small set of vouchers on each of two servers and compare the text made for one voucher.
 * The grid tests run small definitions and compare a dump of the grid, whose last cell in each row
 * holds the row's markers. The remaining tests look at numbers and settings derived from a
 * definition, and at the SQL text that is wrapped for each kind of database without being sent to
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportGridFixture.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery_sql.h"

namespace kv {
namespace {

using test::Column;
using test::Definition;
using test::GridColumn;
using test::Level;
using test::Parse;
using test::Raised;
using test::Server;
using test::Sql;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

using Lines = std::vector<std::string>;

// ---- Ledger details, on both servers

class LedgerDetails : public ::testing::TestWithParam<Server>, public test::StoreSession {
protected:
    // Voucher 10 is balanced, a debit of 100 against credits of 60 and 40, so asking for the debit
    // ledger leaves two other lines. Voucher 11 has a single line, so asking for its own ledger
    // leaves none. The manager is assigned by hand because a new report has none.
    LedgerDetails() : StoreSession(GetParam()) {
        Exec("create table master (masterid integer, mname varchar(40))");
        Exec("create table trans1 (trans1id bigint)");
        Exec("create table trans2 (trans1id bigint, mid integer, dbamount numeric(12,2), cramount numeric(12,2), "
             "dbcr varchar(2))");
        Exec("insert into master values (1, 'O''Neil'), (2, 'Cash'), (3, 'Bank')");
        Exec("insert into trans1 values (10), (11)");
        Exec("insert into trans2 values (10, 1, 100, 0, 'Db'), (10, 2, 0, 60, 'Cr'), (10, 3, 0, 40, 'Cr'), "
             "(11, 1, 5, 0, 'Db')");
        q = std::make_unique<TOmbrinQuery>(store.get());
        q->dbm = dbm.get();
    }
    // Turns the output parameter into a return value; it starts empty, so the text returned is
    // what this one call wrote.
    std::string Details(const std::string& refno, TDateTime refDate, const std::string& chequeNo, TDateTime chqDate,
                        const std::string& bank, const std::string& narration, std::int64_t voucher,
                        const std::string& ledger) {
        std::string result;
        q->DoGetLedgerDetails(refno, refDate, chequeNo, chqDate, bank, narration, voucher, ledger, result);
        return result;
    }
    // Splits at "~" and keeps empty pieces: "~a" gives "" and "a", and an empty text gives one
    // empty piece. The rest after the last separator is added behind the loop, so the count is the
    // number of separators plus one.
    static Lines Pieces(const std::string& text) {
        Lines pieces;
        std::size_t start = 0;
        for (std::size_t at = text.find('~'); at != std::string::npos; at = text.find('~', start)) {
            pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
        pieces.push_back(text.substr(start));
        return pieces;
    }

    std::unique_ptr<TOmbrinQuery> q;
};

INSTANTIATE_TEST_SUITE_P(Servers, LedgerDetails, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// The ledger's own name is bound, so its quote neither breaks the statement nor matches
// another ledger; the other lines follow the empty narration.
TEST_P(LedgerDetails, WithoutTextsTheOtherLedgerLinesOfTheVoucherFollow) {
    // The first piece is the empty narration. The name is given in capitals and still matches the
    // stored one, so its own line is left out. The two credit lines are compared in no fixed
    // order.
    const Lines pieces = Pieces(Details("", 0, "", 0, "", "", 10, "O'NEIL"));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "");
    EXPECT_THAT(Lines(pieces.begin() + 1, pieces.end()), UnorderedElementsAre("Cash 60.00 Cr", "Bank 40.00 Cr"));
}

TEST_P(LedgerDetails, ReferenceChequeAndNarrationComeFirst) {
    const TDateTime date = EncodeDate(2024, 3, 5);
    // Formatted with the same settings that the report's database manager holds, so the test does
    // not depend on one date format.
    const std::string shown = DateToStr(date, dbm->gf->FormatSettings);
    const std::string narration = "Payment for the March invoices of the northern branch, settled in full-and-final "
                                  "terms with the supplier";
    // The cheque date passed in is 0, and a zero date is shown as nothing: "Chq Dt.:" is followed
    // directly by the bank.
    const std::string refs = "Ref. No: R1              Ref Dt.:" + shown + "~Chq. No: C9              Chq Dt.: Bank :HDFC~";
    // The narration is broken at a space, which stays at the end of the first line, and not at the
    // hyphens of "full-and-final". Asking for "Cash", which has no line in voucher 11, makes the
    // debit of 5.00 the other line that follows.
    EXPECT_EQ(Details("R1", date, "C9", 0, "HDFC", narration, 11, "Cash"),
              refs + "Payment for the March invoices of the northern branch, settled ~in full-and-final terms with the "
                     "supplier~~O'Neil 5.00 Db");
    // Without another ledger line the voucher shows no narration.
    EXPECT_EQ(Details("R1", date, "C9", 0, "HDFC", narration, 11, "o'neil"), refs);
}

// Two vouchers whose ids differ only in the 16th digit, which a double cannot hold.
TEST_P(LedgerDetails, ASixteenDigitVoucherIdFindsItsOwnLines) {
    // The larger id is 2^53 + 1, which as a double rounds to 2^53. Passed through a double, it
    // would find the first voucher and give "~Cash 1.00 Cr" instead of the bank line.
    Exec("insert into trans1 values (9007199254740992), (9007199254740993)");
    Exec("insert into trans2 values (9007199254740992, 1, 1, 0, 'Db'), (9007199254740992, 2, 0, 1, 'Cr'), "
         "(9007199254740993, 1, 2, 0, 'Db'), (9007199254740993, 3, 0, 2, 'Cr')");
    EXPECT_EQ(Details("", 0, "", 0, "", "", 9007199254740993, "o'neil"), "~Bank 2.00 Cr");
}

TEST_P(LedgerDetails, AQuoteInTheLedgerNameCannotEndTheLiteral) {
    // The backslash matters because MariaDB by default reads it as an escape inside a literal,
    // while PostgreSQL with standard strings does not; doubling the quote alone would not serve
    // both. No ledger has this name, so none is left out: the empty narration and the three lines
    // of voucher 10 make four pieces.
    const std::string result = Details("", 0, "", 0, "", "", 10, "x\\' or 1=1 -- ");
    EXPECT_EQ(Pieces(result).size(), 4u) << result;
}

TEST_P(LedgerDetails, AnSqlErrorReachesTheCaller) {
    // Without this table the statement must fail, and the failure has to be raised instead of
    // coming back as an empty text.
    Exec("drop table master");
    EXPECT_NE(Raised([&] { Details("", 0, "", 0, "", "", 10, "x"); }), "");
}

// ---- Grid utilities

class GridUtilities : public test::ReportGrid {};

TEST_F(GridUtilities, AdvancedLinesGetGridRowsWithTheirMarkers) {
    q->WordWrap = false;
    q->parser->RegisterVar("label", 'c', "Opening");
    const Lines rows =
        Run("<a8>0</a8>", GridColumn("region", "c", "Region", 100) +
                              GridColumn("amount", "n", "Amount", 100, "<a5>2</a5><a8>true</a8><a16>true</a16>") +
                              Level("region", 0,
                                    "<a4 fcolor=\"clRed\">{region}</a4><a5>Total</a5><a12>region</a12>"
                                    "<adv><header><l1><region>:label</region><amount>1.5</amount></l1></header>"
                                    "<footer><l1><amount>0</amount><nocol>x</nocol></l1>"
                                    "<l2><amount>bad</amount></l2></footer></adv>") +
                              Sql("q1", "reportsql", "select 'N' as region, 2 as amount"));
    // In the header line ":label" is replaced by the registered "Opening", and 1.5 gets the two
    // decimals of its column. Neither the text for the unknown column "nocol" nor "bad", which is
    // no number, reaches a cell; the run still goes on to its end.
    EXPECT_EQ(rows, (Lines{"Region|Amount|[b][l]", "N||[b][u][TP][ST][TC clRed TC]o",
                           "Opening|1.50|[b][TP][ST][TC clRed TC]e", "N|2.00|[v][RC1RC]", "Total|2.00|[b][T][ST]o",
                           "||", "||[b][T][ST]o", "||"}));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\DispAdvLine - "));
}

TEST_F(GridUtilities, RegisterRowReadsADataRowOfTheHostsGrid) {
    Define("", GridColumn("party", "c", "Party", 50) + GridColumn("amount", "n", "Amount", 50));
    ui::Grid host;
    // Column 0 stands before the data and the last column holds the markers, so the two report
    // columns are read from cells 1 and 2.
    host.SetColCount(4);
    host.SetRowCount(3);
    host.SetCell(1, 1, " Acme ");
    host.SetCell(2, 1, "12");
    host.SetCell(3, 1, "[v][RC1RC]");
    host.SetCell(1, 2, "Total");
    host.SetCell(3, 2, "[b][GT]o");
    // The host stands on the grand total row, and the call with -1 leaves the variables empty.
    host.row = 2;
    q->RegisterRow(-1, host);
    EXPECT_EQ(q->parser->GetVarValue("party"), "");
    q->RegisterRow(1, host);
    // The cell holds " Acme "; the value is registered without its outer blanks.
    EXPECT_EQ(q->parser->GetVarValue("party"), "Acme");
    EXPECT_EQ(q->parser->GetVarValue("amount"), "12");
    // Columns are registered from left to right, so the type left behind is that of the last one,
    // the amount.
    EXPECT_EQ(q->parser->LastVarType, "n");
}

TEST_F(GridUtilities, RefreshViewRunsTheOpenDatasetsAgain) {
    q->WordWrap = false;
    const Lines first = Run("<a11>true</a11>", GridColumn("n", "n", "N", 50, "<a8>true</a8>") +
                                                   Sql("q1", "reportsql", "select generate_series(1, 3) as n"));
    // Far beyond the last row, so that the refresh has to bring the position back into the grid.
    grid.row = 99;
    q->RefreshView();
    // Equal dumps also show that the totals start again: sums kept from the first run would make
    // the grand total 12 instead of 6.
    EXPECT_EQ(Dump(), first);
    EXPECT_FALSE(q->RefQuery);
    EXPECT_EQ(grid.row, grid.RowCount() - 1);
    // With its first dataset closed the refresh does not complete, and RefQuery stays set.
    q->QueryList.front()->close();
    q->RefreshView();
    EXPECT_TRUE(q->RefQuery);
}

// Three calls take 100 rows each at most; the last one ends the report, and a call after
// the end only restores the page size.
TEST_F(GridUtilities, TheContinuedCopyTakesAHundredRowsACall) {
    q->WordWrap = false;
    Open("<a11>true</a11>",
         GridColumn("n", "n", "N", 50, "<a8>true</a8>") + Sql("q1", "reportsql", "select generate_series(1, 250) as n"));
    // Queries and copying are called separately here, because the paging settings have to be
    // changed between the two.
    q->RunQueries();
    gf().IViewSQLPagination = false;
    gf().PerfIview = true;
    q->pagesize = 0;
    q->CopyToGrid();
    EXPECT_EQ(q->filterreccount, 100);
    q->CopyToGridCont();
    EXPECT_EQ(q->filterreccount, 200);
    EXPECT_FALSE(q->Endoffile);
    q->CopyToGridCont();
    EXPECT_TRUE(q->Endoffile);
    const Lines rows = Dump();
    // Row 0 holds the headings, so the index equals the record number: record 250 is at 250 and
    // the grand total follows at 251.
    EXPECT_EQ(rows[250], "250|[v][RC250RC]");
    EXPECT_EQ(rows[251], "Grand Total|[b][GT]o");
    // The end has been reached, so this call adds no row; only the original page size of 40 is put
    // back into the general functions.
    q->org_pagesize = 40;
    q->CopyToGridCont();
    EXPECT_EQ(Dump(), rows);
    EXPECT_EQ(gf().pagination_pagesize, 40);
}

// ---- Definition utilities

class DefinitionUtilities : public test::ReportDefinition {};

TEST_F(DefinitionUtilities, HyperlinkColumnsAndQueryNumbersAreAssigned) {
    // The link column may stand before or after its partner, and its suffix is matched in either
    // case: "party" finds column 1, "x" finds column 2.
    OpenGiven(Definition("", Column("party", "c") + Column("party_hlink", "c") + Column("x_HLINK", "c") +
                                 Column("x", "c") + Sql("q0", "expr", "a := 1") + Sql("q1", "reportsql", "select 1") +
                                 Sql("q2", "ReportSQL", "select 2")));
    EXPECT_EQ(q->Cols[0]->HlinkColNo, 1);
    EXPECT_EQ(q->Cols[3]->HlinkColNo, 2);
    // Cleared first, so that the numbers checked below must come from AssignQIndex and not from
    // Open.
    for (const auto& column : q->Cols) column->QIndex = 0;
    q->Cols[3]->QuerySQLName = "q2";
    q->AssignQIndex();
    EXPECT_EQ(q->Cols[0]->QIndex, 1);
    EXPECT_EQ(q->Cols[3]->QIndex, 2);
}

TEST_F(DefinitionUtilities, IndexPageSettingsComeFromVariables) {
    struct Case {
        std::string start;
        int expected;
        bool logged;
    };
    // The cases run on one report, so their order counts: after "7" the text "seven" gives 0,
    // which shows that a failed conversion does not keep the earlier page number.
    for (const Case& c : std::vector<Case>{{"", 0, false}, {"7", 7, false}, {"seven", 0, true}}) {
        q->parser->RegisterVar("indexpage", 'c', "TRUE");
        q->parser->RegisterVar("appendindexpage", 'c', "no");
        q->parser->RegisterVar("startingpageno", 'c', c.start);
        q->SetIndexPageProperty();
        EXPECT_TRUE(q->printIndexPage);
        EXPECT_FALSE(q->IsAppendIndpage);
        EXPECT_EQ(q->startingpageno, c.expected) << c.start;
    }
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\SetIndexPageProperty - "));
}

// ---- The database's XML text

class XmlWrapping : public test::ReportDefinition {
protected:
    // Prepares the query on the real connection and changes the database kind only around the
    // wrapping, so the foreign SQL is built but not run. The true kind is put back before
    // returning. Each call starts with a new report, which stays in `q` for further checks. The
    // second column has a blank in its name so that quoting can be seen.
    std::string Wrapped(const std::string& kind, const std::string& sql, bool paging = false) {
        q = NewReport();
        OpenGiven(Definition("", Column("name", "c") + "<c2 cat=\"querycol\"><a1>q1</a1><a2>due date</a2><a4>d</a4></c2>" + Sql("q1", "reportsql", sql)));
        q->PrepareQueries();
        const std::string saved = dbm->Connection->DbType;
        dbm->Connection->DbType = kind;
        gf().IViewSQLPagination = paging;
        q->WrapSqlForXML();
        dbm->Connection->DbType = saved;
        return reportsql::CommandText(*q->QueryList.front());
    }
};

TEST_F(XmlWrapping, MsSqlMovesTheFinalOrderByOutsideWithoutQualifiers) {
    // SQL Server does not accept a plain ORDER BY inside a derived table, so the clause moves
    // outside. There the alias t is no longer visible, and "t.name" has to become "name".
    EXPECT_EQ(Wrapped("MS SQL", "select * from t order by t.name"),
              "select cast(( select * from ( select * from t  ) KvXML order by name for xml raw, root('rowdata')) as "
              "text) as xmlcol ");
    EXPECT_EQ(Wrapped("ms sql", "select * from t order by a.name, b.date desc"),
              "select cast(( select * from ( select * from t  ) KvXML order by name, date desc for xml raw, "
              "root('rowdata')) as text) as xmlcol ");
    // This ORDER BY belongs to the subquery and is not the final clause, so it stays where it is.
    const std::string inner = "select * from (select a from t order by a) x where a > 1";
    EXPECT_EQ(Wrapped("ms sql", inner),
              "select cast(( select * from ( " + inner + " ) KvXML  for xml raw, root('rowdata')) as text) as xmlcol ");
    // With paging on, the statement is not nested, so its ORDER BY may keep the qualifier.
    EXPECT_EQ(Wrapped("ms sql", "select * from t order by t.name", true),
              "select cast(( select * from t order by t.name for xml raw, root('rowdata')) as text) as xmlcol ");
    // A kind without a wrapping of its own gets the statement back unchanged.
    EXPECT_EQ(Wrapped("postgre", "select 1"), "select 1");
}

TEST_F(XmlWrapping, OracleAggregatesTheRowsIntoOneLargeText) {
    // Only "due date" is quoted, as its blank would otherwise break the list of attributes.
    const std::string head = "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(name,\"due date\"";
    EXPECT_EQ(Wrapped("oracle", "select * from t"),
              head + ")) ))).getClobVal() as xmlcol from ( select * from t ) KvXML ");
    // The text kept here differs from the command in one point: it lacks the conversion
    // getClobVal().
    EXPECT_EQ(q->QueryChanges_sql, head + ")) ))) as xmlcol from ( select * from t ) KvXML ");
}

TEST_F(XmlWrapping, TheLastOrderByIsFoundOnlyAsTheFinalClause) {
    struct Case {
        std::string sql;
        int position;
    };
    // Positions count from 1 and 0 means none: "select a from t " has 16 characters, so the clause
    // starts at 17. A WHERE behind the clause, inside or outside a subquery, rules it out, and so
    // does a text that is nothing but the clause.
    for (const Case& c : std::vector<Case>{{"select a from t order by a", 17},
                                           {"select a from t", 0},
                                           {"select * from (select a from t order by a) x where b = 1", 0},
                                           {"select a from t order by a where", 0},
                                           {"order by", 0}})
        EXPECT_EQ(TOmbrinQuery::FindLastOrderBy("order by", c.sql), c.position) << c.sql;
}

}  // namespace
}  // namespace kv
