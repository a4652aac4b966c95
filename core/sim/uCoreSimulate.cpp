// The simulation driver: one run from switch-on to EndTime, in steps that quarter themselves
// whenever a block finds them too large.
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace {
constexpr int32_t ProgressEvery = 5000;
// Below this driving voltage the source keeps the current of the previous step.
constexpr double NoReestimateBelow = -999999;
// The inductor current limit of a load this light serves every lighter load too.
constexpr double FloorLoad = 1e5;

// A block's step operations: by name where the run table knows its class, so the small ones
// are inlined into the passes; through the vtable otherwise. The same functions run either
// way, so the results are the same.
template <class T> T* As(TBlock* B) {
    return static_cast<T*>(B);
}

double CalcOutputVoltageOf(TBlock* B, TRunKind Kind) {
    switch (Kind) {
    case TRunKind::FilterC:
        return As<TBlockFilterC>(B)->TBlockFilterC::CalcOutputVoltage();
    case TRunKind::FilterRC:
        return As<TBlockFilterRC>(B)->TBlockFilterRC::CalcOutputVoltage();
    case TRunKind::FilterLC:
        return As<TBlockFilterLC>(B)->TBlockFilterLC::CalcOutputVoltage();
    case TRunKind::FilterT:
        return As<TBlockFilterT>(B)->TBlockFilterT::CalcOutputVoltage();
    default:
        return B->CalcOutputVoltage();
    }
}

double CalcInputVoltageOf(TBlock* B, TRunKind Kind) {
    switch (Kind) {
    case TRunKind::FilterC:
        return As<TBlockFilterC>(B)->TBlockFilterC::CalcInputVoltage();
    case TRunKind::FilterRC:
        return As<TBlockFilterRC>(B)->TBlockFilterRC::CalcInputVoltage();
    default:
        return B->CalcInputVoltage();
    }
}

bool CalcDeltasOf(TBlock* B, TRunKind Kind, double Time, double Step) {
    switch (Kind) {
    case TRunKind::FilterC:
        return As<TBlockFilterC>(B)->TBlockFilterC::CalcDeltas(Time, Step);
    case TRunKind::FilterRC:
        return As<TBlockFilterRC>(B)->TBlockFilterRC::CalcDeltas(Time, Step);
    case TRunKind::FilterLC:
        return As<TBlockFilterLC>(B)->TBlockFilterLC::CalcDeltas(Time, Step);
    default:
        return B->CalcDeltas(Time, Step);
    }
}

void CommitStepOf(TBlock* B, TRunKind Kind, double Time, double Step) {
    switch (Kind) {
    case TRunKind::FilterC:
        As<TBlockFilterC>(B)->TBlockFilterC::CommitStep(Time, Step);
        break;
    case TRunKind::FilterRC:
        As<TBlockFilterRC>(B)->TBlockFilterRC::CommitStep(Time, Step);
        break;
    case TRunKind::FilterLC:
        As<TBlockFilterLC>(B)->TBlockFilterLC::CommitStep(Time, Step);
        break;
    case TRunKind::FilterT:
        As<TBlockFilterT>(B)->TBlockFilterT::CommitStep(Time, Step);
        break;
    case TRunKind::LoadR:
        As<TBlockLoadR>(B)->TBlockLoadR::CommitStep(Time, Step);
        break;
    case TRunKind::LoadI:
        As<TBlockLoadI>(B)->TBlockLoadI::CommitStep(Time, Step);
        break;
    default:
        B->CommitStep(Time, Step);
    }
}

double BorrowerEMFOf(TBlock* B, TRunKind Kind) {
    double E = 0;
    switch (Kind) {
    case TRunKind::FilterC:
        As<TBlockFilterC>(B)->TBlockFilterC::BorrowerEMF(E);
        break;
    case TRunKind::FilterRC:
        As<TBlockFilterRC>(B)->TBlockFilterRC::BorrowerEMF(E);
        break;
    case TRunKind::FilterLC:
        As<TBlockFilterLC>(B)->TBlockFilterLC::BorrowerEMF(E);
        break;
    default:
        B->BorrowerEMF(E);
    }
    return E;
}

TRunKind RunKindOf(const TBlock& Block) {
    const std::type_info& Type = typeid(Block);
    if (Type == typeid(TBlockFilterC)) return TRunKind::FilterC;
    if (Type == typeid(TBlockFilterRC)) return TRunKind::FilterRC;
    if (Type == typeid(TBlockFilterLC)) return TRunKind::FilterLC;
    if (Type == typeid(TBlockFilterT)) return TRunKind::FilterT;
    if (Type == typeid(TBlockLoadR)) return TRunKind::LoadR;
    if (Type == typeid(TBlockLoadI)) return TRunKind::LoadI;
    return TRunKind::Other;
}
} // namespace

