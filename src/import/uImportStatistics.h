// src/import/uImportStatistics.h
//
// The two statistics tables of the readers that post through the transaction engine:
// one "importdatadetails" row per run and one "importdataexceptions" row per failing
// transaction. Both are created on first use with the text of the connection's kind.
//
//   PrepareImportDetails ──RequireTables (raises)──▶ InsertDetails ──▶ row (errors traced)
//   failure report ──InsertException──▶ RequireTable (raises) ──▶ row (errors traced)
//   end of run ──UpdateDetails──▶ recordcount, success (errors traced)
//
// The kind is the connection record's DbType, so a MariaDB project, whose record reads
// "mysql", gets the MySQL texts and the column "inptfile". A text value is cut to its
// column's width: a long message shortens its row instead of losing it.
#pragma once
#include <string>

#include "platform/rtl/DateTime.h"

namespace kv {

class TKvProvider;
class TGeneralFunctions;

// The values of a run's "importdatadetails" row.
struct TImportDetailsRow {
    std::string Structname;
    std::string Recordid;  // decimal text
    int Recordcount = 0;
    std::string Paramdetails, Filename;
    int Success = 0;
    std::string ID, Mapfields;
    int Infile = 0;
};

class TImportStatistics {
public:
    explicit TImportStatistics(TKvProvider& kvp);

    // The CREATE TABLE texts of a database kind; empty for a kind that has none.
    static std::string DetailsTableText(const std::string& kind);
    static std::string ExceptionsTableText(const std::string& kind);

    // Create a missing table; the database's error (or a kind without a text) is raised.
    void RequireDetailsTable();
    void RequireExceptionsTable();

    // Row writers: their errors go to the trace only.
    void InsertDetails(const TImportDetailsRow& row);
    void InsertException(int recordno, const std::string& message, const std::string& id);
    void UpdateDetails(const std::string& id, int recordcount, int success);

private:
    TGeneralFunctions& gf() const;
    std::string Kind() const;
    void RequireTable(const std::string& table, const std::string& createText);
    std::string ServerTimeText() const;
    void TraceError(const std::string& message) const;

    TKvProvider& fKvp;
};

}  // namespace kv
