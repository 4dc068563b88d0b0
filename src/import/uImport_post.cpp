// Posting one transaction at a time through the transaction engine: the core that the
// readers of files, worksheets, SQL results and report rows hand their transactions to.
//
//   reader ──SubmitValue──▶ DbCall ──[FindExistingRecord: stored record loaded, values laid over it]
//     ──Save──▶ scope: own database transaction, or inside the caller's a savepoint (PostgreSQL)
//        ValidateAndSave ok ──▶ scope committed ─▶ sucLine (new) or updLine (update)
//                        failed/raised ──▶ scope undone ─▶ errLine, failure report:
//                           report file lines, "importdataexceptions" row, status list
//        a task inside its caller's transaction sees its failure raised instead
//     ──Validate──▶ the same check without storing (validation passes)
//   RemoveDeletedRows: an SQL post's earlier targets whose key the SQL no longer returns
//     are deleted (or, for a cancelled source, the others cancelled), each as one unit
//     (a savepoint in the source's transaction, or a transaction of its own); the first
//     failure is logged and ends the removals, and is raised where it lost the source's
//     transaction
//
// A caller's open transaction stays the caller's: Save never begins, commits or rolls
// it back; on PostgreSQL a failed save is taken back to its own savepoint, so the caller
// never commits half a transaction.
#include <utility>

#include "import/uImport.h"
#include "import/uImportStatistics.h"
#include "import/uSaveScope.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

constexpr char kRemovalSavepoint[] = "kv_removal";

}  // namespace

void TImport::SetTransType(const std::string& value) {
    if (value.empty() || value == fTransType) return;
    fTransType = value;
    CreateDbCall();
}

void TImport::SetReportFile(const std::string& value) {
    if (value == ReportFile || value.empty()) return;
    try {
        ReportFile = value;
        Rep.Rewrite(ReportFile);
    } catch (const Exception& e) {
        LogError("SetReportFile", e.Message());
    }
}

// A report line may quote a decrypted text (an error message, a value read): it is masked
// as the logs are.
void TImport::WriteReportLine(const std::string& text) {
    if (!IsCSVDataUpload) Rep.WriteLine(gf().DoDebug().Masked(text));
}

void TImport::UpdateReportFile() {
    try {
        Rep.Close();
        Rep.Rewrite(ReportFile);
        for (const std::string& line :
             {std::string("Executing PostRowDataFromIView."), std::string(31, '='), std::string("Summary"),
              std::string(15, '-'), "No of Records from IView : " + IntToStr(curLine),
              "No of Records imported : " + IntToStr(sucLine), "No of Records Updated : " + IntToStr(updLine),
              "No of Records not imported : " + IntToStr(errLine)})
            Rep.WriteLine(line);
        Rep.Close();
    } catch (const Exception& e) {
        LogError("UpdateReportFile", e.Message());
    }
}

void TImport::CloseReportFile() { Rep.Close(); }

void TImport::FindExistingRecord() {
    fUpdatePending = false;
    // The name becomes part of the lookup's text.
    RequireName("primary field", pField);
    if (!sdef().GetField(pField))
        throw Exception("The primary field \"" + pField + "\" is not a field of " + fTransType);
    TStoreData& store = *DbCall->StoreData;
    const int at = store.GetFieldIndex(pField, 1);
    if (at < 0) return;
    const std::string value = store.FieldList[at]->Value, table = store.FieldList[at]->TableName;
    const bool isDate = store.FieldList[at]->DataType == "d";
    if (value.empty() && isDate) return;

    QTemp = kvp->dbm->GetXDS();
    try {
        QTemp->SetSqlText("Select " + table + "id from " + store.CompanyName() + table + " where " + pField + "=:v");
        QTemp->AssignParam(0, value, isDate ? "d" : "c");
        QTemp->open();
        if (!QTemp->isempty()) {
            const TRecordId id = gf().strtoidz(QTemp->fieldbyname(table + "id")->value);
            std::vector<std::unique_ptr<TFieldRec>> kept = std::move(store.FieldList);
            store.ClearFieldList();
            DbCall->LoadData(id);
            for (const auto& e : kept) {
                DbCall->SubmitValue(e->FieldName, e->Value, "", e->IdValue, 0, 0);
                store.SetParentRowNo(e->FieldName, e->RowNo, e->ParentRowNo);
            }
            statupd = true;
            fUpdatePending = true;
        }
    } catch (const Exception&) {
        QTemp->close();
        QTemp.reset();
        throw;
    }
    QTemp->close();
    QTemp.reset();
}

void TImport::RegisterUnsaved() {
    DbCall->Parser->RegisterVar("ChildDoc", 'c', "F");
    DbCall->Parser->RegisterVar("recordid", 'n', "0");
}

