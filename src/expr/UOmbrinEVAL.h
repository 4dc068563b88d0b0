// src/expr/UOmbrinEVAL.h
//
// The form-level evaluator, `TOmbrinEVAL`: the expression evaluator plus the
// functions that read and change the transaction it is bound to (field values, grid
// rows, totals), amount formats and session settings, and the event fields through
// which functions whose work lies with the host reach that host.
//
//   expression ──TEVAL──▶ CallFunction ──▶ TEVAL's own functions first
//                                      ──▶ this library's names ──▶ field functions
//                                              │                   ├─▶ structure (TFormStructure)
//                                              │                   └─▶ data store (TFormStore)
//                                              └─▶ forwarding ──▶ bound event, or nothing
//   any failure ──▶ error log "\uOmbrinEval\CallFunction - ", trace, the session's
//                   stored action error (raised to the caller when set)
//
// The transaction lives in higher subsystems: a structure definition or a data store
// is reached through the interfaces below, which those subsystems implement.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "expr/UParse.h"
#include "expr/uValueStock.h"
#include "platform/net/Timeouts.h"
#include "platform/rtl/DateTime.h"

namespace kv {

namespace ui {
class StringGrid;
}

// A field of the bound transaction as the field functions see it.
struct TFormField {
    std::string FieldName, DataType, cexp;
    int Width = 0, Dec = 0;
    int FrameNo = 0;
    bool AsGrid = false;  // the field's frame is a grid
    // A grid field's values, one (row, value) entry per row, in the list's order;
    // empty for a field outside grids.
    std::vector<std::pair<int, std::string>> Rows;
};

// A structure definition holding the values of one transaction.
class TFormStructure {
public:
    virtual ~TFormStructure() = default;
    // False when the structure has no field of that name.
    virtual bool GetField(const std::string& name, TFormField& field) = 0;
    virtual std::string GetFieldValue(const std::string& name, int row) = 0;
    virtual std::int64_t GetIDValue(const std::string& name, int row) = 0;
    // Replaces the row's entry in place, or adds the value with zero ids.
    virtual void PutValue(const std::string& name, int row, const std::string& value) = 0;
    // Hands the value of each of the field's rows to `take`, in the order of GetField's
    // rows, without copying the field; false when the structure has no field of that name.
    virtual bool ForEachRowValue(const std::string& name, const std::function<void(const std::string&)>& take);
};

// One value record of a data store: a field in one row.
struct TFormRecord {
    std::string FieldName, DataType, Value, OldValue;
    int RowNo = 0;
    std::int64_t IdValue = 0, OldIdValue = 0, RecordId = 0;
};

// The data store of a transaction: its value records in the store's order.
class TFormStore {
public:
    virtual ~TFormStore() = default;
    virtual int RecordCount() = 0;
    virtual TFormRecord Record(int index) = 0;
    // The record of a field (name compared lower-cased) in an exact row, or -1.
    virtual int GetFieldIndex(const std::string& name, int row) = 0;
    virtual std::string GetOldValue(const std::string& name, int row) = 0;
    // Adds a value with zero ids.
    virtual void SubmitValue(const std::string& name, int row, const std::string& value) = 0;
    // Sets the record's value and marks it for the client.
    virtual void SetRecordValue(int index, const std::string& value) = 0;
    // False when the store's structure does not know the field.
    virtual bool GetField(const std::string& name, TFormField& field) = 0;
    virtual std::int64_t PublicSourceId() = 0;
    // The highest row number that a value of the frame holds.
    virtual int GetRowCount(int FrameNo) = 0;
    // The id of the document that the frame's row was made from; 0 when the store does not
    // know one (the stock valuation then treats the row as made from nothing).
    virtual std::int64_t GetParentDocId(int FrameNo, int RowNo) { return 0; }
    // Reads the selection query of a field chosen from a query again, so that rows written
    // since it was opened are offered; nothing for any other field.
    virtual void FetchSelection(const std::string& /*name*/) {}
};

// Host events (parameters in the order of the function's arguments).
using TOnGetValue = std::function<void(std::string FieldName, int Rowno, std::string& Value, double& IdValue)>;
using TOnGetSubValue = std::function<std::string(std::string Fieldname, int RowNo, int ParentRowNo)>;
using TOnSetValue = std::function<void(std::string FieldName, int Rowno, std::string Value)>;
using TOnGetLedgerDetails =
    std::function<void(std::string Refno, TDateTime RefDt, std::string ChequeNo, TDateTime ChqDt,
                       std::string BnkName, std::string t1narr, std::int64_t trans1id, std::string Mname,
                       std::string& ResultStr)>;
using TOnSetSequence = std::function<void(std::string sTransid, std::string FieldName, std::string Prefix)>;
using TOnReplaceTempTable = std::function<std::string(std::string s)>;
using TOnGetRCell = std::function<std::string(std::string ColName, int RowNo)>;
using TonHidecolumn = std::function<void(std::string columnname)>;
using TonActivateTotal = std::function<void(std::string ordno, std::string active)>;
using TOnGetCell = std::function<std::string(std::string ColName, std::string RColName, std::string Rvalue)>;
using TOnGetSubTotal = std::function<double(std::string DetFldName, int ParentRowNo)>;
using TOnGetSubDelimiterStr =
    std::function<std::string(std::string DetFldName, std::string Delimiter, std::string Quoted, int ParentRowNo)>;
using TOnFill = std::function<void(std::string xmlstring)>;
using TOnBulkPrinting = std::function<void(std::string sqlstring)>;
using TOnGetSubRow = std::function<int(std::string Fieldname, std::string FieldValue, int ParentRowNo)>;
using TOnSubSumTill = std::function<double(std::string ClassificationFld, std::string ClassificationValue,
                                           std::string CumulationFld, int Rowno, int ParentRowNo)>;
using TOnSubSum = std::function<double(std::string ClassificationFld, std::string ClassificationValue,
                                       std::string CumulationFld, int ParentRowNo)>;
using TOnInitGrid = std::function<void(int FrameNo)>;
using TOnDoFillGrid = std::function<void(std::string FgName)>;
using TOnRefreshFrame = std::function<void(int FrmNo)>;
using TOnCreatePkt = std::function<void(std::string sTransid, std::string recid)>;
using TOnLoadAndSave =
    std::function<std::string(std::string pTransid, std::string pRecordId, std::string pRefreshPopGrid)>;
using TOnSaveTrans = std::function<std::string()>;
using TOnValidateTrans = std::function<std::string()>;
// Record ids are whole 64-bit numbers: a double would lose the 16th digit.
using TOnCopyTrans = std::function<void(std::int64_t pRecordId)>;
using TOnCopyTransAndSave = std::function<void(std::string SrcTransid, std::int64_t SrcRecid, std::string FldDets)>;
using TOnDupTrans =
    std::function<void(std::string sTransid, std::int64_t sRecId, std::string tTransid, std::int64_t tRecid)>;
using TOnLoadTrans = std::function<std::string(std::string Transid, std::int64_t Recordid)>;
using TOnEndTrans = std::function<std::string()>;
using TOnWithTransSetValue = std::function<void(std::string FieldName, int Rowno, std::string Value)>;
using TOnSetValidValue = std::function<std::string(std::string FldName, int RowNo)>;
using TOnSetCaption = std::function<void(std::string FldName, std::string FldCaption)>;
using TOnRefreshField = std::function<std::string(std::string FldName, int RowNo)>;
using TOnNewTrans = std::function<void()>;
using TOnSetTabStop = std::function<void(std::string FldList)>;
using TOnSetFont =
    std::function<void(std::string Fieldname, std::string Condition, std::string TrueStr, std::string FalseStr)>;
using TOnSetFieldStatus = std::function<void(std::string FldDet)>;
using TOnSetFocus = std::function<void(std::string Ffld, int FRow)>;
using TOnSetBtnStatus = std::function<void(std::string BtnDet)>;
using TOnSetDcStatus = std::function<void(std::string DcDet)>;
using TOnSendMail = std::function<std::string(pugi::xml_node XmlString)>;
using TFillOnLoad = std::function<void(std::string SQLText)>;
using TOnCallStoreDependency = std::function<std::string(pugi::xml_document& SXML, std::string Transid)>;
using TOnShowReport = std::function<void()>;
using TOnSendToSign = std::function<std::string(std::string Transid, std::string FormName, std::string FieldName)>;
using TOnDupRow = std::function<void(int nFrmNo, int SrcRow, int TgtRow)>;
using TOnSelectNext = std::function<void(std::string FldName, int RowNo)>;
using TOnSelectFirst = std::function<void(std::string FldName, int RowNo)>;
using TPostRowDataFromIview =
    std::function<void(std::string pTransid, std::string primaryfield, std::string mapstring)>;
using TReSendWorkFlowMail = std::function<void(std::string sTransid, std::int64_t sRecid, int sAppLevel)>;
using TOnSaveJSONData = std::function<std::string(std::string JSONStr)>;
using TOnGetJsonValue = std::function<std::string(std::string JsonInput, std::string Class1, std::string Class2,
                                                  std::string Class3, std::string Class4, std::string Class5)>;
using TOnKestoImport =
    std::function<void(std::string ImpJobid, std::string ImpJobValue, std::string BackgroundProcess,
                       std::string BackgroundProcessFromInMemory, std::string HostName, std::string pwd, int timeout)>;
using TOnCreateIview =
    std::function<std::string(std::string ivName, std::string ivCap, std::string sqltext, std::string paramtext)>;
using TOnSaveIview = std::function<std::string(std::string ivname, std::string defaultPage)>;
using TOnDeleteIview = std::function<std::string(std::string ivName)>;
using TOnSendEMail = std::function<void(std::string EMailDefName)>;
using TOnKvPrint = std::function<std::string(std::string KvPrintDefName)>;
using TOnKvImport = std::function<void(std::string KvImpDefName, std::string SourceFilePathAndName,
                                       std::string KvImpUserName)>;
using TOnKvExecuteAPI = std::function<std::string(std::string ExecAPIDefName)>;

class TOmbrinEVAL : public TEVAL {
public:
    explicit TOmbrinEVAL(TEvalServices services);
    ~TOmbrinEVAL() override;

