// src/upgrade/uUpdateMgr_logs.cpp
//
// The steps of the data-exchange, packet and change-history tables that test what
// stands before they change it:
//
//   kvpexchange, inbound, outbound ──opening line──▶ found? ──▶ CREATE of the step's kind (+ Oracle sequence)
//   sendpkts / recvpkts columns found? ──▶ ALTER ──refusals collected──▶ raised together at the end
//   tracked tstruct ──history table found──▶ CreateField per missing cancel column
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructSession.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

// Holds the Oracle form, which a PostgreSQL session receives too. The MySQL form in the list below
// calls the third column zuvinout, because INOUT is a reserved word there, so SQL that touches
// this column has to choose its name by kind.
const std::string kKvpExchange =
    "create table kvpexchange (transid varchar2(5), idfield varchar2(30), inout varchar2(1), ftp varchar2(200), "
    "formatfile NCLOB, extension varchar2(5), outfolder varchar2(200), infolder varchar2(200), succfolder "
    "varchar2(200), failfolder varchar2(200), ordno number(3), cond varchar2(200))";

// One exchange table: its opening line, its CREATE per kind and Oracle's sequence.
struct TExchangeTable {
    const char* name;
    const char* opening;
    std::string oracle, mssql, mysql;
    // Needed only by the Oracle form, since the other two forms number their rows with IDENTITY or
    // auto_increment. An empty text means no sequence; the pointer must not be null, because its
    // first character is read to tell.
    const char* sequence;
};

const std::vector<TExchangeTable>& ExchangeTables() {
    // Built once, at the first call. The order of the entries is the order in which the tables are
    // traced and created.
    static const std::vector<TExchangeTable> tables = {
        {"kvpexchange", "Creating kvpexchange table", kKvpExchange,
         "create table kvpexchange (transid varchar(5), idfield varchar(30), inout varchar(1), ftp varchar(200), "
         "formatfile varchar(MAX), extension varchar(5), outfolder varchar(200), infolder varchar(200), succfolder "
         "varchar(200), failfolder varchar(200), ordno numeric(3), cond varchar(200))",
         "create table kvpexchange (transid varchar(5), idfield varchar(30), zuvinout varchar(1), ftp varchar(200), "
         "formatfile text, extension varchar(5), outfolder varchar(200), infolder varchar(200), succfolder "
         "varchar(200), failfolder varchar(200), archsuccfolder varchar(200), archfailfolder varchar(200), ordno "
         "numeric(3), cond varchar(200))",
         ""},
        {"inbound", "Creating inbound table",
         "create table inbound (inboundid number unique not null, filename varchar2(100), recdon varchar2(30), "
         "transid varchar2(5), instatus varchar2(250))",
         "create table inbound (inboundid numeric IDENTITY(1,1) unique not null, filename varchar(100), recdon "
         "varchar(30), transid varchar(5), instatus varchar(250))",
         "create table inbound (inboundid int(18) unique not null auto_increment, filename varchar(100), recdon "
         "varchar(30), transid varchar(5), instatus varchar(250))",
         "create sequence inbound_seq start with 1 increment by 1 nomaxvalue"},
        {"outbound", "Creating outbound table",
         "create table outbound (outboundid number unique not null, transid varchar2(5) not null, recordid "
         "number(17) not null, oaction varchar2(1), username varchar2(50) not null, modifiedon varchar2(30), senton "
         "varchar2(30))",
         "create table outbound (outboundid numeric IDENTITY(1,1) unique not null, transid varchar(5) not null, "
         "recordid numeric(17) not null, oaction varchar(1), username varchar(50) not null, modifiedon "
         "varchar(30), senton varchar(30))",
         "create table outbound (outboundid int(18) unique not null auto_increment, transid varchar(5) not null, "
         "recordid numeric(17) not null, oaction varchar(1), username varchar(50) not null, modifiedon "
         "varchar(30), senton varchar(30), sap_integration_status varchar(30))",
         "create sequence outbound_seq start with 1 increment by 1 nomaxvalue"},
    };
    return tables;
}

}  // namespace

// Works through the list for one kind, given by forKind, and compares it with the kind of the
// session. On an "ms sql" session a call for "oracle" leaves one note and the three opening lines
// in the trace, but sends no SQL; a call for "mysql" leaves the note alone, since it returns
// before the first opening line.
void TupdateMgr::CreateExchangeTables(TUpgradeStep& step, const std::string& forKind) {
    const std::string& kind = step.Kind();
    // PostgreSQL takes the Oracle form of every step that keeps one.
    const bool ours = kind == forKind || (forKind == "oracle" && kind == "postgre");
    if (!ours) step.record.notes.push_back("not for this kind");
    for (const TExchangeTable& table : ExchangeTables()) {
        if (forKind == "mysql") {
            // No existence test: on a database that has the tables each CREATE is refused and traced.
            if (!ours) return;
            step.Trace(table.opening);
            step.Run(table.mysql, TLogForm::Full);
            continue;
        }
        step.Trace(table.opening);
        // The order of the test matters: for another kind the database is not even asked whether
        // the table exists.
        if (!ours || kvp.TableFound(table.name)) continue;
        if (forKind == "ms sql") {
            step.Run(table.mssql, TLogForm::Error);
        } else if (step.Run(table.oracle, TLogForm::Error) && *table.sequence) {
            // Reached only when the CREATE just before it succeeded, so a table that was found
            // beforehand leaves its sequence alone as well. A refused CREATE does not end the
            // loop; the next table is still tried.
            step.Run(table.sequence, TLogForm::Error);
        }
    }
}

