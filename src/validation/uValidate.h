// src/validation/uValidate.h
//
// `TValidate`, the field-value engine of one transaction. It binds the transaction's
// structure definition (`sdef`), the store of its values and an evaluator (`Parser`) in
// which every field value is a variable of the field's name, and on top of them
// computes field values by their mode of entry, checks them and opens the field queries.
//
//   EnterField ──mode of entry──▶ value ──▶ evaluator, store (computed ones AutoValue)
//   ExitField ──value as given──▶ CheckField / editor checks ──▶ store
//   RefreshField, RefreshAutoGen, RefreshNonSaveFields: values computed again;
//   quick-loaded structures ──▶ Prepare_Selected_Field ──▶ "value`row`id"
//   pop row ◀──sub key values = parent key values──▶ parent row (GetParentActiveRow …)
//   field ──mode of entry──▶ Enter…Field (fast import: values held by sdef)
//                              └─▶ field query cache (11 slots) ──KestoQueryOpen──▶ TXDS
//   value in hand ──CheckField──▶ ErrorStr (first failing check) / WarningMsg
//   SQL of fields, fills, expressions ──QueryOpen──▶ {x} {x*} (:x) expanded ──▶ :x bound
//                                                ──▶ open (paged) / execsql
//   evaluator: firesql / sqlget / findrecord ──▶ OnFireSql / SQLGETValue / OnFindRecord
//   fast import: KestoRegRow ──▶ KestoPrepareField (load ─▶ entry procedure ─▶ format
//                ─▶ store in sdef ─▶ KestoCheckField) ──▶ KestoFillAndValidate (items)
//                no-duplicate values ◀──▶ the database and the job's set of kept values
//
// Values of the transaction reach SQL text through one rule (SqlMacroValue, UParse.h):
// an author's literal that holds a macro is rebuilt whole by the quoting helper of the
// connection's kind, so neither a quote nor a backslash in a value can end it; bare only
// as a number or a name, and a numeric macro only as a number. Macros are expanded in
// one pass from the left, so a value put into the text is never expanded again.
//
// One object belongs to one transaction engine and its thread: nothing here is locked.
#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "session/uJobUniqueValues.h"
#include "session/uXDS.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace kv {

class TKvProvider;
class TDBManager;
class TStoreValues;
class TASBExecSQL;

using TExecuteFillGrid = std::function<void(int frmno)>;
using TRegisterFieldsFromSdef = std::function<void(const std::string& sFldname, TOmbrinEVAL* vParser)>;

// A numeric field's text read once: whether it is a plain number (digits, a minus
// sign, a decimal point, no thousands separators), which every number test of the
// checks accepts, and then whether it is zero or below zero.
struct TPlainNumber {
    bool plain = false, zero = false, negative = false;
};

struct TCompanySQL {
    std::string SQLText;
    bool AutoSelect = false, Refresh = false, Silent = false;
};
using PCompanySQL = TCompanySQL*;

class TValidate {
public:
    // Works on the session of `KvPro` (lent); makes its own evaluator over that session.
    explicit TValidate(TKvProvider* KvPro);
    ~TValidate();
    TValidate(const TValidate&) = delete;
    TValidate& operator=(const TValidate&) = delete;

    // Drops the object's own evaluator and works on `shared`, which stays the caller's
    // (FreeParser becomes false). The caller binds its handlers to it.
    void ShareParser(TOmbrinEVAL* shared);

    // The store of the transaction's values (lent). With its own evaluator the object
    // lets the evaluator read and write the same store.
    TStoreData* StoreData() const { return fStoreData; }
    void SetStoreData(TStoreData* value);

