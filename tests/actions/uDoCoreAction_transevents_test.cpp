// The transaction events of scripts on a PostgreSQL project whose "ord" structure has the
// header fields ordno and ordamt (ordqty*2) and the grid field ordqty: the command and
// message entries they leave, the database transactions they open (or the savepoints
// inside a caller's), the access letters they require and the record lookup of a load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "engine/DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "support/FailureOf.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

using test::FailureOf;
using ::testing::HasSubstr;

// Calls the handlers behind the script events and checks what each leaves: rows in the database,
// the state of the transaction, and the entries added to a.cmdnode and a.msgnode. Posted supplies
// the client's document, DoSaveRecord stores it, and the cancel, delete and load tests work on
// records made that way. Both entry texts keep growing, so a test calls ClearEntries before the
// step it wants to look at. Tests start unrestricted, and Restrict then narrows the rights on one
// transaction. Evaluator variables such as recordid also last through a test.
class TransEvents : public ::testing::Test, public test::EngineProject {
protected:
    TransEvents() {
        dbm->gf->connectionname = "proj";
        dbm->gf->IsService = true;
        Save("ord");
        Loadable("ord");
        // What a cancel writes into every table of the transaction.
        Exec("alter table ord add username varchar(50), add modifiedon timestamp");
        Exec(
            "alter table orddtl add cancel varchar(1), add cancelremarks varchar(100), add username varchar(50), "
            "add modifiedon timestamp");
        // The tests of failed saves count the rows of the error log, so its table has to exist.
        test::RunUpgradeSteps(*store, {"createerrorlogtable"});
        Exec(
            "create table kvuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props text, "
            "blobno numeric(3))");
        // With this role no access row is needed, so only tests that change the roles deal with
        // letters.
        Roles("default");
        // The action's name is the first part of the results of open and load, as in
        // "scripts,ord,,".
        a.act = "scripts";
        a.stype = "tstructs";
        a.transid = "ord";
    }
    void Roles(const std::string& roles) {
        dbm->gf->userroles = roles;
        dbm->gf->inuserroles.clear();
    }
    // The role "sales" reaches the "ord" transaction numbered `ordno` with the letter `letter`.
    void Restrict(const std::string& letter, const std::string& ordno) {
        Roles("sales");
        // The condition compares ordno alone, so any other transaction of the role misses it and
        // gets the letter "d". Both arguments are joined into SQL and XML unescaped.
        Exec("insert into kvuseraccess values ('sales', 'ord', 't', '<acc><tc><c op=\"eq\" f=\"ordno\" d=\"c\" a=\"" +
             letter + "\">" + ordno + "</c></tc></acc>', 1)");
    }
    void Posted(const std::string& values) {
        // A new document each time, so no value of an earlier transaction stays behind.
        a.MainXML = std::make_shared<pugi::xml_document>();
        a.MainXML->load_string(("<root><data>" + values + "</data></root>").c_str());
    }
    TRecordId Stored(const std::string& ordno, const std::string& qty) {
        Posted("<ordno>" + ordno + "</ordno><ordqty>" + qty + "</ordqty>");
        const std::string saved = a.DoSaveRecord("ord");
        // The result is the record id followed directly by a text starting with T, as in
        // "12Transaction commited", so the digits before it are the id. The save also leaves its
        // entries, which callers clear when they check later ones.
        return std::stoll(saved.substr(0, saved.find('T')));
    }
    std::string Commands() const { return a.cmdnode.substr(std::string("{\"command\":[").size()); }
    std::string Messages() const { return a.msgnode.substr(std::string("{\"message\":[{\"msg\":\"").size()); }
    void ClearEntries() {
        // These heads must match the ones Commands and Messages cut off by length, or the entries
        // would be cut in the wrong place.
        a.cmdnode = "{\"command\":[";
        a.msgnode = "{\"message\":[{\"msg\":\"";
    }
    // coalesce turns the null of an empty table into an empty text that can be compared.
    std::string Orders() const { return Scalar("select coalesce(string_agg(ordno, ',' order by ordno), '') from ord"); }

