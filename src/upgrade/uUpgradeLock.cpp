// src/upgrade/uUpgradeLock.cpp
//
// The PostgreSQL key pair: a fixed number for "the upgrade" and the schema's hash, so
// that projects kept as schemas of one database lock apart; advisory locks are per
// database already. Both halves stay positive, as pg_locks shows them as oids.
#include "upgrade/uUpgradeLock.h"

#include "platform/rtl/Text.h"
#include "upgrade/uUpgradeStep.h"

namespace kv {

namespace {

const std::string kPgUpgradeKey = "1802925424";
const std::string kPgSchemaKey = "hashtext(current_schema()) & 2147483647";
const std::string kMySqlName = "concat(database(), '.kvupgrade')";

bool IsMySql(const std::string& kind) { return kind == "mysql" || kind == "mariadb"; }

// The first row's columns of a query, each as text; empty when it has no row.
std::vector<std::string> FirstRow(TKvProvider& store, const std::string& sql, int columns) {
    std::unique_ptr<TXDS> ds = store.dbm->GetXDS();
    ds->SetSqlText(sql);
    ds->open();
    std::vector<std::string> row;
    if (!ds->eof())
        for (int i = 1; i <= columns; ++i) row.push_back(ds->fieldbyname("c" + std::to_string(i))->value);
    ds->close();
    return row;
}

std::string PostgresHolder(TKvProvider& store) {
    const std::vector<std::string> row = FirstRow(
        store,
        "select cast(a.pid as varchar(20)) as c1, coalesce(a.usename, 'an unknown user') as c2, coalesce(host(a.client_addr), "
        "'local') as c3, coalesce(a.application_name, '') as c4, cast(date_trunc('second', a.backend_start) as "
        "varchar(40)) as c5 from pg_locks l join pg_stat_activity a on a.pid = l.pid where l.locktype = 'advisory' "
        "and l.granted and l.objsubid = 2 and l.database = (select oid from pg_database where datname = "
        "current_database()) and l.classid = cast(" + kPgUpgradeKey + " as oid) and l.objid = cast(" + kPgSchemaKey +
            " as oid)",
        5);
    if (row.empty()) return "a session that ended just now";
    return "server process " + row[0] + " of " + row[1] + " from " + row[2] +
           (row[3].empty() ? "" : " (" + row[3] + ")") + ", connected since " + row[4];
}

std::string MySqlHolder(TKvProvider& store) {
    const std::vector<std::string> row =
        FirstRow(store,
                 "select cast(p.id as char) as c1, p.user as c2, p.host as c3, cast(p.time as char) as c4 from "
                 "information_schema.processlist p where p.id = IS_USED_LOCK(" + kMySqlName + ")",
                 4);
    if (row.empty()) return "a session that ended just now";
    return "connection " + row[0] + " of " + row[1] + " from " + row[2] + ", in its current state for " + row[3] + " s";
}

// The query that takes the lock, answering 1 when taken; "" for a kind without such a lock.
std::string UpgradeLockQuery(const std::string& kind) {
    if (kind == "postgre") return "select cast(pg_try_advisory_lock(" + kPgUpgradeKey + ", " + kPgSchemaKey + ") as integer) as c1";
    if (IsMySql(kind)) return "select GET_LOCK(" + kMySqlName + ", 0) as c1";
    return "";
}

}  // namespace

TUpgradeLockResult TakeUpgradeLock(TKvProvider& store) {
    const std::string kind = UpgradeKind(store);
    const std::string query = UpgradeLockQuery(kind);
    if (query.empty()) return {true, "no upgrade lock on " + kind + ": runs are not kept apart"};
    const std::vector<std::string> answer = FirstRow(store, query, 1);
    if (!answer.empty() && Trim(answer[0]) == "1") return {true, ""};
    return {false, kind == "postgre" ? PostgresHolder(store) : MySqlHolder(store)};
}

}  // namespace kv
