// src/reports/uOmbrinQuery_queries.cpp
//
// Running a report's SQLs.
//
//   ExecuteQuery ──▶ page size (report, pivot, "kvp_sqlpagination")
//                ──▶ columns, InitReport, PrepareQueries, parameters   (rebuilt when needed)
//                ──▶ AssignParamValues, ApplyPrimarySql ──▶ CallCreateColumns
//                ──▶ ShowReport: RunQueries ──▶ ClearStringGrid, CopyToGrid
//                    or, in a service on MS SQL / Oracle, ShowReportPerf: RunQueriesPerf ──▶ FillPerfXML
//
//   RunQueries ──▶ expression sets (each may change paging and the quick view)
//              ──▶ per report SQL: selection tables ──▶ count / page query ──▶ open ──▶ TotRecCount
//              ──▶ per parameter SQL: selection tables ──▶ execute (open when remote)
//              ──▶ selectTable moves to selTables (a failed run's too), which DropTempSelTables
//                  drops later: behind a savepoint of a caller's transaction on PostgreSQL,
//                  not at all while one is open elsewhere, else in a transaction of its own
//
// Selection-table names reach SQL text unquoted (they are table names), so each one is
// held to the session's name rule before any SQL runs and before any "drop table".
#include <functional>
#include <iterator>
#include <set>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stopwatch.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"
#include "reports/uOmbrinQuery_sql.h"
#include "platform/db/Connection.h"
#include "session/uConnect.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportsql::CommandText;
using reportsql::NodeSql;
using reportsql::SetCommandText;

// Lower-cased once here, so the callers compare with "reportsql", "paramsql" and "expr" whatever
// the case in the definition.
std::string QueryType(const pugi::xml_node& node) { return LowerCase(Code(node, "a4")); }

// Runs `drop` behind a savepoint of the open transaction, or in a transaction of its own;
// a session without a driver link (a local data store) just runs it.
void DropSelectionTable(db::Connection* link, bool underSavepoint, const std::function<void()>& drop) {
    if (!link) return drop();
    if (!underSavepoint) return db::RunInTransaction(*link, [&](bool) { drop(); });
    // PostgreSQL refuses further statements in a transaction after one fails, until it is rolled
    // back to a savepoint. The savepoint keeps a failed drop from spoiling the caller's work.
    db::RunBehindSavepoint(*link, "kv_seltable", [&] {
        drop();
        return true;
    });
}

bool HasChildNamedL0(const pugi::xml_node& a2) { return static_cast<bool>(a2.child("l0")); }

// The lines of an expression set: an "l0" child continues the current line, any other
// child starts a new one.
TStringList ExprSetLines(const pugi::xml_node& a2) {
    TStringList lines;
    // Without an "l0" child the node's own text is the single line, even when it is empty, so the
    // parser still gets a list of one.
    if (!HasChildNamedL0(a2)) {
        lines.Add(a2.child_value());
        return lines;
    }
    std::string line;
    bool started = false;
    // Children l0 "a", x "b", l0 "c" give the lines "a" and "bc": x closes "a" and starts "b",
    // which the last l0 extends. The started flag keeps an empty line from being added before the
    // first child.
    for (const pugi::xml_node child : a2.children()) {
        if (child.type() != pugi::node_element) continue;
        if (std::string(child.name()) == "l0") {
            line += child.child_value();
        } else {
            if (started) lines.Add(line);
            line = child.child_value();
        }
        started = true;
    }
    if (started) lines.Add(line);
    return lines;
}

// The comma-separated names of a selection list; an empty item (the list's closing comma)
// names nothing.
std::vector<std::string> SelectionNames(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The bound includes list.size() because a closing comma leaves start exactly there: "t1,t2,"
    // yields t1 and t2, then an empty item that is dropped. Names are not trimmed, so a blank
    // after a comma stays part of the name.
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) names.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

