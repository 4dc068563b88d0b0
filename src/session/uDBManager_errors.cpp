// Database failures as the user and the operator see them: the user's message for a
// database error, the "kverrorlog" row of a failed action, and the reconnect after a
// lost connection.
//
//   error text ──rules of the kind──▶ constraint name ──kvconstraints (bound)──▶ message
//   dataset: lost connection ──▶ ReConnectToDatabase ──attempt, ui retry policy, attempt…──▶ true | false
#include "platform/db/Connection.h"
#include "platform/os/Machine.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

std::string From(const std::string& s, int index) { return Copy(s, index, static_cast<int>(s.size())); }

// The server's refusal of a row whose key stands already, by the code of each kind.
bool DuplicateKey(const Exception& failure) {
    const auto* error = dynamic_cast<const db::Error*>(&failure);
    if (!error) return false;
    if (error->SqlState() == "23505") return true;
    const int code = error->Code();
    return code == 1062 || code == 2627 || code == 2601;
}

// The quoted index name after the word "index" (at `at`).
std::string IndexName(const std::string& msg, int at) {
    const std::string t = From(Trim(From(msg, at + 6)), 2);
    const int blank = Pos(" ", t);
    return Trim(blank > 0 ? Copy(t, 1, blank - 1) : Copy(t, 1, static_cast<int>(t.size()) - 1));
}

// The quoted constraint name after the word "constraint" (at `at`), ending right before the
// character that precedes `endMark`.
std::string QuotedConstraintName(const std::string& msg, int at, const std::string& endMark) {
    const std::string t = Trim(From(msg, at + 12));
    const int end = Pos(endMark, t);
    return end > 0 ? Trim(Copy(t, 1, end - 2)) : "";
}

// An Oracle error of the project's own range: the text after the first ":" up to the next "ORA-".
bool OwnOracleError(const std::string& msg, double from, double to, const TFormatSettings& fs, std::string& text) {
    if (from <= 0 || to <= 0) return false;
    const int ora = Pos("ORA-", msg);
    const int colon = PosEx(":", msg, ora);
    double number = 0;
    if (colon == 0 || !TryStrToFloat(Copy(msg, ora + 4, colon - ora - 4), number, fs)) return false;
    if (number < from || number > to) return false;
    const std::string rest = AfterFirst(msg, ":");
    const int next = Pos("ORA-", rest);
    text = next > 0 ? Copy(rest, 1, next - 1) : rest;
    return true;
}

db::DateTime ToDbDateTime(TDateTime value) {
    db::DateTime d;
    DecodeDateTime(value, d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond);
    return d;
}

void Bind(db::Query& q, const std::string& name, db::Value value) { q.SetParam(q.ParamIndex(name), std::move(value)); }

}  // namespace

std::string TDBManager::ConstraintName(const std::string& ErrMsg) const {
    const std::string kind = Connection->DbType;
    const bool upper = kind == "mysql";
    const int constraint = Pos(upper ? "CONSTRAINT" : "constraint", ErrMsg);
    const int index = Pos(upper ? "INDEX" : "index", ErrMsg);
    if (constraint > 0 && kind == "oracle") {
        std::string t = Trim(From(ErrMsg, constraint + 12));
        const int violated = Pos("violated", t);
        if (violated > 0) t = Trim(Copy(t, 1, violated - 3));
        return Pos(".", t) > 0 ? Trim(AfterFirst(t, ".")) : "";
    }
    if (constraint > 0) return QuotedConstraintName(ErrMsg, constraint, upper ? " " : ".");
    return index > 0 ? IndexName(ErrMsg, index) : "";
}

std::string TDBManager::GetVelmarMsg(const std::string& ErrMsg) {
    const std::string kind = Connection ? Connection->DbType : "";
    std::string name;
    if (kind == "oracle" && Pos("ORA-", ErrMsg) > 0) {
        std::string own;
        if (OwnOracleError(ErrMsg, gf->OraErrFrom, gf->OraErrTo, gf->FormatSettings, own)) return own;
        if (!gf->KvConstraintExist) return ErrMsg;
        name = ConstraintName(ErrMsg);
    } else if (kind == "ms sql" || kind == "mysql") {
        if (!gf->KvConstraintExist) return ErrMsg;
        name = ConstraintName(ErrMsg);
    }
    Trace("Constraint Name  = " + name);
    if (name.empty()) return ErrMsg;

    // The name comes from a server's error text: it is bound, never written into the SQL.
    TXDS xds("DBManager_GetVelmarMsg", Connection, gf);
    xds.Setbuffered(true);
    xds.CDS->SetSql("select msg from kvconstraints where " + gf->SQLLower + "(constraint_name) = :cname");
    Bind(*xds.CDS, "cname", db::Value::Text(LowerCase(name)));
    xds.open();
    const std::string result = xds.isempty() ? ErrMsg : xds.fieldbyname("msg")->value;
    xds.close();
    return result;
}

