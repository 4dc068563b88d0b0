// The transaction engine's wiring on a PostgreSQL project: the objects a type gets,
// values submitted field by field, a second type, the caption lookup, the map
// objects with the caller's gen-map lists, and the ordered, traced release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/uDbCall.h"
#include "platform/rtl/Text.h"
#include "structstore/StoreFixtures.h"
#include "validation/GenMapFixtures.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Joins the test framework's fixture to GenMapStore, which supplies the store, the database
// manager, Save, Exec and Trace that the tests below rely on.
class DbCall : public ::testing::Test, public test::GenMapStore {
protected:
    // The provider and the database manager must be in place before Settransid, because that call
    // builds the engine's objects from them. Both are borrowed from the fixture as plain pointers,
    // so an engine must not outlive it. An empty transid leaves the engine without a type, for
    // tests that choose one later by caption or through CreateObjects.
    std::unique_ptr<TDbCall> Engine(const std::string& transid = "") {
        auto e = std::make_unique<TDbCall>();
        e->kvprovider = store.get();
        e->Dbm = dbm.get();
        e->Settransid(transid);
        return e;
    }
    // Positions of the trace lines equal to `lines`, in order; -1 for a line not found
    // after the one before it.
    std::vector<int> TraceOrder(const std::vector<std::string>& lines, size_t from = 0) const {
        // The trace is copied once at the start, so a caller must run the traced action before
        // calling this.
        TStringList trace;
        trace.SetText(Trace());
        std::vector<int> at;
        int i = static_cast<int>(from);
        // One cursor serves all the lines. For a trace of a, b, c and lines a, c, b the result is
        // 0, 2, -1: the search for b starts after c and runs to the end. Once a line is missing,
        // those after it are -1 too.
        for (const std::string& line : lines) {
            while (i < trace.Count() && trace[i] != line) ++i;
            // Stepping past the match means that a text listed twice needs two trace lines.
            at.push_back(i < trace.Count() ? i++ : -1);
        }
        return at;
    }
};

TEST_F(DbCall, WiringBuildsOneEvaluatorSharedByTheStoreTheValidationAndTheFields) {
    // Of the three actions a2 has no apply attribute, so the event list must hold two entries, a1
    // and a3.
    Save("ord", "<actions><a1 apply=\"save\" applyon=\"ordno\"/><a2/><a3 apply=\"load\"/></actions>");
    auto e = Engine("ord");
    EXPECT_EQ(e->Struct->Transid, "ord");
    EXPECT_EQ(e->StoreData->TransType(), "ord");
    EXPECT_EQ(e->Validate, e->MainValidate.get());
    EXPECT_EQ(e->Validate->Parser, e->Parser.get());
    // The engine owns the evaluator, so the validation must not free it as well.
    EXPECT_FALSE(e->Validate->FreeParser);
    EXPECT_EQ(e->Validate->sdef, e->Struct.get());
    EXPECT_EQ(e->Validate->StoreData(), e->StoreData.get());
    EXPECT_NE(e->Parser->StoreData(), nullptr);
    // Numeric fields read as "0" in the evaluator before a value has been submitted.
    EXPECT_EQ(e->Parser->GetVarValue("ordqty"), "0");
    EXPECT_EQ(e->Parser->GetVarValue("ordamt"), "0");
    EXPECT_EQ(e->Parser->GetVarValue("username"), "admin");
    EXPECT_GE(e->Struct->GetField("ordamt")->Exprn, 0);
    for (const char* field : {"ordno", "ordamt", "ordqty"})
        EXPECT_TRUE(e->Struct->GetField(field)->EnterFieldProc) << field;
    EXPECT_EQ(e->FrameNames, "dc1,dc2");
    // The table list starts with a comma, unlike the frame list, so splitting it gives an empty
    // first entry.
    EXPECT_EQ(e->TableNames, ",ord,orddtl");
    ASSERT_EQ(e->EventList.size(), 2u);
    EXPECT_EQ(e->EventList[0]->Event, "save");
    EXPECT_EQ(e->EventList[0]->Element, "ordno");
    EXPECT_EQ(e->EventList[0]->Action, "a1");
    EXPECT_EQ(e->EventList[1]->Action, "a3");
    EXPECT_FALSE(e->WorkFlow->Active);
    EXPECT_FALSE(e->StoreData->HasWorkFlow);
    EXPECT_EQ(e->MDMap, nullptr);
    EXPECT_EQ(e->ProvideLink, nullptr);

    // The grid and pop-grid handlers are bound: a field outside a pop grid totals 0.
    e->SubmitValue("ordqty", "4", "", 0, 0, 0);
    // ordqty is a grid field and has just received a value, so a count of 0 shows that the
    // evaluator's handler reached the store and emptied the grid.
    e->Parser->OnInitGrid(2);
    EXPECT_EQ(e->StoreData->GetRowCount(2), 0);
    EXPECT_EQ(e->Parser->OnGetSubTotal("ordqty", 1), 0);

    EXPECT_EQ(e->Parser->StructDef(), nullptr);

    // On the fast import path the evaluator also reads the values the definition holds.
    Save("bare");
    // The flag has to be set before the engine is made, since the wiring happens inside
    // Settransid.
    dbm->gf->IsKestoPost = true;
    auto bare = Engine("bare");
    EXPECT_TRUE(bare->EventList.empty());
    EXPECT_FALSE(bare->ActNode);
    ASSERT_NE(bare->Parser->StructDef(), nullptr);
    // The value goes into the definition and not into StoreData, so reading it back proves that
    // the evaluator reaches this same definition.
    bare->Struct->SetFieldValue("bareno", 1, "N7", "", 0, 0, 0);
    EXPECT_EQ(bare->Parser->StructDef()->GetFieldValue("bareno", 1), "N7");
}

