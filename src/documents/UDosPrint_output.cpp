// The finished text print: the print copy in the start path, its batch file, the job
// for the printer, and the preview of the copy's pages.
//
//   FileSavePath ──init line + every line──▶ DosPrintFile ──▶ "<name>.bat" written
//                ──SendRawJob──▶ lp -o raw ──▶ PrintJobId, or an error to the caller
//   DosPrintFile ──form feeds──▶ SrlPgNo (line counts) ──page k──▶ PreviewLines
//
// The batch file holds what a Windows installation would run ("cd", "type ... > Prn");
// nothing runs it here and the current folder stays as it is: the print layer takes
// the copy as a raw job, and what it answers reaches the caller.
#include <algorithm>
#include <fstream>

#include "documents/UDosPrint.h"
#include "platform/print/Printer.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Dialogs.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// The start path as a batch file names it: this file system has no short form of a
// path, and a batch line keeps at most 255 characters of it.
std::string ShortPath(const std::string& path) { return path.substr(0, 255); }

// The lines of a print file, each without its line end.
std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string content = ReadWholeFile(path);
    std::size_t from = 0;
    while (from < content.size()) {
        std::size_t end = content.find('\n', from);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        from = end + 1;
    }
    return lines;
}

}  // namespace

void TDosPrint::StartPrintDosFile() {
    const std::string copy = FileInFolder(gf().StartPath, DosPrintFile);
    WriteFileAtomically(copy, std::string(CondensedMode ? dosprint::kCondensedInit : dosprint::kNormalInit) + "\r\n" +
                                  ReadWholeFile(FileSavePath));
    EndPrintProcess();
}

std::string TDosPrint::WriteBatchFile() {
    const std::string folder = ShortPath(gf().StartPath);
    // The name before its first "."; a name without one leaves the batch only ".bat".
    const std::size_t dot = DosPrintFile.find('.');
    const std::string batch = folder + (dot == std::string::npos ? "" : DosPrintFile.substr(0, dot)) + ".bat";
    WriteFileAtomically(batch, "cd " + folder + "\r\ntype " + DosPrintFile + " > Prn\r\n");
    return batch;
}

void TDosPrint::EndPrintProcess() {
    WriteBatchFile();
    PrintJobId.clear();
    PrintJobId = print::SendRawJob(FileInFolder(gf().StartPath, DosPrintFile), Printer.queue, "", RunCommand);
}

// ---- preview ----

void TDosPrint::ShowForm() {
    const std::vector<std::string> lines = FileLines(FileInFolder(gf().StartPath, DosPrintFile));
    SrlPgNo.Add("1");
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(PgSkipChar) != std::string::npos) SrlPgNo.Add(IntToStr(static_cast<int>(i + 1)));
    for (const char* sequence : {dosprint::kNormalPrefix, dosprint::kCondensedPrefix, dosprint::kBoldOn, "\x1b" "F",
                                 "\x1b" "G"})
        SrlPrinterChars.Add(sequence);
    BuildPreviewForm(PreviewPages());
    ShowPreviewPage(PreviewIdx);
}

// A page of the print copy: the lines after the page's form feed up to the next one,
// or up to the file's last line (the closing line), neither of them shown.
void TDosPrint::ShowPreviewPage(int index) {
    PreviewLines.clear();
    const std::vector<std::string> lines = FileLines(FileInFolder(gf().StartPath, DosPrintFile));
    std::size_t i = 0;
    for (int skipped = 0; skipped < index && i < lines.size(); ++i)
        if (lines[i].find(PgSkipChar) != std::string::npos) ++skipped;
    for (; i + 1 < lines.size() && lines[i].find(PgSkipChar) == std::string::npos; ++i) {
        std::string line = lines[i];
        for (const std::string& sequence : SrlPrinterChars.Items())
            line = StringReplace(line, sequence, "", rfReplaceAll);
        PreviewLines.push_back("  " + AnsiToUtf8(line));
    }
    PreviewRichEdit->caption.clear();
    for (const std::string& line : PreviewLines) PreviewRichEdit->caption += line + "\r\n";
    PreviewIdx = index;
}

