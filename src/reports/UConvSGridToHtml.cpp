/*
 * Writes a report's string grid as an HTML page, or as one HTML table for a spreadsheet when
 * IsSendToXL is set. SaveAsHtmlFile checks its input, measures the columns and runs the headings,
 * the table and the footers in that order, then saves the text gathered in Datalist. Each cell
 * passes through LookOf, which settles font and colour, and then HeadingCell, which builds the
 * markup. LookOf also leaves the cell's column record in coldata for the steps after it, so it has
 * to run first. Marks in the grid's last column tell total rows from value rows.
 */
#include "reports/UConvSGridToHtml.h"

#include "reports/uOmbrinQuery_codes.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/HtmlText.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Grid.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

const char* const kHeadingBackground = "#55519A";
const char* const kHeadingColour = "#FFFFFF";
const char* const kDataColour = "#000000";
const char* const kDarkRow = "#D9E3FC";
const char* const kLightRow = "#F1F1FF";
const char* const kFailure = "Unable to create a html file";

// These styles serve the heading and footer rows of the spreadsheet form only; the page form sets
// its colours through font elements.
const char* const kBlue16 = " style=\"color:blue;font-family:Calibri;font-size:16px\" ";
const char* const kOrange13 = " style=\"color:orange;font-family:Calibri;font-size:13px\" ";
const char* const kOrange12 = " style=\"color:orange;font-family:Calibri;font-size:12px\" ";
const char* const kOrange16 = " style=\"color:orange;font-family:Calibri;font-size:16px\" ";
const char* const kBlue13 = " style=\"color:blue;font-family:Calibri;font-size:13px\" ";

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Case does not matter, so "RIGHT" gives "right". An empty or unknown setting, and "center"
// itself, give "center".
std::string AlignWord(const std::string& setting) {
    const std::string lower = LowerCase(setting);
    return lower == "left" || lower == "right" ? lower : "center";
}

// A font size as cells show it: small sizes are raised to a readable 11 pixels.
int ShownSize(int size) { return size < 9 ? 11 : size + 3; }

// Built once, on the first call. It supplies row heights and the column width when the converter
// was given a grid that is not a ui::Grid and so has none to ask for.
const ui::Grid& DefaultGrid() {
    static const ui::Grid grid;
    return grid;
}

bool HasCellFonts(const TColData& col) { return reportcodes::HasElementChild(col.cellFont); }

// Data becomes text of the page: escaped first, so that the blanks turned into "&nbsp;"
// afterwards are never escaped again.
std::string CellText(const std::string& text, bool blanksAsSpaces) {
    if (text.empty()) return "&nbsp;";
    const std::string escaped = HtmlEscape(text);
    return blanksAsSpaces ? StringReplace(escaped, " ", "&nbsp;", rfReplaceAll) : escaped;
}

}  // namespace

TConvertStrGridToHTML::TConvertStrGridToHTML() = default;
TConvertStrGridToHTML::~TConvertStrGridToHTML() = default;

// The converter's own store goes before the report's. With neither one this throws, which is why
// the failure path of SaveAsHtmlFile wraps its trace call in a second try.
TGeneralFunctions& TConvertStrGridToHTML::gf() const {
    TKvProvider* store = KvProvider ? KvProvider : iview ? iview->KvProvider : nullptr;
    if (!store) throw Exception("The grid converter has no structure store");
    return *store->dbm->gf;
}

// ---- The file

