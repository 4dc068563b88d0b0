/*
 * Keeps a set of print settings (paper, source, orientation, margins, copies), lets the user edit
 * them in a dialog and writes them into a printer's device mode. GetPrinterSettings builds the
 * form, and its Ok handler copies the controls back into the fields; SetPrinterSettings then locks
 * the printer and fills in its device mode from those fields. A second group of methods reads or
 * changes the paper size and source of AppPrinter directly. Both paths share the bin lists, which
 * LoadBins must fill for the printer at hand before a source name or code is looked up.
 */
#include "documents/uTPrinterSettings.h"

#include <cmath>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

using print::DeviceMode;

// The paper names the dialog offers and their paper-size codes; the last three have no
// code. Eight envelopes appear twice: a name resolves to its first position.
struct Paper {
    int code;
    const char* name;
};

// The order matters: the entries without a code must stay last. The constructor leaves their codes
// out, so a paper has the same position in the name list and in the code list only as long as no
// codeless entry comes before it.
constexpr Paper kPapers[] = {
    {1, "Letter, 8 1/2- by 11-inches"},
    {5, "Legal, 8 1/2- by 14-inches"},
    {9, "A4 Sheet, 210- by 297-millimeters"},
    {24, "C Sheet, 17- by 22-inches"},
    {25, "D Sheet, 22- by 34-inches"},
    {26, "E Sheet, 34- by 44-inches"},
    {2, "Letter Small, 8 1/2- by 11-inches"},
    {3, "Tabloid, 11- by 17-inches"},
    {4, "Ledger, 17- by 11-inches"},
    {6, "Statement, 5 1/2- by 8 1/2-inches"},
    {7, "Executive, 7 1/4- by 10 1/2-inches"},
    {8, "A3 sheet, 297- by 420-millimeters"},
    {10, "A4 small sheet, 210- by 297-millimeters"},
    {11, "A5 sheet, 148- by 210-millimeters"},
    {12, "B4 sheet, 250- by 354-millimeters"},
    {13, "B5 sheet, 182- by 257-millimeter paper"},
    {14, "Folio, 8 1/2- by 13-inch paper"},
    {15, "Quarto, 215- by 275-millimeter paper"},
    {16, "10- by 14-inch sheet"},
    {17, "11- by 17-inch sheet"},
    {18, "Note, 8 1/2- by 11-inches"},
    {19, "#9 Envelope, 3 7/8- by 8 7/8-inches"},
    {20, "#10 Envelope, 4 1/8- by 9 1/2-inches"},
    {21, "#11 Envelope, 4 1/2- by 10 3/8-inches"},
    {22, "#12 Envelope, 4 3/4- by 11-inches"},
    {23, "#14 Envelope, 5- by 11 1/2-inches"},
    {27, "DL Envelope, 110- by 220-millimeters"},
    {28, "C5 Envelope, 162- by 229-millimeters"},
    {29, "C3 Envelope,  324- by 458-millimeters"},
    {30, "C4 Envelope,  229- by 324-millimeters"},
    {31, "C6 Envelope,  114- by 162-millimeters"},
    {21, "#11 Envelope, 4 1/2- by 10 3/8-inches"},
    {22, "#12 Envelope, 4 3/4- by 11-inches"},
    {23, "#14 Envelope, 5- by 11 1/2-inches"},
    {27, "DL Envelope, 110- by 220-millimeters"},
    {28, "C5 Envelope, 162- by 229-millimeters"},
    {29, "C3 Envelope,  324- by 458-millimeters"},
    {31, "C6 Envelope,  114- by 162-millimeters"},
    {32, "C65 Envelope, 114- by 229-millimeters"},
    {30, "C4 Envelope,  229- by 324-millimeters"},
    {33, "B4 Envelope,  250- by 353-millimeters"},
    {34, "B5 Envelope,  176- by 250-millimeters"},
    {35, "B6 Envelope,  176- by 125-millimeters"},
    {36, "Italy Envelope, 110- by 230-millimeters"},
    {37, "Monarch Envelope, 3 7/8- by 7 1/2-inches"},
    {38, "6 3/4 Envelope, 3 5/8- by 6 1/2-inches"},
    {39, "US Std Fanfold, 14 7/8- by 11-inches"},
    {40, "German Std Fanfold, 8 1/2- by 12-inches"},
    {41, "German Legal Fanfold, 8 1/2- by 13-inches"},
    {0, "Custom 80 Column"},
    {0, "Custom 132 Column"},
    {0, "Custom"},
};

