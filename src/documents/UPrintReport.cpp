// The job, the spool and the two passes of the canvas renderer.
#include "documents/UPrintReport.h"
#include "documents/UPrintReport_args.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "platform/print/PdfCanvas.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

constexpr const char* kMark = "\xC2\xBF";    // "¿" between a spool line's number and its text
constexpr const char* kPilcrow = "\xC2\xB6";  // "¶"

// The word must be given in upper case, since just the text is converted.
bool ContainsUpper(const std::string& text, const std::string& upperWord) {
    return UpperCase(text).find(upperWord) != std::string::npos;
}

// A spool line's number and its text.
struct SpoolLine {
    int number = 0;
    std::string text;
};

// Cuts at the first mark, so a "¿" inside the text itself survives. "12¿{/NEWPAGE}" gives 12 and
// "{/NEWPAGE}"; a line without a mark comes back whole under number 0. The mark is two bytes in
// UTF-8, hence the + 2.
SpoolLine SplitSpoolLine(const std::string& line) {
    const std::size_t mark = line.find(kMark);
    if (mark == std::string::npos) return {0, line};
    return {StrToIntDef(line.substr(0, mark), 0), line.substr(mark + 2)};
}

// The spool is written with "\r\n" and read in binary mode, where getline leaves the '\r' on the
// line. Exact comparisons with "{/NEWPAGE}" would fail if it stayed.
std::string WithoutCr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Inches to pixels as the device does it: the product taken in single precision and cut.
int ToPixels(float inches, int resolution) { return static_cast<int>(inches * static_cast<float>(resolution)); }

}  // namespace

// dbm has to be set in the initializer list, because gf() reaches the registry settings through
// it.
TPrintReport::TPrintReport(TDBManager* dbMan) : dbm(dbMan) {
    PrintOnlypageNo = LowerCase(gf().GetRegistry("printonlypageno")) == "true";
    PageNoFix = LowerCase(gf().GetRegistry("pagenofix")) == "true";
    Printer = print::DefaultPrinter(gf().LocalProps);
}

// Errors are logged here, because an exception leaving a destructor would end the program. The two
// steps have separate handlers, so a failing canvas does not keep the buffered spool lines from
// being written, and the lock is given up last.
TPrintReport::~TPrintReport() {
    try {
        if (fCanvas && fCanvas->Printing()) fCanvas->EndDoc();
    } catch (const Exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uPrintReport\\ClearLists - " + e.Message());
    }
    try {
        CloseSpool();
    } catch (const Exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uPrintReport\\ClearLists - " + e.Message());
    }
    if (fLockFd >= 0) ::close(fLockFd);  // closing the descriptor ends the lock
}

TGeneralFunctions& TPrintReport::gf() const { return *dbm->gf; }

std::string TPrintReport::SpoolPath() const { return gf().StartPath + "Preview.txt"; }

std::string TPrintReport::PdfPath() const { return gf().StartPath + "Preview.pdf"; }

void TPrintReport::SetFont(const ui::Font& font) {
    FFont = font;
    // Before InitPrinter there is no canvas yet; FFont keeps the font, and InitPrinter hands it to
    // the canvas it creates.
    if (fCanvas) fCanvas->Font = font;
}

// ---- spool ----

void TPrintReport::LockSpool() {
    // The lock is held until the object is destroyed, so a second call for the same job has
    // nothing to do.
    if (fLockFd >= 0) return;
    const std::string path = gf().StartPath + "Preview.lock";
    fLockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fLockFd < 0) throw EInOutError(errno, "Cannot create the print spool lock " + path);
    // Two jobs of one start path would write one spool; the second is refused at once
    // rather than left waiting behind a job that may run for long.
    if (::flock(fLockFd, LOCK_EX | LOCK_NB) != 0) {
        // errno is kept before close, which may overwrite it. Resetting the descriptor to -1 lets
        // a later call try for the lock again.
        const int error = errno;
        ::close(fLockFd);
        fLockFd = -1;
        throw EInOutError(error, "The print spool " + SpoolPath() + " is in use by another print job");
    }
}

