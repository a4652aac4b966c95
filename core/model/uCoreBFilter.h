// Filter blocks between the source and the load: C, RC, LC and the current tap.
#pragma once

#include "uCoreBlock.h"
#include "uInteraction.h"
#include "uRemembered.h"
#include "uRunContext.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

class TBlockFilter : public TBlock {
public:
    TBlockFilter(const std::string& PictureName, const std::string& PictureDarkName);
    std::unique_ptr<TBlock> MakeNew() const override;
    // The filter picker, building the chosen class from the remembered values.
    // Current: the kind of the block being changed, where the picker starts.
    static std::unique_ptr<TBlock> MakeNewFilter(const TRemembered& R,
                                                 TFilterChoice Current = TFilterChoice::Unset);

    // A node whose voltage moves back and forth from step to step, by more than a tenth of
    // what one step may move a capacitor, rings at the step's own rate: no circuit does that;
    // the explicit update does once the step is too long for the coupled paths around the
    // node, which no single check sees. Such a block takes steps of at most a quarter of that
    // one for the rest of the run. A choke's current likewise.
    struct TRingWatch {
        double Last = 0;
        // The last eight steps, one bit each for a turn, and how many bits are set.
        uint32_t History = 0;
        int32_t Turns = 0;
        // True once Change has turned back, by more than Relevant, at RingFlips of the last
        // eight steps.
        bool Rings(double Change, double Relevant) noexcept {
            const int32_t Turned = Change * Last < 0 && std::fabs(Change) > Relevant;
            Last = Change;
            Turns += Turned - static_cast<int32_t>(History >> 7);
            History = (History << 1 | static_cast<uint32_t>(Turned)) & 0xFFu;
            if (Turns < RingFlips) return false;
            History = 0;
            Turns = 0;
            return true;
        }
    };
    static constexpr int RingFlips = 5;
    // The longest step the block takes after it rang; infinite until then.
    double RingStepLimit = INFINITY;
    TRingWatch NodeRing, ChokeRing;
    void WatchRing(TRingWatch& Watch, double Change, double Relevant, double AStep) noexcept {
        if (Watch.Rings(Change, Relevant)) [[unlikely]]
            RingStepLimit = std::max(0.25 * std::min(AStep, RingStepLimit), MinimumStep);
    }
    bool RingRefuses(double AStep) const noexcept {
        return AStep > RingStepLimit && !Context->AtFloor;
    }
    void ResetRing() noexcept {
        RingStepLimit = INFINITY;
        NodeRing = ChokeRing = {};
    }
};

class TBlockFilterC : public TBlockFilter {
public:
    TBlockFilterC(double Capacitance, double ESR);
    std::string ClassName() const override { return "TBlockFilterC"; }

    double Capacitance, ESR;
    double CapCurrent = 0, CapVoltage = 0, DeltaV = 0, DeltaI = 0;
    TElement* Capacitor = nullptr;

    // A load borrowing the output voltage shares the capacitor's node, so the left
    // neighbour's current flows into the capacitor and that load together.
    double GetInputEMF() override {
        return -(FeedsBorrower ? LoadedNodeEMF(CapVoltage, ESR, BorrowerPath) : CapVoltage);
    }
    double GetInputResistance() override {
        return FeedsBorrower ? LoadedNodeResistance(ESR, BorrowerPath) : ESR;
    }
    double GetOutputEMF() override { return CapVoltage; }
    const double* OutputEMFValue() const noexcept override { return &CapVoltage; }
    const double* InputEMFValue(bool& Negated) const noexcept override {
        Negated = true;
        return FeedsBorrower ? nullptr : &CapVoltage;
    }
    double GetOutputResistance() override { return ESR; }
    bool FeedsInductorSlowly(double AStep, double Inductance, double SeriesResistance,
                             double) const noexcept override {
        return AStep * (ESR + SeriesResistance) <= Inductance;
    }
    // The capacitor's EMF with this step's input current, behind its ESR.
    bool InductorFeed(double, double& EMF, double& Resistance) const noexcept override {
        EMF = CapVoltage + ESR * InputCurrent;
        Resistance = ESR;
        return true;
    }
    bool CalcDeltas(double Time, double Step) override;
    // Scales this step's explicit change to the exact one of the capacitor's node; false
    // where that refuses the step.
    bool ExactNodeStep(double Step) noexcept;
    bool StateIsFinite() const noexcept override;
    bool BorrowerEMF(double& EMF) const noexcept override {
        EMF = CapVoltage + ESR * InputCurrent;
        return true;
    }
    double CalcInputVoltage() override { return OutputHeld ? 0.0 : ESR * CapCurrent + CapVoltage; }
    // A borrowing neighbour's current leaves the node in this step, so the ESR carries this
    // step's currents, not the last step's.
    double CalcOutputVoltage() override {
        return OutputHeld
                   ? 0.0
                   : ESR * (FeedsBorrower ? InputCurrent - OutputCurrent : CapCurrent) + CapVoltage;
    }
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override;
    void CommitStep(double Time, double Step) override;
    void Remember(TRemembered& R) const override;
};

