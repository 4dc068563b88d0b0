// src/documents/uPDFPrint_layout.h
//
// Reading and writing the attributes of a page layout document: every value is text,
// numbers are read where they are used, and an attribute that is not an integer where
// one is needed ends the document with an error naming it.
#pragma once
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::pdflayout {

inline std::string Attr(pugi::xml_node node, const char* name) { return node.attribute(name).value(); }

inline void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(value.c_str());
}

inline int IntAttr(pugi::xml_node node, const char* name) {
    int value = 0;
    const std::string text = Attr(node, name);
    if (!TryStrToInt(Trim(text), value)) {
        const std::string owner = Attr(node, "name").empty() ? node.name() : Attr(node, "name");
        throw EConvertError("'" + text + "' is not a valid integer value for " + name + " of " + owner);
    }
    return value;
}

// An integer attribute that may be empty (0 then).
inline int IntAttrOr0(pugi::xml_node node, const char* name) {
    return Trim(Attr(node, name)).empty() ? 0 : IntAttr(node, name);
}

inline bool IsType(pugi::xml_node C, const char* type) { return SameText(Attr(C, "type"), type); }

// The items of a list in which every item is followed by a comma; an item after the
// last comma counts as well.
inline std::vector<std::string> CommaItems(const std::string& list) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        items.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

inline std::vector<pugi::xml_node> Elements(pugi::xml_node parent) {
    std::vector<pugi::xml_node> nodes;
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) nodes.push_back(n);
    return nodes;
}

}  // namespace kv::pdflayout