TBlocks::TRunBlock TBlocks::RunBlockOf(TBlock* Block) {
    TRunBlock R;
    R.Block = Block;
    R.Kind = RunKindOf(*Block);
    if (auto* Source = dynamic_cast<TBlockSource*>(Block)) {
        if (!Source->Rectifier || !Source->Rectifier->RectEntry)
            throw std::logic_error("Internal error in TBlocks::Simulate()");
        // The doubler's output resistance is its capacitors' and ignores the estimate.
        if (!dynamic_cast<const TBlockSourceVD*>(Block)) R.Estimating = Source;
        // Two rectifiers of a bridge share the driving voltage.
        R.RectScale = dynamic_cast<const TBlockSourceBR*>(Block) ? 0.5 : 1.0;
    }
    return R;
}

double TBlocks::InterfaceCurrentOf(TBlock* Left, TBlock* Right, const TRunBlock& LeftRun,
                                   double Leak, double& PathResistance) {
    if (Right->Flags & (SetsInputCurrent | IsCurrentTap)) {
        PathResistance = INFINITY;
        return Right->InputCurrent;
    }
    const double E = Left->GetOutputEMF() + Right->GetInputEMF();
    // A source's resistance depends on its current, so it is taken at the current its
    // rectifier would pass under the whole driving voltage. The resistance at the previous
    // step's current would be discarded, so it is not evaluated.
    if (LeftRun.Estimating && E > NoReestimateBelow)
        LeftRun.Estimating->EstimateCurrent(E * LeftRun.RectScale, Leak);
    const double R = Left->GetOutputResistance() + Right->GetInputResistance();
    PathResistance = R;
    return E / R;
}

double TBlocks::CalcInterfaceCurrent(TBlock* Left, TBlock* Right) {
    double Resistance = 0;
    return InterfaceCurrentOf(Left, Right, RunBlockOf(Left), Context.RectifierLeakResistance,
                              Resistance);
}

void TBlocks::Unstable() const {
    char Text[96];
    std::snprintf(Text, sizeof Text, "Simulation became unstable at time %8.6fS", Time);
    throw std::runtime_error(Text);
}

void TBlocks::CheckFinite() const {
    for (int i = 0; i < RunCount; ++i)
        if (!Run[i].Block->StateIsFinite()) Unstable();
}

// Past the source every voltage sits on a capacitor or the load, as do a doubler's own
// capacitors, and no passive chain charges those beyond what its transformer gives; a run
// that shows more has gone astray, however finite its numbers. Both sides of each block are
// looked at: a node a sink holds at zero shows nothing of what went astray behind it.
void TBlocks::CheckVoltages() const {
    const auto Impossible = [](double V, double Limit) { return V > Limit || V < -Limit; };
    const int N = RunCount;
    for (int i = 1; i < N; ++i) {
        const TBlock* B = Run[i].Block;
        if (Impossible(B->InputVoltage, InputLimit[i]) ||
            (i + 1 < N && Impossible(B->OutputVoltage, OutputLimit[i])))
            Unstable();
    }
    if (const TBlockSourceVD* D = Doubler;
        D && (Impossible(D->CapVoltage1 + D->ESR1 * D->CapCurrent1, VoltageLimit) ||
              Impossible(D->CapVoltage2 + D->ESR2 * D->CapCurrent2, VoltageLimit)))
        Unstable();
}

