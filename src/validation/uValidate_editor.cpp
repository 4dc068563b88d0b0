// Checks of the editor fields of definitions: a field "sql_editor_…" holds SQL text, a
// field "exp_editor_…" an expression of the `tstruct` or `iview` being defined. Each
// check runs on a checker of its own, freed whatever happens.
//
//   online (isonline):  the definition form's variables ──▶ checker fields
//                       VW_FIELD_INFORMATIONS ──RegisterVariable──▶ usable fields
//   definition document: GetStructure("tstructs", Transid) ──field elements──▶ usable fields
//                        no Transid (iview): ivParamList ──▶ usable parameters
//   checker raises ──▶ false, ErrorStr := its message
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "validation/uExecuteSQL.h"
#include "validation/uValidate.h"

namespace kv {

namespace {

// CheckOnlineSQL lower-cases the form's mode before looking it up here, so every entry must stay
// in lower case.
const char kSourceModes[] = "accept,select from form,select from sql,fillgrid";

// The definition form's variables that describe a select field, per source.
struct TSelectVariables {
    // Each member holds the name of a form variable, not its value; CheckOnlineSQL reads the
    // values through FormVariable. The tables below are filled by position, so a reordered member
    // would silently read another variable.
    const char *savenorm, *refresh, *autoselect, *combobox, *sourcetable, *sourcefield, *text;
};
const TSelectVariables kFromSql{"savenormalized", "refreshonsav", "autoselect_sql", "combobox_sql",
                                "sourcetable",    "sourcefield",  "sql_editor_test"};
const TSelectVariables kFromForm{"savenormalized_form", "refreshonsave_form", "autoselect_form", "combobox_form",
                                 "tname",               "selectfield",        "sql_editor_sqltextform"};

// The stored definition of `tstruct` Transid with its field elements registered;
// the checker reads field positions from its document element.
TXmlDocument RegisterDefinitionFields(TKvProvider& kvp, TASBExecSQL& checker, const std::string& Transid) {
    // The node stored in the checker is only a handle into this document. The caller must
    // therefore keep the returned document for as long as it uses the checker.
    TXmlDocument doc = kvp.GetStructure("tstructs", Transid, "", "");
    const pugi::xml_node root = doc->document_element();
    // Only direct children of the root are visited; one without a "cat" attribute reads as empty
    // text and is passed over.
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
        if (std::string(child.attribute("cat").value()) == "field") checker.RegisterVariableFromSXML(child, "", "");
    checker.enode = root;
    return doc;
}

}  // namespace

// Without a parser every variable reads as empty, which CheckOnlineSQL then takes as the mode
// "fillgrid".
std::string TValidate::FormVariable(const std::string& name) const {
    return Parser ? Parser->GetVarValue(name) : "";
}

// The result is told by the return value alone: ErrorStr is written on failure but not cleared on
// success, so it may still hold an earlier message. What is not a std::exception passes through to
// the caller.
bool TValidate::RunEditorCheck(const std::function<void(TASBExecSQL& checker)>& check) {
    try {
        TASBExecSQL checker(kvp);
        // This optional hook fills the expression parser before the check runs, using the "name"
        // value of row 1, or empty text when there is no stored data.
        if (RegisterFieldsFromSdef) {
            RegisterFieldsFromSdef(fStoreData ? fStoreData->GetFieldValue("name", 1) : "", checker.ExpParser.get());
            checker.ForResaveComp = true;
        }
        check(checker);
        return true;
    } catch (const std::exception& e) {
        ErrorStr = e.what();
        return false;
    }
}

// Transid and SQLText count only for a definition document; online both are ignored in favour of
// the form's variables.
bool TValidate::ValidateEditorSQL(const std::string& Transid, const std::string& FieldName,
                                  const std::string& SQLText) {
    return RunEditorCheck([&](TASBExecSQL& checker) {
        if (isonline)
            CheckOnlineSQL(checker, FieldName);
        else
            CheckDefinitionSQL(checker, Transid, FieldName, SQLText);
    });
}

void TValidate::CheckDefinitionSQL(TASBExecSQL& checker, const std::string& Transid, const std::string& FieldName,
                                   const std::string& SQLText) {
    checker.transid = Transid;
    checker.isonline = false;
    if (!Transid.empty()) {
        // The local is not read again, but it keeps the document alive that checker.enode points
        // into until validation is over.
        const TXmlDocument definition = RegisterDefinitionFields(*kvp, checker, Transid);
        checker.ValidateSQL(checker.CheckSQL(SQLText, FieldName, ""));
        return;
    }
    // Entries are counted from 1 and number one more than the commas: "a=C,b=N" has one comma, so
    // two passes register a with "c" and b with "n".
    for (int i = 1; i <= gf().GetSeperatorCount(ivParamList, ',') + 1; ++i) {
        const std::string entry = gf().GetNthString(ivParamList, i);
        if (entry.empty()) continue;
        // A parameter has no field element, so an empty node is passed and the name and type are
        // given as text.
        checker.RegisterVariableFromSXML(pugi::xml_node(), gf().GetNthString(entry, 1, '='),
                                         LowerCase(gf().GetNthString(entry, 2, '=')));
    }
    checker.cmfrom = "foriviewdef";
    checker.ValidateSQL(checker.CheckSQL(SQLText, FieldName, "foriviewdef"));
}

// Online the texts come from the definition form's variables, not from the field's value.
void TValidate::CheckOnlineSQL(TASBExecSQL& checker, const std::string& FieldName) {
    std::string mode = LowerCase(FormVariable("modeofentry"));
    if (mode.empty()) mode = "fillgrid";
    const std::string stransid = FormVariable("stransid");
    checker.transid = stransid;
    // An unknown mode is thrown rather than returned, and RunEditorCheck turns it into false with
    // this message in ErrorStr.
    if (std::string(kSourceModes).find(mode) == std::string::npos)
        throw Exception("Not a Valid Input Parameter - SourceFrom");
    checker.fldname = FieldName;
    checker.isonline = true;
    checker.datatype = FormVariable("datatype");
    checker.expression = FormVariable("expression");
    // A fill grid gets -1 in place of a field position; for other modes the form's number is cut
    // to an integer.
    checker.fldordno = mode == "fillgrid" ? -1 : static_cast<int>(gf().strtofloatz(FormVariable("fldordno")));
    checker.RegisterVariable(stransid);
    // Both select modes end here: their text goes straight to the select validators, without the
    // CheckSQL step used below.
    if (mode == "select from sql" || mode == "select from form") {
        const TSelectVariables& names = mode == "select from sql" ? kFromSql : kFromForm;
        checker.savenorm = FormVariable(names.savenorm);
        checker.refresh = FormVariable(names.refresh);
        checker.autoselect = FormVariable(names.autoselect);
        checker.combobox = FormVariable(names.combobox);
        checker.cmfrom = "select";
        checker.sourcetable = FormVariable(names.sourcetable);
        checker.sourcefield = FormVariable(names.sourcefield);
        if (mode == "select from sql")
            checker.ValidateSQLforSelect(FormVariable(names.text));
        else
            checker.ValidateSQLforSelectForm(FormVariable(names.text));
        return;
    }
    // Only "accept" and "fillgrid" name a text of their own; any other mode that got this far
    // checks an empty one.
    const std::string text = mode == "accept"     ? FormVariable("sql_editor_detail")
                             : mode == "fillgrid" ? FormVariable("sql_editor_sql")
                                                  : "";
    const std::string s = checker.CheckSQL(text, "", "");
    // When CheckSQL hands back nothing, validation is skipped and the check counts as passed.
    if (!s.empty()) checker.ValidateSQL(s);
}

// Unlike the SQL check, this one uses the Expression handed in on both routes; online only the
// transaction whose fields are registered comes from the form.
bool TValidate::ValidateEditorExpression(const std::string& Transid, const std::string& FieldName,
                                         const std::string& Expression) {
    return RunEditorCheck([&](TASBExecSQL& checker) {
        if (isonline) {
            checker.RegisterVariable(FormVariable("stransid"));
            const std::string field = LowerCase(FieldName);
            // The two grid expressions must be marked before ValidateExpression runs; any other
            // field leaves cfrom as the checker was created.
            if (field == "exp_editor_validateexpression") checker.cfrom = "fgval";
            if (field == "exp_editor_footerstring") checker.cfrom = "fgfootstr";
            checker.ValidateExpression(Expression);
            return;
        }
        checker.isonline = false;
        checker.transid = Transid;
        // With no Transid there are no definition fields to register, so the expression is not
        // examined and the result is true.
        if (Transid.empty()) return;
        const TXmlDocument definition = RegisterDefinitionFields(*kvp, checker, Transid);
        checker.ValidateExpression(Expression);
    });
}

}  // namespace kv
