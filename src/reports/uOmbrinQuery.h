// src/reports/uOmbrinQuery.h
//
// `TOmbrinQuery`, the report engine's object: one instance runs one report definition
// (an iview, or the list view of a tstruct) and writes its rows to one output sink.
//
//   create(store) ──▶ lists, the output document "<data/>", its own evaluator (report
//                     handlers bound, totals lent to it), the XML sink, no selection tables
//   caller: dbm, flags, hooks ──▶ StringGrid := grid | nil ──binds──▶ the nine sink steps
//          ──▶ Open (definition, columns) ──▶ ExecuteQuery (queries, row loop, sink steps)
//   destroy ──▶ the last run's selection tables dropped, everything owned released
//
// Ownership: the object owns its lists, datasets, evaluator, output document and the
// structure definition of a list view; the structure store, the database manager, the
// parent evaluator and the grid are lent. Lists and JSON documents that a host hands in
// or reads out (the requested fields, the view list, the JSON result) are shared, so a
// host's handle stays valid whatever the engine replaces or lets go of.
//
// One thread at a time; no lock. A run changes paging fields and the selection-table
// list of its session's settings object, so two reports of one session must not run
// at the same time.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "expr/UOmbrinEVAL.h"
#include "platform/json/Json.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Grid.h"
#include "platform/ui/Font.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

class TDBManager;
class TKvProvider;
class TStructDef;

using TStringGrid = ui::Grid;

// Records of the unit.
struct TTempTableRecord {
    std::string TempTableName, ReplacedName;
};
using pTempTableRecord = TTempTableRecord*;

struct TNodeRecord {
    pugi::xml_node TNode;
};
using pNodeRecord = TNodeRecord*;

struct TCellFont {
    int col = 0, row = 0;
    std::string FontStr;
};
using pCellFont = TCellFont*;

// Method types of the unit.
using TGetParamValue = std::function<std::string(std::string Paramname, std::string ParamType)>;
using TSortIView = std::function<void(std::string Columnname, std::string SortDirection)>;
using TCallProc = std::function<void()>;
using TDispFooter = std::function<void(int totcnt)>;
using TDispHeader = std::function<void(int totcnt)>;
using TDispAdvLine = std::function<void(const pugi::xml_node& n)>;
using TOnLoadtstruct =
    std::function<void(std::string pname, std::string pcaption, std::string optiontype, std::string framename)>;
using TOnAcceptParams = std::function<void()>;
using TSelectCellEvent = std::function<void(int ACol, int ARow, bool& CanSelect)>;

class TOmbrinQuery {
public:
    // The creator sets `dbm` to the store's database manager before `Open`.
    explicit TOmbrinQuery(TKvProvider* KvPro);
    virtual ~TOmbrinQuery();
    TOmbrinQuery(const TOmbrinQuery&) = delete;
    TOmbrinQuery& operator=(const TOmbrinQuery&) = delete;

    // ---- Properties
    const std::string& QueryName() const { return fQueryName; }
    TStringGrid* StringGrid() const { return fStringGrid; }

    // ---- Virtual operations, in the order derived classes know them
    virtual void RunQueries();
    virtual void AssignParamValues();
    virtual void FillGroupData();
    // Another name than the current one loads that definition, made its caption too.
    virtual void SetQueryName(const std::string& Value);
    virtual void PrintSubTotals(int level);
    // Stores the grid and binds the output sink: the HTML, JSON or JSON-for-web one when
    // its flag is set (in that order), else the grid's when a grid is given, else the XML
    // one. The same grid written again binds nothing; nil always binds.
    virtual void SetStringGrid(TStringGrid* Value);
    virtual void EvaluateColumnValues();
    virtual void PrepareQueries();
    virtual void CreateColumns();
    virtual void DisplayFooter(int totcnt);
    virtual void DisplayHeader(int totcnt);
    virtual void PrintFirstHeading();
    virtual void MarkActiveTotals();
    virtual void DisplayLastTotal();
    // Two operations that do nothing and that nothing calls; derived classes may fill them.
    virtual void EmptyStep1() {}
    virtual void EmptyStep2() {}
    virtual void ResetGroupTotals();
    virtual void CopyNewValuesToGrid();
    virtual void NextRecord(TXDS& query);
    virtual bool ExecuteQuery();
    virtual void CopytoReport();
    virtual void ShowReport();
    virtual void CopyToGrid();

    // ---- Reading the definition (uOmbrinQuery_definition.cpp)
    // Loads the definition named pName into the object. The name and caption stay the
    // caller's in every session: the store names only the pages it loads, so its last
    // names may belong to another definition.
    void Open(const std::string& pName, const std::string& pCaption);
    // Takes the definition (loaded unless the caller has set `xml`) apart into the node
    // lists, the report settings, the page size and the column model.
    void OpenTables();
    // The 1-based position of the column; failing that, of the column named by the parent
    // evaluator's variable of that name; -1 when neither is a column.
    int GetColNo(const std::string& ColName);

