// Automatic document numbers of the data store: counters of the sequence table drawn
// under their row locks, prefixes, the duplicate check before the insert, the deferred
// mode and the cache files of the field lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "expr/UParse.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/KvProviderSession.h"
#include "support/LockWait.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructSession.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::Server;

// A counter row of the sales order's number.
std::string Counter(int id, const std::string& prefix, const std::string& prefixfield, const std::string& active,
                    long long lastno, int digits) {
    // The arguments go into the SQL text unescaped, so a prefix must not hold a quote. Despite its
    // name, lastno is the next number to hand out: a row with 7 yields number 7 and then holds 8.
    return "insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno,"
           " noofdigits) values (" +
           std::to_string(id) + ", 'sorder', 'docno', '" + prefix + "', '" + prefixfield + "', '" + active + "', " +
           std::to_string(lastno) + ", " + std::to_string(digits) + ")";
}

// Members are declared in order of dependence: the store is built on the definition, and the
// definition on the session and the XML document. Destruction runs in reverse, so nothing outlives
// what it was built on.
class AutoGen : public ::testing::TestWithParam<Server> {
protected:
    // GetParam() is a default argument, so it is evaluated just when no server is passed. That
    // lets a derived fixture name its server and be used in tests that have no parameter.
    explicit AutoGen(Server server = GetParam()) : s(server) {
        gf().IsService = true;  // no cache files unless a test asks for them
        gf().AppName = "proj";
        for (const std::string& sql : test::SplitStatements(test::kSorderTables)) s.Exec(sql);
        // The two extra columns feed the prefix tests: numbering holds a prefix or a rule for one,
        // and branch holds the value such a rule points to.
        s.Exec("alter table sorder add branch varchar(10)");
        s.Exec("alter table sorder add numbering varchar(30)");
        doc = test::StructFixture("sorder_autogen");
        sd = std::make_unique<TStructDef>(session, "sorder", "", "", doc.get());
        store = NewStore(session, *sd);
    }
    // The user name matters to the numbering: a row for 'ann' in usersequence changes which
    // counter this store draws from.
    static std::unique_ptr<TStoreData> NewStore(TStructSession&, TStructDef& def) {
        auto st = std::make_unique<TStoreData>(def, "sorder");
        st->SetPrimaryTableName("sorder");
        st->UserName = "ann";
        return st;
    }
    TGeneralFunctions& gf() { return *s.dbm->gf; }
    // The default condition finds the active counter. Counters created for a dynamic prefix are
    // stored with 'F', so a test that reads one has to pass its own condition.
    std::string LastNo(const std::string& where = "activesequence = 'T'") {
        return s.Scalar("select lastno from sequence where " + where);
    }
    void Begin() { s.dbm->StartTransaction("proj"); }
    void Commit() { s.dbm->Commit("proj"); }
    void Rollback() { s.dbm->RollBack("proj"); }
    void NewOrder(TStoreData& st, const std::string& customer = "Acme") {
        st.ClearFieldList();
        st.SubmitValue("docno", 1, "", "", 0, 0, 0);  // as validation leaves an automatic number
        st.SubmitValue("customer", 1, customer, "", 0, 0, 0);
        st.SubmitValue("item", 1, "pen", "", 0, 0, 0);
    }
    // Runs the whole store in one transaction and turns the outcome into text, so that a test can
    // compare success and failure alike. Commit is inside the try, so a commit that fails is
    // rolled back and reported too. An exception of another type passes through with the
    // transaction still open.
    std::string StoreFailure(TStoreData& st) {
        Begin();
        try {
            st.StoreTrans();
            Commit();
            return "<stored>";
        } catch (const Exception& e) {
            Rollback();
            return e.Message();
        }
    }

    test::StoreSession s;
    TStructSession session = StructSessionOf(*s.store);
    std::unique_ptr<pugi::xml_document> doc;
    std::unique_ptr<TStructDef> sd;
    std::unique_ptr<TStoreData> store;
};

