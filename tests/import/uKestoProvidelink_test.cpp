// Gen-maps on the fast path against a real PostgreSQL project: which maps load, the
// targets each imported order posts (per line, grouped, chained, updated), and what a
// failing target does to the order in each processing mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import/GenMapProject.h"
#include "import/uKestoProvidelink.h"

namespace kv {

struct TImportTestAccess {
    // The maps the import loads for "so" with the lists set on its engine, as a caller
    // of the engine would set them.
    static std::vector<std::string> MapsLoaded(TImport& imp, const TStringList* selected, const std::string& excluded) {
        imp.fTransType = "so";
        imp.CreateDbCall();
        imp.DbCall->GenMapIds = selected;
        imp.DbCall->ExcludeMapIds = excluded;
        imp.CreateKestoMaps();
        std::vector<std::string> names;
        for (const auto& rec : imp.KestoProvideLink->StoreDataList) names.push_back(rec->MapName);
        return names;
    }
};

namespace {

using ::testing::HasSubstr;
using Rows = std::vector<std::vector<std::string>>;

// A gen-map element of "so", into the delivery form unless another target is named.
std::string Map(const std::string& name, const std::string& frame, const std::string& mapping,
                const std::string& more = "", const std::string& target = "dlv") {
    return "<" + name + " cat=\"genmap\"><a1>" + name + "</a1><a3>" + target + "</a3>" +
           (frame.empty() ? "" : "<a4>" + frame + "</a4>") + "<a6>True</a6><a8>" + mapping + "</a8>" + more + "</" +
           name + ">";
}

class KestoGenMaps : public ::testing::Test, public test::GenMapProject {
protected:
    // The targets of `map`, each its number and its lines.
    std::string Targets(const std::string& map) {
        return db().Scalar(
            "select coalesce(string_agg(d.dlvno || ':' || coalesce((select string_agg(l.litem || '=' || l.lqty, ';' "
            "order by l.dlvdtlrow) from dlvdtl l where l.dlvid = d.dlvid), ''), ',' order by d.dlvid), '') "
            "from dlv d where d.mapname = '" +
            map + "'");
    }
    Rows Failed() {
        return db().Rows(
            "select ttransid, primaryfield, trim(status), mapname, parenttransid, (recordid > 0)::text, "
            "(parentrecordid > 0)::text from kvfailedrecords order by ttransid");
    }
};

TEST_F(KestoGenMaps, EachOrderLinePostsADeliveryWithTheLineAsItsSource) {
    StoreOrder();
    Stage("docno,item,qty,rate\r\nA,pen,1,2\r\nA,ink,2,3\r\nA,cap,3,4\r\n");
    auto imp = Import();
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(Counters(*imp), (std::vector<std::int32_t>{1, 0, 0, 0, 1, 0}));
    // "parentrecordid" has no parent on the fast path: it is stored as 0.
    EXPECT_EQ(db().Rows("select l.sorderdtlrow, d.dlvno, d.ditem, d.dqty, (d.orderid = s.sorderid)::text, "
                        "d.parentid from dlv d join sorderdtl l on l.sorderdtlid = d.sourceid "
                        "join sorder s on s.sorderid = l.sorderid where d.mapname = 'dlv' order by 1"),
              (Rows{{"1", "A", "pen", "1.000", "true", "0"},
                    {"2", "A", "ink", "2.000", "true", "0"},
                    {"3", "A", "cap", "3.000", "true", "0"}}));
    EXPECT_EQ(Targets("dlv"),
              "A:pen=1.000;ink=2.000;cap=3.000,A:pen=1.000;ink=2.000;cap=3.000,"
              "A:pen=1.000;ink=2.000;cap=3.000");
}

TEST_F(KestoGenMaps, MapsLoadWhenActiveAndAsTheEngineListsSay) {
    StoreOrder(Map("dlv2", "dc1", "<dlvno type=\"field\">docno</dlvno>") +
               "<m2 cat=\"genmap\"><a1>m2</a1><a3>dlv</a3><a4>dc1</a4><a6>true</a6><a8/></m2>" +
               Map("nodef", "dc1", "", "", "nosuch") + Map("nodc", "", ""));
    TStringList selected;
    selected.Add("dlv2");
    struct Case {
        const TStringList* selected;
        std::string excluded;
        std::vector<std::string> loaded;
    } cases[] = {
        {nullptr, "", {"dlv", "dlv2"}},
        {&selected, "", {"dlv2"}},
        {nullptr, "dlv", {"dlv2"}},
        {nullptr, "dlv2, dlv", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.excluded);
        auto imp = Import();
        EXPECT_EQ(TImportTestAccess::MapsLoaded(*imp, c.selected, c.excluded), c.loaded);
    }
}

TEST_F(KestoGenMaps, AMapThatLoopsBackIsLeftOutAndAChainedMapPostsOncePerTarget) {
    // "copy" is a map of the delivery into a delivery: loaded once after "dlv", then
    // met again along its own chain and left out.
    StoreDelivery(
        "<copy cat=\"genmap\"><a1>copy</a1><a3>dlv</a3><a4>dc1</a4><a6>True</a6><a8>"
        "<dlvno type=\"field\">ditem</dlvno></a8></copy>");
    StoreOrder();
    Stage("docno,item,qty,rate\r\nA,pen,1,2\r\nA,ink,2,3\r\n");
    auto imp = Import();
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(db().Rows("select c.dlvno, (c.sourceid = d.dlvid)::text from dlv c join dlv d on d.dlvid = c.sourceid "
                        "where c.mapname = 'copy' order by c.dlvno"),
              (Rows{{"ink", "true"}, {"pen", "true"}}));
    EXPECT_EQ(db().Scalar("select count(*) from dlv"), "4");
}

TEST_F(KestoGenMaps, AControlFieldPostsTheTargetOnlyForAT) {
    StoreOrder(Map("ctl", "dc1", "<dlvno type=\"field\">docno</dlvno>", "<a5>docno</a5>"));
    Stage("docno,item,qty,rate\r\nT,pen,1,2\r\nf,ink,2,3\r\nx,cap,3,4\r\nt,box,4,5\r\n");
    ASSERT_EQ(Post(*Import()), "");
    EXPECT_EQ(db().Scalar("select string_agg(dlvno, ',' order by dlvno collate \"C\") from dlv where mapname = "
                          "'ctl'"),
              "T,t");
    EXPECT_EQ(db().Scalar("select count(*) from sorder"), "4");
}

TEST_F(KestoGenMaps, AGroupedMapSumsTheNumbersOfEachGroupInOrderOfFirstAppearance) {
    StoreOrder(Map("grp", "dc1",
                   "<dlvno type=\"field\">docno</dlvno><litem type=\"field\" group=\"item\">item</litem>"
                   "<lqty type=\"field\" group=\"item\">qty</lqty>"));
    Stage("docno,item,qty,rate\r\nA,A,1,2\r\nA,B,2,3\r\nA,A,3,4\r\n");
    ASSERT_EQ(Post(*Import()), "");
    EXPECT_EQ(Targets("grp"), "A:A=4.000;B=2.000");
}

// An updated order reloads its target; the lines the mapping no longer writes are
// deleted with the target's other statements.
TEST_F(KestoGenMaps, AnUpdatedOrderUpdatesItsTargetAndDeletesTheLinesNoLongerMapped) {
    StoreOrder(Map("all", "dc1",
                   "<dlvno type=\"field\">docno</dlvno><litem type=\"field\">item</litem>"
                   "<lqty type=\"field\">qty</lqty>"));
    Stage("docno,item,qty,rate\r\nA,pen,1,2\r\nA,ink,2,3\r\nA,cap,3,4\r\n", "docno", "docno");
    ASSERT_EQ(Post(*Import(), "docno", "docno"), "");
    ASSERT_EQ(Targets("all"), "A:pen=1.000;ink=2.000;cap=3.000");

    Stage("docno,item,qty,rate\r\nA,pen,5,2\r\n", "docno", "docno");
    auto imp = Import();
    imp->OnlyAppend = false;
    ASSERT_EQ(Post(*imp, "docno", "docno"), "");
    EXPECT_EQ(Counters(*imp), (std::vector<std::int32_t>{0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(Targets("all"), "A:pen=5.000");
}

// The map "bad" puts a text into the delivery's quantity: the target fails its check,
// and the order with all its targets stays out of the script in every mode.
TEST_F(KestoGenMaps, AFailingTargetKeepsItsOrderOutInEveryMode) {
    StoreOrder(Map("bad", "dc1", "<dlvno type=\"field\">docno</dlvno><dqty>abc</dqty>"));
    Stage("docno,item,qty,rate\r\nA,pen,1,2\r\n", "docno", "docno");
    const std::string target = "(RowNo.1 dqty: abc is invalid number.)";
    struct Case {
        TImpProcessMode mode;
        std::string ping;
        // With errors allowed the target was saved: its row names its own and its source's ids.
        // The order itself stays unstored, so its own row points at no record.
        std::string ids;
    } cases[] = {
        {TImpProcessMode::pmProcessWithError, "completed", "true"},
        {TImpProcessMode::pmOnlyValidData, "completed", "false"},
        {TImpProcessMode::pmStopOnError, "stopped|Validation Error", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        db().Exec("delete from kvfailedrecords; delete from kvappping");
        auto imp = Import(c.mode);
        EXPECT_EQ(Post(*imp, "docno", "docno"), "");
        EXPECT_EQ(Counters(*imp), (std::vector<std::int32_t>{0, 0, 1, 0, 1, 1}));
        EXPECT_EQ(Failed(), (Rows{{"dlv", "A", target, "bad", "so", c.ids, c.ids},
                                  {"so", "A", "Validation error in genMap", "", "", "false", "false"}}));
        EXPECT_EQ(db().Scalar("select status || '|' || coalesce(remarks, '') from kvappping").substr(0, c.ping.size()),
                  c.ping);
        EXPECT_EQ(db().Scalar("select (select count(*) from sorder) + (select count(*) from dlv)"), "0");
    }
}

TEST_F(KestoGenMaps, AMappedFieldTheTargetLacksFailsTheOrderWithItsName) {
    StoreOrder(Map("miss", "dc1", "<nosuch type=\"field\">docno</nosuch>"));
    Stage("docno,item,qty,rate\r\nA,pen,1,2\r\n", "docno", "docno");
    auto imp = Import(TImpProcessMode::pmOnlyValidData);
    ASSERT_EQ(Post(*imp, "docno", "docno"), "");
    EXPECT_EQ(db().Rows("select primaryfield, trim(status) from kvfailedrecords"),
              (Rows{{"A", "Invalid field nosuch in link to dlv"}}));
    EXPECT_EQ(db().Scalar("select count(*) from sorder"), "0");
}

// The company field names the schema of every statement of the target: a value that is
// no name fails the order before any statement is made.
TEST_F(KestoGenMaps, ACompanyValueThatIsNoNameFailsTheOrder) {
    StoreOrder(Map("co", "dc1", "<dlvno type=\"field\">docno</dlvno>", "<a7>item</a7>"));
    Stage("docno,item,qty,rate\r\nA,x; drop table dlv,1,2\r\n", "docno", "docno");
    auto imp = Import(TImpProcessMode::pmOnlyValidData);
    ASSERT_EQ(Post(*imp, "docno", "docno"), "");
    EXPECT_THAT(db().Scalar("select status from kvfailedrecords"), HasSubstr("Invalid name \"x; drop table dlv\""));
    EXPECT_EQ(db().Scalar("select (select count(*) from sorder) + (select count(*) from dlv)"), "0");
}

}  // namespace
}  // namespace kv
