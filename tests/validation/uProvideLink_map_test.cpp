// The mapping of one target from its source, run alone on a source held in memory:
// rows that follow the source, fixed rows, groups, control fields, kept numbers,
// leftover rows, keywords and the automatic-number entries of a deferred save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "transaction/uStructSession.h"
#include "validation/GenMapFixtures.h"
#include "validation/ProvideLinkAccess.h"

namespace kv {
namespace {

using ::testing::ElementsAre;

// Runs the mapping step of a posting by itself, on source rows held in memory. SetUp stores two
// definitions and builds the poster; a test then fills the source with Put, optionally places
// earlier target rows with Loaded, passes mapping elements to Map and reads the target back with
// Column. Everything works on the first loaded map, whose target keeps its rows between calls, so
// a test that maps more than once clears the field list itself. The parsed mapping is a member
// because the map record holds a node that points into it.
class GenMapMapping : public ::testing::Test, public test::GenMapStore {
protected:
    // Both structures have to be stored before the poster is built, because its constructor loads
    // the map m1 together with the definition of its target sinv.
    void SetUp() override {
        Save("sinv", test::Field("sinvgrp", "Character", "To be entered"), "", "",
             test::Field("sinvauto", "Character", "AutoGenerate"));
        Save("sord",
             test::Field("sordgrp", "Character", "To be entered") + test::Field("sorddesc", "Character", "To be entered") +
                 test::GenMap("m1", "sinv"),
             "", "",
             test::Field("sordok", "Character", "To be entered") + test::Field("sordauto", "Character", "AutoGenerate"));
        source = std::make_unique<TStructDef>(StructSessionOf(*store), "sord", "", "");
        link = std::make_unique<TProvideLink>(*store, *source);
        sourceStore = std::make_unique<TStoreData>(*source, "sord");
        sourceStore->SetPrimaryTableName("sord");
        // The poster gets a plain pointer only; sourceStore remains the owner of the rows the
        // mapping reads.
        link->ParentStoreData = sourceStore.get();
    }
    TStoreDataRec& Rec() { return *link->StoreDataList.at(0); }
    TStoreData& Target() { return *Rec().StoreData; }
    // Passing an old value lets a test present an edit, such as "t" turned into "f", without
    // storing and reloading a record.
    void Put(const std::string& field, int row, const std::string& value, const std::string& old = "") {
        sourceStore->SubmitValue(field, row, value, old, 0, 0, 0);
    }
    // A target row as an earlier posting would have loaded it.
    void Loaded(const std::string& field, int row, const std::string& value, TRecordId id) {
        const pFld f = Rec().Struct->GetField(field);
        Target().SetFieldValue(field, f->DataType, f->Tablename, value, value, row, 0, 0, f->FrameNo, id, false);
    }
    void Map(const std::string& elements) {
        // Loading a new text discards the previous document, so the node is taken again on each
        // call before the fields are mapped.
        mapping.load_string(("<a8>" + elements + "</a8>").c_str());
        Rec().node = mapping.document_element();
        TProvideLinkTestAccess::MapFields(*link, Rec());
    }
    // The row count is that of the whole frame, not of this field, so a surplus row in the frame
    // shows up as an extra element.
    std::vector<std::string> Column(const std::string& field) {
        std::vector<std::string> values;
        const int frame = Rec().Struct->GetField(field)->FrameNo;
        for (int row = 1; row <= Target().GetRowCount(frame); ++row) values.push_back(Target().GetFieldValue(field, row));
        return values;
    }

