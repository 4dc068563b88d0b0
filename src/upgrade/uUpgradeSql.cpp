// src/upgrade/uUpgradeSql.cpp
//
// Types and functions are rewritten piece by piece outside quoted literals and
// names, so a stored document inside an INSERT keeps every byte. ALTER TABLE
// statements are then taken apart into their top-level clauses and put together
// again only when one of them needs another form; any other text keeps its spacing.
#include "upgrade/uUpgradeSql.h"

#include <cctype>
#include <functional>
#include <initializer_list>
#include <regex>
#include <vector>

#include "platform/rtl/Text.h"

namespace kv {

namespace {

constexpr auto kIcase = std::regex::ECMAScript | std::regex::icase;

// The end of the quoted piece opened at `open` (one past its closing quote; a doubled
// quote stays inside), or the end of the text when it is never closed.
std::size_t QuotedEnd(const std::string& text, std::size_t open) {
    // Example: in 'it''s' opened at 0, the quotes at 3 and 4 are skipped as a pair, the one at 6
    // closes, and 7 is returned.
    const char quote = text[open];
    std::size_t i = open + 1;
    while (i < text.size()) {
        if (text[i] != quote) {
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
            i += 2;
        } else {
            return i + 1;
        }
    }
    return text.size();
}

// `map` gets each stretch between quoted pieces on its own, possibly an empty one, so a pattern
// can't match across a literal. Callers must pass rules that work on such fragments.
std::string MapOutsideQuotes(const std::string& text, const std::function<std::string(const std::string&)>& map) {
    std::string out, code;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\'' || text[i] == '"') {
            out += map(code);
            code.clear();
            const std::size_t end = QuotedEnd(text, i);
            out.append(text, i, end - i);
            i = end;
        } else {
            code += text[i++];
        }
    }
    return out + map(code);
}

// The parts of `text` between its top-level commas (outside parentheses and quotes).
std::vector<std::string> TopLevelItems(const std::string& text) {
    // The result always has at least one item, an empty one for empty text; AlterClauses and
    // EffectOf rely on that when they take the first clause. Example: "a numeric(10,2), b text"
    // gives two items, as the comma inside the parentheses is at depth 1.
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            const std::size_t end = QuotedEnd(text, i);
            item.append(text, i, end - i);
            i = end;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            items.push_back(Trim(item));
            item.clear();
        } else {
            item += c;
        }
        ++i;
    }
    items.push_back(Trim(item));
    return items;
}

// Whether `body` is one parenthesised group, "(…)", as a whole.
bool Parenthesised(const std::string& body) {
    if (body.size() < 2 || body.front() != '(' || body.back() != ')') return false;
    int depth = 0;
    for (std::size_t i = 0; i < body.size();) {
        const char c = body[i];
        if (c == '\'' || c == '"') {
            i = QuotedEnd(body, i);
            continue;
        }
        if (c == '(') ++depth;
        // The group opened by the first character must close at the very last one. "(a) x (b)"
        // starts and ends with parentheses too, but its depth is back at 0 after "(a)", so it is
        // not one group.
        if (c == ')' && --depth == 0) return i + 1 == body.size();
        ++i;
    }
    return false;
}

std::vector<std::string> ListOf(const std::string& body) {
    return Parenthesised(body) ? TopLevelItems(body.substr(1, body.size() - 2)) : std::vector<std::string>{body};
}

// Lower-cased so that callers compare with lower-case words only; empty when the text starts with
// anything but a letter, digit or underscore, such as a parenthesis or a quote.
std::string FirstWord(const std::string& text) {
    std::size_t end = 0;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    return LowerCase(text.substr(0, end));
}

// Expects text without leading blanks, which TopLevelItems delivers by trimming; with a leading
// blank the first word would be empty and nothing would be cut off.
std::string AfterFirstWord(const std::string& text) { return Trim(text.substr(FirstWord(text).size())); }

bool StartsWithAnyWord(const std::string& text, std::initializer_list<const char*> words) {
    const std::string first = FirstWord(text);
    for (const char* word : words)
        if (first == word) return true;
    return false;
}

// One top-level clause of an ALTER TABLE: its action word and what follows it. A
// clause without an action word continues the one before ("add a T, b T").
struct Clause {
    std::string action;
    std::string body;
    bool continued = false;
};

