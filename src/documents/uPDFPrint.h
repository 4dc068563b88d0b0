// src/documents/uPDFPrint.h
//
// A PDF print form: the transaction loaded in a data store (or several, one after the
// other) turned into one PDF file by following a page layout document.
//
//   PDFXML ──AddRecordPages (pglist: one copy of the layout pages and data sources per
//            further record)──▶ page size, five section panels (uPDFPrint.cpp)
//   ──ExecuteDataSource: select statements ──▶ data lines, title and footer lines, row
//            counts (uPDFPrint_data.cpp; values: uPDFPrint_values.cpp)
//   ──CreatePages: per layout page sort by top, page breaks, grids split into continuations,
//            later controls moved by a grid's real height, values, PlaceControls
//            (uPDFPrint_flow.cpp) ──CreateControl──▶ component tree (uPDFPrint_controls.cpp)
//   ──pictures: image fields, stored form images, other transactions' pictures, converted
//            to bitmaps (uPDFPrint_images.cpp)
//   ──RemoveSurplusPanels──▶ PdfReport::Write (grid rows filled by the grid handlers)
//            ──▶ a file beside PDFFileName, renamed to it
//
// Work files (pictures read from the database and their bitmaps) go to a folder of this
// document's own, removed when CreatePDF ends. One object makes one document, on the
// caller's thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/print/PdfReport.h"
#include "platform/rtl/StringList.h"
#include "transaction/uStructDef.h"

namespace kv {

class TDBManager;
class TGeneralFunctions;
class TStoreData;

// Loads the transaction of `recid` into the caller's data store.
using TSetStoreData = std::function<void(TRecordId recid)>;

// One line of a data source's result: the first line of a result row, or a further
// line that carries the wrapped rest of its values, as column name and text pairs. A
// name-value source adds lines of one pair: its key and value.
struct TPdfDataLine {
    std::string source;
    bool first = true;
    std::vector<std::pair<std::string, std::string>> cells;
};

// One title row of the grid bound to a data source; `first` marks the row that opens a
// heavy title line (pline "T").
struct TPdfTitleLine {
    std::string source;
    bool first = false;
    std::vector<std::string> cells;
};

// Whether the grid bound to a data source closes with a line under its last row.
struct TPdfFootLine {
    std::string source;
    bool closing = true;
};

// The columns of the grid bound to a data source, as its layout names them.
struct TPdfColumnSettings {
    struct Column {
        std::string name, width, type;
    };
    std::vector<Column> columns;
    std::string fontsize, fontname;
    const Column* Find(const std::string& name) const;  // ignoring case
};

class TPDFPrint {
public:
    explicit TPDFPrint(TDBManager* pdbm);
    virtual ~TPDFPrint();
    TPDFPrint(const TPDFPrint&) = delete;
    TPDFPrint& operator=(const TPDFPrint&) = delete;

    pugi::xml_document* PDFXML = nullptr;  // lent; changed in memory while the document is made
    std::string PDFFileName;
    TStringList pglist;
    TStoreData* storedata = nullptr;  // lent
    TSetStoreData SetStoreData;
    int fsize = 0;

    // Writes PDFFileName. Bad layouts raise; nothing is written then.
    void CreatePDF();

    // ---- Pages and sections (uPDFPrint.cpp)
    void AddPage();
    void CreateReportHeader();
    void CreatePageHeader();
    void CreateReportFooter();
    void CreatePageFooter();
    int PageWidth() const { return fPageWidth; }
    int PageHeight() const { return fPageHeight; }

    // ---- Data sources (uPDFPrint_data.cpp)
    void ExecuteDataSource();
    void SetGridRowCounts();
    void BuildGridTitle(const std::string& S);
    std::string NextTitlePiece(const std::string& text, int n);
    TPdfColumnSettings GetColumnSettings(const std::string& S) const;
    std::string WrapToWidth(const std::string& text, const std::string& f, int s, int W);
    std::string ExpandSQLBraces(const std::string& statement);

    // ---- Values (uPDFPrint_values.cpp)
    std::string GetFieldText(const std::string& name);
    std::string GetRecordFieldText(const std::string& name, const std::string& S);
    std::string GetSQLValue(const std::string& name);
    std::string GetRecordSQLValue(const std::string& name, const std::string& S);
    std::string GetSQLTotal(const std::string& name, const std::string& S);
    std::string GetGridValue(const std::string& column, int row);
    bool IsRecordLine(int row) const;
    void ExpandBraces(std::string& text);
    static bool IsDigitsOnly(const std::string& text);
    void FillControlValues();

    // ---- Page flow (uPDFPrint_flow.cpp)
    void CreatePages();
    pugi::xml_node SortByTop(pugi::xml_node element);
    void PlaceControls();

