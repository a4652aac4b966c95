// A 16-run sweep of the built-in default circuit at high accuracy, on one worker and on every
// core: the ratio of the two is the sweep's gain from the pool.
#include "Globals.h"
#include "uCoreBlocks.h"
#include "uInteraction.h"
#include "uRunSettings.h"
#include "uSweep.h"
#include "uXMLRectList.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

// Arg: worker threads, 0 for every core.
void BM_SweepDefaultCircuit(benchmark::State& State) {
    static TSilentInteraction Quiet;
    if (!XMLRectList.Find("1N4007")) AddRectifier("1N4007", "SS", 20, 9.353, 0.042, 1000, 30, 6);
    TBlocks Design;
    Design.MakeDefault();
    TSweep Sweep;
    // 16 reservoir capacitors, 1 mF to 16 mF.
    Sweep.Axes.push_back(ParseSweepAxis("C1=1m:16m:1m", Design));
    TRunOptions Options;
    Options.Accuracy = 2;
    Options.MainsFrequency = 50;
    Options.RunLengthMs = 1000;
    TSweepRunner Runner;
    Runner.Jobs = static_cast<unsigned>(State.range(0));
    size_t Runs = 0;
    for (auto _ : State) {
        const auto Results = Runner.Run(Design, Options, Sweep);
        for (const TSweepRun& R : Results)
            if (!R.Completed) State.SkipWithError("a run of the sweep did not complete");
        Runs += Results.size();
    }
    State.counters["runs_per_s"] =
        benchmark::Counter(static_cast<double>(Runs), benchmark::Counter::kIsRate);
    State.counters["workers"] = Runner.WorkerCount();
    State.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_SweepDefaultCircuit)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);

} // namespace
