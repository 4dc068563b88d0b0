// Posting rows that come from inside the system: an SQL result, the selected rows of a
// report, and one report row placed in evaluator variables.
//
//   ReadFromSqlResult ──report file (scheduled: appended to KveLog/autolog.txt)──▶
//     SQL ──[task: MainValidate fills its parameters; a named post of a source record
//            removes what an earlier run made of vanished keys; a cancelled or deleted
//            source posts nothing]──▶ TempXDS ──row by row──▶ group value
//       ──group changed──▶ the transaction before ends: FindExistingRecord,
//            SourceId/MapName, Save ──failed with breakonerror (trace on or scheduled)──▶ stop
//       ──CSFList──▶ result column or expression per field ──SubmitValue──▶ DbCall
//            a refused value: reported once, its transaction dropped as a failed save
//     summary ──▶ report file; an error is logged and, inside a caller's database
//     transaction, raised to it
//
//   ReadFromIviewRows: GetColNames builds the map when none is given, GetIViewRow hands
//     the rows from 1 until it leaves its lists empty; the same loop, stopping on a failed
//     save only while tracing
//
//   PostRowDataFromIview: CSFList ──MainParser's variables──▶ one transaction
#include <filesystem>
#include <utility>

#include "import/uImport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

// The items of a ","-list up to the first empty one.
std::vector<std::string> ListItems(const std::string& text) {
    std::vector<std::string> items;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (item.empty()) break;
        items.push_back(item);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return items;
}

std::vector<std::string> Counts(const std::string& source, const TImport& imp) {
    return {"No of Records from " + source + " : " + IntToStr(imp.curLine),
            "No of Records imported : " + IntToStr(imp.sucLine), "No of Records Updated : " + IntToStr(imp.updLine),
            "No of Records not imported : " + IntToStr(imp.errLine)};
}

}  // namespace

// The working values of one pass over posted rows.
struct TImport::TRowPost {
    std::vector<TColumnMapLine> columns;
    std::string groupField;
    bool showRow = true;   // the trace names the row of each value
    std::function<std::string(const std::string& column)> value;
    bool pending = false;  // values were submitted since the last transaction end
    bool first = true;
    std::string previous;  // the group value of the transaction in hand
    int rowCounter = 1;
    bool reportsRefusals = false;  // a refused value costs its transaction, not the run
    std::string refused;           // the engine's refusal of a value of the transaction in hand

    bool GroupChanged(const std::string& group) {
        if (std::exchange(first, false)) previous = group;
        return group != previous;
    }
    void NewGroup(const std::string& group) {
        previous = group;
        rowCounter = 1;
    }
};

void TImport::SubmitRowValues(TRowPost& run) {
    run.pending = true;
    if (!run.refused.empty()) return;
    for (const TColumnMapLine& line : run.columns) {
        std::string field = line.FieldName, type = "c";
        int shown = 1;
        if (const pFld f = sdef().GetField(field)) {
            field = f->FieldName;
            type = f->DataType;
            shown = f->AsGrid ? run.rowCounter : 1;
        } else if (!line.IsExpression()) {
            FieldNotFound(field, false);
        }
        std::string value;
        if (line.IsExpression()) {
            if (!DbCall->Parser->Evaluate(line.Expression())) throw Exception(DbCall->Parser->ErrorMsg);
            value = DbCall->Parser->Value;
        } else {
            value = run.value(line.Right);
        }
        if (!run.showRow) {
            Trace(field + "=" + value);
        } else {
            if (run.groupField.empty()) shown = line.RowNo();
            Trace(field + "[row " + IntToStr(shown) + "]=" + value);
        }
        try {
            DbCall->SubmitValue(field, value, "", 0, 0, 0);
        } catch (const Exception& e) {
            if (!run.reportsRefusals) throw;
            run.refused = e.Message();
            status = "Error - " + run.refused;
            DbCall->ErrorStr = run.refused;  // what the report and the exceptions row carry
            ReportSubmitError(field, value, run.refused, shown, curind);
            ++errLine;
            return;
        }
        DbCall->StoreData->NoAutoGen(field);
        if (!line.IsExpression()) DbCall->Parser->RegisterVar(line.Right, type.empty() ? 'c' : type[0], value);
    }
}

bool TImport::RaisesToCaller() const {
    return AsUserDefinedTask && !fromZUV && (!actSqlpost || breakonerror) &&
           (kvp->dbm->InTransaction() || kvp->dbm->TransactionLost());
}

