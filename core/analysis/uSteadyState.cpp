#include "uSteadyState.h"

#include "uCoreBlock.h"
#include "uCoreBlocks.h"
#include "uCoreElement.h"
#include "uElementKinds.h"
#include "uFormat.h"
#include "uRunResults.h"

#include <algorithm>
#include <cmath>

namespace {

// The first sample at or after Time, allowing half a spacing for the jitter of the steps.
int32_t FirstAtOrAfter(const double* Times, int32_t Count, double Time, double Spacing) {
    const double Edge = Time - Spacing / 2;
    return static_cast<int32_t>(std::lower_bound(Times, Times + Count, Edge) - Times);
}

// The samples' spacing in a window: its span over its samples.
double SpacingOf(const double* Times, const TSteadyWindow& W) {
    return (W.End - Times[W.First]) / W.Count;
}

// Each(k, mean) for the first Periods whole periods of W over X, the last running to the
// window's end; a period that holds no sample has the mean Empty.
template <class TEach>
void EachPeriodMean(const double* Times, const double* X, const TSteadyWindow& W, int32_t Periods,
                    double Empty, TEach Each) {
    const int32_t N = W.First + W.Count;
    const double Spacing = SpacingOf(Times, W);
    int32_t From = W.First;
    for (int32_t k = 0; k < Periods; ++k) {
        const int32_t To =
            k + 1 == Periods
                ? N
                : std::max(From, FirstAtOrAfter(Times, N, W.Start + (k + 1) * W.Period, Spacing));
        double Sum = 0;
        for (int32_t i = From; i < To; ++i)
            Sum += X[i];
        Each(k, To > From ? Sum / (To - From) : Empty);
        From = To;
    }
}

} // namespace

TSummaryFigure SummaryFigure(const char* Key, const std::string& Label, double Value,
                             const char* Unit) {
    TSummaryFigure F;
    F.Key = Key;
    F.Label = Label;
    F.Value = Value;
    F.Unit = Unit;
    return F;
}

TSummaryFigure RatedFigure(TSummaryFigure F, double Rating, const char* RatingName) {
    if (Rating > 0 && std::isfinite(Rating)) {
        F.Rating = Rating;
        F.RatingName = RatingName;
        F.Percent = F.Value / Rating * 100;
    }
    return F;
}

TSteadyWindow SteadyStateWindow(const double* Times, int32_t Count, double MainsFrequency) {
    TSteadyWindow W;
    if (Count <= 0 || !(MainsFrequency > 0)) return W;
    W.Period = 1 / MainsFrequency;
    const double Spacing = Count > 1 ? (Times[Count - 1] - Times[0]) / (Count - 1) : 0;
    W.End = Times[Count - 1] + Spacing;
    const double Span = W.End - Times[0];
    // The driver records a sample once at least an interval has passed, so the first one
    // comes an interval after the window opens and some come half a step late: a window
    // within two spacings of N periods holds N.
    W.Periods = static_cast<int32_t>(std::floor((Span + 2 * Spacing) / W.Period));
    if (W.Periods <= 0 || Spacing <= 0) {
        W.Periods = 0;
        W.First = 0;
        W.Count = Count;
        W.Start = Times[0];
        return W;
    }
    W.Start = W.End - W.Periods * W.Period;
    W.First = FirstAtOrAfter(Times, Count, W.Start, Spacing);
    W.Count = Count - W.First;
    return W;
}

TSteadyWindow SteadyStateWindow(const TElement& Element, double MainsFrequency) {
    return SteadyStateWindow(Element.SampleT.data(), Element.SampleCount, MainsFrequency);
}

