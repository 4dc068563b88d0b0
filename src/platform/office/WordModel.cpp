// The body tree of a .docx document: reading and writing its XML, lengths and the
// story text of its positions, and where a position falls.
#include "platform/office/WordModel.h"

#include <cstring>
#include <sstream>

namespace kv::word {

// ---- Paragraphs

int Para::TextLength() const {
    // Counts bytes of the stored strings, so a character that takes two bytes takes two positions.
    // Raw inlines add nothing, which is why markup kept as written never shifts a position.
    int n = 0;
    for (const Inline& i : inlines)
        if (!i.raw) n += static_cast<int>(i.text.size());
    return n;
}

// Skips the same inlines as TextLength, so an index into this string is also an offset into the
// paragraph. Any change to what is skipped has to be made in both.
std::string Para::Text() const {
    std::string out;
    for (const Inline& i : inlines)
        if (!i.raw) out += i.text;
    return out;
}

// The grid decides when there is one. Without it the longest row does, counted in cells and not in
// spans: rows of two and three cells give 3, and a table without rows gives 0.
int TableData::ColumnCount() const {
    if (!gridCols.empty()) return static_cast<int>(gridCols.size());
    int most = 0;
    for (const RowData& r : rows) most = std::max(most, static_cast<int>(r.cells.size()));
    return most;
}

BlockPtr NewParagraph(Para p) {
    auto b = std::make_shared<Block>();
    b->kind = Block::Kind::Paragraph;
    b->paragraph = std::move(p);
    return b;
}

namespace {

// Copying a table copies only pointers to the blocks in its cells, so each cell gets its own
// copies here. Without this step an edit in the clone would also change the original.
void CloneCells(TableData& t) {
    for (RowData& r : t.rows)
        for (CellData& c : r.cells) c.blocks = CloneAll(c.blocks);
}

}  // namespace

// The copy still points to the same Wrap as the original. WriteWrapped compares wraps by address,
// so a clone placed next to its original is written inside the same surrounding element.
BlockPtr Clone(const Block& block) {
    auto b = std::make_shared<Block>(block);
    if (b->kind == Block::Kind::Table) CloneCells(b->table);
    return b;
}

Blocks CloneAll(const Blocks& blocks) {
    Blocks out;
    out.reserve(blocks.size());
    for (const BlockPtr& b : blocks) out.push_back(Clone(*b));
    return out;
}

// ---- Lengths and text

int Length(const CellData& cell) { return Length(cell.blocks) + 1; }

// The 1 is the row's own end mark, on top of the mark each cell adds. A row of two cells, each
// holding one empty paragraph, is (1 + 1) + (1 + 1) + 1 = 5 long.
int Length(const RowData& row) {
    int n = 1;
    for (const CellData& c : row.cells) n += Length(c);
    return n;
}

int Length(const TableData& table) {
    int n = 0;
    for (const RowData& r : table.rows) n += Length(r);
    return n;
}

int Length(const Block& block) {
    switch (block.kind) {
        // A paragraph's mark takes one position after its text, so even an empty paragraph is 1
        // long.
        case Block::Kind::Paragraph: return block.paragraph.TextLength() + 1;
        case Block::Kind::Table:
            // A negative value means the length is not known. The cache sits on the table block,
            // so a change deep inside has to reset this table and each table around it;
            // TablesChanging does that.
            if (block.cachedLength < 0) block.cachedLength = Length(block.table);
            return block.cachedLength;
        // Raw blocks take no position, so they can stand between paragraphs without moving
        // anything behind them.
        case Block::Kind::Raw: return 0;
    }
    return 0;
}

int Length(const Blocks& blocks) {
    int n = 0;
    for (const BlockPtr& b : blocks) n += Length(*b);
    return n;
}

namespace {

// Appends the part of `text` (which starts at `at`) inside [from, to).
void AppendClipped(const std::string& text, int at, int from, int to, std::string& out) {
    // Works in positions and turns them into string indexes at the end. With text "abc" at 10 and
    // the range 11 to 13, lo is 11 and hi is 13, so two bytes from index 1 are added: "bc".
    const int lo = std::max(from, at), hi = std::min(to, at + static_cast<int>(text.size()));
    if (lo < hi) out.append(text, static_cast<std::size_t>(lo - at), static_cast<std::size_t>(hi - lo));
}

}  // namespace

// Adds one byte per position, in step with the Length functions. A row with the cells "x" and ""
// gives x, \r, \a, \r, \a, \a: six bytes for a length of six. Parts of the range outside the
// blocks add nothing.
void AppendText(const Blocks& blocks, int base, int from, int to, std::string& out) {
    int at = base;
    for (const BlockPtr& b : blocks) {
        if (at >= to) return;
        const int len = Length(*b);
        // Blocks that end before the range are passed over by length alone, which spares building
        // their text; for a table the cached length is enough.
        if (at + len <= from) {
            at += len;
            continue;
        }
        if (b->kind == Block::Kind::Paragraph) {
            AppendClipped(b->paragraph.Text() + "\r", at, from, to, out);
        } else if (b->kind == Block::Kind::Table) {
            int p = at;
            for (const RowData& r : b->table.rows) {
                // p follows the positions inside the table while at stays on its start. The first
                // \a below ends a cell, the second one ends the row, matching the extra 1 in the
                // lengths of both.
                for (const CellData& c : r.cells) {
                    AppendText(c.blocks, p, from, to, out);
                    p += Length(c.blocks);
                    AppendClipped("\a", p++, from, to, out);
                }
                AppendClipped("\a", p++, from, to, out);
            }
        }
        at += len;
    }
}

// ---- Locating positions

namespace {

// The end of the last paragraph of `blocks` (a body or a cell always has one).
Spot EndOf(Blocks& blocks, int first, int last, CellData* cell) {
    // Index 0 and offset 0 remain if no paragraph is found. The search runs backwards, so tables
    // and raw blocks behind the last paragraph are passed over.
    Spot s{&blocks, 0, 0, first, last, cell};
    for (std::size_t i = blocks.size(); i-- > 0;)
        if (blocks[i]->kind == Block::Kind::Paragraph) {
            s.index = i;
            s.offset = blocks[i]->paragraph.TextLength();
            return s;
        }
    return s;
}

// Finds the innermost container that holds the position. In a table at 0 with one row of two empty
// cells, 0 and 2 are the paragraphs, 1 and 3 the cell marks, and 4 the row mark. A mark has no
// paragraph of its own, so it resolves to the end of a cell.
Spot LocateIn(Blocks& blocks, int base, int position, CellData* cell) {
    const int last = base + Length(blocks);
    int at = base;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Block& b = *blocks[i];
        const int len = Length(b);
        // The paragraph's own mark belongs to it: the offset runs from 0 to TextLength inclusive.
        if (b.kind == Block::Kind::Paragraph && position < at + len)
            return Spot{&blocks, i, position - at, base, last, cell};
        if (b.kind == Block::Kind::Table && position < at + len) {
            int p = at;
            for (RowData& r : b.table.rows) {
                for (CellData& c : r.cells) {
                    const int content = Length(c.blocks);
                    // The cell's content may hold tables again, so the search goes on inside it,
                    // with p as the base so that positions stay those of the whole story.
                    if (position < p + content) return LocateIn(c.blocks, p, position, &c);
                    if (position == p + content) return EndOf(c.blocks, p, p + content, &c);
                    p += content + 1;
                }
                // The row's end mark counts as the end of its last cell. A row without cells has
                // nowhere to put the position, so the search moves on.
                if (position == p && !r.cells.empty()) {
                    CellData& c = r.cells.back();
                    const int content = Length(c.blocks);
                    // p stands one past the last cell's mark, so the mark is at p - 1 and the
                    // content starts its own length before that.
                    return EndOf(c.blocks, p - 1 - content, p - 1, &c);
                }
                ++p;
            }
        }
        at += len;
    }
    // Reached for positions at or past the end, which land on the end of the last paragraph.
    return EndOf(blocks, base, last, cell);
}

void CollectTables(const Blocks& blocks, int base, int from, int to, std::vector<TableAt>& out) {
    int at = base;
    for (const BlockPtr& b : blocks) {
        const int len = Length(*b);
        // An empty range is a caret and touches a table that starts right at it; a range with
        // length does not touch a table starting at its end. For a table from 5 to 10, the range 3
        // to 5 misses, the caret at 5 hits and the caret at 10 misses.
        if (b->kind == Block::Kind::Table && at < to + (from == to ? 1 : 0) && at + len > from) {
            // Inside one cell: the tables of that cell, or else this table.
            int p = at;
            for (const RowData& r : b->table.rows) {
                for (const CellData& c : r.cells) {
                    const int content = Length(c.blocks);
                    // The range must lie wholly within one cell's content to go deeper. A range
                    // over two cells concerns the table that holds both, so the nested tables are
                    // left out.
                    if (from >= p && to <= p + content) {
                        std::vector<TableAt> inner;
                        CollectTables(c.blocks, p, from, to, inner);
                        if (!inner.empty()) {
                            out.insert(out.end(), inner.begin(), inner.end());
                            // The range ends inside this cell, so no later block can touch it, and
                            // the outer table is not reported beside the inner ones.
                            return;
                        }
                    }
                    p += content + 1;
                }
                ++p;
            }
            out.push_back(TableAt{b, at});
        }
        at += len;
    }
}

// Matches by address, so a clone of the block is not found. Gives -1 when the block is nowhere in
// the container or its tables.
int StartIn(const Blocks& blocks, int base, const Block* target) {
    // Most blocks asked for stand in the container itself: look there before inside tables.
    int at = base;
    for (const BlockPtr& b : blocks) {
        if (b.get() == target) return at;
        at += Length(*b);
    }
    at = base;
    for (const BlockPtr& b : blocks) {
        if (b->kind == Block::Kind::Table) {
            int p = at;
            for (const RowData& r : b->table.rows) {
                for (const CellData& c : r.cells) {
                    const int found = StartIn(c.blocks, p, target);
                    if (found >= 0) return found;
                    // Length of the cell includes its mark, and the extra step after the cells is
                    // the row's mark; both are needed for the next start to be right.
                    p += Length(c);
                }
                ++p;
            }
        }
        at += Length(*b);
    }
    return -1;
}

}  // namespace

