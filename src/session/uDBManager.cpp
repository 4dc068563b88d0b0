/*
 * Takes a session from a connection name to an open database: the record is registered, the SQL
 * fragments of its kind go into `gf`, the connect routine of that kind opens the driver object,
 * and `wdt` is set up to ask for the server's time. The routines work on the shared `Connection`
 * and the Login values, so one connect must finish before the next begins. OracleConnect reports
 * failure through ErrorStr and the other routines raise; ConnectToDatabase turns both into an
 * exception. Disconnect closes the driver object but leaves the record in the registry.
 */
#include "session/uDBManager.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

// SQL fragments that differ between database kinds. WriteDialect copies them into `gf`, except
// serverTime, which becomes the query of `wdt`.
struct Dialect {
    const char* kind;
    const char* currencytable;
    const char* SQLLower;
    const char* forupdate;
    const char* SqlNull;
    const char* dbdateformat;
    const char* DbDateString;
    const char* serverTime;
};

// A kind must have a row here to get past the check in ConnectToDatabase. A new row also needs its
// own branch there, because the last `else` sends every remaining kind to PostgreConnect.
const Dialect kDialects[] = {
    {"access", "\"currency\"", "lcase", " for update ", "nvl", "dd/mm/yyyy",
     "format(':value', 'dd/mm/yyyy hh:nn:ss')", "Select now() as sdt from dual"},
    {"ms sql", "\"currency\"", "lower", " with(holdlock,rowlock) ", "isnull", "mm/dd/yyyy",
     "CONVERT(VARCHAR(23), ':value', 101)", "SELECT GETDATE()as [sdt]"},
    {"oracle", "currency", "lower", " for update ", "nvl", "dd-mmm-yyyy", "to_date(':value','dd/mm/yyyy hh24:mi:ss')",
     "Select sysdate as sdt from dual"},
    {"mysql", "currency", "lower", " for update ", "ifnull", "YYYY-MM-DD", "date_format(':value', '%Y-%m-%d %T')",
     "Select sysdate() as sdt "},
    {"mariadb", "currency", "lower", " for update ", "ifnull", "YYYY-MM-DD", "date_format(':value', '%Y-%m-%d %T')",
     "Select sysdate() as sdt "},
    {"postgre", "currency", "lower", " for update ", "coalesce", "dd/mm/yyyy",
     "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')", "Select now() as sdt "},
};

// The match is exact, so kinds must already be lower case. Null means unknown; ConnectToDatabase
// tests for it before WriteDialect and the serverTime lookup dereference the result.
const Dialect* FindDialect(const std::string& kind) {
    for (const auto& d : kDialects)
        if (kind == d.kind) return &d;
    return nullptr;
}

// Access has no such query: the empty result makes WriteDialect leave `gf->nullcds` as it was.
std::optional<std::string> NullCds(const std::string& kind) {
    const std::string blanks(101, ' ');
    if (kind == "ms sql") return "select lval from dual with(nolock)";
    if (kind == "oracle") return "select lpad(' ', 250, ' ') LVAL from dual";
    if (kind == "mysql" || kind == "mariadb") return "select '" + blanks + "' as lval from dual";
    if (kind == "postgre") return "select '" + blanks + "'::varchar(250) as lval";
    return std::nullopt;
}

// "sales\main" gives "sales". Without a backslash, find returns npos and substr keeps the whole
// text.
std::string BeforeBackslash(const std::string& text) { return text.substr(0, text.find('\\')); }

// "host:port" or "host"; a port is split off only when all after the last ":" are digits.
void SplitHostPort(const std::string& text, db::ConnectSettings& s) {
    // "db1:3307" becomes host "db1" and port "3307", while "db1:main" stays whole as the host and
    // the port is left unset.
    const auto colon = text.rfind(':');
    if (colon != std::string::npos && IsDigits(text.substr(colon + 1))) {
        s.host = text.substr(0, colon);
        s.port = text.substr(colon + 1);
    } else {
        s.host = text;
    }
}