bool TImport::EndRowTransaction(TRowPost& run, bool withMapName) {
    if (!std::exchange(run.pending, false)) return true;
    if (!run.refused.empty()) {
        run.refused.clear();
        DbCall->Clear();
        RegisterUnsaved();
        return false;
    }
    if (!pField.empty()) FindExistingRecord();
    // The marks let a later run of the same post find what this one made.
    if (AsUserDefinedTask && PrimaryId > 0 && (!withMapName || !SQLName.empty())) {
        DbCall->StoreData->SourceId = PrimaryId;
        if (withMapName) DbCall->StoreData->MapName = SQLName;
    }
    return Save();
}

void TImport::WriteRowPostSummary(const std::vector<std::string>& head, const std::vector<std::string>& counts) {
    if (!isScheduled) return WriteSummary(counts, head);
    for (const std::string& line : head) Rep.WriteLine(line);
    Rep.WriteLine("Summary");
    Rep.WriteLine(std::string(15, '-'));
    for (const std::string& line : counts) Rep.WriteLine(line);
}

void TImport::OpenSqlPostReport(const std::string& transname) {
    const std::string& start = gf().StartPath;
    if (isScheduled) {
        // Without its folder the log could not be opened and the post would end unposted.
        std::filesystem::create_directories(start + "KveLog");
        ReportFile = start + "KveLog/autolog.txt";
        Rep.Append(ReportFile);
        Rep.WriteLine("");
        Rep.WriteLine("");
        Rep.WriteLine(DateTimeToStr(Now(), gf().FormatSettings));
        Rep.WriteLine("Executing the action " + schActName + " from scheduler");
        Rep.WriteLine(std::string(56, '='));
        return;
    }
    // The target names a file in the start path: it must not lead anywhere else.
    RequireName("target", transname);
    std::filesystem::create_directories(start);
    ReportFile = start + transname + "post_" + gf().SessionId + ".txt";
    Rep.Rewrite(ReportFile);
}

void TImport::ReadFromSqlResult(const std::string& sqltext, const std::string& transname,
                                const std::string& GroupField, const std::string& primaryfield, const std::string&) {
    const bool inCallers = kvp->dbm->InTransaction();
    Trace("Importing");
    taskname = "sqlpost";
    fTransType = transname;
    CreateDbCall();
    std::string kept;
    try {
        OpenSqlPostReport(transname);
        pField = primaryfield;
        FileType = "excel";
        TempXDS = kvp->dbm->GetXDS();
        TempXDS->Setbuffered(true);
        TempXDS->CDS->SetSql(sqltext);
        if (AsUserDefinedTask) {
            if (!MainValidate) throw Exception("An SQL post run as a task needs the validation object of its form");
            MainValidate->DynamicSQL = sqltext;
            MainValidate->QueryOpen(TempXDS.get(), 1);
            const TStoreData* source = MainValidate->StoreData();
            if (source && source->CancelledTrans) {
                CancelledTrans = true;
                CancelRemarks = source->CancelRemarks;
            }
            if (PrimaryId > 0 && !SQLName.empty()) RemoveDeletedRows();
            if (source && (source->Deleted || source->CancelledTrans)) {
                TempXDS.reset();
                Rep.Close();
                return;
            }
        } else {
            TempXDS->open();
        }
        PrepareImportDetails(transname, TempXDS.get(), PrimaryId);
        TXDS& rows = *TempXDS;
        const bool hasRows = !rows.isempty();
        if (!hasRows) {
            Trace("SQL defined in SQLPost function not fetched any record for posting");
        } else if (AsUserDefinedTask && DOSQLMapFields) {
            CSFList.Clear();
            for (int i = 0; i < rows.CDS->FieldCount(); ++i)
                CSFList.Add(rows.CDS->Field(i).name + "=" + rows.CDS->Field(i).name);
            WriteReportLine("");
            WriteReportLine("Executing from SQLPost.");
            WriteReportLine(std::string(25, '='));
        }
        auto column = [&rows](const std::string& name) {
            const TXField* f = rows.findfield(name);
            if (!f) throw Exception("The SQL result has no column \"" + name + "\"");
            return f->AsString();
        };
        TRowPost run{ParseColumnMap(CSFList, ","), GroupField, true, column};
        run.reportsRefusals = !RaisesToCaller();
        const bool stops = breakonerror && (gf().DoDebug().Active() || isScheduled);
        for (rows.first(); !rows.eof(); rows.next()) {
            ++curLine;
            Trace("Reading row - " + IntToStr(curLine));
            Trace("Reading GroupField - ");
            std::string group;
            if (!GroupField.empty()) {
                group = column(GroupField);
                Trace("Groupfield = " + group);
            }
            sqlpostkeyfld = pField.empty() ? GroupField : pField;
            if (run.GroupChanged(group)) {
                if (!EndRowTransaction(run, true) && stops) break;
                run.NewGroup(group);
            }
            SubmitRowValues(run);
            if (GroupField.empty() && !EndRowTransaction(run, true) && stops) break;
            ++run.rowCounter;
        }
        if (hasRows && !GroupField.empty()) EndRowTransaction(run, true);
        TempXDS.reset();
        WriteRowPostSummary({}, Counts("SQL Result", *this));
        Rep.Close();
    } catch (const std::exception& e) {
        kept = e.what();
        LogError("ReadFromSqlResult", kept);
        Rep.Close();
    }
    if (!kept.empty() && AsUserDefinedTask && inCallers && !fromZUV)
        throw Exception(DbCall && !DbCall->ErrorStr.empty() ? DbCall->ErrorStr : kept);
}

