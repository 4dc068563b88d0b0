// src/platform/rtl/StringList.h
//
// The system's list of texts: plain lines, "name=value" lines, and the comma and
// delimited text forms that definitions and settings are kept in. Indexes are
// 0-based like the list they stand for; name lookups ignore ASCII case.
#pragma once
#include <string>
#include <vector>

namespace kv {

class TStringList {
public:
    TStringList() = default;

    int Count() const { return static_cast<int>(fItems.size()); }
    const std::string& operator[](int index) const;
    std::string& operator[](int index);
    int Add(const std::string& item);
    void Clear() { fItems.clear(); }

    const std::vector<std::string>& Items() const { return fItems; }

private:
    std::vector<std::string> fItems;
};

}  // namespace kv
