// The host events of definition-driven actions, JSON, captions and messages: API calls by
// definition against a local HTTP server, JSON saves into a small structure on PostgreSQL
// (from queued script jobs also on MariaDB), JSON values, captions and message texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uActionMail.h"
#include "actions/uDoCoreAction.h"
#include "actions/uKvExecAPI.h"
#include "actions/uSaveJSONData.h"
#include "engine/DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "support/HttpStub.h"
#include "support/Occurrences.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::HttpStub;

// Works on a small structure ord with the header table ord and the grid table orddtl. The action
// and the JSON saves share one store, so what one call commits is seen by the next.
class DefinitionEvents : public ::testing::Test, public test::EngineProject {
protected:
    DefinitionEvents() {
        dbm->gf->connectionname = "proj";
        dbm->gf->IsService = true;
        Save("ord");
        test::RunUpgradeSteps(*store, {"createerrorlogtable"});
    }
    // Gives the stored grid rows as order:row=quantity, such as P1:1=1, and an empty text when
    // there are none. The casts and string_agg are PostgreSQL syntax, so the tests that also run
    // on MariaDB count rows instead.
    std::string Rows() const {
        return Scalar("select coalesce(string_agg(o.ordno || ':' || d.orddtlrow || '=' || d.ordqty::int, ',' "
                      "order by o.ordno, d.orddtlrow), '') from ord o join orddtl d on d.ordid = o.ordid");
    }
    // Each call uses a new save object, so two saves in one test share the database and the
    // project state but no members of the saver.
    std::string SaveJson(const std::string& text) {
        TSaveJSONData save(store.get());
        return save.SaveJsOnData(text);
    }

    TDoCoreAction a{*store};
};

// ---- API calls by definition

TEST_F(DefinitionEvents, TheApiDetailsTableIsMadeForEachDatabaseKind) {
    EXPECT_EQ(APIDetailsTableText("ms sql"),
              "create table kvapijobdetails (jobid varchar(50), requestid varchar(50), url varchar(500), "
              "servicename varchar(50), method varchar(10), requeststr VARCHAR(MAX), params varchar(2000), "
              "bparams varchar(2000), header varchar(2000), responsestr VARCHAR(MAX), status varchar(20), starttime datetime, "
              "endtime datetime, schjobid varchar(50), sessionid varchar(30), username varchar(50), "
              "context varchar(10), act_script_name varchar(50))");
    EXPECT_THAT(APIDetailsTableText("oracle"), HasSubstr("requeststr nclob, params varchar2(2000)"));
    EXPECT_THAT(APIDetailsTableText("mysql"), HasSubstr("responsestr text, status varchar(20), starttime datetime"));
    // A database kind that is not known gives an empty text, not a guess at the column types.
    EXPECT_EQ(APIDetailsTableText("access"), "");

    HttpStub stub;
    a.CoreParser->RegisterVar("ExecAPIURL", 'c', stub.Url("/echo"));
    a.CoreParser->RegisterVar("ExecAPIMethod", 'c', "post");
    a.CoreParser->RegisterVar("ExecAPIRequestString", 'c', "{\"a\":1}");
    // The stub's echo path answers with the request body, so the result proves that the request
    // string was sent. The call also creates the log table by itself, with the 18 columns listed
    // above.
    EXPECT_EQ(a.DoKvExecuteAPI(""), "{\"a\":1}");  // no definition: the variables alone
    EXPECT_EQ(Scalar("select count(*) from information_schema.columns where table_name = 'kvapijobdetails'"), "18");
    EXPECT_EQ(Scalar("select status || ' ' || method from kvapijobdetails"), "Success post");
}

