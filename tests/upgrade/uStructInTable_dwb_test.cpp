// Structures saved as the project's definition transactions through the screenless form,
// on a PostgreSQL project that defines the seven definition transaction types with the
// fields the writer submits and the tables behind them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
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
    std::string table;
    Texts fields;
};

// A definition transaction type: a header frame and its grid frames.
struct DefinitionType {
    std::string name;
    Frame header;
    std::vector<Frame> grids;
};

const Texts kFieldHead{"stransid", "customdatatype", "dcselect", "dcname",   "asgrid",  "name",
                       "caption",  "datatype",       "datawidth", "fdecimal", "savevale", "purpose",
                       "modeofentry"};
const Texts kFieldChecks{"exp_editor_expression", "exp_editor_validateexpression", "allowempty", "allowduplicate",
                         "onlypositive", "clienvalidation", "readonly", "setcarry", "ordno", "fldordno", "hidden",
                         "applycomma", "tabstop", "mask", "pattern", "pwdchar", "hint", "searchsql",
                         "displaydetails", "componenttype", "separator", "sourcetable", "sourcefield"};

Texts Joined(Texts a, const Texts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<DefinitionType> DefinitionTypes() {
    const Texts nfag = Joined(Joined(kFieldHead, kFieldChecks),
                              {"suggestive", "suggstive_fill", "master", "source", "sql_editor_detail", "refreshonsave",
                               "autoselect", "def_sequence"});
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
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name +
           "</a2><a3>Character</a3><a4>4000</a4><a5>0</a5><a6>To be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15></" +
           name + ">";
}

class DefinitionTransactions : public ::testing::Test, public test::StoreSession {
protected:
    DefinitionTransactions() : StoreSession(test::Server::PostgreSQL) {
        dbm->gf->connectionname = "proj";
        for (const DefinitionType& type : DefinitionTypes()) DefineType(type);
        for (const auto& [table, columns] : tables) Exec("create table " + table + " (" + columns + ")");
        Exec("create table tstruct_mst_details (mastertransid varchar(30), detail varchar(30))");
        // The tables the sales order's lists read: the forms check the SQL of a definition.
        Exec("create table cust (cname varchar(40), code varchar(10), addr varchar(100))");
        Exec("create table currs (code varchar(3), region varchar(10))");
        Exec("create table stock (i varchar(20), q numeric(10), r numeric(10), c varchar(40))");
    }

    void DefineType(const DefinitionType& type) {
        Store(type.name, type.name + " form", Definition(type));
        AddTable(type.header, "", true);
        for (const Frame& grid : type.grids) AddTable(grid, type.header.table, false);
    }

    // A table that more than one type shares takes all their columns.
    void AddTable(const Frame& f, const std::string& parent, bool loadable) {
        std::string& columns = tables[f.table];
        if (columns.empty()) {
            columns = f.table + "id numeric(16)";
            if (!parent.empty()) columns += ", " + parent + "id numeric(16), " + f.table + "row numeric(5)";
            if (loadable) columns += ", sourceid numeric(16), cancel varchar(1), cancelremarks varchar(100)";
        }
        for (const std::string& field : f.fields)
            if (columns.find(", " + field + " text") == std::string::npos) columns += ", " + field + " text";
    }

    static std::string Definition(const DefinitionType& type) {
        std::string xml = "<" + type.name + " cat=\"tstruct\"><a1>" + type.name + "</a1><a2>" + type.name +
                          " form</a2></" + type.name + ">";
        const auto frame = [&](const Frame& f, int no) {
            const std::string dc = "dc" + std::to_string(no);
            xml += "<" + dc + " cat=\"dc\"><a1>" + dc + "</a1><a2>" + f.table + "</a2><a3>" + std::to_string(no) +
                   "</a3><a5>" + f.table + "</a5><a6>" + (no == 1 ? "False" : "True") + "</a6><a17>True</a17></" + dc +
                   ">";
            for (const std::string& field : f.fields) xml += TypeField(field);
        };
        frame(type.header, 1);
        for (std::size_t i = 0; i < type.grids.size(); ++i) frame(type.grids[i], static_cast<int>(i) + 2);
        return xml;
    }

    void Store(const std::string& name, const std::string& caption, const std::string& body) const {
        pugi::xml_document doc;
        const std::string text = "<root>" + body + "</root>";
        ASSERT_TRUE(doc.load_string(text.c_str())) << text;
        store->SetStructure("tstructs", name, caption, doc, false);
    }

    // Writes one structure as definition transactions; ErrMsg afterwards.
    std::string Write(const std::string& name) {
        TstructInTable writer(*store);
        writer.ForDWB = true;
        writer.Structwise(name);
        return writer.ErrMsg;
    }

    std::map<std::string, std::string> tables;  // name ──▶ its columns
    std::string File() const { return dir.read("dataupd.txt"); }

    // One column of the rows that match, in the order they were saved, "|"-joined.
    std::string Values(const std::string& table, const std::string& where, const std::string& column) const {
        return Scalar("select coalesce(string_agg(coalesce(" + column + ", '<null>'), '|' order by " + table +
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
    struct Case {
        const char* table;
        const char* where;
        const char* column;
        std::string expected;
    };
    const Case cases[] = {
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
        {"kvpdef_tstructfld", "true", "fields", "qty|rate"},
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(Values(c.table, c.where, c.column), c.expected) << c.table << "." << c.column << " where " << c.where;
    EXPECT_EQ(Scalar("select count(*) from kvpdef_tstruct"), "1");
}

}  // namespace
}  // namespace kv
