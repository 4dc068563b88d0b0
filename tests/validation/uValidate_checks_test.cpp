/*
 * Runs values through the checks of a validation session and compares the pass or fail answer with
 * the text the session leaves in ErrorStr. One session serves the whole suite: SetUp resets the
 * header field, but of the grid field just the caption and the mandatory flag, while frames,
 * evaluator variables, session flags and database tables carry over from test to test. A test that
 * changes one of these has to undo whatever a later test could trip over. The last tests leave the
 * field checks aside and call the pick-list filter routines directly, reading the resulting SQL
 * text or the rows left in the dataset.
 */
#include <gtest/gtest.h>

#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::ValidateSession;

// The two pointers are easy to mix up: qty is the header field named "totamount", and line is the
// grid field named "qty". Check() reaches the header field; the grid field is checked by calling
// s->Check("qty", ...) directly.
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
        // The reset above wiped the name, and Check() passes it on to find the field, so it has to
        // be set again first.
        qty->FieldName = "totamount";
        qty->Caption = "Qty";
        qty->DataType = "n";
        qty->FrameNo = 1;
        // True means that a blank is allowed; tests of mandatory values switch it off.
        qty->Empty = true;
        line = s->sd->GetField("qty");
        // This field is not reset as a whole, so a test that sets another member, such as Hint,
        // has to clear it itself.
        line->Caption = "Qty";
        line->Empty = false;
        s->v->ErrorStr.clear();
    }
    bool Check(const std::string& value, int row = 1) { return s->Check(qty->FieldName, value, row); }
    // The number returned is what a field keeps in ValExprn to refer to its prepared expression.
    int Prepared(const std::string& expression) { return s->v->Parser->Prepare(expression); }

    static ValidateSession* s;
    pFld qty = nullptr, line = nullptr;
};
ValidateSession* CheckField::s = nullptr;

TEST_F(CheckField, MessagesNameTheFieldAndInAGridItsRow) {
    qty->Empty = false;
    // For a numeric field zero counts as empty, so a mandatory quantity of "0" is refused like a
    // blank one.
    EXPECT_FALSE(Check("0"));
    EXPECT_EQ(s->v->ErrorStr, "Qty cannot be left empty.");
    EXPECT_FALSE(s->Check("qty", "", 3));
    EXPECT_EQ(s->v->ErrorStr, "Qty Row 3  cannot be left empty.");

    // A grid's message variable replaces the text; "--" marks the row for deletion.
    s->v->Parser->RegisterVar("OnEmpty_qty", 'c', "--must be given");
    // The zero fails as empty, the leading "--" is cut from the text, and DeleteRowOnError carries
    // the mark instead.
    EXPECT_FALSE(s->Check("qty", "0", 2));
    EXPECT_EQ(s->v->ErrorStr, "Qty Row 2  must be given");
    EXPECT_TRUE(s->v->DeleteRowOnError);
    // An empty variable counts as none, so the grid checks below, and those of later tests on this
    // session, get the standard text again.
    s->v->Parser->RegisterVar("OnEmpty_qty", 'c', "");

    // "XX-1" does not begin with "SO-" and fails; in "SO-1" the "*" stands for the 1.
    qty->Pattern = "SO-*";
    qty->DataType = "c";
    EXPECT_FALSE(Check("XX-1"));
    EXPECT_EQ(s->v->ErrorStr, "The value in Qty should be in this format SO-*");
    EXPECT_TRUE(Check("SO-1"));

    // A caption's "~" is a blank; without a caption the hint names the field as it is.
    line->Caption = "Ordered~qty";
    EXPECT_FALSE(s->Check("qty", "", 12));
    EXPECT_EQ(s->v->ErrorStr, "Ordered qty Row 12  cannot be left empty.");
    line->Caption.clear();
    line->Hint = "Units~ordered";
    EXPECT_FALSE(s->Check("qty", "", 4));
    EXPECT_EQ(s->v->ErrorStr, "Units~ordered Row 4  cannot be left empty.");
    line->Hint.clear();
}

