// src/engine/uWorkFlowRuntime.h
//
// `TWorkflowRuntime`, the approval workflow of one transaction type inside one
// transaction engine: whether the type has workflows attached at all (`Active`),
// which workflow applies to the record in hand (`Wwkid`) and that workflow's
// definition document (`wfXML`); the record's state on save, the approvers' actions,
// and the approval bar's answers for a loaded record.
//
//   save ──UpdatePrimaryTable──▶ ValidWorkFlow ─▶ start level ─▶ record state, history, Kvtasks
//   approver ──SetAction──▶ GetNextLevel (refuses a stale level) ─▶ record state, history, Kvtasks
//            (the state is written only over the state the action read: of two approvers
//            acting at once, the second is refused as a stale task is)
//   load ──EnableToolbar──▶ WActList, EnabledTrans, StrStatus (GetStatus)
//   client ──SendMailWorkflow──▶ mail sender (CreateMailSender, bound above) ──▶ KvWorkflowMail outcome
//
//   owner ──Transid──▶ KvAttachWorkflow rows of the type ──▶ Active, WF_* variables
//                                                          └─▶ identification names (TWorkflow)
//   GetPropsXML ──KvWorkflow.props of Wwkid──▶ wfXML ("<root></root>" when empty)
//   GetConditionXML ──KvAttachWorkflow.wf_condition of the first attachment──▶ document
//
// The workflow tables are not created here: KvWorkflow and KvAttachWorkflow must exist,
// and a missing one fails the call with the database's own error. One object belongs
// to one engine and its thread: nothing in the object is locked. Inside the caller's
// transaction an action's reads of the record and its history take row locks
// (LockingRead), so that actions of other sessions on the record wait for it.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "engine/uWorkFlow.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "session/uXDS.h"
#include "transaction/uStructDef.h"

namespace kv {

class TKvProvider;
class TWorkflowMailSender;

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
    std::function<std::string(TRecordId Recordid, const std::string& FormName, const std::string& FileName)>;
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

    // ---- Processing around a save, a delete and a cancel (uWorkFlowRuntime_process.cpp)
    bool DoWorkflowProcess(const std::string& transid, const std::string& tblName, const std::string& Recordid);
    void CheckOptionsAfterApproval(const std::string& transid, const std::string& wkid);
    void DeleteWFData(const std::string& Transid, const std::string& Recid);
    void UpdateCancelInKvTasks(const std::string& Transid, const std::string& Recid);
    std::string SaveTrans();
    // Restarts an approved record's workflow: false, with nothing changed, when no attachment applies.
    bool ResetWorkFlowProcess(const std::string& pTabName, const std::string& Transid, const std::string& Recordid);
    // The loaded definition's maxlevel (the argument is not used); a conversion error without one.
    int GetWorkMaxLevel(const std::string& wkid = "");

    // ---- History, pending tasks and delegations (uWorkFlowRuntime_history.cpp)
    std::unique_ptr<TXDS> GetViewHistoryCDS(const std::string& transid, const std::string& recordid);
    std::shared_ptr<pugi::xml_document> SendHistory(const std::string& transid, const std::string& recordid);
    bool DeleteTransaction(const std::string& transid, const std::string& recordid);
    std::shared_ptr<pugi::xml_document> GetUserPendingTasks(const std::string& uname);
    int GetCurrentAppLevel(const std::string& transid, const std::string& Ptabname, const std::string& recordid);
    void AddToUserFldList(pugi::xml_node tnode);
    // Hands FromWhom's task on the record to ToWhom; the error's text, or empty.
    std::string UpdateDelegatedTasks(const std::string& sname, const std::string& transcap,
                                     const std::string& FromWhom, const std::string& ToWhom, const std::string& recordid,
                                     bool Returned, const std::string& Finalapp);

