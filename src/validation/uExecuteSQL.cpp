// The checker's variables, placeholders and SQL checks: fields get dummy values of
// their type, placeholders are replaced from the checker's evaluator, and the text is
// wrapped so that the server parses and types it without returning a row.
//
//   "{name}" / "{name*}" ──IsValidParam──▶ evaluator value, the connection's literal for c and d
//   "(:name)"           ──IsValidParam──▶ "(" + value + ")", the connection's literal for c
//   ":name" of the text ──IsValidParam──▶ bound empty with its type
//
// A field may use only the fields defined before it: its position in the definition
// (the document's children, or "fldordno" of the view online) bounds what is valid.
#include "validation/uExecuteSQL.h"

#include <cctype>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

// Written with its quotes because it goes into the SQL text as it stands, without passing through
// TextLiteral.
const char kEmptyDate[] = "'01/01/1800'";

// An empty text gives an empty string, so a field without a type ends up with a letter that
// RegisterDummy rejects.
std::string FirstLetter(const std::string& text) { return text.substr(0, 1); }

// Callers count on this not returning: ReplaceListParams goes on to compute lengths from a closing
// position that is npos when no bracket was found.
[[noreturn]] void RaiseInvalidName(const std::string& name) { throw EDatabaseError("Invalid FieldName " + name); }

}  // namespace

// The letter is compared exactly, so callers pass one upper-case letter; "c" or "Character"
// registers nothing and gives false. Each dummy is non-empty, which matters because the
// placeholder code and MappedFieldType treat an empty value as a field that has none.
bool RegisterDummy(TOmbrinEVAL& parser, const std::string& name, const std::string& letter) {
    static const struct {
        const char* letter;
        const char* value;
    } kDummies[] = {{"C", "1"}, {"N", "197509"}, {"D", "01/01/2002"}, {"T", "1"}};
    for (const auto& dummy : kDummies)
        if (letter == dummy.letter) {
            parser.RegisterVar(name, dummy.letter[0], dummy.value);
            return true;
        }
    return false;
}

// Dbm() and gf() go through the lent provider, so its dbm must be set before a checker is built.
// MXDS is one dataset shared by the definition lookups, which is why each of them closes it before
// setting its own command.
TASBExecSQL::TASBExecSQL(TKvProvider* KvPro) : KvPro(KvPro) {
    ExpParser = std::make_unique<TOmbrinEVAL>(TEvalServices{gf(), &Dbm(), KvPro});
    MXDS = Dbm().GetXDS();
    MXDS->Setbuffered(true);
}

// The evaluator is the checker's own: it goes with the checker.
TASBExecSQL::~TASBExecSQL() {
    if (MXDS) MXDS->close();
}

TDBManager& TASBExecSQL::Dbm() const { return *KvPro->dbm; }
TGeneralFunctions& TASBExecSQL::gf() const { return *KvPro->dbm->gf; }

// The checked text gets a dataset of its own. While its parameters are bound, IsValidParam may
// look up a field online through MXDS, and that would replace the command under check if both used
// the same dataset.
std::unique_ptr<TXDS> TASBExecSQL::NewDataset(const std::string& cacheName, const std::string& sql) const {
    std::unique_ptr<TXDS> ds = Dbm().GetXDS();
    ds->Setbuffered(true);
    ds->SetCDSName(cacheName);
    SetCommandText(*ds, sql);
    return ds;
}

// ---- Variables

