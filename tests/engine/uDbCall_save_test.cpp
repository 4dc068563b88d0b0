// The engine's save pipeline on a PostgreSQL project (the transaction guard, two sessions
// saving one unique value or through two forms of one table, and an empty optional text
// also on MariaDB): its stages in order, a failed validation, the after-save status and
// the display field, trimmed grid rows, detail rows and expression sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "support/LockWait.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DbCallSave : public ::testing::Test, public test::EngineProject {
protected:
    // Fills the header and one grid row per quantity, but leaves the transaction and the save to
    // the caller, so a test can also use it for saves that are meant to fail.
    void SubmitOrder(TDbCall& e, const std::string& ordno, const std::vector<std::string>& qtys) {
        e.SubmitValue("ordno", ordno, "", 0, 0, 0);
        for (const std::string& qty : qtys) e.SubmitValue("ordqty", qty, "", 0, 0, 0);
    }
    // Saves one order in a transaction of its own and answers its record id.
    TRecordId StoredOrder(const std::string& ordno, const std::vector<std::string>& qtys) {
        // The engine is gone when the id is returned, so a test that goes on with the record has
        // to load it into another one.
        auto e = Engine("ord");
        SubmitOrder(*e, ordno, qtys);
        Begin();
        EXPECT_EQ(e->ValidateAndSave(), "");
        Commit();
        return e->LastSavedId;
    }
};

TEST_F(DbCallSave, TheStagesRunInOrderAroundTheStore) {
    // The "after" action stands first in the definition on purpose: the order checked below must
    // come from the stages of the save, not from the order of the elements.
    Save("ord", "<actions>" + test::ScriptAction("after", "After save transaction", {test::Mark("after")}) +
                    test::ScriptAction("before", "before save transaction", {test::Mark("before")}) + "</actions>");
    auto e = Engine("ord");
    // Two more stages leave a trace of their own: {aftersave} posts a mark, and {onpostgenmap}
    // only sets v, which is read from the parser once the save is done.
    e->Struct->ExprSetList.SetText("{aftersave}\n" + test::Mark("aftersave") + "\n{onpostgenmap}\nv := {validated}");
    SubmitOrder(*e, "N1", {"2", "3"});
    Begin();
    EXPECT_EQ(e->ValidateAndSave(), "");
    Commit();

    EXPECT_EQ(e->Parser->GetVarValue("v"), "validated");
    ASSERT_THAT(Targets(), ElementsAre("before", "aftersave", "after"));
    // The record id exists only once the store has written the record. The "before" mark therefore
    // carries 0, and the two later marks carry the same new id, which is also LastSavedId.
    EXPECT_EQ(posts[0].PrimaryId, 0);  // before the store
    EXPECT_GT(posts[1].PrimaryId, 0);
    EXPECT_EQ(posts[2].PrimaryId, posts[1].PrimaryId);
    EXPECT_EQ(e->LastSavedId, posts[1].PrimaryId);
    EXPECT_EQ(e->Parser->GetVarValue("recordid"), IntToStr(e->LastSavedId));
    EXPECT_EQ(Scalar("select ordno from ord where ordid = " + IntToStr(e->LastSavedId)), "N1");
    EXPECT_EQ(Count("orddtl"), 2);
    // A successful save empties the values, so the engine is ready for the next transaction.
    EXPECT_TRUE(e->StoreData->FieldList.empty());
    EXPECT_TRUE(e->WorkFlowProcessed);
    // The texts are listed in the order in which the stages run, and a negative position for one
    // of them fails the test.
    EXPECT_THAT(TraceOrder({"Time elapsed for validate = ", "Time elapsed for insert/update = ",
                            "Time elapsed for Gen Map = ", "Time elapsed for MD Map = ", ">>Executing {aftersave}",
                            "Time elapsed for Save History = ", "Time elapsed for Save Attachment = ",
                            "Time elapsed for After Save WF Exec = ", "Time elapsed for Save = "}),
                ::testing::Each(::testing::Ge(0)));
}