// Counts matches that do not overlap. The word must not be empty, or the search would never move
// on.
int CountOccurrences(const std::string& text, const std::string& word) {
    int count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

// Character placeholders first, then numeric, then date ones.
constexpr const char* kSelectionPlaceholders[] = {"kvpselectionc", "kvpselectionn", "kvpselectiond"};
// All three placeholders have this length, so one constant serves each replacement. A placeholder
// of another length would need its own.
constexpr std::size_t kPlaceholderLength = 13;

void FillFirstPlaceholder(std::string& sql, const std::string& name) {
    // The position found in the lower-cased copy is applied to the text itself, so lower-casing
    // must keep the length. The kind decides before the position: a character placeholder late in
    // the text is filled before a numeric one ahead of it.
    const std::string lower = LowerCase(sql);
    for (const char* placeholder : kSelectionPlaceholders) {
        const std::size_t at = lower.find(placeholder);
        if (at == std::string::npos) continue;
        sql.replace(at, kPlaceholderLength, name);
        return;
    }
}

}  // namespace

// ---- ExecuteQuery

bool TOmbrinQuery::ExecuteQuery() {
    RequireDbm("ExecuteQuery");
    TGeneralFunctions& g = gf();
    const Stopwatch clock;
    Cancelled = false;
    headrows.Clear();
    if (HiddenRows) HiddenRows->Clear();
    RecordNo = 0;

    // The session's page size is kept here so that a cancelled run can put it back.
    org_pagesize = g.pagination_pagesize;
    // A pagesize of -1 means the report sets none of its own. Outside services a pivot report
    // turns paging off, because it has to read all its records.
    if (pagesize != -1 && g.IViewSQLPagination)
        g.pagination_pagesize = pagesize;
    else if (pivot >= 0 && !g.IsService && !g.MobileWSFlag)
        g.pagination_pagesize = 0;

    if (g.IsService) {
        // A service rebuilds columns and queries on each run, and processes the parameters only
        // when they were not supplied.
        RebuildForRun(!ParamsGiven);
    } else {
        if (PaginationSwitchedOff()) g.pagination_pagesize = 0;
        // Queries from an earlier build are reused when the parameters are given and the report
        // was not just loaded. A freshly loaded report is rebuilt, but its parameters are not
        // processed again.
        if (!ParamsGiven || FromLoadIview) RebuildForRun(!FromLoadIview);
        GetMultiSelectParamTableForDrillDownIviews();
    }
    // The parameter values go in after the rebuild, which creates the queries and sets the
    // defaults. The primary SQL comes last, so it replaces the text that PrepareQueries set.
    AssignParamValues();
    ApplyPrimarySql();

    // The flag was cleared at the start, so it can only have been raised during this preparation.
    // No SQL of the report has run yet, and resetting page size and total is enough to leave.
    if (Cancelled) {
        Cancelled = false;
        g.pagination_pagesize = org_pagesize;
        g.pagination_totalrows = 0;
        return false;
    }
    for (const char* name : {"DBRow", "Op_StockQty", "Op_StockValue", "Rec_StockQty", "Rec_StockValue",
                             "Iss_StockQty", "Iss_StockValue"})
        parser->RegisterVar(name, 'n', "0");
    if (OnRefreshHeading && !build) OnRefreshHeading();
    CallCreateColumns();
    if (!build) {
        const std::string kind = dbm->Connection ? LowerCase(dbm->Connection->DbType) : "";
        // The XML path needs a service, a report that allows it (InitPivot withdraws bPerfData for
        // pivots) and one of the two servers WrapSqlForXML can write for. Anything else is read
        // record by record.
        if (g.IsService && bPerfData && purpose != "list" && (kind == "ms sql" || kind == "oracle"))
            ShowReportPerf();
        else
            ShowReport();
    }
    g.DoDebug().Msg("Total Time elapsed = " + IntToStr(clock.Milliseconds()));
    return false;
}

