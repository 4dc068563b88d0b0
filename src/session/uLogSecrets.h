// src/session/uLogSecrets.h
//
// The texts that no log line may show, shared by every logger of a run (the main
// session's and each import worker's), and the one pass that masks them in a line.
//
//   Add(text, aloneOnly) ──▶ set of lower-cased texts, and their distinct byte lengths
//   Mask(line) ── lower-cased once ──▶ for each length held: a rolling hash over the
//                 line's windows, a bit filter, then the set ──▶ spans ──▶ "*****"
//
// Adding costs one hash insert; masking costs a step per byte of the line for each
// distinct length held, whatever the number of texts. Where spans overlap (a text
// holding another, two texts sharing an edge) they become one mask, so a longer text
// is never left half shown by a shorter one masked first.
//
// Locking: one shared mutex. Adding takes it exclusively; masking takes it shared, so
// the loggers of several threads mask at once while one of them adds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv {

class TLogSecrets {
public:
    TLogSecrets();

    // `text` is compared case-blind. With `aloneOnly` it is masked only where it stands
    // alone, never inside a longer word. An empty text is no secret.
    void Add(const std::string& text, bool aloneOnly);
    // Every text of `other`, with its rule.
    void AddAll(const TLogSecrets& other);
    // `line` with every held text written as "*****".
    std::string Mask(const std::string& line) const;

    // A window of a line with its hash, looked up without building a string.
    struct Window {
        std::string_view text;
        std::uint64_t hash;
    };
    struct WindowHash {
        using is_transparent = void;
        std::size_t operator()(const std::string& text) const;
        std::size_t operator()(const Window& window) const { return window.hash; }
    };
    struct WindowEqual {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const { return a == b; }
        bool operator()(const Window& a, const std::string& b) const { return a.text == b; }
        bool operator()(const std::string& a, const Window& b) const { return a == b.text; }
    };

private:
    struct Span {
        std::size_t from, to;
    };
    void AddLocked(std::string lower, bool aloneOnly);
    void FindSpans(const std::string& lower, std::size_t length, std::vector<Span>& spans) const;

    mutable std::shared_mutex fLock;
    std::unordered_map<std::string, bool, WindowHash, WindowEqual> fTexts;  // lower-cased text → alone only
    std::vector<std::size_t> fLengths;                                      // distinct, ascending
    std::vector<std::uint64_t> fFilter;  // one bit per hash class; empty until the first text
};

}  // namespace kv
