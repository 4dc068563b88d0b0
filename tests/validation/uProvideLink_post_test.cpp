// Posting of gen-maps from sord to sinv (and on to srec through a chained map): the
// approval gate, control and company fields, one target per grid row, delete and
// cancel, reposts, the expression sets and event actions of a target, the checks
// of the caller's database transaction, and the failures a posting reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "structstore/StoreFixtures.h"
#include "transaction/uStructSession.h"
#include "validation/GenMapFixtures.h"
#include "validation/ProvideLinkAccess.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

using test::kMapping;

// Runs complete postings against a database and judges them by SQL queries, the trace and the
// error log. A test stores the target and source definitions first, since Open builds the poster
// from them; then Put fills the source, Post stores it and posts its maps in one transaction, and
// Remove deletes or cancels the targets. Post leaves the record id in a member that Remove and
// later checks use. Definition, poster and source rows stay alive between posts, so a second Post
// is an edit of the same record unless NewSource comes between.
class Posting : public test::GenMapStore {
public:
    explicit Posting(test::Server server = test::Server::PostgreSQL) : GenMapStore(server) {}

    void Open() {
        def = std::make_unique<TStructDef>(StructSessionOf(*store), "sord", "", "");
        link = std::make_unique<TProvideLink>(*store, *def);
        // Approved is the normal state for these tests; those about the approval gate set the
        // status to empty themselves.
        link->WorkFlow = "approve";
        NewSource();
    }
    void NewSource() {
        src = std::make_unique<TStoreData>(*def, "sord");
        src->SetPrimaryTableName("sord");
        src->UserName = "admin";
        // The assignment above has freed the previous store, so the poster must be pointed at the
        // new one before it is used again.
        link->ParentStoreData = src.get();
    }
    void Put(const std::string& field, int row, const std::string& value) {
        // The old value of a held field is passed on, so an edit is compared with what the record
        // had before and not taken for a first entry. Control and company changes are recognised
        // by that difference.
        const PFieldRec held = src->GetFieldRec(field, row);
        src->SubmitValue(field, row, value, held ? held->OldValue : "", 0, 0, 0);
    }
    void InTransaction(const std::function<void()>& step) {
        dbm->StartTransaction("proj");
        try {
            step();
        } catch (...) {
            dbm->RollBack("proj");
            // The rollback comes first, so a test that catches the error already sees the database
            // without the failed work.
            throw;
        }
        dbm->Commit("proj");
    }
    // Stores the source and posts its maps, as a save does.
    void Post() {
        InTransaction([&] {
            src->StoreTrans();
            id = src->LastSavedRecordId;
            // Modify has to be set after the source is stored and before its maps are posted: it
            // tells the poster whether targets of an earlier posting may exist.
            link->Modify = !src->NewTrans;
            link->SaveLinkTrans(id);
        });
        // Runs only after the commit; a failing step leaves by exception and skips it.
        src->EndSave();
    }
    // Removes the stored source's targets, as a delete or cancel does.
    bool Remove(bool cancel, const std::string& remarks = "") {
        // The source is reloaded from the database, so the removal works from stored values and
        // not from what the last Put left behind.
        src->LoadTrans(id);
        link->CancelTrans = cancel;
        link->CancelRemarks = remarks;
        bool done = false;
        InTransaction([&] { done = link->DeleteLinkTrans(id); });
        return done;
    }
    int Count(const std::string& table) const { return std::stoi(Scalar("select count(*) from " + table)); }
    TStoreDataRec& Rec(int i) { return *link->StoreDataList.at(i); }
    // Position of the first trace line containing `text` after position `from`.
    std::size_t At(const std::string& text, std::size_t from = 0) const { return Trace().find(text, from); }

    std::unique_ptr<TStructDef> def;
    std::unique_ptr<TProvideLink> link;
    std::unique_ptr<TStoreData> src;
    TRecordId id = 0;
};

class GenMapPosting : public ::testing::Test, public Posting {};

