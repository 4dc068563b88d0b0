// Entry and exit of one field of one row of the sales order: each mode of entry, the
// recompute rule, the selections that entry confirms, and the checks of exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::Server;
using test::ValidateSession;
using ::testing::HasSubstr;

// The sales order with a customer table (Acme 7 Oslo, Bolt 9 Rome), outside service
// mode, where a value's AutoValue decides whether entry computes it again.
class FieldEntry : public ::testing::Test {
protected:
    void SetUp() override {
        s.Exec("create table customers (customerid int, customername varchar(60), city varchar(30))");
        s.Exec("insert into customers values (7, 'Acme', 'Oslo'), (9, 'Bolt', 'Rome')");
        s.gf().IsService = false;
        customer = s.sd->GetField("customer");
        customer->Caption = "Customer";  // the definition marks a mandatory caption with "*"
        customer->searchcol = 0;
        item = s.sd->GetField("item");
        item->Caption = "Item";
    }
    // The stored value of a field in row 1, computed by the system or typed.
    void Hold(const std::string& field, const std::string& value, bool computed = false, TRecordId id = 0) {
        // The value is submitted first because that creates the record whose AutoValue is set on
        // the next line.
        s.st->SubmitValue(field, 1, value, "", id, 0, 0);
        s.st->GetFieldRec(field, 1)->AutoValue = computed;
    }
    std::string Stored(const std::string& field) { return s.st->GetFieldValue(field, 1); }
    bool Computed(const std::string& field) { return s.st->GetFieldRec(field, 1)->AutoValue; }
    // Returns the number of the prepared expression, which a test puts in a field's Exprn.
    int Prepare(const std::string& expression) { return s.v->Parser->Prepare(expression); }

    ValidateSession s;
    pFld customer = nullptr, item = nullptr;
};

// The default is the first row of the query, "Acme". A field that is not suggestive takes it even
// over a typed value. A suggestive field keeps what the user left, including an empty value, and
// takes the default only when the empty value was computed. While loading, a field with a table is
// left alone, and one without a table is computed.
TEST_F(FieldEntry, AnAcceptDefaultIsTakenByTheProceedRule) {
    s.WithQuery("item", "select customername from customers order by customerid");
    struct Case {
        const char* what;
        bool loading, suggestive, stored;
        const char* held;  // nullptr: no stored value
        bool computed;
        const char* value;
        bool autoValue;
    } cases[] = {
        {"no value yet", false, false, true, nullptr, false, "Acme", true},
        {"a typed value", false, false, true, "typed", false, "Acme", true},
        {"suggestive, typed", false, true, true, "typed", false, "typed", false},
        {"suggestive, left empty by the user", false, true, true, "", false, "", false},
        {"suggestive, computed empty", false, true, true, "", true, "Acme", true},
        {"loading a stored field", true, false, true, nullptr, false, "", false},
        {"loading a field not stored", true, false, false, nullptr, false, "Acme", true},
    };
    // Each case sets all the flags again and starts with an empty field list, so nothing carries
    // over from the case before.
    for (const Case& c : cases) {
        s.st->ClearFieldList();
        s.v->Loading = c.loading;
        item->Suggestive = c.suggestive;
        // An empty table name makes the field one that is not saved, which is what the loading
        // cases turn on.
        item->Tablename = c.stored ? "sorderdtl" : "";
        // A null pointer means no stored value at all, while an empty string is stored as a value
        // the user or the system left empty. The rule treats the two differently.
        if (c.held) Hold("item", c.held, c.computed);
        EXPECT_TRUE(s.v->EnterField("item", 1)) << c.what;
        EXPECT_EQ(Stored("item"), c.value) << c.what;
        // The parser variable has to agree with the stored value, since later expressions read the
        // variable.
        EXPECT_EQ(s.v->Parser->GetVarValue("item"), c.value) << c.what;
        EXPECT_EQ(Computed("item"), c.autoValue) << c.what;
    }
}

