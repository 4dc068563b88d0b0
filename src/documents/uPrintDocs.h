// src/documents/uPrintDocs.h
//
// The print-documents object: the output of a print form for one transaction or for a
// list of them. Where the form is defined and its kind choose the renderer:
//
//   PrintDocForm(form) ──"printprops"──▶ doctype "D": text template
//       EnsureTextRenderers ─▶ TProvidePrintdata fills Tprintdocument ─▶ TDosObject ─▶ file/printer
//                             doctype "M": Word template (uPrintDocs_word.cpp)
//       PrintThroughWord ─one record─▶ TMSWord.FillDoc
//       BulkPrinting ─RecidList─▶ GetBulkPrintEntry (one collecting document per output
//                     name) ─▶ BlkDBCall.LoadData ─▶ TMSWord.DoBulkPrint
//   PrintDocument ─CallFromIview: AttachTransaction, dbCall.LoadData─▶ PrintDocForm
//   PDFPrint ──"pdfprops" form──▶ TPDFPrint.CreatePDF (SetStoreData loads each record)
//            ──else a report template (FindPrintSource)──▶ RunReportTemplate per name
//   FastReportPrint ──report templates only, start path swapped for the call──▶ names "|"
//       (uPrintDocs_files.cpp: ":" names, output folders, report templates)
//   BulkPrint, KvPrint: print jobs and the print action, in units of their own
//
// Print-form templates live in the shared Docs folder under the start path and are
// rewritten from the `prints` table before each use, through a file beside the target
// that is renamed over it, so a print never reads a half-written template.
//
// PrintDocForm never raises: its error line is written and the text kept in ErrMsg for
// callers that must tell a print that made nothing. One object serves one task on the
// caller's thread and session; nothing here is locked.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "actions/uActionPrint.h"
#include "platform/print/Printer.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TDbCall;
class TDosObject;
class TGeneralFunctions;
class TKvfastRun;
class TMSWord;
class TOmbrinQuery;
class TPrinterSettings;
class TProvidePrintdata;
class Tprintdocument;
class TXDS;
struct TDbObj;

// One collecting Word document of a many-record print: the output name (lower-cased, the
// key) and the objects that load each record and add it. Ending the entry ends its
// document.
struct TBulkPrint {
    std::string Name;
    std::unique_ptr<Tprintdocument> PrintDoc;
    std::unique_ptr<TProvidePrintdata> ProvidePrintData;
    std::unique_ptr<TDbCall> DbCall;
    std::unique_ptr<TMSWord> MSWord;
    bool Refused = false;  // "doprint" refused the form: the entry has no document
    TBulkPrint();
    ~TBulkPrint();
    TBulkPrint(const TBulkPrint&) = delete;
    TBulkPrint& operator=(const TBulkPrint&) = delete;
};

// One collecting Word document of the print jobs; ending the entry ends its document.
struct TPJBulkPrint {
    std::string Name;
    std::unique_ptr<TMSWord> MSWord;
    TPJBulkPrint();
    ~TPJBulkPrint();
    TPJBulkPrint(const TPJBulkPrint&) = delete;
    TPJBulkPrint& operator=(const TPJBulkPrint&) = delete;
};

// Writes every collecting Word document of the list that took documents since its last
// write; the first failure's message, or "".
template <class Entries>
std::string SaveBulkWordResults(const Entries& entries) {
    std::string failure;
    for (const auto& entry : entries)
        if (entry->MSWord && !entry->MSWord->SaveBulkResult() && failure.empty())
            failure = entry->MSWord->PrintJobException;
    return failure;
}

class TPrintDocs : public TActionPrintDocs {
public:
    TPrintDocs();
    ~TPrintDocs() override;
    TPrintDocs(const TPrintDocs&) = delete;
    TPrintDocs& operator=(const TPrintDocs&) = delete;

    // ---- Print forms (uPrintDocs.cpp, uPrintDocs_word.cpp)
    // Prints one "printprops" form; never raises. A failure is written to the error log
    // and its text left in ErrMsg (cleared at the start). PrintType is not used.
    void PrintDocForm(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                      const std::string& FileName) override;
    void PrintDocument(TRecordId recordid, const std::string& formname, const std::string& filename,
                       bool printmode) override;

