/*
 * The functions decide whether a name may be written unquoted into SQL or as an XML element name.
 * RequireStagedColumn lets an empty name pass, hands any other to RequireName, then looks for it
 * among the staged columns. Both raise on refusal, while IsXmlName answers false.
 */
#include "platform/rtl/NameRule.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

constexpr std::size_t kMaxNameLength = 63;

}  // namespace

void RequireName(const std::string& what, const std::string& name) {
    // The empty test comes first because name[0] is read after it. Plain ASCII ranges keep the
    // process locale from admitting further letters.
    const bool ok = !name.empty() && name.size() <= kMaxNameLength && !(name[0] >= '0' && name[0] <= '9') &&
                    std::all_of(name.begin(), name.end(), [](char c) {
                        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                    });
    if (!ok)
        throw Exception("The " + what + " \"" + name +
                        "\" is not allowed: a name takes letters, digits and \"_\", does not start with a digit "
                        "and has at most 63 characters");
}

void RequireStagedColumn(const std::string& what, const std::string& name, const std::vector<std::string>& columns) {
    if (name.empty()) return;
    RequireName(what, name);
    for (const std::string& column : columns)
        if (SameText(column, name)) return;
    throw Exception("The " + what + " \"" + name + "\" is not a column of the staged rows");
}

bool IsXmlName(const std::string& name) {
    if (name.empty()) return false;
    const auto letter = [](char c) {
        // The casts matter: isalpha is undefined for a negative char, and bytes from 0x80 up would
        // compare as negative where char is signed.
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    };
    if (!letter(name[0])) return false;
    return std::all_of(name.begin(), name.end(), [&letter](char c) {
        return letter(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
}

}  // namespace kv
