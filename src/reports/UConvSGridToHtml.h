// src/reports/UConvSGridToHtml.h
//
// `TConvertStrGridToHTML` writes the grid a report run filled as one HTML file: the
// headings, a table with one row per grid row in the grid's colours, fonts and
// alignments, and the footers. The mailer attaches reports this way. A second mode
// (`IsSendToXL`) writes one table that a spreadsheet program opens, with number formats,
// Calibri fonts and colours written as values.
//
//   grid (owned) + report (iview: columns, alignments, evaluator) + headings, footers
//     ──SaveAsHtmlFile──▶ Datalist: WriteHeadings ─▶ WriteTable (rows; row markers in the
//                          last grid column pick colours and bold) ─▶ WriteFooters
//     ──▶ UTF-16 LE file with a byte-order mark, CR LF; written beside and renamed over
//
// Cell texts are data: they are escaped, so that a value holding "<b>" or "&" shows as
// text. Headings and footers are the caller's markup and go in as they stand.
// Conditional cell fonts change the report's column records, and the change stays there
// for the cells that follow, as the report's own grid does. One thread at a time.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/ui/Colors.h"
#include "reports/uOmbrinQuery.h"

namespace kv {

class TKvProvider;

class TConvertStrGridToHTML {
public:
    // Not for a mail, no details line, no spreadsheet mode, no pivot column.
    TConvertStrGridToHTML();
    ~TConvertStrGridToHTML();
    TConvertStrGridToHTML(const TConvertStrGridToHTML&) = delete;
    TConvertStrGridToHTML& operator=(const TConvertStrGridToHTML&) = delete;

    // ---- Properties
    std::string Heading1, Heading2, Heading3;
    std::string Footer1, Footer2;
    std::string Details;  // the text of the details line
    int BorderSize = 0;   // border of the data table
    // One letter per grid column at the column's position (1-based): "R" right, "C"
    // centre, anything else left. The report's alignments are appended when writing.
    std::string ColumnsDatatype;
    ui::StringGrid* StringGrid() const { return FStringGrid.get(); }
    // The converter owns the grid from now on.
    void SetStringGrid(std::unique_ptr<ui::StringGrid> grid) { FStringGrid = std::move(grid); }

    // Writes the page to FileName (an existing file is replaced whole). Any failure is
    // traced with its own message and raised as "Unable to create a html file"; the file
    // that was there stays as it was.
    void SaveAsHtmlFile(const std::string& QName, const std::string& FileName);
    // The cell's font as "colour,bold flag (T or nothing),size".
    std::string Getcellfontstr(int cl, int rw);
    // "#RRGGBB": the colour's red, green and blue (a system colour through its palette).
    std::string ColorToHtmlHex(ui::TColor color) const;

    // ---- Fields the caller sets
    bool ForMail = false;  // a page for a mail; the conversion does not read it
    bool showdetails = false;
    bool IsSendToXL = false;
    const std::vector<std::unique_ptr<TColData>>* cols = nullptr;  // the report's columns, lent
    std::string QueryCaption;      // the report's name when empty
    std::string XlExpWithCaption;  // "true" or "t": write the report's caption
    int pivot = -1;
    TOmbrinQuery* iview = nullptr;      // the report that filled the grid, lent
    TKvProvider* KvProvider = nullptr;  // the session's structure store, lent
    std::string HdrAlign, FtrAlign;     // "left", "right", else centred
    // Optional displays: the progress as position and maximum, and a status text.
    std::function<void(int position, int maximum)> pgbar;
    std::function<void(const std::string& text)> stbar;

    // ---- Read while writing
    std::string QueryName;
    pColData coldata = nullptr;  // the current column record
    int tColumns = 0, tWidth = 0;

protected:
    // The spreadsheet number format attribute of a data cell of the current column.
    std::string GetNumberFormatStyle(const std::string& text) const;
    // Evaluates the column's conditional fonts for the cell's row into the column record.
    void ApplyCellFont(int cl, int rw, std::string& markers, TColData& col, const ui::StringGrid& grid);

private:
    // Font, colour and the tags around the text of one cell.
    struct CellLook {
        std::string name, colour, open, close;
        int size = 0;
    };

    void WriteHeadings();
    void WriteTable();
    void WritePivotHeading();
    void WriteFooters();
    void WriteRow(int r);
    void WriteGroupRow(int r, const std::string& colour);
    std::string Cell(int c, int r, const std::string& rowColour, const std::string& markers);
    CellLook LookOf(int c, int r, const std::string& rowColour, const std::string& markers);
    std::string HeadingCell(int c, int r, const CellLook& look, const std::string& attributes,
                            const std::string& text) const;
    std::string GroupCell(int count, const std::string& caption, const CellLook& look, const std::string& size) const;
    std::string Alignment(std::size_t position) const;
    std::string SheetColour(std::string colour) const;
    // Applies the column's font text ("~[name,size,colour,,bold,italic,underline,strike]").
    void ApplyFontText(TColData& col) const;
    pColData ColumnRecord(int index) const;
    // A copied grid keeps no row heights of its own: it has the platform's defaults.
    int RowHeight(int r) const;
    int DefaultColWidth() const;
    TGeneralFunctions& gf() const;
    void Add(const std::string& entry) { Datalist->Add(entry); }
    void Advance(int by);
    void Status(const std::string& text) const;
    void SaveDatalist(const std::string& FileName) const;

    std::unique_ptr<ui::StringGrid> FStringGrid;
    std::unique_ptr<TStringList> Datalist;
    int fPosition = 0, fMaximum = 0;
    bool fBlueNext = false;  // the next data row takes the darker of the two backgrounds
};

}  // namespace kv
