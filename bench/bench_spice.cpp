// The model against ngspice on the same circuits: each iteration runs a shipped example for
// one second of mains (60 Hz, medium accuracy) in RPLX2, then its exported netlist in ngspice,
// and counts the CPU time of each; the ratio is ngspice's time over RPLX2's.
//   cmake --build build --target rplx2-bench && build/bin/rplx2-bench --benchmark_filter=Spice
// ngspice's figure includes starting the program and reading the netlist (a few ms).
#include "BenchSupport.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uRectFile.h"
#include "uRunSettings.h"
#include "uSpiceExport.h"
#include "uXMLRectList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double ChildSeconds() {
    rusage U{};
    getrusage(RUSAGE_CHILDREN, &U);
    return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) * 1e-6;
}

void BM_SpiceVersusModel(benchmark::State& State, const std::string& Example) {
    static TSilentInteraction Quiet;
    TBlocks Chain;
    bench::LoadShippedExample(Chain, Example);
    const TRunSettings Run = bench::ComparisonRun();

    const fs::path Cir =
        fs::temp_directory_path() / ("rplx2-bench-" + std::to_string(getpid()) + ".cir");
    SaveSpiceNetlist(Chain, Run, Cir, Example);
    const std::string Command = "ngspice -b '" + Cir.string() + "' >/dev/null 2>&1";

    double Model = 0, Spice = 0;
    for (auto _ : State) {
        double T0 = bench::ProcessSeconds();
        Chain.Simulate(Run);
        Model += bench::ProcessSeconds() - T0;

        T0 = ChildSeconds();
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("ngspice failed on the exported netlist");
            break;
        }
        Spice += ChildSeconds() - T0;
    }
    std::error_code Ec;
    fs::remove(Cir, Ec);
    XMLRectList.Clear();

    const double N = static_cast<double>(State.iterations());
    State.counters["rplx2_cpu_s"] = Model / N;
    State.counters["ngspice_cpu_s"] = Spice / N;
    State.counters["ngspice_over_rplx2"] = Model > 0 ? Spice / Model : 0;
}

void RegisterExamples() {
    for (const std::string& Name : bench::ShippedExampleNames()) {
        benchmark::RegisterBenchmark(("BM_SpiceVersusModel/" + Name).c_str(),
                                     [Name](benchmark::State& S) { BM_SpiceVersusModel(S, Name); })
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
}

// Registered before main runs, like the BENCHMARK macros.
const bool Registered = (RegisterExamples(), true);

} // namespace
