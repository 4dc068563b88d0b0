// The workflow designer's object: its datasets, and the identification names with
// which a level narrows its approvers.
#include "engine/uWorkFlow.h"

#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"

namespace kv {

TWorkflow::TWorkflow(TKvProvider& Kvp) : Kvpro(Kvp), Workqry(Kvp.dbm->GetXDS()), uQry(Kvp.dbm->GetXDS()) {
    Workqry->Setbuffered(true);
    uQry->Setbuffered(true);
}

TWorkflow::~TWorkflow() {
    Workqry->close();
    uQry->close();
}

TStringList TWorkflow::GetUserIdentity() {
    TStringList names;
    Workqry->SetCDSName("Workflow_getuserindentity");
    OpenBuffered(*Workqry, "select * from Kvusers where 1=2");
    if (HasColumn(*Workqry, "ReportingTo")) names.Add("ReportingTo");
    Workqry->close();
    if (!Kvpro.TableFound("KvTempUserFields")) return names;
    Workqry->SetCDSName("Workflow_getuserindentity2");
    OpenBuffered(*Workqry, "select distinct(fldname) from KvTempUserFields");
    for (; !Workqry->eof(); Workqry->next()) names.Add(Workqry->fieldbyname("fldname")->value);
    Workqry->close();
    if (Kvpro.dbm->gf->IsAppVar("m_workflow")) names.Add("Custom");
    return names;
}

}  // namespace kv
