// Staging a large data file: the runner's whole staging step (read, check, deal to the
// workers, send every record by COPY FROM STDIN, write the job's row) against a bare COPY
// of the same bytes into an ordinary table of the same columns, on the local PostgreSQL
// test server, with the process's peak memory. Jobs grouped by a field of many values
// (a new one every five rows) and of few (50), and a job with a procedure.
//
//   KV_STAGING_BENCH_MB=1024 build/staging_bench     (default: 64 MB)
//   KV_STAGING_BENCH_REPS=5                          (stagings per case, default 3)
//   KV_STAGING_BENCH_NUMBERING=1                     (also time numbering after the load)
//
// Memory must stay flat as the file grows: compare peak_rss_MB of two file sizes (group
// values beyond a budget are sorted through a temporary file).
// numbering_after_load_s is what numbering the rows after the load costs: the procedure
// run once more on rows it has to number itself.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/db/Connection.h"
#include "runner/RunnerProject.h"
#include "runner/uMain.h"

namespace {

using namespace kv;

double PeakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// One project database and one generated file for the whole program.
struct Setup {
    test::RunnerProject p;
    std::string file;
    double megabytes = 0;

    Setup() {
        // The target's definition and data table: the staging step reads the definition
        // even for columns that are not bound to its fields.
        p.StoreStructure("t1", "<root><t1 cat=\"tstruct\"><a1>t1</a1></t1><dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5></dc1>"
                               "<OrderNo cat=\"field\"><a1>OrderNo</a1><a3>c</a3><a4>20</a4><a5>0</a5></OrderNo></root>");
        p.db.Exec("create table t1 (t1id numeric(16), orderno varchar(20))");
        const char* size = std::getenv("KV_STAGING_BENCH_MB");
        const long long target = (size ? std::atoll(size) : 64) << 20;
        file = p.DataFolder() + "/big.csv";
        std::ofstream out(file, std::ios::binary);
        out << "OrderNo,customer,item,qty,notes\r\n";
        long long written = 0;
        std::string line;
        for (long long n = 0; written < target; ++n) {
            line = "SO" + std::to_string(n / 5) + ",Customer " + std::to_string(n % 977) + ",ITEM-" +
                   std::to_string(n % 4099) + "," + std::to_string(n % 50 + 1) +
                   (n % 7 == 0 ? ",\"a note, with a comma and a \"\"quote\"\"\"\r\n" : ",plain note\r\n");
            out << line;
            written += static_cast<long long>(line.size());
        }
        megabytes = static_cast<double>(written) / (1 << 20);
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

double Since(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A bare COPY of the file into an ordinary table of the same columns.
double BareCopy(Setup& s, db::Connection& link) {
    link.Execute("drop table if exists bare");
    link.Execute("create table bare (orderno varchar(20), customer varchar(500), item varchar(500), "
                 "qty varchar(500), notes varchar(500))");
    std::ifstream in(s.file, std::ios::binary);
    const auto started = std::chrono::steady_clock::now();
    link.CopyFromStdin("COPY bare FROM STDIN DELIMITER ',' CSV HEADER", [&](char* buffer, std::size_t capacity) {
        in.read(buffer, static_cast<std::streamsize>(capacity));
        return static_cast<std::size_t>(in.gcount());
    });
    return Since(started);
}

// Stagings of the file by a job grouped by `group`, with an optional job procedure, each
// right after a bare COPY of the same file: on a shared machine the ratio of the two
// neighbours says more than either time alone.
void Stage(benchmark::State& state, const std::string& group, const std::string& procedure,
           std::size_t groupMemory = TGroupDeal::kMemoryBudget) {
    Setup& s = Shared();
    test::ScopedCurrentDir cwd{s.p.dir.path()};
    const auto& servers = test::Servers();
    auto link = db::CreateConnection(db::Backend::PostgreSQL);
    link->Open({servers.pgHost, servers.pgPort, servers.pgUser, servers.pgPassword, s.p.db.name(), "", 10});
    TfmMain r;
    s.p.PrepareStaging(r, "bench", "B1", 4);
    r.MapInFile = true;
    r.BindToTstruct = false;
    r.GroupFld = group;
    r.ProcName = procedure;
    r.ImportFile = s.file;
    r.GroupDealMemory = groupMemory;
    const char* reps = std::getenv("KV_STAGING_BENCH_REPS");
    const int repetitions = std::max(1, reps ? std::atoi(reps) : 3);
    const bool timeNumbering = std::getenv("KV_STAGING_BENCH_NUMBERING") != nullptr;
    const double before = PeakRssMB();
    std::vector<double> bare, staged, ratios;
    double undealtSeconds = 0;
    for (auto _ : state) {
        for (int rep = 0; rep < repetitions; ++rep) {
            bare.push_back(BareCopy(s, *link));
            const auto started = std::chrono::steady_clock::now();
            r.UpdateBackgroundAction();
            staged.push_back(Since(started));
            ratios.push_back(staged.back() / bare.back());
            state.PauseTiming();
            if (timeNumbering && rep == 0) {
                // What numbering the loaded rows afterwards costs: the procedure once more,
                // on rows it has to number itself.
                s.p.db.Exec("comment on table " + r.TempTableName + " is null");
                const auto numbering = std::chrono::steady_clock::now();
                TXDS x("xds", r.connection, r.dbm->gf);
                x.StoredProcExec("pr_executescript_thread_new", r.TempTableName + "~ThreadOrder~" + group + "~4", "");
                undealtSeconds = Since(numbering);
            }
            r.DropTempTable();
            state.ResumeTiming();
        }
    }
    state.counters["groups"] = std::stod(s.p.db.Scalar("select count(distinct " + group + ") from bare"));
    if (timeNumbering) state.counters["numbering_after_load_s"] = undealtSeconds;
    state.counters["file_MB"] = s.megabytes;
    state.counters["bare_copy_s"] = Median(bare);
    state.counters["staging_s"] = Median(staged);
    state.counters["MB_per_s"] = s.megabytes / Median(staged);
    state.counters["rss_before_MB"] = before;
    state.counters["peak_rss_MB"] = PeakRssMB();
    // The whole step (read, check, deal to the workers, load, job row written) against
    // the bare COPY run just before it: the median and the best of the repetitions.
    state.counters["x_bare_copy"] = Median(ratios);
    state.counters["x_bare_copy_best"] = *std::min_element(ratios.begin(), ratios.end());
}

void BM_RunnerStaging_ManyGroups(benchmark::State& state) { Stage(state, "OrderNo", ""); }
void BM_RunnerStaging_FewGroups(benchmark::State& state) { Stage(state, "qty", ""); }
// The group values beyond 1 MB of memory sorted through a temporary file, as a file of
// many more groups would have them.
void BM_RunnerStaging_ManyGroupsSpilled(benchmark::State& state) { Stage(state, "OrderNo", "", 1 << 20); }
// A job procedure makes the table the workers read: the procedure numbers its rows.
void BM_RunnerStaging_JobProcedure(benchmark::State& state) {
    Shared().p.db.Exec("create or replace function pr_benchcopy(src text, dst text) returns void language plpgsql "
                       "as $$ begin execute format('create table %I as select * from %I', dst, src); end $$");
    Stage(state, "OrderNo", "pr_benchcopy");
}

BENCHMARK(BM_RunnerStaging_ManyGroups)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RunnerStaging_FewGroups)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RunnerStaging_ManyGroupsSpilled)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RunnerStaging_JobProcedure)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
