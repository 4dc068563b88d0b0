// Documents of the current record for the client, and its attachments.
//
//   print / preview form ──name (":var": its value)──▶ a plain file name of the start path
//     (no extension: ".txt" and print mode) ──PrintDocument──▶ <start>/<name>
//     ──▶ "openfile" <name> with "print" (or "preview") "yes"; a preview is also copied
//   pdf ──template, name (":var" or the name part; none: the template; ".pdf" added)──▶
//     PDFPrint ──▶ <start>/PDF/<name> ──"t"──▶ "openfile" PDF\<name>; copied
//   event ──Source ("" and ":form": the stored form's source)──▶ document route, or
//     FastReportOutput for "fastreport"
//   attach ──"__file"──▶ SetAttachments(sName, RecId)
//   download ──"*": every file name of <transid>attach for the record, else "a, b"──▶
//     <start>/Downloads/<name>; the folder told to the client once per object
//   view ──the variable's file name──▶ ViewAttachments ──▶ "openfile"
//
// The print, preview and PDF routines turn their errors into message entries; the attach
// and view routines raise them; a download reports each failing name and goes on.
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kNoPdfForm[] = "No PDF Template has been selected.";
// The preview form raises this text too when its record id is not a number, so a change of wording
// shows there as well as in the PDF routine.
constexpr char kNoPdfRecord[] = "Recordid not defind to create PDF file";

// FormDocument makes and fills a print object only in these contexts; in any other it just tells
// the client to open the named file.
bool IsDocumentContext(const std::string& stype) {
    return stype == "tstructs" || stype == "iviews" || stype == "listviews";
}

}  // namespace

// ---- The print object

std::unique_ptr<TActionPrintDocs> TDoCoreAction::MakePrintDocs(const char* operation) {
    // The factory is bound at run time, so an empty binding ends here with the operation's name in
    // the message. Only the session and the transid are set; NewPrintDocs fills in the record
    // context.
    if (!ActionBindings().CreatePrintDocs) throw Exception(std::string(operation) + " is not available yet");
    std::unique_ptr<TActionPrintDocs> docs = ActionBindings().CreatePrintDocs();
    docs->Kvp = kvp;
    docs->Transid = transid;
    return docs;
}

// Gives the print object its record ids: those of the selected rows when there is a grid, else the
// single RecId. With a grid it also overwrites RecId with the first selected id, so callers must
// read RecId only after this call.
std::unique_ptr<TActionPrintDocs> TDoCoreAction::NewPrintDocs(const char* operation, bool withForms) {
    std::unique_ptr<TActionPrintDocs> docs = MakePrintDocs(operation);
    docs->storedata = StoreData;
    docs->validate = Validate;
    docs->CallFromIview = !StoreData && stype != "tstructs";
    docs->parser = CoreParser;
    if (SelectedRowList) {
        // With forms, repeated ids are kept so that ids and form names stay paired by position;
        // without forms each id is listed once.
        if (withForms) GetRowRecordIdsAndForms(docs->RecidList, docs->F_PrintformList);
        else GetRowRecordIds(docs->RecidList);
        // A grid with no record id column leaves the list empty, and RecId then keeps its former
        // value.
        if (docs->RecidList.Count() > 0) RecId = docs->RecidList[0];
        docs->FromRemoteDoAction = FromRemoteDoAction;
    } else {
        docs->RecidList.Add(RecId);
    }
    return docs;
}

// Turns a conversion failure into the caller's own message, so the user reads which document could
// not be made and not a number format error.
TRecordId TDoCoreAction::RecordIdNumber(const std::string& missing) const {
    try {
        return StrToWholeNumber(RecId, gf().FormatSettings);
    } catch (const EConvertError&) {
        throw Exception(missing);
    }
}

// An explicit source wins, trimmed and in lower case: " FastReport " gives "fastreport". The
// stored form is asked only when the source is blank and the form starts with ":"; a plain form
// name with no source yields "", which each route takes as its default.
std::string TDoCoreAction::ChosenSource(const std::string& Source, const std::string& form) {
    const std::string source = LowerCase(Trim(Source));
    return source.empty() && form.rfind(':', 0) == 0 ? GetPrintSource(form) : source;
}

