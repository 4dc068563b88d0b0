/*
 * Posts the lines of a sales order through map definitions into balance tables on PostgreSQL and
 * checks the rows that come out. A test typically loads a definition with Order, sets the present
 * and the stored lines with Fill and calls Post, which gathers the postings in Submit and carries
 * them out in DoUpdate. With ForKestoImport set, DoUpdate leaves the target rows alone and puts
 * statements into DataQryStr, which the test then runs itself. The tests of locking run such
 * statements, or a direct posting, against a second connection that holds a transaction open.
 */
#include <atomic>
#include <chrono>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "structstore/KvProviderSession.h"
#include "support/LockWait.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uMDMap.h"
#include "transaction/uStructDef.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Rows = std::vector<std::vector<std::string>>;

constexpr int kLines = 2;  // the grid frame of the sales order

// Quantities added to the item's balance row, which is created when missing.
constexpr char kAppendingMap[] =
    "{mdmap\ntransid=sorder\nsourceframe=2\ntablename=itembal\nappend=true\n@item=item\n+balqty=qty";

// Values are texts, as SetFieldValue takes them. The rate can be left out; the tests that need a
// numeric key column take the key from it.
struct Line {
    std::string item, qty, rate = "";
};

// A PostgreSQL project with the sales order's tables, a detail table that records
// cancelling, and the item balance table the maps post into.
struct MapSession : test::StoreSession {
    // The members below are ready before this body runs, so the map already exists when the tables
    // are created; it meets them only at LoadDef and later.
    MapSession() : StoreSession(test::Server::PostgreSQL) {
        gf.IsService = true;
        Exec(test::kSorderTables);
        Exec("alter table sorderdtl add cancel varchar(1);"
             "create table kvschema (schemaname varchar(30), transid varchar(30));"
             "create table itembal (itembalid numeric(16), item varchar(30), balqty numeric(12,3),"
             " maxqty numeric(12,3), minqty numeric(12,3), lines numeric(6), mstatus varchar(1))");
    }

    // The order of the fixture (or the plain order with `script` as its script lines),
    // its maps loaded and bound to it.
    std::unique_ptr<TStructDef> Order(const std::string& fixture, const std::string& script = "") {
        // The temporary document lives until the other overload has returned, so it is there for
        // the whole of the loading.
        return Order(*test::StructFixture(fixture), script);
    }
    std::unique_ptr<TStructDef> Order(const pugi::xml_document& doc, const std::string& script = "") {
        auto sd = std::make_unique<TStructDef>(session, "", "", "", &doc);
        // The script lines have to be in place before LoadDef, which reads the {mdmap sections
        // from them besides the map elements of the document.
        sd->ExprSetList.SetText(script);
        map.LoadDef(*sd);
        // Both callbacks hold a plain pointer to the order, so the caller has to keep the returned
        // object for as long as the map posts. Another call of Order binds the map to the new one.
        map.GetFieldData = [p = sd.get()](const std::string& n, int r, pFieldData d) { p->GetFieldData(n, r, d); };
        map.GetRowCount = [p = sd.get()](int frame) { return p->GetRowCount(frame); };
        return sd;
    }

    // Lines of the transaction now; `stored` are its lines as last saved (none: new).
    void Fill(TStructDef& sd, const std::vector<Line>& now, const std::vector<Line>& stored = {}) {
        // Rows of an earlier Fill are dropped, so one loaded order can serve several transactions
        // in a test.
        sd.ClearList();
        sd.NewTrans = stored.empty();
        map.NewTrans = sd.NewTrans;
        // While Loading is set, a stored line is entered with the same value as current and as
        // old. The second pass changes the current values and the stored ones remain for
        // comparison, so 5 over a stored 2 posts 3. Rows beyond the end of the present lines stay
        // as loaded, which is why the deletions pass an empty list.
        sd.Loading = true;
        for (size_t i = 0; i < stored.size(); ++i) SetLine(sd, int(i) + 1, stored[i], stored[i]);
        sd.Loading = false;
        for (size_t i = 0; i < now.size(); ++i) SetLine(sd, int(i) + 1, now[i], {});
    }

