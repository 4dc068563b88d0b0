// Field dependencies: parents and dependents by kind from small definitions, the
// ordered dependents, the XML they are written into (both layouts, read back by the
// field loader), the parents per frame, the form-load lists, the mobile JSON, and on
// PostgreSQL the layout query and the "kvpflds" store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/KvProviderSession.h"
#include "transaction/uGetDependencies.h"
#include "transaction/uStructSession.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// A field element: name, data type, and codes that come before (and so replace) the
// defaults: caption, mode "To be entered", saved.
std::string Fld(const std::string& name, const std::string& type = "Numeric", const std::string& extra = "") {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1>" + extra + "<a2>" + name + "</a2><a3>" + type +
           "</a3><a4>10</a4><a5>0</a5><a6>To be entered</a6><a12>True</a12></" + name + ">";
}
// The expression goes into the XML as it stands, so the caller has to write characters such as <
// and & as entities.
std::string Calc(const std::string& name, const std::string& expression) {
    return Fld(name, "Numeric", "<a13>" + expression + "</a13>");
}
// A frame element does not enclose its fields. The fields written after it, up to the next frame,
// belong to it, so the order of the parts passed to Def decides the frame of a field.
std::string Frm(int n, const std::string& caption = "Frame", bool grid = false) {
    const std::string dc = "dc" + std::to_string(n);
    return "<" + dc + " cat=\"dc\"><a2>" + caption + "</a2><a3>" + std::to_string(n) + "</a3><a5>t" +
           std::to_string(n) + "</a5><a6>" + (grid ? "True" : "False") + "</a6></" + dc + ">";
}
// The transaction is always t1, and its element comes first under the root; the analysis later
// writes its header attributes there. Text that does not parse fails the test but does not stop
// it.
std::unique_ptr<pugi::xml_document> Def(const std::string& body) {
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(("<root><t1 cat=\"tstruct\"><a1>t1</a1><a2>T</a2></t1>" + body + "</root>").c_str()));
    return doc;
}
// A missing element or code reads as an empty text, because pugixml answers null nodes that can
// still be asked. An expected "" therefore covers both an absent code and an empty one.
std::string Child(const pugi::xml_document& doc, const char* element, const char* code) {
    return doc.document_element().child(element).child(code).text().get();
}

// A, B = A * 2 and C = A + B on one frame.
const std::string kABC = Frm(1) + Fld("A") + Calc("B", "A * 2") + Calc("C", "A + B");

// A service session without a database: the newer layout applies, and names that are
// neither fields nor variables are unknown.
struct DepsSession {
    // The order of these members matters: session is built on gf, so gf has to come first, and the
    // folder comes before both so that it is removed last.
    test::TempDir dir;
    TGeneralFunctions gf;
    TStructSession session{gf, {}};
    DepsSession() {
        gf.IsService = true;
        gf.AppVars = std::make_unique<TStringList>();
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
    }
    // The log file comes into being with the first entry, so no file reads as an empty log.
    std::string ErrorLog() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }
};

TEST(GetDependencies, ExpressionsGiveDirectAndCumulativeParentsAndOrderedDependents) {
    DepsSession s;
    auto doc = Def(kABC);
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    // The field list follows the definition, so the positions 0, 1 and 2 are A, B and C.
    const TFldDep &a = *deps.FldsList[0], &b = *deps.FldsList[1], &c = *deps.FldsList[2];
    EXPECT_EQ(c.DPList, "A,B");
    EXPECT_EQ(c.PList, "A,B");
    EXPECT_EQ(b.PList, "A");
    EXPECT_EQ(a.Elist, "B,C");
    EXPECT_EQ(b.Elist, "C");
    // The letter before a name tells how the field depends: e by expression, s by select, f by a
    // fill from a master field, a by a number prefix, g by a fill grid, d by a popup grid and $ by
    // a frame caption. The tests below meet each of them.
    EXPECT_EQ(deps.OrderedDependents(a), "eB,eC");
    EXPECT_EQ(Child(*doc, "A", "a58"), "eB,eC");
    // Newer layout: the field first, its parents, then what its dependents need.
    EXPECT_EQ(Child(*doc, "A", "a66"), "A~B");
    // C needs A and B, and both are already in B's own list, so no ~ part follows. For A the same
    // dependent adds B, the one name not yet listed, which gives A~B.
    EXPECT_EQ(Child(*doc, "B", "a66"), "B,A");
    EXPECT_EQ(Child(*doc, "C", "a66"), "C,A,B");
}