// Group 1 is the head up to and including the blanks after the table name, group 2 all clauses
// without trailing blanks. [\s\S] stands in for the dot, which stops at line breaks in ECMAScript
// patterns.
const std::regex& AlterHead() {
    static const std::regex head(R"(^(\s*alter\s+table\s+[^\s(]+\s+)([\s\S]*?)\s*$)", kIcase);
    return head;
}

// "add a text, b text" gives {add, "a text"} and {add, "b text", continued}: the action is carried
// forward until another action word appears. Items before the first action word get an empty
// action, which AlterClauses takes as a sign to leave the statement alone.
std::vector<Clause> ClausesOf(const std::string& rest) {
    std::vector<Clause> clauses;
    std::string action;
    for (const std::string& item : TopLevelItems(rest)) {
        if (StartsWithAnyWord(item, {"add", "modify", "drop", "alter", "rename"})) {
            action = FirstWord(item);
            clauses.push_back({action, AfterFirstWord(item), false});
        } else {
            clauses.push_back({action, item, true});
        }
    }
    return clauses;
}

// Writes one clause per column, each with its own action word, as PostgreSQL and MySQL don't take
// Oracle's grouped form. "modify (a varchar(20), b text)" becomes "alter column a type
// varchar(20)" and "alter column b type text" for PostgreSQL, "modify column a varchar(20)" and
// "modify column b text" for MySQL.
void AppendClause(std::vector<std::string>& out, const Clause& clause, TSqlForm form) {
    if (clause.action == "add") {
        for (const std::string& column : ListOf(clause.body)) out.push_back("add " + column);
    } else if (clause.action == "drop" && Parenthesised(clause.body)) {
        for (const std::string& column : ListOf(clause.body)) out.push_back("drop column " + column);
    } else if (clause.action == "modify") {
        for (std::string column : ListOf(clause.body)) {
            if (FirstWord(column) == "column") column = AfterFirstWord(column);
            // The name ends at the first blank or parenthesis; what follows is passed on whole as
            // the type.
            const std::size_t gap = column.find_first_of(" \t\r\n(");
            const std::string name = column.substr(0, gap);
            const std::string type = gap == std::string::npos ? "" : Trim(column.substr(gap));
            out.push_back(form == TSqlForm::PostgreSQL ? "alter column " + name + " type " + type
                                                       : "modify column " + name + " " + type);
        }
    } else {
        out.push_back(clause.action + " " + clause.body);
    }
}

std::string AlterClauses(const std::string& sql, TSqlForm form) {
    std::smatch m;
    if (!std::regex_match(sql, m, AlterHead())) return sql;
    const std::vector<Clause> clauses = ClausesOf(m[2].str());
    bool reshaped = false;
    for (const Clause& c : clauses)
        reshaped = reshaped || c.continued || c.action == "modify" ||
                   ((c.action == "add" || c.action == "drop") && Parenthesised(c.body));
    // Returning the input itself, not a rebuilt text, is what keeps the spacing of statements that
    // need no other form.
    if (!reshaped || clauses.front().action.empty()) return sql;
    std::vector<std::string> out;
    for (const Clause& c : clauses) AppendClause(out, c, form);
    std::string text = m[1].str();
    for (std::size_t i = 0; i < out.size(); ++i) text += (i ? ", " : "") + out[i];
    return text;
}

struct Rule {
    std::regex pattern;
    const char* replacement;
};

// MySQL's BLOB holds 64 KB; the blob columns of the upgrade hold whole templates, images
// and scripts.
const Rule& LongBlobRule() {
    // The word boundaries keep an existing longblob from matching, so applying the rule twice
    // changes nothing more.
    static const Rule rule{std::regex(R"(\bblob\b)", kIcase), "longblob"};
    return rule;
}

std::string Applied(const std::string& code, const Rule& rule) {
    return std::regex_replace(code, rule.pattern, rule.replacement);
}

