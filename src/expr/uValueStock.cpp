// Weighted-average and FIFO valuation over the stock ledger, and the ageing of stock.
//
// Each walk reads the item's ledger rows (ordered by date and time) into memory and runs
// over them up to its end date; FIFO also keeps a second cursor over the receipts, whose
// rows are the layers that issues are taken from, oldest first. Receipt tests differ by
// computation on purpose: the weighted computations count lower-cased "p" as a receipt and
// everything else as an issue, the FIFO walks lower-cased "m" as an issue and everything
// else as a receipt.
#include "expr/uValueStock.h"

#include <cmath>

#include "expr/uCalcData.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

namespace {

// The divisors are guarded: an item without receipts up to the date gets no rate (0)
// instead of a division by zero on servers that raise one.
const char kDefaultCostQuery[] =
    "select case when sum(stock_qty)>0 and sum(stock_value)/nullif(sum(stock_qty),0)>0  then "
    "sum(stock_value)/nullif(sum(stock_qty),0) else sum(case when lower(plusorminus)='p'  then stock_value else 0 "
    "end)/nullif(sum(case when lower(plusorminus)='p'  then stock_qty else 0 end),0) end as rate, "
    "sum(stock_value) as stockvalue , sum(stock_qty) as stockqty from stockvalue ";

// The result is not negative whatever the signs of the two arguments: -50 over 10 gives 5. The
// callers test the divisor for 0 first.
long double Rate(long double value, long double qty) { return std::fabs(value) / std::fabs(qty); }

}  // namespace

// ---- Ledger rows in memory

void TLedgerCursor::Load(TXDS& ds) {
    rows.clear();
    at = 0;
    for (ds.first(); !ds.eof(); ds.next()) {
        TLedgerRow row;
        row.stockvalueid = NumberAt(ds, "stockvalueid");
        row.itemid = NumberAt(ds, "itemid");
        row.qty = NumberAt(ds, "qty");
        row.stockvalue = NumberAt(ds, "stockvalue");
        row.sourceid = NumberAt(ds, "sourceid");
        row.docdate = DateAt(ds, "docdate");
        row.plusorminus = LowerCase(TextAt(ds, "plusorminus"));
        rows.push_back(std::move(row));
    }
}

// ---- Object

TValueStock::TValueStock() = default;
TValueStock::~TValueStock() = default;

void TValueStock::InitStock() { OldItemId = 0; }

void TValueStock::SetQueryMode(bool value) {
    fQueryMode = value;
    OldItemId = 0;
    ParentDocId = 0;
}

TGeneralFunctions& TValueStock::gf() const {
    if (!dbm) throw Exception("The stock valuation has no database session");
    return *dbm->gf;
}

std::unique_ptr<TXDS>& TValueStock::Dataset(std::unique_ptr<TXDS>& ds, const std::string& name) {
    if (!ds) ds = std::make_unique<TXDS>(name, dbm->Connection, &gf());
    return ds;
}

// The probe is opened for its columns, not its rows: the condition on cancelled rows can be added
// only where the table has that column.
void TValueStock::ReadCancelFilter() {
    TXDS& probe = *Dataset(work, "work");
    probe.close();
    probe.SetSqlText("Select * from stockvalue where stockvalueid = 0");
    probe.open();
    CancelStr = HasColumn(probe, "cancel") ? " and CANCEL <> 'T' " : "";
    probe.close();
}

void TValueStock::ResetFigures() {
    Rec_StockQty = Rec_StockValue = Iss_StockQty = Iss_StockValue = Op_StockQty = Op_StockValue = 0;
}

std::string TValueStock::OptionalFilters(const Filter& f, bool withBlanks) const {
    // FIFO's ordering in query mode has no leading blank, so a branch or batch condition just
    // before it must end with one.
    const std::string end = withBlanks ? " " : "";
    std::string sql;
    if (f.loc > 0) sql += " and Locid=:l ";
    if (f.comp > 0) sql += " and Compid=:c ";
    if (f.branch > 0) sql += " and Branchid=:br" + end;
    if (f.batch > 0) sql += " and batchid=:bt" + end;
    return sql;
}

