/*
 * Writes a chain of power supply blocks as a SPICE netlist, saves it, and reads measurement
 * results back from a simulator's output. TNetlist walks from the source to the load, passing
 * along the name of the node where the next block connects. On the way the blocks add devices to
 * Body, rectifier subcircuits to Models and expressions to Results, and Build joins these in the
 * order of the finished file. Zero-volt sources named vs_ stand in series with the parts to
 * measure their currents. SpiceMeasureName gives lower-case names, and ReadSpiceMeasures lowers
 * the names it reads, so the two can be matched.
 */
#include "uSpiceExport.h"

#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uSafeSave.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Shortest text that reads back to the same double, whatever the locale.
std::string Num(double V) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no check.
    char Buf[64];
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    return std::string(Buf, R.ptr);
}

std::string Lower(std::string S) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& C : S)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return S;
}

// Element names become parts of node and device names: letters and digits only.
std::string Ident(const std::string& Name) {
    // "C-1" becomes "c_1". Lowering the case first suits SPICE, which does not tell upper case
    // from lower.
    std::string S;
    for (char C : Lower(Name))
        S += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
    return S;
}

// Comment text from names in design and rectifier files: a line break would end the comment
// and let the rest of the name run as a netlist line (even a shell command in a control block).
std::string CommentText(const std::string& S) {
    // Replaces each control character by one space, so the text keeps its length.
    std::string R;
    for (char C : S)
        R += (static_cast<unsigned char>(C) < 0x20 || C == 0x7f) ? ' ' : C;
    return R;
}

// Builds one netlist. It keeps references to the blocks and the run settings, so both must outlive
// it, and a second Build on the same object would append to the text of the first.
class TNetlist {
public:
    TNetlist(const TBlocks& ABlocks, const TRunSettings& ARun) : Blocks(ABlocks), Run(ARun) {}

    std::string Build(const std::string& Title) {
        Head << "* " << CommentText(Title) << "\n";
        Head << "* Exported by RPLX2. Element names in comments are RPLX2's; every result of the\n"
                "* designer's table has .meas lines for its mean (avg), min, max and rms over the\n"
                "* reporting window.\n";
        Head << "* Mains " << Num(Run.MainsFrequency) << " Hz, soft start "
             << (Run.SoftStart ? "on" : "off") << ", rectifier leak " << Num(Run.LeakResistance)
             << " ohm, report interval " << Num(Run.ReportInterval) << " s\n";
        // The static_cast to TBlockSource below relies on this check, and the count is tested
        // first because Block(0) needs a block to exist.
        if (Blocks.Count() == 0 || !dynamic_cast<const TBlockSource*>(Blocks.Block(0)))
            throw std::runtime_error("First block is not generator in SpiceNetlist()");
        if (!dynamic_cast<const TBlockLoad*>(Blocks.Block(Blocks.Count() - 1)))
            throw std::runtime_error("Last block is not load in SpiceNetlist()");

        // Node is the output of the chain so far. For a source, an RC filter, a C filter and a
        // load it runs n0, n1, n1, n1: a block that merely hangs on the node hands it on
        // unchanged, so node numbers may have gaps.
        std::string Node = Source(*static_cast<const TBlockSource*>(Blocks.Block(0)));
        for (int i = 1; i < Blocks.Count(); ++i)
            Node = Stage(*Blocks.Block(i), Node, i);

        std::ostringstream Out;
        // The subcircuits are printed ahead of the body although they are collected while the body
        // is being written, hence the separate streams.
        Out << Head.str() << "\n" << Models.str() << Body.str() << "\n";
        // Trapezoidal integration rings on the rectifiers' switching edges; gear damps it.
        Out << ".options method=gear maxord=2 reltol=1e-4 itl4=50\n";
        Out << "* Run: step " << Num(Run.Step) << " s (largest time step), end " << Num(Run.EndTime)
            << " s, reporting from " << Num(Run.ReportDelay) << " s\n";
        // The arguments are print interval, end, start of output and largest step. With uic the
        // simulator skips the operating point, so capacitors and inductors, which have no initial
        // value here, start from zero.
        Out << ".tran " << Num(Run.ReportInterval) << " " << Num(Run.EndTime) << " "
            << Num(Run.ReportDelay) << " " << Num(Run.Step) << " uic\n\n";
        // Runs after the whole chain has been walked, because the blocks fill Results as they are
        // written. The measuring range is the same window that .tran reports.
        for (const auto& [Result, Expr] : Results) {
            Out << "* " << Result << "\n";
            for (const char* Stat : {"avg", "min", "max", "rms"}) {
                std::string Kind = Stat;
                for (char& C : Kind)
                    C = static_cast<char>(std::toupper(C));
                Out << ".meas tran " << SpiceMeasureName(Result, Stat) << " " << Kind << " " << Expr
                    << " from=" << Num(Run.ReportDelay) << " to=" << Num(Run.EndTime) << "\n";
            }
        }
        Out << ".end\n";
        return Out.str();
    }

private:
    const TBlocks& Blocks;
    const TRunSettings& Run;
    std::ostringstream Head, Models, Body;
    // Pairs of a result's name, such as V(C1), and the SPICE expression that yields it, in the
    // order the blocks added them.
    std::vector<std::pair<std::string, std::string>> Results;
    // Keyed by the address of the definition, so elements that share a RectEntry share one
    // subcircuit.
    std::map<const TXMLRectEntry*, std::string> Subckts;

