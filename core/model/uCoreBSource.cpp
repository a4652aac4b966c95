#include "uCoreBSource.h"

#include "uBlockClasses.h"
#include "uCoreBlocks.h"
#include "uCoreElement.h"
#include "uMainsSine.h"
#include "uRemembered.h"
#include "uRunContext.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

using enum TElementKind;

// ---- Structure: construction, menus, pickers, remembered values ----

TBlockSource::TBlockSource(const std::string& PictureName, const std::string& PictureDarkName,
                           double ATransformerVoltage, double ASourceResistance)
    : TBlock(PictureName, PictureDarkName), SourceResistance(ASourceResistance),
      TransformerVoltage(ATransformerVoltage) {
    Flags = CanCalcOutputVoltage;
    PopupMenu.push_back({"&Change", TMenuCommand::Change});
}

void TBlockSource::AddSourceElements(const std::string& RectName, const std::string& RectPrefix,
                                     const TRect& TransformerHit, int32_t TLabelX, int32_t TLabelY,
                                     const TRect& RectifierHit, int32_t DLabelX, int32_t DLabelY,
                                     int32_t DLabelAlign) {
    Transformer = AddElement(ekTransformer, "T", TLabelX, TLabelY, laLeft, true, TransformerHit,
                             TValueRef(TransformerVoltage), {}, {}, TValueRef(SourceResistance));
    // A name the library lacks is kept, so a design from another machine opens and saves back
    // unchanged; the run refuses it until the rectifier is chosen again.
    TXMLRectEntry* Entry = XMLRectList.Find(RectName);
    Rectifier =
        AddElement(ekRectifier, RectPrefix, DLabelX, DLabelY, DLabelAlign, false, RectifierHit);
    Rectifier->RectName = RectName;
    Rectifier->RectEntry = Entry;
}

std::unique_ptr<TBlock> TBlockSource::MakeNew() const {
    if (!Parent) throw std::logic_error("Parent of TBlock is not TBlocks");
    const TBlockClass* Own = BlockClassOf(*this);
    return MakeNewSource(Parent->Remembered,
                         Own ? TSourceChoice(Own->Choice) : TSourceChoice::Unset);
}

std::unique_ptr<TBlock> TBlockSource::MakeNewSource(const TRemembered& Remembered,
                                                    TSourceChoice Current) {
    const auto Choice = UI().PickSource(Current);
    if (!Choice) return nullptr;
    if (const TBlockClass* Class = PickedClass(TBlockFamily::Source, static_cast<int>(*Choice)))
        return Class->MakeRemembered(Remembered);
    throw std::logic_error("Unhandled option in TBlockSource::MakeNew()");
}

void TBlockSource::Remember(TRemembered& R) const {
    R.LastSourceVoltage = TransformerVoltage;
    R.LastSourceResistance = SourceResistance;
    if (const TXMLRectEntry* Entry = Rectifier ? Rectifier->RectEntry : nullptr) {
        if (Entry->type == "SS")
            R.LastSSRectifier = Rectifier->RectName;
        else if (Entry->type == "VT")
            R.LastVTRectifier = Rectifier->RectName;
    }
}

TBlockSourceVD::TBlockSourceVD(const std::string& PictureName, const std::string& PictureDarkName,
                               double ATransformerVoltage, double ASourceResistance,
                               double ACapacitance1, double AESR1, double ACapacitance2,
                               double AESR2)
    : TBlockSource(PictureName, PictureDarkName, ATransformerVoltage, ASourceResistance),
      Capacitance1(ACapacitance1), ESR1(AESR1), Capacitance2(ACapacitance2), ESR2(AESR2) {}

void TBlockSourceVD::AddCapacitorElements() {
    Capacitor1 = AddElement(ekCapacitor, "C", 100, 47, laLeft, true, {80, 40, 149, 65},
                            TValueRef(Capacitance1), {}, {}, TValueRef(ESR1));
    Capacitor2 = AddElement(ekCapacitor, "C", 100, 102, laLeft, true, {80, 97, 149, 122},
                            TValueRef(Capacitance2), {}, {}, TValueRef(ESR2));
}

