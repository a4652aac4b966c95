#include "uCoreBFilter.h"

#include "uBlockClasses.h"
#include "uCoreBlocks.h"
#include "uRemembered.h"
#include "uRunContext.h"

#include <cmath>
#include <stdexcept>

using enum TElementKind;

// ---- Structure: construction, menus, pickers, remembered values ----

TBlockFilter::TBlockFilter(const std::string& PictureName, const std::string& PictureDarkName)
    : TBlock(PictureName, PictureDarkName) {
    // Set in the base class, so the filters and the tap share one menu.
    PopupMenu = {{"&Change", TMenuCommand::Change},
                 {"-", TMenuCommand::Separator},
                 {"&Insert", TMenuCommand::Insert},
                 {"&Delete", TMenuCommand::Delete}};
}

// Needs a Parent, since the remembered values live there. A null result means that nothing was
// picked.
std::unique_ptr<TBlock> TBlockFilter::MakeNew() const {
    if (!Parent) throw std::logic_error("Parent of TBlock is not TBlocks");
    return MakeNewFilter(Parent->Remembered);
}

std::unique_ptr<TBlock> TBlockFilter::MakeNewFilter(const TRemembered& R) {
    const auto Choice = UI().PickFilter();
    if (!Choice) return nullptr;
    // The table knows how to build each choice, so no switch is needed here; a choice without a
    // row ends in the throw below.
    if (const TBlockClass* Class = PickedClass(TBlockFamily::Filter, static_cast<int>(*Choice)))
        return Class->MakeRemembered(R);
    throw std::logic_error("Unhandled option in TBlockFilter::MakeNew()");
}

TBlockFilterC::TBlockFilterC(double ACapacitance, double AESR)
    : TBlockFilter("bmpFilterC", "bmpFilterCdark"), Capacitance(ACapacitance), ESR(AESR) {
    Flags = CanCalcInputVoltage | CanCalcOutputVoltage;
    // The two empty arguments are the places where a current sink puts its second current and step
    // time; they are skipped so that the ESR lands in the last one.
    Capacitor = AddElement(ekCapacitor, "C", 62, 72, laRight, true, {5, 68, 113, 93},
                           TValueRef(this->Capacitance), {}, {}, TValueRef(this->ESR));
}

// Repainting is what refreshes the remembered values, so they follow the selected block after an
// edit. A block without a Parent is still drawn but remembers nothing.
void TBlockFilterC::Draw(TCanvas& Canvas, int X, int Y) {
    TBlockFilter::Draw(Canvas, X, Y);
    if (!Selected() || !Parent) return;
    TRemembered& R = Parent->Remembered;
    R.LastFilterC = Capacitance;
    R.LastFilterESR = ESR;
}

TBlockFilterRC::TBlockFilterRC(double AResistance, double ACapacitance, double AESR)
    : TBlockFilter("bmpFilterRC", "bmpFilterRCdark"), Resistance(AResistance),
      Capacitance(ACapacitance), ESR(AESR) {
    Flags = CanCalcInputVoltage | CanCalcOutputVoltage;
    Resistor = AddElement(ekSeriesResistor, "R", 38, 8, laCentre, false, {3, 3, 70, 40},
                          TValueRef(this->Resistance));
    Capacitor = AddElement(ekCapacitor, "C", 57, 72, laRight, true, {5, 68, 113, 93},
                           TValueRef(this->Capacitance), {}, {}, TValueRef(this->ESR));
}

// Capacitance and ESR go to the same places as for the C filter, so the block drawn last while
// selected decides them.
void TBlockFilterRC::Draw(TCanvas& Canvas, int X, int Y) {
    TBlockFilter::Draw(Canvas, X, Y);
    if (!Selected() || !Parent) return;
    TRemembered& R = Parent->Remembered;
    R.LastFilterC = Capacitance;
    R.LastFilterESR = ESR;
    R.LastFilterR = Resistance;
}