class TBlockFilterRC : public TBlockFilter {
public:
    TBlockFilterRC(double Resistance, double Capacitance, double ESR);
    std::string ClassName() const override { return "TBlockFilterRC"; }

    double Resistance, Capacitance, ESR;
    double CapCurrent = 0, CapVoltage = 0, DeltaV = 0;
    // The left neighbour's LaggedOutputCapacitance, taken when the run starts.
    double LeftCapacitance = INFINITY;
    // The capacitance of the node each side's path leads to (through any tap), zero where
    // that is a transformer or a resistor, taken when the run starts.
    double LeftNodeCapacitance = 0, RightNodeCapacitance = 0;
    TElement* Resistor = nullptr;
    TElement* Capacitor = nullptr;

    // A load borrowing the output voltage shares the capacitor's node, so the current
    // through the resistor flows into the capacitor and that load together.
    double GetInputEMF() override {
        return -(FeedsBorrower ? LoadedNodeEMF(CapVoltage, ESR, BorrowerPath) : CapVoltage);
    }
    double GetInputResistance() override {
        return Resistance + (FeedsBorrower ? LoadedNodeResistance(ESR, BorrowerPath) : ESR);
    }
    double GetOutputEMF() override { return CapVoltage; }
    const double* OutputEMFValue() const noexcept override { return &CapVoltage; }
    const double* InputEMFValue(bool& Negated) const noexcept override {
        Negated = true;
        return FeedsBorrower ? nullptr : &CapVoltage;
    }
    double GetOutputResistance() override { return ESR; }
    bool FeedsInductorSlowly(double AStep, double Inductance, double SeriesResistance,
                             double) const noexcept override {
        return AStep * (ESR + SeriesResistance) <= Inductance;
    }
    double LaggedOutputCapacitance() const noexcept override { return Capacitance; }
    // The capacitor's EMF with this step's input current, behind its ESR.
    bool InductorFeed(double, double& EMF, double& AResistance) const noexcept override {
        EMF = CapVoltage + ESR * InputCurrent;
        AResistance = ESR;
        return true;
    }
    bool CalcDeltas(double Time, double Step) override;
    // This step's change from this step's currents, scaled to the exact one of the node;
    // false where that refuses the step.
    bool ExactNodeStep(double Step) noexcept;
    bool StateIsFinite() const noexcept override;
    bool BorrowerEMF(double& EMF) const noexcept override {
        EMF = CapVoltage + ESR * InputCurrent;
        return true;
    }
    double CalcInputVoltage() override {
        return (OutputHeld ? 0.0 : ESR * CapCurrent + CapVoltage) + Resistance * InputCurrent;
    }
    // A borrowing neighbour takes this step's current, so the ESR carries it too.
    double CalcOutputVoltage() override {
        return OutputHeld
                   ? 0.0
                   : ESR * (FeedsBorrower ? InputCurrent - OutputCurrent : CapCurrent) + CapVoltage;
    }
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override;
    void CommitStep(double Time, double Step) override;
    void Remember(TRemembered& R) const override;
};

class TBlockFilterLC : public TBlockFilter {
public:
    TBlockFilterLC(double Inductance, double DCR, double Capacitance, double ESR);
    std::string ClassName() const override { return "TBlockFilterLC"; }

    double Inductance, DCR, Capacitance, ESR;
    double CapVoltage = 0, CapCurrent = 0, InductorCurrent = 0, InductorVoltage = 0;
    double DeltaV = 0, DeltaI = 0;
    // The longest step the choke may take against the capacitor that feeds it, taken when the
    // run starts; infinite where no capacitor feeds it.
    double PairStepLimit = INFINITY;
    TElement* Inductor = nullptr;
    TElement* Capacitor = nullptr;