TEST(GetDependencies, InitFieldDepsRegistersSampleValuesAndOrderKeys) {
    DepsSession s;
    auto doc = Def(Frm(1) + Fld("n1") + Fld("c1", "Character") + Frm(2) + Fld("d1", "Date") + Fld("i1", "Image"));
    TGetDependencies deps(s.session, "t1", *doc);
    deps.InitFieldDeps();
    // Expressions are evaluated on sample values during the analysis, so a field needs one that
    // suits its data type. An image field gets no variable at all, which the negative index below
    // shows.
    EXPECT_EQ(deps.Parser->GetVarValue("n1"), "197509");
    EXPECT_EQ(deps.Parser->GetVarValue("c1"), "1");
    EXPECT_EQ(deps.Parser->GetVarValue("d1"), "01/01/2002");
    EXPECT_LT(deps.Parser->Varlist.IndexOf("i1"), 0);
    // The key is the frame number times 100000000 plus the field's position times 10000. Positions
    // count from 0 through the whole definition and do not restart in a frame: c1 is at 1, and d1
    // is at 2 although it is the first field of frame 2.
    EXPECT_EQ(deps.sdef->GetField("c1")->DepOrdNo, 100010000.0);   // 0001 0001 0000
    EXPECT_EQ(deps.sdef->GetField("d1")->DepOrdNo, 200020000.0);   // 0002 0002 0000
}

TEST(GetDependencies, SelectReferencesInBracesAndAsParametersCountOnce) {
    DepsSession s;
    // A is named in two notations, {A} and :A, and B in a third, (:B). The parent list must still
    // hold A once.
    const std::string sql = "<a7><a22><s>select x from t where a = {A} and b = :A and c = (:B)</s></a22></a7>";
    auto doc = Def(Frm(1) + Fld("A") + Fld("B", "Character") + Fld("D", "Character", sql));
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    EXPECT_EQ(deps.FldsList[2]->DPList, "A,B");
    EXPECT_EQ(deps.FldsList[0]->Slist, "D");
    EXPECT_EQ(deps.OrderedDependents(*deps.FldsList[1]), "sD");
}

TEST(GetDependencies, ParseSQLFieldsReplacesReferencesAndRejectsBadOnes) {
    // The names are those left in depfldlist, without the * of {B*}; a dynamicfilter group adds
    // none although it holds field names. A stray } is let through when the { after it has its own
    // closing brace, but in "t } where a = {A" the brace stands before the { and cannot close it,
    // so the statement is invalid.
    struct Case {
        const char* sql;
        const char* error;  // "" for none
        const char* names;
    } cases[] = {
        {"select x from t where a = {A} and b = '{B*}'", "", "A,B"},
        {"select } from t where a = {A}", "", "A"},
        {"select x from t where a = (:A)", "", "A"},
        {"select {dynamicfilter a,b~A,B} from t", "", ""},
        {"select x from t where a = {A", "Invalid SQL", ""},
        {"select x from t } where a = {A", "Invalid SQL", ""},
        {"select x from t where a = {nosuch}", "Invalid FieldName nosuch", ""},
        {"select x from t where a = (:other)", "Invalid FieldName other", ""},
    };
    // A new session and analysis for each case keeps names gathered from one statement out of the
    // list of the next.
    for (const Case& c : cases) {
        DepsSession s;
        auto doc = Def(Frm(1) + Fld("A") + Fld("B", "Character"));
        TGetDependencies deps(s.session, "t1", *doc);
        deps.InitFieldDeps();
        try {
            const std::string sample = deps.ParseSQLFields(c.sql, 1000);
            // Getting here means that nothing was raised, so a case that expects an error fails on
            // this line. In the same way a case that expects none fails in the handler below.
            EXPECT_STREQ(c.error, "") << c.sql;
            // Pos answers 0 for a text it does not find, so the sum is 0 when neither notation is
            // left in the sample statement.
            EXPECT_EQ(Pos("{A}", sample) + Pos("(:", sample), 0) << sample;
            std::string names;
            for (const std::string& n : deps.depfldlist.Items()) names += (names.empty() ? "" : ",") + n;
            EXPECT_EQ(names, c.names) << c.sql;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), c.error) << c.sql;
        }
    }
}

