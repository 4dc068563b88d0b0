// The built-in bulk jobs over the platform's queue tables: printing, mail, approval and
// the overdue workflow tasks.
//
//   BulkPrinting ──store, evaluator, job ids──▶ print-documents object.BulkPrint
//     └─ any error ──▶ errmsg (the object's ErrMsg counts only in a service run)
//   BulkEmail ──kvp_mailjobs (status 0)──▶ per row: the row's transaction (DbObjs, one set
//     per tstruct), the host's report, or the evaluator of before the run
//     ──PrepareMailNode──▶ SendMail ──▶ status 1 or 2, ERRORMESSAGE, senton, SchJobid
//     (a status that cannot be written is logged, and the loop goes on)
//   BulkApprove ──Kvp_BulkApproval (status 0)──┐
//   ActOnOverDue ──overdue kvtasks──────────────┴─▶ one TDbCall while the tstruct stays
//     ──load, validate, SetAction as the row's user──▶ save or map ──▶ row status 1 (or 2)
//     each row one unit: its own transaction, or a savepoint inside the caller's; a queue
//     row is marked by its tstruct, record and approver; a row that lost the caller's
//     transaction (a deadlock's victim on MariaDB) ends the run with that error, unmarked
//
// Every value of a row reaches SQL bound, and a failure text is cut to its column, so
// that recording a failure cannot fail too and leave the row waiting for ever.
#include <optional>

#include "actions/uDoCoreAction.h"
#include "engine/uWorkFlowRuntime.h"
#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

struct TDoCoreAction::TApprovalRow {
    std::string sname, recordid, user;
    int actno = 0, applevel = 0;
};

namespace {

std::string Column(TXDS& q, const char* name) { return q.fieldbyname(name)->value; }

std::optional<std::string> OptionalColumn(TXDS& q, const char* name) {
    if (TXField* f = q.findfield(name)) return f->value;
    return std::nullopt;
}

bool MySqlKind(const std::string& kind) { return kind == "mysql" || kind == "mariadb"; }

// The sent time and the scheduled job of a mail row, in the kind's own words.
std::string SentOnPart(const std::string& kind) {
    if (kind == "oracle") return ", senton = sysdate, SchJobid = :sj";
    if (kind == "ms sql") return ", senton = getdate(), SchJobid = :sj";
    if (MySqlKind(kind) || kind == "postgre") return ", senton = now() , SchJobid = :sj";
    return "";
}

std::string OverdueTasksSql(const std::string& kind) {
    if (MySqlKind(kind))
        return "select distinct(recordid) recid,sname,dueact,app_level,towhom from kvtasks where "
               "STR_TO_DATE(upddatetime,'%Y-%m-%d %H:%i:%s %p') <> dueby and status = 1 and dueby < now() ";
    if (kind == "ms sql")
        return "select distinct(recordid) recid,sname,dueact,app_level,towhom from kvtasks where "
               "convert(datetime, upddatetime, 120) <> dueby and status = 1 and dueby < GETDATE() ";
    if (kind == "postgre")
        return "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from kvtasks where "
               "cast(upddatetime as timestamp) <> dueby and status = 1  and dueby < now() ";
    return "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from kvtasks where "
           "TO_DATE(upddatetime,'dd-mm-yyyy hh24:mi:ss') <> dueby and status = 1  and dueby < sysdate ";
}

constexpr char kApprovalSavepoint[] = "kv_approval_row";

int IntOf(const std::string& text) {
    int value = 0;
    return TryStrToInt(Trim(text), value) ? value : 0;
}

}  // namespace

// The text masked, then cut as far as the column takes it (its declared width; all of it
// when the server gives none): an error text may quote a decrypted one, and no part of it
// may be left at the cut.
std::string FitToColumn(TDBManager& dbm, const std::string& table, const std::string& column,
                        const std::string& text) {
    std::unique_ptr<TXDS> probe = dbm.GetXDS();
    probe->SetSqlText("select " + column + " from " + table + " where 1=2");
    probe->open();
    const db::Query& q = probe->Q();
    const int index = q.FieldIndex(column);
    const int width = index < 0 ? 0 : q.Field(index).size;
    probe->close();
    const TDoDebug& log = dbm.gf->DoDebug();
    return width > 0 ? log.MaskedToWidth(text, width) : log.Masked(text);
}

