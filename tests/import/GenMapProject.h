// tests/import/GenMapProject.h
//
// A runner project for the gen-map posting of the fast path: the order of
// sorder_genmap.xml stored as "so" with its tables, the delivery form "dlv" of
// delivery.xml with its tables, and a runner ready to stage rows of "so" (grouped by
// docno) for one worker.
//
//   GenMapProject g;
//   g.StoreOrder(extraMapsXml);          g.Stage("docno,item,qty\r\nA,pen,1\r\n");
//   auto imp = g.Import();               g.Post(*imp) == ""
#pragma once
#include <memory>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "import/KestoPostProject.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"
#include "transaction/StructDefFixtures.h"

namespace kv::test {

// The fixture `name` with `extra` (XML elements) added to its document element and its
// transid set to `transid` when one is given.
inline std::string FixtureXml(const std::string& name, const std::string& extra = "", const std::string& transid = "") {
    auto doc = StructFixture(name);
    pugi::xml_node root = doc->document_element();
    if (!transid.empty()) root.first_child().child("a1").text().set(transid.c_str());
    pugi::xml_document more;
    more.load_string(("<x>" + extra + "</x>").c_str());
    for (pugi::xml_node child : more.document_element().children()) root.append_copy(child);
    std::ostringstream out;
    doc->save(out);
    return out.str();
}

// The demo's own project in `p`: demo/sales_project.sql, its sales order as "so" and the
// delivery of delivery.xml that each order line makes as "dlv".
inline void MakeDemoProject(RunnerProject& p) {
    p.db.Exec(ReadFile(SourceDir() + "/demo/sales_project.sql"));
    pugi::xml_document order;
    order.load_file((SourceDir() + "/demo/sales_order.xml").c_str());
    order.document_element().first_child().child("a1").text().set("so");
    std::ostringstream xml;
    order.save(xml);
    p.StoreStructure("so", xml.str());
    p.StoreStructure("dlv", FixtureXml("delivery"));
}

// The tables of the delivery form of delivery.xml.
inline const char kDeliveryTables[] =
    "create table dlv (dlvid numeric(16), sourceid numeric(16), createdby varchar(50), createdon timestamp, "
    "modifiedon timestamp, username varchar(50), cancel varchar(1), cancelremarks varchar(100), mapname varchar(30), "
    "dlvno varchar(20), ditem varchar(30), dqty numeric(12,3), orderid numeric(16), parentid numeric(16));"
    "create table dlvdtl (dlvdtlid numeric(16), dlvid numeric(16), dlvdtlrow numeric(5), litem varchar(30), "
    "lqty numeric(12,3));"
    "create table dlvpack (dlvpackid numeric(16), dlvid numeric(16), dlvpackrow numeric(5), pkno varchar(20))";

class GenMapProject : public KestoPostProject {
public:
    GenMapProject() : KestoPostProject("so", "docno") {
        db().Exec(std::string(kSorderTables) + ";create table customers (customername varchar(60));" +
                  kDeliveryTables);
        StoreDelivery();
    }

    const PgTestDatabase& db() const { return p.db; }
    void StoreOrder(const std::string& maps = "") { p.StoreStructure("so", FixtureXml("sorder_genmap", maps, "so")); }
    void StoreDelivery(const std::string& maps = "") { p.StoreStructure("dlv", FixtureXml("delivery", maps)); }
};

}  // namespace kv::test
