// src/reports/uOmbrinQuery_codes.h
//
// How the report object reads the codes of a definition node: each code is a child
// element whose text is the value, and a switch is on when that text is "true" in any
// letter case; and what a column's data type makes of its values. Shared by the parts of the report object that read definitions.
#pragma once
#include <pugixml.hpp>
#include <string>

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

}  // namespace kv::reportcodes
