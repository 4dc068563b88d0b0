// src/reportdefs/uCreateIview.h
//
// `TCreateIview` makes a report from four texts: its name, its caption, its SQL text
// and its parameter text ("fromdt=d,cust=c": a name, "=" and a type letter per item).
//
//   property sheet (TiViewXML) ─ templates ─▶ nodes of a scratch or stored document
//   SQL text ──query rule──▶ describe (prepared, never run) ──▶ the result columns
//
//   CreateIview ── one unit ──▶ dwb_iviewmain, dwb_IVIEWCOMPS, dwb_iviewbuttons (new report)
//                               dwb_iviewsql (new, or its text brought up to date)
//                               dwb_iviewparams, dwb_iviewcols (added and removed, "Task1")
//   CreateIviewXML ─────────────▶ the stored definition, gaining nodes only ─▶ one unit:
//                               dependencies ▶ SetStructure "iviews" ▶ access rows and page
//                               of a new report ▶ the copy into the IVIEW… tables
//
// The SQL text is only described, never run: a text that is no single query (a
// statement, SELECT … INTO, several statements) is refused, so describing a report
// cannot change data. Parameter and column names become element names, so a name
// that is no XML name ends the call. Each step logs its failure under its own name
// and raises it again, so a failure leaves one error line per step it passes through.
// A failure of either call leaves nothing stored. One object serves one call.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/db/Describe.h"
#include "platform/rtl/StringList.h"
#include "reportdefs/uIViewCodes.h"

namespace kv {

class TGeneralFunctions;
class TKvProvider;
class TXDS;

class TCreateIview {
public:
    explicit TCreateIview(TKvProvider* Kvp);
    virtual ~TCreateIview();
    TCreateIview(const TCreateIview&) = delete;
    TCreateIview& operator=(const TCreateIview&) = delete;

    // Creates or updates the report's designer rows; "" after success, else the message.
    std::string CreateIview(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                            const std::string& paramtext);
    // Builds and saves the report's definition document; `defPage` "t" or "true" (any
    // case) asks for a menu page for a report that had no definition.
    std::string CreateIviewXML(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                               const std::string& paramtext, const std::string& defPage);

    // "Numeric", "Date/Time" or "Character" for a result column, by the server's own type.
    static std::string ColumnTypeWord(db::Backend backend, const db::ServerType& type);
    // The SQL text without its "{dynamicFilter…}" placeholders; "Invalid SQL" for one
    // that is not closed.
    static std::string ChangeSQLForDynamicFilter(const std::string& sql);

private:
    // ---- Building the nodes (uCreateIview.cpp)
    void LoadIViewPropsXML();
    void AddDefProps(const std::string& kind, pugi::xml_node node);
    void AddIviewNode();
    void AddCompNode();
    void defualtbtnadd(pugi::xml_node node);
    void AddSqlNode(const std::string& sqltext);
    pugi::xml_node AddParamNode(const std::string& name, const std::string& type, int ord);
    pugi::xml_node AddColumnNode(const db::DescribedColumn& column);
    std::vector<db::DescribedColumn> DescribeResult();
    void ExecuteIviewSQL();
    void ParseParamText(const std::string& paramtext);

    // ---- The designer rows (uCreateIview_rows.cpp)
    void StoreIviewDetails();
    bool IviewExists(const std::string& name);
    void StoreDefaultButtons();
    void StoreCompsDetails(pugi::xml_node node);
    void StoreSqlDetails(const std::string& sqltext);
    bool SqlExists();
    void StoreParams(const std::string& paramtext);
    void LoadParams();
    void StoreParamDetails(pugi::xml_node node);
    void RemoveDeletedParams();
    void StoreQueryCols();
    void LoadColumns();
    void StoreColDetails(pugi::xml_node node, int ordno);
    void RemoveDeletedCols();
    // Deletes the stored rows of query "Task1" on `stored` whose name `listed` does not know.
    void RemoveGone(TXDS& stored, const std::string& table, const std::string& nameColumn,
                    const std::function<bool(const std::string&)>& listed);
    // Submits `row`, the id and the audit columns of a new row, and writes it.
    void WriteDesignerRow(const std::string& table, const TIViewRow& row, const std::string& where);

    // ---- The definition document (uCreateIview_xml.cpp)
    void AddParamNodes(const std::string& paramtext);
    void AddColumnNodes();
    void StoreDependencies();
    void SaveIview(const std::string& defPage);

    // Runs `step` under the name `method`: on failure the error line, the trace line
    // and the message raised again. `begins` picks " module begins" for the entry line.
    void Guarded(const std::string& method, bool begins, const std::function<void()>& step);
    void LogError(const std::string& method, const std::string& message) const;
    void Trace(const std::string& line) const;
    TGeneralFunctions& gf() const;
    std::string Q(const std::string& value) const;  // a quoted literal of the session's kind
    std::string TypeLetterOf(const std::string& name) const;

    TKvProvider* Kvpro;
    std::unique_ptr<pugi::xml_document> pxml;
    pugi::xml_document vxml;
    pugi::xml_node penode;
    pugi::xml_node venode;
    std::string iViewName;
    std::string iViewCap;
    TStringList ParamList;
    std::unique_ptr<TXDS> vxds;
    std::unique_ptr<TXDS> cxds;
    std::unique_ptr<TXDS> qxds;
    std::vector<db::DescribedColumn> resultColumns;  // of the report SQL, as described
    bool wNewIview = false;
    int RecCount = 0;
};

}  // namespace kv