void TASBExecSQL::RegisterVariable(const std::string& strnsid) {
    try {
        MXDS->close();
        MXDS->SetCDSName("nolds_ASBExecSQL_RegisterVariable");
        SetCommandText(*MXDS, "select name,datatype from vw_field_informations where " + gf().SQLLower +
                                  "(transid)= :ntransid");
        MXDS->AssignParam(0, LowerCase(strnsid), "c");
        MXDS->open();
        // The view lists the fields in definition order; the first field of another
        // type ends what the text may use.
        for (; !MXDS->eof(); MXDS->next()) {
            // The member keeps the type of the last field read, including that of the field which
            // ends the loop.
            datatype = MXDS->fieldbyname("datatype")->value;
            if (!RegisterDummy(*ExpParser, MXDS->fieldbyname("name")->value, UpperCase(FirstLetter(datatype)))) break;
        }
        MXDS->close();
    } catch (const std::exception& e) {
        // An exception with an empty message ends the registration quietly and leaves the fields
        // registered so far; any other reaches the caller as an Exception with the same text. MXDS
        // may still be open then, so the next lookup has to start with close().
        if (*e.what()) throw Exception(e.what());
    }
}

// When an element is given, the first letter of its a3 text replaces paramtype, and an element
// without a3 registers nothing. A non-empty param wins over the element's name. Without an element
// paramtype is used whole, so it has to be the single letter: "n" registers, "numeric" does not.
void TASBExecSQL::RegisterVariableFromSXML(pugi::xml_node X, const std::string& param, const std::string& paramtype) {
    std::string letter;
    if (!param.empty() && !paramtype.empty()) letter = UpperCase(paramtype);
    if (X) {
        pugi::xml_node type = X.child("a3");
        if (!type) return;
        letter = UpperCase(FirstLetter(type.text().get()));
    }
    RegisterDummy(*ExpParser, param.empty() ? std::string(X.name()) : param, letter);
}

// Puts the result of the field's expression in place of its dummy. The type comes from sParamType,
// so a lookup must set that before calling. An empty or failing expression leaves the variable as
// it was.
void TASBExecSQL::RegisterComputed(const std::string& name, const std::string& exp) {
    if (exp.empty() || !ExpParser->Evaluate(exp)) return;
    ExpParser->RegisterVar(name, sParamType.empty() ? 'c' : sParamType[0], ExpParser->Value);
}

// ---- Field positions and valid names

int TASBExecSQL::GetFieldOrder(const std::string& name) {
    // Cleared first, so that a name that is not found does not keep the type of the previous
    // lookup.
    sParamType.clear();
    // Without a definition document no name is a field. The -1 sends IsValidParam on to the
    // variables, and as the position of the checked field it means that no limit applies.
    if (!enode) return -1;
    const std::string lower = LowerCase(name);
    int position = 0;
    for (pugi::xml_node child = enode.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        // Only the searched name is lower-cased, so an element must carry a lower-case name to be
        // found.
        if (std::string(child.attribute("cat").value()) == "field" && lower == child.name()) {
            sParamType = LowerCase(FirstLetter(child.child("a3").text().get()));
            RegisterComputed(name, child.child("a13").text().get());
            return position;
        }
        // Elements that are not fields count too, since positions are only compared with each
        // other. With the children a (field), x (another cat) and b (field), a is at 0 and b at 2.
        ++position;
    }
    return -1;
}

// Finds the position in the view and, like GetFieldOrder, sets sParamType and registers the
// computed value on the way. The position is returned as text, "-1" when the view has no such
// field.
std::string TASBExecSQL::GetFieldOrderOnline(const std::string& name) {
    MXDS->close();
    MXDS->SetCDSName("nolds_ASBExecSQL_GetFieldOrderOnline");
    SetCommandText(*MXDS, "select fldordno,datatype,expression from VW_FIELD_INFORMATIONS where " + gf().SQLLower +
                              "(transid)=:trnsid and " + gf().SQLLower + "(name)=:prmname");
    MXDS->AssignParam(0, LowerCase(transid), "c");
    MXDS->AssignParam(1, LowerCase(name), "c");
    MXDS->open();
    if (MXDS->eof()) {
        MXDS->close();
        return "-1";
    }
    // The columns are copied before close() gives up the row, and sParamType is set before
    // RegisterComputed reads it.
    const std::string order = MXDS->fieldbyname("fldordno")->value;
    const std::string exp = MXDS->fieldbyname("expression")->value;
    sParamType = LowerCase(FirstLetter(MXDS->fieldbyname("datatype")->value));
    MXDS->close();
    RegisterComputed(name, exp);
    return order;
}

