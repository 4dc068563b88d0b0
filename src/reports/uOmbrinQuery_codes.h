// src/reports/uOmbrinQuery_codes.h
//
// How the report object reads the codes of a definition node: each code is a child
// element whose text is the value, and a switch is on when that text is "true" in any
// letter case; and what a column's data type makes of its values. Shared by the parts of the report object that read definitions.
#pragma once
#include <pugixml.hpp>
#include <string>

#include "platform/json/Json.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv::reportcodes {

inline std::string Code(const pugi::xml_node& node, const char* code) { return node.child(code).child_value(); }

inline bool IsTrue(const pugi::xml_node& node, const char* code) { return LowerCase(Code(node, code)) == "true"; }

// A column's value is numeric when its data type is "n"; its variables take the type's
// first letter, "c" for a column without a data type.
inline bool IsNumeric(const TColData& column) { return column.datatype == "n"; }

inline char TypeLetter(const TColData& column) { return column.datatype.empty() ? 'c' : column.datatype[0]; }

// A subtotal level is on unless switched off ("F"); its totals may go into its header row.
inline bool LevelActive(const pugi::xml_node& level) { return std::string(level.attribute("active").value()) != "F"; }

inline bool TotalOnTop(const pugi::xml_node& level) {
    return std::string(level.attribute("totalontop").value()) == "True";
}

inline bool HasElementChild(const pugi::xml_node& node) {
    for (const pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) return true;
    return false;
}

inline const char* TrueFalse(bool on) { return on ? "true" : "false"; }

// The pairs of a hyperlink definition's parameters, "n=v" joined by ","; the column
// itself ("column=:column") when it names none.
inline std::string HyperlinkMap(const pugi::xml_node& link, const std::string& column) {
    std::string map;
    bool any = false;
    for (const pugi::xml_node param : link.children()) {
        if (param.type() != pugi::node_element) continue;
        map += std::string(any ? "," : "") + param.attribute("n").value() + "=" + param.attribute("v").value();
        any = true;
    }
    return any ? map : column + "=:" + column;
}

// The text of the object's first member of that name; "" when it has none or no text.
inline std::string MemberText(const json::Object& object, const std::string& name) {
    const json::Member* member = object.Find(name);
    const auto* text = member ? std::get_if<std::string>(&member->value) : nullptr;
    return text ? *text : "";
}

}  // namespace kv::reportcodes
