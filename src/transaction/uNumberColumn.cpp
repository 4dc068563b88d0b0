// Numbers by their digits (see uNumberColumn.h).
#include "transaction/uNumberColumn.h"

namespace kv {

bool PlainDecimalToStr(std::string_view text, char separator, std::string& out) {
    const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    const std::size_t wholeEnd = point == std::string_view::npos ? text.size() : point;
    if (wholeEnd == sign) return false;
    for (std::size_t i = sign; i < text.size(); ++i)
        if ((text[i] < '0' || text[i] > '9') && i != point) return false;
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
    if (point < end) result[result.size() - (end - point)] = separator;
    out = std::move(result);
    return true;
}

bool ExactNumberText(const TXField& column, const TFormatSettings& fs, std::string& out) {
    const bool digits = column.DataType == db::ColumnType::Decimal || column.DataType == db::ColumnType::Integer;
    return digits && PlainDecimalToStr(column.value, fs.DecimalSeparator, out);
}

}  // namespace kv
