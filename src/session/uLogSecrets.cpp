#include "session/uLogSecrets.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "platform/rtl/Text.h"

namespace kv {

namespace {

const char* const kMask = "*****";
constexpr std::string_view kCutMark = "...";
constexpr std::size_t kUnsortedTexts = 1024;
constexpr std::uint64_t kBase = 1099511628211ULL;  // odd, so no byte's weight vanishes
constexpr unsigned kFilterBits = 22;

std::uint64_t Power(std::uint64_t base, std::size_t exponent) {
    std::uint64_t result = 1;
    for (; exponent > 0; exponent >>= 1, base *= base)
        if (exponent & 1) result *= base;
    return result;
}

// The hash of a window as the rolling pass computes it: its bytes as digits of kBase.
std::uint64_t PolynomialHash(std::string_view text) {
    std::uint64_t hash = 0;
    for (char c : text) hash = hash * kBase + static_cast<unsigned char>(c);
    return hash;
}

std::size_t FilterBit(std::uint64_t hash) { return (hash * 0x9E3779B97F4A7C15ULL) >> (64 - kFilterBits); }

std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// The slot a hash starts probing at: its bits mixed, so that texts alike in their last
// bytes spread over the table.
std::size_t SlotIndex(std::uint64_t hash) {
    hash ^= hash >> 31;
    hash *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

// A letter, digit or underscore, or a byte of a character beyond ASCII.
bool IsWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

bool StandsAlone(const std::string& line, std::size_t at, std::size_t length) {
    return (at == 0 || !IsWordByte(line[at - 1])) &&
           (at + length == line.size() || !IsWordByte(line[at + length]));
}

}  // namespace

TLogSecrets::TLogSecrets() = default;

void TLogSecrets::Add(const std::string& text, bool aloneOnly) {
    if (text.empty()) return;
    const std::string lower = LowerCase(text);
    std::unique_lock hold(fLock);
    AddLocked(lower, aloneOnly);
}

void TLogSecrets::AddAll(const TLogSecrets& other) {
    if (&other == this) return;
    std::shared_lock source(other.fLock);
    std::unique_lock hold(fLock);
    for (const Entry& e : other.fEntries) AddLocked(std::string_view(other.fArena).substr(e.at, e.length), e.aloneOnly);
}

std::size_t TLogSecrets::SlotOf(std::string_view lower, std::uint64_t hash) const {
    const std::size_t mask = fSlots.size() - 1;
    for (std::size_t i = SlotIndex(hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = fSlots[i];
        if (slot.entry == 0) return i;
        if (slot.tag != Tag(hash)) continue;
        const Entry& e = fEntries[slot.entry - 1];
        if (e.hash == hash && std::string_view(fArena).substr(e.at, e.length) == lower) return i;
    }
}

void TLogSecrets::Grow() {
    std::vector<Slot> grown(std::max<std::size_t>(fSlots.size() * 2, 1024));
    const std::size_t mask = grown.size() - 1;
    // The texts are distinct: each goes to the first empty slot, with no text compared.
    for (std::size_t k = 0; k < fEntries.size(); ++k) {
        std::size_t i = SlotIndex(fEntries[k].hash) & mask;
        while (grown[i].entry != 0) i = (i + 1) & mask;
        grown[i] = {Tag(fEntries[k].hash), static_cast<std::uint32_t>(k + 1)};
    }
    fSlots.swap(grown);
}

void TLogSecrets::AddLocked(std::string_view lower, bool aloneOnly) {
    if ((fEntries.size() + 1) * 2 > fSlots.size()) Grow();
    const std::uint64_t hash = PolynomialHash(lower);
    Slot& slot = fSlots[SlotOf(lower, hash)];
    // A text held both ways is masked wherever it stands.
    if (slot.entry != 0) {
        Entry& held = fEntries[slot.entry - 1];
        held.aloneOnly = held.aloneOnly && aloneOnly;
        return;
    }
    fEntries.push_back({hash, fArena.size(), static_cast<std::uint32_t>(lower.size()), aloneOnly});
    slot = {Tag(hash), static_cast<std::uint32_t>(fEntries.size())};
    fArena.append(lower);
    // Allocated with the first text: most sessions never decrypt one.
    if (fFilter.empty()) fFilter.assign((std::size_t{1} << kFilterBits) / 64, 0);
    const std::size_t bit = FilterBit(hash);
    fFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    const auto length = std::lower_bound(fLengths.begin(), fLengths.end(), lower.size());
    if (length == fLengths.end() || *length != lower.size()) fLengths.insert(length, lower.size());
}

void TLogSecrets::FindSpans(const std::string& lower, std::size_t length, std::vector<Span>& spans) const {
    if (length > lower.size()) return;
    const std::uint64_t leading = Power(kBase, length - 1);
    std::uint64_t hash = PolynomialHash(std::string_view(lower).substr(0, length));
    for (std::size_t at = 0;; ++at) {
        const std::size_t bit = FilterBit(hash);
        if (fFilter[bit / 64] >> (bit % 64) & 1) {
            const Slot& slot = fSlots[SlotOf(std::string_view(lower).substr(at, length), hash)];
            if (slot.entry != 0 && (!fEntries[slot.entry - 1].aloneOnly || StandsAlone(lower, at, length)))
                spans.push_back({at, at + length});
        }
        if (at + length == lower.size()) return;
        hash = (hash - leading * static_cast<unsigned char>(lower[at])) * kBase +
               static_cast<unsigned char>(lower[at + length]);
    }
}

void TLogSecrets::FindCutPieces(const std::string& lower, std::vector<Span>& spans) const {
    const std::size_t longest = fLengths.back();
    for (std::size_t mark = lower.find(kCutMark); mark != std::string::npos;
         mark = lower.find(kCutMark, mark + kCutMark.size())) {
        // The mark is the last three of a run of dots: those before them are the text's.
        while (mark + kCutMark.size() < lower.size() && lower[mark + kCutMark.size()] == '.') ++mark;
        // The farthest quote first: an apostrophe inside the text, doubled or escaped, is
        // not the one that opens it.
        for (std::size_t quote = mark > longest ? mark - longest - 1 : 0; quote < mark; ++quote) {
            if (lower[quote] != '\'') continue;
            const std::string_view piece = std::string_view(lower).substr(quote + 1, mark - quote - 1);
            if (!piece.empty() && BeginsAText(piece)) {
                spans.push_back({quote + 1, mark});
                break;
            }
        }
    }
}

bool TLogSecrets::BeginsAText(std::string_view piece) const {
    const auto text = [this](std::size_t k) {
        return std::string_view(fArena).substr(fEntries[k].at, fEntries[k].length);
    };
    const auto begins = [&](std::size_t k) { return text(k).substr(0, piece.size()) == piece; };
    const auto byText = [&](std::uint32_t a, std::uint32_t b) { return text(a) < text(b); };
    std::lock_guard hold(fOrderLock);
    // Texts added since the last sort are looked at one by one while they are few, and
    // sorted among themselves and merged in once they are many: lines with a cut mark
    // between adds neither sort nor merge every time.
    if (const std::size_t sorted = fOrder.size(); fEntries.size() - sorted > kUnsortedTexts) {
        for (std::size_t k = sorted; k < fEntries.size(); ++k) fOrder.push_back(static_cast<std::uint32_t>(k));
        std::sort(fOrder.begin() + sorted, fOrder.end(), byText);
        std::inplace_merge(fOrder.begin(), fOrder.begin() + sorted, fOrder.end(), byText);
    }
    const auto first = std::lower_bound(fOrder.begin(), fOrder.end(), piece,
                                        [&](std::uint32_t k, std::string_view p) { return text(k) < p; });
    if (first != fOrder.end() && begins(*first)) return true;
    for (std::size_t k = fOrder.size(); k < fEntries.size(); ++k)
        if (begins(k)) return true;
    return false;
}

std::string TLogSecrets::Mask(const std::string& line) const {
    std::shared_lock hold(fLock);
    if (fEntries.empty() || line.empty()) return line;
    const std::string lower = LowerCase(line);  // ASCII lower-casing keeps every position
    std::vector<Span> spans;
    for (std::size_t length : fLengths) FindSpans(lower, length, spans);
    FindCutPieces(lower, spans);
    if (spans.empty()) return line;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size();) {
        const std::size_t from = spans[i].from;
        std::size_t to = spans[i].to;
        for (++i; i < spans.size() && spans[i].from < to; ++i) to = std::max(to, spans[i].to);
        out.append(line, kept, from - kept);
        out += kMask;
        kept = to;
    }
    out.append(line, kept);
    return out;
}

}  // namespace kv