    // ---- Public fields
    std::string SubTypeField = "*";
    std::string ErrorStr;
    bool Validation = true;
    bool Loading = false;
    bool forpicklist = false;
    TOmbrinEVAL* Parser = nullptr;  // owned while FreeParser
    TXDS* Query = nullptr;          // the query in hand, lent
    bool FreeParser = true;
    bool AutoAddToList = false;
    bool IsError = false;
    bool FromMap = false;
    int ParentRowno = 0, SubFrameNo = 0;
    int ParentFrameNo = 0;
    bool ZeroValue = false;
    TStructDef* sdef = nullptr;  // lent; assigned by the user after construction
    std::vector<std::unique_ptr<TXDS>> QueryList;
    std::string DynamicSQL;
    TExecuteFillGrid ExecuteFillGrid;
    int ValidRowPos = -1;
    int ActualRowNo = 0;
    pFld fld = nullptr;
    TStringList ActualRows;
    TDateTime starttime = 0;
    std::string error_fieldname, error_row, error_value;
    bool InFrame = false;
    TStringList chgrowdcs, chgrownos;
    bool OnWebSave = false;
    bool DeleteRowOnError = false;
    std::string FldDependentFields;
    std::string WarningMsg;
    TStringList FillOnLoadFlds;
    bool FastDataFlag = false, NonDynamicFilterSQL = false, FormLoadPrepareField = false, dependcall = false;
    bool ForIviewDef = false;
    TXDS* XQuery = nullptr;  // the query last bound by an opening, lent
    TImpProcessMode ImpProcessMode = TImpProcessMode::pmProcessWithError;
    TRegisterFieldsFromSdef RegisterFieldsFromSdef;
    bool bFromLoadAndSave = false;
    // Parameters of the iview definition being entered: "name=type letter", comma-separated.
    std::string ivParamList;
    // The no-duplicate values that the import job's transactions have put into their
    // scripts (lent by the job, shared by its workers); none outside an import job.
    TJobUniqueValues* JobUniqueValues = nullptr;
    // Where an import updates stored transactions: the id of the record of `table` that
    // the transaction in hand updates (0 when it is new). That record is not a duplicate
    // of its own values.
    std::function<TRecordId(const std::string& table)> KestoUpdatedRecord;
    // No-duplicate checks of the stored records that found nothing, kept by the import
    // for the transaction in hand (lent, cleared by it at each new transaction): its
    // header fields are checked again at its end, and nothing is stored in between.
    std::set<std::string>* KestoFoundUnique = nullptr;
    // Stored-record look-ups of no-duplicate texts made ahead for a batch of rows, by
    // KestoStoredTextKey: true when a stored record holds the text. Only a new record's
    // check of a text reads them; a text not among them is looked up as ever (lent by the
    // import, which refills it per batch).
    const std::unordered_map<std::string, bool>* KestoStoredTexts = nullptr;

    // ---- The store's values in hand and in the evaluator (uValidate_store.cpp)
    void FillFieldValue(const std::string& FieldName, int rowno);
    void RegisterRow();
    void RegRow(int FrameNo, int RowNo);
    void SyncSubFrameParentRows();
    // 1 the row holds data, 0 it is empty or marked invalid, -1 a mandatory field of it is empty.
    int GetRowValidity(int Frameno, int RowNo);

    // ---- Values for SQL text and query parameters (uValidate.cpp)
    // rowno -1 asks for SQL-ready text: a character value comes back quoted.
    void GetValue(const std::string& FieldName, int rowno, std::string& result);
    std::string GetRelevantExpression(int PExpressionId);

    // ---- Evaluator events (uValidate.cpp)
    void ChangeSequence(const std::string& sTransid, const std::string& FieldName, const std::string& Prefix);
    void OnFireSql(const std::string& SQLName, const std::string& SqlText);
    void SQLGETValue(const std::string& SQLName, const std::string& FieldName, std::string& ResultStr);
    void OnFindRecord(const std::string& SQLName, const std::string& SearchField, const std::string& SearchValue,
                      std::string& found);

    // ---- Field queries and parameter binding (uValidate_queries.cpp)
    // Afterwards the query in use is `XQuery`.
    void QueryOpen(TXDS* Q, int RowNo);
    void QueryOpen(TXDS* Q, int RowNo, const std::string& fValue, const std::string& fName);
    void AutoQueryOpen(TXDS* Q, int RowNo, const std::string& fValue, const std::string& FName);
    void GetValueType(const std::string& name, std::string& result);
    void ExpandDynamicSQL(TXDS* Q, int RowNo);
    void ExpandDynamicSQLEx(TXDS* Q, int RowNo, const std::string& fValue, const std::string& fName);
    void ReplaceParamGroups(const std::string& text, std::string& result);

