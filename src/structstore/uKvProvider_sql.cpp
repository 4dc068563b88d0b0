// src/structstore/uKvProvider_sql.cpp
//
// The SQL service: one caller's SQL text with positional parameters, run on q, and
// a query's result as the query result document
//   <root><schema><col type="n|d|c"/>…</schema><data><row><col>text</col>…</row>…</data></root>
// A statement answers the bare root. Only a lost connection is tried again; every
// other failure reaches the caller at once with the database's message.
#include <cctype>

#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"
#include "structstore/uStatementRule.h"

namespace kv {

namespace {

// Counts the first run too: when the connection fails on the 99th attempt, the error goes to the
// caller.
constexpr int kAttempts = 99;

// Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one piece. The casts are needed
// because isalnum has no defined result for a negative char.
bool IsWordByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The words of an SQL text, lower-cased, outside its quoted literals and names.
std::vector<std::string> Words(const std::string& sql) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(LowerCase(word));
        word.clear();
    };
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        // The text jumps to the matching quote, so "select 'into' from t" gives select, from, t. A
        // doubled quote, as in 'it''s', reads as two literals in a row and comes to the same.
        if (c == '\'' || c == '"' || c == '`') {
            flush();
            const std::size_t end = sql.find(c, i + 1);
            // Without a closing quote the rest of the text counts as quoted, and the words found
            // so far stand.
            if (end == std::string::npos) break;
            i = end;
        } else if (IsWordByte(c)) {
            word += c;
        } else {
            flush();
        }
    }
    flush();
    return words;
}

TXmlDocument NewRoot() {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->append_child("root");
    return doc;
}

}  // namespace

// Values are bound in order until the first empty one, so of "5,,7" only the 5 is bound.
void TKvProvider::BindParams(TXDS& ds, const std::string& ParamValues, const std::string& ParamTypes) const {
    db::Query& query = Engine(ds);
    for (int i = 1;; ++i) {
        const std::string value = gf().GetNthString(ParamValues, i, ',');
        if (value.empty()) return;
        // A surplus value is an error here; too few values are left for the database to judge.
        if (i > query.ParamCount())
            throw Exception("The SQL text has " + std::to_string(query.ParamCount()) + " parameters; value " +
                            std::to_string(i) + " (\"" + value + "\") has none to bind to");
        // The types are one letter per value without separators, in either case, and a missing
        // letter means text. Values "5,abc" with types "n" bind a number and a text.
        const char letter = i <= static_cast<int>(ParamTypes.size())
                                ? static_cast<char>(std::tolower(static_cast<unsigned char>(ParamTypes[i - 1])))
                                : 'c';
        db::Value bound = db::Value::Text(value);
        if (letter == 'n') {
            bound = db::Value::Number(value);
        } else if (letter == 'd') {
            int y, m, d, h, n, s, ms;
            // The text is read in the session's short date format and bound as separate parts, so
            // the database does not have to know that format.
            DecodeDateTime(StrToDateTime(value, gf().ShortDateFormat), y, m, d, h, n, s, ms);
            bound = db::Value::Date({y, m, d, h, n, s, ms});
        }
        // Values are counted from 1, the query's parameters from 0.
        query.SetParam(i - 1, bound);
    }
}

// True means execsql, false means the text is opened for its rows. Anything not starting with
// select or with is a statement, and so is a text without words.
bool RunsAsStatement(const std::string& SQLText, const std::string& kind, bool intoRule) {
    const std::vector<std::string> words = Words(SQLText);
    if (words.empty() || (words[0] != "select" && words[0] != "with")) return true;
    // With the rule on, "select a into b from c" runs as a statement except on "ms sql". An "into"
    // inside quotes does not count, as Words leaves it out.
    if (!intoRule || kind == "ms sql") return false;
    for (const std::string& word : words)
        if (word == "into") return true;
    return false;
}

bool TKvProvider::RunsAsStatement(const std::string& SQLText, bool intoRule) const {
    return kv::RunsAsStatement(SQLText, Kind(), intoRule);
}

