// The workflow object of an engine on a PostgreSQL project with the workflow tables:
// binding to a type, the two memo loaders, and the identification names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/uDbCall.h"
#include "engine/uWorkFlow.h"
#include "engine/uWorkFlowRuntime.h"
#include "validation/GenMapFixtures.h"

namespace kv {
namespace {

using ::testing::ElementsAre;

// The document's text with empty elements written open and closed, as the memos hold them.
std::string MemoText(const pugi::xml_document& doc) {
    // pugixml may hand over the document in several pieces, so each piece is appended; assigning
    // would keep only the last one.
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    // format_raw leaves out indentation and line breaks, so the result can be compared with a
    // literal. Without format_no_empty_element_tags an empty root would come out as <root/> and
    // the comparisons with <root></root> would fail.
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags);
    return writer.out;
}

class WorkFlowRuntime : public ::testing::Test, public test::GenMapStore {
protected:
    WorkFlowRuntime() {
        Exec("create table kvworkflow (name varchar(20), caption varchar(50), wno numeric(5), props text,"
             " blobno numeric(5));"
             "create table kvattachworkflow (transid varchar(30), wkid varchar(20), wf_condition text,"
             " condtext varchar(200), wf_cancel varchar(1), wf_edit varchar(1), wf_reapproval varchar(1),"
             " subtype varchar(50), blobno numeric(5));"
             "create table kvusers (username varchar(50), reportingto varchar(50))");
    }
    // The provider and Dbm are set before Settransid, since the workflow object is already bound
    // when this returns. Both are plain pointers to objects the fixture holds, so the engine must
    // not outlive the fixture.
    std::unique_ptr<TDbCall> Engine(const std::string& transid) {
        auto e = std::make_unique<TDbCall>();
        e->kvprovider = store.get();
        e->Dbm = dbm.get();
        e->Settransid(transid);
        return e;
    }
};

TEST_F(WorkFlowRuntime, AStructureWithTheMarkAndAnAttachmentIsUnderWorkflow) {
    Save("wf", "", "<a25>True</a25>");
    Save("plain");
    // The attachment names the structure 'WF' while it is saved as "wf", so the match must ignore
    // case. 'plain' gets an attachment as well, which leaves the missing mark as the only reason
    // for it to be inactive.
    Exec("insert into kvworkflow values ('WK1', 'Approval', 1, '<root maxlevel=\"2\"/>', 1);"
         "insert into kvattachworkflow (transid, wkid, wf_condition, blobno) values"
         " ('WF', 'WK1', '<root><s><l>kvpworkflow := {Approval}</l></s></root>', 1),"
         " ('plain', 'WK1', '', 1)");
    auto e = Engine("wf");
    TWorkflowRuntime& w = *e->WorkFlow;
    EXPECT_TRUE(w.Active);
    EXPECT_TRUE(e->StoreData->HasWorkFlow);
    EXPECT_EQ(w.Transid(), "wf");
    EXPECT_EQ(w.Parser, e->Parser.get());
    EXPECT_EQ(e->Parser->GetVarValue("WF_Applevel"), "0");
    EXPECT_EQ(e->Parser->GetVarValue("WF_Status"), "");
    EXPECT_EQ(e->Parser->GetVarValue("WF_MaxLevel"), "0");

    // No workflow chosen yet: an empty definition.
    EXPECT_EQ(MemoText(*w.GetPropsXML("wf", "17", "wf")), "<root></root>");
    EXPECT_EQ(w.Wrecordid, "17");
    // Loading the condition is what sets Wwkid to WK1. The same GetPropsXML call that gave an
    // empty root above therefore returns the stored definition below, so the order of these calls
    // matters.
    EXPECT_EQ(MemoText(*w.GetConditionXML("wf")), "<root><s><l>kvpworkflow := {Approval}</l></s></root>");
    EXPECT_EQ(w.Wwkid, "WK1");
    // Compares the document handles, not their text: the loader returns the very document kept in
    // wfXML.
    EXPECT_EQ(w.GetPropsXML("wf", "17", "wf"), w.wfXML);
    EXPECT_EQ(MemoText(*w.wfXML), "<root maxlevel=\"2\"></root>");

    // Without the mark the attachment rows are not read.
    auto plain = Engine("plain");
    EXPECT_FALSE(plain->WorkFlow->Active);
    EXPECT_EQ(plain->WorkFlow->Transid(), "");
}

TEST_F(WorkFlowRuntime, IdentificationNamesComeFromUsersUserFieldsAndTheCustomSql) {
    TWorkflow w(*store);
    dbm->gf->AppVars = std::make_unique<TStringList>();
    // At this point kvtempuserfields does not exist and AppVars is empty, so only the fixed name
    // is left.
    EXPECT_THAT(w.GetUserIdentity().Items(), ElementsAre("ReportingTo"));
    // 'dept' is inserted twice to show that a repeated field yields one name.
    Exec("create table kvtempuserfields (fldname varchar(30));"
         "insert into kvtempuserfields values ('dept'), ('dept'), ('region')");
    dbm->gf->AppVars->Add("m_workflow=select 1");
    TStringList names = w.GetUserIdentity();
    // The sort ignores case: "region" comes before "ReportingTo" because g precedes p, and "dept"
    // comes before both. A case-sensitive order would put the capitalised names first.
    names.Sort();
    EXPECT_THAT(names.Items(), ElementsAre("Custom", "dept", "region", "ReportingTo"));
}

}  // namespace
}  // namespace kv
