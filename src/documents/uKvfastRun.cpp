// src/documents/uKvfastRun.cpp
//
// The run: templates loaded and prepared per record of the list, then the prepared
// pages saved, printed or exported under the name the format asks for.
//
//   Reclist × F_PrintFormList ──SetRecid (once per new id)──▶ template (once per new name,
//     formats compared) ──SetParamValues──▶ DoPrepareReport(clear = false) ──▶ one document
//   exportfp3 ─▶ FrPrintPath/<ip->user_[recid_]name.fp3      DoFastPrint ─▶ print layer
//   format ──ExportFileName──▶ filter (DefaultPath = fastpath) ──DoExportReport──▶ file
#include "documents/uKvfastRun.h"

#include <filesystem>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Cuts at the last dot only, so "a.b.pdf" gives "a.b" and a name without a dot comes back whole.
// It expects a bare file name, since a dot in a folder name would be cut at too.
std::string WithoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A folder text as this system's file functions take it: backslashes as "/".
std::string NativePath(const std::string& path) { return StringReplace(path, "\\", "/", rfReplaceAll); }

// A network path ("\\server\share") names no folder of this machine: it is never created
// here (as "//server/share" it would land under the root).
void ForceFolder(const std::string& folder) {
    if (Trim(folder).empty() || folder.rfind("\\\\", 0) == 0) return;
    // The error code overload keeps a failed creation from raising here.
    std::error_code ec;
    fs::create_directories(NativePath(folder), ec);
}

}  // namespace

TKvfastRun::TKvfastRun(TKvProvider* kvpro) : Kvpro1(kvpro) { connectKvfast(); }

TKvfastRun::~TKvfastRun() = default;

// Every use goes through Kvpro1 and its dbm, so both must be set before any method that logs,
// traces or reads a setting is called.
TGeneralFunctions& TKvfastRun::gf() const { return *Kvpro1->dbm->gf; }

void TKvfastRun::Trace(const std::string& line) const {
    if (gf().DoDebug().Msg) gf().DoDebug().Msg(line);
}

void TKvfastRun::LogError(const std::string& operation, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uKvFastRun\\" + operation + " - " + message);
}

void TKvfastRun::connectKvfast() {
    frxReport = std::make_unique<report::Report>();
    frxReport->SilentMode = true;
    frxReport->UseFileCache = true;
    // The callback holds this object's address, so the report must not be used after the object is
    // gone.
    frxReport->OpenQuery = [this](report::ReportObject& query) { OpenQuery(query); };
    frxExportPDF = std::make_unique<report::PdfExport>();
    frxHTMLExport = std::make_unique<report::HtmlExport>();
    frxRTFExport = std::make_unique<report::RtfExport>();
    frxDocxExport = std::make_unique<report::DocxExport>();
    frxDotMatrixExport = std::make_unique<report::DotMatrixExport>();
    frxXLSXExport = std::make_unique<report::XlsxExport>();
}

// Each pair of backslashes becomes one: "C:\\out" turns into "C:\out". A network path's leading
// pair shrinks in the same way, which is why callers that start from a "\\server" path put one
// backslash back in front.
std::string TKvfastRun::SingleBackslashes(const std::string& folder) {
    return Trim(StringReplace(folder, "\\\\", "\\", rfReplaceAll));
}

// Gives the folder's "pdf" subfolder, with a closing separator so that a file name can be appended
// directly. "C:\out\" becomes "C:\out\pdf\", "/srv/out" becomes "/srv/out/pdf/", and
// "/srv/out/pdf" only gains its final slash, so a second call adds no further level.
std::string TKvfastRun::ServicePdfFolder(const std::string& fastpath) {
    std::string folder = fastpath.rfind("\\\\", 0) == 0 ? "\\" + SingleBackslashes(fastpath)
                                                       : StringReplace(fastpath, "\\\\", "\\", rfReplaceAll);
    // The trailing separator has to go first, or the test for "pdf" would look at the separator
    // and the suffix would double it.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const bool endsInPdf = folder.size() >= 3 && LowerCase(folder.substr(folder.size() - 3)) == "pdf";
    return endsInPdf ? folder + (folder.find('/') != std::string::npos ? "/" : "\\")
                     : folder + (folder.find('/') != std::string::npos ? "/pdf/" : "\\pdf\\");
}

