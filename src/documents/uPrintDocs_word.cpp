// Word print forms: one record into one document, or every record of RecidList into
// collecting documents, one per output name (compared without regard to case).
//
//   PrintThroughWord ─▶ TMSWord(storedata, parser) ─RefreshTemplate─▶ LoadPrintSQL per
//     "datasource" child ─"doprint" refuses?─▶ raise │ settings ─▶ FillDoc(template)
//   BulkPrinting ─for each id─▶ GetBulkPrintEntry(file name) ─new─▶ PrepareBulkWordDoc
//     (its own TDbCall, Tprintdocument, TProvidePrintdata, TMSWord; StartBulkPrint)
//     ─▶ entry's TDbCall.LoadData(id) ─▶ DoBulkPrint │ results written │ preview outside a service
//   destruction ─FreeBulkPrintList─▶ EndBulkPrint of every entry
//
// A renderer's failure is raised here, so that PrintDocForm can report that no
// document was made.
#include <chrono>
#include <filesystem>

#include "documents/UDocObject.h"
#include "documents/UTprovideprintdata.h"
#include "documents/uMSWord.h"
#include "documents/uPrintDocs.h"
#include "engine/uDbCall.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "platform/xml/XmlNodes.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// "doprint" lets a form print when it is empty or "t"; any other text is the refusal.
bool Refuses(const std::string& doprint) { return !doprint.empty() && doprint != "t"; }

}  // namespace

std::string TPrintDocs::DoPrintValue() const { return parser ? LowerCase(parser->GetVarValue("doprint")) : ""; }

std::string TPrintDocs::RefreshTemplate(const std::string& name, const std::string& fileAttribute) {
    const std::string docs = WithTrailingSlash(gf().StartPath) + "Docs/";
    std::filesystem::create_directories(docs);
    const std::string templateFile = FileInFolder(docs, FileNamePart(fileAttribute));
    // Written beside the target and renamed over it: a print of the same form running
    // at the same time reads the old template or the new one, never half of one.
    Kvp->dbm->ReadBlob("template", "prints", gf().SQLLower + "(name)=" + gf().SqlTextLiteral(DbKind(), LowerCase(name)), templateFile);
    return templateFile;
}

void TPrintDocs::ApplyWordSettings(TMSWord& word) {
    word.AutoSize = AutoSize;
    word.AutoGrow = AutoGrow;
    word.DefaultDecimals = DefaultDecimals;
    word.ShowPrintDialog = ShowPrintDialog;
    word.GridTables = GridTables;
    word.PageHeadTable = PageHeadTable;
    if (PrintRunner) word.RunCommand = PrintRunner;
    if (word.parser) word.parser->RegisterVar("pageheadtable", 'c', PageHeadTable);
}

void TPrintDocs::PrintThroughWord(bool PrintMode, const std::string& name, const pugi::xml_document& definition,
                                  const std::string& FileName) {
    Trace("Creating MS Word Object");
    TMSWord word;
    word.SD = storedata;
    word.dbm = Kvp->dbm;
    word.parser = parser;
    word.ForMail = formail;
    word.pnlProgress = nullptr;
    word.TransDesc = Transid;
    Trace("Printing document through MS Word - " + name);
    const std::string doprint = DoPrintValue();
    const pugi::xml_node root = definition.document_element();
    const std::string templateFile = RefreshTemplate(name, root.attribute("filename").value());
    Trace("Executing Data Source");
    if (const pugi::xml_node sources = root.child("datasource")) {
        Trace("Data  Source : " + XmlText(sources));
        int i = 0;
        for (pugi::xml_node sql = sources.first_child(); sql; sql = sql.next_sibling())
            if (sql.type() == pugi::node_element) word.LoadPrintSQL(IntToStr(i++), sql.child_value());
    }
    if (Refuses(doprint)) throw Exception(doprint);
    word.SaveFile = FileName;
    ApplyWordSettings(word);
    word.FillDoc(templateFile, PrintMode);
    if (!word.PrintJobException.empty()) throw Exception(word.PrintJobException);
}

