#include "platform/rtl/StringList.h"

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

void CheckIndex(int index, int count) {
    if (index < 0 || index >= count)
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

const std::string& TStringList::operator[](int index) const {
    CheckIndex(index, Count());
    return fItems[index];
}

std::string& TStringList::operator[](int index) {
    CheckIndex(index, Count());
    return fItems[index];
}

int TStringList::Add(const std::string& item) {
    fItems.push_back(item);
    return Count() - 1;
}

}  // namespace kv