TEST_F(DbCallSave, AFailedValidationStoresNothingAndDescribesTheTransaction) {
    Save("ord", "", "", "", test::Field("custcode", "Character", "To be entered", "<a9>True</a9>"));
    auto e = Engine("ord");
    // The property goes in as a field name and comes out as a description with that field's value:
    // "custcode" becomes "key field : custcode = C001".
    e->sqlpostkeyfld = "custcode";
    e->SubmitValue("custcode", "C001", "", 0, 0, 0);
    e->SubmitValue("ordqty", "4", "", 0, 0, 0);
    Begin();
    // A failed validation is answered as text and not raised. Committing afterwards is harmless
    // because the store has not been reached, which the empty table confirms.
    const std::string error = e->ValidateAndSave();
    Commit();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(e->ErrorStr, error);
    EXPECT_EQ(Count("ord"), 0);
    EXPECT_TRUE(e->StoreData->FieldList.empty());
    EXPECT_THAT(e->TransDetails, HasSubstr("custcode = C001"));
    EXPECT_EQ(e->sqlpostkeyfld, "key field : custcode = C001");
    ASSERT_GE(e->TLines.Count(), 3);
    // The first line names the form, the user and the site number and ends in 0; the submitted
    // values follow in later lines.
    EXPECT_EQ(e->TLines[0], "ord,admin," + IntToStr(dbm->gf->SiteNo) + ",0");
    EXPECT_THAT(e->TLines.Items(), ::testing::Contains("C001"));

    // With ErrorDisplay set, the description holds just the named items. The value is submitted
    // again because the failed save emptied the list, and its quote comes out doubled: O'Neil
    // becomes 'O''Neil'.
    e->ErrorDisplay = "TransId,custcode";
    e->SubmitValue("custcode", "O'Neil", "", 0, 0, 0);
    e->MakeDetailStr();
    EXPECT_EQ(e->TransDetails, ">>transid='ord', custcode='O''Neil'");
}

TEST_F(DbCallSave, TheAfterSaveStatusAndTheDisplayFieldShapeTheResult) {
    Save("ord");
    // A status starting with an underscore is returned without it, "T" gives an empty result, and
    // other text is raised. A display field gives that field's value, and it wins over the status
    // text when both are set: "_done" together with ordno gives "N1".
    struct Case {
        std::string script, result, raised;
    } cases[] = {
        {"aftersavestatus := {_done}", "done", ""},
        {"aftersavestatus := {T}", "", ""},
        {"aftersavestatus := {no}", "", "no"},
        {"displayfieldname := {ordno}", "N1", ""},
        {"aftersavestatus := {_done}\ndisplayfieldname := {ordno}", "N1", ""},
    };
    for (const Case& c : cases) {
        auto e = Engine("ord");
        e->Struct->ExprSetList.SetText("{aftersave}\n" + c.script);
        SubmitOrder(*e, "N1", {"1"});
        Begin();
        // When the save raises, nothing is assigned to result, so it stays empty and each case can
        // compare both texts.
        std::string result, raised;
        try {
            result = e->ValidateAndSave();
        } catch (const EDatabaseError& error) {
            raised = error.Message();
        }
        // Rolled back after success and failure alike, so that each case can use the order number
        // N1 again without meeting a duplicate.
        RollBack();
        EXPECT_EQ(result, c.result) << c.script;
        EXPECT_EQ(raised, c.raised) << c.script;
        // A raise keeps the values for the caller.
        EXPECT_EQ(e->StoreData->FieldList.empty(), c.raised.empty()) << c.script;
    }
    EXPECT_EQ(Count("ord"), 0);
}

TEST_F(DbCallSave, AScriptThatRaisesInAnEventActionReachesTheCallersRollBack) {
    // The script runs in the last stage, when the order is already written. The exception must
    // therefore get through to the caller, whose roll back takes the row away; its text keeps the
    // "@error*" mark.
    Save("ord", "<actions>" + test::ScriptAction("after", "After save transaction", {"y := {@error*boom}"}) +
                    "</actions>");
    auto e = Engine("ord");
    SubmitOrder(*e, "N1", {"1"});
    Begin();
    EXPECT_EQ(test::ErrorOf([&] { e->ValidateAndSave(); }), "@error*boom");
    RollBack();
    EXPECT_EQ(Count("ord"), 0);
}

class DbCallGuard : public ::testing::TestWithParam<test::Server>, public test::EngineProject {
protected:
    DbCallGuard() : EngineProject(GetParam()) {}
};

