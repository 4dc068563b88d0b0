// Loading a job's data file into its staging table, per database kind.
//
//   PostgreSQL: data file ──CsvReader──▶ records checked (field count, UTF-8)
//               ──CopyFeed: CSV with the job's separator + row number──▶ COPY … FROM STDIN
//   Oracle:     control file + batch line written under temp/ ──▶ the loader, which this
//               system does not have: a clear error
//
// The runner sends the rows itself, so the database server needs neither access to the
// runner's files nor the privilege to read files. The file streams through one buffer:
// memory stays flat whatever its size.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/rtl/CsvCopyFeed.h"
#include "platform/rtl/CsvReader.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "runner/uMain.h"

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

std::size_t ItemCount(const std::string& list) { return list.empty() ? 0 : 1 + std::count(list.begin(), list.end(), ','); }

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw EInOutError(errno, "Cannot create file \"" + path + "\": " + std::strerror(errno));
}

}  // namespace

long long TfmMain::LoadWithCopy(const std::string& table, const std::string& L) {
    const char separator = CopySeparator(FldSeperator);
    CsvReader reader(ImportFile, separator);
    std::string line;
    std::uint32_t skipped = 0;
    while (skipped < LinesBeforeData() && reader.ReadLine(line)) ++skipped;
    CopyFeed feed(reader, ItemCount(L), separator);
    const long long rows = Link().CopyFromStdin("COPY " + table + "(" + L + ",kvp_rowno) FROM STDIN DELIMITER " +
                                                    QuotedStr(FldSeperator) + " CSV",
                                                std::ref(feed));
    if (skipped == 0 && feed.Records() == 0) throw Exception("The data file " + reader.FileName() + " is empty");
    return rows;
}

std::string TfmMain::LoaderControlText(const std::string& table, const std::string& L) const {
    const char* const end = "\r\n";
    return "OPTIONS (SKIP=" + std::to_string(LinesBeforeData()) + ")" + end + "LOAD DATA " + end + "INFILE " +
           QuotedStr(ImportFile) + end + "INTO TABLE " + table + end + "FIELDS TERMINATED BY " +
           QuotedStr(FldSeperator) + end + "TRAILING NULLCOLS" + end + "(" + end + L + end + ")" + end;
}

std::string TfmMain::LoaderBatchText(const std::string& controlFile) const {
    // The password stays out of the file: the loader asks for it when the login names none.
    return "sqlldr userid=" + connection->ProjectName + "@" + connection->DbName + " control=" +
           QuotedStr(controlFile) + " log=" + QuotedStr(controlFile + ".log") + "\r\n";
}

void TfmMain::LoadWithOracleLoader(const std::string& table, const std::string& L) {
    // The folder "temp" is the installation's: a missing one fails the job.
    const std::string control = gf().StartPath + "temp/" + table + ".ctl";
    const std::string batch = gf().StartPath + "temp/" + table + ".bat";
    WriteTextFile(control, LoaderControlText(table, L));
    WriteTextFile(batch, LoaderBatchText(control));
    if (!std::filesystem::exists(batch)) throw Exception("SQLLoader batch file is not available.");
    RunHiddenProcess(batch);
}

void TfmMain::RunHiddenProcess(const std::string& commandFile) {
    throw Exception("The Oracle loader (sqlldr) is not available on this system: " + Trim(commandFile) +
                    " was written but not run");
}

}  // namespace kv
