// src/platform/db/Query.h
//
// A query object over a Connection: one SQL text with its named parameters, a
// whole result held in memory and a cursor over its rows. Datasets of the system
// are built from these.
//
//   SetSql(":a …") ──▶ parameters a, … (values of names kept across texts)
//   Open() ──Connection::Query──▶ rows, cursor on the first     ExecSQL() ──▶ RowsAffected()
//   Eof / First / Next / FieldIndex / FieldValue                Close() ──▶ inactive
//
// Two queries may share one result (a buffered copy of another query's rows):
// each keeps its own cursor, and a change to a row of one copies the rows first.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace kv::db {

class Query {
public:
    explicit Query(Connection* connection = nullptr) : fConnection(connection) {}

    Connection* connection() const { return fConnection; }
    void SetConnection(Connection* connection) { fConnection = connection; }

    const std::string& Sql() const { return fSql; }
    void SetSql(const std::string& sql);

    // Parameters in order of first appearance in the text.
    int ParamCount() const { return static_cast<int>(fParams.size()); }
    const std::string& ParamName(int index) const { return fParams.at(index).name; }
    int ParamIndex(const std::string& name) const;  // ignores ASCII case; -1 when absent
    const Value& ParamValue(int index) const { return fParams.at(index).value; }
    bool ParamBound(int index) const { return fParams.at(index).bound; }
    void SetParam(int index, Value value);
    void ClearParams();

    // The time-out in seconds of this query's statements (0 for none), in place of the
    // connection's own while they run; a query without one runs under the connection's.
    void SetCommandTimeout(int seconds) { fCommandTimeout = seconds; }
    std::optional<int> CommandTimeout() const { return fCommandTimeout; }

    void Open();
    long long ExecSQL();
    void Close();
    bool Active() const { return fResult != nullptr; }
    // Takes over `other`'s open result (shared, not copied) with a cursor of its own.
    void AssignResult(const Query& other);
    // The open result (none when closed), and a whole result taken in as this query's own:
    // what a saved copy of a dataset is written from and read back into.
    const Result* CurrentResult() const { return fResult.get(); }
    void SetResult(Result result);

    // A client-side filter: only the rows of the open result that `keep` accepts are
    // walked until the filter is cleared (an empty `keep`) or the query is closed.
    using RowFilter = std::function<bool(const std::vector<std::optional<std::string>>& row)>;
    void SetFilter(const RowFilter& keep);

    bool Eof() const;
    bool IsEmpty() const;
    void First();
    void Next();
    int RecordCount() const;
    // The walk of a cursor that a script moves row by row: a step past either end leaves
    // the cursor on its row and raises that end's flag. Open and First raise the
    // beginning's flag; without rows both flags are up.
    void StepNext();
    void StepPrior();
    void Last();
    bool AtEnd() const;  // a step past the last row was tried (or a plain Next left the rows)
    bool AtBegin() const;
    long long RowsAffected() const { return fRowsAffected; }

    int FieldCount() const;
    int FieldIndex(const std::string& name) const;  // ignores ASCII case; -1 when absent or closed
    const Column& Field(int index) const;
    const std::optional<std::string>& FieldValue(int index) const;  // of the current row
    void SetFieldValue(int index, std::optional<std::string> value);

private:
    struct Param {
        std::string name;
        Value value;
        bool bound = false;
    };

    void ToFirstRow();
    void RequireConnection() const;
    void RequireRow() const;
    Params BoundParams() const;
    // Runs `statement` on the connection under the query's time-out, when it has one.
    template <typename Run>
    auto UnderTimeout(Run statement);

    Connection* fConnection;
    std::string fSql;
    std::vector<Param> fParams;
    std::shared_ptr<Result> fResult;
    std::shared_ptr<Result> fUnfiltered;  // the whole result while a filter is set
    int fRow = 0;
    bool fAtBegin = true, fAtEnd = false;
    long long fRowsAffected = 0;
    std::optional<int> fCommandTimeout;
};

}  // namespace kv::db
