// src/reports/uOmbrinQuery_lookup.cpp
//
// What every output shares: number texts (FormatValue), caption placeholders
// (RePlaceCaption), and reading values back out of the output a run produced.
//
//   "1,234.5" ──RemoveCommas──▶ number? ──▶ decimals cut (never rounded) ──▶ separators again
//   "Sales of {region}~{factor}" ──▶ each placeholder once: column value, expression or
//                                   " in 1000's"; what was put in is never scanned again
//   getrcell(col, n) ──▶ DoGetRCell: n-th data row of the grid, XML document or web rows
//   GetCell(col, keycol, key) ──▶ first web or XML row whose key column holds the key
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

using reportcodes::MemberText;

// At most this much of the caption behind a placeholder's "}" is kept.
constexpr std::size_t kCaptionTailLength = 100;
// Decimals are cut from a text padded with this many zeros.
constexpr std::size_t kDecimalPadding = 21;

// The rows of the web output that are report rows (no "kvrowtype" member).
std::vector<json::ObjectPtr> WebDataRows(const json::ArrayPtr& rows) {
    std::vector<json::ObjectPtr> found;
    for (int i = 0; rows && i < rows->Count(); ++i) {
        const auto* object = std::get_if<json::ObjectPtr>(rows->At(i));
        if (object && *object && !(*object)->Find("kvrowtype")) found.push_back(*object);
    }
    return found;
}

// The "row" elements of the XML output whose "kvrowtype" is empty.
std::vector<pugi::xml_node> XmlDataRows(const pugi::xml_document& data) {
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node row : data.document_element().children("row"))
        if (std::string(row.child("kvrowtype").child_value()).empty()) found.push_back(row);
    return found;
}

}  // namespace

// ---- Numbers

std::string TOmbrinQuery::FormatValue(const std::string& value, int Declen, bool ApplyCommas) {
    if (value.empty()) return "";
    TGeneralFunctions& g = gf();
    std::string text = g.RemoveCommas(value);
    try {
        StrToFloat(text, g.FormatSettings);
    } catch (const EConvertError& e) {
        LogError("FormatValue", e.Message());
        return text;
    }
    const std::string& separator = g.LocDecimalSeparator;
    const std::size_t point = separator.empty() ? std::string::npos : text.find(separator);
    if (Declen > 0) {
        if (point == std::string::npos)
            text += separator + std::string(static_cast<std::size_t>(Declen), '0');
        else
            text = (text + std::string(kDecimalPadding, '0')).substr(0, point + separator.size() + Declen);
    }
    return ApplyCommas ? g.InsertSeparator(text) : text;
}

// ---- Caption placeholders

// Placeholders are filled from left to right, each once. The text a value puts in is
// never scanned for placeholders again, so a value holding "{" stays as it is and a
// value naming itself cannot loop; a "{" without its "}" stays text.
std::string TOmbrinQuery::RePlaceCaption(const std::string& Heading, const std::string& Caption) {
    return ReplaceCaptionValues(Heading, Caption, [](const std::string& value) { return value; });
}

std::string TOmbrinQuery::ReplaceCaptionValues(const std::string& Heading, const std::string& Caption,
                                               const std::function<std::string(const std::string&)>& shown) {
    if (build) return Caption;
    std::string done, rest = Caption, name;
    for (;;) {
        const std::size_t open = rest.find('{');
        const std::size_t close = open == std::string::npos ? open : rest.find('}', open);
        if (close == std::string::npos) break;
        const std::string before = done + rest.substr(0, open);
        name = rest.substr(open + 1, close - open - 1);
        const std::string after = rest.substr(close + 1, kCaptionTailLength);
        const std::string value = shown(CaptionValue(Heading, name));
        if (before.empty() && after.empty()) {
            done = value;
            rest.clear();
        } else {
            done = before + " " + value + " ";
            rest = after;
        }
    }
    const std::string result = done + rest;
    if (result.empty() && Heading == "columncaption") return shown(ParentVarValue(name));
    return result;
}

std::string TOmbrinQuery::CaptionValue(const std::string& Heading, const std::string& name) {
    if (LowerCase(name) == "factor") return Factor <= 1 ? " in Actuals" : " in " + IntToStr(Factor) + "'s";
    const int column = GetColNo(name);
    if (column > 0 && Heading == "footercaption") return column <= OldValues.Count() ? Trim(OldValues[column - 1]) : "";
    if (column > 0 && Heading == "headercaption") return column <= NewValues.Count() ? Trim(NewValues[column - 1]) : "";
    if (Trim(name).empty()) return "";
    return parser->Evaluate(name) ? Trim(parser->Value) : "";
}

// ---- Columns by name

pColData TOmbrinQuery::GetColData(const std::string& QueryColsName) const {
    for (const auto& column : Cols)
        if (column->columnname == QueryColsName) return column.get();
    return nullptr;
}

std::string TOmbrinQuery::ParentVarValue(const std::string& name) {
    if (!ParentParser) return name;
    const std::string value = ParentParser->GetVarValue(name);
    return value.empty() ? name : value;
}

// ---- Values of the output

std::string TOmbrinQuery::DoGetRCell(const std::string& ColName, int RowNo) {
    if (RowNo == 0) return "";
    TGeneralFunctions& g = gf();
    if (fStringGrid) {
        const TStringGrid& grid = *fStringGrid;
        int counted = 0;
        for (int row = grid.fixedRows; row < grid.RowCount(); ++row) {
            if (grid.Cell(grid.ColCount() - 1, row).find('v') == std::string::npos || ++counted < RowNo) continue;
            const int c = GetColNo(ColName);
            return c < 0 || c >= grid.ColCount() ? "" : g.RemoveCommas(grid.Cell(c, row));
        }
        return "";
    }
    if (ShowAsJsonForWeb) {
        const std::vector<json::ObjectPtr> rows = WebDataRows(JsonArray);
        if (rows.empty()) return "";
        const std::size_t at = RowNo > 0 ? std::min(static_cast<std::size_t>(RowNo), rows.size()) : rows.size();
        return g.RemoveCommas(MemberText(*rows[at - 1], ColName));
    }
    const std::vector<pugi::xml_node> rows = XmlDataRows(Data);
    if (RowNo < 0 || static_cast<std::size_t>(RowNo) > rows.size()) return "";
    return g.RemoveCommas(rows[RowNo - 1].child(ColName.c_str()).child_value());
}

std::string TOmbrinQuery::GetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue) {
    TGeneralFunctions& g = gf();
    if (ShowAsJsonForWeb) {
        const std::string key = LowerCase(Trim(Rvalue));
        for (const json::ObjectPtr& row : WebDataRows(JsonArray))
            if (LowerCase(Trim(MemberText(*row, RColName))) == key) return g.RemoveCommas(MemberText(*row, ColName));
        return "";
    }
    const std::string key = Trim(Rvalue);
    for (const pugi::xml_node row : XmlDataRows(Data))
        if (Trim(row.child(LowerCase(RColName).c_str()).child_value()) == key)
            return g.RemoveCommas(row.child(LowerCase(ColName).c_str()).child_value());
    return "";
}

}  // namespace kv
