// The field list of the print-form template document: values added or replaced by
// name and row (numbers formatted on entry), written to the trace, and the document's
// column definitions of DOCCOLDEF read when its id is set.
//
//   AddToList ──"n": RemoveCommas, read, mask(width, decimals), InsertCommas, LeftPad──▶ record
//   SetDocTableId ──DOCCOLDEF rows──▶ GroupFieldName, PrintInstruction, SlRepeatFields
#include "documents/UDocObject.h"

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

Tprintdocument::Tprintdocument() = default;

Tprintdocument::~Tprintdocument() {
    ClearFieldList();
    if (QryDocColDef) QryDocColDef->close();
}

TGeneralFunctions& Tprintdocument::gf() const { return *kvpro->dbm->gf; }

void Tprintdocument::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

std::string Tprintdocument::FormatNumber(double number, int width, int decimals) const {
    const std::string text = FormatFloat(gf().MakeFormatString(width, decimals), number, gf().FormatSettings);
    return gf().LeftPad(gf().InsertCommas(text), width, ' ');
}

Tfieldrec* Tprintdocument::FindRecord(const std::string& name, int row) const {
    for (const auto& rec : Fieldlist)
        if (rec->rowno == row && SameText(rec->Fieldname, name)) return rec.get();
    return nullptr;
}

void Tprintdocument::AddToList(int FrameNo, const std::string& Fname, const std::string& Ftype, int Width,
                               int Decimals, const std::string& value, int rowno, bool asgrid) {
    // The value is converted before the list is touched: a number that does not read
    // leaves the list as it was.
    std::string printed = value;
    if (LowerCase(LeftChars(Ftype, 1)) == "n" && !value.empty()) {
        const double amount = RoundHalfAway(StrToFloat(gf().RemoveCommas(value), gf().FormatSettings), 4);
        printed = FormatNumber(amount, Width, Decimals);
    }
    Recptr = FindRecord(Fname, rowno);
    if (!Recptr) {
        Fieldlist.push_back(std::make_unique<Tfieldrec>());
        Recptr = Fieldlist.back().get();
    }
    Recptr->FrameNo = FrameNo;
    Recptr->Fieldname = Fname;
    Recptr->Fieldtype = Ftype;
    Recptr->Width = Width;
    Recptr->Decimals = Decimals;
    Recptr->rowno = rowno;
    Recptr->singular = !asgrid;
    Recptr->value = printed;
}

void Tprintdocument::ClearFieldList() {
    Recptr = nullptr;
    Fieldlist.clear();
}

void Tprintdocument::SaveList() {
    if (!gf().DoDebug().Active()) return;
    Trace("Print Data");
    for (const auto& rec : Fieldlist)
        Trace(rec->Fieldname + "[Frame=" + IntToStr(rec->FrameNo) + ",Row=" + IntToStr(rec->rowno) + "] = " +
              rec->value);
}

void Tprintdocument::SetDocTableId(int id) {
    fDocTableId = id;
    QryDocColDef = kvpro->dbm->GetXDS(std::move(QryDocColDef));
    TXDS& q = *QryDocColDef;
    q.close();
    q.Setbuffered(true);
    // The id is bound as a number, so the same text finds the rows on every database kind.
    q.CDS->SetSql("SELECT * FROM DOCCOLDEF WHERE DOCTABLEID = :pDOCTABLEID");
    q.AssignParam(0, IntToStr(id), "n");
    q.open();
    GroupFieldName.clear();
    PrintInstruction.clear();
    SlRepeatFields.Clear();
    bool groupFound = false, instructionFound = false;
    for (q.first(); !q.eof(); q.next()) {
        const std::string column = q.fieldbyname("COLUMNNAME")->AsString();
        const std::string collate = q.fieldbyname("COLLATETYPE")->AsString();
        if (!groupFound && SameText(collate, "GROUP")) {
            GroupFieldName = column;
            groupFound = true;
        }
        if (!instructionFound && column == "PRINTINSTRUCTION") {
            PrintInstruction = collate;
            instructionFound = true;
        }
        if (UpperCase(Trim(collate)) == "NOREPEAT") SlRepeatFields.Add(LowerCase(column));
    }
}

}  // namespace kv