// The line is buffered under the current LineIdx, which the caller has to have advanced already;
// it reaches the file with the next WriteSpool.
void TPrintReport::AddSpoolLine(const std::string& line) { SrlPreview.Add(IntToStr(LineIdx) + kMark + line); }

void TPrintReport::WriteSpool() {
    if (!fSpool.is_open()) return;
    for (int i = 0; i < SrlPreview.Count(); ++i) fSpool << SrlPreview[i] << "\r\n";
    fSpool.flush();
    SrlPreview.Clear();
    if (!fSpool) throw EInOutError(EIO, "Cannot write the print spool " + SpoolPath());
}

void TPrintReport::CloseSpool() {
    if (!fSpool.is_open()) return;
    WriteSpool();
    fSpool.close();
    // close writes out what the stream still holds, so a full disk may show up here for the first
    // time.
    if (fSpool.fail()) throw EInOutError(EIO, "Cannot close the print spool " + SpoolPath());
}

// Reads one line ahead, so that the visitor can be told whether its line is the last. The visitor
// ends the reading by returning false. Buffered lines are not seen here, so the spool has to be
// written out first.
template <class Visit>
void TPrintReport::ReadSpool(Visit visit) {
    std::ifstream in(SpoolPath(), std::ios::binary);
    if (!in) throw EInOutError(ENOENT, "Cannot open the print spool " + SpoolPath());
    std::string current, next;
    bool have = static_cast<bool>(std::getline(in, current));
    while (have) {
        const bool more = static_cast<bool>(std::getline(in, next));
        if (!visit(SplitSpoolLine(WithoutCr(current)), !more)) return;
        current.swap(next);
        have = more;
    }
    if (in.bad()) throw EInOutError(EIO, "Cannot read the print spool " + SpoolPath());
}

// The first reading just looks at the last line; a spool that does not end with the end command
// stays untouched, which makes repeated calls harmless. Otherwise all lines but the last are
// copied under their old numbers, so numbers compared later still match.
void TPrintReport::RemoveEndOfFile() {
    bool endsWithEof = false;
    ReadSpool([&](const SpoolLine& line, bool last) {
        if (last) endsWithEof = ContainsUpper(line.text, "ENDOFFILE");
        return true;
    });
    if (!endsWithEof) return;
    const std::string copyPath = gf().StartPath + "Preview1.txt";
    {
        std::ofstream copy(copyPath, std::ios::binary | std::ios::trunc);
        if (!copy) throw EInOutError(errno, "Cannot create " + copyPath);
        ReadSpool([&](const SpoolLine& line, bool last) {
            if (!last) copy << line.number << kMark << line.text << "\r\n";
            return true;
        });
        // The copy is closed and checked before the rename, so an incomplete copy does not replace
        // the spool.
        copy.close();
        if (copy.fail()) throw EInOutError(EIO, "Cannot write " + copyPath);
    }
    if (std::rename(copyPath.c_str(), SpoolPath().c_str()) != 0)
        throw EInOutError(errno, "Cannot replace the print spool " + SpoolPath());
}

// Lists the numbers of the breaks that open a page. A break on the last line opens none: breaks
// numbered 1, 40 and 80, with 80 closing the file, give 1 and 40, which makes two pages.
void TPrintReport::BuildPageIndex() {
    SrlPgNo.Clear();
    ReadSpool([&](const SpoolLine& line, bool last) {
        if (line.text == "{/NEWPAGE}" && !(last && ContainsUpper(line.text, "NEWPAGE")))
            SrlPgNo.Add(IntToStr(line.number));
        return true;
    });
}

// ---- job ----

