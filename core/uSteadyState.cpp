/*
 * Picks the last whole mains periods out of a run's recorded samples and turns each element's
 * current and voltage traces into figures to choose parts by. DesignSummary takes the window from
 * the load's trace, compares the load's mean voltage over the last two periods, then computes
 * statistics per element and adds figures according to its kind. Surge current and peak inverse
 * voltage are taken over all samples instead of the window. Headline and SummaryTable only format
 * the finished summary, so they depend on the flags and ratings set here.
 */
#include "uSteadyState.h"

#include "uCoreBlock.h"
#include "uCoreBlocks.h"
#include "uCoreElement.h"
#include "uFormat.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <cmath>

namespace {

// The first sample at or after Time, allowing half a spacing for the jitter of the steps.
int32_t FirstAtOrAfter(const double* Times, int32_t Count, double Time, double Spacing) {
    // Times must be increasing for the binary search. With 1 ms spacing and Time 20 ms the edge is
    // 19.5 ms, so a sample at 19.7 ms is accepted. The result is Count when the samples all lie
    // before the edge.
    const double Edge = Time - Spacing / 2;
    return static_cast<int32_t>(std::lower_bound(Times, Times + Count, Edge) - Times);
}

// Last is exclusive, so adjoining ranges can share a boundary index without counting a sample
// twice. An empty range gives 0 instead of dividing by zero.
double MeanOf(const std::vector<double>& X, int32_t First, int32_t Last) {
    if (Last <= First) return 0;
    double Sum = 0;
    for (int32_t i = First; i < Last; ++i)
        Sum += X[i];
    return Sum / (Last - First);
}

// Rating stays 0, which RatingText takes as "no rating"; Rated adds one where the part has a
// limit.
TSummaryFigure Figure(const char* Key, const char* Label, double Value, const char* Unit) {
    TSummaryFigure F;
    F.Key = Key;
    F.Label = Label;
    F.Value = Value;
    F.Unit = Unit;
    return F;
}

TSummaryFigure Rated(TSummaryFigure F, double Rating, const char* RatingName) {
    // A zero, negative, NaN or infinite rating leaves the figure unrated, so callers can pass 0
    // for a missing limit. A value of 3 against a rating of 6 gives 50 percent.
    if (Rating > 0 && std::isfinite(Rating)) {
        F.Rating = Rating;
        F.RatingName = RatingName;
        F.Percent = F.Value / Rating * 100;
    }
    return F;
}

const char* KindTitle(TElementKind Kind, bool IsLoad) {
    // The load is recognised by its place in the chain, so this test comes before the kind: a
    // resistor or current sink serving as the load is still titled "Load".
    if (IsLoad) return "Load";
    switch (Kind) {
    case TElementKind::ekTransformer:
        return "Transformer";
    case TElementKind::ekRectifier:
        return "Rectifier";
    case TElementKind::ekCurrentSink:
        return "Current tap";
    case TElementKind::ekLoadResistor:
    case TElementKind::ekSeriesResistor:
        return "Resistor";
    case TElementKind::ekCapacitor:
        return "Capacitor";
    case TElementKind::ekInductor:
        return "Choke";
    }
    return "Element";
}

// Follows the same cases as KindTitle, load first; a new element kind needs an entry in both.
const char* KindKey(TElementKind Kind, bool IsLoad) {
    if (IsLoad) return "load";
    switch (Kind) {
    case TElementKind::ekTransformer:
        return "transformer";
    case TElementKind::ekRectifier:
        return "rectifier";
    case TElementKind::ekCurrentSink:
        return "current_tap";
    case TElementKind::ekLoadResistor:
    case TElementKind::ekSeriesResistor:
        return "resistor";
    case TElementKind::ekCapacitor:
        return "capacitor";
    case TElementKind::ekInductor:
        return "choke";
    }
    return "element";
}

} // namespace

