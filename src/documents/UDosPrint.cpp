// The text layout of the character-printer renderer: markup lines read character by
// character into words, sections and commands; the output line, the page end with its
// padding, page-number line and form feed; the margins in characters and lines.
//
//   line ──sections collect (page header, table header)──▶ HeaderString, THString
//        ──words──▶ OutputWord ──wrap at the right margin──▶ PrintText ──WriteLine──▶ file
//        ──"{...}"──▶ ExecuteCommand
#include "documents/UDosPrint.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "documents/UPrintReport_args.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Colors.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

using namespace printargs;
using namespace dosprint;

namespace {

// A character printer prints 10 characters an inch, 17 condensed, and 6 lines an inch
// unless told otherwise: the margins in inches become characters and lines by these.
const int kCharsPerInch = 10, kCondensedCharsPerInch = 17, kLinesPerInch = 6;

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Inches(float value, int perInch) { return static_cast<int>(value * static_cast<float>(perInch)); }

}  // namespace

TDosPrint::TDosPrint(TDBManager* dbMan) : TPrintReport(dbMan) {
    IniFilePgno = 0;
    LinesPrinted = 0;
    PgNo = 0;
    Title.clear();
    PrintLogo = PrintPgno = ToClose = FWordWrap = NewPg = TColLine = Tableheaderbold = true;
    PreviewIdx = 0;
    // Page metrics: 66 lines of the page width.
    PgHght = 66;
    PgWidth = FPageWidth;
    FMinMarginLeftInches = FMinMarginRightInches = FMinMarginTopInches = FMinMarginBottomInches = 0;
    FLeftMargin = 0;
    FRightMargin = FPageWidth;
    FBottomMargin = 66;
    FTopMargin = 0;
}

TDosPrint::~TDosPrint() {
    if (fPrintFile.is_open()) ClearLists();
    // A destructor cannot hand an error on: a settings file that cannot be written is logged.
    try {
        TIniFile(gf().StartPath + "OMBRIN5RM.INI").WriteString("ombrin5rm", "startingpageno", "0");
    } catch (const Exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDosPrint\\Destroy - " + e.Message());
    }
}

void TDosPrint::SetLinesPerPage(int value) { FLpp = value <= 0 || value == 62 ? 62 : value - 5; }

// The right edge keeps its distance from the page's edge, so a right margin already set
// stays set on a wider or narrower page.
void TDosPrint::SetPageWidth(int value) {
    FRightMargin += value - FPageWidth;
    FPageWidth = value;
    PgWidth = value;
    PageWidth = value;
}

void TDosPrint::SetFontName(const std::string& name) {
    FFont.name = name;
    fPrinterFont.name = name;
}

bool TDosPrint::CheckEOP() {
    if (FLpp < LinesPrinted + 1) {
        SendTotal = true;
        return true;
    }
    return false;
}

void TDosPrint::SetPreview(bool) {}

// ---- the print file ----

std::string TDosPrint::PrintFilePath() const {
    return FileSavePath.empty() ? gf().StartPath + "DosPrint.txt" : FileSavePath;
}

void TDosPrint::OpenPrintFile() {
    fPrintFilePath = PrintFilePath();
    fPrintFile.open(fPrintFilePath, std::ios::binary | std::ios::trunc);
    if (!fPrintFile) throw EInOutError(errno ? errno : EIO, "Cannot create the print file " + fPrintFilePath);
    FileSavePath = fPrintFilePath;
}

void TDosPrint::WriteRaw(const std::string& bytes) {
    if (!fPrintFile.is_open()) OpenPrintFile();
    fPrintFile << bytes << "\r\n";
    if (!fPrintFile) throw EInOutError(EIO, "Cannot write the print file " + fPrintFilePath);
}

// A print file that cannot be closed is logged; the clearing goes on.
void TDosPrint::ClearLists() {
    if (fPrintFile.is_open()) {
        fPrintFile.close();
        if (fPrintFile.fail())
            gf().DoDebug().Log(gf().Kvp_logstr + "\\uDosPrint\\ClearLists - Cannot close the print file " +
                               fPrintFilePath);
    }
    fPrintFile.clear();
    ColList.clear();
    VLineList.Clear();
    HLineList.Clear();
}

void TDosPrint::StartPrint() {
    if (!PagenoWritten) PageNumberLine();
    ClearLists();
}

void TDosPrint::SaveToFile(const std::string& SaveFilePath) {
    if (!PagenoWritten) PageNumberLine();
    WriteRaw("dosfile savedsuccessfully");
    ClearLists();
    if (SaveFilePath.empty() || SaveFilePath == fPrintFilePath) return;
    std::error_code error;
    std::filesystem::rename(fPrintFilePath, SaveFilePath, error);
    if (error) {
        // Another file system: copied, then the working file removed.
        std::filesystem::copy_file(fPrintFilePath, SaveFilePath, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error) throw EInOutError(error.value(), "Cannot save the print file as " + SaveFilePath);
        std::filesystem::remove(fPrintFilePath, error);
    }
    FileSavePath = SaveFilePath;
}