std::string LocalComputerName() {
    // The buffer is zeroed and one byte longer than the size passed on, so the text is terminated
    // even when a long name is cut off.
    char name[257] = {0};
    return gethostname(name, 256) == 0 ? std::string(name) : std::string();
}

std::string ProviderHint(const std::string& version) {
    if (version == "2008") return " - SQL Server Native Client 10.0 needs to be installed in this system";
    if (version == "2012") return " - SQL Server Native Client 11.0 needs to be installed in this system";
    return " - ODBC Driver for SQL Server needs to bo installed in this system";
}

// Three cases share code -1, so the message text has to tell them apart. An error that matches no
// case comes back as its own trimmed text.
std::string OracleMessage(const db::Error& e) {
    const std::string text = Trim(e.Message());
    if (e.Code() == -1 && text.find("DBX Error:  Error Code:  -1") != std::string::npos)
        return "OCI.dll not compatible with your oracle client";
    if (e.Code() == 22) return "OCI.dll library may be missing from the system path";
    if (e.Code() == -1 && text.find("ORA-12154: TNS:could not resolve the connect identifier specified") !=
                              std::string::npos)
        return "Invalid Host String";
    if (e.Code() == -1 && text.find("ORA-01017: invalid username/password; logon denied") != std::string::npos)
        return "Invalid username/password";
    return text;
}

}  // namespace

TDBManager::TDBManager() : Connect(std::make_unique<TPConnect>()), fOwnedGf(std::make_unique<TGeneralFunctions>()) {
    gf = fOwnedGf.get();
    // These callbacks hold `this` and are copied into each new record, so no record may be used
    // after its manager is gone.
    Connect->ServerDateTime = [this] { return GetServerDateTime(); };
    Connect->ReConnectToDatabase = [this] { return ReConnectToDatabase(); };
    Connect->GenId = [this](pConnection c) { return Gen_id(c); };
}

TDBManager::~TDBManager() {
    const std::pair<std::unique_ptr<TXDS>*, const char*> works[] = {
        {&cinfo, "cinfo free error : "}, {&wtemp, "wtemp free error : "}, {&wdt, "wdt free error : "}};
    for (const auto& [work, label] : works) {
        // A destructor must not let an exception out, so a failed close is only traced and the
        // remaining datasets still get their turn.
        try {
            if (*work) (*work)->close();
        } catch (const Exception& e) {
            Trace(label + e.Message());
        }
        // wtemp stays until the slots are closed: closing an Access slot runs on it.
        if (work != &wtemp) work->reset();
    }
    while (!Connect->Connections.empty()) {
        // The name is copied because RemoveConnection destroys the record that holds it. The order
        // matters too: the slot is closed while the driver object is still open, then the object
        // is closed, then the record goes.
        const std::string name = Connect->Connections.front()->ConnectionName;
        CloseConnection(Connect->Connections.front().get());
        Disconnect(name);
        Connect->RemoveConnection(name);
    }
    wtemp.reset();
}

void TDBManager::Trace(const std::string& line) const {
    if (gf->DoDebug().Msg) gf->DoDebug().Msg(line);
}

void TDBManager::LogError(const std::string& line) const {
    try {
        gf->DoDebug().Log(line);
    } catch (const Exception&) {
        // an error log that cannot be written must not hide the failure being reported
    }
}

std::string TDBManager::Get_Password(const std::string& dtid, const std::string& mid) const {
    return gf->Get_Password(dtid, mid);
}

// ---- Connect step