// Works from the mean spacing, so uneven steps average out. For samples at 1, 2 .. 100 ms and 50
// Hz, End is 101 ms, Span 100 ms and Periods floor(102 / 20) = 5; Start is then 1 ms and the range
// is all 100 samples.
TSteadyWindow SteadyStateWindow(const double* Times, int32_t Count, double MainsFrequency) {
    TSteadyWindow W;
    // Written as a negated comparison so that a NaN frequency is turned away too. The default
    // window returned here is empty.
    if (Count <= 0 || !(MainsFrequency > 0)) return W;
    W.Period = 1 / MainsFrequency;
    const double Spacing = Count > 1 ? (Times[Count - 1] - Times[0]) / (Count - 1) : 0;
    W.End = Times[Count - 1] + Spacing;
    const double Span = W.End - Times[0];
    // The driver records a sample once at least an interval has passed, so the first one
    // comes an interval after the window opens and some come half a step late: a window
    // within two spacings of N periods holds N.
    W.Periods = static_cast<int32_t>(std::floor((Span + 2 * Spacing) / W.Period));
    // Without one whole period the range falls back to all samples, and Periods 0 tells callers
    // that the figures are not over whole periods. A single sample ends here as well, its spacing
    // being 0.
    if (W.Periods <= 0 || Spacing <= 0) {
        W.Periods = 0;
        W.First = 0;
        W.Count = Count;
        W.Start = Times[0];
        return W;
    }
    // Counted back from the end, so a leftover part of a period is dropped from the beginning,
    // where the supply is least settled. Start may fall slightly before the first sample; First is
    // then 0.
    W.Start = W.End - W.Periods * W.Period;
    W.First = FirstAtOrAfter(Times, Count, W.Start, Spacing);
    W.Count = Count - W.First;
    return W;
}

TSteadyWindow SteadyStateWindow(const TElement& Element, double MainsFrequency) {
    return SteadyStateWindow(Element.SampleT.data(), Element.SampleCount, MainsFrequency);
}

// The caller must keep First .. First+Count-1 inside X, as the range is not checked here. An empty
// range gives zeros throughout.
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
    // A second pass, because the mean has to be known first. Summing the deviations directly
    // avoids subtracting two nearly equal squares when a small ripple rides on a large mean.
    // Samples 9 and 11 give mean 10, RMS 10.05 and ACRMS 1.
    double Ac = 0;
    for (int32_t i = First; i < First + Count; ++i)
        Ac += (X[i] - S.Mean) * (X[i] - S.Mean);
    S.ACRMS = std::sqrt(Ac / Count);
    return S;
}

