// src/actions/uDoCoreAction.h
//
// `TDoCoreAction`, the action engine object of one session. It walks the platform's
// action elements, runs their tasks, answers the evaluator's host events while a task's
// script runs, and runs the scheduled CSV upload job of the runner's import workers.
//
//   caller ──root, stype, sName, RecId, StoreData (with its Validate)──▶ Execute
//     └─each step: If/ElseIf/And/Or ──EvalCondition──▶ run?   Do ──ExecTask──▶ task table
//          └─ handlers append to cmdnode / msgnode / formControlNode (JSON, never reset)
//   transaction engine ──SetParser(its evaluator)── Execute… ──ReSetParser──▶ its evaluator
//     back with the engine's own event handlers
//   "scripts" task ──EvalUserDefinedTask──▶ 28 host events bound on CoreParser ──▶ EvalExprSet
//     (report rows selected: @start once, @row per row, @end once)
//
//   worker ──GetUserGroup──▶ the user's groups "a,b" (KVUSERLEVELGROUPS)
//   worker ──DoCSVImportJob──▶ the job's rows of KvDataUploadJobs (user, "inprogress",
//     job id; all bound) ──for each row, in query order──▶ UploadJobSQLPost
//       ──▶ TImport.KestoSQLPost_C (the rows whose ThreadOrder is the worker's number)
//       ──success: the import's six counters added to the job's
//       └─failure: "@error*<message> in <tstruct>" into errmsg; the next row goes on
//   an access violation or a lost connection ends the job at once, raised to the worker
//
// The object belongs to one thread and takes no lock: the worker adds the counters to
// the runner's totals under the runner's lock.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "actions/uActionMail.h"
#include "engine/uDbCall.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/db/Connection.h"
#include "platform/net/Ftp.h"
#include "platform/net/Timeouts.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Controls.h"
#include "runner/uImportJob.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "validation/uValidate.h"

namespace kv {

class TImport;
class TDBManager;

// The op code of one action step.
enum TOpset : std::uint8_t { osIf, osElse, osElseif, osAnd, osOr, osDo, osCond, osPrm, osEnd };

// The objects that load and validate transactions of one type, cached by a job in its
// DbObjs list, which owns the record and its four objects.
struct TDbObj {
    std::string name;  // the transaction type
    std::unique_ptr<TStoreData> sd;
    std::unique_ptr<TValidate> val;
    std::unique_ptr<TStructDef> sdef;
    std::unique_ptr<TOmbrinEVAL> parser;
    // The validation object and the store work on the definition and the evaluator: they go first.
    ~TDbObj() {
        val.reset();
        sd.reset();
        sdef.reset();
        parser.reset();
    }
};
using pDbObj = TDbObj*;
using TDbObjList = std::vector<std::unique_ptr<TDbObj>>;

// The objects of one transaction type, bound together: the validation object works on the
// definition, the store and the evaluator (it does not free the evaluator), and every field
// of the structure is a variable of the evaluator.
std::unique_ptr<TDbObj> MakeDbObj(TKvProvider& kvp, const std::string& transid);
// The cached objects of that type (exact name), made and added on first use.
pDbObj FindOrMakeDbObj(TDbObjList& cache, TKvProvider& kvp, const std::string& transid);

// The 28 host events a user-defined task binds on its evaluator; also what SetParser
// keeps of a lent evaluator so that ReSetParser can give the engine its own back.
struct TActionEvents {
    TOnSQLPost OnSQLPost;
    TOnSetCaption OnSetCaption;
    TOnPostFromIview OnPostFromIview;
    TOnDownLoadAttachment OnDownLoadAttachment;
    TOnSendToSign OnSendToSign;
    TOnSaveJSONData OnSaveJSONData;
    TOnGetJsonValue OnGetJsonValue;
    TOnLoadAndSave OnLoadAndSave;
    TOnCreateIview OnCreateIview;
    TOnSaveIview OnSaveIview;
    TOnDeleteIview OnDeleteIview;
    TOnKvPrint OnKvPrint;
    TOnKvImport OnKvImport;
    TOnKvExecuteAPI OnKvExecuteAPI;
    TOnOpenTstruct OnOpenTstruct;
    TOnOpenIview OnOpenIview;
    TOnSave OnSave;
    TOnPdf OnPdf;
    TOnShowMessage OnShowMessage;
    TOnPrintForm OnPrintForm;
    TOnPreviewForm OnPreviewForm;
    TOnCancelTransaction OnCancelTransaction;
    TOnDeleteTransaction OnDeleteTransaction;
    TOnLoadTransaction OnLoadTransaction;
    TOnViewAttachment OnViewAttachment;
    TOnImportIntoGrid OnImportIntoGrid;
    TOnCSVImporting OnCSVImporting;
    TOnPost OnPost;
};

// Host operations: a host that runs the tasks using them assigns them. A task whose
// operation is unset fails with an error naming it.
using TSaveFromAction = std::function<std::string()>;
using TLoadDataInAction = std::function<std::string(std::string s, pugi::xml_node n)>;
using TDeleteDataInAction = std::function<std::string()>;
using TCancelDataInAction = std::function<std::string()>;
using TSetValueInAction = std::function<void(pugi::xml_node n)>;
using TDoFillInAction = std::function<void(pugi::xml_node n)>;
using TPostIviewFromAction = std::function<std::string(pugi::xml_node n)>;
using TCopyCSVToDCInAction = std::function<void(std::string Filename, std::string transname, std::string hline,
                                                std::string seperator, TStringList* Csflist)>;
using TOnGetparser = std::function<TOmbrinEVAL*(std::string s)>;
using TOnUpdateDigiSign = TOnSendToSign;
// Runs the report `iname` for a report job (as HTML when ShowAsHtml) over the job's dataset.
using TLoadIview = std::function<void(const std::string& iname, TOmbrinEVAL* Coreparser, TXDS* cxds, bool ShowAsHtml)>;
using TLoadAndSave = TOnLoadAndSave;

class TDoCoreAction : public TScheduledUpload, public TDbCallAction {
public:
    explicit TDoCoreAction(TKvProvider& KvPro);
    ~TDoCoreAction() override;
    TDoCoreAction(const TDoCoreAction&) = delete;
    TDoCoreAction& operator=(const TDoCoreAction&) = delete;

