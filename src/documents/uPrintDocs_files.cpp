// PDF print forms and report templates, and the names of what they write.
//
//   form ":" name ──ResolveForm──▶ a field of the transaction / an evaluator variable
//   file ":" name ──ResolveFile──▶ the value (its folder kept only inside the output roots)
//        "xxxxxxxx:name" ──▶ the eight characters + the value (a relative name below them)
//   PDFPrint ──folder: the file's, "PDF" under the start path──▶ "pdfprops" form: TPDFPrint
//            └─ no such form ──FindPrintSource "kvfast"──▶ RunReportTemplates
//   FastReportPrint ──start path swapped for the call, folder by session and extension──▶
//            RunReportTemplates ──one TKvfastRun kept (made again after a failure)──▶ "a|b"
#include <filesystem>

#include "documents/uKvfastRun.h"
#include "documents/uPDFPrint.h"
#include "documents/uPrintDocs.h"
#include "engine/uDbCall.h"
#include "platform/os/FileTransfer.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// `folder` + `name` with one separator between them.
std::string Joined(const std::string& folder, const std::string& name) {
    // An empty folder adds no separator, so the result is the bare name and not a path from the
    // root; a folder already ending in either slash is used as it stands.
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

std::string WithSeparator(const std::string& folder) { return Joined(folder, ""); }

}  // namespace

// The text after the colon is cut to 25 characters before the lookup, so a longer reference is
// looked up by its first 25. A missing store or evaluator gives an empty text, not an error;
// callers must handle an empty form.
std::string TPrintDocs::ResolveForm(const std::string& FormName) const {
    if (!FormName.starts_with(":")) return FormName;
    const std::string name = FormName.substr(1, 25);
    if (CallFromIview) return parser ? parser->GetVarValue(name) : "";
    std::string value = storedata ? storedata->GetFieldValue(name, 1) : "";
    // Only a service falls back to the evaluator, and a field holding nothing but blanks counts as
    // empty here.
    if (Trim(value).empty() && gf().IsService && parser) value = parser->GetVarValue(name);
    return value;
}

// fromValue is set only for the ":name" form, where the value may carry its own folder and the
// caller has to check it. In the eight-character form the value is checked here and fromValue
// stays false.
std::string TPrintDocs::ResolveFile(const std::string& FileName, bool& fromValue) const {
    const auto value = [this](const std::string& reference) {
        // The length limit depends on the source: 25 characters for an evaluator variable, 100 for
        // a transaction field.
        if (CallFromIview) return parser ? parser->GetVarValue(reference.substr(0, 25)) : std::string();
        return storedata ? storedata->GetFieldValue(reference.substr(0, 100), 1) : std::string();
    };
    fromValue = FileName.starts_with(":");
    if (fromValue) return value(FileName.substr(1));
    // Ten characters is the shortest reference: eight, the colon at index 8, and one of the name.
    // "reports/:docno" with docno holding "INV7" gives "reports/INV7".
    if (FileName.size() < 10 || FileName[8] != ':') return FileName;
    // The eight characters name the place; the value only names a file below it.
    const std::string named = value(FileName.substr(9));
    // An empty value skips the check, and the result is then just the eight characters.
    const std::string error = named.empty() ? "" : RelativePathError(named);
    if (!error.empty()) throw Exception(error);
    return FileName.substr(0, 8) + named;
}

// A name without a folder passes unchanged, because the caller then chooses the folder itself.
std::string TPrintDocs::CheckedValueFile(const std::string& file) const {
    const std::string folder = FolderPart(file);
    if (folder.empty()) return file;
    std::vector<std::string> roots = gf().LocalRoots("outputroots");
    // The start path is read at the moment of the call, so during FastReportPrint it is the
    // swapped one when spath was given.
    roots.push_back(gf().StartPath);
    const std::optional<std::string> inside = PathInsideRoots(folder, roots, gf().StartPath);
    if (!inside)
        throw Exception("The output file " + file + " lies outside the output folders allowed for names taken from data");
    // The path is rebuilt from the folder the check returned, not from the text that came in, so
    // callers must go on with this result.
    return WithTrailingSlash(*inside) + FileNamePart(file);
}

std::string TPrintDocs::FindPrintSource(const std::string& name) const {
    return Kvp->FindPrintSourceFormat("", TKvProvider::ExtractFilenameWithoutExtension(name), false);
}

