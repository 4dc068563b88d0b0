// Print forms stored as report templates, and the job that renders queued reports as HTML.
//
//   task / event ──template T, output F (":var" ──a plain name only; none: "prv_frx_"+t)──▶
//     print object (record ids: the selected rows or RecId) ──FastReportPrint──▶ R
//     several documents ──▶ "openfile" R + "multiprintdocs" (+ "directory" PDF\ for "pdf")
//     one ──▶ "openfile" / "printfile" R (a PDF as PDF\R) ──▶ CopyToPrintFilePath
//   Kvp_PrintFilePath set ──▶ <it>/<transid>/<recid>_<name>, replacing a file of that name
//
//   Kvp_ReportJob_Table rows of status 0 ──each row, errmsg empty first──▶
//     iviewname: LoadIview as HTML   transid: LoadJobTransaction ──PrintFastReportAsHTML──▶
//       HTML file ──(TableName)──▶ table made per kind, JobId/IviewName/Blobno 1 + HtmlCode
//       pieces ──▶ file deleted
//     ──▶ status 1, or 2 with the message (values bound); a status that cannot be written is
//       logged and the rows after it run
//
// Texts for the client keep the "\" the client reads; paths here use this machine's "/".
#include <filesystem>
#include <random>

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

// Prints stored report templates for the client and works through the queue of reports to be
// rendered as HTML. Tasks and events meet in FastReportOutput, which reads act to decide what its
// arguments mean, prints, and queues client commands in cmdnode. The queue run starts at
// LoadHtmlReport: it points the shared fields (stype, sName, jobid, RecId, StoreData, CoreParser)
// at one row, renders it, and stores the outcome from mstatus and errmsg. The print and storage
// steps of that run read the same fields and the current row of Cxds, so they depend on this
// order.
constexpr char kNoTemplate[] = "No Print Doc Template has been selected.";
constexpr char kNoFileName[] = "Print Doc File Name Should Not Be Left Empty.";
constexpr char kNoPdfRecord[] = "Recordid not defind to create PDF file";

// The dot is part of the result, as in ".pdf". A name that merely starts with its one dot has no
// extension.
std::string Extension(const std::string& name) { return fs::path(name).extension().string(); }

// 0 to 98, as the print-form copies have always been numbered.
int CopyNumber() {
    // Each thread has its own generator, so copies numbered in parallel need no lock.
    thread_local std::mt19937 gen{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 98)(gen);
}

// The columns of the HTML table on `kind`; "" where none is made.
std::string HtmlTableColumns(const std::string& kind) {
    // The kind must match the connection's DbType letter for letter. For an unlisted kind the
    // caller makes no table and goes straight to the insert.
    if (kind == "ms sql") return "JobId Numeric(10), IviewName Varchar(8), HtmlCode Varchar(MAX), Blobno Numeric(2)";
    if (kind == "mysql" || kind == "postgre")
        return "JobId Numeric(10), IviewName Varchar(8), HtmlCode Text, Blobno Numeric(2)";
    if (kind == "oracle") return "JobId Numeric(10), IviewName Varchar2(8), HtmlCode NClob, Blobno Numeric(2)";
    return "";
}

// The server's "now" in the status update of a job row.
std::string ServerNow(const std::string& kind) {
    if (kind == "oracle") return "sysdate";
    if (kind == "ms sql") return "getdate()";
    return "now()";
}

}  // namespace

// "bill.pdf" gives "bill"; a name without an extension comes back unchanged.
std::string TDoCoreAction::StripFileExt(const std::string& name) {
    return Extension(name).empty() ? name : name.substr(0, name.find('.'));
}

// The argument is read as a variable name, with or without its leading ":"; the variable's value
// names the form. An empty value ends here without a lookup, and a format other than "kvfast"
// gives "".
std::string TDoCoreAction::GetPrintSource(const std::string& formlist) {
    const std::string form = CoreParser->GetVarValue(formlist.rfind(':', 0) == 0 ? formlist.substr(1) : formlist);
    if (form.empty()) return "";
    return LowerCase(kvp->FindPrintSourceFormat(transid, StripFileExt(form), false)) == "kvfast" ? "fastreport" : "";
}

std::string TDoCoreAction::DoFastReportTask(pugi::xml_node node) {
    const auto child = [&node](const char* name) { return std::string(node.child(name).child_value()); };
    if (act == "pdf")
        return FastReportOutput(child("pdfformlist"), child("pdffilename"), child("savetodb"), child("printpdf"),
                                child("dsign"), child("showpdf"));
    if (act == "print form") return FastReportOutput(child("printformlist"), "", "", "", child("dsign"), "");
    if (act == "preview form")
        return FastReportOutput(child("previewformlist"), child("filename"), child("savetodb"), "", child("dsign"), "");
    // For another act all arguments are empty, and FastReportOutput answers with the
    // missing-template text.
    return FastReportOutput("", "", "", "", "", "");
}