// ---- the output line ----

std::string TDosPrint::LinePrefix() const { return CondensedMode ? kCondensedPrefix : kNormalPrefix; }

void TDosPrint::AppendCodes(const std::string& codes) { PrintText += codes; }

void TDosPrint::AppendVisible(const std::string& printerBytes) {
    PrintText += printerBytes;
    fColumn += static_cast<int>(printerBytes.size());
}

void TDosPrint::AppendText(const std::string& utf8) { AppendVisible(Utf8ToAnsi(utf8)); }

void TDosPrint::WriteLine(const std::string& suffix) {
    WriteRaw(LinePrefix() + PrintText + suffix);
    ++LinesPrinted;
    PrintText.clear();
    fColumn = 0;
    if (LinesPrinted > FBottomMargin) {
        PageEnd();
        LinesPrinted = 0;
    }
}

// A word that would run past the right margin starts the next line; a word longer than
// a whole line stands alone on its line.
void TDosPrint::OutputWord(const std::string& word) {
    if (word.empty()) return;
    const std::string bytes = Utf8ToAnsi(word);
    const int length = static_cast<int>(TrimRight(bytes).size());
    if (FWordWrap && fColumn > 0 && fColumn + length > FRightMargin - FLeftMargin) WriteLine();
    AppendVisible(bytes);
}

void TDosPrint::Centre(const std::string& utf8) {
    const std::string text = Utf8ToAnsi(utf8);
    const int n = static_cast<int>(text.size());
    int centre;
    if (CondensedMode) {
        AppendCodes(kCondensedPrefix);
        centre = PgWidth == 80 ? 70 : (PgWidth + 100) / 2;
    } else {
        AppendCodes(kNormalPrefix);
        centre = PgWidth / 2;
    }
    const int blanks = std::max(centre + FLeftMargin - n / 2, 0);
    AppendVisible(std::string(static_cast<std::size_t>(blanks), ' ') + text);
    if (PgWidth >= blanks + n) AppendVisible(std::string(static_cast<std::size_t>(PgWidth - (blanks + n) + 1), ' '));
}

// ---- pages ----

// The closing lines of a page are written as they are: they never end a page themselves.
void TDosPrint::PageEnd() {
    if (LinesPrinted < FLpp + 3) {
        PrintText.clear();
        if (Table && !TablelastRowPrinted) BottomBorder();
        WriteRaw(LinePrefix() + PrintText);
        ++LinesPrinted;
        while (LinesPrinted < FLpp + 3) {
            WriteRaw(LinePrefix());
            ++LinesPrinted;
        }
    }
    if (!PagenoWritten) PageNumberLine();
    TablelastRowPrinted = false;
    PrintText.clear();
    fColumn = 0;
    LinesPrinted = 0;
    TColLine = NewPg = true;
    PagenoWritten = false;
}

void TDosPrint::PageNumberLine() {
    ++PgNo;
    const std::string text = "Page No : " + IntToStr(PgNo + IniFilePgno);
    if (PrintPgno) Centre(text);
    WriteRaw(LinePrefix() + PrintText);
    PrintText.clear();
    fColumn = 0;
    WriteRaw(PgSkipChar);
    PagenoWritten = true;
}

void TDosPrint::PageStart() {
    if (Holds(HeaderString, "PHEND")) {
        PrintPageHeader();
        NewPg = false;
    }
    if (Holds(THString, "THEND")) {
        if (ChangeFont) fPrinterFont = OldFont;
        PrintTableHeader();
    }
}

void TDosPrint::PrintPageHeader() {
    if (Tableheaderbold) AppendCodes(CondensedMode ? kCondensedHeaderBold : kBoldOn);
    LayOutText(HeaderString, "{/PHEND}");
    AppendCodes(kNormalPrefix);
    NewPg = false;
}

// A collected section: words appended at blanks, commands executed, up to the end command.
void TDosPrint::LayOutText(const std::string& text, const std::string& endCommand) {
    MarkupReader reader;
    reader.word = [this](const std::string& word) { OutputWord(word); };
    reader.command = [this](const std::string& command) { ExecuteCommand(command); };
    reader.Read(text.substr(0, UpperCase(text).find(endCommand)));
}

// ---- lines ----

void TDosPrint::PrintString(const std::string& Str) {
    if (NewPg && !HeaderString.empty()) PageStart();
    ProcessLine(Str);
}

void TDosPrint::ProcessLine(const std::string& line) {
    MarkupReader reader;
    // The page header and the table header collect what stands in them; only the page
    // header keeps its lines.
    reader.section = [this](const std::string& text, std::size_t& i) {
        if (!Header && !TableHeader) return false;
        CollectInSection(text, i, Header ? HeaderString : THString, Header ? "PHEND" : "THEND", Header,
                         [this](const std::string& command) { ExecuteCommand(command); });
        return true;
    };
    reader.word = [this](const std::string& word) { OutputWord(word); };
    reader.command = [this](const std::string& command) { ExecuteCommand(command); };
    reader.lineEnd = [this] { WriteLine(); };
    reader.Read(line);
}

