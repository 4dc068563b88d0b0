// The document layer over .docx files: a template copied into a new document through
// the application's own buffer, finds across runs and paragraphs, edits that keep the
// first run's format, tables and their rows, the layout model's lines and pages, and
// the files it refuses or cannot write.
#include "platform/office/WordDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/office/DocxFixture.h"
#include "support/FailureOf.h"
#include "support/OfficeProfile.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv::word {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using test::BodyText;
using test::Para;
using test::PartOf;
using test::TableRow;
using test::WriteDocx;

bool Next(Range& r, const std::string& pattern) {
    return r.GetFind().Execute(pattern, false, false, true, false, false, true, 0, false, "", 0);
}

class WordDocumentTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Application app;

    std::string Template(const std::string& body, int pageHeight = 15840) {
        const std::string path = dir.file("template.docx");
        WriteDocx(path, body, pageHeight);
        return path;
    }
    // The template copied into a new document, as the document steps start.
    Document& NewFrom(const std::string& path) {
        app.GetDocuments().Open(path);
        app.ActiveDocument().Content().Copy();
        app.ActiveDocument().Close();
        Document& d = app.GetDocuments().Add();
        Range r = d.GetRange();
        r.Collapse(kCollapseStart);
        r.Paste();
        return d;
    }
    std::string Saved(Document& d) {
        const std::string out = dir.file("out.docx");
        d.SaveAs(out);
        return out;
    }
};

TEST_F(WordDocumentTest, ANewDocumentTakesTheTemplatesContentAndPartsAndPagesAppendAfterABreak) {
    Document& d = NewFrom(Template(Para("Head") + test::Table(TableRow({"a", "b"}), 2) + Para("Tail")));
    Range end = d.GetRange();
    end.Collapse(kCollapseEnd);
    end.InsertBreak(kPageBreak);
    end.Paste();
    const std::string out = Saved(d);
    EXPECT_EQ(BodyText(out), "Head\na|b|\nTail<page>\nHead\na|b|\nTail\n");
    // The styles of the template came along with its content.
    EXPECT_THAT(PartOf(out, "word/styles.xml"), HasSubstr("w:ascii=\"Arial\""));
}

// A new document made from the word processor's template file (.dotx) is a document:
// its main part says so, as the word processor opens no document whose main part is a
// template's.
TEST_F(WordDocumentTest, ANewDocumentFromATemplateFileIsADocument) {
    const std::string templ = dir.file("letter.dotx");
    fs::copy_file(test::SourceDir() + "/tests/fixtures/office/word_template.dotx", templ);
    Document& d = NewFrom(templ);
    Range r = d.GetRange();
    ASSERT_TRUE(Next(r, "~*>"));
    r.SetText("ACME");
    const std::string out = Saved(d), types = PartOf(out, "[Content_Types].xml");
    EXPECT_THAT(types, HasSubstr("/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                                 "wordprocessingml.document.main+xml\""));
    EXPECT_THAT(types, Not(HasSubstr("template")));
    EXPECT_EQ(BodyText(out), "Dear ACME,\n");
}

// A drawing pasted again takes an id of its own, as each drawing of a document has one;
// one whose id no other drawing has keeps it.
TEST_F(WordDocumentTest, DrawingsOfAPastedPageTakeIdsOfTheirOwn) {
    const auto drawing = [](int id) {
        return "<w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
               "wordprocessingDrawing\"><wp:docPr id=\"" + std::to_string(id) + "\" name=\"Logo\"/></wp:inline>"
               "</w:drawing></w:r>";
    };
    Document& d = NewFrom(Template("<w:p>" + drawing(1) + drawing(7) + "<w:r><w:t>~name</w:t></w:r></w:p>"));
    for (int page = 0; page < 2; ++page) {
        Range end = d.GetRange();
        end.Collapse(kCollapseEnd);
        end.InsertBreak(kPageBreak);
        end.Paste();
    }
    std::string ids;
    const std::string xml = PartOf(Saved(d), "word/document.xml");
    for (std::size_t at = xml.find("docPr id=\""); at != std::string::npos; at = xml.find("docPr id=\"", at + 1))
        ids += xml.substr(at + 10, xml.find('"', at + 10) - at - 10) + " ";
    EXPECT_EQ(ids, "1 7 8 9 10 11 ");
}

