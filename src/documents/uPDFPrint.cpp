/*
 * Drives the whole run from page layout to output file and builds pages as stacks of five panels.
 * CreatePDF fixes the order: record copies join the layout before the data sources run, page
 * measures are read before AddPage uses them, and surplus panels go once the page count is final.
 * State travels through members: enode is the layout root the builders navigate from, fTemplate
 * holds the panel boxes, and active_pnl is the panel being filled. Section building writes
 * computed text back into the layout, so the caller's document changes during the run.
 */
#include "documents/uPDFPrint.h"

#include <filesystem>
#include <sstream>

#include "documents/uPDFPrint_layout.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

using namespace pdflayout;
namespace fs = std::filesystem;

namespace {

// Page width and height in points by page type, portrait; landscape swaps them.
struct PageSize {
    // Compared with the lower-cased ptype attribute, so entries here must be in lower case.
    const char* type;
    int width, height;
};
// "letter" is 593 x 699 points, not the paper's 612 x 792: the size forms were designed on.
constexpr PageSize kPageSizes[] = {{"a3", 842, 1191}, {"letter", 593, 699}, {"legal", 612, 1008}};
// Used when ptype is missing or matches no table entry; an unknown type is not an error.
constexpr PageSize kA4{"a4", 596, 842};

// Accepts true and false in either case, then whole numbers, where anything but 0 is true: "-1"
// gives true. Other text raises instead of counting as false.
bool BooleanText(const std::string& text) {
    if (SameText(text, "true")) return true;
    if (SameText(text, "false")) return false;
    int number = 0;
    if (TryStrToInt(Trim(text), number)) return number != 0;
    throw EConvertError("'" + text + "' is not a valid boolean value");
}

}  // namespace

// The logging callback keeps a pointer to this object, which holds because the report is owned
// here and the class cannot be copied.
TPDFPrint::TPDFPrint(TDBManager* pdbm) : dbm(pdbm), fReport(std::make_unique<print::PdfReport>()) {
    fReport->Faces().Log = [this](const std::string& note) { Trace(note); };
}

TPDFPrint::~TPDFPrint() { RemoveWorkFolder(); }

// With StartPath "/srv/app" and number 57 the folder is "/srv/app/temp/pdf57/", or
// "/srv/app/pdf57/" in a service. fWorkFolder is set only after the folder was made, so a failed
// attempt leaves nothing for RemoveWorkFolder to delete.
void TPDFPrint::OpenWorkFolder() {
    std::string base = gf().StartPath;
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    base += gf().IsService ? "" : "temp/";
    const std::string folder = base + "pdf" + gf().GetNumber() + "/";
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) throw EInOutError(failed.value(), "Cannot make the work folder " + folder + ": " + failed.message());
    fWorkFolder = folder;
}

// Can be called repeatedly: the path is cleared after the first removal. File system errors are
// ignored because this runs from destructors, possibly while another exception is on its way.
void TPDFPrint::RemoveWorkFolder() {
    if (fWorkFolder.empty()) return;
    std::error_code ignored;
    fs::remove_all(fWorkFolder, ignored);
    fWorkFolder.clear();
}

TGeneralFunctions& TPDFPrint::gf() const { return *dbm->gf; }

void TPDFPrint::Trace(const std::string& line) const {
    if (gf().DoDebug().Msg) gf().DoDebug().Msg(line);
}

void TPDFPrint::LogError(const std::string& operation, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uPDFPrint\\" + operation + " - " + message);
}

pugi::xml_node TPDFPrint::RequiredChild(pugi::xml_node parent, const char* name) const {
    pugi::xml_node child = parent.child(name);
    if (!child) throw Exception(std::string("The page layout has no ") + name + " element");
    return child;
}

void TPDFPrint::CreatePDF() {
    Trace(">>Creating PDF Document ");
    if (!PDFXML || !PDFXML->document_element()) throw Exception("No page layout was given for the PDF document");
    enode = PDFXML->document_element();
    // Checked before AddRecordPages, so a missing loader is reported while the layout is still
    // unchanged.
    if (pglist.Count() > 0 && !SetStoreData)
        throw Exception("A PDF document of several records needs SetStoreData to load them");
    if (pglist.Count() > 0) AddRecordPages();
    ReadPageSetup();

    OpenWorkFolder();
    // Removes the folder on every way out of CreatePDF, including an exception from one of the
    // steps below.
    struct Remover {
        TPDFPrint& print;
        ~Remover() { print.RemoveWorkFolder(); }
    } remover{*this};

    ExecuteDataSource();
    CreatePages();
    RemoveSurplusPanels();
    WriteFile();
    Trace(">>PDF Created Successfully");
}

