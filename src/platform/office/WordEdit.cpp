// The edits of the document layer: replacing a span with text, copying and pasting
// blocks, and changing run or paragraph properties. Each edit tells the document how
// the story text moved, so that the ranges it handed out stay on their text.
//
//   ReplaceSpan(a, b, text): paragraphs i..j of one container ──▶ one paragraph:
//       head of i (up to a) + text (format of the first replaced run) + tail of j (from b)
//   PasteClip(a, clip): paragraph at a split in two, the clip's blocks between
#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/office/WordState.h"

namespace kv::word {

// ---- Ranges kept up to date

std::shared_ptr<RangeState> DocState::NewRange(int start, int end) {
    if (ranges.size() % 64 == 63)
        std::erase_if(ranges, [](const std::weak_ptr<RangeState>& r) { return r.expired(); });
    auto r = std::make_shared<RangeState>();
    r->doc = shared_from_this();
    r->start = start;
    r->end = end;
    ranges.push_back(r);
    return r;
}

void DocState::Edited(int from, int oldTo, int delta) {
    auto move = [&](int& pos) {
        if (pos >= oldTo) pos += delta;
        else if (pos > from) pos = from;
    };
    for (const std::weak_ptr<RangeState>& w : ranges)
        if (std::shared_ptr<RangeState> r = w.lock()) {
            move(r->start);
            move(r->end);
        }
    Touch();
}

void DocState::Touch() {
    ++version;
    pristine = false;
}

namespace {

int Clamp(int value, int lo, int hi) { return std::max(lo, std::min(value, hi)); }

// Line ends of a value become line breaks, so a value never splits the paragraph
// (or the table cell) it is written into. Other control characters but tabs and breaks
// are left out: a document's XML cannot hold them, and one would make the file unreadable.
std::string AsRunText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\r' || c == '\n') out.push_back('\v');
        else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\v' || c == '\f') out.push_back(c);
    }
    return out;
}

int StartOfIndex(const Blocks& container, int first, std::size_t index) {
    int at = first;
    for (std::size_t i = 0; i < index; ++i) at += Length(*container[i]);
    return at;
}

// The index of the block of `container` (starting at `first`) that holds `position`.
std::size_t IndexHolding(const Blocks& container, int first, int position) {
    int at = first;
    for (std::size_t i = 0; i < container.size(); ++i) {
        const int len = Length(*container[i]);
        if (position < at + len) return i;
        at += len;
    }
    return container.empty() ? 0 : container.size() - 1;
}

// The first paragraph of `container` after index `k`, made when there is none.
std::size_t ParagraphAfter(Blocks& container, std::size_t k) {
    for (std::size_t m = k + 1; m < container.size(); ++m)
        if (container[m]->kind == Block::Kind::Paragraph) return m;
    container.push_back(NewParagraph({}));
    return container.size() - 1;
}

void ForEachParagraph(Blocks& blocks, int base, const std::function<void(Para&, int)>& fn) {
    int at = base;
    for (BlockPtr& b : blocks) {
        if (b->kind == Block::Kind::Paragraph) fn(b->paragraph, at);
        else if (b->kind == Block::Kind::Table) {
            int p = at;
            for (RowData& r : b->table.rows) {
                for (CellData& c : r.cells) {
                    ForEachParagraph(c.blocks, p, fn);
                    p += Length(c);
                }
                ++p;
            }
        }
        at += Length(*b);
    }
}

const char* const kRunOrder[] = {"rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike",
                                 "dstrike", "outline", "shadow", "emboss", "imprint", "noProof", "snapToGrid",
                                 "vanish", "webHidden", "color", "spacing", "w", "kern", "position", "sz", "szCs",
                                 "highlight", "u", "effect", "bdr", "shd", "fitText", "vertAlign", "rtl", "cs", "em",
                                 "lang", "eastAsianLayout", "specVanish", "oMath"};
