// The MRP run: explosion into MRPTABLE, the two nettings and the write-back.
#include "expr/uMRPRun.h"

#include <algorithm>
#include <cmath>

#include "expr/uCalcData.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

const char kImproper[] = "Improper bom tree";

[[noreturn]] void ImproperTree() {
    ui::ShowMessage(kImproper);
    throw Exception(kImproper);
}

// q rounded up to a whole number of order multiples s (none when s is 0).
double RoundUp(double q, double s) {
    if (s == 0) return q;
    const double times = q / s;
    // With s = 10, q = 25 gives 2.5 multiples, truncated to 2, plus 1 for the fraction, so 30; q =
    // 20 gives exactly 2 and stays 20.
    return s * (std::trunc(times) + (times != std::trunc(times) ? 1 : 0));
}

template <typename T>
void SetOrAppend(std::vector<T>& list, int index, T value) {
    // The callers pass level - 1, so a level of 0 arrives here as -1. An index past the end
    // appends one entry; it lands at the index asked for because the callers first check that the
    // parent's slot exists or clear the list for a top line.
    if (index < 0) ImproperTree();
    if (static_cast<std::size_t>(index) < list.size()) list[static_cast<std::size_t>(index)] = value;
    else list.push_back(value);
}

bool IsPostgres(const std::string& kind) { return kind.rfind("postgre", 0) == 0; }
bool IsMariaDb(const std::string& kind) { return kind == "mysql" || kind == "mariadb"; }

}  // namespace

TMRPRun::TMRPRun() = default;
TMRPRun::~TMRPRun() = default;

TGeneralFunctions& TMRPRun::gf() const {
    if (!dbm) throw Exception("The MRP run has no database session");
    return *dbm->gf;
}

void TMRPRun::Trace(const std::string& line) const {
    if (gf().DoDebug().Msg) gf().DoDebug().Msg(line);
}

std::string TMRPRun::Number(double value) const { return FloatToStr(value, gf().FormatSettings); }
std::string TMRPRun::Date(TDateTime value) const { return DateParam(gf(), value); }

std::unique_ptr<TXDS> TMRPRun::Open(const std::string& sql, const std::vector<Param>& byPosition) {
    auto ds = std::make_unique<TXDS>("MRP", dbm->Connection, &gf());
    ds->SetSqlText(sql);
    // Values are matched to parameters by position, and those beyond the text's last parameter are
    // dropped. The bill query is handed the bill and the session number, but the built-in text has
    // one parameter and takes just the first. A project's own text must keep its parameters in the
    // order the caller lists them.
    for (std::size_t i = 0; i < byPosition.size() && static_cast<int>(i) < ds->Q().ParamCount(); ++i)
        ds->AssignParam(static_cast<int>(i), byPosition[i].value, byPosition[i].type);
    ds->open();
    return ds;
}

void TMRPRun::Run(const std::string& sql, const std::vector<Param>& byPosition) {
    if (!Work) Work = std::make_unique<TXDS>("Work", dbm->Connection, &gf());
    Work->close();
    Work->SetSqlText(sql);
    for (std::size_t i = 0; i < byPosition.size(); ++i)
        Work->AssignParam(static_cast<int>(i), byPosition[i].value, byPosition[i].type);
    Work->execsql();
}

double TMRPRun::FirstNumber(const std::string& sql, const std::vector<Param>& byPosition) {
    const auto ds = Open(sql, byPosition);
    return ds->eof() || ds->Q().FieldCount() == 0 ? 0 : NumberAt(*ds, ds->Q().Field(0).name);
}

