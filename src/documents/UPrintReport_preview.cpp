// The preview of the canvas renderer: a frame model on the client's panel, the spooled
// document shown one page at a time as an image at `zoom` pixels per inch, and the
// moves between pages. Page moves rely on the section texts collected while earlier
// pages were drawn (a document defines its header, footers and table header on its
// first page): going back to the first page empties them and collects them again.
//
//   ShowForm ─▶ spool closed, page index ─▶ frame, buttons, page list ─▶ page 1
//   button / page list ─▶ PreviewIdx ─▶ RenderPage(the page's break line)
#include <cmath>

#include "documents/UPrintReport.h"
#include "platform/print/PdfCanvas.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Sets up the on-screen preview and decides which page is drawn next. ShowForm resets the drawing
// state, builds the controls and draws the first page; from then on the buttons and the page list
// call the move methods, which set PreviewIdx and PgNo and hand RenderPage a starting line.
// PreviewIdx counts from 0 and PgNo from 1, so the two must change together. SetPreviewResolution
// derives the page size, margins and canvas from the zoom and the printer's page, and must have
// run before anything is drawn.
int Round(double value) { return static_cast<int>(std::nearbyint(value)); }

ui::Control& Child(ui::Control& parent, const std::string& className, const std::string& caption, int left, int top,
                   int width, int height) {
    return parent.Insert(ui::MakeControl(className, caption, left, top, width, height));
}

}  // namespace

std::string TPrintReport::PreviewPdfPath() const { return gf().StartPath + "PreviewPages.pdf"; }

// A page_width above 0 wins over the printer's own width. SetPreviewResolution divides either one
// by the printer's dpiX, so page_width counts printer dots, not preview pixels.
int TPrintReport::PrinterPageWidth() const { return page_width > 0 ? page_width : Printer.Page().width; }

int TPrintReport::PrinterPageHeight() const { return page_height > 0 ? page_height : Printer.Page().height; }

void TPrintReport::EmptySections() {
    HeaderString.clear();
    FooterString.clear();
    THString.clear();
    RepFooterString.clear();
}

void TPrintReport::PreviewRange() {
    ToClose = false;
    ShowForm();
}

void TPrintReport::ShowForm() {
    // Tested before anything is changed, so a failed call leaves the report's state as it was.
    if (!ClientPanel) throw Exception("The print preview has no panel to show in");
    if (ToClose) {
        CloseSpool();
        ToClose = false;
    }
    RemoveEndOfFile();
    SrlPreview.Clear();
    BoxList.Clear();
    // Must be set before the frame is built: SetPreviewResolution tests it when deciding whether
    // the canvas can stay, and RaiseRowHeight leaves cell heights unscaled while it is set.
    FPreview = true;
    BuildPageIndex();
    YPos = FTopMargin;
    PreviewIdx = 0;
    FooterHeight = 0;
    EmptySections();
    RepFooterWritten = false;
    SendTotal = false;
    PgNo = 1;
    BuildPreviewFrame();
    // Filled only here because BuildPreviewFrame creates the list. Page 1 sits at position 0, so a
    // position in the list equals the page's PreviewIdx.
    for (int page = 1; page <= SrlPgNo.Count(); ++page) CmbPgNo->items.push_back(IntToStr(page));
    CmbPgNo->itemIndex = CmbPgNo->items.empty() ? -1 : 0;
    // The argument is a starting line, not a page number; the later moves pass entries of SrlPgNo
    // in its place.
    RenderPage(1);
}

