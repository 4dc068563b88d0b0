// Database procedures called through the dataset, and the idle-session clean-up
// that follows an Oracle reconnect.
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uXDS.h"

namespace kv {

namespace {

// The pieces of `list` cut at `separator`, up to the first empty one.
std::vector<std::string> PiecesBeforeEmpty(const std::string& list, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = list.find(separator, start);
        const std::string piece = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.empty()) break;
        pieces.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

}  // namespace

void TXDS::StoredProcError(const std::string& routine, const std::string& name, const std::string& message) const {
    LogError(routine, message);
    Trace("Error in stored procedure : " + name);
    Trace("Error Message : " + message);
}

std::string TXDS::StoredProcExec(const std::string& spName, const std::string& invars, const std::string& outvars) {
    if (RemoteBackend()) throw Exception("Stored procedures are not available on a remote dataset");
    return StoredProcExecOn(*Q().connection(), spName, invars, outvars);
}

std::string TXDS::StoredProcExecOn(db::Connection& conn, const std::string& spName, const std::string& invars,
                                   const std::string& outvars) {
    // ADO sends the name as given; dbExpress folds it the way the server stores its names.
    const std::string name = Ado ? spName : gf->lowercase_tablenames ? LowerCase(spName) : UpperCase(spName);
    const std::string routine = Ado ? "AStoredProcExec" : "DStoredProcExec";
    std::vector<db::Value> inputs;
    for (const auto& piece : PiecesBeforeEmpty(invars, '~')) inputs.push_back(db::Value::Text(piece));
    const std::vector<std::string> names = PiecesBeforeEmpty(outvars, ',');
    std::vector<std::string> outputs;
    try {
        const auto call = [&] { outputs = conn.CallProcedure(name, inputs, static_cast<int>(names.size())); };
        if (Ado) call();
        else UnderSavepoint(&conn, call);
    } catch (const Exception& e) {
        StoredProcError(routine, name, e.Message());
        throw;
    }
    std::string result;
    for (std::size_t i = 0; i < names.size(); ++i) result += names[i] + "=" + outputs.at(i) + "~";
    return result;
}

void TXDS::KillInactiveSession() {
    try {
        const std::string user = UpperCase(Connection->ProjectName);
        db::Query& q = Q();
        q.Close();
        q.SetSql(
            "SELECT s.sid,s.serial# FROM v$session s, v$process p WHERE s.username = :usr AND p.addr(+) = "
            "s.paddr and status = 'INACTIVE'ORDER BY s.last_call_et");
        q.SetParam(q.ParamIndex("usr"), db::Value::Text(user));
        q.Open();
        const std::string session = q.FieldValue(0).value_or("") + "," + q.FieldValue(1).value_or("");
        q.Close();
        q.connection()->Execute("ALTER SYSTEM KILL SESSION " + QuotedStr(session) + " IMMEDIATE");
    } catch (const Exception&) {
        // Best effort: a missing idle session or privilege must not fail the reconnected open.
    }
}

}  // namespace kv