// Returns an empty text when a "pdfprops" layout was printed, and the names from
// RunReportTemplates when report templates were used instead.
std::string TPrintDocs::PDFPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName) {
    if (FormName.empty() || FileName.empty()) throw Exception("Form/File Name not defined to create PDF file");
    if (CallFromIview) {
        if (Recordid == 0) throw Exception("Recordid not defind to create PDF file");
        AttachTransaction();
        dbCall->LoadData(Recordid);
    }
    const std::string form = ResolveForm(FormName);
    bool fromValue = false;
    std::string file = ResolveFile(FileName, fromValue);
    std::string folder = FolderPart(file);
    const std::string start = gf().StartPath;
    // A service ignores the folder in the file name: "/tmp/x/inv.pdf" becomes "PDF/inv.pdf" under
    // the start path. That is why only the other branch checks a folder taken from data.
    if (gf().IsService) {
        os::ForceDirectories(start);
        folder = Joined(start, "PDF");
        os::ForceDirectories(folder);
        file = Joined(folder, FileNamePart(file));
    } else if (fromValue && !folder.empty()) {
        file = CheckedValueFile(file);
        // The check may have rewritten the path, so the folder is taken again to keep both in
        // step.
        folder = FolderPart(file);
    }
    if (folder.empty()) {
        folder = Joined(start, "PDF/");
        os::ForceDirectories(folder);
        file = folder + file;
    }
    if (LowerCase(file).find(".pdf") == std::string::npos) file += ".pdf";

    TPDFPrint pdf(Kvp->dbm);
    pdf.SetStoreData = [this](TRecordId recid) { SetStoreData(recid); };
    // The test at the top saw only the reference; a ":name" form can still resolve to nothing.
    if (form.empty()) throw Exception("Form/File Name not defined to create PDF file");
    TXmlDocument layout = Kvp->GetStructure("pdfprops", form, "", "");
    // PDFXML is a plain pointer into the document that layout owns, so layout must stay alive
    // until CreatePDF is done.
    pdf.PDFXML = layout.get();
    if (!std::string(layout->document_element().attribute("name").value()).empty()) {
        pdf.storedata = storedata;
        pdf.PDFFileName = file;
        if (CallFromIview || FromRemoteDoAction)
            for (int i = 0; i < RecidList.Count(); ++i) pdf.pglist.Add(RecidList[i]);
        pdf.CreatePDF();
        return "";
    }
    if (FindPrintSource(form) != "kvfast") throw Exception("PDF Doc Not Found.");
    Trace("KVFast Report Creating.");
    std::string error;
    return RunReportTemplates(form, folder, file, error);
}

