// Loading a job's data file into its staging table, per database kind.
//
//   PostgreSQL: [rows dealt by a group field: a first pass ──TGroupScan: group values, checks──▶
//                TGroupQueue──▶ TGroupDeal (reading and dealing at once)──▶ worker per group value]
//               data file ──CsvReader──▶ records checked (field count, UTF-8)
//               ──CopyFeed: CSV with the job's separator + row number [+ worker]──▶ COPY … FROM STDIN
//               [a large file of dealt rows: the first pass marks where parts of it begin, and
//                each part goes through a reader, a feed and a COPY of its own, over a
//                connection of its own (borrowed from the workers' stock and given back
//                after), all at once, into a partition of its own that holds a partition
//                for each worker's rows]
//   Oracle:     control file + batch line written under temp/ ──▶ the loader, which this
//               system does not have: a clear error
//
// The runner sends the rows itself, so the database server needs neither access to the
// runner's files nor the privilege to read files. The server reads one COPY on one core,
// so parts sent at once over several connections load a large file sooner; each row
// carries its number in the file, so the parts can arrive in any order. The file streams through one buffer
// and the group values beyond a budget are sorted in a temporary file: memory stays flat
// whatever the file's size.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/rtl/CsvCopyFeed.h"
#include "platform/rtl/CsvReader.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "runner/uGroupDeal.h"
#include "runner/uGroupQueue.h"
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

// The first pass's reading: every record's group value to `queue`, and where each of
// `wanted` parts of about equal size begins (at a record, so each part stands alone).
// Stops early when the dealing stopped.
std::vector<TLoadPart> ScanGroups(TGroupScan& scan, std::size_t columns, std::size_t group, TGroupQueue& queue,
                                  std::uint64_t fileSize, std::size_t wanted) {
    std::vector<TLoadPart> parts;
    long long records = 0;
    for (TGroupScan::Value value; scan.Next(columns, group, value);) {
        if (parts.size() < wanted && scan.RecordOffset() >= parts.size() * fileSize / wanted)
            parts.push_back({scan.RecordOffset(), scan.RecordLine(), records + 1});
        ++records;
        if (!queue.Put({value.text, value.quoted})) return parts;
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i].count = (i + 1 < parts.size() ? parts[i + 1].first : records + 1) - parts[i].first;
    return parts;
}

// The first pass: the records read by a thread of their own while this one deals their
// group values to `deal`, which takes about as long. A bad file raises what one thread
// doing both would: a failure to deal a value read before the bad record, else the record's.
std::vector<TLoadPart> DealGroups(TGroupScan& scan, std::size_t columns, std::size_t group, TGroupDeal& deal,
                                  std::uint64_t fileSize, std::size_t wanted) {
    TGroupQueue queue;
    std::vector<TLoadPart> parts;
    std::jthread reading([&] {
        try {
            parts = ScanGroups(scan, columns, group, queue, fileSize, wanted);
            queue.Close();
        } catch (...) {
            queue.Close(std::current_exception());
        }
    });
    try {
        queue.Drain([&](const TGroupValue& value) { deal.Add(value); });
    } catch (...) {
        queue.Stop();
        throw;
    }
    reading.join();
    return parts;
}

// What every part's load reads: the file, its form and the dealt group values.
struct TPartSource {
    std::string file;
    char separator;
    std::size_t columns, group;
    const TGroupDeal* deal;
};

