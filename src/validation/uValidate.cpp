// The validation object itself: its evaluator over the session, the lookup of a
// name's value for SQL text, stored expressions, and the evaluator's SQL events.
//
//   firesql(name, sql) ──OnFireSql──▶ Parser.QueryList["Expr_" + name] ──QueryOpen──▶ rows
//   sqlget(name, col)  ──SQLGETValue──▶ that query's current row
//   findrecord(name, col, v) ──OnFindRecord──▶ that query moved to the row holding v
#include "validation/uValidate.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreValues.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

// Shared by sqlget and findrecord, so a failed findrecord also reports itself as SQLGet.
const char kLookupFailed[] = "Unable to Evaluate an expression : SQLGet";

}  // namespace

// `KvPro` must already hold its database manager, since `gf()` and `Dbm()` are dereferenced here.
// `Parser` is only a plain pointer to the evaluator that `fOwnParser` owns. The handler captures
// `this`, so it must not outlive this object.
TValidate::TValidate(TKvProvider* KvPro) : kvp(KvPro) {
    fOwnParser = std::make_unique<TOmbrinEVAL>(TEvalServices{gf(), &Dbm()});
    Parser = fOwnParser.get();
    Parser->WorkOnStoreData = true;
    Parser->OnSetSequnce = [this](std::string sTransid, std::string FieldName, std::string Prefix) {
        ChangeSequence(sTransid, FieldName, Prefix);
    };
}

TValidate::~TValidate() {
    // The evaluator goes first: the queries it keeps were made on this session, and it
    // reads the store through the view this object owns.
    fOwnParser.reset();
    for (auto& q : QueryList)
        if (q) q->close();
    // RepExpr stays null until the first GetRelevantExpression that asks for a non-zero id.
    if (RepExpr) RepExpr->close();
    if (fCheck) fCheck->close();
}

// The sequence handler bound in the constructor goes with the old evaluator, and so do the queries
// in its QueryList.
void TValidate::ShareParser(TOmbrinEVAL* shared) {
    fOwnParser.reset();
    FreeParser = false;
    Parser = shared;
}

TDBManager& TValidate::Dbm() const { return *kvp->dbm; }
TGeneralFunctions& TValidate::gf() const { return *kvp->dbm->gf; }
void TValidate::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

// One trailing star is dropped before the secrecy lookup, so the macro name "rate*" is masked
// under the same name as the field "rate".
std::string TValidate::Shown(const std::string& name, const std::string& value) const {
    const std::string bare = !name.empty() && name.back() == '*' ? name.substr(0, name.size() - 1) : name;
    return Parser->Shown(Trim(bare), value);
}

bool TValidate::Tracing() const { return gf().DoDebug().KeepsLines(); }

// The query comes back unopened and belongs to the caller.
std::unique_ptr<TXDS> TValidate::NewQuery(const std::string& cacheName, const std::string& sql) const {
    std::unique_ptr<TXDS> q = Dbm().GetXDS();
    q->Setbuffered(true);
    q->SetCDSName(cacheName);
    SetCommandText(*q, sql);
    return q;
}

TRecordId TValidate::RecordIdOf(const std::string& text) const { return gf().strtoidz(text); }

// Runs the prepared `Exprn`; the text in `cexp` serves only the trace. When evaluation fails,
// `value` keeps what the caller had in it.
bool TValidate::EvaluateFieldExpression(pFld f, std::string& value) {
    if (Tracing()) Trace("Evaluating - " + f->cexp);
    if (!Parser->EvalPrepared(f->Exprn)) return false;
    NoteSecretResult(*f);
    value = Parser->Value;
    return true;
}

// Has to run right after the evaluation, because LastSecret describes the latest result. The mark
// is only ever added here, so a later plain result does not lift it.
void TValidate::NoteSecretResult(const TFld& f) {
    if (Parser->LastSecret()) Parser->MarkSecret(f.FieldName);
}

