// The designer rows of a report made from SQL text, each through an add-or-edit on
// cxds with the row's condition. The values come from the report's nodes by the codes
// of TIViewCodes; a new row also gets its record id, its user and the server's time.
//
//   StoreIviewDetails ─ IviewExists ─▶ dwb_iviewmain (new report)
//   StoreDefaultButtons ─▶ dwb_IVIEWCOMPS, dwb_iviewbuttons × 7 (new report)
//   StoreSqlDetails ─ SqlExists ─▶ dwb_iviewsql (its text only, when it exists)
//   StoreParams ─ LoadParams ─▶ dwb_iviewparams per new item ─▶ RemoveDeletedParams
//   StoreQueryCols ─ LoadColumns ─▶ dwb_iviewcols per new column ─▶ RemoveDeletedCols
//
// Only rows of query "Task1" are matched and removed; names compare without regard to
// case. Values reach SQL through the session's quoting helper or the dataset's submit.
#include <algorithm>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reportdefs/uCreateIview.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// Changes each entry whose column matches exactly, case included, and leaves its value and place
// alone; a row without the column stays as it is. The code tables and the designer tables do not
// spell some columns alike, so a parameter's "VALUE", for example, is submitted as "PVALUE".
void Rename(TIViewRow& row, const std::string& from, const std::string& to) {
    for (TIViewValue& v : row)
        if (v.column == from) v.column = to;
}

// Only overwrites a column that is already in the row. If the reader skipped the column, nothing
// is added.
void SetValue(TIViewRow& row, const std::string& column, const std::string& value) {
    for (TIViewValue& v : row)
        if (v.column == column) v.value = value;
}

// Expects the max(ordno) query to be set on ds already, and closes ds again so that the caller can
// give it the next statement. An empty result or an empty value counts as 0, which makes 1 the
// first number handed out. The text is read as a float and cut to an integer, so "12.0" gives 12.
int MaxOrdno(TXDS& ds) {
    ds.open();
    const std::string text = ds.eof() ? "" : ds.fieldbyname("mordno")->value;
    ds.close();
    return text.empty() ? 0 : static_cast<int>(StrToFloat(text, TFormatSettings{}));
}

}  // namespace

// Writes one row through cxds, which all the Store methods share. ClearEdit has to come first, or
// values submitted for the previous row could still be pending. The condition in `where` must name
// the same row as the values do, since AddOrEdit works by it.
void TCreateIview::WriteDesignerRow(const std::string& table, const TIViewRow& row, const std::string& where) {
    TDBManager& dbm = *Kvpro->dbm;
    cxds->ClearEdit();
    for (const TIViewValue& v : row) cxds->Submit(v.column, v.value, v.type);
    // The server's time is read once, so createdon and modifiedon of a row are equal.
    const std::string now = DateTimeToStr(dbm.GetServerDateTime(), gf().FormatSettings);
    // The id column is the table name in lower case plus "id": dwb_IVIEWCOMPS gives
    // dwb_iviewcompsid.
    cxds->Submit(LowerCase(table) + "id", std::to_string(dbm.Gen_id(dbm.Connection)), "n");
    cxds->Submit("username", gf().username, "c");
    cxds->Submit("createdby", gf().username, "c");
    cxds->Submit("createdon", now, "d");
    cxds->Submit("modifiedon", now, "d");
    cxds->Submit("Cancel", "F", "c");
    cxds->AddOrEdit(table, where);
    cxds->close();
}

// Leaves a report that already has its main row untouched. The call of IviewExists also sets
// wNewIview as a side effect.
void TCreateIview::StoreIviewDetails() {
    Guarded("StoreIviewDetails", false, [&] {
        if (IviewExists(iViewName)) return;
        AddIviewNode();
        TIViewRow row = TIViewCodes::MainRow(venode.child("iview"), iViewName, iViewCap);
        Rename(row, "INAME", "iname");
        pugi::xml_node b38 = venode.child("iview").child("b38");
        // An empty b38 is stored as "Classic". Without a b38 element MainRow has left ViewType out
        // of the row, so there is nothing to set and the column is not submitted.
        if (b38 && std::string(b38.text().get()).empty()) SetValue(row, "ViewType", "Classic");
        WriteDesignerRow("dwb_iviewmain", row, "INAME =" + Q(iViewName));
    });
}

bool TCreateIview::IviewExists(const std::string& name) {
    bool exists = false;
    Guarded("IviewExists", true, [&] {
        // The flag says "new" until the query has answered, so a query that raises leaves it true.
        wNewIview = true;
        vxds->close();
        vxds->SetSqlText("select dwb_iviewmainid, iname from dwb_iviewmain  where iname = " + Q(name));
        vxds->open();
        exists = !vxds->eof();
        vxds->close();
        wNewIview = !exists;
    });
    return exists;
}

