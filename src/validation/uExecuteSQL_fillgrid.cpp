// The checks of a fill grid's validate expression and footer totals. The fill grid's
// SQL, source frame and mapping come from the v_fillgrid view; an SQL-based fill grid
// is opened wrapped like every other checked text, since only its column names and
// types are read, and the expression is evaluated over those columns.
//
//   v_fillgrid ──LoadFillGridDef──▶ sqltextexp, srcdc, FgMapFlds
//   sqltextexp ──OpenFillGridQuery (wrapped, no rows)──▶ columns ──▶ registered / totals checked
//   srcdc set ──▶ the mapped fields of the source frame instead of columns
#include <cctype>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "validation/uExecuteSQL.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

const char kNumberDummy[] = "197509";
const char kNonNumeric[] = "Non numeric fields cannot be used for totaling.";

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for non-ASCII text.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Gives -1 for a closed dataset as well as for an unknown name. OpenFillGridQuery leaves the
// dataset closed when the SQL is blank, and asking it for columns would then have no basis.
int ColumnIndex(TXDS& ds, const std::string& name) {
    if (!IsOpen(ds)) return -1;
    for (int i = 0; i < ds.Q().FieldCount(); ++i)
        if (SameText(ds.Q().Field(i).name, name)) return i;
    return -1;
}

}  // namespace

// Fills the members the checks read; when the view has no such fill grid they keep what the caller
// put there. The mapped fields are appended without clearing the list, which relies on one checker
// serving one check.
void TASBExecSQL::LoadFillGridDef(const std::string& transid, const std::string& fgname) {
    MXDS->close();
    MXDS->SetCDSName("nolds_ASBExecSQL_LoadFillGridDef");
    SetCommandText(*MXDS, "select sql_editor_sql as sql,sourcedc,mappingdetails from v_fillgrid where " +
                              gf().SQLLower + "(stransid)=:trnsid and " + gf().SQLLower + "(name)=:fgname");
    // Compared with the lower-cased columns, so lower-cased too: a name with capitals
    // would never be found.
    MXDS->AssignParam(0, LowerCase(transid), "c");
    MXDS->AssignParam(1, LowerCase(fgname), "c");
    MXDS->open();
    if (!MXDS->eof()) {
        sqltextexp = MXDS->fieldbyname("sql")->value;
        srcdc = MXDS->fieldbyname("sourcedc")->value;
        const std::string mapping = MXDS->fieldbyname("mappingdetails")->value;
        // Items are separated by "$" and the field name is the first comma part of each:
        // "qty,a$rate,b" adds qty and rate. The first empty item ends the list.
        for (int part = 1;; ++part) {
            const std::string item = gf().GetNthString(mapping, part, '$');
            if (item.empty()) break;
            FgMapFlds.Add(gf().GetNthString(item, 1));
        }
    }
    MXDS->close();
}

// Takes a dataset that already holds the raw SQL and gives it the wrapped text before binding, so
// that the parameters belong to the statement that is opened. The -1 lifts the position limit: a
// fill grid may use any field of the definition.
void TASBExecSQL::OpenFillGridQuery(TXDS& ds) {
    try {
        const std::string text = WrapForCheck(ReplaceBraceParams(Command(ds).Sql(), -1));
        if (text.empty()) return;
        SetCommandText(ds, text);
        BindCheckedParams(ds, -1);
        ds.open();
    } catch (const std::exception& e) {
        // A failure without a message is dropped and the dataset stays closed, so callers test
        // IsOpen before reading columns.
        if (*e.what()) throw Exception(e.what());
    }
}

// Passes the evaluator's message on unchanged, whereas ValidateExpression replaces most messages
// with a general one.
void TASBExecSQL::EvaluateOrRaise(const std::string& exp) {
    if (!ExpParser->Evaluate(exp)) throw Exception(ExpParser->ErrorMsg);
}

std::string TASBExecSQL::MappedFieldType(const std::string& name) {
    // The value is read first because LastVarType describes the variable read last. A mapped field
    // without a value counts as text and therefore cannot be totalled.
    if (ExpParser->GetVarValue(name).empty()) return "c";
    return LowerCase(ExpParser->LastVarType);
}