bool TDBManager::ConnectToDatabase(const std::string& ConnectionName) {
    Trace("ConnectToDatabase starts");
    gf->dbtimetaken = 0;
    // The end of the connect step raises whenever ErrorStr has text, so a message left from an
    // earlier attempt would fail a good connect.
    ErrorStr.clear();
    if (ConnectionName.empty()) return false;
    // This folder is also where LoginPasswordFor looks for the ".pwd" files.
    if (gf->exepath.empty()) gf->exepath = std::filesystem::current_path().string();
    const std::string name = Trim(ConnectionName);
    if (gf->RemoteLogin || gf->KvpLocalDB)
        throw Exception("Remote and local data-store sessions are not available in this program");

    // This must come before Defines, which reads the handed-in element when there is one. Defines
    // in turn must come before AddConnection, which would build a record with empty settings for a
    // name that is not there.
    Connect->conXML = conXML;
    if (!Connect->Defines(name))
        throw Exception("The project \"" + name + "\" is not defined in kvapps.xml");
    Connect->AddConnection(name);
    Connection = Connect->Connection;
    // Taken as a copy: RemoveConnection below destroys the record before the message is built, and
    // MariaDbConnect changes the record's DbType to "mysql" while the later steps still test for
    // "mariadb".
    const std::string kind = Connection->DbType;
    // A record that cannot connect is taken out again, so a bad entry changes nothing.
    if (Connection->Driver != "dbx" && Connection->Driver != "ado") {
        const std::string driver = Connection->DBDriver;
        Connect->RemoveConnection(name);
        Connection = nullptr;
        throw Exception("Improper Driver: the project \"" + name + "\" in kvapps.xml has <driver>" +
                        driver + "</driver>; the values allowed are dbx and ado");
    }
    if (!FindDialect(kind)) {
        Connect->RemoveConnection(name);
        Connection = nullptr;
        throw Exception("The database kind \"" + kind + "\" of the project \"" + name +
                        "\" is not known (oracle, ms sql, mysql, mariadb, postgresql or access)");
    }
    gf->dbase = kind;
    gf->schemaname = Connection->ProjectName;

    wdt = std::make_unique<TXDS>("wdt", Connection, gf);
    wdt->Setbuffered(true);
    WriteDialect(kind);
    if (kind == "access") AccessConnect();
    else if (kind == "ms sql") MsSqlConnect();
    else if (kind == "oracle") OracleConnect();
    else if (kind == "mysql") MySqlConnect();
    else if (kind == "mariadb") MariaDbConnect();
    else PostgreConnect();
    // Needs the open connection, and must come before the next line because it puts its own query
    // into the same dataset.
    if (kind == "mysql" || kind == "mariadb") SetLowerCaseTableNameValue();
    // From here on `wdt` holds the server-time query, which GetServerDateTime opens without
    // setting it again.
    wdt->CDS->SetSql(FindDialect(kind)->serverTime);

    if (ErrorStr.empty() && GetServerDT) ServerDateTime = GetServerDateTime();
    // False does not mean that the connect failed, since failures raise. It is also the result
    // when `remoteOpen` is off and only the connection was made.
    bool result = false;
    if (ErrorStr.empty() && remoteOpen) result = OpenConnection();
    // Raises what OracleConnect left in ErrorStr; the two steps above were skipped for the same
    // reason.
    if (!ErrorStr.empty()) throw Exception(ErrorStr);
    if (SetDefaultValues) SetDefaults();
    Trace("ConnectToDatabase ends");
    return result;
}

void TDBManager::WriteDialect(const std::string& kind) {
    const Dialect& d = *FindDialect(kind);
    gf->currencytable = d.currencytable;
    gf->SQLLower = d.SQLLower;
    gf->forupdate = d.forupdate;
    gf->SqlNull = d.SqlNull;
    gf->dbdateformat = d.dbdateformat;
    gf->DbDateString = d.DbDateString;
    // A date format in the registry replaces the built-in one: "dd/mm/yyyy" makes the fragment
    // to_date(':value','dd/mm/yyyy').
    if (kind == "oracle") {
        const std::string format = gf->GetRegistry("oradatestring");
        if (!format.empty()) gf->DbDateString = "to_date(':value'," + QuotedStr(format) + ")";
    }
    if (auto cds = NullCds(kind)) gf->nullcds = *cds;
}

void TDBManager::CloseAllDS() {
    // Only queries on a dbx connection are kept in the shared list, so with the ado driver this
    // call does nothing.
    if (Connection && Connection->Driver == "dbx") Connection->DbxQueries->CloseAll();
}