// The order matters: InitPivot looks the pivot up among the columns filled just before, and the
// defaults are assigned once the queries exist. ProcessParams comes last and is skipped when the
// caller already has the values.
void TOmbrinQuery::RebuildForRun(bool processParams) {
    if (gf().MobileWSFlag)
        FillViewColNames();
    else
        FillColNames();
    AssignHlinkColumns();
    InitPivot();
    InitReport();
    PrepareQueries();
    AssignDefaultParamValues();
    if (!processParams) return;
    std::string message;
    ProcessParams(message);
}

// An unset or empty variable leaves paging on.
bool TOmbrinQuery::PaginationSwitchedOff() {
    const std::string value = Trim(parser->GetVarValue("kvp_sqlpagination"));
    return value == "false" || value == "f";
}

void TOmbrinQuery::ApplyPrimarySql() {
    // The replacement text can stand for one SQL only, so a report with several SQL records,
    // expression sets included, keeps its own texts.
    if (build || XSQLs.size() != 1 || QueryList.empty()) return;
    const std::string primary = parser->GetVarValue("Kvp_primarysql");
    if (!primary.empty()) SetCommandText(*QueryList.front(), primary);
}

// Cuts each marker up to its closing brace: "select a from t {dynamicfilter x} order by a" keeps
// both sides and loses the braces with all between them. A marker without a closing brace raises
// an error, since the end of the cut is unknown.
std::string TOmbrinQuery::RemoveDynamicFilters(const std::string& SqlText) const {
    static const std::string marker = "{dynamicfilter";
    std::string sql = SqlText;
    // The text is lower-cased and searched anew after each cut, because erasing shifts the
    // positions that follow.
    for (std::size_t at = LowerCase(sql).find(marker); at != std::string::npos; at = LowerCase(sql).find(marker)) {
        const std::size_t end = sql.find('}', at);
        if (end == std::string::npos) throw EDatabaseError("Invalid SQL");
        sql.erase(at, end - at + 1);
    }
    return sql;
}

// ---- Preparing

void TOmbrinQuery::PrepareQueries() {
    TDBManager& db = RequireDbm("PrepareQueries");
    gf().DoDebug().Msg("Preparing SQL statements");
    validquerystr.clear();
    RelationFields.Clear();
    for (const auto& record : XSQLs) {
        XSQL = record->TNode;
        const std::string type = QueryType(XSQL);
        const bool report = type == "reportsql";
        if (!report && type != "paramsql") continue;
        auto& list = report ? QueryList : PQueryList;
        list.push_back(db.GetXDS(std::make_unique<TXDS>(Trim(XSQL.name()), db.Connection, db.gf)));
        TXDS& query = *list.back();
        query.Setbuffered(true);
        // The size after the push_back makes this a number from 1, counted separately for report
        // and parameter SQLs.
        SetColumnsQueryIndex(Code(XSQL, "a1"), static_cast<int>(list.size()));
        sqlnode = XSQL.child("a2");
        SetCommandText(query, report && filtered_sql && !filtered_sqltext.empty() ? filtered_sqltext : NodeSql(sqlnode));
        if (!report) continue;
        // RelationFields and validquerystr get one entry per report SQL, which keeps them in step
        // with QueryList.
        RelationFields.Add(Code(XSQL, "a3"));
        validquerystr += "F";
    }
}

// ---- Running

void TOmbrinQuery::RunQueries() { RunQuerySet(false); }

void TOmbrinQuery::RunQueriesPerf() { RunQuerySet(true); }