TEST_P(AutoGen, NumbersHaveTheirPrefixAndAtLeastTheirDigitsAndOnlyADrawAdvancesTheCounter) {
    struct Case {
        std::string prefix;
        long long lastno;
        int digits;
        std::string number;
    };
    // With 4 digits, 7 is padded to 0007. With 3 digits, 12345 is already longer and stays whole,
    // as the digit count is a minimum and not a limit. With 0 digits, 5 gets no padding at all.
    const Case cases[] = {{"INV/", 7, 4, "INV/0007"}, {"", 12345, 3, "12345"}, {"X", 5, 0, "X5"}};
    // The fast import reads and advances the counter in one statement where it can.
    for (const bool import : {false, true})
        for (const Case& c : cases) {
            s.Exec("delete from sequence");
            s.Exec(Counter(1, c.prefix, "", "T", c.lastno, c.digits));
            // A store keeps the loaded field lists in its own members, so a new one per case
            // cannot carry over the prefix of the row just deleted.
            auto st = NewStore(session, *sd);
            st->ForKestoImport = import;
            // True asks for a look: the number is returned and the counter stays where it was. The
            // mixed case of the name shows that fields are matched without regard to case.
            EXPECT_EQ(st->GetLastNo("DocNo", true), c.number);
            EXPECT_EQ(LastNo(), std::to_string(c.lastno));
            Begin();
            EXPECT_EQ(st->GetLastNo("docno", false), c.number);
            Commit();
            EXPECT_EQ(LastNo(), std::to_string(c.lastno + 1));
        }
    EXPECT_EQ(store->GetLastNo("customer", false), "");  // no automatic-number field
}

// Three stores share one counter that starts at 7. The first draws 7 although a number was typed,
// the second keeps SO-1 because of NoAutoGen, and the third updates a loaded record under its old
// number. The counter ends at 8, which proves a single draw.
TEST_P(AutoGen, AStoredOrderTakesTheNextNumberUnlessItKeepsItsOwnOrIsStoredAlready) {
    s.Exec(Counter(1, "INV/", "", "T", 7, 4));
    NewOrder(*store);
    store->SubmitValue("docno", 1, "typed", "", 0, 0, 0);
    EXPECT_EQ(StoreFailure(*store), "<stored>");
    EXPECT_EQ(store->GetFieldValue("docno", 1), "INV/0007");
    // The id is read before EndSave, while the store still stands on the saved order, and is used
    // below to load that order into another store.
    const TRecordId first = store->PrimaryTableId;
    store->EndSave();

    NewOrder(*store);
    store->SubmitValue("docno", 1, "SO-1", "", 0, 0, 0);
    store->NoAutoGen("docno");
    EXPECT_EQ(StoreFailure(*store), "<stored>");
    store->EndSave();

    auto loaded = NewStore(session, *sd);
    loaded->LoadTrans(first);
    loaded->SubmitValue("customer", 1, "Bolt", "", 0, 0, 0);
    EXPECT_EQ(StoreFailure(*loaded), "<stored>");

    EXPECT_EQ(s.Scalar("select count(*) from sorder where docno in ('INV/0007', 'SO-1')"), "2");
    EXPECT_EQ(s.Scalar("select customer from sorder where docno = 'INV/0007'"), "Bolt");
    EXPECT_EQ(LastNo(), "8");

    // Adding the field and removing it again must leave just the separator in the list. The next
    // order then draws 8, so the earlier exemption no longer has effect.
    store->NoAutoGen("docno");
    store->RemoveNoAutoGen("docno");
    EXPECT_EQ(store->NoAutoGenStr, ";");
    NewOrder(*store);
    EXPECT_EQ(StoreFailure(*store), "<stored>");
    EXPECT_EQ(store->GetFieldValue("docno", 1), "INV/0008");
}

