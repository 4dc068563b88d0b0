// The read side of a record's workflow state and the delegation lookups: the history
// as a dataset and as XML, a user's pending tasks, the stored level, the users linked
// through delegations, reporting-to users and display names.
//
//   <Schema><transid>workflow ──GetViewHistoryCDS (labels per kind)──▶ SendHistory ──▶ <root><row/>…
//   Kvtasks ⋈ tstructs ── + KvDelegatedTasks ──GetUserPendingTasks──▶ <root><row/>…
//   KvDelegateUsers ──getdelegationusers (chain, each name once)──▶ "B,C"
#include "engine/uWorkFlowRuntime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructSession.h"

namespace kv {

namespace {

// One SQL dialect's text for the history query, cut at the places where WorkflowHistorySql inserts
// the table and record filter. The pieces carry their own brackets and leading or trailing blanks,
// so a change to one must still join up with its neighbours.
struct THistoryForms {
    const char* kind;
    const char* head;     // up to the earliest-row subquery
    const char* created;  // after it: the "Created" branch
    const char* labels;   // the label of every other row
    const char* order;
};

// S + H + C + L + "from " + H + O of the history query, per kind.
const THistoryForms kHistoryForms[] = {
    {"mysql",
     "select app_level as LevelNo, STR_TO_DATE(app_datetime,'%Y-%m-%d %H:%i:%s %p') as DateTime, updusername as "
     "Username,(if(STR_TO_DATE(app_datetime,'%Y-%m-%d %H:%i:%s %p') = (select "
     "min(STR_TO_DATE(app_datetime,'%Y-%m-%d %H:%i:%s %p')) from ",
     ") and app_desc = 0 , 'Created' , ",
     "if(app_desc=0,'Modified',if(app_desc=1,'Approved',if(app_desc=2,'Forwarded',if(app_desc=3,'Return',if(app_"
     "desc=4,'Approved',if(app_desc=5,'Rejected','')))))))) as Status, comments as Comments ",
     " order by STR_TO_DATE(app_datetime,'%Y-%m-%d %H:%i:%s %p') desc"},
    {"ms sql",
     "select app_level as LevelNo, CONVERT(datetime, app_datetime, 101) as DateTime, updusername as Username,(case "
     "when CONVERT(datetime, app_datetime, 101) = (select min(CONVERT(datetime, app_datetime, 101)) from ",
     ") and app_desc = 0 then 'Created' else ",
     "case when app_desc =0 then 'Modified' when app_desc=1 then 'Approved' when app_desc=2 then 'Forwarded' when "
     "app_desc=3 then 'Returned' when app_desc=4 then 'Approved' when app_desc=5 then 'Rejected' end end) as Status "
     ", comments as Comments ",
     " order by CONVERT(datetime, app_datetime, 101) desc"},
    {"postgre",
     "select app_level as LevelNo, TO_TimeStamp(app_datetime,'dd-mm-yyyy hh24:mi:ss') as DateTime, updusername as "
     "Username,cast((case when TO_TimeStamp(app_datetime,'dd-mm-yyyy hh24:mi:ss') = (select "
     "min(TO_TimeStamp(app_datetime,'dd-mm-yyyy hh24:mi:ss')) from ",
     ") and  app_desc = 0 then 'Created' else ",
     "case app_desc when 0 then 'Modified' when 1 then 'Approved' when 2 then 'Forwarded' when 3 then 'Return' when "
     "4 then 'Approved' when 5 then 'Rejected' end  end) as varchar(10)) as Status, comments as Comments ",
     " order by TO_TimeStamp(app_datetime,'dd-mm-yyyy hh24:mi:ss') desc"},
    {"",
     "select app_level as LevelNo, TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss') as DateTime, updusername as "
     "Username,(case when TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss') = (select min(TO_DATE(app_datetime,'dd-mm-"
     "yyyy hh24:mi:ss')) from ",
     ") and app_desc = 0 then 'Created' else ",
     "decode(app_desc,0,'Modified',1,'Approved',2,'Forwarded',3,'Return',4,'Approved',5,'Rejected') end) as Status, "
     "comments as Comments ",
     " order by TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss') desc"},
};

// The match on kind is exact and case-sensitive.
const THistoryForms& HistoryForms(const std::string& kind) {
    for (const THistoryForms& forms : kHistoryForms)
        if (kind == forms.kind) return forms;
    // A kind without an entry of its own gets the last one, so that entry must stay last in the
    // table.
    return kHistoryForms[std::size(kHistoryForms) - 1];
}

// The history columns as the query names them (some servers fold unquoted names).
std::string HistoryColumn(const std::string& field) {
    // The comparison ignores case but returns the spelling of the list, so a column reported as
    // levelno or LEVELNO becomes the element LevelNo. Any other column keeps the name the server
    // gave it.
    for (const char* name : {"LevelNo", "DateTime", "Username", "Status", "Comments"})
        if (SameText(field, name)) return name;
    return field;
}

// The root element is created at once because the callers append rows to document_element(), and a
// result without rows must still be a document with an empty root.
std::shared_ptr<pugi::xml_document> EmptyRoot() {
    auto doc = std::make_shared<pugi::xml_document>();
    doc->append_child("root");
    return doc;
}

}  // namespace

// Builds, in the dialect of kind, the same text that GetUserPendingTasks joins in C++ as sname,
// underscore, recordid; sname ord with record 12 gives ord_12 on both sides. If one side changes,
// the lookup of delegated tasks finds nothing.
std::string WorkflowTaskKey(const std::string& kind) {
    if (kind == "mysql") return "CONCAT(sname,'_',recordid)";
    // The plus sign joins text here only when both sides are text, so the record id is cast first.
    if (kind == "ms sql") return "sname+'_'+cast(recordid as varchar(20))";
    return "sname||'_'||recordid";
}

// Labels the earliest row Created when its app_desc is 0, and the others by app_desc alone. Rows
// at 10:00, 11:00 and 12:00 with app_desc 0, 1 and 0 come back newest first as Modified, Approved,
// Created. The table name goes into the text as it is, while the record id stays a parameter.
std::string WorkflowHistorySql(const std::string& kind, const std::string& table) {
    const THistoryForms& f = HistoryForms(kind);
    // This fragment is used twice, in the subquery for the earliest time and in the outer query,
    // so both look at the same record. The parameter rid therefore occurs twice in the statement
    // under one name.
    const std::string h = table + " where recordid = :rid";
    return std::string(f.head) + h + f.created + f.labels + "from " + h + f.order;
}

// Hands the caller an open dataset that it owns and should close. Schema and transid are joined
// with nothing between them, so Schema has to bring its own separator.
std::unique_ptr<TXDS> TWorkflowRuntime::GetViewHistoryCDS(const std::string& transid, const std::string& recordid) {
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    ds->Setbuffered(true);
    OpenQuery(*ds, "nolds_WorkFlowRuntime_getViewHistoryCDS_" + transid + "_" + recordid,
              WorkflowHistorySql(Kind(), Schema + transid + "WORKFLOW"), TParams{{"rid", recordid, "n"}});
    return ds;
}

std::shared_ptr<pugi::xml_document> TWorkflowRuntime::SendHistory(const std::string& transid,
                                                                  const std::string& recordid) {
    std::shared_ptr<pugi::xml_document> doc = EmptyRoot();
    // An inactive workflow answers with the empty root and runs no query.
    if (!Active) return doc;
    Work2->close();
    // The dataset object itself is replaced here, not just reopened, so a reference taken from the
    // earlier Work2 must not be used after this line.
    Work2 = GetViewHistoryCDS(transid, recordid);
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    const db::Query& q = *Work2->CDS;
    // With a name query in unode the login is added in brackets after the display name. Without
    // one GetUsersName returns the login itself, and adding it would show the same text twice.
    const bool named = !Trim(unode.text().get()).empty();
    for (Work2->first(); !Work2->eof(); Work2->next()) {
        pugi::xml_node row = doc->document_element().append_child("row");
        std::string last;
        for (int i = 0; i < q.FieldCount(); ++i) {
            const std::string field = q.Field(i).name;
            // Values are fetched by column name, while the loop over q supplies the names and
            // their order, so the XML follows the order of the select list.
            TXField* f = Work2->fieldbyname(field);
            if (SameText(field, "datetime"))
                last = f->value.empty() ? "" : FormatDateTime(gf.FormatSettings.ShortDateFormat + " " +
                                                                  gf.FormatSettings.ShortTimeFormat,
                                                              f->AsDateTime(), gf.FormatSettings);
            else if (SameText(field, "username"))
                last = GetUsersName({f->value}) + (named ? "(" + f->value + ")" : "");
            else
                last = f->value;
            row.append_child(HistoryColumn(field).c_str()).text().set(last.c_str());
        }
        gf.DoDebug().Msg("CDS Value : " + last);
    }
    Work2->close();
    return doc;
}

// Removes a record's workflow history unless one of its rows has app_desc 1. Returns false when
// such a row exists and nothing was deleted, and true otherwise, also when the record had no
// history at all.
bool TWorkflowRuntime::DeleteTransaction(const std::string& transid, const std::string& recordid) {
    const std::string history = Schema + transid + "workflow";
    OpenQuery(*Work1, "WorkFlowRuntime_DeleteTransaction_" + transid + "_" + recordid,
              "select * from " + history + " where recordid=:rid and app_desc=1", TParams{{"rid", recordid, "n"}});
    const bool approved = !Work1->isempty();
    // Closed before the result is tested, so both ways out leave Work1 closed.
    Work1->close();
    if (approved) return false;
    ExecStatement("delete from " + history + " where recordid=:rid", {{"rid", recordid, "n"}});
    return true;
}

// Works in two queries: the user's open tasks first, then the delegations of exactly those tasks
// made by him. An error is logged and thrown on as an Exception with the same text, so the caller
// gets no partial document.
std::shared_ptr<pugi::xml_document> TWorkflowRuntime::GetUserPendingTasks(const std::string& uname) {
    std::shared_ptr<pugi::xml_document> doc = EmptyRoot();
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    try {
        OpenQuery(*Work2, "nolds_WorkFlowRuntime_GetUserPendingTasks_" + uname,
                  "select a.sname, a.recordid,a.message,b.caption,a.fromwhom from kvtasks a,tstructs b where  "
                  "a.status = 1  and a.towhom= :u and a.sname = b.name and b.blobno = 1",
                  TParams{{"u", uname, "c"}});
        // The tasks are copied out of Work2 because the second query needs the whole list of keys
        // before it can be written, and the copies outlive the closing of Work2.
        struct Task {
            std::string sname, rid, msg, cap, fromwhom;
        };
        std::vector<Task> tasks;
        for (Work2->first(); !Work2->eof(); Work2->next())
            tasks.push_back({Work2->fieldbyname("sname")->value, Work2->fieldbyname("recordid")->value,
                             Work2->fieldbyname("message")->value, Work2->fieldbyname("caption")->value,
                             Work2->fieldbyname("fromwhom")->value});
        Work2->close();
        // Without tasks the list of keys would be empty, and an in clause with nothing in its
        // brackets is not valid SQL.
        if (tasks.empty()) return doc;
        TParams params{{"u", uname, "c"}};
        std::string keys;
        // Gives each task a parameter of its own: two tasks produce the text :k0,:k1 with values
        // such as ord_12 and inv_7. The values thus stay out of the statement text.
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            const std::string name = "k" + IntToStr(static_cast<int>(i));
            keys += (i ? ",:" : ":") + name;
            params.push_back({name, tasks[i].sname + "_" + tasks[i].rid, "c"});
        }
        OpenQuery(*Work1, "nolds_WorkFlowRuntime_GetUserPendingTasks_" + uname + "_" + keys,
                  "select * from KvDelegatedTasks where " + WorkflowTaskKey(Kind()) + " in (" + keys +
                      ") and fromuser = :u order by sname,recordid",
                  params);
        for (const Task& t : tasks) {
            // Writes one row for the task and one holder of it. The delg mark is F when the holder
            // is the user himself and T when it is somebody else.
            auto add = [&](const std::string& towhom) {
                pugi::xml_node row = doc->document_element().append_child("row");
                for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"msg", t.msg},
                                                  {"sname", t.sname},
                                                  {"rid", t.rid},
                                                  {"cap", t.cap},
                                                  {"fromwhom", t.fromwhom},
                                                  {"towhom", towhom}})
                    row.append_child(name).text().set(value.c_str());
                row.append_child("delg").text().set(towhom == uname ? "F" : "T");
            };
            // A task passed to two delegates yields two rows, one per del_user; a task without a
            // delegation yields a single row with the user as its holder.
            bool handed = false;
            // The delegations arrive as one result for all the tasks, so it is rewound and scanned
            // again for each task and rows of other tasks are skipped.
            for (Work1->first(); !Work1->eof(); Work1->next()) {
                if (Work1->fieldbyname("sname")->value != t.sname || Work1->fieldbyname("recordid")->value != t.rid)
                    continue;
                handed = true;
                add(Work1->fieldbyname("del_user")->value);
            }
            if (!handed) add(uname);
        }
        Work1->close();
    } catch (const std::exception& e) {
        gf.DoDebug().Log(gf.Kvp_logstr + "\\uWorkflowRuntime\\GetUserPendingTasks - " + e.what());
        throw Exception(e.what());
    }
    return doc;
}

