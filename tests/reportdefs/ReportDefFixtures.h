// tests/reportdefs/ReportDefFixtures.h
//
// A project on a fresh PostgreSQL or MariaDB database with the report-definition tables
// and the designer tables of tests/fixtures/reportdefs (one file per server kind), the
// report definition "SALES" of sales.xml, and the designer forms "ad_ia" … "ad_ih" as
// test definitions: one field per column of their designer table (the stored-record
// columns aside), and for "ad_ih" a grid of link parameters over DWB_IVIEWHYPPARVAL.
// Also the menu-page tables and the session settings that pages and access rows need.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "reportdefs/uIViewTables.h"
#include "structstore/StoreFixtures.h"

namespace kv::test {

inline std::string ReportDefFixture(const std::string& name) {
    return ReadWholeFile(std::string(KV_SOURCE_DIR) + "/tests/fixtures/reportdefs/" + name);
}

struct TableColumn {
    std::string name, type;
};

// The columns of `table` as the fixture's create statement lists them.
inline std::vector<TableColumn> FixtureColumns(const std::string& sql, const std::string& table) {
    const std::string head = "create table " + table + " (";
    const std::size_t start = sql.find(head);
    if (start == std::string::npos) return {};
    const std::size_t from = start + head.size(), to = sql.find(");", from);
    std::vector<TableColumn> columns;
    std::string list = sql.substr(from, to - from);
    for (std::size_t at = 0; at < list.size();) {
        std::size_t comma = list.find(", ", at);
        // numeric(16) has no comma, so every ", " ends a column
        const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t blank = item.find(' ');
        columns.push_back({item.substr(0, blank), item.substr(blank + 1)});
        if (comma == std::string::npos) break;
        at = comma + 2;
    }
    return columns;
}

class ReportDefProject : public StoreSession {
public:
    explicit ReportDefProject(Server server) : StoreSession(server) {
        tablesSql = ReportDefFixture(server == Server::PostgreSQL ? "iview_tables_postgres.sql"
                                                                  : "iview_tables_mariadb.sql");
        for (std::size_t at = 0; at < tablesSql.size();) {
            const std::size_t end = tablesSql.find(";\n", at);
            const std::string statement = tablesSql.substr(at, end - at);
            if (statement.rfind("create", 0) == 0) Exec(statement);
            else if (statement.find("\ncreate") != std::string::npos) Exec(statement.substr(statement.find("\ncreate") + 1));
            if (end == std::string::npos) break;
            at = end + 2;
        }
        sales.load_string(ReportDefFixture("sales.xml").c_str());
    }

    std::unique_ptr<TIViewTables> Writer(pugi::xml_node root) {
        auto w = std::make_unique<TIViewTables>(store.get());
        w->enode = root;
        return w;
    }
    std::string Value(const std::string& table, const std::string& column, const std::string& where) const {
        return Scalar("select " + column + " from " + table + " where " + where);
    }
    struct ExpectedValue {
        std::string table, column, where, expected;
    };
    void ExpectValues(const std::vector<ExpectedValue>& cases) const {
        for (const ExpectedValue& c : cases)
            EXPECT_EQ(Value(c.table, c.column, c.where), c.expected) << c.table << "." << c.column << " " << c.where;
    }
    int Count(const std::string& table, const std::string& where = "1=1") const {
        return std::stoi(Scalar("select count(*) from " + table + " where " + where));
    }
    // Stores a report definition in "iviews" (the structure store names its root).
    void StoreReport(const std::string& name, const std::string& xml) {
        pugi::xml_document doc;
        doc.load_string(xml.c_str());
        store->SetStructure("iviews", name, name + " caption", doc, false);
    }

