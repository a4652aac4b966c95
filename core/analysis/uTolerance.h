// Tolerance studies: every corner of the chosen tolerances, or a Monte Carlo of values drawn
// from a seed, each run exact on the sweep engine, judged against limits on its figures.
#pragma once

#include "uRunResults.h"
#include "uRunSettings.h"
#include "uSteadyState.h"
#include "uSweep.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TBlocks;

// A tolerance, limit or figure that cannot be set up: bad text, an unknown element, too many
// corners.
class TToleranceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Figures ------------------------------------------------------------------------------

// What a run leaves to judge: its result rows and its design summary.
struct TFigureSource {
    const std::vector<TResultRow>* Rows = nullptr;
    const TDesignSummary* Summary = nullptr;
};

// One figure name a result row answers: "V(C1).mean" reads Mean.
struct TRowFigure {
    std::string_view Suffix;
    std::string_view Words;
    bool CurrentOnly, VoltageOnly;
    double (*Read)(const TResultRow& Row);
};
// Every suffix a result row answers, in the order the help lists them. A design summary
// figure is named ELEMENT.KEY ("D1.peak_current", "load.ripple_pp"), a rated one's share of
// its rating ELEMENT.RATING_percent ("D1.ifrm_percent").
const std::vector<TRowFigure>& RowFigures();

// The value of a figure in a run; nothing when the run does not have it. The one place a
// figure name is read.
std::optional<double> FigureValue(const TFigureSource& Source, std::string_view Name);
// Refuses a figure name the design cannot answer, naming what it can. Raises TToleranceError.
void CheckFigureName(const TBlocks& Design, std::string_view Name);

// ---- Limits -------------------------------------------------------------------------------

enum class TLimitOp { Less, LessEqual, Greater, GreaterEqual, In };

// "V(R2).mean in 340..360", "V(C1).ripple_pp < 1", "D1.ifrm_percent <= 100". Numbers read as
// the property dialogs read them ("1m", "2.2k").
struct TLimit {
    std::string Text;
    std::string Figure;
    TLimitOp Op = TLimitOp::Less;
    double A = 0, B = 0;
    bool Passes(double Value) const;
    // How far inside the limit a value is (negative: outside), in the figure's unit.
    double Margin(double Value) const;
};
// Raises TToleranceError.
TLimit ParseLimit(std::string_view Text);

// ---- Tolerances ---------------------------------------------------------------------------

// A range as fractions of the nominal value: -0.2 .. +0.2.
struct TTolerance {
    std::string Name; // a kind ("mains", "C", ...), an element ("C1") or a value ("T1.R")
    double Low = 0, High = 0;
};

struct TToleranceKind {
    std::string_view Name, Words;
    double Low, High;
};
// mains, C, R, ESR, DCR, L and I with their default ranges.
const std::vector<TToleranceKind>& ToleranceKinds();

// "C1=-20%:+20%", "mains=10%" (the same either side), "C" (the kind's default range).
// Raises TToleranceError.
TTolerance ParseTolerance(std::string_view Text);
// "C1=-20%:+20%".
std::string ToleranceText(const TTolerance& Tolerance);

// One value of an element's that a tolerance moves.
struct TValueTarget {
    std::string Element;
    int Slot = 1;
    double Nominal = 0;
};

// One drawn quantity: an element's value, a sink's currents together, or the mains, which moves
// every transformer voltage by the same share.
struct TToleranceVariable {
    std::string Name; // "mains", "C1", "T1.R", "I1"
    double Low = 0, High = 0;
    std::vector<TValueTarget> Targets;
};

// The variables the tolerances give for a design, in the order given and each kind in chain
// order; an element's own range overrides its kind's (and the mains, for a transformer's
// voltage). Raises TToleranceError for an unknown name, one given twice, and a range whose
// ends leave a value's range.
std::vector<TToleranceVariable> ResolveTolerances(const TBlocks& Design,
                                                  const std::vector<TTolerance>& Tolerances);

// An element's value named as in sweeps ("C1", "T1.R", "C1.ESR"), as a target with its
// nominal value. Raises TToleranceError.
TValueTarget ResolveValueName(const TBlocks& Design, std::string_view Name);

// ---- Studies ------------------------------------------------------------------------------

inline constexpr size_t MaxCornerRuns = 4096;

enum class TDrawing { Uniform, Normal };

// Numbers drawn from a seed that repeat bit for bit everywhere: 64-bit Mersenne twister
// words (std::mt19937_64, whose sequence the standard fixes) turned into numbers by this
// code, not by the library's distributions.
class TSeededDraw {
public:
    explicit TSeededDraw(uint64_t Seed);
    // [0, 1) in steps of 2^-53.
    double Uniform();
    // A standard normal: Box-Muller from two uniforms, the cosine half.
    double Normal();

private:
    std::mt19937_64 Engine;
};

