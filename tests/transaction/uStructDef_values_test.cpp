/*
 * Checks how a TStructDef holds the values of a transaction while they are set, read, shifted and
 * cleared. A grid field keeps parallel lists of row=value lines for its value, old value, ids and
 * record id, while a header field keeps a single one of each. The tests load a structure from the
 * fixture, write through SetFieldValue, and read back through the getters or straight from the
 * lists. The Loading flag is shared state that decides whether old values and record ids are taken
 * along, so stored rows must be set while it is on and edits while it is off.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStructDef.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using test::StructSessionFixture;

constexpr int kLines = 2;  // the grid frame of the sales order

// Hands the matchers whole row=value lines, so a check covers the order of the entries as well as
// their text.
std::vector<std::string> Lines(const TStringList& list) { return list.Items(); }

// Three stored rows of the sales order's grid, loaded as the direct load does.
void LoadThreeStoredLines(TStructDef& sd) {
    // With Loading off, SetFieldValue leaves old values and record ids alone, and these rows would
    // look new instead of stored.
    sd.Loading = true;
    const char* items[] = {"pen", "ink", "pad"};
    for (int row = 1; row <= 3; ++row) {
        // Rows 1 to 3 get records 1001 to 1003. After an insert or a delete the record id still
        // tells which stored row an entry came from, whatever its row number is by then.
        const TRecordId recid = 1000 + row;
        sd.SetFieldValue("item", row, items[row - 1], items[row - 1], 0, 0, recid);
        sd.SetFieldValue("qty", row, std::to_string(row), std::to_string(row), 0, 0, recid);
    }
    // From here on the caller's sets count as edits of the stored rows.
    sd.Loading = false;
}

TEST(TStructDefValues, ARowSetOnAnEmptyGridIsOneEntryAndOneRow) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    // Rows 1 and 2 are not filled in: the only entry stands at index 0 under the name 3, and the
    // row count is the number of rows held, 1, not the highest row number.
    sd->SetFieldValue("qty", 3, "5", "", 0, 0, 0);
    const TFld& qty = *sd->GetField("qty");
    EXPECT_THAT(Lines(qty.FieldValList), ElementsAre("3=5"));
    EXPECT_THAT(Lines(qty.RecIDList), ElementsAre("3=0"));
    EXPECT_EQ(sd->GetRowCount(kLines), 1);
    EXPECT_EQ(sd->tmpfld, sd->GetField("qty"));
    EXPECT_TRUE(sd->IsFieldValExists("qty", 3));
    EXPECT_FALSE(sd->IsFieldValExists("qty", 1));
}

// Rows held out of order, and rows whose numbers begin with another row's digits, are
// each found by their own entry.
TEST(TStructDefValues, ARowIsFoundByItsNumberWhereverItsEntryStands) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    // Row 1 stands at index 1, behind row 2, so taking the entry at index row - 1 would return i2
    // for it. Each id equals its row number here, which makes a mix-up visible in the id list too.
    for (const int row : {2, 1, 10, 11, 3}) sd->SetFieldValue("item", row, "i" + std::to_string(row), "", row, 0, 0);
    sd->SetFieldValue("item", 1, "first", "", 21, 0, 0);
    sd->SetFieldValue("item", 10, "tenth", "", 30, 0, 0);
    EXPECT_THAT(Lines(sd->GetField("item")->FieldValList), ElementsAre("2=i2", "1=first", "10=tenth", "11=i11", "3=i3"));
    EXPECT_THAT(Lines(sd->GetField("item")->IDValList), ElementsAre("2=2", "1=21", "10=30", "11=11", "3=3"));
    // Both outputs start with leftovers because ReadFieldValue has to overwrite them even when the
    // row has no entry. Row 4 follows row 11 in the loop, so an output left untouched would still
    // read i11 and 11 instead of an empty value and 0.
    std::string read = "left over";
    TRecordId readId = -1;
    for (const auto& [row, value, id] : {std::tuple{1, "first", 21}, {2, "i2", 2}, {3, "i3", 3}, {10, "tenth", 30},
                                         {11, "i11", 11}, {4, "", 0}, {0, "", 0}}) {
        EXPECT_THAT(std::tuple(sd->GetFieldValue("item", row), sd->GetIDValue("item", row)),
                    ::testing::FieldsAre(value, id))
            << row;
        sd->ReadFieldValue(sd->GetField("item"), row, read, readId);
        EXPECT_THAT(std::tuple(read, readId), ::testing::FieldsAre(value, id)) << row;
    }
    EXPECT_FALSE(sd->IsFieldValExists("item", 4));
}

// Ids are written as plain digits; an entry in another form reads as StrToInt64 reads
// it, and one that is no whole number raises.
// A row's entry rewritten with a longer, a shorter, the same and an empty value, and
// with its own line as the value (taken whole, as a copy).
TEST(TStructDefValues, ARowsEntryIsRewrittenWithWhateverValueItIsGiven) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    TFld& item = *sd->GetField("item");
    for (const char* value : {"pen", "fountain pen", "ink", "ink", ""}) {
        sd->SetFieldValue(&item, 1, value, "", 7, 0, 0);
        EXPECT_THAT(Lines(item.FieldValList), ElementsAre(std::string("1=") + value));
        EXPECT_THAT(Lines(item.IDValList), ElementsAre("1=7"));
    }
    // Id 70 makes the id entry longer than the one the next set writes, so 1=70 has to shrink to
    // 1=0.
    sd->SetFieldValue(&item, 1, "pad", "", 70, 0, 0);
    // The argument is the very line being rewritten, 1=pad with its row number included. The
    // result is 1= followed by all of that text, so the value must not be lost or changed while
    // its own line is being replaced.
    sd->SetFieldValue(&item, 1, item.FieldValList[0], "", 0, 0, 0);
    EXPECT_THAT(Lines(item.FieldValList), ElementsAre("1=1=pad"));
    EXPECT_THAT(Lines(item.IDValList), ElementsAre("1=0"));
}

TEST(TStructDefValues, AnIdEntryReadsAsAWholeNumberInAnyFormItMayHave) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    // The first set creates the entries in IDValList and RecIDList, so that index 0 exists to be
    // overwritten below.
    sd->SetFieldValue("qty", 1, "5", "", 0, 0, 0);
    TFld& qty = *sd->GetField("qty");
    for (const auto& [entry, id] :
         {std::pair<const char*, TRecordId>{"1=", 0}, {"1=0042", 42}, {"1=+7", 7}, {"1=  9", 9}, {"1=-5", -5},
          {"1=$1F", 31}, {"1=123456789012345678", 123456789012345678}, {"1=9223372036854775807", INT64_MAX},
          {"1=-9223372036854775808", INT64_MIN}}) {
        // The text goes straight into the lists because SetFieldValue takes ids as numbers and
        // could not produce forms such as +7 or $1F. The dollar sign marks hexadecimal: $1F is 1 *
        // 16 + 15 = 31.
        qty.IDValList[0] = qty.RecIDList[0] = entry;
        EXPECT_EQ(sd->GetIDValue(&qty, 1), id) << entry;
        EXPECT_EQ(sd->GetRecordId(&qty, 1), id) << entry;
    }
    // Trailing letters, one more than the largest 64-bit integer, and a fraction: each has to
    // raise instead of giving a cut-off or wrapped id.
    for (const char* entry : {"1=12x", "1=9223372036854775808", "1=1.5"}) {
        qty.IDValList[0] = entry;
        EXPECT_THROW(sd->GetIDValue(&qty, 1), EConvertError) << entry;
    }
}

TEST(TStructDefValues, OldValuesAndRecordIdsChangeOnlyWhileLoading) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    LoadThreeStoredLines(*sd);
    // Loading is off, so of these arguments only the value nib and the id 7 are taken. The old
    // value, the old id 8 and the record id 99 are dropped, and row 2 stays tied to record 1002.
    sd->SetFieldValue("item", 2, "nib", "ignored", 7, 8, 99);
    EXPECT_EQ(sd->GetFieldValue("item", 2), "nib");
    EXPECT_EQ(sd->GetIDValue("item", 2), 7);
    // Row 2 is at index 1 because the rows were loaded in order.
    EXPECT_EQ(sd->GetField("item")->OldFieldValList[1], "2=ink");
    EXPECT_EQ(sd->GetRecordId("item", 2), 1002);

    // The same rule holds for a header field: it was never loaded, so its old value stays empty
    // and its record id 0 although 500 is passed.
    sd->SetFieldValue("docno", 1, "SO-1", "SO-0", 0, 0, 500);
    EXPECT_EQ(sd->GetField("docno")->OldFieldValue, "");
    EXPECT_EQ(sd->GetRecordId("docno", 1), 0);
    EXPECT_EQ(sd->GetFieldValue("docno", 7), "SO-1");  // a header field has one value for every row
    EXPECT_EQ(sd->GetRowCount(1), 1);
}

TEST(TStructDefValues, InsertingARowInTheMiddleKeepsEveryListInStep) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    LoadThreeStoredLines(*sd);
    // Rows 2 and 3 become 3 and 4, and an empty entry takes the free number in each of the five
    // lists. A list that was skipped would pair ink with the record or old value of another row.
    sd->InsertRow(kLines, 2);
    const TFld& item = *sd->GetField("item");
    EXPECT_THAT(Lines(item.FieldValList), ElementsAre("1=pen", "2=", "3=ink", "4=pad"));
    EXPECT_THAT(Lines(item.OldFieldValList), ElementsAre("1=pen", "2=", "3=ink", "4=pad"));
    // The new row's id entry is empty, not 0 as in the loaded rows; GetIDValue and GetRecordId
    // read both forms as 0.
    EXPECT_THAT(Lines(item.IDValList), ElementsAre("1=0", "2=", "3=0", "4=0"));
    EXPECT_THAT(Lines(item.OldIDValList), ElementsAre("1=0", "2=", "3=0", "4=0"));
    EXPECT_THAT(Lines(item.RecIDList), ElementsAre("1=1001", "2=", "3=1002", "4=1003"));
    EXPECT_EQ(sd->GetRowCount(kLines), 4);
    // The stored rows keep their records; the new row has none yet.
    EXPECT_EQ(sd->GetRecordId("qty", 3), 1002);
    EXPECT_EQ(sd->GetRecordId("qty", 2), 0);
    EXPECT_EQ(sd->GetIDValue("qty", 2), 0);
    EXPECT_EQ(sd->GetFieldValue("qty", 4), "3");

    sd->InsertRow(kLines, 5);  // just after the last row: appended
    EXPECT_THAT(Lines(item.RecIDList), ElementsAre("1=1001", "2=", "3=1002", "4=1003", "5="));
    sd->InsertRow(kLines, 9);  // beyond it: nothing
    EXPECT_EQ(item.FieldValList.Count(), 5);
    sd->InsertRow(1, 1);  // not a grid: nothing
    EXPECT_EQ(sd->GetField("docno")->FieldValue, "");
}

TEST(TStructDefValues, DeletingARowKeepsEveryListInStepAndRemembersItsRecord) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    LoadThreeStoredLines(*sd);
    sd->SetFieldValue("rate", 1, "2.5", "", 0, 0, 0);  // a field holding row 1 only
    // The rows behind the deleted one move up by one: 3=pad becomes 2=pad and keeps its record
    // 1003.
    sd->DeleteRow(kLines, 2);
    const TFld& item = *sd->GetField("item");
    EXPECT_THAT(Lines(item.FieldValList), ElementsAre("1=pen", "2=pad"));
    EXPECT_THAT(Lines(item.OldFieldValList), ElementsAre("1=pen", "2=pad"));
    EXPECT_THAT(Lines(item.RecIDList), ElementsAre("1=1001", "2=1003"));
    EXPECT_THAT(Lines(item.IDValList), ElementsAre("1=0", "2=0"));
    EXPECT_THAT(Lines(item.OldIDValList), ElementsAre("1=0", "2=0"));
    EXPECT_THAT(Lines(sd->GetField("rate")->FieldValList), ElementsAre("1=2.5"));  // had no row 2
    EXPECT_EQ(sd->GetRowCount(kLines), 2);
    // Frame numbers start at 1 and the frames vector at 0, so frames[1] is the grid kLines. Record
    // 1002 is remembered once, although both item and qty held it for that row.
    EXPECT_THAT(sd->frames[1]->DeletedRecIds, ElementsAre(1002));

    sd->ClearList();
    EXPECT_TRUE(sd->frames[1]->DeletedRecIds.empty());
}

// A value held as null stays with its row as rows come and go, and a new value ends it.
TEST(TStructDefValues, AValueHeldAsNullMovesWithItsRowUntilAValueIsSet) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    LoadThreeStoredLines(*sd);
    pFld qty = sd->GetField("qty");
    // The mark on row 3 goes to row 2 when row 1 is deleted, and back to row 3 when a row is
    // inserted at 1.
    sd->HoldNull(qty, 3);
    // This mark is also on a row 1, but it has to survive the deletion of the grid's row 1; only
    // ClearList ends it below.
    sd->HoldNull(sd->GetField("totamount"), 1);
    sd->DeleteRow(kLines, 1);
    EXPECT_FALSE(sd->IsFieldNull(*qty, 1));
    EXPECT_TRUE(sd->IsFieldNull(*qty, 2));
    sd->InsertRow(kLines, 1);
    EXPECT_TRUE(sd->IsFieldNull(*qty, 3));
    sd->SetFieldValue(qty, 3, "4", "", 0, 0, 0);
    EXPECT_FALSE(sd->IsFieldNull(*qty, 3));
    EXPECT_TRUE(sd->IsFieldNull(*sd->GetField("totamount"), 1));
    sd->ClearList();
    EXPECT_FALSE(sd->IsFieldNull(*sd->GetField("totamount"), 1));
}

TEST(TStructDefValues, ClearingForgetsTheTransaction) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    LoadThreeStoredLines(*sd);
    // Loading is on so that the old value, old id and record id are really filled. With it off
    // they would be empty from the start, and the checks after ClearList would prove nothing.
    sd->Loading = true;
    sd->SetFieldValue("customer", 1, "Acme", "Acme", 4, 4, 77);
    sd->ClearList();
    const TFld& customer = *sd->GetField("customer");
    EXPECT_FALSE(customer.ValueSubmitted);
    EXPECT_EQ(customer.FieldValue, "");
    EXPECT_EQ(customer.OldFieldValue, "");
    // The three were set to 4, 4 and 77, and each has to be back at 0.
    EXPECT_EQ(customer.IDValue + customer.OldIDValue + customer.RecId, 0);
    EXPECT_EQ(sd->GetField("item")->RecIDList.Count(), 0);
    EXPECT_EQ(sd->GetRowCount(1), 0);
    EXPECT_EQ(sd->GetRowCount(kLines), 0);
}

TEST(TStructDefValues, AddingAGridRowGivesEveryFieldAnEmptyEntry) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    sd->SetFieldValue("item", 1, "pen", "", 0, 0, 0);
    // The grid has one row, so the new row gets number 2, also in the fields that hold nothing for
    // row 1.
    sd->AddGridRow(kLines);
    for (const char* name : {"item", "qty", "rate", "amount"})
        EXPECT_EQ(sd->GetField(name)->FieldValList.Values("2"), "") << name;
    // Values gives an empty string for a missing name as well, so this line shows that the entry
    // is really there. It stands at index 0 because amount had no row 1.
    EXPECT_EQ(sd->GetField("amount")->FieldValList.IndexOfName("2"), 0);
    EXPECT_EQ(sd->GetRowCount(kLines), 2);
}

TEST(TStructDefValues, FieldDataFallsBackToRowOneAndKnowsTheSpecialNames) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    // The prefix carries its own dot, since it goes directly before the table name: sales. and
    // sorderdtl give sales.sorderdtl.
    sd->companyname = "sales.";
    sd->Loading = true;
    sd->SetFieldValue("qty", 1, "4", "3", 11, 12, 1001);
    sd->Loading = false;
    TFieldData d;
    // Only row 1 is held, so asking for row 5 gives the values, old values and ids of row 1.
    sd->GetFieldData("qty", 5, &d);
    EXPECT_EQ(d.Value, "4");
    EXPECT_EQ(d.OldValue, "3");
    EXPECT_EQ(d.datatype, "n");
    EXPECT_EQ(d.id, 11);
    EXPECT_EQ(d.oldid, 12);
    EXPECT_EQ(d.table, "sales.sorderdtl");

    // The same d is used again and still holds the data of qty, so the empty value and table show
    // that they are reset for a field without a value.
    sd->GetFieldData("docno", 1, &d);  // no value set
    EXPECT_EQ(d.Value, "");
    EXPECT_EQ(d.table, "");

    sd->NewTrans = true;
    sd->GetFieldData("__autodec", 1, &d);
    EXPECT_EQ(d.Value, "-1");
    EXPECT_EQ(d.OldValue, "0");
    sd->NewTrans = false;
    // SOrderId is answered from PrimaryTableId, as both value and old value, together with the
    // primary table's name.
    sd->PrimaryTableId = 123456789012345;
    sd->GetFieldData("SOrderId", 1, &d);
    EXPECT_EQ(d.Value, "123456789012345");
    EXPECT_EQ(d.OldValue, "123456789012345");
    EXPECT_EQ(d.table, "sales.sorder");
    sd->GetFieldData("qty", 1, nullptr);  // nothing to fill
}

TEST(TStructDefValues, RecordIdLinesAreReadByFrameAndRow) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    // The frame is padded to 3 columns, the row to 5 and the id to 15, and the table name follows
    // without a separator. Here the id fills its 15 columns exactly.
    const std::string line = RecordIdLine(2, 13, 123456789012345, "sorderdtl");
    EXPECT_EQ(line, "2  13   123456789012345sorderdtl");
    EXPECT_EQ(RecordIdLine(1, 1, 42, "sorder"), "1  1    42             sorder");
    sd->RecordIdList.Add(RecordIdLine(1, 1, 42, "sorder"));
    sd->RecordIdList.Add(line);
    // Site 1000, slot 12, counter 5: sixteen digits, every one of them kept.
    sd->RecordIdList.Add(RecordIdLine(3, 1, 1000012200000005, "sorderpay"));
    // A sixteen-digit id runs one column past its width and pushes the table name on. Reading just
    // 15 columns would drop the final 5.
    EXPECT_EQ(sd->RecordIdList[2], "3  1    1000012200000005sorderpay");
    EXPECT_EQ(sd->GetParentDocId(2, 13), 123456789012345);
    EXPECT_EQ(sd->GetParentDocId(3, 1), 1000012200000005);
    // Frame and row must both match: row 1 exists in frames 1 and 3, and frame 2 has a row 13, but
    // none of these is row 1 of frame 2.
    EXPECT_EQ(sd->GetParentDocId(2, 1), 0);
    EXPECT_EQ(sd->GetTableId("sorder"), 42);
    EXPECT_EQ(sd->GetTableId("SORDER"), 0);  // table names match exactly here

    LoadThreeStoredLines(*sd);
    // RecordIdList has no line for row 3 of frame 2, so this id comes from the record ids of the
    // grid's own fields.
    EXPECT_EQ(sd->GetRecId(kLines, 3), 1003);
}

}  // namespace
}  // namespace kv
