// src/documents/UTprovideprintdata.h
//
// Fills the field list of a print-form template document for one transaction: every
// stored value of the transaction, then every row and column of the SQL data sources of
// the print definition. Setting the document table's id reads the document's row and
// its input SQLs.
//
//   StoreData.FieldList ──structure field (width, decimals, grid)──▶ Printdoc.AddToList
//   XML "datasource" children ──TMSWord.LoadPrintSQL──▶ rows ──frame 99, width 0──▶ AddToList
//   SetDocTableId ──▶ DOCTABLE row (DOCNAME, DOCTYPE) ──▶ INPUTSQL rows of the document
#pragma once
#include <memory>
#include <string>

#include <pugixml.hpp>

namespace kv {

class TKvProvider;
class TOmbrinEVAL;
class TStoreData;
class TXDS;
class Tprintdocument;

class TProvidePrintdata {
public:
    explicit TProvidePrintdata(TKvProvider* KvPro);
    virtual ~TProvidePrintdata();
    TProvidePrintdata(const TProvidePrintdata&) = delete;
    TProvidePrintdata& operator=(const TProvidePrintdata&) = delete;

    // Raises the errors of the structure lookup, the SQL and the number conversion.
    void PrintTransaction();

    TStoreData* StoreData = nullptr;  // lent
    TOmbrinEVAL* Parser = nullptr;    // lent
    pugi::xml_document XML;           // the print definition
    Tprintdocument* Printdoc() const { return FPrintdocument; }
    void SetPrintdoc(Tprintdocument* document) { FPrintdocument = document; }
    int DocTableId() const { return fDocTableId; }
    void SetDocTableId(int value);

    std::string DOCNAME, DOCTYPE;

private:
    friend struct TProvidePrintdataTestAccess;

    pugi::xml_node enode, xnode;
    std::unique_ptr<TXDS> InputSQL, Doctable;
    int fDocTableId = 0;
    TKvProvider* kvp;
    Tprintdocument* FPrintdocument = nullptr;
};

}  // namespace kv
