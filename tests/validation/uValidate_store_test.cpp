// The validation over the values of a data store: the value in hand, rows registered
// in the evaluator, row validity, duplicates, pick lists and starred macros.
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "support/TempDir.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::Server;
using test::ValidateSession;

// These tests fill a session's store directly, call one validation method, and check what reaches
// the evaluator, the store or ErrorStr. Depending on the test, the session holds the sales order,
// a purchase order or the receipt with batches. In the receipt, frame 3 is a sub frame whose rows
// each point to a parent row in frame 2, so its tests must set up that link before rows are
// registered or synchronised. Parser variables and the store's records are set independently, and
// where both exist the checks show which one was used.
constexpr int kLines = 2;  // the grid frame of the sales order and of the receipt

// Passes 0 for the id, so it suits plain values. A field selected by id, such as supplier or
// customer, needs the full call.
void Submit(TStoreData& st, const std::string& field, int row, const std::string& value) {
    st.SubmitValue(field, row, value, "", 0, 0, 0);
}

// An evaluator never given a structure answers its field functions from the store.
TEST(TValidateStore, AStoredOrderLoadedIntoTheStoreAnswersTheFieldFunctions) {
    ValidateSession s(Server::PostgreSQL, "porder");
    // StoreTrans writes the order into these tables and LoadTrans reads it back, so they must
    // exist before either runs.
    s.Exec(
        "create table porder (porderid numeric(20), sourceid numeric(20), createdby varchar(50),"
        " createdon timestamp, modifiedon timestamp, username varchar(50), cancel varchar(1),"
        " cancelremarks varchar(100), mapname varchar(30), docno varchar(20), docdate timestamp,"
        " supplier numeric(20), total numeric(15,2))");
    s.Exec(
        "create table porderdtl (porderdtlid numeric(20), porderid numeric(20), porderdtlrow numeric(5),"
        " item varchar(5), qty numeric(12,3), rate numeric(12,2))");
    s.Exec("create table supplier (supplierid numeric(20), suppname varchar(40))");
    s.Exec("insert into supplier values (7, 'Acme')");
    // A second store enters and saves the order, so that the session's own store gets its values
    // by loading alone. That gives getold and fieldchanged loaded values to answer from.
    TStoreData entered(*s.sd, "porder");
    entered.SetPrimaryTableName("porder");
    entered.SubmitValue("supplier", 1, "Acme", "", 7, 0, 0);
    Submit(entered, "docno", 1, "PO-1");
    // Agrees with the lines below: 2 * 4 + 3 * 5 = 23.
    Submit(entered, "total", 1, "23");
    for (const auto& [row, item, qty, rate] : {std::tuple{1, "pen", "2", "4"}, std::tuple{2, "ink", "3", "5"}}) {
        Submit(entered, "item", row, item);
        Submit(entered, "qty", row, qty);
        Submit(entered, "rate", row, rate);
    }
    entered.StoreTrans();
    s.st->SetPrimaryTableName("porder");
    // PrimaryTableId is read after StoreTrans, which gives the saved order its id.
    s.st->LoadTrans(entered.PrimaryTableId);
    s.sd->GetField("total")->cexp = "qty * rate + {0}";

    TOmbrinEVAL& ev = *s.v->Parser;
    ASSERT_EQ(s.v->StoreData(), s.st.get());
    EXPECT_EQ(ev.StructDef(), nullptr);
    // These differ from the loaded rows on purpose. total({qty}) still gives 2 + 3 = 5 from the
    // store, while fieldchanged sees 9 against the loaded 2 in row 1 and answers T.
    ev.RegisterVar("qty", 'n', "9");
    ev.RegisterVar("rate", 'n', "1");
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"total({qty})", "5"},
        {"getvalue({docno}, 1)", "PO-1"},
        {"getold({rate}, 2)", "5"},
        {"getoldid({supplier}, 1)", "7"},
        {"fieldchanged({qty}, 1)", "T"},
        {"fieldchanged({docno}, 1)", "F"},
        {"getdependency({total})", "qty,rate"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ev.Evaluate(c.expression)) << c.expression;
        EXPECT_EQ(ev.Value, c.value) << c.expression;
    }
}

