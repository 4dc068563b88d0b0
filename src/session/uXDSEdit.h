// src/session/uXDSEdit.h
//
// The editing state of a dataset: the columns submitted for one pending INSERT or
// UPDATE, with their values and type letters, and the statement text they make.
// A dataset posts these texts; the fast import takes an insert as its row of values
// (InsertRow), which its post script stores without a statement text, and makes the
// text (InsertText) only for a row the script cannot store so.
//
//   Append(table) / Edit(table, where) ──▶ Submit(name, value, type) … ──▶ GenerateInsertQuery
//                                                                      └─▶ InsertRow ──▶ InsertText
//
// Values are checked and written here, once: a number only after it reads as one,
// a date only after it reads as one (then in the database kind's date expression),
// any other text through the session's quoting helper. A failing Submit records
// nothing and names the column.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "platform/db/Connection.h"
#include "session/uGeneralFunctions.h"

namespace kv {

// A value of a one-row insert as the server reads it: a number's literal ('n'), the text
// the database kind's date expression takes ('d') or a text as it is ('t'); or null.
struct TSqlValue {
    char Kind = 't';
    bool Null = false;
    std::string Text;
    bool operator==(const TSqlValue&) const = default;
};

// A one-row insert as its values. `Head`, "insert into T (a,b) values ", is shared by
// the rows that name the same table and columns.
struct TInsertRow {
    std::shared_ptr<const std::string> Head;
    std::vector<TSqlValue> Values;
};

class TXDSEdit;

// The statements of a save in their order: texts, and one-row inserts kept as values.
class TSaveStatements {
public:
    using TStatement = std::variant<std::string, TInsertRow>;

    int Count() const { return static_cast<int>(fItems.size()); }
    const TStatement& operator[](int index) const { return fItems[static_cast<std::size_t>(index)]; }
    void Add(std::string text) { fItems.emplace_back(std::move(text)); }
    void Add(TInsertRow row) { fItems.emplace_back(std::move(row)); }
    void AddAll(const TSaveStatements& other) { fItems.insert(fItems.end(), other.fItems.begin(), other.fItems.end()); }
    // Drops the statements from `count` on.
    void Truncate(int count) { fItems.erase(fItems.begin() + count, fItems.end()); }
    void Clear() { fItems.clear(); }
    // Every statement as text, the rows written by `edit`.
    std::vector<std::string> Texts(const TXDSEdit& edit) const;

private:
    std::vector<TStatement> fItems;
};

class TXDSEdit {
public:
    // `dbtype` is the database kind of the connection the statements are meant for.
    TXDSEdit(TGeneralFunctions& gfun, std::string dbtype);
    // Submitted columns point into the object's own name cache.
    TXDSEdit(const TXDSEdit&) = delete;
    TXDSEdit& operator=(const TXDSEdit&) = delete;

    void Append(const std::string& table);
    void Edit(const std::string& table, const std::string& where);
    void Submit(const std::string& FieldName, std::string FieldValue, const std::string& DataType);
    // The column gets the value and type `SubmittedName` (spelt as it was submitted) holds
    // in this statement, as submitting that value again would give it; raises when it
    // holds none.
    void SubmitSame(const std::string& FieldName, const std::string& SubmittedName);
    // A whole number the engine made itself (a record id, a row number): it needs none of
    // the checks a value from outside gets.
    void SubmitInteger(const std::string& FieldName, long long value);
    // The column is written as null in the insert and in the update, whatever its type.
    void SubmitNull(const std::string& FieldName);
    void ClearEdit();
    // "insert into T (a,b) values (1,'x');" after Append, "update T set a=1,b='x' where …" after Edit.
    std::string GenerateInsertQuery(const std::string& TableName) const;
    // After Append: the insert of the submitted columns into TableName as values.
    TInsertRow InsertRow(const std::string& TableName) const;
    // "insert into T (a,b) values (1,'x');", as GenerateInsertQuery writes the row's insert.
    std::string InsertText(const TInsertRow& row) const;

    bool Editing() const { return fEditing; }
    bool Inserting() const { return fInserting; }
    const std::string& GetTable() const { return fUpdatetable; }
    const std::string& GetCondition() const { return fUpdatecondition; }

    // The submitted columns as a condition: "name = value" terms joined by " AND ", each
    // value written as an update writes it.
    std::string Condition() const;

    // The pieces a statement is made of: column names, value texts and name=value
    // assignments, each comma-separated.
    struct Lists {
        std::string InsFields, InsValues, UpdFields;
    };
    // Values as literals: an empty text is null in the insert and '' in the update.
    Lists LiteralLists() const;
    // Values as ":name" markers (a date inside the kind's date expression) whose values go
    // to `params`; an empty text or date is null.
    Lists ParamLists(db::Params& params) const;

private:
    // `name` points into fNames; `type` is 'n', 'd', or 't' for every other type letter.
    struct Column {
        const std::string* name = nullptr;
        std::string value;
        char type = 't';
        bool null = false;
    };
    // The insert's head of the submitted columns: the names it was made of and its text.
    struct Head {
        std::vector<const std::string*> names;
        std::shared_ptr<const std::string> text;
    };
    const std::string& LowerName(const std::string& FieldName);
    void Put(Column&& c);
    std::string ValueText(const Column& c, bool forInsert) const;
    std::string Literal(const TSqlValue& value) const;
    const std::shared_ptr<const std::string>& InsertHead(const std::string& TableName) const;

    TGeneralFunctions& gf;
    std::string fDbType;
    std::vector<Column> fColumns;  // in order of first submission
    // Column names lower-cased once: each spelling as submitted points to the one copy of
    // its lower-cased name, so columns compare names by pointer (set nodes stay put).
    std::unordered_set<std::string> fNames;
    using LowerNameEntry = std::pair<const std::string, const std::string*>;
    std::unordered_map<std::string, const std::string*> fLowerNames;
    // Per table, the names in the order its last statement submitted them (map nodes stay
    // put): a save submits the same columns in the same order statement after statement,
    // so the next name is compared with the one expected before it is looked up. A name
    // out of that order starts the order again from there.
    std::unordered_map<std::string, std::vector<const LowerNameEntry*>> fNameOrders;
    std::vector<const LowerNameEntry*>* fNameOrder = &fNameOrders[""];  // the statement's table's
    std::size_t fNextName = 0;  // back to the first at each Append and Edit
    // The last head made for each table: a save writes rows of the same columns again
    // and again. A cache only, so it changes under const.
    mutable std::unordered_map<std::string, Head> fHeads;
    bool fEditing = false, fInserting = false;
    std::string fUpdatetable, fUpdatecondition;
};

}  // namespace kv
