#include "uCoreBFilter.h"

#include "uBlockClasses.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uRemembered.h"
#include "uRunContext.h"

#include <cmath>
#include <stdexcept>

using enum TElementKind;

// ---- Structure: construction, menus, pickers, remembered values ----

TBlockFilter::TBlockFilter(const std::string& PictureName, const std::string& PictureDarkName)
    : TBlock(PictureName, PictureDarkName) {
    PopupMenu = {{"&Change", TMenuCommand::Change},
                 {"-", TMenuCommand::Separator},
                 {"&Insert", TMenuCommand::Insert},
                 {"&Delete", TMenuCommand::Delete}};
}

std::unique_ptr<TBlock> TBlockFilter::MakeNew() const {
    if (!Parent) throw std::logic_error("Parent of TBlock is not TBlocks");
    const TBlockClass* Own = BlockClassOf(*this);
    return MakeNewFilter(Parent->Remembered,
                         Own ? TFilterChoice(Own->Choice) : TFilterChoice::Unset);
}

std::unique_ptr<TBlock> TBlockFilter::MakeNewFilter(const TRemembered& R, TFilterChoice Current) {
    const auto Choice = UI().PickFilter(Current);
    if (!Choice) return nullptr;
    if (const TBlockClass* Class = PickedClass(TBlockFamily::Filter, static_cast<int>(*Choice)))
        return Class->MakeRemembered(R);
    throw std::logic_error("Unhandled option in TBlockFilter::MakeNew()");
}

TBlockFilterC::TBlockFilterC(double ACapacitance, double AESR)
    : TBlockFilter("bmpFilterC", "bmpFilterCdark"), Capacitance(ACapacitance), ESR(AESR) {
    Flags = CanCalcInputVoltage | CanCalcOutputVoltage;
    Capacitor = AddElement(ekCapacitor, "C", 62, 72, laRight, true, {5, 68, 113, 93},
                           TValueRef(this->Capacitance), {}, {}, TValueRef(this->ESR));
}