// A setting is taken from the script's variable if there is one, and from the definition
// otherwise. The definition's name is matched without regard to case: orders finds Orders.
TEST_F(DefinitionEvents, AnApiDefinitionGivesTheSettingsThatTheScriptsVariablesLeaveOpen) {
    HttpStub stub;
    Exec("create table executeapidef (execapidefname varchar(50), execapiurl varchar(200), "
         "execapiparameterstring varchar(200), execapiheaderstring varchar(200), execapirequeststring text, "
         "execapimethod varchar(10))");
    Exec("insert into executeapidef values ('Orders', '" + stub.Url("/wrong") + "', 'x=1', 'X-Kind=order', "
         "'{\"n\":\"Müller\"}', 'put'), ('O''Brien', '" + stub.Url("/quoted") + "', '', '', 'q', 'post')");
    // Set before the call, this address wins over /wrong from the definition. Method, parameters,
    // header and body have no variables yet, so they come from the row and the request becomes PUT
    // /chosen?x=1.
    a.CoreParser->RegisterVar("ExecAPIURL", 'c', stub.Url("/chosen"));
    EXPECT_EQ(a.DoKvExecuteAPI("orders"), "{\"n\":\"Müller\"}");
    const test::StubRequest seen = stub.Requests().at(0);
    EXPECT_EQ(seen.method + " " + seen.target, "PUT /chosen?x=1");
    EXPECT_EQ(seen.Header("X-Kind"), "order");
    EXPECT_EQ(seen.body, "{\"n\":\"Müller\"}");

    // A name holding a quote is bound, not pasted into the query. (The first call left
    // its settings as variables, which would win over this definition.)
    TDoCoreAction fresh{*store};
    EXPECT_EQ(fresh.DoKvExecuteAPI("o'brien"), "q");
    EXPECT_EQ(stub.Requests().at(1).target, "/quoted");

    // An HTTP failure is the answer, not an error.
    a.CoreParser->RegisterVar("ExecAPIURL", 'c', stub.Url("/status/400"));
    EXPECT_EQ(a.DoKvExecuteAPI("orders"), "Invalid request");
    EXPECT_EQ(a.errmsg, "");

    // An unknown name does not throw. The result is empty and the reason is kept in errmsg and in
    // the error log.
    EXPECT_EQ(a.DoKvExecuteAPI("x"), "");
    EXPECT_EQ(a.errmsg, "Error in KvExecuteAPI-Specified ExecAPIDefName x is not found");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\KvExecuteAPI - Error in KvExecuteAPI-Specified"));
}

// ---- The print and import definitions

TEST_F(DefinitionEvents, APrintRaisesItsErrorAndAnImportOnlyLogsIt) {
    // The message itself is checked, which EXPECT_THROW could not do. FAIL returns from the test,
    // so a print that raises nothing ends here.
    try {
        a.DoKvPrint("invoice");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "KvPrint is not available yet");
    }
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\KvPrint - KvPrint is not available yet"));
    // No catch is needed: a missing import definition goes to the log and the call returns
    // normally.
    a.DoKvImport("nodef", "a.csv", "admin");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\KvImport - Specified KvImpDefName nodef is not found"));
}

// A print-documents object that records the context it was given.
struct RecordingPrintDocs : TActionPrintDocs {
    explicit RecordingPrintDocs(std::vector<std::string>& seen) : seen(seen) {}
    void PrintDocForm(bool, const std::string&, const std::string&, const std::string&) override {}
    void PrintDocument(TRecordId, const std::string&, const std::string&, bool) override {}
    std::string PDFPrint(TRecordId, const std::string&, const std::string&) override { return ""; }
    std::string FastReportPrint(TRecordId, const std::string&, const std::string&, const std::string&) override {
        return "";
    }
    bool BulkPrint() override { return true; }
    std::string KvPrint(const std::string& name) override {
        seen.push_back(name + "|" + SchJobid + "|" + ActionName + "|" + ScriptName + "|" + Transid + "|" +
                       (ForKvScript ? "script" : "") + "|" + (DoFastPrint ? "fast" : "") + "|" +
                       (Kvp && parser ? "lent" : ""));
        if (name == "bad") throw Exception("Error in KvPrint-no such definition");
        return "a.pdf,b.pdf";
    }
    std::vector<std::string>& seen;
};

