// How the workflow run time reaches its tables: every value goes in as a bound
// parameter (names, remarks and ids may hold quotes, commas or LIKE wildcards), and
// the few texts that differ per database kind are chosen from the connection record.
// A value that must stand in the text itself (a role or user list filling the project's
// own SQL, a where text for the remote server) is the connection's literal.
//
//   step ──sql with :names + TParams──▶ OpenQuery (work dataset, cache name) ──▶ rows
//                                    └─▶ ExecStatement (a dataset of its own) ──▶ rows written
#include "engine/uWorkFlowRuntime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

std::string TWorkflowRuntime::Kind() const { return WorkflowDbKind(Kvpro); }

std::string TWorkflowRuntime::Literal(const std::string& value) const {
    return Kvpro.dbm->gf->SqlTextLiteral(Kind(), value);
}

std::string WorkflowStepTime(const std::string& kind) {
    if (kind == "mysql") return "STR_TO_DATE(app_datetime,'%Y-%m-%d %H:%i:%s %p')";
    if (kind == "ms sql") return "CONVERT(datetime, app_datetime, 101)";
    if (kind == "postgre") return "TO_TimeStamp(app_datetime,'dd-mm-yyyy hh24:mi:ss')";
    return "TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss')";
}

std::string TWorkflowRuntime::AppDateTime() const { return WorkflowStepTime(Kind()); }

std::string WorkflowStatusSql(const std::string& kind, const std::string& table) {
    return "select comments,updusername,app_level,app_desc," + WorkflowStepTime(kind) + " as dt from " + table +
           " where recordid=:rid order by dt desc";
}

// The step time, not the text, orders the steps: a day-first text sorts by day of month.
std::string WorkflowLevelStatusSql(const std::string& kind, const std::string& table) {
    return "select * from " + table + " where recordid=:rid and app_level = :lvl order by " +
           WorkflowStepTime(kind) + " desc";
}

std::string WorkflowReturnStepSql(const std::string& kind, const std::string& table) {
    const std::string t = WorkflowStepTime(kind);
    return "select updusername,comments,app_level from " + table + " where recordid = :rid and " + t +
           " in (select max(" + t + ") from " + table +
           " where app_desc <> 3 and ((comments is null) or (comments <> 'Skipped')) and app_level <= :alevel"
           " and recordid= :rid)";
}

TXDS& TWorkflowRuntime::OpenQuery(TXDS& ds, const std::string& cacheName, const std::string& sql,
                                  const TParams& params) {
    ds.close();
    ds.SetCDSName(cacheName);
    PrepareWorkflowSql(ds, sql, params);
    ds.open();
    return ds;
}

TXDS& TWorkflowRuntime::OpenQuery(TXDS& ds, const std::string& cacheName, const std::string& sql,
                                  const TResolve& resolve) {
    ds.close();
    ds.SetCDSName(cacheName);
    PrepareWorkflowSql(ds, sql, resolve);
    ds.open();
    return ds;
}

TWorkflowRuntime::TParam TWorkflowRuntime::ParserParam(const std::string& name) const {
    const int index = Parser->Varlist.IndexOf(LowerCase(name));
    const bool typed = index >= 0 && index < static_cast<int>(Parser->VarTypeStr.size());
    return {name, Parser->GetVarValue(name), typed ? std::string(1, Parser->VarTypeStr[index]) : "c"};
}

std::optional<long long> TWorkflowRuntime::ExecStatement(const std::string& sql, const TParams& params) {
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    PrepareWorkflowSql(*ds, sql, params);
    ds->execsql();
    return ds->RowsWritten();
}

// Inside a transaction the lock makes a second action on the record wait until the first
// is committed, and lets the read see what other sessions committed since the transaction
// began, where a MariaDB transaction reads the snapshot of its first read. Outside one
// every read sees what is committed, and a lock would end with the statement.
std::string TWorkflowRuntime::LockingRead() const {
    const std::string kind = Kind();
    const bool trailing = kind == "postgre" || kind == "mysql" || kind == "oracle";
    return trailing && Kvpro.dbm->InTransaction() ? " " + Trim(Kvpro.dbm->gf->forupdate) : "";
}

std::string TWorkflowRuntime::TodayParam() const {
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    if (gf.RemoteLogin) throw Exception("The server date of a remote session is not available to workflows");
    return DateToStr(Kvpro.dbm->GetServerDateTime(), gf.FormatSettings);
}

std::string TWorkflowRuntime::ColumnList(TXDS& ds, const std::string& column) {
    std::string list;
    for (ds.first(); !ds.eof(); ds.next()) list += (list.empty() ? "" : ",") + ds.fieldbyname(column)->value;
    return list;
}

}  // namespace kv