TEST_F(GenMapPosting, PostOnApproveStoresANewTargetOnlyWhenApprovedAndUpdatesAnEarlierOneAlways) {
    Target("sinv");
    Source(test::GenMap("m1", "sinv", "True", std::string("<a17>true</a17>") + kMapping));
    Open();
    link->WorkFlow = "";
    Put("sordno", 1, "N1");
    Put("sordqty", 1, "4");
    Post();
    EXPECT_EQ(Count("sinv"), 0);
    EXPECT_THAT(Trace(), HasSubstr("Post on approve is true. Workflow status =  fieldlist count=0"));

    NewSource();
    link->WorkFlow = "approve";
    Put("sordno", 1, "N2");
    Put("sordqty", 1, "4");
    Post();
    EXPECT_EQ(Scalar("select sinvno from sinv"), "N2");
    EXPECT_EQ(Scalar("select sinvqty from sinvdtl"), "4.000");

    // The record now has a target, so the missing approval no longer holds the posting back: the
    // number and the quantity are both updated.
    link->WorkFlow = "";
    Put("sordno", 1, "N2b");
    Put("sordqty", 1, "6");
    Post();
    // The target is tied to its source by the record id and the map name together, and a repost
    // finds it again instead of adding one. The single sinvdtl row below shows the same for the
    // grid.
    EXPECT_EQ(Scalar("select sinvno || ':' || sourceid || ':' || mapname from sinv"), "N2b:" + IntToStr(id) + ":m1");
    EXPECT_EQ(Scalar("select sinvqty from sinvdtl"), "6.000");
    EXPECT_EQ(Count("sinvdtl"), 1);
}

TEST_F(GenMapPosting, PostOnRejectAloneWithAnApprovedSourceStoresNothingAndRunsNoChainedMap) {
    Target("srec");
    Target("sinv", test::GenMap("m2", "srec", "True", "<a8><srecno type=\"field\">sinvno</srecno></a8>"));
    // The map is marked for rejected sources only, while Open sets the status to approved, so it
    // is skipped.
    Source(test::GenMap("m1", "sinv", "True", std::string("<a18>true</a18>") + kMapping));
    Open();
    Put("sordno", 1, "N1");
    Post();
    EXPECT_EQ(Count("sinv"), 0);
    EXPECT_EQ(Count("srec"), 0);
    // The chained map takes sinv as its source; with no sinv posted it must not even be tried,
    // which the absent trace line shows.
    EXPECT_EQ(At("from sinv to srec"), std::string::npos);
}

TEST_F(GenMapPosting, TheControlFieldDecidesWhetherTheTargetAndItsChainedTargetsExist) {
    Target("srec");
    Target("sinv", test::GenMap("m2", "srec", "True", "<a8><srecno type=\"field\">sinvno</srecno></a8>"));
    Source(test::GenMap("m1", "sinv", "True", std::string("<a5>sordok</a5>") + kMapping),
           test::Field("sordok", "Character", "To be entered"));
    // The fixture's table has no column for the extra field, so it is added before the source is
    // first stored.
    Exec("alter table sord add sordok varchar(1)");
    Open();
    Put("sordno", 1, "N1");
    Put("sordok", 1, "f");
    Post();  // "f" before and after: nothing to store or remove
    EXPECT_EQ(Count("sinv") + Count("srec"), 0);

    // Going from "f" to "T" creates the target; upper and lower case both count as true, as the
    // later "t" shows.
    Put("sordok", 1, "T");
    Post();
    EXPECT_EQ(Count("sinv"), 1);
    EXPECT_EQ(Scalar("select srecno from srec"), "N1");
    // The chained target refers to the sinv record and not to the sord record at the head of the
    // chain.
    EXPECT_EQ(Scalar("select count(*) from srec, sinv where srec.sourceid = sinv.sinvid"), "1");

    Put("sordok", 1, "f");
    // True to false removes the targets of the earlier posting, the chained one included.
    Post();
    EXPECT_EQ(Count("sinv") + Count("srec"), 0);
    const std::size_t deleting = At("Deleting transaction as controlField value is changed from T to f");
    // Searching from the control-field line leaves out earlier trace lines. From there sinv is
    // deleted first and srec after it.
    EXPECT_LT(At(">>Deleting transaction sinv", deleting), At(">>Deleting transaction srec", deleting));

    Put("sordok", 1, "t");
    Post();
    EXPECT_EQ(Count("sinv") + Count("srec"), 2);
    EXPECT_TRUE(Remove(false));
    EXPECT_EQ(Count("sinv") + Count("srec"), 0);
}

