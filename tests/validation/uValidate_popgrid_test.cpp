// The rows of a pop grid and their parent rows, found through key values; and the
// emptiness of stored values for the fields that depend on them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "validation/PopGridFixtures.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::KeyedBatches;
using test::kBatches;
using test::kLines;
using test::Server;
using test::ValidateSession;
using ::testing::HasSubstr;

class PopGridKeys : public ::testing::Test {
protected:
    // Parent rows 1 (Pen, 2), 2 (Ink, qty left empty, which the store keeps as 0) and
    // 3 (Nib, qty never entered); the pop rows of the first two interleaved, and a row
    // whose numeric key was never entered.
    void SetUp() override {
        Put("item", 1, "Pen");
        Put("qty", 1, "2");
        Put("item", 2, "Ink");
        Put("qty", 2, "");
        Put("item", 3, "Nib");
        PopRow(1, "pen", "2", "B-1");
        PopRow(2, "ink", "0", "B-2");
        PopRow(3, "PEN", "2.000", "B-3");
        PopRow(4, "INK", "0.000", "B-4");
        PopRow(5, "ink", nullptr, "B-5");
    }
    void Put(const std::string& field, int row, const std::string& value) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }
    void PopRow(int row, const char* item, const char* qty, const char* batch) {
        Put("sub3_item", row, item);
        if (qty) Put("sub3_qty", row, qty);
        Put("batchno", row, batch);
    }
    std::string Batches() {
        std::string out;
        for (int r = 1; r <= s.st->GetRowCount(kBatches); ++r) out += s.st->GetFieldValue("batchno", r) + " ";
        return out;
    }
    std::string ActualRowsOf(int parentRow) {
        TStringList keys;
        s.v->GetParentValue(kBatches, parentRow, "item, qty", keys);
        return s.v->GetActualRows(kBatches, keys);
    }

    ValidateSession s{Server::PostgreSQL, *KeyedBatches(), "receipt"};
};

TEST_F(PopGridKeys, AParentRowFindsItsInterleavedPopRowsByValue) {
    TStringList keys;
    s.v->GetParentValue(kBatches, 2, "item, qty", keys);
    EXPECT_EQ(keys.Text(), "sub3_item=Ink\r\nsub3_qty=0\r\n");
    // Text ignores case, numbers compare as numbers; row 5's empty numeric key never matches.
    EXPECT_EQ(s.v->GetActualRows(kBatches, keys), "2,4");
    EXPECT_EQ(ActualRowsOf(1), "1,3");
    EXPECT_EQ(s.v->GetActualRows(kBatches, TStringList()), "");

    s.v->GetParentValue(kBatches, 3, "item, qty", keys);
    EXPECT_EQ(keys.Text(), "sub3_item=Nib\r\nsub3_qty=0\r\n");  // the qty never entered is written 0
    PopRow(6, "nib", "0", "B-6");
    EXPECT_EQ(s.v->GetActualRows(kBatches, keys), "6");
}

TEST_F(PopGridKeys, APopRowActivatesItsParentRowAndKnowsItsPlaceAmongItsSiblings) {
    TOmbrinEVAL& ev = *s.v->Parser;
    s.v->GetParentActiveRow(4, 0);
    EXPECT_EQ(s.v->ErrorStr, "");
    EXPECT_EQ(TValidateTestAccess::ParentList(*s.v).Text(), "item=INK\r\nqty=0.000\r\n");
    EXPECT_EQ(ev.GetVarValue("activeprow"), "2");
    EXPECT_EQ(ev.GetVarValue("item"), "Ink");  // the parent row's fields are registered
    EXPECT_EQ(s.v->GetPopRowPosition(4, 0), 2);
    EXPECT_EQ(s.v->ActualRows.CommaText(), "2,4");
    EXPECT_EQ(s.v->GetPopRowPosition(3, 0), 0);  // a row of the other parent

    EXPECT_EQ(s.v->GetParentActiveRowNo(3, 0), 1);
    EXPECT_EQ(ev.GetVarValue("activeprow"), "2");  // only asked, nothing activated
    // Seen from the pop row, its empty numeric key reads as 0.
    EXPECT_EQ(s.v->GetParentActiveRowNo(5, 0), 2);
    EXPECT_THAT(s.Trace(), HasSubstr("Curren Parent Row = 1"));
}

