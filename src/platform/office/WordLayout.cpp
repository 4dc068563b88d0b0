// The layout model of the document layer: how many lines a paragraph or a table row
// takes and on which page a position falls. It is ours, not a renderer's, and it is
// kept simple so that a template can be sized to break where it should:
//
// - Text is measured with the print layer's font table (print::FaceSet): each word in
//   the font, size and weight of its run; a font the table does not know is measured
//   with its fallback face. Words wrap greedily at the width; blanks may hang past it;
//   a word wider than the line is broken over as many lines as it needs. '\v' and '\f'
//   start a new line.
// - A line is 1.2 times the largest font size of its paragraph high; the paragraph's
//   own spacing before and after (w:spacing) is added; style spacing is not.
// - A cell's text width is its width (w:tcW, else its grid columns) less 108 twips a side.
//   A row is as high as its tallest cell; an exact height rule gives the row that height
//   whatever its text, an at-least rule at least that height.
// - The page's text area is the body's page size less its margins (Letter with margins
//   of one inch when the document names none). Blocks and table rows are never split:
//   one that does not fit below what the page holds starts the next page; a page break
//   ('\f') ends its page.
#include <algorithm>
#include <cmath>

#include "platform/office/WordState.h"
#include "platform/print/Fonts.h"

namespace kv::word {

namespace {

struct PageGeometry {
    double widthPt = (12240 - 2880) / 20.0;
    double heightPt = (15840 - 2880) / 20.0;
};

PageGeometry Geometry(const DocState& doc) {
    PageGeometry g;
    pugi::xml_document d;
    if (doc.sectPr.empty() || !d.load_string(doc.sectPr.c_str())) return g;
    pugi::xml_node s = d.document_element();
    pugi::xml_node size = ChildNamed(s, "pgSz"), margin = ChildNamed(s, "pgMar");
    const int w = size.attribute("w:w").as_int(12240), h = size.attribute("w:h").as_int(15840);
    const int left = margin.attribute("w:left").as_int(1440), right = margin.attribute("w:right").as_int(1440);
    const int top = std::abs(margin.attribute("w:top").as_int(1440));
    const int bottom = std::abs(margin.attribute("w:bottom").as_int(1440));
    g.widthPt = std::max(1, w - left - right) / 20.0;
    g.heightPt = std::max(1, h - top - bottom) / 20.0;
    return g;
}

double WidthOf(DocState& doc, const RunFont& font, const std::string& text) {
    if (!doc.faces) doc.faces = std::make_unique<print::FaceSet>();
    ui::Font f;
    f.name = font.name;
    f.size = 100;  // measured at 100 points and scaled, as sizes come in half points
    f.style.bold = font.bold;
    f.style.italic = font.italic;
    return doc.faces->TextWidthPt(f, text) * font.halfPoints / 200.0;
}

double LineHeight(DocState& doc, const Para& p) {
    int most = FontOf(doc, RunPropertiesAt(p, 0)).halfPoints;
    for (const Inline& i : p.inlines)
        if (!i.raw) most = std::max(most, FontOf(doc, i.xml).halfPoints);
    return 1.2 * most / 2.0;
}

double Spacing(const Para& p) {
    pugi::xml_document d;
    if (p.pPr.empty() || !d.load_string(p.pPr.c_str())) return 0;
    pugi::xml_node s = ChildNamed(d.document_element(), "spacing");
    return (s.attribute("w:before").as_int(0) + s.attribute("w:after").as_int(0)) / 20.0;
}

double ParagraphHeight(DocState& doc, const Para& p, double widthPt) {
    return LinesOf(doc, p, widthPt) * LineHeight(doc, p) + Spacing(p);
}

double BlocksHeight(DocState& doc, const Blocks& blocks, double widthPt);

double RowHeight(DocState& doc, const TableData& t, const RowData& r) {
    double content = 0;
    for (std::size_t c = 0; c < r.cells.size(); ++c)
        content = std::max(content, BlocksHeight(doc, r.cells[c].blocks, CellTextWidth(t, r, c) / 20.0));
    const double rule = r.height / 20.0;
    if (r.heightRule == kHeightExactly) return rule;
    if (r.heightRule == kHeightAtLeast) return std::max(rule, content);
    return content;
}

double BlocksHeight(DocState& doc, const Blocks& blocks, double widthPt) {
    double h = 0;
    for (const BlockPtr& b : blocks) {
        if (b->kind == Block::Kind::Paragraph) h += ParagraphHeight(doc, b->paragraph, widthPt);
        else if (b->kind == Block::Kind::Table)
            for (const RowData& r : b->table.rows) h += RowHeight(doc, b->table, r);
    }
    return h;
}

class Pager {
public:
    Pager(DocState& doc, DocState::PageMap& map) : fDoc(doc), fMap(map), fGeometry(Geometry(doc)) {
        map.starts.assign(1, {0, 1});
    }