TEST_F(GenMapPosting, AChangedCompanyMovesTheTargetAndAnInvalidCompanyNameFailsThePosting) {
    Target("sinv");
    // The company value serves as the schema name, so each company gets its own copies of the two
    // target tables.
    for (const char* schema : {"compa", "compb"}) {
        Exec(std::string("create schema ") + schema);
        for (const char* table : {"sinv", "sinvdtl"})
            Exec("create table " + std::string(schema) + "." + table + " (like public." + table + ")");
    }
    Source(test::GenMap("m1", "sinv", "True", std::string("<a7>sordco</a7>") + kMapping),
           test::Field("sordco", "Character", "To be entered"));
    Exec("alter table sord add sordco varchar(20)");
    Open();
    Put("sordno", 1, "N1");
    Put("sordco", 1, "compa");
    Post();
    EXPECT_EQ(Count("compa.sinv"), 1);

    Put("sordco", 1, "compb");
    // A changed company is a move: the target is deleted where the old value put it and stored
    // where the new one points, with public left untouched in both postings.
    Post();
    EXPECT_EQ(Count("compa.sinv"), 0);
    EXPECT_EQ(Count("compb.sinv"), 1);
    EXPECT_EQ(Count("public.sinv"), 0);
    EXPECT_THAT(Trace(), HasSubstr("Company name changed from compa to compb"));

    NewSource();
    Put("sordno", 1, "N2");
    // The company ends up as part of a table name, so a text that is no plain name has to fail the
    // posting.
    Put("sordco", 1, "compa;drop table x");
    EXPECT_THAT(test::ErrorOf([&] { Post(); }), HasSubstr("Invalid name"));
    // N1 alone remains, because the rollback also took the source record N2 that was stored just
    // before its map failed.
    EXPECT_EQ(Count("sord"), 1);
    // The flag lives in the shared general functions, so one left set by a failed posting would
    // carry over into later work on the connection.
    EXPECT_FALSE(dbm->gf->FillAllFields);
}

TEST_F(GenMapPosting, AMapOnAGridPostsOneTargetPerRowAndRemovesTheTargetOfARemovedRowFirst) {
    Target("sinv");
    // Basing the map on dc2 makes each grid row a source of its own, so three rows give three
    // targets.
    Source(test::GenMap("m1", "sinv", "True",
                        "<a4>dc2</a4><a8><sinvno type=\"field\" trow=\"1\">sordqty</sinvno>"
                        "<sinvqty type=\"field\" trow=\"1\">sordqty</sinvqty></a8>"));
    Open();
    Put("sordno", 1, "N1");
    for (int row = 1; row <= 3; ++row) Put("sordqty", row, IntToStr(row));
    Post();
    EXPECT_EQ(Count("sinv"), 3);
    // Here sourceid holds the id of the detail row, not of the sord record. Joining on it and
    // comparing the quantities proves that each target came from its own row.
    EXPECT_EQ(Scalar("select count(*) from sinv join sorddtl on sourceid = sorddtlid join sinvdtl "
                     "on sinvdtl.sinvid = sinv.sinvid where sinvqty = sordqty"),
              "3");

    src->DeleteRow(2, 2);
    Post();
    EXPECT_EQ(Count("sinv"), 2);
    EXPECT_EQ(Scalar("select count(*) from sinv join sorddtl on sourceid = sorddtlid"), "2");
    // The inner search finds the first posting and the + 1 steps past it, so this is the first row
    // of the second posting. The first posting deleted nothing, so the deletion searched for below
    // belongs to the second and must come before that row.
    const std::size_t second = At("from row 1", At(">>Executing genmaps", At(">>Executing genmaps") + 1));
    EXPECT_LT(At(">>Deleting transaction sinv"), second);
}

