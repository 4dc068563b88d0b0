// Literal values that generated INSERT and UPDATE texts carry: texts quoted per
// database kind and numbers checked and rewritten in the form every kind reads.
// Values from import files reach SQL text this way, so nothing in a value may
// end its literal, start a new line, or mean anything to an escape rule.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

char SqlDecimalSeparator(const std::string& LocDecimalSeparator) {
    return LocDecimalSeparator.size() == 1 ? LocDecimalSeparator[0] : '.';
}

bool NeedsCharCode(char c) { return c == '\r' || c == '\n' || c == '\t' || c == '\\'; }

// How one kind writes a character by its code and joins pieces into one text.
struct TextJoin {
    std::string codeFunction;  // "chr(" …
    std::string codeSuffix;    // ")" or " using utf8mb4)"
    std::string separator;     // "||", "+", "&", or "," inside concat(…)
    bool concatCall = false;
};

TextJoin JoinFor(const std::string& dbtype, const std::string& unicodePrefix) {
    if (dbtype == "ms sql") return {unicodePrefix.empty() ? "char(" : "nchar(", ")", "+", false};
    if (dbtype == "mysql" || dbtype == "mariadb") return {"char(", " using utf8mb4)", ",", true};
    if (dbtype == "access") return {"chr(", ")", "&", false};
    return {"chr(", ")", "||", false};  // postgre, oracle
}

// A decimal without exponent, as TryStrToFloat reads it (blanks around, a sign, digits
// on either side of the separator). Short enough that it lies well inside the range of
// a double, so reading it could not fail either.
bool IsShortPlainDecimal(std::string_view text, char separator) {
    if (text.size() > 300) return false;
    std::size_t i = 0;
    const auto skipDigits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = skipDigits();
    if (i < text.size() && text[i] == separator) {
        ++i;
        digits += skipDigits();
    }
    while (i < text.size() && text[i] == ' ') ++i;
    return digits > 0 && i == text.size();
}

// Digits with an optional "-" before them and an optional point between them: the
// form most numbers of an import have, which is its own literal when the separator is
// the point. As short as IsShortPlainDecimal asks, so that it is read as a number too.
bool IsOwnLiteral(std::string_view text) {
    TDecimalParts parts;
    return text.size() <= 300 && SplitPlainDecimal(text, '.', parts);
}

// The items of a list at its commas outside quotes and parentheses, blanks around each
// taken off; none when a quote or a parenthesis is left open.
std::vector<std::string_view> TopLevelItems(std::string_view list) {
    std::vector<std::string_view> items;
    bool quoted = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        const char c = i < list.size() ? list[i] : ',';
        if (c == '\'') quoted = !quoted;
        const bool end = i == list.size();
        if (end && (quoted || depth != 0)) return {};
        if (quoted) continue;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c != ',' || depth != 0) continue;
        std::string_view item = list.substr(start, i - start);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        items.push_back(item);
        start = i + 1;
    }
    return items;
}

bool TakeText(std::string_view& rest, std::string_view piece) {
    if (rest.substr(0, piece.size()) != piece) return false;
    rest.remove_prefix(piece.size());
    return true;
}

