// The .xlsx reader: a zip of XML parts found through their relationship files.
//
//   _rels/.rels ─▶ workbook (date system, active tab, sheets) ─▶ its .rels ─▶ sheet,
//   shared strings, styles (number format of each cell style) ─▶ rows of cell texts
//
// Element names are compared without their namespace prefix, as writers differ in
// the prefixes they use. The small parts (workbook, relationships, styles) are loaded
// whole; the shared strings and the sheet, which grow with the data, are read node by
// node as they are inflated. The sheet is walked twice that way: once for the last used
// row and column, once to hand over the rows.
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "platform/office/SheetReaders.h"
#include "platform/office/WorksheetTable.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/xml/XmlStream.h"

namespace kv::office {

namespace {

constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;

class ZipArchive {
public:
    explicit ZipArchive(const std::string& path) {
        int code = 0;
        fZip = zip_open(path.c_str(), ZIP_RDONLY, &code);
        if (!fZip) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            std::string reason = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw Exception("The workbook cannot be opened as an .xlsx file: " + reason + ".");
        }
    }
    ~ZipArchive() { zip_discard(fZip); }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool Has(const std::string& name) const { return zip_name_locate(fZip, name.c_str(), ZIP_FL_NOCASE) >= 0; }

    std::string Read(const std::string& name) const {
        ZipPart part(*this, name);
        std::string content;
        char buffer[65536];
        int got;
        while ((got = part.Read(buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(got));
        if (got < 0) Damaged("the part " + name + " cannot be read (" + part.Error() + ")");
        return content;
    }

    // One part, read as it is inflated.
    class ZipPart {
    public:
        ZipPart(const ZipArchive& zip, const std::string& name) {
            zip_int64_t index = zip_name_locate(zip.fZip, name.c_str(), ZIP_FL_NOCASE);
            if (index < 0) Damaged("the part " + name + " is missing");
            fFile = zip_fopen_index(zip.fZip, static_cast<zip_uint64_t>(index), 0);
            if (!fFile) Damaged("the part " + name + " cannot be read (" + zip_strerror(zip.fZip) + ")");
        }
        ~ZipPart() { zip_fclose(fFile); }
        ZipPart(const ZipPart&) = delete;
        ZipPart& operator=(const ZipPart&) = delete;

        // The bytes read, 0 at the end, -1 on an error (Error() tells it).
        int Read(char* buffer, int size) {
            zip_int64_t got = zip_fread(fFile, buffer, static_cast<zip_uint64_t>(size));
            return got < 0 ? -1 : static_cast<int>(got);
        }
        std::string Error() const { return zip_file_strerror(fFile); }

    private:
        zip_file_t* fFile = nullptr;
    };

private:
    zip_t* fZip;
};

std::string_view LocalName(const char* name) {
    std::string_view view(name);
    auto colon = view.find(':');
    return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

template <typename Fn>
void ForEachChild(const pugi::xml_node& node, std::string_view name, Fn fn) {
    for (const auto& child : node.children())
        if (child.type() == pugi::node_element && LocalName(child.name()) == name) fn(child);
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
    return node.find_child([&](const pugi::xml_node& child) {
        return child.type() == pugi::node_element && LocalName(child.name()) == name;
    });
}

pugi::xml_attribute Attribute(const pugi::xml_node& node, std::string_view name) {
    for (const auto& attribute : node.attributes())
        if (LocalName(attribute.name()) == name) return attribute;
    return {};
}

// The document's own text, whitespace kept: a cell may hold just a blank.
struct XmlPart {
    XmlPart(const ZipArchive& zip, const std::string& name) : text(zip.Read(name)) {
        auto result = doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
        if (!result) Damaged("the part " + name + " is not well-formed XML (" + result.description() + ")");
    }
    pugi::xml_node Root() const { return doc.document_element(); }
    std::string text;
    pugi::xml_document doc;
};

// A part too large to hold whole (a sheet, the shared strings), read node by node.
class StreamedPart {
public:
    StreamedPart(const ZipArchive& zip, const std::string& name)
        : fName(name), fPart(zip, name), fXml([this](char* buffer, int size) {
              int got = fPart.Read(buffer, size);
              if (got < 0) fReadError = fPart.Error();
              return got;
          }) {}

    bool Next() {
        try {
            return fXml.Next();
        } catch (const Exception& e) {
            if (!fReadError.empty()) Damaged("the part " + fName + " cannot be read (" + fReadError + ")");
            Damaged("the part " + fName + " is not well-formed XML (" + e.Message() + ")");
        }
    }
    xml::StreamReader& Xml() { return fXml; }
    bool StartOf(int depth, std::string_view name) const {
        return fXml.IsStart() && fXml.Depth() == depth && fXml.LocalName() == name;
    }
    bool EndOf(int depth) const { return fXml.IsEnd() && fXml.Depth() == depth; }

private:
    std::string fName;
    std::string fReadError;
    ZipArchive::ZipPart fPart;
    xml::StreamReader fXml;
};

template <typename Number>
Number ParseNumber(std::string_view text, const std::string& what) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) Damaged(what + " \"" + std::string(text) + "\"");
    return value;
}

// Relationship targets are relative to the folder of the part that names them.
using Relations = std::map<std::string, std::pair<std::string, std::string>>;  // id -> type, part

Relations ReadRelations(const ZipArchive& zip, const std::string& part) {
    std::filesystem::path source(part);
    std::string relsName = (source.parent_path() / "_rels" / (source.filename().string() + ".rels")).generic_string();
    Relations relations;
    if (!zip.Has(relsName)) return relations;
    XmlPart rels(zip, relsName);
    ForEachChild(rels.Root(), "Relationship", [&](const pugi::xml_node& rel) {
        if (std::string_view(rel.attribute("TargetMode").value()) == "External") return;
        std::string target = rel.attribute("Target").value();
        std::filesystem::path resolved = !target.empty() && target[0] == '/'
                                             ? std::filesystem::path(target.substr(1))
                                             : source.parent_path() / target;
        relations[rel.attribute("Id").value()] = {rel.attribute("Type").value(),
                                                  resolved.lexically_normal().generic_string()};
    });
    return relations;
}

std::string RelatedPart(const Relations& relations, std::string_view typeSuffix) {
    for (const auto& [id, relation] : relations)
        if (relation.first.ends_with(typeSuffix)) return relation.second;
    return "";
}

// Characters XML cannot carry (a carriage return, control characters) are written as
// "_xHHHH_"; "_x005F_" escapes an underscore that would otherwise start one.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned code = 0;
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
            std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16).ptr == text.data() + i + 6) {
            AppendUtf8(out, code);
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A string item (the element in hand, at `depth`): plain text, or rich-text runs whose
// texts join; phonetic runs are reading aids and not part of the value.
std::string StringItemText(StreamedPart& part, int depth) {
    std::string text;
    if (part.Xml().IsEmpty()) return text;
    std::string child;  // the item's child that holds the reader
    while (part.Next() && !part.EndOf(depth)) {
        if (!part.Xml().IsStart()) continue;
        if (part.Xml().Depth() == depth + 1) child = part.Xml().LocalName();
        if (part.StartOf(depth + 1, "t") || (child == "r" && part.StartOf(depth + 2, "t")))
            text += part.Xml().ReadText();
    }
    return Unescape(text);
}

std::vector<NumberKind> ReadCellKinds(const XmlPart& styles) {
    std::map<unsigned, NumberKind> customKinds;
    ForEachChild(Child(styles.Root(), "numFmts"), "numFmt", [&](const pugi::xml_node& format) {
        customKinds[format.attribute("numFmtId").as_uint()] = FormatCodeKind(format.attribute("formatCode").value());
    });
    std::vector<NumberKind> kinds;
    ForEachChild(Child(styles.Root(), "cellXfs"), "xf", [&](const pugi::xml_node& xf) {
        unsigned id = xf.attribute("numFmtId").as_uint();
        auto custom = customKinds.find(id);
        kinds.push_back(custom != customKinds.end() ? custom->second : BuiltInKind(id));
    });
    return kinds;
}

struct CellRef {
    std::size_t row = 0, column = 0;
};

CellRef ParseCellRef(std::string_view ref) {
    CellRef cell;
    std::size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
        cell.column = cell.column * 26 + static_cast<std::size_t>(std::toupper(ref[i]) - 'A' + 1);
        if (cell.column > kMaxColumns) Damaged("the cell reference " + std::string(ref) + " is out of range");
    }
    cell.row = i < ref.size() ? ParseNumber<std::size_t>(ref.substr(i), "the cell reference") : 0;
    if (cell.column == 0 || cell.row == 0 || cell.row > kMaxRows) Damaged("the cell reference " + std::string(ref) + " is invalid");
    return cell;
}