// AddCompNode comes first because both the comps row and the button rows are read from the comps
// element. The buttons are numbered from 1 in document order, and that number becomes their ordno.
void TCreateIview::StoreDefaultButtons() {
    AddCompNode();
    pugi::xml_node comps = venode.child("comps");
    StoreCompsDetails(comps);
    Guarded("StoreDefaultButtons", false, [&] {
        int position = 0;
        for (pugi::xml_node button : TIViewCodes::Elements(comps)) {
            const TIViewRow row = TIViewCodes::ButtonRow(button, iViewName, ++position);
            WriteDesignerRow("dwb_iviewbuttons", row,
                             "INAME = " + Q(iViewName) + "and BUTTON_NAME =" + Q(button.name()));
        }
    });
}

// A report has one such row, so its name alone is the condition.
void TCreateIview::StoreCompsDetails(pugi::xml_node node) {
    Guarded("StoreCompsDetails", false, [&] {
        WriteDesignerRow("dwb_IVIEWCOMPS", TIViewCodes::CompsRow(node, iViewName), "INAME = " + Q(iViewName));
    });
}

// For a stored statement only the text, the user and the modification time are submitted; its id
// and its creation columns are not. A new statement goes through the row1 node and gets the full
// set.
void TCreateIview::StoreSqlDetails(const std::string& sqltext) {
    Guarded("StoreSqlDetails", false, [&] {
        // The same three conditions as in SqlExists. They must stay alike, or the check and the
        // write would speak of different rows.
        const std::string where = "INAME =" + Q(iViewName) + "and TASK = 'Task1' and TYPE = 'reportsql'";
        if (SqlExists()) {
            cxds->ClearEdit();
            cxds->Submit("SCRIPTTEXT", sqltext, "c");
            cxds->Submit("username", gf().username, "c");
            cxds->Submit("modifiedon", DateTimeToStr(Kvpro->dbm->GetServerDateTime(), gf().FormatSettings), "d");
            cxds->AddOrEdit("dwb_iviewsql", where);
            cxds->close();
            return;
        }
        // Must run before SqlRow, which reads the statement back from row1.
        AddSqlNode(sqltext);
        TIViewRow row = TIViewCodes::SqlRow(venode.child("row1"), iViewName, 0);
        WriteDesignerRow("dwb_iviewsql", row, where);
    });
}

// Reuses vxds and so closes whatever was open on it; it must not be called while StoreParams is
// still walking the stored parameters.
bool TCreateIview::SqlExists() {
    bool exists = false;
    Guarded("SqlExists", true, [&] {
        vxds->close();
        vxds->SetSqlText("select dwb_iviewsqlid from dwb_iviewsql  where INAME =" + Q(iViewName) +
                         " and TASK = 'Task1' and TYPE = 'reportsql'");
        vxds->open();
        exists = !vxds->eof();
        vxds->close();
    });
    return exists;
}

// LoadParams leaves vxds open on the stored rows, each item of ParamList is looked up there, and
// RemoveDeletedParams walks the same rows last and closes them. Writing goes through cxds, so the
// open rows are not disturbed.
void TCreateIview::StoreParams(const std::string& paramtext) {
    Guarded("StoreParams", false, [&] {
        LoadParams();
        ParseParamText(paramtext);
        int added = 0;
        for (int i = 0; i < ParamList.Count(); ++i) {
            const std::string name = ParamList.Names(i);
            bool stored = false;
            for (vxds->first(); !vxds->eof() && !stored; vxds->next())
                stored = SameText(vxds->fieldbyname("pname")->value, name) &&
                         SameText(vxds->fieldbyname("query_name")->value, "Task1");
            // A stored parameter keeps its row as it is, even if the item now carries another
            // value.
            if (stored) continue;
            // Only new items count up: with RecCount 3 and the items a (stored), b and c, b gets 4
            // and c gets 5.
            StoreParamDetails(AddParamNode(name, ParamList.ValueFromIndex(i), RecCount + ++added));
        }
        RemoveDeletedParams();
    });
}

// The highest ordno is taken over the rows of the whole report, not just those of "Task1", so new
// numbers follow all of them. vxds serves both queries in turn and stays open on the second for
// the caller.
void TCreateIview::LoadParams() {
    Guarded("LoadParams", true, [&] {
        vxds->close();
        vxds->SetSqlText("select max(ordno) as mordno from dwb_iviewparams where INAME =" + Q(iViewName));
        RecCount = MaxOrdno(*vxds);
        vxds->SetSqlText("select dwb_iviewparamsid,pname,query_name from  dwb_iviewparams where INAME =" +
                         Q(iViewName));
        vxds->open();
    });
}

