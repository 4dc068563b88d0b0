// The report-definition tables: the writers of one report, the rewrite of every stored
// report, the deletion of a report's rows, and the unit of work they share.
#include "reportdefs/uIViewTables.h"

#include "engine/uDbCall.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "reportdefs/uDefinitionUnit.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// One name is enough, because units of this class follow one another and are never nested in each
// other.
const char kUnitSavepoint[] = "kv_iview_report";

}  // namespace

// cxds writes the rows of every table except IVIEWHYPPARVAL, which goes through Sxds. ixds only
// reads, and it has to be buffered because OpenReader puts its SQL on the client copy.
TIViewTables::TIViewTables(TKvProvider* kvp) : kvpro(kvp) {
    cxds = kvpro->dbm->GetXDS();
    Sxds = kvpro->dbm->GetXDS();
    ixds = kvpro->dbm->GetXDS();
    ixds->Setbuffered(true);
    // Open answers the last failed attempt even when a later name was then opened. With
    // iviewtbl.txt held and iviewtbl1.txt free, ErrorMsg is filled although the log works, so
    // IsOpen decides below.
    ErrorMsg = ErrorFile.Open();
    if (!ErrorFile.IsOpen())
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uIViewTables\\create - no log file could be opened: " + ErrorMsg);
}

// Defined here because the header only forward-declares TDbCall, and destroying the unique_ptr
// TransCall needs the complete type.
TIViewTables::~TIViewTables() = default;

TGeneralFunctions& TIViewTables::gf() const { return *kvpro->dbm->gf; }

std::string TIViewTables::Q(const std::string& value) const {
    return gf().SqlTextLiteral(kvpro->dbm->Connection->DbType, value);
}

void TIViewTables::Report(const std::string& method, const std::string& message) {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uIViewTables\\" + method + " - " + message);
    gf().DoDebug().Msg(message);
    ErrorFile.WriteLine(gf().DoDebug().Masked(message));  // masked as the logs are
}

// An empty answer means success. The report comes before the rethrow, so a failure that lost the
// transaction is logged at each guard it passes: one raised by a link parameter appears under
// InsertIntoIviewHypParValTable and again under InsertIntoIviewHyperlinksTable.
std::string TIViewTables::Guarded(const std::string& method, const std::function<void()>& step) {
    try {
        step();
        return "";
    } catch (const std::exception& e) {
        Report(method, e.what());
        if (kvpro->dbm->TransactionLost()) throw;
        return e.what();
    }
}

void TIViewTables::AsOneUnit(const std::function<void()>& step) {
    RunAsOneUnit(*kvpro->dbm, kUnitSavepoint, step);
}

// `where` has to identify the same record as the key values in `row`. A throw from AddOrEdit skips
// the close, so the next row can meet a dataset that was left in mid-write; ClearEdit therefore
// precedes the first Submit.
void TIViewTables::WriteRow(TXDS& ds, const TIViewRow& row, const std::string& table, const std::string& where) {
    ds.ClearEdit();
    for (const TIViewValue& v : row) ds.Submit(v.column, v.value, v.type);
    ds.AddOrEdit(table, where);
    ds.close();
}

// One counter runs over all of `cats` together: a querycol followed by two column elements gets
// positions 1, 2 and 3.
void TIViewTables::WriteEach(const std::string& method, std::initializer_list<const char*> cats,
                             const std::function<void(pugi::xml_node, int)>& write) {
    int position = 0;
    for (pugi::xml_node child : TIViewCodes::ChildrenOf(enode, cats)) {
        // A failed child keeps its number, so the rows after it keep theirs.
        const int number = ++position;
        Guarded(method, [&] { write(child, number); });
    }
}

void TIViewTables::OpenReader(const std::string& sql) {
    ixds->close();
    ixds->CDS->SetSql(sql);  // a buffered dataset takes its text on the client copy
    ixds->open();
}

pugi::xml_node TIViewTables::Comps() const {
    const pugi::xml_node comps = enode.child("comps");
    if (!comps) throw Exception("The report definition \"" + iname + "\" has no comps element");
    return comps;
}

// ---- One report

