// src/upgrade/uUpgradeStep.cpp
//
// Every statement of a step passes Send: the one place where the PostgreSQL form is
// made, and where MySQL's blob columns become longblob, whichever text the step chose.
// Fire then runs it, keeps the server's SQL state and code of a refusal, and lets the
// record learn whether the refusal only says that the statement's effect is already there.
#include "upgrade/uUpgradeStep.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "upgrade/uUpgradeSql.h"

namespace kv {

namespace {

// Steps whose statements only suit the kinds they name; PostgreSQL gets none of them.
bool KeepsNoPostgresForm(const std::string& key) {
    static const char* const keys[] = {"createsequence", "createmysqlsequence", "createtablesforzuvinmssql",
                                       "createtablesforzuvinmysql", "addstructureforperfiviewchanges"};
    // The listed keys are in lower case, so the step's key is lowered before the comparison:
    // "CreateSequence" matches "createsequence".
    const std::string lower = LowerCase(key);
    return std::any_of(std::begin(keys), std::end(keys), [&lower](const char* k) { return lower == k; });
}

// "alter table T drop primary key": PostgreSQL needs the key's name instead.
bool DropsPrimaryKey(const std::string& sql, std::string& table) {
    // The pattern must cover the whole text, apart from blanks around it. The captured table keeps
    // a schema prefix, so "alter table s.t drop primary key" gives "s.t"; a text with anything
    // after "key" does not match and is sent as it stands.
    static const std::regex pattern(R"(^\s*alter\s+table\s+([^\s(]+)\s+drop\s+primary\s+key\s*$)",
                                    std::regex::ECMAScript | std::regex::icase);
    std::smatch m;
    if (!std::regex_match(sql, m, pattern)) return false;
    table = m[1].str();
    return true;
}

using Texts = std::vector<std::string>;

// The order here is Oracle, MS SQL, MySQL, other. The factories below take their lists in orders
// of their own, and since all the lists have one type, a swap would still compile.
TStatementChoice Choice(int shape, Texts oracle, Texts mssql, Texts mysql, Texts other) {
    TStatementChoice c;
    c.shape = shape;
    c.oracle = std::move(oracle);
    c.mssql = std::move(mssql);
    c.mysql = std::move(mysql);
    c.other = std::move(other);
    return c;
}

// Quotes keep the name exactly as the catalog holds it; unquoted, PostgreSQL would fold it to
// lower case. An inner quote is doubled: a"b becomes "a""b".
std::string PgIdentifier(const std::string& name) {
    return "\"" + StringReplace(name, "\"", "\"\"", rfReplaceAll) + "\"";
}

}  // namespace

// ---- The choice of statements

TStatementChoice TStatementChoice::Every(std::vector<std::string> all) {
    // The common list sits in the Oracle field, which ChooseStatements returns for shape 1 before
    // it looks at the kind or at a server's own texts.
    return Choice(1, std::move(all), {}, {}, {});
}

TStatementChoice TStatementChoice::OracleOrOther(std::vector<std::string> oracle, std::vector<std::string> other) {
    return Choice(2, std::move(oracle), {}, {}, std::move(other));
}

TStatementChoice TStatementChoice::MsSqlMySqlOrOther(std::vector<std::string> msSqlAndMySql,
                                                     std::vector<std::string> oracle) {
    // The MS SQL field serves both servers in this shape, and the MySQL field stays empty unless
    // WithMySql fills it.
    return Choice(3, std::move(oracle), std::move(msSqlAndMySql), {}, {});
}

TStatementChoice TStatementChoice::ByKind(std::vector<std::string> mssql, std::vector<std::string> mysql,
                                          std::vector<std::string> oracle) {
    return Choice(4, std::move(oracle), std::move(mssql), std::move(mysql), {});
}

TStatementChoice TStatementChoice::OracleMsSqlMySqlOnly(std::vector<std::string> oracle,
                                                        std::vector<std::string> mssql,
                                                        std::vector<std::string> mysql) {
    // The fields are filled as in ByKind; only the shape number differs. It decides what an
    // unnamed kind receives: the Oracle list under shape 4, nothing under shape 5.
    return Choice(5, std::move(oracle), std::move(mssql), std::move(mysql), {});
}

TStatementChoice TStatementChoice::WithMySql(std::vector<std::string> texts) const {
    TStatementChoice c = *this;
    c.mysql = std::move(texts);
    // The flag is needed besides the list, because an empty list is a valid choice: it tells
    // "MySQL runs nothing here" from "MySQL has no texts of its own".
    c.ownMySql = true;
    return c;
}

TStatementChoice TStatementChoice::WithMsSql(std::vector<std::string> texts) const {
    TStatementChoice c = *this;
    c.mssql = std::move(texts);
    c.ownMsSql = true;
    return c;
}

// The tests run from strongest to weakest: shape 1, Oracle and PostgreSQL first, then a server's
// own texts, then the shape. For "mariadb" neither flag is set, so shape 2 gives the other list,
// shapes 3 and 4 the Oracle list and shape 5 an empty one.
std::vector<std::string> ChooseStatements(const TStatementChoice& c, const std::string& kind) {
    // PostgreSQL is the project's main server: it runs every step, in the Oracle form translated.
    if (c.shape == 1 || kind == "oracle" || kind == "postgre") return c.oracle;
    const bool mssql = kind == "ms sql", mysql = kind == "mysql";
    // This must come before the switch: under shape 2 MySQL would otherwise receive the common
    // list even though the step gave it texts of its own.
    if (mysql && c.ownMySql) return c.mysql;
    if (mssql && c.ownMsSql) return c.mssql;
    switch (c.shape) {
        case 2:
            return c.other;
        case 3:
            return mssql || mysql ? c.mssql : c.oracle;
        case 4:
            return mssql ? c.mssql : mysql ? c.mysql : c.oracle;
        default:
            return mssql ? c.mssql : mysql ? c.mysql : std::vector<std::string>{};
    }
}

// ---- Lists of stored definitions

TDefaultRoles::TDefaultRoles(TGeneralFunctions& gf) : fGf(gf), fSaved(gf.userroles) { fGf.userroles = "default"; }

// The object holds a reference, so the session's functions must outlive it. Nested objects end in
// reverse order, so the outermost one brings back the roles the session started with.
TDefaultRoles::~TDefaultRoles() { fGf.userroles = fSaved; }

TXmlDocument AllStructures(TKvProvider& store, const std::string& sname) {
    // The object needs a name: an unnamed temporary would end with this line, and the list would
    // be read under the session's own roles.
    const TDefaultRoles roles(*store.dbm->gf);
    return store.GetAllStructures(sname);
}

long long TableRows(TKvProvider& store, const std::string& table) {
    std::unique_ptr<TXDS> ds = store.dbm->GetXDS();
    ds->SetSqlText("select count(*) as n from " + table);
    ds->open();
    const std::string count = ds->fieldbyname("n")->value;
    ds->close();
    std::int64_t n = 0;
    // A count that cannot be read raises instead of passing as 0, which a caller would take for an
    // empty table.
    if (!TryStrToInt64(count, n)) throw Exception("The rows of " + table + " cannot be counted: \"" + count + "\"");
    return n;
}

// ---- The step

std::string UpgradeKind(const TKvProvider& store) {
    const TGeneralFunctions& gf = *store.dbm->gf;
    return LowerCase(gf.RemoteLogin ? gf.remotedbType : store.dbm->Connection->DbType);
}

// The kind is read once, here, and kept for the whole step; a later change of the connection's
// DbType does not reach it.
TUpgradeStep::TUpgradeStep(TKvProvider& store, const std::string& key) : kvp(store), fKind(UpgradeKind(store)) {
    record.key = key;
}

// Statements recorded before the error stay in the returned record, so it shows how far the step
// came as well as why it ended.
TStepRecord TUpgradeStep::Execute(TKvProvider& store, const std::string& key,
                                  const std::function<void(TUpgradeStep&)>& body) {
    TUpgradeStep step(store, key);
    try {
        body(step);
    } catch (const std::exception& e) {
        step.record.ended = true;
        step.record.endError = e.what();
    }
    // A member is not moved implicitly on return, so without the explicit move the whole record
    // would be copied.
    return std::move(step.record);
}

// This can differ from Kind(): its case is kept, and under a remote login it is still the
// connection's type, not the remote one.
const std::string& TUpgradeStep::StoredDbType() const { return kvp.dbm->Connection->DbType; }

// The query must name its result column "answer" and its parameter, if it has one, "p". Only the
// first row is read; no row and an empty value both give "", so callers cannot tell them apart.
std::string TUpgradeStep::QueryOne(const std::string& sql, const std::string& param) {
    std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    ds->SetSqlText(sql);
    if (!param.empty()) ds->parambyname("p")->SetAsString(param);
    ds->open();
    const std::string value = ds->eof() ? "" : ds->fieldbyname("answer")->value;
    ds->close();
    return value;
}

std::string TUpgradeStep::Qualifier() {
    std::string name;
    if (fKind == "postgre")
        name = QueryOne("select current_schema() as answer");
    else if (fKind == "mysql" || fKind == "mariadb")
        name = QueryOne("select database() as answer");
    else
        name = kvp.dbm->Connection->ProjectName;
    // The steps put this name into statement texts as a prefix, where it cannot be bound as a
    // parameter, so it is checked before it is handed out.
    db::CheckIdentifier(name);
    return name;
}

// The caller has to leave the step itself when this is true; the call only answers and adds the
// note, once per call.
bool TUpgradeStep::NotForThisKind() {
    if (fKind != "postgre" || !KeepsNoPostgresForm(record.key)) return false;
    record.notes.push_back("not for this kind");
    return true;
}

std::vector<std::string> TUpgradeStep::Statements(const TStatementChoice& choice) { return Statements(choice, fKind); }

// This form lets a step choose by a kind other than its own. The choice alone is affected: Send
// still adapts the text to the step's own kind.
std::vector<std::string> TUpgradeStep::Statements(const TStatementChoice& choice, const std::string& kind) {
    std::vector<std::string> list = ChooseStatements(choice, kind);
    if (list.empty())
        record.notes.push_back(choice.shape == 5 ? "not for this kind" : "nothing to change on this kind");
    return list;
}

// On PostgreSQL the Oracle text is left alone here, because Send translates it later through
// ForServer.
std::string TUpgradeStep::EveryKind(const std::string& oracleText) const {
    return fKind == "mysql" ? TranslateOracleText(oracleText, TSqlForm::MySQL) : oracleText;
}

std::string TUpgradeStep::ForServer(const std::string& text) const {
    if (fKind == "postgre") return TranslateOracleText(text, TSqlForm::PostgreSQL);
    return fKind == "mysql" ? WithLongBlobs(text) : text;
}

std::string TUpgradeStep::Quoted(const std::string& text) const {
    return kvp.dbm->gf->SqlTextLiteral(fKind, text);
}

void TUpgradeStep::Trace(const std::string& line) const { kvp.dbm->gf->DoDebug().Msg(line); }

// Progress is stepped before the statement goes out, so a refused one counts too. The result
// refers to the record's last entry, so callers read it before they record another statement.
const TStatementOutcome& TUpgradeStep::Send(const std::string& sql) {
    if (OnProgress) OnProgress();
    TStatementOutcome outcome;
    outcome.sql = ForServer(sql);
    std::string table;
    // The test looks at the text after translation, since that is what would be sent.
    if (fKind == "postgre" && DropsPrimaryKey(outcome.sql, table)) {
        const std::string key = PostgresPrimaryKey(table);
        if (key.empty()) {
            // Nothing is sent in this case: with no key to drop, the wanted state already stands,
            // so the entry is marked as a re-run.
            outcome.message = "The table " + table + " has no primary key";
            outcome.knownRerun = true;
            record.statements.push_back(outcome);
            return record.statements.back();
        }
        // With a key named PK_t, "alter table t drop primary key" becomes: alter table t drop
        // constraint "PK_t".
        outcome.sql = "alter table " + table + " drop constraint " + PgIdentifier(key);
    }
    return Fire(std::move(outcome));
}

// This way round Send leaves out the translation, the primary key rewrite and the progress step; a
// refusal is still judged in Fire.
const TStatementOutcome& TUpgradeStep::RunAsWritten(const std::string& sql) {
    TStatementOutcome outcome;
    outcome.sql = sql;
    return Fire(std::move(outcome));
}

bool TUpgradeStep::RunDirect(TXDS& ds, const std::string& sql) {
    if (OnProgress) OnProgress();
    ds.Setbuffered(true);
    db::Connection* link = ds.Connection->Link();
    // This is raised before Fire, so it leaves no statement entry and reaches the caller as an
    // error, not as false.
    if (!link) throw Exception("The dataset has no database connection");
    TStatementOutcome outcome;
    outcome.sql = sql;
    return Fire(std::move(outcome), [link](const std::string& text) { link->Execute(text); }).ok;
}

// Only an Exception counts as a refusal. Any other error type leaves this method without an entry
// for the statement.
const TStatementOutcome& TUpgradeStep::Fire(TStatementOutcome outcome,
                                            const std::function<void(const std::string&)>& execute) {
    try {
        if (execute)
            execute(outcome.sql);
        else
            kvp.ExecSQL(outcome.sql, "", "", false);
        outcome.ok = true;
    } catch (const Exception& e) {
        outcome.message = e.Message();
        // Only a driver error carries a state and a code; for other exceptions both keep their
        // initial values and the message alone is left to judge by.
        if (const auto* error = dynamic_cast<const db::Error*>(&e)) {
            outcome.sqlState = error->SqlState();
            outcome.code = error->Code();
        }
        // The server's answer is tested first, so the catalog is asked about a view only when the
        // refusal looks like a re-run. A "create table t" refused because a view t exists is thus
        // no re-run. The column test stands apart and can accept a refusal the first test did not.
        outcome.knownRerun =
            (IsKnownRerun(fKind, outcome.sql, outcome.sqlState, outcome.code, outcome.message) &&
             !NameHeldByView(outcome.sql)) ||
            ColumnsStandAlready(outcome.sql);
    }
    record.statements.push_back(outcome);
    return record.statements.back();
}

void TUpgradeStep::TraceOutcome(const TStatementOutcome& outcome, TLogForm form) const {
    if (form == TLogForm::Silent) return;
    if (outcome.ok) {
        // Success leaves a line only under Full; the other forms write nothing for it.
        if (form == TLogForm::Full) Trace("Firing SQL " + outcome.sql + " <OK>");
    } else if (form == TLogForm::Error) {
        Trace(outcome.message);
    } else {
        Trace("Firing SQL " + outcome.sql + " <error> " + outcome.message);
    }
}

bool TUpgradeStep::Run(const std::string& sql, TLogForm form) {
    const TStatementOutcome& outcome = Send(sql);
    TraceOutcome(outcome, form);
    return outcome.ok;
}

void TUpgradeStep::RunUnprotected(const std::string& sql, TLogForm form) {
    const TStatementOutcome& outcome = Send(sql);
    // The refusal is already in the record when this raises. It is raised before the trace call,
    // so no trace line is written here for it, whatever the form.
    if (!outcome.ok) throw Exception(outcome.message);
    TraceOutcome(outcome, form);
}

void TUpgradeStep::RunEach(const std::vector<std::string>& statements, TLogForm form) {
    for (const std::string& sql : statements) Run(sql, form);
}

// Statements after the refused one are neither sent nor recorded, and nothing here takes back the
// earlier ones. If the second of three is refused, the record gains two entries.
bool TUpgradeStep::RunBlock(const std::vector<std::string>& statements, TLogForm form) {
    for (const std::string& sql : statements)
        if (!Run(sql, form)) return false;
    return true;
}

// ---- Columns, tables and keys

bool TUpgradeStep::AddMissingColumns(const std::string& table, const std::vector<std::string>& columns) {
    // False therefore means either that the table is missing or that no listed column was.
    if (!kvp.TableFound(table)) return false;
    const TGeneralFunctions& gf = *kvp.dbm->gf;
    std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    // TableFound has passed the name through the name rule.
    ds->SetSqlText("select * from " + table + " where 1=2");
    // The condition matches no row, but the open dataset still describes the table's columns,
    // which is all HasColumn needs.
    ds->open();
    bool added = false;
    for (const std::string& line : columns) {
        // Parts are counted from 1: "title,C,50,0" gives the name title, the type C, the width 50
        // and 0 decimals.
        const std::string name = Trim(gf.GetNthString(line, 1, ','));
        if (HasColumn(*ds, name)) continue;
        // The numbers are read only for a column that is missing, so a malformed width goes
        // unnoticed where the column already exists.
        const int width = StrToInt(Trim(gf.GetNthString(line, 3, ',')));
        const int decimals = StrToInt(Trim(gf.GetNthString(line, 4, ',')));
        CreateField(table, name, Trim(gf.GetNthString(line, 2, ',')), width, decimals);
        // This says that a column was missing, not that the store managed to add it; the record's
        // entry tells that.
        added = true;
    }
    ds->close();
    return added;
}

bool TUpgradeStep::NameHeldByView(const std::string& sql) {
    std::string table;
    if (!CreatesTable(sql, table)) return false;
    const char* schema = fKind == "postgre" ? "current_schema()" : fKind == "mysql" ? "database()" : nullptr;
    // For the other kinds no catalog is asked, so the judgement of the server's answer stands.
    if (!schema) return false;
    return !QueryOne(std::string("select table_type as answer from information_schema.tables where table_schema = ") +
                         schema + " and lower(table_name) = lower(:p) and table_type <> 'BASE TABLE'",
                     table)
                .empty();
}

bool TUpgradeStep::ColumnsStandAlready(const std::string& sql) {
    std::string table;
    std::vector<std::string> columns;
    if (!AddsSeveralColumns(sql, table, columns)) return false;
    std::string list;
    // The names are joined without blanks, so columns a and b are looked up as "a,b".
    for (const std::string& column : columns) list += (list.empty() ? "" : ",") + column;
    return kvp.FieldFound(list, table);
}

// It must be called straight after the store's operation, because success is read from the error
// text the store holds at that moment.
void TUpgradeStep::RecordStoreOperation(const std::string& operation) {
    TStatementOutcome outcome;
    outcome.sql = operation;
    outcome.ok = kvp.ErrorStr.empty();
    outcome.message = kvp.ErrorStr;
    record.statements.push_back(outcome);
}

void TUpgradeStep::CreateField(const std::string& table, const std::string& name, const std::string& type, int width,
                               int decimals) {
    if (OnProgress) OnProgress();
    kvp.CreateField(table, name, type, width, decimals);
    RecordStoreOperation("CreateField(" + table + ", " + name + ", " + type + ", " + std::to_string(width) + ", " +
                         std::to_string(decimals) + ")");
}

void TUpgradeStep::CreateTable(const std::string& table, const std::string& columns) {
    if (OnProgress) OnProgress();
    // The column list is adapted before the call, so the record shows the types the store was
    // really given.
    const std::string sent = ForServer(columns);
    kvp.CreateTable(table, sent);
    RecordStoreOperation("CreateTable(" + table + ", " + sent + ")");
}

// to_regclass gives null instead of an error for a name it cannot resolve, so an unknown table
// also yields "".
std::string TUpgradeStep::PostgresPrimaryKey(const std::string& table) {
    return QueryOne("select conname as answer from pg_constraint where contype = 'p' and conrelid = to_regclass(:p)",
                    table);
}

std::string TUpgradeStep::TempFolder() const {
    // Nothing is put between the two parts, so StartPath has to end with a separator. The result
    // ends with one as well, so a file name can be appended directly.
    const std::string folder = kvp.dbm->gf->StartPath + "temp/";
    if (!std::filesystem::is_directory(folder))
        throw Exception("The folder \"temp/\" under the start path is missing: " + folder);
    return folder;
}

}  // namespace kv