TEST(TValidateStore, TheValueInHandAndTheCompanyNameComeFromTheStore) {
    ValidateSession s;
    s.st->SubmitValue("customer", 1, "Acme", "", 7, 0, 0);
    s.v->FillFieldValue("customer", 1);
    EXPECT_EQ(s.Value(), "Acme");
    EXPECT_EQ(s.Id(), 7);
    // Row 2 has no record, so the value and id in hand must be emptied; otherwise Acme and 7 would
    // linger from the call before.
    s.v->FillFieldValue("customer", 2);
    EXPECT_EQ(s.Value(), "");
    EXPECT_EQ(s.Id(), 0);

    s.st->SetCompanyName("shop");
    // The store's company name wins over a variable of the same name, is found whatever the case
    // of the name asked for, and comes back with a dot appended.
    s.v->Parser->RegisterVar("comp_name", 'c', "not this");
    std::string value;
    s.v->GetValue("Comp_Name", -1, value);
    EXPECT_EQ(value, "shop.");
}

TEST(TValidateStore, RegRowRegistersTheRowAndForAPopGridItsParentRow) {
    ValidateSession s(Server::PostgreSQL, "batches");
    TStoreData& st = *s.st;
    Submit(st, "item", 1, "pen");
    Submit(st, "qty", 2, "4");
    Submit(st, "batchno", 1, "B-1");
    TOmbrinEVAL& ev = *s.v->Parser;
    s.v->RegRow(kLines, 1);
    EXPECT_EQ(ev.GetVarValue("activerow"), "1");
    EXPECT_EQ(ev.GetVarValue("item"), "pen");
    EXPECT_EQ(ev.GetVarValue("qty"), "0");  // no value in row 1: registered empty, a number as 0

    // Tells RegRow which row of frame 2 is the parent. Registering row 1 of frame 3 then also
    // registers parent row 2, which replaces the "pen" left from row 1 with an empty item and
    // gives qty 4.
    ev.RegisterVar("activeprow", 'n', "2");
    s.v->RegRow(3, 1);
    EXPECT_EQ(ev.GetVarValue("batchno"), "B-1");
    EXPECT_EQ(ev.GetVarValue("bqty"), "0");
    EXPECT_EQ(ev.GetVarValue("item"), "");  // the parent row 2 has no item
    EXPECT_EQ(ev.GetVarValue("qty"), "4");
    EXPECT_EQ(ev.GetVarValue("activeprow"), "2");
}

TEST(TValidateStore, RegisterRowRegistersAParentRowOnceAndNeedsTheSubFramesParent) {
    ValidateSession s(Server::PostgreSQL, "batches");
    TStoreData& st = *s.st;
    Submit(st, "item", 1, "pen");
    Submit(st, "item", 2, "ink");
    st.SetFieldValue("batchno", "c", "RECEIPTBATCH", "B-1", "", 1, 0, 0, 3, 0, false);
    st.SetParentRowNo("batchno", 1, 1);
    // Makes batchno the field in hand, from which RegisterRow takes the frame, the row and the
    // parent row 1.
    s.v->FillFieldValue("batchno", 1);
    try {
        s.v->RegisterRow();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No Parent Frame is available for subframe 3");
    }
    // The two lists run in parallel: the same position pairs sub frame 3 with parent frame 2.
    // Adding to one without the other would break the pairing.
    st.SubFrames.Add("3");
    st.SubFramesParent.Add("2");
    TOmbrinEVAL& ev = *s.v->Parser;
    s.v->RegisterRow();
    EXPECT_EQ(ev.GetVarValue("item"), "pen");
    // Overwriting the variable makes a second registration visible: had the parent row been
    // registered again, item would be back to "pen".
    ev.RegisterVar("item", 'c', "changed");
    s.v->RegisterRow();
    EXPECT_EQ(ev.GetVarValue("item"), "changed");  // the same parent row: not registered again
    s.v->ParentRowno = 2;
    s.v->RegisterRow();
    EXPECT_EQ(ev.GetVarValue("item"), "ink");
}

TEST(TValidateStore, ARowIsValidEmptyOrMissingAMandatoryValue) {
    ValidateSession s;
    TStoreData& st = *s.st;
    // Makes rate mandatory. Row 2 has an item but an empty rate and is therefore -1, whereas row 1
    // holds nothing but zeros and counts as empty, 0, rather than as incomplete.
    s.sd->GetField("rate")->Empty = false;
    Submit(st, "qty", 1, "0");
    Submit(st, "rate", 1, "0");
    Submit(st, "item", 2, "pen");
    Submit(st, "rate", 2, "");
    Submit(st, "item", 3, "ink");
    Submit(st, "rate", 3, "4");
    Submit(st, "item", 4, "nib");
    Submit(st, "rate", 4, "4");
    // Row 4 is filled like the valid row 3, but the "f" in validrow2, the validity field of frame
    // 2, makes its result 0.
    s.st->SetFieldValue("validrow2", "c", "", "f", "", 4, 0, 0, kLines, 0, false);
    const int expected[] = {0, -1, 1, 0};
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(s.v->GetRowValidity(kLines, row), expected[row - 1]) << row;
    // With this variable set to "l" the row of zeros, 0 a moment ago, counts as valid.
    s.v->Parser->RegisterVar("onsave", 'c', "l");
    EXPECT_EQ(s.v->GetRowValidity(kLines, 1), 1);
}

