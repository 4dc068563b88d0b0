// The demo's sales order on the fast path when the counter of its automatic document
// number refuses a draw: the order is refused with the server's words, never stored
// without its number, and counted as any refused order of the mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/GenMapProject.h"

namespace kv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class KestoPostAutoNumber : public ::testing::Test, public test::KestoPostProject {
protected:
    KestoPostAutoNumber() : KestoPostProject("so", "docno") {
        test::MakeDemoProject(p);
        // The counter refuses its second draw, and only that one: a sequence is not
        // taken back with the refused update.
        p.db.Exec("create sequence draws;"
                  "create function refuse_second_draw() returns trigger language plpgsql as $$ begin "
                  "if nextval('draws') = 2 then raise exception 'the counter is closed for audit'; end if; "
                  "return new; end $$;"
                  "create trigger refuse_second_draw before update on sequence for each row "
                  "execute function refuse_second_draw()");
    }
};

TEST_F(KestoPostAutoNumber, AnOrderWhoseNumberIsRefusedIsNotStoredAndCountsAsRefused) {
    // B is the second order of the file and so makes the second draw. Its refusal is recorded
    // under its docno with the same text in the three modes.
    const Rows refused = {{"B",
                           "(Error in orderno: Automatic number could not be generated for Document No*: the "
                           "counter is closed for audit)"}};
    // The counters are inserted, updated, inserted with error, updated with error, total and
    // failed. C gets SO/00002, the number B failed to take, since the refused update left the
    // counter as it was. pmStopOnError ends at B: the total is 2, C is not reached and A is not
    // kept either. The last figure of a stored row is its count of deliveries.
    struct Case {
        TImpProcessMode mode;
        std::vector<std::int32_t> counters;
        Rows stored;
        std::string ping;
    } cases[] = {
        {TImpProcessMode::pmProcessWithError,
         {2, 0, 1, 0, 3, 1},
         {{"A", "SO/00001", "1"}, {"C", "SO/00002", "1"}},
         "completed|Total Records:3, Inserted:2, Updated:0, Inserted with error:1, Updated with error:0"},
        {TImpProcessMode::pmOnlyValidData,
         {2, 0, 1, 0, 3, 1},
         {{"A", "SO/00001", "1"}, {"C", "SO/00002", "1"}},
         "completed|Total Records:3, Inserted:2, Updated:0, Failed:1"},
        {TImpProcessMode::pmStopOnError, {0, 0, 1, 0, 2, 1}, {}, "stopped|Validation Error"},
    };
    for (const bool onlyAppend : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + (onlyAppend ? " appending" : " updating"));
            // The restart has to come last: resetting lastno is itself an update of sequence, so
            // it fires the trigger and takes a value from draws. Without the restart, no later
            // case would meet the value 2 again.
            p.db.Exec("delete from sorder; delete from sorderdtl; delete from dlv; delete from dlvdtl; "
                      "delete from kvfailedrecords; delete from kvappping; update sequence set lastno = 1; "
                      "alter sequence draws restart");
            Stage("docno,docdate,customer,status,item,qty,rate\r\n"
                  "A,01/02/2026,Birch Foods,Open,PEN-RED,2,1.50\r\n"
                  "B,01/02/2026,Birch Foods,Open,PEN-BLUE,3,1.50\r\n"
                  "C,01/02/2026,Birch Foods,Open,STAPLER,4,1.50\r\n",
                  "docno", "docno");
            auto imp = Import(c.mode);
            imp->OnlyAppend = onlyAppend;
            // A refused order is no error of the run, even when it stops it: Post returns an empty
            // text, and the outcome shows in the counters, the ping and the failed records.
            EXPECT_EQ(Post(*imp, "docno", "docno"), "");
            EXPECT_EQ(Counters(*imp), c.counters);
            EXPECT_EQ(p.db.Rows("select h.docno, h.orderno, (select count(*) from dlv where orderid = h.sorderid) "
                                "from sorder h order by docno"),
                      c.stored);
            EXPECT_EQ(p.db.Scalar("select count(*) from sorder where orderno is null"), "0");
            // Compares the beginning only, so the remark may go on after the expected text.
            EXPECT_EQ(p.db.Scalar("select status || '|' || coalesce(remarks, '') from kvappping")
                          .substr(0, c.ping.size()),
                      c.ping);
            EXPECT_EQ(p.db.Rows("select primaryfield, status from kvfailedrecords"), refused);
        }
}

}  // namespace
}  // namespace kv