// For a number, zero counts as empty. A computed 0 is therefore calculated again and becomes 5,
// while a typed 0 or 7 is kept and only formatted to three decimals.
TEST_F(FieldEntry, AnAcceptExpressionRunsOnlyWhenTheValueMayBeRecomputed) {
    pFld qty = s.sd->GetField("qty");
    qty->Exprn = Prepare("2+3");
    struct Case {
        const char* held;
        bool computed;
        const char* value;
    } cases[] = {{nullptr, false, "5.000"}, {"7", false, "7.000"}, {"0", true, "5.000"}, {"0", false, "0.000"}};
    for (const Case& c : cases) {
        s.st->ClearFieldList();
        if (c.held) Hold("qty", c.held, c.computed);
        EXPECT_TRUE(s.v->EnterField("qty", 1));
        EXPECT_EQ(Stored("qty"), c.value) << (c.held ? c.held : "(none)") << " computed " << c.computed;
    }
    // In service mode a computed empty value is recomputed only for a web save.
    s.gf().IsService = true;
    Hold("qty", "0", true);
    s.v->EnterField("qty", 1);
    EXPECT_EQ(Stored("qty"), "0.000");
    s.v->OnWebSave = true;
    // The computed zero is stored afresh, because the entry above has already written its own
    // result to the row.
    Hold("qty", "0", true);
    s.v->EnterField("qty", 1);
    EXPECT_EQ(Stored("qty"), "5.000");
}

// Each row's formula is worked out with that row's columns: 200*9/100 is 18 and 200*5/100 is 10,
// so the amount becomes 28.
TEST_F(FieldEntry, APlusPlusDefaultIsTheTotalOfItsTaxRows) {
    s.Exec("create table taxes (label varchar(30), taxcode varchar(10), basicamount int, rate int, formula varchar(60))");
    s.Exec("insert into taxes values ('++ item', 'cgst', 200, 9, 'basicamount*rate/100'),"
           " ('++ item', 'sgst', 200, 5, 'basicamount*rate/100')");
    pFld amount = s.WithQuery("amount", "select label, taxcode, basicamount, rate, formula from taxes order by taxcode");
    amount->ModeofEntry = "accept";
    EXPECT_TRUE(s.v->EnterField("amount", 1));
    EXPECT_EQ(Stored("amount"), "28.00");
    // The label "++ item" names the field that receives the breakdown, as pairs of tax code and
    // amount in the order of the query.
    EXPECT_EQ(Stored("item"), "cgst,18,sgst,10");
}

