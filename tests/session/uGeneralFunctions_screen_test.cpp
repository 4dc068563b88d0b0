/*
 * Checks the parts of TGeneralFunctions that work on the user interface: popup positions, the
 * button registry, class tests, fonts, borders, the conversion of report grids and the texts for
 * controls. Most tests build a small tree of ui controls and compare the resulting fields. The
 * last group reads component texts from a PostgreSQL table through TXDS, where the position of the
 * cursor after a search is part of the result. Fields such as biDirectional and AppFontName are
 * set on the object before the call that reads them.
 */
#include <gtest/gtest.h>

#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "SessionRecord.h"
#include "support/TestDatabase.h"

namespace kv {
namespace {

TEST(TGeneralFunctionsScreen, PopupsAppearUnderOrAboveTheButtonOnTheScreen) {
    TGeneralFunctions gf;
    ui::Control form("TForm");
    // The border counts on both axes: 100 + 3 + 10 gives 113 and 50 + 3 + 20 gives 73.
    form.left = 100, form.top = 50, form.borderWidth = 3;
    ui::Control& panel = form.Add("TPanel");
    panel.left = 10, panel.top = 20;
    ui::Control& button = panel.Add("TSpeedButton");
    button.left = 5, button.top = 60, button.width = 20, button.height = 30;
    // The panel's client area starts at (113, 73) on the screen.
    ui::PopupMenu menu;
    menu.items = {"Copy", "Paste", "Delete"};
    gf.ShowPopupMenu(button, menu);
    // The menu opens 2 to the right of the button's left edge and 3 below its bottom edge, at
    // (120, 166).
    EXPECT_EQ(menu.poppedUpAt, (ui::Point{113 + 5 + 2, 73 + 60 + 30 + 3}));
    // ShowPopupMenuB is expected at the same point, so without the reset the old value would pass
    // even if the call did nothing.
    menu.poppedUpAt.reset();
    gf.ShowPopupMenuB(button, menu);
    EXPECT_EQ(menu.poppedUpAt, (ui::Point{120, 166}));
    gf.ShowPopupMenuUp(button, menu);
    // Above the button the height of the menu is taken as 15 for each item: 133 - 10 - 45 gives
    // 78. A menu with more items starts higher up.
    EXPECT_EQ(menu.poppedUpAt, (ui::Point{120, 73 + 60 - 10 - 3 * 15}));
}

TEST(TGeneralFunctionsScreen, TheButtonRegistryKeepsCaptionsAndActionsInStep) {
    TGeneralFunctions gf;
    // The result is the position in the list. After the only entry is removed, the next one gets
    // position 0 again.
    EXPECT_EQ(gf.ButtonRegister("Save", "dosave"), 0);
    gf.ButtonUnRegister("Save");
    EXPECT_EQ(gf.ButtonRegister("Save", "dosave"), 0);
    EXPECT_EQ(gf.ButtonRegister("Print", "doprint"), 1);
    // An unknown caption leaves both lists as they are.
    gf.ButtonUnRegister("Missing");
    EXPECT_EQ(gf.Registered.Count(), 2);
    // Registered and BtnActions are matched by position, so an entry has to leave both at once.
    // Otherwise "Print" would move to 0 while "dosave" stayed there as its action.
    gf.ButtonUnRegister("Save");
    // Stops the test here if the count is wrong, because the next lines read position 0.
    ASSERT_EQ(gf.Registered.Count(), 1);
    EXPECT_EQ(gf.Registered[0], "Print");
    EXPECT_EQ(gf.BtnActions[0], "doprint");
}

TEST(TGeneralFunctionsScreen, ClassTestsLookForTheExactClassUpTheParentChain) {
    TGeneralFunctions gf;
    ui::Control form("TForm");
    ui::Control& frame = form.Add("TFrame");
    ui::Control& button = frame.Add("TButton");
    ui::Control& ownFrame = form.Add("TfrmOrders");  // a frame class of its own
    ui::Control& inOwnFrame = ownFrame.Add("TButton");
    ui::Control& win = form.Add("TWinControl");
    ui::Control& edit = win.Add("TEdit");

    // The control itself counts as the start of the chain, so a TFrame is a frame without any
    // parent being asked.
    EXPECT_TRUE(gf.isframe(&frame));
    EXPECT_TRUE(gf.isframe(&button));
    // The chain is TButton, TfrmOrders, TForm. The names are compared exactly, so a frame class
    // with a name of its own is not recognised, nor are the controls on it.
    EXPECT_FALSE(gf.isframe(&inOwnFrame));
    EXPECT_FALSE(gf.isframe(&form));
    EXPECT_TRUE(gf.iswincontrol(&edit));
    // The name TWinControl itself has to occur in the chain; being a windowed control is not
    // enough. A null pointer gives false.
    EXPECT_FALSE(gf.iswincontrol(&button));
    EXPECT_FALSE(gf.iswincontrol(nullptr));
}

TEST(TGeneralFunctionsScreen, TheApplicationFontAndDirectionApplyOnlyWhenSet) {
    TGeneralFunctions gf;
    ui::Control frame("TFrame");
    const ui::Font before = frame.font;
    // Blank texts and a size of zero count as not set, so the font keeps each of its values.
    gf.AppFontCharSet = "  ", gf.AppFontName = " ", gf.AppFontSize = 0;
    gf.SetAppFont(frame);
    gf.SetBiDiMode(frame);
    EXPECT_EQ(frame.font, before);
    EXPECT_EQ(frame.bidiMode, ui::BiDiMode::LeftToRight);

    // The three font settings are added one at a time, and after the first two the checks also
    // cover a value that must not have moved. 178 is what getcharacterset gives for Arabic.
    gf.AppFontCharSet = "arabic";
    gf.SetAppFont(frame);
    EXPECT_EQ(frame.font.charset, 178);
    EXPECT_EQ(frame.font.name, before.name);
    gf.AppFontName = "Arial";
    gf.SetAppFont(frame);
    EXPECT_EQ(frame.font.name, "Arial");
    EXPECT_EQ(frame.font.size, before.size);
    gf.AppFontSize = 11;
    gf.SetAppFont(frame);
    EXPECT_EQ(frame.font.size, 11);

    gf.biDirectional = true;
    gf.SetBiDiMode(frame);
    EXPECT_EQ(frame.bidiMode, ui::BiDiMode::RightToLeft);
}

TEST(TGeneralFunctionsScreen, BordersAreDrawnOnceWithASilverBottom) {
    TGeneralFunctions gf;
    // A null control is accepted and nothing happens.
    gf.DrawBorder(nullptr, ui::clNavy, "lb");
    ui::Panel panel;
    // The letters choose the sides, here left and bottom. Each side becomes a child shape one
    // pixel thick, aligned to its edge, and the panel loses its own bevels and border.
    gf.DrawBorder(&panel, ui::clNavy, "lb");
    EXPECT_EQ(panel.bevelInner, ui::Bevel::None);
    EXPECT_EQ(panel.bevelOuter, ui::Bevel::None);
    EXPECT_EQ(panel.borderStyle, ui::BorderStyle::None);
    EXPECT_FALSE(panel.ctl3D);
    ASSERT_EQ(panel.Controls().size(), 2u);
    // The cast to a reference throws if the child is not a Shape, so a wrong type fails the test
    // instead of being read.
    const auto& left = dynamic_cast<const ui::Shape&>(*panel.Controls()[0]);
    const auto& bottom = dynamic_cast<const ui::Shape&>(*panel.Controls()[1]);
    EXPECT_EQ(left.align, ui::Align::Left);
    EXPECT_EQ(left.width, 1);
    EXPECT_EQ(left.penColor, ui::clNavy);
    EXPECT_EQ(bottom.align, ui::Align::Bottom);
    EXPECT_EQ(bottom.height, 1);
    // The bottom line is silver although navy was asked for; the given colour shows on the left
    // line.
    EXPECT_EQ(bottom.penColor, ui::clSilver);
    for (const ui::Shape* s : {&left, &bottom}) {
        EXPECT_EQ(s->brushStyle, ui::BrushStyle::Clear);
        EXPECT_EQ(s->tag, 500);
    }
    // Other sides and another colour still add nothing, because the panel already has its lines. A
    // second call therefore cannot change a border.
    gf.DrawBorder(&panel, ui::clRed, "tr");
    EXPECT_EQ(panel.Controls().size(), 2u);
}

// Builds a heading and four data rows for the conversion. The last column tells where a record
// starts: "0" continues the record above, while "1" and "10" begin one, so r1 to r3 belong
// together and r4 stands alone.
std::unique_ptr<ui::StringGrid> ReportGrid() {
    auto sg = std::make_unique<ui::StringGrid>();
    sg->SetColCount(3);
    sg->SetRowCount(5);
    sg->SetColWidth(1, 120);
    const char* rows[5][3] = {
        {"#", "Item", "Start"}, {"r1", "a", "1"}, {"r2", "b", "0"}, {"r3", "c", "0"}, {"r4", "d", "10"}};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col) sg->SetCell(col, row, rows[row][col]);
    return sg;
}

TEST(TGeneralFunctionsScreen, GridConvertJoinsTheRowsOfEachRecordInEitherDirection) {
    TGeneralFunctions gf;
    std::unique_ptr<ui::StringGrid> sg = ReportGrid();
    int drawn = 0;
    // The handler has to be taken over by the new grid. It is called once for each direction at
    // the end of the loop, hence the count of 2.
    sg->onDrawCell = [&](ui::StringGrid&, int, int, const ui::Rect&) { ++drawn; };
    for (bool rightToLeft : {false, true}) {
        gf.biDirectional = rightToLeft;
        std::unique_ptr<ui::StringGrid> grid = gf.GridConvert(*sg);
        // Five rows shrink to three: the heading and two records. The later checks read cells by
        // position, so a wrong count ends the test here.
        ASSERT_EQ(grid->RowCount(), 3);
        EXPECT_EQ(grid->fixedRows, 1);
        EXPECT_EQ(grid->Cell(0, 0), "#");
        EXPECT_EQ(grid->Cell(1, 0), "Item");
        EXPECT_EQ(grid->ColWidth(1), 120);
        // The cells of one record are joined column by column, the marker column included: "1",
        // "0", "0" becomes "100". The first column is left empty in the data rows, so r1 to r4 do
        // not show up.
        const std::vector<std::vector<std::string>> expected = {{"", "abc", "100"}, {"", "d", "10"}};
        for (int row = 1; row <= 2; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(grid->Cell(col, row), expected[row - 1][col]) << col << "," << row;
        grid->onDrawCell(*grid, 0, 0, {});
    }
    EXPECT_EQ(drawn, 2);
}

// The report engine's rows each start a record: data rows ("[v]", also behind a page
// marker), subtotal and grand-total rows ("[b]"); a row without a marker is the wrapped
// rest of the record above.
TEST(TGeneralFunctionsScreen, GridConvertStartsARecordAtEachRowTheReportEngineMarked) {
    TGeneralFunctions gf;
    auto sg = std::make_unique<ui::StringGrid>();
    sg->SetColCount(3);
    sg->SetRowCount(7);
    // The marker is in the last column and need not come first there, as in the row for Oslo. The
    // blank in front of "rest" is part of the cell, and joining adds none of its own.
    const char* rows[7][3] = {{"", "City", "[b][l]"},
                              {"", "Rome", "[v][RC1RC]"},
                              {"", " rest", ""},
                              {"", "Oslo", "[N][v][RC2RC][lS][skip]"},
                              {"", "Total", "[b][T][ST]e"},
                              {"", "Kyiv", "[v][RC3RC]"},
                              {"", "Grand Total", "[b][GT]o"}};
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 3; ++col) sg->SetCell(col, row, rows[row][col]);
    std::unique_ptr<ui::StringGrid> grid = gf.GridConvert(*sg);
    std::vector<std::string> cities;
    // Starts at 1 to pass over the heading. Six data rows give five records, since only " rest" is
    // joined to the row above it.
    for (int row = 1; row < grid->RowCount(); ++row) cities.push_back(grid->Cell(1, row));
    EXPECT_EQ(cities, (std::vector<std::string>{"Rome rest", "Oslo", "Total", "Kyiv", "Grand Total"}));
}

TEST(TGeneralFunctionsScreen, AGridWithoutDataRowsGivesOneEmptyRow) {
    TGeneralFunctions gf;
    std::unique_ptr<ui::StringGrid> sg = ReportGrid();
    // Leaves just the heading row. The result still has a data row below it, with an empty cell,
    // so callers can count on at least two rows.
    sg->SetRowCount(1);
    std::unique_ptr<ui::StringGrid> grid = gf.GridConvert(*sg);
    ASSERT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Cell(1, 1), "");
}

