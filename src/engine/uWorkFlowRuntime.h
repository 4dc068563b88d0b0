// src/engine/uWorkFlowRuntime.h
//
// `TWorkflowRuntime`, the approval workflow of one transaction type inside one
// transaction engine: whether the type has workflows attached at all (`Active`),
// which workflow applies to the record in hand (`Wwkid`) and that workflow's
// definition document (`wfXML`).
//
//   owner ──Transid──▶ KvAttachWorkflow rows of the type ──▶ Active, WF_* variables
//                                                          └─▶ identification names (TWorkflow)
//   GetPropsXML ──KvWorkflow.props of Wwkid──▶ wfXML ("<root></root>" when empty)
//   GetConditionXML ──KvAttachWorkflow.wf_condition of the first attachment──▶ document
//
// The workflow tables are not created here: KvWorkflow and KvAttachWorkflow must exist,
// and a missing one fails the call with the database's own error. One object belongs
// to one engine and its thread: nothing here is locked.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "session/uXDS.h"

namespace kv {

class TKvProvider;
class TWorkflow;

// The identification values of one approver candidate, lines "name=value".
struct TUserFldData {
    TStringList FldData;
};
using pUserFldData = TUserFldData*;

using TWorkFlowAction = std::function<void()>;
using TOnPrintPDF = std::function<void(const std::string& FormName, const std::string& FileName)>;
using TOnPrintDocForm = std::function<void(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                                           const std::string& FileName)>;
using TOnPrintPDFaws =
    std::function<std::string(double Recordid, const std::string& FormName, const std::string& FileName)>;
using TFormatNumber = std::function<std::string(const std::string& varname, const std::string& varvalue)>;

class TWorkflowRuntime {
public:
    // For the login of `Kvp` (lent).
    explicit TWorkflowRuntime(TKvProvider& Kvp);
    ~TWorkflowRuntime();
    TWorkflowRuntime(const TWorkflowRuntime&) = delete;
    TWorkflowRuntime& operator=(const TWorkflowRuntime&) = delete;

    const std::string& Transid() const { return Ftransid; }
    // Binds the object to a transaction type; `Parser` must be set before.
    void SetTransid(const std::string& transid);
    // Loads the definition of the workflow in Wwkid into wfXML and shares it.
    std::shared_ptr<pugi::xml_document> GetPropsXML(const std::string& transid, const std::string& recordid,
                                                    const std::string& ptabname);
    // The condition memo of the first workflow attached to `transid`, as a document.
    std::shared_ptr<pugi::xml_document> GetConditionXML(const std::string& transid);

    TKvProvider& Kvpro;
    bool Active = false, AllowCancel = false, AllowEdit = false, AllowReApprove = false;
    std::string Wtransid, Wrecordid, WLevel, Wwkid, WAppDesc, KvpWF;
    int Wapplevel = 0, WappInt = 0, PriorAppLevel = 0, EnblAppLevel = 0;
    TStringList WActList, identifylist;
    std::shared_ptr<pugi::xml_document> wfXML;
    TOmbrinEVAL* Parser = nullptr;  // the engine's evaluator, lent
    std::string StrStatus, AppStatus, Schema;
    std::string Ftransid, FUsername, FUsergroup;
    std::string DelegatedUsers, DelegatedRoles;
    bool EnabledTrans = true, ToBeSaved = false;
    std::string TransFullCap, ErrString;
    TWorkFlowAction WorkFlowAction;
    int StAppLevel = 0;
    bool ProcessForDelegatedUser = false, chkmailcont = false;
    TStringList maillist;
    std::string chkmsoutlook, applname;
    TOnPrintPDF OnPrintPDF;
    TOnPrintDocForm OnPrintDocForm;
    TOnPrintPDFaws OnPrintPDFaws;
    TFormatNumber FormatNumber;

private:
    // The memo's document; an empty memo reads as "<root></root>".
    static std::shared_ptr<pugi::xml_document> MemoDocument(const std::string& text);
    // The memo text that the remote server puts into a local file for this login.
    std::string RemoteMemo(const std::string& field, const std::string& table, const std::string& where);
    std::string Lower(const std::string& column) const;

    std::unique_ptr<TXDS> WorkQry, Work1, Work2, dWork, wmxds;
    int Wdays = 0, Whrs = 0, WAct = 0;
    int LastAppLevel = 0, maxlevel = 0, AutoforwardedLevel = 0, LastAppInt = 0;
    std::vector<std::unique_ptr<TUserFldData>> FldData;
    pUserFldData dRec = nullptr;
    bool DelegatedTask = false, DlgTaskFinalApprove = true;
    std::unique_ptr<TWorkflow> workobj;
    TStringList slUserId, slUser;
    TDateTime LastDateTime = 0;
    bool bMndtry = false, bRolesFound = false, OrphanEntry = false, MoveNextLevel = false;
    std::string WRoles, RemovedRoles, WFReturnUser, AutoLevel, AutoComments, AutoInt;
    int LastNo = 0;
    bool CalledCheckRole = false, AutoForwarded = false, LevelSkipped = false, CustomList = false,
         bCreatedUser = false;
    int ActAppLevel = 0;
    std::string DlgFromUserGroup;
    std::string getfrommail, mattach, Mmailsub, chkauth, mailcc, mailbcc, chkRem;
    std::string geturl, getmailcont, fromurl, mailsub;
    bool ChkDelegateUser = false, ApprovedByDelegatedUser = false;
    TStringList mstlist, menlist, mcontlist, muserlist;
    pugi::xml_node unode;
};

}  // namespace kv
