#include "platform/json/JsonRead.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <vector>

#include "platform/rtl/CodePage.h"

namespace kv::json {
namespace {

// The four hex digits of a "\u" escape at `at` (the backslash); nothing when they are not.
std::optional<unsigned> EscapedCode(const std::string& text, std::size_t at) {
    if (text.compare(at, 2, "\\u") != 0 || at + 6 > text.size()) return std::nullopt;
    unsigned code = 0;
    const char* digits = text.data() + at + 2;
    const std::from_chars_result read = std::from_chars(digits, digits + 4, code, 16);
    if (read.ec != std::errc() || read.ptr != digits + 4) return std::nullopt;
    return code;
}


// How many characters of the escape at `at` (a backslash in a string) to copy as they are,
// or 0 when it is half of a surrogate pair without its other half.
std::size_t KeptEscapeLength(const std::string& text, std::size_t at) {
    const std::optional<unsigned> code = EscapedCode(text, at);
    if (!code) return std::min<std::size_t>(2, text.size() - at);
    if (!IsHighSurrogate(*code)) return IsLowSurrogate(*code) ? 0 : 6;
    const std::optional<unsigned> next = EscapedCode(text, at + 6);
    return next && IsLowSurrogate(*next) ? 12 : 0;
}

// Whether a number token is a JSON number beyond the range of a double (its magnitude,
// not its precision: 1E-400 reads as 0 and is in range).
bool IsBeyondDouble(const std::string& number) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    static const std::regex json(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
    return std::isinf(strtod_l(number.c_str(), nullptr, c)) && std::regex_match(number, json);
}

// A text made readable to the parser: what browsers read in a JSON text but the parser
// refuses is changed. A half of a surrogate pair escaped alone becomes U+FFFD, as do bytes
// that are not UTF-8; a number beyond double range becomes 0 in the text and is kept by
// its place among the numbers, so that the tree can hold it as the text it was written
// as, which it keeps of every fractional number anyway. Any other fault is left for the
// parser, so no text that is not JSON becomes readable.
struct MendedText {
    std::string text;
    std::map<std::size_t, std::string> hugeNumbers;  // by place among the text's numbers
};

MendedText Mended(const std::string& raw) {
    const std::string text = WithBadUtf8Replaced(raw);
    MendedText out;
    out.text.reserve(text.size());
    bool inString = false;
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString && c == '\\') {
            const std::size_t kept = KeptEscapeLength(text, i);
            out.text += kept ? text.substr(i, kept) : "\\uFFFD";
            i += kept ? kept : 6;
        } else if (!inString && (c == '-' || std::isdigit(static_cast<unsigned char>(c)))) {
            const std::string number = text.substr(i, text.find_first_not_of("0123456789+-.eE", i) - i);
            const bool huge = IsBeyondDouble(number);
            if (huge) out.hugeNumbers[numbers] = number;
            out.text += huge ? "0" : number;
            i += number.size();
            ++numbers;
        } else {
            if (c == '"') inString = !inString;
            out.text += c;
            ++i;
        }
    }
    return out;
}

// Builds the tree from the parser's events, each container whole before it is put in its
// parent: an object's members wait beside it and go in once it is closed, into room made
// for all of them. An object that grew member by member would copy its members, whole
// subtrees, each time it moved, and copying a tree recurses as deep as the tree is.
class TreeBuilder {
public:
    using number_integer_t = Tree::number_integer_t;
    using number_unsigned_t = Tree::number_unsigned_t;
    using number_float_t = Tree::number_float_t;
    using string_t = Tree::string_t;
    using binary_t = Tree::binary_t;

    explicit TreeBuilder(const std::map<std::size_t, std::string>& hugeNumbers) : fHugeNumbers(hugeNumbers) {}

    bool null() { return Put(nullptr); }
    bool boolean(bool v) { return Put(v); }
    bool number_integer(number_integer_t v) { return PutNumber(v); }
    bool number_unsigned(number_unsigned_t v) { return PutNumber(v); }
    bool number_float(number_float_t, const string_t& written) { return PutNumber(written); }
    bool string(string_t& v) { return Put(v); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return Open(Tree::object()); }
    bool key(string_t& k) {
        fOpen.back().key = k;
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Tree::array()); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Tree root;

private:
    struct OpenContainer {
        Tree container;
        std::vector<std::pair<std::string, Tree>> members;  // an object's, in the order written
        std::string key;
    };

    bool Put(Tree value) {
        if (fOpen.empty()) {
            root = std::move(value);
        } else if (OpenContainer& top = fOpen.back(); top.container.is_array()) {
            top.container.push_back(std::move(value));
        } else {
            top.members.emplace_back(top.key, std::move(value));
        }
        return true;
    }
    // A number, or the written text of the huge one the mended text has at its place.
    bool PutNumber(Tree value) {
        const auto huge = fHugeNumbers.find(fNumbers++);
        return Put(huge == fHugeNumbers.end() ? std::move(value) : Tree(huge->second));
    }
    bool Open(Tree container) {
        fOpen.push_back({std::move(container), {}, {}});
        return true;
    }
    // A name written twice keeps the place of its first member and the value of its last.
    bool Close() {
        OpenContainer closed = std::move(fOpen.back());
        fOpen.pop_back();
        if (closed.container.is_object()) {
            closed.container.get_ref<Tree::object_t&>().reserve(closed.members.size());
            for (auto& [name, value] : closed.members) closed.container[name] = std::move(value);
        }
        return Put(std::move(closed.container));
    }

    const std::map<std::size_t, std::string>& fHugeNumbers;
    std::size_t fNumbers = 0;
    std::vector<OpenContainer> fOpen;
};

}  // namespace

std::optional<Tree> Read(const std::string& text) {
    const MendedText mended = Mended(text);
    TreeBuilder builder(mended.hugeNumbers);
    try {
        if (!Tree::sax_parse(mended.text, &builder)) return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return std::move(builder.root);
}

std::string ValueText(const Tree& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return value.dump();
    return "";
}

}  // namespace kv::json