    // ---- Field checks (uValidate_checks.cpp)
    bool CheckField(int RowNo);
    bool CheckWidth();
    // The width check, and for a numeric field that is not a source key also whether the
    // number, rounded to the field's decimals, fits its column of Width digits.
    bool CheckHeldWidth();
    bool CheckDuplicate(int RowNo);
    bool CheckGridDuplicate(int RowNo);
    // Inside the save's transaction, before the transaction is written: takes the lock of
    // each table (MySQL, MariaDB) or each field (the other kinds) of the stored no-duplicate
    // fields outside the grids (held until the transaction ends, in one order for every
    // save) and checks the field's value against what other
    // sessions committed by then. '' or "Duplicate values are not allowed in <caption>".
    std::string CheckStoredDuplicatesAgain();
    bool ValidatePickList(pFld f, const std::string& Value, int rowno);
    void GetFieldCaption(pFld f, int row, std::string& result);
    void GetVarMessage(const std::string& text, int row, std::string& result);
    void ApplyDynamicFilter(const std::string& SQL, const std::string& value, std::string& result, int ColPos,
                            const TStringList& ColList);
    void EscapeFilterColons(const std::string& text, std::string& result);
    // The client-side filter of a field query by the field's filter columns.
    void ApplyFilterCols(pFld f, TXDS* Q, int RowNo);
    void SplitLDSKey(const std::string& name, std::string& op, std::string& column);

    // ---- Entry procedures of the fast import (uValidate_entry.cpp)
    bool EnterAutoGenField(int RowNo, bool FieldEmpty);
    bool EnterAcceptField(int RowNo, bool FieldEmpty);
    bool EnterSelectFromListField(int RowNo, bool FieldEmpty);
    bool EnterSelectPickListField(int RowNo, bool FieldEmpty);
    bool EnterSelectField(int RowNo, bool FieldEmpty);
    bool EnterFillField(int RowNo, bool FieldEmpty);
    bool EnterCalculateField(int RowNo, bool FieldEmpty);
    // The procedure that computes a field of this mode of entry; none for plain input.
    using TEntryProcedure = bool (TValidate::*)(int RowNo, bool FieldEmpty);
    static TEntryProcedure EntryProcedureOf(const TFld& f);
    // Binds every field of sdef to its procedure on this object.
    void BindEntryProcedures();

    // ---- The field-query cache and its openings (uValidate_fieldquery.cpp)
    TXDS* GetFieldQuery(pFld f, int RowNo);
    void KestoQueryOpen(TXDS* Q, int RowNo, const std::string& Value);
    void ApplyDynamicSQL(TXDS* Q, int RowNo);
    void ReplaceColonParams(const std::string& text, std::string& result);
    bool KestoReopenPickList(pFld f, const std::string& Value, bool FieldEmpty, int RowNo);
    void KestoSetFieldValue(pFld f, int RowNo, const std::string& Value, TRecordId IdValue);
    void RegisterFieldVar(pFld f, const std::string& Value);
    void GetParserValue(const std::string& name, int RowNo, std::string& value);

    // ---- Fast import: values held by sdef (uValidate_kesto.cpp, uValidate_kestofill.cpp)
    bool KestoPrepareField(pFld tfld, int RowNo);
    bool KestoPrepareField(const std::string& fname, int RowNo);
    void KestoRegRow(int FrameNo, int RowNo);
    bool KestoFillAndValidate(bool TrimEmptyRows);
    // '' or the failures and warnings of the fields that depend on the number.
    std::string KestoRefreshAutoGen(TXDS& ModTable, const std::string& FldName, const std::string& NewValue);
    void KestoLoadFieldValue(pFld f, int RowNo);
    bool KestoCheckField(int RowNo, bool FieldEmpty);
    bool HasOnlyChars(const std::string& value, const std::string& set);
    bool KestoIsUniqueInGrid(int RowNo);
    bool KestoCheckDuplicate(int RowNo);
    // 1 the row holds data, 0 it is empty or marked invalid, -1 a mandatory field of it is empty.
    int KestoRowState(int FrameNo, int RowNo);
    // Once the transaction's statements go to the script: keeps its no-duplicate values
    // in the job's set; '' or "Duplicate values are not allowed in <caption>" when
    // another transaction of the job kept one of them first (nothing is kept then).
    std::string KestoKeepUniqueValues();

    // ---- Number formats and computed values (uValidate_numbers.cpp)
    // The number text in the form the field asks for: its decimals, the session's decimal
    // separator, no thousands separators.
    std::string FormatNumber(pFld tfld, const std::string& s);
    std::string FormatNumber(const std::string& s);
    std::string FormatNumber(const std::string& fieldname, const std::string& s);
    void CalculateTaxBreakup(pFld xfld, int rowno, std::string& value);
    void TakeUsedQuotedStr(pFld f);