TEST(TValidateStore, EveryRecordOfASubFrameRowTakesTheParentRowOfTheFirst) {
    ValidateSession s(Server::PostgreSQL, "batches");
    TStoreData& st = *s.st;
    st.SubFrames.Add("3");
    st.SubFramesParent.Add("2");
    st.SetFieldValue("batchno", "c", "RECEIPTBATCH", "B-1", "", 1, 0, 0, 3, 0, false);
    st.SetFieldValue("bqty", "n", "RECEIPTBATCH", "5", "", 1, 0, 0, 3, 0, false);
    // The two records of the same row start with different parents, 2 and 3. batchno was stored
    // first, so its parent 2 is the one both end up with.
    st.SetParentRowNo("batchno", 1, 2);
    st.SetParentRowNo("bqty", 1, 3);
    s.v->SyncSubFrameParentRows();
    EXPECT_EQ(st.GetFieldRec("batchno", 1)->ParentRowNo, 2);
    EXPECT_EQ(st.GetFieldRec("bqty", 1)->ParentRowNo, 2);
}

TEST(TValidateStore, GridDuplicatesCountOnlyUnderTheSameParentRow) {
    ValidateSession s;
    TStoreData& st = *s.st;
    pFld item = s.sd->GetField("item");
    item->NoDuplicate = true;
    item->Caption = "Qty";
    // Differs from row 2 in case and a leading blank, and still counts as the same value.
    Submit(st, "item", 1, " ABC");
    Submit(st, "item", 2, "abc");
    EXPECT_FALSE(s.Check("item", "abc", 2));
    EXPECT_EQ(s.v->ErrorStr, "Duplicate values are not allowed in Qty Row 2 ");
    // A variable named OnDuplicate_ plus the field name replaces the standard wording; the caption
    // and row are still put in front.
    s.v->Parser->RegisterVar("OnDuplicate_item", 'c', "is already listed");
    EXPECT_FALSE(s.Check("item", "abc", 2));
    EXPECT_EQ(s.v->ErrorStr, "Qty Row 2  is already listed");

    // The same two texts are accepted once their rows belong to different parents. ParentRowno
    // gives the parent of the value being checked and has to match the record of row 2.
    st.GetFieldRec("item", 1)->ParentRowNo = 1;
    st.GetFieldRec("item", 2)->ParentRowNo = 2;
    s.v->ParentRowno = 2;
    EXPECT_TRUE(s.Check("item", "abc", 2));
}

TEST(TValidateStore, TheDatabaseDuplicateCheckLeavesTheRecordItselfOut) {
    ValidateSession s;
    s.Exec("create table sorder (sorderid numeric(20), docno varchar(20))");
    s.Exec("insert into sorder values (11, 'SO-1'), (12, 'SO-2')");
    pFld docno = s.sd->GetField("docno");
    docno->Caption = "Order No";
    ASSERT_TRUE(docno->NoDuplicate);
    EXPECT_FALSE(s.Check("docno", " so-1 "));
    EXPECT_EQ(s.v->ErrorStr, "Duplicate values are not allowed in Order No");
    EXPECT_TRUE(s.Check("docno", "SO-3"));

    // The session now stands for saved record 11, which owns SO-1, so that number is no duplicate
    // of itself. SO-2 belongs to record 12 and is still refused.
    s.st->LastSavedRecordId = 11;
    s.st->RecordIdList.Add(RecordIdLine(1, 1, 11, "SORDER"));
    EXPECT_TRUE(s.Check("docno", "SO-1"));
    EXPECT_FALSE(s.Check("docno", "SO-2"));
}

TEST(TValidateStore, APickListValueNotInTheFilteredListLeavesTheStoreUnchanged) {
    ValidateSession s;
    s.Exec("create table customers (customerid int, customername varchar(60))");
    s.Exec("insert into customers values (7, 'Acme'), (9, 'Bolt')");
    pFld f = s.WithQuery("customer", "select customerid, customername from customers {dynamicfilter}");
    f->Caption = "Customer";
    f->txtSelection = true;
    f->SourceKey = true;
    f->pickfields.Add("customername");
    f->QSelect = s.Query("select customerid, customername from customers");  // the list in hand
    // The open list has both customers and no filter. "X9" matches neither, so the check fails
    // before a record is created. "bolt" matches without regard to case: the store keeps the text
    // as typed and takes id 9 from the list.
    f->QSelect->open();
    EXPECT_FALSE(s.Check("customer", "X9"));
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"X9\" in Customer");
    EXPECT_EQ(s.st->GetFieldRec("customer", 1), nullptr);
    EXPECT_TRUE(s.Check("customer", "bolt"));
    EXPECT_EQ(s.st->GetFieldValue("customer", 1), "bolt");
    EXPECT_EQ(s.st->GetFieldRec("customer", 1)->IdValue, 9);
}