TDateTime TDBManager::GetServerDateTime() {
    if (gf->KvpLocalDB && !gf->IsLDSDirectSave && !gf->bIsKvFast) return LocalServerDateTime();
    // A manager handed its connection record instead of connecting has no server-time
    // dataset; its driver still answers the server's time.
    if (!wdt) {
        db::Connection* driver = CurrentDriver();
        if (!driver) throw Exception("No server time: the session is not connected");
        const db::DateTime d = driver->ServerTime();
        // The date counts whole days and the time is a fraction of a day, so the sum is one value;
        // 12:00 adds 0.5.
        return EncodeDate(d.year, d.month, d.day) + EncodeTime(d.hour, d.minute, d.second, d.millisecond);
    }
    for (int attempt = 1;; ++attempt) {
        try {
            wdt->open();
            // The field comes as text, so its day and month order must agree with
            // `gf->ShortDateFormat`.
            const TDateTime value = StrToDateTime(wdt->fieldbyname("sdt")->value, gf->ShortDateFormat);
            wdt->close();
            return value;
        } catch (const Exception& e) {
            LogError("\\uDBManager\\GetServerDateTime - " + e.Message());
            // The query is tried up to ten times without a pause and each failure is logged; the
            // tenth is raised. With RaiseErrOnDBReconnect the first failure is raised at once.
            if (attempt >= 10 || gf->RaiseErrOnDBReconnect) throw;
        }
    }
}

// ---- Login values and passwords

void TDBManager::CheckLoginValues() {
    // The text is kept in ErrorStr as well as raised. The project name is tested first, so when
    // both values are empty only that one is reported.
    if (Connection->ProjectName.empty()) ErrorStr = "Improper Project Name";
    else if (Connection->DbName.empty()) ErrorStr = "Improper Database Name";
    if (!ErrorStr.empty()) throw Exception(ErrorStr);
}

db::Connection& TDBManager::DriverObject(const std::unique_ptr<db::Connection>& object) const {
    // The object is null when kind and driver do not fit together. "ms sql" with "dbx" gets no
    // backend, and "oracle" with "ado" fills ado while OracleConnect asks for dbx.
    if (!object)
        throw Exception("The project \"" + Connection->ConnectionName + "\" of kind \"" + Connection->DbType +
                        "\" cannot be reached through the driver \"" + Connection->Driver + "\"");
    return *object;
}

std::string TDBManager::DecodeStoredPassword(const std::string& scrambled) const {
    std::string dtid, mid;
    // The message names LoginUser, so the connect routines set it before they ask for the
    // password.
    if (!gf->SplitScrambledPassword(scrambled, dtid, mid))
        throw Exception("The stored password of \"" + LoginUser + "\" is not in the scrambled form");
    return Get_Password(dtid, mid);
}

// The login password by the stored-password rules. `serviceRule`: the kind follows the
// service rule in a service session (every kind but PostgreSQL); `fileUser` names the ".pwd" file.
std::string TDBManager::LoginPasswordFor(bool serviceRule, const std::string& fileUser) {
    // The first rule that fits decides. In this mode the "pwd" text is used as it stands, without
    // decoding and without a look at any file.
    if (gf->dbmflag == "kvpman") return Connection->PWord;
    const std::filesystem::path file = std::filesystem::path(gf->exepath) / (fileUser + ".pwd");
    auto readFile = [&file] {
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        // Trimming drops a line break at the end of the file, which would otherwise count as part
        // of the stored text.
        return Trim(content.str());
    };
    if (serviceRule && gf->IsService) {
        // With ConnectRestDll the stored text comes from the file alone, and a missing file counts
        // as empty; otherwise it comes from "pwd". `dbpwd` keeps the text as stored, not decoded,
        // and an empty one leads to the default password.
        std::string stored = gf->ConnectRestDll ? (std::filesystem::exists(file) ? readFile() : "") : Connection->PWord;
        dbpwd = stored;
        return stored.empty() ? gf->DefaultDbPassword() : DecodeStoredPassword(stored);
    }
    // An existing file wins over "pwd" even when it is empty: the password is then empty, not the
    // default.
    if (std::filesystem::exists(file)) {
        const std::string stored = readFile();
        return stored.empty() ? "" : DecodeStoredPassword(stored);
    }
    // Only a "pwd" made of digits is taken for the scrambled form; with other text the default
    // password is used.
    if (IsDigits(Connection->PWord)) return DecodeStoredPassword(Connection->PWord);
    return gf->DefaultDbPassword();
}