TWindowStats WindowStats(const std::vector<double>& X, int32_t First, int32_t Count) {
    TWindowStats S;
    if (Count <= 0) return S;
    S.Min = S.Max = X[First];
    double Sum = 0, Squares = 0;
    for (int32_t i = First; i < First + Count; ++i) {
        S.Min = std::min(S.Min, X[i]);
        S.Max = std::max(S.Max, X[i]);
        Sum += X[i];
        Squares += X[i] * X[i];
    }
    S.Mean = Sum / Count;
    S.RMS = std::sqrt(Squares / Count);
    double Ac = 0;
    for (int32_t i = First; i < First + Count; ++i)
        Ac += (X[i] - S.Mean) * (X[i] - S.Mean);
    S.ACRMS = std::sqrt(Ac / Count);
    return S;
}

TWindowStats DetrendedStats(const double* Times, const double* X, const TSteadyWindow& W) {
    TWindowStats S;
    if (W.Count <= 0) return S;
    const int32_t N = W.First + W.Count;
    double Sum = 0, Squares = 0;
    for (int32_t i = W.First; i < N; ++i) {
        Sum += X[i];
        Squares += X[i] * X[i];
    }
    S.Mean = Sum / W.Count;
    S.RMS = std::sqrt(Squares / W.Count);
    // The trend: the least-squares parabola through the whole periods' means (a line
    // through two, the mean of one). A period holds whole ripple cycles, so its mean carries
    // none of the ripple and the parabola none either; it follows the curve of a charge-up
    // that a straight line over several periods would count as ripple. Time is in periods
    // from the window's middle.
    const int32_t K = std::max(W.Periods, 1);
    double P[5] = {}, Q[3] = {};
    EachPeriodMean(Times, X, W, K, S.Mean, [&](int32_t k, double M) {
        const double U = k + 0.5 - K / 2.0;
        double Power = 1;
        for (int j = 0; j < 5; ++j) {
            if (j < 3) Q[j] += M * Power;
            P[j] += Power;
            Power *= U;
        }
    });
    double C0 = S.Mean, C1 = 0, C2 = 0;
    if (K == 2) {
        C1 = Q[1] / P[2]; // the two means sit at -1/2 and +1/2
        C0 = Q[0] / P[0];
    } else if (K >= 3) {
        auto Det = [](double A, double B, double C, double D, double E, double F, double G,
                      double H, double I) {
            return A * (E * I - F * H) - B * (D * I - F * G) + C * (D * H - E * G);
        };
        const double D0 = Det(P[0], P[1], P[2], P[1], P[2], P[3], P[2], P[3], P[4]);
        C0 = Det(Q[0], P[1], P[2], Q[1], P[2], P[3], Q[2], P[3], P[4]) / D0;
        C1 = Det(P[0], Q[0], P[2], P[1], Q[1], P[3], P[2], Q[2], P[4]) / D0;
        C2 = Det(P[0], P[1], Q[0], P[1], P[2], Q[1], P[2], P[3], Q[2]) / D0;
        // A parabola's mean over a period is its middle value plus C2 / 12.
        C0 -= C2 / 12;
    }
    const double Mid = W.Start + K * W.Period / 2;
    auto Trend = [&](double T) {
        if (W.Periods <= 0) return S.Mean;
        const double U = (T - Mid) / W.Period;
        return C0 + (C1 + C2 * U) * U;
    };
    double Lo = HUGE_VAL, Hi = -HUGE_VAL, Ac = 0;
    for (int32_t i = W.First; i < N; ++i) {
        const double R = X[i] - Trend(Times[i]);
        Lo = std::min(Lo, R);
        Hi = std::max(Hi, R);
        Ac += R * R;
    }
    S.Min = S.Mean + Lo;
    S.Max = S.Mean + Hi;
    S.ACRMS = std::sqrt(Ac / W.Count);
    return S;
}