void TConvertStrGridToHTML::SaveAsHtmlFile(const std::string& QName, const std::string& FileName) {
    QueryName = QName;
    if (QueryCaption.empty()) QueryCaption = QueryName;
    Datalist = std::make_unique<TStringList>();
    try {
        if (!iview) throw Exception("No report object (iview) is given to write the grid of " + QName);
        if (!FStringGrid) throw Exception("No grid is given to write the report " + QName);
        const ui::StringGrid& grid = *FStringGrid;
        // Column 0 is not exported, grid column c shows Cols[c - 1], and the last column holds the
        // row markers. Three report columns therefore need a grid of at least five.
        const int needed = static_cast<int>(iview->Cols.size()) + 2;
        if (grid.ColCount() < needed)
            throw Exception("The grid of the report " + QName + " has " + IntToStr(grid.ColCount()) +
                            " columns; its column list and the marker column need " + IntToStr(needed));
        // The totals size the outer tables and the spans of heading and footer rows. With widths
        // 20, 80, 100 and -1, column 0 is skipped and the negative one left out, which gives
        // tWidth 180 and tColumns 2.
        tWidth = tColumns = 0;
        for (int c = 1; c < grid.ColCount(); ++c) {
            if (grid.ColWidth(c) < 0) continue;
            tWidth += grid.ColWidth(c);
            ++tColumns;
        }
        fPosition = 0;
        fMaximum = grid.RowCount();
        fBlueNext = false;
        Advance(3);
        WriteHeadings();
        Advance(2);
        WriteTable();
        Advance(2);
        SaveDatalist(FileName);
        Datalist.reset();
    } catch (const std::exception& e) {
        // The half-built page is dropped here and the finished one after saving, so no text stays
        // in memory in either case.
        Datalist.reset();
        try {
            gf().DoDebug().Msg(e.what());
        } catch (const std::exception&) {
            // Without a session there is no trace to write to; the failure is raised all the same.
        }
        // The caller gets this one fixed text whatever went wrong; the actual cause is only in the
        // trace.
        throw Exception(kFailure);
    }
}

// Writes UTF-16 with the low byte first, after the byte order mark FF FE. The whole file is put
// together in memory and handed over in one call, each entry ending in a carriage return and line
// feed.
void TConvertStrGridToHTML::SaveDatalist(const std::string& FileName) const {
    std::string bytes = "\xFF\xFE";
    const auto unit = [&bytes](char32_t u) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>((u >> 8) & 0xFF);
    };
    for (const std::string& entry : Datalist->Items())
        for (char32_t code : Utf8ToCodePoints(entry + "\r\n")) {
            if (code < 0x10000) {
                unit(code);
                continue;
            }
            // Code points above FFFF need two units. For 1F600 the remainder is F600: its upper
            // bits, 3D, give D83D and its lower ten bits, 200, give DE00.
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        }
    WriteFileAtomically(FileName, bytes);
}

// The position is counted even when no progress callback is set, so callers need not check for
// one.
void TConvertStrGridToHTML::Advance(int by) {
    fPosition += by;
    if (pgbar) pgbar(fPosition, fMaximum);
}

void TConvertStrGridToHTML::Status(const std::string& text) const {
    if (stbar) stbar(text);
}

// ---- Headings and footers

void TConvertStrGridToHTML::WriteHeadings() {
    Add("<html><head><style type=\"text/css\"> table {border-collapse: collapse;border-spacing:0;}td {min-width: "
        "2px;border-color: #000000;} .highlight td {border-right: 2px solid #FFFFFF; border-top: 0px solid "
        "#FFFFFF;border-bottom: 0px solid #FFFFFF;} td + td {border-left:0;}</style><title>" +
        QueryCaption + "</title></head><body >");
    Advance(1);
    const std::string align = AlignWord(HdrAlign);
    // This piece begins with the quote that closes the align value and stops before the quote that
    // closes colspan, so every use must put the alignment in front and a closing quote behind.
    const std::string span = "\" width=\"" + IntToStr(tWidth) + "\" height=\"24\" colspan=\"" + IntToStr(tColumns);
    if (IsSendToXL) {
        Status("Exporting headers...");
        // The spreadsheet form keeps headings, data and footers in one table. It is opened here,
        // and WriteTable closes it after the footers are written.
        Add("<table align=\"center\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" height=\"0\" "
            "style=\"border-collapse: collapse;\">");
    }
    const std::string withCaption = LowerCase(XlExpWithCaption);
    if (!iview->QueryCaption.empty() && (withCaption == "true" || withCaption == "t")) {
        if (IsSendToXL)
            Add("<tr><td align=\"center" + span + "\" " + kBlue16 + " ><b>" + QueryCaption + "</b></td></tr>");
        else
            Add("<center><h3 ><font color=\"Blue\"><u>" + QueryCaption + "</u></font></h3>");
    }
    if (IsSendToXL) {
        // Each heading is paired with its own style, and a blank one gives no row.
        const std::pair<const std::string*, const char*> rows[] = {
            {&Heading1, kBlue16}, {&Heading2, kOrange13}, {&Heading3, kOrange12}};
        for (const auto& [heading, style] : rows)
            if (!Trim(*heading).empty())
                Add("<tr><td align=\"" + align + span + "\" " + style + " ><b>" + *heading + "</b></td></tr>");
        // The return leaves the table open on purpose: the data rows follow in it.
        return;
    }
    Add("<table align=\"center\" border=\"0\" width=\"" + IntToStr(tWidth) + "\" height=\"0\" >");
    const std::string open = "<tr><td align=\"" + align + span + "\">";
    // On a page the first heading gets its row even when it is blank; the second and third are
    // left out when blank.
    Add(open + "<h4><font color=\"Orange\">" + Heading1 + "</font></h4></td></tr>");
    if (!Trim(Heading2).empty()) Add(open + "<h5><font color=\"Blue\">" + Heading2 + "</font></h5></td></tr>");
    if (!Trim(Heading3).empty()) Add(open + "<h6><font color=\"Orange\">" + Heading3 + "</font></h6></td></tr>");
    Add("</table>");
}

