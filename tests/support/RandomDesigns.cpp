/*
 * Builds a random but legal power supply chain from a seed, simulates it under a time cap and
 * judges the traces by physical limits. MakeRandomDesign draws the blocks, links and checks them,
 * then draws their values and the run options while writing a readable description. RunDesign
 * simulates that design and hands a run that was not cut short to CheckRun, which looks for
 * non-finite values, excessive voltages, current chatter and created energy. The shared rectifier
 * library must already hold parts of type SS and VT, since each source draws its rectifier from
 * there.
 */
#include "RandomDesigns.h"

#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uFormat.h"
#include "uValueText.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {
using TRng = std::mt19937_64;

double Uniform(TRng& Rng, double Lo, double Hi) {
    return std::uniform_real_distribution<double>(Lo, Hi)(Rng);
}
// Gives 0 to Count - 1, both included. Count must be at least 1, as the distribution is undefined
// for a reversed range.
int Pick(TRng& Rng, int Count) {
    return std::uniform_int_distribution<int>(0, Count - 1)(Rng);
}
// Gives each decade the same chance: between 1e-6 and 1, a value below 1e-5 is as likely as one
// above 0.1. Both bounds must be above zero for the logarithm.
double LogUniform(TRng& Rng, double Lo, double Hi) {
    return std::exp(Uniform(Rng, std::log(Lo), std::log(Hi)));
}

// A value log-uniform over its range; a range that starts at zero starts at a small value
// instead, and a time may be zero.
double ValueIn(TRng& Rng, const TValueLimit& Limit, bool IsTime) {
    // One time in eight comes out as exactly zero, which the logarithmic draw could never give.
    // Other values skip this extra draw.
    if (IsTime && Pick(Rng, 8) == 0) return 0;
    const double Lo = Limit.Min > 0 ? Limit.Min : IsTime ? 1e-4 : 1e-6;
    // Going through log and exp can round a result just past an end of the range; the clamp brings
    // it back.
    return std::clamp(LogUniform(Rng, Lo, Limit.Max), Lo, Limit.Max);
}

std::string RectifierOf(TRng& Rng, const char* Type) {
    std::vector<std::string> Names;
    XMLRectList.GetNames(Names, Type);
    // Picking from an empty list would be undefined, so a library without this type stops the test
    // with a clear error.
    if (Names.empty()) throw std::logic_error(std::string("no rectifier of type ") + Type);
    return Names[Pick(Rng, static_cast<int>(Names.size()))];
}

std::unique_ptr<TBlock> RandomSource(TRng& Rng) {
    const int Kind = Pick(Rng, 8);
    // Odd kinds take a valve and even kinds a solid-state part, so the cases below must keep
    // alternating. Kind 5, for instance, draws a VT part for TBlockSourceBRT.
    const bool Valve = Kind % 2 == 1;
    const std::string Rect = RectifierOf(Rng, Valve ? "VT" : "SS");
    switch (Kind) {
    case 0:
        return std::make_unique<TBlockSourceHWS>(Rect, 100, 1);
    case 1:
        return std::make_unique<TBlockSourceHWT>(Rect, 100, 1);
    case 2:
        return std::make_unique<TBlockSourceFWS>(Rect, 100, 1);
    case 3:
        return std::make_unique<TBlockSourceFWT>(Rect, 100, 1);
    case 4:
        return std::make_unique<TBlockSourceBRS>(Rect, 100, 1);
    case 5:
        return std::make_unique<TBlockSourceBRT>(Rect, 100, 1);
    case 6:
        return std::make_unique<TBlockSourceVDS>(Rect, 100, 1, 1e-4, 1, 1e-4, 1);
    default:
        return std::make_unique<TBlockSourceVDT>(Rect, 100, 1, 1e-4, 1, 1e-4, 1);
    }
}