TEST_F(DefinitionEvents, ABoundPrintObjectRunsTheDefinitionWithTheActionsContext) {
    std::vector<std::string> seen;
    ActionBindings().CreatePrintDocs = [&seen] {
        auto p = std::make_unique<RecordingPrintDocs>(seen);
        // The empty place between script and lent in the expected lines proves that this flag was
        // cleared again.
        p->DoFastPrint = true;  // the handler turns it off
        return p;
    };
    a.SchJobid = "j7";
    a.name = "printall";
    a.Job_ScriptName = "nightly";
    a.transid = "ord";
    a.ForKvScript = true;
    EXPECT_EQ(a.DoKvPrint("inv1"), "a.pdf,b.pdf");
    // The same context must be set for a call that fails, and the exception has to reach the
    // caller as well as the log.
    EXPECT_THROW(a.DoKvPrint("bad"), Exception);
    // The factory holds a reference to the local vector seen, and this fixture does not clear the
    // bindings when it ends. Left in place, the factory would be called by a later test with a
    // dead reference.
    ActionBindings() = {};
    EXPECT_THAT(seen, ::testing::ElementsAre("inv1|j7|printall|nightly|ord|script||lent",
                                             "bad|j7|printall|nightly|ord|script||lent"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\KvPrint - Error in KvPrint-no such definition"));
}

// ---- JSON values, captions and messages

TEST_F(DefinitionEvents, AJsonValueIsTheTextAtItsPath) {
    const std::string obj = R"({"A":{"B":"text","N":1.50,"I":42,"D":{"E":{"F":{"G":"  deep  "}}}},"U":"Müller"})";
    // A service's answer with a text cut inside an emoji and a number past double range.
    const std::string cut = R"({"name":"Caf\ud83d","total":1E400,"id":"7"})";
    struct Case {
        std::string json, k1, k2, k5, value;
    } cases[] = {
        {obj, "A", "B", "", "text"},   {obj, "A", "", "", ""},        {obj, "A", "Z", "", ""},
        {obj, "", "B", "", ""},        {"not json", "A", "", "", ""}, {obj, "A", "N", "", "1.50"},
        {obj, "A", "I", "", "42"},     {obj, "U", "", "", "Müller"},  {obj, "B", "A", "", ""},
        {cut, "id", "", "", "7"},      {cut, "name", "", "", "Caf\uFFFD"}, {cut, "total", "", "", "1E400"},
    };
    // The cases use the first, second and fifth key, and the two between stay empty. A path that
    // ends at an object, misses a name or has an empty first key gives an empty text. Numbers keep
    // their spelling, so 1.50 does not become 1.5 and 1E400 does not have to fit a double.
    for (const Case& c : cases)
        EXPECT_EQ(a.GetJsonValue(c.json, c.k1, c.k2, "", "", c.k5), c.value) << c.k1 << "." << c.k2;
    EXPECT_EQ(a.GetJsonValue(obj, "A", "D", "E", "F", "G"), "deep");  // five keys: trimmed
    // Valid JSON of the wrong kind is treated differently from unreadable text: the message is
    // returned in place of the value and logged, while "not json" above just gives an empty text.
    EXPECT_EQ(a.GetJsonValue("[1]", "A", "", "", "", ""), "The JSON value is not an object");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoAction\\GetJsonValue - The JSON value is not an object"));
}

TEST_F(DefinitionEvents, ACaptionNeedsAFieldOfTheStructure) {
    auto engine = Engine("ord");
    // The action borrows this pointer, and the engine owns the data store. The engine therefore
    // has to live until the last caption call.
    a.StoreData = engine->StoreData.get();
    a.CoreParser->RegisterVar("cap", 'c', "Order \"no\"");
    a.DoSetCaption("ordno", " :cap");
    a.DoSetCaption("nofield", "x");
    // The text is left open, with a comma at its end, so that further entries can follow. The
    // blank before :cap does not stop the variable from being read, the quotes in its value are
    // escaped, and nofield adds no entry.
    EXPECT_EQ(a.formControlNode, "{\"formcontrol\":[{\"fldname\":\"ordno\",\"setcaption\":\"Order \\\"no\\\"\"},");
}

// Once a message contains a colon it is put together again word by word, with a blank after each
// one, so the results end in a blank. A text without a colon comes back unchanged. The unknown
// variable :amt gives an empty word, which leaves two blanks in a row.
TEST_F(DefinitionEvents, AMessageTakesEachVariableOnce) {
    a.CoreParser->RegisterVar("who", 'c', "Ann");
    a.CoreParser->RegisterVar("loop", 'c', ":loop and :who");
    struct Case {
        std::string msg, shown;
    } cases[] = {
        {"Dear :who you owe :amt now", "Dear Ann you owe  now "},
        {"no colon here", "no colon here"},
        {":loop", ":loop and :who "},  // a value is not scanned again
        {"(:who ) :who", "(Ann ) Ann "},
    };
    for (const Case& c : cases) EXPECT_EQ(a.showUserMessage(c.msg, ""), c.shown);
}

// ---- JSON saves

// The header's amount is computed from the grid's quantity, which a save registers for a
// client's active row only: the global variable gives the computation its value (and
// the amounts must not repeat).
std::string OrderJson(const std::string& no, const std::string& rows, const std::string& vars = "") {
    return R"({"savedata":{"transid":"ord","recordid":"0","globalvars":{"ordqty":"3")" + vars + "}," +
           R"("recdata":[{"kvp_recid1":[{"rowno":"1","text":"0","columns":{"ordno":")" + no +
           R"("}}]},{"kvp_recid2":[)" + rows + "]}]}}";
}