TEST_F(GenMapPosting, ACancelMarksLoadedTargetsOnceAndLeavesTheirValidationOutOfLoadMode) {
    Target("sinv");
    Source(test::GenMap("m1", "sinv", "True", kMapping));
    Open();
    Put("sordno", 1, "N1");
    Post();
    EXPECT_TRUE(Remove(true, "wrong customer"));
    // A cancel keeps the target record and only marks it, with the remarks stored beside the flag.
    EXPECT_EQ(Scalar("select cancel || ':' || cancelremarks from sinv"), "T:wrong customer");
    // The cancel loads the target through its evaluator, which must be back in its normal state
    // afterwards, as the same object serves later postings.
    EXPECT_FALSE(Rec(0).Validate->Loading);
    EXPECT_TRUE(Rec(0).Validate->Validation);

    EXPECT_TRUE(Remove(true, "again"));  // already cancelled: untouched
    EXPECT_EQ(Scalar("select cancelremarks from sinv"), "wrong customer");
    EXPECT_TRUE(Remove(false));  // nor deleted
    EXPECT_EQ(Count("sinv"), 1);
}

TEST_F(GenMapPosting, ARepostTakesTheNamedMapsAndTheirChainedMapsOnlyWhenAsked) {
    Target("srec");
    Target("sinv2");
    Target("sinv", test::GenMap("m3", "srec", "True", "<a8><srecno type=\"field\">sinvno</srecno></a8>"));
    Source(test::GenMap("m1", "sinv", "True", kMapping) +
           test::GenMap("m2", "sinv2", "True", "<a8><sinv2no type=\"field\">sordno</sinv2no></a8>"));
    Open();
    Put("sordno", 1, "N1");
    // Only the source is stored, without its maps, so the targets counted below can come from the
    // repost alone.
    InTransaction([&] { src->StoreTrans(); });
    id = src->LastSavedRecordId;
    link->GenMapsForRepost.Add("m1");
    link->PostChildGenMaps = false;
    link->Modify = true;
    InTransaction([&] { link->SaveLinkTransForRepost(id); });
    EXPECT_EQ(Count("sinv"), 1);
    EXPECT_EQ(Count("sinv2") + Count("srec"), 0);

    // The second repost updates the sinv record already there, hence still one, and now goes on to
    // m3. The map m2 is not named and stays out both times.
    link->PostChildGenMaps = true;
    InTransaction([&] { link->SaveLinkTransForRepost(id); });
    EXPECT_EQ(Count("sinv"), 1);
    EXPECT_EQ(Count("srec"), 1);
    EXPECT_EQ(Count("sinv2"), 0);
}