    std::string CallFunction(const std::string& FncName, TParamArray& Params, int ParamCount) override;

    // ---- Binding to the transaction (none of them owned)
    void SetStoreData(TFormStore* store) { fStoreData = store; }
    TFormStore* StoreData() const { return fStoreData; }
    void SetWithTransStoreData(TFormStore* store) { wStoreData = store; }
    // Once given a structure, the evaluator keeps working on it.
    void SetStructDef(TFormStructure* structure) {
        fStructDef = structure;
        WorkOnStructDef = true;
    }
    TFormStructure* StructDef() const { return fStructDef; }

    bool WorkOnStoreData = true;
    bool WorkOnStructDef = false;
    // Design mode: field functions record the names they read in Varsused, and functions
    // that act outside the evaluator give the empty value without acting.
    bool FromDev = false;
    int FieldWidth = 0;    // of the field that GetValue read last
    int FieldDec = 0;
    std::string lastRandomNo;
    int nownum = 0;
    std::string SchJobid;
    bool ForKvScript = false;
    std::string BulkFileOutput;

    // ---- Field, row and grid functions (UOmbrinEVAL_fields.cpp)
    double Total(const std::string& field);
    double Sum(const std::string& classField, const std::string& classValue, const std::string& sumField);
    double SumTill(const std::string& classField, const std::string& classValue, const std::string& sumField,
                   int tillRow);
    int GetMax(const std::string& field);
    int GetMin(const std::string& field);
    std::string GetValue(const std::string& pFieldname, int RowNo);
    std::int64_t GetId(const std::string& field, int row);
    int GetRow(const std::string& field, const std::string& value);
    int GetRowCount(const std::string& field);
    std::string GetOld(const std::string& field, int row);
    std::int64_t GetOldId(const std::string& field, int row);
    std::string FieldChanged(const std::string& field, int row);
    std::string SetValue(const std::string& field, int row, const std::string& value);
    std::string GetRoundOff(const std::string& sumField, const std::string& selField, int tillRow, int decimals);
    std::string GetAllValues(const std::string& field, const std::string& quoted, const std::string& unique);
    std::string GetDependency(const std::string& field);
    // Refreshes the field's selection query through the data store; not a read of the field.
    void FetchData(const std::string& field);

