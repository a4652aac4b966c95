/*
 * Turns tolerance texts and limit texts into a study, runs it through the sweep runner and reports
 * which runs keep the limits. ParseTolerance and ResolveTolerances give variables with a low and a
 * high share; CornerStudy or MonteCarloStudy draws one share per variable for each run. StudySweep
 * turns the shares into values stepped together, and RunToleranceStudy judges each run as it
 * arrives and drops its chain. JudgeStudy then orders the runs and finds the worst one for each
 * limit, which the CSV, JSON and table writers share. CheckFigureName and FigureValue must accept
 * the same figure names, one before a run and one after it.
 */
#include "uTolerance.h"

#include "uXMLRectList.h"

#include "uCoreBlocks.h"
#include "uElementKinds.h"
#include "uFormat.h"
#include "uValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

using enum TElementKind;

namespace {

// Changes only A to Z, whatever the locale, so bytes of a UTF-8 name pass through untouched.
std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return S;
}

// Reads a limit's number with the prefixes the value fields take and turns a parser failure into
// TToleranceError, so callers have one type to catch. A NaN bound would make every comparison in
// TLimit::Passes false, so non-finite numbers are refused here.
double Num(std::string_view Text) {
    double V = 0;
    try {
        V = ParsePrefixedValue(TrimmedField(Text));
    } catch (const std::exception& E) {
        throw TToleranceError(E.what());
    }
    if (!std::isfinite(V)) throw TToleranceError("\"" + EchoName(Text) + "\" is not a number");
    return V;
}

// The summary figures an element of a kind gives, found by asking the kind with empty
// statistics; the load adds the figures of the supply's output.
std::vector<TSummaryFigure> KindFigures(const TElement& E, bool IsLoad) {
    std::vector<TSummaryFigure> F;
    TResultElement R;
    R.Name = E.Name;
    R.Kind = E.Kind;
    R.IsLoad = IsLoad;
    R.Value1 = E.Value1.Get();
    R.Value4 = E.Value4.Get();
    if (const TXMLRectEntry* Rect = E.RectEntry) {
        R.Ipkr = Rect->ipkr;
        R.Ipks = Rect->ipks;
        R.Vpiv = Rect->vpiv;
    }
    if (const TElementKindInfo* K = FindElementKind(E.Kind); K && K->Summary)
        K->Summary(R, TKindStats{}, F);
    // The zero is a placeholder: CheckFigureName reads only the keys and rating names of this
    // list, never the values.
    if (IsLoad)
        for (const char* Key : {"mean_voltage", "ripple_pp", "ripple_rms", "ripple_db"})
            F.push_back(SummaryFigure(Key, Key, 0, "V"));
    return F;
}

// The load is the first element of the last block. The result is null for a design without blocks
// or with an empty last block, and callers must allow for that.
const TElement* LoadOf(const TBlocks& Design) {
    if (Design.Count() == 0) return nullptr;
    const TBlock* Last = Design.Block(Design.Count() - 1);
    return Last->ElementCount() > 0 ? Last->Elements[0].get() : nullptr;
}

struct TSplitName {
    std::string Element, Suffix;
};

// The search for the dot starts at the first closing parenthesis, so a dot inside V(...) does not
// split the name. "V(C1).Mean" has its parenthesis at 4 and its dot at 5, giving "V(C1)" and
// "mean". The element part keeps its case, the suffix is lowered, and an empty part on either side
// raises an error.
TSplitName SplitFigure(std::string_view Name) {
    const std::string N = TrimmedField(Name);
    const size_t Close = N.find(')');
    const size_t Dot = N.find('.', Close == std::string::npos ? 0 : Close);
    if (Dot == std::string::npos || Dot == 0 || Dot + 1 == N.size())
        throw TToleranceError("A figure is RESULT.FIGURE or ELEMENT.FIGURE (V(C1).mean, "
                              "D1.ifrm_percent), not \"" +
                              EchoName(N) + "\"");
    return {N.substr(0, Dot), Lower(N.substr(Dot + 1))};
}

const std::string PercentSuffix = "_percent";

} // namespace

// ---- Figures ------------------------------------------------------------------------------

const std::vector<TRowFigure>& RowFigures() {
    // The two flags mark figures that exist only for a current or only for a voltage result. A
    // reader returns NAN where the row does not carry the figure, which FigureValue turns into "no
    // value".
    static const std::vector<TRowFigure> Table = {
        {"min", "lowest value over the reporting window", false, false,
         [](const TResultRow& R) { return R.Min; }},
        {"max", "highest value", false, false, [](const TResultRow& R) { return R.Max; }},
        {"diff", "highest less lowest", false, false, [](const TResultRow& R) { return R.Diff; }},
        {"ripple_pp", "peak-to-peak ripple over the reporting window (the same as diff)", false,
         false, [](const TResultRow& R) { return R.Max - R.Min; }},
        {"mean", "mean value", false, false, [](const TResultRow& R) { return R.Mean; }},
        {"rms", "RMS value", false, false, [](const TResultRow& R) { return R.RMS; }},
        {"power", "mean power, of a current result", true, false,
         [](const TResultRow& R) { return R.HasPower ? R.Power : NAN; }},
        {"va", "volt-amperes, of a transformer's voltage result", false, true,
         [](const TResultRow& R) { return R.HasVA ? R.VA : NAN; }},
    };
    return Table;
}