namespace {

// Positions here are relative to the container passed in, so at starts from 0 and the call for a
// cell passes position - p. Outer tables are added before the ones nested in them.
void CollectHolding(const Blocks& blocks, int position, std::vector<BlockPtr>& out) {
    int at = 0;
    for (const BlockPtr& b : blocks) {
        const int len = Length(*b);
        // Both ends count: at position 5, a table from 0 to 5 and one from 5 to 10 are both taken.
        // Taking one too many only costs a new count of its length.
        if (b->kind == Block::Kind::Table && position >= at && position <= at + len) {
            out.push_back(b);
            int p = at;
            for (const RowData& r : b->table.rows) {
                for (const CellData& c : r.cells) {
                    const int cell = Length(c);
                    if (position >= p && position < p + cell) CollectHolding(c.blocks, position - p, out);
                    p += cell;
                }
                ++p;
            }
        }
        at += len;
    }
}

}  // namespace

// Create this before the change, while the position still fits the body, and keep it until the
// change is done. It holds shared pointers, so a table taken out of the body meanwhile stays alive
// for the destructor.
TablesChanging::TablesChanging(const Blocks& body, int position) { CollectHolding(body, position, fTables); }

TablesChanging::~TablesChanging() {
    // Resetting at the end also drops a length that was cached while the change was under way.
    for (const BlockPtr& b : fTables) b->cachedLength = -1;
}

