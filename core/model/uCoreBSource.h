// Source blocks: a mains transformer feeding a rectifier in half-wave, full-wave, bridge or
// voltage-doubler form, each with solid-state or valve pictures.
#pragma once

#include "uCoreBlock.h"
#include "uInteraction.h"
#include "uRemembered.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

class TBlockSource : public TBlock {
public:
    TBlockSource(const std::string& PictureName, const std::string& PictureDarkName,
                 double TransformerVoltage, double SourceResistance);

    double SourceResistance;
    TElement* Transformer = nullptr;
    double TransformerVoltage;
    TElement* Rectifier = nullptr;

    std::unique_ptr<TBlock> MakeNew() const override;
    // The source picker, building the chosen class from the remembered values.
    // Current: the kind of the block being changed, where the picker starts.
    static std::unique_ptr<TBlock> MakeNewSource(const TRemembered& R,
                                                 TSourceChoice Current = TSourceChoice::Unset);
    // A source is the first block: nothing is on its left to ask for these.
    double GetInputEMF() final { return Unread(); }
    double GetInputResistance() final { return Unread(); }
    double CalcInputVoltage() final { return Uncalculated("CalcInputVoltage"); }
    void ResetSimulation(int32_t SampleCapacity) override;
    void Remember(TRemembered& R) const override;

    double GetVDelta() const { return TransformerVoltage / 100; }
    // sin(2 pi f t) x peak x soft-start factor at the block's Time.
    double TransformerEMF() const noexcept;
    double TransformerEMFAt(double T) const noexcept;

    bool FeedsInductorSlowly(double Step, double Inductance, double SeriesResistance,
                             double NewCurrent) const noexcept override;
    bool InductorFeed(double NewCurrent, double& EMF, double& Resistance) const noexcept override;

    // Sets OutputCurrent to the current the rectifier passes under V (with the run's Leak),
    // and keeps the law's drop at that current when the search found it, for the
    // GetOutputResistance that follows. A right neighbour that borrows the output voltage
    // sees no voltage of its own, so there the current is the one the rectifier passes in
    // series with the transformer and that neighbour.
    void EstimateCurrent(double V, double Leak) noexcept;
    // The rectifiers that conduct in series at a time: the estimate's V is the whole driving
    // voltage over this many.
    virtual int RectifiersInSeries() const noexcept { return 1; }
    // The current at which the output voltage is zero: the rectifier in series with the
    // transformer's resistance under the EMF at the block's Time.
    double CurrentAtZeroVolts() noexcept;
    // The rectifiers' drop behind the last output voltage.
    double RectifierDrop() const noexcept { return LastRectDrop; }

protected:
    // RectV(I) of one rectifier; the drop EstimateCurrent kept serves once, when it is for I.
    double LawDrop(double I) noexcept;
    // The rectifier's law as the run took it from the library entry.
    TRectLaw Law;
    // The rectifier drop at OutputCurrent found by the last CalcOutputVoltage (both
    // rectifiers of a bridge), so the resistance behind it costs no second evaluation.
    double LastRectDrop = 0;
    // Creates the transformer and rectifier elements with the class's layout.
    void AddSourceElements(const std::string& RectName, const std::string& RectPrefix,
                           const TRect& TransformerHit, int32_t TLabelX, int32_t TLabelY,
                           const TRect& RectifierHit, int32_t DLabelX, int32_t DLabelY,
                           int32_t DLabelAlign);
    // Ratings check of a sample: PIV, IFSM, IFRM in this order.
    void CheckRatings(double Vd, double Ir) const;

private:
    // The last EMF evaluated and everything it depends on: a step asks for the EMF at the
    // same time more than once, and the extended-precision sine dominates the step's cost.
    struct TEMFCache {
        double Time, Mains, Voltage, Factor, EMF;
    };
    mutable TEMFCache EMFCache{NAN, NAN, NAN, NAN, 0};
    // This run's place in a sweep's shared record of sines.
    mutable size_t SharedSineHint = 0;
    double KeptDropCurrent = NAN, KeptDrop = NAN;
    // Where the right neighbour borrows the output voltage, the transformer's and that
    // neighbour's resistance per rectifier, taken when the run starts; zero elsewhere.
    double BorrowerResistance = 0;
    // The current through one rectifier in series with Resistance under V, both per
    // rectifier: I * Resistance + RectV(I) = V; Drop receives RectV of it.
    double SeriesCurrent(double V, double Resistance, double Leak, double& Drop) noexcept;
};

class TBlockSourceHW : public TBlockSource {
public:
    using TBlockSource::TBlockSource;
    double GetOutputEMF() override;
    double GetOutputResistance() override;
    bool CalcDeltas(double, double) final { return true; }
    bool LimitsStep() const noexcept final { return false; }
    double CalcOutputVoltage() override;
    void RecordSample() override;
};

