/*
 * Runs one parameterised statement on a connection it does not own and walks the rows kept in
 * memory. SetSql builds the parameter list that SetParam fills by index; Open and ExecSQL then
 * send the bound values under the query's time-out. Two walks share the row number: Next may run
 * one past the last row, where Eof turns true, while StepNext and StepPrior stay on a row and
 * raise a flag instead. Results may be shared between queries, so an edit copies a shared one
 * first.
 */
#include "platform/db/Query.h"

#include <algorithm>

#include "platform/db/NamedParams.h"
#include "platform/rtl/Text.h"

namespace kv::db {

void Query::SetSql(const std::string& sql) {
    // The dialect is read from the connection here, so the connection should be set before the
    // text.
    const SqlDialect dialect =
        fConnection && fConnection->backend() == Backend::MySQL ? SqlDialect::MySQL : SqlDialect::Standard;
    std::vector<Param> params;
    for (const auto& name : ParamNames(sql, dialect)) {
        const int old = ParamIndex(name);
        // Going from ":a, :b" to ":b, :c" keeps the value of b, drops a and adds c unbound. The
        // list is built aside because the old one is still being searched.
        params.push_back(old >= 0 ? Param{name, fParams[old].value, fParams[old].bound} : Param{name, {}, false});
    }
    fParams = std::move(params);
    fSql = sql;
}

int Query::ParamIndex(const std::string& name) const {
    for (std::size_t i = 0; i < fParams.size(); ++i)
        if (SameText(fParams[i].name, name)) return static_cast<int>(i);
    return -1;
}

void Query::SetParam(int index, Value value) {
    Param& p = fParams.at(index);
    p.value = std::move(value);
    p.bound = true;
}

void Query::ClearParams() {
    // The names stay, so indexes a caller holds remain valid.
    for (auto& p : fParams) p = Param{p.name, {}, false};
}

Params Query::BoundParams() const {
    Params params;
    for (const auto& p : fParams)
        if (p.bound) params.Set(p.name, p.value);
    return params;
}

void Query::RequireConnection() const {
    if (!fConnection) throw Error("The query has no database connection");
}

template <typename Run>
auto Query::UnderTimeout(Run statement) {
    RequireConnection();
    // Tests whether a time-out was set, not its value: a set 0 is still applied.
    if (!fCommandTimeout) return statement();
    // The connection's own time-out comes back however the statement ends.
    struct Restore {
        Connection* connection;
        int seconds;
        ~Restore() { connection->SetCommandTimeout(seconds); }
    } restore{fConnection, fConnection->CommandTimeout()};
    fConnection->SetCommandTimeout(*fCommandTimeout);
    return statement();
}

void Query::Open() {
    // Closing first means that a failed statement leaves the query inactive, not showing old rows.
    Close();
    fResult = UnderTimeout([this] { return fConnection->Query(fSql, BoundParams()); });
    ToFirstRow();
}

long long Query::ExecSQL() {
    fRowsAffected = UnderTimeout([this] { return fConnection->Execute(fSql, BoundParams()); });
    return fRowsAffected;
}

void Query::Close() {
    fResult.reset();
    fUnfiltered.reset();
    ToFirstRow();
}

void Query::SetFilter(const RowFilter& keep) {
    if (!fResult) return;
    // Each filter starts from the whole result, so a second one replaces the first instead of
    // narrowing it.
    if (!fUnfiltered) fUnfiltered = fResult;
    ToFirstRow();
    if (!keep) {
        fResult = fUnfiltered;
        fUnfiltered.reset();
        return;
    }
    auto filtered = std::make_shared<Result>();
    filtered->columns = fUnfiltered->columns;
    for (const auto& row : fUnfiltered->rows)
        if (keep(row)) filtered->rows.push_back(row);
    fResult = std::move(filtered);
}

void Query::AssignResult(const Query& other) {
    // Takes the rows the other query currently shows, so a filtered one hands over its filtered
    // rows.
    fResult = other.fResult;
    fUnfiltered.reset();
    ToFirstRow();
}

void Query::ToFirstRow() {
    fRow = 0;
    fAtBegin = true;
    fAtEnd = false;
}

void Query::SetResult(Result result) {
    fResult = std::make_shared<Result>(std::move(result));
    fRow = 0;
}

bool Query::Eof() const { return !fResult || fRow >= fResult->RowCount(); }
bool Query::IsEmpty() const { return !fResult || fResult->rows.empty(); }
void Query::First() { ToFirstRow(); }

void Query::Next() {
    if (Eof()) return;
    ++fRow;
    fAtBegin = false;
}

void Query::StepNext() {
    // On the last of three rows fRow is 2, and 3 < 3 fails, so the cursor stays and the end flag
    // goes up.
    if (fRow + 1 < RecordCount()) {
        ++fRow;
        fAtBegin = false;
    } else {
        fAtEnd = true;
    }
}

void Query::StepPrior() {
    if (fRow > 0) {
        // From past the end (a plain Next left the rows) the step lands on the last row.
        fRow = std::min(fRow, RecordCount()) - 1;
        fAtEnd = false;
    } else {
        fAtBegin = true;
    }
}

void Query::Last() {
    // Lands on the last row with the end flag down; AtEnd turns true only after a further step.
    fRow = RecordCount() > 0 ? RecordCount() - 1 : 0;
    fAtBegin = false;
    fAtEnd = false;
}

bool Query::AtEnd() const { return IsEmpty() || fAtEnd || fRow >= RecordCount(); }
bool Query::AtBegin() const { return IsEmpty() || fAtBegin; }

int Query::RecordCount() const { return fResult ? fResult->RowCount() : 0; }
int Query::FieldCount() const { return fResult ? fResult->ColumnCount() : 0; }
int Query::FieldIndex(const std::string& name) const { return fResult ? fResult->ColumnIndex(name) : -1; }

const Column& Query::Field(int index) const {
    if (!fResult) throw Error("Cannot perform this operation on a closed dataset");
    return fResult->columns.at(index);
}

void Query::RequireRow() const {
    if (!fResult) throw Error("Cannot perform this operation on a closed dataset");
    if (Eof()) throw Error("No current record");
}

const std::optional<std::string>& Query::FieldValue(int index) const {
    RequireRow();
    return fResult->rows[fRow].at(index);
}

void Query::SetFieldValue(int index, std::optional<std::string> value) {
    RequireRow();
    // The copy leaves the other holders of the result with the old rows.
    if (fResult.use_count() > 1) fResult = std::make_shared<Result>(*fResult);
    fResult->rows[fRow].at(index) = std::move(value);
}

}  // namespace kv::db