std::string TDoCoreAction::BulkPrinting() {
    Error_msg.clear();
    Trace(" ");
    Trace("\\\\UDocoreAction\\Bulkprinting procedure starts");
    Trace(" ");
    Trace("Creating Printdocs");
    std::unique_ptr<TActionPrintDocs> pd;
    try {
        if (!ActionBindings().CreatePrintDocs) throw Exception("BulkPrint is not available yet");
        pd = ActionBindings().CreatePrintDocs();
        pd->Kvp = kvp;
        if (!ForKvService) {
            if (StoreData) {
                pd->storedata = StoreData;
                pd->validate = Validate;
            } else {
                pd->CallFromIview = true;
            }
        }
        pd->parser = CoreParser;
        pd->Transid = transid;
        pd->isScheduled = isScheduled;
        pd->ForKvService = ForKvService;
        pd->ForKvScript = ForKvScript;
        pd->ExJobId = jobid;
        pd->SchJobid = SchJobid;
        pd->OnAddExportJobsException = OnAddExportJobsException;
        pd->BulkPrint();
        if (ForKvService && !pd->ErrMsg.empty()) throw Exception(pd->ErrMsg);
        Trace("Destroying Printdocs");
        pd.reset();
    } catch (const std::exception& e) {
        TGeneralFunctions& g = gf();
        Trace(DateTimeToStr(Now(), g.FormatSettings) + "\\" + g.AppName + "\\" + g.username +
              "\\uDoCoreAction\\BulkPrinting - " + e.what());
        pd.reset();
        errmsg = e.what();
        Error_msg.clear();
    }
    Trace(" ");
    Trace("\\UDocoreAction\\\\Bulkprinting procedure ends");
    Trace(" ");
    return "";
}

void TDoCoreAction::BulkEmail() {
    Error_msg.clear();
    TOmbrinEVAL* const kept = CoreParser;
    CoreParser = nullptr;
    FreeDbObjs();
    xml.reset();
    mailnode = {};
    TXDS& q = Cxds();
    q.close();
    if (ForKvService && !ForKvScript) {
        q.CDS->SetSql("select * from kvp_mailjobs where status = 0  and jobid = :j");
        q.AssignParam(0, jobid, "c");
    } else {
        q.CDS->SetSql("select * from kvp_mailjobs where status = 0 order by jobdate");
    }
    try {
        q.open();
        for (; !q.eof(); q.next()) {
            try {
                jobid = Column(q, "jobid");
                const std::string trans = Trim(Column(q, "transid"));
                const std::string iview = Trim(Column(q, "iviewname"));
                if (!trans.empty()) {
                    CoreParser = nullptr;
                    LoadJobTransaction(trans, Column(q, "recordid"));
                } else if (!iview.empty()) {
                    stype = "iviews";
                    sName = iview;
                    Required(LoadIview, "LoadIview")(iview, CoreParser, &q, false);
                } else {
                    stype.clear();
                    sName.clear();
                    CoreParser = kept;
                }
                PrepareMailNode(q);
            } catch (const std::exception& e) {
                // The mail may have gone: only its status could not be written. A row whose
                // status can never be written stays due, and the next pass mails it again.
                mstatus = 2;
                errmsg = e.what();
                RecordItemFailure("\\uDoCoreAction\\BulkEmail - ", "the status of mail job " + jobid,
                                  [this] { UpdateMailJobStatus(); },
                                  "; the row stays due and is mailed again on a later pass");
                if (ForKvService && OnAddExportJobsException) OnAddExportJobsException(RecId, errmsg);
                Error_msg.clear();
            }
        }
    } catch (...) {
        cxds.reset();
        FreeDbObjs();
        CoreParser = kept;
        throw;
    }
    cxds.reset();
    FreeDbObjs();
    CoreParser = kept;
}

std::string TDoCoreAction::GetUserMailId(const std::string& uname) {
    if (!kvp->FieldFound("EmailPassword", "Kvusers")) kvp->CreateField("Kvusers", "EmailPassword", "c", 30, 0);
    std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
    x->SetSqlText("select Email,EmailPassword from Kvusers where username = :u");
    x->AssignParam(0, uname, "c");
    x->open();
    if (x->eof()) return "";
    const std::string email = Column(*x, "Email");
    const std::string password = Column(*x, "EmailPassword");
    TGeneralFunctions& g = gf();
    g.MailFrom = email;
    if (!email.empty() && !password.empty()) {
        g.MailUserId = email;
        g.MailPassword = password;
    }
    return Trim(email);
}