// Returns the stored level, or a special value: 0 when the record has no row, -1 when the row
// names no workflow, and -111 when the definition cannot be loaded. Callers have to tell these
// apart from a real level. The key column is expected to be the table name followed by id.
int TWorkflowRuntime::GetCurrentAppLevel(const std::string& transid, const std::string& Ptabname,
                                         const std::string& recordid) {
    OpenQuery(*WorkQry, "WorkFlowRunTime_GetCurrentAppLevel_" + transid + "_" + recordid,
              "select * from " + Schema + Ptabname + " where " + Ptabname + "id =:rid", TParams{{"rid", recordid, "n"}});
    if (WorkQry->isempty()) {
        WorkQry->close();
        return 0;
    }
    // All the values are copied before WorkQry is closed, because the code below may load a
    // definition and no longer has the row.
    const std::string wkid = WorkQry->fieldbyname("wkid")->value;
    const int level = StrToIntDef(WorkQry->fieldbyname("app_level")->value, 0);
    const int slevel = StrToIntDef(WorkQry->fieldbyname("app_slevel")->value, 0);
    const int status = StrToIntDef(WorkQry->fieldbyname("app_desc")->value, 0);
    WorkQry->close();
    if (Trim(wkid).empty()) return -1;
    // With a definition already in memory the method is a plain read: StAppLevel, Wwkid, WappInt
    // and AppStatus are set only on the path that loads one.
    if (wfXML) return level;
    StAppLevel = slevel;
    Wwkid = wkid;
    WappInt = status;
    AppStatus = Kvpro.dbm->gf->GetWFString(status);
    // Wwkid is set before the load, and the level counts only if the load succeeds.
    return LoadWorkflowDefinition(Wwkid) ? level : -111;
}

