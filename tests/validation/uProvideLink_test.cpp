// Loading of gen-maps: which maps load and with what, chains of maps, the maps that
// cannot load (each named in the error log, loading going on), and the grid
// initialisation of a target's evaluator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Text.h"
#include "transaction/uStructSession.h"
#include "validation/GenMapFixtures.h"
#include "validation/ProvideLinkAccess.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks what building a poster yields, without posting anything. A test stores structures whose
// definitions hold maps, Load builds the source definition and the poster over it, and the list of
// loaded maps is compared along with the trace and error log. The source stays in the fixture
// because the poster is built on it, and the next Load replaces it, so a test works with one
// poster at a time. Flags that affect loading must be set before Load, since the constructor does
// the work.
class ProvideLink : public ::testing::Test, public test::GenMapStore {
protected:
    // The poster of the stored structure `name`.
    std::unique_ptr<TProvideLink> Load(const std::string& name, const TStringList* selected = nullptr,
                                       const std::string& excluded = "") {
        source = std::make_unique<TStructDef>(StructSessionOf(*store), name, "", "");
        return std::make_unique<TProvideLink>(*store, *source, selected, excluded);
    }
    static std::vector<std::string> Names(const TProvideLink& link) {
        std::vector<std::string> names;
        // Names are taken in list order, so comparing them checks the order of loading as well as
        // the choice of maps.
        for (const auto& rec : link.StoreDataList) names.push_back(rec->MapName);
        return names;
    }
    std::unique_ptr<TStructDef> source;
};

TEST_F(ProvideLink, ActiveMapsLoadWithTheirTargetObjectsAndProperties) {
    Save("tgt");
    Save("src", test::GenMap("m1", "tgt", "True", "<a17>TRUE</a17><a5>ctl</a5><a9><l>x := 1</l><l>y := 2</l></a9>") +
                    test::GenMap("m2", "tgt", "true") +
                    test::GenMap("m3", "tgt", "True", "<a4>dc2</a4><a9><l>{onpostgenmap}</l><l>z := 3</l></a9>") +
                    test::GenMap("m4", "tgt", ""));
    auto link = Load("src");
    // Only the exact text "True" makes a map active: the lower-case m2 and the empty m4 are left
    // out. The approval flag of m1 is less strict and accepts "TRUE".
    ASSERT_THAT(Names(*link), ElementsAre("m1", "m3"));

    const TStoreDataRec& m1 = *link->StoreDataList[0];
    EXPECT_TRUE(m1.PostOnApprove);
    EXPECT_FALSE(m1.PostOnReject);
    // Source frames count from zero: without a named frame it is 0, and dc2 of m3 below gives 1.
    EXPECT_EQ(m1.SourceFrame, 0);
    EXPECT_EQ(m1.SourceTransId, "src");
    EXPECT_EQ(m1.TargetTransId, "tgt");
    EXPECT_EQ(m1.ControlFieldName, "ctl");
    // A map of the main source has no map before it, hence -1; its own place in the list is
    // MapIndex.
    EXPECT_EQ(m1.SourceIndex, -1);
    EXPECT_EQ(m1.MapIndex, 0);
    EXPECT_THAT(m1.MaxRowList.Items(), ElementsAre("0", "0"));
    // Lines without a set name are put under {onpostgenmap}. m3 brings that heading itself and
    // does not get a second one.
    EXPECT_THAT(m1.Expr.Items(), ElementsAre("{onpostgenmap}", "x := 1", "y := 2"));
    EXPECT_EQ(m1.Validate->sdef, m1.Struct.get());
    EXPECT_EQ(m1.Validate->StoreData(), m1.StoreData.get());
    EXPECT_TRUE(m1.Validate->FromMap);
    EXPECT_TRUE(m1.Validate->FreeParser);
    EXPECT_EQ(m1.Validate->Parser->GetVarValue("UserName"), "admin");
    EXPECT_EQ(m1.Validate->Parser->GetVarValue("recordid"), "0");
    EXPECT_GE(m1.Struct->GetField("tgtamt")->Exprn, 0);

    const TStoreDataRec& m3 = *link->StoreDataList[1];
    EXPECT_EQ(m3.SourceFrame, 1);
    EXPECT_THAT(m3.Expr.Items(), ElementsAre("{onpostgenmap}", "z := 3"));
    EXPECT_THAT(Trace(), HasSubstr("Loading genmaps"));
}

TEST_F(ProvideLink, ChainedMapsLoadAfterAllMapsOfTheMainSource) {
    Save("t2");
    Save("t1", test::GenMap("b", "t2"));
    Save("src", test::GenMap("a", "t1") + test::GenMap("c", "t2"));
    auto link = Load("src");
    // Loading goes level by level: a and c of the main source come first, then b, which hangs on
    // the target of a.
    ASSERT_THAT(Names(*link), ElementsAre("a", "c", "b"));
    const TStoreDataRec& b = *link->StoreDataList[2];
    EXPECT_EQ(b.SourceMapName, "a");
    // SourceIndex is the list position of the map that feeds this one, here a at 0, while MapIndex
    // is its own position, 2.
    EXPECT_EQ(b.SourceIndex, 0);
    EXPECT_EQ(b.SourceTransId, "t1");
    EXPECT_EQ(b.MapIndex, 2);
}