// In the spreadsheet form the rows go into the table that is still open, while the page form gets
// a separate table. WriteTable therefore calls this before closing the table in the one case and
// after closing it in the other.
void TConvertStrGridToHTML::WriteFooters() {
    const std::string align = AlignWord(FtrAlign);
    const std::string span = "\" width=\"" + IntToStr(tWidth) + "\" height=\"24\" colspan=\"" + IntToStr(tColumns);
    if (IsSendToXL) {
        Status("Exporting footers...");
        if (!Trim(Footer1).empty())
            Add("<tr><td align=\"" + align + span + "\" " + kOrange16 + "><b>" + Footer1 + "</b></td></tr>");
        if (!Trim(Footer2).empty())
            Add("<tr><td align=\"" + align + span + "\" " + kBlue13 + "><b>" + Footer2 + "</b></td></tr>");
        // Details ignore the footer alignment and are set to the left in both forms.
        if (showdetails) Add("<tr><td align=\"left" + span + "\" " + kBlue13 + ">" + Details + "</td></tr>");
        return;
    }
    Add("<table align=\"center\" border=\"0\" width=\"" + IntToStr(tWidth) + "\" height=\"0\" >");
    const std::string open = "<tr><td align=\"" + align + span + "\">";
    if (!Trim(Footer1).empty()) Add(open + "<h4><font color=\"Orange\">" + Footer1 + "</font></h4></td></tr>");
    if (!Trim(Footer2).empty()) Add(open + "<h5><font color=\"Blue\">" + Footer2 + "</font></h5></td></tr>");
    if (showdetails)
        Add("<tr><td align=\"left" + span + "\"><h5 align = \"Left\"><font color=\"Blue\">" + Details +
            "</font></h5></td></tr>");
    Add("</table>");
}

// ---- The table

void TConvertStrGridToHTML::WriteTable() {
    // A column without an alignment still takes its place, or every column after it would
    // take its neighbour's alignment.
    for (const std::string& alignment : iview->AlignmentList.Items())
        ColumnsDatatype += alignment.empty() ? ' ' : alignment[0];
    if (!IsSendToXL)
        Add(" <table align=\"center\" border=\"" + IntToStr(BorderSize) + "\" width=\"" + IntToStr(tWidth) +
            "\" height=\"0\">");
    // A pivot report builds its top heading from the column records, and that heading takes the
    // place of grid row 0, so the loop then starts at row 1.
    int first = 0;
    if (pivot >= 0) {
        WritePivotHeading();
        first = 1;
    }
    Advance(5);
    for (int r = first; r < FStringGrid->RowCount(); ++r) WriteRow(r);
    Advance(2);
    if (!IsSendToXL) Add(" </table>");
    WriteFooters();
    if (IsSendToXL) Add(" </table>");
    Add("</body>");
    Add("</html>");
}