void TPrintReport::InitPrinter() {
    const print::PageSetup device = Printer.Page();
    // A size already set wins over the device's. The size used is stored back, so later calls in
    // the same job get the same page.
    PgHght = page_height > 0 ? page_height : (page_height = device.height);
    PgWidth = page_width > 0 ? page_width : (page_width = device.width);
    PixelsPerInchHorizontal = device.dpiX;
    PixelsPerInchVertical = device.dpiY;
    FMinMarginLeftInches = 0;
    FMinMarginTopInches = 0.2f;
    FMinMarginRightInches = static_cast<float>(PgWidth) / static_cast<float>(PixelsPerInchHorizontal);
    FMinMarginBottomInches = static_cast<float>(PgHght) / static_cast<float>(PixelsPerInchVertical);
    FLeftMargin = ToPixels(FMinMarginLeftInches, PixelsPerInchHorizontal);
    FRightMargin = ToPixels(FMinMarginRightInches, PixelsPerInchHorizontal);
    // The margins start again from the page edges at every call. ApplyMargin subtracts the right
    // and bottom margins from the current values, so without this reset the render pass would
    // subtract them a second time.
    FTopMargin = ToPixels(FMinMarginTopInches, PixelsPerInchVertical);
    FBottomMargin = ToPixels(FMinMarginBottomInches, PixelsPerInchVertical);
    const print::PageSetup page{PgWidth, PgHght, PixelsPerInchHorizontal, PixelsPerInchVertical};
    fCanvas = MakeCanvas ? MakeCanvas(page) : std::make_unique<print::PdfCanvas>(page, PdfPath());
    fCanvas->Faces().Log = [this](const std::string& note) { gf().DoDebug().Msg(note); };
    fCanvas->Font = FFont;
    PrintToCanvas = false;
    InitReportPageno();
}

void TPrintReport::InitReportPageno() {
    // The offset is added to PgNo where a page number is shown without a total: a start of 5 gives
    // 4, and page 1 then reads 5.
    if (StartingPageNo > 0) IniFilePgno = StartingPageNo - 1;
}

void TPrintReport::SetPreview(bool flag) {
    FPreview = false;
    zoom = 108;
    // The lock comes before the spool is opened with trunc, which would otherwise empty the file
    // under another running job.
    LockSpool();
    InitPrinter();
    if (fSpool.is_open()) fSpool.close();
    fSpool.open(SpoolPath(), std::ios::binary | std::ios::trunc);
    if (!fSpool) throw EInOutError(errno ? errno : EIO, "Cannot create the print spool " + SpoolPath());
    ToClose = true;
    SrlPreview.Clear();
    // The first page gets a break like the others, so entry k of the page index is the break
    // before page k + 1. StartPrint and PrintRange pass over it when it is the first line.
    fSpool << ++LineIdx << kMark << "{/NEWPAGE}\r\n";
    // The layout starts where the render pass starts, at the top-left boundary, so both
    // passes see the same room on the first page.
    XPos = FLeftMargin;
    YPos = LastYPos = FTopMargin;
    PgNo = (flag && !PageNoFix) ? 0 : 1;
}

void TPrintReport::PrintString(const std::string& Str) {
    ++LineIdx;
    // The end line is processed before it is spooled, because EndOfFile may put a break in front
    // of it. If it arrives as number 50, the break takes 50 and the end line becomes 51.
    if (ContainsUpper(Str, "{/ENDOFFILE}")) {
        ProcessLine(Str);
        AddSpoolLine(Str);
        return;
    }
    // Other lines are spooled first: processing one may overflow the page and spool a page-number
    // line and a break, which have to come after it.
    AddSpoolLine(Str);
    if (ContainsUpper(Str, "{/NEWPAGE}")) {
        XPos = FLeftMargin;
        YPos = FTopMargin;
        PageStart();
    } else {
        ProcessLine(Str);
    }
}

void TPrintReport::SaveToFile(const std::string& SaveToFilePath) {
    // Lines still in the buffer have to reach the spool before it is copied.
    CloseSpool();
    ToClose = false;
    std::ofstream out(SaveToFilePath, std::ios::binary | std::ios::trunc);
    if (!out) throw EInOutError(errno ? errno : EIO, "Cannot create " + SaveToFilePath);
    ReadSpool([&](const SpoolLine& line, bool) {
        out << line.number << kMark << line.text << "\r\n";
        return true;
    });
    // The closing line carries two options as marks: "¿" when page numbers are printed, "¶" when
    // the logo is.
    out << "printreportfile savedsuccessfully " << (PrintPgno ? kMark : "") << (PrintLogo ? kPilcrow : "") << "\r\n";
    out.close();
    if (out.fail()) throw EInOutError(EIO, "Cannot write " + SaveToFilePath);
}

