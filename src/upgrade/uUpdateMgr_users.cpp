// src/upgrade/uUpdateMgr_users.cpp
//
// The steps of the user, task, workflow and language tables that do more than run a
// list of statements: they read rows, definitions or the columns a table has first.
//
//   tstructs rows ──TStructDef (held in sdef)──▶ primary table found? ──probe (key = 0)──▶ CreateField per missing column
//   kvusers.workflow missing or null in every row ──▶ its first values from build
//   kvtempuserfields rows × kvusers columns ──▶ the width UPDATEs, numbered in order
//   table / column found? ──▶ ALTER or ADD, CREATE or nothing
//   altersequencetable on MySQL: the catalog's width of each prefix ──narrower than 30──▶
//                                MODIFY COLUMN with its NOT NULL and default restated
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructSession.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

// Oracle's text, or the MS SQL and MySQL one.
std::string ByTwoTexts(const TUpgradeStep& step, const std::string& oracle, const std::string& msSqlAndMySql) {
    const std::string& kind = step.Kind();
    return kind == "ms sql" || kind == "mysql" ? msSqlAndMySql : oracle;
}

}  // namespace

void TupdateMgr::UpdateForAddFields(TUpgradeStep& step) {
    step.Trace("Executing upgradeForAddFields");
    const auto text = [&step](const std::string& oracle) {
        return ByTwoTexts(step, oracle, StringReplace(oracle, "varchar2", "varchar", rfReplaceAll));
    };
    std::vector<std::string> statements;
    const bool existed = kvp.TableFound("kvtempuserfields");
    if (existed) {
        statements = {text("alter table kvtempuserfields add fldtype varchar2(1)"),
                      "alter table kvtempuserfields add fldwidth numeric(5,0)",
                      "alter table kvtempuserfields add fldordno numeric(5,0)"};
    } else {
        statements.push_back(text("create table kvtempuserfields (fldname varchar2(50), fldtype varchar2(1), "
                                  "fldwidth numeric(5,0), fldordno numeric(5,0))"));
    }
    statements.push_back(text("alter table kvusers add workflow varchar2(1)"));
    // Each user's workflow right starts as the build right, once: a run again over this
    // entry finds the rights users were given since.
    if (ColumnFilled("kvusers", "workflow"))
        step.record.notes.push_back("column kvusers.workflow holds values: kept");
    else
        statements.push_back("update kvusers set workflow = build");
    statements.push_back(text("alter table tstructs add workflow varchar2(1)"));
    if (existed) {
        try {
            std::unique_ptr<TXDS> fields = kvp.dbm->GetXDS(), users = kvp.dbm->GetXDS();
            fields->Setbuffered(true);
            users->Setbuffered(true);
            fields->CDS->SetSql("select fldname from kvtempuserfields");
            fields->open();
            users->CDS->SetSql("select * from kvusers");
            users->open();
            int n = 1;
            for (; !fields->eof(); fields->next()) {
                const std::string name = fields->fieldbyname("fldname")->value;
                // The column's declared width, also when kvusers holds no row.
                const int index = users->CDS->FieldIndex(name);
                if (index < 0) continue;
                statements.push_back("update kvtempuserfields set fldtype = 'C', fldwidth=" +
                                     std::to_string(users->CDS->Field(index).size) + ", fldordno=" + std::to_string(n++) +
                                     " where fldname = " + step.Quoted(name));
            }
        } catch (const Exception& e) {
            // Without the widths the step changes nothing in this run.
            step.Trace(e.Message());
            step.record.failures.push_back("the user fields could not be read: " + e.Message());
            return;
        }
    }
    step.RunEach(statements, TLogForm::Full);
}

