/*
 * Reads element texts into lists, gathers values under one name and tests SQL for parameters; the
 * functions share no state.
 */
#include "transaction/uStructDef_xml.h"

#include "platform/db/NamedParams.h"
#include "platform/rtl/Text.h"

namespace kv::structdef {

TStringList ElementLines(pugi::xml_node element) {
    TStringList lines;
    bool hasChildren = false;
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        hasChildren = true;
        // An empty child element still adds a line, so line positions follow element positions.
        lines.Add(child.text().get());
    }
    if (!hasChildren && !Trim(element.text().get()).empty()) lines.Add(element.text().get());
    return lines;
}

// Adding b under x to "x=a" gives "x=a,b"; a value already there is appended again.
void AddToNamedLine(TStringList& list, const std::string& name, const std::string& value) {
    const int at = list.IndexOfName(name);
    if (at < 0)
        list.Add(name + "=" + value);
    else
        list[at] = list[at] + "," + value;
}

bool SqlHasParameters(const std::string& sql, const std::string& dbase) {
    const bool mysql = dbase == "mysql" || dbase == "mariadb";
    return !db::ParamNames(sql, mysql ? db::SqlDialect::MySQL : db::SqlDialect::Standard).empty();
}

}  // namespace kv::structdef
