// src/transaction/uStructDef.h
//
// The in-memory definition of one transaction structure (`tstruct`): its frames,
// fields, fill grids and popup grids, the header settings, the dependency lists and
// the table list that drives statement generation. On the fast import path the same
// object also holds the values of one transaction, field by field and row by row.
//
//   structure store ──definition document──▶ TStructDef(load)
//        header ─▶ Transid, Caption, tracking, schema …
//        "dc"     elements ─▶ frames   (TFrm)
//        "field"  elements ─▶ flds     (TFld; lists of values, dependents, parents)
//        "fillgrid" elements ─▶ fgs    (TFg);  popup frames ─▶ popgrids (TPopgrid)
//        then ─▶ TableList, grid parents, "old" fields
//   on demand: header only ──CreateSelectedFlds / GetField──▶ the frames and fields asked
//        for, kept in document order (CeatedFlds, FldCreaedOrder beside flds)
//   GetDcDeps ──TGetDependencies──▶ the fields a frame depends on
//   import posting / validation ──SetFieldValue/GetFieldValue/rows──▶ field values
//   statement generation ◀── values, TableList, RecordIdList
//
// The object never reaches the database or the store itself: what it needs of the
// session comes in a `TStructSession`, which grows as the engine does.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "session/uXDSEdit.h"

namespace kv {

class TEVAL;

// The definition as the structure store reads it: the document of kind "tstructs"
// stored under a name (or, with no name, a caption); "<root/>" when nothing is stored.
using TGetStructure = std::function<std::unique_ptr<pugi::xml_document>(
    const std::string& name, const std::string& caption, const std::string& purpose)>;

// A record id: site, connection slot and counter digits as one integer. A site
// number above 999 makes it 16 digits or more, so it is kept, written and read as
// an integer, never as a floating-point number.
using TRecordId = std::int64_t;

// Record-id lists (uStructDef_recordids.cpp): one line per stored or loaded record,
// the frame number in 3 characters, the row number in 5 and the record id in 15
// (each filled with blanks on the right), then the table name.
std::string RecordIdLine(int FrameNo, int RowNo, TRecordId RecordId, const std::string& Table);
struct TRecordIdEntry {
    int FrameNo = 0, RowNo = 0;
    TRecordId RecordId = 0;
    std::string Table;
};
// The parts of a line; false for a line that is not one.
bool ReadRecordIdLine(const std::string& line, TRecordIdEntry& entry);
// The id of the first line of that frame and row; 0 when none.
TRecordId RecordIdOf(const TStringList& list, int FrameNo, int RowNo);

// DateTimeToStr of the server's times, made once a second (uStructDef_save.cpp): a save
// stamps each primary row with them, many rows a second. Only formats of days, months,
// years, hours, minutes, seconds and separators are cached, whose text follows from the
// time's second alone (no milliseconds, names, am/pm, quotes or nested formats); the
// formats a text was made with are kept with it. One object serves one thread.
class TSecondTexts {
public:
    const std::string& Text(TDateTime time, const TFormatSettings& fs);

private:
    static bool BySecond(std::string_view format);

    bool fValid = false, fMidnight = false;
    long long fSecond = 0;
    char fDateSeparator = 0, fTimeSeparator = 0;
    std::string fDateFormat, fTimeFormat, fText;
};

class TKvProvider;

// What a structure definition takes from its session.
struct TStructSession {
    TGeneralFunctions& gf;
    TGetStructure GetStructure;  // bound to the session's structure store; may stay empty
    // A counter of record ids of its own (tests); when empty, ids come from the
    // connection record's slot.
    std::function<TRecordId()> GenId = {};
    // The session's connection: the direct load and the column probe read through it,
    // and statement generation stamps rows with its server time.
    pConnection Connection = nullptr;
    // The session's structure store (lent): the data store writes its history memos,
    // images and table checks through it; may stay empty for a store that only holds values.
    TKvProvider* Provider = nullptr;

