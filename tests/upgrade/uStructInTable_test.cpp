/*
 * Saves tstruct definitions on a real PostgreSQL or MariaDB server, lets TstructInTable spread
 * them over the kvp tables, and checks the rows, the file dataupd.txt, the error log and the step
 * record it leaves. Save stores a definition through the store, Run drives saveallstruct over what
 * is stored, and Value, Count and RowCounts read the outcome back with SQL. Definitions must
 * therefore be saved before the run and queried after it. The large expectations rest on the
 * definition that SalesOrder() returns, so a change there moves the numbers here.
 */
#include "upgrade/uStructInTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DefinitionTables.h"
#include "SalesOrderDefinition.h"
#include "platform/rtl/Text.h"
#include "structstore/AccessFixtures.h"

namespace kv {
namespace {

using test::AccessStore;
using test::AtVersion;
using test::Fld;
using test::SalesOrder;
using test::Server;
using Texts = std::vector<std::string>;

// The server comes from the test parameter, which GoogleTest sets before it constructs the
// fixture, so GetParam() already works in the constructor's base initialiser. Tests that need
// another table layout have to undo what this constructor creates.
class StructTables : public ::testing::TestWithParam<Server>, public AccessStore {
protected:
    StructTables() : AccessStore(GetParam()) {
        dbm->gf->connectionname = "proj";
        // A session has its application variables loaded (none here); without a list every
        // name would count as one, and no expression would name a field.
        dbm->gf->AppVars = std::make_unique<TStringList>();
        // Done in the constructor, so each test starts with the tables of the current version in
        // place.
        CreateDefinitionTables(AtVersion::Current);
    }

    // Passes each generated statement to Exec on the fixture's own server. MariaDB takes the MySQL
    // form, since whatever is not PostgreSQL falls into that branch.
    void CreateDefinitionTables(AtVersion at) const {
        test::CreateDefinitionTables(at, kind == Server::PostgreSQL ? TSqlForm::PostgreSQL : TSqlForm::MySQL,
                                     [this](const std::string& sql) { Exec(sql); });
    }

    // Returns void because ASSERT_TRUE leaves the function it stands in. A body that does not
    // parse is reported and not stored, but the calling test itself goes on.
    void Save(const std::string& name, const std::string& caption, const std::string& body) const {
        pugi::xml_document doc;
        // Name and caption go into the attributes unescaped: an ampersand, a less-than sign or a
        // double quote would break the parse. A single quote, as in o'k, is fine between double
        // quotes.
        const std::string text = "<root name=\"" + name + "\" caption=\"" + caption + "\">" + body + "</root>";
        ASSERT_TRUE(doc.load_string(text.c_str())) << text;
        store->SetStructure("tstructs", name, caption, doc, false);
    }

    // Builds a new writer for each call but binds the same record, which must be set before
    // saveallstruct starts. Tests that set other hooks build their own writer instead.
    std::string Run() {
        TstructInTable writer(*store);
        writer.record = &record;
        return writer.saveallstruct();
    }

    // Reads the file anew at each call, so a text fetched before a second run does not show what
    // that run wrote.
    std::string File() const { return dir.read("dataupd.txt"); }

    // The column's value as text, "<null>" for null.
    std::string Value(const std::string& table, const std::string& where, const std::string& column) const {
        // The cast type differs by server: MySQL's cast does not accept varchar, while in
        // PostgreSQL a plain char means one character and would cut "Sales order" to "S".
        const std::string type = kind == Server::PostgreSQL ? "varchar" : "char";
        // Coalesce works on the text form, so numeric columns can give "<null>" too. It keeps null
        // and the empty string apart, which the purposes of the maps need: null for md1, empty for
        // gm1.
        return Scalar("select coalesce(cast(" + column + " as " + type + "), '<null>') from " + table + " where " +
                      where);
    }

    // The name is given raw and quoted here, unlike the conditions of Value, where the caller
    // writes the quotes and doubles those inside a name.
    std::string Count(const std::string& table, const std::string& name) const {
        return Scalar("select count(*) from " + table + " where tstruct = " + test::Lit(name));
    }

    // The table order fixes what each position of the result means. In {"1", "13", "3", "0", ...}
    // the fourth number says that kvppopdc holds no row for the structure.
    Texts RowCounts(const std::string& name) const {
        Texts counts;
        for (const char* table : {"kvptstructs", "kvpflds", "kvpdc", "kvppopdc", "kvpmdmaps", "kvpgenmaps",
                                  "kvpgenmapdtl", "kvpfillgrid", "kvpfgdtl"})
            counts.push_back(Count(table, name));
        return counts;
    }

