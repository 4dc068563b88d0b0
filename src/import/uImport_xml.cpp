// The XML import: a map document shaped like the data documents it describes says which
// elements are rows of which table and which text elements fill which column.
//
//   map file ──text-file rule (mark, UTF-8, Windows-1252)──▶ pugixml ──walk──▶ ParseMapNode
//     text element "row <table>"            ──▶ ntRecord at its path
//     text element "column <table>.<col>"   ──▶ ntField at its path
//   CheckXMaps: every entry examined, one text per bad one; names through the name rule;
//     a field's type letter from its column (a column the table lacks raises)
//   data file ──walk──▶ element whose path is an ntRecord ──▶ ClearEdit, Append(table)
//     its mapped text elements, at any depth below it but for those of a record nested in it
//       ──Submit──▶ one INSERT, own transaction; the walk then goes down into the record,
//       so that its nested records (an order's lines) become rows of their own after it
//     failure: rolled back, four texts, an "error" element with the message in the record
//   any failure ──▶ the data document with its "error" elements as <name>.errors
//
// The walk goes over elements only, depth first in document order; a text element's text
// is its value, not a node of the walk, and is the whole of its text and CDATA pieces (a
// writer splits CDATA around "]]>", mixes it with text, or leaves a comment inside).
// `Parents` holds the ancestors it went down through.
#include <filesystem>
#include <sstream>

#include "import/uImport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextLineReader.h"
#include "platform/xml/XmlNodes.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

pugi::xml_node NextElement(pugi::xml_node node) {
    do node = node.next_sibling();
    while (node && node.type() != pugi::node_element);
    return node;
}

// The next element of the walk that is not below `node`: its next sibling, else the next
// sibling of the nearest ancestor on `parents` that has one, those passed being popped.
pugi::xml_node NextOutside(pugi::xml_node node, std::vector<pugi::xml_node>& parents) {
    pugi::xml_node next = NextElement(node);
    while (!next && !parents.empty()) {
        next = NextElement(parents.back());
        parents.pop_back();
    }
    return next;
}

// "\" and the names from the document element down to the node, each after a "\".
std::string NodePath(pugi::xml_node node) {
    std::string path;
    for (; node.type() == pugi::node_element; node = node.parent()) path = "\\" + std::string(node.name()) + path;
    return path;
}

// An element that holds text and no element: the only kind a map or a field describes.
bool IsTextElement(pugi::xml_node node) { return !FirstElement(node) && node.text(); }

