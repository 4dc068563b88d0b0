// src/validation/uExecuteSQL.h
//
// `TASBExecSQL`, the checker of the SQL texts and expressions that a `tstruct` or
// `iview` definition holds while it is being entered. It parses no SQL itself: the
// placeholders of a text get dummy values of their type, the text is wrapped into a
// query that returns no rows, and the server opens it; an expression is evaluated by
// the checker's own evaluator, in which every usable field holds a dummy value.
//
//   fields ──RegisterVariable (VW_FIELD_INFORMATIONS) / RegisterVariableFromSXML──▶ ExpParser
//   sql ──CheckSQL: {x} (:x) ─▶ dummies, cut at ";", wrapped "… ) a where 1=2"──▶ text
//   text ──ValidateSQL: :x known? bound empty with its type ─▶ open (no rows)──▶ FldType
//   select checks ──▶ CheckSQL + ValidateSQL + the types of the first two columns
//   expressions ──ExpParser──▶ ok / message
//   fill grids (v_fillgrid) ──wrapped like CheckSQL──▶ columns registered / totals checked
//
// Every failure is an exception whose message is meant for the author of the definition;
// nothing is written to the database. One checker lives for one check on its caller's
// thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "expr/UOmbrinEVAL.h"
#include "platform/db/Connection.h"
#include "platform/rtl/StringList.h"
#include "session/uXDS.h"

namespace kv {

class TKvProvider;
class TDBManager;

// Registers `name` in the evaluator with the dummy value of its type letter ("C", "N",
// "D", "T"); false for a letter that has none (the name stays unregistered).
bool RegisterDummy(TOmbrinEVAL& parser, const std::string& name, const std::string& letter);

class TASBExecSQL {
public:
    explicit TASBExecSQL(TKvProvider* KvPro);
    virtual ~TASBExecSQL();
    TASBExecSQL(const TASBExecSQL&) = delete;
    TASBExecSQL& operator=(const TASBExecSQL&) = delete;

    std::string ParamList;  // structure fields used as parameters, each followed by a comma
    std::string FldType;    // type names of the first one or two result columns of a select
    std::string sqltextexp;  // SQL of the fill grid being checked
    std::string srcdc;       // its source frame; empty for an SQL-based fill grid
    std::unique_ptr<TXDS> MXDS;
    TStringList FgMapFlds;  // fields named in the fill grid's mapping
    int gordno = 0;         // position of the checked field, definition-document mode
    TKvProvider* KvPro;     // lent
    std::string sParamType;  // type letter of the last parameter or variable resolved
    std::string fieldname, datatype, expression, transid;
    std::string cfrom;  // "fgval", "fgfootstr" or anything else
    std::string sourcetable, sourcefield;
    std::string cmfrom;  // "select", "foriviewdef" or anything else
    std::string fgname, fldname, savenorm, refresh, autoselect, combobox;
    int fldordno = 0;  // position of the checked field, online mode
    bool isonline = false;
    pugi::xml_node enode;  // document element of the definition (lent)
    std::unique_ptr<TOmbrinEVAL> ExpParser;
    bool ForResaveComp = false;

    // Every field of `tstruct` strnsid from the database view, with its dummy value.
    void RegisterVariable(const std::string& strnsid);
    // One field element, or one named parameter of the given type letter.
    void RegisterVariableFromSXML(pugi::xml_node X, const std::string& param, const std::string& paramtype);
    // The SQL made ready for opening.
    std::string CheckSQL(const std::string& sql, const std::string& fldname, const std::string& cfrom);
    // Opens the SQL; false when it is empty once its placeholders are replaced.
    bool ValidateSQL(const std::string& sql);
    // These report a failure only by raising.
    bool ValidateSQLforSelect(const std::string& sqltext);
    bool ValidateSQLforSelectForm(const std::string& sqltext);
    bool ValidateExpression(const std::string& exp);

    // The type name of a result column: the session's one mapping of column types.
    std::string FieldTypeName(db::ColumnType type) const;

private:
    TDBManager& Dbm() const;
    TGeneralFunctions& gf() const;
    bool IsValidParam(const std::string& name, int order);
    std::string TextLiteral(const std::string& value) const;
    std::string ReplaceBraceParams(const std::string& sql, int order);
    std::string ReplaceListParams(const std::string& sql, int order);
    int GetFieldOrder(const std::string& name);
    std::string GetFieldOrderOnline(const std::string& name);
    int FieldOrder(const std::string& name);
    // The field's computed value in the evaluator, when its expression evaluates.
    void RegisterComputed(const std::string& name, const std::string& exp);
    // Cut at the first ";" and wrapped into a query that returns no rows.
    std::string WrapForCheck(const std::string& text) const;
    // Checks and binds each parameter of the dataset's statement, empty with its type.
    void BindCheckedParams(TXDS& ds, int order);
    std::unique_ptr<TXDS> NewDataset(const std::string& cacheName, const std::string& sql) const;
    // The type name of a result column as the checks read it.
    std::string ColumnTypeName(TXDS& ds, int column) const;

    // Fill grids (uExecuteSQL_fillgrid.cpp)
    void LoadFillGridDef(const std::string& transid, const std::string& fgname);
    void OpenFillGridQuery(TXDS& ds);
    void CheckFillGridExpression(const std::string& sql, const std::string& exp);
    void CheckFillGridExpressionFromDc();
    void CheckFooterTotals(const std::string& sql, const std::string& exp);
    void CheckFooterTotalsFromDc();
    // The type letter of a mapped field in the evaluator, "c" when it holds no value.
    std::string MappedFieldType(const std::string& name);
    // Walks the ":tot_" names of a footer text; `check` judges each name.
    void ScanTotals(const std::string& text, const std::function<void(const std::string& name)>& check) const;
    void EvaluateOrRaise(const std::string& exp);
};

}  // namespace kv
