/*
 * Loads report definitions written as XML text and checks how each column part turns into a
 * TColData entry and into report-wide state such as the fast XML flag, the view list and the
 * parser variables. A test sets the session through gf() and the report through q, calls OpenGiven
 * with the text built by Definition and Column, then reads the fields of q. The load reads those
 * settings, so they have to be in place before OpenGiven. Tables of cases take a fresh report from
 * NewReport for each entry, while gf() keeps its values from one entry to the next and is set
 * again where it matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReportDefinitionFixture.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStructDef.h"

namespace kv {
namespace {

using test::Column;
using test::Definition;
using test::ErrorOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ColumnModel : public test::ReportDefinition {};

// Unwraps the string list into a vector, which the gmock matchers and EXPECT_EQ can compare and
// print.
std::vector<std::string> Items(const TStringList& list) { return list.Items(); }

TEST_F(ColumnModel, AColumnIsFilledFromItsCodes) {
    OpenGiven(Definition("", Column("item", "c", "<a21>true</a21><a17>40</a17>") +
                                 Column("Amount", "Numeric",
                                        "<a3>Net~amount</a3><a5>2</a5><a6>item</a6><a7>TRUE</a7><a8>true</a8>"
                                        "<a10>true</a10><a11>true</a11><a12>clRed</a12><a13>true</a13>"
                                        "<a14>Right</a14><a15>true</a15><a16>true</a16><a17>80</a17>"
                                        "<a18>amount</a18><a19>true</a19><a54>open</a54><a55>drill</a55>"
                                        "<a58>ledger</a58><a59>byitem</a59><a61>3</a61><a62>Values</a62>"
                                        "<a22><f1/></a22>")));
    ASSERT_EQ(q->Cols.size(), 2u);
    // Cols is indexed from 0 while columnno counts from 1, so the second column is Cols[1] with
    // columnno 2.
    const TColData& c = *q->Cols[1];
    // After the load ColData still points at the column that was read last.
    EXPECT_EQ(q->ColData, &c);
    EXPECT_EQ(c.columnname, "Amount");
    EXPECT_EQ(c.QuerySQLName, "q1");
    // The definition says Numeric; the column keeps the one letter n.
    EXPECT_EQ(c.datatype, "n");
    EXPECT_EQ(c.ColumnHeading, "Net~amount");
    EXPECT_EQ(c.langcaption, "Net~amount");
    EXPECT_EQ(c.columnno, 2);
    EXPECT_EQ(c.width, 80);
    EXPECT_EQ(c.decimals, 2);
    EXPECT_EQ(c.groupno, 3);
    EXPECT_TRUE(q->bGroupHeader);
    // The definition writes a7 as TRUE and the other flags as true, so case does not count. The
    // flags are joined with &&, so a failure does not tell which of them is wrong.
    EXPECT_TRUE(c.RunningTotal && c.displaytotal && c.applycomma && c.SetFactor && c.norepeat && c.colseperator &&
                c.ZeroOff && c.ComputePost);
    EXPECT_FALSE(c.hidden);
    // The texts are joined in one fixed order, so a value that lands in a neighbouring field
    // changes the result. The word drill appears twice because a55 is its one source in the
    // definition and reaches both dblclick and actname.
    EXPECT_EQ(c.alignment + c.colour + c.click + c.dblclick + c.actname + c.tablename + c.searchname + c.groupheading,
              "RightclRedopendrilldrillledgerbyitemValues");
    EXPECT_EQ(c.Expr, "item");
    EXPECT_EQ(c.DisplayExpr, "amount");
    // Both expressions are registered and get different ids from 0 up. The item column has neither
    // expression and keeps -1 for both, which is how a missing expression is told from id 0.
    EXPECT_GE(c.exprid, 0);
    EXPECT_GE(c.displayexprn, 0);
    EXPECT_NE(c.exprid, c.displayexprn);
    EXPECT_EQ(q->Cols[0]->exprid, -1);
    EXPECT_EQ(q->Cols[0]->displayexprn, -1);
    EXPECT_EQ(std::string(c.cellFont.name()), "a22");
    EXPECT_FALSE(c.hlinknode);
    EXPECT_EQ(c.QIndex, -1);
    EXPECT_EQ(c.HlinkColNo, -1);
    EXPECT_EQ(c.pvcolno, -1);
    EXPECT_EQ(q->totColWidth, 80);  // the hidden item takes no width

    // Each column has its variables, typed by its data type.
    EXPECT_EQ(q->parser->Varlist[c.VIndex], "amount");
    // The names are built from a prefix and the column name in lower case. The numbered totals are
    // sampled at both ends, 1 and 10, and the check after the loop shows that there is no
    // eleventh. A numeric column starts them at 0.
    for (const std::string name : {"groupamount", "totamount", "tot1amount", "tot10amount"}) {
        EXPECT_GE(q->parser->Varlist.IndexOf(name), 0) << name;
        EXPECT_EQ(q->parser->GetVarValue(name), "0") << name;
    }
    EXPECT_EQ(q->parser->Varlist.IndexOf("tot11amount"), -1);
}

// The bracketed text is split at its commas: name, size, colour, an entry left empty here, then
// bold, italic, underline and strike. With false,TRUE,true,True at the end, bold is off and the
// other three are on, whatever the case of the words. A size that is 0 or empty becomes 8. A
// leading ~ keeps the whole text in font as well, while the single fields are still filled from
// it.
TEST_F(ColumnModel, TheFontTextGivesNameSizeColourAndStyles) {
    struct Case {
        std::string a9, name, colour, font;
        int size;
        bool bold, italic, underline, strike;
    };
    const Case cases[] = {
        {"[Tahoma,9,clBlack,,True,False,False,False]", "Tahoma", "clBlack", "", 9, true, false, false, false},
        {"[Arial,8,clBlack,,False,False,False,False]", "Arial", "clBlack", "", 8, false, false, false, false},
        {"~[Arial,0,clRed,,false,TRUE,true,True]", "Arial", "clRed", "~[Arial,0,clRed,,false,TRUE,true,True]", 8, false,
         true, true, true},
        {"[Verdana,,clBlue,,False,False,False,False]", "Verdana", "clBlue", "", 8, false, false, false, false},
        {"", "", "", "", 8, false, false, false, false},
    };
    for (const Case& c : cases) {
        q = NewReport();
        // The empty case leaves the a9 element out altogether, so it checks the values a column
        // has without font text: no name, no colour, size 8.
        OpenGiven(Definition("", Column("amount", "n", c.a9.empty() ? "" : "<a9>" + c.a9 + "</a9>")));
        const TColData& col = *q->Cols[0];
        EXPECT_EQ(col.fontname, c.name) << c.a9;
        EXPECT_EQ(col.fontcolor, c.colour) << c.a9;
        EXPECT_EQ(col.font, c.font) << c.a9;
        EXPECT_EQ(col.fontsize, c.size) << c.a9;
        EXPECT_EQ(std::vector<bool>({col.fontbold, col.fontitalic, col.fontunderline, col.fontstrike}),
                  std::vector<bool>({c.bold, c.italic, c.underline, c.strike}))
            << c.a9;
    }
}

// The caption dataset holds one row for lblamount and one for item, so each kind of report finds
// exactly one of its two columns there and falls back to the definition's heading for the other.
TEST_F(ColumnModel, HeadingsComeFromTheCaptionDatasetWhenTheApplicationHasAFontCharSet) {
    std::unique_ptr<TXDS> captions = dbm->GetXDS();
    captions->SetSqlText("select 'lblamount' as compname, 'Betrag' as compcaption union all select 'item', 'Artikel'");
    captions->open();
    // The report gets a plain pointer and the test keeps the dataset, so every new report below
    // has to be given it again before its load.
    q->fontCDS = captions.get();
    const std::string columns = Column("item", "c", "<a3>Item</a3>") + Column("amount", "n", "<a3>Amount</a3>");

    OpenGiven(Definition("", columns));
    EXPECT_EQ(q->Cols[1]->ColumnHeading, "Amount");  // no font char set: the definition's

    // The blanks around the 1 do not keep it from counting as a font char set.
    gf().AppFontCharSet = " 1 ";
    q = NewReport();
    q->fontCDS = captions.get();
    OpenGiven(Definition("", columns));
    EXPECT_EQ(q->Cols[0]->ColumnHeading, "Item");  // a report looks for "lbl" + name
    EXPECT_EQ(q->Cols[1]->ColumnHeading, "Betrag");
    // The translated heading goes to ColumnHeading alone; langcaption keeps the text of the
    // definition.
    EXPECT_EQ(q->Cols[1]->langcaption, "Amount");

    q = NewReport();
    q->fontCDS = captions.get();
    q->purpose = "list";
    OpenGiven(Definition("", columns));
    // A list view looks for the bare column name. It therefore finds the row for item and misses
    // lblamount, the reverse of the report above.
    EXPECT_EQ(q->Cols[0]->ColumnHeading, "Artikel");
    EXPECT_EQ(q->Cols[1]->ColumnHeading, "Amount");
}

// The whole text has to be an integer: 80px is not cut to 80 and 1.5 is not rounded. The message
// names the report, the column, the code and the text, and a bad size inside a9 adds the words
// font size.
TEST_F(ColumnModel, ABadIntegerOfAColumnStopsTheLoadAfterTheColumnsBeforeIt) {
    struct Case {
        std::string codes, message;
    };
    const Case cases[] = {
        {"<a5>two</a5>", "Report \"sales\", column \"amount\": a5 holds \"two\", which is not an integer"},
        {"<a17>80px</a17>", "Report \"sales\", column \"amount\": a17 holds \"80px\", which is not an integer"},
        {"<a61>1.5</a61>", "Report \"sales\", column \"amount\": a61 holds \"1.5\", which is not an integer"},
        {"<a9>[Arial,big,clBlack,,False,False,False,False]</a9>",
         "Report \"sales\", column \"amount\" (font size): a9 holds \"big\", which is not an integer"},
    };
    for (const Case& c : cases) {
        q = NewReport();
        EXPECT_EQ(ErrorOf([&] { OpenGiven(Definition("", Column("item", "c") + Column("amount", "n", c.codes))); }),
                  c.message);
        // A column joins Cols after its codes have been read, so the failing one is absent and the
        // one before it stays. The assertion guards the access to Cols[0] below.
        ASSERT_EQ(q->Cols.size(), 1u);
        EXPECT_EQ(q->Cols[0]->columnname, "item");
    }
}

// bPerfData says whether the fast path is kept. The first case is the baseline that keeps it, and
// the others change one thing each, so a failing case points to a single condition. An empty a22
// node keeps the path, while one with a child node loses it. The last two cases carry a running
// total, which would end the path in a service report, and still expect true, because neither a
// list view nor an interactive session is put to these conditions.
TEST_F(ColumnModel, OnlyAServiceReportOfPlainColumnsKeepsTheFastXmlPath) {
    // codes go into the report's own part and parts become the components beside it. setup changes
    // the report or the session just before the load.
    struct Case {
        const char* what;
        std::string codes, parts;
        std::function<void(test::DefinitionProbe&, TGeneralFunctions&)> setup;
        bool fast;
    };
    const std::string sql = "<q1 cat=\"sql\"/>";
    // Builds the baseline of one SQL and two columns; codes are added to the amount column.
    const auto plain = [&](const std::string& codes) {
        return sql + Column("item", "c") + Column("amount", "n", codes);
    };
    const auto none = [](test::DefinitionProbe&, TGeneralFunctions&) {};
    const Case cases[] = {
        {"plain columns", "", plain(""), none, true},
        {"a cell-font node without fonts", "", plain("<a22/>"), none, true},
        {"a column node", "", sql + Column("item", "c", "", "column"), none, false},
        {"cell fonts", "", plain("<a22><f1/></a22>"), none, false},
        {"a display expression", "", plain("<a18>amount</a18>"), none, false},
        {"a grand total", "<a11>true</a11>", plain(""), none, false},
        {"a running total", "", plain("<a7>true</a7>"), none, false},
        {"a column expression", "", plain("<a6>item</a6>"), none, false},
        {"subtotals", "", plain("") + "<st cat=\"subtotals\"><a1>item</a1></st>", none, false},
        {"two SQLs", "", plain("") + "<q2 cat=\"sql\"/>", none, false},
        {"a ~ font", "", plain("<a9>~[Arial,8,clBlack,,False,False,False,False]</a9>"), none, false},
        {"a converted data type", "", sql + "<x cat=\"querycol\" org_datatype=\"n\"><a2>x</a2></x>", none, false},
        {"an application language", "", plain(""), [](auto&, auto& gf) { gf.Applanguage = "de"; }, false},
        {"a multilingual session", "", plain(""), [](auto&, auto& gf) { gf.multilingual = true; }, false},
        {"a list view is not asked", "", plain("<a7>true</a7>"), [](auto& q, auto&) { q.purpose = "list"; }, true},
        {"an interactive session is not asked", "", plain("<a7>true</a7>"),
         [](auto&, auto& gf) { gf.IsService = false; }, true},
    };
    // The session settings outlive a case, so they are reset first. setup runs after the reset, or
    // its change would be lost, and before OpenGiven, which evaluates it.
    for (const Case& c : cases) {
        gf().IsService = true;
        gf().Applanguage.clear();
        gf().multilingual = false;
        q = NewReport();
        c.setup(*q, gf());
        OpenGiven(Definition(c.codes, c.parts));
        EXPECT_EQ(q->bPerfData, c.fast) << c.what;
    }
}

// Three conditions must hold together: the purpose is list, the session is no service and the
// colour variable is not empty. Each of the last three cases breaks one of them, and then the
// column keeps its own colour and gets no link node.
TEST_F(ColumnModel, OnlyAListViewOutsideAServiceTakesHyperlinksAndTheirColour) {
    struct Case {
        const char* what;
        std::string purpose, colour;
        bool service, linked;
    };
    const Case cases[] = {
        {"list view", "list", " clBlue ", false, true},
        {"report", "", "clBlue", false, false},
        {"service", "list", "clBlue", true, false},
        {"no colour", "list", "", false, false},
    };
    // The entry h0 names no existing column and is passed over. Two entries name docno and the
    // first one wins, so the expected sname is so and not later.
    const std::string parts = Column("docno", "c", "<a12>clRed</a12>") + Column("party", "c", "<a12>clRed</a12>") +
                              "<hyperlinks cat=\"hyperlinks\"><h0 source=\"x\"/><h1 source=\"docno\" sname=\"so\"/>"
                              "<h2 source=\"docno\" sname=\"later\"/></hyperlinks>";
    for (const Case& c : cases) {
        gf().IsService = c.service;
        q = NewReport();
        q->purpose = c.purpose;
        // The load reads the link colour from this variable, so it is registered before OpenGiven.
        // Its blanks are trimmed: clRed and the padded clBlue become clRed~clBlue.
        q->parser->RegisterVar("Kvp_HyperLinkColColor", 'c', c.colour);
        OpenGiven(Definition("", parts));
        // An empty pugixml node yields an empty attribute value, so the unlinked cases can be read
        // the same way.
        EXPECT_EQ(std::string(q->Cols[0]->hlinknode.attribute("sname").value()), c.linked ? "so" : "") << c.what;
        EXPECT_EQ(q->Cols[0]->colour, c.linked ? "clRed~clBlue" : "clRed") << c.what;
        EXPECT_FALSE(q->Cols[1]->hlinknode) << c.what;
        EXPECT_EQ(q->Cols[1]->colour, "clRed") << c.what;
    }
}

// The caller asks for docno alone. The names after the colons in KvTextList, customer and status,
// are added to what is wanted, and of the five columns only amount is left out.
TEST_F(ColumnModel, AMobileCallerGetsTheFieldsItAskedForNumberedWithoutTheOthers) {
    store->SetStructure("tstructs", "sorder", "Sales Order", *test::StructFixture("sorder"), false);
    gf().MobileWSFlag = true;
    q->purpose = "list";
    q->KvFldList = std::make_shared<TStringList>();
    q->KvFldList->Add("docno");
    q->KvTxtList = std::make_shared<TStringList>();
    q->KvTextList = "where customer = :customer and status = :status";
    OpenGiven(Definition("<a3>sorder</a3>", Column("docno", "c") + Column("amount", "n") + Column("customer", "c") +
                                                Column("recordid", "n") + Column("sorderid", "n")));

    ASSERT_TRUE(q->sDef);
    EXPECT_EQ(q->sDef->PrimaryTable, "sorder");
    // The requested field comes first, then sorderid and app_desc, then the names taken from the
    // text. An entry needs no column of its own: neither app_desc nor status is in the definition.
    EXPECT_THAT(Items(*q->ViewList), ElementsAre("docno", "sorderid", "app_desc", "customer", "status"));
    EXPECT_THAT(Items(*q->KvTxtList), ElementsAre("customer", "status"));
    // The recordid column is loaded although the view list does not name it.
    EXPECT_THAT(Items(q->ColNames), ElementsAre("docno", "customer", "recordid", "sorderid"));
    // sorderid is the fifth column of the definition but gets number 4, because the dropped amount
    // uses up no number.
    EXPECT_EQ(q->Cols[3]->columnno, 4);

    // Without requested fields every column is loaded.
    q = NewReport();
    OpenGiven(Definition("", Column("docno", "c") + Column("amount", "n")));
    EXPECT_THAT(Items(q->ColNames), ElementsAre("docno", "amount"));
    // The mobile flag is still set here, so it is the missing KvFldList that leaves the view list
    // unset.
    EXPECT_FALSE(q->ViewList);
}

TEST_F(ColumnModel, ColonNamesEndAtTheirFirstBlank) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    // In the first text p1 ends at a blank and p2 at the end of the text; both ends are accepted.
    const Case cases[] = {
        {"where a = :p1 and b = :p2", {"p1", "p2"}},
        {"no names", {}},
        {":only", {"only"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Items(test::DefinitionProbe::ExtractColonNames(c.text)), c.names) << c.text;
}

// The index goes to the columns whose QuerySQLName equals the given name. The note column belongs
// to no query and keeps -1.
TEST_F(ColumnModel, ColumnsOfANamedQueryTakeItsIndex) {
    OpenGiven(Definition("", Column("item", "c") + Column("amount", "n") + Column("note", "c", "", "column")));
    q->SetColumnsQueryIndex("q1", 1);
    EXPECT_EQ(q->Cols[0]->QIndex, 1);
    EXPECT_EQ(q->Cols[1]->QIndex, 1);
    EXPECT_EQ(q->Cols[2]->QIndex, -1);
    // The comparison heeds case: Q1 matches no column, so the index stays 1 and does not become 2.
    q->SetColumnsQueryIndex("Q1", 2);
    EXPECT_EQ(q->Cols[0]->QIndex, 1);
}

}  // namespace
}  // namespace kv