TEST_F(DefinitionEvents, AJsonSaveStoresTheTransactionWithItsRows) {
    // A column may be an object with text, id and ov, or a bare value. Both forms have to give the
    // same kind of stored row.
    const std::string rows = R"({"rowno":"1","text":"0","columns":{"ordqty":{"text":"3","id":"0","ov":"1"}}},)"
                             R"({"rowno":"2","text":"0","columns":{"ordqty":4}})";
    EXPECT_EQ(SaveJson(OrderJson("Müller", rows, R"(,"g1":"v")")), "");
    EXPECT_EQ(Rows(), "Müller:1=3,Müller:2=4");
    EXPECT_THAT(Trace(), HasSubstr("saving data input xml: <transaction><transid>ord</transid><recordid>0</recordid><globalvars>"));
    EXPECT_THAT(Trace(), HasSubstr("Register Global Var : g1=v"));

    // The break tag in the order number is stored as a carriage return and line feed. The grid row
    // carries no rowno and still gets row number 1.
    EXPECT_EQ(SaveJson(OrderJson("a<br>b", R"({"text":"0","columns":{"ordqty":5}})", R"(,"ordqty":"5")")), "");
    EXPECT_EQ(Scalar("select count(*) from ord o join orddtl d on d.ordid = o.ordid "
                     "where o.ordno = E'a\\r\\nb' and d.orddtlrow = 1 and d.ordqty = 5"),
              "1");
    // With no transaction open at the start, the save must have finished the one it began itself.
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_F(DefinitionEvents, AJsonSaveAnswersItsFailuresInTheirForms) {
    // These failure answers consist of two JSON texts with *$* between them. This is the end of
    // the first, from the quote that closes the message, and the whole of the second.
    const std::string second = "\"}}*$*{\"result\":[{\"save\": \"failure\"}]}";
    // An array is valid JSON but no object, so it gets the same short answer as unreadable text,
    // without the second part.
    EXPECT_EQ(SaveJson("[1,2]"), "{\"error\":{\"msg\":\"Not a valid jsondata\",\"save\": \"failure\"}}");
    EXPECT_EQ(SaveJson("{oops"), "{\"error\":{\"msg\":\"Not a valid jsondata\",\"save\": \"failure\"}}");
    EXPECT_THAT(SaveJson(R"({"other":{"transid":"ord"}})"), HasSubstr(second));
    // Searching from position 0 and expecting 0 checks how the answer starts and leaves the rest
    // of the message open.
    EXPECT_EQ(SaveJson(R"({"savedata":{"transid":"nosuch"}})").rfind("{\"error\":{\"status\":\"Failed\",\"msg\":\"", 0),
              0u);

    // A validation failure is the answer only: nothing began, nothing is logged.
    const std::string row = R"({"rowno":"1","text":"0","columns":{"ordqty":1}})";
    EXPECT_EQ(SaveJson(OrderJson("V1", row)), "");
    // Both orders carry the global quantity 3, so their computed amounts are equal and the second
    // one is refused although its number is new.
    EXPECT_EQ(SaveJson(OrderJson("V2", row)),
              "{\"error\":{\"status\":\"Failed\",\"msg\":\"Duplicate values are not allowed in ordamt*" + second);
    EXPECT_EQ(Scalar("select count(*) from kverrorlog"), "0");
    // Without this the next order would repeat the amount of V1 and fail in validation, before it
    // could reach the trigger. It also makes a count of 0 prove the rollback.
    Exec("delete from orddtl; delete from ord");

    // A failure of the stored data is rolled back and written to the structure's error log.
    Exec("create function refuse() returns trigger language plpgsql as $$ begin "
         "if new.ordqty = 99 then raise exception 'qty 99 \\refused'; end if; return new; end $$; "
         "create trigger refuse before insert on orddtl for each row execute function refuse()");
    // The trigger fires on the grid table, and the header must be gone afterwards too. The
    // backslash in the database's message has to arrive doubled, or the answer would not be valid
    // JSON.
    const std::string failed = SaveJson(OrderJson("F", R"({"rowno":"1","text":"0","columns":{"ordqty":99}})"));
    EXPECT_THAT(failed, HasSubstr("qty 99 \\\\refused"));
    EXPECT_THAT(failed, HasSubstr(second));
    EXPECT_EQ(Count("ord"), 0);
    EXPECT_EQ(Scalar("select actname from kverrorlog where sname = 'ord'"), "SaveData");
    // The name of the running action is kept in shared project state, so it has to be cleared
    // after a failure as well. Otherwise later errors could be logged under SaveData.
    EXPECT_EQ(dbm->gf->execActName, "");

    // Cancelling needs the host's action object, which a script's save has not.
    EXPECT_THAT(SaveJson(OrderJson("C", R"({"rowno":"1","text":"0","columns":{"ordqty":1}})",
                                   R"(,"kvp_cancel":"T")")),
                HasSubstr("CancelDataInAction is not set"));
    EXPECT_EQ(Count("ord"), 0);
}

TEST_F(DefinitionEvents, AJsonSavesImagesOnlyFromPlainFileNamesOfTheStartFolder) {
    Save("pic", "", "", "", test::Field("photo", "Image", "To be entered"));
    Exec("alter table pic add photo varchar(100); create table picphoto (recordid bigint, blobno int, "
         "ftype varchar(10), filename varchar(100), img bytea)");
    // The digits of the order number also serve as quantity, so N1 gives 1 and N2 gives 2. The two
    // orders differ in their amounts, and a refusal cannot come from a repeated one.
    const auto json = [](const std::string& no, const std::string& photo) {
        return R"({"savedata":{"transid":"pic","globalvars":{"picqty":")" + no.substr(1) +
               R"("},"recdata":[{"kvp_recid1":[{"rowno":"1","text":"0","columns":{"picno":")" + no +
               R"(","photo":")" + photo + R"("}}]},{"kvp_recid2":[{"columns":{"picqty":1}}]}]}})";
    };
    dir.write("x.jpg", "picture");
    // The path climbs out of the start folder and comes back in through the folder's own name, so
    // it points at the file just written. The refusal is therefore due to the form of the name and
    // not to a missing file.
    EXPECT_THAT(SaveJson(json("N1", "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/x.jpg")),
                HasSubstr("Could not save image..."));
    // The save is refused as a whole: neither the order nor an image row remains, and the file is
    // still in its folder.
    EXPECT_EQ(Count("pic") + Count("picphoto"), 0);
    EXPECT_TRUE(dir.exists("x.jpg"));

    EXPECT_EQ(SaveJson(json("N2", "x.jpg")), "");
    // The image type is taken from the file's extension.
    EXPECT_EQ(Scalar("select p.picno || ':' || i.ftype from pic p join picphoto i on i.recordid = p.picid"), "N2:jpg");
    // After a successful save the image is in the database and its file has been removed.
    EXPECT_FALSE(dir.exists("x.jpg"));
}