// The text of a text element: its text and CDATA pieces in order.
std::string ElementText(pugi::xml_node node) {
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// The file's text in UTF-8, read as every text file of an import is.
std::string ReadText(const std::string& FileName) {
    TextLineReader reader(FileName);
    std::string text, line;
    while (reader.ReadLine(line)) text += line + "\n";
    return text;
}

// The name rule's refusal of `name`; empty when it passes.
std::string RefusedName(const std::string& what, const std::string& name) {
    try {
        RequireName(what, name);
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

}  // namespace

bool TImport::XMLImport(const std::string& DataFile, const std::string& MapFile) {
    return ReadXMLMap(MapFile) && XMLDataIn(DataFile);
}

void TImport::Show(const std::string& text) const {
    if (showmsg) showmsg(text);
}

void TImport::ClearXMaps() { XMaps.clear(); }

std::string TImport::LoadXMLMap(const std::string& FileName) {
    XMLMap = std::make_unique<pugi::xml_document>();
    try {
        const std::string text = ReadText(FileName);
        const pugi::xml_parse_result parsed = XMLMap->load_buffer(text.data(), text.size(), pugi::parse_default,
                                                                   pugi::encoding_utf8);
        return parsed ? "" : parsed.description();
    } catch (const Exception& e) {
        return e.Message();
    }
}

bool TImport::ReadXMLMap(const std::string& MapFile) {
    NodeNames.Clear();
    ClearXMaps();
    fColumnTypes.clear();
    if (!std::filesystem::exists(MapFile)) {
        Show("Map file named - " + MapFile + " not found");
        return false;
    }
    if (const std::string error = LoadXMLMap(MapFile); !error.empty()) {
        LogError("ReadXMLMap", error);
        Show("Error while reading map from " + MapFile + " " + error);
        return false;
    }
    for (pugi::xml_node node = XMLMap->document_element(); node; node = NextXMLNode(node)) ParseMapNode(node);
    return CheckXMaps();
}

pugi::xml_node TImport::NextXMLNode(pugi::xml_node node) {
    if (pugi::xml_node child = FirstElement(node)) {
        Parents.push_back(node);
        return child;
    }
    return NextOutside(node, Parents);
}

bool TImport::ParseMapNode(pugi::xml_node node) {
    Trace("Mapping");
    const std::string text = ElementText(node);
    if (IsTextElement(node) && !text.empty()) {
        TXMap entry;
        const std::string kind = Trim(gf().GetNthString(text, 1, ' '));
        const std::string target = Trim(gf().GetNthString(text, 2, ' '));
        if (kind == "row") {
            entry.nodetype = TXMLNodeType::ntRecord;
            entry.table = target;
        } else if (kind == "column") {
            entry.nodetype = TXMLNodeType::ntField;
            entry.table = Trim(gf().GetNthString(target, 1, '.'));
            entry.column = Trim(gf().GetNthString(target, 2, '.'));
        }
        const std::string path = NodePath(node);
        NodeNames.Add(path);
        Trace(path + " table=" + entry.table + " column=" + entry.column);
        XMaps.push_back(entry);
    }
    Trace("Completed Mapping");
    Trace(" ");
    return true;
}

bool TImport::CheckXMaps() {
    bool result = true;
    const auto refuse = [&](const std::string& text) {
        Show(text);
        result = false;
    };
    for (std::size_t i = 0; i < XMaps.size(); ++i) {
        TXMap& entry = XMaps[i];
        const std::string& path = NodeNames[static_cast<int>(i)];
        if (entry.nodetype == TXMLNodeType::ntRecord) {
            if (entry.table.empty()) refuse("Table name not defined at " + path);
            else if (const std::string error = RefusedName("table name", entry.table); !error.empty()) refuse(error);
        } else if (entry.nodetype == TXMLNodeType::ntField) {
            if (entry.column.empty()) refuse("Column name not defined at " + path);
            else if (entry.table.empty()) refuse("Table not defined at " + path);
            else if (std::string error = RefusedName("table name", entry.table) + RefusedName("column name", entry.column);
                     !error.empty())
                refuse(error);
            else entry.fieldtype = GetColumnType(entry.table, entry.column);
        }
    }
    return result;
}

const TXMap* TImport::MapEntry(const std::string& path, TXMLNodeType type) const {
    const int at = NodeNames.IndexOf(path);
    if (at < 0 || at >= static_cast<int>(XMaps.size())) return nullptr;
    const TXMap& entry = XMaps[static_cast<std::size_t>(at)];
    return entry.nodetype == type ? &entry : nullptr;
}

bool TImport::XMLDataIn(const std::string& DataFile) {
    if (!std::filesystem::exists(DataFile)) {
        Show("Map file named - " + DataFile + " not found");
        return false;
    }
    Show("Loading Data XML");
    if (const std::string error = LoadXMLMap(DataFile); !error.empty()) {
        LogError("XMLDataIn", error);
        Show(error);
        return false;
    }
    Parents.clear();
    std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
    bool result = true;
    for (pugi::xml_node node = XMLMap->document_element(); node;) {
        const TXMap* record = MapEntry(NodePath(node), TXMLNodeType::ntRecord);
        if (!record) {
            node = NextXMLNode(node);
            continue;
        }
        if (!ImportRecord(node, *record, *x)) result = false;
        node = NextXMLNode(node);
    }
    if (!result) {
        std::ostringstream out;
        XMLMap->save(out);
        SaveErrorCopy(DataFile, out.str());
    }
    return result;
}

bool TImport::ImportRecord(pugi::xml_node record, const TXMap& entry, TXDS& x) {
    const std::string error = InsertRow(x, "XMLDataIn", [&] {
        x.ClearEdit();
        x.Append(entry.table);
        SubmitFields(record, NodePath(record), x);
    });
    if (error.empty()) return true;
    Show("Error while importing node ");
    Show(XmlText(record));
    Show(error);
    Show("");
    record.append_child("error").text().set(error.c_str());
    return false;
}

void TImport::SubmitFields(pugi::xml_node parent, const std::string& parentPath, TXDS& x) {
    for (pugi::xml_node child = FirstElement(parent); child; child = NextElement(child)) {
        const std::string path = parentPath + "\\" + child.name();
        // A record inside the record fills a row of its own when the walk reaches it.
        if (MapEntry(path, TXMLNodeType::ntRecord)) continue;
        const TXMap* field = MapEntry(path, TXMLNodeType::ntField);
        if (field && IsTextElement(child)) x.Submit(field->column, ElementText(child), field->fieldtype);
        SubmitFields(child, path, x);
    }
}

}  // namespace kv