// Negative positions are treated as 0 and those past the end go to the last paragraph. The cell of
// the result is null when the position is in the body itself.
Spot Locate(Blocks& body, int position) { return LocateIn(body, 0, std::max(0, position), nullptr); }

std::vector<TableAt> TablesTouching(const Blocks& body, int from, int to) {
    std::vector<TableAt> out;
    CollectTables(body, 0, from, to, out);
    return out;
}

int StartOf(const Blocks& body, const Block* block) { return StartIn(body, 0, block); }

// ---- Para pieces

void SplitInlines(const std::vector<Inline>& inlines, int offset, bool rawLeft, std::vector<Inline>& left,
                  std::vector<Inline>& right) {
    // Both results are emptied before the input is read, so neither may be the same vector as
    // inlines.
    left.clear();
    right.clear();
    int at = 0;
    bool passed = false;  // the split point lies behind us
    for (const Inline& i : inlines) {
        if (passed) {
            right.push_back(i);
            continue;
        }
        if (i.raw) {
            // Raw inlines have no length, so several can stand exactly at the split point; rawLeft
            // alone decides their side there.
            if (at < offset || (at == offset && rawLeft)) left.push_back(i);
            else {
                passed = true;
                right.push_back(i);
            }
            continue;
        }
        const int len = static_cast<int>(i.text.size());
        if (at + len <= offset) {
            left.push_back(i);
            at += len;
            // The left side is full, and with rawLeft off the raw inlines that follow belong to
            // the right. With rawLeft on the loop goes on, to pick them up for the left.
            if (at == offset && !rawLeft) passed = true;
            continue;
        }
        // Both halves start as full copies and so keep the run properties and the wrap. "Hello"
        // starting at 0 and split at 2 becomes "He" and "llo".
        Inline a = i, b = i;
        a.text = i.text.substr(0, static_cast<std::size_t>(offset - at));
        b.text = i.text.substr(static_cast<std::size_t>(offset - at));
        // When the split falls just before this inline, the first half is empty and is dropped. An
        // object is one character long, so it goes to the right whole and is never cut.
        if (!a.text.empty()) left.push_back(a);
        right.push_back(b);
        at += len;
        passed = true;
    }
}

