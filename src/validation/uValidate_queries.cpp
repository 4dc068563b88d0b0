// Field queries: the SQL text is rewritten from the transaction's values, its
// parameters are bound from the evaluator, and the query is opened (a select) or
// executed (any other statement).
//
//   DynamicSQL ──{x} {x*}──▶ values (one pass) ──(:x)──▶ value groups ──▶ command text
//   :x ──GetValue / GetValueType──▶ AssignParam     :id__x ──▶ the value of x as a number
//   open: remote login ─▶ open │ not a select ─▶ execsql │ "~" ─▶ open │ else paged open
//
// A macro stands for a value of the transaction, so what it puts into the text obeys
// SqlMacroValue: numbers for numeric names; inside the author's quotes the value as it
// is, the whole literal then rebuilt by the connection kind's quoting helper; otherwise
// a number or a name. Starred grid macros, "c" parameter groups and values of fields
// that hold a quoted list write their own literals, by the same helper; a field marked
// as holding a quoted list keeps its value only while it is one.
#include <optional>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

// lowerWord must be passed in lower case, because only the text is folded. Leading blanks are
// trimmed before the cut, so "  SELECT a" counts as starting with "select".
bool StartsWithWord(const std::string& text, const std::string& lowerWord) {
    return LowerCase(Trim(text).substr(0, lowerWord.size())) == lowerWord;
}

bool SameStatement(const std::string& a, const std::string& b) { return UpperCase(Trim(a)) == UpperCase(Trim(b)); }

bool EndsWithStar(const std::string& name) { return !name.empty() && name.back() == '*'; }

bool IsItemList(const TFld& f) { return f.ComponentType == "cl" || f.cl_multiselect; }

}  // namespace

// A field of the structure gives its declared type, unless forpicklist is set; any other name
// takes the type the evaluator holds for it. The letter comes back in whatever case it was stored,
// so callers fold it before comparing.
void TValidate::GetValueType(const std::string& name, std::string& result) {
    result = "c";
    if (!forpicklist && sdef) {
        if (pFld f = sdef->GetField(name)) {
            result = f->DataType;
            return;
        }
    }
    // Read for its side effect: the lookup leaves the variable's type in LastVarType, and the
    // value itself is dropped.
    Parser->GetVarValue(name);
    result = Parser->LastVarType;
}

// ---- Parameter groups "(:name)"

std::string TValidate::ReplaceGroups(const std::string& text, const TSqlValueOf& valueOf) {
    // The result is built in a separate string while text is only read. In "a in (:p)" the group
    // opens at 5 and closes at 8, so the name is the one character at 7, and "(:p)" gives way to
    // the value in parentheses.
    std::string out;
    std::size_t at = 0;
    for (std::size_t open; (open = text.find("(:", at)) != std::string::npos;) {
        const std::size_t close = text.find(')', open);
        // A group that never closes, or whose name is longer than 20000 characters, ends the scan;
        // the rest of the text, later groups included, is then copied unchanged.
        if (close == std::string::npos || close - open > 20002) break;
        const std::string name = text.substr(open + 2, close - open - 2);
        std::string group = "(" + valueOf(name) + ")";
        if (group == "()") group = "(' ')";
        Trace(name + " = " + Shown(name, group));
        out += text.substr(at, open - at) + group;
        // The scan resumes behind the closing parenthesis of the source, so a value just inserted
        // is not searched for further groups.
        at = close + 1;
    }
    return out + text.substr(at);
}

// A character variable stands as the connection's literal; any other value bare.
// An empty value gives an empty group, which stands as "(' ')".
std::string TValidate::ParamGroupValue(const std::string& name) {
    // System variables and comp_name belong to no row, so they are read with row -1 and written by
    // the general macro rule instead of by type.
    std::string value;
    if (LowerCase(name) == "comp_name" || gf().IsSysVar(name)) {
        GetValue(name, -1, value);
        return SqlMacroValue(name, value);
    }
    // LastVarType describes the latest evaluator read, so nothing may read another variable
    // between this line and the type test below.
    value = Parser->GetVarValue(name);
    if (value.empty()) return "";
    const std::string type = LowerCase(Parser->LastVarType);
    if (type == "c") return TextLiteral(value);
    if (type == "n") return SqlMacroNumber(gf(), name, gf().RemoveCommas(value));
    return SqlMacroValue(name, value);
}

