// Writing pending postings. Tree roll-up first adds a posting for every ancestor of
// a tree-structured target row. Then each posting is written:
//
//   direct (PostTarget)      lock the target rows (lock clause; on PostgreSQL also the
//                            key, when a row may be created) ──▶ read ──▶ insert or
//                            update with absolute values, inside the owner's transaction
//   SQL text (MakeTargetSQL) statements for the import's post script, which runs later
//                            and maybe beside another worker's: every change is relative
//                            to the row as it is when the statement runs (col = col + n,
//                            extremes compared and recomputed by the statement), and a
//                            missing row is created under a lock on table and key
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"
#include "transaction/uMDMap.h"

namespace kv {

namespace {

std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// The table and the key condition of a posting's text.
struct Target {
    std::string table, condition;
    explicit Target(const std::string& sqlString) {
        const int at = Pos(" where ", sqlString);
        table = Trim(Copy(sqlString, 1, at - 1));
        condition = Copy(sqlString, at + 7, static_cast<int>(sqlString.size()));
    }
};

}  // namespace

std::string TMDMap::BareTable(const std::string& table) {
    const int dot = Pos(".", table);
    return dot > 0 ? Trim(table.substr(dot)) : table;
}

void TMDMap::DoUpdate() {
    DataQryStr.Clear();
    // A failed posting drops the transaction's postings with it, so that nothing of it
    // reaches the next transaction's statements.
    try {
        ExpandTrees();
        for (size_t i = 0; i < datalist.size(); ++i) {
            TData& p = *datalist[i];
            if (p.SQLString.empty()) continue;
            ShowDataList(static_cast<int>(i));
            if (ForKestoImport) MakeTargetSQL(p);
            else PostTarget(p);
        }
    } catch (...) {
        ClearDataList();
        DataQryStr.Clear();
        throw;
    }
    ClearDataList();
}

// Each posting rolls up its own amounts: taken before any roll-up, so that an ancestor
// that is itself a target row of the transaction does not pass on what it received.
void TMDMap::ExpandTrees() {
    std::vector<TData> own;
    for (const auto& p : datalist)
        if (p->def && p->def->Tree) own.push_back(*p);
    for (const TData& p : own) ExpandTree(p);
}

void TMDMap::ExpandTree(const TData& p) {
    const TDef& d = *p.def;
    const std::string link = LowerCase(d.TreeLink.empty() ? BareTable(d.Table) + "id" : d.TreeLink);
    int k = 0;
    while (k < p.target.Count() && LowerCase(p.target[k]) != "@" + link) ++k;
    if (k == p.target.Count()) return;
    positive = p.Positive;
    Treecall = true;
    LoadParents(d, SqlNumber(p.value[k]));
    for (const std::string& parent : Parents.Items()) {
        const std::string text = AncestorText(p.SQLString, link, parent);
        if (const pData ancestor = FindData(text)) {
            MergeIntoAncestor(*ancestor, p);
            continue;
        }
        auto made = std::make_unique<TData>(p);
        made->SQLString = text;
        made->value[k] = parent;
        for (int i = 0; i < made->target.Count(); ++i)
            if (LowerCase(made->target[i].substr(1)) == "mstatus") made->value[i] = "g";
        datalist.push_back(std::move(made));
    }
    Treecall = false;
}

// The ancestors of a tree node, nearest first: the "mparent1", "mparent2", … columns of
// its row up to the first that is missing or 0. The node itself and repeats are left
// out, as they would add the amount once more.
void TMDMap::LoadParents(const TDef& d, const std::string& node) {
    Parents.Clear();
    const std::string table = d.TreeTable.empty() ? d.Table : d.TreeTable;
    TXDS& q = Query(QTree, "QTree");
    q.SetSqlText("Select * from " + table + " where " + BareTable(table) + "id=" + node);
    q.open();
    for (int n = 1; n <= 100 && !q.eof(); ++n) {
        const TXField* column = q.findfield("mparent" + IntToStr(n));
        if (!column) break;
        const std::string value = Trim(column->AsString());
        if (value.empty() || gf.strtofloatz(value) == 0) break;
        const std::string parent = SqlNumber(value);
        if (parent != node && Parents.IndexOf(parent) < 0) Parents.Add(parent);
    }
    q.close();
}

// The posting text of an ancestor: the node's link value replaced by the ancestor's.
std::string TMDMap::AncestorText(const std::string& sqlString, const std::string& link, const std::string& parent) {
    int at = Pos(" where " + link + "=", sqlString);
    if (at == 0) at = Pos(" and " + link + "=", sqlString);
    if (at == 0) return sqlString;
    const int from = PosEx("=", sqlString, at) + 1;
    int to = PosEx(" ", sqlString, from);
    if (to == 0) to = static_cast<int>(sqlString.size()) + 1;
    return Copy(sqlString, 1, from - 1) + parent + Copy(sqlString, to, static_cast<int>(sqlString.size()));
}

void TMDMap::MergeIntoAncestor(TData& ancestor, const TData& p) {
    for (int i = 0; i < p.target.Count(); ++i) {
        const char op = p.target[i].empty() ? ' ' : p.target[i][0];
        if (op == '@') continue;
        const int j = GetDataIndex(ancestor, p.source[i], p.target[i], p.decs[i], TypeAt(p.TargetTypes, i));
        const std::string t = TypeAt(ancestor.TargetTypes, j);
        std::string& pending = ancestor.value[j];
        if (op == '+' || op == '-') pending = Accumulated('+', pending, p.value[i], "", ancestor.decs[j], t);
        else if (op == '*' && positive) pending = p.value[i];
        else if (op == '*') ReverseReplace(ancestor, j, p.def->InitOnDel);
        else if (positive) pending = Accumulated(op, pending, Unmarked(p.value[i]), "", ancestor.decs[j], t);
        else pending = Reversed(op, pending, Unmarked(p.value[i]), ancestor.decs[j], t);
    }
}

// ---- Direct mode

void TMDMap::PostTarget(TData& p) {
    const Target target(p.SQLString);
    if (gf.dbase != "access") {
        if (p.Append) RunKeyLock(target.table, target.condition);
        TXDS& lock = Query(QUAL, "QUAL");
        lock.SetSqlText(DbKind() == "ms sql" ? "SELECT * FROM " + target.table + gf.forupdate + " where " + target.condition
                                             : "SELECT * FROM " + p.SQLString + gf.forupdate);
        lock.open();
    }
    TXDS& row = Query(QUS, "QUS");
    row.SetSqlText("SELECT * FROM " + p.SQLString);
    row.open();
    const bool exists = !row.eof();
    if (exists || p.Append) {
        TXDS& write = Query(QUA, "QUA");
        if (exists) {
            write.Edit(target.table, target.condition);
        } else {
            write.Append(target.table);
            for (const std::string& column : NumberColumns(row)) write.Submit(column, "0", "n");
            ForEachEntry(p, '@', [&](int k, const std::string& column, const std::string& t) {
                write.Submit(column, p.value[k], t);
            });
        }
        for (int k = 0; k < p.target.Count(); ++k) {
            const std::string column = p.target[k].substr(1), t = TypeAt(p.TargetTypes, k);
            const std::string current = exists ? row.fieldbyname(column)->AsString() : "";
            switch (p.target[k][0]) {
            case '*':
                if (!p.NoChange) write.Submit(column, p.value[k], t);
                break;
            case '+':
            case '-':
                write.Submit(column, FixedAmount(gf.strtofloatz(current) + gf.strtofloatz(p.value[k]), p.decs[k]), "n");
                break;
            case '<':
            case '>': SubmitMaxMin(p, k, p.target[k][0] == '>', current, write); break;
            default: break;
            }
        }
        write.Post();
    }
    row.close();
    if (QUAL) QUAL->close();
}

void TMDMap::SubmitMaxMin(TData& p, int k, bool highest, const std::string& current, TXDS& write) {
    const std::string v = p.value[k], t = TypeAt(p.TargetTypes, k), column = p.target[k].substr(1);
    if (v.empty()) return;
    if (!Marked(v)) {
        const bool better = highest ? CompareValues(v, current, t) > 0
                                    : current.empty() || CompareValues(v, current, t) < 0;
        if (better) write.Submit(column, v, t);
        return;
    }
    // Only the row that held the extreme makes it unknown; the stored text may show a
    // number or date in another form than the field did, so they compare as values.
    const std::string removed = Unmarked(v);
    const bool held = removed.empty() || current.empty() ? removed == current : CompareValues(removed, current, t) == 0;
    if (!held) return;
    const std::string sql = ExtremeQuery(p, k, highest);
    if (sql.empty()) return;
    TXDS& q = Query(QMaxMin, "QMaxMin");
    q.SetSqlText(sql);
    q.open();
    const std::string extreme = q.eof() ? "" : q.fieldbyname(q.Q().Field(0).name)->AsString();
    q.close();
    write.Submit(column, extreme, t);
}

// The extreme of entry k over the detail rows that address the posting's target row,
// leaving out cancelled transactions when the detail table records cancelling.
std::string TMDMap::ExtremeQuery(TData& p, int k, bool highest) {
    int key = 0;
    while (key < p.target.Count() && p.target[key].rfind('@', 0) != 0) ++key;
    if (key == p.target.Count()) return "";
    const std::string search = p.source[key], value = SQLValue(p.value[key], TypeAt(p.TargetTypes, key));
    Field(p.source[k], 1);
    const std::string detail = FieldData.table;
    if (search.empty() || value.empty() || detail.empty()) return "";
    const std::string cancel = kvp.FieldFound("cancel", detail) ? " cancel <> 'T' and " : "";
    return std::string("select ") + (highest ? "max(" : "min(") + p.source[k] + ") from " + detail + " where " +
           cancel + search + "=" + value;
}

// ---- SQL-text mode

void TMDMap::MakeTargetSQL(TData& p) {
    const Target target(p.SQLString);
    if (p.Append) AppendMissingRowSQL(p, target.table, target.condition);
    std::vector<std::string> sets;
    for (int k = 0; k < p.target.Count(); ++k) {
        const std::string column = p.target[k].substr(1), t = TypeAt(p.TargetTypes, k), v = p.value[k];
        switch (p.target[k][0]) {
        case '*':
            if (!p.NoChange) sets.push_back(column + "=" + ValueLiteral(v, t));
            break;
        case '+':
        case '-':
            sets.push_back(column + "=coalesce(" + column + ",0)+" +
                           SqlNumber(FixedAmount(gf.strtofloatz(v), p.decs[k])));
            break;
        case '<':
        case '>': {
            const std::string set = MaxMinSQL(p, k, p.target[k][0] == '>');
            if (!set.empty()) sets.push_back(column + "=" + set);
            break;
        }
        default: break;
        }
    }
    if (!sets.empty())
        DataQryStr.Add("update " + target.table + " set " + Joined(sets, ",") + " where " + target.condition);
}

// The new value of an extreme column as the statement computes it from the row it finds.
std::string TMDMap::MaxMinSQL(TData& p, int k, bool highest) {
    const std::string v = p.value[k], t = TypeAt(p.TargetTypes, k), column = p.target[k].substr(1);
    if (v.empty()) return "";
    if (!Marked(v)) {
        const std::string literal = ValueLiteral(v, t);
        return "case when " + column + " is null or " + column + (highest ? "<" : ">") + literal + " then " +
               literal + " else " + column + " end";
    }
    const std::string removed = Unmarked(v);
    const std::string sql = ExtremeQuery(p, k, highest);
    if (sql.empty()) return "";
    const std::string held = removed.empty() ? column + " is null" : column + "=" + ValueLiteral(removed, t);
    return "case when " + held + " then (" + sql + ") else " + column + " end";
}

// A missing target row is inserted with zero amounts and its key, and a lowest value
// with the value itself: it is the row's first, as a row that direct mode creates holds
// it (a zero would stay the lowest). The statement finds out itself whether the row is
// there, holding a lock on table and key so that two scripts cannot both insert it.
// Project tables need no unique key for this.
void TMDMap::AppendMissingRowSQL(TData& p, const std::string& table, const std::string& condition) {
    std::vector<std::string> columns, values;
    TXDS& probe = Query(QUS, "QUS");
    probe.SetSqlText("SELECT * FROM " + table + " where 1=2");
    probe.open();
    for (const std::string& column : NumberColumns(probe)) {
        columns.push_back(column);
        values.push_back("0");
    }
    probe.close();
    auto put = [&](const std::string& column, const std::string& literal) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (SameText(columns[i], column)) {
                values[i] = literal;
                return;
            }
        columns.push_back(column);
        values.push_back(literal);
    };
    ForEachEntry(p, '@', [&](int k, const std::string& column, const std::string& t) {
        put(column, ValueLiteral(p.value[k], t));
    });
    ForEachEntry(p, '<', [&](int k, const std::string& column, const std::string& t) {
        if (!p.value[k].empty() && !Marked(p.value[k])) put(column, ValueLiteral(p.value[k], t));
    });
    const std::string lock = KeyLockSQL(table, condition);
    if (!lock.empty()) DataQryStr.Add(lock);
    const std::string kind = DbKind();
    const std::string from = kind == "postgre" || kind == "ms sql" ? "" : " from dual";
    DataQryStr.Add("insert into " + table + " (" + Joined(columns, ",") + ") select " + Joined(values, ",") + from +
                   " where not exists (select 1 from " + table + " where " + condition + ")");
}