void TBlockFilterC::Remember(TRemembered& R) const {
    if (!Selected()) return;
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

void TBlockFilterRC::Remember(TRemembered& R) const {
    if (!Selected()) return;
    R.LastFilterC = Capacitance;
    R.LastFilterESR = ESR;
    R.LastFilterR = Resistance;
}

TBlockFilterLC::TBlockFilterLC(double AInductance, double ADCR, double ACapacitance, double AESR)
    : TBlockFilter("bmpFilterLC", "bmpFilterLCdark"), Inductance(AInductance), DCR(ADCR),
      Capacitance(ACapacitance), ESR(AESR) {
    Flags = CanCalcOutputVoltage | SetsInputCurrent;
    Inductor = AddElement(ekInductor, "L", 40, 3, laCentre, false, {4, 3, 75, 40},
                          TValueRef(this->Inductance), {}, {}, TValueRef(this->DCR));
    Capacitor = AddElement(ekCapacitor, "C", 64, 72, laRight, true, {5, 68, 113, 93},
                           TValueRef(this->Capacitance), {}, {}, TValueRef(this->ESR));
}

void TBlockFilterLC::Remember(TRemembered& R) const {
    if (!Selected()) return;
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

void TBlockFilterT::Remember(TRemembered& R) const {
    if (Selected()) R.LastTapCurrent = Current1;
}

// ---- Simulation ----

// An explicit update overshoots the value it moves towards, and rings, once the step is
// longer than the time constant of the state it moves: such steps are refused, so the driver
// quarters them. A time constant is a capacitance times the resistance it sees (or an
// inductance over its resistance); the driver hands each block the path resistance of each
// side.

// Out of line: the step loop meets it only on a stiff path.
bool TBlockFilterC::ExactNodeStep(double AStep) noexcept {
    const double Scale =
        ExactShare(AStep * (1 / InputPathResistance + 1 / OutputPathResistance) / Capacitance);
    if (!(Scale > 0 && Scale < 1)) return false;
    DeltaI *= Scale;
    DeltaV *= Scale;
    return Context->MaxVDelta > std::fabs(DeltaV) || Context->AtFloor;
}

namespace {
// The capacitance that holds the node a path through Block's side leads to: a filter's
// capacitor, a doubler's pair in series, passed through by taps; zero for a transformer or
// a load.
double NodeCapacitance(const TBlock* Block, bool Left) {
    while (const auto* Tap = dynamic_cast<const TBlockFilterT*>(Block))
        Block = Left ? Tap->PrevBlock : Tap->NextBlock;
    if (const auto* C = dynamic_cast<const TBlockFilterC*>(Block)) return C->Capacitance;
    if (const auto* RC = dynamic_cast<const TBlockFilterRC*>(Block)) return RC->Capacitance;
    if (const auto* LC = dynamic_cast<const TBlockFilterLC*>(Block)) return LC->Capacitance;
    if (const auto* D = dynamic_cast<const TBlockSourceVD*>(Block))
        return D->Capacitance1 * D->Capacitance2 / (D->Capacitance1 + D->Capacitance2);
    return 0;
}
} // namespace

bool TBlockFilterRC::ExactNodeStep(double AStep) noexcept {
    const auto Coupled = [&](double Other, double R) {
        return Other > 0 && !std::isinf(R) &&
               AStep * (Capacitance + Other) > Capacitance * Other * R;
    };
    if (Coupled(LeftNodeCapacitance, InputPathResistance) ||
        Coupled(RightNodeCapacitance, OutputPathResistance))
        return false;
    const double Scale =
        ExactShare(AStep * (1 / InputPathResistance + 1 / OutputPathResistance) / Capacitance);
    if (!(Scale > 0 && Scale <= 1)) return false;
    CapCurrent = (InputCurrent - OutputCurrent) * Scale;
    DeltaV = AStep * CapCurrent / Capacitance;
    return Context->MaxVDelta > std::fabs(DeltaV) || Context->AtFloor;
}

// A source gives what its rectifier passes with the node at zero. A capacitor behind its ESR,
// fed with Feed, gives Feed and its own discharge into a node at zero; over a step longer
// than the time constant the discharge is the step's mean, so the capacitor nears zero
// without passing it. Every capacitor behind a held node takes the step's own currents.
double TBlockFilterT::HoldingCurrent(TBlock* Left, THoldingFeed Feed, double AStep) noexcept {
    const auto Node = [AStep](double In, double CapV, double ESR, double C) {
        const double X = AStep / (ESR * C);
        const double Mean = std::isfinite(X) ? ExactShare(X) : 1.0;
        const double Discharge = CapV / ESR * Mean;
        return In + (std::isfinite(Discharge) ? Discharge : CapV > 0 ? INFINITY : 0.0);
    };
    switch (Feed) {
    case THoldingFeed::None:
        return 0;
    case THoldingFeed::Source:
        // A source other than the doubler gives its current through the rectifier's law.
        return static_cast<TBlockSource*>(Left)->CurrentAtZeroVolts();
    case THoldingFeed::C: {
        const auto* C = static_cast<const TBlockFilterC*>(Left);
        return Node(C->InputCurrent, C->CapVoltage, C->ESR, C->Capacitance);
    }
    case THoldingFeed::RC: {
        const auto* RC = static_cast<const TBlockFilterRC*>(Left);
        return Node(RC->InputCurrent, RC->CapVoltage, RC->ESR, RC->Capacitance);
    }
    case THoldingFeed::LC: {
        const auto* LC = static_cast<const TBlockFilterLC*>(Left);
        return Node(LC->InductorCurrent, LC->CapVoltage, LC->ESR, LC->Capacitance);
    }
    case THoldingFeed::Other:
        break;
    }
    // Any other block: its EMF behind its output resistance.
    const double I = Left->GetOutputEMF() / Left->GetOutputResistance();
    return std::isfinite(I) ? I : 0.0;
}

THoldingFeed TBlockFilterT::HoldingFeedOf(const TBlock* Left) noexcept {
    if (!Left) return THoldingFeed::None;
    if (dynamic_cast<const TBlockSource*>(Left) && !dynamic_cast<const TBlockSourceVD*>(Left))
        return THoldingFeed::Source;
    if (dynamic_cast<const TBlockFilterC*>(Left)) return THoldingFeed::C;
    if (dynamic_cast<const TBlockFilterRC*>(Left)) return THoldingFeed::RC;
    if (dynamic_cast<const TBlockFilterLC*>(Left)) return THoldingFeed::LC;
    return THoldingFeed::Other;
}

bool TBlockFilterC::StateIsFinite() const noexcept {
    return TBlockFilter::StateIsFinite() && AllFinite(CapVoltage, CapCurrent, DeltaV);
}

void TBlockFilterC::RecordSample() {
    Capacitor->AddSample(Time, ESR * CapCurrent + CapVoltage, CapCurrent);
}

void TBlockFilterC::ResetSimulation(int32_t SampleCapacity) {
    TBlockFilter::ResetSimulation(SampleCapacity);
    ResetRing();
    CapCurrent = CapVoltage = DeltaV = DeltaI = 0;
}

bool TBlockFilterRC::StateIsFinite() const noexcept {
    return TBlockFilter::StateIsFinite() && AllFinite(CapVoltage, CapCurrent, DeltaV);
}

void TBlockFilterRC::RecordSample() {
    Capacitor->AddSample(Time, ESR * CapCurrent + CapVoltage, CapCurrent);
    Resistor->AddSample(Time, Resistance * InputCurrent, InputCurrent);
}

void TBlockFilterRC::ResetSimulation(int32_t SampleCapacity) {
    TBlockFilter::ResetSimulation(SampleCapacity);
    ResetRing();
    CapCurrent = CapVoltage = DeltaV = 0;
    LeftCapacitance = PrevBlock ? PrevBlock->LaggedOutputCapacitance() : INFINITY;
    LeftNodeCapacitance = NodeCapacitance(PrevBlock, true);
    RightNodeCapacitance = NodeCapacitance(NextBlock, false);
}

bool TBlockFilterLC::StateIsFinite() const noexcept {
    return TBlockFilter::StateIsFinite() &&
           AllFinite(CapVoltage, CapCurrent, InductorCurrent, InductorVoltage, DeltaV, DeltaI);
}

void TBlockFilterLC::RecordSample() {
    Capacitor->AddSample(Time, ESR * CapCurrent + CapVoltage, CapCurrent);
    Inductor->AddSample(Time, DCR * InductorCurrent + InductorVoltage, InductorCurrent);
}

void TBlockFilterLC::ResetSimulation(int32_t SampleCapacity) {
    TBlockFilter::ResetSimulation(SampleCapacity);
    ResetRing();
    CapVoltage = CapCurrent = InductorCurrent = InductorVoltage = 0;
    DeltaV = DeltaI = 0;
    // The choke meets the feeding capacitor's voltage, and that capacitor the choke's current,
    // a step or two late; that lag acts as a negative resistance of about the pair's L / (R C)
    // times the step, which the loop's resistance R (the feed's ESR, DCR and ESR) outweighs
    // only while the step stays below half of R times the two capacitors in series. A limit
    // below the smallest step cannot be kept, and would only hold every step at that floor.
    PairStepLimit = INFINITY;
    double FeedEMF = 0, FeedResistance = 0;
    if (const double Feed = NodeCapacitance(PrevBlock, true);
        Feed > 0 && PrevBlock->InductorFeed(0, FeedEMF, FeedResistance)) {
        const double Limit =
            0.5 * (FeedResistance + DCR + ESR) * (Feed * Capacitance / (Feed + Capacitance));
        if (Limit >= MinimumStep) PairStepLimit = Limit;
    }
}

void TBlockFilterT::RecordSample() {
    Sink->AddSample(Time, OutputVoltage, InputCurrent - OutputCurrent);
}
