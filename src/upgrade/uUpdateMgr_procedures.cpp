// src/upgrade/uUpdateMgr_procedures.cpp
//
// The steps that install database code rather than tables: the procedures of the fast
// report path (MS SQL and Oracle) and the named counter MySQL draws connection numbers from.
//
//   addstructureforperfiviewchanges ──DbType──▶ procedure texts ──sent unchanged on the
//        dataset's connection (their bodies hold ":=" and "@", no parameters)──▶ record
//        every other text ──ExecSQL──▶ record;  each outcome traced, the next one runs
//   createmysqlsequence (DbType "mysql") ──table, its row, the function──▶ the first refusal
//        ends the step, logged to the error log
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

using Texts = std::vector<std::string>;

// ---- MS SQL

const char* const kMsSqlCreateLog =
    "CREATE PROCEDURE [SP_CreateLog] @ISessionid varchar(30), @Iservicename varchar(50), @Icalledon datetime, "
    "@Istructname VARCHAR(10), @Irecordid VARCHAR(30), @Iserviceresult VARCHAR(200), @Idbtimetaken varchar(100)\n"
    "AS\n"
    "BEGIN\n"
    "  DECLARE @username varchar(50), @finished datetime\n"
    "  SELECT @username = username FROM connections WHERE sessionid = @ISessionid\n"
    "  SET @finished = GETDATE()\n"
    "  SET DATEFORMAT dmy\n"
    "  INSERT INTO velmarlog (sessionid, username, calledon, callfinished, structname, recordid, servicename, "
    "serviceresult, timetaken, dbtimetaken)\n"
    "  VALUES (@ISessionid, @username, @Icalledon, @finished, @Istructname, @Irecordid, @Iservicename, "
    "@Iserviceresult, DATEDIFF(ms, @Icalledon, @finished), @Idbtimetaken)\n"
    "END";

// Running the caller's SQL text is what the procedure is for.
const char* const kMsSqlGetChoices =
    "CREATE PROCEDURE [sp_getchoices] @Isql nvarchar(max), @IsessionID varchar(30)\n"
    "AS\n"
    "BEGIN\n"
    "  DECLARE @start datetime, @finish datetime, @res nvarchar(max), @xml nvarchar(max), @msg varchar(50)\n"
    "  DECLARE @query nvarchar(max)\n"
    "  SET @start = GETDATE()\n"
    "  BEGIN TRANSACTION\n"
    "  BEGIN TRY\n"
    "    IF LTRIM(@Isql) LIKE 'select%'\n"
    "    BEGIN\n"
    "      SET @query = N'SET @out = (' + @Isql + N' FOR XML RAW(''row''), ROOT(''response''), ELEMENTS)'\n"
    "      EXEC sp_executesql @query, N'@out nvarchar(max) OUTPUT', @out = @xml OUTPUT\n"
    "      SET @res = '<sqlresultset>' + ISNULL(@xml, '') + '</sqlresultset>'\n"
    "    END\n"
    "    ELSE\n"
    "    BEGIN\n"
    "      EXEC sp_executesql @Isql\n"
    "      SET @res = 'done'\n"
    "    END\n"
    "    SET @finish = GETDATE()\n"
    "    EXEC SP_CreateLog @IsessionID, 'Fetching SQL result', @finish, NULL, '0', 'success', "
    "DATEDIFF(s, @start, @finish)\n"
    "    COMMIT TRANSACTION\n"
    "  END TRY\n"
    "  BEGIN CATCH\n"
    "    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION\n"
    "    SET @msg = LEFT(ERROR_MESSAGE(), 50)\n"
    "    SET @finish = GETDATE()\n"
    "    EXEC SP_CreateLog @IsessionID, 'Fetching SQL result', @finish, NULL, '0', @msg, "
    "DATEDIFF(s, @start, @finish)\n"
    "    SET @res = '<error>' + @msg + '</error>'\n"
    "  END CATCH\n"
    "  SELECT @res AS res\n"
    "END";