void TBlocks::AccountEnergy(double Span) noexcept {
    const int N = RunCount;
    // What the transformer gives past its own resistance, the rectifiers' drop included (they
    // only ever take some); a doubler gives its node's voltage, its capacitors being its own.
    const TBlock* Source = Run[0].Block;
    const double SourceVoltage = Run[0].Estimating
                                     ? Source->OutputVoltage + Run[0].Estimating->RectifierDrop()
                                     : Source->OutputVoltage;
    double Given = SourceVoltage * InterfaceCurrent[0];
    double Taken = 0;
    const auto Take = [&Given, &Taken](double Power) {
        if (Power < 0)
            Given -= Power;
        else
            Taken += Power;
    };
    const TBlock* Load = Run[N - 1].Block;
    Take(Load->InputVoltage * Load->InputCurrent);
    // What the filters' resistances dissipate at this step's currents.
    for (int i = 1; i + 1 < N; ++i) {
        TBlock* B = Run[i].Block;
        switch (Run[i].Kind) {
        case TRunKind::FilterC: {
            const auto* C = As<TBlockFilterC>(B);
            const double I = C->InputCurrent - C->OutputCurrent;
            Taken += C->ESR * I * I;
            break;
        }
        case TRunKind::FilterRC: {
            const auto* RC = As<TBlockFilterRC>(B);
            const double I = RC->InputCurrent - RC->OutputCurrent;
            Taken += RC->Resistance * RC->InputCurrent * RC->InputCurrent + RC->ESR * I * I;
            break;
        }
        case TRunKind::FilterLC: {
            const auto* LC = As<TBlockFilterLC>(B);
            const double I = LC->InductorCurrent - LC->OutputCurrent;
            Taken += LC->DCR * LC->InductorCurrent * LC->InductorCurrent + LC->ESR * I * I;
            break;
        }
        default:
            break;
        }
    }
    for (int k = 0; k < TapCount; ++k) {
        const TBlock* Tap = Run[Taps[k]].Block;
        Take(Tap->InputVoltage * (Tap->InputCurrent - Tap->OutputCurrent));
    }
    EnergyGiven += Span * Given;
    EnergyTaken += Span * Taken;
}

void TBlocks::CheckEnergy() const {
    double Held = 0;
    for (int i = 1; i < RunCount; ++i) {
        TBlock* B = Run[i].Block;
        switch (Run[i].Kind) {
        case TRunKind::FilterC: {
            const auto* C = As<TBlockFilterC>(B);
            Held += 0.5 * C->Capacitance * C->CapVoltage * C->CapVoltage;
            break;
        }
        case TRunKind::FilterRC: {
            const auto* RC = As<TBlockFilterRC>(B);
            Held += 0.5 * RC->Capacitance * RC->CapVoltage * RC->CapVoltage;
            break;
        }
        case TRunKind::FilterLC: {
            const auto* LC = As<TBlockFilterLC>(B);
            Held += 0.5 * LC->Capacitance * LC->CapVoltage * LC->CapVoltage +
                    0.5 * LC->Inductance * LC->InductorCurrent * LC->InductorCurrent;
            break;
        }
        default:
            break;
        }
    }
    const double Out = Held + EnergyTaken;
    const double Scale = Out + std::fabs(EnergyGiven);
    if (Out > EnergyStopMargin * std::max(EnergyGiven, 0.0) + 1e-6 * Scale + 1e-12) Unstable();
}

// A held sink's node sits at zero within the step: the block left of it gives its output
// there and the sink takes all of it that the right neighbour does not, from this step's
// state, so neither waits a step for the other. The left block's input current is already
// this step's, right to left.
void TBlocks::HoldSinkNodes(double Step) noexcept {
    for (int k = 0; k < SinkCount; ++k) {
        const int i = Sinks[k];
        TBlock* Sink = Run[i].Block;
        TBlock* Left = Run[i - 1].Block;
        const TSinkHold& Hold = *SinkHolds[k];
        const bool WasHeld = Left->OutputHeld;
        Left->OutputHeld = false;
        if (Hold.Held) {
            // A node that gives the sink its set current is not held; one that gives less
            // than nothing stays at zero with the sink drawing nothing.
            const double Passed = Sink->OutputCurrent;
            const double Extra = TBlockFilterT::HoldingCurrent(Left, Hold.Feed, Step) - Passed;
            Left->OutputHeld = Extra < Hold.Limit;
            Left->OutputHoldLimit = Passed + Hold.Limit;
            const double I = Passed + (!Left->OutputHeld ? Hold.Limit : Extra > 0 ? Extra : 0.0);
            InterfaceCurrent[i - 1] = I;
            Left->OutputCurrent = I;
            Sink->InputCurrent = I;
        }
        // A node let go takes up its lagged integration from the current it gives now, not
        // from the holding current: the left block's state moved on within the held step,
        // and behind a large ESR that difference alone would throw the node far off.
        if (WasHeld && !Left->OutputHeld) Left->PrevOutputCurrent = Left->OutputCurrent;
    }
}