// Through EnterField a plain query accepts "bolt" in any case and stores it as typed. With a
// source key, text and id complete each other: a text finds its id, and an id without a text finds
// its text. If both are given and the value comes from an address, the id decides, so "Bolt" with
// 7 becomes "Acme".
TEST_F(FieldEntry, ASelectionMustBeConfirmedByItsList) {
    const std::string list = "select customername from customers order by customername";
    // A source key needs the id as the first column and the text as the second.
    const std::string keyed = "select customerid, customername from customers order by customername";
    struct Case {
        const char* what;
        std::string sql;
        bool fromList, sourceKey, commaSelection, fromAdr;
        const char* held;
        TRecordId heldId;
        bool ok;
        const char* value;
        TRecordId id;
    } cases[] = {
        {"fixed list, any case", list, true, false, false, false, "bolt", 0, true, "bolt", 0},
        {"fixed list, not listed", list, true, false, false, false, "X9", 0, false, "", 0},
        {"fixed list of one row", "select customername from customers where customerid = 7", true, false, false,
         false, "", 0, true, "Acme", 0},
        {"query, any case", list, false, false, false, false, "bolt", 0, true, "bolt", 0},
        {"query, not listed", list, false, false, false, false, "X9", 0, false, "", 0},
        {"query, comma items", list, false, false, true, false, "bolt,acme", 0, true, "bolt,acme", 0},
        {"query, a comma item not listed", list, false, false, true, false, "bolt,X9", 0, false, "", 0},
        {"source key: the text gives the id", keyed, false, true, false, false, "bolt", 0, true, "bolt", 9},
        {"source key: the id gives the text", keyed, false, true, false, false, "", 7, true, "Acme", 7},
        {"source key, from an address: the id wins", keyed, false, true, false, true, "Bolt", 7, true, "Acme", 7},
        {"source key: an id not listed", keyed, false, true, false, false, "", 5, false, "", 5},
        {"source key: a text not listed", keyed, false, true, false, false, "X9", 0, false, "", 0},
    };
    for (const Case& c : cases) {
        s.st->ClearFieldList();
        // The query is set anew for each case, and the flags below are all assigned, so the order
        // of the cases does not matter.
        s.WithQuery("customer", c.sql);
        customer->Autoselect = true;
        customer->FromList = c.fromList;
        customer->SourceKey = c.sourceKey;
        customer->CommaSelection = c.commaSelection;
        s.gf().FromAdr = c.fromAdr;
        if (c.fromList) customer->QSelect->open();  // the list in hand
        Hold("customer", c.held, false, c.heldId);
        EXPECT_EQ(s.v->EnterField("customer", 1), c.ok) << c.what;
        // For a refused selection only the result and the start of the message are checked; the
        // value and id listed in the table are not compared.
        if (!c.ok) {
            EXPECT_THAT(s.v->ErrorStr, HasSubstr("Invalid selection \"")) << c.what;
            continue;
        }
        EXPECT_EQ(s.v->ErrorStr, "") << c.what;
        EXPECT_EQ(Stored("customer"), c.value) << c.what;
        EXPECT_EQ(s.st->GetFieldRec("customer", 1)->IdValue, c.id) << c.what;
    }
    // Goes back to the plain query to check the whole message, which quotes the refused value and
    // the field's caption.
    s.WithQuery("customer", list);
    customer->FromList = customer->SourceKey = false;
    Hold("customer", "X9");
    s.v->EnterField("customer", 1);
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"X9\" in Customer");
    s.v->Loading = true;  // a stored selection is not looked up while loading
    EXPECT_TRUE(s.v->EnterField("customer", 1));
    EXPECT_EQ(Stored("customer"), "X9");
}

TEST_F(FieldEntry, APickListValueIsConfirmedThroughItsFilter) {
    pFld f = s.WithQuery("customer", "select customerid, customername from customers {dynamicfilter}");
    f->FromList = false;  // the definition marks every field with SQL so; a fixed list goes first
    f->txtSelection = true;
    f->SourceKey = true;
    f->pickfields.Add("customername");
    // The upper-case text finds Bolt through the filter on the pick field, and entry stores the id
    // 9 with it.
    Hold("customer", "BOLT");
    EXPECT_TRUE(s.v->EnterField("customer", 1));
    EXPECT_EQ(s.st->GetFieldRec("customer", 1)->IdValue, 9);

    Hold("customer", "X9");
    EXPECT_FALSE(s.v->EnterField("customer", 1));
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"X9\" in Customer");
    EXPECT_EQ(Stored("customer"), "X9");  // refused before anything was stored

    // The refused "X9" is removed, so that the expression set next supplies the value.
    s.st->ClearFieldList();
    // Braces make a text constant. The computed "acme" goes through the same lookup as a typed
    // value and so gets the id 7, but keeps its own spelling.
    f->Exprn = Prepare("{acme}");
    EXPECT_TRUE(s.v->EnterField("customer", 1));
    EXPECT_EQ(Stored("customer"), "acme");
    EXPECT_EQ(s.st->GetFieldRec("customer", 1)->IdValue, 7);
}