// The checks take the first query column that fails one of them, in document order; the
// language rows reach the document only as XQuery variables.
const char* const kMsSqlIviewStructure =
    "CREATE PROCEDURE [sp_GetIviewStructure] @Iiviewname varchar(10), @ILanguage varchar(50)\n"
    "AS\n"
    "BEGIN\n"
    "  DECLARE @props nvarchar(max) = '', @doc xml, @hasparam varchar(5), @error varchar(50) = ''\n"
    "  DECLARE @name nvarchar(50), @caption nvarchar(50), @hint nvarchar(50), @failing xml\n"
    "  SELECT @props = @props + CAST(props AS nvarchar(max)) FROM iviews WHERE name = @Iiviewname ORDER BY blobno\n"
    "  SET @doc = CAST(@props AS xml)\n"
    "  SET @hasparam = CASE WHEN @doc.exist('/root/*[@cat=\"params\"]') = 1 THEN 'true' ELSE 'false' END\n"
    "  IF @doc.value('count(/root/*[@cat=\"sql\"])', 'int') > 1 SET @error = 'Multiple SQL'\n"
    "  ELSE IF @doc.exist('/root/pivot') = 1 OR @doc.exist('/root/pivotcol') = 1 SET @error = 'Pivot'\n"
    "  ELSE IF @doc.exist('/root/*[@cat=\"column\"]') = 1 SET @error = 'Non query column'\n"
    "  ELSE\n"
    "  BEGIN\n"
    "    SET @failing = @doc.query('(/root/*[@cat=\"querycol\"][string(a6) != \"\" or string(a9) != "
    "\"[Arial,8,clBlack,,False,False,False,False]\" or string(a12) != \"clWindow\" or string(a22) != \"\"])[1]')\n"
    "    SET @error = CASE\n"
    "      WHEN @failing.exist('/*') = 0 THEN ''\n"
    "      WHEN @failing.value('string((/*/a6)[1])', 'nvarchar(max)') <> '' THEN 'Field expression'\n"
    "      WHEN @failing.value('string((/*/a9)[1])', 'nvarchar(max)') <> "
    "'[Arial,8,clBlack,,False,False,False,False]' THEN 'Column font details'\n"
    "      WHEN @failing.value('string((/*/a12)[1])', 'nvarchar(max)') <> 'clWindow' THEN 'Font color'\n"
    "      ELSE 'Conditional formatting' END\n"
    "  END\n"
    "  IF @error <> ''\n"
    "  BEGIN\n"
    "    SELECT 'false' AS Result, @hasparam AS HasParam, @error AS ErrorCode\n"
    "    RETURN\n"
    "  END\n"
    "  DECLARE comps CURSOR LOCAL FOR SELECT compname, compcaption, comphint FROM kvlanguage\n"
    "    WHERE LOWER(sname) = LOWER('i' + @Iiviewname) AND LOWER(dispname) = LOWER(@ILanguage)\n"
    "  OPEN comps\n"
    "  FETCH NEXT FROM comps INTO @name, @caption, @hint\n"
    "  WHILE @@FETCH_STATUS = 0\n"
    "  BEGIN\n"
    "    IF @doc.exist('/root/comps/*[local-name() = sql:variable(\"@name\")]') = 1\n"
    "    BEGIN\n"
    "      SET @doc.modify('delete /root/comps/*[local-name() = sql:variable(\"@name\")]/@caption')\n"
    "      SET @doc.modify('delete /root/comps/*[local-name() = sql:variable(\"@name\")]/@hint')\n"
    "      SET @doc.modify('insert attribute caption {sql:variable(\"@caption\")} into "
    "(/root/comps/*[local-name() = sql:variable(\"@name\")])[1]')\n"
    "      SET @doc.modify('insert attribute hint {sql:variable(\"@hint\")} into "
    "(/root/comps/*[local-name() = sql:variable(\"@name\")])[1]')\n"
    "    END\n"
    "    SET @doc.modify('replace value of (/root/*[local-name() = sql:variable(\"@name\")][@cat = \"querycol\" or "
    "@cat = \"column\"]/a3/text())[1] with sql:variable(\"@caption\")')\n"
    "    FETCH NEXT FROM comps INTO @name, @caption, @hint\n"
    "  END\n"
    "  CLOSE comps\n"
    "  SELECT CAST(@doc AS nvarchar(max)) AS Result, @hasparam AS HasParam, '' AS ErrorCode\n"
    "END";

