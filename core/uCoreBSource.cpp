/*
 * Builds the source blocks and carries their values over from one block to the next. Drawing a
 * source stores its values in the shared Last... variables, and MakeNewSource reads them to fill
 * the block the user picks. Construction runs in a fixed order: the base sets the electrical
 * values, then the concrete constructor adds the transformer and rectifier, and doublers add their
 * two capacitors last.
 */
#include "uCoreBSource.h"

#include "uCoreElement.h"
#include "uRemembered.h"
#include "uSimValues.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include <cmath>
#include <stdexcept>

using enum TElementKind;

// ---- Structure: construction, menus, pickers, remembered values ----

TBlockSource::TBlockSource(const std::string& PictureName, const std::string& PictureDarkName,
                           double TransformerVoltage, double SourceResistance)
    : TBlock(PictureName, PictureDarkName), SourceResistance(SourceResistance),
      TransformerVoltage(TransformerVoltage) {
    InitRememberedSourceValues();
    Flags = CanCalcOutputVoltage;
    // Only Change is added here; the filter blocks also offer Insert and Delete.
    PopupMenu.push_back({"&Change", TMenuCommand::Change});
}

// Runs from the concrete constructors, once the base has set the values. Here TransformerVoltage
// and SourceResistance name the members; inside the base constructor the same names mean its
// parameters, whose life ends with that call.
void TBlockSource::AddSourceElements(const std::string& RectName, const std::string& RectPrefix,
                                     const TRect& TransformerHit, int32_t TLabelX,
                                     int32_t TLabelY, const TRect& RectifierHit,
                                     int32_t DLabelX, int32_t DLabelY, int32_t DLabelAlign) {
    Transformer = AddElement(ekTransformer, "T", TLabelX, TLabelY, laLeft, true, TransformerHit,
                             TValueRef(TransformerVoltage), {}, {}, TValueRef(SourceResistance));
    // The lookup raises for a name the library lacks, so no block results.
    TXMLRectEntry* Entry = XMLRectList.RectObject(RectName);
    // The rectifier element gets no value references, as its data comes from the library entry set
    // below.
    Rectifier = AddElement(ekRectifier, RectPrefix, DLabelX, DLabelY, DLabelAlign, false,
                           RectifierHit);
    Rectifier->RectName = RectName;
    // XMLRectList keeps ownership of the entry, so the library must not be cleared while a block
    // still uses this pointer.
    Rectifier->RectEntry = Entry;
}

std::unique_ptr<TBlock> TBlockSource::MakeNew() const { return MakeNewSource(); }

std::unique_ptr<TBlock> TBlockSource::MakeNewSource() {
    const auto Choice = UI().PickSource();
    // A dismissed picker yields null, which callers must expect; a choice without a case raises
    // instead.
    if (!Choice) return nullptr;
    const double V = LastSourceVoltage, R = LastSourceResistance;
    // One remembered pair serves both capacitors. After drawing a doubler with 47 uF and 100 uF, a
    // new one starts with 47 uF twice.
    const double C = LastDoublerCapacitance, E = LastDoublerESR;
    // The rectifier name must match the choice: the SS cases take LastSSRectifier and the VT cases
    // LastVTRectifier, so each family keeps its own last rectifier.
    switch (*Choice) {
    case TSourceChoice::HWSS: return std::make_unique<TBlockSourceHWS>(LastSSRectifier, V, R);
    case TSourceChoice::FWSS: return std::make_unique<TBlockSourceFWS>(LastSSRectifier, V, R);
    case TSourceChoice::BRSS: return std::make_unique<TBlockSourceBRS>(LastSSRectifier, V, R);
    case TSourceChoice::VDSS:
        return std::make_unique<TBlockSourceVDS>(LastSSRectifier, V, R, C, E, C, E);
    case TSourceChoice::HWVT: return std::make_unique<TBlockSourceHWT>(LastVTRectifier, V, R);
    case TSourceChoice::FWVT: return std::make_unique<TBlockSourceFWT>(LastVTRectifier, V, R);
    case TSourceChoice::BRVT: return std::make_unique<TBlockSourceBRT>(LastVTRectifier, V, R);
    case TSourceChoice::VDVT:
        return std::make_unique<TBlockSourceVDT>(LastVTRectifier, V, R, C, E, C, E);
    // Leaves the switch for the throw below. Without a default label, a compiler can warn when a
    // new choice has no case.
    case TSourceChoice::Unset: break;
    }
    throw std::logic_error("Unhandled option in TBlockSource::MakeNew()");
}

// Unlike the filters, a source stores its values whether or not it is selected, so with several
// sources the one drawn last wins.
void TBlockSource::Draw(TCanvas& Canvas, int X, int Y) {
    TBlock::Draw(Canvas, X, Y);
    LastSourceVoltage = TransformerVoltage;
    LastSourceResistance = SourceResistance;
    // The entry's type picks the variable to update, not the block's class. Another type leaves
    // both names as they were, and so does a block without a rectifier or entry.
    if (const TXMLRectEntry* Entry = Rectifier ? Rectifier->RectEntry : nullptr) {
        if (Entry->type == "SS") LastSSRectifier = Rectifier->RectName;
        else if (Entry->type == "VT") LastVTRectifier = Rectifier->RectName;
    }
}

