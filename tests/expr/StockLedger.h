// tests/expr/StockLedger.h
//
// The stock ledger table of the stock tests and rows for it, on a session of the
// structure-store tests (a fresh database with the project's objects).
#pragma once
#include <string>

#include "structstore/KvProviderSession.h"

namespace kv::test {

inline void CreateStockLedger(const StoreSession& s) {
    s.Exec("create table stockvalue (stockvalueid numeric(15) primary key, itemid numeric(15), docdate date, doctime varchar(8),"
           " plusorminus varchar(1), qty numeric(14,3), stockvalue numeric(14,2), sourceid numeric(15),"
           " locid numeric(15) default 0, compid numeric(15) default 0, branchid numeric(15) default 0,"
           " batchid numeric(15) default 0, stock_qty numeric(14,3), stock_value numeric(14,2), cancel varchar(1))");
}

// One ledger row; the aggregate columns carry the signed quantity and value.
inline void LedgerRow(const StoreSession& s, int id, int item, const std::string& date, const std::string& porm,
                      double qty, double value, int source = 0, int loc = 0, const std::string& cancel = "F") {
    const bool in = porm == "p" || porm == "P";
    s.Exec("insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue, sourceid,"
           " locid, stock_qty, stock_value, cancel) values (" +
           std::to_string(id) + "," + std::to_string(item) + ",'" + date + "','10:00','" + porm + "'," +
           std::to_string(qty) + "," + std::to_string(value) + "," + std::to_string(source) + "," +
           std::to_string(loc) + "," + std::to_string(in ? qty : -qty) + "," + std::to_string(in ? value : -value) +
           ",'" + cancel + "')");
}

}  // namespace kv::test
