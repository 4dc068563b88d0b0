// Loading the values of a Word document: from a transaction, from a report grid, from
// data-source SQL, from the evaluator's variables and the print form's expression set.
//
//   TStoreData.FieldList ──type "n": decimals (DefaultDecimals | first record | field Dec)──▶ AddToList
//   grid rows marked "[v]" ──column i: ColNames[i], letter i of DataTypes──▶ AddToList(row k)
//   SQL ──ReplaceBraces (quoted values doubled, bare ones only numbers or names)──▶ ":param" bound
//       ──open──▶ rows numbered from 1 ──column type ("Numeric", "Date", other)──▶ AddToList
#include "documents/uMSWord.h"

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Controls.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace kv {

void TMSWord::FillFromStoreData() {
    Trace("Filling from storedata");
    for (const auto& rec : SD->FieldList) {
        const std::string type = LowerCase(rec->DataType);
        std::string value = rec->Value;
        int decimals = 0;
        if (type == "n") {
            decimals = DefaultDecimals.empty() ? GetDecimals(rec->FieldName) : StrToInt(DefaultDecimals);
            value = gf().RemoveCommas(value);
        }
        AddToList(rec->FieldName, rec->RowNo, type, value, decimals);
    }
    Trace("Filling from storedata over");
}

int TMSWord::GetDecimals(const std::string& name) {
    const std::string key = LowerCase(Trim(name));
    for (const auto& rec : fieldlist)
        if (rec->FieldName == key) return rec->Decimals;
    if (SD)
        if (pFld field = SD->structdef.GetField(name)) return field->Dec;
    return 0;
}

void TMSWord::FillFromGrid() {
    if (!SG || !ColNames) return;
    const int last = SG->ColCount() - 1;
    const int varIndex = VarCol.empty() ? -1 : ColNames->IndexOf(VarCol);
    const int valueIndex = VarCol.empty() ? -1 : ColNames->IndexOf(ValueCol);
    int valueRow = 0;
    std::map<std::string, int> rowsOfName;
    for (int r = 1; r < SG->RowCount(); ++r) {
        if (last < 0 || LowerCase(SG->Cell(last, r)).find("[v]") == std::string::npos) continue;
        ++valueRow;
        if (VarCol.empty()) {
            for (int i = 0; i < ColNames->Count() && i + 1 < SG->ColCount(); ++i) {
                if (SG->ColWidth(i + 1) < 0) continue;
                const std::string type =
                    i < static_cast<int>(DataTypes.size()) ? LowerCase(std::string(1, DataTypes[i])) : "c";
                std::string value = SG->Cell(i + 1, r);
                if (type == "n") value = gf().RemoveCommas(value);
                AddToList((*ColNames)[i], valueRow, type, value, 0);
            }
            continue;
        }
        if (varIndex < 0 || valueIndex < 0 || valueIndex + 1 >= SG->ColCount() || varIndex + 1 >= SG->ColCount())
            continue;
        // A name-and-value row is one value of that name: its first row, a second row
        // only when the name comes again, typed by the value column.
        const std::string name = LowerCase(Trim(SG->Cell(varIndex + 1, r)));
        const std::string type = valueIndex < static_cast<int>(DataTypes.size())
                                     ? LowerCase(std::string(1, DataTypes[static_cast<std::size_t>(valueIndex)]))
                                     : "c";
        std::string value = SG->Cell(valueIndex + 1, r);
        if (type == "n") value = gf().RemoveCommas(value);
        AddToList(name, ++rowsOfName[name], type, value, 0);
    }
}

void TMSWord::AssignParams(TXDS& ds, const std::string& sql) {
    // Values of the evaluator reach the text only through its brace rule: inside quotes
    // with their quotes doubled, bare only as a number or a plain name.
    ds.CDS->SetSql(sql.find('{') != std::string::npos && parser ? parser->ReplaceBraces(sql) : sql);
    // The buffered dataset runs its own copy of the statement: its parameters are bound.
    const db::Query& command = *ds.CDS;
    for (int i = 0; i < command.ParamCount(); ++i) {
        const std::string name = command.ParamName(i);
        std::string value = Var(name);
        const std::string type = parser ? parser->LastVarType : "c";
        Trace(name + "=" + value);
        if (value.empty() && type == "n") value = "0";
        ds.AssignParam(i, value, type);
    }
}

void TMSWord::LoadPrintSQL(const std::string& SQLName, const std::string& SQLText) {
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    Trace(">>Opening Sql");
    Trace(SQLText);
    Trace(">>Replacing Param Values");
    AssignParams(*ds, SQLText);
    ds->open();
    db::Query& q = *ds->CDS;
    int row = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        ++row;
        for (int c = 0; c < q.FieldCount(); ++c) {
            const db::Column& column = q.Field(c);
            const std::string kind = gf().GetDataType(column.type);
            std::string type = "c";
            int decimals = 0;
            if (kind == "Numeric") {
                type = "n";
                const std::string own = Var(column.name + "decimals");
                decimals = !own.empty() ? StrToInt(own) : !DefaultDecimals.empty() ? StrToInt(DefaultDecimals) : 0;
            } else if (kind == "Date") {
                type = "d";
            }
            const auto& value = q.FieldValue(c);
            AddToList(column.name, row, type, value ? *value : "", decimals);
        }
    }
    ds->close();
}

void TMSWord::LoadPrintSQLS() {
    pugi::xml_node root = PrintSQLS.document_element();
    pugi::xml_node first = root ? root.first_child() : pugi::xml_node();
    for (pugi::xml_node sql : first.children()) LoadPrintSQL(sql.name(), sql.text().get());
}

void TMSWord::FillFromParser() {
    Trace("Filling from parser");
    if (parser)
        for (int i = 0; i < parser->Varlist.Count(); ++i) {
            const std::string value = parser->GetVarValue(parser->Varlist[i]);
            AddToList(parser->Varlist[i], 1, parser->LastVarType, value, 0);
        }
    Trace("Filling from parser over");
}

void TMSWord::LoadExprSet(const std::string& Transid, const std::string& DocName) {
    if (!ExprSetList) throw Exception("LoadExprSet needs a list to put the expression set in");
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    ds->CDS->SetSql("Select * from PRINTSEXPR where name = :t");
    ds->AssignParam(0, DocName, "c");
    ds->open();
    if (ds->isempty()) return;
    TStringList props;
    props.SetText(ds->fieldbyname("props")->AsString());
    ExprSetList->SetText(props.Text());
    const std::string header = "{beforeprintdoc " + DocName + "}";
    if (ExprSetList->IndexOf(header) >= 0) return;
    bool inside = false;
    for (int i = 0; i < props.Count(); ++i) {
        std::string line = Trim(props[i]);
        if (!line.empty() && line[0] == '{') {
            line = LowerCase(line);
            if (inside) break;
            inside = line == LowerCase(header);
        }
        if (inside) ExprSetList->Add(line);
    }
}

}  // namespace kv
