// A large .xlsx workbook saved as CSV, the step a workbook job adds before its CSV is
// staged, beside reading that CSV record by record as the staging does. Each runs in a
// child process of its own, so a peak is that step's alone (the generator's pages and
// the other step's are not in it).
//
//   KV_WORKBOOK_BENCH_ROWS=100000 build/workbook_bench     (default: 100,000 lines)
//
// The conversion must stay within twice the CSV's peak memory (ratio_peak <= 2) and flat
// as the workbook grows: compare xlsx_peak_MB of two sizes.
//
// An .xls whose every column is a formula beside the same sheet of plain values, both
// made by the office suite from a generated CSV (an .xls holds at most 65,536 rows, so at
// most 65,000 lines; the suite computes the formulas and keeps their results): saving the
// formulas' sheet as CSV must stay within a quarter of the plain sheet's time per line and
// peak memory (formula_ratio_time, formula_ratio_peak <= 1.25), and give the same CSV.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/office/OfficeConvert.h"
#include "platform/office/WorkbookCsv.h"
#include "platform/os/Process.h"
#include "platform/os/ZipArchive.h"
#include "platform/rtl/CsvReader.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

// The peak resident memory of `work` run in a child process, in MB; its time in `seconds`.
double ChildPeakMB(const std::function<void()>& work, double& seconds) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return usage.ru_maxrss / 1024.0;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

// Orders as a spreadsheet program writes them: texts in the shared strings, numbers and
// dates in the cells, one row of column names.
void WriteWorkbook(const std::string& path, long long rows) {
    const std::string folder = path + ".parts";
    fs::create_directories(folder);
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<std::string> strings{"OrderNo", "Customer", "Item", "Qty", "Price", "Ordered on", "Notes",
                                     "plain note", "a note, with a comma and a \"quote\""};
    const std::size_t customers = strings.size(), items = customers + 977, orders = items + 4099;
    for (int i = 0; i < 977; ++i) strings.push_back("Customer " + std::to_string(i));
    for (int i = 0; i < 4099; ++i) strings.push_back("ITEM-" + std::to_string(i));
    {
        std::ofstream sheet(folder + "/sheet", std::ios::binary);
        sheet << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet " << ns
              << "><dimension ref=\"A1:G" << rows << "\"/><sheetData><row r=\"1\">";
        for (int c = 0; c < 7; ++c)
            sheet << "<c r=\"" << static_cast<char>('A' + c) << "1\" t=\"s\"><v>" << c << "</v></c>";
        sheet << "</row>";
        for (long long n = 0; n + 1 < rows; ++n) {
            const std::string r = std::to_string(n + 2);
            if (n % 5 == 0) strings.push_back("SO" + std::to_string(n / 5));
            sheet << "<row r=\"" << r << "\"><c r=\"A" << r << "\" t=\"s\"><v>" << orders + n / 5 << "</v></c><c r=\"B"
                  << r << "\" t=\"s\"><v>" << customers + n % 977 << "</v></c><c r=\"C" << r << "\" t=\"s\"><v>"
                  << items + n % 4099 << "</v></c><c r=\"D" << r << "\"><v>" << n % 50 + 1 << "</v></c><c r=\"E" << r
                  << "\"><v>" << (n % 1000) / 8.0 << "</v></c><c r=\"F" << r << "\" s=\"1\"><v>" << 45000 + n % 700
                  << "</v></c><c r=\"G" << r << "\" t=\"s\"><v>" << (n % 7 == 0 ? 8 : 7) << "</v></c></row>";
        }
        sheet << "</sheetData></worksheet>";
    }
    {
        std::ofstream shared(folder + "/strings", std::ios::binary);
        shared << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " << ns << " uniqueCount=\"" << strings.size()
               << "\">";
        for (const std::string& s : strings) shared << "<si><t>" << Escaped(s) << "</t></si>";
        shared << "</sst>";
    }
    const std::vector<std::pair<std::string, std::string>> small = {
        {"_rels/.rels", rels + "<Relationship Id=\"rId1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"Orders\" sheetId=\"1\" r:id=\"rId1\"/>" +
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         rels + "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
             "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>" +
             "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/styles.xml", "<styleSheet " + ns + "><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>" +
                              "</styleSheet>"},
    };
    std::vector<os::ZipEntry> entries{{folder + "/sheet", "xl/worksheets/sheet1.xml"},
                                      {folder + "/strings", "xl/sharedStrings.xml"}};
    for (std::size_t i = 0; i < small.size(); ++i) {
        const std::string file = folder + "/" + std::to_string(i);
        std::ofstream(file, std::ios::binary) << small[i].second;
        entries.push_back({file, small[i].first});
    }
    os::WriteZipArchive(path, entries);
    fs::remove_all(folder);
}

