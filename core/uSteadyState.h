// The settled part of a run's traces: the last whole mains periods of the reporting window,
// and the figures a builder chooses parts by (the design summary), computed over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBlocks;
class TElement;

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
};

struct TSummaryItem {
    std::string Element; // "T1"
    std::string Kind;    // "transformer", "rectifier", "capacitor", "resistor", "choke", "load"
    std::string Title;   // "Transformer T1"
    std::vector<TSummaryFigure> Figures;
};

struct TDesignSummary {
    double MainsFrequency = 0;
    TSteadyWindow Window; // of the load's trace
    // The load's mean over the last period against the one before, as a fraction of the
    // latter; Settled when it is within 0.1 % (two whole periods are needed to tell).
    double SettleChange = 0;
    bool Settled = false;
    bool HasSamples = false;
    // The window holds the first mains period after switch-on (no reporting delay).
    bool FromSwitchOn = false;
    std::vector<TSummaryItem> Items;
    // The sentence that says over what the figures are taken and whether the supply settled.
    std::string Headline() const;
};

constexpr double SettledFraction = 0.001;

// The summary of the chain's last run at the mains frequency it ran at.
TDesignSummary DesignSummary(const TBlocks& Blocks, double MainsFrequency);

// The summary as an aligned table under its headline: Element, Figure, Value, Rating.
std::string SummaryTable(const TDesignSummary& Summary);
// A figure's value as shown ("1.2345 A", "-42.1 dB"); the rating part ("39.1 % of IFRM 6 A").
std::string FigureText(const TSummaryFigure& Figure);
std::string RatingText(const TSummaryFigure& Figure);
