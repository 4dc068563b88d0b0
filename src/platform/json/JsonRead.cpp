#include "platform/json/JsonRead.h"

#include <vector>

namespace kv::json {
namespace {

// Builds the tree from the parser's events; containers in work stay on the stack, and
// only the innermost one grows, so the pointers to its ancestors stay valid.
class TreeBuilder {
public:
    using number_integer_t = Tree::number_integer_t;
    using number_unsigned_t = Tree::number_unsigned_t;
    using number_float_t = Tree::number_float_t;
    using string_t = Tree::string_t;
    using binary_t = Tree::binary_t;

    bool null() { return Put(nullptr); }
    bool boolean(bool v) { return Put(v); }
    bool number_integer(number_integer_t v) { return Put(v); }
    bool number_unsigned(number_unsigned_t v) { return Put(v); }
    bool number_float(number_float_t, const string_t& written) { return Put(written); }
    bool string(string_t& v) { return Put(v); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return Open(Tree::object()); }
    bool key(string_t& k) {
        fKey = k;
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Tree::array()); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Tree root;

private:
    Tree* Add(Tree value) {
        if (fStack.empty()) {
            root = std::move(value);
            return &root;
        }
        Tree& top = *fStack.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        top[fKey] = std::move(value);
        return &top[fKey];
    }
    bool Put(Tree value) {
        Add(std::move(value));
        return true;
    }
    bool Open(Tree container) {
        fStack.push_back(Add(std::move(container)));
        return true;
    }
    bool Close() {
        fStack.pop_back();
        return true;
    }

    std::vector<Tree*> fStack;
    std::string fKey;
};

}  // namespace

std::optional<Tree> Read(const std::string& text) {
    TreeBuilder builder;
    try {
        if (!Tree::sax_parse(text, &builder)) return std::nullopt;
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