    // ---- PDF print forms and report templates (uPrintDocs_files.cpp)
    std::string PDFPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName) override;
    std::string FastReportPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName,
                                const std::string& spath) override;

    // ---- Print jobs and the print action (their own units)
    bool BulkPrint() override;
    std::string KvPrint(const std::string& KvPrintDefName) override;

    // The record loader handed to the PDF and report-template renderers.
    void SetStoreData(TRecordId recid);
    // Copies the parsed settings into `ps` and applies them to the printer.
    void LoadPrintSettings(TPrinterSettings& ps);

    // The name before its first "." (a name without one unchanged).
    static std::string StripExtension(const std::string& name);

    // ---- Context beyond the engine's face
    TDbCall* dbCall = nullptr;      // owned when bCreateDBCall
    TDbCall* BlkDBCall = nullptr;   // the current BulkPrintList entry's engine
    bool bCreateDBCall = false;
    std::unique_ptr<TKvfastRun> kvfast;  // made at the first report template and kept
    // How the text and report-template renderers reach the print layer (tests replace it).
    print::CommandRunner PrintRunner;

private:
    friend struct TPrintDocsTestAccess;

    // ---- Settings of the form's "props" text
    std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName, CustomPaperWidth,
        CustomPaperHeight, NoOfCopy, LinesPerPage, LeftMargin, RightMargin, TopMargin, BottomMargin, GridTables,
        DefaultDecimals, PageHeadTable;
    bool AutoSize = false, AutoGrow = false, ShowPrintDialog = false;

    // ---- Renderers of the current form; PrintDoc, provideprintdata and msword point into
    // a BulkPrintList entry while a many-record print runs, else at the objects below.
    Tprintdocument* PrintDoc = nullptr;
    TProvidePrintdata* provideprintdata = nullptr;
    std::unique_ptr<TDosObject> DosObj;
    bool blkPrinting = false;
    std::vector<std::unique_ptr<TBulkPrint>> BulkPrintList;
    TMSWord* msword = nullptr;
    std::unique_ptr<Tprintdocument> fTextPrintDoc;
    std::unique_ptr<TProvidePrintdata> fTextProvideData;

    // ---- Print-job state
    std::string pjName;
    TMSWord* pjmsword = nullptr;
    std::vector<std::unique_ptr<TPJBulkPrint>> PJBulkPrintList;
    bool PJBlkPrinting = false;
    std::string rid, PrintJobId, docfilename, Jobid, PrintJobException, savetofile;
    std::vector<std::unique_ptr<TDbObj>> DbObjs;
    TDbObj* Dbobj = nullptr;
    bool printstructs = false;
    std::string BkStartpath, oldTransid;

    // ---- Print-action state
    std::unique_ptr<TXDS> mxds, sxds, dxds;
    bool FromDef = false;
    TStringList ScriptVars;
    std::string NowStringId, DefName;
    int SuccLine = 0, CurLine = 0;
    bool b_Failed = false;
    std::string v_Transid, v_FileName, v_FilePath, v_FormName, v_iviewName;
    TRecordId v_Recordid = 0;
    bool FromKvPrint = false;
    std::string iviewparams;
    std::unique_ptr<TOmbrinQuery> iview;
    std::unique_ptr<TStringList> FileNames;

    // ---- Shared helpers (uPrintDocs.cpp)
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    // The error line: the log prefix, "\uPrintDocs\", `head` (the operation and its dash) and the message.
    void LogError(const std::string& head, const std::string& message) const;
    // A fresh owned transaction engine of Transid as dbCall; storedata follows it.
    void AttachTransaction();
    void ParseProps(const std::string& props);
    // A ":" name's value: the evaluator variable with CallFromIview, else the field in row 1.
    std::string ValueOfReference(const std::string& name) const;
    void PrintTextForm(bool PrintMode, const std::string& FormName, pugi::xml_node root, const std::string& FileName);
    void EnsureTextRenderers();

    // ---- Word print forms (uPrintDocs_word.cpp)
    // The template under Docs, refreshed from `prints` through a file renamed over it.
    std::string RefreshTemplate(const std::string& name, const std::string& fileAttribute);
    void PrintThroughWord(bool PrintMode, const std::string& name, const pugi::xml_document& definition,
                          const std::string& FileName);
    void BulkPrinting(bool PrintMode, const std::string& name, const pugi::xml_document& definition,
                      const std::string& FileName);
    TBulkPrint& GetBulkPrintEntry(bool PrintMode, const std::string& name, const pugi::xml_document& definition,
                                  const std::string& FileName);
    void PrepareBulkWordDoc(bool PrintMode, const std::string& name, const pugi::xml_document& definition,
                            const std::string& FileName);
    void FreeBulkPrintList();
    std::string DoPrintValue() const;
    void ApplyWordSettings(TMSWord& word);

    // ---- PDF and report templates (uPrintDocs_files.cpp)
    std::string ResolveForm(const std::string& FormName) const;
    // `fromValue` tells whether the whole name was a ":" value (its folder then needs CheckedValueFile).
    std::string ResolveFile(const std::string& FileName, bool& fromValue) const;
    // A file named by data keeps its folder only inside the output roots; raises otherwise.
    std::string CheckedValueFile(const std::string& file) const;
    std::string FindPrintSource(const std::string& name) const;
    std::string RunReportTemplate(const std::string& name, const std::string& file);
    // Each comma-separated template of `forms` run into `folder`; the names made, joined by
    // "|". A failing template ends the walk: its message goes to `error`.
    std::string RunReportTemplates(const std::string& forms, const std::string& folder, std::string file,
                                   std::string& error);

    // ---- Print jobs (uPrintDocs_jobs.cpp: the queue; uPrintDocs_jobvars.cpp: transactions
    // and variables; uPrintDocs_jobword.cpp: what an item's SQL prints)
    // A value bound to a ":name" parameter, with its type letter ("c", "n", "d").
    struct TBoundValue {
        std::string value;
        std::string type;
    };
    using TBoundValues = std::map<std::string, TBoundValue>;  // by lower-cased parameter name

    // The cached transaction objects of one tstruct (exact name), made on first use and
    // kept until FreeDbObjs; the current store and evaluator are forgotten with them.
    TDbObj* GetDbObj(const std::string& tstruct);
    void FreeDbObjs();
    // Loads the record into its tstruct's cached objects, which become parser and storedata.
    void LoadJobTransaction(const std::string& transid, const std::string& recordid);
    // "~"-separated name=value pairs as date, number or text variables of parser.
    void LoadParamsfromNameValue(const std::string& text);
    // "{name}" filled by the evaluator's macro rule, then SubstituteSQLLists. A "{" without a
    // "}" sets PrintJobException to "Invalid SQL" and gives the SQL back as it came.
    std::string SubstituteSQLVariables(const std::string& SQL);
    // "(:name)" filled with the variable's list of quoted texts and numbers, each written
    // again by the quoting helper; "(' ')" for an empty one; any other value is refused.
    std::string SubstituteSQLLists(const std::string& SQL);
    // The kind whose statements the session speaks ("mysql" on MariaDB too).
    std::string DbKind() const;

    // The queue and its items (uPrintDocs_jobs.cpp).
    class TItemClaim;
    // Whether items are claimed: on PostgreSQL and MySQL/MariaDB, by a session's own connection.
    bool ClaimsItems() const;
    // Takes (or releases) the lock of an item key; whether it was taken.
    bool RunClaimStatement(bool take, const std::string& key);
    std::unique_ptr<TXDS> NewDataset() const;
    // The column's text in the current row.
    static std::string ColumnText(TXDS& ds, const std::string& column);
    // Each ":name" of the statement: its value in `values`, else the evaluator's variable.
    void BindValues(TXDS& ds, const TBoundValues& values);
    std::string StatusIfStillDue(const std::string& where, const TBoundValues& keys);
    void SetOutputFolder(TXDS& items);
    void PrintTransactionItem(TXDS& items, const std::string& transid);
    void PrintJobItem(TXDS& items, TXDS& jobs);
    // Runs a statement of the queue's bookkeeping (read as a result in a remote session).
    void RunStatusStatement(const std::string& sql, const TBoundValues& values);
    void UpdateItemStatus(const std::string& transid, const std::string& status);
    void UpdateStatusForPrintJob(const std::string& jobname, const std::string& status);
    void UpdateStatusForPrintJob(const std::string& key, const std::string& status, TDateTime at);

    // What an item's SQL prints (uPrintDocs_jobword.cpp).
    void BulkPrintDoc(const std::string& iviewname, const std::string& printfilename);
    // `bound` gives parameters values of their own (an item's keys); the others come from parser.
    void BulkPrinting(const std::string& SQL, const std::string& printfilename, const TBoundValues& bound = {});
    void PrintRows(TXDS& rows, const std::string& printfilename);
    void RegisterRowVariables(TXDS& rows);
    // Makes pjmsword the job document of the form; the error that kept it from starting,
    // empty when it runs.
    std::string GetBulkPrint(const std::string& name);
    void PrintDocForm(const std::string& FormName, const std::string& FileName);
    void PrintDocToMSWord(const std::string& FormName, const pugi::xml_document& definition,
                          const std::string& FileName);
    void PrintReportTemplateRow(TXDS& row, const std::string& printfilename);
    // Fills an empty filepath or filename of the row chosen by `row` (transid, recordid, printfilename).
    void UpdateItemFile(const std::string& path, const std::string& name, const std::string& filename,
                        const std::string& filepath, TBoundValues row);
    std::map<std::string, std::string> UnstartedJobDocs;  // job document key -> why it never started

    // ---- The print action (uPrintDocs_kvprint*.cpp)
