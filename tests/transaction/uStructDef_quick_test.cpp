// On-demand loading: a structure started from its header creates the frames and
// fields a client asks for, in document order whatever the order of asking; a fully
// loaded one creates nothing twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "platform/rtl/Exception.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStructDef.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TQuickStart = TStructDef::TQuickStart;

// The element doesn't say which frame it belongs to: that is the last dc element before it, so the
// order in which the pieces are joined decides. The tag and a1 carry the same name, which makes
// the element and its FieldName agree.
std::string Fld(const std::string& name, const std::string& extra = "") {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name +
           "</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>To be entered</a6><a12>True</a12>" + extra + "</" + name +
           ">";
}
std::string Frm(int n, bool grid = false) {
    const std::string dc = "dc" + std::to_string(n);
    return "<" + dc + " cat=\"dc\"><a2>F</a2><a3>" + std::to_string(n) + "</a3><a5>t" + std::to_string(n) +
           "</a5><a6>" + (grid ? "True" : "False") + "</a6></" + dc + ">";
}
// The t1 element is the root's first child, so positions count from it: in kForm t1 is 0, dc1 is
// 1, h1 is 2 and x1 is 10.
std::unique_ptr<pugi::xml_document> Def(const std::string& body) {
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(("<root><t1 cat=\"tstruct\"><a1>t1</a1><a2>T</a2></t1>" + body + "</root>").c_str()));
    return doc;
}

// Three frames: a header, a grid filled by fg1, and a third frame.
const std::string kForm = Frm(1) + Fld("h1") + Fld("h2") + Fld("h3") + Frm(2, true) + Fld("g1") + Fld("g2") +
                          Fld("g3") + Frm(3) + Fld("x1") +
                          "<fg1 cat=\"fillgrid\"><a4>fg1</a4><a6>dc2</a6><a7><g2>a</g2><g3>b</g3></a7></fg1>";

// An interactive session: the loader writes no "dcno" into the elements.
struct QuickSession {
    TGeneralFunctions gf;
    TStructSession session{gf, {}};
    TEVAL ev{TEvalServices{gf}};
    // A test that wants another form must replace doc before calling Start, because the structure
    // is built from the document held here at that moment.
    std::unique_ptr<pugi::xml_document> doc = Def(kForm);
    // The evaluator is attached only after construction. A full load manages without it, but
    // creating fields on demand needs it, so it must be set before the first CreateSelectedFlds.
    std::unique_ptr<TStructDef> Start(TQuickStart start) {
        auto sd = std::make_unique<TStructDef>(session, "t1", *doc, start);
        sd->Parser = &ev;
        return sd;
    }
};

// Takes the names in the order of flds, so a comparison with ElementsAre checks the position of
// each field as well as its presence.
std::vector<std::string> Names(const TStructDef& sd) {
    std::vector<std::string> names;
    for (const auto& f : sd.flds) names.push_back(f->FieldName);
    return names;
}

TEST(StructDefQuick, TheThirdConstructorLoadsEverythingAndNoStepCreatesItAgain) {
    QuickSession s;
    auto sd = s.Start(TQuickStart::LoadAll);
    EXPECT_EQ(sd->fcount, 7);
    EXPECT_EQ(sd->Transid, "t1");
    // Everything asked for here already exists, so the counts of fields, frames and fill grids
    // must stay at 7, 3 and 1.
    sd->CreateSelectedFlds("dcload", "", "h2,x1", "", "dc2`fg1", "dc2");
    EXPECT_EQ(sd->fcount, 7);
    EXPECT_EQ(sd->frames.size(), 3u);
    EXPECT_EQ(sd->fgs.size(), 1u);
    EXPECT_THAT(Names(*sd), ElementsAre("h1", "h2", "h3", "g1", "g2", "g3", "x1"));
    EXPECT_TRUE(sd->quickload);
    // The lookup ignores case and finds the existing g3, the sixth field.
    EXPECT_EQ(sd->GetField("G3"), sd->flds[5].get());
}

