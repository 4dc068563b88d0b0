// The attachment walk of one mail: every item of the list becomes a file in FileList,
// generated through the bound print events, copied from the stored attachments, made
// from the report view, or named as a plain file.
//
//   list (":…" substituted; patterns replaced by the catalogue's DelimFiles)
//     form:   item in catalogue ──p__/f__/a__/w__──▶ PDF form | template | stored copy | print form
//             otherwise         ──i__/r__ skipped (images came with the catalogue); a plain file
//     report: "IVIEW AS HTML|WORDDOC" ──▶ page | document;  ">tstruct;id;doc;…" ──▶ row documents
//             item in catalogue ──▶ as a form, for the grid row's record; otherwise a plain file
//
// A document that is not made (an unbound event, a handler that fails) is left out with a
// trace or error-log line and the mail goes on; a stored attachment the record does not keep
// fails the mail, as a missing plain file does. Copies of stored attachments go into a
// folder of this mail, so they neither meet nor replace files the mailer did not make.
// Plain files that came from data must lie inside the start path, the stored attachment
// folder or the mail roots of kvprops.xml.
#include <stdlib.h>

#include <filesystem>

#include "documents/uXSMTP.h"

#include "documents/uMSWord.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Controls.h"
#include "reports/UConvSGridToHtml.h"
#include "reports/uOmbrinQuery.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

const char kNoRecordId[] = "Recordid column is not found";