// Looks a figure up in a finished run. A name that reads as a result, such as V(C1), is sought in
// the rows; other names are sought in the design summary. Whatever cannot be found, a malformed
// name included, gives nullopt instead of an error, and RunToleranceStudy counts that as a broken
// limit.
std::optional<double> FigureValue(const TFigureSource& Source, std::string_view Name) {
    TSplitName N;
    try {
        N = SplitFigure(Name);
    } catch (const TToleranceError&) {
        return std::nullopt;
    }
    if (const auto Key = ParseResultName(N.Element)) {
        if (!Source.Rows) return std::nullopt;
        // Rows are matched by caption and not by their Element pointer, which RunToleranceStudy
        // has already cleared by the time it asks.
        const std::string Caption = Key->Caption();
        for (const TRowFigure& F : RowFigures()) {
            if (F.Suffix != N.Suffix) continue;
            for (const TResultRow& Row : *Source.Rows)
                if (Row.Caption == Caption) {
                    const double V = F.Read(Row);
                    if (std::isnan(V)) return std::nullopt;
                    return V;
                }
        }
        return std::nullopt;
    }
    if (!Source.Summary) return std::nullopt;
    const bool ByLoad = Lower(N.Element) == "load";
    for (const TSummaryItem& Item : Source.Summary->Items) {
        // "load" in any case selects the item by its kind, so the name works whatever the load
        // element is called; other names must match exactly.
        if (ByLoad ? Item.Kind != "load" : Item.Element != N.Element) continue;
        for (const TSummaryFigure& F : Item.Figures) {
            if (F.Key == N.Suffix) return F.Value;
            // A percentage exists only for a figure with a rating. The length test keeps the
            // subtraction below from wrapping around and rules out a suffix that is nothing but
            // "_percent".
            if (F.RatingName.empty() || N.Suffix.size() <= PercentSuffix.size()) continue;
            // For "ifrm_percent" the base is "ifrm", which may be either the figure's own key or
            // its rating's name in lower case. Both spellings give the same percentage.
            const std::string Base = N.Suffix.substr(0, N.Suffix.size() - PercentSuffix.size());
            if (N.Suffix.ends_with(PercentSuffix) && (Base == F.Key || Base == Lower(F.RatingName)))
                return F.Percent;
        }
    }
    return std::nullopt;
}

// Checks a name against the design before anything is run, by the same split and the same two name
// spaces as FigureValue. It returns quietly when the name is known; otherwise it raises an error
// listing the figures gathered on the way. A known name can still have no value in a particular
// run.
void CheckFigureName(const TBlocks& Design, std::string_view Name) {
    const TSplitName N = SplitFigure(Name);
    if (const auto Key = ParseResultName(N.Element)) {
        const TElement* E = Design.FindElement(Key->Element);
        if (!E) throw TToleranceError("The design has no element " + EchoName(Key->Element));
        std::string Known;
        for (const TRowFigure& F : RowFigures()) {
            // Figures that do not apply are skipped before the comparison, so they are neither
            // accepted nor listed in the message: "power" needs a current, "va" the voltage of a
            // transformer.
            if ((F.CurrentOnly && !Key->Current) || (F.VoltageOnly && Key->Current)) continue;
            if (F.VoltageOnly && E->Kind != ekTransformer) continue;
            if (F.Suffix == N.Suffix) return;
            Known += (Known.empty() ? "" : ", ") + std::string(F.Suffix);
        }
        throw TToleranceError(EchoName(N.Element) + " has no figure \"" + EchoName(N.Suffix) +
                              "\"; it has " + Known);
    }
    const TElement* Load = LoadOf(Design);
    const TElement* E = Lower(N.Element) == "load" ? Load : Design.FindElement(N.Element);
    if (!E)
        throw TToleranceError("The design has no element " + EchoName(N.Element) +
                              " (a result is written V(C1) or I(D1))");
    std::string Known;
    // Comparing the pointers gives the load its extra output figures also when it is called by its
    // own element name.
    for (const TSummaryFigure& F : KindFigures(*E, E == Load)) {
        if (F.Key == N.Suffix) return;
        Known += (Known.empty() ? "" : ", ") + F.Key;
        if (!F.RatingName.empty()) {
            // The message lists only the rating's spelling of a percentage, while the test also
            // takes the figure key's spelling, as FigureValue does.
            const std::string Rated = Lower(F.RatingName) + PercentSuffix;
            if (N.Suffix == Rated || N.Suffix == F.Key + PercentSuffix) return;
            Known += ", " + Rated;
        }
    }
    throw TToleranceError(EchoName(N.Element) + " has no figure \"" + EchoName(N.Suffix) + "\"" +
                          (Known.empty() ? std::string() : "; it has " + Known));
}

// ---- Limits -------------------------------------------------------------------------------

bool TLimit::Passes(double V) const {
    switch (Op) {
    case TLimitOp::Less:
        return V < A;
    case TLimitOp::LessEqual:
        return V <= A;
    case TLimitOp::Greater:
        return V > A;
    case TLimitOp::GreaterEqual:
        return V >= A;
    case TLimitOp::In:
        return V >= A && V <= B;
    }
    return false;
}

// The distance to the bound, positive inside the limit and negative outside, so the smallest
// margin marks the worst run. For 1..5 a value of 4 gives min(3, 1) = 1 and a value of 7 gives
// min(6, -2) = -2. Exactly on a strict bound the margin is 0 although Passes says no.
double TLimit::Margin(double V) const {
    switch (Op) {
    case TLimitOp::Less:
    case TLimitOp::LessEqual:
        return A - V;
    case TLimitOp::Greater:
    case TLimitOp::GreaterEqual:
        return V - A;
    case TLimitOp::In:
        return std::min(V - A, B - V);
    }
    return 0;
}

