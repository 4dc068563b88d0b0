// Pop grids filled from their autofill SQL: firm-bind reconciliation per parent row,
// the replacing fill of a pop grid without firm bind, and pop rows kept in step with
// their parent rows.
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

// A note per batch and the mark of the rows an autofill made.
const char kMorePopFields[] =
    "<bnote cat=\"field\"><a1>bnote</a1><a3>c</a3><a4>30</a4><a5>0</a5><a12>True</a12></bnote>"
    "<sub3_autofill cat=\"field\"><a1>sub3_autofill</a1><a3>c</a3><a4>1</a4><a5>0</a5><a12>True</a12>"
    "</sub3_autofill>";

const char kPerItem[] = "select batchno, bqty, bnote from batchstock where item = :item order by batchno";

// Lines 1 (Pen, 2) and 2 (Ink, 1) of the receipt, a stock table of batches that the
// autofill SQL reads, and the pop grid with firm bind compared by batch number.
class PopGridFill : public ::testing::Test {
protected:
    void SetUp() override {
        s.Exec("create table batchstock (item varchar(30), batchno varchar(20), bqty numeric(12,3), "
               "bnote varchar(30))");
        pg = s.sd->popgrids[0].get();
        pg->Popcond.clear();
        pg->AutoFillFld = false;
        pg->keyCols = "batchno";
        pg->AutoFill.SetText(kPerItem);
        s.sd->frames[kBatches - 1]->caption = "Batches";
        Line(1, "Pen", "2");
        Line(2, "Ink", "1");
    }
    void Put(const std::string& field, int row, const std::string& value) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }
    void Line(int row, const std::string& item, const std::string& qty) {
        Put("item", row, item);
        Put("qty", row, qty);
    }
    // A pop row of the line holding `item` (qty as the line has it).
    void Batch(int row, const std::string& item, const std::string& batchno, const std::string& note = "",
               const char* mark = nullptr) {
        Put("sub3_item", row, item);
        Put("sub3_qty", row, item == "Pen" ? "2" : "1");
        Put("batchno", row, batchno);
        Put("bnote", row, note);
        if (mark) Put("sub3_autofill", row, mark);
    }
    void Stock(const std::string& item, const std::string& batchno, const std::string& bqty = "1",
               const std::string& note = "stock") {
        s.Exec("insert into batchstock values ('" + item + "', '" + batchno + "', " + bqty + ", '" + note + "')");
    }
    // "item:batch" per pop row, in row order.
    std::string Batches() {
        std::string out;
        for (int r = 1; r <= s.st->GetRowCount(kBatches); ++r)
            out += (out.empty() ? "" : " ") + s.st->GetFieldValue("sub3_item", r) + ":" +
                   s.st->GetFieldValue("batchno", r);
        return out;
    }
    std::string Held(const std::string& field, int row) { return s.st->GetFieldValue(field, row); }

    ValidateSession s{Server::PostgreSQL, *KeyedBatches(kMorePopFields), "receipt"};
    pPopgrid pg = nullptr;
};

TEST_F(PopGridFill, ARefillKeepsCorrespondingRowsDropsVanishedOnesAndInsertsNewOnesInPlace) {
    Batch(1, "Pen", "B1", "mine");
    Batch(2, "Ink", "I1");
    Batch(3, "Pen", "B2");
    Batch(4, "Ink", "I5");
    Stock("Pen", "B1", "4");
    Stock("Pen", "B1a", "6");
    Stock("Pen", "B3");
    Stock("Ink", "I1");
    Stock("Ink", "I2");
    Stock("Ink", "I5");
    ASSERT_TRUE(s.v->FillPopup(kBatches, 0)) << s.v->ErrorStr;
    // Pen: B2 went; B1a and B3 come after Pen's last row, not at the end of the grid.
    // Ink: I2, the second record, comes right after Ink's second row (I5).
    EXPECT_EQ(Batches(), "Pen:B1 Pen:B1a Pen:B3 Ink:I1 Ink:I5 Ink:I2");
    EXPECT_EQ(Held("bnote", 1), "mine");  // a corresponding row keeps what the user entered
    EXPECT_EQ(Held("bqty", 2), "6.000");
    EXPECT_EQ(Held("bnote", 2), "stock");
    EXPECT_EQ(Held("sub3_qty", 3), "2");  // a new row carries its parent row's keys
    EXPECT_EQ(s.v->GetParentActiveRowNo(6, 0), 2);
    EXPECT_THAT(s.Trace(), HasSubstr("FillPopup completed"));
}