// Joins neighbouring text with equal properties and the same wrap. Raw inlines between two texts
// keep them apart.
void MergeInlines(std::vector<Inline>& inlines) {
    std::vector<Inline> out;
    for (Inline& i : inlines) {
        if (!i.raw && i.text.empty()) continue;
        // An object's XML belongs to its one character, so neither an object nor the text beside
        // it may be merged with the other.
        if (!i.raw && i.object.empty() && !out.empty() && !out.back().raw && out.back().object.empty() &&
            out.back().xml == i.xml && out.back().wrap == i.wrap)
            out.back().text += i.text;
        else out.push_back(std::move(i));
    }
    inlines = std::move(out);
}

// Gives an inline without text, ready to take new text at the offset. On a border the inline after
// it counts: with "ab" followed by "cd", offset 2 gives the properties of "cd". At or past the end
// the last text inline is used.
Inline TextInlineAt(const Para& p, int offset) {
    int at = 0;
    const Inline* before = nullptr;
    for (const Inline& i : p.inlines) {
        if (i.raw) continue;
        const int len = static_cast<int>(i.text.size());
        if (offset < at + len) return Inline{false, i.xml, "", i.wrap};
        before = &i;
        at += len;
    }
    if (before) return Inline{false, before->xml, "", before->wrap};
    // An empty paragraph: the properties of its mark.
    pugi::xml_document d;
    // Paragraph properties that are missing or do not parse give a default inline.
    if (p.pPr.empty() || !d.load_string(p.pPr.c_str())) return {};
    pugi::xml_node rPr = ChildNamed(d.first_child(), "rPr");
    return Inline{false, rPr ? RawXml(rPr) : "", "", nullptr};
}

