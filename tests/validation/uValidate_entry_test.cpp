/*
 * Runs the single entry procedures of TValidate directly and checks what each one leaves in the
 * value, the record id and the error text. A test sets fld, puts a value in hand, calls the
 * procedure for row 1 and reads the result, so fld has to be set before such a call. Selections
 * are checked against a small customer table through the field's own query, which is cached by
 * parameter key. Automatic numbers come from a sequence table, and the tests show how taking one
 * behaves with and without an open transaction.
 */
#include <gtest/gtest.h>

#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::Server;
using test::ValidateSession;

// The mode is matched by its exact spelling: both "calculate" and "Calculate" are known, but
// "Select" and "Accept" give no procedure. Among the select variants FromList is asked first, so a
// field with both flags set goes to the fixed list and not to the pick list.
TEST(TValidateEntry, EachModeOfEntryHasItsProcedure) {
    struct Case {
        const char* mode;
        bool fromList, pickList;
        TValidate::TEntryProcedure procedure;
    } cases[] = {
        {"calculate", false, false, &TValidate::EnterCalculateField},
        {"Calculate", false, false, &TValidate::EnterCalculateField},
        {"AutoGenerate", false, false, &TValidate::EnterAutoGenField},
        {"select", true, true, &TValidate::EnterSelectFromListField},
        {"select", false, true, &TValidate::EnterSelectPickListField},
        {"select", false, false, &TValidate::EnterSelectField},
        {"Select", false, false, nullptr},
        {"fill", false, false, &TValidate::EnterFillField},
        {"accept", false, false, &TValidate::EnterAcceptField},
        {"Accept", false, false, nullptr},
        {"", false, false, nullptr},
    };
    for (const Case& c : cases) {
        TFld f;
        f.ModeofEntry = c.mode;
        f.FromList = c.fromList;
        f.txtSelection = c.pickList;
        EXPECT_EQ(TValidate::EntryProcedureOf(f), c.procedure) << c.mode;
    }
}

class EntryWithCustomers : public ::testing::Test {
protected:
    // The ids 7 and 9 differ from the row positions 1 and 2, so an id found by a lookup cannot be
    // mistaken for a row number.
    void SetUp() override {
        s.Exec("create table customers (customerid int, customername varchar(60), city varchar(30), grp int)");
        s.Exec("insert into customers values (7, 'Acme', 'Oslo', 1), (9, 'Bolt', 'Rome', 2)");
        customer = s.sd->GetField("customer");
        customer->ModeofEntry = "select";
        customer->Caption = "Customer";  // the definition marks a mandatory caption with "*"
        customer->FromList = false;
        customer->searchcol = 0;
    }
    ValidateSession s;
    pFld customer = nullptr;
};

TEST_F(EntryWithCustomers, ASelectValueMustMatchItsListEntryExactlyUnlessItIsACommaSelection) {
    // Without a query the procedure can only report that the SQL is missing; the message names the
    // field by its caption.
    customer->QSelect.reset();
    s.v->fld = customer;
    s.v->EnterSelectField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "SQL not defined for field Customer");

    s.WithQuery("customer", "select customername from customers order by customername");
    s.Value() = "Bolt";
    // The message of the call above is removed, so the empty text expected next speaks for this
    // call alone.
    s.v->ErrorStr.clear();
    s.v->EnterSelectField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "");
    s.Value() = "bolt";
    s.v->EnterSelectField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"bolt\" in Customer");
    // The spelling "bolt" has just been refused as a single value; as part of a comma selection it
    // passes.
    customer->CommaSelection = true;
    s.v->ErrorStr.clear();
    s.Value() = "bolt,acme";
    s.v->EnterSelectField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "");
}

TEST_F(EntryWithCustomers, ASelectFieldOfTheDefinitionComesWithItsQuery) {
    // An assertion that stops the test, because the next line dereferences the query.
    ASSERT_TRUE(customer->QSelect);
    // The query is named after the transaction and the field, joined by an underscore.
    EXPECT_EQ(customer->QSelect->CDSName, "sorder_customer");
    s.v->fld = customer;
    s.Value() = "Bolt";
    s.v->EnterSelectField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "");
    s.Value() = "X9";
    s.v->EnterSelectField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"X9\" in Customer");
}

