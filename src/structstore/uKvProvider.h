// src/structstore/uKvProvider.h
//
// `TKvProvider`, the structure store of one database session: it loads, saves
// and deletes the stored XML definitions (tstructs, iviews, pages, properties…),
// runs SQL for callers and answers with XML documents, and probes and changes
// tables and columns.
//
//   GetStructure ──"props" pieces in blobno order──▶ (tstructs: expand) ──▶ document
//   SetStructure ──stamps──▶ delete old pieces ──▶ first row + pieces ──▶ cache copy
//                                                  (one transaction)      Structures/<AppName>/
//   ExecSQL / GetOneRecord ──q──▶ <root><schema/><data><row/>…</data></root>
//   TableFound / FieldFound / CreateTable / … ──q──▶ the DDL text of the kind
//
// The store reaches all SQL through its database manager's connection; it never
// reads its cache files back. Table, column and constraint names that end up in
// SQL text pass the session's name rule first. One store per session and thread:
// its work datasets and fields are shared by all its operations.
#pragma once
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "session/uDBManager.h"
#include "session/uXDS.h"

namespace kv {

using TXmlDocument = std::unique_ptr<pugi::xml_document>;

class TKvProvider {
public:
    explicit TKvProvider(TDBManager* pdbm);
    ~TKvProvider();
    TKvProvider(const TKvProvider&) = delete;
    TKvProvider& operator=(const TKvProvider&) = delete;

    // ---- Definitions (uKvProvider_structures.cpp)
    TXmlDocument GetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                              const std::string& purpose);
    void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                      pugi::xml_document& xml, bool UpdSrcDate);
    void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                      const std::string& uname, pugi::xml_document& xml, bool UpdSrcDate);
    void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                      const std::string& uname, const std::string& transid, pugi::xml_document& xml,
                      bool UpdSrcDate);
    void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                      const std::string& uname, const std::string& transid, const std::string& purpose,
                      pugi::xml_document& xml, bool UpdSrcDate);
    void DeleteStructure(const std::string& tName, const std::string& cvName);
    void DeleteStructure(const std::string& tName, const std::string& cvName, const std::string& transid);
    void DeleteStructure(const std::string& sname, const std::string& name, const std::string& caption,
                         const std::string& transid);

    // ---- SQL service (uKvProvider_sql.cpp)
    TXmlDocument ExecSQL(const std::string& SQLText, const std::string& ParamValues, const std::string& ParamTypes,
                         bool WithData);
    TXmlDocument GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                              const std::string& ParamTypes, const std::string& UniqueVal);
    // An empty document: its readers find no "mrp" element and go on.
    TXmlDocument GetBOMXML();

    // ---- Table and column probes and DDL (uKvProvider_ddl.cpp)
    bool TableFound(const std::string& Tablename);
    bool FieldFound(const std::string& FldName, const std::string& TblName);
    void CreateTable(const std::string& TableName, const std::string& FName);
    void CreateField(const std::string& TableName, const std::string& FName, const std::string& DType, int FWidth,
                     int FDec);
    std::string GetJoinStr(const std::string& Fname, const std::string& DType, int Width, int Dec,
                           bool ToModify) const;
    std::string EditField(const std::string& TableName, const std::string& FName, const std::string& DType,
                          int FWidth, int FDec);
    void DropTable(const std::string& TableName);
    // These three leave the server's message (or the name rule's) in ErrorStr and the
    // error log; ErrorStr is empty after a success.
    void AddConstraint(const std::string& TableName, const std::string& Constraints);
    void DropConstraint(const std::string& TableName, const std::string& Constraints);
    void Deletefields(const std::string& TableName, const std::string& FieldName);

    // ---- Record locks and transaction checks (uKvProvider_locks.cpp)
    // Advisory locks of opened records in "kvtranscontrol" ("kvmtranscontrol" for the mobile
    // service), kept only with Kvp_LockOnRead and never for portal users. Values are bound.
    bool CheckExistanceInTransControl(const std::string& recid, const std::string& transid);
    void InsertIntoTransControl(const std::string& transid, double recid);
    void DeleteTransControl();
    void DeleteTransControl(const std::string& recid, const std::string& transid, const std::string& suser);
    void InsertIntoTransCheck();
    void DeleteFromTransCheck();
    bool ValidateTransCheck();

    // ---- Remote-login operations (uKvProvider_remote.cpp)
    // A remote-login session hands these requests to the remote server, which this system
    // does not reach: each returns at once, changes nothing and answers an empty text, so
    // a caller that reads a date from RemoteServerDateTime gets a conversion error.
    std::string RemoteReadMemo(const std::string& fname, const std::string& table, const std::string& where);
    void DownLoadFile(const std::string& filename, const std::string& tempfile);
    void RemoteSaveWorkflow(const std::string& name, const std::string& caption, const pugi::xml_document& WXML);
    std::string RemoteServerDateTime();
    void RemoteSetPrefix(const std::string& transid, const std::string& fldname, const std::string& prefix);

    std::unique_ptr<TXDS> x;
    std::unique_ptr<TXDS> q;
    std::unique_ptr<TXDS> forcds;
    std::unique_ptr<TXDS> xTransCheck;
    pugi::xml_node xnode;
    std::string CreatedOn, CreatedBy, ImportedOn, ImportedBy;
    std::string prev_pwds;
    TDBManager* dbm;
    std::string GetStructName, GetStructCaption;
    std::string GetPageName, GetPageCaption, GetPageImg, GetPageVisible;
    std::string savedimages;
    int GetPageOrdNo = 0;
    bool bImportPrintDoc = false;
    std::string ErrorStr;