    void Result(const std::string& Name, const std::string& V, const std::string& I) {
        Results.emplace_back("V(" + Name + ")", V);
        Results.emplace_back("I(" + Name + ")", I);
    }

    // A derived quantity as the voltage of a node of its own, so .meas can read it.
    std::string Derived(const std::string& Node, const std::string& Expr) {
        // Node names the source as well as the node, so it has to be unique in the netlist.
        // Callers add endings such as _v and _i to get that.
        Body << "b_" << Node << " " << Node << " 0 V=" << Expr << "\n";
        return "v(" + Node + ")";
    }

    // One subcircuit per rectifier definition: the law behind dres, the leak across the whole
    // rectifier, and the breakdown slope below -1.1 x PIV, exactly as the model's RectI.
    std::string Rectifier(const TElement& E) {
        const TXMLRectEntry* R = E.RectEntry;
        // An element whose rectifier has no definition stops the export here, before any model
        // text is written for it.
        if (!R) throw std::runtime_error(MissingRectifierText(E.RectName));
        if (auto It = Subckts.find(R); It != Subckts.end()) return It->second;
        // Numbered from the map's size before the insertion, so the first is rect1. A running
        // number avoids having to turn a free-form rectifier name into a valid identifier.
        const std::string Name = "rect" + std::to_string(Subckts.size() + 1);
        Subckts[R] = Name;
        const double Leak = Run.LeakResistance;
        Models << "* Rectifier \"" << CommentText(R->name) << "\" (" << CommentText(R->type)
               << "): I = " << Num(R->vfac) << " x Vd^" << Num(R->vlaw) << " behind "
               << Num(R->dres) << " ohm; leak " << Num(Leak) << " ohm; breakdown below "
               << Num(R->BreakdownVoltage()) << " V with slope 10/leak ohm\n";
        Models << ".subckt " << Name << " a k\n";
        std::string Law = "a";
        // Without a series resistance the law connects straight to the anode, and no zero-ohm
        // resistor or internal node x is written.
        if (R->dres > 0) {
            Models << "r_dres a x " << Num(R->dres) << "\n";
            Law = "x";
        }
        // Above twice the surge rating, where the model's current search stops, the law goes
        // on as a straight line of the same slope: a power of 20 would otherwise throw the
        // Newton iterations to currents of megaamperes.
        const double Cap = 2 * R->ipks;
        // Solves vfac * V^vlaw = Cap for the voltage where the straight line takes over. With vfac
        // 0.001, vlaw 1.5 and ipks 0.5, Cap is 1 A and VCap is 100 V.
        const double VCap = std::pow(Cap / R->vfac, 1 / R->vlaw);
        const std::string Vd = "v(" + Law + ",k)";
        // The inner max keeps the base of pow from going negative, so the law passes no reverse
        // current. The min freezes the power at VCap, and the last term adds the tangent, vlaw *
        // Cap / VCap. In the example above that is 0.015 A per volt, so 120 V gives 1 + 20 * 0.015
        // = 1.3 A.
        Models << "b_law " << Law << " k I=" << Num(R->vfac) << "*pow(min(max(" << Vd << ",0),"
               << Num(VCap) << ")," << Num(R->vlaw) << ")+" << Num(R->vlaw * Cap / VCap) << "*max("
               << Vd << "-" << Num(VCap) << ",0)\n";
        // Connected from a to k rather than from x, so the leak current does not pass through
        // r_dres.
        Models << "r_leak a k " << Num(Leak) << "\n";
        // Below the breakdown point the current rises at Leak/10 siemens in all; the leak
        // resistor already carries 1/Leak of it.
        Models << "b_breakdown a k I=" << Num(Leak / 10 - 1 / Leak) << "*min(v(a,k)-("
               << Num(R->BreakdownVoltage()) << "),0)\n";
        Models << ".ends " << Name << "\n\n";
        return Name;
    }