TEST_F(EntryWithCustomers, AListFromSqlIsReadBeforeAValueIsCheckedAgainstIt) {
    // The definition marks a select field with SQL as a fixed list and leaves its query unopened.
    customer->FromList = true;
    s.v->fld = customer;
    s.Value() = "Bolt";
    // Nothing in the test opens the query, so "Bolt" can only be accepted if the procedure reads
    // the list itself before it compares.
    s.v->EnterSelectFromListField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "");
    s.Value() = "X9";
    s.v->EnterSelectFromListField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"X9\" in Customer");
}

TEST(TValidateEntry, AValueOfAFixedListOfValuesMustBeOneOfThem) {
    ValidateSession s;
    pFld status = s.sd->GetField("status");
    // The count matters: with a single entry the procedure would fill in an empty value, as the
    // end of this test shows, while here an empty value is simply accepted.
    ASSERT_EQ(status->ListValues.Count(), 3);
    s.v->fld = status;
    struct Case {
        const char* value;
        const char* error;
    } cases[] = {{"Confirmed", ""}, {"closed", ""}, {"", ""}, {"Pending", "Invalid selection \"Pending\" in Status"}};
    for (const Case& c : cases) {
        s.Value() = c.value;
        s.v->ErrorStr.clear();
        s.v->EnterSelectFromListField(1, false);
        EXPECT_EQ(s.v->ErrorStr, c.error) << c.value;
        // The same on entry of a transaction's value.
        s.st->ClearFieldList();
        // The second way goes through EnterField, which gets the field by name and the value from
        // the stored row, so the choice of procedure is covered as well as the check.
        s.st->SubmitValue("status", 1, c.value, "", 0, 0, 0);
        // The expected result follows from the message: an empty one means true, so only "Pending"
        // has to return false.
        EXPECT_EQ(s.v->EnterField("status", 1), !*c.error) << c.value;
        EXPECT_EQ(s.v->ErrorStr, c.error) << c.value;
    }
    // A list of one value chooses it.
    status->ListValues.Clear();
    status->ListValues.Add("Open");
    s.Value() = "";
    s.v->EnterSelectFromListField(1, false);
    EXPECT_EQ(s.Value(), "Open");
}

// With SourceKey the query gives the id first and the text second, and the lookup works both ways:
// "bolt" finds id 9, and id 7 finds "Acme". The text matches in any case here, unlike in a plain
// select.
TEST_F(EntryWithCustomers, ASourceKeySelectionGivesTheChosenRowsId) {
    s.WithQuery("customer", "select customerid, customername from customers order by customername");
    customer->SourceKey = true;
    s.Value() = "bolt";
    s.v->EnterSelectField(1, false);
    EXPECT_EQ(s.Id(), 9);
    // The text is emptied so that the id alone decides which row is meant.
    s.Value() = "";
    s.Id() = 7;
    s.v->EnterSelectField(1, false);
    EXPECT_EQ(s.Value(), "Acme");
}

// Up to eleven parameter keys keep a query each; the twelfth takes the slot whose
// last use lies furthest back, and a key met again gets its own query back.
TEST_F(EntryWithCustomers, TheFieldQueryCacheGivesTheLeastRecentlyUsedSlotToANewKey) {
    pFld f = s.WithQuery("customer", "select customername from customers where grp = :grp");
    // Registers the group as a parser variable and asks for the field's query for row 1. The
    // parameter value makes the cache key, so group 11 is kept under "!@$11!@$".
    auto queryFor = [&](int grp) {
        s.v->Parser->RegisterVar("grp", 'n', std::to_string(grp));
        return s.v->GetFieldQuery(f, 1);
    };
    std::vector<TXDS*> first;
    for (int grp = 1; grp <= 11; ++grp) first.push_back(queryFor(grp));
    EXPECT_EQ(f->QParamvalues.Count(), 11);
    // Keys fill the slots in order of arrival, so the eleventh key sits at index 10.
    EXPECT_EQ(f->QParamvalues[10], "!@$11!@$");
    EXPECT_EQ(queryFor(1), first[0]);  // slot 0 is used again, so slot 1 is now the oldest

    TXDS* twelfth = queryFor(12);
    EXPECT_EQ(f->QParamvalues.Count(), 11);
    // Slot 1 held the key of group 2. Had group 1 not been asked for again above, slot 0 would
    // have been the one to go.
    EXPECT_EQ(f->QParamvalues[1], "!@$12!@$");
    EXPECT_EQ(f->QParamvalues[0], "!@$1!@$");
    // QParamvalues and QSelectCDS run in parallel: the key at an index belongs to the query at the
    // same index, so both have to be replaced together.
    EXPECT_EQ(f->QSelectCDS[1].get(), twelfth);
    // The usage list keeps one entry for each slot and does not grow when a slot changes its key.
    EXPECT_EQ(f->LRUList.Count(), 11);
}

