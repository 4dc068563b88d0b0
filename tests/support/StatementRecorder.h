// tests/support/StatementRecorder.h
//
// A database connection without a server, for the database kinds the tests cannot
// reach (Oracle, MS SQL, Access, a "mariadb" kind text, unknown kinds): it records
// every statement in order and answers from what the test declared.
//
//   recorder.DeclareTable("kvusers", {"username", "usergroup"}, {{"admin", "default"}});
//   recorder.FailWhen("create table x", "name is already used", "", 955);
//   … run the code …
//   recorder.Executed() == {"create table x (…)", …}
//
// Queries "select <columns|*> from <table> [where …]" answer the declared table's rows
// (none for a condition "1=2"); a table nobody declared is refused, as a server refuses
// a missing table, which is how table and column probes see it. Any other query needs
// an answer declared for its exact text. Failures raise db::Error with the chosen
// message, SQL state and code.
#pragma once
#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace kv::test {

class StatementRecorder : public db::Connection {
public:
    enum class EntryKind { Execute, Query, Procedure, StartTransaction, Commit, Rollback };
    struct Entry {
        EntryKind kind;
        std::string sql;
    };

    explicit StatementRecorder(db::Backend backend) : fBackend(backend) {}

    void DeclareTable(const std::string& name, std::vector<std::string> columns,
                      std::vector<std::vector<std::string>> rows = {});
    // The answer to one query text (compared without regard to case and runs of blanks).
    void Answer(const std::string& sql, std::vector<std::string> columns, std::vector<std::vector<std::string>> rows);
    // Refuses the n-th executed statement (1-based; queries do not count).
    void FailAt(int n, const std::string& message, const std::string& sqlState = "", int code = 0);
    // Refuses every statement or query whose text holds `fragment` (case aside).
    void FailWhen(const std::string& fragment, const std::string& message, const std::string& sqlState = "",
                  int code = 0);

    const std::vector<Entry>& Entries() const { return fEntries; }
    // The texts of the executed statements, in order.
    std::vector<std::string> Executed() const;

    db::DateTime serverTime{2026, 1, 2, 3, 4, 5, 0};

    db::Backend backend() const override { return fBackend; }
    void Open(const db::ConnectSettings&) override {}
    void Close() override {}
    bool Connected() const override { return true; }
    long long Execute(const std::string& sql, const db::Params& params = {}) override;
    std::shared_ptr<db::Result> Query(const std::string& sql, const db::Params& params = {}) override;
    std::vector<std::string> CallProcedure(const std::string& name, const std::vector<db::Value>& inputs,
                                           int outputs) override;
    void DoStartTransaction() override;
    void DoCommit() override;
    void DoRollback() override;
    bool InTransaction() const override { return fInTransaction; }
    db::DateTime ServerTime() override { return serverTime; }

private:
    struct Table {
        std::string name;
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
    };
    struct Failure {
        int at = 0;  // 0: by fragment
        std::string fragment;
        std::string message, sqlState;
        int code = 0;
    };

    void FailIfChosen(const std::string& sql, int executed) const;
    const Table* FindTable(const std::string& name) const;

    db::Backend fBackend;
    std::vector<Entry> fEntries;
    std::vector<Table> fTables;
    std::vector<Table> fAnswers;  // name: the normalised query text
    std::vector<Failure> fFailures;
    int fExecuted = 0;
    bool fInTransaction = false;
};

}  // namespace kv::test
