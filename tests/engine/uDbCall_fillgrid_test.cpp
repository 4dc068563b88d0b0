// The engine's grid fills on a PostgreSQL project: a replacing and an appending fill
// from SQL, a fill grid built from the actions, group fills from a frame, the ids of
// mapped source keys, multi-select rows, the dependents of a filled frame, the fill
// that runs on save, and the validation of posted data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbCallFixtures.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Lines (frame 2) with an item, a source-key code and an amount computed as 3 × qty; a
// grid of source rows (frame 3) with a group, a number and a text; and the fill grids.
const std::string kExtra =
    test::Field("item", "Character", "To be entered") +
    test::Field("itemcode", "Character", "To be entered", "<a17>True</a17><a9>True</a9>") +
    test::Field("note", "Character", "To be entered", "<a9>True</a9>") +
    test::Field("lineamt", "Numeric", "To be calculated", "<a13>ordqty*3</a13>") +
    "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Src</a2><a3>3</a3><a5>ordsrc</a5><a6>True</a6><a17>True</a17></dc3>" +
    test::Field("grp", "Character", "To be entered") + test::Field("gamt", "Numeric", "To be entered") +
    test::Field("gtxt", "Character", "To be entered") +
    "<fg1 cat=\"fillgrid\"><a4>items</a4><a5>select item, qty, code, code__id from src order by n</a5><a6>dc2</a6>"
    "<a7><item>item</item><ordqty>qty</ordqty><itemcode>code</itemcode></a7></fg1>"
    "<fg2 cat=\"fillgrid\"><a4>more</a4><a5>select item, qty from src order by n</a5><a6>dc2</a6>"
    "<a7><item>item</item><ordqty>qty</ordqty></a7><a18>Append rows to grid</a18></fg2>"
    "<fg3 cat=\"fillgrid\"><a4>groups</a4><a6>dc2</a6><a10>dc3</a10>"
    "<a7 gfld=\"grp\"><item>grp</item><ordqty>gamt</ordqty><note>gtxt</note></a7></fg3>"
    "<fg4 cat=\"fillgrid\"><a4>onsave</a4><a5>select item, qty from src where n = 2</a5><a6>dc2</a6>"
    "<a7><item>item</item><ordqty>qty</ordqty></a7><a13>True</a13></fg4>"
    "<fg5 cat=\"fillgrid\"><a4>notonsave</a4><a5>select item, qty from src</a5><a6>dc2</a6>"
    "<a7><item>item</item><ordqty>qty</ordqty></a7></fg5>"
    "<fgaction><a4>from actions</a4><a6>dc2</a6></fgaction>";

// Sets up the form with the fill grids above and a two-row source table. Tests fill the store
// through `e` and read frame 2 back as short strings, so a failure shows whole rows.
class DbCallFillGrid : public ::testing::Test, public test::EngineProject {
protected:
    DbCallFillGrid() {
        Save("ord", kExtra);
        // The extra fields need columns of their own, and frame 3 a table. In src, code__id is a
        // number in the first row and text in the second, to try both outcomes of taking an id
        // from it.
        Exec("alter table orddtl add item varchar(20), add itemcode varchar(20), add note varchar(20),"
             " add lineamt numeric(12,2);"
             "create table ordsrc (ordsrcid numeric(16), ordid numeric(16), ordsrcrow numeric(5),"
             " grp varchar(20), gamt numeric(12,2), gtxt varchar(20));"
             "create table src (n int, item varchar(20), qty numeric(12,3), code varchar(20), code__id varchar(20));"
             "insert into src values (1, 'A', 5, 'CA', '17'), (2, 'B', 6, 'CB', 'x')");
        e = Engine("ord");
    }
    // Row arguments of 0 let the store add the value as the field's next row. Both fields are
    // submitted each time, even when empty, so that they stay on the same row.
    void Line(const std::string& item, const std::string& qty) {
        e->SubmitValue("item", item, "", 0, 0, 0);
        e->SubmitValue("ordqty", qty, "", 0, 0, 0);
    }
    // The lines as "item/qty" with the quantity as a number.
    std::vector<std::string> Lines(const char* qtyField = "ordqty") {
        std::vector<std::string> lines;
        // Going by the frame's row count, not by the expected number, makes surplus rows show up
        // in the comparison.
        for (int row = 1; row <= e->StoreData->GetRowCount(2); ++row)
            lines.push_back(e->StoreData->GetFieldValue("item", row) + "/" +
                            FloatToStr(dbm->gf->strtofloatz(e->StoreData->GetFieldValue(qtyField, row)),
                                       dbm->gf->FormatSettings));
        return lines;
    }
    int Occurrences(const std::string& line) const {
        const std::string trace = Trace();
        int n = 0;
        // The trace is read from its start, so the count covers the whole test so far, not just
        // the last call.
        for (size_t at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) ++n;
        return n;
    }
    std::unique_ptr<TDbCall> e;
};