void TIViewTables::InsertIntoIViewTables() {
    iname = enode.attribute("name").value();
    icaption = enode.attribute("caption").value();
    ErrorMsg.clear();
    // The designer path has its own unit and error handling. Outside a caller's transaction it
    // returns normally after a failure, so the caller has to look at ErrorMsg.
    if (ForDWB) {
        InsertIntoDWBIViewTables();
        return;
    }
    try {
        AsOneUnit([this] {
            // Writing alone would leave the row of a column that the definition no longer has,
            // since rows are matched by name. The deletion shares the unit, so a rollback brings
            // the earlier rows back.
            DeleteRecordsInIviewTables();
            WriteReport();
        });
    } catch (const std::exception& e) {
        Report("InsertIntoIViewTables", e.what());
        ErrorMsg = e.what();
        throw;
    }
}

void TIViewTables::WriteReport() {
    InsertIntoIViewMainTable();
    InsertIntoIViewColsTable();
    InsertIntoIviewSubTotalsTable();
    InsertIntoIviewButtonsTable();
    InsertIntoIviewParamsTable();
    InsertIntoIviewSqlTable();
    InsertIntoIviewHyperlinksTable();
}

void TIViewTables::InsertIntoIViewMainTable() {
    errorstr.clear();
    for (pugi::xml_node iview = enode.child("iview"); iview; iview = iview.next_sibling("iview")) {
        const std::string error = Guarded("InsertIntoIViewMainTable", [&] {
            // The condition holds only the report's name, so a second iview element edits the row
            // of the first.
            WriteRow(*cxds, TIViewCodes::MainRow(iview, iname, icaption), "IVIEWMAIN", "INAME =" + Q(iname));
        });
        // The other row writers leave a guarded failure in the logs alone; this one also keeps it
        // for the caller, and the report still goes on.
        if (!error.empty()) errorstr = ErrorMsg = error;
    }
}

void TIViewTables::InsertIntoIViewColsTable() {
    WriteEach("InsertIntoIViewColsTable", {"querycol", "column"}, [this](pugi::xml_node column, int position) {
        const TIViewRow row = TIViewCodes::ColumnRow(column, iname, icaption, position);
        WriteRow(*cxds, row, "IVIEWCOLS",
                 "INAME = " + Q(iname) + " and F_NAME = " + Q(TIViewCodes::ValueOf(row, "F_NAME")));
    });
}

void TIViewTables::InsertIntoIviewSubTotalsTable() {
    WriteEach("InsertIntoIviewSubTotalsTable", {"subtotals"}, [this](pugi::xml_node level, int position) {
        const TIViewRow row = TIViewCodes::SubtotalRow(level, iname, position);
        WriteRow(*cxds, row, "IVIEWSUBTOTALS",
                 "INAME = " + Q(iname) + " and KEY_COLUMN = " + Q(TIViewCodes::ValueOf(row, "KEY_COLUMN")));
    });
}

void TIViewTables::InsertIntoIviewButtonsTable() {
    // This call stands outside the row guards, so a missing comps element ends the whole report
    // and rolls back the main, column and subtotal rows already written.
    const pugi::xml_node comps = Comps();
    InsertIntoIviewCompsTable(comps);
    int position = 0;
    for (pugi::xml_node button : TIViewCodes::Elements(comps)) {
        const int number = ++position;
        Guarded("InsertIntoIviewButtonsTable", [&] {
            WriteRow(*cxds, TIViewCodes::ButtonRow(button, iname, number), "IVIEWBUTTONS",
                     "INAME = " + Q(iname) + "and BUTTON_NAME =" + Q(button.name()));
        });
    }
}

void TIViewTables::InsertIntoIviewCompsTable(pugi::xml_node comps) {
    Guarded("InsertIntoIviewCompsTable", [&] {
        WriteRow(*cxds, TIViewCodes::CompsRow(comps, iname), "IVIEWCOMPS", "INAME = " + Q(iname));
    });
}

void TIViewTables::InsertIntoIviewParamsTable() {
    WriteEach("InsertIntoIviewParamsTable", {"params"}, [this](pugi::xml_node param, int position) {
        const TIViewRow row = TIViewCodes::ParamRow(param, iname, position);
        WriteRow(*cxds, row, "IVIEWPARAMS",
                 "INAME = " + Q(iname) + " and PNAME = " + Q(TIViewCodes::ValueOf(row, "PNAME")));
    });
}