    // Belongs to the fixture and not to Run, so it can still be inspected once the writer is gone.
    TStepRecord record;
};

// One zero for each of the nine tables that RowCounts visits; a table added there needs one more
// here, or the comparisons fail on length alone.
const Texts kNoRows(9, "0");

// Whether each text, followed by `end`, stands in `where` after the one before it.
bool InOrder(const std::string& where, const Texts& texts, const std::string& end) {
    // Holds where the last text was found. A text that occurs only before that place is not found
    // any more, which is how a wrong order shows. With "\r\n" as the end a text must also close
    // its line, so "dc1" does not match a line ending in "dc10".
    std::size_t at = 0;
    for (const std::string& text : texts) {
        at = where.find(text + end, at);
        if (at == std::string::npos) return false;
    }
    return true;
}

// One run over the full sales order, then one query for each expected cell. A new column is
// covered by adding a row to the table of cases.
TEST_P(StructTables, EveryPartOfAStructureIsWrittenColumnByColumn) {
    Save("so", "Sales order", SalesOrder());
    // Pins the stamp to a known text after the save, so that the updatedon cell can be compared
    // with a fixed value.
    Exec("update tstructs set updatedon = '01/02/2026' where name = 'so'");
    EXPECT_EQ(Run(), "Data generated successfully");

    // One cell: the where part is appended to the condition on the structure, so it needs to
    // single out one row within "so". Details of fill grids take two conditions, because fg1 and
    // fg2 both map the field qty.
    struct Case {
        const char* table;
        const char* where;
        const char* column;
        // Compared as text whatever the column's type, so a width of ten is "10". "<null>" stands
        // for a null column and "" for an empty one.
        std::string expected;
    };
    // The dependency cells mirror each other. The expression qty*rate gives amount the parents
    // "qty,rate", and qty in turn lists "eamount", a kind letter followed by the field's name. The
    // parameter :region in the select of curr gives curr the parent "region" and puts "scurr" into
    // the list of region, next to "adocno" for the field numbered by region.
    const Case cases[] = {
        // The structure
        {"kvptstructs", "tstruct='so'", "caption", "Sales order"},
        {"kvptstructs", "tstruct='so'", "savectrlfld", "ctl"},
        {"kvptstructs", "tstruct='so'", "delctrlfld", "dctl"},
        {"kvptstructs", "tstruct='so'", "attach", "T"},
        {"kvptstructs", "tstruct='so'", "searchcond", "status = 1"},
        {"kvptstructs", "tstruct='so'", "listview", "T"},
        {"kvptstructs", "tstruct='so'", "schemaname", "sch"},
        {"kvptstructs", "tstruct='so'", "workflow", "F"},
        {"kvptstructs", "tstruct='so'", "traceability", "T"},
        {"kvptstructs", "tstruct='so'", "trackchanges", "T"},
        {"kvptstructs", "tstruct='so'", "allflds", "T"},
        {"kvptstructs", "tstruct='so'", "trackflds", "qty,rate"},
        {"kvptstructs", "tstruct='so'", "allusers", "F"},
        {"kvptstructs", "tstruct='so'", "trackusers", "anna,bob"},
        {"kvptstructs", "tstruct='so'", "updatedon", "01/02/2026"},
        {"kvptstructs", "tstruct='so'", "purpose", "Orders\r\nof customers"},
        // Fields: captions, types and widths
        {"kvpflds", "fname='qty'", "caption", "Qty*"},
        {"kvpflds", "fname='item'", "caption", "Item"},
        {"kvpflds", "fname='amount'", "caption", "<null>"},
        {"kvpflds", "fname='qty'", "datatype", "n"},
        {"kvpflds", "fname='qty'", "datawidth", "10"},
        {"kvpflds", "fname='qty'", "flddecimal", "2"},
        {"kvpflds", "fname='notes'", "datatype", "t"},
        {"kvpflds", "fname='notes'", "datawidth", "99999"},
        {"kvpflds", "fname='qty'", "itype", "Fields"},
        {"kvpflds", "fname='docno'", "modeofentry", "autogenerate"},
        // Frames and positions
        {"kvpflds", "fname='qty'", "dcname", "dc2"},
        {"kvpflds", "fname='qty'", "asgrid", "T"},
        {"kvpflds", "fname='custname'", "asgrid", "F"},
        {"kvpflds", "fname='qty'", "ordno", "2"},
        {"kvpflds", "fname='phone'", "ordno", "8"},
        {"kvpflds", "fname='docno'", "savevalue", "T"},
        {"kvpflds", "fname='docno'", "tablename", "sohdr"},
        {"kvpflds", "fname='qty'", "tablename", "<null>"},
        // Flags
        {"kvpflds", "fname='rate'", "hidden", "T"},
        {"kvpflds", "fname='rate'", "readonly", "T"},
        {"kvpflds", "fname='qty'", "allowempty", "F"},
        {"kvpflds", "fname='item'", "allowduplicate", "T"},
        {"kvpflds", "fname='item'", "setcarry", "T"},
        {"kvpflds", "fname='qty'", "applycomma", "T"},
        {"kvpflds", "fname='qty'", "onlypositive", "T"},
        {"kvpflds", "fname='qty'", "clientvalidate", "T"},
        {"kvpflds", "fname='curr'", "srckey", "T"},
        // Tab stops: a67 wins, else read-only fields skip
        {"kvpflds", "fname='qty'", "tabstop", "F"},
        {"kvpflds", "fname='amount'", "tabstop", "T"},
        {"kvpflds", "fname='rate'", "tabstop", "F"},
        {"kvpflds", "fname='item'", "tabstop", "T"},
        // Selection kinds, later rules winning
        {"kvpflds", "fname='custname'", "stype", "p"},
        {"kvpflds", "fname='region'", "stype", "l"},
        {"kvpflds", "fname='curr'", "stype", "s"},
        {"kvpflds", "fname='qty'", "stype", "<null>"},
        {"kvpflds", "fname='region'", "listvalues", "North|South"},
        {"kvpflds", "fname='custname'", "listvalues", "<null>"},
        {"kvpflds", "fname='custname'", "scol", "2"},
        {"kvpflds", "fname='region'", "scol", "0"},
        {"kvpflds", "fname='curr'", "scol", "0"},
        {"kvpflds", "fname='curr'", "refreshonsave", "T"},
        {"kvpflds", "fname='region'", "refreshonsave", "F"},
        // Sources
        {"kvpflds", "fname='custname'", "srcfld", "cname"},
        {"kvpflds", "fname='custname'", "srctf", "<null>"},
        {"kvpflds", "fname='custname'", "srctrans", "cust"},
        {"kvpflds", "fname='curr'", "srctf", "currs"},
        {"kvpflds", "fname='custaddr'", "srctf", "cust"},
        {"kvpflds", "fname='custaddr'", "srcfld", "addr"},
        {"kvpflds", "fname='custaddr'", "linkfield", "custname"},
        {"kvpflds", "fname='custaddr'", "srctrans", "<null>"},
        {"kvpflds", "fname='custaddr'", "suggestive", "T"},
        {"kvpflds", "fname='custname'", "sgwidth", "300"},
        {"kvpflds", "fname='custname'", "sgheight", "200"},
        {"kvpflds", "fname='qty'", "sgheight", "0"},
        {"kvpflds", "fname='custname'", "cfield", "cf"},
        // Patterns, masks and appearance
        {"kvpflds", "fname='email'", "pattern", "<null>"},
        {"kvpflds", "fname='phone'", "pattern", "[0-9]+"},
        {"kvpflds", "fname='email'", "mask", "@"},
        {"kvpflds", "fname='email'", "hint", "mail"},
        {"kvpflds", "fname='phone'", "pwordchar", "*"},
        {"kvpflds", "fname='qty'", "ctype", "cb"},
        {"kvpflds", "fname='qty'", "sep", ";"},
        {"kvpflds", "fname='qty'", "font", "<null>"},
        {"kvpflds", "fname='qty'", "color", "red"},
        {"kvpflds", "fname='rate'", "ctype", "cl"},
        {"kvpflds", "fname='rate'", "sep", ","},
        {"kvpflds", "fname='rate'", "font", "Arial,10,,"},
        {"kvpflds", "fname='amount'", "ctype", "rg"},
        {"kvpflds", "fname='amount'", "disptype", "h"},
        {"kvpflds", "fname='amount'", "sep", ","},
        {"kvpflds", "fname='item'", "ctype", "<null>"},
        {"kvpflds", "fname='item'", "sep", "<null>"},
        // Texts and lists
        {"kvpflds", "fname='amount'", "expression", "qty*rate"},
        {"kvpflds", "fname='amount'", "valexpr", "amount > 0"},
        {"kvpflds", "fname='phone'", "searchsql", "select 1\r\nfrom dual"},
        {"kvpflds", "fname='phone'", "dispdet", "d1"},
        {"kvpflds", "fname='docno'", "autogendet", "SO||x|5|1|y~#@~B|region||3|0|"},
        {"kvpflds", "fname='qty'", "autogendet", "<null>"},
        {"kvpflds", "fname='custname'", "purpose", "Who buys"},
        {"kvpflds", "fname='notes'", "purpose", "<null>"},
        {"kvpflds", "fname='curr'", "fldsql", "select code from currs\r\nwhere region = :region"},
        {"kvpflds", "fname='qty'", "fldsql", "<null>"},
        // Dependencies: by expression, by select parameter and number prefix, by link field;
        // a field with neither list keeps what the writer left
        {"kvpflds", "fname='qty'", "depflds", "eamount"},
        {"kvpflds", "fname='amount'", "parentflds", "qty,rate"},
        {"kvpflds", "fname='region'", "depflds", "scurr,adocno"},
        {"kvpflds", "fname='curr'", "parentflds", "region"},
        {"kvpflds", "fname='custaddr'", "parentflds", "custname"},
        {"kvpflds", "fname='notes'", "depflds", "<null>"},
        // DCs
        {"kvpdc", "dname='dc1'", "dcno", "1"},
        {"kvpdc", "dname='dc1'", "caption", "Header"},
        {"kvpdc", "dname='dc1'", "tablename", "sohdr"},
        {"kvpdc", "dname='dc1'", "asgrid", "F"},
        {"kvpdc", "dname='dc1'", "allowchange", "T"},
        {"kvpdc", "dname='dc1'", "addrow", "T"},
        {"kvpdc", "dname='dc1'", "deleterow", "F"},
        {"kvpdc", "dname='dc1'", "popup", "F"},
        {"kvpdc", "dname='dc1'", "purpose", "Head part"},
        {"kvpdc", "dname='dc2'", "asgrid", "T"},
        {"kvpdc", "dname='dc2'", "addrow", "F"},
        {"kvpdc", "dname='dc2'", "deleterow", "T"},
        {"kvpdc", "dname='dc2'", "purpose", "<null>"},
        {"kvpdc", "dname='dc3'", "popup", "T"},
        // The popup DC, lower-case flags
        {"kvppopdc", "dcname='dc3'", "frameno", "3"},
        {"kvppopdc", "dcname='dc3'", "parent", "dc2"},
        {"kvppopdc", "dcname='dc3'", "parentfield", "item"},
        {"kvppopdc", "dcname='dc3'", "heading", "Batch list"},
        {"kvppopdc", "dcname='dc3'", "popcond", "qty>0"},
        {"kvppopdc", "dcname='dc3'", "autoshow", "t"},
        {"kvppopdc", "dcname='dc3'", "firmbind", "t"},
        {"kvppopdc", "dcname='dc3'", "addrow", "f"},
        {"kvppopdc", "dcname='dc3'", "keycols", "item"},
        {"kvppopdc", "dcname='dc3'", "dispfield", "batch"},
        {"kvppopdc", "dcname='dc3'", "sumformat", "s"},
        {"kvppopdc", "dcname='dc3'", "delimiter", ","},
        {"kvppopdc", "dcname='dc3'", "showbuttons", "btn"},
        {"kvppopdc", "dcname='dc3'", "autofill", "item\r\nqty"},
        // The master-detail map
        {"kvpmdmaps", "mname='md1'", "caption", "Stock map"},
        {"kvpmdmaps", "mname='md1'", "extended", "T"},
        {"kvpmdmaps", "mname='md1'", "mastrans", "stk"},
        {"kvpmdmaps", "mname='md1'", "masfld", "mf"},
        {"kvpmdmaps", "mname='md1'", "detfld", "df"},
        {"kvpmdmaps", "mname='md1'", "msrcfld", "ms"},
        {"kvpmdmaps", "mname='md1'", "dtlsrcfld", "ds"},
        {"kvpmdmaps", "mname='md1'", "mastable", "stock"},
        {"kvpmdmaps", "mname='md1'", "updatetype", "add"},
        {"kvpmdmaps", "mname='md1'", "ctrlfield", "ok"},
        {"kvpmdmaps", "mname='md1'", "masdec", "2"},
        {"kvpmdmaps", "mname='md1'", "mdappend", "T"},
        {"kvpmdmaps", "mname='md1'", "initondel", "F"},
        {"kvpmdmaps", "mname='md1'", "onapprove", "T"},
        {"kvpmdmaps", "mname='md1'", "onreject", "F"},
        {"kvpmdmaps", "mname='md1'", "maptext", "line1\r\nline2"},
        {"kvpmdmaps", "mname='md1'", "purpose", "<null>"},
        // The gen-map and its fields; its purpose is written whenever it has lines
        {"kvpgenmaps", "gname='gm1'", "caption", "Invoice"},
        {"kvpgenmaps", "gname='gm1'", "targettstr", "inv"},
        {"kvpgenmaps", "gname='gm1'", "basedondc", "dc2"},
        {"kvpgenmaps", "gname='gm1'", "ctrlfldname", "ok"},
        {"kvpgenmaps", "gname='gm1'", "active", "T"},
        {"kvpgenmaps", "gname='gm1'", "kvpschema", "sch"},
        {"kvpgenmaps", "gname='gm1'", "onapprove", "F"},
        {"kvpgenmaps", "gname='gm1'", "onreject", "T"},
        {"kvpgenmaps", "gname='gm1'", "onpost", "post1\r\npost2"},
        {"kvpgenmaps", "gname='gm1'", "purpose", ""},
        {"kvpgenmapdtl", "tarfld='qty'", "srcfld", "qty"},
        {"kvpgenmapdtl", "tarfld='qty'", "trow", "1"},
        {"kvpgenmapdtl", "tarfld='qty'", "srow", "2"},
        {"kvpgenmapdtl", "tarfld='qty'", "control", "c"},
        {"kvpgenmapdtl", "tarfld='qty'", "dgroup", "g"},
        {"kvpgenmapdtl", "tarfld='qty'", "dtype", "n"},
        {"kvpgenmapdtl", "tarfld='qty'", "ord", "1"},
        {"kvpgenmapdtl", "tarfld='qty'", "id", "T"},
        {"kvpgenmapdtl", "tarfld='rate'", "trow", "0"},
        {"kvpgenmapdtl", "tarfld='rate'", "id", "F"},
        {"kvpgenmapdtl", "tarfld='amount'", "gname", "gm1"},
        {"kvpgenmapdtl", "tarfld='amount'", "id", "F"},
        // Fill grids
        {"kvpfillgrid", "fgname='fg1'", "caption", "Pick items"},
        {"kvpfillgrid", "fgname='fg1'", "fromiview", "T"},
        {"kvpfillgrid", "fgname='fg1'", "multiselect", "T"},
        {"kvpfillgrid", "fgname='fg1'", "autoshow", "F"},
        {"kvpfillgrid", "fgname='fg1'", "validat", "T"},
        {"kvpfillgrid", "fgname='fg1'", "exeonsave", "T"},
        {"kvpfillgrid", "fgname='fg1'", "firmbind", "F"},
        {"kvpfillgrid", "fgname='fg1'", "selecton", "Load"},
        {"kvpfillgrid", "fgname='fg1'", "footer", " tot "},
        {"kvpfillgrid", "fgname='fg2'", "footer", "<null>"},
        {"kvpfillgrid", "fgname='fg1'", "valexpr", "q > 0"},
        {"kvpfillgrid", "fgname='fg1'", "tardc", "2"},
        {"kvpfillgrid", "fgname='fg1'", "srcdc", "0"},
        {"kvpfillgrid", "fgname='fg2'", "tardc", "0"},
        {"kvpfillgrid", "fgname='fg2'", "srcdc", "2"},
        {"kvpfillgrid", "fgname='fg3'", "tardc", "3"},
        {"kvpfillgrid", "fgname='fg1'", "addrows", "3"},
        {"kvpfillgrid", "fgname='fg2'", "addrows", "2"},
        {"kvpfillgrid", "fgname='fg3'", "addrows", "1"},
        {"kvpfillgrid", "fgname='fg1'", "gfld", "item"},
        {"kvpfillgrid", "fgname='fg1'", "plist", "custname"},
        {"kvpfillgrid", "fgname='fg1'", "purpose", "Fill"},
        {"kvpfillgrid", "fgname='fg1'", "fgsql", "select i, q, r from stock\r\nwhere c = :custname"},
        {"kvpfillgrid", "fgname='fg2'", "fgsql", "<null>"},
        // Each mapped field with its own caption
        {"kvpfgdtl", "fgname='fg1' and tarfld='item'", "srcfld", "i"},
        {"kvpfgdtl", "fgname='fg1' and tarfld='item'", "caption", "Item name"},
        {"kvpfgdtl", "fgname='fg1' and tarfld='qty'", "caption", "<null>"},
        {"kvpfgdtl", "fgname='fg1' and tarfld='rate'", "caption", "Price"},
        {"kvpfgdtl", "fgname='fg2' and tarfld='qty'", "srcfld", "q2"},
        {"kvpfgdtl", "fgname='fg2' and tarfld='qty'", "caption", "<null>"},
    };
    // EXPECT and not ASSERT, so one run lists all cells that differ, each with its table,
    // condition and column.
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.table, std::string("tstruct='so' and ") + c.where, c.column), c.expected)
            << c.table << " " << c.where << " " << c.column;
    // The cell queries do not reveal surplus rows, the counts do: one structure, 13 fields, three
    // DCs, one popup DC, one master-detail map, one gen-map with three fields, and three fill
    // grids with five mapped fields between them.
    EXPECT_EQ(RowCounts("so"), (Texts{"1", "13", "3", "1", "1", "1", "3", "3", "5"}));
}

