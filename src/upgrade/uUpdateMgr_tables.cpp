// src/upgrade/uUpdateMgr_tables.cpp
//
// The steps that create and extend the tables of the platform's definitions: forms,
// reports, pages, print parameters, report templates, publishing and version records, and
// the later report, session, audit, publishing, device, signature, home-page and search tables.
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
#include <cctype>
#include <regex>

#include "platform/rtl/Text.h"
#include "reportdefs/uIViewTables.h"
#include "upgrade/uStructInTable.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeSql.h"

namespace kv {

namespace {

using Texts = std::vector<std::string>;

// The result has one text for each Oracle text, in the same order; MassUpdateTables relies on this
// when it replaces entries by index. longText is what stands in for an NCLOB column, so callers
// that tell the two kinds apart pass varchar(max) for MS SQL and text for MySQL. CLOB and BLOB
// columns are handled separately by the builders that have them, as in ClobAsText, MsSqlBlob and
// MobileTables. An empty list gives an empty list.
Texts CommonTexts(const Texts& oracle, const std::string& longText = "text") {
    Texts out;
    for (const std::string& text : oracle) out.push_back(CommonText(text, longText));
    return out;
}

// Shape 3: MS SQL and MySQL take the common text, every other kind the Oracle one.
TStatementChoice TwoTexts(const Texts& oracle) { return TStatementChoice::MsSqlMySqlOrOther(CommonTexts(oracle), oracle); }

// The columns every definition table got in one statement per table.
const char* const kAuditColumns[] = {"CreatedOn", "ImportedOn", "CreatedBy", "UpdatedBy", "ImportedBy"};

// Builds ten statements per kind, one for each table, with all new columns of a table in a single
// ALTER. The database takes or refuses such a statement as a whole, so a table that already has
// one of the columns gets none of the others from it. The three lists are filled side by side
// because the kinds differ in how they write several added columns, not just in the type names.
TStatementChoice AuditColumns() {
    Texts mssql, mysql, oracle;
    for (const char* table : {"tstructs", "iviews", "kvpages", "pdfprops", "lviews", "kvprops", "printprops",
                              "kvptree", "kvworkflow", "kvcustomviews"}) {
        // Holds name and width as text, so one list feeds the three spellings built below. lviews
        // gets transid in front of the audit columns, so its statement adds six columns where the
        // other tables get five.
        std::vector<std::pair<std::string, std::string>> columns;
        if (std::string(table) == "lviews") columns.push_back({"transid", "5"});
        for (const char* column : kAuditColumns) columns.push_back({column, "25"});
        // One column list per kind: m for MS SQL, y for MySQL, o for Oracle. Each starts empty,
        // and the emptiness test in the loop puts a separator before every column but the first.
        // For CreatedOn and ImportedOn, m grows to "CreatedOn varchar(25), ImportedOn
        // varchar(25)", y to "add column CreatedOn varchar(25), add column ImportedOn
        // varchar(25)", and o to the varchar2 form of m.
        std::string m, y, o;
        for (const auto& [name, width] : columns) {
            m += (m.empty() ? "" : ", ") + name + " varchar(" + width + ")";
            y += (y.empty() ? "" : ", ") + std::string("add column ") + name + " varchar(" + width + ")";
            o += (o.empty() ? "" : ", ") + name + " varchar2(" + width + ")";
        }
        // MS SQL takes one add and a bare list. MySQL repeats "add column" inside the list, so its
        // statement must not get a second add here. Oracle takes one add with the list in
        // parentheses. Moving a list from one form to another gives a syntax error.
        mssql.push_back("alter table " + std::string(table) + " add " + m);
        mysql.push_back("alter table " + std::string(table) + " " + y);
        oracle.push_back("alter table " + std::string(table) + " add (" + o + ")");
    }
    // The order of the arguments is MS SQL, MySQL, Oracle, which is not that of
    // OracleMsSqlMySqlOnly. The lists are of one type, so the compiler does not notice when two of
    // them change places.
    return TStatementChoice::ByKind(mssql, mysql, oracle);
}

// The statements of one table, chosen only when `onlyWithout` (when set) is not found,
// `onlyWith` (when set) is found, the column `lacking` ("table.column", when set) is not,
// the column `changes` (when set) is, and the column `unfilled` (when set) is missing or
// null in every row.
struct TTablePiece {
    // The member has no default: an entry writes a table name or "" for no guard. RunTableStep
    // tests the first character of each guard, so none of these pointers may be null. The piece
    // stores the pointer and not a copy, so the text must live as long as the step table; the
    // entries and helpers pass string literals. The entries are positional lists, so a member
    // inserted here shifts the meaning of those that follow.
    const char* onlyWithout;
    // Holds the texts for the database kinds. RunTableStep picks one list by the kind of the step,
    // and a piece whose guards all let it through adds that whole list to the step's statements.
    TStatementChoice choice;
    // With onlyWithout on one piece and onlyWith on another for the same table, a step takes one
    // of the two: the CREATE where the table is missing, the ALTER where it stands. Both tests are
    // made before a statement runs, so the CREATE cannot bring the ALTER piece in during the same
    // run.
    const char* onlyWith = "";
    // Suits an ALTER and the UPDATE that goes with it, whether they share a piece, as for
    // kvusers.debug, or sit in two pieces with the same column, as for kvrelations.rtype. Once the
    // column stands, neither is run again, so values entered since are kept.
    const char* lacking = "";
    // The opposite test to lacking: a column that is to be widened must exist. A miss is written
    // as a note on the step's record and not as a failure.
    const char* changes = "";
    // Unlike lacking, this lets a run that was stopped after its ALTER make up the UPDATE later,
    // because a column that is null in all rows still counts as unfilled.
    const char* unfilled = "";
};

// One step as data. RunTableStep looks it up by key, tests the guards of its pieces in order,
// gathers the chosen statements and runs them in one go. The two flags with defaults come last, so
// an entry that needs neither can leave them out; an entry that sets mariadbAsMySql has to write
// mysqlForm as well, since the lists are positional.
struct TTableStep {
    // Must equal the key in the record of the upgrade step, letter for letter: TableStep compares
    // the two exactly and throws when no entry matches.
    const char* key;
    const char* opening;  // the line written before the statements; "" for none
    // Passed on to RunEach or RunBlock for the whole list, so the statements of one step cannot
    // differ in it.
    TLogForm form;
    bool kindFromDbType;  // chosen by the connection's DbType, never a remote kind
    bool block;           // the first refusal ends the step
    // The order of the pieces is the order in which their statements run. An UPDATE that fills a
    // new column must therefore come after the piece whose ALTER adds it, and a foreign key after
    // the table it refers to. A step may have no pieces at all, as update7444 does; it then runs
    // an empty list.
    std::vector<TTablePiece> pieces;
    // The step keeps no MySQL text, and MySQL refuses the one it gets (varchar(max)).
    bool mysqlForm = false;
    // A "mariadb" kind takes the MySQL statements.
    bool mariadbAsMySql = false;
};

// The three Kvp_version tables are made by one step through VersionTable, each behind a guard on
// its own name, so a project that has one of them still gets the other two. comments is the only
// long-text column here and the only place where the MS SQL and MySQL texts of this table differ.
const std::string kKvpVersions =
    "create table Kvp_versions (Verno varchar2(50), Domainname varchar2(50), Servername varchar2(50), "
    "Publishedon varchar2(50), Publishedby varchar2(30), Publishedfrom varchar2(20), comments Nclob, blobno "
    "number(3))";
// Has no long-text column, so the varchar(max) and text variants that VersionTable derives come
// out the same.
const std::string kKvpVersionChanges =
    "create table Kvp_versionchanges (Verno varchar2(50), Stype varchar2(20), Name varchar2(20), Caption "
    "varchar2(50), Createdby varchar2(25), Createdon varchar2(25), Updatedby varchar2(25), Updatedon varchar2(25))";
// Oldvalueclob and Newvalueclob are the long-text columns beside the short oldvalue and Newvalue.
// They become varchar(max) on MS SQL and text on MySQL.
const std::string kKvpVersionChangeDetails =
    "create table Kvp_versionchangedetails (Verno varchar2(50), Transid varchar2(50), Name varchar2(200), Stype "
    "varchar2(100), Status varchar2(20), Property varchar2(100), oldvalue varchar2(250), Newvalue varchar2(250), "
    "Blobno Number(3), Oldvalueclob Nclob, Newvalueclob Nclob)";

// The table name serves as the guard and is written a second time inside the CREATE text, so the
// two must agree: with different names the guard would look for one table while the statement
// makes another. Since the step that uses these pieces has block set, a refused CREATE also keeps
// the tables after it from being made.
TTablePiece VersionTable(const char* table, const std::string& oracle) {
    return {table, TStatementChoice::OracleMsSqlMySqlOnly({oracle}, {CommonText(oracle, "varchar(max)")},
                                                          {CommonText(oracle)})};
}

// The report-definition tables: Oracle, and one text for every other kind.
TTablePiece IViewTable(const char* table, const std::string& oracle, const std::string& other) {
    // MS SQL and MySQL share the text given as other. For IVIEWPARAMS and IVIEWSQL that text holds
    // varchar(max), which MySQL does not know; the step sets mysqlForm, so RunTableStep passes
    // each statement through EveryKind before it runs.
    return {table, TStatementChoice::OracleOrOther({oracle}, {other})};
}

// For tables without a long-text column the other text can be derived. A table with one needs the
// three-argument form, because the derived text would hold text and not varchar(max).
TTablePiece IViewTable(const char* table, const std::string& oracle) {
    return IViewTable(table, oracle, CommonText(oracle));
}

// Statements that change `table` only when it stands.
TTablePiece WhenFound(const char* table, TStatementChoice choice) { return {"", std::move(choice), table}; }

// Statements that run only while the column ("table.column") is missing when the step starts.
TTablePiece WhenLacking(const char* column, TStatementChoice choice) {
    // The empty third member leaves the table test off, and the fourth is the column. RunTableStep
    // splits the name at its dot, so "kvrelations.rtype" asks for the column rtype of the table
    // kvrelations.
    return {"", std::move(choice), "", column};
}

// An UPDATE that gives a new column its first values: it runs in the run whose ALTER adds
// the column, or while the column is null in every row (a run stopped between the two).
// Once a row holds a value, the column holds what users chose since, which a run again
// over the entry must not overwrite.
TTablePiece WhenUnfilled(const char* column, TStatementChoice choice) {
    // The column goes in the sixth member, the three empty ones before it switching the other
    // tests off. The piece has to stand after the one that adds the column: on the first run the
    // column is still missing when the guard is tested, the UPDATE is chosen, and by the time it
    // runs the ALTER before it has been sent.
    return {"", std::move(choice), "", "", "", column};
}

// Statements that change the column `column` of `table` only when it stands. The velmarlog
// that an empty project gets (createtableforlog's) never has structname, so its widening
// is a known outcome of the version list's order, not a failure.
TTablePiece WhenColumnFound(const char* table, const char* column, TStatementChoice choice) {
    // Sets the table test and the column test together. The table is looked for first, so a
    // project without the table gets the note on the table and the column is not asked for.
    return {"", std::move(choice), table, "", column};
}

// Shape 5 with one text for MS SQL and MySQL: Oracle's and the common one.
TStatementChoice OracleMsSqlMySql(const Texts& oracle, const Texts& msSqlAndMySql) {
    // Both non-Oracle kinds start from the same list. Where MySQL needs other wording, the caller
    // replaces its list afterwards with WithMySql, as the steps that widen kvlanguage.compname and
    // velmarlog.structname do: there MS SQL writes "alter column" and MySQL "modify column".
    return TStatementChoice::OracleMsSqlMySqlOnly(oracle, msSqlAndMySql, msSqlAndMySql);
}

// Texts naming a table of the database user's schema hold this mark for the schema.
const std::string kUserMark = "%user%";

// The full layout, used where createaltervelmarlogtable finds no table. Where one stands, the same
// step widens structname to the 16 used here, since createpktsandlogtables makes it 6 wide, and
// adds the last columns one ALTER at a time. dbtimetaken and db_conntime are not part of it; later
// steps add them to the table whichever way it was made.
const std::string kVelmarlog =
    "create table velmarlog (sessionid varchar2(30), username varchar2(50), calledon date, structname "
    "varchar2(16), recordid numeric(15), timetaken numeric(10), servicename varchar2(50), serviceresult "
    "varchar2(200))";
// Shared by createalterkvaudittable and addmacidinkvaudittable, each of which runs it when the
// table is missing. Because ip, mac, other and nologout are in it already, a new column belongs
// both here and in an ALTER for the tables that stand. sessionid is the key, so a session can have
// one row.
const std::string kKvAudit =
    "create table kvaudit (sessionid varchar2(30), username varchar2(50), logintime date, status varchar2(20), "
    "reason varchar2(150), ip varchar2(20), mac varchar2(20), other varchar2(200), logouttime date, nologout "
    "varchar2(1), primary key (sessionid))";
// Oracle's layout. The text for the other kinds is kept separately below because it differs in
// more than types: sname is 16 wide here and 15 there, and dispname is in this text alone, the
// other kinds getting that column through the ALTER of languageupdate. A change to the table has
// to be made in both texts.
const std::string kKvLanguage =
    "create table kvlanguage (lngname VARCHAR2(25), sname VARCHAR2(16), fontname VARCHAR2(30), fontsize "
    "number(3), compname VARCHAR2(50), compcaption VARCHAR2(50), comphint VARCHAR2(25), dispname varchar2(75), "
    "primary key (sname, lngname, compname))";
const std::string kKvLanguageCommon =
    "create table kvlanguage (lngname VARCHAR(25), sname VARCHAR(15), fontname VARCHAR(30), fontsize "
    "numeric(3), compname VARCHAR(50), compcaption VARCHAR(50), comphint VARCHAR(25), primary key (sname, "
    "lngname, compname))";
// The columns ID and Infile are the two that ImportDetailsCommon rewrites, finding them by name
// and type in the converted text. Whoever changes the declaration of either here has to change the
// search text there too, or the replacement finds nothing and the Oracle form is carried over
// without an error.
const std::string kImportDataDetails =
    "create table importdatadetails (Sessionid Varchar2(30), Username Varchar2(50), Calledon Date, Structname "
    "Varchar2(6), Recordid Number(15), Recordcount Number(5), Paramdetails Varchar2(250), Filename "
    "Varchar2(200), Success Number(5), ID Varchar2(30), Mapfields Varchar2(250), Infile Number(1))";
// Linked to the details table by ID, which stays a character column here for all three kinds; the
// numeric form is given to the ID of importdatadetails alone. The type of Calledon is put back to
// Date for MS SQL and MySQL in ImportExceptionsCommon.
const std::string kImportDataExceptions =
    "create table importdataexceptions (Sessionid Varchar2(30), Username Varchar2(50), Calledon Date, Recordno "
    "Number(5), Errormsg Varchar2(250), ID Varchar2(30))";
// The %user% mark before the name becomes the schema qualifier in RunTableStep. query_details is
// the one long-text column, so the step gives MS SQL a varchar(max) text and MySQL the text form.
// The CREATE has no guard, so on a project that has the table the database refuses it.
const std::string kSqlPerf =
    "create table %user%.kvsql_perf (sessionid varchar2(30), username varchar2(50), calledon date, structname "
    "varchar2(16), recordid numeric(15), timetaken numeric(10), dbtimetaken numeric(10), servicename "
    "varchar2(50), serviceresult varchar2(200), callfinished date, query_details nclob, querytimetaken "
    "numeric(10))";
// The last three columns are also in kReportJobColumns, with the same widths. A table made from
// this text has nothing left to add, while an older table refuses the CREATE and gets the missing
// ones from CreateTableForReportJobs. A further column belongs in both places.
const std::string kReportJobs =
    "CREATE TABLE %user%.KVP_REPORTJOBS (JOBID NUMBER(10) NOT NULL, JOBDATE DATE, IVIEWNAME VARCHAR2(8), "
    "IVIEWPARAMS VARCHAR2(500), TRANSID VARCHAR2(5), RECORDID NUMBER(16), STATUS NUMBER(1), ERRORMESSAGE "
    "VARCHAR2(1000), SENTON DATE, FILEPATH VARCHAR2(100), TABLENAME VARCHAR2(30), PRINTFORM VARCHAR2(25), "
    "PRINTFILENAME VARCHAR2(100), SCHJOBID VARCHAR2(50))";
// What the report job reads and writes beside the columns of the first layout; a table
// made before them gets them added.
const std::vector<std::string> kReportJobColumns = {"PRINTFORM,c,25,0", "PRINTFILENAME,c,100,0", "SCHJOBID,c,50,0"};

// The import details: MS SQL and MySQL keep the exchange id as a number, and MySQL
// names the last column as the import that writes the table on MySQL does.
std::string ImportDetailsCommon(bool mysql) {
    // The comma and blank in front of ID tie the match to the column of that name; Sessionid is
    // also a 30-wide character column and ends in the same two letters. The search text is written
    // as CommonText leaves it, so the order matters: convert first, replace afterwards.
    std::string text = StringReplace(CommonText(kImportDataDetails), ", ID varchar(30)", ", ID numeric(30)", rfNone);
    // INFILE is a reserved word in MySQL, so the plain column name would be refused there. MS SQL
    // keeps the name Infile and gets the text from the line above unchanged.
    return mysql ? StringReplace(text, "Infile numeric(1)", "Inptfile numeric(1)", rfNone) : text;
}

// MS SQL and MySQL keep Calledon as a Date there.
std::string ImportExceptionsCommon() {
    // CommonText turns an Oracle date into datetime, and this step takes that back for the one
    // date column of the table. The table name and the other columns stay as converted.
    return StringReplace(CommonText(kImportDataExceptions), "Calledon datetime", "Calledon Date", rfNone);
}

// ---- The base tables of the oldest versions

const std::string kDefinitionColumns =
    " (name varchar2(15), caption varchar2(50), props Nclob, blobno numeric(3), updatedon varchar2(25), readonly "
    "varchar2(1), updusername varchar2(25), primary key (name, blobno))";
// Run by update32 as part of BaseTables and again by update731. Neither has a guard, and neither
// step has block set, so where the first has made the table, the refusal of the second CREATE does
// not end its step.
const std::string kConnections =
    "create table connections (sessionid varchar2(50), logintime date, username varchar2(50), usergroup "
    "varchar2(30), project varchar2(50))";

// Written in Oracle types and handed to every kind through TStatementChoice::Every; the step has
// mysqlForm set, so EveryKind adapts each text before it runs. The definition tables have the key
// (name, blobno), which lets one definition take several rows numbered by blobno. A reader that
// wants each definition once therefore has to pick one number, as CreateKvSchemaTable does with
// blobno=1.
Texts BaseTables() {
    return {"create table searchdef (transid varchar2(50), username varchar(30), props Nclob, primary key (transid, "
            "username))",
            "create table tstructs" + kDefinitionColumns,
            "create table iviews" + kDefinitionColumns,
            "create table kvprops" + kDefinitionColumns,
            "create table images (name varchar2(50), img Nclob, blobno numeric(3), updatedon varchar2(50), primary "
            "key (name, blobno))",
            "create table kvroles (rolename varchar2(50), roledesc varchar2(100), roleaccess Nclob, blobno "
            "numeric(3), updatedon varchar2(25), updusername varchar2(25), primary key (rolename))",
            "create table kvusergroups (groupno numeric(7), groupname varchar2(30), userroles varchar2(250))",
            "create table kvusers (username varchar2(30), password varchar2(50), usergroup varchar2(30), build "
            "char(1))",
            "create table kvpages (name varchar2(15), caption varchar2(50), props Nclob, blobno numeric(3), img "
            "varchar2(50), visible char(1), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), "
            "primary key (name, blobno))",
            "create table PRINTPROPS (NAME VARCHAR2(25), CAPTION VARCHAR2(25), BLOBNO numeric(3), PROPS NCLOB, "
            "UPDATEDON VARCHAR2(25), READONLY VARCHAR2(1), UPDUSERNAME VARCHAR2(25))",
            "create table prints (NAME VARCHAR2(25), CAPTION VARCHAR2(25), SNAME VARCHAR2(15), TEMPLATE BLOB, "
            "PRINTDOCTYPE VARCHAR2(1), BLOBNO NUMBER)",
            "create table KVPTREE (NAME VARCHAR2(25), CAPTION VARCHAR2(25), PROPS NCLOB, BLOBNO NUMBER, UPDATEDON "
            "VARCHAR2(25), READONLY VARCHAR2(1), UPDUSERNAME VARCHAR2(25))",
            "create table KVPTREEVIEWS (VNAME VARCHAR2(50), VIEWNAME VARCHAR2(50), TREENAME VARCHAR2(50), APPLYON "
            "VARCHAR2(1))",
            "create table KVPTREEVIEWDETAILS (VIEWNAME VARCHAR2(50), TSTRUCT_NODE VARCHAR2(50), TREENAME "
            "VARCHAR2(50), IVIEWNAME VARCHAR2(50))",
            "create table CONNECTINFO (CONNECTNO NUMBER(4), LASTUPDATED DATE, LASTNUMBER NUMBER(9), ACTIVE CHAR(1))",
            kConnections,
            "create table lviews (name varchar2(15), caption varchar2(50), username varchar2(30), props Nclob, "
            "blobno numeric(3), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), primary key "
            "(name, blobno))"};
}

// Brings tables older than BaseTables up to its layout. Apart from kvusers.email, the columns are
// already in the CREATE texts there, so on a project whose tables update32 has just made, the
// other twelve ALTERs meet columns that stand. Each column has its own statement and the step has
// no block, so such a refusal does not hold back the columns that are really missing.
Texts BaseColumns() {
    Texts out;
    for (const char* table : {"iviews", "tstructs", "kvprops", "kvpages"})
        out.push_back("alter table " + std::string(table) + " add updatedon varchar2(25)");
    out.push_back("alter table kvusers add build char(1)");
    // kvpages is in the loop for updatedon and left out of this one. The two columns are added by
    // separate statements, so a table that has one of them can still get the other.
    for (const char* table : {"iviews", "tstructs", "kvprops"}) {
        out.push_back("alter table " + std::string(table) + " add readonly varchar2(1)");
        out.push_back("alter table " + std::string(table) + " add updusername varchar2(25)");
    }
    out.push_back("alter table images add updatedon varchar2(50)");
    out.push_back("alter table kvusers add email varchar2(50)");
    return out;
}

// kvroles' stamp columns. createlviewtable (7.5.0.0) drops kvroles: a run again over an
// older entry finds it gone and has nothing to extend.
TTablePiece RoleStamps() {
    // Used by both update33 and update736. Every gives the same varchar2 text to all kinds, which
    // works because both steps set mysqlForm and so send the text through EveryKind. A step
    // without that flag could not use this piece as it is.
    return WhenFound("kvroles", TStatementChoice::Every({"alter table kvroles add updatedon varchar2(25)",
                                                          "alter table kvroles add updusername varchar2(25)"}));
}

// The inbox page, written as it always was: no blanks between elements.
const std::string kInboxPage =
    "<root img=\"send.bmp\" visible=\"T\" updatedon=\"\" name=\"inbox\" caption=\"Inbox Messages\" readonly=\"Y\" "
    "updusername=\"Tuvimo\"><inboxiview paged=\"False\" align=\"none\" cat=\"cntr\" parent=\"ClientPanel\" "
    "font=\"Tahoma,8,ffff,clWindowText\" tlhw=\"13,9,308,772\" color=\"$00FAF7F1\"/><view__inbox cat=\"iview\" "
    "name=\"inbox\" parent=\"inboxiview\"/><inboxtstruct paged=\"False\" align=\"none\" cat=\"cntr\" "
    "parent=\"ClientPanel\" font=\"Tahoma,8,ffff,clWindowText\" tlhw=\"323,9,297,773\" color=\"$00FAF7F1\"/>"
    "<relations cat=\"rel\"><r1 master=\"iinbox\" source=\"sname\" detail=\":sname\" container=\"inboxtstruct\" "
    "autorefrsh=\"true\"><p1 n=\"recordid\" v=\":recordid\"/></r1></relations></root>";

// Assembles one long CREATE in three parts: the fixed columns up to FORMLEFT, seven columns for
// each of six font groups, and the closing columns. The first part leaves its parenthesis open and
// ends without a comma; the parts after it each begin with one, and the last closes the
// parenthesis.
std::string GraphSetting() {
    std::string text =
        "create table KVGRAPHSETTING (NAME VARCHAR2(15), GRAPHSTYLE NUMBER(1), BARSTYLE VARCHAR2(255), BARPOSITION "
        "NUMBER(1), BOTTOMAXIS NUMBER(4), LEFTAXIS NUMBER(4), ROTATION NUMBER(4), DVALUE NUMBER(4), XLABELANGLE "
        "NUMBER(4), HORIZONTALLINES NUMBER(1), VERTICALLINES NUMBER(1), SHOWLEGEND NUMBER(1), VIEW3D NUMBER(1), MARKS "
        "NUMBER(1), LEGENDPOSITION NUMBER(1), lEGENDVALUES NUMBER(1), MARKSTYLE NUMBER(1), PIECIRCLED NUMBER(1), "
        "PIEPATTERN NUMBER(1), FORMHEIGHT NUMBER(6), FORMWIDTH NUMBER(6), FORMTOP NUMBER(6), FORMLEFT NUMBER(6)";
    // Six prefixes times seven columns gives 42 columns. XAXISF, for example, yields XAXISFSIZE,
    // XAXISFNAME, XAXISFBOLD, XAXISFITALLIC, XAXISFUNDERLINE, XAXISFST and XAXISFCOLOR. The
    // spelling ITALLIC is part of the column names in the database, so correcting it here would
    // make columns under another name.
    for (const char* font : {"XAXISF", "XCAPTIONF", "YAXISF", "YCAPTIONF", "TITLEF", "LEGENDF"}) {
        const std::string f = font;
        text += ", " + f + "SIZE NUMBER(4), " + f + "NAME VARCHAR2(100), " + f + "BOLD NUMBER(1), " + f +
                "ITALLIC NUMBER(1), " + f + "UNDERLINE NUMBER(1), " + f + "ST NUMBER(1), " + f + "COLOR VARCHAR2(100)";
    }
    return text +
           ", BARCOLOR VARCHAR2(100), LINECOLOR VARCHAR2(100), AREACOLOR VARCHAR2(100), XCAPTION VARCHAR2(100), "
           "YCAPTION VARCHAR2(100), TITLE VARCHAR2(100), LEGENDDRAWING NUMBER(1), LEGENDTEXTSTYLE NUMBER(1), "
           "HORIZLINEWIDTH NUMBER(3), HORIZLINECOLOR VARCHAR2(25), HLINESTYLE NUMBER(1), VERTLINEWIDTH NUMBER(3), "
           "VERTLINECOLOR VARCHAR2(25), VLINESTYLE NUMBER(1), PIEROTATIONSPEED NUMBER(5), INVERTYAXIS NUMBER(1), "
           "INVERTXAXIS NUMBER(1), SHOWTOOLBAR NUMBER(1), SHOWSETTINGBAR NUMBER(1), FORMBORDERSTYLE NUMBER(1))";
}

// MS SQL keeps a blob as varbinary(MAX).
std::string MsSqlBlob(const std::string& oracle) {
    // The word boundaries make the pattern match the type and leave BLOBNO alone, as no boundary
    // lies between its B and N. From kPdfImage, "IMG BLOB, BLOBNO NUMBER(3)" becomes "IMG
    // varbinary(MAX), BLOBNO numeric(3)". The match ignores case because the Oracle texts write
    // types in both cases.
    return std::regex_replace(CommonText(oracle), std::regex(R"(\bblob\b)", std::regex::icase), "varbinary(MAX)");
}

// A shorthand for one statement with at most NCLOB as its special type: MS SQL gets varchar(MAX),
// MySQL the default text, and the remaining kinds the Oracle text as given. A BLOB or CLOB column
// would pass through unconverted, which is why the PDFIMAGE step calls MsSqlBlob and does not use
// this.
TStatementChoice ByKind(const std::string& oracle) {
    return TStatementChoice::ByKind({CommonText(oracle, "varchar(MAX)")}, {CommonText(oracle)}, {oracle});
}

// The first layout, without a key and without the five stamp columns. On a project where this
// table stands, addfieldsinkvscheduler adds the stamps from kSchedulerAdded; where it is missing,
// that step makes the table from SchedulerTable, which has the stamps and a key on (name, blobno).
const std::string kScheduler =
    "create table KVSCHEDULER (NAME VARCHAR2(15), CAPTION VARCHAR2(50), PROPS NCLOB, BLOBNO NUMBER(3), UPDUSERNAME "
    "VARCHAR2(25), MWD NUMBER(1), DYS VARCHAR2(100), SCHEDULE VARCHAR2(15), TIME VARCHAR2(15), UPDATEDON "
    "VARCHAR2(25), READONLY VARCHAR2(1))";
// PDFNAME starts 20 wide and is made 50 wide by the later step alterpdfimagetable. IMG needs a
// different type on MS SQL, so its text comes from MsSqlBlob, while MySQL keeps BLOB.
const std::string kPdfImage =
    "create table PDFIMAGE (NAME VARCHAR2(50), PDFNAME VARCHAR2(20), IMG BLOB, BLOBNO NUMBER(3))";
// Begins after the table name, with a blank, so that the same columns serve KVMESSAGE and
// KVMESSAGE_ARCHIVE. A column added here reaches both, which keeps the two layouts equal.
const std::string kKvMessage =
    " (MSGID NUMBER(15), GROUPID NUMBER(15), FROMWHOM VARCHAR2(30), TOWHOM VARCHAR2(30), FROMSTATUS NUMBER(2), "
    "TOSTATUS NUMBER(2), UPDDATETIME VARCHAR2(30), READSTATUS NUMBER(2), MESSAGE VARCHAR2(4000), TOWHOMS "
    "VARCHAR2(3000))";

// ---- Series 3: definition, workflow and user tables

const std::string kKvpPopDc =
    "create table KvpPopDc (tstruct VARCHAR2(5), dcname VARCHAR2(10), frameno NUMBER(2), PARENT VARCHAR2(5), "
    "parentfield VARCHAR2(50), heading VARCHAR2(50), popcond VARCHAR2(75), autoshow VARCHAR2(1), autofill NCLOB, "
    "firmbind VARCHAR2(1), keycols VARCHAR2(50), dispfield VARCHAR2(25), sumformat VARCHAR2(75), delimiter "
    "VARCHAR2(1), addrow VARCHAR2(1))";

// The name is used twice, for the table and as the stem of its id column: Kvp__AppMgrMS1 gets the
// column Kvp__AppMgrMS1ID. Both calls in MassUpdateTables pass fixed names, and the text is joined
// without quoting, so a name given here has to be a plain identifier.
std::string AppMgrTable(const std::string& name) {
    return "create table " + name + " (" + name +
           "ID INTEGER, CANCEL CHAR(1), SOURCEID INTEGER, MAPNAME VARCHAR2(20), USERNAME VARCHAR2(50), MODIFIEDON "
           "DATE, CREATEDBY VARCHAR2(50), CREATEDON DATE, WKID VARCHAR2(15), APP_LEVEL NUMBER(3), APP_DESC NUMBER(1), "
           "APP_SLEVEL NUMBER(3), CANCELREMARKS VARCHAR2(150), WFROLES VARCHAR2(250))";
}

// MS SQL and MySQL keep the two id columns as numbers without width.
std::string AppMgrCommon(const std::string& name) {
    // rfReplaceAll is needed because INTEGER occurs twice, in the id column named after the table
    // and in SOURCEID. The APP_LEVEL, APP_DESC and APP_SLEVEL columns are NUMBER with a width and
    // get their type from CommonText.
    return StringReplace(CommonText(AppMgrTable(name)), "INTEGER", "NUMERIC", rfReplaceAll);
}

// Six statements in a fixed order, the last two being the AppMgr tables. The ALTERs on kvpflds and
// kvusers sit between the CREATEs, and the piece that follows in the step fills
// kvusers.appmanager, so that column has to be added here and not later.
TStatementChoice MassUpdateTables() {
    const Texts oracle = {kKvpPopDc, "alter table kvpflds add stype VARCHAR2(1)",
                          "create table Kvp_AppMgr (TSTRUCT VARCHAR2(5), FNAME VARCHAR2(25))",
                          "alter table kvusers add appmanager VARCHAR2(1)", AppMgrTable("Kvp__AppMgrMS1"),
                          AppMgrTable("Kvp__AppMgrSS1")};
    // The long-text type matters for one statement, kKvpPopDc, whose autofill column is an NCLOB.
    // The two AppMgr entries that this conversion yields are thrown away by the loop below.
    Texts mssql = CommonTexts(oracle, "VARCHAR(MAX)"), mysql = CommonTexts(oracle, "TEXT");
    // Indexes 4 and 5 are the two AppMgr tables in the Oracle list above, counted from 0. A
    // statement put in before them moves both, and the loop would then overwrite the wrong texts;
    // the indexes have to move with the list.
    for (Texts* texts : {&mssql, &mysql}) {
        (*texts)[4] = AppMgrCommon("Kvp__AppMgrMS1");
        (*texts)[5] = AppMgrCommon("Kvp__AppMgrSS1");
    }
    return TStatementChoice::ByKind(mssql, mysql, oracle);
}

// Purpose is a CLOB and not an NCLOB, so the converted text goes through ClobAsText. The step
// makes the table only where KvpTStructs is missing and has no ALTER for one that stands, so a
// column added here does not reach existing projects.
const std::string kKvpTStructs =
    "create table KvpTStructs (TStruct VARCHAR2(5), Caption VARCHAR2(50), SaveCtrlFld VARCHAR2(50), DelCtrlFld "
    "VARCHAR2(50), TrackChanges VARCHAR2(1), Attach VARCHAR2(1), SearchCond VARCHAR2(1000), ListView VARCHAR2(1), "
    "SchemaName VARCHAR2(25), WorkFlow VARCHAR2(1), Purpose CLOB, Traceability VARCHAR2(1), AllFlds VARCHAR2(1), "
    "TrackFlds VARCHAR2(2500), AllUsers VARCHAR2(1), TrackUsers VARCHAR2(4000), updatedon VARCHAR2(25))";

// MS SQL and MySQL keep CLOB columns as TEXT.
std::string ClobAsText(const std::string& oracle) {
    // Runs after CommonText, so NCLOB columns are already converted and plain CLOB is left. The
    // word boundary also keeps the pattern from matching inside NCLOB. The same TEXT type is given
    // to MS SQL and MySQL.
    return std::regex_replace(CommonText(oracle), std::regex(R"(\bclob\b)", std::regex::icase), "TEXT");
}

// The property columns of kvpflds, one ALTER each; a bare width is a character column.
TStatementChoice FieldPropertyColumns() {
    // The second value is either a width or a complete type. The test for an opening parenthesis
    // further down tells them apart: Mask with "25" becomes VARCHAR2(25), while SgHeight with
    // "NUMERIC(5)" is used as it stands. A type without a parenthesis, such as DATE, would be
    // taken for a width here, unlike in ColumnList, which looks at the first character.
    static const std::pair<const char*, const char*> columns[] = {
        {"AllowEmpty", "1"},   {"AllowDuplicate", "1"}, {"TabStop", "1"},        {"SetCarry", "1"},
        {"ApplyComma", "1"},   {"OnlyPositive", "1"},   {"ClientValidate", "1"}, {"Mask", "25"},
        {"Pattern", "25"},     {"Hint", "50"},          {"PWordChar", "1"},      {"SrcKey", "1"},
        {"SgWidth", "50"},     {"SgHeight", "NUMERIC(5)"}, {"CField", "50"},     {"SrcTrans", "5"},
        {"SCol", "NUMERIC(2)"}, {"LinkField", "50"},    {"Suggestive", "1"},     {"CType", "2"},
        {"DispType", "1"},     {"Sep", "1"},            {"Font", "35"},          {"Color", "20"},
        {"RefreshOnSave", "1"}, {"SearchSQL", "4000"},  {"DispDet", "500"},      {"DepFlds", "3000"},
        {"ParentFlds", "3000"}, {"ListValues", "300"},  {"AutoGenDet", "250"},   {"TableName", "50"},
        {"Asgrid", "1"}};
    Texts oracle;
    // Yields 33 statements, one per column, so a project that has some of these columns loses only
    // those to a refusal and still gets the rest.
    for (const auto& [name, type] : columns) {
        const std::string t = type;
        oracle.push_back("alter table kvpflds add " + std::string(name) + " " +
                         (t.find('(') == std::string::npos ? "VARCHAR2(" + t + ")" : t));
    }
    return OracleMsSqlMySql(oracle, CommonTexts(oracle));
}

// kvp_formload and kvp_dependent are made in one piece without a guard, while kvp_params has one
// piece for a standing table and one for a missing one. All four tables of the step carry the
// %user% mark in their CREATE texts.
const std::string kFormLoad =
    "create table %user%.kvp_formload (tstruct VARCHAR2(5), context VARCHAR2(20), fieldname VARCHAR2(30), fldsql "
    "VARCHAR2(4000), frmno NUMBER(3), active VARCHAR2(5), userdefined VARCHAR2(5))";
const std::string kDependent =
    "create table %user%.kvp_dependent (tstruct VARCHAR2(5), parentfield VARCHAR2(30), childfield VARCHAR2(30), "
    "dependenttype VARCHAR2(5), frmno NUMBER(3), fldsql VARCHAR2(4000), active VARCHAR2(5), userdefined "
    "VARCHAR2(5))";
// Contains dirparam already. Where kvp_params stands, the step adds just that column; where it
// does not, this text makes the whole table. The two pieces have opposite guards on kvp_params, so
// one run takes exactly one of them.
const std::string kParams =
    "create table %user%.kvp_params (tstruct VARCHAR2(5), context VARCHAR2(20), childfield VARCHAR2(30), paramname "
    "VARCHAR2(30), paramtype VARCHAR2(30), allrows VARCHAR2(5), frmno NUMBER(3), fldsql VARCHAR2(4000), active "
    "VARCHAR2(5), userdefined VARCHAR2(5), dirparam VARCHAR2(1))";
// The last piece of createtstructtables, without a guard. It stands behind the kvp_params pieces
// and does not depend on which of them was taken.
const std::string kUserSettings =
    "create table %user%.kv_user_settings (username VARCHAR2(50), ir_config VARCHAR2(4000), appsettings "
    "VARCHAR2(4000))";

// Gives MS SQL and MySQL the same derived text with the default long-text type. It fits statements
// whose types CommonText converts fully; a CLOB or BLOB column, or a statement whose syntax
// differs between the two kinds, needs its lists written separately.
TStatementChoice Shape5(const Texts& oracle) { return OracleMsSqlMySql(oracle, CommonTexts(oracle)); }

// ---- Series 3: report definition tables

// A table's columns in the Oracle types; a bare width is a character column of that width.
using TColumns = std::vector<std::pair<const char*, const char*>>;

// Produces "NAME TYPE, NAME TYPE" without the outer parentheses, which CreateText and AddText add
// where they are wanted. The pair {"IMG", "20"} gives "IMG VARCHAR2(20)", and {"MAILSTATUS",
// "NUMBER(1) DEFAULT(0)"} is taken over whole, so a default can be written with the type. An empty
// list gives an empty text.
std::string ColumnList(const TColumns& columns) {
    std::string out;
    for (const auto& [name, type] : columns) {
        // Looks at the first character only: a digit means a bare width. The cast is needed
        // because isdigit is undefined for a negative char value. A type name begins with a
        // letter, so NUMERIC(3), NCLOB and BLOB are kept as they are.
        const bool width = std::isdigit(static_cast<unsigned char>(*type));
        out += (out.empty() ? "" : ", ") + std::string(name) + " " +
               (width ? "VARCHAR2(" + std::string(type) + ")" : std::string(type));
    }
    return out;
}

// The text is in Oracle types; callers convert it for the other kinds. A key or constraint cannot
// be given through the column list, which is why SchedulerTable puts its CREATE together itself.
std::string CreateText(const std::string& table, const TColumns& columns) {
    return "create table " + table + " (" + ColumnList(columns) + ")";
}

// Several columns in one statement: Oracle and MySQL write them in parentheses, MS SQL bare.
std::string AddText(const std::string& table, const TColumns& columns, bool parenthesised = true) {
    // With kSubtotalAdded this gives "alter table IVIEWSUBTOTALS add (LINE_SPACE VARCHAR2(1),
    // PAGESKIP VARCHAR2(1))". With parenthesised set to false the list stands bare, as MS SQL
    // needs it; for a single column that form is also accepted by Oracle and MySQL, and the
    // one-column callers use it for them.
    return "alter table " + table + " add " + (parenthesised ? "(" + ColumnList(columns) + ")" : ColumnList(columns));
}

// Takes a by value, so the shared constant lists stay unchanged, and keeps the order: first the
// columns of a, then those of b. Duplicates are not removed, and a column named in both would make
// the CREATE fail.
TColumns Joined(TColumns a, const TColumns& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each (from, to) of `changes` made in `text`.
std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
    // The changes are made one after another, each on the result of those before it. A longer
    // search text must therefore stand ahead of a shorter one that it contains, as "NUMBER(10,0)
    // primary key" stands ahead of "NUMBER(10,0)" in HomeTable. A change whose text does not occur
    // does nothing and is not reported.
    for (const auto& [from, to] : changes) text = StringReplace(text, from, to, rfReplaceAll);
    return text;
}

// Columns added in one statement, in the form of each kind.
TStatementChoice SeveralColumns(const std::string& table, const TColumns& columns,
                                const std::vector<std::pair<std::string, std::string>>& common = {}) {
    // The parenthesised Oracle text also serves MySQL after conversion, while MS SQL is built
    // again without parentheses. The changes in common are made after CommonText, so they have to
    // be written in the types it leaves. All columns go in one statement: if one of them already
    // stands, the database refuses the rest with it.
    const std::string add = AddText(table, columns);
    return TStatementChoice::OracleMsSqlMySqlOnly(
        {add}, {Replaced(CommonText(AddText(table, columns, false), "varchar(max)"), common)},
        {Replaced(CommonText(add, "TEXT"), common)});
}

// A report table whose step adds `added` in one statement when the table stands and
// creates it with every column otherwise; `common` changes the MS SQL and MySQL texts.
std::vector<TTablePiece> ReportTable(const char* table, const TColumns& all, const TColumns& added,
                                     const std::vector<std::pair<std::string, std::string>>& common = {}) {
    // The two pieces have opposite guards on one table, and both guards are tested before anything
    // runs, so a run takes one of them. all must contain the columns of added as well: a project
    // that gets the CREATE does not get the ALTER, and a column missing from all would then be
    // missing from its table.
    const std::string create = CreateText(table, all);
    const std::string mysqlCreate = Replaced(CommonText(create), common);
    // BLOB is no MS SQL type: the script text is a long text there, as the table was first made.
    const std::string mssqlCreate = StringReplace(mysqlCreate, " BLOB", " varchar(max)", rfReplaceAll);
    return {WhenFound(table, SeveralColumns(table, added, common)),
            {table, TStatementChoice::OracleMsSqlMySqlOnly({create}, {mssqlCreate}, {mysqlCreate})}};
}

// The columns of the first layout, as createiviewtables makes them. SubtotalTable joins
// kSubtotalAdded to them for the CREATE.
const TColumns kSubtotalColumns = {{"INAME", "8"},     {"KEY_COLUMN", "100"}, {"HEADER", "250"},
                                   {"FOOTER", "250"},  {"CAPTION", "250"},    {"SUBTOTAL_ORDER", "10"}};
// Used twice in SubtotalTable, for the ALTERs and for the end of the CREATE, so a column added
// here reaches both old and new projects.
const TColumns kSubtotalAdded = {{"LINE_SPACE", "1"}, {"PAGESKIP", "1"}};

// This is the complete layout, with the columns of kParamsAdded already in their places, so it is
// passed without Joined. A new column has to be entered in both lists: here for projects that get
// the table made, and in kParamsAdded for those that have it.
const TColumns kParamsColumns = {{"INAME", "8"},        {"PNAME", "50"},          {"PCAPTION", "250"},
                                 {"QUERY_NAME", "50"},  {"DTYPE", "1"},           {"SUGGESTIVE", "1"},
                                 {"EXP", "250"},        {"VAL_EXP", "250"},       {"HIDDEN", "1"},
                                 {"DECIMALS", "NUMERIC(10)"}, {"VALUE", "100"},   {"MOE", "20"},
                                 {"SCRIPTTEXT", "BLOB"}, {"BLOBNO", "NUMERIC(3)"}, {"MULTISELECT", "1"},
                                 {"DYNAMIC_PARAM", "1"}, {"SAVE_VALUE", "1"},     {"DEPS", "20"}};
const TColumns kParamsAdded = {
    {"QUERY_NAME", "50"}, {"MULTISELECT", "1"}, {"DYNAMIC_PARAM", "1"}, {"SAVE_VALUE", "1"}, {"DEPS", "20"}};

// Holds the five columns of the first layout. The step passes this list joined with kButtonsAdded
// as the full layout, so a column must be in one of the two and not in both.
const TColumns kButtonsColumns = {
    {"INAME", "8"}, {"BUTTON_NAME", "50"}, {"CAPTION", "250"}, {"HINT", "250"}, {"TYPE", "10"}};
const TColumns kButtonsAdded = {{"IMG", "20"},   {"POSITION", "10"}, {"FLAT", "10"},  {"SNAME", "20"},
                                {"BCONTAINER", "50"}, {"ACTION", "20"}, {"BTASK", "20"}, {"BDEF", "10"},
                                {"CAT", "10"},   {"BPARENT", "20"},  {"TLHW", "30"},  {"FONT", "150"}};

// The ten columns that createiviewtables gives the table; the step joins kMainAdded to them for
// the CREATE. viewtype is in neither list: addfieldsfortstructprops adds it to a table that
// stands.
const TColumns kMainColumns = {{"INAME", "8"},        {"CAPTION", "250"},     {"HEADER1", "250"},
                               {"HEADER2", "250"},    {"HEADER3", "250"},     {"GRAND_TOTAL", "1"},
                               {"DISPLAY_PARAMS", "1"}, {"LOAD_TSTRUCT", "5"}, {"FOOTER1", "250"},
                               {"FOOTER2", "250"}};
// Four of the numeric widths are raised for MS SQL and MySQL by kMainWidths, which searches for
// the name with its type, such as "FACTOR NUMERIC(3)". Changing one of those four declarations
// here without changing the entry there leaves the replacement with nothing to find. The misspelt
// names are column names in the database and have to stay.
const TColumns kMainAdded = {
    {"TRAILING_PAGE", "NUMERIC(2)"}, {"PRINTPAGE_TOTAL", "1"},   {"EXPRESSION_SET", "100"},
    {"GROUP_FIELD", "20"},           {"LINES_PER_PAGE", "NUMERIC(2)"}, {"FONT", "50"},
    {"ROW_SEPERATOR", "1"},          {"CAPTION_COLUMN", "20"},   {"FOLDER", "20"},
    {"PRINTER_SETTINGS", "50"},      {"OPTION_TYPE", "20"},      {"TOTAL_SEPERATOR", "20"},
    {"DOS_GRAPHIC_MODE", "10"},      {"LINE_SPACE", "1"},        {"CONDENSED", "1"},
    {"PAGE_FOOTER1", "50"},          {"PAGE_FOOTER2", "50"},     {"PAGE_FOOTER3", "50"},
    {"REPORT_FOOTER3", "50"},        {"RECORDID_COLUMN", "NUMERIC(15)"}, {"FILTER_EXPRESSION", "50"},
    {"FACTOR", "NUMERIC(3)"},        {"PRINT_LOGO", "1"},        {"HEADING_LINE_SPACE", "1"},
    {"DETAILS_IN_FOOTER", "1"},      {"NEXT_QUERYNAME", "20"},   {"TRANSID", "10"},
    {"PRINTER_NAME", "20"},          {"REPORT_STYLE", "1"},      {"PRINT_INDEXPAGE", "1"},
    {"HIDDEN", "1"},                 {"ABSOLUTE_CHECK", "1"},    {"HEADING_COLOR", "50"},
    {"HEADING1_FONT", "50"},         {"HEADING2_FONT", "50"},    {"HEADING3_FONT", "50"},
    {"ODD_COLOR", "50"},             {"EVEN_COLOR", "50"},       {"ROW_HEIGHT", "NUMERIC(2)"},
    {"FIXED_ROWS", "NUMERIC(2)"},    {"PAPER_SIZE", "10"},       {"SOURCE_KEY", "15"},
    {"ORIENTATION", "10"},           {"NO_OF_COPIES", "NUMERIC(3)"}, {"OPEN_FORM", "10"},
    {"EXTRACT_DATA", "20"},          {"BEFORE_FILL", "20"},      {"CLICK", "15"},
    {"DBLCLICK", "15"},              {"HIDE_FIRSTCOL", "1"},     {"HIDE_COLUMN_LINES", "1"},
    {"HEAD_ROWCOLOR", "50"},         {"HEAD_ROWFONT", "50"},     {"SH_GRAPH", "10"},
    {"FITTOPAGE", "10"}};
// MS SQL and MySQL keep four numbers wider.
const std::vector<std::pair<std::string, std::string>> kMainWidths = {
    {"TRAILING_PAGE NUMERIC(2)", "TRAILING_PAGE NUMERIC(5)"},
    {"LINES_PER_PAGE NUMERIC(2)", "LINES_PER_PAGE NUMERIC(5)"},
    {"RECORDID_COLUMN NUMERIC(15)", "RECORDID_COLUMN NUMERIC(17)"},
    {"FACTOR NUMERIC(3)", "FACTOR NUMERIC(5)"}};

// All these columns are repeated in kColsColumns with the same types, since that list is the
// complete layout. GROUP_NO must keep the type NUMERIC(10) in both, because ReportColumnsTable
// searches for that text when it narrows the MS SQL column.
const TColumns kColsAdded = {{"QUERY_NAME", "20"},      {"NO_REPEAT", "1"},      {"APPLY_COMMA", "1"},
                             {"SET_FACTOR", "1"},       {"ALIGNMENT", "10"},     {"COL_SEPERATOR", "1"},
                             {"ZERO_OFF", "1"},         {"COLOR", "20"},         {"FONT", "50"},
                             {"DOS_GRAPHICMODE", "20"}, {"LINESPACE", "50"},     {"BEFORE_FILL", "50"},
                             {"CLICK", "20"},           {"DBLCLICK", "20"},      {"TABLE_NAME", "20"},
                             {"SEARCH_NAME", "20"},     {"GROUP_NO", "NUMERIC(10)"}, {"GROUP_HEADING", "20"}};
// The complete layout in the order the CREATE writes it, with the added columns mixed in among the
// older ones. That is why this table does not use Joined, and why a new column has to be entered
// twice.
const TColumns kColsColumns = {
    {"INAME", "8"},           {"ICAPTION", "250"},      {"F_NAME", "50"},          {"F_CAPTION", "250"},
    {"QUERY_NAME", "20"},     {"DECIMALS", "NUMERIC(10)"}, {"DATATYPE", "1"},      {"HIDDEN", "1"},
    {"EXPRESSION", "1000"},   {"RUNNING_TOTAL", "1"},   {"DISPLAY_TOTAL", "1"},    {"NO_REPEAT", "1"},
    {"APPLY_COMMA", "1"},     {"SET_FACTOR", "1"},      {"ALIGNMENT", "10"},       {"COL_SEPERATOR", "1"},
    {"ZERO_OFF", "1"},        {"COLOR", "20"},          {"FONT", "50"},            {"DOS_GRAPHICMODE", "20"},
    {"LINESPACE", "50"},      {"BEFORE_FILL", "50"},    {"CLICK", "20"},           {"DBLCLICK", "20"},
    {"TABLE_NAME", "20"},     {"SEARCH_NAME", "20"},    {"GROUP_NO", "NUMERIC(10)"}, {"GROUP_HEADING", "20"}};

// IVIEWCOLS: MS SQL keeps the group number at five digits, MySQL at ten.
// IVIEWSUBTOTALS: MS SQL and MySQL add each column by itself.
std::vector<TTablePiece> SubtotalTable() {
    // The loop calls AddText with a single column, so MS SQL and MySQL get two statements, the
    // first being "alter table IVIEWSUBTOTALS add LINE_SPACE varchar(1)", while Oracle gets both
    // columns in one. On those two kinds a column that already stands therefore does not hold the
    // other one back.
    Texts common;
    for (const auto& column : kSubtotalAdded) common.push_back(CommonText(AddText("IVIEWSUBTOTALS", {column}, false)));
    // Contains the old and the added columns, so a table made by this step needs no ALTER
    // afterwards. There is no long-text column, and one converted text serves MS SQL and MySQL.
    const std::string create = CreateText("IVIEWSUBTOTALS", Joined(kSubtotalColumns, kSubtotalAdded));
    return {WhenFound("IVIEWSUBTOTALS", OracleMsSqlMySql({AddText("IVIEWSUBTOTALS", kSubtotalAdded)}, common)),
            {"IVIEWSUBTOTALS", OracleMsSqlMySql({create}, {CommonText(create)})}};
}

std::vector<TTablePiece> ReportColumnsTable() {
    // The pieces are taken as ReportTable built them and changed in place. The loop goes over
    // both, so the ALTER and the CREATE for MS SQL get the same GROUP_NO width; the lists for
    // Oracle and MySQL are not touched. The reference in the loop matters, as a copy would lose
    // the change.
    std::vector<TTablePiece> pieces = ReportTable("IVIEWCOLS", kColsColumns, kColsAdded);
    for (TTablePiece& piece : pieces)
        for (std::string& text : piece.choice.mssql)
            text = StringReplace(text, "GROUP_NO NUMERIC(10)", "GROUP_NO NUMERIC(5)", rfNone);
    return pieces;
}

// IVIEWSQL: every column but the last is written in the common types already.
std::vector<TTablePiece> ReportSqlTable() {
    // The text stops right after the name RELATION_FIELD and leaves the parenthesis open. The last
    // column's type is then the one place where the Oracle text, VARCHAR2(20), and the common one,
    // VARCHAR(20), part, and each adds the closing parenthesis with it.
    const std::string base = "create table IVIEWSQL (INAME VARCHAR(8), SCRIPTTEXT BLOB, TYPE VARCHAR(20), TASK "
                             "VARCHAR(10), BLOBNO NUMERIC(3), RELATION_FIELD ";
    const std::string common = base + "VARCHAR(20))";
    return {WhenFound("IVIEWSQL", OracleMsSqlMySql({"alter table IVIEWSQL add RELATION_FIELD VARCHAR2(20)"},
                                                   {"alter table IVIEWSQL add RELATION_FIELD VARCHAR(20)"})),
            {"IVIEWSQL", TStatementChoice::OracleMsSqlMySqlOnly(
                             {base + "VARCHAR2(20))"},
                             {StringReplace(common, " BLOB", " varchar(max)", rfNone)}, {common})}};
}

// Makes the table when it is missing and leaves one that stands as it is; there is no ALTER piece.
// The hyperlink lists hold character columns only, so a single converted text fits MS SQL and
// MySQL.
std::vector<TTablePiece> HyperlinkTable(const char* table, const TColumns& columns) {
    const std::string create = CreateText(table, columns);
    return {{table, OracleMsSqlMySql({create}, {CommonText(create)})}};
}

// ---- Series 3: session, audit, scheduler, publishing and device tables

const TColumns kSchedulerAdded = {
    {"createdon", "25"}, {"createdby", "25"}, {"importedon", "25"}, {"importedby", "25"}, {"updatedby", "25"}};

// Lists the first layout and kSchedulerAdded together, which keeps the CREATE in step with the
// ALTERs of SchedulerColumns. The key is written after the column list because ColumnList knows
// columns only. The step converts props for both other kinds with the type Text.
std::string SchedulerTable() {
    return "create table kvscheduler (" +
           ColumnList(Joined({{"name", "15"}, {"caption", "50"}, {"props", "NCLOB"}, {"blobno", "NUMBER(3)"},
                              {"updusername", "25"}, {"mwd", "NUMBER(1)"}, {"dys", "100"}, {"schedule", "15"},
                              {"time", "15"}, {"updatedon", "25"}, {"readonly", "1"}},
                             kSchedulerAdded)) +
           ", primary key (name, blobno))";
}

// Five separate ALTERs, one per stamp column, written bare because a single column needs no
// parentheses on any of the three kinds. A project that has some of the stamps still gets the
// others.
Texts SchedulerColumns() {
    Texts out;
    for (const auto& column : kSchedulerAdded) out.push_back(AddText("kvscheduler", {column}, false));
    return out;
}

// Added in one statement by a step of its own. The texts of kPublishTexts come in another step, so
// a refusal of one group does not affect the other.
const TColumns kPublishCloud = {{"appid", "20"}, {"masterdataapiurl", "255"}, {"publishappapiurl", "255"}};
// descr and dtldescr are NCLOB and become varchar(max) on MS SQL and TEXT on MySQL through
// SeveralColumns. The step first adds cloudflag in a statement of its own, with the default
// written in parentheses for Oracle and MS SQL and bare for MySQL.
const TColumns kPublishTexts = {{"title", "100"}, {"descr", "NCLOB"}, {"dtldescr", "NCLOB"}, {"userid", "255"}};

// Used for Oracle alone, where the unique constraint on (tranid, type) follows as a second
// statement. The MS SQL and MySQL texts stand in the step and declare the constraint inside the
// CREATE, so a new column has to be written in three places.
const std::string kCloudDevSettings =
    "create table kvpclouddevsettings (userid VARCHAR2(50), tranid VARCHAR2(200), type VARCHAR2(50), value NCLOB)";

// The BYTE in the widths is Oracle's way to count a column in bytes and not in characters. The
// other kinds get the text through CommonText in MobileTables.
const std::string kMobileAudit =
    "create table %user%.KVMAUDIT (SESSIONID VARCHAR2(30 BYTE), USERNAME VARCHAR2(50 BYTE), LOGINTIME DATE, STATUS "
    "VARCHAR2(20 BYTE), REASON VARCHAR2(150 BYTE), OTHER VARCHAR2(200 BYTE), LOGOUTTIME DATE, NOLOGOUT VARCHAR2(1 "
    "BYTE))";
// APPVARS and TRANSIDLIST are the CLOB columns of the mobile tables; the other three texts have
// none. They are the reason for the extra replacement in MobileTables.
const std::string kMobileConnections =
    "create table %user%.KVMCONNECTIONS (SESSIONID VARCHAR2(50 BYTE), LOGINTIME DATE, USERNAME VARCHAR2(50 BYTE), "
    "USERGROUP VARCHAR2(250 BYTE), GROUPNO NUMBER(7), PROJECT VARCHAR2(50 BYTE), PAGEACCESS VARCHAR2(250 BYTE), "
    "APPVARS CLOB, USERROLES VARCHAR2(250 BYTE), TRANSIDLIST CLOB)";
const std::string kMobileLog =
    "create table %user%.KVMWSLOG (SESSIONID VARCHAR2(30 BYTE), USERNAME VARCHAR2(50 BYTE), CALLEDON DATE, "
    "STRUCTNAME VARCHAR2(16 BYTE), RECORDID NUMBER(15), TIMETAKEN NUMBER(10), DBTIMETAKEN NUMBER(10), SERVICENAME "
    "VARCHAR2(50 BYTE), SERVICERESULT VARCHAR2(200 BYTE), CALLFINISHED DATE)";
const std::string kMobileTransControl =
    "create table %user%.KVMTRANSCONTROL (USERNAME VARCHAR2(50 BYTE), TRANSID VARCHAR2(5 BYTE), SESSIONID "
    "VARCHAR2(30 BYTE), RECORDID NUMBER(16), LOADEDON DATE)";

// The pattern is case-sensitive and matches CLOB as it is written in kMobileConnections; a column
// declared in small letters would pass through unconverted. The word boundary keeps an NCLOB out.
// For the three texts without a CLOB the replacement changes nothing, so their MS SQL and MySQL
// forms are the same.
TStatementChoice MobileTables() {
    const Texts oracle = {kMobileAudit, kMobileConnections, kMobileLog, kMobileTransControl};
    Texts mssql, mysql;
    for (const std::string& text : oracle) {
        mssql.push_back(std::regex_replace(CommonText(text), std::regex(R"(\bCLOB\b)"), "VARCHAR(MAX)"));
        mysql.push_back(std::regex_replace(CommonText(text), std::regex(R"(\bCLOB\b)"), "TEXT"));
    }
    return TStatementChoice::OracleMsSqlMySqlOnly(oracle, mssql, mysql);
}

// ---- Series 3: print, signature, page, home-page and search tables

const std::string kKvPrinting =
    "create table KvPrinting (Transid VARCHAR2(10), Recordid NUMBER(15), Printfilename VARCHAR2(250), Filepath "
    "VARCHAR2(100), Filename VARCHAR2(100), Status VARCHAR2(100), Source VARCHAR2(1))";
// Starts with a blank so that "create table" can be put straight in front. The MS SQL form cuts
// that blank off with substr(1), because there the name has to follow "%user%." directly.
// kSignTrans, kOrvexaDet and kSignMail follow the same pattern, and losing the leading blank in
// any of them would cut the first letter of the name.
const std::string kSignConfig =
    " KvDSignConfig (STRANSID VARCHAR2(5), DOCTYPE VARCHAR2(30), PRINTDOCNAME VARCHAR2(50), DOCNAMEFIELD "
    "VARCHAR2(50), USERNAME VARCHAR2(30), ROLENAME VARCHAR2(50), ORDNO NUMBER(5))";
const std::string kSignTrans =
    " KvDSignTrans (STRANSID VARCHAR2(5), DOCTYPE VARCHAR2(30), DOCDATE DATE, DOCUMENTNAME VARCHAR2(50), USERNAME "
    "VARCHAR2(30), ORDNO NUMBER(5), STATUS NUMBER(1), SIGNEDON DATE)";
const std::string kOrvexaDet =
    " KvOrvexaDet (REPID VARCHAR2(50), IVNAME VARCHAR2(15), KV_USER VARCHAR2(30), USERNAME VARCHAR2(200), PASSWORD "
    "VARCHAR2(200), COMPANYNAME VARCHAR2(200), REPORTNAME VARCHAR2(200), FILTERNAME VARCHAR2(200), FILTERVALUES "
    "NCLOB, REPORTTYPE VARCHAR2(1), primary key (REPID))";

// MySQL, Oracle, then MS SQL with the table in the schema of the database user.
TStatementChoice MsSqlInSchema(const Texts& oracle, const Texts& mysql, const Texts& mssql) {
    // The parameters come in the order Oracle, MySQL, MS SQL, and the call below hands them on as
    // Oracle, MS SQL, MySQL. All three are of the type Texts, so a mix-up compiles; check each
    // caller against this order and not against that of OracleMsSqlMySqlOnly.
    return TStatementChoice::OracleMsSqlMySqlOnly(oracle, mssql, mysql);
}

// Two tables in the same order for each kind. Oracle and MySQL name them without a schema, and
// only the MS SQL texts carry the %user% mark that RunTableStep replaces. Neither table has a
// long-text column.
TStatementChoice SignatureTables() {
    const Texts oracle = {"create table" + kSignConfig, "create table" + kSignTrans};
    return MsSqlInSchema(oracle, CommonTexts(oracle),
                         {CommonText("create table %user%." + kSignConfig.substr(1)),
                          CommonText("create table %user%." + kSignTrans.substr(1))});
}

// The ALTER on KVPAGES comes first and the new table second, and the step has no block, so a
// project that already has ORVVIEW still gets the table. FILTERVALUES is the NCLOB that makes the
// MS SQL and MySQL types differ.
TStatementChoice OrvexaTables() {
    const Texts oracle = {"alter table KVPAGES add ORVVIEW VARCHAR2(1)", "create table" + kOrvexaDet};
    return MsSqlInSchema(oracle, CommonTexts(oracle, "TEXT"),
                         {"alter table %user%.KVPAGES add ORVVIEW VARCHAR(1)",
                          CommonText("create table %user%." + kOrvexaDet.substr(1), "VARCHAR(MAX)")});
}

const std::string kIconMenu =
    "create table %user%.Kviconmenu (parentPageName VARCHAR2(50) NOT NULL, iconName VARCHAR2(50) NULL, primary key "
    "(parentPageName))";
// params, filtercond and hiddencols are long texts. For that reason DotNetTables converts this
// table with varchar(max) for MS SQL, while its other tables need no long-text type.
const std::string kMyViews =
    "create table %user%.Kvmyviews (viewname VARCHAR2(50) NOT NULL, iname VARCHAR2(10) NOT NULL, username "
    "VARCHAR2(50) NOT NULL, params NCLOB NULL, filtercond NCLOB NULL, sortcond VARCHAR2(50) NULL, hiddencols NCLOB "
    "NULL)";
// recordid is declared differently for each kind, and DotNetTables finds it by the exact wording
// "recordid NUMBER(16) unique NOT NULL". An edit to that part has to be repeated in smsKey, or
// MySQL and MS SQL would get the column without its own numbering.
const std::string kSms =
    "create table %user%.Kvsms (recordid NUMBER(16) unique NOT NULL, mobileno VARCHAR2(10) NULL, msg VARCHAR2(250) "
    "NULL, status NUMBER(1) NOT NULL, senton DATE NULL, remarks VARCHAR2(1000) NULL)";
// Its name columns are written as VARCHAR already, so for MS SQL just the type of the id is
// replaced and CommonText is not called. MySQL gets the id through CommonText.
const std::string kQuickLinks =
    "create table %user%.KvQuickLinks (KvQuickLinksID NUMBER, Name VARCHAR(100), LinkName VARCHAR(100), LinkURL "
    "VARCHAR(100), IconURL VARCHAR(100), LinkType VARCHAR(100))";

// Oracle gets five statements and the other two four, because Oracle numbers Kvsms with the
// sequence Kvsms_seq. MySQL uses auto_increment and MS SQL IDENTITY(1,1) inside the CREATE. MySQL
// allows auto_increment on an integer column that is a key, hence int(16) in place of the numeric
// type and the unique that stays with it.
TStatementChoice DotNetTables() {
    const std::string smsKey = "recordid NUMBER(16) unique NOT NULL";
    return MsSqlInSchema(
        {kIconMenu, kMyViews, kSms, "create sequence %user%.Kvsms_seq start with 1 increment by 1 nomaxvalue",
         kQuickLinks},
        {CommonText(kIconMenu), CommonText(kMyViews),
         CommonText(StringReplace(kSms, smsKey, "recordid int(16) NOT NULL auto_increment unique", rfNone)),
         CommonText(kQuickLinks)},
        {CommonText(kIconMenu), CommonText(kMyViews, "varchar(max)"),
         CommonText(StringReplace(kSms, smsKey, "recordid numeric(16) IDENTITY(1,1) unique NOT NULL", rfNone)),
         StringReplace(kQuickLinks, "KvQuickLinksID NUMBER", "KvQuickLinksID INT", rfNone)});
}

// KVPMAILID has to be unique here because SignatureKeys refers to it with foreign keys, and a
// foreign key needs a unique column on the other side. The words "NUMBER(16) NOT NULL UNIQUE" are
// the search text for the MS SQL and MySQL forms in SignatureMail.
const std::string kSignMail =
    " KvDSignMail (KVPMAILID NUMBER(16) NOT NULL UNIQUE, FILENAME VARCHAR2(50), SUBJECT VARCHAR2(500), MAILCONTENT "
    "VARCHAR2(4000), SMSCONTENT VARCHAR2(300))";
// Added to both signature tables. KVPMAILID is the column that SignatureKeys ties to the mail
// table, and its type has to match the mail table's id on each kind.
const TColumns kSignMailColumns = {
    {"KVPMAILID", "NUMBER(16)"}, {"MAILID", "30"}, {"MOBILENO", "10"}, {"SENDMAIL", "1"}, {"SENDSMS", "1"}};
// Added to KvDSignTrans alone. The default is part of the type text, so ColumnList takes it over
// unchanged; for MySQL the loop in SignatureMail removes it, and the two columns have no default
// there.
const TColumns kSignStatusColumns = {{"MAILSTATUS", "NUMBER(1) DEFAULT(0)"}, {"SMSSTATUS", "NUMBER(1) DEFAULT(0)"}};

// The mail table, then one ALTER per added column of the two signature tables. MySQL numbers
// the mail id itself in a BIGINT, so the two referencing columns are BIGINT as well: a foreign
// key needs both sides of one type.
TStatementChoice SignatureMail() {
    // The Oracle list begins with the table and its sequence; the others begin with the table
    // alone, as their id column numbers itself. Five ALTERs for KvDSignConfig and seven for
    // KvDSignTrans follow, which makes 14 statements for Oracle and 13 for MS SQL and for MySQL.
    Texts oracle = {"create table" + kSignMail,
                    "CREATE SEQUENCE KvDSignMail_Seq START WITH 1 INCREMENT BY 1 NOMAXVALUE"};
    // The id wording is replaced before CommonText runs, so the search can use the Oracle text as
    // it stands in kSignMail. The result is "KVPMAILID NUMERIC(16) IDENTITY(1,1) UNIQUE", which
    // agrees with the numeric(16) that the referencing columns get on MS SQL.
    Texts mssql = {CommonText(StringReplace("create table %user%." + kSignMail.substr(1), "NUMBER(16) NOT NULL UNIQUE",
                                            "NUMERIC(16) IDENTITY(1,1) UNIQUE", rfNone))};
    Texts mysql = {CommonText(StringReplace("create table" + kSignMail, "NUMBER(16) NOT NULL UNIQUE",
                                            "BIGINT NOT NULL UNIQUE AUTO_INCREMENT", rfNone))};
    for (const char* table : {"KvDSignConfig", "KvDSignTrans"}) {
        // Both branches give a list, so the loop below is the same for both tables. The
        // std::string around table makes this a comparison of text; two const char pointers would
        // be compared by address.
        const TColumns columns = std::string(table) == "KvDSignTrans" ? Joined(kSignMailColumns, kSignStatusColumns)
                                                                      : kSignMailColumns;
        for (const auto& column : columns) {
            // The Oracle text is also the base of the MySQL one. The MS SQL text is built again,
            // since it carries the %user% mark in front of the table.
            const std::string text = AddText(table, {column}, false);
            oracle.push_back(text);
            mssql.push_back(CommonText(AddText(std::string("%user%.") + table, {column}, false)));
            // Here the search text is in the common types, because the replacement comes after
            // CommonText: "KVPMAILID NUMBER(16)" has become "KVPMAILID numeric(16)" and turns into
            // BIGINT. The second change strips " DEFAULT(0)" from the two status columns and
            // leaves the other columns as they are.
            mysql.push_back(Replaced(CommonText(text), {{"KVPMAILID numeric(16)", "KVPMAILID BIGINT"},
                                                        {" DEFAULT(0)", ""}}));
        }
    }
    // The order is Oracle, MySQL, MS SQL, as MsSqlInSchema expects, and not the order in which the
    // three lists were declared.
    return MsSqlInSchema(oracle, mysql, mssql);
}

// Stands as a second piece after SignatureMail, because the constraints need the mail table and
// the KVPMAILID columns in place. The names come out as FK_KvDSignConfig_KVPMAILID and
// FK_KvDSignTrans_KVPMAILID. One text serves all kinds, as it holds no column types; RunTableStep
// fills in the schema for both table names.
TStatementChoice SignatureKeys() {
    Texts keys;
    for (const char* table : {"KvDSignConfig", "KvDSignTrans"})
        keys.push_back("alter table %user%." + std::string(table) + " add constraint FK_" + table +
                       "_KVPMAILID foreign key (KVPMAILID) references %user%.KvDSignMail (KVPMAILID)");
    return TStatementChoice::Every(keys);
}

// The columns that the saved and the master home-page table share. The text begins with a blank
// after the table name and ends with a comma and a blank, so a caller may put columns of its own
// before kHomeBuildTail. ORDER_BY is a NUMBER without a width, which HomeTable searches for by
// name.
const std::string kHomeBuildHead =
    " (HOMEBUILD_ID NUMBER(10,0) primary key, TITLE VARCHAR2(255), WIDGET_TYPE VARCHAR2(255), CONTENT NCLOB, TARGET "
    "VARCHAR2(255), IS_PRIVATE VARCHAR2(1) DEFAULT 'N', CREATED_BY VARCHAR2(255), UPDATED_BY VARCHAR2(255), "
    "RESPONSIBILITY VARCHAR2(255), IS_DELETED VARCHAR2(1) DEFAULT 'N', IS_LOCK VARCHAR2(1) DEFAULT 'N', ORDER_BY "
    "NUMBER, ";
const std::string kHomeBuildTail =
    "CREATED_ON TIMESTAMP(6) DEFAULT CURRENT_TIMESTAMP, UPDATED_ON TIMESTAMP(6) DEFAULT CURRENT_TIMESTAMP, "
    "IS_MIGRATED VARCHAR2(1) DEFAULT 'N')";
// The saved table differs from the master one by is_publish and PARENT_HOMEBUILD_ID, inserted
// between the shared head and tail. The second column has the type NUMBER(10,0) without "primary
// key", so HomeTable gives it a plain integer while the id gets its own numbering.
const std::string kHomeBuildSaved = "create table %user%.KV_HOMEBUILD_SAVED" + kHomeBuildHead +
                                    "is_publish VARCHAR2(1) DEFAULT 'N', PARENT_HOMEBUILD_ID NUMBER(10,0), " +
                                    kHomeBuildTail;
const std::string kHomeBuildMaster = "create table %user%.KV_HOMEBUILD_MASTER" + kHomeBuildHead + kHomeBuildTail;
// WIDGET_ID is written with the same words as the id of the home-page tables, which lets HomeTable
// convert this text as well. The ORDER_BY change finds nothing here and has no effect.
const std::string kWidget =
    "create table %user%.KV_WIDGET (WIDGET_ID NUMBER(10,0) primary key, WIDGET_TYPE VARCHAR2(50), SUB_TYPE "
    "VARCHAR2(50), TITLE VARCHAR2(255), SQLTEXT NCLOB, TABLETEXT NCLOB, ATTRIBUTES NCLOB, CREATED_BY VARCHAR2(255), "
    "CREATED_ON TIMESTAMP(6) DEFAULT CURRENT_TIMESTAMP, UPDATED_ON TIMESTAMP(6) DEFAULT CURRENT_TIMESTAMP, CHARTTYPE "
    "VARCHAR2(45), IS_MIGRATED VARCHAR2(1) DEFAULT 'N')";
// Its numbers are INT already, so CommonText alone is enough for MS SQL and MySQL. The same text
// opens the list of each kind.
const std::string kSalesData =
    "create table %user%.kvp_sales_data (first_name VARCHAR2(50), country VARCHAR2(50), sales_year INT, sales_qty "
    "INT, sales_amount INT)";

// A home-page table as MySQL (`mysql`) or MS SQL writes it.
std::string HomeTable(const std::string& oracle, bool mysql) {
    // On MySQL "HOMEBUILD_ID NUMBER(10,0) primary key" becomes "HOMEBUILD_ID INT(10)
    // AUTO_INCREMENT PRIMARY KEY", and PARENT_HOMEBUILD_ID becomes INT(10). The changes come
    // before CommonText, which would otherwise turn NUMBER into a numeric type and leave them
    // nothing to find. MS SQL needs datetime because its TIMESTAMP is a row version and not a
    // time; MySQL drops the (6) because a default of CURRENT_TIMESTAMP must have the same
    // precision as its column.
    const std::string integer = mysql ? "INT(10)" : "INT";
    return CommonText(Replaced(oracle, {{"NUMBER(10,0) primary key",
                                         mysql ? "INT(10) AUTO_INCREMENT PRIMARY KEY" : "INT IDENTITY(1,1) PRIMARY KEY"},
                                        {"NUMBER(10,0)", integer},
                                        {"ORDER_BY NUMBER", "ORDER_BY " + integer},
                                        {"TIMESTAMP(6)", mysql ? "TIMESTAMP" : "datetime"}}));
}

// A responsibility table of `table` (MySQL writes the reference as a FOREIGN KEY clause).
std::string ResponsibilityTable(const std::string& name, const std::string& table, const std::string& key,
                                bool mysql, const char* idType) {
    // The key column gets the same integer type that HomeTable gives the referenced id, as a
    // foreign key needs matching types. MS SQL takes the reference inline, next to the column.
    // MySQL parses an inline reference in many releases without creating a key, so there it stands
    // as a clause at the end. With ON DELETE CASCADE, deleting a home page or widget also deletes
    // its responsibility rows.
    const std::string integer = mysql ? "INT(10)" : "INT";
    const std::string reference = "REFERENCES %user%." + table + "(" + key + ") ON DELETE CASCADE";
    return "create table %user%." + name + " (" + key + " " + integer + (mysql ? "" : " " + reference) +
           ", RESPONSIBILITY VARCHAR(255), RESPONSIBILITY_ID " + idType +
           (mysql ? ", FOREIGN KEY (" + key + ") " + reference : "") + ")";
}

// The order is binding: a responsibility table refers to KV_HOMEBUILD_MASTER, KV_HOMEBUILD_SAVED
// or KV_WIDGET, so each of them is made before the table that refers to it. RESPONSIBILITY_ID
// takes the integer of the kind in the two home-page tables and a plain INT in the widget one.
Texts HomeTables(bool mysql) {
    const std::string integer = mysql ? "INT(10)" : "INT";
    return {CommonText(kSalesData),
            HomeTable(kHomeBuildSaved, mysql),
            HomeTable(kHomeBuildMaster, mysql),
            ResponsibilityTable("KV_HOMEBUILD_RESPONSIBILITY", "KV_HOMEBUILD_MASTER", "HOMEBUILD_ID", mysql,
                                integer.c_str()),
            ResponsibilityTable("KV_HOMEBUILD_SD_RESPONSIBILITY", "KV_HOMEBUILD_SAVED", "HOMEBUILD_ID", mysql,
                                integer.c_str()),
            HomeTable(kWidget, mysql),
            ResponsibilityTable("KV_WIDGET_RESPONSIBILITY", "KV_WIDGET", "WIDGET_ID", mysql, "INT")};
}

// Oracle numbers its ids from sequences, each created right after its table; the other two kinds
// number the id inside the CREATE. The %user% marks in the tables, sequences and references are
// all replaced by RunTableStep with one qualifier.
TStatementChoice HomePageTables() {
    return TStatementChoice::OracleMsSqlMySqlOnly(
        {kSalesData, kHomeBuildSaved, "create sequence %user%.KV_HOMEBUILD_SAVED_SEQ START WITH 1", kHomeBuildMaster,
         "create sequence %user%.kv_homebuild_master_seq START WITH 1", kWidget,
         "create sequence %user%.kv_widg_seq START WITH 1"},
        HomeTables(false), HomeTables(true));
}

// The columns that open all three configuration tables, ending with a comma and a blank so that
// the table's own columns can follow. In KvAppConfig the OrdNo column stands before them.
const std::string kRoleUser = "RoleName VARCHAR2(50), UserName VARCHAR2(50), UserLevel NUMBER(2), ";

// The three configuration tables, each followed by its index, then the search columns.
TStatementChoice SearchModeTables() {
    // Each index follows the table it is on, because it cannot be made earlier. The index
    // statements hold no types, and CommonTexts is applied to them along with the tables.
    Texts oracle = {"create table %user%.KvAppConfig (OrdNo NUMBER(5), " + kRoleUser +
                        "PropName VARCHAR2(10), PropValue VARCHAR2(4000))",
                    "create index ord_username_ix_kvappconfig on %user%.KvAppConfig (UserName)",
                    "create table %user%.KvTsUserConfig (" + kRoleUser +
                        "FormName VARCHAR2(5), FieldName VARCHAR2(50), PropName VARCHAR2(10), PropValue VARCHAR2(4000))",
                    "create index ord_Formname_ix_kvTsUserConfig on %user%.KvTsUserConfig (UserName, FormName)",
                    "create table %user%.KvIvUserConfig (" + kRoleUser +
                        "ReportName VARCHAR2(10), ParamName VARCHAR2(50), PropName VARCHAR2(10), PropValue "
                        "VARCHAR2(4000))",
                    "create index ord_Reportname_ix_KvIvUserConfig on %user%.KvIvUserConfig (UserName, ReportName)"};
    const TColumns search = {{"RoleName", "50"}, {"UserLevel", "NUMBER(2)"}, {"SMode", "10"}};
    const std::string index = "create index ord_Transid_ix_SearchDef on %user%.SearchDef (UserName, Transid)";
    // The two lists are derived while the Oracle list still holds just the tables and their
    // indexes. The ALTER on SearchDef comes afterwards and is written for each kind, as MS SQL
    // wants the columns without parentheses; deriving later would add it to the other lists twice.
    Texts mssql = CommonTexts(oracle), mysql = CommonTexts(oracle);
    oracle.push_back(AddText("%user%.SearchDef", search));
    mssql.push_back(CommonText(AddText("%user%.SearchDef", search, false)));
    mysql.push_back(CommonText(AddText("%user%.SearchDef", search)));
    // The index covers UserName and Transid, which are columns of the first SearchDef layout, so
    // it does not depend on the ALTER before it. Each list ends up with eight statements.
    for (Texts* texts : {&oracle, &mssql, &mysql}) texts->push_back(index);
    return TStatementChoice::OracleMsSqlMySqlOnly(oracle, mssql, mysql);
}

// An entry reads: key, opening line, log form, kindFromDbType, block, pieces, then mysqlForm and
// mariadbAsMySql where set. Bare texts given through Every suit either wording that all kinds
// accept or steps that set mysqlForm. WithMySql replaces the MySQL list of a choice, for instance
// with the quoted form of an UPDATE on the column condition, a reserved word there, or with an
// empty list where another part of the step does the MySQL work.
const std::vector<TTableStep>& TableSteps() {
    // Built on the first call and kept until the program ends, so the references TableStep hands
    // out stay valid. The texts are put together once, including all derived ones. Every guard is
    // data at this point; the database is not asked until RunTableStep runs the step.
    static const std::vector<TTableStep> steps = {
        // ---- The base tables of the oldest versions
        {"update32", "Executing update32", TLogForm::Full, false, false,
         {{"", TStatementChoice::Every(BaseTables())}}, true},
        {"update33", "Executing update33", TLogForm::Full, false, false,
         {{"", TStatementChoice::Every(BaseColumns())}, RoleStamps()}, true},
        {"update731", "Executing update731", TLogForm::Full, false, false,
         {{"", TStatementChoice::Every({"alter table kvusers add manage varchar2(1)",
                                        "alter table kvusers add groupno numeric(3)", kConnections})}},
         true},
        {"update733", "Executing update733", TLogForm::Full, false, false,
         {{"", TStatementChoice::Every(
                   {"insert into kvpages (name,caption,props,blobno) values('inbox','inbox','" + kInboxPage + "','1')",
                    "insert into iviews (name,caption,blobno) values('inbox','Inbox','1')",
                    "create table msgs2 (msgtime date, msg Nclob, msgfrom varchar2(30), msgto varchar2(30), sname "
                    "varchar2(5), recordid numeric(15))"})}},
         true},
        {"update736", "Executing update736", TLogForm::Full, false, false,
         {{"", TStatementChoice::Every({"create table PDFPROPS (NAME VARCHAR2(50), CAPTION VARCHAR2(50), BLOBNO "
                                        "NUMERIC(2), PROPS NCLOB, UPDATEDON VARCHAR2(25), READONLY VARCHAR2(1), "
                                        "UPDUSERNAME VARCHAR2(25), TRANSID VARCHAR2(5))"})},
          RoleStamps()},
         true},
        {"update741", "Executing update741", TLogForm::Full, false, false,
         {{"", TStatementChoice::Every({"create table MSGSERVICE (USERNAME VARCHAR2(25), SERVNO varchar2(15), "
                                        "ipaddress varchar2(15))"})}},
         true},
        {"update7444", "", TLogForm::Silent, false, false, {}},
        // Unguarded: a refusal ends the step.
        {"createformsizetable", "Executing createformsizetable", TLogForm::Full, false, true,
         {{"formsize", TStatementChoice::Every({"create table formsize (username varchar2(30), formname "
                                                "varchar2(16), tlhw varchar2(25), primary key (username, formname))"})}},
         true},
        {"upgradetree", "Executing upgradetree", TLogForm::Full, true, false,
         {{"", TwoTexts({"alter table kvptreeviews add img varchar2(75)", "alter table kvptreeviews add type "
                         "varchar2(1)", "alter table kvptreeviewdetails add IMG varchar2(75)",
                         "alter table kvptreeviewdetails add TYPE varchar2(1)"})}}},
        // Each conversion fills its column only in the run that adds it: a column that stands
        // holds the project's own relation types and counter widths.
        {"upgraderelation", "Executing upgraderelation", TLogForm::Full, true, false,
         {WhenLacking("kvrelations.rtype", TwoTexts({"alter table kvrelations add rtype varchar2(2)"})),
          WhenLacking("kvrelations.rtype", TStatementChoice::Every({"update kvrelations set rtype = 'md'"})),
          WhenLacking("sequence.noofdigits", TStatementChoice::Every({"alter table sequence add noofdigits "
                                                                      "numeric(2,0)",
                                                                      "update sequence set noofdigits = 6"}))}},
        {"createkvscheduler", "Creating kvscheduler table", TLogForm::Error, false, false,
         {{"", ByKind(kScheduler)}}},
        {"creategraphtable", "Creating graph tables", TLogForm::Error, false, false,
         {{"", TStatementChoice::OracleOrOther(
                   {GraphSetting(), "create table KVGRAPHCOLS (NAME VARCHAR2(15), XAXISCOLUMN VARCHAR2(25), "
                                    "YAXISCOLUMN VARCHAR2(25), GROUPBYCOLUMN VARCHAR2(25), FILTERCOLUMN VARCHAR2(25))"},
                   CommonTexts({GraphSetting(), "create table KVGRAPHCOLS (NAME VARCHAR2(15), XAXISCOLUMN "
                                                "VARCHAR2(25), YAXISCOLUMN VARCHAR2(25), GROUPBYCOLUMN VARCHAR2(25), "
                                                "FILTERCOLUMN VARCHAR2(25))"}))}}},
        {"createpdfimagetable", "Creating pdfimage table", TLogForm::Error, false, false,
         {{"", TStatementChoice::ByKind({MsSqlBlob(kPdfImage)}, {CommonText(kPdfImage)}, {kPdfImage})}}},
        {"createkvcustomviews", "Creating kvcustomviews table", TLogForm::Error, false, false,
         {{"", ByKind("create table kvcustomviews (name varchar2(25), caption varchar2(25), props Nclob, blobno "
                      "numeric(3), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), primary "
                      "key (name, blobno))")}}},
        {"alterpdfimagetable", "Altering pdfimage table", TLogForm::Error, false, false,
         {{"", TStatementChoice::MsSqlMySqlOrOther({"alter table pdfimage alter column name varchar(50)",
                                                    "alter table pdfimage alter column pdfname varchar(50)"},
                                                   {"alter table pdfimage modify name varchar2(50)",
                                                    "alter table pdfimage modify pdfname varchar2(50)"})
                   // name is made 50 wide; pdfname has neither NOT NULL nor a default to restate.
                   .WithMySql({"alter table pdfimage modify column pdfname varchar(50)"})}}},
        {"updatekvattachworkflow", "Altering kvattachworkflow table", TLogForm::Error, false, false,
         {{"", TStatementChoice::OracleOrOther({"alter table kvattachworkflow add wf_condition Nclob"},
                                               {"alter table kvattachworkflow add wf_condition varchar(MAX)"})
                   .WithMySql({"alter table kvattachworkflow add wf_condition text"})},
          WhenUnfilled("kvattachworkflow.wf_condition",
                       TStatementChoice::OracleOrOther({"update kvattachworkflow set wf_condition = condition"},
                                                       {"update kvattachworkflow set wf_condition = condition"})
                           .WithMySql({QuoteReservedForMySql("update kvattachworkflow set wf_condition = condition")}))}},
        {"createkvmessagetable", "Creating kvmessage tables", TLogForm::Error, false, false,
         {{"", TStatementChoice::OracleOrOther(
                   {"create table KVMESSAGE" + kKvMessage, "create table KVMESSAGE_ARCHIVE" + kKvMessage},
                   CommonTexts({"create table KVMESSAGE" + kKvMessage, "create table KVMESSAGE_ARCHIVE" + kKvMessage}))}}},
        {"createuserprofiletables", "Creating user profile tables", TLogForm::Error, false, false,
         {{"", TStatementChoice::OracleOrOther(
                   {"create table kvuserprofile (username varchar2(50), userprofile Nclob, blobno number(3))",
                    "create table kvuserprofileimage (username varchar2(50), userimage blob, blobno number(3))"},
                   {"create table kvuserprofile (username varchar(50), userprofile longtext, blobno numeric(3))",
                    "create table kvuserprofileimage (username varchar(50), userimage blob, blobno numeric(3))"})
                   .WithMsSql({"create table kvuserprofile (username varchar(50), userprofile varchar(MAX), blobno "
                               "numeric(3))",
                               "create table kvuserprofileimage (username varchar(50), userimage varbinary(MAX), "
                               "blobno numeric(3))"})}}},
        {"alterpublishpropstable", "", TLogForm::Failure, true, false,
         {{"", Shape5({"ALTER TABLE %user%.PublishProps ADD UPLOADTYPE VARCHAR2(4) DEFAULT 'FTP' "})},
          WhenUnfilled("publishprops.uploadtype", Shape5({"UPDATE %user%.PublishProps SET UPLOADTYPE = 'FTP' "}))}},
        // ---- Series 3: definition, workflow and user tables
        {"createkvpcustomtypes", "", TLogForm::Error, true, true,
         {{"Kvp_CustomTypes",
           TStatementChoice::MsSqlMySqlOrOther(
               {"Alter table KVPFLDS ADD CUSTOMDATATYPE VarChar(15)",
                "create table Kvp_CustomTypes (TypeName VARCHAR(15), DataType VARCHAR(10), Width NUMERIC(4), Deci "
                "NUMERIC(2))"},
               {"Alter table KVPFLDS ADD CUSTOMDATATYPE VarChar2(15)",
                "create table Kvp_CustomTypes (TypeName VARCHAR2(15), DataType VARCHAR2(10), Width NUMBER(4), Deci "
                "NUMBER(2))"})}}},
        {"createandaltertablesformassupdate", "", TLogForm::Failure, true, false,
         {{"", MassUpdateTables()},
          WhenUnfilled("kvusers.appmanager",
                       TStatementChoice::Every({"Update Kvusers Set AppManager= 'T' Where Lower(UserName) = 'admin' "}))}},
        {"adddebugfldinkvuserstable", "Creating/Altering Kvusers tables", TLogForm::Full, false, false,
         {{"", Shape5({"alter table kvusers add debug VARCHAR2(1)", "update kvusers set debug='T'"}), "",
           "kvusers.debug"}}},
        {"addfieldsinkvworkflowtable", "", TLogForm::Full, true, false,
         {{"", TStatementChoice::OracleMsSqlMySqlOnly(
                   {"alter table kvworkflow add (appemail VARCHAR2(1), mailcontent CLOB, chkms VARCHAR2(1), url "
                    "VARCHAR2(200), attach VARCHAR2(75), auth VARCHAR2(1), wf_reapproval VARCHAR2(1))"},
                   {"alter table kvworkflow add appemail VARCHAR(1), mailcontent TEXT, chkms VARCHAR(1), url "
                    "VARCHAR(200), attach VARCHAR(75), auth VARCHAR(1), wf_reapproval VARCHAR(1)"},
                   {"alter table kvworkflow add (appemail VARCHAR(1), mailcontent TEXT, chkms VARCHAR(1), url "
                    "VARCHAR(200), attach VARCHAR(75), auth VARCHAR(1), wf_reapproval VARCHAR(1))"})}}},
        {"addfieldsfortstructprops", "Creating/Altering fields for tstruct properties", TLogForm::Full, false, false,
         {WhenFound("kvpdc", OracleMsSqlMySql({"alter table kvpdc add Addrow VARCHAR2(1)",
                                               "alter table kvpdc add DeleteRow VARCHAR2(1)",
                                               "alter table kvpdc add purpose VARCHAR2(2000)"},
                                              {"alter table kvpdc add Addrow VARCHAR(1)",
                                               "alter table kvpdc add DeleteRow VARCHAR(1)",
                                               "alter table kvpdc add purpose VARCHAR(4000)"})),
          WhenFound("KvpPopDc", Shape5({"alter table KvpPopDc add ShowButtons VARCHAR2(30)"})),
          WhenFound("kvpflds", FieldPropertyColumns()),
          {"KvpTStructs", OracleMsSqlMySql({kKvpTStructs}, {ClobAsText(kKvpTStructs)})},
          WhenFound("kvpfillgrid", Shape5({"alter table kvpfillgrid add GFld VARCHAR2(50)",
                                           "alter table kvpfillgrid add PList VARCHAR2(200)"})),
          WhenFound("kvpmdmaps", Shape5({"alter table kvpmdmaps add masdec NUMERIC(2)"})),
          WhenFound("kvpgenmapdtl", Shape5({"alter table kvpgenmapdtl drop column Field"})),
          WhenFound("IVIEWMAIN", Shape5({"alter table IVIEWMAIN add viewtype VARCHAR2(15)"}))}},
        {"createtstructtables", "Creating Tstruct related tables", TLogForm::Full, false, false,
         {{"", Shape5({kFormLoad, kDependent})},
          WhenFound("kvp_params", Shape5({"alter table kvp_params add dirparam VARCHAR2(1)"})),
          {"kvp_params", Shape5({kParams})},
          {"", Shape5({kUserSettings})}}},
        {"addfieldsforworkflowmail", "", TLogForm::Full, true, false,
         {{"", Shape5({"alter table kvworkflow add attach VARCHAR2(75)", "alter table kvworkflow add auth "
                       "VARCHAR2(1)"})}}},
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
                         "varchar2(25)", "alter table kvusers add send varchar2(1)"})},
          // No step and no project table makes kvpkt: a project without it has nothing to extend.
          WhenFound("kvpkt", TwoTexts({"alter table kvpkt add pktname varchar2(50)"}))}},
        {"createusersequencetable", "Executing createusersequencetable", TLogForm::Full, true, false,
         {{"", TStatementChoice::MsSqlMySqlOrOther(
                   {"create table usersequence(transtype varchar(5),fieldname varchar(20),uname varchar(30),prefix "
                    "varchar(4))",
                    "alter table sequence alter column prefix varchar(30)"},
                   {"create table usersequence(transtype varchar2(5),fieldname varchar2(20),uname "
                    "varchar2(30),prefix varchar2(4))",
                    "alter table sequence modify prefix varchar2(30)"})
                   // The project's sequence table (sql/) keeps prefix 30 wide already.
                   .WithMySql({"create table usersequence(transtype varchar(5),fieldname varchar(20),uname "
                               "varchar(30),prefix varchar(4))"})},
          {"", TStatementChoice::Every({"alter table sequence add constraint seq_unique "
                                        "unique(transtype,fieldname,prefix,prefixfield)"})}}},
        {"altersequencetable", "Executing altersequencetable", TLogForm::Full, true, false,
         {{"", TStatementChoice::MsSqlMySqlOrOther({"alter table usersequence alter column prefix varchar(30)",
                                                    "alter table sequence alter column prefix varchar(30)"},
                                                   {"alter table usersequence modify prefix varchar2(30)",
                                                    "alter table sequence modify prefix varchar2(30)"})
                   // MySQL gets its texts from the catalog's widths (AlterSequenceTable).
                   .WithMySql({})}},
         false, true},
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
          WhenUnfilled("kvusers.importstruct", TStatementChoice::Every({"update kvusers set ImportStruct = build"}))}},
        {"alterattachworkflowtbl", "Altering kvattachworkflow table", TLogForm::Error, false, false,
         {{"", TwoTexts({"alter table KvAttachWorkflow add wf_Cancel varchar2(1)", "alter table KvAttachWorkflow "
                         "add wf_Edit varchar2(1)", "alter table KvAttachWorkflow add subtype varchar2(50)"})}}},
        {"createalterkvlanguagetable", "Creating/Altering velmarlog tables", TLogForm::Full, false, false,
         {WhenFound("kvlanguage", OracleMsSqlMySql({"alter table kvlanguage modify compname varchar2(50)"},
                                                   {"alter table kvlanguage alter column compname varchar(50)"})
                                      // compname is of the primary key: NOT NULL.
                                      .WithMySql({"alter table kvlanguage modify column compname varchar(50) "
                                                  "not null"})),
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
         {WhenColumnFound("velmarlog", "velmarlog.structname", TStatementChoice::OracleMsSqlMySqlOnly(
                                     {"alter table velmarlog modify(structname varchar2(16))"},
                                     {"alter table velmarlog alter column structname varchar(16)"},
                                     {"alter table velmarlog modify column structname varchar(16)"}))}},
        {"createaltervelmarlogtable", "Creating/Altering velmarlog tables", TLogForm::Full, false, false,
         {WhenColumnFound("velmarlog", "velmarlog.structname",
                          OracleMsSqlMySql({"alter table velmarlog modify(structname varchar2(16))"},
                                           {"alter table velmarlog alter column structname varchar(16)"})
                              .WithMySql({"alter table velmarlog modify column structname varchar(16)"})),
          WhenFound("velmarlog",
                    OracleMsSqlMySql({"alter table velmarlog add recordid numeric(15)",
                                      "alter table velmarlog add timetaken numeric(10)",
                                      "alter table velmarlog add servicename varchar2(50)",
                                      "alter table velmarlog add serviceresult varchar2(200)"},
                                     {"alter table velmarlog add recordid numeric(15)",
                                      "alter table velmarlog add timetaken numeric(10)",
                                      "alter table velmarlog add servicename varchar(50)",
                                      "alter table velmarlog add serviceresult varchar(200)"})),
          {"velmarlog", OracleMsSqlMySql({kVelmarlog}, {CommonText(kVelmarlog)})}}},
        {"createalterkvaudittable", "Creating/Altering KvAudit tables", TLogForm::Full, false, false,
         {WhenFound("kvaudit", Shape5({"alter table kvaudit add ip varchar2(20)",
                                       "alter table kvaudit add mac varchar2(20)",
                                       "alter table kvaudit add other varchar2(200)",
                                       "alter table kvaudit add nologout varchar2(1)"})),
          {"kvaudit", OracleMsSqlMySql({kKvAudit}, {CommonText(kKvAudit)})},
          // After the CREATE: a table it made has no row to fill.
          WhenUnfilled("kvaudit.nologout", Shape5({"update kvaudit set nologout='F'"}))}},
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
        // ---- Series 3: report definition tables
        {"addfieldsiniviewsubtotals", "Creating Fields in IviewSubtotal table", TLogForm::Full, false, false,
         SubtotalTable()},
        {"addfieldsiniviewsql", "Creating Fields in IviewSQL table", TLogForm::Full, false, false, ReportSqlTable()},
        {"addfieldsiniviewparams", "Creating Fields in IviewParams table", TLogForm::Full, false, false,
         ReportTable("IVIEWPARAMS", kParamsColumns, kParamsAdded)},
        {"addfieldsiniviewbuttons", "Creating Fields in IviewButtons table", TLogForm::Full, false, false,
         ReportTable("IVIEWBUTTONS", Joined(kButtonsColumns, kButtonsAdded), kButtonsAdded)},
        {"addfieldsiniviewmain", "Creating Fields in IviewMain table", TLogForm::Full, false, false,
         ReportTable("IVIEWMAIN", Joined(kMainColumns, kMainAdded), kMainAdded, kMainWidths)},
        {"createtableiviewhyperlink", "Creating Table Iview Hyperlink", TLogForm::Full, false, false,
         HyperlinkTable("IVIEWHYPLINK", {{"INAME", "10"}, {"HYPNAME", "10"}, {"SNAME", "20"}, {"HYPSOURCE", "20"},
                                         {"POPUP", "1"}, {"HYPREFRESH", "1"}, {"LOADNAME", "1"}})},
        {"createtableiviewhypparamvalues", "Creating Table Iview Hyperlink Param-Values", TLogForm::Full, false, false,
         HyperlinkTable("IVIEWHYPPARVAL", {{"INAME", "10"}, {"HYPNAME", "10"}, {"FIELD", "20"}, {"PARVALUE", "20"}})},
        {"addfieldsiniviewcolumns", "", TLogForm::Full, false, false, ReportColumnsTable()},
        // ---- Series 3: session, audit, scheduler, publishing and device tables
        {"alterkvpexchangetableforprefix", "Altering kvpexchange table for adding prefix field", TLogForm::Failure,
         false, false,
         {WhenFound("kvpexchange", OracleMsSqlMySql({"alter table kvpexchange add Prefix VARCHAR2(30)"},
                                                    {"alter table kvpexchange add Prefix VARCHAR(30)"}))}},
        {"addmacidinkvaudittable", "Creating/Altering KvAudit tables", TLogForm::Full, false, false,
         {WhenFound("kvaudit", Shape5({"alter table kvaudit add mac VARCHAR2(20)"})),
          {"kvaudit", OracleMsSqlMySql({kKvAudit}, {CommonText(kKvAudit)})}}},
        {"addfieldsinkvscheduler", "Creating Field in KvScheduler tables", TLogForm::Full, false, false,
         {WhenFound("kvscheduler", Shape5(SchedulerColumns())),
          {"kvscheduler", OracleMsSqlMySql({SchedulerTable()}, {CommonText(SchedulerTable(), "Text")})}}},
        {"addfieldsinpublishpropstableforcloud", "", TLogForm::Full, true, false,
         {{"", SeveralColumns("PublishProps", kPublishCloud)}}},
        {"addfieldsinpublishpropstable", "", TLogForm::Full, true, false,
         {{"", TStatementChoice::OracleMsSqlMySqlOnly({"alter table PublishProps add cloudflag VARCHAR2(1) default('O')"},
                                                      {"alter table PublishProps add cloudflag VARCHAR(1) default('O')"},
                                                      {"alter table PublishProps add cloudflag VARCHAR(1) default 'O'"})},
          {"", SeveralColumns("PublishProps", kPublishTexts)}}},
        {"addkvpclouddevsettingstable", "Creating KvpCloudDevSettings tables", TLogForm::Full, false, false,
         {{"", TStatementChoice::OracleMsSqlMySqlOnly(
                   {kCloudDevSettings,
                    "alter table kvpclouddevsettings add constraint kvpclouddevsettings_u01 unique(tranid,type)"},
                   {"create table kvpclouddevsettings (userid NVARCHAR(50), tranid NVARCHAR(200), type NVARCHAR(50), "
                    "value NVARCHAR(MAX), constraint kvpclouddevsettings_u01 unique nonclustered (tranid, type))"},
                   {"create table kvpclouddevsettings (userid VARCHAR(50), tranid VARCHAR(200), type VARCHAR(50), "
                    "value TEXT, unique key kvpclouddevsettings_u01 (tranid, type))"})}}},
        {"alterconnectionandlogtable", "", TLogForm::Full, false, false,
         {{"", Shape5({"alter table connections add ip VARCHAR2(20)", "alter table velmarlog add db_conntime "
                       "NUMERIC(10)"})}}},
        {"addpublishdbversion", "", TLogForm::Failure, true, false,
         {{"", Shape5({"alter table %user%.PublishProps add DB_VERSION VARCHAR2(20)"})}}},
        {"addvelmarmobiletablechanges", "", TLogForm::Full, true, false, {{"", MobileTables()}}},
        // ---- Series 3: print, signature, page, home-page and search tables
        // Unguarded but for the table itself: a refusal ends the step.
        {"createkvprintingtable", "", TLogForm::Error, true, true,
         {{"KvPrinting", OracleMsSqlMySql({kKvPrinting}, {CommonText(kKvPrinting)})}}},
        {"addstructurefordigitalsignature", "", TLogForm::Failure, true, false, {{"", SignatureTables()}}},
        {"alterkvpagestablefororvexa", "", TLogForm::Failure, true, false, {{"", OrvexaTables()}}},
        {"addtablesfordotnetchanges", "", TLogForm::Failure, true, false, {{"", DotNetTables()}}},
        {"alterstructurefordigitalsignature", "", TLogForm::Failure, true, false,
         {{"", SignatureMail()}, {"", SignatureKeys()}}},
        {"createnoderelatedtables", "Creating CreateNodeRelated Tables", TLogForm::Full, false, false,
         {{"", HomePageTables()}}, false, true},
        {"createtablesforsearchmode", "", TLogForm::Full, true, false, {{"", SearchModeTables()}}},
        {"addshortcutintokvpages", "", TLogForm::Failure, true, false,
         {{"", Shape5({"alter table %user%.KvPages add shortcut VARCHAR2(30)"})}}},
    };
    return steps;
}