private:
    struct SaveTarget;

    TGeneralFunctions& gf() const { return *dbm->gf; }
    std::string Kind() const;  // the connection's database kind, lower-cased
    void Trace(const std::string& line) const;
    void LogError(const std::string& line) const;
    void TraceAndLog(const std::string& line) const;
    // A text literal of the session's kind: single-quoted, inner quotes doubled, and
    // backslashes doubled where the server reads them as escapes.
    std::string Quoted(const std::string& text) const;
    // "lower(column)='text'": finds a definition under any case of its name, as a read does.
    std::string AnyCase(const std::string& column, const std::string& text) const;
    // Empty when `name` may stand in SQL text as a table, column or constraint name.
    std::string NameError(const std::string& name) const;
    void RequireName(const std::string& name) const;

    // The session's transaction, on the connection the datasets use.
    bool InTransaction() const;
    void StartTransaction();
    void Commit();
    void RollBack();
    // The query object that serves a dataset: its columns, types and parameters by position.
    static db::Query& Engine(TXDS& ds);

    // Definitions
    void Save(const SaveTarget& target, pugi::xml_document& xml, bool UpdSrcDate);
    bool ReadStructureStamps(const std::string& sname, const std::string& condition);
    std::string CacheFolder() const;
    void DeleteCompanionFiles(const std::string& name) const;
    void WriteCacheCopy(const pugi::xml_document& xml, const std::string& name, const std::string& suffix) const;
    void SavePrintTemplateFile(const pugi::xml_document& xml, const std::string& name);
    struct TRowValue {
        std::string name, value;
        std::string letter;  // "c" text, "n" number
    };
    std::vector<TRowValue> RowValues(const SaveTarget& target, pugi::xml_node root, const std::string& name,
                                     const std::string& caption, bool existing, bool UpdSrcDate,
                                     const std::string& now, const std::string& user);
    bool ReadPagePlacement(const std::string& sname, const std::string& condition, pugi::xml_node root);
    void RollBackQuietly();

    // SQL service
    void BindParams(TXDS& ds, const std::string& ParamValues, const std::string& ParamTypes) const;
    bool RunsAsStatement(const std::string& SQLText, bool intoRule) const;
    void AddRow(pugi::xml_node parent, TXDS& ds) const;

    // DDL
    // Runs `sql` on q; on failure keeps the message in ErrorStr, logs it and answers false.
    bool RunDdl(const std::string& sql, const std::string& logPrefix);
    // Whether every name passes the name rule; the first that does not is kept in
    // ErrorStr and logged like a failure of the change.
    bool NamesPass(std::initializer_list<std::string> names, const std::string& logPrefix);
    // Record locks
    bool LocksApply() const;
    std::string LockTable() const;
    std::string LockSessionId() const;
    // A dataset of its own for `sql`, with the named values bound.
    std::unique_ptr<TXDS> LockStatement(const std::string& sql,
                                        std::initializer_list<std::pair<const char*, db::Value>> values) const;

    std::string MySqlDropConstraint(const std::string& table, const std::string& name);

    // Schema changes of a remote-login session (uKvProvider_remote.cpp): nothing is changed
    // and the reply is empty.
    void RemoteAddConstraint();
    void RemoteDropConstraint();
    std::string RemoteEditField(const std::string& DType, int FWidth, int FDec);
};

}  // namespace kv
