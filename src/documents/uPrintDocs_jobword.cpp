// What the SQL of a queued item prints. Each row of the result says how: "a" adds the
// row to the Word document of its form and job id, "f" runs report templates to a file.
//
//   BulkPrintDoc(report) ──each "reportsql" of the report──▶ BulkPrinting(SQL, form)
//   BulkPrinting ──select only, variables filled, parameters bound──▶ rows
//       "a": row's columns ─▶ evaluator; GetBulkPrint(form) ─▶ DoBulkPrint (transaction item: first row only)
//            ─▶ after the rows, every collecting document written (SaveBulkWordResults)
//       "f": PrintReportTemplateRow ─▶ FastReportPrint ─▶ UpdateItemFile
//   GetBulkPrint(form) ──key: form stem + job id + extension──▶ PJBulkPrintList entry
//       new: PrintDocForm ─"printprops"─▶ PrintDocToMSWord ─▶ StartBulkPrint(Docs/template)
//            into savetofile (or PrintJobs/) + job id + the template's extension
//
// A document that never started (its form missing, "doprint" refusing it, the template
// failing) keeps the error that stopped it: every row meant for it fails with that error,
// and nothing is added to it. The documents stay open until the object is freed.
#include "actions/uDoCoreAction.h"
#include "documents/uDocumentSql.h"
#include "documents/uMSWord.h"
#include "documents/uPrintDocs.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Stopwatch.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// From the first "." on; empty without one.
std::string ExtensionFromFirstDot(const std::string& name) {
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? "" : name.substr(dot);
}

}  // namespace

void TPrintDocs::BulkPrintDoc(const std::string& iviewname, const std::string& printfilename) {
    Trace(" ");
    Trace("\\\\uPrintDocs\\BulkPrintDoc procedure starts. Printfilename =" + printfilename);
    const TXmlDocument report = Kvp->GetStructure("iviews", iviewname, "", "");
    for (const std::string& sql : ReportSqlTexts(report ? report->document_element() : pugi::xml_node()))
        BulkPrinting(sql, printfilename);
    Trace(" ");
    Trace("BulkPrintDoc procedure ends");
}

void TPrintDocs::BulkPrinting(const std::string& SQL, const std::string& printfilename, const TBoundValues& bound) {
    PrintJobException.clear();
    oldTransid.clear();
    Trace("\\UPrintdocs\\BulkPrinting procedure starts");
    const bool select = LowerCase(LeftChars(Trim(SQL), 6)) == "select";
    TMSWord* remembered = nullptr;
    if (!select) {
        PrintJobException = "Invalid select statement.";
    } else {
        try {
            Trace("Executing bulkprinting.");
            const Stopwatch watch;
            std::unique_ptr<TXDS> rows = NewDataset();
            rows->CDS->SetSql(SubstituteSQLVariables(SQL));
            BindValues(*rows, bound);
            rows->open();
            // The statement ran: its rows decide the item, whatever its text held.
            PrintJobException.clear();
            if (rows->isempty()) {
                PrintJobException = "No Records Found";
            } else {
                remembered = pjmsword;
                PJBlkPrinting = true;
                PrintRows(*rows, printfilename);
                // The documents are written before the item's status is.
                const std::string unwritten = SaveBulkWordResults(PJBulkPrintList);
                if (PrintJobException.empty()) PrintJobException = unwritten;
            }
            rows->close();
            Trace("Time elapsed = " + IntToStr(watch.Milliseconds()));
        } catch (const std::exception& e) {
            PrintJobException = e.what();
        }
    }
    PJBlkPrinting = false;
    pjmsword = remembered;
    if (!PrintJobException.empty()) {
        LogError("BulkPrinting (overload with 2 params) - ", PrintJobException);
        Trace("   " + PrintJobException);
    }
    if (select) Trace("Bulkprinting procedure ends. Printfile Name = " + printfilename);
}