// Goes through the list from the top and returns the first match, so with two entries under one
// key the second would never be used. An unknown key raises an exception and does not pass as a
// step with nothing to do, which would let a mistyped key look like success.
const TTableStep& TableStep(const std::string& key) {
    for (const TTableStep& step : TableSteps())
        if (key == step.key) return step;
    throw Exception("No table data for the upgrade step " + key);
}

}  // namespace

void TupdateMgr::RunTableStep(TUpgradeStep& step) {
    const TTableStep& data = TableStep(step.record.key);
    if (*data.opening) step.Trace(data.opening);
    // The stored type is put into small letters because it is compared with names such as
    // "mariadb" below. Steps without the flag use the kind the step reports, which is the one that
    // can be a remote kind.
    std::string kind = data.kindFromDbType ? LowerCase(step.StoredDbType()) : step.Kind();
    // Changes the name used to choose the texts for this step and nothing else. Without the flag a
    // "mariadb" kind is passed on as it is.
    if (data.mariadbAsMySql && kind == "mariadb") kind = "mysql";
    // Splits "table.column" at the first dot and passes the column first, as FieldFound takes them
    // in that order. The dot is required: without one, the whole text would be used both as the
    // table and as the column.
    const auto ColumnStands = [this](const std::string& column) {
        const std::size_t dot = column.find('.');
        return kvp.FieldFound(column.substr(dot + 1), column.substr(0, dot));
    };
    std::vector<std::string> statements;
    // Stays empty until a statement with the mark turns up, so a step without marked texts does
    // not ask for the qualifier. Once found, it is kept for the rest of the step.
    std::string user;
    // Take createalterkvaudittable on a project without kvaudit: the first piece leaves the note
    // "table kvaudit not found", the second gives the CREATE, and the third gives the UPDATE
    // because nologout is not there to hold values. Where the table stands and nologout is filled,
    // the first gives four ALTERs and the other two leave notes. A skipped piece does not end the
    // step.
    for (const TTablePiece& piece : data.pieces) {
        if (*piece.onlyWithout && kvp.TableFound(piece.onlyWithout)) {
            step.record.notes.push_back(std::string("table ") + piece.onlyWithout + " found");
            continue;
        }
        if (*piece.onlyWith && !kvp.TableFound(piece.onlyWith)) {
            step.record.notes.push_back(std::string("table ") + piece.onlyWith + " not found");
            continue;
        }
        // The note says why the piece was left out, so a record with fewer statements than the
        // entry holds can be understood later.
        if (*piece.lacking && ColumnStands(piece.lacking)) {
            step.record.notes.push_back(std::string("column ") + piece.lacking + " found");
            continue;
        }
        if (*piece.changes && !ColumnStands(piece.changes)) {
            step.record.notes.push_back(std::string("column ") + piece.changes + " not found: nothing to change");
            continue;
        }
        if (*piece.unfilled) {
            const std::string column = piece.unfilled;
            const std::size_t dot = column.find('.');
            // ColumnFilled takes the table first and the column second, the other way round from
            // FieldFound. A column that is missing counts as not filled, which lets the UPDATE be
            // chosen in the same run as the ALTER that adds it.
            if (ColumnFilled(column.substr(0, dot), column.substr(dot + 1))) {
                step.record.notes.push_back("column " + column + " holds values: kept");
                continue;
            }
        }
        // The statements of a piece stay together and in order. The loop variable is a reference
        // because the schema is filled in on the text itself and the text may then be moved into
        // the list.
        for (std::string& sql : step.Statements(piece.choice, kind)) {
            if (sql.find(kUserMark) != std::string::npos) {
                if (user.empty()) user = step.Qualifier();
                // Replaces every occurrence, as a text can hold the mark more than once: the
                // foreign keys name two tables of the schema. This comes before EveryKind, which
                // so sees the finished name.
                sql = StringReplace(sql, kUserMark, user, rfReplaceAll);
            }
            // EveryKind is called just for steps marked mysqlForm, whose texts are not written for
            // MySQL. The texts of other steps are already chosen by kind and go in unchanged.
            statements.push_back(data.mysqlForm ? step.EveryKind(sql) : std::move(sql));
        }
    }
    // Nothing has been sent to the database up to here except the questions of the guards.
    // RunBlock stops at the first refusal, which suits CREATEs that are guarded by name and so
    // should not be refused; RunEach goes on, which the steps with unguarded ALTERs need when part
    // of their columns already stand.
    if (data.block)
        step.RunBlock(statements, data.form);
    else
        step.RunEach(statements, data.form);
}

