// src/upgrade/uUpdateMgr_tables.cpp
//
// The steps that create and extend the tables of the platform's definitions: forms,
// reports, pages, print parameters, report templates, publishing and version records.
// Most of them are the same run over different data, so one table of step data and one
// runner serve them all:
//
//   step key ──TTableStep──▶ opening line ──each piece: guard table found? skip
//            ──▶ statements of the kind (shape of Part's choice) ──RunEach / RunBlock──▶ record
//
// The MS SQL and MySQL texts of a table are its Oracle text with the common types
// (varchar, numeric, datetime and a long-text type), so they are derived, not copied.
// The steps with rows or definitions of their own (kvschema, the structure tables writer,
// the report-definition writer) follow the table.
#include <regex>

#include "platform/rtl/Text.h"
#include "upgrade/uStructInTable.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

using Texts = std::vector<std::string>;

// The Oracle text in the types MS SQL and MySQL share; `longText` stands for Nclob.
std::string CommonText(const std::string& oracle, const std::string& longText = "text") {
    static const struct {
        std::regex pattern;
        const char* replacement;
    } rules[] = {
        {std::regex(R"(\bvarchar2\s*\((\d+)\s*byte\))", std::regex::icase), "varchar($1)"},
        {std::regex(R"(\bvarchar2\b)", std::regex::icase), "varchar"},
        {std::regex(R"(\bnumber\b)", std::regex::icase), "numeric"},
        {std::regex(R"(\bdate\b)", std::regex::icase), "datetime"},
    };
    std::string text = oracle;
    for (const auto& rule : rules) text = std::regex_replace(text, rule.pattern, rule.replacement);
    return std::regex_replace(text, std::regex(R"(\bnclob\b)", std::regex::icase), longText);
}

Texts CommonTexts(const Texts& oracle, const std::string& longText = "text") {
    Texts out;
    for (const std::string& text : oracle) out.push_back(CommonText(text, longText));
    return out;
}

// Shape 3: MS SQL and MySQL take the common text, every other kind the Oracle one.
TStatementChoice TwoTexts(const Texts& oracle) { return TStatementChoice::MsSqlMySqlOrOther(CommonTexts(oracle), oracle); }

// The columns every definition table got in one statement per table.
const char* const kAuditColumns[] = {"CreatedOn", "ImportedOn", "CreatedBy", "UpdatedBy", "ImportedBy"};

TStatementChoice AuditColumns() {
    Texts mssql, mysql, oracle;
    for (const char* table : {"tstructs", "iviews", "kvpages", "pdfprops", "lviews", "kvprops", "printprops",
                              "kvptree", "kvworkflow", "kvcustomviews"}) {
        std::vector<std::pair<std::string, std::string>> columns;
        if (std::string(table) == "lviews") columns.push_back({"transid", "5"});
        for (const char* column : kAuditColumns) columns.push_back({column, "25"});
        std::string m, y, o;
        for (const auto& [name, width] : columns) {
            m += (m.empty() ? "" : ", ") + name + " varchar(" + width + ")";
            y += (y.empty() ? "" : ", ") + std::string("add column ") + name + " varchar(" + width + ")";
            o += (o.empty() ? "" : ", ") + name + " varchar2(" + width + ")";
        }
        mssql.push_back("alter table " + std::string(table) + " add " + m);
        mysql.push_back("alter table " + std::string(table) + " " + y);
        oracle.push_back("alter table " + std::string(table) + " add (" + o + ")");
    }
    return TStatementChoice::ByKind(mssql, mysql, oracle);
}

// The statements of one table, chosen only when `onlyWithout` (when set) is not found
// and `onlyWith` (when set) is found.
struct TTablePiece {
    const char* onlyWithout;
    TStatementChoice choice;
    const char* onlyWith = "";
};

struct TTableStep {
    const char* key;
    const char* opening;  // the line written before the statements; "" for none
    TLogForm form;
    bool kindFromDbType;  // chosen by the connection's DbType, never a remote kind
    bool block;           // the first refusal ends the step
    std::vector<TTablePiece> pieces;
    // The step keeps no MySQL text, and MySQL refuses the one it gets (varchar(max)).
    bool mysqlForm = false;
};

const std::string kKvpVersions =
    "create table Kvp_versions (Verno varchar2(50), Domainname varchar2(50), Servername varchar2(50), "
    "Publishedon varchar2(50), Publishedby varchar2(30), Publishedfrom varchar2(20), comments Nclob, blobno "
    "number(3))";