    // ---- Upload job (uDoCoreAction_upload.cpp)
    // The user's groups joined by "," in row order; "" when the user is in none.
    std::string GetUserGroup(const std::string& uname) override;
    // Posts the job's staged rows of this worker; results in errmsg, ErrInImport and Counters.
    void DoCSVImportJob() override;

    // ---- Result texts
    void createcmdnode(const std::string& cmd, const std::string& val);
    void createmsgnode(const std::string& msg);

    // ---- Interpreter (uDoCoreAction_interpreter.cpp)
    // Walks `root`; `result` is the last task's result. Raises when the action fails.
    void Execute(std::string& result);
    // The transaction engine's form: the same walk, raising on failure.
    std::string Execute() override;
    bool EvalCondition(pugi::xml_node node);
    bool GetCResult(pugi::xml_node node) { return EvalCondition(node); }
    std::string GetParamValue(const std::string& paramstring);
    std::string GetValueFromTask(const std::string& paramString);

    // ---- Task table (uDoCoreAction_tasks.cpp)
    void ExecTask(int i, std::string& result);

    // ---- User-defined tasks and event wiring (uDoCoreAction_scripts.cpp)
    void EvalUserDefinedTask(pugi::xml_node node);
    void RunRowScripts(const TStringList& lines);
    void RegisterRowVars(int row);
    // Lends `tp` until ReSetParser; a second SetParser before that raises.
    void SetParser(TOmbrinEVAL* tp) override;
    void ReSetParser() override;

    // ---- FTP and web-service tasks (uDoCoreAction_ftp.cpp, uDoCoreAction_xcall.cpp). Each
    // returns its error text rather than raising, so the action goes on.
    std::string doFtpJob(pugi::xml_node n);
    std::string doftpfiledel(pugi::xml_node n);
    std::string doftpfoldercreate(pugi::xml_node n);
    // Upload and download: "" on success, else the error text.
    std::string FileOut(const std::string& urlname, const std::string& uname, const std::string& pword,
                        const std::string& spath, const std::string& tpath, const std::string& fDel);
    std::string FileIn(const std::string& urlname, const std::string& uname, const std::string& pword,
                       const std::string& spath, const std::string& tpath, const std::string& fDel);
    std::string doXCall(pugi::xml_node n);
    // ---- Form, report, page and field-access tasks (uDoCoreAction_forms.cpp)
    // `mode` "open" or "load"; the result is the mode, the name and Container, each
    // followed by ",", and "recordid=" with the loaded record id.
    std::string DoOpenTstructTask(pugi::xml_node node, const std::string& mode);
    std::string DoOpenIviewTask(pugi::xml_node node);
    // `command` "loadpage" or "openpage"; the result is the page name.
    std::string DoPageTask(pugi::xml_node node, const std::string& command);
    // Field entries need StoreData; frames and buttons do not.
    void DoFieldAccessTask(pugi::xml_node node);

    // ---- Copy-to-table operations (uDoCoreAction_copytable.cpp)
    // A host fills CoreParser and calls them; no task does.
    TXDS* GetCopyTable(const std::string& S);
    void InitCopyToTable(const std::string& CTableNames);
    void CopyToTable(const std::string& CTableNames);
    void PostToTable(pugi::xml_node node);