// Reads "V(C1).mean in 300..320" as a range with both ends included and "V(C1).diff <= 5" as a
// comparison. Only the form is checked here; whether the design has the figure is for
// CheckFigureName.
TLimit ParseLimit(std::string_view Text) {
    TLimit L;
    L.Text = TrimmedField(Text);
    const std::string& T = L.Text;
    const auto Bad = [&] {
        return TToleranceError("A limit is FIGURE < X, <= X, > X, >= X or FIGURE in A..B, not \"" +
                               EchoName(T) + "\"");
    };
    std::string Rest;
    // The range form is tried first and needs "in" in lower case with a blank on both sides.
    if (const size_t In = T.find(" in "); In != std::string::npos) {
        L.Figure = TrimmedField(T.substr(0, In));
        L.Op = TLimitOp::In;
        Rest = T.substr(In + 4);
        // The first pair of dots splits the range, so decimal points are fine: "1.5..2.5" gives
        // 1.5 and 2.5.
        const size_t Dots = Rest.find("..");
        if (Dots == std::string::npos) throw Bad();
        L.A = Num(Rest.substr(0, Dots));
        L.B = Num(Rest.substr(Dots + 2));
        if (L.A > L.B)
            throw TToleranceError("A range A..B needs A <= B in \"" + EchoName(T) + "\"");
    } else {
        const size_t At = T.find_first_of("<>");
        if (At == std::string::npos) throw Bad();
        L.Figure = TrimmedField(T.substr(0, At));
        // The size test comes first, so a text ending in "<" is not read past its end; it then
        // fails in Num for want of a number.
        const bool Equal = At + 1 < T.size() && T[At + 1] == '=';
        L.Op = T[At] == '<' ? (Equal ? TLimitOp::LessEqual : TLimitOp::Less)
                            : (Equal ? TLimitOp::GreaterEqual : TLimitOp::Greater);
        L.A = Num(T.substr(At + (Equal ? 2 : 1)));
    }
    if (L.Figure.empty()) throw Bad();
    // Called only for the error it raises on a figure without an element or a suffix; the parts
    // are not needed here.
    SplitFigure(L.Figure);
    return L;
}

// ---- Tolerances ---------------------------------------------------------------------------

const std::vector<TToleranceKind>& ToleranceKinds() {
    // Ranges are shares of the nominal value, so -0.10 means 10% down. The names are also what
    // KindSlots compares with; a kind added here moves nothing until it has a line there.
    static const std::vector<TToleranceKind> Kinds = {
        {"mains", "mains voltage: every transformer voltage by the same share", -0.10, 0.10},
        {"C", "capacitors", -0.20, 0.20},
        {"R", "resistors", -0.05, 0.05},
        {"ESR", "capacitors' series resistance", -0.05, 0.05},
        {"DCR", "chokes' and transformers' winding resistance", -0.05, 0.05},
        {"L", "chokes", -0.10, 0.10},
        {"I", "current sinks, both currents of a stepped one together", -0.05, 0.05},
    };
    return Kinds;
}

namespace {

// Kind names must match in case, except "mains", which is taken in any case. So "c" is not the
// capacitors: it falls through to the element names.
const TToleranceKind* FindToleranceKind(std::string_view Name) {
    for (const TToleranceKind& K : ToleranceKinds())
        if (K.Name == Name || (K.Name == "mains" && Lower(std::string(Name)) == "mains")) return &K;
    return nullptr;
}

// Returns a share: "+20%" and "20" both give 0.2. The percent sign and a leading plus are
// optional.
double Percent(std::string_view Text) {
    std::string T = TrimmedField(Text);
    if (!T.empty() && T.back() == '%') T.pop_back();
    if (!T.empty() && T.front() == '+') T.erase(0, 1);
    char* End = nullptr;
    const double V = std::strtod(T.c_str(), &End);
    // The empty text needs its own test, because strtod then stops at the start, which is also the
    // end, and would pass for a complete number. The end test refuses trailing text such as "5x".
    if (T.empty() || End != T.c_str() + T.size() || !std::isfinite(V))
        throw TToleranceError("\"" + EchoName(Text) + "\" is not a percentage");
    return V / 100;
}

} // namespace

// Without "=", only a kind is accepted, with its default range. "C1=-20%:+50%" gives -0.2 and 0.5;
// "R1=10%" gives -0.1 and 0.1. The name is not looked up in the design here, which
// ResolveTolerances does later.
TTolerance ParseTolerance(std::string_view Text) {
    TTolerance Tol;
    const size_t Eq = Text.find('=');
    Tol.Name = TrimmedField(Text.substr(0, Eq));
    if (Tol.Name.empty()) throw TToleranceError("A tolerance is NAME=-20%:+20% or NAME=10%");
    if (Eq == std::string_view::npos) {
        const TToleranceKind* K = FindToleranceKind(Tol.Name);
        if (!K)
            throw TToleranceError("Only a kind takes a default range; give " + EchoName(Tol.Name) +
                                  "=-X%:+Y% or " + EchoName(Tol.Name) + "=X%");
        Tol.Low = K->Low;
        Tol.High = K->High;
        return Tol;
    }
    const std::string_view Range = Text.substr(Eq + 1);
    if (const size_t Colon = Range.find(':'); Colon != std::string_view::npos) {
        Tol.Low = Percent(Range.substr(0, Colon));
        Tol.High = Percent(Range.substr(Colon + 1));
    } else {
        // The sign of a single number is dropped, so "-10%" also means 10% either way and cannot
        // give a reversed range.
        const double P = std::fabs(Percent(Range));
        Tol.Low = -P;
        Tol.High = P;
    }
    if (Tol.Low > Tol.High)
        throw TToleranceError("The low end of " + EchoName(Tol.Name) +
                              "'s range is above its high end");
    // A share of -1 would bring the value to zero and one below it would change its sign, since
    // TargetValue multiplies by 1 + share.
    if (Tol.Low <= -1)
        throw TToleranceError(EchoName(Tol.Name) + " cannot go down by 100% or more");
    if (Tol.High > 10)
        throw TToleranceError(EchoName(Tol.Name) + " cannot go up by more than 1000%");
    return Tol;
}

// Writes four significant digits with a sign: 0.05 gives "+5%", -0.125 gives "-12.5%". Zero is
// replaced so that it reads "0%" and not "+0%" or "-0%".
std::string ShareText(double Share) {
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "%+.4g%%", Share * 100);
    std::string S = Buf;
    if (Share == 0) S = "0%";
    return S;
}