void TBlockSourceVD::Remember(TRemembered& R) const {
    TBlockSource::Remember(R);
    R.LastDoublerCapacitance = Capacitance1;
    R.LastDoublerESR = ESR1;
}

// Element layouts in the block pictures' pixels.
TBlockSourceHWS::TBlockSourceHWS(const std::string& RectName, double V, double R)
    : TBlockSourceHW("bmpGenHwSS", "bmpGenHwSSdark", V, R) {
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
    AddSourceElements(RectName, "D", {2, 45, 80, 90}, 36, 55, {21, 2, 90, 45}, 55, 6, laCentre);
}
TBlockSourceBRS::TBlockSourceBRS(const std::string& RectName, double V, double R)
    : TBlockSourceBR("bmpGenBrSS", "bmpGenBrSSdark", V, R) {
    AddSourceElements(RectName, "BR", {2, 15, 40, 120}, 2, 25, {41, 2, 99, 80}, 98, 2, laRight);
}
TBlockSourceBRT::TBlockSourceBRT(const std::string& RectName, double V, double R)
    : TBlockSourceBR("bmpGenBrVT", "bmpGenBrVTdark", V, R) {
    AddSourceElements(RectName, "BR", {2, 15, 40, 120}, 2, 25, {51, 2, 148, 110}, 148, 2, laRight);
}
TBlockSourceVDS::TBlockSourceVDS(const std::string& RectName, double V, double R, double C1,
                                 double E1, double C2, double E2)
    : TBlockSourceVD("bmpGenVdSS", "bmpGenVdSSdark", V, R, C1, E1, C2, E2) {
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

double TBlockSource::TransformerEMFAt(double T) const noexcept {
    TEMFCache& C = EMFCache;
    if (T == C.Time && Context->MainsFrequency == C.Mains && TransformerVoltage == C.Voltage &&
        Context->SoftStartFactor == C.Factor)
        return C.EMF;
    // The mains sine is taken in extended precision; a sweep's runs share the sines they take.
    const long double X = MainsArgument(Context->MainsFrequency, T);
    long double S;
    if (TMainsSineRecord* Shared = Context->SharedSines; !Shared)
        S = MainsSine(X);
    else if (Context->KeepsSines) {
        S = MainsSine(X);
        Shared->Keep(X, S);
    } else if (!Shared->Find(X, SharedSineHint, S))
        S = MainsSine(X);
    const double E =
        static_cast<double>(S * (static_cast<long double>(TransformerVoltage) * 1.414L) *
                            static_cast<long double>(Context->SoftStartFactor));
    C = {T, Context->MainsFrequency, TransformerVoltage, Context->SoftStartFactor, E};
    return E;
}

// A kept drop belongs to the rectifier entry as it was; it never outlives the run.
void TBlockSource::ResetSimulation(int32_t SampleCapacity) {
    TBlock::ResetSimulation(SampleCapacity);
    KeptDropCurrent = KeptDrop = NAN;
    SharedSineHint = 0;
    Law = Rectifier && Rectifier->RectEntry ? TRectLaw(*Rectifier->RectEntry) : TRectLaw();
    Law.PrepareSearches();
    BorrowerResistance = 0;
    if (const TBlock* Next = NextBlock;
        Next && !(Next->Flags & (CanCalcInputVoltage | SetsInputCurrent | IsCurrentTap))) {
        const double Resistance =
            (SourceResistance + NextBlock->GetInputResistance()) / RectifiersInSeries();
        if (std::isfinite(Resistance) && Resistance > 0) BorrowerResistance = Resistance;
    }
}

void TBlockSource::EstimateCurrent(double V, double Leak) noexcept {
    // The right neighbour's input voltage is this block's output voltage, E less the drops at
    // the current: a current found without that neighbour's resistance would leave less than
    // the rectifier's drop for it, below zero where the transformer's resistance is high.
    if (BorrowerResistance > 0) {
        OutputCurrent = SeriesCurrent(V, BorrowerResistance, Leak, KeptDrop);
        KeptDropCurrent = OutputCurrent;
        return;
    }
    OutputCurrent = Law.RectIWithDrop(V, Leak, KeptDrop);
    KeptDropCurrent = std::isnan(KeptDrop) ? NAN : OutputCurrent;
}

double TBlockSource::CurrentAtZeroVolts() noexcept {
    const int N = RectifiersInSeries();
    double Drop;
    return SeriesCurrent(GetOutputEMF() / N, SourceResistance / N, Context->RectifierLeakResistance,
                         Drop);
}

double TBlockSource::SeriesCurrent(double V, double Resistance, double Leak,
                                   double& Drop) noexcept {
    return Law.SeriesCurrent(V, Resistance, Leak, Drop);
}

double TBlockSource::LawDrop(double I) noexcept {
    const bool Kept = I == KeptDropCurrent;
    KeptDropCurrent = NAN;
    return Kept ? KeptDrop : Law.RectV(I, Context->RectifierLeakResistance);
}

double TBlockSource::TransformerEMF() const noexcept {
    return TransformerEMFAt(Time);
}

// The source's resistance is the transformer's plus the rectifier's chord resistance at the
// last current, Drop / I, as GetOutputResistance gives it; a current that would flow backwards
// meets the rectifier's leak resistance. Both sides are multiplied by |I| so the step loop
// does not divide.
bool TBlockSource::FeedsInductorSlowly(double AStep, double Inductance, double SeriesResistance,
                                       double NewCurrent) const noexcept {
    const double I = std::fabs(PrevOutputCurrent);
    const double R = SourceResistance + SeriesResistance;
    if (NewCurrent < 0) return AStep * (R + Context->RectifierLeakResistance) <= Inductance;
    if (I == 0) return AStep * R <= Inductance;
    return AStep * (R * I + std::fabs(LastRectDrop)) <= Inductance * I;
}

// The last output voltage was the EMF less the drops at the previous step's current; the
// rectifier's chord resistance at that current is linear enough while the current keeps its
// sign (the leak resistance when reverse-biased). A current that would change its sign
// refuses, so the step is quartered across the change; at the smallest step the rectifier
// takes its chord resistance at the current the step is heading for.
bool TBlockSource::InductorFeed(double NewCurrent, double& EMF, double& Resistance) const noexcept {
    const double I = PrevOutputCurrent;
    EMF = OutputVoltage + I * SourceResistance + LastRectDrop;
    if (NewCurrent < 0 ? !(I < 0) : I < 0) {
        if (!Context->AtFloor) return false;
        const double Drop =
            RectifiersInSeries() * Law.RectV(NewCurrent, Context->RectifierLeakResistance);
        Resistance = SourceResistance + (NewCurrent == 0 ? 0.0 : Drop / NewCurrent);
    } else {
        Resistance = I == 0 ? SourceResistance : SourceResistance + LastRectDrop / I;
    }
    return std::isfinite(EMF) && Resistance > 0;
}

void TBlockSource::CheckRatings(double Vd, double Ir) const {
    if (!Context->AllowWarnings) return;
    const TXMLRectEntry& Entry = *Rectifier->RectEntry;
    if (-Vd > Entry.vpiv) Context->Warnings.PIVExceeded(Entry.vpiv, -Vd, Time);
    if (Ir > Entry.ipks) Context->Warnings.IFSMExceeded(Entry.ipks, Ir, Time);
    if (Ir > Entry.ipkr) Context->Warnings.IFRMExceeded(Entry.ipkr, Ir, Time);
}

// The rectifier drop enters as a current-dependent resistance, RectV(I)/I.
double TBlockSourceHW::GetOutputEMF() {
    return TransformerEMF();
}

double TBlockSourceHW::GetOutputResistance() {
    const double I = OutputCurrent;
    if (I == 0) return SourceResistance;
    return SourceResistance + LawDrop(I) / I;
}

double TBlockSourceHW::CalcOutputVoltage() {
    const double I = OutputCurrent;
    LastRectDrop = Law.RectV(I, Context->RectifierLeakResistance);
    return TransformerEMF() - I * SourceResistance - LastRectDrop;
}

void TBlockSourceHW::RecordSample() {
    const double E = TransformerEMF();
    const double I = OutputCurrent, Rs = SourceResistance;
    const double Vd = E - I * Rs - OutputVoltage;
    Rectifier->AddSample(Time, Vd, I);
    Transformer->AddSample(Time, E - Rs * I, I);
    CheckRatings(Vd, I);
}

double TBlockSourceFW::GetOutputEMF() {
    return std::fabs(TransformerEMF());
}

double TBlockSourceFW::GetOutputResistance() {
    const double I = OutputCurrent;
    if (I == 0) return SourceResistance;
    return SourceResistance + LawDrop(I) / I;
}

double TBlockSourceFW::CalcOutputVoltage() {
    const double I = OutputCurrent;
    LastRectDrop = Law.RectV(I, Context->RectifierLeakResistance);
    return std::fabs(TransformerEMF()) - I * SourceResistance - LastRectDrop;
}

// The traced rectifier is the one that conducts on positive half cycles.
void TBlockSourceFW::RecordSample() {
    const double E = TransformerEMF();
    const double S = E < 0 ? -1.0 : 1.0;
    const double I = OutputCurrent, Rs = SourceResistance;
    const double Vd = E - I * Rs - OutputVoltage;
    const double Ir = S > 0 ? I : 0.0;
    Rectifier->AddSample(Time, Vd, Ir);
    Transformer->AddSample(Time, E - Rs * I * S, I * S);
    CheckRatings(Vd, Ir);
}

// Two rectifiers conduct in series, so the drop counts twice.
double TBlockSourceBR::GetOutputEMF() {
    return std::fabs(TransformerEMF());
}

double TBlockSourceBR::GetOutputResistance() {
    const double I = OutputCurrent;
    if (I == 0) return SourceResistance;
    return SourceResistance + 2 * LawDrop(I) / I;
}

double TBlockSourceBR::CalcOutputVoltage() {
    const double I = OutputCurrent;
    LastRectDrop = 2 * Law.RectV(I, Context->RectifierLeakResistance);
    return std::fabs(TransformerEMF()) - I * SourceResistance - LastRectDrop;
}

void TBlockSourceBR::RecordSample() {
    const double E = TransformerEMF();
    const double S = E < 0 ? -1.0 : 1.0;
    const double I = OutputCurrent, Rs = SourceResistance;
    const double It = S * I;
    double Vd = E - It * Rs - OutputVoltage;
    double Ir = I;
    if (S < 0) {
        Ir = 0;
        Vd = -OutputVoltage;
    }
    // The forward voltage is shared by the two conducting rectifiers; the trace shows one.
    if (Vd > 0) Vd = Vd * 0.5;
    Rectifier->AddSample(Time, Vd, Ir);
    Transformer->AddSample(Time, E - Rs * I * S, It);
    CheckRatings(Vd, Ir);
}

double TBlockSourceVD::GetOutputEMF() {
    return CapVoltage1 + CapVoltage2;
}

double TBlockSourceVD::GetOutputResistance() {
    return ESR1 + ESR2;
}

// A borrowing neighbour's current leaves both capacitors in this step, so their ESRs carry
// it with the charging current BorrowerEMF took.
double TBlockSourceVD::CalcOutputVoltage() {
    if (FeedsBorrower)
        return CapVoltage1 + ESR1 * (std::max(DiodeCurrent, 0.0) - OutputCurrent) + CapVoltage2 +
               ESR2 * (std::max(-DiodeCurrent, 0.0) - OutputCurrent);
    return CapVoltage1 + ESR1 * CapCurrent1 + CapVoltage2 + ESR2 * CapCurrent2;
}

void TBlockSourceVD::RecordSample() {
    const double E = TransformerEMF();
    const double Ir = DiodeCurrent > 0 ? DiodeCurrent : 0.0;
    Rectifier->AddSample(Time, DiodeVoltage1, Ir);
    Transformer->AddSample(Time, E - SourceResistance * DiodeCurrent, DiodeCurrent);
    Capacitor1->AddSample(Time, CapVoltage1 + ESR1 * CapCurrent1, CapCurrent1);
    Capacitor2->AddSample(Time, CapVoltage2 + ESR2 * CapCurrent2, CapCurrent2);
    CheckRatings(DiodeVoltage1, Ir);
}

void TBlockSourceVD::ResetSimulation(int32_t SampleCapacity) {
    TBlockSource::ResetSimulation(SampleCapacity);
    CapVoltage1 = CapVoltage2 = 0;
    CapCurrent1 = CapCurrent2 = 0;
    ChargeScale1 = ChargeScale2 = 1;
    DiodeCurrent = DiodeVoltage1 = DiodeVoltage2 = 0;
}

namespace {
// The exact share of a capacitor's explicit change through a charging path of time constant
// Tau: 1 for a step no longer than Tau.
double ChargeScale(double Step, double Tau) noexcept {
    return Step <= Tau ? 1.0 : ExactShare(Step / Tau);
}
} // namespace

// The doubler integrates its capacitors explicitly. A charging path faster than the step
// charges its capacitor by the exact change instead; a step longer than the time constant of
// the pair in series with the load would overshoot the voltage they fall towards, so it is
// refused and the driver quarters it.
bool TBlockSourceVD::CalcDeltas(double, double AStep) {
    const double Rs = SourceResistance;
    ChargeScale1 = ChargeScale(AStep, Capacitance1 * (Rs + ESR1));
    ChargeScale2 = ChargeScale(AStep, Capacitance2 * (Rs + ESR2));
    return ChargeScale1 > 0 && ChargeScale2 > 0 &&
           AStep * (Capacitance1 + Capacitance2) <=
               Capacitance1 * Capacitance2 * OutputPathResistance;
}

bool TBlockSourceVD::StateIsFinite() const noexcept {
    return TBlockSource::StateIsFinite() && AllFinite(CapVoltage1, CapVoltage2, CapCurrent1,
                                                      CapCurrent2, DiodeCurrent, DiodeVoltage1);
}

// A borrowing load hangs on the charging capacitor's node and returns through the other
// capacitor: the rectifier meets the charging capacitor's EMF and ESR in parallel with that
// loop, the load takes the node's current at the rectifier's, and each capacitor moves by the
// exact share of its own time constant with the rest of the circuit.
void TBlockSourceVD::CommitBorrowed(double E, double AStep) {
    const double Rs = SourceResistance, P = BorrowerPath, Load = P - ESR1 - ESR2;
    const double Sum = CapVoltage1 + CapVoltage2;
    const auto Parallel = [](double A, double B) { return A * B / (A + B); };
    const bool First = E > 0;
    double Charge = 0;
    if (First) {
        const double Node = CapVoltage1 - ESR1 * (Sum / P);
        const double R = Rs + LoadedNodeResistance(ESR1, P);
        DiodeVoltage1 = Law.SeriesRectI(E - Node, R, DiodeCurrent);
        const double D = E - Node - DiodeVoltage1;
        if (D > 0) Charge = D / R;
    } else {
        const double Node = CapVoltage2 - ESR2 * (Sum / P);
        const double R = Rs + LoadedNodeResistance(ESR2, P);
        DiodeVoltage1 = Law.SeriesRectI(E - Node, R, DiodeCurrent);
        DiodeVoltage2 =
            DiodeCurrent <= 0 ? Law.RectV(-DiodeCurrent, Context->RectifierLeakResistance) : 0.0;
        const double D = -E - Node - DiodeVoltage2;
        if (D > 0) Charge = D / R;
    }
    const double Il = (Sum + (First ? ESR1 : ESR2) * Charge) / P;
    double I1 = -Il, I2 = -Il;
    if (Charge > 0) {
        (First ? I1 : I2) += Charge;
        const double Tau1 = Capacitance1 * (First ? ESR1 + Parallel(Rs, Load + ESR2)
                                                  : Load + ESR1 + Parallel(Rs, ESR2));
        const double Tau2 = Capacitance2 * (First ? Load + ESR2 + Parallel(Rs, ESR1)
                                                  : ESR2 + Parallel(Rs, Load + ESR1));
        I1 *= ChargeScale(AStep, Tau1);
        I2 *= ChargeScale(AStep, Tau2);
    }
    CapCurrent1 = I1;
    CapCurrent2 = I2;
    // The rectifier's mean current is what reaches the charging capacitor and the load's loop.
    DiodeCurrent = Charge > 0 ? I1 - I2 : 0.0;
    CapVoltage1 += AStep * CapCurrent1 / Capacitance1;
    CapVoltage2 += AStep * CapCurrent2 / Capacitance2;
}

// Each capacitor charges on its own half cycle; the load current Ip of the previous step
// discharges both (explicit Euler).
void TBlockSourceVD::CommitStep(double ATime, double AStep) {
    TBlockSource::CommitStep(ATime, AStep);
    const double E = TransformerEMF();
    DiodeCurrent = DiodeVoltage1 = DiodeVoltage2 = 0;
    if (FeedsBorrower) {
        CommitBorrowed(E, AStep);
        return;
    }
    const double Rs = SourceResistance;
    const double Ip = PrevOutputCurrent;
    if (E > 0) {
        DiodeVoltage1 = Law.SeriesRectI(E - CapVoltage1, Rs + ESR1, DiodeCurrent);
        const double D = E - CapVoltage1 - DiodeVoltage1;
        if (D > 0) {
            DiodeCurrent = D / (Rs + ESR1);
            CapCurrent1 = DiodeCurrent - Ip;
            if (ChargeScale1 != 1) {
                // The mean currents over the step, so the charge drawn is the charge taken.
                CapCurrent1 *= ChargeScale1;
                DiodeCurrent = CapCurrent1 + Ip;
            }
        } else {
            DiodeCurrent = 0;
            CapCurrent1 = -Ip;
        }
        CapCurrent2 = -Ip;
    } else {
        DiodeVoltage1 = Law.SeriesRectI(E - CapVoltage2, Rs + ESR2, DiodeCurrent);
        // The second rectifier's drop is a forward drop: a capacitor pulled below E by the
        // load must not be driven further by the first rectifier's reverse law.
        DiodeVoltage2 =
            DiodeCurrent <= 0 ? Law.RectV(-DiodeCurrent, Context->RectifierLeakResistance) : 0.0;
        const double D = -E - CapVoltage2 - DiodeVoltage2;
        if (D > 0) {
            DiodeCurrent = -D / (Rs + ESR2);
            CapCurrent2 = -DiodeCurrent - Ip;
            if (ChargeScale2 != 1) {
                CapCurrent2 *= ChargeScale2;
                DiodeCurrent = -(CapCurrent2 + Ip);
            }
        } else {
            DiodeCurrent = 0;
            CapCurrent2 = -Ip;
        }
        CapCurrent1 = -Ip;
    }
    CapVoltage1 += AStep * CapCurrent1 / Capacitance1;
    CapVoltage2 += AStep * CapCurrent2 / Capacitance2;
}
