// Numbers by their digits (see uNumberColumn.h).
#include "transaction/uNumberColumn.h"

#include <algorithm>

namespace kv {

// Checks the whole text before building anything, then narrows it from both ends by index; the
// result is assigned only at the end.
bool PlainDecimalToStr(std::string_view text, char separator, std::string& out) {
    const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    const std::size_t wholeEnd = point == std::string_view::npos ? text.size() : point;
    if (wholeEnd == sign) return false;
    // Only the first point is exempt, so a second one fails here; a trailing point ("5.") passes
    // and is dropped below.
    for (std::size_t i = sign; i < text.size(); ++i)
        if ((text[i] < '0' || text[i] > '9') && i != point) return false;
    // Stops at the last whole digit, so "000" still yields "0".
    std::size_t first = sign;
    while (first + 1 < wholeEnd && text[first] == '0') ++first;
    std::size_t end = text.size();
    if (point != std::string_view::npos) {
        while (end > point + 1 && text[end - 1] == '0') --end;
        if (end == point + 1) end = point;
    }
    const std::string_view digits = text.substr(first, end - first);
    std::string result;
    result.reserve(digits.size() + 1);
    if (sign && digits.find_first_of("123456789") != std::string_view::npos) result += '-';
    result.append(digits);
    // Counted from the end, because the sign and dropped zeros shift the front: "-0012.500" gives
    // "-12.5", whose point is 2 from the end.
    if (point < end) result[result.size() - (end - point)] = separator;
    out = std::move(result);
    return true;
}

// Rounds whole part and kept decimals as one digit string without a point, so a carry crosses
// between them unaided.
std::string PlainDecimalRounded(const TDecimalParts& parts, int decimals, char separator) {
    const std::size_t kept = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
    const std::string_view fraction = parts.fraction;
    std::string digits(parts.whole);
    digits.append(fraction.substr(0, kept)).append(kept - std::min(kept, fraction.size()), '0');
    if (fraction.size() > kept && !digits.empty()) {
        const char next = fraction[kept];
        const bool pastHalf = fraction.find_first_not_of('0', kept + 1) != std::string_view::npos;
        const bool odd = (digits.back() - '0') % 2 == 1;
        if (next > '5' || (next == '5' && (pastHalf || odd))) {
            // "9.996" to two places: "999" turns to "000", then "1000", read as "10.00".
            std::size_t at = digits.size();
            while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
            if (at == 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[at - 1];
        }
    }
    // Taken after rounding, since a carry may have lengthened the whole part.
    const std::size_t wholeEnd = digits.size() - kept;
    // Keeps at least one whole digit: "000.50" starts at its third zero.
    const std::size_t first = std::min(digits.find_first_not_of('0'), wholeEnd > 0 ? wholeEnd - 1 : 0);
    // Tested on the rounded digits, so "-0.004" to two places loses its sign.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string result = parts.negative && !zero ? "-" : "";
    result.append(wholeEnd > first ? std::string_view(digits).substr(first, wholeEnd - first) : "0");
    if (kept > 0) result.append(1, separator).append(std::string_view(digits).substr(wholeEnd));
    return result;
}

bool ExactNumberText(const TXField& column, const TFormatSettings& fs, std::string& out) {
    const bool digits = column.DataType == db::ColumnType::Decimal || column.DataType == db::ColumnType::Integer;
    return digits && PlainDecimalToStr(column.value, fs.DecimalSeparator, out);
}

}  // namespace kv