TSettling JudgeSettling(const double* Means, int32_t Count, double Period, double RipplePP,
                        double SamplesPerPeriod) {
    TSettling S;
    if (Count < SettleMinPeriods || !(Period > 0)) return S;
    S.Known = true;
    const double Last = Means[Count - 1];
    const double Mean = std::fabs(Last);
    // A ripple-free trace still has rounding in its means; a billionth of the mean stands for
    // the ripple then, so a clean trace can settle.
    S.Allowed = std::min(SettledFraction * Mean,
                         std::max(SettledRippleFraction * std::fabs(RipplePP), 1e-9 * Mean));
    S.Allowed = std::max(S.Allowed, 1e-12);
    S.Noise = (SamplesPerPeriod > 0 ? std::fabs(RipplePP) / SamplesPerPeriod : 0) + 1e-12 * Mean;
    const double Noise = S.Noise;

    // The last half of the periods, at least three: long enough for a trend, late enough to
    // leave a charge-up early in the window out.
    S.Periods = std::min(Count, std::max(SettleMinPeriods, (Count + 1) / 2));
    const int32_t Base = Count - S.Periods;
    // Three equal spans ending with the last period; fewer than four judged periods give one
    // span of one period.
    const int32_t Third = std::max((S.Periods - 1) / 3, 1);
    auto At = [&](int32_t Back) { return Means[std::max(Count - 1 - Back, Base)]; };
    const double Move1 = At(2 * Third) - At(3 * Third), Move2 = At(Third) - At(2 * Third),
                 Move3 = Last - At(Third);
    const double Span = Third * Period;
    const double WindowLength = Count * Period;
    const double Across = std::fabs(Last - Means[Base]);
    double Remaining = 0;
    const bool Moves = std::fabs(Move1) > 2 * Noise || std::fabs(Move2) > 2 * Noise ||
                       std::fabs(Move3) > 2 * Noise;
    // A decay shrinks equal spans by the same factor Q each; a swing, a step or a ramp does
    // not, and has no time constant to extrapolate by.
    const double Q1 = Move1 != 0 ? Move2 / Move1 : 0, Q2 = Move2 != 0 ? Move3 / Move2 : 0;
    const bool Decays = S.Periods >= 4 && Q1 > 0 && Q1 < 1 && Q2 > 0 && Q2 < 1 &&
                        std::fabs(std::log(Q2 / Q1)) <= 0.25 * std::fabs(std::log(Q1 * Q2) / 2);
    if (!Moves) {
        // No move above the sampling noise: the least-squares slope, kept up for the window's
        // length.
        double K0 = (S.Periods - 1) / 2.0, Skk = 0, Skm = 0, M0 = 0;
        for (int32_t k = 0; k < S.Periods; ++k)
            M0 += Means[Base + k];
        M0 /= S.Periods;
        for (int32_t k = 0; k < S.Periods; ++k) {
            Skk += (k - K0) * (k - K0);
            Skm += (k - K0) * (Means[Base + k] - M0);
        }
        S.DriftPerSecond = Skk > 0 ? Skm / Skk / Period : 0;
        Remaining = std::fabs(S.DriftPerSecond) * WindowLength;
    } else if (Decays) {
        // What is left is the geometric tail Move3 * (Q + Q^2 + ...), and the time constant
        // follows from Q, taken over the first and last span.
        const double Q = std::sqrt(Move3 / Move1);
        S.TimeConstant = Span / std::log(1 / Q);
        Remaining = std::fabs(Move3) * Q / (1 - Q);
        S.DriftPerSecond = (Move3 > 0 ? 1 : -1) * Remaining / S.TimeConstant;
    } else {
        // Growing, stepping or swinging: the last span's rate kept up for the window's
        // length, unless that span shows no move above the noise.
        S.DriftPerSecond = Move3 / Span;
        if (std::fabs(Move3) > 2 * Noise) Remaining = std::fabs(S.DriftPerSecond) * WindowLength;
    }
    S.Across = Across;
    S.Remaining = Remaining;
    S.Drift = std::max(Across, Remaining);
    S.Settled = S.Drift <= S.Allowed;
    return S;
}