void ConvertLargeWorkbook(benchmark::State& state) {
    const char* size = std::getenv("KV_WORKBOOK_BENCH_ROWS");
    const long long rows = size ? std::atoll(size) : 100000;
    const std::string folder = fs::temp_directory_path() / ("workbook_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string workbook = folder + "/orders.xlsx", csv = folder + "/orders.csv";
    double seconds = 0;
    ChildPeakMB([&] { WriteWorkbook(workbook, rows); }, seconds);
    double xlsxPeak = 0, csvPeak = 0, convertSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        xlsxPeak = ChildPeakMB(
            [&] {
                if (!office::ConvertWorkbookToCsv(workbook, csv, TFormatSettings()).empty()) _exit(1);
            },
            convertSeconds);
        csvPeak = ChildPeakMB(
            [&] {
                CsvReader reader(csv, ',');
                std::vector<CsvField> fields;
                long long records = 0;
                while (reader.ReadRecord(fields)) ++records;
                if (records != rows) _exit(1);
            },
            readSeconds);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["xlsx_MB"] = static_cast<double>(fs::file_size(workbook)) / (1 << 20);
    state.counters["csv_MB"] = static_cast<double>(fs::file_size(csv)) / (1 << 20);
    state.counters["xlsx_peak_MB"] = xlsxPeak;
    state.counters["csv_peak_MB"] = csvPeak;
    state.counters["ratio_peak"] = xlsxPeak / csvPeak;
    state.counters["convert_s"] = convertSeconds;
    state.counters["csv_read_s"] = readSeconds;
    fs::remove_all(folder);
}

BENCHMARK(ConvertLargeWorkbook)->Iterations(1)->Unit(benchmark::kMillisecond);

// Line n of the orders sheet as CSV fields: plain values, or formulas that compute them.
std::string OrderLine(long long n, bool formulas) {
    const std::string order = std::to_string(n / 5), customer = std::to_string(n % 977),
                      item = std::to_string(n % 4099), qty = std::to_string(n % 50 + 1);
    std::ostringstream price;
    price << (n % 1000) / 8.0;
    const int day = static_cast<int>(n % 700);
    const int year = 2023 + day / 336, month = day % 336 / 28 + 1, dayOfMonth = day % 28 + 1;
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, dayOfMonth);
    const bool quoted = n % 7 == 0;
    if (!formulas)
        return "SO" + order + ",Customer " + customer + ",ITEM-" + item + "," + qty + "," + price.str() + "," + date +
               (quoted ? ",\"a note, with a comma and a \"\"quote\"\"\"" : ",plain note");
    return "\"=\"\"SO\"\"&" + order + "\",\"=\"\"Customer \"\"&" + customer + "\",\"=\"\"ITEM-\"\"&" + item + "\",=" +
           qty + "*1,=" + price.str() + "/1,\"=DATE(" + std::to_string(year) + "," + std::to_string(month) + "," +
           std::to_string(dayOfMonth) + ")\"," +
           (quoted ? "\"=\"\"a note, with a comma and a \"\"&CHAR(34)&\"\"quote\"\"&CHAR(34)\""
                   : "\"=\"\"plain \"\"&\"\"note\"\"\"");
}