TEST_F(FieldEntry, AFillFieldFollowsTheRowItsLinkFieldChose) {
    s.WithQuery("customer", "select customername, city from customers order by customername");
    item->ModeofEntry = "fill";
    item->LinkField = "customer";
    item->SourceField = "city";
    // The link field's value is read from the parser variable, so nothing has to be stored for
    // customer. "bolt" leads to Bolt's row and its city.
    s.v->Parser->RegisterVar("customer", 'c', "bolt");
    EXPECT_TRUE(s.v->EnterField("item", 1));
    EXPECT_EQ(Stored("item"), "Rome");
    EXPECT_TRUE(Computed("item"));

    // No customer is called Zed, so the link row cannot be found. The message quotes the value of
    // the field being filled, "v", but the caption of the link field.
    s.v->Parser->RegisterVar("customer", 'c', "Zed");
    Hold("item", "v");
    EXPECT_FALSE(s.v->EnterField("item", 1));
    EXPECT_EQ(s.v->ErrorStr, "Invalid Selection \"v\" in Customer");

    s.v->Loading = true;  // while loading only traced, the value stays
    // Without a table the field is one that is not saved, so it is still worked on during loading
    // and the failed lookup is reached.
    item->Tablename = "";
    EXPECT_TRUE(s.v->EnterField("item", 1));
    EXPECT_EQ(Stored("item"), "v");
    EXPECT_THAT(s.Trace(), HasSubstr("Invalid Selection \"v\" in Customer"));

    s.v->Loading = false;
    item->LinkField = "nosuch";
    // A missing link field is an error of its own, and it is reported with the caption and row of
    // the field being filled.
    EXPECT_FALSE(s.v->EnterField("item", 1));
    EXPECT_EQ(s.v->ErrorStr, "Unable to find LinkField for Item Row 1 ");
}

// Outside loading the expression gives 2*3, stored as "6.00" and marked as computed. During
// loading the stored 9 stays and is only brought to two decimals, although the expression would
// still give 6.
TEST_F(FieldEntry, ACalculatedFieldIsComputedUnlessLoadedFromItsTable) {
    pFld amount = s.sd->GetField("amount");
    amount->Exprn = Prepare("qty*rate");
    s.v->Parser->RegisterVar("qty", 'n', "2");
    s.v->Parser->RegisterVar("rate", 'n', "3");
    EXPECT_TRUE(s.v->EnterField("amount", 1));
    EXPECT_EQ(Stored("amount"), "6.00");
    EXPECT_TRUE(Computed("amount"));
    s.v->Loading = true;
    Hold("amount", "9");
    s.v->EnterField("amount", 1);
    EXPECT_EQ(Stored("amount"), "9.00");
}

TEST_F(FieldEntry, AnUnknownFieldFailsWithoutAMessage) {
    // An old message is put in place to show that entry clears it even when the field is unknown.
    s.v->ErrorStr = "earlier";
    EXPECT_FALSE(s.v->EnterField("nosuch", 1));
    EXPECT_EQ(s.v->ErrorStr, "");
    EXPECT_FALSE(s.v->ExitField("nosuch", 1, "x", 0));
    // Neither call may leave a record behind for a name that the definition does not know.
    EXPECT_TRUE(s.st->FieldList.empty());
}

// Counter "INV/" at 7 (active) and "B/" at 5 for the order number.
class AutoNumberEntry : public ::testing::Test {
protected:
    void SetUp() override {
        s.Exec(
            "insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno,"
            " noofdigits) values (1, 'sorder', 'docno', 'INV/', '', 'T', 7, 4),"
            " (2, 'sorder', 'docno', 'B/', '', 'F', 5, 3)");
        s.st->UserName = "ann";
    }
    // Stores the value, enters the field and returns what is stored afterwards, so each call
    // stands for one complete entry in row 1.
    std::string Enter(const std::string& value) {
        s.st->SubmitValue("docno", 1, value, "", 0, 0, 0);
        EXPECT_TRUE(s.v->EnterField("docno", 1));
        return s.st->GetFieldValue("docno", 1);
    }
    ValidateSession s{Server::PostgreSQL, "sorder_autogen"};
};