// Filter kinds: 0 C, 1 RC, 2 LC, 3 current tap. A C section only follows the source, and a
// tap neither follows the source or another tap nor precedes the load.
std::unique_ptr<TBlock> RandomFilter(TRng& Rng, int Position, int Filters, bool AfterTap) {
    // Position counts from 1. Of five filters, the first chooses among 1, 2 and 0, the third among
    // 1, 2 and 3 unless it follows a tap, and the fifth between 1 and 2. These rules must agree
    // with TBlocks::ChainFault, or MakeRandomDesign throws.
    std::vector<int> Kinds = {1, 2};
    if (Position == 1) Kinds.push_back(0);
    if (Position > 1 && !AfterTap && Position < Filters) Kinds.push_back(3);
    switch (Kinds[Pick(Rng, static_cast<int>(Kinds.size()))]) {
    case 0:
        return std::make_unique<TBlockFilterC>(1e-4, 1);
    case 1:
        return std::make_unique<TBlockFilterRC>(100, 1e-4, 1);
    case 2:
        return std::make_unique<TBlockFilterLC>(1, 10, 1e-4, 1);
    default:
        return std::make_unique<TBlockFilterT>(0.01, 0.01, 0);
    }
}

void Randomise(TRng& Rng, TBlock& Block, std::string& Text) {
    Text += Block.ClassName();
    if (auto* S = dynamic_cast<TBlockSource*>(&Block)) Text += " " + S->Rectifier->RectName;
    // Replaces the figures the block was constructed with, for each value that BoundedValues
    // lists. The text is read back after setting, so it shows what the block returns.
    for (const TBoundedValue& V : BoundedValues(Block)) {
        const bool IsTime = V.Element->Kind == TElementKind::ekCurrentSink && V.Slot == 3;
        TValueRef Ref = V.Ref;
        Ref.Set(ValueIn(Rng, *V.Limit, IsTime));
        Text +=
            " " + V.Element->Name + "." + std::to_string(V.Slot) + "=" + FormatGeneral(Ref.Get());
    }
    Text += "\n";
}

bool IsCurrentLike(TElementKind Kind) {
    return Kind == TElementKind::ekCurrentSink;
}
} // namespace

// The same seed, span and rectifier library repeat the same design. Adding, removing or reordering
// a draw changes everything drawn after it for existing seeds. The standard distributions are not
// specified bit for bit, so another standard library may also give other designs.
TRandomDesign MakeRandomDesign(uint64_t Seed, const TRunSpan& Span) {
    TRng Rng(Seed);
    TRandomDesign D;
    TBlocks& Blocks = *D.Blocks;
    std::vector<std::unique_ptr<TBlock>> Chain;
    Chain.push_back(RandomSource(Rng));
    // From 0 to 19 filters; with none, the load directly follows the source.
    const int Filters = Pick(Rng, 20);
    for (int P = 1; P <= Filters; ++P) {
        const bool AfterTap = dynamic_cast<TBlockFilterT*>(Chain.back().get()) != nullptr;
        Chain.push_back(RandomFilter(Rng, P, Filters, AfterTap));
    }
    if (Pick(Rng, 2) == 0)
        Chain.push_back(std::make_unique<TBlockLoadR>(1000));
    else
        Chain.push_back(std::make_unique<TBlockLoadI>(0.1, 0.1, 0));
    for (auto& B : Chain) {
        B->Parent = &Blocks;
        Blocks.Add(std::move(B));
    }
    Blocks.Link();
    Blocks.RenumberElements();
    // Chain holds emptied pointers after the moves, so the blocks are fetched again from their new
    // owner.
    std::vector<TBlock*> List;
    for (int i = 0; i < Blocks.Count(); ++i)
        List.push_back(Blocks.Block(i));
    // An empty string means the chain is legal. A throw here points to the generator's own rules,
    // not to the simulation.
    if (const std::string Fault = TBlocks::ChainFault(List, true); !Fault.empty())
        throw std::logic_error("random chain is illegal: " + Fault);
    for (TBlock* B : List)
        Randomise(Rng, *B, D.Text);

    static const double Mains[] = {50, 60, 400};
    TRunOptions& O = D.Options;
    O.Accuracy = Pick(Rng, 3);
    O.MainsFrequency = Mains[Pick(Rng, 3)];
    O.SoftStart = Pick(Rng, 2) == 1;
    O.RectifierLeak = 4 + Pick(Rng, 5);
    // The inner maximum keeps the range valid for short spans: a MaxLengthMs of 5 gives a length
    // of exactly 20 ms.
    O.RunLengthMs = std::round(Uniform(Rng, 20, std::max(20.0, Span.MaxLengthMs)));
    // Half the designs get no delay, because CheckRun balances energy only when the report delay
    // is zero. Other delays are rounded to whole milliseconds, so 0.1234 s becomes 0.123 s.
    O.ReportDelay =
        Pick(Rng, 2) == 0 ? 0 : std::round(Uniform(Rng, 0, 1000 * Span.MaxDelay)) / 1000;
    D.Text += "accuracy " + std::to_string(O.Accuracy) + ", " + FormatGeneral(O.MainsFrequency) +
              " Hz, soft start " + (O.SoftStart ? "on" : "off") + ", leak 1e" +
              std::to_string(O.RectifierLeak) + ", length " + FormatGeneral(O.RunLengthMs) +
              " ms, delay " + FormatGeneral(O.ReportDelay) + " s\n";
    return D;
}