// Stores one set of identification values as name=value pairs, taken from the child elements of
// tnode. A missing child gives an empty value.
void TWorkflowRuntime::AddToUserFldList(pugi::xml_node tnode) {
    auto rec = std::make_unique<TUserFldData>();
    // ReportingTo and Custom are left out here and again in UpdateDelegatedTasks, which looks the
    // values up by the same names; the two filters have to agree.
    for (const std::string& name : slUserId.Items())
        if (name != "ReportingTo" && name != "Custom") rec->FldData.Add(name + "=" + tnode.child_value(name.c_str()));
    FldData.push_back(std::move(rec));
}

// With kind ToUser it follows the delegations backwards, to those who delegated to the user; with
// any other kind it follows them forwards, to those he delegated to. The result is a comma list in
// order of discovery, empty when there are none. A missing start or end date leaves that side
// open, and both dates are themselves included.
std::string TWorkflowRuntime::getdelegationusers(const std::string& user, const std::string& kind) {
    const bool toUser = SameText(kind, "ToUser");
    const std::string sql = std::string("select ") + (toUser ? "fromuser" : "touser") +
                            " from KvDelegateUsers where (" + (toUser ? "ToUser" : "FromUser") +
                            " = :nm) and ((fromdate is not null and :sdt >= fromdate) or (fromdate is null))"
                            " and ((todate is not null and :sdt <= todate) or (todate is null))";
    // Read once, so the whole chain is judged by the same day.
    const std::string today = TodayParam();
    // lookup is both the queue and the memory of names already asked about, while found holds the
    // answer. If B delegated to A, C to B and A to C, the search for A asks about A, B and C and
    // returns B,C,A. The starting user can thus be part of the result, though he is not looked up
    // twice.
    std::vector<std::string> lookup{user}, found;
    // Each name is looked up once, so a circle of delegations ends.
    for (std::size_t i = 0; i < lookup.size(); ++i) {
        OpenQuery(*dWork, "WorkFlowRuntime_getdelegationusers_" + lookup[i], sql,
                  TParams{{"nm", lookup[i], "c"}, {"sdt", today, "d"}});
        for (dWork->first(); !dWork->eof(); dWork->next()) {
            const std::string name = dWork->fieldbyname(toUser ? "fromuser" : "touser")->value;
            if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
            if (std::find(lookup.begin(), lookup.end(), name) == lookup.end()) lookup.push_back(name);
        }
        dWork->close();
    }
    std::string result;
    for (const std::string& name : found) result += (result.empty() ? "" : ",") + name;
    return result;
}