// A query without "order by" behind its first "from" fails at LEFT with a negative length.
const char* const kMsSqlGetIview =
    "CREATE PROCEDURE [GetIview] @ISql varchar(max), @INoofRec int, @IpageNo int, @ICountFlag int\n"
    "AS\n"
    "BEGIN\n"
    "  DECLARE @from int = CHARINDEX('from', LOWER(@ISql))\n"
    "  DECLARE @orderat int = CHARINDEX('order by', LOWER(@ISql), @from)\n"
    "  DECLARE @query varchar(max) = LEFT(@ISql, @orderat - 1)\n"
    "  DECLARE @rest varchar(max) = SUBSTRING(@ISql, @orderat + 8, LEN(@ISql))\n"
    "  DECLARE @order varchar(max) = '', @item varchar(max), @comma int, @paged varchar(max)\n"
    "  WHILE LEN(@rest) > 0\n"
    "  BEGIN\n"
    "    SET @comma = CHARINDEX(',', @rest)\n"
    "    IF @comma = 0 SET @comma = LEN(@rest) + 1\n"
    "    SET @item = LTRIM(RTRIM(LEFT(@rest, @comma - 1)))\n"
    "    SET @rest = SUBSTRING(@rest, @comma + 1, LEN(@rest))\n"
    "    IF CHARINDEX('.', @item) > 0 SET @item = SUBSTRING(@item, CHARINDEX('.', @item) + 1, LEN(@item))\n"
    "    SET @order = @order + CASE WHEN @order = '' THEN '' ELSE ',' END + @item\n"
    "  END\n"
    "  SET @paged = 'select * from (select ROW_NUMBER() over (order by ' + @order + ') as rowno, '''' as kvrowtype, "
    "a.* from (' + @query + ') a) b'\n"
    "  IF @INoofRec > 0 OR @IpageNo > 0\n"
    "    EXEC(@paged + ' where rowno between ' + CAST(@INoofRec * (@IpageNo - 1) + 1 AS varchar(20)) + ' and ' + "
    "CAST(@INoofRec * @IpageNo AS varchar(20)) + ' order by rowno')\n"
    "  ELSE\n"
    "    EXEC(@paged + ' order by ' + @order)\n"
    "  IF @ICountFlag = 1 AND @IpageNo <= 1\n"
    "    EXEC('select count(*) as IviewCount from (' + @query + ') a')\n"
    "END";

// ---- Oracle (each name behind the schema of the database user)

std::string OracleCreateLog(const std::string& schema) {
    // The user name is looked up in a block of its own, because SELECT INTO raises NO_DATA_FOUND
    // for an unknown session; caught there, it only leaves the name null and the log row is still
    // written. The rownum test keeps several rows of one session from raising an error of their
    // own. The procedure does not commit: SP_GETCHOICES does so right after each call, and another
    // caller has to do the same or lose the row with its rollback.
    return "CREATE OR REPLACE PROCEDURE " + schema +
           ".SP_CreateLog (ISessionid varchar2, Iservicename varchar2, Icalledon date, Istructname varchar2, "
           "Irecordid varchar2, Iserviceresult varchar2, Idbtimetaken varchar2)\n"
           "AS\n"
           "  vusername varchar2(50);\n"
           "  vfinished date := sysdate;\n"
           "BEGIN\n"
           "  BEGIN\n"
           "    SELECT username INTO vusername FROM connections WHERE sessionid = ISessionid AND rownum = 1;\n"
           "  EXCEPTION WHEN NO_DATA_FOUND THEN vusername := NULL;\n"
           "  END;\n"
           "  INSERT INTO velmarlog (sessionid, username, calledon, callfinished, structname, recordid, servicename, "
           "serviceresult, timetaken, dbtimetaken)\n"
           "  VALUES (ISessionid, vusername, Icalledon, vfinished, Istructname, Irecordid, Iservicename, "
           "Iserviceresult, vfinished - Icalledon, Idbtimetaken);\n"
           "END;";
}

