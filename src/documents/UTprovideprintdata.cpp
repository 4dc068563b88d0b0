/*
 * Collects the values a print form needs and passes them to the document's field list.
 * PrintTransaction takes stored fields first and SQL results second, so StoreData, the print
 * document and, for the SQL part, XML and Parser must be set before it is called. SetDocTableId
 * works separately: it leaves both datasets open, and the destructor closes them.
 */
#include "documents/UTprovideprintdata.h"

#include "documents/UDocObject.h"
#include "documents/uMSWord.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace kv {

TProvidePrintdata::TProvidePrintdata(TKvProvider* KvPro) : kvp(KvPro) {}

TProvidePrintdata::~TProvidePrintdata() {
    // Both datasets stay null until SetDocTableId has run.
    if (InputSQL) InputSQL->close();
    if (Doctable) Doctable->close();
}

void TProvidePrintdata::PrintTransaction() {
    for (const auto& rec : StoreData->FieldList) {
        const pFld field = StoreData->structdef.GetField(rec->FieldName);
        // Raised in the middle of the loop, so fields added before the unknown one stay in the
        // document's list.
        if (!field) throw Exception("Field " + rec->FieldName + " not found.");
        FPrintdocument->AddToList(rec->FrameNo, rec->FieldName, rec->DataType, field->Width, field->Dec, rec->Value,
                                  rec->RowNo, field->AsGrid);
    }
    TMSWord word;
    word.SD = StoreData;
    word.dbm = kvp->dbm;
    word.parser = Parser;
    enode = XML.document_element();
    xnode = enode.child("datasource");
    // A definition without data sources is no error; the stored fields alone are printed.
    if (!xnode) return;
    for (pugi::xml_node source : xnode.children()) {
        const std::string sql = source.text().get();
        if (!Trim(sql).empty()) word.LoadPrintSQL("sql1", sql);
    }
    for (const TMSWord::TFieldRec* rec : word.fieldlistA)
        FPrintdocument->AddToList(99, rec->FieldName, rec->DataType, 0, rec->Decimals, rec->Value, rec->RowNo, false);
}

void TProvidePrintdata::SetDocTableId(int value) {
    fDocTableId = value;
    // The old dataset is handed in and the returned one takes its place, so the id can be set
    // repeatedly. It is closed before its SQL changes.
    Doctable = kvp->dbm->GetXDS(std::move(Doctable));
    Doctable->close();
    Doctable->SetSqlText("SELECT * FROM DOCTABLE WHERE DOCTABLEID = " + IntToStr(value));
    Doctable->open();
    DOCNAME = Doctable->fieldbyname("DOCNAME")->AsString();
    DOCTYPE = Doctable->fieldbyname("DOCTYPE")->AsString();

    InputSQL = kvp->dbm->GetXDS(std::move(InputSQL));
    InputSQL->close();
    const std::string lower = kvp->dbm->gf->SQLLower;
    TStringList sql;
    sql.Add("SELECT IPS.INPUTSQLID,IPS.SQLTEXT FROM INPUTSQL IPS ");
    // The column side is lowered by the database function named in SQLLower and the values by
    // LowerCase below, so "INV" matches "inv". DOCTYPE and DOCNAME must already be read from the
    // document's row.
    sql.Add("WHERE " + lower + "(ips.transid)=:doctype and " + lower + "(ips.fieldname)=:docname");
    InputSQL->SetSQL(sql);
    InputSQL->parambyname("DOCTYPE")->SetAsString(LowerCase(DOCTYPE));
    InputSQL->parambyname("DOCNAME")->SetAsString(LowerCase(DOCNAME));
    InputSQL->open();
    InputSQL->first();
}

}  // namespace kv