    // ---- Import tasks and the posting events (uDoCoreAction_imports.cpp)
    //
    //   "__file" ──its name only──▶ a file of the start folder ──map: the task's
    //     "fieldvalues", the event's list, or the file's first line──▶ TImport readers
    //   task / event SQL ──▶ TImport.ReadFromSqlResult (the form's validation object fills
    //     its parameters); report rows (rnode) ──DoGetColNames / DoGetIViewRow──▶ ReadFromIviewRows
    //   "post" ──CoreParser's variables──▶ a TDbCall of the target ──ValidateAndSave
    //     (its own database transaction, or a savepoint inside the caller's)
    //
    // Results: "File imported successfully" (errors raised), "SQL Result imported
    // successfully", "" or "@error*<message> in <target>" for the posting events,
    // "File imported to dc successfully" and "done" whatever happened.
    std::string DoCSVImportTask(pugi::xml_node node);
    std::string ExcelImport(pugi::xml_node node);
    // Opens the workbook's first sheet into `sheet`; false when the workbook has no sheet.
    bool ConnectToExcel(const std::string& path, db::Result& sheet);
    std::string SQLResultImport(pugi::xml_node node);
    std::string DoImportIntoGridTask(pugi::xml_node node);
    std::string SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                        const std::string& PrimaryField, const std::string& SQLName);
    std::string PostFromIview(const std::string& Target, const std::string& GroupField,
                              const std::string& PrimaryField, const std::string& Map);
    std::string DoGetColNames();
    void DoGetIViewRow(int row, TStringList& collist, TStringList& vallist);
    std::string CopyCSVToDC(const std::string& ImpTsName, const std::string& FieldValues,
                            const std::string& Separator, const std::string& MapinFile);
    std::string CSVImport(const std::string& name, const std::string& primaryfield, const std::string& groupfield,
                          const std::string& fieldvalues, const std::string& mapinfile, const std::string& separator);
    std::string DoPostValues(const std::string& name, const std::string& groupcol, const std::string& FieldValue);

    // ---- Definition-driven actions, JSON, captions and messages (uDoCoreAction_definitions.cpp)
    // Only the print handler raises; the import and API-call handlers log (the API call's
    // error also into errmsg), the JSON handlers return the error text (a refused save's too).
    std::string DoKvPrint(const std::string& KvPrintDefName);
    void DoKvImport(const std::string& KvImpDefName, const std::string& SourceFilePathAndName,
                    const std::string& KvImpUserName);
    std::string DoKvExecuteAPI(const std::string& ExecAPIDefName);
    std::string SaveJSONData(const std::string& JSONStr);
    std::string GetJsonValue(const std::string& JsonInput, const std::string& Class1, const std::string& Class2,
                             const std::string& Class3, const std::string& Class4, const std::string& Class5);
    void DoSetCaption(const std::string& FldName, const std::string& FldCaption);
    // Each ":name" token (up to the next blank) replaced by the variable's value; text a
    // replacement put in is not scanned again.
    std::string showUserMessage(const std::string& msg, const std::string& conresult);

    // ---- Mail and message tasks, the "sendemail" event (uDoCoreAction_mail.cpp)
    //
    //   "email" ──SetMailVars──▶ sender (ActionBindings) prepared by stype ──SendMail──▶ mstatus 1
    //     an error: errmsg, mstatus 2, raised again; CoreParser is the caller's again
    //   "send" ──groups / users ──kvusers──▶ "msgs<groupno>" rows (all values bound), one msgno
    //   "sendemail" ──RunEMailDefinition──▶ the e-mail action, which calls SendMail,
    //     SetParser / ReSetParser, DoSetStoreData and DoSetIviewProps back
    std::string SendMail(pugi::xml_node n);
    std::string SendMessage(pugi::xml_node n);
    void SendEMail(const std::string& EMailDefName);
    void DoSetStoreData(TStoreData* sData, TValidate* sValidate, TRecordId sRecid);
    void DoSetIviewProps(std::function<TOmbrinEVAL*(TActionMailSender& smtp)> assign, const std::string& ivname);

    // ---- Images a mail of the saved transaction carries (uDoCoreAction_images.cpp)
    // A folder, one file path, or "" (nothing saved, nothing found, a field missing).
    std::string GetImagesForAttachment(const std::string& AttachedImgs, const std::string& RefferedImgs);
    std::string CollectImagesFromImagePaths(const std::string& folder, const std::string& AttachedImgs,
                                            const std::string& RefferedImgs);
    std::string CollectImagesFromImageFolder(const std::string& folder, const std::string& AttachedImgs,
                                             const std::string& RefferedImgs);
    std::string CollectImagesFromDatabase(const std::string& folder, const std::string& AttachedImgs,
                                          const std::string& RefferedImgs);
    // "KvpImageServer" trimmed, "KvpImagePath": with a separator at the end; "" stays "".
    std::string GetImageServer();
    std::string GetImagePath();
    // Kinds "imagepath", "kvppath-r" and "table-r" (folder: "<table>,<target folder>").
    void AddMatchingImages(const std::string& folder, const std::string& names, const std::string& kind,
                           const std::string& pattern, const std::string& recid);
    std::string GetImageFileType(const std::string& recid, const std::string& table);
    // Every field as a variable of its type, its expressions prepared into Exprn and ValExprn.
    static void RegisterStructFields(TStructDef& sdef, TOmbrinEVAL& parser);

    // ---- Message, PDF and attachment tasks (uDoCoreAction_documents.cpp)
    std::string DoShowMessageTask(pugi::xml_node node);
    std::string DoPdfTask(pugi::xml_node node);
    std::string DoViewAttachmentTask(pugi::xml_node node);
    // The variable's value as an SQL literal: "c" quoted, "d" the kind's date, "n" a
    // checked number, no such variable ''.
    std::string GetPValue(const std::string& pName);
    void GetRowRecordIds(TStringList& list);
    void GetRowRecordIdsAndForms(TStringList& list, TStringList& forms);