const std::string kKvpVersionChanges =
    "create table Kvp_versionchanges (Verno varchar2(50), Stype varchar2(20), Name varchar2(20), Caption "
    "varchar2(50), Createdby varchar2(25), Createdon varchar2(25), Updatedby varchar2(25), Updatedon varchar2(25))";
const std::string kKvpVersionChangeDetails =
    "create table Kvp_versionchangedetails (Verno varchar2(50), Transid varchar2(50), Name varchar2(200), Stype "
    "varchar2(100), Status varchar2(20), Property varchar2(100), oldvalue varchar2(250), Newvalue varchar2(250), "
    "Blobno Number(3), Oldvalueclob Nclob, Newvalueclob Nclob)";

TTablePiece VersionTable(const char* table, const std::string& oracle) {
    return {table, TStatementChoice::OracleMsSqlMySqlOnly({oracle}, {CommonText(oracle, "varchar(max)")},
                                                          {CommonText(oracle)})};
}

// The report-definition tables: Oracle, and one text for every other kind.
TTablePiece IViewTable(const char* table, const std::string& oracle, const std::string& other) {
    return {table, TStatementChoice::OracleOrOther({oracle}, {other})};
}

TTablePiece IViewTable(const char* table, const std::string& oracle) {
    return IViewTable(table, oracle, CommonText(oracle));
}

// Statements that change `table` only when it stands.
TTablePiece WhenFound(const char* table, TStatementChoice choice) { return {"", std::move(choice), table}; }

// Shape 5 with one text for MS SQL and MySQL: Oracle's and the common one.
TStatementChoice OracleMsSqlMySql(const Texts& oracle, const Texts& msSqlAndMySql) {
    return TStatementChoice::OracleMsSqlMySqlOnly(oracle, msSqlAndMySql, msSqlAndMySql);
}

// Texts naming a table of the database user's schema hold this mark for the schema.
const std::string kUserMark = "%user%";

const std::string kVelmarlog =
    "create table velmarlog (sessionid varchar2(30), username varchar2(50), calledon date, structname "
    "varchar2(16), recordid numeric(15), timetaken numeric(10), servicename varchar2(50), serviceresult "
    "varchar2(200))";
const std::string kKvAudit =
    "create table kvaudit (sessionid varchar2(30), username varchar2(50), logintime date, status varchar2(20), "
    "reason varchar2(150), ip varchar2(20), mac varchar2(20), other varchar2(200), logouttime date, nologout "
    "varchar2(1), primary key (sessionid))";
const std::string kKvLanguage =
    "create table kvlanguage (lngname VARCHAR2(25), sname VARCHAR2(16), fontname VARCHAR2(30), fontsize "
    "number(3), compname VARCHAR2(50), compcaption VARCHAR2(50), comphint VARCHAR2(25), dispname varchar2(75), "
    "primary key (sname, lngname, compname))";
const std::string kKvLanguageCommon =
    "create table kvlanguage (lngname VARCHAR(25), sname VARCHAR(15), fontname VARCHAR(30), fontsize "
    "numeric(3), compname VARCHAR(50), compcaption VARCHAR(50), comphint VARCHAR(25), primary key (sname, "
    "lngname, compname))";
const std::string kImportDataDetails =
    "create table importdatadetails (Sessionid Varchar2(30), Username Varchar2(50), Calledon Date, Structname "
    "Varchar2(6), Recordid Number(15), Recordcount Number(5), Paramdetails Varchar2(250), Filename "
    "Varchar2(200), Success Number(5), ID Varchar2(30), Mapfields Varchar2(250), Infile Number(1))";
const std::string kImportDataExceptions =
    "create table importdataexceptions (Sessionid Varchar2(30), Username Varchar2(50), Calledon Date, Recordno "
    "Number(5), Errormsg Varchar2(250), ID Varchar2(30))";
const std::string kSqlPerf =
    "create table %user%.kvsql_perf (sessionid varchar2(30), username varchar2(50), calledon date, structname "
    "varchar2(16), recordid numeric(15), timetaken numeric(10), dbtimetaken numeric(10), servicename "
    "varchar2(50), serviceresult varchar2(200), callfinished date, query_details nclob, querytimetaken "
    "numeric(10))";
const std::string kReportJobs =
    "CREATE TABLE %user%.KVP_REPORTJOBS (JOBID NUMBER(10) NOT NULL, JOBDATE DATE, IVIEWNAME VARCHAR2(8), "
    "IVIEWPARAMS VARCHAR2(500), TRANSID VARCHAR2(5), RECORDID NUMBER(16), STATUS NUMBER(1), ERRORMESSAGE "
    "VARCHAR2(1000), SENTON DATE, FILEPATH VARCHAR2(100), TABLENAME VARCHAR2(30))";

