// src/documents/uMSWord.h
//
// Word documents filled from templates. A template (.docx content, whatever its file
// is named) holds placeholders: "~" and a field name, "~#" and a field name for a
// running total, "~pageno" for the page number. The values of a print are gathered as
// field records (a name, a row, a type letter, a text); the fill finds each
// placeholder in document order and writes its value, and fills grid tables row by
// row, adding a fresh copy of the template after a page break while rows remain.
//
//   SD (transaction) ─FillFromStoreData─┐
//   SG (report grid) ─FillFromGrid──────┼──▶ field records ──GetPlaceholderValue──▶ text
//   data-source SQL ─LoadPrintSQL───────┘        (rows, decimals, totals, thousands)
//
//   FillDoc(template) ─Init──▶ word::Application: template copied into a new document (uMSWord_fill.cpp)
//                     ─ReplaceFields──▶ find "~*>" … grids: FillFixedTable ─full?─▶ footer out, page added
//                     ─EndPrint──▶ saved (service: SaveFile) | shown read-only | printed ──▶ released
//
// The document work runs on our own document layer (platform/office/WordDocument.h),
// which prints a document as a PDF rendered by the office suite on the default
// printer of the local properties.
// No step raises to the caller of FillDoc: a failure is traced, logged, kept in
// PrintJobException and the layer released. One object serves one thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "platform/office/WordDocument.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TDBManager;
class TGeneralFunctions;
class TOmbrinEVAL;
class TStoreData;
class TXDS;
namespace ui {
class Panel;
class StringGrid;
}  // namespace ui

// One table of a template, as the fill sees it.
struct TPrintTable {
    std::string Doc;
    int TableNo = 0;
    bool Fixed = true;
    bool Grid = false;
    bool Partial = false;
    bool StartGridInNewPage = false;
    int TotalRow = 0;
    int RowCount = 0;
    int OTotalRow = 0;
    int OERow = 0;
    int SRow = 2, ERow = 0;
    int SCol = 1, ECol = 0;
    TStringList Cols;
    std::string TextRows = ",";
    std::string OTextRows = ",";
};
using pPrintTable = TPrintTable*;

class TMSWord {
public:
    // The value of one named field in one numbered row (a type of its own, apart from
    // the transaction store's TFieldRec).
    struct TFieldRec {
        std::string FieldName;  // trimmed, lower-cased
        int RowNo = 1;
        std::string DataType;  // lower-cased type letter
        std::string Value;     // numbers without thousand separators
        int Decimals = 0;
    };

    TMSWord();
    virtual ~TMSWord();
    TMSWord(const TMSWord&) = delete;
    TMSWord& operator=(const TMSWord&) = delete;

    // ---- Set by callers (lent, not owned)
    TStoreData* SD = nullptr;
    TOmbrinEVAL* parser = nullptr;
    TDBManager* dbm = nullptr;
    const ui::StringGrid* SG = nullptr;
    const TStringList* ColNames = nullptr;
    std::string DataTypes, VarCol, ValueCol;
    pugi::xml_document PrintSQLS;
    std::string SaveFile;
    bool ForMail = false;
    bool ShowPrintDialog = false;
    bool PreviewReadOnly = false;
    bool AutoGrow = false;
    bool AutoSize = false;
    std::string GridTables;
    std::string StartGridTablesNewPage;
    std::string PageHeadTable;
    std::string DefaultDecimals;
    std::string TransDesc;
    // The report grid as a Word table (CopyIViewToWord).
    const TStringList* AlignList = nullptr;
    std::string Querycaption, Head1, Head2, Head3, HdrAlign, Foot1, Foot2, Foot3, FtrAlign;
    bool showdetails = false;
    std::string Details;
    ui::Panel* pnlProgress = nullptr;
    std::string PrintJobException;
    std::vector<TFieldRec*> fieldlistA;  // the records in the order added, for readers outside
    TFieldRec* FRecA = nullptr;
    TStringList* ExprSetList = nullptr;  // lent by the caller that wants the expression set

    // ---- Values (uMSWord.cpp, uMSWord_load.cpp)
    void AddToList(const std::string& FieldName, int RowNo, const std::string& DataType, const std::string& Value,
                   int Decimals);
    void ClearFields();
    // Runs one data-source SQL with the evaluator's variables and stores its rows; raises
    // the dataset's errors and "Invalid sql " + the SQL for a "{" without "}".
    void LoadPrintSQL(const std::string& SQLName, const std::string& SQLText);
    void LoadExprSet(const std::string& Transid, const std::string& DocName);

    // ---- The document run (uMSWord_fill.cpp); raises nothing
    void FillDoc(const std::string& DocName, bool PrintMode);
    void ShowProgress(const std::string& s);

    // ---- Many records into one document (uMSWord_bulk.cpp); raise nothing
    bool StartBulkPrint(const std::string& DocName, bool PrintMode);
    bool DoBulkPrint();
    // Writes the result file when documents were added since its last write; true when
    // nothing was left to write. A failure is handled as DoBulkPrint's.
    bool SaveBulkResult();
    bool PreviewBulkPrintDoc();
    // Writes what is still unwritten, then releases.
    void EndBulkPrint();

