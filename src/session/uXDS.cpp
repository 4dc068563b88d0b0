/*
 * Runs a session's SQL through member-function slots that the constructor fills from the
 * connection's driver, and that Setbuffered partly replaces so that open, close and execsql work
 * through CDS. The front operations call a slot, time it, log a failure and, where the session
 * allows it, reconnect and run the statement again. A buffered open takes statement and parameters
 * from CDS, runs them on the backend query and copies the result back into CDS. Lookups fill one
 * field accessor and one parameter accessor owned by the dataset, so a caller must take the value
 * out before the next lookup.
 */
#include "session/uXDS.h"

#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stopwatch.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"

namespace kv {

namespace {

// Matched as substrings of a lower-cased message, so each entry must itself be lower case; "Broken
// pipe" is recognised through "pipe".
const char* const kConnectionWords[] = {"shared", "memory", "pipe", "catastrophic",
                                        "oracle", "connect", "communication", "link"};

// How often one call reconnects and runs its statement again before the failure stands:
// a server that takes connections and drops them again must not keep a caller forever.
constexpr int kReconnectRounds = 3;

}  // namespace

// A date or time column reads as the session's date-time text, as every other value reads as text.
std::string DisplayText(const db::Column& column, const std::string& raw, const TFormatSettings& fs) {
    // Null columns arrive here as "" too, and there is no date in an empty text to parse.
    if (raw.empty()) return raw;
    const bool date = column.type == db::ColumnType::DateTime || column.type == db::ColumnType::Date;
    if (!date) return raw;
    try {
        const db::DateTime d = db::ParseIso(raw);
        // A date-time is a day number plus a fraction of a day, so the two parts are simply added:
        // 18:00 contributes 0.75.
        return DateTimeToStr(EncodeDate(d.year, d.month, d.day) + EncodeTime(d.hour, d.minute, d.second, d.millisecond),
                             fs);
    } catch (const Exception&) {
        return raw;  // a value outside the calendar this system counts in stays as the server wrote it
    }
}

bool IsConnectionError(const std::string& message) {
    const std::string lower = LowerCase(message);
    for (const char* word : kConnectionWords)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// The query object created here decides the backend for the dataset's whole life: Q() and
// RemoteBackend() look only at whether Ado or Dbx exists. With neither, the dataset counts as
// remote, which the last branch allows only for remote-login and local data-store sessions.
TXDS::TXDS(const std::string& SName, pConnection c, TGeneralFunctions* gfun) : gf(gfun), Connection(c), fName(SName) {
    if (!c) throw Exception("Database connection not established. Please varify connection parameters and DB connectivity");
    xfield = std::make_unique<TXField>();
    XParam = std::make_unique<TXParam>();
    xfield->gf = XParam->gf = gf;
    xfield->Connection = XParam->Connection = c;
    const std::string driver = LowerCase(c->Driver);
    if (driver == "dbx") {
        Dbx = std::make_unique<db::Query>(c->dbx.get());
        fOpenQueries = c->DbxQueries;
        // The list holds the bare pointer, so the destructor must take it off again before Dbx is
        // destroyed.
        fOpenQueries->Add(Dbx.get());
        XOpen = &TXDS::dopen;
        xexecsql = &TXDS::dexecsql;
    } else if (driver == "ado") {
        Trace("creating adoquery...");
        Ado = std::make_unique<db::Query>(c->ado.get());
        Trace("creating adoquery created...");
        if (c->dbtimeout != 0) {
            Trace("connection time out : " + std::to_string(c->dbtimeout));
            Ado->SetCommandTimeout(c->dbtimeout);
            Trace("creating adoquery time set...");
        }
        Trace("creating adosp...");
        XOpen = &TXDS::aopen;
        xexecsql = &TXDS::aexecsql;
    } else if (!gf->RemoteLogin && !gf->KvpLocalDB) {
        // Only remote and local data-store sessions work without a database driver.
        throw Exception("The connection \"" + c->ConnectionName + "\" has no database driver (\"" + c->Driver +
                        "\"): its datasets cannot run SQL");
    }
    // These routines all work on Q(). Setbuffered later rebinds open, close, execsql and the
    // editing slots, while the row walk and the field and parameter lookups bound here keep
    // reading the backend query.
    XClose = &TXDS::qclose;
    XFieldByName = &TXDS::qfieldbyname;
    XFindField = &TXDS::qfindfield;
    XParamByName = &TXDS::qparambyname;
    xeof = &TXDS::qeof;
    xisempty = &TXDS::qisempty;
    xfirst = &TXDS::qfirst;
    xnext = &TXDS::qnext;
    BindEditingSlots();
    // Writing through the field accessor changes the query's current row by column name; an
    // unknown name raises instead of being dropped.
    xfield->XSetValue = [this](const std::string& name, const std::string& value) {
        const int index = Q().FieldIndex(name);
        if (index < 0) throw db::Error("Field '" + name + "' not found");
        Q().SetFieldValue(index, value);
    };
    XParam->XSetValue = [this](const std::string& name, const std::string& value) {
        const int index = Q().ParamIndex(name);
        if (index < 0) throw db::Error("Parameter '" + name + "' not found");
        Q().SetParam(index, db::Value::Text(value));
    };
    // Comes last so that whatever the remote set binds replaces the routines assigned above.
    if (RemoteBackend()) BindRemoteSlots();
}

TXDS::~TXDS() {
    try {
        // The close is guarded because an exception leaving a destructor would end the program; a
        // failure is only traced.
        if (!gf->RemoteLogin) (this->*XClose)();
    } catch (const Exception& e) {
        Trace("dbx free error : " + e.Message());
    }
    // fOpenQueries shares ownership of the list, so the list still exists here even if the
    // connection record has let go of it.
    if (fOpenQueries) fOpenQueries->Remove(Dbx.get());
    if (Ado) {
        Trace("adoquery disconnect...");
        Trace("adoquery sqls clearing...");
        Trace("adoquery destroying...");
        Ado.reset();
        Trace("adoquery destroyed...");
    }
}

void TXDS::Setbuffered(bool Value) {
    fcds = Value;
    if (!Value) return;
    // The client dataset is created once and kept, so the calls from cclose and the reconnect path
    // only rebind the slots and leave its statement in place. RemoteBackend() is asked first
    // because Q() on a remote dataset would dereference the CDS that does not exist yet.
    if (!CDS) {
        CDS = std::make_unique<db::Query>(RemoteBackend() ? nullptr : Q().connection());
        CDSName = ClientDatasetName();
    }
    if (gf->RemoteLogin || gf->KvpLocalDB) return BindRemoteRoutines();
    XOpen = &TXDS::copen;
    XClose = &TXDS::cclose;
    xexecsql = &TXDS::cexecsql;
    BindEditingSlots();
}

// The remote backend has no query of its own: its statements and rows are the client dataset's.
db::Query& TXDS::Q() const { return Ado ? *Ado : Dbx ? *Dbx : *CDS; }

namespace {
// The rows the dataset reads: its buffered copy when it keeps one.
const db::Query& ReadRows(const TXDS& ds) { return ds.buffered() ? *ds.CDS : ds.Q(); }
}  // namespace

bool HasColumn(const TXDS& ds, const std::string& column) { return ReadRows(ds).FieldIndex(column) >= 0; }

int ColumnWidth(const TXDS& ds, const std::string& column) {
    const db::Query& rows = ReadRows(ds);
    const int at = rows.FieldIndex(column);
    return at < 0 ? 0 : rows.Field(at).size;
}

std::string TXDS::SqlText() const { return Q().Sql(); }
void TXDS::SetSqlText(const std::string& s) { Q().SetSql(s); }

TStringList TXDS::SQL() const {
    TStringList lines;
    lines.SetText(Q().Sql());
    return lines;
}

void TXDS::SetSQL(const TStringList& s) { Q().SetSql(s.Text()); }
bool TXDS::Active() const { return Q().Active(); }
std::string TXDS::Quote(const std::string& TableName) const { return Ado ? QuotedStr(TableName) : TableName; }

void TXDS::Trace(const std::string& line) const {
    if (gf->DoDebug().Msg) gf->DoDebug().Msg(line);
}

void TXDS::LogError(const std::string& routine, const std::string& message) const {
    gf->DoDebug().Log(gf->Kvp_logstr + "\\uXDS\\" + routine + " - " + message);
}

bool TXDS::DriverInTransaction() const {
    const db::Connection* driver = Q().connection();
    return driver && driver->InTransaction();
}

bool TXDS::ReConnect() const { return Connection->ReConnectToDatabase && Connection->ReConnectToDatabase(); }

bool TXDS::ConnectionLost(const std::string& message) const {
    // A remote dataset may have no driver connection; then the message text alone decides.
    const db::Connection* driver = Q().connection();
    return IsConnectionError(message) || (driver && !driver->Connected());
}

void TXDS::UnderSavepoint(const std::function<void()>& step) const { UnderSavepoint(Connection->dbx.get(), step); }

void TXDS::UnderSavepoint(db::Connection* conn, const std::function<void()>& step) const {
    // PostgreSQL refuses every further statement of a transaction after one has failed, until a
    // rollback. Going back to a savepoint keeps the caller's earlier work usable. Outside a
    // transaction there is nothing to protect, so the step runs directly.
    const bool guarded = Connection->DbType == "postgre" && conn && conn->InTransaction();
    if (!guarded) return step();
    db::RunBehindSavepoint(*conn, "a", [&] {
        step();
        return true;
    });
}

void TXDS::RunUpdateChanges(const std::string& sql) const {
    if (UpdateChanges) UpdateChanges(sql);
}

std::string TXDS::LowerTableNames(const std::string& sql, bool byStatementKind) const {
    if (!gf->lowercase_tablenames) return sql;
    if (!byStatementKind) return gf->CallChangeTableNametoLowercase(sql, " from ");
    // The kind is read from the very first characters, so a text that starts with a blank or with
    // another verb is returned unchanged.
    const std::string head = LowerCase(sql);
    auto starts = [&head](const char* word) { return head.rfind(word, 0) == 0; };
    if (starts("delete ") || starts("select ")) return gf->CallChangeTableNametoLowercase(sql, " from ");
    // The marker " update " begins with a blank, which a statement starting with the verb lacks;
    // the blank put in front lets it match.
    if (starts("update ")) return gf->CallChangeTableNametoLowercase(" " + sql, " update ");
    if (starts("insert ")) return gf->CallChangeTableNametoLowercase(sql, " into ");
    if (starts("alter ") || starts("create ") || starts("drop "))
        return gf->CallChangeTableNametoLowercase(sql, " table ");
    return sql;
}

// ---- The front operations

void TXDS::open() {
    // Up to four runs are possible: the first, and one after each of three reconnects. The
    // stopwatch is new in each round, so the recorded time is that of the successful run alone.
    if (gf->SysCrossDate) CheckCrossDate();
    for (int reconnects = 0;; ++reconnects) {
        const Stopwatch watch;
        // Noted before the run, because a driver that has lost its connection may no longer report
        // the transaction.
        const bool inTransaction = DriverInTransaction();
        try {
            (this->*XOpen)();
        } catch (const Exception& e) {
            const std::string message = e.Message();
            gf->sql_query += " $ Open Error msg : " + message;
            LogError("open", message);
            // Such sessions get the failure at once, with no attempt to reconnect.
            if ((gf->IsService && !gf->IsUtil) || gf->KvpLocalDB) db::RaiseAgain(e);
            Trace("XDS Open Error Msg : " + LowerCase(message));
            if (!gf->ReConnectDB || !ConnectionLost(message)) db::RaiseAgain(e);
            // Run again, the query would stand outside the transaction it belonged to (a
            // locked read without its lock): the caller rolls back instead.
            if (reconnects < kReconnectRounds && ReConnect() && !inTransaction) continue;
            // The connection stays lost: the caller must not go on as if the query had run.
            throw Exception(message);
        }
        gf->sqltimetaken = watch.Milliseconds();
        gf->dbtimetaken += gf->sqltimetaken;
        Trace("Time elapsed = " + std::to_string(gf->sqltimetaken));
        return;
    }
}

void TXDS::execsql() {
    for (int reconnects = 0;; ++reconnects) {
        const Stopwatch watch;
        const bool inTransaction = DriverInTransaction();
        try {
            (this->*xexecsql)();
        } catch (const Exception& e) {
            const std::string message = e.Message();
            LogError("execsql", message);
            if (gf->IsService && !gf->IsUtil) db::RaiseAgain(e);
            if (!gf->ReConnectDB || !ConnectionLost(message)) db::RaiseAgain(e);
            // The order of the tests matters: once the rounds are used up no reconnect is tried,
            // but a statement from a transaction still reconnects first, so the session has a
            // connection again when the caller receives the failure.
            if (reconnects >= kReconnectRounds || !ReConnect() || inTransaction) db::RaiseAgain(e);
            if (gf->RaiseErrOnDBReconnect) {
                // Cleared before raising, so the request works once: the next lost connection
                // handled here runs its statement again instead.
                gf->RaiseErrOnDBReconnect = false;
                throw Exception("Network issue. Please try again.");
            }
            continue;
        }
        const int ms = watch.Milliseconds();
        gf->dbtimetaken += ms;
        Trace("Time elapsed = " + std::to_string(ms));
        return;
    }
}

std::optional<long long> TXDS::RowsWritten() const {
    if (RemoteBackend()) return std::nullopt;
    return Q().RowsAffected();
}

void TXDS::close() {
    (this->*XClose)();
    // Forgets which date parameters were already wrapped, so the next statement's are converted
    // again.
    kvp_dateparams = ",";
}

TXField* TXDS::fieldbyname(const std::string& s) {
    // Set before the routine runs, since the bound routine fills only value, type and size.
    xfield->name = s;
    return (this->*XFieldByName)(s);
}

TXField* TXDS::findfield(const std::string& s) { return (this->*XFindField)(s); }

TXParam* TXDS::parambyname(const std::string& s) {
    XParam->name = s;
    return (this->*XParamByName)(s);
}

void TXDS::CheckCrossDate() {
    if (gf->IsService || !Connection->ServerDateTime) return;
    // Switched off while the server's date is read, so a dataset opened during that call does not
    // start this check again.
    gf->SysCrossDate = false;
    const TDateTime server = std::floor(Connection->ServerDateTime());
    gf->SysCrossDate = true;
    const TDateTime loaded = std::floor(gf->AppVarsLoadDateTime);
    // Whole days are compared, not elapsed time: loaded at 45352.9 and server at 45353.02 gives
    // 45353 > 45352 and ends the session, though less than three hours have passed.
    if (server > loaded) {
        ui::ShowMessage("Logged in Velmar on " + FormatDateTime(gf->ShortDateFormat.ShortDateFormat, loaded,
                                                                gf->ShortDateFormat) +
                        ". Needs to login again...");
        ui::Terminate();
    }
}

// ---- Routines of the ADO and dbExpress backends

void TXDS::aopen() {
    Trace(Q().Sql());
    // Set before the run so that open can append the error text to the statement that failed.
    gf->sql_query = "ado query : " + Q().Sql();
    SetSqlServerTimeout();
    Q().Open();
}

void TXDS::dopen() {
    Trace(Q().Sql());
    // The changed text is stored back, so SqlText returns it from now on.
    Q().SetSql(LowerTableNames(Q().Sql(), false));
    gf->sql_query = "dbx query : " + Q().Sql();
    UnderSavepoint([this] { Q().Open(); });
}

void TXDS::aexecsql() {
    Trace(Q().Sql());
    SetSqlServerTimeout();
    Q().ExecSQL();
    RunUpdateChanges(Q().Sql());
}

void TXDS::dexecsql() {
    Trace(Q().Sql());
    Q().SetSql(LowerTableNames(Q().Sql(), true));
    UnderSavepoint([this] { Q().ExecSQL(); });
    // Reached only when the statement succeeded, and reports the text as it was sent, after the
    // table-name change.
    RunUpdateChanges(Q().Sql());
}

void TXDS::SetSqlServerTimeout() {
    if (!Ado) return;
    Ado->SetCommandTimeout(Connection->dbtimeout);
    Trace("SqlTimeout for Sqlserver : " + std::to_string(Connection->dbtimeout) + "\r\n");
}

void TXDS::qclose() { Q().Close(); }
bool TXDS::qeof() { return Q().Eof(); }
bool TXDS::qisempty() { return Q().IsEmpty(); }
void TXDS::qfirst() { Q().First(); }
void TXDS::qnext() { Q().Next(); }

TXField* TXDS::qfieldbyname(const std::string& s) {
    const int index = Q().FieldIndex(s);
    if (index < 0) throw db::Error("Field '" + s + "' not found");
    const db::Column& column = Q().Field(index);
    // Null becomes "", so the accessor's value cannot tell a null column from an empty text.
    xfield->value = DisplayText(column, Q().FieldValue(index).value_or(""), gf->FormatSettings);
    xfield->DataType = column.type;
    xfield->DataSize = column.size;
    return xfield.get();
}

// Goes through fieldbyname rather than qfieldbyname so that the accessor's name is set as well; a
// missing column gives null instead of raising.
TXField* TXDS::qfindfield(const std::string& s) { return Q().FieldIndex(s) >= 0 ? fieldbyname(s) : nullptr; }

TXParam* TXDS::qparambyname(const std::string& s) {
    const int index = Q().ParamIndex(s);
    if (index < 0) throw db::Error("Parameter '" + s + "' not found");
    const db::Value& v = Q().ParamValue(index);
    // Null reads as "" here too, but DataType still tells the two apart.
    XParam->value = v.IsNull() ? "" : v.text();
    XParam->DataType = v.type();
    return XParam.get();
}

// ---- Routines of the buffered backend

void TXDS::LoadCds(bool underSavepoint) {
    db::Query& q = Q();
    q.Close();
    q.SetSql(Dbx ? LowerTableNames(CDS->Sql(), false) : CDS->Sql());
    for (int i = 0; i < CDS->ParamCount() && i < q.ParamCount(); ++i) {
        if (!CDS->ParamBound(i)) continue;
        q.SetParam(i, CDS->ParamValue(i));
        Trace(q.ParamName(i) + "=" + q.ParamValue(i).text());
    }
    SetSqlServerTimeout();
    if (underSavepoint) UnderSavepoint([&q] { q.Open(); });
    else q.Open();
    CDS->AssignResult(q);
}

void TXDS::copen() {
    gf->sql_query = "csd query : " + CDS->Sql();
    for (int reconnects = 0;; ++reconnects) {
        // Taken anew in each round, as the state before a reconnect says nothing about the new
        // connection.
        const bool inTransaction = DriverInTransaction();
        try {
            Trace(CDS->Sql());
            LoadCds(Dbx != nullptr);
            return;
        } catch (const Exception& e) {
            const std::string message = e.Message();
            gf->sql_query += " $ Error msg : " + message;
            Trace("CDS Open Error Msg : " + gf->sql_query);
            if (gf->IsService && !gf->IsUtil) throw;
            Trace("CDS Open Error Msg : " + LowerCase(message));
            // Returns only when another attempt is allowed; otherwise it raises and leaves the
            // loop. A failure raised from here reaches open, which applies its own reconnect rules
            // to it.
            ReconnectBufferedOrRethrow(message, reconnects, inTransaction);
        }
    }
}

void TXDS::cexecsql() { RunBuffered("cexecsql", true); }

// CDS executes the statement itself on the connection it was created with; the backend query takes
// no part, unlike in LoadCds.
void TXDS::RunBuffered(const std::string& routine, bool reportChanges) {
    for (int reconnects = 0;; ++reconnects) {
        const bool inTransaction = DriverInTransaction();
        try {
            Trace(CDS->Sql());
            if (Dbx) UnderSavepoint([this] { CDS->ExecSQL(); });
            else CDS->ExecSQL();
            if (reportChanges) RunUpdateChanges(CDS->Sql());
            return;
        } catch (const Exception& e) {
            const std::string message = e.Message();
            LogError(routine, message);
            if (gf->IsService && !gf->IsUtil) throw;
            ReconnectBufferedOrRethrow(message, reconnects, inTransaction);
        }
    }
}

void TXDS::ReconnectBufferedOrRethrow(const std::string& message, int reconnects, bool inTransaction) {
    // The bare throw raises the exception the caller's catch block is handling, so this method may
    // be called only from inside such a block; anywhere else it would end the program.
    if (!gf->ReConnectDB || !ConnectionLost(message) || reconnects >= kReconnectRounds) throw;
    const bool reconnected = ReConnect();
    // Drops what CDS held from the lost connection and binds the buffered routines again, before
    // deciding whether the caller may retry.
    CDS->Close();
    Setbuffered(true);
    // The connection stays lost, or the statement belonged to a transaction that went
    // with it: the caller must not go on as if the statement had run.
    if (!reconnected || inTransaction) throw;
    if (gf->RaiseErrOnDBReconnect) throw Exception("Network issue. Please try again.");
}

void TXDS::cclose() {
    // Both hold a result after a buffered open, the backend query and its copy, so both are
    // closed.
    Q().Close();
    if (CDS) CDS->Close();
    Setbuffered(true);
}

}  // namespace kv
