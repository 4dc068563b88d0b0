// Many records into one Word document: the template's tables are listed once, then
// each transaction loaded by the caller fills a fresh copy of the template, which is
// printed, saved as the mail file, or appended after a page break to one result kept
// open in memory.
//
//   StartBulkPrint(template) ──▶ application, file names, settings, table list
//   DoBulkPrint ──values (store | evaluator) + data-source SQL──▶ template copy filled
//        ──mail──▶ StartPath + "sendmail.doc" | print | first: kept open as the result
//                                                    | later: page break + content appended
//   SaveBulkResult ──▶ the result written to its file, once its last document is in
//   PreviewBulkPrintDoc ──▶ result shown read-only     EndBulkPrint ──▶ buffer emptied, released
//
// The result is written once, not after every document: writing a growing file after
// each of n documents costs time in n squared. The caller writes it when its documents
// are in (before a preview, before a job's status is recorded); the preview and the end
// write what is still unwritten. The file is written beside its place and renamed over
// it, so a failed write leaves the file as the last good write made it.
#include "documents/uMSWord.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

bool TMSWord::StartBulkPrint(const std::string& DocName, bool PrintMode) {
    PrintJobException.clear();
    Trace("\\\\UMSWord\\StartBulkprint Starts");
    Trace("DocName =" + DocName);
    Trace("Linking to MS Word");
    bool ok = true;
    try {
        ToPrinter = PrintMode;
        ClearObjects = [this] { EndBulkPrint(); };
        Doc = DocName;
        ShowProgress("Loading MS Word");
        NewApplication();
        Filename.clear();
        SetFileNames(DocName);
        wordapp->SetVisible(false);
        AutoQuit = true;
        wordapp->GetDocuments().Open(DocName);
        ShowPrintDialog = LowerCase(Var("showprintdialog")) == "t";
        ReadPrintSettings();
        FileSaved = false;
        fResultUnwritten = false;
        SelectRange = ActiveDocument().GetRange();
        TableCount = SelectRange->GetTables().Count();
        MaketableList();
        SelectRange.reset();
        wordapp->GetDocuments().Close(0);
        wordapp->SetVisible(false);
    } catch (const std::exception& e) {
        ok = false;
        StepFailed("\\uMSWord\\StartBulkPrint - ", "", e.what(), true);
        ClearFields();
    }
    Trace("\\\\UMSWord\\StartBulkprint Ends");
    return ok;
}

bool TMSWord::DoBulkPrint() {
    PrintJobException.clear();
    Trace("\\\\UMSWord\\DoBulkprint Starts");
    ShowProgress("Filling values");
    bool ok = true;
    try {
        if (!wordapp) throw Exception("The bulk print is not running: it was never started or an earlier failure ended it");
        if (SD) FillFromStoreData();
        else if (parser) FillFromParser();
        LoadPrintSQLS();
        wordapp->SetVisible(false);
        CopyTemplateIntoNewDocument(Doc);
        SelectRange = ActiveDocument().GetRange();
        StartPageCount();
        ok = AutoGrow ? ReplaceFieldsAG() : ReplaceFields();
        if (ok) {
            SendBulkDocument();
            ClearFields();
            ShowProgress("Done");
        }
    } catch (const std::exception& e) {
        ok = false;
        StepFailed("\\uMSWord\\DoBulkPrint - ", "", e.what(), true);
        ClearFields();
    }
    Trace("\\\\UMSWord\\DoBulkprint Ends");
    return ok;
}

void TMSWord::SendBulkDocument() {
    word::Document& made = ActiveDocument();
    if (ForMail) {
        // Always in the start folder, whatever the process's current folder is.
        made.SaveAs(gf().StartPath + "sendmail.doc");
        made.Close(0);
    } else if (ToPrinter) {
        made.PrintOut(false, false, 0);
        made.Close(0);
    } else {
        if (FileSaved && fResultDoc) {
            AppendToResult();
        } else {
            fResultDoc = &made;
            FileSaved = true;
        }
        fResultUnwritten = true;
    }
}

void TMSWord::AppendToResult() {
    ActiveDocument().Content().Copy();
    ActiveDocument().Close(0);
    word::Range end = fResultDoc->GetRange();
    end.Collapse(word::kCollapseEnd);
    end.InsertBreak(word::kPageBreak);
    end.Paste();
    wordapp->SetVisible(false);
}

bool TMSWord::SaveBulkResult() {
    if (!fResultUnwritten || !fResultDoc) return true;
    // PrintJobException is left alone: a failed step's release writes the result too and
    // must not lose that step's message. Cleared first: a failed write is not tried again
    // by the release it starts.
    fResultUnwritten = false;
    try {
        fResultDoc->SaveAs(gf().IsService ? SaveFile : PrvFile);
        return true;
    } catch (const std::exception& e) {
        StepFailed("\\uMSWord\\SaveBulkResult - ", "", e.what(), true);
        ClearFields();
        return false;
    }
}

bool TMSWord::PreviewBulkPrintDoc() {
    PrintJobException.clear();
    HideProgress();
    try {
        if (!SaveBulkResult()) return false;
        if (!gf().IsService && !ForMail && Filename.empty()) {
            if (!wordapp) throw Exception("The bulk print is not running: there is no result to show");
            // The result is shown from its file alone.
            if (fResultDoc) fResultDoc->Close(0);
            fResultDoc = nullptr;
            word::Document& shown = wordapp->GetDocuments().Open(PrvFile, false, true);
            shown.Protect(word::kProtectFormFields);
            wordapp->SetVisible(true);
            AutoQuit = false;
        }
        return true;
    } catch (const std::exception& e) {
        StepFailed("\\uMSWord\\PreviewBulkPrintDoc- ", "", e.what(), true);
        ClearFields();
        return false;
    }
}

void TMSWord::EndBulkPrint() {
    SaveBulkResult();
    try {
        if (wordapp) wordapp->ClearBuffer();
    } catch (const std::exception& e) {
        Log(gf().Kvp_logstr + "\\uMSWord\\EndBulkPrint - " + e.what());
        Trace("Error while clearing clipboard");
    }
    QuitWord();
    HideProgress();
}

}  // namespace kv