    void SetLine(TStructDef& sd, int row, const Line& l, const Line& old) {
        sd.SetFieldValue("item", row, l.item, old.item, 0, 0, 200 + row);
        sd.SetFieldValue("qty", row, l.qty, old.qty, 0, 0, 200 + row);
        sd.SetFieldValue("rate", row, l.rate, old.rate, 0, 0, 200 + row);
    }

    // Submit collects the postings in the map's datalist and DoUpdate works through that list and
    // empties it, so they have to run in this order. With Delete the stored values are taken back.
    void Post(TStructDef& sd, bool Delete = false) {
        map.Submit(sd.Transid, Delete);
        map.DoUpdate();
    }

    // The values come back as texts with the scale of their column, hence 15.000 for a quantity
    // but 3 for lines. The item is put between the quotes as it stands, so it must not contain
    // one.
    Rows Balance(const std::string& item) const {
        return pg->Rows("select balqty, maxqty, minqty, lines from itembal where item='" + item + "'");
    }

    // The order counts here: session is built on gf, and both gf and map need the dbm and store
    // that the base class has already set up.
    TGeneralFunctions& gf = *dbm->gf;
    TStructSession session{gf, {}};
    TMDMap map{*store};
};

// A connection of its own, as another worker's or user's session.
struct OtherSession {
    std::unique_ptr<db::Connection> c = db::CreateConnection(db::Backend::PostgreSQL);
    explicit OtherSession(const test::PgTestDatabase& db) {
        const auto& s = test::Servers();
        c->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, db.name(), "", 10});
    }
    // No transaction is started here. RunOverlapping opens one around the call, and the other
    // callers run the statements without one.
    void Run(const TStringList& statements) {
        for (const std::string& sql : statements.Items()) c->Execute(sql);
    }
};

