/*
 * Checks whole documents: page size, the order of the footer panels, report and page sections,
 * printing several records in one run, refusal of bad layout values, and what is left on disk.
 * Most tests fill LayoutParts, call Create and compare the PDF's text or the component tree. The
 * record tests use Make instead, because the record ids and the loading handler have to be set
 * before CreatePDF runs. Their handler notes each id it is given, which turns the order of loading
 * into something a test can compare.
 */
#include "documents/uPDFPrint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "documents/PdfPrintFixture.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::LayoutParts;
using test::Textbox;

class PDFPrintTest : public test::PdfPrintFixture {};

// An empty or unknown type falls back to 596 x 842. Landscape swaps the sides, giving 842 x 596,
// except for a custom size, which is used as written: 500 x 300 stays so. Upper and lower case
// make no difference: "Custom" without sizes gives 612 x 1008 and not the fallback for an unknown
// type.
TEST_F(PDFPrintTest, PageTypeAndOrientationChooseThePageSize) {
    struct Case {
        std::string rootAttrs, size;
    } cases[] = {
        {R"(ptype="LETTER")", "593 x 699"},
        {R"(ptype="Legal")", "612 x 1008"},
        {R"(ptype="a3" porient="Landscape")", "1191 x 842"},
        {R"(ptype="")", "596 x 842"},
        {R"(ptype="b5")", "596 x 842"},
        {R"(porient="landscape")", "842 x 596"},
        {R"(ptype="custom" porient="landscape" customwidth="500" customheight="300")", "500 x 300"},
        {R"(ptype="Custom")", "612 x 1008"},
    };
    for (const Case& c : cases) {
        LayoutParts parts;
        parts.rootAttrs = c.rootAttrs;
        parts.pages = {Textbox("a", 10, "x")};
        Create(parts);
        EXPECT_EQ(PageSize(), c.size) << c.rootAttrs;
    }
}

// Panels 3 and 4 hold the two footers: the page footer first unless pshowrffirst says otherwise.
TEST_F(PDFPrintTest, ReportFooterPanelComesFirstOnlyWhenAskedFor) {
    for (const auto& [attrs, third] : {std::pair{"", "pf"}, std::pair{R"(pshowrffirst="true")", "rf"},
                                       std::pair{R"(pshowrffirst="1")", "rf"}, std::pair{R"(pshowrffirst="False")", "pf"}}) {
        LayoutParts parts;
        parts.rootAttrs = attrs;
        parts.pages = {Textbox("a", 10, "x")};
        TPDFPrint& made = Create(parts);
        const auto& panels = made.Pages().at(0)->Children();
        // Must hold before the indexes 3 and 4 below are used.
        ASSERT_EQ(panels.size(), 5u);
        EXPECT_EQ(panels[3]->Children().at(0)->name, third) << attrs;
        // Two sections of height 30 and the 800 high body come first, each followed by a gap of 1,
        // so this panel starts at 863 and the next at 894.
        EXPECT_EQ(panels[3]->top, 30 + 1 + 30 + 1 + 800 + 1);
        EXPECT_EQ(panels[4]->top, panels[3]->top + 30 + 1);
    }
}

