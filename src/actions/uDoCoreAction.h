// src/actions/uDoCoreAction.h
//
// `TDoCoreAction`, the action engine object of one session. Here it runs the scheduled
// CSV upload job through which every import worker of the runner posts its staged rows:
//
//   worker ──GetUserGroup──▶ the user's groups "a,b" (KVUSERLEVELGROUPS)
//   worker ──DoCSVImportJob──▶ the job's rows of KvDataUploadJobs (user, "inprogress",
//     job id; all bound) ──for each row, in query order──▶ UploadJobSQLPost
//       ──▶ TImport.KestoSQLPost_C (the rows whose ThreadOrder is the worker's number)
//       ──success: the import's six counters added to the job's
//       └─failure: "@error*<message> in <tstruct>" into errmsg; the next row goes on
//   an access violation or a lost connection ends the job at once, raised to the worker
//
// The object belongs to one worker thread and takes no lock: the worker adds the
// counters to the runner's totals under the runner's lock.
#pragma once
#include <memory>
#include <string>

#include "expr/UOmbrinEVAL.h"
#include "runner/uMain.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"
#include "validation/uValidate.h"

namespace kv {

class TDoCoreAction : public TScheduledUpload {
public:
    explicit TDoCoreAction(TKvProvider& KvPro);
    ~TDoCoreAction() override;
    TDoCoreAction(const TDoCoreAction&) = delete;
    TDoCoreAction& operator=(const TDoCoreAction&) = delete;

    // The user's groups joined by "," in row order; "" when the user is in none.
    std::string GetUserGroup(const std::string& uname) override;
    // Posts the job's staged rows of this worker; results in errmsg, ErrInImport and Counters.
    void DoCSVImportJob() override;

    TKvProvider* kvp;                         // the session's store (lent)
    bool isCSVDataUpload = false;             // set while the upload job posts
    std::unique_ptr<TXDS> cxds, jxds, sjxds;  // work datasets of the jobs; cxds is gone after the upload job
    std::string Error_msg;                    // last error caught inside an operation
    std::string tempdatatablename;            // staging table of the upload job
    std::string ActJobId;                     // job id of the upload row being posted
    std::unique_ptr<TOmbrinEVAL> CoreParser;  // the object's own evaluator
    // The JSON result texts; a client closes them after reading.
    std::string fldnode, cmdnode, msgnode, formControlNode;
    TValidate* MainValidate = nullptr;  // the validation object of the last upload row
    bool ErrInImport = false;           // an upload row returned an error text
    bool ForKvImportFunc = false;       // the job belongs to the import-job runner

private:
    TGeneralFunctions& gf() const { return *kvp->dbm->gf; }
    void Trace(const std::string& line) const;
    // Posts one upload row; `error` receives "@error*…" when its posting failed.
    void UploadJobSQLPost(const std::string& sqltext, const std::string& transname, const std::string& groupfield,
                          const std::string& primaryfield, const std::string& sqlname, std::string& error);

    std::unique_ptr<TValidate> fUploadValidate;  // owns what MainValidate points to after a posting
};

}  // namespace kv