// Component texts in a table of a fresh PostgreSQL database, read through a session dataset.
class TGeneralFunctionsComponentTexts : public ::testing::Test {
protected:
    // The rows are chosen for the searches: btnSave and btnSAVE differ in case alone, so the first
    // one has to win, btnOpen has no hint and lblTitle no caption. Column n tells the tests on
    // which row the cursor stopped.
    TGeneralFunctionsComponentTexts() {
        test::OpenPgRecord(record, pg.name());
        pg.Exec("create table comptexts (n int, compname varchar(20), compcaption varchar(40), comphint varchar(40))");
        pg.Exec("insert into comptexts values (1, 'btnOpen', 'Open', ''), (2, 'btnSave', 'Save it', 'Saves the form'),"
                " (3, 'btnSAVE', 'Second', 'never reached'), (4, 'lblTitle', '', 'The title')");
    }

    // The dataset gets pointers to the record and to gf, so it must not outlive the fixture.
    std::unique_ptr<TXDS> Open(const std::string& sql) {
        auto x = std::make_unique<TXDS>("comps", &record, &gf);
        x->SetSqlText(sql);
        x->open();
        return x;
    }

    // Declared first and so destroyed last, after the record that is connected to this database.
    test::PgTestDatabase pg;
    TGeneralFunctions gf;
    TConnection record;
};

