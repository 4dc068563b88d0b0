// Bills of materials on PostgreSQL: explosion of the queue with its definition checks and
// the cycle, a revision carried into the item that uses the revised one, and the
// preparation of a tree as of a date into a session's rows of a result table.
#include <gtest/gtest.h>

#include "expr/uBOM.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "structstore/KvProviderSession.h"

namespace kv {
namespace {

// Shared by bomtree, bomtemp and bomresult. The select list of kComponents follows this same
// column order, so a column added or moved here has to be changed there too.
const char kTreeColumns[] =
    "(bomid numeric(15), orderno numeric(10), parentid numeric(15), childid numeric(15), levelno numeric(5),"
    " parentqty numeric(10,2), childqty numeric(10,2), effectivedate date, rstatus varchar(1), hasbom boolean,"
    " rorderno numeric(10))";

// The application's component master: parent, component, its own bill or not, position.
const char kComponents[] =
    "select cast(:prmbomid as numeric) as bomid, cast(:prmorderno as numeric) + row_number() over (order by d.seq)"
    " as orderno, d.parentid, d.childid, cast(:prmlevelno as numeric) as levelno, 1 as parentqty, d.qty as childqty,"
    " cast(null as date) as effectivedate, cast(null as varchar(1)) as rstatus, d.hasbom, 0 as rorderno"
    " from bomdef d where d.parentid = cast(:prmparentid as numeric) order by d.seq";

// Every test starts with its own empty tables and with the application's messages collected in a
// vector, so a test can compare the exact list of messages and not merely look for one.
class BOMTest : public ::testing::Test {
protected:
    BOMTest() {
        s.Exec(std::string("create table bomtree ") + kTreeColumns);
        s.Exec(std::string("create table bomtemp ") + kTreeColumns);
        s.Exec("create table createbom (itemid numeric(15), bomaction varchar(10))");
        s.Exec("create table applyrevisions (bomid numeric(15), parentid numeric(15))");
        s.Exec("create table bomdef (parentid numeric(15), childid numeric(15), qty numeric(10,2), hasbom boolean,"
               " seq int)");
        bom.dbm = s.dbm.get();
        bom.kvp = s.store.get();
        // The sink captures this fixture, so the destructor has to put the previous one back
        // before the object goes away.
        previous = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    ~BOMTest() override { ui::SetMessageSink(previous); }

    void Definition(const std::string& xbom) {
        // Deleting first lets a test call this again to replace the definition. The XML is pasted
        // into an SQL literal as it is, so xbom must not contain single quotes.
        s.Exec("delete from kvprops where name = 'bom'");
        s.Exec("insert into kvprops (name, blobno, props) values ('bom', 1, '<root>" + xbom + "</root>')");
    }
    // "child@order/level" of an item's tree in order.
    std::string Tree(int item) {
        // The child id breaks ties between lines of equal order number, which keeps the text the
        // same from run to run.
        const auto rows = s.pg->Rows("select childid || '@' || orderno || '/' || levelno from bomtree where bomid = " +
                                     std::to_string(item) + " order by orderno, childid");
        std::string text;
        for (const auto& r : rows) text += (text.empty() ? "" : " ") + r[0];
        return text;
    }

    // Declared before bom, which holds plain pointers into the session; members are destroyed in
    // reverse order, so the session outlives its user.
    test::StoreSession s{test::Server::PostgreSQL};
    TBOM bom;
    std::vector<std::string> messages;
    ui::MessageSink previous;
};

TEST_F(BOMTest, ExplosionNumbersTheTreeDepthFirstAndEmptiesTheQueue) {
    Definition(std::string("<xbom><createbom>") + kComponents + "</createbom></xbom>");
    // 1 has 2 (with a bill of its own: 4) and 3; 5 has no components at all.
    s.Exec("insert into bomdef values (1, 2, 2, true, 1), (1, 3, 1, false, 2), (2, 4, 3, false, 1)");
    // Children 99 and 98 stand for outdated trees. Both must disappear, the one of item 5 without
    // any replacement.
    s.Exec("insert into bomtree (bomid, orderno, childid, levelno) values (1, 1, 99, 1), (5, 1, 98, 1)");
    // The two spellings check that the action is matched without regard to case.
    s.Exec("insert into createbom values (1, 'NEW'), (5, 'new')");
    bom.ExplodeBOM();
    // Component 2 has hasbom set, so its own component 4 follows it directly as order 2 on level
    // 2, and 3, the second component of item 1, is pushed from order 2 to order 3.
    EXPECT_EQ(Tree(1), "2@1/1 4@2/2 3@3/1");
    EXPECT_EQ(Tree(5), "");
    EXPECT_EQ(s.Scalar("select count(*) from createbom"), "0");
    EXPECT_TRUE(messages.empty());
}

TEST_F(BOMTest, ACycleIsReportedOnceAndLeavesTheOldTreeAndTheQueueRow) {
    Definition(std::string("<xbom><createbom>") + kComponents + "</createbom></xbom>");
    // Item 1 contains 2 and 2 contains 1 again, both with hasbom set, so following the bills leads
    // back to the start.
    s.Exec("insert into bomdef values (1, 2, 1, true, 1), (2, 1, 1, true, 1)");
    s.Exec("insert into bomtree (bomid, orderno, childid, levelno) values (1, 1, 99, 1)");
    s.Exec("insert into createbom values (1, 'new')");
    bom.ExplodeBOM();
    // Comparing the whole vector also proves that the message came once, not once per level.
    EXPECT_EQ(messages, std::vector<std::string>{"Cyclic reference encountered in BOMTree. Parent Id 1"});
    EXPECT_EQ(Tree(1), "99@1/1");
    EXPECT_EQ(s.Scalar("select count(*) from createbom"), "1");
}

TEST_F(BOMTest, AMissingDefinitionChangesNoTableAndKeepsTheQueue) {
    s.Exec("insert into bomtree (bomid, orderno, childid, levelno) values (1, 1, 99, 1)");
    s.Exec("insert into createbom values (1, 'new'), (2, 'revise')");
    bom.ExplodeBOM();  // no stored definition at all
    // Now the xbom element exists but lacks createbom, which the queued 'new' needs, and
    // revisenew, which 'revise' needs. The two messages about a missing xbom can therefore stem
    // from the first call alone.
    Definition("<xbom><revisemod>x</revisemod><revisecount>y</revisecount></xbom>");
    bom.ExplodeBOM();
    EXPECT_EQ(messages, (std::vector<std::string>{"Unable to find the xbom node in XML", "xbom tag is not found in xml doc",
                                                  "Unable to find the createbom node in xbom Node",
                                                  "<revisenew> tag is not found in <xbom> tag"}));
    EXPECT_EQ(Tree(1), "99@1/1");
    EXPECT_EQ(s.Scalar("select count(*) from createbom"), "2");
}

TEST_F(BOMTest, ARevisedTreeIsCarriedIntoTheItemsThatUseIt) {
    // 1 uses 2 (whose tree is 4) before 3; the revision adds 5 to 2's tree.
    s.Exec("insert into bomtree (bomid, orderno, parentid, childid, levelno) values"
           " (1, 1, 1, 2, 1), (1, 2, 2, 4, 2), (1, 3, 1, 3, 1), (2, 1, 2, 4, 1)");
    // The revisemod text begins with a column list, so it is the tail of an insert and not a
    // statement of its own. It supplies child 5 with order -2, which has to end up as order 2
    // behind child 4. The condition 1 = 0 makes revisecount return no rows, and revisenew fetches
    // one line of the revised tree by its order number.
    Definition("<xbom><revisemod>(bomid, orderno, parentid, childid, levelno) select 2, -2, 2, 5, 1"
               " where cast(:parentid as numeric) = 2</revisemod>"
               "<revisecount>select 1 from bomtree where bomid = cast(:parentid as numeric) and 1 = 0</revisecount>"
               "<revisenew>select * from bomtree where bomid = cast(:parentid as numeric) and orderno = "
               "cast(:rno as numeric)</revisenew></xbom>");
    s.Exec("insert into createbom values (2, 'revise')");
    bom.ExplodeBOM();
    EXPECT_EQ(Tree(2), "4@1/1 5@2/1");
    // In item 1 the tree of 2 took order 2 and now takes 2 and 3, one level deeper than in item 2
    // itself. Child 3 therefore moves from order 3 to 4 and keeps level 1.
    EXPECT_EQ(Tree(1), "2@1/1 4@2/2 5@3/2 3@4/1");  // the line after the grown subtree moved on
    EXPECT_EQ(s.Scalar("select count(*) from createbom"), "0");
}

// Adds a result table that several sessions could share, with connectno telling their rows apart,
// and a tree whose lines have dated versions.
class PrepareBOMTest : public BOMTest {
protected:
    PrepareBOMTest() {
        s.Exec(std::string("create table bomresult ") + kTreeColumns);
        s.Exec("alter table bomresult add connectno numeric(5)");
        // This number arrives in connectno, and Result reads back the rows with 7; the two must
        // stay equal.
        s.dbm->gf->SesCount = 7;
        // Item 1: 2 (two versions, the later one marked deleted in March) with 3 under it,
        // and 4 valid only from June.
        s.Exec("insert into bomtree (bomid, orderno, parentid, childid, levelno, effectivedate, rstatus) values"
               " (1, 1, 1, 2, 1, '2024-01-01', null), (1, 1, 1, 2, 1, '2024-02-01', null),"
               " (1, 1, 1, 2, 1, '2024-03-01', 'd'), (1, 2, 2, 3, 2, '2024-01-01', null),"
               " (1, 3, 1, 4, 1, '2024-06-01', null), (8, 1, 8, 9, 1, '2024-01-01', null)");
    }
    // The month shows which version was chosen. A null date would turn the whole concatenation
    // into null, hence the '--' in its place.
    std::string Result() {
        const auto rows = s.pg->Rows("select childid || '@' || orderno || '/' || levelno || ':' ||"
                                     " coalesce(to_char(effectivedate, 'MM'), '--') from bomresult"
                                     " where connectno = 7 order by orderno, bomid");
        std::string text;
        for (const auto& r : rows) text += (text.empty() ? "" : " ") + r[0];
        return text;
    }
};

// The prepared tree opens with the item itself as order 1, level 1 and no date, so each stored
// line appears one order and one level further on. Gaps are kept: in July child 4, stored as order
// 3 on level 1, comes out as 4@4/2 although 2 and 3 are gone.
TEST_F(PrepareBOMTest, KeepsTheVersionsValidOnTheDate) {
    struct Case {
        TDateTime date;
        const char* expected;
    } cases[] = {
        {EncodeDate(2023, 12, 1), "1@1/1:--"},                        // before every version
        {EncodeDate(2024, 2, 15), "1@1/1:-- 2@2/2:02 3@3/3:01"},      // the later of two versions
        {EncodeDate(2024, 3, 15), "1@1/1:--"},                        // deleted with its sub-tree
        {EncodeDate(2024, 7, 1), "1@1/1:-- 4@4/2:06"},
    };
    // All cases use the same table and session number, so a preparation that failed to clear the
    // rows of the one before would show up as extra entries.
    for (const Case& c : cases) {
        bom.PrepareBOM("bomresult", "1", c.date);
        EXPECT_EQ(Result(), c.expected) << DateToStr(c.date, TFormatSettings{});
    }
    // The six stored versions are still there: preparing reads bomtree without thinning it out.
    EXPECT_EQ(s.Scalar("select count(*) from bomtree"), "6");
}

TEST_F(PrepareBOMTest, AQueryPreparesEveryItemItListsAndTheTableNameMustBeAName) {
    // Leading blanks and capitals check how a query is told from a plain item number. Item 8 has a
    // tree of its own, so both listed items yield rows.
    bom.PrepareBOM("bomresult", "  SELECT bomid from bomtree where bomid in (1, 8) group by bomid", EncodeDate(2024, 2, 15));
    EXPECT_EQ(s.Scalar("select count(distinct bomid) from bomresult where connectno = 7"), "2");
    EXPECT_THROW(bom.PrepareBOM("bomresult where 1=1", "1", EncodeDate(2024, 2, 15)), Exception);
    // Text that is neither a query nor a number fails in the conversion.
    EXPECT_THROW(bom.PrepareBOM("bomresult", "x1", EncodeDate(2024, 2, 15)), EConvertError);
    // Three rows for item 1 (1, 2 and 3) and two for item 8 (8 and 9), as the first call left
    // them.
    EXPECT_EQ(s.Scalar("select count(*) from bomresult"), "5");  // nothing written by the refused calls
}

}  // namespace
}  // namespace kv
