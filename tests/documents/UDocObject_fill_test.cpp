/*
 * Runs the whole preparation of a document: template lines and field values go in, and what the
 * renderer receives is compared with the expected lines. Values come either as single fields or as
 * table columns, and PrepareDoc fills, totals and sends them. Output is plain text unless
 * PrintType is "D", which turns it into markup. Some tests put a real text or canvas renderer in
 * place of the recording one, or read the files saved. Before the sent lines of a second run are
 * compared, the renderer's record is cleared and the template loaded again.
 */
#include <algorithm>

#include <gmock/gmock.h>

#include "documents/DocObjectFixture.h"
#include "documents/UDosPrintDoc.h"
#include "platform/print/RecordingCanvas.h"
#include "platform/ui/Colors.h"
#include "support/TestSettings.h"

namespace kv::test {
namespace {

using Access = TprintdocumentTestAccess;

// A font change closes the former font before it opens the next, and the first text of a document
// starts with the closing tag too.
const std::string kFont = "{/FontEnd}{/FontStart FontName = Arial; FontSize = 10; FontColour = clBlack}";

TEST_F(DocObjectTest, GridFieldsFillTheirRowLinesAndTheTableEndsWithItsGrandTotal) {
    // Five row lines: item, quantity (totalled) and discount (totalled, all empty).
    Lines lines{"Invoice {no   }", "{TABLESTART}"};
    // AutoGrow is off here, so five values need five row lines. A placeholder's width includes its
    // braces: "{item }" prints 7 characters and "{qty}" prints 5.
    lines.insert(lines.end(), 5, "{item }|{qty}|{disc }");
    lines.push_back("{TABLEEND}");
    lines.push_back("End {no   }");
    Template(lines);
    doc.AddToList(1, "no", "c", 7, 0, "INV1", 1, false);
    Column("item", "c", 7, {"i1", "i2", "i3", "i4", "i5"});
    // The T in the type makes the column totalled: 1 + 2 + 3 + 4 + 5 gives the 15 below. The
    // discount is totalled as well, but with empty values only its total stays blank instead of
    // showing zero.
    Column("qty", "nT", 3, {"1", "2", "3", "4", "5"});
    Column("disc", "nT", 3, {"", "", "", "", ""});
    doc.PrepareDoc();
    // The total line starts with ten blanks, the width of "{TABLEEND}", followed by the caption
    // padded to the 7 characters of the item column.
    EXPECT_EQ(Sent(), (Lines{"Invoice INV1   ", "</TABLESTART>", "i1     |    1|       ", "i2     |    2|       ",
                             "i3     |    3|       ", "i4     |    4|       ", "i5     |    5|       ",
                             "          TOTAL  |   15|       ", "</TableEnd>", "End INV1   "}));
    EXPECT_EQ(renderer.lines.back(), "</ENDOFFILE>") << "the end line of a renderer descendant";
    EXPECT_EQ(finished.LineCount(), 10) << "the finished text holds the sent lines";
    EXPECT_EQ(finished.Line(0), "Invoice INV1   ");
}

TEST_F(DocObjectTest, ValuesAreFittedToTheirPlaceholders) {
    // Each placeholder shows one rule: a number too wide for its 5 characters becomes stars, a
    // text reading "null" in any case prints blank, a long text is cut to 6 characters, and the
    // trailing dash prints the value trimmed and without padding.
    Template({"{amt}|{code }|{num  }|{long}|{free-}"});
    doc.AddToList(1, "amt", "n", 0, 0, "123456", 1, false);
    doc.AddToList(1, "code", "c", 7, 0, "NuLL", 1, false);
    // Put into the list directly, so the value does not pass through AddToList; it prints as it
    // stands, set to the right with three blanks to fill 7 characters.
    doc.Fieldlist.push_back(std::make_unique<Tfieldrec>(Tfieldrec{1, "num", "n", 7, 0, "null", 1, true}));
    doc.AddToList(1, "long", "c", 7, 0, "abcdefghij", 1, false);
    doc.AddToList(1, "free", "c", 7, 0, "  ok  ", 1, false);
    doc.PrepareDoc();
    EXPECT_EQ(Sent(), (Lines{"*****|       |   null|abcdef|ok"}));

    // Widths count characters, not bytes: a table's long values wrap, and every value is
    // cut and padded, at the placeholder's width in letters of any script. A character
    // beyond the basic plane counts twice and is never cut in half.
    doc.ClearFieldList();
    renderer.lines.clear();
    dbm.gf->LocThousandSeparator = "\u2019";
    const Lines lines{"No {no   }|", "{TableStart}", "{item }|{qty}|", "{TableEnd}"};
    const std::string smile = "\U0001F600";
    // Every case has 7 characters for the item. Three smiles count as 6 and a fourth would make 8,
    // so the first line gets three and one blank, and the fourth smile goes to a line of its own
    // with five blanks.
    const struct Row {
        std::string item, qty;
        Lines printed;
    } rows[] = {
        {"M\u00FCllers", "2", {"M\u00FCllers|    2|"}},                               // fits exactly
        {"M\u00FCllerin", "3", {"M\u00FClleri|    3|", "n      |     |"}},            // one letter over
        {"Caf\u00E9 au lait", "4", {"Caf\u00E9   |    4|", "au lait|     |"}},        // a blank within the width
        {"\u0420\u0443\u0447\u043A\u0430", "5", {"\u0420\u0443\u0447\u043A\u0430  |    5|"}},  // Cyrillic
        {smile + smile + smile + smile, "6", {smile + smile + smile + " |    6|", smile + "     |     |"}},
        {"ink", "1200", {"ink    |1\u2019200|"}},  // a thousands separator beyond ASCII
    };
    Lines expected{"No M\u00FCller |", "</TableStart>"};  // a padded single field
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        doc.AddToList(1, "item", "c", 7, 0, rows[i].item, static_cast<int>(i) + 1, true);
        doc.AddToList(1, "qty", "nT", 5, 0, rows[i].qty, static_cast<int>(i) + 1, true);
        expected.insert(expected.end(), rows[i].printed.begin(), rows[i].printed.end());
    }
    // The quantities 2, 3, 4, 5, 6 and 1200 add up to 1220; the continuation lines carry no
    // quantity and add nothing.
    expected.insert(expected.end(), {std::string(10, ' ') + "TOTAL  |1\u2019220|", "</TableEnd>"});
    doc.AddToList(1, "no", "c", 7, 0, "M\u00FCller", 1, false);
    // The template has a single row line, which must serve six rows and their continuation lines;
    // growing makes room for them.
    doc.AutoGrow = true;
    Template(lines);
    doc.PrepareDoc();
    EXPECT_EQ(Sent(), expected);