TEST_F(TGeneralFunctionsComponentTexts, HeadingsAndNamesAreFoundInAnyCaseAndTheCursorStaysThere) {
    TXDS closed("closed", &record, &gf);
    closed.SetSqlText("select * from comptexts");
    // A dataset that was not opened gives an empty text and no error.
    EXPECT_EQ(gf.setColHeadings("btnSave", closed), "");

    auto texts = Open("select * from comptexts order by n");
    // Moves to the fourth row, behind the one searched for. Finding row 2 from there shows that
    // the search starts at the first row again.
    texts->next();
    texts->next();
    texts->next();
    EXPECT_EQ(gf.setColHeadings("BTNSAVE", *texts), "Save it");
    EXPECT_EQ(texts->fieldbyname("n")->value, "2");
    EXPECT_EQ(gf.setColHeadings("btnNone", *texts), "");
    // A search without a result runs through the rows and leaves the cursor at the end, so the
    // caller has to move it before reading a field.
    EXPECT_TRUE(texts->eof());

    auto byPosition = Open("select compcaption, compname, n from comptexts order by n");
    // The row is found, as the cursor on 4 shows, but its caption is empty. An empty result alone
    // does not tell a missing name from a missing caption.
    EXPECT_EQ(gf.GetDefName("lbltitle", *byPosition), "");
    EXPECT_EQ(byPosition->fieldbyname("n")->value, "4");
    EXPECT_EQ(gf.GetDefName("btnopen", *byPosition), "Open");
    // "Open" is a caption, and captions are not accepted as names.
    EXPECT_EQ(gf.GetDefName("Open", *byPosition), "");
}