void TDosPrint::ExecuteCommand(const std::string& text) {
    const Command c = ParseCommand(text);
    const std::string& n = c.name;
    auto number = [&](const char* key) { return StrToInt(Value(c.upper, c.upper, key).value_or("0")); };
    if (n == "/BOLDSTART") {
        AppendCodes(kBoldOn);
    } else if (n == "/BOLDEND") {
        AppendCodes(kNormalPrefix);
    } else if (n == "/ITALICSTART" || n == "/ITALICEND") {
        AppendCodes(n == "/ITALICSTART" ? kItalicOn : kItalicOff);
    } else if (n == "/UNDERLINESTART" || n == "/UNDERLINEEND") {
        AppendCodes(n == "/UNDERLINESTART" ? kUnderlineOn : kUnderlineOff);
    } else if (n == "/NEWLINE") {
        WriteLine();
    } else if (n == "/NEWPAGE") {
        PageEnd();
    } else if (n == "/ALIGN") {
        const std::string align = Value(c.upper, c.upper, "").value_or("");
        const std::string value = Value(c.upper, c.raw, "VALUE").value_or("");
        if (align == "LEFT") {
            AppendText(value);
        } else if (align == "RIGHT") {
            const int blanks = PgWidth + FLeftMargin - static_cast<int>(Utf8ToAnsi(value).size());
            AppendVisible(std::string(static_cast<std::size_t>(std::max(blanks, 0)), ' '));
            AppendText(value);
        } else if (align == "CENTER") {
            Centre(value);
        }
    } else if (n == "/PHSTART" || n == "/PHEND") {
        Header = n == "/PHSTART";
    } else if (n == "/THSTART") {
        TableHeader = true;
        THString.clear();
        ColIndex = 0;
        TableCharWidth = number("TABLEWIDTH");
    } else if (n == "/THEND") {
        TableHeader = false;
    } else if (n == "/TCOL") {
        ColumnCommand(c.raw);
    } else if (n == "/TCOLEND") {
        ColumnEndCommand(c.raw);
    } else if (n == "/TABLESTART") {
        TableStartCommand(c.upper);
    } else if (n == "/TRSTART") {
        RowStart();
    } else if (n == "/TD") {
        CellCommand(c.raw);
    } else if (n == "/TREND") {
        RowEnd(c.raw);
    } else if (n == "/REPORTEND") {
        ReportEnd();
    } else if (n == "/TABLEEND") {
        Table = false;
    } else if (n == "/LEFTMARGIN" || n == "/RIGHTMARGIN" || n == "/TOPMARGIN" || n == "/BOTTOMMARGIN") {
        const float value =
            static_cast<float>(StrToFloat(Value(c.upper, c.upper, "VALUE").value_or(""), gf().FormatSettings));
        if (n == "/LEFTMARGIN") SetLeftMargin(value);
        else if (n == "/RIGHTMARGIN") SetRightMargin(value);
        else if (n == "/TOPMARGIN") SetTopMargin(value);
        else SetBottomMargin(value);
    } else if (n == "/HLINESTART" || n == "/VLINESTART") {
        LineWidth = number("THICKNESS");
    } else if (n == "/COLOURSTART") {
        // The colour is the first seven characters after the blank; the text is unchanged.
        const std::size_t blank = text.find(' ');
        const std::string colour = Trim(Copy(blank == std::string::npos ? "" : text.substr(blank + 1), 1, 7));
        ui::StringToColor(colour);
        PrevColor = fBrushColour;
        fBrushColour = colour;
    }
}

// ---- margins, in characters and lines ----

void TDosPrint::SetLeftMargin(float Value) {
    FLeftMarginInches = Value;
    PixelsPerInchHorizontal = CondensedMode ? kCondensedCharsPerInch : kCharsPerInch;
    FLeftMargin = Inches(std::max(Value - 0.15f, 0.0f), PixelsPerInchHorizontal);
}

void TDosPrint::SetRightMargin(float Value) {
    FRightMarginInches = Value;
    PixelsPerInchHorizontal = CondensedMode ? kCondensedCharsPerInch : kCharsPerInch;
    FRightMargin -= Inches(Value, PixelsPerInchHorizontal);
}

void TDosPrint::SetTopMargin(float Value) {
    FTopMarginInches = Value;
    PixelsPerInchVertical = kLinesPerInch;
    FTopMargin = Inches(std::max(Value - 0.3f, 0.0f), PixelsPerInchVertical);
}

void TDosPrint::SetBottomMargin(float Value) {
    FBottomMarginInches = Value;
    PixelsPerInchVertical = kLinesPerInch;
    FBottomMargin -= Inches(Value, PixelsPerInchVertical);
}

}  // namespace kv