void TOmbrinQuery::RunQuerySet(bool perf) {
    RequireDbm(perf ? "RunQueriesPerf" : "RunQueries");
    TGeneralFunctions& g = gf();
    // Outside the try block on purpose: when a name is refused the list is not handed to
    // selTables, so DropTempSelTables never sees it.
    CheckSelectionTables();
    // The selection tables belong to this run from here on, whether its SQL succeeds or
    // fails, so that DropTempSelTables finds them either way.
    const auto takeSelectionTables = [this, &g] {
        // A run without selection tables leaves selTables alone, so names of an earlier run that
        // still wait to be dropped are not lost.
        if (g.selectTable.empty()) return;
        selTables = g.selectTable;
        g.selectTable.clear();
    };
    try {
        TotRecCount = 0;
        if (!perf) RecordNo = 0;
        ApplyMsSqlTimeOut();
        // All expression sets run before the first SQL, wherever they stand in the report, because
        // they may change variables the SQL step relies on.
        for (const auto& record : XSQLs) {
            if (QueryType(record->TNode) != "expr") continue;
            TStringList lines = ExprSetLines(record->TNode.child("a2"));
            parser->EvalExps(&lines);
            // An expression may have set "kvp_sqltimeout", so the time limit is worked out again
            // after each set.
            ApplyMsSqlTimeOut();
            if (perf || g.IsService) continue;
            // Outside services each set decides paging afresh: 0 when the variable switches it
            // off, otherwise the report's own page size.
            g.pagination_pagesize = PaginationSwitchedOff() ? 0 : pagesize;
            const std::string quick = LowerCase(parser->GetVarValue("Kvp_PerfIview"));
            g.PerfIview = quick == "t" || quick == "true";
        }
        // Each kind has its own counter because PrepareQueries filed them in separate lists. The
        // size checks pass over a record for which no query was prepared.
        std::size_t reports = 0, params = 0;
        for (const auto& record : XSQLs) {
            const std::string type = QueryType(record->TNode);
            if (type == "reportsql" && reports < QueryList.size())
                RunReportSql(*QueryList[reports++], perf);
            else if (type == "paramsql" && params < PQueryList.size())
                RunParamSql(*PQueryList[params++]);
        }
    } catch (...) {
        // The SQL may have failed after the tables came into use, so their names are handed over
        // before the error goes on to the caller.
        takeSelectionTables();
        throw;
    }
    takeSelectionTables();
    SetIndexPageProperty();
}

void TOmbrinQuery::RunReportSql(TXDS& query, bool perf) {
    query.close();
    query.Setbuffered(true);
    // Table names go in before paging, so the count query and the page query both carry them. The
    // XML wrapping comes last and encloses the finished page query.
    SetCommandText(query, SubstituteSelections(CommandText(query)));
    PageBeforeOpen(query);
    if (perf) WrapSqlForXML();
    const Stopwatch clock;
    query.open();
    gf().DoDebug().Msg("Time elapsed = " + IntToStr(clock.Milliseconds()));
    CountAfterOpen(query, perf);
}

// A parameter SQL is neither counted nor paged. The text is traced after the names are filled in,
// so the trace shows what is sent.
void TOmbrinQuery::RunParamSql(TXDS& query) {
    query.close();
    query.Setbuffered(true);
    SetCommandText(query, SubstituteSelections(CommandText(query)));
    gf().DoDebug().Msg(CommandText(query));
    if (gf().RemoteLogin)
        query.open();
    else
        query.execsql();
}

// Pivot reports are never paged, since a page cut by record could split an output row.
bool TOmbrinQuery::PagedReport() const { return pivot < 0 && gf().pagination_pagesize > 0; }

// Paging needs a count only for the first page, and only when totals are displayed. Other pages
// reuse the total already held by the session. A report that neither pages by SQL nor serves a
// list keeps its text unchanged.
void TOmbrinQuery::PageBeforeOpen(TXDS& query) {
    TGeneralFunctions& g = gf();
    const std::string sql = CommandText(query);
    if (g.IViewSQLPagination) {
        if (!PagedReport()) return;
        if (g.pagination_pageno != 1 || !g.DisplayTotRows) {
            SetCommandText(query, dbm->ChangeSqlForPagination(sql, false));
            return;
        }
        CountRows(query, sql);
        // The caller wants the total alone. The exception ends the run before any page is read,
        // and the total is already in pagination_totalrows.
        if (g.GetTotalRowsForWeb) throw Exception("<totalrows>");
        // CountRows leaves the count text in the query, so the report's text must be put back.
        // With a total of 0 it then runs unpaged and returns its empty result.
        SetCommandText(query, sql);
        if (g.pagination_totalrows > 0 && g.pagination_pagesize > 0)
            SetCommandText(query, dbm->ChangeSqlForPagination(sql, false));
    } else if (purpose == "list") {
        if (g.pagination_pageno == 1) {
            CountRows(query, sql);
            SetCommandText(query, g.pagination_totalrows > 0 ? dbm->ChangeSqlForPagination(sql, false) : sql);
        } else {
            SetCommandText(query, dbm->ChangeSqlForPagination(sql, false));
        }
    }
}

