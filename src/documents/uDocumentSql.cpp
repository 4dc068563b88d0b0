/*
 * Reads report SQL out of a definition's XML and expands list placeholders in statements.
 * FillSqlLists asks the caller for each value, has ListItems take it apart completely, and only
 * then builds the replacement, so one bad item rejects the whole value. The work is done on a
 * copy, and the caller's statement stays unchanged when an exception is raised.
 */
#include "documents/uDocumentSql.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

bool IsPlainNumber(const std::string& s) {
    std::size_t at = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    bool digits = false, point = false;
    for (; at < s.size(); ++at) {
        if (std::isdigit(static_cast<unsigned char>(s[at])))
            digits = true;
        else if (s[at] == '.' && !point)
            point = true;
        else
            return false;
    }
    // Accepts "-1.5", ".5" and "5."; a lone sign or point has no digit and fails, as does "1e5".
    return digits;
}

// The items of a "(:name)" value: numbers and quoted texts (quotes doubled inside)
// separated by ","; nullopt for anything else.
std::optional<std::vector<std::string>> ListItems(const std::string& value) {
    // The value 7, 'it''s' gives two items: 7, and it's with one quote in front. Numbers never
    // start with a quote, so the first character tells the kinds apart.
    std::vector<std::string> items;
    std::size_t at = 0;
    for (;;) {
        while (at < value.size() && value[at] == ' ') ++at;
        std::size_t end = at;
        if (at < value.size() && value[at] == '\'') {
            std::string text;
            for (end = at + 1;; ++end) {
                if (end >= value.size()) return std::nullopt;
                if (value[end] != '\'') {
                    text.push_back(value[end]);
                } else if (end + 1 < value.size() && value[end + 1] == '\'') {
                    text.push_back('\'');
                    ++end;
                } else {
                    break;
                }
            }
            items.push_back("'" + text);  // the mark of a text item
            ++end;
        } else {
            end = std::min(value.find(',', at), value.size());
            const std::string number = Trim(value.substr(at, end - at));
            if (!IsPlainNumber(number)) return std::nullopt;
            items.push_back(number);
        }
        while (end < value.size() && value[end] == ' ') ++end;
        if (end >= value.size()) return items;
        // After an item only blanks, a comma or the end may follow, so 'a' or 1=1 is refused.
        if (value[end] != ',') return std::nullopt;
        // After a trailing comma the next round reads an empty number, which IsPlainNumber
        // refuses.
        at = end + 1;
    }
}

}  // namespace

std::vector<std::string> ReportSqlTexts(pugi::xml_node root) {
    std::vector<std::string> texts;
    for (pugi::xml_node part : root.children()) {
        // The category must match exactly, while a4 is compared without regard to case.
        if (std::string(part.attribute("cat").value()) != "sql" ||
            LowerCase(part.child("a4").text().get()) != "reportsql")
            continue;
        const pugi::xml_node text = part.child("a2");
        if (text.child("l0")) {  // written over lines
            TStringList lines;
            // Takes every child in document order; "l0" only signals this form.
            for (pugi::xml_node line : text.children()) lines.Add(line.text().get());
            texts.push_back(lines.Text());
        } else {
            texts.push_back(text.text().get());
        }
    }
    return texts;
}

std::string FillSqlLists(const std::string& sql, const TGeneralFunctions& gf, const std::string& kind,
                         const std::function<std::string(const std::string& name)>& valueOf,
                         const std::function<void(const std::string& name, const std::string& group)>& trace) {
    std::string text = sql;
    for (std::size_t open = text.find("(:"); open != std::string::npos; open = text.find("(:", open)) {
        const std::size_t close = text.find(')', open);
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 2, close - open - 2);
        const std::string value = Trim(valueOf(name));
        std::string list;
        // A blank value skips the parser, which would refuse it, and becomes (' '), since empty
        // brackets are not valid in a standard SQL "in" condition.
        if (!value.empty()) {
            const auto items = ListItems(value);
            if (!items)
                throw EDatabaseError("The value of (:" + name +
                                     ") is no list of numbers or quoted texts and cannot stand in sql");
            // For "id in (:ids)" and the value "1, 2" the result is "id in (1,2)"; the
            // placeholder's own brackets are replaced too.
            for (const std::string& item : *items)
                list += (list.empty() ? "" : ",") + (item[0] == '\'' ? gf.SqlTextLiteral(kind, item.substr(1)) : item);
        }
        const std::string group = list.empty() ? "(' ')" : "(" + list + ")";
        trace(name, group);
        // What was put in is never read again.
        text.replace(open, close - open + 1, group);
        // A text item that itself contains "(:x)" therefore stays plain text.
        open += group.size();
    }
    return text;
}

}  // namespace kv
