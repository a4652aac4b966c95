/*
 * Builds the resistor and current-sink loads, lets the user swap one for another and records their
 * samples. MakeNew finds the block's own kind and hands it to MakeNewLoad, which shows the picker
 * and builds the chosen class from the values that Remember stored earlier.
 */
#include "uCoreBLoad.h"

#include "uBlockClasses.h"
#include "uCoreBlocks.h"
#include "uRemembered.h"
#include "uRunContext.h"

#include <stdexcept>

using enum TElementKind;

// ---- Structure: construction, menus, pickers, remembered values ----

TBlockLoad::TBlockLoad(const std::string& PictureName, const std::string& PictureDarkName)
    : TBlock(PictureName, PictureDarkName) {
    PopupMenu = {{"&Change", TMenuCommand::Change},
                 {"-", TMenuCommand::Separator},
                 {"&Insert", TMenuCommand::Insert}};
}

std::unique_ptr<TBlock> TBlockLoad::MakeNew() const {
    // The remembered values are read through Parent, so a block outside a chain cannot be changed.
    if (!Parent) throw std::logic_error("Parent of TBlock is not TBlocks");
    const TBlockClass* Own = BlockClassOf(*this);
    return MakeNewLoad(Parent->Remembered, Own ? TLoadChoice(Own->Choice) : TLoadChoice::Unset);
}

std::unique_ptr<TBlock> TBlockLoad::MakeNewLoad(const TRemembered& R, TLoadChoice Current) {
    const auto Choice = UI().PickLoad(Current);
    // No choice gives a null pointer, which callers must handle; a choice without a class throws
    // instead.
    if (!Choice) return nullptr;
    if (const TBlockClass* Class = PickedClass(TBlockFamily::Load, static_cast<int>(*Choice)))
        return Class->MakeRemembered(R);
    throw std::logic_error("Unhandled option in TBlockLoad::MakeNew()");
}

TBlockLoadR::TBlockLoadR(double AResistance)
    : TBlockLoad("bmpLoadR", "bmpLoadRdark"), Resistance(AResistance) {
    Resistor = AddElement(ekLoadResistor, "R", 22, 72, laLeft, true, {2, 60, 80, 100},
                          TValueRef(this->Resistance));
}

void TBlockLoadR::Remember(TRemembered& R) const {
    R.LastLoadResistance = Resistance;
}

TBlockLoadI::TBlockLoadI(double ACurrent1, double ACurrent2, double AStepTime)
    : TBlockLoad("bmpLoadI", "bmpLoadIdark"), Current1(ACurrent1), Current2(ACurrent2),
      StepTime(AStepTime) {
    // Seeing this flag, a source on the left does not ask for an input resistance in
    // ResetSimulation.
    Flags = SetsInputCurrent;
    Sink =
        AddElement(ekCurrentSink, "I", 24, 72, laLeft, true, {2, 60, 80, 100},
                   TValueRef(this->Current1), TValueRef(this->Current2), TValueRef(this->StepTime));
}

void TBlockLoadI::Remember(TRemembered& R) const {
    // Current2 and StepTime are not stored.
    R.LastLoadCurrent = Current1;
}

// ---- Simulation ----

// The current follows from the voltage, not from the interface current.
void TBlockLoadR::RecordSample() {
    Resistor->AddSample(Time, InputVoltage, InputVoltage / Resistance);
}

void TBlockLoadI::RecordSample() {
    // CommitStep sets InputCurrent: while held, with 2 A set and 0.5 A holding, it is 0.5 A.
    Sink->AddSample(Time, InputVoltage, InputCurrent);
}
