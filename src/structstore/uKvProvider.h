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
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    // The project's bill-of-materials definition: the stored properties document "bom" of
    // "kvprops" (its "xbom" and "mrp" elements); an empty root when the project has none.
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
    void InsertIntoTransControl(const std::string& transid, std::int64_t recid);
    // The two above as one step of a record's opening: true (with RecordLockedBy) when
    // another session holds the record, else this session's lock is recorded. Two sessions
    // opening one record at once queue on a lock named after it, so the second sees the
    // first one's row.
    bool LockRecordUnlessHeld(const std::string& transid, std::int64_t recid);
    void DeleteTransControl();
    void DeleteTransControl(const std::string& recid, const std::string& transid, const std::string& suser);
    void InsertIntoTransCheck();
    void DeleteFromTransCheck();
    bool ValidateTransCheck();

    // ---- Record images and file copies (uKvProvider_images.cpp)
    // Files of the start path (or of the caller's folder) kept as "img" pieces of an image
    // table, one stored file per record (or per record and file name). File names must be
    // plain names; the file is checked before anything stored is touched.
    // False with a trace line when not stored; the file is deleted after storing unless
    // `savedimages` is set, which then collects "<full name>,".
    bool SaveImage(const std::string& sname, const std::string& imgName, std::int64_t recid);
    void SaveImage(const std::string& foldername, const std::string& filename, const std::string& tblname,
                   std::int64_t recid);
    // A plain file copy over an existing target; a failure is not reported.
    void SaveImage(const std::string& sFolderName, const std::string& sFileName, const std::string& tFolderName,
                   const std::string& tFileName);
    std::string LoadImage(const std::string& sname, const std::string& fname, const std::string& dtype,
                          const std::string& fldval, std::int64_t recid);
    // Copies the files of sFolder into tFolder; folders and failures are passed over.
    static void CopyFiles(const std::string& sFolder, const std::string& tFolder);

    // ---- Record attachments (uKvProvider_attachments.cpp)
    // One row per file in the table `<tstruct>attach`, its bytes in "template" pieces, its
    // "recordid" a text. Files are read from and written to the start path.
    std::string SetAttachments(const std::string& sname, const std::string& recordid, const std::string& filename);
    std::string ViewAttachments(const std::string& sessionid, const std::string& sname, const std::string& recordid,
                                const std::string& filename);
    std::string ViewAttachment(const std::string& sname, const std::string& recordid, const std::string& filename);
    std::string RemoveAttachments(const std::string& sname, const std::string& recordid,
                                  const std::string& filename);
    // No document when the attachment table is missing; `wrecid` must read as a record id.
    TXmlDocument GetAttachments(const std::string& sname, const std::string& wrecid);
    void GetAttachments(const std::string& transid, pugi::xml_node enode, std::int64_t recid);
    std::string GetAttachmentAsStr(const std::string& transid, std::int64_t recid);

    // ---- Remote-login operations (uKvProvider_remote.cpp)
    // A remote-login session hands these requests to the remote server, which this system
    // does not reach: each returns at once, changes nothing and answers an empty text, so
    // a caller that reads a date from RemoteServerDateTime gets a conversion error.
    std::string RemoteReadMemo(const std::string& fname, const std::string& table, const std::string& where);
    void DownLoadFile(const std::string& filename, const std::string& tempfile);
    void RemoteSaveWorkflow(const std::string& name, const std::string& caption, const pugi::xml_document& WXML);
    std::string RemoteServerDateTime();
    void RemoteSetPrefix(const std::string& transid, const std::string& fldname, const std::string& prefix);

    // ---- Print forms, print documents and report templates (uKvProvider_print.cpp)
    // Lists name their elements after form names and report captions; a name that cannot
    // be an XML element name fails the list with an error naming it.
    TXmlDocument GetPDFs(const std::string& stransid);
    bool CheckForPDF(const std::string& stransid);
    TXmlDocument GetPrintForms(const std::string& sname);
    TXmlDocument GetPrintDocs(const std::string& stransid);
    // `outputs` is an SQL list of quoted literals, such as "'pdf'", written by the callers.
    void AddReportTemplates(const std::string& stransid, const std::string& outputs, pugi::xml_document& target);
    // Saves the properties as "printprops" and the template file into "prints"; the file is
    // checked first, so a missing one leaves the stored form as it was.
    void SetPrintTemplate(const std::string& name, const std::string& sname, const std::string& printdoctype,
                          pugi::xml_document& PropsXML);
    std::string GetFastReportFileExt(const std::string& stransid, const std::string& Rname);
    // "\", ":" and "/" end a folder part.
    static std::string ExtractFilenameWithoutExtension(const std::string& FRfileName);
    static std::string RemoveFileExtension(const std::string& name);
    std::string GetQuotedFileNames(const std::string& names) const;
    // Only MS SQL and Oracle are asked; every other kind answers "" without a query.
    std::string GetConstraintName(const std::string& Tablenm);
    // Remote-login counterparts (uKvProvider_remote.cpp): they take the request and do nothing.
    void RemoteSetPrintTemplate(const std::string& name, const pugi::xml_document& structure, const std::string& file);
    void RemoteSetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                            const pugi::xml_document& xml);

    // ---- Role access, per-user definitions, structure lists and menus (uKvProvider_access.cpp,
    // uKvProvider_lists.cpp, uKvProvider_menus.cpp; the per-user reads in uKvProvider_structures.cpp)
    // A user one of whose roles, trimmed, is "default" sees every definition and page; any other
    // user sees what "kvuseraccess" grants one of the roles, and the pages above a granted page.
    // Roles, names and languages reach SQL as literals of the session's kind; table names pass
    // the name rule; list elements named after definitions pass the XML name rule.
    //
    // The definition stored for `uname` (and the form `transid`), else the one stored for "all"
    // (with an empty form); "<root/>" when neither exists. A found row's name and caption go to
    // GetStructName / GetStructCaption, or to the page fields for "kvpages"; "props" is plain text.
    TXmlDocument GetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                              const std::string& purpose, const std::string& uname);
    TXmlDocument GetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                              const std::string& purpose, const std::string& uname, const std::string& transid);
    // The access documents of the user's roles for one structure, combined; no document when no
    // role reaches it.
    TXmlDocument CheckStructureAccess(const std::string& sname, const std::string& name);
    TXmlDocument GetAllStructures(const std::string& sname);
    TXmlDocument GetModuleWiseTStruct(const std::string& head);
    // Answers no document, whatever it is given.
    TXmlDocument GetPage(const std::string& name, const std::string& caption, const std::string& purpose);
    // Opens the caller's buffered dataset on the component texts of `sname` in the session language.
    void GetFontCDS(const std::string& sname, TXDS& fcds);
    // "pdf", "kvfast" or "".
    std::string FindPrintSourceFormat(const std::string& strans, const std::string& formname, bool OnlyPDF);
    TXmlDocument GetAllWorkFlowTStructs();
    TXmlDocument MenuHeadInfo(const std::string& appname, const std::string& mname, const std::string& level);
    TXmlDocument MultiLevelMenuXML(const std::string& headname, const std::string& headlevel);
    TXmlDocument GetMultiLevelMenuInfo(const std::string& head, const std::string& level);
    TXmlDocument MultiLevelFilterMenuXML();

    // ---- Role access editing (uKvProvider_roleaccess.cpp, uKvProvider_accessdetails.cpp,
    // uKvProvider_menuedit.cpp). The client's trees name each structure by an element;
    // names read from data pass the XML name rule, and roles and names reach SQL as
    // literals of the session's kind.
    // Fills a group element with the structures of `sName` (a structure table or "pages"):
    // "checked" "true" for the role "default", "false" for any other (LoadAccess corrects it).
    void LoadItems(pugi::xml_node mNode, const std::string& sName, const std::string& sRole);
    // Sets "checked" on the groups "Tstructs", "Iviews" and "Pages" of `mNode` and their items.
    void LoadAccess(pugi::xml_node mNode, const std::string& sRole);
    // Saves the choice of `enode` ("role": one role or a comma list, "act"), each role in a
    // transaction of its own when none is open; "success" or the first failing role's message.
    std::string AddRoles(pugi::xml_node enode);
    void LoadTstructDetails(pugi::xml_node enode, const std::string& transid);
    // Applies the role's stored access document of the structure to `enode`; nothing for "default".
    void LoadAccControl(pugi::xml_node enode, const std::string& sName, const std::string& sRole,
                        const std::string& sType, bool lview);
    void LoadIviewDetails(pugi::xml_node enode, const std::string& ivname);
    // The stored form of an edited access document: empty on success, else the error's message.
    std::string AddViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode);
    std::string AddListViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode);
    std::string AddTransControlDetails(pugi::xml_node enode, pugi::xml_node vnode, const std::string& transid);
    // Writes the row and its props in one transaction: "done" or the error's message.
    std::string SaveAccessDetails(pugi::xml_document& pxml, const std::string& rName, const std::string& sName,
                                  const std::string& sType);

    // Applies an edited menu level ("name": the parent page, "velmarroot" for the top; one
    // child per page in the wanted order; "move" "True" to reorder) to "kvpages".
    void AlterMenu(pugi::xml_node xml);
    // One more than the greatest number after "Page" or "Head" in a page name; 1 for none.
    int NextMenuPageNo();
    // An access row of kind "p" for every role of the user but "default"; a refused one is traced.
    void AddPageAccessForRoles(const std::string& name);

    // ---- Mail settings and application mail properties (uKvProvider_mail.cpp)
    // Loads the application properties ("app" of "kvprops") into the settings object's
    // AppXML, points GlobalProps and mailprops into it and fills the mail fields; the
    // mail password is masked in the trace.
    void SetMailVars(pugi::xml_node node);
    TXmlDocument GetAppProps();
    std::string SetAppProps(pugi::xml_node enode);
    // "openfile," and the path of the file written into the start path; "" when no row
    // matches; the error's message after a failure. Table and column pass the name rule
    // and the stored "ftype" must be letters and digits; `where` is the caller's SQL.
    std::string GetObject(const std::string& sname, const std::string& fname, const std::string& where);

    // ---- Messages between users (uKvProvider_messages.cpp)
    // All work for the session's user. Message ids must be whole numbers and are bound; a
    // message is shown only to its sender and recipients, marked read only by its recipient.
    std::string MessageSent(const std::string& fromwhom, const std::string& towhom, const std::string& msgstring);
    TXmlDocument GetAllMessages(const std::string& loc, const std::string& fs);
    TXmlDocument GetMessage(const std::string& msgid);
    std::string MessageSetReadStatus(const std::string& msgid);
    std::string MessageDelete(const std::string& msgid);
    // GetMessage's query for a database kind and its lower-case function: Oracle keeps its
    // decode, every other kind reads the recipient list with COALESCE and NULLIF.
    static std::string MessageQuery(const std::string& kind, const std::string& lower);

    // ---- User profiles (uKvProvider_profiles.cpp)
    // Profile and picture files are taken only inside the local properties' "profileroots"
    // (default: the start path and below); the picture's extension is letters and digits.
    std::string SaveUserProfile(const std::string& profilefile);
    TXmlDocument GetUserProfile();

    // ---- Users, user groups and roles (uKvProvider_users.cpp)
    // Names and flags reach SQL as literals of the session's kind, passwords only as bound
    // values (never in a statement text, a trace or an error line). A change that finds no
    // transaction open runs in one of its own, so a failure leaves nothing half written.
    TXmlDocument GetDetails();
    TXmlDocument GetUserGroupDetails(const std::string& UserGrp);
    TXmlDocument GetUserDetails(const std::string& sUser);
    // "success" or the error message.
    std::string AddUserGroup(const std::string& gName, const std::string& sRoles, const std::string& roletype,
                             const std::string& actflag);
    std::string UpdateUserGroup(const std::string& gName, const std::string& sRoles, const std::string& roletype,
                                const std::string& actflag);
    // "success"; raises when a user still belongs to the group. The group's message table
    // goes only after the group's row is gone for good.
    std::string RemoveUserGroup(const std::string& gName);
    // "success", or the refusal naming the roles that a group still lists.
    std::string RemoveRole(const std::string& rName);
    std::string RemoveUser(const std::string& uName);
    // "success"; raise on failure. The request needs a "ug" element with at least one
    // membership; membership dates are read in the session's short date format.
    std::string AddUser(const std::string& uName, pugi::xml_node enode);
    std::string UpdateUser(const std::string& uName, pugi::xml_node enode);
    bool RoleExists(const std::string& rName);

    // ---- Passwords (uKvProvider_passwords.cpp)
    // A user's own change passes the password rules and the old password; a change with
    // "changebyadmin" yes skips both (the request alone decides: callers must keep it
    // for administrators). Both rows are written together or not at all.
    std::string ChangePassword(const std::string& uname, pugi::xml_node enode, const std::string& FirstTime);
    bool CheckOldPassword(const std::string& oldpwd, const std::string& uname);
    // False when `newpwd` is one of the last passwords; otherwise `prev_pwds` becomes the
    // history with `newpwd` added.
    bool CheckPreviousPasswords(const std::string& newpwd, const std::string& uname);

    // ---- Paged lists of users, roles and responsibilities (uKvProvider_userlists.cpp)
    // Filters are search texts (lists split at ","), matched lower-cased with "like";
    // the page is the session's pagination_pageno of pagination_pagesize rows.
    TXmlDocument GetUsersList(const std::string& user, const std::string& roles, const std::string& active,
                              const std::string& resp, const std::string& page, const std::string& structs);
    TXmlDocument GetRolesList(const std::string& roles, const std::string& active, const std::string& resp,
                              const std::string& page, const std::string& structs);
    TXmlDocument GetResponsibilityList(const std::string& resp, const std::string& active, const std::string& page,
                                       const std::string& structs);
    // One page of `sql` for a database kind; page 0 and unknown kinds leave the text as it is.
    static std::string PageSql(const std::string& kind, const std::string& sql, int pageno, int pagesize);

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
    // A text literal of the session's kind, as the connection's literal writer makes it
    // (SqlTextLiteral): it may be joined from pieces, so it stands where an expression
    // may, and it means the same text whatever the server's mode.
    std::string Quoted(const std::string& text) const;
    // "lower(column)='text'": finds a definition under any case of its name, as a read does.
    std::string AnyCase(const std::string& column, const std::string& text) const;
    // Empty when `name` may stand in SQL text as a table, column or constraint name.
    std::string NameError(const std::string& name) const;
    void RequireName(const std::string& name) const;
    // True when the connected schema holds a table or view of that name.
    bool HasRelation(const std::string& name);

    // The session's transaction, on the connection the datasets use.
    bool InTransaction() const;
    void StartTransaction();
    void Commit();
    void RollBack();
    // The query object that serves a dataset: its columns, types and parameters by position.
    static db::Query& Engine(TXDS& ds);
    // A buffered dataset of its own for `sql`, with the named values bound; running it as a
    // statement traces the text alone, never the values.
    std::unique_ptr<TXDS> BoundStatement(const std::string& sql,
                                         std::initializer_list<std::pair<const char*, db::Value>> values) const;

    // Definitions
    void Save(const SaveTarget& target, pugi::xml_document& xml, bool UpdSrcDate);
    // The columns of a definition table, lower-cased. An old project's tables lack columns
    // later versions add, so a save reads and writes only those the table has; each table
    // is asked once (a query that returns no row) and its answer kept until this store runs
    // something that may change a table's layout (ForgetColumnsFor).
    std::set<std::string> DefinitionColumns(const std::string& sname);
    std::map<std::string, std::set<std::string>> definitionColumns;
    // Forgets the columns read so far when `sql` is neither a query nor a change of rows.
    void ForgetColumnsFor(const std::string& sql);
    bool ReadStructureStamps(const std::string& sname, const std::string& condition,
                             const std::set<std::string>& columns);
    std::string CacheFolder() const;
    // Raises unless `name` can stand in a cache file's name: no "..", no path separator
    // and no wildcard, so it neither leaves the cache folder nor widens a delete mask.
    static void RequireCacheName(const std::string& name);
    void DeleteCompanionFiles(const std::string& name) const;
    void WriteCacheCopy(const pugi::xml_document& xml, const std::string& name, const std::string& suffix) const;
    void SavePrintTemplateFile(const pugi::xml_document& xml, const std::string& name);
    struct TRowValue {
        std::string name, value;
        std::string letter;  // "c" text, "n" number
    };
    std::vector<TRowValue> RowValues(const SaveTarget& target, pugi::xml_node root, const std::string& name,
                                     const std::string& caption, bool existing, bool UpdSrcDate,
                                     const std::string& now, const std::string& user,
                                     const std::set<std::string>& columns);
    // A placement column of kvpages: its name, and whether it holds a number.
    struct TPlacementColumn {
        const char* name;
        bool number;
    };
    // The placement columns of `columns`, their values in the stored page's row set on
    // `root`; none when the page is not stored.
    std::optional<std::vector<TPlacementColumn>> ReadPagePlacement(const std::string& sname,
                                                                   const std::string& condition, pugi::xml_node root,
                                                                   const std::set<std::string>& columns);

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

    std::string MySqlDropConstraint(const std::string& table, const std::string& name);

    // Images and attachments
    std::string StartPathFile(const std::string& name) const;
    // Replaces every stored row of `condition` by row 1 (recordid, blobno, `column`) and the
    // pieces of `file`; the table's name and the file are checked first.
    void StoreImage(const std::string& table, const std::string& condition, std::int64_t recid,
                    const std::string& column, const std::string& value, const std::string& file);
    // The file names of a comma list, up to its first empty piece.
    std::vector<std::string> FileList(const std::string& list) const;
    // `column` of the rows of `sql`, which ends where the record id is bound as a text.
    std::vector<std::string> RecordFileNames(const std::string& sql, const std::string& column,
                                             const std::string& recordid);
    // The file names of `transid`'s attachments of record `recid`, in the database's order.
    std::vector<std::string> AttachmentNames(const std::string& transid, std::int64_t recid);

    // Schema changes of a remote-login session (uKvProvider_remote.cpp): nothing is changed
    // and the reply is empty.
    void RemoteAddConstraint();
    void RemoteDropConstraint();
    std::string RemoteEditField(const std::string& DType, int FWidth, int FDec);

    // Print forms (uKvProvider_print.cpp); the XML name rule is the SQL service's.
    static bool IsXmlName(const std::string& name);
    static pugi::xml_node AddNamedChild(pugi::xml_node parent, const std::string& name, const std::string& what);
    void AddFormRows(pugi::xml_node root, const std::string& source, bool firstOfName);
    std::string PrintTemplateFile(pugi::xml_document& PropsXML) const;
    void StorePrintTemplate(const std::string& name, const std::string& sname, const std::string& printdoctype,
                            pugi::xml_document& PropsXML, const std::string& file);

    // Role access, lists and menus
    struct TPageRow {
        std::string name, caption, type, visible, img, parent, pagetype, props, intview, category, compcaption;
        int level = 0;
    };
    static void SetAttr(pugi::xml_node node, const char* name, const std::string& value);
    TXmlDocument ReadUserStructure(const std::string& sname, const std::string& name, const std::string& caption,
                                   const std::string& uname, const std::string* transid);
    // Every item of a comma list, empty ones included.
    static std::vector<std::string> CommaItems(const std::string& text);
    // The user's roles in order, up to the first empty one.
    std::vector<std::string> RoleNames() const;
    // `inuserroles`, built from the roles on first use.
    const std::string& RoleList();
    static std::string KindLetter(const std::string& sname);
    // The kind's function for a part of a text.
    std::string Substr() const;
    static void AddOnce(std::vector<std::string>& names, const std::string& name);
    std::string QuotedList(const std::vector<std::string>& names) const;
    // One element per row of `sql`, named by "name", holding the caption (and, with
    // `withName`, the name in brackets after it).
    TXmlDocument NamedList(const std::string& sql, bool withName);
    // The stored access document of a role for a structure; raises naming both when it is no XML.
    static pugi::xml_node ParsedAccess(const std::string& text, const std::string& role, const std::string& name,
                                       pugi::xml_document& doc);
    static void MergeRestrictions(pugi::xml_node merged, const pugi::xml_node& role);
    static TXmlDocument MergeListAccess(const pugi::xml_document& access);
    // Pages (uKvProvider_menus.cpp)
    std::vector<TPageRow> PageRows(const std::string& sql);
    // " and name in (…)": the pages granted to one of the user's roles.
    std::string PageGrant();
    // The pages `rows` grant with the pages above them; under `head` a page brings only
    // itself, and `toNextModule` ends the rows at the next top-level page. Raises
    // "User Roles not defined for this user" when there is none.
    std::vector<std::string> AccessList(const std::vector<TPageRow>& rows, const std::string& head = "",
                                        bool toNextModule = false) const;
    // The rows of `access` for a user with the default role; for any other user the pages of
    // `access` granted to a role, with the pages above them, read by `pages`.
    std::vector<TPageRow> AllowedPages(const std::string& access, const std::string& pages, const std::string& order,
                                       const std::string& head = "");
    TXmlDocument GetAllPages();
    static void AddPageAttributes(pugi::xml_node page, const TPageRow& row);
    // `sql`'s rows; a pages table without "webenable" gets the column and is read again.
    std::vector<TPageRow> MenuRows(const std::string& sql, bool tracePageError);
    std::vector<std::string> PageCategories() const;
    static bool OutsideCategories(const TPageRow& row, const std::vector<std::string>& categories);

    // Role access editing
    void LoadPageItems(pugi::xml_node mNode, const std::string& sRole);
    // From `start` and each following sibling, depth first, the first element named `name`.
    static pugi::xml_node FindTreeNode(pugi::xml_node start, const std::string& name);
    static bool IsItemSelected(pugi::xml_node enode, const std::string& name, const std::string& kind);
    static std::string ChoiceKind(pugi::xml_node item);
    std::string SaveRoleChoice(pugi::xml_node enode, const std::string& role, const std::string& act);
    std::string RoleRowFilter(const std::string& role, const std::string& sname, const std::string& kind) const;
    void LoadButtons(pugi::xml_node comps, pugi::xml_node target);
    void LoadListViewButtons(pugi::xml_node enode, const std::string& name);
    // The role's stored access document of a structure, trimmed; empty when none is stored.
    std::string StoredAccess(const std::string& role, const std::string& name, const std::string& kind);
    void LoadViewControl(pugi::xml_node vc, pugi::xml_node doc, const std::string& kind);
    void LoadTransControl(pugi::xml_node tc, pugi::xml_node doc);
    // The code of an operator caption and the caption of a code, compared exactly.
    static std::string TransOperatorText(const std::string& text);

    // Menu page editing
    struct TMenuRow {
        std::string name, caption;
        int level = 0, ordno = 0;
    };
    std::vector<TMenuRow> MenuOrder(const std::string& sql);
    static bool ListedChild(pugi::xml_node xml, const std::string& name);
    void ReorderMenuLevel(pugi::xml_node xml, const std::string& level);
    void RunMenuStatement(const std::string& sql);
    void DeleteMenuPage(const std::string& name);
    void AddMenuPage(const std::string& parentName, const std::string& following, const std::string& caption,
                     const std::string& url);
    void MoveMenuPage(const std::string& name, int target);

    // Mail, messages and profiles
    // The user's rows: `SQLLower`(username) equal to the user name, lower-cased.
    std::string UserRows() const;
    // The "R", "S" or "D" list query for the user, with the search filter of `fs`.
    std::string MessageList(const std::string& loc, const std::string& fs) const;
    // `msgid` when it is a whole number, else an Exception naming it.
    static std::string MessageId(const std::string& msgid);
    void WriteMessageRows(const std::string& fromwhom, const std::string& towhom, const std::string& msgstring);
    std::string ProfileFile(const std::string& path) const;

    // Users and passwords
    static TXmlDocument RootDocument();  // "<root/>"
    static void AddTextChild(pugi::xml_node parent, const char* name, const std::string& text);
    bool Found(const std::string& sql);
    // Runs `steps` in a transaction of its own when none is open; a failure rolls it back.
    void AllOrNothing(const std::function<void()>& steps);
    // Runs `steps` so that a failure takes back all they wrote: behind the savepoint
    // `savepoint` of the caller's open transaction (which goes on), else in one of its own.
    void AsOneUnit(const char* savepoint, const std::function<void()>& steps);
    std::string DeleteRole(const std::string& role);
    void SaveUserLevelGroups(pugi::xml_node G, const std::string& U);
    // The kind's date literal of a short date text; "null" for an empty one.
    std::string MembershipDate(const std::string& text) const;
    // The user's password policy row: the given columns updated, or a row of the user inserted.
    void WritePasswordPolicy(const std::string& uname, std::vector<std::pair<std::string, db::Value>> columns);
    std::string StoredPasswordHistory(const std::string& uname);
    db::Value ServerTimeValue() const;
    // Paged lists
    std::string PageSql(const std::string& sql) const;
    static std::string MsSqlPage(const std::string& sql, const std::string& first, const std::string& last);
    std::string Like(const std::string& column, const std::string& text) const;
    std::string LikeList(const std::string& list, const std::string& column) const;
    // The first column of the rows of `sql`, each quoted, joined by ",".
    std::string FoundList(const std::string& sql);
    // The userroles conditions of the responsibilities that grant the pages or tstructs
    // whose captions match `filter`.
    std::string ResponsibilitiesOf(const std::string& filter, const std::string& table, const std::string& letter);
    std::string RolesOf(const std::string& userrolesCondition);
    std::string UsersOf(const std::string& usergroupCondition);
    std::string ActiveFilter(const std::string& active) const;
    // Page 1 counts the rows of `countSql` into pagination_totalrows.
    void CountRows(const std::string& countSql);
    // A list of one table: rows of `column` other than `never`, sorted by it lower-cased.
    struct TListQuery {
        std::string table, column, never;
        std::string filteredSelect, select;  // the select list and table, with and without filters
    };
    // The page of the list's rows that C (when filtered) and `active` select, one "row" each
    // filled by `addRow`; an empty root when filters were given and C found nothing.
    TXmlDocument PagedList(const TListQuery& list, const std::string& C, bool filtered, const std::string& active,
                           const std::function<void(TXDS&, pugi::xml_node)>& addRow);
};

}  // namespace kv