void TDBManager::update_errorlog(const std::string& sname, const std::string& errmsg) {
    if (gf->KvpLocalDB || !Connection) return;
    try {
        const std::string user = gf->username.empty() ? os::UserName() : gf->username;
        TXDS xds("DBManager_update_errorlog", Connection, gf);
        xds.Setbuffered(true);
        db::Query& q = *xds.CDS;
        q.SetSql("insert into kverrorlog values(:username,:eventdate,:sname,:actname,:errormsg)");
        // Cut to the columns (username 15, names 15, message 250), so a long value is
        // shortened rather than the whole row lost.
        Bind(q, "username", db::Value::Text(LeftChars(user, 14)));
        Bind(q, "eventdate", db::Value::Date(ToDbDateTime(GetServerDateTime())));
        Bind(q, "sname", db::Value::Text(LeftChars(sname, 15)));
        Bind(q, "actname", db::Value::Text(LeftChars(gf->execActName, 15)));
        // Masked before it is cut, so no part of a decrypted text is left at the cut.
        Bind(q, "errormsg", db::Value::Text(gf->DoDebug().MaskedToWidth(errmsg, 249)));
        xds.execsql();
    } catch (const Exception& e) {
        // The key (user, time to the second) refuses a second error of one user within a
        // second; other programs read the table by it, so the refused row lives on in the log.
        const std::string refused = DuplicateKey(e) ? " - the error row refused: form " + sname + ", action " +
                                                          gf->execActName + ", message " + errmsg
                                                    : "";
        LogError("\\uDBManager\\update_errorlog - " + e.Message() + refused);
        Trace(e.Message());
    }
}

// ---- Reconnect

bool TDBManager::ConnectionAnswers() {
    db::Connection* driver = CurrentDriver();
    if (!driver || !driver->Connected()) return false;
    // libpq knows the state of its connection; the other clients learn it by asking the server.
    if (driver->backend() == db::Backend::PostgreSQL) return true;
    try {
        driver->Query(Connection->DbType == "oracle" ? "select 1 from dual" : "select 1");
        return true;
    } catch (const Exception&) {
        return false;
    }
}

void TDBManager::ReOpenConnection() {
    const std::string kind = Connection->DbType;
    if (kind == "access") return AccessConnect();
    if (kind == "ms sql") return MsSqlConnect();  // closes the ODBC connection itself
    if (kind != "oracle" && kind != "mysql" && kind != "postgre") return;
    if (Connection->dbx) Connection->dbx->Close();
    if (kind == "mysql") return MySqlConnect();
    if (kind == "postgre") return PostgreConnect();
    // The Oracle routine keeps its failure in ErrorStr instead of raising it.
    ErrorStr.clear();
    OracleConnect();
    if (!ErrorStr.empty()) throw Exception(ErrorStr);
}

bool TDBManager::ReConnectToDatabase() {
    if (!Connection) return false;
    // An ordinary error whose text merely reads like a lost connection must not cost the
    // session its connection (and an open transaction with it).
    if (ConnectionAnswers()) {
        Trace("ReConnectToDatabase : the connection still answers, nothing to reconnect");
        return false;
    }
    for (int question = 0;; ++question) {
        if (question > 0 &&
            ui::AskRetryOrAbort("DataBase Connection lost due to Network problem.", question) != ui::Answer::Retry) {
            ui::ShowMessage("Please contact Network Administrator.");
            ui::Terminate();
            return false;
        }
        try {
            ReOpenConnection();
            return true;
        } catch (const Exception& e) {
            LogError("\\uDBManager\\ReConnectToDatabase - " + e.Message());
        }
    }
}

}  // namespace kv