const char* const kParagraphOrder[] = {
    "pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl", "numPr", "suppressLineNumbers",
    "pBdr", "shd", "tabs", "suppressAutoHyphens", "kinsoku", "wordWrap", "overflowPunct", "topLinePunct",
    "autoSpaceDE", "autoSpaceDN", "bidi", "adjustRightInd", "snapToGrid", "spacing", "ind", "contextualSpacing",
    "mirrorIndents", "suppressOverlap", "jc", "textDirection", "textAlignment", "textboxTightWrap", "outlineLvl",
    "divId", "cnfStyle", "rPr", "sectPr", "pPrChange"};

// Where `name` stands among the children of a properties element, which the format orders.
int OrderOf(const std::string& element, const std::string& name) {
    const bool run = element == "w:rPr";
    const char* const* order = run ? kRunOrder : kParagraphOrder;
    const std::size_t n = run ? std::size(kRunOrder) : std::size(kParagraphOrder);
    for (std::size_t i = 0; i < n; ++i)
        if (name == order[i]) return static_cast<int>(i);
    return static_cast<int>(n);
}

}  // namespace

std::string WithProperty(const std::string& props, const char* element, const std::string& child,
                         const std::string& childXml) {
    pugi::xml_document d;
    if (props.empty() || !d.load_string(props.c_str())) d.append_child(element);
    pugi::xml_node root = d.document_element();
    while (pugi::xml_node old = ChildNamed(root, child.c_str())) root.remove_child(old);
    if (!childXml.empty()) {
        pugi::xml_document add;
        add.load_string(childXml.c_str());
        pugi::xml_node before;
        for (pugi::xml_node c : root.children())
            if (OrderOf(element, LocalName(c)) > OrderOf(element, child)) {
                before = c;
                break;
            }
        if (before) root.insert_copy_before(add.document_element(), before);
        else root.append_copy(add.document_element());
    }
    return root.first_child() ? RawXml(root) : "";
}

int ReplaceSpan(DocState& doc, int a, int b, const std::string& text) {
    const int length = doc.Length();
    a = Clamp(a, 0, length);
    b = Clamp(b, a, length);
    const TablesChanging changing(doc.body, a);
    Spot sa = Locate(doc.body, a);
    // A replacement stays inside the container where it starts: a cell keeps its mark.
    int end = std::min(b, sa.last);
    Spot sb = Locate(doc.body, end);
    if (sb.container != sa.container) {
        // The end lies in a table of this container: the whole table goes.
        const std::size_t k = IndexHolding(*sa.container, sa.first, end);
        sb = Spot{sa.container, ParagraphAfter(*sa.container, k), 0, sa.first, sa.last, sa.cell};
    }
    // What goes is what lies before the end's spot: a mark at the end stays.
    end = StartOfIndex(*sa.container, sa.first, sb.index) + sb.offset;
    Blocks& blocks = *sa.container;
    const Para& first = blocks[sa.index]->paragraph;
    const Para& last = blocks[sb.index]->paragraph;
    std::vector<Inline> head, tail, unused;
    if (sa.index == sb.index && sa.offset == sb.offset) {
        SplitInlines(first.inlines, sa.offset, true, head, tail);
    } else {
        SplitInlines(first.inlines, sa.offset, true, head, unused);
        SplitInlines(last.inlines, sb.offset, false, unused, tail);
    }
    const std::string runText = AsRunText(text);
    Para joined;
    joined.pPr = first.pPr;
    joined.inlines = std::move(head);
    Inline typed = TextInlineAt(first, sa.offset);
    typed.text = runText;
    joined.inlines.push_back(std::move(typed));
    joined.inlines.insert(joined.inlines.end(), tail.begin(), tail.end());
    MergeInlines(joined.inlines);
    BlockPtr replaced = NewParagraph(std::move(joined));
    replaced->wrap = blocks[sa.index]->wrap;  // it stays in the content control it was in
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(sa.index) + 1,
                 blocks.begin() + static_cast<std::ptrdiff_t>(sb.index) + 1);
    blocks[sa.index] = std::move(replaced);
    const int added = static_cast<int>(runText.size());
    doc.Edited(a, end, added - (end - a));
    return a + added;
}

