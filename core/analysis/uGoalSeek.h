// Goal seek: the value of one element (or the mains voltage) that brings a figure to a target,
// bracketed by a coarse sweep and then bisected on exact runs.
#pragma once

#include "uRunSettings.h"
#include "uSweep.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TBlocks;

struct TSeekRequest {
    std::string Name;   // "C1", "T1.R", "mains" (the share every transformer voltage moves by)
    std::string Figure; // "V(C1).ripple_pp"
    double Target = 0;
    double Within = 0.005; // of the target; an absolute tolerance for a target of 0
    // The range searched; empty: a tenth to ten times the value (the mains -50 %..+50 %),
    // inside the value's own range.
    std::optional<double> From, To;
    int CoarsePoints = 13;
    int MaxRuns = 80;
};

// "FIGURE=VALUE" into the request's figure and target. Raises TToleranceError.
void ParseSeekTarget(TSeekRequest& Request, std::string_view Text);
// "0.5%" or "0.005". Raises TToleranceError.
double ParseWithin(std::string_view Text);

struct TSeekPoint {
    double Value = 0;
    std::optional<double> Figure; // none: the run failed or lacks the figure
};

struct TPreferredValue {
    double Value = 0;
    std::string Series; // "E12", "E24"
    bool Below = false;
    std::optional<double> Figure;
};

struct TSeekResult {
    bool Found = false;
    // Why nothing was found: "not monotonic", "out of range", "not within", "failed".
    std::string Problem;
    std::string Message;
    double Value = 0;  // the element's value; for the mains the share (+0.05 is 5 % up)
    double Figure = 0; // the figure at Value
    int Runs = 0;
    std::vector<TSeekPoint> Sweep;          // the coarse sweep, in value order
    std::vector<TSeekPoint> Steps;          // the bisection's runs, in order
    std::vector<TPreferredValue> Preferred; // E12 and E24 either side, with their figures
};

// Runs the seek. Raises TToleranceError for a request that cannot be set up.
TSeekResult SeekValue(TSweepRunner& Runner, const TBlocks& Design, const TRunOptions& Options,
                      const TSeekRequest& Request);

// The preferred values of a series (12 or 24) nearest a value: the one at or below, the one at
// or above.
std::pair<double, double> PreferredEither(double Value, int Series);

// The result as one JSON object: name, value, figure, runs, preferred, and found, problem,
// message, target, sweep.
std::string SeekJson(const TSeekRequest& Request, const TSeekResult& Result);
// The result for a reader: the value, the figure, the runs, the preferred values.
std::string SeekText(const TSeekRequest& Request, const TSeekResult& Result);
