/*
 * Turns a chain of blocks into the text of a SPICE netlist for a transient run, and reads measured
 * values back from the simulator's output. Build walks the blocks in order and hands each class's
 * writer the node that the previous one returned; the source writers here ignore it and start the
 * chain at n0. The writers share one netlist object and append to its models, its body and its
 * list of results, which Build joins only after the last block. SpiceMeasureName names the
 * measurements, and ReadSpiceMeasures returns values under lower-case names, so the two can be
 * matched.
 */
#include "uSpiceExport.h"

#include "uBlockClasses.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uElementKinds.h"
#include "uSafeSave.h"
#include "uSpiceNetlist.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

std::string Lower(std::string S) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7f can be where char is signed.
    for (char& C : S)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return S;
}

// The class's writer, or null for a block without a description or a writer.
const TBlockClass* WritableClass(const TBlock& Block) {
    const TBlockClass* Class = BlockClassOf(Block);
    return Class && Class->Spice ? Class : nullptr;
}

using Net = TSpiceNetlist;

} // namespace

std::string TSpiceNetlist::Num(double V) {
    // to_chars writes the shortest text that reads back as the same double, with a decimal point
    // in any locale: 1e-5 becomes "1e-05". That form is far shorter than 64 characters for every
    // double, so the result needs no error check.
    char Buf[64];
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    return std::string(Buf, R.ptr);
}

// Lower-cases the name and puts an underscore for each byte that is not alphanumeric, so a name
// with spaces stays one netlist word: "Tr 1" becomes "tr_1".
std::string TSpiceNetlist::Ident(const std::string& Name) {
    std::string S;
    for (char C : Lower(Name))
        S += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
    return S;
}

// A line break would end the comment and let the rest of the name run as a netlist line (even
// a shell command in a control block).
std::string TSpiceNetlist::CommentText(const std::string& S) {
    std::string R;
    // The cast keeps bytes of 0x80 and above out of the first test, so UTF-8 names pass unchanged
    // while each control byte becomes one space.
    for (char C : S)
        R += (static_cast<unsigned char>(C) < 0x20 || C == 0x7f) ? ' ' : C;
    return R;
}

TSpiceNetlist::TSpiceNetlist(const TBlocks& ABlocks, const TRunSettings& ARun)
    : Run(ARun), Blocks(ABlocks) {}