// The text has the form ParseTolerance reads, with the ends cut to ShareText's four digits.
std::string ToleranceText(const TTolerance& T) {
    return T.Name + "=" + ShareText(T.Low) + ":" + ShareText(T.High);
}

// Finds the element and the slot a name stands for, with the design's present value as the
// nominal. A name without a dot takes the first value listed for the element's kind; a value name
// is compared without regard to case, the element name as FindElement takes it.
TValueTarget ResolveValueName(const TBlocks& Design, std::string_view Name) {
    const std::string N = TrimmedField(Name);
    const size_t Dot = N.find('.');
    TValueTarget T;
    T.Element = N.substr(0, Dot);
    const std::string Value = Dot == std::string::npos ? std::string() : Lower(N.substr(Dot + 1));
    const TElement* E = Design.FindElement(T.Element);
    if (!E) throw TToleranceError("The design has no element " + EchoName(T.Element));
    const TElementKindInfo* K = FindElementKind(E->Kind);
    if (K)
        for (const TKindValue& V : K->Values)
            if (Value.empty() || Value == Lower(std::string(V.SweepName))) {
                T.Slot = V.Slot;
                T.Nominal = SlotRef(*E, V.Slot).Get();
                return T;
            }
    throw TToleranceError(EchoName(N) + " is not a value of " + EchoName(T.Element));
}

namespace {

// The kind's element values a kind of tolerance moves.
std::vector<int> KindSlots(std::string_view Kind, TElementKind E) {
    // The numbers are the element's value slots, Value1 to Value4. An empty list means the kind of
    // tolerance leaves this kind of element alone.
    if (Kind == "C" && E == ekCapacitor) return {1};
    if (Kind == "ESR" && E == ekCapacitor) return {4};
    if (Kind == "R" && (E == ekLoadResistor || E == ekSeriesResistor)) return {1};
    if (Kind == "L" && E == ekInductor) return {1};
    if (Kind == "DCR" && (E == ekInductor || E == ekTransformer)) return {4};
    if (Kind == "I" && E == ekCurrentSink) return {1, 2};
    if (Kind == "mains" && E == ekTransformer) return {1};
    return {};
}

// Refuses a range whose ends take an element out of its permitted values, before any run starts. A
// target's value is linear in the share, so every drawn value lies between the two checked ones: a
// nominal of 100 with -20%:+50% is checked at 80 and 150. Slots without a limit are passed over.
void CheckEnds(const TToleranceVariable& V, const TBlocks& Design) {
    for (const TValueTarget& T : V.Targets) {
        const TElement* E = Design.FindElement(T.Element);
        const TValueLimit* Limit = E ? ValueLimitFor(E->Kind, T.Slot) : nullptr;
        if (!Limit) continue;
        for (const double Share : {V.Low, V.High}) {
            const double X = TargetValue(T, Share);
            if (!Limit->Contains(X))
                throw TToleranceError(V.Name + " at " + ShareText(Share) + " makes " + T.Element +
                                      " " + FormatGeneral(X) + ": " + Limit->Message);
        }
    }
}

} // namespace

// Works in two passes: the first resolves the named values and notes them in Own, the second
// expands the kinds around them. "C=20%" with "C1=5%" therefore gives C1 5% and the other
// capacitors 20%, in whichever order they are written. The result keeps the order of the
// tolerances, which matters because Monte Carlo draws follow it.
std::vector<TToleranceVariable> ResolveTolerances(const TBlocks& Design,
                                                  const std::vector<TTolerance>& Tolerances) {
    // Own ranges first, so that the kinds leave their values alone.
    std::set<std::pair<std::string, int>> Own;
    std::set<std::string> Seen;
    std::vector<std::optional<TToleranceVariable>> ByOrder(Tolerances.size());
    for (size_t I = 0; I < Tolerances.size(); ++I) {
        const TTolerance& Tol = Tolerances[I];
        const std::string Key = Lower(Tol.Name);
        // Catches the same name written twice, in any case. Two different names for one value,
        // such as "C1" and "C1.C", are caught further down by Own, which holds element and slot.
        if (!Seen.insert(Key).second)
            throw TToleranceError(EchoName(Tol.Name) + " has two tolerances; give it one");
        // The entry in ByOrder stays empty for a kind, and that is how the second pass tells kinds
        // from named values.
        if (FindToleranceKind(Tol.Name)) continue;
        TValueTarget T = ResolveValueName(Design, Tol.Name);
        TToleranceVariable V;
        V.Name = Tol.Name;
        V.Low = Tol.Low;
        V.High = Tol.High;
        const TElement* E = Design.FindElement(T.Element);
        // The dot decides: a sink's bare name moves both currents by one share, while a name with
        // a value part moves just that current.
        V.Targets.push_back(T);
        // A sink's two currents move together, as one part.
        if (E->Kind == ekCurrentSink && T.Slot == 1 && Tol.Name.find('.') == std::string::npos) {
            TValueTarget Second = T;
            Second.Slot = 2;
            Second.Nominal = E->Value2.Get();
            V.Targets.push_back(Second);
        }
        for (const TValueTarget& X : V.Targets)
            if (!Own.insert({X.Element, X.Slot}).second)
                throw TToleranceError(EchoName(Tol.Name) + " has two tolerances; give it one");
        ByOrder[I] = std::move(V);
    }
    std::vector<std::string> Names;
    Design.GetElementNames(Names);
    std::vector<TToleranceVariable> Out;
    for (size_t I = 0; I < Tolerances.size(); ++I) {
        if (ByOrder[I]) {
            Out.push_back(std::move(*ByOrder[I]));
            continue;
        }
        // Never null here: the first pass left this entry empty only because the same lookup
        // succeeded.
        const TToleranceKind* K = FindToleranceKind(Tolerances[I].Name);
        TToleranceVariable Mains;
        Mains.Name = "mains";
        Mains.Low = Tolerances[I].Low;
        Mains.High = Tolerances[I].High;
        for (const std::string& Name : Names) {
            const TElement* E = Design.FindElement(Name);
            if (!E) continue;
            TToleranceVariable V;
            V.Name = Name;
            V.Low = Tolerances[I].Low;
            V.High = Tolerances[I].High;
            for (const int Slot : KindSlots(K->Name, E->Kind))
                if (!Own.count({Name, Slot}))
                    V.Targets.push_back({Name, Slot, SlotRef(*E, Slot).Get()});
            if (V.Targets.empty()) continue;
            // All transformers are gathered into one variable, so a run moves them by the same
            // share, as a change of the supply voltage does. The other kinds give each element a
            // variable, and so a share, of its own.
            if (K->Name == "mains") {
                Mains.Targets.push_back(V.Targets.front());
                continue;
            }
            // The value name tells this variable apart from the capacitance or inductance of the
            // same element, which bears the bare name.
            if (K->Name == "ESR" || K->Name == "DCR") V.Name += "." + std::string(K->Name);
            Out.push_back(std::move(V));
        }
        // A mains tolerance on a design without a free transformer voltage adds no variable.
        if (K->Name == "mains" && !Mains.Targets.empty()) Out.push_back(std::move(Mains));
    }
    for (const TToleranceVariable& V : Out)
        CheckEnds(V, Design);
    return Out;
}