    // ---- Transaction objects of the jobs (uDoCoreAction_jobobjects.cpp)
    //   job row (transid, recordid) ──GetDbObj: one set per tstruct in DbObjs──▶ LoadJobTransaction
    //   ──load, "ChildDoc" and "recordid" registered, FillAndValidate──▶ CoreParser, StoreData
    pDbObj GetDbObj(const std::string& tstruct);
    void FreeDbObjs();  // the job's cache and everything in it
    void LoadJobTransaction(const std::string& transid, const std::string& recordid);

    // ---- Transaction events of scripts (uDoCoreAction_transevents.cpp)
    //   open / load ──▶ command entries for the client (load: the record found and loaded)
    //   save (MainXML) / cancel / delete ──TDbCall──▶ the database, in a transaction of
    //     their own or behind a savepoint inside the caller's; errors raised
    std::string DoOpenTstruct(const std::string& pName, const std::string& pShowing, const std::string& pVisible,
                              const std::string& pFieldValues);
    // The record id followed by "Transaction commited".
    std::string DoSaveRecord(const std::string& tName);
    // "done", "refresh" or "" (the record was already cancelled).
    std::string DoCancelTransaction(const std::string& tsanme, const std::string& pRecordid, const std::string& rem);
    std::string DoDeleteTransaction(const std::string& pTStructName, const std::string& pRecordID);
    std::string DoLoadTransaction(const std::string& pName, const std::string& pCaption, const std::string& pShowin,
                                  const std::string& pVisible, const std::string& pFieldValues);
    // Registers "recordid" (the record found) and loads it unless the run moved to another page.
    std::string LoadFromAction(const std::string& sname, const std::string& fieldvalues);
    // The primary table's record id of the first row the "column=value" list selects; "".
    std::string FindRecordToLoad(const std::string& sname, const std::string& fieldvalues);

    // ---- Transaction access control (uDoCoreAction_transaccess.cpp)
    // The user's letter for the tstruct ("n", "v", "e", "d"; "" unrestricted), its
    // conditions evaluated on `values`, the evaluator of the transaction checked.
    std::string GetTransAccess(const std::string& transid, TEVAL& values);
    void SetInUserRoles();
    // Kind "t": the letter; any other kind: the SQL filter of the "n" conditions.
    std::string GetTransControlString(const std::string& kind, const std::string& transid,
                                      const pugi::xml_document* doc, TEVAL& values);
    std::string ConvertToExprg(const std::string& F, const std::string& d, const std::string& op,
                               const std::string& X, const std::string& Y);
    std::string ConvertToCondStr(const std::string& f, const std::string& d, const std::string& op,
                                 const std::string& X, const std::string& Y);
    std::string GetTransControl(const TStringList& expressions, const std::string& letters, TEVAL& values);
    std::string FrameCondStr(const TStringList& conditions, const TStringList& details, const std::string& transid);

    // ---- Report events (uDoCoreAction_iviewevents.cpp)
    std::string DoOpenIview(const std::string& pName, const std::string& pShowIn, const std::string& pVisible,
                            const std::string& pFieldValues);
    // The three definition events raise their errors; delete answers its error text.
    std::string DoCreateIview(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                              const std::string& paramtext);
    std::string DoSaveIview(const std::string& ivname, const std::string& defaultPage);
    std::string DoDeleteIview(const std::string& ivName);
    // The two table deletions log their errors and never raise.
    void RemoveUserAccess(const std::string& ivName);
    void RemoveFromKvScripts(const std::string& ivName);
    void RemovePages(const std::string& kind, const std::string& sname);
    void DeleteIviewTables(const std::string& ivName);

    // ---- Bulk print, mail and approval jobs (uDoCoreAction_bulkjobs.cpp)
    //   BulkPrinting ──context──▶ CreatePrintDocs().BulkPrint ──error──▶ errmsg
    //   BulkEmail ──kvp_mailjobs, status 0──▶ row's transaction (DbObjs) or report ──▶ node
    //     ──SendMail──▶ status 1 / 2, ERRORMESSAGE, senton, SchJobid (values bound)
    //   BulkApprove ──Kvp_BulkApproval, status 0──┐
    //   ActOnOverDue ──overdue kvtasks──────────┴─▶ one TDbCall per run of a tstruct
    //     ──load, validate, SetAction as the row's user──▶ save or map ──▶ row status 1 / 2
    // Every row stands alone: a failing one is recorded and the next one goes on.
    std::string BulkPrinting();  // always ""
    void BulkEmail();
    void ActOnOverDue(const std::string& Transid);
    void BulkApprove();
    // The user's Email (trimmed; "" without a row), which becomes the settings' mail sender.
    std::string GetUserMailId(const std::string& uname);

    // ---- Script jobs and the job schedule (uDoCoreAction_scriptjobs.cpp)
    //   ExecuteScript(name) ──six host events bound, ForKvScript──┐
    //     ScriptDataFromTable: kvscriptjobs waiting rows ──params, kvscriptdef──▶ script,
    //       "inprogress" → "Completed" / "Error: …", one trace file per job in KvScriptTrace
    //     otherwise: kvpdef_jobs row ──schedule──▶ Redis "new<job>_<next run>" = JobVal
    //       ──▶ the built-in job of that name, or the job's script
    // Raises the first error of the run once the script-job flag is cleared.
    void ExecuteScript(const std::string& ScriptName);

