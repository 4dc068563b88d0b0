// The data store's values, rows, row map, save controls and evaluator binding,
// held in memory (no table is reached before the first record is written).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expr/UParseSession.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreValues.h"

namespace kv {
namespace {

using ::testing::ElementsAre;

constexpr int kLines = 2;  // the grid frame of the purchase order

struct MemoryStore {
    test::StructSessionFixture structs;
    std::unique_ptr<TStructDef> sd = structs.Load("porder");
    std::unique_ptr<TStoreData> store;
    MemoryStore() {
        structs.gf.MobileWSFlag = true;  // no column probe: nothing here is connected
        store = std::make_unique<TStoreData>(*sd, "porder");
        store->SetPrimaryTableName("porder");
    }
    std::string Date(int y, int m, int d) const { return DateToStr(EncodeDate(y, m, d), structs.gf.FormatSettings); }
    // Three stored lines, records 11 to 13.
    void ThreeLines() {
        for (int row = 1; row <= 3; ++row) {
            store->SetFieldValue("item", "c", "porderdtl", "i" + IntToStr(row), "", row, 0, 0, kLines, 10 + row, false);
            store->SetFieldValue("qty", "n", "porderdtl", IntToStr(row), "", row, 0, 0, kLines, 10 + row, false);
        }
    }
};

TEST(TStoreDataValues, ValuesAreKeptByTheRulesOfTheirType) {
    MemoryStore m;
    TStoreData& st = *m.store;
    const std::string separators = std::string(1, m.structs.gf.FormatSettings.DateSeparator) + " " +
                                   std::string(1, m.structs.gf.FormatSettings.DateSeparator);
    struct Case {
        std::string field, value, stored;
        bool zeroValue;
    } cases[] = {
        {"total", "1,234.5", "1234.5", true},
        {"total", "", "0", false},
        {"docdate", m.Date(1900, 1, 1), "", true},
        {"docdate", separators, "", true},
        {"docdate", m.Date(1901, 1, 2), m.Date(1901, 1, 2), true},
        {"docno", " a,b ", " a,b ", true},
    };
    for (const Case& c : cases) {
        st.SubmitValue(c.field, 1, c.value, "", 0, 0, 0);
        const PFieldRec e = st.GetFieldRec(c.field, 1);
        ASSERT_NE(e, nullptr) << c.field;
        EXPECT_EQ(e->Value, c.stored) << c.field << " " << c.value;
        EXPECT_EQ(e->ZeroValue, c.zeroValue) << c.field << " " << c.value;
    }
    EXPECT_EQ(st.FieldList.size(), 3u);  // a field has one entry per row
    const PFieldRec total = st.GetFieldRec("TOTAL", 1);
    EXPECT_EQ(total->TableName, "PORDER");
    EXPECT_EQ(total->PrimaryTable, 'a');
    EXPECT_EQ(total->OldValue, "0");

    // A grid field takes its row, a header field always row 1; a name the structure
    // lacks is dropped unless it is the key column of one of its tables.
    st.SubmitValue("qty", 4, "2", "", 0, 0, 0);
    st.SubmitValue("docno", 4, "x", "", 0, 0, 0);
    st.SubmitValue("nosuch", 1, "x", "", 0, 0, 0);
    st.SubmitValue("porderdtlid", 4, "900", "", 0, 0, 0);
    EXPECT_EQ(st.GetFieldValue("qty", 4), "2");
    EXPECT_EQ(st.GetFieldValue("docno", 1), "x");
    EXPECT_EQ(st.GetFieldIndex("nosuch", 1), -1);
    const PFieldRec key = st.GetFieldRec("porderdtlid", 4);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->TableName, "");
    EXPECT_EQ(st.GetFieldRec("qty", 4)->PrimaryTable, 'b');
    EXPECT_EQ(st.GetRowCount(kLines), 4);
}

TEST(TStoreDataValues, ReadsAnswerFromTheStructureForTheFastImport) {
    MemoryStore m;
    m.store->SubmitValue("docno", 1, "in-store", "", 0, 0, 0);
    m.sd->SetFieldValue("docno", 1, "in-structure", "", 0, 0, 0);
    EXPECT_EQ(m.store->GetFieldValue("docno", 1), "in-store");
    m.store->ForKestoImport = true;
    EXPECT_EQ(m.store->GetFieldValue("docno", 1), "in-structure");
}

TEST(TStoreDataValues, CurrencyDecimalsSetTheDecimalsOfTheFieldsNamed) {
    MemoryStore m;
    std::vector<std::string> refreshed;
    m.store->RefreshCurrencyFld = [&](pFld f) { refreshed.push_back(f->FieldName); };
    m.store->SetFieldValue("kvpcurrencydec", "c", "", "2,total,rate~0,qty", "", 1, 0, 0, 1, 0, false);
    EXPECT_EQ(m.sd->GetField("total")->Dec, 2);
    EXPECT_EQ(m.sd->GetField("rate")->Dec, 2);
    EXPECT_EQ(m.sd->GetField("qty")->Dec, 0);
    EXPECT_THAT(refreshed, ElementsAre("qty"));
    EXPECT_THROW(
        {
            try {
                m.store->SetFieldValue("kvpcurrencydec", "c", "", "4,total", "", 1, 0, 0, 1, 0, false);
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "total field should not have decimal value  greater than defined decimal "
                                       "value(2) in tstruct field properties.");
                throw;
            }
        },
        Exception);
    EXPECT_THROW(m.store->SetFieldValue("kvpcurrencydec", "c", "", "x,total", "", 1, 0, 0, 1, 0, false), Exception);
}