void TDoCoreAction::PrepareMailNode(TXDS& q) {
    Error_msg.clear();
    xml = std::make_unique<pugi::xml_document>();
    mailnode = xml->append_child("root");
    mailfrom.clear();
    if (const auto user = OptionalColumn(q, "mailfrom")) mailfrom = Trim(GetUserMailId(*user));
    if (mailfrom.empty()) mailfrom = GetUserMailId(gf().username);
    const auto add = [this](const char* name, const std::string& value) {
        mailnode.append_child(name).text().set(value.c_str());
    };
    add("mailfrom", mailfrom);
    add("mailto", Column(q, "mailto"));
    add("cc", Column(q, "mailcc"));
    add("subject", Column(q, "subject"));
    add("body", Column(q, "body"));
    add("attach", Column(q, "attachments"));
    add("msoutlook", "");
    add("edattach", Column(q, "attachments"));
    if (const auto renames = OptionalColumn(q, "attachrenamelist")) add("attachrenamelist", *renames);
    if (const auto bcc = OptionalColumn(q, "mailbcc")) add("bcc", *bcc);
    jobid = Column(q, "jobid");
    try {
        SendMail(mailnode);
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\PrepareMailNode - " + e.what());
        errmsg = e.what();
    }
    xml.reset();
    mailnode = {};
    sName.clear();
    stype.clear();
    UpdateMailJobStatus();
    if (!ForKvService) errmsg.clear();
}

void TDoCoreAction::UpdateMailJobStatus() {
    TDBManager& dbm = *kvp->dbm;
    const std::string sentOn = SentOnPart(dbm.Connection->DbType);
    std::unique_ptr<TXDS> x = dbm.GetXDS();
    x->SetSqlText("update KVP_MAILJOBS set status = :s, ERRORMESSAGE = :e" + sentOn + " where  jobid = :j");
    int p = 0;
    x->AssignParam(p++, IntToStr(mstatus), "n");
    x->AssignParam(p++, FitToColumn(dbm, "KVP_MAILJOBS", "ERRORMESSAGE", errmsg), "c");
    if (!sentOn.empty()) x->AssignParam(p++, SchJobid, "c");
    x->AssignParam(p, jobid, "c");
    x->execsql();
}

void TDoCoreAction::BulkApprove() {
    Error_msg.clear();
    Trace("BulkApprove begins");
    std::unique_ptr<TXDS> q = kvp->dbm->GetXDS();
    q->Setbuffered(true);
    q->CDS->SetSql("select * from Kvp_BulkApproval where status = 0  order by sname,recordid");
    q->open();
    RunApprovalRows(*q, true);
}

void TDoCoreAction::ActOnOverDue(const std::string& Transid) {
    Trace("ActOnOverDue begins");
    std::unique_ptr<TXDS> q = kvp->dbm->GetXDS();
    q->Setbuffered(true);
    std::string sql = OverdueTasksSql(kvp->dbm->Connection->DbType);
    const bool oneTstruct = !Trim(Transid).empty();
    if (oneTstruct) sql += " and sname = :t";
    q->CDS->SetSql(sql + " order by sname,recordid");
    if (oneTstruct) q->AssignParam(0, Transid, "c");
    q->open();
    RunApprovalRows(*q, false);
}

void TDoCoreAction::RunApprovalRows(TXDS& q, bool bulk) {
    TDBManager& dbm = *kvp->dbm;
    std::unique_ptr<TDbCall> engine;
    for (; !q.eof(); q.next()) {
        const TApprovalRow row{Column(q, "sname"), Column(q, bulk ? "recordid" : "recid"),
                               Column(q, bulk ? "PendingWith" : "towhom"), IntOf(Column(q, bulk ? "ActNo" : "dueact")),
                               IntOf(Column(q, "app_level"))};
        try {
            if (!engine || engine->transid() != row.sname) {
                engine.reset();
                Trace("Creating dbcall.");
                auto made = std::make_unique<TDbCall>();
                made->kvprovider = kvp;
                made->Dbm = &dbm;
                made->Settransid(row.sname);
                if (!made->StoreData) throw Exception("The structure " + row.sname + " is not found");
                made->CreateMapObjects();
                engine = std::move(made);
            }
            // A row is approved whole or not at all, also inside a caller's transaction,
            // which stays open for the rows after a failed one, unless the server ended it.
            db::RunAsOneUnit(*dbm.Connection->Link(), kApprovalSavepoint, [&] { ApproveRow(*engine, row, bulk); });
            Trace("Completed SetAction.");
        } catch (const std::exception& e) {
            const std::string message = e.what();
            gf().DoDebug().Log(gf().Kvp_logstr + (bulk ? "\\uDoCoreAction\\BulkApprove - " : "\\uDoCoreAction\\ActOnOverDue - ") +
                               message);
            Trace("Error in workflow process. " + message);
            // The caller's transaction is gone with every row before this one: a failure
            // mark would commit on its own, and the rows after it too.
            if (dbm.TransactionLost()) throw;
            if (bulk)
                RecordItemFailure("\\uDoCoreAction\\BulkApprove - ",
                                  "the failure of " + row.sname + " " + row.recordid,
                                  [&] { MarkApprovalRow(row, bulk, message); });
            Error_msg.clear();
        }
    }
}