TDesignSummary DesignSummary(const TBlocks& Blocks, double MainsFrequency) {
    TDesignSummary Summary;
    Summary.MainsFrequency = MainsFrequency;
    // The early returns leave HasSamples false and Items empty; Headline tests that flag before
    // anything else.
    if (Blocks.Count() == 0) return Summary;
    const TBlock* LastBlock = Blocks.Block(Blocks.Count() - 1);
    const TElement* Load = LastBlock->ElementCount() > 0 ? LastBlock->Elements[0].get() : nullptr;
    if (!Load || Load->SampleCount == 0) return Summary;
    Summary.HasSamples = true;
    // Every element is sampled at the same times, so the load's window serves them all.
    const TSteadyWindow W = SteadyStateWindow(*Load, MainsFrequency);
    Summary.Window = W;
    // Sample times count from switch-on, so a start within the first period means the charge-up is
    // in the window. At 50 Hz a start of 1 ms sets the flag, one of 1.001 s does not.
    Summary.FromSwitchOn = W.Start < W.Period;

    if (W.Periods >= 2) {
        // The window does not carry its spacing, so it is worked out again from the range: (101 -
        // 1) ms / 100 samples = 1 ms in the example above.
        const double Spacing = (W.End - Load->SampleT[W.First]) / W.Count;
        const double* T = Load->SampleT.data();
        const int32_t N = Load->SampleCount;
        // In the same example the last period starts at 81 ms, index 80, and the one before at 61
        // ms, index 60. Each mean then covers 20 samples, and LastStart ends one range and begins
        // the other.
        const int32_t LastStart = FirstAtOrAfter(T, N, W.End - W.Period, Spacing);
        const int32_t PrevStart = FirstAtOrAfter(T, N, W.End - 2 * W.Period, Spacing);
        const double Last = MeanOf(Load->SampleV, LastStart, N);
        const double Prev = MeanOf(Load->SampleV, PrevStart, LastStart);
        // A previous mean of zero allows no fraction: zero to zero counts as no change, anything
        // else as an infinite one. From 250 V to 250.2 V is 0.0008 and settled; to 250.3 V is
        // 0.0012 and not.
        Summary.SettleChange =
            Prev != 0 ? std::fabs(Last - Prev) / std::fabs(Prev) : (Last == 0 ? 0.0 : HUGE_VAL);
        Summary.Settled = Summary.SettleChange <= SettledFraction;
    }

    for (int b = 0; b < Blocks.Count(); ++b) {
        const TBlock* Block = Blocks.Block(b);
        for (const auto& Owned : Block->Elements) {
            const TElement& E = *Owned;
            const bool IsLoad = &E == Load;
            TSummaryItem Item;
            Item.Element = E.Name;
            Item.Kind = KindKey(E.Kind, IsLoad);
            Item.Title = std::string(KindTitle(E.Kind, IsLoad)) + " " + E.Name;
            // Keeps the range inside this element's own samples if it has fewer than the load; a
            // negative result becomes 0 in the calls below and gives zero statistics.
            const int32_t Count = std::min(W.Count, E.SampleCount - W.First);
            const TWindowStats I = WindowStats(E.SampleI, W.First, std::max(Count, 0));
            const TWindowStats V = WindowStats(E.SampleV, W.First, std::max(Count, 0));
            // Inrush may come before the last whole periods, so the surge and inverse voltage
            // figures need the full trace.
            const TWindowStats IAll = WindowStats(E.SampleI, 0, E.SampleCount);
            const TWindowStats VAll = WindowStats(E.SampleV, 0, E.SampleCount);
            auto& F = Item.Figures;
            switch (E.Kind) {
            case TElementKind::ekTransformer:
                F.push_back(Figure("rms_current", "secondary RMS current", I.RMS, "A"));
                F.push_back(Figure("rms_voltage", "secondary RMS voltage", V.RMS, "V"));
                // The product of the two RMS values is apparent power, not the mean of the
                // instantaneous power.
                F.push_back(Figure("va", "secondary VA", V.RMS * I.RMS, "VA"));
                break;
            case TElementKind::ekRectifier: {
                const TXMLRectEntry* R = E.RectEntry;
                F.push_back(Rated(Figure("peak_current", "repetitive peak current", I.Max, "A"),
                                  R ? R->ipkr : 0, "IFRM"));
                F.push_back(Rated(
                    Figure("surge_current", "surge peak current, whole window", IAll.Max, "A"),
                    R ? R->ipks : 0, "IFSM"));
                F.push_back(Figure("mean_current", "mean current", I.Mean, "A"));
                F.push_back(Figure("rms_current", "RMS current", I.RMS, "A"));
                // Reverse voltage is negative in the trace, so a minimum of -700 V reads as 700 V;
                // a trace that never goes negative gives 0.
                F.push_back(Rated(Figure("piv", "peak inverse voltage, whole window",
                                         std::max(0.0, -VAll.Min), "V"),
                                  R ? R->vpiv : 0, "PIV"));
                break;
            }
            case TElementKind::ekCapacitor:
                // Ripple current leaves out the mean, while the dissipation below takes the full
                // RMS, since any current through the ESR heats it.
                F.push_back(Figure("ripple_current", "RMS ripple current", I.ACRMS, "A"));
                F.push_back(Figure("esr_dissipation", "ESR dissipation",
                                   I.RMS * I.RMS * E.Value4.Get(), "W"));
                break;
            case TElementKind::ekSeriesResistor:
            case TElementKind::ekLoadResistor:
                F.push_back(Figure("rms_current", "RMS current", I.RMS, "A"));
                F.push_back(
                    Figure("dissipation", "dissipation", I.RMS * I.RMS * E.Value1.Get(), "W"));
                break;
            case TElementKind::ekInductor:
                F.push_back(Figure("mean_current", "mean current", I.Mean, "A"));
                F.push_back(Figure("rms_current", "RMS current", I.RMS, "A"));
                // The RMS includes the direct current, which heats the winding too: 0.1 A through
                // 100 ohms gives 1 W.
                F.push_back(Figure("dcr_dissipation", "DCR dissipation",
                                   I.RMS * I.RMS * E.Value4.Get(), "W"));
                break;
            case TElementKind::ekCurrentSink:
                F.push_back(Figure("mean_current", "mean current", I.Mean, "A"));
                break;
            }
            if (IsLoad) {
                std::vector<TSummaryFigure> L;
                L.push_back(Figure("mean_voltage", "mean voltage", V.Mean, "V"));
                L.push_back(Figure("ripple_pp", "peak-to-peak ripple", V.Max - V.Min, "V"));
                L.push_back(Figure("ripple_rms", "RMS ripple", V.ACRMS, "V"));
                // Keeps the logarithm away from a zero ripple or a zero mean. The figure is
                // positive when the ripple is the smaller: 300 V over 0.3 V gives 60 dB.
                if (V.ACRMS > 0 && V.Mean != 0)
                    L.push_back(Figure("ripple_db", "RMS ripple below the mean",
                                       20 * std::log10(std::fabs(V.Mean) / V.ACRMS), "dB"));
                // Puts the load's voltage figures ahead of those its kind has already added.
                F.insert(F.begin(), L.begin(), L.end());
            }
            Summary.Items.push_back(std::move(Item));
        }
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
    const double ShownStart = std::fabs(Window.Start) < 1e-6 * Window.Period ? 0.0 : Window.Start;
    std::string S = "Figures over the last " + std::to_string(Window.Periods) + " whole mains " +
                    (Window.Periods == 1 ? "period" : "periods") + " at " + Hz + " (" +
                    FormatEngineering(ShownStart) + "s to " + FormatEngineering(Window.End) +
                    "s). ";
    if (FromSwitchOn)
        S += "The window starts at switch-on, so peaks, means and ripple include the charge-up; "
             "a reporting delay of a second or more gives settled figures. ";
    // With one period Settled is still at its default of false, so this must return before that
    // flag is read.
    if (Window.Periods < 2)
        return S + "Whether the supply has settled cannot be told from one period.";
    const std::string Change = FormatFixed(SettleChange * 100, 3) + " %";
    if (Settled)
        return S + "The supply has settled: the load's mean voltage changed by " + Change +
               " over the last period.";
    return S + "The supply has not settled yet: the load's mean voltage changed by " + Change +
           " over the last period (more than 0.1 %); lengthen the run or the reporting delay.";
}

std::string FigureText(const TSummaryFigure& F) {
    // Decibels are already logarithmic, so they get a plain decimal and no engineering prefix.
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
    // The starting widths are the lengths of the headings "Element" and "Figure", so the columns
    // never get narrower than their titles.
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
            // The title stands only on an item's first row; an item without figures gets no row.
            std::string Line = PadText(i == 0 ? Item.Title : std::string(), Wide, true) + "  " +
                               PadText(F.Label, LabelWide, true) + "  " +
                               PadText(FigureText(F), 10, true) + "  " + RatingText(F);
            // Removes the padding left at the end of a row that has no rating text.
            while (!Line.empty() && Line.back() == ' ')
                Line.pop_back();
            Out += Line + "\n";
        }
    return Out;
}
