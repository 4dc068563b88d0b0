// The data store as the form-level evaluator reaches it, on PostgreSQL: the field
// functions that go to the database through the store's structure.
#include <gtest/gtest.h>

#include "expr/UParseSession.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreValues.h"

namespace kv {
namespace {

// The sales order with two more fields that read the customers through a query of their own
// and are not offered as a list (a radio group in a service session): "agent" chosen from
// it, "contact" typed in.
std::unique_ptr<pugi::xml_document> OrderWithQueriedFields() {
    auto doc = test::StructFixture("sorder");
    pugi::xml_node root = doc->document_element(), customer = root.child("customer");
    for (const auto& [name, mode] : {std::pair{"agent", "From list"}, std::pair{"contact", "To be entered"}}) {
        pugi::xml_node field = root.insert_copy_after(customer, customer);
        field.set_name(name);
        field.child("a1").text() = name;
        field.child("a6").text() = mode;
        field.append_child("a31").append_attribute("ctype") = "Radio group";
    }
    return doc;
}

struct QueriedFields : test::FastImportSession {
    test::PgTestDatabase db;
    std::unique_ptr<pugi::xml_document> doc = OrderWithQueriedFields();
    std::unique_ptr<TStructDef> sd;
    std::unique_ptr<TStoreData> store;
    test::EvalSession evalSession;
    std::unique_ptr<TStoreValues> values;
    TOmbrinEVAL ev{TEvalServices{evalSession.gf}};

    QueriedFields() {
        db.Exec(test::kSorderTables);
        db.Exec("create table customers (customername varchar(60))");
        db.Exec("insert into customers values ('Ann')");
        Connect(db);
        sd = Load(*doc, "sorder");
        store = std::make_unique<TStoreData>(*sd, "sorder");
        values = std::make_unique<TStoreValues>(*store);
        ev.SetStoreData(values.get());
    }

    // Rows the field's query holds now; its first open reads them from the database.
    int Offered(const std::string& field) {
        TXDS& q = *sd->GetField(field)->QSelect;
        if (!q.Active()) q.open();
        return q.CDS->RecordCount();
    }
};

// FetchData reads the query of a field chosen from it again and nothing else: not the
// query of a field typed in, nor that of a field offered as a list; nor does it count as a
// read of the field while dependencies are worked out.
TEST(TStoreValuesFetchData, OnlyAFieldChosenFromItsQueryReadsItAgain) {
    QueriedFields s;
    ASSERT_FALSE(s.sd->GetField("agent")->FromList);
    ASSERT_TRUE(s.sd->GetField("customer")->FromList);
    for (const char* field : {"agent", "contact", "customer"}) EXPECT_EQ(s.Offered(field), 1) << field;
    s.db.Exec("insert into customers values ('Bob')");
    s.ev.FromDev = true;
    for (const char* field : {"agent", "contact", "customer", "nosuch"}) {
        ASSERT_TRUE(s.ev.Evaluate(std::string("FetchData(") + field + ")")) << field;
        EXPECT_EQ(s.ev.Value, "") << field;
    }
    EXPECT_EQ(s.Offered("agent"), 2);
    EXPECT_TRUE(s.sd->GetField("agent")->QSelect->buffered());
    EXPECT_EQ(s.Offered("contact"), 1);
    EXPECT_EQ(s.Offered("customer"), 1);
    EXPECT_EQ(s.ev.Varsused.Count(), 0) << s.ev.Varsused.CommaText();
}

}  // namespace
}  // namespace kv