void TPrintDocs::BulkPrinting(bool PrintMode, const std::string& name, const pugi::xml_document& definition,
                              const std::string& FileName) {
    const auto start = std::chrono::steady_clock::now();
    Tprintdocument* const oldPrintDoc = PrintDoc;
    TProvidePrintdata* const oldProvide = provideprintdata;
    TMSWord* const oldWord = msword;
    const auto putBack = [&] {
        PrintDoc = oldPrintDoc;
        provideprintdata = oldProvide;
        msword = oldWord;
        blkPrinting = false;
    };
    blkPrinting = true;
    try {
        for (int i = 0; i < RecidList.Count(); ++i) {
            const TRecordId recid = StrToWholeNumber(RecidList[i], gf().FormatSettings);
            TBulkPrint& entry = GetBulkPrintEntry(PrintMode, name, definition, FileName);
            if (entry.Refused) continue;
            BlkDBCall->LoadData(recid);
            if (!msword->DoBulkPrint()) throw Exception(msword->PrintJobException);
        }
        const std::string unwritten = SaveBulkWordResults(BulkPrintList);
        if (!unwritten.empty()) throw Exception(unwritten);
        if (!gf().IsService && !PrintMode && msword && !msword->PreviewBulkPrintDoc()) {
            putBack();
            return;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        blkPrinting = false;
        Trace("Time elapsed = " + IntToStr(static_cast<int>(elapsed.count())));
        putBack();
    } catch (const std::exception& e) {
        LogError("BulkPrinting (overload with 4 params)- ", e.what());
        putBack();
        throw Exception(e.what());
    }
}

TBulkPrint& TPrintDocs::GetBulkPrintEntry(bool PrintMode, const std::string& name,
                                          const pugi::xml_document& definition, const std::string& FileName) {
    const std::string key = LowerCase(FileName);
    for (const auto& entry : BulkPrintList) {
        if (entry->Name != key) continue;
        PrintDoc = entry->PrintDoc.get();
        provideprintdata = entry->ProvidePrintData.get();
        msword = entry->MSWord.get();
        BlkDBCall = entry->DbCall.get();
        return *entry;
    }
    auto entry = std::make_unique<TBulkPrint>();
    entry->Name = key;
    entry->DbCall = std::make_unique<TDbCall>();
    entry->DbCall->kvprovider = Kvp;
    entry->DbCall->Dbm = Kvp->dbm;
    entry->DbCall->Settransid(Transid);
    entry->PrintDoc = std::make_unique<Tprintdocument>();
    entry->PrintDoc->kvpro = Kvp;
    entry->ProvidePrintData = std::make_unique<TProvidePrintdata>(Kvp);
    entry->ProvidePrintData->SetPrintdoc(entry->PrintDoc.get());
    entry->ProvidePrintData->StoreData = entry->DbCall->StoreData.get();
    entry->ProvidePrintData->Parser = entry->DbCall->Parser.get();
    Trace("Creating MS Word Object");
    entry->MSWord = std::make_unique<TMSWord>();
    entry->MSWord->SD = entry->DbCall->StoreData.get();
    entry->MSWord->parser = entry->DbCall->Parser.get();
    entry->MSWord->dbm = Kvp->dbm;
    entry->MSWord->ForMail = formail;
    PrintDoc = entry->PrintDoc.get();
    provideprintdata = entry->ProvidePrintData.get();
    msword = entry->MSWord.get();
    BlkDBCall = entry->DbCall.get();
    entry->Refused = Refuses(DoPrintValue());
    // An entry whose document could not be started is not kept: the next print tries again.
    try {
        PrepareBulkWordDoc(PrintMode, name, definition, FileName);
    } catch (...) {
        BlkDBCall = nullptr;  // the caller puts the other references back
        throw;
    }
    BulkPrintList.push_back(std::move(entry));
    return *BulkPrintList.back();
}

void TPrintDocs::PrepareBulkWordDoc(bool PrintMode, const std::string& name, const pugi::xml_document& definition,
                                    const std::string& FileName) {
    msword->pnlProgress = nullptr;
    msword->TransDesc = BlkDBCall->Struct->Caption;
    Trace("Printing document through MS Word - " + name);
    const std::string doprint = DoPrintValue();
    const pugi::xml_node root = definition.document_element();
    const std::string templateFile = RefreshTemplate(name, root.attribute("filename").value());
    msword->PrintSQLS.document_element().append_copy(root.child("datasource"));
    if (Refuses(doprint)) {
        Trace(doprint);
        if (!gf().IsService) ui::ShowMessage(doprint);
        return;
    }
    ApplyWordSettings(*msword);
    const std::string output =
        FileName.starts_with(":") ? CheckedValueFile(BlkDBCall->Parser->GetVarValue(Trim(FileName.substr(1)))) : FileName;
    if (gf().IsService) msword->SaveFile = output;
    if (!msword->StartBulkPrint(templateFile, PrintMode)) throw Exception(msword->PrintJobException);
}

void TPrintDocs::FreeBulkPrintList() {
    BulkPrintList.clear();
    msword = nullptr;
    BlkDBCall = nullptr;
}

}  // namespace kv