TEST(TValidateStore, AStarredMacroListsTheStoredRowsOfAGridField) {
    ValidateSession s;
    auto expanded = [&](const std::string& sql) {
        auto q = s.Query("select 0");
        s.v->DynamicSQL = sql;
        // The statement is expanded but not opened, so table t need not exist.
        s.v->ExpandDynamicSQL(q.get(), 1);
        return q->CDS->Sql();
    };
    // With no rows stored a numeric field gives 0 and a text field '', since an empty "in ()"
    // would not be valid SQL.
    EXPECT_EQ(expanded("select 1 from t where a in ({qty*}) and b in ({item*})"),
              "select 1 from t where a in (0) and b in ('')");
    Submit(*s.st, "qty", 1, "5");
    Submit(*s.st, "qty", 2, "7");
    Submit(*s.st, "item", 1, "a");
    Submit(*s.st, "item", 2, "b");
    EXPECT_EQ(expanded("select 1 from t where a in ({qty*}) and b in ({item*})"),
              "select 1 from t where a in (5,7) and b in ('a','b')");
}

TEST(TValidateStore, ALocalNumberAdvancesOnlyWhenTaken) {
    ValidateSession s;
    test::TempDir dir;
    TGeneralFunctions& gf = s.gf();
    // A fixed clock, noon on 5 March 2026, because the date is part of the number.
    gf.Clock = [] { return EncodeDate(2026, 3, 5) + 0.5; };
    gf.LDSAutoGen = dir.file("LocalAutoGen.LDS");
    // A counter from the day before. The new day starts again at 1 instead of continuing with 42.
    gf.SiteNo = 3;
    gf.LDSAutoGenList.Add("3SORDER20260304=41");
    s.st->SetTransType("sorder");
    pFld docno = s.sd->GetField("docno");
    // Wide enough for the whole number: site 3, SORDER, 20260305 and the counter make 16
    // characters.
    docno->Width = 20;
    s.v->fld = docno;
    // With these flags the next number is shown without being taken: a repeated call gives the
    // same one and no file is written.
    s.v->LDSGetAutoGenNo(1, false, true, false);
    EXPECT_EQ(s.Value(), "3SORDER202603051");
    s.v->LDSGetAutoGenNo(1, false, true, false);
    EXPECT_EQ(s.Value(), "3SORDER202603051");
    EXPECT_FALSE(dir.exists("LocalAutoGen.LDS"));

    // With these flags the number is taken. Two calls move the counter to 2, put the number into
    // the store and save the counter to the file.
    s.v->LDSGetAutoGenNo(1, true, false, false);
    s.v->LDSGetAutoGenNo(1, true, false, false);
    EXPECT_EQ(s.Value(), "3SORDER202603052");
    EXPECT_EQ(s.st->GetFieldValue("docno", 1), "3SORDER202603052");
    EXPECT_EQ(dir.read("LocalAutoGen.LDS"), "3SORDER20260305=2\r\n");  // yesterday's counter is gone

    docno->Width = 6;
    s.v->LDSGetAutoGenNo(1, false, true, false);
    EXPECT_EQ(s.Value(), "603053");  // the counter's end of 3SORDER202603053
}

TEST(TValidateStore, TheTaxBreakupOfAFieldGoesToTheStore) {
    ValidateSession s;
    s.Exec(
        "create table taxes (label varchar(30), taxcode varchar(10), basicamount int, rate int, formula varchar(60))");
    s.Exec("insert into taxes values ('++ item', 'vat', 100, 20, 'basicamount*rate/100')");
    pFld amount = s.WithQuery("amount", "select label, taxcode, basicamount, rate, formula from taxes");
    // The query has to be open before the breakup reads its rows; "~" keeps paging out of it.
    s.v->QueryOpen(amount->QSelect.get(), 2, "~", "0");
    // Goes in as the label that picks the tax row and comes back as the amount, 100 * 20 / 100 =
    // 20. The label also names the field, item, that receives "vat,20" in the same row.
    std::string value = "++ item";
    s.v->CalculateTaxBreakup(amount, 2, value);
    EXPECT_EQ(value, "20");
    EXPECT_EQ(s.st->GetFieldValue("item", 2), "vat,20");
}

}  // namespace
}  // namespace kv