void TDBManager::OpenTimed(db::Connection& object, const db::ConnectSettings& settings) {
    // The steady clock does not jump when the system time is changed. If Open raises, both times
    // keep their old values; otherwise an open of 250 ms is stored and added to the total that
    // ConnectToDatabase set to zero.
    const auto start = std::chrono::steady_clock::now();
    object.Open(settings);
    gf->dbconnectiontime = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    gf->dbtimetaken += gf->dbconnectiontime;
}

// ---- Connect routines per kind

void TDBManager::TraceDriverSettings(const std::array<std::string, 6>& values) const {
    static const char* const kLabels[] = {"Dbx name = ",     "ConnectionName  = ", "DriverName  = ",
                                          "GetDriverFunc  = ", "LibraryName  = ",    "VendorLib  = "};
    // Values and labels are paired by position. Disconnect passes an empty list, which still
    // writes all six labels, with nothing after them.
    for (std::size_t i = 0; i < values.size(); ++i) Trace(kLabels[i] + values[i]);
}

void TDBManager::OracleConnect() {
    Trace("OracleConnect starts...");
    try {
        CheckLoginValues();
        LoginUser = Connection->ProjectName;
        LoginDatabase = Connection->DbName;
        LoginPassword = LoginPasswordFor(true, LoginUser);
        Connection->DbPwd = LoginPassword;
        // These six texts go to the trace only; the open below takes its values from `s`.
        TraceDriverSettings({Connection->ConnectionName, "oracle", "oracle", "getSQLDriverORACLE",
                             gf->exepath + "\\dbxora.dll", gf->exepath + "\\OCI.dll"});
        Trace("Database  = " + LoginDatabase);
        Trace("User_Name  = " + LoginUser);
        db::ConnectSettings s;
        s.connectionString = LoginDatabase;
        s.user = LoginUser;
        s.password = LoginPassword;
        // The inner handler is there for the error code, which only db::Error carries. It logs the
        // driver's own text, then raises the readable one, which the outer handler puts into
        // ErrorStr.
        try {
            OpenTimed(DriverObject(Connection->dbx), s);
        } catch (const db::Error& e) {
            Trace("Error in Oracle connection  : " + e.Message());
            LogError("\\uDBManager\\OracleConnect - " + e.Message());
            ErrorCode = std::to_string(e.Code());
            throw Exception(OracleMessage(e));
        }
    } catch (const Exception& e) {
        // The error is not raised again: the routine returns normally and ConnectToDatabase finds
        // the text in ErrorStr.
        ErrorStr = e.Message();
        LogError("\\uDBManager\\OracleConnect - " + ErrorStr);
        Trace("Error in OracleConnect. Error: " + ErrorStr);
    }
    Trace("OracleConnect ends");
}

std::string TDBManager::MsSqlConnectionString() const {
    const std::string version = Connection ? Connection->MsDBverno : "";
    // The newest servers are reached through an ODBC data source, the older ones through the driver by server name.
    const std::string source = version == "Above 2012" ? "DSN=" + db::OdbcBraced(LoginDatabase)
                                                       : "Driver=FreeTDS;Server=" + db::OdbcBraced(LoginDatabase);
    if (MsWinAuth && version == "Above 2012") return source + ";Database=master;Trusted_Connection=Yes;";
    // Windows authentication for the remaining versions does not use `source`: it names a data
    // source and sends this computer's name as the workstation.
    if (MsWinAuth)
        return "DSN=" + db::OdbcBraced(LoginDatabase) + ";Trusted_Connection=Yes;APP=Enterprise;WSID=" +
               db::OdbcBraced(LocalComputerName()) + ";DATABASE=master;";
    // Outside "kvpman" the user name doubles as the database name: user "sales" opens database
    // "sales".
    const std::string catalog = gf->dbmflag == "kvpman" ? "master" : LoginUser;
    return source + ";UID=" + db::OdbcBraced(LoginUser) + ";PWD=" + db::OdbcBraced(LoginPassword) +
           ";Database=" + db::OdbcBraced(catalog) + ";";
}