    // ---- Field entry and exit (uValidate_field.cpp)
    // Computes the field's value in a row by its mode of entry and stores it; false with
    // ErrorStr for a selection its list does not confirm or a missing link field, false
    // with an empty ErrorStr for a name that is no field.
    bool EnterField(const std::string& FName, int RowNo);
    // Registers, checks and stores the value the caller gives; false when a check fails
    // (ErrorStr) or the name is no field. A date that does not convert raises.
    bool ExitField(const std::string& FName, int RowNo, const std::string& FValue, TRecordId Id);
    void AssignAutoNumber(int RowNo);
    void AddPostAutoGen(int RowNo);
    void FormatFixed(const std::string& text, int Width, std::string& result, int Dec);

    // ---- Dependent values and local numbers (uValidate_refresh.cpp)
    // The field's value in the row computed again from its definition and submitted.
    std::string RefreshField(pFld xfld, int rowno, bool depcall);
    // '' and nothing touched for a name that is no field.
    std::string RefreshField(const std::string& fname, int rowno);
    // '' or the failure that stops the store from writing the number.
    std::string RefreshAutoGen(TXDS& ModTable, const std::string& FldName, const std::string& NewValue);
    void RefreshNonSaveFields();
    void RegisterAfterSave();
    void LDSGetAutoGenNo(int RowNo, bool UpdateLastNo, bool DoForceRefresh, bool bDoDec);

    // ---- Fields of a quick-loaded structure (uValidate_prepare.cpp): "value`row`id".
    std::string Prepare_Selected_Field(pFld xfld, int RowNo, const std::string& fval);
    // Also collects the global variables a form being prepared for loading uses; turns
    // failures into ErrorStr and still answers. Leaves dependcall set.
    std::string Prepare_Selected_Field(pFld xfld, const std::string& visibleDCs, int RowNo);

    // ---- Pop-grid rows and their parent rows (uValidate_popgrid.cpp)
    void GetParentValue(int frmno, int rowno, const std::string& pFields, TStringList& sList);
    // The rows of the frame that match the key list, ascending, comma-separated.
    std::string GetActualRows(int frmno, const TStringList& PList);
    void GetPopRowParentValues(int PopFrmNo, int RowNo, const std::string& ParentField);
    // Activates the parent row of a pop row; ErrorStr "Active parentrow is not found."
    // when no parent row claims it.
    void GetParentActiveRow(int RowNo, int Popindex);
    int GetParentActiveRowNo(int RowNo, int Popindex);
    int GetPopRowPosition(int RowNo, int Popindex);
    void DeleteDetailRows(int frmno, int RowNo);
    void DeletePopGridRows(pPopgrid PopGrid, int rowno);
    void DeletePopRows(int PopFrmNo);
    void SubmitParentValues(int RowNo);
    bool IsParentFieldsBound(int FrameNo, int Rowno);
    bool IsPopRowBound(int FrameNo, int RowNo);
    bool IsFieldEmpty(pFld xFld, int rowno);
    bool EmptyCheck(pFld xFld, int rowno);
    bool FieldParentsBound(pFld xfld, int rowno);

    // ---- The whole transaction (uValidate_fillvalidate.cpp)
    // Fills the firm-bind pop grids, then enters and exits every field in definition
    // order, grid frames row by row; TrimEmptyRows deletes empty and invalid grid rows.
    // False at the first failure, with ErrorStr, error_fieldname, error_row and
    // error_value (the value before entry); raises EDatabaseError for a grid that must
    // hold a row and has none.
    bool FillAndValidate(bool TrimEmptyRows);

    // ---- Filling pop grids (uValidate_popfill.cpp)
    // Firm bind: the pop rows of one parent row (0: of all) reconciled with the autofill
    // SQL; false with ErrorStr when it fails (changes made by then stay).
    bool FillPopup(int FrmNo, int rowno);
    bool FillPopupAll(int FrmNo, int rowno);
    // The parent row's pop rows replaced by the autofill result; false without SQL.
    bool PopupAutoFill(pPopgrid PopGrid, int rowno);
    // Appends the result's records as pop rows of the last parent row found.
    void CopyPopupResult(TXDS& Q, pPopgrid PopGrid);
    void RefreshPopupRows(int PopFrmNo, bool ForceRefresh);
    // The parent key fd of parent row rowno changed from ov to v: its pop rows follow.
    void UpdatePopParentChanges(pFld fd, const std::string& v, const std::string& ov, int rowno);