    // ---- Workflow state on save (uWorkFlowRuntime_save.cpp)
    // The save-time step of a new record, or of one whose workflow is processed again.
    bool UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname, const std::string& recordid);
    // The record state after an approval action, written only while the record still holds
    // the state the action read; false, with ErrString telling what became of the record,
    // when another action was stored on it since.
    bool UpdatePrimaryTable(const std::string& TblName);

    // ---- Approval actions (uWorkFlowRuntime_actions.cpp)
    // One approver's action; ErrString tells why when it was refused (nothing is then written).
    void SetAction(const std::string& Actname, const std::string& Ptabname, const std::string& Transid,
                   const std::string& Recordid, const std::string& Comments, int lno, int elno, bool DlgUsr);

    // ---- Approval status and toolbar (uWorkFlowRuntime_toolbar.cpp)
    bool EnableToolbar(const std::string& transid, const std::string& recordid, const std::string& ptabname);
    std::string GetStatus(const std::string& transid, const std::string& recordid);
    // WActList: the actions of the level after sAppLevel, or of sAppLevel itself while
    // some of its roles (WRoles) are pending; the definition of Wwkid is loaded when needed.
    void GetActList(int sAppLevel);

    // ---- Approval mails (uWorkFlowRuntime_mail.cpp)
    // Mails the users of maillist (the creators, when the record is approved or rejected)
    // and records the outcome in KvWorkflowMail; a failed mail raises after that.
    void SendMailWorkflow();
    void SaveWorkFlowMailStatus(const std::string& sTransid, const std::string& sRecid, const std::string& usrname,
                                const std::string& MailEMsg);
    // Bound by the mail subsystem: a new mail sender for each mail run.
    std::function<std::unique_ptr<TWorkflowMailSender>()> CreateMailSender;