    // ---- Gen-map repost and file intake jobs (uDoCoreAction_repost.cpp)
    //   RepostGenmap ──repostgenmap rows (claimed by jobid when the table has one)──▶ one TDbCall
    //     per run of a transid ──load, validate──▶ save (or, for "c", delete) the named gen-maps
    //     again ──▶ status 1, or 2 with errormsg; claimed rows never stay claimed
    //   FilesToDB ──<start path>Kvp_FilesToDB/*──▶ kvp_files row ──▶ Success/ or Fail/
    void RepostGenmap();
    void FilesToDB();

    // ---- The handlers of the evaluator's host events (uDoCoreAction_handlers.cpp)
    TActionEvents Handlers();

    // ---- Report-template output and the HTML report job (uDoCoreAction_reportjob.cpp)
    //   "pdf" / "print form" / "preview form" with source "fastreport" ──DoFastReportTask──▶
    //     FastReportOutput (the running task `act` says which names count) ──FastReportPrint──▶
    //     file R ──"openfile"/"printfile" (a PDF as "PDF\\R" for the client)──▶ CopyToPrintFilePath
    //   queue rows of Kvp_ReportJob_Table (status 0) ──LoadHtmlReport──▶ a report (LoadIview) or a
    //     transaction's template as HTML ──▶ the row's HTML table in Blobno pieces ──▶ status 1 / 2
    std::string DoFastReportTask(pugi::xml_node node);
    // The produced file's name, or one of the two messages; raises every other error.
    std::string FastReportOutput(const std::string& Template, const std::string& FileName,
                                 const std::string& savetodb, const std::string& printpdf, const std::string& dsign,
                                 const std::string& show);
    // "fastreport" when the form the variable names is stored as a report template, else "".
    std::string GetPrintSource(const std::string& formlist);
    // The text before the first "." when the name has an extension, else the name.
    static std::string StripFileExt(const std::string& name);
    // Copies produced files into "Kvp_PrintFilePath"/<transid>/ as "<recid>_<name>".
    void CopyToPrintFilePath(const std::string& path, const std::string& recid, bool several);
    // Works through every waiting row of Kvp_ReportJob_Table; a failing row gets status 2.
    void LoadHtmlReport();
    void DeleteProcessedRecord();  // every row of Kvp_ReportJob_Table
    std::string Kvp_ReportJob_Table;
    std::string jobid;          // of the queue row being worked on, or the service's job
    bool ForKvService = false;  // the jobs run for the service
    TLoadIview LoadIview;

    // ---- Document events and tasks: print, preview, PDF, attach, download, view (uDoCoreAction_docevents.cpp)
    //   form name (":var" ──a plain name only) ──▶ <start>/<name>[.txt] ──PrintDocument──▶
    //     "openfile" <name> with "print" (or "preview") "yes"; errors become message entries
    //   event ──source (or GetPrintSource)──▶ the document route or FastReportOutput
    //   "*" or "a, b" ──<transid>attach rows──▶ <start>/Downloads/<name>; "filepath" once per object
    std::string DoPrintFormTask(pugi::xml_node node);
    std::string DoPreviewFormTask(pugi::xml_node node);
    std::string PrintFormDocument(const std::string& form);
    std::string PreviewFormDocument(const std::string& form);
    std::string DoAttachTask();
    std::string DoPrintForm(const std::string& Source, const std::string& PrintFormName);
    std::string DoPreviewForm(const std::string& Source, const std::string& PreviewFormName,
                              const std::string& PFormFileName, const std::string& SavetoDB);
    std::string DoPdf(const std::string& Source, const std::string& formname, const std::string& pdffilename,
                      const std::string& showpdf, const std::string& dsign, const std::string& printpdf,
                      const std::string& savetodb);
    // The PDF path when `show` is "t", else ""; errors become message entries.
    std::string CreatePdfForm(const std::string& Template, const std::string& FileName, const std::string& dsign,
                              const std::string& show);
    void DownLoadAttachment(const std::string& Transid, const std::string& RecordId,
                            const std::string& AttachmentNames, const std::string& FilePath);
    std::string DoViewAttachment(const std::string& AttachmentFormName);
    bool downloadfilepath = false;  // the client has been told the download folder

