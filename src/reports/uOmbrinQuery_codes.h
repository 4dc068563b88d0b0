// src/reports/uOmbrinQuery_codes.h
//
// How the report object reads the codes of a definition node: each code is a child
// element whose text is the value, and a switch is on when that text is "true" in any
// letter case. Shared by the parts of the report object that read definitions.
#pragma once
#include <pugixml.hpp>
#include <string>

#include "platform/rtl/Text.h"

namespace kv::reportcodes {

inline std::string Code(const pugi::xml_node& node, const char* code) { return node.child(code).child_value(); }

inline bool IsTrue(const pugi::xml_node& node, const char* code) { return LowerCase(Code(node, code)) == "true"; }

inline bool HasElementChild(const pugi::xml_node& node) {
    for (const pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) return true;
    return false;
}

}  // namespace kv::reportcodes