// Takes the same definition as the cell test but looks at the trail of the run: the progress
// lines, the order of the SQL statements and the note on columns.
TEST_P(StructTables, ProgressLinesFollowTheStructureAndTheColumnsNoStepCreatesAreLeftOut) {
    Save("so", "Sales order", SalesOrder());
    EXPECT_EQ(Run(), "Data generated successfully");
    const std::string file = File();
    // A sample of the lines and not the whole list, as InOrder allows others in between. DC, mdmap
    // and gen-map lines carry the element's name, fill grid lines the caption: fg1 appears as
    // "Pick items".
    const Texts order{"Updating tstruct so", " Updating TStruct :so", " Updating Field :docno",
                      " Updating Field :batch", "  Updating DC: dc1", "  Updating DC: dc3", "  Updating mdmap: md1",
                      "  Updating GenMap: gm1", "  Updating Fillgrid: Pick items", "  Updating Fillgrid: Other"};
    EXPECT_TRUE(InOrder(file, order, "\r\n")) << file;
    // The old rows must be gone from all nine tables before the first new row is inserted,
    // otherwise a repeated run would double them or delete what it has just written.
    Texts deletes;
    for (const char* table : {"kvptstructs", "kvpflds", "kvpdc", "kvppopdc", "kvpmdmaps", "kvpgenmaps",
                              "kvpgenmapdtl", "kvpfillgrid", "kvpfgdtl"})
        deletes.push_back(std::string("delete from ") + table + " where tstruct = 'so'");
    // Added last, so that its match has to lie behind the nine deletes.
    deletes.push_back("insert into kvptstructs");
    // A MariaDB session lower-cases the table names it sends.
    EXPECT_TRUE(InOrder(LowerCase(Trace()), deletes, "")) << Trace();
    // The columns keep the spelling of the writer, AutoSelect for instance, and stand in one line
    // for the whole table.
    EXPECT_NE(file.find("Columns not found in KvpFlds, left out: frmno, AutoSelect, tlhw, lbltlhw\r\n"),
              std::string::npos)
        << file;
    // Leaving columns out is not a failure: the file has no error line, Failed() stays false and
    // the record holds a single note.
    EXPECT_EQ(file.find("Error"), std::string::npos) << file;
    EXPECT_FALSE(record.Failed());
    EXPECT_EQ(record.notes.size(), 1u);
}