std::string TMDMap::KeyLockSQL(const std::string& table, const std::string& condition) const {
    if (DbKind() != "postgre") return "";
    return "select pg_advisory_xact_lock(hashtext(" + gf.SqlTextLiteral(DbKind(), LowerCase(table)) + "),hashtext(" +
           gf.SqlTextLiteral(DbKind(), condition) + "))";
}

// Two sessions that both find the target row missing must not both create it.
void TMDMap::RunKeyLock(const std::string& table, const std::string& condition) {
    const std::string lock = KeyLockSQL(table, condition);
    if (lock.empty()) return;
    TXDS& q = Query(QUAL, "QUAL");
    q.SetSqlText(lock);
    q.open();
    q.close();
}

// ---- Shared by both modes

std::vector<std::string> TMDMap::NumberColumns(TXDS& q) const {
    std::vector<std::string> columns;
    for (int i = 0; i < q.Q().FieldCount(); ++i)
        if (TypeLetter(q.Q().Field(i).type) == "n") columns.push_back(q.Q().Field(i).name);
    return columns;
}

void TMDMap::ForEachEntry(const TData& p, char op,
                          const std::function<void(int, const std::string&, const std::string&)>& visit) const {
    for (int k = 0; k < p.target.Count(); ++k)
        if (!p.target[k].empty() && p.target[k][0] == op) visit(k, p.target[k].substr(1), TypeAt(p.TargetTypes, k));
}

// A value written into a column: as the dataset writes a submitted one.
std::string TMDMap::ValueLiteral(const std::string& value, const std::string& t) const {
    if (t == "n") return value.empty() ? "0" : SqlNumber(value);
    if (t == "d" && value.empty()) return "null";
    return SQLValue(value, t);
}

}  // namespace kv
