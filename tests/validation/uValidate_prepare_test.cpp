// Fields of a structure loaded in quick mode: the answer "value`row`id", hidden frames,
// and the overload that prepares a form for loading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::ValidateSession;
using ::testing::HasSubstr;

// The sales order in quick mode; customer (frame 1) selects by id from the customer
// table (Acme 7 Oslo, Bolt 9 Rome) and its default expression gives the variable "pick".
class PrepareQuick : public ::testing::Test {
protected:
    void SetUp() override {
        s.Exec("create table customers (customerid int, customername varchar(60), city varchar(30))");
        s.Exec("insert into customers values (7, 'Acme', 'Oslo'), (9, 'Bolt', 'Rome')");
        s.gf().IsService = false;
        s.sd->quickload = true;
        customer = s.WithQuery("customer", "select customerid, customername from customers where city <> :branch");
        customer->FromList = false;
        customer->SourceKey = true;
        customer->cexp = "pick";
        customer->Exprn = s.v->Parser->Prepare(customer->cexp);
        Var("branch", "North");
    }
    void Var(const std::string& name, const std::string& value) { s.v->Parser->RegisterVar(name, 'c', value); }
    // Prepared with the evaluator's customer cleared, as for a form not yet filled.
    std::string Customer(const std::string& pick, const std::string* visibleDCs = nullptr) {
        Var("customer", "");
        Var("pick", pick);
        return visibleDCs ? s.v->Prepare_Selected_Field(customer, *visibleDCs, 1)
                          : s.v->Prepare_Selected_Field(customer, 1, "");
    }

    ValidateSession s;
    pFld customer = nullptr;
};

TEST_F(PrepareQuick, AnAutomaticNumberSubmitsItsStoredNumberAgain) {
    pFld docno = s.sd->GetField("docno");
    docno->ModeofEntry = "autogenerate";
    s.st->SubmitValue("docno", 1, "INV/0042", "", 0, 0, 0);
    EXPECT_EQ(s.v->Prepare_Selected_Field(docno, 1, ""), "INV/0042`1`0");
    EXPECT_EQ(s.v->Parser->GetVarValue("docno"), "INV/0042");
    EXPECT_THAT(s.Trace(), HasSubstr("Preparing docno-autogenerate"));
}

TEST_F(PrepareQuick, AFillFieldWithoutItsMasterFieldGivesNoAnswer) {
    pFld item = s.sd->GetField("item");
    item->ModeofEntry = "fill";
    item->LinkField = "nosuch";
    EXPECT_EQ(s.v->Prepare_Selected_Field(item, 1, ""), "");
    EXPECT_THAT(s.Trace(), HasSubstr("Master field of item is not found."));
    s.v->Loading = true;  // while loading the link field's row is looked for
    EXPECT_EQ(s.v->Prepare_Selected_Field(item, 1, ""), "");
    EXPECT_THAT(s.v->ErrorStr, HasSubstr("Unable to find LinkField for "));
    EXPECT_TRUE(s.st->FieldList.empty());
}

TEST_F(PrepareQuick, ASelectFieldOfAHiddenFrameKeepsItsDefaultUnlessCalledForADependent) {
    s.sd->visibleDCs = "dc2";
    EXPECT_EQ(Customer("bolt"), "bolt`1`0");
    EXPECT_EQ(s.st->GetFieldValue("customer", 1), "bolt");
    s.sd->visibleDCs = "dc1,dc2";
    EXPECT_EQ(Customer("bolt"), "bolt`1`9");
    EXPECT_EQ(Customer("Zed"), "`1`0");
    s.sd->visibleDCs = "dc2";
    s.v->dependcall = true;
    EXPECT_EQ(Customer("bolt"), "bolt`1`9");
    EXPECT_EQ(s.st->GetFieldRec("customer", 1)->IdValue, 9);
}

TEST_F(PrepareQuick, PreparingAFormForLoadingReportsAFailureAndStillAnswers) {
    pFld item = s.WithQuery("item", "select name from nosuchtable");
    EXPECT_THROW(s.v->Prepare_Selected_Field(item, 1, ""), std::exception);
    const std::string visible = "dc1";
    EXPECT_EQ(s.v->Prepare_Selected_Field(item, visible, 1), "`1`0");
    EXPECT_THAT(s.v->ErrorStr, HasSubstr("nosuchtable"));
    EXPECT_THAT(s.Trace(), HasSubstr("Error in prepare field : "));
    EXPECT_TRUE(s.v->dependcall);  // every frame counts as visible from now on
}

TEST_F(PrepareQuick, LoadDataKeepsTheValueUnlocatedAndAFailedLocateClosesTheList) {
    const std::string loaddata = "loaddata", visible = "dc1";
    EXPECT_EQ(Customer("Zed", &loaddata), "Zed`1`0");
    EXPECT_EQ(Customer("Zed", &visible), "`1`0");
    EXPECT_FALSE(customer->QSelect->Active());
    EXPECT_EQ(Customer("bolt", &visible), "bolt`1`9");
}

TEST_F(PrepareQuick, PreparingAFormForLoadingCollectsTheGlobalVariablesItUses) {
    s.gf().AppVars = std::make_unique<TStringList>();
    s.gf().AppVars->Add("branch=North");
    s.gf().AppVars->Add("pick=East");
    s.gf().AppVars->Add("unused=West");
    s.v->FormLoadPrepareField = true;
    const std::string visible = "dc1";
    EXPECT_EQ(Customer("acme", &visible), "acme`1`7");
    ASSERT_TRUE(s.gf().GlobalVarsInSqlParams);
    const TStringList& used = *s.gf().GlobalVarsInSqlParams;
    EXPECT_GE(used.IndexOf("branch=North"), 0);  // a parameter of the query
    EXPECT_GE(used.IndexOf("pick=East"), 0);     // a name in the expression
    EXPECT_LT(used.IndexOf("unused=West"), 0);
}

}  // namespace
}  // namespace kv
