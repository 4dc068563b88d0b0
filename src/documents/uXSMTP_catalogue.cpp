// The attachment catalogue of a mail: what the form (or the report view's form) offers
// to attach, read from the project's tables and the stored attachment folder, and the
// images that the bound handler returns.
//
//   attach (lower-cased) ──"*.*" or no "*"──▶ all print forms, PDF forms, templates, stored files, images
//                        └─patterns────────▶ per item: the source its prefix names, filtered by "like"
//   each source ──AddEntry──▶ <root><name>w__caption</name>…</root> and ";" + text in DelimFiles
//
// Every value in the catalogue's SQL is bound; the structure names joined to table names
// pass the name rule. Element names come from the definitions and are checked, since the
// DOM accepts any text as a name.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "documents/uXSMTP.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

const char kNoImages[] = "No image handler is bound: the images are not attached";

std::string Replaced(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

// The extension without its point, "" when the name has none.
std::string OutputOf(const std::string& name) {
    // The base name is taken as the start of the name, so a shorter base means an extension
    // follows one point later: "sales.pdf" has base "sales" (5 of 9 characters) and substr(6)
    // gives "pdf".
    const std::string base = TKvProvider::ExtractFilenameWithoutExtension(name);
    return base.size() < name.size() ? name.substr(base.size() + 1) : "";
}

}  // namespace

