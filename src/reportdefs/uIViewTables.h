// src/reportdefs/uIViewTables.h
//
// `TIViewTables` keeps the report-definition tables (IVIEWMAIN … IVIEWHYPPARVAL) in
// step with the stored report definitions, or stores a definition as designer
// transactions ("ad_ia" … "ad_ih") over the DWB_ tables.
//
//   InsertIntoIViewTables (enode) ──one unit──▶ DeleteRecordsInIviewTables
//                                              ▶ main, columns, subtotals, comps + buttons,
//                                                parameters, SQL, hyperlinks + link parameters
//   UpdateIViewTables ──every name of "iviews"──▶ GetStructure ──▶ the same, one unit each
//   ForDWB: InsertIntoDWBIViewTables ──one unit──▶ DeleteFromDWBTbl ▶ Save…Trans (TDbCall)
//
// Rows come from TIViewCodes and are written with the dataset's add-or-edit, keyed by
// conditions whose values go through the session's quoting helper. "One unit" is the
// report: a transaction of its own when none is open, else a savepoint inside the
// caller's, which a failure rolls back before it reaches the caller. Inside a unit each
// row (each hyperlinks element, each delete) has its own guard: its failure is
// reported and the next one written. A failure that lost the caller's transaction (a
// deadlock's victim on MariaDB) passes every guard and ends the loop over the reports:
// what came after it would be written on its own. Failures go to the error log
// ("\uIViewTables\"), the trace and the object's log file (TIViewLogFile).
//
// One object serves one operation on its creator's thread and session.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "reportdefs/uIViewCodes.h"
#include "reportdefs/uIViewLogFile.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

class TDbCall;
class TGeneralFunctions;

class TIViewTables {
public:
    explicit TIViewTables(TKvProvider* kvp);
    ~TIViewTables();
    TIViewTables(const TIViewTables&) = delete;
    TIViewTables& operator=(const TIViewTables&) = delete;

    // Replaces the rows of the report whose root is `enode`. An error that ends the
    // report (no comps, an error outside the row guards) rolls the report back, goes
    // to ErrorMsg and is raised again.
    void InsertIntoIViewTables();
    // Rewrites the rows of every stored report; a failing report is rolled back, its
    // error kept in ErrorMsg, and the next one written, unless it lost the caller's
    // transaction: that is raised.
    void UpdateIViewTables();
    void DeleteRecordsInIviewTables();

    void InsertIntoIViewMainTable();
    void InsertIntoIViewColsTable();
    void InsertIntoIviewSubTotalsTable();
    void InsertIntoIviewButtonsTable();
    void InsertIntoIviewCompsTable(pugi::xml_node comps);
    void InsertIntoIviewParamsTable();
    void InsertIntoIviewSqlTable();
    void InsertIntoIviewHyperlinksTable();
    void InsertIntoIviewHypParValTable(const std::string& name, const std::string& link, pugi::xml_node hyperlink);

    // ---- Designer transactions (uIViewTables_dwb.cpp)
    // ErrorMsg: "" on success, else the error after the rollback. Inside a caller's
    // transaction the error is raised again as well.
    void InsertIntoDWBIViewTables();
    void DeleteFromDWBTbl();
    void CreateTransCall(const std::string& transid);
    void SaveIviewTrans();
    void SaveSqlTrans();
    void SaveParamTrans();
    void SaveColsTrans();
    void SaveCompsTrans(pugi::xml_node comps);
    void SaveButtonTrans();
    void SaveSubTotalsTrans();
    void SaveHypeLinkTrans();
    // The caption of the form ("t"), report ("i") or page (any other letter) named by
    // the rest of `name`; "" when there is none.
    std::string GetStructCaption(const std::string& name);

    pugi::xml_node enode;
    // Shows the progress of UpdateIViewTables when bound.
    std::function<void(const std::string&)> pnlBtm;
    std::string iname;
    std::string ErrorMsg;
    bool ForDWB = false;
    // The log file's name ("" when none could be opened).
    const std::string& LogFileName() const { return ErrorFile.Name(); }

private:
    TGeneralFunctions& gf() const;
    std::string Q(const std::string& value) const;  // a quoted literal of the session's kind
    void Report(const std::string& method, const std::string& message);
    // Runs `step`; a failure is reported under `method` and answered as its text, or
    // raised again where it lost the caller's transaction.
    std::string Guarded(const std::string& method, const std::function<void()>& step);
    // `step` as one unit of the database: see the header.
    void AsOneUnit(const std::function<void()>& step);
    void WriteReport();
    void WriteRow(TXDS& ds, const TIViewRow& row, const std::string& table, const std::string& where);
    // The children of the root with one of `cats`, each written by `write` (element,
    // 1-based position) under the guard of `method`.
    void WriteEach(const std::string& method, std::initializer_list<const char*> cats,
                   const std::function<void(pugi::xml_node, int)>& write);
    pugi::xml_node Comps() const;
    void OpenReader(const std::string& sql);  // ixds on a query

    // One designer transaction kind: each row of `rows` is submitted, validated and saved.
    using TSaveRow = std::function<void(const TIViewRow&)>;
    using TTransRows = std::function<void(const TSaveRow& save)>;
    void SaveTransKind(const std::string& method, const std::string& transid, const TTransRows& rows);
    void SaveRecord(const TIViewRow& row);

    TKvProvider* kvpro;
    std::unique_ptr<TXDS> cxds, ixds, Sxds;
    std::string icaption;
    std::string errorstr;
    TXmlDocument document;  // the definition in hand during UpdateIViewTables
    TIViewLogFile ErrorFile;
    std::unique_ptr<TDbCall> TransCall;  // the designer transaction in work
};

}  // namespace kv