// Counterpart of the test before: the four columns named there as left out now exist, so their
// values are written and the line disappears.
TEST_P(StructTables, WithTheMissingColumnsAddedEveryColumnIsWritten) {
    // Added before the run, in lower case. The writer spells one of them AutoSelect and still
    // fills it, so the case of a column name does not decide whether it is found.
    for (const char* column : {"frmno numeric(2)", "autoselect varchar(1)", "tlhw varchar(20)", "lbltlhw varchar(20)"})
        Exec(std::string("alter table kvpflds add ") + column);
    Save("so", "Sales order", SalesOrder());
    EXPECT_EQ(Run(), "Data generated successfully");
    EXPECT_EQ(Value("kvpflds", "fname='batch'", "frmno"), "3");
    EXPECT_EQ(Value("kvpflds", "fname='region'", "autoselect"), "T");
    EXPECT_EQ(Value("kvpflds", "fname='custname'", "autoselect"), "F");
    EXPECT_EQ(Value("kvpflds", "fname='qty'", "tlhw"), "1,2,3,4");
    EXPECT_EQ(Value("kvpflds", "fname='qty'", "lbltlhw"), "5");
    // The line is dropped altogether when nothing is left out, not written with an empty list.
    EXPECT_EQ(File().find("Columns not found"), std::string::npos);
}

