// Connection slots and record ids of the database manager.
//
// A session takes a numbered row of CONNECTINFO that no other live session holds and
// builds every record id from the site number, that slot number and a counter of its
// own, so sessions never ask the database for an id and never hand out the same one.
// The slot number comes from a sequence of the project database (Access: the highest
// number plus one, or a slot freed by a closed session), and the counter is written
// back to the slot's row after each id (a bulk writer reserves a block of counters
// with one write instead, see TConnection::IdBlock).
//
// An id is, from the left: the site number, the slot number padded to the width of
// `MaxConnectNo`, a check digit and the counter padded to its field. The slot and the
// counter therefore always take the same number of digits, which is what keeps ids of
// different sites and slots apart: a slot above `MaxConnectNo` is refused, and a
// counter that outgrew its field makes the session take a fresh slot.
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

constexpr std::int64_t kFixedCounterBound = 999999999;
constexpr int kFixedAttemptBound = 9999;

// The length of the value's decimal text, sign included.
int Digits(std::int64_t value) {
    int digits = value < 0 ? 2 : 1;
    for (std::uint64_t rest = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value); rest >= 10; rest /= 10)
        ++digits;
    return digits;
}

// `id` followed by the digits of `part` (not negative), at least `width` of them;
// false past 64 bits. A negative `id` stays negative, as its text would read.
bool AppendDigits(std::int64_t& id, std::int64_t part, int width) {
    for (int n = std::max(width, Digits(part)); n > 0; --n)
        if (__builtin_mul_overflow(id, 10, &id)) return false;
    return !__builtin_add_overflow(id, id < 0 ? -part : part, &id);
}

// A counter as the slot row holds it; a numeric column may add a fraction of zeros.
std::int64_t CounterOf(const std::string& text) {
    const std::string trimmed = Trim(text);
    const auto point = trimmed.find('.');
    const std::string whole = trimmed.substr(0, point);
    std::int64_t value = 0;
    const bool zeros = point == std::string::npos || trimmed.find_first_not_of('0', point + 1) == std::string::npos;
    if (whole.empty() || !zeros || !TryStrToInt64(whole, value) || value < 0)
        throw Exception("The counter \"" + text + "\" of a connection slot is not a whole number");
    return value;
}

// The lower-cased name as a quoted identifier: the name the server would fold an unquoted
// one to, and never more than a name.
std::string PgName(const std::string& name) { return AnsiQuotedStr(LowerCase(Trim(name)), '"'); }

bool IsManagerTool(const std::string& dbmflag) { return dbmflag == "kvpman" || dbmflag == "kvpmandrop"; }

}  // namespace

// What the four sequence kinds differ in.
struct TDBManager::SlotKind {
    const char* routine;
    int (TDBManager::*source)();
    const char* insertEnding;
    bool postgre;      // compares the slot number as text and sets the search path
    bool fixedBounds;  // MySQL and PostgreSQL use fixed bounds instead of the session's
    // The number source that sql/ installs and the query that finds it (":name" its name);
    // none where sql/ has no folder for the kind.
    const char* sequence = nullptr;
    const char* sequenceFound = nullptr;
    const char* sqlFolder = nullptr;
};

bool TDBManager::OpenConnection() {
    if (IsManagerTool(gf->dbmflag)) return true;
    const std::string kind = LowerCase(Connection->DbType);
    if (kind == "oracle") return OracleOpenConnection();
    if (kind == "ms sql") return MsSqlOpenConnection();
    if (kind == "mysql") return MySqlOpenConnection();
    if (kind == "postgre") return PostGreOpenConnection();
    return SharedOpenConnection();
}

bool TDBManager::OracleOpenConnection() {
    Trace("OracleOpenConnection starts");
    const bool result =
        SequenceOpenConnection({"OracleOpenConnection", &TDBManager::GetOraConnectNo, ",0,sysdate)", false, false});
    Trace("OracleOpenConnection ends");
    return result;
}