// ---- render passes ----

void TPrintReport::ResetForRender() {
    // Buffered lines are dropped here, so the spool must be closed before the call. Headers,
    // footers and the table header are emptied because reading the spool collects them again.
    SrlPreview.Clear();
    FPreview = false;
    FooterHeight = 0;
    HeaderString.clear();
    FooterString.clear();
    THString.clear();
    RepFooterString.clear();
    SendTotal = false;
    NewPg = true;
    // PageNumberLine adds one before printing the number, or after it with PageNoFix, so both
    // starting values make the first page 1.
    PgNo = PageNoFix ? 1 : 0;
    InitPrinter();
    XPos = FLeftMargin;
    YPos = FTopMargin;
    // This has to follow InitPrinter, which turns drawing off.
    PrintToCanvas = true;
    PagenoWritten = false;
    RepFooterWritten = false;
}

void TPrintReport::BeginOutput() {
    if (!fCanvas->Printing()) fCanvas->BeginDoc();
}

// Ends the document; a printer with a queue then receives it, and a queue that refuses
// it fails the print, so the job never counts as printed.
void TPrintReport::EndOutput() {
    // The document is ended first because the queue receives the PDF by its path and needs the
    // finished file.
    fCanvas->EndDoc();
    if (!Printer.queue.empty()) PrintJobId = print::SendToQueue(Printer, PdfPath(), RunCommand);
}

void TPrintReport::StartPrint() {
    CloseSpool();
    ToClose = false;
    ResetForRender();
    // The end line has to go before the index is built: a closing break in front of it then
    // becomes the last line and is not counted as a page.
    RemoveEndOfFile();
    BuildPageIndex();
    if ((FromPageNo > 0 || ToPageNo > 0) && !(FromPageNo == 1 && ToPageNo == SrlPgNo.Count())) {
        PrintFromFile = false;
        PrintRange(FromPageNo, ToPageNo);
        return;
    }
    BeginOutput();
    bool first = true;
    ReadSpool([&](const SpoolLine& line, bool last) {
        // The canvas begins on its first page, so drawing the opening break would put an empty
        // page in front.
        const bool skip = first && line.text == "{/NEWPAGE}";
        first = false;
        if (skip) return true;
        if (last && ContainsUpper(line.text, "NEWPAGE")) {
            // When the report footer does not fit here, RepFooterWritten stays false and
            // DocumentEnd starts another page for it.
            ReportFooterIfRoom();
            return false;
        }
        ProcessLine(line.text);
        return true;
    });
    DocumentEnd();
    NewPg = false;
    EndOutput();
}