// ---- Print and preview forms

std::string TDoCoreAction::DoPrintFormTask(pugi::xml_node node) {
    // The task has no source to choose and returns the bare path, whereas DoPrintForm puts
    // "opendocument," before it.
    return PrintFormDocument(node.child("printformlist").child_value());
}

std::string TDoCoreAction::DoPreviewFormTask(pugi::xml_node node) {
    return PreviewFormDocument(node.child("previewformlist").child_value());
}

std::string TDoCoreAction::PrintFormDocument(const std::string& form) { return FormDocument(form, false); }

std::string TDoCoreAction::PreviewFormDocument(const std::string& form) { return FormDocument(form, true); }

// The result is set only once the document has been printed, so an empty return means that a
// message entry was made instead. Print and preview differ in the record id message, the copy and
// the key sent with the command.
std::string TDoCoreAction::FormDocument(const std::string& formName, bool preview) {
    Error_msg.clear();
    std::string result;
    try {
        if (formName.empty()) {
            createmsgnode("Print form Template should not be left empty");
            return result;
        }
        std::string form = formName;
        // The variable is resolved before the name check, so a value from the evaluator must meet
        // the same rule as a literal name.
        if (form.rfind(':', 0) == 0) {
            Trace("Var Form Name : " + form);
            form = CoreParser->GetVarValue(form.substr(1));
        }
        // The form names a file of the start path, never a path.
        RequirePlainFileName(form);
        if (!gf().StartPath.empty()) fs::create_directories(gf().StartPath);
        std::string file = StartFolder() + form;
        Trace("Creating print/preview form");
        Trace("Form Name : " + form);
        Trace("File Name : " + file);
        std::unique_ptr<TActionPrintDocs> docs;
        // This must come before the record id is read, as it may move RecId to the first selected
        // row. The id is converted even when no print object is made, so a RecId that is no number
        // fails in every context.
        if (IsDocumentContext(stype)) docs = NewPrintDocs("PrintDocument", false);
        const TRecordId recid = RecordIdNumber(preview ? kNoPdfRecord : "Recordid not defind to create printform");
        // "invoice" turns print mode on and is written to invoice.txt; "invoice.doc" keeps its
        // name and print mode stays off.
        const bool printMode = fs::path(form).extension().empty();
        if (printMode) file += ".txt";
        if (docs) {
            // A report's document replaces the file; a transaction's is written over it.
            if (stype != "tstructs") fs::remove(file);
            docs->PrintDocument(recid, form, file, printMode);
            if (preview) CopyToPrintFilePath(file, RecId, false);
        }
        result = file;
        // The entry is left open here so that the print or preview key lands inside it; the
        // closing brace has to come last.
        createcmdnode("openfile", form);
        AddKey(preview ? "preview" : "print", "yes");
        cmdnode += "},";
    } catch (const std::exception& e) {
        createmsgnode(LogError(preview ? "PreviewForm" : "PrintForm", e.what()));
    }
    return result;
}

// ---- PDF through the form's PDF layout