// The width counts the digits of a number as given, in every form a number may take
// (12 digits of which 3 decimals).
TEST_F(CheckField, TheWidthCountsTheDigitsOfANumberInEveryForm) {
    // With blanks allowed, "0.000" and "-0" are not stopped as empty and show that a zero fits the
    // width.
    line->Empty = true;
    const struct {
        const char* value;
        const char* message;  // "": the value passes
    } cases[] = {
        {".0001", "Qty Row 1  : value exceeds defined width"},
        {".00001", ""},
        {"0.0001234", "Qty Row 1  : value exceeds defined width"},
        {"-.001", "Qty Row 1  cannot be negative"},
        {"+5", ""},
        {"1.2000", ""},
        {"999999999.9999", "Qty Row 1  : value exceeds defined width"},
        {"0999999999.999", ""},
        {"1234567890123456", "Qty Row 1  : value exceeds defined width"},
        {"123456789012.000", ""},
        {"1234567890123.0", "Qty Row 1  : value exceeds defined width"},
        {"0.000", ""},
        {"000000000.0001", "Qty Row 1  : value exceeds defined width"},
        {"1,234.5678", "Qty Row 1  : value exceeds defined width"},
        {" 12.5 ", ""},
        {"-0", ""},
        {"5.", ""},
        {"0.00000000000000012", "Qty Row 1  : value exceeds defined width"},
        {"12345678901234.5", "Qty Row 1  : value exceeds defined width"},
    };
    // Two neighbours show the counting: "123456789012.000" drops its trailing zeros and passes
    // with 12 digits, while "1234567890123.0" still has 13 and fails. ErrorStr is not cleared
    // between the cases, so the text is compared after a failed check alone.
    for (const auto& c : cases) {
        const bool passed = s->Check("qty", c.value, 1);
        EXPECT_EQ(passed, std::string(c.message).empty()) << c.value;
        if (!passed) EXPECT_EQ(s->v->ErrorStr, c.message) << c.value;
    }
    line->Empty = false;
}

// A pop grid's field names the parent row the evaluator holds as the checks begin, and
// its own row among the pop rows, for the fast checks and the others alike.
TEST_F(CheckField, APopGridsMessageNamesTheParentRowHeldWhenTheChecksBegin) {
    s->sd->frames[1]->Popup = true;
    s->v->ActualRowNo = 2;
    s->v->Parser->RegisterVar("activeprow", 'n', "3");
    // The row passed in is 5, yet the message shows 3 from activeprow and 2 from ActualRowNo, so
    // both have to be set before the check starts.
    EXPECT_FALSE(s->Check("qty", "", 5));
    EXPECT_EQ(s->v->ErrorStr, "Qty Parent Row 3, Popgrid Row 2  cannot be left empty.");
    // KestoPrepareField is given no value, so the blank has to be stored in row 5 first.
    s->sd->SetFieldValue("qty", 5, "", "", 0, 0, 0);
    s->v->ErrorStr.clear();
    EXPECT_FALSE(s->v->KestoPrepareField("qty", 5));
    EXPECT_EQ(s->v->ErrorStr, "Qty Parent Row 3, Popgrid Row 2  cannot be left empty.");
    // The frame and the row number belong to the shared session; left as they are, later grid
    // messages would name a parent row.
    s->sd->frames[1]->Popup = false;
    s->v->ActualRowNo = 0;
}

