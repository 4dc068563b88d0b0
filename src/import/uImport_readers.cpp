// The two readers that post a delimited text file or the rows of a worksheet through
// the posting core, and their validation passes.
//
//   ReadFromCSV ──[ValidateCSV: every line checked by Validate, report written]──▶
//     errors: raised in a service or for a remote caller, else the user's yes/no
//     file ──TextLineReader (byte-order mark, else UTF-8 or Windows-1252)──▶ line
//       ──hline / chkhdrrow / SkipLines──▶ group value (GetColumnValue)
//       ──group changed──▶ the transaction before ends: FindExistingRecord, Save
//       ──CSFList──▶ column or expression per field ──SubmitValue──▶ DbCall
//       a refused value: reported once, the rest of its transaction dropped
//     report ──▶ "Summary", counts, "Details" (the failure reports written on the way)
//
//   ReadFromExcel: the same over the rows of a dataset whose columns are named by the
//     sheet's first row ([ValidateExcel] first); a refused value stops it.
//
// A transaction end with nothing assembled since the last one saves nothing, so an
// empty file or a run stopped by a failed save never posts an empty transaction.
#include <utility>

#include "import/uImport.h"
#include "import/uImportColumns.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/TextLineReader.h"
#include "platform/ui/Dialogs.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

constexpr char kNoBreakSpace[] = "\xC2\xA0";
constexpr char kErrorInRecords[] = "Error in one or more records";

// Closes the report file when a run ends, also when it ends by an exception.
class TReportCloser {
public:
    TReportCloser(TImportReport& report, bool active) : fReport(report), fActive(active) {}
    ~TReportCloser() {
        if (fActive) fReport.Close();
    }
    TReportCloser(const TReportCloser&) = delete;
    TReportCloser& operator=(const TReportCloser&) = delete;

private:
    TImportReport& fReport;
    bool fActive;
};

std::vector<std::string> ReportLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = ReadWholeFile(path);
    for (std::size_t from = 0, at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    return lines;
}

std::string SheetText(db::Query& rows, const std::string& column) {
    const int at = rows.FieldIndex(column);
    if (at < 0) throw Exception("The worksheet has no column \"" + column + "\"");
    return rows.FieldValue(at).value_or("");
}

}  // namespace

// The working values of one pass over a file or a dataset.
struct TImport::TReadPass {
    enum class Source { TextLine, SheetRow };

    TReadPass(Source from, bool import, const std::string& group, const TStringList& map,
              const std::string& separator, db::Query* dataset = nullptr)
        : source(from), importing(import), groupField(group), columns(ParseColumnMap(map, separator)),
          rows(dataset) {}

    // True for the first line or row of a file whose first line is a header.
    bool TakesHeader(const std::string& hline) {
        if (hline != "hline" || headerSeen) return false;
        headerSeen = true;
        return true;
    }
    // Whether `group` starts a new transaction; the first value starts none.
    bool GroupChanged(const std::string& group) {
        if (std::exchange(first, false)) previous = group;
        return group != previous;
    }
    void NewGroup(const std::string& group) {
        previous = group;
        rowCounter = 1;
    }

    const Source source;
    const bool importing;  // the import pass, not a validation pass
    const std::string groupField;
    const std::vector<TColumnMapLine> columns;
    db::Query* const rows;  // the worksheet's dataset
    bool headerSeen = false, first = true;
    bool pending = false;  // values were submitted since the last transaction end
    std::string previous;  // the group value of the transaction in hand
    int rowCounter = 1;    // of the line within its group
    std::string error;     // text file: the engine's refusal of a value of the transaction in hand
};

// ---- The values of one line or row

std::string TImport::GetColumnValue(const TReadPass& pass, const std::string& name) {
    const TColumnMapLine* line = name.empty() ? nullptr : FindMapLine(pass.columns, name);
    return line ? MappedValue(pass, *line) : "";
}

std::string TImport::GetDataSetValue(const TReadPass& pass, const std::string& name, db::Query& dataset) {
    const TColumnMapLine* line = name.empty() ? nullptr : FindMapLine(pass.columns, name);
    return line ? SheetText(dataset, MapInFile ? line->Left : line->Right) : "";
}

