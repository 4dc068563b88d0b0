// The mail task, the message task and the scripts' "sendemail" event.
//
//   SendMail(n) ──SetMailVars──▶ host, port, sender? ──no──▶ "Authentication details …"
//     ──CreateMailSender──▶ prepared by stype ──SendMail(n)──▶ mstatus 1
//     any error ──▶ errmsg, mstatus 2, raised again; CoreParser back to the caller's
//
//   SendMessage(n) ──each group's members, each user──▶ kvusers (bound) ──▶ "msgs<groupno>"
//     ──INSERT with every value bound──▶ the rows of this call take one new msgno
//
// Message rows are numbered by the ids this call inserted rather than by their time, so
// another send within the same second keeps its own number.
#include <memory>
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

// Sends mails through a sender object obtained from ActionBindings and writes user messages as
// table rows. Both read the context held in the action object: stype, sName, RecId, the store and
// the current evaluator. DoSetStoreData and DoSetIviewProps fill parts of that context, so it has
// to be in place before a send. The two paths report failure differently: a mail leaves mstatus
// and errmsg behind and raises, while a message returns what LogError gives back.
constexpr char kNoMailAuth[] = "Authentication details for sending mail are not found";
constexpr char kNoMessageTable[] = "Message table not found.... cannot send message...";

[[noreturn]] void NotAvailable(const std::string& name) { throw Exception(name + " is not available yet"); }

// Raises when no factory is bound, so the caller does not go on with a null sender for that
// reason.
std::unique_ptr<TActionMailSender> NewMailSender() {
    if (!ActionBindings().CreateMailSender) NotAvailable("TXSMTP");
    return ActionBindings().CreateMailSender();
}