    // The transformer EMF: 1.414 x RMS, at the run's mains frequency, ramped by soft start.
    void Sine(const std::string& Dev, const std::string& Plus, const std::string& Minus,
              double Peak) {
        // SIN has no linear ramp, so a soft start needs an expression source instead. Its factor
        // min(2*time,1) reaches 1 at 0.5 s, the same ramp that Sink uses. Dev is given with its
        // leading underscore and gets v or b in front.
        if (!Run.SoftStart) {
            Body << "v" << Dev << " " << Plus << " " << Minus << " SIN(0 " << Num(Peak) << " "
                 << Num(Run.MainsFrequency) << " 0 0 0)\n";
        } else {
            Body << "b" << Dev << " " << Plus << " " << Minus << " V=" << Num(Peak) << "*sin("
                 << Num(2 * std::numbers::pi * Run.MainsFrequency) << "*time)*min(2*time,1)\n";
        }
    }

    // Writes the transformer and rectifiers for one of four source types and returns n0, their
    // common output. The voltage doubler brings its two capacitors with it; for the other types
    // any capacitor comes from a later block.
    std::string Source(const TBlockSource& S) {
        const std::string T = Ident(S.Transformer->Name), D = Ident(S.Rectifier->Name);
        // Uses 1.414 and not the exact root of two, to agree with the model: 300 V RMS gives a
        // peak of 424.2 V.
        const double Peak = S.TransformerVoltage * 1.414;
        const double Rs = S.SourceResistance;
        const std::string Rect = Rectifier(*S.Rectifier);
        const std::string Out = "n0";
        Body << "* " << S.Transformer->Name << ": transformer " << Num(S.TransformerVoltage)
             << " V RMS (peak " << Num(Peak) << " V), source resistance " << Num(Rs) << " ohm ("
             << S.ClassName() << ")\n";
        if (dynamic_cast<const TBlockSourceHW*>(&S)) {
            Sine("_" + T, T + "_e", "0", Peak);
            Body << "r_" << T << " " << T << "_e " << T << " " << Num(Rs) << "\n";
            Body << "* " << S.Rectifier->Name << ": rectifier "
                 << CommentText(S.Rectifier->RectName) << ", half wave\n";
            // SPICE counts the current through a voltage source as positive from its first node to
            // its second, so the order of the nodes makes forward rectifier current positive.
            Body << "vs_" << D << " " << T << " " << D << "_a 0\n";
            Body << "x_" << D << " " << D << "_a " << Out << " " << Rect << "\n";
            // The voltage is taken behind the source resistance, so it sags under load.
            // Transformer and rectifier are in series and share one current probe.
            Result(S.Transformer->Name, "v(" + T + ")", "i(vs_" + D + ")");
            Result(S.Rectifier->Name, Derived(D + "_v", "v(" + T + ")-v(" + Out + ")"),
                   "i(vs_" + D + ")");
        } else if (dynamic_cast<const TBlockSourceFW*>(&S)) {
            // Two secondary halves in antiphase, each behind the source resistance.
            Sine("_" + T + "a", T + "a_e", "0", Peak);
            // The negative peak puts this half in antiphase to the first, with the same frequency
            // and the same soft start.
            Sine("_" + T + "b", T + "b_e", "0", -Peak);
            Body << "r_" << T << "a " << T << "a_e " << T << "a " << Num(Rs) << "\n";
            Body << "r_" << T << "b " << T << "b_e " << T << "b " << Num(Rs) << "\n";
            Body << "* " << S.Rectifier->Name << ": rectifier "
                 << CommentText(S.Rectifier->RectName)
                 << ", full wave; RPLX2 traces the one of the first half, " << D
                 << "b is the other\n";
            Body << "vs_" << D << " " << T << "a " << D << "_a 0\n";
            Body << "x_" << D << " " << D << "_a " << Out << " " << Rect << "\n";
            Body << "vs_" << D << "b " << T << "b " << D << "b_a 0\n";
            Body << "x_" << D << "b " << D << "b_a " << Out << " " << Rect << "\n";
            // The difference gives one alternating winding current: positive while the first half
            // conducts, negative while the second does.
            const std::string It = "(i(vs_" + D + ")-i(vs_" + D + "b))";
            // Subtracting Rs times the signed current from the first half's EMF gives one
            // continuous loaded voltage. When the second half conducts, the result is the mirror
            // image of that half's terminal voltage.
            Result(S.Transformer->Name, Derived(T + "_v", "v(" + T + "a_e)-" + Num(Rs) + "*" + It),
                   Derived(T + "_i", It));
            Result(S.Rectifier->Name, Derived(D + "_v", "v(" + T + "a)-v(" + Out + ")"),
                   "i(vs_" + D + ")");
        } else if (dynamic_cast<const TBlockSourceBR*>(&S)) {
            // A floating winding; the bridge's lower rectifiers return to ground.
            Sine("_" + T, T + "_e", T + "b", Peak);
            // This probe sits in the winding lead and sees current in both directions, unlike the
            // one in front of the first rectifier, which sees one half cycle.
            Body << "vs_" << T << " " << T << "_e " << T << "_r 0\n";
            Body << "r_" << T << " " << T << "_r " << T << "a " << Num(Rs) << "\n";
            Body << "* " << S.Rectifier->Name << ": bridge of four rectifiers "
                 << CommentText(S.Rectifier->RectName) << "; RPLX2 traces " << D
                 << "_1, the upper one of the first half\n";
            Body << "vs_" << D << " " << T << "a " << D << "_a 0\n";
            // While the a end of the winding is positive, _1 feeds the output and _4 carries the
            // return from ground to the b end. In the other half cycle _2 and _3 do the same with
            // the ends exchanged.
            Body << "x_" << D << "_1 " << D << "_a " << Out << " " << Rect << "\n";
            Body << "x_" << D << "_2 " << T << "b " << Out << " " << Rect << "\n";
            Body << "x_" << D << "_3 0 " << T << "a " << Rect << "\n";
            Body << "x_" << D << "_4 0 " << T << "b " << Rect << "\n";
            Result(S.Transformer->Name, Derived(T + "_v", "v(" + T + "a)-v(" + T + "b)"),
                   "i(vs_" + T + ")");
            Result(S.Rectifier->Name, Derived(D + "_v", "v(" + T + "a)-v(" + Out + ")"),
                   "i(vs_" + D + ")");
        } else if (const auto* V = dynamic_cast<const TBlockSourceVD*>(&S)) {
            // The winding between the capacitors' midpoint and the rectifiers: the first
            // charges the upper capacitor on positive half cycles, the second the lower one on
            // negative half cycles; the output is both in series.
            const std::string C1 = Ident(V->Capacitor1->Name), C2 = Ident(V->Capacitor2->Name);
            // The winding is referred to mid instead of ground, which is what lets its two half
            // cycles charge different capacitors.
            Sine("_" + T, T + "_e", "mid", Peak);
            Body << "vs_" << T << " " << T << "_e " << T << "_r 0\n";
            Body << "r_" << T << " " << T << "_r " << T << " " << Num(Rs) << "\n";
            Body << "* " << S.Rectifier->Name << ": rectifier "
                 << CommentText(S.Rectifier->RectName) << ", voltage doubler; " << D
                 << "b is the second rectifier\n";
            Body << "vs_" << D << " " << T << " " << D << "_a 0\n";
            Body << "x_" << D << " " << D << "_a " << Out << " " << Rect << "\n";
            // The anode is at ground, so this one conducts when the winding's end falls below
            // zero, and the current then flows through the winding into mid.
            Body << "x_" << D << "b 0 " << T << " " << Rect << "\n";
            Body << "* " << V->Capacitor1->Name << ": capacitor " << Num(V->Capacitance1)
                 << " F, ESR " << Num(V->ESR1) << " ohm (upper)\n";
            // The upper capacitor lies between the output and mid, the lower one between mid and
            // ground. Both probes point towards the capacitor, so charging current is positive.
            Body << "vs_" << C1 << " " << Out << " " << C1 << "_s 0\n";
            Body << "r_" << C1 << " " << C1 << "_s " << C1 << "_c " << Num(V->ESR1) << "\n";
            Body << "c_" << C1 << " " << C1 << "_c mid " << Num(V->Capacitance1) << "\n";
            Body << "* " << V->Capacitor2->Name << ": capacitor " << Num(V->Capacitance2)
                 << " F, ESR " << Num(V->ESR2) << " ohm (lower)\n";
            Body << "vs_" << C2 << " mid " << C2 << "_s 0\n";
            Body << "r_" << C2 << " " << C2 << "_s " << C2 << "_c " << Num(V->ESR2) << "\n";
            Body << "c_" << C2 << " " << C2 << "_c 0 " << Num(V->Capacitance2) << "\n";
            Result(S.Transformer->Name, Derived(T + "_v", "v(" + T + ")-v(mid)"),
                   "i(vs_" + T + ")");
            Result(S.Rectifier->Name, Derived(D + "_v", "v(" + T + ")-v(" + Out + ")"),
                   "i(vs_" + D + ")");
            Result(V->Capacitor1->Name, Derived(C1 + "_v", "v(" + Out + ")-v(mid)"),
                   "i(vs_" + C1 + ")");
            // The lower capacitor's other end is ground, so the node voltage is the result itself,
            // ESR drop included, and no derived node is needed.
            Result(V->Capacitor2->Name, "v(mid)", "i(vs_" + C2 + ")");
        } else {
            // An unknown source type ends the export with an error instead of leaving n0 without a
            // supply.
            throw std::runtime_error("Classname " + S.ClassName() +
                                     " not handled in SpiceNetlist()");
        }
        return Out;
    }

