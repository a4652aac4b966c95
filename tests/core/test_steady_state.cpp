// The settled part of a run: the window of last whole mains periods, the design summary over
// it and the spectrum of a trace.
#include "Chains.h"
#include "uCoreElement.h"
#include "uSpectrum.h"
#include "uSteadyState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::vector<double> EvenTimes(double Start, double Interval, int Count) {
    std::vector<double> T(Count);
    for (int i = 0; i < Count; ++i)
        T[i] = Start + i * Interval;
    return T;
}

double Db(double Rms) {
    return 20 * std::log10(Rms);
}

} // namespace

// ---- Window ----

TEST(SteadyStateWindow, TakesTheLastWholeMainsPeriods) {
    struct TCase {
        const char* What;
        double Start, Interval;
        int Count;
        double Frequency;
        int Periods, First;
    };
    const TCase Cases[] = {
        // 0.1 s of samples 0.1 ms apart holds exactly five 50 Hz periods: every sample.
        {"exact", 0, 1e-4, 1000, 50, 5, 0},
        // 0.105 s: five periods, the first 5 ms left out.
        {"a part period before", 0, 1e-4, 1050, 50, 5, 50},
        // 400 Hz over 0.01 s: four periods.
        {"400 Hz", 0.5, 2.5e-5, 400, 400, 4, 0},
        // 0.02 s at 60 Hz: one whole period of 16.67 ms, the first 3.33 ms left out.
        {"60 Hz", 1, 1e-4, 200, 60, 1, 33},
        // The driver's first sample comes an interval after the window opens: one second
        // still holds fifty periods.
        {"first sample an interval late", 5e-5, 5e-5, 19999, 50, 50, 0},
        // 15 ms at 50 Hz is shorter than a period: the whole window, no periods.
        {"shorter than a period", 0, 1e-4, 150, 50, 0, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const auto T = EvenTimes(C.Start, C.Interval, C.Count);
        const TSteadyWindow W = SteadyStateWindow(T.data(), C.Count, C.Frequency);
        EXPECT_EQ(W.Periods, C.Periods);
        EXPECT_EQ(W.First, C.First);
        EXPECT_EQ(W.Count, C.Count - C.First);
        EXPECT_NEAR(W.End, C.Start + C.Count * C.Interval, 1e-12);
        if (C.Periods > 0) {
            EXPECT_NEAR(W.End - W.Start, C.Periods / C.Frequency, 1e-12);
        }
    }
}

TEST(SteadyStateWindow, JitteredSampleTimesKeepTheCount) {
    // The driver records at the start of a step, so times wander a little about the grid.
    auto T = EvenTimes(0, 1e-4, 1050);
    for (size_t i = 0; i < T.size(); ++i)
        T[i] += (i % 3 == 0 ? 0.3e-4 : (i % 3 == 1 ? -0.2e-4 : 0.1e-4)) * (i > 0);
    const TSteadyWindow W = SteadyStateWindow(T.data(), 1050, 50);
    EXPECT_EQ(W.Periods, 5);
    EXPECT_NEAR(W.Count, 1000, 1);
}

TEST(SteadyStateWindow, NoSamplesGiveAnEmptyWindow) {
    EXPECT_TRUE(SteadyStateWindow(nullptr, 0, 50).Empty());
}

// ---- Spectrum ----

TEST(Spectrum, AKnownSineReadsItsRmsLevelInItsBin) {
    // 10 V of DC, 2 V peak at the third harmonic of 50 Hz, 0.5 V peak at 1 kHz, 0.1 s.
    const double F = 50;
    const auto T = EvenTimes(0, 1e-4, 1000);
    std::vector<double> V(T.size());
    for (size_t i = 0; i < T.size(); ++i)
        V[i] = 10 + 2 * std::sin(2 * std::numbers::pi * 3 * F * T[i] + 0.3) +
               0.5 * std::cos(2 * std::numbers::pi * 1000 * T[i]);
    const TSpectrum S = ComputeSpectrum(T.data(), V.data(), 1000, F, false);
    ASSERT_FALSE(S.Empty());
    EXPECT_STREQ(S.Unit(), "dBV");
    EXPECT_DOUBLE_EQ(S.BinWidth, 10);
    ASSERT_EQ(S.RMS.size(), 501u);
    EXPECT_EQ(S.HarmonicBin(3), 15);
    EXPECT_DOUBLE_EQ(S.Frequency[15], 150);
    EXPECT_NEAR(S.RMS[15], 2 / std::numbers::sqrt2, 1e-9);
    EXPECT_NEAR(SpectrumLevel(S.RMS[15]), Db(2 / std::numbers::sqrt2), 1e-6); // 3.01 dBV
    EXPECT_NEAR(S.RMS[100], 0.5 / std::numbers::sqrt2, 1e-9);
    EXPECT_NEAR(S.RMS[0], 10, 1e-9);
    // The Hann window's main lobe takes the next bin on each side, nothing further.
    for (int k : {1, 5, 10, 13, 17, 20, 50, 98, 102, 300})
        EXPECT_LT(S.RMS[k], 1e-9) << k;
}

TEST(Spectrum, JitteredSamplesAreResampledBeforeTheTransform) {
    const double F = 60;
    auto T = EvenTimes(0, 5e-5, 2000); // six periods of 60 Hz
    for (size_t i = 1; i < T.size(); ++i)
        T[i] += (i % 2 ? 1e-5 : -1e-5);
    std::vector<double> I(T.size());
    for (size_t i = 0; i < T.size(); ++i)
        I[i] = 0.25 * std::sin(2 * std::numbers::pi * F * T[i]);
    const TSpectrum S = ComputeSpectrum(T.data(), I.data(), 2000, F, true);
    EXPECT_STREQ(S.Unit(), "dBA");
    EXPECT_EQ(S.Window.Periods, 6);
    EXPECT_EQ(S.HarmonicBin(1), 6);
    EXPECT_NEAR(SpectrumLevel(S.RMS[6]), Db(0.25 / std::numbers::sqrt2), 0.01);
}

TEST(Spectrum, FullWaveRippleHasItsFundamentalAtTwiceTheMains) {
    // |sin| of 50 Hz: 2/pi of DC and 4/(3 pi) peak at 100 Hz; nothing at 50 Hz.
    const double F = 50;
    const auto T = EvenTimes(0, 1e-4, 2000);
    std::vector<double> V(T.size());
    for (size_t i = 0; i < T.size(); ++i)
        V[i] = std::fabs(std::sin(2 * std::numbers::pi * F * T[i]));
    const TSpectrum S = ComputeSpectrum(T.data(), V.data(), 2000, F, false);
    // The sampled wave aliases its higher harmonics back a little.
    EXPECT_NEAR(S.RMS[0], 2 / std::numbers::pi, 1e-3);
    EXPECT_NEAR(S.RMS[S.HarmonicBin(2)], 4 / (3 * std::numbers::pi) / std::numbers::sqrt2, 1e-3);
    EXPECT_LT(SpectrumLevel(S.RMS[S.HarmonicBin(1)]), -150);
    EXPECT_LT(SpectrumLevel(S.RMS[S.HarmonicBin(3)]), -150);
}

TEST(Spectrum, CsvStatesTheScalingAndMarksTheHarmonics) {
    const auto T = EvenTimes(0, 1e-3, 40); // two 50 Hz periods, 25 Hz bins
    std::vector<double> V(T.size());
    for (size_t i = 0; i < T.size(); ++i)
        V[i] = std::sqrt(2.0) * std::sin(2 * std::numbers::pi * 50 * T[i]);
    const std::string Csv =
        SpectrumCsv(ComputeSpectrum(T.data(), V.data(), 40, 50, false), "V(C1)");
    EXPECT_EQ(Csv.rfind("# Spectrum of V(C1) over the last 2 whole mains periods", 0), 0u) << Csv;
    EXPECT_NE(Csv.find("20*log10(peak/sqrt(2)) dBV"), std::string::npos);
    EXPECT_NE(Csv.find("\nFrequency,Harmonic,RMS,dBV\n0,,"), std::string::npos) << Csv;
    EXPECT_NE(Csv.find("\n25,,"), std::string::npos);
    // 1 V RMS reads 0 dBV in the first harmonic's bin.
    const size_t At = Csv.find("\n50,1,");
    ASSERT_NE(At, std::string::npos) << Csv;
    const std::string Line = Csv.substr(At + 1, Csv.find('\n', At + 1) - At - 1);
    const double Level = std::stod(Line.substr(Line.rfind(',') + 1));
    EXPECT_NEAR(Level, 0, 1e-9) << Line;
}

// ---- Settling ----

namespace {

// The load's mean over each whole period of a supply approaching Final as Final - Step *
// exp(-t / Tau) (Tau 0: no drift), for Count periods of 1/Hz from Start, plus a ramp of
// Ramp V/s and Jitter: the change one sample more or less makes, alternately up and down.
struct TDrift {
    double Final = 0, Step = 0, Tau = 0, Ramp = 0, Jitter = 0;
};
std::vector<double> Means(const TDrift& D, double Hz, double Start, int Count) {
    std::vector<double> M(Count);
    const double P = 1 / Hz;
    for (int k = 0; k < Count; ++k) {
        const double T0 = Start + k * P, T1 = T0 + P;
        double Mean = D.Final + D.Ramp * (T0 + T1) / 2 + (k % 2 ? D.Jitter : -D.Jitter);
        if (D.Tau > 0) Mean -= D.Step * D.Tau / P * (std::exp(-T0 / D.Tau) - std::exp(-T1 / D.Tau));
        M[k] = Mean;
    }
    return M;
}

} // namespace

TEST(Settling, TheTrendOverManyPeriodsDecidesNotOnePeriodsChange) {
    struct TCase {
        const char* Name;
        TDrift Drift;
        double RipplePP;
        double Start; // the reporting delay, s; one second of 60 Hz periods follows
        bool Settled;
        bool Measured = false; // the decay stands out of the sampling noise
    };
    const TCase Cases[] = {
        // Flat with its ripple, the period means wobbling by the sampling: settled.
        {"flat with ripple", {100, 0, 0, 0, 1e-4}, 0.5, 1, true},
        // A slow exponential (5 s) moves 0.03 % per period, far below the 0.1 % a single
        // period's change would be held to, and still 3 V over what is left: not settled.
        {"slow exponential", {100, 10, 5, 0, 0}, 0.5, 1, false, true},
        // The half-wave bias supply a second after switch-on: 0.43 s time constant, 0.6 V
        // (1 %) still to go while a period changes the mean by 0.04 %.
        {"bias supply at 1 s", {63.4, 6.3 * std::exp(1 / 0.43), 0.43, 0, 0}, 5e-4, 1, false, true},
        // The same ten seconds later: settled.
        {"bias supply at 10 s", {63.4, 6.3 * std::exp(1 / 0.43), 0.43, 0, 0}, 5e-4, 10, true},
        // A large ripple, its sampling wobble, and a drift of 50 mV left at the judged
        // periods' start: small against 0.1 % of the mean (100 mV) and against a tenth of the
        // ripple (500 mV): settled.
        {"large ripple, tiny drift", {100, 0.05 * std::exp(1.5 / 0.2), 0.2, 0, 0.009}, 5, 1, true},
        // The same drift is small against the ripple but not against the mean (0.5 %).
        {"large ripple, drift against the mean",
         {10, 0.05 * std::exp(1.5 / 0.2), 0.2, 0, 0},
         5,
         1,
         false},
        // A drift of 4 mV is small against the mean (0.004 %) but not against a tenth of a
        // ripple of 1 mV.
        {"tiny ripple, drift against the ripple",
         {100, 0.004 * std::exp(1.5 / 0.2), 0.2, 0, 0},
         1e-3,
         1,
         false,
         true},
        // A ramp with no decay in sight: not settled, and no time constant.
        {"ramp", {50, 0, 0, 0.05, 0}, 0.1, 1, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<double> M = Means(C.Drift, 60, C.Start, 60);
        const TSettling S = JudgeSettling(M.data(), 60, 1.0 / 60, C.RipplePP, 267);
        EXPECT_TRUE(S.Known);
        EXPECT_EQ(S.Settled, C.Settled) << "drift " << S.Drift << " allowed " << S.Allowed;
        EXPECT_EQ(S.Periods, 30);
        EXPECT_DOUBLE_EQ(S.Allowed,
                         std::min(SettledFraction * M.back(), SettledRippleFraction * C.RipplePP));
        const double End = C.Start + 1;
        if (C.Measured) {
            // The time constant, the rate at the end and what is left come out of the means.
            const double Left = C.Drift.Step * std::exp(-End / C.Drift.Tau);
            EXPECT_NEAR(S.TimeConstant, C.Drift.Tau, 0.01 * C.Drift.Tau);
            EXPECT_NEAR(S.DriftPerSecond, Left / C.Drift.Tau, 0.05 * Left / C.Drift.Tau);
            EXPECT_NEAR(S.Remaining, Left, 0.05 * Left);
        }
        if (C.Drift.Ramp != 0) {
            EXPECT_EQ(S.TimeConstant, 0);
            EXPECT_NEAR(S.DriftPerSecond, C.Drift.Ramp, 1e-6);
        }
    }
    // The slow exponential is the fault one period's change cannot see.
    const std::vector<double> Slow = Means(Cases[1].Drift, 60, 1, 60);
    EXPECT_LT(std::fabs(Slow[59] - Slow[58]) / Slow[58], SettledFraction);
}

TEST(Settling, FewerThanThreePeriodsCannotTell) {
    const double M[] = {10, 10, 10};
    EXPECT_FALSE(JudgeSettling(M, 2, 0.02, 0.1, 200).Known);
    EXPECT_FALSE(JudgeSettling(M, 2, 0.02, 0.1, 200).Settled);
    EXPECT_TRUE(JudgeSettling(M, 3, 0.02, 0.1, 200).Known);
    EXPECT_TRUE(JudgeSettling(M, 3, 0.02, 0.1, 200).Settled);
    EXPECT_EQ(SuggestedDelay(JudgeSettling(M, 2, 0.02, 0.1, 200), 1, 2), 0);
}

TEST(Settling, TheSuggestedDelaySettlesARunOfTheSameLength) {
    // The bias supply at 1 s: the suggestion, one significant digit rounded up, settles.
    const TDrift Bias = {63.4, 6.3 * std::exp(1 / 0.43), 0.43, 0, 0};
    const std::vector<double> Now = Means(Bias, 60, 1, 60);
    const TSettling S = JudgeSettling(Now.data(), 60, 1.0 / 60, 5e-4, 267);
    ASSERT_FALSE(S.Settled);
    const double Delay = SuggestedDelay(S, 1, 2);
    EXPECT_GT(Delay, 3);
    EXPECT_LT(Delay, 15);
    const double Unit = std::pow(10.0, std::floor(std::log10(Delay)));
    EXPECT_DOUBLE_EQ(Delay / Unit, std::round(Delay / Unit)) << Delay;
    const std::vector<double> Later = Means(Bias, 60, Delay, 60);
    EXPECT_TRUE(JudgeSettling(Later.data(), 60, 1.0 / 60, 5e-4, 267).Settled) << Delay;
    // A settled run needs none.
    EXPECT_EQ(
        SuggestedDelay(JudgeSettling(Later.data(), 60, 1.0 / 60, 5e-4, 267), Delay, Delay + 1), 0);
    // No decay to go by: twice the end time.
    const std::vector<double> Ramp = Means({50, 0, 0, 0.05, 0}, 60, 1, 60);
    EXPECT_EQ(SuggestedDelay(JudgeSettling(Ramp.data(), 60, 1.0 / 60, 0.1, 267), 1, 2), 4);
}

TEST(Settling, RippleWithTheTrendRemovedIsTheRippleAlone) {
    // A 100 Hz ripple of 10 mV amplitude on a charge-up curving by volts: each period's own
    // straight line takes the curve out, and what is left is the ripple.
    const int32_t Count = 1600; // four 50 Hz periods at 50 us
    std::vector<double> T(Count), V(Count);
    for (int32_t i = 0; i < Count; ++i) {
        T[i] = 1 + (i + 1) * 5e-5;
        V[i] = 60 - 6 * std::exp(-T[i] / 0.4) + 0.01 * std::sin(2 * std::numbers::pi * 100 * T[i]);
    }
    const TSteadyWindow W = SteadyStateWindow(T.data(), Count, 50);
    ASSERT_EQ(W.Periods, 4);
    const TWindowStats D = DetrendedStats(T.data(), V.data(), W);
    EXPECT_NEAR(D.Max - D.Min, 0.02, 0.0005);
    EXPECT_NEAR(D.ACRMS, 0.01 / std::sqrt(2.0), 0.0002);
    double Mean = 0;
    for (double X : V)
        Mean += X;
    EXPECT_NEAR(D.Mean, Mean / Count, 1e-12);
    // The plain figures count the curve as ripple.
    const TWindowStats Plain = WindowStats(V, 0, Count);
    EXPECT_GT(Plain.Max - Plain.Min, 0.08);
}

// ---- A real run ----

class TSteadyRunTest : public TChainTest {
protected:
    void Run(const std::string& Letters, double Delay, double Length) {
        Build(Letters);
        TRunSettings S;
        S.MainsFrequency = 50;
        S.ReportInterval = 1e-4;
        S.Step = 5e-5;
        S.ReportDelay = Delay;
        S.EndTime = Delay + Length;
        S.AllowWarnings = false;
        Blocks.Simulate(S);
    }
    const TSummaryItem* Item(const TDesignSummary& S, const std::string& Name) {
        for (const TSummaryItem& I : S.Items)
            if (I.Element == Name) return &I;
        ADD_FAILURE() << "no item " << Name;
        return nullptr;
    }
    static const TSummaryFigure* Fig(const TSummaryItem* I, const std::string& Key) {
        if (I)
            for (const TSummaryFigure& F : I->Figures)
                if (F.Key == Key) return &F;
        ADD_FAILURE() << "no figure " << Key;
        static const TSummaryFigure None;
        return &None;
    }
};

TEST(Spectrum, AWindowShorterThanAPeriodIsTakenWholeAndSaysSo) {
    const auto T = EvenTimes(0, 1e-4, 150); // 15 ms at 50 Hz
    std::vector<double> V(T.size(), 3.0);
    const TSpectrum S = ComputeSpectrum(T.data(), V.data(), 150, 50, false);
    EXPECT_EQ(S.Window.Periods, 0);
    EXPECT_EQ(S.Window.Count, 150);
    EXPECT_NEAR(S.RMS[0], 3, 1e-12);
    EXPECT_EQ(SpectrumSpan(S), "over the whole window, shorter than one mains period");
    EXPECT_EQ(SpectrumCsv(S, "V(C1)").rfind("# Spectrum of V(C1) over the whole window", 0), 0u);
}

TEST_F(TSteadyRunTest, FullWaveRippleOfARunPeaksAtTheSecondHarmonic) {
    Run("SCI", 1, 0.2);
    const TElement& C = *Blocks.FindElement("C1");
    const TSpectrum S = TraceSpectrum(C, false, 50);
    EXPECT_EQ(S.Window.Periods, 10);
    const double Second = S.RMS[S.HarmonicBin(2)];
    for (int H : {1, 3, 4, 5, 6})
        EXPECT_LT(S.RMS[S.HarmonicBin(H)], Second) << H;
    EXPECT_LT(Db(S.RMS[S.HarmonicBin(1)]), Db(Second) - 30);
}

TEST_F(TSteadyRunTest, ShortRunIsNotSettledAndSaysSo) {
    Run("SLZ", 0, 0.06); // the 10 H choke and its capacitor still swing
    const TDesignSummary S = DesignSummary(Blocks, 50);
    EXPECT_EQ(S.Window.Periods, 3);
    EXPECT_FALSE(S.Settled);
    EXPECT_GT(S.SettleChange, SettledFraction);
    EXPECT_NE(S.Headline().find("has not settled yet"), std::string::npos) << S.Headline();
    EXPECT_NE(SummaryTable(S).find("has not settled yet"), std::string::npos);
    // Without a reporting delay the charge-up is in the figures, and the line says so.
    EXPECT_TRUE(S.FromSwitchOn);
    EXPECT_NE(S.Headline().find("starts at switch-on"), std::string::npos) << S.Headline();
}

TEST_F(TSteadyRunTest, SettledRunSaysSoAndOnePeriodCannotTell) {
    Run("SCI", 2, 0.1);
    const TDesignSummary S = DesignSummary(Blocks, 50);
    EXPECT_TRUE(S.Settled) << S.SettleChange;
    EXPECT_NE(S.Headline().find("has settled"), std::string::npos) << S.Headline();
    EXPECT_FALSE(S.FromSwitchOn);
    EXPECT_EQ(S.Headline().find("switch-on"), std::string::npos) << S.Headline();

    Blocks.Clear();
    Run("SCI", 2, 0.025);
    const TDesignSummary One = DesignSummary(Blocks, 50);
    EXPECT_EQ(One.Window.Periods, 1);
    EXPECT_FALSE(One.Settled);
    EXPECT_NE(One.Headline().find("cannot be told"), std::string::npos) << One.Headline();
}

TEST_F(TSteadyRunTest, EveryFigureMatchesTheSamplesWorkedByHand) {
    // Bridge, RC and LC filters, a resistor load; 0.5 s delay and 110 ms: the last five 50 Hz
    // periods are the samples from 0.51 s on.
    Run("BRLZ", 0.5, 0.11);
    const TDesignSummary S = DesignSummary(Blocks, 50);
    ASSERT_EQ(S.Window.Periods, 5);
    const TElement& Load = *Blocks.FindElement("R2");
    size_t WindowFirst = 0;
    while (Load.SampleT[WindowFirst] < 0.51 - 0.5e-4)
        ++WindowFirst;
    const size_t N = Load.SampleCount;
    EXPECT_EQ(S.Window.First, static_cast<int32_t>(WindowFirst));
    // The steady-state figures are over the settled tail of those periods: whole periods
    // ending with the window, the choke filter's last approach left out.
    ASSERT_TRUE(S.Settled) << S.Headline();
    ASSERT_GE(S.Steady.Periods, 1);
    size_t First = 0;
    while (Load.SampleT[First] < 0.61 - S.Steady.Periods * 0.02 - 0.5e-4)
        ++First;
    EXPECT_EQ(S.Steady.First, static_cast<int32_t>(First));
    EXPECT_EQ(S.Steady.Count, static_cast<int32_t>(N - First));

    struct THand {
        double Mean = 0, RMS = 0, Min = 1e300, Max = -1e300, AC = 0;
    };
    auto Hand = [&](const std::vector<double>& X, size_t From) {
        THand H;
        for (size_t i = From; i < N; ++i) {
            H.Mean += X[i];
            H.RMS += X[i] * X[i];
            H.Min = std::min(H.Min, X[i]);
            H.Max = std::max(H.Max, X[i]);
        }
        H.Mean /= double(N - From);
        H.RMS = std::sqrt(H.RMS / double(N - From));
        for (size_t i = From; i < N; ++i)
            H.AC += (X[i] - H.Mean) * (X[i] - H.Mean);
        H.AC = std::sqrt(H.AC / double(N - From));
        return H;
    };
    const double Tol = 1e-9;

    const THand TI = Hand(Blocks.FindElement("T1")->SampleI, First);
    const THand TV = Hand(Blocks.FindElement("T1")->SampleV, First);
    const TSummaryItem* T = Item(S, "T1");
    EXPECT_EQ(T->Title, "Transformer T1");
    EXPECT_NEAR(Fig(T, "rms_current")->Value, TI.RMS, Tol);
    EXPECT_NEAR(Fig(T, "va")->Value, TI.RMS * TV.RMS, Tol);

    // The rectifier: settled peak against IFRM, the whole window's peak against IFSM and
    // its deepest reverse voltage against PIV, all from the library entry.
    const TElement& D = *Blocks.FindElement("BR1");
    const THand DI = Hand(D.SampleI, First);
    const THand DAll = Hand(D.SampleI, 0);
    const THand DVAll = Hand(D.SampleV, 0);
    const TSummaryItem* R = Item(S, "BR1");
    EXPECT_NEAR(Fig(R, "peak_current")->Value, DI.Max, Tol);
    EXPECT_NEAR(Fig(R, "peak_current")->Percent, DI.Max / 6 * 100, 1e-7);
    EXPECT_EQ(Fig(R, "peak_current")->RatingName, "IFRM");
    EXPECT_NEAR(Fig(R, "surge_current")->Value, DAll.Max, Tol);
    EXPECT_NEAR(Fig(R, "surge_current")->Percent, DAll.Max / 30 * 100, 1e-7);
    EXPECT_NEAR(Fig(R, "mean_current")->Value, DI.Mean, Tol);
    EXPECT_NEAR(Fig(R, "rms_current")->Value, DI.RMS, Tol);
    EXPECT_NEAR(Fig(R, "piv")->Value, -DVAll.Min, Tol);
    EXPECT_NEAR(Fig(R, "piv")->Percent, -DVAll.Min / 1000 * 100, 1e-7);
    EXPECT_GT(Fig(R, "piv")->Value, 10); // the 12 V bridge blocks about its peak

    // Capacitors: ripple current is the RMS about the mean; ESR heat is Irms^2 * ESR.
    const THand C1 = Hand(Blocks.FindElement("C1")->SampleI, First);
    EXPECT_NEAR(Fig(Item(S, "C1"), "ripple_current")->Value, C1.AC, Tol);
    EXPECT_NEAR(Fig(Item(S, "C1"), "esr_dissipation")->Value, C1.RMS * C1.RMS * 0.5, Tol);
    const THand C2 = Hand(Blocks.FindElement("C2")->SampleI, First);
    EXPECT_NEAR(Fig(Item(S, "C2"), "esr_dissipation")->Value, C2.RMS * C2.RMS * 2, Tol);

    // The RC filter's 100 ohm and the choke's 150 ohm DCR.
    const THand R1 = Hand(Blocks.FindElement("R1")->SampleI, First);
    EXPECT_NEAR(Fig(Item(S, "R1"), "dissipation")->Value, R1.RMS * R1.RMS * 100, Tol);
    const THand L1 = Hand(Blocks.FindElement("L1")->SampleI, First);
    EXPECT_NEAR(Fig(Item(S, "L1"), "dcr_dissipation")->Value, L1.RMS * L1.RMS * 150, Tol);
    EXPECT_NEAR(Fig(Item(S, "L1"), "mean_current")->Value, L1.Mean, Tol);

    // The load: mean, ripple and the ripple in dB below the mean; its own dissipation.
    const THand LV = Hand(Load.SampleV, First);
    const THand LI = Hand(Load.SampleI, First);
    const TSummaryItem* Z = Item(S, "R2");
    EXPECT_EQ(Z->Title, "Load R2");
    EXPECT_EQ(Z->Kind, "load");
    EXPECT_NEAR(Fig(Z, "mean_voltage")->Value, LV.Mean, Tol);
    EXPECT_NEAR(Fig(Z, "ripple_pp")->Value, LV.Max - LV.Min, Tol);
    EXPECT_NEAR(Fig(Z, "ripple_rms")->Value, LV.AC, Tol);
    EXPECT_NEAR(Fig(Z, "ripple_db")->Value, 20 * std::log10(LV.Mean / LV.AC), 1e-7);
    EXPECT_NEAR(Fig(Z, "dissipation")->Value, LI.RMS * LI.RMS * 1000, Tol);
    EXPECT_GT(LV.Mean, 1);

    // The table shows every element under its title.
    const std::string Table = SummaryTable(S);
    for (const char* Title : {"Transformer T1", "Rectifier BR1", "Resistor R1", "Capacitor C1",
                              "Choke L1", "Capacitor C2", "Load R2"})
        EXPECT_NE(Table.find(Title), std::string::npos) << Title;
    EXPECT_NE(Table.find("% of IFRM"), std::string::npos) << Table;
}

TEST_F(TSteadyRunTest, FromSwitchOnTheChargeUpStaysOutOfTheSteadyFigures) {
    // One second at 50 Hz from switch-on: fifty whole periods, the first few of them the
    // capacitor charging through the rectifier's surge.
    Run("SCI", 0, 1);
    const TDesignSummary S = DesignSummary(Blocks, 50);
    EXPECT_EQ(S.Window.First, 0);
    EXPECT_EQ(S.Window.Periods, 50);
    ASSERT_TRUE(S.Settled) << S.Headline();
    EXPECT_TRUE(S.FromSwitchOn);
    ASSERT_GT(S.LeftOutPeriods(), 0) << S.Headline();
    EXPECT_GT(S.Steady.First, 0);
    EXPECT_NE(S.Headline().find("starts at switch-on"), std::string::npos) << S.Headline();
    EXPECT_NE(S.Headline().find("left out"), std::string::npos) << S.Headline();

    // The whole-window lines are the results table's; the steady ones are the settled tail's.
    double Min, Max, Diff, Mean, RMS;
    Blocks.GetCurrentStats("D1", nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_NEAR(Fig(Item(S, "D1"), "surge_current")->Value, Max, 1e-12);
    const TElement& D = *Blocks.FindElement("D1");
    const TElement& Load = *Blocks.FindElement("I1");
    const int32_t From = S.Steady.First, N = Load.SampleCount;
    double Peak = -1e300, Lo = 1e300, Hi = -1e300;
    for (int32_t i = From; i < N; ++i) {
        Peak = std::max(Peak, D.SampleI[i]);
        Lo = std::min(Lo, Load.SampleV[i]);
        Hi = std::max(Hi, Load.SampleV[i]);
    }
    EXPECT_NEAR(Fig(Item(S, "D1"), "peak_current")->Value, Peak, 1e-12);
    EXPECT_NEAR(Fig(Item(S, "I1"), "ripple_pp")->Value, Hi - Lo, 1e-12);
    // The switch-on surge is far above the settled peak, and the charge-up's swing far above
    // the settled ripple: neither may pass for a steady-state figure.
    EXPECT_LT(Peak, Max / 2);
    Blocks.GetVoltageStats("I1", nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_LT(Hi - Lo, Diff / 4);
    // Each settled period's mean is close to the last one's: the tail holds no charge-up.
    const std::vector<double> Means = PeriodMeans(Load, S.Window);
    for (int32_t k = S.LeftOutPeriods(); k < S.Window.Periods; ++k)
        EXPECT_LE(std::fabs(Means[k] - Means.back()), S.Settling.Allowed) << k;
    EXPECT_GT(std::fabs(Means[S.LeftOutPeriods() - 1] - Means.back()), S.Settling.Allowed / 10);
}

TEST_F(TSteadyRunTest, NoSamplesGiveNoFigures) {
    Build("SCI");
    const TDesignSummary S = DesignSummary(Blocks, 50);
    EXPECT_FALSE(S.HasSamples);
    EXPECT_TRUE(S.Items.empty());
    EXPECT_NE(S.Headline().find("No samples"), std::string::npos);
}
