// The SQL lookups of the evaluator: firesql keeps a named cursor for a select,
// sqlget and findrecord read it, getdelimitedstr joins a column of a select.
// Variables reach the SQL text as ":name" parameters, or as "{name}" written
// into the text; a value written into the text can never end a quoted literal
// (a literal that holds one is rebuilt by the quoting helper of the database
// kind, which no quote or backslash escapes) or add words to the statement.
//
//   firesql(name, sql) ──▶ QueryList["Expr_" + name] ──ReplaceParams──▶ open / execsql
//   sqlget / findrecord ──▶ the kept cursor's current row
#include <algorithm>
#include <cctype>

#include "expr/UParse_builtins.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

namespace {

const char kLookupFailed[] = "Unable to Evaluate an expression : SQLGet";

bool IsNumberText(const std::string& s) {
    std::size_t at = s[0] == '-' || s[0] == '+' ? 1 : 0;
    bool digits = false, point = false;
    for (; at < s.size(); ++at) {
        const char c = s[at];
        if (std::isdigit(static_cast<unsigned char>(c))) digits = true;
        else if (c == '.' && !point) point = true;
        else return false;
    }
    return digits;
}

// A column or table name, possibly with its schema: letters, digits and "_", not starting with a digit.
bool IsNameText(const std::string& s) {
    bool start = true;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '.' && !start) {
            start = true;
            continue;
        }
        if (!(std::isalpha(u) || c == '_' || (!start && std::isdigit(u)))) return false;
        start = false;
    }
    return !start;
}

bool StartsWithWord(const std::string& text, const std::string& lowerWord) {
    return LowerCase(text.substr(0, lowerWord.size())) == lowerWord;
}

std::unique_ptr<TXDS> MakeDataset(TEVAL& ev, const std::string& name, const std::string& clientName) {
    TDBManager* manager = ev.Database();
    auto ds = std::make_unique<TXDS>(name, manager ? manager->Connection : nullptr, &ev.Session());
    // The dataset reads its rows through its own query; a buffered copy would only
    // duplicate them, since the cursor is walked on the connection that filled it.
    ds->CDSName = clientName;
    return ds;
}

}  // namespace

std::string SqlMacroValue(const std::string& name, const std::string& value) {
    if (!value.empty() && !IsNumberText(value) && !IsNameText(value))
        throw Exception("The value of {" + name + "} is neither a number nor a name and cannot stand in sql");
    return value;
}

std::string SqlMacroNumber(const TGeneralFunctions& gf, const std::string& name, const std::string& value) {
    if (Trim(value).empty()) return "0";
    std::string literal;
    if (!gf.TrySqlNumber(value, literal))
        throw Exception("The value of {" + name + "} is not a number and cannot stand in sql");
    return literal;
}

namespace {

// One literal of the author's from its opening quote at `at`: copied as written, or rebuilt
// when it holds a macro. `at` ends behind it; false when it holds a macro and never closes.
bool TakeLiteral(const std::string& text, std::size_t& at, const TSqlMacroWriters& writers, bool& stopped,
                 std::string& out) {
    const std::size_t start = at;
    std::string content;
    bool macro = false;
    std::size_t pos = at + 1;
    for (;;) {
        if (pos >= text.size()) {
            if (macro) return false;
            out += text.substr(start);
            at = text.size();
            return true;
        }
        const char c = text[pos];
        if (c == '\'' && pos + 1 < text.size() && text[pos + 1] == '\'') {
            content.push_back('\'');
            pos += 2;
        } else if (c == '\'') {
            ++pos;
            break;
        } else if (c == '{' && !stopped) {
            const std::size_t close = text.find('}', pos);
            if (close == std::string::npos) {
                if (!writers.unclosedStops) return false;
                stopped = true;
                continue;
            }
            const std::optional<std::string> value = writers.quoted(text.substr(pos + 1, close - pos - 1));
            if (!value) {
                stopped = true;
                continue;
            }
            content += *value;
            macro = true;
            pos = close + 1;
        } else {
            content.push_back(c);
            ++pos;
        }
    }
    out += macro ? writers.literal(content) : text.substr(start, pos - start);
    at = pos;
    return true;
}

}  // namespace

bool RebuildSqlMacros(const std::string& text, const TSqlMacroWriters& writers, std::string& out) {
    out.clear();
    bool stopped = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\'') {
            if (!TakeLiteral(text, at, writers, stopped, out)) return false;
            continue;
        }
        if (c == '{' && !stopped) {
            const std::size_t close = text.find('}', at);
            if (close == std::string::npos && !writers.unclosedStops) return false;
            const std::optional<std::string> value =
                close == std::string::npos ? std::nullopt : writers.bare(text.substr(at + 1, close - at - 1));
            if (value) {
                out += *value;
                at = close + 1;
                continue;
            }
            stopped = true;
        }
        out.push_back(c);
        ++at;
    }
    return true;
}

