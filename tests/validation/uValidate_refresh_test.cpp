// Fields computed again outside field entry: one field from its definition, the
// fields a load does not read, the dependents of a final automatic number, and the
// values published after a save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::Server;
using test::ValidateSession;
using ::testing::HasSubstr;

// Each test starts from a fresh sales order session with two customers and an amount field
// computed as qty*rate. A test puts records into the store with Hold and variables into the
// evaluator with RegisterVar, runs one of the refresh calls, then compares the returned text with
// what the store and the evaluator hold afterwards. The store and the evaluator are separate
// states: several tests give them different values on purpose, to show which of the two a refresh
// reads.
class Refresh : public ::testing::Test {
protected:
    void SetUp() override {
        s.Exec("create table customers (customerid int, customername varchar(60), city varchar(30))");
        s.Exec("insert into customers values (7, 'Acme', 'Oslo'), (9, 'Bolt', 'Rome')");
        s.gf().IsService = false;
        // Messages compared in the tests quote the caption, as in "Item Row 1 ", so an asterisk
        // left in a caption would break those comparisons.
        for (const auto& f : s.sd->flds) f->Caption = StringReplace(f->Caption, "*", "");
        amount = F("amount");
        amount->Exprn = Prepare("qty*rate");
        // The evaluator gets these two without any qty or rate record in the store, so a refresh
        // of amount in row 1 gives 2 * 3, formatted as "6.00".
        s.v->Parser->RegisterVar("qty", 'n', "2");
        s.v->Parser->RegisterVar("rate", 'n', "3");
    }
    pFld F(const std::string& name) { return s.sd->GetField(name); }
    int Prepare(const std::string& expression) { return s.v->Parser->Prepare(expression); }
    // The submit has to come first: it creates the record whose AutoValue flag is set next, and a
    // field without a record has none to dereference. AutoValue tells a computed value from a
    // typed one.
    void Hold(const std::string& field, int row, const std::string& value, bool computed = false, TRecordId id = 0) {
        s.st->SubmitValue(field, row, value, "", id, 0, 0);
        s.st->GetFieldRec(field, row)->AutoValue = computed;
    }
    std::string Stored(const std::string& field, int row = 1) { return s.st->GetFieldValue(field, row); }

    ValidateSession s;
    pFld amount = nullptr;
};

TEST_F(Refresh, ACalculatedFieldIsAlwaysComputedAgain) {
    Hold("amount", 1, "99");  // typed
    EXPECT_EQ(s.v->RefreshField(amount, 1, false), "6.00");
    EXPECT_EQ(Stored("amount"), "6.00");
    EXPECT_EQ(s.v->Parser->GetVarValue("amount"), "6.00");
    EXPECT_EQ(s.v->Parser->GetVarValue("activerow"), "1");
}

TEST_F(Refresh, AnAcceptExpressionIsComputedAgainOnlyWhereTheRuleOfItsModeAllows) {
    // Outside a service a typed 7 stands, while a computed 7 is replaced by 4.000 and marked as
    // computed. In a service the mark does not protect or expose the value: the computed 7 stands,
    // a held "0" counts as no value and is replaced, and the mark keeps its earlier state. A call
    // for a dependent (depcall) computes again in both modes.
    pFld qty = F("qty");
    qty->Exprn = Prepare("4");
    struct Case {
        bool service;
        const char* held;
        bool computed, depcall;
        const char* value;
        bool computedAfter;
    } cases[] = {
        {false, "7", false, false, "7", false},    {false, "7", true, false, "4.000", true},
        {false, "7", false, true, "4.000", true},  {true, "7", true, false, "7", true},
        {true, "0", false, false, "4.000", false}, {true, "7", false, true, "4.000", false},
    };
    for (const Case& c : cases) {
        // Without this the record and its AutoValue mark from the previous case would carry over
        // into the next one.
        s.st->ClearFieldList();
        s.gf().IsService = c.service;
        Hold("qty", 1, c.held, c.computed);
        EXPECT_EQ(s.v->RefreshField(qty, 1, c.depcall), c.value)
            << "service " << c.service << " held " << c.held << " computed " << c.computed << " depcall " << c.depcall;
        EXPECT_EQ(s.st->GetFieldRec("qty", 1)->AutoValue, c.computedAfter)
            << "service " << c.service << " held " << c.held;
    }
}

