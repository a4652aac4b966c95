/*
 * Turns a sampled trace into a one-sided RMS spectrum and renders it as CSV or as a harmonics
 * table. Both TraceSpectrum overloads only pick the arrays and hand them to ComputeSpectrum, which
 * cuts the steady window, resamples it, removes the mean, applies the window, transforms it and
 * scales the bins. The text functions then read the finished TSpectrum and find harmonics through
 * HarmonicBin. Runs may call this in parallel, as the one shared state, FFTW's planner, is used
 * under PlannerLock.
 */
#include "uSpectrum.h"

#include "uCoreElement.h"
#include "uFormat.h"
#include "uRunResults.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace {

// Plans are made one at a time: FFTW's planner keeps global state, and sweep runs go in parallel.
std::mutex PlannerLock;

// Memory from fftw_malloc must go back through fftw_free, so the default deleter of unique_ptr
// would be wrong here.
struct TFftwFree {
    void operator()(void* P) const { fftw_free(P); }
};
// Destroying a plan touches the planner's global state as well. The mutex is not recursive, so a
// plan must not be released by a thread already holding PlannerLock.
struct TPlanFree {
    void operator()(fftw_plan_s* P) const {
        std::lock_guard Lock(PlannerLock);
        fftw_destroy_plan(P);
    }
};

} // namespace

// With 50 Hz mains and five periods a bin is 10 Hz wide, so harmonic 3 gives bin 15. A spectrum
// left empty has a BinWidth of 0 and answers -1 for every H.
int32_t TSpectrum::HarmonicBin(int32_t H) const {
    if (H < 1 || BinWidth <= 0) return -1;
    const double Bin = std::round(H * MainsFrequency / BinWidth);
    // Compared as a double, before the cast, so a huge H cannot overflow int32_t.
    if (Bin >= static_cast<double>(RMS.size())) return -1;
    return static_cast<int32_t>(Bin);
}

double SpectrumLevel(double RMS) {
    // The negated test also sends NaN to the floor.
    if (!(RMS > 0)) return SpectrumFloorDb;
    return std::max(SpectrumFloorDb, 20 * std::log10(RMS));
}

TSpectrum ComputeSpectrum(const double* Times, const double* Values, int32_t Count,
                          double MainsFrequency, bool Current) {
    TSpectrum S;
    S.MainsFrequency = MainsFrequency;
    S.Current = Current;
    const TSteadyWindow W = SteadyStateWindow(Times, Count, MainsFrequency);
    S.Window = W;
    const int32_t M = W.Count;
    const double Length = W.End - W.Start;
    // Too little to transform: RMS stays empty, which callers detect through Empty().
    if (M < 2 || !(Length > 0)) return S;

    // Samples land wherever the steps ended, so they are interpolated onto an even grid first.
    std::unique_ptr<double, TFftwFree> In(static_cast<double*>(fftw_malloc(sizeof(double) * M)));
    // A real input of M points has M / 2 + 1 distinct complex bins; the rest mirror them.
    std::unique_ptr<fftw_complex, TFftwFree> Out(
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (M / 2 + 1))));
    if (!In || !Out) throw std::bad_alloc();
    const double* T = Times + W.First;
    const double* X = Values + W.First;
    int32_t j = 0;
    double Mean = 0;
    for (int32_t k = 0; k < M; ++k) {
        // The grid stops one step short of W.End, since that point would repeat the start of the
        // next period.
        const double At = W.Start + Length * k / M;
        // Grid times only rise, so j never moves back and the whole resampling takes one pass over
        // the samples.
        while (j + 1 < M && T[j + 1] <= At)
            ++j;
        double V = X[j];
        // Grid points before the first sample or after the last take that sample's value; two
        // samples at the same time are not divided by their zero distance.
        if (At > T[j] && j + 1 < M && T[j + 1] > T[j])
            V = X[j] + (X[j + 1] - X[j]) * (At - T[j]) / (T[j + 1] - T[j]);
        In.get()[k] = V;
        Mean += V;
    }
    Mean /= M;
    // Taking the mean out first keeps a large DC level from leaking into the low harmonics;
    // bin 0 is given it back below. A periodic Hann window averages exactly one half.
    constexpr double CoherentGain = 0.5;
    for (int32_t k = 0; k < M; ++k)
        In.get()[k] = (In.get()[k] - Mean) * 0.5 * (1 - std::cos(2 * std::numbers::pi * k / M));

    fftw_plan Plan;
    {
        std::lock_guard Lock(PlannerLock);
        // FFTW_ESTIMATE leaves the arrays untouched; a measuring plan would overwrite the input
        // filled above.
        Plan = fftw_plan_dft_r2c_1d(M, In.get(), Out.get(), FFTW_ESTIMATE);
    }
    if (!Plan) throw std::runtime_error("Unable to plan the transform in ComputeSpectrum()");
    std::unique_ptr<fftw_plan_s, TPlanFree> Owned(Plan);
    // Executing a plan is thread-safe, so the transforms themselves run outside the lock.
    fftw_execute(Plan);

    const int32_t Bins = M / 2 + 1;
    // The window holds whole periods, so each harmonic sits on a bin.
    S.BinWidth = W.Periods > 0 ? MainsFrequency / W.Periods : 1 / Length;
    S.Frequency.resize(Bins);
    S.RMS.resize(Bins);
    for (int32_t k = 0; k < Bins; ++k) {
        S.Frequency[k] = k * S.BinWidth;
        const double Magnitude = std::hypot(Out.get()[k][0], Out.get()[k][1]);
        // Folding the negative frequencies in doubles a bin, except the Nyquist bin of an even
        // length, which has no twin; the window's average weight is divided out, then peak
        // becomes RMS.
        const bool Single = (M % 2 == 0 && k == M / 2);
        // A sine of peak 1 centred on a bin has magnitude M / 4 after the window: 2 * (M / 4) / (M
        // / 2) = 1, stored as 0.707 RMS.
        const double Peak = (Single ? 1.0 : 2.0) * Magnitude / (M * CoherentGain);
        // The Nyquist component alternates between plus and minus its peak, so its RMS equals the
        // peak.
        S.RMS[k] = Single ? Peak : Peak / std::numbers::sqrt2;
    }
    // The sign is dropped: a mean of -12 V is stored as 12.
    S.RMS[0] = std::fabs(Mean);
    return S;
}