std::string TEVAL::ReplaceBraces(const std::string& text) {
    const std::string kind = db && db->Connection ? LowerCase(db->Connection->DbType) : "";
    TSqlMacroWriters writers;
    writers.bare = [this](const std::string& name) { return SqlMacroValue(name, GetVarValue(name)); };
    writers.quoted = [this](const std::string& name) { return GetVarValue(name); };
    writers.literal = [this, &kind](const std::string& literal) { return gf.SqlTextLiteral(kind, literal); };
    std::string out;
    if (!RebuildSqlMacros(text, writers, out)) throw Exception("Invalid sql " + text);
    return out;
}

void TEVAL::ReplaceParams(TXDS& Q) {
    if (Q.SqlText().find('{') != std::string::npos) Q.SetSqlText(ReplaceBraces(Q.SqlText()));
    db::Query& query = Q.Q();
    for (int i = 0; i < query.ParamCount(); ++i) {
        const std::string name = query.ParamName(i);
        std::string value = GetVarValue(name);
        if (value.empty() && LastVarType == "n") value = "0";
        query.SetParam(i, db::Value::Text(value));
    }
}

TXDS* TEVAL::FindCursor(const std::string& name) const {
    for (const auto& ds : QueryList)
        if (ds->Name() == "Expr_" + name) return ds.get();
    return nullptr;
}

void TEVAL::DropCursor(TXDS* ds) {
    std::erase_if(QueryList, [ds](const std::unique_ptr<TXDS>& kept) { return kept.get() == ds; });
}

std::string TEVAL::Lpad(const std::string& str, int Width, char padChar) const {
    return StringOfChar(padChar ? padChar : ' ', Width - static_cast<int>(str.size())) + str;
}

std::string TEVAL::Rpad(const std::string& str, int Width, char padChar) const {
    return str + StringOfChar(padChar ? padChar : ' ', Width - static_cast<int>(str.size()));
}

namespace builtin {

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, const std::string& name, const TParamArray& p)

KV_BUILTIN(FireSql) {
    std::string sql = kv::Trim(p[1]);
    const std::string client = "Parse_FireSQL_" + p[0];
    const bool select = StartsWithWord(sql, "select");
    std::unique_ptr<TXDS> temporary;
    TXDS* ds = ev.FindCursor(p[0]);
    if (!ds) {
        auto made = MakeDataset(ev, "Expr_" + p[0], client);
        ds = made.get();
        if (select) ev.QueryList.push_back(std::move(made));
        else temporary = std::move(made);
    }
    ds->close();
    bool rewrittenCall = false;
    if (ds->Connection && ds->Connection->DbType == "postgre" && StartsWithWord(sql, "call")) {
        sql = "select " + sql.substr(4);
        rewrittenCall = true;
    }
    ds->CDSName = client;
    ds->SetSqlText(sql);
    ev.ReplaceParams(*ds);
    if (ev.Session().RemoteLogin || (select && !rewrittenCall)) ds->open();
    else ds->execsql();
    if (!select || rewrittenCall) {
        ds->close();
        // A kept cursor given a statement that is not a select is dropped from the list too.
        if (!temporary) ev.DropCursor(ds);
    }
    return "";
}

KV_BUILTIN(SqlGet) {
    TXDS* ds = ev.FindCursor(p[0]);
    if (!ds) return "";
    TXField* field = ds->SqlText().empty() ? nullptr : ds->findfield(p[1]);
    if (!field) throw Exception(kLookupFailed);
    return field->value;
}

KV_BUILTIN(FindRecord) {
    TXDS* ds = ev.FindCursor(p[0]);
    if (!ds) return "";
    if (ds->SqlText().empty()) throw Exception(kLookupFailed);
    TXField* probe = ds->findfield(p[1]);
    if (!probe) throw Exception(std::string(kLookupFailed) + p[1]);
    const db::ColumnType type = probe->DataType;
    const bool numeric = type == db::ColumnType::Integer || type == db::ColumnType::Float ||
                         type == db::ColumnType::Decimal;
    const TFormatSettings& fs = ev.Session().FormatSettings;
    const double wanted = numeric ? StrToFloat(p[2], fs) : 0;
    for (ds->first(); !ds->eof(); ds->next()) {
        const std::string& value = ds->fieldbyname(p[1])->value;
        const bool match = numeric ? StrToFloatDef(value, wanted + 1, fs) == wanted : SameText(value, p[2]);
        if (match) return "T";
    }
    return "F";
}

KV_BUILTIN(GetDelimitedStr) {
    if (LowerCase(p[0].substr(0, 7)) != "select ") return "";
    auto ds = MakeDataset(ev, "Q__Delimited", "nolds_Parse_GetDelimitedStr");
    ds->SetSqlText(ev.ReplaceBraces(p[0]));
    db::Query& query = ds->Q();
    for (int i = 0; i < query.ParamCount(); ++i)
        query.SetParam(i, db::Value::Text(ev.GetVarValue(query.ParamName(i))));
    ds->open();
    if (!ds->findfield(p[1])) {
        ds->close();
        return "";
    }
    const std::string delimiter = p[2].empty() ? "," : p[2];
    std::string joined;
    for (ds->first(); !ds->eof(); ds->next()) joined += ds->fieldbyname(p[1])->value + delimiter;
    if (!joined.empty()) joined.resize(joined.size() - delimiter.size());
    ds->close();
    return joined;
}

#undef KV_BUILTIN

}  // namespace builtin
}  // namespace kv