// Writes one grid row. In the spreadsheet form the colour is left empty, which lets LookOf fill it
// from the column record; on a page it starts as the heading or the data colour.
void TConvertStrGridToHTML::WriteRow(int r) {
    const ui::StringGrid& grid = *FStringGrid;
    const bool heading = r < grid.fixedRows;
    std::string colour;
    if (IsSendToXL) {
        Status("Exporting row " + IntToStr(r + 1) + " of " + IntToStr(grid.RowCount()) +
               ". (Rowcount includes header row and total rows.)");
        Add("<tr>");
    } else if (heading) {
        Add(iview->bGroupHeader && r == 0 ? std::string("<tr bgcolor=") + kHeadingBackground + ">"
                                          : "<tr class=\"highlight\">");
        colour = kHeadingColour;
    } else {
        Add(std::string("<tr bgcolor=") + (fBlueNext ? kDarkRow : kLightRow) + ">");
        // Data rows take turns between the two backgrounds. Heading rows set the flag again below,
        // so the first data row after them is the dark one.
        fBlueNext = !fBlueNext;
        colour = kDataColour;
    }
    if (heading) fBlueNext = true;
    Advance(2);
    // The marks are raised to upper case because LookOf searches for "[GT]", "[ST]" and "[U]" in
    // that form.
    const std::string markers = UpperCase(grid.Cell(grid.ColCount() - 1, r));
    if (!IsSendToXL && heading && r == 0 && iview->bGroupHeader) {
        WriteGroupRow(r, colour);
    } else {
        for (int c = 1; c < grid.ColCount(); ++c) {
            // A width of -1 marks a hidden column, which gets no cell at all.
            if (grid.ColWidth(c) == -1) continue;
            Add(Cell(c, r, colour, markers));
            Advance(2);
        }
    }
    Add(" </tr>");
}

// The first heading row of a report with column groups: a run of columns of one group
// shares one cell with the group's caption; a column outside any group has its own.
void TConvertStrGridToHTML::WriteGroupRow(int r, const std::string& colour) {
    const ui::StringGrid& grid = *FStringGrid;
    // Group 0 means that no run is open. For group numbers 1, 1, 2, 0 the third column writes a
    // cell spanning two and starts a new run, and the fourth writes a cell spanning one and then
    // its own heading.
    int group = 0, count = 0;
    std::string caption;
    CellLook look;
    for (int c = 1; c < grid.ColCount(); ++c) {
        if (grid.ColWidth(c) == -1) continue;
        look = LookOf(c, r, colour, "");
        // The column record is the one LookOf has just set for this column, so the two lines
        // cannot change places.
        const pColData col = coldata;
        if (col && col->groupno > 0) {
            if (group != 0 && group != col->groupno) {
                // The look passed here belongs to the column after the run. That does no harm,
                // since this row is written only for a page, where all heading cells share one
                // look.
                Add(GroupCell(count, caption, look, ""));
                count = 1;
            } else {
                ++count;
            }
            group = col->groupno;
            caption = iview->HtmlGroupCaption(*col);
        } else {
            if (group != 0) Add(GroupCell(count, caption, look, ""));
            group = count = 0;
            caption.clear();
            Add(HeadingCell(c, r, look, "", CellText(grid.Cell(c, r), true)));
        }
        Advance(2);
    }
    // A run that reaches the last visible column has no following column to close it, so it is
    // written here, and only this cell carries a width and a height.
    if (group != 0)
        Add(GroupCell(count, caption, look,
                      " width=\"" + IntToStr(DefaultColWidth()) + "\" height=\"" + IntToStr(RowHeight(r)) + "\""));
}

std::string TConvertStrGridToHTML::GroupCell(int count, const std::string& caption, const CellLook& look,
                                             const std::string& size) const {
    return "<td colspan = " + IntToStr(count) + size + " align=center><font color=\"" + look.colour + "\" face=\"" +
           FStringGrid->font.name + "\" style = \"font-size:" + IntToStr(look.size) + "px\">" + look.open + caption +
           look.close + "</font></td>";
}

