// src/platform/report/ReportTemplate.h
//
// The report-template engine: a template file (".fr3", XML written by hand, see the
// README) becomes a tree of report objects; preparing it walks its bands over their
// data sets and lays the views out on pages; the prepared pages go to a file (".fp3"),
// to an export filter (ReportExport.h) or to the printer.
//
//   .fr3 ──LoadFromFile──▶ objects: pages ─▶ bands ─▶ views;  queries, data pages
//   queries ──OpenQuery (the owner runs the SQL with its parameters)──▶ rows
//   bands × rows ──PrepareReport(clear)──▶ PreparedPage[] ──SavePreparedPages──▶ .fp3
//                                                       └──Export(filter) / Print──▶ file / queue
//
// A report never reaches a database itself: the owner answers OpenQuery for the query
// components (both kinds), so a template runs wherever its owner's session runs.
// Failures a template author causes go to `Errors` as text, as the report designer's
// engine reports them; nothing here is process-wide. One report serves one thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/print/Printer.h"

namespace kv::report {

enum class ObjectKind {
    ReportPage, DataPage, MasterData, DetailData, Memo, Picture, Barcode, Rich, DbxQuery, AdoQuery
};

// A query parameter: a non-empty expression means the template computes the value.
struct QueryParam {
    std::string name, expression;
    std::string dataType = "string";  // string, widestring, integer, float, datetime
    std::string value;
};

// Rows of named columns, as texts; a filter "field='value'" hides the other rows.
class DataSet {
public:
    std::string name, userName;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string filter;

    int ColumnIndex(const std::string& column) const;  // ignoring case; -1 when missing
    // The rows the filter lets through, as indexes.
    std::vector<int> VisibleRows() const;
    std::string Value(int row, const std::string& column) const;
};

struct ReportObject {
    ObjectKind kind = ObjectKind::Memo;
    std::string name, userName;
    // Bands and views: the data set they are bound to, by name and once resolved.
    std::string dataSetName;
    DataSet* dataSet = nullptr;
    double left = 0, top = 0, width = 0, height = 0;  // points, inside the parent
    std::string text, dataField;  // views; a memo's text holds [set."field"] references
    double fontSize = 10;
    bool bold = false;
    std::string file;         // picture views: an image file
    std::string barcodeType;  // barcode views: "code128" (default), "code39", "ean13", "qr"
    std::string sql;          // queries: the text run; `loadedSql` the text as the template holds it
    std::string loadedSql;
    std::vector<QueryParam> params;
    DataSet result;           // queries: the rows OpenQuery gave
    ReportObject* parent = nullptr;
    std::vector<ReportObject*> children;

    bool IsQuery() const { return kind == ObjectKind::DbxQuery || kind == ObjectKind::AdoQuery; }
    bool IsBand() const { return kind == ObjectKind::MasterData || kind == ObjectKind::DetailData; }
    bool IsView() const {
        return kind == ObjectKind::Memo || kind == ObjectKind::Picture || kind == ObjectKind::Barcode ||
               kind == ObjectKind::Rich;
    }
};

struct PreparedItem {
    enum class Kind { Text, Picture, Barcode } kind = Kind::Text;
    double x = 0, y = 0, width = 0, height = 0;  // points from the page's top-left corner
    std::string text;  // a barcode's data
    double fontSize = 10;
    bool bold = false;
    std::string file, barcodeType;
};

struct PreparedPage {
    double width = 595, height = 842;
    std::vector<PreparedItem> items;
};

class ExportFilter;

// The buttons a preview of the prepared report offers.
enum PreviewButton : unsigned {
    pbPrint = 1, pbLoad = 2, pbSave = 4, pbExport = 8, pbZoom = 16, pbFind = 32, pbOutline = 64,
    pbPageSetup = 128, pbTools = 256, pbEdit = 512, pbNavigator = 1024, pbExportQuick = 2048
};

class Report {
public:
    Report() = default;
    ~Report();  // removes the page cache file
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Engine options: failures only reach Errors (never a dialog); prepared pages are
    // kept in a work file of the report while it lives rather than in memory.
    bool SilentMode = true, UseFileCache = true;
    std::vector<std::string> Errors;
    std::string ErrorText() const;  // the errors, one a line

    // Runs a query component: fills its `result` from its SQL text and parameters. A
    // failure raises; the prepare reports it as an error.
    std::function<void(ReportObject& query)> OpenQuery;

    // Replaces the template; false (with the reason in Errors) when the file is missing or
    // is no template. The data sets added by the owner go with the old template.
    bool LoadFromFile(const std::string& path);

    // Every object of the template in document order (queries among them).
    std::vector<ReportObject*> AllObjects() const;
    ReportObject* FindObject(const std::string& name) const;  // ignoring case
    // Frees a query or view of the template (its children go with it).
    void RemoveObject(ReportObject* object);

    // Data sets the owner adds; bands and views find them by name, as they find queries.
    DataSet* AddDataSet(std::unique_ptr<DataSet> set);
    DataSet* FindDataSet(const std::string& name) const;  // ignoring case; queries included
    std::vector<DataSet*> DataSets() const;

    // Opens the queries and lays the pages out; `clear` drops the pages prepared before.
    // False when something failed (see Errors).
    bool PrepareReport(bool clear);
    int PageCount() const { return fPageCount; }
    // The prepared pages one by one, read back from the work file when cached.
    void ForEachPage(const std::function<void(const PreparedPage&)>& visit) const;

    // The prepared pages as an ".fp3" file (XML); EInOutError when it cannot be written.
    void SavePreparedPages(const std::string& path) const;
    // Exports the prepared pages with the filter to its DefaultPath + FileName.
    void Export(ExportFilter& filter) const;
    // Prints the prepared pages as PDF on the printer's queue; answers the job id. The
    // dialog flag is kept for the owner (no dialog exists here).
    bool PrintShowDialog = true;
    std::string Print(const print::PrinterSettings& printer,
                      const print::CommandRunner& run = os::RunAndCapture) const;
    // A preview: no window here; the count and the buttons tell what was asked for.
    unsigned PreviewButtons = 0;
    int PreviewsShown = 0;
    void ShowPreparedReport() { ++PreviewsShown; }

private:
    ReportObject* Add(ObjectKind kind, ReportObject* parent);
    void ReadObject(const pugi::xml_node& node, ReportObject* parent);
    DataSet* BoundSet(ReportObject& object) const;
    void StorePage(PreparedPage& page);

    std::vector<std::unique_ptr<ReportObject>> fObjects;
    std::vector<std::unique_ptr<DataSet>> fDataSets;
    std::vector<PreparedPage> fPages;  // in memory when not cached
    std::string fCacheFile;
    int fPageCount = 0;
};

// The views of a memo's text filled from the current rows: "[set."field"]" and
// "[set.field]" give the value of the row in hand of that data set, other brackets stay.
std::string ExpandMemoText(const std::string& text,
                           const std::function<bool(const std::string& set, const std::string& field,
                                                    std::string& value)>& valueOf);

}  // namespace kv::report