void TValueStock::BindFilter(TXDS& ds, const Filter& f) const {
    const TFormatSettings& fs = dbm->gf->FormatSettings;
    Bind(ds, "i", FloatToStr(f.item, fs), "n");
    Bind(ds, "l", FloatToStr(f.loc, fs), "n");
    Bind(ds, "c", FloatToStr(f.comp, fs), "n");
    Bind(ds, "br", FloatToStr(f.branch, fs), "n");
    Bind(ds, "bt", FloatToStr(f.batch, fs), "n");
    Bind(ds, "d", DateParam(*dbm->gf, f.date), "d");
}

// The rows are in date order, so the first one past the end date ends a walk for good.
bool TValueStock::Within(const TLedgerCursor& c, const Filter& f, TDateTime end) const {
    return !c.Eof() && c.Row().itemid == f.item && c.Row().docdate <= end;
}

bool TValueStock::AtParentDoc() const {
    return ParentDocId > 0 && !StockRows.Eof() && StockRows.Row().sourceid == ParentDocId;
}

// ---- Weighted average

void TValueStock::OpenWeighted(const Filter& f) {
    TXDS& ds = *Dataset(StockValue, "StockValue");
    std::string sql;
    if (getcostrate_w_rebuild) {
        sql = fQueryMode ? "Select * from stockvalue where itemid = :i "
                         : "Select * from stockvalue where itemid = :i and DOCDATE <= :d ";
    } else {
        // The query in w_costquery must end where a where clause can follow, since the item and
        // filter conditions are appended to it.
        sql = Trim(w_costquery).empty() ? std::string(kDefaultCostQuery) : w_costquery;
        sql += fQueryMode ? " where itemid = :i " : " where itemid = :i and DOCDATE <= :d ";
    }
    sql += OptionalFilters(f, false) + CancelStr;
    if (getcostrate_w_rebuild) sql += " order by DOCDATE, DOCTIME";
    ds.close();
    ds.SetSqlText(sql);
    BindFilter(ds, f);
    ds.open();
    if (getcostrate_w_rebuild) StockRows.Load(ds);
}

long double TValueStock::Aggregate(const Filter& f, const std::string& column) {
    OpenWeighted(f);
    return StockValue->eof() ? 0 : NumberAt(*StockValue, column);
}

// Moving average from the item's first row: receipts change the rate, issues leave at the current
// one. A receipt of 10 worth 100 and another of 10 worth 200 give 300 / 20 = 15; an issue of 5
// then leaves 15 worth 225, still at 15. The closing walk returns the balance quantity, the others
// the value of issueQty at the last rate.
long double TValueStock::WeightedWalk(Walk walk, const Filter& f, TDateTime end, long double issueQty) {
    OpenWeighted(f);
    TotalQty = TotalValue = IssueRate = 0;
    if (walk == Walk::Value) Op_StockQty = Op_StockValue = 0;
    if (walk == Walk::Closing) ResetFigures();
    while (Within(StockRows, f, end)) {
        const TLedgerRow& r = StockRows.Row();
        if (r.plusorminus == "p") {
            TotalQty += r.qty;
            TotalValue += r.stockvalue;
            // The value walk keeps the signs; the others take the rate from absolute values.
            if (TotalQty != 0) IssueRate = walk == Walk::Value ? TotalValue / TotalQty : Rate(TotalValue, TotalQty);
            if (walk == Walk::Closing) {
                Rec_StockQty += r.qty;
                Rec_StockValue += r.stockvalue;
            }
        } else {
            // The edited document's own issue counts with the quantity being saved.
            const bool ownIssue = walk != Walk::Closing && ParentDocId > 0 && r.sourceid == ParentDocId;
            // The walk breaks off when the next row belongs to the edited document, so this case
            // arises when that document's row is the first one read.
            IQty = ownIssue ? issueQty : static_cast<long double>(r.qty);
            TotalQty -= IQty;
            TotalValue -= IQty * IssueRate;
            if (walk == Walk::Closing) {
                Iss_StockQty += IQty;
                Iss_StockValue += IQty * IssueRate;
            }
        }
        if (walk == Walk::Value) {
            Op_StockQty = TotalQty;
            Op_StockValue = TotalValue;
        }
        // Overwritten at each row before the valuation date, so the opening figures end as the
        // balance after the last of them.
        if (walk == Walk::Closing && r.docdate < f.date) {
            Op_StockQty = Rec_StockQty - Iss_StockQty;
            Op_StockValue = Rec_StockValue - Iss_StockValue;
        }
        StockRows.Next();
        if (walk != Walk::Closing && AtParentDoc()) break;
    }
    return walk == Walk::Closing ? TotalQty : issueQty * IssueRate;
}