// The text a literal of the kind's joined form stands for: quoted pieces and character
// codes joined by the kind's separator (inside concat(…) on MySQL). What it reads is
// checked by writing it again, so it need not refuse every form it was not written in.
std::optional<std::string> ReadTextLiteral(std::string_view item, const TextJoin& join, const std::string& prefix) {
    std::string text;
    std::string_view rest = item;
    const bool call = join.concatCall && TakeText(rest, "concat(");
    if (call && !rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    const std::string_view separator = call ? std::string_view(",") : std::string_view(join.separator);
    for (;;) {
        TakeText(rest, prefix);
        if (TakeText(rest, "'")) {
            for (;;) {
                const std::size_t quote = rest.find('\'');
                if (quote == std::string_view::npos) return std::nullopt;
                text.append(rest.substr(0, quote));
                rest.remove_prefix(quote + 1);
                if (!TakeText(rest, "'")) break;
                text.push_back('\'');
            }
        } else if (TakeText(rest, join.codeFunction)) {
            std::size_t digits = 0;
            while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
            if (digits == 0) return std::nullopt;
            text.push_back(static_cast<char>(std::stoi(std::string(rest.substr(0, digits)))));
            rest.remove_prefix(digits);
            if (!TakeText(rest, join.codeSuffix)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (rest.empty()) return text;
        if (!TakeText(rest, separator)) return std::nullopt;
    }
}

}  // namespace

std::string SqlTextLiteral(const std::string& dbtype, const std::string& unicodePrefix, const std::string& S) {
    // Most texts have no character to write by its code: they are one quoted piece.
    if (std::none_of(S.begin(), S.end(), NeedsCharCode)) return unicodePrefix + QuotedStr(S);
    const TextJoin join = JoinFor(dbtype, unicodePrefix);
    std::vector<std::string> pieces;
    std::string run;
    for (char c : S) {
        if (!NeedsCharCode(c)) {
            run += c;
            continue;
        }
        if (!run.empty()) pieces.push_back(unicodePrefix + QuotedStr(run));
        run.clear();
        pieces.push_back(join.codeFunction + IntToStr(static_cast<unsigned char>(c)) + join.codeSuffix);
    }
    if (!run.empty() || pieces.empty()) pieces.push_back(unicodePrefix + QuotedStr(run));
    if (pieces.size() == 1) return pieces.front();
    std::string joined;
    for (const std::string& piece : pieces) joined += (joined.empty() ? "" : join.separator) + piece;
    return join.concatCall ? "concat(" + joined + ")" : joined;
}

std::vector<std::string> SqlTextForms(const std::string& S) {
    if (S.find_first_of(std::string_view("\\\r\n\t'\"\0\x1a", 8)) == std::string::npos) return {S};
    std::vector<std::string> forms{S};
    // A literal's inside, as it stands within a longer text's literal too.
    const auto inside = [](const std::string& literal, const std::string& prefix) {
        std::string_view body = literal;
        if (TakeText(body, "concat(")) body.remove_suffix(1);
        TakeText(body, prefix + "'");
        if (!body.empty() && body.back() == '\'') body.remove_suffix(1);
        return std::string(body);
    };
    const std::pair<const char*, const char*> writers[] = {
        {"postgre", ""}, {"ms sql", ""}, {"ms sql", "N"}, {"mysql", ""}, {"access", ""}};
    for (const auto& [kind, prefix] : writers) forms.push_back(inside(SqlTextLiteral(kind, prefix, S), prefix));
    // The MySQL client's escapes, which the server's messages quote back: under
    // NO_BACKSLASH_ESCAPES it only doubles the apostrophe, otherwise it writes these.
    forms.push_back(StringReplace(S, "'", "''", rfReplaceAll));
    std::string escaped;
    for (char c : S) {
        switch (c) {
            case '\0': escaped += "\\0"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\x1a': escaped += "\\Z"; break;
            case '\\': case '\'': case '"': escaped += '\\'; escaped += c; break;
            default: escaped += c;
        }
    }
    forms.push_back(std::move(escaped));
    return forms;
}

std::string TGeneralFunctions::SqlTextLiteral(const std::string& dbtype, const std::string& S) const {
    return kv::SqlTextLiteral(dbtype, MsSql_Unicode_Char, S);
}

bool TGeneralFunctions::IsSqlTextLiteralList(const std::string& dbtype, const std::string& S) const {
    const TextJoin join = JoinFor(dbtype, MsSql_Unicode_Char);
    const std::vector<std::string_view> items = TopLevelItems(S);
    if (items.empty()) return false;
    for (std::string_view item : items) {
        const std::optional<std::string> text = ReadTextLiteral(item, join, MsSql_Unicode_Char);
        if (!text || SqlTextLiteral(dbtype, *text) != item) return false;
    }
    return true;
}

// Called for every numeric value of an import: the settings (names of months and days
// among them) are copied only when the session's separator differs from theirs.
bool TGeneralFunctions::IsSqlNumber(const std::string& value) const {
    const char separator = SqlDecimalSeparator(LocDecimalSeparator);
    if (IsShortPlainDecimal(value, separator)) return true;
    double parsed = 0;
    if (separator == FormatSettings.DecimalSeparator) return TryStrToFloat(value, parsed, FormatSettings);
    TFormatSettings fs = FormatSettings;
    fs.DecimalSeparator = separator;
    return TryStrToFloat(value, parsed, fs);
}

bool TGeneralFunctions::TrySqlNumber(const std::string& value, std::string& literal) const {
    const char separator = SqlDecimalSeparator(LocDecimalSeparator);
    if (separator == '.' && IsOwnLiteral(value)) {
        if (&literal != &value) literal = value;
        return true;
    }
    if (!IsSqlNumber(value)) return false;
    // Rewritten from the text, not from the double, so that no digit is lost.
    std::string text = Trim(value);
    if (const std::size_t at = text.find(separator); at != std::string::npos) text[at] = '.';
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.erase(0, 1);
    if (!text.empty() && text[0] == '.') text.insert(0, "0");
    const std::size_t point = text.find('.');
    if (point != std::string::npos && (point + 1 == text.size() || text[point + 1] == 'e' || text[point + 1] == 'E'))
        text.erase(point, 1);
    literal = negative ? "-" + text : std::move(text);
    return true;
}

}  // namespace kv