// Cuts off as many characters as the base name has: "invoice.pdf" has the base "invoice" (7),
// which leaves ".pdf". A name without an extension gives "".
std::string Ext(const std::string& name) {
    const std::string base = TKvProvider::ExtractFilenameWithoutExtension(name);
    return name.substr(base.size());
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

void TXSMTP::SubmitAttachments(int row) {
    if (attach.empty()) return;
    Trace("Submitting attachments");
    WalkAttachments(row, false);
    Trace("All files attached");
}

void TXSMTP::AddClientAttachments(int row) {
    Trace("AddClientAttachments function strats");
    if (!attach.empty()) WalkAttachments(row, true);
    Trace("AddClientAttachments function ends");
}

// Turns the attachment list into single items and hands each to the form or the report branch. The
// client flag is passed along because the two paths differ in what they check and where they put
// plain files.
void TXSMTP::WalkAttachments(int row, bool client) {
    std::string list = Trim(attach);
    // PlainFileItem reads this flag later: a list that came from variable values may name files
    // only inside the allowed folders.
    fListFromData = list.starts_with(":");
    if (fListFromData) list = Trim(SubstituteFieldValues(attach));
    if (list.find('*') != std::string::npos) {
        for (const std::string& item : AttachItems(list)) {
            const std::string lower = LowerCase(item);
            bool catalogued = false;
            // Items with one of these marks are left to the catalogue. The others would be lost
            // when DelimFiles replaces the list, so they are added to it: of "p__*;terms.txt" only
            // ";terms.txt" is appended.
            for (const char* mark : {"*", "a__", "w__", "p__", "f__"})
                catalogued = catalogued || lower.find(mark) != std::string::npos;
            if (!catalogued) DelimFiles += ";" + lower;
        }
        list = DelimFiles;
    }
    // With no catalogue match the list begins with ";", and AttachItems stops at the first empty
    // item, so the leading separator would hide everything behind it.
    if (list.starts_with(";")) list.erase(0, 1);
    if (StructType == "tstruct") {
        // Lives across the items of one walk, so that AttachReportTemplate can tell when the
        // output format changes.
        std::string previousExt;
        for (const std::string& item : AttachItems(list)) AttachFormItem(item, client, previousExt);
    } else if (list.starts_with(">")) {
        AttachRowDocuments(list.substr(1), row);
    } else {
        for (const std::string& item : AttachItems(list)) AttachReportItem(item, row, client);
    }
    // AttachReportTemplate may have switched this on for the last item; it must not stay on for
    // work after the walk.
    gf().CallGetOutputFormat = false;
}

// Handles one item for the record RecId of a form. An item found in the catalogue is made or
// copied according to its prefix; one that is not found is taken as a plain file.
void TXSMTP::AttachFormItem(const std::string& item, bool client, std::string& previousExt) {
    const std::string entry = FindEntry(item);
    if (entry.empty()) {
        if (item.starts_with("i__") || item.starts_with("r__")) return;
        Trace("Attaching file " + item);
        const std::string path = PlainFileItem(item);
        // Only the SMTP path checks here that the file exists. The client path lists it unchecked.
        if (!client && !fs::exists(path)) {
            rStr = "Cannot find file " + item;
            throw Exception(rStr);
        }
        FileList.Add(path);
        return;
    }
    // The first three characters choose the branch and the rest, at most 100 characters, is the
    // name: "p__invoice" gives "p__" and "invoice".
    const std::string prefix = item.substr(0, 3), name = item.substr(3, 100);
    if (prefix == "p__") {
        AttachPdfForm(name, RecIdNumber(RecId), client);
    } else if (prefix == "f__") {
        Trace(client ? std::string("Generating FastReport using outlook") : "Generating fast report " + name);
        const std::string prefixVar = Parser ? LowerCase(Parser->GetVarValue("kvp_fastreportwithrecid")) : "";
        AttachReportTemplate(name, RecIdNumber(RecId), prefixVar == "t" || prefixVar == "true", false, &previousExt);
    } else if (prefix == "a__") {
        // Takes the name from the catalogue entry and not from the item, because the two may
        // differ in case and extension and the stored file is looked up by its full name.
        PrepareAttachFile(entry.substr(3), StructName, RecId, client);
    } else {
        Trace("Generating Print Document " + name);
        const std::string path = PathName + name;
        if (Generate("The print form " + name, static_cast<bool>(OnPrintDocForm),
                     [&] { OnPrintDocForm(false, "R", name, path); })) {
            Trace("Attaching Print Document " + path);
            AddGenerated(path);
        }
    }
}

// OnPrintPDF is preferred; OnPrintPDFaws, which also takes the record id, is the fallback. When
// neither is bound, Generate skips the form.
void TXSMTP::AttachPdfForm(const std::string& name, TRecordId recid, bool client) {
    Trace(client ? std::string("Generating PDF") : "Generating PDF " + name);
    std::string path = PathName + "PDF/" + name;
    const bool made = OnPrintPDF ? Generate("The PDF form " + name, true, [&] { OnPrintPDF(name, path); })
                                 : Generate("The PDF form " + name, static_cast<bool>(OnPrintPDFaws),
                                            [&] { OnPrintPDFaws(recid, name, path); });
    if (!made) return;
    // On the fallback route the handler gets the path without an added extension, while the listed
    // file carries it: for "invoice" the handler is given "PDF/invoice" and "PDF/invoice.pdf" is
    // attached.
    if (!OnPrintPDF && name.find(".pdf") == std::string::npos) path += ".pdf";
    Trace("Attaching PDF " + path);
    AddGenerated(path);
}

// Three routes make a template: OnPrintPDF whenever it is bound; OnPrintPDFaws for report views,
// for PDF output or when OnFastReportPrint is missing; OnFastReportPrint for the remaining
// formats. The path that is listed must match what the chosen handler writes, so each route builds
// its own.
void TXSMTP::AttachReportTemplate(const std::string& item, TRecordId recid, bool withRecIdPrefix, bool reportView,
                                  std::string* previousExt) {
    const std::string name = TKvProvider::ExtractFilenameWithoutExtension(item);
    std::string ext = Ext(item);
    // A form's item may come without an extension; the structure store then supplies the one set
    // for this template. Report views do not ask.
    if (ext.empty() && !reportView) ext = Kvpro->GetFastReportFileExt(StructName, name);
    const std::string what = "The report template " + name;
    const std::string fast = PathName + "FastAttachments/", pdf = PathName + "PDF/";
    if (OnPrintPDF) {
        // With the prefix, record 1042 and template "invoice" give "FastAttachments/1042-invoice".
        // The handler gets this path without the extension, which is added only when the file is
        // listed.
        const std::string file = fast + (withRecIdPrefix ? Trim(RecId) + "-" : "") + name;
        if (Generate(what, true, [&] { OnPrintPDF(name, file); })) {
            Trace((reportView ? "Attaching Fastreports " : "Attaching Fastreport ") + file + ext);
            // The .fr3 file is listed for deletion only and is not sent.
            AddGenerated(file + ext, {fast + name + ".fr3"});
        }
        return;
    }
    if (previousExt) {
        // True only when the extension differs from that of the template before, case aside:
        // ".pdf", ".PDF", ".xls" give true, false, true. It must be set before the handler runs.
        gf().CallGetOutputFormat = LowerCase(ext) != *previousExt;
        *previousExt = LowerCase(ext);
    }
    if (reportView || LowerCase(ext) == ".pdf" || !OnFastReportPrint) {
        if (Generate(what, static_cast<bool>(OnPrintPDFaws), [&] { OnPrintPDFaws(recid, name, pdf + name); })) {
            Trace((reportView ? "Attaching Fastreports " : "Attaching Fastreport ") + pdf + name);
            AddGenerated(pdf + name + ".pdf", {(reportView ? pdf : fast) + name + ".fr3"});
        }
        return;
    }
    const std::string file = fast + name + ext;
    if (Generate(what, true, [&] { OnFastReportPrint(recid, name + ext, file, ""); })) {
        Trace("Attaching Fastreport " + fast + name);
        AddGenerated(file, {pdf + name + ".fr3"});
    }
}

// Handles one item of a report view. Unlike a form item, a catalogue item here belongs to a record
// that is read from the grid row.
void TXSMTP::AttachReportItem(const std::string& item, int row, bool client) {
    const std::string upper = UpperCase(item);
    if (upper == "IVIEW AS HTML" || upper == "IVIEW AS WORDDOC") {
        const std::string what = upper == "IVIEW AS HTML" ? "The report page" : "The report document";
        // The two methods are the class's own, so they count as bound. They list their files
        // themselves; if one raises, Generate logs it and the mail goes on without the page or
        // document.
        Generate(what, true, [&] { upper == "IVIEW AS HTML" ? MakeReportHtml() : MakeReportWordDoc(); });
        return;
    }
    const std::string entry = FindEntry(item);
    if (entry.empty()) {
        Trace("Attaching File " + item);
        std::string path = PlainFileItem(item);
        // The client path collects the file in FileList, while the SMTP path attaches it to the
        // message at once. It therefore misses the final pass over FileList and has to be
        // compressed here.
        if (client) {
            FileList.Add(path);
            return;
        }
        if (Compress) path = ZipFile(path, -100);
        // ZipFile answers "" when it made no archive, and then nothing is attached.
        if (!path.empty()) MailMessage->attachments.push_back(path);
        return;
    }
    // Read only after the catalogue match, so plain files work in a grid without a record id.
    // Separators are removed because the id is used as a number and in file names: "1,042" becomes
    // "1042".
    const std::string recid = gf().RemoveCommas(GridRecordId(row));
    const std::string prefix = item.substr(0, 3), name = item.substr(3, 100);
    if (prefix == "p__") {
        AttachPdfForm(name, RecIdNumber(recid), client);
    } else if (prefix == "f__") {
        Trace("Generating Fastreports " + name);
        AttachReportTemplate(name, RecIdNumber(recid), false, true, nullptr);
    } else if (prefix == "a__") {
        PrepareAttachFile(entry.substr(3), AssTStruct, client ? RecId : recid, client);
    } else {
        PrintDocForMail(row, AssTStruct, recid, name);
    }
}

// The list arrives without its ">": "sorder;1042;invoice;packing" prints the documents "invoice"
// and "packing" of record 1042 in sorder. The first blank name ends the loop, so names behind an
// empty place are not reached.
void TXSMTP::AttachRowDocuments(const std::string& list, int row) {
    const std::string structure = Trim(gf().GetNthString(list, 1, ';'));
    const std::string recid = gf().GetNthString(list, 2, ';');
    for (int k = 3;; ++k) {
        const std::string name = Trim(gf().GetNthString(list, k, ';'));
        if (name.empty()) break;
        PrintDocForMail(row, structure, recid, name);
    }
}

void TXSMTP::PrintDocForMail(int row, const std::string& structure, const std::string& recid,
                             const std::string& name) {
    Trace("Generating Print Document " + name);
    const std::string path = PathName + name;
    TStringList doclist;
    // The handler receives these by position: structure, record id, document name, target path.
    // The file attached afterwards is the local path, so a change the handler makes to the list
    // does not alter it.
    for (const std::string& entry : {structure, recid, name, path}) doclist.Add(entry);
    if (Generate("The print form " + name, static_cast<bool>(OnPrintDocForMail),
                 [&] { OnPrintDocForMail(false, row, doclist); })) {
        Trace("Attaching Print Document " + path);
        AddGenerated(path);
    }
}

// Callers pass whether the event is bound because calling an empty std::function would raise. True
// means that the handler returned without an exception, not that its file was checked on disk;
// callers list the file only then.
bool TXSMTP::Generate(const std::string& what, bool bound, const std::function<void()>& make) {
    if (!bound) {
        Trace(what + " is skipped: no handler makes it here");
        return false;
    }
    try {
        make();
        return true;
    } catch (const std::exception& e) {
        LogError("SubmitAttachments", what + " was not attached: " + e.what());
        return false;
    }
}

// A file in both lists is sent and afterwards deleted, so pass only files the mailer made itself.
// Plain files named by the user go to FileList alone for that reason.
void TXSMTP::AddGenerated(const std::string& path, const std::vector<std::string>& alsoDelete) {
    FileList.Add(path);
    DelFileList.Add(path);
    for (const std::string& file : alsoDelete) DelFileList.Add(file);
}

std::string TXSMTP::MailFolder() {
    // The folder is made on first use and again when it has gone since, for instance after the
    // clean-up that follows a mail.
    if (fMailFolder.empty() || !fs::is_directory(fMailFolder)) {
        fs::create_directories(PathName);
        std::string pattern = PathName + "mailattach-XXXXXX";
        // mkdtemp needs an existing parent, hence the create_directories before it, and writes the
        // unique name over the X's in pattern itself. So pattern holds the real folder afterwards.
        if (!mkdtemp(pattern.data())) throw Exception("Could not create a folder for the mail's attachments");
        fMailFolder = pattern + "/";
    }
    return fMailFolder;
}

void TXSMTP::PrepareAttachFile(const std::string& filename, const std::string& structure,
                               const std::string& recordid, bool client) {
    Trace("Preparing Attach file " + filename);
    // Starts as true and turns false only when a lookup ends without finding the file. An
    // exception from a check or a copy leaves it true, so that failure is logged and the item left
    // out, while a file that is not there fails the whole mail.
    bool found = true;
    try {
        if (HasLineBreak(filename)) throw Exception("The file name holds a line break");
        // Must stand before the name is joined to the mail folder, so that the target cannot lie
        // outside it.
        RequirePlainFileName(filename);
        const std::string target = MailFolder() + filename;
        // The client path skips a file that is already listed, so the same attachment is not added
        // twice.
        if (client && FileList.IndexOf(target) >= 0) return;
        if (!KvpAttPath.empty()) {
            // With the attachment path "/data/att", structure "sorder", record 1042 and file
            // "po.pdf" this gives "/data/att/sorder/1042-po.pdf".
            const std::string source = NamedPath(KvpAttPath)
                                           .Text("/")
                                           .Name("structure", structure)
                                           .Text("/")
                                           .Name("record id", Trim(recordid))
                                           .Text("-")
                                           .Name("file", filename)
                                           .Path();
            found = fs::is_regular_file(source);
            // A copy already in the mail folder is kept; without this option copy_file would raise
            // for it.
            if (found) fs::copy_file(source, target, fs::copy_options::skip_existing);
        } else {
            found = ReadStoredAttachment(structure, recordid, filename, target);
        }
        if (found) AddGenerated(target);
    } catch (const std::exception& e) {
        LogError("PrepareAttachFile", "The stored attachment " + filename + " was not attached: " + e.what());
    }
    // A file the list names but the record does not keep fails the mail, as a missing plain file does.
    if (!found) {
        // Raised outside the try block on purpose: inside, the handler above would log it and the
        // mail would go out without the file.
        rStr = "Cannot find file a__" + filename;
        throw Exception(rStr);
    }
}

// The stored file's pieces are keyed "<record id>-<lower-cased file name>"; the key is bound,
// and its record id must be a number so that one record cannot name another's files.
bool TXSMTP::ReadStoredAttachment(const std::string& structure, const std::string& recordid,
                                  const std::string& filename, const std::string& target) {
    const std::string table = structure + "Attach";
    // A table name cannot be bound as a parameter, so it is checked before it goes into the SQL
    // text.
    RequireName("attachment table", table);
    if (!IsDigits(Trim(recordid))) throw Exception("The record id \"" + recordid + "\" is not a number");
    std::unique_ptr<TXDS> x = Kvpro->dbm->GetXDS();
    x->SetSqlText("select template from " + table + " where recid = :recid order by blobno");
    // Record 1042 and "PO.pdf" give the key "1042-po.pdf".
    x->AssignParam(0, Trim(recordid) + "-" + LowerCase(filename), "c");
    x->open();
    // Has to be read before the loop, which runs to the end of the rows. A row with an empty piece
    // still counts as found and yields an empty file.
    const bool found = !x->eof();
    std::string joined;
    // A large file is spread over several rows; the order by blobno makes the pieces join in the
    // right sequence.
    for (; !x->eof(); x->next()) joined += x->RawValue("template");
    x->close();
    if (found) WriteFileAtomically(target, joined);
    return found;
}

std::string TXSMTP::PlainFileItem(const std::string& item) const {
    // The list was lower-cased for matching; the path keeps the case it was written in.
    std::string path = item;
    // Without a break the last match wins when the list holds two spellings that differ only in
    // case.
    for (const std::string& written : AttachItems(fAttachAsWritten))
        if (LowerCase(written) == item) path = written;
    // Items of the definition leave here unchecked; the folder rule below applies only to lists
    // filled from variable values.
    if (!fListFromData) return path;
    std::vector<std::string> roots = gf().LocalRoots("mailroots");
    roots.push_back(gf().StartPath);
    if (!KvpAttPath.empty()) roots.push_back(KvpAttPath);
    if (HasLineBreak(path)) throw Exception("Cannot find file " + item);
    const std::optional<std::string> inside = PathInsideRoots(path, roots, gf().StartPath);
    if (!inside) throw Exception("Cannot find file " + item);
    return *inside;
}

// ColNames counts from 0 and the grid has one column ahead of them, so the name at position 2 is
// read from cell column 3. An unknown column, a missing grid or a row past the end gives "".
std::string TXSMTP::GridCell(const std::string& column, int row) const {
    const int index = ColNames ? ColNames->IndexOf(column) : -1;
    if (index < 0 || !sg || row >= sg->RowCount() || index + 1 >= sg->ColCount()) return "";
    return Trim(sg->Cell(index + 1, row));
}

std::string TXSMTP::GridRecordId(int row) {
    const std::string keyColumn = AssPTable + "id";
    // The key column is the parent table's name plus "id", such as "orders" and "ordersid";
    // "recordid" is used only when that column is not listed. A listed key column with a blank
    // cell raises and does not fall back.
    const bool keyListed = !AssPTable.empty() && ColNames && ColNames->IndexOf(keyColumn) >= 0;
    const std::string value = GridCell(keyListed ? keyColumn : "recordid", row);
    if (value.empty()) {
        rStr = kNoRecordId;
        throw Exception(rStr);
    }
    return value;
}

TRecordId TXSMTP::RecIdNumber(const std::string& recid) const {
    try {
        return StrToWholeNumber(recid, gf().FormatSettings);
    } catch (const EConvertError&) {
        return 0;
    }
}

// Without a report query the headings set by the caller stay. With one, all three are overwritten,
// and a missing element leaves its heading empty.
void TXSMTP::LoadReportHeadings() {
    if (!iview) return;
    // The three arrays run in step: the element codes[k] fills headings[k] and texts[k], so their
    // order must stay aligned.
    std::string* headings[] = {&Heading1, &Heading2, &Heading3};
    std::string* texts[] = {&x__headtext1, &x__headtext2, &x__headtext3};
    const char* codes[] = {"b9", "b10", "b11"};
    for (int k = 0; k < 3; ++k) {
        std::string text = iview->XMaster.child(codes[k]).text().get();
        if (!text.empty()) text = iview->RePlaceCaption("headercaption", text);
        *headings[k] = *texts[k] = text;
    }
    StructCaption = iview->QueryCaption;
}

// The converter works on its own settings, so everything including ForMail is set before
// SaveAsHtmlFile. The page is listed last: if saving raises, no missing file is left in the lists.
void TXSMTP::MakeReportHtml() {
    Trace("Generating HTML file");
    TConvertStrGridToHTML page;
    page.Heading1 = Heading1;
    page.Heading2 = Heading2;
    page.Heading3 = Heading3;
    page.iview = iview;
    page.KvProvider = Kvpro;
    if (sg) page.SetStringGrid(gf().GridConvert(*sg));
    page.BorderSize = 0;
    page.QueryCaption = StructCaption;
    page.cols = iview ? &iview->Cols : nullptr;
    page.pivot = pivot;
    page.ColumnsDatatype = ColumnsDatatype;
    page.ForMail = true;
    const std::string path = PathName + StructName + ".htm";
    page.SaveAsHtmlFile(StructName, path);
    AddGenerated(path);
}

void TXSMTP::MakeReportWordDoc() {
    Trace("Generating Word File");
    if (!sg || !ColNames) throw Exception("The report document needs the report's grid");
    const std::string name = iview ? iview->QueryName() : StructCaption;
    // The name becomes part of a path in the mail folder below, so it is checked first.
    RequirePlainFileName(name);
    TMSWord word;
    // Our own database manager goes along, for the subtotal colours and the error log.
    word.dbm = Kvpro->dbm;
    word.SG = sg;
    word.ColNames = ColNames;
    word.AlignList = AlignList;
    word.Querycaption = StructCaption;
    word.Head1 = Heading1;
    word.Head2 = Heading2;
    word.Head3 = Heading3;
    word.TransDesc = name;
    word.ForMail = true;
    word.SaveFile = MailFolder() + name;
    word.CopyIViewToWord();
    // CopyIViewToWord can report a failure through ErrorText; raising it here lets Generate log it
    // and leave the document out.
    if (!word.ErrorText().empty()) throw Exception(word.ErrorText());
    Trace("Attaching Word File " + word.PreviewFile());
    // Lists the path the writer reports and not SaveFile, which was only the name asked for.
    AddGenerated(word.PreviewFile());
}

}  // namespace kv
