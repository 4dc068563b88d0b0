#include "session/uLogSecrets.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "platform/rtl/Text.h"

namespace kv {

namespace {

const char* const kMask = "*****";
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

std::size_t TLogSecrets::WindowHash::operator()(const std::string& text) const { return PolynomialHash(text); }

TLogSecrets::TLogSecrets() = default;

void TLogSecrets::Add(const std::string& text, bool aloneOnly) {
    if (text.empty()) return;
    std::string lower = LowerCase(text);
    std::unique_lock hold(fLock);
    AddLocked(std::move(lower), aloneOnly);
}

void TLogSecrets::AddAll(const TLogSecrets& other) {
    if (&other == this) return;
    std::shared_lock source(other.fLock);
    std::unique_lock hold(fLock);
    for (const auto& [text, aloneOnly] : other.fTexts) AddLocked(text, aloneOnly);
}

void TLogSecrets::AddLocked(std::string lower, bool aloneOnly) {
    const std::size_t size = lower.size();
    const std::size_t bit = FilterBit(PolynomialHash(lower));
    const auto [at, added] = fTexts.emplace(std::move(lower), aloneOnly);
    // A text held both ways is masked wherever it stands.
    if (!added) {
        at->second = at->second && aloneOnly;
        return;
    }
    // Allocated with the first text: most sessions never decrypt one.
    if (fFilter.empty()) fFilter.assign((std::size_t{1} << kFilterBits) / 64, 0);
    fFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    const auto length = std::lower_bound(fLengths.begin(), fLengths.end(), size);
    if (length == fLengths.end() || *length != size) fLengths.insert(length, size);
}

void TLogSecrets::FindSpans(const std::string& lower, std::size_t length, std::vector<Span>& spans) const {
    if (length > lower.size()) return;
    const std::uint64_t leading = Power(kBase, length - 1);
    std::uint64_t hash = PolynomialHash(std::string_view(lower).substr(0, length));
    for (std::size_t at = 0;; ++at) {
        const std::size_t bit = FilterBit(hash);
        if (fFilter[bit / 64] >> (bit % 64) & 1) {
            const auto found = fTexts.find(Window{std::string_view(lower).substr(at, length), hash});
            if (found != fTexts.end() && (!found->second || StandsAlone(lower, at, length)))
                spans.push_back({at, at + length});
        }
        if (at + length == lower.size()) return;
        hash = (hash - leading * static_cast<unsigned char>(lower[at])) * kBase +
               static_cast<unsigned char>(lower[at + length]);
    }
}

std::string TLogSecrets::Mask(const std::string& line) const {
    std::shared_lock hold(fLock);
    if (fTexts.empty() || line.empty()) return line;
    const std::string lower = LowerCase(line);  // ASCII lower-casing keeps every position
    std::vector<Span> spans;
    for (std::size_t length : fLengths) FindSpans(lower, length, spans);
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
