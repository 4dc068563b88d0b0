// Raising a host event from a built-in function: an event that no host bound does
// nothing, and the call gives the empty text.
#pragma once
#include <string>
#include <utility>

namespace kv {

// A "function" event: its answer is the call's value.
template <typename Event, typename... Args>
std::string Ask(const Event& event, Args&&... args) {
    return event ? event(std::forward<Args>(args)...) : std::string();
}

// A "procedure" event: the call's value is empty.
template <typename Event, typename... Args>
std::string Tell(const Event& event, Args&&... args) {
    if (event) event(std::forward<Args>(args)...);
    return "";
}

}  // namespace kv
