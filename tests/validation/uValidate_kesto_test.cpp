#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::ValidateSession;

// The sales order held in its structure definition, as the fast import holds it: a
// header (docno no-duplicate, customer selected from a query) and lines item, qty,
// rate and the calculated amount, every one of them mandatory.
class FastImport : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& sql : test::SplitStatements(test::kSorderTables)) s.Exec(sql);
        s.Exec("create table customers (customername varchar(60))");
        s.Exec("insert into customers values ('Acme'), ('Bolt')");
        F("totamount")->ModeofEntry = "";  // its total() reads the lines through the engine's binding
        F("amount")->Exprn = s.v->Parser->Prepare("qty*rate");
        // The definition marks a mandatory caption with "*".
        for (const auto& f : s.sd->flds) f->Caption = StringReplace(f->Caption, "*", "");
        F("qty")->Caption = "Qty";
        pFld customer = F("customer");
        customer->FromList = false;
        customer->searchcol = 0;
        s.sd->frames[1]->caption = "Items";
        s.v->BindEntryProcedures();
        validDate = DateTimeToStr(EncodeDate(2026, 3, 14), s.gf().FormatSettings);
    }

    pFld F(const std::string& name) { return s.sd->GetField(name); }
    void Hold(const std::string& name, int row, const std::string& value) {
        s.sd->SetFieldValue(name, row, value, "", 0, 0, 0);
    }
    std::string Held(const std::string& name, int row = 1) { return s.sd->GetFieldValue(name, row); }
    bool Prepare(const std::string& name, int row = 1) {
        s.v->KestoRegRow(F(name)->FrameNo, row);
        return s.v->KestoPrepareField(F(name), row);
    }
    // A header that passes and the lines given as {item, qty, rate}.
    void HoldOrder(const std::vector<std::vector<std::string>>& lines) {
        s.sd->ClearList();
        Hold("docno", 1, "SO-1");
        Hold("docdate", 1, validDate);
        Hold("customer", 1, "Acme");
        Hold("status", 1, "Open");
        for (std::size_t r = 0; r < lines.size(); ++r) {
            const int row = static_cast<int>(r) + 1;
            Hold("item", row, lines[r][0]);
            Hold("qty", row, lines[r][1]);
            Hold("rate", row, lines[r][2]);
            Hold("amount", row, "");
        }
    }

    // A value's verdict: whether its field passes, the message and the value then held.
    struct Verdict {
        const char* value;
        bool passes;
        const char* message;
        const char* held;
    };
    // Each value given to the field by `give`, then prepared and checked.
    void ExpectVerdicts(const std::string& field, const std::vector<Verdict>& verdicts,
                        const std::function<void(const char* value)>& give) {
        for (const Verdict& v : verdicts) {
            give(v.value);
            EXPECT_EQ(Prepare(field), v.passes) << v.value;
            EXPECT_EQ(s.v->ErrorStr, v.message) << v.value;
            EXPECT_EQ(Held(field), v.held) << v.value;
        }
    }

    ValidateSession s;
    std::string validDate;
};

TEST_F(FastImport, ValuesTheScriptCouldNotWriteFailTheFieldAndAreReplaced) {
    const std::string wide(35, 'x');
    struct Case {
        const char* field;
        std::string value;
        bool passes;
        std::string message, held;
    } cases[] = {
        {"qty", "12a", false, "12a is invalid number.", "0"},
        {"qty", "1.2.3", false, "1.2.3 is invalid number.", "0"},
        {"qty", "1,234.50", true, "", "1234.500"},
        {"qty", "", false, "Qty Row 1  cannot be left empty.", "0.000"},
        {"qty", "-0.0", false, "Qty Row 1  cannot be left empty.", "0.000"},
        {"qty", "-2.5", false, "Qty Row 1  cannot be negative", "-2.500"},
        {"qty", "-0.001", false, "Qty Row 1  cannot be negative", "-0.001"},
        {"qty", "0.001", true, "", "0.001"},
        {"docdate", "not a date", false, "not a date is invalid date.", ""},
        {"docdate", validDate, true, "", validDate},
        {"item", wide, false, "Item Row 1  : value exceeds defined width. Actual Data : " + wide, wide.substr(0, 30)},
    };
    for (const Case& c : cases) {
        Hold(c.field, 1, c.value);
        EXPECT_EQ(Prepare(c.field), c.passes) << c.value;
        EXPECT_EQ(s.v->ErrorStr, c.message) << c.value;
        EXPECT_EQ(Held(c.field), c.held) << c.value;
        EXPECT_EQ(s.v->error_fieldname, c.field);
        EXPECT_EQ(s.v->error_value, c.value);
    }
}