std::string RunPropertiesAt(const Para& p, int offset) { return TextInlineAt(p, offset).xml; }

// ---- XML

std::string LocalName(pugi::xml_node node) {
    const char* name = node.name();
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// Compares names without their prefix and looks at direct children only. When there is no match
// the result is a null node, which pugixml lets callers query as if it were empty.
pugi::xml_node ChildNamed(pugi::xml_node node, const char* localName) {
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && LocalName(c) == localName) return c;
    return {};
}

std::string StartTag(pugi::xml_node node) {
    std::string out = "<" + std::string(node.name());
    for (pugi::xml_attribute a : node.attributes()) {
        out += " " + std::string(a.name()) + "=\"";
        // pugixml hands out attribute values with their entities decoded, so they must be escaped
        // again or a quote or ampersand would break the tag.
        AppendEscaped(a.value(), out);
        out += "\"";
    }
    return out + ">";
}

std::string RawXml(pugi::xml_node node) {
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, which would otherwise end up as whitespace in
    // the stored markup.
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

void AppendEscaped(const std::string& text, std::string& out) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
}

namespace {

// A missing attribute and one that is not a number both give 0, so callers cannot tell them from a
// real zero.
int IntAttribute(pugi::xml_node node, const char* localName) {
    for (pugi::xml_attribute a : node.attributes()) {
        const char* name = a.name();
        const char* colon = std::strchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, localName) == 0) return a.as_int();
    }
    return 0;
}

std::string TextAttribute(pugi::xml_node node, const char* localName) {
    for (pugi::xml_attribute a : node.attributes()) {
        const char* name = a.name();
        const char* colon = std::strchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, localName) == 0) return a.value();
    }
    return "";
}

using WrapPtr = std::shared_ptr<const Wrap>;

void AddText(std::vector<Inline>& inlines, const std::string& rPr, const std::string& text, const WrapPtr& wrap) {
    Inline* last = inlines.empty() ? nullptr : &inlines.back();
    // Wraps are compared by address: text from two separate links stays apart even if the links
    // are alike. Runs with equal properties flow into one inline, so run borders of the source are
    // not kept.
    if (last && !last->raw && last->object.empty() && last->xml == rPr && last->wrap == wrap) last->text += text;
    else inlines.push_back(Inline{false, rPr, text, wrap});
}

// The elements of a run that the word processor counts as a character of the text.
bool IsObject(const std::string& name) {
    return name == "sym" || name == "noBreakHyphen" || name == "drawing" || name == "pict" || name == "object" ||
           name == "AlternateContent" || name == "footnoteReference" || name == "endnoteReference";
}

// A run becomes text inlines (an object one character of its own), and raw inlines for
// what it holds besides.
void ReadRun(pugi::xml_node run, std::vector<Inline>& inlines, const WrapPtr& wrap) {
    pugi::xml_node props = ChildNamed(run, "rPr");
    // The properties are kept as XML text, and this exact text is what later decides whether two
    // inlines may be joined.
    const std::string rPr = props ? RawXml(props) : "";
    for (pugi::xml_node c : run.children()) {
        if (c.type() != pugi::node_element) continue;
        const std::string name = LocalName(c);
        if (name == "rPr") continue;
        // Tabs and breaks become control characters of the text, one position each; WriteInline
        // turns them back into elements.
        if (name == "t") AddText(inlines, rPr, c.text().get(), wrap);
        else if (name == "tab") AddText(inlines, rPr, "\t", wrap);
        else if (name == "cr") AddText(inlines, rPr, "\v", wrap);
        else if (name == "br") AddText(inlines, rPr, TextAttribute(c, "type") == "page" ? "\f" : "\v", wrap);
        else if (IsObject(name)) inlines.push_back(Inline{false, rPr, std::string(1, kObjectCharacter), wrap, RawXml(c)});
        else inlines.push_back(Inline{true, "<w:r>" + rPr + RawXml(c) + "</w:r>", "", wrap});
    }
}

