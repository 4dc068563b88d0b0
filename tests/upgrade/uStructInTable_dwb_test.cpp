// Structures saved as the project's definition transactions through the screenless form,
// on a PostgreSQL project that defines the seven definition transaction types with the
// fields the writer submits and the tables behind them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "SalesOrderDefinition.h"
#include "platform/rtl/Text.h"
#include "structstore/AccessFixtures.h"
#include "upgrade/uStructInTable.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::Fld;
using test::Lit;
using Texts = std::vector<std::string>;

// A frame of a definition transaction type: its table and its fields.
struct Frame {
    // The table name is also the stem of its key column: kvpdef_dc gets kvpdef_dcid, and a grid's
    // table holds its header's key under the same name. The fixture's queries and the seeded rows
    // rely on that pattern.
    std::string table;
    // Becomes both the fields of the stored form and the text columns of the table, so one entry
    // here keeps form and table in step.
    Texts fields;
};

// A definition transaction type: a header frame and its grid frames.
struct DefinitionType {
    // The name the form is stored under in tstructs. The writer's saves depend on it, so renaming
    // that row is how a test takes a type away.
    std::string name;
    Frame header;
    // Empty for a type that has just a header. The position matters: the first grid becomes dc2,
    // the second dc3.
    std::vector<Frame> grids;
};

// Shared by NF_AG and mntss, which write to the same table, coretstructhdr. Both lists must use
// the same spelling for a shared column, or the table gets two columns and the rows of the two
// types no longer line up in it.
const Texts kFieldHead{"stransid", "customdatatype", "dcselect", "dcname",   "asgrid",  "name",
                       "caption",  "datatype",       "datawidth", "fdecimal", "savevale", "purpose",
                       "modeofentry"};
// The second block the two field types share. It is kept apart from the type-specific names that
// DefinitionTypes appends after it.
const Texts kFieldChecks{"exp_editor_expression", "exp_editor_validateexpression", "allowempty", "allowduplicate",
                         "onlypositive", "clienvalidation", "readonly", "setcarry", "ordno", "fldordno", "hidden",
                         "applycomma", "tabstop", "mask", "pattern", "pwdchar", "hint", "searchsql",
                         "displaydetails", "componenttype", "separator", "sourcetable", "sourcefield"};