double SuggestedDelay(const TSettling& S, double Delay, double EndTime) {
    if (!S.Known || S.Settled) return 0;
    // The judged periods are the window's last half: the drift left at its start must be
    // within what is allowed, and one time constant more keeps a margin.
    const double Length = EndTime - Delay;
    double Wanted = 2 * EndTime;
    if (S.TimeConstant > 0 && S.Remaining > 0)
        Wanted = EndTime - Length / 2 + S.TimeConstant * (std::log(S.Remaining / S.Allowed) + 1);
    Wanted = std::max(Wanted, Delay + Length / 2);
    if (!(Wanted > 0) || !std::isfinite(Wanted)) return 0;
    // One significant digit, rounded up: 5.4 s -> 6 s, 0.43 s -> 0.5 s.
    const double Unit = std::pow(10.0, std::floor(std::log10(Wanted)));
    return std::ceil(Wanted / Unit - 1e-6) * Unit;
}

namespace {

std::vector<double> MeansOf(const double* Times, const double* X, const TSteadyWindow& W) {
    std::vector<double> Means;
    if (W.Periods <= 0 || W.Count <= 0) return Means;
    EachPeriodMean(Times, X, W, W.Periods, 0.0, [&](int32_t, double M) { Means.push_back(M); });
    return Means;
}

// The last Periods periods of a window.
TSteadyWindow LastPeriods(const double* Times, const TSteadyWindow& W, int32_t Periods) {
    if (Periods >= W.Periods) return W;
    TSteadyWindow Tail = W;
    Tail.Periods = Periods;
    Tail.Start = W.End - Periods * W.Period;
    Tail.First = FirstAtOrAfter(Times, W.First + W.Count, Tail.Start, SpacingOf(Times, W));
    Tail.Count = W.First + W.Count - Tail.First;
    return Tail;
}

} // namespace

std::vector<double> PeriodMeans(const TElement& E, const TSteadyWindow& W) {
    return MeansOf(E.SampleT.data(), E.SampleV.data(), W);
}

TDesignSummary DesignSummary(const TBlocks& Blocks, double MainsFrequency) {
    if (Blocks.Count() == 0) {
        TDesignSummary Summary;
        Summary.MainsFrequency = MainsFrequency;
        return Summary;
    }
    return DesignSummary(*CopyRunResult(Blocks, false), MainsFrequency);
}

