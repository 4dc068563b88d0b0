// src/platform/report/ReportTemplate.cpp
//
// Loading a template, its objects and data sets, and the prepared pages' store.
//
//   <report> ─▶ <page>/<datapage>/<query>/<adoquery> ─▶ <masterdata>/<detaildata> ─▶ <memo>/…
//   prepared page ──StorePage──▶ memory, or one record per page in the work file
//                 ──ForEachPage──▶ read back one page at a time
#include "platform/report/ReportTemplate.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::report {

namespace fs = std::filesystem;

namespace {

struct KindName {
    const char* tag;
    ObjectKind kind;
};
// Tag lookup for ReadObject, searched from the top. A tag absent from this table makes its element
// an error in the report, so a new kind of object needs a row here before templates can hold it.
constexpr KindName kKinds[] = {
    {"page", ObjectKind::ReportPage},       {"datapage", ObjectKind::DataPage}, {"masterdata", ObjectKind::MasterData},
    {"detaildata", ObjectKind::DetailData}, {"memo", ObjectKind::Memo},         {"picture", ObjectKind::Picture},
    {"barcode", ObjectKind::Barcode},       {"rich", ObjectKind::Rich},         {"query", ObjectKind::DbxQuery},
    {"adoquery", ObjectKind::AdoQuery},
};

// Ignores case, so <Memo> and <memo> are the same object. The pointer leads into the static table
// and stays valid; null means the tag is unknown.
const KindName* KindOfTag(const std::string& tag) {
    for (const KindName& k : kKinds)
        if (SameText(tag, k.tag)) return &k;
    return nullptr;
}

// The inverse of ItemKind: the tag written here is how the kind is recognised when the page is
// read back, so both change together. A kind without its own case would come back as text.
const char* TagOf(PreparedItem::Kind kind) {
    switch (kind) {
        case PreparedItem::Kind::Picture: return "picture";
        case PreparedItem::Kind::Barcode: return "barcode";
        default: return "text";
    }
}

PreparedItem::Kind ItemKind(const std::string& tag) {
    if (tag == "picture") return PreparedItem::Kind::Picture;
    if (tag == "barcode") return PreparedItem::Kind::Barcode;
    return PreparedItem::Kind::Text;
}

// Used both for the work file's records and for the saved report, so a change of format here
// reaches both, and ReadPage must follow it.
void AppendPage(pugi::xml_node parent, const PreparedPage& page) {
    pugi::xml_node p = parent.append_child("page");
    p.append_attribute("width") = page.width;
    p.append_attribute("height") = page.height;
    for (const PreparedItem& item : page.items) {
        pugi::xml_node i = p.append_child(TagOf(item.kind));
        i.append_attribute("x") = item.x;
        i.append_attribute("y") = item.y;
        i.append_attribute("width") = item.width;
        i.append_attribute("height") = item.height;
        i.append_attribute("size") = item.fontSize;
        // Attributes at their default are left out. ReadPage gets the same value back, because a
        // missing attribute reads as false or as an empty string.
        if (item.bold) i.append_attribute("bold") = true;
        if (!item.file.empty()) i.append_attribute("file") = item.file.c_str();
        if (!item.barcodeType.empty()) i.append_attribute("type") = item.barcodeType.c_str();
        i.text().set(item.text.c_str());
    }
}

// The fallbacks of 595 by 842 points and size 10 match the defaults of PreparedPage and
// PreparedItem, so an absent attribute gives what a fresh object would hold.
PreparedPage ReadPage(pugi::xml_node p) {
    PreparedPage page;
    page.width = p.attribute("width").as_double(595);
    page.height = p.attribute("height").as_double(842);
    for (pugi::xml_node i : p.children()) {
        PreparedItem item;
        item.kind = ItemKind(i.name());
        item.x = i.attribute("x").as_double();
        item.y = i.attribute("y").as_double();
        item.width = i.attribute("width").as_double();
        item.height = i.attribute("height").as_double();
        item.fontSize = i.attribute("size").as_double(10);
        item.bold = i.attribute("bold").as_bool();
        item.file = i.attribute("file").value();
        item.barcodeType = i.attribute("type").value();
        item.text = i.text().get();
        page.items.push_back(std::move(item));
    }
    return page;
}

// One page per line in the work file: its XML with line breaks written as references.
std::string PageRecord(const PreparedPage& page) {
    // ForEachPage splits the work file with getline, so a line break inside a record would cut the
    // page in two. A text "a", line feed, "b" is stored as a&#10;b, and the XML parser turns the
    // reference back into the line feed.
    pugi::xml_document doc;
    AppendPage(doc, page);
    std::ostringstream out;
    doc.first_child().print(out, "", pugi::format_raw);
    // Raw output has no line breaks of its own: the ones left are the texts', kept as references.
    return StringReplace(StringReplace(out.str(), "\r", "&#13;", rfReplaceAll), "\n", "&#10;", rfReplaceAll);
}

}  // namespace