// Returns the file name of a single document, "" when several were made or nothing was printed, or
// one of the two texts for missing input. Those texts are returned, not raised; errors during
// printing or signing are traced and raised.
std::string TDoCoreAction::FastReportOutput(const std::string& Template, const std::string& FileName,
                                            const std::string& savetodb, const std::string& printpdf,
                                            const std::string& dsign, const std::string& show) {
    std::string T, F, showFlag, printFlag;
    bool direct = false;
    if (act == "pdf" || act == "preview form") {
        T = Template;
        F = FileName;
        showFlag = act == "pdf" ? show : "t";
        if (act == "pdf") printFlag = printpdf;
        // An empty argument leaves the setting of an earlier step in force.
        if (!savetodb.empty()) SavefrToDB = savetodb == "t";
    } else if (act == "print form") {
        T = Template;
        // The number goes between name and extension: "bill.frx" with copy number 42 becomes
        // "bill42.frx".
        F = StripFileExt(T) + std::to_string(CopyNumber()) + Extension(T);
        showFlag = "t";
        direct = LowerCase(Extension(T)) == ".dos";
    }
    try {
        if (!F.empty() && F[0] == ':') {
            F = CoreParser->GetVarValue(F.substr(1));
            // A variable's value names a file of the start path, never a path.
            if (F.empty()) F = T;
            else RequirePlainFileName(F);
        }
        if (F.empty()) F = "prv_frx_" + LowerCase(T);
        // Must come before the substr(1) below, which throws on an empty template name.
        if (T.empty()) return kNoTemplate;
        if (Trim(F).empty()) return kNoFileName;

        // The first character is dropped before comparing, so ":F_PrintFormName" matches in any
        // case.
        const bool forms = LowerCase(T.substr(1)) == "f_printformname";
        std::string R;
        bool several = false;
        {
            // The print object lives in this block alone; the result and the several-documents
            // flag are copied out before it is destroyed.
            const std::unique_ptr<TActionPrintDocs> docs = NewPrintDocs("FastReportPrint", forms);
            docs->SavefrToDB = StoreData ? SavefrToDB : false;
            const TRecordId recid = RecordIdNumber(kNoPdfRecord);
            docs->DoFastPrint = direct;
            R = docs->FastReportPrint(recid, T, F, "");
            several = docs->MultiPrintDocs;
        }
        if (several) {
            createcmdnode("openfile", R);
            AddKey("multiprintdocs", "yes");
            if (act == "pdf") AddKey("directory", "PDF\\");
            cmdnode += "},";
            // Here R is a list such as "a.pdf|b.pdf"; CopyToPrintFilePath splits it. Clearing R
            // afterwards skips the signing and single-document steps and makes the result "".
            CopyToPrintFilePath(StartFolder() + R, RecId, true);
            R.clear();
        }
        // Signing comes before the client command is queued, so a failed signature raises and the
        // document is not opened or printed.
        if (act == "pdf" && dsign == "t" && !R.empty()) {
            std::string name = Trim(R).empty() ? T : R;
            if (LowerCase(name).find(".pdf") == std::string::npos) name += ".pdf";
            const std::string path = StartFolder() + "PDF/" + name;
            Trace("File Name : " + path);
            const std::string answer = Required(OnUpdateDigiSign, "OnUpdateDigiSign")(transid, T, path);
            if (!answer.empty()) throw Exception("Error in Digital signature : " + answer);
        }
        if (R.empty()) return "";
        std::string local = R;
        // Showing wins when both flags are set. From here R is the client's text and local this
        // machine's path: "bill.pdf" becomes "PDF\bill.pdf" and "PDF/bill.pdf".
        if (showFlag == "t" || printFlag == "t") {
            if (LowerCase(Extension(R)) == ".pdf") {
                local = "PDF/" + R;
                R = "PDF\\" + R;
            }
            AddCommand(showFlag == "t" ? "openfile" : "printfile", R);
        }
        CopyToPrintFilePath(StartFolder() + local, RecId, false);
        Trace("File Name : " + R);
        // The folder is dropped again, so a script receives "bill.pdf".
        return fs::path(local).filename().string();
    } catch (const std::exception& e) {
        Trace(e.what());
        throw Exception(e.what());
    }
}

