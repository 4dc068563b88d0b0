// src/upgrade/uUpdateMgr_history.cpp
//
// The change history of a tracked tstruct goes from one row per changed field to one
// row per record, whose changes stand in one text:
//
//   tracked tstruct ──history table in the old layout──▶ copy to temp__<name>history ──▶ drop ──▶ new layout
//        ──each record of the copy the live table lacks──▶ change text ──temp/tfile.txt──▶ WriteMemo
//        ──every record converted──▶ drop the copy
//
// The history is all that is known of past changes, so none of it may be lost on the
// way. The temp/ folder is checked before anything changes. On PostgreSQL one table's
// copy, drop, create and conversion are one transaction. Elsewhere DDL commits by itself:
// a refused create is answered by re-creating the live table from the copy, and each
// record is converted in a transaction of its own. The copy is dropped only once every
// record of it stands converted in the live table, and a run that finds the new layout
// beside a copy converts what is left of it.
#include <cstdio>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

std::string NewHistoryLayout(const std::string& kind, const std::string& table) {
    if (kind == "oracle")
        return "create table " + table +
               " (recordid number(15), modno number(3), transdeleted varchar2(1), changedvalue Nclob, blobno "
               "number(3))";
    // MySQL has no varchar(MAX); PostgreSQL receives the text translated.
    const std::string changed = kind == "mysql" || kind == "mariadb" ? "text" : "varchar(MAX)";
    return "create table " + table + " (recordid numeric(15), modno numeric(3), transdeleted varchar(1), changedvalue " +
           changed + ", blobno numeric(3))";
}

// A record of the copy counts as converted once the live table holds its change text.
std::string PendingRecords(const std::string& table, const std::string& work) {
    return "select distinct w.recordid from " + work + " w where not exists (select 1 from " + table +
           " h where h.recordid = w.recordid and h.changedvalue is not null) order by w.recordid";
}

}  // namespace

void TupdateMgr::UpdateHistoryTable(TUpgradeStep& step) {
    const std::string folder = step.TempFolder();
    EachRow("select name from tstructs where blobno = 1", [&](TXDS& row) {
        const std::string name = Trim(row.fieldbyname("name")->value);
        const std::string table = HistoryTable(name);
        try {
            if (!table.empty()) ConvertHistoryTable(step, table, name + "history", folder);
        } catch (...) {
            sdef.reset();
            throw;
        }
        sdef.reset();
    });
}

void TupdateMgr::ConvertHistoryTable(TUpgradeStep& step, const std::string& table, const std::string& bare,
                                     const std::string& folder) {
    const std::string work = "temp__" + bare;
    const bool live = kvp.TableFound(table), copied = kvp.TableFound(work);
    if (!live && !copied) {
        step.record.notes.push_back("table " + table + " not found");
        return;
    }
    const bool converted = live && ColumnFound(table, "changedvalue");
    if (converted && !copied) {
        step.record.notes.push_back(table + " has the new layout");
        return;
    }
    if (live && !converted) {
        if (copied)
            throw Exception(work + " of an earlier run stands beside the old layout of " + table +
                            ": both are kept");
        const std::vector<std::string> replace = {"create table " + work + " as select * from " + table,
                                                  "Drop table " + table, NewHistoryLayout(step.Kind(), table)};
        if (step.Kind() == "postgre") {
            InOneTransaction([&] {
                for (const std::string& sql : replace) step.RunUnprotected(sql, TLogForm::Silent);
                ConvertHistoryRecords(step, table, bare, folder);
            });
            return;
        }
        step.RunUnprotected(replace[0], TLogForm::Silent);
        step.RunUnprotected(replace[1], TLogForm::Silent);
        if (!step.Run(replace[2], TLogForm::Silent)) RestoreHistoryTable(step, table, work);
    } else if (!live) {
        // An earlier run ended between the drop and the create: the copy holds the history.
        step.RunUnprotected(NewHistoryLayout(step.Kind(), table), TLogForm::Silent);
    } else {
        step.record.notes.push_back("resuming the conversion of " + work);
    }
    ConvertHistoryRecords(step, table, bare, folder);
}