    // Hangs probe, ESR and capacitance in series from Node to ground. The reported voltage is that
    // of Node and so contains the ESR drop, and the current is positive while charging.
    void Capacitor(const TElement& E, const std::string& Node, double C, double ESR) {
        const std::string N = Ident(E.Name);
        Body << "* " << E.Name << ": capacitor " << Num(C) << " F, ESR " << Num(ESR) << " ohm\n";
        Body << "vs_" << N << " " << Node << " " << N << "_s 0\n";
        Body << "r_" << N << " " << N << "_s " << N << "_c " << Num(ESR) << "\n";
        Body << "c_" << N << " " << N << "_c 0 " << Num(C) << "\n";
        Result(E.Name, "v(" + Node + ")", "i(vs_" + N + ")");
    }

    // A current sink at Node: its schedule as a PWL source (1 V stands for 1 A: soft-start
    // ramp, then the step from Current1 to Current2), drawn only while Node is above zero as
    // the model's sinks do.
    void Sink(const TElement& E, const std::string& Node, double I1, double I2, double StepTime) {
        const std::string N = Ident(E.Name);
        Body << "* " << E.Name << ": current sink " << Num(I1) << " A";
        // The step is mentioned when the two currents differ; equal currents make the sink
        // constant, whatever StepTime says.
        if (I1 != I2) Body << ", " << Num(I2) << " A from " << Num(StepTime) << " s";
        Body << "\n";
        // The model's sinks switch at the first step whose end reaches StepTime.
        const auto Set = [&](double T) {
            // Halfway up the ramp, at 0.25 s, the factor is 0.5, so a 0.1 A sink is set to 0.05 A.
            // The comparison is strict: at T equal to StepTime the second current already applies,
            // and a StepTime of 0 means I2 from the start.
            const double Factor = Run.SoftStart ? std::min(2 * T, 1.0) : 1.0;
            return Factor * (StepTime > T ? I1 : I2);
        };
        std::vector<std::pair<double, double>> Points;
        Points.emplace_back(0, Set(0));
        if (Run.SoftStart) Points.emplace_back(0.5, Set(0.5));
        // A step at time 0 needs no edge, because the first point already holds I2.
        if (I1 != I2 && StepTime > 0) {
            // PWL cannot jump, so the step becomes a steep slope ending at StepTime. With a step
            // of 2.5e-5 s it lasts 2.5e-7 s; the limit of half StepTime keeps its start after time
            // 0.
            const double Edge = std::min(Run.Step / 100, StepTime / 2);
            Points.emplace_back(StepTime - Edge, Set(StepTime - Edge));
            Points.emplace_back(StepTime, Set(StepTime));
        }
        // PWL wants its times in ascending order, but the end of the ramp was added before the
        // step. A step at 0.2 s belongs ahead of the 0.5 s point, and its two values come from
        // Set, so they include the ramp's factor of 0.4.
        std::sort(Points.begin(), Points.end());
        Body << "v_" << N << "_set " << N << "_set 0 ";
        // A single point means neither soft start nor a later step, so a plain DC source is
        // enough.
        if (Points.size() == 1) {
            Body << "DC " << Num(Points[0].second) << "\n";
        } else {
            Body << "PWL(";
            for (size_t i = 0; i < Points.size(); ++i)
                Body << (i ? " " : "") << Num(Points[i].first) << " " << Num(Points[i].second);
            Body << ")\n";
        }
        // The gate in the next device passes half the set current at 0 V and about 99.995% at 0.05
        // V, where tanh(5) is 0.9999. Below zero it closes just as quickly.
        Body << "vs_" << N << " " << Node << " " << N << "_s 0\n";
        // A smooth gate instead of a switch keeps the Newton iterations converging.
        Body << "b_" << N << " " << N << "_s 0 I=v(" << N << "_set)*0.5*(1+tanh(100*v(" << Node
             << ")))\n";
        Result(E.Name, "v(" + Node + ")", "i(vs_" + N + ")");
    }