void TPDFPrint::ReadPageSetup() {
    // The template page is never printed; its height is still a number or a fault of the layout.
    if (!Attr(enode, "height").empty()) IntAttr(enode, "height");
    const std::string type = LowerCase(Attr(enode, "ptype"));
    const bool landscape = SameText(Attr(enode, "porient"), "landscape");
    // Must be read before the heights below, whose order depends on it. The custom sizes keep
    // their member defaults when their attributes are absent.
    if (enode.attribute("pshowrffirst")) ShowRFFirst = BooleanText(Attr(enode, "pshowrffirst"));
    if (enode.attribute("customheight")) CustomPageHeight = IntAttr(enode, "customheight");
    if (enode.attribute("customwidth")) CustomPageWidth = IntAttr(enode, "customwidth");

    PageSize size = kA4;
    for (const PageSize& known : kPageSizes)
        if (type == known.type) size = known;
    if (type == "custom") {
        // A custom size is taken as given; porient does not swap it.
        fPageWidth = CustomPageWidth, fPageHeight = CustomPageHeight;
    } else {
        fPageWidth = landscape ? size.height : size.width;
        fPageHeight = landscape ? size.width : size.height;
    }

    pugi::xml_node page = RequiredChild(enode, "page");
    const int RH = IntAttr(RequiredChild(enode, "reportheader"), "height");
    const int RF = IntAttr(RequiredChild(enode, "reportfooter"), "height");
    const int D = IntAttr(RequiredChild(page, "controls"), "height");
    const int PH = IntAttr(RequiredChild(page, "pageheader"), "height");
    const int PF = IntAttr(RequiredChild(page, "pagefooter"), "height");
    // Panel order from top to bottom: report header, page header, details, then the two footers in
    // the order ShowRFFirst selects. AddPage and RemoveSurplusPanels rely on the same indexes.
    const int heights[5] = {RH, PH, D, ShowRFFirst ? RF : PF, ShowRFFirst ? PF : RF};
    int top = 0;
    for (int i = 0; i < 5; ++i) {
        fTemplate[i] = {0, top, fPageWidth, heights[i]};
        // One point separates neighbours: heights 50 and 40 put the first three panels at 0, 51
        // and 92.
        top += heights[i] + 1;
    }
}

// Builds a page with all report sections, since whether it will be the last one is not yet known;
// RemoveSurplusPanels later drops what does not belong. Panel 2, the details, is left empty here.
void TPDFPrint::AddPage() {
    ++pgcount;
    auto page = std::make_unique<print::PdfPage>("Page_" + IntToStr(pgcount));
    page->width = fPageWidth, page->height = fPageHeight;
    page->top = pgtop;
    pgtop += fPageHeight + 1;
    for (int i = 0; i < 5; ++i) {
        auto panel = std::make_unique<print::PdfPanel>("Page_" + IntToStr(pgcount) + "_pnl_" + IntToStr(i));
        panel->left = fTemplate[i].left, panel->top = fTemplate[i].top;
        panel->width = fTemplate[i].width, panel->height = fTemplate[i].height;
        page->Add(std::move(panel));
    }
    // Stays valid after the move below, which transfers ownership without moving the page itself.
    print::PdfPage* added = page.get();
    fPages.push_back(std::move(page));
    for (int i = 0; i < 5; ++i) {
        active_pnl = added->Children()[i].get();
        if (i == 0) CreateReportHeader();
        if (i == 1) CreatePageHeader();
        if (i == 3) ShowRFFirst ? CreateReportFooter() : CreatePageFooter();
        if (i == 4) ShowRFFirst ? CreatePageFooter() : CreateReportFooter();
    }
}

// Searches by the name AddPage gave the panel, not by position, so an index keeps its meaning
// after other panels of the page were removed. Pages count from 1, panels from 0.
print::PdfComponent* TPDFPrint::Panel(int page, int index) const {
    const std::string name = "Page_" + IntToStr(page) + "_pnl_" + IntToStr(index);
    if (page < 1 || page > static_cast<int>(fPages.size())) throw Exception("There is no PDF page " + IntToStr(page));
    for (const auto& child : fPages[page - 1]->Children())
        if (child->name == name) return child.get();
    throw Exception("The panel " + name + " was removed");
}

void TPDFPrint::CreateReportHeader() { BuildSection(enode.child("reportheader"), "CreateReportHeader"); }

void TPDFPrint::CreatePageHeader() {
    Trace("     Creating Page Header for Page " + IntToStr(pgcount));
    BuildSection(enode.child("page").child("pageheader"), "CreatePageHeader");
}

void TPDFPrint::CreateReportFooter() { BuildSection(enode.child("reportfooter"), "CreateReportFooter"); }

void TPDFPrint::CreatePageFooter() {
    pugi::xml_node section = enode.child("page").child("pagefooter");
    SortByTop(section);
    Trace("     Creating Page Footer for Page " + IntToStr(pgcount));
    BuildSection(section, "CreatePageFooter");
}

void TPDFPrint::BuildSection(pugi::xml_node section, const char* operation) {
    SortByTop(section);
    for (pugi::xml_node C : Elements(section)) {
        const std::string type = Attr(C, "type");
        // Grids are not drawn in header and footer sections.
        if (type == "grid") continue;
        if (type != "image" && type != "box") {
            // Every page starts again from the designed text.
            if (C.attribute("cc"))
                SetAttr(C, "constant", Attr(C, "cc"));
            else
                SetAttr(C, "cc", Attr(C, "constant"));
            if (!Attr(C, "field").empty()) {
                std::string value = GetFieldText(Attr(C, "field"));
                if (Attr(C, "applycomma") == "true") {
                    try {
                        value = gf().InsertCommas(value);
                    } catch (const Exception& e) {
                        // A value that cannot take commas is logged and printed as it came, so one
                        // bad field does not stop the document.
                        LogError(operation, e.Message());
                    }
                }
                // An empty field leaves the designed text standing.
                if (!value.empty()) SetAttr(C, "constant", value);
            }
            std::string constant = Attr(C, "constant");
            ExpandBraces(constant);
            SetAttr(C, "constant", constant);
        }
        CreateControl(active_pnl, C);
    }
}

