// src/documents/UDosPrint.h
//
// The print markup of the canvas renderer laid out as fixed-width text for a character
// printer. Every written line starts with the printer's control codes (ESC/P); bold,
// italic and underline are codes inside the line, tables are drawn with the box
// characters of code page 437 (or "|" and "-"), widths count characters and pages
// count lines. A page is padded to its length and closed by a page-number line and a
// form feed. There is no spool and no second pass: each line goes to the print file as
// it is laid out.
//
//   PrintString(line) ─▶ words, sections, commands ─▶ PrintText ─WriteLine─▶ print file
//   SaveToFile(path) / StartPrint ─▶ last page-number line, print file closed
//   StartPrintDosFile ─▶ DosPrintFile (init line + print file) ─▶ batch text written
//                      ─▶ print layer, raw job (PrintJobId, or an error)
//   ShowForm ─▶ a preview model: DosPrintFile's pages without control codes
//
// The print file is opened, created anew, when the first line is written: at
// `FileSavePath` when the client named one, else "DosPrint.txt" in the start path.
// SaveToFile(path) moves the finished file to `path`, which then is `FileSavePath`.
// Files hold bytes for the printer: the text in Windows-1252, the box characters as
// code page 437 bytes. The print copy, its batch file and "OMBRIN5RM.INI" have fixed
// names in the start path: one text print at a time per start path.
//
// Layout is in UDosPrint.cpp, tables in UDosPrint_tables.cpp, the print copy, the batch
// and the preview in UDosPrint_output.cpp.
#pragma once
#include <fstream>
#include <memory>
#include <string>

#include "documents/UPrintReport.h"
#include "platform/ui/Forms.h"

namespace kv {

// The printer's control codes (ESC/P).
namespace dosprint {
// Cancels emphasized, double-strike, double-width and condensed print: normal print.
inline constexpr const char* kNormalPrefix = "\x1b" "F" "\x1b" "H" "\x14\x12";
inline constexpr const char* kCondensedPrefix = "\x0f";
inline constexpr const char* kBoldOn = "\x1b" "E";
inline constexpr const char* kItalicOn = "\x1b" "4";
inline constexpr const char* kItalicOff = "\x1b" "5";
inline constexpr const char* kUnderlineOn = "\x1b" "-1";
inline constexpr const char* kUnderlineOff = "\x1b" "-0";
inline constexpr const char* kCondensedCellBold = "\x1b" "G" "\x1b" "E" "\x0f";
inline constexpr const char* kCondensedHeaderBold = "\x1b" "E" "\x0f\x14";
// The print copy's first line: normal print at 10 characters an inch, or condensed.
inline constexpr const char* kNormalInit = "\x1b" "F" "\x1b" "H" "\x14\x12\x1b" "P";
inline constexpr const char* kCondensedInit = "\x1b" "F" "\x1b" "H" "\x14\x12\x0f";
}  // namespace dosprint

class TDosPrint : public TPrintReport {
public:
    explicit TDosPrint(TDBManager* dbMan);
    ~TDosPrint() override;

    void StartPrint() override;
    void PrintString(const std::string& Str) override;
    bool CheckEOP() override;
    void SetPreview(bool Preview) override;
    void ShowForm() override;
    void SetLeftMargin(float Value) override;
    void SetRightMargin(float Value) override;
    void SetBottomMargin(float Value) override;
    void SetTopMargin(float Value) override;

    // Writes the last page-number line and the closing line, and moves the print file to
    // `SaveFilePath` (kept where it is when empty).
    void SaveToFile(const std::string& SaveFilePath);
    // Copies the finished print file into the start path as `DosPrintFile` and prints it.
    void StartPrintDosFile();
    // The batch file of the print copy ("cd" and "type ... > Prn"); answers its path.
    std::string WriteBatchFile();
    void EndPrintProcess();

    // 0, a negative value or 62 gives 62 body lines; any other v gives v - 5.
    void SetLinesPerPage(int value);
    int BodyLines() const { return FLpp; }
    void SetPageWidth(int value);
    void SetFontName(const std::string& name);

    bool CondensedMode = false, EnableGraphicChar = false;
    std::string DosPrintFile = "DPFile.txt";
    char VlineChar = ' ';
    std::string Orientation;
    std::string FileSavePath;

    // The preview model: the lines of the page shown (control codes removed) and the
    // text control that holds them.
    ui::Control* PreviewRichEdit = nullptr;
    std::vector<std::string> PreviewLines;
    ui::Button* BtnClose = nullptr;
    const ui::Graphic* ImgClose = nullptr;
    TStringList SrlPrinterChars;

protected:
    // Output line.
    std::string LinePrefix() const;
    void AppendCodes(const std::string& codes);
    void AppendVisible(const std::string& printerBytes);
    void AppendText(const std::string& utf8);
    void WriteLine(const std::string& suffix = "");
    void WriteRaw(const std::string& bytes);
    void OutputWord(const std::string& word);
    void Centre(const std::string& utf8);
    void PageEnd();
    void PageNumberLine();
    void ClearLists();

    int FLpp = 62;  // as LinesPerPage 0 gives, until the client sets it
    int FPageWidth = 80;
    std::string PgSkipChar = "\f";
    bool TablelastRowPrinted = false;
    std::string PrintText;
    int TableCharWidth = 0;
    bool TColLine = true;

private:
    void ProcessLine(const std::string& line);
    void ExecuteCommand(const std::string& text);
    void PageStart();
    void PrintPageHeader();
    void LayOutText(const std::string& text, const std::string& endCommand);
    void OpenPrintFile();
    std::string PrintFilePath() const;

    // Tables.
    std::string Box(unsigned char graphic, char plain) const;
    std::string Horizontal(int count) const;
    std::string Placed(const std::string& utf8, int width, const std::string& alignment) const;
    void PrintTableHeader();
    void ColumnCommand(const std::string& raw);
    void ColumnEndCommand(const std::string& raw);
    void TableStartCommand(const std::string& args);
    void RowStart();
    void CellCommand(const std::string& raw);
    void RowEnd(const std::string& raw);
    void ReportEnd();
    std::string RuleLine(unsigned char first, unsigned char middle, unsigned char last, char plainMiddle) const;
    void BottomBorder();
    void SeparatorLine();

    // Preview.
    void BuildPreviewForm(int pages);
    void ShowPreviewPage(int index);
    int PreviewPages() const { return SrlPgNo.Count() - 1; }

    std::ofstream fPrintFile;
    std::string fPrintFilePath;
    int fColumn = 0;  // printed characters of PrintText
    ui::Font fPrinterFont;
    std::string fBrushColour;
    std::unique_ptr<ui::Form> fPreviewForm;
};

}  // namespace kv