// COPY's failure with the place its context names after the server's message: the
// primary message alone names no line, and one value of a large file fails the whole
// job. The context ("COPY <table>, line <n>, column <c>: ...") is given from its line on,
// counted in the whole data: a part's COPY counts its lines from the part's first record
// `first`, and into a table of its own, so the failure reads the same however the file
// was cut.
db::Error WithCopyPlace(const db::Error& e, long long first) {
    std::string place = e.Context();
    if (place.empty()) return e;
    place.resize(std::min(place.find('\n'), place.size()));
    static const std::string kLine = ", line ";
    const std::size_t line = place.find(kLine);
    if (place.rfind("COPY ", 0) == 0 && line != std::string::npos) {
        const std::size_t digits = line + kLine.size();
        std::size_t after = digits;
        while (after < place.size() && std::isdigit(static_cast<unsigned char>(place[after]))) ++after;
        if (after > digits && after - digits < 18)
            place = "line " + std::to_string(std::stoll(place.substr(digits, after - digits)) + first - 1) +
                    place.substr(after);
    }
    return db::Error(e.Message() + " (" + place + ")", e.SqlState(), e.Code(), e.Context());
}

long long CopyWithPlace(db::Connection& link, const std::string& copy, CopyFeed& feed, long long first) {
    try {
        return link.CopyFromStdin(copy, std::ref(feed));
    } catch (const db::Error& e) {
        throw WithCopyPlace(e, first);
    }
}

long long LoadPart(db::Connection& link, const TPartPartition& partition, const std::string& copy, const TLoadPart& part,
                   const TPartSource& source) {
    if (!partition.workers.empty()) link.Execute(partition.workers);
    CsvReader reader(source.file, source.separator);
    reader.Seek(part.offset, part.line);
    TGroupDeal::Reader dealt(*source.deal);
    CopyFeed feed(reader, source.columns, source.separator,
                  [&](const std::vector<CsvField>& fields) { return dealt.WorkerOf(fields[source.group]); });
    feed.Part(part.first, part.count);
    return CopyWithPlace(link, copy, feed, part.first);
}

// The search path of `link`, which the connections beside it take.
std::string SearchPath(db::Connection& link) {
    return link.Query("select current_setting('search_path')")->rows.at(0).at(0).value_or("");
}

// Connections to the database of `link`, with its search path `path`, so that an
// unqualified table name means the same table on each: borrowed from the workers' stock
// `stock` (none: no stock) as far as it has them, the rest logged in.
std::vector<std::unique_ptr<db::Connection>> OpenBeside(const db::Connection& link, db::ConnectionStock* stock,
                                                        const std::string& path, std::size_t count) {
    db::Params params;
    params.Set("path", db::Value::Text(path));
    std::vector<std::unique_ptr<db::Connection>> links;
    if (stock) links = stock->Borrow(count);
    while (links.size() < count) links.push_back(link.OpenAnother());
    for (const auto& beside : links) beside->Query("select set_config('search_path', :path, false)", params);
    return links;
}

// The connections of a load that is over back to the workers' stock `stock` (none: closed).
void GiveBack(db::ConnectionStock* stock, std::vector<std::unique_ptr<db::Connection>>& links, std::size_t from) {
    for (std::size_t n = from; stock && n < links.size(); ++n) stock->Give(std::move(links[n]));
    links.resize(std::min(from, links.size()));
}