// A number fits its column when its whole digits leave room for the decimals: qty has
// 12 digits of which 3 are decimals, rate 12 of which 2.
TEST_F(FastImport, ANumberFitsItsColumnUpToTheWholeDigitsTheDecimalsLeave) {
    struct Case {
        const char* field;
        const char* value;
        bool passes;
    } cases[] = {
        {"qty", "999999999.999", true},   {"qty", "0000999999999", true},  {"qty", "0.001", true},
        {"qty", "1000000000", false},     {"qty", "-1000000000", false},   {"rate", "9999999999.99", true},
        {"rate", "-9999999999.99", true}, {"rate", "10000000000", false},  {"rate", "1,000,000,000.5", true},
    };
    for (const Case& c : cases) {
        Hold(c.field, 1, c.value);
        EXPECT_EQ(Prepare(c.field), c.passes) << c.field << " " << c.value;
        EXPECT_EQ(s.v->ErrorStr.find("value exceeds defined width") != std::string::npos, !c.passes)
            << c.field << " " << c.value << ": " << s.v->ErrorStr;
        EXPECT_EQ(s.sd->IsFieldNull(*F(c.field), 1), !c.passes) << c.field << " " << c.value;
    }
}

// Texts at the edges of a plain number (a sign, a point without digits on one side,
// blanks, an exponent, thousands separators, zeros in every form, a long text) take the
// verdict, message and held value they always took, plain or not, padded by the
// formatting within a plain number's length or beyond it.
TEST_F(FastImport, EveryFormOfANumberKeepsItsVerdict) {
    ExpectVerdicts("qty",
                   {
                       {"5", true, "", "5.000"},
                       {"+5", false, "+5 is invalid number.", "0"},
                       {".5", true, "", "0.500"},
                       {"5.", true, "", "5.000"},
                       {"-5.", false, "Qty Row 1  cannot be negative", "-5.000"},
                       {"-.5", false, "Qty Row 1  cannot be negative", "-0.500"},
                       {"-", false, "- is invalid number.", "0"},
                       {"-.", false, "-. is invalid number.", "0"},
                       {".", false, ". is invalid number.", "0"},
                       {"--1", false, "--1 is invalid number.", "0"},
                       {"1..2", false, "1..2 is invalid number.", "0"},
                       {"1.2.", false, "1.2. is invalid number.", "0"},
                       {"00", false, "Qty Row 1  cannot be left empty.", "00.000"},
                       {"-0", false, "Qty Row 1  cannot be left empty.", "-0.000"},
                       {"-000.000", false, "Qty Row 1  cannot be left empty.", "-000.000"},
                       {"0.0000", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"000.001", true, "", "000.001"},
                       {"-00.010", false, "Qty Row 1  cannot be negative", "-00.010"},
                       {" 7 ", true, "", "7.000"},
                       {"7 ", true, "", "7.000"},
                       {" 7", true, "", "7.000"},
                       {"1e3", false, "1e3 is invalid number.", "0"},
                       {"1E3", false, "1E3 is invalid number.", "0"},
                       {"1,234", true, "", "1234.000"},
                       {"-1,234.5", false, "Qty Row 1  cannot be negative", "-1234.500"},
                       // Thousands separators only where a grouping puts them.
                       {",5", false, ",5 is invalid number.", "0"},
                       {"5,", false, "5, is invalid number.", "0"},
                       {"12,50", false, "12,50 is invalid number.", "0"},
                       {"1,00,000", true, "", "100000.000"},
                       {"0x10", false, "0x10 is invalid number.", "0"},
                       {"12345678.9999", true, "", "12345679.000"},
                       {"123456789.1", true, "", "123456789.100"},
                       {"-123456789", false, "Qty Row 1  cannot be negative", "-123456789.000"},
                       {"1\xC2\xB2", false, "1\xC2\xB2 is invalid number.", "0"},
                       {"1234567890123456789012345678901", false,
                        "Qty Row 1  : value exceeds defined width. Actual Data : "
                        "1234567890123456789012345678901", ""},
                       {"123456789012345678901234567890", false,
                        "Qty Row 1  : value exceeds defined width. Actual Data : "
                        "123456789012345678901234567890", ""},
                       {"-0.0000000000000000000000000001", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"0.0000000000000000000000000001", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"0", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"-5", false, "Qty Row 1  cannot be negative", "-5.000"},
                       {"-5.1", false, "Qty Row 1  cannot be negative", "-5.100"},
                       {"0.00", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"-0.01", false, "Qty Row 1  cannot be negative", "-0.010"},
                       {"12345678901234567890123456", false,
                        "Qty Row 1  : value exceeds defined width. Actual Data : "
                        "12345678901234567890123456", ""},
                       {"1234567890123456789012345678", false,
                        "Qty Row 1  : value exceeds defined width. Actual Data : "
                        "1234567890123456789012345678", ""},
                       {"-123456789012345678901234567", false,
                        "Qty Row 1  : value exceeds defined width. Actual Data : "
                        "-123456789012345678901234567", ""},
                       {"-0000000000000000000000000000", false, "Qty Row 1  cannot be left empty.",
                        "-0000000000000000000000000000.000"},
                       {"00000000000000000000000000.1", true, "", "0.100"},
                       {".0001", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {".00001", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"0.0001234", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"1.2000", true, "", "1.200"},
                       {"1.23400000", true, "", "1.234"},
                       {"999999999.9990", true, "", "999999999.999"},
                       {"1234567890123456", false,
                        "Qty Row 1  : value exceeds defined width. Actual Data : "
                        "1234567890123456", ""},
                       {"000000000000000001.5", true, "", "1.500"},
                       {"-.001", false, "Qty Row 1  cannot be negative", "-.001"},
                       {"9999999999999.9", false,
                        "Qty Row 1  : value exceeds defined width. Actual Data : "
                        "9999999999999.9", ""},
                       {"0.000", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"000000000.0001", false, "Qty Row 1  cannot be left empty.", "0.000"},
                       {"123456789.0001000", true, "", "123456789.000"},
                   },
                   [&](const char* value) { Hold("qty", 1, value); });
}

// A computed amount (width 15, 2 decimals) too large to round to its decimals fails its
// own field, written in full (not cut from an exponent form), never the whole import.
// A computed text of any form (an expression giving it as it stands) is formatted and
// checked as it always was, plain or not, but for an exponent form, which is written in
// plain digits first.
TEST_F(FastImport, EveryFormOfAComputedNumberKeepsItsVerdict) {
    ExpectVerdicts("amount",
                   {
                       {"12.5", true, "", "12.50"},
                       {"-0", false, "Amount Row 1  cannot be left empty.", "-0.00"},
                       {"000.100", true, "", "0.10"},
                       {"-5", true, "", "-5.00"},
                       {"1,234.5", true, "", "1234.50"},
                       {"+5", false, "+5.00 is invalid number.", "0"},
                       {".5", true, "", "0.50"},
                       {"5.", true, "", "5.00"},
                       {" 7", true, "", " 7.00"},
                       {"1e3", true, "", "1000.00"},
                       {"-2.5E-1", true, "", "-0.25"},
                       {"abc", false, "abc is invalid number.", "0"},
                       {"1.005", true, "", "1.00"},
                       {"123456789012345678901234567890", false,
                        "Amount Row 1  : value exceeds defined width. Actual Data : "
                        "123456789012345678901234567890.00", ""},
                       {"1234567890123456789012345678901", false,
                        "Amount Row 1  : value exceeds defined width. Actual Data : "
                        "1234567890123456789012345678901.00", ""},
                   },
                   [&](const char* value) {
                       HoldOrder({{"pen", "1", "1"}});
                       F("amount")->Exprn = s.v->Parser->Prepare(std::string("{") + value + "}");
                   });
}

TEST_F(FastImport, AComputedNumberTooLargeToRoundFailsItsFieldInFull) {
    HoldOrder({{"pen", "99999999.999", "99999999999.99"}});
    bool passed = true;
    EXPECT_NO_THROW(passed = Prepare("amount"));
    EXPECT_FALSE(passed);
    EXPECT_EQ(s.v->ErrorStr, "Amount Row 1  : value exceeds defined width. Actual Data : 9999999999899000000.00");
    EXPECT_TRUE(s.sd->IsFieldNull(*F("amount"), 1));
}

TEST_F(FastImport, APlaceholderWordIsNeitherComputedNorChecked) {
    Hold("qty", 1, "2");
    Hold("rate", 1, "3");
    Hold("amount", 1, "SourceRecordId");
    Hold("docno", 1, "primaryRECORDID");
    EXPECT_TRUE(Prepare("amount"));
    EXPECT_TRUE(Prepare("docno"));
    EXPECT_EQ(Held("amount"), "SourceRecordId");
    EXPECT_EQ(Held("docno"), "primaryRECORDID");
}

// The entry procedures report a value they cannot take in ErrorStr; the field fails
// with it, and a field that passes afterwards leaves no error behind.
TEST(FastImportEntry, AnEntryProceduresRefusalFailsTheFieldAndAPassingFieldLeavesNoError) {
    struct Case {
        const char* field;
        const char* value;
        std::function<void(ValidateSession&)> arrange;
        std::string message;
    } cases[] = {
        {"customer", "Acme",
         [](ValidateSession& t) {
             t.sd->GetField("customer")->FromList = false;
             t.sd->GetField("customer")->QSelect.reset();
         },
         "SQL not defined for field Customer"},
        {"status", "Open",
         [](ValidateSession& t) {
             t.sd->GetField("status")->ModeofEntry = "fill";
             t.sd->GetField("status")->LinkField = "nosuchfield";
         },
         "Unable to find LinkField for Status"},
        {"customer", "X9",
         [](ValidateSession& t) {
             t.Exec("create table customers (customername varchar(60))");
             t.sd->GetField("customer")->searchcol = 0;
             t.sd->GetField("customer")->QSelect->open();
         },
         "Invalid selection \"X9\" in Customer"},
        {"docno", "",
         [](ValidateSession& t) {
             t.sd->GetField("docno")->ModeofEntry = "autogenerate";
             t.store.dbm->StartTransaction(t.store.dbm->Connection->ConnectionName);
         },
         "Automatic number could not be generated for Order No: a database transaction is already open; the "
         "number is taken in a transaction of its own"},
    };
    for (const Case& c : cases) {
        ValidateSession t;
        for (const auto& f : t.sd->flds) f->Caption = StringReplace(f->Caption, "*", "");
        c.arrange(t);
        t.v->BindEntryProcedures();
        auto prepare = [&](const char* field, const char* value) {
            t.sd->SetFieldValue(field, 1, value, "", 0, 0, 0);
            return t.v->KestoPrepareField(t.sd->GetField(field), 1);
        };
        EXPECT_FALSE(prepare(c.field, c.value)) << c.message;
        EXPECT_EQ(t.v->ErrorStr, c.message);
        EXPECT_TRUE(prepare("item", "Pen"));
        EXPECT_EQ(t.v->ErrorStr, "") << c.message;
    }
}

TEST_F(FastImport, ASelectionNotInTheListFailsAndIsHeldAsInvalidItem) {
    Hold("customer", 1, "X9");
    EXPECT_FALSE(Prepare("customer"));
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"X9\" in Customer");
    EXPECT_EQ(Held("customer"), "Invalid item");

    F("customer")->CommaSelection = true;
    Hold("customer", 1, "bolt,acme");
    EXPECT_TRUE(Prepare("customer"));
    Hold("customer", 1, "Bolt,X8,Acme");
    EXPECT_FALSE(Prepare("customer"));
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"X8\" in Customer");
    EXPECT_EQ(Held("customer"), "Invalid item");
}

