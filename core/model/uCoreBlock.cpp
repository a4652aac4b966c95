/*
 * Gives a block its shared behaviour: picture and dark mode, drawing, hit testing, its elements
 * and the common part of a simulation reset. Subclasses fill Elements through AddElement, and
 * drawing, lookup and sample allocation then walk that list in the order it was filled. Redraw
 * requests go up through Parent, which the owning chain sets. Interface values that a class does
 * not offer end in an exception, not a number.
 */
#include "uCoreBlock.h"

#include "uBlockClasses.h"
#include "uCoreBlocks.h"

#include <stdexcept>

namespace {
const char* const NonOverridden = "Attempt to read non-overridden virtual variable";

} // namespace

TPicture LoadPicture(const std::string& Name) {
    const TBlockClass* Class = BlockClassOfPicture(Name);
    if (!Class) return {Name, 0, 0};
    return {Name, Class->PictureWidth, PictureHeight};
}

// CurrentPicture points into this same object, so a memberwise copy of a block would still show
// the first one's picture.
TBlock::TBlock(const std::string& PictureName, const std::string& PictureDarkName)
    : Picture(LoadPicture(PictureName)), PictureDark(LoadPicture(PictureDarkName)),
      CurrentPicture(&Picture) {}

TBlock::~TBlock() = default;

// Throws while Parent is null, so SetDark can change the mode only of a block that already belongs
// to a chain.
void TBlock::ForceRedraw() {
    if (!Parent) throw std::logic_error("Parent of TBlock is not TBlocks");
    Parent->Redraw();
}

double TBlock::Unread() {
    throw std::logic_error(NonOverridden);
}

double TBlock::Uncalculated(const char* Operation) {
    throw std::logic_error(std::string("Call to pure virtual function TBlock::") + Operation +
                           "()");
}

void TBlock::Draw(TCanvas& Canvas, int X, int Y) {
    const TPicture& Pic = CurrentPicture ? *CurrentPicture : Picture;
    Canvas.SetOrigin(X, Y);
    // Labels are drawn on the picture, so they are clipped to it.
    Canvas.SetClip({0, 0, Pic.Width - 1, Pic.Height - 1});
    Canvas.DrawPicture(Pic.Name, 0, 0);
    // The highlight is laid over the picture before the labels are drawn, so the labels themselves
    // are not inverted.
    if (Selected()) Canvas.XorRect({0, 0, Pic.Width - 1, Pic.Height - 1}, clHighlightXor);
    for (const auto& E : Elements)
        E->DrawLabel(Canvas, Dark);
    Canvas.ClearClip();
    Canvas.SetOrigin(0, 0);
}

void TBlock::ResetSimulation(int32_t SampleCapacity) {
    PrevInputVoltage = PrevOutputVoltage = PrevInputCurrent = PrevOutputCurrent = 0;
    InputVoltage = OutputVoltage = InputCurrent = OutputCurrent = 0;
    InputPathResistance = OutputPathResistance = INFINITY;
    OutputHeld = false;
    SetStep(0);
    SetTime(0);
    // The column is taken out of NextSampleTimes, so it serves one reset only. A later reset
    // without a new one gets a fresh column, and the previous run's times are not written again.
    // All elements of the block share the column.
    std::shared_ptr<std::vector<double>> Times = std::move(NextSampleTimes);
    NextSampleTimes = nullptr;
    if (!Times) Times = std::make_shared<std::vector<double>>();
    for (auto& E : Elements)
        E->AllocateSamples(SampleCapacity, Times);
}

bool TBlock::StateIsFinite() const noexcept {
    return AllFinite(InputVoltage, OutputVoltage, InputCurrent, OutputCurrent);
}

void TBlock::SetDark(bool Value) {
    // Returning early when nothing changes also spares the redraw request, which needs a Parent.
    if (Value == Dark) return;
    Dark = Value;
    CurrentPicture = Value ? &PictureDark : &Picture;
    ForceRedraw();
}

int32_t TBlock::Width() const {
    return CurrentPicture ? CurrentPicture->Width : Picture.Width;
}
int32_t TBlock::Height() const {
    return CurrentPicture ? CurrentPicture->Height : Picture.Height;
}

TElement* TBlock::ElementAt(int Index) const {
    if (Index < 0 || Index >= ElementCount()) throw std::out_of_range("Index out of bounds");
    return Elements[Index].get();
}

TElement* TBlock::FindElement(const std::string& Name) const {
    for (const auto& E : Elements)
        if (E->Name == Name) return E.get();
    return nullptr;
}

void TBlock::AddElementNames(std::vector<std::string>& List) const {
    for (const auto& E : Elements)
        List.push_back(E->Name);
}

// Elements are asked first because they lie inside the picture. Where two overlap, the one added
// first wins.
TSelectable* TBlock::HitTest(int X, int Y) {
    for (const auto& E : Elements)
        if (E->HitTest(X, Y)) return E.get();
    if (TRect{0, 0, Picture.Width, Picture.Height}.Contains(X, Y)) return this;
    return nullptr;
}

TElement* TBlock::AddElement(TElementKind Kind, const std::string& Prefix, int32_t LabelX,
                             int32_t LabelY, int32_t LabelAlign, bool LabelWrap,
                             const TRect& HitRect, TValueRef Value1, TValueRef Value2,
                             TValueRef Value3, TValueRef Value4) {
    // The returned pointer stays valid while Elements grows, because the vector holds owning
    // pointers and not the elements themselves.
    Elements.push_back(std::make_unique<TElement>(this, Kind, Prefix, LabelX, LabelY, LabelAlign,
                                                  LabelWrap, HitRect, Value1, Value2, Value3,
                                                  Value4));
    return Elements.back().get();
}