    // The inductor sets the input current (SetsInputCurrent).
    double GetInputEMF() override { return Unread(); }
    double GetInputResistance() override { return Unread(); }
    double CalcInputVoltage() override { return Uncalculated("CalcInputVoltage"); }
    double GetOutputEMF() override { return CapVoltage; }
    const double* OutputEMFValue() const noexcept override { return &CapVoltage; }
    double GetOutputResistance() override { return ESR; }
    bool FeedsInductorSlowly(double AStep, double AInductance, double SeriesResistance,
                             double) const noexcept override {
        return AStep * (ESR + SeriesResistance) <= AInductance;
    }
    double LaggedOutputCapacitance() const noexcept override { return Capacitance; }
    // The capacitor's EMF with the inductor's current, behind its ESR.
    bool InductorFeed(double, double& EMF, double& Resistance) const noexcept override {
        EMF = CapVoltage + ESR * InductorCurrent;
        Resistance = ESR;
        return true;
    }
    bool CalcDeltas(double Time, double Step) override;
    // The exact change of the inductor current over a step longer than its path's time
    // constant; false where the path is not known.
    bool ExactInductorStep(double Step) noexcept;
    bool StateIsFinite() const noexcept override;
    bool BorrowerEMF(double& EMF) const noexcept override {
        EMF = CapVoltage + ESR * InductorCurrent;
        return true;
    }
    double CalcOutputVoltage() override { return OutputHeld ? 0.0 : ESR * CapCurrent + CapVoltage; }
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override;
    void CommitStep(double Time, double Step) override;
    void Remember(TRemembered& R) const override;
};

class TBlockFilterT : public TBlockFilter {
public:
    TBlockFilterT(double Current1, double Current2, double StepTime);
    std::string ClassName() const override { return "TBlockFilterT"; }

    double Current1, Current2, StepTime;
    TElement* Sink = nullptr;

    // The tap draws its own current from the left (IsCurrentTap).
    double GetInputEMF() override { return Unread(); }
    double GetInputResistance() override { return Unread(); }
    double CalcInputVoltage() override { return Uncalculated("CalcInputVoltage"); }
    double GetOutputEMF() override { return InputVoltage; }
    const double* OutputEMFValue() const noexcept override { return &InputVoltage; }
    double GetOutputResistance() override { return 0; }
    bool CalcDeltas(double, double) final { return true; }
    bool LimitsStep() const noexcept final { return false; }
    // An inductor right of the tap is fed through the tap's left neighbour, which carries the
    // tap's own current too.
    bool FeedsInductorSlowly(double AStep, double Inductance, double SeriesResistance,
                             double NewCurrent) const noexcept override {
        return PrevBlock ? PrevBlock->FeedsInductorSlowly(AStep, Inductance, SeriesResistance,
                                                          NewCurrent + InputCurrent - OutputCurrent)
                         : AStep * SeriesResistance <= Inductance;
    }
    bool InductorFeed(double NewCurrent, double& EMF, double& Resistance) const noexcept override {
        const double SinkCurrent = InputCurrent - OutputCurrent;
        if (!PrevBlock || !PrevBlock->InductorFeed(NewCurrent + SinkCurrent, EMF, Resistance))
            return false;
        EMF -= Resistance * SinkCurrent;
        return true;
    }
    double CalcOutputVoltage() override { return OutputVoltage; }
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override {
        TBlockFilter::ResetSimulation(SampleCapacity);
        Hold = {false, 0, HoldingFeedOf(PrevBlock)};
    }
    void CommitStep(double Time, double Step) override;
    void Remember(TRemembered& R) const override;

    // The current Left gives over the next step, of length Step, into its output node held at
    // zero; zero where no block is there to give any. Sinks ask it only while held, so it is
    // out of line.
    static double HoldingCurrent(TBlock* Left, THoldingFeed Feed, double Step) noexcept;
    static THoldingFeed HoldingFeedOf(const TBlock* Left) noexcept;
    // Whether the sink draws what holds its node at zero, not its set current.
    TSinkHold Hold;
};

// The step's operations of the filters are defined here, so the driver can call them by name
// where it knows a block's class, and have them inlined.