// Blank, "null" in any case, and for a date the empty mask count as no value.
TEST_F(CheckField, AMandatoryValueIsMissingWhenBlankNullOrAnEmptyDate) {
    // With "/" as separator the mask is "/  /". The two blanks matter: "//" is taken as a value,
    // and so is the mask itself in a character field.
    const std::string sep(1, s->gf().ShortDateFormat.DateSeparator), mask = sep + "  " + sep;
    struct Case {
        const char* type;
        std::string value;
        bool missing;
    } cases[] = {
        {"c", "", true},         {"c", "   ", true},  {"c", "null", true},    {"c", " NuLL\t", true},
        {"c", "nulls", false},   {"c", "x", false},   {"c", " abcde", false}, {"c", "abcde", false},
        {"d", mask, true},       {"D", mask, true},   {"d", " " + mask, true}, {"c", mask, false},
        {"d", sep + sep, false},
    };
    qty->Empty = false;
    for (const Case& c : cases) {
        qty->DataType = c.type;
        // Cases that pass expect an empty text, which a message left by the case before would
        // spoil.
        s->v->ErrorStr.clear();
        EXPECT_EQ(Check(c.value), !c.missing) << c.type << " [" << c.value << "]";
        EXPECT_EQ(s->v->ErrorStr, c.missing ? "Qty cannot be left empty." : "") << c.type << " [" << c.value << "]";
    }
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
        // Braces make a literal, so the expression returns the answer text as it stands. "t"
        // passes and "f" fails in either case of letter; a leading "_" passes with a warning, a
        // leading "--" fails and marks the row, and other text fails and is put behind the
        // caption.
        qty->ValExprn = Prepared("{" + std::string(c.answer) + "}");
        EXPECT_EQ(Check("5"), c.passes) << c.answer;
        EXPECT_EQ(s->v->IsError, c.isError) << c.answer;
        EXPECT_EQ(s->v->DeleteRowOnError, c.deleteRow) << c.answer;
        // A warning does not go to ErrorStr: "_check the rate" leaves "Qty check the rate" in
        // WarningMsg, with IsError false.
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
        // Counted as the number is written back: without sign, leading and trailing
        // zeros, and with an exponent from 0.00001 down; past 15 significant digits by
        // the number's own digits, never rounded nor in exponent form.
        {5, 2, "0012.50", true},  {5, 0, "+12.", true},     {5, 2, "-0.000", true},  {5, 2, ".5", true},
        {5, 3, "0.0001", false},  {5, 2, "0.00001", true},  {3, 2, "1000", false},
        {16, 2, "123456789012345.6", true},                 {16, 2, "1234567890123456", true},
        {18, 0, "999999999999999999", true},                {18, 0, "1000000000000000000", false},
        {16, 2, "1234567890123456.123", false},
    };
    qty->Tablename = "sorder";
    for (const Case& c : cases) {
        // Width limits the digits before the point, and the decimals come on top: "12345.67" fits
        // 5 and 2 although it has seven digits, "123456" does not, and "1.234" fails by its third
        // decimal.
        qty->Width = c.width;
        qty->Dec = qty->CurDec = c.dec;
        EXPECT_EQ(Check(c.value), c.fits) << c.value << " in width " << c.width << "," << c.dec;
        if (!c.fits) {
            EXPECT_EQ(s->v->ErrorStr, "Qty : value exceeds defined width");
        }
    }
    qty->Width = 6;
    qty->DataType = "c";
    // The six letters take twelve bytes in UTF-8 and still fit a width of 6.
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
    // The value breaks both rules, being negative and five digits long in a width of 3; the width
    // text replaces the one about the sign.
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
    // The comparison ignores case, so "acme" finds 'Acme'.
    EXPECT_TRUE(s->Check("customer", "acme"));
    EXPECT_FALSE(s->Check("customer", "X9"));
    EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"X9\" in Customer");
    // The value is now split at its commas and each part looked up by itself, in whatever order
    // they come; the message quotes the part that failed, not the whole value.
    customer->CommaSelection = true;
    EXPECT_FALSE(s->Check("customer", "Bolt,X9,Acme"));
    EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"X9\" in Customer");
    EXPECT_TRUE(s->Check("customer", "Bolt,acme"));
}

TEST_F(CheckField, NothingIsCheckedWhileLoadingOrWithValidationOff) {
    qty->Empty = false;
    // A mandatory blank would fail otherwise, so passing shows that the check was skipped. Both
    // flags are put back for the tests that follow.
    s->v->Loading = true;
    EXPECT_TRUE(Check(""));
    s->v->Loading = false;
    s->v->Validation = false;
    EXPECT_TRUE(Check(""));
    s->v->Validation = true;
}

