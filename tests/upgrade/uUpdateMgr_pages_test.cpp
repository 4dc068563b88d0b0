/*
 * Checks the steps that rework pages and stored definitions: page order, page types and details,
 * alignments, print and PDF marks, image counts and the PDF form format. DefinitionSteps runs them
 * on PostgreSQL and MariaDB; Store and Page seed definitions and raw page rows, RunStep runs a
 * step by key, and the tables, trace and step record are compared. Many tests run a step twice,
 * because a repeated run must leave finished work alone. A record that has ended stopped early,
 * whereas failures can be listed by a step that went on to its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ranges>

#include "StepRuns.h"
#include "structstore/AccessFixtures.h"
#include "support/RecorderSession.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Count;
using test::Joined;
using test::Lit;
using test::RecorderSession;
using test::RunStep;
using test::Server;
using test::StoreSession;

class DefinitionSteps : public ::testing::TestWithParam<Server>, public test::ServerStore {
protected:
    // The connection name is set before a test body starts, but the temp folder is not: tests call
    // TempFolder themselves, so that they can also show what a step does without it.
    DefinitionSteps() : ServerStore(GetParam()) { dbm->gf->connectionname = "proj"; }
    // Parses the text and saves it through the store. It has to return void because ASSERT_TRUE
    // leaves by a plain return, and that return ends only this helper, not the calling test.
    void Store(const std::string& table, const std::string& name, const std::string& caption,
               const std::string& text) const {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str())) << text;
        store->SetStructure(table, name, caption, doc, false);
    }
    // Inserts the row by plain SQL without parsing props, which lets a test store a page whose XML
    // is broken. Caption and image are derived from the name: main gives MAIN and main.png, and
    // visible starts as T.
    void Page(const std::string& name, const std::string& props, int ordno = 0) const {
        Exec("insert into kvpages (name, caption, blobno, props, ordno, img, visible) values (" + Lit(name) + ", " +
             Lit(UpperCase(name)) + ", 1, " + Lit(props) + ", " + std::to_string(ordno) + ", " +
             Lit(name + ".png") + ", 'T')");
    }
    // A missing attribute reads as an empty string, so a comparison with "" covers both an absent
    // and an empty one.
    std::string Attribute(const std::string& table, const std::string& name, const char* attribute) const {
        return store->GetStructure(table, name, "", "")->document_element().attribute(attribute).value();
    }
    void TempFolder() const { fs::create_directories(dir.path() + "/temp"); }
};

// ---- The page order

TEST_P(DefinitionSteps, ThePageOrderMovesIntoItsDefinitionAndBackIntoTheColumns) {
    // An older project's kvpages: pagetype comes at 7.7.8.0, after both conversions.
    Exec("alter table kvpages drop column pagetype");
    // Pages with an order but no tree yet (no levels, no types): the conversions run.
    Page("sales", "<root name=\"sales\"><x cat=\"cntr\"/></root>", 2);
    // main goes in after sales but has the lower ordno. Its place at the front of the exported
    // order therefore comes from ordno and not from the order of insertion.
    Page("main", "<root name=\"main\"/>", 1);
    TupdateMgr mgr(*store);
    // All six order columns stand: the restoring step adds none and goes no further, so an
    // old order definition does not overwrite the pages' own order.
    Store("kvprops", "pageorder", "pageorder", "<root><Heading1>Head</Heading1><main>Main</main></root>");
    TempFolder();
    // A snapshot of the tree columns, compared again after the run to show that the stored order
    // definition, with its heading, was not applied.
    const std::string pages = Rows("select name, type, parent, ordno, levelno, img, visible from kvpages order by 1");
    const TStepRecord stood = RunStep(mgr, "UpdatePorderOneTime");
    EXPECT_EQ(Joined(stood.notes), "the six page-order columns stand already: nothing more");
    EXPECT_EQ(Rows("select name, type, parent, ordno, levelno, img, visible from kvpages order by 1"), pages);
    const TStepRecord moved = RunStep(mgr, "createpageorder");
    EXPECT_FALSE(moved.Failed()) << moved.endError << Joined(moved.failures);
    EXPECT_NE(Trace().find("Executing CreatePageOrder"), std::string::npos);
    // The lambda loads the file from the working directory, and the returned pointer keeps the
    // document alive while Text reads it. The expected text lists main before sales, each with its
    // image, its visibility and its caption as content.
    EXPECT_EQ(test::Text(*[] {
                  auto d = std::make_unique<pugi::xml_document>();
                  d->load_file("pageorder.xml");
                  return d;
              }()),
              "<root><main img=\"main.png\" visible=\"T\">MAIN</main><sales img=\"sales.png\" "
              "visible=\"T\">SALES</sales></root>");
    EXPECT_EQ(Attribute("kvprops", "pageorder", "caption"), "pageorder");
    // The image now also stands in the page's own definition, from which the way back can take it
    // once the column is gone.
    EXPECT_EQ(Attribute("kvpages", "sales", "img"), "sales.png");
    // Losing the columns is what makes the next UpdatePorderOneTime a real conversion; while they
    // stood, it stopped at its first check.
    EXPECT_EQ(Columns("kvpages").find("ordno"), std::string::npos);
    EXPECT_EQ(Columns("kvpages").find("visible"), std::string::npos);

    // The order comes back with headings and parents; img and visible, when the order
    // lacks them, come from the page's own definition.
    Store("kvprops", "pageorder", "pageorder",
          "<root><Heading1>Head</Heading1><sales parent=\"Main - Sales\">Sales</sales><grp group=\"TRUE\">G</grp>"
          "<p9 parent=\"nil\" img=\"n.png\" visible=\"F\">P9</p9><p10 parent=\"Sales\" img=\"q.png\" "
          "visible=\"T\">P10</p10></root>");
    // Without its work folder the step could not restore the order: it ends before the
    // columns are added, so that a later run does not take them for a finished one.
    fs::remove_all(dir.path() + "/temp");
    // No statement may be recorded here: if the columns were added first, the next run would find
    // all six and stop without restoring the order.
    const TStepRecord early = RunStep(mgr, "UpdatePorderOneTime");
    EXPECT_TRUE(early.ended);
    EXPECT_TRUE(early.statements.empty());
    EXPECT_EQ(Columns("kvpages").find("ordno"), std::string::npos);
    TempFolder();
    int steps = 0;
    mgr.pb = [&steps] { ++steps; };
    const TStepRecord back = RunStep(mgr, "UpdatePorderOneTime");
    EXPECT_FALSE(back.ended) << back.endError;
    EXPECT_EQ(steps, 1 + 1 + 6 + 5 + 5 + 1);  // run, entry, columns, children, their statements, the last update
    // A page without visible gets "F", whether it was stored as null or as ''.
    EXPECT_EQ(Rows("select name, type, parent, ordno, levelno, img, visible from kvpages order by coalesce(ordno, 99)"),
              "Heading1,h,,1,1,,F|sales,p,Sales,2,1,sales.png,T|grp,h,,3,2,,F|p9,h,,4,3,n.png,F|p10,p,Sales,5,3,q.png,"
              "T|main,,,,,,F");
    EXPECT_NE(Trace().find("Firing SQL alter table kvpages add ordno numeric(3) <OK>"), std::string::npos);

    // Once the tree stands in the columns, neither conversion touches it again.
    const std::string tree = Rows("select name, type, parent, ordno, levelno, img, visible from kvpages order by 1");
    // The result of the first conversion is the starting point: levels and types are now filled,
    // and that has to hold off both steps.
    const TStepRecord again = RunStep(mgr, "UpdatePorderOneTime");
    EXPECT_EQ(Joined(again.notes), "the page tree is in kvpages' own columns already: left as it is");
    // Six statements are still recorded on this run; the comparison with tree at the end shows
    // that they left the values as they were.
    EXPECT_EQ(again.statements.size(), 6u);
    const TStepRecord order = RunStep(mgr, "createpageorder");
    EXPECT_EQ(Joined(order.notes), "the page tree is in kvpages' own columns already: left as it is");
    EXPECT_TRUE(order.statements.empty());
    EXPECT_EQ(Rows("select name, type, parent, ordno, levelno, img, visible from kvpages order by 1"), tree);
}

TEST_P(DefinitionSteps, PagesSavedWithoutAPlaceInSqlsLayoutKeepTheirOrderThroughBothConversions) {
    // sql/'s kvpages, with pagetype beside the tree columns; no page has a type or a level.
    Page("headsum", "<root name=\"headsum\"/>", 2);
    // As in the test before, insertion order and ordno disagree, so a rewritten order would show
    // in the comparison.
    Page("main", "<root name=\"main\"/>", 1);
    Store("kvprops", "pageorder", "pageorder", "<root><headsum>Sum</headsum><main>Main</main></root>");
    TempFolder();
    const std::string tree = Rows("select name, type, parent, ordno, levelno, img, visible from kvpages order by 1");
    const std::string columns = Columns("kvpages");
    TupdateMgr mgr(*store);
    // As the host's record of a project made from sql/ says.
    mgr.sqlFolderLayout = true;
    // Both conversions run in turn on the same manager, and each must recognise the layout by
    // itself and leave a note instead of working.
    for (const TStepRecord& r : test::RunSteps(mgr, {"createpageorder", "UpdatePorderOneTime"})) {
        EXPECT_FALSE(r.Failed()) << r.key << ": " << r.endError << Joined(r.failures);
        EXPECT_EQ(Joined(r.notes), "the page tree is in kvpages' own columns already: left as it is") << r.key;
    }
    EXPECT_EQ(Rows("select name, type, parent, ordno, levelno, img, visible from kvpages order by 1"), tree);
    // Comparing the values is not enough, since a step could drop a column and add it back; the
    // column list must be unchanged too.
    EXPECT_EQ(Columns("kvpages"), columns);
}

TEST(StepsRecorded, AFailureEndsTheStepWithItsOneLine) {
    const struct {
        const char *key, *line;
    } cases[] = {
        {"createpageorder", "Firing SQL - select * from kvpages where blobno=1 order by ordno  <error> "},
        {"updatepdfflagtotstructsxml", "error encounterd while executing "},
    };
    for (const auto& c : cases) {
        // No table is declared in the recorder, so the first read a step makes has nothing to work
        // on and fails.
        RecorderSession s("oracle");
        TupdateMgr mgr(*s.store);
        const TStepRecord record = RunStep(mgr, c.key);
        EXPECT_TRUE(record.ended) << c.key;
        // The line is matched as a piece of the trace, with its spacing and spelling exactly as
        // the step writes them.
        EXPECT_NE(s.Trace().find(c.line), std::string::npos) << c.key;
        EXPECT_TRUE(s.recorder->Executed().empty()) << c.key;
    }
}

// ---- Page types and page details

TEST_P(DefinitionSteps, PagesGetTheirTypeAndTheirObjectsAndABrokenPageIsPassedOver) {
    // Two containers surround one view, so this page names several kinds of object; it is expected
    // to get the type stem and not that of a single form.
    Page("stem", "<root name=\"stem\"><inboxiview cat=\"cntr\"/><view__inbox cat=\"iview\" name=\"inbox\"/>"
                 "<inboxtstruct cat=\"cntr\"/></root>");
    // The root is not closed, so the text cannot be parsed. The page sorts before the others by
    // name, which shows that the steps go on after it.
    Page("broken", "<root name=\"broken\"><x>");
    Page("sinv", "<root name=\"sinv\"><z cat=\"iview\"/><tree__t1 cat=\"tree\" transid=\"t1\"/><tstruct__sinv "
                 "cat=\"tstruct\" transid=\"sinv\"/></root>");
    TupdateMgr mgr(*store);
    EXPECT_EQ(RunStep(mgr, "updpagetype").ended, true);  // no temp/ folder
    TempFolder();
    const TStepRecord types = RunStep(mgr, "updpagetype");
    // sinv holds a form and gets t followed by its transid, tsinv. The broken page keeps an empty
    // type.
    EXPECT_EQ(Rows("select name, pagetype from kvpages order by name"), "broken,|sinv,tsinv|stem,stem");
    EXPECT_EQ(Count(Joined(types.failures), "page broken left: "), 1);
    // Passing over a page does not end the step, but the record still has to count as failed so
    // that the page is not forgotten.
    EXPECT_TRUE(types.Failed());

    const TStepRecord details = RunStep(mgr, "createkvpagedetail");
    EXPECT_NE(Trace().find("Updating kvpagedetail table"), std::string::npos);
    EXPECT_NE(Trace().find("Error while updating from broken"), std::string::npos);
    // One row per object, with a letter for its kind: r for the tree, i for the view and t for the
    // form. The containers give no row, and neither does z, which has no name of its object.
    EXPECT_EQ(Rows("select name, sname, stype from kvpagedetail order by name, stype"),
              "sinv,t1,r|sinv,sinv,t|stem,inbox,i");
    const std::string v = Varchar();
    EXPECT_EQ(Columns("kvpagedetail"), "name " + v + "(15), sname " + v + "(15), stype " + v + "(1)");
    EXPECT_FALSE(details.ended);
    EXPECT_EQ(Count(Joined(details.failures), "page broken left: "), 1);
}

// ---- Stored definitions

TEST_P(DefinitionSteps, ReportColumnsFormsWithPrintFormsAndFormsWithPdfFormsAreMarked) {
    // Three columns for three cases: qty is numeric with an alignment, item is a character column,
    // and amt is numeric without one.
    Store("iviews", "stock", "Stock",
          "<root><qty cat=\"querycol\"><a4>n</a4><a14>Right</a14></qty><item cat=\"column\"><a4>c</a4></item>"
          "<amt cat=\"column\"><a4>n</a4></amt></root>");
    Store("tstructs", "sinv", "Sales", "<root><dc/></root>");
    // The mark starts as yes although no print form belongs to po, so the step has to reset it and
    // not merely set marks where forms exist.
    Store("tstructs", "po", "Purchase", "<root pform=\"yes\"/>");
    // The print form refers to TSinv, which must lead to the tstruct sinv: the first letter is
    // left off and case is ignored.
    Exec("insert into prints (name, caption, sname, printdoctype, blobno) values ('f', 'F', 'TSinv', 'w', 1)");
    Exec("insert into pdfprops (name, caption, blobno, transid) values ('inv', 'inv', 1, 'sinv')");
    Exec("insert into pdfprops (name, caption, blobno, transid) values ('lost', 'lost', 1, 'gone')");
    TupdateMgr mgr(*store);
    // Reads the stored report anew at each call, so the result shows what was saved and not an
    // older document in memory.
    const auto a14 = [this](const char* column) {
        return std::string(store->GetStructure("iviews", "stock", "", "")->document_element().child(column).child(
                               "a14").text().get());
    };
    // pdfprops (7.3, and sql/) stands: the reports are past the correction and keep their alignments.
    const TStepRecord past = RunStep(mgr, "alignmentcorrection");
    EXPECT_NE(Joined(past.notes).find("pdfprops stands"), std::string::npos) << Joined(past.notes);
    EXPECT_EQ(a14("qty"), "Right");
    EXPECT_EQ(a14("amt"), "");
    // A project before 7.3 has no pdfprops yet: its numeric columns are corrected.
    Exec("alter table pdfprops rename to pdfprops_kept");
    for (const TStepRecord& r : test::RunSteps(mgr, {"alignmentcorrection", "updateprintform"}))
        EXPECT_FALSE(r.Failed()) << r.key << ": " << r.endError;
    Exec("alter table pdfprops_kept rename to pdfprops");
    const TXmlDocument stock = store->GetStructure("iviews", "stock", "", "");
    const pugi::xml_node root = stock->document_element();
    EXPECT_EQ(std::string(root.child("qty").child("a14").text().get()), "Left");
    // The character column must not even gain an empty a14, whereas amt below has one created for
    // it.
    EXPECT_FALSE(root.child("item").child("a14"));
    EXPECT_EQ(std::string(root.child("amt").child("a14").text().get()), "Left");
    EXPECT_EQ(Attribute("tstructs", "sinv", "pform"), "yes");
    EXPECT_EQ(Attribute("tstructs", "po", "pform"), "no");

    const TStepRecord pdf = RunStep(mgr, "updatepdfflagtotstructsxml");
    EXPECT_FALSE(pdf.Failed()) << pdf.endError;
    // Adding the mark saves the whole definition again, so the caption is checked next to it to
    // show that it survived.
    EXPECT_EQ(Attribute("tstructs", "sinv", "pdf"), "yes");
    EXPECT_EQ(Attribute("tstructs", "sinv", "caption"), "Sales");
    EXPECT_NE(Trace().find("PDF attributes is set for TStruct Sales - sinv"), std::string::npos);
    // A form whose tstruct is not stored adds no nameless definition.
    EXPECT_EQ(Joined(pdf.notes), "no stored tstruct gone for its PDF forms");
    EXPECT_EQ(Rows("select count(*) from tstructs where name = '' or name is null"), "0");
}

TEST_P(DefinitionSteps, ImagesAreRecountedFromZeroAndThoseNobodyNamesGoOnlyInTheRunThatAddsTheCount) {
    // The count column is left out on purpose: whether it exists decides whether unnamed images
    // are removed. The binary type has a different name on each server.
    Exec(std::string("create table images (name varchar(50), img ") + (onPg() ? "bytea" : "blob") + ")");
    Exec("create table kvptree (name varchar(15), caption varchar(50), props text, blobno numeric(3))");
    for (const char* image : {"a.png", "b.png", "c.png", "t.png", "orphan.png"})
        Exec(std::string("insert into images (name) values ('") + image + "')");
    // The images are named in three kinds of definition, each with its own attributes: file on a
    // page, img in a form, and gimage or image in a tree.
    Page("home", "<root name=\"home\"><logo cat=\"img\" file=\"a.png\"/></root>");
    Store("tstructs", "sinv", "Sales", "<root><comps><b1 img=\"b.png\"/><b2 img=\"\"/></comps></root>");
    Exec("insert into kvptree (name, caption, props, blobno) values ('t1', 'T1', "
         "'<root gimage=\"t.png\" iimage=\"\"><n1 image=\"c.png\"/><n2 image=\"c.png\"/></root>', 1)");
    TupdateMgr mgr(*store);
    const TStepRecord first = RunStep(mgr, "updateimgtable");
    EXPECT_FALSE(first.ended) << first.endError;
    // c.png is named by two nodes and counts 2. The empty img and iimage count for nothing, and
    // orphan.png, named nowhere, is gone.
    EXPECT_EQ(Rows("select name, imgcount from images order by name"), "a.png,1|b.png,1|c.png,2|t.png,1");
    // Once the count stands, an image nobody names yet is a user's own: recounted, kept.
    Exec("insert into images (name) values ('mine.png')");
    const TStepRecord again = RunStep(mgr, "updateimgtable");
    EXPECT_FALSE(again.ended) << again.endError;
    EXPECT_EQ(Joined(again.notes), "images.imgcount stood: the images no definition names are kept");
    // The counts stay at 1 and 2 instead of doubling, because the recount starts from zero.
    // mine.png is kept with 0.
    EXPECT_EQ(Rows("select name, imgcount from images order by name"), "a.png,1|b.png,1|c.png,2|mine.png,0|t.png,1");
}

TEST_P(DefinitionSteps, PdfFormsAreBackedUpAndConvertedOnceAndABadTopEndsTheStep) {
    // The header elements stand in reverse order of top, 9 before 3, and the memo at 5,5 lies
    // inside the 50 by 50 box, so that one form covers both the sorting and the assignment of a
    // parent.
    Store("pdfprops", "f1", "f1",
          "<root><reportheader><b type=\"memo\" top=\"9\" cc=\"1\"/><a type=\"memo\" top=\"3\"/></reportheader>"
          "<page><controls><band1><x type=\"box\" top=\"0\" left=\"0\" width=\"50\" height=\"50\"/><m type=\"memo\" "
          "top=\"5\" left=\"5\"/></band1></controls></page></root>");
    // This form already carries a format attribute, and the single trace entry counted below shows
    // that it is not converted.
    Store("pdfprops", "f2", "f2", "<root format=\"old\"><reportheader><b top=\"9\"/><a top=\"3\"/></reportheader></root>");
    // SetStructure was not given a transid, so it is set directly; the check after the run shows
    // that saving the converted form keeps it.
    Exec("update pdfprops set transid = 'sinv'");
    TupdateMgr mgr(*store);
    const TStepRecord first = RunStep(mgr, "updatepdfformat");
    EXPECT_FALSE(first.Failed()) << first.endError;
    const TXmlDocument f1 = store->GetStructure("pdfprops", "f1", "", "");
    EXPECT_EQ(std::string(f1->document_element().attribute("format").value()), "new");
    // The header now runs from top 3 to top 9, b has lost its cc attribute, and m has gained
    // parent="x" from the box around it.
    EXPECT_NE(test::Text(*f1).find("<reportheader><a type=\"memo\" top=\"3\"/><b type=\"memo\" top=\"9\"/>"
                                   "</reportheader><page><controls><band1><x type=\"box\" top=\"0\" left=\"0\" "
                                   "width=\"50\" height=\"50\"/><m type=\"memo\" top=\"5\" left=\"5\" parent=\"x\"/>"),
              std::string::npos)
        << test::Text(*f1);
    EXPECT_NE(Trace().find("Update PDF -     f1"), std::string::npos);
    EXPECT_EQ(Count(Trace(), "Update PDF -     "), 1);
    EXPECT_EQ(Rows("select name, transid from pdfprops order by name"), "f1,sinv|f2,sinv");

    // A second run converts nothing, but backs the table up again.
    EXPECT_FALSE(RunStep(mgr, "updatepdfformat").Failed());
    EXPECT_EQ(Count(Trace(), "Update PDF -     "), 1);
    // The escaped underscore matches a real underscore and not just any character, so pdfprops
    // itself is not counted. Two runs have left two backups.
    EXPECT_EQ(Rows("select count(*) from information_schema.tables where lower(table_name) like 'pdfprops%\\_%'" +
                   std::string(onPg() ? "" : " and table_schema = database()")),
              "2");

    // A top that is no whole number ends the step; what was converted before keeps its mark.
    Store("pdfprops", "f3", "f3", "<root><reportheader><b top=\"9\"/><a top=\"3\"/></reportheader></root>");
    // f4 sorts after f3 and its header can only be ordered by reading 12a as a number. So f3 must
    // be finished and saved before the run ends.
    Store("pdfprops", "f4", "f4", "<root><reportheader><b top=\"9\"/><a top=\"12a\"/></reportheader></root>");
    const TStepRecord bad = RunStep(mgr, "updatepdfformat");
    EXPECT_TRUE(bad.ended);
    EXPECT_NE(Trace().find("'12a' is not a valid integer value"), std::string::npos);
    EXPECT_EQ(Attribute("pdfprops", "f3", "format"), "new");
    // The failed form has no mark, so a later run would still take it as one to convert.
    EXPECT_EQ(Attribute("pdfprops", "f4", "format"), "");
}

TEST_P(DefinitionSteps, PdfFormBackupsMadeWithinOneSecondAreDistinctAndComplete) {
    // Both forms are marked new already, so the runs have nothing to convert and their effect is
    // the backup alone.
    Store("pdfprops", "f1", "f1", "<root format=\"new\"/>");
    Store("pdfprops", "f2", "f2", "<root format=\"new\"/>");
    const std::string backups =
        "select lower(table_name) from information_schema.tables where lower(table_name) like 'pdfprops%\\_%'" +
        std::string(onPg() ? "" : " and table_schema = database()") + " order by 1";
    // Lists the backups by cutting the joined result at the bars. The string is declared in the
    // loop header because the pieces are views into it and it has to outlive them.
    const auto names = [&] {
        std::vector<std::string> list;
        for (const std::string rows = Rows(backups); const auto& name : std::views::split(rows, '|'))
            list.emplace_back(name.begin(), name.end());
        return list;
    };
    // A name ending in _2 shows that the plain name was taken when a second run wanted it within
    // the same second.
    const auto sameSecond = [](const std::vector<std::string>& list) {
        return std::ranges::any_of(list, [](const std::string& name) { return name.ends_with("_2"); });
    };
    TupdateMgr mgr(*store);
    // Whether two runs share a second is the clock's: run pairs until one pair did.
    int runs = 0;
    // The list is looked at before each pair, so the loop ends as soon as a collision is found,
    // and after 20 pairs or 40 runs at the latest.
    for (int pair = 0; pair < 20 && !sameSecond(names()); ++pair) {
        for (int run = 0; run < 2; ++run, ++runs) {
            const TStepRecord record = RunStep(mgr, "updatepdfformat");
            ASSERT_FALSE(record.Failed()) << record.endError;
        }
    }
    const std::vector<std::string> made = names();
    // This has to hold before the search below, whose result is dereferenced without a further
    // check.
    ASSERT_TRUE(sameSecond(made)) << Joined(made);
    // As many tables as runs means that no backup replaced an earlier one.
    EXPECT_EQ(made.size(), static_cast<std::size_t>(runs));
    // Each copy must contain both forms, f1 and f2, including the one made under the alternative
    // name.
    for (const std::string& name : made) EXPECT_EQ(Rows("select count(*) from " + name), "2") << name;
    const std::string taken = *std::ranges::find_if(made, [](const std::string& n) { return n.ends_with("_2"); });
    // Cutting off the last two characters, the _2, gives back the name that was already taken, and
    // the trace has to mention both.
    EXPECT_NE(Trace().find("Backup table " + taken.substr(0, taken.size() - 2) + " exists already, backing up into " +
                           taken),
              std::string::npos)
        << Trace();
}

INSTANTIATE_TEST_SUITE_P(Servers, DefinitionSteps, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
