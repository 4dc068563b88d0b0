// A report's output grid as a Word table, on PostgreSQL: hidden columns left out,
// subtotal and grand-total colours, bold fixed rows, alignments, caption, heading and
// footer lines, details in the page footer, where the file goes, and a failure that
// is kept for the caller with no file left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/MSWordFixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using test::BodyText;
using test::MSWordTest;

class MSWordGridTest : public MSWordTest {
protected:
    void SetUp() override {
        MSWordTest::SetUp();
        names.SetCommaText("item,secret,qty");
        aligns.SetCommaText("Left,Left,Right");
        const std::vector<std::vector<std::string>> rows = {
            {"", "Item", "Secret", "Qty", "[b][l]"},
            {"", "Box", "s1", "1", "[v][RC1RC]o"},
            {"", "Subtotal", "", "1", "[b][T][ST][TC clNavy TC]e"},
            {"", "Other", "", "2", "[b][T][ST]o"},
            {"", "Total", "", "3", "[b][GT]e"}};
        grid.SetColCount(5);
        grid.SetRowCount(static_cast<int>(rows.size()));
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < 5; ++c) grid.SetCell(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
        for (int c = 0; c < 5; ++c) grid.SetColWidth(c, 64);
        grid.SetColWidth(2, -1);
    }
    std::unique_ptr<TMSWord> Export() {
        auto w = Word();
        w->SG = &grid;
        w->ColNames = &names;
        w->AlignList = &aligns;
        w->TransDesc = "sales";
        w->ForMail = true;
        return w;
    }
    // The XML of row r (from 0) of the first table of a saved file.
    static std::string RowXml(const std::string& file, int r) {
        const std::string xml = test::PartOf(file, "word/document.xml");
        std::size_t at = xml.find("<w:tr");
        for (int k = 0; k < r; ++k) at = xml.find("<w:tr", at + 1);
        return xml.substr(at, xml.find("</w:tr>", at) - at);
    }

    ui::Grid grid;
    TStringList names, aligns;
};

TEST_F(MSWordGridTest, TheGridBecomesOneTableWithItsMarksColoursAndLines) {
    auto w = Export();
    w->Querycaption = "Sales";
    w->Head1 = "North";
    w->Head3 = "2024";
    w->Foot1 = "Signed";
    w->Foot3 = "never printed";
    w->showdetails = true;
    w->Details = "Page details";
    w->SaveFile = File("report");
    w->CopyIViewToWord();
    ASSERT_EQ(w->ErrorText(), "");
    const std::string file = File("report.doc");
    EXPECT_EQ(BodyText(file),
              "Sales\nNorth<br>2024<br>\nItem|Qty|\nBox|1|\nSubtotal|1|\nOther|2|\nTotal|3|\nSigned<br>\n");
    // The heading row: bold and centred whatever its alignment says; widths in points.
    const std::string head = RowXml(file, 0);
    EXPECT_THAT(head, HasSubstr("<w:b/>"));
    EXPECT_THAT(head, Not(HasSubstr("w:val=\"right\"")));
    EXPECT_THAT(head, HasSubstr("<w:tcW w:w=\"1280\""));
    const std::string data = RowXml(file, 1);
    EXPECT_THAT(data, Not(HasSubstr("<w:b/>")));
    EXPECT_THAT(data, HasSubstr("w:val=\"left\""));
    EXPECT_THAT(data, HasSubstr("w:val=\"right\""));
    EXPECT_THAT(RowXml(file, 2), HasSubstr("<w:color w:val=\"000080\"/>"));  // its own colour
    EXPECT_THAT(RowXml(file, 3), HasSubstr("<w:color w:val=\"800000\"/>"));  // maroon without one
    EXPECT_THAT(RowXml(file, 4), HasSubstr("<w:color w:val=\"008000\"/>"));  // the grand total
    const std::string xml = test::PartOf(file, "word/document.xml");
    EXPECT_THAT(xml, HasSubstr("<w:type w:val=\"continuous\"/>"));
    EXPECT_THAT(xml.substr(0, xml.find("North")), HasSubstr("w:val=\"center\""));  // empty HdrAlign centres
    EXPECT_THAT(test::PartOf(file, "word/footer1.xml"), HasSubstr("Page details"));
}

TEST_F(MSWordGridTest, TheFileGoesWhereTheCallerAsks) {
    s.gf().IsService = false;
    struct Case {
        bool forMail;
        std::string saveFile, expected;
        bool shown;
    } cases[] = {
        {true, "", "sales.doc", false},
        {false, "given.docx", "given.docx", false},
        {false, "", "Prv2sales.doc", true},
    };
    for (const Case& c : cases) {
        viewed.clear();
        auto w = Export();
        w->ForMail = c.forMail;
        w->SaveFile = c.saveFile.empty() ? "" : File(c.saveFile);
        w->CopyIViewToWord();
        EXPECT_EQ(w->ErrorText(), "") << c.expected;
        EXPECT_THAT(BodyText(File(c.expected)), HasSubstr("Box|1|")) << c.expected;
        EXPECT_EQ(viewed.size(), c.shown ? 1u : 0u) << c.expected;
    }
}

TEST_F(MSWordGridTest, AFailureIsKeptForTheCallerAndLeavesNoFile) {
    grid.SetCell(4, 2, "[b][T][ST][TC clNoSuchColour TC]e");
    auto w = Export();
    w->SaveFile = File("report");
    w->CopyIViewToWord();
    EXPECT_NE(w->ErrorText(), "");
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\ClearObjs - " + w->ErrorText()));
    EXPECT_FALSE(fs::exists(File("report.doc")));
}

}  // namespace
}  // namespace kv
