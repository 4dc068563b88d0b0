/*
 * Holds the parts of the database layer that are the same for each backend: checked conversion of
 * values, parameter and column lookup, and the rules for transactions and savepoints. The unit
 * runners call a Connection's public methods, which keep the reason for a lost transaction and
 * pass the real work to the backend's Do methods. That reason is the state they share: once noted,
 * no unit starts, and Commit raises, until StartTransaction, Commit or Rollback clears it.
 * Savepoint calls become plain SQL through Execute, so their names are checked first.
 */
#include "platform/db/Connection.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <regex>
#include <utility>

#include "platform/db/Backends.h"
#include "platform/rtl/Text.h"

namespace kv::db {

std::string FormatIso(const DateTime& v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day, v.hour, v.minute,
                  v.second);
    std::string text = buf;
    if (v.millisecond != 0) {
        // Padded to three digits, so 7 milliseconds give ".007" and ParseIso reads 7 back, not
        // 700.
        std::snprintf(buf, sizeof buf, ".%03d", v.millisecond);
        text += buf;
    }
    return text;
}

DateTime ParseIso(const std::string& text) {
    // The closing ".*" lets text after the recognised part through unread; parts left out count as
    // 0, so "2024-03-05 07:08" has second 0.
    static const std::regex pattern(
        R"(\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?.*)");
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) throw Error("'" + text + "' is not a valid date and time");
    auto part = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
    DateTime v{part(1), part(2), part(3), part(4), part(5), part(6), 0};
    // Padding before the cut scales the fraction to milliseconds: "5" becomes "500", and "123456"
    // is cut to "123", not rounded.
    if (m[7].matched) v.millisecond = std::stoi((m[7].str() + "00").substr(0, 3));
    return v;
}

Value Value::Text(std::string text) {
    Value v;
    v.fType = Type::Text;
    v.fText = std::move(text);
    return v;
}

Value Value::Number(const std::string& text) {
    // The whole text must match: "-1.5e3", "5." and ".5" pass, while an empty text, blanks around
    // the number or "1,234" raise.
    static const std::regex number(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)");
    if (!std::regex_match(text, number)) throw Error("'" + text + "' is not a valid number");
    Value v;
    v.fType = Type::Number;
    v.fText = text;
    return v;
}

Value Value::Number(double number) {
    if (!std::isfinite(number)) throw Error("A number parameter must be finite");
    char buf[40];
    // 17 significant digits are enough to read the same double back, at the price of texts such as
    // "0.10000000000000001" for 0.1.
    std::snprintf(buf, sizeof buf, "%.17g", number);
    return Number(std::string(buf));
}

Value Value::Date(const DateTime& value) {
    Value v;
    v.fType = Type::DateTime;
    v.fDate = value;
    // The ISO form is kept beside the date, so text() also works for a date value.
    v.fText = FormatIso(value);
    return v;
}

Value Value::Blob(std::string bytes) {
    Value v;
    v.fType = Type::Blob;
    v.fText = std::move(bytes);
    return v;
}

Value Value::Memo(std::string text) {
    Value v = Text(std::move(text));
    v.fType = Type::Memo;
    return v;
}

// Setting a name again replaces the value in place and keeps the first spelling of the name, so
// there is one entry per name whatever its case.
void Params::Set(const std::string& name, Value value) {
    for (auto& item : fItems)
        if (LowerCase(item.first) == LowerCase(name)) {
            item.second = std::move(value);
            return;
        }
    fItems.emplace_back(name, std::move(value));
}

// The pointer leads into the list itself: a later Set may move the entries and leave it dangling.
const Value* Params::Find(const std::string& name) const {
    for (const auto& item : fItems)
        if (LowerCase(item.first) == LowerCase(name)) return &item.second;
    return nullptr;
}

const Value& Params::Get(const std::string& name) const {
    if (const Value* v = Find(name)) return *v;
    throw Error("No value for parameter '" + name + "'");
}

// Where several columns share a name, the first one is found.
int Result::ColumnIndex(const std::string& name) const {
    const std::string wanted = LowerCase(name);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (LowerCase(columns[i].name) == wanted) return static_cast<int>(i);
    return -1;
}

void CheckIdentifier(const std::string& name) {
    static const std::regex identifier(R"([A-Za-z_][A-Za-z0-9_$]*(\.[A-Za-z_][A-Za-z0-9_$]*)?)");
    if (!std::regex_match(name, identifier)) throw Error("'" + name + "' is not a valid SQL name");
}

// Builds a new exception from the parts, because throwing the base reference itself would cut an
// Error down to a plain Exception and lose its state and code.
void RaiseAgain(const Exception& failure) {
    if (const auto* error = dynamic_cast<const Error*>(&failure))
        throw Error(error->Message(), error->SqlState(), error->Code());
    throw Exception(failure.Message());
}

std::string OdbcBraced(const std::string& value) {
    std::string out = "{";
    // For example, "a}b;c" becomes "{a}}b;c}".
    for (char c : value) out += c == '}' ? std::string("}}") : std::string(1, c);
    return out + "}";
}