void TDBManager::MsSqlConnect() {
    Trace("MsSqlConnect Starts.. ");
    LoginUser = Connection->ProjectName;
    LoginDatabase = Connection->DbName;
    LoginPassword = Connection->PWord;
    if (Connection->ProjectName.empty()) {
        ErrorStr = "Improper Project Name";
        Trace("MsSqlConnect error : " + ErrorStr);
        throw Exception(ErrorStr);
    }
    // Replaces the timeout that the record got from the registry and serves as the connect limit
    // in seconds below.
    Connection->dbtimeout = 30;
    db::Connection& object = DriverObject(Connection->ado);
    // AddConnection hands back a known record with its old driver object, which may still be open
    // from an earlier connect.
    object.Close();
    if (!MsWinAuth) LoginPassword = LoginPasswordFor(true, LoginUser);
    db::ConnectSettings s;
    s.connectionString = MsSqlConnectionString();
    s.connectTimeoutSeconds = Connection->dbtimeout;
    try {
        OpenTimed(object, s);
    } catch (const db::Error& e) {
        std::string message = e.Message();
        Trace("Error in Ms Sql connection  : " + message);
        // The compared text is exactly 21 characters long, so only the start of the message counts
        // and the user name after it does not matter.
        if (MsWinAuth && LowerCase(Copy(Trim(message), 1, 21)) == "login failed for user")
            message = "Current windows user does not have admin privilege. Alternately you may try with DB login "
                      "credentials, if you have. Otherwise please contact your administrator.";
        else if (!MsWinAuth && LowerCase(message).find("provider") != std::string::npos)
            message += ProviderHint(Connection->MsDBverno);
        Trace("Error in Ms Sql connection  : " + message);
        throw Exception(message);
    }
}

void TDBManager::MyConnectCommon() {
    CheckLoginValues();
    LoginUser = Connection->ProjectName;
    LoginDatabase = Connection->DbName;
    // A service session uses the whole user text as the file name, the others only the part before
    // the backslash: "sales\erp" reads "sales.pwd".
    LoginPassword = LoginPasswordFor(true, gf->IsService ? LoginUser : BeforeBackslash(LoginUser));
    // From here on the record is found only under the shortened name, which lookups through
    // GetConnectionRecord must use.
    Connection->ConnectionName = BeforeBackslash(Connection->ConnectionName);
    db::ConnectSettings s;
    SplitHostPort(LoginDatabase, s);
    s.password = LoginPassword;
    // "sales\erp" connects as user "sales" to database "erp"; plain "sales" serves as both. In
    // "kvpman" mode the user text stays whole and no database is chosen.
    if (gf->dbmflag != "kvpman") {
        const auto slash = LoginUser.find('\\');
        s.database = slash == std::string::npos ? LoginUser : LoginUser.substr(slash + 1);
        LoginUser = BeforeBackslash(LoginUser);
    }
    s.user = LoginUser;
    DriverObject(Connection->dbx).Open(s);
}

void TDBManager::MySqlConnect() { MyConnectCommon(); }

void TDBManager::MariaDbConnect() {
    // Checked outside the try block so that a missing name is reported in its own words; any error
    // inside it is replaced by the general message.
    CheckLoginValues();
    try {
        MyConnectCommon();
    } catch (const Exception&) {
        throw Exception("Not able to connect specified MariaDB. Please check the connection properties and try "
                        "again...");
    }
    // Set only after a successful connect, so later readers of the record meet a single kind for
    // both servers.
    Connection->DbType = "mysql";
}

