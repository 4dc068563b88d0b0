/*
 * Runs the load path of a structure definition against a PostgreSQL test database. An order
 * reaches the tables through a save or plain inserts, and a structure other than the one that
 * stored it reads it back into its fields' values, old values and record ids. Saving only queues
 * statements in QueryStrList; Run sends them. The later tests cover loads that fail, a table read
 * by several queries, display values looked up in another table, and a child order found by its
 * source.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStructDef.h"

namespace kv {
namespace {

using ::testing::ElementsAre;

constexpr int kLines = 2;  // the grid frame of the sales order

// A sales order database with order 101 (lines 102 and 103) stored by the fast import.
struct LoadSession : test::FastImportSession {
    test::PgTestDatabase db;
    LoadSession() {
        db.Exec(test::kSorderTables);
        Connect(db);
        gf.IsKestoPost = true;  // the structure probes its primary table
    }
    // Row 2 gets an item but no qty, so the load can show that an unset number is stored and comes
    // back as 0.
    void StoreOrder() {
        auto sd = Load("sorder");
        sd->SetFieldValue("docno", 1, "SO-1", "", 0, 0, 0);
        sd->SetFieldValue("docdate", 1, Date(2026, 3, 5), "", 0, 0, 0);
        sd->SetFieldValue("customer", 1, "Ann", "", 0, 0, 0);
        sd->SetFieldValue("item", 1, "pen\nblue", "", 0, 0, 0);
        sd->SetFieldValue("qty", 1, "2.5", "", 0, 0, 0);
        sd->SetFieldValue("item", 2, "ink", "", 0, 0, 0);
        sd->KestoSaveRow();
        Run(*sd);
    }
    // The statements run in queue order. Without the Clear, a second Run on the same structure
    // would send them all again.
    void Run(TStructDef& sd) {
        for (const std::string& sql : sd.QueryStrList.Texts(*sd.SaveXDS)) db.Exec(sql);
        sd.QueryStrList.Clear();
    }
};

TEST(TStructDefLoad, AStoredOrderComesBackWithOldValuesAndRecordIds) {
    LoadSession s;
    s.StoreOrder();
    auto sd = s.Load("sorder");
    // The test sets none of these flags itself: they come from the probe of sorder that
    // IsKestoPost turns on.
    EXPECT_TRUE(sd->IsCreatedOnDefined && sd->IsCancelDefined && sd->IsMapNameDefined);
    EXPECT_FALSE(sd->IsSiteNoDefined);
    sd->KestoLoadTrans(101);
    EXPECT_FALSE(sd->Loading);
    EXPECT_TRUE(sd->EntryDocLoaded);
    EXPECT_EQ(sd->GetFieldValue("customer", 1), "Ann");
    EXPECT_EQ(sd->GetFieldValue("docdate", 1), s.Date(2026, 3, 5));
    EXPECT_EQ(sd->GetFieldValue("totamount", 1), "0");
    EXPECT_EQ(sd->CreatedBy, "imp");
    const TFld& item = *sd->GetField("item");
    // Each entry is row=value, and the line break inside "pen\nblue" stays within one entry
    // instead of starting another.
    EXPECT_THAT(item.FieldValList.Items(), ElementsAre("1=pen\nblue", "2=ink"));
    EXPECT_THAT(item.OldFieldValList.Items(), ElementsAre("1=pen\nblue", "2=ink"));
    EXPECT_THAT(item.RecIDList.Items(), ElementsAre("1=102", "2=103"));
    EXPECT_THAT(sd->GetField("qty")->FieldValList.Items(), ElementsAre("1=2.5", "2=0"));
    EXPECT_THAT(sd->RowCountList.Items(), ElementsAre("1", "2"));
    // A line holds frame number, row, record id and table name in fixed columns: "2  2    103" is
    // row 2 of the grid, stored as record 103.
    EXPECT_THAT(sd->RecordIdList.Items(),
                ElementsAre("1  1    101            sorder", "2  1    102            sorderdtl",
                            "2  2    103            sorderdtl"));
    EXPECT_EQ(sd->LastSavedRecordid, 101);
    EXPECT_EQ(sd->GetFieldIndex("docno"), 0);  // fields back in frame order

    // The import's values over the loaded ones: one row left, the other deleted.
    sd->SetFieldValue("customer", 1, "Bob", "", 0, 0, 0);
    // The record id loaded for row 2 is what lets the save name the stored line, 103. Its delete
    // comes first in the queue, ahead of the updates.
    sd->DeleteRow(kLines, 2);
    sd->DeleteExtraRows();
    sd->KestoSaveRow();
    EXPECT_EQ(sd->QueryStrList.Texts(*sd->SaveXDS)[0], "Delete from sorderdtl where sorderdtlid=103");
    s.Run(*sd);
    EXPECT_EQ(s.db.Rows("select customer, createdby from sorder"),
              (std::vector<std::vector<std::string>>{{"Bob", "imp"}}));
    EXPECT_EQ(s.db.Rows("select sorderdtlid, item from sorderdtl"),
              (std::vector<std::vector<std::string>>{{"102", "pen\nblue"}}));
}

TEST(TStructDefLoad, AnOrderWithoutLinesKeepsAnEmptyGridWithAHeaderRecordLine) {
    LoadSession s;
    s.db.Exec("insert into sorder (sorderid, sourceid, docno) values (201, 0, 'SO-2')");
    auto sd = s.Load("sorder");
    sd->KestoLoadTrans(201);
    EXPECT_EQ(sd->GetRowCount(kLines), 0);
    EXPECT_THAT(sd->RowCountList.Items(), ElementsAre("1", "0"));
    // A grid without rows still has a line for row 1, with record id 0. A line here therefore
    // doesn't prove that a row exists; the 0 in RowCountList tells.
    EXPECT_THAT(sd->RecordIdList.Items(),
                ElementsAre("1  1    201            sorder", "2  1    0              sorderdtl"));
}

TEST(TStructDefLoad, FailedLoadsSayWhyAndLeaveTheStructureUsable) {
    LoadSession s;
    s.StoreOrder();
    auto sd = s.Load("sorder");
    try {
        sd->KestoLoadTrans(999);
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Data stored in sorder is improper. Cannot load transaction");
    }
    // A failed load must also end the loading state and put the fields back in frame order, or the
    // next use of this structure would start from a half-finished load.
    EXPECT_FALSE(sd->Loading);
    EXPECT_EQ(sd->GetFieldIndex("docno"), 0);

    // The header query still works and only the grid query, which names the dropped column, fails.
    // So customer has already been read when the error comes, which is why its old value is "Ann"
    // below.
    s.db.Exec("alter table sorderdtl drop column rate");
    try {
        sd->KestoLoadTrans(101);
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(),
                     "Unable to load. SQL : Select a.sorderdtlid, a.item, a.qty, a.rate, a.amount,a.sorderdtlrow "
                     "from SORDERDTL a where a.sorderid = 101 Order by sorderdtlrow");
    }
    EXPECT_FALSE(sd->Loading);
    // Outside a load, setting a value leaves the old value alone again.
    sd->SetFieldValue("customer", 1, "Eve", "changed", 0, 0, 0);
    EXPECT_EQ(sd->GetField("customer")->OldFieldValue, "Ann");
}

TEST(TStructDefLoad, AnImageFieldBetweenFieldsOfOneTableSplitsItsQuery) {
    LoadSession s;
    s.db.Exec("insert into sorder (sorderid, sourceid, docno, status, totamount) values (501, 0, 'I-1', 'x', 12.5)");
    auto sd = s.Load("sorder");
    // The stored status 'x' is not read into the field once its type is "i". The header's other
    // fields are read in two queries, one on each side of it, and each adds its own line for
    // record 501 to RecordIdList.
    sd->GetField("status")->DataType = "i";
    sd->KestoLoadTrans(501);
    EXPECT_EQ(sd->GetFieldValue("docno", 1), "I-1");
    EXPECT_EQ(sd->GetFieldValue("status", 1), "");
    EXPECT_EQ(sd->GetFieldValue("totamount", 1), "12.5");
    EXPECT_THAT(sd->RecordIdList.Items(),
                ElementsAre("1  1    501            sorder", "1  1    501            sorder",
                            "2  1    0              sorderdtl"));
}

// The customer field holds the id of a row of "customers", in the schema that the
// order number names.
void MakeCustomerASelection(TStructDef& sd) {
    TFld& customer = *sd.GetField("customer");
    // With these settings the stored '7' is matched against customersid, and customername of that
    // row becomes the value shown.
    customer.SourceKey = true;
    customer.Sourcetable = "customers";
    customer.SourceField = "customername";
    customer.CField = "docno";
}

TEST(TStructDefLoad, DisplayValuesComeFromTheSourceTableOfANamedSchema) {
    LoadSession s;
    s.db.Exec("create schema s1; create table s1.customers (customersid numeric, customername varchar(20));"
              "insert into s1.customers values (7, 'Ann Ltd');"
              "create table customers (customersid numeric, customername varchar(20));"
              "insert into customers values (7, 'Public Ann')");
    // The docno ends up in the table name of the lookup query, where quoting as a text can't help.
    // A plain schema name is used, an empty one means the table without a prefix, and the other
    // two must stop the load.
    struct Case {
        const char* docno;
        const char* display;  // nullptr: the prefix is refused
    } cases[] = {
        {"s1", "Ann Ltd"},
        {"", "Public Ann"},
        {"s1.customers where 1=1 union select 'x' from sorder --", nullptr},
        {"s1; drop table sorder", nullptr},
    };
    for (const Case& c : cases) {
        // SqlTextLiteral makes the docno plain data for this insert, so the odd texts are first
        // met as a prefix by the load. Deleting first lets each case use record 301 again.
        s.db.Exec("delete from sorder; insert into sorder (sorderid, sourceid, docno, customer) values (301, 0, " +
                  s.gf.SqlTextLiteral("postgre", c.docno) + ", '7')");
        auto sd = s.Load("sorder");
        MakeCustomerASelection(*sd);
        if (c.display) {
            sd->KestoLoadTrans(301);
            // The same field answers twice: GetFieldValue gives the looked-up name, GetIDValue the
            // stored id 7.
            EXPECT_EQ(sd->GetFieldValue("customer", 1), c.display) << c.docno;
            EXPECT_EQ(sd->GetIDValue("customer", 1), 7);
        } else {
            EXPECT_THROW(sd->KestoLoadTrans(301), EDatabaseError) << c.docno;
            EXPECT_FALSE(sd->Loading);
        }
    }
    // The count works only if the table outlived the "drop table" case, and the 1 is the row of
    // the last case.
    EXPECT_EQ(s.db.Scalar("select count(*) from sorder"), "1");
}

TEST(TStructDefLoad, AChildIsFoundBySourceIdAndMapName) {
    LoadSession s;
    // Both orders have source 55, so only the map name can tell 401 from 402.
    s.db.Exec("insert into sorder (sorderid, sourceid, mapname, docno) values (401, 55, 'gm1', 'C-1'),"
              " (402, 55, 'gm2', 'C-2');"
              "insert into sorderdtl (sorderdtlid, sorderid, sorderdtlrow, item) values (403, 401, 1, 'x')");
    auto sd = s.Load("sorder");
    sd->ChildTrans = true;
    sd->KestoLoadChildTrans("gm1", 55);
    EXPECT_EQ(sd->GetFieldValue("docno", 1), "C-1");
    EXPECT_EQ(sd->LastSavedRecordid, 401);
    EXPECT_THAT(sd->GetField("item")->FieldValList.Items(), ElementsAre("1=x"));
    // The map name and source id passed in serve this one load. They are reset afterwards so that
    // a later load or save doesn't take them for its own.
    EXPECT_EQ(sd->MapName, "");
    EXPECT_EQ(sd->SourceId, 0);
    EXPECT_EQ(sd->ChildDoc, "F");
}

}  // namespace
}  // namespace kv