// The column a map line names; a line mapped to an expression has no column and fails
// with the conversion error of its column number.
std::string TImport::MappedValue(const TReadPass& pass, const TColumnMapLine& line) {
    if (pass.source == TReadPass::Source::SheetRow) return SheetText(*pass.rows, MapInFile ? line.Left : line.Right);
    const int n = line.ColumnNo();
    if (!texttype && Qcsv != "no") return QuotedColumnValue(OneLine, n, seperator);
    return GetPlainColumn(OneLine, n, seperator);
}

void TImport::FieldNotFound(const TReadPass& pass, const std::string& name) {
    FieldNotFound(name, pass.importing && pass.source == TReadPass::Source::TextLine);
}

void TImport::FieldNotFound(const std::string& name, bool raise) {
    const std::string message = name + " not found in structure";
    if (raise || remoteUse || gf().IsService) throw Exception(message);
    ui::ShowMessage(message);
}

void TImport::SubmitMappedValues(TReadPass& pass) {
    pass.pending = true;
    // The text reader drops the rest of a transaction once one of its values was refused.
    if (!pass.error.empty()) return;
    const bool sheet = pass.source == TReadPass::Source::SheetRow;
    for (const TColumnMapLine& line : pass.columns) {
        const std::string& field = line.FieldName;
        std::string type = "c";
        int shown = 1;
        if (const pFld f = sdef().GetField(field)) {
            shown = f->AsGrid ? pass.rowCounter : 1;
            type = f->DataType;
        } else if (!line.IsExpression()) {
            FieldNotFound(pass, field);
        }
        if (pass.groupField.empty()) shown = line.RowNo();
        std::string value;
        if (line.IsExpression()) {
            if (!DbCall->Parser->Evaluate(line.Expression())) throw Exception(DbCall->Parser->ErrorMsg);
            value = DbCall->Parser->Value;
        } else {
            value = MappedValue(pass, line);
        }
        Trace(field + "[row " + IntToStr(shown) + "]=" + value);
        if (sheet && pass.importing) value = StringReplace(value, kNoBreakSpace, " ", rfReplaceAll);
        try {
            DbCall->SubmitValue(field, value, "", 0, 0, 0);
        } catch (const Exception& e) {
            if (sheet) throw;
            ++errLine;
            pass.error = e.Message();
            if (pass.importing) {
                curind = curLine - 1;
                // The report names the refusal, not an earlier transaction's error.
                DbCall->ErrorStr = pass.error;
                ReportSubmitError(field, value, pass.error, shown, curind);
            }
            return;
        }
        DbCall->StoreData->NoAutoGen(field);
        if (line.IsExpression()) continue;
        const std::string variable = sheet ? "col_0" : "col_" + IntToStr(line.ColumnNo());
        DbCall->Parser->RegisterVar(variable, type.empty() ? 'c' : type[0], value);
    }
}

// ---- Transaction ends

bool TImport::EndTextTransaction(TReadPass& pass, bool stopTest) {
    if (!std::exchange(pass.pending, false)) return true;
    if (!pass.error.empty()) {
        pass.error.clear();
        DbCall->Clear();
        return true;
    }
    if (!pField.empty()) FindExistingRecord();
    return Save() || !stopTest || !(gf().DoDebug().Active() && ValidateBeforeImpFlag);
}

void TImport::EndSheetTransaction(TReadPass& pass) {
    if (!std::exchange(pass.pending, false)) return;
    ++curLine;
    if (!pField.empty()) FindExistingRecord();
    Save();
}

bool TImport::CheckTransaction(TReadPass& pass, bool stopTest) {
    if (!std::exchange(pass.pending, false)) return true;
    if (!pField.empty()) FindExistingRecord();
    return Validate() || !stopTest || !gf().DoDebug().Active();
}

void TImport::StartPass(const std::string& what, const std::string& transname) {
    curLine = sucLine = errLine = updLine = 0;
    Trace(what);
    fTransType = transname;
    CreateDbCall();
}

bool TImport::ImportAfterErrors() {
    if (remoteUse || gf().IsService) throw Exception(kErrorInRecords);
    return ui::AskYesNo(std::string(kErrorInRecords) + ". Do you want to import other records?") ==
           ui::Confirmation::Yes;
}