    // ---- Formats, text and session settings (UOmbrinEVAL_formats.cpp)
    std::string FormatValue(const std::string& value, int Declen, const std::string& ApplyCommas,
                            const std::string& MillionRep) const;
    std::string FormatAmount(double Value, int DecLen, const std::string& withComma, const std::string& MillionRep,
                             const std::string& NegativeRep, const std::string& PositiveRep) const;
    std::string FormatAccAmount(double Value, int DecLen, const std::string& withComma,
                                const std::string& MillionRep, const std::string& MALIE,
                                const std::string& Rep) const;
    std::string LeftPad(const std::string& S, int MaxLength, char c) const;
    std::string Pad(const std::string& S, int MaxLength, char c) const;
    double Getinteger(double Value) const;
    int GetLength(const std::string& value) const;
    int GetMod(int Value, int Divisor) const;
    std::string RandomNo();
    void SetSystemVar(const std::string& name, const std::string& value);

    // ---- Files, documents and programs (UOmbrinEVAL_files.cpp)
    // filewrite: a grid line of the template is written once per row of its frame.
    void DoFileWrite(const std::string& Formatfile, const std::string& TargetFile);
    // writetofile: no grid lines; a service keeps its output under StartPath.
    void WriteToFile(const std::string& Formatfile, const std::string& TargetFile);
    // Never raises: a failure goes to BulkFileOutput, the error log and the trace.
    void BulkFileWrite(const std::string& Formatfile, const std::string& TargetFile, const std::string& Sql);
    void XRun(const std::string& command);
    void CreateWordDoc(const std::string& file);
    void CopyFile(const std::string& source, const std::string& target);
    // Never raises: a failure is logged and traced.
    void SaveImage(const std::string& transid, const std::string& fieldname, const std::string& recordid,
                   const std::string& filename);
    std::string GetSourceImage(const std::string& Transid, const std::string& ImgFldName, const std::string& Recid);
    void SQLReSave(const std::string& SQLText);

