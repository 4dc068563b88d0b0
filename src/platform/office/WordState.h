// src/platform/office/WordState.h
//
// What the handles of WordDocument.h share: the state of one document (its package
// parts, its body tree, the ranges it keeps up to date) and of one range, and the
// edits every member is built from. Private to the document layer.
//
//   Range / TableData / RowData / CellData handles ──▶ DocState ──edit (ReplaceSpan, Paste…)──▶ body
//                                             └──Edited(from, to, delta)──▶ every live range moves
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/office/WordDocument.h"
#include "platform/office/WordModel.h"

namespace kv::print {
class FaceSet;
}
namespace kv::office {
class ConvertedCopies;
}

namespace kv::word {

class Application;

// The parts of a .docx file, in the order they were read.
struct Package {
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string* Find(const std::string& name) const;
    void Set(const std::string& name, std::string content);
};

// Font and size of a run, as the layout measures it.
struct RunFont {
    std::string name;
    int halfPoints = 22;
    bool bold = false, italic = false;
};

struct RangeState;

struct DocState : std::enable_shared_from_this<DocState> {
    DocState();
    ~DocState();

    Package package;       // every part but word/document.xml
    std::string rootOpen;  // the document element's start tag, with its namespaces
    Blocks body;
    std::string sectPr;    // the body's last section properties
    std::string path;      // the file it was opened from or saved as
    bool readOnly = false;
    bool binary = false;   // read through the office suite (binary or rich text), written back
                           // in the binary format under a ".doc" name
    Application* app = nullptr;  // whose copy buffer and selection its ranges use
    bool pristine = true;  // a new document that nothing was put into yet
    int version = 0;       // counts edits, so the layout knows when to lay out again
    std::vector<std::weak_ptr<RangeState>> ranges;

    // The footers read or made so far, by part name; written back into their parts on save.
    std::map<std::string, std::shared_ptr<DocState>> footers;
    std::string storyPart;  // a footer story: its part ("word/footer1.xml"); empty for the body

    RunFont defaults;
    std::map<std::string, RunFont> fonts;  // by run properties
    std::unique_ptr<print::FaceSet> faces;
    struct PageMap;
    std::unique_ptr<PageMap> pages;

    int Length() const { return word::Length(body); }
    std::shared_ptr<RangeState> NewRange(int start, int end);
    // Positions at or behind `oldTo` move by `delta`; those inside (from, oldTo) go to `from`.
    void Edited(int from, int oldTo, int delta);
    void Touch();
};

// Where each page starts: (first position, page number), in order.
struct DocState::PageMap {
    int version = -1;
    std::vector<std::pair<int, int>> starts;
};

struct RangeState {
    std::shared_ptr<DocState> doc;
    int start = 0, end = 0;
    bool found = false;  // holds the text of the last find
};

// ---- Reading and writing files (WordPackage.cpp)
std::shared_ptr<DocState> LoadDocument(const std::string& file);
std::shared_ptr<DocState> BlankDocument();
// Writes the .docx file; the document's path is the caller's to change.
void SaveDocument(DocState& doc, const std::string& file);
void ReadDefaults(DocState& doc);
// The parts a new document takes on from what is pasted into it: a template's main part
// becomes a document's, as the new document is one.
Package NewDocumentParts(const Package& pasted);
// The story of the first section's primary footer, made (part, relationship, content type
// and reference) when the document has none.
std::shared_ptr<DocState> FooterStory(DocState& doc);

// ---- The old binary format, through the office suite (WordBinary.cpp)
// The file is a compound file (the content decides, whatever the name).
bool IsBinaryWordFile(const std::string& file);
// The file is read through the office suite: a compound file or rich text.
bool IsConvertedWordFile(const std::string& file);
// Reads the file from its converted copy, made now or earlier by `copies`. Raises
// EWordError naming the file when it holds no Word document or cannot be converted.
std::shared_ptr<DocState> LoadBinaryDocument(const std::string& file, office::ConvertedCopies& copies,
                                             const print::CommandRunner& run);
// A document read from the binary format goes back to it under a ".doc" name; anything
// else is written as .docx.
void SaveDocumentAs(DocState& doc, const std::string& file, const print::CommandRunner& run);

// ---- Edits (WordEdit.cpp); all positions are clamped to the document
// Replaces [a, b) of one container with `text`; answers the end of the new text.
int ReplaceSpan(DocState& doc, int a, int b, const std::string& text);

// What a copy takes: whole blocks, or the inlines of a piece of one paragraph.
struct Clip {
    Blocks blocks;
    std::vector<Inline> inlines;
    bool inlineOnly = false;
    // Where the blocks came from, so that a new document can take on their styles.
    std::shared_ptr<const DocState> origin;
};
Clip CopySpan(DocState& doc, int a, int b);
struct Application::Buffer {
    Clip clip;
    bool full = false;
};

// Puts the clip in place of [a, b); answers the span it now takes.
std::pair<int, int> PasteClip(DocState& doc, int a, int b, const Clip& clip);
// Applies `change` to the run properties of every text in [a, b), splitting runs at the ends.
void ChangeRuns(DocState& doc, int a, int b, const std::function<std::string(const std::string&)>& change);
// Applies `change` to the paragraph properties of every paragraph [a, b) touches.
void ChangeParagraphs(DocState& doc, int a, int b, const std::function<std::string(const std::string&)>& change);
// The spans [start, end) of the paragraphs [a, b) touches, marks included, in order.
std::vector<std::pair<int, int>> ParagraphSpans(DocState& doc, int a, int b);
// The table block that holds `block` directly, with the blocks it stands in.
Blocks* ContainerOf(Blocks& body, const Block* block);
// Sets (or with an empty value removes) the child `name` of a properties element.
std::string WithProperty(const std::string& props, const char* element, const std::string& child,
                         const std::string& childXml);

// ---- Layout (WordLayout.cpp)
const RunFont& FontOf(DocState& doc, const std::string& rPr);
// Lines a paragraph takes at that text width (points; below 0 the page's); at least 1.
int LinesOf(DocState& doc, const Para& p, double widthPt);
// The twips the text of a cell may use.
int CellTextWidth(const TableData& t, const RowData& r, std::size_t column);
// The lines of a row: the most lines of any of its cells.
int RowLines(DocState& doc, const TableData& table, const RowData& row);
// The page (from 1) of a position, and the pages of the document.
int PageOf(DocState& doc, int position);
int PageCount(DocState& doc);

}  // namespace kv::word