// Starts the report again with the summary and, under "Details", the lines it held.
void TImport::WriteSummary(const std::vector<std::string>& counts, const std::vector<std::string>& head) {
    Rep.Close();
    const std::vector<std::string> kept = ReportLines(ReportFile);
    Rep.Rewrite(ReportFile);
    for (const std::string& line : head) Rep.WriteLine(line);
    Rep.WriteLine("Summary");
    Rep.WriteLine(std::string(15, '-'));
    for (const std::string& line : counts) Rep.WriteLine(line);
    if (kept.empty()) return;
    Rep.WriteLine("Details");
    Rep.WriteLine(std::string(11, '-'));
    for (const std::string& line : kept) Rep.WriteLine(line);
}

void TImport::WriteValidationSummary() {
    WriteSummary({"No of Records from File : " + IntToStr(curLine),
                  "No of Records Validated : " + IntToStr(sucLine + updLine),
                  "No of Error Records (not Validated) : " + IntToStr(errLine)});
}

// ---- The text file

void TImport::ReadFromCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                          const std::string& primaryfield, const std::string& hline) {
    if (!IsOneCharacter(seperator))
        throw Exception("The field separator \"" + seperator + "\" is not one character");
    if (!fromZUV && ValidateBeforeImpFlag) {
        ValidateCSV(Filename, transname, GroupField, primaryfield, hline);
        if (errLine > 0 && !ImportAfterErrors()) {
            ErrinRec = true;
            return;
        }
    }
    StartPass("Importing", transname);
    curind = 0;
    nowstrID.clear();
    FromCsv = true;
    TReadPass pass(TReadPass::Source::TextLine, true, GroupField, CSFList, seperator);
    TReportCloser closer(Rep, !fromZUV);
    if (InitTable) kvp->ExecSQL("delete from " + DbCall->StoreData->PrimaryTableName(), "", "", false);
    if (!fromZUV) Rep.Rewrite(ReportFile);
    pField = primaryfield;
    FileType = texttype ? "excel" : "";
    PrepareImportDetails(transname, TempXDS.get(), PrimaryId);

    TextLineReader file(Filename);
    if (chkhdrrow) file.ReadLine(OneLine);
    int skipped = 0;
    while (file.ReadLine(OneLine)) {
        if (showmsg) showmsg("Importing line " + IntToStr(curLine));
        if (Trim(OneLine).empty()) continue;
        Trace(OneLine);
        if (pass.TakesHeader(hline)) continue;
        if (!chkhdrrow && ++skipped <= SkipLines) {
            ++curLine;
            curind = skipped;
            if (skipped == 1) AppendStatus(curind, "Status");
            continue;
        }
        ++curLine;
        const std::string group = GetColumnValue(pass, GroupField);
        GetColumnValue(pass, primaryfield);  // a primary field mapped to an expression fails here
        if (pass.GroupChanged(group)) {
            if (!EndTextTransaction(pass, true)) break;
            pass.NewGroup(group);
            curind = curLine - 1;
        }
        SubmitMappedValues(pass);
        if (GroupField.empty()) {
            curind = curLine - 1;
            if (!EndTextTransaction(pass, true)) break;
        }
        ++pass.rowCounter;
    }
    if (!GroupField.empty()) EndTextTransaction(pass, false);

    if (fromZUV) {
        reportstr = std::string(errLine == 0 ? "{success}" : "{fail}") + "No of Records from File : " +
                    IntToStr(sucLine + updLine + errLine) + ", No of Records imported : " + IntToStr(sucLine) +
                    ", No of Records updated : " + IntToStr(updLine) +
                    ", No of Records not imported : " + IntToStr(errLine);
        return;
    }
    WriteSummary({"No of Records from File : " + IntToStr(curLine - SkipLines),
                  "No of Records imported : " + IntToStr(sucLine), "No of Records Updated : " + IntToStr(updLine),
                  "No of Records not imported : " + IntToStr(errLine)});
    UpdateImportDetails();
}

