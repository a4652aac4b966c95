// What a trace is made of, frequency by frequency, over its last whole mains periods. Levels
// are RMS, so a hum of 1 V RMS reads 0 dBV whatever window shaped it; bin 0 holds the mean.
#pragma once

#include "uSteadyState.h"

#include <cstdint>
#include <string>
#include <vector>

class TElement;
class TRunResult;
struct TResultKey;

struct TSpectrum {
    TSteadyWindow Window;
    double MainsFrequency = 0;
    double BinWidth = 0;           // Hz, 1 / window length
    std::vector<double> Frequency; // Hz, bin k at k * BinWidth
    std::vector<double> RMS;       // volts or amperes
    bool Current = false;
    const char* Unit() const { return Current ? "dBA" : "dBV"; }
    bool Empty() const { return RMS.empty(); }
    // The bin nearest harmonic H of the mains frequency (H >= 1), or -1 beyond the last bin.
    int32_t HarmonicBin(int32_t H) const;
};

// Levels below this read as the floor, so a silent bin stays a finite number.
constexpr double SpectrumFloorDb = -200;
double SpectrumLevel(double RMS);

// Times and values of Count samples; the samples are resampled onto an even grid over the
// window before the transform.
TSpectrum ComputeSpectrum(const double* Times, const double* Values, int32_t Count,
                          double MainsFrequency, bool Current);
// The voltage or current trace of an element, or one of a run's results.
TSpectrum TraceSpectrum(const TElement& Element, bool Current, double MainsFrequency);
TSpectrum TraceSpectrum(const TRunResult& Result, const TResultKey& Key, double MainsFrequency);

// CSV: a "#" line saying how the levels are scaled, then "Frequency,Harmonic,RMS,dBV" rows,
// each number the shortest text that reads back to it, in any locale; bins between harmonics
// leave Harmonic empty.
std::string SpectrumCsv(const TSpectrum& Spectrum, const std::string& Caption);
// The first Count harmonics as an aligned table: Harmonic, Frequency, Level, RMS.
std::string HarmonicsTable(const TSpectrum& Spectrum, const std::string& Caption,
                           int32_t Count = 20);
// "over the last 5 whole mains periods", or the whole window when it is shorter than one.
std::string SpectrumSpan(const TSpectrum& Spectrum);
// One sentence on how to read the levels, shared by the CSV header, the table and the chart.
std::string SpectrumScaleNote(const TSpectrum& Spectrum);