TEST(StructDefQuick, DcloadCreatesFramesFirstFieldsListedFieldsAndTheGridFrameInDocumentOrder) {
    QuickSession s;
    auto sd = s.Start(TQuickStart::HeaderOnly);
    EXPECT_EQ(sd->Caption, "T");
    EXPECT_TRUE(sd->frames.empty());
    // h1, g1 and x1 come as the first fields of their frames, h3 because it is listed, and g2 and
    // g3 with the grid dc2 and its fill grid. Only h2 is left out.
    sd->CreateSelectedFlds("dcload", "t1", "h3", "", "dc2`fg1", "dc2");
    EXPECT_THAT(Names(*sd), ElementsAre("h1", "h3", "g1", "g2", "g3", "x1"));
    EXPECT_THAT(sd->CreatedDcs.Items(), ElementsAre("1", "2", "3"));
    EXPECT_EQ(sd->framenames, "dc1,dc2,dc3");
    ASSERT_EQ(sd->fgs.size(), 1u);
    EXPECT_EQ(sd->fgs[0]->fname, "fg1");
    EXPECT_TRUE(sd->quickload);
    EXPECT_EQ(sd->GetField("h3")->FrameNo, 1);
    EXPECT_EQ(sd->GetField("g2")->FrameNo, 2);

    // Asked for later, a field of the first frame still lands in its place.
    ASSERT_NE(sd->GetField("h2"), nullptr);
    EXPECT_THAT(Names(*sd), ElementsAre("h1", "h2", "h3", "g1", "g2", "g3", "x1"));
    // These are positions among the root's children; the gaps at 5 and 9 are dc2 and dc3. Position
    // 3 puts h2 between h1 at 2 and h3 at 4.
    EXPECT_THAT(sd->FldCreaedOrder.Items(), ElementsAre("2", "3", "4", "6", "7", "8", "10"));
    sd->MakeProperStartIndex();
    // With h2 added the first frame has three fields, so the grid starts at 3 and the third frame
    // at 3 + 3 = 6.
    EXPECT_EQ(sd->frames[1]->StartIndex, 3);
    EXPECT_EQ(sd->frames[2]->StartIndex, 6);
    EXPECT_EQ(sd->GetField("nosuch"), nullptr);
}

TEST(StructDefQuick, OtherActsCreateFramesAndFillGridsOfActionsCreateTheirMappedFields) {
    QuickSession s;
    auto sd = s.Start(TQuickStart::HeaderOnly);
    sd->CreateSelectedFlds("frames", "", "", "", "", "");
    EXPECT_THAT(Names(*sd), ElementsAre("h1", "g1", "x1"));
    // fg1 maps g2 and g3, so asking for the fill grid creates both, in their places between g1 and
    // x1. An unknown name gives null and no error.
    ASSERT_NE(sd->CreateFgsInActions("fg1"), nullptr);
    EXPECT_THAT(Names(*sd), ElementsAre("h1", "g1", "g2", "g3", "x1"));
    EXPECT_EQ(sd->CreateFgsInActions("nosuch"), nullptr);
}

TEST(StructDefQuick, DepCreatesTheListedFieldsOfTheFramesAsked) {
    QuickSession s;
    auto sd = s.Start(TQuickStart::HeaderOnly);
    // The list is in reverse document order and names nothing from the third frame, yet the result
    // follows the document and includes x1, the first field there.
    sd->CreateSelectedFlds("dep", "", "g3,h2", "", "", "");
    EXPECT_THAT(Names(*sd), ElementsAre("h1", "h2", "g1", "g3", "x1"));
}

TEST(StructDefQuick, GetFieldFindsAnElementWhoseNameDiffersInCase) {
    QuickSession s;
    s.doc = Def(Frm(1) + Fld("h1") + Fld("MixedName"));
    auto sd = s.Start(TQuickStart::HeaderOnly);
    sd->CreateSelectedFlds("", "", "", "", "", "");
    const pFld f = sd->GetField("MIXEDNAME");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FieldName, "MixedName");
    // The second lookup, in yet another case, must return the same object; a second creation would
    // leave two fields with one name.
    EXPECT_EQ(sd->GetField("mixedname"), f);
}