void TIViewTables::InsertIntoIviewSqlTable() {
    WriteEach("InsertIntoIviewSqlTable", {"sql", "expr"}, [this](pugi::xml_node statement, int position) {
        const TIViewRow row = TIViewCodes::SqlRow(statement, iname, position);
        WriteRow(*cxds, row, "IVIEWSQL",
                 "INAME =" + Q(iname) + " and TASK = " + Q(TIViewCodes::ValueOf(row, "TASK")) +
                     " and TYPE = " + Q(TIViewCodes::ValueOf(row, "TYPE")));
    });
}

void TIViewTables::InsertIntoIviewHyperlinksTable() {
    // A failing hyperlink skips the rest of its element.
    WriteEach("InsertIntoIviewHyperlinksTable", {"hyperlinks"}, [this](pugi::xml_node links, int) {
        // Numbers restart at 1 in each hyperlinks element. If the second of three links fails, the
        // third is not written; a failed link parameter normally costs only its own row, because
        // it has a guard of its own.
        int position = 0;
        for (pugi::xml_node link : TIViewCodes::Elements(links)) {
            WriteRow(*cxds, TIViewCodes::HyperlinkRow(link, iname, ++position), "IVIEWHYPLINK",
                     "INAME =" + Q(iname) + " and HYPNAME = " + Q(link.name()));
            InsertIntoIviewHypParValTable(iname, link.name(), link);
        }
    });
}

void TIViewTables::InsertIntoIviewHypParValTable(const std::string& name, const std::string& link,
                                                 pugi::xml_node hyperlink) {
    for (pugi::xml_node param : TIViewCodes::Elements(hyperlink)) {
        Guarded("InsertIntoIviewHypParValTable", [&] {
            const TIViewRow row = TIViewCodes::LinkParamRow(param, name, link);
            WriteRow(*Sxds, row, "IVIEWHYPPARVAL",
                     "INAME =" + Q(name) + "and HYPNAME = " + Q(link) + "and FIELD = " +
                         Q(TIViewCodes::ValueOf(row, "FIELD")));
        });
    }
}

// ---- Every report, and the deletion of one

void TIViewTables::UpdateIViewTables() {
    OpenReader("select distinct name from iviews");
    // The names are copied and the reader closed before the first unit starts, so no query stays
    // open while reports are rewritten.
    std::vector<std::string> names;
    for (; !ixds->eof(); ixds->next()) names.push_back(ixds->fieldbyname("name")->value);
    ixds->close();
    for (const std::string& name : names) {
        errorstr.clear();
        bool lost = false;
        try {
            AsOneUnit([&] {
                // enode is only a handle into the tree that `document` owns, so the member has to
                // hold the definition for as long as the writers use enode. Loading inside the
                // unit makes an unreadable definition a failure of this report alone.
                document = kvpro->GetStructure("iviews", name, "", "");
                enode = document->document_element();
                iname = enode.attribute("name").value();
                icaption = enode.attribute("caption").value();
                DeleteRecordsInIviewTables();
                if (pnlBtm) pnlBtm("Storing Values to " + iname + "(IView) tables");
                WriteReport();
            });
        } catch (const std::exception& e) {
            errorstr = e.what();
            lost = kvpro->dbm->TransactionLost();
        }
        // errorstr is filled in two ways: by an exception that rolled the unit back, or by
        // InsertIntoIViewMainTable, whose guarded failure lets the unit finish. Either way it is
        // reported here and the loop goes on, unless the transaction was lost.
        if (errorstr.empty()) continue;
        Report("UpdateIViewTables", errorstr);
        ErrorMsg = errorstr;
        if (lost) db::RaiseIfTransactionLost(*kvpro->dbm->Connection->Link());
    }
}

// Works on the current iname, which has to be set first. Each statement has its own guard, so one
// failed deletion stops neither the others nor the writers that follow.
void TIViewTables::DeleteRecordsInIviewTables() {
    for (const char* statement :
         {"delete from IVIEWMAIN WHERE INAME =", "delete from IVIEWCOLS WHERE INAME =",
          "delete from IVIEWBUTTONS WHERE INAME =", "delete from IVIEWSUBTOTALS WHERE INAME =",
          "delete from IVIEWPARAMS  WHERE INAME =", "delete from IVIEWSQL WHERE INAME =",
          "delete from IVIEWHYPLINK WHERE INAME =", "delete from IVIEWHYPPARVAL WHERE INAME ="})
        Guarded("DeleteRecordsInIviewTables", [&] { kvpro->ExecSQL(statement + Q(iname), "", "", false); });
}

}  // namespace kv