// A definition that holds nothing but the structure's own element: the steps for fields, DCs, maps
// and grids have nothing to do and must not fail or add rows.
TEST_P(StructTables, AStructureWithoutPartsGivesOneRowAndARunAgainReplacesTheRows) {
    // The a59 element has a line, but a blank one, and the purpose is expected as null below, the
    // same as if it held no text.
    Save("zz", "Empty", "<zz cat=\"tstruct\"><a1>zz</a1><a2>Empty</a2><a59><l>  </l></a59></zz>");
    EXPECT_EQ(Run(), "Data generated successfully");
    // The second run meets the rows of the first. Without the deletes the structure would now have
    // two rows, or the insert would fail on a key.
    EXPECT_EQ(Run(), "Data generated successfully");
    EXPECT_EQ(RowCounts("zz"), (Texts{"1", "0", "0", "0", "0", "0", "0", "0", "0"}));
    // Absent flags are written as "F", absent texts and lists as null, so a reader of the table
    // does not meet a null flag here.
    for (const auto& [column, expected] : std::vector<std::pair<std::string, std::string>>{
             {"allflds", "F"}, {"allusers", "F"}, {"trackflds", "<null>"}, {"trackusers", "<null>"},
             {"trackchanges", "F"}, {"searchcond", "<null>"}, {"purpose", "<null>"}})
        EXPECT_EQ(Value("kvptstructs", "tstruct='zz'", column), expected) << column;
}

