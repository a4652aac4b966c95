// A stage of the supply: source, filter or load, owning a fixed set of elements.
#pragma once

#include "uCanvas.h"
#include "uCoreElement.h"
#include "uCoreSelectable.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBlocks;
struct TRemembered;
class TRunContext;
class TValueReader;
class TValueWriter;

// What a block computes itself; tells the driver which interface values to borrow.
enum TBlockFlag : uint8_t {
    CanCalcInputVoltage = 1,
    CanCalcOutputVoltage = 2,
    SetsInputCurrent = 4,
    IsCurrentTap = 8,
};

// True when every value is finite and so is its square: a value beyond about 1e154 would
// make the RMS of its trace infinite.
template <class... T> constexpr bool AllFinite(T... Values) noexcept {
    return (std::isfinite(Values * Values) && ...);
}

// True when a capacitance between two current paths (infinite: none) has a time constant of
// at least Step: Step <= C / (1 / R1 + 1 / R2), without a division in the step loop.
inline bool SlowerThanStep(double Step, double Capacitance, double R1, double R2) noexcept {
    if (std::isinf(R2)) return Step <= Capacitance * R1;
    if (std::isinf(R1)) return Step <= Capacitance * R2;
    return Step * (R1 + R2) <= Capacitance * R1 * R2;
}

// The exact change of a state relaxing over X time constants, as a share of the explicit
// change: (1 - e^-X) / X; 1 where X is not above zero.
inline double ExactShare(double X) noexcept {
    return X > 0 ? -std::expm1(-X) / X : 1.0;
}

// What kind of block gives a held sink's node its current, found once per run so the step
// loop need not ask the block's class.
enum class THoldingFeed : uint8_t { None, Source, C, RC, LC, Other };

// A current sink's hold on its node: whether it holds the node at zero, the current it is
// set to draw, which what it takes while holding never exceeds, and what feeds the node.
struct TSinkHold {
    bool Held = false;
    double Limit = 0;
    THoldingFeed Feed = THoldingFeed::None;
};
// A capacitor's EMF behind its ESR with a load across the two, Path being ESR and load in
// series, as the node's other side meets it: the EMF divided down by ESR and load, behind
// the two in parallel. An ESR of zero leaves the EMF and gives zero exactly.
inline double LoadedNodeEMF(double EMF, double ESR, double Path) noexcept {
    return EMF - ESR * (EMF / Path);
}
inline double LoadedNodeResistance(double ESR, double Path) noexcept {
    return ESR - ESR * (ESR / Path);
}

// A block picture as the core knows it: resource name and size in pixels.
struct TPicture {
    std::string Name;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Size of a named block picture (all are 150 pixels high); an unknown name gives 0 x 0.
TPicture LoadPicture(const std::string& Name);

class TBlock : public TSelectable {
public:
    TBlock(const std::string& PictureName, const std::string& PictureDarkName);
    ~TBlock() override;

    void ForceRedraw() override;

    // The operations the driver relies on, in their fixed order. Every block class provides
    // each of them; one its flags tell the driver never to ask for raises (Unread,
    // Uncalculated) so a wrong chain fails loudly.
    virtual double GetInputEMF() = 0;
    virtual double GetInputResistance() = 0;
    virtual double GetOutputEMF() = 0;
    // Where GetOutputEMF is one of the block's own values, where that value is kept; where
    // GetInputEMF is one, or minus one (Negated), likewise. The driver reads a boundary's EMFs
    // there instead of asking for them at every step. Null where the block computes them.
    virtual const double* OutputEMFValue() const noexcept { return nullptr; }
    virtual const double* InputEMFValue(bool& Negated) const noexcept {
        Negated = false;
        return nullptr;
    }
    // The resistances are constant over a run, except the output resistance of a source
    // that estimates its rectifier current; the driver sums the constant ones once per run.
    virtual double GetOutputResistance() = 0;
    // Plain stores: the step loop calls them for every block in every step.
    void SetTime(double Value) noexcept { Time = Value; }
    void SetStep(double Value) noexcept { Step = Value; }
    virtual bool CalcDeltas(double Time, double Step) = 0;
    // False for a class whose CalcDeltas accepts every step (it declares that CalcDeltas
    // final); the driver does not ask such a block.
    virtual bool LimitsStep() const noexcept { return true; }
    virtual double CalcInputVoltage() = 0;
    virtual double CalcOutputVoltage() = 0;
    virtual void Draw(TCanvas& Canvas, int X, int Y);
    // Copies the block's values into the values new blocks start from: sources and loads
    // always, filters only while the block itself is selected. The chain calls it after every
    // selection change and every accepted edit; painting never does.
    virtual void Remember(TRemembered& /*R*/) const {}
    // Lets the user pick a new block of the same family; null when cancelled.
    virtual std::unique_ptr<TBlock> MakeNew() const = 0;
    virtual void RecordSample() = 0;
    // Back to the state at switch-on, the traces emptied with room for SampleCapacity samples.
    virtual void ResetSimulation(int32_t SampleCapacity);
    // The time column the driver hands the elements for the next reset: every block of a run
    // gets the same one. Without it a reset gives the block's elements a column of their own.
    std::shared_ptr<std::vector<double>> NextSampleTimes;
    void SetInputVoltage(double Value) noexcept { InputVoltage = Value; }
    void SetOutputVoltage(double Value) noexcept { OutputVoltage = Value; }
    virtual void CommitStep(double ATime, double AStep) {
        SetTime(ATime);
        SetStep(AStep);
    }
    // The design-file record: the class name, then the numbers and the rectifier name as the
    // class's description lists them.
    void _Write(TValueWriter& Writer) const;
    // The class's own name, as written in design files and error texts; it names the class's
    // description (uBlockClasses.h).
    virtual std::string ClassName() const = 0;
    // True when an inductor fed from this block's output, with SeriesResistance of its own,
    // has a time constant (L / R) of at least Step; the output resistance is the one behind
    // the last CalcOutputVoltage, or the one the inductor's NewCurrent would meet.
    virtual bool FeedsInductorSlowly(double AStep, double Inductance, double SeriesResistance,
                                     double /*NewCurrent*/) const noexcept {
        return AStep * SeriesResistance <= Inductance;
    }
    // The capacitance behind the output EMF where it integrates the previous step's output
    // current, as an RC stage does on its input side: two such capacitors through one
    // resistance ring unless the step is shorter than R times both in series. Infinite for
    // every other block.
    virtual double LaggedOutputCapacitance() const noexcept { return INFINITY; }
    // The EMF behind the last CalcOutputVoltage and the resistance an inductor fed from this
    // block's output meets at its NewCurrent, so the inductor can advance exactly over a step
    // longer than its time constant; false where that path is not known to be linear.
    virtual bool InductorFeed(double /*NewCurrent*/, double& /*EMF*/,
                              double& /*Resistance*/) const noexcept {
        return false;
    }
    // The EMF behind the output resistance that a right neighbour borrowing the output
    // voltage meets: a capacitor's EMF with its ESR's drop at the current fed into its node
    // in this step, so that neighbour's current is the one its borrowed voltage implies.
    // False where the output is no capacitor behind an ESR.
    virtual bool BorrowerEMF(double& /*EMF*/) const noexcept { return false; }
    // False when any value of the block's simulation state is a NaN, an infinity, or so
    // large that its square is.
    virtual bool StateIsFinite() const noexcept;