// The pick-list filter: each macro becomes a condition on the bound value, joined with
// " where " or " and " by what stands between it and the macro before it.
TEST_F(CheckField, ThePickListFilterJoinsEachMacroByTheTextBeforeIt) {
    // Each entry serves one macro, in order. The text before the first macro already has a
    // "where", so its condition joins with "and"; between the two macros there is none, so the
    // second starts its own "where". Of "name,code" the filter uses name.
    TStringList cols;
    cols.Add("name,code");
    cols.Add("city");
    std::string sql;
    s->v->ApplyDynamicFilter("select * from c where grp = 1 {dynamicfilter} union select * from d {dynamicfilter}",
                             "Oslo", sql, 1, cols);
    EXPECT_EQ(sql,
              "select * from c where grp = 1  and lower(name)=lower( :kvp_dynamicfilter ) union select * "
              "from d  where lower(city)=lower( :kvp_dynamicfilter )");
    EXPECT_EQ(s->v->Parser->GetVarValue("kvp_dynamicfilter"), "Oslo");
    // Without a macro the text comes back unchanged.
    s->v->ApplyDynamicFilter("select * from c", "Oslo", sql, 1, cols);
    EXPECT_EQ(sql, "select * from c");

    std::string escaped;
    // The colon behind the unclosed third quote is doubled; one inside a closed pair, or after
    // such a pair, stays single.
    s->v->EscapeFilterColons("say \"a:b\" then \"c:d", escaped);
    EXPECT_EQ(escaped, "say \"a:b\" then \"c::d");
    s->v->EscapeFilterColons("\"a:b\" c:d", escaped);
    EXPECT_EQ(escaped, "\"a:b\" c:d");
}

TEST_F(CheckField, FilterColumnsKeepTheRowsThatMeetEveryCondition) {
    s->Exec("create table parties (custname varchar(30), code varchar(5), since date, credit int)");
    s->Exec(
        "insert into parties values ('xabcx', 'A', '2020-01-01', 5), ('ABC', 'B', '2021-06-30', 9),"
        " ('zabc', 'C', '2022-01-01', 7), ('abcd', 'B', '2019-05-05', 1)");
    pFld f = s->WithQuery("customer", "select custname, code, since, credit from parties order by custname");
    f->QSelect->open();
    // An entry joins an operator, a column and a type; the value comes from the evaluator variable
    // named like the column. "contains" lowers the value and wraps it in "%", while "in" just adds
    // parentheses, so its variable must bring its own quotes.
    f->FilterCols.Add("ldscontains_custname=c");
    f->FilterCols.Add("ldsin_code=c");
    f->FilterCols.Add("ldsgt_credit=n");
    s->v->Parser->RegisterVar("custname", 'c', "Abc");
    s->v->Parser->RegisterVar("code", 'c', "'A','B'");
    s->v->Parser->RegisterVar("credit", 'n', "2");
    s->v->ApplyFilterCols(f, f->QSelect.get(), 1);
    EXPECT_NE(s->Trace().find("Filter : custname like '%abc%' and code in ('A','B') and credit > 2"),
              std::string::npos);
    std::vector<std::string> kept;
    for (f->QSelect->first(); !f->QSelect->eof(); f->QSelect->next())
        kept.push_back(f->QSelect->fieldbyname("custname")->value);
    // 'ABC' is lost because the column is not lowered as the value is, 'zabc' because of its code
    // C, and 'abcd' because its credit of 1 is not above 2.
    EXPECT_EQ(kept, std::vector<std::string>{"xabcx"});

    // Conditions are joined with "and", so the old ones have to go before the date is tried alone.
    f->FilterCols.Clear();
    f->FilterCols.Add("ldsto_since=d");
    s->v->Parser->RegisterVar("since", 'd', "");  // compares with the dummy date
    s->v->ApplyFilterCols(f, f->QSelect.get(), 1);
    EXPECT_NE(s->Trace().find("Filter : since <= '" + s->gf().DummyDate + "'"), std::string::npos);
}

}  // namespace
}  // namespace kv