void TCreateIview::StoreParamDetails(pugi::xml_node node) {
    Guarded("StoreParamDetails", true, [&] {
        const int ord = node.attribute("ord").as_int();
        // The ord attribute supplies PORD through the code table and is passed as the position
        // too, so PORD and ordno agree.
        TIViewRow row = TIViewCodes::ParamRow(node, iViewName, ord);
        Rename(row, "VALUE", "PVALUE");
        WriteDesignerRow("dwb_iviewparams", row,
                         "INAME = " + Q(iViewName) + " and PNAME = " + Q(node.child("a0").text().get()) +
                             " and query_name = 'Task1'");
    });
}

// With an empty ParamList no name counts as listed, and each "Task1" parameter row that was loaded
// is deleted.
void TCreateIview::RemoveDeletedParams() {
    Guarded("RemoveDeletedParams", true, [&] {
        RemoveGone(*vxds, "dwb_iviewparams", "PNAME", [&](const std::string& pname) {
            for (int i = 0; i < ParamList.Count(); ++i)
                if (SameText(ParamList.Names(i), pname)) return true;
            return false;
        });
    });
}

// Needs `stored` open, with nameColumn and query_name among its fields. The deletes run through
// Kvpro, not through the dataset being walked, and use the name as stored, so its exact spelling
// is matched. The query name is compared exactly, as in the delete's condition.
void TCreateIview::RemoveGone(TXDS& stored, const std::string& table, const std::string& nameColumn,
                              const std::function<bool(const std::string&)>& listed) {
    for (stored.first(); !stored.eof(); stored.next()) {
        const std::string name = stored.fieldbyname(nameColumn)->value;
        if (stored.fieldbyname("query_name")->value != "Task1" || listed(name)) continue;
        Kvpro->ExecSQL("delete from " + table + " where INAME = " + Q(iViewName) + " and " + nameColumn + " = " +
                           Q(name) + " and query_name = 'Task1'",
                       "", "", false);
    }
    stored.close();
}

// Works like StoreParams, but on qxds and against resultColumns, which has to hold the columns of
// the current statement beforehand.
void TCreateIview::StoreQueryCols() {
    Guarded("StoreQueryCols", true, [&] {
        LoadColumns();
        int added = 0;
        for (const db::DescribedColumn& column : resultColumns) {
            const std::string name = LowerCase(column.name);
            bool stored = false;
            for (qxds->first(); !qxds->eof() && !stored; qxds->next())
                stored = SameText(qxds->fieldbyname("F_NAME")->value, name) &&
                         SameText(qxds->fieldbyname("query_name")->value, "Task1");
            if (stored) continue;
            // The number is passed along as an argument here: with RecCount 7 the first new column
            // gets 8.
            StoreColDetails(AddColumnNode(column), RecCount + ++added);
        }
        RemoveDeletedCols();
    });
}

void TCreateIview::LoadColumns() {
    Guarded("LoadColumns", true, [&] {
        qxds->close();
        qxds->SetSqlText("select max(ordno) as mordno from dwb_iviewcols where INAME =" + Q(iViewName));
        RecCount = MaxOrdno(*qxds);
        qxds->SetSqlText("select dwb_iviewcolsid,F_NAME,query_name from  dwb_iviewcols where INAME =" +
                         Q(iViewName));
        qxds->open();
    });
}

void TCreateIview::StoreColDetails(pugi::xml_node node, int ordno) {
    Trace("StoreColDetails module begins");
    try {
        const std::string cat = node.attribute("cat").value();
        // A node of another category writes no row and raises nothing.
        if (cat == "querycol" || cat == "column") {
            TIViewRow row = TIViewCodes::ColumnRow(node, iViewName, iViewCap, ordno);
            if (cat != "querycol") row.erase(std::remove_if(row.begin(), row.end(),
                                                            [](const TIViewValue& v) { return v.column == "QUERY_NAME"; }),
                                             row.end());
            WriteDesignerRow("dwb_iviewcols", row,
                             "INAME = " + Q(iViewName) + " and F_NAME = " + Q(node.child("a2").text().get()) +
                                 " and query_name = 'Task1'");
        }
    } catch (const std::exception& e) {
        LogError("StoreColDetails", e.what());
        Trace("Error in StoreColDetails - " + std::string(e.what()));
        // Raised again so that StoreQueryCols stops before it removes rows. Only the message
        // survives; the original exception type does not.
        throw Exception(e.what());
    }
}

// An empty resultColumns lists no name, so the loaded "Task1" column rows would all be deleted.
void TCreateIview::RemoveDeletedCols() {
    Guarded("RemoveDeletedCols", true, [&] {
        RemoveGone(*qxds, "dwb_iviewcols", "f_name", [&](const std::string& fname) {
            for (const db::DescribedColumn& column : resultColumns)
                if (SameText(column.name, fname)) return true;
            return false;
        });
    });
}

}  // namespace kv
