#include "transaction/uStructDef_xml.h"

#include <cctype>

#include "platform/rtl/Text.h"

namespace kv::structdef {

TStringList ElementLines(pugi::xml_node element) {
    TStringList lines;
    bool hasChildren = false;
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        hasChildren = true;
        lines.Add(child.text().get());
    }
    if (!hasChildren && !Trim(element.text().get()).empty()) lines.Add(element.text().get());
    return lines;
}

void AddToNamedLine(TStringList& list, const std::string& name, const std::string& value) {
    const int at = list.IndexOfName(name);
    if (at < 0)
        list.Add(name + "=" + value);
    else
        list[at] = list[at] + "," + value;
}

bool SqlHasParameters(const std::string& sql) {
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ':' && i + 1 < sql.size()) {
            const unsigned char next = static_cast<unsigned char>(sql[i + 1]);
            if (next == ':' || (i > 0 && sql[i - 1] == ':')) continue;  // a "::" type cast
            if (std::isalpha(next) || next == '_') return true;
        }
    }
    return false;
}

}  // namespace kv::structdef