// The import details: MS SQL and MySQL keep the exchange id as a number, and MySQL
// names the last column as the import that writes the table on MySQL does.
std::string ImportDetailsCommon(bool mysql) {
    std::string text = StringReplace(CommonText(kImportDataDetails), ", ID varchar(30)", ", ID numeric(30)", rfNone);
    return mysql ? StringReplace(text, "Infile numeric(1)", "Inptfile numeric(1)", rfNone) : text;
}

// MS SQL and MySQL keep Calledon as a Date there.
std::string ImportExceptionsCommon() {
    return StringReplace(CommonText(kImportDataExceptions), "Calledon datetime", "Calledon Date", rfNone);
}

const std::vector<TTableStep>& TableSteps() {
    static const std::vector<TTableStep> steps = {
        {"createfillgriddeftable", "Creating FillGridDef table", TLogForm::Error, false, false,
         {{"", TwoTexts({"create table fillgriddef (transid varchar2(5), fg_name varchar2(50), formsize "
                         "varchar2(30), colsize varchar2(150))"})}}},
        {"createkvschematable", "", TLogForm::Full, false, false,
         {{"", TwoTexts({"create table kvschema (transid varchar2(5), tablename varchar2(25), schemaname "
                         "varchar2(25))"})}}},
        {"createpopupsizes", "", TLogForm::Full, false, false,
         {{"", TwoTexts({"create table popupsizes (name varchar2(5), tlhw varchar2(25))"})}}},
        {"createprintprmstable", "Creating PrintPrms table", TLogForm::Full, false, false,
         {{"", TwoTexts({"create table printprms (iview varchar2(30) primary key, prms varchar2(250))",
                         "create table structlock (sname varchar2(20), cno varchar2(4), lockedon varchar2(25), "
                         "primary key (sname))"})}}},
        {"createtableforpromotion", "Creating structchanges", TLogForm::Error, false, false,
         {{"structchanges", TwoTexts({"create table structchanges (transid varchar2(5), username varchar2(30), "
                                      "changedon date, sqltext varchar2(3000))"})}}},
        {"createstructtables", "Creating StructTables", TLogForm::Full, false, false,
         {
             {"kvpflds",
              TwoTexts({"create table kvpflds (tstruct varchar2(5), itype varchar2(50), fname varchar2(50), caption "
                        "varchar2(100), datatype varchar2(50), datawidth number(5,0), flddecimal number(2,0), "
                        "modeofentry varchar2(50), expression varchar2(1000), valexpr varchar2(1000), srctf "
                        "varchar2(100), purpose varchar2(500), fldsql Nclob, srcfld varchar2(50), hidden "
                        "varchar2(1), readonly varchar2(1), savevalue varchar2(1), dcname varchar2(5))"})},
             {"kvpdc", TwoTexts({"create table kvpdc (tstruct varchar2(5), dname varchar2(10), caption varchar2(100), "
                                 "tablename varchar2(50), asgrid varchar2(1), allowchange varchar2(1), allowempty "
                                 "varchar2(1), popup varchar2(1), dcno number(2,0))"})},
             {"kvpmdmaps",
              TwoTexts({"create table kvpmdmaps (tstruct varchar2(5), mname varchar2(10), caption varchar2(100), "
                        "extended varchar2(1), mastrans varchar2(50), masfld varchar2(50), detfld varchar2(50), "
                        "msrcfld varchar2(50), dtlsrcfld varchar2(50), mastable varchar2(50), updatetype "
                        "varchar2(10), ctrlfield varchar2(50), mdappend varchar2(1), initondel varchar2(1), maptext "
                        "Nclob, purpose Nclob, onapprove varchar2(1), onreject varchar2(1))"})},
             {"kvpfillgrid",
              TwoTexts({"create table kvpfillgrid (tstruct varchar2(5), fgname varchar2(50), caption varchar2(100), "
                        "fgsql Nclob, fromiview varchar2(1), tardc varchar2(5), multiselect varchar2(1), autoshow "
                        "varchar2(1), srcdc varchar2(5), validat varchar2(1), exeonsave varchar2(1), firmbind "
                        "varchar2(1), selecton varchar2(15), footer varchar2(200), valexpr varchar2(200), addrows "
                        "varchar2(30), purpose Nclob)"})},
             {"kvpfgdtl", TwoTexts({"create table kvpfgdtl (tstruct varchar2(5), fgname varchar2(50), srcfld "
                                    "varchar2(50), tarfld varchar2(50), caption varchar2(50))"})},
             {"kvpgenmaps",
              TwoTexts({"create table kvpgenmaps (tstruct varchar2(5), gname varchar2(20), caption varchar2(100), "
                        "targettstr varchar2(30), basedondc varchar2(5), ctrlfldname varchar2(50), active "
                        "varchar2(1), kvpschema varchar2(50), onpost Nclob, purpose Nclob, onapprove varchar2(1), "
                        "onreject varchar2(1))"})},
             {"kvpgenmapdtl",
              TwoTexts({"create table kvpgenmapdtl (tstruct varchar2(20), gname varchar2(20), tarfld varchar2(50), "
                        "srcfld varchar2(50), trow number(2,0), srow number(2,0), control varchar2(50), dgroup "
                        "varchar2(50), dtype varchar2(6), field varchar2(50), ord number(2,0), id varchar2(1))"})},
         }},
        {"alterkvpfldstable", "altering KvpFlds table", TLogForm::Error, false, false,
         {{"", TStatementChoice::OracleOrOther({"alter table kvpflds add ordno number(4,0)"},
                                               {"alter table kvpflds add ordno numeric(4,0)"})}}},
        {"alterstructtables", "Executing AlterStructTables", TLogForm::Full, true, false, {{"", AuditColumns()}}},
        {"createkvfastreportstables", "Creating Kvfastreportstables", TLogForm::Error, false, false,
         {
             {"VAVIZORADOROD",
              TStatementChoice::ByKind(
                  {"create table VAVIZORADOROD (CAPTION VARCHAR(50), DESIGN varbinary(MAX), BLOBNO Numeric(3))"},
                  {"create table VAVIZORADOROD (CAPTION VARCHAR(50), DESIGN BLOB, BLOBNO Numeric(3))"},
                  {"create table VAVIZORADOROD (CAPTION VARCHAR2(50 BYTE), DESIGN BLOB, BLOBNO NUMBER(3))"})},
             {"KVFASTLINK", TwoTexts({"create table KVFASTLINK (TRANSID VARCHAR2(15), CAPTION VARCHAR2(50), OUTPUT "
                                      "VARCHAR2(50), EFONT VARCHAR2(1))"})},
         }},
        {"createpublishpropstable", "Creating PublishProps table", TLogForm::Error, false, false,
         {{"publishprops",
           TwoTexts({"create table PUBLISHPROPS (SERVERNAME VARCHAR2(50), SERVERPATH VARCHAR2(200), FTP_PATH "
                     "VARCHAR2(200), FTP_PORT VARCHAR2(10), FTP_USERNAME VARCHAR2(50), FTP_PWD VARCHAR2(50), DB_TYPE "
                     "VARCHAR2(10), DB_HOST VARCHAR2(50), DB_USERNAME VARCHAR2(50), DB_PWD VARCHAR2(50), FTP_DIR "
                     "VARCHAR2(200))"})}}},
        {"createkvp_versions", "", TLogForm::Error, true, true,
         {VersionTable("Kvp_versions", kKvpVersions), VersionTable("Kvp_versionchanges", kKvpVersionChanges),
          VersionTable("Kvp_versionchangedetails", kKvpVersionChangeDetails)}},
        {"createiviewtables", "Creating Iview tables", TLogForm::Failure, false, false,
         {
             IViewTable("IVIEWMAIN",
                        "create table IVIEWMAIN (INAME varchar2(8), CAPTION varchar2(250), HEADER1 varchar2(250), "
                        "HEADER2 varchar2(250), HEADER3 varchar2(250), GRAND_TOTAL varchar2(1), DISPLAY_PARAMS "
                        "varchar2(1), LOAD_TSTRUCT VARCHAR2(5), FOOTER1 varchar2(250), FOOTER2 varchar2(250))"),
             IViewTable("IVIEWCOLS",
                        "create table IVIEWCOLS (INAME VARCHAR2(8), ICAPTION VARCHAR2(250), F_NAME VARCHAR2(50), "
                        "F_CAPTION VARCHAR2(250), DECIMALS NUMERIC(10), DATATYPE VARCHAR(1), HIDDEN VARCHAR2(1), "
                        "EXPRESSION VARCHAR2(1000), RUNNING_TOTAL VARCHAR(1), DISPLAY_TOTAL VARCHAR(1))"),
             IViewTable("IVIEWSUBTOTALS",
                        "create table IVIEWSUBTOTALS (INAME VARCHAR2(8), KEY_COLUMN VARCHAR2(100), HEADER "
                        "VARCHAR2(250), FOOTER VARCHAR2(250), CAPTION VARCHAR2(250), SUBTOTAL_ORDER VARCHAR2(10))"),
             IViewTable("IVIEWBUTTONS",
                        "create table IVIEWBUTTONS (INAME VARCHAR2(8), BUTTON_NAME VARCHAR2(50), CAPTION "
                        "VARCHAR2(250), HINT VARCHAR2(250), TYPE VARCHAR2(10))"),
             IViewTable("IVIEWPARAMS",
                        "create table IVIEWPARAMS (INAME VARCHAR2(8), PNAME VARCHAR2(50), PCAPTION VARCHAR2(250), "
                        "DTYPE VARCHAR2(1), SUGGESTIVE VARCHAR2(1), EXP VARCHAR2(250), VAL_EXP VARCHAR2(250), HIDDEN "
                        "VARCHAR2(1), DECIMALS NUMERIC(10), VALUE VARCHAR2(100), MOE VARCHAR2(20), SCRIPTTEXT NCLOB, "
                        "BLOBNO NUMBER(3))",
                        "create table IVIEWPARAMS (INAME VARCHAR(8), PNAME VARCHAR(50), PCAPTION VARCHAR(250), "
                        "DTYPE VARCHAR(1), SUGGESTIVE VARCHAR(1), EXP VARCHAR(250), VAL_EXP VARCHAR(250), HIDDEN "
                        "VARCHAR(1), DECIMALS NUMERIC(10), VALUE VARCHAR(100), MOE VARCHAR(20), SCRIPTTEXT "
                        "varchar(max), BLOBNO NUMERIC(3,0))"),
             IViewTable("IVIEWSQL",
                        "create table IVIEWSQL (INAME VARCHAR2(8), SCRIPTTEXT NCLOB, SQTYPE VARCHAR2(20), SQTASK "
                        "VARCHAR2(10), BLOBNO NUMBER(3))",
                        "create table IVIEWSQL (INAME VARCHAR(8), SCRIPTTEXT varchar(max), SQTYPE VARCHAR(20), "
                        "SQTASK VARCHAR(10), BLOBNO NUMERIC(3,0))"),
         },
         true},
        {"alterconnectiontable", "", TLogForm::Full, false, false,
         {{"", TStatementChoice::MsSqlMySqlOrOther(
                   {"alter table %user%.connections add groupno numeric(7)",
                    "alter table %user%.connections add userroles varchar(250)"},
                   {"alter table %user%.connections add groupno numeric(7)",
                    "alter table %user%.connections add userroles varchar2(250)"})}}},
        {"update7760", "Executing upgradeKvPagesAndKvUsers", TLogForm::Full, true, false,
         {{"", TwoTexts({"alter table kvpages add category varchar2(30)",
                         "alter table kvusers add pageaccess varchar2(250)",
                         "alter table connections add pageaccess varchar2(250)"})}}},
        {"update7763", "Executing upgradeKvTasks", TLogForm::Silent, true, false,
         {{"", TwoTexts({"alter table kvtasks add dueby date"})}}},
        {"adddelegatetable", "Creating kvdelegateusers table", TLogForm::Error, false, false,
         {{"", TwoTexts({"create table KVDELEGATEUSERS (FROMUSER VARCHAR2(50 BYTE), TOUSER VARCHAR2(50 BYTE), "
                         "FROMDATE DATE, TODATE DATE)"})}}},
        {"adddelegatedtaskstable", "Creating kvdelegatedtasks table", TLogForm::Error, false, false,
         {{"", TStatementChoice::MsSqlMySqlOrOther(
                   {"create table kvDelegatedTasks (fromuser varchar(30), sname varchar(5), recordid numeric(16), "
                    "Delegated varchar(1), del_user varchar(30))"},
                   {"create table kvDelegatedTasks (fromuser varchar2(30), sname varchar2(5), recordid "
                    "numeric(16,0), Delegated varchar2(1), del_user varchar2(30))"})}}},
        {"alterkvtaskstable", "Executing alterkvtaskstable", TLogForm::Full, false, false,
         {{"", TStatementChoice::Every({"alter table kvtasks add app_level numeric(3)"})}}},
        {"createmultiselecttables", "", TLogForm::Error, false, false,
         {{"", TwoTexts({"create table kvpselectionc (selection varchar2(25))",
                         "create table kvpselectionn (selection numeric(5))",
                         "create table kvpselectiond (selection date)"})}}},
        {"createreportingto", "Creating Reportingto field in kvtasks table", TLogForm::Error, false, false,
         {{"", TwoTexts({"alter table kvtasks add reportingto varchar2(30)"})}}},
        {"alterkvusertable", "Executing alterkvusertable", TLogForm::Full, true, false,
         {{"", TwoTexts({"alter table kvusers add isfirsttime varchar2(1)", "alter table kvusers add webskin "
                         "varchar2(25)", "alter table kvusers add send varchar2(1)",
                         "alter table kvpkt add pktname varchar2(50)"})}}},
        {"createusersequencetable", "Executing createusersequencetable", TLogForm::Full, true, false,
         {{"", TStatementChoice::MsSqlMySqlOrOther(
                   {"create table usersequence(transtype varchar(5),fieldname varchar(20),uname varchar(30),prefix "
                    "varchar(4))",
                    "alter table sequence alter column prefix varchar(30)"},
                   {"create table usersequence(transtype varchar2(5),fieldname varchar2(20),uname "
                    "varchar2(30),prefix varchar2(4))",
                    "alter table sequence modify prefix varchar2(30)"})},
          {"", TStatementChoice::Every({"alter table sequence add constraint seq_unique "
                                        "unique(transtype,fieldname,prefix,prefixfield)"})}}},
        {"altersequencetable", "Executing altersequencetable", TLogForm::Full, true, false,
         {{"", TStatementChoice::MsSqlMySqlOrOther({"alter table usersequence alter column prefix varchar(30)",
                                                    "alter table sequence alter column prefix varchar(30)"},
                                                   {"alter table usersequence modify prefix varchar2(30)",
                                                    "alter table sequence modify prefix varchar2(30)"})}}},
        {"languageupdate", "Executing languageupdate", TLogForm::Full, true, false,
         {{"", TwoTexts({"create table kvlangsource (LANGNAME VARCHAR2(15), FONTCHARSET VARCHAR2(25), FONTNAME "
                         "VARCHAR2(25), FONTSIZE NUMBER)",
                         "alter table kvlanguage add dispname varchar2(75)"})}}},
        {"addactiveflag", "Executing alterkvusertable", TLogForm::Full, true, false,
         {{"", TwoTexts({"alter table kvusers add actflag varchar2(1)", "alter table kvuseraccess add actflag "
                         "varchar2(1)", "alter table kvusergroups add actflag varchar2(1)"})},
          {"", TStatementChoice::Every({"alter table kvpages drop column webpage"})}}},
        {"createkvconstraints", "", TLogForm::Full, false, false,
         {{"", TwoTexts({"create table kvconstraints (constraint_name varchar2(30) unique, msg varchar2(200))"})}}},
        {"createcolumnimportstruct", "Creating kvsites table", TLogForm::Full, false, false,
         {{"", TwoTexts({"alter table Kvusers add ImportStruct varchar2(1)"})},
          {"", TStatementChoice::Every({"update kvusers set ImportStruct = build"})}}},
        {"alterattachworkflowtbl", "Altering kvattachworkflow table", TLogForm::Error, false, false,
         {{"", TwoTexts({"alter table KvAttachWorkflow add wf_Cancel varchar2(1)", "alter table KvAttachWorkflow "
                         "add wf_Edit varchar2(1)", "alter table KvAttachWorkflow add subtype varchar2(50)"})}}},
        {"createalterkvlanguagetable", "Creating/Altering velmarlog tables", TLogForm::Full, false, false,
         {WhenFound("kvlanguage", OracleMsSqlMySql({"alter table kvlanguage modify compname varchar2(50)"},
                                                   {"alter table kvlanguage alter column compname varchar(50)"})),
          {"kvlanguage", OracleMsSqlMySql({kKvLanguage}, {kKvLanguageCommon})}}},
        {"createdueactinkvtasks", "Creating DueAct Column in kvtasks table", TLogForm::Error, false, false,
         {{"", TwoTexts({"alter table kvtasks add dueact number(1)"})}}},
        {"createerrorlogtable", "", TLogForm::Error, false, false,
         {{"", TwoTexts({"create table kverrorlog (username varchar2(15), eventdate date, sname varchar2(15), "
                         "actname varchar2(15), errormsg varchar2(250), primary key (username, eventdate))"})}}},
        {"createkvsites", "Creating kvsites table", TLogForm::Error, false, false,
         {{"", TwoTexts({"create table kvsites (sitename varchar2(100), siteno number(3))"})}}},
        {"createtableforlog", "Creating velmarlog table", TLogForm::Full, false, false,
         {{"", TwoTexts({"create table velmarlog (username varchar2(50), calledon date, servicename varchar2(100))",
                         "alter table Kvusers add logintry number(2)", "alter table kvprops add maxlogintry "
                         "number(2)"})}}},
        {"createpktsandlogtables", "Creating Pkts and log tables", TLogForm::Full, false, false,
         {{"", TwoTexts({"create table sendpkts (pktdate varchar2(30), tosite number(5), transid varchar2(5), "
                         "username varchar2(50), action varchar2(1), totransid varchar2(5), pktid varchar2(50), "
                         "recordid number(15), senton varchar2(30), smode varchar2(1), msenton varchar2(30), "
                         "mstatus varchar2(7), status varchar2(7))",
                         "create table recvpkts (pktdate varchar2(30), fromsite number(5), recdon varchar2(30), "
                         "transid varchar2(5), pktid varchar2(50), recordid number(15), status varchar2(300), smode "
                         "varchar2(1))",
                         "create table velmarlog (sessionid varchar2(30), username varchar2(50), calledon date, "
                         "structname varchar2(6), recordid numeric(15), servicename varchar2(50))",
                         "create table kvaudit (sessionid varchar2(30), username varchar2(50), logintime date, "
                         "status varchar2(20), reason varchar2(150), ip varchar2(20), other varchar2(200), "
                         "logouttime date, primary key (sessionid))"})}}},
        {"alterkvpexchangetable", "Altering kvpexchange table", TLogForm::Full, false, false,
         {WhenFound("kvpexchange", TStatementChoice::OracleMsSqlMySqlOnly(
                                       {"alter table kvpexchange add archsuccfolder varchar2(200)",
                                        "alter table kvpexchange add archfailfolder varchar2(200)"},
                                       {"alter table kvpexchange add archsuccfolder varchar(200)",
                                        "alter table kvpexchange add archfailfolder varchar(200)"},
                                       {}))}},
        {"alteroutboundtable", "Altering outbound table", TLogForm::Full, false, false,
         {WhenFound("outbound", TStatementChoice::OracleMsSqlMySqlOnly(
                                    {"alter table outbound add sap_integration_status varchar2(30)"},
                                    {"alter table outbound add sap_integration_status varchar(30)"}, {}))}},
        {"inouttozuvinout", "Altering kvpexchange table", TLogForm::Full, false, false,
         {WhenFound("kvpexchange", TStatementChoice::OracleMsSqlMySqlOnly(
                                       {"alter table kvpexchange rename column inout to zuvinout"},
                                       {"EXEC sp_rename 'kvpexchange.inout','zuvinout','COLUMN'"}, {}))}},
        {"altervelmarlogtable", "Altering velmarlog table", TLogForm::Full, false, false,
         {WhenFound("velmarlog", TStatementChoice::OracleMsSqlMySqlOnly(
                                     {"alter table velmarlog modify(structname varchar2(16))"},
                                     {"alter table velmarlog alter column structname varchar(16)"},
                                     {"alter table velmarlog modify column structname varchar(16)"}))}},
        {"createaltervelmarlogtable", "Creating/Altering velmarlog tables", TLogForm::Full, false, false,
         {WhenFound("velmarlog",
                    OracleMsSqlMySql({"alter table velmarlog modify(structname varchar2(16))",
                                      "alter table velmarlog add recordid numeric(15)",
                                      "alter table velmarlog add timetaken numeric(10)",
                                      "alter table velmarlog add servicename varchar2(50)",
                                      "alter table velmarlog add serviceresult varchar2(200)"},
                                     {"alter table velmarlog alter column structname varchar(16)",
                                      "alter table velmarlog add recordid numeric(15)",
                                      "alter table velmarlog add timetaken numeric(10)",
                                      "alter table velmarlog add servicename varchar(50)",
                                      "alter table velmarlog add serviceresult varchar(200)"})),
          {"velmarlog", OracleMsSqlMySql({kVelmarlog}, {CommonText(kVelmarlog)})}}},
        {"createalterkvaudittable", "Creating/Altering KvAudit tables", TLogForm::Full, false, false,
         {WhenFound("kvaudit", OracleMsSqlMySql(
                                   {"alter table kvaudit add ip varchar2(20)", "alter table kvaudit add mac varchar2(20)",
                                    "alter table kvaudit add other varchar2(200)",
                                    "alter table kvaudit add nologout varchar2(1)", "update kvaudit set nologout='F'"},
                                   CommonTexts({"alter table kvaudit add ip varchar2(20)",
                                                "alter table kvaudit add mac varchar2(20)",
                                                "alter table kvaudit add other varchar2(200)",
                                                "alter table kvaudit add nologout varchar2(1)",
                                                "update kvaudit set nologout='F'"}))),
          {"kvaudit", OracleMsSqlMySql({kKvAudit}, {CommonText(kKvAudit)})}}},
        {"altervelmarlogtablefordbtime", "Altering velmarlog table", TLogForm::Full, false, false,
         {WhenFound("velmarlog", TStatementChoice::Every({"alter table velmarlog add dbtimetaken numeric(10)"}))}},
        {"createimportdetailstables", "Creating CreateImportDetailsTables tables", TLogForm::Failure, false, false,
         {{"importdatadetails", TStatementChoice::OracleMsSqlMySqlOnly({kImportDataDetails},
                                                                       {ImportDetailsCommon(false)},
                                                                       {ImportDetailsCommon(true)})},
          {"importdataexceptions", OracleMsSqlMySql({kImportDataExceptions}, {ImportExceptionsCommon()})}}},
        {"createtableforsqlperfomance", "", TLogForm::Failure, true, false,
         {{"", TStatementChoice::OracleMsSqlMySqlOnly({kSqlPerf}, {CommonText(kSqlPerf, "varchar(max)")},
                                                      {CommonText(kSqlPerf)})}}},
        {"createtableforreportjobs", "", TLogForm::Failure, true, false,
         {{"", OracleMsSqlMySql({kReportJobs}, {CommonText(kReportJobs)})}}},
    };
    return steps;
}