// Every block that can refuse is asked, even after one has refused.
bool TBlocks::LimitingAccept(double Step) {
    bool Accepted = true;
    for (int k = 0; k < LimitingCount; ++k) {
        const TRunBlock& L = Run[Limiting[k]];
        Accepted = CalcDeltasOf(L.Block, L.Kind, Time, Step) && Accepted;
    }
    return Accepted;
}

void TBlocks::Simulate(const TRunSettings& Settings) {
    ReportInterval = Settings.ReportInterval;
    ReportDelay = Settings.ReportDelay;
    EndTime = Settings.EndTime;
    Context.Apply(Settings);
    // Until settled, the run is one whose window opens at the latest time, until the watcher
    // moves the window back to where the supply settled.
    SettlePending = Settings.SettleMax > 0;
    if (SettlePending) {
        SettleMax = Settings.SettleMax;
        SettleLengthMs = Settings.RunLengthMs;
        ReportDelay = SettleMax;
        EndTime = RunEndTime(SettleLengthMs, SettleMax);
    }
    Simulate(Settings.Step);
}

TSettleOutcome TBlocks::SettleOutcome() const {
    TSettleOutcome O;
    O.Asked = SettleAsked;
    O.Settled = SettleAsked && Settle.Settled();
    O.Max = SettleMax;
    O.At = O.Settled ? Settle.Delay() : SettleMax;
    O.StoppedAt = Time;
    return O;
}

void TBlocks::OpenWindowAt(double Delay) {
    ReportDelay = Delay;
    LastReportTime = Delay;
    EndTime = RunEndTime(SettleLengthMs, Delay);
}