// The C filter integrates this step's interface currents; equality with the limit refuses.
// Over a step longer than the capacitor's time constant with both neighbours, the change is
// the exact one of that linear node: the explicit change times (1 - e^-x) / x.
inline bool TBlockFilterC::CalcDeltas(double, double AStep) {
    if (RingRefuses(AStep)) [[unlikely]]
        return false;
    DeltaI = InputCurrent - OutputCurrent;
    DeltaV = AStep * DeltaI / Capacitance;
    // Into a node held at zero the capacitor's current is already the exact discharge's mean.
    if (OutputHeld) [[unlikely]]
        return Context->MaxVDelta > std::fabs(DeltaV) || Context->AtFloor;
    if (Context->MaxVDelta > std::fabs(DeltaV)) {
        if (SlowerThanStep(AStep, Capacitance, InputPathResistance, OutputPathResistance))
            [[likely]]
            return true;
    } else if (SlowerThanStep(AStep, Capacitance, InputPathResistance, OutputPathResistance)) {
        return Context->AtFloor;
    }
    return ExactNodeStep(AStep);
}

inline void TBlockFilterC::CommitStep(double ATime, double AStep) {
    CapVoltage += DeltaV;
    CapCurrent = DeltaI;
    WatchRing(NodeRing, OutputVoltage - PrevOutputVoltage, 0.1 * Context->MaxVDelta, AStep);
    InputVoltage = ESR * CapCurrent + CapVoltage;
    TBlockFilter::CommitStep(ATime, AStep);
}

// The RC filter integrates the previous step's interface currents. A left neighbour whose
// capacitor does the same makes the pair's time constant the input path's resistance times
// both capacitors in series.
// Past those time constants the capacitor takes the exact change of its node from this
// step's currents, unless a side faster than the step leads to another capacitor: the two
// would each move as if the other stood still, and ring.
inline bool TBlockFilterRC::CalcDeltas(double, double AStep) {
    if (RingRefuses(AStep)) [[unlikely]]
        return false;
    if (OutputHeld) [[unlikely]] {
        // A node held at zero takes this step's currents, the exact discharge's mean.
        CapCurrent = InputCurrent - OutputCurrent;
        DeltaV = AStep * CapCurrent / Capacitance;
        return Context->MaxVDelta > std::fabs(DeltaV) || Context->AtFloor;
    }
    CapCurrent = PrevInputCurrent - PrevOutputCurrent;
    DeltaV = AStep * CapCurrent / Capacitance;
    if (SlowerThanStep(AStep, Capacitance, InputPathResistance, OutputPathResistance) &&
        (std::isinf(LeftCapacitance) || AStep * (Capacitance + LeftCapacitance) <=
                                            Capacitance * LeftCapacitance * InputPathResistance))
        [[likely]]
        return Context->MaxVDelta > std::fabs(DeltaV) || Context->AtFloor;
    return ExactNodeStep(AStep);
}

// The change is the one CalcDeltas found for this step from the same currents.
inline void TBlockFilterRC::CommitStep(double ATime, double AStep) {
    // CalcDeltas has refused any such step, so this marks a driver fault.
    if (std::fabs(DeltaV) > Context->MaxVDelta && !Context->AtFloor)
        throw std::runtime_error("Step size error");
    CapVoltage += DeltaV;
    WatchRing(NodeRing, OutputVoltage - PrevOutputVoltage, 0.1 * Context->MaxVDelta, AStep);
    TBlockFilter::CommitStep(ATime, AStep);
}