// The third of four fields is the one that fails, so the test covers rows written before the
// failure, the failing row and a field that is no longer reached.
TEST_P(StructTables, AFailingFieldLeavesNoRowsAndTheNextStructureIsWritten) {
    // Longer than the caption column takes; the server refuses the insert, which makes the failure
    // come from the database and not from the writer's own checks.
    const std::string longCaption(120, 'c');
    Save("bad", "Bad",
         "<bad cat=\"tstruct\"><a1>bad</a1></bad><dc1 cat=\"dc\"><a3>1</a3><a5>t</a5></dc1>" +
             Fld("f1", "Character", "5") + Fld("f2", "Character", "5") +
             Fld("f3", "Character", "5", "<a2>" + longCaption + "</a2>") + Fld("f4", "Character", "5"));
    // A complete structure next to the failing one; its 13 field rows show that the failure stays
    // with "bad".
    Save("good", "Good", SalesOrder());
    // Rows of an earlier run go as well.
    Exec("insert into kvpdc (tstruct, dname) values ('bad', 'old')");
    // Together with the row in kvpdc this leaves traces of an earlier run in two tables that the
    // failing structure would otherwise not have reached with a new row of that name.
    Exec("insert into kvpfgdtl (tstruct, fgname) values ('bad', 'old')");

    // The result text speaks for the whole run: one failed structure is enough to get the error
    // message, even though "good" was written.
    EXPECT_EQ(Run(), "Error in data generation. Please refer 'dataupd.txt' file.");
    // Two things at once: the rows of f1 and f2 are taken back, and the 'old' rows are gone.
    // Merely undoing the deletes together with the inserts would have brought the 'old' rows back.
    EXPECT_EQ(RowCounts("bad"), kNoRows);
    EXPECT_EQ(Count("kvpflds", "good"), "13");
    const std::string file = File();
    // The field's own error line stands directly below its progress line, which tells the reader
    // of the file which field was being written.
    EXPECT_NE(file.find(" Updating Field :f3\r\nError in - f3: "), std::string::npos) << file;
    // A second line names the structure and the step, here "save fields", followed by the message.
    EXPECT_NE(file.find("Error in - bad: save fields - "), std::string::npos) << file;
    // The step stops at its first error, so the field after f3 is not even announced.
    EXPECT_EQ(file.find(" Updating Field :f4"), std::string::npos);
    // The error log gets two entries as well, one from the method that failed and one from the
    // level above it that handles the structure.
    EXPECT_NE(ErrorLog().find("\\uStructInTable\\saveflds - "), std::string::npos);
    EXPECT_NE(ErrorLog().find("\\uStructInTable\\Structwise - save fields - "), std::string::npos);
    EXPECT_TRUE(record.Failed());
}

// The field's name doubles as the secret, so it turns up both in the progress line and in the
// error line of the failing insert.
TEST_P(StructTables, TheFileKeepsADecryptedTextItsLinesQuoteMasked) {
    // Registered before the run, because the file is written while the run goes on.
    dbm->gf->DoDebug().AddSecret("sekr3tfld");
    Save("bad", "Bad",
         "<bad cat=\"tstruct\"><a1>bad</a1></bad><dc1 cat=\"dc\"><a3>1</a3><a5>t</a5></dc1>" +
             Fld("sekr3tfld", "Character", "5", "<a2>" + std::string(120, 'c') + "</a2>"));
    EXPECT_EQ(Run(), "Error in data generation. Please refer 'dataupd.txt' file.");
    const std::string file = File();
    // The whole name becomes five asterisks, and the rest of the line stays readable.
    EXPECT_NE(file.find(" Updating Field :*****\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nError in - *****: "), std::string::npos) << file;
    // Searches for the first part of the name alone, so a mask that left a piece of it standing
    // would be noticed too.
    EXPECT_EQ(file.find("sekr3t"), std::string::npos) << file;
}

