/*
 * Checks how a session gets its own range of record ids, on PostgreSQL and MariaDB.
 * ConnectToDatabase draws a slot number from a sequence and reads or creates that slot's row in
 * connectinfo; Gen_id then builds ids from site, slot and counter and moves the row's counter on.
 * Sessions open side by side hold different slots, which keeps their ids distinct. When the
 * counter outgrows its digits, or a drawn slot is already full, another slot is drawn. Tests steer
 * this by moving the sequence, seeding rows or setting the connection's fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "platform/rtl/Exception.h"
#include "session/uDBManager.h"
#include "session/ProjectDatabase.h"

namespace kv {
namespace {

using test::ProjectDatabase;

std::string ConnectError(TDBManager& dbm) {
    try {
        dbm.ConnectToDatabase("proj");
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<connected>";
}

class SlotTest : public ::testing::TestWithParam<ProjectDatabase::Kind> {
protected:
    std::unique_ptr<TDBManager> Session() {
        auto dbm = std::make_unique<TDBManager>();
        dbm->gf->DoDebug().Kvp_logfname = project.dir.file("errors.txt");
        return dbm;
    }
    // Moves the slot sequence of `p` so that its next number is `next`.
    static void NextSlotNumber(const ProjectDatabase& p, int next) {
        // setval marks the given number as used, so the sequence is set to one less than wanted:
        // 9999 makes the next draw 10000. PostgreSQL takes the sequence name as a string, MariaDB
        // as an identifier.
        p.Exec(p.kind == ProjectDatabase::Kind::PostgreSql
                   ? "select setval('connectnoseq', " + std::to_string(next - 1) + ")"
                   : "select setval(connectno, " + std::to_string(next - 1) + ")");
    }

    // A session connected to a project whose application definition sets the site number.
    std::unique_ptr<TDBManager> ConnectedAtSite(int site) {
        // The definition has to be in place before the session connects, so that its ids carry
        // this site number.
        project.Exec("update kvprops set props = '<root><props><envvar><siteno>" +
                     std::to_string(site) + "</siteno></envvar></props></root>' where name = 'app'");
        auto dbm = Session();
        const std::string error = ConnectError(*dbm);
        EXPECT_EQ(error, "<connected>");
        return error == "<connected>" ? std::move(dbm) : nullptr;
    }

    ProjectDatabase project{GetParam()};
};

TEST_P(SlotTest, ConnectTakesAFreshSlotAndIdsMoveItsCounterOn) {
    auto dbm = ConnectedAtSite(1);
    ASSERT_TRUE(dbm);
    EXPECT_EQ(dbm->Connection->ConnectNo, 1);
    EXPECT_EQ(dbm->gf->SesCount, 1);
    EXPECT_EQ(project.Scalar("select lastnumber from connectinfo where connectno = 1"), "0");
    // Read it as 1, 0001, 1, 0000000: site, slot in four digits, check digit, counter in seven
    // digits. The row holds the next counter to use, hence 2 after two ids.
    EXPECT_EQ(dbm->Gen_id(dbm->Connection), 1000110000000);
    EXPECT_EQ(dbm->Gen_id(dbm->Connection), 1000110000001);
    EXPECT_EQ(project.Scalar("select lastnumber from connectinfo where connectno = 1"), "2");

    // A second session never gets the first one's slot.
    auto other = Session();
    ASSERT_EQ(ConnectError(*other), "<connected>");
    EXPECT_EQ(other->Connection->ConnectNo, 2);
}

// The row is where a later session of the slot goes on from (see
// SlotWhoseCounterIsFullIsPassedOver): it stays ahead of every id handed out.
TEST_P(SlotTest, BlockOfIdsIsReservedByOneWrite) {
    auto dbm = ConnectedAtSite(1);
    ASSERT_TRUE(dbm);
    dbm->Connection->IdBlock = 100;
    EXPECT_EQ(dbm->Gen_id(dbm->Connection), 1000110000000);
    EXPECT_EQ(project.Scalar("select lastnumber from connectinfo where connectno = 1"), "100");
    // Counters 1 to 99 come out of the reserved block and leave the row alone; counter 100
    // reserves the next block, up to 200. Numbers a session reserves but never uses leave a gap,
    // not a repeated id.
    for (int i = 1; i < 100; ++i) dbm->Gen_id(dbm->Connection);
    EXPECT_EQ(project.Scalar("select lastnumber from connectinfo where connectno = 1"), "100");
    EXPECT_EQ(dbm->Gen_id(dbm->Connection), 1000110000100);
    EXPECT_EQ(project.Scalar("select lastnumber from connectinfo where connectno = 1"), "200");
}

TEST_P(SlotTest, IdDigitsAreSiteSlotCheckDigitAndCounter) {
    auto dbm = ConnectedAtSite(1);
    ASSERT_TRUE(dbm);
    ASSERT_EQ(dbm->gf->MaxLastNo, 99999999);
    struct Case {
        int site, slot;
        std::int64_t counter;
        double maxLastNo;
        std::int64_t id;
        bool newGen = false;  // no check digit, the counter unpadded
    } cases[] = {
        {1, 12, 5, 99999999, 1001220000005},      {1, 10, 5, 99999999, 1001010000005},
        {1, 7, 5, 99999999, 1000770000005},       {1, 12, 9999999, 99999999, 1001229999999},
        {999, 9999, 0, 99999999, 999999990000000}, {1, 12, 5, 999999999, 10012200000005},
        {1, 12, 5, 99999999, 100125, true},        {0, 12, 123, 99999999, 1220000123},
    };
    // The fields are set directly, so the slot need not be one that was drawn. The counter is
    // padded to one digit less than MaxLastNo has: 99999999 gives seven digits, 999999999 gives
    // eight. Site 1, slot 12 and counter 5 read 1 0012 2 0000005; with site 0 the leading zeros
    // fall away, so counter 123 gives 1220000123.
    for (const auto& c : cases) {
        dbm->Connection->SiteNo = c.site;
        dbm->Connection->ConnectNo = c.slot;
        dbm->Connection->LastNo = c.counter;
        dbm->gf->MaxLastNo = c.maxLastNo;
        dbm->gf->NewGen = c.newGen;
        EXPECT_EQ(dbm->Gen_id(dbm->Connection), c.id) << c.slot << "/" << c.counter;
        EXPECT_EQ(dbm->Connection->LastNo, c.counter + 1);
    }

    dbm->gf->NewGen = false;
    dbm->Connection->SiteNo = 999999;
    dbm->Connection->ConnectNo = 9999;
    dbm->Connection->LastNo = 5;
    // Twelve digits here make an eleven-digit counter, so the id comes to 22 digits, while a
    // signed 64-bit number has at most 19. The error must come before LastNo moves.
    dbm->gf->MaxLastNo = 999999999999;
    try {
        dbm->Gen_id(dbm->Connection);
        ADD_FAILURE() << "an id past 64 bits was made";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The record id 9999999999900000000005 does not fit a 64-bit number");
    }
    EXPECT_EQ(dbm->Connection->LastNo, 5);
}

TEST_P(SlotTest, CounterOutgrowingItsDigitsTakesAFreshSlot) {
    auto dbm = ConnectedAtSite(10);
    ASSERT_TRUE(dbm);
    dbm->Connection->LastNo = 9999999;
    EXPECT_EQ(dbm->Gen_id(dbm->Connection), 10000119999999);
    // The next counter would need eight digits: the id would then equal one of slot 12x.
    EXPECT_EQ(dbm->Gen_id(dbm->Connection), 10000220000000);
    EXPECT_EQ(dbm->Connection->ConnectNo, 2);
    EXPECT_EQ(dbm->gf->SesCount, 2);

    // Slots have four digits, so a draw of 10000 is past the last one. The eight-digit counter set
    // next forces Gen_id to ask for a new slot and so to meet that limit.
    NextSlotNumber(project, 10000);
    dbm->Connection->LastNo = 10000000;
    try {
        dbm->Gen_id(dbm->Connection);
        ADD_FAILURE() << "an id was made past the last slot";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "All connections are exhausted.");
    }
}

TEST_P(SlotTest, FailedSlotStepsFailTheConnect) {
    struct Case {
        std::string name;
        std::function<void(const ProjectDatabase&)> arrange;
        std::string message, logged;
    } cases[] = {
        {"slot above the last", [](const ProjectDatabase& p) { NextSlotNumber(p, 10000); },
         "All connections are exhausted.", ""},
        {"slot table missing after a number was drawn",
         [](const ProjectDatabase& p) { p.Exec("drop table connectinfo"); }, "Error in getting connection.",
         "OpenConnection - "},
        // A database the files of sql/ never ran in: the message says which to run.
        {"sequence missing",
         [](const ProjectDatabase& p) {
             p.Exec(p.kind == ProjectDatabase::Kind::PostgreSql ? "drop sequence connectnoseq"
                                                                : "drop sequence connectno");
         },
         GetParam() == ProjectDatabase::Kind::PostgreSql
             ? "Error in getting connection. (the database <db> has no sequence connectnoseq: run the files of "
               "sql/postgres first)"
             : "Error in getting connection. (the database <db> has no sequence connectno: run the files of "
               "sql/mysql first)",
         "ConnectNo - "},
    };
    for (const auto& c : cases) {
        // Each case gets its own database, since arrange moves or drops things the other cases
        // need.
        ProjectDatabase fresh{GetParam()};
        c.arrange(fresh);
        TDBManager dbm;
        dbm.gf->DoDebug().Kvp_logfname = fresh.dir.file("errors.txt");
        std::string message = c.message;
        if (const std::size_t at = message.find("<db>"); at != std::string::npos) message.replace(at, 4, fresh.name());
        EXPECT_EQ(ConnectError(dbm), message) << c.name;
        // A failed connect still leaves Connection set; -1 shows that it holds no slot.
        EXPECT_EQ(dbm.Connection->ConnectNo, -1) << c.name;
        if (!c.logged.empty()) {
            EXPECT_NE(fresh.dir.read("errors.txt").find(c.logged), std::string::npos) << c.name;
        }
    }
}

TEST_P(SlotTest, SlotWhoseCounterIsFullIsPassedOver) {
    project.Exec("insert into connectinfo (connectno, lastnumber) values (1, 999999999), (2, 41)");
    // The first draw gives slot 1, whose stored counter is full, so a second draw follows; slot 2
    // goes on from its stored 41 rather than from 0.
    auto dbm = Session();
    ASSERT_EQ(ConnectError(*dbm), "<connected>");
    EXPECT_EQ(dbm->Connection->ConnectNo, 2);
    EXPECT_EQ(dbm->Connection->LastNo, 41);
}

TEST_P(SlotTest, SessionsOnSeveralThreadsNeverShareASlotOrAnId) {
    constexpr int kSessions = 4, kIds = 150;
    std::vector<std::unique_ptr<TDBManager>> sessions;
    for (int i = 0; i < kSessions; ++i) sessions.push_back(Session());
    std::vector<std::vector<std::int64_t>> ids(kSessions);
    std::vector<std::string> errors(kSessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i)
        threads.emplace_back([&, i] {
            // An exception that leaves a thread function ends the whole program, so it is kept as
            // text and checked after the join. ids and errors need no lock: their size is fixed
            // beforehand and each thread touches only its own element.
            try {
                sessions[i]->ConnectToDatabase("proj");
                for (int k = 0; k < kIds; ++k) ids[i].push_back(sessions[i]->Gen_id(sessions[i]->Connection));
            } catch (const Exception& e) {
                errors[i] = e.Message();
            }
        });
    for (auto& t : threads) t.join();
    std::set<int> slots;
    std::set<std::int64_t> all;
    for (int i = 0; i < kSessions; ++i) {
        EXPECT_EQ(errors[i], "") << i;
        slots.insert(sessions[i]->Connection->ConnectNo);
        all.insert(ids[i].begin(), ids[i].end());
    }
    EXPECT_EQ(slots.size(), std::size_t(kSessions));
    EXPECT_EQ(all.size(), std::size_t(kSessions * kIds));
}

TEST_P(SlotTest, LocalDataStoreSessionMakesNoIds) {
    auto dbm = Session();
    ASSERT_EQ(ConnectError(*dbm), "<connected>");
    dbm->gf->KvpLocalDB = true;
    // With the flag set Gen_id returns 0 and reserves nothing. The query below needs no where
    // clause, because one session has made one row.
    EXPECT_EQ(dbm->Gen_id(dbm->Connection), 0);
    EXPECT_EQ(project.Scalar("select lastnumber from connectinfo"), "0");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlotTest,
                         ::testing::Values(ProjectDatabase::Kind::PostgreSql, ProjectDatabase::Kind::MariaDb),
                         [](const auto& info) {
                             return info.param == ProjectDatabase::Kind::PostgreSql ? "PostgreSql" : "MariaDb";
                         });

}  // namespace
}  // namespace kv
