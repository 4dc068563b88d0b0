// The workflow designer's object: its datasets and statement helpers, the stored
// definitions (KvWorkflow) with their mail settings, the lists the designer shows, and
// the identification names with which a level narrows its approvers.
//
//   name "WK<n>", caption, mail settings ──SaveWorkflow──▶ KvWorkflow row ──props memo──▶ definition XML
//   KvWorkflow ──GetId / ListWorkflows / GetWorkflowNames / GetWorkflowConditions──▶ designer lists
#include "engine/uWorkFlow.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"

namespace kv {

// The statement goes in first because the parameter loop asks the query which names it contains. A
// buffered dataset keeps its statement in CDS and an unbuffered one in Q(), so the names must be
// read from the same object that received the text. A statement without parameters never calls
// resolve.
void PrepareWorkflowSql(TXDS& ds, const std::string& sql, const TWorkflowResolve& resolve) {
    db::Query& q = ds.buffered() ? *ds.CDS : ds.Q();
    q.SetSql(sql);
    for (int i = 0; i < q.ParamCount(); ++i) {
        const TWorkflowParam p = resolve(q.ParamName(i));
        ds.AssignParam(i, p.value, p.type);
    }
}

// Matches each parameter in the statement to the list by name, ignoring case, and the first match
// wins. A parameter without an entry throws before the statement runs, while an entry the
// statement does not mention is ignored.
void PrepareWorkflowSql(TXDS& ds, const std::string& sql, const TWorkflowParams& params) {
    PrepareWorkflowSql(ds, sql, [&params](const std::string& name) {
        const auto p =
            std::find_if(params.begin(), params.end(), [&](const auto& param) { return SameText(param.name, name); });
        if (p == params.end()) throw Exception("The workflow statement has no value for the parameter :" + name);
        return *p;
    });
}

// A blank memo becomes an empty root element, so callers still get a document element to work
// with. Text that is not blank is parsed as it stands, and a parse failure throws instead of
// returning half a document.
std::shared_ptr<pugi::xml_document> WorkflowMemoDocument(const std::string& text) {
    auto doc = std::make_shared<pugi::xml_document>();
    const std::string content = Trim(text).empty() ? "<root></root>" : text;
    const pugi::xml_parse_result parsed = doc->load_string(content.c_str());
    if (!parsed) throw Exception(std::string("The workflow memo is not valid XML: ") + parsed.description());
    return doc;
}

std::string ColumnPair(TXDS& ds, const char* first, const char* joint, const char* second) {
    // The dataset refills one field object per lookup: the first value is copied before the second lookup.
    std::string text = ds.fieldbyname(first)->value;
    return text + joint + ds.fieldbyname(second)->value;
}

// The two shapes take different parameters, :transid for byStructure and :name otherwise, so the
// caller must bind the one that fits. The kind is compared in lower case, the form WorkflowDbKind
// returns.
std::string WorkflowConditionsSql(const std::string& kind, bool byStructure) {
    const bool mssql = kind == "ms sql";
    if (byStructure)
        return std::string("select wf.name,wf.caption,") + (mssql ? "cast(wa.condtext as text) as condtext" : "wa.condtext") +
               " from kvworkflow wf, kvattachworkflow wa where wa.wkid=wf.name and lower(wa.transid) = lower( :transid )";
    if (mssql)
        return "select cast(condtext as text) as condtext,wf_cancel,wf_edit,wf_reapproval,cast(wf_condition as text) as "
               "wf_condition from kvattachworkflow where lower(wkid)=lower(:name)";
    return "select condtext,wf_cancel,wf_edit,wf_condition,wf_reapproval from kvattachworkflow where "
           "lower(wkid)=lower(:name)";
}

TWorkflow::TWorkflow(TKvProvider& Kvp) : Kvpro(Kvp), Workqry(Kvp.dbm->GetXDS()), uQry(Kvp.dbm->GetXDS()) {
    Workqry->Setbuffered(true);
    uQry->Setbuffered(true);
}

TWorkflow::~TWorkflow() {
    Workqry->close();
    uQry->close();
}

// ---- Statement helpers

std::string WorkflowDbKind(const TKvProvider& kvp) {
    // Without a current connection the kind comes from the general setting. It is put in lower
    // case before the comparison, so "MariaDB" comes back as "mysql" and callers need only one
    // test for both.
    const pConnection c = kvp.dbm->Connection;
    const std::string kind = LowerCase(c ? c->DbType : kvp.dbm->gf->dbase);
    return kind == "mariadb" ? "mysql" : kind;
}

std::string TWorkflow::Kind() const { return WorkflowDbKind(Kvpro); }

// Needed where a condition is passed on as plain text with no parameter list, as in SaveWorkflow.
// The quoting depends on the database kind.
std::string TWorkflow::Literal(const std::string& value) const {
    return Kvpro.dbm->gf->SqlTextLiteral(Kind(), value);
}

void TWorkflow::TraceSql(const std::string& sql, const TWorkflowParams& params) const {
    TDoDebug& debug = Kvpro.dbm->gf->DoDebug();
    debug.Msg(sql);
    debug.Msg("");
    for (const TWorkflowParam& p : params) {
        debug.Msg("Param Name : " + p.name);
        debug.Msg("Param Type : " + UpperCase(p.type));
        debug.Msg("Param val : " + p.value);
    }
}

// Every call reuses Workqry, so the returned reference stays good only until the next Open or
// GetUserIdentity. Callers copy what they need and close it before they start another query.
TXDS& TWorkflow::Open(const std::string& cacheName, const std::string& sql, const TWorkflowParams& params,
                      bool traced) {
    if (traced) TraceSql(sql, params);
    Workqry->close();
    Workqry->SetCDSName(cacheName);
    PrepareWorkflowSql(*Workqry, sql, params);
    Workqry->open();
    return *Workqry;
}

void TWorkflow::Exec(const std::string& sql, const TWorkflowParams& params, bool traced) {
    if (traced) TraceSql(sql, params);
    // A dataset of its own keeps a result that is still open in Workqry untouched by the
    // statement.
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    PrepareWorkflowSql(*ds, sql, params);
    ds->execsql();
}

// ---- Definitions and lists

std::unique_ptr<TXDS> TWorkflow::GetRoles() {
    std::unique_ptr<TXDS> roles = Kvpro.dbm->GetXDS();
    roles->Setbuffered(true);
    // The filter on active roles is used only if the table has that column; otherwise all groups
    // are listed. The dataset is returned open, and the caller owns it.
    OpenBuffered(*roles, Kvpro.FieldFound("active", "kvusergroups")
                             ? "select groupname as rname from kvusergroups where active = 'T' order by groupname"
                             : "select groupname as rname from kvusergroups order by groupname");
    return roles;
}

TStringList TWorkflow::GetUserIdentity() {
    TStringList names;
    Workqry->SetCDSName("Workflow_getuserindentity");
    // The condition is never true, so no user row is fetched; the open result serves only to show
    // which columns the table has.
    OpenBuffered(*Workqry, "select * from Kvusers where 1=2");
    if (HasColumn(*Workqry, "ReportingTo")) names.Add("ReportingTo");
    Workqry->close();
    // Leaving here also skips "Custom", so that name can appear only when the table of extra user
    // fields exists.
    if (!Kvpro.TableFound("KvTempUserFields")) return names;
    Workqry->SetCDSName("Workflow_getuserindentity2");
    OpenBuffered(*Workqry, "select distinct(fldname) from KvTempUserFields");
    for (; !Workqry->eof(); Workqry->next()) names.Add(Workqry->fieldbyname("fldname")->value);
    Workqry->close();
    if (Kvpro.dbm->gf->IsAppVar("m_workflow")) names.Add("Custom");
    return names;
}

std::string TWorkflow::SaveWorkflow(const std::string& name, const std::string& caption,
                                    const pugi::xml_document& WorkXML, const std::string& mailcont,
                                    const std::string& chkurl, const std::string& chksub, bool chkmsoutlook,
                                    const std::string& chkattach, bool chkauth, const std::string& chkCC,
                                    const std::string& chkBCC, bool ChkRem) {
    if (Kvpro.dbm->gf->RemoteLogin) {
        // Under a remote login only the name, caption and definition are handed on, and none of
        // the local writes below take place.
        Kvpro.RemoteSaveWorkflow(name, caption, WorkXML);
        return "";
    }
    // The number first: a name that is not "WK" and a number must leave nothing written.
    const int wno = StrToInt(name.size() > 2 ? name.substr(2) : "");
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    ds->ClearEdit();
    ds->Submit("name", name, "c");
    ds->Submit("caption", caption, "c");
    // The number is what follows the first two characters of the name: "WK12" stores 12. GetId
    // takes its maximum from this column, so it must agree with the name.
    ds->Submit("wno", IntToStr(wno), "n");
    // This has to come before the next check, which counts cc and bcc among the columns it needs.
    if (!Kvpro.FieldFound("cc,bcc", "KvWorkflow")) {
        Kvpro.CreateField("KvWorkflow", "CC", "c", 100, 0);
        Kvpro.CreateField("KvWorkflow", "BCC", "c", 100, 0);
    }
    // The mail settings are submitted as one group. If this check fails, the row is still saved
    // with its name, caption and number.
    if (Kvpro.FieldFound("appemail,mailcontent,chkms,url,mailsub,attach,auth,cc,bcc", "KvWorkflow")) {
        auto flag = [](bool on) { return std::string(on ? "T" : "F"); };
        ds->Submit("chkms", flag(chkmsoutlook), "c");
        ds->Submit("auth", flag(chkauth), "c");
        ds->Submit("chkRem", flag(ChkRem), "c");
        // Derived rather than passed in: the flag is "T" as soon as there is any mail text.
        ds->Submit("appemail", flag(!mailcont.empty()), "c");
        ds->Submit("url", chkurl, "c");
        ds->Submit("mailsub", chksub, "c");
        ds->Submit("mailcontent", mailcont, "c");
        ds->Submit("attach", chkattach, "c");
        ds->Submit("cc", chkCC, "c");
        ds->Submit("bcc", chkBCC, "c");
    }
    // The same condition selects the row for both writes. The row must be added or updated first,
    // since the memo is then written into the row this condition finds.
    const std::string where = "name=" + Literal(name);
    ds->AddOrEdit("KvWorkflow", where);
    ds->close();
    TStringStream stm(XmlText(WorkXML), TTextEncoding::Utf8);
    Kvpro.dbm->WriteMemo("props", "KvWorkflow", where, stm, false);
    return "";
}

// Returns the name after the highest stored number: a maximum of 12 gives "WK13". An empty table,
// or a maximum that does not read as a number, gives "WK1". Nothing is stored here, so repeated
// calls return the same name until a workflow with that number is saved.
std::string TWorkflow::GetId() {
    TXDS& q = Open("WorkFlow_getid_KvWorkflow", "select max(wno) as id1 from KvWorkflow");
    const std::string id = q.isempty() ? "WK1" : "WK" + IntToStr(StrToIntDef(q.fieldbyname("id1")->value, 0) + 1);
    q.close();
    return id;
}

// Gives the workflow attached to this transid and subtype, taken from the first row found, or an
// empty string if there is none. The cache name contains both values, so different pairs do not
// share one.
std::string TWorkflow::GetId(const std::string& transid, const std::string& stype) {
    TXDS& q = Open("WorkFlow_getid_" + transid + "_" + stype,
                   "select wkid as id1 from KvAttachWorkflow where transid = :transid and subtype = :subtype",
                   {{"transid", transid, "c"}, {"subtype", stype, "c"}});
    const std::string id = q.isempty() ? "" : q.fieldbyname("id1")->value;
    q.close();
    return id;
}

// Here wkname is compared with the caption column and wkid with the name column. Leaving out the
// workflow's own row lets it be saved again under an unchanged caption.
bool TWorkflow::CheckDuplicateCaption(const std::string& wkname, const std::string& wkid) {
    TXDS& q = Open("Workflow_checkduplicatecaption_nolds",
                   "select * from Kvworkflow where caption=:caption and name<>:name",
                   {{"caption", wkname, "c"}, {"name", wkid, "c"}});
    const bool found = !q.isempty();
    q.close();
    return found;
}

// Ignores case and leaves out no row, so the caption of a workflow that is already stored counts
// as a duplicate of itself.
bool TWorkflow::CheckDuplicate(const std::string& WkCaption) {
    TXDS& q = Open("Workflow_checkduplicate_nolds", "select * from kvworkflow where lower(caption) =:caption",
                   {{"caption", LowerCase(WkCaption), "c"}});
    const bool found = !q.isempty();
    q.close();
    return found;
}

// Each entry reads like "WK3=Leave". The names are sorted as text, which puts WK10 ahead of WK2.
TStringList TWorkflow::ListWorkflows() {
    TStringList list;
    TXDS& q = Open("listworkflows", "select name,caption from kvworkflow order by name");
    for (q.first(); !q.eof(); q.next()) list.Add(ColumnPair(q, "name", "=", "caption"));
    q.close();
    return list;
}

TStringList TWorkflow::LoadTransactions() {
    TStringList list;
    const TXmlDocument forms = Kvpro.GetAllWorkFlowTStructs();
    const bool service = Kvpro.dbm->gf->IsService;
    for (const pugi::xml_node form : forms->document_element().children()) {
        std::string line = std::string(form.name()) + "=" + form.child_value();
        // Only a service gets the attached workflows, at the cost of one query per form. An entry
        // then looks like "ord=Orders$WK1~Check,WK2~Release", and a form with no workflow ends in
        // "$".
        if (service) line += "$" + GetWorkflowNames(form.name());
        list.Add(line);
    }
    return list;
}

std::string TWorkflow::GetWorkflowNames(const std::string& transid) {
    TXDS& q = Open("getworkflownames",
                   "select name,caption from kvworkflow where name in (select wkid from kvattachworkflow where "
                   "lower(transid) = Lower(:transid))",
                   {{"transid", transid, "c"}}, true);
    std::string names;
    for (q.first(); !q.eof(); q.next())
        names += (names.empty() ? "" : ",") + ColumnPair(q, "name", "~", "caption");
    q.close();
    return names;
}

// A transid that is not empty decides the search, and wfname is then ignored. Only with an empty
// transid are the attachments of the named workflow listed.
TStringList TWorkflow::GetWorkflowConditions(const std::string& transid, const std::string& wfname) {
    TStringList list;
    const bool byStructure = !transid.empty();
    TXDS& q = Open("getworkflowconditions", WorkflowConditionsSql(Kind(), byStructure),
                   {byStructure ? TWorkflowParam{"transid", transid, "c"} : TWorkflowParam{"name", wfname, "c"}}, true);
    // Returns a copy of the text, because the dataset refills one field object per lookup and the
    // lines below join several columns.
    auto value = [&q](const char* column) { return q.fieldbyname(column)->value; };
    // The separators tell the parts apart. By structure, an entry is "WK1~Leave$days>5"; by name,
    // condition "days>5", cancel T, edit F, reapproval T and wf_condition "x" give
    // "days>5~T$F$$T$$$x".
    for (q.first(); !q.eof(); q.next())
        list.Add(byStructure ? value("name") + "~" + value("caption") + "$" + value("condtext")
                             : value("condtext") + "~" + value("wf_cancel") + "$" + value("wf_edit") + "$$" +
                                   value("wf_reapproval") + "$$$" + value("wf_condition"));
    q.close();
    return list;
}

std::shared_ptr<pugi::xml_document> TWorkflow::GetWorkflowprops(const std::string& wfname) {
    TStringStream stm;
    Kvpro.dbm->ReadMemo("props", "KvWorkflow", "name = :name ", wfname, "c", stm);
    return WorkflowMemoDocument(stm.DataString());
}

// Refuses while any attachment row still uses the workflow. Both outcomes come back as message
// text, so the caller learns from the wording whether the row was deleted.
std::string TWorkflow::Remove(const std::string& wkname, const std::string& wkid) {
    TXDS& q = Open("Workflow_remove_nolds", "select * from KvAttachWorkflow where wkid=:wkid", {{"wkid", wkid, "c"}});
    const bool attached = !q.isempty();
    q.close();
    if (attached) return "Workflow has been attached to a transaction. Cannot Remove.";
    Exec("delete from KvWorkflow where name=:name", {{"name", wkid, "c"}});
    return "Workflow " + wkname + " has been Removed";
}

// The unnamed third argument only selects this overload, which removes the definition without
// checking for attachments and then deletes those as well, in two separate statements.
std::string TWorkflow::Remove(const std::string& wkname, const std::string& wkid, const std::string&) {
    Exec("delete from KvWorkflow where name=:name", {{"name", wkid, "c"}}, true);
    Exec("delete from KvAttachWorkflow where wkid=:wkid", {{"wkid", wkid, "c"}}, true);
    return "Workflow " + wkname + " has been Removed";
}

}  // namespace kv