TBlockFilterLC::TBlockFilterLC(double AInductance, double ADCR, double ACapacitance, double AESR)
    : TBlockFilter("bmpFilterLC", "bmpFilterLCdark"), Inductance(AInductance), DCR(ADCR),
      Capacitance(ACapacitance), ESR(AESR) {
    // The series inductor's current is a state of its own and cannot jump, so this block sets its
    // input current instead of calculating an input voltage.
    Flags = CanCalcOutputVoltage | SetsInputCurrent;
    Inductor = AddElement(ekInductor, "L", 40, 3, laCentre, false, {4, 3, 75, 40},
                          TValueRef(this->Inductance), {}, {}, TValueRef(this->DCR));
    Capacitor = AddElement(ekCapacitor, "C", 64, 72, laRight, true, {5, 68, 113, 93},
                           TValueRef(this->Capacitance), {}, {}, TValueRef(this->ESR));
}

void TBlockFilterLC::Draw(TCanvas& Canvas, int X, int Y) {
    TBlockFilter::Draw(Canvas, X, Y);
    if (!Selected() || !Parent) return;
    TRemembered& R = Parent->Remembered;
    R.LastFilterC = Capacitance;
    R.LastFilterESR = ESR;
    R.LastFilterL = Inductance;
    R.LastFilterDCR = DCR;
}

TBlockFilterT::TBlockFilterT(double ACurrent1, double ACurrent2, double AStepTime)
    : TBlockFilter("bmpFilterT", "bmpFilterTdark"), Current1(ACurrent1), Current2(ACurrent2),
      StepTime(AStepTime) {
    Flags = CanCalcOutputVoltage | IsCurrentTap;
    Sink =
        AddElement(ekCurrentSink, "I", 57, 72, laRight, true, {5, 60, 113, 100},
                   TValueRef(this->Current1), TValueRef(this->Current2), TValueRef(this->StepTime));
}

void TBlockFilterT::Draw(TCanvas& Canvas, int X, int Y) {
    TBlockFilter::Draw(Canvas, X, Y);
    // Only the first current is kept: a tap with 0.05 and 0.2 leads to a new one with 0.05 for
    // both.
    if (Selected() && Parent) Parent->Remembered.LastTapCurrent = Current1;
}

// ---- Simulation ----

// An explicit update overshoots the value it moves towards, and rings, once the step is
// longer than the time constant of the state it moves: such steps are refused, so the driver
// quarters them. A time constant is a capacitance times the resistance it sees (or an
// inductance over its resistance); the driver hands each block the path resistance of each
// side.

// The C filter integrates this step's interface currents; equality with the limit refuses.
// A step longer than the capacitor's time constant with both neighbours is refused too.
bool TBlockFilterC::CalcDeltas(double, double AStep) {
    DeltaI = InputCurrent - OutputCurrent;
    DeltaV = AStep * DeltaI / Capacitance;
    return Context->MaxVDelta > std::fabs(DeltaV) &&
           SlowerThanStep(AStep, Capacitance, InputPathResistance, OutputPathResistance);
}

bool TBlockFilterC::StateIsFinite() const noexcept {
    // The pending change DeltaV is tested along with the state, since a bad change would spoil the
    // next value.
    return TBlockFilter::StateIsFinite() && AllFinite(CapVoltage, CapCurrent, DeltaV);
}

void TBlockFilterC::CommitStep(double ATime, double AStep) {
    CapVoltage += DeltaV;
    CapCurrent = DeltaI;
    InputVoltage = ESR * CapCurrent + CapVoltage;
    TBlockFilter::CommitStep(ATime, AStep);
}

void TBlockFilterC::RecordSample() {
    // The recorded voltage is that of the whole part, ESR included: 100 on the capacitance, an ESR
    // of 0.5 and a current of 2 give 101, and a current of -2 gives 99.
    Capacitor->AddSample(Time, ESR * CapCurrent + CapVoltage, CapCurrent);
}

// The base class is reset first, then the capacitor starts out uncharged and without current.
void TBlockFilterC::ResetSimulation(int32_t SampleCapacity) {
    TBlockFilter::ResetSimulation(SampleCapacity);
    CapCurrent = CapVoltage = DeltaV = DeltaI = 0;
}

// The RC filter integrates the previous step's interface currents.
bool TBlockFilterRC::CalcDeltas(double, double AStep) {
    CapCurrent = PrevInputCurrent - PrevOutputCurrent;
    DeltaV = AStep * CapCurrent / Capacitance;
    return Context->MaxVDelta > std::fabs(DeltaV) &&
           SlowerThanStep(AStep, Capacitance, InputPathResistance, OutputPathResistance);
}