// A cell as the sheet holds it: its type and style attributes, its value text and, for
// an inline string, the string.
struct Cell {
    std::string type;
    unsigned style = 0;
    bool hasValue = false;
    std::string value;
    std::string inlineText;
};

// Depths of a worksheet's elements, the root's being 0.
constexpr int kSheetDataDepth = 1, kRowDepth = 2, kCellDepth = 3;

// The sheet is read twice as it is inflated, never held whole: once for the last used
// row and column, once to hand over the rows.
class SheetReader {
public:
    SheetReader(std::vector<std::string> sharedStrings, std::vector<NumberKind> kinds, bool date1904,
                const TFormatSettings& fs)
        : fStrings(std::move(sharedStrings)), fKinds(std::move(kinds)), fDate1904(date1904), fFs(fs) {}

    void Read(const ZipArchive& zip, const std::string& sheetPart, const RowSink& sink) const {
        std::size_t lastRow = 0, lastColumn = 0;
        ForEachCell(zip, sheetPart, [&](std::size_t row, std::size_t column, const Cell& cell) {
            if (IsBlank(cell)) return;
            lastRow = std::max(lastRow, row);
            lastColumn = std::max(lastColumn, column);
        });
        std::vector<std::string> values(lastColumn);
        std::size_t current = 1;
        auto flushUpTo = [&](std::size_t row) {
            for (; current < row && current <= lastRow; ++current) {
                sink(values);
                std::fill(values.begin(), values.end(), std::string());
            }
        };
        ForEachCell(zip, sheetPart, [&](std::size_t row, std::size_t column, const Cell& cell) {
            flushUpTo(row);
            if (row <= lastRow && column <= lastColumn) values[column - 1] = CellText(cell);
        });
        flushUpTo(lastRow + 1);
    }

private:
    // Rows and cells may leave out their reference; they then follow the one before.
    template <typename Fn>
    static void ForEachCell(const ZipArchive& zip, const std::string& sheetPart, Fn fn) {
        StreamedPart part(zip, sheetPart);
        xml::StreamReader& xml = part.Xml();
        bool inSheetData = false, inRow = false, sheetDataSeen = false;
        std::size_t previousRow = 0, row = 0, column = 0;
        while (part.Next()) {
            if (part.EndOf(kSheetDataDepth)) inSheetData = false;
            if (!xml.IsStart()) continue;
            if (xml.Depth() == kSheetDataDepth) {
                inSheetData = !sheetDataSeen && xml.LocalName() == "sheetData" && !xml.IsEmpty();
                sheetDataSeen = sheetDataSeen || xml.LocalName() == "sheetData";
            } else if (inSheetData && xml.Depth() == kRowDepth) {
                inRow = xml.LocalName() == "row";
                if (!inRow) continue;
                auto r = xml.Attribute("r");
                row = r ? ParseNumber<std::size_t>(*r, "the row number") : previousRow + 1;
                if (row <= previousRow || row > kMaxRows) Damaged("row " + std::to_string(row) + " is out of order");
                previousRow = row;
                column = 0;
            } else if (inRow && part.StartOf(kCellDepth, "c")) {
                auto ref = xml.Attribute("r");
                column = ref ? ParseCellRef(*ref).column : column + 1;
                if (column > kMaxColumns) Damaged("a cell lies beyond the last column");
                fn(row, column, ReadCell(part));
            }
        }
    }