TEST_F(WordDocumentTest, APlaceholderSplitOverRunsIsFoundAndReplacedInTheFirstRunsFormat) {
    // Runs as a word processor leaves them: the name split, a spelling mark between.
    const std::string body = "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Dear ~cu</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
                             "<w:r><w:rPr><w:i/></w:rPr><w:t>stname,</w:t></w:r><w:r><w:t> hello</w:t></w:r></w:p>";
    Document& d = NewFrom(Template(body));
    Range r = d.GetRange();
    ASSERT_TRUE(Next(r, "~*>"));
    EXPECT_EQ(r.Text(), "~custname");
    r.SetText("ACME & Co");
    r.Collapse(kCollapseEnd);
    EXPECT_FALSE(Next(r, "~*>"));
    const std::string xml = PartOf(Saved(d), "word/document.xml");
    EXPECT_THAT(xml, HasSubstr("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Dear ACME &amp; Co</w:t></w:r>"
                               "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">,</w:t></w:r>"));
}

// Runs inside a hyperlink, a content control, a simple field or a tracked insertion or move are
// text like any other; the filled text stays inside the element, which is written back
// once around it. Deleted text is no text.
TEST_F(WordDocumentTest, PlaceholdersInsideLinksControlsFieldsAndInsertionsAreFilledInPlace) {
    struct Case {
        const char* what;
        std::string paragraph, open, close;  // the element that must hold the filled text
    } cases[] = {
        {"hyperlink", "<w:p><w:r><w:t xml:space=\"preserve\">See </w:t></w:r><w:hyperlink w:anchor=\"top\">"
                      "<w:r><w:rPr><w:u/></w:rPr><w:t>~name</w:t></w:r></w:hyperlink><w:r><w:t>.</w:t></w:r></w:p>",
         "<w:hyperlink w:anchor=\"top\"><w:r><w:rPr><w:u/></w:rPr>", "</w:hyperlink><w:r><w:t xml:space=\"preserve\">.</w:t>"},
        {"content control over two runs",
         "<w:p><w:sdt><w:sdtPr><w:alias w:val=\"Who\"/></w:sdtPr><w:sdtContent><w:r><w:t>~na</w:t></w:r>"
         "<w:r><w:rPr><w:b/></w:rPr><w:t>me</w:t></w:r></w:sdtContent></w:sdt></w:p>",
         "<w:sdt><w:sdtPr><w:alias w:val=\"Who\"/></w:sdtPr><w:sdtContent><w:r>", "</w:sdtContent></w:sdt>"},
        {"simple field", "<w:p><w:fldSimple w:instr=\" TITLE \"><w:r><w:t>~name</w:t></w:r></w:fldSimple></w:p>",
         "<w:fldSimple w:instr=\" TITLE \"><w:r>", "</w:fldSimple>"},
        {"tracked insertion beside a deletion",
         "<w:p><w:del w:id=\"2\" w:author=\"a\"><w:r><w:delText>~name</w:delText></w:r></w:del>"
         "<w:ins w:id=\"1\" w:author=\"a\"><w:r><w:t>~name</w:t></w:r></w:ins></w:p>",
         "<w:ins w:id=\"1\" w:author=\"a\"><w:r>", "</w:ins>"},
        {"tracked move beside its origin",
         "<w:p><w:moveFrom w:id=\"3\" w:author=\"a\"><w:r><w:t>~name</w:t></w:r></w:moveFrom></w:p>"
         "<w:p><w:moveTo w:id=\"4\" w:author=\"a\"><w:r><w:t>~name</w:t></w:r></w:moveTo></w:p>",
         "<w:moveTo w:id=\"4\" w:author=\"a\"><w:r>", "</w:moveTo>"},
        {"hyperlink in a content control beside a bookmark",
         "<w:p><w:sdt><w:sdtContent><w:bookmarkStart w:id=\"0\" w:name=\"b\"/><w:hyperlink w:anchor=\"b\">"
         "<w:r><w:t>~name</w:t></w:r></w:hyperlink></w:sdtContent></w:sdt></w:p>",
         "<w:sdt><w:sdtContent><w:bookmarkStart w:id=\"0\" w:name=\"b\"/><w:hyperlink w:anchor=\"b\"><w:r>",
         "</w:hyperlink></w:sdtContent></w:sdt>"},
    };
    for (const Case& c : cases) {
        Document& d = app.GetDocuments().Open(Template(c.paragraph));
        Range r = d.Content();
        ASSERT_TRUE(Next(r, "~name")) << c.what;
        r.SetText("ACME");
        EXPECT_FALSE(Next(r, "~name")) << c.what;
        const std::string xml = PartOf(Saved(d), "word/document.xml");
        const std::size_t open = xml.find(c.open), text = xml.find(">ACME<"), close = xml.find(c.close);
        EXPECT_TRUE(open != std::string::npos && open < text && text < close && close != std::string::npos)
            << c.what << ": " << xml;
        EXPECT_EQ(xml.find(c.open, open + 1), std::string::npos) << c.what << " is written once: " << xml;
        d.Close();
    }
}

TEST_F(WordDocumentTest, FindsOnOneRangeWalkTheDocumentOnceAndWildcardsSpanParagraphsAndTables) {
    Document& d = NewFrom(Template(Para("~a and ~b.") + test::Table(TableRow({"~c", "x"}), 2) +
                                   Para("~footer one") + test::Table(TableRow({"f"}), 1) + Para("two ~footerend") +
                                   Para("after")));
    Range r = d.GetRange();
    std::vector<std::string> found;
    while (Next(r, "~*>")) {
        found.push_back(r.Text());
        if (r.Text() != "~a") continue;
        r.SetText("A value that is longer");
        r.Collapse(kCollapseEnd);  // the walk goes on behind it
    }
    EXPECT_EQ(found, (std::vector<std::string>{"~a", "~b", "~c", "~footer", "~footerend"}));

    Range foot = d.GetRange();
    ASSERT_TRUE(Next(foot, "~footer*~footerend"));
    EXPECT_EQ(foot.GetTables().Count(), 1);
    foot.GetTables().Item(1).Delete();
    foot.SetText("");
    EXPECT_EQ(BodyText(Saved(d)), "A value that is longer and ~b.\n~c|x|\n\nafter\n");
}

// A word ends where Unicode's letters and digits end: a non-breaking space, a typographic
// quote or apostrophe, a dash, an ellipsis or a currency sign is no part of it; a letter
// beyond ASCII is.
TEST_F(WordDocumentTest, AWordEndsAtAMarkBeyondAsciiButNotAtALetter) {
    const std::pair<const char*, const char*> cases[] = {
        {"~amount\u00a0EUR", "~amount"}, {"\u201e~name\u201c,", "~name"}, {"~name\u2019s", "~name"},
        {"~from\u2013~to", "~from"},     {"~to\u2026", "~to"},               {"~sum\u20ac", "~sum"},
        {"~stra\u00dfe ok", "~stra\u00dfe"}, {"~\u0438\u043c\u044f.", "~\u0438\u043c\u044f"},
        {"~cust_name!", "~cust_name"}};
    for (const auto& [paragraph, found] : cases) {
        Document& d = app.GetDocuments().Open(Template(Para(paragraph)));
        Range r = d.Content();
        ASSERT_TRUE(Next(r, "~*>")) << paragraph;
        EXPECT_EQ(r.Text(), found) << paragraph;
        d.Close();
    }
}

// What the word processor counts as a character though it is no text (a symbol, a
// non-breaking hyphen, a picture, a text box, a note's reference) ends the placeholder
// before it, and the filled value leaves it in place.
TEST_F(WordDocumentTest, ASymbolPictureTextBoxOrNoteReferenceEndsAPlaceholderAndStays) {
    const std::string box = "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                            "<mc:Choice Requires=\"wps\"><w:drawing/></mc:Choice><mc:Fallback><w:pict/></mc:Fallback>"
                            "</mc:AlternateContent>";
    const std::string objects[] = {"<w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/>", "<w:noBreakHyphen/>",
                                   "<w:drawing/>", box, "<w:footnoteReference w:id=\"1\"/>"};
    for (const std::string& object : objects) {
        const std::string paragraph = "<w:p><w:r><w:t>Qty ~qty</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>" + object +
                                      "</w:r><w:r><w:t>pcs</w:t></w:r></w:p>";
        Document& d = app.GetDocuments().Open(Template(paragraph));
        Range r = d.Content();
        ASSERT_TRUE(Next(r, "~*>")) << object;
        EXPECT_EQ(r.Text(), "~qty") << object;
        r.SetText("12");
        EXPECT_THAT(PartOf(Saved(d), "word/document.xml"),
                    HasSubstr("Qty 12</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>" + object +
                              "</w:r><w:r><w:t xml:space=\"preserve\">pcs</w:t>"))
            << object;
        d.Close();
    }
}

// A value with control characters (as pasted from other programs) keeps its tabs and
// breaks and loses the rest, which no document's XML may hold.
TEST_F(WordDocumentTest, ControlCharactersOfAValueBeyondTabsAndBreaksAreLeftOut) {
    Document& d = app.GetDocuments().Open(Template(Para("~note")));
    Range r = d.Content();
    ASSERT_TRUE(Next(r, "~*>"));
    r.SetText(std::string("a\x01" "b\tc\x1f\vd\x08" "e\x7f"));
    const std::string out = Saved(d), xml = PartOf(out, "word/document.xml");
    EXPECT_EQ(std::count_if(xml.begin(), xml.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; }),
              0);
    EXPECT_EQ(BodyText(out), "ab\tc<br>de\x7f\n");
}

TEST_F(WordDocumentTest, TablesGiveCellsRowsAndHeightRulesAndRangesFollowRowEdits) {
    Document& d = NewFrom(Template(test::Table(TableRow({"H1", "H2"}) + TableRow({"~item", "~qty"}, 300) +
                                                   TableRow({"", ""}, 300) + TableRow({"T", "~#qty"}),
                                               2) +
                                   Para("~after")));
    Table t = d.GetTables().Item(1);
    EXPECT_EQ(d.GetTables().Count(), 1);
    EXPECT_EQ(t.GetRows().Count(), 4);
    EXPECT_EQ(t.ColumnsCount(), 2);
    EXPECT_EQ(t.GetRows().Item(2).HeightRule(), 2);
    EXPECT_EQ(t.GetRows().Item(1).HeightRule(), 0);
    EXPECT_EQ(t.GetCell(2, 1).GetRange().Text(), "~item\r\a");
    EXPECT_DOUBLE_EQ(t.GetCell(1, 1).Width(), 72.0);

    Range after = d.GetRange();
    ASSERT_TRUE(Next(after, "~after"));
    t.GetRows().Item(3).Delete();
    t.GetRows().Add(t.GetRows().Item(2));
    t.GetCell(2, 1).GetRange().SetText("new");
    EXPECT_EQ(after.Text(), "~after");  // the range moved with the edits before it
    EXPECT_THROW(t.GetCell(9, 1), EWordError);
    EXPECT_EQ(BodyText(Saved(d)), "H1|H2|\nnew||\n~item|~qty|\nT|~#qty|\n~after\n");
    t.Delete();
    EXPECT_EQ(d.GetTables().Count(), 0);
    EXPECT_THROW(t.GetRows().Count(), EWordError);
}

TEST_F(WordDocumentTest, RowLinesCountWrappedTextAtTheCellsWidth) {
    // A cell of one inch leaves 61.2 points of text width: one short word fits, a
    // sentence wraps, a line break adds a line.
    Document& d = NewFrom(Template(test::Table(TableRow({"~x", ""}, 300), 2)));
    Table t = d.GetTables().Item(1);
    struct Case {
        std::string text;
        int lines;
    } cases[] = {{"Box", 1}, {"A long description of the item", 3}, {"One\nTwo", 2}, {"", 1}};
    for (const Case& c : cases) {
        t.GetCell(1, 1).GetRange().SetText(c.text);
        EXPECT_EQ(t.GetRows().Item(1).GetRange().ComputeStatistics(kStatisticLines), c.lines) << c.text;
    }
}

TEST_F(WordDocumentTest, PagesBreakBeforeTheRowThatNoLongerFits) {
    // Rows of exactly one inch on a page with nine inches of text height: nine a page.
    std::string rows;
    for (int i = 1; i <= 12; ++i) rows += TableRow({std::to_string(i)}, 1440);
    Document& d = NewFrom(Template(test::Table(rows, 1) + Para("end")));
    Table t = d.GetTables().Item(1);
    auto pageOfRow = [&](int row) {
        t.GetRows().Item(row).GetRange().Select();
        return app.GetSelection().Information(kInfoActiveEndPageNumber);
    };
    EXPECT_EQ(pageOfRow(1), 1);
    EXPECT_EQ(pageOfRow(9), 1);
    EXPECT_EQ(pageOfRow(10), 2);
    EXPECT_EQ(app.PagesCount(), 2);
    EXPECT_EQ(d.GetRange().ComputeStatistics(kStatisticPages), 2);
    Range end = d.GetRange();
    end.Collapse(kCollapseEnd);
    end.InsertBreak(kPageBreak);
    end.InsertAfter("more");
    EXPECT_EQ(app.PagesCount(), 3);
}

TEST_F(WordDocumentTest, TheCopyBufferBelongsToOneApplicationAndIsEmptiedOnRelease) {
    Document& d = NewFrom(Template(Para("x")));
    Application other;
    Document& o = other.GetDocuments().Add();
    EXPECT_THROW(o.GetRange().Paste(), EWordError);
    EXPECT_FALSE(app.BufferEmpty());
    app.ClearBuffer();
    EXPECT_THROW(d.GetRange().Paste(), EWordError);
}

TEST_F(WordDocumentTest, FilesThatCannotBeReadOrWrittenGiveErrorsNamingThem) {
    const std::string binary = dir.file("old.doc");
    std::ofstream(binary, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "rest";
    try {
        app.GetDocuments().Open(binary);
        FAIL() << "the compound file was opened";
    } catch (const EWordError& e) {
        EXPECT_THAT(e.what(), HasSubstr(binary));
        EXPECT_THAT(e.what(), HasSubstr("compound file without a Word document"));
    }
    EXPECT_THROW(app.GetDocuments().Open(dir.file("missing.docx")), EWordError);
    dir.write("plain.docx", "not a zip");
    EXPECT_THROW(app.GetDocuments().Open(dir.file("plain.docx")), EWordError);

    // A target that cannot be written leaves nothing behind, neither beside it nor in its place.
    Document& d = NewFrom(Template(Para("x")));
    fs::create_directory(dir.file("taken"));
    EXPECT_THROW(d.SaveAs(dir.file("taken")), EWordError);
    EXPECT_THROW(d.SaveAs(dir.file("no/such/folder.docx")), EWordError);
    EXPECT_TRUE(fs::is_directory(dir.file("taken")));
    EXPECT_FALSE(fs::exists(dir.file("taken.~partial")));
}

TEST_F(WordDocumentTest, ProtectionIsSaved) {
    Document& d = NewFrom(Template(Para("x")));
    d.Protect(kProtectFormFields);
    EXPECT_THAT(PartOf(Saved(d), "word/settings.xml"),
                HasSubstr("<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\"/>"));
}

// The document as it stands is rendered to a PDF by the office suite and handed to lp;
// the print dialog prints the same way at once.
TEST_F(WordDocumentTest, APrintedDocumentReachesTheQueueAsAPdfOfItsText) {
    Document& d = NewFrom(Template(Para("Invoice ~no")));
    Range r = d.Content();
    ASSERT_TRUE(Next(r, "~no"));
    r.SetText("INV-42");
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> printed;
    app.RunCommand = [&](const std::vector<std::string>& argv) {
        commands.push_back(argv);
        if (argv[0] != "lp") return os::RunAndCapture(test::WithOfficeProfile(argv, dir.file("office")));
        printed.push_back(os::RunAndCapture({"pdftotext", argv.back(), "-"}).output);
        return os::CommandResult{0, "request id is office-" + std::to_string(printed.size()) + " (1 file(s))"};
    };

    // Without a queue nothing is rendered.
    EXPECT_THAT(test::FailureOf([&] { d.PrintOut(false, false, 0); }), HasSubstr("has no queue to print to"));
    EXPECT_TRUE(commands.empty());

    app.Printer.queue = "office";
    EXPECT_EQ(d.PrintOut(false, false, 0), "office-1");
    EXPECT_EQ(d.FullName(), "");  // the private file it was printed from is not its file
    app.ShowDialog(kPrintDialog);
    ASSERT_EQ(printed.size(), 2u);
    for (const std::string& text : printed) EXPECT_THAT(text, HasSubstr("Invoice INV-42"));
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0][2], "soffice");
    EXPECT_EQ(std::vector<std::string>(commands[1].begin(), commands[1].end() - 1),
              (std::vector<std::string>{"lp", "-d", "office", "-o", "media=A4"}));
    // The private files are gone once the job is queued.
    EXPECT_FALSE(fs::exists(commands[1].back()));

    EXPECT_THROW(app.ShowDialog(5), EWordError);
    app.RunCommand = [](const std::vector<std::string>& argv) { return os::CommandResult{1, "no office suite"}; };
    EXPECT_THAT(test::FailureOf([&] { d.PrintOut(false, false, 0); }), HasSubstr("no office suite"));
}