void TDBManager::SetLowerCaseTableNameValue() {
    try {
        wdt->CDS->SetSql("select @@global.lower_case_table_names as lowercasetablename");
        wdt->open();
        // The server answers 0, 1 or 2; only 0 means that table names are case-sensitive. A failed
        // query is logged, leaves the flag unchanged and does not stop the connect.
        gf->lowercase_tablenames = wdt->fieldbyname("lowercasetablename")->value != "0";
        wdt->close();
    } catch (const Exception& e) {
        LogError("\\uDBManager\\SetLowerCaseTableNameValue - " + e.Message());
    }
}

void TDBManager::PostgreConnect() {
    try {
        CheckLoginValues();
        LoginUser = Connection->ProjectName;
        LoginDatabase = Connection->DbName;
        // The service rule is off for this kind, so a service session also looks for the file
        // first, then at "pwd", then takes the default.
        LoginPassword = LoginPasswordFor(false, BeforeBackslash(LoginUser));
        Connection->ConnectionName = BeforeBackslash(Connection->ConnectionName);
        db::Connection& object = DriverObject(Connection->dbx);
        if (object.Connected()) object.Close();
        // The user text is "user", "user\database" or "user\database\schema".
        pg_DbName.clear();
        pg_SchemaName.clear();
        const auto slash = LoginUser.find('\\');
        // "app\crm\sales" gives user "app", database "crm" and schema "sales"; "app\crm" leaves
        // the schema empty.
        if (slash != std::string::npos) {
            pg_DbName = LoginUser.substr(slash + 1);
            LoginUser = LoginUser.substr(0, slash);
            const auto second = pg_DbName.find('\\');
            if (second != std::string::npos) {
                pg_SchemaName = pg_DbName.substr(second + 1);
                pg_DbName = pg_DbName.substr(0, second);
            }
        } else {
            pg_DbName = LoginUser == "postgres" ? "postgres" : "velmardb";
        }
        db::ConnectSettings s;
        SplitHostPort(LoginDatabase, s);
        s.user = LoginUser;
        s.password = LoginPassword;
        s.database = pg_DbName;
        object.Open(s);
    } catch (const Exception& e) {
        throw Exception(e.Message());
    }
}

void TDBManager::AccessConnect() {
    if (Connection->ProjectName.empty()) {
        ErrorStr = "Improper Project Name";
        throw Exception(ErrorStr);
    }
    db::ConnectSettings s;
    // The data source name is fixed, so the record's database name, user and password play no part
    // in this open.
    s.connectionString = "DSN=OmbrinAccessDSN;";
    DriverObject(Connection->ado).Open(s);
}

// ---- Disconnect

void TDBManager::Disconnect(const std::string& ConnectionName) {
    try {
        const std::string name = Trim(ConnectionName);
        int index = -1;
        // `Connection` moves to the named record even if another was current, and becomes null
        // when the name is unknown.
        Connection = Connect->GetConnectionRecord(name, index);
        if (!Connection) return;
        Trace("Disconnecting from db " + name);
        if (Connection->Driver == "dbx") {
            if (Connection->dbx && Connection->dbx->Connected()) {
                Trace("Disconnecting...");
                Connection->dbx->Close();
                Trace("Disconnected...");
            } else {
                Trace("Not connected...");
            }
            // The driver settings of these kinds are cleared with the object.
            if (Connection->DbType == "oracle" || Connection->DbType == "postgre") TraceDriverSettings({});
            // The record stays listed without a driver object. AddConnection creates none for a
            // record it finds, so RemoveConnection must come before a new connect under this name.
            Connection->dbx.reset();
        } else if (Connection->Driver == "ado") {
            Trace("Disconnecting...");
            if (Connection->ado) Connection->ado->Close();
            Connection->ado.reset();
            Trace("Disconnected...");
        }
        Trace("Successfully disconnected from db " + name);
    } catch (const Exception& e) {
        // Errors are traced, not raised, so the destructor can go on to remove the record.
        Trace("Disconnect error : " + e.Message());
    }
}

}  // namespace kv