// A select is turned into one XML document of response and row elements, and the result goes back
// through a cursor. The document is parked in KVIVIEW_STRUCTURE under the session id, after a row
// left there under the same id is deleted. The parked row is removed as soon as the cursor is
// open; the caller can still read it, because an Oracle cursor sees the data as it stood at OPEN.
// Without a document, vxml stays null and the answer is vresult: a fixed empty response for a
// select, 'done' for other statements.
std::string OracleGetChoices(const std::string& schema) {
    // AUTHID CURRENT_USER makes the procedure run with the rights of its caller, and the tables
    // its SQL names without a schema are looked up in the caller's schema. On an error the
    // rollback comes before the log call, so that it undoes the failed work and not the log row;
    // the text of the error is taken after it and cut to the 1000 characters that vmsg can hold.
    return "CREATE OR REPLACE PROCEDURE " + schema +
           ".SP_GETCHOICES (Isql varchar2, IsessionID varchar2, p_return_cur OUT SYS_REFCURSOR)\n"
           "AUTHID CURRENT_USER\n"
           "AS\n"
           "  vstart date := sysdate;\n"
           "  vend date;\n"
           "  vctx dbms_xmlgen.ctxHandle;\n"
           "  vxml xmltype;\n"
           "  vresult varchar2(200);\n"
           "  vmsg varchar2(1000);\n"
           "BEGIN\n"
           "  IF lower(ltrim(Isql)) LIKE 'select%' THEN\n"
           "    vctx := dbms_xmlgen.newContext(Isql);\n"
           "    dbms_xmlgen.setRowSetTag(vctx, 'response');\n"
           "    dbms_xmlgen.setRowTag(vctx, 'row');\n"
           "    vxml := dbms_xmlgen.getXMLType(vctx);\n"
           "    dbms_xmlgen.closeContext(vctx);\n"
           "    IF vxml IS NOT NULL THEN\n"
           "      DELETE FROM KVIVIEW_STRUCTURE WHERE name = IsessionID;\n"
           "      INSERT INTO KVIVIEW_STRUCTURE (name, xml) VALUES (IsessionID, vxml.getClobVal());\n"
           "      COMMIT;\n"
           "    ELSE\n"
           "      vresult := '<sqlresultset><response><row/></response></sqlresultset>';\n"
           "    END IF;\n"
           "  ELSE\n"
           "    EXECUTE IMMEDIATE Isql;\n"
           "    vresult := 'done';\n"
           "  END IF;\n"
           "  vend := sysdate;\n"
           "  SP_CreateLog(IsessionID, 'Fetching SQL result', vend, NULL, '0', 'success', vend - vstart);\n"
           "  COMMIT;\n"
           "  IF vxml IS NOT NULL THEN\n"
           "    OPEN p_return_cur FOR SELECT '<sqlresultset>' || xml || '</sqlresultset>' AS result FROM "
           "KVIVIEW_STRUCTURE WHERE name = IsessionID;\n"
           "    DELETE FROM KVIVIEW_STRUCTURE WHERE name = IsessionID;\n"
           "    COMMIT;\n"
           "  ELSE\n"
           "    OPEN p_return_cur FOR SELECT vresult AS result FROM dual;\n"
           "  END IF;\n"
           "EXCEPTION WHEN OTHERS THEN\n"
           "  ROLLBACK;\n"
           "  vmsg := substr(sqlerrm, 1, 1000);\n"
           "  vend := sysdate;\n"
           "  SP_CreateLog(IsessionID, 'Fetching SQL result', vend, NULL, '0', vmsg, vend - vstart);\n"
           "  COMMIT;\n"
           "  OPEN p_return_cur FOR SELECT '<error>' || vmsg || '</error>' AS result FROM dual;\n"
           "END;";
}