// ---- Studies ------------------------------------------------------------------------------

TSeededDraw::TSeededDraw(uint64_t Seed) : Engine(Seed) {}

// Dropping 11 bits of a 64-bit draw leaves 53, which a double holds exactly. Scaled by 2^-53 the
// result lies in [0, 1); the largest is 1 - 2^-53.
double TSeededDraw::Uniform() {
    return static_cast<double>(Engine() >> 11) * 0x1.0p-53;
}

// The Box-Muller transform: two uniform numbers give one number of mean 0 and deviation 1, and the
// sine partner is not used. Each call takes exactly two draws, in this order. The algorithm of
// std::normal_distribution is left to the library, so using it instead could change the runs a
// seed gives.
double TSeededDraw::Normal() {
    // 1 - u is in (0, 1], so the logarithm is finite.
    const double U1 = 1 - Uniform();
    const double U2 = Uniform();
    return std::sqrt(-2 * std::log(U1)) * std::cos(2 * M_PI * U2);
}

// Runs every combination of low and high ends, 2^n runs for n variables that move. A variable
// whose ends are equal keeps its one share and does not double the count; with none moving there
// is a single run.
TToleranceStudy CornerStudy(std::vector<TToleranceVariable> Variables) {
    TToleranceStudy S;
    S.Corners = true;
    size_t Count = 1;
    bool Over = false;
    for (const TToleranceVariable& V : Variables) {
        if (V.Low == V.High) continue;
        Count *= 2;
        // The flag has to stick: after 64 doublings a 64-bit count wraps to 0, and a test of the
        // final count alone would let the study through.
        if (Count > MaxCornerRuns) Over = true;
    }
    if (Over || Count > MaxCornerRuns) {
        size_t Moving = 0;
        for (const TToleranceVariable& V : Variables)
            Moving += V.Low != V.High;
        // Computed as a double because 2 to this power may be too large for size_t.
        const double Runs = std::ldexp(1.0, static_cast<int>(Moving));
        throw TToleranceError("The corners of " + std::to_string(Moving) + " tolerances take " +
                              FormatGeneral(Runs) + " runs; at most " +
                              std::to_string(MaxCornerRuns) +
                              " are run. Choose fewer tolerances or use Monte Carlo.");
    }
    S.Variables = std::move(Variables);
    for (size_t R = 0; R < Count; ++R) {
        std::vector<double> Shares(S.Variables.size());
        // Reads the run number as binary digits, the first moving variable being the highest, so
        // it changes slowest. With two variables Count is 4; run 1 gives 1 / 2 = 0, low, then 1 /
        // 1 = 1, high. Run 0 has every variable low and the last run every one high.
        size_t Rest = R, Bit = Count;
        for (size_t I = 0; I < S.Variables.size(); ++I) {
            const TToleranceVariable& V = S.Variables[I];
            if (V.Low == V.High) {
                Shares[I] = V.Low;
                continue;
            }
            Bit /= 2;
            Shares[I] = Rest / Bit ? V.High : V.Low;
            Rest %= Bit;
        }
        S.Shares.push_back(std::move(Shares));
    }
    return S;
}

TToleranceStudy MonteCarloStudy(std::vector<TToleranceVariable> Variables, size_t Runs,
                                uint64_t Seed, TDrawing Drawing) {
    if (Runs == 0 || Runs > MaxSweepRuns)
        throw TToleranceError("A Monte Carlo study takes 1 to " + std::to_string(MaxSweepRuns) +
                              " runs, not " + std::to_string(Runs));
    TToleranceStudy S;
    S.Variables = std::move(Variables);
    S.Seed = Seed;
    S.Drawing = Drawing;
    // One generator serves the whole study, run by run and variable by variable. The same seed,
    // drawing and variables repeat the runs; adding or reordering variables shifts the draws that
    // follow.
    TSeededDraw Draw(Seed);
    for (size_t R = 0; R < Runs; ++R) {
        std::vector<double> Shares;
        for (const TToleranceVariable& V : S.Variables) {
            double X;
            if (Drawing == TDrawing::Uniform) {
                X = V.Low + (V.High - V.Low) * Draw.Uniform();
            } else {
                // The middle of the range is the mean and a sixth of its width the deviation, so
                // the ends lie three deviations out. For -20%:+20% the deviation is about 6.7%.
                // The clamp puts the rare draws beyond onto the ends, which keeps them within the
                // values CheckEnds has checked.
                X = (V.Low + V.High) / 2 + Draw.Normal() * (V.High - V.Low) / 6;
                X = std::clamp(X, V.Low, V.High);
            }
            Shares.push_back(X);
        }
        S.Shares.push_back(std::move(Shares));
    }
    return S;
}