void TupdateMgr::CreateKvSchemaTable(TUpgradeStep& step) {
    // The table has to be there before the rows go in. The CREATE has no guard, so on a second run
    // it is refused, and the rows below are still inserted.
    RunTableStep(step);
    // The project name is the same for all rows, so it is quoted once outside the loop. It is
    // stored in the case the connection has it.
    const std::string user = step.Quoted(kvp.dbm->Connection->ProjectName);
    // A definition can take several rows that differ in blobno; asking for number 1 gives each
    // form once. tablename is not named in the INSERT and stays empty.
    EachRow("select name from tstructs where blobno=1 ", [&](TXDS& row) {
        step.Run("insert into kvschema(transid,schemaname) values(" + step.Quoted(row.fieldbyname("name")->value) +
                     "," + user + ")",
                 TLogForm::Full);
    });
}

// Removes the rows that CreateKvSchemaTable wrote for this project. Both sides are put into small
// letters, the column by the database function named in SQLLower and the project name here, so
// rows are found even when the name was stored in another case. Rows of other schema names are
// kept.
void TupdateMgr::DeleteFromKvSchema(TUpgradeStep& step) {
    step.Run(step.EveryKind("delete kvschema where " + gf().SQLLower + "(schemaname) = " +
                            step.Quoted(LowerCase(kvp.dbm->Connection->ProjectName))),
             TLogForm::Error);
}

