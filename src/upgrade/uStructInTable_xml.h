// src/upgrade/uStructInTable_xml.h
//
// Readings of a stored definition that the structure tables writer's steps share: flags
// as "T"/"F", children texts joined, lines of an element as one text, an element's purpose.
#pragma once
#include <string>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "transaction/uStructDef_xml.h"

namespace kv::structintable {

using structdef::ChildText;
using structdef::ElementLines;
using structdef::IsTrue;

inline std::string Flag(bool set) { return set ? "T" : "F"; }

// The popup table alone keeps its flags in lower case.
inline std::string LowerFlag(bool set) { return set ? "t" : "f"; }

inline bool HasElementChildren(pugi::xml_node node) { return static_cast<bool>(FirstElement(node)); }

// The texts of the element's children joined by `separator`.
inline std::string ChildTexts(pugi::xml_node element, const std::string& separator) {
    std::string out;
    bool first = true;
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        out += (first ? "" : separator) + std::string(child.text().get());
        first = false;
    }
    return out;
}

// The lines as one text, without a line break after the last.
inline std::string LinesText(const TStringList& lines) {
    std::string text = lines.Text();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    return text;
}

// The purpose of an element: the lines of its a59.
inline TStringList PurposeOf(pugi::xml_node element) { return structdef::ElementLines(element.child("a59")); }

inline bool IsBlank(const TStringList& lines) { return Trim(lines.Text()).empty(); }

}  // namespace kv::structintable
