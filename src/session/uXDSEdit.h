// src/session/uXDSEdit.h
//
// The editing state of a dataset: the columns submitted for one pending INSERT or
// UPDATE, with their values and type letters, and the statement text they make.
// The fast import writes these texts into its post script; a dataset posts them.
//
//   Append(table) / Edit(table, where) ──▶ Submit(name, value, type) … ──▶ GenerateInsertQuery
//
// Values are checked and written here, once: a number only after it reads as one,
// a date only after it reads as one (then in the database kind's date expression),
// any other text through the session's quoting helper. A failing Submit records
// nothing and names the column.
#pragma once
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "session/uGeneralFunctions.h"

namespace kv {

class TXDSEdit {
public:
    // `dbtype` is the database kind of the connection the statements are meant for.
    TXDSEdit(TGeneralFunctions& gfun, std::string dbtype);

    void Append(const std::string& table);
    void Edit(const std::string& table, const std::string& where);
    void Submit(const std::string& FieldName, const std::string& FieldValue, const std::string& DataType);
    // The column is written as null in the insert and in the update, whatever its type.
    void SubmitNull(const std::string& FieldName);
    void ClearEdit();
    // "insert into T (a,b) values (1,'x');" after Append, "update T set a=1,b='x' where …" after Edit.
    std::string GenerateInsertQuery(const std::string& TableName) const;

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
    struct Column {
        std::string name, value, type;
        bool null = false;
    };
    void Put(Column c);
    std::string ValueText(const Column& c, bool forInsert) const;

    TGeneralFunctions& gf;
    std::string fDbType;
    std::vector<Column> fColumns;  // in order of first submission
    bool fEditing = false, fInserting = false;
    std::string fUpdatetable, fUpdatecondition;
};

}  // namespace kv
