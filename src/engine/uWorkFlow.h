// src/engine/uWorkFlow.h
//
// `TWorkflow`, the designer side of approval workflows: it stores and lists workflow
// definitions, attaches them to transaction structures with their conditions, keeps the
// tables around the workflows in shape (history tables, state columns, user fields,
// delegations) and looks up the names the designer's lists offer. The run time keeps
// one for itself and asks it for the identification names that narrow a level's approvers.
//
//   designer ──SaveWorkflow──▶ KvWorkflow (row + props memo)
//            ──GetSchemaAndTables, SaveAttachInfo──▶ KvAttachWorkflow ──createWorkTables──▶
//                       <schema><transid>Workflow (history) + wkid/app_level/app_desc on the primary table
//            ──SaveMultiCondAttachInfo──▶ the structure's condition-script row (no wkid)
//            ──AddUserFields──▶ columns of kvusers and Kvtasks, rows of KvTempUserFields
//            ──SaveDelegation / RemoveDelegation──▶ KvDelegateUsers
//   Kvusers columns (ReportingTo) ─┐
//   KvTempUserFields.fldname ──────┼──GetUserIdentity──▶ names, in that order
//   application variable m_workflow ┘ ("Custom")
//
// Values reach SQL as bound parameters, or, where a statement of the dataset layer takes
// a condition text (insert-or-update, memo writes), as literals of the session's quoting
// helper; table names built from a structure pass the name rule. The two questions of a
// history-table copy go to the answer policy of the ui layer, which says No unless the
// program chose otherwise. One object serves one caller on its thread: nothing here is locked.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "session/uXDS.h"

namespace kv {

class TKvProvider;

// One named parameter of a workflow statement: its value text and type letter.
struct TWorkflowParam {
    std::string name, value, type;
};
using TWorkflowParams = std::vector<TWorkflowParam>;
using TWorkflowResolve = std::function<TWorkflowParam(const std::string& name)>;

// Sets sql on the dataset's query and binds each of its parameters by name.
void PrepareWorkflowSql(TXDS& ds, const std::string& sql, const TWorkflowResolve& resolve);
// The same from a list; a parameter the list lacks raises.
void PrepareWorkflowSql(TXDS& ds, const std::string& sql, const TWorkflowParams& params);
// A workflow memo as a document; an empty memo reads as "<root></root>", a text that is
// not XML raises the parser's error.
std::shared_ptr<pugi::xml_document> WorkflowMemoDocument(const std::string& text);

// The session's database kind as the workflow statements choose by it: MariaDB reads as
// "mysql", whose statements it takes.
std::string WorkflowDbKind(const TKvProvider& kvp);

// Two columns of the current row joined: first + joint + second.
std::string ColumnPair(TXDS& ds, const char* first, const char* joint, const char* second);

// The workflow statements whose text differs per database kind.
std::string WorkflowHistoryColumns(const std::string& kind);
std::string WorkflowUserFieldColumns(const std::string& kind);
// Conditions of a structure's attachments (:transid), or, with byStructure false, of a
// workflow's attachments (:name).
std::string WorkflowConditionsSql(const std::string& kind, bool byStructure);
// A copy of table `from` with its rows, named `to`.
std::string WorkflowCopyTableSql(const std::string& kind, const std::string& to, const std::string& from);

class TWorkflow {
public:
    explicit TWorkflow(TKvProvider& Kvp);
    ~TWorkflow();
    TWorkflow(const TWorkflow&) = delete;
    TWorkflow& operator=(const TWorkflow&) = delete;

    // ---- Definitions and lists (uWorkFlow.cpp)
    // A buffered dataset with one column rname, the (active) user groups; the caller owns it.
    std::unique_ptr<TXDS> GetRoles();
    // The identification names known to the application.
    TStringList GetUserIdentity();
    // Stores a definition under `name` ("WK" and a number) with its mail settings; "".
    std::string SaveWorkflow(const std::string& name, const std::string& caption, const pugi::xml_document& WorkXML,
                             const std::string& mailcont, const std::string& chkurl, const std::string& chksub,
                             bool chkmsoutlook, const std::string& chkattach, bool chkauth, const std::string& chkCC,
                             const std::string& chkBCC, bool ChkRem);
    // The next free workflow id.
    std::string GetId();
    // The workflow attached to a structure for a sub-type, or "".
    std::string GetId(const std::string& transid, const std::string& stype);
    bool CheckDuplicateCaption(const std::string& wkname, const std::string& wkid);
    bool CheckDuplicate(const std::string& WkCaption);
    TStringList ListWorkflows();
    TStringList LoadTransactions();
    std::string GetWorkflowNames(const std::string& transid);
    TStringList GetWorkflowConditions(const std::string& transid, const std::string& wfname);
    std::shared_ptr<pugi::xml_document> GetWorkflowprops(const std::string& wfname);
    std::string Remove(const std::string& wkname, const std::string& wkid);
    // Removes the workflow with its attachments (`Version` is not used).
    std::string Remove(const std::string& wkname, const std::string& wkid, const std::string& Version);

