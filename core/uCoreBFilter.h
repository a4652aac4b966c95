// Filter blocks between the source and the load: C, RC, LC and the current tap.
#pragma once

#include "uCoreBlock.h"
#include "uRemembered.h"

#include <memory>
#include <string>

// Models what lies between source and load as blocks that advance in two phases: CalcDeltas works
// out a trial step and may refuse it, and CommitStep then applies it. The C and LC filters add the
// deltas their last trial stored, so a commit must follow an accepted trial; the RC filter works
// its delta out again from the previous step's currents. Neighbours see a capacitor side as a
// voltage behind a resistance, while the tap passes voltage through and changes only the current.
class TBlockFilter : public TBlock {
public:
    TBlockFilter(const std::string& PictureName, const std::string& PictureDarkName);
    std::unique_ptr<TBlock> MakeNew() const override;
    // The filter picker, building the chosen class from the remembered values.
    static std::unique_ptr<TBlock> MakeNewFilter(const TRemembered& R);
};

class TBlockFilterC : public TBlockFilter {
public:
    TBlockFilterC(double Capacitance, double ESR);
    std::string ClassName() const override { return "TBlockFilterC"; }

    // Capacitance divides in CalcDeltas. At zero the delta becomes infinite or NaN, the comparison
    // with MaxVDelta fails, and a step of whatever length is refused.
    double Capacitance, ESR;
    // DeltaI is the whole capacitor current of the trial step, not a change: CommitStep assigns it
    // to CapCurrent but adds DeltaV to CapVoltage. With 0.5 A in, 0.2 A out, 100 uF and a 10 us
    // step, DeltaI is 0.3 A and DeltaV 0.03 V.
    double CapCurrent = 0, CapVoltage = 0, DeltaV = 0, DeltaI = 0;
    TElement* Capacitor = nullptr;

    // Negative because, seen from the left, the charged capacitor opposes the current driven into
    // it; GetOutputEMF gives the same voltage with a plus sign.
    double GetInputEMF() override { return -CapVoltage; }
    double GetInputResistance() override { return ESR; }
    double GetOutputEMF() override { return CapVoltage; }
    const double* OutputEMFValue() const noexcept override { return &CapVoltage; }
    // The pointer leads to the live CapVoltage, so the reader must apply the sign itself when
    // Negated is set, to agree with GetInputEMF.
    const double* InputEMFValue(bool& Negated) const noexcept override {
        Negated = true;
        return &CapVoltage;
    }
    double GetOutputResistance() override { return ESR; }
    // Tests the step against inductance over resistance, multiplied out so that zero resistance
    // needs no division. With 10 H, 1 ohm ESR and 99 ohm in series, steps up to 0.1 s pass. The
    // current is ignored because ESR does not vary with it.
    bool FeedsInductorSlowly(double AStep, double Inductance, double SeriesResistance,
                             double) const noexcept override {
        return AStep * (ESR + SeriesResistance) <= Inductance;
    }
    bool CalcDeltas(double Time, double Step) override;
    bool StateIsFinite() const noexcept override;
    double CalcInputVoltage() override { return ESR * CapCurrent + CapVoltage; }
    double CalcOutputVoltage() override { return ESR * CapCurrent + CapVoltage; }
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override;
    void CommitStep(double Time, double Step) override;
    void Draw(TCanvas& Canvas, int X, int Y) override;
};

class TBlockFilterRC : public TBlockFilter {
public:
    TBlockFilterRC(double Resistance, double Capacitance, double ESR);
    std::string ClassName() const override { return "TBlockFilterRC"; }

    double Resistance, Capacitance, ESR;
    // CalcDeltas already overwrites CapCurrent, even for a step it refuses; only CapVoltage waits
    // for CommitStep.
    double CapCurrent = 0, CapVoltage = 0, DeltaV = 0;
    TElement* Resistor = nullptr;
    TElement* Capacitor = nullptr;

