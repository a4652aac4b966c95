/*
 * Builds the one table that describes the element kinds and answers lookups in it. A row holds
 * data (unit, slots, ranges, dialog texts) and two function pointers: one turns a run's statistics
 * into summary figures, the other writes SPICE lines. AllKinds fills the rows once, on the first
 * ElementKinds call, and the two Find functions return pointers into that table. The netlist
 * writers pass one Node string along a stage: series elements move it to their output and shunt
 * elements leave it alone, so elements must be written in circuit order.
 */
#include "uElementKinds.h"

#include "uRunResults.h"
#include "uSpiceNetlist.h"
#include "uSteadyState.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <utility>

namespace {

using Net = TSpiceNetlist;
using TFigures = std::vector<TSummaryFigure>;
using enum TElementKind;
using enum TDialogExtra;

constexpr const char* ResistorHelp = "rplx2help/edit_resistor_properties.html";
constexpr const char* CurrentHelp = "rplx2help/edit_current_properties.html";
// Shared by the load resistor, the series resistor and the capacitor's ESR; a new range or message
// here changes all three.
constexpr TValueLimit Resistance{
    0.001, false, 1e9, "Resistor value must be in the range 0.001 to 1E9 ohms", ResistorHelp};
// The sink takes exactly 1000 A although its message says "less than".
constexpr TValueLimit SinkCurrent{
    0, true, 1000, "Current value must greater than 0.0 and less than 1000.0 amps", CurrentHelp};

// ---- Summary figures ------------------------------------------------------------------------

void TransformerFigures(const TResultElement&, const TKindStats& S, TFigures& F) {
    F.push_back(SummaryFigure("rms_current", "secondary RMS current", S.I.RMS, "A"));
    F.push_back(SummaryFigure("rms_voltage", "secondary RMS voltage", S.V.RMS, "V"));
    // Apparent power: the product of two separate RMS values, not the mean of v*i. 300 V and 0.2 A
    // give 60 VA whatever the current's waveform.
    F.push_back(SummaryFigure("va", "secondary VA", S.V.RMS * S.I.RMS, "VA"));
}

void RectifierFigures(const TResultElement& E, const TKindStats& S, TFigures& F) {
    // Repetitive means settled: a supply still moving shows its last periods' peak and says so.
    F.push_back(RatedFigure(SummaryFigure("peak_current",
                                          S.TrendRemoved ? "repetitive peak current, not settled"
                                                         : "repetitive peak current",
                                          S.I.Max, "A"),
                            E.Ipkr, "IFRM"));
    // Taken from IAll, not I: the inrush at switch-on lies outside the settled window and would be
    // missed there.
    F.push_back(RatedFigure(
        SummaryFigure("surge_current", "surge peak current, whole window", S.IAll.Max, "A"), E.Ipks,
        "IFSM"));
    F.push_back(SummaryFigure("mean_current", "mean current", S.I.Mean, "A"));
    F.push_back(SummaryFigure("rms_current", "RMS current", S.I.RMS, "A"));
    // Reverse voltage is negative in the trace, so the lowest sample is negated: a minimum of -850
    // V shows as 850 V. A trace that stays above zero would come out negative and is held at 0.
    F.push_back(RatedFigure(
        SummaryFigure("piv", "peak inverse voltage, whole window", std::max(0.0, -S.VAll.Min), "V"),
        E.Vpiv, "PIV"));
}

void SinkFigures(const TResultElement&, const TKindStats& S, TFigures& F) {
    F.push_back(SummaryFigure("mean_current", "mean current", S.I.Mean, "A"));
}

void ResistorFigures(const TResultElement& E, const TKindStats& S, TFigures& F) {
    F.push_back(SummaryFigure("rms_current", "RMS current", S.I.RMS, "A"));
    // Uses the full RMS current, its DC part included, because both heat the resistor: 0.1 A in
    // 470 ohms gives 0.01 * 470 = 4.7 W.
    F.push_back(SummaryFigure("dissipation", "dissipation", S.I.RMS * S.I.RMS * E.Value1, "W"));
}

void CapacitorFigures(const TResultElement& E, const TKindStats& S, TFigures& F) {
    F.push_back(SummaryFigure("ripple_current", "RMS ripple current", S.I.ACRMS, "A"));
    // Slot 4 is the ESR in the capacitor's table row. 0.5 A RMS through 0.3 ohms gives 0.25 * 0.3
    // = 0.075 W.
    F.push_back(
        SummaryFigure("esr_dissipation", "ESR dissipation", S.I.RMS * S.I.RMS * E.Value4, "W"));
}

void InductorFigures(const TResultElement& E, const TKindStats& S, TFigures& F) {
    F.push_back(SummaryFigure("mean_current", "mean current", S.I.Mean, "A"));
    F.push_back(SummaryFigure("rms_current", "RMS current", S.I.RMS, "A"));
    // Slot 4 is the winding resistance here; slot 1, the inductance, dissipates nothing. 0.2 A RMS
    // through 100 ohms gives 4 W.
    F.push_back(
        SummaryFigure("dcr_dissipation", "DCR dissipation", S.I.RMS * S.I.RMS * E.Value4, "W"));
}

// ---- Netlist elements -----------------------------------------------------------------------

// Every element is measured through a zero-volt source in series with it.
void CapacitorSpice(Net& N, const TElement& E, std::string& Node, int) {
    // The identifier goes into the source, resistor, capacitor and inner node names, which keeps
    // the lines of different elements apart in one netlist.
    const std::string I = Net::Ident(E.Name);
    const double C = E.Value1.Get(), ESR = E.Value4.Get();
    N.Body << "* " << E.Name << ": capacitor " << Net::Num(C) << " F, ESR " << Net::Num(ESR)
           << " ohm\n";
    // SPICE counts a source's current as positive from its first node through the source to its
    // second. Node therefore comes first, so that current into the element reads positive;
    // swapping the two would flip the trace's sign.
    N.Body << "vs_" << I << " " << Node << " " << I << "_s 0\n";
    N.Body << "r_" << I << " " << I << "_s " << I << "_c " << Net::Num(ESR) << "\n";
    N.Body << "c_" << I << " " << I << "_c 0 " << Net::Num(C) << "\n";
    // The voltage is taken at Node, so it includes the drop across the ESR and not just the
    // voltage on the ideal capacitor.
    N.Result(E.Name, "v(" + Node + ")", "i(vs_" + I + ")");
}

void SeriesResistorSpice(Net& N, const TElement& E, std::string& Node, int Stage) {
    const std::string R = Net::Ident(E.Name), Out = N.StageNode(Stage);
    N.Body << "* " << E.Name << ": series resistor " << Net::Num(E.Value1.Get()) << " ohm\n";
    N.Body << "vs_" << R << " " << Node << " " << R << "_s 0\n";
    N.Body << "r_" << R << " " << R << "_s " << Out << " " << Net::Num(E.Value1.Get()) << "\n";
    // Neither end is grounded, so the element's voltage is the difference of two node voltages,
    // near side minus far side.
    N.Result(E.Name, N.Derived(R + "_v", "v(" + Node + ")-v(" + Out + ")"), "i(vs_" + R + ")");
    // Must come last: the lines above still need the near side in Node. From here on, the next
    // element of the stage connects to Out.
    Node = Out;
}

void InductorSpice(Net& N, const TElement& E, std::string& Node, int Stage) {
    const std::string L = Net::Ident(E.Name), Out = N.StageNode(Stage);
    N.Body << "* " << E.Name << ": inductor " << Net::Num(E.Value1.Get()) << " H, DCR "
           << Net::Num(E.Value4.Get()) << " ohm\n";
    N.Body << "vs_" << L << " " << Node << " " << L << "_s 0\n";
    // The ideal inductor and its DCR are in series through the inner node _m, so the voltage
    // reported below covers both.
    N.Body << "l_" << L << " " << L << "_s " << L << "_m " << Net::Num(E.Value1.Get()) << "\n";
    N.Body << "r_" << L << " " << L << "_m " << Out << " " << Net::Num(E.Value4.Get()) << "\n";
    N.Result(E.Name, N.Derived(L + "_v", "v(" + Node + ")-v(" + Out + ")"), "i(vs_" + L + ")");
    Node = Out;
}

void LoadResistorSpice(Net& N, const TElement& E, std::string& Node, int) {
    const std::string R = Net::Ident(E.Name);
    N.Body << "* " << E.Name << ": load resistor " << Net::Num(E.Value1.Get()) << " ohm\n";
    N.Body << "vs_" << R << " " << Node << " " << R << "_s 0\n";
    // Runs to ground and leaves Node unchanged, so whatever is written next sits in parallel with
    // the load.
    N.Body << "r_" << R << " " << R << "_s 0 " << Net::Num(E.Value1.Get()) << "\n";
    N.Result(E.Name, "v(" + Node + ")", "i(vs_" + R + ")");
}

// The schedule as a PWL source (1 V stands for 1 A: soft-start ramp, then the step from
// current 1 to current 2), drawn only while the node is above zero as the model's sinks do.
void SinkSpice(Net& N, const TElement& E, std::string& Node, int) {
    const std::string S = Net::Ident(E.Name);
    const double I1 = E.Value1.Get(), I2 = E.Value2.Get(), StepTime = E.Value3.Get();
    const TRunSettings& Run = N.Run;
    N.Body << "* " << E.Name << ": current sink " << Net::Num(I1) << " A";
    if (I1 != I2) N.Body << ", " << Net::Num(I2) << " A from " << Net::Num(StepTime) << " s";
    N.Body << "\n";
    // The model's sinks switch at the first step whose end reaches the step time.
    const auto Set = [&](double T) {
        // The ramp reaches full current at 0.5 s, and it scales whichever current is in force.
        // With 0.1 A stepping to 0.2 A at 0.25 s, the sink draws just under 0.05 A before the
        // step, 0.1 A at it and 0.2 A from 0.5 s.
        const double Factor = Run.SoftStart ? std::min(2 * T, 1.0) : 1.0;
        return Factor * (StepTime > T ? I1 : I2);
    };
    std::vector<std::pair<double, double>> Points;
    Points.emplace_back(0, Set(0));
    // The ramp's corner needs its own point; PWL interpolates linearly between points and holds
    // the last value after the final one.
    if (Run.SoftStart) Points.emplace_back(0.5, Set(0.5));
    // A step time of 0 needs no edge, because Set(0) already returns the second current.
    if (I1 != I2 && StepTime > 0) {
        // PWL can't jump at a single instant, so the step becomes a short slope ending at
        // StepTime. A run step of 100 us gives a 1 us edge; the StepTime / 2 bound keeps the
        // edge's start after time 0 for very early steps.
        const double Edge = std::min(Run.Step / 100, StepTime / 2);
        Points.emplace_back(StepTime - Edge, Set(StepTime - Edge));
        Points.emplace_back(StepTime, Set(StepTime));
    }
    // The step may fall before or after the ramp's corner at 0.5 s, while PWL needs its times in
    // ascending order.
    std::sort(Points.begin(), Points.end());
    N.Body << "v_" << S << "_set " << S << "_set 0 ";
    // One point means no soft start and no later step, so the current is constant.
    if (Points.size() == 1) {
        N.Body << "DC " << Net::Num(Points[0].second) << "\n";
    } else {
        N.Body << "PWL(";
        for (size_t i = 0; i < Points.size(); ++i)
            N.Body << (i ? " " : "") << Net::Num(Points[i].first) << " "
                   << Net::Num(Points[i].second);
        N.Body << ")\n";
    }
    N.Body << "vs_" << S << " " << Node << " " << S << "_s 0\n";
    // A smooth gate instead of a switch keeps the Newton iterations converging.
    N.Body << "b_" << S << " " << S << "_s 0 I=v(" << S << "_set)*0.5*(1+tanh(100*v(" << Node
           << ")))\n";
    N.Result(E.Name, "v(" + Node + ")", "i(vs_" + S + ")");
}

// ---- The table ------------------------------------------------------------------------------

TElementKindInfo Resistor(TElementKind Kind,
                          void (*Spice)(Net&, const TElement&, std::string&, int)) {
    // Only the load's resistance is a divisor: a series resistor of zero still runs.
    const bool Divisor = Kind == ekLoadResistor;
    // Positional initialisers: their order must follow the members of TElementKindInfo. The two
    // zeros mean no bracketed value and no second value in the label.
    return {Kind,
            "#",
            0,
            0,
            {{1, "R", Resistance, "edtValue", "Value", "ohms", Divisor}},
            {"DlgEditResistor",
             "Edit resistor properties",
             ResistorHelp,
             "Suffix: M=Mega, k=kilo, m=milli",
             {},
             None},
            "Resistor",
            "resistor",
            ResistorFigures,
            Spice};
}

std::vector<TElementKindInfo> AllKinds() {
    std::vector<TElementKindInfo> Kinds;
    // Slot 4 in brackets makes the label read "300V (50#)" for 300 V with a 50 ohm source. The
    // null at the end has to be tested before Spice is called.
    Kinds.push_back(
        {ekTransformer,
         "V",
         4,
         0,
         {{1, "V",
           TValueLimit{2, false, 50000, "Transformer voltage must be in the range 2V to 50kV",
                       "rplx2help/edit_transformer_properties.html"},
           "edtValue", "Value", "RMS V"},
          {4, "R",
           TValueLimit{0.001, false, 100000,
                       "Source resistance value must be in the range 0.001 to 100k ohms",
                       ResistorHelp},
           "edtRes", "Source res", "Ohms"}},
         // A centre-tapped winding is given as one half, as its data sheet gives it
         // (300-0-300 V is entered as 300).
         {"dlgEditTransformer", "Edit transformer properties",
          "rplx2help/edit_transformer_properties.html", "Suffix: M=Mega, k=kilo, m=milli",
          "Value is the RMS voltage of the secondary; for a full-wave (centre-tap) source, of "
          "each half of the winding.",
          Calculators},
         "Transformer",
         "transformer",
         TransformerFigures,
         nullptr});
    // With no values listed, FindKindValue returns null for every slot of a rectifier.
    Kinds.push_back({ekRectifier,
                     "",
                     0,
                     0,
                     {},
                     {"dlgEditRectifier",
                      "Edit rectifier properties",
                      "rplx2help/edit_rectifier_properties.html",
                      {},
                      "Note: If you want to change from solid state to vacuum tube and vice "
                      "versa, you will need to close this dialog and change the style of the "
                      "block itself.",
                      RectifierChoice},
                     "Rectifier",
                     "rectifier",
                     RectifierFigures,
                     nullptr});
    // The slot numbers must agree with SinkSpice, which reads the currents from Value1 and Value2
    // and the step time from Value3 directly, without consulting this table.
    Kinds.push_back(
        {ekCurrentSink,
         "A",
         0,
         2,
         {{1, "I1", SinkCurrent, "edtValue1", "Value 1", "amps"},
          {2, "I2", SinkCurrent, "edtValue2", "Value 2", "amps"},
          {3, "T",
           TValueLimit{0, false, 1000, "Time value must be in the range 0.0 to 1000.0 seconds",
                       CurrentHelp},
           "edtValueT", "After...", "seconds"}},
         {"dlgEditCC",
          "Edit constant current sink",
          CurrentHelp,
          "Suffix: k=kilo, m=milli, u=micro",
          {},
          SteppedLoad},
         "Current tap",
         "current_tap",
         SinkFigures,
         SinkSpice});
    Kinds.push_back(Resistor(ekLoadResistor, LoadResistorSpice));
    Kinds.push_back(Resistor(ekSeriesResistor, SeriesResistorSpice));
    // Only the capacitance is marked as a divisor; the ESR row keeps the default false. Slots 2
    // and 3 stay unused, and CapacitorSpice and CapacitorFigures both rely on the ESR being in
    // slot 4.
    Kinds.push_back({ekCapacitor,
                     "F",
                     4,
                     0,
                     // The lower end sits a little under the 0.001uF of the message, so 1n passes.
                     {{1, "C",
                       TValueLimit{9.9e-10, false, 1,
                                   "Capacitor value must be in the range 0.001uF to 1,000,000uF",
                                   "rplx2help/edit_capacitor_properties.html"},
                       "edtValue", "Value", "Farads", true},
                      {4, "ESR", Resistance, "edtRes", "Resistance", "Ohms"}},
                     {"dlgEditCapacitor",
                      "Edit capacitor properties",
                      "rplx2help/edit_capacitor_properties.html",
                      "Suffix: m=milli, u=micro, n=nano, p=pico",
                      {},
                      None},
                     "Capacitor",
                     "capacitor",
                     CapacitorFigures,
                     CapacitorSpice});
    // As with the capacitor, the main value is the divisor and the series resistance sits in slot
    // 4, where InductorSpice and InductorFigures read it.
    Kinds.push_back(
        {ekInductor,
         "H",
         4,
         0,
         {{1, "L",
           TValueLimit{0.001, false, 250, "Inductor value must be in the range 1mH to 250H",
                       "rplx2help/edit_inductor_properties.html"},
           "edtValue", "Value", "Henries", true},
          {4, "DCR",
           TValueLimit{0.001, false, 10000, "Resistor value must be in the range 0.001 to 10k ohms",
                       ResistorHelp},
           "edtRes", "Resistance", "Ohms"}},
         {"dlgEditInductor",
          "Edit inductor properties",
          "rplx2help/edit_inductor_properties.html",
          "Suffix: k=kilo, m=milli, u=micro",
          {},
          None},
         "Choke",
         "choke",
         InductorFigures,
         InductorSpice});
    return Kinds;
}

} // namespace