TEST_F(FastImport, NoDuplicateValuesAreLookedUpInTheGridTheTableAndTheJobsKeptValues) {
    F("item")->NoDuplicate = true;
    Hold("item", 1, "Pen");
    Hold("item", 2, " pen ");
    EXPECT_FALSE(Prepare("item", 2));
    EXPECT_EQ(s.v->ErrorStr, "Duplicate values are not allowed in Item Row 2 ");

    s.Exec("insert into sorder (sorderid, docno) values (1, 'A-1')");
    Hold("docno", 1, "a-1 ");
    EXPECT_FALSE(Prepare("docno"));
    EXPECT_EQ(s.v->ErrorStr, "Duplicate values are not allowed in Order No");

    // The workers' scripts reach the database only at the end: the job's kept values
    // stand in for the rows of the file taken before.
    TJobUniqueValues job;
    s.v->JobUniqueValues = &job;
    Hold("docno", 1, "B-7");
    EXPECT_TRUE(Prepare("docno"));
    EXPECT_EQ(s.v->KestoKeepUniqueValues(), "");
    s.sd->ClearList();
    Hold("docno", 1, " b-7");
    EXPECT_FALSE(Prepare("docno"));
    EXPECT_EQ(s.v->ErrorStr, "Duplicate values are not allowed in Order No");
    EXPECT_EQ(s.v->KestoKeepUniqueValues(), "Duplicate values are not allowed in Order No");

    // A stored record being updated does not count against itself.
    s.sd->ClearList();
    s.sd->Loading = true;
    s.sd->SetFieldValue("docno", 1, "C-1", "C-1", 0, 0, 501);
    s.sd->Loading = false;
    EXPECT_EQ(s.v->KestoKeepUniqueValues(), "");
    EXPECT_TRUE(Prepare("docno"));
    s.sd->ClearList();
    Hold("docno", 1, "c-1");
    EXPECT_FALSE(Prepare("docno"));

    // Drawn numbers, fields without a table and long texts are not compared.
    s.v->fld = F("docno");
    s.Value() = "b-7";
    F("docno")->ModeofEntry = "autogenerate";
    EXPECT_FALSE(s.v->KestoCheckDuplicate(1));
    s.st->NoAutoGenStr = ";docno;";
    EXPECT_TRUE(s.v->KestoCheckDuplicate(1));
    F("docno")->DataType = "t";
    EXPECT_FALSE(s.v->KestoCheckDuplicate(1));
    F("docno")->DataType = "c";
    F("docno")->Tablename.clear();
    EXPECT_FALSE(s.v->KestoCheckDuplicate(1));
}

