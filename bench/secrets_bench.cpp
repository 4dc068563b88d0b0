// Cost of keeping decrypted texts out of the logs: registering many distinct texts
// (a grid, report or import that decrypts one column per record) and masking one
// line while many are registered, a short trace line and a long statement.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/uDoDebug.h"

namespace {

// Distinct texts of 6 to 29 letters and digits, the same on every run.
std::vector<std::string> DistinctTexts(std::size_t count) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::string> texts;
    texts.reserve(count);
    std::uint64_t state = 88172645463325252ULL;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = std::to_string(i) + "#";  // distinct whatever the draw
        const std::size_t length = 6 + next() % 24;
        while (text.size() < length) text.push_back(kAlphabet[next() % (sizeof kAlphabet - 1)]);
        texts.push_back(std::move(text));
    }
    return texts;
}

void BM_AddSecrets(benchmark::State& state) {
    const std::vector<std::string> texts = DistinctTexts(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto debug = std::make_unique<kv::TDoDebug>();
        state.ResumeTiming();
        for (const std::string& text : texts) debug->AddSecret(text);
        state.PauseTiming();
        debug.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const char kTraceLine[] =
    "CommandText : select acname, acno, pwd from accmaster where acno = :acno and branch = 'North-East 12' "
    "order by acname";

std::string LongStatement() {
    std::string sql = "insert into sorder (docno, customer, remarks) values ";
    for (int row = 0; row < 20; ++row)
        sql += "('SO-" + std::to_string(row) + "', 'Customer number " + std::to_string(row * 7) +
               "', 'delivered to the north gate before noon'),";
    sql.back() = ';';
    return sql;
}

void MaskLine(benchmark::State& state, const std::string& line) {
    const std::vector<std::string> texts = DistinctTexts(static_cast<std::size_t>(state.range(0)));
    kv::TDoDebug debug;
    for (const std::string& text : texts) debug.AddSecret(text);
    // One registered text in the line, so the pass masks as well as searches.
    const std::string withSecret = line + " -- " + texts[texts.size() / 2];
    for (auto _ : state) benchmark::DoNotOptimize(debug.Masked(withSecret));
    state.SetLabel(std::to_string(withSecret.size()) + " bytes");
}

void BM_MaskTraceLine(benchmark::State& state) { MaskLine(state, kTraceLine); }
void BM_MaskLongStatement(benchmark::State& state) { MaskLine(state, LongStatement()); }

// A server's message quoting a statement it cut short inside a registered text. The
// first such line puts the texts in order (its time is the counter "first_ms"); each
// line after it searches them.
void BM_MaskCutMessage(benchmark::State& state) {
    const std::vector<std::string> texts = DistinctTexts(static_cast<std::size_t>(state.range(0)));
    kv::TDoDebug debug;
    for (const std::string& text : texts) debug.AddSecret(text);
    const std::string& text = texts[texts.size() / 2];
    const std::string line =
        "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server version "
        "for the right syntax to use near 'where docno <> 'SO-1' and customer <> '" +
        text.substr(0, text.size() - 2) + "...' at line 1";
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(debug.Masked(line));
    const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
    for (auto _ : state) benchmark::DoNotOptimize(debug.Masked(line));
    state.counters["first_ms"] = first.count();
}

}  // namespace

BENCHMARK(BM_AddSecrets)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskTraceLine)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskLongStatement)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskCutMessage)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
