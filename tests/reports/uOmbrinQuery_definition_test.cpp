/*
 * Opens whole report definitions and checks the report-level results: settings, lists of parts,
 * page size, hidden columns, parameter state, button access and the errors that stop a load. A
 * definition reaches the report either from the structure store, through StoreReport or
 * SetStructure and then Open, or directly through OpenGiven. Some results also depend on files
 * below the fixture's directory, on the session behind gf() and on a parent parser. These inputs
 * are prepared first, since the load reads them, and NewReport supplies a clean object between
 * cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportDefinitionFixture.h"
#include "platform/ui/Dialogs.h"

namespace kv {
namespace {

using test::Column;
using test::Definition;
using test::ErrorOf;
using test::Parse;
using test::Text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The class has the same name as its base, which is why the base is written with its namespace.
class ReportDefinition : public test::ReportDefinition {};

std::vector<std::string> Items(const TStringList& list) { return list.Items(); }

TEST_F(ReportDefinition, OpenReadsTheStoredDefinitionIntoTheObject) {
    // The parts are mixed on purpose: subtotals, hyperlinks and a plain column stand between the
    // query columns, so a test of the numbering cannot pass by position in the document. The cat
    // attribute is left off the hyperlinks, actions and fontcolor nodes, which are found all the
    // same.
    StoreReport("sales", "Sales by month",
                "<root><sales cat=\"iview\" block=\"b7\"><a0>salesrep</a0><a2></a2><a11>True</a11>"
                "<a63>TRUE</a63><a64>tRuE</a64><a10>false</a10><a50>22</a50><a51>25</a51><a60>2</a60>"
                "<a41>true</a41><a6>{BeforeLoad}\n  total := 0  \n</a6></sales>"
                "<q1 cat=\"sql\"><a1>q1</a1></q1><e1 cat=\"expr\"/><p1 cat=\"params\"/>" +
                    Column("item", "Character") + "<st1 cat=\"subtotals\"><a1>Amount</a1></st1>" +
                    Column("amount", "n") + "<hyperlinks><h1 source=\"item\"/></hyperlinks>" +
                    Column("note", "c", "", "column") + "<actions/><fontcolor/></root>");
    q->Open("sales", "Sales");

    EXPECT_THAT(Trace(), HasSubstr("Reading definition sales-Sales"));
    EXPECT_EQ(q->parser->Structures(), store.get());
    EXPECT_TRUE(q->parser->valuestock->QueryMode());
    EXPECT_EQ(q->QueryName(), "sales");
    EXPECT_EQ(q->fQueryCaption, "Sales");
    EXPECT_EQ(q->QueryMasterName, "salesrep");
    EXPECT_EQ(q->QueryCaption, "Sales");  // an empty a2 takes the caller's caption
    EXPECT_EQ(q->block, "b7");
    // These flags come from True, TRUE, tRuE and true, so the case of the word does not matter.
    EXPECT_TRUE(q->GTotal && q->hideFirstCol && q->hideColLines && q->AbsCheck);
    EXPECT_FALSE(q->rowseparator);
    EXPECT_EQ(q->rfixedrow, 2);
    // The row height stays text, while the page size from a51 is converted to a number.
    EXPECT_EQ(q->rowheight, "22");
    EXPECT_EQ(q->pagesize, 25);
    // The expr part e1 is listed with the sql part q1, which makes two entries for one real query.
    EXPECT_EQ(q->XSQLs.size(), 2u);
    EXPECT_EQ(q->XParams.size(), 1u);
    ASSERT_EQ(q->XTotals.size(), 1u);
    EXPECT_EQ(std::string(q->hnode.name()), "hyperlinks");
    EXPECT_EQ(std::string(q->XMaster.name()), "sales");
    EXPECT_TRUE(q->actnode && q->XFontColor);
    EXPECT_FALSE(q->XSplView || q->xRunTimePopup);
    EXPECT_EQ(q->eNode, q->xml->document_element());

    // A definition without components gains them.
    EXPECT_EQ(std::string(q->cnode.attribute("cat").value()) + "/" + q->cnode.attribute("localnum").value(), "comps/0");
    // The added part hangs below the root of the report's own document, not in a separate one.
    EXPECT_EQ(q->cnode.parent(), q->eNode);

    // Children between the columns take no column number.
    EXPECT_THAT(Items(q->ColNames), ElementsAre("item", "amount", "note"));
    // One upper-case letter per column in column order: Character, n and c give CNC.
    EXPECT_EQ(q->ColTypes, "CNC");
    ASSERT_EQ(q->Cols.size(), 3u);
    EXPECT_EQ(q->Cols[2]->columnno, 3);
    EXPECT_EQ(q->Cols[2]->QuerySQLName, "");
    // The subtotals part names Amount, in another case and before that column appears in the
    // definition, and it is still resolved to column number 2.
    EXPECT_THAT(Items(q->TotCols), ElementsAre("2"));
    // The expression text is split into lines, trimmed and stored without the empty rest; the
    // block heading is kept in lower case.
    EXPECT_THAT(Items(q->ExprSetList), ElementsAre("{beforeload}", "total := 0"));
}

// Setting the name the report already has does nothing. Another name loads that definition into
// the same object, replacing the columns.
TEST_F(ReportDefinition, TheQueryNameWriterReloadsOnlyForAnotherNameAndKeepsAGrandTotal) {
    StoreReport("sales", "Sales", Definition("<a11>true</a11>", Column("amount", "n")));
    StoreReport("stock", "Stock", Definition("<a2>Stock on hand</a2>", Column("item", "c") + Column("qty", "n")));
    q->Open("sales", "Sales");
    q->SetQueryName("sales");
    // The name writer traces its load with its own wording, which differs from the text Open
    // writes. The missing word therefore proves that no second load took place, and the spelling
    // has to match the trace exactly.
    EXPECT_THAT(Trace(), Not(HasSubstr("defintion")));
    EXPECT_THAT(Items(q->ColNames), ElementsAre("amount"));

    q->SetQueryName("stock");
    EXPECT_THAT(Trace(), HasSubstr(">>Reading defintion - stock"));
    EXPECT_EQ(q->QueryName(), "stock");
    // The writer is given no caption, so the name stands in for it, while QueryCaption still comes
    // from a2.
    EXPECT_EQ(q->fQueryCaption, "stock");
    EXPECT_EQ(q->QueryCaption, "Stock on hand");
    EXPECT_THAT(Items(q->ColNames), ElementsAre("item", "qty"));
    // The stock definition has no a11. The true value is left from sales, because a load through
    // the name writer does not reset it.
    EXPECT_TRUE(q->GTotal);
}

// A -1 in a51 decides first: size 0 and a full fetch, even with rows=40 in the file. A service
// then looks at a51 alone and keeps -1 when it is empty or absent. An interactive session without
// the a51 element also fetches everything. Otherwise the search goes through the file, a51, the
// local property and finally 500. For example, a file line of 30 has no equals sign and is passed
// over, so an a51 of 25 wins over a local 60.
TEST_F(ReportDefinition, APageSizeIsFoundAsTheSessionAndTheDefinitionSay) {
    struct Case {
        const char* what;
        bool service;
        std::string a51;   // "absent" leaves the element out
        std::string file;  // first line of the page-size file; "" writes no file
        std::string local;
        int pagesize;
        bool fullrec;
    };
    const Case cases[] = {
        {"-1 fetches all rows", false, "-1", "rows=40", "", 0, true},
        {"-1 in a service", true, "-1", "", "", 0, true},
        {"service, empty a51 keeps the size unset", true, "", "", "60", -1, false},
        {"service, a51", true, "40", "rows=30", "", 40, false},
        {"service, no a51", true, "absent", "", "", -1, false},
        {"interactive, no a51", false, "absent", "rows=30", "", 0, true},
        {"the file's All", false, "25", "rows=All", "", 0, false},
        {"the file, up to a further =", false, "25", "rows=30=x", "", 30, false},
        {"the file without a value", false, "25", "rows=", "", 0, false},
        {"a first line without = falls to a51", false, "25", "30", "60", 25, false},
        {"then to the local property", false, "", "30", "60", 60, false},
        {"then to 500", false, "", "", "", 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf().IsService = c.service;
        // LocalProps refers into this document, so the document has to live until the load of the
        // case is done.
        pugi::xml_document local;
        local.load_string(("<root><pagesize>" + c.local + "</pagesize></root>").c_str());
        gf().LocalProps = local.document_element();
        // The file name is put together from the application name shop and the report name sales.
        const std::string file = "velmar/Params/shop/salespagesize.txt";
        // The file of the case before would otherwise still be found by a case that expects none.
        std::filesystem::remove(dir.file(file));
        // The second line shows that the first one alone decides, and the carriage return must not
        // become part of the value.
        if (!c.file.empty()) WriteFile(file, c.file + "\r\nsecond=10\r\n");
        q = NewReport();
        // An absent element and an empty one are different inputs: the first gives 0 with a full
        // fetch, the second lets the search go on to the next source.
        OpenGiven(Definition(c.a51 == "absent" ? "" : "<a51>" + c.a51 + "</a51>"));
        EXPECT_EQ(q->pagesize, c.pagesize);
        EXPECT_EQ(q->fetch_fullrec, c.fullrec);
    }
}

// A directory in the place of the file exists but cannot be read as one. The failure is shown as a
// message, not thrown, and a51 supplies the size.
TEST_F(ReportDefinition, AnUnreadablePageSizeFileIsReportedAndTheSearchGoesOn) {
    std::filesystem::create_directories(dir.file("velmar/Params/shop/salespagesize.txt"));
    std::vector<std::string> shown;
    const ui::MessageSink previous = ui::SetMessageSink([&](const std::string& text) { shown.push_back(text); });
    OpenGiven(Definition("<a51>25</a51>"));
    // The sink holds a reference to the local vector, so the previous one is put back as soon as
    // the load is over and before any check can leave the test.
    ui::SetMessageSink(previous);
    EXPECT_EQ(q->pagesize, 25);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0], HasSubstr("salespagesize.txt cannot be read"));
}

TEST_F(ReportDefinition, NotInViewComesFromTheViewFileOfTheApplicationAndReport) {
    // The file is named after application and report together and holds one column name per line.
    WriteFile("Views/shopsales.niv", "amount\nnote\n");
    OpenGiven(Definition("", Column("amount", "n")));
    EXPECT_THAT(Items(q->NotInView), ElementsAre("amount", "note"));

    // Another report read into the same object has no view file of its own.
    q->xml.reset();
    StoreReport("stock", "Stock", Definition("", Column("qty", "n")));
    q->Open("stock", "Stock");
    // The count drops from 2 to 0, so the load clears the names of the report before it.
    EXPECT_EQ(q->NotInView.Count(), 0);
}

TEST_F(ReportDefinition, ANameThatWouldLeadOutOfItsFolderIsRefusedBeforeAnyFileIsRead) {
    // The application name below would form a path that leads back to this file. If the name were
    // not refused, amount would turn up in NotInView, and the count of 0 further down rules that
    // out.
    WriteFile("Views/evil.niv", "amount\n");
    gf().AppName = "../Views/";
    gf().IsService = true;
    EXPECT_EQ(ErrorOf([&] { OpenGiven(Definition("", Column("amount", "n")), "evil"); }),
              "The application name \"../Views/\" cannot name a file: it holds a path separator or \"..\".");
    EXPECT_EQ(q->NotInView.Count(), 0);

    gf().AppName = "shop";
    gf().IsService = false;
    q = NewReport();
    EXPECT_THAT(ErrorOf([&] { OpenGiven(Definition("<a51>1</a51>"), "..\\x"); }),
                HasSubstr("The report name \"..\\x\" cannot name a file"));
}

// The first two codes fail while the iview part is read. In an interactive session a51 is
// converted later, during the page size search, so its message speaks of the page size instead.
// Both places come before the columns, which is why Cols is empty.
TEST_F(ReportDefinition, BadIntegersOfTheIviewStopTheLoadBeforeAnyColumn) {
    struct Case {
        bool service;
        std::string codes, message;
    };
    const Case cases[] = {
        {false, "<a60>2x</a60>", "Report \"sales\", iview: a60 holds \"2x\", which is not an integer"},
        {true, "<a51>ten</a51>", "Report \"sales\", iview: a51 holds \"ten\", which is not an integer"},
        {false, "<a51>ten</a51>", "Report \"sales\", the page size: a51 holds \"ten\", which is not an integer"},
    };
    for (const Case& c : cases) {
        gf().IsService = c.service;
        q = NewReport();
        EXPECT_EQ(ErrorOf([&] { OpenGiven(Definition(c.codes, Column("amount", "n"))); }), c.message);
        EXPECT_TRUE(q->Cols.empty());
    }
}

// A report without a stored definition and a list view without one fail with different messages,
// and the list view's message names the structure.
TEST_F(ReportDefinition, ADefinitionWithoutItsIviewPartOrAListViewWithoutPartsIsRefused) {
    EXPECT_EQ(ErrorOf([&] { q->Open("nosuch", "No such"); }),
              "The definition of the report \"nosuch\" has no iview part");

    q = NewReport();
    q->purpose = "list";
    EXPECT_EQ(ErrorOf([&] { q->Open("orders", "Orders"); }),
              "Parent List View not found for the structure [orders]. Please check structure definition");
    // The refused list view still leaves a document behind, a bare root element. The assertion
    // keeps the next line from following an empty pointer.
    ASSERT_TRUE(q->xml);
    EXPECT_EQ(Text(*q->xml), "<root/>");
}

// The first list view is stored for the user bob, the second for carol together with the form so.
// The user comes from the session and the form from tname, which is set before Open.
TEST_F(ReportDefinition, AListViewIsReadForTheUserAndTheForm) {
    gf().username = "bob";
    store->SetStructure("lviews", "orders", "Orders", "bob", *Parse(Definition("", Column("docno", "c"))), false);
    store->SetStructure("lviews", "orders", "Orders", "carol", "so",
                        *Parse(Definition("", Column("docno", "c") + Column("customer", "c"))), false);
    q->purpose = "list";
    q->Open("orders", "Orders");
    EXPECT_THAT(Items(q->ColNames), ElementsAre("docno"));
    // The codes given for this list view do not ask for a row separator; it is on all the same.
    EXPECT_TRUE(q->rowseparator);

    gf().username = "carol";
    q = NewReport();
    q->purpose = "list";
    q->tname = "so";
    q->Open("orders", "Orders");
    EXPECT_THAT(Items(q->ColNames), ElementsAre("docno", "customer"));
}

// paramgiven has to be exactly yes, as Yes is not accepted, whereas a57 is read without regard to
// case. When a57 asks for the window, the parameters do not count as accepted even if the parent
// gave them.
TEST_F(ReportDefinition, ParametersCountAsAcceptedOnlyWhenTheParentGaveThemAndNoWindowIsAsked) {
    struct Case {
        bool parent;
        std::string paramgiven, a57;
        bool accepted, window;
    };
    const Case cases[] = {
        {false, "", "", false, false},      {true, "yes", "", true, false},      {true, "Yes", "", false, false},
        {true, "yes", "True", false, true}, {true, "no", "false", false, false},
    };
    for (const Case& c : cases) {
        // The report is given the address of this parser, so it is built before the load and lives
        // to the end of the case.
        TOmbrinEVAL parent(TEvalServices{gf(), dbm.get(), store.get()});
        parent.RegisterVar("paramgiven", 'c', c.paramgiven);
        q = NewReport();
        if (c.parent) q->ParentParser = &parent;
        OpenGiven(Definition("<a57>" + c.a57 + "</a57>"));
        EXPECT_EQ(q->ParamsAccepted, c.accepted) << c.paramgiven << "/" << c.a57;
        EXPECT_EQ(q->displayParamWin, c.window);
        EXPECT_EQ(q->Default_displayParamWin, c.window);
    }
}

// An h removes the component and a d sets its dis attribute to yes, here over an existing no. The
// entry nosuch has no component and is ignored, and new carries no right and stays as it was.
TEST_F(ReportDefinition, ButtonAccessHidesAndDisablesComponents) {
    pugi::xml_document access;
    access.load_string("<access><save a=\"h\"/><print a=\"d\"/><nosuch a=\"h\"/><new/></access>");
    q->btnaccessnode = access.document_element();
    OpenGiven(Definition("", "<comps><new/><save/><print dis=\"no\"/></comps>"));
    std::string comps;
    for (const pugi::xml_node button : q->cnode.children())
        comps += std::string(button.name()) + ":" + button.attribute("dis").value() + " ";
    EXPECT_EQ(comps, "new: print:yes ");
}

// Column names are matched without regard to case and the result counts from 1. When no column is
// called grp, the parent's variable of that name is read: it holds Amount, which is column 2.
// Without a parent, or when neither step finds anything, the result is -1.
TEST_F(ReportDefinition, GetColNoFallsBackToTheColumnNamedByTheParentsVariable) {
    TOmbrinEVAL parent(TEvalServices{gf(), dbm.get(), store.get()});
    parent.RegisterVar("grp", 'c', "Amount");
    OpenGiven(Definition("", Column("item", "c") + Column("amount", "n")));
    EXPECT_EQ(q->GetColNo("AMOUNT"), 2);
    EXPECT_EQ(q->GetColNo("grp"), -1);
    q->ParentParser = &parent;
    EXPECT_EQ(q->GetColNo("grp"), 2);
    EXPECT_EQ(q->GetColNo("nosuch"), -1);
}

}  // namespace
}  // namespace kv