TEST_F(DbCallFillGrid, AReplacingFillLeavesOnlyTheFilledRows) {
    // Four rows are there before a fill of two, so old rows 3 and 4 would be seen if the fill only
    // overwrote. The name is given in capitals to show that letter case doesn't matter.
    for (const char* qty : {"1", "2", "3", "4"}) Line(std::string("x") + qty, qty);
    e->DoFillgrid("ITEMS");
    EXPECT_THAT(Lines(), ElementsAre("A/5", "B/6"));
    EXPECT_THAT(Lines("lineamt"), ElementsAre("A/15", "B/18"));  // unmapped: computed again
    EXPECT_EQ(e->fillgrid_targetdc, "dc2");
    // The active fill is kept as the frame number and the grid's key, joined by a comma.
    EXPECT_EQ(e->act_fgname, "2,fg1");
    // The id of a mapped source key comes from its "__id" column when that is a number.
    EXPECT_EQ(e->StoreData->GetFieldRec("itemcode", 1)->IdValue, 17);
    // The id "x" is no number, so IdValue is 0 while the code itself is still filled.
    EXPECT_EQ(e->StoreData->GetFieldRec("itemcode", 2)->IdValue, 0);
    EXPECT_EQ(e->StoreData->GetFieldValue("itemcode", 2), "CB");
}

TEST_F(DbCallFillGrid, AnAppendingFillKeepsOnlyAValidLoneRow) {
    // `start` is the row where the filled rows begin. A lone row without its item isn't valid and
    // gives way, so the fill starts at row 1. With item Z the row is kept and the fill starts at
    // row 2.
    struct Case {
        std::string item;
        std::vector<std::string> lines;
        int start;
    } cases[] = {
        {"", {"A/5", "B/6"}, 1},
        {"Z", {"Z/3", "A/5", "B/6"}, 2},
    };
    for (const Case& c : cases) {
        e->Clear();
        Line(c.item, "3");
        e->DoFillgrid("more");
        EXPECT_EQ(Lines(), c.lines) << c.item;
        EXPECT_EQ(e->activerow, c.start) << c.item;
        // Counts the rows the fill brought, not those in the frame: it is 2 even when three lines
        // result.
        EXPECT_EQ(e->fg_record_count, 2);
    }
}

TEST_F(DbCallFillGrid, ANameNoFillGridHasIsBuiltFromTheActionsAndFillsNothing) {
    const size_t before = e->Struct->fgs.size();
    // The action gives a target frame but neither SQL nor a source frame. The grid built from it
    // is added to the structure, marked to show itself, and its frame is made visible, yet no row
    // is filled.
    e->DoFillgrid("fgaction");
    ASSERT_EQ(e->Struct->fgs.size(), before + 1);
    EXPECT_TRUE(e->Struct->fgs.back()->AutoShow);
    EXPECT_EQ(e->VisibleDCs, ",'dc2'");
    EXPECT_EQ(e->StoreData->GetRowCount(2), 0);
    // A name found among neither grids nor actions changes nothing and raises no error.
    e->DoFillgrid("nosuch");
    EXPECT_EQ(e->Struct->fgs.size(), before + 1);
}

