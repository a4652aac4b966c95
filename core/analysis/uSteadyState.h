// The settled part of a run's traces: the last whole mains periods of the reporting window,
// and the figures a builder chooses parts by (the design summary), computed over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBlocks;
class TElement;
class TRunResult;

// Samples First .. First+Count-1 of a trace, covering the last Periods whole mains periods
// before the window's end. Periods is 0 when the window is shorter than one period; the range
// is then every sample.
struct TSteadyWindow {
    int32_t First = 0;
    int32_t Count = 0;
    int32_t Periods = 0;
    double Start = 0;  // the window's start time, s
    double End = 0;    // the window's end time (one sample spacing after the last sample), s
    double Period = 0; // one mains period, s
    bool Empty() const { return Count <= 0; }
};

// The window over Times[0 .. Count-1] (increasing) for the mains frequency. The samples are
// about one report interval apart; the last one stands for the interval after it, so N whole
// periods hold N * period / spacing samples. A window short of N periods by less than two
// sample spacings counts as N.
TSteadyWindow SteadyStateWindow(const double* Times, int32_t Count, double MainsFrequency);
TSteadyWindow SteadyStateWindow(const TElement& Element, double MainsFrequency);

// Plain sample averages over a range of a trace, as the results table takes them.
struct TWindowStats {
    double Min = 0, Max = 0, Mean = 0, RMS = 0;
    double ACRMS = 0; // RMS of the trace less its mean
};
TWindowStats WindowStats(const std::vector<double>& X, int32_t First, int32_t Count);

// One figure of the summary. Rating is the part's limit the value is held against (0: none);
// Percent is Value / Rating * 100.
struct TSummaryFigure {
    std::string Key;   // "rms_current": the JSON name
    std::string Label; // "RMS current": the words the user reads
    double Value = 0;
    std::string Unit; // "A", "V", "VA", "W", "dB"
    double Rating = 0;
    std::string RatingName; // "IFRM"
    double Percent = 0;
    bool TrendRemoved = false; // taken less the trend of a supply still moving
};

// What a kind's summary figures are taken from: the statistics of the element's current and
// voltage over the settled window and over the whole reporting window, and whether the
// settled window's voltage had a trend taken out.
struct TKindStats {
    TWindowStats I, V, IAll, VAll;
    bool TrendRemoved = false;
};
TSummaryFigure SummaryFigure(const char* Key, const std::string& Label, double Value,
                             const char* Unit);
// The figure held against a rating; a rating that is not positive and finite is none.
TSummaryFigure RatedFigure(TSummaryFigure F, double Rating, const char* RatingName);

struct TSummaryItem {
    std::string Element; // "T1"
    std::string Kind;    // "transformer", "rectifier", "capacitor", "resistor", "choke", "load"
    std::string Title;   // "Transformer T1"
    std::vector<TSummaryFigure> Figures;
};

// Whether a supply has settled, judged by the trend of the load's mean voltage over many
// mains periods. One period's change cannot tell: a slow exponential moves little per period
// and still a lot in total.
struct TSettling {
    bool Known = false;   // enough whole periods (SettleMinPeriods) to tell
    bool Settled = false; // Drift is within Allowed
    int32_t Periods = 0;  // the last periods the trend is judged over
    // How fast the load's mean voltage still moves at the end, V/s (signed).
    double DriftPerSecond = 0;
    // The larger of the move across the judged periods and the move still to come: the one
    // the time constant gives when the means decay, else the rate kept up for the window's
    // length, V.
    double Drift = 0;
    // The move across the judged periods, V.
    double Across = 0;
    // The move still to come: the geometric tail of a decay, or the last rate kept up for the
    // window's length, V.
    double Remaining = 0;
    // The time constant of the decay the means show (three equal spans of them shrinking by
    // the same factor), s; 0 when they show none.
    double TimeConstant = 0;
    // The drift allowed: 0.1 % of the mean and a tenth of the peak-to-peak ripple, the
    // smaller, V.
    double Allowed = 0;
    // The most one sample more or less in a period moves its mean, V.
    double Noise = 0;
};