TEST(GetDependencies, ABadSelectFailsTheAnalysisAndGetDcDepsLogsItAndAnswersEmpty) {
    DepsSession s;
    auto doc = Def(Frm(1) + Fld("A") + Fld("D", "Character", "<a7><a22><s>select x from t where a = {A</s></a22></a7>"));
    {
        TGetDependencies deps(s.session, "t1", *doc);
        // The unclosed brace raises out of GetDependencies to a direct caller. GetDcDeps runs into
        // the same select below but turns the error into a log entry and an empty answer.
        EXPECT_THROW(deps.GetDependencies(), EDatabaseError);
    }
    TStructDef sd(s.session, "t1", "", "", doc.get());
    EXPECT_EQ(sd.GetDcDeps(1), "");
    EXPECT_THAT(s.ErrorLog(), HasSubstr("\\uStructDef\\GetDcDeps - Invalid SQL"));
}

TEST(GetDependencies, AFrameCaptionMakesTheFieldsInBracesParentsOfTheFrame) {
    DepsSession s;
    // The caption joins its fields with different words and signs, and A to D must all be found
    // between them. E lies inside the frame but is not named in its caption, so its dclist stays
    // empty.
    auto doc = Def(Frm(1) + Fld("A") + Fld("B") + Fld("C") + Fld("D") + Frm(2, "{A} of {B}, {C} and {D}") + Fld("E"));
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(deps.FldsList[i]->dclist, "2") << deps.FldsList[i]->FldName;
        EXPECT_EQ(deps.OrderedDependents(*deps.FldsList[i]), "$2");
    }
    EXPECT_EQ(deps.FldsList[4]->dclist, "");
}

TEST(GetDependencies, DependentsPlacedBeforeTheFieldComeLast) {
    DepsSession s;
    // Z is at position 1 with X before it and Y and L after it. The dependents after Z come first
    // in their own order, Y then L, and X, which stands before its parent, is moved to the end.
    auto doc = Def(Frm(1) + Calc("X", "Z + 1") + Fld("Z") + Calc("Y", "Z * 2") + Fld("L", "Character",
                   "<a6>From master</a6><a7><a27>Z</a27></a7>"));
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    EXPECT_EQ(deps.OrderedDependents(*deps.FldsList[1]), "eY,fL,eX");
}

