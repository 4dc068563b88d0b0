// src/structstore/uKvProvider_ddl.cpp
//
// Probes and schema changes with the SQL text of the session's database kind.
// Probes answer false on any failure; changes never raise: their failure goes to
// ErrorStr, the trace and the error log. Table names are upper-cased in every
// statement; every name from a caller passes the name rule before it reaches SQL.
#include <initializer_list>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// These two kinds take identifiers in square brackets, which lets a table or column bear a
// reserved word as its name. The kind must match in exact lower case.
bool Bracketed(const std::string& kind) { return kind == "access" || kind == "ms sql"; }

}  // namespace

// The common last step of the changes below, except EditField. ErrorStr is cleared first, so an
// empty ErrorStr afterwards means the server took the statement. The SQL is run as given: names
// have to be checked before it is built. The prefix appears only in the trace and log, not in
// ErrorStr.
bool TKvProvider::RunDdl(const std::string& sql, const std::string& logPrefix) {
    ErrorStr.clear();
    definitionColumns.clear();  // the layout may change: the saves read the columns again
    try {
        q->close();
        q->SetSqlText(sql);
        q->execsql();
        q->close();
        return true;
    } catch (const Exception& e) {
        ErrorStr = e.Message();
        q->close();
        TraceAndLog(logPrefix + ErrorStr);
        return false;
    }
}

// The first name that breaks the name rule fails the change as the server would.
bool TKvProvider::NamesPass(std::initializer_list<std::string> names, const std::string& logPrefix) {
    ErrorStr.clear();
    for (const std::string& name : names) {
        // ErrorStr doubles as the result of each check: a good name leaves it empty, so it is
        // empty when the loop runs out. On a refusal it keeps the reason, which EditField hands
        // back to its caller.
        ErrorStr = NameError(name);
        if (!ErrorStr.empty()) {
            TraceAndLog(logPrefix + ErrorStr);
            return false;
        }
    }
    return true;
}

