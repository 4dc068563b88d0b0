// The workflow designer on a PostgreSQL project: stored definitions with their mail
// settings, the designer's lists, attachments with their conditions and documents, and
// readable conditions taken apart into nodes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/WorkflowFixtures.h"
#include "engine/uWorkFlow.h"
#include "platform/rtl/Exception.h"
#include "platform/xml/XmlNodes.h"
#include "support/RecorderSession.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::Server;

// Calls the designer and checks its answers, and for most changes also the rows they leave, read
// back with SQL. The database tests begin with the rows of their fixture, among them workflow WK1,
// captioned Approval and attached to form wf, and add or delete rows before calling the designer.
// What one call stores, a later call in the same test reads back, so the order of the steps
// matters. The tests at the end need no project tables: they compare condition nodes and generated
// SQL as text.
std::string Xml(const pugi::xml_node& node) { return XmlText(node); }

// The base class is constructed before the member, so store already exists when designer takes it.
class WorkflowDesigner : public test::WorkflowProject {
protected:
    WorkflowDesigner() : designer(*store) {}
    TWorkflow designer;
};

TEST_P(WorkflowDesigner, IdsCountOnFromTheHighestNumberAndAttachmentsFindTheirSubType) {
    Exec("delete from kvworkflow");
    EXPECT_EQ(designer.GetId(), "WK1");
    // The next id is the highest number plus one, so 1 and 5 give WK6; the gap at 2 is not filled.
    Exec("insert into kvworkflow (name, wno) values ('WK1', 1), ('WK5', 5)");
    EXPECT_EQ(designer.GetId(), "WK6");

    // The doubled quote stores o'k, so the lookup by form and subtype below must cope with a quote
    // inside its value. Given these two arguments, GetId finds an attached workflow instead of
    // numbering a new one, and answers empty when none matches.
    Exec("update kvattachworkflow set subtype = 'o''k'");
    EXPECT_EQ(designer.GetId("wf", "o'k"), "WK1");
    EXPECT_EQ(designer.GetId("wf", "other"), "");
}

TEST_P(WorkflowDesigner, SaveWorkflowWritesTheRowTheMailColumnsAndTheDefinition) {
    // cc and bcc are not among the columns added here, yet the save below must store both; the
    // check after it expects bcc with a width of 100.
    Exec("alter table kvworkflow add appemail varchar(1), add mailcontent text, add chkms varchar(1),"
         " add url varchar(100), add mailsub varchar(100), add attach varchar(100), add auth varchar(1),"
         " add chkrem varchar(1)");
    pugi::xml_document props;
    props.load_string("<root maxlevel=\"1\"><Level1 role=\"o'k\"/></root>");
    // The number 7 in wno comes from the name WK7, the flags are stored as T or F, and appemail
    // becomes T because a mail text is given.
    EXPECT_EQ(designer.SaveWorkflow("WK7", "It's mine", props, "Dear, approve", "http://x", "Subj", true, "att", false,
                                    "cc@x", "bcc@x", true),
              "");
    EXPECT_EQ(Scalar("select character_maximum_length from information_schema.columns where table_name = 'kvworkflow'"
                     " and column_name = 'bcc'"),
              "100");
    // concat_ws leaves out nulls, so a column that was not written shortens the joined text and
    // fails the comparison.
    EXPECT_EQ(Scalar("select concat_ws('/', name, caption, wno, appemail, mailcontent, chkms, url, mailsub, attach,"
                     " auth, cc, bcc, chkrem) from kvworkflow where name = 'WK7'"),
              "WK7/It's mine/7/T/Dear, approve/T/http://x/Subj/att/F/cc@x/bcc@x/T");
    EXPECT_EQ(Xml(*designer.GetWorkflowprops("WK7")), "<root maxlevel=\"1\"><Level1 role=\"o'k\"/></root>");

    // Saved again under the same name: the row is updated, no mail text gives appemail F.
    designer.SaveWorkflow("WK7", "Renamed", props, "", "", "", false, "", true, "", "", false);
    // The count of 1 shows that no second row was inserted; max is there only so that the columns
    // can be selected beside the count.
    EXPECT_EQ(Scalar("select concat_ws('/', count(*), max(caption), max(appemail), max(auth)) from kvworkflow"
                     " where name = 'WK7'"),
              "1/Renamed/F/T");

    // A name without a number after "WK" writes nothing.
    EXPECT_THROW(designer.SaveWorkflow("WKx", "Bad", props, "", "", "", false, "", false, "", "", false), EConvertError);
    EXPECT_EQ(Scalar("select count(*) from kvworkflow where caption = 'Bad'"), "0");

    // A stored definition that is not well-formed XML raises an exception, whereas an unknown name
    // is no error and gives an empty root.
    Exec("update kvworkflow set props = 'not <xml' where name = 'WK7'");
    EXPECT_THROW(designer.GetWorkflowprops("WK7"), Exception);
    EXPECT_EQ(Xml(*designer.GetWorkflowprops("none")), "<root/>");
}