TEST_F(DbCall, SubmittedGridValuesTakeTheNextRowAndOtherValuesRowOne) {
    Save("ord");
    auto e = Engine("ord");
    // The submitted row number stays 0; the engine counts for itself and places the values in rows
    // 1, 2 and 3.
    for (const char* qty : {"1", "2", "3"}) e->SubmitValue("ordqty", qty, "", 0, 0, 0);
    e->SubmitValue("ordno", "A", "", 0, 0, 0);
    e->SubmitValue("ordno", "B", "", 0, 0, 0);
    e->SubmitValue("extra", "x", "", 0, 0, 0);
    e->SubmitValue("extra", "y", "", 0, 0, 0);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(e->StoreData->GetFieldValue("ordqty", row), IntToStr(row));
    EXPECT_EQ(e->StoreData->GetFieldValue("ordno", 1), "B");
    EXPECT_EQ(e->StoreData->GetFieldIndex("ordno", 2), -1);
    // The count does not carry on from the three ordqty rows: two submissions of extra leave 2,
    // not 5.
    EXPECT_EQ(e->LastRowNo, 2);  // a name the definition lacks counts like a grid field
    EXPECT_EQ(e->Parser->GetVarValue("ordqty"), "3");
    EXPECT_EQ(e->Parser->GetVarValue("extra"), "");
    EXPECT_THAT(Trace(), HasSubstr("ordqty[3]=3"));

    e->Clear();
    // An index of -1 means that no value is stored. Clear also resets the row count, so the next
    // quantity lands in row 1 instead of row 4.
    EXPECT_EQ(e->StoreData->GetFieldIndex("ordqty", 1), -1);
    e->SubmitValue("ordqty", "9", "", 0, 0, 0);
    EXPECT_EQ(e->LastRowNo, 1);
    EXPECT_EQ(e->StoreData->GetFieldValue("ordqty", 1), "9");
}