TEST_F(DbCallFillGrid, AGroupFillSumsNumbersPerGroupInFirstSeenOrder) {
    // The groups are interleaved on purpose: A is 1 + 3 = 4, B is 2 + 5 = 7, and C is 4. The order
    // must be that of first appearance, not that in which a group was last added to.
    const std::vector<std::pair<std::string, std::string>> source = {
        {"A", "1"}, {"B", "2"}, {"A", "3"}, {"C", "4"}, {"B", "5"}};
    TFg& groups = *e->Struct->fgs[2];
    // The three entry points have to give the same lines. FillValues gets the mapping, group field
    // and source frame as arguments, while the other two take them from the grid.
    const std::vector<std::pair<std::string, std::function<void()>>> fills = {
        {"DoFillgrid", [&] { e->DoFillgrid("groups"); }},
        {"FillValues", [&] { e->FillValues("", groups.Map.CommaText(), "grp", 3); }},
        {"FillGrid", [&] { e->FillGrid(groups); }},
    };
    for (const auto& [name, fill] : fills) {
        e->Clear();
        for (const auto& [grp, amt] : source) {
            e->SubmitValue("grp", grp, "", 0, 0, 0);
            e->SubmitValue("gamt", amt, "", 0, 0, 0);
            e->SubmitValue("gtxt", "t" + amt, "", 0, 0, 0);
        }
        // Emptied by hand so that no name from the previous route is left in the list.
        e->fnames.Clear();
        fill();
        EXPECT_THAT(Lines(), ElementsAre("A/4", "B/7", "C/4")) << name;
        // Text can't be summed, so a mapped text field stays blank instead of taking a value from
        // one row of the group.
        for (int row = 1; row <= 3; ++row) EXPECT_EQ(e->StoreData->GetFieldValue("note", row), "") << name;
    }
    EXPECT_THAT(Trace(), HasSubstr("Group Filed Value : 'A','B','C',"));
}

TEST_F(DbCallFillGrid, MultiSelectedRowsAreAppendedWithTheirPostedIds) {
    TFg& fg = *e->Struct->fgs[1];
    // The second grid's mapping has no source key, so one is added here to let the posted ids be
    // checked.
    fg.Map.Add("itemcode=code");
    Line("Z", "3");
    pugi::xml_document doc;
    doc.load_string(
        "<rows><r><ITEM>P</ITEM><ordqty>1</ordqty><code>C1</code><code__id> 12 </code__id></r>"
        "<r><Item>Q</Item><qty>2</qty><code>C2</code><code__id>n/a</code__id></r></rows>");
    e->DoMultiSelectFillGrid(fg, doc.document_element());
    // Node names match in any letter case, but values are looked up under the mapping's source
    // name. The first row has ordqty where the mapping asks for qty, so its quantity comes out as
    // 0; the second has qty and gets 2.
    EXPECT_THAT(Lines(), ElementsAre("Z/3", "P/0", "Q/2"));
    // The spaces around 12 are ignored, while "n/a" in the other row gives the id 0.
    EXPECT_EQ(e->StoreData->GetFieldRec("itemcode", 2)->IdValue, 12);
    EXPECT_EQ(e->StoreData->GetFieldRec("itemcode", 3)->IdValue, 0);

    pugi::xml_node row = doc.document_element().first_child();
    struct Case {
        std::string name, value;
    } cases[] = {{"item", "P"}, {"CODE", "C1"}, {"OrdQty", "1"}, {"missing", ""}};
    // The lookup ignores letter case, and a node the row doesn't have gives an empty string, not
    // an error.
    for (const Case& c : cases) EXPECT_EQ(e->GetXmlRowValue(row, c.name), c.value) << c.name;
}

TEST_F(DbCallFillGrid, InitGridEmptiesOnlyAGridFrame) {
    for (const char* qty : {"1", "2", "3"}) Line("x", qty);
    e->SubmitValue("ordno", "N1", "", 0, 0, 0);
    dbm->gf->IsService = true;
    // An entry begins with its frame number padded to three characters. Emptying frame 2 must
    // remove the entry that starts with "  2" and keep the one for frame 1.
    e->StoreData->RecordIdList.Add("  2    1" + std::string(20, '9'));
    e->StoreData->RecordIdList.Add("  1    1" + std::string(20, '8'));
    // Frame 1 is the header and no grid, and the form has no frames 9 or 0, so none of these calls
    // may touch the lines.
    for (int frame : {1, 9, 0}) e->InitGrid(frame);
    EXPECT_EQ(e->StoreData->GetRowCount(2), 3);
    e->InitGrid(2);
    EXPECT_EQ(e->StoreData->GetRowCount(2), 0);
    EXPECT_EQ(e->StoreData->GetFieldValue("ordno", 1), "N1");
    ASSERT_EQ(e->StoreData->RecordIdList.Count(), 1);
    EXPECT_EQ(e->StoreData->RecordIdList[0].substr(0, 3), "  1");
}