bool TDBManager::MsSqlOpenConnection() {
    return SequenceOpenConnection({"MsSqlOpenConnection", &TDBManager::GetMsSqlConnectNo, ",0,getdate())", false, false});
}

bool TDBManager::MySqlOpenConnection() {
    return SequenceOpenConnection({"MySqlOpenConnection", &TDBManager::GetMySqlConnectNo, ",0,sysdate())", false, true,
                                   "connectno",
                                   "select count(*) from information_schema.tables where table_schema = database() "
                                   "and lower(table_name) = :name",
                                   "sql/mysql"});
}

bool TDBManager::PostGreOpenConnection() {
    return SequenceOpenConnection({"PostGreOpenConnection", &TDBManager::GetPgaConnectNo, ",0,now())", true, true,
                                   "connectnoseq", "select count(*) from pg_class where relkind = 'S' and "
                                   "relname = :name and pg_table_is_visible(oid)",
                                   "sql/postgres"});
}

// Draws slot numbers until one whose counter still has room. Any failure after a number
// was drawn fails the step: going on with a counter that was never read would hand out
// ids of a slot another session may hold.
bool TDBManager::SequenceOpenConnection(const SlotKind& kind) {
    TXDS wcinfo("q1", Connection, gf);
    wtemp = std::make_unique<TXDS>("q2", Connection, gf);
    cinfo = std::make_unique<TXDS>("q3", Connection, gf);
    const std::int64_t counterBound = kind.fixedBounds ? kFixedCounterBound : std::int64_t(gf->MaxLastNo);
    const int attemptBound = kind.fixedBounds ? kFixedAttemptBound : int(gf->MaxConnectNo);
    int n = -1;
    std::int64_t counter = 0;
    bool failed = false, taken = false;
    for (int k = 1;; ++k) {
        n = (this->*kind.source)();
        if (n == -1) break;
        if (n > gf->MaxConnectNo) {
            ErrorStr = "All connections are exhausted.";
            break;
        }
        try {
            cinfo->close();
            cinfo->SetSqlText(kind.postgre ? "SELECT lastnumber FROM CONNECTINFO WHERE CAST(CONNECTNO AS VARCHAR) = :cno"
                                           : "SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno");
            cinfo->parambyname("cno")->XSetValue("cno", IntToStr(n));
            cinfo->open();
            if (cinfo->isempty()) {
                wcinfo.SetSqlText("insert into connectinfo (connectno, lastnumber, lastupdated ) values (" +
                                  IntToStr(n) + kind.insertEnding);
                wcinfo.execsql();
                counter = 0;
            } else {
                counter = CounterOf(cinfo->fieldbyname("lastnumber")->value);
            }
            if (kind.postgre) {
                wtemp->SetSqlText(SearchPathStatement(!pg_SchemaName.empty() ? pg_SchemaName : pg_DbName));
                wtemp->execsql();
            }
        } catch (const Exception& e) {
            LogError("\\uDBManager\\" + std::string(kind.routine) + " - " + e.Message());
            failed = true;
            break;
        }
        if (counter < counterBound) {
            taken = true;
            break;
        }
        if (k > attemptBound) {
            ErrorStr = "All connections are exhausted.";
            break;
        }
    }
    try {
        cinfo->close();
    } catch (const Exception& e) {
        LogError("\\uDBManager\\" + std::string(kind.routine) + " - " + e.Message());
    }
    if (n == -1 || failed) {
        ErrorStr = "Error in getting connection." + (n == -1 ? MissingSlotSource(kind) : std::string());
        return false;
    }
    if (!taken) return false;
    Connection->LastNo = Connection->ReservedNo = counter;
    Connection->ConnectNo = n;
    gf->SesCount = n;
    return true;
}