// A stored update counts in updLine alone, so that sucLine + updLine is what was stored.
void TImport::CountPassed(bool update) { ++(update ? updLine : sucLine); }

bool TImport::Save() {
    TGeneralFunctions& g = gf();
    const bool update = std::exchange(fUpdatePending, false);
    TSaveScope scope(*kvp, true);
    const bool taskInCallers = AsUserDefinedTask && scope.InCallers();
    g.RaiseErrOnDBReconnect = true;
    try {
        scope.Begin();
        DbCall->sqlpostkeyfld = sqlpostkeyfld;
        if (g.GenMapTrans) kvp->InsertIntoTransCheck();
        DbCall->ValidateAndSave();
        const bool saved = DbCall->ErrorStr.empty();
        if (saved) {
            scope.Commit();
            DbCall->Clear();
            CountPassed(update);
            Trace("Saving ");
            if (fromZUV) ReportExchangeSuccess();
        } else {
            const std::string error = DbCall->ErrorStr;
            status = "Error - " + error;
            scope.Undo();
            if (taskInCallers && !fromZUV) {
                // An SQL post that goes on after errors only reports them.
                if (!actSqlpost || breakonerror) throw Exception(error);
                if (!sqlpostkeyfld.empty() && DbCall->sqlpostkeyfld != sqlpostkeyfld)
                    WriteReportLine(DbCall->sqlpostkeyfld);
            }
            ReportFailure(error);
            DbCall->Clear();
            ++errLine;
        }
        RegisterUnsaved();
        return saved;
    } catch (const Exception& e) {
        const std::string message = e.Message();
        LogError("Save", message);
        status = "Error - " + message;
        scope.Undo();
        if (AsUserDefinedTask) {
            DbCall->Clear();
            RegisterUnsaved();
            throw Exception(message);
        }
        DbCall->MakeDetailStr();
        if (!fromZUV) WriteReportLine("[Message start]");
        ReportFailure(message);
        DbCall->Clear();
        RegisterUnsaved();
        ++errLine;
        return false;
    }
}

void TImport::ReportFailure(const std::string& Msg) {
    if (fromZUV) return AppendStatus(curind, Msg);
    const int n = SkipLines > 0 ? curind : curLine;
    InsertImportException(n, Msg);
    WriteReportLine("Error at Transactions no : " + IntToStr(n));
    if (!ValidateBeforeImpFlag) errorrows += "," + IntToStr(n);
    WriteValidationLines(Msg);
    if (FromCsv) AppendStatus(curind, "Error - " + Msg);
}

// The lines of the failing field, the message and the line read.
void TImport::WriteValidationLines(const std::string& Msg) {
    const TValidate& v = Validation();
    WriteReportLine("Row No : " + v.error_row);
    WriteReportLine("Field : " + v.error_fieldname);
    WriteReportLine("Value : " + v.error_value);
    WriteReportLine("Reason : Invalid data");
    WriteReportLine("Error Message : " + Msg);
    WriteReportLine("Error Data :" + OneLine);
    WriteReportLine(" ");
}

void TImport::ReportSubmitError(const std::string& FieldName, const std::string& Value, const std::string& Msg,
                                int RowNo, int TransIndex) {
    const std::string error = DbCall->ErrorStr;
    if (SkipLines <= 0) {
        InsertImportException(curLine, error);
        WriteReportLine("Error at Transactions no : " + IntToStr(curLine));
    } else {
        InsertImportException(curind, error);
        WriteReportLine("Error at Transactions no : " + IntToStr(TransIndex));
    }
    if (!ValidateBeforeImpFlag) errorrows += "," + IntToStr(curLine);
    WriteReportLine("Row No : " + IntToStr(RowNo));
    WriteReportLine("Field : " + FieldName);
    WriteReportLine("Value : " + Value);
    WriteReportLine("Reason : Invalid data");
    WriteReportLine("Error Message : " + error);
    WriteReportLine("Error Data :" + OneLine);
    WriteReportLine(" ");
    AppendStatus(TransIndex, "Error - " + Msg);
}

bool TImport::Validate() {
    const bool update = std::exchange(fUpdatePending, false);
    try {
        DbCall->DataValidate("s", true);
        if (DbCall->ErrorStr.empty()) {
            DbCall->Clear();
            CountPassed(update);
            Trace("Validating ");
            if (fromZUV) ReportExchangeSuccess();
            return true;
        }
        const std::string error = DbCall->ErrorStr;
        const int n = grpField.empty() ? curLine : curLine - 1;
        errorrows += "," + IntToStr(n);
        if (fromZUV) {
            AppendStatus(curind, error);
        } else {
            WriteReportLine("Error at record no : " + IntToStr(n));
            WriteValidationLines(error);
        }
    } catch (const Exception& e) {
        const std::string message = e.Message();
        LogError("Validate", message);
        DbCall->MakeDetailStr();
        errorrows += "," + IntToStr(curLine);
        if (fromZUV) {
            AppendStatus(curind, message);
        } else {
            WriteReportLine("[Message start]");
            WriteReportLine("Error at record no : " + IntToStr(curLine));
            WriteValidationLines(message);
        }
    }
    DbCall->Clear();
    ++errLine;
    DbCall->ErrorStr.clear();
    return false;
}

