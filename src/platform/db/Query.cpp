#include "platform/db/Query.h"

#include "platform/db/NamedParams.h"
#include "platform/rtl/Text.h"

namespace kv::db {

void Query::SetSql(const std::string& sql) {
    const SqlDialect dialect =
        fConnection && fConnection->backend() == Backend::MySQL ? SqlDialect::MySQL : SqlDialect::Standard;
    std::vector<Param> params;
    for (const auto& name : ParamNames(sql, dialect)) {
        const int old = ParamIndex(name);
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

void Query::Open() {
    RequireConnection();
    Close();
    fResult = fConnection->Query(fSql, BoundParams());
    fRow = 0;
}

long long Query::ExecSQL() {
    RequireConnection();
    fRowsAffected = fConnection->Execute(fSql, BoundParams());
    return fRowsAffected;
}

void Query::Close() {
    fResult.reset();
    fRow = 0;
}

void Query::AssignResult(const Query& other) {
    fResult = other.fResult;
    fRow = 0;
}

void Query::SetResult(Result result) {
    fResult = std::make_shared<Result>(std::move(result));
    fRow = 0;
}

bool Query::Eof() const { return !fResult || fRow >= fResult->RowCount(); }
bool Query::IsEmpty() const { return !fResult || fResult->rows.empty(); }
void Query::First() { fRow = 0; }

void Query::Next() {
    if (!Eof()) ++fRow;
}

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
    if (fResult.use_count() > 1) fResult = std::make_shared<Result>(*fResult);
    fResult->rows[fRow].at(index) = std::move(value);
}

}  // namespace kv::db