int TASBExecSQL::FieldOrder(const std::string& name) {
    if (!isonline) return GetFieldOrder(name);
    return static_cast<int>(gf().strtofloatz(GetFieldOrderOnline(name)));
}

// Besides judging the name it leaves the type in sParamType, which the callers read straight
// afterwards to choose a literal or a binding. A name containing "dynamicfilter" passes as text
// without any lookup. For an `iview` definition or with ForResaveComp the field lookup is left
// out, and the evaluator alone decides.
bool TASBExecSQL::IsValidParam(const std::string& name, int order) {
    if (LowerCase(name).find("dynamicfilter") != std::string::npos) {
        sParamType = "c";
        return true;
    }
    const bool asVariablesOnly = cmfrom == "foriviewdef" || ForResaveComp;
    if (!asVariablesOnly) {
        const int p = FieldOrder(name);
        if (p != -1) {
            // The comparison is strict, so a field cannot use itself: with order 5, a field at 4
            // is valid and one at 5 or 7 is not. A negative order sets no limit. A field that
            // comes too late is refused at once, without being tried as a variable.
            const bool valid = order < 0 || p < order;
            // A field used twice in the text is listed twice.
            if (valid) ParamList += name + ",";
            return valid;
        }
    }
    if (gf().IsSysVar(name) || gf().IsAppVar(name)) {
        // Called for its side effect: LastVarType belongs to the variable read last.
        ExpParser->GetVarValue(name);
        sParamType = ExpParser->LastVarType;
        return true;
    }
    if (!asVariablesOnly) return false;
    ExpParser->GetVarValue(name);
    sParamType = ExpParser->LastVarType;
    // In this mode a name counts as known when the evaluator reports a type for it, even if its
    // value is empty.
    return !sParamType.empty();
}

// ---- Placeholders

// A text value as the connection writes it: the user name and the application variables
// are the session's own, and the checked text runs on the server.
std::string TASBExecSQL::TextLiteral(const std::string& value) const {
    return gf().SqlTextLiteral(Dbm().Connection->DbType, value);
}

// Each placeholder is replaced once, from the left: a value put into the text is
// never taken for a placeholder itself.
std::string TASBExecSQL::ReplaceBraceParams(const std::string& sql, int order) {
    std::string text = sql;
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open)) {
        const std::size_t close = text.find('}', open);
        // An opening brace without its partner stops the check, since the end of the name cannot
        // be told.
        if (close == std::string::npos) throw EDatabaseError("Invalid SQL");
        std::string name = Trim(text.substr(open + 1, close - open - 1));
        // The trailing star is not part of the name, so "{cust*}" is looked up as "cust".
        if (!name.empty() && name.back() == '*') name = Trim(name.substr(0, name.size() - 1));
        if (!IsValidParam(name, order)) RaiseInvalidName(name);
        std::string value = ExpParser->GetVarValue(name);
        const std::string type = LowerCase(sParamType);
        // An empty text value makes the placeholder vanish, which lets a filter without a value
        // drop out of the SQL. A number becomes 0 and a date the quoted dummy, so that the
        // expression around them still parses.
        if (value.empty())
            value = type == "n" ? "0" : type == "d" ? kEmptyDate : "";
        else if (type == "c" || type == "d")
            value = TextLiteral(value);
        text.replace(open, close - open + 1, value);
        // Steps over the inserted value: the search goes on behind it, even when the value itself
        // holds a brace.
        open += value.size();
    }
    return ReplaceListParams(text, order);
}