// text and result may be the same string, as in ExpandMacros: ReplaceGroups returns a new string,
// which is assigned only once the source has been read to its end.
void TValidate::ReplaceParamGroups(const std::string& text, std::string& result) {
    result = ReplaceGroups(text, [this](const std::string& name) { return ParamGroupValue(name); });
}

// ---- Macros

std::string TValidate::SqlKind() const { return Dbm().Connection ? LowerCase(Dbm().Connection->DbType) : ""; }

std::string TValidate::TextLiteral(const std::string& value) const { return gf().SqlTextLiteral(SqlKind(), value); }

// A field marked as holding a quoted list keeps its value only while that value is such a
// list: the mark stays with the field, and a value typed or imported later is any text.
bool TValidate::KeepsQuotedList(const TFld* f, const std::string& value) const {
    return f && f->UsedQuotedStr && gf().IsSqlTextLiteralList(SqlKind(), value);
}

// The order matters: a value that already is a quoted list must be returned before the literal
// helpers see it, or its quotes would be quoted again. Otherwise an item list becomes one literal
// per item, split at the field's separator, and any other value a single literal.
std::string TValidate::TextValueSql(const TFld& f, const std::string& value, bool keepsQuotedList) const {
    if (keepsQuotedList && KeepsQuotedList(&f, value)) return value;
    return IsItemList(f) ? gf().SqlTextLiterals(SqlKind(), value, f.Separator) : TextLiteral(value);
}

// Joins the field's stored values with commas, ready for an "in (...)" list: texts A and B become
// 'A','B'. With no stored values the answer is empty, and the callers put 0 or '' in its place.
std::string TValidate::StoredValuesSql(pFld f, bool keepsQuotedList) {
    const bool number = UpperCase(f->DataType) == "N";
    std::string joined;
    for (const std::string& row : StoredValues(f))
        joined += (joined.empty() ? "" : ",") + (number ? SqlMacroNumber(gf(), f->FieldName, gf().RemoveCommas(row))
                                                        : TextValueSql(*f, row, keepsQuotedList));
    return joined;
}

std::string TValidate::TextMacro(const std::string& name, const std::string& value, bool quoted) {
    return quoted ? value : SqlMacroValue(name, value);
}

// A plain name gives the value for RowNo, while a trailing star asks for all stored values of the
// field as one list. Only the starred form replaces an empty result with a default.
std::string TValidate::MacroValue(const std::string& inner, int RowNo, bool quoted) {
    std::string value, type;
    if (!EndsWithStar(inner)) {
        GetValue(inner, RowNo, value);
        GetValueType(inner, type);
        return UpperCase(type) == "N" ? SqlMacroNumber(gf(), inner, gf().RemoveCommas(value))
                                      : TextMacro(inner, value, quoted);
    }
    const std::string name = inner.substr(0, inner.size() - 1);
    GetValueType(name, type);
    const bool number = UpperCase(type) == "N";
    pFld f = sdef ? sdef->GetField(name) : nullptr;
    // A starred name that is no field has no stored rows to join, so it falls back to its single
    // value.
    if (!f) {
        GetValue(name, RowNo, value);
        value = number ? SqlMacroNumber(gf(), name, gf().RemoveCommas(value)) : TextMacro(name, value, quoted);
    } else {
        value = StoredValuesSql(f, false);
    }
    // An empty list would leave "in ()", which is not valid SQL; 0 or '' keeps the statement well
    // formed.
    if (value.empty()) value = number ? "0" : "''";
    return value;
}

// Shared by both expansions, which differ only in the valueOf they pass. RebuildSqlMacros walks
// the source and calls back one of three writers, for a bare macro, a macro inside quotes, or a
// finished literal.
std::string TValidate::ExpandMacros(const std::string& source, const TMacroValueOf& valueOf) {
    const auto traced = [&](const std::string& name, bool quoted) -> std::optional<std::string> {
        const std::string inner = Trim(name);
        const std::string value = valueOf(inner, quoted);
        Trace(inner + " = " + Shown(inner, value));
        return value;
    };
    // The writers capture this string, valueOf and traced by reference, so they must not be kept
    // beyond this call.
    const std::string kind = SqlKind();
    TSqlMacroWriters writers;
    writers.bare = [&](const std::string& name) { return traced(name, false); };
    writers.quoted = [&](const std::string& name) { return traced(name, true); };
    writers.literal = [&](const std::string& literal) { return gf().SqlTextLiteral(kind, literal); };
    std::string text;
    // Raised before the caller has touched its query, so the query keeps its former text.
    if (!RebuildSqlMacros(source, writers, text)) throw EDatabaseError("Invalid SQL");
    ReplaceParamGroups(text, text);
    return text;
}

