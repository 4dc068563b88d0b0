// Cost of the expression evaluator on typical field rules: a full Evaluate of the
// text against EvalPrepared of the same text prepared once, and the same
// arithmetic in a general expression parser (muparserx) for comparison.
#include <benchmark/benchmark.h>
#include <muparserx/mpParser.h>

#include "expr/UParse.h"
#include "session/uGeneralFunctions.h"

namespace {

const char* const kRules[] = {
    "qty * rate",
    "iif(qty > 10, rate * 0.9, rate)",
    "{Item } + name + { of } + code",
    "shipped - ordered",
};

// An evaluator with the variables the rules read; the session logs nowhere.
struct Fixture {
    Fixture() {
        gf.DoDebug().Msg = [](const std::string&) {};
        ev.RegisterVar("qty", 'n', "12");
        ev.RegisterVar("rate", 'n', "2.5");
        ev.RegisterVar("name", 'c', "pen");
        ev.RegisterVar("code", 'c', "P-01");
        ev.RegisterVar("ordered", 'd', "01/03/2024");
        ev.RegisterVar("shipped", 'd', "15/03/2024");
    }
    kv::TGeneralFunctions gf;
    kv::TEVAL ev{kv::TEvalServices{gf}};
};

void BM_Evaluate(benchmark::State& state) {
    Fixture f;
    const std::string rule = kRules[state.range(0)];
    state.SetLabel(rule);
    for (auto _ : state) {
        f.ev.Evaluate(rule);
        benchmark::DoNotOptimize(f.ev.Value);
    }
}

void BM_EvalPrepared(benchmark::State& state) {
    Fixture f;
    const std::string rule = kRules[state.range(0)];
    state.SetLabel(rule);
    const int handle = f.ev.Prepare(rule);
    for (auto _ : state) {
        f.ev.EvalPrepared(handle);
        benchmark::DoNotOptimize(f.ev.Value);
    }
}

void BM_MuparserX(benchmark::State& state) {
    mup::ParserX parser;
    mup::Value qty(12.0), rate(2.5);
    parser.DefineVar("qty", mup::Variable(&qty));
    parser.DefineVar("rate", mup::Variable(&rate));
    const char* const rules[] = {"qty * rate", "qty > 10 ? rate * 0.9 : rate"};
    parser.SetExpr(rules[state.range(0)]);
    state.SetLabel(rules[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(parser.Eval());
}

BENCHMARK(BM_Evaluate)->DenseRange(0, 3);
BENCHMARK(BM_EvalPrepared)->DenseRange(0, 3);
BENCHMARK(BM_MuparserX)->DenseRange(0, 1);

}  // namespace

BENCHMARK_MAIN();