TEST_F(Refresh, AnEmptyNumericResultLeavesStoreAndEvaluatorAlone) {
    s.v->Parser->RegisterVar("blank", 'c', "");
    amount->Exprn = Prepare("blank");
    Hold("amount", 1, "99");
    // Registered apart from the stored record, so that the last check can tell an untouched
    // variable from one overwritten with the empty result.
    s.v->Parser->RegisterVar("amount", 'n', "99");
    EXPECT_EQ(s.v->RefreshField(amount, 1, false), "");
    EXPECT_EQ(Stored("amount"), "99");
    EXPECT_EQ(s.v->Parser->GetVarValue("amount"), "99");
}

TEST_F(Refresh, ASelectValueNoLongerListedIsEmptiedWithItsId) {
    pFld customer = s.WithQuery("customer", "select customerid, customername from customers order by customerid");
    customer->SourceKey = true;
    // Columns count from 0, so the value is looked for in customername while the id comes from
    // customerid.
    customer->searchcol = 1;
    // The id 5 is deliberately stale: finding the name again must replace it with 9, the id of the
    // row with Bolt, though the text keeps its typed case.
    Hold("customer", 1, "bolt", false, 5);
    EXPECT_EQ(s.v->RefreshField(customer, 1, false), "bolt");
    EXPECT_EQ(s.st->GetFieldRec("customer", 1)->IdValue, 9);
    Hold("customer", 1, "Zed", false, 5);
    EXPECT_EQ(s.v->RefreshField(customer, 1, false), "");
    EXPECT_EQ(Stored("customer"), "");
    EXPECT_EQ(s.st->GetFieldRec("customer", 1)->IdValue, 0);
}

TEST_F(Refresh, AnAcceptQueryGivesItsFirstColumnAndAFillFieldItsLinkedColumn) {
    // Descending order puts customer 9 first, so the first row of the result is Bolt.
    s.WithQuery("item", "select customername from customers order by customerid desc");
    F("item")->ModeofEntry = "accept";
    EXPECT_EQ(s.v->RefreshField(F("item"), 2, false), "Bolt");
    EXPECT_EQ(Stored("item", 2), "Bolt");

    s.WithQuery("customer", "select customername, city from customers order by customername")->searchcol = 0;
    pFld item = F("item");
    // Removes the query given to item above, so that as a fill field it takes its value through
    // LinkField and SourceField: customer "acme" leads to the row of Acme, and its city is Oslo.
    item->SQL.Clear();
    item->ModeofEntry = "fill";
    item->LinkField = "customer";
    item->SourceField = "city";
    Hold("customer", 1, "acme");
    s.v->Parser->RegisterVar("customer", 'c', "acme");
    EXPECT_EQ(s.v->RefreshField(item, 1, false), "Oslo");
    // The store still holds "acme" here. The answer turns empty because the linked row is looked
    // up by the evaluator's value.
    s.v->Parser->RegisterVar("customer", 'c', "Zed");
    EXPECT_EQ(s.v->RefreshField(item, 1, false), "");
    EXPECT_EQ(Stored("item"), "");

    Hold("item", 1, "kept");
    // A missing link field is reported through ErrorStr without an exception, and the held value
    // is both returned and left in the store, unlike the failed lookup above, which empties it.
    item->LinkField = "nosuch";
    EXPECT_EQ(s.v->RefreshField(item, 1, false), "kept");
    EXPECT_EQ(s.v->ErrorStr, "Unable to find LinkField for Item Row 1 ");
    EXPECT_EQ(Stored("item"), "kept");
}

TEST_F(Refresh, ANameThatIsNoFieldGivesNothingAndTouchesNothing) {
    EXPECT_EQ(s.v->RefreshField("nosuch", 1), "");
    EXPECT_TRUE(s.st->FieldList.empty());
    Hold("amount", 1, "99");
    EXPECT_EQ(s.v->RefreshField("AMOUNT", 1), "6.00");
}

TEST_F(Refresh, AQuickLoadedStructureIsPreparedInstead) {
    s.sd->quickload = true;
    Hold("amount", 1, "99");
    // The answer has the form value`row`id of a prepared field, and dependcall is still set on the
    // validation after the call.
    EXPECT_EQ(s.v->RefreshField(amount, 1, true), "6.00`1`0");
    EXPECT_TRUE(s.v->dependcall);
}

