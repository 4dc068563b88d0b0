#include <gtest/gtest.h>

#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::ValidateSession;

// One session for the cases that read no table: the formats depend on the field only.
class FormatNumber : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s = new ValidateSession(); }
    static void TearDownTestSuite() {
        delete s;
        s = nullptr;
    }
    static ValidateSession* s;
};
ValidateSession* FormatNumber::s = nullptr;

TEST_F(FormatNumber, GivesTheFieldsDecimalsWithoutThousandsSeparators) {
    struct Case {
        int dec, curDec;
        const char* in;
        const char* out;
    } cases[] = {
        {2, 2, "12.5", "12.50"},       {2, 2, "12.50", "12.50"},
        {2, 2, "12", "12.00"},         {2, 2, "1,234.5", "1234.50"},
        {2, 2, "1,234.50", "1234.50"}, {2, 3, "1,234.50", "1234.50"},
        {0, 0, "12.345", "12.345"},    {0, 2, "12.5", "12"},
        {0, 2, "13.5", "14"},          {2, 2, "", ""},
        {3, 3, "2.5", "2.500"},
    };
    pFld f = s->sd->GetField("totamount");
    f->Width = 15;
    for (const Case& c : cases) {
        f->Dec = c.dec;
        f->CurDec = c.curDec;
        EXPECT_EQ(s->v->FormatNumber(f, c.in), c.out) << c.in << " with Dec " << c.dec << ", CurDec " << c.curDec;
    }
}

TEST_F(FormatNumber, AnEmptyValueOfAQuickLoadedStructureIsZero) {
    pFld f = s->sd->GetField("totamount");
    f->Dec = f->CurDec = 2;
    s->sd->quickload = true;
    EXPECT_EQ(s->v->FormatNumber("totamount", ""), "0.00");
    s->sd->quickload = false;
    EXPECT_EQ(s->v->FormatNumber("totamount", ""), "");
}

// A plain decimal is padded or rounded by its own digits, however many: through a
// double, whose 15 digits a long number exceeds, "1234567890123456.7" came back "…56.80".
// Any other form of number is still read as one.
TEST_F(FormatNumber, APlainDecimalIsPaddedOrRoundedHalfToEvenByItsDigits) {
    struct Case {
        int width, dec;
        const char* in;
        const char* out;
    } cases[] = {
        {18, 2, "1234567890123456.7", "1234567890123456.70"},
        {18, 2, "-1234567890123456.1", "-1234567890123456.10"},
        {18, 2, "1234567890123456.785", "1234567890123456.78"},
        {18, 2, "1234567890123456.775", "1234567890123456.78"},
        {18, 2, "1234567890123456.7851", "1234567890123456.79"},
        {18, 2, "9999999999999999.995", "10000000000000000.00"},
        {18, 2, "-9999999999999999.999", "-10000000000000000.00"},
        {12, 2, "4.35", "4.35"},
        {12, 1, "4.35", "4.4"},
        {12, 1, "4.25", "4.2"},
        {12, 2, "007.5", "7.50"},
        {12, 2, "-0.001", "0.00"},
        {12, 2, "0.005", "0.00"},
        {12, 2, "0.015", "0.02"},
        {10, 5, "12345.6789012", "12345.67890"},
        {10, 5, "0.5", "0.50000"},
        {12, 2, "1,234,567,890.125", "1234567890.12"},
    };
    pFld f = s->sd->GetField("totamount");
    for (const Case& c : cases) {
        f->Width = c.width;
        f->Dec = f->CurDec = c.dec;
        EXPECT_EQ(s->v->FormatNumber(f, c.in), c.out) << c.in << " in " << c.width << "," << c.dec;
    }
}

// A selection answered with "++ <field>" is the sum of the tax rows' formulas; the
// breakup, each code with its amount, goes to the named field of the row.
TEST(TValidateTaxBreakup, AnAcceptQueryAnsweringPlusPlusGivesTheTotalAndTheBreakup) {
    ValidateSession s;
    s.Exec(
        "create table taxes (label varchar(30), taxcode varchar(10), basicamount numeric(12,2), "
        "rate numeric(6,2), formula varchar(60))");
    s.Exec(
        "insert into taxes values ('++ item', 'cgst', 200, 9, 'basicamount*rate/100'),"
        " ('++ item', 'sgst', 200, 5, 'basicamount*rate/100')");
    pFld amount =
        s.WithQuery("amount", "select label, taxcode, basicamount, rate, formula from taxes order by taxcode");
    amount->Tablename = "sorderdtl";
    s.v->EnterAcceptField(1, true);
    EXPECT_EQ(s.Value(), "28");
    EXPECT_EQ(s.sd->GetFieldValue("amount", 1), "28");
    EXPECT_EQ(s.sd->GetFieldValue("item", 1), "cgst,18,sgst,10");
}

}  // namespace
}  // namespace kv
