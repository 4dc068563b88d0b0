// Fill tasks on the sales order (header frame 1, item grid frame 2): rows from a query
// kept, added and deleted by the task's key and rules, the task's refusals, and the
// error-log line of a failing fill.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "validation/ValidateSession.h"
#include "validation/uFillStruct.h"

namespace kv {
namespace {

using test::ValidateSession;
using ::testing::HasSubstr;

class FillStruct : public ::testing::Test {
protected:
    void SetUp() override {
        s.Exec("create table stock (item varchar(20), qty numeric(10,3), rate numeric(10,2))");
        s.Exec("insert into stock values ('a', 5, 20), ('c', 7, 30)");
    }
    // The grid holds a (qty 1, rate 10) and b (qty 2, rate 11).
    void HoldRows() {
        const char* rows[][3] = {{"a", "1", "10"}, {"b", "2", "11"}};
        for (int r = 1; r <= 2; ++r)
            for (int c = 0; c < 3; ++c)
                s.st->SubmitValue(std::string(c == 0 ? "item" : c == 1 ? "qty" : "rate"), r, rows[r - 1][c], "", 0,
                                  0, 0);
    }
    void Fill(const std::string& tasks, bool newTrans) {
        ASSERT_TRUE(doc.load_string(tasks.c_str())) << tasks;
        TFillStruct fill;
        fill.kvp = s.store.store.get();
        fill.validate = s.v.get();
        fill.StoreData = s.st.get();
        fill.NewTrans = newTrans;
        fill.ActionNode = doc.document_element();
        fill.Fill();
        dcNames = fill.DCNames();
    }
    // The grid as "item qty rate" lines.
    std::vector<std::string> Grid() {
        std::vector<std::string> rows;
        for (int r = 1; r <= s.st->GetRowCount(2); ++r)
            rows.push_back(s.st->GetFieldValue("item", r) + " " + Number("qty", r) + " " + Number("rate", r));
        return rows;
    }
    // A number as the fixture writes it, whatever the decimals the store keeps.
    std::string Number(const std::string& field, int row) {
        const std::string text = s.st->GetFieldValue(field, row);
        return text.empty() ? text : std::to_string(static_cast<long long>(std::stod(text)));
    }
    static std::string Task(const std::string& inner, const std::string& attrs = "") {
        return "<fill><t" + attrs + "><sql>select item, qty, rate from stock order by item</sql>" + inner +
               "</t></fill>";
    }

    ValidateSession s;
    pugi::xml_document doc;
    std::string dcNames;
};

TEST_F(FillStruct, KeyAndRulesDecideWhichRowsAreKeptAddedChangedAndDeleted) {
    struct Case {
        const char* rules;
        bool newTrans;
        std::vector<std::string> grid;
    } cases[] = {
        // Without a key the grid is emptied and takes one row per result row; with one a
        // new row takes the place of its record in the result.
        {"", false, {"a 5 20", "c 7 30"}},
        {"<key>item</key>", false, {"a 5 20", "c 7 30", "b 2 11"}},
        {"<key>item</key><change><apply>rate,qty</apply></change>", false, {"a 5 20", "c 7 30", "b 2 11"}},
        {"<key>item</key><change><apply>qty</apply></change>", false, {"a 5 10", "c 7 30", "b 2 11"}},
        {"<key>item</key><change><ignore>rate</ignore></change>", false, {"a 5 10", "c 7 30", "b 2 11"}},
        {"<key>item</key><new>none</new>", false, {"a 5 20", "b 2 11"}},
        {"<key>item</key><new>first time</new>", false, {"a 5 20", "b 2 11"}},
        {"<key>item</key><new>first time</new>", true, {"a 5 20", "c 7 30", "b 2 11"}},
        {"<key>item</key><del><action>delrow</action></del>", false, {"a 5 20", "c 7 30"}},
        {"<key>item</key><del><action>delrow</action><cond>'F'</cond></del>", false, {"a 5 20", "c 7 30", "b 2 11"}},
    };
    for (const Case& c : cases) {
        s.ClearValues();
        HoldRows();
        Fill(Task(c.rules), c.newTrans);
        EXPECT_EQ(Grid(), c.grid) << c.rules << " new " << c.newTrans;
        EXPECT_EQ(dcNames, "dc2");
    }
}

TEST_F(FillStruct, SkippedTasksAndHeaderOnlyResultsFillNothing) {
    for (const std::string& tasks :
         {Task("", " fillon=\"new\""), std::string("<fill><t><sql>select 'x' as status</sql></t></fill>"),
          std::string("<fill><t><sql> </sql></t></fill>"), std::string("<fill><t><sourceframe/></t></fill>")}) {
        s.ClearValues();
        HoldRows();
        Fill(tasks, false);
        EXPECT_EQ(s.st->GetRowCount(2), 2) << tasks;
        EXPECT_EQ(s.st->GetFieldValue("status", 1), "") << tasks;
    }
}

TEST_F(FillStruct, ATaskThatCannotBeReadFailsWithItsMessageAfterTheTasksBeforeIt) {
    const std::string first = "<t><sql>select item, qty, rate from stock</sql></t>";
    struct Case {
        const char* task;
        const char* message;
    } cases[] = {
        {"<t/>", "Either sql or sourceframe node is needed."},
        {"<t><sourceframe>dc2</sourceframe></t>", "Map node is needed."},
        {"<t><sourceframe>dc2</sourceframe><map> </map></t>", "Invalid mapping details."},
        {"<t><sourceframe>dc2</sourceframe><map>item=item</map></t>", "key node is required for filling from sourceframe."},
        {"<t><sql>select 1 as x</sql></t>", "Invalid Fieldname x"},
        {"<t><sql>select 1 as qty, 1 as nosuch</sql></t>", "Invalid Fieldname nosuch"},
        {"<t><sourceframe>dc2</sourceframe><map>x=item</map><key>item</key></t>", "Invalid Fieldname x"},
    };
    for (const Case& c : cases) {
        s.ClearValues();
        try {
            Fill("<fill>" + first + c.task + "</fill>", true);
            ADD_FAILURE() << c.task;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.task;
        }
        EXPECT_EQ(s.st->GetRowCount(2), 2) << c.task;  // the first task's rows stay
    }
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uFillStruct\\FillFieldsFromResultSet - Invalid Fieldname x"));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uFillStruct\\FillFieldsFromDc - Invalid Fieldname x"));
}

TEST_F(FillStruct, AFrameTaskLeavesTheRowsItsKeyFindsAsTheyAre) {
    HoldRows();
    // Every source row finds itself by its key: nothing is added or copied over.
    Fill("<fill><t><sourceframe>dc2</sourceframe><map>item=item,qty=rate</map><key>item</key></t></fill>", true);
    EXPECT_EQ(dcNames, "dc2");
    EXPECT_EQ(Grid(), (std::vector<std::string>{"a 1 10", "b 2 11"}));
}

}  // namespace
}  // namespace kv