// updatexml takes no bound names, so only component names that are plain XML names are
// put into its paths.
std::string OracleIviewStructure(const std::string& schema) {
    // The rows of a report are joined by blobno before parsing, since a single row may hold only
    // part of the document. The checks run in a fixed order and the first hit decides: a report
    // with two sql nodes and a pivot answers 'Multiple SQL'. A missing font or colour passes,
    // because a comparison with null is not true. Colours are compared without regard to case and
    // clWhite is accepted, which the MS SQL text does not do. Captions of a report Sales come from
    // kvlanguage rows with sname 'isales'; updatexml changes only nodes that exist, and each turn
    // works on the result of the one before.
    return "CREATE OR REPLACE PROCEDURE " + schema +
           ".sp_GetIviewStructure (Iiviewname varchar2, ILanguage varchar2, Ocur1 out sys_refcursor)\n"
           "AS\n"
           "  vname varchar2(10) := lower(Iiviewname);\n"
           "  vprops clob;\n"
           "  vdoc xmltype;\n"
           "  vcount number;\n"
           "  vhasparam varchar2(5) := 'false';\n"
           "  verror varchar2(50);\n"
           "BEGIN\n"
           "  dbms_lob.createtemporary(vprops, true);\n"
           "  FOR r IN (SELECT props FROM iviews WHERE lower(name) = vname ORDER BY blobno) LOOP\n"
           "    dbms_lob.append(vprops, r.props);\n"
           "  END LOOP;\n"
           "  vdoc := xmltype(vprops);\n"
           "  IF vdoc.existsNode('/root/*[@cat=\"params\"]') = 1 THEN vhasparam := 'true'; END IF;\n"
           "  SELECT count(*) INTO vcount FROM XMLTABLE('/root/*[@cat=\"sql\"]' PASSING vdoc);\n"
           "  IF vcount > 1 THEN verror := 'Multiple SQL';\n"
           "  ELSIF vdoc.existsNode('/root/pivot') = 1 OR vdoc.existsNode('/root/pivotcol') = 1 THEN verror := "
           "'Pivot';\n"
           "  ELSIF vdoc.existsNode('/root/*[@cat=\"column\"]') = 1 THEN verror := 'Non query column';\n"
           "  ELSE\n"
           "    FOR c IN (SELECT a6, a9, a12, a22 FROM XMLTABLE('/root/*[@cat=\"querycol\"]' PASSING vdoc COLUMNS n "
           "FOR ORDINALITY, a6 varchar2(4000) PATH 'a6', a9 varchar2(200) PATH 'a9', a12 varchar2(50) PATH 'a12', a22 "
           "varchar2(4000) PATH 'a22') ORDER BY n) LOOP\n"
           "      IF c.a6 IS NOT NULL THEN verror := 'Field expression';\n"
           "      ELSIF c.a9 <> '[Arial,8,clBlack,,False,False,False,False]' THEN verror := 'Column font details';\n"
           "      ELSIF lower(c.a12) NOT IN ('clwindow', 'clwhite') THEN verror := 'Font color';\n"
           "      ELSIF c.a22 IS NOT NULL THEN verror := 'Conditional formatting';\n"
           "      END IF;\n"
           "      EXIT WHEN verror IS NOT NULL;\n"
           "    END LOOP;\n"
           "  END IF;\n"
           "  IF verror IS NOT NULL THEN\n"
           "    OPEN Ocur1 FOR SELECT 'false' AS Result, vhasparam AS HasParam, verror AS ErrorCode FROM dual;\n"
           "    RETURN;\n"
           "  END IF;\n"
           "  FOR l IN (SELECT compname, compcaption, comphint FROM kvlanguage WHERE lower(sname) = 'i' || vname AND "
           "lower(dispname) = lower(ILanguage) AND regexp_like(compname, '^[A-Za-z_][A-Za-z0-9_.-]*$')) LOOP\n"
           "    SELECT updatexml(vdoc, '/root/comps/' || l.compname || '/@caption', l.compcaption, '/root/comps/' || "
           "l.compname || '/@hint', l.comphint, '/root/*[name()=\"' || l.compname || '\"][@cat=\"querycol\" or "
           "@cat=\"column\"]/a3/text()', l.compcaption) INTO vdoc FROM dual;\n"
           "  END LOOP;\n"
           "  DELETE FROM KVIVIEW_STRUCTURE WHERE name = vname;\n"
           "  INSERT INTO KVIVIEW_STRUCTURE (name, xml) VALUES (vname, vdoc.getClobVal());\n"
           "  COMMIT;\n"
           "  OPEN Ocur1 FOR SELECT xml AS Result, vhasparam AS HasParam, '' AS ErrorCode FROM KVIVIEW_STRUCTURE "
           "WHERE name = vname;\n"
           "  DELETE FROM KVIVIEW_STRUCTURE WHERE name = vname;\n"
           "  COMMIT;\n"
           "END;";
}

