// The form-level stock and bill-of-materials functions over a PostgreSQL session: argument
// conversion, the rebuild flag, the published figures, the parent document of a stored
// transaction's row, and the structure store reaching the bill-of-materials work.
#include <gtest/gtest.h>

#include "expr/StockLedger.h"
#include "expr/UOmbrinEVAL.h"
#include "expr/VectorStore.h"
#include "platform/rtl/Numbers.h"
#include "platform/ui/Dialogs.h"

namespace kv {
namespace {

class StockFunctionsTest : public ::testing::Test {
protected:
    // Up to 9 January the receipts of item 1 are rows 1, 2 and 6: 10 + 10 + 50 = 70 pieces worth
    // 100 + 200 + 50 = 350. Row 3 then issues 5, and row 5 receives 4 for 100 under document 700.
    StockFunctionsTest() {
        test::CreateStockLedger(s);
        test::LedgerRow(s, 1, 1, "2024-01-01", "p", 10, 100);
        test::LedgerRow(s, 2, 1, "2024-01-05", "p", 10, 200);
        test::LedgerRow(s, 3, 1, "2024-01-10", "m", 5, 0, 500);
        test::LedgerRow(s, 5, 1, "2024-01-20", "p", 4, 100, 700);
        test::LedgerRow(s, 6, 1, "2024-01-02", "p", 50, 50, 0, 0, "F");
        s.Exec("update stockvalue set compid = 3 where stockvalueid = 6");
    }
    std::string Eval(const std::string& expression) {
        EXPECT_TRUE(ev.Evaluate(expression)) << expression << ": " << ev.ErrorMsg;
        return ev.Value;
    }

    test::StoreSession s{test::Server::PostgreSQL};
    TOmbrinEVAL ev{TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()}};
};

TEST_F(StockFunctionsTest, ValuationFunctionsConvertTheirArgumentsAndPublishTheFigures) {
    // Dates are read day first. The issue dated 10 January itself is not counted, so the opening
    // quantity is 70.
    EXPECT_EQ(Eval("getstockvalue(1, {10/01/2024}, 5, {w}, {})"), "25");  // 350 over 70, five of them
    EXPECT_EQ(ev.GetVarValue("Op_StockQty"), "70");
    // Company 0: every row counts; company 3: only the one row of that company.
    EXPECT_EQ(Eval("getclosingstock(1, {16/01/2024}, {w}, {})"), "65");
    EXPECT_EQ(Eval("getclosingstock(1, {16/01/2024}, {w}, {}, 3, 0, 0)"), "50");
    EXPECT_EQ(ev.GetVarValue("Iss_StockQty"), "0");
    // An empty company counts as 0, so every row is included again: 70 received less 5 issued
    // leaves 65.
    EXPECT_EQ(Eval("getclosingstock(1, {16/01/2024}, {w}, {}, {}, 7, 7)"), "65");
    EXPECT_EQ(ev.GetVarValue("Iss_StockQty"), "5");
    EXPECT_EQ(ev.GetVarValue("Rec_StockQty"), "70");
    EXPECT_EQ(ev.GetVarValue("Op_StockQty"), "65");
    // The text fails to convert to a number, which ends the call; the dispatcher logs the error.
    Eval("getstockvalue({x}, {10/01/2024}, 5, {w}, {})");
    EXPECT_NE(s.ErrorLog().find("\\uOmbrinEval\\CallFunction - 'x' is not a valid floating point value"),
              std::string::npos);
}

TEST_F(StockFunctionsTest, TheRebuildFlagIsOffOnlyForFOrFalse) {
    // An empty value leaves the rebuild on, as does any text other than these two, such as "no".
    for (const auto& [flag, rebuild] : {std::pair{"False", false}, {"f", false}, {"no", true}, {"", true}}) {
        ev.RegisterVar("m_getcostrate_w_rebuild", 'c', flag);
        Eval("getclosingstock(1, {16/01/2024}, {w}, {})");
        EXPECT_EQ(ev.valuestock->getcostrate_w_rebuild, rebuild) << flag;
    }
}

TEST_F(StockFunctionsTest, AStoredRowsParentDocumentEndsTheCostRateWalk) {
    test::VectorStore store;
    // The parent document is kept by frame and row; ActiveFrame 2 and ActiveRow 3 below point to
    // this entry.
    store.parentDocs[{2, 3}] = 700;
    ev.SetStoreData(&store);
    ev.RegisterVar("ActiveFrame", 'n', "2");
    ev.RegisterVar("ActiveRow", 'n', "3");
    ev.RegisterVar("recordid", 'c', "0");  // a new transaction: no parent document
    // With the receipt of 20 January included, the value is 350 - 25 + 100 = 425 and the quantity
    // 70 - 5 + 4 = 69.
    EXPECT_NEAR(StrToFloat(Eval("getcostrate(1, {25/01/2024}, 2, {w}, {})"), TFormatSettings{}), 425.0 / 69, 1e-12);
    EXPECT_EQ(ev.valuestock->ParentDocId, 0);
    ev.RegisterVar("recordid", 'c', "123");
    EXPECT_EQ(Eval("getcostrate(1, {25/01/2024}, 2, {w}, {})"), "5");  // 350 over 70, before the receipt of 700
    EXPECT_EQ(ev.valuestock->ParentDocId, 700);
}

TEST_F(StockFunctionsTest, BillOfMaterialsFunctionsWorkThroughTheStructureStore) {
    s.Exec("create table createbom (itemid numeric(15), bomaction varchar(10))");
    s.Exec("insert into createbom values (1, 'new')");
    std::vector<std::string> messages;
    // The sink outlives the test and the lambda refers to a local, so the previous sink is put
    // back right after the call.
    const auto previous = ui::SetMessageSink([&](const std::string& text) { messages.push_back(text); });
    Eval("explodebom()");
    ui::SetMessageSink(previous);
    EXPECT_EQ(messages, std::vector<std::string>{"Unable to find the xbom node in XML"});
    Eval("preparebom({bomtree; drop table stockvalue}, 1, {01/01/2024})");
    EXPECT_NE(s.ErrorLog().find("Invalid name \"bomtree; drop table stockvalue\""), std::string::npos);
    // The name is refused before any statement runs, so the five ledger rows are still there.
    EXPECT_EQ(s.Scalar("select count(*) from stockvalue"), "5");
}

}  // namespace
}  // namespace kv