TEST_F(AutoNumberEntry, AnEmptyNumberShowsTheNextOneAndAPrefixChoosesItsCounter) {
    EXPECT_EQ(Enter(""), "INV/0007");
    EXPECT_EQ(s.Scalar("select lastno from sequence where prefix = 'INV/'"), "7");  // only read
    // A value that starts with a colon names a prefix instead of a number: ":B/" reads the counter
    // of "B/", 5 with three digits, although that counter is not the active one.
    EXPECT_EQ(Enter(":B/"), "B/005");
    EXPECT_EQ(Enter("given"), "given");
    // Ordinary entry, even with a given number, does not add the field to this list; only the
    // mapped entry tested further down does.
    EXPECT_EQ(s.st->NoAutoGenStr, "");
}

TEST_F(AutoNumberEntry, ARefreshShowsTheNextNumberWithoutTakingIt) {
    s.st->SubmitValue("docno", 1, "", "", 0, 0, 0);
    // Both forms of RefreshField, by field and by name, return the number and neither moves the
    // counter. The first result is also written to the row.
    EXPECT_EQ(s.v->RefreshField(s.sd->GetField("docno"), 1, false), "INV/0007");
    EXPECT_EQ(s.st->GetFieldValue("docno", 1), "INV/0007");
    EXPECT_EQ(s.v->RefreshField("docno", 1), "INV/0007");
    EXPECT_EQ(s.Scalar("select lastno from sequence where prefix = 'INV/'"), "7");
}

TEST_F(AutoNumberEntry, AGenMapTargetKeepsAGivenNumberAndQueuesItForAfterTheSave) {
    s.v->FromMap = true;
    s.gf().PostAutoGen = true;
    EXPECT_EQ(Enter("X-1"), "X-1");
    // The name is enclosed in semicolons on both sides.
    EXPECT_EQ(s.st->NoAutoGenStr, ";docno;");
    ASSERT_TRUE(s.gf().AutoGenData);
    // The size is asserted before the first element is read from the queue below.
    ASSERT_EQ(s.gf().AutoGenData->size(), 1u);
    const TAutoGenRec& queued = *s.gf().AutoGenData->front();
    EXPECT_EQ(queued.RType, "mod");
    EXPECT_EQ(queued.FieldName, "docno");
    EXPECT_EQ(queued.Transid, "sorder");
    EXPECT_EQ(queued.Value, "X-1");
    EXPECT_EQ(queued.Rowno, 1);
    EXPECT_TRUE(queued.Active);

    s.v->Loading = true;  // while loading the number is only queued
    // No number is filled in for the empty value, yet a second record joins the queue.
    EXPECT_EQ(Enter(""), "");
    EXPECT_EQ(s.gf().AutoGenData->size(), 2u);
}

// ---- Exit

TEST_F(FieldEntry, ExitStoresTheValueAsGivenAndRegistersItsFormattedCopy) {
    // The row keeps the text exactly as it was given, while the parser gets the copy with three
    // decimals. Whoever reads the stored value must not expect it to be formatted.
    EXPECT_TRUE(s.v->ExitField("qty", 2, "12.5", 0));
    EXPECT_EQ(s.st->GetFieldValue("qty", 2), "12.5");
    EXPECT_EQ(s.v->Parser->GetVarValue("qty"), "12.500");

    const TFormatSettings& fs = s.gf().FormatSettings;
    const std::string old = DateToStr(EncodeDate(1900, 6, 1), fs);
    // A date in 1900 passes the exit, but its parser variable is left empty, so expressions see no
    // date. The date in 2026 below is registered unchanged.
    EXPECT_TRUE(s.v->ExitField("docdate", 1, old, 0));
    EXPECT_EQ(s.v->Parser->GetVarValue("docdate"), "");
    const std::string recent = DateToStr(EncodeDate(2026, 6, 1), fs);
    s.v->ExitField("docdate", 1, recent, 0);
    EXPECT_EQ(s.v->Parser->GetVarValue("docdate"), recent);
    // Text that is no date is not reported through ErrorStr and a false result; the conversion
    // error reaches the caller.
    EXPECT_THROW(s.v->ExitField("docdate", 1, "not a date", 0), EConvertError);

    customer->SourceKey = true;
    // For a source key field the id is stored with the value and also registered as a variable of
    // its own, named "id_" plus the field name.
    s.v->ExitField("customer", 1, "Bolt", 9);
    EXPECT_EQ(s.v->Parser->GetVarValue("id_customer"), "9");
    EXPECT_EQ(s.st->GetFieldRec("customer", 1)->IdValue, 9);
}