void TPrintReport::BuildPreviewFrame() {
    // The parent control takes over what is inserted and hands back a reference, so the pointers
    // kept here do not own their controls.
    FrmPreview = &Child(*ClientPanel, "TFrame", "", 0, 0, ClientPanel->ClientWidth(), ClientPanel->ClientHeight());
    FrmPreview->align = ui::Align::Client;
    TopPanel = &FrmPreview->Insert(std::make_unique<ui::Panel>());
    TopPanel->height = 22;
    TopPanel->align = ui::Align::Top;
    TopPanel->font = {"Arial", 11, {true}, "clWhite"};
    TopPanel->caption = Title + "Preview";
    ToolPanel = &FrmPreview->Insert(std::make_unique<ui::Panel>());
    ToolPanel->top = 22;
    ToolPanel->height = 25;
    ToolPanel->align = ui::Align::Top;

    BtnFont = {"Verdana", 8, {}, "clBlack"};
    struct MoveButton {
        ui::Button** button;
        const char* caption;
        const ui::Graphic* glyph;
        void (TPrintReport::*move)();
    };
    const MoveButton buttons[] = {{&BtnFirst, "&First Page", ImgFirst, &TPrintReport::FirstPage},
                                  {&BtnPrev, "&Prev Page", ImgPrev, &TPrintReport::PrevPage},
                                  {&BtnNext, "&Next Page", ImgNext, &TPrintReport::NextPage},
                                  {&BtnLast, "&Last Page", ImgLast, &TPrintReport::LastPage}};
    int left = 0;
    for (const MoveButton& entry : buttons) {
        ui::Button& button = ToolPanel->Insert(std::make_unique<ui::Button>("TSpeedButton"));
        button.caption = entry.caption;
        button.left = left;
        button.width = 100;
        button.height = 25;
        button.flat = true;
        button.hasGlyph = entry.glyph != nullptr;
        button.font = BtnFont;
        // The method pointer is copied into the handler because the buttons array is gone by the
        // time of a click. The report itself is only pointed to and must outlive the button.
        button.onClick = [this, move = entry.move] { (this->*move)(); };
        *entry.button = &button;
        left += 100;
    }
    LblGoToPage = &Child(*ToolPanel, "TLabel", " Go To Page ", left, 6, 100, 13);
    LblGoToPage->font = BtnFont;
    CmbPgNo = &ToolPanel->Insert(std::make_unique<ui::ComboBox>());
    CmbPgNo->left = left + 100;
    CmbPgNo->width = 100;
    CmbPgNo->dropDownCount = 5;
    CmbPgNo->ctl3D = false;
    CmbPgNo->font = BtnFont;
    CmbPgNo->onChange = [this] { PageChosen(); };

    // The 47 is the title panel's 22 plus the tool panel's 25. In a frame lower than that the
    // height stops at 0 instead of going negative.
    ScrlPreview = &Child(*FrmPreview, "TScrollBox", "", 0, 47, FrmPreview->width, std::max(FrmPreview->height - 47, 0));
    ScrlPreview->align = ui::Align::Client;
    ScrlPreview->font.color = "clWhite";
    for (ui::Control** label : {&LblTop, &LblRight, &LblLeft, &LblBottom}) {
        *label = &Child(*ScrlPreview, "TLabel", "", 0, 0, 2, 2);
        (*label)->font.color = "clRed";
    }
    // The offset of 2 leaves room for the red strips at the left and top, which are 2 pixels thick
    // and would otherwise start at -2.
    ImgPreview = &Child(*ScrlPreview, "TImage", "", 2, 2, 0, 0);
    zoom = 108;
    SetPreviewResolution(zoom);
    ImgFont = {"Arial", 8, {}, "clBlack"};
    // SetPreviewResolution ran before ImgFont got its value, so the canvas still needs the font
    // here. A canvas made later takes it from ImgFont.
    fCanvas->Font = ImgFont;
}

