// src/platform/json/Json.h
//
// The JSON documents that the report outputs build for web and mobile clients. Every
// value is a text, an object or an array; objects keep their members in the order they
// were added and may hold one name several times, which the outputs rely on (repeated
// "head" members, a column removed and put again at the end).
//
//   Put / PutAlways / Attach ──▶ members in order ──▶ ToString: compact text, names and
//                                                      texts in JSON string escaping
//
// Objects and arrays are shared: one array may be a member of two objects (a report's
// rows are both "row" and "GrandTotal"), and a host keeps its handle to a document that
// the engine has let go of. A document must not contain itself. Nothing here is locked.
#pragma once
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kv::json {

class Object;
class Array;
using ObjectPtr = std::shared_ptr<Object>;
using ArrayPtr = std::shared_ptr<Array>;
using Value = std::variant<std::string, ObjectPtr, ArrayPtr>;

struct Member {
    std::string name;
    Value value;
};

// The text in double quotes with JSON's string escaping; bytes that are not UTF-8
// become the replacement character.
std::string Quoted(const std::string& text);

class Object {
public:
    static ObjectPtr New() { return std::make_shared<Object>(); }

    // Adds a text member only when both the name and the text are non-empty.
    void Put(const std::string& name, const std::string& text);
    // Adds a text member whatever the text.
    void PutAlways(const std::string& name, const std::string& text);
    // Adds an object or array member only when the name is non-empty and the value exists.
    void Attach(const std::string& name, const ObjectPtr& value);
    void Attach(const std::string& name, const ArrayPtr& value);

    // The first member of exactly that name (case-sensitive), or nullptr.
    const Member* Find(const std::string& name) const;
    ObjectPtr FindObject(const std::string& name) const;  // nullptr unless an object
    ArrayPtr FindArray(const std::string& name) const;    // nullptr unless an array
    // Removes the first member of exactly that name; false when there is none.
    bool Remove(const std::string& name);
    // The member at the 0-based position, or nullptr out of range.
    const Member* At(int index) const;
    int Count() const { return static_cast<int>(fMembers.size()); }

    std::string ToString() const;

private:
    std::vector<Member> fMembers;
};

class Array {
public:
    static ArrayPtr New() { return std::make_shared<Array>(); }

    void Add(Value element) { fElements.push_back(std::move(element)); }
    // The element at the 0-based position, or nullptr out of range.
    const Value* At(int index) const;
    int Count() const { return static_cast<int>(fElements.size()); }

    std::string ToString() const;

private:
    std::vector<Value> fElements;
};

}  // namespace kv::json