    // ---- Fields
    TKvProvider* kvp;                         // the session's store (lent)
    TOpset op = osIf;                         // op code of the step being run
    TOmbrinEVAL* CoreParser = nullptr;        // the own evaluator, or the one lent by SetParser
    TOmbrinEVAL* tempParser = nullptr;        // the own evaluator while one is lent
    TXDS* CopyTable = nullptr;                // the current copy table (one of CopyTables)
    std::unique_ptr<TXDS> CopyPost;           // posts the copy-table row
    std::vector<std::unique_ptr<TXDS>> CopyTables;
    std::string NoAppend;
    std::string TransAccess;
    TStringList CopyRecordIds;
    std::string act;                          // lower-cased name of the running task
    std::string name;                         // element name of the running task
    std::string failmessage;
    bool breakonerror = false;
    bool SavefrToDB = false;
    bool isCSVDataUpload = false;             // set while the upload job posts
    // Work datasets of the jobs. The mail, report and upload jobs free cxds at their end, so
    // every user takes it through Cxds(), which makes a fresh buffered one when it is gone.
    std::unique_ptr<TXDS> cxds, jxds, sjxds;
    TXDS& Cxds();
    pDbObj Dbobj = nullptr;
    TDbObjList* DbObjs = nullptr;             // the running job's cache (GetDbObj makes it, FreeDbObjs ends it)
    std::string Error_msg;                    // last error caught inside an operation
    std::string tempdatatablename;            // staging table of the upload job
    std::string ActJobId;                     // job id of the upload row being posted
    TStringList* File_List = nullptr;         // lent
    TStringList WeekDaysList, DefJobsList;
    std::string Container;
    std::string VisibleDCs;                   // comma list of visible frames
    TXmlDocument tmpxml;                      // the access document of the last opened structure
    std::string AssTStruct, transid, iviewtable;
    TStructDef* SDef = nullptr;               // lent
    // The JSON result texts; a client closes them after reading. Nothing resets them.
    std::string fldnode, cmdnode, msgnode, formControlNode;
    std::unique_ptr<ui::StringGrid> SelectedRowList;  // selected report rows; column 0: row number in rnode
    TValidate* MainValidate = nullptr;  // the validation object of the last upload row (lent)
    bool Moved_To_Other_Page = false;   // a task opened another form or page; nothing resets it
    pugi::xml_node rnode, enode;        // report rows and their column definitions
    bool ErrInImport = false;           // an upload row returned an error text
    TStringList* ScriptParamList = nullptr;  // lent
    // The run context handed to the definition-driven actions: the scheduled job and
    // its script, when a script job runs this object.
    std::string SchJobid, Job_ScriptName;
    bool ForKvScript = false;

    // Host operations
    TSaveFromAction SaveFromAction;
    TLoadDataInAction LoadDataInAction;
    TDeleteDataInAction DeleteDataInAction;
    TCancelDataInAction CancelDataInAction;
    TSetValueInAction SetValueInAction;
    TDoFillInAction DoFillInAction;
    TPostIviewFromAction PostIviewFromAction;
    TCopyCSVToDCInAction CopyCSVToDCInAction;
    TOnGetparser OnGetparser;
    TOnUpdateDigiSign OnUpdateDigiSign;
    TLoadAndSave LoadAndSave;
    TOnAddExportJobsException OnAddExportJobsException;
    // Set only while the e-mail action's report way runs: the report's evaluator for a sender.
    std::function<TOmbrinEVAL*(TActionMailSender& smtp)> AssignIviewProps;

    std::shared_ptr<pugi::xml_document> MainXML;  // the transaction a client sent, for the save event
    bool SavedFromAction = false;
    bool errorinactionsave = false;
    int dtopint = 0;  // handed to the page builder

    // ---- Fields of the scheduled jobs
    bool ScriptDataFromTable = false;  // ExecuteScript works through the kvscriptjobs queue
    std::string JobVal;                // published under the job's next-run key
    // The Redis server of the job schedule ("host:port") and its password in the
    // scrambled form the session reads; none by default.
    std::string ScheduleRedisServer = "127.0.0.1:6379";
    std::string ScheduleRedisPassword;
    std::string mailfrom;
    std::unique_ptr<pugi::xml_document> xml;
    pugi::xml_node mailnode;

    int mstatus = 0;  // of the last mail: 1 sent, 2 failed
    bool FromRemoteDoAction = false;

    // The FTP client of the FTP tasks: made on first use, freed with the object.
    std::unique_ptr<net::FtpClient> ftp;
    // Time-outs of the FTP and web-service tasks: for the connection, and for an answer
    // or for data to move once connected.
    long NetConnectTimeoutSeconds = net::kDefaultConnectTimeoutSeconds;
    long NetReadTimeoutSeconds = net::kDefaultReadTimeoutSeconds;

private:
    TGeneralFunctions& gf() const { return *kvp->dbm->gf; }
    void Trace(const std::string& line) const;
    // Appends a whole command entry: createcmdnode and its closing "},".
    void AddCommand(const std::string& cmd, const std::string& val);
    // Runs the task `act` on its handler's node; "" for a name the table does not hold.
    std::string RunTask(pugi::xml_node node);
    std::string RunDelete();
    std::string RunScriptsTask(pugi::xml_node node);
    std::string RunBySource(const std::string& task, pugi::xml_node node);
    void ResultsFileCheck();
    // The FTP client logged in to the server (connecting unless it is connected).
    net::FtpClient& FtpConnected(const std::string& host, const std::string& user, const std::string& password);
    // Runs one FTP task's work; "" when it succeeded, else its logged error text.
    std::string RunFtp(const std::string& handler, const std::function<void()>& work);
    // Writes the error-log line of `handler` and hands the message back.
    std::string LogError(const std::string& handler, const std::string& message);
    // A text that begins with ":" names an evaluator variable: its value; any other is itself.
    std::string NamedValue(const std::string& text);
    void SetContainer(pugi::xml_node node);
    void SetContainer(const std::string& showin, const std::string& visible);
    // The access document of the user's roles for the structure; none for a "default"
    // user, who is unrestricted. Raises `refusal` when the roles give no access.
    TXmlDocument RequireAccess(const std::string& kind, const std::string& sname, const std::string& refusal);
    // One more key of the open command entry.
    void AddKey(const std::string& key, const std::string& value);
    void AddParams(const std::string& names, const std::string& values);
    using TFormParams = std::vector<std::pair<std::string, std::string>>;
    // The keys "pname" and "pvalue": the names, and the values, joined by `separator`.
    void AddJoinedParams(const TFormParams& params, const std::string& separator);
    // The end of a load: nothing more when the host loaded the form (`loaded` is its
    // name), else the "loadtstruct" entry of the variable "recordid" or the message
    // that there is none; the result with "recordid=" and the id.
    std::string FinishLoad(const std::string& sname, const std::string& loaded, const std::string& result);

