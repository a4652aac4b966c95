// The mains sine on the very arguments real runs make: every shipped example at every mains
// frequency and accuracy, with and without soft start, the driver quartering its steps as it
// needs, each argument the source
// block hands to MainsSine recorded (the link wraps MainsSine) and checked against sinl.
// RPLX2_SINE_ARGUMENTS=N makes the runs long enough for about N arguments (default 300000 for
// the sanitizer build; the full proof records 10 million or more):
//   RPLX2_SINE_ARGUMENTS=12000000 build/bin/test_mains_sine_runs
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uMainsSine.h"
#include "uRectFile.h"
#include "uRunSettings.h"
#include "uSweep.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool Recording = false;
std::vector<long double> Recorded;

} // namespace

// MainsSine(long double) under its linker name; the link sends every call here.
extern "C" long double __real__Z9MainsSinee(long double X);
extern "C" long double __wrap__Z9MainsSinee(long double X) {
    if (Recording) Recorded.push_back(X);
    return __real__Z9MainsSinee(X);
}

namespace {

namespace fs = std::filesystem;

uint64_t ArgumentTarget() {
    const char* Text = std::getenv("RPLX2_SINE_ARGUMENTS");
    const long long N = Text ? std::atoll(Text) : 0;
    return N > 0 ? static_cast<uint64_t>(N) : 300000;
}

std::string Hex(long double X) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "%La", X);
    return Text;
}

TEST(MainsSineRuns, SameBitsAsSinlOnEveryArgumentOfTheShippedExamples) {
    static TSilentInteraction Quiet;
    const fs::path Source = RPLX2_SOURCE_DIR;
    std::vector<fs::path> Examples;
    for (const auto& E : fs::directory_iterator(Source / "data" / "examples"))
        if (E.path().extension() == ".rpx") Examples.push_back(E.path());
    std::sort(Examples.begin(), Examples.end());
    ASSERT_GE(Examples.size(), 7u);
    XMLRectList.Clear();
    std::string Errors;
    LoadFromFolder(XMLRectList, Source / "data" / "rectifiers", Errors);

    const double Frequencies[] = {50, 60, 400};
    const int Accuracies[] = {0, 1, 2};
    const uint64_t Runs = Examples.size() * std::size(Frequencies) * std::size(Accuracies) * 2;
    const uint64_t PerRun = ArgumentTarget() / Runs + 1;
    uint64_t Total = 0, Differ = 0;
    std::vector<std::string> FirstDiffering;
    for (const fs::path& Example : Examples)
        for (const double F : Frequencies)
            for (const int Accuracy : Accuracies)
                for (const bool SoftStart : {false, true}) {
                    TBlocks Chain;
                    LoadDesignFile(Chain, Example);
                    TRunOptions Options;
                    Options.MainsFrequency = F;
                    Options.Accuracy = Accuracy;
                    Options.AllowWarnings = false;
                    Options.SoftStart = SoftStart;
                    TRunSettings Run = RunSettingsFor(Options);
                    // About PerRun first steps; quartered steps add more.
                    Run.EndTime = std::max(0.02, static_cast<double>(PerRun) * Run.Step);
                    Run.ReportDelay = 0;
                    Recorded.clear();
                    Recorded.reserve(PerRun * 2);
                    Recording = true;
                    Chain.Simulate(Run);
                    Recording = false;
                    ASSERT_GT(Recorded.size(), PerRun / 2) << Example.filename() << " f=" << F;
                    for (const long double X : Recorded) {
                        const long double Got = MainsSine(X), Want = sinl(X);
                        if (std::memcmp(&Got, &Want, 10) != 0 && ++Differ <= 5)
                            FirstDiffering.push_back(Example.filename().string() + ": sin(" +
                                                     Hex(X) + ") gave " + Hex(Got) + ", sinl " +
                                                     Hex(Want));
                    }
                    Total += Recorded.size();
                }
    XMLRectList.Clear();
    std::string Shown;
    for (const std::string& E : FirstDiffering)
        Shown += "\n  " + E;
    EXPECT_EQ(Differ, 0u) << "of " << Total << " recorded arguments:" << Shown;
    // Not sinl answering for itself.
    EXPECT_TRUE(MainsSineDetail::ShortWayTaken());
    EXPECT_GE(Total, ArgumentTarget());
}

// Runs of a sweep that differ only downstream of the source take the mains sines the first run
// took instead of computing them again: a sweep of four such runs computes about as many
// sines as one run, not four times as many, over the whole run.
TEST(MainsSineRuns, ASweepsRunsShareTheSinesOfTheFirst) {
    static TSilentInteraction Quiet;
    const fs::path Source = RPLX2_SOURCE_DIR;
    XMLRectList.Clear();
    std::string Errors;
    LoadFromFolder(XMLRectList, Source / "data" / "rectifiers", Errors);
    TBlocks Chain;
    LoadDesignFile(Chain, Source / "data" / "examples" / "default.rpx");
    TRunOptions Options;
    // Long enough that the record needs room for the steps the driver quarters.
    Options.RunLengthMs = 300;
    Options.AllowWarnings = false;

    TBlocks Single;
    LoadDesignFile(Single, Source / "data" / "examples" / "default.rpx");
    Recorded.clear();
    Recording = true;
    Single.Simulate(RunSettingsFor(Options));
    Recording = false;
    const size_t OneRun = Recorded.size();
    ASSERT_GT(OneRun, 1000u);

    for (const char* Axis : {"C1=1m,2.2m,4.7m,10m", "mains=50,60,400,50"}) {
        SCOPED_TRACE(Axis);
        TSweep Sweep;
        Sweep.Axes.push_back(ParseSweepAxis(Axis, Chain));
        TSweepRunner Runner;
        Runner.Jobs = 1;
        Recorded.clear();
        Recording = true;
        const std::vector<TSweepRun> Runs = Runner.Run(Chain, Options, Sweep);
        Recording = false;
        ASSERT_EQ(Runs.size(), 4u);
        uint64_t Steps = 0;
        for (const TSweepRun& R : Runs) {
            EXPECT_TRUE(R.Completed);
            Steps += static_cast<uint64_t>(R.Steps);
        }
        if (Axis[0] == 'C')
            EXPECT_LT(Recorded.size(), OneRun + OneRun / 10) << "of " << Steps << " steps";
        else // other mains frequencies ask for other sines; the repeated 50 Hz run shares
            EXPECT_LT(Recorded.size(), Steps - static_cast<uint64_t>(Runs[3].Steps) / 2)
                << "of " << Steps << " steps";
        for (const long double X : Recorded) {
            const long double Got = MainsSine(X), Want = sinl(X);
            ASSERT_EQ(std::memcmp(&Got, &Want, 10), 0) << Hex(X);
        }
    }
    XMLRectList.Clear();
}

} // namespace