    double GetInputEMF() override { return -CapVoltage; }
    // The resistor sits left of the capacitor, so it counts on this side only: with 1000 ohm and 2
    // ohm ESR the left sees 1002 ohm, the right 2 ohm.
    double GetInputResistance() override { return Resistance + ESR; }
    double GetOutputEMF() override { return CapVoltage; }
    const double* OutputEMFValue() const noexcept override { return &CapVoltage; }
    const double* InputEMFValue(bool& Negated) const noexcept override {
        Negated = true;
        return &CapVoltage;
    }
    double GetOutputResistance() override { return ESR; }
    bool FeedsInductorSlowly(double AStep, double Inductance, double SeriesResistance,
                             double) const noexcept override {
        // Resistance is left out since the next inductor draws from the capacitor, behind the
        // resistor.
        return AStep * (ESR + SeriesResistance) <= Inductance;
    }
    bool CalcDeltas(double Time, double Step) override;
    bool StateIsFinite() const noexcept override;
    // Adds the resistor's drop to the capacitor side. At 300 V on the capacitor, no capacitor
    // current, 0.1 A input and 1000 ohm, this gives 400 V.
    double CalcInputVoltage() override {
        return ESR * CapCurrent + CapVoltage + Resistance * InputCurrent;
    }
    double CalcOutputVoltage() override { return ESR * CapCurrent + CapVoltage; }
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override;
    void CommitStep(double Time, double Step) override;
    void Draw(TCanvas& Canvas, int X, int Y) override;
};

class TBlockFilterLC : public TBlockFilter {
public:
    TBlockFilterLC(double Inductance, double DCR, double Capacitance, double ESR);
    std::string ClassName() const override { return "TBlockFilterLC"; }

    double Inductance, DCR, Capacitance, ESR;
    // InductorVoltage is input minus output voltage and still includes the DCR drop, which
    // CalcDeltas subtracts before it derives DeltaI.
    double CapVoltage = 0, CapCurrent = 0, InductorCurrent = 0, InductorVoltage = 0;
    // A trial refused for DeltaV returns before DeltaI is set, which leaves DeltaI from an earlier
    // trial.
    double DeltaV = 0, DeltaI = 0;
    TElement* Inductor = nullptr;
    TElement* Capacitor = nullptr;

    // The inductor sets the input current (SetsInputCurrent).
    double GetInputEMF() override { return Unread(); }
    double GetInputResistance() override { return Unread(); }
    double CalcInputVoltage() override { return Uncalculated("CalcInputVoltage"); }
    double GetOutputEMF() override { return CapVoltage; }
    const double* OutputEMFValue() const noexcept override { return &CapVoltage; }
    double GetOutputResistance() override { return ESR; }
    // AInductance belongs to the inductor this block feeds on its right; the member Inductance
    // plays no part here.
    bool FeedsInductorSlowly(double AStep, double AInductance, double SeriesResistance,
                             double) const noexcept override {
        return AStep * (ESR + SeriesResistance) <= AInductance;
    }
    bool CalcDeltas(double Time, double Step) override;
    bool StateIsFinite() const noexcept override;
    double CalcOutputVoltage() override { return ESR * CapCurrent + CapVoltage; }
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override;
    void CommitStep(double Time, double Step) override;
    void Draw(TCanvas& Canvas, int X, int Y) override;
};

class TBlockFilterT : public TBlockFilter {
public:
    TBlockFilterT(double Current1, double Current2, double StepTime);
    std::string ClassName() const override { return "TBlockFilterT"; }

    // Current1 applies while the time is below StepTime, Current2 from StepTime itself onwards,
    // both scaled by the soft start factor.
    double Current1, Current2, StepTime;
    TElement* Sink = nullptr;

    // The tap draws its own current from the left (IsCurrentTap).
    double GetInputEMF() override { return Unread(); }
    double GetInputResistance() override { return Unread(); }
    double CalcInputVoltage() override { return Uncalculated("CalcInputVoltage"); }
    // Together with the zero output resistance this makes the tap a plain wire for voltage.
    double GetOutputEMF() override { return InputVoltage; }
    const double* OutputEMFValue() const noexcept override { return &InputVoltage; }
    double GetOutputResistance() override { return 0; }
    // Nothing is integrated here, so there is no step to refuse; this has to agree with LimitsStep
    // returning false.
    bool CalcDeltas(double, double) final { return true; }
    bool LimitsStep() const noexcept final { return false; }
    double CalcOutputVoltage() override { return OutputVoltage; }
    void RecordSample() override;
    void CommitStep(double Time, double Step) override;
    void Draw(TCanvas& Canvas, int X, int Y) override;
};