// Converts printer dots to pixels at r per inch. With a page 4960 by 7016 dots at 600 dpi and r =
// 108, PgWidth is 893 and PgHght 1263; the canvas adds a tenth and a fifth, giving 982 by 1516.
void TPrintReport::SetPreviewResolution(int r) {
    PgHght = Round(static_cast<double>(r) * PrinterPageHeight() / Printer.Page().dpiY);
    PgWidth = Round(static_cast<double>(r) * PrinterPageWidth() / Printer.Page().dpiX);
    const print::PageSetup image{PgWidth + Round(PgWidth / 10.0), PgHght + Round(0.2 * PgHght), r, r};
    const bool sameImage = fCanvas && FPreview && fCanvas->Page().width == image.width &&
                           fCanvas->Page().height == image.height && fCanvas->Page().dpiX == r;
    if (!sameImage) {
        // The old document is ended before its successor is made, since the default canvas is
        // given the same PDF path each time.
        if (fCanvas && fCanvas->Printing()) fCanvas->EndDoc();
        fCanvas = MakePreviewCanvas ? MakePreviewCanvas(image)
                                    : std::make_unique<print::PdfCanvas>(image, PreviewPdfPath());
        fCanvas->Faces().Log = [this](const std::string& note) { gf().DoDebug().Msg(note); };
        fCanvas->Font = ImgFont;
    }
    // The control shows the bare page width, without the canvas's extra tenth, but the full canvas
    // height.
    ImgPreview->width = PgWidth;
    ImgPreview->height = image.height;
    // The four labels form a border just outside the image, so they have to be placed again
    // whenever its size changes.
    const int x = ImgPreview->left, y = ImgPreview->top, w = ImgPreview->width, h = ImgPreview->height;
    LblLeft->left = x - 2, LblLeft->top = y, LblLeft->width = 2, LblLeft->height = h;
    LblRight->left = x + w, LblRight->top = y, LblRight->width = 2, LblRight->height = h;
    LblBottom->left = x, LblBottom->top = y + h, LblBottom->width = w, LblBottom->height = 2;
    LblTop->left = x, LblTop->top = y - 2, LblTop->width = w, LblTop->height = 2;
    FLeftMargin = 0;
    FTopMargin = 0;
    FRightMargin = PgWidth;
    FBottomMargin = Round(PgHght * static_cast<double>(PreviewBottomMargin));
    PixelsPerInchHorizontal = r;
    PixelsPerInchVertical = r;
}

// ---- moves ----

void TPrintReport::ShowPage(int index) {
    const bool last = index == SrlPgNo.Count() - 1;
    // Copied before drawing, because a {/THSTART} met on the page makes TableHeaderStart clear
    // THString.
    const std::string tableHeader = THString;
    RenderPage(StrToInt(SrlPgNo[index]));
    // The last page draws with the table header it was given, whatever it collected.
    if (last) THString = tableHeader;
}

void TPrintReport::FirstPage() {
    if (PreviewIdx == 0) return ui::ShowMessage(" This is the First Page");
    PreviewIdx = 0;
    // At an unchanged zoom this keeps the canvas and only puts the margins and the image's place
    // back to their preview values.
    SetPreviewResolution(zoom);
    EmptySections();
    PgNo = 1;
    RenderPage(1);
}

void TPrintReport::LastPage() {
    if (PreviewIdx == SrlPgNo.Count() - 1) return ui::ShowMessage(" This is the Last Page");
    PreviewIdx = SrlPgNo.Count() - 1;
    PgNo = SrlPgNo.Count();
    RenderPage(StrToInt(SrlPgNo[PreviewIdx]));
}

void TPrintReport::PrevPage() {
    if (PreviewIdx == 0) return ui::ShowMessage(" This is the First Page");
    --PreviewIdx;
    // Drawing from a break line can skip the {/TABLESTART} that would set this flag.
    Table = true;
    PgNo = PreviewIdx + 1;
    if (PreviewIdx == 0) {
        SetPreviewResolution(zoom);
        EmptySections();
    }
    RenderPage(StrToInt(SrlPgNo[PreviewIdx]));
}

void TPrintReport::NextPage() {
    if (PreviewIdx == SrlPgNo.Count() - 1) return ui::ShowMessage(" This is the Last Page");
    ++PreviewIdx;
    PgNo = PreviewIdx + 1;
    ShowPage(PreviewIdx);
}

void TPrintReport::PageChosen() {
    if (Trim(CmbPgNo->Text()).empty()) return;
    // The list shows page numbers, so "3" gives index 2 and PgNo 3. A blank text has already
    // returned above.
    const int index = StrToInt(CmbPgNo->Text()) - 1;
    if (index == PreviewIdx) return ui::ShowMessage(" This is the Same Page");
    PreviewIdx = index;
    PgNo = index + 1;
    if (index == 0) {
        SetPreviewResolution(zoom);
        EmptySections();
        Table = true;
        RenderPage(1);
    } else if (index == SrlPgNo.Count() - 1) {
        ShowPage(index);
    } else {
        Table = true;
        RenderPage(StrToInt(SrlPgNo[index]));
    }
}

}  // namespace kv