void TPrintDocs::PrintRows(TXDS& rows, const std::string& printfilename) {
    for (rows.first(); !rows.eof(); rows.next()) {
        const std::string source = LowerCase(Trim(ColumnText(rows, "source")));
        if (source == "a") {
            RegisterRowVariables(rows);
            const std::string startError = GetBulkPrint(printfilename);
            if (!startError.empty()) {
                PrintJobException = startError;
            } else {
                pjmsword->DoBulkPrint();
                PrintJobException = pjmsword->PrintJobException;
            }
            if (printstructs) return;
        } else if (source == "f") {
            PrintReportTemplateRow(rows, printfilename);
        }
    }
}

// The row's date, number and character columns as variables of the evaluator.
void TPrintDocs::RegisterRowVariables(TXDS& rows) {
    const db::Query& q = *rows.CDS;
    for (int c = 0; c < q.FieldCount(); ++c) {
        const db::Column& column = q.Field(c);
        const std::string type = LowerCase(LeftChars(gf().GetDataType(column.type), 1));
        if (type == "d" || type == "n" || type == "c")
            parser->RegisterVar(column.name, type[0], ColumnText(rows, column.name));
    }
}

std::string TPrintDocs::GetBulkPrint(const std::string& name) {
    Trace("\\\\UPrintDocs\\GetBulkPrint procedure starts");
    Trace("FormName =" + name);
    const std::size_t dot = name.find('.');
    const std::string key =
        LowerCase(dot == std::string::npos ? PrintJobId + name : name.substr(0, dot) + PrintJobId + name.substr(dot));
    pjName = key;
    TPJBulkPrint* entry = nullptr;
    for (const auto& e : PJBulkPrintList)
        if (e->Name == key) entry = e.get();
    const bool made = !entry;
    if (made) {
        auto fresh = std::make_unique<TPJBulkPrint>();
        fresh->Name = key;
        Trace("Creating MS Word Object");
        fresh->MSWord = std::make_unique<TMSWord>();
        fresh->MSWord->PrintJobException = PrintJobException;
        fresh->MSWord->SD = storedata;
        fresh->MSWord->dbm = Kvp->dbm;
        fresh->MSWord->parser = parser;
        entry = fresh.get();
        PJBulkPrintList.push_back(std::move(fresh));
    }
    pjmsword = entry->MSWord.get();
    if (made) {
        PrintDocForm(name, "");
        if (!PrintJobException.empty()) UnstartedJobDocs[key] = PrintJobException;
    }
    Trace("\\\\UPrintDocs\\GetBulkPrint procedure ends");
    Trace(" ");
    const auto unstarted = UnstartedJobDocs.find(key);
    return unstarted == UnstartedJobDocs.end() ? "" : unstarted->second;
}

void TPrintDocs::PrintDocForm(const std::string& FormName, const std::string& FileName) {
    PrintJobException.clear();
    Trace(" ");
    Trace("\\\\UPrintDocs\\PrintDocForm procedure starts");
    Trace("FormName= " + FormName);
    Trace("FileName= " + FileName);
    Trace(" ");
    if (FormName.empty()) return;
    try {
        const TXmlDocument definition = Kvp->GetStructure("printprops", FormName, "", "");
        const pugi::xml_node root = definition ? definition->document_element() : pugi::xml_node();
        if (std::string(root.attribute("name").value()).empty()) {
            PrintJobException = "Print Document Not Found.";
            return;
        }
        pjName = root.attribute("name").value();
        // Of the settings only the Word ones (sizes, grids, decimals, dialog) reach a job document.
        ParseProps(root.child("props").text().get());
        PrintDocToMSWord(FormName, *definition, FileName);
    } catch (const std::exception& e) {
        PrintJobException = e.what();
    }
    if (!PrintJobException.empty()) {
        Trace(DateTimeToStr(Now(), gf().FormatSettings) + "\\" + gf().AppName + "\\" + gf().username +
              "\\UPrintDocs\\PrintDocForm " + PrintJobException);
        LogError("PrintDocForm (overload with 2 params) - ", PrintJobException);
    }
    Trace("\\\\UPrintDocs\\PrintDocForm procedure ends");
    Trace(" ");
}