// For a transformer voltage of 100 the peak is 141.4, giving a bound of about 144.2 V, or 288.5 V
// for a TBlockSourceVD. Without a source the bound is infinite and no voltage can exceed it.
double VoltageBound(const TBlocks& Blocks) {
    const auto* S = dynamic_cast<const TBlockSource*>(Blocks.Block(0));
    if (!S) return INFINITY;
    const double Peak = S->TransformerVoltage * 1.414;
    return (dynamic_cast<const TBlockSourceVD*>(S) ? 2.04 : 1.02) * Peak;
}

TRunVerdict CheckRun(const TBlocks& Blocks) {
    TRunVerdict V;
    const auto* Source = dynamic_cast<const TBlockSource*>(Blocks.Block(0));
    const double Peak = Source ? Source->TransformerVoltage * 1.414 : INFINITY;
    const double Bound = VoltageBound(Blocks);
    // Keeps the first finding as the detail; later ones still set their flags.
    const auto Note = [&V](const std::string& Text) {
        if (V.Detail.empty()) V.Detail = Text;
    };
    // An ideal current sink may pull its node below zero; nothing else can.
    bool HasSink = false;
    for (int b = 0; b < Blocks.Count(); ++b)
        HasSink = HasSink || dynamic_cast<const TBlockFilterT*>(Blocks.Block(b)) ||
                  dynamic_cast<const TBlockLoadI*>(Blocks.Block(b));
    double In = 0, Out = 0, Scale = 0;
    V.EnergyChecked = Blocks.ReportDelay == 0;
    // Each choke up to and including a node's block lets it ring up to twice what feeds it:
    // an undamped LC stage switched onto a voltage charges its capacitor to twice that.
    int Chokes = 0;
    for (int b = 0; b < Blocks.Count(); ++b) {
        const TBlock* B = Blocks.Block(b);
        const bool IsLoad = b + 1 == Blocks.Count();
        Chokes += dynamic_cast<const TBlockFilterLC*>(B) != nullptr;
        // Doubles the bound once per choke so far: 144.2 V becomes 576.9 V after two.
        const double Allowed = std::ldexp(Bound, Chokes);
        for (const auto& E : B->Elements) {
            const int N = E->SampleCount;
            double Lo = INFINITY, Hi = -INFINITY, MaxI = 0;
            for (int k = 0; k < N; ++k) {
                const double U = E->SampleV[k], I = E->SampleI[k];
                if (!std::isfinite(U) || !std::isfinite(I)) {
                    V.NonFinite = true;
                    Note(E->Name + " has a value that is not a number at " +
                         FormatGeneral(E->SampleT[k]) + " s");
                }
                // The running value must stay the first argument. A NaN sample then compares false
                // and is passed over; with the arguments swapped it would replace the extreme.
                Lo = std::min(Lo, U);
                Hi = std::max(Hi, U);
                MaxI = std::max(MaxI, std::fabs(I));
            }
            // An empty trace still has infinite extremes and no last sample to read further down.
            if (N == 0) continue;
            const bool Bounded =
                E->Kind == TElementKind::ekCapacitor ||
                (IsLoad && (E->Kind == TElementKind::ekLoadResistor || IsCurrentLike(E->Kind)));
            if (Bounded) {
                // The larger swing in either direction, or the positive one alone when a sink is
                // present. Without a sink, a trace from -150 V to 120 V reaches 150, and the note
                // then prints the low end.
                const double Reach = std::max(Hi, HasSink ? 0.0 : -Lo);
                // Measured against the bound without the choke allowance, so a ratio above 1 need
                // not be a failure: 200 V after one choke gives 1.39 but stays below the allowed
                // 288.5 V.
                V.WorstRatio = std::max(V.WorstRatio, Reach / Bound);
                if (Reach > Allowed) {
                    V.OutsideBounds = true;
                    Note(E->Name + " reaches " + FormatGeneral(Reach == Hi ? Hi : Lo) +
                         " V against a bound of " + FormatGeneral(Allowed) + " V");
                }
            }
            if (E->Kind == TElementKind::ekRectifier && Lo < -2.1 * Peak) {
                V.ReverseBeyond = true;
                Note(E->Name + " reverse voltage " + FormatGeneral(Lo) + " V against a peak of " +
                     FormatGeneral(Peak) + " V");
            }
            // Chatter: in any window of 200 samples, the sign flips between 40 % or more of
            // the successive pairs. A current within a millionth of its largest counts as zero.
            const double Zero = 1e-6 * MaxI;
            const auto Sign = [&](int k) {
                const double I = E->SampleI[k];
                return I > Zero ? 1 : I < -Zero ? -1 : 0;
            };
            constexpr int Window = 200;
            if (N >= Window) {
                std::vector<int> Flip(N, 0);
                // Flip[k] belongs to the pair k - 1 and k. A zero between a positive and a
                // negative sample makes both products zero, so a current passing through the dead
                // band does not count as a flip.
                for (int k = 1; k < N; ++k)
                    Flip[k] = Sign(k) * Sign(k - 1) < 0 ? 1 : 0;
                int Count = 0;
                for (int k = 1; k < N; ++k) {
                    Count += Flip[k];
                    // A window of 200 samples has 199 pairs. At k = 200 the pair ending at sample
                    // 1 drops out, leaving those ending at 2 to 200. The threshold is 79.6, so 80
                    // flips are needed.
                    if (k >= Window) Count -= Flip[k - Window + 1];
                    if (k >= Window - 1 && Count >= 0.4 * (Window - 1) && !V.Chatter) {
                        V.Chatter = true;
                        Note(E->Name + " current chatters around " + FormatGeneral(E->SampleT[k]) +
                             " s");
                    }
                }
            }
            // Energy: what the transformer delivers against what every storing or
            // dissipating element takes; the rectifiers only ever take some. A capacitor or a
            // choke takes what it holds at the end and what its ESR or DCR dissipates: their
            // traced voltages lag their currents by a step, and swing far wider than what
            // they keep, so a sum of voltage times current would be mostly that lag. An ideal
            // sink at a negative voltage gives energy.
            const bool Stores =
                E->Kind == TElementKind::ekCapacitor || E->Kind == TElementKind::ekInductor;
            const bool Takes = E->Kind == TElementKind::ekLoadResistor ||
                               E->Kind == TElementKind::ekSeriesResistor ||
                               E->Kind == TElementKind::ekCurrentSink;
            const bool Gives = E->Kind == TElementKind::ekTransformer;
            if (V.EnergyChecked && (Stores || Takes || Gives)) {
                const double Loss = Stores ? E->Value4.Get() : 0.0;
                for (int k = 0; k < N; ++k) {
                    // The last sample has no successor, so the report interval serves as its
                    // duration.
                    const double Dt =
                        k + 1 < N ? E->SampleT[k + 1] - E->SampleT[k] : Blocks.ReportInterval;
                    const double I = E->SampleI[k];
                    // A storing element counts only its resistive loss here, resistance times
                    // current squared; what it holds is added once after the loop.
                    const double W = (Stores ? Loss * I : E->SampleV[k]) * I * Dt;
                    // A sink's negative energy is subtracted from In and so raises it: -2 J adds 2
                    // J to the supply side.
                    if (Gives)
                        In += W;
                    else if (E->Kind == TElementKind::ekCurrentSink && W < 0)
                        In -= W;
                    else
                        Out += W;
                    // Sums magnitudes, so the rounding tolerance below stays in proportion even
                    // where positive and negative parts of In cancel.
                    Scale += std::fabs(W);
                }
                if (Stores) {
                    // A capacitor's trace shows its ESR's drop on top of its own voltage.
                    const double I = E->SampleI[N - 1];
                    // A capacitor tracing 100 V at 2 A with 0.5 ohm has 99 V of its own. A choke's
                    // energy depends on its current, so the same half-times-square formula serves
                    // both. All of it counts as taken during the run, which treats the element as
                    // empty at the start.
                    const double Kept =
                        E->Kind == TElementKind::ekCapacitor ? E->SampleV[N - 1] - Loss * I : I;
                    const double Held = 0.5 * E->Value1.Get() * Kept * Kept;
                    Out += Held;
                    Scale += Held;
                }
            }
        }
    }
    V.EnergyIn = In;
    V.EnergyOut = Out;
    // Energy drawn back by the transformer could make In negative, so it is floored at zero before
    // the margin is applied. Non-finite sums are left to the NonFinite flag.
    if (V.EnergyChecked && std::isfinite(Out) &&
        Out > EnergyMargin * std::max(In, 0.0) + 1e-6 * Scale + 1e-12) {
        V.EnergyCreated = true;
        Note("elements take " + FormatGeneral(Out) + " J of " + FormatGeneral(In) + " J delivered");
    }
    return V;
}