// The release sequence, shared by a change of type and by destruction. The store and the
// validation go before the evaluator and the definition they point to. A change to the engine's
// release order or trace texts has to be repeated here.
const std::vector<std::string> kReleaseLines = {
    "Freeing Store data", "Freeing DD Map",  "Freeing Provide Link", "Freeing Validate",     "Freeing Parser",
    "Freeing Poststr",    "Freeing Maxrows", "Freeing Fnames",       "Freeing NewMaxRows",   "Freeing tlines",
    "Freeing workquery",  "Freeing Struct",  "Freeing EventList",    "Freeing Tree Obj",     "Freeing Workflow Obj",
    "Done - Workflow Obj"};

TEST_F(DbCall, ASecondTypeReplacesTheObjectsAndDestructionReleasesInOrder) {
    Save("ord");
    Save("inv");
    auto e = Engine("ord");
    // The map objects serve as a marker: a rebuild would leave MDMap null, so a later non-null
    // MDMap shows that the objects were kept.
    e->CreateMapObjects();
    e->Settransid("ord");  // the same type again changes nothing
    e->Settransid("");
    EXPECT_NE(e->MDMap, nullptr);
    EXPECT_EQ(TraceOrder({"Freeing Store data"}), std::vector<int>{-1});

    e->Settransid("inv");
    EXPECT_EQ(e->transid(), "inv");
    EXPECT_EQ(e->Struct->Transid, "inv");
    EXPECT_EQ(e->StoreData->TransType(), "inv");
    EXPECT_EQ(e->Validate->sdef, e->Struct.get());
    EXPECT_EQ(e->MDMap, nullptr);
    EXPECT_EQ(e->Parser->GetVarValue("invqty"), "0");
    // The old type's variable is gone, so the evaluator was replaced and not merely added to.
    EXPECT_EQ(e->Parser->GetVarValue("ordqty"), "");
    std::vector<int> first = TraceOrder(kReleaseLines);
    EXPECT_THAT(first, ::testing::Each(::testing::Ge(0)));

    e.reset();
    std::vector<std::string> all = kReleaseLines;
    all.push_back("Freeing DbCall Completed");
    // The search starts one past the end of the first release. If that ended at position 40, it
    // starts at 41, so lines from the change of type cannot pass for those of the destruction.
    EXPECT_THAT(TraceOrder(all, first.back() + 1), ::testing::Each(::testing::Ge(0)));
}

TEST_F(DbCall, ACaptionChoosesTheTypeThroughTransdefmaster) {
    Save("ord");
    Exec("create table transdefmaster (transid varchar(20), transdesc varchar(50));"
         "insert into transdefmaster values ('ord', 'Sales Order')");
    auto e = Engine();
    // The spelling differs in case from the stored description, so the lookup must ignore case.
    e->Setcaption("SALES order");
    EXPECT_EQ(e->transid(), "ord");
    ASSERT_NE(e->Struct, nullptr);
    // A caption without a match is still kept as the caption, while the type chosen earlier stays.
    e->Setcaption("Nothing like it");
    EXPECT_EQ(e->transid(), "ord");
    EXPECT_EQ(e->caption(), "Nothing like it");
}

TEST_F(DbCall, ATreeTypeGetsItsTreeObjectAndAWorkflowTypeNeedsItsTables) {
    // The tree attribute is the stem of both table names: "acc" gives acctree and acctreelink.
    Save("treed", "", "", " tree=\"acc\"");
    Save("wf", "", "<a25>True</a25>");
    Save("ord");
    auto tree = Engine("treed");
    ASSERT_NE(tree->TreeObj, nullptr);
    EXPECT_EQ(tree->TreeObj->TreeTable, "acctree");
    EXPECT_EQ(tree->TreeObj->TreeLink, "acctreelink");
    EXPECT_EQ(Engine("ord")->TreeObj, nullptr);
    // The workflow tables are the project's: a missing one is the database's own error.
    EXPECT_THAT(test::ErrorOf([&] { Engine("wf"); }), HasSubstr("kvattachworkflow"));
}