TEST_F(EntryWithCustomers, AnOpeningOfAFieldQueryIsTracedNotLoggedAsAnError) {
    pFld f = s.WithQuery("customer", "select customername from customers where grp = :grp order by customername");
    s.v->Parser->RegisterVar("grp", 'n', "2");
    s.Value() = "Bolt";
    s.v->EnterSelectField(1, false);
    // After a successful check KestoQuery stands on the matching row, so other columns of that row
    // can be read from it.
    EXPECT_EQ(f->KestoQuery->fieldbyname("customername")->value, "Bolt");
    EXPECT_EQ(f->KestoQSelectCDSIndex, 0);
    EXPECT_NE(s.Trace().find(" ParamData : !@$2!@$"), std::string::npos);
    EXPECT_EQ(s.store.ErrorLog().find("ParamData"), std::string::npos);
}

TEST_F(EntryWithCustomers, AFillFieldTakesItsColumnFromTheLinkFieldsRow) {
    s.WithQuery("customer", "select customername, city from customers order by customername");
    pFld rate = s.sd->GetField("rate");
    rate->ModeofEntry = "fill";
    rate->Caption = "Rate";
    rate->SourceField = "city";
    // A link field that does not exist is reported with the caption and row of the field being
    // filled.
    rate->LinkField = "nosuchfield";
    s.v->fld = rate;
    s.v->EnterFillField(1, true);
    EXPECT_EQ(s.v->ErrorStr, "Unable to find LinkField for Rate Row 1 ");

    rate->LinkField = "customer";
    s.v->ErrorStr.clear();
    // The link field's value is taken from the parser variable. "bolt" matches the row of Bolt in
    // any case, and SourceField picks the city of that row, "Rome".
    s.v->Parser->RegisterVar("customer", 'c', "bolt");
    s.v->EnterFillField(1, true);
    EXPECT_EQ(s.Value(), "Rome");
    EXPECT_TRUE(TValidateTestAccess::AutoVal(*s.v));
    EXPECT_EQ(s.v->ErrorStr, "");
}

TEST_F(EntryWithCustomers, APickListValueIsLookedUpWithTheFilterAndAMissOneIsCleared) {
    pFld f = s.WithQuery("customer", "select customerid, customername from customers {dynamicfilter}");
    f->txtSelection = true;
    f->SourceKey = true;
    f->pickfields.Add("customername");
    s.Value() = "BOLT";
    s.v->EnterSelectPickListField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "");
    EXPECT_EQ(s.Id(), 9);
    // The value keeps the spelling that was typed; the lookup adds the id but does not replace the
    // text with "Bolt".
    EXPECT_EQ(s.sd->GetFieldValue("customer", 1), "BOLT");

    s.Value() = "X9";
    // The id 9 from the first lookup is cleared, so that only the unknown text is left to identify
    // a row.
    s.Id() = 0;
    s.v->EnterSelectPickListField(1, false);
    EXPECT_EQ(s.v->ErrorStr, "Invalid selection \"X9\" in Customer");
    EXPECT_EQ(s.Value(), "");
}

