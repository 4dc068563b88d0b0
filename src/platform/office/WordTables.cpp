// Tables of the document layer: counting and picking them by range, their rows and
// cells, adding and deleting rows, deleting a table. A handle holds its table weakly:
// once the table is gone, every call on the handle raises.
//
//   Tables(range) ──TablesTouching──▶ Table ──Rows / Cell(r, c)──▶ Range of a row or a cell
//   Row.Delete / Rows.Add / Table.Delete ──▶ body changed, ranges moved (DocState::Edited)
#include "platform/office/WordState.h"

namespace kv::word {

namespace {

// The bare pointer is kept alive by the document's tree alone, so it holds only until the table is
// removed; each member resolves its handle anew.
struct Located {
    Block* block;
    int start;
};

// A block can outlive its place in the body while something else still owns it, so a successful
// lock is not enough: StartOf must find it in the tree as well.
Located Resolve(DocState& doc, const std::weak_ptr<Block>& weak) {
    std::shared_ptr<Block> block = weak.lock();
    const int start = block ? StartOf(doc.body, block.get()) : -1;
    if (start < 0) throw EWordError("The table is no longer in the document");
    return {block.get(), start};
}


// `index` is the number of rows to skip, counted from 0, while handles count from 1. For a table
// at 20 with rows of length 6 and 4, index 1 gives 26.
int RowStart(const TableData& t, int start, int index) {
    for (int i = 0; i < index; ++i) start += Length(t.rows[static_cast<std::size_t>(i)]);
    return start;
}

void CheckRow(const TableData& t, int row) {
    if (row < 1 || row > static_cast<int>(t.rows.size()))
        throw EWordError("The table has no row " + std::to_string(row) + " (it has " + std::to_string(t.rows.size()) +
                         ")");
}

// The twips a cell's text may use: its width less the usual cell margins of 108 twips a side.
int CellWidth(const TableData& t, const RowData& r, std::size_t column) {
    const CellData& c = r.cells[column];
    if (c.width > 0) return c.width;
    std::size_t grid = 0;
    // Earlier cells may span several grid columns, so the cell's number is not its grid column:
    // behind a cell of span 2, the second cell starts at grid column 2. A grid that is too short
    // adds only the columns it has.
    for (std::size_t i = 0; i < column; ++i) grid += static_cast<std::size_t>(r.cells[i].span);
    int w = 0;
    for (int i = 0; i < c.span && grid + static_cast<std::size_t>(i) < t.gridCols.size(); ++i)
        w += t.gridCols[grid + static_cast<std::size_t>(i)];
    return w;
}

// Only the first paragraph serves as the model, and its text is left out. Cells without a direct
// paragraph give one without properties.
Para EmptyLike(const Blocks& blocks) {
    for (const BlockPtr& b : blocks)
        if (b->kind == Block::Kind::Paragraph) {
            // Text written into the new cell later takes the format of the cell's first run.
            const std::string rPr = RunPropertiesAt(b->paragraph, 0);
            return Para{rPr.empty() ? b->paragraph.pPr : WithProperty(b->paragraph.pPr, "w:pPr", "rPr", rPr), {}};
        }
    return {};
}

}  // namespace

// Never below 0: a cell of 2340 twips leaves 2124 for text, one of 200 leaves none.
int CellTextWidth(const TableData& t, const RowData& r, std::size_t column) {
    return std::max(0, CellWidth(t, r, column) - 2 * 108);
}

// ---- Tables

int Tables::Count() const { return static_cast<int>(TablesTouching(fDoc->body, fFrom, fTo).size()); }

// The tables are looked up again at each call, so an index holds only until an edit adds or
// removes a table in the range.
Table Tables::Item(int index) const {
    const auto tables = TablesTouching(fDoc->body, fFrom, fTo);
    if (index < 1 || index > static_cast<int>(tables.size()))
        throw EWordError("The range has no table " + std::to_string(index) + " (it has " +
                         std::to_string(tables.size()) + ")");
    return Table(fDoc, tables[static_cast<std::size_t>(index - 1)].block);
}

Table Tables::Add(const Range& where, int rows, int columns) {
    if (rows < 1 || columns < 1) throw EWordError("A table needs at least one row and one column");
    auto block = std::make_shared<Block>();
    block->kind = Block::Kind::Table;
    TableData& t = block->table;
    t.tblPr = "<w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
              "<w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" w:sz=\"4\"/>"
              "<w:bottom w:val=\"single\" w:sz=\"4\"/><w:right w:val=\"single\" w:sz=\"4\"/>"
              "<w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/>"
              "</w:tblBorders></w:tblPr>";
    // Columns share the text width of a page of 12240 twips with margins of 1440.
    const int width = (12240 - 2 * 1440) / columns;
    t.tblGrid = "<w:tblGrid>";
    for (int c = 0; c < columns; ++c) {
        // The division drops its remainder: three columns get 3120 twips each, seven get 1337 and
        // leave one twip of the 9360 unused.
        t.gridCols.push_back(width);
        t.tblGrid += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
    }
    t.tblGrid += "</w:tblGrid>";
    for (int r = 0; r < rows; ++r) {
        RowData row;
        for (int c = 0; c < columns; ++c) {
            CellData cell;
            // The width is stored twice, as the number the layout code reads and inside the cell's
            // XML properties; the two must agree.
            cell.width = width;
            cell.tcPr = "<w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>";
            // WordprocessingML requires a paragraph in each cell, so an empty cell still gets one.
            cell.blocks.push_back(NewParagraph({}));
            row.cells.push_back(std::move(cell));
        }
        t.rows.push_back(std::move(row));
    }
    Clip clip;
    clip.blocks.push_back(block);
    // Going through the paste path replaces the given range and gives back the position where the
    // table now starts.
    const int placed = PasteClip(*fDoc, where.Start(), where.End(), clip).first;
    // The clip was copied in: hand out the table that now stands there.
    const auto tables = TablesTouching(fDoc->body, placed, placed);
    // More than one table can touch that position, such as one around the new table, so the row
    // count helps to pick it out.
    for (const TableAt& at : tables)
        if (at.block->kind == Block::Kind::Table && at.block->table.rows.size() == static_cast<std::size_t>(rows))
            return Table(fDoc, at.block);
    throw EWordError("The new table could not be placed");
}

// ---- Rows

int Rows::Count() const { return static_cast<int>(Resolve(*fDoc, fTable).block->table.rows.size()); }

// The index is checked now, but the handle stores only the number, so row members check it again
// when they are used.
Row Rows::Item(int index) const {
    CheckRow(Resolve(*fDoc, fTable).block->table, index);
    return Row(fDoc, fTable, index);
}

// Puts a row before the given one, with its formatting but none of its text. Handles hold row
// numbers, so afterwards `before` names the new row, as the returned handle does.
Row Rows::Add(const Row& before) {
    const Located at = Resolve(*fDoc, fTable);
    const TablesChanging changing(fDoc->body, at.start);
    TableData& t = at.block->table;
    CheckRow(t, before.Index());
    // A reference into the row vector: it must not be used after the insert below, which may move
    // the rows in memory.
    const RowData& model = t.rows[static_cast<std::size_t>(before.Index() - 1)];
    RowData row;
    row.tblPrEx = model.tblPrEx;
    row.trPr = model.trPr;
    row.heightRule = model.heightRule;
    row.height = model.height;
    row.wrap = model.wrap;
    for (const CellData& c : model.cells) {
        CellData cell;
        cell.tcPr = c.tcPr;
        cell.width = c.width;
        cell.span = c.span;
        cell.wrap = c.wrap;
        cell.blocks.push_back(NewParagraph(EmptyLike(c.blocks)));
        row.cells.push_back(std::move(cell));
    }
    const int start = RowStart(t, at.start, before.Index() - 1);
    // Measured before the row is moved into the table, since the moved-from row no longer holds
    // its cells.
    const int added = Length(row);
    t.rows.insert(t.rows.begin() + before.Index() - 1, std::move(row));
    // Ranges at or behind the insertion point make room: with the row placed at 26 and a length of
    // 3, a range starting at 26 now starts at 29.
    fDoc->Edited(start, start, added);
    return Row(fDoc, fTable, before.Index());
}

int Row::HeightRule() const {
    const TableData& t = Resolve(*fDoc, fTable).block->table;
    CheckRow(t, fIndex);
    return t.rows[static_cast<std::size_t>(fIndex - 1)].heightRule;
}

Range Row::GetRange() const {
    const Located at = Resolve(*fDoc, fTable);
    CheckRow(at.block->table, fIndex);
    const int start = RowStart(at.block->table, at.start, fIndex - 1);
    return Range(fDoc->NewRange(start, start + Length(at.block->table.rows[static_cast<std::size_t>(fIndex - 1)])));
}

void Row::Delete() {
    const Located at = Resolve(*fDoc, fTable);
    const TablesChanging changing(fDoc->body, at.start);
    TableData& t = at.block->table;
    CheckRow(t, fIndex);
    // Removing the last row removes the whole table, so that no table without rows stays in the
    // body.
    if (t.rows.size() == 1) {
        Table(fDoc, fTable).Delete();
        return;
    }
    // Start and length must be taken while the row still exists. For a row at 26 of length 4, a
    // position at 35 then moves to 31 and one at 28, inside the row, goes to 26.
    const int start = RowStart(t, at.start, fIndex - 1);
    const int length = Length(t.rows[static_cast<std::size_t>(fIndex - 1)]);
    t.rows.erase(t.rows.begin() + fIndex - 1);
    fDoc->Edited(start, start + length, -length);
}

// ---- Cells and tables

Range Cell::GetRange() const {
    const Located at = Resolve(*fDoc, fTable);
    const TableData& t = at.block->table;
    CheckRow(t, fRow);
    const RowData& row = t.rows[static_cast<std::size_t>(fRow - 1)];
    int start = RowStart(t, at.start, fRow - 1);
    // Positions run cell after cell within a row, so the lengths of the cells to the left are
    // added to the row's start.
    for (int c = 0; c < fColumn - 1; ++c) start += Length(row.cells[static_cast<std::size_t>(c)]);
    return Range(fDoc->NewRange(start, start + Length(row.cells[static_cast<std::size_t>(fColumn - 1)])));
}

// Widths are kept in twips, 20 to the point, so 2340 twips are 117 points.
double Cell::Width() const {
    const TableData& t = Resolve(*fDoc, fTable).block->table;
    const RowData& row = t.rows[static_cast<std::size_t>(fRow - 1)];
    return CellWidth(t, row, static_cast<std::size_t>(fColumn - 1)) / 20.0;
}

void Cell::SetWidth(double points) {
    const Located at = Resolve(*fDoc, fTable);
    TableData& t = at.block->table;
    CheckRow(t, fRow);
    RowData& row = t.rows[static_cast<std::size_t>(fRow - 1)];
    if (fColumn < 1 || fColumn > static_cast<int>(row.cells.size()))
        throw EWordError("Row " + std::to_string(fRow) + " of the table has no cell " + std::to_string(fColumn));
    // All checks stand before the first assignment, so a refused call leaves the table as it was.
    if (points < 0) throw EWordError("A cell cannot be " + std::to_string(points) + " points wide");
    CellData& cell = row.cells[static_cast<std::size_t>(fColumn - 1)];
    // Adding 0.5 rounds to the nearest twip: 100.03 points are 2000.6 twips and become 2001.
    cell.width = static_cast<int>(points * 20 + 0.5);
    cell.tcPr = WithProperty(cell.tcPr.empty() ? "<w:tcPr></w:tcPr>" : cell.tcPr, "w:tcPr", "tcW",
                             "<w:tcW w:w=\"" + std::to_string(cell.width) + "\" w:type=\"dxa\"/>");
    // The table's grid follows the cell, so that the column keeps the width where rows agree.
    if (cell.span == 1 && static_cast<std::size_t>(fColumn) <= t.gridCols.size() && row.cells.size() == t.gridCols.size()) {
        // The cell's number equals its grid column only when the row has one cell per grid column
        // and this cell spans one, which the condition demands. The grid's XML is then rebuilt
        // whole from the numbers to keep both alike.
        t.gridCols[static_cast<std::size_t>(fColumn - 1)] = cell.width;
        t.tblGrid = "<w:tblGrid>";
        for (int w : t.gridCols) t.tblGrid += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
        t.tblGrid += "</w:tblGrid>";
    }
    // No text position changes, so no range has to move, but line breaks depend on the width and
    // the document still has to be marked as changed.
    fDoc->Touch();
}

int Table::ColumnsCount() const { return Resolve(*fDoc, fTable).block->table.ColumnCount(); }

Cell Table::GetCell(int row, int column) const {
    const Table& self = *this;
    const word::TableData& t = Resolve(*self.fDoc, self.fTable).block->table;
    CheckRow(t, row);
    // Counted in the asked row itself, because merged cells can give rows of one table different
    // numbers of cells.
    const int columns = static_cast<int>(t.rows[static_cast<std::size_t>(row - 1)].cells.size());
    if (column < 1 || column > columns)
        throw EWordError("Row " + std::to_string(row) + " of the table has no cell " + std::to_string(column) +
                         " (it has " + std::to_string(columns) + ")");
    return Cell(fDoc, fTable, row, column);
}

Range Table::GetRange() const {
    const Located at = Resolve(*fDoc, fTable);
    return Range(fDoc->NewRange(at.start, at.start + Length(*at.block)));
}

void Table::Delete() {
    const Located at = Resolve(*fDoc, fTable);
    const TablesChanging changing(fDoc->body, at.start);
    // A nested table stands in the blocks of a cell, not in the body's own list, so the list that
    // directly holds it has to be found first.
    Blocks* container = ContainerOf(fDoc->body, at.block);
    // Taken before the erase, which may free the block; after it only the saved start and length
    // are used.
    const int length = Length(*at.block);
    std::erase_if(*container, [&](const BlockPtr& b) { return b.get() == at.block; });
    fDoc->Edited(at.start, at.start + length, -length);
}

}  // namespace kv::word