    // ---- (uDoCoreAction_transevents.cpp)
    std::unique_ptr<TDbCall> NewDbCall(const std::string& tstruct);
    // The letter on the record's values (read only, the record not locked); `recordid`
    // "" checks an empty transaction.
    std::string TransAccessOf(TDbCall& call, const std::string& recordid);
    // strtofloatz: "" is 0, a text that is no number raises the conversion error.
    TRecordId RecordNumber(const std::string& recordid);
    // The engine of cancel and delete, the record (id > 0) checked and loaded.
    std::unique_ptr<TDbCall> RemovalCall(const std::string& tstruct, const std::string& pRecordid, bool askEvaluator,
                                         TRecordId& id);
    // Runs `remove` ("done", or the refusal) on the loaded record in a database transaction
    // of its own or behind a savepoint; none, after the message `cancelled`, for a record
    // cancelled before.
    std::optional<std::string> RemoveLoaded(TDbCall& call, const std::string& cancelled,
                                            const std::function<std::string()>& remove);
    std::string LiteralOfLoad(const std::string& column, const std::string& value);
    static void RequirePrimaryColumn(TStructDef& sdef, const std::string& column);
    // ---- (uDoCoreAction_iviewevents.cpp)
    // Runs the delete with the report's name bound; a failure is logged under `handler`.
    void DeleteReportRows(const std::string& handler, const std::string& sql, const std::string& ivName);
    // A key value as the update condition writes it: quoted text, a checked number, or the
    // kind's date literal; ConditionValue is PostToTable's form, which reads a bad date as DummyDate.
    std::string KeyLiteral(const std::string& key, const std::string& value, const std::string& type);
    std::string ConditionValue(const std::string& key, const std::string& value, const std::string& type);
    void SubmitColumns(const std::function<bool(const std::string&, std::string&, std::string&)>& value);
    std::string NewRecordId();
    // Runs `lines` once in CoreParser; the evaluator never keeps the list.
    void RunLines(const TStringList& lines);
    // Posts one upload row; `error` receives "@error*…" when its posting failed.
    void UploadJobSQLPost(const std::string& sqltext, const std::string& transname, const std::string& groupfield,
                          const std::string& primaryfield, const std::string& sqlname, std::string& error);

    std::unique_ptr<TDbObjList> fJobDbObjs;      // what DbObjs is when GetDbObj made it
    std::unique_ptr<TOmbrinEVAL> fOwnParser;     // what CoreParser is when nothing is lent
    TActionEvents fLentEvents;                   // the lent evaluator's own handlers
    TOnSendEMail fLentSendEMail;                 // and its own mail handler, which script jobs bind
    std::unique_ptr<TValidate> fUploadValidate;  // owns what MainValidate points to after a posting
    std::unique_ptr<TStructDef> fMadeSDef;       // owns what SDef points to once an SQL post made it

    // ---- (uDoCoreAction_bulkjobs.cpp)
    struct TApprovalRow;
    void PrepareMailNode(TXDS& row);
    void UpdateMailJobStatus();
    // Runs the approval rows `q` holds through the workflow, one engine per run of a tstruct:
    // the queue's rows (`bulk`) or the overdue tasks. A failed row is recorded and the rows
    // after it run, except where it lost the caller's transaction: that is raised, and the
    // row stays waiting.
    void RunApprovalRows(TXDS& q, bool bulk);
    // Loads a stored record and validates it as it was stored; the engine's error text
    // is raised.
    void LoadStoredAndValidate(TDbCall& engine, TRecordId id);
    void ApproveRow(TDbCall& engine, const TApprovalRow& row, bool bulk);
    void MarkApprovalRow(const TApprovalRow& row, bool bulk, const std::string& failure);
    // Runs `record`, which stores what became of one item of a job's loop (`what`: "the failure
    // of job 7", "the status of mail job 3"). When storing fails, `what`, that error and
    // `afterwards` (what it means for the item) go to the error log and the loop goes on.
    void RecordItemFailure(const std::string& where, const std::string& what, const std::function<void()>& record,
                           const std::string& afterwards = "");

