// src/documents/UDocObject.h
//
// The print-form template document: a rich-text template filled from a flat list of
// field values (one record per field and row) and fed, line by line, to a print
// renderer, the canvas renderer TPrintReport or its text descendant TDosPrintDoc.
//
//   AddToList ──numbers formatted on entry──▶ Fieldlist
//   PrepareDoc:
//     template ──LoadCommands, "{linesperpage", MoveSection PH/PF/RF──▶ working text
//     Fieldlist ──wrap long values, group, purge, blank repeats──▶ (UDocObject_prepare.cpp)
//     working text ──ExpandTables──▶ one row line per row, a total line per table
//                  ──Replaceinline: GetField / GetFieldvalue / Replacevalue──▶ values
//                  ──OutputLine: LineToMarkup──▶ lstTemp, PR->PrintString ─▶ "{/ENDOFFILE}"
//     (UDocObject_fill.cpp, UDocObject_markup.cpp)
//   SaveBarCodeFile ──BarCodeFormat blocks per row──▶ BarCodeDataSaveFile + Fname
//   PrintToPrinter  ──MainRichEdit character by character──▶ the renderer's printer
//     (UDocObject_barcode.cpp)
//
// The three rich texts and the renderer are the caller's; a copy of a stretch of rich
// text held by the document stands for the clipboard. Nothing is shared between
// documents: one print at a time per object, on the thread of its session.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/ui/Font.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RichText.h"

namespace kv {

class TGeneralFunctions;
class TKvProvider;
class TPrintReport;
class TXDS;

// One value of the print.
struct Tfieldrec {
    int FrameNo = 0;        // 99 for values of an SQL data source
    std::string Fieldname;
    std::string Fieldtype;  // data type letter; a second "T": totalled; a third "t": the total caption column
    int Width = 0;
    int Decimals = 0;
    std::string value;      // as printed: numbers are formatted on entry
    int rowno = 0;          // from 1; negative: removed by grouping
    bool singular = false;  // one value per document
};

class Tprintdocument {
public:
    Tprintdocument();
    ~Tprintdocument();
    Tprintdocument(const Tprintdocument&) = delete;
    Tprintdocument& operator=(const Tprintdocument&) = delete;

    // ---- The field list (UDocObject.cpp)
    // Adds or replaces the value of a field in a row. A value of type "n" is formatted
    // first; one that is no number raises and nothing is added.
    void AddToList(int FrameNo, const std::string& Fname, const std::string& Ftype, int Width, int Decimals,
                   const std::string& value, int rowno, bool asgrid);
    void ClearFieldList();
    void SaveList();
    int DocTableId() const { return fDocTableId; }
    // Loads the document's column definitions (grouping, print instruction, no repeats).
    void SetDocTableId(int value);

    // ---- The fill (UDocObject_fill.cpp)
    void PrepareDoc();
    bool Replaceinline(int TableRow);
    std::string GetField();
    std::string oldGetField();
    bool GetFieldvalue(const std::string& Fname, int TableRow);
    void Replacevalue(const std::string& FName, const std::string& value, const std::string& printstyle,
                      bool AdjustToWidth);

    // ---- Barcode and direct print (UDocObject_barcode.cpp)
    void SaveBarCodeFile();
    void PrintToPrinter();

    bool SingleTablePrint = false;
    std::string PrintType;
    std::vector<std::unique_ptr<Tfieldrec>> Fieldlist;
    ui::RichText *RichEdit = nullptr, *TmpRichEdit = nullptr, *MainRichEdit = nullptr;
    TKvProvider* kvpro = nullptr;
    bool AutoSize = false, AutoGrow = false;
    // Print settings held for the caller.
    bool ShowPrintDialog = false;
    std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName;
    int CustomPaperWidth = 0, CustomPaperHeight = 0, NoOfCopy = 1;
    float LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;
    std::string GridTables;
    bool Print = false;
    TPrintReport* PR = nullptr;
    TStringList BarCodeFormat;
    const ui::Graphic* ImgBc = nullptr;
    bool HasBarCode = false, BarCodeFileCreated = false;
    std::string BarCodeDataSaveFile;
    ui::Form* BarCodeContainerForm = nullptr;
    bool DosPrint = false;
    std::string FormName;

private:
    friend struct TprintdocumentTestAccess;