// Returns the extension without its dot when it equals the format, otherwise an empty text, which
// ExportFileName reads as "the name still needs its extension". Only the extension is lower-cased;
// the format is compared as it is passed.
std::string TKvfastRun::MatchingExtension(const std::string& outfile, const std::string& format) {
    std::string ext = LowerCase(ExtensionOf(Trim(outfile)));
    if (!ext.empty()) ext.erase(0, 1);
    return ext == format ? ext : "";
}

// A blank working name falls back to the report name. For PDF a foreign extension is replaced
// ("inv.txt" gives "inv.pdf"), while for html and xlsx the new one is appended ("inv.txt" gives
// "inv.txt.html"). A name whose extension already matches is kept for these three.
std::string TKvfastRun::ExportFileName(const std::string& key, const std::string& working, const std::string& ext,
                                       const std::string& reportname) {
    const bool empty = Trim(working).empty();
    if (key == "pdf" || key.empty()) {
        if (empty) return reportname + ".pdf";
        return ext.empty() ? WithoutExtension(working) + ".pdf" : working;
    }
    if (key == "msword" || key == "docx") {
        const std::string suffix = key == "docx" ? ".docx" : ".doc";
        if (empty) return reportname + suffix;
        return (ext.empty() ? working : working.substr(0, working.find('.'))) + suffix;
    }
    if (key == "html" || key == "xlsx") {
        if (empty) return reportname + "." + key;
        return ext.empty() ? working + "." + key : working;
    }
    // Reached for "dos" and unknown formats; ExportByFormat passes the name on for neither.
    return "";
}

// A single blank entry rejects the whole list. The kind only selects the message: "recordid" names
// the record id, any other text the print form.
void TKvfastRun::CheckListEntries(const TStringList& list, const std::string& kind) const {
    for (int i = 0; i < list.Count(); ++i)
        if (Trim(list[i]).empty())
            throw Exception(kind == "recordid" ? "Recordid not defined to create the print document."
                                               : "Print form not defined to create the print document.");
}

void TKvfastRun::LoadTemplate(std::string& templateFile) {
    RequirePlainFileName(Reportname);
    // The caller's variable is set before the load, so PrintKvreport can remove the file even when
    // loading it raises.
    templateFile = GetTemplateFile(TemplateWhere(Reportname));
    frxReport->LoadFromFile(templateFile);
}

// Parameters and local data must be in place before the pages are prepared, because preparing
// reads them. The object list is fetched again on each call, as another template may have been
// loaded since the last one.
void TKvfastRun::PrepareWithData(bool clear) {
    SetParamValues();
    if (gf().KvpLocalDB) {
        FrxObjects = frxReport->AllObjects();
        ExecuteQueryAndAssignDataSet();
    }
    DoPrepareReport(clear);
}

// Without a record list one template is prepared on its own. With one, entry i of the form list
// belongs to record i, so the form list, if filled, needs at least as many entries as the record
// list. Records 7, 7, 9 with forms a, b, b set the record id twice, load two templates and prepare
// three times.
void TKvfastRun::LoadAndPrepare(std::string& templateFile) {
    if (!Reclist || Reclist->Count() == 0) {
        LoadTemplate(templateFile);
        Trace(Reportname + " is loaded from velmarreports");
        PrepareWithData(true);
        return;
    }
    CheckListEntries(*Reclist, "recordid");
    TRecordId previousId = 0;
    std::string previousName, previousFormat;
    for (int i = 0; i < Reclist->Count(); ++i) {
        const TRecordId id = StrToWholeNumber((*Reclist)[i], gf().FormatSettings);
        // Only neighbouring repeats are skipped: 7, 9, 7 sets the id three times. The comparison
        // starts from 0, so a leading id of 0 is not announced.
        if (id != previousId) {
            if (SetRecid) SetRecid(id);
            previousId = id;
        }
        if (F_PrintFormList && F_PrintFormList->Count() > 0) {
            CheckListEntries(*F_PrintFormList, "report");
            // Trimmed and lower-cased before the comparison, so " Inv" after "inv" does not load
            // the template again.
            Reportname = LowerCase(Trim((*F_PrintFormList)[i]));
            Trace("Multiple printdocument - " + Reportname);
            if (Reportname != previousName) {
                GetOutputFormat();
                // All forms end up in one document that is exported once, so their formats have to
                // agree. The first form has nothing to be compared with.
                if (!previousFormat.empty() && previousFormat != Output_Format)
                    throw Exception(" The Selected Print Documents should have similar output format. ");
                previousFormat = Output_Format;
                previousName = Reportname;
                LoadTemplate(templateFile);
            }
        } else if (Reportname != previousName) {
            previousName = Reportname;
            LoadTemplate(templateFile);
        }
        // Passing false keeps the pages of the records before this one; true would leave only the
        // last record's pages.
        PrepareWithData(false);
    }
}