std::string TConvertStrGridToHTML::Cell(int c, int r, const std::string& rowColour, const std::string& markers) {
    const ui::StringGrid& grid = *FStringGrid;
    // LookOf has to come before GetNumberFormatStyle, which reads the column record that LookOf
    // leaves in coldata.
    const CellLook look = LookOf(c, r, rowColour, markers);
    // Blanks are made non-breaking for a page only; a spreadsheet gets them as they are.
    const std::string text = CellText(grid.Cell(c, r), !IsSendToXL);
    if (r < grid.fixedRows) return HeadingCell(c, r, look, "", text);
    return HeadingCell(c, r, look, GetNumberFormatStyle(grid.Cell(c, r)), text);
}

// " <td" + the data cell's number format + the width, height, alignment and font.
std::string TConvertStrGridToHTML::HeadingCell(int c, int r, const CellLook& look, const std::string& attributes,
                                               const std::string& text) const {
    const ui::StringGrid& grid = *FStringGrid;
    // Despite its name this builds data cells too. A heading cell is centred and ignores the
    // attributes, while a data cell takes both the attributes and its column's alignment.
    const bool heading = r < grid.fixedRows;
    return std::string(heading ? " <td" : " <td " + attributes) + " width=\"" + IntToStr(grid.ColWidth(c)) +
           "\" height=\"" + IntToStr(RowHeight(r)) + "\" " +
           (heading ? " align=center" : Alignment(static_cast<std::size_t>(c))) + " nowrap ><font color=\"" +
           look.colour + "\" face=\"" + look.name + "\" style = \"font-size:" + IntToStr(look.size) + "px\">" +
           look.open + text + look.close + "</font></td>";
}

// Positions count from 1, as grid columns do. With the letters "LRC" position 2 gives right; a
// position outside the text, or any letter other than R and C, gives left.
std::string TConvertStrGridToHTML::Alignment(std::size_t position) const {
    const char letter = position >= 1 && position <= ColumnsDatatype.size() ? ColumnsDatatype[position - 1] : ' ';
    return letter == 'R' ? " align=right" : letter == 'C' ? " align=center" : " align=left";
}

// The index counts from 0, so callers pass the grid column less one. Column 0 and the marker
// column have no record and give null, which callers must test for.
pColData TConvertStrGridToHTML::ColumnRecord(int index) const {
    return index >= 0 && index < static_cast<int>(iview->Cols.size()) ? iview->Cols[index].get() : nullptr;
}

