/*
 * Tests a whole text against a mask, code point by code point and without regard to ASCII case.
 * Match walks text and mask together, calls itself for the rest of the mask after a "*", and
 * leaves sets in brackets to InSet, which moves the mask position past them. An unclosed set
 * raises an Exception once matching reaches it.
 */
#include "platform/rtl/Mask.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"

namespace kv {

namespace {

char32_t Folded(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Whether `c` is in the set that starts after "[" at `i`; `i` ends after the "]".
bool InSet(const std::u32string& mask, std::size_t& i, char32_t c) {
    bool negate = i < mask.size() && mask[i] == U'!';
    if (negate) ++i;
    bool found = false;
    bool first = true;
    // A "]" directly after "[" or "[!" is a member and does not close the set, so "[]a]" takes "]"
    // or "a".
    while (i < mask.size() && (mask[i] != U']' || first)) {
        char32_t low = Folded(mask[i]);
        char32_t high = low;
        // A "-" makes a range only between two members; in "[a-]" it stands for itself.
        if (i + 2 < mask.size() && mask[i + 1] == U'-' && mask[i + 2] != U']') {
            high = Folded(mask[i + 2]);
            i += 2;
        }
        if (c >= low && c <= high) found = true;
        ++i;
        first = false;
    }
    if (i >= mask.size()) throw Exception("Invalid mask");
    ++i;
    return found != negate;
}

bool Match(const std::u32string& value, std::size_t v, const std::u32string& mask, std::size_t m) {
    while (m < mask.size()) {
        char32_t token = mask[m];
        if (token == U'*') {
            // Starting at v lets "*" stand for nothing, and going up to the size lets it take all
            // that is left.
            for (std::size_t k = v; k <= value.size(); ++k)
                if (Match(value, k, mask, m + 1)) return true;
            return false;
        }
        if (v >= value.size()) {
            // Sets must still be well-formed where the value ran out.
            if (token == U'[') {
                // The result is ignored; the call is made for the exception alone.
                std::size_t probe = m + 1;
                InSet(mask, probe, 0);
            }
            return false;
        }
        if (token == U'[') {
            ++m;
            if (!InSet(mask, m, Folded(value[v]))) return false;
        } else {
            if (token != U'?' && Folded(token) != Folded(value[v])) return false;
            ++m;
        }
        ++v;
    }
    return v == value.size();
}

}  // namespace

bool MatchesMask(const std::string& value, const std::string& mask) {
    return Match(Utf8ToCodePoints(value), 0, Utf8ToCodePoints(mask), 0);
}

}  // namespace kv