public:
    // The report evaluator's cell lookup while an "iview" page runs; "" without a report.
    std::string DoGetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue);
    // The CREATE TABLE texts of the two log tables for a database kind ("" for a kind
    // that has none).
    static std::string PrintDetailsTableText(const std::string& kind);
    static std::string PrintExceptionTableText(const std::string& kind);

private:
    void OpenPrintDataCDS(const std::string& name);
    void CollectScriptVars();
    // A setting, lower-cased: the script's variable, else the definition's column.
    std::string GetPrintValue(const std::string& name);
    void RegisterDefinitionVars(TOmbrinEVAL& evaluator);
    void RegisterScriptVars(TOmbrinEVAL& evaluator);
    void GetPrintDetails();
    void PrintFormData();
    TRecordId GetRecordIdForFilter(const std::string& filter);
    void AssignParams(TXDS& dataset);
    void LoadAndValidate(TRecordId recordid);
    void PrintFromSQL(const std::string& iviewname);
    void RegisterPrintParams();
    void PrintSQLRow(TXDS& row);
    void RegisterRowVars(TOmbrinEVAL& evaluator, TXDS& row);
    std::string GetIviewSQL(const std::string& name);
    void PrintIview(const std::string& name);
    void PrintIviewAsHtml(const std::string& name, TOmbrinEVAL& evaluator, const std::string& file);
    TStringList SplitIviewParams() const;
    void RegisterIviewParams();
    void CreateSelectionTable(const std::string& name, const std::string& type, const std::string& values);
    // The log rows (uPrintDocs_kvprintlog.cpp); their failures are only traced.
    void checkForKvPrintTables();
    void InsertPrintDetails();
    void UpdatePrintDetails();
    void UpdatePrintStatus(const std::string& error);
    void InsertPrintException(const std::string& error);
    // The calling evaluator; raises when the caller did not set one.
    TOmbrinEVAL& RequiredParser() const;
    // The items of the text between separators; a blank last item is left out.
    static std::vector<std::string> SplitItems(const std::string& text, char separator);
    // A path's folder (up to and with its last "/" or "\") and its file name.
    static std::string PathFolder(const std::string& path);
    static std::string PathFileName(const std::string& path);
};

}  // namespace kv