TEST_P(AutoGen, AUsersOwnPrefixWinsAndSetPrefixMovesTheActiveMark) {
    s.Exec(Counter(1, "A/", "", "T", 1, 3));
    s.Exec(Counter(2, "B/", "", "F", 5, 3));
    s.Exec("insert into usersequence values ('sorder', 'docno', 'ann', 'B/')");
    // The row in usersequence leads ann to counter B/, although that counter is marked inactive.
    // Bob has no such row yet, so below he falls back to the active counter A/.
    EXPECT_EQ(store->GetLastNo("docno", true), "B/005");
    EXPECT_EQ(store->GetActivePrefix("sorder", "docno"), "");

    auto bob = NewStore(session, *sd);
    bob->UserName = "bob";
    EXPECT_EQ(bob->GetLastNo("docno", true), "A/001");
    // An empty first argument still reaches the order's counters, and the call below finds them
    // under another letter case. Each call changes two tables: the active mark moves in sequence,
    // and the user's own prefix is written to usersequence.
    bob->SetPrefix("", "docno", "B/");
    EXPECT_EQ(s.Scalar("select prefix from sequence where activesequence = 'T'"), "B/");
    EXPECT_EQ(s.Scalar("select prefix from usersequence where uname = 'bob'"), "B/");
    bob->SetPrefix("SOrder", "docno", "A/");  // the user's row is changed, not added
    EXPECT_EQ(s.Scalar("select count(*) from usersequence where uname = 'bob'"), "1");
    EXPECT_EQ(s.Scalar("select prefix from usersequence where uname = 'bob'"), "A/");
    EXPECT_EQ(s.Scalar("select prefix from sequence where activesequence = 'T'"), "A/");
    EXPECT_FALSE(s.dbm->InTransaction());  // its own transactions are committed
}

TEST_P(AutoGen, APrefixFieldGivesItsValueOrADynamicCounterPerValue) {
    s.Exec(Counter(1, "", "numbering", "T", 3, 2));
    NewOrder(*store);
    store->SubmitValue("numbering", 1, "B1", "", 0, 0, 0);
    Begin();
    // A value without a leading colon is itself the prefix: B1 followed by 3 padded to two digits
    // gives B103. The number comes from the shared counter, which moves from 3 to 4.
    EXPECT_EQ(store->GetLastNo("docno", false), "B103");

    // A leading colon makes the value a rule: the field that supplies the prefix, the first number
    // and the digit count. With branch NORTH, the first number is 100 padded to five digits, so
    // NORTH00100.
    store->SubmitValue("numbering", 1, ":branch,100,5", "", 0, 0, 0);
    store->SubmitValue("branch", 1, "NORTH", "", 0, 0, 0);
    EXPECT_EQ(store->GetLastNo("docno", true), "NORTH00100");  // a look creates nothing
    EXPECT_EQ(s.Scalar("select count(*) from sequence"), "1");
    // The first real draw creates the counter row for NORTH and the second one finds it. Two draws
    // from 100 leave lastno at 102.
    EXPECT_EQ(store->GetLastNo("docno", false), "NORTH00100");
    EXPECT_EQ(store->GetLastNo("docno", false), "NORTH00101");
    Commit();
    const auto rows = s.pg ? s.pg->Rows("select activesequence, description, lastno, noofdigits from sequence"
                                        " where prefix = 'NORTH'")
                           : s.my->Rows("select activesequence, description, lastno, noofdigits from sequence"
                                        " where prefix = 'NORTH'");
    // The created row is marked 'F', so it does not become the active counter beside the shared
    // one.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"F", "~dynamic prefix", "102", "5"}}));
    EXPECT_EQ(LastNo("prefixfield = 'numbering'"), "4");  // the shared counter advanced once
}