const std::vector<TElementKindInfo>& ElementKinds() {
    // Built on the first call and never changed afterwards, so pointers to its rows and values
    // stay valid until the program's static objects are destroyed.
    static const std::vector<TElementKindInfo> Kinds = AllKinds();
    return Kinds;
}

const TElementKindInfo* FindElementKind(TElementKind Kind) {
    for (const TElementKindInfo& K : ElementKinds())
        if (K.Kind == Kind) return &K;
    // Reached when a number cast to TElementKind matches no row, as FormatElement may do with
    // codes up to 255; it tests for the null and throws.
    return nullptr;
}

const TKindValue* FindKindValue(TElementKind Kind, int Slot) {
    const TElementKindInfo* K = FindElementKind(Kind);
    if (!K) return nullptr;
    // Matches the slot number, not the position in the list: for an inductor, slot 4 finds the
    // DCR, its second entry, and slot 2 finds nothing.
    for (const TKindValue& V : K->Values)
        if (V.Slot == Slot) return &V;
    return nullptr;
}

// A slot other than 1, 2 or 3 ends at Value4, without a range check. A table entry of 0, meaning
// none, must be ruled out before the call.
TValueRef& SlotRef(TElement& E, int Slot) {
    return Slot == 1 ? E.Value1 : Slot == 2 ? E.Value2 : Slot == 3 ? E.Value3 : E.Value4;
}

// The same mapping for a read-only element; a change to one overload belongs in both.
const TValueRef& SlotRef(const TElement& E, int Slot) {
    return Slot == 1 ? E.Value1 : Slot == 2 ? E.Value2 : Slot == 3 ? E.Value3 : E.Value4;
}