TEST_P(DbCallGuard, ASaveOutsideATransactionFailsExceptOnMySQLKinds) {
    Save("ord");
    auto e = Engine("ord");
    e->SubmitValue("ordno", "N1", "", 0, 0, 0);
    e->SubmitValue("ordqty", "1", "", 0, 0, 0);
    std::string result;
    // The returned text is caught by the lambda, because ErrorOf itself answers only the text of
    // an exception.
    const std::string error = test::ErrorOf([&] { result = e->ValidateAndSave(); });
    EXPECT_EQ(result, "");
    // PostgreSQL refuses the save by raising. On MariaDB the same call stores the order although
    // no transaction was started.
    if (GetParam() == test::Server::PostgreSQL) {
        EXPECT_EQ(error, "Database issue. Please resave the transaction.");
    } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(Count("ord"), 1);
    }
}

// Two sessions validate the same order number before either commits. The second save
// waits for the first one's lock, then finds its record and takes back what it wrote.
TEST_P(DbCallGuard, TheSecondOfTwoSavesOfOneUniqueValueFailsAndWritesNothing) {
    Save("ord");
    // A second session on the same project, with its own store and engine. Each session needs its
    // own transaction, or the two saves could not overlap.
    TDBManager otherDbm;
    otherDbm.gf->connectionname = "proj";
    otherDbm.ConnectToDatabase("proj");
    TKvProvider otherStore(&otherDbm);
    auto first = Engine("ord");
    auto second = std::make_unique<TDbCall>();
    second->kvprovider = &otherStore;
    second->Dbm = &otherDbm;
    second->Settransid("ord");
    for (auto* e : {first.get(), second.get()}) {
        e->SubmitValue("ordno", "U1", "", 0, 0, 0);
        e->SubmitValue("ordqty", e == first.get() ? "1" : "2", "", 0, 0, 0);
    }

    Begin();
    // Stored but not committed: the first session keeps its lock, and the second one cannot see
    // this order yet.
    EXPECT_EQ(first->ValidateAndSave(), "");
    std::atomic<bool> done = false;
    std::string refused;
    // The second save has to run on its own thread, since it blocks until the first session
    // commits. It rolls back before setting done, so nothing of it is left open.
    std::thread other([&] {
        otherDbm.StartTransaction("proj");
        refused = test::ErrorOf([&] { second->ValidateAndSave(); });
        otherDbm.RollBack("proj");
        done = true;
    });
    // Waits until the server reports a session waiting for a lock; done ends the wait early if the
    // second save returns without blocking.
    const bool waited = pg ? test::AwaitLockWait(*pg, [&] { return done.load(); })
                           : test::AwaitLockWait(*my, [&] { return done.load(); });
    // The commit must not come before the wait. The second save would otherwise find the order
    // while validating and be refused without the late check being used.
    Commit();
    other.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(refused, "Duplicate values are not allowed in ordno*");  // as validation words it
    EXPECT_EQ(Scalar("select count(*) from ord where ordno = 'U1'"), "1");
    // The single detail row is the first order's: the second save left neither a header nor a row
    // behind.
    EXPECT_EQ(Count("orddtl"), 1);
}

