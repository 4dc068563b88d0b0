// src/platform/json/Json.cpp
#include "platform/json/Json.h"

#include <nlohmann/json.hpp>

namespace kv::json {

namespace {

// Recurses with the two ToString methods down the tree. Pointers are followed unchecked, so a null
// one must not get in: Attach refuses them, while Array::Add leaves that to its caller.
std::string ValueText(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return Quoted(*text);
    if (const auto* object = std::get_if<ObjectPtr>(&value)) return (*object)->ToString();
    return std::get<ArrayPtr>(value)->ToString();
}

// The items' texts between the brackets, separated by commas.
template <class Items, class ItemText>
std::string Joined(char open, const Items& items, ItemText itemText, char close) {
    std::string text(1, open);
    for (const auto& item : items) {
        // More than the opening bracket means that an item came before, because no item's text is
        // empty: even an empty string is written as two quotes. For "a" and "b" the text is [ at
        // the first item, without a comma, and ["a" at the second, with one.
        if (text.size() > 1) text += ',';
        text += itemText(item);
    }
    return text + close;
}

// Looks only at the first member of that name: if it is a text and a later one an array, the
// result is nullptr.
template <class T>
std::shared_ptr<T> FindOf(const Object& object, const std::string& name) {
    const Member* member = object.Find(name);
    if (!member) return nullptr;
    const auto* found = std::get_if<std::shared_ptr<T>>(&member->value);
    return found ? *found : nullptr;
}

}  // namespace

std::string Quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Object::Put(const std::string& name, const std::string& text) {
    if (!name.empty() && !text.empty()) PutAlways(name, text);
}

void Object::PutAlways(const std::string& name, const std::string& text) { fMembers.push_back({name, text}); }

void Object::Attach(const std::string& name, const ObjectPtr& value) {
    if (!name.empty() && value) fMembers.push_back({name, value});
}

void Object::Attach(const std::string& name, const ArrayPtr& value) {
    if (!name.empty() && value) fMembers.push_back({name, value});
}

// The pointer leads into fMembers, so it must not be used after a member is added or removed.
const Member* Object::Find(const std::string& name) const {
    for (const Member& member : fMembers)
        if (member.name == name) return &member;
    return nullptr;
}

ObjectPtr Object::FindObject(const std::string& name) const { return FindOf<Object>(*this, name); }

ArrayPtr Object::FindArray(const std::string& name) const { return FindOf<Array>(*this, name); }

bool Object::Remove(const std::string& name) {
    for (auto it = fMembers.begin(); it != fMembers.end(); ++it)
        if (it->name == name) {
            fMembers.erase(it);
            return true;
        }
    return false;
}

const Member* Object::At(int index) const {
    // The sign is tested before the cast, which would turn -1 into a huge position.
    return index >= 0 && index < Count() ? &fMembers[static_cast<std::size_t>(index)] : nullptr;
}

std::string Object::ToString() const {
    return Joined('{', fMembers, [](const Member& m) { return Quoted(m.name) + ':' + ValueText(m.value); }, '}');
}

const Value* Array::At(int index) const {
    return index >= 0 && index < Count() ? &fElements[static_cast<std::size_t>(index)] : nullptr;
}

std::string Array::ToString() const { return Joined('[', fElements, ValueText, ']'); }

}  // namespace kv::json