// The import looks a batch's texts up at once; what it found answers a new record's
// check without a query, and a text it did not look up is still looked up.
TEST_F(FastImport, ALookUpMadeAheadForTheBatchAnswersANewRecordsCheck) {
    s.Exec("insert into sorder (sorderid, docno) values (1, 'A-1')");
    const std::unordered_map<std::string, bool> ahead = {
        {KestoStoredTextKey("SOrder", "DocNo", " z-9"), true},  // as if stored
        {KestoStoredTextKey("sorder", "docno", "A-1"), false},  // as if not
    };
    s.v->KestoStoredTexts = &ahead;
    const std::pair<const char*, bool> cases[] = {{"Z-9 ", false}, {"a-1", true}, {"A-2", true}};
    for (const auto& [text, unique] : cases) {
        s.sd->ClearList();
        Hold("docno", 1, text);
        EXPECT_EQ(Prepare("docno"), unique) << text;
    }
    // A transaction that updates a stored record is checked against the others by a query.
    s.v->KestoUpdatedRecord = [](const std::string&) { return TRecordId{501}; };
    s.sd->ClearList();
    Hold("docno", 1, "Z-9");
    EXPECT_TRUE(Prepare("docno"));
}

TEST_F(FastImport, ARowIsEmptyIncompleteOrFull) {
    struct Case {
        const char *item, *qty, *rate;
        int state;
    } cases[] = {
        {"", "", "", 0}, {"", "0.000", "", 0}, {"Pen", "", "", -1}, {"", "12a", "", -1}, {"Pen", "2", "3", 1},
    };
    for (const Case& c : cases) {
        HoldOrder({{c.item, c.qty, c.rate}});
        Hold("amount", 1, c.qty == std::string("2") ? "6" : "");
        EXPECT_EQ(s.v->KestoRowState(2, 1), c.state) << c.item << "|" << c.qty << "|" << c.rate;
    }
    s.v->Parser->RegisterVar("onsave", 'c', "l");
    EXPECT_EQ(s.v->KestoRowState(2, 1), 1);
}