    // ---- The column model (uOmbrinQuery_columns.cpp)
    void FillColNames();
    // One column from the node in XCol; ColType is that node's cat.
    void LoadColData(const std::string& ColType);
    // The first hyperlink definition whose source is the column; nil when there is none.
    pugi::xml_node FindHyperlinkNode(const std::string& ColName) const;

    // ---- Running the queries (uOmbrinQuery_queries.cpp)
    // The fast XML path of a service session: the database returns the whole result as
    // one XML text that goes straight into the output document.
    void ShowReportPerf();
    void RunQueriesPerf();
    void FillPerfXML();
    // Prepares and runs the queries again and appends their rows to the grid.
    void ShowMore();
    // The evaluator's "Kvp_primarysql" as the SQL of a one-query report, outside design mode.
    void ApplyPrimarySql();
    // The SQL without its "{dynamicfilter…}" placeholders; one without its "}" is refused.
    std::string RemoveDynamicFilters(const std::string& SqlText) const;
    // The main query rewritten so that MS SQL or Oracle returns the rows as one XML text.
    void WrapSqlForXML();
    // The 1-based position of the last `word` in the lower-cased SQL, 0 when there is none
    // or when "from" or "where" follows it (it is no final clause then).
    static int FindLastOrderBy(const std::string& word, const std::string& sql);
    const TStringList& GetTolCols() const { return TotCols; }
    // Continues the row loop for at most 100 more accepted rows.
    void CopyToGridCont();
    // Resets the run state (the part the queries need): the report datasets go.
    void InitReport();
    void InitReportForMore();

    // ---- The row loop (uOmbrinQuery_rows.cpp)
    // The value of column colNo (1-based) for the current record; it is also assigned
    // to the column's variable, so later columns of the row see it.
    std::string ColumnValue(int colNo);
    // Prepares one dataset per table listed (comma-separated) in `names`, selecting the
    // rows that the table's "_ID" variable keys on the report columns; nothing is opened.
    void PrepareCopyTables(const std::string& names);
    TXDS* GetCopyTable(const std::string& name) const;
    // The prepared expression's value; empty for a negative handle or a failed evaluation.
    std::string EvaluatePreparedExpr(int handle);
    std::string EvaluateDisplayExpression(int Exprid) { return EvaluatePreparedExpr(Exprid); }
    // The hook point of the report's event scripts; reports run no event scripts.
    void DoEvalExprSet(const std::string& EventName, const std::string& CompName) {}
    // The output advances by n rows (a grid gets them unless DirectView).
    void AddRows(int n);
    bool HasWkidColumn() const;
    // The group's serial number: drawn once while `first` is set, which it then clears.
    void NextSerialNo(bool& first, std::string& text);
    // Operations of the page state, the pivot and the grid's page breaks.
    void ReadPivotRow();
    void FinishXMLData();
    void StoreSubTotals();
    void LoadSubTotals();

    // ---- The grid output (uOmbrinQuery_grid.cpp, uOmbrinQuery_headings.cpp)
    // Writes the text into the column from the row downwards, one line a grid row, and
    // returns the number of rows written; `evaluate` shows the column's display expression.
    int SetWrappedCells(std::string text, int row, int column, int width, bool evaluate);
    // The first line of the text when at most `count` characters fit; a "~" that ends it
    // is taken out of the caller's text.
    static std::string FindWrapBreak(std::string& text, int count);
    // "[skip]" after every a8 rows below the headings, up to the grand total.
    void UpdatePageSkip();
    void ClearStringGrid();
    // Puts the grid row (a negative one: the current row) into the evaluator, the lines of
    // a wrapped row joined.
    void RegisterRow(int ARow);
    // The values of a data row of the host's grid (a negative row: its current row).
    void RegisterRow(int ARow, const ui::StringGrid& TmpGrid);
    // Runs the open datasets again into the grid; without a grid only the counters reset.
    void RefreshView();
    // Recomputes the expression columns of the data rows, or runs the report again.
    void RefreshQuery(bool OnlyCompute);
    // The colour mark of the current level's header ("h") or footer caption, "" when none.
    void TotalCaptionColour(const std::string& section, std::string& mark);