    // The next record id for a new record of the structure Transid.
    TRecordId NewRecordId(const std::string& Transid) const;
};

using TEnterFieldProc = std::function<bool(int RowNo, bool FieldEmpty)>;
using TEnterAcceptField = TEnterFieldProc;
using TEnterAutoGenField = TEnterFieldProc;
using TEnterCalculateField = TEnterFieldProc;
using TEnterFillField = TEnterFieldProc;
using TEnterSelectField = TEnterFieldProc;
using TEnterSelectFromListField = TEnterFieldProc;
using TEnterSelectPickListField = TEnterFieldProc;
using TSubmitMDMap = std::function<void()>;

// One field. Lists that the definition leaves out stay empty (an empty list stands
// for an absent one).
struct TFld {
    std::string FieldName, Tablename, DataType, ModeofEntry, Caption;
    std::string LinkField, SourceField, Sourcetable, SourceTransid, CField, sgwidth, ComponentType, SelType;
    TStringList SQL, SearchSQL, displaydetail, prefixflds, Dependents;
    std::string DispName, Mask, Pattern, Hint, DetTransid, DetCondition, DepFrames, DependentTypes, RefOnChngFlds;
    int FrameNo = 0, Width = 0, Dec = 0, CurDec = 0, Exprn = -1, ValExprn = -1, orderno = 0, searchcol = 1,
        sgheight = 0, PopIndex = -1;
    bool SourceKey = false, AsGrid = false, NoDuplicate = false, Empty = false, Suggestive = false, hidden = false,
         Autoselect = false, readonly = false, multiline = false, ClientValidation = false, HasGridParents = false,
         HasHyperLink = false, AllowChange = false, DisplayTotal = false, HasParams = false, SetCarry = false,
         Refresh = false, FromList = false, ApplyComma = false, OnlyPositive = false, DynamicParams = false,
         DispField = false, IsBtnField = false, IsParentField = false, RefreshOnChange = false,
         cl_multiselect = false;
    std::string cexp, cvalexp;
    char pwchar = 0;
    // The rows of a list of values ("a25"): what the field offers for selection.
    TStringList ListValues;
    TStringList listvals, deps, detmap, pickfields, pickcaptions, DataRows;
    bool CommaSelection = false, txtSelection = false, SaveValue = false;
    pugi::xml_node SequenceNode;
    bool Tabstop = false;
    std::string FontStr, ColorStr, CustType, Separator = ",", Kind;
    bool UsedQuotedStr = false;
    double DepOrdNo = 0;
    TPickListMode PickListMode = TPickListMode::plmNone;
    std::string PickListDef;
    bool PickRecFound = false;
    int PickListLevel = 0;
    bool WordSearch = false;
    TStringList FilterCols, FldUX;
    std::string tlhw, lbltlhw;
    int Parser_Idx = -1;