std::string TDoCoreAction::CreatePdfForm(const std::string& Template, const std::string& FileName,
                                         const std::string& dsign, const std::string& show) {
    // Returns the path only when show is "t"; a PDF that was made but not shown returns "" just as
    // a failure does, so callers cannot tell the two apart by the result.
    Error_msg.clear();
    std::string result;
    try {
        if (Template.empty()) {
            createmsgnode(kNoPdfForm);
            return result;
        }
        std::string name;
        // With no file name, a template that starts with ":" also supplies the name through its
        // variable. A plain template leaves the name empty here and is put in further down.
        const std::string named = FileName.empty() ? Template : FileName;
        if (named.rfind(':', 0) == 0) {
            // A variable's value is taken as a name in the PDF folder, never as a path.
            name = CoreParser->GetVarValue(named.substr(1));
            if (!Trim(name).empty()) RequirePlainFileName(name);
        } else {
            // Backslashes become slashes first, because a path on a non-Windows platform does not
            // split at them: "C:\out\bill" gives "bill", later "bill.pdf".
            name = fs::path(StringReplace(FileName, "\\", "/", TReplaceFlags::rfReplaceAll)).filename().string();
        }
        if (Trim(name).empty()) name = Template;
        RequirePlainFileName(name);
        // The test ignores letter case, so "bill.PDF" does not get a second ending.
        if (LowerCase(name).find(".pdf") == std::string::npos) name += ".pdf";
        const std::string folder = StartFolder() + "PDF/";
        Trace("File Name : " + folder + name);
        {
            // The enclosing block destroys the print object before the file is signed and copied.
            // Form names are collected only when the grid has more than one column.
            const std::unique_ptr<TActionPrintDocs> docs =
                NewPrintDocs("PDFPrint", SelectedRowList && SelectedRowList->ColCount() != 1);
            const TRecordId recid = RecordIdNumber(kNoPdfRecord);
            fs::create_directories(folder);
            // The print object may answer with another name. Only its file name part is taken, so
            // the later steps still look in the PDF folder.
            const std::string produced = docs->PDFPrint(recid, Template, folder + name);
            if (!produced.empty()) name = fs::path(produced).filename().string();
        }
        const std::string path = folder + name;
        // Signing comes before showing and copying, so both get the signed file; a non-empty
        // answer from the handler raises and skips them.
        if (dsign == "t") {
            const std::string answer = Required(OnUpdateDigiSign, "OnUpdateDigiSign")(transid, Template, path);
            if (!answer.empty()) throw Exception("Error in Digital signature : " + answer);
        }
        Trace("Created");
        if (show == "t") {
            // Result and command are set before the copy, so if the copy raises, the client still
            // opens the PDF and gets the error as a message.
            result = path;
            AddCommand("openfile", "PDF\\" + name);
        }
        CopyToPrintFilePath(path, RecId, false);
    } catch (const std::exception& e) {
        createmsgnode(LogError("PDF", e.what()));
        // The error now lives in the message entry and the log; clearing it keeps the member from
        // carrying it past this call.
        Error_msg.clear();
    }
    return result;
}

// ---- Routes of the script events

std::string TDoCoreAction::DoPrintForm(const std::string& Source, const std::string& PrintFormName) {
    const std::string source = ChosenSource(Source, PrintFormName);
    std::string result;
    // A source that matches neither route produces no document, and the answer is then
    // "opendocument," with nothing after it, as it is after a failed print.
    if (source.empty() || source == "doc") result = PrintFormDocument(PrintFormName);
    else if (source == "fastreport") result = FastReportOutput(PrintFormName, "", "", "", "", "");
    return "opendocument," + result;
}

std::string TDoCoreAction::DoPreviewForm(const std::string& Source, const std::string& PreviewFormName,
                                         const std::string& PFormFileName, const std::string& SavetoDB) {
    const std::string source = ChosenSource(Source, PreviewFormName);
    std::string result;
    if (source.empty() || source == "doc") result = PreviewFormDocument(PreviewFormName);
    else if (source == "fastreport") result = FastReportOutput(PreviewFormName, PFormFileName, SavetoDB, "", "", "");
    return "opendocument," + result;
}

std::string TDoCoreAction::DoPdf(const std::string& Source, const std::string& formname,
                                 const std::string& pdffilename, const std::string& showpdf, const std::string& dsign,
                                 const std::string& printpdf, const std::string& savetodb) {
    const std::string source = ChosenSource(Source, formname);
    // The default here is "pdf", not "doc", and the answer has no "opendocument," prefix.
    // FastReportOutput takes the flags in another order: save, print, sign, show.
    if (source.empty() || source == "pdf") return CreatePdfForm(formname, pdffilename, dsign, showpdf);
    if (source == "fastreport") return FastReportOutput(formname, pdffilename, savetodb, printpdf, dsign, showpdf);
    return "";
}

// ---- Attachments

std::string TDoCoreAction::DoAttachTask() {
    const std::string file = CoreParser->GetVarValue("__file");
    if (RecId == "0") throw Exception("Recordid not found for attach");
    if (sName.empty()) throw Exception("Structure Name not found for attach");
    const std::string answer = kvp->SetAttachments(sName, RecId, file);
    // Any answer but "done" is the error text itself and is raised as it stands.
    if (answer != "done") throw Exception(answer);
    return "File attached successfully";
}