    // ---- Stock and bill-of-materials functions (UOmbrinEVAL_stock.cpp); the arguments are
    // the expression's, converted here.
    std::unique_ptr<TValueStock> valuestock;
    double GetStockValue(const TParamArray& p);
    double GetCostRate(const TParamArray& p);
    double GetClosingStock(const TParamArray& p);
    std::string CheckStock(const TParamArray& p);
    void ExplodeBOM();
    void PrepareBOM(const std::string& table, const std::string& item, const std::string& date);

    // ---- Mass definition update and HTTP API calls (UOmbrinEVAL_massupdate.cpp, UOmbrinEVAL_api.cpp)
    // Changes one property of the fields listed in Kvp_AppMgr, in their stored definitions and
    // in KvpFlds, from the console values of the bound data store; the summary goes to
    // StartPath + "Results.txt".
    void DoMassUpdate();
    // Sends one HTTP request and logs it in KvAPIJobDetails; never raises: a failure is the
    // result text (and the row's status "Fail").
    std::string ExecuteAPI(const std::string& ReqId, const std::string& UrlStr, const std::string& ServiceName,
                           const std::string& ServiceMethod, const std::string& ParamStr,
                           const std::string& HeaderStr, const std::string& ReqStr,
                           const std::string& ScrptName = "", const std::string& BodyParamStr = "");
    struct TAPICall;  // the arguments of one call, the method lower-cased
    // The limits (milliseconds) of a call whose Kvp_RequestTimeOut is empty or 0: the
    // engine's network defaults, so that a server that never answers fails the call.
    long APIConnectTimeoutMs = net::kDefaultConnectTimeoutSeconds * 1000;
    long APIReadTimeoutMs = net::kDefaultReadTimeoutSeconds * 1000;
    // The rows of the HTTP call log; made by the constructor when the session has a connection.
    std::unique_ptr<TXDS> kvds;

    // ---- Lent by the report that runs this evaluator, for that report's handlers; the
    // evaluator itself reads none of them.
    TStringList* GrandTotals = nullptr;
    std::vector<std::unique_ptr<TStringList>>* TotalsList = nullptr;
    ui::StringGrid* StringGrid = nullptr;