    // A bold field stays bold over its whole value.
    renderer.lines.clear();
    doc.PrintType = "D";
    Template(lines);
    doc.PrepareDoc();
    // The closing tag has to follow the last digit. An end counted in bytes would go wrong at the
    // three-byte separator.
    EXPECT_THAT(Sent(), ::testing::Contains(::testing::HasSubstr("{/BoldStart}1\u2019220{/BoldEnd}{/TCol} ")));
}

TEST_F(DocObjectTest, AValueHoldingBracesIsNotReadAsAPlaceholder) {
    Template({"{a     } {b}"});
    // The value looks just like its own placeholder. It must be printed once, padded to 8
    // characters, and not be filled again.
    doc.AddToList(1, "a", "c", 8, 0, "{a}", 1, false);
    doc.AddToList(1, "b", "c", 3, 0, "x", 1, false);
    doc.PrepareDoc();
    EXPECT_EQ(Sent(), (Lines{"{a}      x  "}));
}

TEST_F(DocObjectTest, SingleTableModeFillsOnlyThePrintedTableAndSingularFieldsEverywhere) {
    // Table 1 has two row lines for three values, so one value is left over after this pass. That
    // leftover is what keeps table 2 blank in single table mode.
    const Lines lines{"{TABLESTART}", "{a}", "{a}", "{TABLEEND}", "{no}", "{TABLESTART}", "{b}", "{TABLEEND}"};
    Template(lines);
    doc.AddToList(1, "no", "c", 4, 0, "N", 1, false);
    Column("a", "c", 3, {"a1", "a2", "a3"});  // one row more than the table's lines
    Column("b", "c", 3, {"b1"});
    doc.SingleTablePrint = true;
    doc.PrepareDoc();
    // Eight template lines give ten sent ones. The line of "no", at index 4 in the template,
    // arrives at 5, and the row line of table 2 moves from 6 to 7.
    ASSERT_EQ(Sent().size(), 10u);
    EXPECT_EQ(Sent()[1], "a1 ");
    EXPECT_EQ(Sent()[5], "N   ");
    EXPECT_EQ(Sent()[7], "   ") << "table 2 waits until table 1 is printed whole";

    renderer.lines.clear();
    // With the mode off, table 2 is filled in the same pass although table 1 still has a value
    // waiting.
    doc.SingleTablePrint = false;
    Template(lines);
    doc.PrepareDoc();
    EXPECT_EQ(Sent()[7], "b1 ");
}

TEST_F(DocObjectTest, MarkupModeWritesFontsStylesColumnsAndTags) {
    // RTF gives font sizes in half points, so \\fs20 is read as 10. The bar becomes a column tag
    // with one blank and the tab two more blanks, which makes the three blanks before the row end
    // tag. An empty paragraph is sent as a new line tag.
    tmpl.Load("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"
              "\\f0\\fs20\\cf1 A{\\b B}|\\tab </TREnd>\\cf2 R\\par\\par {\\i I}\\par}");
    doc.PrintType = "D";
    doc.PrepareDoc();
    EXPECT_EQ(Sent(), (Lines{kFont + "A{/BoldStart}B{/BoldEnd}{/TCol}   {/TREND}"
                                      "{/FontEnd}{/FontStart FontName = Arial; FontSize = 10; FontColour = clRed}R",
                             "{/NewLine}",
                             "{/ItalicStart}I"}));
}

TEST_F(DocObjectTest, InMarkupModeValuesPrintAsTextAndNeverAsCommands) {
    Template({"{a-                          }|{b-}</TREnd>"});
    // The value holds everything that would act as a command in a template. Its bar and angle tags
    // are sent as typed, "{/" becomes "(/" and the tab becomes two blanks, while the template's
    // own bar and row end still turn into tags.
    doc.AddToList(1, "a", "c", 30, 0, "x|y</NEWPAGE>{/NEWPAGE}\tw", 1, false);
    doc.AddToList(1, "b", "c", 3, 0, "z", 1, false);
    doc.PrintType = "D";
    doc.PrepareDoc();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_THAT(Sent()[0], ::testing::EndsWith("}x|y</NEWPAGE>(/NEWPAGE}  w{/TCol} z{/TREND}"));
}

TEST_F(DocObjectTest, ATextRendererReceivesTheCommandBlockAndTheReportEvents) {
    // The codes are decimal characters: #27 #64 is the escape character with "@", sent first at
    // the report's start, and #12 is the form feed sent last at its end.
    Template({"{commandstart}", "<reportstart>", "#27 #64", "<reportend>", "#12", "{commandend}", "Hello"});
    TDosPrintDoc dos(&dbm);
    doc.PR = &dos;
    doc.PrepareDoc();
    const std::vector<std::string>& printed = dos.PrintPgStrList.Items();
    ASSERT_GE(printed.size(), 3u);
    EXPECT_EQ(printed.front(), "\x1b@");
    EXPECT_NE(std::find(printed.begin(), printed.end(), "Hello"), printed.end());
    EXPECT_EQ(printed.back(), "\x0c");
    // The six commands include the start and end markers themselves; only "Hello" stays behind in
    // the template.
    EXPECT_EQ(Access::commands(doc).Count(), 6);
    EXPECT_EQ(tmpl.LineCount(), 1) << "the command block left the template";
}

TEST_F(DocObjectTest, TheCanvasRendererGetsItsEndLineAndDrawsTemplateColours) {
    tmpl.Load("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}\\f0\\fs20 black \\cf1 RED\\par}");
    print::RecordingCanvas* canvas = nullptr;
    TPrintReport report(&dbm);
    report.MakeCanvas = [&](const print::PageSetup& page) {
        auto made = std::make_unique<print::RecordingCanvas>(page);
        // The report owns the canvas, so only a plain pointer is kept; it is valid while the
        // report lives.
        canvas = made.get();
        return made;
    };
    report.SetPreview(true);
    doc.PR = &report;
    doc.PrintType = "D";
    doc.PrepareDoc();
    report.SaveToFile(dir.file("saved.txt"));
    EXPECT_NE(Read("saved.txt").find("{/ENDOFFILE}"), std::string::npos);
    report.StartPrint();
    ASSERT_NE(canvas, nullptr);
    bool drawnRed = false;
    for (const print::CanvasOp& op : canvas->Ops)
        if (op.kind == print::CanvasOp::Text && op.text.find("RED") != std::string::npos)
            drawnRed = ui::StringToColor(op.font.color) == ui::clRed;
    EXPECT_TRUE(drawnRed);
}

TEST_F(DocObjectTest, APageBreakInAGrowingTableCarriesTheTotalForward) {
    Template({"{TABLESTART}", "{it }{qty}", "{TableEnd}"});
    Column("it", "cFt", 5, {"i1", "i2", "i3"});  // the total caption column
    Column("qty", "nT", 5, {"1", "2", "3"});
    doc.AutoGrow = true;
    // The start tag counts as a sent line, so the break falls after it and two rows. The sum so
    // far, 1 + 2 = 3, closes the page and opens the next, and the last row brings the total to 6.
    renderer.breakAfter = 3;  // the page ends after the second row
    doc.PrepareDoc();
    const std::string end(10, ' ');  // where the end placeholder stood
    EXPECT_EQ(Sent(), (Lines{"</TABLESTART>", "i1       1", "i2       2", end + "C/F      3", "B/D      3", "i3       3",
                             end + "TOTAL    6", "</TableEnd>"}));
}

// The office suite's RTF (tests/fixtures/office/make_rich_texts.py): a picture before the
// first placeholder, typographic marks and letters of several scripts, and the row line
// of the table as a table row of the word processor.
TEST_F(DocObjectTest, ATemplateSavedByTheOfficeSuiteFillsItsTableRows) {
    tmpl.LoadFromFile(FixturePath("office/order_office.rtf"));
    doc.AddToList(1, "no", "c", 7, 0, "A1", 1, false);
    Column("item", "cFt", 7, {"\u0420\u0443\u0447\u043A\u0430", "ink"});
    Column("qty", "nT", 5, {"2", "3"});
    doc.AutoGrow = true;
    doc.PrepareDoc();
    // Cells of a word processor table end in a tab character, and the total line keeps those tabs
    // so that its 5 stands under the quantities 2 and 3.
    EXPECT_EQ(Sent(), (Lines{"Order A1     ",
                             "\u201CM\u00FCller\u201D \u2014 don\u2019t \u2013 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 "
                             "\u0141\u00F3d\u017A \u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600",
                             "</TableStart>", "\u0420\u0443\u0447\u043A\u0430  \t    2\t", "ink    \t    3\t",
                             std::string(10, ' ') + "TOTAL  \t    5\t", "</TableEnd>"}));
}

TEST_F(DocObjectTest, TextPrintLinesAreSavedUnlessPrintedDirectly) {
    Template({"Hello"});
    // Without a form name the lines go to "dpfile.txt"; as a service the file takes the form's
    // name instead.
    doc.DosPrint = true;
    doc.PrepareDoc();
    EXPECT_EQ(Read("dpfile.txt"), "Hello\r\n");
    dbm.gf->IsService = true;
    doc.FormName = "invoice";
    Template({"Again"});
    doc.PrepareDoc();
    EXPECT_EQ(Read("invoice.txt"), "Again\r\n");
    // A form name that leads out of the folder must raise instead of writing there.
    doc.FormName = "../invoice";
    EXPECT_ANY_THROW(doc.PrepareDoc());
    // Printing directly sends the lines on without leaving a file under the form's name.
    doc.Print = true;
    doc.FormName = "printed";
    doc.PrepareDoc();
    EXPECT_FALSE(dir.exists("printed.txt"));
}

TEST_F(DocObjectTest, MissingEndMarkersAreShownAndLeaveTheTemplate) {
    // Both blocks lack their end. Each gives one message, and all five lines stay, since cutting
    // up to an end that is not there would take the body too.
    Template({"{commandstart}", "<reportstart>", "{PHStart}", "head", "body"});
    doc.PrepareDoc();
    EXPECT_EQ(shown, (std::vector<std::string>{"{commandend} not found.", "{PHEnd} not found."}));
    EXPECT_EQ(tmpl.LineCount(), 5);
}

}  // namespace
}  // namespace kv::test