TEST_F(FastImport, FillAndValidateCollectsAnItemPerFailingFieldAndStopsAfterTheFailingRow) {
    HoldOrder({{"Pen", "2", "3"}, {"Ink", "", ""}, {"Cap", "12a", "1"}});
    EXPECT_FALSE(s.v->KestoFillAndValidate(true));
    EXPECT_EQ(s.v->ErrorStr,
              "(Rowno.2 qty: Qty Row 2  cannot be left empty.) (Rowno.2 rate: Rate Row 2  cannot be left empty.) "
              "(Rowno.2 amount: Amount Row 2  cannot be left empty.) ");
    EXPECT_EQ(Held("amount", 1), "6.00");
    EXPECT_EQ(Held("qty", 3), "12a");  // the row after the failing one is not reached

    // A header field that fails ends the walk at once.
    HoldOrder({{"Pen", "2", "3"}});
    Hold("customer", 1, "X9");
    EXPECT_FALSE(s.v->KestoFillAndValidate(true));
    EXPECT_EQ(s.v->ErrorStr, "(RowNo.1 customer: Invalid selection \"X9\" in Customer) ");
    EXPECT_EQ(Held("amount", 1), "");

    HoldOrder({{"Pen", "2", "3"}, {"Ink", "1", "4.5"}});
    s.v->ErrorStr = "left from before";
    EXPECT_TRUE(s.v->KestoFillAndValidate(true));
    EXPECT_EQ(s.v->ErrorStr, "");
    EXPECT_EQ(Held("amount", 2), "4.50");
}