void TKvfastRun::SaveFp3() {
    fastpath = gf().FrPrintPath;
    const std::string name = WithoutExtension(FileNamePart(outfile));
    const TRecordId recid = storedata ? storedata->LastSavedRecordId : 0;
    // User ann, record 42 and outfile "inv.pdf" give "ann_42_inv.fp3"; a record id of 0 is left
    // out. A known client IP is put in front with a hyphen.
    outfile = gf().username + "_" + (recid != 0 ? IntToStr(static_cast<std::int64_t>(recid)) + "_" : "") + name + ".fp3";
    if (!gf().ClientIP.empty()) outfile = gf().ClientIP + "-" + outfile;
    RequirePlainFileName(outfile);
    ForceFolder(fastpath);
    // Folder and name are joined without a separator, so FrPrintPath has to end with one.
    frxReport->SavePreparedPages(NativePath(fastpath) + outfile);
}

// Returns true when the pages went to the printer, and PrintKvreport then skips the export. The
// "dos" format is left to ExportByFormat even when printing is asked for.
bool TKvfastRun::PrintInstead() {
    if (!(DoFastPrint || IsDirectPrint) || LowerCase(Trim(Output_Format)) == "dos") return false;
    // A direct print shows the dialog only when ShowPrintDialogForPrint asks for it; a print
    // requested through DoFastPrint alone always sets it.
    frxReport->PrintShowDialog = ShowPrintDialogForPrint || !IsDirectPrint;
    PrintJobId = frxReport->Print(print::DefaultPrinter(gf().LocalProps), PrintRunner);
    Trace("Printed, job " + PrintJobId);
    return true;
}

void TKvfastRun::ConfigureFilters() {
    for (report::ExportFilter* f : std::initializer_list<report::ExportFilter*>{
             frxExportPDF.get(), frxHTMLExport.get(), frxRTFExport.get(), frxDocxExport.get(), frxXLSXExport.get(),
             frxDotMatrixExport.get()}) {
        f->ShowDialog = false;
        f->ShowProgress = false;
    }
    // Only "t" turns embedding on, unlike the record id flag in ExportByFormat, which also takes
    // "true".
    frxExportPDF->EmbeddedFonts = LowerCase(Trim(Embeddedfont)) == "t";
    frxExportPDF->UserPassword = storedata ? storedata->GetFieldValue("pdf_password", 1) : "";
    frxExportPDF->Compressed = true;
    frxExportPDF->Quality = 30;
    frxExportPDF->PrintOptimized = true;
    frxExportPDF->Background = true;
    frxRTFExport->SuppressPageHeadersFooters = true;
    frxRTFExport->HeaderFooterMode = report::RtfExport::HeaderFooter::hfPrint;
    frxHTMLExport->Background = true;
    frxXLSXExport->EmptyLines = true;
    frxXLSXExport->ExportPageBreaks = true;
    frxXLSXExport->Wysiwyg = false;
    frxDotMatrixExport->SaveToFile = true;
    frxDotMatrixExport->PageBreaks = false;
}

void TKvfastRun::ExportTo(report::ExportFilter& filter, const std::string& name, const std::string& done) {
    RequirePlainFileName(name);
    filter.FileName = name;
    filter.DefaultPath = NativePath(fastpath);
    // Set to the final name because PrintKvreport traces it and hands it to the database save
    // afterwards.
    outfile = name;
    DoExportReport(filter);
    Trace(done);
}