// One pop row of Pen against one stock record: "mine" survives only when the row
// corresponds to the record; otherwise the row goes and the record's row comes.
TEST_F(PopGridFill, CorrespondenceComparesTheKeyColumnsNumbersAsNumbers) {
    struct Case {
        const char* keyCols;
        const char* popBatch;
        const char* popQty;  // bqty of the pop row
        const char* stockBatch;
        const char* stockQty;
        const char* stockNote;
        bool corresponds;
    } cases[] = {
        {"batchno", "B1", "5", "B1", "7", "other", true},
        {"batchno", "B1", "5", "B2", "5", "other", false},
        {"", "B1", "5.000", "b1", "5", " MINE ", true},  // every column; texts trimmed, without case
        {"", "B1", "", "B1", "5", "mine", true},         // an empty pop number counts as equal
        {"", "B1", "4", "B1", "5", "mine", false},
        {"", "B1", "5", "B1", "5", "other", false},
        {"BatchNo,BQTY", "B1", "5", "b1", "5", "other", true},  // only those two, whatever their case
        {"BatchNo,BQTY", "B1", "5", "B1", "6", "mine", false},
        {"batchno, bqty", "B1", "4", "B1", "5", "other", true},  // " bqty" names no column
        {"nosuch", "B1", "4", "B9", "5", "other", true},         // nothing compared
    };
    for (const Case& c : cases) {
        s.ClearValues();
        s.Exec("delete from batchstock");
        Line(1, "Pen", "2");
        Batch(1, "Pen", c.popBatch, "mine");
        Put("bqty", 1, c.popQty);
        Stock("Pen", c.stockBatch, c.stockQty, c.stockNote);
        pg->keyCols = c.keyCols;
        ASSERT_TRUE(s.v->FillPopup(kBatches, 1)) << s.v->ErrorStr;
        EXPECT_EQ(s.st->GetRowCount(kBatches), 1) << c.keyCols << " " << c.stockBatch;
        EXPECT_EQ(Held("bnote", 1), c.corresponds ? "mine" : c.stockNote) << c.keyCols << " " << c.stockBatch;
    }
}

TEST_F(PopGridFill, AFalsePopcondEmptiesTheParentRowAndEmptyKeysOrResultsAreHandled) {
    Batch(1, "Pen", "B1");
    Batch(2, "Ink", "I1");
    Stock("Pen", "B1");
    ASSERT_TRUE(s.v->FillPopup(kBatches, 0));
    EXPECT_EQ(Batches(), "Pen:B1");  // Ink's result is empty: its rows go

    Stock("Ink", "I1");
    ASSERT_TRUE(s.v->FillPopup(kBatches, 2));
    EXPECT_EQ(Batches(), "Pen:B1 Ink:I1");
    pg->Popcond = "batchsumm";  // the line's own verdict: "t" for Pen, "F" for Ink
    Put("batchsumm", 1, "t");
    Put("batchsumm", 2, "F");
    ASSERT_TRUE(s.v->FillPopup(kBatches, 0));
    EXPECT_EQ(Batches(), "Pen:B1");
    EXPECT_THAT(s.Trace(), HasSubstr("Evaluating - batchsumm"));

    pg->Popcond.clear();
    Put("item", 3, "Nib");  // its qty was never entered: its keys are not all filled
    Batch(2, "Nib", "N1");
    Stock("Nib", "N2");
    ASSERT_TRUE(s.v->FillPopup(kBatches, 3));
    EXPECT_EQ(Batches(), "Pen:B1 Nib:N1");
}

TEST_F(PopGridFill, WithTheAutofillMarkOnlyMarkedRowsAreReconciled) {
    pg->AutoFillFld = true;
    Batch(1, "Pen", "B1", "", "T");
    Batch(2, "Pen", "H1");  // added by hand
    Batch(3, "Pen", "B2", "", "T");
    Batch(4, "Ink", "I1", "", "T");
    Batch(5, "Ink", "H9");
    Stock("Pen", "B1");
    Stock("Pen", "B3");
    Stock("Pen", "H1");  // a hand row is no match for a record
    ASSERT_TRUE(s.v->FillPopup(kBatches, 0)) << s.v->ErrorStr;
    EXPECT_EQ(Batches(), "Pen:B1 Pen:B3 Pen:H1 Pen:H1 Ink:H9");
    EXPECT_EQ(Held("sub3_autofill", 3), "T");
    EXPECT_EQ(Held("sub3_autofill", 4), "");
}