const TTableStep& TableStep(const std::string& key) {
    for (const TTableStep& step : TableSteps())
        if (key == step.key) return step;
    throw Exception("No table data for the upgrade step " + key);
}

}  // namespace

void TupdateMgr::RunTableStep(TUpgradeStep& step) {
    const TTableStep& data = TableStep(step.record.key);
    if (*data.opening) step.Trace(data.opening);
    const std::string kind = data.kindFromDbType ? LowerCase(step.StoredDbType()) : step.Kind();
    std::vector<std::string> statements;
    std::string user;
    for (const TTablePiece& piece : data.pieces) {
        if (*piece.onlyWithout && kvp.TableFound(piece.onlyWithout)) {
            step.record.notes.push_back(std::string("table ") + piece.onlyWithout + " found");
            continue;
        }
        if (*piece.onlyWith && !kvp.TableFound(piece.onlyWith)) {
            step.record.notes.push_back(std::string("table ") + piece.onlyWith + " not found");
            continue;
        }
        for (std::string& sql : step.Statements(piece.choice, kind)) {
            if (sql.find(kUserMark) != std::string::npos) {
                if (user.empty()) user = step.Qualifier();
                sql = StringReplace(sql, kUserMark, user, rfReplaceAll);
            }
            statements.push_back(data.mysqlForm ? step.EveryKind(sql) : std::move(sql));
        }
    }
    if (data.block)
        step.RunBlock(statements, data.form);
    else
        step.RunEach(statements, data.form);
}

