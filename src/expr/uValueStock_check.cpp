// The stock check of one changed stock line: the stock up to the line's date with the
// change applied, then every later ledger row in date order, each stock rounded to the
// check's decimals. The first date on which the stock falls below zero is the answer.
//
//   item or location changed ──▶ single-date check of the old line taken back, then the new line
//   date changed             ──▶ two-date check (the early change from the earlier date,
//                                the late change from the first row of the later date)
//   otherwise                ──▶ single-date check of the difference
//
// Here a receipt is exactly "p", in SQL and in the row walk alike.
#include <functional>
#include <optional>

#include "expr/uCalcData.h"
#include "expr/uValueStock.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

namespace {

const char kShort[] = "Not enough stock on ";

}  // namespace

// One check: the line's item, location and direction, and the queries over its rows.
struct TValueStock::Check {
    TValueStock& vs;
    TGeneralFunctions& gf;
    TXDS& ds;
    std::string porm;
    double item = 0, loc = 0;

    double Round(double x) const { return gf.PRound(x, vs.csdec); }

    // Parameters by position: the item, the date and, when filtered, the location.
    void Open(const std::string& sql, TDateTime date) {
        ds.close();
        ds.SetSqlText(sql);
        ds.AssignParam(0, FloatToStr(item, gf.FormatSettings), "n");
        ds.AssignParam(1, DateParam(gf, date), "d");
        if (loc != 0) ds.AssignParam(2, FloatToStr(loc, gf.FormatSettings), "n");
        ds.open();
    }

    // The stock up to `date`; none when the ledger has no row for it.
    std::optional<double> SumUpTo(TDateTime date) {
        const std::string kind = LowerCase(gf.dbase);
        const std::string signedQty = kind == "access"   ? "iif(plusorminus='p',qty,-qty)"
                                      : kind == "oracle" ? "decode(plusorminus,'p',qty,-qty)"
                                                         : "case when plusorminus='p' then qty else -qty end";
        Open("Select sum(" + signedQty + ") from stockvalue where itemid=:i and docdate <= :d" +
                 (loc != 0 ? " and locid=:l" : "") + vs.CancelStr,
             date);
        std::optional<double> sum;
        if (!ds.eof() && ds.Q().FieldValue(0)) sum = NumberAt(ds, ds.Q().Field(0).name);
        ds.close();
        return sum;
    }

    double Apply(double s, double qty) const { return Round(porm == "p" ? s + qty : s - qty); }

    // Walks the rows after `date`, carrying the stock `s`; `beforeRow` may change it
    // before a row counts.
    using BeforeRow = std::function<double(double stock, TDateTime rowDate, const std::string& direction)>;
    std::string WalkAfter(TDateTime date, double& s, const BeforeRow& beforeRow) {
        Open("select * from stockvalue where itemid = :i and docdate > :d " +
                 std::string(loc != 0 ? "and locid=:l " : "") + vs.CancelStr + " order by  DOCDATE, DOCTIME",
             date);
        for (; !ds.eof(); ds.next()) {
            const std::string direction = TextAt(ds, "plusorminus");
            const TDateTime rowDate = DateAt(ds, "docdate");
            s = beforeRow(s, rowDate, direction);
            s = Round(direction == "p" ? s + NumberAt(ds, "qty") : s - NumberAt(ds, "qty"));
            if (s < 0) return kShort + ds.fieldbyname("docdate")->AsString();
        }
        return "T";
    }

    std::string SingleDate(double q, TDateTime date) {
        double s = Apply(SumUpTo(date).value_or(0), q);
        if (s < 0) return kShort + DateTimeToStr(date, gf.FormatSettings);
        return WalkAfter(date, s, [](double stock, TDateTime, const std::string&) { return stock; });
    }

    std::string TwoDate(double oldQty, double newQty, TDateTime oldDate, TDateTime newDate) {
        const bool later = newDate >= oldDate;
        const TDateTime early = later ? oldDate : newDate, late = later ? newDate : oldDate;
        const bool receipt = porm == "p";
        // The change from the early date and the one from the late date.
        const double q = receipt ? (later ? -oldQty : newQty) : (later ? oldQty : -newQty);
        const double z = receipt ? (later ? newQty : -oldQty) : (later ? -newQty : oldQty);
        const std::optional<double> sum = SumUpTo(early);
        double s = sum ? Round(*sum + q) : q;
        if (s < 0) return kShort + DateTimeToStr(early, gf.FormatSettings);
        bool pending = true;
        const std::string walked = WalkAfter(early, s, [&](double stock, TDateTime rowDate, const std::string& dir) {
            const bool due = receipt ? rowDate >= late
                                     : porm == "m" && ((rowDate == late && dir == "m") || rowDate > late);
            if (pending && due) {
                pending = false;
                stock = Round(stock + z);
            }
            return stock;
        });
        if (walked != "T") return walked;
        if (pending && Round(s + z) < 0) return kShort + DateTimeToStr(late, gf.FormatSettings);
        return "T";
    }
};

std::string TValueStock::CheckStock(const std::string& pitemid, const std::string& poldid, const std::string& docdate,
                                    const std::string& olddate, const std::string& porm, const std::string& pqty,
                                    const std::string& poldqty, const std::string& dec, const std::string& plocid,
                                    const std::string& poldlocid) {
    TGeneralFunctions& g = gf();
    const TFormatSettings& fs = g.FormatSettings;
    const double itemId = StrToFloat(pitemid, fs), oldId = StrToFloat(poldid, fs);
    const double qty = StrToFloat(pqty, fs), oldQty = StrToFloat(poldqty, fs);
    const double loc = g.strtofloatz(plocid), oldLoc = g.strtofloatz(poldlocid);
    const int decimals = dec.empty() ? 2 : StrToInt(dec);
    const TDateTime newDate = StrToDateTime(docdate, fs);
    const TDateTime oldDate = olddate.empty() ? newDate : StrToDateTime(olddate, fs);
    ReadCancelFilter();
    csdec = decimals;
    Check check{*this, g, *Dataset(work, "work"), porm, itemId, loc};
    if ((oldId != 0 && oldId != itemId) || (oldLoc != 0 && loc != 0 && oldLoc != loc)) {
        Check old{*this, g, *work, porm, oldId, oldLoc};
        const std::string result = old.SingleDate(0 - oldQty, oldDate);
        return result == "T" ? check.SingleDate(qty, newDate) : result;
    }
    if (!olddate.empty() && olddate != docdate) return check.TwoDate(oldQty, qty, oldDate, newDate);
    return check.SingleDate(qty - oldQty, newDate);
}

}  // namespace kv
