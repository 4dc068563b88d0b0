// Construction and settings of a data store: the datasets belong to the store's
// transaction type and are made on first use, so a store that only holds values
// (validation of a transaction not yet stored) never touches the database.
#include "transaction/uStoreData.h"

#include "platform/rtl/Text.h"

namespace kv {

TStoreData::TStoreData(TStructDef& Sdef, const std::string& pTransid)
    : connection(Sdef.Session().Connection), structdef(Sdef), gf(Sdef.Session().gf) {
    SetCompanyName(Sdef.SchemaName);
    IsDirectSave = gf.IsLDSDirectSave;
    SetTransType(pTransid);
}

TStoreData::~TStoreData() { CloseDatasets(); }

void TStoreData::CloseDatasets() {
    for (std::unique_ptr<TXDS>* ds : {&ModTable, &DQLoad, &DQLoadQualified, &xtemp, &tlink, &tparents, &QSeq,
                                      &QLockSeq, &Qupdseq, &work, &qpkt, &DQTrackFields, &historytable}) {
        if (*ds) (*ds)->close();
        ds->reset();
    }
}

TXDS& TStoreData::Dataset(std::unique_ptr<TXDS>& ds, const std::string& name) {
    if (!ds) ds = std::make_unique<TXDS>(name, connection, &gf);
    return *ds;
}

void TStoreData::SetTransType(const std::string& value) {
    if (value == fTransType) return;
    fTransType = value;
    CloseDatasets();
    NoChange = structdef.NoChange;
    DeleteControl = structdef.delcontrol;
    tables = LowerCase(structdef.tables) + ",";
    IsInsertToOutbound = IsOutboundTransType(value);
}

void TStoreData::SetPrimaryTableName(const std::string& value) {
    fPrimaryTableName = value;
    IsCancelDefined = true;
    HasSendToSite = structdef.GetField("sendtosite") != nullptr;
    if (gf.MobileWSFlag || structdef.quickload) return;
    TXDS probe("StoreData_SetPrimaryTableName_" + value, connection, &gf);
    fColumns = ProbeStandardColumns(probe, CompanyName() + value, value);
    IsTransidDefined = fColumns.TransId;
}

bool TStoreData::IsSubFrame(int FrameNo) const { return SubFrames.IndexOf(IntToStr(FrameNo)) >= 0; }

// The parent frame listed beside a sub-form; 0 for a top-level frame.
int TStoreData::ParentFrameOf(int FrameNo) const {
    const int at = SubFrames.IndexOf(IntToStr(FrameNo));
    return at < 0 || at >= SubFramesParent.Count() ? 0 : StrToIntDef(SubFramesParent[at], 0);
}

}  // namespace kv