// Returns an empty text when the user does not exist. Work2 is reopened here, so a caller must not
// be in the middle of reading it.
std::string TWorkflowRuntime::getreportingto(const std::string& user) {
    OpenQuery(*Work2, "WorkFlowRuntime_getreportingto_" + user, "Select reportingto from kvusers where username = :u",
              TParams{{"u", user, "c"}});
    const std::string rep = Work2->isempty() ? "" : Work2->fieldbyname("reportingto")->value;
    Work2->close();
    return rep;
}

// Runs the query held in unode for the given logins and joins the first column of its rows with
// commas. When there is no query, or it yields no names, the logins themselves are returned, so
// the result is empty only if they are.
std::string TWorkflowRuntime::GetUsersName(const std::vector<std::string>& users) {
    const std::string sql = unode.text().get();
    std::string names;
    if (!Trim(sql).empty()) {
        // A separate dataset lets this be called from within a loop over Work2, as SendHistory
        // does.
        std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
        ds->Setbuffered(true);
        // The list of the users' literals fills the "(:…)" groups.
        std::string literals;
        for (const std::string& user : users) literals += (literals.empty() ? "" : ",") + Literal(user);
        // The users are already in the text as literals by now; parameters left outside such
        // groups are resolved by name through ParserParam.
        OpenQuery(*ds, "WorkFlowRuntime_GetUsersName_" + literals, ReplaceParams(sql, literals),
                  TResolve([this](const std::string& name) { return ParserParam(name); }));
        const db::Query& q = *ds->CDS;
        for (ds->first(); !ds->eof(); ds->next())
            names += (names.empty() ? "" : ",") + ds->fieldbyname(q.Field(0).name)->value;
        ds->close();
    }
    if (!names.empty()) return names;
    // As the quoted list reads without its quotes.
    for (const std::string& user : users) names += (names.empty() ? "" : ",") + StringReplace(user, "'", "", rfReplaceAll);
    return names;
}