// Access, and any kind without a sequence: a slot that its session closed or that was not
// written for a day is taken again, otherwise a new one is added after the highest.
bool TDBManager::SharedOpenConnection() {
    const bool access = LowerCase(Connection->DbType) == "access";
    wtemp = std::make_unique<TXDS>("q2", Connection, gf);
    db::Connection& driver = DriverObject(Connection->ado ? Connection->ado : Connection->dbx);
    TXDS wcinfo("q1", Connection, gf);
    TXDS cilock("q4", Connection, gf);
    int m = 0;
    try {
        cilock.SetSqlText("select max(connectno) as cno from connectinfo");
        cilock.open();
        if (!cilock.isempty()) m = StrToIntDef(cilock.fieldbyname("cno")->value, 0);
        cilock.close();
    } catch (const Exception& e) {
        ErrorStr = e.Message();
        LogError("\\uDBManager\\OpenConnection - " + ErrorStr);
        return false;
    }
    if (access && !Gateclose()) {
        ErrorStr = "Failed in Gateclose";
        return false;
    }
    auto release = [&] {
        if (access) GateOpen();
        else cilock.close();
    };
    try {
        cilock.SetSqlText(access ? "select * from connectinfo where (active = :act) OR (now()-LASTUPDATED > 1)"
                                 : "select * from CONNECTINFO where connectno=(select MAX(connectno) from connectinfo "
                                   "where (ACTIVE = :act) OR (sysdate-LASTUPDATED > 1)) " +
                                       gf->forupdate);
        cilock.parambyname("act")->XSetValue("act", "F");
        driver.StartTransaction();
        cilock.open();
        std::int64_t counter = 0;
        // A free slot whose counter has no room left is passed over: starting it again at 0
        // would repeat the ids it already gave.
        const bool freeSlot =
            !cilock.isempty() && (counter = CounterOf(cilock.fieldbyname("lastnumber")->value)) <= gf->MaxLastNo;
        int slot = 0;
        if (!freeSlot) {
            if (m >= gf->MaxConnectNo) {
                driver.Rollback();
                release();
                ErrorStr = "Connections exhausted";
                return false;
            }
            slot = m + 1;
            counter = 0;
            wcinfo.SetSqlText("insert into connectinfo (connectno, lastnumber, lastupdated, active) values (" +
                              IntToStr(slot) + ",0," + DbTimeValue(GetServerDateTime()) + ",'T')");
        } else {
            slot = StrToInt(cilock.fieldbyname("connectno")->value);
            wcinfo.SetSqlText("update connectinfo set lastupdated=" + DbTimeValue(GetServerDateTime()) +
                              ", lastnumber=" + IntToStr(counter) + ", active='T' where connectno = " + IntToStr(slot));
        }
        wcinfo.execsql();
        driver.Commit();
        release();
        Connection->LastNo = Connection->ReservedNo = counter;
        Connection->ConnectNo = slot;
        gf->SesCount = slot;
        return true;
    } catch (const Exception& e) {
        LogError("\\uDBManager\\OpenConnection - " + e.Message());
        try {
            if (driver.InTransaction()) driver.Rollback();
            release();
        } catch (const Exception&) {
            // the failure being reported matters more than the cleanup's
        }
        ErrorStr = e.Message();
        return false;
    }
}

std::string TDBManager::DbTimeValue(TDateTime value) const {
    return StringReplace(gf->DbDateString, ":value", gf->ConvertToDBDateTime(gf->dbase, value));
}

bool TDBManager::Gateclose() {
    for (int attempt = 1; attempt <= 100; ++attempt) {
        try {
            wtemp->SetSqlText("create table connecttemp (connecttempid integer)");
            wtemp->execsql();
            return true;
        } catch (const Exception& e) {
            LogError("\\uDBManager\\GateClose - " + e.Message());
        }
    }
    ui::ShowMessage("Unable to connect in GateClose.");
    return false;
}

bool TDBManager::GateOpen() {
    wtemp->SetSqlText("drop table connecttemp");
    wtemp->execsql();
    return false;
}

// ---- Slot number sources

