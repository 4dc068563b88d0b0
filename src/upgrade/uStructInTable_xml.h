// src/upgrade/uStructInTable_xml.h
//
// Readings of a stored definition that the structure tables writer's steps share: flags
// as "T"/"F", children texts joined, lines of an element as one text, an element's purpose.
#pragma once
#include <string>
#include <vector>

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

// A DC's add-row and delete-row flags are on unless they say otherwise.
inline bool OnUnlessOff(pugi::xml_node element, const char* code) {
    const std::string text = ChildText(element, code);
    return text.empty() || text == "True";
}

// The children of the definition's root whose category is `cat`, in document order.
inline std::vector<pugi::xml_node> OfCategory(pugi::xml_node root, const std::string& cat) {
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node child : root.children())
        if (child.type() == pugi::node_element && cat == child.attribute("cat").value()) found.push_back(child);
    return found;
}

// What a field element says about its selection list and its SQL, as both the field
// table and the field transactions read it.
struct TFieldSource {
    explicit TFieldSource(const std::string& mode, pugi::xml_node element)
        : a7(element.child("a7")),
          a22(a7.child("a22")),
          select(mode == "select"),
          listField(select && HasElementChildren(a7.child("a25"))),
          hasSql(!IsBlank(ElementLines(a22))),
          pickList(hasSql && std::string(a22.attribute("txt").value()) == "t") {}

    // "s" SQL, "t" form, "l" list of values, "p" pick list; later rules win.
    std::string SelectionKind() const {
        std::string kind;
        if (select) {
            const std::string selection = LowerCase(a7.child("a26").attribute("stype").value());
            if (!selection.empty()) kind = selection == "sql" ? "s" : "t";
            if (listField) kind = "l";
        }
        if (pickList) kind = "p";
        return kind;
    }
    bool AutoSelect() const { return IsTrue(a7, "a23") && (listField || hasSql); }
    bool RefreshOnSave() const { return hasSql && IsTrue(a7, "a24"); }

    pugi::xml_node a7, a22;
    bool select, listField, hasSql, pickList;
};

}  // namespace kv::structintable