// The scalar subquery counts the runs of the SQL.
TEST_F(PopGridFill, AnSqlWithoutParametersRunsOnceForAllParentRows) {
    s.Exec("create table popruns (n int)");
    s.Exec("create function popcount() returns int language sql volatile as "
           "'insert into popruns values (1); select 1'");
    Stock("Pen", "B1");
    const std::string counted = "select batchno, bqty from batchstock where (select popcount()) = 1";
    pg->AutoFill.SetText(counted + " and item = 'Pen'");
    ASSERT_TRUE(s.v->FillPopup(kBatches, 0)) << s.v->ErrorStr;
    EXPECT_EQ(s.Scalar("select count(*) from popruns"), "1");
    EXPECT_EQ(Batches(), "Pen:B1 Ink:B1");  // every parent row reuses the one result

    s.Exec("delete from popruns");
    pg->AutoFill.SetText(counted + " and item = :item");
    ASSERT_TRUE(s.v->FillPopup(kBatches, 0)) << s.v->ErrorStr;
    EXPECT_EQ(s.Scalar("select count(*) from popruns"), "2");
    EXPECT_EQ(Batches(), "Pen:B1");
}

// FillPopupAll leaves macros to the parameters' binding once the SQL has parameters;
// it also computes the pop fields the result does not give.
TEST_F(PopGridFill, MacrosAreExpandedByFillPopupAlwaysAndByFillPopupAllOnlyWithoutParameters) {
    Stock("Pen", "B1", "1");
    Stock("Pen", "X1", "0.5");
    s.v->Parser->RegisterVar("minqty", 'n', "1");
    pg->AutoFill.SetText("select batchno, bqty from batchstock where item = :item and bqty >= {minqty}");
    ASSERT_TRUE(s.v->FillPopup(kBatches, 1)) << s.v->ErrorStr;
    EXPECT_EQ(Batches(), "Pen:B1");

    EXPECT_FALSE(s.v->FillPopupAll(kBatches, 1));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uValidate\\FillPopupAll - "));
    EXPECT_FALSE(s.v->ErrorStr.empty());

    pFld note = s.sd->GetField("bnote");
    note->cexp = "{made}";
    note->Exprn = s.v->Parser->Prepare(note->cexp);
    pg->AutoFill.SetText("select batchno, bqty from batchstock where item = 'Pen' and bqty >= {minqty}");
    s.ClearValues();
    Line(1, "Pen", "2");
    ASSERT_TRUE(s.v->FillPopupAll(kBatches, 1)) << s.v->ErrorStr;
    EXPECT_EQ(Batches(), "Pen:B1");
    EXPECT_EQ(Held("bnote", 1), "made");
    EXPECT_EQ(s.v->Parser->GetVarValue("batchno"), "B1");  // registered as well
}

// The failure is logged and reported; what the fill did before it stays.
TEST_F(PopGridFill, AFailingFillReportsItsErrorAndKeepsWhatItDid) {
    Batch(1, "Pen", "B2");
    Batch(2, "Ink", "I1");
    Put("sub3_qty", 2, "one");  // a numeric key holding text
    Stock("Pen", "B1");
    EXPECT_FALSE(s.v->FillPopup(kBatches, 0));
    EXPECT_EQ(Batches(), "Ink:I1 Pen:B1");  // Pen's reconciled, then Ink's key failed
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uValidate\\FillPopup - "));
    EXPECT_FALSE(s.v->ErrorStr.empty());

    pg->AutoFill.SetText("select nosuch from batchstock");
    EXPECT_FALSE(s.v->FillPopup(kBatches, 0));
    EXPECT_THAT(s.v->ErrorStr, HasSubstr("nosuch"));
}

TEST_F(PopGridFill, AGridWithoutAutofillSqlOrFirmBindIsLeftAlone) {
    Batch(1, "Pen", "B2");
    pg->FirmBind = false;
    EXPECT_TRUE(s.v->FillPopup(kBatches, 0));
    pg->FirmBind = true;
    pg->AutoFill.SetText("  ");
    EXPECT_TRUE(s.v->FillPopupAll(kBatches, 0));
    EXPECT_EQ(Batches(), "Pen:B2");
}

// ---- Without firm bind

