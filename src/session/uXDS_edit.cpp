// Editing through the dataset: callers submit field values with their type letters
// and ask for an insert, an update or either; the dataset writes the statement for
// its backend and database kind and runs it.
//
//   Submit(name, value, type) … ──▶ TXDSEdit (numbers and dates checked once)
//     ADO, PostgreSQL: literal lists (the kind's quoting helper) ──▶ up to 9 attempts
//                      with a BeforePost hook, under the PostgreSQL savepoint rule
//     MySQL, MariaDB, Oracle, buffered copy: ":name" markers ──▶ bound parameters
//   GenerateInsertQuery ──▶ the literal statement text, not run
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stopwatch.h"
#include "platform/rtl/Text.h"
#include "session/uXDS.h"

namespace kv {

namespace {

std::string DoubleQuoted(const std::string& table) { return "\"" + table + "\""; }
std::string WhereOnNextLine(const std::string& where) { return where.empty() ? "" : "\n where " + where; }

}  // namespace

// The order counts: the buffered copy's slots are set last and replace those chosen by backend.
// Delete and find have no buffered form and keep the plain query. fEdit is made once, with the
// database kind the connection has at that time.
void TXDS::BindEditingSlots() {
    if (!fEdit) fEdit = std::make_unique<TXDSEdit>(*gf, Connection->DbType);
    XAssignParam = Ado ? &TXDS::AAssignParam : &TXDS::DAssignParam;
    XInsert = Ado ? &TXDS::ainsert : &TXDS::dinsert;
    XUpdate = Ado ? &TXDS::aupdate : &TXDS::dupdate;
    XDelete = &TXDS::qdelete;
    XFindRecord = &TXDS::qfindrecord;
    if (!fcds) return;
    XAssignParam = &TXDS::CAssignParam;
    XInsert = &TXDS::cinsert;
    XUpdate = &TXDS::cupdate;
}

bool TXDS::LiteralForm() const { return Ado || LowerCase(Connection->DbType) == "postgre"; }

// Names change only on a dbExpress connection with the lower-case option on; otherwise the table
// is written as given.
std::string TXDS::DbxTable(const std::string& table) const {
    return Dbx && gf->lowercase_tablenames ? LowerCase(table) : table;
}

// ---- The front operations

void TXDS::Submit(const std::string& FieldName, const std::string& FieldValue, const std::string& DataType) {
    fEdit->Submit(FieldName, FieldValue, DataType);
}

void TXDS::ClearEdit() {
    fEdit->ClearEdit();
    if (pdoc) NewParamDoc();
}
void TXDS::Edit(const std::string& table, const std::string& where) { fEdit->Edit(table, where); }
void TXDS::Append(const std::string& table) { fEdit->Append(table); }

void TXDS::Post() {
    // Copies are needed because GetTable and GetCondition return references into fEdit, and insert
    // and update clear those strings before they return.
    const std::string table = fEdit->GetTable(), where = fEdit->GetCondition();
    if (Editing()) update(table, where);
    else if (Inserting()) insert(table);
    // Also covers the case where insert or update returned early because no column was submitted.
    ClearEdit();
}

void TXDS::BuildParamLists() {
    // The hook runs before the lists are built, so columns it submits or changes are part of the
    // statement.
    if (BeforePost) BeforePost(*this);
    fBuiltParams = db::Params();
    fBuilt = fEdit->ParamLists(fBuiltParams);
}

void TXDS::insert(const std::string& table) {
    // This test has to agree with the slot that runs: cinsert and the parameter branch of dinsert
    // read fBuilt, while LiteralPost calls the hook and makes its own lists.
    if (fcds || !LiteralForm()) {
        BuildParamLists();
        if (fBuilt.InsFields.empty()) return;
    }
    const Stopwatch watch;
    (this->*XInsert)(table);
    gf->dbtimetaken += watch.Milliseconds();
    // Not reached when the statement throws, so the submitted columns are still there for the
    // caller.
    ClearEdit();
}

void TXDS::update(const std::string& table, const std::string& where) {
    if (fcds || !LiteralForm()) {
        BuildParamLists();
        if (fBuilt.UpdFields.empty()) return;
    }
    const Stopwatch watch;
    (this->*XUpdate)(table, where);
    gf->dbtimetaken += watch.Milliseconds();
    ClearEdit();
}

bool TXDS::FindRecord(const std::string& table, const std::string& where) {
    return (this->*XFindRecord)(Connection->DbType == "access" ? DoubleQuoted(table) : table, where);
}

// The insert does not use `where`, so the key values it tests must also be among the submitted
// columns if the new row is to be found by it later.
void TXDS::AddOrEdit(const std::string& table, const std::string& where) {
    if (FindRecord(table, where)) update(table, where);
    else insert(table);
}

void TXDS::DeleteRecord(const std::string& table, const std::string& where) {
    if (Connection->DbType != "access") {
        const Stopwatch watch;
        (this->*XDelete)(table, where);
        gf->dbtimetaken += watch.Milliseconds();
        return;
    }
    // An Access file may be locked for a moment by another user of it.
    for (int attempt = 1;; ++attempt) {
        try {
            (this->*XDelete)(DoubleQuoted(table), where);
            return;
        } catch (const Exception& e) {
            LogError("DeleteRecord", e.Message());
            if (attempt >= 100) throw;
        }
    }
}

std::string TXDS::GenerateInsertQuery(const std::string& TableName) const {
    return fEdit->GenerateInsertQuery(TableName);
}

// ---- Literal statements (ADO and PostgreSQL)

void TXDS::LiteralPost(const std::string& routine,
                       const std::function<std::string(const TXDSEdit::Lists&)>& statement) {
    for (int attempt = 1;; ++attempt) {
        try {
            if (BeforePost) BeforePost(*this);
            const TXDSEdit::Lists lists = fEdit->LiteralLists();
            if (lists.InsFields.empty()) return;
            Q().SetSql(statement(lists));
            // Traced before it runs, so the text of a failing statement is on record too.
            Trace(Q().Sql());
            SetSqlServerTimeout();
            // PostgreSQL refuses further statements in a transaction after one fails, until a
            // rollback to a savepoint; a further attempt depends on that.
            UnderSavepoint([this] { Q().ExecSQL(); });
            break;
        } catch (const Exception& e) {
            LogError(routine, e.Message());
            // Only a hook can change what the next attempt sends.
            if (!BeforePost || attempt >= 9) throw;
        }
    }
    ClearEdit();
}

void TXDS::ainsert(const std::string& table) {
    const std::string t = Connection->DbType == "ms sql" ? DoubleQuoted(table) : DbxTable(table);
    LiteralPost("ainsert", [&t](const TXDSEdit::Lists& l) {
        return "insert into " + t + " (" + l.InsFields + ") values (" + l.InsValues + ")";
    });
}

void TXDS::aupdate(const std::string& table, const std::string& where) {
    const std::string t = Connection->DbType == "ms sql" ? DoubleQuoted(table) : DbxTable(table);
    LiteralPost("aupdate", [&t, &where](const TXDSEdit::Lists& l) {
        return "update " + t + " set " + l.UpdFields + WhereOnNextLine(where);
    });
}

// ---- Statements with bound parameters (the other dbExpress kinds and the buffered copy)

void TXDS::RunWithParams(db::Query& q, const std::string& sql) {
    q.Close();
    q.SetSql(sql);
    for (int i = 0; i < q.ParamCount(); ++i) {
        q.SetParam(i, fBuiltParams.Get(q.ParamName(i)));
        Trace(q.ParamName(i) + "=" + q.ParamValue(i).text());
    }
    Trace(sql);
}

void TXDS::dinsert(const std::string& table) {
    // PostgreSQL over dbExpress leaves here for the literal form; insert has built no parameter
    // lists for it, so fBuilt must not be read.
    if (LiteralForm()) return ainsert(table);
    RunWithParams(*Dbx, "insert into " + DbxTable(table) + " (" + fBuilt.InsFields + ") values (" +
                            fBuilt.InsValues + ")");
    Dbx->ExecSQL();
}

void TXDS::dupdate(const std::string& table, const std::string& where) {
    if (LiteralForm()) return aupdate(table, where);
    // With a number a=1 and an empty text b, the set part reads "a= :a,b=null".
    RunWithParams(*Dbx, "update " + DbxTable(table) + " set " + fBuilt.UpdFields + WhereOnNextLine(where));
    Dbx->ExecSQL();
}

void TXDS::cinsert(const std::string& table) {
    RunWithParams(*CDS, "insert into " + table + " (" + fBuilt.InsFields + ") values (" + fBuilt.InsValues + ")");
    RunBuffered("cinsert", false);
}

void TXDS::cupdate(const std::string& table, const std::string& where) {
    RunWithParams(*CDS, "update " + table + " set " + fBuilt.UpdFields + (where.empty() ? "" : " where " + where));
    RunBuffered("cupdate", false);
}

// ---- Existence and delete

bool TXDS::qfindrecord(const std::string& table, const std::string& where) {
    db::Query& q = Q();
    q.Close();
    q.SetSql("select * from " + DbxTable(table) + " where " + where);
    Trace(q.Sql());
    UnderSavepoint([&q] { q.Open(); });
    // Has to be read while the query is open; closing it and clearing its text then leaves the
    // shared query free for the next statement.
    const bool found = !q.IsEmpty();
    q.Close();
    q.SetSql("");
    return found;
}

// An empty `where` leaves the clause out, and the delete then covers the whole table. Repeated
// attempts are DeleteRecord's task, so a failure here goes straight up.
void TXDS::qdelete(const std::string& table, const std::string& where) {
    db::Query& q = Q();
    q.Close();
    q.SetSql("delete from " + DbxTable(table) + WhereOnNextLine(where));
    SetSqlServerTimeout();
    UnderSavepoint([&q] { q.ExecSQL(); });
}

}  // namespace kv