// A warning alone never fails a field; a field that failed after one is reported as
// the warning, and only when errors are allowed.
TEST_F(FastImport, WarningsBecomeItemsOnlyWhenErrorsAreAllowed) {
    struct Case {
        TImpProcessMode mode;
        std::string errorStr;
    } cases[] = {
        {TImpProcessMode::pmProcessWithError, "(Warning in Rowno.1 rate: Rate Row 1  check the rate) "},
        {TImpProcessMode::pmOnlyValidData, "Rate Row 1  cannot be left empty."},
        {TImpProcessMode::pmStopOnError, "Rate Row 1  cannot be left empty."},
    };
    F("rate")->ValExprn = s.v->Parser->Prepare("{_check the rate}");
    F("amount")->Empty = true;
    for (const Case& c : cases) {
        s.v->ImpProcessMode = c.mode;
        HoldOrder({{"Pen", "2", ""}});
        EXPECT_FALSE(s.v->KestoFillAndValidate(true));
        EXPECT_EQ(s.v->ErrorStr, c.errorStr);

        HoldOrder({{"Pen", "2", "3"}});
        EXPECT_TRUE(s.v->KestoFillAndValidate(true));
        EXPECT_EQ(s.v->ErrorStr, "");
    }
}

TEST_F(FastImport, AGridThatMustHoldARowRaisesWhenItIsLeftWithNone) {
    const std::string noRow = "Items grid in Sales Order should have atleast one row.";
    // A new transaction's only row, empty, goes whatever TrimEmptyRows says.
    HoldOrder({{"", "", ""}});
    try {
        s.v->KestoFillAndValidate(false);
        ADD_FAILURE() << "no error for the empty grid";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), noRow);
    }
    EXPECT_EQ(s.sd->GetRowCount(2), 0);

    // Rows trimmed as empty leave the grid empty too.
    HoldOrder({{"", "", ""}, {"", "0", ""}});
    EXPECT_THROW(s.v->KestoFillAndValidate(true), EDatabaseError);

    s.sd->frames[1]->AllowEmpty = true;
    HoldOrder({{"", "", ""}});
    EXPECT_TRUE(s.v->KestoFillAndValidate(false));
    EXPECT_EQ(s.sd->GetRowCount(2), 0);

    // A transaction stored before keeps its row and checks it.
    s.st->LastSavedRecordId = 9;
    HoldOrder({{"", "", ""}});
    EXPECT_FALSE(s.v->KestoFillAndValidate(false));
    EXPECT_EQ(s.v->ErrorStr.rfind("(Rowno.1 item: Item Row 1  cannot be left empty.) ", 0), 0u) << s.v->ErrorStr;
}

TEST_F(FastImport, TheDependentsOfANumberAreComputedAgainAndTheirFailuresReturned) {
    auto modTable = s.Query("select 1");
    EXPECT_EQ(s.v->KestoRefreshAutoGen(*modTable, "item", "x"), "");

    F("docno")->deps.Add("amount");
    F("amount")->OnlyPositive = true;
    HoldOrder({{"Pen", "2", "3"}, {"Ink", "1", "-4"}});
    EXPECT_EQ(s.v->KestoRefreshAutoGen(*modTable, "docno", "SO-5"),
              " (Error in amount Rowno 2: Amount Row 2  cannot be negative) ");
    EXPECT_EQ(F("docno")->FieldValue, "SO-5");
    EXPECT_EQ(s.v->Parser->GetVarValue("docno"), "SO-5");
    EXPECT_EQ(Held("amount", 1), "6.00");
    EXPECT_EQ(Held("amount", 2), "-4.00");
}

}  // namespace
}  // namespace kv
