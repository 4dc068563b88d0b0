// src/transaction/uStructDef_xml.h
//
// Reading helpers shared by the parts of uStructDef: element texts by code, the
// "True" rule of definition Booleans, the comma lists that definitions keep names
// in, and the "name=a,b" lines of the parent lists.
#pragma once
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"

namespace kv::structdef {

// The text of the child element `code`; empty when it is missing.
inline std::string ChildText(pugi::xml_node node, const char* code) {
    return node.child(code).text().get();
}

// A definition Boolean is on when its element text is exactly "True".
inline bool IsTrue(pugi::xml_node node, const char* code) {
    return ChildText(node, code) == "True";
}

// A Boolean attribute is on when it is exactly "t".
inline bool IsT(pugi::xml_node node, const char* attribute) {
    return std::string(node.attribute(attribute).value()) == "t";
}

// One line per child element's text; with no child elements the element's own text
// when it is not blank. A missing element gives no lines.
TStringList ElementLines(pugi::xml_node element);

// The line `name` of `list` gets `value` after a ","; a new line "name=value" when
// there is none.
void AddToNamedLine(TStringList& list, const std::string& name, const std::string& value);

// Whether an SQL text carries ":name" parameters, as a dataset on a database of kind
// `dbase` reports them.
bool SqlHasParameters(const std::string& sql, const std::string& dbase);

}  // namespace kv::structdef
