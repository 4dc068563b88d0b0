// src/platform/office/WordDocument.h
//
// The word processor the document steps drive, as a layer of our own over .docx files
// (libzip + pugixml): an application object with its documents, ranges, finds, tables
// and a selection, offering the members the steps call with the results they rely on.
//
//   Application ──Documents().Open(file) / Add()──▶ Document ──Content() / Range()──▶ Range
//        │                                           │            Find().Execute, Text, Collapse,
//        │ its own copy buffer ◀──Copy── Range ──Paste─┘            InsertBreak, Tables().Item(i)
//        │                                           └──SaveAs(file)──▶ .docx written beside, renamed
//        └──Selection(): a range of the active document; Information(3): its page
//
// The copy buffer belongs to one application object: it carries content between that
// object's documents (a template into a new document and its added pages) and is
// never the system's clipboard; the release step empties it. An application object and
// its documents serve one thread.
//
// Ranges are positions in the story text of WordModel.h. A document keeps every range
// handed out up to date: an edit before a range moves it, an edit over it clamps it.
// A find searches the range itself; once a range holds found text (or is collapsed) the
// next find searches from its end to the end of the document, so a loop of finds on one
// range walks the document once.
//
// Layout (lines of a table row, pages) is a model of ours, not a renderer's (WordLayout.cpp):
// words in their run's font, size and weight, measured with the print layer's font table
// (its fallback face for a font it does not know), wrap greedily at the text width (a
// cell's width less 108 twips a side, or the page's); a line is 1.2 times the paragraph's
// largest font size high, plus the paragraph's own spacing; a row is as high as its
// tallest cell, or exactly (at least) its stated height; the page's text area is its size
// less its margins (Letter, one-inch margins when none are named); a paragraph piece or a
// table row that does not fit starts the next page, and a page break ends its page.
// A document prints as a PDF: written to a private file, rendered by the office suite
// (OfficeConvert.h) and sent to the application's printer queue; the print dialog has
// no one to ask and prints at once. A document is shown by handing its file to
// `Application::Viewer`.
// Files in the old binary format or in rich text (the content decides, whatever the name)
// are converted to .docx by the office suite when they are first opened (ConvertedCopies.h,
// in a private folder) and read from that copy while they stay unchanged; such a
// document, and a new one its content was pasted into first, is written back in the
// binary format by SaveAs to a ".doc" name. A file the suite cannot read raises an
// error naming it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/Printer.h"
#include "platform/rtl/Exception.h"

namespace kv::office {
class ConvertedCopies;
}

