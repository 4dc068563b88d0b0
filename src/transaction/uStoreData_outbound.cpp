// Outbound exchange rows: a transaction type marked for export ("o") in the
// schema's exchange settings gets one unsent row in the outbound table per stored
// record; the exchange program sends it and stamps "senton". A failure here is
// logged and does not stop the store.
//
//   IsOutboundTransType ──kvpexchange row "o"──▶ IsInsertToOutbound
//   InsertinOutboundTable ──unsent row?──▶ UPDATE username, modifiedon │ INSERT a new row
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStoreData.h"

namespace kv {

bool TStoreData::IsOutboundTransType(const std::string& transid) {
    if (!gf.kvpdataexchange) return false;
    TXDS q("StoreData_IsOutboundTransType", connection, &gf);
    q.Setbuffered(true);
    q.CDS->SetSql("select transid from " + CompanyName() + "kvpexchange where (transid = :tid) and (zuvinout = :zuvinout)");
    q.AssignParam(0, transid, "c");
    q.AssignParam(1, "o", "c");
    q.open();
    const bool found = !q.isempty();
    q.close();
    return found;
}

void TStoreData::InsertinOutboundTable(const std::string& transid, TRecordId recid) {
    const std::string table = CompanyName() + "outbound";
    try {
        TXDS q("StoreData_InsertinOutboundTable", connection, &gf);
        q.Setbuffered(true);
        q.CDS->SetSql("select outboundid from " + table + " where (transid = :tid) and (recordid = :rid) and (SentOn is NULL)");
        q.AssignParam(0, transid, "c");
        q.AssignParam(1, IdText(recid), "n");
        q.open();
        const std::string outboundid = q.isempty() ? "" : q.fieldbyname("outboundid")->value;
        q.close();
        TXDS mod("StoreData_InsertinOutboundTable_mod", connection, &gf);
        if (outboundid.empty()) {
            mod.Append(table);
            // Oracle has no generated key: the schema's sequence gives it.
            if (connection->DbType == "oracle") mod.Submit("outboundid", OutboundSequenceValue(), "n");
            mod.Submit("transid", transid, "c");
            mod.Submit("recordid", IdText(recid), "n");
            mod.Submit("username", UserName, "c");
        } else {
            mod.Edit(table, "outboundid = " + outboundid);
            mod.Submit("username", UserName, "c");
            mod.Submit("modifiedon", DateTimeToStr(Now(), gf.FormatSettings), "d");
        }
        mod.Post();
    } catch (const Exception& e) {
        gf.DoDebug().Log("\\uStoreData\\InsertinOutboundTable - " + e.Message());
        gf.DoDebug().Msg("   " + e.Message());
    }
}

std::string TStoreData::OutboundSequenceValue() {
    TXDS q("StoreData_OutboundSequence", connection, &gf);
    q.Setbuffered(true);
    q.CDS->SetSql("select " + CompanyName() + "outbound_seq.nextval as id from dual");
    q.open();
    const std::string id = q.fieldbyname("id")->value;
    q.close();
    return id;
}

}  // namespace kv