    // ---- Host events
    TOnGetValue OnGetValue;
    TOnGetSubValue OnGetSubValue;
    TOnSetValue OnSetValue;
    TOnGetLedgerDetails OnGetLedgerDetails;
    TOnSetSequence OnSetSequnce;
    TOnReplaceTempTable OnReplaceTempTable;
    TOnGetRCell OnGetRCell;
    TonHidecolumn OnHidecolumn;
    TonActivateTotal onActivateTotal;
    TOnGetCell OnGetCell;
    TOnGetSubTotal OnGetSubTotal;
    TOnGetSubDelimiterStr OnGetSubDelimitedStr;
    TOnFill OnFill;
    TOnBulkPrinting OnBulkPrinting;
    TOnGetSubRow OnGetSubRow;
    TOnSubSumTill OnSubSumTill;
    TOnSubSum OnSubSum;
    TOnInitGrid OnInitGrid;
    TOnDoFillGrid OnDoFillGrid;
    TOnRefreshFrame OnRefreshFrame;
    TOnCreatePkt OnCreatePkt;
    TOnLoadAndSave OnLoadAndSave;
    TOnSaveTrans OnSaveTrans;
    TOnValidateTrans OnValidateTrans;
    TOnCopyTrans OnCopyTrans;
    TOnCopyTransAndSave OnCopyTransAndSave;
    TOnDupTrans OnDupTrans;
    TOnLoadTrans OnLoadTrans;
    TOnEndTrans OnEndTrans;
    TOnWithTransSetValue OnWithTransSetValue;
    TOnSetValidValue OnSetValidValue;
    TOnSetCaption OnSetCaption;
    TOnRefreshField OnRefreshField;
    TOnNewTrans OnNewTrans;
    TOnSetTabStop OnSetTabStop;
    TOnSetFont OnSetFont;
    TOnSetFieldStatus OnSetFieldStatus;
    TOnSetFocus OnSetFocus;
    TOnSetBtnStatus OnSetBtnStatus;
    TOnSetDcStatus OnSetDcStatus;
    TOnSendMail OnSendMail;
    TFillOnLoad OnFillOnLoad;
    TOnCallStoreDependency OnCallStoreDependency;
    TOnShowReport OnShowReport;
    TOnSendToSign OnSendToSign;
    TOnDupRow OnDupRow;
    TOnSelectNext OnSelectNext;
    TOnSelectFirst OnSelectFirst;
    TPostRowDataFromIview PostRowDataFromIview;
    TReSendWorkFlowMail ReSendWorkFlowMail;
    TOnSaveJSONData OnSaveJSONData;
    TOnGetJsonValue OnGetJsonValue;
    TOnKestoImport OnKestoImport;
    TOnCreateIview OnCreateIview;
    TOnSaveIview OnSaveIview;
    TOnDeleteIview OnDeleteIview;
    TOnSendEMail OnSendEMail;
    TOnKvPrint OnKvPrint;
    TOnKvImport OnKvImport;
    TOnKvExecuteAPI OnKvExecuteAPI;

    // Conversions of the dispatcher's arguments and results (session formats).
    int ArgInt(const std::string& text) const;
    double ArgFloat(const std::string& text) const;
    TDateTime ArgDate(const std::string& text) const;
    std::string FloatText(double value) const;
    // A record id given as text, written back exactly: a whole number keeps every digit
    // (a double holds only 15 of them); any other number reads as ArgFloat does.
    std::string RecordIdText(const std::string& text) const;
    // Adds the lower-cased name to Varsused while FromDev is on.
    void RecordRead(const std::string& field);

protected:
    bool DesignMode() const override { return FromDev; }

private:
    void ReportFailure(const std::string& message);
    void MakeCallLogDataset();
    // Inserts the call's row; the request id as the row holds it (cut to its column), by
    // which UpdateResponse finds the row again.
    std::string StoreAPIDetails(const TAPICall& call);
    void UpdateResponse(const std::string& ReqId, const std::string& response, const std::string& status);
    // Writes the end of the call into its row (the response only when given); false, and
    // the failure logged, when the row refused it.
    bool CompleteAPIDetails(const std::string& ReqId, const std::string* response, const std::string& status);
    void LogAPIError(const std::string& step, const std::string& message);
    struct TValuationArgs;
    TValuationArgs ValuationArgs(const TParamArray& p, bool withQty) const;
    void PrepareValuation();
    void RegisterFigures(bool all);
    TFormStructure* OnStructure() const { return WorkOnStructDef ? fStructDef : nullptr; }
    TFormStore* OnStore() const { return !WorkOnStructDef && WorkOnStoreData ? fStoreData : nullptr; }
    void LogMinMax(const std::string& operation, const std::string& message);
    int Extreme(const std::string& field, bool largest);
    int ExtremeFromSD(const std::string& field, bool largest);
    int ExtremeFromSDef(const std::string& field, bool largest);
    double SumRows(const std::string& classField, const std::string& classValue, const std::string& sumField,
                   int tillRow);

    TFormStore* fStoreData = nullptr;
    TFormStore* wStoreData = nullptr;
    TFormStructure* fStructDef = nullptr;
};

}  // namespace kv