// Continues from the totals and cursor the value walk left and consumes one ledger row per call. A
// receipt returns its own value and an issue issueQty at the current rate; with no row left the
// last rate still applies.
long double TValueStock::WeightedStep(const Filter& f, long double issueQty) {
    if (StockRows.Eof() || StockRows.Row().itemid != f.item) return issueQty * IssueRate;
    const TLedgerRow& r = StockRows.Row();
    long double result;
    if (r.plusorminus == "p") {
        TotalQty += r.qty;
        TotalValue += r.stockvalue;
        if (TotalQty != 0) IssueRate = Rate(TotalValue, TotalQty);
        result = r.stockvalue;
    } else {
        TotalQty -= r.qty;
        TotalValue -= r.qty * IssueRate;
        result = issueQty * IssueRate;
    }
    StockRows.Next();
    return result;
}

// ---- First in, first out

void TValueStock::OpenFifo(const Filter& f) {
    // Two cursors over the same filter: StockRows drives the walk over receipts and issues,
    // PlusRows holds receipts alone and marks the current layer. Both texts need the same
    // conditions, or the cursor would offer layers that the walk never received.
    const std::string lower = gf().SQLLower;
    std::string all, plus;
    if (fQueryMode) {
        all = "Select * from STOCKVALUE where itemid= :i ";
        plus = "Select * from STOCKVALUE where itemid= :i and " + lower + "(plusorminus) = 'p' ";
    } else {
        // Outside query mode the location is always a condition: location 0 selects its own rows.
        all = "Select * from STOCKVALUE where ITEMID = :i and DOCDATE <= :d and LOCID=:l";
        plus = "Select * from STOCKVALUE where itemid= :i and docdate <= :d and " + lower +
               "(plusorminus) = 'p' and locid=:l";
    }
    const std::string tail = OptionalFilters(f, true) + CancelStr +
                             (fQueryMode ? "order by DOCDATE, DOCTIME" : " order by DOCDATE, DOCTIME");
    const auto open = [&](std::unique_ptr<TXDS>& slot, const char* name, const std::string& sql,
                          TLedgerCursor& rows) {
        TXDS& ds = *Dataset(slot, name);
        ds.close();
        ds.SetSqlText(sql + tail);
        BindFilter(ds, f);
        ds.open();
        rows.Load(ds);
    };
    open(StockValue, "StockValue", all, StockRows);
    open(stockplus, "Stockplus", plus, PlusRows);
}

void TValueStock::LoadLayer(const TLedgerRow& row) {
    TotalQty = row.qty;
    TotalValue = row.stockvalue;
    // A layer with quantity 0 keeps the previous rate, which avoids a division by zero.
    if (row.qty != 0) IssueRate = Rate(row.stockvalue, row.qty);
}