// A source frame takes precedence over the SQL. Otherwise each text, number or date column becomes
// a variable with a dummy value, and the expression is evaluated over them together with the
// variables registered before.
void TASBExecSQL::CheckFillGridExpression(const std::string& sql, const std::string& exp) {
    if (!srcdc.empty()) {
        CheckFillGridExpressionFromDc();
        return;
    }
    std::unique_ptr<TXDS> ds = NewDataset("nolds_ASBExecSQL_FillGrid", sql);
    OpenFillGridQuery(*ds);
    // With a closed dataset no column is registered, yet the expression is still evaluated.
    const int columns = IsOpen(*ds) ? ds->Q().FieldCount() : 0;
    for (int i = 0; i < columns; ++i) {
        const std::string name = ds->Q().Field(i).name;
        const std::string letter = ColumnTypeName(*ds, i).substr(0, 1);
        if (letter == "C") {
            ExpParser->RegisterVar(name, 'C', "1");
        } else if (letter == "N") {
            ExpParser->RegisterVar(name, 'N', kNumberDummy);
            // A numeric column gets a second variable for its total, so a column qty can be used
            // as "qty" and as "tot+qty".
            ExpParser->RegisterVar("tot+" + Trim(name), 'N', kNumberDummy);
        } else if (letter == "D") {
            ExpParser->RegisterVar(name, 'D', "01/01/2002");
        }
    }
    EvaluateOrRaise(exp);
}

void TASBExecSQL::CheckFillGridExpressionFromDc() {
    for (int i = 0; i < FgMapFlds.Count(); ++i)
        if (MappedFieldType(FgMapFlds[i]) == "n") ExpParser->RegisterVar("tot+" + Trim(FgMapFlds[i]), 'n', kNumberDummy);
    // Evaluates the `expression` member, not the text handed to CheckFillGridExpression, so the
    // caller must have set it.
    EvaluateOrRaise(expression);
}

// Each colon in the text must begin ":tot_", and the name runs up to the first character that is
// not a letter, digit or underscore. ":tot_qty + :tot_rate" calls check with "qty" and then
// "rate"; a text without a colon passes unchecked. The prefix is lower-case, so callers lower-case
// the text first.
void TASBExecSQL::ScanTotals(const std::string& text, const std::function<void(const std::string& name)>& check) const {
    const std::string prefix = ":tot_";
    for (std::size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
        if (text.compare(colon, prefix.size(), prefix) != 0)
            throw Exception("Variable name should start with ':tot_'");
        std::size_t end = colon + prefix.size();
        while (end < text.size() && IsNameChar(text[end])) ++end;
        check(text.substr(colon + prefix.size(), end - colon - prefix.size()));
    }
}

void TASBExecSQL::CheckFooterTotals(const std::string& sql, const std::string& exp) {
    if (!srcdc.empty()) {
        CheckFooterTotalsFromDc();
        return;
    }
    std::unique_ptr<TXDS> ds = NewDataset("nolds_ASBExecSQL_FooterTotals", sql);
    OpenFillGridQuery(*ds);
    // The names arrive in lower case, which is harmless because ColumnIndex ignores case. The
    // lambda raises from inside the scan, so the first bad name ends the check.
    ScanTotals(LowerCase(exp), [&](const std::string& name) {
        const int column = ColumnIndex(*ds, name);
        if (column < 0) throw Exception("Column name " + name + " not found in the sql");
        if (ColumnTypeName(*ds, column) != "Numeric") throw Exception(kNonNumeric);
    });
}

void TASBExecSQL::CheckFooterTotalsFromDc() {
    // Same scan over the `expression` member, but a name must be among the mapped fields and hold
    // a numeric value in the evaluator.
    ScanTotals(LowerCase(expression), [&](const std::string& name) {
        if (FgMapFlds.IndexOf(name) < 0) throw Exception("Field name " + name + " not found in " + srcdc);
        if (MappedFieldType(name) != "n") throw Exception(kNonNumeric);
    });
}

}  // namespace kv