uint64_t FreshSeed() {
    std::random_device Device;
    // Joins two 32-bit draws and keeps the seed below 10^12, so it has at most 12 digits to copy
    // from a report.
    return (static_cast<uint64_t>(Device()) << 32 | Device()) % 1000000000000ULL;
}

double TargetValue(const TValueTarget& Target, double Share) {
    return Target.Nominal * (1 + Share);
}

// Makes an axis per target and not per variable, so both currents of a sink and all mains
// transformers get values from one share. Each axis has one value per run, the equal counts that
// Together needs. A nominal of 100 at -0.2 gives 80.
TSweep StudySweep(const TToleranceStudy& Study) {
    TSweep Sweep;
    Sweep.Together = true;
    for (size_t I = 0; I < Study.Variables.size(); ++I)
        for (const TValueTarget& T : Study.Variables[I].Targets) {
            TSweepAxis A;
            A.Target = T.Element;
            A.Element = T.Element;
            A.Slot = T.Slot;
            for (const std::vector<double>& Run : Study.Shares)
                A.Values.push_back(TargetValue(T, Run[I]));
            Sweep.Axes.push_back(std::move(A));
        }
    return Sweep;
}

// With no limits the list is empty and all_of is true, so a run then passes as soon as it has
// figures.
bool TToleranceRun::Pass() const {
    return HasFigures && std::all_of(Passed.begin(), Passed.end(), [](bool P) { return P; });
}

// Gives the limits' texts in their order. A run without figures has failed each limit and so lists
// them all, which is why the table prints its status instead.
std::vector<std::string> TToleranceRun::Broken(const std::vector<TLimit>& Limits) const {
    std::vector<std::string> Out;
    for (size_t I = 0; I < Limits.size() && I < Passed.size(); ++I)
        if (!Passed[I]) Out.push_back(Limits[I].Text);
    return Out;
}

// Hands the runs to Deliver in run order as Stream releases them. Limits are judged here, on the
// run's own figures, so the caller needs no chain afterwards.
void RunToleranceStudy(TSweepRunner& Runner, const TBlocks& Design, const TRunOptions& Options,
                       const TToleranceStudy& Study, const std::vector<TLimit>& Limits,
                       const std::function<void(TToleranceRun& Run)>& Deliver) {
    TSweep Sweep = StudySweep(Study);
    const bool Keep = Runner.KeepChains;
    // The design summary is computed from the run's chain, so chains must be kept for the length
    // of this call. The caller's setting is put back on both ways out, the exception included.
    Runner.KeepChains = true;
    auto Each = [&](size_t Index, TSweepRun& R) {
        TToleranceRun Out;
        Out.Index = Index;
        Out.Shares = Study.Shares[Index];
        Out.Status = SweepRunStatus(R);
        Out.HasFigures = SweepRunHasFigures(R);
        if (Out.HasFigures && R.Chain)
            Out.Summary = DesignSummary(*R.Chain, Options.MainsFrequency);
        Out.Rows = std::move(R.Rows);
        // The rows point into the chain, which is released just below; without this they would be
        // left dangling in the delivered run. Releasing each chain at once also keeps the traces
        // of a long study from piling up.
        for (TResultRow& Row : Out.Rows)
            Row.Element = nullptr;
        R.Chain.reset();
        const TFigureSource Source{&Out.Rows, &Out.Summary};
        for (const TLimit& L : Limits) {
            const auto V = Out.HasFigures ? FigureValue(Source, L.Figure) : std::nullopt;
            Out.Figures.push_back(V);
            // A figure that is missing breaks its limit, so a run cannot pass on something that
            // was not measured.
            Out.Passed.push_back(V && L.Passes(*V));
        }
        Deliver(Out);
    };
    // A study of no variables is one run of the design as it is.
    if (Sweep.Axes.empty()) {
        TSweepAxis A;
        A.Kind = TSweepKind::MainsFrequency;
        A.Target = "mains";
        // The axis repeats the frequency the options already have, so the design's behaviour does
        // not change.
        A.Values.assign(Study.RunCount(), Options.MainsFrequency);
        Sweep.Axes.push_back(std::move(A));
    }
    try {
        Runner.Stream(Design, Options, Sweep, Each);
    } catch (...) {
        Runner.KeepChains = Keep;
        throw;
    }
    Runner.KeepChains = Keep;
}

std::vector<TToleranceRun> RunToleranceStudy(TSweepRunner& Runner, const TBlocks& Design,
                                             const TRunOptions& Options,
                                             const TToleranceStudy& Study,
                                             const std::vector<TLimit>& Limits) {
    std::vector<TToleranceRun> Runs;
    // Moving the run out is allowed because the callback does not touch it after Deliver.
    RunToleranceStudy(Runner, Design, Options, Study, Limits,
                      [&Runs](TToleranceRun& R) { Runs.push_back(std::move(R)); });
    return Runs;
}