TEST_F(PopGridKeys, OrphanPopRowsAreFoundAndRemoved) {
    PopRow(6, "bolt", "1", "B-6");
    s.v->GetParentActiveRow(6, 0);
    EXPECT_EQ(s.v->ErrorStr, "Active parentrow is not found.");
    s.v->DeletePopRows(kBatches);
    EXPECT_EQ(Batches(), "B-1 B-2 B-3 B-4 B-5 ");
    EXPECT_EQ(s.v->ErrorStr, "Active parentrow is not found.");  // the last row tested was an orphan
}

// The highest row goes first: deleting row 1 first would move row 3 to where 2 was.
TEST_F(PopGridKeys, DeletingAParentRowsDetailsLeavesTheOtherRowsWithTheirKeys) {
    s.v->DeleteDetailRows(kLines, 1);
    EXPECT_EQ(Batches(), "B-2 B-4 B-5 ");
    EXPECT_EQ(s.st->GetFieldValue("sub3_item", 2), "INK");
    EXPECT_EQ(ActualRowsOf(2), "1,2");
    s.v->DeleteDetailRows(1, 2);  // no pop grid hangs below the header
    EXPECT_EQ(Batches(), "B-2 B-4 B-5 ");
    s.v->DeletePopGridRows(s.sd->popgrids[0].get(), 2);
    EXPECT_EQ(Batches(), "B-5 ");
}

TEST_F(PopGridKeys, KeysAreCopiedIntoANewPopRowAndTestedForValues) {
    TStringList& keys = TValidateTestAccess::ParentList(*s.v);
    s.v->GetParentValue(kBatches, 1, "item, qty", keys);
    s.v->SubmitParentValues(7);
    EXPECT_EQ(s.st->GetFieldValue("sub3_item", 7), "Pen");
    EXPECT_EQ(s.v->GetParentActiveRowNo(7, 0), 1);
    EXPECT_TRUE(s.v->IsPopRowBound(kBatches, 7));
    Put("batchno", 8, "B-8");
    EXPECT_FALSE(s.v->IsPopRowBound(kBatches, 8));
    EXPECT_TRUE(s.v->IsParentFieldsBound(kBatches, 2));
    EXPECT_FALSE(s.v->IsParentFieldsBound(kBatches, 3));  // no qty in parent row 3
}

TEST(PopGridKeysAlone, PopRowsOfAParentFrameWithoutRowsAreAllOrphans) {
    ValidateSession s{Server::PostgreSQL, *KeyedBatches(), "receipt"};
    s.st->SubmitValue("sub3_item", 1, "pen", "", 0, 0, 0);
    s.st->SubmitValue("sub3_qty", 1, "2", "", 0, 0, 0);
    s.v->GetParentActiveRow(1, 0);
    EXPECT_EQ(s.v->ErrorStr, "Active parentrow is not found.");
    s.v->DeletePopRows(kBatches);
    EXPECT_EQ(s.st->GetRowCount(kBatches), 0);
}

TEST_F(PopGridKeys, ANumericKeyHoldingTextCannotBeCompared) {
    Put("sub3_qty", 2, "two");
    EXPECT_THROW(ActualRowsOf(2), EConvertError);
}