void TValueStock::TakeFromLayer(long double qty, Walk walk) {
    const long double value = qty * IssueRate;
    TotalQty -= qty;
    TotalValue -= value;
    if (walk == Walk::Value) {
        Op_StockQty -= qty;
        Op_StockValue -= value;
    }
    // The issued quantity is not added here; FifoWalk counts it once per issue row, however many
    // layers the issue touches.
    if (walk == Walk::Closing) Iss_StockValue += value;
}

void TValueStock::AdvanceAndTake(long double need, const Filter& f, TDateTime end, Walk walk) {
    if (FIFOStartId == 0) return;
    for (;;) {
        // The cursor stands on the layer just emptied, so it moves first. A need of 12 against
        // following layers of 5 and 10 takes 5, then 7, and leaves 3 in the second.
        PlusRows.Next();
        // A need left when the receipts run out is dropped.
        if (!Within(PlusRows, f, end)) return;
        TotalQty += PlusRows.Row().qty;
        TotalValue += PlusRows.Row().stockvalue;
        if (TotalQty != 0) IssueRate = Rate(TotalValue, TotalQty);
        if (TotalQty >= need) return TakeFromLayer(need, walk);
        const long double held = TotalQty;
        need -= held;
        TakeFromLayer(held, walk);
    }
}

// `deferLoad`: a layer reached by moving on is loaded at the next call (ReadValues), as the
// incremental step and the closing walk need; otherwise at once.
long double TValueStock::ValueAnIssue(long double need, const Filter& f, TDateTime upTo, bool deferLoad) {
    if (FIFOStartId == 0) return 0;
    long double total = 0;
    while (Within(PlusRows, f, upTo)) {
        // Loading resets TotalQty to the layer's full quantity, so a layer must not be loaded
        // twice; ReadValues marks one that was reached but not yet loaded.
        if (deferLoad && ReadValues) LoadLayer(PlusRows.Row());
        // A need of 8 with 5 left at 10 and a next layer of 10 at 12 comes to 5 * 10 + 3 * 12 = 86
        // and leaves 7 in that layer.
        if (need <= TotalQty) {
            TotalQty -= need;
            TotalValue -= need * IssueRate;
            total += need * IssueRate;
            need = 0;
            if (deferLoad) ReadValues = false;
            break;
        }
        TotalValue -= TotalQty * IssueRate;
        total += TotalQty * IssueRate;
        need -= TotalQty;
        TotalQty = 0;
        PlusRows.Next();
        if (deferLoad) ReadValues = true;
        else if (Within(PlusRows, f, upTo)) LoadLayer(PlusRows.Row());
    }
    // A shortfall is valued at the last layer's rate.
    return need > 0 ? total + need * IssueRate : total;
}

