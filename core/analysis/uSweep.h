// Parameter sweeps: one or two values of a design stepped through lists or ranges, every
// combination run on a copy of the design with a run context of its own, on a pool of threads.
#pragma once

#include "uRunResults.h"
#include "uRunSettings.h"
#include "uWarnings.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The text without the blanks and tabs at either end, as every field of a sweep, a tolerance
// study or a goal seek is read.
std::string TrimmedField(std::string_view Text);

class TBlocks;

// A sweep that cannot be set up: a bad value text, a value out of range, an unknown element.
class TSweepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TSweepKind { ElementValue, Rectifier, MainsFrequency };
enum class TSweepSpacing { List, Linear, Log };

// One swept value and the values it takes.
struct TSweepAxis {
    std::string Target; // as written: "C1", "C1.ESR", "D1", "mains"
    TSweepKind Kind = TSweepKind::ElementValue;
    std::string Element; // element name; empty for the mains frequency
    int Slot = 1;        // Value1..Value4 of the element
    TSweepSpacing Spacing = TSweepSpacing::List;
    std::vector<double> Values;     // the numbers; empty for rectifiers
    std::vector<std::string> Names; // the rectifier names
    size_t Count() const { return Kind == TSweepKind::Rectifier ? Names.size() : Values.size(); }
    // The value of a step as the user reads it: "47u", "5AR4", "60".
    std::string Text(size_t Index) const;
};

// The most values one axis may take; a range that would give more is refused.
inline constexpr size_t MaxSweepValues = 1000;
// The most runs a sweep may take; a grid that would give more is refused.
inline constexpr size_t MaxSweepRuns = 10000;

// The numbers of a value text: a list ("47u 100u 220u", "47u,100u"), a linear range
// ("250:350:25", from, to, step) or a logarithmic range ("1u:1m:10/dec", from, to, points per
// decade). Every number reads as the property dialogs read it. Raises TSweepError.
std::vector<double> ParseSweepNumbers(std::string_view Text, TSweepSpacing* Spacing = nullptr);

// "TARGET=VALUES" checked against the design: an element name with an optional value name
// ("T1", "T1.R", "C1.ESR", "L1.DCR", "I1.I2", "I1.T"), a rectifier ("D1=5U4GB,5AR4", names
// in the library), or "mains" (50, 60 or 400). Numbers keep the ranges of the property
// dialogs. Raises TSweepError with the dialog's message.
TSweepAxis ParseSweepAxis(std::string_view Text, const TBlocks& Design);
// The same with the target and the values apart, as the designer's dialog holds them.
TSweepAxis MakeSweepAxis(const TBlocks& Design, std::string_view Target, std::string_view Values);
// The targets a design offers, in chain order: "T1", "T1.R", "D1", "C1", "C1.ESR", ...,
// "mains".
std::vector<std::string> SweepTargets(const TBlocks& Design);

// One or two axes; two make a grid, the first axis changing slowest.
struct TSweep {
    std::vector<TSweepAxis> Axes;
    // Every axis steps together instead of making a grid: run R takes value R of each axis,
    // which all have the same count. A run is then a point of a table of values.
    bool Together = false;
    size_t RunCount() const;
    // The index into each axis of a run.
    std::vector<size_t> PointOf(size_t Run) const;
};

// Adds an axis to a sweep, refusing one that names a value the sweep already steps (under
// another text too: "mains" and "MAINS", "C1" and "C1.C") and one that takes the sweep beyond
// MaxSweepRuns. Raises TSweepError.
void AddSweepAxis(TSweep& Sweep, TSweepAxis Axis);

// Sets a run's values into a copy of the design and its options.
void ApplySweepPoint(TBlocks& Chain, TRunOptions& Options, const TSweep& Sweep, size_t Run);

struct TSweepWarning {
    TWarningKind Kind = TWarningKind::PIV;
    std::string Text;
    double Time = 0;
};

