/*
 * Checks how a print layout flows over pages: grids that continue, repeat, vanish or stand side by
 * side, fields that hold zero, controls sorted by top, page totals and the trace. The tests build
 * the layout from XML strings in LayoutParts and run it through Create, or through Make where one
 * method is called on its own. Results are read from the paginated XML, the component tree behind
 * Pages() or the text of the finished PDF. The paginated XML holds only the last layout page, so
 * controls of earlier ones are looked up in the tree or in the layout document.
 */
#include <gtest/gtest.h>

#include "documents/PdfPrintFixture.h"
#include "documents/uPDFPrint.h"
#include "platform/ui/Colors.h"

namespace kv {
namespace {

using test::LayoutParts;
using test::Textbox;

// The tag becomes both the element name and the name attribute, so XML lookups and tree lookups
// use the same word. The column lists end in a comma even for a single column. Whatever is passed
// in more lands after the fixed attributes, which lets a test add fixedrows, showemptyg or
// paralelto.
std::string Grid(const std::string& tag, int top, const std::string& source, const std::string& more = "") {
    return "<" + tag + " name=\"" + tag + "\" type=\"grid\" top=\"" + std::to_string(top) +
           "\" left=\"10\" width=\"200\" height=\"20\" rowheight=\"15\" datasource=\"" + source +
           "\" startrow=\"0\" cols=\"1\" colnames=\"n,\" colwidths=\"100,\" coltypes=\"c,\" heading=\"No,\" " + more + "/>";
}

// Ordering by g sorts by number. Ordering by the text n would put "row 10" before "row 2", and the
// tests that expect a run of rows on a given page would fail.
std::string Numbers(const std::string& name, int n) {
    return "<s name=\"" + name + "\">select 'row ' || g as n from generate_series(1," + std::to_string(n) +
           ") g order by g</s>";
}

class PDFPrintFlowTest : public test::PdfPrintFixture {
protected:
    // name:top:rows:startrow of every control of the page paginated last.
    std::vector<std::string> Parts() const {
        std::vector<std::string> parts;
        // pugixml gives empty text for a missing attribute, so a control without rows or startrow
        // still yields its colons instead of failing.
        for (pugi::xml_node c : print->PaginatedPage().children())
            parts.push_back(std::string(c.attribute("name").value()) + ":" + c.attribute("top").value() + ":" +
                            c.attribute("rows").value() + ":" + c.attribute("startrow").value());
        return parts;
    }
    // Searches depth first and returns the first match, testing a child before its descendants but
    // not the starting component itself. The pointer still belongs to the tree, so callers must
    // not delete it.
    const print::PdfComponent* Find(const print::PdfComponent& in, const std::string& name) const {
        for (const auto& child : in.Children()) {
            if (child->name == name) return child.get();
            if (const print::PdfComponent* found = Find(*child, name)) return found;
        }
        return nullptr;
    }
    // The number of the page whose tree holds the component, 0 when none does.
    int PageOf(const std::string& name) const {
        for (std::size_t i = 0; i < print->Pages().size(); ++i)
            if (Find(*print->Pages()[i], name)) return static_cast<int>(i) + 1;
        return 0;
    }
};

TEST_F(PDFPrintFlowTest, GridThatDoesNotFitContinuesOnTheNextPage) {
    LayoutParts parts;
    parts.sqls = Numbers("nums", 19);
    parts.pages = {Grid("g", 700, "nums")};
    Create(parts);
    // 700 + 6 x 16 = 796 fits in 800: the title row and 5 data rows, then 14 more under the title again.
    EXPECT_EQ(Parts(), (std::vector<std::string>{"g:700:6:0", "g1:1:15:5"}));
    // The assertion ends the test on a wrong count, before PageText is asked for a page that was
    // not made.
    ASSERT_EQ(PageCount(), 2);
    // The text must agree with startrow 5: rows 1 to 5 are on page 1, and row 6 opens page 2,
    // where 14 more rows reach row 19.
    EXPECT_NE(PageText(1).find("row 5"), std::string::npos);
    EXPECT_EQ(PageText(1).find("row 6"), std::string::npos);
    EXPECT_NE(PageText(2).find("row 6"), std::string::npos);
    EXPECT_NE(PageText(2).find("row 19"), std::string::npos);
    EXPECT_NE(PageText(2).find("No"), std::string::npos);
}

// With fixedrows 10 a page takes the title and 9 data rows, so 27 rows start at 0, 9 and 18. The
// top stays 100 on each part, unlike an ordinary continuation, which moves to top 1. Every part
// appends a 1 to the name before it, giving g, g1 and g11.
TEST_F(PDFPrintFlowTest, FixedGridPrintsTheSameRowsOnEveryPage) {
    LayoutParts parts;
    parts.sqls = Numbers("nums", 27);
    parts.pages = {Grid("g", 100, "nums", R"(fixedrows="10")") + Textbox("after", 150, "AFTER")};
    Create(parts);
    const std::vector<std::string> got = Parts();
    // Guards the iterator begin() + 3 below, which would be invalid on a shorter list.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
              (std::vector<std::string>{"g:100:10:0", "g1:100:10:9", "g11:100:10:18"}));
    EXPECT_NE(PageText(3).find("row 27"), std::string::npos);
    // Page 3 holds rows 19 to 27. Row 18 is a usable probe, while "row 1" would also match "row
    // 19".
    EXPECT_EQ(PageText(3).find("row 18"), std::string::npos);
}

// The query has a column but no rows. The textbox after then lands at 200 - 100 + 30 = 130, just
// below the 30 high textbox that shares the grid's top.
TEST_F(PDFPrintFlowTest, EmptyGridHiddenByShowemptygTakesNoRoom) {
    LayoutParts parts;
    parts.sqls = R"(<s name="none">select 1 as n where 1=0</s>)";
    parts.pages = {R"(<side name="side" type="textbox" top="100" left="300" width="100" height="30" bold="false" italic="false" constant="SIDE"/>)" +
                   Grid("e", 100, "none", R"(showemptyg="false")") + Textbox("after", 200, "AFTER")};
    Create(parts);
    // "after" moves up by the grid's distance to it and down by the 30 points beside the grid.
    EXPECT_EQ(std::string(print->PaginatedPage().child("after").attribute("top").value()), "130");
    EXPECT_EQ(PageOf("e"), 0);
}

TEST_F(PDFPrintFlowTest, GridsSideBySideShareThePageOfTheFirst) {
    LayoutParts parts;
    parts.sqls = Numbers("nums", 19) + Numbers("few", 2);
    parts.pages = {Grid("ga", 100, "few") + Grid("gb", 100, "few", R"(left="300")"),
                   // A grid continued on the next page: the one beside it stays with its first part.
                   Grid("g", 700, "nums") + Grid("side", 700, "few", R"(left="300" paralelto="g")")};
    // The first layout page fills printed page 1. The second starts on page 2, where g runs out of
    // room and goes on as g1 on page 3, while side stays on page 2.
    Create(parts);
    pugi::xml_node p1 = layout.document_element().child("page").child("controls").child("p1");
    // The layout gave gb no paralelto. Printing wrote it into the layout document because both
    // grids have top 100.
    EXPECT_EQ(std::string(p1.child("gb").attribute("paralelto").value()), "ga");
    EXPECT_EQ(PageOf("gb"), 1);
    EXPECT_EQ(PageOf("g"), 2);
    EXPECT_EQ(PageOf("g1"), 3);
    EXPECT_EQ(PageOf("side"), 2);
}

TEST_F(PDFPrintFlowTest, ZeroInAOneLineFieldShowsNothing) {
    LayoutParts parts;
    parts.pages = {Textbox("right", 10, "0", R"(al="right")") + Textbox("centred", 40, ".00", R"(al="center")") +
                   Textbox("wrapped", 70, "0")};
    Create(parts);
    // A textbox with al set to right or center becomes a PdfLabel, and one without al a PdfText.
    // Only the label blanks a zero, so the casts check the chosen type before the texts are
    // compared.
    const auto* right = dynamic_cast<const print::PdfLabel*>(Find(*print->Pages()[0], "right"));
    const auto* centred = dynamic_cast<const print::PdfLabel*>(Find(*print->Pages()[0], "centred"));
    const auto* wrapped = dynamic_cast<const print::PdfText*>(Find(*print->Pages()[0], "wrapped"));
    ASSERT_TRUE(right && centred && wrapped);
    EXPECT_EQ(right->caption, "");
    EXPECT_EQ(centred->caption, "");
    EXPECT_EQ(Trim(wrapped->text), "0");
}

TEST_F(PDFPrintFlowTest, SortingKeepsEqualTopsAndMovedControlsLoseUnlistedAttributes) {
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "x")};
    TPDFPrint& p = Make(parts);
    pugi::xml_document doc;
    doc.load_string(R"(<p><g name="g" type="grid" top="100" fixedrows="10" showg="true" thick="2"/>
        <t1 name="t1" type="textbox" top="50" cc="kept?" constant="c"/><t2 name="t2" type="textbox" top="50"/>
        <t3 name="t3" type="textbox" top="300" cc="stays"/></p>)");
    // Sorting runs on a document of its own, without creating a PDF. Only g and t1 are checked for
    // lost attributes, and t3, already in its place, keeps even the unlisted cc.
    p.SortByTop(doc.child("p"));
    std::vector<std::string> order;
    for (pugi::xml_node c : doc.child("p").children()) order.push_back(c.name());
    EXPECT_EQ(order, (std::vector<std::string>{"t1", "t2", "g", "t3"}));
    pugi::xml_node g = doc.child("p").child("g");
    EXPECT_FALSE(g.attribute("fixedrows"));
    EXPECT_FALSE(g.attribute("thick"));
    // The moved grid's showg value comes back under the name showvg, and footline appears although
    // the source had none.
    EXPECT_EQ(std::string(g.attribute("showvg").value()), "true");
    EXPECT_EQ(std::string(g.attribute("footline").value()), "True");
    EXPECT_FALSE(doc.child("p").child("t1").attribute("cc"));
    EXPECT_EQ(std::string(doc.child("p").child("t1").attribute("constant").value()), "c");
    EXPECT_EQ(std::string(doc.child("p").child("t3").attribute("cc").value()), "stays");
}