// Two forms whose header is the one table "twin", each with its own unique field, saved
// at once by two sessions: every save is stored or refused as a duplicate of its own form,
// none fails for waiting on the other; also while a slow insert trigger holds each save.
TEST_P(DbCallGuard, TwoFormsOnOneTableSavedAtOnceQueueAndNeverDeadlock) {
    Exec("create table twin (twinid numeric(16), acode varchar(20), bcode varchar(20))");
    for (const char* form : {"twa", "twb"}) {
        // The last letter of the form picks its column: "twa" checks acode and "twb" checks bcode,
        // so the two forms share the table but not the unique field.
        const std::string field = form[2] == 'a' ? "acode" : "bcode";
        pugi::xml_document doc;
        doc.load_string(("<root><" + std::string(form) + " cat=\"tstruct\"><a1>" + form + "</a1><a2>" + form +
                         "</a2></" + form + "><dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>twin</a5>"
                         "<a6>False</a6></dc1>" + test::Field(field, "Character", "To be entered") + "</root>")
                            .c_str());
        store->SetStructure("tstructs", form, form, doc, false);
    }
    TDBManager otherDbm;
    otherDbm.gf->connectionname = "proj";
    otherDbm.ConnectToDatabase("proj");
    TKvProvider otherStore(&otherDbm);
    // One form saved repeatedly over one session. Each instance is used by one thread, and its
    // counts are read only after that thread is joined, so they need no lock.
    struct Saver {
        TDBManager& dbm;
        TKvProvider& store;
        std::string form, field;
        std::string prefix;
        int stored = 0;
        std::vector<std::string> refusals;
        // Each value twice in a row: the first is stored, the second refused.
        void Run(int saves) {
            // The engine is reused for all passes. It is cleared at the start of each, since a
            // refused save may leave its values behind.
            TDbCall e;
            e.kvprovider = &store;
            e.Dbm = &dbm;
            e.Settransid(form);
            for (int i = 0; i < saves; ++i) {
                e.Clear();
                // The integer division gives each value to two passes: i = 0 and 1 both use
                // prefix0, i = 2 and 3 both use prefix1. Forty saves therefore use the values 0 to
                // 19.
                e.SubmitValue(field, prefix + std::to_string(i / 2), "", 0, 0, 0);
                dbm.StartTransaction("proj");
                std::string refused;
                const std::string error = test::ErrorOf([&] { refused = e.ValidateAndSave(); });
                // A failure may come back as returned text or as an exception. The two are joined,
                // so a deadlock or timeout is kept too and shows up as a refusal with the wrong
                // words.
                refused += error;
                if (refused.empty()) {
                    dbm.Commit("proj");
                    ++stored;
                } else {
                    dbm.RollBack("proj");
                    refusals.push_back(refused);
                }
            }
        }
    };
    // Must be even, so that each value gets its pair of saves and exactly half of them are stored.
    constexpr int kSaves = 40;
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "with a slow insert trigger" : "without a trigger");
        if (slow && pg) {
            // Each insert takes at least ten milliseconds, which makes the saves of the two
            // sessions overlap longer.
            Exec("create function slow_insert() returns trigger language plpgsql as"
                 " $$ begin perform pg_sleep(0.01); return new; end $$;"
                 "create trigger slow_insert before insert on twin for each row execute function slow_insert()");
        } else if (slow) {
            // A MariaDB trigger may not return a result set, so the sleep is assigned to a
            // variable.
            Exec("create trigger slow_insert before insert on twin for each row set @kv_slept = sleep(0.01)");
        }
        // The rows of the first round stay in the table. With the same prefix, the first save of
        // each value would now be a duplicate; "AS0" does not collide with "A0".
        const std::string round = slow ? "S" : "";
        Saver a{*dbm, *store, "twa", "acode", "A" + round, 0, {}};
        Saver b{otherDbm, otherStore, "twb", "bcode", "B" + round, 0, {}};
        std::thread other([&] { b.Run(kSaves); });
        a.Run(kSaves);
        other.join();
        for (const Saver* saver : {&a, &b}) {
            EXPECT_EQ(saver->stored, kSaves / 2) << saver->form;
            EXPECT_THAT(saver->refusals, ::testing::Each("Duplicate values are not allowed in " + saver->field + "*"))
                << saver->form;
        }
    }
    // Two savers store 20 rows in each of the two rounds: 2 x 2 x 20 = 80, which is 2 * kSaves.
    EXPECT_EQ(Count("twin"), 2 * kSaves);
    if (my) {  // the table's named lock ended with each save's transaction
        // is_used_lock answers null for a lock nobody holds, which coalesce turns into 'free'. The
        // name is built from the database and table, so it has to match the one the engine uses.
        EXPECT_EQ(Scalar("select coalesce(is_used_lock(concat('kv', md5(concat(database(), ':', 'kv_unique:twin')))),"
                         " 'free')"),
                  "free");
    }
}

