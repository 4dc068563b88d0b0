// The evaluator's functions that change the project database as a whole: running the
// statements that the rows of a query hold, creating a table or bringing its columns in
// line with a definition query, and copying variables into rows of other tables.
//
//   bulkexecute(driver) ──rows: statement, type letters, message──▶ each statement, in order,
//                                                                    until the first failure
//   constructtable(def, t) ──rows: name, letter, width, decimals──▶ create table, or per column
//                                                                    add / (asked) drop and add
//   posttotable(tables, keys, flags) ──copy-table reader per table, kept──▶ update the row the
//                                      keys find, or append one (unless its flag says "T")
//
// Names from the expression (tables, columns, key fields) pass the name rule before any
// SQL is run; values reach SQL bound, or written by the session's quoting helper.
#include "expr/UParse_database.h"

#include <vector>

#include "expr/UParse_builtins.h"
#include "expr/UParse_pass.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDSEdit.h"

namespace kv {

namespace dbfn {

std::unique_ptr<TXDS> Reader(TEVAL& ev, const std::string& name, const std::string& clientName) {
    TDBManager* manager = ev.Database();
    auto ds = std::make_unique<TXDS>(name, manager ? manager->Connection : nullptr, &ev.Session());
    ds->SetCDSName(clientName);
    return ds;
}

std::string ColumnText(TXDS& ds, int index) {
    const db::Query& q = ds.Q();
    return DisplayText(q.Field(index), q.FieldValue(index).value_or(""), ds.gf->FormatSettings);
}

void BindVariables(TEVAL& ev, TXDS& ds) {
    const TStringList names = ds.GetParamNames();
    for (int i = 0; i < names.Count(); ++i) {
        const std::string value = ev.GetVarValue(names[i]);
        ds.AssignParam(i, value, ev.LastVarType);
    }
}

void Trace(TEVAL& ev, const std::string& line) { ev.Session().DoDebug().Msg(line); }

void LogError(TEVAL& ev, const std::string& method, const std::string& message) {
    ev.Session().DoDebug().Log(ev.Session().Kvp_logstr + "\\uParse\\" + method + " - " + message);
}

void RunStatement(TEVAL& ev, TXDS& ds) {
    if (ev.Session().RemoteLogin) ds.open();
    else ds.execsql();
}

std::vector<std::string> ListItems(const TGeneralFunctions& gf, const std::string& list) {
    std::vector<std::string> items;
    for (int i = 1;; ++i) {
        const std::string item = Trim(gf.GetNthString(list, i));
        if (item.empty()) return items;
        items.push_back(item);
    }
}

namespace {

struct KindTexts {
    const char *access, *mssql, *mysql, *postgre, *other;
};

std::string ForKind(const std::string& kind, const KindTexts& texts) {
    if (kind == "access") return texts.access;
    if (kind == "ms sql") return texts.mssql;
    if (kind == "mysql" || kind == "mariadb") return texts.mysql;
    if (kind == "postgre") return texts.postgre;
    return texts.other;
}

const KindTexts kShortText{" Text(", " Varchar(", " Varchar(", " Varchar(", " Varchar2("};
const KindTexts kLongText{" Memo ", " varchar(max) ", " Text ", " Text ", " CLOB "};
const KindTexts kDate{"  DATE", "  DATETIME", "  DATETIME", "  DATE", "  DATE"};
// MySQL's Blob holds 64 KB: a picture takes a LongBlob to be kept whole.
const KindTexts kImage{" Memo ", " varbinary(max) ", " LongBlob ", " BYTEA ", " BLOB "};

}  // namespace

std::string GetColumnDef(const std::string& name, const std::string& letter, int width, int decimals,
                         const std::string& kind) {
    if ((letter == "c" && width >= 255) || letter == "t") return name + ForKind(kind, kLongText);
    if (letter == "c") return name + ForKind(kind, kShortText) + IntToStr(width) + ")";
    if (letter == "n") {
        if (kind == "access") return name + (width > 5 || decimals != 0 ? "  DOUBLE" : "  INTEGER");
        return name + "  NUMERIC(" + IntToStr(width + decimals) + "," + IntToStr(decimals) + ")";
    }
    if (letter == "d") return name + ForKind(kind, kDate);
    if (letter == "i") return name + ForKind(kind, kImage);
    return name;
}

}  // namespace dbfn

using namespace dbfn;

namespace {

// ---- bulkexecute

// Runs one statement of the driver query; its parameters take the variables of their names,
// typed by `letters` (one type letter per parameter) unless the driver gives only statements.
void RunDriverStatement(TEVAL& ev, TXDS& statement, const std::string& sql, bool typed,
                        const std::string& letters) {
    statement.close();
    statement.SetSqlText(sql);
    const TStringList names = statement.GetParamNames();
    for (int k = 0; k < names.Count(); ++k) {
        const std::string value = ev.GetVarValue(names[k]);
        std::string type = "c";
        if (typed && k < static_cast<int>(letters.size())) type = LowerCase(letters.substr(k, 1));
        statement.AssignParam(k, value, type);
        Trace(ev, "   " + names[k] + "=" + ev.Shown(names[k], value));
    }
    RunStatement(ev, statement);
}

// ---- constructtable

struct ColumnDefinition {
    std::string name, letter;
    int width = 0, decimals = 0;
    std::string Sql(const std::string& kind) const { return GetColumnDef(name, letter, width, decimals, kind); }
    // Whether an existing column of this letter already is this column: a wide "c" column
    // was created as a long text, and is found again as one.
    bool Matches(const std::string& existing) const {
        return existing == letter || (letter == "c" && width >= 255 && existing == "t");
    }
};

// A width or decimals column of the definition: empty counts as 0, anything else must be a
// number as the server writes it (with a point).
int WholeNumber(const std::string& text, const std::string& what, const std::string& column) {
    if (Trim(text).empty()) return 0;
    double value = 0;
    if (!TryStrToFloat(Trim(text), value, TFormatSettings()))
        throw Exception("The " + what + " of column " + column + " is not a number: " + text);
    return static_cast<int>(value);
}

std::vector<ColumnDefinition> ReadDefinition(TEVAL& ev, const std::string& sql) {
    auto def = Reader(ev, "D", "nolds_Parse_ConstructTable");
    def->SetSqlText(sql);
    def->open();
    if (def->Q().FieldCount() < 4)
        throw Exception("A table definition gives each column its name, type letter, width and decimals");
    std::vector<ColumnDefinition> columns;
    for (; !def->eof(); def->next()) {
        ColumnDefinition c;
        c.name = Trim(ColumnText(*def, 0));
        c.letter = LowerCase(Trim(ColumnText(*def, 1)));
        c.width = WholeNumber(ColumnText(*def, 2), "width", c.name);
        c.decimals = WholeNumber(ColumnText(*def, 3), "decimals", c.name);
        ev.Session().RequireSqlName(c.name);
        columns.push_back(std::move(c));
    }
    return columns;
}

// The kind whose column types a definition takes: the remote one under a remote login.
std::string ColumnKind(TEVAL& ev) {
    const TGeneralFunctions& gf = ev.Session();
    if (gf.RemoteLogin) return LowerCase(gf.remotedbType);
    TDBManager* manager = ev.Database();
    return manager && manager->Connection ? LowerCase(manager->Connection->DbType) : "";
}

// The type letter of an existing column; empty for types that have none.
std::string GetFieldTypeLetter(db::ColumnType type) {
    switch (type) {
    case db::ColumnType::Text: return "c";
    case db::ColumnType::LongText: return "t";
    case db::ColumnType::Boolean: return "b";
    case db::ColumnType::Date:
    case db::ColumnType::Time:
    case db::ColumnType::DateTime: return "d";
    case db::ColumnType::Binary: return "i";
    case db::ColumnType::Integer:
    case db::ColumnType::Float:
    case db::ColumnType::Decimal: return "n";
    default: return "";
    }
}

bool TableFound(TEVAL& ev, const std::string& table) {
    auto probe = Reader(ev, "T", "Parse_TableFound");
    probe->SetSqlText("Select * from " + UpperCase(table) + " where 1=2 ");
    try {
        probe->open();
        return true;
    } catch (const std::exception& e) {
        LogError(ev, "TableFound", e.what());
        return false;
    }
}

void CreateTable(TEVAL& ev, TXDS& ds, const std::string& table, const std::vector<ColumnDefinition>& columns) {
    const std::string kind = ColumnKind(ev);
    std::string list;
    for (const ColumnDefinition& c : columns) list += (list.empty() ? " " : ", ") + c.Sql(kind);
    ds.SetSqlText("create table " + table + "( " + list + " )");
    RunStatement(ev, ds);
}

void AlterTable(TEVAL& ev, TXDS& ds, const std::string& statement) {
    ds.close();
    ds.SetSqlText(statement);
    ds.execsql();
}

// Brings the columns of an existing table in line with the definition. A column whose type
// changed is dropped (with its data) only when the confirmation is answered Yes.
void AlignColumns(TEVAL& ev, TXDS& ds, const std::string& table, const std::vector<ColumnDefinition>& columns) {
    auto existing = Reader(ev, "C", "Parse_ConstructTable");
    existing->SetSqlText("select * from " + table + " where 1=2");
    existing->open();
    const db::Query& shape = existing->Q();
    const std::string kind = ColumnKind(ev);
    for (const ColumnDefinition& c : columns) {
        const std::string add = "alter table " + table + " add " + c.Sql(kind);
        const int at = shape.FieldIndex(c.name);
        if (at < 0) {
            AlterTable(ev, ds, add);
            continue;
        }
        const std::string letter = GetFieldTypeLetter(shape.Field(at).type);
        if (letter.empty() || c.Matches(letter)) continue;
        const std::string question = "FieldType of " + c.name + " is changed \r" + "Delete and Recreate the field " +
                                     c.name + "?";
        if (ui::AskYesNo(question) == ui::Confirmation::No) {
            LogError(ev, "ConstructTable", question + " - answered No, the column is kept");
            continue;
        }
        AlterTable(ev, ds, "alter table " + table + " drop column " + c.name);
        AlterTable(ev, ds, add);
    }
}

// ---- posttotable

// The copy-table reader of `table`, made and added to the evaluator's list on first use.
TXDS& CopyTableOf(TEVAL& ev, const std::string& table) {
    for (const auto& ds : ev.CopyTables)
        if (ds->Name() == table) return *ds;
    ev.CopyTables.push_back(Reader(ev, table, "Parse_PostToTable_" + table));
    return *ev.CopyTables.back();
}

void PrepareCopyTable(TEVAL& ev, const std::string& table) {
    TXDS& reader = CopyTableOf(ev, table);
    // A table keeps the statement and key list of its first call.
    if (!reader.SqlText().empty()) return;
    const std::string keys = ev.GetVarValue(table + "_ID");
    std::string condition;
    int j = 0;
    for (const std::string& key : ListItems(ev.Session(), keys)) {
        ev.Session().RequireSqlName(key);
        condition += (condition.empty() ? "" : " AND ") + UpperCase(key) + " = :v" + IntToStr(++j);
    }
    if (condition.empty()) condition = table + "ID = 0";
    ev.CopyRecordIds[table] = keys;
    reader.SetSqlText("SELECT * FROM " + UpperCase(table) + " WHERE " + condition);
}

// The type letter a key variable is bound and written with: text unless it is a number or a date.
std::string KeyType(const std::string& varType) { return varType == "n" || varType == "d" ? varType : "c"; }

void PostCopy(TEVAL& ev, const std::string& table, bool mayAppend) {
    TXDS& reader = CopyTableOf(ev, table);
    if (!ev.CopyPost) ev.CopyPost = Reader(ev, "CopyPost", "Parse_PostToTable");
    TXDS& writer = *ev.CopyPost;
    ev.CopyTable = &reader;

    // The update's condition takes the key values through the quoting helper, checked
    // (a number must read as one), before any SQL runs; the reader binds them.
    TXDSEdit keys(ev.Session(), reader.Connection->DbType);
    std::vector<std::pair<std::string, std::string>> bound;
    for (const std::string& key : ListItems(ev.Session(), ev.CopyRecordIds[table])) {
        const std::string value = ev.GetVarValue(key);
        const std::string type = KeyType(ev.LastVarType);
        keys.Submit(key, type == "n" ? ev.Session().RemoveCommas(value) : value, type);
        bound.emplace_back(type == "n" ? ev.Session().RemoveCommas(value) : value, type);
    }
    const std::string condition = bound.empty() ? table + "ID = 0" : keys.Condition();
    reader.close();
    for (std::size_t j = 0; j < bound.size(); ++j)
        reader.AssignParam(static_cast<int>(j), bound[j].first, bound[j].second);
    reader.open();

    writer.ClearEdit();
    if (!reader.isempty()) {
        writer.Edit(table, condition);
    } else {
        if (!mayAppend) {
            reader.close();
            return;
        }
        writer.Append(table);
        Trace(ev, "   Append Table : " + table);
        const db::Query& shape = reader.Q();
        for (int i = 0; i < shape.FieldCount(); ++i) {
            const db::ColumnType type = shape.Field(i).type;
            if (type == db::ColumnType::Integer || type == db::ColumnType::Float)
                writer.Submit(shape.Field(i).name, "0", "n");
        }
        writer.Submit(table + "id", IntToStr(ev.Database()->Gen_id(reader.Connection)), "n");
    }
    const db::Query& shape = reader.Q();
    for (int i = 0; i < shape.FieldCount(); ++i) {
        const std::string column = shape.Field(i).name;
        std::string value = ev.GetVarValue(LowerCase(column));
        if (ev.LastVarType.empty()) continue;
        if (ev.LastVarType == "n") value = ev.Session().RemoveCommas(value);
        writer.Submit(column, value, ev.LastVarType == "d" ? "d" : "c");
    }
    reader.close();
    writer.Post();
}

}  // namespace

std::string TEVAL::BulkExecute(const std::string& s) {
    Trace("   >>Executing BulkExecute");
    std::unique_ptr<TXDS> driver;
    try {
        driver = Reader(*this, "D", "nolds_Parse_BulkExecute");
        driver->SetSqlText(s);
        BindVariables(*this, *driver);
        Trace("   Executing query " + s);
        if (!gf.RemoteLogin) Trace("   Executing query in server : " + s);
        driver->open();
    } catch (const std::exception& e) {
        LogError(*this, "BulkExecute", e.what());
        Trace("   " + std::string(e.what()));
        return e.what();
    }
    const int columns = driver->Q().FieldCount();
    auto statement = Reader(*this, "E", "nolds_Parse_BulkExecute");
    for (; !driver->eof(); driver->next()) {
        const std::string sql = ColumnText(*driver, 0);
        if (Trim(sql).empty()) continue;
        const std::string message = columns == 3 ? ColumnText(*driver, 2) : "";
        if (OnDisplayMessage) OnDisplayMessage("Executing " + sql, "f");
        Trace("   Executing " + sql);
        if (columns == 3 && OnDisplayMessage) OnDisplayMessage(message, "f");
        try {
            RunDriverStatement(*this, *statement, sql, columns > 1, columns > 1 ? ColumnText(*driver, 1) : "");
        } catch (const std::exception& e) {
            LogError(*this, "BulkExecute", e.what());
            if (OnDisplayMessage && columns == 3) OnDisplayMessage(message, "f");
            else Trace("   Result Error " + std::string(e.what()));
            return e.what();
        }
    }
    return "";
}

void TEVAL::ConstructTable(const std::string& s, const std::string& tablename) {
    try {
        Session().RequireSqlName(tablename);
        const std::vector<ColumnDefinition> columns = ReadDefinition(*this, s);
        if (columns.empty()) return;
        auto ds = Reader(*this, "A", "nolds_Parse_ConstructTable");
        if (TableFound(*this, tablename)) AlignColumns(*this, *ds, tablename, columns);
        else CreateTable(*this, *ds, tablename, columns);
    } catch (const std::exception& e) {
        LogError(*this, "ConstructTable", e.what());
        if (!gf.IsService) ui::ShowMessage(e.what());
    }
}

namespace builtin {

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, [[maybe_unused]] const std::string& name, const TParamArray& p)

KV_BUILTIN(BulkExecute) {
    const std::string result = ev.BulkExecute(p[0]);
    // A service fails the evaluation with it (see RunCall); elsewhere the user is told.
    if (!result.empty() && !ev.Session().IsService) ui::ShowMessage(result);
    return result;
}

KV_BUILTIN(ConstructTable) {
    ev.ConstructTable(p[0], p[1]);
    return "";
}

KV_BUILTIN(PostToTable) {
    const TGeneralFunctions& gf = ev.Session();
    Trace(ev, "   PosttoTable Table Name : " + p[0]);
    Trace(ev, "   PosttoTable SearchFields : " + p[1]);
    Trace(ev, "   PosttoTable NoAppendStr : " + p[2]);
    const std::string tables = LowerCase(kv::Trim(p[0]));
    const std::vector<std::string> names = ListItems(gf, tables);
    for (const std::string& table : names) ev.Session().RequireSqlName(table);
    ev.RegisterVar(tables + "_id", 'c', p[1]);
    for (const std::string& table : names) PrepareCopyTable(ev, table);
    ev.NoAppend = p[2];
    for (std::size_t i = 0; i < names.size(); ++i)
        PostCopy(ev, names[i], !(i < ev.NoAppend.size() && ev.NoAppend[i] == 'T'));
    return "";
}

#undef KV_BUILTIN

}  // namespace builtin
}  // namespace kv