    TDoCoreAction a{*store};
};

TEST_F(TransEvents, OpeningAFormDescribesItForTheClientAndLeavesTheRolesAlone) {
    Roles("sales");
    // The quotes in this value show up below as ^^dq, so they cannot end the JSON string they are
    // placed in.
    a.CoreParser->RegisterVar("cust", 'c', "say \"hi\"");
    a.CoreParser->RegisterVar("amt", 'n', "5");
    EXPECT_EQ(a.DoOpenTstruct("ord", "popup", "false", ""), "scripts,ord,,");
    EXPECT_EQ(Commands(), "{\"cmd\":\"opentstruct\",\"cmdval\":\"ord\",\"showin\":\"\"},");
    EXPECT_TRUE(a.Moved_To_Other_Page);
    EXPECT_EQ(dbm->gf->userroles, "sales");

    ClearEntries();
    a.CoreParser->RegisterVar("form", 'c', "ord");
    // The structure name comes from the variable form. In the last argument each pair has the
    // source variable on the left and the target name on the right, with or without a colon; pairs
    // are split at | and come out joined by ###. So amt=:total sends the value 5 under the name
    // total.
    EXPECT_EQ(a.DoOpenTstruct(":form", "Popup", "true", ":cust=custname|amt=:total"), "scripts,ord,pop,");
    EXPECT_EQ(Commands(),
              "{\"cmd\":\"opentstruct\",\"cmdval\":\"ord\",\"showin\":\"pop\","
              "\"pname\":\"custname###total\",\"pvalue\":\"say ^^dqhi^^dq###5\"},");
}

TEST_F(TransEvents, ASaveStoresTheClientsTransactionAndReportsItsRecord) {
    EXPECT_EQ(FailureOf([&] { a.DoSaveRecord("ord"); }),
              "There is no transaction to save: the client's transaction document (MainXML) is not set");

    Posted("<ordno>S1</ordno><ordqty>3</ordqty>");
    const std::string saved = a.DoSaveRecord("ord");
    const std::string id = Scalar("select ordid from ord where ordno = 'S1'");
    EXPECT_EQ(saved, id + "Transaction commited");
    // The client posted only the quantity 3; the amount 6 was calculated during the save.
    EXPECT_EQ(Scalar("select ordamt::int from ord"), "6");
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_TRUE(a.SavedFromAction);
    EXPECT_EQ(Commands(), "{\"cmd\":\"action\",\"cmdval\":\"save\"},{\"cmd\":\"recid\",\"cmdval\":\"" + id + "\"},");
    EXPECT_EQ(Messages(), "ord caption Saved,recordid=" + id + ",");
}

TEST_F(TransEvents, AFailedSaveIsLoggedAndRaisedAndLeavesACallersTransactionGoing) {
    // A database refusal of the detail row, after the header row was written.
    Exec(
        "create function refuse() returns trigger language plpgsql as $$ begin "
        "if new.ordqty = 99 then raise exception 'qty 99 refused'; end if; return new; end $$; "
        "create trigger refuse before insert on orddtl for each row execute function refuse()");
    // The trigger refuses the detail row when the header row is already written, so an empty ord
    // afterwards shows that the header was rolled back. The log row outlives that rollback.
    Posted("<ordno>F1</ordno><ordqty>99</ordqty>");
    EXPECT_THAT(FailureOf([&] { a.DoSaveRecord("ord"); }), HasSubstr("qty 99 refused"));
    EXPECT_TRUE(a.errorinactionsave);
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(Orders(), "");
    EXPECT_EQ(Scalar("select count(*) from kverrorlog where sname = 'ord'"), "1");

    // PostgreSQL rejects further statements in a transaction after an error unless it goes back to
    // a savepoint. C2 can be stored after F2 failed only because the failed save undid its own
    // part and left C1 and the caller's transaction alone.
    Begin();
    Stored("C1", "1");
    Posted("<ordno>F2</ordno><ordqty>99</ordqty>");
    EXPECT_NE(FailureOf([&] { a.DoSaveRecord("ord"); }), "");
    EXPECT_TRUE(dbm->InTransaction());
    Stored("C2", "2");
    EXPECT_EQ(Orders(), "");  // nothing committed for the caller
    Commit();
    EXPECT_EQ(Orders(), "C1,C2");
}