namespace {

// Calls `fn` with the number of each drawing's id ("<wp:docPr id=…") in `xml`, which it may change.
void ForEachDrawingId(std::string& xml, const std::function<void(unsigned long&)>& fn) {
    for (std::size_t at = xml.find(":docPr "); at != std::string::npos; at = xml.find(":docPr ", at + 1)) {
        const std::size_t id = xml.find(" id=\"", at), tagEnd = xml.find('>', at);
        if (id == std::string::npos || id > tagEnd) continue;
        const std::size_t digits = id + 5, stop = xml.find('"', digits);
        unsigned long number = std::strtoul(xml.c_str() + digits, nullptr, 10);
        const unsigned long was = number;
        fn(number);
        if (number != was) xml.replace(digits, stop - digits, std::to_string(number));
    }
}

void ForEachObject(std::vector<Inline>& inlines, const std::function<void(std::string&)>& fn) {
    for (Inline& i : inlines)
        if (!i.object.empty()) fn(i.object);
}

// Drawings pasted again take ids of their own: a document's drawings each have a unique one.
void RenumberDrawings(DocState& doc, Blocks& pasted, std::vector<Inline>& pastedInlines) {
    std::set<unsigned long> used;
    const auto collect = [&used](std::string& xml) { ForEachDrawingId(xml, [&used](unsigned long& n) { used.insert(n); }); };
    ForEachParagraph(doc.body, 0, [&](Para& p, int) { ForEachObject(p.inlines, collect); });
    const auto renumber = [&used](std::string& xml) {
        ForEachDrawingId(xml, [&used](unsigned long& n) {
            if (used.count(n)) n = *used.rbegin() + 1;
            used.insert(n);
        });
    };
    ForEachParagraph(pasted, 0, [&](Para& p, int) { ForEachObject(p.inlines, renumber); });
    ForEachObject(pastedInlines, renumber);
}

}  // namespace

Clip CopySpan(DocState& doc, int a, int b) {
    const int length = doc.Length();
    a = Clamp(a, 0, length);
    b = Clamp(b, a, length);
    Clip clip;
    clip.origin = doc.shared_from_this();
    // Whole blocks of the body, unless the span lies inside one paragraph.
    int at = 0;
    for (const BlockPtr& block : doc.body) {
        const int len = Length(*block);
        const bool touches = len == 0 ? (at >= a && at < b) : (at < b && at + len > a);
        if (block->kind == Block::Kind::Paragraph && a >= at && b < at + len && a < b) {
            std::vector<Inline> left, middle, right;
            SplitInlines(block->paragraph.inlines, a - at, true, left, right);
            SplitInlines(right, b - a, false, middle, left);
            clip.inlines = std::move(middle);
            clip.inlineOnly = true;
            return clip;
        }
        if (touches) clip.blocks.push_back(Clone(*block));
        at += len;
    }
    return clip;
}