    static Cell ReadCell(StreamedPart& part) {
        xml::StreamReader& xml = part.Xml();
        Cell cell;
        cell.type = xml.Attribute("t").value_or("");
        const std::string style = xml.Attribute("s").value_or("");
        std::from_chars(style.data(), style.data() + style.size(), cell.style);
        bool inlineSeen = false;
        if (xml.IsEmpty()) return cell;
        while (part.Next() && !part.EndOf(kCellDepth)) {
            if (part.StartOf(kCellDepth + 1, "v") && !cell.hasValue) {
                cell.hasValue = true;
                cell.value = xml.ReadText();
            } else if (part.StartOf(kCellDepth + 1, "is") && !inlineSeen) {
                inlineSeen = true;
                cell.inlineText = StringItemText(part, kCellDepth + 1);
            }
        }
        return cell;
    }

    // Whether the cell's text is empty, without making it: a number, date or Boolean
    // always shows something, and a text is blank only when it is empty.
    bool IsBlank(const Cell& cell) const {
        if (cell.type == "inlineStr") return cell.inlineText.empty();
        if (!cell.hasValue) return true;
        if (cell.type != "s") return cell.value.empty() && (cell.type == "str" || cell.type == "e");
        auto index = ParseNumber<std::size_t>(cell.value, "a shared string index");
        return index < fStrings.size() && fStrings[index].empty();
    }