// Sorts the runs into three groups and finds the run with the smallest margin for each limit. With
// a limit of < 300 and runs of 280, 310 and 305 the margins are 20, -10 and -5: run index 1 is the
// worst and the order is 1, 2, 0. Worst and Order hold positions in Runs, not the runs' own Index.
TToleranceOutcome JudgeStudy(const std::vector<TToleranceRun>& Runs,
                             const std::vector<TLimit>& Limits) {
    TToleranceOutcome O;
    O.Total = Runs.size();
    O.Worst.assign(Limits.size(), std::nullopt);
    std::vector<double> WorstMargin(Limits.size(), 0);
    std::vector<size_t> NoFigures, Broke, Good;
    for (size_t R = 0; R < Runs.size(); ++R) {
        const TToleranceRun& Run = Runs[R];
        if (!Run.HasFigures) {
            ++O.NoFigures;
            NoFigures.push_back(R);
        } else if (Run.Pass()) {
            ++O.Passed;
            Good.push_back(R);
        } else {
            ++O.Failed;
            Broke.push_back(R);
        }
        for (size_t L = 0; L < Limits.size() && L < Run.Figures.size(); ++L) {
            // Runs without the figure cannot be the worst; if no run has it, Worst stays empty and
            // the reports say so.
            if (!Run.Figures[L]) continue;
            const double M = Limits[L].Margin(*Run.Figures[L]);
            // The first figure is taken whatever its margin, since the initial 0 in WorstMargin
            // means nothing. The strict comparison keeps the earliest run among equals.
            if (!O.Worst[L] || M < WorstMargin[L]) {
                O.Worst[L] = R;
                WorstMargin[L] = M;
            }
        }
    }
    // Runs without figures come first, then those that break a limit, then the good ones, each
    // group in the order of Runs.
    O.Order = NoFigures;
    O.Order.insert(O.Order.end(), Broke.begin(), Broke.end());
    O.Order.insert(O.Order.end(), Good.begin(), Good.end());
    return O;
}

std::string VariableValueText(const TToleranceVariable& V, double Share) {
    // The mains variable may cover several transformers with different voltages, so no single
    // value stands for it and the share is shown. Otherwise the first target speaks for the
    // variable, the first current in the case of a sink.
    if (V.Name == "mains" || V.Targets.empty()) return ShareText(Share);
    return FormatEngineering(TargetValue(V.Targets.front(), Share));
}

namespace {

std::string Joined(const std::vector<std::string>& Items, const char* Between) {
    std::string S;
    for (const std::string& I : Items)
        S += (S.empty() ? "" : Between) + I;
    return S;
}

// A variable's value in a run as a number: the share for the mains, the element's value.
double VariableNumber(const TToleranceVariable& V, double Share) {
    // Must choose between share and value as VariableValueText does. Here the share is a plain
    // fraction, -0.1 for 10% down.
    if (V.Name == "mains" || V.Targets.empty()) return Share;
    return TargetValue(V.Targets.front(), Share);
}

} // namespace

// Lines follow JudgeStudy's order, so the Run column, counted from 1, need not rise down the
// table. A missing figure leaves its cell empty, and the broken limits share one cell, separated
// by semicolons.
void AppendToleranceCsv(std::string& Out, const TToleranceStudy& Study,
                        const std::vector<TLimit>& Limits, const std::vector<TToleranceRun>& Runs) {
    Out += "Run";
    for (const TToleranceVariable& V : Study.Variables) {
        Out += ',';
        AppendCsvField(Out, V.Name == "mains" ? std::string("mains share") : V.Name);
    }
    Out += ",Status";
    for (const TLimit& L : Limits) {
        Out += ',';
        AppendCsvField(Out, L.Figure);
    }
    Out += ",Pass,Broken\n";
    const TToleranceOutcome O = JudgeStudy(Runs, Limits);
    for (const size_t R : O.Order) {
        const TToleranceRun& Run = Runs[R];
        Out += std::to_string(Run.Index + 1);
        for (size_t I = 0; I < Study.Variables.size(); ++I) {
            Out += ',';
            AppendDigits(Out, VariableNumber(Study.Variables[I], Run.Shares[I]));
        }
        Out += ',';
        AppendCsvField(Out, Run.Status);
        for (size_t L = 0; L < Limits.size(); ++L) {
            Out += ',';
            if (L < Run.Figures.size() && Run.Figures[L]) AppendDigits(Out, *Run.Figures[L]);
        }
        Out += Run.Pass() ? ",yes," : ",no,";
        AppendCsvField(Out, Joined(Run.Broken(Limits), "; "));
        Out += '\n';
    }
}

std::string StudyJsonString(std::string_view Text) {
    std::string S = "\"";
    for (const char C : Text) {
        // char may be signed, and then bytes from 0x80 up would be negative and count as control
        // characters. As unsigned they are copied unchanged, so UTF-8 text survives.
        const auto U = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            S += '\\';
            S += C;
        } else if (U < 0x20) {
            char Buf[8];
            std::snprintf(Buf, sizeof Buf, "\\u%04x", U);
            S += Buf;
        } else {
            S += C;
        }
    }
    return S + "\"";
}

std::string StudyJsonNumber(double Value) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(Value)) return "null";
    std::string S;
    AppendDigits(S, Value);
    return S;
}

