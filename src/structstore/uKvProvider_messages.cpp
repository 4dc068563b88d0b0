// Messages between the users of a project: one "kvmessage" row per message and
// recipient; a message to several recipients shares a group id, and its first row
// carries the whole recipient list.
//
//   MessageSent ──one row per recipient, all in one transaction──▶ kvmessage
//   GetAllMessages(R|S|D) ──count (first page), page──▶ <root total_rows><row_R>…</row_R></root>
//   MessageDelete ──fromstatus / tostatus + 1 (the user's own rows)──▶ rows deleted twice by both sides
//                 ──▶ kvmessage_archive
//
// Each operation answers its own errors instead of raising. Message and group ids are
// bound as numbers; the user name and a search text reach SQL through the quoting helper.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// The children of a listed message, each with the column it is read from.
const std::pair<const char*, const char*> kListed[] = {
    {"msgid", "msgid"},           {"groupid", "groupid"},   {"upddatetime", "upddatetime"},
    {"fromwhom", "fromwhom"},     {"towhom", "towhom"},     {"fromstatus", "fromstatus"},
    {"tostatus", "tostatus"},     {"read", "readstatus"},   {"message", "message"},
};

// Every recipient of a ";" list, trimmed; empty places name nobody.
std::vector<std::string> Recipients(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(';', start);
        std::string name = Trim(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!name.empty()) names.push_back(std::move(name));
        if (end == std::string::npos) return names;
        start = end + 1;
    }
}

// The error answer of the status changes, closed with a backslash as its readers expect.
std::string ErrorAnswer(const std::string& message) { return "<error>" + message + "<\\error>"; }

TXmlDocument NewRoot() {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->append_child("root");
    return doc;
}

}  // namespace

std::string TKvProvider::MessageId(const std::string& msgid) {
    const std::string id = Trim(msgid);
    if (!IsDigits(id)) throw Exception("Invalid message id \"" + msgid + "\": a whole number is expected.");
    return id;
}

// ---- Sending

void TKvProvider::WriteMessageRows(const std::string& fromwhom, const std::string& towhom,
                                   const std::string& msgstring) {
    const std::string list = Trim(towhom);
    const std::vector<std::string> recipients = Recipients(list);
    if (recipients.empty()) throw Exception("The message names no recipient.");
    const bool group = towhom.find(';') != std::string::npos;
    // A record id: unique across sessions and sites, so no two senders' groups share one.
    const std::string groupid = group ? IntToStr(dbm->Gen_id(dbm->Connection)) : "0";
    const std::string sent = DateTimeToStr(dbm->GetServerDateTime(), gf().FormatSettings);
    for (std::size_t k = 0; k < recipients.size(); ++k) {
        const std::string msgid = IntToStr(dbm->Gen_id(dbm->Connection));
        x->close();
        x->ClearEdit();
        x->Submit("msgid", msgid, "n");
        x->Submit("groupid", groupid, "n");
        x->Submit("fromwhom", fromwhom, "c");
        x->Submit("towhom", recipients[k], "c");
        x->Submit("message", msgstring, "c");
        x->Submit("upddatetime", sent, "c");
        for (const char* status : {"fromstatus", "tostatus", "readstatus"}) x->Submit(status, "0", "n");
        if (group && k == 0) x->Submit("towhoms", list, "c");
        x->AddOrEdit("kvmessage", "msgid =" + msgid);
    }
}

std::string TKvProvider::MessageSent(const std::string& fromwhom, const std::string& towhom,
                                     const std::string& msgstring) {
    // A message reaches all its recipients or none of them.
    std::string answer = "done";
    try {
        AllOrNothing([&] { WriteMessageRows(fromwhom, towhom, msgstring); });
    } catch (const Exception& e) {
        answer = e.Message();
    }
    x->close();
    return answer;
}

// ---- Lists

std::string TKvProvider::MessageList(const std::string& loc, const std::string& fs) const {
    const std::string s = gf().SQLLower, user = Quoted(LowerCase(gf().username));
    const std::string filter = fs.empty() ? "" : " AND " + Like("message", fs);
    const std::string rows =
        "SELECT msgid,groupid,fromwhom,towhom,fromstatus,tostatus,readstatus,message,upddatetime FROM KVMESSAGE ";
    const std::string eachRow =
        "SELECT msgid,groupid,fromwhom, towhom,fromstatus,tostatus,readstatus,message,upddatetime FROM KVMESSAGE ";
    const std::string order = " order by upddatetime desc";
    // A group message once, with its whole recipient list.
    const auto sentGroups = [&](const std::string& status) {
        return "SELECT msgid,groupid,fromwhom,towhoms towhom,fromstatus,tostatus,readstatus,message,upddatetime "
               "FROM KVMESSAGE WHERE " +
               s + "(FROMWHOM)=" + user + " AND FROMSTATUS = " + status +
               " AND GROUPID > 0 AND TOWHOMS IS NOT NULL " + filter + "UNION ";
    };
    if (loc == "R") return rows + "  WHERE " + s + "(TOWHOM)= " + user + " AND TOSTATUS = 0 " + filter + order;
    if (loc == "S")
        return sentGroups("0") + eachRow + "WHERE " + s + "(FROMWHOM)=" + user + " AND FROMSTATUS = 0 AND GROUPID = 0 " +
               filter + order;
    if (loc == "D")
        return sentGroups("1") + eachRow + "WHERE " + s + "(FROMWHOM)=" + user + " AND FROMSTATUS = 1 " + filter +
               "UNION " + eachRow + "WHERE " + s + "(TOWHOM)=" + user + " AND TOSTATUS = 1 " + filter + order;
    throw Exception("Unknown message list \"" + loc + "\": R, S or D is expected.");
}