// The rules run in list order, each on the result of the one before, so the sized varchar2 must
// come ahead of the bare one: "varchar2(20 byte)" becomes "varchar(20)", whereas the bare rule
// first would leave "varchar(20 byte)". Both lists are built once, on the first call, and live as
// long as the program, so the returned reference stays valid.
const std::vector<Rule>& TypeRules(TSqlForm form) {
    static const std::vector<Rule> shared = {
        {std::regex(R"(\bvarchar2\s*\(\s*(\d+)\s*(?:byte|char)?\s*\))", kIcase), "varchar($1)"},
        {std::regex(R"(\bvarchar2\b)", kIcase), "varchar"},
        {std::regex(R"(\bn?varchar\s*\(\s*max\s*\))", kIcase), "text"},
        {std::regex(R"(\bnumber\b)", kIcase), "numeric"},
        {std::regex(R"(\bn?clob\b)", kIcase), "text"},
        {std::regex(R"(\bnvl\s*\()", kIcase), "coalesce("},
    };
    static const std::vector<Rule> postgres = [] {
        std::vector<Rule> rules = shared;
        rules.push_back({std::regex(R"(\blongtext\b)", kIcase), "text"});
        rules.push_back({std::regex(R"(\bblob\b)", kIcase), "bytea"});
        // Oracle's DATE carries a time of day to the second, which PostgreSQL's date would lose.
        // As an underscore counts as a word character, names like to_date are not touched.
        rules.push_back({std::regex(R"(\bdate\b)", kIcase), "timestamp(0)"});
        rules.push_back({std::regex(R"(\bnomaxvalue\b)", kIcase), "no maxvalue"});
        rules.push_back({std::regex(R"(\s*\bnocache\b)", kIcase), ""});
        return rules;
    }();
    static const std::vector<Rule> mysql = [] {
        std::vector<Rule> rules = shared;
        rules.push_back({std::regex(R"(\bdate\b)", kIcase), "datetime"});
        rules.push_back(LongBlobRule());
        return rules;
    }();
    return form == TSqlForm::PostgreSQL ? postgres : mysql;
}

// Oracle allows DELETE without FROM: "delete t where a = 1" becomes "delete from t where a = 1".
// The pattern is anchored, so only a statement that begins with delete is changed.
std::string DeleteWithFrom(const std::string& sql) {
    static const std::regex bare(R"(^(\s*delete)\s+(?!from\b))", kIcase);
    return std::regex_replace(sql, bare, "$1 from ", std::regex_constants::format_first_only);
}

}  // namespace

// Types first, then the ALTER TABLE form, so the clauses are put together from translated types.
// "alter table t modify (a varchar2(20 byte))" first becomes "alter table t modify (a
// varchar(20))", then for PostgreSQL "alter table t alter column a type varchar(20)".
std::string TranslateOracleText(const std::string& oracleText, TSqlForm form) {
    const std::vector<Rule>& rules = TypeRules(form);
    const std::string typed = MapOutsideQuotes(oracleText, [&rules](const std::string& code) {
        std::string text = code;
        for (const Rule& rule : rules) text = Applied(text, rule);
        return text;
    });
    return DeleteWithFrom(AlterClauses(typed, form));
}

// Applies the blob rule alone, for text that needs none of the Oracle rewriting.
std::string WithLongBlobs(const std::string& mysqlText) {
    return MapOutsideQuotes(mysqlText, [](const std::string& code) { return Applied(code, LongBlobRule()); });
}

// The answer is the key into the code tables of IsKnownRerun, so naming an effect here decides
// which refusals are forgiven. Whatever is not clearly a single effect must stay Other.
TStatementEffect EffectOf(const std::string& sql) {
    static const std::regex creates(
        R"(^\s*create\s+(or\s+replace\s+)?(unique\s+)?(table|sequence|index|view|function|procedure|trigger)\b)",
        kIcase);
    static const std::regex drops(R"(^\s*drop\s+(table|sequence|index|view|function|procedure|trigger)\b)", kIcase);
    static const std::regex inserts(R"(^\s*insert\b)", kIcase);
    if (std::regex_search(sql, creates)) return TStatementEffect::Creates;
    if (std::regex_search(sql, drops)) return TStatementEffect::DropsObject;
    if (std::regex_search(sql, inserts)) return TStatementEffect::InsertsRow;
    std::smatch m;
    if (!std::regex_match(sql, m, AlterHead())) return TStatementEffect::Other;
    const std::vector<Clause> clauses = ClausesOf(m[2].str());
    // With several clauses, a refusal over one says nothing of the rest: if column a of "add a
    // text, b text" exists, b may still be missing. Such a statement is therefore not given an
    // effect.
    if (clauses.size() != 1) return TStatementEffect::Other;
    const Clause& clause = clauses.front();
    if (clause.action == "add") {
        if (StartsWithAnyWord(clause.body, {"constraint", "primary", "unique", "foreign", "check"}))
            return TStatementEffect::AddsConstraint;
        // The same caution applies to the grouped form: "add (a text)" adds a column, "add (a
        // text, b text)" is Other.
        return ListOf(clause.body).size() == 1 ? TStatementEffect::AddsColumn : TStatementEffect::Other;
    }
    if (clause.action == "drop") {
        if (StartsWithAnyWord(clause.body, {"constraint", "primary", "foreign", "index", "key"}))
            return TStatementEffect::DropsConstraint;
        // Accepts "drop column a" and "drop (a)" alike, while "drop (a, b)" has two items and
        // falls through to Other.
        if (FirstWord(clause.body) == "column" || ListOf(clause.body).size() == 1) return TStatementEffect::DropsColumn;
        return TStatementEffect::Other;
    }
    if (clause.action == "rename" && FirstWord(clause.body) == "column") return TStatementEffect::RenamesColumn;
    return TStatementEffect::Other;
}