    // ---- Fields prepared one at a time for a client (uValidate_dropdown.cpp)
    // Each stores the value into the store and the evaluator and answers its record.
    PFieldRec PrepareField(pFld xfld, int RowNo);
    PFieldRec LoadDropDown(pFld xfld, PFieldRec frec);
    PFieldRec EvalExpression(pFld xfld, PFieldRec frec);
    // Refreshes the fields that depend on xfld; FldDependentFields names those of
    // other frames.
    void RefreshDependents(pFld xfld, int RowNo);

    // ---- Editor fields of definitions (uValidate_editor.cpp): true when the SQL text or
    // expression checks, else false with the message in ErrorStr.
    bool ValidateEditorSQL(const std::string& Transid, const std::string& FieldName, const std::string& SQLText);
    bool ValidateEditorExpression(const std::string& Transid, const std::string& FieldName,
                                  const std::string& Expression);

    // True when trace lines are kept: a per-field path builds its lines only then.
    bool Tracing() const;

private:
    TDBManager& Dbm() const;
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    // The value of a field or variable (a starred macro's name too) as a trace line shows
    // it: masked when the evaluator holds the name secret.
    std::string Shown(const std::string& name, const std::string& value) const;
    // A record id read from a query's column.
    TRecordId RecordIdOf(const std::string& text) const;
    // A buffered query of the session whose command text is `sql`.
    std::unique_ptr<TXDS> NewQuery(const std::string& cacheName, const std::string& sql) const;
    // The value of a computed field: its prepared expression, traced.
    bool EvaluateFieldExpression(pFld f, std::string& value);
    // A field given a secret result (a decrypted text) is secret to the evaluator from then on.
    void NoteSecretResult(const TFld& f);

    // Queries (uValidate_queries.cpp)
    void OpenFieldQuery(TXDS* Q, int RowNo, const std::string& fValue, const std::string& fName, bool automatic);
    void BindParams(TXDS& Q, int RowNo, bool typeFromLastRead);
    void OpenWithPaging(TXDS& Q, const std::string& countSuffix, bool serviceRules);
    // The values of a field held by the store: each row of a grid field, else row 1.
    std::vector<std::string> StoredValues(pFld f);
    // A text macro's value: as it is inside the author's quotes (the literal is rebuilt
    // around it), else only a number or a name.
    static std::string TextMacro(const std::string& name, const std::string& value, bool quoted);
    std::string MacroValue(const std::string& inner, int RowNo, bool quoted);
    std::string StarredValueEx(const std::string& name, int RowNo, bool quoted);
    std::string MacroValueEx(const std::string& inner, int RowNo, bool quoted);
    std::string ParamGroupValue(const std::string& name);
    // The connection's kind and its literal of a text, as every value written into SQL
    // text here is quoted.
    std::string SqlKind() const;
    std::string TextLiteral(const std::string& value) const;
    // Whether `f` is marked as holding a quoted list and `value` is one as the session
    // writes literals (then it stands in SQL as it is).
    bool KeepsQuotedList(const TFld* f, const std::string& value) const;
    // A text value of `f` as SQL: its literal, its items' literals for an item list, or
    // itself when `keepsQuotedList` and KeepsQuotedList.
    std::string TextValueSql(const TFld& f, const std::string& value, bool keepsQuotedList) const;
    // The store's values of `f` (StoredValues) as an SQL list: numbers, or TextValueSql.
    std::string StoredValuesSql(pFld f, bool keepsQuotedList);
    using TMacroValueOf = std::function<std::string(const std::string& inner, bool quoted)>;
    // Each macro replaced once (traced), then the parameter groups; "Invalid SQL" for a
    // "{" without "}".
    std::string ExpandMacros(const std::string& source, const TMacroValueOf& valueOf);
    // Gives Q the command text `text` in place of its own; the query keeps its object
    // (the callers' references stay good) and binds its parameters afresh.
    void RecreateQuery(TXDS& Q, const std::string& text);
    // Opens the field's own query for the row, its SQL expanded when it takes
    // parameters; the query in use is then XQuery.
    TXDS& OpenOwnQuery(pFld f, int row, const std::string& value, const std::string& name);
    void FilterOwnQuery(pFld f, int row);
    // Column 0 of the query's current row as the field's type reads it ('' past the
    // rows); a type other than "c", "n", "t" or "d" keeps `current`.
    std::string AcceptedValue(pFld f, TXDS& q, const std::string& current);
    using TSqlValueOf = std::function<std::string(const std::string& name)>;
    // Replaces each "(:name)" once, from the left; an empty group becomes "(' ')".
    std::string ReplaceGroups(const std::string& text, const TSqlValueOf& valueOf);