// Keeps the report header on the first page and the report footer on the last. Of three pages, the
// first loses its footer, the second both, the third its header.
void TPDFPrint::RemoveSurplusPanels() {
    if (pgcount == 1) return;
    for (int i = 1; i <= pgcount; ++i) {
        std::vector<int> surplus;
        if (i > 1) surplus.push_back(0);
        if (i < pgcount) surplus.push_back(ShowRFFirst ? 3 : 4);
        for (int j : surplus) fPages[i - 1]->Remove(Panel(i, j));
    }
}

// Copies from a snapshot of the layout, because the live document grows during the loops and would
// otherwise yield copies of copies. The first record gets no copy: it uses the original elements,
// which RecordOf maps to pglist[0].
void TPDFPrint::AddRecordPages() {
    std::ostringstream text;
    PDFXML->save(text);
    if (!PDFPageXML.load_string(text.str().c_str())) throw Exception("The page layout cannot be copied");
    pugi::xml_node copyRoot = PDFPageXML.document_element();
    const pugi::xml_node copySources[2] = {copyRoot.child("datasource").child("sqls"),
                                           copyRoot.child("datasource").child("namevalue")};
    pugi::xml_node sources[2] = {enode.child("datasource").child("sqls"), enode.child("datasource").child("namevalue")};
    const pugi::xml_node copyPages = copyRoot.child("page").child("controls");
    pugi::xml_node pages = enode.child("page").child("controls");
    int n = static_cast<int>(Elements(copyPages).size());
    for (int k = 1; k < pglist.Count(); ++k) {
        const std::string P = "p_" + IntToStr(k);
        for (int s = 0; s < 2; ++s) {
            if (!sources[s]) continue;
            for (pugi::xml_node source : Elements(copySources[s])) {
                pugi::xml_node copy = sources[s].append_copy(source);
                // The prefix keeps names distinct per record: "orders" becomes "p_1orders" for the
                // second record, and the bindings of the copied controls get the same prefix
                // below.
                SetAttr(copy, "name", P + Attr(copy, "name"));
                SetAttr(copy, "recid", pglist[k]);
            }
        }
        for (pugi::xml_node layoutPage : Elements(copyPages)) {
            // Numbering continues after the designed pages: two pages and three records add p3 to
            // p6.
            ++n;
            pugi::xml_node added = pages.append_child(("p" + IntToStr(n)).c_str());
            SetAttr(added, "recordid", pglist[k]);
            for (pugi::xml_node control : Elements(layoutPage)) {
                pugi::xml_node copy = added.append_copy(control);
                SetAttr(copy, "name", P + Attr(copy, "name"));
                // Empty bindings stay empty; prefixing them would tie an unbound control to a
                // source called "p_1".
                for (const char* bound : {"datasource", "sourcesql"})
                    if (!Attr(copy, bound).empty()) SetAttr(copy, bound, P + Attr(copy, bound));
            }
        }
    }
}

// An absent or blank id means the first record. Needs a non-empty pglist, which SwitchRecord
// checks first.
TRecordId TPDFPrint::RecordOf(pugi::xml_attribute id) const {
    const std::string text = Trim(id.value()).empty() ? pglist[0] : std::string(id.value());
    return StrToWholeNumber(text, gf().FormatSettings);
}

// The caller keeps `last` between calls, so consecutive sources or pages of one record load it
// once. Without a record list the data store stays as the caller filled it.
void TPDFPrint::SwitchRecord(pugi::xml_attribute id, TRecordId& last) {
    if (pglist.Count() == 0) return;
    const TRecordId record = RecordOf(id);
    if (record == last) return;
    last = record;
    SetStoreData(record);
}

std::vector<pugi::xml_node> TPDFPrint::LayoutPages() const { return Elements(enode.child("page").child("controls")); }

void TPDFPrint::WriteFile() {
    std::vector<print::PdfPage*> pages;
    for (const auto& page : fPages) pages.push_back(page.get());
    // Written beside the target and renamed, so a reader never meets half a document.
    const std::string partial = PDFFileName + "." + gf().GetNumber() + ".part";
    try {
        fReport->Write(pages, partial);
        std::error_code failed;
        // Replaces an existing file of that name. The partial file shares the target's folder
        // because a rename cannot cross file systems.
        fs::rename(partial, PDFFileName, failed);
        if (failed) throw EInOutError(failed.value(), "Cannot write the PDF file " + PDFFileName + ": " + failed.message());
    } catch (...) {
        // A failed clean-up is ignored so that the original error is the one rethrown.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
}

}  // namespace kv
