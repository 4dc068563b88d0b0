// src/reports/uOmbrinQuery_utility.cpp
//
// Smaller operations of the report object around its grid and its definition:
//
//   CallDispAdvLine (grid) ──▶ DispAdvLine: one grid row per advanced line
//   host ──▶ RefreshView: the open datasets run again into the grid
//        ──▶ RegisterRow(row, grid): a data row of any grid into the column variables
//   query run ──▶ SetIndexPageProperty: "indexpage", "appendindexpage", "startingpageno"
//   definition ──▶ AssignHlinkColumns (x ◀── x_hlink), AssignQIndex (columns ◀── SQL number)
//   "getledgerdetails" ──▶ DoGetLedgerDetails: reference, cheque, narration, the other
//                          ledger lines of the voucher (trans1, trans2, master)
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"
#include "reports/uOmbrinQuery_sql.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportcodes::IsNumeric;
using reportcodes::TypeLetter;

constexpr int kNarrationLineLength = 65;
constexpr int kLedgerRefWidth = 15;

// Lines of at most `length` characters, broken after the last blank or hyphen that fits
// (or hard at the length when none does), joined by "~".
std::string WrapNarration(const std::string& text, int length) {
    std::string rest = text, wrapped;
    const auto limit = static_cast<std::size_t>(length);
    while (rest.size() > limit) {
        std::size_t cut = rest.find_last_of(" -", limit - 1);
        cut = cut == std::string::npos ? limit : cut + 1;
        wrapped += rest.substr(0, cut) + "~";
        rest.erase(0, cut);
    }
    return wrapped + rest;
}

bool HoldsDataMarker(const std::string& marker) {
    return marker.find('0') != std::string::npos || marker.find('1') != std::string::npos ||
           marker.find("[v]") != std::string::npos;
}

}  // namespace

// ---- Advanced lines in the grid

void TOmbrinQuery::DispAdvLine(const pugi::xml_node& n) {
    for (const pugi::xml_node line : n.children()) {
        if (line.type() != pugi::node_element) continue;
        AddRows(1);
        AdvLineCells(line, [this](int c, const std::string& value) { fStringGrid->SetCell(c, ActiveRow, value); });
    }
}

void TOmbrinQuery::AdvLineCells(const pugi::xml_node& line, const std::function<void(int, const std::string&)>& write) {
    for (const pugi::xml_node cell : line.children()) {
        if (cell.type() != pugi::node_element) continue;
        const int c = GetColNo(cell.name());
        if (c < 1 || c > static_cast<int>(Cols.size())) continue;
        const TColData& col = *Cols[c - 1];
        std::string value = AdvLineValue(cell);
        if (IsNumeric(col)) value = RowNumberText(col, value, "DispAdvLine", false);
        write(c, value);
    }
}

// ---- Grid rows back into the evaluator, and running again

void TOmbrinQuery::RegisterRow(int ARow, const ui::StringGrid& TmpGrid) {
    if (ARow < 0) {
        // Only a grid of the screen has a current row.
        const auto* host = dynamic_cast<const TStringGrid*>(&TmpGrid);
        if (!host) return;
        ARow = host->row;
    }
    if (ARow >= TmpGrid.RowCount() || !HoldsDataMarker(TmpGrid.Cell(TmpGrid.ColCount() - 1, ARow))) return;
    for (const auto& column : Cols) {
        const int c = GetColNo(column->columnname);
        if (c >= 0 && c < TmpGrid.ColCount())
            parser->SetVarValue(column->VIndex, TypeLetter(*column), Trim(TmpGrid.Cell(c, ARow)));
    }
}

void TOmbrinQuery::RefreshView() {
    RefQuery = true;
    filterreccount = 0;
    RecordNo = 0;
    if (!fStringGrid) return;
    TGeneralFunctions& g = gf();
    TStringGrid& grid = *fStringGrid;
    if (pivot < 0 && g.IViewSQLPagination) {
        if (pagesize != 0) g.pagination_pagesize = pagesize;
        g.pagination_pageno = pageno;
    }
    const int savedRow = grid.row, savedCol = grid.col;
    RestartGrid();
    CallCreateColumns();
    ActiveRow = grid.fixedRows - 1;
    grid.SetRowCount(grid.fixedRows + 1);
    for (const auto& query : QueryList) {
        if (!query->Active()) return;
        query->first();
    }
    CopyAgain(savedRow, savedCol);
}

