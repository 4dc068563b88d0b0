// src/reports/uOmbrinQuery_groups.cpp
//
// Subtotal levels and the group query.
//
//   CheckSubTotals: a key column changed ──▶ PrintSubTotals(b):
//        footers innermost .. b (last row's values) ──▶ headers b .. innermost (new row's)
//   DisplayLastTotal (end of data, a row written) ──▶ MarkActiveTotals: every active footer,
//        innermost first
//   "activatetotal" ──▶ DoActivateTotal: a level on or off (its totals still add up)
//
//   FillGroupData: records while the group value stays ──▶ one row: the first non-empty
//        text, numeric sums, one serial number ──▶ next record's group value, computed
//        with the column variables, which are then put back
//
// Levels are the "subtotals" nodes in `XTotals`, outermost first; a level's order number
// (a13) is its position.
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportcodes::IsNumeric;
using reportcodes::IsTrue;
using reportcodes::LevelActive;
using reportcodes::TotalOnTop;
using reportcodes::TypeLetter;

bool IsSerialColumn(const TColData& column) {
    return LowerCase(column.columnname) == "kvp_sno" || LowerCase(column.ColumnHeading) == "kvp_sno";
}

}  // namespace

int TOmbrinQuery::LevelOrder(const pugi::xml_node& level) const {
    return CodeInteger(Code(level, "a13"), "subtotal level \"" + Code(level, "a1") + "\"", "a13");
}

int TOmbrinQuery::KeyColumn(const pugi::xml_node& level) {
    const std::string name = Code(level, "a1");
    const int column = GetColNo(name);
    if (column < 0) throw Exception("Invalid Column Name :  " + name);
    return column;
}

// ---- Breaks

void TOmbrinQuery::CheckSubTotals() {
    bool possible = false;
    for (const std::string& entry : TotCols.Items()) {
        const int i = StrToInt(entry) - 1;
        if (OldValues[i] != NewValues[i]) possible = true;
    }
    SubTotalPrinted = false;
    if (possible) {
        for (const auto& record : XTotals) {
            const int column = KeyColumn(record->TNode);
            if (OldValues[column - 1] == NewValues[column - 1] || FirstFlag) continue;
            XTotal = record->TNode;
            const int level = LevelOrder(record->TNode);
            PrintingSubTotal = true;
            PrintSubTotals(level);
            SubTotalPrinted = true;
            PrintingSubTotal = false;
            ResetSubTotalKeys(level);
            DoEvalExprSet("afterprintst", "");
            break;
        }
    }
    FirstFlag = false;
}

void TOmbrinQuery::PrintSubTotals(int level) {
    if (XTotals.empty()) return;
    if (ShowAsJsonForWeb)
        PrintSubTotalsJsonForWeb(level);
    else
        BreakLevels(level, [this] { EmptyLineAfterFooter(); });
}

void TOmbrinQuery::BreakLevels(int level, const std::function<void()>& emptyLine) {
    if (XTotals.empty()) return;
    const int innermost = std::min(Subtotalscnt, static_cast<int>(XTotals.size()) - 1);
    // Footer captions and expressions see the last row of the closing group.
    AssignColumnVariables(OldValues);
    for (int i = innermost; i >= 0; --i) {
        XTotal = XTotals[i]->TNode;
        if (LevelActive(XTotal)) {
            totalontop = TotalOnTop(XTotal);
            CallDisplayFooter(i);
            if (totalontop)
                for (int row = headrows.Count() - 1; row >= 0; --row)
                    if (headrows.Names(row) == IntToStr(i)) {
                        headrows.Delete(row);
                        break;
                    }
            if (IsTrue(XTotal, "a18")) emptyLine();
        }
        if (LevelOrder(XTotal) == level) break;
    }
    AssignColumnVariables(NewValues);
    for (int i = 0; i <= innermost; ++i) {
        XTotal = XTotals[i]->TNode;
        if (!LevelActive(XTotal) || i < level) continue;
        totalontop = TotalOnTop(XTotal);
        ResetValueList(*TotalsList.at(i), true);
        CallDisplayHeader(i);
    }
}