// One structure for each step, with a text of 120 characters placed so that just this step fails.
// All are saved first and handled in one run, so the failures also have to leave each other alone.
TEST_P(StructTables, EachStepReportsItsOwnErrorLineAndFailsTheStructure) {
    const std::string tooLong(120, 'x');
    // Gives the later cases a valid structure element and one DC, so the steps before the tested
    // one pass.
    const std::string header = "<t cat=\"tstruct\"><a1>t</a1></t><dc1 cat=\"dc\"><a3>1</a3><a5>t</a5></dc1>";
    struct Case {
        // Serves as the stored name and as the caption, and it is the name in the structure's
        // error line, whatever a1 inside the body says.
        const char* name;
        std::string body;
        const char* method;  // of the error log line
        // The line of the element itself. Its name differs by step: the tag for dc1 and m1, the a1
        // text g1 for the gen-map whose tag is g, and for the fill grid the overlong caption.
        std::string fileLine;
    };
    const Case cases[] = {
        {"ts", "<ts cat=\"tstruct\"><a1>ts</a1><a2>" + tooLong + "</a2></ts>", "savetstruct",
         "Error in tstruct - ts: "},
        {"dc", "<t cat=\"tstruct\"/><dc1 cat=\"dc\"><a3>1</a3><a2>" + tooLong + "</a2></dc1>", "saveDC",
         "Error in - dc1: "},
        {"md", header + "<m1 cat=\"mdmap\"><a2>" + tooLong + "</a2></m1>", "saveMDMaps", "Error in - m1: "},
        {"gm", header + "<g cat=\"genmap\"><a1>g1</a1><a2>" + tooLong + "</a2></g>", "saveGenMaps",
         "Error in - g1: "},
        {"fg", header + "<f1 cat=\"fillgrid\"><a4>" + tooLong + "</a4></f1>", "saveFillgrid",
         "Error in - " + tooLong + ": "},
    };
    // Parallel to the cases by index, so both lists must keep the same order and length. For i = 2
    // the file must hold "Error in - m1: " from the step and "Error in - md: save mdmaps - " from
    // the structure.
    const char* prefixes[] = {"save tstruct - ", "save dc - ", "save mdmaps - ", "save genmaps - ",
                              "save fillgrids - "};
    for (const Case& c : cases) Save(c.name, c.name, c.body);
    EXPECT_EQ(Run(), "Error in data generation. Please refer 'dataupd.txt' file.");
    // Both texts are fetched once after the run and searched for all cases.
    const std::string file = File(), log = ErrorLog();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_NE(file.find(c.fileLine), std::string::npos) << c.name << "\n" << file;
        EXPECT_NE(file.find("Error in - " + std::string(c.name) + ": " + prefixes[i]), std::string::npos) << c.name;
        EXPECT_NE(log.find(std::string("\\uStructInTable\\") + c.method + " - "), std::string::npos) << c.name;
        // Whichever step fails, the structure ends without a row in any of the nine tables,
        // including those that earlier steps had filled.
        EXPECT_EQ(RowCounts(c.name), kNoRows) << c.name;
    }
}

// The popup row is the exception to the rule of the tests above: its failure is reported but does
// not fail the structure.
TEST_P(StructTables, AFailingPopupRowIsReportedAndTheStructureStillWritten) {
    std::string body = SalesOrder();
    const std::string heading = "<a18>Batch list</a18>";
    // Swaps in a heading of 80 characters, too long for its column. If the sales order had no such
    // heading, find would give npos and replace would throw, so the test cannot pass on an
    // unchanged definition.
    body.replace(body.find(heading), heading.size(), "<a18>" + std::string(80, 'h') + "</a18>");
    Save("so", "Sales order", body);
    Save("zz", "Empty", "<zz cat=\"tstruct\"><a1>zz</a1></zz>");
    // The success message comes back although the file has an error line, so this message alone
    // does not prove that the popup rows are complete.
    EXPECT_EQ(Run(), "Data generated successfully");
    // Compared with the full count only the fourth number changes, from 1 to 0. On PostgreSQL a
    // failed statement blocks its transaction until a rollback, whole or to a savepoint, so the
    // surviving rows show that the failure was contained.
    EXPECT_EQ(RowCounts("so"), (Texts{"1", "13", "3", "0", "1", "1", "3", "3", "5"}));
    // The DC is still marked as a popup, so kvpdc can say "T" without a matching row in kvppopdc.
    EXPECT_EQ(Value("kvpdc", "tstruct='so' and dname='dc3'", "popup"), "T");
    EXPECT_EQ(Count("kvptstructs", "zz"), "1");
    // The error line names the structure and not the DC; the progress line right above it tells
    // which DC was meant.
    EXPECT_NE(File().find("  Updating DC: dc3\r\nError in - so: "), std::string::npos) << File();
    EXPECT_NE(ErrorLog().find("\\uStructInTable\\SavePopDc - "), std::string::npos);
}