TEST_F(WordDocumentTest, ShowingTheApplicationHandsItsOpenFilesToTheViewer) {
    std::vector<std::string> shown;
    app.Viewer = [&](const std::string& file) { shown.push_back(file); };
    const std::string path = Template(Para("x"));
    Document& d = app.GetDocuments().Open(path, false, true);
    EXPECT_TRUE(d.ReadOnly());
    EXPECT_THROW(d.SaveAs(path), EWordError);
    app.SetVisible(true);
    EXPECT_EQ(shown, std::vector<std::string>{path});
}

TEST_F(WordDocumentTest, TextGoesInBeforeAfterAtTheSelectionAndMovesByCutAndPaste) {
    Document& d = NewFrom(Template(Para("alpha beta") + Para("gamma")));
    Range r = d.GetRange();
    ASSERT_TRUE(Next(r, "beta"));
    r.InsertBefore("[");
    r.InsertAfter("]");
    EXPECT_EQ(r.Text(), "[beta]");
    r.Cut();
    Range g = d.GetRange();
    ASSERT_TRUE(Next(g, "gamma"));
    g.Collapse(kCollapseEnd);
    g.Paste();
    EXPECT_EQ(g.Text(), "[beta]");
    d.GetRange().Paragraph(1).Select();
    app.GetSelection().TypeText("first\n");
    EXPECT_EQ(BodyText(Saved(d)), "first<br>gamma[beta]\n");
}