private:
    friend struct WorkflowRuntimeAccess;  // the unit's tests reach the private steps
    using TParam = TWorkflowParam;
    using TParams = TWorkflowParams;
    using TResolve = TWorkflowResolve;

    // ---- SQL of the workflow (uWorkFlowRuntime_sql.cpp)
    // The connection's kind with MariaDB read as "mysql": its statements are MySQL's.
    std::string Kind() const;
    // A value written into SQL text (a lookup that is cached by its text, or sent to the
    // remote server) as the connection's literal.
    std::string Literal(const std::string& value) const;
    // app_datetime (stored as text) as a date-time of the kind.
    std::string AppDateTime() const;
    // Opens sql on ds under the cache name with every value bound by its parameter name.
    TXDS& OpenQuery(TXDS& ds, const std::string& cacheName, const std::string& sql, const TParams& params = {});
    // The same with each parameter's value resolved from its name.
    TXDS& OpenQuery(TXDS& ds, const std::string& cacheName, const std::string& sql, const TResolve& resolve);
    // A parameter named after an evaluator variable, with the variable's value and type.
    TParam ParserParam(const std::string& name) const;
    // The rows the statement wrote (MariaDB counts only those whose values changed); nothing
    // on a remote session, whose server sends no count back.
    std::optional<long long> ExecStatement(const std::string& sql, const TParams& params = {});
    // " for update" (as the session's kind writes it) for a read inside the caller's
    // transaction, empty outside one and where the kind locks by a table hint.
    std::string LockingRead() const;
    // The server's date as a "d" parameter text.
    std::string TodayParam() const;
    // The first column of every row, joined by ",".
    static std::string ColumnList(TXDS& ds, const std::string& column);

    // ---- Workflow state on save (uWorkFlowRuntime_save.cpp)
    bool ValidWorkFlow(const std::string& transid);
    std::string GetWorkId(const std::string& caption);
    void AddHistoryRow(const std::string& comment, int level, int status);
    void AddReturnHistoryRow(const std::string& comment, int level);
    // The server time as the database kind writes it; with increment, each call of a
    // step lies one second after the one before.
    std::string getdatatime(bool increment);
    void UpdateTasks(const std::string& transid, const std::string& recordid, bool forceTasks, bool moveNext,
                     const std::shared_ptr<pugi::xml_document>& definition, const std::string& Ptabname);
    std::string getTransName(const std::string& transid);
    // The identification columns of a task row for approver i, as ", name" texts and bound values.
    void TaskIdentification(int i, std::string& columns, std::string& values, TParams& params);
    // Loads the definition of Wwkid unless it is the one loaded; false when it has no data.
    bool EnsureDefinition();

    // ---- Approval actions (uWorkFlowRuntime_actions.cpp)
    // The workflow columns of a record as they were read, raw ("" for null).
    struct TRecordState {
        std::string wkid, level, status, slevel, roles;
        bool operator==(const TRecordState&) const = default;
    };
    // The record Wrecordid of Ptabname, read with LockingRead; none when it is not there.
    std::optional<TRecordState> ReadRecord(const std::string& Ptabname);
    // " and …" that holds while the record's level, status and pending roles are as the
    // action read them (ReadState), with their values added to params.
    std::string AsReadCondition(TParams& params) const;
    int ApplyAction(const std::string& act, const std::string& Ptabname, int lno);
    int GetNextLevel(const std::string& act, const std::string& Ptabname, int lno);
    static int GetActionCode(const std::string& word);
    // A step's status word as the status sentences show it ("Approve" reads "Approved").
    static std::string ShownWord(const std::string& word);
    void ProcessWorkFlowReturn();
    // The latest step at or below level that was neither a return nor skipped, on Work1.
    bool OpenReturnStep(int level);
    std::string GetLevelStatus(const std::string& transid, const std::string& recordid, int level);
    bool IsDelegated(const std::string& transid, const std::string& recordid);  // raises on a non-numeric id
    bool IsUserExist(const std::string& name);
    void CloseDelegatedTask(const std::string& transid, const std::string& recordid);

    // ---- Approval status and toolbar (uWorkFlowRuntime_toolbar.cpp)
    bool IsCustomerUser();
    bool CheckToolbarRole(const std::shared_ptr<pugi::xml_document>& doc);

    // ---- Definition and levels (uWorkFlowRuntime_levels.cpp)
    // The items of a comma list up to its first empty item.
    static std::vector<std::string> ListItems(const std::string& list);
    static bool RoleIn(const std::string& role, const std::string& list);
    static int LevelNumber(const std::string& levelName);
    bool Identifies(const std::string& name) const;  // identifylist holds name (any case)
    pugi::xml_node LevelNode(int level) const;
    // WLevel and the actions the level offers.
    void ReadLevelActions(pugi::xml_node node);
    void ReadActList(pugi::xml_node node);
    // The level element after `level`, or `level`'s own while WRoles leaves some of the next one's roles out.
    pugi::xml_node PendingLevelNode(const pugi::xml_document* doc, int level) const;
    void ReadLevelSettings(pugi::xml_node node);
    void ReadIdentification(pugi::xml_node levelNode);
    int GetLevelOfRole(int fromLevel, const std::string& role, const std::string& groups, bool keepRole,
                       const std::string& wkid);
    bool Checkmandatory(int level);
    void RemoveUserRoles();
    bool RolesFound();
    bool HasAllRoles(const std::string& list, const std::string& items) const;
    void AutoForwardRoles(const std::string& roles, const std::string& transid, int status, int level,
                          const std::string& recordid);
    void checkRoleForReturn(const std::string& returnUser, TStringList& approvers, const std::string& recordid,
                            const std::string& previousUser);
    bool CheckTransEnabled(const std::string& transid, const std::string& recordid);
    void SetDefaultActList();
    int GetAppLevelForDelegatedUser(int fromLevel, const std::string& role, bool keepRole, const std::string& wkid);
    std::string GroupsInForce(TXDS& ds, const std::string& cacheName, const std::string& user);

    // ---- Approver search (uWorkFlowRuntime_approvers.cpp)
    void Checkrole(int applevel, bool MoveNext, const std::string& ReturnUser);
    void GetRoleUsers(const std::string& roles, TStringList& list, bool rebuild);
    void checkmatcriteria(TStringList& list, const std::string& user, const std::string& status,
                          const TStringList& names);
    void checkmatchwithglobal(TStringList& list, const std::string& user, const std::string& status,
                              const TStringList& names);
    std::string GetCustomRoles(const std::string& roles);
    // The custom approver SQL of "m_workflow" for the quoted role list, opened on Work2.
    void OpenCustomSql(const std::string& cacheName, const std::string& quoted);
    std::string QuotedRoles(const std::string& roles) const;
    void RemoveDelegatorsFromList(TStringList& list, bool keepRoles);
    std::string GetUserOfDelegatedTask(const std::string& user, const std::string& recid);
    void ReplaceByDelegatedUsers(TStringList& list, const std::string& recid);

    // ---- History, tasks and delegations (uWorkFlowRuntime_history.cpp)
    std::string getdelegationusers(const std::string& user, const std::string& kind);
    std::string getreportingto(const std::string& user);
    // The display names of the users, joined by ","; the names themselves without a query.
    std::string GetUsersName(const std::vector<std::string>& users);
    std::string ReplaceParams(std::string sql, const std::string& value);
    void ClearFldData();

    // ---- Approval mails (uWorkFlowRuntime_mail.cpp)
    void LoadRecipientMails();
    void PrepareHTMLDocument(const std::string& recid, const std::string& user);
    // Six bits a symbol of the link alphabet; a character above code 255 is refused.
    void EncodeLinkText(const std::string& text, std::string& encoded) const;
    void SetMailVars();
    void SetStatusInMailContent(const std::string& status);
    void AddCreatorsToMailList();

    // ---- Shared steps (uWorkFlowRuntime_process.cpp)
    bool LoadWorkflowDefinition(const std::string& wkid);
    void ReadMailSettings(const std::string& wkid);
    void ResetStepState();
    // The history rows of a step: the user's own, then one per automatic step.
    void WriteActionHistory(std::string comments);
    void UpdateRecordState(const std::string& marker, const std::string& Ptabname, int keptLevel, int keptStatus);
    void RunWorkFlowAction();
    void ReadLevelApprovers(int level, bool moveNext);
    std::string GetCreatedUser(const std::string& transid, const std::string& recid);
    void GetCreatedUsers(const std::string& transid, const std::string& recid, TStringList& list);
    void RegisterLevelAndStatus();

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
    TRecordState ReadState;  // the record as the action in progress read it
    std::string getfrommail, mattach, Mmailsub, chkauth, mailcc, mailbcc, chkRem;
    std::string geturl, getmailcont, fromurl, mailsub;
    bool ChkDelegateUser = false, ApprovedByDelegatedUser = false;
    TStringList mstlist, menlist, mcontlist, muserlist;
    pugi::xml_node unode;
    bool SearchingDelegators = false;  // GetLevelOfRole runs for the delegators' groups
    std::string LoadedWkid;            // the workflow whose definition wfXML holds
};

// The history query of a record (":rid") on `table` with its labels, in the kind's form.
std::string WorkflowHistorySql(const std::string& kind, const std::string& table);
// sname + "_" + recordid of a task as the kind concatenates text.
std::string WorkflowTaskKey(const std::string& kind);
// app_datetime (stored as text) as a date-time of the kind.
std::string WorkflowStepTime(const std::string& kind);
// The steps of a record (":rid") on `table`, latest first, with the step time as dt.
std::string WorkflowStatusSql(const std::string& kind, const std::string& table);
// The latest step of a record (":rid") at a level (":lvl") on `table`.
std::string WorkflowLevelStatusSql(const std::string& kind, const std::string& table);
// The latest step of a record (":rid") at or below a level (":alevel") that was neither a
// return nor a skipped level, on `table`.
std::string WorkflowReturnStepSql(const std::string& kind, const std::string& table);

}  // namespace kv