void TImport::AppendStatus(int index, const std::string& word) {
    if (pktslist.Count() == 0) return;
    pktslist[index] += seperator + word;
}

void TImport::ReportExchangeSuccess() {
    if (pktslist.Count() > 0) return AppendStatus(curind, "success");
    if (!FromCsv) return;
    status = std::exchange(statupd, false) ? "Updated" : "Inserted";
}

void TImport::RemoveDeletedRows() {
    TGeneralFunctions& g = gf();
    const pFld f = sdef().GetField(pField);
    if (!f) return;
    TStoreData& store = *DbCall->StoreData;
    const TRecordId saved = store.LastSavedRecordId;
    std::unique_ptr<TXDS> q;
    try {
        RequireName("primary field", pField);
        q = kvp->dbm->GetXDS();
        q->Setbuffered(true);
        q->CDS->SetSql("select " + f->Tablename + "id as tid," + f->FieldName + " as pval from " + f->Tablename +
                      " where sourceid =" + IntToStr(PrimaryId) + " and mapname = :mapname");
        q->AssignParam(0, SQLName, "c");
        q->open();
        for (q->first(); !q->eof(); q->next()) {
            const std::string pval = q->fieldbyname("pval")->AsString();
            const TRecordId tid = g.strtoidz(q->fieldbyname("tid")->value);
            bool present = false;
            if (TempXDS)
                for (TempXDS->first(); !present && !TempXDS->eof(); TempXDS->next())
                    if (const TXField* c = TempXDS->findfield(f->FieldName)) present = SameText(c->AsString(), pval);
            if (present && !CancelledTrans) continue;
            // One removal is one unit: a delete refused at its header (a foreign key) takes
            // its lines back with it, and a cancel refused half-way its marks, instead of
            // leaving them to be committed with the source's save.
            db::RunAsOneUnit(*kvp->dbm->Connection->Link(), kRemovalSavepoint, [&] {
                if (g.GenMapTrans && !g.IsService) kvp->InsertIntoTransCheck();
                store.SetRecid(tid);
                if (present) DbCall->CancelTransaction(tid, CancelRemarks);
                else DbCall->DeleteData(tid);
            });
            DbCall->Clear();
        }
        q->close();
        store.SetRecid(saved);
    } catch (const Exception& e) {
        LogError("RemoveDeletedRows", e.Message());
        if (q) q->close();
        store.SetRecid(saved);
        // The source's transaction is gone: its post must not go on as if it were there.
        if (kvp->dbm->TransactionLost()) throw;
    }
}

void TImport::RemoveDeletedRowsOf(const std::string& query) {
    TempXDS = kvp->dbm->GetXDS();
    TempXDS->Setbuffered(true);
    TempXDS->CDS->SetSql(query);
    if (MainValidate) MainValidate->QueryOpen(TempXDS.get(), 1);
    else TempXDS->open();
    RemoveDeletedRows();
}

void TImport::PrepareImportDetails(const std::string& transname, TXDS* dataset, TRecordId recordid) {
    TImportStatistics stats(*kvp);
    stats.RequireDetailsTable();
    stats.RequireExceptionsTable();
    std::string params;
    if (dataset) {
        for (const std::string& name : dataset->GetParamNames().Items()) {
            if (!MainValidate) throw Exception("The parameter values of the import details need a validation object");
            const std::string field = name.rfind("id__", 0) == 0 ? name.substr(4) : name;
            std::string value;
            MainValidate->GetValue(field, 1, value);
            params += field + "=" + value + ",";
        }
    }
    InsertImportDetails(transname, params, recordid);
}

void TImport::InsertImportDetails(const std::string& transname, const std::string& params, TRecordId recordid) {
    nowstrID = gf().NowString();
    TImportDetailsRow row;
    row.Structname = transname;
    row.Recordid = IntToStr(recordid);
    row.Recordcount = curLine;
    row.Paramdetails = params;
    row.Filename = ImpFname;
    row.Success = sucLine;
    row.ID = nowstrID;
    row.Mapfields = ColNames;
    row.Infile = Infile;
    TImportStatistics(*kvp).InsertDetails(row);
}

void TImport::InsertImportException(int recordno, const std::string& message) {
    TImportStatistics(*kvp).InsertException(recordno, message, nowstrID);
}

void TImport::UpdateImportDetails() { TImportStatistics(*kvp).UpdateDetails(nowstrID, curLine, sucLine); }

}  // namespace kv