// The element as a Wrap around what it holds, and where that stands; none for an
// element whose runs are not the paragraph's text (a deletion, a field's parts).
std::pair<WrapPtr, pugi::xml_node> WrapOf(pugi::xml_node c, const WrapPtr& outer) {
    const std::string name = LocalName(c);
    // The closing tag takes the full name of the source element, prefix included, so that it
    // matches what StartTag writes.
    const std::string close = "</" + std::string(c.name()) + ">";
    if (name == "hyperlink" || name == "fldSimple" || name == "ins" || name == "moveTo" || name == "smartTag" ||
        name == "customXml")
        return {std::make_shared<const Wrap>(Wrap{StartTag(c), close, outer}), c};
    if (name != "sdt") return {};
    // A content control: its properties go with the start, its content holds the runs.
    pugi::xml_node content = ChildNamed(c, "sdtContent");
    if (!content) return {};
    // One Wrap stands for two nested elements here: the opening part holds the control's start,
    // its properties and the start of its content, and the closing part ends both in reverse
    // order.
    std::string open = StartTag(c);
    for (pugi::xml_node part : c.children())
        if (part != content) open += RawXml(part);
    open += StartTag(content);
    return {std::make_shared<const Wrap>(Wrap{open, "</" + std::string(content.name()) + ">" + close, outer}), content};
}

// A content control (or custom markup) around paragraphs, tables, rows or cells as a
// Wrap, and where they stand; none for any other element, or for one that holds none of
// them (it is kept as written).
std::pair<WrapPtr, pugi::xml_node> PartsWrapOf(pugi::xml_node c, const WrapPtr& outer) {
    const std::string name = LocalName(c);
    if (name != "sdt" && name != "customXml") return {};
    // When WrapOf finds no content, its second part is a null node without children, so the loop
    // does not run and none is returned.
    auto wrapped = WrapOf(c, outer);
    for (pugi::xml_node part : wrapped.second.children())
        if (part.type() == pugi::node_element && LocalName(part) != "customXmlPr") return wrapped;
    return {};
}

// The children of a paragraph, or of an element in it that holds runs.
void ReadInlines(pugi::xml_node parent, std::vector<Inline>& inlines, const WrapPtr& wrap, std::string* pPr) {
    for (pugi::xml_node c : parent.children()) {
        if (c.type() != pugi::node_element) continue;
        const std::string name = LocalName(c);
        // Only the paragraph itself passes a place for its properties; the calls for nested
        // elements pass null.
        if (name == "pPr" && pPr) *pPr = RawXml(c);
        else if (name == "r") ReadRun(c, inlines, wrap);
        else if (name == "proofErr") continue;  // spelling marks would only split placeholders
        else if (auto [inner, runs] = WrapOf(c, wrap); inner) ReadInlines(runs, inlines, inner, nullptr);
        else inlines.push_back(Inline{true, RawXml(c), "", wrap});
    }
}

Para ReadParagraph(pugi::xml_node p) {
    Para out;
    ReadInlines(p, out.inlines, nullptr, &out.pPr);
    return out;
}

