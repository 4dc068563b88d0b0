// Drawing one control of the layout as components of the page, and filling the rows of
// a grid while the file is written: title rows from the title lines, data rows from the
// data lines of its source or from the transaction's grid, with the cell lines that
// join a wrapped value's lines and close the grid.
#include <filesystem>

#include "documents/uPDFPrint.h"
#include "documents/uPDFPrint_layout.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uStoreData.h"

namespace kv {

using namespace pdflayout;

namespace {

// Accepts true or false in any letter case, with blanks around it. A missing, empty or other value
// throws, so ask only for attributes the layout must carry.
bool BoolAttr(pugi::xml_node C, const char* name) {
    const std::string text = Trim(Attr(C, name));
    if (text.empty()) throw EConvertError(std::string("The control ") + Attr(C, "name") + " has no " + name + " value");
    if (SameText(text, "true")) return true;
    if (SameText(text, "false")) return false;
    throw EConvertError("'" + text + "' is not a valid boolean value for " + name + " of " + Attr(C, "name"));
}

// The font of a text or label; the colour text is checked here, so a bad one ends the document.
ui::Font ControlFont(pugi::xml_node C, bool withStyle) {
    ui::Font font;
    const std::string face = Attr(C, "fontname");
    font.name = face == "fnFixedWidth" ? "Courier New" : face == "fnTimesRoman" ? "Times New Roman" : "Arial";
    font.size = 12;
    if (IntAttr(C, "fontsize") > 0) font.size = IntAttr(C, "fontsize");
    font.color = "clBlack";
    if (!Attr(C, "fontcolor").empty()) font.color = Attr(C, "fontcolor");
    ui::StringToColor(font.color);
    // Only DrawText asks for the style, so bold and italic are mandatory for a textbox but not for
    // a grid.
    if (withStyle) {
        font.style.bold = BoolAttr(C, "bold");
        font.style.italic = BoolAttr(C, "italic");
    }
    return font;
}

template <class T>
T* AddTo(print::PdfComponent* parent, const std::string& name, int left, int top, int width, int height) {
    auto component = std::make_unique<T>(name);
    component->left = left, component->top = top, component->width = width, component->height = height;
    return parent->Add(std::move(component));
}

// The specific attribute decides as soon as it is present, and an empty one counts as not shown;
// showg is read only when it is missing.
bool LinesShown(pugi::xml_node C, const char* lines) {
    return SameText(C.attribute(lines) ? Attr(C, lines) : Attr(C, "showg"), "true");
}

// These letters go into column_Alignment. GridBeforePrintChild turns them back and reads anything
// but c and r as left, so both places must change together.
const char* AlignmentLetter(print::PdfAlignment a) {
    return a == print::PdfAlignment::Left ? "l" : a == print::PdfAlignment::Right ? "r" : "c";
}

}  // namespace

// Writes defaults into the layout node itself, so the drawing code below can read fonts and
// colours without handling empty ones. A type not handled here, or a grid without rows, cols or
// colnames, draws nothing.
void TPDFPrint::CreateControl(print::PdfComponent* panel, pugi::xml_node C) {
    for (const auto& [name, fallback] : {std::pair{"fontname", "fnArial"}, std::pair{"fontsize", "10"},
                                         std::pair{"fontcolor", "clBlack"}, std::pair{"linecolor", "clBlack"},
                                         std::pair{"titlecolor", "clBlack"}})
        if (Attr(C, name).empty()) SetAttr(C, name, fallback);
    if (Attr(C, "type") == "memo") SetAttr(C, "type", "textbox");

    if (IsType(C, "textbox")) {
        DrawText(panel, C);
    } else if (IsType(C, "box")) {
        // Boxes and images go onto active_pnl; the panel argument serves only text controls. The
        // name includes pgcount and the panel's name, so it changes with them.
        auto* box = AddTo<print::PdfRect>(active_pnl, Attr(C, "name") + IntToStr(pgcount) + active_pnl->name,
                                          IntAttr(C, "left"), IntAttr(C, "top"), IntAttr(C, "width"), IntAttr(C, "height"));
        box->lineColor = ui::StringToColor(Attr(C, "linecolor"));
        // A thick of 1 becomes a line width of 0, and 3 becomes 2.
        if (!Attr(C, "thick").empty()) box->lineWidth = IntAttr(C, "thick") - 1;
        if (!Attr(C, "linestyle").empty()) box->lineStyle = IntAttr(C, "linestyle");
        Trace("          Shape");
    } else if (IsType(C, "image")) {
        auto* image = AddTo<print::PdfImage>(active_pnl, Attr(C, "name") + active_pnl->name, IntAttr(C, "left"),
                                             IntAttr(C, "top") - 5, IntAttr(C, "width"), IntAttr(C, "height"));
        std::string file;
        // The first filled attribute wins, in the order field, constant, imgsource. A constant is
        // a path if that file exists; otherwise GetImage is asked with the control's name, not
        // with the constant.
        if (!Attr(C, "field").empty())
            file = GetFieldImage(Attr(C, "field"));
        else if (!Attr(C, "constant").empty())
            file = std::filesystem::exists(Attr(C, "constant")) ? Attr(C, "constant") : GetImage(Attr(C, "name"));
        else if (!Attr(C, "imgsource").empty())
            file = GetSourceImage(Attr(C, "imgsource"));
        if (!file.empty()) image->picture = print::LoadPdfPicture(file);
        Trace("          Image");
    } else if (IsType(C, "grid") && !Attr(C, "rows").empty()) {
        if (Attr(C, "showemptyg").empty()) SetAttr(C, "showemptyg", "true");
        // SetGridRowCounts stores rows with the title rows included, so equality means that there
        // is no data: 2 title rows and no data line give 2 and 2, and the grid is left out.
        if (SameText(Attr(C, "showemptyg"), "false") && IntAttr(C, "rows") == IntAttrOr0(C, "trcount")) return;
        if (!Attr(C, "cols").empty() && !Attr(C, "colnames").empty()) DrawGrid(C);
    }
}

void TPDFPrint::DrawText(print::PdfComponent* panel, pugi::xml_node C) {
    const int left = IntAttr(C, "left"), top = IntAttr(C, "top"), height = IntAttr(C, "height"),
              width = IntAttr(C, "width");
    const ui::Font font = ControlFont(C, true);
    const std::string al = Attr(C, "al"), constant = Attr(C, "constant");
    const bool border = SameText(Attr(C, "border"), "true");
    print::PdfComponent* shown = nullptr;
    if (al.empty() || SameText(al, "left")) {
        auto* text = AddTo<print::PdfText>(panel, Attr(C, "name"), left, top, width, height);
        text->font = font;
        text->text = constant;
        shown = text;
    } else {
        auto* label = AddTo<print::PdfLabel>(panel, Attr(C, "name"), left, top, width, height);
        label->font = font;
        // Zero amounts print as nothing in a one-line field (the text carries the blank
        // that expanding its braces leaves at its end).
        const std::string shownText = Trim(constant);
        if (shownText != "0" && shownText != "00" && shownText != ".00" && shownText != ".0") label->caption = constant;
        label->alignment = SameText(al, "right") ? print::PdfAlignment::Right : print::PdfAlignment::Center;
        shown = label;
    }
    if (border) {
        // The frame copies the control's place before the control is moved. Both kinds then go
        // down by 1; a PdfText also goes 1 to the right, while a label gets a frame 1 wider
        // instead.
        const bool wrapping = dynamic_cast<print::PdfText*>(shown) != nullptr;
        auto* frame = AddTo<print::PdfRect>(active_pnl, "B" + gf().GetNumber(), shown->left, shown->top,
                                            shown->width + (wrapping ? 0 : 1), shown->height);
        frame->lineColor = ui::StringToColor(Attr(C, "linecolor"));
        shown->left = frame->left + (wrapping ? 1 : 0);
        shown->top = frame->top + 1;
    }
    Trace("          " + Attr(C, "name") + "= " + constant);
}

// Appends one entry per grid to several parallel lists and builds one set of cell components per
// column. The shared index is stored in grid_count_pos under the grid's name, and GridBeforePrint
// looks it up there, so a list extended here must grow for every grid drawn.
void TPDFPrint::DrawGrid(pugi::xml_node C) {
    // The column count comes first and the names follow, as in 3,code,name,amount;
    // GridBeforePrintChild splits the text in that order.
    Grid_props.Add(Attr(C, "cols") + "," + Attr(C, "colnames"));
    Grid_Start_Pos.Add(Attr(C, "startrow"));
    Grid_Title.Add(Attr(C, "heading"));
    grid_title_color.Add(Attr(C, "titlecolor"));
    grid_count_pos.Add(Attr(C, "name") + "=" + IntToStr(Grid_props.Count() - 1));
    if (Attr(C, "headline").empty()) SetAttr(C, "headline", "true");
    grid_title_rcount.Add(Attr(C, "trcount") + (SameText(Attr(C, "headline"), "true") ? ",1" : ",0"));

    const int rows = IntAttr(C, "rows"), rowheight = IntAttr(C, "rowheight");
    auto* grid = AddTo<print::PdfGridPanel>(active_pnl, Attr(C, "name"), IntAttr(C, "left"), IntAttr(C, "top"),
                                            IntAttr(C, "width"), rows * rowheight);
    grid->rowCount = rows;
    grid->tag = Attr(C, "datasource").empty() ? 0 : 1;
    grid_Data_source.Add(Attr(C, "datasource"));
    // The callbacks hold a pointer to this object, so it must still exist when the grid is
    // printed.
    grid->BeforePrint = [this](print::PdfGridPanel& g) { GridBeforePrint(g); };
    grid->BeforePrintChild = [this](print::PdfGridPanel& g, int row) { GridBeforePrintChild(g, row); };
    grid->AfterPrint = [this](print::PdfGridPanel& g) { GridAfterPrint(g); };

    const ui::Font font = ControlFont(C, false);
    const ui::TColor line = ui::StringToColor(Attr(C, "linecolor"));
    const ui::TColor horizontal = LinesShown(C, "showhg") ? line : ui::clWhite;
    const ui::TColor vertical = LinesShown(C, "showvg") ? line : ui::clWhite;
    const bool noVertical = SameText(C.attribute("showvg") ? Attr(C, "showvg") : Attr(C, "showg"), "false");
    const std::vector<std::string> widths = CommaItems(Attr(C, "colwidths")), types = CommaItems(Attr(C, "coltypes"));
    const std::string name = Attr(C, "name");
    std::vector<TGridColumn>& columns = fGridColumns[grid];
    int x = 2, total = 0;
    for (int i = 0; i < IntAttr(C, "cols"); ++i) {
        const std::string n = IntToStr(i);
        int W = 0;
        // Each column up to cols needs a whole number in colwidths; a missing or unreadable one
        // ends the drawing.
        if (static_cast<std::size_t>(i) >= widths.size() || !TryStrToInt(Trim(widths[i]), W))
            throw EConvertError("The grid " + name + " has no width for its column " + IntToStr(i + 1));
        const std::string t = static_cast<std::size_t>(i) < types.size() ? types[i] : "";
        TGridColumn column;
        column.label = AddTo<print::PdfLabel>(grid, name + "_" + n, x, 0, W, rowheight);
        column.label->caption = column.label->name;
        column.label->font = font;
        column.label->alignment = SameText(t, "n") ? print::PdfAlignment::Right : print::PdfAlignment::Left;
        // Neighbouring cells overlap by 1. With widths 50 and 60 the first box starts at 0 and is
        // 52 wide, x moves from 2 to 53, and the second box starts at 51, where the first column's
        // right line also stands (2 + 50 - 1).
        column.box = AddTo<print::PdfRect>(grid, name + "_b_" + n, x - 2, 0, W + 2, rowheight + 1);
        column.box->lineColor = horizontal;
        // Without vertical lines the left line starts 1 lower, so its white leaves the line at the
        // top of the cell whole.
        column.leftLine = AddTo<print::PdfRect>(grid, name + "_bl_" + n, x - 2, noVertical ? 1 : 0, 1,
                                                noVertical ? rowheight : rowheight + 1);
        column.leftLine->lineColor = vertical;
        column.bottom = AddTo<print::PdfRect>(grid, name + "_bb_" + n, x - 2, rowheight, W + 2, 1);
        column.bottom->lineColor = horizontal;
        column.rightLine = AddTo<print::PdfRect>(grid, name + "_br_" + n, x + W - 1, 0, 1, rowheight + 1);
        column.rightLine->lineColor = vertical;
        for (print::PdfRect* r : {column.box, column.leftLine, column.bottom, column.rightLine}) r->lineWidth = 0;
        column.leftLine->BringToFront();
        if (column.label->alignment == print::PdfAlignment::Right) column.label->left -= 2;
        column.label->top = column.box->top + 2;
        columns.push_back(column);
        x += W + 2 - 1;
        total += W;
    }
    grid->width = total + 10;
    Trace("          Table");
}

// Prepares what GridBeforePrintChild reads for this grid: the index into DrawGrid's lists, the row
// counters and, with a data source, its data, title and footer lines. It must therefore run before
// the first row.
void TPDFPrint::GridBeforePrint(print::PdfGridPanel& grid) {
    title_row = 0;
    tot_print_row = 0;
    GridCount = StrToInt(grid_count_pos.Values(grid.name));
    current_row = StrToInt(Trim(Grid_Start_Pos[GridCount]));
    if (grid.tag <= 0) return;
    const std::string ds = LowerCase(grid_Data_source[GridCount]);
    FromSQLGridResultSet.clear();
    for (const TPdfDataLine& line : FromSQLResultSet)
        if (line.source == ds) FromSQLGridResultSet.push_back(line);
    g_curr_titles.clear();
    for (const TPdfTitleLine& line : grid_titles)
        if (line.source == ds) g_curr_titles.push_back(line);
    g_curr_foot.clear();
    for (const TPdfFootLine& line : grid_foot)
        if (line.source == ds) g_curr_foot.push_back(line);
}

// Refills the one set of cell components for the next row. The position comes from title_row,
// current_row and tot_print_row and not from the row argument, so rows must be requested once each
// and in order.
void TPDFPrint::GridBeforePrintChild(print::PdfGridPanel& grid, int row) {
    const int G = GridCount;
    const std::vector<std::string> props = CommaItems(Grid_props[G]);
    const int n = props.empty() ? 0 : StrToInt(Trim(props[0]));
    const std::vector<std::string> names(props.begin() + (props.empty() ? 0 : 1), props.end());
    const std::vector<std::string> rcount = CommaItems(grid_title_rcount[G]);
    title_rows = rcount.empty() ? 0 : StrToInt(Trim(rcount[0]));
    const bool heavy = rcount.size() > 1 && !rcount[1].empty() && rcount[1][0] == '1';

    // title_row keeps counting through the data rows: with 2 title rows, 0 and 1 are titles, 2 is
    // the first data row and higher values are later ones. The line tests below depend on this.
    const bool titleRow = title_row < title_rows;
    const TPdfTitleLine* title = titleRow && title_row < static_cast<int>(g_curr_titles.size()) ? &g_curr_titles[title_row] : nullptr;
    pline = titleRow ? (title && title->first ? "T" : "F") : "T";
    std::vector<TGridColumn>& columns = fGridColumns.at(&grid);
    for (int i = 0; i < n && i < static_cast<int>(columns.size()); ++i) {
        TGridColumn& col = columns[i];
        const std::string name = i < static_cast<int>(names.size()) ? names[i] : "";
        std::string value;
        if (titleRow)
            value = title && i < static_cast<int>(title->cells.size()) ? title->cells[i] : "";
        else if (grid.tag <= 0)
            value = storedata->GetFieldValue(name, current_row);
        else
            value = GetGridValue(name, current_row);
        col.label->caption = value;
        // Both lists grow on every row, but only their first n entries are read. Index i therefore
        // gives the alignment and colour of the first row, stored before the title style
        // overwrites them.
        column_Alignment.Add(AlignmentLetter(col.label->alignment));
        column_color.Add(col.label->font.color);
        if (titleRow) {
            col.label->alignment = print::PdfAlignment::Center;
            col.label->font.style.bold = true;
            col.label->font.color = grid_title_color[G];
        } else {
            const std::string a = column_Alignment[i];
            col.label->alignment = a == "c" ? print::PdfAlignment::Center
                                   : a == "r" ? print::PdfAlignment::Right
                                              : print::PdfAlignment::Left;
            if (a == "r") {
                // A value that InsertCommas rejects is printed unchanged between the same blanks.
                try {
                    col.label->caption = " " + gf().InsertCommas(value) + " ";
                } catch (const Exception&) {
                    col.label->caption = " " + value + " ";
                }
            }
            col.label->font.style.bold = false;
            col.label->font.color = column_color[i];
        }
        // The first row records the colours found on the components. bcolor, bbcolor and blcolor
        // are the working set; b1color, b2color and b3color are the copies that data rows return
        // to after black title lines.
        if (current_row == 0 || title_row == 0) {
            bcolor = b1color = col.box->lineColor;
            bbcolor = b2color = col.bottom->lineColor;
            blcolor = b3color = col.leftLine->lineColor;
        }
        if (heavy && titleRow) bcolor = bbcolor = ui::clBlack;
        if (heavy && !titleRow) bcolor = b1color, bbcolor = b2color, blcolor = b3color;
        // The components still carry the colours of the row before, so these are set again before
        // the special cases.
        col.box->lineColor = bcolor;
        col.bottom->lineColor = bbcolor;
        col.box->visible = col.bottom->visible = true;
        if ((title_row > title_rows && !IsRecordLine(current_row)) || (title_row <= title_rows && pline == "F")) {
            // The row carries the rest of the row above: no line between them.
            col.box->lineColor = col.bottom->lineColor = ui::clWhite;
            col.leftLine->lineColor = blcolor;
            col.leftLine->BringToFront();
        }
        // The first data row gets black lines here, which sets it off from the title rows.
        if (heavy && title_row == title_rows) col.box->lineColor = col.bottom->lineColor = ui::clBlack;
        // The closing row is the one that reaches the last data line or the grid's last row. With
        // startrow 1, 2 title rows and 5 lines, the data rows have current_row 3 to 7, and 7
        // reaches 5 + 2.
        if (current_row >= static_cast<int>(FromSQLGridResultSet.size()) + title_rows || grid.rowCount - 1 == tot_print_row) {
            // Before any grid with a data source there is no footer line: no closing line then.
            pfline = g_curr_foot.empty() ? "" : g_curr_foot[0].closing ? "T" : "F";
            if (pfline == "T") {
                col.bottom->lineColor = ui::clBlack;
                col.bottom->BringToFront();
            } else {
                col.bottom->lineColor = ui::clWhite;
                col.leftLine->BringToFront();
            }
        }
    }
    // Every column above reads these counters, so they move only once the whole row is done;
    // current_row counts title rows too.
    ++title_row;
    ++current_row;
    ++tot_print_row;
}

void TPDFPrint::GridAfterPrint(print::PdfGridPanel& grid) {
    ++GridCount;
    // Entries left here would be read at index i as the alignment and colours of the next grid.
    column_Alignment.Clear();
    column_color.Clear();
}

}  // namespace kv
