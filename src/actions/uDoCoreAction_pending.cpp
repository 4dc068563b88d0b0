// The task handlers and host-event handlers that are still to come. Until each one is
// written, the task or script function that reaches it fails with a clear error rather
// than doing nothing, so an action that needs it cannot pass for a success.
#include "actions/uDoCoreAction.h"

#include "platform/rtl/Exception.h"

namespace kv {
namespace {

// Builds the table of event handlers that a running script uses to reach this action object. Most
// slots forward to a method of the object, a few copy a callback the host has set, and the rest
// are filled by Pending, whose handler raises an error naming the handler. The error appears when
// the script uses the event, not when the table is built, so scripts that avoid those events run
// normally.
[[noreturn]] void NotYet(const std::string& handler) { throw Exception(handler + " is not available yet"); }

// A host-event handler that fails as NotYet does, whatever the event's arguments.
auto Pending(const char* handler) {
    // The generic argument list lets one lambda fit slots of any signature. The name is kept as a
    // pointer, so pass a literal or other text that outlives the table.
    return [handler](auto&&...) -> std::string { NotYet(handler); };
}

}  // namespace

TActionEvents TDoCoreAction::Handlers() {
    TActionEvents e;
    // The forwarding lambdas hold this object's address, so the table must not be used after the
    // object is gone.
    e.OnSQLPost = [this](std::string SQLText, std::string Target, std::string GroupField, std::string PrimaryField,
                         std::string SQLName) { return SQLPost(SQLText, Target, GroupField, PrimaryField, SQLName); };
    e.OnSetCaption = [this](std::string FldName, std::string FldCaption) { DoSetCaption(FldName, FldCaption); };
    e.OnPostFromIview = [this](std::string Target, std::string GroupField, std::string PrimaryField,
                               std::string Map) { return PostFromIview(Target, GroupField, PrimaryField, Map); };
    e.OnDownLoadAttachment = [this](std::string Transid, std::string RecordId, std::string AttachmentNames,
                                    std::string FilePath) {
        DownLoadAttachment(Transid, RecordId, AttachmentNames, FilePath);
    };
    // Copied as it is now: a callback the host sets later does not reach a table already built.
    // The same holds for LoadAndSave below.
    e.OnSendToSign = OnUpdateDigiSign;
    e.OnSaveJSONData = [this](std::string JSONStr) { return SaveJSONData(JSONStr); };
    e.OnGetJsonValue = [this](std::string JsonInput, std::string Class1, std::string Class2, std::string Class3,
                              std::string Class4, std::string Class5) {
        return GetJsonValue(JsonInput, Class1, Class2, Class3, Class4, Class5);
    };
    e.OnLoadAndSave = LoadAndSave;
    // The text serves the error message alone; a script event here does not call a method of that
    // name.
    e.OnCreateIview = Pending("DoCreateIview");
    e.OnSaveIview = Pending("DoSaveIview");
    e.OnDeleteIview = Pending("DoDeleteIview");
    e.OnKvPrint = [this](std::string KvPrintDefName) { return DoKvPrint(KvPrintDefName); };
    e.OnKvImport = [this](std::string KvImpDefName, std::string SourceFilePathAndName, std::string KvImpUserName) {
        DoKvImport(KvImpDefName, SourceFilePathAndName, KvImpUserName);
    };
    e.OnKvExecuteAPI = [this](std::string ExecAPIDefName) { return DoKvExecuteAPI(ExecAPIDefName); };
    e.OnOpenTstruct = Pending("DoOpenTstruct");
    e.OnOpenIview = Pending("DoOpenIview");
    e.OnSave = Pending("DoSaveRecord");
    // All seven arguments are strings, so the compiler accepts a wrong order; keep the sequence
    // equal to that of DoPdf.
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
    e.OnCancelTransaction = Pending("DoCancelTransaction");
    e.OnDeleteTransaction = Pending("DoDeleteTransaction");
    e.OnLoadTransaction = Pending("DoLoadTransaction");
    e.OnViewAttachment = [this](std::string AttachmentFormName) { return DoViewAttachment(AttachmentFormName); };
    // The separator comes before the map file here, while the CSV import below takes the map file
    // first and the separator last.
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