TRunResult RunDesign(TRandomDesign& Design, double CapSeconds) {
    TRunResult R;
    TBlocks& Blocks = *Design.Blocks;
    const auto Start = std::chrono::steady_clock::now();
    const auto Elapsed = [&Start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    };
    bool TimedOut = false;
    // Returning true asks the simulation to stop. The clock is read only when progress is
    // reported, so a run can exceed the cap by the time between two reports.
    Blocks.OnProgress = [&](double, double, double) {
        TimedOut = Elapsed() > CapSeconds;
        return TimedOut;
    };
    try {
        Blocks.Simulate(RunSettingsFor(Design.Options));
        // A stopped run returns normally, so the flag is what tells it from a finished one. Its
        // incomplete traces are not judged.
        if (TimedOut)
            R.Outcome = TRunOutcome::TimedOut;
        else
            R.Verdict = CheckRun(Blocks);
    } catch (const std::exception& E) {
        R.Error = E.what();
        // Outcomes are told apart by the message text, the first by the whole string and the
        // second by its beginning. Rewording either message in the simulation would turn its runs
        // into OtherError.
        if (R.Error == "Timestep has fallen below minimum threshold")
            R.Outcome = TRunOutcome::Threshold;
        else if (R.Error.rfind("Simulation became unstable", 0) == 0)
            R.Outcome = TRunOutcome::Unstable;
        else
            R.Outcome = TRunOutcome::OtherError;
    }
    // Set after failures and timeouts too, so each result shows how far the run got. The time
    // includes CheckRun when that was called.
    R.Steps = Blocks.TotalSteps;
    R.Seconds = Elapsed();
    return R;
}
