// A report's output grid as one Word table, with the caption and heading lines above
// it, footer lines below it and details in the page footer; saved for a mail, saved
// as SaveFile, or shown.
//
//   Querycaption ──bold, centred──▶ continuous section break ──▶ Head1..3 (HdrAlign)
//   SG rows ──columns of width > 0──▶ Word table: fixed rows bold, "[ST]" rows in their
//        "[TC…TC]" colour, "[GT]" green, row 0 centred, others by AlignList
//   Foot1, Foot2 (FtrAlign) ──▶ Details in the first footer ──▶ SaveAs | shown
//
// The grid's column widths are taken as points: a grid column of 64 is a cell of 64
// points (1280 twips). A failure is left in Errstr for the caller and logged; no file
// of this export is left behind.
#include <filesystem>

#include "documents/uMSWord.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Colors.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

int AlignmentOf(const std::string& setting) {
    if (setting == "left") return 0;
    if (setting == "right") return 2;
    return 1;
}

int ColumnAlignment(const TStringList* aligns, int index) {
    const std::string entry = aligns && index < aligns->Count() ? (*aligns)[index] : "";
    if (!entry.empty() && entry[0] == 'L') return 0;
    if (!entry.empty() && entry[0] == 'R') return 2;
    return 1;
}

// A bold line at the range, aligned, followed by a line break.
void WriteLine(word::Range& at, const std::string& text, int alignment) {
    if (text.empty()) return;
    at.InsertAfter(text);
    at.SetBold(true);
    at.SetAlignment(alignment);
    at.Collapse(word::kCollapseEnd);
    at.InsertBreak(word::kLineBreak);
    at.Collapse(word::kCollapseEnd);
}

}  // namespace

void TMSWord::CopyIViewToWord() {
    Errstr.clear();
    ShowProgress("Preparing...");
    std::string written;
    try {
        if (!SG || !ColNames) throw Exception("The report grid to copy into Word is not set");
        NewApplication();
        word::Document& doc = wordapp->GetDocuments().Add();
        word::Range at = doc.GetRange();
        if (!Querycaption.empty()) {
            at.InsertAfter(Querycaption);
            at.SetBold(true);
            at.SetAlignment(1);
            at.Collapse(word::kCollapseEnd);
            at.InsertBreak(word::kSectionBreakContinuous);
            at.Collapse(word::kCollapseEnd);
        }
        for (const std::string* head : {&Head1, &Head2, &Head3}) WriteLine(at, *head, AlignmentOf(HdrAlign));

        const int columns = std::min(ColNames->Count(), SG->ColCount() - 1);
        int visible = 0;
        for (int j = 1; j <= columns; ++j)
            if (SG->ColWidth(j) > 0) ++visible;
        doc.GetTables().Add(at, SG->RowCount(), visible);
        const word::Table table = doc.GetTables().Item(1);
        const int markColumn = SG->ColCount() - 1;
        for (int r = 0; r < SG->RowCount(); ++r) {
            const std::string mark = SG->Cell(markColumn, r);
            std::string colour;
            if (mark.find("[ST]") != std::string::npos) colour = gf().SubTotalColour(mark);
            else if (mark.find("[GT]") != std::string::npos) colour = "clGreen";
            const int rgb = colour.empty() ? 0 : ui::ColorToRGB(ui::StringToColor(colour));
            int c = 0;
            for (int j = 1; j <= columns; ++j) {
                if (SG->ColWidth(j) <= 0) continue;
                word::Cell cell = table.GetCell(r + 1, ++c);
                cell.SetWidth(SG->ColWidth(j));
                word::Range text = cell.GetRange();
                text.Collapse(word::kCollapseStart);
                text.InsertAfter(SG->Cell(j, r));
                if (r < SG->fixedRows) text.SetBold(true);
                if (!colour.empty()) text.SetFontColor(rgb);
                text.SetAlignment(r == 0 ? 1 : ColumnAlignment(AlignList, j - 1));
                text.Collapse(word::kCollapseEnd);
            }
        }
        at = doc.GetRange();
        at.Collapse(word::kCollapseEnd);
        for (const std::string* foot : {&Foot1, &Foot2}) WriteLine(at, *foot, AlignmentOf(FtrAlign));
        if (showdetails) {
            doc.Footer().Select();
            wordapp->GetSelection().TypeText(Details);
        }
        HideProgress();
        if (ForMail || !SaveFile.empty()) {
            PrvFile = !ForMail ? SaveFile : !SaveFile.empty() ? SaveFile + ".doc" : gf().StartPath + TransDesc + ".doc";
            written = PrvFile;
            doc.SaveAs(PrvFile);
            doc.Close();
        } else {
            // Shown to the user from a file of the start folder.
            PrvFile = gf().StartPath + "Prv" + std::to_string(gf().SesCount) + TransDesc + ".doc";
            doc.SaveAs(PrvFile);
            wordapp->SetVisible(true);
        }
    } catch (const std::exception& e) {
        // Kept for the caller: a mail must not go out silently without its document.
        Errstr = e.what();
        HideProgress();
        if (!written.empty()) std::filesystem::remove(written);
        Log((dbm && dbm->gf ? gf().Kvp_logstr : std::string()) + "\\uMSWord\\ClearObjs - " + Errstr);
    }
    // The reference goes; Word itself is left for the user.
    AutoQuit = false;
    QuitWord();
}

}  // namespace kv