// Appends to the object's own streams, so it is meant to run once per object; SpiceNetlist makes a
// new one for each export.
std::string TSpiceNetlist::Build(const std::string& Title) {
    // SPICE takes the first line of a netlist as its title whatever it holds, so this line has to
    // stay first.
    Head << "* " << CommentText(Title) << "\n";
    Head << "* Exported by RPLX2. Element names in comments are RPLX2's; every result of the\n"
            "* designer's table has .meas lines for its mean (avg), min, max and rms over the\n"
            "* reporting window.\n";
    Head << "* Mains " << Num(Run.MainsFrequency) << " Hz, soft start "
         << (Run.SoftStart ? "on" : "off") << ", rectifier leak " << Num(Run.LeakResistance)
         << " ohm, report interval " << Num(Run.ReportInterval) << " s\n";
    // A block without a description gives an empty optional, which is unequal to every family, so
    // the two end checks below refuse it as well.
    const auto FamilyOf = [&](int i) {
        const TBlockClass* Class = BlockClassOf(*Blocks.Block(i));
        return Class ? std::optional<TBlockFamily>(Class->Family) : std::nullopt;
    };
    // The count is tested first because an empty design has no block 0 to ask.
    if (Blocks.Count() == 0 || FamilyOf(0) != TBlockFamily::Source)
        throw std::runtime_error("First block is not generator in SpiceNetlist()");
    // A lone source passes the check above and is stopped here, as it is also the last block.
    if (FamilyOf(Blocks.Count() - 1) != TBlockFamily::Load)
        throw std::runtime_error("Last block is not load in SpiceNetlist()");

    std::string Node;
    for (int i = 0; i < Blocks.Count(); ++i) {
        const TBlock& B = *Blocks.Block(i);
        const TBlockClass* Class = WritableClass(B);
        if (!Class)
            throw std::runtime_error("Classname " + B.ClassName() +
                                     " not handled in SpiceNetlist()");
        // The returned node is the next block's input, so the blocks must be written in chain
        // order. The call also fills Models, Body and Results, which is why the text is put
        // together only after this loop.
        Node = Class->Spice(*this, B, Node, i);
    }

    std::ostringstream Out;
    Out << Head.str() << "\n" << Models.str() << Body.str() << "\n";
    // Trapezoidal integration rings on the rectifiers' switching edges; gear damps it.
    Out << ".options method=gear maxord=2 reltol=1e-4 itl4=50\n";
    Out << "* Run: step " << Num(Run.Step) << " s (largest time step), end " << Num(Run.EndTime)
        << " s, reporting from " << Num(Run.ReportDelay) << " s\n";
    // The values are the print step, the end, the time from which data is kept, and the largest
    // time step. With uic no operating point is solved first, so a capacitor without an initial
    // value of its own starts discharged.
    Out << ".tran " << Num(Run.ReportInterval) << " " << Num(Run.EndTime) << " "
        << Num(Run.ReportDelay) << " " << Num(Run.Step) << " uic\n\n";
    // Each result gives four measurements over the reporting window: V(C1) becomes v_c1_avg,
    // v_c1_min, v_c1_max and v_c1_rms.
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

void TSpiceNetlist::Result(const std::string& Name, const std::string& V, const std::string& I) {
    Results.emplace_back("V(" + Name + ")", V);
    Results.emplace_back("I(" + Name + ")", I);
}

// Gives an expression a node of its own, so that a result can refer to it as a plain voltage. Node
// d1_v with v(t1)-v(n0) writes "b_d1_v d1_v 0 V=v(t1)-v(n0)" and returns "v(d1_v)". The node name
// must be unique in the netlist.
std::string TSpiceNetlist::Derived(const std::string& Node, const std::string& Expr) {
    Body << "b_" << Node << " " << Node << " 0 V=" << Expr << "\n";
    return "v(" + Node + ")";
}

// Hands out a new node name at each call: for stage 2 the first is n2, then n2_2, then n2_3. The
// counts are kept per stage, so a caller must keep the returned name rather than ask again for the
// same node.
std::string TSpiceNetlist::StageNode(int Stage) {
    const int N = ++StageNodes[Stage];
    const std::string Node = "n" + std::to_string(Stage);
    return N == 1 ? Node : Node + "_" + std::to_string(N);
}

// The law behind dres, the leak across the whole rectifier, and the breakdown slope below
// -1.1 x PIV, exactly as the model's RectI.
std::string TSpiceNetlist::Rectifier(const TElement& E) {
    const TXMLRectEntry* R = E.RectEntry;
    if (!R) throw std::runtime_error(MissingRectifierText(E.RectName));
    // Subcircuits are shared by table entry: elements that point to the same entry get the same
    // name, and the model text is written once.
    if (auto It = Subckts.find(R); It != Subckts.end()) return It->second;
    // The number is taken before the entry is added to the map, so the first subcircuit is rect1.
    const std::string Name = "rect" + std::to_string(Subckts.size() + 1);
    Subckts[R] = Name;
    const double Leak = Run.LeakResistance;
    Models << "* Rectifier \"" << CommentText(R->name) << "\" (" << CommentText(R->type)
           << "): I = " << Num(R->vfac) << " x Vd^" << Num(R->vlaw) << " behind " << Num(R->dres)
           << " ohm; leak " << Num(Leak) << " ohm; breakdown below " << Num(R->BreakdownVoltage())
           << " V with slope 10/leak ohm\n";
    Models << ".subckt " << Name << " a k\n";
    std::string Law = "a";
    // Without a series resistance the law sits directly on the anode; otherwise it sits on the
    // inner node x behind r_dres.
    if (R->dres > 0) {
        Models << "r_dres a x " << Num(R->dres) << "\n";
        Law = "x";
    }
    // Above twice the surge rating, where the model's current search stops, the law goes
    // on as a straight line of the same slope: a power of 20 would otherwise throw the
    // Newton iterations to currents of megaamperes.
    const double Cap = 2 * R->ipks;
    // Solves the law for the voltage at which the current reaches Cap. With vfac 0.002, vlaw 1.5
    // and ipks 1, Cap is 2 A and VCap is 1000^(2/3) = 100 V.
    const double VCap = std::pow(Cap / R->vfac, 1 / R->vlaw);
    const std::string Vd = "v(" + Law + ",k)";
    // The inner max makes the law zero in reverse, and min holds the power term at VCap, where the
    // straight line takes over without a jump in current or slope. With the numbers above the
    // slope is 1.5 x 2 / 100 = 0.03 A/V, so 110 V across the law gives 2.3 A.
    Models << "b_law " << Law << " k I=" << Num(R->vfac) << "*pow(min(max(" << Vd << ",0),"
           << Num(VCap) << ")," << Num(R->vlaw) << ")+" << Num(R->vlaw * Cap / VCap) << "*max("
           << Vd << "-" << Num(VCap) << ",0)\n";
    // Connected from a to k, so the leak bypasses r_dres. The breakdown source below is in
    // parallel with it and gives zero current until v(a,k) falls under the breakdown voltage.
    Models << "r_leak a k " << Num(Leak) << "\n";
    // Below the breakdown point the current rises at Leak/10 siemens in all; the leak
    // resistor already carries 1/Leak of it.
    Models << "b_breakdown a k I=" << Num(Leak / 10 - 1 / Leak) << "*min(v(a,k)-("
           << Num(R->BreakdownVoltage()) << "),0)\n";
    Models << ".ends " << Name << "\n\n";
    return Name;
}

// 1.414 x RMS, ramped by soft start.
void TSpiceNetlist::Sine(const std::string& Dev, const std::string& Plus, const std::string& Minus,
                         double Peak) {
    // Dev carries its own leading underscore; the letter put before it tells SPICE the device
    // type. A negative Peak gives the opposite phase, which the full wave source uses for its
    // second half.
    if (!Run.SoftStart) {
        Body << "v" << Dev << " " << Plus << " " << Minus << " SIN(0 " << Num(Peak) << " "
             << Num(Run.MainsFrequency) << " 0 0 0)\n";
    } else {
        // SIN has no rising ramp, so soft start needs a behavioural source. The factor
        // min(2*time,1) reaches half the amplitude at 0.25 s and all of it from 0.5 s on. The sine
        // takes radians, hence 2 pi times the frequency.
        Body << "b" << Dev << " " << Plus << " " << Minus << " V=" << Num(Peak) << "*sin("
             << Num(2 * std::numbers::pi * Run.MainsFrequency) << "*time)*min(2*time,1)\n";
    }
}

namespace {

// The transformer's comment line, common to every source; the source's output is node n0.
struct TSourceParts {
    // A reference to the block being written, so the parts must not outlive it.
    const TBlockSource& S;
    std::string T, D, Rect;
    double Peak, Rs;
};

// The cast is unchecked: only blocks derived from TBlockSource may come here. Peak is the RMS
// voltage times 1.414, so 300 V gives about 424 V.
TSourceParts BeginSource(Net& N, const TBlock& Block) {
    const auto& S = static_cast<const TBlockSource&>(Block);
    TSourceParts P{S,  Net::Ident(S.Transformer->Name), Net::Ident(S.Rectifier->Name),
                   {}, S.TransformerVoltage * 1.414,    S.SourceResistance};
    // Filled in after the other parts because this call may write the rectifier's model, and it
    // throws when the table entry is missing.
    P.Rect = N.Rectifier(*S.Rectifier);
    N.Body << "* " << S.Transformer->Name << ": transformer " << Net::Num(S.TransformerVoltage)
           << " V RMS (peak " << Net::Num(P.Peak) << " V), source resistance " << Net::Num(P.Rs)
           << " ohm (" << S.ClassName() << ")\n";
    return P;
}

constexpr const char* SourceOut = "n0";

} // namespace

std::string SpiceHalfWave(Net& N, const TBlock& Block, const std::string&, int) {
    const TSourceParts P = BeginSource(N, Block);
    const std::string &T = P.T, &D = P.D, Out = SourceOut;
    N.Sine("_" + T, T + "_e", "0", P.Peak);
    N.Body << "r_" << T << " " << T << "_e " << T << " " << Net::Num(P.Rs) << "\n";
    N.Body << "* " << P.S.Rectifier->Name << ": rectifier "
           << Net::CommentText(P.S.Rectifier->RectName) << ", half wave\n";
    // A source of zero volts serves as an ammeter: i(vs_...) is positive from its first node to
    // its second, here towards the rectifier. Winding and rectifier are in series, so both results
    // use this one current.
    N.Body << "vs_" << D << " " << T << " " << D << "_a 0\n";
    N.Body << "x_" << D << " " << D << "_a " << Out << " " << P.Rect << "\n";
    N.Result(P.S.Transformer->Name, "v(" + T + ")", "i(vs_" + D + ")");
    N.Result(P.S.Rectifier->Name, N.Derived(D + "_v", "v(" + T + ")-v(" + Out + ")"),
             "i(vs_" + D + ")");
    return Out;
}

// Two secondary halves in antiphase, each behind the source resistance.
std::string SpiceFullWave(Net& N, const TBlock& Block, const std::string&, int) {
    const TSourceParts P = BeginSource(N, Block);
    const std::string &T = P.T, &D = P.D, Out = SourceOut;
    N.Sine("_" + T + "a", T + "a_e", "0", P.Peak);
    N.Sine("_" + T + "b", T + "b_e", "0", -P.Peak);
    N.Body << "r_" << T << "a " << T << "a_e " << T << "a " << Net::Num(P.Rs) << "\n";
    N.Body << "r_" << T << "b " << T << "b_e " << T << "b " << Net::Num(P.Rs) << "\n";
    N.Body << "* " << P.S.Rectifier->Name << ": rectifier "
           << Net::CommentText(P.S.Rectifier->RectName)
           << ", full wave; RPLX2 traces the one of the first half, " << D << "b is the other\n";
    N.Body << "vs_" << D << " " << T << "a " << D << "_a 0\n";
    N.Body << "x_" << D << " " << D << "_a " << Out << " " << P.Rect << "\n";
    N.Body << "vs_" << D << "b " << T << "b " << D << "b_a 0\n";
    N.Body << "x_" << D << "b " << D << "b_a " << Out << " " << P.Rect << "\n";
    // The second half's current counts as negative, so the two halves read as the alternating
    // current of a single winding.
    const std::string It = "(i(vs_" + D + ")-i(vs_" + D + "b))";
    // The reported voltage is the first half's source voltage less the drop of that joint current.
    // With the first half at -400 V, 100 ohm and 0.1 A in the second half, it is -400 + 10 = -390
    // V, the mirror image of the 390 V at the second half's terminal.
    N.Result(P.S.Transformer->Name,
             N.Derived(T + "_v", "v(" + T + "a_e)-" + Net::Num(P.Rs) + "*" + It),
             N.Derived(T + "_i", It));
    N.Result(P.S.Rectifier->Name, N.Derived(D + "_v", "v(" + T + "a)-v(" + Out + ")"),
             "i(vs_" + D + ")");
    return Out;
}

// A floating winding; the bridge's lower rectifiers return to ground.
std::string SpiceBridge(Net& N, const TBlock& Block, const std::string&, int) {
    const TSourceParts P = BeginSource(N, Block);
    const std::string &T = P.T, &D = P.D, Out = SourceOut;
    N.Sine("_" + T, T + "_e", T + "b", P.Peak);
    // This ammeter carries the winding current in both directions, while the one before rectifier
    // 1 sees only that rectifier's share.
    N.Body << "vs_" << T << " " << T << "_e " << T << "_r 0\n";
    N.Body << "r_" << T << " " << T << "_r " << T << "a " << Net::Num(P.Rs) << "\n";
    N.Body << "* " << P.S.Rectifier->Name << ": bridge of four rectifiers "
           << Net::CommentText(P.S.Rectifier->RectName) << "; RPLX2 traces " << D
           << "_1, the upper one of the first half\n";
    N.Body << "vs_" << D << " " << T << "a " << D << "_a 0\n";
    // Subcircuit nodes come in the order anode, cathode. Rectifiers 1 and 4 conduct while the
    // winding's a end is positive, 2 and 3 while its b end is.
    N.Body << "x_" << D << "_1 " << D << "_a " << Out << " " << P.Rect << "\n";
    N.Body << "x_" << D << "_2 " << T << "b " << Out << " " << P.Rect << "\n";
    N.Body << "x_" << D << "_3 0 " << T << "a " << P.Rect << "\n";
    N.Body << "x_" << D << "_4 0 " << T << "b " << P.Rect << "\n";
    N.Result(P.S.Transformer->Name, N.Derived(T + "_v", "v(" + T + "a)-v(" + T + "b)"),
             "i(vs_" + T + ")");
    N.Result(P.S.Rectifier->Name, N.Derived(D + "_v", "v(" + T + "a)-v(" + Out + ")"),
             "i(vs_" + D + ")");
    return Out;
}

// The winding between the capacitors' midpoint and the rectifiers: the first charges the
// upper capacitor on positive half cycles, the second the lower one on negative half cycles;
// the output is both in series.
std::string SpiceDoubler(Net& N, const TBlock& Block, const std::string&, int) {
    const TSourceParts P = BeginSource(N, Block);
    // Unchecked as well: the block must be a TBlockSourceVD, which holds the two capacitors.
    const auto& V = static_cast<const TBlockSourceVD&>(Block);
    const std::string &T = P.T, &D = P.D, Out = SourceOut;
    const std::string C1 = Net::Ident(V.Capacitor1->Name), C2 = Net::Ident(V.Capacitor2->Name);
    N.Sine("_" + T, T + "_e", "mid", P.Peak);
    N.Body << "vs_" << T << " " << T << "_e " << T << "_r 0\n";
    N.Body << "r_" << T << " " << T << "_r " << T << " " << Net::Num(P.Rs) << "\n";
    N.Body << "* " << P.S.Rectifier->Name << ": rectifier "
           << Net::CommentText(P.S.Rectifier->RectName) << ", voltage doubler; " << D
           << "b is the second rectifier\n";
    N.Body << "vs_" << D << " " << T << " " << D << "_a 0\n";
    N.Body << "x_" << D << " " << D << "_a " << Out << " " << P.Rect << "\n";
    // The anode is at ground, so this rectifier conducts when the winding's end falls below
    // ground, and the current charges the lower capacitor with mid positive.
    N.Body << "x_" << D << "b 0 " << T << " " << P.Rect << "\n";
    N.Body << "* " << V.Capacitor1->Name << ": capacitor " << Net::Num(V.Capacitance1) << " F, ESR "
           << Net::Num(V.ESR1) << " ohm (upper)\n";
    // Ammeter, ESR and capacitor are in series from the positive end, so charging current reads
    // positive and the reported voltage includes the drop across the ESR.
    N.Body << "vs_" << C1 << " " << Out << " " << C1 << "_s 0\n";
    N.Body << "r_" << C1 << " " << C1 << "_s " << C1 << "_c " << Net::Num(V.ESR1) << "\n";
    N.Body << "c_" << C1 << " " << C1 << "_c mid " << Net::Num(V.Capacitance1) << "\n";
    N.Body << "* " << V.Capacitor2->Name << ": capacitor " << Net::Num(V.Capacitance2) << " F, ESR "
           << Net::Num(V.ESR2) << " ohm (lower)\n";
    N.Body << "vs_" << C2 << " mid " << C2 << "_s 0\n";
    N.Body << "r_" << C2 << " " << C2 << "_s " << C2 << "_c " << Net::Num(V.ESR2) << "\n";
    N.Body << "c_" << C2 << " " << C2 << "_c 0 " << Net::Num(V.Capacitance2) << "\n";
    N.Result(P.S.Transformer->Name, N.Derived(T + "_v", "v(" + T + ")-v(mid)"), "i(vs_" + T + ")");
    N.Result(P.S.Rectifier->Name, N.Derived(D + "_v", "v(" + T + ")-v(" + Out + ")"),
             "i(vs_" + D + ")");
    N.Result(V.Capacitor1->Name, N.Derived(C1 + "_v", "v(" + Out + ")-v(mid)"), "i(vs_" + C1 + ")");
    // The lower capacitor stands on ground, so its voltage is that of mid and needs no derived
    // node.
    N.Result(V.Capacitor2->Name, "v(mid)", "i(vs_" + C2 + ")");
    return Out;
}

// Writes the elements in their stored order. Each writer is given Node, and what it holds at the
// end is the block's output; a block without elements returns In unchanged.
std::string SpiceElements(Net& N, const TBlock& Block, const std::string& In, int Stage) {
    std::string Node = In;
    for (const auto& E : Block.Elements) {
        const TElementKindInfo* Kind = FindElementKind(E->Kind);
        if (!Kind || !Kind->Spice)
            throw std::runtime_error("Classname " + Block.ClassName() +
                                     " not handled in SpiceNetlist()");
        Kind->Spice(N, *E, Node, Stage);
    }
    return Node;
}

std::string SpiceNetlist(const TBlocks& Blocks, const TRunSettings& Run, const std::string& Title) {
    return TSpiceNetlist(Blocks, Run).Build(Title);
}

void SaveSpiceNetlist(const TBlocks& Blocks, const TRunSettings& Run,
                      const std::filesystem::path& Path, const std::string& Design) {
    // The whole text is built before the save begins, so a design that cannot be exported throws
    // while the old file is still untouched.
    SaveFileSafely(Path, SpiceNetlist(Blocks, Run, "RPLX2 design " + Design));
}

// Punctuation other than the opening bracket is dropped, unlike in Ident, where it becomes an
// underscore: "V(R-1)" with "avg" gives "v_r1_avg".
std::string SpiceMeasureName(const std::string& Result, const std::string& Statistic) {
    // "V(C1)" -> "v_c1"
    std::string Base;
    for (char C : Lower(Result)) {
        if (C == '(')
            Base += '_';
        else if (std::isalnum(static_cast<unsigned char>(C)))
            Base += C;
    }
    return Base + "_" + Lower(Statistic);
}

// Picks out lines of the form name = number and skips the rest. "v_c1_avg = 3.21e+02 from= 0"
// stores 321 under v_c1_avg, and the text after the number is ignored. A measurement without a
// usable number is absent from the map, not zero.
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
        if (k == std::string::npos || Line[k] != '=') continue;
        k = Line.find_first_not_of(" \t", k + 1);
        if (k == std::string::npos) continue;
        double V = 0;
        const char* Begin = Line.data() + k;
        // from_chars does not accept a leading plus sign.
        if (*Begin == '+') ++Begin;
        const auto R = std::from_chars(Begin, Line.data() + Line.size(), V);
        // from_chars also reads "inf" and "nan" as numbers, so the finite test is needed to keep
        // them out.
        if (R.ec != std::errc() || !std::isfinite(V)) continue;
        // When a name appears more than once, the last usable value wins.
        Measures[Name] = V;
    }
    return Measures;
}
