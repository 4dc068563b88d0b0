// Word documents from templates, on PostgreSQL (data-source SQL on MariaDB too): the
// values of placeholders (rows, decimals, thousands, totals, evaluator variables), the
// loaders (transaction, report grid, SQL, expression set), the fill of grid tables
// over pages with footers, brought-down totals, rectangles and wrapped fixed rows, the
// files it saves or shows, and the inputs it turns into a message instead of raising.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/MSWordFixture.h"
#include "platform/office/OfficeConvert.h"
#include "platform/rtl/TextFile.h"
#include "support/OfficeProfile.h"
#include "support/TestSettings.h"

namespace kv {

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::BodyText;
using test::MSWordTest;
using test::Para;
using test::TableRow;
using test::WriteDocx;

// ---- Values of placeholders

TEST_F(MSWordTest, PlaceholdersTakeTheirRowsDecimalsThousandsAndTotals) {
    auto w = Word();
    w->AddToList("Price", 1, "N", "1234.5", 2);
    w->AddToList("plain", 1, "n", "1,234.5", 2);
    w->AddToList("cut", 1, "n", "2.345", 2);
    w->AddToList("item", 1, "c", "first", 0);
    w->AddToList("item", 2, "c", "second", 0);
    w->AddToList("item", 1, "x", "replaced", 9);  // a second value of a row replaces only the text
    int row = 0;
    for (const char* v : {"1", "abc", "2"}) w->AddToList("q", ++row, "n", v, 0);
    w->AddToList("zero", 1, "n", "5", 0);
    w->AddToList("zero", 2, "n", "-5", 0);
    Var("nocommas", "plain");
    Var("fromparser", "variable");
    const std::string body = Filled(
        *w, Template(Para("~price|~plain|~cut|~item ~item|~fromparser|~unknown|") + Para("~q ~q ~q ~q ~#q") +
                     Para("~zero ~zero =~#zero.")));
    EXPECT_EQ(body, "1,234.50|1234.50|2.34|replaced replaced|variable||\n1 1 1 1 3\n5 5 =.\n");
    // The value that is no number was left out of the total, with a line in the error log.
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\GetTotal - "));
}

// A template whose word processor put typographic marks right after its placeholders:
// each mark ends the name as a space does and stays in the text.
TEST_F(MSWordTest, APlaceholderEndsAtANonBreakingSpaceATypographicQuoteADashOrAnEllipsis) {
    auto w = Word();
    w->AddToList("amount", 1, "c", "12.50", 0);
    w->AddToList("name", 1, "c", "J\u00f6rg", 0);
    w->AddToList("from", 1, "c", "1", 0);
    w->AddToList("to", 1, "c", "5", 0);
    const std::string templ = File("typographic.docx");
    fs::copy_file(test::SourceDir() + "/tests/fixtures/office/typographic.docx", templ);
    EXPECT_EQ(Filled(*w, templ),
              "Total: 12.50\u00a0EUR\nDear \u201eJ\u00f6rg\u201c,\n\u201cJ\u00f6rg\u201d said\n"
              "J\u00f6rg\u2019s order\nDays 1\u20135\u2026\n");
}

// A template as the word processor itself saves it, with placeholders inside content
// controls around a paragraph, around the grid's placeholder row (a repeating section)
// and around a cell, and inside a smart tag: each is filled in place, and no row or cell
// of a control is lost, whether the grid is filled in place or grows.
TEST_F(MSWordTest, PlaceholdersInsideContentControlsAndSmartTagsAreFilledAndTheirRowsKept) {
    struct Case {
        bool grow;
        int items;
        std::string grid;
    } cases[] = {
        {false, 1, "Item|Qty|\nItem 1|1.000|\nTotal|1.000|\n"},
        {true, 3, "Item|Qty|\nItem 1|1.000|\nItem 2|2.000|\nItem 3|3.000|\nTotal|6.000|\n"},
    };
    for (const Case& c : cases) {
        s.ClearValues();
        Items(c.items);
        auto w = Word("1");
        w->AutoGrow = c.grow;
        w->AddToList("customer", 1, "c", "ACME", 0);
        w->AddToList("city", 1, "c", "Berlin", 0);
        w->AddToList("place", 1, "c", "Hamburg", 0);
        w->AddToList("ref", 1, "c", "R-7", 0);
        const std::string templ = File("controls.docx");
        fs::copy_file(test::SourceDir() + "/tests/fixtures/office/word_controls.docx", templ,
                      fs::copy_options::overwrite_existing);
        EXPECT_EQ(Filled(*w, templ), "Invoice for ACME,\nDeliver to Berlin\nPlace: Hamburg\n" + c.grid + "Ref|R-7|\nEnd\n")
            << (c.grow ? "growing" : "fixed");
        const std::string xml = test::PartOf(File("out.docx"), "word/document.xml");
        // A growing grid's rows go in before its total row, and the placeholder row goes
        // with its control; filled in place, the rows stay in the section.
        if (!c.grow) EXPECT_THAT(xml, HasSubstr("<w15:repeatingSectionItem/></w:sdtPr><w:sdtContent><w:tr>"));
        EXPECT_THAT(xml, HasSubstr("<w:smartTagPr><w:attr w:name=\"Name\" w:val=\"x\"/></w:smartTagPr><w:r>"));
    }
}

// ---- Loaders

TEST_F(MSWordTest, TransactionValuesTakeTheirFieldsDecimalsUnlessDefaultDecimalsAreSet) {
    Value("customer", "ACME");
    Value("qty", "1234.5");
    for (const std::string& defaults : {std::string(), std::string("1")}) {
        auto w = Word();
        w->SD = s.st.get();
        w->DefaultDecimals = defaults;
        EXPECT_EQ(Filled(*w, Template(Para("~customer ~qty"))), defaults.empty() ? "ACME 1,234.500\n" : "ACME 1,234.5\n");
    }
}

TEST_F(MSWordTest, GridRowsMarkedAsValuesFillTheFieldsOfTheirVisibleColumns) {
    ui::Grid grid;
    grid.SetColCount(5);
    grid.SetRowCount(4);
    const std::vector<std::vector<std::string>> rows = {{"", "Item", "Qty", "Secret", ""},
                                                        {"", "Box", "1,200.5", "s1", "[v][RC1RC]"},
                                                        {"", "Total", "1,200.5", "", "[b][GT]"},
                                                        {"", "Bag", "3", "s2", "[V][RC2RC]"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) grid.SetCell(c, r, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    grid.SetColWidth(3, -1);
    TStringList names;
    names.SetCommaText("item,qty,secret");
    auto w = Word();
    w->SG = &grid;
    w->ColNames = &names;
    w->DataTypes = "cnc";
    TMSWordTestAccess::FillFromGrid(*w);
    std::vector<std::string> records;
    for (const auto* r : w->fieldlistA)
        records.push_back(r->FieldName + "[" + std::to_string(r->RowNo) + "]" + r->DataType + "=" + r->Value);
    EXPECT_EQ(records, (std::vector<std::string>{"item[1]c=Box", "qty[1]n=1200.5", "item[2]c=Bag", "qty[2]n=3"}));

    // Name-and-value rows: each name its own value at row 1, typed by the value column.
    auto pairs = Word();
    names.SetCommaText("name,value,secret");
    pairs->SG = &grid;
    pairs->ColNames = &names;
    pairs->DataTypes = "cnc";
    pairs->VarCol = "name";
    pairs->ValueCol = "value";
    TMSWordTestAccess::FillFromGrid(*pairs);
    records.clear();
    for (const auto* r : pairs->fieldlistA)
        records.push_back(r->FieldName + "[" + std::to_string(r->RowNo) + "]" + r->DataType + "=" + r->Value);
    EXPECT_EQ(records, (std::vector<std::string>{"box[1]n=1200.5", "bag[1]n=3"}));
}

TEST_F(MSWordTest, DataSourceSqlBindsVariablesAndLaterSqlReplacesColumnsRowByRow) {
    s.Exec("create table parts (code varchar(10), price numeric(12,3), made date, qty numeric(5))");
    s.Exec("insert into parts values ('A', 1234.5, '2024-01-31', 0), ('B', 2, '2024-02-01', 7), ('C', 3, null, 1)");
    Var("minqty", "", 'n');
    Var("tab", "parts");
    Var("pricedecimals", "1");
    auto w = Word();
    w->DefaultDecimals = "2";
    w->LoadPrintSQL("sql1", "select code, price, made, qty from {tab} where qty >= :minqty order by code");
    w->LoadPrintSQL("sql2", "select 'X' as code from {tab} where code = 'A'");
    std::vector<std::string> records;
    for (const auto* r : w->fieldlistA)
        records.push_back(r->FieldName + "[" + std::to_string(r->RowNo) + "]" + r->DataType +
                          std::to_string(r->Decimals) + "=" + r->Value);
    EXPECT_EQ(records, (std::vector<std::string>{"code[1]c0=X", "price[1]n1=1234.500", "made[1]d0=2024-01-31",
                                                 "qty[1]n2=0", "code[2]c0=B", "price[2]n1=2.000",
                                                 "made[2]d0=2024-02-01", "qty[2]n2=7", "code[3]c0=C",
                                                 "price[3]n1=3.000", "made[3]d0=", "qty[3]n2=1"}));
}

TEST_F(MSWordTest, TheEvaluatorsVariablesAndTheBulkSqlsAreValuesToo) {
    s.Exec("create table parts (code varchar(10))");
    s.Exec("insert into parts values ('A'), ('B')");
    Var("rate", "12.5", 'n');
    auto w = Word();
    w->PrintSQLS.load_string("<root><datasource><s1>select code from parts order by code</s1></datasource></root>");
    TMSWordTestAccess::LoadPrintSQLS(*w);
    TMSWordTestAccess::FillFromParser(*w);
    std::vector<std::string> records;
    for (const auto* r : w->fieldlistA)
        if (r->FieldName == "code" || r->FieldName == "rate")
            records.push_back(r->FieldName + "[" + std::to_string(r->RowNo) + "]" + r->DataType + "=" + r->Value);
    EXPECT_EQ(records, (std::vector<std::string>{"code[1]c=A", "code[2]c=B", "rate[1]n=12.5"}));
}

TEST_F(MSWordTest, VariablesReachSqlOnlyAsQuotedTextNumbersOrNames) {
    s.Exec("create table t (name varchar(40))");
    s.Exec("insert into t values ('kept')");
    Var("who", "x');drop table t;--");
    auto w = Word();
    w->LoadPrintSQL("sql1", "select name from t where name <> '{who}'");
    EXPECT_EQ(s.Scalar("select count(*) from t"), "1");
    ASSERT_EQ(w->fieldlistA.size(), 1u);
    EXPECT_EQ(w->fieldlistA[0]->Value, "kept");
    // Bare, such a value (or a list such as 1,2,3) is refused; so is a "{" without "}".
    for (const char* value : {"x');drop table t;--", "1,2,3"}) {
        Var("ids", value);
        EXPECT_THROW(w->LoadPrintSQL("sql1", "select name from t where name in ({ids})"), Exception) << value;
    }
    try {
        w->LoadPrintSQL("sql1", "select name from t where name = '{who'");
        FAIL() << "an open brace was accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid sql select name from t where name = '{who'");
    }
    EXPECT_EQ(s.Scalar("select count(*) from t"), "1");
}

TEST_F(MSWordTest, TheExpressionSetOfAPrintFormIsRead) {
    s.Exec("create table printsexpr (name varchar(40), props text)");
    s.Exec("insert into printsexpr values ('invoice', E'{BeforePrintDoc invoice}\\nA := 1\\n{other}\\nB := 2')");
    TStringList set;
    auto w = Word();
    w->ExprSetList = &set;
    w->LoadExprSet("sorder", "invoice");
    EXPECT_EQ(set.Text(), "{BeforePrintDoc invoice}\r\nA := 1\r\n{other}\r\nB := 2\r\n");
}

// ---- Filling templates

// A header line, a page-number table, a grid of three exact-height rows with a total
// row, and a footer block with a table of its own.
std::string InvoiceBody(int dataRows = 3) {
    std::string grid = TableRow({"Item", "Qty"}) + TableRow({"~item", "~qty"}, 300);
    for (int i = 1; i < dataRows; ++i) grid += TableRow({"", ""}, 300);
    grid += TableRow({"Total", "~#qty"}, 300);
    return Para("Invoice for ~customer") + test::Table(TableRow({"Page", "~pageno"}), 2) + test::Table(grid, 2) +
           Para("~footer Thank you") + test::Table(TableRow({"Sign"}), 1) + Para("~footerend");
}

TEST_F(MSWordTest, RowsBeyondTheGridContinueOnFreshPagesAndOnlyTheLastKeepsItsFooter) {
    Value("customer", "ACME");
    Items(5);
    auto w = Word("2");
    EXPECT_EQ(Filled(*w, Template(InvoiceBody())),
              "Invoice for ACME\nPage|1|\nItem|Qty|\nItem 1|1.000|\nItem 2|2.000|\nItem 3|3.000|\nTotal|6.000|\n"
              "<page>\n"
              "Invoice for ACME\nPage|2|\nItem|Qty|\nItem 4|4.000|\nItem 5|5.000|\n||\nTotal|15.000|\n"
              " Thank you\nSign|\n\n");
    const std::string trace = s.Trace();
    for (const char* line : {"\\\\UMSWord\\MaketableList Starts", "customer = ACME", "Row = 3 item = Item 2",
                             "Row = 5 #qty = 6.000"})
        EXPECT_THAT(trace, HasSubstr(line));
    EXPECT_THAT(viewed, IsEmpty());  // a service never shows the document
}

TEST_F(MSWordTest, BroughtDownTotalsOpenTheGridOfEveryLaterPage) {
    Value("customer", "ACME");
    Items(5);
    Var("PrintBDTotal", "T");
    Var("bdcaption", "B/F");
    Var("TotalCaptionColumn", "1");
    auto w = Word("2");
    EXPECT_THAT(Filled(*w, Template(InvoiceBody())),
                HasSubstr("Page|2|\nItem|Qty|\nB/F|6.000|\nItem 4|4.000|\nItem 5|5.000|\nTotal|15.000|\n"));

    // A grid without a total row has nothing to bring down: its rows fill as usual.
    auto plain = Word("1");
    std::string rows = TableRow({"Item"}) + TableRow({"~item"}, 300);
    for (int i = 0; i < 3; ++i) rows += TableRow({""}, 300);
    EXPECT_EQ(Filled(*plain, Template(test::Table(rows, 1) + Para("end"), "plain.docx")),
              "Item|\nItem 1|\nItem 2|\nItem 3|\nItem 4|\nend<page>\nItem|\nItem 5|\n|\n|\n|\nend\n");
}

TEST_F(MSWordTest, ARectangleOfATableIsItsGridAndTheRestKeepsPlainPlaceholders) {
    Value("customer", "ACME");
    Items(3);
    auto w = Word("1(2 1 5 3)");
    std::string rows = TableRow({"No", "Item", "Qty", "Customer"}) + TableRow({"~item", "~qty", "~amount", "~customer"});
    for (int i = 0; i < 3; ++i) rows += TableRow({"", "", "", ""});
    rows += TableRow({"", "", "", "end"});
    EXPECT_EQ(Filled(*w, Template(test::Table(rows, 4))),
              "No|Item|Qty|Customer|\nItem 1|1.000||ACME|\nItem 2|2.000|||\nItem 3|3.000|||\n"
              "||||\n|||end|\n\n");
}

TEST_F(MSWordTest, AWrappedFixedRowDeletesTheRowBelowOrMovesToTheNextPage) {
    Value("item", "A", 1);
    Value("item", "Long description", 2);
    Value("item", "C", 3);
    auto w = Word("1(2 1 4 1)");
    std::string rows = TableRow({"Item"}) + TableRow({"~item"}, 300) + TableRow({""}, 300) + TableRow({""}, 300) +
                       TableRow({"end"}, 300);
    // Row 3 wraps onto a second line: row 4 goes; C no longer fits and opens page 2.
    EXPECT_EQ(Filled(*w, Template(test::Table(rows, 1))),
              "Item|\nA|\nLong description|\nend|\n<page>\nItem|\nC|\n|\n|\nend|\n\n");

    // A row too long for any page stays where it is rather than making pages forever.
    s.ClearValues();
    Value("item", "A much longer description than the cell can hold on one line", 1);
    auto once = Word("1");
    EXPECT_EQ(Filled(*once, Template(test::Table(TableRow({"Item"}) + TableRow({"~item"}, 300), 1), "one.docx")),
              "Item|\nA much longer description than the cell can hold on one line|\n\n");
}

TEST_F(MSWordTest, ATemplateWithoutPlaceholdersComesOutUnchanged) {
    const std::string body = Para("Terms") + test::Table(TableRow({"a", "b"}), 2) + Para("end");
    auto w = Word();
    const std::string templ = Template(body);
    EXPECT_EQ(Filled(*w, templ), BodyText(templ));
}

// ---- Where the document goes

TEST_F(MSWordTest, OutsideAServiceThePreviewIsSavedInTheStartPathAndShown) {
    s.gf().IsService = false;
    struct Case {
        bool forMail;
        std::string saveFile, expected;
        bool shown;
    } cases[] = {
        {false, "", "Prv2invoice.doc", true},
        {true, "", "invoice.doc", false},
        {false, "given.docx", "given.docx", false},
    };
    const std::string templ = Template(Para("x ~pageno"), "templates.docx");
    fs::create_directory(File("tpl"));
    fs::copy_file(templ, File("tpl/invoice.doc"));
    for (const Case& c : cases) {
        viewed.clear();
        auto w = Word();
        w->ForMail = c.forMail;
        w->PreviewReadOnly = true;
        w->SaveFile = c.saveFile.empty() ? "" : File(c.saveFile);
        w->FillDoc(File("tpl/invoice.doc"), false);
        EXPECT_EQ(w->PrintJobException, "") << c.expected;
        EXPECT_EQ(BodyText(File(c.expected)), "x 1\n") << c.expected;
        EXPECT_EQ(viewed, c.shown ? std::vector<std::string>{File(c.expected)} : std::vector<std::string>{});
        EXPECT_THAT(test::PartOf(File(c.expected), "word/settings.xml"), HasSubstr("w:edit=\"forms\""));
    }
}

// The binary twin is made by the office suite; its document goes back to the binary
// format under a ".doc" name. Each office run takes seconds: five in all.
TEST_F(MSWordTest, ABinaryTemplateFillsLikeItsDocxTwinAndItsDocumentStaysBinary) {
    const auto binary = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::string head(8, '\0');
        in.read(head.data(), 8);
        return head == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    };
    Value("customer", "ACME");
    const std::string twin =
        Template(Para("Invoice for ~customer") + test::Table(TableRow({"Buyer", "~customer"}), 2) + Para("Thanks"),
                 "twin.docx");
    office::ConvertWithOffice(twin, "doc", File("invoice.doc"));
    ASSERT_TRUE(binary(File("invoice.doc")));
    auto fromTwin = Word();
    fromTwin->SD = s.st.get();
    const std::string expected = Filled(*fromTwin, twin);
    EXPECT_EQ(expected, "Invoice for ACME\nBuyer|ACME|\nThanks\n");

    auto w = Word();
    w->SD = s.st.get();
    w->SaveFile = File("out.doc");
    w->FillDoc(File("invoice.doc"), false);
    EXPECT_EQ(w->PrintJobException, "");
    ASSERT_TRUE(binary(File("out.doc")));
    office::ConvertWithOffice(File("out.doc"), "docx", File("back.docx"));
    EXPECT_EQ(BodyText(File("back.docx")), expected);

    // With its first sectors blanked, a binary template still names its Word stream but
    // is one the office suite cannot read.
    std::string damaged = ReadWholeFile(File("invoice.doc"));
    damaged.replace(512, 1024, std::string(1024, '\0'));
    std::ofstream(File("cut.doc"), std::ios::binary) << damaged;
    auto cut = Word();
    cut->SaveFile = File("cut-out.doc");
    cut->FillDoc(File("cut.doc"), false);
    EXPECT_THAT(cut->PrintJobException, HasSubstr("The document " + File("cut.doc") + " in the old binary Word format"));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\Init - " + cut->PrintJobException));
    EXPECT_FALSE(fs::exists(File("cut-out.doc")));
}

// Rich text that an older project saved under a ".doc" name is read through the office
// suite like a binary template, converted once for both documents of one object; the
// document saved under a ".doc" name is a binary one. Two office runs, in a profile of
// the test's own.
TEST_F(MSWordTest, RichTextUnderADocNameFillsOnceConvertedAndItsDocumentIsWrittenBinary) {
    fs::copy_file(test::SourceDir() + "/tests/fixtures/office/letter_rtf.doc", File("letter.doc"));
    Value("customer", "ACME");
    std::vector<std::string> formats;
    auto w = Word();
    w->SD = s.st.get();
    w->RunCommand = [&](const std::vector<std::string>& argv) {
        formats.push_back(argv[argv.size() - 4]);
        return os::RunAndCapture(test::WithOfficeProfile(argv, File("office")));
    };
    EXPECT_EQ(Filled(*w, File("letter.doc")), "Invoice for ACME\nThanks\n");
    w->SaveFile = File("out.doc");
    w->FillDoc(File("letter.doc"), false);
    EXPECT_EQ(w->PrintJobException, "");
    EXPECT_EQ(ReadWholeFile(File("out.doc")).substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    EXPECT_EQ(formats, (std::vector<std::string>{"docx", "doc"}));
}

// ---- Inputs that end in a message

TEST_F(MSWordTest, BadInputsEndInAMessageAndReleaseTheDocument) {
    Items(2);
    const std::string binary = File("old.doc");
    std::ofstream(binary, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    fs::create_directory(File("taken.docx"));
    struct Case {
        std::string name, templ, grids, capCol, saveFile, message, log;  // no save file: printed
    } cases[] = {
        {"missing template", File("missing.docx"), "", "", "out.docx", "does not exist", "\\uMSWord\\Init - "},
        {"binary template", binary, "", "", "out.docx", "compound file without a Word document", "\\uMSWord\\Init - "},
        {"grid of one row", Template(test::Table(TableRow({"~item"}), 1), "one.docx"), "1", "", "out.docx",
         "has no row 2", "\\uMSWord\\Init - "},
        {"fewer placeholders", Template(test::Table(TableRow({"H", "H"}) + TableRow({"~item", ""}), 2), "few.docx"),
         "1", "", "out.docx", "1 placeholders for 2 grid columns", "\\uMSWord\\ReplaceFields - "},
        {"caption column", Template(Para("x"), "cap.docx"), "", "x", "out.docx", "not a valid integer",
         "\\uMSWord\\Init - "},
        {"unwritable file", Template(Para("x"), "w.docx"), "", "", "taken.docx", "cannot be saved as",
         "\\uMSWord\\EndPrint- "},
        {"printer without queue", Template(Para("x"), "p.docx"), "", "", "", "has no queue to print to",
         "\\uMSWord\\EndPrint- "},
    };
    for (const Case& c : cases) {
        fs::remove(File("out.docx"));
        Var("TotalCaptionColumn", c.capCol);
        auto w = Word();
        w->SD = s.st.get();
        w->GridTables = c.grids;
        w->SaveFile = c.saveFile.empty() ? "" : File(c.saveFile);
        EXPECT_NO_THROW(w->FillDoc(c.templ, c.saveFile.empty()));
        EXPECT_THAT(w->PrintJobException, HasSubstr(c.message)) << c.name;
        EXPECT_THAT(s.store.ErrorLog(), HasSubstr(c.log + w->PrintJobException)) << c.name;
        EXPECT_FALSE(fs::exists(File("out.docx"))) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(File("taken.docx")));
    EXPECT_FALSE(fs::exists(File("taken.docx.~partial")));
    EXPECT_THAT(shown, IsEmpty());  // a service shows no message box
    s.gf().IsService = false;
    auto w = Word();
    w->FillDoc(File("missing.docx"), false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], w->PrintJobException);
    // Not even a document without its session raises.
    TMSWord bare;
    EXPECT_NO_THROW(bare.FillDoc(File("missing.docx"), false));
    EXPECT_NE(bare.PrintJobException, "");
}

class MSWordMariaDbTest : public MSWordTest {
protected:
    MSWordMariaDbTest() : MSWordTest(test::Server::MariaDB) {}
};

TEST_F(MSWordMariaDbTest, DataSourceSqlRunsOnMariaDb) {
    s.Exec("create table parts (code varchar(10), price decimal(12,2))");
    s.Exec("insert into parts values ('A', 1234.5)");
    Var("code", "A");
    auto w = Word();
    w->LoadPrintSQL("sql1", "select code, price from parts where code = :code");
    ASSERT_EQ(w->fieldlistA.size(), 2u);
    EXPECT_EQ(w->fieldlistA[1]->DataType, "n");
    EXPECT_EQ(w->fieldlistA[1]->Value, "1234.50");
}

}  // namespace
}  // namespace kv
