// The definition-driven e-mail action on a real PostgreSQL project (MariaDB for its
// tables, recorded sessions for the Oracle and MS SQL texts): the five ways of sending,
// the mail documents handed to a recording sender, and the run and failure rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "documents/uSendEMail.h"
#include "documents/uXSMTP.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "support/RecorderSession.h"
#include "validation/GenMapFixtures.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each column is text and none is marked not null, so a test row may name just the settings it
// needs and leave the others null. PostgreSQL folds these unquoted names to lower case, so the
// mixed case matters only to the reader.
const char kEmailDef[] =
    "create table EmailDef (EMailDefName varchar(100), EMailWhat varchar(50), EMailTransid varchar(20),"
    " EMailFilterString varchar(200), EMailPrintFormNames varchar(100), EMailIVIewName varchar(50),"
    " EMailParams varchar(200), SQL_editor_EMailSQLText varchar(2000), EMailTo varchar(200), EMailCC varchar(200),"
    " EMailBCC varchar(200), EMailSubject varchar(200), EMailAttachment varchar(200), EMailBodyText varchar(2000),"
    " EMailMSOutLook varchar(10), EMailAttachRenameList varchar(200))";

// The raw format adds no indentation or line breaks, so a whole mail document can be compared with
// one string literal.
std::string Raw(pugi::xml_node node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// One mail as the sender received it.
struct Mail {
    // The text is taken while the sender is being called, so what happens to the document after
    // the call cannot change what a test compares.
    std::string doc;
    TOmbrinEVAL* parser = nullptr;  // the evaluator the host was told to use, if any
};

// A session with the e-mail definition table, an action object wired to recorders, and a
// transaction type "ord" with two stored records (7: ABC, qty 5; 8: xyz, qty 1).
class SendEMailRun : public ::testing::Test, public test::GenMapStore {
protected:
    // The definition table has to exist before any named definition is stored or looked up. The
    // action object comes last because NewAction also builds the evaluator it borrows.
    SendEMailRun() {
        Exec(kEmailDef);
        m = NewAction();
    }

    // A new action object with a new caller's evaluator: a run leaves the definition's
    // settings as variables in the caller's evaluator, where the next run would take them
    // as the caller's own.
    std::unique_ptr<TSendEMail> NewAction() {
        // The evaluator is replaced together with the action, so variables a test wants the run to
        // see must be registered on main after NewAction, not before it.
        main = std::make_unique<TOmbrinEVAL>(TEvalServices{*dbm->gf, dbm.get(), store.get()});
        auto a = std::make_unique<TSendEMail>(*store);
        a->MainParser = main.get();
        // The mail is recorded before the failure lookup, so a refused mail still counts in mails
        // and its number is the size after the push. With failAt[2] set, the second call records
        // its document and then throws. onSend runs only for mails that are not refused, while the
        // parser of the mail is still the current one.
        a->OnSendMail = [this](pugi::xml_node n) {
            mails.push_back({Raw(n), current});
            const auto failure = failAt.find(static_cast<int>(mails.size()));
            if (failure != failAt.end()) throw Exception(failure->second);
            if (onSend) onSend();
            return std::string();
        };
        // Between set and reset, current names the evaluator of the mail being sent. Outside such
        // a pair it is null, so a mail recorded with a null parser was sent without the host being
        // told to switch.
        a->OnSetParser = [this](TOmbrinEVAL* p) {
            events.push_back("set");
            current = p;
        };
        a->OnReSetParser = [this] {
            events.push_back("reset");
            current = nullptr;
        };
        a->OnSetStoreData = [this](TStoreData* sd, TValidate* val, TRecordId id) {
            EXPECT_NE(val, nullptr);  // lent with the store: text print forms need it
            stores.push_back(sd->TransType() + ":" + IntToStr(id));
        };
        // The action passes itself as an untyped pointer. The check reads m when the call comes,
        // so the object NewAction returns must already have been assigned to m before it runs.
        a->OnSetIviewProps = [this](void* self, std::string name) {
            events.push_back("iview " + name);
            EXPECT_EQ(self, m.get());
        };
        return a;
    }

    // A definition row: the settings given, the others empty.
    void Def(const std::string& name, const std::map<std::string, std::string>& settings) {
        // Both lists grow in the same loop, which keeps every value under its column. The values
        // go through QuotedStr because filters and SQL texts contain quotes themselves, such as
        // ordno = 'ABC'; the column names are used as they stand.
        std::string columns = "EMailDefName", values = QuotedStr(name);
        for (const auto& [column, value] : settings) {
            columns += "," + column;
            values += "," + QuotedStr(value);
        }
        Exec("insert into EmailDef (" + columns + ") values (" + values + ")");
    }

    std::string Send(const std::string& name) {
        // Turning the exception into text lets one comparison cover both outcomes: an empty string
        // for a run that went well, or for example "raised: Error in SendEMail-mailbox full".
        // Other exception types pass through and fail the test.
        try {
            return m->SendEMail(name);
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
    }

    // The run row: TotalLines|SuccLines|Status.
    std::string Run() const { return Scalar("select concat_ws('|', totallines, succlines, status) from emaildetails"); }
    // The failure rows: Lineno|Transid|Recordid|EMailDet|ErrorMsg, by line.
    std::vector<std::string> Failures() const {
        // concat_ws skips nulls, which would shift the later fields to the left, so the two
        // columns that may be null are turned into empty text first. A general mail about record 7
        // thus reads "1|ord|7||SMTP server refused", with the empty fourth field in place.
        const std::string all = Scalar(
            "select string_agg(concat_ws('|', lineno, coalesce(transid, ''), recordid, coalesce(emaildet, ''),"
            " errormsg), ';' order by lineno) from emailexceptiondetails");
        std::vector<std::string> rows;
        // An aggregate over no rows is null and arrives here as empty text. Without this return a
        // run without failures could look like one with a single blank row.
        if (all.empty()) return rows;
        TStringList split;
        // With a strict delimiter only the semicolon separates rows; otherwise the spaces in an
        // error message would split it too. A message that itself contains a semicolon still comes
        // out as several items, so tests with such texts should look for a part of a row.
        split.StrictDelimiter = true;
        split.Delimiter = ';';
        split.SetDelimitedText(all);
        return split.Items();
    }

    std::vector<std::string> Docs() const {
        std::vector<std::string> docs;
        for (const Mail& mail : mails) docs.push_back(mail.doc);
        return docs;
    }

    // The orders "ord" with their standard columns and two records.
    void StoredOrders() {
        // The alter and the inserts need the tables in place, so the structure is saved first.
        // Detail rows point to their order through ordid: row 71 belongs to order 7 and row 81 to
        // order 8.
        Save("ord");
        Exec("alter table ord add sourceid numeric(16), add cancel varchar(1), add cancelremarks varchar(100)");
        Exec("insert into ord (ordid, ordno, ordamt) values (7, 'ABC', 0), (8, 'xyz', 0)");
        Exec("insert into orddtl (orddtlid, ordid, orddtlrow, ordqty) values (71, 7, 1, 5), (81, 8, 1, 1)");
    }

    // main is declared before m and is therefore destroyed after it. The action keeps a plain
    // pointer to this evaluator, so the order of these two members must stay as it is.
    std::unique_ptr<TOmbrinEVAL> main;
    std::unique_ptr<TSendEMail> m;
    std::vector<Mail> mails;
    std::vector<std::string> events, stores;
    std::map<int, std::string> failAt;  // mail number (1-based) → the sender's error
    std::function<void()> onSend;
    TOmbrinEVAL* current = nullptr;
};

// Empty settings are still written as an opening and a closing tag. In raw format pugixml prints
// an element without children as one self-closing tag, so this text also requires an empty text
// node in each element.
const char kEmptyDoc[] =
    "<root><mailto></mailto><cc></cc><subject></subject><body></body><attach></attach><msoutlook></msoutlook>"
    "<edattach></edattach><attachrenamelist></attachrenamelist><bcc></bcc></root>";

// An empty definition name needs no row in EmailDef: the settings come from the caller's
// evaluator, which holds none here. The host is told to use that same evaluator, and the mail
// counts as one line tried and one sent.
TEST_F(SendEMailRun, GeneralWithoutDefinitionSendsTheEmptyDocumentAndRecordsTheRun) {
    m->StructType = "t";
    m->StructName = "averylongstructname";
    m->Recordid = 12;
    m->ActionName = "notify";
    EXPECT_EQ(Send(""), "");
    EXPECT_THAT(Docs(), ElementsAre(kEmptyDoc));
    EXPECT_EQ(mails[0].parser, main.get());
    EXPECT_THAT(events, ElementsAre("set", "reset"));
    EXPECT_EQ(Run(), "1|1|Success");
    // Too wide for its column: cut, and the row is kept.
    EXPECT_EQ(Scalar("select concat_ws('|', context, structtype, structname, recordid, act_script_name,"
                     " coalesce(emaildefname, '')) from emaildetails"),
              "Desktop|t|averylongs|12|notify|");
    EXPECT_TRUE(Failures().empty());
}

// One error ends up in several places with different wording: the caller gets it behind "Error in
// SendEMail-", while the run row and the failure row keep the bare text. The reset event must
// follow even though the send threw, or the host would stay on the evaluator of a finished mail.
TEST_F(SendEMailRun, ASenderErrorBecomesTheRunsStatusAndAFailureRowAndTheParserIsGivenBack) {
    failAt[1] = "SMTP server refused";
    m->ForKvScript = true;
    m->SchJobid = "J7";
    m->ScriptName = "nightly";
    m->StructType = "t";
    m->StructName = "ord";
    m->Recordid = 7;
    EXPECT_EQ(Send(""), "raised: Error in SendEMail-SMTP server refused");
    EXPECT_THAT(events, ElementsAre("set", "reset"));
    EXPECT_EQ(Run(), "1|0|SMTP server refused");
    EXPECT_THAT(Failures(), ElementsAre("1|ord|7||SMTP server refused"));
    // With ForKvScript set, the context is built from SchJobid and the name column takes
    // ScriptName instead of ActionName.
    EXPECT_EQ(Scalar("select concat_ws('|', context, act_script_name) from emaildetails"), "Jobid=J7|nightly");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uSendEMail\\SendEMail - SMTP server refused"));
    EXPECT_THAT(Trace(), HasSubstr("Error in SendMailGeneral-SMTP server refused"));
}

// The secret is registered before the run, and only the part that matches it is replaced, so "SMTP
// server refused" is stored as "SMTP *****". The text raised to the caller is not compared here.
TEST_F(SendEMailRun, ASenderErrorQuotingADecryptedTextIsRecordedMasked) {
    dbm->gf->DoDebug().AddSecret("server refused");
    failAt[1] = "SMTP server refused";
    Send("");
    EXPECT_EQ(Run(), "1|0|SMTP *****");
    EXPECT_THAT(Failures(), ElementsAre(::testing::EndsWith("|SMTP *****")));
}

// The script flag wins over the service flag: with both set, the row shows the job and the session
// D1. Only a service run outside a script records "Web" and takes SessionId; the other two cases
// take d_sessionid.
TEST_F(SendEMailRun, TheRunRowNamesWhereTheRunCameFrom) {
    dbm->gf->SessionId = "S1";
    dbm->gf->d_sessionid = "D1";
    struct Case {
        bool script, service;
        const char* row;  // Context|Sessionid|Act_Script_Name
    } cases[] = {
        {false, false, "Desktop|D1|act"},
        {false, true, "Web|S1|act"},
        {true, true, "Jobid=J7|D1|job"},
    };
    for (const Case& c : cases) {
        m = NewAction();
        m->ForKvScript = c.script;
        m->SchJobid = "J7";
        m->ActionName = "act";
        m->ScriptName = "job";
        // IsService belongs to the shared globals, which outlive the action object, so it is set
        // anew in each case rather than left to NewAction.
        dbm->gf->IsService = c.service;
        EXPECT_EQ(Send(""), "");
        EXPECT_EQ(Scalar("select concat_ws('|', context, sessionid, act_script_name) from emaildetails"), c.row);
        // The query above reads a single row, so the row of this case is removed before the next
        // run writes its own.
        Exec("delete from emaildetails");
    }
}

// The SQL yields one value of 1200 characters, more than the 1000 the EMailDet column takes.
// PostgreSQL would reject the insert, so the value has to be cut first; otherwise the failure
// would leave no row at all.
TEST_F(SendEMailRun, AFailureRowKeepsAtMostAThousandCharactersOfTheRowsValues) {
    Def("long", {{"EMailWhat", "form data from sql"}, {"SQL_editor_EMailSQLText", "select repeat('x', 1200) as pad"}});
    failAt[1] = "too long";
    EXPECT_EQ(Send("long"), "raised: Error in SendEMail-too long");
    EXPECT_EQ(Scalar("select concat_ws('|', length(emaildet), lineno, errormsg) from emailexceptiondetails"),
              "1000|1|too long");
}

// A null handler has to end as an ordinary run error that names the handler. Which handler is
// needed depends on both ForDeskTop and the way of sending, so the general mail and the form data
// mail are tried with the same flag.
TEST_F(SendEMailRun, AnUnsetSenderFailsTheMailAsAnError) {
    m->OnSendMail = nullptr;
    EXPECT_EQ(Send(""), "raised: Error in SendEMail-The host operation OnSendMail is not set");
    m = NewAction();
    m->ForDeskTop = true;  // only the ways about a record or a report use the service sender
    EXPECT_EQ(Send(""), "");

    StoredOrders();
    Def("order", {{"EMailWhat", "form data"}, {"EMailTransid", "ord"}, {"EMailFilterString", "ordid = 8"}});
    m = NewAction();
    m->ForDeskTop = true;
    // The earlier general mails logged their own set and reset. Clearing the list makes the check
    // below cover this run alone, which must give the parser back although its sender is not set.
    events.clear();
    EXPECT_EQ(Send("order"), "raised: Error in SendEMail-The host operation OnSendMailForService is not set");
    EXPECT_THAT(events, ElementsAre("set", "reset"));
    EXPECT_EQ(mails.size(), 1u);  // the general mail only
}

TEST_F(SendEMailRun, TheDefinitionGivesTheSettingsAndVariablesOverrideThem) {
    Def("welcome", {{"EMailWhat", "General"},
                    {"EMailTo", "def@x.org"},
                    {"EMailSubject", "Hello There"},
                    {"EMailBodyText", "Body"},
                    {"EMailAttachment", "a.pdf"},
                    {"EMailMSOutLook", "TRUE"},
                    {"EMailCC", "cc@x.org"},
                    {"EMailBCC", "bcc@x.org"},
                    {"EMailAttachRenameList", "a.pdf=b.pdf"}});
    main->RegisterVar("EMailTo", 'c', "var@x.org");
    // The definition is found whatever the case of its name, and the run row keeps the spelling
    // the caller used. The stored TRUE comes out as True in the document, and the one attachment
    // setting fills both attach and edattach.
    EXPECT_EQ(Send("WELCOME"), "");
    EXPECT_THAT(Docs(), ElementsAre("<root><mailto>var@x.org</mailto><cc>cc@x.org</cc><subject>Hello There</subject>"
                                    "<body>Body</body><attach>a.pdf</attach><msoutlook>True</msoutlook>"
                                    "<edattach>a.pdf</edattach><attachrenamelist>a.pdf=b.pdf</attachrenamelist>"
                                    "<bcc>bcc@x.org</bcc></root>"));
    EXPECT_EQ(Scalar("select emaildefname from emaildetails"), "WELCOME");
}

// A way of sending that is not recognised, such as "fax", ends quietly as a success with no lines.
// The other definitions raise an error, yet each still leaves a run row with 0 lines tried. An SQL
// text of blanks counts as empty, and a brace that is not closed makes the SQL invalid.
TEST_F(SendEMailRun, RunsThatEndBeforeAnyMail) {
    Def("fax", {{"EMailWhat", "fax"}});
    Def("noview", {{"EMailWhat", "iview"}});
    Def("nosql", {{"EMailWhat", "form data from sql"}, {"SQL_editor_EMailSQLText", "  "}});
    Def("nothing", {{"EMailWhat", "form data from sql"}, {"SQL_editor_EMailSQLText", "select 1 as a where 1=2"}});
    Def("unclosed", {{"EMailWhat", "form data from sql"}, {"SQL_editor_EMailSQLText", "select {x as a"}});
    struct Case {
        const char* name;
        const char* result;
    } cases[] = {
        {"fax", ""},
        {"nope", "raised: Error in SendEMail-Specified EMailDefName nope is not found"},
        {"noview", "raised: Error in SendEMail-Iview name is not found in definition"},
        {"nosql", "raised: Error in SendEMail-EMailSQLText is empty."},
        {"nothing", "raised: Error in SendEMail-No data found in sql resultset"},
        {"unclosed", "raised: Error in SendEMail-Invalid SQL"},
    };
    for (const Case& c : cases) {
        m = NewAction();
        EXPECT_EQ(Send(c.name), c.result) << c.name;
        // The run row holds the bare message, so the prefix "raised: Error in SendEMail-" is cut
        // off; it is 27 characters long. An empty result stands for the status "Success".
        const std::string status = std::string(c.result).empty() ? "Success" : std::string(c.result).substr(27);
        EXPECT_EQ(Run(), "0|0|" + status) << c.name;
        Exec("delete from emaildetails");
    }
    EXPECT_TRUE(mails.empty());
}

TEST_F(SendEMailRun, FormDataLoadsTheFilteredRecordAndMailsFromItsEvaluator) {
    StoredOrders();
    Def("order", {{"EMailWhat", "Form Data"},
                  {"EMailTransid", "ord"},
                  {"EMailFilterString", "ordno = 'ABC'"},
                  {"EMailTo", "shop@x.org"}});
    // The definition leaves the subject null, so this variable of the caller has to reach the mail
    // although the mail is sent from another evaluator.
    main->RegisterVar("EMailSubject", 'c', "Your order");
    // The checks run inside the send because current is set back to null once the mail is done.
    // The record's evaluator must already hold the field values, the record id and the
    // definition's settings at that moment.
    onSend = [this] {
        ASSERT_TRUE(current);
        EXPECT_EQ(current->GetVarValue("ordno"), "ABC");
        EXPECT_EQ(current->GetVarValue("recordid"), "7");
        EXPECT_EQ(current->GetVarValue("EMailTo"), "shop@x.org");
    };
    EXPECT_EQ(Send("order"), "");
    ASSERT_EQ(mails.size(), 1u);
    // The record is loaded into an evaluator of its own, so its fields do not mix with the
    // caller's variables.
    EXPECT_NE(mails[0].parser, main.get());
    EXPECT_THAT(mails[0].doc, HasSubstr("<mailto>shop@x.org</mailto><cc></cc><subject>Your order</subject>"));
    EXPECT_THAT(stores, ElementsAre("ord:7"));
    EXPECT_THAT(events, ElementsAre("set", "reset"));

    // Without a filter the record is 0, which the store does not hold.
    Exec("update EmailDef set EMailFilterString = ''");
    m = NewAction();
    EXPECT_EQ(Send("order"), "raised: Error in SendEMail-Data stored in ord is improper. Cannot load transaction");
    EXPECT_THAT(Trace(), HasSubstr("Loading and validating data for tstruct = ord, recordid 0"));
    // The load fails before a store is lent or a parser is set, so both lists still hold just the
    // entries of the first run.
    EXPECT_THAT(stores, ElementsAre("ord:7"));
    EXPECT_THAT(events, ElementsAre("set", "reset"));
}

// An id of 16 digits, one more than a double holds, reaches the mail's record whole.
TEST_F(SendEMailRun, ASixteenDigitRecordIdReachesTheMailWhole) {
    StoredOrders();
    Exec("update ord set ordid = 9007199254740993 where ordid = 7");
    Exec("update orddtl set ordid = 9007199254740993 where ordid = 7");
    // 9007199254740993 is 2 to the power 53 plus 1, which a double rounds to 9007199254740992.
    // This neighbour exists so that a rounded id would load the order NEAR and show up as a wrong
    // ordno, instead of merely failing to load.
    Exec("insert into ord (ordid, ordno, ordamt) values (9007199254740992, 'NEAR', 0)");
    Def("order", {{"EMailWhat", "Form Data"}, {"EMailTransid", "ord"}, {"EMailFilterString", "ordno = 'ABC'"},
                  {"EMailTo", "shop@x.org"}});
    onSend = [this] { EXPECT_EQ(current->GetVarValue("ordno"), "ABC"); };
    EXPECT_EQ(Send("order"), "");
    EXPECT_THAT(stores, ElementsAre("ord:9007199254740993"));
}

TEST_F(SendEMailRun, EveryRowOfTheSqlIsAMailAndAFailingRowDoesNotStopTheOthers) {
    Exec("create table people (name varchar(20), email varchar(50), grp varchar(10))");
    Exec(
        "insert into people values ('Ann', 'ann@x.org', 'ABC'), ('Bob', 'bob@x.org', 'ABC'),"
        " ('Cid', 'cid@x.org', 'ABC'), ('Dan', 'dan@x.org', 'abc')");
    Def("rows",
        {{"EMailWhat", "form data from sql"},
         {"EMailTo", "nobody@x.org"},
         {"EMailParams", "g=ABC"},
         {"SQL_editor_EMailSQLText", "select email as EMailTo, name from people where grp = :g order by name"}});
    // The second row is Bob. His failure is kept until the remaining rows are done: Cid is still
    // mailed, the counts become 3 tried and 2 sent, and only then is the error raised.
    failAt[2] = "mailbox full";
    EXPECT_EQ(Send("rows"), "raised: Error in SendEMail-mailbox full");
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_THAT(mails[0].doc, HasSubstr("<mailto>ann@x.org</mailto>"));
    EXPECT_THAT(mails[2].doc, HasSubstr("<mailto>cid@x.org</mailto>"));
    EXPECT_EQ(Run(), "3|2|mailbox full");
    // No transaction is involved, so the transaction is empty and the record is 0. The row is
    // identified by its own values, joined with a tilde in the order of the select list.
    EXPECT_THAT(Failures(), ElementsAre("2||0|bob@x.org~Bob|mailbox full"));
    EXPECT_TRUE(events.empty());  // the rows are mailed from the caller's evaluator
    // Every row writes its columns into the same evaluator, so after the run the variables are
    // those of the last row.
    EXPECT_EQ(main->GetVarValue("name"), "Cid");
}

TEST_F(SendEMailRun, RowsNamingATransactionLoadItWithObjectsKeptPerType) {
    StoredOrders();
    // The column names steer the run: EMailTransid and recordid choose the record to load, and
    // EMailSubject sets the subject of that row's mail. The first mail therefore has the subject
    // ABC and the second xyz.
    Def("records",
        {{"EMailWhat", "form data from sql"},
         {"SQL_editor_EMailSQLText",
          "select 'ord' as EMailTransid, ordid as recordid, ordno as EMailSubject from ord order by ordid"}});
    // The refused second mail does not reach onSend, so numbers collects only the first order
    // although both records were loaded and lent.
    failAt[2] = "no route";
    std::vector<std::string> numbers;
    onSend = [&] { numbers.push_back(current->GetVarValue("ordno")); };
    EXPECT_EQ(Send("records"), "raised: Error in SendEMail-no route");
    EXPECT_THAT(numbers, ElementsAre("ABC"));
    EXPECT_THAT(Docs()[1], HasSubstr("<subject>xyz</subject>"));
    EXPECT_THAT(stores, ElementsAre("ord:7", "ord:8"));
    EXPECT_THAT(events, ElementsAre("set", "reset", "set", "reset"));
    // Both rows name the type ord, so the second record is loaded with the objects made for the
    // first and the map holds one entry.
    EXPECT_EQ(m->DbObjs.size(), 1u);
    EXPECT_THAT(Failures(), ElementsAre("2|ord|8||no route"));
    EXPECT_EQ(Run(), "2|1|no route");
}

// How a value may stand in the SQL depends on its place. Inside quotes the quote in O'Brien is
// doubled; a number loses its thousands separator, so 1,000 matches the row with 1000; a list must
// consist of numbers or quoted texts. Empty numbers and lists still give a valid statement that
// finds no row, while other texts are refused before the statement runs.
TEST_F(SendEMailRun, VariablesReachTheMailSqlOnlyAsLiteralsNumbersAndLists) {
    Exec("create table people (name varchar(20), n numeric(8), grp varchar(10))");
    Exec("insert into people values ('O''Brien', 1000, 'ABC'), ('Ann', 2, 'ABC'), ('Bob', 3, 'x')");
    struct Case {
        const char* sql;
        std::vector<std::pair<std::string, std::string>> vars;  // name, "type:value"
        const char* outcome;                                    // the mails' count, or the run's error
    } cases[] = {
        {"select name from people where name = '{who}'", {{"who", "c:O'Brien"}}, "1"},
        {"select name from people where n = {lim}", {{"lim", "n:1,000"}}, "1"},
        {"select name from people where n < {lim}", {{"lim", "n:"}}, "No data found in sql resultset"},
        {"select name from people where n in (:ids) order by n", {{"ids", "c:2, 3"}}, "2"},
        {"select name from people where name in (:ids)", {{"ids", "c:'O''Brien','Bob'"}}, "2"},
        {"select name from people where name in (:ids)", {{"ids", "c:"}}, "No data found in sql resultset"},
        {"select name from people where n in (:ids)",
         {{"ids", "c:1); delete from people; --"}},
         "The value of (:ids) is no list of numbers or quoted texts and cannot stand in sql"},
        {"select name from people where name = {who}",
         {{"who", "c:x' or 1=1"}},
         "The value of {who} is neither a number nor a name and cannot stand in sql"},
        {"select name from people where grp = 'ABC'", {}, "2"},
    };
    for (const Case& c : cases) {
        // Each case stores its SQL under the same name q, so the previous definition is removed to
        // leave just one row to find. Clearing mails makes the count belong to this case.
        Exec("delete from EmailDef");
        Def("q", {{"EMailWhat", "form data from sql"}, {"SQL_editor_EMailSQLText", c.sql}});
        mails.clear();
        m = NewAction();
        // The first character is the variable's type and the value starts after the colon, so
        // "n:1,000" registers 1,000 as a number and "n:" registers an empty one.
        for (const auto& [name, typed] : c.vars) main->RegisterVar(name, typed[0], typed.substr(2));
        const std::string result = Send("q");
        EXPECT_EQ(result.empty() ? std::to_string(mails.size())
                                 : result.substr(std::string("raised: Error in SendEMail-").size()),
                  c.outcome)
            << c.sql;
    }
    // The table still has its three rows, which shows that the delete written into one of the list
    // values was not executed.
    EXPECT_EQ(Scalar("select count(*) from people"), "3");
}

TEST_F(SendEMailRun, MailParametersAreVariablesOfTheirTypes) {
    // The pieces are separated by tildes, and a type in brackets follows the name. Without one the
    // type is c. The doubled tilde makes an empty piece, which ends the reading before c is
    // reached.
    Def("p", {{"EMailWhat", "form data from sql"},
              {"EMailParams", "a(n)=5~b=Xy~~c=never"},
              {"SQL_editor_EMailSQLText", "select 1 + :a as total, :b || '' as label"}});
    EXPECT_EQ(Send("p"), "");
    EXPECT_EQ(main->GetVarValue("a"), "5");
    // LastVarType describes the variable read last, so each type check has to follow directly
    // after the GetVarValue it belongs to.
    EXPECT_EQ(main->LastVarType, "n");
    EXPECT_EQ(main->GetVarValue("b"), "Xy");
    EXPECT_EQ(main->LastVarType, "c");
    EXPECT_EQ(main->GetVarValue("c"), "");  // the pieces end at the first empty one
    EXPECT_EQ(main->GetVarValue("total"), "6");
}

// A report "people" whose report SQL is written over lines, and one without report SQL.
void StoreReports(TKvProvider& store) {
    pugi::xml_document doc;
    // The report holds two SQL entries, and only the one marked ReportSQL may supply the mails;
    // the entry p0 returns no address. The text is split so that the line break counts: joined
    // without a separator, "name" and "from" would run together and the SQL would fail.
    doc.load_string(
        "<root><people cat=\"iview\"><a0>people</a0></people>"
        "<p0 cat=\"sql\"><a1>p0</a1><a2>select 1 as x</a2><a4>paramsql</a4></p0>"
        "<q1 cat=\"sql\"><a1>q1</a1><a2><l0>select email as EMailTo, name</l0>"
        "<l1>from people order by name</l1></a2><a4>ReportSQL</a4></q1></root>");
    store.SetStructure("iviews", "people", "People", doc, false);
    doc.load_string("<root><empty cat=\"iview\"><a0>empty</a0></empty></root>");
    store.SetStructure("iviews", "empty", "Empty", doc, false);
}

TEST_F(SendEMailRun, FormDataFromAReportMailsEveryRowOfItsReportSql) {
    Exec("create table people (name varchar(20), email varchar(50))");
    Exec("insert into people values ('Ann', 'ann@x.org'), ('Bob', 'bob@x.org')");
    StoreReports(*store);
    Def("r", {{"EMailWhat", "form data from iview"}, {"EMailIVIewName", "people"}});
    Def("e", {{"EMailWhat", "form data from iview"}, {"EMailIVIewName", "empty"}});
    EXPECT_EQ(Send("r"), "");
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_THAT(mails[1].doc, HasSubstr("<mailto>bob@x.org</mailto>"));
    // A report that exists but has no report SQL is refused with the same kind of message as a
    // wrong name, so that message does not prove that the report is missing.
    m = NewAction();
    EXPECT_EQ(Send("e"), "raised: Error in SendEMail-Invalid iview name empty");
}

// A report "cities" over the selection table of its list parameter "cities".
void StoreCities(TKvProvider& store) {
    pugi::xml_document doc;
    // The values ord and 30 in the report's entry come back in the test below as the associated
    // structure and the row height of the grid. The type mark is written in lower case here and as
    // ReportSQL in the other report, and both are accepted.
    doc.load_string(
        "<root><cities cat=\"iview\"><a0>cities</a0><a3>ord</a3><a50>30</a50></cities>"
        "<q1 cat=\"sql\"><a1>q1</a1><a2>select selection as city, upper(selection) || :tag as code from kvpselectionc"
        " order by 1</a2><a4>reportsql</a4></q1>"
        "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>Character</a4></city>"
        "<code cat=\"querycol\"><a1>q1</a1><a2>code</a2><a4>Character</a4></code></root>");
    store.SetStructure("iviews", "cities", "Cities", doc, false);
}

TEST_F(SendEMailRun, AReportMailCarriesTheReportRunIntoItsGridWithListParametersAsSelectionTables) {
    StoreCities(*store);
    Def("v", {{"EMailWhat", "iview"},
              {"EMailIVIewName", "cities"},
              {"EMailParams", "cities(c)=a|b|c~tag(c)=!"},
              {"EMailTo", "boss@x.org"}});
    // The selection table is named after the parameter and the session count, which keeps the
    // tables of different sessions apart.
    const std::string table = "citiesselection" + IntToStr(dbm->gf->SesCount);
    TXSMTP smtp;
    // The report's properties are fetched in the middle of the send, as a host would do it. The
    // lambda refers to locals of this test, so no mail may be sent through the fixture after the
    // test body ends.
    onSend = [&] {
        EXPECT_EQ(m->AssignIviewProps(smtp), m->iview->parser.get());
        EXPECT_EQ(Scalar("select string_agg(selection, ',' order by selection) from " + table), "a,b,c");
    };
    EXPECT_EQ(Send("v"), "");
    EXPECT_THAT(events, ElementsAre("iview cities"));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_THAT(mails[0].doc, HasSubstr("<mailto>boss@x.org</mailto>"));
    ASSERT_TRUE(smtp.sg);
    // smtp receives the action's own grid and report, not copies. They go away with m, so
    // everything read through smtp is checked before the reset below.
    EXPECT_EQ(smtp.sg, m->x__sg.get());
    EXPECT_EQ(smtp.AssTStruct, "ord");
    EXPECT_EQ(smtp.iview, m->iview.get());
    EXPECT_EQ(smtp.StructCaption, m->iview->QueryCaption);
    EXPECT_EQ(m->x__sg->defaultRowHeight, 30);
    // The lookup finds the row whose city equals the given text and returns its code. The blanks
    // around b are ignored, and upper('b') followed by the tag gives "B!"; a city that is not in
    // the grid gives an empty text.
    EXPECT_EQ(m->DoGetCell("code", "city", " b "), "B!");
    EXPECT_EQ(m->DoGetCell("code", "city", "z"), "");
    EXPECT_EQ(m->iview->parser->GetVarValue("tag"), "!");
    EXPECT_EQ(Scalar("select params from emaildetails"), "");  // written before the report's parameters
    EXPECT_EQ(Scalar("select data_type from information_schema.columns where table_name = '" + table + "'"),
              "character varying");
    m.reset();  // the report drops its selection tables with it
    EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name = '" + table + "'"), "0");
}

TEST_F(SendEMailRun, ASelectionValueIsBoundAndABadTableNameIsRefused) {
    StoreCities(*store);
    // Parameters are cut at tildes and list values at bars, and nothing else in them has a
    // meaning. This list therefore has two values, the second of which contains a quote, a bracket
    // and semicolons and has to arrive in the table unchanged.
    Def("v", {{"EMailWhat", "iview"},
              {"EMailIVIewName", "cities"},
              {"EMailParams", "cities(c)=a'b|c');drop table people;--~tag(c)=."}});
    // The parameter's name becomes part of a table name, which cannot be bound like a value. A
    // name with a hyphen is therefore refused instead of being put into the statement.
    Def("bad", {{"EMailWhat", "iview"}, {"EMailIVIewName", "cities"}, {"EMailParams", "no-name(c)=a|b"}});
    Exec("create table people (name varchar(20))");
    const std::string table = "citiesselection" + IntToStr(dbm->gf->SesCount);
    onSend = [&] {
        EXPECT_EQ(Scalar("select string_agg(selection, ',' order by selection) from " + table),
                  "a'b,c');drop table people;--");
    };
    EXPECT_EQ(Send("v"), "");
    EXPECT_EQ(mails.size(), 1u);
    // The table was created without rows, so a count of 0 means that it still exists; had it been
    // dropped, the query itself would fail.
    EXPECT_EQ(Scalar("select count(*) from people"), "0");
    m = NewAction();
    EXPECT_THAT(Send("bad"), HasSubstr("raised: Error in SendEMail-Invalid selection table name"));
    EXPECT_THAT(Failures(), ::testing::Contains(HasSubstr("Invalid selection table name")));
}

TEST_F(SendEMailRun, BookkeepingThatFailsNeverStopsARun) {
    // Tables with these names but other columns already exist, so creating them or writing the
    // rows has to fail. The mail is still tried, and the caller gets the sender's error and not
    // that of the bookkeeping, which appears only in the trace and the error log.
    Exec("create table EmailDetails (x int)");
    Exec("create table EmailExceptionDetails (x int)");
    failAt[1] = "refused";
    EXPECT_EQ(Send(""), "raised: Error in SendEMail-refused");
    EXPECT_EQ(mails.size(), 1u);
    EXPECT_THAT(Trace(), HasSubstr("Error in storing email details: "));
    EXPECT_THAT(Trace(), HasSubstr("Error in updating email details: "));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uSendEmail\\StoreExceptionDetails - "));
}

TEST(SendEMailTables, MariaDBTakesTheMySqlTextsAndKeepsTheRows) {
    test::StoreSession s(test::Server::MariaDB);
    auto parser = std::make_unique<TOmbrinEVAL>(TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()});
    TSendEMail m(*s.store);
    m.MainParser = parser.get();
    // The return type is spelled out because the body only throws, and a lambda without a return
    // statement would otherwise return void. The parser handlers stay unset, and the recorded
    // status "down" shows that this does not end the run earlier.
    m.OnSendMail = [](pugi::xml_node) -> std::string { throw Exception("down"); };
    EXPECT_THROW(m.SendEMail(""), Exception);
    EXPECT_EQ(s.Scalar("select concat_ws('|', totallines, succlines, status) from EmailDetails"), "1|0|down");
    EXPECT_EQ(s.Scalar("select concat_ws('|', lineno, errormsg) from EmailExceptionDetails"), "1|down");
    // The search is limited to the current database because information_schema lists them all.
    // Table names may keep their case in MariaDB, depending on the platform, so the name is
    // lowered before it is compared.
    EXPECT_EQ(s.Scalar("select data_type from information_schema.columns where table_schema = database() and"
                       " lower(table_name) = 'emaildetails' and column_name = 'Calledon'"),
              "datetime");
}

TEST(SendEMailTables, OracleAndMsSqlGetTheirOwnCreateTexts) {
    // The texts are compared character by character, including the two blanks before Status.
    // Oracle gets varchar2 and date where MS SQL gets varchar and datetime, except for EMailDet,
    // which is varchar in both.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"oracle",
         {"CREATE TABLE EmailDetails(Id varchar2(30), Sessionid varchar2(30), Username varchar2(50),Calledon date, "
          "Context varchar2(50), StructType varchar2(1), StructName varchar2(10), Recordid Numeric(15), "
          "Act_Script_Name varchar2(25), Params varchar2(1000), emaildefname varchar2(100), TotalLines numeric(5), "
          "SuccLines numeric(5),  Status varchar2(500))",
          "Create table EmailExceptionDetails(Id varchar2(30),Transid varchar2(5),Recordid numeric(15),IviewName "
          "varchar2(10),EMailDet varchar(1000),Lineno numeric(5),ErrorMsg varchar2(1000))"}},
        {"ms sql",
         {"CREATE TABLE EmailDetails(Id varchar(30), Sessionid varchar(30), Username varchar(50),Calledon datetime, "
          "Context varchar(50), StructType varchar(1), StructName varchar(10), Recordid Numeric(15), "
          "Act_Script_Name varchar(25), Params varchar(1000), emaildefname varchar(100), TotalLines numeric(5), "
          "SuccLines numeric(5),  Status varchar(500))",
          "Create table EmailExceptionDetails(Id varchar(30),Transid varchar(5),Recordid numeric(15),IviewName "
          "varchar(10),EMailDet varchar(1000),Lineno numeric(5),ErrorMsg varchar(1000))"}},
    };
    for (const auto& [kind, texts] : expected) {
        test::RecorderSession s(kind);
        auto parser = std::make_unique<TOmbrinEVAL>(TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()});
        TSendEMail m(*s.store);
        m.MainParser = parser.get();
        m.OnSendMail = [](pugi::xml_node) { return std::string(); };
        EXPECT_EQ(m.SendEMail(""), "") << kind;
        const std::vector<std::string> executed = s.recorder->Executed();
        // The size is asserted first so that the two index accesses below are valid. Both tables
        // are created before anything else is executed, the run table first, even though this run
        // has no failure to record.
        ASSERT_GE(executed.size(), 2u) << kind;
        EXPECT_EQ(executed[0], texts[0]) << kind;
        EXPECT_EQ(executed[1], texts[1]) << kind;
    }
}

}  // namespace
}  // namespace kv
