// The task handlers and host-event handlers that are still to come. Until each one is
// written, the task or script function that reaches it fails with a clear error rather
// than doing nothing, so an action that needs it cannot pass for a success.
#include "actions/uDoCoreAction.h"

#include "platform/rtl/Exception.h"

namespace kv {
namespace {

[[noreturn]] void NotYet(const std::string& handler) { throw Exception(handler + " is not available yet"); }

// A host-event handler that fails as NotYet does, whatever the event's arguments.
auto Pending(const char* handler) {
    return [handler](auto&&...) -> std::string { NotYet(handler); };
}

}  // namespace

std::string TDoCoreAction::DoFastReportTask() { NotYet("DoFastReportTask"); }
std::string TDoCoreAction::DoAttachTask() { NotYet("DoAttachTask"); }
std::string TDoCoreAction::DoPrintFormTask() { NotYet("DoPrintFormTask"); }
std::string TDoCoreAction::DoPreviewFormTask() { NotYet("DoPreviewFormTask"); }
std::string TDoCoreAction::GetPrintSource(const std::string&) { NotYet("GetPrintSource"); }

TActionEvents TDoCoreAction::Handlers() {
    TActionEvents e;
    e.OnSQLPost = [this](std::string SQLText, std::string Target, std::string GroupField, std::string PrimaryField,
                         std::string SQLName) { return SQLPost(SQLText, Target, GroupField, PrimaryField, SQLName); };
    e.OnSetCaption = [this](std::string FldName, std::string FldCaption) { DoSetCaption(FldName, FldCaption); };
    e.OnPostFromIview = [this](std::string Target, std::string GroupField, std::string PrimaryField,
                               std::string Map) { return PostFromIview(Target, GroupField, PrimaryField, Map); };
    e.OnDownLoadAttachment = Pending("DownLoadAttachment");
    e.OnSendToSign = OnUpdateDigiSign;
    e.OnSaveJSONData = [this](std::string JSONStr) { return SaveJSONData(JSONStr); };
    e.OnGetJsonValue = [this](std::string JsonInput, std::string Class1, std::string Class2, std::string Class3,
                              std::string Class4, std::string Class5) {
        return GetJsonValue(JsonInput, Class1, Class2, Class3, Class4, Class5);
    };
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
    e.OnPdf = Pending("DoPdf");
    e.OnShowMessage = [this](std::string msg, std::string conresult) { return showUserMessage(msg, conresult); };
    e.OnPrintForm = Pending("DoPrintForm");
    e.OnPreviewForm = Pending("DoPreviewForm");
    e.OnCancelTransaction = [this](std::string tsanme, std::string pRecordid, std::string rem) {
        return DoCancelTransaction(tsanme, pRecordid, rem);
    };
    e.OnDeleteTransaction = [this](std::string pTStructName, std::string pRecordID) {
        return DoDeleteTransaction(pTStructName, pRecordID);
    };
    e.OnLoadTransaction = [this](std::string pName, std::string pCaption, std::string pShowin, std::string pVisible,
                                 std::string pFieldValues) {
        return DoLoadTransaction(pName, pCaption, pShowin, pVisible, pFieldValues);
    };
    e.OnViewAttachment = Pending("DoViewAttachment");
    e.OnImportIntoGrid = [this](std::string ImpTsName, std::string FieldValues, std::string Separator,
                                std::string MapinFile) { return CopyCSVToDC(ImpTsName, FieldValues, Separator, MapinFile); };
    e.OnCSVImporting = [this](std::string name, std::string primaryfield, std::string groupfield,
                              std::string fieldvalues, std::string mapinfile, std::string separator) {
        return CSVImport(name, primaryfield, groupfield, fieldvalues, mapinfile, separator);
    };
    e.OnPost = [this](std::string name, std::string groupcol, std::string FieldValue) {
        return DoPostValues(name, groupcol, FieldValue);
    };
    return e;
}

}  // namespace kv