TEST(GetDependencies, FillGridsPopupGridsAndNumberPrefixesDependOnTheFieldsTheyName) {
    DepsSession s;
    // The popup grid names A twice, as its parent field in a20 and in its select, yet A lists the
    // frame once. P1 is the field at position 4: its order key takes the frame and position of A,
    // 1 and 0, and ends in its own 4, which makes 100000004 and sorts it between A and B.
    const std::string popup =
        "<dc3 cat=\"dc\"><a2>P</a2><a3>3</a3><a5>t3</a5><a6>True</a6><a9 pop=\"t\"><a19>dc1</a19><a20>A</a20>"
        "<a24><s>select x from t where a = {A}</s></a24></a9></dc3>";
    const std::string grid =
        "<fg1 cat=\"fillgrid\"><a4>fg1</a4><a5><s>select y from t where b = {B}</s></a5><a6>dc2</a6>"
        "<a14>True</a14><a7><G>y</G></a7></fg1>";
    auto doc = Def(Frm(1) + Fld("A") + Fld("B", "Character") +
                   Fld("N", "Character", "<a6>Autogenerate</a6><a7><a41><p><a53>B</a53></p></a41></a7>") +
                   Frm(2, "Lines", true) + Fld("G") + popup + Fld("P1") + grid);
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    // A popup grid is recorded by its frame number and a fill grid by its frame name, which is why
    // the ordered entries read d3 but gdc2.
    EXPECT_EQ(deps.FldsList[0]->Sflist, "3");
    EXPECT_EQ(deps.OrderedDependents(*deps.FldsList[0]), "d3");
    EXPECT_EQ(deps.FldsList[1]->FgList, "dc2");
    EXPECT_EQ(deps.FldsList[1]->Aglist, "N");
    EXPECT_EQ(deps.OrderedDependents(*deps.FldsList[1]), "aN,gdc2");
    ASSERT_EQ(deps.FgDepList.size(), 1u);
    EXPECT_EQ(deps.FgDepList[0]->PList, "B");
    // The popup grid's field comes right after its parent field A (position 0).
    EXPECT_EQ(deps.sdef->GetField("P1")->DepOrdNo, 100000004.0);
}

TEST(GetDependencies, GetDCParentListOfTheLastFrameHoldsItsGridParentsAndFillGridColumns) {
    DepsSession s;
    auto doc = Def(Frm(1) + Fld("A") + Frm(2, "Lines", true) + Calc("G", "A + 1") + Fld("H") +
                   "<fg1 cat=\"fillgrid\"><a4>fg1</a4><a6>dc2</a6><a7><H>srccol</H></a7></fg1>");
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    // A comes from the expression of G. The column srccol comes from the fill grid, which maps it
    // to H; it is listed although the definition has no field of that name.
    EXPECT_EQ(deps.GetDCParentList(2), "A,srccol");
    EXPECT_EQ(deps.GetDCParentList(1), "");
    // Run again on the rewritten definition, no field becomes its own parent.
    EXPECT_EQ(Child(*doc, "G", "a66"), "G,A");

    // The definition is built anew because deps has already written its lists into doc. Without a
    // fill grid the answer is the parent of G alone.
    TStructDef sd(s.session, "t1", "", "", Def(Frm(1) + Fld("A") + Frm(2, "Lines", true) + Calc("G", "A + 1")).get());
    EXPECT_EQ(sd.GetDcDeps(2), "A");
}

TEST(GetDependencies, NewerLayoutReadBackByTheFieldLoaderKeepsEveryParent) {
    DepsSession s;
    auto doc = Def(kABC);
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    TStructDef sd(s.session, "t1", "", "", doc.get());
    EXPECT_EQ(sd.GetParents("C"), "A,B");
    EXPECT_EQ(sd.GetParents("B"), "A");
    // The analysis wrote A~B for A. The loader must drop the field's own name and must not take B,
    // which stands behind the ~, for a parent, so nothing remains.
    EXPECT_EQ(sd.GetParents("A"), "");
}

TEST(GetDependencies, FormLoadListsGoIntoTheHeader) {
    DepsSession s;
    const std::string selectSql = "<a6>From list</a6><a7><a22><s>select n from t where k = :A</s></a22><a23>True</a23></a7>";
    auto doc = Def(Frm(1) + Fld("A") + Fld("S", "Character", selectSql + "<a31 ctype=\"Check box\"/>") +
                   Calc("E", "A + 1") + Fld("P", "Image") + Fld("N", "Character", "<a12>False</a12>") +
                   "<actions><x apply=\"On Data Load\"/></actions>");
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    pugi::xml_node header = doc->document_element().child("t1");
    // The whole text is compared, so the empty part between two ~ signs counts as well. The image
    // field P appears together with its frame, dc1.
    EXPECT_EQ(std::string(header.attribute("wsflds").value()), "true~S,E~~S,dc1`P");
    // P is listed for being an image, since its a12 is True like that of other fields. N is listed
    // because its own a12 of False stands before the default.
    EXPECT_EQ(std::string(header.attribute("nonsaveflds").value()), "P,N");
}