// StockRows is walked in date order; receipts add to the figures, issues draw on the layer in
// TotalQty, and PlusRows moves on when that layer is too small. The closing walk finds later
// layers through ValueAnIssue, the other two through AdvanceAndTake.
long double TValueStock::FifoWalk(Walk walk, const Filter& f, TDateTime end) {
    if (walk == Walk::Value) ReadValues = false;
    OpenFifo(f);
    TotalQty = TotalValue = IssueRate = 0;
    FIFOStartId = 0;
    if (walk == Walk::Value) Op_StockQty = Op_StockValue = 0;
    if (walk == Walk::Closing) ResetFigures();
    // The first receipt is opened even when it is dated after the end, so that a walk over no rows
    // still leaves a layer for the FifoStep or ValueAnIssue that follows.
    if (walk != Walk::Closing && !StockRows.Eof() && StockRows.Row().plusorminus == "p") {
        FIFOStartId = StockRows.Row().stockvalueid;
        LoadLayer(StockRows.Row());
    }
    while (Within(StockRows, f, end)) {
        const TLedgerRow& r = StockRows.Row();
        if (r.plusorminus != "m") {
            // Later receipts are reached through the receipts cursor only.
            if (FIFOStartId == 0) {
                FIFOStartId = r.stockvalueid;
                LoadLayer(r);
            }
            if (walk == Walk::Value) {
                Op_StockQty += r.qty;
                Op_StockValue += r.stockvalue;
            }
            if (walk == Walk::Closing) {
                Rec_StockQty += r.qty;
                Rec_StockValue += r.stockvalue;
            }
        } else if (r.qty <= TotalQty) {
            TakeFromLayer(r.qty, walk);
        } else if (walk == Walk::Closing) {
            // TotalQty already holds what is left of the current layer; loading it again would
            // bring back quantity issued before.
            ReadValues = false;
            IQty = r.qty;
            Iss_StockValue += ValueAnIssue(r.qty, f, end, true);
        } else {
            const long double held = TotalQty;
            TakeFromLayer(held, walk);
            IQty = r.qty - held;
            TotalQty = 0;
            AdvanceAndTake(IQty, f, end, walk);
        }
        if (walk == Walk::Closing) {
            if (r.plusorminus == "m") Iss_StockQty += r.qty;
            if (r.docdate < f.date) {
                Op_StockQty = Rec_StockQty - Iss_StockQty;
                Op_StockValue = Rec_StockValue - Iss_StockValue;
            }
        }
        StockRows.Next();
        // The rate walk halts in front of the edited document, leaving the layers as they stood
        // for ValueAnIssue to price.
        if (walk == Walk::Rate && AtParentDoc()) break;
    }
    // The next FifoStep carries on with the remainder of the current layer instead of reloading
    // it.
    if (walk == Walk::Value) ReadValues = false;
    return TotalQty;
}

// A receipt returns its value without touching the layers, since PlusRows reaches it when an issue
// needs it. With no row left the result is 0, unlike the weighted step.
long double TValueStock::FifoStep(const Filter& f, long double issueQty) {
    if (StockRows.Eof() || StockRows.Row().itemid != f.item) return 0;
    const TLedgerRow& r = StockRows.Row();
    const long double result = r.plusorminus != "p" ? ValueAnIssue(issueQty, f, f.date, true) : r.stockvalue;
    StockRows.Next();
    return result;
}

// ---- Operations

long double TValueStock::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                                       const std::string& pLocid, double pCompid, double pBranchid,
                                       double pBatchid) {
    ReadCancelFilter();
    Filter f{ItemId, gf().strtofloatz(pLocid), pCompid, pBranchid, pBatchid, DocDate};
    const std::string method = LowerCase(VMethod);
    // The date and the other filters are not compared, so calls for one item and location must
    // follow the ledger's order; InitStock or SetQueryMode forces a new start.
    const bool newWalk = ItemId != OldItemId || f.loc != OldLocid;
    long double result;
    if (method == "w" && getcostrate_w_rebuild) {
        // The walk stops a day early and leaves the rows from then on for the steps, one per call.
        if (newWalk) WeightedWalk(Walk::Value, f, DocDate - 1, IssueQty);
        result = WeightedStep(f, IssueQty);
    } else if (method == "w") {
        Filter before = f;
        before.date = DocDate - 1;
        result = IssueQty * Aggregate(before, "rate");
    } else if (method == "f") {
        if (newWalk) FifoWalk(Walk::Value, f, DocDate - 1);
        result = FifoStep(f, IssueQty);
    } else {
        return 0;
    }
    OldItemId = ItemId;
    OldLocid = f.loc;
    return result;
}

long double TValueStock::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                                     const std::string& pLocid, double pCompid, double pBranchid, double pBatchid) {
    ReadCancelFilter();
    const Filter f{ItemId, gf().strtofloatz(pLocid), pCompid, pBranchid, pBatchid, DocDate};
    const std::string method = LowerCase(VMethod);
    long double value;
    if (method == "w" && !getcostrate_w_rebuild) {
        OldItemId = ItemId;
        return Aggregate(f, "rate");
    } else if (method == "w") {
        value = WeightedWalk(Walk::Rate, f, DocDate, IssueQty);
    } else if (method == "f") {
        FifoWalk(Walk::Rate, f, DocDate);
        // The walk leaves the current layer in place, and the issue is priced across as many
        // layers as it needs. The division below makes that one average rate: 86 for 8 pieces
        // gives 10.75.
        value = ValueAnIssue(IssueQty, f, DocDate, false);
    } else {
        return 0;
    }
    OldItemId = ItemId;
    return IssueQty == 0 ? 0 : value / IssueQty;
}