class TBlockSourceFW : public TBlockSource {
public:
    using TBlockSource::TBlockSource;
    double GetOutputEMF() override;
    double GetOutputResistance() override;
    bool CalcDeltas(double, double) final { return true; }
    bool LimitsStep() const noexcept final { return false; }
    double CalcOutputVoltage() override;
    void RecordSample() override;
};

class TBlockSourceBR : public TBlockSource {
public:
    using TBlockSource::TBlockSource;
    int RectifiersInSeries() const noexcept override { return 2; }
    double GetOutputEMF() override;
    double GetOutputResistance() override;
    bool CalcDeltas(double, double) final { return true; }
    bool LimitsStep() const noexcept final { return false; }
    double CalcOutputVoltage() override;
    void RecordSample() override;
};

class TBlockSourceVD : public TBlockSource {
public:
    TBlockSourceVD(const std::string& PictureName, const std::string& PictureDarkName,
                   double TransformerVoltage, double SourceResistance, double Capacitance1,
                   double ESR1, double Capacitance2, double ESR2);

    double DiodeCurrent = 0;
    double DiodeVoltage1 = 0;
    double DiodeVoltage2 = 0;
    double Capacitance1, ESR1;
    double Capacitance2, ESR2;
    double CapCurrent1 = 0, CapCurrent2 = 0;
    double CapVoltage1 = 0, CapVoltage2 = 0;
    // The share of each capacitor's explicit change over this step that its charging path
    // gives: 1 where the step is shorter than the path's time constant, (1 - e^-x) / x beyond.
    double ChargeScale1 = 1, ChargeScale2 = 1;
    TElement* Capacitor1 = nullptr;
    TElement* Capacitor2 = nullptr;

    double GetOutputEMF() override;
    double GetOutputResistance() override;
    bool CalcDeltas(double Time, double Step) override;
    bool StateIsFinite() const noexcept override;
    bool FeedsInductorSlowly(double AStep, double Inductance, double SeriesResistance,
                             double) const noexcept override {
        return AStep * (ESR1 + ESR2 + SeriesResistance) <= Inductance;
    }
    // Both capacitors' EMFs with the charging current of the last step, behind both ESRs.
    bool InductorFeed(double, double& EMF, double& Resistance) const noexcept override {
        EMF = CapVoltage1 + CapVoltage2 + ESR1 * std::max(DiodeCurrent, 0.0) +
              ESR2 * std::max(-DiodeCurrent, 0.0);
        Resistance = ESR1 + ESR2;
        return std::isfinite(EMF);
    }
    // Both capacitors' EMFs with the charging current of the last step, behind both ESRs.
    bool BorrowerEMF(double& EMF) const noexcept override {
        EMF = CapVoltage1 + CapVoltage2 + ESR1 * std::max(DiodeCurrent, 0.0) +
              ESR2 * std::max(-DiodeCurrent, 0.0);
        return true;
    }
    double CalcOutputVoltage() override;
    void RecordSample() override;
    void ResetSimulation(int32_t SampleCapacity) override;
    void CommitStep(double Time, double Step) override;
    void Remember(TRemembered& R) const override;

protected:
    void AddCapacitorElements();

private:
    void CommitBorrowed(double E, double AStep);
};

// The concrete classes differ only in pictures, element layout and class name.
#define RPLX2_SOURCE_CLASS(Name, Base)                                                             \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        Name(const std::string& RectName, double TransformerVoltage, double SourceResistance);     \
        std::string ClassName() const override { return #Name; }                                   \
    };
RPLX2_SOURCE_CLASS(TBlockSourceHWS, TBlockSourceHW)
RPLX2_SOURCE_CLASS(TBlockSourceHWT, TBlockSourceHW)
RPLX2_SOURCE_CLASS(TBlockSourceFWS, TBlockSourceFW)
RPLX2_SOURCE_CLASS(TBlockSourceFWT, TBlockSourceFW)
RPLX2_SOURCE_CLASS(TBlockSourceBRS, TBlockSourceBR)
RPLX2_SOURCE_CLASS(TBlockSourceBRT, TBlockSourceBR)
#undef RPLX2_SOURCE_CLASS

#define RPLX2_DOUBLER_CLASS(Name)                                                                  \
    class Name : public TBlockSourceVD {                                                           \
    public:                                                                                        \
        Name(const std::string& RectName, double TransformerVoltage, double SourceResistance,      \
             double Capacitance1, double ESR1, double Capacitance2, double ESR2);                  \
        std::string ClassName() const override { return #Name; }                                   \
    };
RPLX2_DOUBLER_CLASS(TBlockSourceVDS)
RPLX2_DOUBLER_CLASS(TBlockSourceVDT)
#undef RPLX2_DOUBLER_CLASS
