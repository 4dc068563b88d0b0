// src/documents/UPrintReport.h
//
// The canvas renderer of the print markup: text lines with commands in braces
// ("{/BOLDSTART}", "{/TABLESTART}", "{/NEWPAGE}", ...) become pages on a canvas of the
// print layer. It works in two passes over a spool file, "Preview.txt" in the start path:
//
//   layout  SetPreview ─▶ PrintString(line)* ─▶ "{/ENDOFFILE}"
//           each line spooled as "n¿line"; nothing is drawn, but where a page fills up
//           "{/PAGENO=n}" and "{/NEWPAGE}" are spooled. One page of lines is held in
//           memory at most: the pending lines go to the spool at every page break.
//   render  StartPrint / PrintRange ─▶ the spool is read again, line by line, and drawn
//           on the job's canvas (a PDF in the start path unless the client gives another);
//           a printer with a queue then receives the PDF by lp.
//   preview ShowForm ─▶ a frame model on ClientPanel; one page of the spool at a time
//           drawn on a canvas at `zoom` pixels per inch, the page image; the buttons
//           and the page list move between pages (UPrintReport_preview.cpp).
//
// The spool and its neighbours are files others may read; they are UTF-8. A lock file
// beside the spool ("Preview.lock") keeps a second job of the same start path away from
// SetPreview to destruction. Tables are in UPrintReport_tables.cpp, the command
// interpreter in UPrintReport_markup.cpp, the passes in UPrintReport.cpp.
#pragma once
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/Canvas.h"
#include "platform/print/Printer.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Font.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphic.h"

namespace kv {

class TDBManager;
class TGeneralFunctions;

struct TColumnInfoRecord {
    int XPosition = 0;
    int YPosition = 0;
    ui::Font Font;
    int Width = 0;
    int Index = 0;
    std::string Alignment;
    bool Line = true;
};

struct TPoint {
    int x = 0, y = 0;
};

class TPrintReport {
public:
    explicit TPrintReport(TDBManager* dbMan);
    virtual ~TPrintReport();
    TPrintReport(const TPrintReport&) = delete;
    TPrintReport& operator=(const TPrintReport&) = delete;

    virtual void StartPrint();
    virtual void PrintString(const std::string& Str);
    virtual bool CheckEOP();
    virtual void SetPreview(bool flag);
    virtual void ShowForm();
    virtual void SetLeftMargin(float Value);
    virtual void SetRightMargin(float Value);
    virtual void SetBottomMargin(float Value);
    virtual void SetTopMargin(float Value);

    void PrintRange(int FromPage, int ToPage);
    void PreviewRange();
    void SaveToFile(const std::string& SaveToFilePath);
    void InitPrinter();
    void InitReportPageno();
    void SetFPath(const std::string&) {}

    float LeftMargin() const { return FLeftMarginInches; }
    float RightMargin() const { return FRightMarginInches; }
    float TopMargin() const { return FTopMarginInches; }
    float BottomMargin() const { return FBottomMarginInches; }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value) { FWordWrap = value; }
    const ui::Font& Font() const { return FFont; }
    void SetFont(const ui::Font& font);
    bool Preview() const { return FPreview; }

    int PageHeight = 0, PageWidth = 0;

    // The job's printer (the default printer of the local properties) and where a
    // render pass draws: a PDF in the start path unless the client makes another canvas.
    print::PrinterSettings Printer;
    std::function<std::unique_ptr<print::Canvas>(const print::PageSetup&)> MakeCanvas;
    print::CommandRunner RunCommand = os::RunAndCapture;
    std::string PrintJobId;  // lp's id of the last job the queue took
    print::Canvas& Canvas() { return *fCanvas; }
    std::string PdfPath() const;

    int page_height = 0, page_width = 0;
    // Minimum table row height, and the scale of a printed row. 0 takes the cell font's
    // own height, so rows never collapse to their spacing alone.
    int row_height = 0;
    bool FitToPage = false;
    long double To_Be_Ratioed_by = 0;
    TStringList SrlPreview;
    bool SendTotal = false;
    bool PrintLogo = false, PrintPgno = false, PgFooter = false, AutoGrow = false;
    bool RepFooter = true, Tableheaderbold = true;
    std::string Title;
    int TrailingSpace = 0;
    TStringList SrlPgNo;
    float PreviewBottomMargin = 1.0f;
    int PgNo = 0, FromPageNo = 0, ToPageNo = 0, IndexPgNo = 1, IniFilePgno = 0;
    bool PrintFromFile = false, suppressNewPage = false, PrintFooterDetails = false;
    int StartingPageNo = 0;
    bool PrintOnlypageNo = false, PageNoFix = false;
    TDBManager* dbm;