namespace kv::word {

class EWordError : public Exception {
public:
    using Exception::Exception;
};

struct DocState;
struct RangeState;
struct Block;
class Application;
class Range;

// Word's numbers for the members that take them.
enum { kCollapseEnd = 0, kCollapseStart = 1 };
enum { kLineBreak = 6, kPageBreak = 7, kSectionBreakContinuous = 3 };
enum { kStatisticLines = 1, kStatisticPages = 2 };
enum { kInfoActiveEndPageNumber = 3 };
enum { kProtectFormFields = 2 };
enum { kPrintDialog = 88 };

class Find {
public:
    explicit Find(std::shared_ptr<RangeState> range) : fRange(std::move(range)) {}
    // Forward finds that stop at the end (wrap 0) and replace nothing (replace 0).
    // Wildcards: "*" the shortest run of characters, "?" one character, "<" and ">"
    // the start and end of a word, "\x" the character x itself. True when found; the
    // range then covers the found text.
    bool Execute(const std::string& findText, bool matchCase, bool matchWholeWord, bool matchWildcards,
                 bool matchSoundsLike, bool matchAllWordForms, bool forward, int wrap, bool format,
                 const std::string& replaceWith, int replace);

private:
    std::shared_ptr<RangeState> fRange;
};

class Table;
class Tables {
public:
    Tables(std::shared_ptr<DocState> doc, int from, int to) : fDoc(std::move(doc)), fFrom(from), fTo(to) {}
    int Count() const;
    Table Item(int index) const;  // 1-based; raises past the count
    // A table of that many rows and columns replacing the range, each cell one empty paragraph.
    Table Add(const Range& where, int rows, int columns);

private:
    std::shared_ptr<DocState> fDoc;
    int fFrom, fTo;
};

class Row {
public:
    Row(std::shared_ptr<DocState> doc, std::weak_ptr<Block> table, int index)
        : fDoc(std::move(doc)), fTable(std::move(table)), fIndex(index) {}
    int HeightRule() const;  // 0 auto, 1 at least, 2 exactly
    Range GetRange() const;
    void Delete();
    int Index() const { return fIndex; }

private:
    std::shared_ptr<DocState> fDoc;
    std::weak_ptr<Block> fTable;
    int fIndex;
};

class Rows {
public:
    Rows(std::shared_ptr<DocState> doc, std::weak_ptr<Block> table) : fDoc(std::move(doc)), fTable(std::move(table)) {}
    int Count() const;
    Row Item(int index) const;  // 1-based
    // A new row before `before`, shaped like it, with empty cells.
    Row Add(const Row& before);

private:
    std::shared_ptr<DocState> fDoc;
    std::weak_ptr<Block> fTable;
};

class Cell {
public:
    Cell(std::shared_ptr<DocState> doc, std::weak_ptr<Block> table, int row, int column)
        : fDoc(std::move(doc)), fTable(std::move(table)), fRow(row), fColumn(column) {}
    Range GetRange() const;
    double Width() const;  // points
    void SetWidth(double points);

private:
    std::shared_ptr<DocState> fDoc;
    std::weak_ptr<Block> fTable;
    int fRow, fColumn;
};

class Table {
public:
    Table(std::shared_ptr<DocState> doc, std::weak_ptr<Block> table) : fDoc(std::move(doc)), fTable(std::move(table)) {}
    Rows GetRows() const { return Rows(fDoc, fTable); }
    int ColumnsCount() const;
    Cell GetCell(int row, int column) const;  // 1-based; raises when the cell does not exist
    Range GetRange() const;
    void Delete();

private:
    std::shared_ptr<DocState> fDoc;
    std::weak_ptr<Block> fTable;
};

class Range {
public:
    explicit Range(std::shared_ptr<RangeState> state) : fState(std::move(state)) {}
    int Start() const;
    int End() const;
    void SetStart(int position);
    void SetEnd(int position);
    std::string Text() const;
    // Replaces the range's text; the new text takes the format of the first run it
    // replaces, and line ends in it become line breaks. The range then covers it.
    void SetText(const std::string& text);
    void Select();
    void Copy();
    void Cut();
    // Puts the copy buffer in place of the range, which then covers what was pasted.
    void Paste();
    void Collapse(int direction);
    void InsertBefore(const std::string& text);
    void InsertAfter(const std::string& text);
    // Puts the break in place of the range, which then stands just behind it.
    void InsertBreak(int kind);
    bool Bold() const;
    void SetBold(bool bold);
    void SetFontColor(int color);     // Font.Color: 0x00BBGGRR
    void SetAlignment(int alignment);  // ParagraphFormat.Alignment: 0 left, 1 centre, 2 right
    Range Paragraph(int index) const;  // Paragraphs.Item(index), 1-based
    // kStatisticLines: the lines the range takes; kStatisticPages: the pages it spans.
    int ComputeStatistics(int statistic) const;
    word::Find GetFind() const { return word::Find(fState); }
    word::Tables GetTables() const;

private:
    friend class Application;
    std::shared_ptr<RangeState> fState;
};

class Document {
public:
    Document(Application& app, std::shared_ptr<DocState> state);
    ~Document();
    Range Content() const;
    Range GetRange() const { return Content(); }
    word::Tables GetTables() const;
    // Sections.Item(1).Footers.Item(1).Range: the primary footer of the document's section,
    // a story of its own; made when the document has none.
    Range Footer() const;
    // Writes the document as a .docx file (a binary one, see above): beside the target
    // first, then renamed over it, so a failed write leaves no half-written file. Raises
    // EWordError naming the file.
    void SaveAs(const std::string& file);
    void Protect(int type);
    // Prints the whole document as it stands now on the application's printer and
    // answers the print job's id; raises when it cannot be rendered or queued.
    std::string PrintOut(bool background, bool append, int range);
    void Close(int saveChanges = 0);
    const std::string& FullName() const;
    bool ReadOnly() const;
    std::shared_ptr<DocState> State() const { return fState; }

private:
    Application& fApp;
    std::shared_ptr<DocState> fState;
};

class Documents {
public:
    explicit Documents(Application& app) : fApp(app) {}
    // Raises EWordError naming the file when it is missing or no Word document.
    Document& Open(const std::string& file, bool confirmConversions = false, bool readOnly = false);
    Document& Add();
    void Close(int saveChanges = 0);
    int Count() const { return static_cast<int>(fOpen.size()); }

private:
    friend class Application;
    friend class Document;
    Application& fApp;
    std::vector<std::unique_ptr<Document>> fOpen;  // the last one is the active document
};

class Selection {
public:
    explicit Selection(Application& app) : fApp(app) {}
    Range GetRange() const;
    int Information(int what) const;  // kInfoActiveEndPageNumber: the page of the selection's end
    void TypeText(const std::string& text);

private:
    Application& fApp;
};

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool Visible() const { return fVisible; }
    // Making the application visible shows its documents that stand in files.
    void SetVisible(bool visible);
    bool AutoQuit = true;
    word::Documents& GetDocuments() { return fDocuments; }
    Document& ActiveDocument();  // raises EWordError when no document is open
    int PagesCount();            // the pages of the active document
    word::Selection& GetSelection() { return fSelection; }
    // kPrintDialog prints the active document at once; there is no other dialog.
    void ShowDialog(int dialog);
    int BackgroundPrintingStatus() const { return 0; }
    void Quit(int saveChanges = 0);
    void ClearBuffer();
    bool BufferEmpty() const;

    // Shows a file to the user (the session binds the system's file opener).
    std::function<void(const std::string& file)> Viewer;
    // Where printed documents go, and the runner of the office suite and lp (tests replace it).
    print::PrinterSettings Printer;
    print::CommandRunner RunCommand = os::RunAndCapture;
    // The converted copies of the files opened through the office suite; an owner that
    // makes many application objects lends them one, so a template is converted once.
    std::shared_ptr<office::ConvertedCopies> Conversions;

private:
    friend class Range;
    friend class Selection;
    friend class Document;
    struct Buffer;
    std::unique_ptr<Buffer> fBuffer;
    std::shared_ptr<RangeState> fSelection_;
    word::Documents fDocuments;
    word::Selection fSelection;
    bool fVisible = false;
};

}  // namespace kv::word