    // Values of one transaction. A non-grid field holds one value; a grid field one
    // "row=value" entry per row in five lists kept parallel (same positions).
    std::string FieldValue, OldFieldValue;
    TStringList FieldValList, OldFieldValList;
    TRecordId IDValue = 0, OldIDValue = 0, RecId = 0;
    TStringList IDValList, OldIDValList, RecIDList;
    // Rows (1 for a non-grid field) whose value was refused and had no stand-in that fits
    // the column: they are stored empty (null) until a value is set again.
    std::set<int> NullRows;
    TStringList QParamvalues, QParamNames, LRUList;
    TEnterFieldProc EnterFieldProc;
    // The field's query (list or selection SQL) and, on the fast import path, one cached
    // query per parameter key (entry i of QParamvalues names slot i); KestoQuery is the
    // one of them last opened for the field, lent, never owned.
    std::unique_ptr<TXDS> QSelect;
    std::array<std::unique_ptr<TXDS>, 11> QSelectCDS;
    TXDS* KestoQuery = nullptr;
    int KestoQSelectCDSIndex = -1;
    bool ValueSubmitted = false;
    std::string DefCaption;
};
using pFld = TFld*;

// One frame ("dc" element).
struct TFrm {
    int FrameNo = 0, Parent = 0, PageNo = -1, PopParent = -1, PopIndex = -1, StartIndex = -1, FieldCount = 0,
        Rowcount = 0, LastFieldNo = 0;
    std::string TableName, caption;
    bool AsGrid = false, Popup = false, AllowChange = false, ReadOnly = true, AllowEmpty = false,
         HasDataRows = false, AllowAddRow = true, AllowDeleteRow = true;
    TStringList PopupOn, OnValidate;
    std::string ActRowDeps, jsonstr, mustloadsql;
    // Record ids of stored rows that DeleteRow took out of the frame; the statement
    // generation deletes these records.
    std::vector<TRecordId> DeletedRecIds;
};
using pfrm = TFrm*;

// A fill grid: an SQL query whose rows are copied into a frame.
struct TFg {
    std::string fname, name, SQLText, colwidths, Groupfield, SelectOn, FooterStr, VExp, ParamNames;
    // The query's text, parameters and all, when it has one ("a5").
    std::string SQL;
    TStringList Map, Caps;
    bool FromIView = false, MultiSelect = false, AutoShow = false, ValidateRow = false, HasParams = false,
         DynamicParams = false, ExecuteOnSave = false, firmbind = false, SelectAllRows = false;
    int TargetFrame = 0, SourceFrame = 0, AddRows = 1;
    std::string TargetDcName, SourceDcName, cAddRows;
};
using pfg = TFg*;

// A popup grid: a frame opened from a button field of a parent frame.
struct TPopgrid {
    int FrameNo = 0, ParentFrameNo = 0, PopAt = 0;
    std::string popname, Heading, Parent, ParentField, Popcond, ShowButtons, inode, keyCols, DispField,
        SumFormat, Delimiter;
    bool AutoShow = false, FirmBind = false, AutoFillFld = false;
    TStringList AutoFill;
};
using pPopgrid = TPopgrid*;

// Which of the platform's standard columns a table has.
struct TStandardColumns {
    bool CreatedOn = false, ModifiedOn = false, UserName = false, SiteNo = false, Cancel = false, TransId = false,
         MapName = false, AppDesc = false;
};
// Reads them from an empty result of `table` (with its schema prefix in `qualified`).
TStandardColumns ProbeStandardColumns(TXDS& ds, const std::string& qualified, const std::string& table);

// The master-detail maps' two counters ("__autoinc", "__autodec") and the primary
// key column, as a map reads them; false for any other name.
bool MapCounterOrKey(const std::string& FieldName, bool NewTrans, const std::string& CompanyName,
                     const std::string& PrimaryTable, TRecordId PrimaryTableId, TFieldData& d);

// Opens sql as a buffered query (the client copy runs it).
void OpenBuffered(TXDS& ds, const std::string& sql);

// The queries of a load, one per group of fields of one table in one frame, shared
// by the direct load and the data store's loads. The loader sets the state before
// each group. Table names are upper-cased and left unquoted (a quoted name would be
// another table on PostgreSQL and a string on MySQL), except on Access.
struct TLoadQuery {
    TGeneralFunctions& gf;
    pConnection Connection = nullptr;
    std::string CompanyName, PrimaryTable, TableName, FirstTableName, MasterTableName, MapName;
    TRecordId RecId = 0, PrimaryTableId = 0;
    bool ChildTrans = false;
    // Columns of the primary table read with the first table.
    TStandardColumns Columns;
    bool ApprovalColumns = false;
    // The value of a field in a row of the transaction being loaded.
    std::function<std::string(const std::string& field, int row)> FieldValue;

    // "Select a.<table>id", with the primary columns for the first table.
    std::string SelectHead() const;
    // ", a.<field>" (a long text cast to text on newer MS SQL servers).
    std::string FieldColumn(const TFld& f) const;
    // The row column when the group is a grid table's and the list lacks it.
    std::string RowColumn(const TFld& last, const std::string& select) const;
    // " from … where …" of the group's table.
    std::string FromWhere() const;
    // Opens the group's query; a failure is logged and raised with the SQL text.
    void Open(TXDS& ds, const std::string& sql) const;
    // The display text of select field f whose stored id is id, read from its source
    // table in row q (the schema may come from another field of the row).
    std::string GetValueFromTable(TXDS& ds, const TFld& f, int q, TRecordId id) const;

private:
    std::string TablePrefix(const TFld& f, int q) const;
};

class TStructDef {
public:
    // Loads the definition named pName (or, without a name, captioned pCaption) from the store.
    TStructDef(const TStructSession& session, const std::string& pName, const std::string& pCaption,
               const std::string& Purpose);
    // Loads a copy of x when given, else reads the store as above.
    TStructDef(const TStructSession& session, const std::string& pName, const std::string& pCaption,
               const std::string& Purpose, const pugi::xml_document* x);
    // On-demand loading. LoadAll reads the whole definition, as the transaction engine
    // expects of its web loads, and counts every frame and field as created; HeaderOnly
    // reads the header alone, and frames and fields are made as CreateSelectedFlds and
    // GetField ask for them.
    enum class TQuickStart { LoadAll, HeaderOnly };
    TStructDef(const TStructSession& session, const std::string& pName, const pugi::xml_document& x,
               TQuickStart start = TQuickStart::LoadAll);
    ~TStructDef();
    TStructDef(const TStructDef&) = delete;
    TStructDef& operator=(const TStructDef&) = delete;