struct TToleranceStudy {
    std::vector<TToleranceVariable> Variables;
    // Per run, per variable: the share the value moves by (+0.1 is 10 % up).
    std::vector<std::vector<double>> Shares;
    bool Corners = false;
    uint64_t Seed = 0;
    TDrawing Drawing = TDrawing::Uniform;
    size_t RunCount() const { return Shares.size(); }
};

// Every combination of each variable's two ends, the first variable changing slowest, low
// end first; a variable whose ends are the same takes one. Refused above MaxCornerRuns.
TToleranceStudy CornerStudy(std::vector<TToleranceVariable> Variables);
// Runs draws: for each run in turn, one number per variable in order. Uniform over the range,
// or normal with the middle of the range as its mean, 3 sigma at its ends, and cut to it.
TToleranceStudy MonteCarloStudy(std::vector<TToleranceVariable> Variables, size_t Runs,
                                uint64_t Seed, TDrawing Drawing = TDrawing::Uniform);
// A seed from the machine's entropy, for a study the user gave none.
uint64_t FreshSeed();

// The sweep whose runs are the study's: an axis per target, stepping together.
TSweep StudySweep(const TToleranceStudy& Study);
// The value a target takes in a run.
double TargetValue(const TValueTarget& Target, double Share);

struct TToleranceRun {
    size_t Index = 0;
    std::vector<double> Shares;
    std::string Status; // as a sweep's: "completed", "cancelled", "failed: ..."
    bool HasFigures = false;
    std::vector<std::optional<double>> Figures; // one per limit
    std::vector<bool> Passed;                   // one per limit
    std::vector<TResultRow> Rows;               // Element pointers cleared
    TDesignSummary Summary;
    bool Pass() const;
    // The limits it broke, as written.
    std::vector<std::string> Broken(const std::vector<TLimit>& Limits) const;
};

// Runs the study on the runner's threads, handing each run on in order as it finishes.
void RunToleranceStudy(TSweepRunner& Runner, const TBlocks& Design, const TRunOptions& Options,
                       const TToleranceStudy& Study, const std::vector<TLimit>& Limits,
                       const std::function<void(TToleranceRun& Run)>& Deliver);
// The same, keeping every run.
std::vector<TToleranceRun> RunToleranceStudy(TSweepRunner& Runner, const TBlocks& Design,
                                             const TRunOptions& Options,
                                             const TToleranceStudy& Study,
                                             const std::vector<TLimit>& Limits);

struct TToleranceOutcome {
    size_t Passed = 0, Failed = 0, NoFigures = 0, Total = 0;
    // Per limit: the run with the least margin, or none when no run has the figure.
    std::vector<std::optional<size_t>> Worst;
    // Run indices: failing runs first (runs without figures, then those that broke a limit),
    // then the passing ones, each group in run order.
    std::vector<size_t> Order;
    double Yield() const { return Total ? static_cast<double>(Passed) / Total : 0; }
};
TToleranceOutcome JudgeStudy(const std::vector<TToleranceRun>& Runs,
                             const std::vector<TLimit>& Limits);

// A share as the user reads it: "+10%", "-4.37%".
std::string ShareText(double Share);
// The value a run gives a variable, as the user reads it: "+10%" for the mains, "37.6u" for an
// element.
std::string VariableValueText(const TToleranceVariable& Variable, double Share);

// One line per run in the outcome's order: Run, the variables' values, Status, each limit's
// figure, Pass, Broken. Numbers in their shortest round-trip text.
void AppendToleranceCsv(std::string& Out, const TToleranceStudy& Study,
                        const std::vector<TLimit>& Limits, const std::vector<TToleranceRun>& Runs);
// One object: mode, seed, runs, yield, limits with their worst run, and every run.
std::string ToleranceJson(const TToleranceStudy& Study, const std::vector<TLimit>& Limits,
                          const std::vector<TToleranceRun>& Runs);
// The yield line, a line per limit with its worst run, and the runs, failing first.
std::string ToleranceTable(const TToleranceStudy& Study, const std::vector<TLimit>& Limits,
                           const std::vector<TToleranceRun>& Runs);

// The figures of a set of runs, for a histogram: Bins counts from Low to High.
struct THistogram {
    double Low = 0, High = 0, Width = 0;
    std::vector<size_t> Counts;
};
THistogram MakeHistogram(const std::vector<double>& Values, size_t Bins);

// A JSON string literal.
std::string StudyJsonString(std::string_view Text);
// A JSON number; null for one that is not finite.
std::string StudyJsonNumber(double Value);