// DefinitionColumns keeps each table's columns for the session. A text that starts with none of
// these five words, such as an alter table, may change them, so the whole store is dropped and
// read anew on demand.
void TKvProvider::ForgetColumnsFor(const std::string& sql) {
    static const char* const kRowWork[] = {"select", "with", "insert", "update", "delete"};
    const std::vector<std::string> words = Words(sql);
    if (!words.empty())
        for (const char* rowWork : kRowWork)
            if (words[0] == rowWork) return;
    definitionColumns.clear();
}

// Adds one cell per column in the query's order, named after the column; an empty value leaves the
// cell without text.
void TKvProvider::AddRow(pugi::xml_node parent, TXDS& ds) const {
    const db::Query& columns = Engine(ds);
    pugi::xml_node row = parent.append_child("row");
    for (int i = 0; i < columns.FieldCount(); ++i) {
        const std::string& name = columns.Field(i).name;
        const std::string value = ds.fieldbyname(name)->value;
        pugi::xml_node cell = row.append_child(name.c_str());
        if (!value.empty()) cell.text().set(value.c_str());
    }
}

TXmlDocument TKvProvider::ExecSQL(const std::string& SQLText, const std::string& ParamValues,
                                  const std::string& ParamTypes, bool WithData) {
    q->close();
    q->SetSqlText(SQLText);
    // Bound once, before the loop: a repeated attempt runs q with the same text and values.
    BindParams(*q, ParamValues, ParamTypes);
    const bool statement = RunsAsStatement(SQLText, true);
    // Done before the statement runs, so the columns are forgotten even when it fails.
    if (statement) ForgetColumnsFor(SQLText);
    for (int attempt = 1;; ++attempt) {
        // Each attempt starts a new document; otherwise rows read before the connection broke
        // would appear twice.
        TXmlDocument doc = NewRoot();
        try {
            if (statement) {
                q->execsql();
                return doc;
            }
            q->open();
            const db::Query& columns = Engine(*q);
            pugi::xml_node root = doc->document_element();
            // xnode is a member and keeps pointing into the document handed back, at the schema
            // or, with data, at the data element. It must not be used once the caller has dropped
            // that document.
            xnode = root.append_child("schema");
            for (int i = 0; i < columns.FieldCount(); ++i) {
                const db::Column& column = columns.Field(i);
                // Column names become element names, so they are checked before any row is
                // written. An unnamed expression such as count(*) needs an alias.
                if (!IsXmlName(column.name))
                    throw Exception("The result column \"" + column.name +
                                    "\" is no valid XML element name: give it an alias");
                xnode.append_child(column.name.c_str()).append_attribute("type") = TypeLetter(column.type).c_str();
            }
            if (WithData) {
                xnode = root.append_child("data");
                for (; !q->eof(); q->next()) AddRow(xnode, *q);
            }
            return doc;
        } catch (const Exception& e) {
            Trace("SQL Error - " + e.Message());
            if (attempt >= kAttempts || !IsConnectionError(e.Message())) db::RaiseAgain(e);
        }
    }
}

// Answers with all rows the query returns, placed directly under the root without schema or data
// elements. The "into" rule is off here, and a lost connection is not tried again.
TXmlDocument TKvProvider::GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                                       const std::string& ParamTypes, const std::string& UniqueVal) {
    TXmlDocument doc = NewRoot();
    q->close();
    q->SetSqlText(SQLText);
    BindParams(*q, ParamValues, ParamTypes);
    if (RunsAsStatement(SQLText, false)) {
        ForgetColumnsFor(SQLText);
        q->execsql();
        return doc;
    }
    q->open();
    for (; !q->eof(); q->next()) AddRow(doc->document_element(), *q);
    return doc;
}

// A database without the kvprops table gets the same kind of empty root as one where "bom" is not
// stored.
TXmlDocument TKvProvider::GetBOMXML() {
    if (!TableFound("kvprops")) return NewRoot();
    return GetStructure("kvprops", "bom", "", "");
}

bool TKvProvider::IsXmlName(const std::string& name) { return kv::IsXmlName(name); }

}  // namespace kv