// The voltage test comes first; both limits accept equality. A step is refused too when it
// is longer than the capacitor's time constant with the next block, the inductor's with every
// resistance in its path (the feeding block's, a reverse-biased rectifier's leak resistance,
// its own DCR and its capacitor's ESR) or the
// period of the LC pair over 2 pi.
// Into a node held at zero the choke drives that node, not its capacitor, and the capacitor
// takes this step's current, the exact discharge's mean. A load borrowing the output voltage
// takes this step's current from the node, which the capacitor gives up in this step too: the
// previous step's would leave the ESR carrying the change of the inductor's current.
inline bool TBlockFilterLC::CalcDeltas(double, double AStep) {
    if (RingRefuses(AStep)) [[unlikely]]
        return false;
    InductorVoltage = InputVoltage - (OutputHeld ? 0.0 : OutputVoltage);
    CapCurrent =
        InductorCurrent - (OutputHeld || FeedsBorrower ? OutputCurrent : PrevOutputCurrent);
    DeltaV = AStep * CapCurrent / Capacitance;
    if (std::fabs(DeltaV) > Context->MaxVDelta && !Context->AtFloor) return false;
    DeltaI = AStep * (InductorVoltage - InductorCurrent * DCR) / Inductance;
    if (!(AStep <= Capacitance * OutputPathResistance &&
          (OutputHeld || AStep * AStep <= Inductance * Capacitance) &&
          (AStep <= PairStepLimit || Context->AtFloor)))
        return false;
    const double PathESR = OutputHeld ? 0.0 : ESR;
    // Where the path is slower than the step the explicit change stands; else the exact one.
    if (!(PrevBlock ? PrevBlock->FeedsInductorSlowly(AStep, Inductance, DCR + PathESR,
                                                     InductorCurrent + DeltaI)
                    : AStep * (DCR + PathESR) <= Inductance) &&
        !ExactInductorStep(AStep))
        return false;
    // Held, the choke's current stops where the hold ends: past that the node rises, and
    // behind a large ESR the excess alone would throw it far off.
    if (OutputHeld && InductorCurrent + DeltaI > OutputHoldLimit) [[unlikely]]
        DeltaI = std::max(OutputHoldLimit - InductorCurrent, 0.0);
    return std::fabs(DeltaI) <= Context->MaxIDelta || Context->AtFloor;
}

// The path is the feeding block's EMF and resistance, DCR, ESR and the capacitor's EMF with
// this step's output current, all at the present state: the last voltages carry the drops at
// earlier currents, and that lag would make the update only marginally stable. A load that
// borrows the output voltage takes its current from the node, so part of the inductor's
// current passes the load instead of the ESR: the node is the capacitor's EMF divided down
// by ESR and load, behind the two in parallel.
inline bool TBlockFilterLC::ExactInductorStep(double AStep) noexcept {
    double FeedEMF = 0, FeedResistance = 0;
    if (!PrevBlock || !PrevBlock->InductorFeed(InductorCurrent + DeltaI, FeedEMF, FeedResistance))
        return false;
    double NodeEMF = CapVoltage - ESR * OutputCurrent, NodeResistance = ESR;
    if (FeedsBorrower) {
        NodeEMF = LoadedNodeEMF(CapVoltage, ESR, BorrowerPath);
        NodeResistance = LoadedNodeResistance(ESR, BorrowerPath);
    }
    if (OutputHeld) NodeEMF = NodeResistance = 0;
    const double R = FeedResistance + DCR + NodeResistance;
    const double Vd = FeedEMF - NodeEMF;
    const double Final = Vd / R;
    DeltaI = (Final - InductorCurrent) * -std::expm1(-AStep * R / Inductance);
    return std::isfinite(DeltaI);
}

// The new inductor current is the current the left neighbour delivers in the next step.
inline void TBlockFilterLC::CommitStep(double ATime, double AStep) {
    CapVoltage += DeltaV;
    InductorCurrent += DeltaI;
    WatchRing(NodeRing, OutputVoltage - PrevOutputVoltage, 0.1 * Context->MaxVDelta, AStep);
    WatchRing(ChokeRing, DeltaI, 0.1 * Context->MaxIDelta, AStep);
    InputCurrent = InductorCurrent;
    TBlockFilter::CommitStep(ATime, AStep);
}

// The tap asks its left neighbour, one step late, for the right neighbour's current plus
// its own. Where that would pull the node below zero it draws what holds the node at zero
// instead, and its set current again once the left neighbour can give it.
inline void TBlockFilterT::CommitStep(double ATime, double AStep) {
    const double SinkCurrent = Context->SoftStartFactor * (StepTime > ATime ? Current1 : Current2);
    if (OutputVoltage > 0 && !Hold.Held) [[likely]] {
        InputCurrent = OutputCurrent + SinkCurrent;
    } else {
        const double Holding = HoldingCurrent(PrevBlock, Hold.Feed, AStep) - OutputCurrent;
        Hold.Held = !(Holding >= SinkCurrent);
        Hold.Limit = SinkCurrent;
        InputCurrent = OutputCurrent + (Hold.Held ? (Holding > 0 ? Holding : 0.0) : SinkCurrent);
        if (Hold.Held || !(OutputVoltage > 0)) Context->Warnings.SinkBelowZero(0, 0, ATime);
    }
    TBlockFilter::CommitStep(ATime, AStep);
}