void TBlocks::Simulate(double Step) {
    // Settling is asked of one run only, through its settings.
    SettleAsked = std::exchange(SettlePending, false);
    Settle.Reset();
    Time = 0;
    Cancelled = false;
    Context.AtFloor = false;
    Context.Warnings.Reset();
    Context.Warnings.MainsFrequency = Context.MainsFrequency;
    StepCounter = 0;
    TotalSteps = 0;
    EnergyGiven = EnergyTaken = 0;
    EnergyAt = EnergyDue = 0;
    LastReportTime = ReportDelay;
    RunCount = 0;
    // The run table points into the chain; it is emptied however the run ends, so nothing
    // steps a chain that was edited or replaced afterwards.
    struct TRunEnd {
        int& Count;
        ~TRunEnd() { Count = 0; }
    } RunEnd{RunCount};

    if (Items.empty()) throw std::runtime_error("No blocks to simulate in TBlocks::Simulate()");
    // A step that is not a finite positive number would quarter itself without end.
    if (!(Step > 0) || !std::isfinite(Step))
        throw std::runtime_error("Step is not a positive number in TBlocks::Simulate()");
    if (const TElement* Missing = MissingRectifier())
        throw std::runtime_error(MissingRectifierText(Missing->RectName));
    if (Count() > MaxBlocks) throw std::runtime_error("Too many blocks in TBlocks::Simulate()");
    if (!(ReportInterval > 0) || !std::isfinite(ReportInterval))
        throw std::runtime_error("Report interval is not positive in TBlocks::Simulate()");

    // Traces cover the reporting window only.
    double Window = std::trunc((EndTime - ReportDelay) / ReportInterval);
    if (!(Window > 0)) Window = 0;
    const double MaxCapacity = std::numeric_limits<int32_t>::max() - 10;
    const int32_t Capacity = static_cast<int32_t>(std::min(Window, MaxCapacity)) + 10;
    // One time column for the whole run, reserved here and filled as samples are recorded.
    auto Times = std::make_shared<std::vector<double>>();
    Times->reserve(static_cast<size_t>(Capacity));
    for (auto& B : Items) {
        B->NextSampleTimes = Times;
        B->ResetSimulation(Capacity);
    }

    auto* Source = dynamic_cast<TBlockSource*>(Items.front().get());
    if (!Source) throw std::runtime_error("First block is not generator in TBlocks::Simulate()");
    auto* Load = dynamic_cast<TBlockLoad*>(Items.back().get());
    if (!Load) throw std::runtime_error("Last block is not load in TBlocks::Simulate()");

    LimitingCount = 0;
    for (auto& B : Items) {
        B->Context = &Context;
        if (B->LimitsStep()) Limiting[LimitingCount++] = RunCount;
        Run[RunCount++] = RunBlockOf(B.get());
    }
    TapCount = 0;
    for (int i = RunCount - 2; i >= 1; --i)
        if (Run[i].Block->Flags & IsCurrentTap) Taps[TapCount++] = i;
    SinkCount = 0;
    for (int i = RunCount - 1; i >= 1; --i) {
        const TSinkHold* Hold = nullptr;
        if (const auto* Tap = dynamic_cast<const TBlockFilterT*>(Run[i].Block)) Hold = &Tap->Hold;
        if (const auto* Sink = dynamic_cast<const TBlockLoadI*>(Run[i].Block)) Hold = &Sink->Hold;
        if (!Hold) continue;
        Sinks[SinkCount] = i;
        SinkHolds[SinkCount++] = Hold;
    }
    // A load that borrows its voltage from a capacitor behind an ESR takes the node's
    // current: the capacitor's EMF with the ESR's drop at the current fed in this step, which
    // the boundary on its left gives first. That boundary meets the node with the load on it.
    BorrowedFeed = false;
    for (int i = 0; i < RunCount; ++i) {
        Run[i].Block->FeedsBorrower = false;
        Run[i].Block->BorrowerPath = INFINITY;
    }
    if (const int i = RunCount - 2; i >= 0) {
        TBlock* Left = Run[i].Block;
        TBlock* Right = Run[i + 1].Block;
        const uint8_t Own = CanCalcInputVoltage | SetsInputCurrent | IsCurrentTap;
        double E = 0;
        BorrowedFeed = Run[i + 1].Kind == TRunKind::LoadR && !(Right->Flags & Own) &&
                       (Left->Flags & CanCalcOutputVoltage) && !Run[i].Estimating &&
                       Left->BorrowerEMF(E);
        if (BorrowedFeed) {
            Left->FeedsBorrower = true;
            Left->BorrowerPath = Left->GetOutputResistance() + Right->GetInputResistance();
        }
    }
    // Only a source that estimates its current has a resistance that changes in a run; every
    // other boundary's path resistance is the same sum at every step.
    for (int i = 0; i + 1 < RunCount; ++i) {
        TBlock* Right = Run[i + 1].Block;
        EMFValues[i] = {};
        if (Run[i].Estimating || (Right->Flags & (SetsInputCurrent | IsCurrentTap))) {
            FixedPathResistance[i] = NAN;
            continue;
        }
        FixedPathResistance[i] = Run[i].Block->GetOutputResistance() + Right->GetInputResistance();
        bool Negated = false;
        const double* LeftEMF = Run[i].Block->OutputEMFValue();
        const double* RightEMF = Right->InputEMFValue(Negated);
        if (LeftEMF && RightEMF) EMFValues[i] = {LeftEMF, RightEMF, Negated};
    }

    // The transformer's peak, twice that behind a doubler, with 2 % for the rectifier's
    // leak and the charge the first samples may overshoot by, times the margin.
    const double Peak = Source->TransformerVoltage * 1.414;
    Doubler = dynamic_cast<const TBlockSourceVD*>(Source);
    const double Bound = (Doubler ? 2.04 : 1.02) * Peak;
    VoltageLimit = VoltageStopMargin * Bound;
    // Nothing pulls a node below the negative limit either: a current sink that cannot have
    // its current holds its node at zero. A tap passes its left node through.
    {
        bool Backed = Doubler != nullptr;
        int Chokes = 0;
        for (int i = 1; i < RunCount; ++i) {
            const TRunKind Kind = Run[i].Kind;
            InputLimit[i] = Backed ? std::ldexp(Bound, Chokes) : VoltageLimit;
            Chokes += Kind == TRunKind::FilterLC;
            if (Kind == TRunKind::FilterC || Kind == TRunKind::FilterRC ||
                Kind == TRunKind::FilterLC)
                Backed = true;
            OutputLimit[i] = Backed ? std::ldexp(Bound, Chokes) : VoltageLimit;
        }
    }

    Context.MaxVDelta = Source->GetVDelta();
    // A light load would let an inductor's current change by almost nothing per step, so
    // the limit never falls below that of a FloorLoad load.
    Context.MaxIDelta = std::max(Load->GetIDelta(Source->TransformerVoltage),
                                 Source->TransformerVoltage / FloorLoad / 100);

    if (SettleAsked)
        Settle.Start(Context.MainsFrequency, ReportInterval, SettleMax, SettleLengthMs / 1000,
                     VoltageLimit);
    while (Time < EndTime && !Cancelled)
        Simulate1(Step);
    Settle.Stop();
    // A state that went bad after the last sample still fails the run.
    CheckFinite();
    CheckEnergy();
}

