// Copying evaluator values into rows of plain tables. A host fills CoreParser (for
// instance with a transaction's values) and calls these; no task does.
//
//   InitCopyToTable("a,b") ──per table T: variable T_ID = "code,branch"──▶ CopyRecordIds
//     CopyTables[T].SqlText = SELECT * FROM T WHERE CODE = :v1 AND BRANCH = :v2
//                                        (no keys: WHERE TID = 0, which finds no row)
//   CopyToTable("a,b") ──keys bound──▶ open: no row → Append T (+ Tid new record id)
//                                              unless NoAppend[k] = "T"
//                                       a row  → Edit T WHERE <keys as literals>
//     every column of T that is an evaluator variable ──Submit──▶ Post
//   PostToTable(<x table= primary= noappend=><col>value or :var</col>…</x>) ──▶ the same
//     for one table, values from the node's children
//
// The SELECT's key values stay bound. The update's condition is text, so its values go
// through the session's quoting helper, "n" values only once they read as numbers and
// "d" values as the kind's date text of the key's own value; table, key and column names
// must pass the name rule, as they reach the SQL unquoted.
#include "actions/uDoCoreAction.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

// The items of a comma list, trimmed, up to the first empty one.
std::vector<std::string> ListItems(const TGeneralFunctions& gf, const std::string& list) {
    std::vector<std::string> items;
    for (int k = 1;; ++k) {
        const std::string item = Trim(gf.GetNthString(list, k, ','));
        if (item.empty()) return items;
        items.push_back(item);
    }
}

std::vector<std::string> NamedItems(const TGeneralFunctions& gf, const std::string& what, const std::string& list) {
    std::vector<std::string> names = ListItems(gf, list);
    for (const std::string& n : names) RequireName(what, n);
    return names;
}

}  // namespace

std::string TDoCoreAction::KeyLiteral(const std::string& key, const std::string& value, const std::string& type) {
    const std::string kind = kvp->dbm->Connection->DbType;
    if (type == "n") {
        std::string literal;
        if (!gf().TrySqlNumber(value, literal))
            throw Exception("The key " + key + " holds no number: " + value);
        return literal;
    }
    if (type == "d") return gf().ConvertDateTime(kind, StrToDateTime(value, gf().FormatSettings));
    return gf().SqlTextLiteral(kind, value);
}

// Each column of the open CopyTable that `value` gives a value for (a type letter,
// not empty) is submitted to CopyPost: "n" values without thousands separators, "d"
// values as dates, everything else as text.
void TDoCoreAction::SubmitColumns(const std::function<bool(const std::string&, std::string&, std::string&)>& value) {
    const db::Query& q = CopyTable->Q();
    for (int i = 0; i < q.FieldCount(); ++i) {
        const std::string column = LowerCase(q.Field(i).name);
        std::string text, type;
        if (!value(column, text, type)) continue;
        RequireName("The column", column);
        if (type == "n") text = gf().RemoveCommas(text);
        CopyPost->Submit(column, text, type == "d" ? "d" : "c");
    }
}

std::string TDoCoreAction::NewRecordId() { return IntToStr(kvp->dbm->Gen_id(kvp->dbm->Connection)); }

TXDS* TDoCoreAction::GetCopyTable(const std::string& S) {
    for (const std::unique_ptr<TXDS>& table : CopyTables)
        if (table->Name() == S) return table.get();
    CopyTables.push_back(std::make_unique<TXDS>(S, kvp->dbm->Connection, &gf()));
    return CopyTables.back().get();
}

void TDoCoreAction::InitCopyToTable(const std::string& CTableNames) {
    for (const std::string& table : NamedItems(gf(), "The copy table", CTableNames)) {
        const std::string keyList = CoreParser->GetVarValue(table + "_ID");
        CopyTable = GetCopyTable(table);
        if (!CopyTable->SqlText().empty()) return;  // the list has been prepared before
        const std::vector<std::string> keys = NamedItems(gf(), "The key column", keyList);
        CopyRecordIds.Add(keyList);
        std::string sql = "SELECT * FROM " + UpperCase(table) + " WHERE ";
        if (keys.empty()) sql += table + "ID = 0";
        for (std::size_t j = 0; j < keys.size(); ++j)
            sql += (j ? " AND " : "") + UpperCase(keys[j]) + " = :v" + IntToStr(static_cast<int>(j + 1));
        CopyTable->SetSqlText(sql);
    }
}