void TPrintReport::PrintRange(int FromPage, int ToPage) {
    // The spool may still be open when a client prints a range first: write it out so no
    // line is missing from what is read back.
    CloseSpool();
    ResetForRender();
    if (!PrintFromFile) IniFilePgno = 0;
    // The page index always comes from the spool as it stands, so a range never reads an
    // index of an earlier job.
    RemoveEndOfFile();
    BuildPageIndex();
    PgNo = FromPage;
    ToClose = false;
    const int pages = SrlPgNo.Count();
    if (FromPage == 1 && ToPage == pages) {
        // The fields are cleared because they may hold another range than the arguments, and
        // StartPrint would then come back here instead of printing the whole document.
        FromPageNo = 0;
        ToPageNo = 0;
        StartPrint();
        return;
    }
    // Page numbers count from 1 and must lie within the index. With breaks at 1, 40 and 80, page 2
    // alone gives a = 40 and b = 80. Page 3 has no break after it, so pages 2 to 3 give b = 1080.
    const int a = StrToInt(SrlPgNo[FromPage - 1]);
    const int b = ToPage < pages ? StrToInt(SrlPgNo[ToPage]) : StrToInt(SrlPgNo[ToPage - 1]) + 1000;
    BeginOutput();
    bool first = true;
    if (FromPage == 1) {
        ReadSpool([&](const SpoolLine& line, bool) {
            const bool skip = first && line.text == "{/NEWPAGE}";
            first = false;
            if (skip) return true;
            if (line.number == b) {
                ProcessLine("{/NEWPAGE}");
                return false;
            }
            ProcessLine(line.text);
            return true;
        });
    } else {
        // The preamble (fonts, sections, the table header) is replayed first.
        ReadSpool([&](const SpoolLine& line, bool) {
            const bool skip = first && line.text == "{/NEWPAGE}";
            first = false;
            if (skip) return true;
            ProcessLine(line.text);
            return UpperCase(Trim(line.text)) != "{/TABLESTART}";
        });
        ReadSpool([&](const SpoolLine& line, bool last) {
            // The second reading starts after the break that opens the first wanted page. The
            // break numbered b is not drawn; DocumentEnd closes the page in its place.
            if (line.number <= a) return true;
            if (line.number == b) {
                DocumentEnd();
                return false;
            }
            if (last) {
                if (ContainsUpper(line.text, "NEWPAGE")) {
                    ReportFooterIfRoom();
                    return false;
                }
                DocumentEnd();
            }
            ProcessLine(line.text);
            return true;
        });
    }
    EndOutput();
}

// ---- preview page ----

int TPrintReport::Scaled(int pixels) const {
    // Distances are given in printer pixels and shrink with the preview image. At half the
    // printer's width 4 becomes 2, and so does 5, because nearbyint by default rounds 2.5 to the
    // even number.
    if (!FPreview) return pixels;
    return static_cast<int>(std::nearbyint(static_cast<double>(pixels) * PgWidth / PrinterPageWidth()));
}

// One page of the spool on the page image: the lines before the page are passed over,
// the page's own lines drawn up to its break (or its page-number line, or the end).
void TPrintReport::RenderPage(int pageBreakLine) {
    if (fCanvas->Printing())
        fCanvas->NewPage();
    else
        fCanvas->BeginDoc();
    const print::PageSetup& image = fCanvas->Page();
    fCanvas->BrushColor = ui::clWhite;
    fCanvas->Rectangle(0, 0, image.width, image.height);
    fCanvas->PenWidth = 1;
    PrintToCanvas = true;
    VLineList.Clear();
    HLineList.Clear();
    BoxList.Clear();
    XPos = FLeftMargin;
    YPos = FTopMargin;
    PagenoWritten = false;
    NewPg = true;
    if (PreviewIdx == 0) EmptySections();
    ReadSpool([&](const SpoolLine& line, bool last) {
        if (line.number <= pageBreakLine) return true;
        if (last) {
            // The document's last line is drawn like any other: only a closing break
            // gives way to the report footer.
            if (!ContainsUpper(line.text, "NEWPAGE")) ProcessLine(line.text);
            ReportFooterIfRoom();
            return false;
        }
        if (line.text == "{/NEWPAGE}") return false;
        if (ContainsUpper(line.text, "/PAGENO=")) {
            // PageBreak spools this line right before the break, so it ends the page too. It sets
            // PgNo first, and the page-number line drawn below shows that number.
            ChangePgno(line.text);
            return false;
        }
        ProcessLine(line.text);
        return true;
    });
    // If a PageBreak during the page has already drawn the footer and page number, they are not
    // drawn again.
    if (!PagenoWritten) {
        if (PgFooter) PrintSection(FooterString, "{/PFEND}");
        if (PrintPgno) PageNumberLine();
    }
    NewPg = false;
}

// ---- pages ----