void TupdateMgr::AddWorkflowColumns(TUpgradeStep& step, const std::vector<TColumnSpec>& columns) {
    EachRow("select name from tstructs where blobno = 1", [&](TXDS& row) {
        const std::string name = Trim(row.fieldbyname("name")->value);
        try {
            sdef = std::make_unique<TStructDef>(StructSessionOf(kvp), name, "", "");
            std::string table = sdef->PrimaryTable;
            if (pb) pb();
            const std::string key = table + "id";
            if (!sdef->SchemaName.empty()) table = sdef->SchemaName + "." + table;
            if (kvp.TableFound(table)) {
                std::unique_ptr<TXDS> probe = kvp.dbm->GetXDS();
                // TableFound has passed the names through the name rule.
                probe->SetSqlText("select * from " + table + " where " + key + "=0");
                probe->open();
                for (const TColumnSpec& column : columns)
                    if (!HasColumn(*probe, column.name))
                        step.CreateField(table, column.name, column.type, column.width, 0);
                probe->close();
            } else {
                step.record.notes.push_back("table " + table + " not found");
            }
        } catch (const Exception& e) {
            step.Trace(e.Message() + " transid :" + name);
            step.record.failures.push_back(e.Message() + " transid :" + name);
        }
        sdef.reset();
    });
}

void TupdateMgr::CreateAppsLevelColumn(TUpgradeStep& step) {
    AddWorkflowColumns(step, {{"Wkid", "c", 15},
                              {"App_level", "n", 3},
                              {"App_desc", "n", 1},
                              {"app_slevel", "n", 3},
                              {"cancelremarks", "c", 150}});
    if (!kvp.TableFound("kvconstraints"))
        step.CreateTable("kvconstraints", ByTwoTexts(step, "constraint_name varchar2(30), msg varchar2(200)",
                                                     "constraint_name varchar(30), msg varchar(200)"));
}

void TupdateMgr::CreateWfRolesColumn(TUpgradeStep& step) { AddWorkflowColumns(step, {{"wfroles", "c", 250}}); }

void TupdateMgr::CreateSequence(TUpgradeStep& step) {
    step.Trace("Creating ORACLE Sequence");
    if (step.NotForThisKind()) return;
    if (step.Kind() == "oracle") {
        step.Run("CREATE SEQUENCE ConnectNoSeq INCREMENT BY 1 START WITH 1 MAXVALUE 9999 NOCACHE CYCLE",
                 TLogForm::Error);
    } else if (step.Kind() == "ms sql") {
        if (!kvp.TableFound("ConnectNoSeq")) step.Run("create table ConnectNoSeq (cno int)", TLogForm::Error);
        // A second start row would make GetNextVal number two rows and hand out a number twice.
        if (!HasRow("select cno from ConnectNoSeq"))
            step.Run("insert ConnectNoSeq(cno) values (0)", TLogForm::Error);
        else
            step.record.notes.push_back("ConnectNoSeq holds its start row");
        step.Run("create procedure GetNextVal(@val as int OUTPUT) as begin UPDATE ConnectNoSeq SET cno = (case when "
                 "(cno > 9999) then  1 else cno + 1 end), @val = cno; end",
                 TLogForm::Error);
    } else {
        step.record.notes.push_back("not for this kind");
    }
}

void TupdateMgr::AddColFinalApproveInDelTasks(TUpgradeStep& step) {
    const auto text = [&step](const std::string& oracle) {
        return ByTwoTexts(step, oracle, StringReplace(oracle, "varchar2", "varchar", rfReplaceAll));
    };
    step.Trace("Creating FinalApprove Column in KvDelegatedtasks table");
    if (!step.Run(text("alter table kvdelegatedtasks add finalapprove varchar2(1)"), TLogForm::Error)) return;
    step.Trace("Creating uroles column in KvDelegatedtasks table");
    step.Run(text("alter table kvdelegatedtasks add uroles varchar2(100)"), TLogForm::Error);
}

void TupdateMgr::AlterKvUsers(TUpgradeStep& step) {
    step.AddMissingColumns("kvusers", {"IMPORTSTRUCT,c,1,0", "LANGUAGE_ACCESS,c,1,0", "LANGUAGE,c,25,0",
                                       "EXPORTSTRUCT,c,1,0", "VELMARMANAGER,c,1,0", "PWD,c,1,0",
                                       "ACCESSCODE,c,25,0"});
}

void TupdateMgr::AddLeftFields(TUpgradeStep& step) {
    step.AddMissingColumns("lviews", {"transid,c,5,0"});
    step.AddMissingColumns("kvtasks", {"dueact,n,1,0", "active,c,1,0"});
    step.AddMissingColumns("kvdelegatedtasks", {"uroles,c,50,0", "finalapprove,c,1,0"});
}