// Leaves the query closed and holding the count text, so a caller has to set the text it wants
// before opening it again.
void TOmbrinQuery::CountRows(TXDS& query, const std::string& sql) {
    SetCommandText(query, dbm->ChangeSqlForPagination(sql, true));
    query.open();
    gf().pagination_totalrows = query.fieldbyname("recno")->AsInteger();
    query.close();
}

void TOmbrinQuery::CountAfterOpen(TXDS& query, bool perf) {
    TGeneralFunctions& g = gf();
    const bool empty = query.isempty();
    const int count = empty ? 0 : query.Q().RecordCount();
    if (g.IViewSQLPagination) {
        // The XML result is one record that holds all rows, so its record count says nothing here.
        // FillPerfCounts works out the numbers later.
        if (perf) return;
        if (!empty) query.first();
        if (g.pagination_pageno == 1 && PagedReport()) {
            // On the first page the total is the counted one. When totals are not displayed
            // nothing was counted, and a 0 is replaced by the records that were fetched.
            TotRecCount = g.pagination_totalrows;
            if (TotRecCount == 0 && !g.DisplayTotRows) TotRecCount = count;
        } else {
            TotRecCount = count;
            // With page size 0 everything was fetched, so the fetched count is also the total.
            if (g.pagination_pagesize == 0) g.pagination_totalrows = count;
        }
        return;
    }
    // An empty result keeps the counts of a report SQL that ran before it. With several report
    // SQLs, the last one that returned records decides.
    if (empty) return;
    TotRecCount = count;
    // A list already has its total from CountRows, and the fetched count would cover one page
    // only.
    if (purpose != "list") g.pagination_totalrows = count;
    query.first();
}

void TOmbrinQuery::ApplyMsSqlTimeOut() {
    pConnection connection = dbm->Connection;
    if (!connection || LowerCase(connection->DbType) != "ms sql") return;
    const std::string given = Trim(parser->GetVarValue("kvp_sqltimeout"));
    // An empty or non-numeric setting falls back to the session's default.
    connection->dbtimeout = given.empty() ? gf().defaultdbtimeout : StrToIntDef(given, gf().defaultdbtimeout);
}

// ---- Selection tables

void TOmbrinQuery::CheckSelectionTables() const {
    // isValidName returns the fault as text and an empty string for a good name. The first bad
    // name stops the run.
    for (const std::string& name : SelectionNames(gf().selectTable)) {
        const std::string fault = gf().isValidName(name);
        if (!fault.empty()) throw Exception("Invalid selection table name \"" + name + "\": " + fault);
    }
}

// Each name fills the first placeholder left; the pass runs once per "select " of the
// text, so subqueries that repeat the placeholders get the names again.
std::string TOmbrinQuery::SubstituteSelections(const std::string& sql) const {
    const std::string& list = gf().selectTable;
    const int selects = CountOccurrences(LowerCase(sql), "select ");
    if (list.empty() || selects == 0) return sql;
    std::string text = sql;
    const std::vector<std::string> names = SelectionNames(list);
    // With the name t1, "select a from kvpselectionc union select b from kvpselectionc" has two
    // selects: the first pass fills the first placeholder, the second pass the other. Names that
    // find no placeholder left change nothing.
    for (int pass = 0; pass < selects; ++pass)
        for (const std::string& name : names) FillFirstPlaceholder(text, name);
    return text;
}