TEST_F(TransEvents, AValidationFailureNamesTheFieldAndRowForTheClient) {
    Save("vrd", "", "", "", test::Field("custcode", "Character", "To be entered", "<a9>False</a9>"));
    // custcode is not among the posted values, and the save is refused for it.
    Posted("<vrdno>V1</vrdno><vrdqty>1</vrdqty>");
    const std::string failure = FailureOf([&] { a.DoSaveRecord("vrd"); });
    // The failure text closes one JSON string and opens an errfld member. It suits the head of
    // msgnode, whose msg value is still open, so the client gets field and row apart from the
    // message.
    EXPECT_THAT(failure, HasSubstr("\" , \"errfld\" : \"custcode,1"));
    EXPECT_EQ(Count("vrd"), 0);
    EXPECT_EQ(Scalar("select count(*) from kverrorlog where sname = 'vrd'"), "1");
}

TEST_F(TransEvents, ASaveNeedsTheLetterEOrDOnTheSubmittedValues) {
    // Nothing is stored yet, so the letter can only come from the posted values: R1 meets the
    // condition and gets "v", while R2 misses it and may be saved.
    Restrict("v", "R1");
    Posted("<ordno>R1</ordno><ordqty>9</ordqty>");
    EXPECT_EQ(FailureOf([&] { a.DoSaveRecord("ord"); }), "Access denied for saving this transaction");
    EXPECT_EQ(Orders(), "");
    EXPECT_EQ(Commands(), "");
    EXPECT_EQ(Messages(), "");
    Posted("<ordno>R2</ordno><ordqty>2</ordqty>");
    EXPECT_NO_THROW(a.DoSaveRecord("ord"));
    EXPECT_EQ(Orders(), "R2");
}

TEST_F(TransEvents, CancelMarksTheRecordOnceAndRefreshesThePage) {
    const std::string id = IntToStr(Stored("K1", "1"));
    ClearEntries();
    EXPECT_EQ(a.DoCancelTransaction("ord", id, "no longer needed"), "done");
    EXPECT_EQ(Scalar("select cancel || ':' || cancelremarks from ord"), "T:no longer needed");
    EXPECT_EQ(Messages(), "Transaction has been canceled,");
    EXPECT_EQ(Commands(), "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"},");

    ClearEntries();
    a.CoreParser->RegisterVar("recordid", 'n', id);
    EXPECT_EQ(a.DoCancelTransaction("ord", id, "again"), "");
    EXPECT_EQ(Messages(), "Transaction already cancelled,");
    EXPECT_EQ(Commands(), "");

    ClearEntries();
    // Record 0 is no stored record: nothing is cancelled and no message is left, but the page is
    // still asked to refresh, with an empty value.
    EXPECT_EQ(a.DoCancelTransaction("ord", "0", ""), "refresh");
    EXPECT_EQ(Commands(), "{\"cmd\":\"refreshpage\",\"cmdval\":\"\"},");
}

