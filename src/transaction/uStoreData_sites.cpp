// Site packets: a structure with a "sendtosite" field replicates each stored,
// deleted or cancelled transaction to the sites it names, one "SendPkts" row per
// target site; the exchange program sends them later.
//
//   SendToSites ──"*n" (sites 1..n) or "a,b,…"──▶ per site other than our own:
//       (modified: abandon unsent packets of the record) ──▶ INSERT SendPkts
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

std::string SyncAction(TSend op, bool newTrans) {
    if (op == TSend::DelTran) return "d";
    if (op == TSend::CancelTran) return "c";
    return newTrans ? "a" : "m";
}

}  // namespace

void TStoreData::SendToSites(TSend op) {
    std::string sites, sendTransid = fTransType;
    for (const auto& e : FieldList) {
        if (e->FieldName == "sendtosite") sites = e->Value;
        if (e->FieldName == "sendtransid") sendTransid = e->Value;
    }
    if (sites.empty()) return;
    const std::string action = SyncAction(op, NewTrans);
    std::vector<int> targets;
    if (sites[0] == '*') {
        const int count = StrToIntDef(sites.substr(1, 99), 0);
        for (int site = 1; site <= count; ++site) targets.push_back(site);
    } else {
        // A site that is not a number fails the store: its packets would go nowhere.
        const auto items = gf.SplitString(sites, ",");
        for (int i = 0; i < items->Count(); ++i) targets.push_back(StrToInt(Trim((*items)[i])));
    }
    for (int site : targets)
        if (site != fsiteno) AddSendPacket(site, action, sendTransid);
}

void TStoreData::AddSendPacket(int site, const std::string& action, const std::string& sendTransid) {
    TXDS& q = Dataset(qpkt, "qpkt");
    q.Setbuffered(false);
    if (!NewTrans) {
        q.close();
        q.SetSqlText("update sendpkts set status = 'abdn' where ((status = 'resend') or (status is null))"
                     " and recordid = :recid and tosite = :siteno and transid = :tid");
        q.AssignParam(0, IdText(LastSavedRecordId), "n");
        q.AssignParam(1, IntToStr(site), "n");
        q.AssignParam(2, fTransType, "c");
        q.execsql();
        q.close();
    }
    const PFieldRec pktid = GetFieldRec("kv_pktid", 1);
    const PFieldRec priorityEntry = GetFieldRec("kv_pktpriority", 1);
    std::string priority = priorityEntry ? Trim(priorityEntry->Value) : "";
    if (priority.empty() || priority == "0") priority = "99";
    q.Append("SendPkts");
    q.Submit("pktdate", gf.NowStringWithPriority(priority) + gf.LeftPad(IntToStr(site), gf.LenMaxSiteNo, '0'), "c");
    q.Submit("tosite", IntToStr(site), "n");
    q.Submit("transid", fTransType, "c");
    q.Submit("username", UserName, "c");
    q.Submit("action", action, "c");
    q.Submit("totransid", sendTransid, "c");
    q.Submit("recordid", IdText(LastSavedRecordId), "n");
    q.Submit("pktid", pktid ? pktid->Value : "", "c");
    q.Submit("pktpriority", priority, "n");
    q.Post();
    q.close();
}

}  // namespace kv