// With duplicate column names the first one wins.
int DataSet::ColumnIndex(const std::string& column) const {
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (SameText(columns[c], column)) return static_cast<int>(c);
    return -1;
}

// Never fails: an unknown column, a row of -1 or past the end, and a row with fewer cells than
// there are columns all give an empty text.
std::string DataSet::Value(int row, const std::string& column) const {
    const int c = ColumnIndex(column);
    if (c < 0 || row < 0 || row >= static_cast<int>(rows.size())) return "";
    const std::vector<std::string>& r = rows[static_cast<std::size_t>(row)];
    return c < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(c)] : "";
}

std::vector<int> DataSet::VisibleRows() const {
    // The one filter form the owner sets: field='value' (quotes doubled inside).
    std::string field, wanted;
    // Splits at the first "=", so the wanted value may itself contain one. For city='O''Brien' the
    // field is city and the wanted text O'Brien. Without any "=" the field stays empty and every
    // row is visible.
    const std::size_t eq = filter.find('=');
    if (eq != std::string::npos) {
        field = Trim(filter.substr(0, eq));
        wanted = Trim(filter.substr(eq + 1));
        if (wanted.size() >= 2 && wanted.front() == '\'' && wanted.back() == '\'')
            wanted = StringReplace(wanted.substr(1, wanted.size() - 2), "''", "'", rfReplaceAll);
    }
    std::vector<int> visible;
    // The column name ignores case but the value must match exactly. A filter on a column that
    // does not exist compares the empty text, so it hides all rows unless the wanted value is
    // empty too.
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        if (field.empty() || Value(r, field) == wanted) visible.push_back(r);
    return visible;
}

Report::~Report() {
    if (!fCacheFile.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove(fCacheFile, ec);
    }
}

std::string Report::ErrorText() const {
    std::string text;
    for (const std::string& e : Errors) text += e + "\n";
    return text;
}

// The report owns each object through fObjects; parent and children are plain pointers. They
// survive growth of the vector because the objects live on the heap. Appending before any child is
// read gives fObjects its document order.
ReportObject* Report::Add(ObjectKind kind, ReportObject* parent) {
    fObjects.push_back(std::make_unique<ReportObject>());
    ReportObject* object = fObjects.back().get();
    object->kind = kind;
    object->parent = parent;
    if (parent) parent->children.push_back(object);
    return object;
}

// Recurses depth first, adding an object before its children. An unknown element is reported and
// skipped with everything inside it, while its siblings are still read.
void Report::ReadObject(const pugi::xml_node& node, ReportObject* parent) {
    const KindName* kind = KindOfTag(node.name());
    if (!kind) {
        // A query's parameters also arrive here through the child loop below. They are already
        // stored in the query by then, so they pass without an error.
        if (!SameText(node.name(), "param"))
            Errors.push_back("Unknown object \"" + std::string(node.name()) + "\" in the report");
        return;
    }
    ReportObject* o = Add(kind->kind, parent);
    o->name = node.attribute("name").value();
    o->userName = node.attribute("username").as_string(o->name.c_str());
    o->dataSetName = node.attribute("dataset").value();
    o->left = node.attribute("left").as_double();
    o->top = node.attribute("top").as_double();
    // Only a report page gets a default size, A4 in points; a band or view without a size is 0 by
    // 0.
    const bool isPage = o->kind == ObjectKind::ReportPage;
    o->width = node.attribute("width").as_double(isPage ? 595 : 0);
    o->height = node.attribute("height").as_double(isPage ? 842 : 0);
    o->text = node.attribute("text").value();
    o->dataField = node.attribute("datafield").value();
    o->fontSize = node.attribute("fontsize").as_double(10);
    o->bold = node.attribute("bold").as_bool();
    o->file = node.attribute("file").value();
    o->barcodeType = node.attribute("type").as_string("code128");
    if (o->IsQuery()) {
        // Both start as the template's text. A later change to sql leaves loadedSql as it was
        // read.
        o->sql = o->loadedSql = node.child_value("sql");
        o->result.name = o->name;
        o->result.userName = o->userName;
        for (pugi::xml_node p : node.children("param"))
            o->params.push_back({p.attribute("name").value(), p.attribute("expression").value(),
                                 p.attribute("datatype").as_string("string"), p.attribute("value").value()});
    }
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && !SameText(child.name(), "sql")) ReadObject(child, o);
}