    std::unique_ptr<TStructDef> source;
    std::unique_ptr<TProvideLink> link;
    std::unique_ptr<TStoreData> sourceStore;
    pugi::xml_document mapping;
};

TEST_F(GenMapMapping, RowsFollowTheSourceAndASecondElementForTheSameFieldAppendsItsRows) {
    Put("sordqty", 1, "1");
    Put("sordqty", 2, "2");
    Map("<sinvqty type=\"field\">sordqty</sinvqty><sinvqty type=\"field\">sordqty</sinvqty>");
    // The first element fills rows 1 and 2 and the second goes on below them in rows 3 and 4,
    // instead of writing over them.
    EXPECT_THAT(Column("sinvqty"), ElementsAre("1", "2", "1", "2"));
    // Index 1 stands for frame 2, the grid that holds sinvqty; it counts all four rows, while the
    // evaluator is left with the value of the last one.
    EXPECT_EQ(Rec().MaxRowList[1], "4");
    EXPECT_EQ(Rec().Validate->Parser->GetVarValue("sinvqty"), "2");
}

TEST_F(GenMapMapping, AFixedRowClosesUpOverEarlierFixedRowsThatWereNotAdmitted) {
    Put("sordok", 1, "f");
    Map("<sinvqty type=\"value\" trow=\"1\" control=\"sordok\">11</sinvqty>"
        "<sinvqty type=\"value\" trow=\"2\" control=\"sordok\">22</sinvqty>"
        "<sinvqty type=\"value\" trow=\"3\">33</sinvqty>");
    // The false control field keeps out the elements for rows 1 and 2, so the one asking for row 3
    // moves up by two and lands in row 1.
    EXPECT_THAT(Column("sinvqty"), ElementsAre("33"));
}

TEST_F(GenMapMapping, GroupsSumTheirNumbersAndKeepTheFirstNonEmptyText) {
    // Rows 1 and 3 share group A, giving 10 + 5 = 15, and B keeps 20. The groups stand in the
    // order of their first row. A's first text is empty, so its text comes from row 3.
    const char* rows[][3] = {{"A", "10", ""}, {"B", "20", "b"}, {"A", "5", "a2"}};
    for (int r = 0; r < 3; ++r) {
        Put("sordgrp", r + 1, rows[r][0]);
        Put("sordqty", r + 1, rows[r][1]);
        Put("sorddesc", r + 1, rows[r][2]);
    }
    const std::string groups = "<sinvqty type=\"field\" group=\"sordgrp\">sordqty</sinvqty>"
                               "<sinvgrp type=\"field\" group=\"sordgrp\">sorddesc</sinvgrp>";
    Map(groups);
    EXPECT_THAT(Column("sinvqty"), ElementsAre("15", "20"));
    EXPECT_THAT(Column("sinvgrp"), ElementsAre("a2", "b"));

    // A numeric group value that is no number fails the mapping.
    sourceStore->GetFieldRec("sordqty", 2)->Value = "2x";
    Target().ClearFieldList();
    EXPECT_THROW(Map(groups), EConvertError);
}

TEST_F(GenMapMapping, ARowWhoseControlFieldWentFromTrueToFalseLeavesTheLoadedTarget) {
    Loaded("sinvqty", 1, "7", 77);
    // The old value matters here: the field was true and is now false, which takes back a row that
    // an earlier posting made. With no old value, as in the fixed-row test, the element is simply
    // not admitted.
    Put("sordok", 1, "f", "t");
    Map("<sinvqty type=\"value\" trow=\"1\" control=\"sordok\">11</sinvqty>");
    const PFieldRec row = Target().FieldList.at(0).get();
    EXPECT_EQ(row->RowNo, -1);  // the store deletes record 77 when it stores the target
    EXPECT_EQ(row->RecordId, 77);
}

TEST_F(GenMapMapping, AnAutoNumberedTargetFieldKeepsTheNumberItWasLoadedWith) {
    Map("<sinvauto type=\"value\" trow=\"1\">NEW</sinvauto>");
    EXPECT_THAT(Column("sinvauto"), ElementsAre("NEW"));
    Target().ClearFieldList();
    // This time the target already carries a number, so the same element that wrote NEW into an
    // empty target must leave INV-7 in place.
    Loaded("sinvauto", 1, "INV-7", 55);
    Map("<sinvauto type=\"value\" trow=\"1\">NEW</sinvauto>");
    EXPECT_THAT(Column("sinvauto"), ElementsAre("INV-7"));
}

TEST_F(GenMapMapping, GridRowsLeftFromAnEarlierPostingGoUnlessTheFrameIsAShownSubForm) {
    for (int row = 1; row <= 3; ++row) Put("sordqty", row, std::to_string(row));
    struct Case {
        bool subFrame;
        std::string shown;
        int rows;
    };
    // Three source rows meet five loaded ones, so rows 4 and 5 are left over. They stay only if
    // frame 2 is a sub-frame and the shown list also names the target, in either case; the second
    // case meets just the first condition and still ends with 3 rows.
    for (const Case& c : {Case{false, ",sinv,", 3}, Case{true, ",other,", 3}, Case{true, ",x,SINV,", 5}}) {
        Target().ClearFieldList();
        Target().SubFrames.Clear();
        if (c.subFrame) Target().SubFrames.Add("2");
        link->ShowSubForm = c.shown;
        // The count outlives a mapping, as the first test shows by reading 4 from it, so each case
        // puts it back to the 0 that a newly loaded map starts with.
        Rec().MaxRowList[1] = "0";
        for (int row = 1; row <= 5; ++row) Loaded("sinvqty", row, "9", 100 + row);
        Map("<sinvqty type=\"field\">sordqty</sinvqty>");
        EXPECT_EQ(Target().GetRowCount(2), c.rows) << c.subFrame << c.shown;
    }
}

TEST_F(GenMapMapping, KeywordsAnyCaseAndLiteralValues) {
    struct Case {
        std::string element, value;
    };
    // The source and parent keywords leave their own lower-case name in the field, whereas the
    // primary one gives 0 here, where no source record has been saved. With type "value" the text
    // is taken as it stands.
    for (const Case& c : {Case{"<sinvno trow=\"1\">SourceRecordId</sinvno>", "sourcerecordid"},
                          Case{"<sinvno trow=\"1\">ParentRecordID</sinvno>", "parentrecordid"},
                          Case{"<sinvno trow=\"1\">PRIMARYRECORDID</sinvno>", "0"},
                          Case{"<sinvno type=\"value\" trow=\"1\">abc</sinvno>", "abc"}}) {
        Target().ClearFieldList();
        Map(c.element);
        EXPECT_THAT(Column("sinvno"), ElementsAre(c.value)) << c.element;
    }
}

TEST_F(GenMapMapping, AnUnknownTargetFieldFailsTheMapping) {
    Put("sordqty", 1, "1");
    try {
        Map("<qtyx type=\"field\">sordqty</qtyx>");
        FAIL() << "no failure";
    } catch (const EDatabaseError& e) {
        // The message names the target field and the target structure, not the source field the
        // value was to come from.
        EXPECT_EQ(e.Message(), "Invalid field qtyx in link to sinv");
    }
}

TEST_F(GenMapMapping, ADeferredNumberOfTheSourceQueuesTheTargetFieldAndItsCalculatedDependents) {
    TGeneralFunctions& g = *dbm->gf;
    g.PostAutoGen = true;
    g.AutoGenData = std::make_unique<std::vector<std::unique_ptr<TAutoGenRec>>>();
    // One waiting entry for sordauto marks its number as still to be given; mapping from that
    // field is what adds the further entries.
    auto queued = std::make_unique<TAutoGenRec>();
    queued->Transid = "sord";
    queued->FieldName = "sordauto";
    g.AutoGenData->push_back(std::move(queued));
    Rec().Struct->GetField("sinvno")->deps.Add("sinvamt");
    Rec().Struct->GetField("sinvno")->deps.Add("sinvqty");  // entered: no refresh
    Put("sordauto", 1, "SO-1");
    Map("<sinvno type=\"field\" trow=\"1\">sordauto</sinvno>");

    // One entry was there, one is added for sinvno and one for sinvamt, which is calculated from
    // it. sinvqty also depends on sinvno but is entered, so it adds none. The assertion stops the
    // test before the entries are read by index.
    ASSERT_EQ(g.AutoGenData->size(), 3u);
    const TAutoGenRec& dep = *(*g.AutoGenData)[1];
    EXPECT_EQ(dep.RType, "dep");
    EXPECT_EQ(dep.Transid, "sinv");
    EXPECT_EQ(dep.FieldName, "sinvno");
    EXPECT_EQ(dep.ParentTransid, "sord");
    EXPECT_EQ(dep.ParentFldName, "sordauto");
    EXPECT_EQ(dep.Rowno, 1);
    EXPECT_TRUE(SameText(dep.TableName, "sinv"));
    const TAutoGenRec& refresh = *(*g.AutoGenData)[2];
    EXPECT_EQ(refresh.RType, "refresh");
    EXPECT_EQ(refresh.Transid, "sinv");
    // A refresh stays inside the target, so both structures are sinv and the parent field is the
    // mapped sinvno; the dep entry above points back to sord instead.
    EXPECT_EQ(refresh.ParentTransid, "sinv");
    EXPECT_EQ(refresh.FieldName, "sinvamt");
    EXPECT_EQ(refresh.ParentFldName, "sinvno");
    // Queuing does not hold the value back: the provisional number is copied to the target at
    // once.
    EXPECT_THAT(Column("sinvno"), ElementsAre("SO-1"));
}

}  // namespace
}  // namespace kv