// ---- Settings of the run

void TOmbrinQuery::SetIndexPageProperty() {
    printIndexPage = LowerCase(parser->GetVarValue("indexpage")) == "true";
    IsAppendIndpage = LowerCase(parser->GetVarValue("appendindexpage")) == "true";
    startingpageno = 0;
    const std::string start = parser->GetVarValue("startingpageno");
    if (start.empty()) return;
    try {
        startingpageno = StrToInt(start);
    } catch (const EConvertError& e) {
        LogError("SetIndexPageProperty", e.Message());
    }
}

void TOmbrinQuery::AssignHlinkColumns() {
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        const std::string name = LowerCase(Cols[i]->columnname);
        if (!name.ends_with("_hlink")) continue;
        const std::string base = Cols[i]->columnname.substr(0, name.find("_hlink"));
        for (const auto& column : Cols)
            if (column->columnname == base) column->HlinkColNo = i;
    }
}

void TOmbrinQuery::AssignQIndex() {
    int number = 0;
    for (const auto& record : XSQLs)
        if (LowerCase(Code(record->TNode, "a4")) == "reportsql")
            SetColumnsQueryIndex(Code(record->TNode, "a1"), ++number);
}

// ---- Ledger details

// Both values reach the statement bound: a ledger name is the user's text.
void TOmbrinQuery::DoGetLedgerDetails(std::string Refno, TDateTime RefDt, std::string ChequeNo, TDateTime ChqDt,
                                      std::string BnkName, std::string t1narr, std::int64_t trans1id, std::string Mname,
                                      std::string& ResultStr) {
    TGeneralFunctions& g = gf();
    const auto dateText = [&g](TDateTime date) { return date == 0 ? std::string() : DateToStr(date, g.FormatSettings); };
    const std::string refDate = dateText(RefDt), chequeDate = dateText(ChqDt);
    if (!Refno.empty() || !refDate.empty())
        ResultStr += "Ref. No: " + parser->Rpad(Refno, kLedgerRefWidth, ' ') + " Ref Dt.:" + refDate + "~";
    if (!ChequeNo.empty() || !chequeDate.empty() || !BnkName.empty())
        ResultStr += "Chq. No: " + parser->Rpad(ChequeNo, kLedgerRefWidth, ' ') + " Chq Dt.:" + chequeDate +
                     " Bank :" + BnkName + "~";
    const std::string narration = Trim(WrapNarration(t1narr, kNarrationLineLength));

    TDBManager& db = RequireDbm("DoGetLedgerDetails");
    std::unique_ptr<TXDS> lines = db.GetXDS(std::make_unique<TXDS>("ledgerlines", db.Connection, db.gf));
    lines->Setbuffered(true);
    reportsql::SetCommandText(
        *lines,
        "select m1.mname,t2.dbamount,t2.cramount,t2.dbcr from trans2 t2,trans1 t1 ,master m1 where "
        "t1.trans1id=:trans1id and lower(m1.mname) <> :mname and t1.trans1id=t2.trans1id and t2.mid=m1.masterid");
    lines->AssignParam(0, IntToStr(trans1id), "n");
    lines->AssignParam(1, LowerCase(Mname), "c");
    lines->open();
    if (!lines->isempty()) {
        if (!narration.empty()) ResultStr += narration + "~";
        for (lines->first(); !lines->eof(); lines->next()) {
            const std::string side = lines->fieldbyname("dbcr")->AsString();
            const std::string amount =
                lines->fieldbyname(LowerCase(side) == "db" ? "dbamount" : "cramount")->AsString();
            ResultStr += "~" + lines->fieldbyname("mname")->AsString() + " " + amount + " " + side;
        }
    }
    lines->close();
}

}  // namespace kv