    // Writes one block behind the source and returns the node for the next. Blocks with a series
    // part return the new node n plus Index; those that hang between In and ground return In.
    std::string Stage(const TBlock& B, const std::string& In, int Index) {
        const std::string Out = "n" + std::to_string(Index);
        if (const auto* F = dynamic_cast<const TBlockFilterC*>(&B)) {
            Capacitor(*F->Capacitor, In, F->Capacitance, F->ESR);
            return In;
        }
        if (const auto* F = dynamic_cast<const TBlockFilterRC*>(&B)) {
            const std::string R = Ident(F->Resistor->Name);
            Body << "* " << F->Resistor->Name << ": series resistor " << Num(F->Resistance)
                 << " ohm\n";
            Body << "vs_" << R << " " << In << " " << R << "_s 0\n";
            Body << "r_" << R << " " << R << "_s " << Out << " " << Num(F->Resistance) << "\n";
            // Neither end of the series resistor is at ground, so its voltage needs a derived
            // node.
            Result(F->Resistor->Name, Derived(R + "_v", "v(" + In + ")-v(" + Out + ")"),
                   "i(vs_" + R + ")");
            // The capacitor goes on the far side of the resistor, the node that the next block
            // also sees.
            Capacitor(*F->Capacitor, Out, F->Capacitance, F->ESR);
            return Out;
        }
        if (const auto* F = dynamic_cast<const TBlockFilterLC*>(&B)) {
            const std::string L = Ident(F->Inductor->Name);
            Body << "* " << F->Inductor->Name << ": inductor " << Num(F->Inductance) << " H, DCR "
                 << Num(F->DCR) << " ohm\n";
            // Inductance and DCR are in series through the internal node _m, and the voltage
            // reported for the inductor spans both.
            Body << "vs_" << L << " " << In << " " << L << "_s 0\n";
            Body << "l_" << L << " " << L << "_s " << L << "_m " << Num(F->Inductance) << "\n";
            Body << "r_" << L << " " << L << "_m " << Out << " " << Num(F->DCR) << "\n";
            Result(F->Inductor->Name, Derived(L + "_v", "v(" + In + ")-v(" + Out + ")"),
                   "i(vs_" + L + ")");
            Capacitor(*F->Capacitor, Out, F->Capacitance, F->ESR);
            return Out;
        }
        // A sink in the middle of the chain draws from In without adding a series part, so the
        // following block stays on the same node.
        if (const auto* F = dynamic_cast<const TBlockFilterT*>(&B)) {
            Sink(*F->Sink, In, F->Current1, F->Current2, F->StepTime);
            return In;
        }
        if (const auto* F = dynamic_cast<const TBlockLoadR*>(&B)) {
            const std::string R = Ident(F->Resistor->Name);
            Body << "* " << F->Resistor->Name << ": load resistor " << Num(F->Resistance)
                 << " ohm\n";
            Body << "vs_" << R << " " << In << " " << R << "_s 0\n";
            Body << "r_" << R << " " << R << "_s 0 " << Num(F->Resistance) << "\n";
            Result(F->Resistor->Name, "v(" + In + ")", "i(vs_" + R + ")");
            return In;
        }
        if (const auto* F = dynamic_cast<const TBlockLoadI*>(&B)) {
            Sink(*F->Sink, In, F->Current1, F->Current2, F->StepTime);
            return In;
        }
        // A block type with no branch above stops the export, since leaving it out would yield a
        // netlist of a different circuit.
        throw std::runtime_error("Classname " + B.ClassName() + " not handled in SpiceNetlist()");
    }
};

} // namespace

