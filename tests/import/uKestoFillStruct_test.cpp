// Fill tasks of the fast path on a delivery held in its structure definition: SQL
// fills by key, their change, add and delete rules, a frame-to-frame copy, the refused
// definitions, and a fill run by a gen-map target's expression.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import/GenMapProject.h"
#include "import/uKestoFillStruct.h"
#include "transaction/uStructSession.h"
#include "transaction/uStructValues.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// Rows of fillsrc: pen 1 and ink 2 of group A, cap 3 of group B.
class KestoFill : public ::testing::Test, public test::GenMapProject {
protected:
    // Builds the objects a fill needs around one delivery definition. The validator is given
    // pointers to the definition, its store and its values before the entry procedures are bound.
    // The delivery number comes last because it is written to both the definition and the
    // validator.
    KestoFill() {
        // The quantity is numeric(12,3), so values read from here arrive as "1.000" or "2.000".
        // That sets them apart from lines a test typed as "9" or "7".
        db().Exec(
            "create table fillsrc (litem varchar(30), lqty numeric(12,3), grp varchar(20));"
            "insert into fillsrc values ('pen', 1, 'A'), ('ink', 2, 'A'), ('cap', 3, 'B')");
        target = std::make_unique<TStructDef>(StructSessionOf(*r.kvprovider), "dlv", "", "");
        store = std::make_unique<TStoreData>(*target, "dlv");
        store->ForKestoImport = true;
        validate = std::make_unique<TValidate>(r.kvprovider.get());
        validate->sdef = target.get();
        validate->SetStoreData(store.get());
        values = std::make_unique<TStructValues>(*target);
        validate->Parser->SetStructDef(values.get());
        validate->BindEntryProcedures();
        SetDeliveryNo("A");
    }

    // Keeps two copies of the number in step: the field in the definition and the variable
    // registered with the validator. Tasks refer to it as {dlvno} in their SQL.
    void SetDeliveryNo(const std::string& value) {
        target->SetFieldValue("dlvno", 1, value, "", 0, 0, 0);
        validate->RegisterFieldVar(target->GetField("dlvno"), value);
    }

    // Lines held in the delivery's grid before the fill.
    void Hold(const std::vector<std::pair<std::string, std::string>>& lines) {
        // Grid rows count from 1 while the vector counts from 0. Rows beyond the given lines are
        // not cleared, so a reused grid has to be emptied first.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            target->SetFieldValue("litem", static_cast<int>(i) + 1, lines[i].first, "", 0, 0, 0);
            target->SetFieldValue("lqty", static_cast<int>(i) + 1, lines[i].second, "", 0, 0, 0);
        }
    }

    // Runs the fill definition `<f>tasks</f>`; "" or the error raised.
    std::string Fill(const std::string& tasks, bool newTrans) {
        // The document has to outlive the fill, because the node passed to it is only a handle
        // into this tree.
        pugi::xml_document doc;
        doc.load_string(("<f>" + tasks + "</f>").c_str());
        // Construction and run share one try block, so a definition refused at either step comes
        // back as its message. An exception of another type still escapes to the test.
        try {
            TKestoFillStruct fill(*r.kvprovider, *validate, *store, newTrans, doc.document_element());
            fill.Fill();
            return "";
        } catch (const Exception& e) {
            return e.Message();
        }
    }

    // Joins the grid as item:quantity pairs in row order, such as "pen:1.000,ink:2.000"; an empty
    // grid gives "". Values appear as held, so an untouched quantity keeps its typed form.
    std::string Lines() {
        std::string out;
        for (int row = 1; row <= target->GetRowCount(2); ++row)
            out +=
                (row > 1 ? "," : "") + target->GetFieldValue("litem", row) + ":" + target->GetFieldValue("lqty", row);
        return out;
    }

    // Declared first and therefore destroyed last, since the other three are built on this
    // definition or hold a pointer to it.
    std::unique_ptr<TStructDef> target;
    std::unique_ptr<TStoreData> store;
    std::unique_ptr<TValidate> validate;
    std::unique_ptr<TStructValues> values;
};

// With delivery number A the query yields pen 1, then ink 2. Each row is matched to a grid line
// through litem.
const char kByKey[] =
    "<sql><l>select litem, lqty from fillsrc where grp = '{dlvno}' order by lqty</l></sql>"
    "<key>litem</key>";

