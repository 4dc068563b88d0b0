// The staging step of a job: its data file copied into a staging table that the
// workers read, with the table's select script in the job's row of the upload-jobs table
// (KvDataUploadJobs, or KvImpDataUploadJobs for the import-job runner).
//
//   column names (the file's first line, or MapFields) ──binding, name rule──▶ columns
//                          (a field's text of any length, any other StdColWidth wide)
//   CREATE staging table ──load (uMain_load.cpp)──▶ one row per record, numbered in file order
//                          [with its worker when the load could deal the groups itself]
//   [job procedure ──▶ "p_" table + status columns]
//   [group field ──pr_executescript_thread_new──▶ ThreadOrder 0..n-1 per row (kept when dealt)]
//   every row has a worker ──▶ select script ──▶ upload-jobs row ("inprogress")
//
// Names from the file, the job and the user become part of DDL, so each must pass the
// name rule before any statement is built; values of the job row are checked against
// the widths of the upload-jobs table, so a row that cannot be written fails the job instead
// of letting it end "Success" with nothing imported.
#include <algorithm>

#include "platform/rtl/CsvReader.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "runner/uImportJob.h"

namespace kv {

namespace {

constexpr char kRowNoColumn[] = "kvp_rowno";

const TJobColumn kStatusColumns[] = {{"KVDataImpStatus", "c", 1000},
                                     {"KvDataImpRemarks", "c", 3000},
                                     {"starttime", "c", 25},
                                     {"endtime", "c", 25},
                                     {"ThreadOrder", "c", 3}};

// The names of a list cut at `separator`, each trimmed; the list ends at the first empty name.
std::vector<std::string> NameList(const std::string& text, const std::string& separator) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        const std::string name = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (name.empty()) break;
        names.push_back(name);
        if (end == std::string::npos) break;
        start = end + separator.size();
    }
    return names;
}

std::string Joined(const std::vector<std::string>& items, const std::string& between) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : between) + item;
    return out;
}

std::size_t CharCount(const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Oracle's longest text column, in bytes, as the loader's field of the same length counts them.
constexpr int kOracleLongestText = 4000;

}  // namespace

std::uint32_t TImportJob::LinesBeforeData() const { return MapInFile ? std::max<std::uint32_t>(HeaderRows, 1) : HeaderRows; }

std::string TImportJob::GetTableTimeStamp() const {
    return FormatDateTime("yyyymmddhhnnsszzz", Now(), gf().FormatSettings);
}

std::string TImportJob::GetColumnDefinition(const std::string& name, const std::string& type, int width) const {
    std::string definition;
    if (gf().dbase == "oracle")
        definition = name + (type == "t" ? " NClob" : " Varchar2(" + std::to_string(width) + ")");
    else if (gf().dbase == "postgre")
        definition = name + (type == "t" ? " Text" : " Varchar(" + std::to_string(width) + ")");
    else
        return "";
    if (LowerCase(name) == "kvdataimpstatus") definition += " DEFAULT ('To be uploaded')";
    if (LowerCase(name) == "threadorder") definition += " DEFAULT ('-1')";
    return definition;
}

std::string TImportJob::GetLoaderColumnDefinition(const std::string& name, const std::string& type, int width) {
    return name + (type == "t" ? " CHAR(4000)" : " CHAR(" + std::to_string(width) + ")");
}

std::vector<std::string> TImportJob::FileColumnNames() {
    CsvReader reader(ImportFile, ',');
    std::string line;
    if (!reader.ReadLine(line)) throw Exception("The data file " + reader.FileName() + " is empty");
    std::vector<std::string> names = NameList(line, FldSeperator);
    if (names.empty()) throw Exception("The first line of " + reader.FileName() + " names no columns");
    return names;
}