std::pair<int, int> PasteClip(DocState& doc, int a, int b, const Clip& clip) {
    if (b > a) ReplaceSpan(doc, a, b, "");
    a = Clamp(a, 0, doc.Length());
    if (doc.pristine && clip.origin && !clip.inlineOnly) {
        // A new document takes on the styles, parts and page of what is pasted into it.
        doc.package = NewDocumentParts(clip.origin->package);
        doc.rootOpen = clip.origin->rootOpen;
        doc.sectPr = clip.origin->sectPr;
        doc.binary = clip.origin->binary;
        ReadDefaults(doc);
    }
    const TablesChanging changing(doc.body, a);
    Spot s = Locate(doc.body, a);
    Blocks& blocks = *s.container;
    const Para p = blocks[s.index]->paragraph;
    // The halves of the paragraph pasted into stay in the content control it was in.
    const auto half = [wrap = blocks[s.index]->wrap](Para part) {
        BlockPtr b = NewParagraph(std::move(part));
        b->wrap = wrap;
        return b;
    };
    const int paragraphStart = a - s.offset;
    const int oldLength = p.TextLength() + 1;
    std::vector<Inline> left, right, pastedInlines = clip.inlines;
    Blocks pasted = CloneAll(clip.blocks);
    RenumberDrawings(doc, pasted, pastedInlines);
    SplitInlines(p.inlines, s.offset, true, left, right);
    if (clip.inlineOnly) {
        Para joined{p.pPr, left};
        joined.inlines.insert(joined.inlines.end(), pastedInlines.begin(), pastedInlines.end());
        joined.inlines.insert(joined.inlines.end(), right.begin(), right.end());
        MergeInlines(joined.inlines);
        const int added = Para{"", clip.inlines}.TextLength();
        blocks[s.index] = half(std::move(joined));
        doc.Edited(a, a, added);
        return {a, a + added};
    }
    Blocks inserted;
    const bool keepLeft = !left.empty();
    Para tail{p.pPr, right};
    const bool endsInParagraph = !clip.blocks.empty() && clip.blocks.back()->kind == Block::Kind::Paragraph;
    const bool keepRight = !right.empty() || !endsInParagraph;
    if (keepLeft) inserted.push_back(half(Para{p.pPr, left}));
    const int pastedStart = paragraphStart + (keepLeft ? Length(*inserted.back()) : 0);
    for (const BlockPtr& c : pasted) inserted.push_back(c);
    if (keepRight) inserted.push_back(half(std::move(tail)));
    const int newLength = Length(inserted);
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(s.index));
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(s.index), inserted.begin(), inserted.end());
    doc.Edited(paragraphStart, paragraphStart + oldLength, newLength - oldLength);
    return {pastedStart, pastedStart + Length(clip.blocks)};
}

void ChangeRuns(DocState& doc, int a, int b, const std::function<std::string(const std::string&)>& change) {
    ForEachParagraph(doc.body, 0, [&](Para& p, int start) {
        const int from = std::max(a, start) - start, to = std::min(b, start + p.TextLength()) - start;
        if (from >= to) return;
        std::vector<Inline> head, rest, middle, tail;
        SplitInlines(p.inlines, from, true, head, rest);
        SplitInlines(rest, to - from, false, middle, tail);
        for (Inline& i : middle)
            if (!i.raw) i.xml = change(i.xml);
        head.insert(head.end(), middle.begin(), middle.end());
        head.insert(head.end(), tail.begin(), tail.end());
        MergeInlines(head);
        p.inlines = std::move(head);
    });
    doc.Touch();
}

void ChangeParagraphs(DocState& doc, int a, int b, const std::function<std::string(const std::string&)>& change) {
    ForEachParagraph(doc.body, 0, [&](Para& p, int start) {
        if (start + p.TextLength() + 1 > a && (start < b || (a == b && start <= a))) p.pPr = change(p.pPr);
    });
    doc.Touch();
}


std::vector<std::pair<int, int>> ParagraphSpans(DocState& doc, int a, int b) {
    std::vector<std::pair<int, int>> out;
    ForEachParagraph(doc.body, 0, [&](Para& p, int start) {
        const int end = start + p.TextLength() + 1;
        if (end > a && (start < b || (a == b && start <= a))) out.emplace_back(start, end);
    });
    return out;
}

Blocks* ContainerOf(Blocks& blocks, const Block* block) {
    for (BlockPtr& b : blocks) {
        if (b.get() == block) return &blocks;
        if (b->kind != Block::Kind::Table) continue;
        for (RowData& r : b->table.rows)
            for (CellData& c : r.cells)
                if (Blocks* found = ContainerOf(c.blocks, block)) return found;
    }
    return nullptr;
}

}  // namespace kv::word