TEST_P(WorkflowDesigner, DuplicatesAndRemovalOfAttachedAndFreeWorkflows) {
    Exec("insert into kvworkflow (name, caption, wno) values ('WK2', 'O''Brien', 2)");
    // CheckDuplicate compares whole captions without regard to case: APPROVAL matches Approval,
    // but Approvals does not.
    EXPECT_TRUE(designer.CheckDuplicate("APPROVAL"));
    EXPECT_TRUE(designer.CheckDuplicate("o'brien"));
    EXPECT_FALSE(designer.CheckDuplicate("Approvals"));
    // The second argument names the workflow being edited, whose own row must not count as a
    // duplicate of itself.
    EXPECT_FALSE(designer.CheckDuplicateCaption("Approval", "WK1"));  // its own row
    EXPECT_FALSE(designer.CheckDuplicateCaption("APPROVAL", "WK2"));  // exact
    EXPECT_TRUE(designer.CheckDuplicateCaption("Approval", "WK2"));

    // The refusal is an answer text, not an exception, so the count that follows is what proves
    // the row was kept.
    EXPECT_EQ(designer.Remove("Approval", "WK1"), "Workflow has been attached to a transaction. Cannot Remove.");
    EXPECT_EQ(Scalar("select count(*) from kvworkflow where name = 'WK1'"), "1");
    EXPECT_EQ(designer.Remove("O'Brien", "WK2"), "Workflow O'Brien has been Removed");
    // With the third argument the attached workflow is removed together with its attachment rows.
    // The count of 0 workflows also relies on WK2 having been removed just before.
    EXPECT_EQ(designer.Remove("Approval", "WK1", "11.2"), "Workflow Approval has been Removed");
    EXPECT_EQ(Scalar("select count(*) from kvworkflow"), "0");
    EXPECT_EQ(Scalar("select count(*) from kvattachworkflow"), "0");
}

TEST_P(WorkflowDesigner, ListsOfWorkflowsRolesAndForms) {
    Exec("insert into kvworkflow (name, caption, wno) values ('WK2', 'Second', 2);"
         "insert into kvusergroups values ('sales'), ('clerk');"
         "insert into tstructs (name, caption, blobno, workflow) values ('po', 'Purchase', 1, 'T');"
         "update tstructs set workflow = 't' where name = 'wf'");
    EXPECT_THAT(designer.ListWorkflows().Items(), ElementsAre("WK1=Approval", "WK2=Second"));
    // The form was attached as wf, so asking for WF shows that case does not matter here.
    EXPECT_EQ(designer.GetWorkflowNames("WF"), "WK1~Approval");
    EXPECT_EQ(designer.GetWorkflowNames("po"), "");
    // The form name reaches the statement as a character parameter, not as part of its text.
    EXPECT_THAT(Trace(), HasSubstr("Param Name : transid\r\nParam Type : C\r\nParam val : po"));

    // Each call runs GetRoles again, because its result must change once the column active exists.
    auto roles = [&] {
        std::vector<std::string> names;
        auto ds = designer.GetRoles();
        for (ds->first(); !ds->eof(); ds->next()) names.push_back(ds->fieldbyname("rname")->value);
        return names;
    };
    EXPECT_THAT(roles(), ElementsAre("clerk", "sales"));
    // Only sales is set to T; clerk keeps a null in the new column and so drops out of the list.
    Exec("alter table kvusergroups add active varchar(1); update kvusergroups set active = 'T' where groupname = 'sales'");
    EXPECT_THAT(roles(), ElementsAre("sales"));

    dbm->gf->userroles = "default";
    EXPECT_THAT(designer.LoadTransactions().Items(), ElementsAre("po=Purchase", "wf=wf caption"));
    // As a service, each entry also carries "$" and the form's workflow names. Nothing is attached
    // to po, so its entry ends at the "$".
    dbm->gf->IsService = true;
    EXPECT_THAT(designer.LoadTransactions().Items(), ElementsAre("po=Purchase$", "wf=wf caption$WK1~Approval"));
}