    const TStructSession& Session() const { return fSession; }

    // ---- Definition lists and texts
    std::vector<std::unique_ptr<TFld>> flds;
    std::vector<std::unique_ptr<TFrm>> frames;
    std::vector<std::unique_ptr<TFg>> fgs;
    std::vector<std::unique_ptr<TPopgrid>> popgrids;
    pFld fld = nullptr, tmpfld = nullptr;
    TStringList ExprSetList, TrackFieldsList, ParentList, PopParentList, ImgFldList;
    std::string framenames, gridstring, NoChange, DocDateField, PrimaryTable, Caption, Transid;
    std::string treetables, treeparents, tree, primaryfield, savecontrol, delcontrol, tables, PrimaryFields;
    int fcount = 0, framecount = 0;
    int ActiveRow = 0, FailCount = 0, ActiveFrame = 1, ActiveField = 0, NormalFrames = 0;
    bool track = false, TrackAllFields = false, HasDetStruct = false;
    bool attach = false, ListView = false, WorkFlow = false, Traceability = false, sdraft = false;
    int LastFieldNo = 0;
    std::string SchemaName, MastFrameNos, stype;
    bool HasViewImgFlds = false, HasImage = false, HasImgPath = false;
    std::string NoEmptyImgFlds;
    bool track_chng = false;
    TStringList oldfields, TableList;
    std::string DynamicLabels;
    bool HasWorkFlow = false, HasAutoGenFields = false, quickload = false, GetDependants = true;
    bool GetPList = false, QuickDataFlag = false, HasPickListFlds = false;
    std::string SearchCond, visibleDCs;
    TEVAL* Parser = nullptr;  // set by the owner
    std::string LDSUniqueFld, LDSPrefixFld, LDSAutoGenDigitFld, HidedDCs;
    bool FldLoadedDuringStructLoad = true;
    TSaveStatements QueryStrList;
    double timezone_diff = 0;
    TEnterAcceptField EnterAcceptField;
    TEnterAutoGenField EnterAutoGenField;
    TEnterCalculateField EnterCalculateField;
    TEnterFillField EnterFillField;
    TEnterSelectField EnterSelectField;
    TEnterSelectFromListField EnterSelectFromListField;
    TEnterSelectPickListField EnterSelectPickListField;
    bool IsCreatedOnDefined = false, IsModifiedOnDefined = false, IsUserNameDefined = false,
         IsSiteNoDefined = false, IsMapNameDefined = false, IsCancelDefined = false, IsTransIdDefined = false,
         IsAppDescDefined = false;
    TRecordId PrimaryTableId = 0, Recid = 0, NewRecid = 0, LastSavedRecordid = 0;
    TStringList AutogenFields;
    bool NewTrans = false;
    TSubmitMDMap SubmitMDMap;
    TStringList RecordIdList;
    bool EntryDocLoaded = false, Cancelled = false, Deleted = false, CancelledTrans = false;
    std::string CancelRemarks;
    bool ChildTrans = false;
    std::string ChildDoc = "F";
    std::string companyname, MapName;
    TRecordId SourceId = 0, PublicSourceId = 0, MapParentRecordId = 0, SourcePrimaryId = 0;

