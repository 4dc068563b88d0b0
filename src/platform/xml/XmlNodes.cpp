/*
 * Finds or makes direct children and attributes of pugixml nodes and prints a node; the handles
 * returned point into the caller's document and are valid only as long as it is.
 */
#include "platform/xml/XmlNodes.h"

#include <sstream>

namespace kv {

pugi::xml_node FirstElement(pugi::xml_node parent) {
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element) return child;
    return {};
}

pugi::xml_node ChildOrNew(pugi::xml_node parent, const char* name) {
    pugi::xml_node child = parent.child(name);
    // With an empty parent, append_child does nothing and the result is an empty node.
    return child ? child : parent.append_child(name);
}

pugi::xml_attribute AttributeOrNew(pugi::xml_node node, const char* name) {
    pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? attribute : node.append_attribute(name);
}

std::string XmlText(pugi::xml_node node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

}  // namespace kv