std::string TASBExecSQL::ReplaceListParams(const std::string& sql, int order) {
    // Limits how far the closing bracket may be from the name, and also how much text the error
    // message can carry when there is none.
    const std::size_t kNameWindow = 20000;
    std::string text = sql;
    for (std::size_t open = text.find("(:"); open != std::string::npos; open = text.find("(:", open)) {
        const std::size_t close = text.find(')', open + 2);
        const bool closed = close != std::string::npos && close - open - 2 <= kNameWindow;
        const std::string name = text.substr(open + 2, closed ? close - open - 2 : kNameWindow);
        if (!closed || !IsValidParam(name, order)) RaiseInvalidName(name);
        std::string value = ExpParser->GetVarValue(name);
        const std::string type = LowerCase(sParamType);
        // Unlike in braces, an empty text becomes '' here, because "in ()" would not parse. A
        // numeric field holding its dummy turns "in (:qty)" into "in (197509)".
        if (value.empty())
            value = type == "n" ? "0" : type == "d" ? kEmptyDate : "''";
        else if (type == "c")
            value = TextLiteral(value);
        const std::string group = "(" + value + ")";
        text.replace(open, close - open + 1, group);
        open += group.size();
    }
    return text;
}

// ---- SQL

std::string TASBExecSQL::WrapForCheck(const std::string& text) const {
    // A derived table cannot hold a statement separator, so "select a from t; x" is opened as
    // "select * from ( select a from t ) a where 1=2". Without a semicolon find() gives npos and
    // the whole text stays.
    std::string body = text.substr(0, text.find(';'));
    // The empty result tells the callers that there is nothing to open; wrapping a blank body
    // would only give a syntax error.
    if (Trim(body).empty()) return "";
    if (Dbm().Connection->DbType != "ms sql") return "select * from ( " + body + " ) a where 1=2";
    // SQL Server refuses a plain "order by" inside a derived table, so it is cut off. Lower-casing
    // first lets the search find it in any capitals.
    body = Trim(LowerCase(gf().RemoveExtraSpaces(body)));
    body = body.substr(0, body.find("order by"));
    return "select * from ( " + body + " ) a  where 1=2";
}

// Finds the position of the checked field, which limits the fields its text may use, then replaces
// the placeholders and wraps the result. For "foriviewdef" the position stays 0, and IsValidParam
// ignores it when cmfrom says the same.
std::string TASBExecSQL::CheckSQL(const std::string& sql, const std::string& fldname, const std::string& cfrom) {
    int order = 0;
    if (cfrom != "foriviewdef") {
        if (isonline) {
            order = static_cast<int>(gf().strtofloatz(GetFieldOrderOnline(fldname)));
        } else {
            // Kept in the member because ValidateSQL needs the same limit when it binds the
            // remaining parameters. Online, ValidateSQL takes its limit from fldordno instead,
            // which the caller has to set.
            gordno = GetFieldOrder(fldname);
            order = gordno;
        }
    }
    return WrapForCheck(ReplaceBraceParams(sql, order));
}

void TASBExecSQL::BindCheckedParams(TXDS& ds, int order) {
    db::Query& statement = Command(ds);
    for (int i = 0; i < statement.ParamCount(); ++i) {
        const std::string name = statement.ParamName(i);
        // Runs for each parameter just before its type is read, since sParamType holds only the
        // last name resolved.
        if (!IsValidParam(name, order)) RaiseInvalidName(name);
        const std::string type = sParamType.empty() ? "c" : LowerCase(sParamType);
        // An empty date would bind as the dummy date after a conversion failure line;
        // the dummy date is given at once.
        ds.AssignParam(i, type == "d" ? gf().DummyDate : "", type);
    }
}

// PostgreSQL gives every string expression (lower(name), "||", a literal) its `text`
// type, which the driver reads as long text: there it is the ordinary string type, so
// the checks take it for a character column.
std::string TASBExecSQL::ColumnTypeName(TXDS& ds, int column) const {
    const db::ColumnType type = ds.Q().Field(column).type;
    if (type == db::ColumnType::LongText && Dbm().Connection->DbType == "postgre") return "Character";
    return FieldTypeName(type);
}

std::string TASBExecSQL::FieldTypeName(db::ColumnType type) const { return gf().GetDataType(type); }