    // ---- Lookups
    pFld GetField(const std::string& fieldname);
    int GetFieldIndex(const std::string& fieldname) const;
    // GetFieldIndex(f->FieldName), found once for each field of this structure while it
    // has the same fields (fields are only ever added); a field of another structure is
    // looked up by name.
    int NamedFieldIndex(pFld f);
    pFld SearchDisplayName(const std::string& s) const;
    pfrm GetFrame(const std::string& framename) const;
    int GetFrameNo(const std::string& fldname) const;
    int GetFirstFieldIndex(int Frameno) const;
    int GetLastFieldIndex(int Frameno) const;
    std::string GetFirstEnabledFldName(int Frameno) const;
    void SetLastEnabledFieldNo();
    std::string GetParents(const std::string& fldname) const;
    std::string GetPopParents(int frmno) const;
    void AddToDynamicLabel(const std::string& lblName);
    // The fields that frame FrameNo depends on, from a dependency analysis of this
    // definition (which writes its results into the definition); empty on an error, which is logged.
    std::string GetDcDeps(int FrameNo);
    bool CheckForNoLDS(const TFld& field) const;
    std::string LDSGetField(const std::string& transid, const std::string& SearchCustType) const;
    std::string LDSGetUniqueField(const std::string& transid);

    // Sort orders of `flds`.
    static bool CompareFrameTableOrder(const std::unique_ptr<TFld>& a, const std::unique_ptr<TFld>& b);
    static bool CompareFrameOrder(const std::unique_ptr<TFld>& a, const std::unique_ptr<TFld>& b);
    static bool CompareDepOrder(const std::unique_ptr<TFld>& a, const std::unique_ptr<TFld>& b);

    // The definition document; setting it loads the definition.
    const pugi::xml_document& XML() const { return fXML; }
    void SetXML(const pugi::xml_document& doc);

    // The cache file of a select field's list of values.
    std::string ListOfValuesCacheFile(const TFld& f) const;

    // Loads the fill grid named fgname, creates the fields of its map when they are made
    // on demand, and returns it; nil when there is none or anything fails.
    pfg CreateFgsInActions(const std::string& fgname);

    // ---- On-demand loading (uStructDef_quick.cpp)
    // Creates the frames and the fields a client asks for by act ("fload", "dep", "dcload"
    // or any other: frames only) and switches on-demand mode on. fldlist is a comma list of
    // field names, visibleDCs one of quoted frame names ('dc2'), fglist one of frame name,
    // "`" and fill-grid name; fillgriddc a frame name.
    void CreateSelectedFlds(const std::string& act, const std::string& sname, const std::string& fldlist,
                            const std::string& visibleDCs, const std::string& fglist, const std::string& fillgriddc);
    // Each frame from the second on starts after the fields of the frames before it.
    void MakeProperStartIndex();
    // Lower-cased names of the created fields and their elements' places in the document
    // (both parallel to flds); numbers of the created frames (parallel to frames).
    TStringList CeatedFlds, FldCreaedOrder, CreatedDcs;
    int priorfrmno = 0;

    // ---- Values of one transaction (frame numbers are positions in `frames`, from 1)
    void SetFieldValue(pFld TempFld, int RowNo, const std::string& FVal, const std::string& FOldVal,
                       TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid);
    void SetFieldValue(const std::string& Fname, int RowNo, const std::string& FVal, const std::string& FOldVal,
                       TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid);
    void SetFieldValue(int FldIdx, int RowNo, const std::string& FVal, const std::string& FOldVal,
                       TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid);
    // Has the fast import store the row's value as null, until a value is set again.
    void HoldNull(pFld TempFld, int RowNo);
    bool IsFieldNull(const TFld& f, int RowNo) const;
    std::string GetFieldValue(pFld TempFld, int RowNo) const;
    // GetFieldValue and GetIDValue of a row at once, into texts the caller keeps.
    void ReadFieldValue(pFld TempFld, int RowNo, std::string& value, TRecordId& id) const;
    std::string GetFieldValue(const std::string& Fname, int RowNo);
    std::string GetFieldValue(int FldIdx, int RowNo);
    TRecordId GetIDValue(pFld TempFld, int RowNo) const;
    TRecordId GetIDValue(const std::string& Fname, int RowNo);
    TRecordId GetIDValue(int FldIdx, int RowNo);
    TRecordId GetRecordId(pFld TempFld, int RowNo) const;
    TRecordId GetRecordId(const std::string& Fname, int RowNo);
    TRecordId GetRecordId(int FldIdx, int RowNo);
    bool IsFieldValExists(pFld TempFld, int Rowno) const;
    bool IsFieldValExists(const std::string& Fname, int Rowno);
    int GetRowCount(int frmno) const;
    void AddGridRow(int FrmNo);
    void InsertRow(int FrameNo, int Row);
    void DeleteRow(int FrameNo, int Row);
    void ClearList();
    TRecordId GetParentDocId(int FrameNo, int RowNo) const;
    TRecordId GetTableId(const std::string& TblName) const;
    TRecordId GetRecId(int FrameNo, int Rowno) const;
    void GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData);