void TOmbrinQuery::DropTempSelTables() {
    if (!DelSelTables || !displayParamWin || selTables.empty()) return;
    TDBManager& db = RequireDbm("DropTempSelTables");
    // The link is null for a session without a driver connection; there is then no transaction to
    // respect and the drop simply runs.
    db::Connection* link = db.Connection ? db.Connection->Link() : nullptr;
    // A caller's open transaction is never ended here. PostgreSQL drops each table behind a
    // savepoint inside it; on other servers DROP TABLE may commit by itself, so there the
    // tables stay while it is open and their names go to the error log.
    const bool callers = link && link->InTransaction();
    const bool underSavepoint = callers && db.Connection->DbType == "postgre";
    try {
        std::set<std::string> handled;
        std::string kept;
        for (const std::string& name : SelectionNames(selTables)) {
            // The list may name a table twice, and a second drop of it would fail.
            if (!handled.insert(name).second) continue;
            const std::string fault = gf().isValidName(name);
            if (!fault.empty()) {
                LogError("DropTempSelTables", "Invalid selection table name \"" + name + "\": " + fault);
                continue;
            }
            if (callers && !underSavepoint) {
                kept += (kept.empty() ? "" : ", ") + name;
                continue;
            }
            // Each drop has its own handler, so one table that cannot be dropped does not keep the
            // others from being tried.
            try {
                DropSelectionTable(link, underSavepoint,
                                   [&] { KvProvider->ExecSQL("drop table " + name, "", "", false); });
            } catch (const Exception& e) {
                LogError("DropTempSelTables", e.Message());
            }
        }
        if (!kept.empty())
            LogError("DropTempSelTables", "Selection tables not dropped inside an open transaction: " + kept);
    } catch (const Exception& e) {
        LogError("DropTempSelTables", e.Message());
    }
    // Cleared whatever happened, so a table that was kept or failed to drop is not tried again,
    // and the error log is the only place its name remains.
    selTables.clear();
}

// ---- Showing

void TOmbrinQuery::KeepFailure(const std::function<void()>& step) {
    Errorstr.clear();
    try {
        step();
    } catch (const Exception& e) {
        Errorstr = e.Message();
    }
}

void TOmbrinQuery::TraceAndLogFailure() const {
    gf().DoDebug().Msg("Exception on Show Iview :" + Errorstr);
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uOmbrinQuery\\ShowReport :" + Errorstr);
}

void TOmbrinQuery::ShowReport() {
    const Stopwatch clock;
    const std::string proceed = parser->GetVarValue("ProceedStatus");
    // Any value other than empty or "t" is itself the message shown to the user, and no SQL runs.
    if (!proceed.empty() && LowerCase(proceed) != "t") throw Exception(proceed);
    KeepFailure([this] { RunQueries(); });
    if (!Errorstr.empty()) {
        TraceAndLogFailure();
        throw Exception(Errorstr);
    }
    // Cleared only after the queries succeeded, so a failed run leaves the rows of the previous
    // one in the grid.
    if (fStringGrid) ClearStringGrid();
    gf().DoDebug().Msg("Copying result to grid");
    TotPivotRows = 0;
    CopyToGrid();
    gf().DoDebug().Msg("Time elapsed = " + IntToStr(clock.Milliseconds()));
}

// Prepares the queries again and appends their rows below those already shown. Unlike ShowReport
// it does not clear the grid, and errors from RunQueries reach the caller directly.
void TOmbrinQuery::ShowMore() {
    if (!fStringGrid) throw Exception("ShowMore appends to the grid output: the report has no grid");
    InitReportForMore();
    PrepareQueries();
    AssignDefaultParamValues();
    std::string message;
    ProcessParams(message);
    AssignParamValues();
    RunQueries();
    CopyToGrid();
    SelectCell(ActiveRow, FirstVisibleColNo);
}