    // Checks (uValidate_checks.cpp); each answers false with ErrorStr set when it fails.
    // The caption of a field for the checks' messages, made when a message first asks
    // for it: most values pass every check and name no field. A popup grid's caption
    // names the parent row the evaluator holds when the checks begin, so it is made then.
    class TCheckCaption {
    public:
        TCheckCaption(TValidate& owner, pFld f, int row);
        const std::string& Text() const;

    private:
        TValidate& fOwner;
        pFld fField;
        int fRow;
        mutable bool fMade = false;
        mutable std::string fText;
    };
    bool CaptionNamesParentRow(const TFld& f) const;
    bool CheckSelection(int RowNo);
    void StartCheck();
    bool CheckPattern(const TCheckCaption& caption);
    bool CheckValidateExpression(const TCheckCaption& caption);
    // `number`: the value already read as a plain number (see ReadPlainNumber).
    bool CheckMandatory(const TCheckCaption& caption, int RowNo, const TPlainNumber* number = nullptr);
    bool CheckSign(const TCheckCaption& caption, int RowNo, const TPlainNumber* number = nullptr);
    using TRowTest = bool (TValidate::*)(int RowNo);
    bool CheckNoDuplicate(const TCheckCaption& caption, int RowNo, TRowTest uniqueInGrid, TRowTest duplicateStored);
    // The check of the stored records (uValidate_store.cpp), shared by both paths: the
    // caller gives the table prefix and, for a transaction stored before, the record to
    // leave out.
    // `lockingRead`: the records are read as the latest committed, not as the snapshot a
    // transaction may have taken before another session committed.
    bool DuplicateInTable(int RowNo, const std::string& prefix, bool storedBefore, TRecordId ownRecord,
                          bool lockingRead = false);
    bool StoredDuplicate(int RowNo, bool lockingRead);
    bool TakesStoredDuplicateCheck(const TFld& f) const;
    static bool EmptyTextSkipsStoredCheck(const TFld& f, const std::string& value);
    std::string Expanded(const std::string& variable, int row, const std::string& fallback);
    std::string InvalidSelection(pFld f, const std::string& value, int row);

    // Fast import (uValidate_kesto.cpp)
    bool PrepareHeld(pFld tfld, int RowNo, bool byName);
    // Whether a text is a number once the thousands separators are out, as the
    // script's statements read it; an empty text is none.
    bool IsNumberText(const std::string& value) const;
    bool IsNumberOfChars(const std::string& value);
    bool IsDateText(const std::string& value) const;
    bool IsZeroNumber(const std::string& value) const;
    // Fails the field with `message` and stores `replacement` as its value.
    bool RefuseHeldValue(int RowNo, const std::string& message, const std::string& replacement);
    bool CheckHeldSelection(int RowNo, bool FieldEmpty);
    // Stores a refused value's stand-in, or null where the field's column cannot take it.
    void HoldStandIn(int RowNo, const std::string& standIn);
    bool StandInFits(const std::string& standIn) const;
    // Whether a number, rounded to the field's decimals, fits its column of Width digits.
    bool NumberFitsColumn(const std::string& value) const;
    bool CheckWidthOf(bool inColumn);
    void RegisterActiveRow(int RowNo);
    bool HoldsActiveRow(std::string_view row) const;
    TPlainNumber ReadPlainNumber(const std::string& value) const;
    // The compared form of a no-duplicate value for the job's set; false when the
    // field's values are not compared or the value is empty.
    bool UniqueKey(pFld f, const std::string& value, TRecordId id, std::string& key);
    std::string UniqueFieldName(pFld f) const;
    // Fast import, whole transaction (uValidate_kestofill.cpp)
    bool ValidateHeldGrid(pFld first, TStringList& items, std::string& lastMessage);
    void DeleteHeldRow(int frame, int row);
    void AddFailureItem(pFld f, int row, TStringList& items, std::string& lastMessage);
    [[noreturn]] void RaiseEmptyGrid(const TFrm& frame);
    std::string RefreshHeldDependent(pFld d);

