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
    Put(std::move(c));
}

void TXDSEdit::SubmitNull(const std::string& FieldName) { Put(Column{LowerCase(FieldName), "", "", true}); }

void TXDSEdit::Put(Column c) {
    for (Column& existing : fColumns)
        if (existing.name == c.name) {
            existing = std::move(c);
            return;
        }
    fColumns.push_back(std::move(c));
}

std::string TXDSEdit::ValueText(const Column& c, bool forInsert) const {
    if (c.null) return "null";
    if (c.type == "d") return c.value.empty() ? "null" : gf.FindAndReplace(gf.DbDateString, ":value", c.value);
    if (c.type == "n") return c.value.empty() ? "0" : c.value;
    if (c.value.empty()) return forInsert ? "null" : gf.MsSql_Unicode_Char + "''";
    return gf.SqlTextLiteral(fDbType, c.value);
}

namespace {

// Items are comma-separated once the name list holds one.
void AddTo(std::string& names, std::string& values, const std::string& name, const std::string& value) {
    const char* comma = names.empty() ? "" : ",";
    names.append(comma).append(name);
    values.append(comma).append(value);
}

void AddTo(TXDSEdit::Lists& lists, const std::string& name, const std::string& value, const std::string& assignment) {
    lists.UpdFields.append(lists.InsFields.empty() ? "" : ",").append(assignment);
    AddTo(lists.InsFields, lists.InsValues, name, value);
}

}  // namespace

std::string TXDSEdit::Condition() const {
    std::string condition;
    for (const Column& c : fColumns)
        condition += (condition.empty() ? "" : " AND ") + c.name + " = " + ValueText(c, false);
    return condition;
}

TXDSEdit::Lists TXDSEdit::LiteralLists() const {
    Lists lists;
    for (const Column& c : fColumns) AddTo(lists, c.name, ValueText(c, true), c.name + "=" + ValueText(c, false));
    return lists;
}

TXDSEdit::Lists TXDSEdit::ParamLists(db::Params& params) const {
    Lists lists;
    for (const Column& c : fColumns) {
        const std::string marker = ":" + c.name;
        if (c.null) {
            AddTo(lists, c.name, "null", c.name + "=null");
        } else if (c.type == "n") {
            params.Set(c.name, db::Value::Number(c.value.empty() ? "0" : c.value));
            AddTo(lists, c.name, marker, c.name + "= " + marker);
        } else if (c.value.empty()) {
            AddTo(lists, c.name, "null", c.name + "=null");
        } else {
            params.Set(c.name, db::Value::Text(c.value));
            const std::string value = c.type == "d" ? gf.FindAndReplace(gf.DbDateString, "':value'", marker) : marker;
            AddTo(lists, c.name, value, c.name + "=" + value);
        }
    }
    return lists;
}

std::string TXDSEdit::GenerateInsertQuery(const std::string& TableName) const {
    if (fInserting) {
        // Only the insert's lists: the fast import makes one of these a stored row.
        std::string names, values;
        for (const Column& c : fColumns) AddTo(names, values, c.name, ValueText(c, true));
        return "insert into " + TableName + " (" + names + ") values (" + values + ");";
    }
    const Lists lists = LiteralLists();
    return "update " + TableName + " set " + lists.UpdFields +
           (fUpdatecondition.empty() ? "" : " where " + fUpdatecondition);
}

}  // namespace kv
