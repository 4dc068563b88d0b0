// The tables around the workflows: a structure's history table and the state columns of
// its primary table (made when a workflow is attached, or copied from another schema),
// the user fields approvers share with a record (columns of kvusers and Kvtasks,
// registered in KvTempUserFields), and the delegations of KvDelegateUsers.
//
//   createWorkTables ──missing──▶ CREATE <schema><transid>WORKFLOW (columns of the kind)
//                    └─AlterPrimaryTable: no wkid yet ──▶ Wkid, App_level, App_desc
//   createWorkTables(old, new) ──AskYesNo "… overwrite?"──▶ drop, copy ──AskYesNo "… drop table …?"──▶ drop old
//   AddUserFields ──▶ kvusers, KvTasks columns ──RegisterUserFields──▶ KvTempUserFields (fldordno from max + 1)
//   SaveDelegation / RemoveDelegation ──user dates in the login's format──▶ the kind's date expressions
//
// Table and column changes never stop the caller: the structure store logs their failures.
#include "engine/uWorkFlow.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace {

bool OwnTextTypes(const std::string& kind) { return kind == "ms sql" || kind == "mysql" || kind == "postgre"; }

std::string FirstLetter(const std::string& s) { return s.substr(0, 1); }

}  // namespace

std::string WorkflowHistoryColumns(const std::string& kind) {
    if (OwnTextTypes(kind))
        return "recordid numeric(16), comments varchar(250),  updusername varchar(50), app_datetime varchar(25), "
               "app_level numeric(3),  app_desc numeric(1)";
    return "recordid numeric(16), comments varchar2(250),  updusername varchar2(50), app_datetime varchar2(25), "
           "app_level numeric(3),  app_desc number(1)";
}

std::string WorkflowUserFieldColumns(const std::string& kind) {
    if (OwnTextTypes(kind)) return "fldname varchar(50),fldtype varchar(1), fldwidth numeric(5,0),fldordno numeric(5,0)";
    return "fldname varchar2(50),fldtype varchar2(1), fldwidth numeric(5,0),fldordno numeric(5,0)";
}

std::string WorkflowCopyTableSql(const std::string& kind, const std::string& to, const std::string& from) {
    if (kind == "ms sql") return "select * into " + to + " from " + from;
    return "create table " + to + " as select * from " + from;
}

bool TWorkflow::createWorkTables(const std::string& schname, const std::string& tabname, const std::string& Ptabname) {
    try {
        if (!Kvpro.TableFound(schname + tabname)) Kvpro.CreateTable(schname + tabname, WorkflowHistoryColumns(Kind()));
    } catch (const Exception&) {
        // The store has logged why; the primary table's columns are still wanted.
    }
    AlterPrimaryTable(schname + Ptabname);
    return true;
}

bool TWorkflow::createWorkTables(const std::string& oldschema, const std::string& schname, const std::string& tabname,
                                 const std::string&) {
    const std::string target = schname + tabname, source = oldschema + tabname;
    if (Kvpro.TableFound(target)) {
        if (ui::AskYesNo("Table " + target + " already exists. Do you want to overwrite?") == ui::Confirmation::No)
            return true;
        Kvpro.DropTable(target);
    }
    if (!Kvpro.TableFound(source)) return true;
    try {
        const TGeneralFunctions& gf = *Kvpro.dbm->gf;
        gf.RequireSqlName(target);
        gf.RequireSqlName(source);
        Exec(WorkflowCopyTableSql(Kind(), target, source));
        if (ui::AskYesNo("Do you want to drop table " + source + "?") == ui::Confirmation::Yes) Kvpro.DropTable(source);
    } catch (const Exception& e) {
        Kvpro.dbm->gf->DoDebug().Msg("createWorkTables - " + e.Message());
    }
    return true;
}

void TWorkflow::AlterPrimaryTable(const std::string& ptabname) {
    try {
        // Only wkid is probed: a table that has it is taken to have the other two.
        if (!Kvpro.TableFound(ptabname) || Kvpro.FieldFound("wkid", ptabname)) return;
        Kvpro.CreateField(ptabname, "Wkid", "c", 15, 0);
        Kvpro.CreateField(ptabname, "App_level", "n", 3, 0);
        Kvpro.CreateField(ptabname, "App_desc", "n", 1, 0);
    } catch (const Exception&) {
        // Logged by the store; attaching goes on without the columns.
    }
}

void TWorkflow::AddMissingUserFields(const std::string& table, const std::string& probe, const TStringList& slfields,
                                     const TStringList& sldatatype, const TStringList& slsize) {
    if (!Kvpro.TableFound(table)) return;
    uQry->close();
    OpenBuffered(*uQry, probe);
    for (int i = 0; i < slfields.Count(); ++i) {
        const std::string name = slfields[i];
        const std::string type = i < sldatatype.Count() ? sldatatype[i] : "";
        const std::string width = i < slsize.Count() ? slsize[i] : "";
        if (name.empty() || type.empty() || width.empty() || HasColumn(*uQry, name)) continue;
        try {
            Kvpro.CreateField(table, name, FirstLetter(type), StrToInt(width), 0);
        } catch (const Exception&) {
            // A width that is not a number skips the column; registering the field reports it.
        }
    }
    uQry->close();
}

