// The run of the e-mail action: its settings, the mail document and the five ways of
// sending.
//
//   SendEMail ──▶ checkForEmailTables ─▶ StoreEmailDetails
//     ──guarded: GetMailDataFromVars ─▶ OpenMailDataCDS(name) ─▶ GetMailDetails (the way)
//     ──▶ UpdateMailDetails(the run's error or "") ──▶ raise "Error in SendEMail-…" on error
//
// A setting is read from the variables first, then from the definition row, as written:
// only the way (EMailWhat) is compared lower-cased, so filters, SQL literals and parameter
// values keep their case.
#include "documents/uSendEMail.h"

#include <algorithm>

#include "documents/uDefinitionSettings.h"
#include "engine/uWorkFlow.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

// The settings, in the order they are read and registered.
const std::vector<std::string> kSettingNames = {"EMailWhat",      "EMailTransid",   "EMailFilterString",    "EMailPrintFormNames",
                                     "EMailIVIewName", "EMailParams",    "EMailSQLText",         "EMailTo",
                                     "EMailCC",        "EMailBCC",       "EMailSubject",         "EMailAttachment",
                                     "EMailBodyText",  "EMailMSOutLook", "EMailAttachRenameList"};

// The rows of a dataset: a buffered one keeps them in its client copy.
const db::Query& Rows(const TXDS& ds) { return ds.buffered() ? *ds.CDS : ds.Q(); }

}  // namespace

TSendEMail::TSendEMail(TKvProvider& KvPro) : Kvp(&KvPro) {
    sxds = Kvp->dbm->GetXDS();
    // Buffered, so Rows reads this dataset from its client copy and SendMailFromSql sets its
    // statement through CDS.
    sxds->Setbuffered(true);
    dxds = Kvp->dbm->GetXDS();
}

TSendEMail::~TSendEMail() {
    // mxds is created only by OpenMailDataCDS, so it is still null after a run without a
    // definition name.
    if (mxds) mxds->close();
    if (sxds) sxds->close();
    ClearDbObjs();
    // The report drops its selection tables as it goes, on the session's connection.
    iview.reset();
    if (dxds) dxds->close();
}

TGeneralFunctions& TSendEMail::gf() const { return *Kvp->dbm->gf; }
void TSendEMail::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }
void TSendEMail::LogError(const std::string& where, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + where + message);
}
// MariaDB takes the MySQL texts.
std::string TSendEMail::DbKind() const { return WorkflowDbKind(*Kvp); }

// Made for use inside a throw: it logs, traces and returns the bare message, which the caller
// wraps in a new Exception. Nested steps each call it, so a failure in DispatchMail during the
// "general" way is logged there, again in SingleMail and again in GetMailDetails, with the text
// unchanged. Only SendEMail puts a prefix before it.
std::string TSendEMail::Failed(const std::string& logLine, const std::string& traceLine,
                               const std::exception& e) const {
    const std::string message = e.what();
    LogError(logLine, message);
    Trace(traceLine + message);
    return message;
}

TOmbrinEVAL& TSendEMail::Main() const {
    if (!MainParser) throw Exception("The host evaluator MainParser is not set");
    return *MainParser;
}

// ---- The run

std::string TSendEMail::SendEMail(const std::string& EMailDefName) {
    Trace("Executing SendEMail...");
    b_Failed = false;
    checkForEmailTables();
    DefName = EMailDefName;
    NowStringId = gf().NowString();
    // Only a run started from a transaction takes the host's record here. SendMailForRecord later
    // overwrites both fields with those of each row.
    if (StructType == "t") {
        v_Transid = StructName;
        v_Recordid = Recordid;
    }
    // The run row is written before the guarded part, so that a run whose settings cannot even be
    // read still has a row for UpdateMailDetails to complete.
    StoreEmailDetails();
    std::string message;
    bool failed = false;
    try {
        GetMailDataFromVars();
        if (!EMailDefName.empty()) {
            // Set only when a name is given. With an empty name GetMailValue passes no definition
            // row and the ways skip RegisterMailDataVars, so the settings come from the variables
            // alone.
            FromDef = true;
            OpenMailDataCDS(EMailDefName);
        }
        GetMailDetails();
    } catch (const std::exception& e) {
        // The failure is kept rather than raised at once, because the run row must get its outcome
        // first.
        failed = true;
        message = e.what();
    }
    // A failure without a text must not be recorded as a success.
    if (failed && message.empty()) message = "Unknown error";
    UpdateMailDetails(message);
    if (failed) {
        LogError("\\uSendEMail\\SendEMail - ", message);
        Trace("Error in SendEMail-" + message);
        throw Exception("Error in SendEMail-" + message);
    }
    Trace("SendEMail ends.");
    return "";
}