constexpr const char* kNoPrinters = "There are no printers installed on your computer.";
constexpr const char* kCannotLock = "Unable to lock the printer.";
// The paper source written when the printer reports no bin of the wanted name.
constexpr int kTractorFeed = 8;

std::string Upper(const std::string& text) { return UpperCase(Trim(text)); }

// Inches to tenths of a millimetre, halves to even as the device mode is filled.
int Tenths(double inches) { return static_cast<int>(std::nearbyint(inches * 254)); }

// The user size paper: its three device-mode bits and the size.
void UserPaper(DeviceMode& mode, int width, int length) {
    mode.fields |= DeviceMode::dmPaperSize | DeviceMode::dmPaperLength | DeviceMode::dmPaperWidth;
    mode.paperSize = DeviceMode::dmPaperUser;
    mode.paperWidth = width;
    mode.paperLength = length;
}

// The dialog writes its numbers and reads them back with these settings, so both sides agree on
// the decimal separator. Without a provider the machine's own settings serve.
TFormatSettings SettingsOf(const TKvProvider* kvp) {
    return kvp ? kvp->dbm->gf->FormatSettings : MachineFormatSettings();
}

}  // namespace

TPrinterSettings::TPrinterSettings() {
    for (const Paper& paper : kPapers) {
        // Yields 52 names but 49 codes. "A4 Sheet" is at position 2 in both lists, where the code
        // is 9; positions 49 to 51, the custom papers, exist in the name list alone.
        if (paper.code != 0) SlPaperSizeValue.Add(IntToStr(paper.code));
        SlPaperSizeName.Add(paper.name);
    }
}

TPrinterSettings::~TPrinterSettings() = default;

// Letter case is ignored, and -1 means the name is not in the list. A position from 49 on has no
// entry in SlPaperSizeValue, so check for the custom names before using the result there.
int TPrinterSettings::PaperIndex(const std::string& name) const {
    for (int i = 0; i < SlPaperSizeName.Count(); ++i)
        if (SameText(SlPaperSizeName[i], name)) return i;
    return -1;
}

// Without a provider there is no log to write to, and the message is dropped.
void TPrinterSettings::Log(const std::string& method, const std::string& message) const {
    if (!kvp) return;
    TGeneralFunctions& gf = *kvp->dbm->gf;
    gf.DoDebug().Log(gf.Kvp_logstr + "\\uTPrinterSettings\\" + method + " - " + message);
}

// ---- the dialog ----

namespace {

// The parent takes ownership of the control. The returned reference lets the caller keep a pointer
// to it, which is valid only while the form exists.
template <class T>
T& Place(ui::Control& parent, std::unique_ptr<T> control, std::string caption, int left, int top, int width,
         int height) {
    control->caption = std::move(caption);
    control->left = left;
    control->top = top;
    control->width = width;
    control->height = height;
    return parent.Insert(std::move(control));
}

ui::Control& Box(ui::Control& parent, const std::string& caption, int left, int top, int width, int height) {
    return parent.Insert(ui::MakeControl("TGroupBox", caption, left, top, width, height));
}

void Label(ui::Control& parent, const std::string& caption, int left, int top, int width) {
    parent.Insert(ui::MakeControl("TLabel", caption, left, top, width, 13));
}

ui::Edit& EditBox(ui::Control& parent, std::string text, int left, int top, int width, int height) {
    ui::Edit& edit = Place(parent, std::make_unique<ui::Edit>(), "", left, top, width, height);
    edit.text = std::move(text);
    return edit;
}

}  // namespace