void TBlocks::Simulate1(double Step) {
    ++TotalSteps;
    if (Step < MinimumStep) {
        // A state that is no longer a number makes every block refuse; say what happened.
        CheckFinite();
        throw std::runtime_error("Timestep has fallen below minimum threshold");
    }

    if (++StepCounter >= ProgressEvery) {
        StepCounter = 0;
        // The step in progress completes; Simulate stops before the next one.
        if (OnProgress && OnProgress(Time, Step, 100 * Time / EndTime)) Cancelled = true;
    }

    Context.SoftStartFactor = Context.SoftStart ? std::min(2 * Time, 1.0) : 1.0;

    const int N = RunCount;
    const double Leak = Context.RectifierLeakResistance;
    const auto SetBoundary = [this](int i, TBlock* Left, TBlock* Right, double I, double R) {
        InterfaceCurrent[i] = I;
        PathResistance[i] = R;
        Left->OutputCurrent = I;
        Left->OutputPathResistance = R;
        Right->InputCurrent = I;
        Right->InputPathResistance = R;
    };
    // Right to left, each boundary's current goes to both neighbours at once: no operation
    // the next boundary asks of its blocks reads the values written here. A borrowing load's
    // boundary reads its left neighbour's input current, so it comes last.
    const int Deferred = BorrowedFeed ? N - 2 : -1;
    for (int i = N - 2; i >= 0; --i) {
        if (i == Deferred) continue;
        TBlock* Left = Run[i].Block;
        TBlock* Right = Run[i + 1].Block;
        double I, R;
        if (const double Fixed = FixedPathResistance[i]; !std::isnan(Fixed)) {
            // x - y is x + (-y), so the negated value gives the very sum the calls give.
            const TEMFValues& V = EMFValues[i];
            double E;
            if (V.Left)
                E = V.Negated ? *V.Left - *V.Right : *V.Left + *V.Right;
            else
                E = Left->GetOutputEMF() + Right->GetInputEMF();
            I = E / Fixed;
            R = Fixed;
        } else {
            I = InterfaceCurrentOf(Left, Right, Run[i], Leak, R);
        }
        SetBoundary(i, Left, Right, I, R);
    }
    if (Deferred >= 0) {
        TBlock* Left = Run[Deferred].Block;
        auto* Right = As<TBlockLoadR>(Run[Deferred + 1].Block);
        const double E =
            BorrowerEMFOf(Left, Run[Deferred].Kind) + Right->TBlockLoadR::GetInputEMF();
        const double R = FixedPathResistance[Deferred];
        SetBoundary(Deferred, Left, Right, E / R, R);
    }
    if (SinkCount > 0) HoldSinkNodes(Step);

    if (!LimitingAccept(Step)) {
        const double Quarter = Step * 0.25;
        if (Quarter >= MinimumStep) {
            for (int k = 0; k < 4; ++k)
                Simulate1(Quarter);
            return;
        }
        // A quarter would fall below the threshold: the step is asked again with the change
        // limits lifted, and only a refusal that keeps a state stable stops the run.
        Context.AtFloor = true;
        if (!LimitingAccept(Step)) {
            Context.AtFloor = false;
            Simulate1(Quarter);
            return;
        }
    }

    // Output voltages, right to left; a block that cannot compute its own borrows the input
    // voltage its right neighbour kept from the previous step.
    for (int i = N - 2; i >= 0; --i) {
        TBlock* B = Run[i].Block;
        TBlock* Next = Run[i + 1].Block;
        if (B->Flags & CanCalcOutputVoltage)
            B->SetOutputVoltage(CalcOutputVoltageOf(B, Run[i].Kind));
        else if (Next->Flags & CanCalcInputVoltage)
            B->SetOutputVoltage(Next->InputVoltage);
        else if (B->Flags & IsCurrentTap) {
            // Set by the next pass.
        } else
            throw std::runtime_error(
                "Cannot calculate output voltage in TBlocks::Simulate1() and cannot borrow from "
                "next block.  Error locus (mine=" +
                B->ClassName() + ",next=" + Next->ClassName() + ")");
    }

    // Current taps pass a neighbour's voltage through.
    for (int k = 0; k < TapCount; ++k) {
        const int i = Taps[k];
        TBlock* B = Run[i].Block;
        TBlock* Next = Run[i + 1].Block;
        TBlock* Prev = Run[i - 1].Block;
        if (Next->Flags & CanCalcInputVoltage)
            B->SetOutputVoltage(Next->InputVoltage);
        else if (Prev->Flags & CanCalcOutputVoltage)
            B->SetOutputVoltage(Prev->OutputVoltage);
        else
            throw std::runtime_error(
                "Cannot calculate input voltage for current tap in TBlocks::Simulate1() and "
                "cannot borrow from previous block.  Error locus (mine=" +
                B->ClassName() + ",prev=" + Prev->ClassName() + ")");
    }

    // Input voltages, left to right.
    for (int i = 1; i < N; ++i) {
        TBlock* B = Run[i].Block;
        TBlock* Prev = Run[i - 1].Block;
        if (B->Flags & CanCalcInputVoltage)
            B->SetInputVoltage(CalcInputVoltageOf(B, Run[i].Kind));
        else if (Prev->Flags & CanCalcOutputVoltage)
            B->SetInputVoltage(Prev->OutputVoltage);
        else if (B->Flags & IsCurrentTap) {
            // The tap keeps the input voltage it had.
        } else
            throw std::runtime_error(
                "Cannot calculate input voltage in TBlocks::Simulate1() and cannot borrow from "
                "previous block.  Error locus (mine=" +
                B->ClassName() + ",prev=" + Prev->ClassName() + ")");
    }

    // Until settled, the load is watched on the grid a window from switch-on would sample,
    // with nothing recorded; once settled, the window opens as a delay given by hand would.
    if (Settle.Watching && Time >= Settle.Due && Settle.Take(Time, Run[N - 1].Block->InputVoltage))
        OpenWindowAt(Settle.Delay());

    // The grid follows the actual step times: a sample carries the values at the start of
    // the step, at least one interval after the previous one.
    // A run never goes on, or ends as completed, with a state that is not a number. Every
    // block's state reaches its output voltage in this step's voltage passes, and every
    // current is some block's input current, so their squares are summed here (a value whose
    // square overflows would make an RMS infinite); the end of the run looks at every value.
    if (Time >= LastReportTime + ReportInterval) {
        double Sum = 0;
        for (int i = 0; i < N; ++i) {
            const TBlock* B = Run[i].Block;
            Sum += B->OutputVoltage * B->OutputVoltage + B->InputCurrent * B->InputCurrent;
        }
        if (!std::isfinite(Sum)) Unstable();
        CheckVoltages();
        LastReportTime = Time;
        for (int i = 0; i < N; ++i)
            Run[i].Block->RecordSample();
    }

    // The energy is summed on a grid as fine as the samples', from switch-on.
    if (Time >= EnergyDue) [[unlikely]] {
        AccountEnergy(Time - EnergyAt);
        EnergyAt = Time;
        EnergyDue = Time + ReportInterval;
    }
    Time = Time + Step;
    // A block's commit reads only its own values, so it keeps its state right after.
    for (int i = 0; i < N; ++i) {
        TBlock* B = Run[i].Block;
        CommitStepOf(B, Run[i].Kind, Time, Step);
        B->KeepState();
    }
    Context.AtFloor = false;
}
