#include "platform/json/JsonRead.h"

#include <vector>

namespace kv::json {
namespace {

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

    bool null() { return Put(nullptr); }
    bool boolean(bool v) { return Put(v); }
    bool number_integer(number_integer_t v) { return Put(v); }
    bool number_unsigned(number_unsigned_t v) { return Put(v); }
    bool number_float(number_float_t, const string_t& written) { return Put(written); }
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

    std::vector<OpenContainer> fOpen;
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