TEST_F(TGeneralFunctionsComponentTexts, AControlTakesTheTextsThatAreSetAndItsParentsFont) {
    auto texts = Open("select * from comptexts order by n");
    ui::Control form("TForm");
    form.font.name = "Verdana";
    ui::Control& label = form.Add("TLabel");
    label.caption = "old caption", label.hint = "old hint";

    // "yes" means that a row was found, not that every text was set: the empty caption leaves the
    // old one in place, while the hint is replaced. The font comes from the parent form.
    EXPECT_EQ(gf.setcompprop("LBLTITLE", *texts, label), "yes");
    EXPECT_EQ(label.caption, "old caption");
    EXPECT_EQ(label.hint, "The title");
    EXPECT_EQ(label.font.name, "Verdana");

    // Here both texts are set and overwrite what the first call left. The row lies before the
    // current one, so the search has to go back.
    EXPECT_EQ(gf.setcompprop("btnsave", *texts, label), "yes");
    EXPECT_EQ(label.caption, "Save it");
    EXPECT_EQ(label.hint, "Saves the form");

    ui::Control other("TLabel");
    // Without a matching row the control keeps its default font and the cursor ends behind the
    // last row.
    EXPECT_EQ(gf.setcompprop("missing", *texts, other), "");
    EXPECT_EQ(other.font, ui::Font{});
    EXPECT_TRUE(texts->eof());
}

TEST_F(TGeneralFunctionsComponentTexts, TheInboxIsAlwaysOpenOtherNamesNeedARecord) {
    // The condition matches no row, so the two answers below depend on the name alone. The alias
    // matters: the column is handed over as "name".
    auto none = Open("select compname as name from comptexts where n < 0");
    EXPECT_TRUE(gf.UserAccess("Inbox", *none));
    EXPECT_FALSE(gf.UserAccess("btnOpen", *none));
    auto names = Open("select compname as name, n from comptexts order by n");
    EXPECT_TRUE(gf.UserAccess("BTNOPEN", *names));
    // As in the searches above, a name that was found leaves the cursor on its row.
    EXPECT_EQ(names->fieldbyname("n")->value, "1");
    EXPECT_FALSE(gf.UserAccess("btnClose", *names));
}

}  // namespace
}  // namespace kv