// A text from CheckSQL arrives wrapped, while one passed in directly gets its placeholders
// replaced here but is opened as it is. The parameters must be bound before open(), as the server
// needs their types to parse the statement.
bool TASBExecSQL::ValidateSQL(const std::string& sql) {
    const int order = isonline ? fldordno : gordno;
    const std::string text = ReplaceBraceParams(Trim(sql), order);
    if (Trim(text).empty()) return false;
    std::unique_ptr<TXDS> ds = NewDataset("nolds_ASBExecSQL_ValidateSQL", text);
    BindCheckedParams(*ds, order);
    try {
        ds->open();
    } catch (const std::exception& e) {
        throw Exception(e.what());
    }
    // The select checks read FldType, so cmfrom must be "select" before they run; the "select"
    // they hand to CheckSQL does not set it. Two columns give a text such as "Numeric,Character".
    if (cmfrom == "select") {
        FldType = ColumnTypeName(*ds, 0);
        if (ds->Q().FieldCount() > 1) FldType += "," + ColumnTypeName(*ds, 1);
    }
    ds->close();
    return true;
}

// The types of the first two columns decide. With savenorm "t" the second must be text, so
// "Numeric,Character" passes; otherwise the first must be, and the same result is refused.
bool TASBExecSQL::ValidateSQLforSelect(const std::string& sqltext) {
    if (Trim(sqltext).empty()) throw Exception("SQL should not be blank");
    if (LowerCase(combobox) == "f" && LowerCase(sqltext).find("dynamicfilter") == std::string::npos)
        throw Exception("If Combo Box is unchecked,you need to provide dynamicfilter in SQL.");
    if (!ValidateSQL(CheckSQL(sqltext, fieldname, "select"))) return false;
    if (LowerCase(savenorm) == "t") {
        if (Trim(sourcetable).empty() || Trim(sourcefield).empty())
            throw Exception("Source Table/Source Field should not be empty for normalized query");
        // A query with one column fails here as well, because there is no second type to read.
        if (gf().GetNthString(FldType, 2) != "Character")
            throw Exception("Datatype of second field should be character");
    } else if (gf().GetNthString(FldType, 1) != "Character") {
        throw Exception("Datatype of first field should be character");
    }
    return true;
}

bool TASBExecSQL::ValidateSQLforSelectForm(const std::string& sqltext) {
    if (Trim(sqltext).empty()) throw Exception("SQL should not be blank");
    const std::string lower = LowerCase(sqltext);
    // The second pattern has no closing brace, so that "{dynamicfilter*}" is caught too.
    if (lower.find("{viewfilter}") != std::string::npos || lower.find("{dynamicfilter") != std::string::npos)
        throw Exception("Viewfilter/Dynamicfilter will work only for From SQL Result query");
    if (!ValidateSQL(CheckSQL(sqltext, fieldname, "select"))) return false;
    if (gf().GetNthString(FldType, 2) != "Character")
        throw Exception("Datatype of  second field should be character");
    return true;
}

// ---- Expressions

bool TASBExecSQL::ValidateExpression(const std::string& exp) {
    // LoadFillGridDef has to come first, as it fills sqltextexp, srcdc and the mapped fields that
    // both checks work on.
    if (cfrom == "fgval" || cfrom == "fgfootstr") {
        LoadFillGridDef(transid, fgname);
        if (cfrom == "fgval")
            CheckFillGridExpression(sqltextexp, exp);
        else
            CheckFooterTotals(sqltextexp, exp);
    } else if (!ExpParser->Evaluate(exp)) {
        const std::string& message = ExpParser->ErrorMsg;
        // A message containing "defined" is passed on, because it can tell the author which name
        // is at fault; other messages become the general one.
        throw Exception(message.find("defined") != std::string::npos ? message : "Invalid Expression");
    }
    // Reached when the expression has passed: callers must take the absence of an exception as
    // success, not this value.
    return false;
}

}  // namespace kv
