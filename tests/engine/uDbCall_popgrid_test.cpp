// The engine's answers to the evaluator's pop-grid functions on a PostgreSQL project:
// the pop rows that belong to a parent row by its character and numeric keys, their
// total, delimited list, n-th value and the row of a value, and the number texts of keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "support/HostileValues.h"

namespace kv {
namespace {

std::string Numeric(const std::string& name, int dec) {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a3>Numeric</a3><a4>12</a4><a5>" + IntToStr(dec) +
           "</a5><a6>To be entered</a6><a12>True</a12></" + name + ">";
}

// Lines (frame 2) keyed by custcode and custno, with a button at which the pop grid of
// amounts (frame 3) opens; the pop rows carry copies of both keys.
const std::string kExtra =
    test::Field("custcode", "Character", "To be entered") + Numeric("custno", 0) +
    test::Field("btn", "Character", "To be entered") +
    "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Amounts</a2><a3>3</a3><a5>ordpop</a5><a6>True</a6>"
    "<a9 pop=\"t\"><a19>dc2</a19><a20>custcode, custno</a20><a21>btn</a21></a9></dc3>" +
    test::Field("sub3_custcode", "Character", "To be entered") + Numeric("sub3_custno", 2) + Numeric("amount", 2) +
    test::Field("val", "Character", "To be entered");

class PopGridProject : public test::EngineProject {
protected:
    explicit PopGridProject(test::Server server) : EngineProject(server) {
        Save("ord", kExtra);
        Exec("alter table orddtl add custcode varchar(20), add custno numeric(5), add btn varchar(1);"
             "create table ordpop (ordpopid numeric(16), ordid numeric(16), ordpoprow numeric(5),"
             " sub3_custcode varchar(20), sub3_custno numeric(12,2), amount numeric(12,2), val varchar(20))");
        e = Engine("ord");
        Put(1, {{"custcode", "C1"}, {"custno", "5"}});
        Put(2, {{"custcode", "C2"}, {"custno", "5"}});
        const std::vector<std::vector<std::pair<std::string, std::string>>> pops = {
            {{"sub3_custcode", "C1"}, {"sub3_custno", "5.00"}, {"amount", "10"}, {"val", "A"}},
            {{"sub3_custcode", "C2"}, {"sub3_custno", "5"}, {"amount", "20"}, {"val", "X"}},
            {{"sub3_custcode", "C1"}, {"sub3_custno", "5"}, {"amount", "30"}, {"val", "B"}},
            {{"sub3_custcode", "C1"}, {"sub3_custno", "6"}, {"amount", "40"}, {"val", "Y"}},
        };
        for (size_t row = 0; row < pops.size(); ++row) Put(static_cast<int>(row) + 1, pops[row]);
    }
    void Put(int row, const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [field, value] : values) e->StoreData->SubmitValue(field, row, value, "", 0, 0, 0);
    }
    std::unique_ptr<TDbCall> e;
};

class DbCallPopGrid : public ::testing::Test, public PopGridProject {
protected:
    DbCallPopGrid() : PopGridProject(test::Server::PostgreSQL) {}
};

TEST_F(DbCallPopGrid, OnlyThePopRowsWithTheParentRowsKeysCount) {
    EXPECT_EQ(e->DoGetSubTotal("amount", 1), 40);
    EXPECT_EQ(e->ActualRows.CommaText(), "1,3");
    EXPECT_EQ(e->ParentList.Text(), "sub3_custcode=C1\r\nsub3_custno=5.00\r\n");
    EXPECT_EQ(e->DoGetSubTotal("AMOUNT", 2), 20);

    dbm->gf->UsedQuotedStr = false;
    EXPECT_EQ(e->DoGetSubDelimitedStr("val", "", "T", 1), "'A','B'");
    EXPECT_TRUE(dbm->gf->UsedQuotedStr);
    EXPECT_EQ(e->DoGetSubDelimitedStr("val", ";", "f", 1), "A;B");

    EXPECT_EQ(e->DoGetSubValue("val", 2, 1), "B");
    EXPECT_EQ(e->DoGetSubValue("val", 3, 1), "");
    EXPECT_EQ(e->DoGetSubRow("val", "B", 1), 3);
    EXPECT_EQ(e->DoGetSubRow("amount", "30.0", 1), 3);
    EXPECT_EQ(e->DoGetSubRow("val", "X", 1), -1);

    // Through the evaluator's events, as an expression reaches them.
    EXPECT_EQ(e->Parser->OnGetSubTotal("amount", 1), 40);
    EXPECT_EQ(e->PopAtThisField(*e->Struct->GetField("btn")), 3);
    // val holds the button's position in its own frame, which is not the parent frame.
    ASSERT_EQ(e->Struct->GetField("val")->orderno, e->Struct->GetField("btn")->orderno);
    EXPECT_EQ(e->PopAtThisField(*e->Struct->GetField("val")), -1);
}

TEST_F(DbCallPopGrid, AFieldOutsideAPopGridAnswersNothing) {
    for (const char* field : {"custcode", "nosuch"}) {
        EXPECT_EQ(e->DoGetSubTotal(field, 1), 0) << field;
        EXPECT_EQ(e->DoGetSubDelimitedStr(field, "", "t", 1), "") << field;
        EXPECT_EQ(e->DoGetSubValue(field, 1, 1), "") << field;
        EXPECT_EQ(e->DoGetSubRow(field, "C1", 1), -1) << field;
    }
    EXPECT_EQ(e->DoGetSubTotal("amount", 7), 0);  // a parent row that no pop row claims
}

TEST_F(DbCallPopGrid, KeyNumbersArePaddedToTheFieldsDecimals) {
    TFld& two = *e->Struct->GetField("sub3_custno");
    TFld& none = *e->Struct->GetField("custno");
    struct Case {
        const TFld* field;
        std::string value, text;
    } cases[] = {
        {&two, " 5 ", "5.00"}, {&two, "5.1", "5.10"}, {&two, "5.125", "5.125"},
        {&two, "", "0.00"},    {&none, "", "0"},      {&none, "5.5", "5.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(e->FormatDecimals(*c.field, c.value), c.text) << c.value;
}

// The quoted list goes into SQL text: on either server it selects the rows of its values,
// whatever they hold, and it is a list that a field marked as holding one may keep.
class PopGridListOn : public ::testing::TestWithParam<test::Server>, public PopGridProject {
protected:
    PopGridListOn() : PopGridProject(GetParam()) {}
};

TEST_P(PopGridListOn, EachQuotedListSelectsOnlyTheRowsOfItsValues) {
    test::FillHostileTable(*dbm->Connection->Link(), "hostile");
    const std::vector<std::string>& values = test::HostileValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::vector<std::string> both = {values[i], values[(i + 1) % values.size()]};
        SCOPED_TRACE(both[0].substr(0, 40));
        Put(1, {{"val", both[0]}});
        Put(3, {{"val", both[1]}});  // rows 1 and 3 are parent row 1's
        const std::string list = e->DoGetSubDelimitedStr("val", "", "t", 1);
        EXPECT_TRUE(dbm->gf->IsSqlTextLiteralList(dbm->gf->dbase, list));
        auto q = dbm->GetXDS();
        q->SetSqlText("select v from hostile where v in (" + list + ")");
        q->open();
        std::sort(both.begin(), both.end());
        EXPECT_EQ(test::SortedColumn0(q->Q()), both);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, PopGridListOn, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