// After the break c moves from 900 to 0, so d at 1000 becomes 100 and stays on page 2. The textbox
// e at 1700 becomes 800, which is past the body, and opens page 3.
TEST_F(PDFPrintTest, ReportSectionsOpenAndCloseTheDocumentWhilePageSectionsRepeat) {
    LayoutParts parts;
    // The third textbox no longer fits: page 2 starts with it at top 0; the fifth starts page 3.
    parts.pages = {Textbox("a", 10, "FIRST") + Textbox("b", 500, "SECOND") + Textbox("c", 900, "THIRD") +
                   Textbox("d", 1000, "FOURTH") + Textbox("e", 1700, "FIFTH")};
    Create(parts);

    ASSERT_EQ(PageCount(), 3);
    const std::string one = PageText(1), two = PageText(2), three = PageText(3);
    EXPECT_NE(one.find("REPORT HEAD"), std::string::npos);
    EXPECT_EQ(two.find("REPORT HEAD"), std::string::npos);
    EXPECT_EQ(three.find("REPORT HEAD"), std::string::npos);
    // The report footer belongs to the last page only, so its absence from pages 1 and 2 matters
    // as much as its presence on page 3.
    EXPECT_EQ(one.find("REPORT FOOT"), std::string::npos);
    EXPECT_EQ(two.find("REPORT FOOT"), std::string::npos);
    EXPECT_NE(three.find("REPORT FOOT"), std::string::npos);
    for (int page = 1; page <= 3; ++page) {
        const std::string n = std::to_string(page);
        EXPECT_NE(PageText(page).find("HEADER " + n), std::string::npos) << page;
        EXPECT_NE(PageText(page).find("FOOTER " + n + " OF 3"), std::string::npos) << page;
    }
    EXPECT_NE(one.find("SECOND"), std::string::npos);
    EXPECT_NE(two.find("THIRD"), std::string::npos);
    EXPECT_NE(two.find("FOURTH"), std::string::npos);
    EXPECT_NE(three.find("FIFTH"), std::string::npos);
    // The paginated XML is one continuous list for the layout page, in which c carries its new top
    // rather than the 900 of the source.
    EXPECT_EQ(std::string(print->PaginatedPage().child("c").attribute("top").value()), "0");

    const std::string trace = Trace();
    for (const char* line : {">>Creating PDF Document ", ">>PDF Created Successfully",
                             "     Creating Page Header for Page 3", "     Creating Page Footer for Page 3",
                             "     Printing Page 1", "          a= FIRST "})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

// Each record loads its own values: docno is the record id as the handler loads it.
class PDFPrintRecordsTest : public PDFPrintTest {
protected:
    // Collects ids over a whole test, so a test that prints twice has to clear it in between.
    std::vector<TRecordId> loaded;
    // The handler stands in for loading a record: it sets docno from the id, so the printed text
    // reveals which record was current. It captures the fixture, so it must not be called after
    // the test has ended. The caller still has to run CreatePDF.
    TPDFPrint& WithRecords(const LayoutParts& parts, const std::vector<std::string>& ids) {
        TPDFPrint& made = Make(parts);
        for (const std::string& id : ids) made.pglist.Add(id);
        made.SetStoreData = [this](TRecordId id) {
            loaded.push_back(id);
            Value("docno", "DOC" + std::to_string(id));
        };
        return made;
    }
};

// Two layout pages and three records make six pages. The first record uses p1 and p2 as they are,
// record 8 gets p3 and p4, and record 9 gets p5 and p6. Names in the copies take the prefix p_1 or
// p_2, and a copied grid points to the source copied for its own record, so the records' data stay
// apart.
TEST_F(PDFPrintRecordsTest, FurtherRecordsGetPrefixedCopiesOfPagesAndSources) {
    LayoutParts parts;
    parts.sqls = "<s name=\"items\">select '{docno}' as who</s>";
    parts.pages = {Textbox("a", 10, "ONE {docno}"),
                   Textbox("b", 10, "TWO {docno}") +
                       R"(<g name="g" type="grid" top="40" left="10" width="200" height="20" cols="1" colnames="who," colwidths="100," coltypes="c," heading="Who," rowheight="15" datasource="items" startrow="0"/>)"};
    WithRecords(parts, {"7", "8", "9"}).CreatePDF();

    pugi::xml_node controls = layout.document_element().child("page").child("controls");
    for (const auto& [tag, record] : {std::pair{"p3", "8"}, std::pair{"p4", "8"}, std::pair{"p5", "9"}, std::pair{"p6", "9"}})
        EXPECT_EQ(std::string(controls.child(tag).attribute("recordid").value()), record) << tag;
    EXPECT_FALSE(controls.child("p7"));
    EXPECT_EQ(std::string(controls.child("p4").child("g").attribute("datasource").value()), "p_1items");
    EXPECT_EQ(std::string(controls.child("p6").child("b").attribute("name").value()), "p_2b");
    pugi::xml_node sqls = layout.document_element().child("datasource").child("sqls");
    std::vector<std::string> sources;
    for (pugi::xml_node s : sqls.children()) sources.push_back(std::string(s.attribute("name").value()) + "@" + s.attribute("recid").value());
    // The original source carries no recid, while the copies name the record they are to be run
    // for.
    EXPECT_EQ(sources, (std::vector<std::string>{"items@", "p_1items@8", "p_2items@9"}));

    // Sources, then per layout page: pagination (when the record changes) and values (always).
    EXPECT_EQ(loaded, (std::vector<TRecordId>{7, 8, 9, 7, 7, 7, 8, 8, 8, 9, 9, 9}));
    ASSERT_EQ(PageCount(), 6);
    EXPECT_NE(PageText(1).find("ONE DOC7"), std::string::npos);
    EXPECT_NE(PageText(4).find("TWO DOC8"), std::string::npos);
    EXPECT_NE(PageText(6).find("DOC9"), std::string::npos);
    EXPECT_EQ(PageText(6).find("DOC8"), std::string::npos);
}

TEST_F(PDFPrintRecordsTest, OneRecordMakesNoCopiesButIsLoadedBeforeSourcesAndEveryPage) {
    LayoutParts parts;
    parts.sqls = "<s name=\"items\">select 1 as n</s>";
    parts.pages = {Textbox("a", 10, "ONE"), Textbox("b", 10, "TWO")};
    WithRecords(parts, {"5"}).CreatePDF();
    // One load for the sources, one for pagination and one for the values of each of the two pages
    // make four.
    EXPECT_EQ(loaded, (std::vector<TRecordId>{5, 5, 5, 5}));
    EXPECT_FALSE(layout.document_element().child("page").child("controls").child("p3"));

    // Without this the four loads of the first run would still be in the list.
    loaded.clear();
    WithRecords(parts, {"0"}).CreatePDF();
    EXPECT_EQ(loaded, (std::vector<TRecordId>{0, 0}));  // a record 0 is loaded for the values only
}

// Through a double the two ids are one, and the second record's pages would show the first.
TEST_F(PDFPrintRecordsTest, NeighbouringSixteenDigitIdsEachLoadTheirOwnRecord) {
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "ONE {docno}")};
    WithRecords(parts, {"9007199254740992", "9007199254740993"}).CreatePDF();
    EXPECT_EQ(std::set<TRecordId>(loaded.begin(), loaded.end()),
              (std::set<TRecordId>{9007199254740992, 9007199254740993}));
    ASSERT_EQ(PageCount(), 2);
    EXPECT_NE(PageText(2).find("DOC9007199254740993"), std::string::npos) << PageText(2);
}