bool TBlockFilterRC::StateIsFinite() const noexcept {
    return TBlockFilter::StateIsFinite() && AllFinite(CapVoltage, CapCurrent, DeltaV);
}

void TBlockFilterRC::CommitStep(double ATime, double AStep) {
    CapCurrent = PrevInputCurrent - PrevOutputCurrent;
    const double Delta = AStep * CapCurrent / Capacitance;
    // CalcDeltas has refused any such step, so this marks a driver fault.
    if (std::fabs(Delta) > Context->MaxVDelta) throw std::runtime_error("Step size error");
    CapVoltage += Delta;
    TBlockFilter::CommitStep(ATime, AStep);
}

void TBlockFilterRC::RecordSample() {
    Capacitor->AddSample(Time, ESR * CapCurrent + CapVoltage, CapCurrent);
    // The resistor comes before the capacitor and carries the full input current: 100 times 0.05
    // records 5.
    Resistor->AddSample(Time, Resistance * InputCurrent, InputCurrent);
}

void TBlockFilterRC::ResetSimulation(int32_t SampleCapacity) {
    TBlockFilter::ResetSimulation(SampleCapacity);
    CapCurrent = CapVoltage = DeltaV = 0;
}

// The voltage test comes first; both limits accept equality. A step is refused too when it
// is longer than the capacitor's time constant with the next block, the inductor's with the
// resistance that feeds it (a reverse-biased rectifier is its leak resistance) or the
// period of the LC pair over 2 pi.
bool TBlockFilterLC::CalcDeltas(double, double AStep) {
    InductorVoltage = InputVoltage - OutputVoltage;
    CapCurrent = InductorCurrent - PrevOutputCurrent;
    DeltaV = AStep * CapCurrent / Capacitance;
    if (std::fabs(DeltaV) > Context->MaxVDelta) return false;
    DeltaI = AStep * (InductorVoltage - InductorCurrent * DCR) / Inductance;
    return std::fabs(DeltaI) <= Context->MaxIDelta && AStep <= Capacitance * OutputPathResistance &&
           AStep * AStep <= Inductance * Capacitance &&
           (PrevBlock
                ? PrevBlock->FeedsInductorSlowly(AStep, Inductance, DCR, InductorCurrent + DeltaI)
                : AStep * DCR <= Inductance);
}

bool TBlockFilterLC::StateIsFinite() const noexcept {
    return TBlockFilter::StateIsFinite() &&
           AllFinite(CapVoltage, CapCurrent, InductorCurrent, InductorVoltage, DeltaV, DeltaI);
}

// The new inductor current is the current the left neighbour delivers in the next step.
void TBlockFilterLC::CommitStep(double ATime, double AStep) {
    CapVoltage += DeltaV;
    InductorCurrent += DeltaI;
    InputCurrent = InductorCurrent;
    TBlockFilter::CommitStep(ATime, AStep);
}

void TBlockFilterLC::RecordSample() {
    Capacitor->AddSample(Time, ESR * CapCurrent + CapVoltage, CapCurrent);
    // The DCR drop is added as the ESR drop is for the capacitor: 10 times 0.1 plus 2 gives 3.
    Inductor->AddSample(Time, DCR * InductorCurrent + InductorVoltage, InductorCurrent);
}

void TBlockFilterLC::ResetSimulation(int32_t SampleCapacity) {
    TBlockFilter::ResetSimulation(SampleCapacity);
    CapVoltage = CapCurrent = InductorCurrent = InductorVoltage = 0;
    DeltaV = DeltaI = 0;
}

void TBlockFilterT::RecordSample() {
    // The sink takes what enters and does not leave: 0.3 in and 0.25 out record 0.05.
    Sink->AddSample(Time, OutputVoltage, InputCurrent - OutputCurrent);
}

// The tap asks its left neighbour, one step late, for the right neighbour's current plus
// its own; with no voltage left it draws nothing.
void TBlockFilterT::CommitStep(double ATime, double AStep) {
    const double SinkCurrent = Context->SoftStartFactor * (StepTime > ATime ? Current1 : Current2);
    InputCurrent = OutputCurrent + SinkCurrent;
    if (!(OutputVoltage > 0)) {
        InputCurrent = 0;
        Context->Warnings.SinkBelowZero(0, 0, ATime);
    }
    TBlockFilter::CommitStep(ATime, AStep);
}