    // ---- Attachments and conditions (uWorkFlow_attach.cpp)
    bool SaveAttach(const std::string& wkid, const std::string& transid, const std::string& wCondtion,
                    const std::string& wCondtionstr, const std::string& sCancel, const std::string& sEdit,
                    const std::string& sReapproval);
    // Call GetSchemaAndTables first: the structure's work tables are made from Wschema and WPtable.
    void SaveAttachInfo(const std::string& Condtionstr, const std::string& wkid, const std::string& transid,
                        const std::string& Condtion, const std::string& sCancel, const std::string& sEdit,
                        const std::string& sReapproval);
    void DeleteAttaches(const std::string& transid);
    void RemoveCondition(const std::string& wkid, const std::string& Wf_condition, const std::string& CONDTEXT);
    std::shared_ptr<pugi::xml_document> GetAttachDetails(const std::string& transid);
    std::shared_ptr<pugi::xml_document> GetAttachDetails(const std::string& transid, const std::string& wkid);
    bool SaveMultiCondAttach(const std::string& transid, const pugi::xml_document& AttachXML);
    void SaveMultiCondAttachInfo(const std::string& transid, const pugi::xml_document& AttachXML);
    std::shared_ptr<pugi::xml_document> GetMultiCondAttachDetails(const std::string& transid);
    // Sets Wschema and WPtable from the structure's definition.
    void GetSchemaAndTables(const std::string& transid);
    // Adds one node "l<n>" per simple condition of a readable condition text under Wfcondtext.
    void ExtractFldFromConditon(const std::string& exprstr, pugi::xml_node Wfcondtext);

    // ---- Work tables, user fields and delegations (uWorkFlow_tables.cpp)
    // The history table schname + tabname when missing, and the state columns of
    // schname + Ptabname. The result carries no information.
    bool createWorkTables(const std::string& schname, const std::string& tabname, const std::string& Ptabname);
    // Copies tabname from oldschema to schname after the two questions (ptabname is not used).
    bool createWorkTables(const std::string& oldschema, const std::string& schname, const std::string& tabname,
                          const std::string& ptabname);
    void AlterPrimaryTable(const std::string& ptabname);
    // Three parallel lists: field name, data type text (its first letter is the type), width.
    void AddUserFields(const TStringList& slfields, const TStringList& sldatatype, const TStringList& slsize);
    void DeleteUserFields(const TStringList& slfields);
    TStringList LoadUsers();
    std::shared_ptr<pugi::xml_document> LoadDelegations();
    // "" on success, else the error's message (a date not in the login's format included).
    std::string SaveDelegation(const std::string& fromuser, const std::string& touser, const std::string& fromdt,
                               const std::string& todt);
    // "" on success, else the database's message; a date not in the login's format raises.
    std::string RemoveDelegation(const std::string& fromuser, const std::string& touser, const std::string& fromdt,
                                 const std::string& todt);

    TKvProvider& Kvpro;  // lent
    std::unique_ptr<TXDS> Workqry, uQry;
    std::string Wname, Wcaption;
    std::shared_ptr<pugi::xml_document> workXML;
    std::string Wschema, WPtable;
    std::string SType;

private:
    void RegisterUserFields(const TStringList& slfields, const TStringList& sldatatype, const TStringList& slsize);
    void AddConditionNode(std::string cond, pugi::xml_node parent, const std::string& join, int n);

    // The connection's kind with MariaDB read as "mysql".
    std::string Kind() const;
    // A text as a literal of the session's quoting helper.
    std::string Literal(const std::string& value) const;
    // Opens sql on Workqry under the cache name, every parameter bound from params.
    TXDS& Open(const std::string& cacheName, const std::string& sql, const TWorkflowParams& params = {},
               bool traced = false);
    void Exec(const std::string& sql, const TWorkflowParams& params = {}, bool traced = false);
    // The statement with its parameters, as a traced query shows them.
    void TraceSql(const std::string& sql, const TWorkflowParams& params) const;
    // A user date as the database's date expression; a text not in the login's format raises.
    std::string DateExpression(const std::string& text, bool withTime) const;
    // Adds to kvusers or Kvtasks the user fields it lacks.
    void AddMissingUserFields(const std::string& table, const std::string& probe, const TStringList& slfields,
                              const TStringList& sldatatype, const TStringList& slsize);
};

}  // namespace kv