TDesignSummary DesignSummary(const TRunResult& Result, double MainsFrequency) {
    TDesignSummary Summary;
    Summary.MainsFrequency = MainsFrequency;
    if (Result.Elements.empty()) return Summary;
    const TResultElement* Load = nullptr;
    for (const TResultElement& E : Result.Elements)
        if (E.IsLoad) Load = &E;
    if (!Load || Load->Samples() == 0) return Summary;
    Summary.HasSamples = true;
    const double* Times = Result.Times->data();
    const int32_t LoadCount = std::min(Load->Samples(), static_cast<int32_t>(Result.Times->size()));
    // Every element is sampled at the same times, so the load's window serves them all.
    const TSteadyWindow W = SteadyStateWindow(Times, LoadCount, MainsFrequency);
    Summary.Window = W;
    Summary.FromSwitchOn = W.Start < W.Period;

    Summary.Steady = W;
    if (W.Periods >= 2) {
        const std::vector<double> Means = MeansOf(Times, Load->V.data(), W);
        const double Last = Means[W.Periods - 1], Prev = Means[W.Periods - 2];
        Summary.SettleChange =
            Prev != 0 ? std::fabs(Last - Prev) / std::fabs(Prev) : (Last == 0 ? 0.0 : HUGE_VAL);
        // The ripple within a period, less the trend of a supply still moving.
        const TSteadyWindow Recent = LastPeriods(Times, W, UnsettledFigurePeriods);
        const TWindowStats Ripple = DetrendedStats(Times, Load->V.data(), Recent);
        Summary.Settling = JudgeSettling(Means.data(), W.Periods, W.Period, Ripple.Max - Ripple.Min,
                                         static_cast<double>(W.Count) / W.Periods);
        Summary.Settled = Summary.Settling.Settled;
        if (Summary.Settled) {
            // The settled tail: every period from it on is within a tenth of the allowed
            // drift of the last one (or the sampling noise, if more). The charge-up before
            // it stays out of the steady-state figures.
            const TSettling& J = Summary.Settling;
            const double Band = std::min(J.Allowed, std::max(J.Allowed / 10, 2 * J.Noise));
            int32_t From = W.Periods - 1;
            while (From > 0 && std::fabs(Means[From - 1] - Last) <= Band)
                --From;
            Summary.Steady = LastPeriods(Times, W, W.Periods - From);
        } else if (Summary.Settling.Known) {
            Summary.Steady = Recent;
            Summary.TrendRemoved = true;
            Summary.SuggestedDelay = SuggestedDelay(Summary.Settling, Result.ReportDelay, W.End);
        }
    }
    const TSteadyWindow& Fw = Summary.Steady;

    for (const TResultElement& E : Result.Elements) {
        const bool IsLoad = &E == Load;
        TSummaryItem Item;
        Item.Element = E.Name;
        const TElementKindInfo* Kind = FindElementKind(E.Kind);
        Item.Kind = IsLoad ? "load" : Kind ? Kind->SummaryKey : "element";
        Item.Title = std::string(IsLoad ? "Load"
                                 : Kind ? Kind->SummaryTitle
                                        : "Element") +
                     " " + E.Name;
        const int32_t Count = std::max(std::min(Fw.Count, E.Samples() - Fw.First), 0);
        TKindStats S;
        S.TrendRemoved = Summary.TrendRemoved;
        S.I = WindowStats(E.I, Fw.First, Count);
        S.V = Summary.TrendRemoved && Count == Fw.Count ? DetrendedStats(Times, E.V.data(), Fw)
                                                        : WindowStats(E.V, Fw.First, Count);
        S.IAll = WindowStats(E.I, 0, E.Samples());
        S.VAll = WindowStats(E.V, 0, E.Samples());
        const TWindowStats& V = S.V;
        auto& F = Item.Figures;
        if (Kind && Kind->Summary) Kind->Summary(E, S, F);
        if (IsLoad) {
            std::vector<TSummaryFigure> L;
            const std::string Less = Summary.TrendRemoved ? ", trend removed" : "";
            L.push_back(SummaryFigure("mean_voltage", "mean voltage", V.Mean, "V"));
            L.push_back(
                SummaryFigure("ripple_pp", "peak-to-peak ripple" + Less, V.Max - V.Min, "V"));
            L.push_back(SummaryFigure("ripple_rms", "RMS ripple" + Less, V.ACRMS, "V"));
            if (V.ACRMS > 0 && V.Mean != 0)
                L.push_back(SummaryFigure("ripple_db", "RMS ripple below the mean" + Less,
                                          20 * std::log10(std::fabs(V.Mean) / V.ACRMS), "dB"));
            for (size_t i = 1; i < L.size(); ++i)
                L[i].TrendRemoved = Summary.TrendRemoved;
            F.insert(F.begin(), L.begin(), L.end());
        }
        Summary.Items.push_back(std::move(Item));
    }
    return Summary;
}

