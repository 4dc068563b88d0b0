// src/documents/uKvfastRun.h
//
// A report template stored in the project database turned into one document for a
// transaction or a list of them, by the report-template engine (platform/report).
//
//   vavizoradorod ──GetTemplateFile (compressed row, or plain pieces 1..n)──▶ frxtemp/<name>.fr3
//     ──LoadFromFile──▶ frxReport ──SetParamValues ({field} references, parameters from
//     the data store)──▶ (local store: ExecuteQueryAndAssignDataSet, uKvfastRun_local.cpp)
//     ──DoPrepareReport (image-server drive mapped when needed)──▶ prepared pages
//   prepared pages ──by Kvfastlink.OUTPUT──▶ pdf | msword (.doc RTF) | docx | html | xlsx
//                                          | dos (preview, or DPfile<n>.txt to the printer)
//                                          | .fp3 (exportfp3) | printer (DoFastPrint)
//   produced file ──SavefrToDB──▶ kvfastdocs
//
// Units: uKvfastRun.cpp (the run, names, exports), uKvfastRun_db.cpp (Kvfastlink,
// templates, kvfastdocs), uKvfastRun_params.cpp (parameters, field references, queries),
// uKvfastRun_dos.cpp (dot-matrix print), uKvfastRun_local.cpp (local-store data).
//
// Values of the transaction reach the template's SQL through the one macro rule of the
// expression layer; statements of this unit bind their values. One object serves one
// print-documents object on its thread; nothing here is process-wide.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/uPDFPrint.h"
#include "platform/print/Printer.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportTemplate.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TKvProvider;
class TStoreData;
class TOmbrinEVAL;
class TXDS;
class TGeneralFunctions;

class TKvfastRun {
public:
    explicit TKvfastRun(TKvProvider* kvpro);
    virtual ~TKvfastRun();
    TKvfastRun(const TKvfastRun&) = delete;
    TKvfastRun& operator=(const TKvfastRun&) = delete;

    std::string Embeddedfont, Output_Format, Errorstr;
    std::vector<report::ReportObject*> FrxObjects;
    std::vector<std::unique_ptr<TXDS>> frXDS;
    std::vector<report::DataSet*> frxDBDataset;
    std::unique_ptr<report::Report> frxReport;
    report::ReportObject* dbquery = nullptr;
    report::ReportObject* adoquery = nullptr;
    std::unique_ptr<report::PdfExport> frxExportPDF;
    std::unique_ptr<report::HtmlExport> frxHTMLExport;
    std::unique_ptr<report::RtfExport> frxRTFExport;
    std::unique_ptr<report::DocxExport> frxDocxExport;
    std::unique_ptr<report::DotMatrixExport> frxDotMatrixExport;
    std::unique_ptr<report::XlsxExport> frxXLSXExport;

    TKvProvider* Kvpro1;
    TStoreData* storedata = nullptr;  // lent
    TOmbrinEVAL* parser = nullptr;    // lent; may be none
    std::string Reportname, Output, fastpath, outfile, Structname;
    TStringList* Reclist = nullptr;          // lent; may be none
    TStringList* F_PrintFormList = nullptr;  // lent; may be none
    TSetStoreData SetRecid;
    bool DoFastPrint = false, ShowPrintDialogForPrint = true, SavefrToDB = false, IsDirectPrint = false,
         exportfp3 = false, SaveFastRepAsHtml = false, isScheduled = false;

    // How printed documents reach the print layer (lp); tests replace it.
    print::CommandRunner PrintRunner = os::RunAndCapture;
    // The print layer's job id of the last print of a run, empty when nothing was printed.
    std::string PrintJobId;

    void connectKvfast();
    // Makes the document; every failure is traced and raised with its message.
    void PrintKvreport();
    void SetParamValues();
    void ReadFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile);
    void WriteFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile);

    // ---- Names of the produced file, as pure rules (uKvfastRun.cpp)
    // Pairs of backslashes made one, trimmed.
    static std::string SingleBackslashes(const std::string& folder);
    // A service's PDF folder for `fastpath`: network paths keep their two leading
    // backslashes; the folder ends in "pdf\" (the sub-folder added unless already there).
    static std::string ServicePdfFolder(const std::string& fastpath);
    // The extension of `outfile` when it equals the stored format key exactly, else empty.
    static std::string MatchingExtension(const std::string& outfile, const std::string& format);
    // The file name for the format key (trimmed, lower-cased) from the working name;
    // empty for a key that exports nothing.
    static std::string ExportFileName(const std::string& key, const std::string& working, const std::string& ext,
                                      const std::string& reportname);

    // ---- Field references (uKvfastRun_params.cpp)
    std::string ExpandFieldReferences(const std::string& sql);

private:
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void LogError(const std::string& operation, const std::string& message) const;
    std::string DbKind() const;
    std::string TemplateWhere(const std::string& name) const;
    std::string Literal(const std::string& text) const;

    // uKvfastRun.cpp
    void LoadAndPrepare(std::string& templateFile);
    void LoadTemplate(std::string& templateFile);
    void PrepareWithData(bool clear);
    void SaveFp3();
    bool PrintInstead();
    void ExportByFormat();
    void ExportTo(report::ExportFilter& filter, const std::string& name, const std::string& done);
    void ConfigureFilters();
    void DosOutput();
    void CheckListEntries(const TStringList& list, const std::string& kind) const;
    void DoPrepareReport(bool clear);
    void DoExportReport(report::ExportFilter& filter);
    void WithImageServer(const std::function<void()>& work);

    // uKvfastRun_db.cpp
    void GetOutputFormat();
    std::string GetTemplateFile(const std::string& where);
    bool IsReportHasFileServerImage();
    std::string GetImageServer() const;
    std::string GetImagePath() const;
    std::string MapNetWorkDrive(const std::string& server);
    void SaveFastReportInToDB(const std::string& transid, const std::string& recid, const std::string& format,
                              const std::string& folder, const std::string& file);
    std::unique_ptr<TXDS> Buffered(const std::string& name, const std::string& sql) const;

    // uKvfastRun_params.cpp
    void FillQueryParams(report::ReportObject& query);
    void OpenQuery(report::ReportObject& query);
    std::string ReferenceValue(const std::string& reference, bool quoted);
    // A text as a literal of the connection's database kind.
    std::string TextLiteral(const std::string& value) const;

    // uKvfastRun_dos.cpp
    std::string CreatePrintBatch(int n);
    void PrintDosFile(const std::string& textFile, const std::string& batch);

    // uKvfastRun_local.cpp
    void ExecuteQueryAndAssignDataSet();
    void CopyParamValues(const std::vector<report::QueryParam>& params, TXDS& ds);
    void RebindQueryDataSet(const std::string& queryName, const std::string& dataSetName);
    void LoadLocalDataSets();
    void BindBandsToDataSet(const std::string& dataSetName);
    void BindViewDataSet(report::ReportObject* object, report::DataSet* dataSet);
    void BindMemoToField(report::DataSet* dataSet, report::ReportObject* object);
    static std::string StripDupSuffix(const std::string& name);
    static void CopyRows(TXDS& x, report::DataSet& set);

    std::string fPrinterHost, fPrinterShare;  // of "PrinterDetails.txt", for the last batch
};

}  // namespace kv