void TKvfastRun::ExportByFormat() {
    const std::string ext = MatchingExtension(outfile, Output_Format);
    Trace("Output Format :" + Output_Format);
    Trace("Embeddedfont :" + Embeddedfont);
    std::string working = FileNamePart(Trim(outfile));
    const TRecordId recid = storedata ? storedata->LastSavedRecordId : 0;
    // With record 42 the name "inv.pdf" becomes "42-inv.pdf". If no output name was given, the
    // prefix goes on the report name instead, since ExportFileName falls back to that; so this
    // step must come before the name is built.
    if (parser && recid != 0) {
        const std::string flag = LowerCase(parser->GetVarValue("kvp_fastreportwithrecid"));
        if (flag == "t" || flag == "true") {
            const std::string prefix = IntToStr(static_cast<std::int64_t>(recid)) + "-";
            if (Trim(working).empty())
                Reportname = prefix + Reportname;
            else
                working = prefix + working;
        }
    }
    const std::string key = LowerCase(Trim(Output_Format));
    ConfigureFilters();
    const std::string name = ExportFileName(key, working, ext, Reportname);
    if (key == "pdf" || key.empty()) {
        // In a service, a name given without the pdf extension goes to the "pdf" subfolder, while
        // "inv.pdf" stays in fastpath. The folder must change before ExportTo, which copies
        // fastpath into the filter.
        if (!Trim(working).empty() && ext.empty() && gf().IsService) {
            fastpath = ServicePdfFolder(fastpath);
            ForceFolder(fastpath);
        }
        ExportTo(*frxExportPDF, name, "PDF Exported");
    } else if (key == "msword") {
        ExportTo(*frxRTFExport, name, "Ms-word Exported");
    } else if (key == "docx") {
        ExportTo(*frxDocxExport, name, "Docx Exported");
    } else if (key == "html") {
        if (gf().IsService && fastpath.rfind("\\\\", 0) == 0) fastpath = "\\" + SingleBackslashes(fastpath);
        ExportTo(*frxHTMLExport, name, "HTML Exported");
    } else if (key == "xlsx") {
        ExportTo(*frxXLSXExport, name, "XLSX Exported");
    } else if (key == "dos") {
        DosOutput();
    }
}

// Loads and prepares first, then takes one of three ways: save the prepared pages, print them, or
// export them. Any standard exception on the way removes the template file and is raised again as
// an Exception with the same message.
void TKvfastRun::PrintKvreport() {
    std::string templateFile;
    auto removeTemplate = [&] {
        // Removal errors are ignored, so cleaning up in the catch block cannot hide the original
        // message, and a second call after the file is gone does no harm.
        std::error_code ec;
        if (!templateFile.empty()) fs::remove(templateFile, ec);
    };
    try {
        // Emptied first, or messages left from an earlier run would make this one fail at the
        // check after preparing.
        frxReport->Errors.clear();
        PrintJobId.clear();
        fastpath = SingleBackslashes(fastpath);
        ForceFolder(fastpath);
        LoadAndPrepare(templateFile);
        // Problems collected in the report while preparing become an exception here, before
        // anything is saved, printed or exported.
        const std::string errors = Trim(frxReport->ErrorText());
        if (!errors.empty()) throw Exception(errors);
        // This way ends early: no output format is determined and nothing is stored in the
        // database.
        if (exportfp3) {
            SaveFp3();
            removeTemplate();
            return;
        }
        if (SaveFastRepAsHtml)
            Output_Format = "html";
        else if (Output_Format.empty() || isScheduled || gf().CallGetOutputFormat)
            GetOutputFormat();
        if (!PrintInstead()) ExportByFormat();
        removeTemplate();
        Trace("Outfile: " + outfile);
        if (SavefrToDB)
            SaveFastReportInToDB(Structname,
                                 IntToStr(static_cast<std::int64_t>(storedata ? storedata->LastSavedRecordId : 0)),
                                 Output_Format, fastpath, outfile);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        removeTemplate();
        Trace("Exeception on  : " + message);
        throw Exception(message);
    }
}

void TKvfastRun::DoPrepareReport(bool clear) {
    Trace("frx PrepareReoprt executing.");
    WithImageServer([&] { frxReport->PrepareReport(clear); });
    Trace("frx PrepareReoprt ends.");
}

void TKvfastRun::DoExportReport(report::ExportFilter& filter) {
    Trace("frx ExportReoprt executing.");
    WithImageServer([&] { frxReport->Export(filter); });
    Trace("frx ExportReoprt ends.");
}

// Preparing and exporting both run through here, so that server images can be reached in either
// step. The drive is mapped only if the report has such an image and the server, user name and
// password are all filled; otherwise the work simply runs.
void TKvfastRun::WithImageServer(const std::function<void()>& work) {
    const std::string server = GetImageServer();
    const bool map = IsReportHasFileServerImage() && !server.empty() && !gf().sMapUserName.empty() &&
                     !gf().sMapPassword.empty();
    std::string mapped;
    if (map) mapped = MapNetWorkDrive(server);
    work();
    if (map) gf().DisconnectMap(mapped, false);
}

}  // namespace kv