TEST_F(WordDocumentTest, TheFooterIsAStoryOfItsOwnMadeWhenMissing) {
    Document& d = app.GetDocuments().Add();
    d.GetRange().SetText("body");
    Range foot = d.Footer();
    EXPECT_EQ(foot.Text(), "\r");
    foot.InsertBefore("Page footer");
    const std::string out = Saved(d);
    EXPECT_EQ(BodyText(out), "body\n");
    EXPECT_THAT(PartOf(out, "word/footer1.xml"), HasSubstr(">Page footer</w:t>"));
    EXPECT_THAT(PartOf(out, "word/document.xml"), HasSubstr("<w:sectPr><w:footerReference w:type=\"default\""));
    EXPECT_THAT(PartOf(out, "word/_rels/document.xml.rels"), HasSubstr("Target=\"footer1.xml\""));
    // Opened again, the same footer is found, not a second one made.
    Document& again = app.GetDocuments().Open(out);
    EXPECT_EQ(again.Footer().Text(), "Page footer\r");
}

TEST_F(WordDocumentTest, FormatsOfRangesAndParagraphsAreWritten) {
    Document& d = NewFrom(Template(Para("one") + Para("two")));
    Range r = d.GetRange().Paragraph(2);
    EXPECT_EQ(r.Text(), "two\r");
    r.SetBold(true);
    r.SetFontColor(0x0000FF);  // red, as 0x00BBGGRR
    r.SetAlignment(2);
    EXPECT_TRUE(r.Bold());
    const std::string xml = PartOf(Saved(d), "word/document.xml");
    EXPECT_THAT(xml, HasSubstr("<w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/>"));
    EXPECT_THAT(xml, Not(HasSubstr("<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t xml:space=\"preserve\">one")));
}

}  // namespace
}  // namespace kv::word