// Two stored names in one run: one holds a quote and must get through each SQL statement, the
// other has a row but no usable definition.
TEST_P(StructTables, ADefinitionThatCannotBeLoadedFailsAloneAndQuotesInNamesAreDoubled) {
    Save("o'k", "Quoted", "<q cat=\"tstruct\"><a1>o'k</a1><a59><l>why</l></a59></q>" +
                              std::string("<dc1 cat=\"dc\"><a3>1</a3><a5>t</a5></dc1>") +
                              Fld("f1", "Character", "5", "<a7><a22><l>select 1</l></a22></a7>"));
    // Written by SQL without a definition text, since Save could only store one that loads.
    Exec("insert into tstructs (name, caption, blobno) values ('gone', 'Gone', 1)");
    Exec("insert into kvpflds (tstruct, fname) values ('gone', 'old')");
    EXPECT_EQ(Run(), "Error in data generation. Please refer 'dataupd.txt' file.");
    // The quote is doubled for SQL here; the stored name is still o'k with one quote.
    EXPECT_EQ(Value("kvptstructs", "tstruct='o''k'", "purpose"), "why");
    EXPECT_EQ(Value("kvpflds", "tstruct='o''k'", "fldsql"), "select 1");
    // The row of an earlier run is removed although the definition could not be loaded, so the
    // tables do not go on showing an outdated structure.
    EXPECT_EQ(RowCounts("gone"), kNoRows);
    // No step prefix here, as the failure comes before the first step: the error line follows the
    // structure's line at once.
    EXPECT_NE(File().find("Updating tstruct gone\r\nError in - gone: "), std::string::npos) << File();
}

// With tables that do not exist yet each structure fails on its own, and the run still reaches the
// last one and reports.
TEST_P(StructTables, AtTheFirstTableVersionEveryStructureFailsAndTheMissingTablesAreNamed) {
    // The constructor has already created the current tables; they have to go first, or the early
    // layout would not be what the writer finds.
    for (const char* table : {"kvpflds", "kvpdc", "kvpmdmaps", "kvpfillgrid", "kvpfgdtl", "kvpgenmaps",
                              "kvpgenmapdtl", "kvppopdc", "kvptstructs", "kvrelations"})
        Exec(std::string("drop table ") + table);
    CreateDefinitionTables(AtVersion::Early);
    Save("so", "Sales order", SalesOrder());
    Save("zz", "Empty", "<zz cat=\"tstruct\"><a1>zz</a1></zz>");
    EXPECT_EQ(Run(), "Error in data generation. Please refer 'dataupd.txt' file.");
    const std::string file = File();
    // rfind with position 0 tests for a prefix: the line on absent tables must open the file,
    // ahead of the first structure.
    EXPECT_EQ(file.rfind("Tables not found: KvpTStructs, KvpPopDc\r\n", 0), 0u) << file;
    // Its deletes meet the missing table first.
    EXPECT_NE(file.find("Updating tstruct so\r\nError in - so: "), std::string::npos) << file;
    EXPECT_NE(file.find("Updating tstruct zz\r\nError in - zz: "), std::string::npos) << file;
    // The table for fields exists in this layout, yet it stays empty: a structure that cannot be
    // written in full is not written in part.
    EXPECT_EQ(Count("kvpflds", "so"), "0");
    EXPECT_EQ(Count("kvpdc", "so"), "0");
    // Two structures, two entries in the record.
    EXPECT_EQ(record.statements.size(), 2u);
}

// Replaces the dependency analysis by one that writes through the provider it is given, to show
// when it runs and that its result shares the fate of the structure.
TEST_P(StructTables, TheDependencyAnalysisRunsInTheStructuresTransaction) {
    struct Analysis : TFieldDependencies {
        // Parameters and members have the same names; inside the initialisers the names in
        // brackets mean the parameters.
        Analysis(TKvProvider& store, std::string name, std::string error)
            : store(store), name(std::move(name)), error(std::move(error)) {}
        // An empty text means success. Any other text is taken as the error that fails the
        // structure, as "no way" does for zz.
        std::string GetDependencies() override {
            // The update changes something only if the row of qty is already there and visible on
            // this connection, so it has to run after the fields are written.
            store.ExecSQL("update kvpflds set depflds = 'amount' where tstruct = '" + name + "' and fname = 'qty'",
                          "", "", false);
            return error;
        }
        // Held by reference: the store must outlive the analysis.
        TKvProvider& store;
        std::string name, error;
    };
    Save("so", "Sales order", SalesOrder());
    Save("zz", "Empty", "<zz cat=\"tstruct\"><a1>zz</a1></zz>");
    std::vector<std::string> seen;
    // Built by hand because the hook has to be set before the run. No record is bound, so the
    // writer is also seen working without one.
    TstructInTable writer(*store);
    writer.MakeDependencies = [&seen](TKvProvider& kvp, pugi::xml_document& definition, const std::string& name) {
        // Notes name and caption, which shows that the definition handed over belongs to the name
        // beside it.
        seen.push_back(name + ":" + definition.document_element().attribute("caption").value());
        return std::make_unique<Analysis>(kvp, name, name == "zz" ? "no way" : "");
    };
    EXPECT_EQ(writer.saveallstruct(), "Error in data generation. Please refer 'dataupd.txt' file.");
    // Sorted, so that the test does not depend on the order in which structures are handled.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (Texts{"so:Sales order", "zz:Empty"}));
    // The writer's own value would have been "eamount"; finding "amount" means the update was
    // committed with the structure.
    EXPECT_EQ(Value("kvpflds", "tstruct='so' and fname='qty'", "depflds"), "amount");
    // The error from the analysis takes back the row that the structure step had inserted.
    EXPECT_EQ(Count("kvptstructs", "zz"), "0");
    EXPECT_NE(File().find("Error in - zz: GetDependencies - no way"), std::string::npos);
}

// Repeats each test on both servers. The server's name becomes part of the test name, so it may
// hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Servers, StructTables, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
