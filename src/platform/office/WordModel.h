// src/platform/office/WordModel.h
//
// The body of a .docx document as our own tree, and the flat text through which
// ranges address it. word/document.xml is read once into blocks (paragraphs, tables
// and elements kept as written); edits change the tree; saving writes it back.
//
//   w:body ──ReadBlocks──▶ Blocks: Para {pPr, inlines} | TableData {rows{cells{Blocks}}} | Raw
//   runs inside w:hyperlink, w:sdt, w:smartTag, w:customXml, w:fldSimple, w:ins, w:moveTo ──▶ inlines of
//   their paragraph, with a Wrap; paragraphs, tables, rows and cells inside a content control
//   (w:sdt) ──▶ blocks, rows and cells of their container, with a Wrap
//   Blocks ──WriteBlocks──▶ w:body children (what was kept raw goes back byte for byte)
//
// Positions. Every character of a text inline is one position (a byte of its UTF-8
// text); a tab is '\t', a line break '\v', a page break '\f'; what the word processor
// counts as one character of the text though it is no text (a symbol, a non-breaking
// hyphen, a picture or shape, a note's reference) is one object character. Each paragraph ends with
// one mark ('\r'), each table cell with one cell mark ('\a') after its content, each
// table row with one row mark ('\a'). Raw elements (bookmarks, fields, spelling marks) take no
// position. So the story text has exactly one character per position and a find over
// it hands back positions directly.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace kv::word {

// An element that holds runs of a paragraph (a hyperlink, a content control, a smart tag,
// a simple field, a tracked insertion or move), or paragraphs, tables, rows or cells (a content
// control). What it holds is read like any other, so its text can be found and edited;
// neighbours that share one Wrap object are written back inside one such element.
// `outer` is the one it stands in, if any.
struct Wrap {
    std::string open, close;  // "<w:hyperlink r:id=…>" and "</w:hyperlink>"; a content control's
                              // open part holds its properties and the content's start tag
    std::shared_ptr<const Wrap> outer;
};

// A piece of a paragraph: a text run, or an element kept as it was written.
struct Inline {
    bool raw = false;
    std::string xml;   // raw: the element; text: its run properties ("<w:rPr>…</w:rPr>" or "")
    std::string text;  // text: the characters ('\t', '\v', '\f' for tab, line and page break)
    std::shared_ptr<const Wrap> wrap;  // the innermost element it stands in, or none
    std::string object;  // text: the element its one character (kObjectCharacter) stands for, or ""
};

// An object's character in the story text: no letter, so a word (and a placeholder) ends there.
inline constexpr char kObjectCharacter = '\x01';

struct Block;
using BlockPtr = std::shared_ptr<Block>;
using Blocks = std::vector<BlockPtr>;

struct Para {
    std::string pPr;  // "<w:pPr>…</w:pPr>" or ""
    std::vector<Inline> inlines;
    int TextLength() const;
    std::string Text() const;
};

struct CellData {
    std::string tcPr;
    int width = 0;  // twips; 0 when the cell states none
    int span = 1;   // grid columns it covers
    Blocks blocks;
    std::shared_ptr<const Wrap> wrap;
};

enum RowHeightRule { kHeightAuto = 0, kHeightAtLeast = 1, kHeightExactly = 2 };

struct RowData {
    std::string tblPrEx, trPr;
    int heightRule = kHeightAuto;
    int height = 0;  // twips
    std::vector<CellData> cells;
    std::shared_ptr<const Wrap> wrap;
};

struct TableData {
    std::string tblPr, tblGrid;
    std::vector<int> gridCols;  // twips
    std::vector<RowData> rows;
    int ColumnCount() const;
};

struct Block {
    enum class Kind { Paragraph, Table, Raw } kind = Kind::Paragraph;
    Para paragraph;
    TableData table;
    std::string raw;
    std::shared_ptr<const Wrap> wrap;
    // A table's length, kept until an edit inside it (TablesChanging) clears it; -1 when unknown.
    mutable int cachedLength = -1;
};

BlockPtr NewParagraph(Para p);
BlockPtr Clone(const Block& block);
Blocks CloneAll(const Blocks& blocks);

// ---- Positions
int Length(const Block& block);
int Length(const CellData& cell);
int Length(const RowData& row);
int Length(const TableData& table);
int Length(const Blocks& blocks);
// The story text of positions [from, to) of `blocks`, which start at position `base`.
void AppendText(const Blocks& blocks, int base, int from, int to, std::string& out);

// Where a position falls: always in a paragraph (a mark maps to the end of the
// paragraph or cell before it). `first` and `last` bound the content of the
// container (the body, or a cell without its mark).
struct Spot {
    Blocks* container = nullptr;
    std::size_t index = 0;
    int offset = 0;  // within the paragraph's text, 0 .. TextLength()
    int first = 0, last = 0;
    CellData* cell = nullptr;  // the innermost cell, or none for the body
};
Spot Locate(Blocks& body, int position);

// A table somewhere in the body with the position it starts at.
struct TableAt {
    BlockPtr block;
    int start = 0;
};
// The outermost tables that [from, to) touches, in order; a range that lies inside one
// cell answers the tables inside that cell instead, or the table of that cell.
std::vector<TableAt> TablesTouching(const Blocks& body, int from, int to);
// An edit at `position` in progress: the tables that hold it are found while their kept
// lengths are still true, and those lengths are forgotten when the edit's scope ends.
class TablesChanging {
public:
    TablesChanging(const Blocks& body, int position);
    ~TablesChanging();
    TablesChanging(const TablesChanging&) = delete;
    TablesChanging& operator=(const TablesChanging&) = delete;

private:
    std::vector<BlockPtr> fTables;  // held, so a table the edit deletes is still there to reset
};
// The start of `block` in the body; -1 when it is no longer there.
int StartOf(const Blocks& body, const Block* block);

// ---- Para pieces
// Splits at `offset`: zero-length pieces standing exactly there go left when `rawLeft`.
void SplitInlines(const std::vector<Inline>& inlines, int offset, bool rawLeft, std::vector<Inline>& left,
                  std::vector<Inline>& right);
// Joins neighbouring text inlines with the same run properties.
void MergeInlines(std::vector<Inline>& inlines);
// The run properties a text typed at `offset` takes: of the text there, or the mark's.
std::string RunPropertiesAt(const Para& p, int offset);
// A text piece without text as one typed at `offset` is made: those run properties, in
// the element the text there stands in.
Inline TextInlineAt(const Para& p, int offset);

// ---- XML
Blocks ReadBlocks(pugi::xml_node container);
void WriteBlocks(const Blocks& blocks, std::string& out);
std::string RawXml(pugi::xml_node node);
// The element's start tag with its attributes.
std::string StartTag(pugi::xml_node node);
void AppendEscaped(const std::string& text, std::string& out);
// The element name without its namespace prefix.
std::string LocalName(pugi::xml_node node);
pugi::xml_node ChildNamed(pugi::xml_node node, const char* localName);

}  // namespace kv::word