void TPrintReport::PageBreak() {
    // In the layout pass a break is just recorded, as a page-number line and then the break, each
    // under its own number. Writing the buffer here keeps no more than about a page of lines in
    // memory.
    if (!PrintToCanvas) {
        ++LineIdx;
        AddSpoolLine("{/PAGENO=" + IntToStr(PgNo + IniFilePgno) + "}");
        ++LineIdx;
        AddSpoolLine("{/NEWPAGE}");
        ++IndexPgNo;
        ++PgNo;
        WriteSpool();
    } else if (FPreview) {
        // The preview shows one page at a time: the page ends here, it needs no new one.
        if (PrintPgno) {
            // PageNumberLine sets PagenoWritten, which stops RenderPage from adding a second
            // footer. Without page numbers nothing is drawn here and RenderPage prints the footer.
            if (PgFooter) PrintSection(FooterString, "{/PFEND}");
            PageNumberLine();
        }
    } else {
        // Footer and page number belong to the page being left, so they come before NewPage.
        // Clearing the flag afterwards lets the new page have its own.
        if (PgFooter) PrintSection(FooterString, "{/PFEND}");
        if (PrintPgno) PageNumberLine();
        fCanvas->NewPage();
        PagenoWritten = false;
    }
    XPos = FLeftMargin;
    YPos = FTopMargin;
    NewPg = true;
}

void TPrintReport::PageStart() {
    if (HeaderString.find("PHEND") != std::string::npos) {
        PrintSection(HeaderString, "{/PHEND}");
        NewPg = false;
        YPos += Scaled(4);
        // This is the distance from the top margin to below the page header, gap included.
        // DocumentEnd uses it when it places the page footer.
        FooterHeight = YPos - FTopMargin;
    }
    if (THString.find("THEND") != std::string::npos) {
        if (ChangeFont) fCanvas->Font = OldFont;
        if (Table) PrintTableHeader();
        YPos += Scaled(4);
    }
}

void TPrintReport::PrintSection(const std::string& text, const std::string& endCommand) {
    const bool footer = endCommand != "{/PHEND}";
    if (footer) {
        XPos = FLeftMargin;
        YPos += Scaled(6);
    }
    if (!footer && FPreview) {
        XPos = FLeftMargin;
        YPos = FTopMargin;
    }
    // The section starts without bold, italic or underline left over from the body, and the body
    // gets its own font back afterwards.
    const ui::Font saved = fCanvas->Font;
    fCanvas->Font.style = {};
    LayOutText(text, endCommand);
    fCanvas->Font = saved;
    if (endCommand == "{/PHEND}") NewPg = false;
    if (endCommand == "{/RFEND}") RepFooterWritten = true;
}

// A collected section or table header: words at blanks, commands executed, up to the
// end command.
void TPrintReport::LayOutText(const std::string& text, const std::string& endCommand) {
    // The end command has to be given in upper case. If the text lacks it, find returns npos and
    // the whole text is laid out.
    const std::size_t end = UpperCase(text).find(endCommand);
    const std::string body = text.substr(0, end);
    MeasureLine(body);
    printargs::MarkupReader reader;
    reader.word = [this](const std::string& word) { OutputWord(word); };
    reader.command = [this](const std::string& command) { ExecuteCommand(command); };
    reader.Read(body);
}

// The two forms count differently: with an offset of 4, page 3 reads "7" on its own, while "3 of
// 12" leaves the offset out.
std::string TPrintReport::PageNumberText(const std::string& prefix) const {
    if (PrintOnlypageNo) return prefix + IntToStr(PgNo + IniFilePgno);
    return prefix + IntToStr(PgNo) + " of " + IntToStr(SrlPgNo.Count());
}

