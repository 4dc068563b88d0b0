/*
 * Feeds TDosPrint text lines that hold {/...} commands and compares the plain text it writes with
 * expected bytes, control codes included. A test makes a print with NewPrint, sends its lines
 * through PrintString, then ends the document with StartPrint or SaveToFile before it reads the
 * result back. Finished joins StartPrint and the read of DosPrint.txt. The print copy and the
 * preview come later in the chain: SaveToFile first, then StartPrintDosFile, then ShowForm.
 * Printer commands go to the fixture or to a lambda, so lp arguments and a failing exit code are
 * tested without a printer.
 */
#include "documents/UDosPrint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DosPrintFixture.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"

namespace kv {
namespace {

using test::Hex;
using test::kPrefix;
using test::Lines;

// n must not be negative: the cast to size_t would turn -1 into a huge length and the string
// constructor would throw.
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string Repeat(const std::string& bytes, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += bytes;
    return out;
}
// The literals are split because F is a hex digit: written as one literal, the escape after \x
// would run on and swallow the letter. The E of kBold needs the same split.
const std::string P = "\x1b" "F" "\x1b" "H" "\x14\x12";  // the normal line prefix
const std::string kBold = "\x1b" "E";

class TextPrintTest : public test::DosPrintFixture {
protected:
    // The lambda holds a pointer to the fixture, so a print made here must not outlive its test.
    std::unique_ptr<TDosPrint> NewPrint() {
        auto print = std::make_unique<TDosPrint>(&dbm);
        print->RunCommand = [this](const std::vector<std::string>& argv) { return Lp(argv); };
        return print;
    }
    static void Feed(TDosPrint& print, const Lines& lines) {
        for (const std::string& line : lines) print.PrintString(line);
    }
    // The print file after StartPrint, line by line.
    Lines Finished(TDosPrint& print) {
        // StartPrint has to come before the read, as it closes the last page with its number and
        // form feed.
        print.StartPrint();
        return test::SplitLines(dir.read("DosPrint.txt"));
    }
    // Centres text on column 40 of an 80-column line and fills up to 81 characters. "Page No : 1"
    // has 11: 40 - 11 / 2 gives 35 blanks before it, and 80 - 46 + 1 gives 35 after it. The halves
    // are integer divisions, so an odd length leans to the right.
    static std::string PageNumber(const std::string& text) {
        return P + P + Blanks(40 - static_cast<int>(text.size()) / 2) + text +
               Blanks(80 - (40 - static_cast<int>(text.size()) / 2 + static_cast<int>(text.size())) + 1);
    }
};

// A column is drawn one character wider than its WIDTH, so these two take 11 and 6. The last
// {/TCOL} has no width and closes the table on the right.
const std::string kHeader10And5 =
    "{/THSTART TABLEWIDTH=20}{/TCOL WIDTH=10;ALIGN=RIGHT;VALUE=Name}{/TCOL WIDTH=5;ALIGN=LEFT;VALUE=Qty}"
    "{/TCOL}{/TCOLEND LINE=TRUE}{/THEND}";

// Captions are centred whatever ALIGN says: "Name" in 11 characters gets 5 - 2 = 3 blanks before
// it and 4 after it, while the cell "abc" below it is pushed right by 8 blanks. LINE=FALSE leaves
// out the rule under the row, so a lone "|" line comes between the row and the bottom border.
TEST_F(TextPrintTest, ATableIsDrawnWithBoxCharactersCaptionsRowsAndItsBottomBorder) {
    auto print = NewPrint();
    print->EnableGraphicChar = true;
    print->VlineChar = '|';
    Feed(*print, {kHeader10And5, "{/TABLESTART BORDER=1}", "{/TRSTART}{/TD VALUE=abc}{/TD VALUE=abcdefgh}{/TREND LINE=FALSE}",
                  "{/REPORTEND}"});
    const Lines lines = Finished(*print);
    const std::string h = "\xC4";
    const Lines expected = {
        P + P + kBold + "\xDA" + Repeat(h, 11) + "\xC2" + Repeat(h, 6) + "\xBF",
        P + P + kBold + "|   Name    " + P + kBold + "|  Qty " + P + "| ",
        P + "\x1b" "F" + P + "\xC3" + Repeat(h, 11) + "\xC5" + Repeat(h, 6) + "\xB4",
        P + P + "|        abc|abcdef|",
        P + "|",
        P + P + "\xC0" + Repeat(h, 11) + "\xC1" + Repeat(h, 6) + "\xD9",
    };
    // Stops the test when lines are missing, since the loop below indexes up to the expected
    // count.
    ASSERT_GE(lines.size(), expected.size());
    // Compared as hex so that a failure shows the control codes and box characters in readable
    // form.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Hex(lines[i]), Hex(expected[i])) << "line " << i;

    // Without graphic characters the same table takes "|" and "-" (the bottom joint too).
    auto plain = NewPrint();
    // With no row in the table the bottom border is at index 4 instead of 5. It has 18 dashes: 11
    // and 6 for the columns and one for the joint between them.
    Feed(*plain, {kHeader10And5, "{/TABLESTART}", "{/REPORTEND}"});
    const Lines plainLines = Finished(*plain);
    EXPECT_EQ(plainLines[0], P + P + kBold + "|-----------|------|");
    EXPECT_EQ(plainLines[4], P + P + "|------------------|");
}

// The title, three header lines, two rows with their rules and the bottom border use up the
// 10-line page, so the third row has to wait for the next one. Page 2 starts at index 10 and
// repeats title and table header, which puts that row at 14, ten after the first row at 4.
TEST_F(TextPrintTest, ATableThatFillsThePageClosesItAndOpensTheNextWithItsHeaders) {
    auto print = NewPrint();
    print->SetLinesPerPage(10);
    const std::string row = "{/TRSTART}{/TD VALUE=r}{/TREND}";
    Feed(*print, {"{/PHSTART}", "Title", "{/PHEND}", kHeader10And5, "{/TABLESTART}", row, row, row});
    const Lines lines = Finished(*print);
    const std::string border = P + P + kBold + "|-----------|------|";
    // No VlineChar is set here, so blanks stand where the vertical lines would be: one at the left
    // edge, ten that push "r" to the end of its 11 characters, and one after it.
    const std::string rowLine = P + P + Blanks(11) + "r ";
    EXPECT_EQ(lines[0], P + kBold + "Title");
    EXPECT_EQ(lines[1], P + border);  // after the page header's closing prefix
    EXPECT_EQ(lines[4], rowLine);
    EXPECT_EQ(lines[6], rowLine);
    EXPECT_EQ(lines[7], P + P + "|------------------|");
    EXPECT_EQ(lines[8], PageNumber("Page No : 1"));
    EXPECT_EQ(lines[9], "\f");
    EXPECT_EQ(lines[10], P + kBold + "Title");
    EXPECT_EQ(lines[11], P + border);
    EXPECT_EQ(lines[14], rowLine);
}

// Each cell is 6 wide for a WIDTH of 5. The blanks around the first value are trimmed before it is
// placed, so it ends flush right. Centred "abc" gets 6 / 2 - 3 / 2 = 2 blanks before it and 1
// after it.
TEST_F(TextPrintTest, CellsArePlacedInTheirColumnsAndCutToWidthPlusOne) {
    auto print = NewPrint();
    print->VlineChar = '|';
    Feed(*print, {"{/THSTART}{/TCOL WIDTH=5;ALIGN=RIGHT}{/TCOL WIDTH=5;ALIGN=LEFT}{/TCOL WIDTH=5;ALIGN=CENTER}"
                  "{/TCOL WIDTH=5;ALIGN=LEFT}{/TCOL WIDTH=5;ALIGN=CENTER}{/TCOL WIDTH=5}{/TCOL}{/TCOLEND}{/THEND}",
                  "{/TABLESTART}",
                  "{/TRSTART}{/TD VALUE= abc }{/TD VALUE=abc}{/TD VALUE=abc}{/TD VALUE=abcdefgh}{/TD VALUE=abcde}"
                  "{/TD VALUE=x}{/TREND LINE=false}"});
    const Lines lines = Finished(*print);
    // Right, left, centre; a long text cut to 6; centred text as wide as the column
    // placed as left; a column without ALIGN gets nothing. The captions' closing ESC F
    // opens the next line.
    EXPECT_EQ(lines[2], P + "\x1b" "F" + P + "|   abc|abc   |  abc |abcdef|abcde |");
}

TEST_F(TextPrintTest, PagesArePaddedToTheirLengthAndClosedByThePageNumberAndAFormFeed) {
    auto print = NewPrint();
    struct Case {
        int linesPerPage, body;
    } cases[] = {{66, 61}, {62, 62}, {0, 62}, {-4, 62}, {70, 65}};
    // Lengths of 66 and 70 lose five lines to the page's end, while 0 and -4 fall back to the same
    // 62 that a length of 62 gives.
    for (const Case& c : cases) {
        print->SetLinesPerPage(c.linesPerPage);
        EXPECT_EQ(print->BodyLines(), c.body) << c.linesPerPage;
    }
    // The loop above leaves the length at 70, so it is set again before the first line is fed.
    print->SetLinesPerPage(66);
    Lines input(61, "body line");
    // Exactly fills the 61-line body and then asks for a new page. The second page must follow at
    // index 66, with no empty page in between.
    input.push_back("{/NEWPAGE}");
    input.push_back("second page");
    Feed(*print, input);
    const Lines lines = Finished(*print);
    // The last page is not padded: it has its text line, the page number and the form feed. The
    // full page is 61 body lines, 3 padding lines, the number and the form feed, 66 in all.
    ASSERT_EQ(lines.size(), 66u + 3u);
    EXPECT_EQ(lines[60], P + "body line");
    for (int i = 61; i < 64; ++i) EXPECT_EQ(lines[i], P) << i;
    EXPECT_EQ(Hex(lines[64]), Hex(PageNumber("Page No : 1")));
    EXPECT_EQ(lines[65], "\f");
    EXPECT_EQ(lines[66], P + "second page");
    EXPECT_EQ(lines[67], PageNumber("Page No : 2"));
    EXPECT_EQ(lines[68], "\f");
}

// The centre is column 40 in normal print, 70 in condensed print and 100 in condensed print with a
// page width of 100. "abcd" starts two before it, so 38, 68 and 98 blanks. The fill behind the
// text still counts to 80 plus one: 39, then 9, then nothing, because the text already ends past
// that column.
TEST_F(TextPrintTest, CentredTextTakesTheCentreColumnOfItsPrint) {
    struct Case {
        bool condensed;
        int width;
        std::string expected;
    } cases[] = {
        {false, 80, P + P + Blanks(38) + "abcd" + Blanks(39)},
        {true, 80, "\x0f\x0f" + Blanks(68) + "abcd" + Blanks(9)},
        {true, 100, "\x0f\x0f" + Blanks(98) + "abcd"},
    };
    for (const Case& c : cases) {
        auto print = NewPrint();
        print->CondensedMode = c.condensed;
        print->SetPageWidth(c.width);
        // {/NEWLINE} ends the line, so the first line of the file holds just the aligned text. The
        // blanks around the value are trimmed.
        Feed(*print, {"{/ALIGN =CENTER;VALUE= abcd }{/NEWLINE}"});
        EXPECT_EQ(Hex(Finished(*print)[0]), Hex(c.expected)) << c.condensed << " " << c.width;
    }
}

TEST_F(TextPrintTest, WordsWrapAtTheRightMarginAndMarginsCountInCharactersAndLines) {
    std::string words;
    for (int i = 0; i < 30; ++i) words += i ? " word" : "word";
    auto print = NewPrint();
    // The margin command stands between two copies of the same words, so a single print shows both
    // the old edge and the new one.
    Feed(*print, {words, "{/RIGHTMARGIN VALUE=1}", words, "{/LEFTMARGIN VALUE=0.7}{/ALIGN =RIGHT;VALUE=end}{/NEWLINE}"});
    const Lines lines = Finished(*print);
    // 80 characters a line; 1 inch is 10 characters, so the edge moves to 70.
    EXPECT_EQ(lines[0], P + Repeat("word ", 16));
    // 16 words with their blanks fill 80 characters, which leaves 14 of the 30. The last word of
    // the input has no blank behind it.
    EXPECT_EQ(lines[1], P + Repeat("word ", 13) + "word");
    EXPECT_EQ(lines[2], P + Repeat("word ", 14));
    EXPECT_EQ(lines[3], P + Repeat("word ", 14));
    EXPECT_EQ(lines[4], P + "word word");
    // 0.7 inch less 0.15 is 5 characters: right-aligned text ends 5 further right.
    EXPECT_EQ(lines[5], P + Blanks(82) + "end");

    // Without word wrap a line is as long as its words.
    auto unwrapped = NewPrint();
    unwrapped->SetWordWrap(false);
    Feed(*unwrapped, {words});
    EXPECT_EQ(Finished(*unwrapped)[0], P + words);

    // A bottom margin of 1 inch is 6 lines: the page ends after its 61st line.
    auto shorter = NewPrint();
    shorter->SetLinesPerPage(66);
    Lines input{"{/BOTTOMMARGIN VALUE=1}"};
    for (int i = 0; i < 61; ++i) input.push_back("x");
    Feed(*shorter, input);
    const Lines paged = Finished(*shorter);
    EXPECT_EQ(paged[64], PageNumber("Page No : 1"));
    EXPECT_EQ(paged[65], "\f");
}

// With 8 lines to a page the second page begins at index 8. The header's closing prefix is written
// in front of the first body line, which is why that line has P twice.
TEST_F(TextPrintTest, APageHeaderIsCollectedWithItsLastCharacterAndPrintedInBoldOnEveryPage) {
    auto print = NewPrint();
    print->SetLinesPerPage(8);
    Feed(*print, {"{/PHSTART}", "Sales report", "{/PHEND}", "line", "{/NEWPAGE}", "next"});
    const Lines lines = Finished(*print);
    EXPECT_EQ(lines[0], P + kBold + "Sales report");
    EXPECT_EQ(lines[1], P + P + "line");
    EXPECT_EQ(lines[8], P + kBold + "Sales report");
    EXPECT_EQ(lines[9], P + P + "next");
}

TEST_F(TextPrintTest, SavingClosesThePageAndThePrintCopyGoesToThePrinterAsARawJob) {
    {
        // The print lives in its own block so that it is destroyed before the INI file is read at
        // the end of the test.
        auto print = NewPrint();
        Feed(*print, {"Hello"});
        print->SaveToFile(dir.file("out.txt"));
        EXPECT_EQ(print->FileSavePath, dir.file("out.txt"));
        EXPECT_FALSE(dir.exists("DosPrint.txt"));
        const Lines saved = FileLines("out.txt");
        EXPECT_EQ(saved, (Lines{P + "Hello", PageNumber("Page No : 1"), "\f", "dosfile savedsuccessfully"}));

        print->StartPrintDosFile();
        const Lines copy = FileLines("DPFile.txt");
        // The copy starts with a setup line that the saved file does not have: ESC P in normal
        // print, 0F in condensed print. The rest of the copy is the saved file line for line.
        EXPECT_EQ(Hex(copy[0]), kPrefix + " 1B 50");
        EXPECT_EQ(Lines(copy.begin() + 1, copy.end()), saved);
        EXPECT_EQ(dir.read("DPFile.bat"), "cd " + Start() + "\r\ntype DPFile.txt > Prn\r\n");
        // The raw option makes lp pass the bytes on unfiltered, so the control codes reach the
        // printer.
        EXPECT_EQ(jobs, (std::vector<Lines>{{"lp", "-d", "dotmatrix", "-o", "raw", Start() + "DPFile.txt"}}));
        EXPECT_EQ(print->PrintJobId, "dotmatrix-3");

        // Both settings are changed after the save and still count, because StartPrintDosFile
        // reads them each time it is called.
        print->CondensedMode = true;
        print->DosPrintFile = "PRINTOUT";
        print->StartPrintDosFile();
        EXPECT_EQ(Hex(FileLines("PRINTOUT")[0]), kPrefix + " 0F");
        EXPECT_EQ(dir.read(".bat"), "cd " + Start() + "\r\ntype PRINTOUT > Prn\r\n");

        // A job the print layer refuses is an error, and a copy name may lead nowhere else.
        print->RunCommand = [](const std::vector<std::string>&) {
            return os::CommandResult{1, "lp: The printer or class does not exist.\n"};
        };
        EXPECT_THROW(print->StartPrintDosFile(), Exception);
        print->DosPrintFile = "../out.txt";
        EXPECT_THROW(print->StartPrintDosFile(), Exception);
    }
    // Read after the block above has ended and the print is gone.
    EXPECT_EQ(TIniFile(dir.file("OMBRIN5RM.INI")).ReadString("ombrin5rm", "startingpageno", ""), "0");
}

TEST_F(TextPrintTest, ThePreviewShowsThePagesOfTheCopyWithoutControlCodes) {
    auto print = NewPrint();
    print->SetLinesPerPage(8);
    Feed(*print, {"First {/BOLDSTART}bold{/BOLDEND} text", "{/NEWPAGE}", "Second"});
    // The preview is built from the print copy, so the document is saved and copied before
    // ShowForm is called.
    print->SaveToFile("");
    print->StartPrintDosFile();
    print->Title = "Invoice ";
    print->ShowForm();
    EXPECT_EQ(print->TopPanel->caption, "Invoice Preview");
    EXPECT_EQ(print->CmbPgNo->items, (Lines{"1", "2"}));
    const std::string number1 = "  " + Blanks(35) + "Page No : 1" + Blanks(35);
    // Each line is shown with two blanks before it. The copy's setup line comes first, then the
    // text, five padding lines and the page number. The form feed that ends the page is not shown.
    EXPECT_EQ(print->PreviewLines, (Lines{"  \x1bP", "  First bold text", "  ", "  ", "  ", "  ", "  ", number1}));
    // First and Prev are pressed on page 1 and answer with a message. Last then moves without one,
    // and Next on the last page gives the third message.
    print->BtnFirst->Click();
    print->BtnPrev->Click();
    print->BtnLast->Click();
    EXPECT_EQ(print->PreviewLines, (Lines{"  Second", "  " + Blanks(35) + "Page No : 2" + Blanks(35)}));
    print->BtnNext->Click();
    EXPECT_EQ(messages, (Lines{"This is the First Page !!!", "This is the First Page !!!", "This is the Last Page !!!"}));
    // The list index counts from 0, so 0 is page 1. Its text is at index 1, behind the setup line.
    print->CmbPgNo->Select(0);
    EXPECT_EQ(print->PreviewLines[1], "  First bold text");
}

TEST_F(TextPrintTest, BadValuesRaiseAndAPrintFileThatCannotBeClosedIsLogged) {
    const std::string header = "{/THSTART}{/TCOL WIDTH=5;ALIGN=LEFT}{/TCOL}{/TCOLEND}{/THEND}";
    struct Case {
        Lines lines;
        bool listError;
    } cases[] = {
        {{"{/THSTART TABLEWIDTH=x}"}, false},
        {{"{/THSTART}{/TCOL WIDTH=x}{/TCOL}{/TCOLEND}{/THEND}", "{/TABLESTART}"}, false},
        {{"{/THSTART}{/TCOL WIDTH=5;FONTSIZE=x}{/TCOL}{/TCOLEND}{/THEND}", "{/TABLESTART}"}, false},
        {{header, "{/TABLESTART BORDER=x}"}, false},
        {{"{/HLINESTART THICKNESS=x}"}, false},
        {{"{/LEFTMARGIN VALUE=half}"}, false},
        {{header, "{/TABLESTART}", "{/TRSTART}{/TD VALUE=a}{/TD VALUE=b}{/TD VALUE=c}"}, true},
    };
    // Each case gets a new print, so a half-read header cannot reach the next case. The whole feed
    // is inside the check: it says which error comes, not which line raises it.
    for (const Case& c : cases) {
        auto print = NewPrint();
        if (c.listError)
            EXPECT_THROW(Feed(*print, c.lines), EListError) << c.lines.back();
        else
            EXPECT_THROW(Feed(*print, c.lines), EConvertError) << c.lines.back();
    }
    auto print = NewPrint();
    // On Linux /dev/full can be opened, but writes to it fail for lack of space. The failure goes
    // to the error log, and StartPrint returns without raising.
    print->FileSavePath = "/dev/full";
    Feed(*print, {"x"});
    print->StartPrint();
    EXPECT_NE(ErrorLog().find("\\uDosPrint\\ClearLists - "), std::string::npos);
}

}  // namespace
}  // namespace kv