// Writes the document by hand, so each list puts its separator before every item but the first.
// Run numbers count from 1, as in the CSV and the table, and runs come in JudgeStudy's order.
std::string ToleranceJson(const TToleranceStudy& Study, const std::vector<TLimit>& Limits,
                          const std::vector<TToleranceRun>& Runs) {
    const TToleranceOutcome O = JudgeStudy(Runs, Limits);
    std::string S = "{\n  \"mode\": ";
    S += Study.Corners ? "\"corners\"" : "\"monte-carlo\"";
    // Seed and drawing mean something only for random runs, so a corner study leaves both keys
    // out.
    if (!Study.Corners) {
        S += ",\n  \"seed\": " + std::to_string(Study.Seed);
        S += ",\n  \"drawing\": ";
        S += Study.Drawing == TDrawing::Uniform ? "\"uniform\"" : "\"normal\"";
    }
    S += ",\n  \"tolerances\": [";
    for (size_t I = 0; I < Study.Variables.size(); ++I) {
        const TToleranceVariable& V = Study.Variables[I];
        S += std::string(I ? ", " : "") + "{\"name\": " + StudyJsonString(V.Name) +
             ", \"low\": " + StudyJsonNumber(V.Low) + ", \"high\": " + StudyJsonNumber(V.High) +
             "}";
    }
    S += "],\n  \"total\": " + std::to_string(O.Total) +
         ",\n  \"passed\": " + std::to_string(O.Passed) +
         ",\n  \"yield\": " + StudyJsonNumber(O.Yield());
    S += ",\n  \"limits\": [";
    for (size_t L = 0; L < Limits.size(); ++L) {
        S += std::string(L ? ",\n    " : "\n    ") +
             "{\"limit\": " + StudyJsonString(Limits[L].Text) +
             ", \"figure\": " + StudyJsonString(Limits[L].Figure) + ", \"worst_run\": ";
        if (O.Worst[L]) {
            const TToleranceRun& W = Runs[*O.Worst[L]];
            // The figure is present here because JudgeStudy names a run as worst only when it has
            // that figure. Worst holds a position in Runs, which is why the printed number comes
            // from W.Index.
            S += std::to_string(W.Index + 1) +
                 ", \"worst_value\": " + StudyJsonNumber(*W.Figures[L]) +
                 ", \"worst_passes\": " + (W.Passed[L] ? "true" : "false");
        } else {
            S += "null";
        }
        S += "}";
    }
    S += Limits.empty() ? "]" : "\n  ]";
    S += ",\n  \"runs\": [";
    bool First = true;
    for (const size_t R : O.Order) {
        const TToleranceRun& Run = Runs[R];
        S += std::string(First ? "\n    " : ",\n    ") +
             "{\"run\": " + std::to_string(Run.Index + 1) +
             ", \"status\": " + StudyJsonString(Run.Status) +
             ", \"pass\": " + (Run.Pass() ? "true" : "false") + ", \"values\": {";
        First = false;
        for (size_t I = 0; I < Study.Variables.size(); ++I) {
            const TToleranceVariable& V = Study.Variables[I];
            S += std::string(I ? ", " : "") + StudyJsonString(V.Name) + ": " +
                 StudyJsonNumber(VariableNumber(V, Run.Shares[I]));
        }
        S += "}, \"shares\": {";
        for (size_t I = 0; I < Study.Variables.size(); ++I)
            S += std::string(I ? ", " : "") + StudyJsonString(Study.Variables[I].Name) + ": " +
                 StudyJsonNumber(Run.Shares[I]);
        S += "}, \"figures\": {";
        for (size_t L = 0; L < Limits.size(); ++L)
            S += std::string(L ? ", " : "") + StudyJsonString(Limits[L].Figure) + ": " +
                 (L < Run.Figures.size() && Run.Figures[L] ? StudyJsonNumber(*Run.Figures[L])
                                                           : std::string("null"));
        S += "}, \"broken\": [";
        const std::vector<std::string> Broken = Run.Broken(Limits);
        for (size_t B = 0; B < Broken.size(); ++B)
            S += std::string(B ? ", " : "") + StudyJsonString(Broken[B]);
        S += "]}";
    }
    S += O.Order.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return S;
}

// The text report: the yield, then the worst run of each limit, then a line per run with the
// troubled runs on top.
std::string ToleranceTable(const TToleranceStudy& Study, const std::vector<TLimit>& Limits,
                           const std::vector<TToleranceRun>& Runs) {
    const TToleranceOutcome O = JudgeStudy(Runs, Limits);
    std::string S;
    S += Study.Corners ? "Corners" : "Monte Carlo, seed " + std::to_string(Study.Seed);
    S += ": " + std::to_string(O.Passed) + " of " + std::to_string(O.Total) + " runs passed (" +
         FormatFixed(O.Yield() * 100, 1) + "% yield)\n";
    for (size_t L = 0; L < Limits.size(); ++L) {
        S += "  " + Limits[L].Text + ": worst ";
        if (O.Worst[L]) {
            const TToleranceRun& W = Runs[*O.Worst[L]];
            S += "run " + std::to_string(W.Index + 1) + ", " + FormatEngineering(*W.Figures[L]) +
                 (W.Passed[L] ? " (passes)" : " (fails)");
        } else {
            S += "none (no run has the figure)";
        }
        S += "\n";
    }
    for (const size_t R : O.Order) {
        const TToleranceRun& Run = Runs[R];
        S += "Run " + std::to_string(Run.Index + 1) + ":";
        for (size_t I = 0; I < Study.Variables.size(); ++I)
            S += " " + Study.Variables[I].Name + "=" +
                 VariableValueText(Study.Variables[I], Run.Shares[I]);
        // The status goes first because such a run also counts as breaking every limit, and the
        // list of limits would hide the real reason.
        if (!Run.HasFigures)
            S += ": " + Run.Status;
        else if (Run.Pass())
            S += ": pass";
        else
            S += ": FAIL " + Joined(Run.Broken(Limits), "; ");
        for (size_t L = 0; L < Limits.size(); ++L)
            if (L < Run.Figures.size() && Run.Figures[L])
                S += (L ? ", " : "; ") + Limits[L].Figure + " = " +
                     FormatEngineering(*Run.Figures[L]);
        S += "\n";
    }
    return S;
}

// Spreads the values over equal bins from the lowest to the highest. The values 1, 2 and 3 in two
// bins give a width of 1 and counts of 1 and 2. No values or no bins give an empty histogram.
THistogram MakeHistogram(const std::vector<double>& Values, size_t Bins) {
    THistogram H;
    if (Values.empty() || Bins == 0) return H;
    const auto [Lo, Hi] = std::minmax_element(Values.begin(), Values.end());
    H.Low = *Lo;
    H.High = *Hi;
    // Equal ends would give a width of 0 and a division by it below.
    if (H.High == H.Low) {
        // One value: a bin either side of it, so it shows.
        const double Pad = H.Low != 0 ? std::fabs(H.Low) * 1e-3 : 1e-3;
        H.Low -= Pad;
        H.High += Pad;
    }
    H.Width = (H.High - H.Low) / static_cast<double>(Bins);
    H.Counts.assign(Bins, 0);
    for (const double V : Values) {
        auto B = static_cast<size_t>((V - H.Low) / H.Width);
        // The highest value divides to exactly Bins, one past the last bin, and is counted in the
        // last one.
        ++H.Counts[std::min(B, Bins - 1)];
    }
    return H;
}