void TupdateMgr::RestoreHistoryTable(TUpgradeStep& step, const std::string& table, const std::string& work) {
    const std::string refused = step.record.statements.back().message;
    step.RunUnprotected("create table " + table + " as select * from " + work, TLogForm::Silent);
    if (RowCount(table) == RowCount(work)) step.RunUnprotected("Drop table " + work, TLogForm::Silent);
    throw Exception("The new layout of " + table + " was refused (" + refused +
                    "): the history stands again in its old layout");
}

void TupdateMgr::ConvertHistoryRecords(TUpgradeStep& step, const std::string& table, const std::string& bare,
                                       const std::string& folder) {
    const std::string work = "temp__" + bare, pending = PendingRecords(table, work);
    EachRow(pending, [&](TXDS& row) {
        const std::string id = row.fieldbyname("recordid")->value;
        // A record is converted whole or not at all, so a later run can take up the rest.
        InOneTransaction([&] { ConvertHistoryRecord(id, table, bare, folder); });
    });
    if (HasRow(pending)) throw Exception(work + " holds records that are not converted: it is kept");
    step.RunUnprotected("Drop table " + work, TLogForm::Silent);
}

void TupdateMgr::ConvertHistoryRecord(const std::string& id, const std::string& table, const std::string& bare,
                                      const std::string& folder) {
    std::int64_t number = 0;
    if (!TryStrToInt64(id, number)) throw Exception("The history record id \"" + id + "\" is no number");
    Step();
    std::unique_ptr<TXDS> rows = kvp.dbm->GetXDS();
    rows->Setbuffered(true);
    rows->CDS->SetSql("select * from temp__" + bare + " where recordid = " + id +
                      " order by recordid,username asc, modifieddate desc");
    rows->open();
    TStringList lines;
    int count = 0;
    bool anyUser = false;
    std::string user, date, deleted;
    const auto head = [&](const std::string& rowDate, const std::string& rowUser) {
        lines.Add("<d>");
        lines.Add(rowDate + "," + rowUser);
        date = rowDate;
        ++count;
    };
    for (; !rows->eof(); rows->next()) {
        const std::string rowUser = rows->fieldbyname("username")->value;
        const std::string rowDate = rows->fieldbyname("modifieddate")->value;
        if (deleted != "t") deleted = rows->fieldbyname("transdeleted")->value;
        if (!anyUser || rowUser != user) {
            head(rowDate, rowUser);
            user = rowUser;
            anyUser = true;
        } else if (!date.empty() && rowDate != date) {
            head(rowDate, rowUser);
        }
        const std::string field = rows->fieldbyname("fieldname")->value;
        const pFld fld = sdef->GetField(field);
        const std::string rowNo = fld && !fld->AsGrid ? "0" : rows->fieldbyname("rowno")->value;
        lines.Add("<f>");
        lines.Add(field + "," + rowNo + "," + rows->fieldbyname("delflag")->value);
        lines.Add("<o>");
        lines.Add(rows->fieldbyname("oldvalue")->value);
        lines.Add("<n>");
        lines.Add(rows->fieldbyname("newvalue")->value);
    }
    rows->close();

    const std::string where = "recordid=" + id;
    std::unique_ptr<TXDS> record = kvp.dbm->GetXDS();
    if (record->FindRecord(table, where))
        record->Edit(table, where);
    else
        record->Append(table);
    record->Submit("recordid", id, "n");
    record->Submit("modno", std::to_string(count + 1), "c");
    record->Submit("transdeleted", deleted, "s");
    record->Post();

    const std::string file = folder + "tfile.txt";
    WriteFileAtomically(file, lines.Text());
    try {
        kvp.dbm->WriteMemo("ChangedValue", table, where, file);
    } catch (...) {
        std::remove(file.c_str());
        throw;
    }
    std::remove(file.c_str());
}

}  // namespace kv