    void Place(int position, double height) {
        if (fUsed > 0 && fUsed + height > fGeometry.heightPt) NewPage(position);
        fUsed += height;
    }

    void Layout() {
        int at = 0;
        for (const BlockPtr& b : fDoc.body) {
            if (b->kind == Block::Kind::Paragraph) LayoutParagraph(b->paragraph, at);
            else if (b->kind == Block::Kind::Table) {
                int p = at;
                for (const RowData& r : b->table.rows) {
                    Place(p, RowHeight(fDoc, b->table, r));
                    p += Length(r);
                }
            }
            at += Length(*b);
        }
    }

private:
    void NewPage(int position) {
        fMap.starts.emplace_back(position, fMap.starts.back().second + 1);
        fUsed = 0;
    }

    // Each piece between page breaks is placed on its own.
    void LayoutParagraph(const Para& p, int at) {
        const std::string text = p.Text();
        std::size_t from = 0;
        while (true) {
            const std::size_t brk = text.find('\f', from);
            Para piece;
            piece.pPr = p.pPr;
            int offset = 0;
            for (const Inline& i : p.inlines) {
                if (i.raw) continue;
                const int len = static_cast<int>(i.text.size());
                const int lo = std::max<int>(offset, static_cast<int>(from));
                const int hi = std::min<int>(offset + len, brk == std::string::npos ? offset + len : static_cast<int>(brk));
                if (lo < hi) piece.inlines.push_back(Inline{false, i.xml, i.text.substr(lo - offset, hi - lo), i.wrap});
                offset += len;
            }
            Place(at + static_cast<int>(from), ParagraphHeight(fDoc, piece, fGeometry.widthPt));
            if (brk == std::string::npos) return;
            NewPage(at + static_cast<int>(brk) + 1);
            from = brk + 1;
        }
    }

    DocState& fDoc;
    DocState::PageMap& fMap;
    PageGeometry fGeometry;
    double fUsed = 0;
};

const DocState::PageMap& Pages(DocState& doc) {
    if (!doc.pages) doc.pages = std::make_unique<DocState::PageMap>();
    if (doc.pages->version != doc.version) {
        Pager(doc, *doc.pages).Layout();
        doc.pages->version = doc.version;
    }
    return *doc.pages;
}

}  // namespace

int LinesOf(DocState& doc, const Para& p, double widthPt) {
    if (widthPt < 0) widthPt = Geometry(doc).widthPt;
    int lines = 1;
    double used = 0;
    auto word = [&](double w) {
        if (used > 0 && used + w > widthPt) {
            ++lines;
            used = 0;
        }
        // A word wider than the line runs over as many lines as it needs.
        while (w > widthPt && widthPt > 0) {
            ++lines;
            w -= widthPt;
        }
        used += w;
    };
    for (const Inline& i : p.inlines) {
        if (i.raw) continue;
        const RunFont& font = FontOf(doc, i.xml);
        std::string pending;
        auto flush = [&] {
            if (!pending.empty()) word(WidthOf(doc, font, pending));
            pending.clear();
        };
        for (char c : i.text) {
            if (c == '\v' || c == '\f') {
                flush();
                ++lines;
                used = 0;
            } else if (c == ' ' || c == '\t') {
                flush();
                used += WidthOf(doc, font, std::string(1, c == '\t' ? ' ' : c)) * (c == '\t' ? 4 : 1);
            } else {
                pending.push_back(c);
            }
        }
        flush();
    }
    return lines;
}

int RowLines(DocState& doc, const TableData& table, const RowData& row) {
    int most = 1;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
        int lines = 0;
        const double width = CellTextWidth(table, row, c) / 20.0;
        for (const BlockPtr& b : row.cells[c].blocks) {
            if (b->kind == Block::Kind::Paragraph) lines += LinesOf(doc, b->paragraph, width);
            else if (b->kind == Block::Kind::Table)
                for (const RowData& r : b->table.rows) lines += RowLines(doc, b->table, r);
        }
        most = std::max(most, lines);
    }
    return most;
}

int PageOf(DocState& doc, int position) {
    const auto& starts = Pages(doc).starts;
    int page = 1;
    for (const auto& [start, number] : starts) {
        if (start > position) break;
        page = number;
    }
    return page;
}

int PageCount(DocState& doc) { return Pages(doc).starts.back().second; }

}  // namespace kv::word