    std::string CellText(const Cell& cell) const {
        const std::string& type = cell.type;
        if (type == "inlineStr") return cell.inlineText;
        if (!cell.hasValue) return "";
        std::string_view value = cell.value;
        if (type == "s") {
            auto index = ParseNumber<std::size_t>(value, "a shared string index");
            if (index >= fStrings.size()) Damaged("a cell refers to shared string " + std::string(value) + " that is missing");
            return fStrings[index];
        }
        if (type == "b") return value == "1" ? "TRUE" : "FALSE";
        if (type == "str" || type == "e") return Unescape(value);
        NumberKind kind = cell.style < fKinds.size() ? fKinds[cell.style] : NumberKind::Number;
        if (type == "d") {
            if (kind == NumberKind::Number) kind = value.size() > 10 ? NumberKind::DateTime : NumberKind::Date;
            return NumberText(ParseIsoDateTime(value), kind, fFs);
        }
        double number = ParseNumber<double>(value, "a number cell holds");
        if (!std::isfinite(number)) Damaged("a number cell holds \"" + std::string(value) + "\"");
        return SerialText(number, kind, fDate1904, fFs);
    }

    std::vector<std::string> fStrings;
    std::vector<NumberKind> fKinds;
    bool fDate1904;
    const TFormatSettings& fFs;
};

// The shared strings, in their order; an item is found at depth 1 under the root.
std::vector<std::string> ReadSharedStrings(const ZipArchive& zip, const std::string& name) {
    std::vector<std::string> strings;
    StreamedPart part(zip, name);
    while (part.Next())
        if (part.StartOf(1, "si")) strings.push_back(StringItemText(part, 1));
    return strings;
}

}  // namespace

void ReadXlsxSheet(const std::string& path, const TFormatSettings& fs, SheetChoice which, const RowSink& sink) {
    ZipArchive zip(path);
    std::string workbookName = RelatedPart(ReadRelations(zip, ""), "/officeDocument");
    if (workbookName.empty()) Damaged("it names no workbook part");
    XmlPart workbook(zip, workbookName);
    Relations relations = ReadRelations(zip, workbookName);

    std::vector<std::string> sheetParts;
    std::optional<unsigned> firstVisible;
    ForEachChild(Child(workbook.Root(), "sheets"), "sheet", [&](const pugi::xml_node& sheet) {
        auto relation = relations.find(Attribute(sheet, "id").value());
        if (!firstVisible && std::string_view(Attribute(sheet, "state").as_string("visible")) == "visible")
            firstVisible = static_cast<unsigned>(sheetParts.size());
        sheetParts.push_back(relation == relations.end() ? "" : relation->second.second);
    });
    // A workbook that names no active tab opens on its first visible sheet, not on a
    // hidden one before it.
    const pugi::xml_attribute activeTab =
        Child(Child(workbook.Root(), "bookViews"), "workbookView").attribute("activeTab");
    unsigned active = which == SheetChoice::First ? 0 : activeTab ? activeTab.as_uint() : firstVisible.value_or(0);
    if (active >= sheetParts.size()) active = 0;
    if (sheetParts.empty()) throw EWorkbookWithoutSheet();
    if (sheetParts[active].empty()) Damaged("it has no sheet");
    bool date1904 = Child(workbook.Root(), "workbookPr").attribute("date1904").as_bool();

    std::vector<std::string> strings;
    std::string stringsName = RelatedPart(relations, "/sharedStrings");
    if (!stringsName.empty()) strings = ReadSharedStrings(zip, stringsName);
    std::vector<NumberKind> kinds;
    std::string stylesName = RelatedPart(relations, "/styles");
    if (!stylesName.empty()) kinds = ReadCellKinds(XmlPart(zip, stylesName));

    SheetReader(std::move(strings), std::move(kinds), date1904, fs).Read(zip, sheetParts[active], sink);
}

}  // namespace kv::office
