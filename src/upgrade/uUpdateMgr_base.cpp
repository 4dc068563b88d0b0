// src/upgrade/uUpdateMgr_base.cpp
//
// The steps of the base tables of the oldest versions and of the series-3 definition
// tables that do more than run a list of statements:
//
//   createlviewtable ──missing base tables──▶ CREATE ──▶ drop kvroles, admin's group (when kvusers is new
//                    to this run, or the admin has none) ──▶ updateinbox, upgradetstruct
//                    ──images.img still text?──▶ imgtmp ← img ──▶ img blob ← each image through a work file
//                    ──every image in img──▶ drop imgtmp   (img a blob beside imgtmp: the copy resumes)
//   workflowrelated  ──▶ workflow tables ──▶ a level-group row for each user that has none
//   alterprintstable ──MS SQL: key names from sys.objects──▶ drop, widen, add again
//   kvattachworkflow key, the field relations and the definition-tables writer
#include <cstdio>
#include <set>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "upgrade/uStructInTable.h"
#include "upgrade/uUpdateDependencies.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeSql.h"

namespace kv {

namespace {

struct TBaseTable {
    const char* name;
    const char* create;
};

const TBaseTable kListViewTables[] = {
    {"lviews",
     "create table lviews (name varchar2(15), caption varchar2(50), username varchar2(30), props Nclob, blobno "
     "numeric(3), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), primary key (name, "
     "username, blobno))"},
    {"kvrelations",
     "create table kvrelations (mstruct varchar2(5), dstruct varchar2(5), mfield varchar2(50), dfield varchar2(50), "
     "skey varchar2(1))"},
    {"kvlanguage",
     "create table kvlanguage (lngname VARCHAR2(25), sname VARCHAR2(15), fontname VARCHAR2(30), fontsize number(3), "
     "compname VARCHAR2(30), compcaption VARCHAR2(50), comphint VARCHAR2(25), primary key (sname, lngname, "
     "compname))"},
    {"kvpdflanguage",
     "create table kvpdflanguage (lngname VARCHAR2(25), sname VARCHAR2(15), fontname VARCHAR2(30), fontsize "
     "number(3), compname VARCHAR2(30), compcaption VARCHAR2(100), comphint VARCHAR2(1), primary key (sname, "
     "lngname, compname))"},
    {"kvpcal",
     "create table kvpcal (KVPCALID NUMBER(38), OMBRINDOC CHAR(1), APPROVAL NUMBER(38), APPROVALSTATUS CHAR(1), "
     "MAXAPPROVED NUMBER(2), CANCEL CHAR(1), SOURCEID NUMBER(38), MAPNAME VARCHAR2(20), STDATE DATE, STTIME "
     "VARCHAR2(10), ENDDATE DATE, ENDTIME VARCHAR2(10), TASK VARCHAR2(80), RECORDID NUMBER(15), ACTIVE VARCHAR2(10), "
     "STATUS VARCHAR2(20), INV VARCHAR2(20), TRANSID VARCHAR2(5), UNAMEID NUMBER(15), PAGENAME VARCHAR2(30))"},
    {"kvuseraccess",
     "create table kvuseraccess (rname VARCHAR2(20), sname VARCHAR2(15), stype VARCHAR2(1), props Nclob, blobno "
     "numeric(3), updatedon varchar(25), primary key (rname, stype, sname))"},
};

// The workflow tables: Oracle's texts; MS SQL and MySQL take them in the common types.
const char* const kWorkflowTables[] = {
    "create table KvWorkflow (name varchar2(10), caption varchar2(25), rname varchar2(15), props Nclob, blobno "
    "number(3), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), wno number(4), primary key "
    "(name))",
    "create table KvAttachWorkflow (wkid varchar2(15), transid varchar2(5), condition Nclob, condtext Nclob, blobno "
    "number(3), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), primary key (wkid, "
    "transid))",
    "alter table Kvusers add ReportingTo varchar2(30)",
    "create table Kvtasks (Fromwhom varchar2(30), Towhom varchar2(30), sname varchar2(10), recordid number(16), "
    "status number(2), upddatetime varchar2(30), message Nclob)",
    "alter table kvusergroups add roletype varchar2(30)",
};

const char* const kUserLevelGroups =
    "create table kvuserlevelgroups (username varchar2(30), usergroup varchar2(30), startdate date, enddate date)";

}  // namespace

// ---- createlviewtable

void TupdateMgr::CreateListViewTable(TUpgradeStep& step) {
    step.Trace("Executing CreatelviewTable");
    for (const TBaseTable& table : kListViewTables)
        if (!kvp.TableFound(table.name)) step.RunUnprotected(step.EveryKind(table.create), TLogForm::Full);
    if (kvp.TableFound("kvroles")) step.RunUnprotected("DROP TABLE kvroles", TLogForm::Full);
    // The admin starts in the group "default"; a group it was given since is the
    // administrator's choice, which a run again over this entry keeps.
    if (kvp.TableFound("kvusers"))
        step.RunUnprotected(std::string("UPDATE kvusers set usergroup = 'default',groupno=1 where username='admin'") +
                                (kvusersStood ? " and (usergroup is null or usergroup = '')" : ""),
                            TLogForm::Full);
    UpdateInbox(step);
    UpgradeTStruct(step);
    ConvertImages(step);
    step.Run(step.EveryKind("ALTER TABLE SEQUENCE ADD (PREFIXFIELD VARCHAR2(30))"), TLogForm::Silent);
}

// Images were kept as text; they move to a blob column through imgtmp. Nothing of the
// old column is dropped before its copy stands, and imgtmp only once every image is in
// img. A run that stops leaves the images waiting in imgtmp, which fails the step: the
// next run finds img a blob beside imgtmp and takes the copy up where it stopped.
void TupdateMgr::ConvertImages(TUpgradeStep& step) {
    step.Trace("Executing ImageUpdate");
    if (!kvp.TableFound("images")) return;
    const TColumnKind img = ColumnKindOf("images", "img");
    const bool waiting = ColumnKindOf("images", "imgtmp") != TColumnKind::Missing;
    if (img == TColumnKind::Blob && !waiting) {
        step.record.notes.push_back("images.img is a blob already");
        return;
    }
    if (img == TColumnKind::Other && waiting) {
        step.record.failures.push_back(
            "images.img and imgtmp both stand as text: an earlier conversion stopped before its drop; a re-run "
            "cannot tell which holds the images, so it must be mended by hand (keep the copy in imgtmp, drop img)");
        return;
    }
    if (img != TColumnKind::Blob) {
        std::vector<std::string> change;
        if (img == TColumnKind::Other) {
            change = {"alter table images add imgtmp Nclob", "update images set imgtmp = img",
                      "alter table images drop column img"};
        } else if (!waiting) {
            throw Exception("The table images has neither img nor imgtmp");
        }
        change.push_back("alter table images add img blob");
        for (std::string& sql : change) sql = step.EveryKind(sql);
        if (!step.RunBlock(change, TLogForm::Full)) {
            if (ColumnKindOf("images", "img") == TColumnKind::Missing)
                step.record.failures.push_back("the images wait in imgtmp: images has no img column");
            return;
        }
    } else {
        step.record.notes.push_back("resuming the copy of the images waiting in imgtmp");
    }
    if (!CopyImagesToBlob(step)) return;
    step.Run(step.EveryKind("alter table images drop column imgtmp"), TLogForm::Full);
}

bool TupdateMgr::CopyImagesToBlob(TUpgradeStep& step) {
    const std::string waiting = "from images where img is null and imgtmp is not null";
    const std::string folder = step.TempFolder();
    int n = 0;
    try {
        EachRow("select name " + waiting, [&](TXDS& row) {
            const std::string where = "name=" + step.Quoted(row.fieldbyname("name")->value);
            // A name of our own: an image's name may hold anything, "../" included.
            const std::string file = folder + "image" + std::to_string(++n) + ".tmp";
            try {
                // The stored bytes as they are: a memo file would open with a byte-order mark.
                kvp.dbm->ReadBlob("imgtmp", "images", where, file);
                kvp.dbm->WriteBlob("img", "images", where, file);
            } catch (...) {
                std::remove(file.c_str());
                throw;
            }
            std::remove(file.c_str());
        });
    } catch (const Exception& e) {
        step.Trace(e.Message());
        step.record.failures.push_back("image copy stopped, the images left wait in imgtmp (the next run takes the "
                                       "copy up): " + e.Message());
        return false;
    }
    if (!HasRow("select name " + waiting)) return true;
    step.record.failures.push_back("images are left in imgtmp without a blob in img (the next run takes the copy up)");
    return false;
}

TupdateMgr::TColumnKind TupdateMgr::ColumnKindOf(const std::string& table, const std::string& column) {
    std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    ds->SetSqlText("select * from " + table + " where 1 = 0");
    ds->open();
    const db::Query& columns = ds->buffered() && ds->CDS ? *ds->CDS : ds->Q();
    const int index = columns.FieldIndex(column);
    const TColumnKind kind = index < 0                                           ? TColumnKind::Missing
                             : columns.Field(index).type == db::ColumnType::Binary ? TColumnKind::Blob
                                                                                   : TColumnKind::Other;
    ds->close();
    return kind;
}

// ---- workflowrelated

void TupdateMgr::WorkflowRelated(TUpgradeStep& step) {
    std::vector<std::pair<std::string, std::string>> users;
    EachRow("select * from Kvusers", [&users](TXDS& row) {
        // One at a time: a field read may reuse the object of the previous one.
        std::string user = row.fieldbyname("username")->value;
        std::string group = row.fieldbyname("usergroup")->value;
        users.emplace_back(std::move(user), std::move(group));
    });
    step.Trace("Creating work flow related");
    const std::string& kind = step.Kind();
    const bool mysql = kind == "mysql", msOrMy = kind == "ms sql" || mysql;
    std::vector<std::string> statements;
    for (const char* oracle : kWorkflowTables)
        statements.push_back(mysql ? QuoteReservedForMySql(CommonText(oracle))
                             : msOrMy ? CommonText(oracle, "varchar(MAX)")
                                      : oracle);
    // connections.usergroup has neither NOT NULL nor a default to restate on MySQL.
    statements.push_back(mysql    ? "alter table connections modify column usergroup varchar(250)"
                         : msOrMy ? "alter table connections alter column usergroup varchar(250)"
                                  : "alter table connections modify usergroup varchar2(250)");
    statements.push_back(kind == "ms sql"  ? "alter table connections add appvars varchar(MAX)"
                         : kind == "mysql" ? "alter table connections add appvars Text"
                                           : "alter table connections add appvars Nclob");
    statements.push_back(msOrMy ? CommonText(kUserLevelGroups) : kUserLevelGroups);
    step.RunEach(statements, TLogForm::Error);

    // A user keeps the row it has, with its dates; only users without one get a row.
    std::set<std::string> grouped;
    if (kvp.TableFound("kvuserlevelgroups"))
        EachRow("select username from kvuserlevelgroups",
                [&grouped](TXDS& row) { grouped.insert(LowerCase(row.fieldbyname("username")->value)); });
    const std::string now = gf().FindAndReplace(
        gf().DbDateString, ":value", gf().ConvertToDBDateTime(kvp.dbm->Connection->DbType, kvp.dbm->GetServerDateTime()));
    for (const auto& [user, group] : users) {
        if (grouped.count(LowerCase(user))) continue;
        step.Run("insert into kvuserlevelgroups(username,usergroup,startdate) values(" + step.Quoted(user) + "," +
                     step.Quoted(group) + "," + now + ")",
                 TLogForm::Error);
    }
}

// ---- alterprintstable

void TupdateMgr::AlterPrintsTable(TUpgradeStep& step) {
    if (step.Kind() != "ms sql") {
        step.RunBlock({step.EveryKind("alter table prints modify (name varchar2(25),caption varchar2(25))"),
                       step.EveryKind("alter table printprops modify (name varchar2(25),caption varchar2(25))")},
                      TLogForm::Silent);
        return;
    }
    const std::string prints = PrimaryKeyOnMsSql(step, "prints"), printprops = PrimaryKeyOnMsSql(step, "printprops");
    if (!prints.empty()) step.Run("Alter table prints Drop constraint " + prints, TLogForm::Silent);
    if (!printprops.empty()) step.Run("Alter table printprops Drop Constraint " + printprops, TLogForm::Silent);
    const std::vector<std::string> widen = {
        "Alter table prints alter column name varchar(25) not null",
        "Alter table prints alter column caption varchar(25) not null",
        "Alter table printprops alter column name varchar(25) not null",
        "Alter table printprops alter column caption varchar(25) not null",
        "alter table printprops Add constraint " + (printprops.empty() ? "PK_printprops_008" : printprops) +
            " Primary Key(name,blobno)",
        "alter table prints Add constraint " + (prints.empty() ? "PK_ptints_009" : prints) + " Primary Key(name,blobno)"};
    if (!step.RunBlock(widen, TLogForm::Silent)) ui::ShowMessage(step.record.statements.back().message);
}

std::string TupdateMgr::PrimaryKeyOnMsSql(TUpgradeStep& step, const std::string& table) {
    std::string name;
    try {
        std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
        ds->SetSqlText("SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc LIKE "
                       "'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = '" + table + "'");
        ds->open();
        if (!ds->eof()) name = ds->fieldbyname("NameofConstraint")->value;
        ds->close();
    } catch (const Exception& e) {
        step.record.notes.push_back("the key of " + table + " could not be read: " + e.Message());
        return "";
    }
    // The name goes into DDL.
    if (!name.empty()) db::CheckIdentifier(name);
    return name;
}

// ---- Definition tables, field relations and the workflow key

void TupdateMgr::UpdateDependencies(TUpgradeStep& step) {
    TUDependencies dependencies;
    dependencies.Kvprovider = &kvp;
    dependencies.UpdateDependencies();
    for (const std::string& failure : dependencies.Failures)
        step.record.failures.push_back("dependencies of " + failure);
}

void TupdateMgr::AddFieldsForTStructProps(TUpgradeStep& step) {
    structtablescreatedforkvp98 = false;
    RunTableStep(step);
    // The writer runs whatever the statements gave.
    structtablescreatedforkvp98 = true;
}

void TupdateMgr::UpdateStructTablesForVelmar98(TUpgradeStep& step) {
    RewriteStructTables(step, structtablescreatedforkvp98);
}

void TupdateMgr::RewriteStructTables(TUpgradeStep& step, bool tablesReady) {
    if (!tablesReady) {
        step.record.notes.push_back("the structure tables were not created in this run");
        return;
    }
    TstructInTable writer(kvp);
    writer.record = &step.record;
    writer.saveallstruct();
}

void TupdateMgr::AlterConstraintsInKvAttachWorkflowTable(TUpgradeStep& step) {
    step.Trace("Creating/Altering constraints for kvattchworkflow table");
    const std::string kind = LowerCase(step.StoredDbType());
    std::string drop;
    if (kind == "mysql" || kind == "postgre")
        drop = "ALTER TABLE kvattachworkflow DROP PRIMARY KEY";  // PostgreSQL: by the name its catalog gives
    else if (kind == "ms sql" || kind == "oracle")
        drop = "ALTER TABLE kvattachworkflow DROP CONSTRAINT pk__kvattach_wkidtransid";
    if (drop.empty()) {
        step.record.notes.push_back("not for this kind");
        return;
    }
    step.RunEach({drop, "ALTER TABLE kvattachworkflow ADD CONSTRAINT pk__kvattach_wkidtransid PRIMARY KEY (wkid, "
                        "transid)"},
                 TLogForm::Full);
}

}  // namespace kv
