// src/upgrade/uUpgradeSql.h
//
// The upgrade's statements are written for Oracle. This pure helper turns such a
// text into the form another server accepts:
//
//   Oracle text ──types (outside quoted literals)──▶ ──ALTER clause lists──▶ ──DELETE without FROM──▶ text
//
//   varchar2(n [BYTE|CHAR]) → varchar(n)      number(p[,s]) → numeric(p[,s]), number → numeric
//   nclob, clob, varchar(max) → text          longtext → text (PostgreSQL)
//   blob → bytea (PostgreSQL) / longblob (MySQL)
//   date → timestamp(0) (PostgreSQL) / datetime (MySQL)
//   add (a T, b T) / add a T, b T → add a T, add b T
//   modify (c T) / modify [column] c T → alter column c type T (PostgreSQL) / modify column c T (MySQL)
//   drop (a, b) → drop column a, drop column b          delete T where → delete from T where
//   nvl( → coalesce(                          nomaxvalue → no maxvalue, nocache dropped (PostgreSQL)
//
// Oracle's DATE holds a time of day, so it becomes a timestamp without fractions,
// not a bare date. A text already in the target form comes back unchanged.
#pragma once
#include <string>
#include <vector>

namespace kv {

enum class TSqlForm { PostgreSQL, MySQL };

std::string TranslateOracleText(const std::string& oracleText, TSqlForm form);

// A text written for MySQL with each blob column as longblob, outside quoted literals:
// MySQL's BLOB holds 64 KB, too little for a whole template, image or script.
std::string WithLongBlobs(const std::string& mysqlText);

// The Oracle text in the types MS SQL and MySQL share (varchar, numeric, datetime);
// `longText` stands for Nclob.
std::string CommonText(const std::string& oracle, const std::string& longText = "text");

// The text with the column names MySQL reserves (condition) quoted as MySQL quotes names,
// outside quoted literals; `wf_condition` and the like stay as they are.
std::string QuoteReservedForMySql(const std::string& text);

// What a statement does to the schema, as far as a refusal of it can be told apart
// from a real failure when the statement runs a second time.
enum class TStatementEffect {
    Other,
    Creates,          // create table, sequence, index, view, function, procedure
    AddsColumn,       // alter table … add a single column
    AddsConstraint,   // alter table … add constraint / primary key / unique / foreign key
    DropsObject,      // drop table, sequence, …
    DropsColumn,      // alter table … drop column / drop (c)
    DropsConstraint,  // alter table … drop constraint / primary key / foreign key / index
    RenamesColumn,    // alter table … rename column
    InsertsRow,       // insert
};

// An ALTER with more than one clause is Other: a refusal names one clause, not all.
TStatementEffect EffectOf(const std::string& sql);

// The table a CREATE TABLE makes, without its schema; false for any other statement.
bool CreatesTable(const std::string& sql, std::string& table);

// The table and the column names of an ALTER that adds more than one column and does
// nothing else; false for any other statement.
bool AddsSeveralColumns(const std::string& sql, std::string& table, std::vector<std::string>& columns);

}  // namespace kv
