// Fill tasks on the sales order (header frame 1, item grid frame 2): rows from a query
// kept, added and deleted by the task's key and rules, the task's refusals, and the
// error-log line of a failing fill.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "validation/GenMapFixtures.h"
#include "validation/ValidateSession.h"
#include "validation/uFillStruct.h"

namespace kv {
namespace {

using test::ValidateSession;
using ::testing::HasSubstr;

// Runs the fill tasks of `tasks` on the session's store; the frames it touched.
std::string RunFill(ValidateSession& s, pugi::xml_node tasks, bool newTrans) {
    TFillStruct fill;
    fill.kvp = s.store.store.get();
    fill.validate = s.v.get();
    fill.StoreData = s.st.get();
    fill.NewTrans = newTrans;
    fill.ActionNode = tasks;
    fill.Fill();
    return fill.DCNames();
}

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
        dcNames = RunFill(s, doc.document_element(), newTrans);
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

// Twelve frames: a header (h), one field per plain frame, and two grids: frame 3 (k3, q3)
// and frame 12 (k12, q12 and a12 computed as q12*2, its parent q12).
pugi::xml_document TwelveFrames() {
    std::string xml = "<root><tw cat=\"tstruct\"><a1>tw</a1><a2>tw</a2></tw>";
    for (int n = 1; n <= 12; ++n) {
        const std::string no = std::to_string(n);
        const bool grid = n == 3 || n == 12;
        xml += "<dc" + no + " cat=\"dc\"><a1>dc" + no + "</a1><a2>F" + no + "</a2><a3>" + no + "</a3><a5>tw" + no +
               "</a5><a6>" + (grid ? "True" : "False") + "</a6></dc" + no + ">";
        if (!grid) xml += test::Field(n == 1 ? "h" : "f" + no, "Character", "To be entered");
        else xml += test::Field("k" + no, "Character", "To be entered") + test::Field("q" + no, "Numeric", "To be entered");
    }
    xml += test::Field("a12", "Numeric", "To be calculated", "<a13>q12*2</a13>") + "</root>";
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    return doc;
}

class FillBetweenGrids : public ::testing::Test {
protected:
    FillBetweenGrids() : s(test::Server::PostgreSQL, definition, "tw") {
        // As the engine prepares the expression and a full load lists the field's parents.
        const pFld computed = s.sd->GetField("a12");
        computed->Exprn = s.v->Parser->Prepare(computed->cexp);
        s.sd->ParentList.Add("a12=q12");
    }
    void Put(const std::string& field, int row, const std::string& value) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }
    std::string Fill(const std::string& task) {
        pugi::xml_document doc;
        doc.load_string(("<fill>" + task + "</fill>").c_str());
        try {
            return RunFill(s, doc.document_element(), true);
        } catch (const Exception& e) {
            return e.Message();
        }
    }
    // A grid as "key qty [computed]" lines.
    std::vector<std::string> Grid(int frame) {
        const std::string no = std::to_string(frame);
        std::vector<std::string> rows;
        for (int r = 1; r <= s.st->GetRowCount(frame); ++r) {
            std::string line = s.st->GetFieldValue("k" + no, r) + " " + s.st->GetFieldValue("q" + no, r);
            if (frame == 12) line += " [" + s.st->GetFieldValue("a12", r) + "]";
            rows.push_back(line);
        }
        return rows;
    }

    pugi::xml_document definition = TwelveFrames();
    ValidateSession s;
};

TEST_F(FillBetweenGrids, AFrameTaskAddsTheRowsItsKeyDoesNotFindAndComputesWhatItAssigned) {
    Put("k3", 1, "a");
    Put("q3", 1, "1");
    Put("k3", 2, "b");
    Put("q3", 2, "2");
    Put("k12", 1, "a");
    Put("q12", 1, "9");
    Put("a12", 1, "7");  // its parent q12 is not assigned by the fill: it is not computed again
    EXPECT_EQ(Fill("<t><sourceframe>dc3</sourceframe><map>k12=k3,q12=q3</map><key>k12</key></t>"), "dc12");
    EXPECT_EQ(Grid(12), (std::vector<std::string>{"a 9 [7]", "b 2 [4]"}));

    // The other way, from frame 12: a row whose quantity was not assigned is not computed.
    Put("k12", 3, "c");
    Put("q12", 3, "5");
    EXPECT_EQ(Fill("<t><sourceframe>dc12</sourceframe><map>k3=k12</map><key>k3</key></t>"), "dc3");
    EXPECT_EQ(Grid(3), (std::vector<std::string>{"a 1", "b 2", "c 0"}));
    EXPECT_EQ(Fill("<t><sourceframe>dc3</sourceframe><map>k12=k3</map><key>k12</key></t>"), "dc12");
    EXPECT_EQ(Grid(12), (std::vector<std::string>{"a 9 [7]", "b 2 [4]", "c 5 []"}));
}

TEST_F(FillBetweenGrids, ATaskMayFillOnlyOneGrid) {
    EXPECT_EQ(Fill("<t><sql>select 1 as q3, 2 as q12</sql></t>"), "Fields from different grid dcs are used in sql.");
    EXPECT_EQ(Fill("<t><sourceframe>dc3</sourceframe><map>q3=q3,k12=k3</map><key>k12</key></t>"),
              "Fields from different grid dcs are used.");
    EXPECT_EQ(s.st->GetRowCount(3) + s.st->GetRowCount(12), 0);
}

}  // namespace
}  // namespace kv