    void SetDark(bool Value);
    int32_t Width() const;
    int32_t Height() const;
    TElement* ElementAt(int Index) const;
    int ElementCount() const { return static_cast<int>(Elements.size()); }
    TElement* FindElement(const std::string& Name) const;
    void AddElementNames(std::vector<std::string>& List) const;
    // The element under the point (edges included), else the block inside its picture, else
    // null. X, Y are relative to the block's left edge.
    TSelectable* HitTest(int X, int Y);
    void KeepState() noexcept {
        PrevInputVoltage = InputVoltage;
        PrevOutputVoltage = OutputVoltage;
        PrevInputCurrent = InputCurrent;
        PrevOutputCurrent = OutputCurrent;
    }

    TPicture Picture, PictureDark;
    const TPicture* CurrentPicture = nullptr;
    bool Dark = false;
    double Step = 0;
    double Time = 0;
    uint8_t Flags = 0;
    double PrevInputVoltage = 0, PrevOutputVoltage = 0, PrevInputCurrent = 0, PrevOutputCurrent = 0;
    double InputVoltage = 0, OutputVoltage = 0, InputCurrent = 0, OutputCurrent = 0;
    // The resistance of the current path across each boundary in this step, as the driver
    // summed it; infinite where the right block imposes its current. A block that integrates
    // a state explicitly needs it to know how fast that state may move.
    double InputPathResistance = INFINITY, OutputPathResistance = INFINITY;
    // This step, the right neighbour is a sink holding the output node at zero: it takes the
    // OutputCurrent the driver found for that, and the block gives its output at zero.
    bool OutputHeld = false;
    // While held, the most the node takes before it rises: the sink's set current and what
    // the sink's right neighbour draws.
    double OutputHoldLimit = 0;
    // Set by the driver for a run where the right neighbour borrows the output voltage and
    // takes the current BorrowerEMF gives: the output voltage is then the node's at this
    // step's currents, and BorrowerPath that boundary's path resistance (ESR and load).
    bool FeedsBorrower = false;
    double BorrowerPath = INFINITY;
    TBlock* NextBlock = nullptr;
    TBlock* PrevBlock = nullptr;
    std::vector<std::unique_ptr<TElement>> Elements;
    TBlocks* Parent = nullptr;
    // The values of the run the block takes part in; the chain sets it to its own.
    TRunContext* Context = nullptr;

protected:
    // The answers to an operation the class's flags keep the driver from asking for.
    [[noreturn]] static double Unread();
    [[noreturn]] static double Uncalculated(const char* Operation);
    // Creates an element of this block and appends it to Elements.
    TElement* AddElement(TElementKind Kind, const std::string& Prefix, int32_t LabelX,
                         int32_t LabelY, int32_t LabelAlign, bool LabelWrap, const TRect& HitRect,
                         TValueRef Value1 = {}, TValueRef Value2 = {}, TValueRef Value3 = {},
                         TValueRef Value4 = {});
};
