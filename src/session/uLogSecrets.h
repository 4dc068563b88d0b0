// src/session/uLogSecrets.h
//
// The texts that no log line may show, shared by every logger of a run (the main
// session's and each import worker's), and the one pass that masks them in a line.
//
//   Add(text, aloneOnly) ──▶ hash set of lower-cased texts, and their distinct byte lengths
//   Mask(line) ── lower-cased once ──▶ for each length held: a rolling hash over the
//                 line's windows, a bit filter, then the set ──▶ spans ─┬──▶ "*****"
//              └─ each cut mark "..." ──▶ the piece after a quote before it that ┘
//                 begins a held text (binary search of the texts in order, and a look
//                 at each of the few added since they were sorted)
//
// Adding costs one hash insert; masking costs a pass over the line for each distinct
// length held, whatever the number of texts. A server that quotes a statement cut short
// (MariaDB: at most 80 characters, then "...") may cut a text anywhere, inside an escape
// too: the piece from a quote to the mark is masked when a held text begins with it.
// Where spans overlap (a text holding another, or two texts overlapping) they become
// one mask, so a longer text is never left half shown by a shorter one masked first.
//
// Locking: one shared mutex. Adding takes it exclusively; masking takes it shared, so
// the loggers of several threads mask at once while one of them adds. The texts in
// order are sorted only when a line with a cut mark asks, under a mutex of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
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

private:
    // A held text: where it lies in fArena, its hash and its rule.
    struct Entry {
        std::uint64_t hash;
        std::size_t at;
        std::uint32_t length;
        bool aloneOnly;
    };
    // A place of the open-addressing table: the entry's number plus one (0: empty) and
    // the high half of its hash, so that most probes need not read the entry.
    struct Slot {
        std::uint32_t tag = 0, entry = 0;
    };
    struct Span {
        std::size_t from, to;
    };
    void AddLocked(std::string_view lower, bool aloneOnly);
    // The slot that holds `lower`, or the empty one where it would go.
    std::size_t SlotOf(std::string_view lower, std::uint64_t hash) const;
    void Grow();
    void FindSpans(const std::string& lower, std::size_t length, std::vector<Span>& spans) const;
    void FindCutPieces(const std::string& lower, std::vector<Span>& spans) const;
    // Whether a held text begins with `piece`; fLock held shared.
    bool BeginsAText(std::string_view piece) const;

    mutable std::shared_mutex fLock;
    // One block of text and small slots: a text costs no allocation of its own.
    std::string fArena;                  // the lower-cased texts, one after another
    std::vector<Entry> fEntries;
    std::vector<Slot> fSlots;            // a power of two of them, at most half in use
    std::vector<std::size_t> fLengths;   // distinct, ascending
    std::vector<std::uint64_t> fFilter;  // one bit per hash class; empty until the first text
    // The entries' numbers in the order of their texts, brought up to date by a cut
    // mark once many texts were added since: a prefix is found by binary search.
    mutable std::mutex fOrderLock;
    mutable std::vector<std::uint32_t> fOrder;
};

}  // namespace kv