TEST(GetDependencies, StructJsonIsValidWhateverTheCaptionsAndExpressionsHold) {
    DepsSession s;
    s.gf.MobileWSFlag = true;
    auto doc = Def(Frm(1, "Quote \" and back\\slash") + Fld("A") +
                   Fld("B", "Numeric", "<a2>say \"hi\"</a2><a13>iif(A &gt; 1, 'a\\b', 'c')</a13>"));
    TGetDependencies deps(s.session, "t1", *doc);
    deps.GetDependencies();
    ASSERT_EQ(deps.StructJson.back(), ',');
    // StructJson is left open for more rows: it ends in a comma, and its array and two objects are
    // not closed. The test drops the comma and closes them before parsing.
    const std::string text = deps.StructJson.substr(0, deps.StructJson.size() - 1) + "]}}";
    const nlohmann::json parsed = nlohmann::json::parse(text);
    const auto& rows = parsed["result"]["row"];
    // One row for the frame, one each for A and B, and a last one for the form-load lists.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["dc_caption"], "Quote \" and back\\slash");
    EXPECT_EQ(rows[2]["fld_caption"], "say \"hi\"");
    // The XML loader has turned &gt; into >, while the backslash must be escaped in the JSON to
    // come back as a single one.
    EXPECT_EQ(rows[2]["expression"], "iif(A > 1, 'a\\b', 'c')");
    EXPECT_EQ(rows[2]["parentflds"], "B,A");
    EXPECT_EQ(rows[1]["depflds"], "eB");
    EXPECT_TRUE(rows[3].contains("wsflds"));
    for (const auto& row : rows)
        for (const auto& [key, value] : row.items()) EXPECT_TRUE(value.is_string()) << key;
}

// ---- PostgreSQL: the layout query and the table store

class DependencyTables : public ::testing::Test {
protected:
    // The version table starts out empty, so the newer layout applies until a test inserts an
    // older version for its transaction.
    DependencyTables() : s(test::Server::PostgreSQL), session(StructSessionOf(*s.store)) {
        s.dbm->gf->AppVars = std::make_unique<TStringList>();
        s.Exec("create table kvpws_config (transid varchar(10), versionno varchar(20))");
    }
    // The session is made from the store inside s, so s has to be declared first.
    test::StoreSession s;
    TStructSession session;
};

TEST_F(DependencyTables, UseNewLayoutReadsTheVersionOfTheStructure) {
    auto doc = Def(kABC);
    TGetDependencies deps(session, "t1", *doc);
    // No row for t1 yet: a transaction without a recorded version counts as new.
    EXPECT_TRUE(deps.UseNewLayout("t1"));
    s.Exec("insert into kvpws_config values ('t1', '10.2.0.0'), ('t2', '10.3.0.0'), ('o''x', '9.0.0.0')");
    EXPECT_FALSE(deps.UseNewLayout("T1"));
    EXPECT_TRUE(deps.UseNewLayout("t2"));
    EXPECT_FALSE(deps.UseNewLayout("o'x"));
    s.Exec("drop table kvpws_config");
    // A project without the version table is treated like one without a row.
    EXPECT_TRUE(deps.UseNewLayout("t1"));
}

TEST_F(DependencyTables, OlderLayoutWritesTheFieldFirstSoTheLoaderKeepsEveryParent) {
    s.Exec("insert into kvpws_config values ('t1', '10.2.0.0')");
    auto doc = Def(kABC);
    TGetDependencies deps(session, "t1", *doc);
    deps.GetDependencies();
    EXPECT_FALSE(deps.newverno_xml);
    EXPECT_EQ(Child(*doc, "B", "a66"), "B,A");
    EXPECT_EQ(Child(*doc, "C", "a66"), "C,A,B");
    // The form-load lists belong to the newer layout, so here the header must not have the
    // attribute at all.
    EXPECT_FALSE(doc->document_element().child("t1").attribute("wsflds"));
    // The reading session has no database, so the definition is loaded without the version row
    // that made the analysis choose the older layout.
    DepsSession loader;
    TStructDef sd(loader.session, "t1", "", "", doc.get());
    EXPECT_EQ(sd.GetParents("B"), "A");
    EXPECT_EQ(sd.GetParents("C"), "A,B");
}

