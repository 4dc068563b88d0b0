// src/expr/uValueStock.h
//
// `TValueStock` values an item's stock from the ledger table STOCKVALUE: the value and
// the cost rate of an issue by weighted average ("w") or first-in-first-out ("f"), the
// closing stock with its receipt, issue and opening totals, the ageing of the stock over
// periods of days, and the check that a changed stock line keeps the stock from going
// below zero on any later date.
//
//   GetStockValue / GetCostRate / GetClosingStock
//     ──cancel filter──▶ query (weighted: ledger rows or one aggregate; FIFO: ledger rows
//                        and receipt layers) ──rows into memory──▶ walk up to the date
//     ──▶ running totals kept between calls: a report that lists an item's ledger rows in
//         order gets each row's value from consecutive GetStockValue calls (one row a call)
//   CheckStock ──sum up to the date, then the later rows one by one──▶ "T" | the first short date
//
// The owner lends the session (`dbm`) before every call. One instance belongs to one
// evaluator and its thread: nothing here is locked. Totals are kept in long double.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TDBManager;
class TGeneralFunctions;
class TXDS;

// One ledger row as the walks read it; the direction is lower-cased.
struct TLedgerRow {
    double stockvalueid = 0, itemid = 0, qty = 0, stockvalue = 0, sourceid = 0;
    TDateTime docdate = 0;
    std::string plusorminus;
};

// The rows of one ledger query held in memory, with the dataset's cursor over them.
struct TLedgerCursor {
    std::vector<TLedgerRow> rows;
    std::size_t at = 0;

    void Load(TXDS& ds);
    bool Eof() const { return at >= rows.size(); }
    const TLedgerRow& Row() const { return rows[at]; }
    void Next() { ++at; }
};

class TValueStock {
public:
    TValueStock();
    ~TValueStock();
    TValueStock(const TValueStock&) = delete;
    TValueStock& operator=(const TValueStock&) = delete;

    // The next value call walks again from the first row.
    void InitStock();
    bool QueryMode() const { return fQueryMode; }
    void SetQueryMode(bool value);

    long double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                              const std::string& pLocid, double pCompid, double pBranchid, double pBatchid);
    long double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                            const std::string& pLocid, double pCompid, double pBranchid, double pBatchid);
    long double GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                                const std::string& pLocid, double pCompid, double pBranchid, double pBatchid);
    // The quantities per period are left in RValue; the text result is empty.
    std::string GetStockAge(double ItemId, TDateTime DocDate, const std::string& PeriodStr,
                            const std::string& pLocid);
    // "T", or "Not enough stock on " and the first date on which the stock would fall below
    // zero (uValueStock_check.cpp).
    std::string CheckStock(const std::string& pitemid, const std::string& poldid, const std::string& docdate,
                           const std::string& olddate, const std::string& porm, const std::string& pqty,
                           const std::string& poldqty, const std::string& dec, const std::string& plocid,
                           const std::string& poldlocid);

    bool ReadValues = false;
    double OldItemId = 0;
    double OldLocid = 0;
    std::unique_ptr<TXDS> StockValue;
    std::unique_ptr<TXDS> stockplus;
    std::unique_ptr<TXDS> work;
    double FIFOStartId = 0;
    std::string CancelStr;
    int csdec = 2;
    TDBManager* dbm = nullptr;  // lent by the owner before every call
    std::int64_t ParentDocId = 0;
    long double TotalValue = 0, TotalQty = 0;
    long double IQty = 0;
    long double IssueRate = 0;
    long double Rec_StockQty = 0, Rec_StockValue = 0;
    long double Iss_StockQty = 0, Iss_StockValue = 0;
    long double Op_StockQty = 0, Op_StockValue = 0;
    TStringList SRange, ERange, RValue;
    bool getcostrate_w_rebuild = true;
    std::string w_costquery;

private:
    enum class Walk { Value, Rate, Closing };
    // The filters of one valuation call.
    struct Filter {
        double item = 0, loc = 0, comp = 0, branch = 0, batch = 0;
        TDateTime date = 0;
    };

    TGeneralFunctions& gf() const;
    std::unique_ptr<TXDS>& Dataset(std::unique_ptr<TXDS>& ds, const std::string& name);
    void ReadCancelFilter();
    void ResetFigures();
    void BindFilter(TXDS& ds, const Filter& f) const;
    std::string OptionalFilters(const Filter& f, bool withBlanks) const;

    // Weighted average
    void OpenWeighted(const Filter& f);
    long double WeightedWalk(Walk walk, const Filter& f, TDateTime end, long double issueQty);
    long double WeightedStep(const Filter& f, long double issueQty);
    // The aggregate query's column, 0 without a row (or a NULL).
    long double Aggregate(const Filter& f, const std::string& column);

    // First in, first out
    void OpenFifo(const Filter& f);
    long double FifoWalk(Walk walk, const Filter& f, TDateTime end);
    long double FifoStep(const Filter& f, long double issueQty);
    void LoadLayer(const TLedgerRow& row);
    void TakeFromLayer(long double qty, Walk walk);
    void AdvanceAndTake(long double need, const Filter& f, TDateTime end, Walk walk);
    long double ValueAnIssue(long double need, const Filter& f, TDateTime upTo, bool deferLoad);

    bool Within(const TLedgerCursor& c, const Filter& f, TDateTime end) const;
    bool AtParentDoc() const;

    // The stock check (uValueStock_check.cpp)
    struct Check;

    bool fQueryMode = false;
    TLedgerCursor StockRows, PlusRows;
};

}  // namespace kv