TEST(StructDefQuick, TheOnDemandLoaderReadsLessThanTheFullOne) {
    QuickSession s;
    const std::string qElement =
        "<q cat=\"field\"><a1>q</a1><a2>Due {h1}</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>From list</a6>"
        "<a7><a23>True</a23><a25><v>One</v><v>Two</v></a25></a7><a13>h1 * 2</a13><a14>h1 &gt; 0</a14>"
        "<a67>True</a67><a31 tlhw=\"1,2,3,4\"/><a60><a61>detail</a61></a60></q>";
    const std::string autogen =
        "<auto cat=\"field\"><a1>auto</a1><a3>Character</a3><a4>10</a4><a5>0</a5><a6>Autogenerate</a6></auto>";
    s.doc = Def(Frm(1) + Fld("h1") + qElement + autogen);
    auto sd = s.Start(TQuickStart::HeaderOnly);
    sd->CreateSelectedFlds("", "", "", "", "", "");
    const pFld q = sd->GetField("q");
    ASSERT_NE(q, nullptr);
    // The element has data for the caption, tab stop, position and detail, but the on-demand path
    // leaves all of these unset. Code that needs them can't rely on a field made this way.
    EXPECT_EQ(q->DefCaption, "");
    EXPECT_EQ(sd->DynamicLabels, "");
    EXPECT_FALSE(q->Tabstop);
    EXPECT_EQ(q->tlhw, "");
    EXPECT_EQ(q->DetTransid, "");
    EXPECT_EQ(q->orderno, 3);  // the element's place among the root's children
    EXPECT_EQ(q->SelType, "l");
    EXPECT_TRUE(q->FromList);
    EXPECT_TRUE(q->Autoselect);
    // The field is known to be chosen from a list, yet the entries One and Two are not read in.
    EXPECT_EQ(q->ListValues.Count(), 0);
    // Both expressions must have been handed to the evaluator, since an index of 0 or more stands
    // for a prepared one, and q must be known to it as a variable.
    EXPECT_GE(q->Exprn, 0);
    EXPECT_GE(q->ValExprn, 0);
    EXPECT_GE(s.ev.Varlist.IndexOf("q"), 0);
    // Field numbers count from 0, h1 then q. The check has to come before "auto" is asked for,
    // which adds another field.
    EXPECT_EQ(sd->LastFieldNo, 1);
    ASSERT_NE(sd->GetField("auto"), nullptr);
    EXPECT_TRUE(sd->HasAutoGenFields);
    EXPECT_EQ(sd->AutogenFields.Count(), 0);
}

TEST(StructDefQuick, MissingEvaluatorOrFrameFailsWithTheFieldNamed) {
    QuickSession s;
    auto sd = s.Start(TQuickStart::HeaderOnly);
    sd->Parser = nullptr;
    try {
        // Nothing is listed, but the first field of the frame is created anyway, and that is where
        // the lack of an evaluator shows.
        sd->CreateSelectedFlds("", "", "", "", "", "");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Field h1 of structure t1 cannot be created on demand"));
    }

    QuickSession early;
    // "early" stands before the first dc element, so there is no frame it could be put in.
    early.doc = Def(Fld("early") + Frm(1) + Fld("h1"));
    auto sd2 = early.Start(TQuickStart::HeaderOnly);
    try {
        sd2->CreateSelectedFlds("dep", "", "early", "", "", "");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Field early of structure t1 belongs to no frame"));
    }
}

TEST(StructDefQuick, MakeProperStartIndexStartsEachFrameAfterTheOnesBefore) {
    QuickSession s;
    s.doc = Def(Frm(1) + Fld("a") + Fld("b") + Fld("c") + Frm(2) + Frm(3) + Fld("d") + Fld("e"));
    auto sd = s.Start(TQuickStart::LoadAll);
    // The first frame keeps its 7, and that 7 is not the base for the others: they count fields
    // from 0. Frame 2 starts at 3 after a, b and c, and frame 3 also at 3, because frame 2 has no
    // fields.
    sd->frames[0]->StartIndex = 7;
    sd->frames[1]->StartIndex = -1;
    sd->frames[2]->StartIndex = 0;
    sd->MakeProperStartIndex();
    EXPECT_EQ(sd->frames[0]->StartIndex, 7);
    EXPECT_EQ(sd->frames[1]->StartIndex, 3);
    EXPECT_EQ(sd->frames[2]->StartIndex, 3);
}

}  // namespace
}  // namespace kv
