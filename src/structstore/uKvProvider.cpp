// src/structstore/uKvProvider.cpp
//
// Life of the store and what its three families share: the kind of the session's
// database, its logs, text literals, the name rule and the session's transaction.
#include "structstore/uKvProvider.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

// Turns a missing driver into an exception that names the connection, so the transaction methods
// below never dereference a null link.
db::Connection& Link(const TConnection& record) {
    db::Connection* link = record.Link();
    if (!link) throw Exception("The connection \"" + record.ConnectionName + "\" has no database driver");
    return *link;
}

}  // namespace

// All four work datasets take the manager's Connection and gf as they stand now. The manager is
// held by raw pointer and not freed here, so it must outlive the store.
TKvProvider::TKvProvider(TDBManager* pdbm) : dbm(pdbm) {
    x = std::make_unique<TXDS>("x", dbm->Connection, dbm->gf);
    q = std::make_unique<TXDS>("q", dbm->Connection, dbm->gf);
    forcds = std::make_unique<TXDS>("forcds", dbm->Connection, dbm->gf);
    xTransCheck = std::make_unique<TXDS>("xTransCheck", dbm->Connection, dbm->gf);
}

TKvProvider::~TKvProvider() = default;

std::string TKvProvider::Kind() const { return LowerCase(dbm->Connection->DbType); }

void TKvProvider::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

void TKvProvider::LogError(const std::string& line) const { gf().DoDebug().Log(line); }

void TKvProvider::TraceAndLog(const std::string& line) const {
    Trace(line);
    LogError(line);
}

std::string TKvProvider::Quoted(const std::string& text) const { return gf().SqlTextLiteral(Kind(), text); }

// Both sides are lowered, the column by the server and the text here: "Sales" is compared as
// "sales". The column goes in unquoted, so it must already be fit for SQL text.
std::string TKvProvider::AnyCase(const std::string& column, const std::string& text) const {
    return gf().SQLLower + "(" + column + ")=" + Quoted(LowerCase(text));
}

std::string TKvProvider::NameError(const std::string& name) const { return gf().SqlNameError(name); }

void TKvProvider::RequireName(const std::string& name) const { gf().RequireSqlName(name); }

bool TKvProvider::InTransaction() const { return Link(*dbm->Connection).InTransaction(); }

void TKvProvider::StartTransaction() { Link(*dbm->Connection).StartTransaction(); }

void TKvProvider::Commit() { Link(*dbm->Connection).Commit(); }

void TKvProvider::RollBack() { Link(*dbm->Connection).Rollback(); }

// The flag handed to the callback is ignored: the steps run the same whatever it says.
void TKvProvider::AllOrNothing(const std::function<void()>& steps) {
    db::RunInTransaction(Link(*dbm->Connection), [&](bool) { steps(); });
}

void TKvProvider::AsOneUnit(const char* savepoint, const std::function<void()>& steps) {
    db::RunAsOneUnit(Link(*dbm->Connection), savepoint, steps);
}

// The flag alone does not decide: a buffered dataset without a CDS still falls back to Q().
db::Query& TKvProvider::Engine(TXDS& ds) {
    if (ds.buffered() && ds.CDS) return *ds.CDS;
    return ds.Q();
}

std::unique_ptr<TXDS> TKvProvider::BoundStatement(
    const std::string& sql, std::initializer_list<std::pair<const char*, db::Value>> values) const {
    auto ds = std::make_unique<TXDS>("bound", dbm->Connection, dbm->gf);
    // Marks the dataset buffered so that Engine picks the same CDS that receives the text and
    // values below.
    ds->Setbuffered(true);
    ds->CDS->SetSql(sql);
    // Parameters are looked up by name in the text just set, so the order of the pairs does not
    // matter.
    for (const auto& [name, value] : values) ds->CDS->SetParam(ds->CDS->ParamIndex(name), value);
    return ds;
}

}  // namespace kv