// Copies printed files to the folder named by the Kvp_PrintFilePath variable and does nothing
// without an evaluator or a value. With "/out", transid "inv" and record 12, "bill.pdf" arrives as
// "/out/inv/12_bill.pdf"; without a transid it goes directly into "/out".
void TDoCoreAction::CopyToPrintFilePath(const std::string& path, const std::string& recid, bool several) {
    if (!CoreParser) return;
    const std::string root = Trim(CoreParser->GetVarValue("Kvp_PrintFilePath"));
    if (root.empty()) return;
    if (!transid.empty()) RequirePlainFileName(transid);
    const std::string target = WithTrailingSlash(root) + transid;
    fs::create_directories(target);
    const auto copy = [&](const fs::path& source) {
        // A file that was not produced is skipped without an error.
        if (!fs::exists(source)) return;
        fs::copy_file(source, FileInFolder(target, recid + "_" + source.filename().string()),
                      fs::copy_options::overwrite_existing);
    };
    const fs::path file(path);
    if (!several) return copy(file);
    TStringList names;
    names.Delimiter = '|';
    // Without this, blanks would separate names too, and "sales bill.pdf" would fall apart into
    // two.
    names.StrictDelimiter = true;
    names.SetDelimitedText(file.filename().string());
    for (int i = 0; i < names.Count(); ++i) {
        // One name that is no plain file name is left out; the others are still copied.
        if (!PlainFileNameError(names[i]).empty()) continue;
        const bool pdf = LowerCase(Extension(names[i])) == ".pdf";
        copy(pdf ? file.parent_path() / names[i] : file.parent_path() / "PDF" / names[i]);
    }
}

// ---- The HTML report job

void TDoCoreAction::LoadHtmlReport() {
    // However the job ends, its dataset and transaction objects go and the evaluator is back.
    struct JobEnd {
        TDoCoreAction& a;
        TOmbrinEVAL* kept;
        ~JobEnd() {
            // FreeDbObjs may set CoreParser to null when it points into a cached set, so the kept
            // evaluator is put back after it.
            a.cxds.reset();
            a.FreeDbObjs();
            a.CoreParser = kept;
        }
    } end{*this, CoreParser};
    CoreParser = nullptr;
    TXDS& rows = Cxds();
    rows.close();
    // A table name cannot be bound as a parameter and is joined into the statement, so it is
    // checked first.
    RequireName("report job table", Kvp_ReportJob_Table);
    // A service run handles the one job whose id it was given; other runs take all due rows in
    // order of jobid.
    if (ForKvService && !ForKvScript) {
        rows.CDS->SetSql("select * from " + Kvp_ReportJob_Table + " where status = 0 and jobid = :jobid");
        rows.AssignParam(0, jobid, "c");
    } else {
        rows.CDS->SetSql("select * from " + Kvp_ReportJob_Table + " where status = 0 order by jobid");
    }
    rows.open();
    for (; !rows.eof(); rows.next()) {
        // The status update writes errmsg whatever the outcome, so a good row would otherwise
        // store the message of a failed one before it.
        errmsg.clear();
        try {
            jobid = rows.fieldbyname("jobid")->AsString();
            const std::string iview = Trim(rows.fieldbyname("iviewname")->AsString());
            const std::string trans = Trim(rows.fieldbyname("transid")->AsString());
            // If a row has both names, the report is rendered and the transaction ignored.
            if (!iview.empty()) {
                stype = "iviews";
                sName = iview;
                Required(LoadIview, "LoadIview")(iview, CoreParser, &rows, true);
            } else if (!trans.empty()) {
                sName = trans;
                // Also sets stype to "tstructs", without which PrintFastReportAsHTML returns at
                // once.
                LoadJobTransaction(trans, rows.fieldbyname("recordid")->AsString());
                PrintFastReportAsHTML(sName);
            } else {
                // A row with neither name has nothing to render and still ends with status 1.
                stype.clear();
                sName.clear();
                CoreParser = end.kept;
            }
            mstatus = 1;
        } catch (const std::exception& e) {
            mstatus = 2;
            errmsg = e.what();
        }
        // Outside the try block, so good and failed rows both get their status written.
        RecordItemFailure("\\uDoCoreAction\\LoadHtmlReport - ", "the status of report job " + jobid,
                          [this] { UpdateReportJobStatus(); }, "; the row stays due and runs again on a later pass");
    }
}