TEST_F(DbCall, TheWebWiringBuildsFromTheHeldDefinitionWithoutEntryProceduresOrTree) {
    Save("treed", "", "", " tree=\"acc\"");
    auto e = Engine();
    EXPECT_THAT(test::ErrorOf([&] { e->CreateObjects("", "treed", "", "", "", ""); }), HasSubstr("sxml"));

    // The held document, not the stored one, is what the engine builds from.
    pugi::xml_document doc;
    // The field webonly exists in this document but not in the stored definition, so finding it
    // later shows which of the two was used.
    doc.load_string(test::Definition("treed", test::Field("webonly", "Character", "To be entered"), "",
                                     " tree=\"acc\"").c_str());
    e->sxml = &doc;
    e->CreateObjects("act", "treed", "f", "dc1", "fg", "dc2");
    EXPECT_EQ(e->transid(), "treed");
    ASSERT_NE(e->Struct->GetField("webonly"), nullptr);
    EXPECT_EQ(e->Struct->Parser, e->Parser.get());
    EXPECT_EQ(e->StoreData->Parser, e->Parser.get());
    EXPECT_EQ(e->TreeObj, nullptr);
    // Entry procedures are left out here, yet the expression of treedamt is still prepared, as the
    // next check shows.
    for (const auto& f : e->Struct->flds) EXPECT_FALSE(f->EnterFieldProc) << f->FieldName;
    EXPECT_GE(e->Struct->GetField("treedamt")->Exprn, 0);
    EXPECT_EQ(e->Validate->Parser, e->Parser.get());
    EXPECT_NE(e->WorkFlow, nullptr);
}

TEST_F(DbCall, MapObjectsAreMadeOnceWithTheCallersListsAndShareTheEnginesMasterDetailMap) {
    Save("tgt");
    Save("tgt2");
    Save("src", test::GenMap("A1", "tgt") + test::GenMap("A10", "tgt") + test::GenMap("B", "tgt2") +
                    test::GenMap("C", "tgt"));
    auto e = std::make_unique<TDbCall>();
    e->kvprovider = store.get();
    e->Dbm = dbm.get();
    // A10 begins with the excluded name A1 but must remain, so exclusion compares whole names. The
    // list is set before CreateMapObjects, which applies it.
    e->ExcludeMapIds = "A1";
    e->Settransid("src");
    e->CreateMapObjects();
    TProvideLink* link = e->ProvideLink.get();
    ASSERT_NE(link, nullptr);
    std::vector<std::string> names;
    for (const auto& rec : link->StoreDataList) {
        names.push_back(rec->MapName);
        EXPECT_EQ(rec->StoreData->MDMap, e->MDMap.get()) << rec->MapName;
    }
    EXPECT_THAT(names, ElementsAre("A10", "B", "C"));
    EXPECT_EQ(e->StoreData->MDMap, e->MDMap.get());
    EXPECT_EQ(link->ParentStoreData, e->StoreData.get());
    EXPECT_EQ(link->WorkFlow, "approve");
    EXPECT_EQ(link->ShowSubForm, ",,");
    // While a map's event runs, the engine's Validate points at the target's validation. It must
    // be put back afterwards, because this target belongs to the test and not to the engine.
    TValidate target(store.get());
    link->BeforeEventProc(&target);
    EXPECT_EQ(e->Validate, &target);
    link->AfterEventProc();
    EXPECT_EQ(e->Validate, e->MainValidate.get());
    TMDMap* map = e->MDMap.get();
    e->CreateMapObjects();
    EXPECT_EQ(e->ProvideLink.get(), link);
    EXPECT_EQ(e->MDMap.get(), map);

    TStringList selected;
    // The lower case "b" must select the map named B. The engine receives the address of this
    // list, so the list has to exist until the maps are made.
    selected.Add("b");
    auto chosen = std::make_unique<TDbCall>();
    chosen->kvprovider = store.get();
    chosen->Dbm = dbm.get();
    chosen->GenMapIds = &selected;
    chosen->Settransid("src");
    chosen->CreateMapObjects();
    ASSERT_EQ(chosen->ProvideLink->StoreDataList.size(), 1u);
    EXPECT_EQ(chosen->ProvideLink->StoreDataList[0]->MapName, "B");
}

}  // namespace
}  // namespace kv