    // ---- Shared by every output (uOmbrinQuery_lookup.cpp)
    // The number text with Declen decimals, cut and never rounded; a text that is no
    // number comes back without separators and leaves an error-log line.
    std::string FormatValue(const std::string& value, int Declen, bool ApplyCommas);
    // The caption with its "{name}" placeholders filled (Heading: "headercaption",
    // "footercaption", "groupcaption" or "columncaption"); unchanged while building.
    std::string RePlaceCaption(const std::string& Heading, const std::string& Caption);
    pColData GetColData(const std::string& QueryColsName) const;
    // The parent evaluator's non-empty value of the variable, else the name itself.
    std::string ParentVarValue(const std::string& name);
    // The column's value in the first web or XML output row whose RColName is Rvalue.
    std::string GetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue);

    // ---- Groups and subtotals (uOmbrinQuery_groups.cpp)
    // Adds or removes a subtotal level at run time; the key columns follow.
    void AddtoXTotals(const pugi::xml_node& xnode);
    void DeleteFromXTotals(const pugi::xml_node& xnode);

    // ---- Report parameters (uOmbrinQuery_params.cpp)
    // Each parameter's first value: the caller's GetParamValue, else its default (a56).
    void AssignDefaultParamValues();
    // Computes every parameter's value; `message` returns the text of a failed
    // validation, empty when valid. A report whose parameters must be entered needs the
    // caller's EnterParams; without it the run ends with an error naming the report.
    void ProcessParams(std::string& message);
    // The values saved for the user; false when there is no such file.
    bool LoadSavedParams();
    // Fills the "{name}" placeholders of the dataset's SQL in one pass; what is put in is
    // never read again. A quoted literal holding one is rebuilt by the session's quoting
    // helper; a bare report parameter must hold a number or a name.
    void FillDynamicParams(TXDS& dataset);
    // The dataset of that name among the report datasets, then the parameter datasets.
    TXDS* FindQuery(const std::string& name) const;
    // The default (a56) of the params node named paramname.
    std::string GetParamValues(const std::string& paramname);
    std::string GetQryParamValue(const std::string& ParamName) const;
    void GetMultiSelectParamTableForDrillDownIviews();
    // Runs the report again after a parameter changed.
    void SetChangedParamValue();
    // Adds the default properties of the definition part `tname` to tnode.
    void AddDefProps(const std::string& tname, pugi::xml_node tnode);

    // ---- Public operations
    void InitJsonVars();
    // Lets go of the requested-field, text and view lists; a host that holds one keeps it.
    void FreeViewLists();
    // Drops the selection tables of the last run.
    void DropTempSelTables();
    void InitPivot();
    void AssignHlinkColumns();
    void SetIndexPageProperty();
    // Numbers the report SQLs from 1 and gives each column its SQL's number.
    void AssignQIndex();

    // ---- Grid sink steps that are no virtual operations
    void DisplayGrandTotal();
    void AddCol();
    void DispAdvLine(const pugi::xml_node& n);
    // A level's advanced script ("h" its header part, else its footer part) and lines.
    void EvalAdvExprs(const std::string& section);
    void DispAdvHeader();
    void DispAdvFooter();
    void RemovePivotColumns();

    // ---- XML sink steps
    void CopyNewValuesToXML();
    void DisplayHeaderXML(int totcnt);
    void PrintFirstHeadingXML();
    void DisplayGrandTotalXML();
    void AddColXML();
    void CreateColumnsXML();
    void DisplayFooterXML(int totcnt);
    void DispAdvLineXML(const pugi::xml_node& n);
    // The smart-view completion of the XML head row: counts, visibility, column groups
    // (hidden columns take part).
    void CompleteHeadrowSmartView();

    // ---- JSON sink steps (uOmbrinQuery_json.cpp): column descriptions and data rows go
    // into JsonData and JsonArray, headings, footers and advanced lines into `Data` as
    // XML rows. The JSON documents need InitJsonVars first.
    void CreateColumnsJson();
    void AddColJson();
    void PrintFirstHeadingJson() { PrintFirstHeadingXML(); }
    void CopyNewValuesToJson();
    void DisplayHeaderJson(int totcnt) { DisplayHeaderXML(totcnt); }
    void DisplayFooterJson(int totcnt);
    void DispAdvLineJson(const pugi::xml_node& n);
    void DisplayGrandTotalJson();
    // The mobile service's completion of "headrow": counts, visibility, column groups.
    void CompleteHeadrowJson();
    // "desc" and "apply" of the action from the target's own "actions" member, if any.
    void CopyActionDesc(const std::string& actname, json::Object& target);

    // ---- JSON-for-web sink steps (uOmbrinQuery_jsonweb.cpp): every row is an object of
    // JsonArray; members that stand for XML attributes begin with "@".
    void CreateColumnsJsonForWeb();
    void AddColJsonForWeb();
    void PrintFirstHeadingJsonForWeb();
    void CopyNewValuesToJsonForWeb();
    void DisplayHeaderJsonForWeb(int totcnt);
    void DisplayFooterJsonForWeb(int totcnt);
    void DispAdvLineJsonForWeb(const pugi::xml_node& n);
    void DisplayGrandTotalJsonForWeb();
    // The subtotal breaks of the web output: footers innermost .. level, headers level ..
    // innermost, with its own empty rows.
    void PrintSubTotalsJsonForWeb(int level);
    // Visibility and column groups of the first request's "headrow".
    void CompleteHeadrowJsonForWeb();
    // Copies the definition node (attributes, children, grandchildren) into "reporthf";
    // only after a first request, whose result begins with that object.
    void SetCompPropsJSONforWeb(const pugi::xml_node& cnode);
    // The answer text: the result as "data" with "pagesize", "reccount" and "pivot".
    std::string SetTotalRowsJSONforWeb();

    // ---- HTML page (uOmbrinQuery_html.cpp) and its rows (uOmbrinQuery_htmlrows.cpp)
    // Resets the page and writes its head, headings and the column heading row.
    void CreateColumnsHtml();
    // The heading cell of the pivot column just appended.
    void AddColHtml();
    // A pivot report's column-group heading row, with the table start.
    void AddHtmlGroupHeading();
    // Table end, pivot script, report footer, document end.
    void CloseHtml();
    // Stores the page as one row of HtmlTableName (created when missing) for the job
    // HtmlJobId, in one transaction; raises what fails, and nothing stays stored then.
    void SaveHtmlCodeInTable();
    void AddHtml(const std::string& text);
    // A caption whose "{…}" placeholders are filled with escaped values.
    std::string HtmlCaption(const std::string& Heading, const std::string& Caption);
    // The column's group caption for a page: placeholders filled with escaped values; the
    // heading of a pivot value column is that value, escaped too.
    std::string HtmlGroupCaption(const TColData& col);
    // The current column's (ColData) cell style fields and HtmlFont.
    void SetHtmlFont();
    // The attribute text " id=x…dec " that ties a cell to its number format; "" for a blank.
    std::string GetNumFormatId(const std::string& text) const;
    // One heading cell (into rowdataHtml) with its text broken into lines that fit the
    // width in HtmlFont; the number of lines.
    int WrapHtmlHeading(std::string text, int width, bool evaluate);
    void AddHtmlStyle();
    void AddHtmlHeading();
    void AddHtmlFooter();
    void CopyNewValuesToHtml();
    void PrintFirstHeadingHtml();
    void DisplayHeaderHtml(int totcnt);
    void DisplayFooterHtml(int totcnt);
    void DisplayGrandTotalHtml();
    void DispAdvLineHtml(const pugi::xml_node& n);
    void DispAdvHeaderHtml();
    // The column list of the page table for a database kind; "" for a kind without one.
    static std::string HtmlTableColumns(const std::string& dbKind);
    // Copies the desc and apply attributes of the definition's action onto anode.
    void getActionProps(const std::string& actname, pugi::xml_node anode);
    // The column's font entries for a row (its conditional fonts evaluated now), "~"
    // between entries; empty when the column has no font of its own.
    void GetFontDetails(pColData col, std::string& text);

    // ---- Handlers of the report evaluator's events
    std::string DoGetRCell(const std::string& ColName, int RowNo);
    void DoHidecolumn(const std::string& columnname);
    void DoActivateTotal(const std::string& ordno, const std::string& active);
    void DoGetLedgerDetails(std::string Refno, TDateTime RefDt, std::string ChequeNo, TDateTime ChqDt,
                            std::string BnkName, std::string t1narr, std::int64_t trans1id, std::string Mname,
                            std::string& ResultStr);

    // ---- Public fields
    TStringList NotInView;
    int pivot = -1;
    int Subtotalscnt = 0;
    pugi::xml_document Data;
    json::ObjectPtr JsonData;
    std::vector<std::unique_ptr<TColData>> Cols;
    bool WordWrap = true;
    bool chkgrandtotal = false;
    bool FirstFlag = true;
    int ActiveRow = 0;
    int DbRow = 0;
    std::vector<std::unique_ptr<TXDS>> QueryList;
    std::vector<std::unique_ptr<TXDS>> PQueryList;
    pugi::xml_node paramvalues;
    bool build = false;
    bool Cancelled = false;
    bool DirectView = false;
    int Level = 0;
    int TransidColNo = 0;
    int pageno = 1;
    std::string QueryMasterName;
    TOmbrinEVAL* ParentParser = nullptr;  // lent by the caller
    TStringList NewValues;
    int FirstVisibleColNo = 0;
    int Factor = 0;
    bool DirectPrint = false;
    TStringList LevelList;
    TStringList HiColData;
    std::unique_ptr<TXDS> Exprset;
    std::unique_ptr<TXDS> QueryTempTable;
    std::unique_ptr<TXDS> QueryBalanceDef;
    pugi::xml_node XMaster;
    pugi::xml_node XSQL;
    pugi::xml_node XTotal;
    pugi::xml_node XParam;
    pugi::xml_node XCol;
    pugi::xml_node XFontColor;
    pugi::xml_node XSplView;
    pugi::xml_node xRunTimePopup;
    std::vector<std::unique_ptr<TNodeRecord>> XSQLs;
    std::vector<std::unique_ptr<TNodeRecord>> XTotals;
    std::vector<std::unique_ptr<TNodeRecord>> XBalances;
    std::vector<std::unique_ptr<TNodeRecord>> XParams;
    bool Endoffile = false;
    std::unique_ptr<TOmbrinEVAL> parser;
    bool printIndexPage = false;
    bool IsAppendIndpage = false;
    std::string DynamicFilterExprn;
    int NextQueryColNo = 0;
    int FontColNo = 0;
    TStringList AlignmentList;
    TStringList ColNames;
    std::string ColTypes;
    TStringList ExprSetList;
    bool RefQuery = false;
    ui::Control* StatusBar = nullptr;
    TGetParamValue GetParamValue;
    TStringList Selections;
    bool ParamsGiven = false;
    TSortIView SortIView;
    bool ISShift = false;
    TDBManager* dbm = nullptr;  // lent; the creator sets it
    TOnLoadtstruct OnLoadtstruct;
    std::unique_ptr<pugi::xml_document> xml;
    pugi::xml_node cnode;
    pugi::xml_node actnode;
    int QColNo = 0;
    int rfixedrow = 0;
    std::string QueryCaption;
    std::string purpose;
    int totColWidth = 0;
    TOnAcceptParams EnterParams;
    bool hideFirstCol = false;
    bool hideColLines = false;
    bool displayParamWin = false;
    bool Default_displayParamWin = false;
    TCallProc OnRefreshHeading;
    TXDS* fontCDS = nullptr;  // lent by the caller
    std::string block;
    pugi::xml_node btnaccessnode;
    int TotRecCount = 0;
    int filterreccount = 0;
    int RecordNo = 0;
    bool MatchCase = true;
    pugi::xml_node eNode;
    TKvProvider* KvProvider;  // lent
    bool rowseparator = false;
    std::string rowheight;
    std::vector<std::unique_ptr<TCellFont>> CellFontList;
    int TotPivotRows = 0;
    pugi::xml_node sqlnode;
    int startingpageno = 0;
    bool DelSelTables = true;
    bool PaginationParamsGiven = false;
    bool filtered_sql = false;
    int org_pagesize = -1;
    int pagesize = -1;
    std::string filtered_sqltext;
    std::string tname;
    bool fetch_fullrec = false;
    bool ShowAsHtml = false;
    bool ShowAsJson = false;
    bool ShowAsJsonForWeb = false;
    TStringList HTML;
    TStringList ReportHeaderHtml;
    TStringList ReportColHtml;
    TStringList rowdataHtml;
    TStringList ReportGrpHeadHtml;
    bool DispHeadHtml = false;
    std::string htmlfontcolor, htmlfontface, htmlfontsize, htmlfontstyle;
    std::string htmlSStyle1, htmlSStyle2;
    std::string HtmlDATAAlignMent;
    std::string htmlFilePath;
    ui::Font HtmlFont;
    bool bPerfData = true;
    bool ToSaveHtmlInTable = false;
    bool IsColumnCreation = false;
    std::string HtmlJobId;
    std::string HtmlTableName;
    bool ProcessParamForHiddenWin = false;
    bool ParamsAccepted = false;
    std::unique_ptr<TStringList> HiddenRows;
    std::shared_ptr<TStringList> KvFldList;
    std::shared_ptr<TStringList> KvTxtList;
    std::string KvTextList;
    bool SmartView = false;
    bool bGroupHeader = false;
    bool ForKvService = false;
    std::string firsttime;
    std::string structxml = "yes";
    bool FromLoadIview = false;

