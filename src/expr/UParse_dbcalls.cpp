// The evaluator's database functions that read more than they write: variable
// dependencies worked out from a table of expressions, database procedures, variables
// loaded from a query, the parameters of a query, the check of an account tree, the
// start of an MRP run, and the walk of the cursors that firesql keeps.
//
//   setdeps(t) ──dirty rows: varname, expr──▶ each expression evaluated here, the variables
//              it meets noted ──▶ deps (who depends on the row's variable), dirty 'f'
//   doStoredProc(proc, 'lit',var,…, outs) ──"v~v~"──▶ StoredProcExec ──"name=value~"──▶ variables
//   SQLRegVar(sql, direct) ──columns, or rows varname/varvalue/vartype──▶ variables
//   domrp(from, to) ──dates from Demand when empty──▶ TMRPRun
//   sqlnext / sqlprior / sqlfirst / sqllast ──▶ the cursor "Expr_" + name, which never
//              leaves its rows: a step past an end raises that end's flag
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "expr/UParse_builtins.h"
#include "expr/UParse_database.h"
#include "expr/uMRPRun.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

using namespace dbfn;

namespace {

// ---- setdeps

struct Dependents {
    std::string name;  // as the table writes it
    std::string text = ",";
};

// The variables an expression meets, as the evaluator records them while it runs it.
std::vector<std::string> VariablesOf(TEVAL& ev, const std::string& expression) {
    ev.Varsused.Clear();
    ev.Evaluate(expression);
    return ev.Varsused.Items();
}

void WriteDependents(TEVAL& ev, const std::string& table, const std::vector<Dependents>& entries) {
    auto update = Reader(ev, "U", "nolds_Parse_SetDeps");
    update->SetSqlText("update " + table + " set deps = :deps, dirty = 'f' where varname = :varname and " +
                       ev.Session().SQLLower + "(dirty)= 't'");
    for (const Dependents& d : entries) {
        std::string text = d.text;
        if (!text.empty() && text.front() == ',') text.erase(0, 1);
        if (!text.empty() && text.back() == ',') text.pop_back();
        update->AssignParam(0, text, "c");
        update->AssignParam(1, d.name, "c");
        RunStatement(ev, *update);
    }
}

// ---- doStoredProc

// The values of an input list: 'literal' items as written, other items the values of the
// variables they name; items are separated by commas, and an empty item is an empty value.
std::vector<std::string> InputValues(TEVAL& ev, const std::string& list) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (at < list.size()) {
        if (list[at] == '\'') {
            const std::size_t close = list.find('\'', at + 1);
            values.push_back(list.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1));
            at = close == std::string::npos ? list.size() : close + 1;
        } else {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            const std::string name = Trim(list.substr(at, comma - at));
            values.push_back(name.empty() ? "" : ev.GetVarValue(name));
            at = comma;
        }
        if (at < list.size() && list[at] == ',') ++at;
    }
    return values;
}

// ---- SQLRegVar

// The first letter of a column's kind: images are skipped (no letter), and texts, unknown
// and yes/no columns hold their text as characters.
char KindLetter(const TGeneralFunctions& gf, db::ColumnType type) {
    const std::string kind = LowerCase(gf.GetDataType(type));
    if (kind == "image") return 0;
    if (kind == "numeric" || kind == "date") return kind[0];
    return 'c';
}

void RememberMemVar(TEVAL& ev, const std::string& name, const std::string& value, char type) {
    const int at = ev.MemVarList.IndexOf(name);
    if (at < 0) {
        ev.MemVarList.Add(name);
        ev.MemValList.Add(value);
        ev.MemTypeStr.push_back(type);
        return;
    }
    ev.MemValList[at] = value;
    ev.MemTypeStr[static_cast<std::size_t>(at)] = type;
}

void RegisterColumns(TEVAL& ev, TXDS& ds) {
    for (; !ds.eof(); ds.next())
        for (int i = 0; i < ds.Q().FieldCount(); ++i) {
            const char type = KindLetter(ev.Session(), ds.Q().Field(i).type);
            if (!type) continue;
            const std::string name = ds.Q().Field(i).name, value = ColumnText(ds, i);
            ev.RegisterVar(name, type, value);
            RememberMemVar(ev, name, value, type);
        }
}

// Rows of varname, varvalue and vartype; a row without a type letter registers a text.
void RegisterRows(TEVAL& ev, TXDS& ds) {
    for (const char* column : {"varname", "varvalue", "vartype"})
        if (!HasColumn(ds, column)) return;
    for (; !ds.eof(); ds.next()) {
        // The dataset refills one field object per lookup, so each value is copied at once.
        const std::string type = Trim(ds.fieldbyname("vartype")->value);
        const std::string varname = ds.fieldbyname("varname")->value;
        const std::string value = ds.fieldbyname("varvalue")->value;
        ev.RegisterVar(varname, type.empty() ? 'c' : type[0], value);
    }
}