void TupdateMgr::CreateKvSchemaTable(TUpgradeStep& step) {
    RunTableStep(step);
    const std::string user = step.Quoted(kvp.dbm->Connection->ProjectName);
    EachRow("select name from tstructs where blobno=1 ", [&](TXDS& row) {
        step.Run("insert into kvschema(transid,schemaname) values(" + step.Quoted(row.fieldbyname("name")->value) +
                     "," + user + ")",
                 TLogForm::Full);
    });
}

void TupdateMgr::DeleteFromKvSchema(TUpgradeStep& step) {
    step.Run(step.EveryKind("delete kvschema where " + gf().SQLLower + "(schemaname) = " +
                            step.Quoted(LowerCase(kvp.dbm->Connection->ProjectName))),
             TLogForm::Error);
}

void TupdateMgr::CreateStructTables(TUpgradeStep& step) {
    structtablescreated = false;
    RunTableStep(step);
    // The tables may have stood before: the writer runs whatever the statements gave.
    structtablescreated = true;
}

void TupdateMgr::UpdateStructTables(TUpgradeStep& step) {
    if (!structtablescreated) {
        step.record.notes.push_back("the structure tables were not created in this run");
        return;
    }
    TstructInTable writer(kvp);
    writer.record = &step.record;
    writer.saveallstruct();
}

void TupdateMgr::AlterKvFastLink(TUpgradeStep& step) {
    step.AddMissingColumns("kvfastlink", {"output,c,50,0", "efont,c,1,0"});
}

void TupdateMgr::RunCreateIViewTables(TUpgradeStep& step) {
    RunTableStep(step);
    if (!UpdateIViewTables) {
        step.record.notes.push_back("report definitions not written: no report-definition writer is bound");
        return;
    }
    const std::string errors = UpdateIViewTables(kvp, pbtm);
    if (!errors.empty()) step.record.notes.push_back("report-definition writer: " + errors);
}

}  // namespace kv