TEST_F(DefinitionEvents, AJsonSaveInsideACallersTransactionLeavesItTheCallers) {
    Exec("create function refuse() returns trigger language plpgsql as $$ begin "
         "if new.ordqty = 99 then raise exception 'qty 99 refused'; end if; return new; end $$; "
         "create trigger refuse before insert on orddtl for each row execute function refuse()");
    // From here on the transaction belongs to the test, and a save may neither commit nor end it.
    Begin();
    EXPECT_EQ(SaveJson(OrderJson("P1", R"({"rowno":"1","text":"0","columns":{"ordqty":1}})")), "");
    // The quantity 8 gives this order its own amount, so it passes validation and fails in the
    // trigger. PostgreSQL refuses further statements in a transaction after an error until it is
    // rolled back, at least to a savepoint. The save must undo its own part in that way for P1 to
    // survive the commit.
    EXPECT_THAT(SaveJson(OrderJson("P2", R"({"rowno":"1","text":"0","columns":{"ordqty":99}})", R"(,"ordqty":"8")")),
                HasSubstr("qty 99 refused"));
    EXPECT_TRUE(dbm->InTransaction());
    Commit();
    EXPECT_EQ(Rows(), "P1:1=1");
}

// ---- A JSON save from a queued script job, on both servers

class ScriptJsonSaves : public ::testing::TestWithParam<test::Server>, public test::EngineProject {
protected:
    ScriptJsonSaves() : EngineProject(GetParam()) {
        dbm->gf->connectionname = "proj";
        Save("ord");
        // The word null matters on MariaDB, where a timestamp column declared without it can be
        // made not null and be given the current time by itself.
        Exec("create table kvscriptjobs (jobid varchar(40), ScriptName varchar(30), ParamsNameValue varchar(200),"
             " status varchar(250), StartTime timestamp null, EndTime timestamp null)");
        Exec("create table kvscriptdef (scriptname varchar(30), script text, breakonerror varchar(1))");
        a.ScriptDataFromTable = true;
    }
    // A script that saves order `no` and then notes in `after` that it went on.
    void Script(const std::string& name, const std::string& no, const std::string& after,
                const std::string& breakonerror) const {
        // The script encloses the JSON in braces as a text literal, so the braces within the JSON
        // have to stay balanced. The whole script is then pasted into a quoted SQL text, and the
        // order number must not contain a single quote.
        const std::string json = OrderJson(no, R"({"rowno":"1","text":"0","columns":{"ordqty":1}})");
        Exec("insert into kvscriptdef values ('" + name + "', 'r := savejsondata({" + json + "})\n" + after +
             " := {went on}', '" + breakonerror + "')");
    }
    std::string Status(const std::string& job) const {
        return Scalar("select status from kvscriptjobs where jobid = '" + job + "'");
    }

