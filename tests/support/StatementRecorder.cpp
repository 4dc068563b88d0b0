/*
 * Stands in for a database server by logging each call and answering from tables, query texts and
 * failures the test declared beforehand. Execute, Query and CallProcedure append their entry first
 * and check the declared failures next, so a refused call still shows in the log. A query then
 * looks for an answer with the same normalised text, and only without one is it parsed as a simple
 * select on a declared table.
 */
#include "support/StatementRecorder.h"

#include <cctype>
#include <regex>
#include <sstream>

namespace kv::test {

namespace {

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which bytes above 127 become where char is signed,
    // hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Lower-cased, with every run of blanks one blank and none at either end.
std::string Normalised(const std::string& sql) {
    std::istringstream words(Lower(sql));
    std::string word, out;
    while (words >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

std::string Trimmed(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

std::shared_ptr<db::Result> ResultOf(const std::vector<std::string>& columns,
                                     const std::vector<std::vector<std::string>>& rows) {
    auto result = std::make_shared<db::Result>();
    for (const std::string& name : columns) result->columns.push_back({name, db::ColumnType::Text, 0});
    for (const auto& row : rows) result->rows.emplace_back(row.begin(), row.end());
    return result;
}

}  // namespace

void StatementRecorder::DeclareTable(const std::string& name, std::vector<std::string> columns,
                                     std::vector<std::vector<std::string>> rows) {
    fTables.push_back({Lower(name), std::move(columns), std::move(rows)});
}

void StatementRecorder::Answer(const std::string& sql, std::vector<std::string> columns,
                               std::vector<std::vector<std::string>> rows) {
    fAnswers.push_back({Normalised(sql), std::move(columns), std::move(rows)});
}

// n must be 1 or more: 0 marks a failure chosen by fragment, and the empty fragment stored here
// would be found in every text.
void StatementRecorder::FailAt(int n, const std::string& message, const std::string& sqlState, int code) {
    fFailures.push_back({n, "", message, sqlState, code});
}

void StatementRecorder::FailWhen(const std::string& fragment, const std::string& message,
                                 const std::string& sqlState, int code) {
    fFailures.push_back({0, Normalised(fragment), message, sqlState, code});
}

std::vector<std::string> StatementRecorder::Executed() const {
    std::vector<std::string> texts;
    for (const Entry& e : fEntries)
        if (e.kind == EntryKind::Execute) texts.push_back(e.sql);
    return texts;
}

// Query and CallProcedure pass 0 for executed, which no position above 0 equals, so only fragments
// can refuse them. Failures are not used up, and where several match, the one declared first is
// raised.
void StatementRecorder::FailIfChosen(const std::string& sql, int executed) const {
    const std::string text = Normalised(sql);
    for (const Failure& f : fFailures) {
        const bool chosen = f.at > 0 ? f.at == executed : text.find(f.fragment) != std::string::npos;
        if (chosen) throw db::Error(f.message, f.sqlState, f.code);
    }
}

const StatementRecorder::Table* StatementRecorder::FindTable(const std::string& name) const {
    std::string bare = Lower(name);
    // Keeps what follows the last dot, so x.tstructs finds the table declared as tstructs.
    if (const auto dot = bare.rfind('.'); dot != std::string::npos) bare = bare.substr(dot + 1);
    for (const Table& t : fTables)
        if (t.name == bare) return &t;
    return nullptr;
}

long long StatementRecorder::Execute(const std::string& sql, const db::Params&) {
    fEntries.push_back({EntryKind::Execute, sql});
    // The count rises before the check, so a refused statement uses up its number: after FailAt(2)
    // has refused the second call, the next one is number 3.
    FailIfChosen(sql, ++fExecuted);
    return 0;
}

std::shared_ptr<db::Result> StatementRecorder::Query(const std::string& sql, const db::Params&) {
    fEntries.push_back({EntryKind::Query, sql});
    FailIfChosen(sql, 0);
    const std::string text = Normalised(sql);
    for (const Table& answer : fAnswers)
        if (answer.name == text) return ResultOf(answer.columns, answer.rows);
    // The whole text must fit, so an alias, a join or an order by right after the table name gives
    // no match and needs a declared answer. Lower-case letters suffice because the text is
    // normalised.
    static const std::regex select(R"(^select (.+?) from \[?([a-z0-9_$#.]+)\]?(?: where (.*))?$)");
    std::smatch m;
    if (!std::regex_match(text, m, select)) throw db::Error("The recorder has no answer for: " + sql);
    const Table* table = FindTable(m[2].str());
    if (!table) throw db::Error("Table '" + m[2].str() + "' does not exist");
    std::vector<int> picked;
    std::vector<std::string> names;
    std::istringstream list(m[1].str());
    for (std::string item; std::getline(list, item, ',');) {
        item = Trimmed(item);
        bool found = false;
        for (std::size_t i = 0; i < table->columns.size(); ++i)
            if (item == "*" || Lower(table->columns[i]) == item) {
                picked.push_back(static_cast<int>(i));
                names.push_back(table->columns[i]);
                found = true;
            }
        if (!found) throw db::Error("Unknown column '" + item + "' in '" + table->name + "'");
    }
    std::vector<std::vector<std::string>> rows;
    const std::string where = m[3].str();
    // No other condition is evaluated: where blobno=1 returns all rows of the table.
    if (where.find("1=2") == std::string::npos && where.find("1 = 2") == std::string::npos)
        for (const auto& row : table->rows) {
            std::vector<std::string> out;
            // A row declared shorter than the column list gives empty text for the columns it
            // lacks.
            for (int i : picked) out.push_back(i < static_cast<int>(row.size()) ? row[i] : "");
            rows.push_back(out);
        }
    return ResultOf(names, rows);
}

std::vector<std::string> StatementRecorder::CallProcedure(const std::string& name, const std::vector<db::Value>&,
                                                          int outputs) {
    fEntries.push_back({EntryKind::Procedure, name});
    FailIfChosen(name, 0);
    return std::vector<std::string>(outputs);
}

// Start, commit and rollback skip FailIfChosen, so no declared failure can refuse them.
void StatementRecorder::DoStartTransaction() {
    fEntries.push_back({EntryKind::StartTransaction, ""});
    fInTransaction = true;
}

void StatementRecorder::DoCommit() {
    fEntries.push_back({EntryKind::Commit, ""});
    fInTransaction = false;
}

void StatementRecorder::DoRollback() {
    fEntries.push_back({EntryKind::Rollback, ""});
    fInTransaction = false;
}

}  // namespace kv::test
