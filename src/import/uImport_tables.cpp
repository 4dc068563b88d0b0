// Rows straight into a table: the CSV-to-table load and what it shares with the XML import
// (the column type look-up, the one-row insert, the copy of the input with the errors).
//
//   CSVTableName, CSFList names ──name rule──▶ refused: told, nothing deleted or inserted
//   [InitTable: delete from the table]
//   file ──text-file rule (mark, UTF-8, Windows-1252)──▶ line i (0-based)
//     empty, or before StartLine ──▶ skipped
//     CSFList "column=col_n" ──plain or quoted split──▶ value
//       date column: read in DateFormat / timeformat ──▶ stored as the kind's date text
//     ──InsertRow──▶ one INSERT in a transaction of its own
//       failure: rolled back, told, " Error " + message on line i of pktslist, load goes on
//   any failure ──▶ pktslist as <data file name>.errors in the start path
//
// A column's type letter comes from the table itself ("select <column> from <table> where
// 1=0"): number columns that fit the evaluator's numbers are "n", dates and time stamps
// "d", everything else (small and large integers and money included) "c".
#include <filesystem>

#include "import/uImport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/TextLineReader.h"
#include "import/uImportColumns.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

std::string TypeLetter(const db::Column& column) {
    switch (column.type) {
    case db::ColumnType::Integer: return column.bytes == 3 || column.bytes == 4 ? "n" : "c";
    case db::ColumnType::Float: return "n";
    case db::ColumnType::Decimal: return column.bytes == 0 ? "n" : "c";
    case db::ColumnType::Date:
    case db::ColumnType::DateTime: return "d";
    default: return "c";
    }
}

}  // namespace

std::string TImport::GetColumnType(const std::string& table, const std::string& column) {
    const std::string key = LowerCase(table + "." + column);
    if (const auto known = fColumnTypes.find(key); known != fColumnTypes.end()) return known->second;
    RequireName("table name", table);
    RequireName("column name", column);
    std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
    x->SetSqlText("select " + column + " from " + table + " where 1=0");
    x->open();
    const std::string letter = TypeLetter(x->Q().Field(0));
    x->close();
    return fColumnTypes[key] = letter;
}

std::string TImport::InsertRow(TXDS& x, const std::string& where, const std::function<void()>& fill) {
    TDBManager& dbm = *kvp->dbm;
    const std::string& connection = gf().connectionname;
    try {
        fill();
        dbm.StartTransaction(connection);
        x.Post();
        dbm.Commit(connection);
        return "";
    } catch (const Exception& e) {
        LogError(where, e.Message());
        if (dbm.InTransaction()) dbm.RollBack(connection);
        return e.Message();
    }
}

void TImport::SaveErrorCopy(const std::string& DataFile, const std::string& content) {
    // Under a name of its own: the input itself may lie in the start path.
    const std::string name = std::filesystem::path(DataFile).filename().string() + ".errors";
    // Its error texts may quote a decrypted text: masked as the logs are.
    WriteFileAtomically(FileInFolder(gf().StartPath, name), gf().DoDebug().Masked(content));
}

void TImport::SubmitCSVColumn(TXDS& x, const TColumnMapLine& line, const TFormatSettings& dates) {
    const std::string& column = line.FieldName;
    const std::string type = GetColumnType(CSVTableName, column);
    const int n = line.ColumnNo();
    std::string value = FileType == "excel" ? GetPlainColumn(OneLine, n, seperator) : QuotedColumnValue(OneLine, n, seperator);
    std::string shown = value;
    if (type == "d" && !value.empty()) {
        const TDateTime date = StrToDateTime(value, dates);
        shown = gf().ConvertToDBDateTime(LowerCase(kvp->dbm->Connection->DbType), date);
        // The dataset reads a date in the session's format and writes the kind's date text.
        value = DateTimeToStr(date, gf().FormatSettings);
    }
    Trace(column + "=" + shown);
    x.Submit(column, value, type);
}

bool TImport::CSVToTable(const std::string& DataFile) {
    Show("Importing from " + DataFile + " into " + CSVTableName);
    if (!std::filesystem::exists(DataFile)) {
        Show(DataFile + " not found");
        return false;
    }
    fColumnTypes.clear();
    const std::vector<TColumnMapLine> columns = ParseColumnMap(CSFList, ",");
    try {
        RequireName("table name", CSVTableName);
        for (const TColumnMapLine& line : columns) RequireName("column name", line.FieldName);
    } catch (const Exception& e) {
        LogError("CSVToTable", e.Message());
        Show(e.Message());
        return false;
    }
    const int first = StartLine.empty() ? 0 : StrToInt(StartLine) - 1;
    if (InitTable) kvp->ExecSQL("delete from " + CSVTableName, "", "", false);

    FileType = texttype ? "excel" : "";
    TFormatSettings dates = MachineFormatSettings();
    dates.ShortDateFormat = DateFormat;
    dates.ShortTimeFormat = timeformat;
    std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
    bool result = true;
    TextLineReader file(DataFile);
    for (int i = 0; file.ReadLine(OneLine); ++i) {
        Show("Importing line " + IntToStr(i + 1));
        if (Trim(OneLine).empty() || i < first) continue;
        Trace(OneLine);
        const std::string error = InsertRow(*x, "CSVToTable", [&] {
            x->ClearEdit();
            x->Append(CSVTableName);
            for (const TColumnMapLine& line : columns) SubmitCSVColumn(*x, line, dates);
        });
        if (error.empty()) continue;
        Show(error);
        if (i < pktslist.Count()) pktslist[i] += " Error " + error;
        result = false;
    }
    if (!result) SaveErrorCopy(DataFile, pktslist.Text());
    return result;
}

}  // namespace kv
