// src/expr/uMRPRun.h
//
// `TMRPRun` performs a material requirements planning run over the demands of a date range.
//
//   Demand (date range, qty > 0) ──bill of each demand's item──▶ MRPTABLE rows: gross
//       requirements per component, requirement and planned dates (lead times subtracted
//       level by level), ids 1, 2, … in explosion order
//   ──first netting (item by item, by date: stock on hand, scheduled receipts)──▶ records
//   ──second netting (parents' final quantities, safety stock, order multiples)──▶ records
//   ──▶ final, available and actual quantities written back to MRPTABLE
//
// The bill, receipt, stock and stock-parameter queries come from the `mrp` element of the
// project's bill-of-materials definition (built-in texts for missing children); without
// that element the run fails before it touches MRPTABLE. MRPTABLE is shared by all
// sessions, so a run holds a database lock from its first change to its end.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace kv {

class TDBManager;
class TGeneralFunctions;
class TKvProvider;
class TXDS;

// The planning record of one MRPTABLE row.
struct TMRec {
    int Recid = 0;  // mrptableid
    long double ItemId = 0;
    double FinalQty = 0, Safe = 0, LSize = 0, AvlQty = 0, DemandQty = 0;
};

class TMRPRun {
public:
    TMRPRun();
    ~TMRPRun();
    TMRPRun(const TMRPRun&) = delete;
    TMRPRun& operator=(const TMRPRun&) = delete;

    // The caller sets dbm, kvp, StartDate and EndDate first.
    void RunMRP();

    std::unique_ptr<TXDS> Work;
    std::string BOMId;
    std::string LoadBOMSQL, StockSQL, SchRecSQL, StockParamSQL;
    int MRPTableId = 1;
    std::vector<TDateTime> ReqDateList;  // per level: the planned date of the latest line
    std::vector<double> QtyList;         // per level: the latest line's quantity
    std::vector<TMRec> IList;            // records by item, then requirement date
    std::vector<std::size_t> BList;      // positions in IList by Recid
    TDateTime StartDate = 0, EndDate = 0;
    std::function<void(std::string s)> SetProgress;  // not called by the run
    TDBManager* dbm = nullptr;                       // lent
    TKvProvider* kvp = nullptr;                      // lent

private:
    struct Param {
        std::string value, type;
    };
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    std::unique_ptr<TXDS> Open(const std::string& sql, const std::vector<Param>& byPosition);
    void Run(const std::string& sql, const std::vector<Param>& byPosition);
    double FirstNumber(const std::string& sql, const std::vector<Param>& byPosition);
    std::string Number(double value) const;
    std::string Date(TDateTime value) const;

    void ReadTexts();
    // Takes the run's lock on MRPTABLE; true when the run must release it itself.
    bool Lock();
    void Unlock();
    void Explode();
    void FirstNetting();
    void SecondNetting();
    void ReNet(std::size_t from, double gross);
    void WriteBack();
};

}  // namespace kv
