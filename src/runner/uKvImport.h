// src/runner/uKvImport.h
//
// The import-job runner: one import at the request of a script, on the caller's thread
// and session, with the job tables of its own.
//
//   KvImport(definition, file, user)
//     kind check ──▶ KvImpDataUploadJobs, KvImpFailedRecords, KvImpAppPing, kvimpjobs
//                    made when missing (errors only traced)
//     settings: the caller's variables of the fifteen names (ScriptVars)
//               ──▶ KvImpDef row registered in Mainparser ──▶ ScriptVars registered over it
//     StoreImpdetailsInJobTable ──▶ kvimpjobs row "inprogress", under the script's job
//                    id (shared by the script's imports) or, without one, a fresh id
//     statuses: only the job row still "inprogress"; the upload row is the job id's
//               and the staging table's, so each import of a script keeps its own
//     DoKestoImport: settings step + staging ──▶ workers started without pause
//                    ──▶ outcome, file moved, statuses ──▶ endtime
//
// The errors of the set-up (kind, definition, job row) reach the caller, which writes
// them to its error log; an error of the job itself ends in the job's statuses. The job
// error, counters and lock are this object's, handed to its own workers, so imports
// started by scripts on different threads never see each other's settings.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/StringList.h"
#include "runner/uImportJob.h"

namespace kv {

class TKvImport : public TImportJob {
public:
    explicit TKvImport(TKvProvider* KvPro);
    ~TKvImport() override;

    void KvImport(const std::string& KvImpDefName, const std::string& SourceFilePathAndName,
                  const std::string& KvImpUserName);

    // The settings names, in the order of the definition table's columns.
    static const std::array<const char*, 15> kSettingNames;

    TKvProvider* kvprovider;  // the caller's (not owned)
    TStringList ScriptVars;
    bool FromDef = false;
    std::string DefName;
    std::string ImpUsername;
    std::string ImpFileName;
    std::unique_ptr<TXDS> mxds, sxds;
    std::string errorstr;
    TOmbrinEVAL* Mainparser = nullptr;  // the caller's (not owned), set before KvImport
    std::string SchJobid;
    std::string ActionName, ScriptName;
    bool ForKvScript = false;

    // ---- Steps of the run
    void RegisterDefinition(const std::string& name);
    void StoreImpdetailsInJobTable();
    // The settings step: the job's settings from Mainparser's variables.
    void ReadImportSettings();
    void DoKestoImport();

protected:
    TDBManager& Manager() const override { return *kvprovider->dbm; }
    TKvProvider& Store() const override { return *kvprovider; }
    TEVAL& Converter() const override { return *Mainparser; }

private:
    std::string Var(const std::string& name) const { return Mainparser->GetVarValue(name); }
};

}  // namespace kv