TEST_F(TransEvents, DeleteRemovesTheRecordUnlessItWasCancelled) {
    const std::string kept = IntToStr(Stored("D1", "1")), gone = IntToStr(Stored("D2", "2"));
    // Marked directly in the table, so the refusal below depends on the stored flag and not on an
    // earlier call of the cancel handler.
    Exec("update ord set cancel = 'T' where ordid = " + kept);
    ClearEntries();
    EXPECT_EQ(a.DoDeleteTransaction("ord", kept), "");
    EXPECT_EQ(Messages(), "Can not delete the cancelled transaction,");
    EXPECT_EQ(Commands(), "");

    ClearEntries();
    EXPECT_EQ(a.DoDeleteTransaction("ord", gone), "done");
    EXPECT_EQ(Orders(), "D1");
    EXPECT_EQ(Messages(), "Transaction has been deleted,");
    EXPECT_EQ(Commands(), "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"},");

    ClearEntries();
    // An empty id counts as no record too, but unlike the cancel of record 0 this leaves no
    // refresh entry.
    EXPECT_EQ(a.DoDeleteTransaction("ord", ""), "refresh");
    EXPECT_EQ(Commands(), "");

    // Inside a caller's transaction the deletion and the cancellation are the caller's to keep.
    Exec("update ord set cancel = 'F'");
    Begin();
    EXPECT_EQ(a.DoCancelTransaction("ord", kept, "x"), "done");
    EXPECT_EQ(a.DoDeleteTransaction("ord", kept), "");  // cancelled a moment ago
    EXPECT_TRUE(dbm->InTransaction());
    // Neither handler ended the caller's transaction, so this rollback also takes back the
    // cancellation and the flag reads F again.
    RollBack();
    EXPECT_EQ(Scalar("select ordno || ':' || cancel from ord"), "D1:F");
}