// DynamicSQL is a one-time input: it is consumed here and must be set again before the next open.
// When it is empty, the query keeps the text it has.
void TValidate::ExpandDynamicSQL(TXDS* Q, int RowNo) {
    if (DynamicSQL.empty()) return;
    const std::string source = DynamicSQL;
    // Cleared before expanding, because ExpandMacros can raise; otherwise the failed text would
    // still be waiting when the next query is opened.
    DynamicSQL.clear();
    const std::string text =
        ExpandMacros(source, [&](const std::string& inner, bool quoted) { return MacroValue(inner, RowNo, quoted); });
    // An unchanged statement is neither closed nor rewritten, which lets QueryOpen go on using a
    // query that is already open.
    if (!SameStatement(text, Command(*Q).Sql())) {
        Q->close();
        SetCommandText(*Q, text);
    }
}

// Unlike MacroValue, this joins stored values only for a grid field and uses the single value of
// RowNo for others. It also lets a marked field keep its quoted list.
std::string TValidate::StarredValueEx(const std::string& name, int RowNo, bool quoted) {
    std::string value, type;
    pFld f = sdef ? sdef->GetField(name) : nullptr;
    if (!f) {
        GetValue(name, RowNo, value);
        GetValueType(name, type);
        if (UpperCase(type) != "N") return TextMacro(name, value, quoted);
        // A number under a name that is no field goes in as a quoted literal, 5 as '5', but an
        // empty one as a bare 0.
        return value.empty() ? "0" : QuotedStr(SqlMacroNumber(gf(), name, gf().RemoveCommas(value)));
    }
    const bool number = LowerCase(f->DataType) == "n";
    const std::string empty = number ? "0" : "''";
    if (f->AsGrid) {
        const std::string joined = StoredValuesSql(f, true);
        return joined.empty() ? empty : joined;
    }
    GetValue(name, RowNo, value);
    if (value.empty()) return empty;
    if (number) return SqlMacroNumber(gf(), name, gf().RemoveCommas(value));
    if (LowerCase(f->DataType) == "c") return TextValueSql(*f, value, true);
    return TextMacro(name, value, quoted);
}

std::string TValidate::MacroValueEx(const std::string& inner, int RowNo, bool quoted) {
    if (EndsWithStar(inner)) return StarredValueEx(inner.substr(0, inner.size() - 1), RowNo, quoted);
    std::string value, type;
    GetValue(inner, RowNo, value);
    GetValueType(inner, type);
    if (UpperCase(type) == "N") return SqlMacroNumber(gf(), inner, gf().RemoveCommas(value));
    return KeepsQuotedList(sdef ? sdef->GetField(inner) : nullptr, value) ? value : TextMacro(inner, value, quoted);
}

// The parameters are cleared before the new text is set, so that none of the old statement's
// remain with it.
void TValidate::RecreateQuery(TXDS& Q, const std::string& text) {
    Q.close();
    Trace("Query component recreating again");
    Command(Q).ClearParams();
    SetCommandText(Q, text);
}