    bool Loading = false;  // a stored transaction is being loaded: old values and ids are written

    // ---- Statements of the fast import (uStructDef_save.cpp)
    // Appends the statements of the transaction now held to QueryStrList: each insert as
    // its row of values, each UPDATE as text.
    // A value that cannot be written fails the whole transaction: its statements are
    // taken out of QueryStrList again and the error names the field and the row.
    void KestoSaveRow();
    void KestoStoreChildTrans(const std::string& pMapName, TRecordId pSourceId, TRecordId pSrcPrimaryId);
    void GenerateInsertQuery(const std::string& tname);
    // DELETE texts for the stored grid rows the transaction no longer holds.
    void DeleteExtraRows();

    std::unique_ptr<TXDSEdit> SaveXDS;
    std::string SModifiedOn, SSiteNo;

    // ---- Direct load of a stored transaction (uStructDef_load.cpp)
    // Reads the transaction whose primary record id is RecordId (for a child
    // transaction: the source transaction's id) table by table into the field values,
    // with old values and record ids. Loading is on only while it runs, also when it fails.
    void KestoLoadTrans(TRecordId RecordId);
    void KestoLoadChildTrans(const std::string& pMapName, TRecordId pSourceId);

    std::unique_ptr<TXDS> DQLoad, DQLoadQualified;
    TStringList RowCountList;
    std::string TableName, FirstTableName, MasterTableName;
    int ParentControl = 0;
    std::string CreatedOn, CreatedBy, SUserName;

private:
    void InitDefinition(const std::string& pName, const std::string& pCaption, const std::string& Purpose,
                        const pugi::xml_document* doc);
    std::unique_ptr<pugi::xml_document> ReadFromStore(const std::string& pName, const std::string& pCaption,
                                                      const std::string& Purpose) const;
    void LoadHeader(pugi::xml_node header);
    void LoadTracking(pugi::xml_node a6);
    void LoadFrame(pugi::xml_node element);
    void BuildTableList();
    void LoadOldFields();

    // Fields (uStructDef_fields.cpp)
    void xloadfield(pugi::xml_node element);
    std::unique_ptr<TFld> ReadField(pugi::xml_node element);
    void ReadListValues(TFld& f, pugi::xml_node a25);
    void LoadFieldImages(TFld& f);
    void LoadTabstop(TFld& f, pugi::xml_node element);
    void LoadModeSettings(TFld& f, pugi::xml_node element, pugi::xml_node a7);
    void LoadAppearance(TFld& f, pugi::xml_node a31);
    void LoadSelectionSQL(TFld& f, pugi::xml_node a7);
    void LoadListOfValues(TFld& f, pugi::xml_node a25);
    void LoadDependents(TFld& f, pugi::xml_node element);
    void LoadTextDependents(TFld& f, const std::string& text);
    void LoadStructuredDependents(TFld& f, pugi::xml_node a58);
    void LoadParents(TFld& f, pugi::xml_node element);
    void AddDependents(TFld& f, const std::string& list, int level);
    void AddDcDependents(TFld& f, const std::string& list, int level);
    void AddPopParents(const std::string& frameList, const std::string& fieldName);
    void LoadDetailStruct(TFld& f, pugi::xml_node element);
    void LoadDisplayDetail(TFld& f);
    void SetPickFields(TFld& f);
    void SetFastPickFields(TFld& f);
    void SetGridParents();
    int IntegerCode(pugi::xml_node node, const char* code, const std::string& owner) const;
    int IntegerText(const std::string& text, const std::string& code, const std::string& owner) const;
    [[noreturn]] void ThrowBadInteger(const std::string& text, const std::string& code,
                                      const std::string& owner) const;
    static void NormalizeModeOfEntry(TFld& f);