void TImportJob::StagingColumns(const std::vector<std::string>& names, std::string& C, std::string& D,
                             std::string& L) {
    const bool oracle = gf().dbase == "oracle";
    TGetStructure source = StructureSource;
    if (!source)
        source = [this](const std::string& name, const std::string& caption, const std::string& purpose) {
            return Store().GetStructure("tstructs", name, caption, purpose);
        };
    TStructDef sd(TStructSession{gf(), source, {}, connection}, Transid, "", "");
    for (const std::string& name : names) {
        if (MapInFile && !ForKvImportFunc) Trace("Fieldname = " + name);
        const pFld field = sd.GetField(name);
        if (MapInFile && !ForKvImportFunc)
            Trace(field ? "Getting colwidth from tstruct" : "Setting setcolwidth for Fieldname = " + name);
        std::string column = name, type = "c";
        int width = static_cast<int>(StdColWidth);
        if (BindToTstruct || field) {
            if (!field) throw Exception("Field " + name + " not found.");
            column = field->FieldName;
            // A field's column takes a value of any length: one too long for the field then
            // meets its row's checks and costs that transaction alone, where a column of the
            // field's width would have the server refuse the whole file for it.
            type = oracle && field->DataType != "t" ? "c" : "t";
            width = kOracleLongestText;
        }
        RequireName("column name", column);
        C += (C.empty() ? "" : ",") + (MapInFile ? column : name);
        D += (D.empty() ? "" : " , ") + GetColumnDefinition(column, type, width);
        L += (L.empty() ? "" : ",") + (oracle ? GetLoaderColumnDefinition(column, type, width) : column);
    }
}

void TImportJob::UpdateBackgroundAction() {
    Trace("UpdateBackgroundAction starts");
    Select_Script.clear();
    TempTableName.clear();
    fUploadRowTable.clear();
    fRowNumbered = false;
    fRowsDealt = false;
    const bool oracle = gf().dbase == "oracle";
    try {
        std::vector<std::string> names;
        if (MapInFile) {
            Trace("Loading date from file to stinglist");
            names = FileColumnNames();
        } else {
            names = NameList(MapFields, ",");
            if (names.empty())
                throw Exception("The import definition names no columns: it has no MapFields and does not take the "
                                "names from the file's first line");
        }
        std::string D, L;
        StagingColumns(names, Select_Script, D, L);
        if (ProcName.empty())
            for (const TJobColumn& s : kStatusColumns) D += "," + GetColumnDefinition(s.name, s.type, s.width);
        // Each row keeps its place in the file, so the select script can read the
        // rows of a transaction in file order.
        if (!oracle) D += std::string(",") + kRowNoColumn + " bigint";
        Trace("Create script = " + D);
        TempTableName = CreateTempTableAndUploadDataFromCSV(D, L);
        if (!Select_Script.empty()) {
            // The place in the file is the row number itself: numbering the rows again would cost
            // every worker one more sort of all its rows before its first row arrives.
            const std::string numbering = oracle          ? "select rownum as kvp_impsno,"
                                          : fRowNumbered ? std::string("select ") + kRowNoColumn + " as kvp_impsno,"
                                                         : "select row_number()over() as kvp_impsno,";
            Select_Script = numbering + Select_Script + " from " + TempTableName;
        }
        UpdateIntoKVEJobs(TempTableName, Select_Script);
    } catch (const Exception& e) {
        StepError("\\uMain\\UpdateBackgroundAction -", e.Message());
        Trace(" Error while updating UpdateBackgroundAction : " + e.Message());
        throw;
    }
}

std::string TImportJob::CreateTempTableAndUploadDataFromCSV(const std::string& D, const std::string& L) {
    try {
        const std::string name = Transid + gf().username + GetTableTimeStamp();
        RequireName("staging table name", ProcName.empty() ? name : "p_" + name);
        TempTableName = name;
        Trace(" Creating tempory table " + name);
        if (gf().dbase == "oracle") {
            ExecSQL("Create table " + name + "(" + D + ")");
            LoadWithOracleLoader(name, L);
        } else {
            const long long rows = LoadWithCopy(name, D, L);
            fRowNumbered = true;
            Trace("Loaded " + std::to_string(rows) + " rows into " + name);
        }
        if (!ProcName.empty()) {
            UpdateIntoKVEJobs(TempTableName, "");
            CallStoredProc();
        }
        // The group and primary fields reach the workers' row queries unquoted: each must be
        // a column the workers read, from the file or from the table a job procedure made.
        const std::vector<std::string> staged = NameList(Select_Script, ",");
        RequireStagedColumn("group field", GroupFld, staged);
        RequireStagedColumn("primary field", PrimaryFld, staged);
        if (!GroupFld.empty() && ThreadCount > 0) {
            TXDS x("xds", connection, &gf());
            x.StoredProcExec("pr_executescript_thread_new",
                             TempTableName + "~ThreadOrder~" + GroupFld + "~" + std::to_string(ThreadCount), "");
        }
        if (!(fRowsDealt && DealtRowsKept())) CheckThreadOrder();
        return TempTableName;
    } catch (const Exception& e) {
        StepError("\\uMain\\CreateTempTableAndUploadDataFromCSV -", e.Message());
        Trace(" Error while executing CreateTempTableAndUploadDataFromCSV : " + e.Message());
        throw Exception("Error in creating tempory table :" + e.Message());
    }
}