// ---- Settings

void TSendEMail::GetMailDataFromVars() {
    Trace("Registering email data from variables.");
    defsettings::CollectGivenVars(Main(), kSettingNames, ScriptVars);
}

void TSendEMail::OpenMailDataCDS(const std::string& name) {
    Trace("Fetching email data from table...");
    mxds = Kvp->dbm->GetXDS();
    mxds->Setbuffered(true);
    // The name is bound: it is data, whatever it holds.
    mxds->CDS->SetSql(
        "select EMailWhat,EMailTransid,EMailFilterString,EMailPrintFormNames,EMailIVIewName,EMailParams,"
        "SQL_editor_EMailSQLText as EMailSQLText,EMailTo,EMailCC,EMailBCC,EMailSubject,EMailAttachment,"
        "EMailBodyText,EMailMSOutLook,EMailAttachRenameList from EmailDef where " +
        gf().SQLLower + "(EMailDefName)=:n");
    // Lower-cased to match the lowered column in the statement. If several definitions match, only
    // the first row is read.
    mxds->AssignParam(0, LowerCase(name), "c");
    mxds->open();
    if (mxds->eof()) throw Exception("Specified EMailDefName " + name + " is not found");
    Trace("OpenMailDataCDS ends.");
}

std::string TSendEMail::GetMailValue(const std::string& name) {
    return defsettings::SettingValue(gf().DoDebug(), ScriptVars, FromDef ? mxds.get() : nullptr, name);
}

// Wherever it is used it runs before RegisterRowVars and RegisterScriptVars. Keep that order,
// definition, row, given variables: it lets the variables given to the run override the
// definition.
void TSendEMail::RegisterMailDataVars(TOmbrinEVAL& parser) {
    defsettings::RegisterDefinitionColumns(mxds.get(), kSettingNames, parser);
}

void TSendEMail::RegisterScriptVars(TOmbrinEVAL& parser) { defsettings::RegisterGivenVars(ScriptVars, parser); }

// Splits EMailParams into variables of the main evaluator. "p1(n)=5~p2=abc" registers p1 with type
// n and value "5", then p2 with the default type c and value "abc". A piece without "=" gets an
// empty value, and a value ends at a second "=".
void TSendEMail::RegisterMailParams() {
    const std::string params = GetMailValue("EMailParams");
    if (params.empty()) return;
    TOmbrinEVAL& p = Main();
    for (const std::string& piece : Pieces(params, '~')) {
        const std::size_t eq = piece.find('=');
        std::string name = piece.substr(0, eq);
        char type = 'c';
        if (const std::size_t open = name.find('('); open != std::string::npos) {
            if (open + 1 < name.size()) type = name[open + 1];
            name = name.substr(0, open);
        }
        std::string value;
        if (eq != std::string::npos) {
            const std::size_t second = piece.find('=', eq + 1);
            value = piece.substr(eq + 1, second == std::string::npos ? std::string::npos : second - eq - 1);
        }
        p.RegisterVar(name, type, value);
    }
}

// Registers each column of the current row under its own name. With StoreFieldDetails on it also
// collects the values, each led by "~": a row of 7 and Ann gives "~7~Ann". The text is cleared
// first even when nothing is collected, so it never mixes two rows.
void TSendEMail::RegisterRowVars(TOmbrinEVAL& parser, TXDS& row) {
    v_EMailDet.clear();
    const db::Query& rows = Rows(row);
    for (int i = 0; i < rows.FieldCount(); ++i) {
        const std::string name = rows.Field(i).name;
        const std::string value = row.fieldbyname(name)->value;
        parser.RegisterVar(name, row.GetFieldType(name)[0], value);
        if (StoreFieldDetails) v_EMailDet += "~" + value;
    }
}