// The office suite's profile for the bench: formulas computed again when a file is opened,
// as the CSV import leaves the results of text formulas out of an .xls saved at once.
void WriteOfficeProfile(const std::string& profile) {
    fs::create_directories(profile + "/user");
    std::ofstream(profile + "/user/registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
           "oor:op=\"fuse\"><value>0</value></prop></item></oor:items>";
}

// `csv` saved by the office suite as `kind` into `folder`, read with `filter` ("" for its
// own choice); the suite's output when it fails.
void OfficeConvert(const std::string& profile, const std::string& filter, const std::string& kind,
                   const std::string& folder, const std::string& file) {
    std::vector<std::string> argv{"soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore"};
    if (!filter.empty()) argv.push_back("--infilter=" + filter);
    for (const std::string& arg : {std::string("--convert-to"), kind, std::string("--outdir"), folder, file})
        argv.push_back(arg);
    const os::CommandResult result = os::RunAndCaptureWithin(argv, 600);
    if (result.exitCode != 0) {
        std::fprintf(stderr, "%s\n", result.output.c_str());
        std::abort();
    }
}

// The orders sheet of `rows` lines as an .xls made by the office suite from a CSV (through
// a spreadsheet, whose results the suite computes again when it opens it): `name`.xls.
std::string WriteXlsByOffice(const std::string& folder, const std::string& name, long long rows, bool formulas) {
    {
        std::ofstream csv(folder + "/" + name + ".csv", std::ios::binary);
        csv << "OrderNo,Customer,Item,Qty,Price,Ordered on,Notes\n";
        for (long long n = 0; n + 1 < rows; ++n) csv << OrderLine(n, formulas) << "\n";
    }
    const office::PrivateFolder profile;
    WriteOfficeProfile(profile.Path());
    // Comma-separated, quoted with '"', UTF-8, from line 1, formulas evaluated.
    OfficeConvert(profile.Path(), "CSV:44,34,76,1,,1033,false,true,false,false,false,-1,true", "xlsx", folder,
                  folder + "/" + name + ".csv");
    OfficeConvert(profile.Path(), "", "xls", folder, folder + "/" + name + ".xlsx");
    return folder + "/" + name + ".xls";
}

void ConvertLargeXlsOfFormulas(benchmark::State& state) {
    const char* size = std::getenv("KV_WORKBOOK_BENCH_ROWS");
    const long long rows = std::min(size ? std::atoll(size) : 65000, 65000LL);
    const std::string folder = fs::temp_directory_path() / ("workbook_xls_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string plain = WriteXlsByOffice(folder, "plain", rows, false);
    const std::string formulas = WriteXlsByOffice(folder, "formulas", rows, true);
    double plainPeak = 0, formulaPeak = 0, plainSeconds = 0, formulaSeconds = 0;
    const auto convert = [&](const std::string& workbook, double& seconds) {
        return ChildPeakMB(
            [&] {
                if (!office::ConvertWorkbookToCsv(workbook, workbook + ".csv", TFormatSettings()).empty()) _exit(1);
            },
            seconds);
    };
    for (auto _ : state) {
        plainPeak = convert(plain, plainSeconds);
        formulaPeak = convert(formulas, formulaSeconds);
    }
    std::ifstream plainCsv(plain + ".csv", std::ios::binary), formulaCsv(formulas + ".csv", std::ios::binary);
    std::string plainLine, formulaLine;
    for (long long line = 1; std::getline(plainCsv, plainLine); ++line)
        if (!std::getline(formulaCsv, formulaLine) || formulaLine != plainLine) {
            std::fprintf(stderr, "Line %lld of the formulas' CSV differs from the plain sheet's:\n%s\n%s\n", line,
                         formulaLine.c_str(), plainLine.c_str());
            std::abort();
        }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["plain_xls_MB"] = static_cast<double>(fs::file_size(plain)) / (1 << 20);
    state.counters["formula_xls_MB"] = static_cast<double>(fs::file_size(formulas)) / (1 << 20);
    state.counters["plain_us_per_line"] = plainSeconds * 1e6 / static_cast<double>(rows);
    state.counters["formula_us_per_line"] = formulaSeconds * 1e6 / static_cast<double>(rows);
    state.counters["plain_peak_MB"] = plainPeak;
    state.counters["formula_peak_MB"] = formulaPeak;
    state.counters["formula_ratio_time"] = formulaSeconds / plainSeconds;
    state.counters["formula_ratio_peak"] = formulaPeak / plainPeak;
    fs::remove_all(folder);
}

BENCHMARK(ConvertLargeXlsOfFormulas)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