    TDoCoreAction a{*store};
};

INSTANTIATE_TEST_SUITE_P(Servers, ScriptJsonSaves, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// The second and third jobs save an order whose number is taken: the save is refused.
TEST_P(ScriptJsonSaves, ARefusedSaveIsTheScriptsFailureAndStopsAScriptThatBreaksOnErrors) {
    Script("first", "S1", "first", "f");
    Script("goes", "S1", "goes", "f");
    Script("stops", "S1", "stops", "T");
    Exec("insert into kvscriptjobs (jobid, ScriptName) values ('J1', 'first'), ('J2', 'goes'), ('J3', 'stops')");
    // One call works through all three queued jobs, so the first order is stored before the other
    // two try the same number.
    a.ExecuteScript("");

    EXPECT_EQ(Status("J1"), "Completed");
    // With f for breakonerror the refused save does not show in the job's status. The script runs
    // on to its second line, as the variable goes shows below.
    EXPECT_EQ(Status("J2"), "Completed");
    // With T the message of the save becomes the status, and the line after the save is not run,
    // so the variable stops remains empty.
    EXPECT_EQ(Status("J3"), "Error: Duplicate values are not allowed in ordno*");
    EXPECT_EQ(Count("ord") + Count("orddtl"), 2);  // the first job's order and its line
    EXPECT_EQ(a.CoreParser->GetVarValue("goes"), "went on");
    EXPECT_EQ(a.CoreParser->GetVarValue("stops"), "");
    EXPECT_EQ(a.CoreParser->GetVarValue("r"), "");  // the save's answer is not the function's value
    // The two refused saves must give one log entry each. A higher count would mean that the same
    // failure is logged again on its way out through the script.
    EXPECT_EQ(test::Occurrences(ErrorLog(), "\\uDoAction\\SaveJSONData - Duplicate values are not allowed in ordno*"), 2);
    // Every job writes a trace file under its own id, and the refusal appears there once, whether
    // or not the script went on.
    for (const char* job : {"J2", "J3"})
        EXPECT_EQ(test::Occurrences(dir.read("KvScriptTrace/" + std::string(job) + ".txt"),
                                    "Error in SaveJSONData - Duplicate values are not allowed in ordno*"),
                  1)
            << job;
}

}  // namespace
}  // namespace kv
