// src/session/uConnect.h
//
// The connection registry of one session, `TPConnect`: it reads the connections
// file "kvapps.xml" of the current folder and keeps the connection records through
// which every dataset of the session reaches its database.
//
//   kvapps.xml ──AddConnection(name)──▶ TConnection (settings of <name>, an unopened
//                                        driver object: dbx = PostgreSQL/MySQL/Oracle,
//                                        ado = ODBC)
//   database manager ──opens──▶ record.dbx / record.ado ◀──runs SQL── datasets
//
// An unreadable connections file at construction is reported through the ui layer's
// message policy and ends the program after its start-up step; each later read
// raises its error to the caller. One registry per session: nothing is locked.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"

namespace kv {

// The dbExpress queries of the datasets made on a connection, so that all of them can be
// closed at once. Each dataset shares the list with its record, since a dataset may be
// freed after the record; datasets of one record may be made and freed on different
// threads, so the list is locked.
class TOpenQueries {
public:
    void Add(db::Query* query);
    void Remove(db::Query* query);
    void CloseAll();

private:
    std::mutex fLock;
    std::vector<db::Query*> fQueries;  // lent by their datasets, which remove them when freed
};

struct TConnection {
    std::string ConnectionName;
    std::string ProjectName;  // the database user text ("dbuser")
    std::string DbType;       // "oracle", "ms sql", "mysql", "mariadb", "postgre", "access"
    std::string Driver;       // "dbx" or "ado"; empty in a local data-store session
    std::string DbName;       // connect string, host or data source ("dbcon")
    std::string PWord;        // the "pwd" element as read
    std::string MsDBverno;
    std::string DbPwd;        // the password the Oracle connect used
    std::string DBDriver;
    std::string URL;
    int ConnectNo = -1;
    int SiteNo = 0;
    int dbtimeout = 0;
    std::int64_t LastNo = 0;  // the slot's running counter: the counter of the next record id
    // The counter the slot's row holds: every counter below it may have been handed out,
    // so a session that takes the slot later goes on from there.
    std::int64_t ReservedNo = 0;
    // How many counters one write of the slot's row reserves. One keeps the row at the
    // next counter; a bulk writer raises it to save a write per record, and the unused
    // rest of its last block is skipped, never handed out twice.
    int IdBlock = 1;
    std::unique_ptr<db::Connection> dbx;
    std::unique_ptr<db::Connection> ado;
    std::shared_ptr<TOpenQueries> DbxQueries = std::make_shared<TOpenQueries>();  // of the datasets on dbx
    // The driver object the record's driver created (at most one of dbx and ado is set).
    db::Connection* Link() const { return dbx ? dbx.get() : ado.get(); }
    std::function<bool()> ReConnectToDatabase;
    std::function<TDateTime()> ServerDateTime;
    // The next record id of this record's connection slot.
    std::function<std::int64_t()> GenId;
};
using pConnection = TConnection*;

class TPConnect {
public:
    TPConnect();
    ~TPConnect();
    TPConnect(const TPConnect&) = delete;
    TPConnect& operator=(const TPConnect&) = delete;

    void AddConnection(const std::string& ConnectionName);
    void RemoteConnect(const std::string& ConnectionName);
    pConnection GetConnectionRecord(const std::string& ConnectionName, int& Index);
    void RemoveConnection(const std::string& ConnectionName);
    // Whether the connections document (or the handed-in element) holds the named connection.
    bool Defines(const std::string& ConnectionName);

    pConnection Connection = nullptr;
    std::vector<std::unique_ptr<TConnection>> Connections;
    std::string ErrorStr;
    pugi::xml_document xml;
    const pugi::xml_document* conXML = nullptr;  // lent by the caller
    std::function<bool()> ReConnectToDatabase;
    int dbtimeout = 0;
    std::function<TDateTime()> ServerDateTime;
    // Bound by the database manager; each new record gets it for itself as its GenId.
    std::function<std::int64_t(pConnection)> GenId;
    bool KvpLocalDB = false;

private:
    std::string Path() const;
    pugi::xml_node ConnectionElement(const std::string& ConnectionName);
    std::unique_ptr<TConnection> NewRecord(const std::string& ConnectionName, pugi::xml_node element) const;
    void CreateConnectionObject(TConnection& record);

    std::string KVAPPS = "kvapps.xml";
};

}  // namespace kv