// An editor field's verdict is its editor check's: valid SQL passes although the
// field's own checks fail (the text is wider than the field); a blank value is
// judged by the field's checks alone.
TEST_F(FieldEntry, AnEditorFieldIsJudgedByItsEditorCheck) {
    const std::string sql = "select customername from customers where customerid = 7";
    // A narrow width and a mandatory value give the field's own checks two ways to fail: the SQL
    // is too long, and a blank is not allowed.
    item->Width = 10;
    item->Empty = false;
    EXPECT_FALSE(s.v->ExitField("item", 1, sql, 0));
    EXPECT_THAT(s.v->ErrorStr, HasSubstr("value exceeds defined width"));

    // The name alone turns the same field into an SQL editor. Its settings stay, so the different
    // verdict on the same text comes from the name.
    item->FieldName = "sql_editor_item";
    EXPECT_TRUE(s.v->ExitField("sql_editor_item", 1, sql, 0));
    EXPECT_EQ(s.v->ErrorStr, "");
    EXPECT_EQ(s.st->GetFieldValue("sql_editor_item", 1), sql);
    // The statement is well formed but names a column the table lacks. It is refused with a
    // message naming that column, so the check goes beyond the syntax.
    EXPECT_FALSE(s.v->ExitField("sql_editor_item", 1, "select nosuchcol from customers", 0));
    EXPECT_THAT(s.v->ErrorStr, HasSubstr("nosuchcol"));
    // Two spaces count as empty, so the mandatory check answers here and not the editor check.
    EXPECT_FALSE(s.v->ExitField("sql_editor_item", 1, "  ", 0));
    EXPECT_THAT(s.v->ErrorStr, HasSubstr("cannot be left empty"));

    item->FieldName = "exp_editor_item";
    s.gf().MobileWSFlag = true;  // where the evaluator refuses names it does not know
    EXPECT_TRUE(s.v->ExitField("exp_editor_item", 1, "2 * 3 + 1", 0));
    EXPECT_FALSE(s.v->ExitField("exp_editor_item", 1, "nosuch * 2", 0));
    EXPECT_EQ(s.v->ErrorStr, "nosuch is not defined");
}

// With 0 decimals the text stays as it is, "12.5", and is not rounded. An empty text stays empty
// instead of becoming zero. Thousands separators are dropped and an exponent is written out:
// "1.5E2" with one decimal gives "150.0".
TEST_F(FieldEntry, FormatFixedCutsOrPadsTheDecimals) {
    struct Case {
        const char* in;
        int width, dec;
        const char* out;
    } cases[] = {
        {"12.5", 10, 3, "12.500"}, {"12.5", 10, 0, "12.5"}, {"", 10, 2, ""},
        {"1,234.5", 10, 2, "1234.50"}, {"7", 10, 2, "7.00"}, {"1.5E2", 10, 1, "150.0"},
    };
    for (const Case& c : cases) {
        // The output starts with other text to show that it is replaced in every case, also when
        // the result is empty.
        std::string out = "stale";
        s.v->FormatFixed(c.in, c.width, out, c.dec);
        EXPECT_EQ(out, c.out) << c.in << " " << c.dec;
    }
}

}  // namespace
}  // namespace kv