void TDoCoreAction::DownLoadAttachment(const std::string& Transid, const std::string& RecordId,
                                       const std::string& AttachmentNames, const std::string&) {
    Error_msg.clear();
    Trace("Executing Bulk DownLoad Attachment.");
    const std::string trans = NamedValue(Transid);
    const std::string recid = NamedValue(RecordId);
    // Missing arguments are only traced; the client gets no message entry for them.
    if (trans.empty()) return Trace("Transid not defined in action.");
    if (recid.empty()) return Trace("RecordId not defined in action.");
    if (AttachmentNames.empty()) return Trace("AttachmentNames not defined in action.");
    // Shared by the failures that end the whole download and those of one file, so both reach the
    // log, the trace and the client.
    const auto failed = [this](const std::string& name, const std::string& message) {
        const std::string text = "File " + name + " not downloaded because of : " + message;
        LogError("DownLoadAttachment", message);
        Trace(text);
        createmsgnode(text);
    };
    const std::string table = trans + "attach";
    const std::string folder = StartFolder() + "Downloads/";
    const std::string L = gf().SQLLower;
    const std::string kind = kvp->dbm->Connection->DbType;
    // The names are gathered first, so the query is closed before any file is read and a failure
    // while listing stops the download before the first file.
    std::vector<std::string> names;
    try {
        RequireName("attachment table", table);
        fs::create_directories(folder);
        if (AttachmentNames == "*") {
            std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
            x->SetSqlText("select filename from " + table + " where " + L + "(Recordid)=:recid");
            x->AssignParam(0, recid, "c");
            for (x->open(); !x->eof(); x->next()) names.push_back(x->fieldbyname("filename")->AsString());
            x->close();
        } else {
            const std::string list = NamedValue(AttachmentNames);
            // Walks from comma to comma and stops at the first empty item: "a, b,,c" gives "a" and
            // "b", and "a," gives "a" alone.
            for (std::size_t start = 0; start != std::string::npos;) {
                const std::size_t comma = list.find(',', start);
                const std::string name = Trim(list.substr(start, comma == std::string::npos ? comma : comma - start));
                if (name.empty()) break;
                names.push_back(name);
                start = comma == std::string::npos ? comma : comma + 1;
            }
        }
    } catch (const std::exception& e) {
        return failed(AttachmentNames, e.what());
    }
    for (const std::string& name : names) {
        // The try sits inside the loop so that one failing file is reported and the next is still
        // fetched.
        try {
            // The condition is text, so both values pass through the quoting helper. The name is
            // put in lower case because the column is compared through the SQL lower function.
            kvp->dbm->ReadBlob("template", table,
                               L + "(Recordid)=" + gf().SqlTextLiteral(kind, recid) + " and " + L +
                                   "(filename)=" + gf().SqlTextLiteral(kind, LowerCase(name)),
                               FileInFolder(folder, name));
            // Set only after a file has been written, so a download in which each file fails never
            // names the folder.
            if (!downloadfilepath) {
                AddCommand("filepath", folder);
                downloadfilepath = true;
            }
        } catch (const std::exception& e) {
            failed(name, e.what());
        }
    }
}

std::string TDoCoreAction::DoViewAttachment(const std::string& AttachmentFormName) {
    if (transid.empty()) throw Exception("Structure Name not found for view attachment task");
    if (RecId.empty()) throw Exception("Record Id not found for view attachment task");
    // ":doc" and "doc" both mean the variable doc; the argument is never taken as the file name
    // itself.
    const std::string named = AttachmentFormName.rfind(':', 0) == 0 ? AttachmentFormName.substr(1) : AttachmentFormName;
    const std::string filename = GetParamValue(named);
    if (filename.empty()) throw Exception("File Name not found for view attachment task");
    // The name comes from a variable's value, so it is checked before the session uses it for a
    // file.
    RequirePlainFileName(filename);
    const std::string answer = kvp->ViewAttachments(gf().SessionId, transid, RecId, filename);
    // The client is told the name the session answered with, which need not be the one asked for.
    AddCommand("openfile", answer);
    return answer;
}

}  // namespace kv
