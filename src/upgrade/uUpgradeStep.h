// src/upgrade/uUpgradeStep.h
//
// The pattern every upgrade step follows: statements chosen by database kind,
// each run through the structure store in a block of its own, traced in one of
// four forms, and recorded.
//
//   step body ──Statements(choice)──▶ list for the kind (PostgreSQL: the Oracle branch)
//             ──Run(sql, form)──▶ (PostgreSQL: translated; a primary key dropped by its name;
//                                  MySQL: blob columns made longblob)
//                                 ──TKvProvider::ExecSQL──▶ OK / refused ──▶ trace line + record
//   Execute(kvp, key, body) ──▶ the step's record; an error raised out of the body ends the step
//
// The kind is the settings' remote kind under a remote login, else the connection
// record's DbType, lower-cased; never the session's `dbase`. A MariaDB server reads
// "mysql" there once connected, so "mariadb" only comes as a remote kind.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "structstore/uKvProvider.h"
#include "upgrade/uUpgradeRecord.h"

namespace kv {

// What a step writes to the trace after each statement.
enum class TLogForm {
    Full,     // "Firing SQL " + statement + " <OK>" / " <error> " + message
    Error,    // the message alone after a failure
    Failure,  // "Firing SQL " + statement + " <error> " + message after a failure
    Silent,
};

// A step's statement lists by the shape of its choice. PostgreSQL takes the Oracle
// branch of every shape; a shape-5 step sends nothing to kinds it does not name.
struct TStatementChoice {
    int shape = 1;
    std::vector<std::string> oracle;   // shape 1: every kind; shapes 3 and 4: every other kind
    std::vector<std::string> mssql;    // shape 3: MS SQL and MySQL
    std::vector<std::string> mysql;
    std::vector<std::string> other;    // shape 2: every kind but Oracle
    // Shapes 2 and 3 hand MySQL the text of another server; where MySQL can never run
    // it, the step gives MySQL texts of its own (possibly none).
    bool ownMySql = false;
    // The same for MS SQL, where the other kinds' text names types it lacks (blob, longtext).
    bool ownMsSql = false;

    static TStatementChoice Every(std::vector<std::string> all);
    static TStatementChoice OracleOrOther(std::vector<std::string> oracle, std::vector<std::string> other);
    static TStatementChoice MsSqlMySqlOrOther(std::vector<std::string> msSqlAndMySql, std::vector<std::string> oracle);
    static TStatementChoice ByKind(std::vector<std::string> mssql, std::vector<std::string> mysql,
                                   std::vector<std::string> oracle);
    static TStatementChoice OracleMsSqlMySqlOnly(std::vector<std::string> oracle, std::vector<std::string> mssql,
                                                 std::vector<std::string> mysql);
    // This choice with MySQL's own texts.
    TStatementChoice WithMySql(std::vector<std::string> texts) const;
    // This choice with MS SQL's own texts.
    TStatementChoice WithMsSql(std::vector<std::string> texts) const;
};

// The statements `kind` receives; "mysql" never matches "mariadb".
std::vector<std::string> ChooseStatements(const TStatementChoice& choice, const std::string& kind);

// The database kind the upgrade chooses by: the remote kind under a remote login, else
// the connection record's DbType; lower-cased.
std::string UpgradeKind(const TKvProvider& store);

// The number of rows of the table; raises when they cannot be counted.
long long TableRows(TKvProvider& store, const std::string& table);

// While it lives, the session's roles are "default", so that lists of stored definitions
// reach every definition, whatever roles the upgrading user has; the roles the session
// had come back when it ends, also when an error ends it.
class TDefaultRoles {
public:
    explicit TDefaultRoles(TGeneralFunctions& gf);
    ~TDefaultRoles();
    TDefaultRoles(const TDefaultRoles&) = delete;
    TDefaultRoles& operator=(const TDefaultRoles&) = delete;

private:
    TGeneralFunctions& fGf;
    std::string fSaved;
};

// The list of stored definitions of `sname`, read as the role "default" reads it.
TXmlDocument AllStructures(TKvProvider& store, const std::string& sname);

class TUpgradeStep {
public:
    TUpgradeStep(TKvProvider& store, const std::string& key);

