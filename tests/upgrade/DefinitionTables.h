// tests/upgrade/DefinitionTables.h
//
// The nine definition tables as the upgrade's table steps leave them, written in the
// Oracle form the steps keep and sent in the form the test's server takes:
//
//   AtVersion::Early   createstructtables (8.9.0.3): seven tables, no KvpPopDc, no KvpTStructs
//   AtVersion::Current  + ordno (8.9.0.4), CUSTOMDATATYPE (9.4), KvpPopDc and stype (9.5),
//                       the property columns and KvpTStructs (9.8)
//
// Plus kvrelations with its rtype column, for the dependency rebuilder.
#pragma once
#include <string>
#include <vector>

#include "upgrade/uUpgradeSql.h"

namespace kv::test {

// Sets how far the statement list runs: Early stops after the nine base statements, Current goes
// on with eleven more, twenty in all. Tables that a version lacks are not created empty, so a test
// at Early meets a server where KvpPopDc and KvpTStructs do not exist.
enum class AtVersion { Early, Current };

// Builds the statements in the order they must run, one statement to each element. The alter texts
// name no table that an earlier text has not created, so the list can be extended at its end but
// not freely reordered.
inline std::vector<std::string> DefinitionTableTexts(AtVersion at) {
    // Neighbouring literals join into one string, and only the comma after a closing quote ends a
    // statement. A lost comma would merge two statements into one, and a piece that breaks between
    // words must keep its trailing space, as in the extended column of kvpmdmaps. The field column
    // of kvpgenmapdtl belongs here although Current drops it again, because Early must still have
    // it.
    std::vector<std::string> texts{
        "create table kvpflds (tstruct varchar2(5), itype varchar2(50), fname varchar2(50), caption varchar2(100), "
        "datatype varchar2(50), datawidth number(5,0), flddecimal number(2,0), modeofentry varchar2(50), "
        "expression varchar2(1000), valexpr varchar2(1000), srctf varchar2(100), purpose varchar2(500), "
        "fldsql Nclob, srcfld varchar2(50), hidden varchar2(1), readonly varchar2(1), savevalue varchar2(1), "
        "dcname varchar2(5))",
        "create table kvpdc (tstruct varchar2(5), dname varchar2(10), caption varchar2(100), tablename varchar2(50), "
        "asgrid varchar2(1), allowchange varchar2(1), allowempty varchar2(1), popup varchar2(1), dcno number(2,0))",
        "create table kvpmdmaps (tstruct varchar2(5), mname varchar2(10), caption varchar2(100), extended "
        "varchar2(1), mastrans varchar2(50), masfld varchar2(50), detfld varchar2(50), msrcfld varchar2(50), "
        "dtlsrcfld varchar2(50), mastable varchar2(50), updatetype varchar2(10), ctrlfield varchar2(50), mdappend "
        "varchar2(1), initondel varchar2(1), maptext Nclob, purpose Nclob, onapprove varchar2(1), onreject "
        "varchar2(1))",
        "create table kvpfillgrid (tstruct varchar2(5), fgname varchar2(50), caption varchar2(100), fgsql Nclob, "
        "fromiview varchar2(1), tardc varchar2(5), multiselect varchar2(1), autoshow varchar2(1), srcdc "
        "varchar2(5), validat varchar2(1), exeonsave varchar2(1), firmbind varchar2(1), selecton varchar2(15), "
        "footer varchar2(200), valexpr varchar2(200), addrows varchar2(30), purpose Nclob)",
        "create table kvpfgdtl (tstruct varchar2(5), fgname varchar2(50), srcfld varchar2(50), tarfld varchar2(50), "
        "caption varchar2(50))",
        "create table kvpgenmaps (tstruct varchar2(5), gname varchar2(20), caption varchar2(100), targettstr "
        "varchar2(30), basedondc varchar2(5), ctrlfldname varchar2(50), active varchar2(1), kvpschema "
        "varchar2(50), onpost Nclob, purpose Nclob, onapprove varchar2(1), onreject varchar2(1))",
        "create table kvpgenmapdtl (tstruct varchar2(20), gname varchar2(20), tarfld varchar2(50), srcfld "
        "varchar2(50), trow number(2,0), srow number(2,0), control varchar2(50), dgroup varchar2(50), dtype "
        "varchar2(6), field varchar2(50), ord number(2,0), id varchar2(1))",
        "create table kvrelations (mstruct varchar2(5), dstruct varchar2(5), mfield varchar2(50), dfield "
        "varchar2(50), skey varchar2(1))",
        "alter table kvrelations add rtype varchar2(2)",
    };
    // kvrelations and its rtype column stand above this return, so both versions get them.
    if (at == AtVersion::Early) return texts;
    // Later changes are kept as alter statements instead of being folded into the create texts, so
    // Current grows out of the same tables that Early returns. The order counts here too: KvpPopDc
    // is created before ShowButtons is added to it. As an example, kvpflds starts with 18 columns,
    // gains ordno, CUSTOMDATATYPE and stype one by one, then 33 property columns in one statement,
    // and ends with 54.
    for (const char* text : {
             "alter table kvpflds add ordno number(4,0)",
             "Alter table KVPFLDS ADD CUSTOMDATATYPE VarChar2(15)",
             "create table KvpPopDc (tstruct VARCHAR2(5), dcname VARCHAR2(10), frameno NUMBER(2), PARENT "
             "VARCHAR2(5), parentfield VARCHAR2(50), heading VARCHAR2(50), popcond VARCHAR2(75), autoshow "
             "VARCHAR2(1), autofill NCLOB, firmbind VARCHAR2(1), keycols VARCHAR2(50), dispfield VARCHAR2(25), "
             "sumformat VARCHAR2(75), delimiter VARCHAR2(1), addrow VARCHAR2(1))",
             "alter table kvpflds add stype varchar2(1)",
             "alter table kvpdc add (Addrow VARCHAR2(1), DeleteRow VARCHAR2(1), purpose VARCHAR2(2000))",
             "alter table KvpPopDc add ShowButtons VARCHAR2(30)",
             "alter table kvpflds add (AllowEmpty VARCHAR2(1), AllowDuplicate VARCHAR2(1), TabStop VARCHAR2(1), "
             "SetCarry VARCHAR2(1), ApplyComma VARCHAR2(1), OnlyPositive VARCHAR2(1), ClientValidate VARCHAR2(1), "
             "Mask VARCHAR2(25), Pattern VARCHAR2(25), Hint VARCHAR2(50), PWordChar VARCHAR2(1), SrcKey "
             "VARCHAR2(1), SgWidth VARCHAR2(50), SgHeight NUMERIC(5), CField VARCHAR2(50), SrcTrans VARCHAR2(5), "
             "SCol NUMERIC(2), LinkField VARCHAR2(50), Suggestive VARCHAR2(1), CType VARCHAR2(2), DispType "
             "VARCHAR2(1), Sep VARCHAR2(1), Font VARCHAR2(35), Color VARCHAR2(20), RefreshOnSave VARCHAR2(1), "
             "SearchSQL VARCHAR2(4000), DispDet VARCHAR2(500), DepFlds VARCHAR2(3000), ParentFlds VARCHAR2(3000), "
             "ListValues VARCHAR2(300), AutoGenDet VARCHAR2(250), TableName VARCHAR2(50), Asgrid VARCHAR2(1))",
             "create table KvpTStructs (TStruct VARCHAR2(5), Caption VARCHAR2(50), SaveCtrlFld VARCHAR2(50), "
             "DelCtrlFld VARCHAR2(50), TrackChanges VARCHAR2(1), Attach VARCHAR2(1), SearchCond VARCHAR2(1000), "
             "ListView VARCHAR2(1), SchemaName VARCHAR2(25), WorkFlow VARCHAR2(1), Purpose CLOB, Traceability "
             "VARCHAR2(1), AllFlds VARCHAR2(1), TrackFlds VARCHAR2(2500), AllUsers VARCHAR2(1), TrackUsers "
             "VARCHAR2(4000), updatedon VARCHAR2(25))",
             "alter table kvpfillgrid add (GFld VARCHAR2(50), PList VARCHAR2(200))",
             "alter table kvpmdmaps add masdec NUMERIC(2)",
             "alter table kvpgenmapdtl drop column Field",
         })
        texts.push_back(text);
    // Only Current gets here. By now kvpgenmapdtl is down from twelve columns to eleven, so an
    // insert that names no columns would not fit both versions.
    return texts;
}

// Creates the tables through `exec` in the form of the server (PostgreSQL or MySQL).
template <typename Exec>
void CreateDefinitionTables(AtVersion at, TSqlForm form, const Exec& exec) {
    // Each text is translated and handed to exec on its own, nine calls for Early and twenty for
    // Current. The Oracle texts hold no drop and no existence check, so they are meant for a
    // database without these tables. An exception from exec leaves the loop, and the statements
    // after it are not sent.
    for (const std::string& text : DefinitionTableTexts(at)) exec(TranslateOracleText(text, form));
}

}  // namespace kv::test