// Adds no elements itself: the concrete constructor does so afterwards, which keeps the
// transformer and rectifier ahead of the capacitors.
TBlockSourceVD::TBlockSourceVD(const std::string& PictureName,
                               const std::string& PictureDarkName, double TransformerVoltage,
                               double SourceResistance, double Capacitance1, double ESR1,
                               double Capacitance2, double ESR2)
    : TBlockSource(PictureName, PictureDarkName, TransformerVoltage, SourceResistance),
      Capacitance1(Capacitance1), ESR1(ESR1), Capacitance2(Capacitance2), ESR2(ESR2) {}

// As a separate method without parameters it reaches the members; in the constructor Capacitance1
// would mean the parameter of that name.
void TBlockSourceVD::AddCapacitorElements() {
    Capacitor1 = AddElement(ekCapacitor, "C", 100, 47, laLeft, true, {80, 40, 149, 65},
                            TValueRef(Capacitance1), {}, {}, TValueRef(ESR1));
    Capacitor2 = AddElement(ekCapacitor, "C", 100, 102, laLeft, true, {80, 97, 149, 122},
                            TValueRef(Capacitance2), {}, {}, TValueRef(ESR2));
}

void TBlockSourceVD::Draw(TCanvas& Canvas, int X, int Y) {
    TBlockSource::Draw(Canvas, X, Y);
    // Only the first capacitor is remembered; changes to the second do not carry over to new
    // blocks.
    LastDoublerCapacitance = Capacitance1;
    LastDoublerESR = ESR1;
}

// Element layouts in the block pictures' pixels.
TBlockSourceHWS::TBlockSourceHWS(const std::string& RectName, double V, double R)
    : TBlockSourceHW("bmpGenHwSS", "bmpGenHwSSdark", V, R) {
    // The arguments are the transformer's hit area and label position, then the same for the
    // rectifier plus its label alignment. The two areas meet at 35, so moving one edge means
    // moving the other.
    AddSourceElements(RectName, "D", {2, 35, 80, 100}, 36, 55, {21, 2, 90, 35}, 55, 6, laCentre);
}
TBlockSourceHWT::TBlockSourceHWT(const std::string& RectName, double V, double R)
    : TBlockSourceHW("bmpGenHwVT", "bmpGenHwVTdark", V, R) {
    AddSourceElements(RectName, "D", {2, 35, 80, 100}, 36, 55, {21, 2, 90, 35}, 55, 6, laCentre);
}
TBlockSourceFWS::TBlockSourceFWS(const std::string& RectName, double V, double R)
    : TBlockSourceFW("bmpGenFwSS", "bmpGenFwSSdark", V, R) {
    AddSourceElements(RectName, "D", {2, 35, 80, 90}, 36, 55, {21, 2, 90, 35}, 55, 6, laCentre);
}
TBlockSourceFWT::TBlockSourceFWT(const std::string& RectName, double V, double R)
    : TBlockSourceFW("bmpGenFwVT", "bmpGenFwVTdark", V, R) {
    // The areas meet at 45 here instead of 35, which gives the rectifier more height.
    AddSourceElements(RectName, "D", {2, 45, 80, 90}, 36, 55, {21, 2, 90, 45}, 55, 6, laCentre);
}
TBlockSourceBRS::TBlockSourceBRS(const std::string& RectName, double V, double R)
    : TBlockSourceBR("bmpGenBrSS", "bmpGenBrSSdark", V, R) {
    // Here the areas lie side by side, the transformer up to 40 and the rectifier from 41.
    AddSourceElements(RectName, "BR", {2, 15, 40, 120}, 2, 25, {41, 2, 99, 80}, 98, 2, laRight);
}
TBlockSourceBRT::TBlockSourceBRT(const std::string& RectName, double V, double R)
    : TBlockSourceBR("bmpGenBrVT", "bmpGenBrVTdark", V, R) {
    // The rectifier area starts at 51, so a strip between the two areas belongs to neither.
    AddSourceElements(RectName, "BR", {2, 15, 40, 120}, 2, 25, {51, 2, 148, 110}, 148, 2,
                      laRight);
}
TBlockSourceVDS::TBlockSourceVDS(const std::string& RectName, double V, double R, double C1,
                                 double E1, double C2, double E2)
    : TBlockSourceVD("bmpGenVdSS", "bmpGenVdSSdark", V, R, C1, E1, C2, E2) {
    // The rectifier strip ends at 79, just before the capacitor areas begin at 80.
    AddSourceElements(RectName, "D", {2, 35, 55, 120}, 5, 21, {56, 30, 79, 125}, 30, 2, laLeft);
    AddCapacitorElements();
}
TBlockSourceVDT::TBlockSourceVDT(const std::string& RectName, double V, double R, double C1,
                                 double E1, double C2, double E2)
    : TBlockSourceVD("bmpGenVdVT", "bmpGenVdVTdark", V, R, C1, E1, C2, E2) {
    AddSourceElements(RectName, "D", {2, 35, 80, 100}, 36, 55, {21, 2, 90, 35}, 55, 6, laCentre);
    AddCapacitorElements();
}

// ---- Simulation ----