void TMRPRun::ReadTexts() {
    const TXmlDocument doc = kvp ? kvp->GetBOMXML() : nullptr;
    const pugi::xml_node mrp = doc ? doc->document_element().child("mrp") : pugi::xml_node();
    // Without the element the run cannot plan: it stops before MRPTABLE is emptied.
    if (!mrp) {
        ui::ShowMessage("<mrp> tag is not found");
        throw Exception("<mrp> tag is not found");
    }
    // Oracle keeps its own functions; the other kinds get the standard forms.
    const bool oracle = LowerCase(gf().dbase) == "oracle";
    const auto text = [&](const char* name, const std::string& builtIn) {
        const pugi::xml_node node = mrp.child(name);
        return node ? std::string(node.child_value()) : builtIn;
    };
    LoadBOMSQL = text("getbom", "Select * from BOMTree where BOMId = :BOMID order by mtreeid");
    // The window excludes its start and includes its end. FirstNetting passes the previous
    // requirement date as :s and the current one as :e, so a receipt on a shared boundary is
    // counted once.
    SchRecSQL = text("getschrec", oracle ? "Select Nvl(Sum(RecQty-IssQty),0) FROM SCHREC WHERE Itemid = :i and "
                                           "RecDate > :s and RecDate <= :e"
                                         : "Select coalesce(Sum(RecQty-IssQty),0) FROM SCHREC WHERE Itemid = :i and "
                                           "RecDate > :s and RecDate <= :e");
    StockSQL = text("getstock", oracle ? "Select nvl(sum(decode(plusorminus, 'p', qty, 0-qty)), 0) sumqty from "
                                         "stockvalue where sitemid = :i"
                                       : "Select coalesce(sum(case when plusorminus = 'p' then qty else 0-qty end), 0) "
                                         "sumqty from stockvalue where sitemid = :i");
    // FirstNetting reads these columns by position, safety stock first and lot size second, so a
    // replacement query has to return two columns in that order.
    StockParamSQL = text("getstockparams", "Select SafetyStock, LotSize from itemmaster where itemmasterid = :i");
}

// Inside a caller's transaction the run's rows are committed only with it: on PostgreSQL
// the lock is then the transaction's and goes with its end, so a second run never starts
// on rows not yet committed. Otherwise it is the session's until the run releases it.
// MariaDB knows no lock of a transaction: its named lock is always the session's.
bool TMRPRun::Lock() {
    const std::string kind = LowerCase(gf().dbase);
    if (IsPostgres(kind)) {
        const bool inTransaction = dbm->InTransaction();
        Open(inTransaction ? "select pg_advisory_xact_lock(hashtext('MRPTABLE'))"
                           : "select pg_advisory_lock(hashtext('MRPTABLE'))",
             {});
        return !inTransaction;
    }
    // GET_LOCK waits up to 3600 seconds and returns 1 when granted, 0 on a timeout and NULL on an
    // error. NULL reads as 0, so the test against 1 catches both failures.
    if (IsMariaDb(kind)) {
        // MariaDB's named locks are server-wide: name the lock after the database, whose
        // MRPTABLE it guards, so projects on one server do not wait for each other.
        if (FirstNumber("select GET_LOCK(concat(database(), '.MRPTABLE'), 3600)", {}) != 1)
            throw Exception("Another MRP run holds MRPTABLE");
        return true;
    }
    return false;
}

void TMRPRun::Unlock() {
    const std::string kind = LowerCase(gf().dbase);
    if (IsPostgres(kind)) Open("select pg_advisory_unlock(hashtext('MRPTABLE'))", {});
    else if (IsMariaDb(kind)) FirstNumber("select RELEASE_LOCK(concat(database(), '.MRPTABLE'))", {});
}

void TMRPRun::RunMRP() {
    // The texts are read before the lock is taken, so a missing element leaves nothing to release.
    // The stages after that depend on each other: the nettings read the rows Explode inserted, and
    // WriteBack stores the records the nettings built.
    ReadTexts();
    const bool release = Lock();
    try {
        Explode();
        FirstNetting();
        SecondNetting();
        WriteBack();
    } catch (const std::exception&) {
        try {
            if (release) Unlock();
        } catch (const std::exception&) {
            // The run's own error is the one its caller must hear; a lost connection has
            // released the lock with itself.
        }
        throw;
    }
    if (release) Unlock();
}

// ---- Explosion