    // The designer forms over the designer tables; `strictCaption` makes a parameter's
    // caption required in "ad_ip".
    void StoreDesignerForms(bool strictCaption = false) {
        const struct {
            const char* form;
            const char* table;
        } forms[] = {{"ad_ia", "DWB_IVIEWMAIN"},    {"ad_iq", "DWB_IVIEWSQL"},     {"ad_ip", "DWB_IVIEWPARAMS"},
                     {"ad_ic", "DWB_IVIEWCOLS"},    {"ad_iu", "DWB_IVIEWCOMPS"},   {"ad_ib", "DWB_IVIEWBUTTONS"},
                     {"ad_is", "DWB_IVIEWSUBTOTALS"}, {"ad_ih", "DWB_IVIEWHYPLINK"}};
        for (const auto& f : forms) {
            std::string xml = "<root><" + std::string(f.form) + " cat=\"tstruct\"><a1>" + f.form + "</a1><a2>Designer " +
                              f.form + "</a2></" + f.form + ">" + Frame(1, f.table, false) +
                              Fields(f.table, strictCaption && std::string(f.form) == "ad_ip" ? "PCAPTION" : "");
            if (std::string(f.form) == "ad_ih") xml += Frame(2, "DWB_IVIEWHYPPARVAL", true) + Fields("DWB_IVIEWHYPPARVAL", "");
            pugi::xml_document doc;
            doc.load_string((xml + "</root>").c_str());
            store->SetStructure("tstructs", f.form, std::string("Designer ") + f.form, doc, false);
        }
    }

    // The sales report without its "comps" node: a definition the writer refuses.
    void SalesWithoutComps(pugi::xml_document& doc) const {
        doc.reset(sales);
        doc.document_element().remove_child("comps");
    }

    std::string tablesSql;
    pugi::xml_document sales;

private:
    static std::string Frame(int number, const std::string& table, bool grid) {
        const std::string n = std::to_string(number);
        return "<dc" + n + " cat=\"dc\"><a1>dc" + n + "</a1><a2>Frame " + n + "</a2><a3>" + n + "</a3><a5>" +
               LowerCase(table) + "</a5><a6>" + (grid ? "True" : "False") + "</a6></dc" + n + ">";
    }
    std::string Fields(const std::string& table, const std::string& required) const {
        const std::string id = LowerCase(table) + "id";
        std::string xml;
        for (const TableColumn& c : FixtureColumns(tablesSql, table)) {
            const std::string lower = LowerCase(c.name);
            if (lower == id || lower == "dwb_iviewhyplinkid" || lower == "dwb_iviewhypparvalrow" || lower == "username" ||
                lower == "createdby" || lower == "createdon" || lower == "modifiedon" || lower == "cancel" ||
                (table == "DWB_IVIEWHYPPARVAL" && lower == "iname"))
                continue;
            const bool number = c.type.rfind("numeric", 0) == 0;
            xml += "<" + c.name + " cat=\"field\"><a1>" + c.name + "</a1><a2>" + c.name + "</a2><a3>" +
                   (number ? "Numeric" : "Character") + "</a3><a4>" + (number ? "16" : "2000") +
                   "</a4><a5>0</a5><a6>To be entered</a6><a9>" + (c.name == required ? "False" : "True") +
                   "</a9><a12>True</a12><a15>True</a15></" + c.name + ">";
        }
        return xml;
    }
};

// The page tables as the platform creates them, and a session whose application
// properties ("app") have a props element without LocalNum, and the roles
// "default,sales,,buyers" (the list ends at the empty entry).
inline void CreatePageTables(const StoreSession& session) {
    session.Exec("create table kvuseraccess (rname varchar(20), sname varchar(15), stype varchar(1), props text,"
                 " blobno numeric(3))");
    session.Exec("create table kvpagedetail (name varchar(15), sname varchar(15), stype varchar(1))");
}

inline void PageSettings(TGeneralFunctions& gf) {
    gf.AppName = "demo";
    gf.userroles = "default,sales,,buyers";
    pugi::xml_document app;
    app.load_string("<root><props/></root>");
    gf.LoadAppProps(app);
}

template <class Project>
class ReportDefOnBothServers : public ::testing::TestWithParam<Server>, public Project {
protected:
    ReportDefOnBothServers() : Project(GetParam()) {}
};

}  // namespace kv::test
