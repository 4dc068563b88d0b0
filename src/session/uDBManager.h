// src/session/uDBManager.h
//
// `TDBManager`, a session's connection to its project database. It owns the
// session's settings object and connection registry, connects to the project
// named on the command line with the routine of its database kind, and writes
// the SQL dialect of that kind into the settings object, from which the rest of
// the system composes kind-neutral SQL.
//
//   ConnectToDatabase(project)
//     ──▶ registry.AddConnection (kvapps.xml) ──▶ dialect ──▶ kind's connect routine
//     ──▶ server time (wdt) ──▶ connection slot ──▶ application defaults
//
//   Gen_id(c) ──▶ site number · slot number · check digit · counter ──▶ CONNECTINFO row
//
// Passwords: the login password comes from the user's ".pwd" file, the stored
// "pwd" element or the default-password setting; it is never written to the trace
// or the error log, and the MS SQL connection string quotes user and password.
// One manager per session and thread: nothing here is locked.
#pragma once
#include <array>


#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/DateTime.h"
#include "session/uConnect.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

class TDBManager {
public:
    TDBManager();
    ~TDBManager();
    TDBManager(const TDBManager&) = delete;
    TDBManager& operator=(const TDBManager&) = delete;

    bool ConnectToDatabase(const std::string& ConnectionName);
    bool OpenConnection();
    void Disconnect(const std::string& ConnectionName);
    void CloseConnection(pConnection c);
    std::string Get_Password(const std::string& dtid, const std::string& mid) const;
    TDateTime GetServerDateTime();
    // Closes the dbExpress query of every dataset on the connection (driver "dbx");
    // nothing on "ado".
    void CloseAllDS();

    // The ODBC connection string of the last MS SQL connect (it holds the password:
    // never write it to a log).
    std::string MsSqlConnectionString() const;

    // ---- Paging SQL (uDBManager_paging.cpp)
    // The query for the page `gf->pagination_pageno` of `gf->pagination_pagesize` rows, or
    // (findCount) the query counting all rows as "recno". Page 0 leaves the text as it is.
    std::string ChangeSqlForPagination(const std::string& orgSql, bool findCount);

    // ---- Database error messages and reconnect (uDBManager_errors.cpp)
    // The user's message for a database error: an Oracle error of the project's own number
    // range gives its text, a violated constraint or unique index the "kvconstraints" message.
    std::string GetVelmarMsg(const std::string& ErrMsg);
    // One "kverrorlog" row; values are bound and cut to their column widths. Never raises.
    void update_errorlog(const std::string& sname, const std::string& errmsg);
    // Re-opens a lost connection: one attempt at once, each further one only when the ui
    // layer's retry policy answers Retry (never a dialog). False when the connection still
    // answers (nothing was lost) and after Abort, which also asks the program to end.
    bool ReConnectToDatabase();

    // ---- Transactions, datasets and session ids (uDBManager_trans.cpp)
    // One transaction per connection, on the record found by name, which becomes the
    // current `Connection`. A begin that fails raises in every session, so that no
    // statement meant for a transaction (a row claimed "for update") runs outside one.
    void StartTransaction(const std::string& ConnectionName);
    void Commit(const std::string& Connectionname);
    void RollBack(const std::string& ConnectionName);
    bool InTransaction() const;
    // The server ended the caller's transaction under a statement (db::Connection::
    // LostTransaction); Commit then raises, RollBack ends it.
    bool TransactionLost() const;
    // Runs `step` as one unit of work: in a transaction of its own when none is open,
    // else behind the savepoint `savepoint` inside the caller's, which stays open and is
    // never ended here. Kept when `step` answers true; taken back when it answers false
    // or raises (the raised error reaches the caller). Answers what `step` answered.
    // While the caller's transaction is lost it raises that instead (db::RunBehindSavepoint).
    bool AsOneUnit(const std::string& savepoint, const std::function<bool()>& step);
    // `x` when given, else a new dataset of the session, named "xds" and a number; the
    // caller owns what comes back.
    std::unique_ptr<TXDS> GetXDS(std::unique_ptr<TXDS> x = nullptr);
    // A dataset (`x` closed, or a new one) with "select * from table where where", not opened.
    std::unique_ptr<TXDS> GetData(std::unique_ptr<TXDS> x, const std::string& table, const std::string& where);
    TGeneralFunctions* mygf() const { return gf; }
    // Takes `value` as the settings object (lent: the manager no longer frees one).
    void Setmygf(TGeneralFunctions* value);
    std::string CreateSessionId() const;