// Why no slot number could be drawn, when it is that the database lacks the platform's
// objects: " (the database <db> has no sequence <name>: run the files of <folder> first)";
// "" otherwise, the source's own error being in the error log.
std::string TDBManager::MissingSlotSource(const SlotKind& kind) {
    if (!kind.sequence) return "";
    try {
        TXDS probe("q4", Connection, gf);
        probe.SetSqlText(kind.sequenceFound);
        probe.parambyname("name")->SetAsString(kind.sequence);
        probe.open();
        const bool found = StrToIntDef(*probe.Q().FieldValue(0), 0) > 0;
        probe.close();
        if (found) return "";
        probe.SetSqlText(kind.postgre ? "select current_database()" : "select database()");
        probe.open();
        const std::string database = probe.Q().FieldValue(0).value_or("");
        probe.close();
        return " (the database " + database + " has no sequence " + kind.sequence + ": run the files of " +
               kind.sqlFolder + " first)";
    } catch (const Exception& e) {
        LogError("\\uDBManager\\" + std::string(kind.routine) + " - " + e.Message());
        return "";
    }
}

int TDBManager::ConnectNoFrom(const std::string& source, const std::function<int(TXDS&)>& read) {
    try {
        TXDS q4("q4", Connection, gf);
        const int n = read(q4);
        q4.close();
        return n;
    } catch (const Exception& e) {
        LogError("\\uDBManager\\" + source + " - " + e.Message());
        return -1;
    }
}

namespace {

int FirstColumnOf(TXDS& x, const std::string& sql) {
    x.SetSqlText(sql);
    x.open();
    const db::Query& q = x.Q();
    if (q.IsEmpty() || !q.FieldValue(0)) throw Exception("The slot number source gave no number");
    return StrToInt(*q.FieldValue(0));
}

}  // namespace

int TDBManager::GetOraConnectNo() {
    return ConnectNoFrom("GetOraConnectNo", [](TXDS& x) { return FirstColumnOf(x, "select ConnectNoSeq.NextVal from Dual"); });
}

int TDBManager::GetMsSqlConnectNo() {
    return ConnectNoFrom("GetMsSqlConnectNo", [this](TXDS&) {
        const auto outputs = DriverObject(Connection->ado).CallProcedure("GetNextVal", {db::Value()}, 1);
        return StrToInt(outputs.at(0));
    });
}

int TDBManager::GetMySqlConnectNo() {
    return ConnectNoFrom("GetMySqlConnectNo", [this](TXDS& x) {
        const bool sequences = gf->dbase == "mariadb" && GetMariadbVersion() >= ServerVersion{10, 3};
        return FirstColumnOf(x, sequences ? " Select nextval(connectno) " : " Select nextval('connectno') ");
    });
}

int TDBManager::GetPgaConnectNo() {
    return ConnectNoFrom("GetPgaConnectNo", [this](TXDS& x) {
        x.SetSqlText(SearchPathStatement(""));
        x.execsql();
        return FirstColumnOf(x, " Select nextval('connectnoseq') ");
    });
}

// "SET SEARCH_PATH TO " with the login user, the schemas of `path` (a comma list) and public.
std::string TDBManager::SearchPathStatement(const std::string& path) const {
    std::string names = PgName(LoginUser);
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t comma = std::min(path.find(',', begin), path.size());
        const std::string schema = Trim(path.substr(begin, comma - begin));
        if (!schema.empty()) names += "," + PgName(schema);
        begin = comma + 1;
    }
    return "SET SEARCH_PATH TO " + names + ",public";
}

// ---- Record ids