void TPrintReport::PageNumberLine() {
    YPos += Scaled(4);
    const ui::Font saved = fCanvas->Font;
    ExecuteCommand("{/FontStart FontName = Arial; FontSize = 8; FontColor = clBlack}");
    ExecuteCommand("{/BoldStart}");
    // The number moves on even when PrintPgno is off and no text is drawn. The preview does not
    // advance it here, since ChangePgno takes it from the spool.
    if (PrintToCanvas && !FPreview && !PageNoFix) ++PgNo;
    const std::string text = PageNumberText("Page : ");
    if (PageNoFix) ++PgNo;
    if (PrintPgno) {
        if (FitToPage)
            fCanvas->Font.size = 4;
        else if (To_Be_Ratioed_by > 0)
            fCanvas->Font.size = static_cast<int>(std::nearbyint(static_cast<double>(10 * To_Be_Ratioed_by)));
        // Centres the text on the page and moves it right by the left margin: a width of 2400, a
        // margin of 60 and a text of 200 pixels give 1200 + 60 - 100 = 1160.
        TextAt(PgWidth / 2 + FLeftMargin - fCanvas->TextWidth(text) / 2, YPos, text);
    }
    ExecuteCommand("{/BoldEnd}");
    ExecuteCommand("{/FontStart FontName = Courier New; FontSize = 7; FontColor = clBlack}");
    const std::string when = DateTimeToStr(Now(), gf().FormatSettings);
    std::string title;
    if (PrintLogo)
        title = gf().AppTitle + when;
    else if (PrintFooterDetails)
        title = gf().username + " " + when;
    // Without a table column the title starts at the left boundary.
    if (!title.empty()) TextAt(ColList.empty() ? FLeftMargin : ColList.front().XPosition, YPos, title);
    fCanvas->Font = saved;
    PagenoWritten = true;
}

void TPrintReport::PageNumberCommand() {
    if (!PrintToCanvas) return;
    const ui::Font saved = fCanvas->Font;
    ExecuteCommand("{/FontStart FontName = Arial; FontSize = 8; FontColor = clBlack}");
    ExecuteCommand("{/BoldStart}");
    if (!FPreview && !PageNoFix) ++PgNo;
    // A report of one page shows no number here, but PgNo still advances.
    if (SrlPgNo.Count() > 1) OutputWord(PageNumberText("Page No: "));
    if (PageNoFix) ++PgNo;
    ExecuteCommand("{/BoldEnd}");
    ExecuteCommand("{/FontStart FontName = Courier New; FontSize = 6; FontColor = clBlack}");
    fCanvas->Font = saved;
}

void TPrintReport::ChangePgno(const std::string& line) {
    if (PageNoFix) return;
    const std::size_t equals = line.find('=');
    const std::size_t close = line.find('}', equals);
    try {
        const int number = StrToInt(line.substr(equals + 1, close == std::string::npos ? std::string::npos
                                                                                     : close - equals - 1));
        // Printing from a file takes one less, because PageNumberLine adds one before it shows the
        // number: "{/PAGENO=7}" sets 6 and prints 7. A number that cannot be read is logged and
        // PgNo stays as it was.
        PgNo = PrintFromFile ? number - 1 : number;
    } catch (const EConvertError& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uPrintReport\\ChangePgno - " + e.Message());
    }
}

// ---- report footer and document end ----

void TPrintReport::MeasureReportFooter() {
    // The footer is laid out with drawing off, and the distance YPos moves is its height.
    // Position, drawing mode and font are put back, so the body continues as if nothing had been
    // laid out.
    const int savedY = YPos, savedX = XPos;
    const bool savedDrawing = PrintToCanvas;
    const ui::Font savedFont = fCanvas->Font;
    PrintToCanvas = false;
    fMeasuring = true;
    LayOutText(RepFooterString, "{/RFEND}");
    fMeasuring = false;
    ReportFooterHeight = YPos - savedY;
    YPos = savedY;
    XPos = savedX;
    PrintToCanvas = savedDrawing;
    fCanvas->Font = savedFont;
}

void TPrintReport::EndOfFile() {
    // Acts in the layout pass alone, and just when the report footer is higher than the room left
    // on the page.
    if (PrintToCanvas || FBottomMargin - YPos >= ReportFooterHeight) return;
    // The break takes the end line's number and the end line the next, so the numbers
    // stay the lines' positions.
    AddSpoolLine("{/NEWPAGE}");
    ++LineIdx;
    WriteSpool();
    XPos = FLeftMargin;
    YPos = FTopMargin;
    NewPg = true;
}

