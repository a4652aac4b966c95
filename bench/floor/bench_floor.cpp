// The floor of a step: the mains sine and the rectifier-law powers the step must evaluate,
// timed alone, against the whole step. This program supplies its own pow, which forwards to the
// C library's, and is linked with the mains sine wrapped (--wrap); while a run is being
// recorded both keep every argument, and the floor replays exactly those calls. Each shipped
// example runs one second of 60 Hz mains at medium accuracy, as the SPICE comparison does.
//   cmake --build build --target rplx2-floor && build/bin/rplx2-floor
#include "BenchSupport.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uRectFile.h"
#include "uRunSettings.h"
#include "uXMLRectList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace {

using TPow = double (*)(double, double);

TPow RealPow() {
    static const auto F = reinterpret_cast<TPow>(dlsym(RTLD_NEXT, "pow"));
    return F;
}

struct TPowCall {
    double X, Y;
};
bool Recording = false;
std::vector<TPowCall> PowCalls;
std::vector<long double> SinCalls;

} // namespace

extern "C" double pow(double X, double Y) {
    if (Recording) PowCalls.push_back({X, Y});
    return RealPow()(X, Y);
}

// MainsSine(long double) under its linker name; the link sends the core's calls here.
extern "C" long double __real__Z9MainsSinee(long double X);
extern "C" long double __wrap__Z9MainsSinee(long double X) {
    if (Recording) SinCalls.push_back(X);
    return __real__Z9MainsSinee(X);
}

namespace {

// The mains sine and pow calls of the record, in their order. Chained, each call waits for the one
// before, as in the step, where the search's next argument follows from the last value;
// unchained, calls overlap in the processor, which no step can do.
template <bool Chained> double Replay() {
    const TPow P = RealPow();
    long double Sum = 0;
    double Last = 0;
    const auto Link = [&Last]() { return Chained && std::isfinite(Last) ? Last - Last : 0.0; };
    for (const long double X : SinCalls) {
        Last = static_cast<double>(__real__Z9MainsSinee(X + Link()));
        Sum += Last;
    }
    for (const TPowCall& C : PowCalls) {
        Last = P(C.X + Link(), C.Y);
        Sum += Last;
    }
    return static_cast<double>(Sum);
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const size_t N = Values.size();
    if (N == 0) return 0;
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

void BM_StepOverFloor(benchmark::State& State, const std::string& Example) {
    static TSilentInteraction Quiet;
    TBlocks Chain;
    bench::LoadShippedExample(Chain, Example);
    const TRunSettings Run = bench::ComparisonRun();

    // One recorded run gives the calls; it allocates, so it is not timed.
    PowCalls.clear();
    SinCalls.clear();
    PowCalls.reserve(1 << 20);
    SinCalls.reserve(1 << 17);
    Recording = true;
    Chain.Simulate(Run);
    Recording = false;
    const double Steps = static_cast<double>(Chain.TotalSteps);
    if (SinCalls.empty()) {
        State.SkipWithError("no mains sine was recorded: is MainsSine still wrapped?");
        return;
    }

    // Each iteration times the step and then its floor, back to back, so their ratio holds
    // while the machine's speed drifts; the medians leave out the iterations a neighbour slowed.
    std::vector<double> StepNs, FloorNs, OverlapNs, Ratios;
    for (auto _ : State) {
        double T0 = bench::ProcessSeconds();
        Chain.Simulate(Run);
        const double StepSeconds = bench::ProcessSeconds() - T0;
        T0 = bench::ProcessSeconds();
        benchmark::DoNotOptimize(Replay<true>());
        const double FloorSeconds = bench::ProcessSeconds() - T0;
        T0 = bench::ProcessSeconds();
        benchmark::DoNotOptimize(Replay<false>());
        const double OverlapSeconds = bench::ProcessSeconds() - T0;
        StepNs.push_back(StepSeconds / Steps * 1e9);
        FloorNs.push_back(FloorSeconds / Steps * 1e9);
        OverlapNs.push_back(OverlapSeconds / Steps * 1e9);
        Ratios.push_back(FloorSeconds > 0 ? StepSeconds / FloorSeconds : 0);
    }
    XMLRectList.Clear();

    State.counters["steps"] = Steps;
    State.counters["sines_per_step"] = static_cast<double>(SinCalls.size()) / Steps;
    State.counters["pows_per_step"] = static_cast<double>(PowCalls.size()) / Steps;
    State.counters["step_ns"] = Median(StepNs);
    State.counters["floor_ns"] = Median(FloorNs);
    State.counters["overlapped_floor_ns"] = Median(OverlapNs);
    State.counters["step_over_floor"] = Median(Ratios);
    State.SetLabel(Chain.Block(0)->ClassName());
}

void RegisterExamples() {
    for (const std::string& Name : bench::ShippedExampleNames())
        benchmark::RegisterBenchmark(("BM_StepOverFloor/" + Name).c_str(),
                                     [Name](benchmark::State& S) { BM_StepOverFloor(S, Name); })
            ->Iterations(21)
            ->Unit(benchmark::kMillisecond);
}

const bool Registered = (RegisterExamples(), true);

} // namespace

BENCHMARK_MAIN();