TEST(TStoreDataRows, DeletingARowKeepsItsEntriesForTheNextStoreAndMovesTheRestUp) {
    MemoryStore m;
    m.structs.gf.IsService = true;
    m.ThreeLines();
    m.store->DeleteRow(kLines, 2);
    EXPECT_EQ(m.store->GetFieldValue("item", 1), "i1");
    EXPECT_EQ(m.store->GetFieldValue("item", 2), "i3");
    EXPECT_EQ(m.store->GetFieldValue("item", 3), "");
    const PFieldRec gone = m.store->GetFieldRec("item", -1);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->Value, "i2");
    EXPECT_EQ(gone->OldRow, 2);
    EXPECT_EQ(m.store->RowCount(kLines), 2);
    EXPECT_THAT(m.store->subgrid_del_recid_list.Items(), ElementsAre("DC2=12,"));
    EXPECT_THAT(m.store->ins_del_rows.Items(), ElementsAre("DC2=i1,i2,i3,d2,"));

    m.store->InsertRow(kLines, 1);
    EXPECT_EQ(m.store->GetFieldValue("item", 2), "i1");
    m.store->AddGridRow(kLines);
    EXPECT_EQ(m.store->GetRowCount(kLines), 4);
    EXPECT_EQ(m.store->GetFieldValue("qty", 4), "0");
    EXPECT_EQ(m.store->GetFieldValue("oldqty", 4), "0");
}

TEST(TStoreDataRows, TheRowMapTranslatesRowsOfOneFrame) {
    MemoryStore m;
    m.store->AddRowRec(2, 1, 1, 1, 0);
    m.store->AddRowRec(2, 2, 3, 2, 0);
    m.store->AddStaticRowRec(3, 1);
    EXPECT_EQ(m.store->Sg2Pg(2, 2), 3);
    EXPECT_EQ(m.store->Pg2Sd(2, 3), 2);
    EXPECT_EQ(m.store->Sg2Pg(2, 9), -1);
    m.store->DeleteRowRec(2, 1);
    EXPECT_EQ(m.store->Sd2Sg(2, 1), 1);  // the old row 2 moved up
    EXPECT_EQ(m.store->Sg2Pg(2, 1), 2);
    m.store->SetRowRec(2, 5, 6, 7, 1);
    EXPECT_EQ(m.store->PrPg2Sd(2, 1, 6), 7);
    EXPECT_EQ(m.store->GetSubRowCount(2, 1), 1);
    m.store->DeleteRowList(2);
    EXPECT_EQ(m.store->RowList.size(), 1u);
}

TEST(TStoreDataRows, MapsReadFieldsThePrimaryKeyAndTheCounters) {
    MemoryStore m;
    m.ThreeLines();
    m.store->SubmitValue("supplier", 1, "Acme", "", 1000012200000005, 0, 0);
    m.store->SetRecid(44);
    TFieldData d;
    m.store->GetFieldData("supplier", 3, &d);  // a header field answers from row 1
    EXPECT_EQ(d.Value, "Acme");
    EXPECT_EQ(d.id, 1000012200000005);
    EXPECT_EQ(d.table, "PORDER");
    m.store->GetFieldData("porderid", 1, &d);
    EXPECT_EQ(d.Value, "44");
    EXPECT_EQ(d.OldValue, "44");
    m.store->NewTrans = true;
    m.store->GetFieldData("__autodec", 1, &d);
    EXPECT_EQ(d.Value, "-1");
    EXPECT_EQ(d.OldValue, "0");
}