// ---- cursors

const char kLookupFailed[] = "Unable to Evaluate an expression : SQLGet";

// The query of the kept cursor `name`; none when there is no such cursor.
db::Query* Cursor(TEVAL& ev, const std::string& name) {
    TXDS* ds = ev.FindCursor(name);
    if (!ds) return nullptr;
    if (ds->SqlText().empty()) throw Exception(kLookupFailed);
    return &ds->Q();
}

[[noreturn]] void CursorFails(TEVAL& ev, const std::string& message) {
    Trace(ev, message);
    throw Exception(message);
}

const char kEndOfFile[] = "No more records.It is end of file.";
const char kBeginningOfFile[] = "No more records.It is beginning of file.";
const char kNoRecords[] = "No records found.";

// Moves the kept cursor `name`, unless `blocked` says it cannot go that way.
std::string MoveCursor(TEVAL& ev, const std::string& name, bool (db::Query::*blocked)() const, const char* message,
                       void (db::Query::*move)()) {
    db::Query* q = Cursor(ev, name);
    if (!q) return "";
    if ((q->*blocked)()) CursorFails(ev, message);
    (q->*move)();
    return "";
}

}  // namespace

std::string TEVAL::doStoredProc(const std::string& name, const std::string& invars, const std::string& outvars) {
    Trace("   Starting doStoreProc");
    Trace("   Proc Name : " + name);
    try {
        std::string values;
        for (const std::string& value : InputValues(*this, invars)) values += value + "~";
        auto sp = Reader(*this, "sp", "Parse_doStoredProc");
        const std::string answer = sp->StoredProcExec(name, kv::Trim(values), outvars);
        for (int i = 1;; ++i) {
            const std::string item = gf.GetNthString(answer, i, '~');
            if (item.empty()) break;
            const std::size_t equals = item.find('=');
            RegisterVar(item.substr(0, equals), 'c', equals == std::string::npos ? "" : item.substr(equals + 1));
        }
    } catch (const std::exception& e) {
        LogError(*this, "doStoredProc", e.what());
        Trace("   Error Message : " + std::string(e.what()));
    }
    return "false";
}

void TEVAL::SQLRegVar(const std::string& SQLText, const std::string& Direct) {
    if (!db) return;
    auto ds = Reader(*this, "R", "Parse_SQLRegVar");
    ds->SetSqlText(SQLText);
    ReplaceParams(*ds);
    ds->open();
    const std::string direct = LowerCase(Direct);
    if (direct == "true" || direct == "t") RegisterColumns(*this, *ds);
    else RegisterRows(*this, *ds);
}

namespace builtin {

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, [[maybe_unused]] const std::string& name, const TParamArray& p)

KV_BUILTIN(SetDeps) {
    const std::string table = p[0];
    ev.Session().RequireSqlName(table);
    auto rows = Reader(ev, "S", "nolds_Parse_SetDeps");
    rows->SetSqlText("select varname,expr,deps,dirty from " + table + " where " + ev.Session().SQLLower +
                     "(dirty) = 't'");
    rows->open();
    std::vector<Dependents> entries;
    std::map<std::string, std::size_t> entryOf;         // by lower-cased name
    std::map<std::string, std::string> expressionOf;    // by lower-cased name, the first one
    std::vector<std::string> withExpression;            // rows, in order
    for (; !rows->eof(); rows->next()) {
        const std::string varname = rows->fieldbyname("varname")->value;
        const std::string expr = rows->fieldbyname("expr")->value;
        const std::string lower = LowerCase(varname);
        ev.RegisterVar(varname, 'n', "0");
        if (entryOf.emplace(lower, entries.size()).second) entries.push_back({varname});
        if (kv::Trim(expr).empty()) continue;
        expressionOf.emplace(lower, expr);
        withExpression.push_back(lower);
    }
    for (const std::string& x : withExpression) {
        const std::string mark = "," + x + ",";
        std::vector<std::string> work{x};
        for (std::size_t i = 0; i < work.size(); ++i) {
            const auto expression = expressionOf.find(work[i]);
            if (expression == expressionOf.end()) continue;
            for (const std::string& used : VariablesOf(ev, expression->second)) {
                const auto entry = entryOf.find(used);
                if (entry != entryOf.end()) {
                    std::string& text = entries[entry->second].text;
                    if (LowerCase(text).find(mark) == std::string::npos) text += entries[entryOf[x]].name + ",";
                }
                if (std::find(work.begin(), work.end(), used) == work.end()) work.push_back(used);
            }
        }
    }
    try {
        WriteDependents(ev, table, entries);
    } catch (const std::exception& e) {
        LogError(ev, "SetDeps", e.what());
        Trace(ev, "   " + std::string(e.what()));
    }
    return "";
}