// Fills the controls from the current settings and stores plain pointers to them in the fields.
// The caller owns the form and must clear those pointers when it goes. The handlers capture this
// object and the form by address, so both must outlive the time the form is shown.
std::unique_ptr<ui::Form> TPrinterSettings::BuildDialog() {
    const TFormatSettings fs = SettingsOf(kvp);
    auto form = std::make_unique<ui::Form>();
    form->caption = DialogCaption;
    form->width = 428;
    form->height = 350;
    const bool custom = Upper(Size) == "CUSTOM";

    ui::Control& paper = Box(*form, " Paper ", 10, 10, 400, 115);
    Label(paper, "Size", 26, 28, 26);
    Label(paper, "Width \"", 26, 57, 40);
    Label(paper, "Length \"", 210, 57, 40);
    Label(paper, "Source ", 26, 87, 40);
    SizeCmbBox = &Place(paper, std::make_unique<ui::ComboBox>(), "", 89, 20, 273, 21);
    for (int i = 0; i < SlPaperSizeName.Count(); ++i) SizeCmbBox->items.push_back(SlPaperSizeName[i]);
    // A size that is not in the list gives -1, which is raised to 0, so the box starts on the
    // first paper, Letter.
    SizeCmbBox->itemIndex = std::max(PaperIndex(Size), 0);
    SizeCmbBox->onChange = [this] { SizeChanged(); };
    // Width and length are shown for the "Custom" paper alone; the two column papers have fixed
    // measures and leave the boxes empty.
    edtPaperWidth = &EditBox(paper, custom ? FloatToStr(CustomPaperWidth, fs) : "", 89, 52, 100, 13);
    edtPaperLength = &EditBox(paper, custom ? FloatToStr(CustomPaperLength, fs) : "", 261, 52, 100, 13);
    SourceCmbBox = &Place(paper, std::make_unique<ui::ComboBox>(), "", 89, 83, 273, 21);
    SourceCmbBox->items = {"Auto sheet feeder", "Manual feed"};
    SourceCmbBox->itemIndex = UpperCase(Source) == "MANUAL FEED" ? 1 : 0;

    // The copies box carries the caption of the paper box.
    ui::Control& copies = Box(*form, " Paper ", 10, 136, 400, 40);
    Label(copies, "No Of Copies ", 50, 15, 66);
    // A copy count of zero or less is shown as 1.
    edtNoOfCopies = &EditBox(copies, NoOfCopies > 0 ? IntToStr(NoOfCopies) : "1", 130, 12, 49, 21);

    ui::Control& orientation = Box(*form, " Orientation ", 10, 184, 146, 85);
    const bool landscape = Upper(Orientation) == "LANDSCAPE";
    PortraitRB = &Place(orientation, std::make_unique<ui::Button>("TRadioButton"), " Portrait ", 20, 20, 90, 13);
    LandScapeRB = &Place(orientation, std::make_unique<ui::Button>("TRadioButton"), " Landscape ", 20, 50, 90, 20);
    PortraitRB->checked = !landscape;
    LandScapeRB->checked = landscape;
    // Each button clears the other by hand, which keeps exactly one of the two checked.
    PortraitRB->onClick = [this] { PortraitRB->checked = true, LandScapeRB->checked = false; };
    LandScapeRB->onClick = [this] { LandScapeRB->checked = true, PortraitRB->checked = false; };

    ui::Control& margins = Box(*form, " Margin (Inches) ", 180, 184, 230, 85);
    const std::string labels[] = {"Left ", "Right", "Top", "Bottom"};
    const int xs[] = {11, 125, 11, 125}, ys[] = {23, 23, 55, 55};
    const int editXs[] = {56, 163, 56, 163}, editYs[] = {19, 19, 51, 51};
    const float values[] = {Left, Right, Top, Bottom};
    // The four arrays run in parallel: left, right, top, bottom. A change of order in one must be
    // made in all, or a margin ends up in another margin's box.
    ui::Edit** edits[] = {&edtLeft, &edtRight, &edtTop, &edtBottom};
    for (int i = 0; i < 4; ++i) {
        // The label's width is six units per character, so "Left " with its blank gets 30 and
        // "Bottom" 36.
        Label(margins, labels[i], xs[i], ys[i], static_cast<int>(labels[i].size()) * 6);
        *edits[i] = &EditBox(margins, FloatToStr(values[i], fs), editXs[i], editYs[i], 46, 21);
    }

    chkShowPrinterDialog = &Place(*form, std::make_unique<ui::Button>("TCheckBox"),
                                  "Show Printer Dialog before printing", 35, 283, 250, 17);
    chkShowPrinterDialog->checked = ShowPrinterDialog;
    chkShowPrinterDialog->onClick = [this] { chkShowPrinterDialog->checked = !chkShowPrinterDialog->checked; };
    ui::Form* owner = form.get();
    // Ok leaves the closing to OkHandler, which keeps the form open when a measure is refused.
    // Cancel closes at once and leaves OkClicked false.
    Place(*form, std::make_unique<ui::Button>(), " &Ok ", 236, 281, 75, 25).onClick = [this, owner] {
        OkHandler(*owner);
    };
    Place(*form, std::make_unique<ui::Button>(), " &Cancel ", 326, 281, 75, 25).onClick = [owner] {
        owner->open = false;
    };
    return form;
}