void TDosPrint::BuildPreviewForm(int pages) {
    fPreviewForm = std::make_unique<ui::Form>();
    ui::Form& form = *fPreviewForm;
    form.width = 1024;   // the screen's work area, 95 % of it high
    form.height = 729;
    FrmPreview = &form;
    TopPanel = &form.Insert(std::make_unique<ui::Panel>());
    TopPanel->height = 22;
    TopPanel->align = ui::Align::Top;
    TopPanel->font = {"Arial", 11, {true}, "clWhite"};
    TopPanel->caption = Title + "Preview";
    ToolPanel = &form.Insert(std::make_unique<ui::Panel>());
    ToolPanel->height = 25;
    ToolPanel->align = ui::Align::Top;
    BtnFont = {"Verdana", 8, {}, "clBlack"};
    int left = 0;
    auto button = [&](ui::Button*& field, const char* caption, const ui::Graphic* glyph, std::function<void()> click) {
        ui::Button& made = ToolPanel->Insert(std::make_unique<ui::Button>("TSpeedButton"));
        made.caption = caption;
        made.left = left;
        made.width = 100;
        made.height = 25;
        made.flat = true;
        made.hasGlyph = glyph != nullptr;
        made.font = BtnFont;
        made.onClick = std::move(click);
        field = &made;
        left += 100;
    };
    const int last = pages - 1;
    auto to = [this](int page) { ShowPreviewPage(page); };
    button(BtnFirst, "&First Page", ImgFirst, [this, to] {
        if (PreviewIdx == 0) return ui::ShowMessage("This is the First Page !!!");
        to(0);
    });
    button(BtnPrev, "&Prev Page", ImgPrev, [this, to] {
        if (PreviewIdx == 0) return ui::ShowMessage("This is the First Page !!!");
        to(PreviewIdx - 1);
    });
    button(BtnNext, "&Next Page", ImgNext, [this, to, last] {
        if (PreviewIdx >= last) return ui::ShowMessage("This is the Last Page !!!");
        to(PreviewIdx + 1);
    });
    button(BtnLast, "&Last Page", ImgLast, [this, to, last] {
        if (PreviewIdx >= last) return ui::ShowMessage("This is the Last Page !!!");
        to(last);
    });
    LblGoToPage = &ToolPanel->Insert(ui::MakeControl("TLabel", " Go To Page ", left, 6, 100, 13));
    LblGoToPage->font = BtnFont;
    CmbPgNo = &ToolPanel->Insert(std::make_unique<ui::ComboBox>());
    CmbPgNo->left = left + 100;
    CmbPgNo->width = 100;
    CmbPgNo->dropDownCount = 5;
    CmbPgNo->font = BtnFont;
    for (int page = 1; page <= pages; ++page) CmbPgNo->items.push_back(IntToStr(page));
    CmbPgNo->onChange = [this, to] { to(StrToInt(CmbPgNo->Text()) - 1); };
    left += 200;
    button(BtnClose, "&Close Preview", ImgClose, [this] { fPreviewForm->open = false; });
    ScrlPreview = &form.Insert(ui::MakeControl("TScrollBox", "", 0, 47, form.width, form.height - 47));
    ScrlPreview->align = ui::Align::Client;
    for (ui::Control** label : {&LblTop, &LblRight, &LblLeft, &LblBottom}) {
        *label = &ScrlPreview->Insert(ui::MakeControl("TLabel", "", 0, 0, 2, 2));
        (*label)->font.color = "clRed";
    }
    PreviewRichEdit = &ScrlPreview->Insert(ui::MakeControl("TRichEdit", "", 0, 0, form.width, form.height - 47));
    PreviewRichEdit->align = ui::Align::Client;
    PreviewRichEdit->font = {"Terminal", 9, {}, "clBlack"};
    form.open = true;
}

}  // namespace kv