// `table` is written only when the answer is true. The name keeps its case but loses a schema
// prefix: "s.t1" gives "t1".
bool CreatesTable(const std::string& sql, std::string& table) {
    static const std::regex head(R"(^\s*create\s+table\s+([^\s(]+))", kIcase);
    std::smatch m;
    if (!std::regex_search(sql, m, head)) return false;
    table = m[1].str();
    table = table.substr(table.find('.') == std::string::npos ? 0 : table.rfind('.') + 1);
    return true;
}

// Recognises both "add (a text, b text)" and "add a text, b text", the latter because a continued
// clause inherits the action add. One clause of another action, or one that adds a constraint,
// makes the whole answer false. `table` and `columns` are touched only on success.
bool AddsSeveralColumns(const std::string& sql, std::string& table, std::vector<std::string>& columns) {
    static const std::regex head(R"(^\s*alter\s+table\s+([^\s(]+)\s)", kIcase);
    std::smatch m, t;
    if (!std::regex_match(sql, m, AlterHead()) || !std::regex_search(sql, t, head)) return false;
    std::vector<std::string> names;
    for (const Clause& clause : ClausesOf(m[2].str())) {
        if (clause.action != "add" ||
            StartsWithAnyWord(clause.body, {"constraint", "primary", "unique", "foreign", "check"}))
            return false;
        for (std::string column : ListOf(clause.body)) {
            if (FirstWord(column) == "column") column = AfterFirstWord(column);
            names.push_back(column.substr(0, column.find_first_of(" \t\r\n(")));
        }
    }
    // A single added column is not this case; EffectOf already classes it as AddsColumn.
    if (names.size() < 2) return false;
    table = t[1].str();
    columns = std::move(names);
    return true;
}

// The Oracle text in the types MS SQL and MySQL share; `longText` stands for Nclob.
std::string CommonText(const std::string& oracle, const std::string& longText) {
    // Again the sized varchar2 pattern precedes the bare one, so that the byte word is dropped
    // together with the size it follows.
    static const struct {
        std::regex pattern;
        const char* replacement;
    } rules[] = {
        {std::regex(R"(\bvarchar2\s*\((\d+)\s*byte\))", std::regex::icase), "varchar($1)"},
        {std::regex(R"(\bvarchar2\b)", std::regex::icase), "varchar"},
        {std::regex(R"(\bnumber\b)", std::regex::icase), "numeric"},
        {std::regex(R"(\bdate\b)", std::regex::icase), "datetime"},
    };
    std::string text = oracle;
    for (const auto& rule : rules) text = std::regex_replace(text, rule.pattern, rule.replacement);
    // `longText` serves as a regex replacement, so a dollar sign in it would be read as a
    // reference to the match.
    return std::regex_replace(text, std::regex(R"(\bnclob\b)", std::regex::icase), longText);
}

std::string QuoteReservedForMySql(const std::string& text) {
    static const std::regex reserved(R"(\bcondition\b)", kIcase);
    // $& is the matched word itself, so its case survives: "Condition text" becomes "`Condition`
    // text". Word boundaries leave longer names such as conditions alone.
    return MapOutsideQuotes(text, [](const std::string& code) { return std::regex_replace(code, reserved, "`$&`"); });
}

}  // namespace kv