void TValidate::ExpandDynamicSQLEx(TXDS* Q, int RowNo, const std::string& fValue, const std::string& fName) {
    if (DynamicSQL.empty()) return;
    // "\r\n" is replaced before "\n"; the other way round, each Windows line break would leave its
    // "\r" in the text.
    const std::string source = gf().RemoveExtraSpaces(
        StringReplace(StringReplace(DynamicSQL, "\r\n", " ", rfReplaceAll), "\n", " ", rfReplaceAll));
    DynamicSQL.clear();
    const std::string text =
        ExpandMacros(source, [&](const std::string& inner, bool quoted) { return MacroValueEx(inner, RowNo, quoted); });
    if (SameStatement(text, Command(*Q).Sql())) return;
    // Binding a date may wrap its parameter in the kind's date expression; a text that
    // differs from the query's only by that needs no new statement.
    std::unique_ptr<TXDS> probe = NewQuery(Q->CDSName, text);
    // Only date parameters are bound on the probe, since they alone can change its text here. The
    // real query is bound later, by BindParams.
    db::Query& statement = Command(*probe);
    for (int i = 0; i < statement.ParamCount(); ++i) {
        const std::string name = statement.ParamName(i);
        std::string type, value;
        GetValueType(name, type);
        if (LowerCase(type) != "d") continue;
        GetValue(name, RowNo, value);
        probe->AssignParam(i, value, "d");
    }
    // The query receives the unbound text, not the probe's, because BindParams will bind the dates
    // on it again.
    if (!SameStatement(statement.Sql(), Command(*Q).Sql())) RecreateQuery(*Q, text);
}

// ---- Opening

void TValidate::BindParams(TXDS& Q, int RowNo, bool typeFromLastRead) {
    // typeFromLastRead takes the type the evaluator holds after the value is read; otherwise
    // GetValueType decides, so that a field's declared type wins.
    db::Query& statement = Command(Q);
    for (int i = 0; i < statement.ParamCount(); ++i) {
        const std::string name = statement.ParamName(i);
        std::string value;
        // The prefix is cut off to find the value: ":id__item" binds the value of item, as a
        // number.
        if (LowerCase(name.substr(0, 4)) == "id__") {
            GetValue(name.substr(4), RowNo, value);
            Q.AssignParam(i, value, "n");
            continue;
        }
        GetValue(name, RowNo, value);
        std::string type = Parser->LastVarType;
        if (!typeFromLastRead) {
            GetValueType(name, type);
            type = LowerCase(type);
        }
        Q.AssignParam(i, value, type);
    }
}

void TValidate::QueryOpen(TXDS* Q, int RowNo) {
    MakeBuffered(*Q);
    std::string S = Command(*Q).Sql();
    bool Rewritten = false;
    // "call fn(1)" is turned into a select of fn(1). Rewritten remembers this, because the text
    // now starts with "select" and yet must still be executed further down.
    if (Dbm().Connection && Dbm().Connection->DbType == "postgre" && StartsWithWord(S, "call")) {
        S = "select " + Trim(S).substr(4);
        SetCommandText(*Q, S);
        // ExpandDynamicSQL works from DynamicSQL, so it needs the rewritten text too; otherwise
        // the expansion would bring the "call" back.
        if (!DynamicSQL.empty()) DynamicSQL = S;
        Rewritten = true;
    }
    XQuery = Q;
    ExpandDynamicSQL(Q, RowNo);
    BindParams(*XQuery, RowNo, false);
    // A query still open after expansion and binding is used as it stands, without running the
    // statement again.
    if (IsOpen(*XQuery)) return;
    if (gf().RemoteLogin)
        XQuery->open();
    else if (!StartsWithWord(S, "select") || Rewritten)
        XQuery->execsql();
    else
        XQuery->open();
}

