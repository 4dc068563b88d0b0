// A PostgreSQL report written into the grid, as an HTML page or by the two JSON sinks: two
// subtotal levels, a grand total, word wrap measured with the real faces (the wrap writer
// shortens a prefix one character at a time). Opening the query (its SQL run and first rows) is timed apart
// from the row loop into the output; peak memory is that of the process.
//
//   build/report_bench    rows_per_s of the loop, open_s, loop_s and peak_kb per table size
//
// Unpaged runs (a51 "-1") walk the whole table. Paged runs (500 rows a page) open one page:
// page 1 with its count query, a late page with its OFFSET; their row loop walks that page
// without the totals of the pages before it (the page state is not carried here).
//
// The JSON sinks run over 10,000 and 100,000 rows: equal rows_per_s show time linear in
// the rows. Their "many groups" runs add a level of ten rows a group whose totals stand
// in its header row, so each footer finds its header row among many.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/ui/Grid.h"
#include "reports/uOmbrinQuery.h"
#include "structstore/KvProviderSession.h"

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Two tables of sales rows, sorted by region and city for the subtotal levels.
struct Setup {
    test::StoreSession s{test::Server::PostgreSQL};

    Setup() {
        s.dbm->gf->DoDebug().SetActive(false);
        for (const auto& [table, rows] :
             {std::pair{"sales_10k", 10000}, std::pair{"sales_100k", 100000}, std::pair{"sales_1m", 1000000}}) {
            s.Exec(std::string("create table ") + table +
                   " (region text, city text, batch text, item text, amount numeric)");
            s.Exec(std::string("insert into ") + table +
                   " select 'Region ' || (n / 10000), 'City ' || (n / 500), 'Batch ' || (n / 10), 'Item number ' || n ||"
                   " ' with a description long enough to wrap', (n % 97) + 0.25"
                   " from generate_series(1, " + std::to_string(rows) + ") as n");
            s.Exec(std::string("analyze ") + table);
        }
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

std::string Column(const std::string& name, const std::string& type, const std::string& codes) {
    return "<" + name + " cat=\"querycol\"><a1>q1</a1><a2>" + name + "</a2><a3>" + name + "</a3><a4>" + type +
           "</a4>" + codes + "</" + name + ">";
}

// `batches` adds a third level, one group per ten rows, with its totals on top.
std::string Definition(const std::string& table, int pageSize, bool batches = false) {
    return "<root><sales cat=\"iview\"><a0>sales</a0><a8>0</a8><a11>true</a11><a51>" + std::to_string(pageSize) +
           "</a51></sales>" +
           Column("region", "c", "<a17>90</a17>") + Column("city", "c", "<a17>90</a17>") +
           Column("batch", "c", "<a17>90</a17>") + Column("item", "c", "<a17>120</a17>") +
           Column("amount", "n", "<a5>2</a5><a8>true</a8><a10>true</a10><a17>80</a17>") +
           "<st0 cat=\"subtotals\"><a1>region</a1><a13>0</a13><a4>{region}</a4><a5>Total {region}</a5></st0>"
           "<st1 cat=\"subtotals\"><a1>city</a1><a13>1</a13><a4>{city}</a4><a5>Total {city}</a5></st1>" +
           (batches ? "<st2 cat=\"subtotals\" totalontop=\"True\"><a1>batch</a1><a13>2</a13><a4>{batch}</a4>"
                      "<a5>Total</a5><a12>batch</a12></st2>"
                    : "") +
           "<q1 cat=\"sql\"><a1>q1</a1><a2>select region, city, batch, item, amount from " + table +
           " order by region, city, batch, item</a2><a4>reportsql</a4></q1></root>";
}

// pageSize -1 runs unpaged; otherwise the given page of that size is opened. Into the grid,
// or (html) into one HTML page whose assembly and file write are part of the loop.
void ReportInto(benchmark::State& state, const std::string& table, int pageSize, int page, bool html) {
    Setup& setup = Shared();
    TGeneralFunctions& gf = *setup.s.dbm->gf;
    double open = 0, loop = 0;
    long rows = 0;
    std::uintmax_t pageBytes = 0;
    const std::string pagePath = setup.s.dir.file("report.htm");
    for (auto _ : state) {
        ui::Grid grid;
        TOmbrinQuery q(setup.s.store.get());
        q.dbm = setup.s.dbm.get();
        q.ShowAsHtml = html;
        q.htmlFilePath = pagePath;
        q.SetStringGrid(html ? nullptr : &grid);
        q.xml = std::make_unique<pugi::xml_document>();
        q.xml->load_string(Definition(table, pageSize).c_str());
        q.Open("sales", "Sales");
        q.InitReport();
        gf.pagination_pagesize = std::max(pageSize, 0);
        gf.pagination_pageno = page;
        gf.DisplayTotRows = true;
        q.PrepareQueries();
        if (html)
            q.CreateColumnsHtml();
        else
            q.CreateColumns();
        const auto start = Clock::now();
        q.RunQueries();
        const auto opened = Clock::now();
        gf.IViewSQLPagination = false;
        q.ClearStringGrid();
        q.CopyToGrid();
        const auto done = Clock::now();
        open += Seconds(start, opened);
        loop += Seconds(opened, done);
        rows += q.RecordNo;
        if (html) pageBytes = std::filesystem::file_size(pagePath);
    }
    state.counters["open_s"] = open / static_cast<double>(state.iterations());
    state.counters["loop_s"] = loop / static_cast<double>(state.iterations());
    state.counters["rows_per_s"] = static_cast<double>(rows) / loop;
    state.counters["peak_kb"] = static_cast<double>(PeakKilobytes());
    if (html) state.counters["page_mb"] = static_cast<double>(pageBytes) / (1024.0 * 1024.0);
}

void ReportIntoGrid(benchmark::State& state, const std::string& table, int pageSize, int page) {
    ReportInto(state, table, pageSize, page, false);
}

// A page of 25,000 rows and one of 100,000: equal rows_per_s show the page is built in
// linear time.
void ReportIntoHtml(benchmark::State& state, const std::string& table, int pageSize, int page) {
    ReportInto(state, table, pageSize, page, true);
}

// The whole table through a JSON sink (web: a first request of the web client), the
// answer's text included for the web.
void ReportIntoJson(benchmark::State& state, const std::string& table, bool web, bool batches) {
    Setup& setup = Shared();
    TGeneralFunctions& gf = *setup.s.dbm->gf;
    double loop = 0;
    long rows = 0;
    for (auto _ : state) {
        TOmbrinQuery q(setup.s.store.get());
        q.dbm = setup.s.dbm.get();
        q.ShowAsJson = !web;
        q.ShowAsJsonForWeb = q.SmartView = web;
        q.firsttime = "yes";
        q.structxml.clear();
        q.InitJsonVars();
        q.SetStringGrid(nullptr);
        q.xml = std::make_unique<pugi::xml_document>();
        q.xml->load_string(Definition(table, -1, batches).c_str());
        q.Open("sales", "Sales");
        gf.IViewSQLPagination = false;
        const auto start = Clock::now();
        q.ExecuteQuery();
        if (web) benchmark::DoNotOptimize(q.SetTotalRowsJSONforWeb());
        loop += Seconds(start, Clock::now());
        rows += q.RecordNo;
    }
    state.counters["loop_s"] = loop / static_cast<double>(state.iterations());
    state.counters["rows_per_s"] = static_cast<double>(rows) / loop;
    state.counters["peak_kb"] = static_cast<double>(PeakKilobytes());
}

// Paged runs first, so their peak memory is not that of an unpaged run before them.
BENCHMARK_CAPTURE(ReportIntoGrid, paged_100k_page_1, std::string("sales_100k"), 500, 1)
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoGrid, paged_100k_page_200, std::string("sales_100k"), 500, 200)
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoGrid, paged_1m_page_2000, std::string("sales_1m"), 500, 2000)
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoHtml, paged_100k_page_1_of_25k, std::string("sales_100k"), 25000, 1)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoJson, json_10k, std::string("sales_10k"), false, false)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoJson, json_100k, std::string("sales_100k"), false, false)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoJson, json_many_groups_10k, std::string("sales_10k"), false, true)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoJson, json_many_groups_100k, std::string("sales_100k"), false, true)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoJson, web_10k, std::string("sales_10k"), true, false)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoJson, web_100k, std::string("sales_100k"), true, false)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoJson, web_many_groups_10k, std::string("sales_10k"), true, true)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoJson, web_many_groups_100k, std::string("sales_100k"), true, true)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoHtml, unpaged_100k, std::string("sales_100k"), -1, 1)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoGrid, unpaged_100k, std::string("sales_100k"), -1, 1)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ReportIntoGrid, unpaged_1m, std::string("sales_1m"), -1, 1)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