std::string SpiceNetlist(const TBlocks& Blocks, const TRunSettings& Run, const std::string& Title) {
    return TNetlist(Blocks, Run).Build(Title);
}

void SaveSpiceNetlist(const TBlocks& Blocks, const TRunSettings& Run,
                      const std::filesystem::path& Path, const std::string& Design) {
    // The text is complete before the save begins, so an error while building it leaves an
    // existing file untouched.
    SaveFileSafely(Path, SpiceNetlist(Blocks, Run, "RPLX2 design " + Design));
}

std::string SpiceMeasureName(const std::string& Result, const std::string& Statistic) {
    // "V(C1)" -> "v_c1"
    std::string Base;
    // The opening bracket turns into an underscore and other punctuation is dropped, unlike in
    // Ident: "I(C-1)" with "avg" gives i_c1_avg.
    for (char C : Lower(Result)) {
        if (C == '(')
            Base += '_';
        else if (std::isalnum(static_cast<unsigned char>(C)))
            Base += C;
    }
    return Base + "_" + Lower(Statistic);
}

// Picks out lines of the form name = number and skips the rest. "v_c1_avg = 3.0e+02 from= 0"
// stores 300 under v_c1_avg; what follows the number is ignored.
std::map<std::string, double> ReadSpiceMeasures(const std::string& Output) {
    std::map<std::string, double> Measures;
    std::istringstream Lines(Output);
    for (std::string Line; std::getline(Lines, Line);) {
        size_t i = Line.find_first_not_of(" \t");
        if (i == std::string::npos) continue;
        size_t j = i;
        while (j < Line.size() &&
               (std::isalnum(static_cast<unsigned char>(Line[j])) || Line[j] == '_'))
            ++j;
        if (j == i) continue;
        const std::string Name = Lower(Line.substr(i, j - i));
        size_t k = Line.find_first_not_of(" \t", j);
        // The equals sign must come directly after the first word, blanks aside, so a line whose
        // first word is followed by another word is passed over.
        if (k == std::string::npos || Line[k] != '=') continue;
        k = Line.find_first_not_of(" \t", k + 1);
        if (k == std::string::npos) continue;
        double V = 0;
        const char* Begin = Line.data() + k;
        // from_chars does not accept a leading plus sign, so it is stepped over.
        if (*Begin == '+') ++Begin;
        const auto R = std::from_chars(Begin, Line.data() + Line.size(), V);
        // A word such as "failed" does not parse, while "nan" and "inf" do and are dropped by the
        // isfinite test. The name is then missing from the map, which callers have to allow for.
        if (R.ec != std::errc() || !std::isfinite(V)) continue;
        // If a name occurs more than once, the last value stays.
        Measures[Name] = V;
    }
    return Measures;
}