TEST(TStoreDataStore, SaveControlsRefuseBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void(TStoreData&)> set;
        const char* message;
    } cases[] = {
        {"approved above the user",
         [](TStoreData& s) {
             s.Approval = 2;
             s.ApprovalNo = 1;
             s.ApprovalStatus = "a";
         },
         "Transaction has been approved by higher authority. Cannot change"},
        {"control field missing", [](TStoreData& s) { s.ControlField = "savectl"; }, "Invalid control field"},
        {"control value not t",
         [](TStoreData& s) {
             s.ControlField = "note";
             s.SubmitValue("note", 1, "Period closed", "", 0, 0, 0);
         },
         "Period closed"},
        {"exported",
         [](TStoreData& s) {
             s.SetFieldValue("kvp_parentcontrol", "n", "", "1", "", 1, 0, 0, 1, 0, false);
             s.SetRecid(5);
         },
         "Transaction has been exported. Cannot change"},
    };
    for (const Case& c : cases) {
        MemoryStore m;
        m.store->SubmitValue("docno", 1, "PO-1", "", 0, 0, 0);
        c.set(*m.store);
        try {
            m.store->StoreTrans();
            ADD_FAILURE() << c.name << ": stored";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
}

// The evaluator's field functions over a data store.
struct BoundEvaluator : MemoryStore {
    test::EvalSession session;
    TStoreValues values{*store};
    TOmbrinEVAL ev{TEvalServices{session.gf}};
    BoundEvaluator() { ev.SetStoreData(&values); }
};

TEST(TStoreValues, TheEvaluatorReadsAndWritesTheStore) {
    BoundEvaluator b;
    b.ThreeLines();
    b.store->SubmitValue("supplier", 1, "Acme", "", 1000012200000005, 0, 0);
    EXPECT_EQ(b.ev.Evaluate("total(qty)") ? b.ev.Value : "failed", "6");
    EXPECT_EQ(b.ev.Evaluate("getid(supplier,1)") ? b.ev.Value : "failed", "1000012200000005");
    EXPECT_EQ(b.ev.Evaluate("setvalue({item},2,{ink})") ? b.ev.Value : "failed", "T");
    EXPECT_EQ(b.store->GetFieldValue("item", 2), "ink");
    EXPECT_TRUE(b.store->GetFieldRec("item", 2)->ClientNotify);
    // A field the structure does not have is refused, not written.
    EXPECT_EQ(b.ev.Evaluate("setvalue({nosuch},1,{x})") ? b.ev.Value : "failed", "F");
    EXPECT_EQ(b.store->GetFieldIndex("nosuch", 1), -1);
}

// The evaluator's file templates over a data store: a line that holds a grid field
// is written once per row of the grid (filewrite only), and the n-th placeholder of a
// field takes row n.
TEST(TStoreValues, FilewriteRepeatsAGridLineOncePerRowOfItsFrame) {
    BoundEvaluator b;
    b.ThreeLines();
    b.store->SubmitValue("docno", 1, "PO-7", "", 0, 0, 0);
    const test::TempDir& dir = b.session.dir;
    dir.write("t.txt", "Order {docno}\r\n{item} x {qty}\r\nAgain {qty}\r\n{docno}|{note}|{nosuch}\r\n");
    ASSERT_TRUE(b.ev.Evaluate("filewrite({" + dir.file("t.txt") + "},{" + dir.file("grid.txt") + "})"));
    EXPECT_EQ(dir.read("grid.txt"), "Order PO-7\r\ni1 x 1\r\ni2 x 2\r\ni3 x 3\r\nAgain \r\n||\r\n");
    ASSERT_TRUE(b.ev.Evaluate("writetofile({" + dir.file("t.txt") + "},{" + dir.file("flat.txt") + "})"));
    EXPECT_EQ(dir.read("flat.txt"), "Order PO-7\r\ni1 x 1\r\nAgain 2\r\n||\r\n");
    EXPECT_TRUE(b.session.LogLines().empty());
}

// A script stops at its first failing data-store call and raises its message; the
// next script starts with no stored action error, so it raises its own failure and
// not the earlier one.
TEST(TStoreValues, EachScriptRaisesTheFailureOfItsOwnDataStoreCall) {
    BoundEvaluator b;
    b.ev.raiseonactionerr = true;
    b.store->SetFieldValue("qty", "n", "porderdtl", "", "", 1, 0, 0, kLines, 0, false);
    b.store->SetFieldValue("rate", "n", "porderdtl", "", "", 1, 0, 0, kLines, 0, false);
    b.store->GetFieldRec("qty", 1)->Value = "x";  // numbers that do not read as numbers
    b.store->GetFieldRec("rate", 1)->Value = "y";
    const auto raised = [&](std::initializer_list<std::string> lines) {
        TStringList script;
        for (const std::string& line : lines) script.Add(line);
        try {
            b.ev.EvalExps(&script);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("nothing raised");
    };
    EXPECT_EQ(raised({"a := total(qty)", "b := total(rate)"}), "'x' is not a valid floating point value");
    EXPECT_EQ(b.ev.GetVarValue("b"), "");
    EXPECT_EQ(raised({"b := total(rate)"}), "'y' is not a valid floating point value");
    EXPECT_EQ(raised({"c := total(amount)"}), "nothing raised");
}

}  // namespace
}  // namespace kv