// What cannot give a number fails the store with the field's caption, and nothing is written.
TEST_P(AutoGen, AnOrderWithoutANumberIsNotStored) {
    struct Case {
        std::string counter, numbering, message;
    };
    // The first case has no counter row at all. The second has one, but its rule gives "one" where
    // the first number belongs, and the message must name that text.
    const Case cases[] = {
        {"", "", "no number was given"},
        {Counter(1, "", "numbering", "T", 1, 2), ":branch,one,5", "one"},
    };
    for (const Case& c : cases) {
        s.Exec("delete from sequence");
        if (!c.counter.empty()) s.Exec(c.counter);
        auto st = NewStore(session, *sd);
        NewOrder(*st);
        st->SubmitValue("numbering", 1, c.numbering, "", 0, 0, 0);
        st->SubmitValue("branch", 1, "NORTH", "", 0, 0, 0);
        const std::string failure = StoreFailure(*st);
        EXPECT_THAT(failure, StartsWith("Automatic number could not be generated for Order No*: ")) << failure;
        EXPECT_THAT(failure, HasSubstr(c.message));
        // The count is taken after StoreFailure has rolled back, so it covers whatever the failed
        // store may have written before it stopped.
        EXPECT_EQ(s.Scalar("select count(*) from sorder"), "0");
    }
}

TEST_P(AutoGen, TheHostMayRefuseANumberAndAStoreWithoutAHostNeedsNone) {
    s.Exec(Counter(1, "INV/", "", "T", 7, 4));
    std::string seen;
    // The hook receives the field and the complete number, prefix and padding included. The text
    // it returns here makes the draw throw.
    store->RefreshAutoGen = [&seen](TXDS&, const std::string& field, const std::string& value) {
        seen = field + "=" + value;
        return std::string("Number refused");
    };
    Begin();
    EXPECT_THROW(store->GetLastNo("docno", false), EDatabaseError);
    Rollback();
    EXPECT_EQ(seen, "docno=INV/0007");
    store->RefreshAutoGen = nullptr;
    Begin();
    // The same number comes again because the rollback undid whatever the refused draw had done to
    // the counter.
    EXPECT_EQ(store->GetLastNo("docno", false), "INV/0007");
    Commit();
}