void TOmbrinQuery::EmptyLineAfterFooter() {
    if (fStringGrid) {
        if (ActiveRow != 0) AddRows(1);
        return;
    }
    if (!gf().IsService) return;
    pugi::xml_node row = Data.document_element().append_child("row");
    row.append_child("rowno").text() = xmlrow;
    if (!gf().DisplayTotRows) row.append_child("kvrowtype").text() = "emptyrow";
    for (const auto& column : Cols) row.append_child(column->columnname.c_str());
    ++xmlrow;
    ++xmlrc;
}

void TOmbrinQuery::ResetSubTotalKeys(int level) {
    for (int i = std::max(level, 0); i < static_cast<int>(XTotals.size()); ++i) {
        const int column = GetColNo(Code(XTotals[i]->TNode, "a1"));
        if (column < 0) continue;
        OldValues[column - 1] = IsNumeric(*Cols[column - 1]) ? "0" : "";
    }
}

// ---- End of data

void TOmbrinQuery::DisplayLastTotal() {
    parser->RegisterVar("LastTotal", 'c', "t");
    RegisterGrandTotals();
    for (const auto& record : XTotals) {
        const std::string name = Code(record->TNode, "a1");
        if (GetColNo(name) < 0) throw Exception("Subtotal column " + name + " not Found");
    }
    // Once a row was written every open group is closed, whatever its key: a last group
    // whose key is NULL, empty or 0 (as the reset value reads) has its footer too.
    if (!FirstFlag) MarkActiveTotals();
    parser->RegisterVar("LastTotal", 'c', "f");
}

void TOmbrinQuery::MarkActiveTotals() {
    const int innermost = std::min(Subtotalscnt, static_cast<int>(XTotals.size()) - 1);
    for (int i = innermost; i >= 0; --i) {
        XTotal = XTotals[i]->TNode;
        if (!LevelActive(XTotal)) continue;
        totalontop = TotalOnTop(XTotal);
        CallDisplayFooter(i);
        ResetValueList(*TotalsList.at(i), true);
    }
}

// ---- Levels at run time

void TOmbrinQuery::DoActivateTotal(const std::string& ordno, const std::string& active) {
    Subtotalscnt = static_cast<int>(XTotals.size()) - 1;
    for (const auto& record : XTotals) {
        if (Code(record->TNode, "a13") != ordno) continue;
        pugi::xml_attribute attribute = record->TNode.attribute("active");
        (attribute ? attribute : record->TNode.append_attribute("active")) = active.c_str();
        return;
    }
}

void TOmbrinQuery::AddtoXTotals(const pugi::xml_node& xnode) {
    XTotals.push_back(std::make_unique<TNodeRecord>(TNodeRecord{xnode}));
    FillTotCols();
}

void TOmbrinQuery::DeleteFromXTotals(const pugi::xml_node& xnode) {
    std::erase_if(XTotals, [&xnode](const auto& record) { return record->TNode == xnode; });
    FillTotCols();
}

// ---- The group query

// The first SQL that takes part in the current row; -1 when none does.
int TOmbrinQuery::GroupSource() const {
    for (std::size_t i = 0; i < QueryList.size() && i < validquerystr.size(); ++i)
        if (validquerystr[i] != 'F') return static_cast<int>(i);
    return -1;
}

std::string TOmbrinQuery::GroupColumnValue(const TColData& column, const std::string& valid) {
    if (column.exprid < 0 || !column.QuerySQLName.empty()) return QueryFieldValue(column, valid);
    if (column.ComputePost) return "";
    const std::string value = EvaluatePreparedExpr(column.exprid);
    return IsNumeric(column) ? Fixed(value, column.decimals) : value;
}