struct TSweepRun {
    std::vector<std::string> ValueTexts; // one per axis
    std::vector<double> Values;          // one per axis; NaN for a rectifier
    bool Completed = false;              // ran to its end
    bool Cancelled = false;              // stopped or never started because of Cancel
    std::optional<std::string> Error;    // the failure of the run
    // Statistics; Element points into Chain when kept. Empty for a run that did not complete:
    // a stopped run's statistics are the reset placeholders or a part of the window.
    std::vector<TResultRow> Rows;
    std::vector<TSweepWarning> Warnings;
    double Time = 0;
    int64_t Steps = 0;
    std::shared_ptr<TBlocks> Chain; // the run's chain with its traces, when kept
    // The samples of the runner's KeepTrace result: times and values, as recorded.
    std::vector<double> TraceTime, TraceValue;
};

class TSweepRunner {
public:
    // Worker threads; 0 takes every CPU the process may run on.
    unsigned Jobs = 0;
    // Keep every run's chain (and so its traces) in the results.
    bool KeepChains = false;
    // The result whose recorded trace every run keeps; an empty key keeps none.
    TResultKey KeepTrace;
    // Set from any thread: runs in progress stop at their next progress point, runs not yet
    // started are not started.
    std::atomic<bool> Cancel{false};
    // Called on the thread of Run about every Interval and once at the end: runs finished and
    // the whole sweep's progress, 0..100.
    std::function<void(size_t Finished, size_t Total, double Percent)> OnProgress;
    int ProgressIntervalMs = 100;

    // Runs every point of the sweep on a copy of the design. The design itself is only read.
    // Raises TSweepError for a sweep of more than MaxSweepRuns runs.
    std::vector<TSweepRun> Run(const TBlocks& Design, const TRunOptions& Options,
                               const TSweep& Sweep);
    // The same, handing each run to Deliver on the thread of Stream as soon as it and every run
    // before it have finished, in run order, so that only runs that finished early are held.
    void Stream(const TBlocks& Design, const TRunOptions& Options, const TSweep& Sweep,
                const std::function<void(size_t Index, TSweepRun& Run)>& Deliver);
    // The worker count Jobs stands for.
    unsigned WorkerCount() const;
};

// The CPUs the process may run on (its affinity mask, which taskset and container limits
// narrow); the machine's count where the mask cannot be read. At least 1.
unsigned UsableCpuCount();

// "completed", "cancelled" or "failed: <error>".
std::string SweepRunStatus(const TSweepRun& Run);
// Whether the run has figures at all: only a run that completed without an error has.
bool SweepRunHasFigures(const TSweepRun& Run);
// A sweep table cell: FormatEngineering's prefixed text for every magnitude, so that one
// column never mixes notations. Below the prefixes the number is written in "f" units
// (3.75e-16 -> "0.375f", six characters of digits, cut; beyond those it reads "0"), above them
// from 10^10 in whole "M" units (1.5e13 -> "15000000M").
std::string FormatSweepFigure(double Value);

// The sweep table: a header and one line per run, with a column per axis (its target, the
// value's number, or the rectifier name), "Status", and for every result caption asked for its
// "<caption> Min", "Max", "Diff", "Mean", "RMS" and "Power" (empty where the row carries no
// power), every number in its shortest round-trip text; a run without figures (cancelled, failed)
// leaves its figure cells empty and says why in Status. An empty Results takes every result of the
// first run that has rows. Fields with a comma or a quote are quoted.
void AppendSweepCsv(std::string& Out, const TSweep& Sweep, const std::vector<TSweepRun>& Runs,
                    std::vector<TResultKey> Results = {});
// The header and one run's line of that table, for a table written as the runs finish.
void AppendSweepCsvHeader(std::string& Out, const TSweep& Sweep,
                          const std::vector<TResultKey>& Results);
void AppendSweepCsvLine(std::string& Out, const TSweep& Sweep, const TSweepRun& Run,
                        const std::vector<TResultKey>& Results);
// The same through the safe save: raises "Unable to save <path>: <reason>".
void SaveSweepCsv(const std::filesystem::path& Path, const TSweep& Sweep,
                  const std::vector<TSweepRun>& Runs, const std::vector<TResultKey>& Results);
// The row of a result in a run; null when the run has none or has no figures.
const TResultRow* SweepRow(const TSweepRun& Run, const TResultKey& Key);