    // One block of the barcode format: its lines and how many rows it repeats.
    struct TGridBlock {
        int StartLine = 0, EndLine = 0;
        TStringList Lines;
        int RowCount = 0;
    };

    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    // A number text formatted to a width and decimals, with thousands separators.
    std::string FormatNumber(double value, int width, int decimals) const;
    Tfieldrec* FindRecord(const std::string& name, int row) const;

    // Preparation (UDocObject_prepare.cpp).
    void PrepareFieldList();
    void WrapLongValues();
    void WrapTable(const std::string& rowLine);
    void SortByRow();
    void SortByName();
    void GroupRows();
    int GroupMaxRow() const;
    // Adds the sum columns of one row's records into another's, position by position.
    void MergeRow(const std::vector<Tfieldrec*>& into, const std::vector<Tfieldrec*>& from);
    void PurgeRemovedRows();
    void BlankRepeats();

    // Fill (UDocObject_fill.cpp).
    void LoadCommands();
    void MoveLinesPerPage();
    void MoveSection(const std::string& name);
    void ExpandTables();
    // Expands the table whose start placeholder stands in `startLine`; the line after its
    // end mark, or -1 when the table has no end.
    int ExpandTableAt(int startLine);
    void AppendEndMark(int line);
    void MarkGridFields(const std::string& row);
    static std::string PlaceholderName(const std::string& line, std::size_t open);
    // The placeholder whose "{" is at `open`, braces included (to the line's end without a "}").
    static std::string_view Placeholder(std::string_view line, std::size_t open);
    bool IsAllRowsPrinted(int table);
    bool TablePrinted(int table) const;
    std::string TotalText(const std::string& name, const std::string& kind);
    int MaxRow(const std::string& name) const;
    int FieldIndex(const std::string& name) const;
    void RunPass();
    void Message(const std::string& text) const;

    // Output (UDocObject_markup.cpp).
    void OutputLine();
    std::string LineToMarkup();
    bool InValue(std::size_t at) const;  // whether byte `at` of the first working line came from a value
    void MarkStyle(std::string& out, bool has, const char* style, std::string& oldStyle, std::string& newStyle,
                   bool& open, const char* startCommand, const char* endCommand);
    void SaveSentLines();

    // Barcode (UDocObject_barcode.cpp).
    void GenerateBarCodeData();

    bool SkipIsAllRowsPrinted = false;
    TStringList SlRepeatFields;
    std::string Fname, value;
    int StartPos = 0;
    Tfieldrec* Recptr = nullptr;
    TStringList TableRowList, FieldNames, TableNoList;
    std::string GroupFieldName;
    int groupframeno = 0;
    TStringList sumlist, Avglist;
    std::string PrintInstruction, PrintStatus, TotalCaptionColumn, PrintedTables, PrintTotal, DataType;
    int TableNo = 0;
    bool FirstTableField = false;
    int gpos = 0;
    std::string gridline;
    std::unique_ptr<TXDS> QryDocColDef;
    bool SendingTotalLines = false;
    TStringList lstTemp;
    bool PrintingTable = false;
    int PrintingTableNo = 1;
    int fDocTableId = 0;
    TStringList commands;
    ui::RichText clipstring;
    ui::Font fnt, Rfnt;
    bool BoldStart = false, ItalicStart = false, UnderLineStart = false;
    std::string OldBold, NewBold, OldItalic, NewItalic, OldUnderLine, NewUnderLine;
    TStringList BarCodeData;
    std::vector<TGridBlock> GridList;
    // Where GetField looks for the next placeholder of the first working line: after the
    // last value written, so a value holding braces is never read as a placeholder.
    int fScanFrom = 0;
    // The byte ranges [from, to) of the first working line that values were written into:
    // LineToMarkup prints them as text, never as renderer commands.
    std::vector<std::pair<std::size_t, std::size_t>> fValueSpans;
    // The first working line is a new one: scanning starts at its beginning, no values in it.
    void StartNewLine();
};

}  // namespace kv
