// src/platform/xml/XmlNodes.h
//
// Small lookups on the children of a pugixml node that several readers of stored
// documents share: the first child that is an element (comments and text pass), and
// a named child or attribute that is made when it is missing, and a node as one line
// of text.
#pragma once
#include <string>

#include <pugixml.hpp>

namespace kv {

// The first element child of `parent`; an empty node when it has none.
pugi::xml_node FirstElement(pugi::xml_node parent);

// The child `name` of `parent`, appended first when `parent` has none.
pugi::xml_node ChildOrNew(pugi::xml_node parent, const char* name);

// The attribute `name` of `node`, appended first when `node` has none.
pugi::xml_attribute AttributeOrNew(pugi::xml_node node, const char* name);

// The node as text on one line, without a declaration.
std::string XmlText(pugi::xml_node node);

}  // namespace kv
