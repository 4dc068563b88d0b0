// tests/documents/uKvfastRun_local_test.cpp
//
// Report templates in a local-store session: the template's queries replaced by session
// datasets, or, without queries, today's local data-store files of the frames.
#include <ctime>
#include <filesystem>

#include "KvfastRunFixture.h"
#include "platform/db/ResultFile.h"

namespace kv::test {
namespace {

class KvfastRunLocalTest : public KvfastRunFixture {
protected:
    void SetUp() override {
        KvfastRunFixture::SetUp();
        // Switches the session to the local store. Fields are then served by session data sets or
        // by the day's files.
        s.gf().KvpLocalDB = true;
        run->Reportname = "local";
        run->Output_Format = "html";
        run->outfile = "local.html";
        Value("docno", "SO-12");
    }
    std::string Html() const { return s.store.dir.read("out/local.html"); }
    // Today's folder of the local data store.
    std::string TodayFolder() const {
        // The folder is named after the local weekday in fixed English letters; tm_wday counts
        // from Sunday as 0, as the list does.
        static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return s.gf().LDSArchivePath + days[local.tm_wday] + "/";
    }
};

TEST_F(KvfastRunLocalTest, QueriesBecomeDataSetsTheLaterFirstAndBandsFollowThemByName) {
    // Band and memo names differ in case from the query names on purpose: "q1" must find Q1 and
    // "q2" must find Q2. Q1 takes its order from the session's docno, SO-12, while Q2 names SO-15
    // itself.
    StoreCompressed("local", R"(<report>
      <query name="Q1"><sql>select docno from kvorders where docno = :docno</sql><param name="docno"/></query>
      <query name="Q2"><sql>select customer from kvorders where docno = 'SO-15'</sql></query>
      <page name="p"><masterdata name="m1" dataset="q1" height="20"><memo name="a" height="15" text="[Q1.docno]"/></masterdata>
        <masterdata name="m2" dataset="Q2" height="20"><memo name="b" dataset="q2" height="15" text="[q2.&quot;customer&quot;]"/></masterdata>
      </page></report>)");
    ASSERT_EQ(Failure(), "");
    ASSERT_EQ(run->frxDBDataset.size(), 2u);
    EXPECT_EQ(run->frxDBDataset[0]->name, "Q2");
    EXPECT_EQ(run->frxDBDataset[1]->name, "Q1");
    // Bands and memos point to the very data sets in the list, so the reversed order of that list
    // does not change which data they show.
    EXPECT_EQ(run->frxReport->FindObject("m1")->dataSet, run->frxDBDataset[1]);
    EXPECT_EQ(run->frxReport->FindObject("b")->dataSet, run->frxDBDataset[0]);
    // The query object has left the report once its data set stands in for it.
    EXPECT_EQ(run->frxReport->FindObject("Q1"), nullptr);
    EXPECT_NE(Html().find(">SO-12</div>"), std::string::npos);
    EXPECT_NE(Html().find(">Globex</div>"), std::string::npos);
}

TEST_F(KvfastRunLocalTest, AnAdoQueryAloneIsNeitherReplacedNorConnected) {
    StoreCompressed("local", R"(<report><adoquery name="A"><sql>select 1 as one</sql></adoquery>
      <page name="p"><masterdata name="m" dataset="A" height="20"/></page></report>)");
    EXPECT_EQ(Failure(), "The query A has no connection");
    EXPECT_TRUE(run->frxDBDataset.empty());
    ASSERT_NE(run->adoquery, nullptr);
    EXPECT_EQ(run->adoquery->name, "A");
}

TEST_F(KvfastRunLocalTest, WithoutQueriesTodaysFramesFilesBindTheirBandsAndMemos) {
    // The band name up to the three underscores gives the frame, whatever its case. The memo
    // "docno" has no text, so it must be bound by its own name.
    const char* tmpl = R"(<report><page name="p">
        <masterdata name="SORDER___dup1" height="20">
          <memo name="docno" width="80" height="15"/>
          <memo name="who" left="100" width="80" height="15" text="[sorder.&quot;customer&quot;]"/>
        </masterdata></page></report>)";
    StoreCompressed("local", tmpl);
    s.gf().LDSArchivePath = s.store.dir.file("lds") + "/";
    // Names the field that picks the record in hand out of the day's file: with the value SO-12
    // the filter becomes docno='SO-12'.
    s.sd->LDSUniqueFld = "docno";

    // No file for today: prepared without data.
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(run->frxDBDataset.empty());
    EXPECT_EQ(Html().find("SO-"), std::string::npos);

    std::filesystem::create_directories(TodayFolder());
    db::Result orders;
    orders.columns = {{"docno"}, {"customer"}};
    // The row of the other order comes first, so a print that ignored the filter would show
    // Umbrella.
    orders.rows = {{"SO-99", "Umbrella"}, {"SO-12", "Acme"}};
    // The file name must be the transaction type, an underscore and the frame name, as the run
    // looks for it.
    db::SaveResultFile(orders, TodayFolder() + s.st->TransType() + "_sorder.LDS");
    ASSERT_EQ(Failure(), "");
    ASSERT_EQ(run->frxDBDataset.size(), 1u);  // the lines frame has no file
    EXPECT_EQ(run->frxDBDataset[0]->name, "sorder");
    EXPECT_EQ(run->frxDBDataset[0]->filter, "docno='SO-12'");
    const report::ReportObject* memo = run->frxReport->FindObject("docno");
    // The empty memo now holds a reference to its frame's data set and its own field, and so
    // prints without any text in the template.
    EXPECT_EQ(memo->text, "[sorder.\"docno\"]");
    EXPECT_EQ(memo->dataField, "docno");
    EXPECT_EQ(run->frxReport->FindObject("sorder___dup1")->dataSet, run->frxDBDataset[0]);
    EXPECT_NE(Html().find(">SO-12</div>"), std::string::npos);
    EXPECT_NE(Html().find(">Acme</div>"), std::string::npos);
    EXPECT_EQ(Html().find("Umbrella"), std::string::npos);
}

}  // namespace
}  // namespace kv::test