void TPrintReport::ReportFooterIfRoom() {
    if (RepFooter && ReportFooterHeight < FBottomMargin - YPos) PrintSection(RepFooterString, "{/RFEND}");
}

void TPrintReport::DocumentEnd() {
    // A document without a report footer needs no page for it.
    if (RepFooter && !RepFooterWritten && !RepFooterString.empty()) {
        // The same test as in ReportFooterIfRoom, so a footer refused there goes to a new page
        // here. RepFooterWritten keeps one already printed from appearing twice.
        if (YPos < FBottomMargin - ReportFooterHeight) {
            PrintSection(RepFooterString, "{/RFEND}");
        } else {
            ProcessLine("{/NEWPAGE}");
            PrintSection(HeaderString, "{/PHEND}");
            // The page footer follows once, at the foot of this page, below.
            PrintSection(RepFooterString, "{/RFEND}");
        }
    }
    if (PagenoWritten) return;
    if (PgFooter) {
        // The footer is pushed down to the foot of the page but never up over printed text. With a
        // bottom margin at 3300, a font height of 40 and a FooterHeight of 100 it starts at 3300 -
        // 200 - 100 = 3000.
        const int footerTop = FBottomMargin - 5 * MaxFontHeight - FooterHeight;
        if (YPos < footerTop) YPos = footerTop;
        PrintSection(FooterString, "{/PFEND}");
    }
    if (PrintPgno) PageNumberLine();
}

// ---- margins ----

void TPrintReport::ApplyMargin(char which, float value) {
    // Left and top replace the boundary and move the position; right and bottom are taken off the
    // current boundary, so they add up within a pass. At 300 dpi a bottom margin of 0.5 takes 150
    // pixels each time. A top margin of 0.4 becomes 0.1, is raised to the minimum of 0.2, and
    // gives 60.
    switch (which) {
        case 'L':
            FLeftMarginInches = value;
            FLeftMargin = ToPixels(std::max(value - 0.15f, FMinMarginLeftInches), PixelsPerInchHorizontal);
            XPos = FLeftMargin;
            break;
        case 'R':
            FRightMarginInches = value;
            FRightMargin -= ToPixels(value, PixelsPerInchHorizontal);
            break;
        case 'T':
            FTopMarginInches = value;
            FTopMargin = ToPixels(std::max(value - 0.3f, FMinMarginTopInches), PixelsPerInchVertical);
            YPos = LastYPos = FTopMargin;
            break;
        default:
            FBottomMarginInches = value;
            FBottomMargin -= ToPixels(value, PixelsPerInchVertical);
    }
}

// A client's margin reaches the spool as a markup line, so the render pass sets it at
// the same place. A margin command of the markup is already a spool line of its own
// and goes straight to ApplyMargin: spooling it again would apply it twice.
void TPrintReport::SpoolMargin(const std::string& name, float value) {
    // The render pass reads the spool, so nothing may be added to it then.
    if (PrintToCanvas) return;
    ++LineIdx;
    AddSpoolLine("{/" + name + " VALUE = " + FloatToStrF(value, TFloatFormat::ffGeneral, 7, 0, gf().FormatSettings) +
                 "}");
}

// The margin is spooled for the render pass and also applied at once, because the layout of the
// lines that follow depends on it. The other three setters work the same way.
void TPrintReport::SetLeftMargin(float Value) {
    SpoolMargin("LEFTMARGIN", Value);
    ApplyMargin('L', Value);
}

void TPrintReport::SetRightMargin(float Value) {
    SpoolMargin("RIGHTMARGIN", Value);
    ApplyMargin('R', Value);
}

void TPrintReport::SetTopMargin(float Value) {
    SpoolMargin("TOPMARGIN", Value);
    ApplyMargin('T', Value);
}

void TPrintReport::SetBottomMargin(float Value) {
    SpoolMargin("BOTTOMMARGIN", Value);
    ApplyMargin('B', Value);
}

}  // namespace kv