    // ---- Controls and grids (uPDFPrint_controls.cpp)
    void CreateControl(print::PdfComponent* panel, pugi::xml_node C);
    void GridBeforePrint(print::PdfGridPanel& grid);
    void GridBeforePrintChild(print::PdfGridPanel& grid, int row);
    void GridAfterPrint(print::PdfGridPanel& grid);

    // ---- Pictures (uPDFPrint_images.cpp)
    std::string GetFieldImage(const std::string& F);
    std::string GetImage(const std::string& N);
    std::string GetSourceImage(const std::string& S);
    std::string GetTransFieldImage(const std::string& S, const std::string& F, const std::string& R);
    void ConvertToBMP(const std::string& file, const std::string& t, std::string& result);
    // The folder of this document's own work files: CreatePDF opens it and removes it
    // with everything in it when it ends; the destructor removes one still open.
    void OpenWorkFolder();
    void RemoveWorkFolder();
    const std::string& WorkFolder() const { return fWorkFolder; }

    // What the data sources produced, for the grids and the value functions.
    std::vector<TPdfDataLine> FromSQLResultSet;
    std::vector<TPdfTitleLine> grid_titles;
    std::vector<TPdfFootLine> grid_foot;
    // The layout page paginated last, as it was drawn.
    pugi::xml_node PaginatedPage() const { return node4; }
    // The pages made so far, in creation order.
    const std::vector<std::unique_ptr<print::PdfPage>>& Pages() const { return fPages; }

private:
    struct TGridColumn {
        print::PdfLabel* label = nullptr;
        print::PdfRect *box = nullptr, *bottom = nullptr, *leftLine = nullptr, *rightLine = nullptr;
    };
    struct TPanelBox {
        int left = 0, top = 0, width = 0, height = 0;
    };

    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void LogError(const std::string& operation, const std::string& message) const;
    pugi::xml_node RequiredChild(pugi::xml_node parent, const char* name) const;
    void ReadPageSetup();
    void BuildSection(pugi::xml_node section, const char* operation);
    print::PdfComponent* Panel(int page, int index) const;
    void RemoveSurplusPanels();
    void AddRecordPages();
    // Loads the record a data source or layout page is made for when it differs from `last`.
    void SwitchRecord(pugi::xml_attribute id, TRecordId& last);
    TRecordId RecordOf(pugi::xml_attribute id) const;
    std::vector<pugi::xml_node> LayoutPages() const;
    pugi::xml_node GridOfSource(const std::string& S) const;
    void RunDataSource(pugi::xml_node source, int& F);
    void AddFillerLines(pugi::xml_node source, const std::vector<std::string>& columns, int& F);
    void RunNameValueSources(pugi::xml_node namevalue);
    double MeasureText(const std::string& fontname, int size, const std::string& text);
    bool FileInImageFolders(const std::string& path, const char* operation, std::string& resolved) const;
    void DrawText(print::PdfComponent* panel, pugi::xml_node C);
    void DrawGrid(pugi::xml_node C);
    void PaintGridRow(print::PdfGridPanel& grid, int G, int n, const std::vector<std::string>& names);
    void WriteFile();

    TDBManager* dbm;
    std::unique_ptr<print::PdfReport> fReport;
    std::vector<std::unique_ptr<print::PdfPage>> fPages;  // the hidden form's pages
    std::map<const print::PdfGridPanel*, std::vector<TGridColumn>> fGridColumns;
    TPanelBox fTemplate[5];
    int fPageWidth = 596, fPageHeight = 842;
    std::string fWorkFolder;
    pugi::xml_document PDFPageXML;
    pugi::xml_document fOutput;  // holds the paginated copies of the layout pages

    TStringList column_Alignment, Grid_props, Grid_Start_Pos, Grid_Title, grid_Data_source, grid_title_color,
        column_color, grid_count_pos, grid_title_rcount;
    std::vector<TPdfTitleLine> g_curr_titles;
    std::vector<TPdfFootLine> g_curr_foot;
    std::vector<TPdfDataLine> FromSQLGridResultSet;
    pugi::xml_node SQLNodes, enode, node4;
    print::PdfComponent* active_pnl = nullptr;
    print::PdfPage* active_page = nullptr;
    int GridCount = 0, current_row = 0, pgcount = 0, pgtop = 0, diff_top = 0, tot_page = 0, tot_print_row = 0;
    ui::TColor bcolor = ui::clBlack, bbcolor = ui::clBlack, blcolor = ui::clBlack;
    ui::TColor b1color = ui::clBlack, b2color = ui::clBlack, b3color = ui::clBlack;
    std::string pline, pfline, titlestring;
    int title_rows = 0, title_row = 0, fixedrows = 0;
    bool ShowRFFirst = false;
    int CustomPageWidth = 612, CustomPageHeight = 1008;
    bool found = false;
};

}  // namespace kv