protected:
    pColData ColData = nullptr;
    bool AbsCheck = false;
    int FilterExprn = -1;
    TStringList RelationFields;
    TStringList TotCols;
    TStringList PList;
    TStringList Grandtotals;
    TStringList RunningTotals;
    TStringList OldValues;
    std::string OldvalidQueryStr;
    std::string validquerystr;
    int VActiveRow = 0;
    int LastActiveRow = 0;
    std::string Groupvalue;
    std::string RunningGrpValue;
    std::string fQueryName;
    std::string fQueryCaption;
    bool ValidRowFlag = false;
    bool GroupQuery = false;
    bool PrintingSubTotal = false;
    bool SubTotalPrinted = false;
    bool TotalPrinted = false;
    std::unique_ptr<pugi::xml_document> dxml;
    std::string selTables;
    TStringList sql_slist;

    // Steps of reading the definition, open to derived reports.
    void ClearDefinitionLists();
    void LoadExprSetList();
    void FillTotCols();
    void ApplyButtonAccess();
    // The column model of a mobile web-service caller, limited to the fields it asks for.
    void FillViewColNames();
    // The names that follow each ":" of the text, each up to its first blank.
    static TStringList ExtractColonNames(const std::string& text);
    void SetColumnsQueryIndex(const std::string& QueryName, int index);

    // Steps of the row loop, open to derived reports.
    void ReadCurrentRow();
    void SaveOldValues();
    // Moves the datasets on by one output row; true at the end of the data.
    bool AdvanceQueries();
    void MergeRelatedQueries();
    void UpdateTotals();
    void UpdateGrandTotal();
    void UpdateRunningTotals();
    void RegisterGrandTotals();
    void InitTotalsList();
    // One entry per column: "0" for a numeric column, empty for the others.
    void InitValueList(TStringList& list) const;
    void ResetValueList(TStringList& list, bool numericAsZero) const;
    // Break detection for the current row, before it is written.
    void CheckSubTotals();
    void ResetSubTotalKeys(int level);
    std::string CalculateGrpField(int GColNo);
    void SaveGroupVars();
    void RestoreGroupVars();

    // The engine's own working state. Kept protected rather than private, like the fields
    // above, because derived report classes take part in the row loop through the virtual
    // operations and read it.
    std::unique_ptr<TStringList> AdvList;
    pNodeRecord NodeRec = nullptr;
    int PageSkipColNo = 0;
    // The column variables of a group's last record, kept while the next record's group
    // value is computed; a value stays whole whatever it holds.
    struct TGroupVar {
        std::string name;
        char type = 'c';
        std::string value;
    };
    std::vector<TGroupVar> oldvaluelist;
    std::unique_ptr<TXDS> CopyTable;
    std::unique_ptr<TXDS> CopyPost;
    std::vector<std::unique_ptr<TXDS>> CopyTables;
    std::vector<std::unique_ptr<TStringList>> TotalsList;
    std::string CopyTablesAtLoad;
    std::string NoAppend;
    TStringList CopyRecordIds;
    TSelectCellEvent EventBak;
    pugi::xml_node xNode;
    pugi::xml_node pnode;
    pugi::xml_node hnode;
    std::string colchar = "o";
    std::unique_ptr<TStringList> pivotvals;
    std::unique_ptr<TStringList> valcols;
    TStringList headrows;
    int LastDataCol = -1;
    bool pivotchanged = false;
    pugi::xml_node rownode;
    pugi::xml_node colnode;
    TCallProc CallCopyNewValues;
    TCallProc CallPrintFirstHeading;
    TCallProc CallDisplayGrandTotal;
    TCallProc CallAddCol;
    TCallProc CallCreateColumns;
    TCallProc CallEnterParams;
    TDispFooter CallDisplayFooter;
    TDispHeader CallDisplayHeader;
    TDispAdvLine CallDispAdvLine;
    int xmlrow = 0;
    int xmlrc = 0;
    bool totalontop = false;
    bool WkidFound = false;
    std::string Errorstr;
    std::string QueryChanges_sql;
    int KvpSNo = 0;
    bool GTotal = false;
    json::ArrayPtr JsonArray;
    json::ObjectPtr JsonObj1;
    std::unique_ptr<TStructDef> sDef;
    std::shared_ptr<TStringList> ViewList;
    std::string HLinkColColor;

