#include <gtest/gtest.h>

#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::ValidateSession;

class CheckField : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s = new ValidateSession(); }
    static void TearDownTestSuite() {
        delete s;
        s = nullptr;
    }
    void SetUp() override {
        // A plain numeric header field "Qty" and the grid's quantity, captioned alike.
        qty = s->sd->GetField("totamount");
        *qty = TFld{};
        qty->FieldName = "totamount";
        qty->Caption = "Qty";
        qty->DataType = "n";
        qty->FrameNo = 1;
        qty->Empty = true;
        line = s->sd->GetField("qty");
        line->Caption = "Qty";
        line->Empty = false;
        s->v->ErrorStr.clear();
    }
    bool Check(const std::string& value, int row = 1) { return s->Check(qty->FieldName, value, row); }
    int Prepared(const std::string& expression) { return s->v->Parser->Prepare(expression); }

    static ValidateSession* s;
    pFld qty = nullptr, line = nullptr;
};
ValidateSession* CheckField::s = nullptr;

TEST_F(CheckField, MessagesNameTheFieldAndInAGridItsRow) {
    qty->Empty = false;
    EXPECT_FALSE(Check("0"));
    EXPECT_EQ(s->v->ErrorStr, "Qty cannot be left empty.");
    EXPECT_FALSE(s->Check("qty", "", 3));
    EXPECT_EQ(s->v->ErrorStr, "Qty Row 3  cannot be left empty.");

    // A grid's message variable replaces the text; "--" marks the row for deletion.
    s->v->Parser->RegisterVar("OnEmpty_qty", 'c', "--must be given");
    EXPECT_FALSE(s->Check("qty", "0", 2));
    EXPECT_EQ(s->v->ErrorStr, "Qty Row 2  must be given");
    EXPECT_TRUE(s->v->DeleteRowOnError);
    s->v->Parser->RegisterVar("OnEmpty_qty", 'c', "");

    qty->Pattern = "SO-*";
    qty->DataType = "c";
    EXPECT_FALSE(Check("XX-1"));
    EXPECT_EQ(s->v->ErrorStr, "The value in Qty should be in this format SO-*");
    EXPECT_TRUE(Check("SO-1"));
}

TEST_F(CheckField, AValidateExpressionPassesWarnsOrFails) {
    struct Case {
        const char* answer;
        bool passes, isError, deleteRow;
        const char* message;
    } cases[] = {
        {"t", true, true, false, ""},
        {"T", true, true, false, ""},
        {"_check the rate", true, false, false, "Qty check the rate"},
        {"f", false, true, false, "Invalid input in Qty"},
        {"F", false, true, false, "Invalid input in Qty"},
        {"--not today", false, true, true, "Qtynot today"},
        {" is too high", false, true, false, "Qty is too high"},
    };
    qty->NoDuplicate = false;
    for (const Case& c : cases) {
        s->v->ErrorStr.clear();
        qty->ValExprn = Prepared("{" + std::string(c.answer) + "}");
        EXPECT_EQ(Check("5"), c.passes) << c.answer;
        EXPECT_EQ(s->v->IsError, c.isError) << c.answer;
        EXPECT_EQ(s->v->DeleteRowOnError, c.deleteRow) << c.answer;
        EXPECT_EQ(c.passes ? s->v->WarningMsg : s->v->ErrorStr, c.message) << c.answer;
    }
}

TEST_F(CheckField, ANumberMustFitTheColumnsWidthAndDecimals) {
    struct Case {
        int width, dec;
        const char* value;
        bool fits;
    } cases[] = {
        {5, 2, "12345.67", true}, {5, 2, "-12345.6", true}, {5, 2, "123456", false}, {5, 2, "1.234", false},
        {5, 2, "1,234.50", true}, {5, 0, "12.5", false},    {5, 0, "12345", true},   {5, 2, "", true},
    };
    qty->Tablename = "sorder";
    for (const Case& c : cases) {
        qty->Width = c.width;
        qty->Dec = qty->CurDec = c.dec;
        EXPECT_EQ(Check(c.value), c.fits) << c.value << " in width " << c.width << "," << c.dec;
        if (!c.fits) {
            EXPECT_EQ(s->v->ErrorStr, "Qty : value exceeds defined width");
        }
    }
    qty->Width = 6;
    qty->DataType = "c";
    EXPECT_TRUE(Check("ÄÖÜäöü"));  // characters, not bytes
    EXPECT_FALSE(Check("ABCDEFG"));
}

TEST_F(CheckField, TheWidthMessageIsTheOneLeftWhenANegativeValueIsAlsoTooWide) {
    qty->OnlyPositive = true;
    EXPECT_FALSE(Check("-5"));
    EXPECT_EQ(s->v->ErrorStr, "Qty cannot be negative");
    qty->Tablename = "sorder";
    qty->Width = 3;
    qty->Dec = qty->CurDec = 0;
    EXPECT_FALSE(Check("-12345"));
    EXPECT_EQ(s->v->ErrorStr, "Qty : value exceeds defined width");
}

TEST_F(CheckField, ASelectionMustBeInTheFieldsList) {
    s->Exec("create table customers (customername varchar(60))");
    s->Exec("insert into customers values ('Acme'), ('Bolt')");
    pFld customer = s->WithQuery("customer", "select customername from customers order by customername");
    customer->ModeofEntry = "select";
    customer->Caption = "Customer";
    customer->searchcol = 0;
    customer->QSelect->open();
    EXPECT_TRUE(s->Check("customer", "acme"));
    EXPECT_FALSE(s->Check("customer", "X9"));
    EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"X9\" in Customer");
    customer->CommaSelection = true;
    EXPECT_FALSE(s->Check("customer", "Bolt,X9,Acme"));
    EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"X9\" in Customer");
    EXPECT_TRUE(s->Check("customer", "Bolt,acme"));
}

TEST_F(CheckField, NothingIsCheckedWhileLoadingOrWithValidationOff) {
    qty->Empty = false;
    s->v->Loading = true;
    EXPECT_TRUE(Check(""));
    s->v->Loading = false;
    s->v->Validation = false;
    EXPECT_TRUE(Check(""));
    s->v->Validation = true;
}

}  // namespace
}  // namespace kv
