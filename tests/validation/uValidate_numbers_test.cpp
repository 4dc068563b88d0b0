#include <random>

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

// FormatNumber pads a plain decimal's decimals with zeros without reading the number
// where the reading, rounding and writing of it would give the same digits; every form
// that reading could change is left to it.
TEST_F(FormatNumber, DecimalsArePaddedOnlyWhereReadingTheNumberGivesTheSameDigits) {
    TValidate& v = *s->v;
    std::vector<std::string> texts = {"12.5",  "0.5",   "-0.5",  "-12.5", "0.05",   "0.001", "1.1",
                                      "0.1",   "-9.9",  "4.35",  "0.0",   "-0.0",   "007.5", "00.5",
                                      "+5.5",  ".5",    "5.",    "1.5e3", " 12.5",  "12.5 ", "1,234.5",
                                      "12..5", "1-2.5", "-",     "",      "999999999999.5"};
    // Plain decimals of every length up to 17 digits, some of them past what a double holds.
    std::mt19937_64 random(126);
    for (int i = 0; i < 3000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int whole = static_cast<int>(random() % 16), decimals = 1 + static_cast<int>(random() % 8);
        text += whole == 0 ? '0' : char('1' + random() % 9);
        for (int k = 1; k < whole; ++k) text += char('0' + random() % 10);
        text += '.';
        for (int k = 0; k < decimals; ++k) text += char('0' + random() % 10);
        texts.push_back(text);
    }
    int padded = 0;
    for (const std::string& text : texts)
        for (const int width : {1, 4, 12, 15, 18})
            for (const int dec : {1, 2, 3, 6, 9}) {
                if (!TValidateTestAccess::FixedTextPads(v, text, width, dec)) continue;
                ++padded;
                const std::size_t decimals = text.size() - text.find('.') - 1;
                EXPECT_EQ(TValidateTestAccess::FixedText(v, text, width, dec),
                          text + std::string(static_cast<std::size_t>(dec) - decimals, '0'))
                    << text << " in width " << width << "," << dec;
            }
    EXPECT_GT(padded, 3000);
    for (const char* text : {"0.0", "-0.0", "007.5", "00.5", "+5.5", ".5", "5.", "1.5e3", " 12.5", "12..5"})
        EXPECT_FALSE(TValidateTestAccess::FixedTextPads(v, text, 15, 3)) << text;
    EXPECT_FALSE(TValidateTestAccess::FixedTextPads(v, "123.45", 4, 3));          // width
    EXPECT_FALSE(TValidateTestAccess::FixedTextPads(v, "1234567890123.5", 18, 3));  // a double's digits
    EXPECT_FALSE(TValidateTestAccess::FixedTextPads(v, "12.3456", 15, 3));         // rounded, not padded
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
