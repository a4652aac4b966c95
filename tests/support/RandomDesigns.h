// Random legal designs over the property dialogs' ranges, and the checks a completed run of
// one must pass: voltages a passive chain can reach, no current that chatters, no energy
// created, nothing that is not a number.
#pragma once

#include "uCoreBlocks.h"
#include "uRunSettings.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>

// One design: the chain and the options it runs with.
struct TRandomDesign {
    std::unique_ptr<TBlocks> Blocks = std::make_unique<TBlocks>();
    TRunOptions Options;
    std::string Text; // the blocks' records and the options, to reproduce a failure
};

// A legal chain from the seed (and Span): any source kind with a rectifier of its kind from the
// loaded library, 0 to 19 filters of any kind, either load; every value log-uniform over its dialog
// range; random accuracy, mains frequency, soft start, leak, length (20-200 ms) and delay
// (half the designs start reporting at switch-on, the rest after up to 0.5 s).
// A shorter run keeps a few hundred designs within a test run's time.
struct TRunSpan {
    double MaxLengthMs = 200;
    double MaxDelay = 0.5;
};
TRandomDesign MakeRandomDesign(uint64_t Seed, const TRunSpan& Span = {});

// What a finished run's traces show.
struct TRunVerdict {
    bool NonFinite = false;
    bool OutsideBounds = false; // above the bound (twice per choke up to the node), or below
                                // minus it without a sink
    bool ReverseBeyond = false; // a rectifier's reverse voltage beyond -2.1 x peak
    bool Chatter = false;       // a current flipping sign at >= 40 % of 200 successive samples
    bool EnergyCreated = false; // traced from switch-on, out > EnergyMargin x in
    bool EnergyChecked = false; // the traces start at switch-on
    double WorstRatio = 0;      // the largest excursion over the bound
    double EnergyIn = 0, EnergyOut = 0;
    std::string Detail; // the first fault found, for the message
};

// The share of the delivered energy the elements may account for before the run counts as
// creating energy: the driver's own stop. The traces are sampled and the stages integrated
// explicitly, whose stored energy runs ahead of what flowed in by half a step's change over
// the voltage at each step: a sound supply charged from zero at the largest steps takes up to
// about 1.013 times the delivered energy.
inline constexpr double EnergyMargin = EnergyStopMargin;
// The shipped examples take no more than is delivered (the rectifiers take the rest; the
// closest, the half-wave bias supply, takes 0.998 of it).
inline constexpr double ExampleEnergyMargin = 1.0;

// The largest voltage a capacitor or load of the chain can reach: 1.02 x the transformer's
// peak, twice that behind a doubler.
double VoltageBound(const TBlocks& Blocks);

TRunVerdict CheckRun(const TBlocks& Blocks);

// How a run of a design ended.
enum class TRunOutcome { Completed, Threshold, Unstable, OtherError, TimedOut };

struct TRunResult {
    TRunOutcome Outcome = TRunOutcome::Completed;
    double Seconds = 0;
    int64_t Steps = 0;
    std::string Error;
    TRunVerdict Verdict; // of a completed run
};

// Runs the design as its options say, giving up after CapSeconds of wall time.
TRunResult RunDesign(TRandomDesign& Design, double CapSeconds);