    // ---- (uDoCoreAction_scriptjobs.cpp)
    void LoadJobScript(const std::string& name, TStringList& lines);
    void LoadScriptDef(const std::string& name, TStringList& lines);
    void RegisterScriptParams();
    void RunTableScriptJobs();
    void UpdateScriptJobStatus(const std::string& job, const std::string& status, bool start);
    bool ClaimScriptJob(const std::string& job);
    bool WriteScriptJobStatus(const std::string& job, const std::string& status, bool start,
                              const std::string& condition);
    void FillWeekDays();
    void ScheduleNextRun();
    void FillDefJobs();
    void RunDefJob(const std::string& name);

    // ---- (uDoCoreAction_repost.cpp)
    // The waiting job ids, marked claimed (-1) under the row lock in one transaction.
    std::vector<std::string> ClaimRepostJobs(const std::string& table);
    // Status 2 with the failure's text, for every queued row of the record.
    void MarkRepostFailure(const std::string& transid, const std::string& recordid, const std::string& message);
    void SaveFileIntoDB(const std::string& path);
    void CheckKvpFilesTable();

    // ---- (uDoCoreAction_reportjob.cpp, uDoCoreAction_docevents.cpp)
    // A print-documents object set up for the current context: store, transid, the data
    // store (or the mark of report rows), the evaluator, and the record ids of the selected
    // rows (ids and forms when `withForms`) or RecId. Raises "<operation> is not available
    // yet" while nothing makes such objects.
    std::unique_ptr<TActionPrintDocs> NewPrintDocs(const char* operation, bool withForms);
    // A bare print-documents object with the store and transid only.
    std::unique_ptr<TActionPrintDocs> MakePrintDocs(const char* operation);
    // The lower-cased source; an empty one for a form named by a variable: GetPrintSource.
    std::string ChosenSource(const std::string& Source, const std::string& form);
    // RecId as the number the print object takes; raises `missing` when there is none.
    TRecordId RecordIdNumber(const std::string& missing) const;
    // Print or preview of a form as a document; the routine's name is that of its log line.
    std::string FormDocument(const std::string& form, bool preview);
    void PrintFastReportAsHTML(const std::string& tstruct);
    void SaveFastReportHtmlInToDB(const std::string& table, const std::string& file);
    void UpdateReportJobStatus();

    // ---- (uDoCoreAction_images.cpp)
    std::string TempFolder() const;
    std::vector<std::pair<std::string, char>> ImageFields() const;
    std::vector<std::string> AttachedNames(const std::string& value, char kind, const std::string& recid) const;
    std::string PlaceCollected(const std::string& folder,
                               const std::function<std::string(const std::string& path, int i)>& rename);
    void ReadImage(const std::string& table, const std::string& where, const std::string& folder,
                   const std::string& name);

    // ---- (uDoCoreAction_imports.cpp)
    struct TGridImport;
    // The start path with its separator: the folder of uploaded files and of "Results.txt".
    std::string StartFolder() const;
    // The name of the uploaded file "__file" names, which must be a file of `folder`.
    std::string UploadedFile(const std::string& folder);
    // Makes SDef and MainValidate for an SQL post into `Target` when the engine has none,
    // lends them to `imp`; `made` receives a validation object made for this post only.
    void LendForm(const std::string& Target, TImport& imp, std::unique_ptr<TValidate>* made);
    std::string ImportIntoGrid(const std::function<TGridImport(const std::string& path)>& settings);
};

// The element children of an action element (its steps) or of a task element.
std::vector<pugi::xml_node> ActionSteps(pugi::xml_node root);

// The schedule columns of a job definition, as the next run is worked out from them.
struct TJobSchedule {
    std::string schedule;  // "every day", "every week", "every month", "every quarter", "custom"
    std::string weekday, ampm;
    int day = 0;                // day of the month; 0: none
    int hours = 0, minutes = 0;  // time of day, or the interval of a custom schedule
};
// The moment of the job's next run after `now`.
TDateTime NextJobRun(const TJobSchedule& job, TDateTime now);
// "new" + the job id up to its first "_" + "_" + the run as yyyymmddhhnnss.
std::string JobRunKey(const std::string& jobid, TDateTime run);

// The text masked, then cut as far as the column of the table takes it (its declared width;
// all of it when the server declares none): storing a message cannot fail for its length.
std::string FitToColumn(TDBManager& dbm, const std::string& table, const std::string& column,
                        const std::string& text);

// A raw text in JSON string escaping, without the enclosing quotes.
std::string JsonText(const std::string& raw);

// The text without one leading ":".
std::string WithoutColon(const std::string& text);
// A double quote as "^^dq", which the client turns back.
std::string DqMarked(const std::string& value);
// "name=value" split at its first "="; value empty when there is none.
std::pair<std::string, std::string> NameValue(const std::string& item);
// The items of a field-value list of the form events: "|" separates them, and so does
// a blank outside double quotes.
std::vector<std::string> FieldValueItems(const std::string& list);

// A host operation that a task needs; raises naming it when the host has not set it.
template <typename Operation>
const Operation& Required(const Operation& operation, const char* name) {
    if (!operation) throw Exception("The host operation " + std::string(name) + " is not set");
    return operation;
}

}  // namespace kv