TEST_F(PDFPrintFlowTest, PagesCountsTheBreaksUpToEachLayoutPage) {
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "A OF {pages}"), Textbox("b", 10, "B OF {pages}") + Textbox("c", 900, "C OF {pages}")};
    // The second layout page breaks before c, since 900 lies beyond the 800 high body, so three
    // pages are printed. Text and footer of the first layout page still say 2, and those of the
    // second say 3.
    Create(parts);
    ASSERT_EQ(PageCount(), 3);
    EXPECT_NE(PageText(1).find("A OF 2"), std::string::npos);
    EXPECT_NE(PageText(1).find("FOOTER 1 OF 2"), std::string::npos);
    EXPECT_NE(PageText(2).find("B OF 3"), std::string::npos);
    EXPECT_NE(PageText(3).find("C OF 3"), std::string::npos);
    EXPECT_NE(PageText(3).find("FOOTER 3 OF 3"), std::string::npos);
}

TEST_F(PDFPrintFlowTest, TransactionGridPrintsItsRowsAndEveryControlIsTraced) {
    // This grid has no datasource, so its cells come from the values stored here per row, counted
    // from 1 like its startrow. The n column type turns 3000 into "3,000".
    for (int row = 1; row <= 3; ++row) {
        Value("item", "Item " + std::to_string(row), row);
        Value("qty", std::to_string(row * 1000), row);
    }
    LayoutParts parts;
    parts.pages = {Textbox("qty", 10, "5") +
                   R"(<bx name="bx" type="box" top="40" left="10" width="100" height="20" thick="2" linestyle="1"/>
                      <im name="im" type="image" top="70" left="10" width="50" height="50"/>
                      <lines name="lines" type="grid" top="130" left="10" width="300" height="45" rowheight="15" startrow="1" trcount="0" rows="3" showg="true"
                             cols="2" colnames="item,qty," colwidths="100,60," coltypes="c,n,"/>)"};
    Create(parts);
    const std::string page = PageText(1);
    EXPECT_NE(page.find("Item 3"), std::string::npos);
    EXPECT_NE(page.find("3,000"), std::string::npos);
    // No grid with a data source came before: no footer line, so no closing line.
    const auto* bottom = dynamic_cast<const print::PdfRect*>(Find(*print->Pages()[0], "lines_bb_0"));
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->lineColor, ui::clWhite);
    const std::string trace = Trace();
    for (const char* line : {"          qty= 5", "          Shape", "          Image", "          Table"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace kv