TEST_P(WorkflowDesigner, AttachmentsKeepTheirConditionFromIifOnAndReadBackAsDocuments) {
    Exec("insert into kvworkflow (name, caption, wno) values ('WK2', 'Second', 2)");
    designer.GetSchemaAndTables("wf");
    EXPECT_EQ(designer.Wschema, "");
    EXPECT_EQ(designer.WPtable, "wf");
    // SType is what the saves below store as subtype, as the check on WK2 shows.
    designer.SType = "web";
    designer.SaveAttachInfo("(wfno Equal to 'x')", "WK1", "wf", "wfno = 'x'", "f", "t", "f");
    // Everything before "iif" is cut off, so "cond := " is not stored. The last three arguments
    // are the cancel, edit and reapproval flags, in that order.
    designer.SaveAttachInfo("(wfamt Greater Than 5)", "WK2", "wf", "cond := iif(wfamt>5,{T},{F})", "t", "f", "t");
    EXPECT_EQ(Scalar("select concat_ws('/', wf_condition, condtext, wf_cancel, subtype) from kvattachworkflow"
                     " where wkid = 'WK2'"),
              "iif(wfamt>5,{T},{F})/(wfamt Greater Than 5)/t/web");
    // No "iif": stored empty, so the workflow applies unconditionally.
    EXPECT_EQ(Scalar("select concat_ws('/', coalesce(wf_condition, ''), condtext, wf_edit) from kvattachworkflow"
                     " where wkid = 'WK1'"),
              "/(wfno Equal to 'x')/t");

    EXPECT_EQ(Xml(*designer.GetAttachDetails("wf")),
              "<root><WK1 caption=\"Approval\" condtext=\"(wfno Equal to 'x')\" cancel=\"f\" edit=\"t\" "
              "reapproval=\"f\"/><WK2 caption=\"Second\" condtext=\"(wfamt Greater Than 5)\" cancel=\"t\" edit=\"f\" "
              "reapproval=\"t\"/></root>");
    // Naming a workflow gives a single WORK element without a caption, instead of one element per
    // attachment named after its workflow.
    EXPECT_EQ(Xml(*designer.GetAttachDetails("wf", "WK2")),
              "<root><WORK condtext=\"(wfamt Greater Than 5)\" cancel=\"t\" edit=\"f\" reapproval=\"t\"/></root>");
    // A form without a workflow gives name~caption$condition text for each attachment. The list is
    // sorted here so that the check does not depend on row order.
    TStringList byForm = designer.GetWorkflowConditions("wf", "");
    byForm.Sort();
    EXPECT_THAT(byForm.Items(), ElementsAre("WK1~Approval$(wfno Equal to 'x')", "WK2~Second$(wfamt Greater Than 5)"));
    // A workflow without a form gives the condition text, then the cancel, edit and reapproval
    // flags (t, f, t) between their separators, then the stored expression. The lower-case wk2
    // still finds WK2.
    EXPECT_THAT(designer.GetWorkflowConditions("", "wk2").Items(),
                ElementsAre("(wfamt Greater Than 5)~t$f$$t$$$iif(wfamt>5,{T},{F})"));

    // RemoveCondition deletes no row: it overwrites the stored expression and its readable text
    // with the ones passed in.
    designer.RemoveCondition("WK2", "iif(a,{T},{F})", "(a Is Empty)");
    EXPECT_EQ(Scalar("select concat_ws('/', wf_condition, condtext) from kvattachworkflow where wkid = 'WK2'"),
              "iif(a,{T},{F})/(a Is Empty)");
    designer.DeleteAttaches("wf");
    EXPECT_EQ(Scalar("select count(*) from kvattachworkflow"), "0");
}

TEST_P(WorkflowDesigner, AConditionScriptIsStoredOnARowWithoutWorkflowAndReadBack) {
    // The table starts with one column, so msid is one of the ten counted at the end across ms and
    // msworkflow.
    Exec("create table ms (msid numeric(16))");
    pugi::xml_document doc;
    doc.load_string(test::Definition("ms", "", "<a24></a24>").c_str());
    store->SetStructure("tstructs", "ms", "ms caption", doc, false);
    EXPECT_EQ(Xml(*designer.GetMultiCondAttachDetails("ms")), "<root/>");

    designer.GetSchemaAndTables("ms");
    EXPECT_EQ(designer.Wschema, "");
    pugi::xml_document script;
    script.load_string("<root><s><l>kvpworkflow := {Approval}</l></s></root>");
    designer.SaveMultiCondAttachInfo("ms", script);
    // coalesce turns the null wkid into a visible word; a missing row would not give "none".
    EXPECT_EQ(Scalar("select coalesce(wkid, 'none') from kvattachworkflow where transid = 'ms'"), "none");
    EXPECT_EQ(Xml(*designer.GetMultiCondAttachDetails("ms")), "<root><s><l>kvpworkflow := {Approval}</l></s></root>");
    // The structure got its history table and the state columns.
    EXPECT_EQ(Scalar("select count(*) from information_schema.columns where table_name in ('msworkflow', 'ms')"),
              "10");
}