// Width and length can be typed only for the "Custom" paper. Reads the box and not Size, as the
// choice is not taken over until Ok.
void TPrinterSettings::SizeChanged() {
    const bool custom = Upper(SizeCmbBox->Text()) == "CUSTOM";
    edtPaperWidth->enabled = custom;
    edtPaperLength->enabled = custom;
}

// Returns true only when Ok was accepted. The form is shown by OnShowModal, which must not return
// before the user is done; when it is not set, the form closes unanswered and the result is false.
bool TPrinterSettings::GetPrinterSettings() {
    std::unique_ptr<ui::Form> form = BuildDialog();
    OkClicked = false;
    // Called once by hand so that the width and length boxes start out matching the size selected
    // while the form was built.
    SizeChanged();
    form->open = true;
    if (OnShowModal) OnShowModal(*form);
    form->open = false;
    // Closing frees the form: the control fields must not outlive it.
    edtLeft = edtRight = edtTop = edtBottom = edtNoOfCopies = edtPaperWidth = edtPaperLength = nullptr;
    SizeCmbBox = SourceCmbBox = nullptr;
    PortraitRB = LandScapeRB = chkShowPrinterDialog = nullptr;
    return OkClicked;
}

// Checks the custom measures first and returns on a bad one with the form still open and the focus
// on the box in question. Size, source, orientation, margins and copies are taken over only after
// that.
void TPrinterSettings::OkHandler(ui::Form& form) {
    const TFormatSettings fs = SettingsOf(kvp);
    // An empty box counts as 0, which is a valid margin but falls below both lower limits of the
    // custom paper.
    auto number = [&](const ui::Edit* edit) { return edit->text.empty() ? 0.0 : StrToFloat(edit->text, fs); };
    const bool custom = Upper(SizeCmbBox->Text()) == "CUSTOM";
    if (custom) {
        const double width = number(edtPaperWidth);
        const double length = number(edtPaperLength);
        if (edtPaperWidth->text.empty()) CustomPaperWidth = 0;
        if (edtPaperLength->text.empty()) CustomPaperLength = 0;
        // Both limits are allowed values: 1 and 11.5 pass, 12 is refused.
        if (width < 1 || width > 11.5) {
            ui::ShowMessage("Value for width should be between 1 and 11.5");
            form.activeControl = edtPaperWidth;
            return;
        }
        if (length < 0.5 || length > 22) {
            ui::ShowMessage("Value for Length should be between 0.5 and 22");
            form.activeControl = edtPaperLength;
            return;
        }
    }
    Size = SizeCmbBox->Text();
    Source = SourceCmbBox->Text();
    Orientation = LandScapeRB->checked ? "Landscape" : "Portrait";
    Top = static_cast<float>(number(edtTop));
    Left = static_cast<float>(number(edtLeft));
    Right = static_cast<float>(number(edtRight));
    Bottom = static_cast<float>(number(edtBottom));
    // An empty box means one copy, not none.
    NoOfCopies = edtNoOfCopies->text.empty() ? 1 : StrToInt(edtNoOfCopies->text);
    // The custom measures are reset for other papers, so that old ones do not linger beside a
    // standard size.
    if (Upper(Size) != "CUSTOM") {
        CustomPaperWidth = 0;
        CustomPaperLength = 0;
    } else {
        CustomPaperWidth = number(edtPaperWidth);
        CustomPaperLength = number(edtPaperLength);
    }
    ShowPrinterDialog = chkShowPrinterDialog->checked;
    form.open = false;
    OkClicked = true;
}