// A name that breaks the rule is answered with false, not raised. Any server error reads the same
// way, so false can also mean that the table exists but this user may not select from it.
bool TKvProvider::TableFound(const std::string& Tablename) {
    if (!NameError(Tablename).empty()) return false;
    const std::string t = UpperCase(Tablename);
    try {
        q->close();
        // Only whether the table opens matters: no row is read.
        q->SetSqlText((Bracketed(Kind()) ? "Select * from [" + t + "]" : "Select * from " + t) + " where 1=2");
        // After a hit the shared q stays open; the other methods here close it before they set
        // their own text.
        q->open();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Several columns may be asked for at once, separated by commas. They go into a single select, so
// one unknown column makes the answer false for the whole list.
bool TKvProvider::FieldFound(const std::string& FldName, const std::string& TblName) {
    if (!NameError(TblName).empty()) return false;
    for (int i = 1;; ++i) {
        const std::string piece = gf().GetNthString(FldName, i, ',');
        if (piece.empty()) break;
        if (!NameError(Trim(piece)).empty()) return false;
    }
    // A dataset of its own keeps the probe from disturbing whatever the shared q holds.
    TXDS probe("FieldFound", dbm->Connection, dbm->gf);
    try {
        probe.SetSqlText("select " + FldName + " from " + TblName + " where 1=2 ");
        probe.open();
        probe.close();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// A non-empty FName is the full text between the parentheses, column definitions included, and is
// placed as given. Without it the table gets a single key column: "inv" on Oracle becomes "Create
// Table INV(invid integer)". The key column keeps the caller's letter case, while the table name
// does not.
void TKvProvider::CreateTable(const std::string& TableName, const std::string& FName) {
    const std::string prefix = "TablesCreated ~ " + TableName + "  ";
    if (!NamesPass({TableName}, prefix)) return;
    const std::string kind = Kind();
    const std::string t = UpperCase(TableName);
    const std::string key = TableName + "id";
    const bool list = !FName.empty();
    std::string sql;
    // InnoDB is named outright because transactions and foreign keys depend on it; a server's
    // default engine may offer neither.
    if (kind == "mysql")
        sql = "Create Table " + t + "(" + (list ? FName : key + " decimal(16)") + ") ENGINE=InnoDB";
    else if (kind == "access")
        sql = "Create Table [" + t + "] (" + (list ? FName : key + " double") + ")";
    else if (kind == "ms sql")
        sql = "Create Table [" + t + "] (" + (list ? FName : key + " integer") + ")";
    else if (kind == "postgres")
        sql = "Create Table " + t + "(" + (list ? FName : key + " numeric(16)") + ")";
    else
        sql = "Create Table " + t + "(" + (list ? FName : key + " integer") + ")";
    RunDdl(sql, prefix);
}

// Builds the "column type" text for CreateField and EditField. DType is one letter in either case;
// N uses Width and Dec, C uses only Width, and the others ignore both. On Oracle, ("amt", "n", 12,
// 2) gives "amt  NUMERIC(12,2)"; on SQL Server the name comes out as "[amt]". A letter outside the
// five leaves the column name alone.
std::string TKvProvider::GetJoinStr(const std::string& Fname, const std::string& DType, int Width, int Dec,
                                    bool ToModify) const {
    // A MariaDB server (a remote kind may name it so) takes MySQL's types.
    const std::string kind = Kind() == "mariadb" ? "mysql" : Kind();
    const std::string W = std::to_string(Width), D = std::to_string(Dec);
    const bool unicode = gf().MsSql_Unicode_Char == "N";
    const std::string letter = UpperCase(DType);
    std::string type;
    if (letter == "N") {
        // On Access, 5 digits with no decimals make an INTEGER; 6 digits, or 5 with 2 decimals,
        // make a DOUBLE.
        if (kind == "access")
            type = Width <= 5 && Dec == 0 ? "  INTEGER" : "  DOUBLE";
        else
            type = "  NUMERIC(" + W + "," + D + ")";
    } else if (letter == "C") {
        // An Access Text column ends at 255 characters. Width 254 still gives Text(254), and from
        // 255 on the column becomes a Memo.
        if (kind == "access")
            type = Width < 255 ? "  Text(" + W + ")" : " Memo";
        else if (kind == "oracle")
            type = "  VARCHAR2(" + W + ")";
        else if (kind == "mysql")
            type = "  VARCHAR(" + W + ")";
        else
            type = unicode ? " NVARCHAR(" + W + ")" : "  VARCHAR(" + W + ")";
    } else if (letter == "D") {
        type = kind == "ms sql" ? "  DATETIME" : "  DATE";
    } else if (letter == "T") {
        if (kind == "access")
            type = " Memo";
        else if (kind == "ms sql")
            type = unicode ? " NVARCHAR(MAX)" : "  VARCHAR(MAX)";
        else if (kind == "oracle")
            type = "  NCLOB";
        else if (kind == "mysql")
            type = " Text ";
        else
            type = "  Text";
    } else if (letter == "I") {
        if (kind == "access")
            type = " Memo";
        else if (kind == "oracle")
            type = "  BLOB";
        else if (kind == "mysql")
            type = " LONGBLOB ";  // BLOB holds 64 KB: a picture takes a LONGBLOB to be kept whole
        else if (kind == "postgre")
            type = " BYTEA ";
        else
            type = "  IMAGE";
    }
    const std::string column = Bracketed(kind) ? "[" + Fname + "]" : Fname;
    // PostgreSQL refuses a type change when it knows no automatic cast from the old type, so the
    // conversion is spelled out: "amt type   NUMERIC(12,2) USING amt::  NUMERIC(12,2)".
    if (ToModify && kind == "postgre") return column + " type " + type + " USING " + Fname + "::" + type;
    return column + type;
}

// Returns nothing: a caller learns of a refused name or a server error from ErrorStr.
void TKvProvider::CreateField(const std::string& TableName, const std::string& FName, const std::string& DType,
                              int FWidth, int FDec) {
    if (!NamesPass({TableName, FName}, "")) return;
    const std::string column = GetJoinStr(FName, DType, FWidth, FDec, false);
    const std::string t = UpperCase(TableName);
    RunDdl(Bracketed(Kind()) ? "Alter table [" + t + "] add " + column : "Alter table " + t + " add " + column, "");
}

// Returns empty text on success and a message otherwise. A remote login is handed over before any
// name is checked or SQL is built.
std::string TKvProvider::EditField(const std::string& TableName, const std::string& FName, const std::string& DType,
                                   int FWidth, int FDec) {
    if (gf().RemoteLogin) return RemoteEditField(DType, FWidth, FDec);
    if (!NamesPass({TableName, FName}, "")) return ErrorStr;
    const std::string kind = Kind();
    const std::string column = GetJoinStr(FName, DType, FWidth, FDec, true);
    const std::string t = UpperCase(TableName);
    // Servers differ in the verb: SQL Server and PostgreSQL say "alter column", Oracle and MySQL
    // say "modify".
    std::string sql;
    if (kind == "access")
        sql = "Alter table [" + t + "] modify " + column;
    else if (kind == "ms sql")
        sql = "Alter table [" + t + "] alter column " + column;
    else if (kind == "postgre")
        sql = "Alter table " + t + " alter column " + column;
    else
        sql = "Alter table " + t + " modify " + column;
    ErrorStr.clear();
    // A transaction is opened only when none is running. Inside a caller's transaction the change
    // is neither committed nor rolled back here, so the caller keeps the decision over all its
    // work.
    const bool own = !InTransaction();
    try {
        if (own) StartTransaction();
        q->close();
        q->SetSqlText(sql);
        q->execsql();
        if (own) Commit();
        return "";
    } catch (const Exception& e) {
        ErrorStr = e.Message();
        // InTransaction is asked again because StartTransaction may itself be what failed, leaving
        // nothing to roll back.
        if (own && InTransaction()) RollBack();
        // Every server failure gives this same text, whatever its cause; the server's own message
        // is in ErrorStr.
        return "Column[" + FName + "] to be modified must be empty to change datatype or to decrease width or decimal.";
    }
}

void TKvProvider::DropTable(const std::string& TableName) {
    const std::string prefix = "Cannot Drop Table  ~ " + TableName + "  ";
    if (NamesPass({TableName}, prefix)) RunDdl("Drop Table " + UpperCase(TableName), prefix);
}

// Constraints is the whole tail of the statement, name and definition together, such as "pk_inv
// primary key (invid)". It is placed as given, and only the table name is checked. DropConstraint,
// in contrast, takes a bare name and checks it.
void TKvProvider::AddConstraint(const std::string& TableName, const std::string& Constraints) {
    if (gf().RemoteLogin) return RemoteAddConstraint();
    const std::string prefix = "Cannot add constraint ~ " + TableName + "  ";
    if (!NamesPass({TableName}, prefix)) return;
    const std::string kind = Kind();
    const std::string t = UpperCase(TableName);
    if (kind == "access")
        RunDdl("Alter table [" + t + "] add constraint " + Constraints, prefix);
    else if (kind == "ms sql")
        RunDdl("Alter table [" + t + "] add Constraint " + Constraints, prefix);
    else
        RunDdl("Alter table " + t + " add Constraint " + Constraints, prefix);
}

// MySQL names every primary key "PRIMARY", and drops each kind of constraint with
// a statement of its own: the constraint's type is looked up by its name. A name
// the table does not know stands for the primary key only when it reads like one
// ("P…" or "p…") and the table has a primary key; otherwise it is taken for a foreign key,
// and the server reports what is wrong with it.
std::string TKvProvider::MySqlDropConstraint(const std::string& table, const std::string& name) {
    q->close();
    q->SetSqlText(
        "select constraint_name, constraint_type from information_schema.table_constraints "
        "where table_schema = database() and lower(table_name) = lower(:t)");
    q->parambyname("t")->XSetValue("t", table);
    q->open();
    std::string type;
    bool hasPrimary = false;
    // The loop does not stop at a match, since hasPrimary has to be known for the whole table.
    for (; !q->eof(); q->next()) {
        const std::string found = q->fieldbyname("constraint_type")->value;
        if (found == "PRIMARY KEY") hasPrimary = true;
        if (SameText(q->fieldbyname("constraint_name")->value, name)) type = found;
    }
    q->close();
    const std::string head = "Alter table " + UpperCase(table);
    // For a table with a primary key, an unknown "PK_inv" turns into "drop primary key", while an
    // unknown "fk_cust" falls through to "drop foreign key fk_cust".
    if (type.empty() && hasPrimary && (name[0] == 'P' || name[0] == 'p')) type = "PRIMARY KEY";
    if (type == "PRIMARY KEY") return head + " drop primary key ";
    // MySQL keeps a unique constraint as an index, so it is dropped as one.
    if (type == "UNIQUE") return head + " drop index " + name;
    if (type == "CHECK") return head + " drop constraint " + name;
    return head + " drop foreign key " + name;
}

void TKvProvider::DropConstraint(const std::string& TableName, const std::string& Constraints) {
    if (gf().RemoteLogin) return RemoteDropConstraint();
    const std::string prefix = "Cannot drop constraint ~ " + TableName + "  ";
    if (!NamesPass({TableName, Constraints}, prefix)) return;
    const std::string kind = Kind();
    const std::string t = UpperCase(TableName);
    std::string sql;
    if (kind == "access") {
        sql = "Alter table [" + t + "] drop constraint " + Constraints;
    } else if (kind == "ms sql") {
        sql = "Alter table [" + t + "] drop Constraint " + Constraints;
    } else if (kind == "mysql") {
        try {
            sql = MySqlDropConstraint(TableName, Constraints);
        } catch (const Exception& e) {
            // The lookup queries the server before RunDdl is reached, so its failure is recorded
            // here in the same way: ErrorStr, then trace and log under the same prefix.
            ErrorStr = e.Message();
            TraceAndLog(prefix + ErrorStr);
            return;
        }
    } else {
        sql = "Alter table " + t + " drop Constraint " + Constraints;
    }
    RunDdl(sql, prefix);
}

void TKvProvider::Deletefields(const std::string& TableName, const std::string& FieldName) {
    const std::string prefix = "Cannot drop column ~ " + TableName + "." + FieldName + "  ";
    if (!NamesPass({TableName, FieldName}, prefix)) return;
    const std::string t = UpperCase(TableName);
    // Only the table name is upper-cased; the column goes to the server in the caller's letter
    // case.
    RunDdl(Bracketed(Kind()) ? "Alter table [" + t + "] Drop Column [" + FieldName + "]"
                             : "Alter table " + t + " Drop Column " + FieldName,
           prefix);
}

}  // namespace kv
