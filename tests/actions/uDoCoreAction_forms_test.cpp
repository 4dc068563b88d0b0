// The form, report, page and field-access tasks on a real PostgreSQL session with the
// role access table: the entries they leave for the client and the access they check.
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "platform/xml/XmlNodes.h"
#include "structstore/AccessFixtures.h"
#include "structstore/StoreFixtures.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStoreData.h"

namespace kv {
namespace {

// Fixture for the form, report and page tasks. Each test has one engine `a`, and what tasks leave
// in it stays between Run calls: entries pile up in cmdnode and formControlNode until a test puts
// the opening text back.
class FormTasks : public test::OnPostgreSQL<test::AccessStore> {
protected:
    // The three variables let a body name its form and values indirectly. The quotes in cust make
    // each task's escaping visible, and the role "default" keeps the access check out of the way
    // until a test calls Roles again.
    FormTasks() {
        Exec("insert into tstructs (name, caption, blobno) values ('sorder', 'Sales order', 1)");
        a->CoreParser->RegisterVar("form", 'c', "sorder");
        a->CoreParser->RegisterVar("cust", 'c', "say \"hi\"");
        a->CoreParser->RegisterVar("amt", 'c', "5");
        Roles("default");
    }

    // Runs one task whose handler node holds `body`; its result, or "raised: " and the error.
    std::string Run(const std::string& task, const std::string& body) {
        // The body goes into the XML as it is, so it must be well-formed markup with its special
        // characters already escaped.
        const std::string xml = "<act localnum=\"1\"><s op=\"5\" task=\"" + task + "\"><h>" + body + "</h></s></act>";
        doc.load_string(xml.c_str());
        // The engine gets a handle into doc, not a tree of its own. The next load_string discards
        // the old tree, so nodes from an earlier Run must not be used afterwards.
        a->root = doc.document_element();
        // Cleared before each task so that a test reading the flag sees only what the last Run
        // did.
        a->Moved_To_Other_Page = false;
        std::string result;
        try {
            a->Execute(result);
        } catch (const Exception& e) {
            // Only the engine's own Exception becomes text, which lets a test compare refusals and
            // results alike. Anything else still fails the test.
            return "raised: " + e.Message();
        }
        return result;
    }
    // Cuts off the fixed opening and leaves the entries, each with its trailing comma; an empty
    // string means no entry was written. substr throws if cmdnode is shorter than the opening.
    std::string Commands() const { return a->cmdnode.substr(std::string("{\"command\":[").size()); }
    std::string Controls() const { return a->formControlNode.substr(std::string("{\"formcontrol\":[").size()); }