// The old template is dropped before the file is opened, so a failed load leaves the report
// without objects, and pointers obtained from it earlier are no longer valid.
bool Report::LoadFromFile(const std::string& path) {
    fObjects.clear();
    fDataSets.clear();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    if (!parsed) {
        Errors.push_back("Could not load the report " + path + ": " + parsed.description());
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (!SameText(root.name(), "report")) {
        Errors.push_back("Could not load the report " + path + ": no report template");
        return false;
    }
    // Errors is not emptied here, so success is judged by whether this load added any. Objects
    // that could be read stay in place even when the answer is false.
    const std::size_t before = Errors.size();
    for (pugi::xml_node child : root.children())
        if (child.type() == pugi::node_element) ReadObject(child, nullptr);
    return Errors.size() == before;
}

std::vector<ReportObject*> Report::AllObjects() const {
    std::vector<ReportObject*> all;
    for (const auto& o : fObjects) all.push_back(o.get());
    return all;
}

ReportObject* Report::FindObject(const std::string& name) const {
    for (const auto& o : fObjects)
        if (SameText(o->name, name)) return o.get();
    return nullptr;
}

// Children go first, from the back. Each call takes its object out of the parent's list, which is
// what ends the loop. The object is destroyed on return, so the caller's pointer must not be used
// again.
void Report::RemoveObject(ReportObject* object) {
    while (!object->children.empty()) RemoveObject(object->children.back());
    if (object->parent) {
        auto& siblings = object->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), object), siblings.end());
    }
    // Bands and views may point at this object's result, which dies with it. Once cleared, they
    // are looked up by data set name again in BoundSet.
    for (const auto& o : fObjects)
        if (o->dataSet == &object->result) o->dataSet = nullptr;
    fObjects.erase(std::remove_if(fObjects.begin(), fObjects.end(), [&](const auto& o) { return o.get() == object; }),
                   fObjects.end());
}

DataSet* Report::AddDataSet(std::unique_ptr<DataSet> set) {
    fDataSets.push_back(std::move(set));
    return fDataSets.back().get();
}

// Sets added by the owner come before queries, so one with the same name hides the query. They
// match by name or user name, a query only by its name. The empty name finds nothing, which keeps
// unbound objects from matching an unnamed set.
DataSet* Report::FindDataSet(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (const auto& s : fDataSets)
        if (SameText(s->name, name) || SameText(s->userName, name)) return s.get();
    for (const auto& o : fObjects)
        if (o->IsQuery() && SameText(o->name, name)) return &o->result;
    return nullptr;
}

// Gives only the sets the owner added; query results are reached through FindDataSet or their
// objects.
std::vector<DataSet*> Report::DataSets() const {
    std::vector<DataSet*> sets;
    for (const auto& s : fDataSets) sets.push_back(s.get());
    return sets;
}

// In memory mode the page is moved from, so the caller must not rely on its contents afterwards.
void Report::StorePage(PreparedPage& page) {
    ++fPageCount;
    if (!UseFileCache) {
        fPages.push_back(std::move(page));
        return;
    }
    // The file is named and emptied at the first cached page; later pages, also those of further
    // prepares, are appended to it.
    if (fCacheFile.empty()) {
        fCacheFile = (fs::temp_directory_path() / ("kvreport-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) +
                                                   "-" + std::to_string(::getpid()) + ".cache"))
                         .string();
        std::ofstream(fCacheFile, std::ios::trunc);
    }
    std::ofstream out(fCacheFile, std::ios::app | std::ios::binary);
    out << PageRecord(page) << '\n';
    if (!out) throw EInOutError(EIO, "Cannot write the report's page cache " + fCacheFile);
}

// Pages held in memory are visited before those of the work file. From the file just one page is
// held at a time, and the reference given to the visitor is valid only during its call.
void Report::ForEachPage(const std::function<void(const PreparedPage&)>& visit) const {
    for (const PreparedPage& page : fPages) visit(page);
    if (fCacheFile.empty()) return;
    std::ifstream in(fCacheFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        pugi::xml_document doc;
        doc.load_string(line.c_str());
        visit(ReadPage(doc.first_child()));
    }
}

// Unlike the work file, the whole report is built as one document in memory before it is written.
void Report::SavePreparedPages(const std::string& path) const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("preparedreport");
    ForEachPage([&](const PreparedPage& page) { AppendPage(root, page); });
    if (!doc.save_file(path.c_str())) throw EInOutError(EIO, "Cannot write the prepared report " + path);
}

}  // namespace kv::report