void TOmbrinQuery::ShowReportPerf() {
    const Stopwatch clock;
    TGeneralFunctions& g = gf();
    KeepFailure([this] { RunQueriesPerf(); });
    if (g.ServiceReconnected) {
        // The connection was made again: the result is read once more from the query the
        // XML wrapping left for this case.
        if ((g.pagination_pagesize == 0 || g.pagination_totalrows >= 0) && !QueryList.empty()) {
            TXDS& query = *QueryList.front();
            query.close();
            SetCommandText(query, QueryChanges_sql);
            // KeepFailure clears the text of the first failure, so a successful second reading
            // lets the run go on to FillPerfXML, while a new failure is raised below.
            KeepFailure([&query] { query.open(); });
            if (!Errorstr.empty()) TraceAndLogFailure();
        }
        g.ServiceReconnected = false;
    }
    if (!Errorstr.empty()) throw Exception(Errorstr);
    try {
        FillPerfXML();
    } catch (const Exception& e) {
        g.DoDebug().Msg("Exception on populating the XML data :" + e.Message());
        throw Exception("Exception on populating the XML data :" + e.Message());
    }
    g.DoDebug().Msg("Time elapsed = " + IntToStr(clock.Milliseconds()));
}

// ---- The database's XML text

int TOmbrinQuery::FindLastOrderBy(const std::string& word, const std::string& sql) {
    if (word.empty() || sql.size() <= word.size()) return 0;
    const std::size_t at = sql.rfind(word, sql.size() - word.size() - 1);
    if (at == std::string::npos) return 0;
    const std::string clause = sql.substr(at);
    if (clause.find("from") != std::string::npos || clause.find("where") != std::string::npos) return 0;
    return static_cast<int>(at) + 1;
}

void TOmbrinQuery::WrapSqlForXML() {
    // Cleared first so that text from an earlier run cannot be read again after a reconnect.
    QueryChanges_sql.clear();
    if (QueryList.empty()) return;
    TXDS& main = *QueryList.front();
    const std::string sql = CommandText(main);
    const std::string kind = dbm && dbm->Connection ? LowerCase(dbm->Connection->DbType) : "";
    if (kind == "ms sql") {
        // Both servers are asked for the same shape: a root element "rowdata" with one "row"
        // element per record and the columns as attributes. That lets FillPerfXML read either
        // result in one way.
        SetCommandText(main, "select cast(( " + (gf().IViewSQLPagination ? sql : UnorderedXmlSource(sql)) +
                                 " for xml raw, root('rowdata')) as text) as xmlcol ");
    } else if (kind == "oracle") {
        const std::string head =
            "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(" + ColNames.CommaText();
        const std::string tail = " ) KvXML ";
        // The text kept for a second reading differs from the one run now only in leaving out
        // getClobVal.
        QueryChanges_sql = head + ")) ))) as xmlcol from ( " + sql + tail;
        main.close();
        SetCommandText(main, head + ")) ))).getClobVal() as xmlcol from ( " + sql + tail);
    }
}

// The query as a derived table, its final ORDER BY moved outside with the qualifiers of
// its names dropped (the derived table's columns have none).
std::string TOmbrinQuery::UnorderedXmlSource(const std::string& sql) {
    const int at = FindLastOrderBy("order by", LowerCase(sql));
    if (at == 0) return "select * from ( " + sql + " ) KvXML ";
    std::string clause = sql.substr(at - 1);
    // Each round erases from behind the last blank or comma up to and including the dot. In "order
    // by t.a desc" the dot is at 10 and the blank at 8, so two characters go. A name such as s.t.a
    // takes two rounds.
    for (std::size_t dot = clause.find('.'); dot != std::string::npos; dot = clause.find('.')) {
        const std::size_t before = clause.find_last_of(" ,", dot);
        const std::size_t start = before == std::string::npos ? 0 : before + 1;
        clause.erase(start, dot - start + 1);
    }
    return "select * from ( " + sql.substr(0, at - 1) + " ) KvXML " + clause;
}

// ---- Filling the output document from the database's XML text

