// Deferred automatic numbers. While a save runs in the deferred mode the store writes
// memory numbers (0001005) and queues one record per number in the session's
// AutoGenData; when the save ends the engine hands each record here, which draws the
// real number under the counter's lock and writes it over the memory number.
//
//   TAutoGenRec "auto" ──GetDeferredLastNo──▶ counter of the active row or the prefix
//                      └─ prefix field ──GetPrefixFieldValue──▶ counter per prefix value
//   TAutoGenRec "dep"/"refresh" ──GetParentAutoValue──▶ the value of an earlier record
//   value ──▶ UPDATE of the stored row
#include "expr/UParse.h"
#include "expr/uAutoGenCounter.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// Deferred numbers always come from the standard table, whatever the form named.
const char kSequenceTable[] = "SEQUENCE";

}  // namespace

TXDS& TEVAL::AutoGenDataset(std::unique_ptr<TXDS>& ds, TKvProvider& kvp) {
    ds = kvp.dbm->GetXDS(std::move(ds));
    return *ds;
}

void TEVAL::AutoGenPost(TAutoGenRec& arec, TKvProvider& kvp) {
    autorec = &arec;
    const std::string value = arec.RType == "auto" ? GetDeferredLastNo(arec, kvp) : GetParentAutoValue(arec);
    // The memory number stays rather than an empty one taking its place.
    if (value.empty())
        throw EDatabaseError("Automatic number could not be generated for " + arec.FieldName +
                             ": no number was given");
    arec.Value = value;
    TXDS& mod = AutoGenDataset(ModTable, kvp);
    mod.Edit(arec.Schema + arec.TableName, arec.TableName + "id=" + IntToStr(arec.RecordId));
    mod.Submit(arec.FieldName, value, "c");
    mod.Post();
}

std::string TEVAL::GetDeferredLastNo(TAutoGenRec& gen, TKvProvider& kvp) {
    // The counter of a prefix value is made when its first number is drawn, that is here.
    if (!gen.PrefixField.empty()) return GetPrefixFieldValue(gen, kvp);
    const TAutoGenCounter counter(gf, kvp.dbm->Connection);
    const std::string table = UpperCase(gen.Schema) + kSequenceTable;
    std::string where = counter.Lower("TRANSTYPE") + " = " + counter.LowerLiteral(gen.Transid) + " and " +
                        counter.Lower("FIELDNAME") + " = " + counter.LowerLiteral(gen.FieldName);
    where += gen.Active ? " and ACTIVESEQUENCE = 'T'" : " and " + counter.Lower("prefix") + " = " +
                                                            counter.LowerLiteral(gen.Prefix);
    TXDS& q = AutoGenDataset(QSeq, kvp);
    TCounterRow row;
    const bool found = counter.Read(q, counter.Select(table, where, true), row);
    q.close();
    if (!found) return "";
    const int digits = row.NoOfDigits.empty() ? 0 : StrToInt(row.NoOfDigits);
    counter.Advance(AutoGenDataset(ModTable, kvp), table, where, row.LastNo);
    return TAutoGenCounter::Number(gen.Prefix, row.LastNo, digits);
}

std::string TEVAL::GetPrefixFieldValue(TAutoGenRec& gen, TKvProvider& kvp) {
    TDBManager& dbm = *kvp.dbm;
    const TAutoGenCounter counter(gf, dbm.Connection);
    const TPrefixRule rule = TAutoGenCounter::ParsePrefixRule(gf, ":" + gen.PrefixField);
    const TDynamicDraw drawn = counter.DrawDynamic(
        AutoGenDataset(QSeq, kvp), AutoGenDataset(ModTable, kvp), UpperCase(gen.Schema) + kSequenceTable,
        rule.Transid.empty() ? gen.Transid : rule.Transid, rule.Field.empty() ? gen.FieldName : rule.Field,
        gen.Prefix, rule, 0, true, true, [&dbm] { return dbm.Gen_id(dbm.Connection); },
        "\\uParse\\GetPrefixFieldValue");
    return drawn.Prefix.empty() ? "" : TAutoGenCounter::Number(gen.Prefix, drawn.LastNo, drawn.Digits);
}

std::string TEVAL::GetParentAutoValue(const TAutoGenRec& gen) const {
    if (!gf.AutoGenData) return "";
    for (const auto& rec : *gf.AutoGenData)
        if (rec->Transid == gen.ParentTransid && rec->FieldName == gen.ParentFldName) return rec->Value;
    return "";
}

}  // namespace kv