KV_BUILTIN(DoStoredProc) { return ev.doStoredProc(p[0], p[1], p[2]); }

KV_BUILTIN(SqlRegVar) {
    ev.SQLRegVar(p[0], p[1]);
    return "";
}

KV_BUILTIN(ExtractQueryParams) {
    auto ds = Reader(ev, "P", "Parse_ExtractQueryParams");
    ds->SetSqlText(ev.ReplaceBraces(p[0]));
    std::string names;
    const TStringList& list = ds->GetParamNames();
    for (int i = 0; i < list.Count(); ++i) names += (i ? "," : "") + list[i];
    return names;
}

KV_BUILTIN(VerifyTree) {
    const std::string tree = p[0] + "tree";
    ev.Session().RequireSqlName(tree);
    Trace(ev, "   >> Executing verifytree");
    auto t1 = Reader(ev, "t1", "Parse_VerifyTree");
    const auto count = [&t1](const std::string& sql) {
        t1->close();
        t1->SetSqlText(sql);
        t1->open();
        const std::string text = kv::Trim(ColumnText(*t1, 0));
        return text.empty() ? std::string("0") : text;
    };
    const struct {
        std::string first, second, fault;
    } checks[] = {
        {"select count(*) MCount from master",
         "select count(*) TMCount from master m," + tree + " t where m.masterid=t.recordid",
         "mismatch in account count"},
        {"select count(*) GCount from acgpmaster",
         "select count(*) TGCount from acgpmaster a," + tree + " t where a.acgpmasterid=t.recordid",
         "mismatch in group count"},
    };
    for (const auto& check : checks)
        if (count(check.first) != count(check.second)) return check.fault;
    if (count("select count(*) cnt from " + tree + " where transid is null") != "0")
        return "transid is improper in tree";
    const TFormatSettings serverNumbers;  // the server writes numbers with a point
    const double levels = StrToFloat(count("select sum(treelevel-1) cnt from " + tree), serverNumbers);
    const double links = StrToFloat(count("select count(*) cnt from " + tree + "link"), serverNumbers);
    if (levels != links) return "Treelink is not proper";
    return "";
}

KV_BUILTIN(DoMRP) {
    const TGeneralFunctions& gf = ev.Session();
    auto aa = Reader(ev, "aa", "nolds_Parse_DoMRP");
    aa->SetSqlText("select min(demanddate) fdate,max(demanddate) tdate from demand");
    aa->open();
    // Without demands both texts are empty and cannot be read as dates: the call fails.
    const TDateTime from = StrToDateTime(aa->fieldbyname("fdate")->value, gf.FormatSettings);
    const TDateTime to = StrToDateTime(aa->fieldbyname("tdate")->value, gf.FormatSettings);
    TMRPRun run;
    run.dbm = ev.Database();
    run.kvp = ev.Structures();
    run.StartDate = kv::Trim(p[0]).empty() ? from : StrToDateTime(p[0], gf.FormatSettings);
    run.EndDate = kv::Trim(p[1]).empty() ? to : StrToDateTime(p[1], gf.FormatSettings);
    run.SetProgress = ev.SetProgress;
    try {
        run.RunMRP();
    } catch (const std::exception& e) {
        LogError(ev, "DoMRP", e.what());
    }
    return "";
}

KV_BUILTIN(SqlNext) { return MoveCursor(ev, p[0], &db::Query::AtEnd, kEndOfFile, &db::Query::StepNext); }
KV_BUILTIN(SqlPrior) { return MoveCursor(ev, p[0], &db::Query::AtBegin, kBeginningOfFile, &db::Query::StepPrior); }
KV_BUILTIN(SqlFirst) { return MoveCursor(ev, p[0], &db::Query::IsEmpty, kNoRecords, &db::Query::First); }
KV_BUILTIN(SqlLast) { return MoveCursor(ev, p[0], &db::Query::IsEmpty, kNoRecords, &db::Query::Last); }

KV_BUILTIN(SqlRecCount) {
    db::Query* q = Cursor(ev, p[0]);
    return IntToStr(q ? q->RecordCount() : 0);
}

KV_BUILTIN(SqlEof) {
    db::Query* q = Cursor(ev, p[0]);
    return q && q->AtEnd() ? "T" : "F";
}

KV_BUILTIN(SqlBof) {
    db::Query* q = Cursor(ev, p[0]);
    return q && q->AtBegin() ? "T" : "F";
}

#undef KV_BUILTIN

}  // namespace builtin
}  // namespace kv
