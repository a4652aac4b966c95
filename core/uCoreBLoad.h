// Load blocks closing the chain: a resistor or a (stepped) constant-current sink.
#pragma once

#include "uCoreBlock.h"
#include "uRemembered.h"

#include <memory>
#include <string>

// Ends the chain with blocks that draw current and hold no integrated state, so both concrete
// loads accept whatever step is proposed. The resistor presents itself to its left neighbour as a
// resistance without a voltage of its own, while the current sink acts when a step is committed.
// GetIDelta scales the inductor current limit to the load, at one hundredth of its current.
class TBlockLoad : public TBlock {
public:
    TBlockLoad(const std::string& PictureName, const std::string& PictureDarkName);
    std::unique_ptr<TBlock> MakeNew() const override;
    // The load picker, building the chosen class from the remembered values.
    static std::unique_ptr<TBlock> MakeNewLoad(const TRemembered& R);
    void RecordSample() override {}
    std::string ClassName() const override { return "TBlockLoad"; }
    // Largest inductor current change per step for a run fed with Voltage.
    virtual double GetIDelta(double Voltage);
};

class TBlockLoadR : public TBlockLoad {
public:
    explicit TBlockLoadR(double Resistance);
    static std::unique_ptr<TBlock> CreateFromStream(TValueReader& Reader);
    std::string ClassName() const override { return "TBlockLoadR"; }

    double Resistance;
    TElement* Resistor = nullptr;

    // A resistor stores no voltage, so nothing opposes the current but Resistance.
    double GetInputEMF() override { return 0; }
    double GetInputResistance() override { return Resistance; }
    bool CalcDeltas(double, double) override { return true; }
    void RecordSample() override;
    void Draw(TCanvas& Canvas, int X, int Y) override;
    void _Write(TValueWriter& Writer) const override;
    // 300 V across 3000 ohm draws 0.1 A, so the limit is 1 mA per step. Resistance must not be
    // zero.
    double GetIDelta(double Voltage) override { return Voltage / Resistance / 100; }
};

class TBlockLoadI : public TBlockLoad {
public:
    TBlockLoadI(double Current1, double Current2, double StepTime);
    static std::unique_ptr<TBlock> CreateFromStream(TValueReader& Reader);
    std::string ClassName() const override { return "TBlockLoadI"; }

    double Current1, Current2, StepTime;
    TElement* Sink = nullptr;

    bool CalcDeltas(double, double) override { return true; }
    void RecordSample() override;
    void CommitStep(double Time, double Step) override;
    void Draw(TCanvas& Canvas, int X, int Y) override;
    void _Write(TValueWriter& Writer) const override;
    // Takes the larger current so that the limit suits both sides of the step: 0.05 A and 0.08 A
    // give 0.8 mA. The voltage has no influence.
    double GetIDelta(double) override { return Current2 > Current1 ? Current2 / 100 : Current1 / 100; }
};