// Splits at ";" and trims each item. The first empty item ends the list, so "w__a;p__b;" gives two
// items, while "w__a;;p__b" gives just "w__a". No returned item is empty, which LoadPatternItem
// relies on when it reads item[0].
std::vector<std::string> AttachItems(const std::string& list) {
    std::vector<std::string> items;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string item = Trim(list.substr(start, end - start));
        if (item.empty()) break;
        items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

// A form is its own source of attachments; other structure types, such as a report view, use the
// structure in AssTStruct.
std::string TXSMTP::CatalogueStructure() const { return StructType == "tstruct" ? StructName : AssTStruct; }

// Builds or extends Attachxml and DelimFiles from attach. With LoadAttach set and a document
// present, the earlier entries stay and the print form, PDF and template queries are not repeated.
// A report view without AssTStruct gets no entries.
void TXSMTP::LoadAttachmentList(int rowno) {
    Trace("LoadAttachmentList function strats");
    if (!LoadAttach || !Attachxml) {
        DelimFiles.clear();
        Attachxml = std::make_unique<pugi::xml_document>();
        Attachxml->append_child("root");
    }
    if (StructType != "iview" || !AssTStruct.empty()) {
        // The prefix tests further down compare with lower-case text such as "w__", so
        // "W__Invoice" must be lowered before it is split. The image handler therefore also
        // receives lower-case names.
        attach = LowerCase(attach);
        Trace("Attachments " + attach);
        // Must run before the sources are read, since they consult ChkAttach before listing stored
        // attachments.
        ChkAttach = CheckAttachFiles();
        pugi::xml_node root = Attachxml->document_element();
        const std::vector<std::string> items = AttachItems(attach);
        if (attach.empty()) {
        } else if (attach == "*.*" || attach.find('*') == std::string::npos) {
            // Without "*" the items are exact names, so "w__invoice;a__scan" still loads
            // everything. "*.*" counts here just when it is the entire value; "*.*;i__logo.png"
            // takes the pattern path.
            LoadWholeCatalogue(rowno, root, items);
        } else {
            for (const std::string& item : items) LoadPatternItem(rowno, root, item);
        }
        // AddEntry puts ";" before each text, so a fresh list starts with one too many. A kept
        // list was already stripped on an earlier call, hence the test.
        if (DelimFiles.starts_with(";")) DelimFiles.erase(0, 1);
    }
    Trace("LoadAttachmentList function strats");
}

// Lists every source without a filter. The stored attachments are read even when LoadAttach is
// set, because for a report view they depend on the row.
void TXSMTP::LoadWholeCatalogue(int rowno, pugi::xml_node root, const std::vector<std::string>& items) {
    const std::string structure = CatalogueStructure();
    if (StructType != "tstruct") {
        if (!LoadAttach) {
            Trace("Preparing Attachment xml for" + AssTStruct);
            // The prints table is searched by the structure name with a leading "t", whereas the
            // PDF and template tables take the bare name: "order" is looked up as "torder".
            GetPrintFormsList("t" + AssTStruct, "", root);
            GetPDFsList(AssTStruct, "", root);
            GetFastReportsList(AssTStruct, "", root, "");
        }
        if (ChkAttach) AddAttachmentList(rowno, root, "");
        return;
    }
    if (!LoadAttach) {
        Trace("Preparing Attachment xml for" + StructName);
        GetPrintFormsList("t" + StructName, "", root);
        GetPDFsList(StructName, "", root);
        GetFastReportsList(StructName, "", root, "");
    }
    if (ChkAttach) AddAttachmentList(rowno, root, "");
    if (!AttachImg) return;
    // Images do not become catalogue entries: AskImages puts the files straight into FileList.
    // Items with other prefixes are passed over here.
    for (const std::string& item : items) {
        if (item == "*.*") {
            Trace("Load Attachements *.* starts");
            AskImages("i__*.*", "r__*.*");
            Trace("Load Attachements *.* ends");
        } else if (item.starts_with("i__") || item.starts_with("r__")) {
            Trace("Load Attachements i__filename / r__filename starts");
            item.starts_with("i__") ? AskImages(item, "") : AskImages("", item);
            Trace("Load Attachements i__filename / r__filename ends");
        }
    }
}

// Turns one item into a filter and passes it to the source its prefix names. An item that starts
// with "*" has no prefix, so "*inv*" becomes "%inv%" and searches print forms, PDF forms and
// stored attachments.
void TXSMTP::LoadPatternItem(int rowno, pugi::xml_node root, const std::string& item) {
    const std::string prefix = item.substr(0, 3);
    const bool form = StructType == "tstruct";
    const std::string structure = CatalogueStructure();
    std::string filter, output;
    if (item[0] == '*') {
        filter = Replaced(item, '*', '%');
    } else {
        filter = Trim(item.substr(3, 200));
        if (prefix == "f__") {
            // A leading "*" means any caption, leaving the extension as the sole restriction:
            // "f__*.pdf" gives an empty filter and output "pdf", and "f__*.*" restricts nothing.
            if (filter.starts_with("*")) {
                output = OutputOf(item);
                if (output == "*") output.clear();
                filter.clear();
            } else {
                // "f__sales*.pdf" splits into output "pdf" and filter "sales*", which becomes
                // "sales%" below. Without an extension, the output comes from the report's file
                // name as Kvpro gives it.
                output = OutputOf(filter);
                if (!output.empty()) filter = TKvProvider::ExtractFilenameWithoutExtension(filter);
                else output = OutputOf(Kvpro->GetFastReportFileExt(structure, filter));
            }
        } else if ((prefix == "w__" || prefix == "p__") && filter.starts_with("*")) {
            // An empty filter adds no condition to the query, so "w__*" lists every print form of
            // the structure.
            filter.clear();
        }
        filter = Replaced(filter, '*', '%');
    }
    if (prefix == "i__" || prefix == "r__") {
        Trace("Load Attachements i__ / r__ starts");
        // The handler gets the item unchanged, with its prefix and "*" rather than "%". This
        // branch stands before the LoadAttach test, so a form's images are requested even when the
        // catalogue is already loaded.
        if (form) prefix == "i__" ? AskImages(item, "") : AskImages("", item);
        Trace("Load Attachements i__ / r__ ends");
        return;
    }
    if (LoadAttach) return;
    if (prefix == "w__") {
        // The name filter applies to forms; for a report view all print forms of the structure are
        // listed.
        GetPrintFormsList("t" + structure, form ? filter : "", root);
    } else if (prefix == "p__") {
        GetPDFsList(structure, filter, root);
    } else if (prefix == "f__") {
        GetFastReportsList(structure, filter, root, output);
    } else if (prefix == "a__") {
        if (ChkAttach) AddAttachmentList(rowno, root, filter);
    } else {
        GetPrintFormsList("t" + structure, form ? filter : "", root);
        GetPDFsList(structure, filter, root);
        if (ChkAttach) AddAttachmentList(rowno, root, filter);
    }
}

// Tells whether the structure's definition switches stored attachments on: the text of a18 under
// the first child must be "true" in any letter case.
bool TXSMTP::CheckAttachFiles() {
    Trace("Checking Attach files");
    const std::string structure = CatalogueStructure();
    if (StructName.empty() && AssTStruct.empty()) return false;
    TXmlDocument doc = Kvpro->GetStructure("tstructs", structure, "", "");
    // pugixml returns null nodes for missing children and accepts calls on them, so an incomplete
    // definition ends as false without further checks.
    pugi::xml_node first = doc->document_element().first_child();
    pugi::xml_node flag = first.child("a18");
    return flag && LowerCase(flag.text().get()) == "true";
}

void TXSMTP::AddEntry(pugi::xml_node root, const std::string& element, const std::string& text) {
    // Checked before anything is written, so a refused name leaves both the document and
    // DelimFiles as they were. The exception ends the load, with earlier entries still in place.
    if (!IsXmlName(element))
        throw Exception("The attachment \"" + element + "\" cannot enter the attachment list: it is no XML name");
    root.append_child(element.c_str()).text().set(text.c_str());
    DelimFiles += ";" + text;
}

namespace {

using TParams = std::vector<std::pair<std::string, std::string>>;

// Runs a catalogue query with its values bound; one call of `row` per result row.
void ForEachRow(TDBManager& dbm, const std::string& sql, const TParams& params, const std::function<void(TXDS&)>& row) {
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetSqlText(sql);
    // Values are bound by index, so params must keep the order in which the placeholders were
    // added to the SQL. Each pair holds the value first and its type code second.
    for (std::size_t k = 0; k < params.size(); ++k) q->AssignParam(static_cast<int>(k), params[k].first, params[k].second);
    q->open();
    for (; !q->eof(); q->next()) row(*q);
    q->close();
}

// Adds " and lower(column) <op> :column" with the lower-cased value bound, unless the value is empty.
void AndLower(std::string& sql, TParams& params, const std::string& lower, const std::string& column,
              const std::string& op, const std::string& value) {
    if (value.empty()) return;
    // Column "name", operator "like" and value "Inv%" add a condition on :name and bind "inv%".
    // The column doubles as the placeholder name, so it must differ from the others in the query.
    // Column and operator enter as plain SQL text and have to be fixed strings.
    sql += " and " + lower + "(" + column + ") " + op + " :" + column;
    params.push_back({LowerCase(value), "c"});
}

}  // namespace

void TXSMTP::AddFormEntries(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& params,
                            const std::string& prefix, pugi::xml_node root) {
    // The sort clause is added here because callers may still append conditions to their SQL; it
    // has to come last.
    ForEachRow(*Kvpro->dbm, sql + " order by caption", params, [&](TXDS& q) {
        const std::string name = q.fieldbyname("name")->value;  // the field object is refilled per call
        // The element keeps the stored case of the name, while the text is the lower-cased
        // caption: name "Inv1" with caption "Invoice" becomes <Inv1>w__invoice</Inv1>.
        AddEntry(root, name, prefix + LowerCase(q.fieldbyname("caption")->value));
    });
}

void TXSMTP::GetPrintFormsList(const std::string& sname, const std::string& filter, pugi::xml_node root) {
    Trace("Getting PrintForms List");
    std::string sql = "select distinct caption,name,printdoctype from prints where " + gf().SQLLower +
                      "(sname) = :sname and blobno=1";
    TParams params{{LowerCase(sname), "c"}};
    // The pattern is matched against the name, although the catalogue text shows the caption.
    AndLower(sql, params, gf().SQLLower, "name", "like", filter);
    AddFormEntries(sql, params, "w__", root);
}

void TXSMTP::GetPDFsList(const std::string& structure, const std::string& filter, pugi::xml_node root) {
    Trace("Getting PDFs List");
    std::string sql = "select distinct caption,name from pdfprops where " + gf().SQLLower + "(transid) = :transid";
    TParams params{{LowerCase(structure), "c"}};
    AndLower(sql, params, gf().SQLLower, "name", "like", filter);
    AddFormEntries(sql, params, "p__", root);
}

void TXSMTP::GetFastReportsList(const std::string& structure, const std::string& filter, pugi::xml_node root,
                                const std::string& output) {
    Trace("Getting FastReports List");
    // A project without this table is no error: the user is told, unless running as a service, and
    // the other sources still load.
    if (!Kvpro->TableFound("Kvfastlink")) {
        if (!gf().IsService) ui::ShowMessage("Kvfastlinktable not found");
        return;
    }
    const std::string lower = gf().SQLLower;
    std::string sql = "select distinct caption, output from kvfastlink where " + lower + "(transid) = " + lower +
                      "(:transid)";
    TParams params{{LowerCase(structure), "c"}};
    AndLower(sql, params, lower, "caption", "like", filter);
    AndLower(sql, params, lower, "output", "=", output);
    ForEachRow(*Kvpro->dbm, sql + " order by caption", params, [&](TXDS& q) {
        const std::string caption = q.fieldbyname("caption")->value;
        // Caption "Sales" and output "pdf" give the element Sales.pdf with text "f__sales.pdf", so
        // the caption has to pass AddEntry's name check.
        const std::string name = caption + "." + q.fieldbyname("output")->value;
        AddEntry(root, name, "f__" + LowerCase(name));
    });
}

void TXSMTP::AddAttachmentList(int row, pugi::xml_node root, const std::string& filter) {
    Trace("AddAttachmentList function strats");
    const std::string structure = CatalogueStructure();
    if (!structure.empty()) {
        // For a report view, RecId is replaced by the record id of the given grid row, with
        // separators removed ("1,204" becomes "1204"). A form uses the RecId already set and
        // ignores the row.
        if (StructType != "tstruct") RecId = gf().RemoveCommas(GridRecordId(row));
        Trace("Getting AttachmentList");
        if (!KvpAttPath.empty()) {
            AddAttachmentFolderList(NamedPath(KvpAttPath).Text("/").Name("structure", structure).Text("/").Path(),
                                    root);
        } else {
            const std::string table = structure + "Attach";
            // A table name cannot be a bound value, so it is checked before it is joined into the
            // SQL.
            RequireName("attachment table", table);
            std::string sql = "select filename from " + table + " where blobno=1 and recordid=:recordid";
            TParams params{{Trim(RecId), "n"}};
            AndLower(sql, params, gf().SQLLower, "filename", "like", filter);
            ForEachRow(*Kvpro->dbm, sql, params, [&](TXDS& q) {
                AddEntry(root, "afn", "a__" + LowerCase(q.fieldbyname("filename")->value));
            });
        }
    }
    Trace("AddAttachmentList function ends");
}

void TXSMTP::AddAttachmentFolderList(const std::string& folder, pugi::xml_node root) {
    // The hyphen keeps record 15 from matching "150-scan.pdf". A point must also follow the
    // prefix, so names without an extension are skipped.
    const std::string prefix = Trim(RecId) + "-";
    std::error_code ec;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && name.starts_with(prefix) && name.find('.', prefix.size()) != std::string::npos)
            names.push_back(name);
    }
    // Directory order is unspecified; sorting gives the same catalogue on each run.
    std::sort(names.begin(), names.end());
    // Cuts after the first hyphen, so "15-my-scan.pdf" is listed as "a__my-scan.pdf". The case of
    // the file name is kept here.
    for (const std::string& name : names) AddEntry(root, "afn", "a__" + name.substr(name.find('-') + 1));
}