void TupdateMgr::CreateTablesForZuvinMsSql(TUpgradeStep& step) { CreateExchangeTables(step, "ms sql"); }
// This is the call that does the work on a PostgreSQL session, where the other two only leave
// their notes.
void TupdateMgr::CreateTablesForZuvinOracle(TUpgradeStep& step) { CreateExchangeTables(step, "oracle"); }
void TupdateMgr::CreateTablesForZuvinMySql(TUpgradeStep& step) { CreateExchangeTables(step, "mysql"); }

// Adds the status columns one test at a time, so a database that already has some of them gets
// only the rest. The form is chosen by the stored database type: "oracle" in whatever letter case
// takes the bracketed varchar2 form, and every other type takes the plain one.
void TupdateMgr::AlterTableForSendRecvPkts(TUpgradeStep& step) {
    const bool oracle = LowerCase(step.StoredDbType()) == "oracle";
    std::string failure;
    if (!kvp.FieldFound("status", "sendpkts")) {
        const std::string sql =
            oracle ? "alter table sendpkts add (status varchar2(7))" : "alter table sendpkts add status varchar(7)";
        // The message is that of the last recorded statement, so it has to be read before another
        // statement runs.
        if (!step.Run(sql, TLogForm::Silent))
            failure = "Error in alteration of table sendpkts. " + step.record.statements.back().message + "\r";
    }
    if (!kvp.FieldFound("msenton,mstatus", "sendpkts")) {
        const std::string sql = oracle ? "alter table sendpkts add (msenton varchar2(30),mstatus varchar2(7))"
                                       : "alter table sendpkts add msenton varchar(30),mstatus varchar(7)";
        if (!step.Run(sql, TLogForm::Silent))
            failure = "Error in alteration of table sendpkts. " + step.record.statements.back().message + "\r";
    }
    if (!kvp.FieldFound("mstatus", "recvpkts")) {
        const std::string sql = oracle ? "alter table recvpkts add (mstatus varchar2(1000))"
                                       : "alter table recvpkts add mstatus varchar(1000)";
        if (!step.Run(sql, TLogForm::Silent))
            failure += "Error in alteration of table recvpkts. " + step.record.statements.back().message;
    }
    // Raised only after all three tests, so a refusal on sendpkts does not keep recvpkts from
    // being altered.
    if (!failure.empty()) throw Exception(failure);
}

// Gives the name of the table that holds the change history, or an empty text for a definition
// without tracking. For a definition "ordr" the result is "ordrhistory", and with the schema "fin"
// it is "fin.ordrhistory". The definition stays loaded in the member sdef afterwards, so the
// caller has to release it.
std::string TupdateMgr::HistoryTable(const std::string& name) {
    sdef = std::make_unique<TStructDef>(StructSessionOf(kvp), name, "", "");
    if (!sdef->track) return "";
    const std::string bare = name + "history";
    return sdef->SchemaName.empty() ? bare : sdef->SchemaName + "." + bare;
}

bool TupdateMgr::ColumnFound(const std::string& table, const std::string& column) {
    std::unique_ptr<TXDS> probe = kvp.dbm->GetXDS();
    // The condition is never true, so no rows travel, yet the open result still describes its
    // columns. The table itself must exist, which is why callers ask TableFound first.
    probe->SetSqlText("select * from " + table + " where 1=2");
    probe->open();
    const bool found = HasColumn(*probe, column);
    probe->close();
    return found;
}

bool TupdateMgr::ColumnFilled(const std::string& table, const std::string& column) {
    // A query that names a missing column would be refused, so a missing column is answered as not
    // filled before any count is sent.
    if (!kvp.FieldFound(column, table)) return false;
    // One row back, however many the table holds (the audit rows, say); both names are the
    // steps' own constants.
    std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    ds->SetSqlText("select count(*) as n from " + table + " where " + column + " is not null");
    ds->open();
    // A count that cannot be read as a number is taken as 0. Oracle stores an empty text as null
    // and does not count it, while the other kinds count it as filled.
    const bool filled = StrToIntDef(Trim(ds->fieldbyname("n")->value), 0) > 0;
    ds->close();
    return filled;
}

void TupdateMgr::AlterHistoryTable(TUpgradeStep& step) {
    EachRow("select name from tstructs where blobno = 1", [&](TXDS& row) {
        // A definition that cannot be loaded ends the step.
        const std::string table = HistoryTable(Trim(row.fieldbyname("name")->value));
        // Only the name was needed; without this the last definition would stay in the shared
        // member after the step.
        sdef.reset();
        // Leaves this row only; the next definition is still handled.
        if (table.empty() || !kvp.TableFound(table)) return;
        // Each column has its own test, so a table that got just one of them is completed and a
        // repeated run adds nothing.
        if (!ColumnFound(table, "CANCELTRANS")) step.CreateField(table, "CANCELTRANS", "c", 1, 0);
        if (!ColumnFound(table, "CANCELREMARKS")) step.CreateField(table, "CANCELREMARKS", "c", 250, 0);
    });
}

}  // namespace kv