// Builds the look in layers, and a later layer wins: the defaults, the cell's own font, the
// column's font for a spreadsheet, the fixed heading look, and last the marks of total rows.
TConvertStrGridToHTML::CellLook TConvertStrGridToHTML::LookOf(int c, int r, const std::string& rowColour,
                                                                const std::string& markers) {
    const ui::StringGrid& grid = *FStringGrid;
    const bool heading = r < grid.fixedRows;
    coldata = ColumnRecord(c - 1);
    CellLook look;
    look.colour = rowColour;
    look.name = IsSendToXL ? "" : grid.font.name;
    look.size = IsSendToXL ? 0 : 11;
    bool boldFromFont = false;
    // On a page every data cell asks for its font. A spreadsheet cell does so only when its column
    // has conditional fonts; otherwise the column record alone decides below.
    if (!heading && (!IsSendToXL || (coldata && HasCellFonts(*coldata)))) {
        // This call may rewrite the font fields of the column record, so it has to run before
        // those fields are read further down.
        const std::string font = Getcellfontstr(c, r);
        // Empty parts are kept, so ",T,8" splits into an empty text, "T" and "8", and the parts
        // are always found at the same index.
        const TStringList parts = [&font] {
            TStringList list;
            std::size_t from = 0;
            for (std::size_t comma = font.find(','); comma != std::string::npos; comma = font.find(',', from)) {
                list.Add(font.substr(from, comma - from));
                from = comma + 1;
            }
            list.Add(font.substr(from));
            return list;
        }();
        look.colour = parts[0];
        // A size of 8 is shown as 11 and a size of 10 as 13.
        look.size = ShownSize(StrToInt(parts[2]));
        if (parts[1] == "T") {
            look.open = "<b>";
            look.close = "</b>";
            boldFromFont = true;
        }
    }
    if (IsSendToXL && coldata) {
        // Only what is still missing is taken from the column, so a colour already found for the
        // cell stays.
        if (look.name.empty()) look.name = coldata->fontname;
        if (look.colour.empty()) look.colour = coldata->fontcolor;
        if (look.size <= 0) look.size = ShownSize(coldata->fontsize);
        if (coldata->fontbold && !boldFromFont) {
            look.open = "<b>";
            look.close = "</b>";
        }
        const std::pair<bool, const char*> styles[] = {
            {coldata->fontunderline, "u"}, {coldata->fontitalic, "i"}, {coldata->fontstrike, "strike"}};
        for (const auto& [on, tag] : styles)
            if (on) {
                // Opening tags are added at the end and closing tags at the front, which keeps
                // them nested: bold, underline, italic open in that order and close as italic,
                // underline, bold.
                look.open += std::string("<") + tag + ">";
                look.close = std::string("</") + tag + ">" + look.close;
            }
    } else if (IsSendToXL) {
        // A column without a record, such as the marker column when it is visible, falls back to
        // the grid's font in black.
        look = {grid.font.name, "clBlack", "", "", 11};
    }
    if (heading) {
        if (IsSendToXL) look = {"Calibri", "clBlack", "", "", 12};
        else look.colour = kHeadingColour;
        look.open = "<b>";
        look.close = "</b>";
    }
    // Total rows replace the tags and the colour set so far, so italics from the column are lost
    // here. A grand total is bold and green and wins over the other marks; the rest are bold,
    // underlined and maroon.
    if (Has(markers, "[U]") || Has(markers, "[GT]") || Has(markers, "[ST]")) {
        const bool grand = Has(markers, "[GT]");
        look.open = grand ? "<b>" : "<b><u>";
        look.close = grand ? "</b>" : "</u></b>";
        look.colour = grand ? (IsSendToXL ? "Clgreen" : "green") : (IsSendToXL ? "Clmaroon" : "maroon");
    }
    // The conversion comes last so that colours from every layer above pass through it.
    if (IsSendToXL) look.colour = SheetColour(look.colour);
    return look;
}

// A spreadsheet takes colours as values: a name (with or without its "cl") or a "$"
// value becomes "#RRGGBB".
std::string TConvertStrGridToHTML::SheetColour(std::string colour) const {
    // An empty colour stays empty. Otherwise "red" becomes "clred" before the lookup, while
    // "Clgreen" is taken as it stands because the prefix test ignores case.
    if (colour.empty()) return colour;
    if (!colour.starts_with("$") && LowerCase(colour.substr(0, 2)) != "cl") colour = "cl" + colour;
    return ColorToHtmlHex(ui::StringToColor(colour));
}

std::string TConvertStrGridToHTML::ColorToHtmlHex(ui::TColor color) const { return gf().ColorToHtml(color); }

// Only a ui::Grid knows its row heights; for any other grid the default one answers.
int TConvertStrGridToHTML::RowHeight(int r) const {
    const auto* grid = dynamic_cast<const ui::Grid*>(FStringGrid.get());
    return grid ? grid->RowHeight(r) : DefaultGrid().RowHeight(r);
}

int TConvertStrGridToHTML::DefaultColWidth() const {
    const auto* grid = dynamic_cast<const ui::Grid*>(FStringGrid.get());
    return grid ? grid->defaultColWidth : DefaultGrid().defaultColWidth;
}