// The first list is taken by value, so the shared constants stay unchanged while the result grows.
// Order is kept and duplicates are not removed.
Texts Joined(Texts a, const Texts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The order of the result is part of its contract: tests take element 0 as kd__t and element 2 as
// NF_AG to alter their forms. A new type belongs at the end, or those indexes must move with it.
std::vector<DefinitionType> DefinitionTypes() {
    // These extras belong to the form for fields that are not selected from a list, a form or SQL,
    // such as master, source and def_sequence. In the shared table they stay null on rows saved
    // through mntss.
    const Texts nfag = Joined(Joined(kFieldHead, kFieldChecks),
                              {"suggestive", "suggstive_fill", "master", "source", "sql_editor_detail", "refreshonsave",
                               "autoselect", "def_sequence"});
    // The select variant adds the settings of its three sources. The _form names sit beside the
    // SQL ones, so a form's window width lands in windowwidth_form and leaves windowwidth alone.
    const Texts mntss = Joined(Joined(kFieldHead, kFieldChecks),
                               {"radiotype", "selectform", "fromtransid", "selectfield", "tname", "def_list",
                                "sql_editor_sqltextform", "refreshonsave_form", "autoselect_form", "combobox_form",
                                "windowwidth_form", "windowheight_form", "sql_editor_test", "savenormalized",
                                "refreshonsav", "autoselect_sql", "combobox_sql", "windowwidth", "windowheight"});
    return {
        {"kd__t",
         {"kvpdef_tstruct",
          {"ntransid", "caption", "ttrackchanges", "trackchangesmadeby", "trackchangesfield", "tattachment",
           "tlistview", "schema", "tworkflow", "purpose", "triggergmap", "savecontrolfield", "deletecontrolfield"}},
         {{"kvpdef_tstructusr", {"selected_user"}}, {"kvpdef_tstructfld", {"fields"}}}},
        {"kd__d",
         {"kvpdef_dc",
          {"stransid", "ctdc", "name", "caption", "tablename", "asgrid", "allowchange", "allowempty", "adddcrows",
           "deletedcrows", "popup", "purpose", "tdcs", "alldcs"}},
         {}},
        // Both kinds of field live in one table, the items of a list in its detail table.
        {"NF_AG", {"coretstructhdr", nfag}, {}},
        {"mntss", {"coretstructhdr", mntss}, {{"coretstructdtls", {"listofvalues"}}}},
        {"kd_md",
         {"kvpdef_mdmap",
          {"stransid", "name", "ctmd", "caption", "mastertransaction", "masterfield", "detailfield",
           "mastersearchfield", "detailsearchfield", "mastertable", "updatetype", "controlfield", "maptext", "purpose",
           "extended", "append", "initondel", "onapprove", "onreject"}},
         {}},
        {"kd_ge",
         {"kvpdef_genmap",
          {"stransid", "ctgm", "name", "caption", "dcname", "targettstruct", "basedondc", "schemaoftarget",
           "controlfieldname", "active", "onapprove", "onreject", "purpose", "onpost", "groupfield"}},
         {{"kvpdef_genmapdtl", {"sourcefrom", "source", "fsource", "targetfield", "sourcedcasgridui", "targetrow"}},
          {"kvpdef_genmaprowctrl", {"rowcontrolfield", "rtargetrow"}}}},
        {"kd_fg",
         {"kvpdef_fillgrid",
          {"stransid", "name", "caption", "dcname", "targetdc", "purpose", "sql_editor_sql", "multiselect", "autoshow",
           "vvalidate", "executeonsave", "firmbind", "autoselectallrows", "sourcedc", "selecton", "footerstring",
           "exp_editor_validateexpression", "addrows", "grpfield"}},
         {{"kvpdef_fillgriddtl", {"sourcefield", "sourcecaption", "targetfield"}}}},
    };
}

// A field of a definition type: free text that may stay empty.
std::string TypeField(const std::string& name) {
    // The width of 4000 is a limit of the form, not of the table, whose columns are plain text.
    // Tests that need a different field search a definition for exactly this string and swap it,
    // so the text must depend on the name alone.
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name +
           "</a2><a3>Character</a3><a4>4000</a4><a5>0</a5><a6>To be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15></" +
           name + ">";
}

// Every test starts from a fresh set of definition forms and empty tables behind them. A test then
// stores the structures to convert, runs the writer through Write, and checks the saved rows with
// Values, the progress file with File, and the error log.
class DefinitionTransactions : public ::testing::Test, public test::StoreSession {
protected:
    // The forms come first because storing them also collects the columns in the tables map. A
    // table can be created just once, after all types that share it have added their columns.
    DefinitionTransactions() : StoreSession(test::Server::PostgreSQL) {
        dbm->gf->connectionname = "proj";
        for (const DefinitionType& type : DefinitionTypes()) DefineType(type);
        // No foreign keys are declared, so the alphabetical order of the map does for creating
        // headers and grids alike.
        for (const auto& [table, columns] : tables) Exec("create table " + table + " (" + columns + ")");
        // No definition type owns this table, so it is created by hand. The writer clears a
        // structure's rows from it along with the definition tables.
        Exec("create table tstruct_mst_details (mastertransid varchar(30), detail varchar(30))");
        // The tables the sales order's lists read: the forms check the SQL of a definition.
        Exec("create table cust (cname varchar(40), code varchar(10), addr varchar(100))");
        Exec("create table currs (code varchar(3), region varchar(10))");
        Exec("create table stock (i varchar(20), q numeric(10), r numeric(10), c varchar(40))");
    }

    // Stores the form and registers its tables, but creates nothing in the database. Grids pass
    // the header's table as parent, which gives them the link column; the header passes none and
    // gets the columns of a loadable record instead.
    void DefineType(const DefinitionType& type) {
        Store(type.name, type.name + " form", Definition(type));
        AddTable(type.header, "", true);
        for (const Frame& grid : type.grids) AddTable(grid, type.header.table, false);
    }

    // A table that more than one type shares takes all their columns.
    void AddTable(const Frame& f, const std::string& parent, bool loadable) {
        // Looking up an unknown table inserts an empty string, which the next check takes as the
        // sign of a new table. The reference writes straight into the map.
        std::string& columns = tables[f.table];
        if (columns.empty()) {
            // For the grid kvpdef_tstructusr this builds "kvpdef_tstructusrid numeric(16),
            // kvpdef_tstructid numeric(16), kvpdef_tstructusrrow numeric(5)", and the field loop
            // then adds ", selected_user text". When mntss comes to coretstructhdr after NF_AG,
            // the string is filled already and this block is skipped, so the key columns are not
            // repeated.
            columns = f.table + "id numeric(16)";
            if (!parent.empty()) columns += ", " + parent + "id numeric(16), " + f.table + "row numeric(5)";
            if (loadable) columns += ", sourceid numeric(16), cancel varchar(1), cancelremarks varchar(100)";
        }
        // The search includes the comma before the name and the type after it, so it matches whole
        // column names. With windowwidth_form present, ", windowwidth text" is still not found and
        // the column is added, while caption from the second field type is found and skipped.
        for (const std::string& field : f.fields)
            if (columns.find(", " + field + " text") == std::string::npos) columns += ", " + field + " text";
    }

    // Builds the form's elements without a root, which Store adds. It reads no fixture state, so a
    // test can call it again for a type, edit the text and store the result over the original.
    static std::string Definition(const DefinitionType& type) {
        std::string xml = "<" + type.name + " cat=\"tstruct\"><a1>" + type.name + "</a1><a2>" + type.name +
                          " form</a2></" + type.name + ">";
        // A frame's fields follow its own dc element, so document order ties a field to its frame.
        // Frame 1 is the header with a6 False; higher numbers are grids with a6 True.
        const auto frame = [&](const Frame& f, int no) {
            const std::string dc = "dc" + std::to_string(no);
            xml += "<" + dc + " cat=\"dc\"><a1>" + dc + "</a1><a2>" + f.table + "</a2><a3>" + std::to_string(no) +
                   "</a3><a5>" + f.table + "</a5><a6>" + (no == 1 ? "False" : "True") + "</a6><a17>True</a17></" + dc +
                   ">";
            for (const std::string& field : f.fields) xml += TypeField(field);
        };
        frame(type.header, 1);
        // The header has taken number 1, so grid index 0 becomes dc2. For kd__t this gives dc1
        // kvpdef_tstruct, dc2 kvpdef_tstructusr and dc3 kvpdef_tstructfld.
        for (std::size_t i = 0; i < type.grids.size(); ++i) frame(type.grids[i], static_cast<int>(i) + 2);
        return xml;
    }

    // Storing a name a second time puts the new definition in place of the old one, which the
    // tests that change kd__t and NF_AG depend on. The table behind the form is not touched.
    void Store(const std::string& name, const std::string& caption, const std::string& body) const {
        pugi::xml_document doc;
        // The parts of a structure are sibling elements, so they need one common root.
        const std::string text = "<root>" + body + "</root>";
        // A fatal assertion leaves just this method; the calling test carries on. The text is
        // printed because a typing slip in a hand-written definition is otherwise hard to find.
        ASSERT_TRUE(doc.load_string(text.c_str())) << text;
        store->SetStructure("tstructs", name, caption, doc, false);
    }

    // Writes the structures in order as definition transactions; ErrMsg afterwards.
    std::string Write(const std::string& name, const Texts& more = {}) {
        // One writer handles the whole list, so a test can see what a failed structure leaves
        // behind for the next. ErrMsg is read at the end and tells about the last structure; with
        // {"bad", "ok"} the failure of the first has to be looked up in the progress file or the
        // error log.
        TstructInTable writer(*store);
        writer.ForDWB = true;
        writer.Structwise(name);
        for (const std::string& next : more) writer.Structwise(next);
        return writer.ErrMsg;
    }

    // A structure of one frame with the given field elements.
    void StoreSmall(const std::string& name, const std::string& fields) const {
        // The structure gets one header frame on a table named after it, "sm" giving "tsm". The
        // field elements are appended after dc1 and so belong to it; their order is the order in
        // which the writer saves them.
        Store(name, name, "<" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a2>" + name + "</a2></" + name +
                              "><dc1 cat=\"dc\"><a2>Main</a2><a3>1</a3><a5>t" + name + "</a5></dc1>" + fields);
    }

    // One column of the rows that match, as Values gives it.
    struct ValueCase {
        const char* table;
        // An SQL condition pasted in as it stands; "true" takes the whole table.
        const char* where;
        // May be an SQL expression too, as in length(purpose), because it is placed inside a cast.
        const char* column;
        // The values joined by "|" in saving order. A null shows as <null>; an empty string means
        // no rows matched or the single value was empty.
        std::string expected;
    };
    // Uses non-fatal checks, so one wrong column does not hide the results of the others, and adds
    // the query to the message because the expected value alone would not tell which case failed.
    void ExpectValues(const std::vector<ValueCase>& cases) const {
        for (const ValueCase& c : cases)
            EXPECT_EQ(Values(c.table, c.where, c.column), c.expected)
                << c.table << "." << c.column << " where " << c.where;
    }

    std::map<std::string, std::string> tables;  // name ──▶ its columns
    // The writer's progress file: a line for each part it starts and the errors in between. It
    // shows the order of the steps, which the saved rows cannot.
    std::string File() const { return dir.read("dataupd.txt"); }

    // One column of the rows that match, in the order they were saved, "|"-joined.
    std::string Values(const std::string& table, const std::string& where, const std::string& column) const {
        // string_agg skips nulls, so the inner coalesce is needed to keep the positions: three DCs
        // with tdcs null, dc1 and "dc1,dc2" read "<null>|dc1|dc1,dc2". The outer coalesce turns
        // the null of an empty set into an empty string. Sorting by the table's id column gives
        // saving order as long as ids grow.
        return Scalar("select coalesce(string_agg(coalesce(cast(" + column + " as text), '<null>'), '|' order by " + table +
                      "id), '') from " + table + " where " + where);
    }
};

// The lines of `text`, without the last empty one.
Texts Lines(const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    return lines.Items();
}

TEST_F(DefinitionTransactions, ASalesOrderBecomesOneDefinitionTransactionPerPartInStepOrder) {
    Store("so", "Sales order", test::SalesOrder());
    // Stored so that the detail map finds its master: a stored structure is written as caption and
    // name, "Stock-(stk)". The generation map's target inv is not stored here and therefore stays
    // plain "inv".
    Store("stk", "Stock", "<stk cat=\"tstruct\"><a1>stk</a1><a2>Stock</a2></stk>");
    ASSERT_EQ(Write("so"), "");

    // The control fields are saved again after the fields.
    EXPECT_THAT(Lines(File()),
                ElementsAre(" Updating TStruct :so", "  Updating DC: dc1", "  Updating DC: dc2", "  Updating DC: dc3",
                            " Updating Field :docno", " Updating Field :custname", " Updating Field :region",
                            " Updating Field :curr", " Updating Field :custaddr", " Updating Field :notes",
                            " Updating Field :email", " Updating Field :phone", " Updating Field :item",
                            " Updating Field :qty", " Updating Field :rate", " Updating Field :amount",
                            " Updating Field :batch", " Updating TStruct :so", "  Updating mdmap: md1",
                            "  Updating GenMap: gm1", "  Updating Fillgrid: Pick items",
                            "  Updating Fillgrid: Copy rows", "  Updating Fillgrid: Other"));
    // The expected strings also fix the number of rows and their order. In alldcs, for example,
    // each DC lists itself after those before it, while tdcs leaves itself out, so the first DC
    // has null there and "dc1" in alldcs.
    ExpectValues({
        // The structure, once, with its control fields and the rows of its grids kept
        {"kvpdef_tstruct", "ntransid='so'", "caption", "Sales order"},
        {"kvpdef_tstruct", "ntransid='so'", "ttrackchanges", "T"},
        {"kvpdef_tstruct", "ntransid='so'", "trackchangesmadeby", "Selected Users"},
        {"kvpdef_tstruct", "ntransid='so'", "trackchangesfield", "All Fields"},
        {"kvpdef_tstruct", "ntransid='so'", "tattachment", "T"},
        {"kvpdef_tstruct", "ntransid='so'", "schema", "sch"},
        {"kvpdef_tstruct", "ntransid='so'", "purpose", "Orders\r\nof customers"},
        {"kvpdef_tstruct", "ntransid='so'", "triggergmap", "F"},
        {"kvpdef_tstruct", "ntransid='so'", "savecontrolfield", "ctl"},
        {"kvpdef_tstruct", "ntransid='so'", "deletecontrolfield", "dctl"},
        {"kvpdef_tstructusr", "true", "selected_user", "anna|bob"},
        {"kvpdef_tstructfld", "true", "fields", ""},
        // DCs in frame order, each with the ones before it
        {"kvpdef_dc", "stransid='so'", "name", "dc1|dc2|dc3"},
        {"kvpdef_dc", "stransid='so'", "tdcs", "<null>|dc1|dc1,dc2"},
        {"kvpdef_dc", "stransid='so'", "alldcs", "dc1|dc1,dc2|dc1,dc2,dc3"},
        {"kvpdef_dc", "stransid='so'", "popup", "F|F|T"},
        {"kvpdef_dc", "stransid='so'", "adddcrows", "T|F|T"},
        {"kvpdef_dc", "stransid='so'", "purpose", "Head part|<null>|Lots"},
        // Fields in field order, select fields as "mntss"
        {"coretstructhdr", "stransid='so'", "name",
         "docno|custname|region|curr|custaddr|notes|email|phone|item|qty|rate|amount|batch"},
        {"coretstructhdr", "stransid='so'", "customdatatype",
         "Auto Generate|DropDown|DropDown|DropDown|Simple Text|Rich Text|Simple Text|Simple Text|Simple Text|"
         "Decimal Number|Decimal Number|Decimal Number|Simple Text"},
        {"coretstructhdr", "name='custname'", "modeofentry", "Select From Sql"},
        {"coretstructhdr", "name='custname'", "combobox_sql", "F"},
        {"coretstructhdr", "name='custname'", "windowwidth", "300"},
        {"coretstructhdr", "name='custname'", "fromtransid", "cust"},
        {"coretstructhdr", "name='region'", "modeofentry", "Select From List"},
        {"coretstructhdr", "name='region'", "def_list", "North,South"},
        {"coretstructdtls", "true", "listofvalues", "North|South"},
        {"coretstructhdr", "name='curr'", "combobox_sql", "T"},
        {"coretstructhdr", "name='curr'", "savenormalized", "T"},
        {"coretstructhdr", "name='curr'", "sourcetable", "currs"},
        {"coretstructhdr", "name='docno'", "def_sequence", "B|region|3|0|"},
        {"coretstructhdr", "name='docno'", "modeofentry", "AutoGenerate"},
        {"coretstructhdr", "name='custaddr'", "master", "custname"},
        {"coretstructhdr", "name='custaddr'", "source", "addr"},
        {"coretstructhdr", "name='custaddr'", "suggstive_fill", "T"},
        // A fill field keeps its source table as a select field does.
        {"coretstructhdr", "name='custaddr'", "sourcetable", "cust"},
        {"coretstructhdr", "name='notes'", "datawidth", "99999"},
        {"coretstructhdr", "name='notes'", "componenttype", "Memo"},
        {"coretstructhdr", "name='qty'", "caption", "Qty"},
        {"coretstructhdr", "name='qty'", "componenttype", "Check box"},
        {"coretstructhdr", "name='qty'", "dcselect", "Items(dc2)"},
        {"coretstructhdr", "name='phone'", "searchsql", "select 1\r\nfrom dual"},
        {"coretstructhdr", "name='amount'", "exp_editor_expression", "qty*rate"},
        // Maps: a master that is a stored structure by its caption, a target that is not
        {"kvpdef_mdmap", "stransid='so'", "mastertransaction", "Stock-(stk)"},
        {"kvpdef_mdmap", "stransid='so'", "maptext", "line1\r\nline2"},
        {"kvpdef_genmap", "stransid='so'", "targettstruct", "inv"},
        {"kvpdef_genmap", "stransid='so'", "onpost", "post1\r\npost2"},
        {"kvpdef_genmapdtl", "true", "targetfield", "qty|rate|amount"},
        {"kvpdef_genmaprowctrl", "true", "rowcontrolfield", "c"},
        // Fill grids: each mapped field with its own caption
        {"kvpdef_fillgrid", "stransid='so'", "caption", "Pick items|Copy rows|Other"},
        {"kvpdef_fillgrid", "stransid='so'", "addrows", "Append selected rows to grid|Initialize grid and add|Something else"},
        {"kvpdef_fillgriddtl", "true", "sourcefield", "i|q|r|i2|q2"},
        {"kvpdef_fillgriddtl", "true", "sourcecaption", "Item name|<null>|Price|<null>|<null>"},
        {"kvpdef_fillgriddtl", "true", "targetfield", "item|qty|rate|item|qty"},
    });
    // The progress file names the structure twice, so the count shows that the second save updated
    // the first row instead of adding another.
    EXPECT_EQ(Scalar("select count(*) from kvpdef_tstruct"), "1");
}

// A structure with two select and three other fields on its header, a grid, a map and a
// gen-map whose names carry their numbers, a fill grid without its add-rows rule, and
// purposes longer than the definition transactions keep.
std::string Products() {
    // Repeats one letter to an exact length, so the check on the saved length shows where a
    // purpose is cut: 1200 becomes 1000 for the structure, 600 becomes 500 for a DC and 150
    // becomes 100 for a field.
    const auto purpose = [](char c, int n) { return "<a59><l>" + std::string(n, c) + "</l></a59>"; };
    return "<pr cat=\"tstruct\"><a1>pr</a1><a2>Products</a2><a6 tchng=\"y\" track=\"t\" ausers=\"f\" aflds=\"f\">"
           "<a21><u>anna</u></a21><a22><f>n1</f></a22></a6>" + purpose('s', 1200) + "</pr>"
           "<dc1 cat=\"dc\"><a2>Main</a2><a3>1</a3><a5>prmain</a5>" + purpose('d', 600) + "</dc1>" +
           Fld("n1", "Numeric", "10", "<a6>Accept</a6>" + purpose('f', 150)) +
           Fld("s1", "Character", "10",
               "<a6>select</a6><a7><a26 stype=\"form\" cap=\"cust\">code</a26><a40>custform</a40>"
               "<a22><l>select code from cust {dynamicfilter code~Code}</l></a22><a20>250</a20><a21>0</a21></a7>") +
           Fld("d1", "Date/Time", "10", "") +
           Fld("s2", "Character", "40",
               "<a6>select</a6><a7><a26 stype=\"sql\">cname</a26><a22><l>select cname from cust</l></a22></a7>"
               "<a31 ctype=\"Radio button\" type=\"h\"/>") +
           Fld("im", "Image", "10", "") +
           "<dc2 cat=\"dc\"><a2>Lines</a2><a3>2</a3><a5>prlines</a5><a6>True</a6></dc2>" +
           Fld("g1", "Numeric", "10", "<a5>3</a5>") +
           "<mdmap1 cat=\"mdmap\"><a2>Back</a2><a3>nowhere</a3></mdmap1>"
           "<genmap12 cat=\"genmap\"><a1>genmap12</a1><a3>stk</a3><a8>"
           "<qty type=\"field\" trow=\"1\" control=\"c1\">qty</qty>"
           "<rate type=\"Value\" trow=\"2\" control=\"c1\">5</rate>"
           "<amount trow=\"3\" srow=\"0\" control=\"c2\" group=\"g\">amount</amount></a8></genmap12>"
           "<fg1 cat=\"fillgrid\"><a4>Pick</a4><a6>dc2</a6><a5><l>select 1 as g1</l></a5>"
           "<a7><g1>g1</g1></a7></fg1>";
}

// Covers the choices the sales order leaves out. Two examples from the fields: n1 is numeric
// without decimals and becomes Whole Number, while g1 has a5 of 3 and becomes Decimal Number. For
// s1 the window width 250 is passed on, but a height of 0 is left null.
TEST_F(DefinitionTransactions, EachPartSubmitsTheValuesOfItsKind) {
    Store("pr", "Products", Products());
    Store("stk", "Stock", "<stk cat=\"tstruct\"><a1>stk</a1><a2>Stock</a2></stk>");
    ASSERT_EQ(Write("pr"), "");

    // The generation map shows how rows are sorted out. An entry of type field fills fsource, and
    // a Value or untyped entry fills source, the untyped one as Id. Control c1 stands on target
    // rows 1 and 2 but gets one row-control row with the first target, 1; c2 follows with 3.
    ExpectValues({
        // Neither control field: the structure is saved once.
        {"kvpdef_tstruct", "true", "savecontrolfield", "<null>"},
        {"kvpdef_tstruct", "true", "trackchangesmadeby", "Selected Users"},
        {"kvpdef_tstructusr", "true", "selected_user", "anna"},
        {"kvpdef_tstruct", "true", "trackchangesfield", "Selected Fields"},
        // The fields tracked for anna, though the upgrade runs as admin
        {"kvpdef_tstructfld", "true", "fields", "n1"},
        {"kvpdef_tstruct", "true", "length(purpose)", "1000"},
        {"kvpdef_dc", "name='dc1'", "length(purpose)", "500"},
        {"coretstructhdr", "name='n1'", "length(purpose)", "100"},
        // Two select and three other fields: three "NF_AG" and two "mntss", in field order
        {"coretstructhdr", "dcname='dc1'", "name", "n1|s1|d1|s2|im"},
        {"coretstructhdr", "dcname='dc1'", "customdatatype", "Whole Number|DropDown|Date|DropDown|Image"},
        {"coretstructhdr", "dcname='dc1'", "datatype", "Numeric|Character|Date/Time|Character|Image"},
        {"coretstructhdr", "name='g1'", "customdatatype", "Decimal Number"},
        {"coretstructhdr", "name='n1'", "modeofentry", "Accept"},
        {"coretstructhdr", "name='s1'", "modeofentry", "Select From Form"},
        {"coretstructhdr", "name='s1'", "selectform", "custform"},
        {"coretstructhdr", "name='s1'", "combobox_form", "F"},
        {"coretstructhdr", "name='s1'", "windowwidth_form", "250"},
        {"coretstructhdr", "name='s1'", "windowheight_form", "<null>"},
        {"coretstructhdr", "name='s2'", "modeofentry", "Select From Sql"},
        {"coretstructhdr", "name='s2'", "combobox_sql", "T"},
        {"coretstructhdr", "name='s2'", "radiotype", "Horizontal"},
        {"coretstructhdr", "name='s2'", "componenttype", "RadioGroupHorizontal"},
        // Numbers cut from the names; a master that is no stored structure stays a name
        {"kvpdef_mdmap", "true", "ctmd", "1"},
        {"kvpdef_mdmap", "true", "mastertransaction", "nowhere"},
        {"kvpdef_genmap", "true", "ctgm", "12"},
        {"kvpdef_genmap", "true", "targettstruct", "Stock-(stk)"},
        {"kvpdef_genmap", "true", "groupfield", "g"},
        {"kvpdef_genmapdtl", "true", "sourcefrom", "Field|Value|Id"},
        {"kvpdef_genmapdtl", "true", "fsource", "qty|<null>|<null>"},
        {"kvpdef_genmapdtl", "true", "source", "<null>|5|amount"},
        {"kvpdef_genmapdtl", "true", "sourcedcasgridui", "No|No|Yes"},
        {"kvpdef_genmaprowctrl", "true", "rowcontrolfield", "c1|c2"},
        {"kvpdef_genmaprowctrl", "true", "rtargetrow", "1|3"},
        {"kvpdef_fillgrid", "true", "addrows", "Add only when grid is empty"},
        {"kvpdef_fillgriddtl", "true", "sourcefield", "g1"},
    });
    const Texts lines = Lines(File());
    // Without a control field there is nothing to save again after the fields, so the structure is
    // announced once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " Updating TStruct :pr"), 1);
    EXPECT_THAT(lines, ::testing::Contains("  Updating GenMap: genmap12"));
}

// The definition forms check a field's SQL with the fields before it registered.
TEST_F(DefinitionTransactions, AFieldsSqlIsCheckedAgainstTheFieldsUpToItsOwnWithSampleValues) {
    // The query checks the sample values by itself: if any of the three differs, the case yields
    // 0, the division by zero makes PostgreSQL reject the statement, and the field's save fails. A
    // passing case therefore proves the values '1', 197509 and '01/01/2002'.
    const std::string samples =
        "select 1/(case when {f1} = '1' and {f2} = 197509 and {f3} = '01/01/2002' then 1 else 0 end) as v";
    struct Case {
        // The first is the type of f2, the second names the field that carries the SQL. The
        // remaining field types are fixed in the loop.
        std::string secondType, sqlField, sql;
        bool valid;
    };
    // With f2 numeric, SQL on f3 may use f1, f2 and f3 itself but not f4, which comes later; moved
    // to f4, it may use f4. With f2 an image, registering stops there: f1 remains usable, while f2
    // and even the SQL's own field f3 are unknown.
    const Case cases[] = {
        {"Numeric", "f3", samples, true},
        {"Numeric", "f3", "select code from cust where code = {f3}", true},
        {"Numeric", "f3", "select code from cust where code = {f4}", false},
        {"Numeric", "f4", "select 1/(case when {f4} = '1' then 1 else 0 end) as v", true},
        // A field of a type without a sample value ends what the SQL may use.
        {"Image", "f3", "select code from cust where code = {f1}", true},
        {"Image", "f3", "select code from cust where code = {f2}", false},
        {"Image", "f3", "select code from cust where code = {f3}", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case, x1 to x7, keeps the definitions of one case apart from those
        // of the next.
        const std::string name = "x" + std::to_string(++n);
        // Attaches the SQL to the one field the case names; the others get no extra elements.
        const auto field = [&](const std::string& fname, const std::string& type) {
            return Fld(fname, type, "10", fname == c.sqlField ? "<a7><a22><l>" + c.sql + "</l></a22></a7>" : "");
        };
        StoreSmall(name, field("f1", "Character") + field("f2", c.secondType) + field("f3", "Date/Time") +
                             field("f4", "Text"));
        const std::string error = Write(name);
        if (c.valid)
            EXPECT_EQ(error, "") << c.secondType << ": " << c.sql;
        else
            EXPECT_THAT(error, ::testing::StartsWith("Error in - " + name + ": save fields - Error in - " +
                                                     c.sqlField + ": "))
                << c.secondType << ": " << c.sql;
    }
}

// The structure breaks at its third field, so by then its header, its DC and two fields have been
// submitted. That makes the empty result for it a proof of the rollback and not of an early stop.
TEST_F(DefinitionTransactions, AFailingTransactionLeavesNoDefinitionOfItsStructureAndTheNextIsWritten) {
    // The SQL of f3 uses f4, which comes after it and is not registered yet, so the check refuses
    // it.
    StoreSmall("bad", Fld("f1", "Character", "10") + Fld("f2", "Numeric", "10") +
                          Fld("f3", "Numeric", "10", "<a7><a22><l>select code from cust where code = {f4}</l></a22></a7>") +
                          Fld("f4", "Numeric", "10"));
    StoreSmall("ok", Fld("f1", "Character", "10"));
    // Rows from an earlier run. They are deleted before the transaction begins, so the rollback
    // does not bring them back and "bad" ends with no definition at all.
    Exec("insert into kvpdef_tstruct (kvpdef_tstructid, ntransid) values (1, 'bad')");
    Exec("insert into kvpdef_dc (kvpdef_dcid, stransid) values (1, 'bad')");

    const std::string error = Write("bad", {"ok"});
    EXPECT_EQ(error, "");  // the last structure went well

    const Texts lines = Lines(File());
    ASSERT_GE(lines.size(), 3u);
    const auto failed = std::find(lines.begin(), lines.end(), " Updating Field :f3");
    ASSERT_NE(failed, lines.end());
    // The same message travels upwards: first as the field's own error, then wrapped with the step
    // and the structure's name. It is cut out here so the later checks can compare the exact text
    // instead of guessing the server's wording.
    EXPECT_THAT(failed[1], ::testing::StartsWith("Error in - f3: "));
    const std::string message = failed[1].substr(std::string("Error in - f3: ").size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(failed[2], "Error in - bad: save fields - Error in - f3: " + message);
    EXPECT_EQ(failed[3], " Updating TStruct :ok");
    // The error is logged twice, by the routine that saves the fields and again by Structwise once
    // it has been passed up.
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uStructInTable\\dwb_saveflds - " + message));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uStructInTable\\Structwise - save fields - Error in - f3: " + message));
    // The earlier rows went before the transaction, the new ones with it.
    EXPECT_EQ(Values("kvpdef_tstruct", "true", "ntransid"), "ok");
    EXPECT_EQ(Values("kvpdef_dc", "true", "stransid"), "ok");
    EXPECT_EQ(Values("coretstructhdr", "true", "stransid"), "ok");
    // Without maps and fill grids those steps save nothing.
    for (const char* table : {"kvpdef_mdmap", "kvpdef_genmap", "kvpdef_fillgrid"})
        EXPECT_EQ(Scalar(std::string("select count(*) from ") + table), "0") << table;
}

TEST_F(DefinitionTransactions, AProjectWithoutADefinitionTypeFailsEveryStructureAfterItsDeletes) {
    struct Case {
        std::string missing, error;
    };
    // A missing type fails the step that loads it even if the structure has nothing for it: sm has
    // no select field, no map and no fill grid, yet mntss, kd_md and kd_fg each stop it. No part
    // has been started by then, so the name in the inner message is empty, except for the
    // structure itself.
    const Case cases[] = {
        {"kd__t", "save tstruct - Error in tstruct - sm: "},
        {"kd__d", "save dc - Error in - : "},
        {"mntss", "save fields - Error in - : "},
        {"kd_md", "save mdmaps - Error in - : "},
        {"kd_fg", "save fillgrids - Error in - : "},
    };
    StoreSmall("sm", Fld("f1", "Character", "10"));
    for (const Case& c : cases) {
        // Put in anew for each case, because the deletes take it away even when the write fails.
        // The count of 0 below then covers both the old row and a rolled-back new one.
        Exec("insert into kvpdef_tstruct (kvpdef_tstructid, ntransid) values (1, 'sm')");
        // Renaming hides the form without losing its definition. It must be named back at the end
        // of the pass, or the next case would fail at this type's step instead of its own.
        Exec("update tstructs set name = 'gone' where name = " + Lit(c.missing));
        EXPECT_THAT(Write("sm"), ::testing::StartsWith("Error in - sm: " + c.error)) << c.missing;
        EXPECT_EQ(Scalar("select count(*) from kvpdef_tstruct"), "0") << c.missing;
        EXPECT_EQ(Scalar("select count(*) from coretstructhdr"), "0") << c.missing;
        Exec("update tstructs set name = " + Lit(c.missing) + " where name = 'gone'");
    }
}

// Control fields are submitted in a second save of the structure, after its fields. Making that
// save fail shows that the error is reported as an update and that what had been saved before it
// is undone as well.
TEST_F(DefinitionTransactions, FailingControlFieldsFailTheStructureAsAnUpdate) {
    DefinitionType kdt = DefinitionTypes()[0];
    std::string definition = Definition(kdt);
    const std::string plain = TypeField("savecontrolfield");
    // Narrows one field of the form from 4000 characters to 2, so the control field "ctl" with its
    // three characters no longer fits. The search text must equal what TypeField produces, as
    // nothing else marks the field's place.
    definition.replace(definition.find(plain), plain.size(),
                       StringReplace(plain, "<a4>4000</a4>", "<a4>2</a4>", rfReplaceAll));
    // Same name and caption as in the fixture, so this form replaces the one stored there.
    Store("kd__t", "kd__t form", definition);
    Store("sm", "sm", "<sm cat=\"tstruct\"><a1>sm</a1><a4>ctl</a4></sm><dc1 cat=\"dc\"><a3>1</a3><a5>tsm</a5></dc1>" +
                          Fld("f1", "Character", "10"));

    const std::string error = Write("sm");
    EXPECT_THAT(error, ::testing::StartsWith("Error in - sm: save tstruct - Error in update tstruct - sm: "));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uStructInTable\\dwb_ReSaveTStruct - "));
    // The first save of the structure and the save of f1 had gone through, so zero rows in both
    // tables means the whole transaction was rolled back.
    EXPECT_EQ(Scalar("select count(*) from kvpdef_tstruct"), "0");
    EXPECT_EQ(Scalar("select count(*) from coretstructhdr"), "0");
}

TEST_F(DefinitionTransactions, EarlierDefinitionRowsGoStatementByStatementBeforeTheTransaction) {
    StoreSmall("sm", Fld("f1", "Character", "10"));
    // Rows of the structure (ids below 10) and of another one, in every table.
    for (const char* owner : {"sm", "other"}) {
        // The structure under test owns id 1 in every table and the other one id 2, which lets the
        // last check read the survivors straight from the ids.
        const std::string id = std::string(owner) == "sm" ? "1" : "2", o = Lit(owner);
        Exec("insert into kvpdef_tstruct (kvpdef_tstructid, ntransid) values (" + id + ", " + o + ")");
        for (const char* table : {"kvpdef_dc", "coretstructhdr", "kvpdef_mdmap", "kvpdef_genmap", "kvpdef_fillgrid"})
            Exec(std::string("insert into ") + table + " (" + table + "id, stransid) values (" + id + ", " + o + ")");
        // A detail row carries the same number as its own id and as its parent's, so it belongs to
        // the header row just inserted. The first pair is spelled out as std::pair to give the
        // list its element type.
        for (const auto& [detail, parent] :
             {std::pair{"coretstructdtls", "coretstructhdr"}, {"kvpdef_genmapdtl", "kvpdef_genmap"},
              {"kvpdef_genmaprowctrl", "kvpdef_genmap"}, {"kvpdef_fillgriddtl", "kvpdef_fillgrid"}})
            Exec(std::string("insert into ") + detail + " (" + detail + "id, " + parent + "id) values (" + id + ", " +
                 id + ")");
        // This table has no id column, so its rows are told apart by the structure's name.
        Exec("insert into tstruct_mst_details (mastertransid) values (" + o + ")");
    }
    // One delete fails; the ones after it still run.
    Exec("create function keep_maps() returns trigger language plpgsql as "
         "$$ begin raise exception 'maps are kept'; end $$");
    // Raising in a before-delete trigger aborts that one statement. Inside a transaction
    // PostgreSQL would refuse everything after it until a rollback, so the later deletes can only
    // succeed if they run on their own. The trigger fires per row and needs the seeded sm row to
    // do so.
    Exec("create trigger keep_maps before delete on kvpdef_mdmap for each row execute function keep_maps()");

    // The failed delete is logged but does not count as an error of the structure, which is still
    // written.
    EXPECT_EQ(Write("sm"), "");

    const std::string trace = Trace();
    // The two markers enclose the deletes in the trace. Cutting the text between them keeps
    // statements from the rest of the run out of the comparison.
    const std::size_t from = trace.find("DeleteFromDWBTbl module starts"), to = trace.find("DeleteFromDWBTbl module ends");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    Texts statements;
    for (const std::string& line : Lines(trace.substr(from, to - from)))
        if (line.rfind("delete from", 0) == 0) statements.push_back(line);
    // Details go before their header, because their subquery finds them through the header rows;
    // with the header deleted first it would return nothing and the details would be left behind.
    // The texts are compared exactly, spaces included. The statement the trigger stops is in the
    // list as well, since it was issued.
    EXPECT_THAT(
        statements,
        ElementsAre("delete from kvpdef_tstruct where ntransid ='sm'", "delete from kvpdef_dc  where stransid = 'sm'",
                    "delete from coretstructdtls where coretstructhdrid in (select coretstructhdrid from coretstructhdr "
                    "where stransid= 'sm')",
                    "delete from coretstructhdr where stransid = 'sm'", "delete from kvpdef_mdmap where stransid = 'sm'",
                    "delete from kvpdef_genmapdtl where kvpdef_genmapid in (select kvpdef_genmapid from kvpdef_genmap "
                    "where stransid = 'sm')",
                    "delete from kvpdef_genmaprowctrl where kvpdef_genmapid in (select kvpdef_genmapid from "
                    "kvpdef_genmap where stransid = 'sm')",
                    "delete from kvpdef_genmap where stransid = 'sm'",
                    "delete from kvpdef_fillgriddtl where kvpdef_fillgridid in (select kvpdef_fillgridid from "
                    "kvpdef_fillgrid where stransid = 'sm')",
                    "delete from kvpdef_fillgrid where stransid = 'sm'",
                    "delete from tstruct_mst_details where mastertransid = 'sm'"));
    EXPECT_LT(to, trace.find("ntransid[1]=sm"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uIViewTables\\DeleteFromDWBTbl - "));
    EXPECT_THAT(ErrorLog(), HasSubstr("maps are kept"));
    EXPECT_THAT(Lines(File())[0], HasSubstr("maps are kept"));

    for (const char* table : {"kvpdef_tstruct", "kvpdef_dc", "coretstructhdr", "kvpdef_mdmap", "kvpdef_genmap",
                              "kvpdef_fillgrid", "coretstructdtls", "kvpdef_genmapdtl", "kvpdef_genmaprowctrl",
                              "kvpdef_fillgriddtl"}) {
        const std::string id = std::string(table) + "id";
        // The row of sm survives in the map table alone, where the trigger kept it, giving "1|2";
        // elsewhere the row of the other structure is left. The limit of 10 in the query leaves
        // out the rows this run saved for sm.
        const std::string expected = std::string(table) == "kvpdef_mdmap" ? "1|2" : "2";
        EXPECT_EQ(Values(table, id + " < 10", id), expected) << table;
    }
    EXPECT_EQ(Scalar("select string_agg(mastertransid, '|') from tstruct_mst_details"), "other");
}

// The definition form's link field lists the fields saved before it, read afresh after
// every save.
TEST_F(DefinitionTransactions, ARefreshedListSeesTheFieldsSavedBeforeIt) {
    // Element 2 is NF_AG, the form through which both fields of this structure are saved.
    DefinitionType nfag = DefinitionTypes()[2];
    std::string definition = Definition(nfag);
    const std::string plain = TypeField("master");
    // The free-text master becomes a selection from the names in coretstructhdr, the very table
    // the form saves to. The fixture's table already has the column, so swapping the form is
    // enough.
    definition.replace(definition.find(plain), plain.size(),
                       "<master cat=\"field\"><a1>master</a1><a2>master</a2><a3>Character</a3><a4>4000</a4>"
                       "<a5>0</a5><a6>select</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7>"
                       "<a26 stype=\"sql\" scol=\"0\">name</a26><a22><l>select name from coretstructhdr</l></a22>"
                       "<a24>True</a24></a7></master>");
    Store("NF_AG", "NF_AG form", definition);
    // The fill field f2 names f1 as its master. Both are saved in the same run, so f1 is not in
    // the table when the form is first opened and can be accepted only if the list is read again
    // after f1 was saved.
    StoreSmall("fl", Fld("f1", "Character", "10") +
                         Fld("f2", "Character", "10", "<a6>fill</a6><a7><a27>f1</a27><a28>x</a28><a29>t</a29></a7>"));

    ASSERT_EQ(Write("fl"), "");
    // The first field has no master and gives <null>; the second keeps f1, which shows that the
    // refreshed list contained it.
    EXPECT_EQ(Values("coretstructhdr", "stransid = 'fl'", "master"), "<null>|f1");
}

}  // namespace
}  // namespace kv
