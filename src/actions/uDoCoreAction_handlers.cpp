// src/actions/uDoCoreAction_handlers.cpp
//
// The evaluator's host events of a user-defined task, each bound to the engine's handler:
//
//   script line ──event (OnSave, OnPdf, OnKvPrint…)──▶ TDoCoreAction handler ──▶ result text
#include "actions/uDoCoreAction.h"

namespace kv {

// The lambdas hold a bare `this`, so the returned events must not be called once this object is
// gone. A fresh set is built on each call and handed back by value.
TActionEvents TDoCoreAction::Handlers() {
    TActionEvents e;
    // Target, group field, primary field is the order here and in OnPostFromIview. OnCSVImporting
    // below takes the primary field before the group field, and since these are plain strings the
    // compiler would accept a swap.
    e.OnSQLPost = [this](std::string SQLText, std::string Target, std::string GroupField, std::string PrimaryField,
                         std::string SQLName) { return SQLPost(SQLText, Target, GroupField, PrimaryField, SQLName); };
    e.OnSetCaption = [this](std::string FldName, std::string FldCaption) { DoSetCaption(FldName, FldCaption); };
    e.OnPostFromIview = [this](std::string Target, std::string GroupField, std::string PrimaryField,
                               std::string Map) { return PostFromIview(Target, GroupField, PrimaryField, Map); };
    // The body has no return, so the script line gets no result text from this event; OnSetCaption
    // and OnKvImport work the same way.
    e.OnDownLoadAttachment = [this](std::string Transid, std::string RecordId, std::string AttachmentNames,
                                    std::string FilePath) {
        DownLoadAttachment(Transid, RecordId, AttachmentNames, FilePath);
    };
    // Assigned directly rather than through a lambda, so the event takes whatever OnUpdateDigiSign
    // holds while Handlers runs. It has to be set before this call; a later change does not reach
    // events already handed out.
    e.OnSendToSign = OnUpdateDigiSign;
    e.OnSaveJSONData = [this](std::string JSONStr) { return SaveJSONData(JSONStr); };
    // The path into the JSON is a fixed five class names, so a script with a shorter path still
    // has to fill every argument of the event.
    e.OnGetJsonValue = [this](std::string JsonInput, std::string Class1, std::string Class2, std::string Class3,
                              std::string Class4, std::string Class5) {
        return GetJsonValue(JsonInput, Class1, Class2, Class3, Class4, Class5);
    };
    // Like OnSendToSign, this takes the current value of LoadAndSave, so that too must be in place
    // before Handlers is called.
    e.OnLoadAndSave = LoadAndSave;
    e.OnCreateIview = [this](std::string ivName, std::string ivCap, std::string sqltext, std::string paramtext) {
        return DoCreateIview(ivName, ivCap, sqltext, paramtext);
    };
    e.OnSaveIview = [this](std::string ivname, std::string defaultPage) { return DoSaveIview(ivname, defaultPage); };
    e.OnDeleteIview = [this](std::string ivName) { return DoDeleteIview(ivName); };
    e.OnKvPrint = [this](std::string KvPrintDefName) { return DoKvPrint(KvPrintDefName); };
    e.OnKvImport = [this](std::string KvImpDefName, std::string SourceFilePathAndName, std::string KvImpUserName) {
        DoKvImport(KvImpDefName, SourceFilePathAndName, KvImpUserName);
    };
    e.OnKvExecuteAPI = [this](std::string ExecAPIDefName) { return DoKvExecuteAPI(ExecAPIDefName); };
    e.OnOpenTstruct = [this](std::string pName, std::string pShowing, std::string pVisible, std::string pFieldValues) {
        return DoOpenTstruct(pName, pShowing, pVisible, pFieldValues);
    };
    e.OnOpenIview = [this](std::string pName, std::string pShowIn, std::string pVisible, std::string pFieldValues) {
        return DoOpenIview(pName, pShowIn, pVisible, pFieldValues);
    };
    e.OnSave = [this](std::string tName) { return DoSaveRecord(tName); };
    // Seven strings in a row are passed on by position. A new argument has to be added at the same
    // place in the event type, in this lambda and in DoPdf.
    e.OnPdf = [this](std::string Source, std::string formname, std::string pdffilename, std::string showpdf,
                     std::string dsign, std::string printpdf, std::string savetodb) {
        return DoPdf(Source, formname, pdffilename, showpdf, dsign, printpdf, savetodb);
    };
    e.OnShowMessage = [this](std::string msg, std::string conresult) { return showUserMessage(msg, conresult); };
    e.OnPrintForm = [this](std::string Source, std::string PrintFormName) {
        return DoPrintForm(Source, PrintFormName);
    };
    e.OnPreviewForm = [this](std::string Source, std::string PreviewFormName, std::string PFormFileName,
                             std::string SavetoDB) {
        return DoPreviewForm(Source, PreviewFormName, PFormFileName, SavetoDB);
    };
    e.OnCancelTransaction = [this](std::string tsanme, std::string pRecordid, std::string rem) {
        return DoCancelTransaction(tsanme, pRecordid, rem);
    };
    e.OnDeleteTransaction = [this](std::string pTStructName, std::string pRecordID) {
        return DoDeleteTransaction(pTStructName, pRecordID);
    };
    // The caption sits second here, which moves the show-in text to third place; in OnOpenTstruct
    // and OnOpenIview it is second.
    e.OnLoadTransaction = [this](std::string pName, std::string pCaption, std::string pShowin, std::string pVisible,
                                 std::string pFieldValues) {
        return DoLoadTransaction(pName, pCaption, pShowin, pVisible, pFieldValues);
    };
    e.OnViewAttachment = [this](std::string AttachmentFormName) { return DoViewAttachment(AttachmentFormName); };
    // The separator comes before the map file here, while OnCSVImporting takes the map file first
    // and the separator last.
    e.OnImportIntoGrid = [this](std::string ImpTsName, std::string FieldValues, std::string Separator,
                                std::string MapinFile) { return CopyCSVToDC(ImpTsName, FieldValues, Separator, MapinFile); };
    e.OnCSVImporting = [this](std::string name, std::string primaryfield, std::string groupfield,
                              std::string fieldvalues, std::string mapinfile, std::string separator) {
        return CSVImport(name, primaryfield, groupfield, fieldvalues, mapinfile, separator);
    };
    e.OnPost = [this](std::string name, std::string groupcol, std::string FieldValue) {
        return DoPostValues(name, groupcol, FieldValue);
    };
    // An event that is not assigned above leaves here as TActionEvents constructs it.
    return e;
}

}  // namespace kv