// Without its sub key fields the pop grid's keys compare as text, and the definition's
// fault is told once in the error log.
TEST(PopGridWithoutSubKeys, TheMissingKeyFieldsCompareAsTextAndAreLoggedOnce) {
    ValidateSession s(Server::PostgreSQL, "batches");
    s.st->SubmitValue("item", 1, "Pen", "", 0, 0, 0);
    s.st->SubmitValue("batchno", 1, "B-1", "", 0, 0, 0);
    TStringList keys;
    s.v->GetParentValue(kBatches, 1, "item, qty", keys);
    EXPECT_EQ(keys.Text(), "sub3_item=Pen\r\nsub3_qty=\r\n");  // no type: not written 0
    s.v->GetParentValue(kBatches, 1, "item, qty", keys);
    EXPECT_EQ(s.v->GetActualRows(kBatches, keys), "");  // the pop row holds no key
    const std::string log = s.store.ErrorLog();
    EXPECT_THAT(log, HasSubstr("\\uValidate\\GetParentValue - The pop-grid key sub3_item is not a field of "));
    EXPECT_EQ(log.find("sub3_item"), log.rfind("sub3_item"));
    EXPECT_THAT(log, HasSubstr("sub3_qty"));
}

TEST(PopGridWithoutSubKeys, AParentTextWithoutAFrameNumberFailsTheDefinition) {
    auto doc = test::StructFixture("batches");
    doc->document_element().child("dc3").child("a9").child("a19").text().set("dcx");
    EXPECT_THROW(ValidateSession(Server::PostgreSQL, *doc, "receipt"), Exception);
}

// ---- Empty values

TEST(TValidateEmptyValues, AStoredValueIsEmptyOnlyWhenTheSystemComputedItBlankOrZero) {
    ValidateSession s;
    struct Case {
        const char* field;  // amount calculates, qty is entered (accept), customer selects
        const char* value;  // nullptr: no stored record
        bool computed, service, empty;
    } cases[] = {
        {"amount", "0", false, false, false},  {"amount", "0", true, false, true},
        {"amount", "5", true, false, false},   {"amount", "", true, false, true},
        {"amount", "0", true, true, false},    {"amount", nullptr, false, true, true},
        {"amount", nullptr, false, false, true}, {"qty", "7", true, false, true},
        {"qty", "0", false, false, false},     {"customer", "", true, false, true},
        {"customer", "Acme", true, false, false},
    };
    for (const Case& c : cases) {
        s.st->ClearFieldList();
        pFld f = s.sd->GetField(c.field);
        f->DataRows.Clear();
        s.gf().IsService = c.service;
        if (c.value) {
            s.st->SubmitValue(c.field, 1, c.value, "", 0, 0, 0);
            s.st->GetFieldRec(c.field, 1)->AutoValue = c.computed;
        }
        EXPECT_EQ(s.v->IsFieldEmpty(f, 1), c.empty)
            << c.field << " '" << (c.value ? c.value : "(none)") << "' computed " << c.computed << " service "
            << c.service;
        EXPECT_EQ(s.v->EmptyCheck(f, 1), c.value == nullptr) << c.field;
    }
}

TEST(TValidateEmptyValues, ParentsNamedOldAreNotWaitedFor) {
    auto doc = test::StructFixture("sorder");
    pugi::xml_node root = doc->document_element(), qty = root.child("qty");
    pugi::xml_node old = root.insert_copy_after(qty, qty);
    old.set_name("oldqty");
    old.child("a1").text().set("oldqty");
    ValidateSession s(Server::PostgreSQL, *doc, "sorder");
    ASSERT_EQ(s.sd->oldfields.IndexOf("oldqty"), 0);
    s.gf().IsService = false;
    s.sd->ParentList.SetValues("amount", "oldqty, qty,nosuch");
    s.st->SubmitValue("oldqty", 1, "0", "", 0, 0, 0);
    s.st->GetFieldRec("oldqty", 1)->AutoValue = true;  // empty, but an old value
    s.st->SubmitValue("qty", 1, "3", "", 0, 0, 0);
    pFld amount = s.sd->GetField("amount");
    EXPECT_TRUE(s.v->FieldParentsBound(amount, 1));
    s.st->GetFieldRec("qty", 1)->AutoValue = true;
    EXPECT_FALSE(s.v->FieldParentsBound(amount, 1));
    EXPECT_THAT(s.Trace(), HasSubstr("Parents of amount are oldqty, qty,nosuch"));
    s.v->FormLoadPrepareField = true;
    EXPECT_TRUE(s.v->FieldParentsBound(amount, 1));
}

}  // namespace
}  // namespace kv
