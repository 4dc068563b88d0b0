// src/transaction/uDependencyLists.h
//
// The comma lists of names that the dependency analysis keeps, and the JSON entries it
// writes for mobile clients. Names compare without regard to case.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/json/Json.h"
#include "platform/rtl/Text.h"

namespace kv::deplist {

// The items of a comma list up to its first empty item.
inline std::vector<std::string> Split(const std::string& list, char separator = ',') {
    std::vector<std::string> items;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        const std::size_t end = std::min(list.find(separator, begin), list.size());
        if (end == begin) break;
        items.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return items;
}

inline std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

inline bool Contains(const std::vector<std::string>& items, const std::string& name) {
    for (const std::string& item : items)
        if (SameText(item, name)) return true;
    return false;
}

inline bool Contains(const std::string& list, const std::string& name) { return Contains(Split(list), name); }

// A whole entry of a list built as "," + entry per entry.
inline bool Listed(const std::string& leadingCommaList, const std::string& name) {
    return Pos("," + LowerCase(name) + ",", LowerCase(leadingCommaList) + ",") > 0;
}

inline void AddOnce(std::vector<std::string>& items, const std::string& name) {
    if (!name.empty() && !Contains(items, name)) items.push_back(name);
}

// {"key":"value",…} with every value a JSON string.
inline std::string JsonEntry(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    for (const auto& [key, value] : members)
        out += (out.size() > 1 ? "," : "") + json::Quoted(key) + ":" + json::Quoted(value);
    return out + "}";
}

}  // namespace kv::deplist