// Compares without extension and letter case, so "W__Invoice.pdf" finds "w__invoice". The first
// match wins and its text is returned as stored; "" means no match or no catalogue.
std::string TXSMTP::FindEntry(const std::string& item) {
    Trace("Is file in the list");
    if (!Attachxml) return "";
    const std::string wanted = LowerCase(TKvProvider::ExtractFilenameWithoutExtension(item));
    for (pugi::xml_node entry : Attachxml->document_element().children()) {
        const std::string text = entry.text().get();
        Trace(text);
        if (LowerCase(TKvProvider::ExtractFilenameWithoutExtension(text)) == wanted) return text;
    }
    return "";
}

bool TXSMTP::FindInAttachXml(const std::string& item) { return !FindEntry(item).empty(); }

void TXSMTP::AskImages(const std::string& attached, const std::string& referred) {
    if (!OnGetImagesForAttachment) {
        Trace(kNoImages);
        return;
    }
    const std::string answer = OnGetImagesForAttachment(attached, referred);
    // An answer without an extension is taken as a folder. Uncompressed, its files are listed one
    // by one; with Compress the folder itself is listed, and ZipFile later packs it into one
    // archive.
    if (fs::path(answer).extension().empty() && !Compress) {
        if (!answer.empty()) AddFolderFiles(answer);
    } else if (!answer.empty() && FileList.IndexOf(answer) < 0) {
        FileList.Add(answer);
        // Listing the answer here also has DeleteTempFiles remove it after sending, so the handler
        // must return a copy that may be deleted.
        DelFileList.Add(answer);
    }
}

void TXSMTP::AddFolderFiles(const std::string& folder) {
    std::error_code ec;
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
    // The order matters beyond appearance: DoAttachments takes each new name from attachrenamelist
    // by the file's position in FileList.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        if (FileList.IndexOf(file) < 0) {
            FileList.Add(file);
            DelFileList.Add(file);
        }
}

}  // namespace kv