void TDoCoreAction::PrintFastReportAsHTML(const std::string& tstruct) {
    if (stype != "tstructs") return;
    // This is the row LoadHtmlReport is standing on; closing or moving the dataset in here would
    // disturb its loop.
    TXDS& row = Cxds();
    try {
        const std::unique_ptr<TActionPrintDocs> docs = MakePrintDocs("FastReportPrint");
        docs->storedata = StoreData;
        docs->parser = CoreParser;
        docs->Transid = tstruct;
        docs->SaveFastRepAsHtml = true;
        const std::string form = row.fieldbyname("PrintForm")->AsString();
        std::string folder = Trim(row.fieldbyname("FilePath")->AsString());
        // Stored folders may use backslashes: "out\html" becomes "out/html/".
        if (!folder.empty()) folder = WithTrailingSlash(StringReplace(folder, "\\", "/", TReplaceFlags::rfReplaceAll));
        const std::string given = Trim(row.fieldbyname("PrintFileName")->AsString());
        const std::string output = folder + (given.empty() ? form : given);
        const std::string table = Trim(row.fieldbyname("TableName")->AsString());
        jobid = Trim(row.fieldbyname("Jobid")->AsString());
        // Set before the print call, which takes its record number from this action's state.
        RecId = row.fieldbyname("Recordid")->AsString();
        std::string produced = docs->FastReportPrint(RecordIdNumber(kNoPdfRecord), form, output, "");
        // Without a TableName the HTML simply stays as a file. With one, the file is looked up in
        // the row's folder, or in Printdocs under the start folder if the row has none.
        if (!table.empty()) {
            if (folder.empty()) folder = StartFolder() + "Printdocs/";
            SaveFastReportHtmlInToDB(table, folder + produced);
        }
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\PrintFastReportAsHTML - " + e.what());
        Trace(std::string("Printing FastReport as HTML. Error : ") + e.what());
        // The row must show that it failed, in a service run or not.
        throw Exception(e.what());
    }
}

void TDoCoreAction::SaveFastReportHtmlInToDB(const std::string& table, const std::string& file) {
    // Checked before anything touches the database, so a missing file leaves no new table or row.
    if (!fs::exists(file)) throw Exception("Fastreport (" + file + ") file does not exist.");
    const std::string logLine = gf().Kvp_logstr + "\\uDoCoreAction\\SaveFastReportHtmlInToDB - ";
    RequireName("HTML table", table);
    const std::string columns = HtmlTableColumns(kvp->dbm->Connection->DbType);
    if (!kvp->TableFound(table) && !columns.empty()) {
        kvp->CreateTable(table, columns);
        // CreateTable reports through ErrorStr, so a failure has to be picked up here before the
        // insert.
        if (!kvp->ErrorStr.empty()) {
            gf().DoDebug().Log(logLine + kvp->ErrorStr);
            Trace("Firing SQL " + columns + ". Error : " + kvp->ErrorStr);
            // Unstored, the HTML stays in its file and the row fails.
            throw Exception(kvp->ErrorStr);
        }
    }
    try {
        std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
        // The row is inserted first, without its HTML, because WriteMemo then finds it by JobId.
        // An empty file skips that step and leaves the row without HtmlCode.
        x->Append(table);
        x->Submit("JobId", jobid, "c");
        x->Submit("IviewName", sName, "c");
        x->Submit("BlobNo", "1", "n");
        x->Post();
        if (fs::file_size(file) > 0)
            kvp->dbm->WriteMemo("HtmlCode", table,
                                "JobId = " + gf().SqlTextLiteral(kvp->dbm->Connection->DbType, jobid), file);
    } catch (const std::exception& e) {
        gf().DoDebug().Log(logLine + e.what());
        Trace(std::string("Updating SaveFastReportHtmlInToDB. Error : ") + e.what());
        throw Exception(e.what());
    }
    // Reached once row and HTML are written; after an error the file is still there.
    fs::remove(file);
}

void TDoCoreAction::UpdateReportJobStatus() {
    RequireName("report job table", Kvp_ReportJob_Table);
    std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
    x->SetSqlText("update " + Kvp_ReportJob_Table + " set status = :status, ERRORMESSAGE = :err, senton = " +
                  ServerNow(kvp->dbm->Connection->DbType) + ", SchJobid = :schjobid where jobid = :jobid");
    // Values are assigned by position: status, message, SchJobid, then the jobid that selects the
    // row. The time is an expression of the database server and takes no parameter.
    x->AssignParam(0, std::to_string(mstatus), "n");
    x->AssignParam(1, FitToColumn(*kvp->dbm, Kvp_ReportJob_Table, "ERRORMESSAGE", errmsg), "c");
    x->AssignParam(2, SchJobid, "c");
    x->AssignParam(3, jobid, "c");
    x->execsql();
    // The host hears of failed transaction jobs in a service run; failed reports are recorded in
    // the table alone.
    if (ForKvService && stype == "tstructs" && !errmsg.empty() && OnAddExportJobsException)
        OnAddExportJobsException(RecId, errmsg);
}

void TDoCoreAction::DeleteProcessedRecord() {
    RequireName("report job table", Kvp_ReportJob_Table);
    // Closes and reuses the dataset LoadHtmlReport walks through, so do not call this during that
    // loop. The statement has no condition and removes rows of any status.
    TXDS& x = Cxds();
    x.close();
    x.CDS->SetSql("DELETE FROM " + Kvp_ReportJob_Table);
    x.execsql();
}

}  // namespace kv