// Opens a select one page at a time and leaves the row total in pagination_totalrows. The counting
// statement borrows the same query object, so its text and CDSName are swapped and put back before
// the page itself is opened.
void TValidate::OpenWithPaging(TXDS& Q, const std::string& countSuffix, bool serviceRules) {
    TGeneralFunctions& g = gf();
    const std::string Cache = Q.CDSName;
    auto countRows = [&](const std::string& countCache) {
        const std::string saved = Command(Q).Sql();
        const std::string counting = Dbm().ChangeSqlForPagination(saved, true);
        // When the rewriting returns the same text, there is no counting statement to run and the
        // total stays as it was.
        if (!SameText(counting, saved)) {
            SetCommandText(Q, counting);
            // The count runs under its own name, such as the cache name plus "_SQLPagination", to
            // stay apart from the rows of the page.
            if (!countCache.empty()) Q.SetCDSName(countCache);
            Q.open();
            g.pagination_totalrows = StrToIntDef(Q.fieldbyname("recno")->value, 0);
            Q.close();
            Q.SetCDSName(Cache);
        }
        SetCommandText(Q, saved);
        // The page text is derived from the saved statement, not from the counting one. With a
        // total of 0 the statement stays unpaged.
        if (g.pagination_totalrows > 0) SetCommandText(Q, Dbm().ChangeSqlForPagination(saved, false));
    };
    auto pageQuery = [&] { SetCommandText(Q, Dbm().ChangeSqlForPagination(Command(Q).Sql(), false)); };
    if (serviceRules || g.IsService) {
        // Under service rules the total starts from zero at each opening; in the other branch a
        // later page keeps the total counted with page 1.
        g.pagination_totalrows = 0;
        if (!NonDynamicFilterSQL && g.pagination_pagesize > 0) {
            if (g.pagination_pageno == 1 && g.DisplayTotRows)
                countRows(serviceRules ? Cache + countSuffix : "");
            else
                pageQuery();
        }
    } else if (g.pagination_pageno > 0) {
        // Only the first page is counted, and only when totals are shown. Page number 0 skips this
        // branch, and the whole statement is opened.
        if (g.pagination_pageno == 1 && g.DisplayTotRows)
            countRows(Cache + countSuffix);
        else
            pageQuery();
    }
    Q.SetCDSName(Cache);
    Q.open();
    // Without a count, the number of rows just fetched stands as the total.
    if (g.pagination_totalrows == 0) g.pagination_totalrows = RecordCount(Q);
    // The flag holds for one opening only, so the next query is paged again unless it is set anew.
    NonDynamicFilterSQL = false;
}

// automatic decides two things: parameter types come from the last evaluator read, and paging
// follows the service rules even outside a service.
void TValidate::OpenFieldQuery(TXDS* Q, int RowNo, const std::string& fValue, const std::string& fName,
                               bool automatic) {
    MakeBuffered(*Q);
    XQuery = Q;
    ExpandDynamicSQLEx(Q, RowNo, fValue, fName);
    BindParams(*XQuery, RowNo, automatic);
    if (IsOpen(*XQuery)) return;
    // The order of the tests matters: a remote login opens any statement, a non-select is executed
    // before paging is considered, and "~" asks for all rows without paging.
    if (gf().RemoteLogin)
        XQuery->open();
    else if (!StartsWithWord(Command(*XQuery).Sql(), "select"))
        XQuery->execsql();
    else if (fValue == "~")
        XQuery->open();
    else if (automatic)
        OpenWithPaging(*XQuery, "_SQLPagination", true);
    else
        OpenWithPaging(*XQuery, "_SQLPagination_", false);
}

void TValidate::QueryOpen(TXDS* Q, int RowNo, const std::string& fValue, const std::string& fName) {
    OpenFieldQuery(Q, RowNo, fValue, fName, false);
}

void TValidate::AutoQueryOpen(TXDS* Q, int RowNo, const std::string& fValue, const std::string& FName) {
    OpenFieldQuery(Q, RowNo, fValue, FName, true);
}

// ---- A field's own query

TXDS& TValidate::OpenOwnQuery(pFld f, int row, const std::string& value, const std::string& name) {
    // Emptied for a field without dynamic parameters, so that text left by another field is not
    // expanded into this query. The field must have a QSelect, which is dereferenced on the next
    // line.
    DynamicSQL = f->DynamicParams ? f->SQL.Text() : "";
    QueryOpen(f->QSelect.get(), row, value, name);
    return *XQuery;
}

// Filters whatever XQuery points at, so it must follow OpenOwnQuery for the same field, before
// another query is opened.
void TValidate::FilterOwnQuery(pFld f, int row) {
    if (f->FilterCols.Count() > 0) ApplyFilterCols(f, XQuery, row);
}

// Types other than c, n, t and d keep the current value. For these four the query decides, and a
// closed or empty one gives an empty value even if current held something.
std::string TValidate::AcceptedValue(pFld f, TXDS& q, const std::string& current) {
    const char type = TypeLetter(LowerCase(f->DataType));
    if (type != 'c' && type != 'n' && type != 't' && type != 'd') return current;
    if (!IsOpen(q) || q.eof()) return "";
    const std::string text = ColumnText(q, 0);
    // A date is read as a date and written in the session's format, since the column's own text
    // may be laid out differently. An empty one returns early, as there is nothing to convert.
    if (type != 'd' || text.empty()) return text;
    return DateTimeToStr(q.fieldbyname(q.Q().Field(0).name)->AsDateTime(), gf().FormatSettings);
}

}  // namespace kv