std::string TDesignSummary::Headline() const {
    if (!HasSamples)
        return "No samples were recorded: the run ended before the reporting window opened.";
    const std::string Hz = FormatGeneral(MainsFrequency) + " Hz";
    if (Window.Periods == 0)
        return "The reporting window is shorter than one mains period at " + Hz +
               ": the figures cover the whole window, and whether the supply has settled "
               "cannot be told.";
    // A window reaching back to switch-on starts at a rounding residue (e.g. 1e-12 s) that
    // reads as "893fs"; the text shows it as the 0 it stands for.
    auto Over = [&](const TSteadyWindow& W) {
        const double Start = std::fabs(W.Start) < 1e-6 * W.Period ? 0.0 : W.Start;
        return "Figures over the last " + std::to_string(W.Periods) + " whole mains " +
               (W.Periods == 1 ? "period" : "periods") + " at " + Hz + " (" +
               FormatEngineering(Start) + "s to " + FormatEngineering(W.End) + "s)";
    };
    const TSettling& J = Settling;
    const std::string Limits =
        " (0.1 % of the mean or a tenth of the ripple, whichever is smaller)";
    if (!J.Known) {
        std::string S = Over(Window) + ". ";
        if (FromSwitchOn)
            S += "The window starts at switch-on, so peaks, means and ripple include the "
                 "charge-up; a reporting delay of a second or more gives settled figures. ";
        return S + "Whether the supply has settled cannot be told from fewer than " +
               std::to_string(SettleMinPeriods) + " whole periods.";
    }
    if (Settled) {
        std::string S = Over(Steady) + ". ";
        if (LeftOutPeriods() > 0)
            S += std::string(FromSwitchOn ? "The window starts at switch-on; the " : "The ") +
                 std::to_string(LeftOutPeriods()) + " periods before them, " +
                 (FromSwitchOn ? "the charge-up" : "still on their way to the settled level") +
                 ", are left out of these figures and count only in the whole-window lines. ";
        return S + "The supply has settled: judged over the last " + std::to_string(J.Periods) +
               " periods, the load's mean voltage drifts by " + FormatEngineering(J.Drift) +
               "V at most, within the " + FormatEngineering(J.Allowed) + "V allowed" + Limits + ".";
    }
    std::string S = "The supply has not settled yet: over the last " + std::to_string(J.Periods) +
                    " periods the load's mean voltage moved by " +
                    FormatEngineering(std::fabs(J.Across)) + "V, and it still moves by " +
                    FormatEngineering(J.DriftPerSecond) + "V/s";
    if (J.TimeConstant > 0)
        S += "; with a time constant of about " + FormatEngineering(J.TimeConstant) +
             "s it will move by " + FormatEngineering(J.Remaining) + "V more";
    S += ". Allowed: " + FormatEngineering(J.Allowed) + "V" + Limits + ". ";
    if (SuggestedDelay > 0)
        S += "A reporting delay of about " + FormatGeneral(SuggestedDelay) +
             " s should give settled figures. ";
    S += Over(Steady) + ", with the trend taken out of the load's ripple";
    if (Steady.Start < Steady.Period)
        return S + ". The window starts at switch-on, so these figures include the charge-up.";
    return S + "; they are not steady-state figures.";
}

std::string FigureText(const TSummaryFigure& F) {
    if (F.Unit == "dB") return FormatFixed(F.Value, 1) + " dB";
    return FormatEngineering(F.Value) + F.Unit;
}

std::string RatingText(const TSummaryFigure& F) {
    if (F.Rating <= 0) return {};
    return FormatFixed(F.Percent, 1) + " % of " + F.RatingName + " " + FormatEngineering(F.Rating) +
           F.Unit;
}

std::string SummaryTable(const TDesignSummary& Summary) {
    std::string Out = Summary.Headline() + "\n\n";
    size_t Wide = 7, LabelWide = 6;
    for (const TSummaryItem& Item : Summary.Items) {
        Wide = std::max(Wide, Item.Title.size());
        for (const TSummaryFigure& F : Item.Figures)
            LabelWide = std::max(LabelWide, F.Label.size());
    }
    Out += PadText("Element", Wide, true) + "  " + PadText("Figure", LabelWide, true) + "  " +
           PadText("Value", 10, true) + "  Rating\n";
    for (const TSummaryItem& Item : Summary.Items)
        for (size_t i = 0; i < Item.Figures.size(); ++i) {
            const TSummaryFigure& F = Item.Figures[i];
            std::string Line = PadText(i == 0 ? Item.Title : std::string(), Wide, true) + "  " +
                               PadText(F.Label, LabelWide, true) + "  " +
                               PadText(FigureText(F), 10, true) + "  " + RatingText(F);
            while (!Line.empty() && Line.back() == ' ')
                Line.pop_back();
            Out += Line + "\n";
        }
    return Out;
}