// A text column shows the group's first value that is neither empty nor "0"; a numeric
// column sums the group on four decimals. A query column with an expression takes only
// the records for which that expression holds.
void TOmbrinQuery::AccumulateGroupValue(int index, const std::string& value) {
    const TColData& c = *Cols[index];
    std::string& stored = NewValues[index];
    if (!IsNumeric(c) && !stored.empty() && stored != "0") return;
    if (c.exprid >= 0 && !c.QuerySQLName.empty()) {
        parser->SetVarValue(c.VIndex, TypeLetter(c), value);
        if (LowerCase(EvaluatePreparedExpr(c.exprid)) != "t") return;
    }
    if (!IsNumeric(c)) {
        stored = value;
        return;
    }
    const double sum = RoundHalfAway(Number(stored), 4) + RoundHalfAway(Number(value), 4);
    stored = FloatToStr(RoundHalfAway(sum, 4), gf().FormatSettings);
}

void TOmbrinQuery::FillGroupData() {
    TGeneralFunctions& g = gf();
    const std::string groupField = Trim(Code(XMaster, "a7"));
    ResetValueList(NewValues, true);
    OldvalidQueryStr = validquerystr;
    bool firstSerial = true;
    int groupColumn = -1;
    while (Groupvalue == RunningGrpValue && !Endoffile) {
        g.DoDebug().Msg("Preparing Group " + RunningGrpValue + " Row " + IntToStr(DbRow));
        for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
            const TColData& c = *Cols[i];
            g.DoDebug().Msg("Preparing Col " + Trim(c.columnname));
            if (LowerCase(c.columnname) == LowerCase(groupField)) groupColumn = i;
            const std::string value = GroupColumnValue(c, validquerystr);
            AccumulateGroupValue(i, value);
            if (IsSerialColumn(c)) NextSerialNo(firstSerial, NewValues[i]);
            if (IsNumeric(c) && c.displaytotal) {
                try {
                    parser->RegisterVar("Tot" + c.columnname, 'n', Grandtotals[i]);
                    parser->RegisterVar("Group" + c.columnname, 'n', NewValues[i]);
                } catch (const Exception& e) {
                    LogError("FillGroupData", e.Message());
                }
            }
            parser->SetVarValue(c.VIndex, TypeLetter(c), value);
            g.DoDebug().Msg("Value = " + value);
            if (i == groupColumn) RunningGrpValue = value;
        }
        const int source = GroupSource();
        if (source < 0)
            throw EDatabaseError("Query Not Found : " + (Cols.empty() ? std::string() : Cols.back()->QuerySQLName));
        const auto sourceGroupValue = [&](std::string& into) {
            try {
                into = QueryList[GroupSource()]->fieldbyname(groupField)->AsString();
            } catch (const Exception& e) {
                LogError("FillGroupData", e.Message());
            }
        };
        if (groupColumn < 0) sourceGroupValue(RunningGrpValue);
        SaveGroupVars();
        if (AdvanceQueries()) break;
        if (groupColumn < 0) {
            sourceGroupValue(Groupvalue);
        } else {
            Groupvalue = CalculateGrpField(Cols[groupColumn]->columnno);
            RestoreGroupVars();
        }
    }
    RunningGrpValue = Groupvalue;
}

std::string TOmbrinQuery::CalculateGrpField(int GColNo) {
    try {
        for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
            const TColData& c = *Cols[i];
            std::string value = GroupColumnValue(c, OldvalidQueryStr);
            if (IsNumeric(c)) {
                if (value.empty()) value = "0";
                parser->RegisterVar("Tot" + c.columnname, 'n', Grandtotals[i]);
            }
            parser->SetVarValue(c.VIndex, TypeLetter(c), value);
            if (c.columnno == GColNo) return value;
        }
    } catch (const Exception& e) {
        LogError("CalculateGrpField", e.Message());
    }
    return "";
}

void TOmbrinQuery::SaveGroupVars() {
    oldvaluelist.clear();
    for (const auto& column : Cols)
        oldvaluelist.push_back({column->columnname, TypeLetter(*column), parser->GetVarValue(column->columnname)});
}

void TOmbrinQuery::RestoreGroupVars() {
    for (const TGroupVar& saved : oldvaluelist) parser->RegisterVar(saved.name, saved.type, saved.value);
}

}  // namespace kv