void ReadCells(pugi::xml_node parent, const WrapPtr& wrap, RowData& row) {
    for (pugi::xml_node rc : parent.children()) {
        if (rc.type() != pugi::node_element) continue;
        const std::string rn = LocalName(rc);
        if (rn == "tblPrEx") row.tblPrEx = RawXml(rc);
        else if (rn == "trPr") {
            row.trPr = RawXml(rc);
            if (pugi::xml_node h = ChildNamed(rc, "trHeight")) {
                // The rule defaults to at-least: a height without a rule, or with one that is
                // neither exact nor auto, is a minimum.
                row.height = IntAttribute(h, "val");
                const std::string rule = TextAttribute(h, "hRule");
                row.heightRule = rule == "exact" ? kHeightExactly : rule == "auto" ? kHeightAuto : kHeightAtLeast;
            }
        } else if (rn == "tc") {
            CellData cell;
            if (pugi::xml_node pr = ChildNamed(rc, "tcPr")) {
                cell.tcPr = RawXml(pr);
                // A percentage is not a length in twips, so the width keeps its default in that
                // case.
                if (pugi::xml_node w = ChildNamed(pr, "tcW"); w && TextAttribute(w, "type") != "pct")
                    cell.width = IntAttribute(w, "w");
                // A missing or zero span still covers one grid column.
                if (pugi::xml_node s = ChildNamed(pr, "gridSpan")) cell.span = std::max(1, IntAttribute(s, "val"));
            }
            cell.blocks = ReadBlocks(rc);
            cell.wrap = wrap;
            row.cells.push_back(std::move(cell));
        } else if (auto [inner, cells] = PartsWrapOf(rc, wrap); inner) {
            ReadCells(cells, inner, row);
        }
    }
}

void ReadRows(pugi::xml_node parent, const WrapPtr& wrap, TableData& out) {
    for (pugi::xml_node c : parent.children()) {
        if (c.type() != pugi::node_element) continue;
        const std::string name = LocalName(c);
        if (name == "tblPr") out.tblPr = RawXml(c);
        else if (name == "tblGrid") {
            out.tblGrid = RawXml(c);
            for (pugi::xml_node g : c.children())
                if (LocalName(g) == "gridCol") out.gridCols.push_back(IntAttribute(g, "w"));
        } else if (name == "tr") {
            RowData row;
            row.wrap = wrap;
            // The wrap around the row goes on the row itself. Its cells start again from null,
            // because the elements around them are opened and closed inside the row.
            ReadCells(c, nullptr, row);
            out.rows.push_back(std::move(row));
        } else if (auto [inner, rows] = PartsWrapOf(c, wrap); inner) {
            ReadRows(rows, inner, out);
        }
    }
}

TableData ReadTable(pugi::xml_node t) {
    TableData out;
    ReadRows(t, nullptr, out);
    return out;
}

// Writes the items each inside the elements it stands in: neighbours that share an
// element share one written element.
template <class Item, class WrapOfItem, class WriteItem>
void WriteWrapped(const std::vector<Item>& items, WrapOfItem wrapOf, WriteItem write, std::string& out) {
    std::vector<const Wrap*> open;  // outermost first
    // Items with the wraps A, then B inside A, then none are written as: open A, first item, open
    // B, second item, close B, close A, third item. An element whose items have all been removed
    // is not written at all.
    for (const Item& i : items) {
        std::vector<const Wrap*> chain;
        // The links run from the innermost wrap outwards, so each one is put in front to get the
        // outermost first.
        for (const Wrap* w = wrapOf(i); w; w = w->outer.get()) chain.insert(chain.begin(), w);
        // Only the common beginning of both chains may stay open; once one level differs, the
        // levels inside it must be closed too.
        std::size_t shared = 0;
        while (shared < open.size() && shared < chain.size() && open[shared] == chain[shared]) ++shared;
        for (; open.size() > shared; open.pop_back()) out += open.back()->close;
        for (std::size_t k = shared; k < chain.size(); ++k) {
            out += chain[k]->open;
            open.push_back(chain[k]);
        }
        write(i);
    }
    for (; !open.empty(); open.pop_back()) out += open.back()->close;
}

void WriteInline(const Inline& i, std::string& out);

void WriteInlines(const std::vector<Inline>& inlines, std::string& out) {
    WriteWrapped(inlines, [](const Inline& i) { return i.wrap.get(); }, [&out](const Inline& i) { WriteInline(i, out); },
                 out);
}