// The comma-separated entries of a list, trimmed, each one included.
std::vector<std::string> ListEntries(const std::string& list) {
    // Empty entries are kept: "a,,b" gives "a", "" and "b", and "a," gives "a" and "". A blank
    // list gives no entries at all, so the loops in SendMessage then do nothing.
    std::vector<std::string> entries;
    if (Trim(list).empty()) return entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // On the last entry comma is npos; the count is then larger than what is left, and substr
        // stops at the end of the text.
        entries.push_back(Trim(list.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return entries;
}

}  // namespace

// One set of bindings for the whole program, created on first use. A slot must be filled before
// the task that needs it runs, otherwise that task fails with a "not available yet" error.
TActionBindings& ActionBindings() {
    static TActionBindings bindings;
    return bindings;
}

std::string TDoCoreAction::SendMail(pugi::xml_node n) {
    Trace("Sending mail");
    Trace("Params : ");
    std::ostringstream xml;
    n.print(xml, "", pugi::format_raw);
    Trace(xml.str());
    errmsg.clear();
    // A report may bring its own evaluator during the send. Both ways out put this one back, so
    // the steps after the mail see the variables they had before it.
    TOmbrinEVAL* const callerParser = CoreParser;
    std::unique_ptr<TActionMailSender> smtp;
    try {
        TGeneralFunctions& g = gf();
        kvp->SetMailVars(n);
        // Lets the host fill in the sender and hand over the report's evaluator; a null answer
        // keeps the current one. It dereferences smtp, so the sender must exist before this is
        // called.
        const auto askReportParser = [&] {
            if (!AssignIviewProps) return;
            if (TOmbrinEVAL* parser = AssignIviewProps(*smtp)) CoreParser = parser;
        };
        // A report without a sender address takes it from the "email" variable of its own
        // evaluator. That is why the sender object is made here, ahead of the settings check, and
        // reused below.
        if (g.MailFrom.empty() && stype == "iviews") {
            smtp = NewMailSender();
            askReportParser();
            AssTStruct = smtp->AssTStruct;
            g.MailFrom = CoreParser->GetVarValue("email");
        }
        // Checked after the report had its chance to supply the address; host, port and address
        // must all be there.
        if (g.MailHost.empty() || g.MailPort.empty() || g.MailFrom.empty()) throw Exception(kNoMailAuth);
        if (!smtp) smtp = NewMailSender();
        const auto images = [this](const std::string& attached, const std::string& referred) {
            return GetImagesForAttachment(attached, referred);
        };
        // With another stype the sender gets no context from here and works from the node alone.
        const bool known = stype == "tstructs" || stype == "iviews" || stype == "listviews" || stype.empty();
        if (stype == "tstructs") {
            smtp->PrintDocs = TMailPrintDocs{StoreData, Validate, false, CoreParser, sName, ForKvScript, true};
            smtp->StructName = sName;
            smtp->StructType = "tstruct";
            smtp->OnGetImagesForAttachment = images;
        } else if (stype == "iviews" || stype == "listviews") {
            const bool report = stype == "iviews";
            // The host is asked here if the sender still has no evaluator, for instance because
            // the address was already known and the branch above was skipped.
            if (report && !smtp->Parser) askReportParser();
            smtp->PrintDocs = TMailPrintDocs{StoreData, Validate, StoreData == nullptr, CoreParser,
                                             report ? std::string() : transid, ForKvScript, false};
            if (report && StoreData) smtp->OnGetImagesForAttachment = images;
            smtp->StructName = sName;
            smtp->StructType = "iview";
            smtp->AssTStruct = AssTStruct;
        }
        if (known) {
            // Set after the branches because CoreParser may have been exchanged for the report's
            // evaluator in them.
            smtp->Kvpro = kvp;
            smtp->RecId = RecId;
            smtp->Parser = CoreParser;
            smtp->CurRowno = 0;
        }
        const std::string result = smtp->SendMail(n);
        Trace("Mail sent");
        Trace("");
        mstatus = 1;
        CoreParser = callerParser;
        return result;
    } catch (const std::exception& e) {
        CoreParser = callerParser;
        errmsg = e.what();
        mstatus = 2;
        Trace("Error while sending mail :" + errmsg);
        Trace("");
        // The text is raised again as the platform's Exception, after the evaluator, errmsg and
        // mstatus are in their final state.
        throw Exception(errmsg);
    }
}

// Builds one text, then sends it to each listed group and each listed user through sendTo. Errors
// do not leave this method: the caller gets "Done" or the text from LogError.
std::string TDoCoreAction::SendMessage(pugi::xml_node n) {
    Error_msg.clear();
    Trace("Executing Send Service");
    const std::string withdata = n.child("withdata").child_value();
    Trace("With Data " + withdata);
    try {
        std::string sname, recordid;
        if (withdata == "True" && stype == "tstructs") {
            sname = "t" + transid;
            // With a store the id of its last saved record is used; without one, the action's
            // RecId.
            recordid = StoreData ? std::to_string(StoreData->LastSavedRecordId) : RecId;
        } else if (withdata == "True" && stype == "iviews") {
            sname = "t" + transid;
            recordid = RecId;
        }
        Trace("Record ID " + recordid);
        TDBManager& dbm = *kvp->dbm;
        const TDateTime now = dbm.GetServerDateTime();
        Trace("System Date " + gf().ConvertToDBDateTime(dbm.Connection->DbType, now));
        const std::string groups = n.child("groups").child_value();
        const std::string users = n.child("users").child_value();
        Trace("Group " + groups);
        Trace("Users " + users);
        std::string message;
        const pugi::xml_node msg = n.child("msg");
        // A msg with child elements is put together from pieces, each followed by a blank; a piece
        // containing ":" goes through GetParamValue first. Plain text is taken as it stands, and a
        // missing msg gives an empty message.
        if (msg.first_child().type() == pugi::node_element) {
            for (pugi::xml_node part : ActionSteps(msg))
                for (pugi::xml_node piece : ActionSteps(part)) {
                    const std::string text = piece.child_value();
                    message += (text.find(':') != std::string::npos ? GetParamValue(text) : text) + " ";
                }
        } else {
            message = msg.child_value();
        }
        Trace("Message : " + message);

        std::unique_ptr<TXDS> x = dbm.GetXDS();
        std::unique_ptr<TXDS> post = dbm.GetXDS();
        // Inserts one row for the user into the table of the group the first kvusers row names.
        const auto sendTo = [&](const std::string& where, const std::string& value, bool everyRow) {
            x->close();
            // The column name comes from the two calls below, as a literal; the value being
            // searched for is bound.
            x->SetSqlText("select username,groupno from kvusers where " + where + " = :v");
            x->AssignParam(0, value, "c");
            x->open();
            // A group or user without a kvusers row is passed over without an error.
            if (x->eof()) return;
            // The group number names the table: only a whole number may.
            int groupno = 0;
            // The first row decides the table for all receivers of this call: groupno "7" leads to
            // "msgs7". Text that is no whole number and a missing table end in the same error.
            if (!TryStrToInt(Trim(x->fieldbyname("groupno")->value), groupno)) throw Exception(kNoMessageTable);
            const std::string table = "msgs" + IntToStr(groupno);
            if (!kvp->TableFound(table)) throw Exception(kNoMessageTable);
            std::vector<std::string> receivers;
            for (; !x->eof(); x->next()) {
                receivers.push_back(x->fieldbyname("username")->value);
                // A group collects each of its rows; for a single user the first row is enough.
                if (!everyRow) break;
            }
            // The rows of this call take one number; a row of another call keeps its own.
            post->SetSqlText("select coalesce(max(msgno),0)+1 as nextno from " + table);
            post->open();
            const std::string msgno = post->fieldbyname("nextno")->value;
            post->close();
            for (const std::string& receiver : receivers) {
                post->SetSqlText("insert into " + table +
                                 "(msgtime,msg,msgfrom,msgto,sname,recordid,msgno) values (:t,:m,:f,:o,:s,:r,:n)");
                // Parameters are assigned by position, so their order has to follow the
                // placeholders in the statement.
                post->AssignParam(0, DateTimeToStr(now, gf().FormatSettings), "d");
                post->AssignParam(1, message, "c");
                post->AssignParam(2, gf().username, "c");
                post->AssignParam(3, receiver, "c");
                post->AssignParam(4, sname, "c");
                post->AssignParam(5, recordid, "c");
                post->AssignParam(6, msgno, "n");
                post->execsql();
                post->close();
            }
        };
        for (const std::string& group : ListEntries(groups)) sendTo("usergroup", group, true);
        // An entry such as ":approver" is replaced by the value of that variable before the
        // lookup.
        for (const std::string& entry : ListEntries(users))
            sendTo("username", entry.rfind(':', 0) == 0 ? CoreParser->GetVarValue(entry.substr(1)) : entry, false);
        return "Done";
    } catch (const std::exception& e) {
        return LogError("SendMessage", e.what());
    }
}

void TDoCoreAction::SendEMail(const std::string& EMailDefName) {
    try {
        if (!ActionBindings().RunEMailDefinition) NotAvailable("TSendEMail");
        ActionBindings().RunEMailDefinition(*this, EMailDefName);
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoAction\\SendEMail - " + e.what());
        Trace("Error in sending mail. " + std::string(e.what()));
        throw Exception("Erron in sending mail. " + std::string(e.what()));
    }
}

// Makes a transaction the current context, so a following SendMail takes its "tstructs" branch.
// The store and validation object are kept as plain pointers and must stay alive while the action
// uses them; a null store leaves sName empty.
void TDoCoreAction::DoSetStoreData(TStoreData* sData, TValidate* sValidate, TRecordId sRecid) {
    StoreData = sData;
    Validate = sValidate;
    sName = sData ? sData->TransType() : std::string();
    stype = "tstructs";
    RecId = IntToStr(sRecid);
}

// Makes a report the current context. The callback is stored, not run: SendMail calls it once a
// sender exists.
void TDoCoreAction::DoSetIviewProps(std::function<TOmbrinEVAL*(TActionMailSender& smtp)> assign,
                                    const std::string& ivname) {
    AssignIviewProps = std::move(assign);
    stype = "iviews";
    sName = ivname;
}

}  // namespace kv
