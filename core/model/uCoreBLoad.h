// Load blocks closing the chain: a resistor or a (stepped) constant-current sink.
#pragma once

#include "uCoreBFilter.h"
#include "uCoreBlock.h"
#include "uInteraction.h"
#include "uRemembered.h"
#include "uRunContext.h"

#include <memory>
#include <string>

class TBlockLoad : public TBlock {
public:
    TBlockLoad(const std::string& PictureName, const std::string& PictureDarkName);
    std::unique_ptr<TBlock> MakeNew() const override;
    // The load picker, building the chosen class from the remembered values.
    // Current: the kind of the block being changed, where the picker starts.
    static std::unique_ptr<TBlock> MakeNewLoad(const TRemembered& R,
                                               TLoadChoice Current = TLoadChoice::Unset);
    // A load is the last block: nothing is on its right to ask for these.
    double GetOutputEMF() final { return Unread(); }
    double GetOutputResistance() final { return Unread(); }
    double CalcOutputVoltage() final { return Uncalculated("CalcOutputVoltage"); }
    // Largest inductor current change per step for a run fed with Voltage.
    virtual double GetIDelta(double Voltage) = 0;
};

class TBlockLoadR : public TBlockLoad {
public:
    explicit TBlockLoadR(double Resistance);
    std::string ClassName() const override { return "TBlockLoadR"; }

    double Resistance;
    TElement* Resistor = nullptr;

    double GetInputEMF() override { return 0; }
    const double* InputEMFValue(bool& Negated) const noexcept override {
        static constexpr double Zero = 0;
        Negated = false;
        return &Zero;
    }
    double GetInputResistance() override { return Resistance; }
    // The driver gives the load its input voltage (no CanCalcInputVoltage).
    double CalcInputVoltage() override { return Uncalculated("CalcInputVoltage"); }
    bool CalcDeltas(double, double) final { return true; }
    bool LimitsStep() const noexcept final { return false; }
    void RecordSample() override;
    void Remember(TRemembered& R) const override;
    double GetIDelta(double Voltage) override { return Voltage / Resistance / 100; }
};

class TBlockLoadI : public TBlockLoad {
public:
    TBlockLoadI(double Current1, double Current2, double StepTime);
    std::string ClassName() const override { return "TBlockLoadI"; }

    double Current1, Current2, StepTime;
    TElement* Sink = nullptr;

    // The sink sets its input current (SetsInputCurrent) and is given its input voltage.
    double GetInputEMF() override { return Unread(); }
    double GetInputResistance() override { return Unread(); }
    double CalcInputVoltage() override { return Uncalculated("CalcInputVoltage"); }
    bool CalcDeltas(double, double) final { return true; }
    bool LimitsStep() const noexcept final { return false; }
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override {
        TBlockLoad::ResetSimulation(SampleCapacity);
        Hold = {false, 0, TBlockFilterT::HoldingFeedOf(PrevBlock)};
    }
    void CommitStep(double Time, double Step) override;
    void Remember(TRemembered& R) const override;
    // Whether the sink draws what holds its node at zero, not its set current.
    TSinkHold Hold;
    double GetIDelta(double) override {
        return Current2 > Current1 ? Current2 / 100 : Current1 / 100;
    }
};

// The current set here is delivered by the left neighbour in the next step. Where that
// would pull the node below zero the sink draws what holds it at zero instead, and its set
// current again once the left neighbour can give it. Defined here so the driver can have it
// inlined.
inline void TBlockLoadI::CommitStep(double ATime, double AStep) {
    const double SinkCurrent = Context->SoftStartFactor * (StepTime > ATime ? Current1 : Current2);
    if (InputVoltage > 0 && !Hold.Held) [[likely]] {
        InputCurrent = SinkCurrent;
    } else {
        const double Holding = TBlockFilterT::HoldingCurrent(PrevBlock, Hold.Feed, AStep);
        Hold.Held = !(Holding >= SinkCurrent);
        Hold.Limit = SinkCurrent;
        InputCurrent = Hold.Held ? (Holding > 0 ? Holding : 0.0) : SinkCurrent;
        if (Hold.Held || !(InputVoltage > 0)) Context->Warnings.SinkBelowZero(0, 0, ATime);
    }
    TBlockLoad::CommitStep(ATime, AStep);
}