constexpr double SettledFraction = 0.001;     // of the load's mean voltage
constexpr double SettledRippleFraction = 0.1; // of the load's peak-to-peak ripple
constexpr int32_t SettleMinPeriods = 3;       // fewer whole periods cannot show a trend
constexpr int32_t UnsettledFigurePeriods = 4; // the last periods an unsettled run is shown by

// Judges Means[0 .. Count-1], the load's mean voltage over consecutive whole mains periods
// of Period seconds, the last one the latest. RipplePP is the load's peak-to-peak ripple
// within a period (trend removed), SamplesPerPeriod the samples a period holds: one sample
// more or less moves a period's mean by up to RipplePP / SamplesPerPeriod, the noise below
// which a change tells nothing. Reads only the means; allocates nothing, so a run can call it
// once per period.
TSettling JudgeSettling(const double* Means, int32_t Count, double Period, double RipplePP,
                        double SamplesPerPeriod);

// A reporting delay after which a run of the same length would settle: the present delay
// plus enough time constants to bring the drift within what is allowed, and one more, rounded
// up to one significant digit; without a time constant, twice the run's end time. 0 when
// settled or unknown.
double SuggestedDelay(const TSettling& Settling, double Delay, double EndTime);

// A trace's mean over each whole period of a window, oldest first.
std::vector<double> PeriodMeans(const TElement& Element, const TSteadyWindow& Window);

// The ripple of a supply still moving: Min, Max and ACRMS of the window's samples less their
// trend, about the plain Mean (so Max - Min is the peak-to-peak ripple without the trend); RMS
// is the plain RMS. The trend is the least-squares parabola through the whole periods' means,
// which holds none of the ripple and follows the curve of a charge-up that a straight line
// over several periods would count as ripple.
TWindowStats DetrendedStats(const double* Times, const double* X, const TSteadyWindow& Window);

struct TDesignSummary {
    double MainsFrequency = 0;
    TSteadyWindow Window; // of the load's trace: every whole period of the reporting window
    // The periods the steady-state figures are taken over: when settled, the settled tail of
    // Window (the charge-up left out); when not, its last UnsettledFigurePeriods periods.
    TSteadyWindow Steady;
    // The load's mean over the last period against the one before, as a fraction of the
    // latter. Shown for reference; settling is judged by Settling.
    double SettleChange = 0;
    TSettling Settling;
    bool Settled = false; // Settling.Settled
    // The load's ripple figures are taken less the trend (the supply has not settled).
    bool TrendRemoved = false;
    // When not settled: the reporting delay suggested, s (0 otherwise).
    double SuggestedDelay = 0;
    bool HasSamples = false;
    // The window holds the first mains period after switch-on (no reporting delay).
    bool FromSwitchOn = false;
    std::vector<TSummaryItem> Items;
    // The sentence that says over what the figures are taken and whether the supply settled.
    std::string Headline() const;
    // Periods of Window before Steady: the charge-up the steady-state figures leave out.
    int32_t LeftOutPeriods() const { return Window.Periods - Steady.Periods; }
};

// The summary of a run's result, or of the chain's last run, at the mains frequency it ran at.
TDesignSummary DesignSummary(const TRunResult& Result, double MainsFrequency);
TDesignSummary DesignSummary(const TBlocks& Blocks, double MainsFrequency);

// The summary as an aligned table under its headline: Element, Figure, Value, Rating.
std::string SummaryTable(const TDesignSummary& Summary);
// A figure's value as shown ("1.2345 A", "-42.1 dB"); the rating part ("39.1 % of IFRM 6 A").
std::string FigureText(const TSummaryFigure& Figure);
std::string RatingText(const TSummaryFigure& Figure);
