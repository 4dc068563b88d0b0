// The scheduled CSV upload job of the runner's import workers.
#include "actions/uDoCoreAction.h"

#include "import/uImport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

std::string TDoCoreAction::GetUserGroup(const std::string& uname) {
    Trace("GetUserGroup begins");
    std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
    x->SetSqlText("Select usergroup from KVUSERLEVELGROUPS WHERE (USERNAME =:U)");
    x->AssignParam(0, uname, "c");
    x->open();
    std::string groups;
    for (; !x->eof(); x->next()) groups += x->fieldbyname("usergroup")->value + ",";
    x->close();
    if (!groups.empty()) groups.pop_back();
    Trace("GetUserGroup ends.");
    return groups;
}

void TDoCoreAction::DoCSVImportJob() {
    Error_msg.clear();
    isCSVDataUpload = true;
    // From here on the worker's logger writes error lines only because the worker marked
    // it for the fast import path as well.
    gf().DoDebug().isservice = true;
    const std::string table = ForKvImportFunc ? "KvImpDataUploadJobs" : "KvDataUploadJobs";
    TXDS& ds = Cxds();
    ds.close();
    // Bound, so that a quote in the user name or the job id is only data.
    ds.CDS->SetSql("select * from " + table + " where username = :u and status = :s and jobid = :j order by jobid");
    ds.AssignParam(0, gf().username, "c");
    ds.AssignParam(1, "inprogress", "c");
    ds.AssignParam(2, ImpJobid, "c");
    ds.open();
    // Without its row the job's staged rows stay unposted: the job must not end as a success.
    if (ds.eof())
        errmsg = "The job " + ImpJobid + " has no row in progress for user " + gf().username + " in " + table +
                 ": nothing was posted";
    for (; !ds.eof(); ds.next()) {
        try {
            // Copies: the dataset refills one field object on every fieldbyname.
            ActJobId = ds.fieldbyname("jobid")->value;
            const std::string transid = ds.fieldbyname("Ttransid")->value;
            tempdatatablename = ds.fieldbyname("temptablename")->value;
            const std::string script = ds.fieldbyname("selectscript")->value;
            const std::string primary = ds.fieldbyname("primaryfield")->value;
            const std::string group = ds.fieldbyname("groupfield")->value;
            std::string error;
            UploadJobSQLPost(script, transid, group, primary, "", error);
            if (!error.empty()) {
                ErrInImport = true;
                errmsg = error;
            }
        } catch (const Exception& e) {
            Error_msg = e.Message();
            if (IsAbnormalWorkerError(gf(), Error_msg)) throw Exception(Error_msg);
            errmsg = Error_msg;
            Error_msg.clear();
        }
    }
    ds.close();
    cxds.reset();
    isCSVDataUpload = false;
}

void TDoCoreAction::UploadJobSQLPost(const std::string& sqltext, const std::string& transname,
                                     const std::string& groupfield, const std::string& primaryfield,
                                     const std::string& sqlname, std::string& error) {
    error.clear();
    Error_msg.clear();
    if (Trim(sqltext).empty()) return;
    std::unique_ptr<TImport> imp;
    try {
        imp = std::make_unique<TImport>(kvp);
        imp->CSFList.Clear();
        imp->AsUserDefinedTask = true;
        fUploadValidate = std::make_unique<TValidate>(kvp);
        MainValidate = fUploadValidate.get();
        imp->MainValidate = MainValidate;
        imp->PrimaryId = 0;
        imp->SQLName = sqlname;
        imp->TempTableName = tempdatatablename;
        imp->ActJobId = ActJobId;
        imp->Start_ThreadID = Start_ThreadID;
        imp->KestoImportPath = KestoImportPath;
        imp->IgnoreFldException = IgnoreFldException;
        imp->OnlyAppend = OnlyAppend;
        imp->ImpProcessMode = ImpProcessMode;
        imp->ForKvImportFunc = ForKvImportFunc;
        imp->JobUniqueValues = JobUniqueValues;
        imp->ShareStoredMark = ShareStoredMark;
        imp->KestoSQLPost_C(sqltext, transname, groupfield, primaryfield, Start_ThreadID, End_ThreadID, "");
    } catch (const Exception& e) {
        Error_msg = e.Message();
        const std::string line = "\\uMain\\DoScheduledAction - Start_ThreadID:" + Start_ThreadID + "-" + Error_msg;
        gf().DoDebug().Log(line);
        Trace(line);
        if (IsAbnormalWorkerError(gf(), Error_msg)) throw Exception(Error_msg);
    }
    if (!Error_msg.empty()) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\SQLPost - " + Error_msg);
        error = "@error*" + Error_msg + " in " + transname;
        Error_msg.clear();
        return;
    }
    // Every row of the job adds its own: with two rows the first one's counts must not vanish.
    Counters.Add({imp->InsCnt, imp->UpdCnt, imp->InsCntWithErr, imp->UpdCntWithErr, imp->TotCnt, imp->FailedCount});
}

}  // namespace kv