TEST_P(WorkflowDesigner, TheSchemaComesFromTheDefinitionWithAPoint) {
    pugi::xml_document doc;
    doc.load_string(test::Definition("sc", "", "<a24>sales</a24>").c_str());
    store->SetStructure("tstructs", "sc", "sc caption", doc, false);
    designer.GetSchemaAndTables("sc");
    // The point is part of Wschema, so prefix and table name can be joined directly, and an empty
    // schema needs no special case. WPtable stays without the prefix.
    EXPECT_EQ(designer.Wschema, "sales.");
    EXPECT_EQ(designer.WPtable, "sc");
}

// The expected values and the SQL written in these tests are PostgreSQL's, so adding another
// server here means adapting them as well.
INSTANTIATE_TEST_SUITE_P(PostgreSQL, WorkflowDesigner, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// ---- Readable conditions and the statements of the other kinds

struct ConditionCase {
    const char* text;
    const char* nodes;
};

TEST(WorkflowConditions, ReadableConditionsBecomeOneNodePerSimpleCondition) {
    // The joining word goes into j of the condition before it, so the last j is empty. "Between
    // 1,10" splits at the comma into v1 and v2. "Less Than or Equal to" must survive whole,
    // although it contains a shorter operator and an "or". Text with no known operator still gives
    // one node, with empty fields.
    const ConditionCase cases[] = {
        {"(amount Between 1,10)", "<l1><f>amount</f><o>Between</o><v1>1</v1><v2>10</v2><j></j></l1>"},
        {"(city Contains Pune)", "<l1><f>city</f><o>Contains</o><v1></v1><v2></v2><j></j></l1>"},
        {"(qty Less Than or Equal to 5)", "<l1><f>qty</f><o>Less Than or Equal to</o><v1>5</v1><v2></v2><j></j></l1>"},
        {"(a Equal to 1) And (b Not Equal to 2) Or (c Is Empty)",
         "<l1><f>a</f><o>Equal to</o><v1>1</v1><v2></v2><j>And</j></l1>"
         "<l2><f>b</f><o>Not Equal to</o><v1>2</v1><v2></v2><j>Or</j></l2>"
         "<l3><f>c</f><o>Is Empty</o><v1></v1><v2></v2><j></j></l3>"},
        {"(x Greater Than 7) Or (y Not Contains a,b)",
         "<l1><f>x</f><o>Greater Than</o><v1>7</v1><v2></v2><j>Or</j></l1>"
         "<l2><f>y</f><o>Not Contains</o><v1>a</v1><v2>b</v2><j></j></l2>"},
        {"(odd words)", "<l1><f></f><o></o><v1></v1><v2></v2><j></j></l1>"},
    };
    test::RecorderSession session("postgre");
    TWorkflow designer(*session.store);
    for (const ConditionCase& c : cases) {
        // A new document for each case lets the node numbers start again at l1.
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("cond");
        designer.ExtractFldFromConditon(c.text, root);
        std::string nodes;
        for (const pugi::xml_node node : root.children()) nodes += Xml(node);
        EXPECT_EQ(nodes, c.nodes) << c.text;
    }
}

TEST(WorkflowStatements, KindsWithoutAStatementOfTheirOwnTakeTheOracleForms) {
    EXPECT_EQ(WorkflowCopyTableSql("postgre", "s2.tw", "s1.tw"), "create table s2.tw as select * from s1.tw");
    EXPECT_EQ(WorkflowCopyTableSql("mysql", "s2.tw", "s1.tw"), "create table s2.tw as select * from s1.tw");
    // SQL Server has no "create table as select", so its copy is made with "select into".
    EXPECT_EQ(WorkflowCopyTableSql("ms sql", "s2.tw", "s1.tw"), "select * into s2.tw from s1.tw");
    EXPECT_THAT(WorkflowHistoryColumns("oracle"), HasSubstr("comments varchar2(250)"));
    EXPECT_THAT(WorkflowHistoryColumns("oracle"), HasSubstr("app_desc number(1)"));
    EXPECT_THAT(WorkflowHistoryColumns("ms sql"), HasSubstr("comments varchar(250)"));
    // No form exists for "access", so the Oracle type varchar2 is expected.
    EXPECT_THAT(WorkflowUserFieldColumns("access"), HasSubstr("fldname varchar2(50)"));
    // The flag picks the search: true looks up by form and joins in the workflow's name and
    // caption, false looks up by workflow and reads the attachment's flags and expression.
    EXPECT_EQ(WorkflowConditionsSql("ms sql", true),
              "select wf.name,wf.caption,cast(wa.condtext as text) as condtext from kvworkflow wf, kvattachworkflow wa"
              " where wa.wkid=wf.name and lower(wa.transid) = lower( :transid )");
    EXPECT_EQ(WorkflowConditionsSql("ms sql", false),
              "select cast(condtext as text) as condtext,wf_cancel,wf_edit,wf_reapproval,cast(wf_condition as text) as"
              " wf_condition from kvattachworkflow where lower(wkid)=lower(:name)");
}

}  // namespace
}  // namespace kv
