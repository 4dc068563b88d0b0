// src/actions/uActionPrint.h
//
// The print-documents object as the action engine drives it. The documents subsystem,
// which sits above the action engine, makes the object; the engine only knows this face:
//
//   task ──CreatePrintDocs()──▶ object ──context fields (store, evaluator, record ids…)
//        ──one operation (PrintDocument, PDFPrint, FastReportPrint, BulkPrint, KvPrint)──▶
//        files, statuses in the print tables, ErrMsg ──▶ object freed
//
// One object serves one task on the caller's thread and session.
#pragma once
#include <functional>
#include <string>

#include "platform/rtl/StringList.h"
#include "transaction/uStructDef.h"

namespace kv {

class TKvProvider;
class TOmbrinEVAL;
class TStoreData;
class TValidate;

// Records a failed item of a print job: its record id as text and the error text.
using TOnAddExportJobsException = std::function<void(const std::string& srecid, const std::string& sErrMsg)>;

class TActionPrintDocs {
public:
    virtual ~TActionPrintDocs() = default;

    // Prints one print form of the transaction; never raises.
    virtual void PrintDocForm(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                              const std::string& FileName) = 0;
    // Loads the record first when CallFromIview, then PrintDocForm.
    virtual void PrintDocument(TRecordId recordid, const std::string& formname, const std::string& filename,
                               bool printmode) = 0;
    // A PDF print form, or report templates; the result lists report-template outputs.
    virtual std::string PDFPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName) = 0;
    // Report templates only; raises on error.
    virtual std::string FastReportPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName,
                                        const std::string& spath) = 0;
    // Works through every due queued print item; always true.
    virtual bool BulkPrint() = 0;
    // Runs a print definition; the produced files as comma text; raises on error.
    virtual std::string KvPrint(const std::string& KvPrintDefName) = 0;

    // The context the caller sets (lent objects, never freed here).
    TKvProvider* Kvp = nullptr;
    TStoreData* storedata = nullptr;
    TOmbrinEVAL* parser = nullptr;
    TValidate* validate = nullptr;
    std::string Transid;
    bool CallFromIview = false;
    bool FromRemoteDoAction = false;
    bool formail = false;
    TStringList RecidList, F_PrintformList;
    bool DoFastPrint = false;
    bool MultiPrintDocs = false;  // set by the object: the last report-template call named several
    bool ShowPrintDialogForPrint = false, SavefrToDB = false, exportfp3 = false, IsDirectPrint = false,
         SaveFastRepAsHtml = false, isScheduled = false;
    std::string ExJobId;
    bool ForKvService = false;
    bool ForKvScript = false;
    TOnAddExportJobsException OnAddExportJobsException;
    std::string ErrMsg;
    std::string SchJobid, ScriptName, ActionName;
};

}  // namespace kv