TEST_F(GenMapPosting, TheOnPostSetRunsBeforeValidationAndOnlyScriptTasksRunBetweenTheEventProcs) {
    // Builds one event action: the event it applies to, the attributes of its step and the single
    // script line it would run.
    const auto action = [](const std::string& name, const std::string& apply, const std::string& step,
                           const std::string& line) {
        return "<" + name + " apply=\"" + apply + "\"><step " + step + "><x><lines><l>" + line +
               "</l></lines></x></step></" + name + ">";
    };
    // Each action assigns a variable of its own, so the evaluator shows afterwards which ones ran.
    // Only a1 does, being a script task applied after the save; a2 belongs to the time before it
    // and a3 is a mail task.
    Target("sinv", "<actions>" + action("a1", "After save transaction", "op=\"5\" task=\"Scripts\"", "c := 3") +
                       action("a2", "Before save transaction", "op=\"4\" task=\"Scripts\"", "d := 4") +
                       action("a3", "On post genmap", "op=\"5\" task=\"Mail\"", "e := 5") + "</actions>");
    Source(test::GenMap("m1", "sinv", "True",
                        std::string(kMapping) + "<a9><l>{onpostgenmap}</l><l>a := sinvno</l><l>{aftersave}</l>"
                                                "<l>b := recordid</l></a9>"));
    Open();
    int before = 0, after = 0;
    link->BeforeEventProc = [&](TValidate* v) {
        // The first callback receives the evaluator of the map being posted; the second is called
        // without arguments.
        EXPECT_EQ(v, Rec(0).Validate.get());
        ++before;
    };
    link->AfterEventProc = [&] { ++after; };
    Put("sordno", 1, "N1");
    Post();
    TOmbrinEVAL& p = *Rec(0).Validate->Parser;
    EXPECT_EQ(p.GetVarValue("a"), "N1");
    EXPECT_EQ(p.GetVarValue("c"), "3");
    EXPECT_EQ(p.GetVarValue("d"), "");
    EXPECT_EQ(p.GetVarValue("e"), "");
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    const std::size_t onPost = At("Evaluating - {onpostgenmap}"), stored = At(">>Writing to tables sinv");
    // The two sets stand on either side of the store: the first can still affect what is written,
    // while the second runs once the record exists.
    EXPECT_LT(onPost, stored);
    EXPECT_LT(stored, At("Evaluating - {aftersave}"));
    EXPECT_NE(At("uProvideLink\\SaveTrans\\ checking InTransaction .(1)"), std::string::npos);
    EXPECT_NE(At("uProvideLink\\SaveTrans\\ checking InTransaction.(2)"), std::string::npos);
}

TEST_F(GenMapPosting, ARemovalRunsTheTargetsOwnSetBeforeTheFirstSaveAndTheOnPostSetAfterIt) {
    Target("sinv");
    Source(test::GenMap("m1", "sinv", "True", std::string(kMapping) + "<a9><l>{afterdelete}</l><l>x := 2</l></a9>"));
    Open();
    Put("sordno", 1, "N1");
    Post();
    Open();  // a poster that has not saved this map yet
    // The structure's own set gives x the value 1 and the map's set gives 2, so x tells which one
    // a removal ran.
    Rec(0).Struct->ExprSetList.SetText("{afterdelete}\nx := 1");
    src->LoadTrans(id);
    EXPECT_TRUE(Remove(false));
    EXPECT_EQ(Rec(0).Validate->Parser->GetVarValue("x"), "1");

    // The removal took the target but not the source, so the map is posted once more, with Modify
    // set because the source record exists. From that save on, the poster uses the map's set.
    Put("sordno", 1, "N1");
    link->Modify = true;
    InTransaction([&] { link->SaveLinkTrans(id); });
    EXPECT_TRUE(Remove(false));
    EXPECT_EQ(Rec(0).Validate->Parser->GetVarValue("x"), "2");
}

TEST_F(GenMapPosting, WithoutAnOpenTransactionThePostingStopsAndMarksTheConnectionLost) {
    Target("sinv");
    Source(test::GenMap("m1", "sinv", "True", kMapping));
    Open();
    Put("sordno", 1, "N1");
    // The source is committed here, which leaves the posting below with no open transaction.
    InTransaction([&] { src->StoreTrans(); });
    EXPECT_EQ(test::ErrorOf([&] { link->SaveLinkTrans(src->LastSavedRecordId); }),
              "Error in posting data. Please resave the transaction.");
    EXPECT_TRUE(dbm->gf->Db_Conn_Lost);
    EXPECT_FALSE(dbm->gf->FillAllFields);
    const std::size_t checking = At("uProvideLink\\SaveTrans\\ checking InTransaction .(1)");
    // Each search starts where the previous hit was, so the three trace lines are shown to come in
    // this order: checking, none found, connection lost.
    const std::size_t none = At("uProvideLink\\SaveTrans\\ InTransaction - False.(1)", checking);
    EXPECT_LT(none, At("uProvideLink\\SaveTrans\\ Database connection lost. Please resave the transaction.(1)", none));
    EXPECT_EQ(Count("sinv"), 0);
}