// System variables win over the company name, and both return before the quoting step, so they
// come back bare even for rowno -1. Apart from -1, the row number has no effect: the evaluator's
// current value is used.
void TValidate::GetValue(const std::string& FieldName, int rowno, std::string& result) {
    if (gf().IsSysVar(FieldName)) {
        result = Parser->GetVarValue(FieldName);
        return;
    }
    if (LowerCase(FieldName) == "comp_name") {
        result = Store().CompanyName();
        return;
    }
    result = Parser->GetVarValue(FieldName);
    // LastVarType belongs to the GetVarValue call just above; another lookup in between would
    // change the type tested here.
    if (rowno == -1 && LowerCase(Parser->LastVarType) == "c") result = TextLiteral(result);
}

// Id 0 means no expression and gives an empty text without touching the database, while a non-zero
// id with no record raises. One query object serves every call, so it is closed before it gets a
// new name and text.
std::string TValidate::GetRelevantExpression(int PExpressionId) {
    if (PExpressionId == 0) return "";
    if (!RepExpr) RepExpr = Dbm().GetXDS();
    RepExpr->close();
    MakeBuffered(*RepExpr);
    RepExpr->SetCDSName("Validate_GetRelevantExpression_" + IntToStr(PExpressionId));
    SetCommandText(*RepExpr, "select * from repexpr where exprid = :i");
    RepExpr->AssignParam(0, IntToStr(PExpressionId), "n");
    RepExpr->open();
    if (RepExpr->isempty()) {
        RepExpr->close();
        throw EDatabaseError("Unable find expression");
    }
    // Copied out before the close, as the field belongs to the open row.
    const std::string expression = RepExpr->fieldbyname("Expression")->value;
    RepExpr->close();
    return expression;
}

void TValidate::ChangeSequence(const std::string& sTransid, const std::string& FieldName, const std::string& Prefix) {
    if (!FieldName.empty()) Store().SetPrefix(sTransid, FieldName, Prefix);
}

// Firing a name again reuses its query, so the new result replaces the rows that sqlget and
// findrecord read under that name.
void TValidate::OnFireSql(const std::string& SQLName, const std::string& SqlText) {
    Query = Parser->FindCursor(SQLName);
    if (!Query) {
        auto made = std::make_unique<TXDS>("Expr_" + SQLName, Dbm().Connection, &gf());
        made->Setbuffered(true);
        // The pointer is taken before ownership moves to the list. The query itself stays in place
        // on the heap when the list grows.
        Query = made.get();
        Parser->QueryList.push_back(std::move(made));
    }
    MakeBuffered(*Query);
    DynamicSQL = SqlText;
    Query->SetCDSName("nolds_Validate_OnFireSql_Expr_" + SQLName);
    SetCommandText(*Query, SqlText);
    // Without a structure definition the macros and parameters are resolved for row 0.
    QueryOpen(Query, sdef ? sdef->ActiveRow : 0);
}

// A name never fired leaves `ResultStr` as it was; a known query that has no text, is not open or
// lacks the column raises.
void TValidate::SQLGETValue(const std::string& SQLName, const std::string& FieldName, std::string& ResultStr) {
    TXDS* q = Parser->FindCursor(SQLName);
    if (!q) return;
    MakeBuffered(*q);
    TXField* field = Command(*q).Sql().empty() || !IsOpen(*q) ? nullptr : q->findfield(FieldName);
    if (!field) throw Exception(kLookupFailed);
    ResultStr = field->value;
}

// A name never fired leaves `found` untouched, otherwise it becomes "T" or "F". The column's type
// decides the comparison: a number column is searched by the converted number, any other by the
// text itself.
void TValidate::OnFindRecord(const std::string& SQLName, const std::string& SearchField, const std::string& SearchValue,
                             std::string& found) {
    TXDS* q = Parser->FindCursor(SQLName);
    if (!q) return;
    MakeBuffered(*q);
    if (Command(*q).Sql().empty()) throw Exception(kLookupFailed);
    if (!IsOpen(*q) || !q->findfield(SearchField)) throw Exception(std::string(kLookupFailed) + SearchField);
    const bool located = IsNumberColumn(*q, SearchField)
                             ? LocateNumber(*q, SearchField, gf().strtofloatz(SearchValue), gf())
                             : LocateText(*q, SearchField, SearchValue);
    found = located ? "T" : "F";
}

}  // namespace kv