    // Runs `body` as the step `key`; an error it raises ends the step and is recorded.
    static TStepRecord Execute(TKvProvider& store, const std::string& key,
                               const std::function<void(TUpgradeStep&)>& body);

    const std::string& Kind() const { return fKind; }
    // The connection record's DbType as stored, for the steps that compare it directly.
    const std::string& StoredDbType() const;
    // The schema the connection really uses, for names the steps qualify: the database
    // user on Oracle and MS SQL, database() on MySQL, current_schema() on PostgreSQL.
    // Raises when it is no plain SQL name.
    std::string Qualifier();

    // True, with the note "not for this kind", for the steps that keep no PostgreSQL form.
    bool NotForThisKind();
    std::vector<std::string> Statements(const TStatementChoice& choice);
    std::vector<std::string> Statements(const TStatementChoice& choice, const std::string& kind);
    // An Oracle text a step sends to every kind, in the MySQL form on MySQL.
    std::string EveryKind(const std::string& oracleText) const;
    // The text as this server takes it: translated from the Oracle form on PostgreSQL; on
    // MySQL with its blob columns as longblob, which holds more than 64 KB.
    std::string ForServer(const std::string& text) const;

    // A text value as a literal of this kind, through the session's one quoting helper.
    std::string Quoted(const std::string& text) const;

    void Trace(const std::string& line) const;
    // A statement of the host's, sent as written and recorded, without a trace line.
    const TStatementOutcome& RunAsWritten(const std::string& sql);
    // A statement sent unchanged, without parameter parsing, on the driver connection of
    // `ds` (put into buffered mode first), and recorded; false when it was refused.
    bool RunDirect(TXDS& ds, const std::string& sql);
    // One statement in a protected block: false when it was refused.
    bool Run(const std::string& sql, TLogForm form);
    // One statement outside a block: a refusal is recorded and raised, ending the step.
    void RunUnprotected(const std::string& sql, TLogForm form);
    // Each statement in a block of its own.
    void RunEach(const std::vector<std::string>& statements, TLogForm form);
    // All statements in one block: the first refusal ends the block; false then.
    bool RunBlock(const std::vector<std::string>& statements, TLogForm form);

    // Adds each listed column ("name,type letter,width,decimals") that the table lacks;
    // true when one was missing. A width or decimals part that is no number raises.
    bool AddMissingColumns(const std::string& table, const std::vector<std::string>& columns);
    // The store's operations, recorded with the store's error text.
    void CreateField(const std::string& table, const std::string& name, const std::string& type, int width,
                     int decimals);
    void CreateTable(const std::string& table, const std::string& columns);
    // The name of the table's primary key on PostgreSQL; "" when it has none.
    std::string PostgresPrimaryKey(const std::string& table);
    // The start path's "temp/" folder; raises naming it when it is missing.
    std::string TempFolder() const;

    TKvProvider& kvp;
    TStepRecord record;
    std::function<void()> OnProgress;  // stepped once per statement when bound

private:
    // Runs one statement and records it; the outcome is the record's last entry.
    const TStatementOutcome& Send(const std::string& sql);
    // Sends outcome.sql (through `execute` when given, else the store's ExecSQL) and fills
    // in how the server answered; the record keeps it.
    const TStatementOutcome& Fire(TStatementOutcome outcome,
                                  const std::function<void(const std::string&)>& execute = nullptr);
    void TraceOutcome(const TStatementOutcome& outcome, TLogForm form) const;
    void RecordStoreOperation(const std::string& operation);
    // Whether `sql` adds several columns that all stand: such a statement is refused whole
    // when any one of them does, so only the catalog tells a re-run from a failure.
    bool ColumnsStandAlready(const std::string& sql);
    // Whether the name a refused CREATE TABLE makes is held by a view (or another object
    // that is no table): then the table the later steps need is not there.
    bool NameHeldByView(const std::string& sql);
    std::string QueryOne(const std::string& sql, const std::string& param = "");

    std::string fKind;
};

}  // namespace kv