void TDoCoreAction::LoadStoredAndValidate(TDbCall& engine, TRecordId id) {
    engine.LoadData(id);
    // The validation drops the loaded grid rows that a client did not send again; a job
    // sends none and means every row it loaded.
    engine.NewMaxRows = engine.maxrows;
    engine.ValidateData();
    if (!engine.ErrorStr.empty()) throw Exception(engine.ErrorStr);
}

void TDoCoreAction::ApproveRow(TDbCall& engine, const TApprovalRow& row, bool bulk) {
    // A zero code names no action: approving is what the first row of a run takes too.
    std::string action = row.actno == 0 ? "" : LowerCase(gf().GetWFString(row.actno));
    if (action.empty() || action == "approved") action = "approve";
    TWorkflowRuntime& flow = *engine.WorkFlow;
    flow.FUsername = row.user;
    flow.FUsergroup = GetUserGroup(row.user);
    Trace("Loading data. Recordid : " + row.recordid);
    if (bulk) engine.dataval = false;
    LoadStoredAndValidate(engine, gf().strtoidz(row.recordid));
    engine.Parser->OnSaveTrans = [&flow] { return flow.SaveTrans(); };
    Trace("Calling SetAction " + row.recordid);
    flow.SetAction(action, engine.Struct->PrimaryTable, row.sname, row.recordid, "", row.applevel, flow.EnblAppLevel,
                   false);
    if (!flow.ErrString.empty()) throw Exception(flow.ErrString);
    engine.Validate->FromMap = true;
    engine.Validate->Validation = true;
    engine.Validate->Loading = false;
    if (flow.ToBeSaved) {
        engine.CallFromSaveDataInWFAction = true;
        engine.SaveData();
        engine.CallFromSaveDataInWFAction = false;
    } else {
        engine.MapData();
    }
    if (!engine.ErrorStr.empty()) throw Exception(engine.ErrorStr);
    MarkApprovalRow(row, bulk, "");
}

// Status 1 (with the scheduled job of a queue row), or 2 with the failure's text. A queue
// row is found by its approver too: the rows of one record for two approvers each keep
// their own outcome. A done overdue task marks every queue row of its record.
void TDoCoreAction::MarkApprovalRow(const TApprovalRow& row, bool bulk, const std::string& failure) {
    TDBManager& dbm = *kvp->dbm;
    std::unique_ptr<TXDS> x = dbm.GetXDS();
    const std::string key = std::string(" where sname = :tid and recordid=:recid") + (bulk ? " and PendingWith=:pw" : "");
    int p = 0;
    if (!failure.empty()) {
        x->SetSqlText("update Kvp_BulkApproval set status=2, remarks = :rem " + key);
        x->AssignParam(p++, FitToColumn(dbm, "Kvp_BulkApproval", "remarks", failure), "c");
    } else if (bulk) {
        x->SetSqlText("update Kvp_BulkApproval set status=1, SchJobid=:sjobid" + key);
        x->AssignParam(p++, SchJobid, "c");
    } else {
        x->SetSqlText("update Kvp_BulkApproval set status=1" + key);
    }
    x->AssignParam(p++, row.sname, "c");
    x->AssignParam(p++, row.recordid, "n");
    if (bulk) x->AssignParam(p, row.user, "c");
    x->execsql();
}

void TDoCoreAction::RecordItemFailure(const std::string& where, const std::string& what,
                                      const std::function<void()>& record, const std::string& afterwards) {
    try {
        record();
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + where + what + " could not be recorded: " + e.what() + afterwards);
    }
}

}  // namespace kv