INSTANTIATE_TEST_SUITE_P(Servers, AutoGen, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// ---- PostgreSQL: the duplicate check, the deferred mode, the cache files and the races

class AutoGenPg : public AutoGen {
protected:
    // Passing the server replaces the GetParam() default, which would fail in a plain TEST_F
    // because such a test has no parameter.
    AutoGenPg() : AutoGen(Server::PostgreSQL) {}

    // A second session on the same database, as another user or worker would have.
    struct Other {
        // The manager is declared first and so destroyed last, after the store, the definition and
        // the session that use its settings and connection.
        std::unique_ptr<TDBManager> dbm = std::make_unique<TDBManager>();
        std::unique_ptr<TStructSession> session;
        std::unique_ptr<TStructDef> sd;
        std::unique_ptr<TStoreData> store;
        void Connect(const pugi::xml_document& doc) {
            dbm->gf->IsService = true;
            dbm->ConnectToDatabase("proj");
            session = std::make_unique<TStructSession>(TStructSession{*dbm->gf, {}});
            // This has to come after ConnectToDatabase, since the pointer is taken from the
            // manager at this moment, and before the definition and store are built on the
            // session.
            session->Connection = dbm->Connection;
            sd = std::make_unique<TStructDef>(*session, "sorder", "", "", &doc);
            store = NewStore(*session, *sd);
        }
    };

    // Each thread draws `draws` numbers, each in a transaction of its own.
    std::vector<std::string> Race(int threads, int draws, const std::function<void(TStoreData&)>& prepare) {
        // The vectors get their full size before a thread starts and are not resized while threads
        // run. Thread i touches just the elements at index i, so no lock is needed.
        std::vector<Other> others(threads);
        std::vector<std::vector<std::string>> numbers(threads);
        std::vector<std::string> errors(threads);
        std::vector<std::thread> running;
        for (int i = 0; i < threads; ++i)
            running.emplace_back([&, i] {
                // An exception that left the thread function would end the whole process. The
                // message is kept instead and checked in the main thread after the join.
                try {
                    Other& o = others[i];
                    o.Connect(*doc);
                    prepare(*o.store);
                    for (int k = 0; k < draws; ++k) {
                        // Committing after each draw releases the counter's row lock, so the
                        // threads can interleave. One transaction around the loop would make them
                        // run one after another.
                        o.dbm->StartTransaction("proj");
                        numbers[i].push_back(o.store->GetLastNo("docno", false));
                        o.dbm->Commit("proj");
                    }
                } catch (const Exception& e) {
                    errors[i] = e.Message();
                }
            });
        for (auto& t : running) t.join();
        std::vector<std::string> all;
        for (int i = 0; i < threads; ++i) {
            EXPECT_EQ(errors[i], "") << i;
            all.insert(all.end(), numbers[i].begin(), numbers[i].end());
        }
        return all;
    }
};

TEST_F(AutoGenPg, ANumberAnotherRecordHoldsIsDrawnAgainBeforeTheInsert) {
    s.Exec(Counter(1, "INV/", "", "T", 7, 4));
    s.Exec("insert into sorder (sorderid, docno) values (1, 'INV/0007'), (2, 'INV/0008')");
    NewOrder(*store);
    EXPECT_EQ(StoreFailure(*store), "<stored>");
    EXPECT_EQ(store->GetFieldValue("docno", 1), "INV/0009");
    EXPECT_EQ(s.Scalar("select count(*) from sorder where docno = 'INV/0009'"), "1");
    // Numbers 7 and 8 were drawn and dropped as taken, and 9 was used. Each draw advanced the
    // counter, so it stands at 10.
    EXPECT_EQ(LastNo(), "10");
}

TEST_F(AutoGenPg, ACounterBehindEveryTakenNumberGivesUp) {
    s.Exec(Counter(1, "INV/", "", "T", 7, 4));
    // This takes 0007 to 0200, which is 194 numbers. The first free one is 0201, and the store
    // must give up before it gets that far, so the number of tries is bounded.
    s.Exec("insert into sorder (sorderid, docno) select n, 'INV/' || lpad(n::text, 4, '0')"
           " from generate_series(7, 200) n");
    NewOrder(*store);
    EXPECT_THAT(StoreFailure(*store), StartsWith("Unable to get unique number. Please Save again"));
    EXPECT_EQ(LastNo(), "7");  // rolled back with the store
}

// The number is checked free, then another session commits it before the insert ends:
// the insert fails on the unique index, and its next try draws again.
TEST_F(AutoGenPg, AnInsertThatMeetsANumberCommittedMeanwhileIsTriedAgainWithANewNumber) {
    // Without the unique index the insert would neither wait for the other session nor fail, and
    // both orders would end up with the same number.
    s.Exec("create unique index sorder_docno on sorder (docno)");
    s.Exec(Counter(1, "INV/", "", "T", 7, 4));
    Other other;
    other.Connect(*doc);
    // This transaction stays open, so its row is invisible to the store's duplicate check, yet it
    // blocks an insert of the same number through the index.
    other.dbm->StartTransaction("proj");
    TXDS ins("ins", other.dbm->Connection, other.dbm->gf);
    ins.SetSqlText("insert into sorder (sorderid, docno) values (1, 'INV/0007')");
    ins.execsql();
    std::atomic<bool> stored = false;
    std::thread commit([&] {
        // The insert waits for the other session's row with the same number.
        test::AwaitLockWait(*s.pg, [&stored] { return stored.load(); });
        other.dbm->Commit("proj");
    });
    NewOrder(*store);
    const std::string result = StoreFailure(*store);
    // Set once the store has returned, whatever the result, so that the waiting thread can learn
    // of it before it is joined. The flag is atomic because two threads use it.
    stored = true;
    commit.join();
    EXPECT_EQ(result, "<stored>");
    EXPECT_EQ(store->GetFieldValue("docno", 1), "INV/0008");
    EXPECT_EQ(s.Scalar("select count(*) from sorder"), "2");
}

TEST_F(AutoGenPg, DeferredNumbersAreMemoryNumbersUntilTheSaveEnds) {
    s.Exec(Counter(1, "INV/", "", "T", 7, 4));
    gf().PostAutoGen = true;
    gf().AutoMemNo = 1;
    const std::string slot = IntToStr(s.dbm->Connection->ConnectNo);
    // A memory number is the connection number padded to four digits, then AutoMemNo padded to
    // three. Connection 12 with AutoMemNo 1 gives 0012001. The padding here needs a connection
    // number of at most four digits.
    const std::string memNo = std::string(4 - slot.size(), '0') + slot + "001";
    NewOrder(*store);
    EXPECT_EQ(StoreFailure(*store), "<stored>");
    EXPECT_EQ(s.Scalar("select docno from sorder"), memNo);
    EXPECT_EQ(LastNo(), "7");
    EXPECT_EQ(gf().AutoMemNo, 2);
    ASSERT_EQ(gf().AutoGenData->size(), 1u);

    TEVAL ev{TEvalServices{gf(), s.dbm.get(), s.store.get()}};
    Begin();
    // Posting draws the real number, replaces the memory number in the stored row and records it
    // in the entry's Value. It runs in a transaction that the caller opens and commits.
    for (const auto& rec : *gf().AutoGenData) ev.AutoGenPost(*rec, *s.store);
    Commit();
    EXPECT_EQ(s.Scalar("select docno from sorder"), "INV/0007");
    EXPECT_EQ(gf().AutoGenData->front()->Value, "INV/0007");
    EXPECT_EQ(LastNo("sequenceid = 1"), "8");
}

TEST_F(AutoGenPg, ADeferredDynamicPrefixGetsItsFirstNumberWhenTheSaveEnds) {
    s.Exec(Counter(1, "", "numbering", "T", 1, 2));
    gf().PostAutoGen = true;
    gf().AutoMemNo = 5;
    NewOrder(*store);
    store->SubmitValue("numbering", 1, ":branch,100,5", "", 0, 0, 0);
    store->SubmitValue("branch", 1, "NORTH", "", 0, 0, 0);
    EXPECT_EQ(StoreFailure(*store), "<stored>");
    EXPECT_THAT(s.Scalar("select docno from sorder"), ::testing::EndsWith("005"));
    EXPECT_EQ(s.Scalar("select count(*) from sequence"), "1");  // made when the number is drawn
    ASSERT_EQ(gf().AutoGenData->size(), 1u);
    // The queued entry holds the rule without its colon but with the field, first number and
    // digits, which is all the later draw needs to create the counter.
    EXPECT_EQ(gf().AutoGenData->front()->PrefixField, "branch,100,5");

    TEVAL ev{TEvalServices{gf(), s.dbm.get(), s.store.get()}};
    Begin();
    ev.AutoGenPost(*gf().AutoGenData->front(), *s.store);
    Commit();
    EXPECT_EQ(s.Scalar("select docno from sorder"), "NORTH00100");
    // The new counter gave 100 when the entry was posted and now holds 101.
    EXPECT_EQ(LastNo("prefix = 'NORTH'"), "101");
}

TEST_F(AutoGenPg, TheFastImportDrawsAtOnceWhateverTheSessionDefers) {
    s.Exec(Counter(1, "INV/", "", "T", 7, 4));
    gf().PostAutoGen = true;
    store->ForKestoImport = true;
    Begin();
    EXPECT_EQ(store->GetLastNo("docno", false), "INV/0007");
    Commit();
    EXPECT_EQ(LastNo(), "8");
    // The import bypasses the deferral for its own draw, but the session's setting must survive
    // it, and no entry may be left queued.
    EXPECT_TRUE(gf().PostAutoGen);
    EXPECT_FALSE(gf().AutoGenData && !gf().AutoGenData->empty());
}

// An interactive session keeps the field lists in files and reads them from there; a
// service reads the table every time and writes nothing.
TEST_F(AutoGenPg, OnlyAnInteractiveSessionKeepsTheFieldListsInCacheFiles) {
    const std::filesystem::path folder = std::filesystem::path(gf().StartPath) / "Structures" / "proj";
    for (const bool service : {true, false}) {
        // Files left by an earlier pass or test would make the existence check below meaningless.
        std::filesystem::remove_all(folder);
        gf().IsService = service;
        s.Exec("delete from sequence");
        s.Exec(Counter(1, "ÄB/", "", "T", 7, 4));
        s.Exec(Counter(2, "", "numbering", "F", 7, 4));
        NewStore(session, *sd)->LoadAutoGenFields();
        EXPECT_EQ(std::filesystem::exists(folder / "sorder.pfx"), !service);
        // With the table emptied, a second store can get entries from the files alone. The service
        // therefore finds none, while the interactive session still finds both.
        s.Exec("delete from sequence");
        auto later = NewStore(session, *sd);
        later->LoadAutoGenFields();
        if (service) {
            EXPECT_EQ(later->AutogenFields.Count(), 0);
            continue;
        }
        // ASCII letters in the prefix come back in lower case, while Ä is unchanged. The blank
        // line for the second counter must stay, because entries in the lists belong together by
        // position.
        EXPECT_EQ(s.dir.read("Structures/proj/sorder.pfx"), "Äb/\r\n\r\n");  // UTF-8, one entry a line
        EXPECT_EQ(s.dir.read("Structures/proj/sorder.pff"), "\r\nnumbering\r\n");
        EXPECT_EQ(later->AutogenFields.Items(), (std::vector<std::string>{"docno", "docno"}));
        EXPECT_EQ(later->Prefixes.Items(), (std::vector<std::string>{"Äb/", ""}));
        EXPECT_EQ(later->PrefixFields.Items(), (std::vector<std::string>{"", "numbering"}));
        EXPECT_EQ(later->Autogentransid.Items(), (std::vector<std::string>{"sorder", "sorder"}));
    }
}

TEST_F(AutoGenPg, SessionsDrawingAtOnceNeverShareANumber) {
    constexpr int kThreads = 4, kDraws = 25;
    struct Case {
        const char* name;
        std::string counter;
        std::function<void(TStoreData&)> prepare;
        std::string lastno;
    };
    // Every case makes 100 draws from a start of 1, so the counter must end at 101. The prepare
    // functions run in several threads at once, which is fine as they capture nothing and change
    // just the store they are given.
    const Case cases[] = {
        {"fixed prefix", Counter(1, "INV/", "", "T", 1, 4), [](TStoreData&) {}, "101"},
        {"fixed prefix, drawn as the fast import draws", Counter(1, "INV/", "", "T", 1, 4),
         [](TStoreData& st) { st.ForKestoImport = true; }, "101"},
        {"dynamic prefix", Counter(1, "", "numbering", "T", 1, 4),
         [](TStoreData& st) {
             // No counter for NORTH exists when the threads start, so this case also races its
             // creation. The shared counter stays at 1, and max(lastno) below therefore reads the
             // new row.
             st.SubmitValue("numbering", 1, ":branch,1,4", "", 0, 0, 0);
             st.SubmitValue("branch", 1, "NORTH", "", 0, 0, 0);
         },
         "101"},
    };
    for (const Case& c : cases) {
        s.Exec("delete from sequence");
        s.Exec(c.counter);
        const std::vector<std::string> numbers = Race(kThreads, kDraws, c.prepare);
        const std::set<std::string> distinct(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers.size(), std::size_t(kThreads * kDraws)) << c.name;
        // Equal sizes mean no number was given twice. The total is checked separately, because a
        // thread that stopped early would leave fewer numbers that could still all differ.
        EXPECT_EQ(distinct.size(), numbers.size()) << c.name;
        EXPECT_EQ(distinct.count(""), 0u) << c.name;
        EXPECT_EQ(s.Scalar("select max(lastno) from sequence"), c.lastno) << c.name;
    }
}

}  // namespace
}  // namespace kv
