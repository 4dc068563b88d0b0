// The two optional outputs of the template document: the barcode data file, the lines
// of a barcode format with their table blocks repeated per row and their first
// placeholder replaced by a value; and the direct print of the finished rich text on the
// renderer's printer, character by character in each character's own font, with the
// caller's barcode picture where the template had its marker.
//
//   BarCodeFormat ──blocks × rows, values by name and use──▶ BarCodeData ──▶ BarCodeDataSaveFile + Fname
//   MainRichEdit ──line by line from (200, 100)──▶ canvas: characters, "B a r C o d e" ──▶ picture
#include <algorithm>
#include <cmath>
#include <map>

#include "documents/UDocObject.h"
#include "documents/UPrintReport.h"
#include "platform/print/PdfCanvas.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Starting point of the print on the canvas: y returns to kTop after each page break and x to
// kLeft for each text line.
constexpr int kLeft = 200, kTop = 100;
constexpr double kPictureScale = 3.78;

// Only the line is lowercased, so a marker passed in upper or mixed case would never match.
bool Holds(const std::string& line, const char* marker) { return LowerCase(line).find(marker) != std::string::npos; }

// The closing brace is searched from the opening one on, so "a} {qty} {rate}" gives "qty"; a line
// lacking either brace gives "".
std::string FirstPlaceholder(const std::string& line) {
    const std::size_t open = line.find('{');
    const std::size_t close = open == std::string::npos ? open : line.find('}', open);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// A byte that is no valid lead byte counts as length 1, so the loops stepping by this length
// always advance.
std::size_t Utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

}  // namespace

// The marker is rewritten into the spaced text that PrintToPrinter later looks for; 9 is the
// length of "{BarCode}". HasBarCode is only ever set here, never cleared, so a value set
// beforehand also lets the data file be made.
void Tprintdocument::SaveBarCodeFile() {
    if (const auto at = TmpRichEdit->Find("{BarCode}")) {
        TmpRichEdit->Replace(at->line, at->col, 9, "B a r C o d e");
        HasBarCode = true;
    }
    // Cleared before the early returns, so success of a previous call cannot be mistaken for this
    // one's.
    BarCodeFileCreated = false;
    if (!HasBarCode || BarCodeFormat.Count() == 0) return;
    BarCodeData.Clear();
    GenerateBarCodeData();
    if (BarCodeDataSaveFile.empty()) return;
    try {
        // The file takes its name from the template: a placeholder name may not lead elsewhere.
        WriteFileAtomically(NamedPath(BarCodeDataSaveFile).Name("placeholder", Fname).Path(), BarCodeData.Text());
        BarCodeFileCreated = true;
    } catch (const std::exception& e) {
        // A failed write is logged and not raised; BarCodeFileCreated then stays false, which is
        // how a caller can tell.
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDosObject\\SaveBarCodeFile - " + e.what());
    }
}

// Works in two stages: table blocks are first repeated into a flat list of lines, then each line's
// first placeholder is filled. The repeated lines carry no row number; the second stage recovers
// it by counting.
void Tprintdocument::GenerateBarCodeData() {
    GridList.clear();
    for (int i = 0; i < BarCodeFormat.Count(); ++i) {
        if (!Holds(BarCodeFormat[i], "{tablestart}")) continue;
        TGridBlock block;
        block.StartLine = i;
        int end = i + 1;
        while (end < BarCodeFormat.Count() && !Holds(BarCodeFormat[end], "{tableend}")) block.Lines.Add(BarCodeFormat[end++]);
        block.EndLine = end;
        // The field in the block's first line alone decides the repeat count, through its highest
        // rowno. Negative rows never count, and a name without records leaves RowCount at 0, which
        // drops the block's lines.
        if (block.Lines.Count() > 0) {
            const std::string name = LowerCase(FirstPlaceholder(block.Lines[0]));
            for (const auto& rec : Fieldlist)
                if (LowerCase(rec->Fieldname) == name) block.RowCount = std::max(block.RowCount, rec->rowno);
        }
        GridList.push_back(std::move(block));
        i = end;
    }

    TStringList lines;
    int from = 0;
    for (const TGridBlock& block : GridList) {
        for (int i = from; i < block.StartLine; ++i) lines.Add(BarCodeFormat[i]);
        for (int row = 0; row < block.RowCount; ++row) lines.AddStrings(block.Lines);
        from = block.EndLine;
    }
    for (int i = from; i < BarCodeFormat.Count(); ++i) lines.Add(BarCodeFormat[i]);

    // The nth line whose first placeholder has a given name takes that field's row n. A block line
    // "{qty}" repeated three times thus reads rows 1, 2 and 3, but a "{qty}" line ahead of the
    // block would use up row 1 and shift them.
    std::map<std::string, int> uses;
    for (const std::string& line : lines.Items()) {
        const std::size_t open = line.find('{');
        const std::size_t close = open == std::string::npos ? open : line.find('}', open);
        if (close == std::string::npos) {
            BarCodeData.Add(LeftChars(line, 1000));
            continue;
        }
        const std::string name = LowerCase(line.substr(open + 1, close - open - 1));
        const int row = ++uses[name];
        std::string text;
        for (const auto& rec : Fieldlist)
            if (rec->rowno == row && LowerCase(rec->Fieldname) == name) {
                // Numbers were stored with thousands separators, which are removed here:
                // "1,250.00" becomes "1250.00".
                text = LowerCase(LeftChars(rec->Fieldtype, 1)) == "n" ? gf().RemoveCommas(rec->value) : rec->value;
                break;
            }
        // A name without a record for that row leaves empty text between the untouched
        // surroundings. Later placeholders in the line stay as written.
        BarCodeData.Add(line.substr(0, open) + Trim(text) + LeftChars(line.substr(close + 1), 1000));
    }
    GridList.clear();
}

