// src/session/uXDS.h
//
// `TXDS`, the one dataset through which the system runs SQL: one SQL text with its
// ":name" parameters, open / execsql / close, the row walk and field and parameter
// access by name, over the connection record of its session.
//
//   caller ──SqlText, parambyname──▶ TXDS ──slots bound per backend──▶ query object
//                                     │      ado: Ado (ODBC)   dbx: Dbx (libpq, MariaDB)
//                                     │      buffered: CDS loaded from Ado / Dbx
//          ◀──eof/next/fieldbyname────┘
//   failures ──▶ error log ("\uXDS\open - …"), trace, and the reconnect of the record
//
// Every public operation calls the routine bound to its slot, so callers never ask
// which backend serves them. The one field accessor and the one parameter accessor
// are refilled by each fieldbyname / parambyname. One dataset serves one thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/db/Query.h"
#include "platform/rtl/StringList.h"
#include "session/uConnect.h"
#include "session/uGeneralFunctions.h"

namespace kv {

using TXSetValue = std::function<void(const std::string& Name, const std::string& Value)>;
using TUpdateChanges = std::function<void(const std::string& SqlText)>;

// What the field and the parameter accessor share: a name and its value as text.
class TXValue {
public:
    TGeneralFunctions* gf = nullptr;
    pConnection Connection = nullptr;
    std::string name;
    std::string value;
    TXSetValue XSetValue;
};

class TXField : public TXValue {
public:
    db::ColumnType DataType = db::ColumnType::Text;
    int DataSize = 0;
};

class TXParam : public TXValue {
public:
    db::Value::Type DataType = db::Value::Type::Null;
};

class TXDS {
public:
    using TXOpen = void (TXDS::*)();
    using TXEof = bool (TXDS::*)();
    using TXFieldByName = TXField* (TXDS::*)(const std::string&);
    using TXParamByName = TXParam* (TXDS::*)(const std::string&);

    // Raises "Database connection not established. …" when `c` is none.
    TXDS(const std::string& SName, pConnection c, TGeneralFunctions* gfun);
    ~TXDS();
    TXDS(const TXDS&) = delete;
    TXDS& operator=(const TXDS&) = delete;

    const std::string& Name() const { return fName; }
    bool buffered() const { return fcds; }
    void Setbuffered(bool Value);

    std::string SqlText() const;
    void SetSqlText(const std::string& s);
    TStringList SQL() const;
    void SetSQL(const TStringList& s);
    bool Active() const;
    // A text as this backend writes it into SQL: single-quoted with inner quotes doubled on
    // ADO connections, unchanged on dbExpress ones.
    std::string Quote(const std::string& TableName) const;

    void open();
    void execsql();
    void close();
    bool eof() { return (this->*xeof)(); }
    bool isempty() { return (this->*xisempty)(); }
    void first() { (this->*xfirst)(); }
    void next() { (this->*xnext)(); }
    TXField* fieldbyname(const std::string& s);
    TXField* findfield(const std::string& s);
    TXParam* parambyname(const std::string& s);

    // Slots, bound by the constructor and by Setbuffered.
    TXFieldByName XFieldByName = nullptr;
    TXParamByName XParamByName = nullptr;
    TXOpen XOpen = nullptr, XClose = nullptr, xexecsql = nullptr, xfirst = nullptr, xnext = nullptr;
    TXEof xeof = nullptr, xisempty = nullptr;
    TXFieldByName XFindField = nullptr;

    std::string kvp_dateparams = ",";
    TGeneralFunctions* gf;
    pConnection Connection;
    std::unique_ptr<db::Query> Dbx;  // driver "dbx"
    std::unique_ptr<db::Query> Ado;  // driver "ado"
    std::unique_ptr<db::Query> CDS;  // the buffered copy; callers set its SQL before open
    std::string CDSName;
    int Tag = 0;
    TUpdateChanges UpdateChanges;

private:
    db::Query& Q() const;  // the query of the backend: Ado or Dbx
    void Trace(const std::string& line) const;
    void LogError(const std::string& routine, const std::string& message) const;
    bool ReConnect() const;
    // A failure that may have cost the connection: its text reads so, or the driver
    // reports its connection down (whatever the text says).
    bool ConnectionLost(const std::string& message) const;
    // Runs `step` under the PostgreSQL rule: "savepoint a" before it inside a transaction,
    // "rollback to a" after its failure; the failure goes on unchanged.
    void UnderSavepoint(const std::function<void()>& step) const;
    void CheckCrossDate();
    // Inside the handler of a failure of the buffered copy: raises it again unless it is a
    // lost connection that the record reconnects, after which the caller tries once more;
    // `reconnects` counts the reconnects of this call so far.
    void ReconnectBufferedOrRethrow(const std::string& message, int reconnects);
    void RunUpdateChanges(const std::string& sql) const;
    // The text with its table names lower-cased when the server asks for that (MySQL's
    // lower_case_table_names): after " from " for queries, by statement kind for the rest.
    std::string LowerTableNames(const std::string& sql, bool byStatementKind) const;

    void aopen();
    void dopen();
    void aexecsql();
    void dexecsql();
    void qclose();
    void copen();
    void cexecsql();
    void cclose();
    void LoadCds(bool underSavepoint);
    bool qeof();
    bool qisempty();
    void qfirst();
    void qnext();
    TXField* qfieldbyname(const std::string& s);
    TXField* qfindfield(const std::string& s);
    TXParam* qparambyname(const std::string& s);

    std::string fName;
    bool fcds = false;
    std::unique_ptr<TXField> xfield;
    std::unique_ptr<TXParam> XParam;
};

// Whether a failure text reads as a lost database connection.
bool IsConnectionError(const std::string& message);

}  // namespace kv