// Failures are collected in error instead of leaving at once, so that the shared start path is put
// back before anything is thrown.
std::string TPrintDocs::FastReportPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName,
                                        const std::string& spath) {
    std::string result, error;
    bool swapped = false;
    try {
        if (FormName.empty() || FileName.empty()) throw Exception("Form/File Name not defined to create PDF file");
        if (CallFromIview) {
            if (Recordid == 0) throw Exception("Recordid not defined to create print document.");
            // Consecutive rows of one transaction type attach only once. oldTransid is set after
            // the attach, so a failed attach is tried again; BulkPrinting clears it to force a
            // fresh one.
            if (Transid != oldTransid) {
                AttachTransaction();
                oldTransid = Transid;
            }
            dbCall->LoadData(Recordid);
        }
        if (!spath.empty()) {
            BkStartpath = gf().StartPath;
            gf().StartPath = spath;
            // Set only after the swap, so the restore below never writes back a backup this call
            // did not take.
            swapped = true;
        }
        const std::string form = ResolveForm(FormName);
        bool fromValue = false;
        std::string file = ResolveFile(FileName, fromValue);
        // Must follow the swap, since the check counts the current start path among the allowed
        // roots.
        if (fromValue && !FromKvPrint) file = CheckedValueFile(file);
        std::string folder = FromKvPrint ? spath : FolderPart(file);
        const std::string pdf = LowerCase(ExtensionOf(form)) == ".pdf" ? "PDF/" : "";
        const std::string start = gf().StartPath;
        if (gf().IsService) {
            if (SaveFastRepAsHtml) {
                if (folder.empty()) folder = Joined(start, "Printdocs/");
            } else if (!FromKvPrint) {
                // For a script the current start path wins over the backup. With the start path
                // swapped from "/srv" to "/jobs/7" and form "inv.pdf", a script writes to
                // "/jobs/7/PDF/", while other service calls without a folder write to "/srv/PDF/".
                if (ForKvScript && folder.empty()) folder = start;
                folder = folder.empty() ? WithSeparator(BkStartpath.empty() ? start : BkStartpath) + pdf
                                        : WithSeparator(folder) + pdf;
            } else if (folder.empty()) {
                folder = WithSeparator(start.empty() ? BkStartpath : start) + pdf;
            }
            os::ForceDirectories(folder);
            file = Joined(folder, FileNamePart(file));
        }
        if (folder.empty()) {
            folder = Joined(start, "Printdocs/");
            os::ForceDirectories(folder);
            file = folder + file;
        }
        if (FindPrintSource(form) != "kvfast") throw Exception("Printform Not Found.");
        Trace("KVFast Report Creating.");
        // Template failures arrive through error, not as exceptions; any text in it makes this
        // call throw and drop the names already made.
        result = RunReportTemplates(form, folder, file, error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (swapped) gf().StartPath = BkStartpath;
    if (!error.empty()) {
        Trace("Exception on Creating FastReport.");
        throw Exception(error);
    }
    return result;
}

// Prints the comma-separated templates in order and stops at the first failure, returning the
// names made so far with error set. The caller has to look at error.
std::string TPrintDocs::RunReportTemplates(const std::string& forms, const std::string& folder, std::string file,
                                           std::string& error) {
    MultiPrintDocs = forms.find(',') != std::string::npos;
    std::string made;
    for (int i = 1;; ++i) {
        std::string name = gf().GetNthString(forms, i, ',');
        // The first empty name ends the list, as no count is known beforehand.
        if (name.empty()) break;
        try {
            if (MultiPrintDocs) {
                // With several forms each name also becomes an output file, so it must be a plain
                // name before it is joined to the folder. "inv.pdf,pack.pdf" in "out/" writes to
                // "out/inv.pdf" and "out/pack.pdf"; a single form keeps the caller's file.
                RequirePlainFileName(name);
                file = Joined(folder, name);
            }
            // Comes after the join: the file keeps the extension, the report is looked up without
            // it.
            name = StripExtension(name);
            const std::string produced = RunReportTemplate(name, file);
            made += (made.empty() ? "" : "|") + produced;
        } catch (const std::exception& e) {
            Trace("Exception on Creating Kvfast : " + name + " ." + "\r" + " Error : " + e.what());
            error = e.what();
            break;
        }
    }
    return made;
}

std::string TPrintDocs::RunReportTemplate(const std::string& name, const std::string& file) {
    Trace("FastReport Creating.");
    // The runner is reused between reports, so the settings below are assigned anew each time;
    // otherwise those of the previous report would remain.
    if (!kvfast) kvfast = std::make_unique<TKvfastRun>(Kvp);
    try {
        kvfast->SetRecid = [this](TRecordId recid) { SetStoreData(recid); };
        kvfast->storedata = storedata;
        kvfast->parser = parser;
        // The runner gets pointers to this object's own lists, not copies, so they must outlive
        // it.
        kvfast->Reclist = &RecidList;
        kvfast->F_PrintFormList = &F_PrintformList;
        kvfast->Reportname = FileNamePart(name);
        std::string folder = FolderPart(file);
        // The last character is dropped and "/" put back, so fastpath ends in a forward slash
        // whichever separator the file used.
        if (!folder.empty()) folder.pop_back();
        kvfast->fastpath = folder + "/";
        kvfast->outfile = file;
        kvfast->Structname = Transid;
        kvfast->DoFastPrint = DoFastPrint;
        kvfast->ShowPrintDialogForPrint = ShowPrintDialogForPrint;
        kvfast->SavefrToDB = SavefrToDB;
        kvfast->IsDirectPrint = IsDirectPrint;
        kvfast->SaveFastRepAsHtml = SaveFastRepAsHtml;
        kvfast->exportfp3 = exportfp3;
        kvfast->isScheduled = isScheduled;
        if (PrintRunner) kvfast->PrintRunner = PrintRunner;
        kvfast->PrintKvreport();
        if (FromKvPrint) {
            // The list is made on first use and grows across calls.
            if (!FileNames) FileNames = std::make_unique<TStringList>();
            FileNames->Add(kvfast->fastpath + kvfast->outfile);
        }
        Trace("FastReport Created sucessfully ");
        // outfile is read back after the run, so the caller gets whatever name the runner left
        // there.
        return kvfast->outfile;
    } catch (const std::exception& e) {
        // A runner that failed is discarded with its state, and the next report starts with a new
        // one.
        kvfast.reset();
        throw Exception(e.what());
    }
}

}  // namespace kv
