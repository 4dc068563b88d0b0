/*
 * Splits an SQL text at its named parameters in one left-to-right scan and joins it again with
 * whatever a backend puts in their place. ParseNamedParams copies literals, quoted names and
 * comments whole through SkipNonCode and cuts the text at each real parameter, so pieces and names
 * interleave. ParsedSql::Render joins them with the caller's marker text, and ParamNames reduces
 * the occurrences to distinct names. An unterminated quote or comment runs to the end of the text.
 */
#include "platform/db/NamedParams.h"

#include "platform/rtl/Text.h"

namespace kv::db {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Position just after the quoted run that starts at `start` (which holds the quote).
std::size_t SkipQuoted(const std::string& sql, std::size_t start, bool backslashEscapes) {
    const char quote = sql[start];
    std::size_t i = start + 1;
    while (i < sql.size()) {
        if (backslashEscapes && sql[i] == '\\') {
            // Skips the escaped character too, so the inner quote of 'it\'s' does not end the
            // literal. A final backslash steps past the end, and the return after the loop gives
            // the size instead.
            i += 2;
            continue;
        }
        if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                i += 2;  // doubled quote stands for itself
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// A PostgreSQL dollar quote: "$$" or "$tag$". Returns the position after its end, or npos when
// the "$" at `start` opens none.
std::size_t SkipDollarQuoted(const std::string& sql, std::size_t start) {
    std::size_t i = start + 1;
    while (i < sql.size() && IsNameChar(sql[i])) ++i;
    // "$1" has no closing dollar and "$1$" a tag that starts with a digit, so neither opens a
    // quote; "$$" has an empty tag and does.
    if (i >= sql.size() || sql[i] != '$' || (i > start + 1 && !IsNameStart(sql[start + 1]))) return std::string::npos;
    const std::string tag = sql.substr(start, i - start + 1);
    const std::size_t end = sql.find(tag, i + 1);
    return end == std::string::npos ? sql.size() : end + tag.size();
}

// Position after the literal, identifier or comment that starts at i, or i when none starts there.
std::size_t SkipNonCode(const std::string& sql, std::size_t i, SqlDialect dialect) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    const bool mysql = dialect == SqlDialect::MySQL;
    if (c == '\'') return SkipQuoted(sql, i, mysql);
    if (c == '"' || (mysql && c == '`')) return SkipQuoted(sql, i, false);
    if (c == '-' && next == '-') {
        const std::size_t end = sql.find('\n', i);
        return end == std::string::npos ? sql.size() : end;
    }
    if (c == '/' && next == '*') {
        const std::size_t end = sql.find("*/", i + 2);
        return end == std::string::npos ? sql.size() : end + 2;
    }
    // In "a$b$c" the dollars belong to the identifier, so one that follows a name character opens
    // nothing.
    if (c == '$' && !mysql && (i == 0 || !IsNameChar(sql[i - 1]))) {
        const std::size_t end = SkipDollarQuoted(sql, i);
        if (end != std::string::npos) return end;
    }
    return i;
}

}  // namespace

std::string ParsedSql::Render(const std::function<std::string(std::size_t, const std::string&)>& marker) const {
    // Needs a ParsedSql that ParseNamedParams filled, as a default one has no first piece.
    std::string out = pieces[0];
    for (std::size_t k = 0; k < names.size(); ++k) out += marker(k, names[k]) + pieces[k + 1];
    return out;
}

ParsedSql ParseNamedParams(const std::string& sql, SqlDialect dialect) {
    ParsedSql parsed;
    std::string piece;
    std::size_t i = 0;
    while (i < sql.size()) {
        const std::size_t skipped = SkipNonCode(sql, i, dialect);
        if (skipped != i) {
            piece.append(sql, i, skipped - i);
            i = skipped;
            continue;
        }
        if (sql[i] == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            // Both colons are taken at once; otherwise the second one in "x::int" would start a
            // parameter "int".
            piece += "::";
            i += 2;
            continue;
        }
        if (sql[i] == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1])) {
            std::size_t end = i + 1;
            while (end < sql.size() && IsNameChar(sql[end])) ++end;
            parsed.pieces.push_back(std::move(piece));
            piece.clear();
            parsed.names.push_back(sql.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        // A colon before "=" or a digit also ends up here as plain text.
        piece += sql[i++];
    }
    // Pushed even when empty, which keeps pieces one longer than names.
    parsed.pieces.push_back(std::move(piece));
    return parsed;
}

std::vector<std::string> ParamNames(const std::string& sql, SqlDialect dialect) {
    std::vector<std::string> names;
    for (const auto& name : ParseNamedParams(sql, dialect).names) {
        bool seen = false;
        for (const auto& known : names) seen = seen || LowerCase(known) == LowerCase(name);
        // The first spelling wins: ":Id" and ":ID" give "Id".
        if (!seen) names.push_back(name);
    }
    return names;
}

}  // namespace kv::db