std::vector<std::string> TSendEMail::Pieces(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        // An empty piece ends the list: "a~b" gives a and b, "a~~b" gives only a, and "~a" or an
        // empty text gives nothing. A trailing separator adds no piece.
        if (end == at) break;
        pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

// ---- The way of sending

void TSendEMail::GetMailDetails() {
    Trace("Getting mail details.");
    try {
        std::string what = LowerCase(GetMailValue("EMailWhat"));
        if (what.empty()) what = "general";
        if (what == "general") {
            SendMailGeneral();
        } else if (what == "form data") {
            SendMailFormData();
        } else if (what == "form data from sql") {
            // The empty name makes SendMailFromSql take its statement from EMailSQLText instead of
            // a report.
            SendMailFromSql("");
        } else if (what == "form data from iview" || what == "iview") {
            const std::string name = GetMailValue("EMailIviewName");
            if (name.empty()) throw Exception("Iview name is not found in definition");
            if (what == "iview")
                SendMailIview(name);
            else
                SendMailFromSql(name);
        }
    } catch (const std::exception& e) {
        throw Exception(Failed("\\uSendEmail\\GetMailDetails - ", "Error in GetMailDetails-", e));
    }
}

// ---- One mail

void TSendEMail::PrepareMailXml(TOmbrinEVAL& parser) {
    Trace("Preapring xml.");
    // A new document for each mail, so nothing carries over from the previous one. Values come
    // only from the given evaluator, so everything must be registered in it before this call.
    xml = std::make_unique<pugi::xml_document>();
    xml->load_string("<root></root>");
    pugi::xml_node root = xml->document_element();
    // "t" and "true" in any case become "True" in the document; every other value leaves the
    // element empty.
    const std::string outlook = LowerCase(parser.GetVarValue("EMailMSOutLook"));
    const std::pair<const char*, std::string> elements[] = {
        {"mailto", parser.GetVarValue("EMailTo")},
        {"cc", parser.GetVarValue("EMailCC")},
        {"subject", parser.GetVarValue("EMailSubject")},
        {"body", parser.GetVarValue("EMailBodyText")},
        {"attach", parser.GetVarValue("EMailAttachment")},
        {"msoutlook", outlook == "t" || outlook == "true" ? "True" : ""},
        {"edattach", parser.GetVarValue("EMailAttachment")},
        {"attachrenamelist", parser.GetVarValue("EMailAttachRenameList")},
        {"bcc", parser.GetVarValue("EMailBCC")},
    };
    for (const auto& [name, value] : elements) root.append_child(name).text().set(value.c_str());
}

// Needs the document built by PrepareMailXml, since the handler receives a node inside it. What
// the handler returns is not looked at: only an exception counts as a failed mail.
void TSendEMail::DispatchMail() {
    Trace("Sending mail.");
    try {
        const pugi::xml_node root = xml->document_element();
        if (CallServiceSendMail)
            Required(OnSendMailForService, "OnSendMailForService")(root);
        else
            Required(OnSendMail, "OnSendMail")(root);
    } catch (const std::exception& e) {
        throw Exception(Failed("\\uDoCoreAction\\SendMail - ", "Error in SendMail.", e));
    }
}

void TSendEMail::SetParserFor(TOmbrinEVAL& parser) {
    if (!OnSetParser) return;
    OnSetParser(&parser);
    // Set only after the host's handler has returned, so a switch that raised is not followed by a
    // reset.
    fParserSet = true;
}

void TSendEMail::ResetParser() {
    if (!fParserSet) return;
    // Cleared before the handler runs, so that a handler that raises is not called a second time
    // for the same switch.
    fParserSet = false;
    if (OnReSetParser) OnReSetParser();
}

void TSendEMail::WithParserSwitch(const std::function<void()>& mail) {
    fParserSet = false;
    try {
        mail();
    } catch (...) {
        ResetParser();
        throw;
    }
    // Outside the try on purpose: if the reset itself raises, the catch above does not run it
    // again.
    ResetParser();
}

void TSendEMail::SingleMail(const std::string& way, const std::function<void()>& mail) {
    // The way sets SuccLine to 1 only after its mail is dispatched, so a failure leaves the counts
    // at one line tried and none sent.
    CurLine = 1;
    try {
        mail();
    } catch (const std::exception& e) {
        StoreExceptionDetails(e.what());
        throw Exception(Failed("\\uSendEmail\\" + way + " - ", "Error in " + way + "-", e));
    }
}

// ---- The five ways

void TSendEMail::SendMailGeneral() {
    SingleMail("SendMailGeneral", [this] {
        WithParserSwitch([this] {
            TOmbrinEVAL& p = Main();
            if (FromDef) RegisterMailDataVars(p);
            RegisterScriptVars(p);
            // Built before SetParserFor, so the document holds the values as they were before the
            // host's handler ran. MailAboutRecord uses the opposite order.
            PrepareMailXml(p);
            SetParserFor(p);
            DispatchMail();
            SuccLine = 1;
        });
    });
}

void TSendEMail::SendMailFormData() {
    SingleMail("SendMailFormData", [this] {
        WithParserSwitch([this] {
            const std::string transid = GetMailValue("EMailTransid");
            const std::string filter = GetMailValue("EMailFilterString");
            // Must be set before MailAboutRecord, which takes its evaluator, store data and
            // validation from Dbobj.
            Dbobj = GetDbObj(transid);
            TOmbrinEVAL& p = *Dbobj->parser;
            if (FromDef) RegisterMailDataVars(p);
            const TRecordId recid = GetRecordIdForFilter(filter);
            LoadAndValidate(recid);
            MailAboutRecord(recid);
            SuccLine = 1;
        });
    });
}

void TSendEMail::SendMailFromSql(const std::string& iviewname) {
    Trace("Sending mail from sql");
    std::string sql;
    if (!iviewname.empty()) {
        sql = GetIviewSQL(iviewname);
        if (Trim(sql).empty()) throw Exception("Invalid iview name " + iviewname);
    } else {
        sql = GetMailValue("EMailSQLText");
        if (Trim(sql).empty()) throw Exception("EMailSQLText is empty.");
    }
    // The parameters are registered before the statement is filled, given its parameters and
    // opened.
    RegisterMailParams();
    sql = FillCompanyParams(sql);
    sxds->close();
    sxds->CDS->SetSql(sql);
    AssignSqlParams(*sxds);
    sxds->open();
    if (sxds->eof()) throw Exception("No data found in sql resultset");
    // Both columns are needed for a record run. With only one of them the rows are mailed from the
    // main evaluator and no transaction is loaded.
    const bool recordRun = HasColumn(*sxds, "EMailTransid") && HasColumn(*sxds, "recordid");
    SuccLine = 0;
    CurLine = 0;
    v_EMailDet.clear();
    bool failed = false;
    std::string lastError;
    // A failed row does not stop the others. With three rows of which the second fails, CurLine
    // ends at 3 and SuccLine at 2, and the second row's message is raised after the loop. If
    // several fail, the last message is the one raised.
    for (sxds->first(); !sxds->eof(); sxds->next()) {
        ++CurLine;
        try {
            if (recordRun) {
                SendMailForRecord(*sxds);
            } else {
                StoreFieldDetails = true;
                SendMailForRow(*sxds);
            }
            ++SuccLine;
        } catch (const std::exception& e) {
            failed = true;
            // Written inside the loop, while CurLine still points at the failed row.
            StoreExceptionDetails(e.what());
            lastError = Failed("\\uSendEmail\\SendMailFromSql - ", "Error in SendMailFromSql-", e);
        }
    }
    StoreFieldDetails = false;
    if (failed) throw Exception(lastError);
}

void TSendEMail::SendMailForRecord(TXDS& row) {
    WithParserSwitch([this, &row] {
        v_Transid = row.fieldbyname("EMailTransid")->value;
        v_Recordid = gf().strtoidz(row.fieldbyname("recordid")->value);
        Dbobj = GetDbObj(v_Transid);
        TOmbrinEVAL& p = *Dbobj->parser;
        if (FromDef) RegisterMailDataVars(p);
        // The row's columns are registered before the record is loaded; the given variables follow
        // only after it, in MailAboutRecord.
        RegisterRowVars(p, row);
        LoadAndValidate(v_Recordid);
        MailAboutRecord(v_Recordid);
    });
}

void TSendEMail::MailAboutRecord(TRecordId recid) {
    TOmbrinEVAL& p = *Dbobj->parser;
    RegisterScriptVars(p);
    if (OnSetStoreData) OnSetStoreData(Dbobj->sd.get(), Dbobj->val.get(), recid);
    // Calls to this method belong inside WithParserSwitch, which undoes the switch made here even
    // when the mail fails.
    SetParserFor(p);
    PrepareMailXml(p);
    // Stays on for the rest of the run, so later mails also go through OnSendMailForService.
    if (ForDeskTop) CallServiceSendMail = true;
    DispatchMail();
}

// Works on the main evaluator and never calls SetParserFor, so it needs no WithParserSwitch. Every
// row has the same columns, so each one registers the same names anew.
void TSendEMail::SendMailForRow(TXDS& row) {
    TOmbrinEVAL& p = Main();
    if (FromDef) RegisterMailDataVars(p);
    RegisterRowVars(p, row);
    RegisterScriptVars(p);
    PrepareMailXml(p);
    DispatchMail();
}

void TSendEMail::SendMailIview(const std::string& name) {
    // Its failures are written under the SQL way's name, as the error log has always read.
    SingleMail("SendMailFromSql", [this, &name] {
        TOmbrinEVAL& p = Main();
        if (FromDef) RegisterMailDataVars(p);
        RegisterMailParams();
        OpenIview(name, p);
        RegisterScriptVars(p);
        if (ForDeskTop) CallServiceSendMail = true;
        // The host gets this object after the report is opened and before the mail goes out, which
        // is when it can call AssignIviewProps to pass the report to the sender.
        if (OnSetIviewProps) OnSetIviewProps(this, name);
        PrepareMailXml(p);
        DispatchMail();
        SuccLine = 1;
    });
}

}  // namespace kv