void Tprintdocument::PrintToPrinter() {
    const print::PageSetup page = PR->Printer.Page();
    std::unique_ptr<print::Canvas> canvas =
        PR->MakeCanvas ? PR->MakeCanvas(page) : std::make_unique<print::PdfCanvas>(page, PR->PdfPath());
    print::Canvas& c = *canvas;
    const int pageHeight = c.Page().height;
    c.BeginDoc();
    int y = kTop;
    auto roomFor = [&](int height) {
        // An item ending exactly at the page height still fits. With a height of 1000, y at 950
        // and an item of 60, 1010 exceeds it, so the item starts at kTop on a new page.
        if (y + height <= pageHeight) return;
        c.NewPage();
        y = kTop;
    };
    while (MainRichEdit->LineCount() > 0) {
        const std::string line = MainRichEdit->Line(0);
        // A blank line has no characters to measure, so it advances by the height of "g" at size
        // 10 in plain style.
        if (Trim(line).empty()) {
            c.Font.style = {};
            c.Font.size = 10;
            y += c.TextHeight("g");
        } else if (Holds(line, "b a r c o d e")) {
            if (BarCodeContainerForm) BarCodeContainerForm->open = true;
            std::unique_ptr<ui::Graphic> picture;
            if (ImgBc) {
                const std::string path = gf().StartPath + "BarCode.Bmp";
                // The picture is decoded from the file just written, which replaces the one from
                // an earlier print.
                WriteFileAtomically(path, ImgBc->bytes);
                picture = ui::LoadGraphic(ReadWholeFile(path));
            }
            if (BarCodeContainerForm) BarCodeContainerForm->open = false;
            if (picture) {
                const int h = picture->height;
                roomFor(h);
                c.StretchDraw(kLeft + 200, y, kLeft + 200 + static_cast<int>(std::lround(picture->width * kPictureScale)),
                              y + static_cast<int>(std::lround(h * kPictureScale)), *picture);
                y += h;
            }
        } else {
            int height = 0;
            for (std::size_t i = 0; i < line.size(); i += Utf8Length(line[i])) {
                // Spaces are left out of the measurement, so one in a large font does not make the
                // line taller.
                if (line[i] == ' ') continue;
                c.Font = MainRichEdit->FormatAt(0, static_cast<int>(i)).AsFont();
                height = std::max(height, c.TextHeight(line.substr(i, Utf8Length(line[i]))));
            }
            roomFor(height);
            int x = kLeft;
            const std::size_t last = line.find_last_not_of(" \t\r\n");
            for (std::size_t i = 0; i <= last; i += Utf8Length(line[i])) {
                const std::string character = line.substr(i, Utf8Length(line[i]));
                c.Font = MainRichEdit->FormatAt(0, static_cast<int>(i)).AsFont();
                c.TextOut(x, y + height - c.TextHeight(character), character);
                // Italic is switched off before measuring, so the advance is that of the upright
                // character; the next pass sets the font anew.
                c.Font.style.italic = false;
                x += c.TextWidth(character);
            }
            y += height;
        }
        MainRichEdit->DeleteLines(0, 1);
    }
    c.EndDoc();
    // Queued only after EndDoc has finished the document, and only when the printer names a queue.
    if (!PR->Printer.queue.empty()) PR->PrintJobId = print::SendToQueue(PR->Printer, PR->PdfPath(), PR->RunCommand);
}

}  // namespace kv