    std::unique_ptr<TDoCoreAction> a = std::make_unique<TDoCoreAction>(*store);
    pugi::xml_document doc;
};

TEST_F(FormTasks, OpenTstructNamesTheFormWhereItShowsAndWhatItIsGiven) {
    // ":form" resolves to sorder and "Popup" becomes pop. The field name ":A" loses its colon and
    // its capital, while a value is looked up as a variable with or without the colon. Names and
    // values are joined by "###", and each quote in a value is written as ^^dq.
    EXPECT_EQ(Run("open tstruct", "<name>:form</name><showin>Popup</showin><fieldvalues>"
                                  "<f n=\":A\" v=\":cust\"/><f n=\"b\" v=\"amt\"/></fieldvalues>"),
              "open,sorder,pop,");
    EXPECT_EQ(Commands(), "{\"cmd\":\"opentstruct\",\"cmdval\":\"sorder\",\"showin\":\"pop\","
                          "\"pname\":\"a###b\",\"pvalue\":\"say ^^dqhi^^dq###5\"},");
    EXPECT_TRUE(a->Moved_To_Other_Page);

    // An empty name falls back to the caption, and visible=false empties showin even though popup
    // was asked for. An empty fieldvalues node adds neither pname nor pvalue.
    struct Case {
        const char* body;
        const char* result;
        const char* entry;
    } cases[] = {
        {"<name/><caption>:form</caption><showin>popup</showin><visible>false</visible>", "open,sorder,,",
         "{\"cmd\":\"opentstruct\",\"cmdval\":\"sorder\",\"showin\":\"\"},"},
        {"<name>sorder</name><showin>Left</showin><fieldvalues/>", "open,sorder,left,",
         "{\"cmd\":\"opentstruct\",\"cmdval\":\"sorder\",\"showin\":\"left\"},"},
    };
    for (const Case& c : cases) {
        // Restores the bare opening that Commands() cuts off, so each case sees only its own
        // entry.
        a->cmdnode = "{\"command\":[";
        EXPECT_EQ(Run("open tstruct", c.body), c.result) << c.body;
        EXPECT_EQ(Commands(), c.entry) << c.body;
    }
    EXPECT_NE(Trace().find("open tstruct <h><name>sorder</name>"), std::string::npos);
    EXPECT_NE(Trace().find("Result : open,sorder,left,"), std::string::npos);
}

TEST_F(FormTasks, LoadTransactionLoadsTheRecordIdUnlessTheHostLoadedTheForm) {
    EXPECT_EQ(Run("load transaction", "<name>sorder</name>"), "raised: The host operation LoadDataInAction is not set");
    std::string answer, given;
    a->LoadDataInAction = [&](std::string s, pugi::xml_node n) {
        given = s + ":" + n.name();
        return answer;
    };
    // A reply naming the form means the host has loaded it: the task then adds no command and its
    // result carries no recordid.
    answer = "sorder";
    EXPECT_EQ(Run("load transaction", "<name>sorder</name><fieldvalues/>"), "load,sorder,,");
    EXPECT_EQ(given, "sorder:fieldvalues");
    EXPECT_EQ(Commands(), "");

    // With an empty reply the task turns to the recordid variable. The value "0" counts as no
    // record, so a message is left instead of a command, yet the result still reports recordid=0.
    answer = "";
    a->CoreParser->RegisterVar("recordid", 'c', "0");
    EXPECT_EQ(Run("load transaction", "<name>sorder</name>"), "load,sorder,,recordid=0");
    EXPECT_EQ(Commands(), "");
    EXPECT_NE(a->msgnode.find("Recordid not available to load the transaction.,"), std::string::npos);

    a->CoreParser->RegisterVar("recordid", 'c', "123");
    EXPECT_EQ(Run("load transaction", "<name>sorder</name><showin>popup</showin>"), "load,sorder,pop,recordid=123");
    EXPECT_EQ(Commands(), "{\"cmd\":\"loadtstruct\",\"cmdval\":\"sorder\",\"showin\":\"pop\","
                          "\"pname\":\"recordid\",\"pvalue\":\"123\"},");
    // Unlike opening a form, loading a record does not count as moving to another page.
    EXPECT_FALSE(a->Moved_To_Other_Page);
    for (const char* line : {"After Load Data s= t=sorder", "v=123"})
        EXPECT_NE(Trace().find(line), std::string::npos) << line;
}

// Only a whole role "default" skips the check; any other user needs a grant.
TEST_F(FormTasks, ARestrictedUserNeedsAGrantForTheFormOrThePage) {
    Exec("insert into kvpages (name, caption, blobno, props) values ('home', 'Home', 1, '<root/>')");
    // "nodefault" contains the word default, so a plain substring search would wrongly skip the
    // check for this user.
    Roles("nodefault,clerk");
    EXPECT_EQ(Run("open tstruct", "<name>sorder</name>"), "raised: User does not have access to the structure...");
    EXPECT_EQ(Run("page open", "<name>home</name>"),
              "raised: Open/Load Page action failed since user does not have access to the page...");
    EXPECT_EQ(Commands(), "");

    Grant("clerk", "sorder", "t", "<root><vc><qty a=\"h\"/></vc></root>");
    Grant("clerk", "home", "p");
    EXPECT_EQ(Run("open tstruct", "<name>sorder</name>"), "open,sorder,,");
    ASSERT_TRUE(a->tmpxml);
    // The access XML of the form's grant is kept in tmpxml, nested whole, with its own root, under
    // t2.
    EXPECT_EQ(XmlText(a->tmpxml->document_element()), "<root><t2><root><vc><qty a=\"h\"/></vc></root></t2></root>");
    EXPECT_EQ(Run("page open", "<name>home</name>"), "pageopen,home");

    // The blank after the comma must not hide the role. No grant is made here for "other", so
    // opening it shows that the check was skipped.
    Roles("sales, default");
    EXPECT_EQ(Run("open tstruct", "<name>other</name>"), "open,other,,");
}

TEST_F(FormTasks, OpenIviewPassesValuesAsTheyAreWithoutAnAccessCheck) {
    Roles("nodefault");
    // Two differences from opening a form: the name ":A" loses its colon but keeps its capital,
    // and quotes are escaped as \" instead of ^^dq.
    EXPECT_EQ(Run("open iview", "<name>stock</name><showin>Right</showin><fieldvalues>"
                                "<f n=\":A\" v=\":cust\"/><f n=\":b\" v=\"amt\"/></fieldvalues>"),
              "openiview,stock,right,");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openiview\",\"cmdval\":\"stock\",\"showin\":\"right\","
                          "\"pname\":\"A###b\",\"pvalue\":\"say \\\"hi\\\"###5\"},");
    EXPECT_TRUE(a->Moved_To_Other_Page);
}

TEST_F(FormTasks, PageTasksOpenThePageWithItsValuesInTheCurrentPlace) {
    // Without a name the task still answers, but it writes no command and leaves the page flag
    // unset.
    EXPECT_EQ(Run("page open", "<name/>"), "pageopen,");
    EXPECT_EQ(Commands(), "");
    EXPECT_FALSE(a->Moved_To_Other_Page);

    Exec("insert into kvpages (name, caption, blobno, props) values ('home', 'Home', 1, '<root>"
         "<a cat=\"tstruct\" transid=\"sorder\"/><b cat=\"iview\" transid=\"x\"/><c cat=\"tstruct\" transid=\"porder\"/>"
         "</root>')");
    // The engine's Container decides the place: the task asks for left, but the entry says pop.
    // Page values are joined by a plain comma, not by "###".
    a->Container = "pop";
    EXPECT_EQ(Run("page load", "<name>home</name><showin>left</showin><fieldvalues>"
                               "<f n=\":X\" v=\":amt\"/><f n=\"y\" v=\"form\"/></fieldvalues>"),
              "pageload,home");
    EXPECT_EQ(Commands(), "{\"cmd\":\"loadpage\",\"cmdval\":\"home\",\"showin\":\"pop\","
                          "\"pname\":\"x,y\",\"pvalue\":\"5,sorder\"},");
    EXPECT_TRUE(a->Moved_To_Other_Page);
    // Only the children with cat tstruct are listed, in their order; the iview x is left out.
    EXPECT_NE(Trace().find("Structures in Page : sorder,porder,"), std::string::npos);
}

// Adds a porder transaction whose grid field item has three rows, for tasks that address single
// fields on the form.
class FieldAccess : public FormTasks {
protected:
    FieldAccess() {
        structs.gf.MobileWSFlag = true;  // the data store stays in memory
        data = std::make_unique<TStoreData>(*sd, "porder");
        data->SetPrimaryTableName("porder");
        for (int row = 1; row <= 3; ++row)
            data->SetFieldValue("item", "c", "porderdtl", "i" + IntToStr(row), "", row, 0, 0, 2, 10 + row, false);
    }
    // The order of these members matters: sd is loaded through structs and data is built on *sd,
    // so each is destroyed before what it was made from.
    test::StructSessionFixture structs;
    std::unique_ptr<TStructDef> sd = structs.Load("porder");
    std::unique_ptr<TStoreData> data;
};

TEST_F(FieldAccess, EntriesForTheTransactionItsFramesFieldsAndButtons) {
    a->StoreData = data.get();
    a->VisibleDCs = "dc1,dc2,dc3";
    // Actions are trimmed and put in lower case, so " Hide " works as hide. Empty or absent
    // actions (dc2, qty, new) and the unknown field nosuch give no entry. A grid field gets one
    // entry for each stored row, item001F2 to item003F2, while the header field docno gets the
    // single docno000F0.
    EXPECT_EQ(Run("field access", "<readonlytrans>True</readonlytrans>"
                                  "<dcvalues><d n=\"dc1\" v=\" Hide \"/><d n=\"dc3\" v=\"show\"/><d n=\"dc2\" v=\"\"/></dcvalues>"
                                  "<fieldvalues><f n=\"item\" v=\"disable\"/><f n=\"docno\" v=\"hide\"/>"
                                  "<f n=\"nosuch\" v=\"hide\"/><f n=\"qty\" v=\"\"/></fieldvalues>"
                                  "<btnvalues><b n=\"save\" v=\"hide\"/><b n=\"new\"/></btnvalues>"),
              "");
    EXPECT_EQ(Controls(), "{\"readonlytrans\":\"yes\"},"
                          "{\"dc\":\"dc1\",\"dcact\":\"hide\"},{\"dc\":\"dc3\",\"dcact\":\"show\"},"
                          "{\"fldname\":\"item001F2\",\"fldact\":\"disable\"},"
                          "{\"fldname\":\"item002F2\",\"fldact\":\"disable\"},"
                          "{\"fldname\":\"item003F2\",\"fldact\":\"disable\"},"
                          "{\"fldname\":\"docno000F0\",\"fldact\":\"hide\"},"
                          "{\"btnname\":\"save\",\"btnact\":\"hide\"},");
    // dc1 was hidden and leaves the list; dc2 had an empty action and stays.
    EXPECT_EQ(a->VisibleDCs, "dc2,dc3");

    // A grid without rows still gets its first row.
    a->formControlNode = "{\"formcontrol\":[";
    const std::unique_ptr<TStoreData> empty = std::make_unique<TStoreData>(*sd, "porder");
    a->StoreData = empty.get();
    EXPECT_EQ(Run("field access", "<readonlytrans>yes</readonlytrans><fieldvalues><f n=\"qty\" v=\"hide\"/></fieldvalues>"),
              "");
    // The setting "yes" is answered with "no", whereas "True" above gave "yes".
    EXPECT_EQ(Controls(), "{\"readonlytrans\":\"no\"},{\"fldname\":\"qty001F2\",\"fldact\":\"hide\"},");
}

// Frames are removed from the visible list as whole items, with the comma that joined them.
TEST_F(FieldAccess, HiddenOrDisabledFramesLeaveTheVisibleList) {
    // The case with dc2,dc10 guards against matching by prefix: removing dc1 must not touch dc10.
    // Removing the last item must also take the comma before it, and an empty list stays empty.
    struct Case {
        const char *visible, *dc, *action, *left;
    } cases[] = {
        {"dc1,dc2,dc3", "dc2", "disable", "dc1,dc3"},
        {"dc1,dc2", "dc2", "hide", "dc1"},
        {"dc1", "dc1", "hide", ""},
        {"dc2,dc10", "dc1", "hide", "dc2,dc10"},
        {"dc1,dc2", "dc1", "enable", "dc1,dc2"},
        {"", "dc1", "hide", ""},
    };
    for (const Case& c : cases) {
        a->VisibleDCs = c.visible;
        Run("field access", std::string("<dcvalues><d n=\"") + c.dc + "\" v=\"" + c.action + "\"/></dcvalues>");
        EXPECT_EQ(a->VisibleDCs, c.left) << c.visible << " " << c.dc;
    }
}

TEST_F(FieldAccess, FieldEntriesNeedTheDataStore) {
    a->StoreData = nullptr;
    // Buttons are handled without a data store; only the field entries below need one, to find
    // their rows.
    EXPECT_EQ(Run("field access", "<btnvalues><b n=\"save\" v=\"hide\"/></btnvalues>"), "");
    EXPECT_EQ(Run("field access", "<fieldvalues><f n=\"item\" v=\"hide\"/></fieldvalues>"),
              "raised: The field access task needs the data store of a transaction");
}

}  // namespace
}  // namespace kv