// Writes the top heading row of a pivot report. Neighbouring visible columns with the same group
// heading share one cell, and a column without a group heading gets its own, with the text of grid
// row 0.
void TConvertStrGridToHTML::WritePivotHeading() {
    const ui::StringGrid& grid = *FStringGrid;
    const std::string height = IntToStr(RowHeight(0));
    const std::string font = "><font color=\"" + std::string(kHeadingColour) + "\" face=\"" + grid.font.name +
                             "\" size = 1><b>";
    Add(std::string("<tr bgcolor=") + kHeadingBackground + ">");
    std::string group;
    int count = 0;
    // Writes the open run and clears it. With a count of 0 nothing is written, so it can be called
    // whether or not a run is open.
    const auto closeGroup = [&] {
        if (count > 0)
            Add(" <td colspan=\"" + IntToStr(count) + "\" height=\"" + height + "\"  align=center" + font +
                (group.empty() ? "&nbsp;" : group) + "</b></font></td>");
        count = 0;
        group.clear();
    };
    // A column list set on the converter goes before the report's own.
    const std::vector<std::unique_ptr<TColData>>& columns = cols ? *cols : iview->Cols;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TColData& col = *columns[i];
        // A hidden column neither counts towards a span nor ends a run, so the columns on both
        // sides of it can still share a cell.
        if (col.hidden) continue;
        // The group heading of a pivot value column is that value: data, so escaped.
        const std::string heading = col.pvcolno > 0 ? HtmlEscape(col.groupheading) : col.groupheading;
        if (!col.groupheading.empty()) {
            if (count > 0 && heading != group) closeGroup();
            group = heading;
            ++count;
            continue;
        }
        // The open run is written before this column's own cell, which keeps the cells in column
        // order.
        closeGroup();
        const int c = static_cast<int>(i) + 1;
        // Record i belongs to grid column i + 1. If the grid has no such column the text is empty,
        // and CellText then fills the cell with a non-breaking blank.
        const std::string text = c < grid.ColCount() ? grid.Cell(c, 0) : "";
        Add(" <td width=\"" + IntToStr(col.width) + "\" height=\"" + height + "\" " + Alignment(i + 1) + font +
            CellText(text, false) + "</b></font></td>");
    }
    closeGroup();
    Add(" </tr>");
    fBlueNext = true;
}

// ---- Cell fonts

std::string TConvertStrGridToHTML::Getcellfontstr(int cl, int rw) {
    const ui::StringGrid& grid = *FStringGrid;
    // The answer is always colour, bold flag and size with two commas between them. A value row of
    // a bold column in "clRed" at size 10 gives "Red,T,10" when no mark changes the colour; a row
    // or column out of range gives ",,0".
    std::string colour, flag;
    int size = 0;
    const pColData col = rw >= 0 && rw < grid.RowCount() ? ColumnRecord(cl - 1) : nullptr;
    if (col) {
        const int last = grid.ColCount() - 1;
        std::string markers = LowerCase(grid.Cell(last, rw));
        colour = col->fontcolor;
        size = col->fontsize;
        if (rw < grid.fixedRows) {
            colour.clear();
        } else {
            // Only rows marked "[v]" use conditional fonts and the column's colour. Other data
            // rows start without a colour and get one only from the marks tested below.
            if (Has(markers, "[v]")) {
                if (HasCellFonts(*col)) ApplyCellFont(cl, rw, markers, *col, grid);
                else markers = col->font;
                // ApplyCellFont leaves the markers empty for an empty cell, and a column's font
                // text can be empty too. The row's own marks are then used again.
                if (markers.empty()) markers = LowerCase(grid.Cell(last, rw));
                // Colour and size are read again at this point because ApplyCellFont may just have
                // changed the record.
                colour = col->fontcolor;
            } else {
                colour.clear();
            }
            size = col->fontsize;
            if (col->fontbold) flag = "T";
            // The first mark that matches decides. After conditions were evaluated the markers
            // hold only "~", so none matches and the colour from the conditions stays.
            if (Has(markers, "[l]")) colour = "black";
            else if (Has(markers, "[bt]") || Has(markers, "[cb]")) colour = "maroon";
            else if (Has(markers, "[st]"))
                colour = LowerCase(gf().ColorToHtml(ui::StringToColor(gf().SubTotalColour(markers))));
            else if (Has(markers, "[gt]")) colour = "Green";
        }
    }
    if (colour.starts_with("cl")) colour.erase(0, 2);
    return colour + "," + flag + "," + IntToStr(size);
}