void TupdateMgr::CreateStructTables(TUpgradeStep& step) {
    // Cleared first, so that when RunTableStep leaves with an exception, as it does for an unknown
    // key, the flag does not keep an old true from an earlier run. UpdateStructTables hands it to
    // RewriteStructTables, which makes the order of the two steps matter.
    structtablescreated = false;
    RunTableStep(step);
    // The tables may have stood before: the writer runs whatever the statements gave.
    structtablescreated = true;
}

// Has to come after CreateStructTables in the same run, because the flag it passes on is set
// there.
void TupdateMgr::UpdateStructTables(TUpgradeStep& step) { RewriteStructTables(step, structtablescreated); }

void TupdateMgr::AlterKvFastLink(TUpgradeStep& step) {
    // The names and widths are those of the KVFASTLINK text in createkvfastreportstables, OUTPUT
    // 50 and EFONT 1 wide. A table made from that text has both, and one from an older layout gets
    // what it lacks.
    step.AddMissingColumns("kvfastlink", {"output,c,50,0", "efont,c,1,0"});
}

void TupdateMgr::CreateTableForReportJobs(TUpgradeStep& step) {
    // The CREATE is sent without a guard. Where the table stands it is refused, and because the
    // step does not use block, control still comes back here for the columns.
    RunTableStep(step);
    // Covers the tables that were made before the print and job columns existed. After a fresh
    // CREATE nothing is missing, since kReportJobs holds the same three columns.
    step.AddMissingColumns("kvp_reportjobs", kReportJobColumns);
}

void TupdateMgr::RunCreateIViewTables(TUpgradeStep& step) {
    // Makes the report tables first, as the writer below puts the definitions into them. The
    // guards leave tables that stand alone, and the writer runs in either case.
    RunTableStep(step);
    TIViewTables writer(&kvp);
    // Set before UpdateIViewTables is called, so that the writer has the panel for the whole of
    // its run.
    writer.pnlBtm = pbtm;
    writer.UpdateIViewTables();
    // The writer goes on past a failing report and keeps the last error.
    if (!writer.ErrorMsg.empty()) step.record.failures.push_back("report-definition writer: " + writer.ErrorMsg);
}

}  // namespace kv