private:
    struct TSinkSteps;
    void BindSink(const TSinkSteps& steps);
    TSinkSteps GridSteps();
    TSinkSteps XmlSteps();
    TSinkSteps HtmlSteps();
    TSinkSteps JsonSteps();
    TSinkSteps JsonForWebSteps();
    TGeneralFunctions& gf() const;
    // The database manager the creator was to set; a clear error naming the operation when not.
    TDBManager& RequireDbm(const std::string& operation) const;
    void LogError(const std::string& method, const std::string& message) const;

    // Pivot columns
    void ReadPivotKeys();
    void AddPivotKeyTotals();
    void AddToColumnTotals(const TColData& col, int index, const std::string& value);
    void AddPivotColumns(const std::string& pivotValue);
    void AccumulatePivotValue(int index, const std::string& value);

    // The row loop's own steps
    bool Merging() const;
    void ReadOneRow();
    // One record of the row loop, written when accepted; true when it was.
    bool CopyRecord();
    void FinishRun(bool continued);
    void ShowGrandTotal();
    // The grid sink writes into fStringGrid (no other output flag is set).
    bool GridSink() const;
    void SelectCell(int row, int column);
    // The grid's current cell becomes the one LevelList keeps for the current level.
    void SelectLevelCell();
    void CompleteDocument();
    // The number of a numeric text, an empty one counting as 0; raises EConvertError.
    double Number(const std::string& text) const;
    // The text in fixed notation with the decimals (15 significant digits); a text that
    // is no number stays as it is.
    std::string Fixed(const std::string& text, int decimals) const;
    std::string QueryFieldValue(const TColData& column, const std::string& valid);
    void AssignColumnVariables(const TStringList& values);
    // Groups
    int LevelOrder(const pugi::xml_node& level) const;
    int KeyColumn(const pugi::xml_node& level);
    void EmptyLineAfterFooter();
    std::string GroupColumnValue(const TColData& column, const std::string& valid);
    void AccumulateGroupValue(int index, const std::string& value);
    int GroupSource() const;
    // Footers from the innermost level out to `level`, then headers back in; `emptyLine`
    // writes the line space after a footer.
    void BreakLevels(int level, const std::function<void()>& emptyLine);

    // Reading the definition
    void ReadDefinition(const std::string& traceLine);
    void LoadDefinition();
    void ReadReportSettings();
    void ReadPageSize();
    // The page size of the report's page-size file when its first line has "=".
    bool PageSizeFromFile(std::string& value, std::string& source) const;
    void LoadListStructure();
    void ReadNotInView();
    // The integer a code holds, 0 for a blank one; an EConvertError naming the report,
    // `where` the code stands and the code for any other text.
    int CodeInteger(const std::string& text, const std::string& where, const std::string& code) const;

    // Running the queries
    void RebuildForRun(bool processParams);
    void RunQuerySet(bool perf);
    void RunReportSql(TXDS& query, bool perf);
    void RunParamSql(TXDS& query);
    // Rewrites the text for the page (and counts the rows) before the dataset opens.
    void PageBeforeOpen(TXDS& query);
    void CountAfterOpen(TXDS& query, bool perf);
    void CountRows(TXDS& query, const std::string& sql);
    bool PagedReport() const;
    std::string SubstituteSelections(const std::string& sql) const;
    // Refuses the run when a listed selection table has a name that must not reach SQL.
    void CheckSelectionTables() const;
    void ApplyMsSqlTimeOut();
    bool PaginationSwitchedOff();
    // Runs the step; the message of its failure is kept in Errorstr.
    void KeepFailure(const std::function<void()>& step);
    // The trace and error-log lines of a failed run.
    void TraceAndLogFailure() const;
    void FillPerfCounts(pugi::xml_node headrow);
    static std::string UnorderedXmlSource(const std::string& sql);

    // Report parameters
    void RequireEnterParams() const;
    void RegisterCallersValues();
    void ComputeParam(const pugi::xml_node& param, std::unique_ptr<TXDS>& work, std::string& message);
    std::string Evaluated(const std::string& expression);
    std::string FirstParamSqlValue(std::unique_ptr<TXDS>& work, const std::string& sql, bool accept);
    void RecordParamValue(const std::string& name, const std::string& value);
    // Binds each ":name" parameter of the dataset's SQL to the report evaluator's variable.
    void BindParams(TXDS& query);
    // The value of one placeholder, nothing for an empty name (the filling stops there).
    std::optional<std::string> DynamicParamValue(const std::string& placeholder, bool bare);
    std::string PlaceholderVariable(const std::string& name);
    bool IsReportParam(const std::string& name) const;
    void UseAsColumnName(const std::string& name, const std::string& value);

    // The column model
    void ClearColumnModel();
    // The column's variables "group", "tot" and "tot1".."tot10" + its name, registered
    // empty; with `own` its own variable too, whose handle becomes its VIndex.
    void RegisterColumnVariables(TColData& c, bool own);
    // The columns of the definition; with a view list only those it names (and recordid).
    void LoadColumns(const TStringList* view);
    void ReadColumnFont(TColData& column);
    bool PlainColumn(const TColData& column, const std::string& ColType) const;

    // The grid output
    int MarkerCol() const;
    void AppendMarker(int row, const std::string& marker);
    void AlternateColchar();
    // The current level's caption column (a12), 1 when a12 names no column.
    int CaptionCol();
    // The number of a cell or total text (its first 20 characters); 0, logged for
    // `method`, when it is none.
    double CellNumber(const std::string& text, const std::string& method);
    // The number of such a text; raises EConvertError when it is none.
    double TextNumber(const std::string& text) const;
    std::string TotalCaptionColour(const std::string& section);
    int WriteHeading(int k, bool groupRow);
    std::string NumericCellText(const TColData& col, const std::string& value, bool& content);
    std::string DisplayedNumber(const TColData& col, const std::string& text);
    void KeepWidestText(int i, const std::string& written);
    void TakeOutRows(int firstRow);
    std::string HeaderCaption();
    void WriteHeaderRow(int level, const std::string& caption);
    std::string TotalText(const TColData& col, const std::string& stored, double number);
    void RecomputeExpressionColumns();
    // A new run into the grid: no group value, first headings due, an empty grid without
    // pivot columns, no previous row.
    void RestartGrid();
    // The row loop into the grid again, the host's cell kept where it can be.
    void CopyAgain(int savedRow, int savedCol);
    void DispAdvLines(const char* child, const std::string& trace, const std::string& marker,
                      const std::string& section);
    std::string CaptionValue(const std::string& Heading, const std::string& name);
    // RePlaceCaption with each value it puts in passed through `shown` first.
    std::string ReplaceCaptionValues(const std::string& Heading, const std::string& Caption,
                                     const std::function<std::string(const std::string&)>& shown);
    // The next line of `text` narrower than `limit` pixels by `measure`; the rest stays in `text`.
    static std::string TakeWrappedLine(std::string& text, int limit,
                                       const std::function<int(const std::string&)>& measure);
    // The current level's footer caption after its hook and advanced script, placeholders
    // filled (escaped for a page); "" when no footer is written: "displaytotal" is off, or
    // the caption is empty or "0".
    std::string FooterCaption(int totcnt, bool forPage);
    // Whether the grand total row is written: the definition asks for it (a11) and its hook
    // leaves "displaytotal" on.
    bool GrandTotalWanted();
    // The shown grand total of column i (registered under the column's name as a quotient).
    std::string GrandTotalText(int i, const std::string& method);

    // The HTML output
    // The next body row's background: the alternation letter moves on first.
    std::string HtmlRowColour();
    // The heading cells' style: white bold 11-pixel Tahoma with the alignment.
    void SetHtmlHeadingStyle(const std::string& alignment);
    std::string HtmlHeadingCell(const TColData& col, const std::string& heading) const;
    // The pending data row becomes final in the page.
    void FlushHtmlRow();
    void WriteHtmlHeaderRow(const std::string& caption);
    void WriteHtmlFooterCells(int p, const std::string& caption, const std::string& total, int& next);
    // Closes the page, puts its head, headings and column headings in front and stores it.
    void AssembleHtmlPage(bool continued);
    // The page's entries, each followed by CR LF, with the characters Windows-1252 lacks
    // written as character references.
    std::string HtmlPageText() const;
    void SaveHtmlFile();

    // The XML output
    void AddHyperlinkAttributes(pugi::xml_node node, const std::string& column);
    // A numeric value as a row shows it: zero-off, the factor (when `factor`), decimals,
    // commas, display expression; a value that is no number counts as 0, logged for `method`.
    std::string RowNumberText(const TColData& col, const std::string& value, const std::string& method, bool factor);
    pugi::xml_node AppendNumberedRow(const std::string& rowtype);
    std::string CaptionColumnName();
    void AppendSubheadRow(int level, const std::string& caption);
    // An advanced line's cell: its text, or the variable a leading ":" names.
    std::string AdvLineValue(const pugi::xml_node& cell);
    // Each cell of an advanced line that names a column, with its column and shown value.
    void AdvLineCells(const pugi::xml_node& line, const std::function<void(int, const std::string&)>& write);
    bool AddGroupHeadings(pugi::xml_node groups);
    bool AddSmartViewGroupHeadings(pugi::xml_node groups);
    // The first headings of every level that has a caption column; `writeHeader` writes a
    // header row (level, caption).
    void FirstHeadings(const std::function<void(int, const std::string&)>& writeHeader);
    void CompleteXmlHeadrow(bool smartView);
    void WriteXmlFooter(int totcnt, bool strictFactor);
    // The footer's cells in column order: the level's totals as shown, the caption in its
    // column; with `strictFactor` a total to divide by the factor must be a number.
    std::vector<std::string> FooterCells(int totcnt, const std::string& caption, bool strictFactor);
    // The row numbers of the level's header rows that take its totals, the last first.
    std::vector<int> TopTotalRowNumbers(int level) const;
    std::vector<std::string> GrandTotalCells();
    // The JSON outputs trace each cell of an advanced line they look at (`traced`).
    void WriteXmlAdvLines(const pugi::xml_node& n, bool factor, bool traced);
    // The advanced line's shown value for column i; "" when the line names no such column.
    std::string AdvLineCell(const pugi::xml_node& line, int i, bool factor, bool traced);
    // The header rows that take their level's totals, by row number, so that a footer
    // finds its header row without walking the rows written.
    std::map<int, pugi::xml_node> TopTotalXmlRows;
    std::map<int, json::ObjectPtr> TopTotalJsonRows;

    // Column groups of a head row: one entry per column or group of columns. The mobile
    // walk skips hidden columns, the web pivot walk gives each its own entry, the others
    // treat them like any column.
    enum class TGroupWalk { VisibleColumns, AllColumns, WebPivot };
    struct TGroupHead {
        int sn, snno, en, enno;
        std::string ghead;
        bool hidden;
    };
    std::vector<TGroupHead> GroupHeadWalk(TGroupWalk walk, bool& grouped);
    void TraceWalkColumn(int number, const TColData& col);

    // The JSON outputs
    // A clear error naming the step when the host has not called InitJsonVars.
    void RequireJsonVars(const std::string& step) const;
    // A new object at the end of JsonArray holding "rowno" (xmlrow); the counters stay.
    json::ObjectPtr AppendJsonRow();
    // The shown text of column i in the current row, as both JSON outputs write it.
    std::string JsonCellText(int i);
    // A member that arrives again with another non-empty text moves to the end with it.
    static void PutCellMember(json::Object& row, const std::string& name, const std::string& cell);
    void PutHyperlinkMembers(json::Object& column, const std::string& name, bool web);
    void PrepareColumnsRun();
    // The object of the pivot column just appended, when the result has a heading.
    void AddPivotColumnObject(const std::string& captionMember, const std::string& at);
    void PrepareFilterExpression();
    std::string ColumnCaption(const TColData& col);
    // A column the host wants only inside its row text template.
    bool TemplateOnlyColumn(const TColData& col) const;
    // A new row object, unless a pivot row continues in the current one.
    void BeginJsonRow();
    std::string NextJsonCell(int i);
    void PutJsonCell(const std::string& name, const std::string& cell);
    json::ObjectPtr AppendGrandTotalRow();
    void RehideJsonColumns(json::Object& head, const std::string& member);
    bool FirstWebRequest() const;
    void AppendWebEmptyRow();
    // A row object of the kind with one member per column, `cell` giving each text.
    json::ObjectPtr AppendWebRow(const std::string& rowtype, const std::function<std::string(int)>& cell);
    json::ObjectPtr AppendWebSubheadRow(int level, const std::string& caption);
    // The page state's file, named for the report and the client's session.
    std::string SubTotalsPath() const;
    // The work-item key of the row being written (its "wkid" value).
    std::string WorkItemKey;

    TStringGrid* fStringGrid = nullptr;  // lent by the caller
};

}  // namespace kv