    // The preview: the panel that hosts its frame (set by the client before ShowForm),
    // the frame's controls, the glyph sources of its buttons and the page shown.
    ui::Control* ClientPanel = nullptr;
    ui::Control *FrmPreview = nullptr, *TopPanel = nullptr, *ToolPanel = nullptr, *ScrlPreview = nullptr;
    ui::Button *BtnFirst = nullptr, *BtnPrev = nullptr, *BtnNext = nullptr, *BtnLast = nullptr;
    ui::Control *LblGoToPage = nullptr, *LblTop = nullptr, *LblRight = nullptr, *LblLeft = nullptr,
                *LblBottom = nullptr, *ImgPreview = nullptr;
    ui::ComboBox* CmbPgNo = nullptr;
    ui::Font BtnFont, ImgFont;
    const ui::Graphic *ImgFirst = nullptr, *ImgPrev = nullptr, *ImgNext = nullptr, *ImgLast = nullptr;
    int PreviewIdx = 0;
    // The preview's page image is drawn here: a PDF of its pages in the start path
    // unless the client gives another canvas.
    std::function<std::unique_ptr<print::Canvas>(const print::PageSetup&)> MakePreviewCanvas;
    std::string PreviewPdfPath() const;

protected:
    // Boundaries and inches.
    float FMinMarginLeftInches = 0, FMinMarginRightInches = 0, FMinMarginTopInches = 0.2f,
          FMinMarginBottomInches = 0;
    bool ToClose = true;
    int FLeftMargin = 0, FRightMargin = 0, FTopMargin = 0, FBottomMargin = 0;
    float FLeftMarginInches = 0, FRightMarginInches = 0, FTopMarginInches = 0, FBottomMarginInches = 0;
    int FontHeight = 0, TableThickness = 0;
    bool FWordWrap = true;
    ui::Font FFont;
    ui::Font OldFont;
    int XPos = 0, YPos = 0, LastYPos = 0, LinesPrinted = 0, TableDataIndex = 0, LineWidth = 1;
    bool NewPg = true;
    int MaxFontHeight = 0;
    TPoint HLine, Vline, TableStart, Box;
    TStringList VLineList, HLineList, BoxList;
    std::string PrevColor, TableType;
    int PrevFontHeight = 0;
    bool Header = false, TableHeader = false, Table = false;
    std::string HeaderString, FooterString, THString, RepFooterString;
    TPoint TH;
    int LastTDYPos = 0;
    int PgHght = 0, PgWidth = 0;
    bool ChangeFont = false;
    int TRFontHeight = 0, FooterHeight = 0, ReportFooterHeight = 0;
    int PixelsPerInchVertical = 0, PixelsPerInchHorizontal = 0;
    std::vector<TColumnInfoRecord> ColList;
    int ColIndex = 0;
    bool FPreview = false, PagenoWritten = false, RepFooterWritten = false;
    bool PrintToCanvas = false;
    bool PageFooter = false, ReportFooter = false;
    int zoom = 108;
    int LineIdx = 0;

    // A fixed distance of the printer's pixels, in the preview scaled to its page.
    int Scaled(int pixels) const;

    // One markup line of either pass.
    void ProcessLine(const std::string& line);
    void ExecuteCommand(const std::string& command);
    TGeneralFunctions& gf() const;

private:
    // Spool.
    std::string SpoolPath() const;
    void AddSpoolLine(const std::string& line);
    void WriteSpool();
    void CloseSpool();
    void LockSpool();
    void RemoveEndOfFile();
    void BuildPageIndex();
    template <class Visit>
    void ReadSpool(Visit visit);
    void BeginOutput();
    void EndOutput();
    void ResetForRender();

    // Layout and drawing.
    int FontHeightOf(const ui::Font& font);
    void MeasureLine(const std::string& line);
    void OutputWord(const std::string& word);
    void TextAt(int x, int y, const std::string& text);
    void DrawLine(int x1, int y1, int x2, int y2);
    void NewLine();
    void SkipLine();
    void PageBreak();
    void PageStart();
    void PrintSection(const std::string& text, const std::string& endCommand);
    void LayOutText(const std::string& text, const std::string& endCommand);
    void PageNumberLine();
    void PageNumberCommand();
    std::string PageNumberText(const std::string& prefix) const;
    void ChangePgno(const std::string& line);
    void MeasureReportFooter();
    void EndOfFile();
    void ReportFooterIfRoom();
    void DocumentEnd();
    void ApplyMargin(char which, float value);
    void SpoolMargin(const std::string& name, float value);

    // Tables.
    void TableHeaderStart(const std::string& args);
    void TableStartCommand(const std::string& args);
    void PrintTableHeader();
    void ColumnCommand(const std::string& rawArgs);
    void ColumnEndCommand(const std::string& rawArgs);
    void RowStart();
    void CellCommand(const std::string& rawArgs);
    void RowEnd(const std::string& rawArgs);
    void ReportEnd();
    void RowRules(bool bottomRule);
    void HorizontalRule(int y);
    void RaiseRowHeight();
    void BottomBand();

    // Preview.
    void BuildPreviewFrame();
    void SetPreviewResolution(int r);
    void RenderPage(int pageBreakLine);
    void ShowPage(int index);
    void EmptySections();
    void FirstPage();
    void PrevPage();
    void NextPage();
    void LastPage();
    void PageChosen();
    int PrinterPageWidth() const;
    int PrinterPageHeight() const;

    std::unique_ptr<print::Canvas> fCanvas;
    std::ofstream fSpool;
    int fLockFd = -1;
    bool fMeasuring = false;      // laying out without drawing and without breaking pages
};

}  // namespace kv