// A record inserted without the optional text keeps NULL there; edited, it keeps ''.
// Neither makes a later record's empty text a duplicate.
TEST_P(DbCallGuard, AnEmptyOptionalTextIsNeverADuplicateAlsoAfterAnEdit) {
    Save("ord", "", "", "", test::Field("ordref", "Character", "To be entered", "<a9>True</a9>"));
    Loadable("ord");
    Exec("alter table ord add ordref varchar(20)");
    // Combines a returned and a raised error into one text, and commits only when there is none,
    // so a refused save leaves no open transaction.
    const auto save = [this](TDbCall& e) {
        Begin();
        std::string result;
        const std::string error = test::ErrorOf([&] { result = e.ValidateAndSave(); });
        result += error;
        if (result.empty()) Commit();
        else RollBack();
        return result;
    };
    auto first = Engine("ord");
    first->SubmitValue("ordno", "N1", "", 0, 0, 0);
    first->SubmitValue("ordqty", "1", "", 0, 0, 0);
    ASSERT_EQ(save(*first), "");
    auto edit = Engine("ord");
    edit->LoadData(first->LastSavedId);
    // The loaded grid row has to be submitted again, because a save removes loaded rows that were
    // not submitted.
    edit->SubmitValue("ordqty", "1", "", 0, 0, 0);
    ASSERT_EQ(save(*edit), "");
    // Shows that the edit really stored an empty text and not null, so the saves below meet an
    // existing ''.
    if (pg) {
        ASSERT_EQ(Scalar("select count(*) from ord where ordref = ''"), "1");
    }
    // Two further orders, so that an empty text is also compared with the one the order before it
    // left. Their quantities come from the names: "N2" gives "2".
    for (const char* no : {"N2", "N3"}) {
        SCOPED_TRACE(no);
        auto next = Engine("ord");
        next->SubmitValue("ordno", no, "", 0, 0, 0);
        next->SubmitValue("ordqty", std::string(no).substr(1), "", 0, 0, 0);
        EXPECT_EQ(save(*next), "");
    }
    EXPECT_EQ(Count("ord"), 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallGuard, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST_F(DbCallSave, AGridLoadedWithMoreRowsThanSubmittedLosesTheRest) {
    Save("ord");
    Loadable("ord");
    // Each order is loaded with five rows. Submitting three removes rows 4 and 5; submitting six
    // keeps the five and adds one.
    struct Case {
        int submitted, kept;
    } cases[] = {{3, 3}, {6, 6}};
    for (const Case& c : cases) {
        // The order number carries the case's count, N3 or N6, because both orders stay stored and
        // the number must be unique.
        const TRecordId id = StoredOrder("N" + IntToStr(c.submitted), {"1", "2", "3", "4", "5"});
        auto e = Engine("ord");
        e->LoadData(id);
        ASSERT_EQ(e->maxrows.Count(), 2);
        EXPECT_EQ(e->maxrows[0], "*");
        EXPECT_EQ(e->maxrows[1], "5");
        // Numbers the rows explicitly, so that the values replace the loaded ones from row 1 on
        // instead of being added after them.
        for (int row = 1; row <= c.submitted; ++row) e->SubmitValue("ordqty", IntToStr(row * 10), "", 0, 0, 0);
        Begin();
        EXPECT_EQ(e->ValidateAndSave(), "");
        Commit();
        EXPECT_EQ(Scalar("select count(*) from orddtl where ordid = " + IntToStr(id)), IntToStr(c.kept));
        EXPECT_THAT(Trace(), HasSubstr("Frame 2 No of Rows Before =5 After = " + IntToStr(c.submitted)));
    }
}

TEST_F(DbCallSave, DetailRowsAreSavedInOrderUntilTheFirstThatFails) {
    Save("ord");
    auto e = Engine("ord");
    // The empty number in the middle fails validation, so the third row, although valid, shows
    // that saving stops at the first failure.
    for (const std::string ordno : {"D1", "", "D3"}) {
        // Each detail row gets a slot first, then the engine's values are cleared, filled and
        // copied into that slot. Without the clear, values of the row before would be carried into
        // the next.
        e->DetailAddRow();
        e->Clear();
        SubmitOrder(*e, ordno, {"1"});
        e->StoreDataToFList(static_cast<int>(e->DetailData.size()) - 1);
    }
    e->Clear();
    std::vector<std::string> loaded;
    // Called with the node of a row that was saved. It notes the number, so the list shows that
    // rows 2 and 3 never got this far.
    e->LoadSDValue = [&](pugi::xml_node row, TStoreData*) { loaded.push_back(row.attribute("num").value()); };
    pugi::xml_document doc;
    pugi::xml_node rows = doc.append_child("rows");
    Begin();
    e->SaveDetailStructs(rows);
    // The first order is kept although the second failed: the failure is left in ErrorStr and not
    // raised, and the caller decides to commit.
    Commit();
    EXPECT_FALSE(e->ErrorStr.empty());
    EXPECT_EQ(Count("ord"), 1);
    EXPECT_EQ(Scalar("select ordno from ord"), "D1");
    EXPECT_THAT(loaded, ElementsAre("1"));
    // The saved row reports the record id the store still holds: none once its values were cleared.
    EXPECT_EQ(test::Text(doc), "<rows><row num=\"1\" recordid=\"0\"/><row num=\"2\"/></rows>");
    EXPECT_THAT(Trace(), ::testing::Not(HasSubstr("Executed dbcall SaveDetailStructs")));
}

TEST_F(DbCallSave, MapsRunForAStoredTransactionOnlyWhenItIsValid) {
    Save("ord");
    auto e = Engine("ord");
    // An empty order number fails validation. The values are cleared and no map object is made.
    SubmitOrder(*e, "", {"1"});
    e->ValidateAndMap();
    EXPECT_FALSE(e->ErrorStr.empty());
    EXPECT_THAT(e->TransDetails, HasSubstr("ordno = "));
    EXPECT_TRUE(e->StoreData->FieldList.empty());
    EXPECT_EQ(e->MDMap, nullptr);

    // Submitted afresh, because the failed run emptied the values of the same engine.
    SubmitOrder(*e, "N1", {"1"});
    e->ValidateAndMap();
    EXPECT_EQ(e->ErrorStr, "");
    ASSERT_NE(e->MDMap, nullptr);
    // The maps are told that they work on a change to a stored transaction and not on a new one.
    EXPECT_TRUE(e->ProvideLink->Modify);
    EXPECT_FALSE(e->MDMap->NewTrans);
    EXPECT_TRUE(e->StoreData->FieldList.empty());
    EXPECT_EQ(Count("ord"), 0);  // the maps post; the transaction itself is stored already
}

TEST_F(DbCallSave, ExpressionSetsRunByEventAndScrollSetsByFrameName) {
    Save("ord");
    auto e = Engine("ord");
    e->Struct->ExprSetList.SetText("{onscroll dc2}\nx := {scrolled}\n{afterdelete}\nx := {deleted}");
    // There is no set for this event, so the call does nothing and x stays empty.
    e->DoEvalExprSet("", "onload");
    EXPECT_EQ(e->Parser->GetVarValue("x"), "");
    // The frame number is trimmed and the event compared without regard to case: " 2 " with
    // "OnScroll" finds the set {onscroll dc2}.
    e->DoEvalExprSet(" 2 ", "OnScroll");
    EXPECT_EQ(e->Parser->GetVarValue("x"), "scrolled");
    e->DoEvalExprSet("", "afterdelete");
    EXPECT_EQ(e->Parser->GetVarValue("x"), "deleted");
    EXPECT_THAT(Trace(), HasSubstr(">>Executing {onscroll dc2}"));
}

TEST_F(DbCallSave, AutomaticNumbersAreListedByCaptionAndByName) {
    Save("ord", "", "", "",
         test::Field("docno", "Character", "AutoGenerate") + test::Field("refno", "Character", "AutoGenerate"));
    // Each sequence starts with the number in lastno, put behind its prefix in one digit: A with 1
    // gives A1, R with 7 gives R7.
    Exec("alter table ord add docno varchar(20), add refno varchar(20);"
         "insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno,"
         " noofdigits) values (1, 'ord', 'docno', 'A', '', 'T', 1, 1), (2, 'ord', 'refno', 'R', '', 'T', 7, 1)");
    auto e = Engine("ord");
    // The captions differ from the field names, so the two lists below cannot be mistaken for each
    // other.
    e->Struct->GetField("docno")->Caption = "Doc No";
    e->Struct->GetField("refno")->Caption = "Ref";
    e->Struct->ExprSetList.SetText("{aftersave}\nx := 1");
    SubmitOrder(*e, "N1", {"1"});
    e->ClearFields = false;
    Begin();
    EXPECT_EQ(e->ValidateAndSave(), "");
    RollBack();
    // Both lists are filled during the save and are still there after the roll back: the first
    // joins caption and number with "-", the second joins name and number with "=".
    EXPECT_EQ(e->AutoGenString, "Doc No-A1,Ref-R7");
    EXPECT_EQ(e->AutoGenFldStr, "docno=A1,refno=R7");
}

}  // namespace
}  // namespace kv
