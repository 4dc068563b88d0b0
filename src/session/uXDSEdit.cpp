#include "session/uXDSEdit.h"

#include <utility>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

TXDSEdit::TXDSEdit(TGeneralFunctions& gfun, std::string dbtype) : gf(gfun), fDbType(std::move(dbtype)) {}

void TXDSEdit::ClearEdit() {
    fColumns.clear();
    fEditing = false;
    fUpdatetable.clear();
    fUpdatecondition.clear();
}

void TXDSEdit::Append(const std::string& table) {
    ClearEdit();
    fInserting = true;
    fUpdatetable = table;
}

void TXDSEdit::Edit(const std::string& table, const std::string& where) {
    ClearEdit();
    fEditing = true;
    fInserting = false;
    fUpdatetable = table;
    fUpdatecondition = where;
}

void TXDSEdit::Submit(const std::string& FieldName, const std::string& FieldValue, const std::string& DataType) {
    Column c{LowerCase(FieldName), FieldValue, LowerCase(DataType)};
    if (c.type == "n" && !c.value.empty() && !gf.TrySqlNumber(c.value, c.value))
        throw EConvertError("Field " + FieldName + ": '" + FieldValue + "' is not a valid number");
    if (c.type == "d" && !c.value.empty()) {
        TDateTime dt = 0;
        if (!TryStrToDateTime(c.value, dt, gf.FormatSettings))
            throw EConvertError("Field " + FieldName + ": '" + FieldValue + "' is not a valid date");
        c.value = gf.ConvertToDBDateTime(fDbType, dt);
    }
    for (Column& existing : fColumns)
        if (existing.name == c.name) {
            existing = std::move(c);
            return;
        }
    fColumns.push_back(std::move(c));
}

std::string TXDSEdit::ValueText(const Column& c) const {
    if (c.type == "d") return c.value.empty() ? "null" : gf.FindAndReplace(gf.DbDateString, ":value", c.value);
    if (c.type == "n") return c.value.empty() ? "0" : c.value;
    if (c.value.empty()) return fInserting ? "null" : gf.MsSql_Unicode_Char + "''";
    return gf.SqlTextLiteral(fDbType, c.value);
}

std::string TXDSEdit::GenerateInsertQuery(const std::string& TableName) const {
    std::string names, values, pairs;
    for (const Column& c : fColumns) {
        const std::string value = ValueText(c);
        const std::string comma = names.empty() ? "" : ",";
        names += comma + c.name;
        values += comma + value;
        pairs += comma + c.name + "=" + value;
    }
    if (fInserting) return "insert into " + TableName + " (" + names + ") values (" + values + ");";
    return "update " + TableName + " set " + pairs + (fUpdatecondition.empty() ? "" : " where " + fUpdatecondition);
}

}  // namespace kv