TEST_F(ProvideLink, WithTheRepostFlagInactiveMapsOfTheMainSourceLoadButChainedOnesDoNot) {
    // Set before Load because the constructor reads it. It lifts the active check for maps of the
    // main source only, so a loads and b, equally inactive, does not.
    dbm->gf->ForRepostGenMaps = true;
    Save("t2");
    Save("t1", test::GenMap("b", "t2", "False"));
    Save("src", test::GenMap("a", "t1", "False"));
    EXPECT_THAT(Names(*Load("src")), ElementsAre("a"));
}

TEST_F(ProvideLink, SelectedAndExcludedListsMatchWholeMapNames) {
    Save("tgt");
    Save("src", test::GenMap("A1", "tgt") + test::GenMap("A10", "tgt") + test::GenMap("B", "tgt"));
    // Excluding A1 must not take A10 with it. The next line shows that letter case and a blank
    // after the comma do not matter.
    EXPECT_THAT(Names(*Load("src", nullptr, "A1")), ElementsAre("A10", "B"));
    EXPECT_THAT(Names(*Load("src", nullptr, "b, a10")), ElementsAre("A1"));
    TStringList selected;
    selected.Add("A10");
    selected.Add("B");
    // B is both selected and excluded, and the exclusion wins; A1 drops out because it is not
    // selected.
    EXPECT_THAT(Names(*Load("src", &selected, "B")), ElementsAre("A10"));
}

TEST_F(ProvideLink, AMapThatCannotLoadIsNamedInTheErrorLogAndTheOthersLoad) {
    Save("tgt");
    // No frame on which m1 could be based, and a target that has no definition.
    Save("src", test::GenMap("m1", "tgt", "True", "<a4>dc9</a4>") + test::GenMap("m2", "nosuch") +
                    test::GenMap("m3", "tgt"));
    // Each failure is confined to its own map: a source frame that src does not have stops m1, a
    // target without a definition stops m2, and m3 still loads.
    EXPECT_THAT(Names(*Load("src")), ElementsAre("m3"));
    EXPECT_THAT(ErrorLog(), HasSubstr("Genmap m1 left out: Source DC not specified in genmap definition m1"));
    EXPECT_THAT(ErrorLog(), HasSubstr("Genmap m2 left out: Structure nosuch not found."));
    EXPECT_THAT(Trace(), HasSubstr("LoadGenMap Source DC not specified in genmap definition m1"));
}

TEST_F(ProvideLink, ALoopingChainEndsWithTheRepeatedMapLeftOut) {
    Save("t1", test::GenMap("back", "src"));
    Save("src", test::GenMap("out", "t1") + test::GenMap("self", "src"));
    // By levels: src gives out and self; out leads to back, and self leads to out again; that back
    // leads to self, and the second out to back. Each of these last two could only go on to out or
    // self, both already on its path, so the list ends at six.
    auto link = Load("src");
    // Each path of maps goes on until a map would come again on that same path.
    EXPECT_THAT(Names(*link), ElementsAre("out", "self", "back", "out", "self", "back"));
    EXPECT_THAT(ErrorLog(), HasSubstr("Genmap self left out: it leads back to itself through self"));
    EXPECT_THAT(ErrorLog(), HasSubstr("Genmap out left out: it leads back to itself through back"));
}

TEST_F(ProvideLink, GridInitialisationOfATargetEmptiesOnlyAGridFrameOfThePostedTarget) {
    Save("tgt");
    Save("src", test::GenMap("m1", "tgt"));
    auto link = Load("src");
    TStoreDataRec& rec = *link->StoreDataList[0];
    TStoreData& st = *rec.StoreData;
    for (int row = 1; row <= 3; ++row) st.SubmitValue("tgtqty", row, IntToStr(row), "", 0, 0, 0);
    st.SubmitValue("tgtno", 1, "N1", "", 0, 0, 0);
    // The test calls the evaluator's own handler directly, so no expression has to be run to reach
    // it.
    TOnInitGrid& init = rec.Validate->Parser->OnInitGrid;

    init(2);  // outside a posting run nothing is emptied
    EXPECT_EQ(st.GetRowCount(2), 3);
    // Marks this map as the one being posted, without running a posting; only then may the handler
    // empty anything.
    TProvideLinkTestAccess::Posting(*link, rec);
    // Frame 1 holds tgtno and is no grid, and 0 and 3 do not stand for the grid either, so the
    // three rows and the number must survive all three calls.
    for (int frame : {0, 1, 3}) init(frame);
    EXPECT_EQ(st.GetRowCount(2), 3);
    EXPECT_EQ(st.GetFieldValue("tgtno", 1), "N1");
    init(2);
    EXPECT_EQ(st.GetRowCount(2), 0);
    EXPECT_EQ(st.GetFieldValue("tgtno", 1), "N1");
}

}  // namespace
}  // namespace kv