// Tries the column's font conditions in order and stops at the first that gives "T". The result is
// stored in the column record, which all cells of the column share, and not returned.
void TConvertStrGridToHTML::ApplyCellFont(int cl, int rw, std::string& markers, TColData& col,
                                          const ui::StringGrid& grid) {
    markers.clear();
    // An empty cell evaluates nothing, and the record keeps the font it had.
    if (grid.Cell(cl, rw).empty()) return;
    iview->RegisterRow(rw, grid);
    for (const pugi::xml_node condition : col.cellFont.children()) {
        if (condition.type() != pugi::node_element) continue;
        iview->parser->Evaluate(condition.child_value());
        markers = "~";
        if (UpperCase(iview->parser->Value) == "T") {
            // The style "Arial,t,f,f,red" sets the name Arial, bold on, italic and underline off,
            // and the colour red. Size and strike-through are not touched.
            const std::string style = condition.attribute("textstyle").value();
            const auto field = [&](int n) { return gf().GetNthString(style, n, ','); };
            col.fontname = field(1);
            col.fontbold = field(2) == "t";
            col.fontitalic = field(3) == "t";
            col.fontunderline = field(4) == "t";
            col.fontcolor = field(5);
            return;
        }
        // A condition that fails puts the column's basic font back. Without this, the font matched
        // by an earlier cell would carry over to this one.
        ApplyFontText(col);
    }
}

void TConvertStrGridToHTML::ApplyFontText(TColData& col) const {
    // Without a font text the record is reset to plain: no name, no colour, no styles, and size 8.
    if (col.font.empty()) {
        col.fontname.clear();
        col.fontcolor.clear();
        col.fontbold = col.fontitalic = col.fontunderline = col.fontstrike = false;
        col.fontsize = 8;
        return;
    }
    // One character is cut from the front here and another from the front of the name, and the
    // last field loses its final character. So "##Arial,10,red,x,true,false,false,true#" gives
    // Arial, size 10, red, bold and strike-through; the fourth field is not read.
    const std::string text = col.font.substr(1);
    const auto field = [&](int n) { return gf().GetNthString(text, n, ','); };
    const auto on = [&](int n) { return LowerCase(field(n)) == "true"; };
    col.fontname = field(1).substr(field(1).empty() ? 0 : 1);
    col.fontsize = StrToInt(field(2));
    col.fontcolor = field(3);
    col.fontbold = on(5);
    col.fontitalic = on(6);
    col.fontunderline = on(7);
    const std::string strike = field(8);
    col.fontstrike = LowerCase(strike.substr(0, strike.empty() ? 0 : strike.size() - 1)) == "true";
}

// ---- Number formats of a spreadsheet

std::string TConvertStrGridToHTML::GetNumberFormatStyle(const std::string& text) const {
    // Pages, blank cells and columns without a record get no format. The record is the one the
    // last LookOf call left in coldata.
    if (!IsSendToXL || Trim(text).empty() || !coldata) return "";
    std::string format;
    if (coldata->datatype == "d") {
        format = "Short Date";
    } else if (coldata->datatype != "n") {
        // The at sign is the spreadsheet's text format, so a value such as 007 keeps its leading
        // zeros.
        format = "\\@";
    } else {
        const TGeneralFunctions& g = gf();
        const std::string& ds = g.LocDecimalSeparator;
        const std::string& ts = g.LocThousandSeparator;
        // The separators are removed only for the bracket test below; the cell's text itself is
        // not changed.
        const std::string v = StringReplace(text, ts, "", rfReplaceAll);
        const int n = coldata->decimals;
        // With two decimals, a point as separator and no thousands grouping, part is \#0\.00 and
        // the body \#\#0\.00. With no decimals part is empty and the body is just \#.
        const std::string part = n > 0 ? "\\#0\\" + ds + std::string(static_cast<std::size_t>(n), '0') : "";
        const std::string body = coldata->applycomma ? "\\#\\" + ts + "\\###" + part : "\\#" + part;
        // Values in brackets are negatives: a second section shows them so.
        format = v.starts_with("(") ? body + ";(" + body + ")" : body;
    }
    return " style = \"mso-number-format:" + format + "\" ";
}

}  // namespace kv
