// The map object itself: its queries, the pending-posting list, the value helpers
// that the loading, submitting and writing steps share, and the trace of definitions
// and postings.
#include "transaction/uMDMap.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

TMDMap::TMDMap(TKvProvider& kvp) : kvp(kvp), gf(*kvp.dbm->gf) {}

TMDMap::~TMDMap() {
    for (auto* q : {&QUAL, &QUA, &w, &QTree, &QMaxMin, &QUS})
        if (*q) (*q)->close();
}

// Query objects are made on first use and serve every posting after it.
TXDS& TMDMap::Query(std::unique_ptr<TXDS>& q, const char* name) {
    if (!q) q = std::make_unique<TXDS>(name, kvp.dbm->Connection, &gf);
    q->close();
    return *q;
}

std::string TMDMap::DbKind() const { return LowerCase(kvp.dbm->Connection->DbType); }

void TMDMap::ClearDataList() { datalist.clear(); }

std::vector<pDef> TMDMap::GetDefList() const {
    std::vector<pDef> list;
    for (const auto& d : defs) list.push_back(d.get());
    return list;
}

void TMDMap::ShowDefList() {
    for (const auto& d : defs) {
        gf.DoDebug().Msg("Source Transid = " + d->Transid + ", SourceFrame=" + IntToStr(d->SourceFrame) +
                         ", Table=" + d->CompanyName + d->Table + ", Control=" + d->ControlField +
                         (d->Append ? ", Append" : "") + (d->Tree ? ", TreeUpdate" : ""));
        for (int k = 0; k < d->target.Count(); ++k)
            gf.DoDebug().Msg(d->target[k] + "=" + d->source[k] + " Datatype = " + TypeAt(d->TargetTypes, k) +
                             " dec = " + d->decs[k]);
    }
}

void TMDMap::ShowDataList(int i) {
    const TData& p = *datalist.at(i);
    gf.DoDebug().Msg(">>Posting MD Maps : ");
    gf.DoDebug().Msg("Select * from " + p.SQLString);
    for (int k = 0; k < p.target.Count(); ++k) gf.DoDebug().Msg(p.target[k] + "=" + p.value[k]);
}

// ---- Value helpers

std::string TMDMap::TypeAt(const std::string& types, int k) {
    return k < static_cast<int>(types.size()) ? std::string(1, types[k]) : "c";
}

std::string TMDMap::Unmarked(const std::string& value) {
    return value.rfind(kRemovedMark, 0) == 0 ? value.substr(sizeof(kRemovedMark) - 1) : value;
}

bool TMDMap::Marked(const std::string& value) { return value.rfind(kRemovedMark, 0) == 0; }

std::string TMDMap::FixedAmount(double amount, const std::string& decs) const {
    return FloatToStrF(amount, TFloatFormat::ffFixed, 15, StrToInt(decs), gf.FormatSettings);
}

std::string TMDMap::SqlNumber(const std::string& value) const {
    std::string literal;
    if (!gf.TrySqlNumber(value, literal)) throw EConvertError("'" + value + "' is not a valid number");
    return literal;
}

// A value as it stands in a target condition or statement. Numbers pass the session's
// number check and texts the kind's quoting helper, so that no value can change what
// the statement does.
std::string TMDMap::SQLValue(const std::string& value, const std::string& t) const {
    if (t == "n") return value.empty() ? "" : SqlNumber(value);
    if (t == "d")
        return gf.FindAndReplace(gf.DbDateString, ":value", gf.ConvertToDBDateTime(DbKind(), gf.strtodtz(value)));
    return gf.SqlTextLiteral(DbKind(), value);
}

double TMDMap::CompareValues(const std::string& a, const std::string& b, const std::string& t) const {
    if (t == "n")
        return StrToFloat(a.empty() ? "0" : a, gf.FormatSettings) - StrToFloat(b.empty() ? "0" : b, gf.FormatSettings);
    if (t == "d") return gf.strtodtz(a) - gf.strtodtz(b);
    return a < b ? -1 : (a == b ? 0 : 1);
}

}  // namespace kv