// The sales order numbered from the sequence table: counter "INV/", last number 7.
class AutoNumbers : public ::testing::Test {
protected:
    // Two counters serve the same field, and activesequence marks the one in use. They differ in
    // prefix, number and digits, so a result shows which of them it came from.
    void SetUp() override {
        for (const std::string& sql : test::SplitStatements(test::kSorderTables)) s.Exec(sql);
        s.Exec(
            "insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno,"
            " noofdigits) values (1, 'sorder', 'docno', 'INV/', '', 'T', 7, 4),"
            " (2, 'sorder', 'docno', 'B/', '', 'F', 5, 3)");
        s.st->UserName = "ann";
        docno = s.sd->GetField("docno");
        docno->Caption = "Order No";
        s.v->fld = docno;
    }
    std::string LastNo() { return s.Scalar("select lastno from sequence where prefix = 'INV/'"); }

    ValidateSession s{Server::PostgreSQL, "sorder_autogen"};
    pFld docno = nullptr;
};

// A number is taken in a short transaction of its own, committed at once; inside the
// caller's open transaction it is refused, so that its commit cannot end the caller's work.
TEST_F(AutoNumbers, ANumberIsTakenOnlyOutsideAnOpenTransaction) {
    TDBManager& dbm = *s.store.dbm;
    s.v->EnterAutoGenField(1, true);
    EXPECT_EQ(s.v->ErrorStr, "");
    // The stored 7 is itself the number given, padded to four digits; the counter then moves on to
    // 8.
    EXPECT_EQ(s.Value(), "INV/0007");
    EXPECT_EQ(LastNo(), "8");  // seen from another connection: committed
    EXPECT_FALSE(dbm.InTransaction());

    docno->FieldValue = "INV/0100";  // a number given with the row is kept
    s.Value() = "INV/0100";
    s.v->EnterAutoGenField(1, true);
    EXPECT_EQ(s.Value(), "INV/0100");
    EXPECT_EQ(LastNo(), "8");

    docno->FieldValue = "";
    dbm.StartTransaction("proj");
    s.Exec("create table kept (x int)");
    TXDS& x = *s.store.store->x;
    x.SetSqlText("insert into kept values (1)");
    // This row is the caller's uncommitted work, which has to survive the refused attempt below.
    x.execsql();
    s.v->EnterAutoGenField(1, true);
    EXPECT_EQ(s.v->ErrorStr,
              "Automatic number could not be generated for Order No: a database transaction is already open; the "
              "number is taken in a transaction of its own");
    // The refusal neither commits nor rolls back: the caller's own commit still stores its row,
    // and the counter stays at 8.
    EXPECT_TRUE(dbm.InTransaction());
    dbm.Commit("proj");
    EXPECT_EQ(s.Scalar("select count(*) from kept"), "1");
    EXPECT_EQ(LastNo(), "8");
}

// The row goes on without a number only with the field failed: no counter gives an
// empty answer, a missing sequence table an error, and no transaction stays open.
TEST_F(AutoNumbers, ANumberThatCannotBeTakenFailsTheField) {
    const std::string head = "Automatic number could not be generated for Order No: ";
    s.Exec("delete from sequence");
    s.v->EnterAutoGenField(1, true);
    EXPECT_EQ(s.v->ErrorStr, head + "no number was given");
    s.Exec("drop table sequence");
    s.v->ErrorStr.clear();
    s.v->EnterAutoGenField(1, true);
    // Searching backwards from position 0 tests for a prefix. The database's own wording follows
    // it and is not fixed here, only required to be present.
    EXPECT_EQ(s.v->ErrorStr.rfind(head, 0), 0u) << s.v->ErrorStr;
    EXPECT_GT(s.v->ErrorStr.size(), head.size());
    EXPECT_FALSE(s.store.dbm->InTransaction());
}

TEST_F(AutoNumbers, AnExpressionSettingTheSequenceMovesTheActivePrefix) {
    ASSERT_TRUE(s.v->Parser->Evaluate("setsequence({docno}, {B/})"));
    EXPECT_EQ(s.Scalar("select prefix from sequence where activesequence = 'T'"), "B/");
    // The next number now comes from the other counter: 5 padded to three digits.
    EXPECT_EQ(s.st->GetLastNo("docno", true), "B/005");
}

}  // namespace
}  // namespace kv