std::int64_t TDBManager::Gen_id(pConnection c) {
    if (gf->KvpLocalDB) return 0;
    if (c->ConnectNo < 0) throw Exception("No connection slot was taken, so no record id can be made");
    const int width = Digits(std::int64_t(gf->MaxLastNo));
    const bool checkDigit = !gf->NewGen && gf->MaxSiteNo == 999;
    const int counterWidth = gf->NewGen ? 0 : checkDigit ? width - 1 : width;
    while (counterWidth > 0 && Digits(c->LastNo) > counterWidth) {
        // The counter no longer fits its digits: a wider id could equal one of another site.
        const pConnection current = Connection;
        Connection = c;
        ErrorStr.clear();
        const bool taken = OpenConnection();
        Connection = current;
        if (!taken) throw Exception(ErrorStr.empty() ? "All connections are exhausted." : ErrorStr);
    }
    // Made with numbers, not texts: an import makes several ids for every row.
    const int slotWidth = Digits(std::int64_t(gf->MaxConnectNo));
    const int lastDigit = c->ConnectNo % 10;
    std::int64_t id = c->SiteNo;
    const bool fits = c->LastNo >= 0 && AppendDigits(id, c->ConnectNo, slotWidth) &&
                      (!checkDigit || AppendDigits(id, lastDigit == 0 ? 1 : lastDigit, 1)) &&
                      AppendDigits(id, c->LastNo, counterWidth);
    if (!fits) {
        const std::string slot = IntToStr(c->ConnectNo);
        std::string text = IntToStr(c->SiteNo) + gf->LeftPad(slot, slotWidth, '0');
        if (checkDigit) text += slot.back() == '0' ? '1' : slot.back();
        throw Exception("The record id " + text + gf->LeftPad(IntToStr(c->LastNo), counterWidth, '0') +
                        " does not fit a 64-bit number");
    }
    ++c->LastNo;
    if (c->LastNo > c->ReservedNo) {
        c->ReservedNo = c->LastNo - 1 + std::max(c->IdBlock, 1);
        SaveToConnectInfo(c);
    }
    return id;
}

void TDBManager::SaveToConnectInfo(pConnection c) {
    if (!wtemp) wtemp = std::make_unique<TXDS>("q2", Connection, gf);
    const std::string kind = LowerCase(Connection->DbType);
    auto run = [&](const std::string& sql) {
        wtemp->SetSqlText(sql);
        if (sql.find(":lc") != std::string::npos) wtemp->parambyname("lc")->XSetValue("lc", IntToStr(c->ReservedNo));
        wtemp->parambyname("cn")->XSetValue("cn", IntToStr(c->ConnectNo));
        wtemp->execsql();
    };
    // MySQL and Access retry at once: a busy row is the usual cause there.
    auto retried = [&](const std::function<void()>& attempt) {
        for (int k = 1;; ++k) {
            try {
                attempt();
                return;
            } catch (const Exception& e) {
                LogError("\\uDBManager\\SaveToConnectInfo - " + e.Message());
                if (k >= 99) throw;
            }
        }
    };
    if (kind == "oracle") run("update connectinfo set lastnumber=:lc,lastupdated=sysdate where connectno = :cn");
    else if (kind == "ms sql") run("update connectinfo set lastnumber=:lc,lastupdated=getdate() where connectno = :cn");
    else if (kind == "postgre")
        run("update connectinfo set lastnumber= " + IntToStr(c->ReservedNo) +
            ",lastupdated=now() WHERE CAST(CONNECTNO AS VARCHAR) = :cn");
    else if (kind == "mysql")
        retried([&] { run("update connectinfo set lastnumber=:lc,lastupdated=sysdate() where connectno = :cn"); });
    else if (kind == "access")
        retried([&] {
            const TDateTime now = GetServerDateTime();
            Trace("Actual Server Date time : " + DateTimeToStr(now, gf->FormatSettings));
            Trace("Server Date time : " + DateTimeToStr(now, gf->ShortDateFormat));
            run("update connectinfo set lastupdated=" + DbTimeValue(now) + ",lastnumber=:lc where connectno = :cn");
        });
}

void TDBManager::CloseConnection(pConnection c) {
    if (IsManagerTool(gf->dbmflag) || !wtemp) return;
    const std::string kind = LowerCase(c->DbType);
    if (kind.empty() || kind == "oracle" || kind == "ms sql" || kind == "mysql" || kind == "postgre") return;
    try {
        wtemp->SetSqlText("update connectinfo set active = 'F' where connectno = " + IntToStr(c->ConnectNo));
        wtemp->execsql();
    } catch (const Exception& e) {
        LogError("\\uDBManager\\CloseConnection - " + e.Message());
    }
}

}  // namespace kv