void TMRPRun::Explode() {
    Trace("st - " + gf().FindAndReplace(gf().DbDateString, ":value", gf().ConvertToDBDateTime(gf().dbase, StartDate)));
    Trace("ed - " + gf().FindAndReplace(gf().DbDateString, ":value", gf().ConvertToDBDateTime(gf().dbase, EndDate)));
    struct Demand {
        TDateTime date;
        double qty;
        std::string item, bomid;
    };
    std::vector<Demand> demands;
    {
        auto ds = Open("Select * from Demand where DemandDate between :st and :ed and demandqty > 0",
                       {{Date(StartDate), "d"}, {Date(EndDate), "d"}});
        const bool withBom = HasColumn(*ds, "bomid");
        for (; !ds->eof(); ds->next())
            demands.push_back({DateAt(*ds, "DemandDate"), NumberAt(*ds, "demandqty"), TextAt(*ds, "itemid"),
                               withBom ? TextAt(*ds, "bomid") : std::string()});
        for (Demand& d : demands) {
            if (withBom || d.qty == 0) continue;
            Trace("i - " + d.item);
            const auto master = Open("Select Bomid from BOMMaster where itemid = :i", {{d.item, "n"}});
            d.bomid = master->eof() ? "" : TextAt(*master, master->Q().Field(0).name);
        }
    }
    Trace(">>Firing Sql - Delete from MRPTABLE");
    Run("Delete from MRPTABLE", {});
    // The ids record the explosion order, in which a parent's row precedes its components.
    // SecondNetting sorts by them and depends on that order.
    MRPTableId = 1;
    for (const Demand& d : demands) {
        if (d.qty == 0) continue;
        BOMId = d.bomid;
        // An item without a bill has nothing to plan.
        if (Trim(BOMId).empty()) continue;
        Trace("bomid - " + BOMId);
        Trace("connectno - " + IntToStr(gf().SesCount));
        const auto bom = Open(LoadBOMSQL, {{BOMId, "n"}, {IntToStr(gf().SesCount), "n"}});
        for (bool top = true; !bom->eof(); bom->next(), top = false) {
            const int level = static_cast<int>(NumberAt(*bom, "mlevel"));
            const double bomqty = NumberAt(*bom, "bomqty");
            const int lead = static_cast<int>(NumberAt(*bom, "leadtime"));
            TDateTime reqdate;
            double demandqty;
            if (top) {
                reqdate = d.date;
                demandqty = d.qty;
                // Slot 0 belongs to the top line. Assigning one entry also drops the levels left
                // by the previous demand's bill.
                ReqDateList.assign(1, reqdate - lead);
                QtyList.assign(1, demandqty);
            } else {
                // A line at level n takes its parent's figures from slot n - 2 and stores its own
                // in slot n - 1. Say the top line needs 10 on day 100 with a lead time of 5: slot
                // 0 holds day 95 and 10. A level 2 line with bomqty 3 and lead time 2 is then
                // required on day 95 in quantity 30, and slot 1 gets day 93 and 30.
                if (level < 2 || static_cast<std::size_t>(level - 2) >= QtyList.size()) ImproperTree();
                reqdate = ReqDateList[static_cast<std::size_t>(level - 2)];
                demandqty = QtyList[static_cast<std::size_t>(level - 2)] * bomqty;
                SetOrAppend(ReqDateList, level - 1, reqdate - lead);
                SetOrAppend(QtyList, level - 1, demandqty);
            }
            Trace(">>Posting To MRP Table " + TextAt(*bom, "itemid") + " BOM Qty " + Number(bomqty));
            Run("insert into MRPTABLE (mrptableid, itemid, bomqty, finalqty, bomtreeid, reqdate, plandate, Demandqty,"
                " mlevel) values (:id, :itemid, :bomqty, 0, :bomtreeid, :reqdate, :plandate, :demandqty, :mlevel)",
                {{IntToStr(MRPTableId++), "n"}, {TextAt(*bom, "itemid"), "n"}, {Number(bomqty), "n"},
                 {TextAt(*bom, "bomtreeid"), "n"}, {Date(reqdate), "d"}, {Date(reqdate - lead), "d"},
                 {Number(demandqty), "n"}, {IntToStr(level), "n"}});
        }
    }
}

// ---- Nettings