    // Entry (uValidate_entry.cpp)
    void AcceptFromQuery(int RowNo);
    void OpenEntryQuery(int RowNo);
    bool SelectListHolds(TXDS& Q, int column, const std::string& value, bool exactCase);
    bool ListedNumberDigits(const std::string& value, std::string& digits) const;
    bool IsZeroOfNumber() const;
    bool SelectionHolds(TXDS& Q, int column, int RowNo, bool exactCase);
    // Whether one item of the value is in the list; `exactCase`: also in the same case.
    using TListed = std::function<bool(const std::string& item, bool exactCase)>;
    bool SelectionHolds(const TListed& listed, int RowNo, bool exactCase);
    // A fixed list comes as a query or as the values the definition lists.
    static bool HasFixedList(const TFld& f);
    bool FixedListHolds(int RowNo);
    bool ValueListHolds(int RowNo);
    bool QuerySelectionHolds(TXDS& q, int RowNo, bool byId, bool exactCase);
    void EvaluateWhenEmpty(bool FieldEmpty);
    bool RefuseAutoNumber(int RowNo, const std::string& message);
    bool FillFromPickList(pFld link, int RowNo, bool FieldEmpty);
    bool FillFromQuery(pFld link, int RowNo);

    // Numbers (uValidate_numbers.cpp); `held`: the breakup goes to the values sdef holds.
    void TaxBreakup(pFld xfld, int rowno, std::string& value, bool held);
    std::string FixedText(const std::string& text, int Width, int Dec, bool halfEven);
    bool DecimalsByDigits(std::string_view text, int Dec, std::string& out) const;

    // The data store (uValidate_store.cpp)
    TStoreData& Store() const;
    void SubmitToStore(const std::string& name, int row, const std::string& value);
    void RegisterFrameRow(const TFrm& frame, int RowNo);
    // The field's record of the row found through its DataRows; with firstOfAny the
    // field's first record whatever its row.
    const TFieldRec* RecordInDataRows(const TFld& f, int rowno, bool firstOfAny) const;
    void WithoutPaging(const std::function<void()>& open);

    // Editor fields (uValidate_editor.cpp): runs `check` on a checker of its own.
    bool RunEditorCheck(const std::function<void(TASBExecSQL& checker)>& check);
    std::string FormVariable(const std::string& name) const;
    void CheckOnlineSQL(TASBExecSQL& checker, const std::string& FieldName);
    void CheckDefinitionSQL(TASBExecSQL& checker, const std::string& Transid, const std::string& FieldName,
                            const std::string& SQLText);

    // Dependent values (uValidate_refresh.cpp)
    static bool RefreshesWithNumber(const TFld& f);
    bool RefreshDependentRow(pFld f, int r, TXDS& ModTable, const std::string& table);
    std::string RefreshGridDependent(pFld f, TXDS& ModTable, const std::string& table);
    std::string RefreshSelection(pFld xfld, int rowno, const std::string& stored);
    std::string RefreshFromExpression(pFld xfld, int rowno, const std::string& stored, bool recompute);
    void RefreshSavedCalculation(pFld f, int r);

    // The value of a field in a row, to the store (with its id) and to the evaluator.
    void PutFieldValue(pFld f, int row, const std::string& value, TRecordId id);
    // Fill fields: the row of the link field's query that the link field's value chose.
    enum class TLinkRow { None, Found, Missing };
    // The fill field's value from its link field, stored and registered; '' when the
    // link field is no field (ErrorStr then says so and `missing` is set). A number goes
    // through FormatNumber behind either kind of link field with formatEither, else only
    // behind one that is no pick list.
    std::string RefreshFillField(pFld xfld, int rowno, bool formatEither, bool& missing);

    // Entry and exit (uValidate_field.cpp)
    bool EnterAccept(int Row, bool Recompute, bool& Computed, bool& shortcut);
    bool EnterSelect(int Row, bool Recompute);
    bool EnterPickList(int Row, bool Recompute);
    bool EnterFill(int Row, bool Recompute, bool& Computed, bool& shortcut);
    // Whether entry takes an accept or fill field's value from its query.
    bool ProceedsWithDefault(bool Recompute) const;
    bool ShortcutOnLoad() const;
    // The link field of the fill field in hand when entry takes the value from it; nil
    // when it does not, with `shortcut` when the value was filled while loading, or with
    // ErrorStr when the link field is missing.
    pFld EntryLinkField(int RowNo, bool Recompute, bool& shortcut);
    // The link field of fill field f, traced with `where`; nil with ErrorStr when missing.
    pFld FindLinkField(pFld f, int row, const std::string& where);
    TLinkRow LocateLinkRow(pFld link, int row, const std::string& openValue, const std::string& openName,
                           const std::string& where);
    // The current row's SourceField column of the query in hand; '' past its rows.
    std::string SourceColumn(pFld f);
    bool RefusePickListValue(int Row, const std::string& value);