void TWorkflow::AddUserFields(const TStringList& slfields, const TStringList& sldatatype, const TStringList& slsize) {
    AddMissingUserFields("Kvusers", "select * from kvusers where 1=2", slfields, sldatatype, slsize);
    AddMissingUserFields("KvTasks", "select * from kvtasks where 1=2", slfields, sldatatype, slsize);
    RegisterUserFields(slfields, sldatatype, slsize);
}

void TWorkflow::RegisterUserFields(const TStringList& slfields, const TStringList& sldatatype,
                                   const TStringList& slsize) {
    try {
        if (!Kvpro.TableFound("KvTempUserFields"))
            Kvpro.CreateTable("KvTempUserFields", WorkflowUserFieldColumns(Kind()));
    } catch (const Exception&) {
        // Logged by the store; the insert below reports a table that is still missing.
    }
    TXDS& q = Open("Workflow_registeruserfields_nolds", "select max(fldordno)+1 as ordno from kvtempuserfields");
    const int ordno = StrToIntDef(q.fieldbyname("ordno")->value, 0);
    q.close();
    for (int i = 0; i < slfields.Count(); ++i) {
        const std::string width = i < slsize.Count() ? slsize[i] : "";
        // Bound, a width that is not a whole number would be stored as 0: it is refused instead.
        StrToInt(width);
        Exec("insert into KvTempUserFields(fldname,fldtype,fldwidth,fldordno) values(:name,:type,:width,:ordno)",
             {{"name", slfields[i], "c"},
              {"type", FirstLetter(i < sldatatype.Count() ? sldatatype[i] : ""), "c"},
              {"width", width, "n"},
              {"ordno", IntToStr(ordno + i), "n"}});
    }
}

void TWorkflow::DeleteUserFields(const TStringList& slfields) {
    if (slfields.Count() == 0) return;
    TWorkflowParams names;
    std::string list;
    if (Kvpro.TableFound("kvusers")) {
        for (const std::string& name : slfields.Items()) {
            if (name.empty()) continue;
            const std::string param = "f" + IntToStr(static_cast<std::int64_t>(names.size()));
            names.push_back({param, name, "c"});
            list += (list.empty() ? ":" : ",:") + param;
            Kvpro.Deletefields("Kvusers", name);
        }
    }
    if (Kvpro.TableFound("Kvtasks"))
        for (const std::string& name : slfields.Items())
            if (!name.empty()) Kvpro.Deletefields("KvTasks", name);
    if (!list.empty()) Exec("delete from kvtempuserfields where fldname in (" + list + ")", names);
}

TStringList TWorkflow::LoadUsers() {
    TStringList users;
    TXDS& q = Open("Workflow_loadusers", "select username from kvusers order by username");
    for (q.first(); !q.eof(); q.next()) users.Add(q.fieldbyname("username")->value);
    q.close();
    return users;
}

std::shared_ptr<pugi::xml_document> TWorkflow::LoadDelegations() {
    auto doc = WorkflowMemoDocument("");
    pugi::xml_node root = doc->document_element();
    TXDS& q = Open("Workflow_loaddelegations_nolds", "select * from KvDelegateUsers order by fromdate desc");
    int n = 0;
    for (q.first(); !q.eof(); q.next()) {
        pugi::xml_node row = root.append_child(("row" + IntToStr(++n)).c_str());
        for (const char* column : {"fromuser", "touser", "fromdate", "todate"})
            row.append_attribute(column) = q.fieldbyname(column)->value.c_str();
    }
    q.close();
    return doc;
}

std::string TWorkflow::DateExpression(const std::string& text, bool withTime) const {
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    const TDateTime date = withTime ? StrToDateTime(text, gf.FormatSettings) : StrToDate(text, gf.FormatSettings);
    // The date is the session's own text of a date value: nothing of the user's text is left in it.
    return StringReplace(gf.DbDateString, ":value", gf.ConvertToDBDateTime(Kind(), date));
}

std::string TWorkflow::SaveDelegation(const std::string& fromuser, const std::string& touser,
                                      const std::string& fromdt, const std::string& todt) {
    try {
        const TWorkflowParams users{{"fromuser", fromuser, "c"}, {"touser", touser, "c"}};
        if (!Trim(todt).empty())
            Exec("insert into KvDelegateUsers(fromuser, touser, fromdate, todate) values(:fromuser,:touser," +
                     DateExpression(fromdt, false) + "," + DateExpression(todt, false) + ")",
                 users);
        else
            Exec("insert into KvDelegateUsers(fromuser, touser, fromdate) values(:fromuser,:touser," +
                     DateExpression(fromdt, false) + ")",
                 users);
        return "";
    } catch (const Exception& e) {
        Kvpro.dbm->gf->DoDebug().Msg("error: " + e.Message());
        return e.Message();
    }
}

std::string TWorkflow::RemoveDelegation(const std::string& fromuser, const std::string& touser,
                                        const std::string& fromdt, const std::string& todt) {
    const std::string from = DateExpression(fromdt, true);
    const std::string to = todt.empty() ? "is null" : "=" + DateExpression(todt, true);
    try {
        Exec("delete from KvDelegateUsers where fromuser = :fromuser and touser = :touser and fromdate = " + from +
                 " and todate " + to,
             {{"fromuser", fromuser, "c"}, {"touser", touser, "c"}});
        return "";
    } catch (const Exception& e) {
        Kvpro.dbm->gf->DoDebug().Msg("error: " + e.Message());
        return e.Message();
    }
}

}  // namespace kv