void TupdateMgr::CreateKvTransControlTable(TUpgradeStep& step) {
    const std::string kind = LowerCase(step.StoredDbType());
    const bool msOrMy = kind == "ms sql" || kind == "mysql";
    if (!kvp.TableFound("kvtranscontrol")) {
        step.Run(msOrMy ? "create table KvTransControl(username varchar(50),transid varchar(5),sessionid "
                          "varchar(30),recordid numeric(16),loadedon datetime)"
                        : "create table KvTransControl(username varchar2(50),transid varchar2(5),sessionid "
                          "varchar2(30),recordid number(16),loadedon date)",
                 TLogForm::Error);
    } else {
        step.record.notes.push_back("table kvtranscontrol found");
    }
    // No guard: on a database that has the table the statement is refused and traced.
    const std::string prevpwds = kind == "ms sql" ? "varchar(max)" : kind == "mysql" ? "text" : "Nclob";
    step.Run(msOrMy ? "create table kvuserspwdpolicy(username varchar(50),pwdchangedate datetime,pwdchange "
                      "varchar(1),prevpwds " + prevpwds + ",primary key (username))"
                    : "create table kvuserspwdpolicy(username varchar2(50),pwdchangedate date,pwdchange "
                      "varchar2(1),prevpwds Nclob,primary key (username))",
             TLogForm::Full);
    step.AddMissingColumns("velmarlog", {"callfinished,d,0,0"});
}

void TupdateMgr::AlterKvLanguage(TUpgradeStep& step) {
    if (!kvp.TableFound("kvlanguage")) {
        step.record.notes.push_back("table kvlanguage not found");
        return;
    }
    const std::string kind = LowerCase(step.StoredDbType());
    if (kind != "oracle" && kind != "postgre" && kind != "ms sql" && kind != "mysql") {
        step.record.notes.push_back("not for this kind");
        return;
    }
    std::vector<std::string> statements;
    for (const std::string column : {"compcaption", "comphint"}) {
        const bool found = kvp.FieldFound(column, "kvlanguage");
        if (kind == "ms sql" || kind == "mysql") {
            const std::string change = kind == "ms sql" ? " alter column " : " modify column ";
            statements.push_back("alter table kvlanguage" + (found ? change : std::string(" add ")) + column +
                                 " varchar(300)");
        } else {
            // The Oracle text, also for the kinds that take it translated.
            const std::string change = column == "comphint" ? " modify  " : " modify ";
            statements.push_back("alter table kvlanguage" + (found ? change : std::string(" add ")) + column +
                                 " varchar2(300)");
        }
    }
    step.RunEach(statements, TLogForm::Full);
}

void TupdateMgr::AlterSequenceTable(TUpgradeStep& step) {
    RunTableStep(step);
    const std::string kind = LowerCase(step.StoredDbType());
    if (kind != "mysql" && kind != "mariadb") return;
    // MySQL's MODIFY replaces the whole column: what the column keeps besides its width is
    // written again, so a NOT NULL prefix with its default '' stays so. sql/ makes both
    // 30 wide: the catalog shows which an old step made narrower.
    EachRow("select lower(table_name) as tname, character_maximum_length as width, is_nullable as nullable, "
            "coalesce(column_default, '') as dflt from information_schema.columns where table_schema = database() and "
            "lower(table_name) in ('usersequence', 'sequence') and lower(column_name) = 'prefix' order by 1 desc",
            [&](TXDS& row) {
                const std::string table = row.fieldbyname("tname")->value;
                if (StrToIntDef(row.fieldbyname("width")->value, 0) >= 30) {
                    step.record.notes.push_back(table + ".prefix is 30 wide already");
                    return;
                }
                // The catalog writes a default as an expression ('' for an empty text); none is empty.
                const std::string dflt = row.fieldbyname("dflt")->value;
                std::string column = "prefix varchar(30)";
                if (row.fieldbyname("nullable")->value == "NO") column += " not null";
                if (!dflt.empty()) column += " default " + dflt;
                step.Run("alter table " + table + " modify column " + column, TLogForm::Full);
            });
}

}  // namespace kv