void WriteInline(const Inline& i, std::string& out) {
    if (i.raw) {
        out += i.xml;
        return;
    }
    // The character in the text only holds the object's position; what is written is the stored
    // XML.
    if (!i.object.empty()) {
        out += "<w:r>" + i.xml + i.object + "</w:r>";
        return;
    }
    out += "<w:r>" + i.xml;
    std::string run;
    auto flush = [&] {
        // Two breaks in a row, or one at the start, would otherwise leave an empty text element
        // between them.
        if (run.empty()) return;
        // Without the preserve setting a reader may drop blanks at the start and end of the text.
        out += "<w:t xml:space=\"preserve\">";
        AppendEscaped(run, out);
        out += "</w:t>";
        run.clear();
    };
    // One inline stays one run: "a\tb" becomes a text element, a tab and another text element
    // under the same properties.
    for (char c : i.text) {
        if (c == '\t' || c == '\v' || c == '\f') {
            flush();
            out += c == '\t' ? "<w:tab/>" : c == '\v' ? "<w:br/>" : "<w:br w:type=\"page\"/>";
        } else {
            run.push_back(c);
        }
    }
    flush();
    out += "</w:r>";
}

}  // namespace

namespace {

void ReadBlocksInto(pugi::xml_node container, const WrapPtr& wrap, Blocks& out) {
    for (pugi::xml_node c : container.children()) {
        if (c.type() != pugi::node_element) continue;
        const std::string name = LocalName(c);
        // Cell properties are read by ReadCells, and section properties are no block of the text.
        if (name == "tcPr" || name == "sectPr") continue;
        if (auto [inner, parts] = PartsWrapOf(c, wrap); inner) {
            // The parts go into the same list as their neighbours, so a content control adds no
            // level and no positions; only the wrap remembers it.
            ReadBlocksInto(parts, inner, out);
            continue;
        }
        auto b = std::make_shared<Block>();
        if (name == "p") {
            b->kind = Block::Kind::Paragraph;
            b->paragraph = ReadParagraph(c);
        } else if (name == "tbl") {
            b->kind = Block::Kind::Table;
            b->table = ReadTable(c);
        } else {
            b->kind = Block::Kind::Raw;
            // Elements the model does not read are kept as XML, so they can be written back in
            // their place.
            b->raw = RawXml(c);
        }
        b->wrap = wrap;
        out.push_back(std::move(b));
    }
}

}  // namespace

Blocks ReadBlocks(pugi::xml_node container) {
    Blocks out;
    ReadBlocksInto(container, nullptr, out);
    // A body or a cell ends with a paragraph, so every position has one to fall in.
    if (out.empty() || out.back()->kind != Block::Kind::Paragraph) out.push_back(NewParagraph({}));
    return out;
}

void WriteBlocks(const Blocks& blocks, std::string& out) {
    const auto writeCell = [&out](const CellData& c) {
        out += "<w:tc>" + c.tcPr;
        WriteBlocks(c.blocks, out);
        out += "</w:tc>";
    };
    const auto writeRow = [&](const RowData& r) {
        // The order matters to the file format: table property exceptions come before the row
        // properties, and both before the cells.
        out += "<w:tr>" + r.tblPrEx + r.trPr;
        WriteWrapped(r.cells, [](const CellData& c) { return c.wrap.get(); }, writeCell, out);
        out += "</w:tr>";
    };
    const auto writeBlock = [&](const BlockPtr& b) {
        switch (b->kind) {
            case Block::Kind::Paragraph:
                out += "<w:p>" + b->paragraph.pPr;
                WriteInlines(b->paragraph.inlines, out);
                out += "</w:p>";
                break;
            case Block::Kind::Table:
                out += "<w:tbl>" + b->table.tblPr + b->table.tblGrid;
                WriteWrapped(b->table.rows, [](const RowData& r) { return r.wrap.get(); }, writeRow, out);
                out += "</w:tbl>";
                break;
            case Block::Kind::Raw: out += b->raw; break;
        }
    };
    // Blocks, rows, cells and inlines are each wrapped at their own level, so an element opened
    // around rows is closed before the table ends.
    WriteWrapped(blocks, [](const BlockPtr& b) { return b->wrap.get(); }, writeBlock, out);
}

}  // namespace kv::word