TEST_F(KestoFill, AnSqlTaskFillsTheGridByKeyAsItsRulesSay) {
    struct Case {
        std::string name, task;
        bool newTrans;
        std::string lines;
    } cases[] = {
        {"rows matched, added and deleted", std::string("<t>") + kByKey + "<del><action>delrow</action></del></t>",
         false, "pen:1.000,ink:2.000"},
        {"only the applied field changes in a matched row",
         std::string("<t>") + kByKey + "<change><apply>lqty</apply></change></t>", false, "PEN:1.000,ink:2.000,old:7"},
        {"a task for new transactions leaves an update alone", std::string("<t fillon=\"new\">") + kByKey + "</t>",
         false, "PEN:9,old:7"},
        {"no row is added on an update for the first time only",
         std::string("<t>") + kByKey + "<new>first time</new></t>", false, "pen:1.000,old:7"},
        {"an empty result with delrow deletes every row",
         "<t><sql><l>select litem, lqty from fillsrc where grp = 'none'</l></sql><key>litem</key>"
         "<del><action>delrow</action></del></t>",
         false, ""},
        {"without a key the grid is replaced", "<t><sql><l>select litem from fillsrc where grp = 'B'</l></sql></t>",
         true, "cap:0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one definition, so the grid is emptied and the number set again before
        // each of them.
        target->ClearList();
        SetDeliveryNo("A");
        // PEN differs from the source's pen only in case and still has to match. In the first case
        // it is rewritten as pen:1.000, ink is added and old, which has no source row, is deleted.
        // With only lqty applied, PEN keeps its spelling and ink lands in row 2, ahead of old.
        Hold({{"PEN", "9"}, {"old", "7"}});
        ASSERT_EQ(Fill(c.task, c.newTrans), "");
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(KestoFill, AFrameToFrameTaskCopiesTheSourceRowsItHasNoRowFor) {
    target->SetFieldValue("ditem", 1, "bag", "", 0, 0, 0);
    target->SetFieldValue("dqty", 1, "3", "", 0, 0, 0);
    Hold({{"pen", "1"}});
    // Each mapping pair reads target=source. The item bag has no line yet, so it is added with 3
    // as 3.000, while pen stays because no delete rule is given.
    ASSERT_EQ(Fill("<t><sourceframe>dc1</sourceframe><map>litem=ditem,lqty=dqty</map><key>litem</key></t>", true), "");
    EXPECT_EQ(Lines(), "pen:1,bag:3.000");
}

// The first four definitions each supply the part whose absence the previous one was refused for.
// The rest name an unknown field or mix fields of different grids.
TEST_F(KestoFill, ATaskItCannotRunIsRefusedWithItsReason) {
    struct Case {
        std::string task, error;
    } cases[] = {
        {"<t/>", "Either sql or sourceframe node is needed."},
        {"<t><sourceframe>dc1</sourceframe></t>", "Map node is needed."},
        {"<t><sourceframe>dc1</sourceframe><map/></t>", "Invalid mapping details."},
        {"<t><sourceframe>dc1</sourceframe><map>litem=ditem</map></t>",
         "key node is required for filling from sourceframe."},
        {"<t><sql><l>select 1 as x</l></sql></t>", "Invalid Fieldname x"},
        {"<t><sql><l>select 'a' as litem, 'b' as pkno</l></sql></t>",
         "Fields from different grid dcs are used in sql."},
        {"<t><sourceframe>dc1</sourceframe><map>litem=ditem,pkno=dlvno</map><key>litem</key></t>",
         "Fields from different grid dcs are used."},
    };
    for (const Case& c : cases) EXPECT_EQ(Fill(c.task, true), c.error) << c.task;
}

TEST_F(KestoFill, AValueReachingTheSqlThroughAFieldIsData) {
    // The quote would close the literal around {dlvno} and let the drop statement run if the value
    // were pasted in as it stands.
    const std::string hostile = "x'); drop table fillsrc; --";
    SetDeliveryNo(hostile);
    ASSERT_EQ(Fill("<t><sql><l>select '{dlvno}' as litem</l></sql></t>", true), "");
    // The whole text has to come back, quote included, so neither cutting nor altering the value
    // would pass.
    EXPECT_EQ(target->GetFieldValue("litem", 1), hostile);
    EXPECT_EQ(db().Scalar("select count(*) from fillsrc"), "3");
}

// A gen-map element of "so" whose on-post line fills the delivery's lines by `sql`.
std::string FillingMap(const std::string& sql) {
    pugi::xml_document doc;
    pugi::xml_node m = doc.append_child("fil");
    m.append_attribute("cat") = "genmap";
    m.append_child("a1").text().set("fil");
    m.append_child("a3").text().set("dlv");
    m.append_child("a4").text().set("dc1");
    m.append_child("a6").text().set("True");
    pugi::xml_node no = m.append_child("a8").append_child("dlvno");
    no.append_attribute("type") = "field";
    no.text().set("docno");
    // The braces carry the fill definition as the argument of the expression. Setting it as text
    // makes the writer escape its markup, so it stays a string inside the l element instead of
    // becoming child nodes.
    const std::string line = "x := fill({<f><t><sql><l>" + sql + "</l></sql></t></f>})";
    m.append_child("a9").append_child("l").text().set(line.c_str());
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// The mapping writes only the delivery number, A from docno, so both stored lines must come from
// the fill. Its query can find group A only if the number is already mapped when the line runs.
TEST_F(KestoFill, AGenMapTargetRunsTheFillOfItsOnPostLinesBeforeItsCheck) {
    StoreOrder(FillingMap("select litem, lqty from fillsrc where grp = '{dlvno}' order by lqty"));
    Stage("docno,item,qty,rate\r\nA,pen,1,2\r\n", "docno", "docno");
    ASSERT_EQ(Post(*Import(), "docno", "docno"), "");
    EXPECT_EQ(db().Rows("select l.litem, l.lqty from dlv d join dlvdtl l on l.dlvid = d.dlvid where d.mapname = "
                        "'fil' order by l.dlvdtlrow"),
              (std::vector<std::vector<std::string>>{{"pen", "1.000"}, {"ink", "2.000"}}));
}

TEST_F(KestoFill, AFillWhoseSqlFailsKeepsTheOrderOutWithTheDatabasesMessage) {
    StoreOrder(FillingMap("select litem from nosuchtable"));
    Stage("docno,item,qty,rate\r\nA,pen,1,2\r\n", "docno", "docno");
    // The import itself reports no error: the failure is recorded against the order in
    // kvfailedrecords.
    ASSERT_EQ(Post(*Import(TImpProcessMode::pmOnlyValidData), "docno", "docno"), "");
    EXPECT_THAT(db().Scalar("select status from kvfailedrecords where primaryfield = 'A'"), HasSubstr("nosuchtable"));
    // Counts cannot be negative, so a sum of 0 proves that neither the order nor its delivery was
    // stored.
    EXPECT_EQ(db().Scalar("select (select count(*) from sorder) + (select count(*) from dlv)"), "0");
}

}  // namespace
}  // namespace kv
