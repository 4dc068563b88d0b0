// Fields prepared one at a time for a client: the starting value by mode of entry, a
// drop-down list settled against the value, a value from its expression, and the
// fields that depend on a changed value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Text.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::Server;
using test::ValidateSession;
using ::testing::HasSubstr;

// The sales order with a customer list (7 Acme, 9 Bolt) behind the customer field,
// whose second column is shown.
class OneField : public ::testing::Test {
protected:
    void SetUp() override {
        s.Exec("create table customers (customerid int, customername varchar(60))");
        s.Exec("insert into customers values (7, 'Acme'), (9, 'Bolt')");
        s.gf().IsService = false;
        customer = s.WithQuery("customer", "select customerid, customername from customers order by customerid");
        customer->FromList = false;
        customer->SourceKey = true;
        customer->searchcol = 1;
        customer->Autoselect = false;
    }
    int Prepare(const std::string& expression) { return s.v->Parser->Prepare(expression); }
    bool ListOpen() { return customer->QSelect->Active(); }
    void Hold(const std::string& field, int row, const std::string& value) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }

    ValidateSession s;
    pFld customer = nullptr;
};

TEST_F(OneField, ASelectFieldIsSettledOnItsListAndOpensItWithFastDataOnlyWhenItCanSettleSomething) {
    PFieldRec r = s.v->PrepareField(customer, 1);
    ASSERT_TRUE(r);  // the open list is stored even without a value
    EXPECT_EQ(r->Value, "");
    EXPECT_TRUE(ListOpen());

    customer->cexp = "{bolt}";
    customer->Exprn = Prepare(customer->cexp);
    r = s.v->PrepareField(customer, 1);
    EXPECT_EQ(r->Value, "bolt");  // located without case
    EXPECT_EQ(r->IdValue, 9);
    EXPECT_EQ(s.v->Parser->GetVarValue("customer"), "bolt");

    customer->QSelect->close();
    s.v->FastDataFlag = true;
    customer->cexp.clear();
    customer->Exprn = -1;
    s.ClearValues();
    EXPECT_EQ(s.v->PrepareField(customer, 1), nullptr);  // nothing to settle: not opened, not stored
    EXPECT_FALSE(ListOpen());
    customer->Autoselect = true;
    s.Exec("delete from customers where customerid = 7");
    r = s.v->PrepareField(customer, 1);
    EXPECT_TRUE(ListOpen());
    EXPECT_EQ(r->Value, "Bolt");  // the only row of an Autoselect list
}

TEST_F(OneField, AFixedListAndACalculationTakeTheirExpressionAndAnAcceptFieldItsQuery) {
    pFld status = s.sd->GetField("status");
    status->Exprn = Prepare("{Closed}");
    status->cexp = "{Closed}";
    EXPECT_EQ(s.v->PrepareField(status, 1)->Value, "Closed");

    pFld amount = s.sd->GetField("amount");
    amount->cexp = "qty*rate";
    amount->Exprn = Prepare(amount->cexp);
    s.v->Parser->RegisterVar("qty", 'n', "2");
    s.v->Parser->RegisterVar("rate", 'n', "3");
    EXPECT_EQ(s.v->PrepareField(amount, 2)->Value, "6.00");

    pFld item = s.WithQuery("item", "select customername from customers where customerid = 9");
    item->ModeofEntry = "accept";
    EXPECT_EQ(s.v->PrepareField(item, 1)->Value, "Bolt");
}

TEST_F(OneField, AFillFieldWithoutItsMasterAnswersNil) {
    pFld item = s.sd->GetField("item");
    item->ModeofEntry = "fill";
    item->LinkField = "nosuch";
    EXPECT_EQ(s.v->PrepareField(item, 1), nullptr);
    EXPECT_THAT(s.Trace(), HasSubstr("Master field of item is not found."));
    EXPECT_TRUE(s.st->FieldList.empty());

    item->LinkField = "customer";
    item->SourceField = "customerid";
    Hold("customer", 1, "Bolt");
    s.v->QueryOpen(customer->QSelect.get(), 1, "", "0");
    customer->QSelect->first();
    customer->QSelect->next();  // the row the master's value chose
    EXPECT_EQ(s.v->PrepareField(item, 1)->Value, "9");
}

