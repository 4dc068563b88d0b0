#include "expr/UParse_decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace kv {

namespace {

constexpr int kMostPlaces = 8;
constexpr double kPowersOfTen[kMostPlaces + 1] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
constexpr std::uint64_t kIntegerPowersOfTen[kMostPlaces + 1] = {1,      10,      100,      1000,     10000,
                                                                100000, 1000000, 10000000, 100000000};
// Below 10^15 digits the interval of reals that round to one double is narrower than
// one step of the last place, so at most one decimal of k places reads back as the value.
constexpr double kDigitsLimit = 1e15;

constexpr int kMostReadDigits = 15;
constexpr double kReadTens[kMostReadDigits + 1] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

bool ReadShortDecimal(std::string_view text, char separator, double& value) {
    std::uint64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false, negative = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++count > kMostReadDigits) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (point) ++decimals;
        } else if (c == separator && !point) {
            point = true;
        } else if (c == '-' && i == 0) {
            negative = true;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    const double magnitude = static_cast<double>(digits) / kReadTens[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
}

bool WriteShortDecimal(double value, char separator, std::string& out) {
    for (int places = 0; places <= kMostPlaces; ++places) {
        const double scaled = value * kPowersOfTen[places];
        if (!(std::fabs(scaled) < kDigitsLimit)) return false;
        const double whole = std::nearbyint(scaled);
        // Both operands are exact, so the quotient is the double nearest to the decimal.
        if (whole / kPowersOfTen[places] != value) continue;

        auto digits = static_cast<std::uint64_t>(std::fabs(whole));
        int decimals = places;
        while (decimals > 0 && digits % 10 == 0) {
            digits /= 10;
            --decimals;
        }
        char buffer[24];
        char* at = buffer;
        if (whole < 0) *at++ = '-';
        at = std::to_chars(at, buffer + sizeof buffer, digits / kIntegerPowersOfTen[decimals]).ptr;
        if (decimals > 0) {
            *at++ = separator;
            const std::uint64_t fraction = digits % kIntegerPowersOfTen[decimals];
            // Leading zeros of the fraction, then its digits.
            for (std::uint64_t p = kIntegerPowersOfTen[decimals - 1]; p > 1 && fraction < p; p /= 10) *at++ = '0';
            at = std::to_chars(at, buffer + sizeof buffer, fraction).ptr;
        }
        out.assign(buffer, at);
        return true;
    }
    return false;
}

// Within these bounds the 15 digits reach no further than the mask's 22 places and the
// mask writes no exponent.
bool WriteFifteenDigits(double value, char separator, std::string& out) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < kDigitsLimit)) return false;
    // "[-]d.dddddddddddddde±xx"
    char written[32];
    const auto [end, error] =
        std::to_chars(written, written + sizeof written, value, std::chars_format::scientific, 14);
    if (error != std::errc()) return false;
    const char* mark = std::find(written, end, 'e');
    int exponent = 0;
    if (mark == end || std::from_chars(mark + 1 + (mark[1] == '+'), end, exponent).ec != std::errc()) return false;
    const char* first = written + (value < 0 ? 1 : 0);
    char digits[16];
    int count = 0;
    for (const char* c = first; c < mark; ++c)
        if (*c != '.') digits[count++] = *c;
    while (count > 1 && digits[count - 1] == '0') --count;

    char text[48];
    char* at = text;
    if (value < 0) *at++ = '-';
    if (exponent < 0) {
        *at++ = '0';
        *at++ = separator;
        for (int zero = 1; zero < -exponent; ++zero) *at++ = '0';
        at = std::copy(digits, digits + count, at);
    } else {
        const int whole = exponent + 1;
        for (int i = 0; i < whole; ++i) *at++ = i < count ? digits[i] : '0';
        if (count > whole) {
            *at++ = separator;
            at = std::copy(digits + whole, digits + count, at);
        }
    }
    out.assign(text, at);
    return true;
}

}  // namespace kv