void TMRPRun::FirstNetting() {
    IList.clear();
    BList.clear();
    const TDateTime noDate = EncodeDate(1900, 1, 1);
    TDateTime previous = noDate;
    long double item = 0;
    double available = 0, safe = 0, lot = 0;
    // The order groups an item's rows together and sorts them by date, which both the
    // change-of-item test below and ReNet's run over neighbouring records rely on.
    for (auto ds = Open("Select * from MRPTABLE order by ITEMID, REQDATE", {}); !ds->eof(); ds->next()) {
        const long double rowItem = NumberAt(*ds, "itemid");
        const std::string itemText = Number(static_cast<double>(rowItem));
        if (rowItem != item) {
            item = rowItem;
            previous = noDate;
            Trace("itemid - " + itemText);
            available = FirstNumber(StockSQL, {{itemText, "n"}});
            const auto params = Open(StockParamSQL, {{itemText, "n"}});
            safe = params->eof() ? 0 : NumberAt(*params, params->Q().Field(0).name);
            lot = params->eof() ? 0 : NumberAt(*params, params->Q().Field(1).name);
        }
        const TDateTime reqdate = DateAt(*ds, "reqdate");
        if (reqdate != previous) {
            // The first window of an item starts in 1900 and so takes in earlier receipts; rows
            // sharing a date skip the query, or the same receipts would be added twice.
            available += FirstNumber(SchRecSQL, {{itemText, "n"}, {Date(previous), "d"}, {Date(reqdate), "d"}});
            previous = reqdate;
        }
        TMRec rec;
        rec.AvlQty = available;
        const double demand = NumberAt(*ds, "demandqty");
        double net = demand - available;
        if (net > 0) {
            available = 0;
        } else {
            net = 0;
            available -= demand;
        }
        // The surplus of a rounded order serves the next row. With 30 available, a demand of 50
        // and a lot of 15, net is 20, the order would be 30 and 10 stays available; the record
        // keeps the unrounded 20.
        available += RoundUp(net, lot) - net;
        rec.Recid = static_cast<int>(NumberAt(*ds, "mrptableid"));
        rec.ItemId = rowItem;
        rec.FinalQty = net;
        rec.Safe = safe;
        rec.LSize = lot;
        rec.DemandQty = demand;
        BList.push_back(IList.size());
        IList.push_back(rec);
    }
}

// Nets again from one record to the last of its item, because a changed quantity here shifts what
// is available to the later dates.
void TMRPRun::ReNet(std::size_t from, double gross) {
    double available = IList[from].AvlQty;
    for (std::size_t j = from; j < IList.size() && IList[j].ItemId == IList[from].ItemId; ++j) {
        TMRec& r = IList[j];
        r.AvlQty = available;
        // The order covers the demand and restores the safety stock, then is rounded to the
        // multiple. Gross 30, safety 5, available 10 and a multiple of 10 give 25, rounded to 30,
        // and 10 is carried on.
        r.FinalQty = RoundUp(std::max(gross + r.Safe - available, 0.0), r.LSize);
        r.DemandQty = gross;
        available += r.FinalQty - gross;
        // Later records keep their own demand as gross. The value fetched from the next item's
        // first record is never used, as the loop condition stops there.
        if (j + 1 < IList.size()) gross = IList[j + 1].DemandQty;
    }
}

void TMRPRun::SecondNetting() {
    // BList then lists records in the order of the query below, so row k of the result and
    // BList[k] are the same MRPTABLE row.
    std::sort(BList.begin(), BList.end(), [this](std::size_t a, std::size_t b) { return IList[a].Recid < IList[b].Recid; });
    QtyList.clear();
    std::size_t k = 0;
    for (auto ds = Open("Select * from MRPTABLE order by MRPTABLEID", {}); !ds->eof(); ds->next(), ++k) {
        const int level = static_cast<int>(NumberAt(*ds, "mlevel"));
        if (level <= 1) {
            ReNet(BList[k], NumberAt(*ds, "demandqty"));
            QtyList.clear();
        } else {
            if (static_cast<std::size_t>(level - 2) >= QtyList.size()) ImproperTree();
            // The parent's row came earlier, so its slot already holds a final quantity after
            // netting: with bomqty 2 and a parent's final 30, the component's gross is 60.
            ReNet(BList[k], NumberAt(*ds, "bomqty") * QtyList[static_cast<std::size_t>(level - 2)]);
        }
        SetOrAppend(QtyList, level - 1, IList[BList[k]].FinalQty);
    }
}

// avlqty is what was available before the row's own demand, and actualqty is the gross demand of
// the last netting, which may differ from the demandqty stored by Explode.
void TMRPRun::WriteBack() {
    for (std::size_t k = 0; k < BList.size(); ++k) {
        const TMRec& r = IList[BList[k]];
        Run("update MRPTABLE set finalqty = :f, avlqty = :a, actualqty = :q where mrptableid = :id",
            {{Number(r.FinalQty), "n"}, {Number(r.AvlQty), "n"}, {Number(r.DemandQty), "n"}, {IntToStr(r.Recid), "n"}});
    }
}

}  // namespace kv