// Loads the parts at once into their partitions `partitions`, each by its COPY statement
// of `copies`, the first over `link` and each other over its connection `beside`. Should
// any part fail, the table is emptied, as a failed COPY of the whole file leaves it, and
// the failure of the part nearest the file's start is raised: the one a load from the
// start would have met first.
long long LoadParts(db::Connection& link, const std::vector<std::unique_ptr<db::Connection>>& beside,
                    const std::string& table, const std::vector<TPartPartition>& partitions,
                    const std::vector<std::string>& copies, const std::vector<TLoadPart>& parts,
                    const TPartSource& source) {
    std::vector<long long> rows(parts.size(), 0);
    std::vector<std::exception_ptr> failures(parts.size());
    const auto load = [&](std::size_t n, db::Connection& on) {
        try {
            rows[n] = LoadPart(on, partitions[n], copies[n], parts[n], source);
        } catch (...) {
            failures[n] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t n = 1; n < parts.size(); ++n) threads.emplace_back(load, n, std::ref(*beside[n - 1]));
        load(0, link);
    }
    for (const std::exception_ptr& failure : failures) {
        if (!failure) continue;
        link.Execute("truncate table " + table);
        std::rethrow_exception(failure);
    }
    long long total = 0;
    for (long long n : rows) total += n;
    return total;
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

std::size_t TImportJob::DefaultLoadStreams() {
    // Three cores of four: the server's side of a stream costs about three times the
    // runner's (reading the file and writing the CSV), so the streams' runner threads
    // take about the fourth left.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() * 3 / 4, 1, 8);
}

bool TImportJob::PartitionsByWorker() const {
    // Each partition costs its making and its drop: beyond a few workers the scans it
    // spares cost less.
    return ThreadCount > 1 && ThreadCount <= kMostWorkerPartitions;
}

std::size_t TImportJob::LoadPartsFor(const std::string& table, std::uint64_t bytes) {
    // The parts reach the table over connections of their own, which see it only once
    // it is committed; each part's partition, and each worker's within it, is named after
    // the table.
    const std::size_t most = std::max<std::size_t>(LoadStreams, 1);
    const std::string longest =
        table + "_" + std::to_string(most) + (PartitionsByWorker() ? "_" + std::to_string(ThreadCount) : "");
    if (Link().InTransaction() || LoadPartBytes == 0 || longest.size() > 63) return 1;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(bytes / LoadPartBytes, 1, most));
}

long long TImportJob::LoadWithCopy(const std::string& table, const std::string& D, const std::string& L) {
    const char separator = CopySeparator(FldSeperator);
    const std::vector<std::string> columns = Items(L);
    const int group = DealtColumn(columns);
    TGroupDeal deal(Link(), GroupDealMemory);
    std::vector<TLoadPart> parts;
    std::vector<std::unique_ptr<db::Connection>> beside;
    if (group >= 0) {
        // Every row is written once, with its worker: the rows need not be rewritten
        // after the load, which would cost more than loading them.
        TGroupScan scan(ImportFile, separator);
        std::error_code unknown;
        const std::uint64_t bytes = std::filesystem::file_size(ImportFile, unknown);
        const std::size_t wanted = unknown ? 1 : LoadPartsFor(table, bytes);
        // Logging in takes a while: the connections of the other parts open while the
        // first pass reads the file.
        std::future<std::vector<std::unique_ptr<db::Connection>>> opening;
        if (wanted > 1)
            opening = std::async(std::launch::async, OpenBeside, std::cref(Link()), fWorkerLinks.get(), SearchPath(Link()),
                                 wanted - 1);
        std::uint32_t lines = 0;
        while (lines < LinesBeforeData() && scan.SkipLine()) ++lines;
        parts = DealGroups(scan, columns.size(), static_cast<std::size_t>(group), deal, bytes, wanted);
        deal.Rank(ThreadCount);
        Trace("Dealt " + std::to_string(deal.Groups()) + " groups of " + GroupFld + " to " +
              std::to_string(ThreadCount) + " workers" + (deal.Spilled() ? ", sorted through a temporary file" : ""));
        if (opening.valid()) {
            try {
                beside = opening.get();
            } catch (const Exception& e) {
                // The server may take no more connections: one part still loads the file.
                Trace("Loading in one part: " + e.Message());
            }
        }
        // A file of fewer records than parts wanted has fewer parts.
        if (parts.size() <= beside.size()) GiveBack(fWorkerLinks.get(), beside, parts.size() > 1 ? parts.size() - 1 : 0);
    }
    const auto copyInto = [&](const std::string& target) {
        return "COPY " + target + "(" + L + ",kvp_rowno" + (group >= 0 ? ",ThreadOrder" : "") +
               ") FROM STDIN DELIMITER " + QuotedStr(FldSeperator) + " CSV";
    };
    long long rows = 0;
    if (!beside.empty()) {
        const std::vector<TPartPartition> partitions = CreatePartitionedTable(table, D, parts);
        std::vector<std::string> copies;
        for (const TPartPartition& partition : partitions) copies.push_back(copyInto(partition.name));
        rows = LoadParts(Link(), beside, table, partitions, copies, parts,
                         {ImportFile, separator, columns.size(), static_cast<std::size_t>(group), &deal});
        GiveBack(fWorkerLinks.get(), beside, 0);
        Trace("Loaded in " + std::to_string(parts.size()) + " parts at once");
    } else {
        // The table lives for one job, and a job cut short is staged again on its next
        // run: PostgreSQL need not log its rows (nor those of the partitions above).
        ExecSQL(std::string(gf().dbase == "postgre" ? "Create unlogged table " : "Create table ") + table + "(" + D + ")");
        std::uint32_t skipped = 0;
        const auto reader = OpenDataRecords(separator, skipped);
        TGroupDeal::Reader dealt(deal);
        CopyFeed::ValueFn worker;
        if (group >= 0) worker = [&](const std::vector<CsvField>& fields) { return dealt.WorkerOf(fields[group]); };
        CopyFeed feed(*reader, columns.size(), separator, worker);
        rows = CopyWithPlace(Link(), copyInto(table), feed, 1);
        if (skipped == 0 && feed.Records() == 0) throw Exception("The data file " + reader->FileName() + " is empty");
    }
    // Tells the thread-numbering procedure that the rows already carry its numbers.
    if (group >= 0) ExecSQL("comment on table " + table + " is " + QuotedStr(DealtMark(ThreadCount)));
    fRowsDealt = group >= 0;
    return rows;
}