void TDoCoreAction::CopyToTable(const std::string& CTableNames) {
    const std::vector<std::string> tables = NamedItems(gf(), "The copy table", CTableNames);
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const std::string& table = tables[k];
        CopyTable = GetCopyTable(table);
        if (CopyTable->SqlText().empty() || static_cast<int>(k) >= CopyRecordIds.Count())
            throw Exception("The copy table " + table + " has not been prepared");
        if (!CopyPost) CopyPost = kvp->dbm->GetXDS();
        const std::vector<std::string> keys = NamedItems(gf(), "The key column", CopyRecordIds[static_cast<int>(k)]);
        std::string condition = keys.empty() ? table + "ID = 0" : "";
        for (std::size_t j = 0; j < keys.size(); ++j) {
            const std::string value = CoreParser->GetVarValue(keys[j]);
            const std::string type = LowerCase(CoreParser->LastVarType);
            // A date key bound as text would compare with the column in the session's own
            // format, which a server need not read; as a date it finds its row everywhere.
            CopyTable->AssignParam(static_cast<int>(j), value, type == "d" ? "d" : "c");
            condition += (j ? " AND " : "") + UpperCase(keys[j]) + " = " + KeyLiteral(keys[j], value, type);
        }
        CopyTable->open();
        if (CopyTable->isempty()) {
            if (k < NoAppend.size() && NoAppend[k] == 'T') {
                CopyTable->close();
                continue;
            }
            CopyPost->Append(table);
            CopyPost->Submit(table + "id", NewRecordId(), "n");
        } else {
            CopyPost->Edit(table, condition);
        }
        SubmitColumns([this](const std::string& column, std::string& text, std::string& type) {
            text = CoreParser->GetVarValue(column);
            type = LowerCase(CoreParser->LastVarType);
            return !type.empty();
        });
        CopyPost->Post();
        CopyTable->close();
    }
}

void TDoCoreAction::PostToTable(pugi::xml_node node) {
    const std::string table = node.attribute("table").value();
    if (table.empty()) return;
    RequireName("The table", table);
    const std::vector<std::string> keys = NamedItems(gf(), "The key column", node.attribute("primary").value());
    // A literal child value is text; ":name" takes the variable's value and type.
    const auto childValue = [&](const std::string& child, std::string& text, std::string& type) {
        text = node.child(child.c_str()).child_value();
        type = "c";
        if (text.rfind(':', 0) != 0) return true;
        text = CoreParser->GetVarValue(text.substr(1));
        type = LowerCase(CoreParser->LastVarType);
        return !type.empty();
    };

    std::unique_ptr<TXDS> rows = kvp->dbm->GetXDS();
    std::string sql = "SELECT * FROM " + UpperCase(table) + " WHERE ";
    std::string condition = keys.empty() ? table + "id=0" : "";
    if (keys.empty()) sql += table + "ID = 0";
    for (std::size_t j = 0; j < keys.size(); ++j) sql += (j ? " AND " : "") + keys[j] + " = :" + keys[j];
    rows->SetSqlText(sql);
    for (std::size_t j = 0; j < keys.size(); ++j) {
        std::string value, type;
        childValue(keys[j], value, type);
        rows->AssignParam(static_cast<int>(j), value, type);
        condition += (j ? " and " : "") + keys[j] + "=" + ConditionValue(keys[j], value, type);
    }

    CopyTable = rows.get();
    CopyTable->open();
    CopyPost = kvp->dbm->GetXDS();
    const bool found = !CopyTable->isempty();
    if (!found && std::string(node.attribute("noappend").value()) == "True") {
        CopyTable->close();
        CopyTable = nullptr;
        return;
    }
    if (found) {
        CopyPost->Edit(table, condition);
    } else {
        CopyPost->Append(table);
        if (CopyTable->Q().FieldIndex(table + "id") >= 0) CopyPost->Submit(table + "id", NewRecordId(), "n");
    }
    SubmitColumns([&](const std::string& column, std::string& text, std::string& type) {
        return node.child(column.c_str()) && childValue(column, text, type);
    });
    CopyPost->Post();
    CopyTable->close();
    CopyTable = nullptr;
}

// A value of PostToTable's update condition. An unreadable date is logged and replaced
// by the settings' DummyDate, as the SELECT's date parameter is, so both find one row.
std::string TDoCoreAction::ConditionValue(const std::string& key, const std::string& value, const std::string& type) {
    if (type != "d") return KeyLiteral(key, value, type);
    TDateTime date;
    try {
        date = StrToDateTime(value, gf().FormatSettings);
    } catch (const EConvertError& e) {
        Error_msg = e.Message();
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\PostToTable - " + Error_msg);
        Error_msg.clear();
        date = StrToDateTime(gf().DummyDate, gf().FormatSettings);
    }
    const std::string kind = kvp->dbm->Connection->DbType;
    return gf().FindAndReplace(gf().DbDateString, ":value", gf().ConvertToDBDateTime(kind, date));
}

}  // namespace kv