void TImport::ValidateCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                          const std::string& primaryfield, const std::string& hline) {
    StartPass("Validating data", transname);
    TReadPass pass(TReadPass::Source::TextLine, false, GroupField, CSFList, seperator);
    TReportCloser closer(Rep, true);
    Rep.Rewrite(ReportFile);
    TextLineReader file(Filename);
    pField = primaryfield;
    FileType = texttype ? "excel" : "";

    int skipped = 0;
    while (file.ReadLine(OneLine)) {
        pass.error.clear();
        if (Trim(OneLine).empty()) continue;
        Trace(OneLine);
        if (pass.TakesHeader(hline)) continue;
        // A set chkhdrrow reads no header line here: it only turns the skipping off.
        if (!chkhdrrow && ++skipped <= SkipLines) continue;
        ++curLine;
        grpField = GetColumnValue(pass, GroupField);
        GetColumnValue(pass, primaryfield);
        if (pass.GroupChanged(grpField)) {
            if (!CheckTransaction(pass, true)) break;
            pass.NewGroup(grpField);
        }
        SubmitMappedValues(pass);
        if (GroupField.empty()) {
            if (!pass.error.empty()) {
                // Counted already; its values must not reach the next line's transaction.
                pass.pending = false;
                DbCall->Clear();
            } else if (!CheckTransaction(pass, true)) {
                break;
            }
        }
        ++pass.rowCounter;
    }
    if (!GroupField.empty()) CheckTransaction(pass, false);
    WriteValidationSummary();
}

// ---- The worksheet

void TImport::ReadFromExcel(const std::string&, const std::string& transname, const std::string& GroupField,
                            const std::string& primaryfield, const std::string& hline, db::Query& adoqry) {
    if (!fromZUV && ValidateBeforeImpFlag) {
        ValidateExcel(transname, GroupField, primaryfield, hline, adoqry);
        if (errLine > 0 && !ImportAfterErrors()) return;
    }
    StartPass("Importing", transname);
    curind = 0;
    TReadPass pass(TReadPass::Source::SheetRow, true, GroupField, CSFList, ",", &adoqry);
    TReportCloser closer(Rep, true);
    Rep.Rewrite(ReportFile);
    pField = primaryfield;
    FileType = "excel";
    PrepareImportDetails(transname, nullptr, PrimaryId);

    for (adoqry.First(); !adoqry.Eof();) {
        // The header costs one more pass over the same row: no row is skipped.
        if (pass.TakesHeader(hline)) continue;
        const std::string group = GetDataSetValue(pass, GroupField, adoqry);
        GetDataSetValue(pass, primaryfield, adoqry);
        if (pass.GroupChanged(group)) {
            EndSheetTransaction(pass);
            pass.NewGroup(group);
        }
        SubmitMappedValues(pass);
        if (GroupField.empty()) EndSheetTransaction(pass);
        ++pass.rowCounter;
        adoqry.Next();
    }
    if (!GroupField.empty()) EndSheetTransaction(pass);
    UpdateImportDetails();
    WriteSummary({"No of Transactions from File : " + IntToStr(curLine),
                  "No of Transactions imported : " + IntToStr(sucLine),
                  "No of Transactions Updated : " + IntToStr(updLine),
                  "No of Transactions not imported : " + IntToStr(errLine)});
}

void TImport::ValidateExcel(const std::string& transname, const std::string& GroupField,
                            const std::string& primaryfield, const std::string& hline, db::Query& adoqry) {
    StartPass("Validating data", transname);
    TReadPass pass(TReadPass::Source::SheetRow, false, GroupField, CSFList, ",", &adoqry);
    TReportCloser closer(Rep, true);
    try {
        Rep.Rewrite(ReportFile);
    } catch (const Exception& e) {
        Trace("Error in file access " + e.Message());
        throw Exception(e.Message());
    }
    pField = primaryfield;
    FileType = "excel";

    for (adoqry.First(); !adoqry.Eof();) {
        // Counted before the header rule, so a header row counts twice.
        ++curLine;
        if (pass.TakesHeader(hline)) continue;
        grpField = GetDataSetValue(pass, GroupField, adoqry);
        GetDataSetValue(pass, primaryfield, adoqry);
        if (pass.GroupChanged(grpField)) {
            if (!CheckTransaction(pass, true)) break;
            pass.NewGroup(grpField);
        }
        SubmitMappedValues(pass);
        if (GroupField.empty() && !CheckTransaction(pass, true)) break;
        ++pass.rowCounter;
        adoqry.Next();
    }
    if (!GroupField.empty()) CheckTransaction(pass, false);
    WriteValidationSummary();
}

}  // namespace kv