std::vector<TPartPartition> TImportJob::CreatePartitionedTable(const std::string& table, const std::string& D,
                                                             const std::vector<TLoadPart>& parts) {
    // Parts loaded at once into one table wait for each other to extend it; each part
    // has a partition of its own instead, by its rows' numbers in the file. Readers, the
    // thread numbering and the drop at the job's end see one table. Each worker reads its
    // own rows only: within a part, a partition for each worker's rows spares every worker
    // a scan of all the others' (rows of no worker yet, as a job's own numbering may leave
    // them for a while, stand in the part's default partition).
    //
    // The table and its parts' partitions are made here in one text: a round trip and a
    // commit for all of them instead of one for each. Each making locks the table it is a
    // partition of, so the many partitions within the parts, each locking its own part's
    // only, are made by the parts' connections at once.
    const bool byWorker = PartitionsByWorker();
    std::string ddl = "Create table " + table + "(" + D + ") partition by range (kvp_rowno)";
    std::vector<TPartPartition> partitions;
    for (std::size_t n = 0; n < parts.size(); ++n) {
        TPartPartition& part = partitions.emplace_back();
        part.name = table + "_" + std::to_string(n + 1);
        const std::string from = n == 0 ? "minvalue" : std::to_string(parts[n].first);
        const std::string to = n + 1 == parts.size() ? "maxvalue" : std::to_string(parts[n + 1].first);
        const std::string bounds = " partition of " + table + " for values from (" + from + ") to (" + to + ")";
        if (!byWorker) {
            ddl += ";\nCreate unlogged table " + part.name + bounds;
            continue;
        }
        ddl += ";\nCreate table " + part.name + bounds + " partition by list (ThreadOrder)";
        for (std::int32_t worker = 0; worker < ThreadCount; ++worker)
            part.workers += "Create unlogged table " + part.name + "_" + std::to_string(worker) + " partition of " +
                            part.name + " for values in ('" + std::to_string(worker) + "');\n";
        part.workers += "Create unlogged table " + part.name + "_d partition of " + part.name + " default";
    }
    Trace(ddl);
    Link().Execute(ddl);
    for (const TPartPartition& part : partitions)
        if (!part.workers.empty()) Trace(part.workers);
    return partitions;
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