TEST_F(Refresh, FieldsALoadDoesNotReadAreComputedRowByRow) {
    pFld status = F("status");
    status->SaveValue = false;
    status->ModeofEntry = "calculate";
    status->Exprn = Prepare("{Open}");
    Hold("customer", 1, "Acme");
    // Row 1 gives 2 * 5 and row 2 gives 4 * 5. The variables registered in SetUp would give 6.00
    // for both, so the results show that each row's own values are registered before its amount is
    // computed.
    for (int row = 1; row <= 2; ++row) {
        Hold("qty", row, std::to_string(row * 2));
        Hold("rate", row, "5");
        Hold("amount", row, "0");
    }
    s.v->RefreshNonSaveFields();
    EXPECT_EQ(Stored("status"), "Open");
    EXPECT_EQ(Stored("amount", 1), "10.00");
    EXPECT_EQ(Stored("amount", 2), "20.00");
    EXPECT_THAT(s.Trace(), HasSubstr("Refreshing nonsave fields during loading over"));
}

TEST_F(Refresh, AfterASaveTheNumbersAndTheRecordIdAreRegistered) {
    s.st->AutogenFields.Add("docno");
    Hold("docno", 1, "INV/0009");
    // Larger than 32 bits can hold, so an id narrowed on its way to the evaluator would show.
    // LastVarType belongs to the variable read last, which is why each type check directly follows
    // its read.
    s.st->LastSavedRecordId = 1234567890123;
    s.v->RegisterAfterSave();
    TOmbrinEVAL& ev = *s.v->Parser;
    EXPECT_EQ(ev.GetVarValue("docno"), "INV/0009");
    EXPECT_EQ(ev.LastVarType, "c");
    EXPECT_EQ(ev.GetVarValue("recordid"), "1234567890123");
    EXPECT_EQ(ev.LastVarType, "n");
}

// The number's dependents are computed again; those of the table being written go into
// its row; the first that fails its checks stops the store.
TEST_F(Refresh, AFinalNumberRefreshesItsDependentsIntoTheRowBeingWritten) {
    auto table = s.Query("select 0");
    // An empty answer means success. With no dependents the call succeeds although docno has no
    // record yet; once a dependent is added, the same call needs a value in row 1.
    F("docno")->deps.Clear();
    EXPECT_EQ(s.v->RefreshAutoGen(*table, "docno", "SO-9"), "");
    EXPECT_EQ(s.v->RefreshAutoGen(*table, "nosuchfield", "SO-9"), "");
    F("docno")->deps.Add("totamount");
    EXPECT_EQ(s.v->RefreshAutoGen(*table, "docno", "SO-9"), "The automatic number docno has no value in row 1");

    F("docno")->deps.Add("amount");
    F("totamount")->Exprn = Prepare("docno");  // sees the number once it is registered
    F("totamount")->DataType = "c";
    Hold("docno", 1, "SO-?");
    for (int row = 1; row <= 2; ++row) {
        Hold("qty", row, "2");
        Hold("rate", row, std::to_string(row));
    }
    // The row must be open before the refresh, because dependents that belong to sorder are
    // written into it.
    table->Append("sorder");
    EXPECT_EQ(s.v->RefreshAutoGen(*table, "docno", "SO-9"), "");
    EXPECT_EQ(Stored("docno"), "SO-9");
    EXPECT_EQ(s.v->Parser->GetVarValue("docno"), "SO-9");
    EXPECT_EQ(Stored("totamount"), "SO-9");
    EXPECT_EQ(Stored("amount", 1), "2.00");
    EXPECT_EQ(Stored("amount", 2), "4.00");
    const std::string row = table->GenerateInsertQuery("sorder");
    EXPECT_THAT(row, HasSubstr("SO-9"));
    EXPECT_EQ(row.find("2.00"), std::string::npos) << row;  // the lines' table is another

    amount->OnlyPositive = true;
    // Row 2 now computes 2 * -1, while row 1 still gives 2 and passes, so the message names row 2.
    Hold("rate", 2, "-1");
    EXPECT_EQ(s.v->RefreshAutoGen(*table, "docno", "SO-9"), "Amount Row 2  cannot be negative");
}

}  // namespace
}  // namespace kv