TEST_F(DbCallFillGrid, TheDependentsOfAFilledFrameAreNamedInKeyOrderAndRefreshedOnce) {
    TFld& qty = *e->Struct->GetField("ordqty");
    TFld& item = *e->Struct->GetField("item");
    // Together the two lists give ordno, ordamt and gamt: item is dropped because it lies in the
    // filled frame itself, nosuch because no such field exists, and ordamt appears once though
    // both fields name it.
    for (const char* name : {"gamt", "ordamt", "item"}) qty.Dependents.Add(name);
    for (const char* name : {"ordno", "ordamt", "nosuch"}) item.Dependents.Add(name);
    e->RefreshGridDependents(e->Struct->frames[1].operator*());
    EXPECT_EQ(e->GridDependentFields, "ordno,ordamt,gamt");

    e->GridDependentFields.clear();
    // The letters run parallel to Dependents, one for each name, so names and letters must be
    // added in step. The pairs end up as gamt d, ordamt e, item e, grp s and ordno g.
    qty.DependentTypes = "dee";
    qty.Dependents.Add("grp");
    qty.Dependents.Add("ordno");
    qty.DependentTypes += "sg";
    e->RefreshGridRowDependents(*e->Struct->frames[1], qty);
    EXPECT_EQ(e->GridDependentFields, "ordamt,grp");  // "d" and "g" skipped, the same frame too

    // Both columns now lead to ordamt, yet the refresh after the fill may compute it just once.
    qty.deps.Add("ordamt");
    item.deps.Add("ordamt");
    Line("x", "2");
    e->DoFillGridRefresh(2);
    EXPECT_EQ(Occurrences("Refresh Field - ordamt Row No 1"), 1);
    // The list of names is working state and is empty again once the refresh is done.
    EXPECT_EQ(e->GridDependentFields, "");
    EXPECT_EQ(e->PopAtThisField(qty), -1);
}

TEST_F(DbCallFillGrid, ANewTransactionsEmptyLoneRowIsFilledByTheFillsThatRunOnSave) {
    e->Struct->GetField("ordamt")->Empty = true;  // computed from the lone row's 0 before the fill
    e->SubmitValue("ordno", "N1", "", 0, 0, 0);
    // This gives the group fill a source row. Had that fill run on save, it would have produced a
    // line g/1, which the expected lone B/6 rules out.
    e->SubmitValue("grp", "g", "", 0, 0, 0);
    e->SubmitValue("gamt", "1", "", 0, 0, 0);
    e->SubmitValue("gtxt", "t", "", 0, 0, 0);
    Line("", "0");
    // Only the grid marked to run on save takes effect. Its SQL picks the row with n = 2, so B/6
    // replaces the empty line.
    EXPECT_EQ(e->ValidateData(), "");
    EXPECT_THAT(Lines(), ElementsAre("B/6"));
    EXPECT_EQ(Occurrences("Executing fillgrid for frameno 2"), 5);  // every fill of the frame is looked at
    EXPECT_EQ(Occurrences("Refreshing frame 2"), 1);                 // the filled frame once, at the end
    EXPECT_EQ(e->StoreData->GetFieldValue("ordno", 1), "N1");  // nothing stored, nothing cleared
    EXPECT_EQ(Count("ord"), 0);
}

TEST_F(DbCallFillGrid, ValidatingPostedDataReturnsTheErrorWithTheStoreCleared) {
    // Only a line is submitted, with no header or source-frame values, so the check has to fail.
    Line("x", "2");
    const std::string error = e->ValidateData();
    EXPECT_FALSE(error.empty());
    // The message is both returned and kept in ErrorStr. The store is emptied on this path, so a
    // caller has to submit its values again before another attempt.
    EXPECT_EQ(e->ErrorStr, error);
    EXPECT_TRUE(e->StoreData->FieldList.empty());
    EXPECT_THAT(Trace(), HasSubstr("Validate error msg2 : " + error));

    // After the check the 0 in row 1 is gone from the store, but the 2 is still found in row 2:
    // dropping a value doesn't move the later rows up.
    Line("x", "0");
    Line("y", "2");
    EXPECT_EQ(e->ValidateFrame(1), "");
    EXPECT_EQ(e->ValidateFrame(2), "");
    EXPECT_EQ(e->StoreData->GetFieldIndex("ordqty", 1), -1);  // a zero number is dropped
    EXPECT_NE(e->StoreData->GetFieldIndex("ordqty", 2), -1);
}

}  // namespace
}  // namespace kv
