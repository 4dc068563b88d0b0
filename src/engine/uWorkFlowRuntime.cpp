// The workflow run time's object: creation for a login, binding to a transaction type,
// and the two loaders of the workflow memos (definition and condition script).
//
//   local login  ──TDBManager.ReadMemo (bound parameters)──▶ text ─┐
//   remote login ──RemoteReadMemo ─▶ file under StartPath/temp ────┴─▶ MemoDocument
#include "engine/uWorkFlowRuntime.h"

#include <filesystem>

#include "engine/uWorkFlow.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace {

std::unique_ptr<TXDS> NewXDS(TDBManager& dbm, bool buffered) {
    std::unique_ptr<TXDS> ds = dbm.GetXDS();
    if (buffered) ds->Setbuffered(true);
    return ds;
}

}  // namespace

// Kvp is kept by reference and its dbm is dereferenced for each dataset, so the provider must
// outlive this object and already have its database manager. Parser stays null here; the owner
// sets it before SetTransid.
TWorkflowRuntime::TWorkflowRuntime(TKvProvider& Kvp)
    : Kvpro(Kvp),
      WorkQry(NewXDS(*Kvp.dbm, false)),
      Work1(NewXDS(*Kvp.dbm, true)),
      Work2(NewXDS(*Kvp.dbm, true)),
      dWork(NewXDS(*Kvp.dbm, true)),
      wmxds(NewXDS(*Kvp.dbm, false)),
      workobj(std::make_unique<TWorkflow>(Kvp)) {
    const TGeneralFunctions& gf = *Kvp.dbm->gf;
    FUsername = gf.username;
    FUsergroup = gf.usergroup;
    // A pugixml node is only a handle into LocalProps, so it is valid no longer than that
    // document; it is a null node when the child is absent.
    unode = gf.LocalProps.child("unamesql");
}

TWorkflowRuntime::~TWorkflowRuntime() {
    for (std::unique_ptr<TXDS>* ds : {&WorkQry, &Work1, &Work2, &dWork, &wmxds}) (*ds)->close();
}

// Pairs with LowerCase on the value side, so a type stored as "PurOr" is found by "PUROR": both
// sides become "puror".
std::string TWorkflowRuntime::Lower(const std::string& column) const {
    return Kvpro.dbm->gf->SQLLower + "(" + column + ")";
}

void TWorkflowRuntime::SetTransid(const std::string& transid) {
    WorkQry->close();
    WorkQry->SetCDSName("workflowruntime_settransid_" + transid);
    OpenBuffered(*WorkQry, "select * from KvAttachWorkflow where " + Lower("transid") + " = " +
                               Literal(LowerCase(transid)));
    if (!WorkQry->isempty()) Active = true;
    WorkQry->close();
    Ftransid = transid;
    // Registered whether or not an attachment was found; the identification names below are read
    // only for an active type.
    Parser->RegisterVar("WF_Applevel", 'n', "0");
    Parser->RegisterVar("WF_Status", 'c', "");
    Parser->RegisterVar("WF_MaxLevel", 'n', "0");
    AppStatus.clear();
    if (Active) slUserId = workobj->GetUserIdentity();
}

// The server writes the memo to a file under the session's folder and returns its name; the file
// is then downloaded, read and deleted.
std::string TWorkflowRuntime::RemoteMemo(const std::string& field, const std::string& table,
                                         const std::string& where) {
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    const std::string name = Kvpro.RemoteReadMemo(field, table, where);
    // StartPath must end in a separator: "/srv/kv/" and "m1.txt" give "/srv/kv/temp/m1.txt".
    const std::string local = gf.StartPath + "temp/" + name;
    Kvpro.DownLoadFile("velmar\\" + gf.SessionId + "\\" + name, local);  // a path on the remote server
    const std::string text = ReadWholeFile(local);
    std::error_code ignored;
    // With the error code overload a failed delete doesn't throw; the text is already in memory.
    std::filesystem::remove(local, ignored);
    return text;
}

// Wwkid must be set first, since it alone selects the definition; the arguments are only
// remembered. If parsing raises, wfXML and LoadedWkid both keep their previous values. The caller
// shares wfXML, so its edits show here too.
std::shared_ptr<pugi::xml_document> TWorkflowRuntime::GetPropsXML(const std::string& transid,
                                                                  const std::string& recordid, const std::string&) {
    Wtransid = transid;
    Wrecordid = recordid;
    if (Kvpro.dbm->gf->RemoteLogin) {
        wfXML = WorkflowMemoDocument(RemoteMemo("props", "KvWorkflow", "name = " + Literal(Wwkid)));
        LoadedWkid = Wwkid;
        return wfXML;
    }
    TStringStream stm;
    Kvpro.dbm->ReadMemo("props", "KvWorkflow", "name = :name", Wwkid, "c", stm);
    wfXML = WorkflowMemoDocument(stm.DataString());
    LoadedWkid = Wwkid;
    return wfXML;
}

// Changes Wwkid as a side effect but leaves wfXML alone, so LoadedWkid may then name another
// workflow. Wtransid must already be set.
std::shared_ptr<pugi::xml_document> TWorkflowRuntime::GetConditionXML(const std::string& transid) {
    WorkQry->close();
    WorkQry->SetCDSName("WorkFlowRuntime_getConditionXML_" + transid);
    OpenBuffered(*WorkQry, "select b.transid,b.wkid,a.CAPTION from KvAttachWorkflow b, KvWorkflow a where "
                           "b.WKID=a.name and " +
                               Lower("transid") + "=" + Literal(LowerCase(transid)));
    // Without an attachment Wwkid becomes empty, and the memo read below still runs with it.
    Wwkid = WorkQry->isempty() ? "" : WorkQry->fieldbyname("wkid")->value;
    WorkQry->close();
    // The memo row is found by the type in hand (Wtransid), as the designer stored it.
    if (Kvpro.dbm->gf->RemoteLogin)
        return WorkflowMemoDocument(RemoteMemo("wf_condition", "KvAttachWorkflow",
                                       Lower("transid") + "=" + Literal(LowerCase(Wtransid)) +
                                           " and wkid = " + Literal(Wwkid)));
    TStringStream stm;
    // One type letter per value, in the order of the parameters: :tid, then :wkid.
    Kvpro.dbm->ReadMemo("wf_condition", "KvAttachWorkflow", Lower("transid") + "= :tid and wkid = :wkid",
                        std::vector<std::string>{LowerCase(Wtransid), Wwkid}, "cc", stm);
    return WorkflowMemoDocument(stm.DataString());
}

}  // namespace kv
