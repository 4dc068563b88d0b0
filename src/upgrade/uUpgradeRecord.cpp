// src/upgrade/uUpgradeRecord.cpp
//
// The codes per kind: PostgreSQL by SQL state, the others by the server's own error
// number (MySQL and MariaDB errno, MS SQL native error, Oracle ORA number).
#include "upgrade/uUpgradeRecord.h"

#include <algorithm>
#include <map>

#include "upgrade/uUpgradeSql.h"

namespace kv {

namespace {

using Effect = TStatementEffect;

// Each table below fills only one of the two lists: the PostgreSQL table holds five-character
// states and no numbers, the others numbers and no states. IsKnownRerun picks the list by kind, so
// a code put into the wrong list is never looked at.
struct Codes {
    std::vector<std::string> states;  // PostgreSQL
    std::vector<int> numbers;         // every other kind
};

// Keyed by what the statement does, because the same code is harmless for one effect and a real
// failure for another: 42703, an undefined column, is expected when a column is dropped or
// renamed, but not when a row is inserted. Effect::Other has no entry in any of the tables, so a
// refusal of such a statement is not excused by them.
const std::map<Effect, Codes>& PostgresCodes() {
    static const std::map<Effect, Codes> codes = {
        {Effect::Creates, {{"42P07", "42723", "42710"}, {}}},
        {Effect::AddsColumn, {{"42701"}, {}}},
        {Effect::AddsConstraint, {{"42710", "42P16", "42P07"}, {}}},
        {Effect::DropsObject, {{"42P01", "42883", "42704"}, {}}},
        {Effect::DropsColumn, {{"42703"}, {}}},
        {Effect::DropsConstraint, {{"42704"}, {}}},
        {Effect::RenamesColumn, {{"42703"}, {}}},
        {Effect::InsertsRow, {{"23505"}, {}}},
    };
    return codes;
}

// 1061, a duplicate key name, stands under two effects because an index can be made by CREATE
// INDEX as well as by a clause of ALTER TABLE.
const std::map<Effect, Codes>& MySqlCodes() {
    static const std::map<Effect, Codes> codes = {
        {Effect::Creates, {{}, {1050, 1061, 1304}}},
        {Effect::AddsColumn, {{}, {1060}}},
        {Effect::AddsConstraint, {{}, {1068, 1061, 1826}}},
        {Effect::DropsObject, {{}, {1051, 1305, 4091}}},
        {Effect::DropsColumn, {{}, {1091}}},
        {Effect::DropsConstraint, {{}, {1091}}},
        {Effect::RenamesColumn, {{}, {1054}}},
        {Effect::InsertsRow, {{}, {1062}}},
    };
    return codes;
}

const std::map<Effect, Codes>& MsSqlCodes() {
    static const std::map<Effect, Codes> codes = {
        {Effect::Creates, {{}, {2714}}},
        {Effect::AddsColumn, {{}, {2705}}},
        {Effect::AddsConstraint, {{}, {1779, 2714}}},
        {Effect::DropsObject, {{}, {3701}}},
        {Effect::DropsColumn, {{}, {4924}}},
        {Effect::DropsConstraint, {{}, {3728}}},
        {Effect::RenamesColumn, {{}, {15248}}},
        {Effect::InsertsRow, {{}, {2627, 2601}}},
    };
    return codes;
}

// Oracle's numbers are written without the ORA prefix and its leading zeros, so ORA-00001 is 1 and
// ORA-00955 is 955.
const std::map<Effect, Codes>& OracleCodes() {
    static const std::map<Effect, Codes> codes = {
        {Effect::Creates, {{}, {955}}},
        {Effect::AddsColumn, {{}, {1430}}},
        {Effect::AddsConstraint, {{}, {2260, 2261, 2264, 955}}},
        {Effect::DropsObject, {{}, {942, 2289, 4043}}},
        {Effect::DropsColumn, {{}, {904}}},
        {Effect::DropsConstraint, {{}, {2441, 2443}}},
        {Effect::RenamesColumn, {{}, {904}}},
        {Effect::InsertsRow, {{}, {1}}},
    };
    return codes;
}

// A null result means the kind has no table; IsKnownRerun then answers false, and every refusal
// there counts as a failure.
const std::map<Effect, Codes>* CodesOf(const std::string& kind) {
    if (kind == "postgre") return &PostgresCodes();
    if (kind == "mysql" || kind == "mariadb") return &MySqlCodes();
    if (kind == "ms sql") return &MsSqlCodes();
    if (kind == "oracle") return &OracleCodes();
    return nullptr;
}

template <typename T>
bool Holds(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// MariaDB refuses a constraint whose name stands already not with a code of its own but
// as a table it cannot create, the storage engine's duplicate key (errno 121) inside.
bool MariaDbDuplicateConstraint(const std::string& kind, Effect effect, int code, const std::string& message) {
    // 1005 alone only says that a table could not be created, for whatever reason, so the errno in
    // the message has to confirm the duplicate.
    return (kind == "mysql" || kind == "mariadb") && effect == Effect::AddsConstraint && code == 1005 &&
           message.find("errno: 121") != std::string::npos;
}

}  // namespace

bool IsKnownRerun(const std::string& kind, const std::string& sql, const std::string& sqlState, int code,
                  const std::string& message) {
    const std::map<Effect, Codes>* codes = CodesOf(kind);
    if (!codes) return false;
    const Effect effect = EffectOf(sql);
    if (MariaDbDuplicateConstraint(kind, effect, code, message)) return true;
    const auto found = codes->find(effect);
    if (found == codes->end()) return false;
    // Zero is the default of TStatementOutcome::code, that is, no code reported, and must not
    // match a list.
    return kind == "postgre" ? Holds(found->second.states, sqlState) : code != 0 && Holds(found->second.numbers, code);
}

bool TStepRecord::Failed() const { return known.empty() && WentWrong(); }

bool TStepRecord::WentWrong() const {
    // An error that ended the step or a noted failure is enough; otherwise one refused statement
    // that is no known re-run decides.
    if (ended || !failures.empty()) return true;
    return std::any_of(statements.begin(), statements.end(),
                       [](const TStatementOutcome& s) { return !s.ok && !s.knownRerun; });
}

}  // namespace kv