bool TImportJob::DealtRowsKept() {
    // Only our numbering routine answers the load's mark so: a routine of the project's
    // may have numbered the rows anew, and then they are checked.
    const std::string comment =
        NewQuery("select obj_description(" + QuotedStr(TempTableName) + "::regclass, 'pg_class') as c")
            ->fieldbyname("c")
            ->value;
    return comment == DealtMark(ThreadCount) + ", kept";
}

void TImportJob::CheckThreadOrder() {
    // A row whose number no worker asks for would never be posted, and the job would
    // still end "Success".
    std::vector<std::string> workers;
    for (std::int32_t n = 0; n < ThreadCount; ++n) workers.push_back(QuotedStr(std::to_string(n)));
    const std::string unassigned =
        NewQuery("select count(*) as n from " + TempTableName + " where ThreadOrder is null or ThreadOrder not in (" +
                 Joined(workers, ",") + ")")
            ->fieldbyname("n")
            ->value;
    if (StrToInt64(unassigned) == 0) return;
    throw Exception(unassigned + " staged rows of " + TempTableName + " have no worker: their ThreadOrder is null or " +
                    "outside 0 to " + std::to_string(ThreadCount - 1) +
                    (GroupFld.empty() ? " (without a group field only the job's procedure can number the rows)" : ""));
}

std::vector<std::string> TImportJob::TableColumns(const std::string& table) {
    const auto result = Link().Query("select * from " + table + " where 1=2");
    std::vector<std::string> names;
    for (const db::Column& column : result->columns) names.push_back(column.name);
    return names;
}

std::string TImportJob::GetTableColumnList(const std::string& table) {
    // The row number is the staging's own bookkeeping, not a column of the data.
    std::vector<std::string> names = TableColumns(table);
    std::erase_if(names, [](const std::string& n) { return SameText(n, kRowNoColumn); });
    return Joined(names, ",");
}

void TImportJob::CallStoredProc() {
    const std::string made = "p_" + TempTableName;
    try {
        TXDS x("xds", connection, &gf());
        x.StoredProcExec(ProcName, TempTableName + "~" + made, "");
    } catch (const Exception& e) {
        StepError("\\uMain\\CallStoredProc -", e.Message());
        throw;
    }
    TempTableName = made;
    const std::vector<std::string> columns = TableColumns(TempTableName);
    fRowNumbered = std::any_of(columns.begin(), columns.end(), [](const std::string& n) { return SameText(n, kRowNoColumn); });
    Select_Script = GetTableColumnList(TempTableName);
    AddStatusColumns();
}

void TImportJob::AddStatusColumns() {
    // A procedure may make some of the columns itself (to number the rows, say): those stay as they are.
    AddMissingColumns(TempTableName, kStatusColumns);
}

void TImportJob::AddMissingColumns(const std::string& table, std::span<const TJobColumn> columns) {
    auto has = [](const std::vector<std::string>& names, const char* name) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
    };
    const std::vector<std::string> present = TableColumns(table);
    for (const TJobColumn& c : columns) {
        if (has(present, c.name)) continue;
        Store().CreateField(table, c.name, c.type, c.width, 0);
        // Added meanwhile by another run: only a column still missing fails.
        if (!Store().ErrorStr.empty() && !has(TableColumns(table), c.name)) throw Exception(Store().ErrorStr);
    }
}