TEST_F(OneField, LoadingADropDownOpensItsListOnlyWhenItMustAndRefreshesTheDependents) {
    TFieldRec row3;
    row3.FieldName = "customer";
    row3.RowNo = 3;
    row3.Value = "Bolt";
    EXPECT_EQ(s.v->LoadDropDown(customer, &row3), &row3);  // no grid parents: nothing beyond row 1
    EXPECT_FALSE(ListOpen());

    pFld item = s.sd->GetField("item");
    item->ModeofEntry = "calculate";
    item->cexp = "customer";
    item->Exprn = Prepare(item->cexp);
    customer->Dependents.SetCommaText("item");
    customer->DependentTypes = "c";
    customer->cexp = "{Bolt}";
    customer->Exprn = Prepare(customer->cexp);
    PFieldRec r = s.v->LoadDropDown(customer, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Value, "Bolt");
    EXPECT_EQ(r->IdValue, 9);
    EXPECT_EQ(s.st->GetFieldValue("item", 1), "Bolt");  // a new value: the dependents follow
    EXPECT_EQ(s.v->FldDependentFields, "item");
    Hold("customer", 1, "Nope");
    r = s.v->LoadDropDown(customer, s.st->GetFieldRec("customer", 1));
    EXPECT_EQ(r->Value, "");  // not in the list
    EXPECT_EQ(s.st->GetFieldValue("item", 1), "");

    // With fast data a value handed in does not open the list; one computed now does.
    customer->QSelect->close();
    s.v->FastDataFlag = true;
    Hold("customer", 1, "Acme");
    customer->cexp = "{acme}";
    customer->Exprn = Prepare(customer->cexp);
    s.v->LoadDropDown(customer, s.st->GetFieldRec("customer", 1));
    EXPECT_FALSE(ListOpen());
    s.ClearValues();
    r = s.v->LoadDropDown(customer, nullptr);
    EXPECT_TRUE(ListOpen());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Value, "acme");
    EXPECT_EQ(r->IdValue, 7);

    pFld status = s.sd->GetField("status");  // a fixed list is no drop-down query
    EXPECT_EQ(s.v->LoadDropDown(status, nullptr), nullptr);
}

TEST_F(OneField, AnExpressionNeedsItsTextAndItsParents) {
    pFld amount = s.sd->GetField("amount");
    amount->cexp.clear();
    EXPECT_EQ(s.v->EvalExpression(amount, nullptr), nullptr);
    amount->cexp = "qty*rate";
    amount->Exprn = Prepare(amount->cexp);
    s.sd->ParentList.SetValues("amount", "qty");
    EXPECT_EQ(s.v->EvalExpression(amount, nullptr), nullptr);  // qty holds nothing
    Hold("qty", 1, "2");
    s.v->Parser->RegisterVar("qty", 'n', "2");
    s.v->Parser->RegisterVar("rate", 'n', "1.5");
    Hold("amount", 1, "0");
    PFieldRec r = s.v->EvalExpression(amount, s.st->GetFieldRec("amount", 1));
    EXPECT_EQ(r->Value, "3");  // as computed, not formatted
    EXPECT_THAT(s.Trace(), HasSubstr("Evaluating expression of amount"));
}

TEST(OneFieldDependents, DependentsOfTheirOwnFramesOrGridsAndPopFieldsOfAPlainFieldAreNotRefreshed) {
    auto doc = test::StructFixture("batches");
    ValidateSession r{Server::PostgreSQL, *doc, "receipt"};
    pFld recno = r.sd->GetField("recno");
    for (const char* name : {"item", "qty", "batchno", "bqty"}) {
        pFld f = r.sd->GetField(name);
        f->ModeofEntry = "calculate";
        f->cexp = "{x}";
        f->Exprn = r.v->Parser->Prepare(f->cexp);
    }
    recno->Dependents.SetCommaText("item,qty,batchno,nosuch,item");
    recno->DependentTypes = "cgcc";
    r.v->RefreshDependents(recno, 1);
    EXPECT_EQ(r.st->GetFieldValue("item", 1), "x");
    EXPECT_EQ(r.st->GetFieldValue("qty", 1), "");       // type "g"
    EXPECT_EQ(r.st->GetFieldValue("batchno", 1), "");   // in the pop grid
    EXPECT_EQ(r.v->FldDependentFields, "item");         // other frames, each once

    recno->Dependents.Clear();
    r.v->RefreshDependents(recno, 1);
    EXPECT_EQ(r.v->FldDependentFields, "");
    recno->Dependents.SetCommaText("item");
    r.v->Loading = true;
    r.v->RefreshDependents(recno, 1);
    EXPECT_EQ(r.v->FldDependentFields, "");
}

// Counter "INV/" at 7 for the order number.
TEST(OneAutoNumber, IsShownWithoutBeingTaken) {
    ValidateSession s{Server::PostgreSQL, "sorder_autogen"};
    s.Exec(
        "insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno,"
        " noofdigits) values (1, 'sorder', 'docno', 'INV/', '', 'T', 7, 4)");
    s.st->UserName = "ann";
    pFld docno = s.sd->GetField("docno");
    EXPECT_EQ(s.v->PrepareField(docno, 1)->Value, "INV/0007");
    s.st->SubmitValue("docno", 1, "", "", 0, 0, 0);
    EXPECT_EQ(s.v->PrepareField(docno, 1)->Value, "INV/0007");
    EXPECT_EQ(s.Scalar("select lastno from sequence where prefix = 'INV/'"), "7");
    s.st->SubmitValue("docno", 1, "X-1", "", 0, 0, 0);
    EXPECT_EQ(s.v->PrepareField(docno, 1)->Value, "X-1");  // a number in hand stays
}

}  // namespace
}  // namespace kv
