// src/documents/uDosObject.h
//
// The text print of one transaction for a character printer. A template of plain
// lines with section markers ("<ph>", "<rf>", "<table name=.. source=..>", "<commands>",
// ...) and placeholders ("{field}", "{sql1.col}", "{#total}") becomes the finished lines,
// split into pages of `LinesPerPage` lines with page numbers, running totals and the
// printer's control codes, and is saved as a text file in the start path.
//
//   FormatLines ──parse──▶ section lists, tables (row templates, merge lines, totals)
//   DSourceNode "sql" children ──QueryOpen──▶ pCDSList     StoreData ──▶ "dc" frames
//   tables ──FillTableValues──▶ filled row lines (uDosObject_values.cpp)
//   ──fixed pages: one page laid out, copied, slots filled──┐ (uDosObject_pages.cpp)
//   ──growing pages: rows flow from page to page────────────┴──▶ PrintString ──totals──▶ file
//   Print: PrintString ──▶ "dpfile<n>.txt" ──"Handle.bat" rewritten──▶ print layer (lp, raw)
//          (uDosObject_print.cpp)
//
// Print files hold the printer's 8-bit code page (Windows-1252), not UTF-8: a printer
// reads bytes. Fixed names in the start path allow one print at a time per start path;
// the numbered print files of Print are created exclusively and never overwrite.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "platform/print/Printer.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TDBManager;
class TGeneralFunctions;
class TStoreData;
class TValidate;
class TXDS;
struct TFieldRec;

// One total field of a table: a field whose row values are summed page by page.
struct TPreProc {
    std::string name;       // "<#" table "." source "." field ">", the placeholder left in the lines
    std::string fieldname;  // as written in the template
    long double value = 0;  // the running total
    int width = 0;          // of the printed total
};
using pPreProc = TPreProc*;

// One table of the template.
struct TTable {
    std::string name, source;  // trimmed, lower-cased; source "dc<frame>" or "sql<n>"
    TStringList th, td, tdmerge, tf;  // td lines carry name + source in front: the row slots
    TStringList value;                // the filled row lines
    std::vector<std::unique_ptr<TPreProc>> ppList;
};
using PTable = TTable*;

// Where a text print's lines are saved: in a service the start path, "\\", the form
// name and ".txt" (a name with a separator or ".." raises); otherwise "dpfile.txt" in it.
std::string DosPrintFilePath(const TGeneralFunctions& gf, const std::string& formname);

class TDosObject {
public:
    TDosObject();
    ~TDosObject();
    TDosObject(const TDosObject&) = delete;
    TDosObject& operator=(const TDosObject&) = delete;

    TStringList FormatLines;
    bool AutoSize = false;
    bool AutoGrow = false;
    std::string LinesPerPage = "66";
    TStoreData* StoreData = nullptr;
    pugi::xml_node DSourceNode;
    TDBManager* dbm = nullptr;
    TValidate* validate = nullptr;
    TStringList PrintString;
    std::string formname;
    bool PrintMode = false;

    // How Print reaches the print layer (tests replace it) and the id of the job it took.
    print::CommandRunner RunCommand = os::RunAndCapture;
    std::string PrintJobId;

    // Builds PrintString from FormatLines and saves it in the start path.
    void PrepareDoc();
    // Writes PrintString to a new numbered print file, rewrites the batch files and hands
    // the file to the print layer; PrintJobId then holds the job's id. A failure raises.
    void Print();
    // Rewrites "Handle.bat" (and "HandleNetworkPrint.bat" for a network printer) for the
    // print file of number RandomNo; the batch that would print it, or "" when the
    // printer details are incomplete.
    std::string ModifyHandleFile(int RandomNo);

    std::string ReplaceLine(const std::string& LineStr, const std::string& Source);
    std::string ReplaceValue(const std::string& FName);
    std::string ReplaceValue(const std::string& FName, const std::string& Source);
    static int AddNewLines(const std::string& str, TStringList& strList);
    static std::string ProcessCommand(const std::string& cmd);
    static std::string RemoveSplCharInPreview(const std::string& LineStr);

    int TotalPages() const { return totalpages; }

private:
    TStringList cpslist, crslist, crelist, phlist, pflist, rhlist, rflist;
    TStringList pretemplatelist, posttemplatelist;
    int totalpages = 1;
    bool incmd = false, inph = false, inrh = false, inpf = false, inrf = false, inth = false, intf = false,
         intable = false, intdmerge = false;
    bool incps = false, incrs = false, incre = false;
    int lpp = 66;
    TStringList runtblslist;
    int rowNumber = 0;
    std::string FType;
    std::vector<std::unique_ptr<TTable>> pTableList;
    PTable ptbl = nullptr;
    pPreProc pp = nullptr;
    std::vector<std::unique_ptr<TXDS>> pCDSList;
    std::string totalpageslno;
    bool bpretemplate = true;
    bool bstreppage = false, bstpagerep = false, bendreppage = false, bendpagerep = false;
    int insrepindex = 0;

    // Parsing (uDosObject.cpp).
    void ParseTemplate();
    bool TakeMarker(const std::string& line);
    void AddtoStrList(const std::string& linestr);
    void AddTotalFields(std::string& line);
    void ReadTableAttributes(const std::string& line);
    void AddSectionLine(const std::string& line, TStringList& list);
    void SQLtoCDSList();
    void FreeAllXDS();
    void CalculateRecordCount();
    int DataSource(const std::string& source);
    void SaveLines(const TStringList& lines, const std::string& path);
    std::string PrintFileContent(const TStringList& lines);
    TGeneralFunctions& gf() const;

    // Values (uDosObject_values.cpp).
    void IndexStoreValues();
    std::string FieldValue(const std::string& name, int row);
    std::string SourceValue(const std::string& name, const std::string& source, int width);
    std::string Aligned(const std::string& value, int width) const;
    // `over` laid over the first characters of `line` (a merge line over a row).
    static std::string Overlay(const std::string& line, const std::string& over);
    void FillTableValues();
    void FillTable(int tableIndex, int rows);
    std::string WithRowMarkers(const std::string& row, int tableIndex) const;

    // Pages (uDosObject_pages.cpp).
    void PreparePages();
    void WriteTable();
    void CopyPages();
    void ReplaceTableLines();
    void LinestobeDeleted();
    void AutoGrowTable();
    void ClosePage(int page);
    void WriteEnd(int pages);
    void ReplaceTotalPageNumber();
    void ReplacePageTotals();
    void WritePageHeader();
    void WritePageFooter();
    void WriteReportFooter();
    void InsertReportHeader(int j);
    void InsertReportFooter(int j);
    void InsertLines(int& j, const TStringList& lines, bool asCommands);
    void AddLines(const TStringList& lines);
    int CommandLineCount() const;

    // Printing (uDosObject_print.cpp).
    std::string CreatePrintFile(int& number);
    std::string fNetworkHost, fNetworkShare;

    // Row values of the transaction by lower-cased name and row, read once per print.
    std::unordered_map<std::string, const TFieldRec*> fStoreValues;
    bool fStoreIndexed = false;
    // The row each data source's cursor stands on, so a table walks its rows once.
    std::vector<int> fCursorRows;
    bool fLackingCharsLogged = false;
};

}  // namespace kv