void TImport::GetMapList(const std::string& mpString) {
    CSFList.Clear();
    const bool given = !mpString.empty();
    for (const std::string& item : ListItems(given ? mpString : (GetColNames ? GetColNames() : std::string())))
        CSFList.Add(given ? item : item + "=" + item);
}

void TImport::ReadFromIviewRows(const std::string& transname, const std::string& groupfield,
                                const std::string& primaryfield, const std::string& mapstring) {
    Trace("Importing");
    fTransType = transname;
    CreateDbCall();
    try {
        RequireName("target", transname);
        std::filesystem::create_directories(gf().StartPath);
        ReportFile = gf().StartPath + transname + "post.txt";
        Rep.Rewrite(ReportFile);
        pField = primaryfield;
        FileType = "excel";
        if (!mapstring.empty() || GetColNames) GetMapList(mapstring);
        if (CSFList.Count() == 0) throw Exception("Source/Target mapping not defined");
        if (!GetIViewRow) throw Exception("The report rows to post are not given");

        TStringList names, values;
        auto column = [&names, &values](const std::string& name) {
            const int at = names.IndexOf(name);
            if (at < 0) throw Exception("'" + name + "' not found in structure");
            return values[at];
        };
        TRowPost run{ParseColumnMap(CSFList, ","), groupfield, true, column};
        run.reportsRefusals = !RaisesToCaller();
        const bool stops = gf().DoDebug().Active();
        int row = 1;
        for (GetIViewRow(row, names, values); names.Count() > 0; GetIViewRow(row, names, values)) {
            ++curLine;
            Trace("Reading row - " + IntToStr(row));
            Trace("Reading GroupField - ");
            std::string group;
            if (!groupfield.empty()) {
                const int at = names.IndexOf(groupfield);
                if (at < 0) throw Exception("The report row has no group column '" + groupfield + "'");
                group = values[at];
                Trace("Groupfield = " + group);
            }
            if (run.GroupChanged(group)) {
                if (!EndRowTransaction(run, false) && stops) break;
                run.NewGroup(group);
            }
            SubmitRowValues(run);
            if (groupfield.empty() && !EndRowTransaction(run, true) && stops) break;
            ++run.rowCounter;
            ++row;
            names.Clear();
            values.Clear();
        }
        if (!groupfield.empty()) EndRowTransaction(run, true);
        WriteRowPostSummary({"", "Executing PostFromIView.", std::string(24, '=')}, Counts("IView", *this));
        Rep.Close();
    } catch (const std::exception& e) {
        const std::string message = e.what();
        if (!gf().IsService) ui::ShowMessage(message);
        LogError("ReadFromIviewRows", message);
        Rep.Close();
    }
}

std::string TImport::PostRowDataFromIview(const std::string& primaryfield) {
    Trace("Posting");
    ++curLine;
    pField = primaryfield;
    try {
        if (!MainParser) throw Exception("The report row's variables are not given");
        TOmbrinEVAL& variables = *MainParser;
        TRowPost run{ParseColumnMap(CSFList, ","), "", false,
                     [&variables](const std::string& name) { return variables.GetVarValue(name); }};
        SubmitRowValues(run);
        if (!pField.empty()) FindExistingRecord();
        return Save() ? std::string() : status.substr(std::string("Error - ").size());
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace kv