void TImportJob::CheckFitsUploadJobs(const std::vector<std::pair<std::string, std::string>>& values) {
    // A table made by an older runner may be narrower than the values of this job:
    // say which value does not fit rather than the server's bare complaint.
    const auto result = Link().Query("select * from " + Tables.UploadJobs + " where 1=2");
    for (const auto& [column, value] : values) {
        const int at = result->ColumnIndex(column);
        if (at < 0) continue;
        const int width = result->columns[at].size;
        if (width <= 0 || CharCount(value) <= static_cast<std::size_t>(width)) continue;
        throw Exception("The " + column + " \"" + (value.size() > 80 ? value.substr(0, 80) + "..." : value) + "\" (" +
                        std::to_string(CharCount(value)) + " characters) does not fit column " + column +
                        " of " + Tables.UploadJobs + ", which holds " + std::to_string(width) +
                        (column == "temptablename" ? ": widen the column to 63 characters" : ""));
    }
}

void TImportJob::RetireEarlierUploadRows(const std::string& ofThisStaging) {
    // The workers post every row of the job still in progress. One left so by an earlier run
    // of the job that never ended (its staging table has another name) would post that run's
    // rows again beside this one's.
    ExecSQL("update " + Tables.UploadJobs + " set status = 'Failed', remarks = " +
            QuotedStr("Left in progress by an earlier run of the job") + " where jobid = " + QuotedStr(ImpJobId) +
            " and status = 'inprogress' and not (" + ofThisStaging + ")");
}

void TImportJob::UpdateIntoKVEJobs(const std::string& table, const std::string& script) {
    try {
        TXDS Qxds("Qxds", connection, &gf());
        if (gf().dbase == "oracle") Qxds.Setbuffered(true);
        const std::string now = DateTimeToStr(Manager().GetServerDateTime(), gf().FormatSettings);
        const std::vector<std::pair<std::string, std::string>> values = {
            {"jobid", ImpJobId},        {"Ttransid", Transid},          {"actname", ActName},
            {"temptablename", table},   {"primaryfield", PrimaryFld},   {"groupfield", GroupFld},
            {"selectscript", script},   {"username", gf().username}};
        CheckFitsUploadJobs(values);
        for (const auto& [column, value] : values) Qxds.Submit(column, value, "c");
        Qxds.Submit("createdon", now, "d");
        // Keyed by the job and its table: the imports of one script share the script's job id,
        // and each keeps its own row. A job procedure's table replaces the staging table's row.
        const std::string staged = !ProcName.empty() && table.rfind("p_", 0) == 0 ? table.substr(2) : table;
        const std::string ofThisStaging = "jobid = " + QuotedStr(ImpJobId) + " and temptablename in (" +
                                          QuotedStr(staged) + "," + QuotedStr(table) + ")";
        RetireEarlierUploadRows(ofThisStaging);
        Qxds.AddOrEdit(Tables.UploadJobs, ofThisStaging);
        fUploadRowTable = table;
        UpdateKVEJobsStatus(ImpJobId, "inprogress", "To be imported");
    } catch (const Exception& e) {
        // Without this row the workers find nothing to post: the job must fail here.
        Trace(" Error while updating UpdateIntoKVEJobs : " + e.Message());
        StepError("\\uMain\\UpdateIntoKVEJobs -", e.Message());
        throw Exception("The job's row of " + Tables.UploadJobs + " was not written: " + e.Message());
    }
}

void TImportJob::DropTempTable() {
    if (TempTableName.empty()) return;
    // A job ended from its stored shares drops the staging table of the run that stored the
    // last of them, unless that run got to drop it.
    if (fEveryShareStored && !JobTableFound(TempTableName)) return;
    Trace("Droping tempory table " + TempTableName);
    try {
        ExecSQL("drop table " + TempTableName);
        if (TempTableName.rfind("p_", 0) == 0) ExecSQL("drop table " + TempTableName.substr(2));
    } catch (const Exception& e) {
        Trace(" Error while droping temporary table" + TempTableName + " : " + e.Message());
        StepError("\\uMain\\DropTempTable -", TempTableName + " " + e.Message());
    }
}

}  // namespace kv