    // Quick-loaded structures (uValidate_prepare.cpp)
    std::string PrepareSelected(pFld xfld, int RowNo, const std::string& fval, const std::string* visibleDCs);
    void PrepareByMode(pFld xfld, int RowNo, std::string& v, const std::string* visibleDCs, bool& ended);
    bool FrameVisible(const TFld& f) const;
    void CollectSqlGlobals(TXDS& q);

    // Pop grids (uValidate_popgrid.cpp)
    using TNumberOf = std::function<double(const std::string&)>;
    std::vector<std::string> KeyNames(const std::string& fields) const;
    pFld KeyField(const std::string& name, const std::string& method);
    bool IsNumberKey(const std::string& name, const std::string& method);
    bool RowMatchesKeys(const TStringList& keys, int row, const TNumberOf& numberOf, const std::string& method);
    int FindParentRow(int RowNo, int Popindex, const std::string& method);
    bool AllKeysHeld(int FrameNo, int RowNo, bool subKeys);
    bool IsBlankValue(const TFld& f, const std::string& value) const;
    bool ComputedEmpty(const TFld& f, const TFieldRec& r) const;

    // The whole transaction (uValidate_fillvalidate.cpp)
    bool WebSaveInService() const;
    bool ValidateFieldInRow(pFld f, int Row, bool gridRow);
    bool ValidateGridFrame(int frameNo);
    // A grid row and the pop rows hanging from it taken out of the store.
    void RemoveGridRow(int frameNo, int row);

    // Pop-grid fills (uValidate_popfill.cpp)
    bool ReconcilePopGrid(int FrmNo, int rowno, bool all);
    void ReconcileParentRow(TXDS& q, const TPopgrid& pg, int r, const std::string& keys, bool all);
    // ParentList and ActualRows of parent row r (only autofilled rows with AutoFillFld).
    void FindPopRows(const TPopgrid& pg, int r);
    bool RecordMatchesPopRow(TXDS& q, int popRow, const std::string& keys, bool unkeyedMatches);
    void FillPopRowFields(TXDS& q, const TFrm& frame, int row, bool fixedNumbers);
    void CheckPopupColumns(TXDS& Q, const TPopgrid& pg);

    // One field for a client (uValidate_dropdown.cpp)
    int TakeValueInHand(PFieldRec frec, std::string& v);
    bool EvaluatesWithParents(pFld f, int RowNo, std::string& value);
    // Opens a select field's list for v (filtered with FastDataFlag) and settles v and
    // IdValue against it; `clearMissing`: a value the list lacks is cleared.
    void SettleOnList(pFld f, int RowNo, std::string& v, bool autoselectNeedsValue, bool clearMissing);

    // Field-query cache (uValidate_fieldquery.cpp)
    std::string GetQueryParamKey(TXDS& Q, int RowNo);
    TXDS* NewFieldQuery(pFld f, const std::string& key);
    void UseSlot(pFld f, int slot);
    void OpenKestoQuery(TXDS& Q, const std::string& Value, const std::string& key);
    std::string KestoMacroValue(const std::string& name, int RowNo, bool quoted);

    TKvProvider* kvp;
    std::unique_ptr<TOmbrinEVAL> fOwnParser;
    std::unique_ptr<TStoreValues> fStoreValues;  // the evaluator's view of the store

    // ---- Private state: the value in hand, work queries and lists
    TRecordId IdValue = 0;
    std::string FieldValue;
    std::unique_ptr<TXDS> RepExpr, fCheck;
    PCompanySQL CompanySQL = nullptr;
    int FieldIndex = -1;
    int fActiveRowAt = -1;  // the evaluator's place of "activerow", as last registered
    std::string fQuotedNumber;  // the file's text of the number being checked, when formatting changed it
    int LastRegisteredRow = -1;
    TStoreData* fStoreData = nullptr;
    int FrameNo = 0;
    bool onsave = false;
    bool TrimRows = false;
    TStringList RowList, ParentRowList, ParentList;
    bool AutoVal = false;
    bool isonline = false;
    int QSelectCDSIndex = -1;
    TStringList fMissingKeys;  // pop-grid keys already reported as no field

    friend struct TValidateTestAccess;  // tests put a value in hand and read it back
};

// The key of KestoStoredTexts: the table as the check names it, the field, and the text
// as the check compares it (trimmed, lower case).
std::string KestoStoredTextKey(const std::string& table, const std::string& field, const std::string& text);

}  // namespace kv