namespace {

// The SQL state of a transaction the server rolled back.
constexpr char kTransactionRollback[] = "40000";

// Takes a failed unit's work back to its savepoint `name`. A savepoint that cannot be gone
// back to went with the transaction it lived in (or the session): the caller's
// transaction is lost, `cause` is why.
void TakeBackTo(Connection& link, const std::string& name, const std::string& cause) {
    // With no open transaction there is nothing to go back to, and a loss already noted must keep
    // its own reason.
    if (!link.InTransaction() || !link.LostTransaction().empty()) return;
    try {
        link.RollbackToSavepoint(name);
    } catch (const std::exception&) {
        link.NoteLostTransaction(cause);
        return;
    }
    try {
        link.ReleaseSavepoint(name);
    } catch (const std::exception&) {
        // the work is taken back; its own failure is the one the caller must hear
    }
}

std::string MessageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

}  // namespace

void RaiseIfTransactionLost(const Connection& link) {
    if (link.LostTransaction().empty()) return;
    throw Error("The caller's transaction was rolled back: " + link.LostTransaction(), kTransactionRollback);
}

// Inside a caller's transaction a failure of `work` passes straight through, and rolling back is
// left to the caller.
void RunInTransaction(Connection& link, const std::function<void(bool own)>& work) {
    RaiseIfTransactionLost(link);
    if (link.InTransaction()) {
        work(false);
        return;
    }
    link.StartTransaction();
    try {
        work(true);
    } catch (...) {
        try {
            link.Rollback();
        } catch (const std::exception&) {
            // the work's own failure is the one the caller must hear
        }
        throw;
    }
    // Outside the try, so a failed commit is not followed by a rollback here. If `work` swallowed
    // the loss of the transaction, this call raises it.
    link.Commit();
}

bool RunBehindSavepoint(Connection& link, const std::string& name, const std::function<bool()>& work) {
    RaiseIfTransactionLost(link);
    link.Savepoint(name);
    bool kept = false;
    try {
        kept = work();
    } catch (...) {
        TakeBackTo(link, name, MessageOf(std::current_exception()));
        // Comes before the rethrow, so a lost transaction hides the work's own error; the caller
        // must not carry on as if only this unit had failed.
        RaiseIfTransactionLost(link);
        throw;
    }
    // A statement of `work` may have lost the transaction although `work` went on.
    RaiseIfTransactionLost(link);
    // `work` ended the transaction itself, and the savepoint went with it.
    if (!link.InTransaction()) return kept;
    // Going back to a savepoint leaves it in place, so the release below is needed in both cases.
    if (!kept) link.RollbackToSavepoint(name);
    link.ReleaseSavepoint(name);
    return kept;
}

// The savepoint name is used only when a transaction is already open.
void RunAsOneUnit(Connection& link, const std::string& savepoint, const std::function<void()>& work) {
    if (!link.InTransaction()) return RunInTransaction(link, [&](bool) { work(); });
    RunBehindSavepoint(link, savepoint, [&] {
        work();
        return true;
    });
}

void Connection::StartTransaction() {
    fLostTransaction.clear();
    DoStartTransaction();
}

void Connection::Commit() {
    if (fLostTransaction.empty()) return DoCommit();
    // Cleared before raising, so the loss is reported once and the connection can start afresh.
    const std::string reason = std::exchange(fLostTransaction, {});
    try {
        // Whatever the session holds now ran after the loss, cut off from the work it
        // belonged with.
        if (InTransaction()) DoRollback();
    } catch (const std::exception&) {
        // the commit's own error is the one the caller must hear
    }
    throw Error("Nothing was committed: the transaction was rolled back: " + reason, kTransactionRollback);
}

void Connection::Rollback() {
    const bool lost = !std::exchange(fLostTransaction, {}).empty();
    // The server has ended a lost transaction already, and may have ended the session too.
    if (lost && !InTransaction()) return;
    DoRollback();
}

void Connection::NoteLostTransaction(const std::string& reason) {
    if (fLostTransaction.empty()) fLostTransaction = reason.empty() ? "the transaction ended" : reason;
}

void Connection::Savepoint(const std::string& name) {
    CheckIdentifier(name);
    Execute("SAVEPOINT " + name);
}

void Connection::RollbackToSavepoint(const std::string& name) {
    CheckIdentifier(name);
    Execute("ROLLBACK TO SAVEPOINT " + name);
}

void Connection::ReleaseSavepoint(const std::string& name) {
    CheckIdentifier(name);
    Execute("RELEASE SAVEPOINT " + name);
}

long long Connection::CopyFromStdin(const std::string&, const CopyReader&) {
    throw Error("COPY FROM STDIN is available on PostgreSQL connections only");
}

std::unique_ptr<Connection> Connection::OpenAnother() const {
    throw Error("A second connection beside this one can be opened on PostgreSQL only");
}

std::unique_ptr<Connection> CreateConnection(Backend backend) {
    switch (backend) {
    case Backend::PostgreSQL: return CreatePgConnection();
    case Backend::MySQL: return CreateMyConnection();
    case Backend::ODBC: return CreateOdbcConnection();
    case Backend::Oracle: return CreateOracleConnection();
    }
    // Reached only by a value outside the enumeration, since each listed backend returns above.
    throw Error("Unknown database backend");
}

}  // namespace kv::db
