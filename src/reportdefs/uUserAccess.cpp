/*
 * Gives each of the user's roles its access row, one insert statement at a time.
 * InsertRoleAccessRows walks the role list and builds the statements, and FireAccessStatement runs
 * each one and turns any standard exception into a log entry and a false answer. No failure leaves
 * the loop, so the roles that follow still get their turn.
 */
#include "reportdefs/uUserAccess.h"

#include <exception>
#include <memory>

#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

void RunAccessStatement(TKvProvider& kvp, const std::string& sql) {
    const std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    ds->SetSqlText(sql);
    if (kvp.dbm->gf->RemoteLogin) ds->open();
    else ds->execsql();
    ds->close();
}

}  // namespace

bool FireAccessStatement(TKvProvider& kvp, const std::string& where, const std::string& sql) {
    TGeneralFunctions& gf = *kvp.dbm->gf;
    try {
        RunAccessStatement(kvp, sql);
        return true;
    } catch (const std::exception& e) {
        gf.DoDebug().Log(gf.Kvp_logstr + where + " - " + e.what());
        gf.DoDebug().Msg("Firing SQL " + sql + " <error> " + e.what());
        return false;
    }
}

void InsertRoleAccessRows(TKvProvider& kvp, const std::string& where, const std::string& sname,
                          const std::string& stype) {
    TGeneralFunctions& gf = *kvp.dbm->gf;
    const auto quoted = [&](const std::string& value) {
        return gf.SqlTextLiteral(kvp.dbm->Connection->DbType, value);
    };
    // Positions count from 1, and an empty entry is the only way out of the loop, so the text
    // GetNthString gives must become empty at some position.
    for (int n = 1;; ++n) {
        const std::string role = gf.GetNthString(gf.userroles, n, ',');
        if (role.empty()) break;
        // This moves on to the next position rather than ending the loop, so "default" may stand
        // anywhere in the list.
        if (role == "default") continue;
        const std::string sql = "insert into kvuseraccess(rname,sname,stype,blobno) values (" + quoted(role) + "," +
                                quoted(sname) + "," + quoted(stype) + "," + quoted("1") + ")";
        if (FireAccessStatement(kvp, where, sql)) gf.DoDebug().Msg("Firing SQL " + sql + " <OK>");
    }
}

}  // namespace kv