void TPrintDocs::PrintDocToMSWord(const std::string& FormName, const pugi::xml_document& definition,
                                  const std::string& FileName) {
    Trace(DateTimeToStr(Now(), gf().FormatSettings) + "\\" + gf().AppName + "\\" + gf().username +
          "\\UPrintDocs\\PrintDocToMSWord");
    Trace("Form Name=" + FormName);
    Trace("File Name=" + FileName);
    Trace(" ");
    TMSWord& word = *pjmsword;  // GetBulkPrint, the one caller, has made it
    word.pnlProgress = nullptr;
    word.TransDesc = "PrintJob";
    Trace("Printing document through MS Word - " + FormName);
    const std::string doprint = DoPrintValue();
    const pugi::xml_node root = definition.document_element();
    const std::string templ = FileNamePart(root.attribute("filename").value());
    const std::string folder = savetofile.empty() ? WithTrailingSlash(gf().StartPath) + "PrintJobs/" : savetofile;
    // The job id comes with the queued item: it names a file in the folder, never another folder.
    const std::string saveFile = FileInFolder(folder, PrintJobId + ExtensionFromFirstDot(templ));
    const std::string templatePath = FileInFolder(WithTrailingSlash(gf().StartPath) + "Docs/", templ);
    if (!word.PrintSQLS.document_element()) word.PrintSQLS.append_child("root");
    word.PrintSQLS.document_element().append_copy(root.child("datasource"));
    if (!doprint.empty() && doprint != "t") {
        PrintJobException = doprint;
        return;
    }
    ApplyWordSettings(word);
    word.SaveFile = saveFile;
    word.StartBulkPrint(templatePath, false);
    PrintJobException = word.PrintJobException;
    Trace("PrintDocToMSWord procedure ends. Form Name = " + FormName);
}

// ---- Report-template rows

void TPrintDocs::PrintReportTemplateRow(TXDS& row, const std::string& printfilename) {
    std::string recordid;
    try {
        Transid = ColumnText(row, "transid");
        recordid = ColumnText(row, "recordid");
        const std::string file = ColumnText(row, "filename");
        const std::string path = ColumnText(row, "filepath");
        const std::string extension = LowerCase(ExtensionOf(Trim(printfilename)));
        const std::string recordPath =
            path.empty() && extension == ".pdf" ? WithTrailingSlash(gf().StartPath) + "PDF" : path;
        const std::string produced = FastReportPrint(gf().strtoidz(recordid), printfilename, file, path);
        // The produced names become the item's name only where they become its filename
        // (below): a named item keeps its name, by which its final status finds its row.
        if (file.empty()) PrintJobId = produced;
        UpdateItemFile(recordPath, produced, file, path,
                       {{"transid", {LowerCase(Transid), "c"}},
                        {"recordid", {recordid, "n"}},
                        {"printfilename", {LowerCase(printfilename), "c"}}});
    } catch (const std::exception& e) {
        PrintJobException = e.what();
        if (OnAddExportJobsException) OnAddExportJobsException(recordid, PrintJobException);
    }
}

void TPrintDocs::UpdateItemFile(const std::string& path, const std::string& name, const std::string& filename,
                                const std::string& filepath, TBoundValues row) {
    if (!filename.empty() && !filepath.empty()) return;
    std::string set;
    if (filepath.empty()) {
        set = "set filepath = :filepath";
        row["filepath"] = {path, "c"};
    }
    if (filename.empty()) {
        set += set.empty() ? "set filename = :filename" : ", filename = :filename";
        row["filename"] = {name, "c"};
    }
    const std::string& lower = gf().SQLLower;
    RunStatusStatement(" Update kvprinting " + set + " where " + lower + "(transid) = :transid and recordid = " +
                           ":recordid and " + lower + "(printfilename) = :printfilename and " + lower +
                           "(status) = 'inprogress'",
                       row);
}

}  // namespace kv