TEST_F(DependencyTables, StoreDependentInTableUpdatesFieldsWithListsAndStopsAtTheFirstError) {
    // ParentFlds too narrow for C's "A,B": A and B are written, C and D are not.
    s.Exec("create table kvpflds (tstruct varchar(5), fname varchar(30), depflds varchar(100), parentflds varchar(2))");
    s.Exec("insert into kvpflds values ('t1', 'A', 'old', 'o'), ('t1', 'B', 'old', 'o'), ('t1', 'C', 'old', 'o'),"
           " ('t1', 'D', 'old', 'o'), ('t1', 'Z', 'old', 'o')");
    auto doc = Def(kABC + Calc("D", "A") + Fld("Z"));
    TGetDependencies deps(session, "t1", *doc);
    // This has to be set before the analysis runs, because GetDependencies itself writes the lists
    // to their destination.
    deps.StoreInTable = true;
    deps.GetDependencies();
    // A failed update does not raise: the message is left in ErrStr and in the error log, and the
    // updates stop there.
    EXPECT_THAT(deps.ErrStr, HasSubstr("\\uGetDependencies\\StoreDependentInTable - "));
    EXPECT_THAT(s.ErrorLog(), HasSubstr("\\uGetDependencies\\StoreDependentInTable - "));
    EXPECT_EQ(s.Scalar("select depflds || '|' || parentflds from kvpflds where fname = 'A'"), "eB,eC,eD|");
    EXPECT_EQ(s.Scalar("select depflds || '|' || parentflds from kvpflds where fname = 'B'"), "eC|A");
    // D has a parent and would be updated, but it comes after C, whose three characters do not
    // fit. Z has neither parents nor dependents, so its row keeps the old values even in the
    // second run, which has no error.
    EXPECT_EQ(s.Scalar("select depflds || '|' || parentflds from kvpflds where fname = 'D'"), "old|o");
    EXPECT_EQ(s.Scalar("select depflds || '|' || parentflds from kvpflds where fname = 'Z'"), "old|o");
    EXPECT_EQ(Child(*doc, "A", "a58"), "");  // the table store leaves the definition alone

    s.Exec("alter table kvpflds alter column parentflds type varchar(100)");
    // The first run left doc unchanged, so the second analysis starts from the same definition and
    // only the column width differs.
    TGetDependencies again(session, "t1", *doc);
    again.StoreInTable = true;
    again.GetDependencies();
    EXPECT_EQ(again.ErrStr, "");
    EXPECT_EQ(s.Scalar("select parentflds from kvpflds where fname = 'C'"), "A,B");
    EXPECT_EQ(s.Scalar("select depflds || '|' || parentflds from kvpflds where fname = 'Z'"), "old|o");
}

// The upgrade hands the analysis a session made for the call: what becomes of the
// caller's own afterwards must not reach the analysis.
TEST_F(DependencyTables, TheAnalysisKeepsTheSessionItWasHanded) {
    s.Exec("create table kvpflds (tstruct varchar(5), fname varchar(30), depflds varchar(100), parentflds varchar(100))");
    s.Exec("insert into kvpflds values ('t1', 'A', '', ''), ('t1', 'B', '', ''), ('t1', 'C', '', '')");
    auto doc = Def(kABC);
    TStructSession handed = StructSessionOf(*s.store);
    TGetDependencies deps(handed, "t1", *doc);
    // The pointers are cleared after deps was built but before it runs. The table below is updated
    // only if deps holds a connection and provider of its own.
    handed.Connection = nullptr;
    handed.Provider = nullptr;
    deps.StoreInTable = true;
    deps.GetDependencies();
    EXPECT_EQ(deps.ErrStr, "");
    EXPECT_EQ(s.Scalar("select depflds || '|' || parentflds from kvpflds where fname = 'B'"), "eC|A");
}

}  // namespace
}  // namespace kv