TEST_F(PopGridFill, AnAutoFillReplacesEveryRowOfTheParentRowAndAppendsTheResult) {
    pg->FirmBind = false;
    pg->AutoFillFld = true;
    Batch(1, "Pen", "B1", "", "T");
    Batch(2, "Ink", "I1");
    Batch(3, "Pen", "H1");  // by hand, and it goes too
    Stock("Pen", "B7", "2");
    Stock("Pen", "B8");
    pFld bqty = s.sd->GetField("bqty");
    bqty->cexp = "2.5";
    bqty->Exprn = s.v->Parser->Prepare(bqty->cexp);
    pg->AutoFill.SetText("select batchno, bnote from batchstock where item = :item order by batchno desc");
    s.v->RegRow(kLines, 1);
    ASSERT_TRUE(s.v->PopupAutoFill(pg, 1));
    EXPECT_EQ(Batches(), "Ink:I1 Pen:B8 Pen:B7");  // after every existing row, in result order
    EXPECT_EQ(Held("sub3_autofill", 2), "T");
    EXPECT_EQ(Held("bqty", 2), "2.500");  // computed, in the field's fixed format
    EXPECT_EQ(s.v->ActualRows.CommaText(), "2,3");
    EXPECT_EQ(s.v->Parser->GetVarValue("activeprow"), "1");

    pg->AutoFill.Clear();
    EXPECT_FALSE(s.v->PopupAutoFill(pg, 1));
    EXPECT_THAT(s.Trace(), HasSubstr("Autofill SQL not defined"));
}

// The result is checked before the parent row's rows go, so they survive the error.
TEST_F(PopGridFill, AResultColumnThatIsNoPopFieldFailsTheAutoFillAndKeepsTheRows) {
    pg->FirmBind = false;
    Batch(1, "Pen", "B1");
    Stock("Pen", "B7");
    s.v->RegRow(kLines, 1);
    for (const char* sql : {"select batchno, nosuch from batchstock, (select 1 as nosuch) x where item = :item",
                            "select batchno, item from batchstock where item = :item"}) {
        pg->AutoFill.SetText(sql);
        try {
            s.v->PopupAutoFill(pg, 1);
            ADD_FAILURE() << sql;
        } catch (const Exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(" is not found in dc Batches")) << sql;
        }
        EXPECT_EQ(Batches(), "Pen:B1") << sql;
    }
}

// ---- Pop rows in step with their parent rows

TEST_F(PopGridFill, RefreshingPopRowsRegistersHeldValuesAndComputesMissingOnes) {
    Batch(1, "Pen", "B1");
    Put("bqty", 1, "9");
    Batch(2, "Ink", "I1");
    pFld bqty = s.sd->GetField("bqty");
    bqty->ModeofEntry = "calculate";
    bqty->cexp = "5";
    bqty->Exprn = s.v->Parser->Prepare(bqty->cexp);
    s.v->RefreshPopupRows(kBatches, false);
    EXPECT_EQ(Held("bqty", 1), "9");
    EXPECT_EQ(Held("bqty", 2), "5.000");
    EXPECT_EQ(s.v->Parser->GetVarValue("activeprow"), "2");
    s.v->RefreshPopupRows(kBatches, true);
    EXPECT_EQ(Held("bqty", 1), "5.000");
}

TEST_F(PopGridFill, AChangedParentKeyIsCarriedIntoItsPopRows) {
    Line(3, "Pen", "2");  // the same keys as line 1
    Batch(1, "Pen", "B1");
    Batch(2, "Ink", "I1");
    Batch(3, "Pen", "B2");
    Put("item", 1, "Quill");
    s.v->UpdatePopParentChanges(s.sd->GetField("item"), "Quill", "Pen", 1);
    EXPECT_EQ(Batches(), "Quill:B1 Ink:I1 Quill:B2");
    EXPECT_EQ(s.v->Parser->GetVarValue("sub3_item"), "Quill");

    // An empty old value finds the rows by the other keys.
    Put("item", 2, "Ink");
    Put("qty", 2, "3");
    s.v->UpdatePopParentChanges(s.sd->GetField("qty"), "3", "", 2);
    EXPECT_EQ(Held("sub3_qty", 2), "3");
    EXPECT_EQ(Held("sub3_qty", 1), "2");

    Put("item", 4, "Nib");  // no qty: the keys are not all filled, nothing moves
    s.v->UpdatePopParentChanges(s.sd->GetField("item"), "Nib", "Quill", 4);
    EXPECT_EQ(Batches(), "Quill:B1 Ink:I1 Quill:B2");
}

}  // namespace
}  // namespace kv
