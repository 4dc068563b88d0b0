// Growing grids of Word templates, on PostgreSQL: one table row per data row with the
// placeholder row gone and the totals below, grids without data, empty template rows
// removed, a grid that runs onto a further page under a page head with carried and
// brought-down totals, a grid that starts on a new page, and the failures of the step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/MSWordFixture.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::MSWordTest;
using test::Para;
using test::TableRow;

class MSWordGrowTest : public MSWordTest {
protected:
    std::unique_ptr<TMSWord> Growing(const std::string& grids) {
        auto w = Word(grids);
        w->AutoGrow = true;
        return w;
    }
    // Written with a page `pageTwips` high, so that a few rows fill it.
    std::string ShortPages(const std::string& body, int pageTwips) {
        const std::string path = File("short.docx");
        test::WriteDocx(path, body, pageTwips);
        return path;
    }
};

TEST_F(MSWordGrowTest, AGridGetsOneRowPerDataRowAndLosesItsPlaceholderRow) {
    struct Case {
        std::string name, rows, grids;
        int items;
        std::string expected;
    } cases[] = {
        {"header, placeholder and total row",
         TableRow({"Item", "Qty"}) + TableRow({"~item", "~qty"}) + TableRow({"Total", "~#qty"}), "1", 3,
         "Item|Qty|\nItem 1|1.000|\nItem 2|2.000|\nItem 3|3.000|\nTotal|6.000|\n"},
        {"header and placeholder row", TableRow({"Item", "Qty"}) + TableRow({"~item", "~qty"}), "1", 2,
         "Item|Qty|\nItem 1|1.000|\nItem 2|2.000|\n"},
        {"no header row", TableRow({"~item", "~qty"}) + TableRow({"end", ""}), "1(1 1 1 2)", 2,
         "Item 1|1.000|\nItem 2|2.000|\nend||\n"},
        {"no data rows", TableRow({"Item", "Qty"}) + TableRow({"~item", "~qty"}) + TableRow({"Total", "~#qty"}), "1", 0,
         "||\n||\n||\n"},
    };
    for (const Case& c : cases) {
        s.ClearValues();
        Value("customer", "ACME");
        Items(c.items);
        auto w = Growing(c.grids);
        EXPECT_EQ(Filled(*w, Template(test::Table(c.rows, 2) + Para("for ~customer"))), c.expected + "for ACME\n")
            << c.name;
    }
}

TEST_F(MSWordGrowTest, ATildeInAWrittenValueIsNeverTakenForAPlaceholder) {
    Value("item", "a~b", 1);
    Value("item", "~customer", 2);
    Value("customer", "ACME");
    auto w = Growing("1");
    EXPECT_EQ(Filled(*w, Template(test::Table(TableRow({"Item"}) + TableRow({"~item"}), 1) + Para("~customer"))),
              "Item|\na~b|\n~customer|\nACME\n");
}

TEST_F(MSWordGrowTest, EmptyRowsOfAGridGoAtTheStartAndItsTotalRowIsStillFound) {
    Items(1);
    auto w = Growing("1");
    const std::string rows = TableRow({"Item", "Qty"}) + TableRow({"", ""}) + TableRow({"~item", "~qty"}) +
                             TableRow({" ", ""}) + TableRow({"", ""}) + TableRow({"Total", "~#qty"});
    EXPECT_EQ(Filled(*w, Template(test::Table(rows, 2))), "Item|Qty|\nItem 1|1.000|\nTotal|1.000|\n\n");
}

// A page head (table 1) and a grid with a total row on pages that hold a few rows.
std::string HeadAndGrid() {
    return test::Table(TableRow({"Head", "~customer"}), 2) + Para("") +
           test::Table(TableRow({"Item", "Qty"}) + TableRow({"~item", "~qty"}) + TableRow({"Total", "~#qty"}), 2) +
           Para("Page ~pageno end");
}

TEST_F(MSWordGrowTest, AGridRunningOntoANewPageCarriesItsTotalsUnderTheRepeatedHead) {
    Value("customer", "ACME");
    Items(40);
    Var("PrintBDTotal", "t");
    Var("bdcaption", "B/F");
    Var("cfcaption", "C/F");
    Var("TotalCaptionColumn", "1");
    auto w = Growing("2");
    w->PageHeadTable = "1";
    const std::string body = Filled(*w, ShortPages(HeadAndGrid(), 7200));
    // Each page: the head, the grid's header, its rows and a total row; the last total
    // is the grand total without the carried-forward caption.
    EXPECT_THAT(body, HasSubstr("<page>\nHead|ACME|\n\nItem|Qty|\nB/F|"));
    EXPECT_THAT(body, HasSubstr("C/F|"));
    EXPECT_THAT(body, HasSubstr("Item 40|40.000|\nTotal|820.000|\nPage "));
    EXPECT_THAT(body, Not(HasSubstr("~")));
    EXPECT_EQ(body.find("end"), body.rfind("end"));  // the rest of the template comes once, at the end
}

TEST_F(MSWordGrowTest, AListedGridAfterAnEarlierOneStartsANewPage) {
    Items(2);
    auto w = Growing("1,2");
    w->StartGridTablesNewPage = "2";
    const std::string body =
        Filled(*w, Template(test::Table(TableRow({"Item"}) + TableRow({"~item"}), 1) + Para("between ~pageno") +
                            test::Table(TableRow({"Qty"}) + TableRow({"~qty"}), 1) + Para("after ~pageno")));
    EXPECT_EQ(body, "Item|\nItem 1|\nItem 2|\nbetween 1<page>\nQty|\n1.000|\n2.000|\nafter 2\n");
}

TEST_F(MSWordGrowTest, FailuresAreLoggedAndAMissingPageHeadOnlyLogged) {
    Value("customer", "ACME");
    Items(40);
    Var("cfcaption", "C/F");
    Var("TotalCaptionColumn", "1");
    auto w = Growing("2");
    w->PageHeadTable = "7";
    Filled(*w, ShortPages(HeadAndGrid(), 7200));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\CreateNewPageAg - "));

    Var("TotalCaptionColumn", "9");
    auto failing = Growing("2");
    failing->PageHeadTable = "1";
    failing->SaveFile = File("failed.docx");
    failing->FillDoc(ShortPages(HeadAndGrid(), 7200), false);
    EXPECT_THAT(failing->PrintJobException, HasSubstr("no cell 9"));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\ReplaceFieldsAG- " + failing->PrintJobException));
    EXPECT_THAT(s.Trace(), HasSubstr("\\uMSWord\\ReplaceFieldsAG- " + failing->PrintJobException));
    EXPECT_FALSE(std::filesystem::exists(File("failed.docx")));
}

}  // namespace
}  // namespace kv