TEST_F(PDFPrintRecordsTest, RecordsWithoutALoaderAreRefusedBeforeAnyFileIsWritten) {
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "x")};
    // Make leaves SetStoreData unset here, so a single listed record is enough to make CreatePDF
    // throw.
    TPDFPrint& made = Make(parts);
    made.pglist.Add("1");
    EXPECT_THROW(made.CreatePDF(), Exception);
    EXPECT_FALSE(PdfWritten());
}

// In order, the cases are a textbox without its bold attribute, an unknown colour name, a height
// with a stray letter, a row height that is no number, and a field #n whose query returns the text
// "ten". Each must throw instead of printing with a default.
TEST_F(PDFPrintTest, BadLayoutValuesEndTheDocumentWithoutAFile) {
    const std::string grid =
        R"(<g name="g" type="grid" top="10" left="10" width="200" height="20" cols="1" colnames="docno," colwidths="100," coltypes="c," rowheight="ROWHEIGHT" startrow="1" trcount="0" rows="1"/>)";
    struct Case {
        std::string controls;
    } cases[] = {
        {R"(<a name="a" type="textbox" top="10" left="10" width="100" height="20" italic="false" constant="x"/>)"},
        {Textbox("a", 10, "x", R"(fontcolor="clNoSuch")")},
        {R"(<a name="a" type="textbox" top="10" left="10" width="100" height="12a" bold="false" italic="false"/>)"},
        {std::string(grid).replace(grid.find("ROWHEIGHT"), 9, "x")},
        {Textbox("a", 10, "", R"(field="#n" sourcesql="nums")")},
    };
    for (const Case& c : cases) {
        LayoutParts parts;
        parts.sqls = R"(<s name="nums">select 'ten' as n</s>)";
        parts.pages = {c.controls};
        EXPECT_THROW(Create(parts), Exception) << c.controls;
        EXPECT_FALSE(PdfWritten()) << c.controls;
    }
}

TEST_F(PDFPrintTest, WorkFolderIsRemovedAndOnlyTheFinishedFileRemains) {
    LayoutParts parts;
    parts.pages = {Textbox("a", 10, "x")};
    TPDFPrint& made = Create(parts);
    // The path is cleared as well as the folder removed, so WorkFolder() cannot lead to a folder
    // that is gone.
    EXPECT_TRUE(made.WorkFolder().empty());
    EXPECT_TRUE(fs::is_empty(s.store.dir.path() + "/temp"));
    std::vector<std::string> files;
    // The listing does not go into subfolders, which is why temp is checked separately above.
    // Other files of the store are passed over, and a leftover .part file would appear as a second
    // entry.
    for (const auto& entry : fs::directory_iterator(s.store.dir.path()))
        if (entry.path().extension() == ".pdf" || entry.path().extension() == ".part") files.push_back(entry.path().filename());
    EXPECT_EQ(files, (std::vector<std::string>{"out.pdf"}));
}

}  // namespace
}  // namespace kv