    // Fill grids and popup grids (uStructDef_grids.cpp)
    void LoadFillGrid(pugi::xml_node element);
    int LoadPopGrid(pugi::xml_node frameElement);
    int FrameNumberCode(pugi::xml_node element, const char* code) const;
    void CheckFillGridFrames(const TFg& g) const;
    std::vector<std::string> ListItems(const std::string& text, char separator = ',') const;
    bool HasFrameNo(int number) const;

    // On-demand loading (uStructDef_quick.cpp)
    bool OnDemand() const { return fBookkeeping && (quickload || fSelecting); }
    void MarkLoadedAsCreated();
    void NumberFieldElements();
    int FrameOfElement(pugi::xml_node element) const;
    int ElementIndex(pugi::xml_node element) const;
    pugi::xml_node FindElement(const std::string& fieldname);
    pFld CreateOnDemand(pugi::xml_node element);
    void CreateDc(pugi::xml_node element);
    void CreateAllFrames();
    void SelectFrame(int n);
    void CreateFrameFields(int n, const std::string& fldlist);
    void CreateListedFields(const std::string& fldlist, const std::string& visibleDCs, const std::string& fglist);
    std::string LoadVisibleFillGrids(const std::string& fldlist, const std::string& visibleDCs,
                                     const std::string& target, const std::string& fglist);
    std::string LoadDcFillGrids(const std::string& fldlist, const std::string& visibleDCs, const std::string& target,
                                const std::string& fglist);
    void LoadParentFields(const std::string& fieldname);
    void CreateFgMapFields();
    void QuickLoadField(pugi::xml_node element);
    void PlaceCreatedField(std::unique_ptr<TFld> owned, int elementIndex);

    // Values (uStructDef_values.cpp)
    TFld* FieldAt(int FldIdx);
    TFrm& FrameAt(int FrmNo) const;
    std::string IdText(TRecordId id) const;
    TRecordId RowId(pFld TempFld, int RowNo, TRecordId TFld::*single, TStringList TFld::*rows) const;

    // Statements (uStructDef_save.cpp)
    void SaveTableLine(int line, std::string& previousName, bool& previousGrid, bool& recordDue);
    void SaveRow(const std::string& table, int row, int frameNo, TRecordId recordid);
    void AppendRow(const std::string& table);
    void SubmitStandardColumns();
    void SubmitValue(TFld& f, int row);
    void SubmitHeaderValue(TFld& f);
    void SubmitGridValue(TFld& f, int row);
    bool SubmitMarker(const std::string& value, std::string& idText) const;
    TRecordId GridRowRecordId(TFld& f, int row) const;
    TDateTime ServerTime() const;
    void ProbeStandardColumns();

    // Direct load (uStructDef_load.cpp)
    void LoadTables();
    int LoadTableGroup(int i);
    void LoadRow(int first, int end, int q);
    double ColumnNumber(const std::string& name);
    TRecordId ColumnId(const std::string& name);
    void LoadIntoDataSet(int first, int end);
    TLoadQuery LoadQuery();
    std::string LoadSelectList(const TLoadQuery& query, int first, int end) const;
    int GroupEnd(int first) const;
    void ReadPrimaryColumns();
    void AddMissingFrameRecordIds();
    void LoadNoSaveFields();
    TXDS& Dataset(std::unique_ptr<TXDS>& ds, const std::string& name);

    TStructSession fSession;
    TGeneralFunctions& gf;
    pfg fg = nullptr;
    pfrm frm = nullptr;
    pPopgrid popgrid = nullptr;
    int fieldno = 1;
    pugi::xml_document fXML;
    std::string rPurpose;
    std::string oldfieldslist;
    bool ForDep = false;
    bool fBookkeeping = false;  // frames and fields are counted as created (on-demand loading)
    bool fSelecting = false;    // CreateSelectedFlds is running
    bool fQuick = false;        // the on-demand loader is reading a field
    std::unique_ptr<pugi::xml_document> tmpSXML;
    std::vector<std::string> fInProgress;  // lower-cased names of fields being created
    // NamedFieldIndex's answers, made for the number of fields in fNamedCount.
    std::unordered_map<const TFld*, int> fNamedAt;
    std::size_t fNamedCount = 0;
};

}  // namespace kv
