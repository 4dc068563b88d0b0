// The form-level stock and bill-of-materials functions: they convert the expression's
// arguments, prepare the evaluator's stock valuation from its variables and the current
// transaction, publish the stock figures as variables, and run one bill-of-materials
// object per call.
//
//   getstockvalue / getcostrate / getclosingstock ──args──▶ valuestock (session, rebuild
//       flag, cost query, parent document) ──▶ value ──▶ Op_/Rec_/Iss_ variables
//   checkstock ──▶ valuestock.CheckStock ("T" at once while the form loads)
//   explodebom / preparebom ──▶ TBOM (session, structure store, OnReplaceTempTable)
#include "expr/UOmbrinEVAL.h"
#include "expr/uBOM.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// A bill-of-materials object for one call, working on the evaluator's session and store.
void Equip(TBOM& bom, const TOmbrinEVAL& ev) {
    bom.dbm = ev.Database();
    bom.kvp = ev.Structures();
    bom.OnReplaceTempTable = ev.OnReplaceTempTable;
}

}  // namespace

struct TOmbrinEVAL::TValuationArgs {
    double item = 0;
    TDateTime date = 0;
    double qty = 0;
    std::string method, loc;
    double comp = 0, branch = 0, batch = 0;
};

// (item, date, [qty,] method, location [, company, branch, batch]); the three optional ids
// count as absent, all 0, when the first of them is empty.
TOmbrinEVAL::TValuationArgs TOmbrinEVAL::ValuationArgs(const TParamArray& p, bool withQty) const {
    TValuationArgs a;
    std::size_t at = 0;
    a.item = ArgFloat(p[at++]);
    a.date = StrToDateTime(p[at++], gf.FormatSettings);
    if (withQty) a.qty = ArgFloat(p[at++]);
    a.method = p[at++];
    a.loc = p[at++];
    if (p[at].empty()) return a;
    a.comp = ArgFloat(p[at]);
    a.branch = ArgFloat(p[at + 1]);
    a.batch = ArgFloat(p[at + 2]);
    return a;
}

void TOmbrinEVAL::PrepareValuation() {
    valuestock->dbm = db;
    const std::string rebuild = LowerCase(GetVarValue("m_getcostrate_w_rebuild"));
    valuestock->getcostrate_w_rebuild = rebuild != "f" && rebuild != "false";
    valuestock->w_costquery = GetVarValue("m_w_costquery");
}

void TOmbrinEVAL::RegisterFigures(bool all) {
    const TValueStock& v = *valuestock;
    const auto publish = [this](const char* name, long double value) {
        RegisterVar(name, 'n', FloatText(static_cast<double>(value)));
    };
    publish("Op_StockQty", v.Op_StockQty);
    publish("Op_StockValue", v.Op_StockValue);
    if (!all) return;
    publish("Rec_StockQty", v.Rec_StockQty);
    publish("Rec_StockValue", v.Rec_StockValue);
    publish("Iss_StockQty", v.Iss_StockQty);
    publish("Iss_StockValue", v.Iss_StockValue);
}

double TOmbrinEVAL::GetStockValue(const TParamArray& p) {
    const TValuationArgs a = ValuationArgs(p, true);
    PrepareValuation();
    valuestock->ParentDocId = 0;
    const long double value =
        valuestock->GetStockValue(a.item, a.date, a.qty, a.method, a.loc, a.comp, a.branch, a.batch);
    RegisterFigures(false);
    return static_cast<double>(value);
}

double TOmbrinEVAL::GetCostRate(const TParamArray& p) {
    const TValuationArgs a = ValuationArgs(p, true);
    TFormStore* store = StoreData();
    if (!store && !valuestock->QueryMode()) return 0;
    PrepareValuation();
    // A stored transaction's row stops the walk before the ledger rows of its own document.
    const auto position = [this](const char* name) {
        return Varlist.IndexOf(LowerCase(name)) >= 0 ? ArgInt(GetVarValue(name)) : 1;
    };
    valuestock->ParentDocId =
        store && GetVarValue("recordid") != "0" ? store->GetParentDocId(position("ActiveFrame"), position("ActiveRow"))
                                                : 0;
    return static_cast<double>(
        valuestock->GetCostRate(a.item, a.date, a.qty, a.method, a.loc, a.comp, a.branch, a.batch));
}

double TOmbrinEVAL::GetClosingStock(const TParamArray& p) {
    const TValuationArgs a = ValuationArgs(p, false);
    PrepareValuation();
    valuestock->ParentDocId = 0;
    const long double value = valuestock->GetClosingStock(a.item, a.date, a.method, a.loc, a.comp, a.branch, a.batch);
    RegisterFigures(true);
    return static_cast<double>(value);
}

std::string TOmbrinEVAL::CheckStock(const TParamArray& p) {
    valuestock->dbm = db;
    // While the form loads its stored lines nothing is being changed.
    if (GetVarValue("onsave") == "l") return "T";
    return valuestock->CheckStock(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
}

void TOmbrinEVAL::ExplodeBOM() {
    TBOM bom;
    Equip(bom, *this);
    bom.ExplodeBOM();
}

void TOmbrinEVAL::PrepareBOM(const std::string& table, const std::string& item, const std::string& date) {
    const TDateTime effective = StrToDateTime(date, gf.FormatSettings);
    TBOM bom;
    Equip(bom, *this);
    bom.PrepareBOM(table, item, effective);
}

}  // namespace kv