// Wraps the caller's query so that one page comes back. With 20 rows a page and page 3, the inner
// query stops at rownum 60 and the outer one keeps Rowno above 40, which gives rows 41 to 60. Two
// levels are needed because Oracle numbers rows as it returns them: a direct test for rownum above
// 40 would reject the first row, and so every row after it. If the page size or the page number is
// not positive, the whole result is returned, still with its Rowno column.
std::string OracleGetIview(const std::string& schema) {
    // The count is made only for page 1 with the flag set, but its cursor is opened in every case,
    // so a caller can read it without a test; a 0 on a later page therefore says nothing about the
    // size of the result. The wrapped query has to fit into the 31000 characters of vsql, or the
    // call ends in an error. The four quotes inside the literal become two in the statement, an
    // empty kvrowtype.
    return "CREATE OR REPLACE PROCEDURE " + schema +
           ".GetIview (ISql varchar2, INoofRec number, IpageNo number, ICountFlag number, OResult out "
           "sys_refcursor, OIviewCount out sys_refcursor)\n"
           "AS\n"
           "  vsql varchar2(31000);\n"
           "  vcount number := 0;\n"
           "BEGIN\n"
           "  IF ICountFlag = 1 AND IpageNo = 1 THEN\n"
           "    vsql := 'select count(*) from (' || ISql || ')';\n"
           "    EXECUTE IMMEDIATE vsql INTO vcount;\n"
           "  END IF;\n"
           "  OPEN OIviewCount FOR SELECT vcount AS IviewCount FROM dual;\n"
           "  IF INoofRec > 0 AND IpageNo > 0 THEN\n"
           "    vsql := 'select * from (select rownum as Rowno, '''' as kvrowtype, a.* from (' || ISql || ') a where "
           "rownum <= ' || to_char(INoofRec * IpageNo) || ') where Rowno > ' || to_char(INoofRec * (IpageNo - 1));\n"
           "  ELSE\n"
           "    vsql := 'select rownum as Rowno, '''' as kvrowtype, a.* from (' || ISql || ') a';\n"
           "  END IF;\n"
           "  OPEN OResult FOR vsql;\n"
           "END;";
}

// The schema comes as a function so that it is asked for only when the Oracle texts are built; the
// MS SQL texts name no schema. An empty list means that the kind has no such procedures, and the
// caller relies on that.
Texts ReportProcedures(const std::string& dbType, const std::function<std::string()>& schema) {
    // These are plain CREATE texts, so a procedure that exists already is kept and its text
    // refused. GetIview cuts the query at "order by", because MS SQL does not allow a bare ORDER
    // BY in a derived table, and rebuilds the order for ROW_NUMBER. Each item loses what stands
    // before its dot, since those table names are unknown outside the derived table: "order by
    // a.x, b.y" becomes "x,y". With 10 rows a page, page 2 is rowno 11 to 20.
    if (dbType == "ms sql") return {kMsSqlCreateLog, kMsSqlGetChoices, kMsSqlIviewStructure, kMsSqlGetIview};
    if (dbType != "oracle") return {};
    const std::string s = schema();
    // The procedures are CREATE OR REPLACE, so a repeated run renews them, while the CREATE of the
    // table is refused once it stands and its rows stay. SP_GETCHOICES comes before the table it
    // uses: Oracle stores a procedure whose table is absent as invalid and compiles it again when
    // it is next called. The log procedure goes first because SP_GETCHOICES calls it.
    return {OracleCreateLog(s), OracleGetChoices(s),
            "create table " + s + ".KVIVIEW_STRUCTURE (NAME VARCHAR2(50), XML NCLOB, DT DATE default sysdate)",
            OracleIviewStructure(s), OracleGetIview(s)};
}

// Decides the way a text is sent. "CREATE OR REPLACE PROCEDURE ..." is a procedure text, whereas
// "create table ..." is not and goes through the ordinary run. The word is searched in the whole
// text, so a table or column name that contained it would also send a CREATE TABLE the direct way.
bool IsProcedureText(const std::string& sql) {
    const std::string lower = LowerCase(Trim(sql));
    return lower.compare(0, 7, "create ") == 0 && lower.find("procedure") != std::string::npos;
}

// ---- MySQL's named counter

std::string CounterTable(const std::string& schema) {
    // One row is one counter. The step inserts nothing but a name, so the defaults define the
    // counter: start at 1, step 1, range 1 to 9999, then round again. The primary key refuses a
    // second row of the same name. Unlike the other numbers, cur_value may be null, because the
    // function stores null there when a counter that does not cycle has run out.
    return "CREATE TABLE " + schema +
           ".ConnectNoSeq (name VARCHAR(100) NOT NULL, increment INT(4) NOT NULL DEFAULT 1, min_value INT(4) NOT NULL "
           "DEFAULT 1, max_value INT(4) NOT NULL DEFAULT 9999, cur_value INT(4) DEFAULT 1, cycle BOOLEAN NOT NULL "
           "DEFAULT TRUE, PRIMARY KEY (name))";
}

