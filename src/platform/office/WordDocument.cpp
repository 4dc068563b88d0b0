// The application object of the document layer, its documents and its selection.
//
//   Documents.Open(file) ──LoadDocument (.docx) / LoadBinaryDocument (.doc, rich text: converted
//                        once per Conversions, reused while the file is unchanged)──▶ DocState ──▶ Document
//                        (active: the last opened or added)
//   Document.SaveAs / Protect / Close ──SaveDocumentAs──▶ .docx, or .doc for a document read from one
//   Application.Visible = true ──▶ Viewer(file) per shown document
//   Document.PrintOut ──private .docx──▶ office suite ──PDF──▶ lp on Application.Printer ──▶ job id
#include <algorithm>
#include <filesystem>

#include "platform/office/ConvertedCopies.h"
#include "platform/office/OfficeConvert.h"
#include "platform/office/WordState.h"
#include "platform/print/Fonts.h"

namespace fs = std::filesystem;

namespace kv::word {

namespace {

// Children of the settings part that the format puts before the protection element.
const char* const kSettingsBeforeProtection[] = {
    "writeProtection", "view", "zoom", "removePersonalInformation", "removeDateAndTime",
    "doNotDisplayPageBoundaries", "displayBackgroundShape", "printPostScriptOverText",
    "printFractionalCharacterWidth", "printFormsData", "embedTrueTypeFonts", "embedSystemFonts", "saveSubsetFonts",
    "saveFormsData", "mirrorMargins", "alignBordersAndEdges", "bordersDoNotSurroundHeader",
    "bordersDoNotSurroundFooter", "gutterAtTop", "hideSpellingErrors", "hideGrammaticalErrors", "activeWritingStyle",
    "proofState", "formsDesign", "attachedTemplate", "linkStyles", "stylePaneFormatFilter", "stylePaneSortMethod",
    "documentType", "mailMerge", "revisionView", "trackRevisions", "doNotTrackMoves", "doNotTrackFormatting"};

// Indexed by the type given to Protect, so the order is fixed: 2, kProtectFormFields, must stay
// "forms".
const char* const kProtectionKinds[] = {"trackedChanges", "comments", "forms", "readOnly"};

bool ComesBeforeProtection(const std::string& name) {
    return std::find(std::begin(kSettingsBeforeProtection), std::end(kSettingsBeforeProtection), name) !=
           std::end(kSettingsBeforeProtection);
}

// A package without a settings part gets one, with its relationship and content type.
void RequireSettingsPart(Package& package) {
    // An existing part is left as it is, which also keeps a second call from adding its
    // relationship twice.
    if (package.Find("word/settings.xml")) return;
    package.Set("word/settings.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
    // Inserts before the last closing tag, making the entry the root's final child; a part the
    // package lacks is skipped.
    auto insertBefore = [&](const std::string& part, const std::string& closing, const std::string& xml) {
        if (const std::string* text = package.Find(part)) {
            std::string changed = *text;
            const std::size_t at = changed.rfind(closing);
            if (at != std::string::npos) changed.insert(at, xml);
            package.Set(part, changed);
        }
    };
    // A package reader learns a part's type here and finds the part through the relationship
    // below, so the new part needs both entries.
    insertBefore("[Content_Types].xml", "</Types>",
                 "<Override PartName=\"/word/settings.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>");
    insertBefore("word/_rels/document.xml.rels", "</Relationships>",
                 "<Relationship Id=\"rIdSettings1\" "
                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
                 "Target=\"settings.xml\"/>");
}

}  // namespace

// ---- Application

Application::Application()
    : Conversions(std::make_shared<office::ConvertedCopies>()),
      fBuffer(std::make_unique<Buffer>()),
      fDocuments(*this),
      fSelection(*this) {}

Application::~Application() { Quit(0); }

void Application::SetVisible(bool visible) {
    fVisible = visible;
    if (!visible || !Viewer) return;
    for (const auto& d : fDocuments.fOpen)
        if (!d->FullName().empty()) Viewer(d->FullName());
}

// The back of the list is active, so closing the newest of two documents makes the older one
// active again. The reference lasts until that document closes.
Document& Application::ActiveDocument() {
    if (fDocuments.fOpen.empty()) throw EWordError("No document is open");
    return *fDocuments.fOpen.back();
}

int Application::PagesCount() { return PageCount(*ActiveDocument().State()); }

void Application::ShowDialog(int dialog) {
    if (dialog != kPrintDialog) throw EWordError("Dialog " + std::to_string(dialog) + " is not available here");
    ActiveDocument().PrintOut(false, false, 0);
}

// The selection and the buffer's clip hold shared pointers to document states, which would stay in
// memory after their documents closed if these were not let go here.
void Application::Quit(int saveChanges) {
    fDocuments.Close(saveChanges);
    ClearBuffer();
    fSelection_.reset();
}

void Application::ClearBuffer() {
    fBuffer->clip = Clip{};
    fBuffer->full = false;
}

bool Application::BufferEmpty() const { return !fBuffer->full; }

// ---- Documents

Document& Documents::Open(const std::string& file, bool confirmConversions, bool readOnly) {
    // The file's first bytes choose the loader, whatever its extension. If loading raises, the
    // list and the active document stay unchanged.
    std::shared_ptr<DocState> state =
        IsConvertedWordFile(file) ? LoadBinaryDocument(file, *fApp.Conversions, fApp.RunCommand) : LoadDocument(file);
    state->readOnly = readOnly;
    fOpen.push_back(std::make_unique<Document>(fApp, std::move(state)));
    return *fOpen.back();
}

Document& Documents::Add() {
    fOpen.push_back(std::make_unique<Document>(fApp, BlankDocument()));
    return *fOpen.back();
}

// Runs from newest to oldest. Document::Close removes the document from the list, which ends the
// loop; a save that raises leaves the rest open.
void Documents::Close(int saveChanges) {
    while (!fOpen.empty()) fOpen.back()->Close(saveChanges);
}

// ---- Document

Document::Document(Application& app, std::shared_ptr<DocState> state) : fApp(app), fState(std::move(state)) {
    fState->app = &app;
}

// Ranges share the document's state and can outlive this object, so the pointers back to the
// application are cleared here, in the body's state and in each footer's, which is a state of its
// own.
Document::~Document() {
    fState->app = nullptr;
    for (const auto& [part, story] : fState->footers) story->app = nullptr;
}

Range Document::Content() const { return Range(fState->NewRange(0, fState->Length())); }

// Positions in this range count from the start of the footer's own text, so 0 here is not position
// 0 of Content().
Range Document::Footer() const {
    std::shared_ptr<DocState> story = FooterStory(*fState);
    return Range(story->NewRange(0, story->Length()));
}

Tables Document::GetTables() const { return Tables(fState, 0, fState->Length()); }

void Document::SaveAs(const std::string& file) {
    if (fState->readOnly && file == fState->path)
        throw EWordError("The document " + file + " is open read-only and cannot be saved over");
    SaveDocumentAs(*fState, file, fApp.RunCommand);
    // Reached only when the save went through, so after a failure the document keeps its old path.
    // Later calls of FullName, Close and PrintOut use the new one.
    fState->path = file;
}

void Document::Protect(int type) {
    if (type < 0 || type > 3) throw EWordError("Unknown protection type " + std::to_string(type));
    RequireSettingsPart(fState->package);
    const std::string* settings = fState->package.Find("word/settings.xml");
    pugi::xml_document d;
    if (!d.load_buffer(settings->data(), settings->size()))
        throw EWordError("The settings of the document cannot be read to protect it");
    pugi::xml_node root = d.document_element();
    while (pugi::xml_node old = ChildNamed(root, "documentProtection")) root.remove_child(old);
    // The format fixes the order of the children, so this finds the first that must follow.
    // Between zoom, which is listed, and defaultTabStop, which is not, the element goes in the
    // middle; without a follower it goes last.
    pugi::xml_node after;
    for (pugi::xml_node c : root.children())
        if (!ComesBeforeProtection(LocalName(c))) {
            after = c;
            break;
        }
    pugi::xml_node p = after ? root.insert_child_before("w:documentProtection", after)
                             : root.append_child("w:documentProtection");
    p.append_attribute("w:edit") = kProtectionKinds[type];
    p.append_attribute("w:enforcement") = "1";
    fState->package.Set("word/settings.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + RawXml(root));
}

std::string Document::PrintOut(bool background, bool append, int range) {
    print::RequireQueue(fApp.Printer);  // before the office suite is started for nothing
    const office::PrivateFolder work;
    const std::string stem = FullName().empty() ? "document" : fs::path(FullName()).stem().string();
    const std::string docx = work.Path() + "/" + stem + ".docx";
    const std::string pdf = work.Path() + "/" + stem + ".pdf";
    // Writes the current content, edits not yet saved included, while the document's path and its
    // file stay as they are.
    SaveDocument(*fState, docx);
    office::ConvertWithOffice(docx, "pdf", pdf, fApp.RunCommand);
    return print::SendToQueue(fApp.Printer, pdf, fApp.RunCommand);
}

// Without a path, or when read-only, changes are dropped with no error even if saving was asked
// for. The save comes first, so if it raises the document is still open.
void Document::Close(int saveChanges) {
    if (saveChanges != 0 && !fState->path.empty() && !fState->readOnly) SaveDocumentAs(*fState, fState->path, fApp.RunCommand);
    auto& open = fApp.fDocuments.fOpen;
    const auto it = std::find_if(open.begin(), open.end(), [this](const auto& d) { return d.get() == this; });
    if (it == open.end()) return;
    // Taking ownership out first empties the slot, so erasing it does not destroy the object while
    // this method runs.
    std::unique_ptr<Document> self = std::move(*it);
    open.erase(it);
    // `self` ends this object as the function returns.
}

const std::string& Document::FullName() const { return fState->path; }

bool Document::ReadOnly() const { return fState->readOnly; }

// ---- Selection

Range Selection::GetRange() const {
    DocState& active = *fApp.ActiveDocument().State();
    // A selection in one of the active document's footers stays where it is.
    const auto inStory = [&] {
        for (const auto& [part, story] : active.footers)
            if (story.get() == fApp.fSelection_->doc.get()) return true;
        return false;
    };
    // The null test comes first because inStory reads the selection. One left in another document
    // gives way to an empty selection at position 0.
    if (!fApp.fSelection_ || (fApp.fSelection_->doc.get() != &active && !inStory()))
        fApp.fSelection_ = active.NewRange(0, 0);
    return Range(fApp.fSelection_);
}

int Selection::Information(int what) const {
    if (what != kInfoActiveEndPageNumber)
        throw EWordError("The document layer answers the page number of the selection's end (3) only");
    const Range r = GetRange();
    DocState& doc = *fApp.ActiveDocument().State();
    // End lies behind the last character, so a range 10 to 20 is looked up at 19; an empty one at
    // 10 stays at 10, not 9.
    return PageOf(doc, std::max(r.Start(), r.End() - 1));
}

void Selection::TypeText(const std::string& text) {
    Range r = GetRange();
    r.SetText(text);
    // SetText leaves the selection over the new text; without this step a second call would
    // replace the first one's text instead of following it.
    r.Collapse(kCollapseEnd);
}

}  // namespace kv::word