TXmlDocument TKvProvider::GetAllMessages(const std::string& loc, const std::string& fs) {
    TXmlDocument doc = NewRoot();
    pugi::xml_node root = doc->document_element();
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    try {
        const std::string sql = MessageList(loc, fs);
        if (gf().pagination_pageno == 1) {
            ds->CDS->SetSql(dbm->ChangeSqlForPagination(sql, true));
            ds->open();
            gf().pagination_totalrows = gf().strtointz(ds->fieldbyname("recno")->value);
            ds->close();
        }
        const std::string page = dbm->ChangeSqlForPagination(sql, false);
        Trace("SQL:" + page);
        ds->CDS->SetSql(page);
        ds->open();
        Trace("Open Successfully");
        const std::string element = "row_" + loc;
        for (; !ds->eof(); ds->next()) {
            pugi::xml_node row = root.append_child(element.c_str());
            for (const auto& [child, column] : kListed)
                row.append_child(child).text().set(ds->fieldbyname(column)->value.c_str());
        }
        root.append_attribute("total_rows") = IntToStr(gf().pagination_totalrows).c_str();
    } catch (const Exception& e) {
        root.append_attribute("error") = e.Message().c_str();
    }
    ds->close();
    return doc;
}

// ---- One message

std::string TKvProvider::MessageQuery(const std::string& kind, const std::string& lower) {
    const std::string recipients =
        kind == "oracle" ? "decode(towhoms,'',towhom,towhoms)" : "COALESCE(NULLIF(towhoms,''),towhom)";
    return "select fromwhom, " + recipients + " tw  ,message from kvmessage where msgid=:msgid and :u in (" + lower +
           "(fromwhom), " + lower + "(towhom))";
}

TXmlDocument TKvProvider::GetMessage(const std::string& msgid) {
    TXmlDocument doc = NewRoot();
    pugi::xml_node root = doc->document_element();
    try {
        const std::string id = MessageId(msgid);
        x->close();
        x->SetSqlText(MessageQuery(Kind(), gf().SQLLower));
        x->AssignParam(0, id, "n");
        x->AssignParam(1, LowerCase(gf().username), "c");
        x->open();
        if (!x->isempty())
            for (const auto& [child, column] : {std::pair{"fromwhom", "fromwhom"}, {"towhom", "tw"}, {"message", "message"}})
                root.append_child(child).text().set(x->fieldbyname(column)->value.c_str());
    } catch (const Exception& e) {
        root.append_attribute("error") = e.Message().c_str();
    }
    x->close();
    return doc;
}

std::string TKvProvider::MessageSetReadStatus(const std::string& msgid) {
    try {
        ExecSQL("update kvmessage set readstatus=1 where msgid =:msgid and " + gf().SQLLower +
                    "(towhom)=" + Quoted(LowerCase(gf().username)),
                MessageId(msgid), "n", false);
        return "done";
    } catch (const Exception& e) {
        return ErrorAnswer(e.Message());
    }
}

std::string TKvProvider::MessageDelete(const std::string& msgid) {
    try {
        const std::string id = MessageId(msgid);
        x->close();
        x->SetSqlText("select groupid,towhom,fromwhom from kvmessage where msgid = :msgid");
        x->AssignParam(0, id, "n");
        x->open();
        const bool found = !x->isempty();
        const std::string groupid = found ? x->fieldbyname("groupid")->value : "0";
        const std::string towhom = found ? x->fieldbyname("towhom")->value : "";
        const std::string fromwhom = found ? x->fieldbyname("fromwhom")->value : "";
        x->close();
        const std::string user = LowerCase(gf().username);
        if (found && LowerCase(fromwhom) == user) {
            // The sender deletes a group message for all its recipients' rows at once; only
            // the sender's own rows, whatever another sender's group id may be.
            if (gf().strtoidz(groupid) == 0)
                ExecSQL("update kvmessage set fromstatus = fromstatus + 1 where msgid = :msgid", id, "n", false);
            else
                ExecSQL("update kvmessage set fromstatus = fromstatus + 1 where groupid = :groupid and " +
                            gf().SQLLower + "(fromwhom)=" + Quoted(user),
                        groupid, "n", false);
        } else if (found && LowerCase(towhom) == user) {
            ExecSQL("update kvmessage set tostatus = tostatus + 1 where msgid = :msgid", id, "n", false);
        }
        ExecSQL("insert into kvmessage_archive select * from kvmessage where fromstatus=2 and tostatus=2", "", "",
                false);
        ExecSQL("delete from kvmessage where fromstatus = 2 and tostatus =2", "", "", false);
        return "done";
    } catch (const Exception& e) {
        x->close();
        return ErrorAnswer(e.Message());
    }
}

}  // namespace kv