TEST_F(GenMapPosting, AFailingTargetLeavesAsAPlainErrorAndTheCallersRollbackTakesTheEarlierTargets) {
    Target("sinv2");
    Target("sinv");
    Source(test::GenMap("m0", "sinv2", "True", "<a8><sinv2no type=\"value\" trow=\"1\">X</sinv2no></a8>") +
           test::GenMap("m1", "sinv", "True", kMapping));
    Open();
    // The map m0 needs nothing from the source and posts first; m1 then fails on the missing
    // number, when sinv2 has already been written.
    Put("sordqty", 1, "1");  // no sordno for sinvno, which needs a value
    try {
        Post();
        FAIL() << "no failure";
    } catch (const EDatabaseError&) {
        FAIL() << "a database error left the poster";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Rec(1).Validate->ErrorStr);
        EXPECT_FALSE(e.Message().empty());
    }
    // The poster does not undo m0 itself. The rollback in InTransaction removes the stored target
    // and the source together.
    EXPECT_EQ(Count("sinv2") + Count("sinv") + Count("sord"), 0);
    EXPECT_FALSE(dbm->gf->FillAllFields);
}

TEST_F(GenMapPosting, AFillTextThatIsNoXmlIsLoggedAndFailsThePosting) {
    Target("sinv");
    Source(test::GenMap("m1", "sinv", "True",
                        std::string(kMapping) + "<a9><l>{onpostgenmap}</l><l>f := fill({no xml})</l></a9>"));
    Open();
    Put("sordno", 1, "N1");
    // The braces hold plain text where fill expects a definition in XML. The set runs before the
    // target is stored, so the failure leaves no sinv record.
    EXPECT_THAT(test::ErrorOf([&] { Post(); }), HasSubstr("Invalid fill definition"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uProvideLink\\OnFill - Invalid fill definition"));
    EXPECT_EQ(Count("sinv"), 0);
}

// MariaDB connections read as "mysql": the poster does not ask for a transaction, but
// a removal still needs one.
class GenMapPostingMariaDB : public ::testing::Test, public Posting {
public:
    GenMapPostingMariaDB() : Posting(test::Server::MariaDB) {}
};

TEST_F(GenMapPostingMariaDB, PostsWithoutTheTransactionCheckButARemovalNeedsATransaction) {
    Target("sinv");
    Source(test::GenMap("m1", "sinv", "True", kMapping));
    Open();
    Put("sordno", 1, "N1");
    // Stored directly instead of through Post, so that no transaction is started; EndSave
    // therefore has to be called by hand further down.
    src->StoreTrans();
    id = src->LastSavedRecordId;
    link->SaveLinkTrans(id);
    EXPECT_EQ(Count("sinv"), 1);
    EXPECT_EQ(At("checking InTransaction"), std::string::npos);
    EXPECT_FALSE(dbm->gf->Db_Conn_Lost);

    src->EndSave();
    src->LoadTrans(id);
    // Deleting and cancelling are both refused, and the message names the action that was tried.
    for (const bool cancel : {false, true}) {
        link->CancelTrans = cancel;
        EXPECT_EQ(test::ErrorOf([&] { link->DeleteLinkTrans(id); }),
                  std::string("Database issue. Please ") + (cancel ? "cancel" : "delete") +
                      " the transaction once again.");
        // The evaluator must not remain in load mode when the removal fails, just as after one
        // that succeeds.
        EXPECT_FALSE(Rec(0).Validate->Loading);
    }
    EXPECT_EQ(Count("sinv"), 1);
}

}  // namespace
}  // namespace kv