void TOmbrinQuery::FillPerfXML() {
    if (QueryList.empty() || !QueryList.front()->buffered()) {
        Errorstr = "CDS object is not assigned";
        throw Exception(Errorstr);
    }
    TXDS& query = *QueryList.front();
    pugi::xml_document result;
    // The whole report arrives in the first field of a single record. An empty result or a null
    // gives empty text, which is not parsed and leads to the branch without rows below.
    const std::string text = query.isempty() ? "" : query.Q().FieldValue(0).value_or("");
    if (!text.empty() && !result.load_string(text.c_str()))
        throw Exception("The database's XML text of the report could not be read");
    xmlrow = 0;
    pugi::xml_document templateDoc;
    pugi::xml_node templateRow = templateDoc.append_child("row");

    pugi::xml_node output = Data.document_element();
    pugi::xml_node headrow = output.child("headrow");
    std::vector<std::string> columns;
    for (const pugi::xml_node column : headrow.children()) {
        const std::string name = column.name();
        // These heading elements are not data columns, so they get no attribute in the template
        // row.
        if (column.type() != pugi::node_element || name == "pivotghead" || name == "rowno" || name == "kvrowtype" ||
            name == "kvp__font")
            continue;
        columns.push_back(name);
    }

    pugi::xml_node rows = result.document_element();
    if (rows && rows.first_child()) {
        // Counted before the template row is added, so xmlrow covers data rows only.
        xmlrow = static_cast<int>(std::distance(rows.children().begin(), rows.children().end()));
        const pugi::xml_node first = rows.first_child();
        bool upper = false;
        // Both servers leave out the attribute of a null value, so the first data row may lack
        // columns. The template lists them all, in the spelling the data uses. Once a column is
        // matched in upper case, later missing ones are written in upper case too.
        for (const std::string& column : columns) {
            std::string found;
            for (const pugi::xml_attribute attribute : first.attributes())
                if (SameText(attribute.name(), column)) {
                    found = attribute.name();
                    break;
                }
            if (!found.empty()) {
                templateRow.append_attribute(found.c_str());
                if (found == UpperCase(column)) upper = true;
            } else {
                templateRow.append_attribute((upper ? UpperCase(column) : column).c_str());
            }
        }
        // The template goes in front of the data, so the first row of the output names every
        // column.
        rows.prepend_copy(templateRow);
        output.append_attribute("perfxml") = "true";
        output.append_copy(rows);
    } else {
        // Without data the output still gets a "rowdata" element holding the template row, so it
        // has the same structure as a filled report.
        for (const std::string& column : columns) templateRow.append_attribute(column.c_str());
        output.append_attribute("perfxml") = "true";
        output.append_child("rowdata").append_copy(templateRow);
    }
    if (headrow) FillPerfCounts(headrow);
}

void TOmbrinQuery::FillPerfCounts(pugi::xml_node headrow) {
    TGeneralFunctions& g = gf();
    // Overwrites an attribute that is already there, so later calls with the same name replace the
    // value and never duplicate it.
    auto set = [&headrow](const char* name, const std::string& value) {
        pugi::xml_attribute attribute = headrow.attribute(name);
        if (!attribute) attribute = headrow.append_attribute(name);
        attribute = value.c_str();
    };
    int reccount = xmlrow;
    if (g.IViewSQLPagination) {
        // The count is the smaller of page size and rows received: 50 with 20 rows gives 20, and
        // page size 0 gives all rows.
        reccount = g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow;
        if (xmlrow < reccount) reccount = xmlrow;
        if (pagesize != -1) set("pagesize", IntToStr(g.pagination_pagesize));
    }
    set("reccount", IntToStr(reccount));
    // Without SQL paging the single XML record was counted as 1 after opening, so a total of 1 or
    // less is replaced by the real number of rows.
    if (g.pagination_totalrows <= 1) g.pagination_totalrows = xmlrow;
    if (g.pagination_totalrows > 0) {
        set("totalrows", IntToStr(g.pagination_totalrows));
        set("datarows", IntToStr(g.pagination_totalrows));
    }
    // An empty page reports totals of 0, replacing any larger total written just above.
    if (reccount == 0) {
        set("totalrows", "0");
        set("datarows", "0");
    }
}

}  // namespace kv