// Two workers' scripts at once: the second starts while the first holds its
// transaction open, so it has to wait for what the first locked.
void RunOverlapping(const test::PgTestDatabase& db, OtherSession& a, const TStringList& first, OtherSession& b,
                    const TStringList& second) {
    // The first script runs but is not committed, so its row locks are held while the second one
    // starts.
    a.c->StartTransaction();
    a.Run(first);
    b.c->StartTransaction();
    // The second script needs a thread of its own because it blocks until the first commits, and
    // that commit is made by this thread.
    auto late = std::async(std::launch::async, [&] {
        b.Run(second);
        b.c->Commit();
    });
    // The callback tells whether the second script has already ended, so the wait need not go on
    // when no lock held it up.
    test::AwaitLockWait(db, [&late] { return late.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    a.c->Commit();
    // Waits for the second commit and raises here whatever went wrong in the thread.
    late.get();
}

TEST(TMDMap, ElementsSharingAKeyMergeAndAFaultyElementIsSkippedWithATrace) {
    MapSession s;
    // This must be set before Order, because the name _CurrDecimal in the script is replaced by
    // its value during loading; it appears as the 2 in the decs of the third map.
    s.gf._CurrDecimal = 2;
    auto sd = s.Order("sorder_mdmap",
                      "{mdmap\ntransid=sorder\nsourceframe=2\ntablename=itembal\n@item=item\n+balqty=qty,_CurrDecimal\n"
                      "{other section\nx=y");
    const std::vector<pDef> defs = s.map.GetDefList();
    ASSERT_EQ(defs.size(), 3u);
    const TDef& merged = *defs[0];
    EXPECT_EQ(merged.Transid, "sorder");
    EXPECT_EQ(merged.Table, "itembal");
    EXPECT_EQ(merged.SourceFrame, kLines);
    // The sign before a column says what is done with it: @ is a key, + adds, > keeps the highest
    // value and < the lowest. The lists target, source and decs run in parallel, and TargetTypes
    // has one letter for each entry.
    EXPECT_THAT(merged.target.Items(), ElementsAre("@item", "+balqty", ">maxqty", "+lines"));
    EXPECT_THAT(merged.source.Items(), ElementsAre("item", "qty", "qty", "__autoinc"));
    EXPECT_THAT(merged.decs.Items(), ElementsAre("3", "3", "3", "0"));
    EXPECT_EQ(merged.TargetTypes, "cnnn");
    EXPECT_THAT(defs[1]->target.Items(), ElementsAre("@item", "<minqty"));
    EXPECT_EQ(defs[1]->TargetTypes, "cn");
    // The script's map comes after the two of the document. The next { ends its section, so x=y
    // does not become a third target.
    EXPECT_THAT(defs[2]->decs.Items(), ElementsAre("0", "2"));
    EXPECT_THAT(s.Trace(), HasSubstr("LoadDef - DetailField of MdMap does not exist"));
}

TEST(TMDMap, AFaultyLineInTheStructuresScriptReachesTheCaller) {
    MapSession s;
    try {
        s.Order("sorder", "{mdmap\ntransid=sorder\nnonsense");
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        // A faulty map element is only traced, but a script line that is not of the form
        // name=value raises out of LoadDef, with the line joined to the message.
        EXPECT_EQ(e.Message(), "Improper Map definitionnonsense");
    }
}

TEST(TMDMap, TwoRowsForOneItemPostOneUpdateAndAMissingRowIsNotCreated) {
    MapSession s;
    s.Exec("insert into itembal (item, balqty, maxqty, minqty, lines) values ('pen', 10, 1, 3, 1)");
    auto sd = s.Order("sorder_mdmap");
    s.Fill(*sd, {{"pen", "2"}, {"pen", "3"}, {"ink", "1"}});
    s.Post(*sd);
    // The two pen lines give 10+2+3=15, a highest of 3 over the former 1, a lowest of 2 under the
    // former 3, and 1+2=3 lines. The ink line has no row, and this map does not append.
    EXPECT_EQ(s.Balance("pen"), (Rows{{"15.000", "3.000", "2.000", "3"}}));
    EXPECT_EQ(s.pg->Scalar("select count(*) from itembal"), "1");
    const std::string trace = s.Trace();
    const std::string posting = "Select * from itembal where item='pen'";
    // The first and the last place of the select are the same when it was traced once, which shows
    // that the two lines were combined before the row was read.
    EXPECT_EQ(trace.find(posting), trace.rfind(posting));
    EXPECT_TRUE(s.map.datalist.empty());
}

TEST(TMDMap, ResavingMovesTheValueOfAChangedKeyAndDeletingReversesEveryRow) {
    MapSession s;
    s.Exec("insert into itembal (item, balqty, lines) values ('pen', 15, 3), ('ink', 0, 0)");
    auto sd = s.Order("sorder_mdmap");
    // The first line is unchanged and posts nothing. The second moves from pen to ink, so pen
    // loses 3 and one line, giving 12 and 2, and ink gains both.
    s.Fill(*sd, {{"pen", "2"}, {"ink", "3"}}, {{"pen", "2"}, {"pen", "3"}});
    s.Post(*sd);
    EXPECT_EQ(s.pg->Rows("select item, balqty, lines from itembal order by item"),
              (Rows{{"ink", "3.000", "1"}, {"pen", "12.000", "2"}}));

    // The lines are stored ones with nothing entered over them, so the deletion takes back 2 from
    // pen and 3 from ink and one line from each.
    s.Fill(*sd, {}, {{"pen", "2"}, {"ink", "3"}});
    s.Post(*sd, true);
    EXPECT_EQ(s.pg->Rows("select item, balqty, lines from itembal order by item"),
              (Rows{{"ink", "0.000", "0"}, {"pen", "10.000", "1"}}));
}

TEST(TMDMap, TheControlFieldGatesEachRowAndSwitchingItOffTakesThePostingBack) {
    struct Case {
        std::string storedControl, control, storedQty, qty, balance;
    };
    // With the control on, a row posts its current value less what was posted before. From F to T
    // with 4 stored and 5 now, the 4 was never posted, so the balance goes from 10 to 15 and not
    // to 11.
    const Case cases[] = {
        {"", "T", "", "4", "14.000"},    // new and on: the whole value
        {"T", "F", "4", "4", "6.000"},   // switched off: the earlier posting goes
        {"F", "T", "4", "5", "15.000"},  // switched on: the whole current value
        {"F", "F", "4", "5", "10.000"},  // off before and now: nothing
        {"T", "T", "2", "5", "13.000"},  // on and changed: the difference
    };
    MapSession s;
    auto sd = s.Order("sorder", "{mdmap\ntransid=sorder\nsourceframe=2\ntablename=itembal\ncontrolfield=status\n"
                                "@item=item\n+balqty=qty");
    for (const Case& c : cases) {
        s.Exec("delete from itembal; insert into itembal (item, balqty) values ('pen', 10)");
        if (c.storedControl.empty()) {
            s.Fill(*sd, {{"pen", c.qty}});
        } else {
            s.Fill(*sd, {{"pen", c.qty}}, {{"pen", c.storedQty}});
            // Fill knows only the fields of the lines, so the stored status is loaded here in the
            // same way, as current and as old value. The present status follows after Loading is
            // off, or the map would see no change.
            sd->Loading = true;
            sd->SetFieldValue("status", 1, c.storedControl, c.storedControl, 0, 0, 0);
            sd->Loading = false;
        }
        sd->SetFieldValue("status", 1, c.control, "", 0, 0, 0);
        s.Post(*sd);
        EXPECT_EQ(s.pg->Scalar("select balqty from itembal"), c.balance)
            << c.storedControl << " -> " << c.control;
    }
}

TEST(TMDMap, AnApprovalBoundMapPostsTheWholeValuesOnlyWhenItsDecisionIsTaken) {
    MapSession s;
    s.Exec("insert into itembal (item, balqty) values ('pen', 10)");
    auto doc = test::StructFixture("sorder");
    pugi::xml_node map = doc->document_element().append_child("mdmap1");
    map.append_attribute("cat") = "mdmap";
    // This code binds the map to the approval. The lines below are those of a script section, held
    // in one element each.
    map.append_child("a17").text() = "True";
    pugi::xml_node lines = map.append_child("a15");
    for (const char* line : {"transid=sorder", "sourceframe=2", "tablename=itembal", "@item=item", "+balqty=qty"})
        lines.append_child("l").text() = line;
    auto sd = s.Order(*doc);
    s.map.HasWorkFlow = true;
    // The change is from 2 to 5, but the approval must post the whole 5 and not the difference of
    // 3, because the save before it posted nothing.
    s.Fill(*sd, {{"pen", "5"}}, {{"pen", "2"}});
    s.Post(*sd);
    s.map.WorkFlow = "reject";
    s.map.SubmitOnApprove("sorder", false);
    s.map.DoUpdate();
    EXPECT_EQ(s.pg->Scalar("select balqty from itembal"), "10.000") << "a plain save and a rejection post nothing";
    s.map.WorkFlow = "approve";
    s.map.SubmitOnApprove("sorder", false);
    s.map.DoUpdate();
    EXPECT_EQ(s.pg->Scalar("select balqty from itembal"), "15.000");
}

// The direct and the SQL-text mode must leave the same target rows.
void PostIn(MapSession& s, TStructDef& sd, bool text, bool Delete = false) {
    // The mode is set on each call, so a direct posting after a text one does not inherit it. In
    // text mode the target changes only when the statements are run below.
    s.map.ForKestoImport = text;
    s.Post(sd, Delete);
    if (text)
        for (const std::string& sql : s.map.DataQryStr.Items()) s.Exec(sql);
}

TEST(TMDMap, RemovingTheLowestValueRecomputesItFromTheDetailRowsThatAreNotCancelled) {
    MapSession s;
    auto sd = s.Order("sorder", "{mdmap\ntransid=sorder\nsourceframe=2\ntablename=itembal\n@item=item\n<minqty=qty");
    // These rows are written straight to the detail table, where a new lowest value is looked up.
    // Were the cancelled one counted, the answer would be 1 instead of 5.
    s.Exec("insert into sorderdtl (item, qty, cancel) values ('pen', 5, 'F'), ('pen', 1, 'T')");
    for (const bool text : {false, true}) {
        s.Exec("delete from itembal; insert into itembal (item, minqty) values ('pen', 2)");
        // Taking away 7 cannot affect a lowest value of 2, so that stays. Taking away 2 removes
        // the lowest itself, which cannot be undone by arithmetic, so the remaining detail rows
        // have to be read.
        s.Fill(*sd, {}, {{"pen", "7"}});
        PostIn(s, *sd, text, true);
        EXPECT_EQ(s.pg->Scalar("select minqty from itembal"), "2.000") << "a row above the lowest";
        s.Fill(*sd, {}, {{"pen", "2"}});
        PostIn(s, *sd, text, true);
        EXPECT_EQ(s.pg->Scalar("select minqty from itembal"), "5.000") << (text ? "SQL text" : "direct");
    }
}

TEST(TMDMap, AnAppendingMapCreatesTheMissingRowWithZeroAmountsAndItsKey) {
    MapSession s;
    auto sd = s.Order("sorder", kAppendingMap);
    for (const bool text : {false, true}) {
        s.Exec("delete from itembal");
        s.Fill(*sd, {{"new", "4"}});
        PostIn(s, *sd, text);
        // The numeric columns that the map does not name, itembalid among them, start at 0, while
        // the text column mstatus stays null; PostgreSQL shows that as t.
        EXPECT_EQ(s.pg->Rows("select itembalid, item, balqty, maxqty, lines, mstatus is null from itembal"),
                  (Rows{{"0", "new", "4.000", "0.000", "0", "t"}}))
            << (text ? "SQL text" : "direct");
    }
}

// A created row holds the first values; a highest below zero stays at the zero the row
// starts with, in both modes.
TEST(TMDMap, BothModesAgreeOnHighestLowestAndSumForANewAndAnExistingRow) {
    MapSession s;
    // The added lines have no {mdmap of their own, so they extend the section that kAppendingMap
    // opens and all three targets share its key.
    auto sd = s.Order("sorder", std::string(kAppendingMap) + "\n>maxqty=qty\n<minqty=qty");
    struct Case {
        const char* name;
        // Holds balqty, maxqty and minqty as SQL text, and lines is set to 0 behind them. For "10,
        // 5, 5" and the quantities 3 and 8 the row becomes 21, 8 and 3.
        const char* existing;  // values of the row before, or nullptr
        std::vector<Line> lines;
        Rows balance;
    } cases[] = {
        {"new row", nullptr, {{"pen", "4"}, {"pen", "6"}}, {{"10.000", "6.000", "4.000", "0"}}},
        {"new row, below zero", nullptr, {{"pen", "-2"}}, {{"-2.000", "0.000", "-2.000", "0"}}},
        {"existing row", "10, 5, 5", {{"pen", "3"}, {"pen", "8"}}, {{"21.000", "8.000", "3.000", "0"}}},
    };
    for (const Case& c : cases)
        for (const bool text : {false, true}) {
            s.Exec("delete from itembal");
            if (c.existing)
                s.Exec(std::string("insert into itembal (item, balqty, maxqty, minqty, lines) values ('pen', ") +
                       c.existing + ", 0)");
            s.Fill(*sd, c.lines);
            PostIn(s, *sd, text);
            EXPECT_EQ(s.Balance("pen"), c.balance) << c.name << (text ? ", SQL text" : ", direct");
        }
}

TEST(TMDMap, TreePostingsRollUpOnceToEveryListedAncestor) {
    MapSession s;
    s.Exec("create table acc (accid numeric(16), amt numeric(12,2), mparent1 numeric(16), mparent2 numeric(16),"
           " mparent3 numeric(16));"
           "insert into acc values (1, 0, 0, 0, 0), (2, 0, 1, 0, 0), (3, 0, 2, 1, 0),"
           " (4, 0, 4, 2, 2),"  // lists itself and one ancestor twice
           " (5, 0, 3, 2, 1)");  // ancestors up to the table's last column
    // The rate supplies the account number: 1 goes to account 5, 10 to account 3 and 100 to
    // account 4.
    auto sd = s.Order("sorder",
                      "{mdmap\ntransid=sorder\nsourceframe=2\ntablename=acc\ntreeupdate=true\n@accid=rate\n+amt=qty");
    s.Fill(*sd, {{"a", "1", "5"}, {"b", "10", "3"}, {"c", "100", "4"}});
    s.Post(*sd);
    // Account 2 is listed by all three and gets 1+10+100=111, the 100 once although account 4
    // names it twice. Account 1 gets 1+10=11 and not the 100: it is the parent of 2, but 4 does
    // not list it. A 0 in a parent column stands for no ancestor.
    EXPECT_EQ(s.pg->Rows("select accid, amt from acc order by accid"),
              (Rows{{"1", "11.00"}, {"2", "111.00"}, {"3", "11.00"}, {"4", "100.00"}, {"5", "1.00"}}));
}

TEST(TMDMap, ScriptStatementsOfTwoTransactionsAddUpInEitherOrderAndAcrossSessions) {
    MapSession s;
    auto sd = s.Order("sorder_mdmap");
    s.map.ForKestoImport = true;
    s.Exec("insert into itembal (item, balqty, maxqty, minqty, lines) values ('pen', 10, 4, 3, 1)");
    s.Fill(*sd, {{"pen", "2"}, {"pen", "3"}});
    s.Post(*sd);
    // A copy is kept because the next Post fills DataQryStr anew.
    const TStringList first = s.map.DataQryStr;
    // The statement works on what the row holds when it runs, not on values read while the script
    // was made. That is what lets two scripts made from the same state add up.
    EXPECT_THAT(first.Items(),
                ElementsAre("update itembal set balqty=coalesce(balqty,0)+5.000,maxqty=case when maxqty is null or "
                            "maxqty<3 then 3 else maxqty end,lines=coalesce(lines,0)+2,minqty=case when minqty is null "
                            "or minqty>2 then 2 else minqty end where item='pen'"));
    s.Fill(*sd, {{"pen", "7"}});
    s.Post(*sd);
    const TStringList second = s.map.DataQryStr;
    EXPECT_EQ(s.pg->Scalar("select balqty from itembal"), "10.000") << "nothing is written in SQL-text mode";

    OtherSession a(*s.pg), b(*s.pg);
    RunOverlapping(*s.pg, a, first, b, second);
    // The second script adds 7 and one line, so the row ends at 10+5+7=22 with 1+2+1=4 lines. The
    // highest is 7 and the lowest 2, whichever script comes first.
    EXPECT_EQ(s.Balance("pen"), (Rows{{"22.000", "7.000", "2.000", "4"}}));

    s.Exec("update itembal set balqty = 10, maxqty = 4, minqty = 3, lines = 1");
    b.Run(second);
    a.Run(first);
    EXPECT_EQ(s.Balance("pen"), (Rows{{"22.000", "7.000", "2.000", "4"}}));
}

TEST(TMDMap, TwoScriptsThatAppendTheSameMissingRowCreateItOnce) {
    MapSession s;
    auto sd = s.Order("sorder", kAppendingMap);
    s.map.ForKestoImport = true;
    s.Fill(*sd, {{"new", "4"}});
    s.Post(*sd);
    // Both scripts are made while the row is missing, so neither can count on the other to create
    // it. The one that waits must find the row the first has created and add its 6 to the 4.
    const TStringList first = s.map.DataQryStr;
    s.Fill(*sd, {{"new", "6"}});
    s.Post(*sd);
    const TStringList second = s.map.DataQryStr;

    OtherSession a(*s.pg), b(*s.pg);
    RunOverlapping(*s.pg, a, first, b, second);
    EXPECT_EQ(s.pg->Rows("select item, balqty from itembal"), (Rows{{"new", "10.000"}}));
}

TEST(TMDMap, ADirectPostingWaitsForALockedTargetRowAndRollsBackWhole) {
    MapSession s;
    s.Exec("insert into itembal (item, balqty, lines) values ('pen', 10, 0), ('ink', 10, 0)");
    auto sd = s.Order("sorder_mdmap");
    OtherSession other(*s.pg);
    other.c->StartTransaction();
    // The new balance is not committed yet, so the row is locked and other sessions still see 10.
    other.c->Execute("update itembal set balqty = 100 where item = 'pen'");
    std::atomic<bool> posted = false;
    // The commit has to come from another thread, since this one is held up inside Post. The flag
    // ends the wait should the posting finish without meeting the lock.
    auto release = std::async(std::launch::async, [&] {
        test::AwaitLockWait(*s.pg, [&posted] { return posted.load(); });
        other.c->Commit();
    });
    s.Fill(*sd, {{"pen", "2"}});
    s.Post(*sd);
    posted = true;
    release.get();
    // The balance is 100+2, so the posting has used the value committed while it waited; the value
    // seen before would have given 12.
    EXPECT_EQ(s.pg->Scalar("select balqty from itembal where item='pen'"), "102.000");

    // Both postings are made inside the project's transaction, so the rollback takes back ink and
    // pen together. The one line of pen is left from the first posting.
    s.dbm->StartTransaction("proj");
    s.Fill(*sd, {{"ink", "1"}, {"pen", "1"}});
    s.Post(*sd);
    s.dbm->RollBack("proj");
    EXPECT_EQ(s.pg->Rows("select item, balqty, lines from itembal order by item"),
              (Rows{{"ink", "10.000", "0"}, {"pen", "102.000", "1"}}));
}

TEST(TMDMap, KeyValuesReachSqlOnlyAsCheckedLiterals) {
    MapSession s;
    s.Exec("insert into itembal (itembalid, item, balqty) values (1, 'pen', 10)");
    auto sd = s.Order("sorder", "{mdmap\ntransid=sorder\nsourceframe=2\ntablename=itembal\n@itembalid=rate\n"
                                "+balqty=qty\n{mdmap\ntransid=sorder\nsourceframe=2\ntablename=itembal\n@item=item\n"
                                "+balqty=qty");
    s.Fill(*sd, {{"x' or 'a'='a", "5", "1 or 1=1"}});
    // The rate is the key of a numeric column here, so a text that is no number is refused in
    // Submit, before any statement is made.
    EXPECT_THROW(s.map.Submit("sorder", false), EConvertError);
    // Drops what Submit may have gathered before it raised, so that the next Post starts with an
    // empty list.
    s.map.ClearDataList();

    s.Fill(*sd, {{"x' or 'a'='a", "5", ""}});
    s.Post(*sd);
    // With the rate empty the first map finds no row. The second must treat the whole item text as
    // one value, which matches no item; if its quote ended the literal, the condition would hold
    // for the pen row and the balance would be 15.
    EXPECT_EQ(s.pg->Scalar("select balqty from itembal"), "10.000");
}

TEST(TMDMap, AFailedUpdateLeavesNoPostingForTheNextTransaction) {
    MapSession s;
    auto sd = s.Order("sorder", kAppendingMap);
    s.map.ForKestoImport = true;
    s.Fill(*sd, {{"pen", "4"}});
    // Submit and DoUpdate are called apart here, so that the posting is already gathered when the
    // table is renamed and the failure falls in DoUpdate.
    s.map.Submit("sorder", false);
    s.Exec("alter table itembal rename to itembal_away");
    EXPECT_THROW(s.map.DoUpdate(), Exception);
    s.Exec("alter table itembal_away rename to itembal");
    s.Fill(*sd, {{"ink", "1"}});
    s.Post(*sd);
    // The postings of the failed update must be gone although it never finished, or the pen line
    // would be posted with the next transaction.
    for (const std::string& sql : s.map.DataQryStr.Items()) EXPECT_THAT(sql, ::testing::Not(HasSubstr("pen")));
    // An empty list would pass the loop above without a check, so the ink posting has to be there.
    EXPECT_FALSE(s.map.DataQryStr.Items().empty());
}

}  // namespace
}  // namespace kv
