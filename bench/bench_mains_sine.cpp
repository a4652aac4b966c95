// The mains sine alone against the C library's sinl, on the arguments of one second of 60 Hz
// mains at medium accuracy (the driver's first step, from switch-on and from 1000 s on, the
// longest reporting delay). Chained, each call waits for the one before, as in a step;
// unchained, calls overlap in the processor.
#include "BenchSupport.h"
#include "uMainsSine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<long double> RunArguments(double Start) {
    const TRunSettings Run = bench::ComparisonRun();
    std::vector<long double> Arguments;
    for (double T = Start; T < Start + 1; T = T + Run.Step)
        Arguments.push_back(MainsArgument(Run.MainsFrequency, T));
    return Arguments;
}

long double LibrarySine(long double X) noexcept {
    return sinl(X);
}

template <long double (*Sine)(long double) noexcept, bool Chained>
void BM_Sine(benchmark::State& State) {
    const std::vector<long double> Arguments = RunArguments(static_cast<double>(State.range(0)));
    for (auto _ : State) {
        long double Sum = 0;
        double Last = 0;
        for (const long double X : Arguments) {
            // Last - Last is zero, but only once the last value is known.
            Last = static_cast<double>(Sine(Chained ? X + (Last - Last) : X));
            Sum += Last;
        }
        benchmark::DoNotOptimize(Sum);
    }
    // Items per second: sines per second.
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(Arguments.size()));
}

BENCHMARK(BM_Sine<MainsSine, true>)->Name("BM_MainsSine/chained")->Arg(0)->Arg(1000);
BENCHMARK(BM_Sine<LibrarySine, true>)->Name("BM_Sinl/chained")->Arg(0)->Arg(1000);
BENCHMARK(BM_Sine<MainsSine, false>)->Name("BM_MainsSine/free")->Arg(0)->Arg(1000);
BENCHMARK(BM_Sine<LibrarySine, false>)->Name("BM_Sinl/free")->Arg(0)->Arg(1000);

} // namespace