// ---- the device mode ----

void TPrinterSettings::WritePaper(DeviceMode& mode) const {
    // Paper is written only if the device mode already marks the paper size as one of its fields.
    // An unknown size name also leaves the mode as it was.
    if (!(mode.fields & DeviceMode::dmPaperSize)) return;
    const int index = PaperIndex(Size);
    if (index < 0) return;
    // The custom names must be handled before the code list is read, as they have no entry in it.
    // The fixed sizes are tenths of a millimetre: 2286 by 3048 is 9 by 12 inches, and 3556 by 3048
    // is 14 by 12 inches.
    const std::string name = Upper(Size);
    if (name == "CUSTOM")
        UserPaper(mode, Tenths(CustomPaperWidth), Tenths(CustomPaperLength));
    else if (name == "CUSTOM 80 COLUMN")
        UserPaper(mode, 2286, 3048);
    else if (name == "CUSTOM 132 COLUMN")
        UserPaper(mode, 3556, 3048);
    else
        mode.paperSize = StrToInt(SlPaperSizeValue[index]);
}

// Returns false, after telling the user, when there is no printer or the lock fails; the device
// mode is then untouched and DevName keeps its value.
bool TPrinterSettings::SetPrinterSettings(print::PrinterList& Fprinter) {
    if (Fprinter.Count() == 0) {
        ui::ShowMessage(kNoPrinters);
        return false;
    }
    DeviceMode* mode = nullptr;
    try {
        Fprinter.Current();  // selecting the printer again; a failure only leaves a line
    } catch (const Exception& e) {
        Log("SetPrinterSettings", e.Message());
    }
    try {
        // The lock yields the device mode that the steps below change in place, so nothing is
        // written before it succeeds.
        mode = &Fprinter.Lock();
    } catch (const Exception& e) {
        Log("SetPrinterSettings", e.Message());
        ui::ShowMessage(kCannotLock);
        return false;
    }
    print::PrinterSettings& printer = Fprinter.Current();
    // Must come before the source is looked up: the bin names and codes are those of the printer
    // loaded last, and another printer's code could mean a different tray.
    LoadBins(printer);
    WritePaper(*mode);
    if (mode->fields & DeviceMode::dmDefaultSource)
        mode->defaultSource = DoesBinNameExist(Source) ? GetBinCodeforBinName(Source) : kTractorFeed;
    // Unlike paper, source and orientation, the copy count is written whether or not the mode
    // marked it before, so its bit is set here.
    mode->fields |= DeviceMode::dmCopies;
    mode->copies = NoOfCopies;
    // Any text other than the two names keeps the orientation the mode already has.
    if (mode->fields & DeviceMode::dmOrientation) {
        if (UpperCase(Orientation) == "LANDSCAPE")
            mode->orientation = DeviceMode::dmOrientLandscape;
        else if (UpperCase(Orientation) == "PORTRAIT")
            mode->orientation = DeviceMode::dmOrientPortrait;
    }
    DevName = printer.name;
    return true;
}

// ---- single items of the application printer ----

DeviceMode* TPrinterSettings::LockAppPrinter(const std::string& method) {
    try {
        if (!AppPrinter) throw Exception("There is no application printer");
        AppPrinter->Current();
    } catch (const Exception& e) {
        Log(method, e.Message());
    }
    try {
        if (!AppPrinter) throw Exception("There is no application printer");
        return &AppPrinter->Lock();
    } catch (const Exception& e) {
        Log(method, e.Message());
        ui::ShowMessage(kCannotLock);
        return nullptr;
    }
}

// Returns -1 when the lock fails or the mode does not mark a paper size.
int TPrinterSettings::GetPaperSize() {
    const DeviceMode* mode = LockAppPrinter("GetPaperSize");
    return mode && (mode->fields & DeviceMode::dmPaperSize) ? mode->paperSize : -1;
}

