// Loading a job's data file into its staging table, per database kind.
//
//   PostgreSQL: [rows dealt by a group field: a first pass ──TGroupScan: group values, checks──▶
//                TGroupDeal──▶ worker per group value]
//               data file ──CsvReader──▶ records checked (field count, UTF-8)
//               ──CopyFeed: CSV with the job's separator + row number [+ worker]──▶ COPY … FROM STDIN
//   Oracle:     control file + batch line written under temp/ ──▶ the loader, which this
//               system does not have: a clear error
//
// The runner sends the rows itself, so the database server needs neither access to the
// runner's files nor the privilege to read files. The file streams through one buffer
// and the group values beyond a budget are sorted in a temporary file: memory stays flat
// whatever the file's size.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/rtl/CsvCopyFeed.h"
#include "platform/rtl/CsvReader.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "runner/uGroupDeal.h"
#include "runner/uGroupScan.h"
#include "runner/uImportJob.h"

namespace kv {

namespace {

// COPY takes one single-byte delimiter, which must differ from the quote and the line ends.
char CopySeparator(const std::string& separator) {
    if (separator.size() != 1 || static_cast<unsigned char>(separator[0]) >= 0x80)
        throw Exception("The field separator \"" + separator +
                        "\" is not a single character: PostgreSQL loads files with a one-character separator only");
    if (separator == "\"" || separator == "\r" || separator == "\n")
        throw Exception("The field separator \"" + separator + "\" cannot separate fields: it is a quote or a line end");
    return separator[0];
}

// The names of the load list (names that passed the name rule, "," between).
std::vector<std::string> Items(const std::string& list) {
    TStringList names;
    names.StrictDelimiter = true;
    names.SetDelimitedText(list);
    return names.Items();
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw EInOutError(errno, "Cannot create file \"" + path + "\": " + std::strerror(errno));
}

}  // namespace

std::unique_ptr<CsvReader> TImportJob::OpenDataRecords(char separator, std::uint32_t& skipped) const {
    auto reader = std::make_unique<CsvReader>(ImportFile, separator);
    std::string line;
    skipped = 0;
    while (skipped < LinesBeforeData() && reader->ReadLine(line)) ++skipped;
    return reader;
}

int TImportJob::DealtColumn(const std::vector<std::string>& columns) const {
    // A job procedure makes the table the workers read, so only its rows can be numbered;
    // a job whose group or primary field is no column fails before any row is numbered.
    if (!ProcName.empty() || GroupFld.empty() || ThreadCount <= 0) return -1;
    const auto place = [&](const std::string& name) {
        return std::find_if(columns.begin(), columns.end(), [&](const std::string& c) { return SameText(c, name); });
    };
    const auto at = place(GroupFld);
    if (at == columns.end() || (!PrimaryFld.empty() && place(PrimaryFld) == columns.end())) return -1;
    return static_cast<int>(at - columns.begin());
}

long long TImportJob::LoadWithCopy(const std::string& table, const std::string& L) {
    const char separator = CopySeparator(FldSeperator);
    const std::vector<std::string> columns = Items(L);
    const int group = DealtColumn(columns);
    std::uint32_t skipped = 0;
    TGroupDeal deal(Link(), GroupDealMemory);
    if (group >= 0) {
        // Every row is written once, with its worker: the rows need not be rewritten
        // after the load, which would cost more than loading them.
        TGroupScan scan(ImportFile, separator);
        std::uint32_t lines = 0;
        while (lines < LinesBeforeData() && scan.SkipLine()) ++lines;
        for (TGroupScan::Value value; scan.Next(columns.size(), static_cast<std::size_t>(group), value);)
            deal.Add({value.text, value.quoted});
        deal.Rank(ThreadCount);
        Trace("Dealt " + std::to_string(deal.Groups()) + " groups of " + GroupFld + " to " +
              std::to_string(ThreadCount) + " workers" + (deal.Spilled() ? ", sorted through a temporary file" : ""));
    }
    const auto reader = OpenDataRecords(separator, skipped);
    CopyFeed::ValueFn worker;
    if (group >= 0) worker = [&](const std::vector<CsvField>& fields) { return deal.WorkerOf(fields[group]); };
    CopyFeed feed(*reader, columns.size(), separator, worker);
    const long long rows = Link().CopyFromStdin("COPY " + table + "(" + L + ",kvp_rowno" +
                                                    (group >= 0 ? ",ThreadOrder" : "") + ") FROM STDIN DELIMITER " +
                                                    QuotedStr(FldSeperator) + " CSV",
                                                std::ref(feed));
    if (skipped == 0 && feed.Records() == 0) throw Exception("The data file " + reader->FileName() + " is empty");
    // Tells the thread-numbering procedure that the rows already carry its numbers.
    if (group >= 0) ExecSQL("comment on table " + table + " is " + QuotedStr(DealtMark(ThreadCount)));
    fRowsDealt = group >= 0;
    return rows;
}

std::string TImportJob::DealtMark(std::int32_t workers) const {
    return "threadorder dealt by " + LowerCase(GroupFld) + " to " + std::to_string(workers) + " workers";
}

std::string TImportJob::LoaderControlText(const std::string& table, const std::string& L) const {
    const char* const end = "\r\n";
    return "OPTIONS (SKIP=" + std::to_string(LinesBeforeData()) + ")" + end + "LOAD DATA " + end + "INFILE " +
           QuotedStr(ImportFile) + end + "INTO TABLE " + table + end + "FIELDS TERMINATED BY " +
           QuotedStr(FldSeperator) + end + "TRAILING NULLCOLS" + end + "(" + end + L + end + ")" + end;
}

std::string TImportJob::LoaderBatchText(const std::string& controlFile) const {
    // The password stays out of the file: the loader asks for it when the login names none.
    return "sqlldr userid=" + connection->ProjectName + "@" + connection->DbName + " control=" +
           QuotedStr(controlFile) + " log=" + QuotedStr(controlFile + ".log") + "\r\n";
}

void TImportJob::LoadWithOracleLoader(const std::string& table, const std::string& L) {
    // The folder "temp" is the installation's: a missing one fails the job.
    // A script's session may name its start folder without the separator.
    const std::string temp = WithTrailingSlash(gf().StartPath) + "temp/";
    const std::string control = temp + table + ".ctl";
    const std::string batch = temp + table + ".bat";
    WriteTextFile(control, LoaderControlText(table, L));
    WriteTextFile(batch, LoaderBatchText(control));
    if (!std::filesystem::exists(batch)) throw Exception("SQLLoader batch file is not available.");
    RunHiddenProcess(batch);
}

void TImportJob::RunHiddenProcess(const std::string& commandFile) {
    throw Exception("The Oracle loader (sqlldr) is not available on this system: " + Trim(commandFile) +
                    " was written but not run");
}

}  // namespace kv