    // ---- The report grid SG as one Word table (uMSWord_grid.cpp); raises nothing, a
    // failure is left in Errstr and no file is left behind
    void CopyIViewToWord();
    const std::string& ErrorText() const { return Errstr; }
    const std::string& PreviewFile() const { return PrvFile; }

    // What is shown to the user outside a service: the file goes here (by default the
    // session's file opener).
    std::function<void(const std::string& file)> Viewer;
    // Runs the office suite and lp for a print (tests replace it).
    print::CommandRunner RunCommand = os::RunAndCapture;

private:
    friend struct TMSWordTestAccess;

    // Value side.
    std::string GetPlaceholderValue(const std::string& name);
    std::string GetRowValue(const std::string& name, int row);
    std::string GetTotal(const std::string& name, int uses);
    std::string FormatDecimals(int decimals, double number) const;
    std::string Grouped(const std::string& name, const std::string& number) const;
    int UsedCount(const std::string& name) const;
    int RowCountOf(const std::string& name) const;
    int GetDecimals(const std::string& name);
    TFieldRec* FindRec(const std::string& name, int row) const;
    void FillFromStoreData();
    void FillFromGrid();
    void FillFromParser();
    void LoadPrintSQLS();
    void AssignParams(TXDS& ds, const std::string& sql);
    std::string Var(const std::string& name) const;
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void Log(const std::string& line) const;

    // Document side.
    bool Init(const std::string& DocName);
    void MaketableList();
    bool ReplaceFields();
    void FillFixedTable(const std::string& name);
    bool DeleteRowsBelow(int row, int lines);
    bool IsTableField(const std::string& name);
    bool AllRowsPrinted() const;
    void SetCell(int row, int column, const std::string& text);
    std::string CellText(int row, int column) const;
    static void SetRangeText(word::Range& range, const std::string& text);
    void AddTemplatePage();
    void RemoveFooterBlock();
    bool EndPrint(bool PrintMode);
    void ClearObjs();
    void QuitWord();
    void HideProgress();
    // Handles a failed step: message box outside a service, PrintJobException, trace and
    // log lines, then the release step.
    void StepFailed(const std::string& traceText, const std::string& logText, const std::string& message,
                    bool datedLog);
    word::Document& ActiveDocument() const { return wordapp->ActiveDocument(); }

    // Growing grids (uMSWord_grow.cpp).
    bool ReplaceFieldsAG();
    void FillTable();
    bool FillTotalRow(bool complete);
    int AddBroughtDownRow(int row);
    void CopyLastRowToEnd();
    void CreateNewPageAg();
    void StartGridOnNewPage();
    void CreatePageHead();
    void RemoveEmptyRows();
    int RowOfSearch() const;
    void SearchFrom(int position);
    void NextPageNo();

    // Shared by the single and the bulk run.
    void SetFileNames(const std::string& DocName);
    void ReadPrintSettings();
    void CopyTemplateIntoNewDocument(const std::string& DocName);
    void StartPageCount();
    word::Application& NewApplication();

    // Bulk steps (uMSWord_bulk.cpp).
    void SendBulkDocument();
    void AppendToResult();

    std::string Filename;
    std::map<std::string, int> flist;  // uses of each field name
    TStringList fnames;
    TStringList totcols;
    std::vector<std::unique_ptr<TFieldRec>> fieldlist;
    std::unordered_map<std::string, TFieldRec*> fIndex;  // by name and row
    std::unique_ptr<word::Application> wordapp;
    // Lent to every application object of this document object: a template in the old
    // binary format (or rich text) is converted once, not once per document made from it.
    std::shared_ptr<office::ConvertedCopies> fTemplates;
    std::optional<word::Range> DocRange, FootRange, SelectRange;
    std::optional<word::Table> mytable;
    std::string FieldDataType;
    int FieldDecimal = 0;
    std::string NoCommas;
    std::string Doc;
    std::string BDCaption, CFCaption;
    std::string PrvFile = "DocPreview";
    int PageNo = 1;
    int TableCount = 0;
    int STIndex = -1;
    int CapCol = -1;
    bool PrintBD = false;
    bool InTable = false;
    bool AutoQuit = true;
    pPrintTable PrintTable = nullptr;
    std::vector<std::unique_ptr<TPrintTable>> TableList;
    std::function<void()> ClearObjects;
    std::string Errstr;
    int fFirstDataRow = 0;  // the first row of the grid on this page that took data
    // Growing grids: the grid filled last, whether it may move to a new page, whether
    // the page head was placed for it, and the page count when it was reached.
    int TableNumber = 1;
    bool CanCreateGridInNewPage = false;
    bool PrintedPageHeadTable = false;
    int fPageMark = 0;
    // Bulk print.
    bool ToPrinter = false;
    bool FileSaved = false;
    word::Document* fResultDoc = nullptr;  // the bulk result, kept open between documents
    bool fResultUnwritten = false;         // it holds documents its file does not have yet
    // GridTables and StartGridTablesNewPage enclosed in commas for the run.
    std::string fGrids, fNewPageGrids;
};
using pPrintFieldRec = TMSWord::TFieldRec*;

}  // namespace kv