// Takes a paper-size code, not a list position: A4 Sheet is 9, although it stands at position 2.
void TPrinterSettings::SetPaperSize(int ps) {
    DeviceMode* mode = LockAppPrinter("SetPaperSize");
    if (mode && (mode->fields & DeviceMode::dmPaperSize)) mode->paperSize = ps;
}

// Answers "Tractor Feed" whenever no bin name can be given: the lock failed, the mode marks no
// source, or its code belongs to none of the printer's bins.
std::string TPrinterSettings::GetPaperSource() {
    const DeviceMode* mode = LockAppPrinter("GetPaperSource");
    if (!mode) return "Tractor Feed";
    LoadBins(AppPrinter->Current());
    // Brought to the type in which LoadBins stores the codes, so that the two compare equal.
    const auto code = static_cast<uint16_t>(mode->defaultSource);
    if ((mode->fields & DeviceMode::dmDefaultSource) && DoesBinCodeExist(code)) return GetBinNameforBinCode(code);
    return "Tractor Feed";
}

// A name the printer does not report selects the tractor feed instead of leaving the old source.
void TPrinterSettings::SetPaperSource(const std::string& psource) {
    DeviceMode* mode = LockAppPrinter("SetPaperSource");
    if (!mode) return;
    LoadBins(AppPrinter->Current());
    if (mode->fields & DeviceMode::dmDefaultSource)
        mode->defaultSource = DoesBinNameExist(psource) ? GetBinCodeforBinName(psource) : kTractorFeed;
}

// ---- bins ----

TStringList TPrinterSettings::LoadPrinterBins(const std::string& PrinterName, const std::string& PrinterPort) {
    static const print::PrinterSettings none;
    // Stands in when no printer matches both name and port, so that LoadBins empties the lists and
    // the result has no names, rather than those of the printer loaded before.
    const print::PrinterSettings* found = &none;
    if (AppPrinter)
        for (const print::PrinterSettings& printer : AppPrinter->printers)
            if (printer.name == PrinterName && printer.queue == PrinterPort) {
                found = &printer;
                break;
            }
    LoadBins(*found);
    return FPrinterBinNames;
}

// Names and codes are filled side by side, so that one position describes one bin in both lists;
// the lookups below depend on it. The old content is dropped first, as the lists describe one
// printer at a time.
void TPrinterSettings::LoadBins(const print::PrinterSettings& printer) {
    FPrinterBinNames.Clear();
    FPrinterBinCodes.clear();
    for (const print::PrinterBin& bin : printer.bins) {
        FPrinterBinNames.Add(bin.name);
        FPrinterBinCodes.push_back(static_cast<uint16_t>(bin.code));
    }
}

// Bin names are told apart by case, as the printer reports them.
int TPrinterSettings::BinIndex(const std::string& BinName) const {
    for (int i = 0; i < FPrinterBinNames.Count(); ++i)
        if (FPrinterBinNames[i] == BinName) return i;
    return -1;
}

bool TPrinterSettings::DoesBinNameExist(const std::string& BinName) const { return BinIndex(BinName) >= 0; }

bool TPrinterSettings::DoesBinCodeExist(uint16_t BinCode) const {
    for (uint16_t code : FPrinterBinCodes)
        if (code == BinCode) return true;
    return false;
}

// The first bin with the code wins, and an unknown code gives an empty text.
std::string TPrinterSettings::GetBinNameforBinCode(uint16_t BinCode) const {
    for (std::size_t i = 0; i < FPrinterBinCodes.size(); ++i)
        if (FPrinterBinCodes[i] == BinCode) return FPrinterBinNames[static_cast<int>(i)];
    return "";
}

// An unknown name gives 0, which cannot be told from a bin whose code is 0. Callers here therefore
// ask DoesBinNameExist first.
uint16_t TPrinterSettings::GetBinCodeforBinName(const std::string& BinName) const {
    const int index = BinIndex(BinName);
    return index < 0 ? 0 : FPrinterBinCodes[index];
}

}  // namespace kv