// Replaces each group from an opening bracket with a colon up to the next closing bracket. With
// the value 'a','b' the text in (:u) becomes in ('a','b'), whatever name stood in the group.
std::string TWorkflowRuntime::ReplaceParams(std::string sql, const std::string& value) {
    // An empty value becomes a quoted blank, as empty brackets would not be valid SQL.
    const std::string replacement = value.empty() ? "' '" : value;
    // The search goes on after each replacement, so a value holding "(:" is never read as a group.
    for (std::size_t open = sql.find("(:"); open != std::string::npos; open = sql.find("(:", open)) {
        const std::size_t close = sql.find(')', open);
        // A group that is never closed ends the work, and the rest of the text stays as it is.
        if (close == std::string::npos) break;
        Kvpro.dbm->gf->DoDebug().Msg(sql.substr(open + 2, close - open - 2) + " = " + replacement);
        sql.replace(open, close - open + 1, "(" + replacement + ")");
        // The 2 stands for the two brackets written around the replacement.
        open += replacement.size() + 2;
    }
    return sql;
}

// With the list empty, UpdateDelegatedTasks goes back to the values from KvUsers or the parser.
void TWorkflowRuntime::ClearFldData() { FldData.clear(); }

// Moves a task from FromWhom to ToWhom: it closes the open task, adds the new one, and records the
// delegation. Errors are logged and returned as text instead of thrown, and an empty result means
// success, so the caller must look at it.
std::string TWorkflowRuntime::UpdateDelegatedTasks(const std::string& sname, const std::string& transcap,
                                                   const std::string& FromWhom, const std::string& ToWhom,
                                                   const std::string& recordid, bool Returned,
                                                   const std::string& Finalapp) {
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    try {
        DlgTaskFinalApprove = LowerCase(Finalapp) == "t";
        // One time stamp serves both the new task and the history row.
        const std::string now = getdatatime(false);
        const TStructDef def(StructSessionOf(Kvpro), sname, "", "");
        const std::string prefix = def.SchemaName.empty() ? "" : def.SchemaName + ".";
        const TParams rid{{"rid", recordid, "n"}};
        OpenQuery(*Work2, "WorkFlowRuntime_UpdateDelegatedTasks_" + sname + "_" + recordid,
                  "select app_level,app_desc from " + prefix + def.PrimaryTable + " where " + def.PrimaryTable +
                      "id = :rid",
                  rid);
        // Read before anything is written; both stay empty when the record has no row.
        const std::string level = Work2->isempty() ? "" : Work2->fieldbyname("app_level")->value;
        const std::string status = Work2->isempty() ? "" : Work2->fieldbyname("app_desc")->value;
        OpenQuery(*Work2, "WorkFlowRuntime_UpdateDelegatedTasks_" + recordid,
                  "select * from KvDelegatedTasks where recordid=:rid", rid);
        // Remembers whether the record had no delegation before this call. It must be read now,
        // since the insert at the end would change the answer.
        const bool first = Work2->isempty();
        Work2->close();

        // The delegate's identification values: his own, else the record's, else the approver's.
        std::vector<std::string> fields;
        for (const std::string& name : slUserId.Items())
            if (name != "ReportingTo" && name != "Custom") fields.push_back(name);
        std::string columns, values;
        TParams task{{"fw", FromWhom, "c"}, {"tw", ToWhom, "c"}, {"sn", sname, "c"}, {"rid", recordid, "n"},
                     {"upd", now, "c"},     {"lvl", IntToStr(Wapplevel), "n"}};
        if (!fields.empty()) {
            std::string list;
            for (const std::string& name : fields) {
                // The names become column names in the statement text and cannot be passed as
                // parameters, so each goes through this check before it is used.
                gf.RequireSqlName(name);
                list += (list.empty() ? "" : ",") + name;
            }
            OpenQuery(*Work2, "WorkFlowRuntime_UpdateDelegatedTasks_user_" + ToWhom,
                      "select " + list + " from KvUsers where username=:u", TParams{{"u", ToWhom, "c"}});
            // One filled field is enough to take all the fields from the delegate. With the first
            // field blank and the second set, the blank is written too and is not filled from the
            // parser.
            bool own = false;
            if (!Work2->isempty())
                for (const std::string& name : fields) own = own || !Work2->fieldbyname(name)->value.empty();
            for (std::size_t k = 0; k < fields.size(); ++k) {
                std::string value;
                // A record in FldData comes first, and only its first entry is read; the
                // delegate's own values count when the list is empty, and the parser's when those
                // are all blank.
                if (!FldData.empty()) {
                    value = FldData[0]->FldData.Values(fields[k]);
                } else if (own) {
                    value = Work2->fieldbyname(fields[k])->value;
                } else {
                    value = Trim(Parser->GetVarValue(fields[k]));
                }
                // Columns and placeholders grow in step: two fields append :f0 and :f1 behind
                // their two names. The leading commas join them to the fixed columns of the
                // insert, and without fields both texts stay empty.
                const std::string p = "f" + IntToStr(static_cast<int>(k));
                columns += "," + fields[k];
                values += ",:" + p;
                task.push_back({p, value, "c"});
            }
            Work2->close();
        }
        // These groups belong to FromWhom, not to the delegate, and are stored in uroles with the
        // delegation below.
        const std::string groups = GroupsInForce(*Work2, "WorkFlowRuntime_UpdateDelegatedTasks_groups_" + FromWhom,
                                                 FromWhom);
        task.push_back({"msg", Returned ? transcap + " has been returned by " + FromWhom
                                        : transcap + ": Your Action is Required",
                        "c"});
        // Must run before the insert. On final approval the update is not limited to one user, so
        // it would also close a new task that was already there with status 1.
        ExecStatement(std::string("update Kvtasks set status=0 where recordid=:rid and sname = :sn and status =1") +
                          (DlgTaskFinalApprove ? "" : " and towhom = :fw"),
                      task);
        ExecStatement("insert into Kvtasks(Fromwhom, Towhom, sname, recordid, status, upddatetime, message,app_level" +
                          columns + ") values(:fw,:tw,:sn,:rid,1,:upd,:msg,:lvl" + values + ")",
                      task);
        // Only the first delegation of a record, and not a return, leaves a line in the history.
        // It repeats the level and status read at the start, so the newest history row still shows
        // the record's state.
        if (!Returned && first) {
            ExecStatement("insert into " + prefix + sname +
                              "workflow(recordid, comments, updusername,app_datetime,app_level,app_desc) "
                              " values(:rid, 'Delegated by administrator',:fw,:upd,:lvl,:st)",
                          {{"rid", recordid, "n"}, {"fw", FromWhom, "c"}, {"upd", now, "c"}, {"lvl", level, "n"},
                           {"st", status, "n"}});
            ++LastNo;
        }
        // Removes the delegations that made FromWhom the delegate for this record, before the new
        // one may be added.
        if (DlgTaskFinalApprove)
            ExecStatement("delete from KvDelegatedTasks where sname = :sn and recordid = :rid and del_user = :fw", task);
        // A return is recorded as a delegation only when it goes to admin.
        if (!Returned || ToWhom == "admin")
            ExecStatement("insert into KvDelegatedTasks (fromuser,sname,recordid,delegated,del_user,FinalApprove,uroles)"
                          "  values(:fw,:sn,:rid,'T',:tw,:fa,:gr)",
                          {{"fw", FromWhom, "c"}, {"sn", sname, "c"}, {"rid", recordid, "n"}, {"tw", ToWhom, "c"},
                           {"fa", Finalapp, "c"}, {"gr", groups, "c"}});
    } catch (const std::exception& e) {
        gf.DoDebug().Log(gf.Kvp_logstr + "\\uWorkflowRuntime\\UpdateDelegatedTasks - " + e.what());
        return e.what();
    }
    return "";
}

}  // namespace kv