// The row is read FOR UPDATE: two sessions that call at once are served one after the
// other, so each gets a number of its own.
std::string CounterFunction(const std::string& schema) {
    // The function returns the value it found and stores the following one. With the defaults the
    // first call returns 1 and stores 2; the call that finds 9999 returns it, and as 10000 is
    // above the maximum it stores 1. A negative increment that falls below the minimum goes on
    // from the maximum. Without cycle the stored value becomes null, and from then on the IF skips
    // the update and every call returns null, as it does for a name without a row. ConnectNoSeq
    // needs no schema here, since MySQL resolves it in the function's own database.
    const char* const lines[] = {"NOT DETERMINISTIC",
                                 "BEGIN",
                                 "DECLARE cur_val int;",
                                 "SELECT",
                                 "cur_value INTO cur_val",
                                 "FROM",
                                 "ConnectNoSeq",
                                 "WHERE",
                                 "name = seq_name FOR UPDATE;",
                                 "IF cur_val IS NOT NULL THEN",
                                 "UPDATE",
                                 "ConnectNoSeq",
                                 "SET",
                                 "cur_value = IF (",
                                 "(cur_value + INCREMENT) > max_value OR (cur_value + INCREMENT) < min_value,",
                                 "IF ( ",
                                 "cycle = TRUE, ",
                                 "IF (",
                                 "(cur_value + INCREMENT) > max_value,",
                                 "min_value,",
                                 "max_value",
                                 "),",
                                 "NULL",
                                 "),",
                                 "cur_value + INCREMENT",
                                 ")",
                                 "WHERE",
                                 "name = seq_name;",
                                 "END IF;",
                                 "RETURN cur_val;",
                                 "END;"};
    std::string text = "CREATE FUNCTION  " + schema + ".nextval(seq_name VARCHAR(30)) RETURNS int(4)";
    // The line break also keeps words apart: without it "SELECT" and "cur_value" would run
    // together.
    for (const char* line : lines) text += std::string("\n") + line;
    return text;
}

}  // namespace

// Two tests stand before the work: the step's own kind test, and then the stored database type,
// which chooses the texts. A type without texts ends the step with a note and no SQL.
void TupdateMgr::AddStructureForPerfIViewChanges(TUpgradeStep& step) {
    if (step.NotForThisKind()) return;
    const std::string dbType = LowerCase(step.StoredDbType());
    const Texts statements = ReportProcedures(dbType, [&step] { return step.Qualifier(); });
    if (statements.empty()) {
        step.record.notes.push_back("not for this kind");
        return;
    }
    std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    for (const std::string& sql : statements) {
        // Both ways add their outcome to the same record, so the trace below need not know which
        // one was taken.
        const bool ok = IsProcedureText(sql) ? step.RunDirect(*ds, sql) : step.Run(sql, TLogForm::Silent);
        if (ok) {
            // The empty lines set the text, which runs over many lines, apart from its neighbours
            // in the trace.
            step.Trace("");
            step.Trace(sql);
            step.Trace("");
        } else {
            // The last recorded statement is the one just refused. The loop goes on, so one
            // refusal does not keep the remaining texts from being installed.
            step.Trace("Firing SQL " + sql + " <error> " + step.record.statements.back().message);
        }
    }
    ds->close();
}

void TupdateMgr::CreateMySqlSequence(TUpgradeStep& step) {
    if (LowerCase(step.StoredDbType()) != "mysql") {
        step.record.notes.push_back("not for this kind");
        return;
    }
    const std::string schema = step.Qualifier();
    std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    // The order is fixed, since the row needs its table and the function reads both. All three
    // texts are built before the first is sent. Where the table stands already, its CREATE is
    // refused and the loop ends there, so a repeated run neither adds a row nor sets the counter
    // back.
    for (const std::string& sql : {CounterTable(schema),
                                   "insert " + schema + "." + "ConnectNoSeq ( name ) VALUES ('connectno');",
                                   CounterFunction(schema)}) {
        if (step.RunDirect(*ds, sql)) continue;
        // The refusal goes to the log and is not raised, so the caller of the step sees no
        // exception from it.
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uAppTables\\CreateMySqlSequence - " +
                           step.record.statements.back().message);
        break;
    }
    // Reached after a refusal as well, because the loop is left by break and not by return.
    ds->close();
}

}  // namespace kv