    // ---- Long values in "blobno" pieces (uDBManager_memo.cpp)
    // A value lives in rows 1..n of its record (the caller's condition `where`, without
    // "blobno"), each holding up to 30000 bytes of it; rows are read " order by blobno" and
    // joined as bytes before anything is taken as text. The caller inserts row 1 first.
    // A write replaces the record's pieces in one transaction (or inside the caller's).
    void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& filename, bool Append = false);
    void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& filename);
    // `Append` counts as true when it is "t" in any case.
    void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& filename, const std::string& Append);
    void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& filename, const char* Append) {
        WriteBlob(fname, table, where, filename, std::string(Append));
    }
    // The whole file in piece 1, whatever HugeBlob says.
    void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& filename, bool HugeBlob);
    // The joined value into the file; a failure logs, removes the file and raises.
    void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                  const std::string& filename);
    void ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                  const std::string& filename);
    // The file ends with the value of the last row, whatever HugeBlob says.
    void ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                  const std::string& filename, bool HugeBlob);
    // The stream is emptied, then receives the joined value. `prmval` is one value or a comma
    // list bound to the condition's parameters in order, `prmtype` one type letter per value
    // ("c" text, "n" number, any other a date and time).
    void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                  const std::string& prmval, const std::string& prmtype, TStringStream& stm);
    // The same with the values already apart, so that a value may hold a comma.
    void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                  const std::vector<std::string>& prmvals, const std::string& prmtype, TStringStream& stm);
    void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                  TStringStream& stm);
    // The whole stream as the record's one piece; nothing is written when the record has no row.
    void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                   TStringStream& stm, bool isblob);
    void WriteCLOB(const std::string& Fieldnm, const std::string& Tablenm, const std::string& Whr,
                   const std::string& FieldVal);

    // ---- Connection slots and record ids
    // The next record id of c, made of its site number, slot and counter; 0 in a local
    // data-store session. A counter that outgrew its digits takes c a fresh slot first.
    std::int64_t Gen_id(pConnection c);
    void SaveToConnectInfo(pConnection c);
    bool Gateclose();
    bool GateOpen();

    // ---- Import and local-dataset configuration
    struct ServerVersion {
        int major = 1, minor = 0;
        auto operator<=>(const ServerVersion&) const = default;
    };
    // The server's major and minor version, {1, 0} when its version text has no "-".
    ServerVersion GetMariadbVersion();
    void LoadKvConfigs();

    std::string ErrorStr;
    std::string dbpwd;
    std::string ErrorCode;
    std::unique_ptr<TPConnect> Connect;
    pConnection Connection = nullptr;
    bool remoteOpen = true;
    const pugi::xml_document* conXML = nullptr;
    TGeneralFunctions* gf;
    TDateTime ServerDateTime = 0;
    bool MsWinAuth = false;
    bool SetDefaultValues = true;
    bool GetServerDT = true;
    bool ForKestoImport = false;

private:
    void Trace(const std::string& line) const;
    // The six settings of a driver object: name, connection, driver, function, library, vendor library.
    void TraceDriverSettings(const std::array<std::string, 6>& values) const;
    void LogError(const std::string& line) const;
    void WriteDialect(const std::string& kind);
    void CheckLoginValues();
    db::Connection& DriverObject(const std::unique_ptr<db::Connection>& object) const;
    std::string LoginPasswordFor(bool serviceRule, const std::string& fileUser);
    std::string DecodeStoredPassword(const std::string& scrambled) const;

    void OracleConnect();
    void MsSqlConnect();
    void MySqlConnect();
    void MariaDbConnect();
    void PostgreConnect();
    void AccessConnect();
    void SetLowerCaseTableNameValue();
    void MyConnectCommon();
    void OpenTimed(db::Connection& object, const db::ConnectSettings& settings);

    std::string MsSqlPagination(const std::string& orgSql, bool findCount, const std::string& first,
                                const std::string& last) const;

    std::string ConstraintName(const std::string& ErrMsg) const;
    bool ConnectionAnswers();
    void ReOpenConnection();

    // Long values in pieces
    void WritePieces(const std::string& fname, const std::string& table, const std::string& where,
                     const std::string& filename, bool isblob, bool keepRows);
    void WriteWhole(const std::string& fname, const std::string& table, const std::string& where,
                    const db::Value& value);
    void ReadPiecesToFile(const std::string& routine, const std::string& fname, const std::string& table,
                          const std::string& where, const std::string& filename, bool memo);
    void ReadPiecesToStream(TXDS& x, const std::string& fname, const std::string& table, TStringStream& stm);
    void AllOrNothing(const std::function<void()>& steps);
    std::string PieceColumn(const std::string& fname, bool castable) const;
    std::string DatasetName(const std::string& name) const;

    // ---- Connection slots
    struct SlotKind;
    bool OracleOpenConnection();
    bool MsSqlOpenConnection();
    bool MySqlOpenConnection();
    bool PostGreOpenConnection();
    bool SequenceOpenConnection(const SlotKind& kind);
    bool SharedOpenConnection();
    int GetOraConnectNo();
    int GetMsSqlConnectNo();
    int GetMySqlConnectNo();
    int GetPgaConnectNo();
    int ConnectNoFrom(const std::string& source, const std::function<int(TXDS&)>& read);
    std::string MissingSlotSource(const SlotKind& kind);
    std::string SearchPathStatement(const std::string& path) const;
    std::string DbTimeValue(TDateTime value) const;  // the kind's date-time value for SQL
    std::unique_ptr<TXDS> cinfo, wtemp;  // the slot row reader; slot updates and the gate

    // ---- Application defaults and local-dataset configuration
    void SetDefaults();
    void ReadAppXML();
    void WriteServiceRequest();
    void SetFinancialYearDate(const std::string& value, TDateTime& field, const std::string& label);
    void LoadLDSConfig();
    void LoadKvImportDefConfig();

    std::unique_ptr<TXDS> wdt;
    std::string LoginUser;
    std::string LoginDatabase;
    std::string LoginPassword;
    std::unique_ptr<TGeneralFunctions> fOwnedGf;  // set while the manager owns `gf`
    std::string pg_DbName;
    std::string pg_SchemaName;

    // ---- Transactions (uDBManager_trans.cpp)
    pConnection FindConnection(const std::string& ConnectionName);
    std::string TransactionState() const;  // "-1" inside a transaction, "0" outside
    db::Connection* CurrentDriver() const;
    TDateTime LocalServerDateTime() const;
};

// The (major, minor) of a server version text such as "10.11.6"; {1, 0} for a text without ".".
TDBManager::ServerVersion MariadbVersionOf(const std::string& vers);

}  // namespace kv
