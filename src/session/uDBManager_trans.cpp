// Transactions on the session's connection, datasets on request, the settings object
// and session ids of the database manager.
//
//   StartTransaction(name) ──record by name──▶ Connection ──driver──▶ begin
//   statements …  ──▶ Commit(name) │ RollBack(name) in the error path
//   AsOneUnit(savepoint, step) ──none open──▶ start ──step──▶ commit │ rollback
//                              ──caller's open──▶ savepoint ──step──▶ release │ back to it, release
#include <exception>
#include <string>

#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uXDS.h"

namespace kv {

pConnection TDBManager::FindConnection(const std::string& ConnectionName) {
    int index = -1;
    return Connect->GetConnectionRecord(Trim(ConnectionName), index);
}

db::Connection* TDBManager::CurrentDriver() const { return Connection ? Connection->Link() : nullptr; }

bool TDBManager::InTransaction() const {
    const db::Connection* driver = CurrentDriver();
    return driver && driver->Connected() && driver->InTransaction();
}

bool TDBManager::TransactionLost() const {
    const db::Connection* driver = CurrentDriver();
    return driver && !driver->LostTransaction().empty();
}

std::string TDBManager::TransactionState() const { return InTransaction() ? "-1" : "0"; }

void TDBManager::StartTransaction(const std::string& ConnectionName) {
    Trace("Starting Transaction");
    if (gf->KvpLocalDB) return;
    Trace("Start Transaction Status : " + TransactionState());
    // An unknown name leaves the current connection in place for the calls that follow.
    pConnection found = FindConnection(ConnectionName);
    if (!found) {
        ErrorStr = "Invalid project name in StartTransaction.";
        throw Exception(ErrorStr);
    }
    Connection = found;
    for (;;) {
        try {
            if (db::Connection* driver = CurrentDriver()) driver->StartTransaction();
            break;
        } catch (const Exception& e) {
            const std::string message = e.Message();
            LogError("\\uDBManager\\StartTransaction - " + message);
            const bool retry = !gf->IsService && IsConnectionError(message) && Connection->ReConnectToDatabase &&
                               Connection->ReConnectToDatabase();
            if (!retry) throw Exception(message);
        }
    }
    Trace("End of Starting Transaction");
    Trace("Start Transaction Status : " + TransactionState());
}

void TDBManager::Commit(const std::string& Connectionname) {
    Trace("Committing Transaction");
    if (gf->KvpLocalDB) return;
    Trace("Committing Transaction Status : " + TransactionState());
    // Oracle commits even what was begun outside the manager; a transaction the server
    // ended under the caller is reported by the driver's commit.
    if (!(Connection && LowerCase(Connection->DbType) == "oracle") && !InTransaction() && !TransactionLost()) return;
    try {
        pConnection found = FindConnection(Connectionname);
        if (!found) {
            ErrorStr = "Invalid project name in DbAccess.SetProjectName.";
            throw Exception(ErrorStr);
        }
        Connection = found;
        if (db::Connection* driver = CurrentDriver()) driver->Commit();
    } catch (const Exception& e) {
        LogError("\\uDBManager\\Commit - " + e.Message());
        LogError("\\uDBManager\\Commit - " + TransactionState());
        throw Exception(e.Message());
    }
    Trace("End of Committing Transaction");
    Trace("Committing Transaction Status : " + TransactionState());
}

void TDBManager::RollBack(const std::string& ConnectionName) {
    Trace("RollBack Transaction");
    if (gf->KvpLocalDB) return;
    Trace("RollBack Transaction Status : " + TransactionState());
    pConnection found = FindConnection(ConnectionName);
    if (!found) return;
    Connection = found;
    // A transaction the server ended is over on both sides once the caller rolls back.
    if (InTransaction() || TransactionLost()) CurrentDriver()->Rollback();
    Trace("End of RollBack Transaction");
    Trace("RollBack Transaction Status : " + TransactionState());
}

bool TDBManager::AsOneUnit(const std::string& savepoint, const std::function<bool()>& step) {
    if (TransactionLost()) db::RaiseIfTransactionLost(*CurrentDriver());
    if (InTransaction()) return db::RunBehindSavepoint(*CurrentDriver(), savepoint, step);
    const std::string name = Connection->ConnectionName;
    StartTransaction(name);
    bool kept = false;
    try {
        kept = step();
    } catch (...) {
        try {
            RollBack(name);
        } catch (const std::exception&) {
            // the unit's own failure is the one the caller must see
        }
        throw;
    }
    if (kept) Commit(name);
    else RollBack(name);
    return kept;
}

TDateTime TDBManager::LocalServerDateTime() const {
    const TDateTime now = gf->Clock();
    try {
        const std::string kind = Connection ? Connection->DbType : gf->dbase;
        return StrToDateTime(gf->ConvertToDBDateTime(kind, now), gf->FormatSettings);
    } catch (const Exception&) {
        return now;
    }
}

std::unique_ptr<TXDS> TDBManager::GetXDS(std::unique_ptr<TXDS> x) {
    if (x) return x;
    return std::make_unique<TXDS>("xds" + FloatToStr(gf->GenerateNumber(), gf->FormatSettings), Connection, gf);
}

std::unique_ptr<TXDS> TDBManager::GetData(std::unique_ptr<TXDS> x, const std::string& table, const std::string& where) {
    if (x) x->close();
    else x = GetXDS();
    x->SetCDSName("DBManager_GetData_" + table + "_" + where);
    x->SetSqlText("select * from " + table + " where " + where);
    return x;
}

void TDBManager::Setmygf(TGeneralFunctions* value) {
    if (value == gf) return;
    gf = value;
    // The server-time dataset keeps writing its trace through the settings in use.
    if (wdt) wdt->gf = value;
    fOwnedGf.reset();
}

std::string TDBManager::CreateSessionId() const {
    int year, month, day, hour, minute, second, millisecond;
    DecodeDateTime(gf->Clock(), year, month, day, hour, minute, second, millisecond);
    std::string id = gf->username + IntToStr(year);
    for (int part : {month, day, hour, minute, second}) id += gf->LeftPad(IntToStr(part), 2, '0');
    return id + gf->LeftPad(IntToStr(millisecond), 3, '0');
}

}  // namespace kv
