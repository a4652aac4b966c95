// Whole-design simulation speed: the built-in default circuit and a valve choke-input supply
// at the three accuracies and two mains frequencies, an overloaded half-wave supply at low
// accuracy, a rectifier straight into a resistor, plus the memory of a run whose reporting
// window starts after a long delay. The rectifiers are the shipped ones from data/rectifiers.
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uInteraction.h"
#include "uRectFile.h"
#include "uRunSettings.h"
#include "uXMLRectList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

void EnsureLibrary() {
    // Warnings would open a message box; the designs stay within their ratings anyway.
    static TSilentInteraction Quiet;
    if (XMLRectList.Find("1N4007") && XMLRectList.Find("5AR4")) return;
    XMLRectList.Clear();
    std::string Errors;
    LoadFromFolder(XMLRectList, std::filesystem::path(RPLX2_SOURCE_DIR) / "data" / "rectifiers",
                   Errors);
    if (!XMLRectList.Find("1N4007") || !XMLRectList.Find("5AR4")) {
        std::cerr << "The shipped rectifiers did not load:\n" << Errors;
        std::exit(1);
    }
}

void DefaultCircuit(TBlocks& B) {
    B.Add(std::make_unique<TBlockSourceFWS>("1N4007", 12, 1));
    B.Add(std::make_unique<TBlockFilterC>(0.0047, 0.3));
    B.Add(std::make_unique<TBlockLoadI>(0.1, 0.1, 0));
}

void ChokeInput(TBlocks& B) {
    B.Add(std::make_unique<TBlockSourceFWT>("5AR4", 350, 100));
    B.Add(std::make_unique<TBlockFilterLC>(10, 150, 47e-6, 2));
    B.Add(std::make_unique<TBlockFilterRC>(100, 47e-6, 2));
    B.Add(std::make_unique<TBlockLoadR>(3000));
}

// A tap and a sink that together draw more than the half-wave rectifier can give: the
// output collapses, and the rectifier conducts hard for most of each positive half cycle.
// bench/designs/overloaded-half-wave.json is the same design for rplx2-sim.
void OverloadedHalfWave(TBlocks& B) {
    B.Add(std::make_unique<TBlockSourceHWS>("1N4007", 12, 1));
    B.Add(std::make_unique<TBlockFilterC>(100e-6, 0.3));
    B.Add(std::make_unique<TBlockFilterT>(0.5, 0.5, 0));
    B.Add(std::make_unique<TBlockFilterRC>(10, 100e-6, 0.3));
    B.Add(std::make_unique<TBlockLoadI>(2, 2, 0));
}

// A full-wave rectifier straight into a resistor: the load borrows the source's output
// voltage, so each estimate solves the rectifier in series with the transformer and the load
// to the last double. bench/designs/fullwave-into-resistor.json is the same design.
void FullWaveIntoResistor(TBlocks& B) {
    B.Add(std::make_unique<TBlockSourceFWS>("1N4007", 12, 1));
    B.Add(std::make_unique<TBlockLoadR>(100));
}

// RunMs of the design per iteration; args: accuracy 0..2, mains frequency.
void RunDesign(benchmark::State& State, void (*Build)(TBlocks&), int RunMs = 1000) {
    EnsureLibrary();
    TRunOptions Options;
    Options.Accuracy = static_cast<int>(State.range(0));
    Options.MainsFrequency = static_cast<double>(State.range(1));
    Options.RunLengthMs = RunMs;
    const TRunSettings Settings = RunSettingsFor(Options);
    TBlocks Chain;
    Build(Chain);
    int64_t Steps = 0;
    double Simulated = 0;
    for (auto _ : State) {
        Chain.Simulate(Settings);
        Steps += Chain.TotalSteps;
        Simulated += Chain.Time;
    }
    State.counters["s_per_step"] = benchmark::Counter(
        static_cast<double>(Steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    State.counters["sim_s_per_s"] = benchmark::Counter(Simulated, benchmark::Counter::kIsRate);
    State.counters["steps_per_run"] =
        benchmark::Counter(static_cast<double>(Steps) / State.iterations());
}

void BM_DefaultCircuit(benchmark::State& State) {
    RunDesign(State, DefaultCircuit);
}
void BM_ChokeInput(benchmark::State& State) {
    RunDesign(State, ChokeInput);
}

void Accuracies(benchmark::internal::Benchmark* B) {
    for (int64_t Mains : {50, 60})
        for (int64_t Accuracy : {0, 1, 2})
            B->Args({Accuracy, Mains});
    B->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DefaultCircuit)->Apply(Accuracies);
BENCHMARK(BM_ChokeInput)->Apply(Accuracies);

// 300 ms at low accuracy and 50 Hz, where the rectifier's current search is most of the step.
void BM_OverloadedHalfWave(benchmark::State& State) {
    RunDesign(State, OverloadedHalfWave, 300);
}
BENCHMARK(BM_OverloadedHalfWave)->Args({0, 50})->Unit(benchmark::kMillisecond);

void BM_FullWaveIntoResistor(benchmark::State& State) {
    RunDesign(State, FullWaveIntoResistor);
}
BENCHMARK(BM_FullWaveIntoResistor)->Args({1, 60})->Unit(benchmark::kMillisecond);

double ResidentMB() {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmRSS:", 0) == 0) return std::stod(Line.substr(6)) / 1024;
    return 0;
}

// 30 s at high accuracy after 1000 s, run to its end: only the reporting window may be stored,
// and the 1000 s before it may cost time but no memory.
void BM_LongDelayMemory(benchmark::State& State) {
    EnsureLibrary();
    double TraceMB = 0, ExtraMB = 0;
    for (auto _ : State) {
        const double Before = ResidentMB();
        {
            TBlocks Chain;
            DefaultCircuit(Chain);
            Chain.ReportInterval = 2.5e-5;
            Chain.ReportDelay = 1000;
            Chain.EndTime = 1030;
            Chain.Simulate(1.25e-5);
            if (Chain.Time < 1030 - 1e-3) State.SkipWithError("the run stopped before its end");
            // The values a run recorded: a voltage and a current per element and sample, and
            // the run's one time column. Reserved room no sample reached is never touched.
            int64_t Values = 0;
            for (int i = 0; i < Chain.Count(); ++i)
                for (const auto& E : Chain.Block(i)->Elements)
                    Values += static_cast<int64_t>(E->SampleV.size() + E->SampleI.size());
            Values += static_cast<int64_t>(Chain.Block(0)->Elements[0]->SampleT.size());
            TraceMB = static_cast<double>(Values) * sizeof(double) / (1024 * 1024);
            ExtraMB = ResidentMB() - Before - TraceMB;
        }
    }
    State.counters["trace_MB"] = TraceMB;
    State.counters["extra_MB"] = ExtraMB;
}
BENCHMARK(BM_LongDelayMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
