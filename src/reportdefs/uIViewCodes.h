// src/reportdefs/uIViewCodes.h
//
// `TIViewCodes`, the one table of a report definition's codes: for each kind of child
// of the definition's root, which code element, attribute or position fills which
// column of its report-definition table, and how its text is converted. Every writer
// of report definitions (the table writer and the designer transactions) reads its
// rows here, so a code is read the same way wherever it goes.
//
//   root ─┬─ iview ────────────▶ MainRow      ─┐
//         ├─ querycol/column ──▶ ColumnRow     │  column, value, type letter ("c"/"n"),
//         ├─ subtotals ────────▶ SubtotalRow   │  in the order of the table's columns,
//         ├─ params ───────────▶ ParamRow      ├─ INAME first
//         ├─ sql/expr ─────────▶ SqlRow        │
//         ├─ comps ────────────▶ CompsRow, ButtonRow per child
//         └─ hyperlinks ───────▶ HyperlinkRow, LinkParamRow per child
//
// Conversions: text unchanged; number (empty → "0"); flag ("true" in any case → "T",
// anything else "F"); type letter ("Date/Time" → "D", "Character" → "C", else "N");
// the parameter range (trimmed, "1" when empty). A required code element that is
// missing raises an error naming the element and the code; missing attributes read as
// empty texts. Nothing here touches the database.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace kv {

struct TIViewValue {
    std::string column;
    std::string value;
    std::string type;  // "c" or "n"
};
using TIViewRow = std::vector<TIViewValue>;

class TIViewCodes {
public:
    // `name` and `caption` are the root's; `position` the 1-based place of the element
    // among the children of its kind.
    static TIViewRow MainRow(pugi::xml_node iview, const std::string& name, const std::string& caption);
    static TIViewRow ColumnRow(pugi::xml_node column, const std::string& name, const std::string& caption,
                               int position);
    static TIViewRow SubtotalRow(pugi::xml_node level, const std::string& name, int position);
    static TIViewRow ParamRow(pugi::xml_node param, const std::string& name, int position);
    static TIViewRow SqlRow(pugi::xml_node statement, const std::string& name, int position);
    static TIViewRow CompsRow(pugi::xml_node comps, const std::string& name);
    static TIViewRow ButtonRow(pugi::xml_node button, const std::string& name, int position);
    static TIViewRow HyperlinkRow(pugi::xml_node link, const std::string& name, int position);
    static TIViewRow LinkParamRow(pugi::xml_node param, const std::string& name, const std::string& link);

    // The children of the root that a writer takes: those whose `cat` is one of `cats`
    // (compared exactly), in document order.
    static std::vector<pugi::xml_node> ChildrenOf(pugi::xml_node root, std::initializer_list<const char*> cats);
    // The child elements of `parent` (buttons, hyperlinks, link parameters), in order.
    static std::vector<pugi::xml_node> Elements(pugi::xml_node parent);

    // The value of `column` in `row`; "" when the row has none.
    static std::string ValueOf(const TIViewRow& row, const std::string& column);
    static std::string Flag(const std::string& text);
};

}  // namespace kv