long double TValueStock::GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                                         const std::string& pLocid, double pCompid, double pBranchid,
                                         double pBatchid) {
    ReadCancelFilter();
    const Filter f{ItemId, gf().strtofloatz(pLocid), pCompid, pBranchid, pBatchid, DocDate};
    const std::string method = LowerCase(VMethod);
    long double result;
    if (method == "w") {
        // The walk also fills the opening, receipt and issue figures; the totals query returns the
        // quantity and leaves those figures unchanged.
        result = getcostrate_w_rebuild ? WeightedWalk(Walk::Closing, f, DocDate, 0) : Aggregate(f, "stockqty");
    } else if (method == "f") {
        result = FifoWalk(Walk::Closing, f, DocDate);
    } else {
        return 0;
    }
    OldItemId = ItemId;
    return result;
}

std::string TValueStock::GetStockAge(double ItemId, TDateTime DocDate, const std::string& PeriodStr,
                                     const std::string& pLocid) {
    SRange.Clear();
    ERange.Clear();
    RValue.Clear();
    std::vector<std::pair<int, int>> periods;
    for (int i = 1;; ++i) {
        const std::string field = gf().GetNthString(PeriodStr, i, ',');
        // The first empty field ends the list: "0-30,31-60" gives two periods, the second from 31
        // to 60.
        if (field.empty()) break;
        SRange.Add(Trim(gf().GetNthString(field, 1, '-')));
        ERange.Add(Trim(gf().GetNthString(field, 2, '-')));
        RValue.Add("0");
        periods.emplace_back(StrToInt(SRange[i - 1]), StrToInt(ERange[i - 1]));
    }
    GetClosingStock(ItemId, DocDate, "f", pLocid, 0, 0, 0);
    // The current layer: at the end of the receipts the cursor stands on the last one.
    const std::vector<TLedgerRow>& layers = PlusRows.rows;
    // The clamp covers a cursor that has run past the last receipt; the empty test comes first
    // because size() - 1 would wrap around.
    FIFOStartId = layers.empty() ? 0 : layers[std::min(PlusRows.at, layers.size() - 1)].stockvalueid;
    // The whole balance, as the walk leaves just the current layer's remainder in TotalQty.
    TotalQty = Rec_StockQty - Iss_StockQty;
    // Under FIFO the stock left is the newest receipts, so the layers are read backwards until the
    // balance is used up. With receipts of 10, 8 and 9 and 15 issued, 12 remain: 9 from the last,
    // then 3 from the second, which is the current layer.
    for (std::size_t k = layers.size(); k-- > 0 && layers[k].itemid == ItemId;) {
        const TLedgerRow& r = layers[k];
        const double age = DocDate - r.docdate;
        if (age < 0) continue;
        long double qty = r.stockvalueid == FIFOStartId ? TotalQty : static_cast<long double>(r.qty);
        TotalQty -= qty;
        if (TotalQty < 0) TotalQty = qty = 0;
        for (std::size_t p = 0; p < periods.size(); ++p) {
            // Both ends of a period are inclusive and the first match takes the quantity, so
            // overlapping periods do not count it twice.
            if (periods[p].first > age || age > periods[p].second) continue;
            const int at = static_cast<int>(p);
            const TFormatSettings& fs = gf().FormatSettings;
            RValue[at] = FloatToStr(static_cast<double>(StrToFloat(RValue[at], fs) + qty), fs);
            break;
        }
        if (TotalQty == 0) break;
    }
    // The result is in SRange, ERange and RValue, which share one index per period.
    return "";
}

}  // namespace kv