TSpectrum TraceSpectrum(const TRunResult& Result, const TResultKey& Key, double MainsFrequency) {
    const std::span<const double> X = Result.Values(Key);
    // A trace may have fewer samples than the time column, so the shorter length bounds both
    // reads.
    const auto Count = static_cast<int32_t>(std::min(X.size(), Result.SampleTimes().size()));
    return ComputeSpectrum(Result.SampleTimes().data(), X.data(), Count, MainsFrequency,
                           Key.Current);
}

// SampleT and the chosen trace must each hold at least SampleCount values, as only bare pointers
// are passed on.
TSpectrum TraceSpectrum(const TElement& Element, bool Current, double MainsFrequency) {
    const std::vector<double>& X = Current ? Element.SampleI : Element.SampleV;
    return ComputeSpectrum(Element.SampleT.data(), X.data(), Element.SampleCount, MainsFrequency,
                           Current);
}

std::string SpectrumSpan(const TSpectrum& S) {
    if (S.Window.Periods == 0) return "over the whole window, shorter than one mains period";
    return "over the last " + std::to_string(S.Window.Periods) + " whole mains periods";
}

std::string SpectrumScaleNote(const TSpectrum& S) {
    const char* U = S.Current ? "A" : "V";
    return std::string("Hann window corrected for its coherent gain; each level is the RMS "
                       "value of its component: a sine of peak ") +
           U + " reads 20*log10(peak/sqrt(2)) " + S.Unit() + "; the 0 Hz bin is the mean.";
}

std::string SpectrumCsv(const TSpectrum& S, const std::string& Caption) {
    std::string Out = "# Spectrum of " + Caption + " " + SpectrumSpan(S) + " at ";
    AppendDigits(Out, S.MainsFrequency);
    Out += " Hz. " + SpectrumScaleNote(S) + "\n";
    Out += std::string("Frequency,Harmonic,RMS,") + S.Unit() + "\n";
    std::vector<int32_t> Harmonic(S.RMS.size(), 0);
    // Ends at the first harmonic beyond the last bin, or at once for an empty spectrum.
    for (int32_t H = 1;; ++H) {
        const int32_t Bin = S.HarmonicBin(H);
        if (Bin < 0) break;
        // The lowest harmonic keeps a shared bin. In a window shorter than a period, 125 Hz bins
        // at 50 Hz put harmonics 2 and 3 both on bin 1, which shows 2.
        if (Harmonic[Bin] == 0) Harmonic[Bin] = H;
    }
    for (size_t k = 0; k < S.RMS.size(); ++k) {
        AppendDigits(Out, S.Frequency[k]);
        Out += ',';
        if (Harmonic[k]) Out += std::to_string(Harmonic[k]);
        Out += ',';
        AppendDigits(Out, S.RMS[k]);
        Out += ',';
        AppendDigits(Out, SpectrumLevel(S.RMS[k]));
        Out += '\n';
    }
    return Out;
}

std::string HarmonicsTable(const TSpectrum& S, const std::string& Caption, int32_t Count) {
    std::string Out = "Spectrum of " + Caption + " " + SpectrumSpan(S) + " at " +
                      FormatGeneral(S.MainsFrequency) + " Hz.\n" + SpectrumScaleNote(S) + "\n\n";
    const std::string Unit = S.Current ? "A" : "V";
    Out += "Harmonic  " + PadText("Frequency", 10, false) + "  " + PadText(S.Unit(), 8, false) +
           "  " + PadText("RMS", 9, false) + "\n";
    // An empty spectrum has no RMS[0] to read, so only the headings are written.
    if (!S.Empty())
        Out += PadText("DC", 8, false) + "  " + PadText("0Hz", 10, false) + "  " +
               PadText(FormatFixed(SpectrumLevel(S.RMS[0]), 1), 8, false) + "  " +
               PadText(FormatEngineering(S.RMS[0]) + Unit, 9, false) + "\n";
    for (int32_t H = 1; H <= Count; ++H) {
        const int32_t Bin = S.HarmonicBin(H);
        if (Bin < 0) break;
        // The frequency shown is that of the bin, which can differ from H times the mains when the
        // window holds no whole period.
        Out += PadText(std::to_string(H), 8, false) + "  " +
               PadText(FormatEngineering(S.Frequency[Bin]) + "Hz", 10, false) + "  " +
               PadText(FormatFixed(SpectrumLevel(S.RMS[Bin]), 1), 8, false) + "  " +
               PadText(FormatEngineering(S.RMS[Bin]) + Unit, 9, false) + "\n";
    }
    return Out;
}
