#include "documents/uPrintDocs.h"

#include "actions/uDoCoreAction.h"
#include "documents/UDocObject.h"
#include "documents/UTprovideprintdata.h"
#include "documents/uDosObject.h"
#include "documents/uKvfastRun.h"
#include "documents/uMSWord.h"
#include "engine/uDbCall.h"
#include "platform/rtl/Exception.h"
#include "reports/uOmbrinQuery.h"
#include "session/uXDS.h"

namespace kv {

TBulkPrint::TBulkPrint() = default;

TBulkPrint::~TBulkPrint() {
    ProvidePrintData.reset();
    PrintDoc.reset();
    if (MSWord) MSWord->EndBulkPrint();
    MSWord.reset();
    DbCall.reset();
}

TPJBulkPrint::TPJBulkPrint() = default;

TPJBulkPrint::~TPJBulkPrint() {
    if (MSWord) MSWord->EndBulkPrint();
}

TPrintDocs::TPrintDocs() { ShowPrintDialogForPrint = true; }

TPrintDocs::~TPrintDocs() {
    if (bCreateDBCall) delete dbCall;
    FreeBulkPrintList();
    PJBulkPrintList.clear();
    kvfast.reset();
    mxds.reset();
    sxds.reset();
    dxds.reset();
    iview.reset();
    DbObjs.clear();
    FileNames.reset();
}

void TPrintDocs::PrintDocForm(bool, const std::string&, const std::string&, const std::string&) {}

void TPrintDocs::PrintDocument(double, const std::string&, const std::string&, bool) {}

std::string TPrintDocs::PDFPrint(double, const std::string&, const std::string&) { return ""; }

std::string TPrintDocs::FastReportPrint(double, const std::string&, const std::string&, const std::string&) {
    return "";
}

void TPrintDocs::SetStoreData(double) {}

void TPrintDocs::LoadPrintSettings(TPrinterSettings&) {}

std::string TPrintDocs::StripExtension(const std::string& name) { return name.substr(0, name.find('.')); }

void TPrintDocs::FreeBulkPrintList() {
    BulkPrintList.clear();
    msword = nullptr;
    BlkDBCall = nullptr;
}

}  // namespace kv