TEST_F(TransEvents, CancelAndDeleteRefuseWhatTheyCannotDo) {
    const std::string id = IntToStr(Stored("X1", "5"));
    ClearEntries();
    // Each case breaks one condition and keeps the other two, so its message has a single cause.
    // Cancel and delete share these checks and must fail alike.
    struct Case {
        const char* stype;
        const char* transid;
        const char* recordid;
        const char* failure;
    } cases[] = {
        {"tstructs", "", "1", "Structure Name not defined for this action"},
        {"iviews", "ord", "1",
         "Only the action of a tstruct can cancel or delete a transaction; this one runs "
         "for \"iviews\""},
        {"tstructs", "ord", "abc", "'abc' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        a.stype = c.stype;
        a.transid = c.transid;
        EXPECT_EQ(FailureOf([&] { a.DoCancelTransaction("ord", c.recordid, ""); }), c.failure) << c.recordid;
        EXPECT_EQ(FailureOf([&] { a.DoDeleteTransaction("ord", c.recordid); }), c.failure) << c.recordid;
    }
    a.stype = "tstructs";
    a.transid = "ord";
    // Edit rights over this record are not enough; the check comes before anything is done.
    Restrict("e", "X1");
    // Created so that a row written by either handler could be counted; the zero below shows that
    // the refusal comes before that step.
    Exec(
        "create table kvtranscontrol (username varchar(50), transid varchar(5), sessionid varchar(30), "
        "recordid numeric(16), loadedon timestamp)");
    EXPECT_EQ(FailureOf([&] { a.DoCancelTransaction("ord", id, ""); }), "Access denied for deleting this transaction");
    EXPECT_EQ(FailureOf([&] { a.DoDeleteTransaction("ord", id); }), "Access denied for deleting this transaction");
    EXPECT_EQ(Orders(), "X1");
    EXPECT_EQ(Count("kvtranscontrol"), 0);
    EXPECT_EQ(Messages(), "");
    EXPECT_EQ(Commands(), "");
}

TEST_F(TransEvents, LoadFindsTheRecordByItsPrimaryColumnsAndAsksTheClientToShowIt) {
    const std::string first = IntToStr(Stored("L1", "1")), second = IntToStr(Stored("O'K", "2"));
    ClearEntries();
    a.CoreParser->RegisterVar("no", 'c', "O'K");
    // A colon value is read from the evaluator, quote included. A condition on another table is
    // skipped, so the third case searches by ordamt alone: quantity 2 gives amount 4, the second
    // record. recordid= is taken as the answer itself, and a missing match or value gives an empty
    // id.
    struct Case {
        std::string fieldvalues, recordid;
    } cases[] = {
        {"ordno='L1'", first},        {"ord.ordno=:no", second}, {"other.ordno='L1' ord.ordamt=4", second},
        {"recordid=" + first, first}, {"ordno='nobody'", ""},    {"ordno=", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(a.FindRecordToLoad("ord", c.fieldvalues), c.recordid) << c.fieldvalues;
    EXPECT_NE(Trace().find("SQL : select ordid from ord where ordno = 'L1'"), std::string::npos);

    // Columns are checked against the structure's header fields and not against the table: cancel
    // exists in ord and is refused all the same, and ordqty belongs to the grid's table. A
    // malformed name is refused as such, and a bare text is not accepted as a value.
    struct Bad {
        const char* fieldvalues;
        const char* failure;
    } bad[] = {
        {"ordno=L1 or 1=1", "The value of ordno is neither a number nor a quoted text: L1"},
        {"ordqty=1", "\"ordqty\" is not a column of ord"},
        {"cancel=1", "\"cancel\" is not a column of ord"},
        {"ordno;drop='x'", "The column to load by \"ordno;drop\" is not allowed"},
    };
    for (const Bad& b : bad)
        EXPECT_THAT(FailureOf([&] { a.FindRecordToLoad("ord", b.fieldvalues); }), HasSubstr(b.failure))
            << b.fieldvalues;

    // The structure may be named in the first or the second argument; the call for 'none' below
    // uses the first.
    EXPECT_EQ(a.DoLoadTransaction("", "ord", "left", "", "ordno='L1'"), "scripts,ord,left,recordid=" + first);
    EXPECT_EQ(Commands(),
              "{\"cmd\":\"loadtstruct\",\"cmdval\":\"ord\",\"showin\":\"left\",\"pname\":\"recordid\","
              "\"pvalue\":\"" +
                  first + "\"},");
    // The found id is also left in the evaluator, where the rest of the script can use it.
    EXPECT_EQ(a.CoreParser->GetVarValue("recordid"), first);

    ClearEntries();
    // A record that is not found is no failure: the result has an empty id and the client gets a
    // message.
    EXPECT_EQ(a.DoLoadTransaction("ord", "", "", "", "ordno='none'"), "scripts,ord,,recordid=");
    EXPECT_EQ(Messages(), "Recordid not available to load the transaction.,");
}

TEST_F(TransEvents, LoadChecksTheStructureAndTheRecordsLetter) {
    const std::string cheap = IntToStr(Stored("P1", "1")), dear = IntToStr(Stored("P2", "50"));
    ClearEntries();
    Roles("sales");
    // The record exists, but the role has no access row yet, so the structure itself is refused.
    EXPECT_EQ(FailureOf([&] { a.DoLoadTransaction("ord", "", "", "", "ordno='P1'"); }),
              "User does not have access to the structure...");
    Restrict("n", "P2");
    EXPECT_EQ(FailureOf([&] { a.DoLoadTransaction("ord", "", "", "", "ordno='P2'"); }),
              "Access denied for this transaction");
    // The refused load must not leave the record's id in the evaluator or a command for the
    // client. P1 does not meet the condition on P2, so the same role can load it.
    EXPECT_NE(a.CoreParser->GetVarValue("recordid"), dear);
    EXPECT_EQ(Commands(), "");
    EXPECT_EQ(a.DoLoadTransaction("ord", "", "", "", "ordno='P1'"), "scripts,ord,,recordid=" + cheap);
}

TEST_F(TransEvents, TheEvaluatorsEventsReachTheHandlers) {
    // The inputs below need no stored record, so each result shows only that the event reaches its
    // handler. OnSave fails because no client document was posted.
    const TActionEvents e = a.Handlers();
    EXPECT_EQ(e.OnOpenTstruct("ord", "", "", ""), "scripts,ord,,");
    EXPECT_EQ(e.OnDeleteTransaction("ord", "0"), "refresh");
    EXPECT_EQ(e.OnCancelTransaction("ord", "0", ""), "refresh");
    EXPECT_EQ(e.OnLoadTransaction("ord", "", "", "", "ordno='none'"), "scripts,ord,,recordid=");
    EXPECT_NE(FailureOf([&] { e.OnSave("ord"); }), "");
}

}  // namespace
}  // namespace kv
