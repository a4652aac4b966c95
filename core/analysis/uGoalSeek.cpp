/*
 * Finds the value of one element, or the share by which the transformer voltages move, that brings
 * a chosen figure to its target. A request becomes a knob with targets and a range, a coarse sweep
 * over that range checks that the figure moves one way only, and the two neighbouring points
 * around the target are then bisected. The sweep, each bisection step and the preferred values go
 * through the same evaluation, which streams runs through the caller's sweep runner and reads one
 * figure from each. A request that cannot be set up raises an exception, while a seek that starts
 * but finds nothing comes back with a problem and a message. The last functions turn request and
 * result into JSON or readable text.
 */
#include "uGoalSeek.h"

#include "uCoreBlocks.h"
#include "uFormat.h"
#include "uTolerance.h"
#include "uValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using enum TElementKind;

namespace {

// The name is trimmed and ASCII capitals are folded, so " Mains " matches too. MakeKnob asks this
// before it looks for elements, so the word takes precedence over an element of the same name.
bool IsMains(std::string_view Name) {
    std::string N = TrimmedField(Name);
    for (char& C : N)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return N == "mains";
}

// What the seek moves: one element's value, or every transformer voltage by one share.
struct TKnob {
    bool Mains = false;
    std::vector<TValueTarget> Targets;
    double Low = 0, High = 0; // the range searched
    bool Log = false;         // an element's value is searched on a log scale
};

// Settles what moves and how far before a run is spent. Mains mode gathers one target for each
// transformer, with its Value1 as the nominal, and searches shares on a linear scale. Otherwise
// the single target is searched by its own value on a log scale.
TKnob MakeKnob(const TBlocks& Design, const TSeekRequest& R) {
    TKnob K;
    if (IsMains(R.Name)) {
        K.Mains = true;
        std::vector<std::string> Names;
        Design.GetElementNames(Names);
        for (const std::string& N : Names)
            if (const TElement* E = Design.FindElement(N); E && E->Kind == ekTransformer)
                K.Targets.push_back({N, 1, E->Value1.Get()});
        if (K.Targets.empty()) throw TToleranceError("The design has no transformer");
        K.Low = R.From.value_or(-0.5);
        K.High = R.To.value_or(0.5);
        // A share of -1 would leave the transformers with no voltage at all, so the low end must
        // stay above it.
        if (K.Low <= -1) throw TToleranceError("The mains cannot go down by 100% or more");
    } else {
        K.Targets.push_back(ResolveValueName(Design, R.Name));
        K.Log = true;
        const TValueTarget& T = K.Targets.front();
        if (!(T.Nominal > 0))
            throw TToleranceError(EchoName(R.Name) + " is 0; give the range to search");
        K.Low = R.From.value_or(T.Nominal / 10);
        K.High = R.To.value_or(T.Nominal * 10);
        const TElement* E = Design.FindElement(T.Element);
        // When the minimum itself is excluded, the factor 1 + 1e-9 sets the default low end just
        // above it so that the Contains check passes. Ends the caller gave are not moved; outside
        // the limit they raise the limit's own message.
        if (const TValueLimit* L = ValueLimitFor(E->Kind, T.Slot)) {
            // Only the default range is narrowed to what the element takes.
            if (!R.From) K.Low = std::max(K.Low, L->MinExcluded ? L->Min * (1 + 1e-9) : L->Min);
            if (!R.To) K.High = std::min(K.High, L->Max);
            if (!L->Contains(K.Low) || !L->Contains(K.High)) throw TToleranceError(L->Message);
        }
        // The log scale divides by the low end and takes powers of the ratio, which has no meaning
        // from 0 or below.
        if (!(K.Low > 0)) throw TToleranceError("A value's range to search must be above 0");
    }
    // Written as a negated comparison so that a NaN end is refused along with equal or reversed
    // ends.
    if (!(K.High > K.Low)) throw TToleranceError("The range to search needs FROM < TO");
    return K;
}

// Runs the values at once and reads the figure of each.
std::vector<TSeekPoint> Evaluate(TSweepRunner& Runner, const TBlocks& Design,
                                 const TRunOptions& Options, const TKnob& K,
                                 const std::string& Figure, const std::vector<double>& Values) {
    // Each target gets an axis of its own, and the axes advance together. Two transformers and 13
    // shares therefore make 13 runs, not 169, and the run's index is also the index into Values
    // and Points.
    TSweep Sweep;
    Sweep.Together = true;
    for (const TValueTarget& T : K.Targets) {
        TSweepAxis A;
        A.Target = T.Element;
        A.Element = T.Element;
        A.Slot = T.Slot;
        for (const double V : Values)
            A.Values.push_back(K.Mains ? TargetValue(T, V) : V);
        Sweep.Axes.push_back(std::move(A));
    }
    TToleranceStudy Study;
    Study.Variables.push_back({"seek", 0, 0, {}});
    for (const double V : Values)
        Study.Shares.push_back({V});
    // The values are filled in before the runs, so a run that fails still has its place in the
    // list, with an empty figure.
    std::vector<TSeekPoint> Points(Values.size());
    for (size_t I = 0; I < Values.size(); ++I)
        Points[I].Value = Values[I];
    // The design summary is built from the run's chain, so the runner must hand the chains over
    // during this stream. The caller's setting is put back after it.
    const bool Keep = Runner.KeepChains;
    Runner.KeepChains = true;
    Runner.Stream(Design, Options, Sweep, [&](size_t Index, TSweepRun& R) {
        if (!SweepRunHasFigures(R) || !R.Chain) return;
        const TDesignSummary Summary = DesignSummary(*R.Chain, Options.MainsFrequency);
        Points[Index].Figure = FigureValue({&R.Rows, &Summary}, Figure);
        // The chain is let go as soon as its figure is read, so a long sweep does not pile up
        // chains through these results.
        R.Chain.reset();
    });
    Runner.KeepChains = Keep;
    return Points;
}

// The limits count as inside. A target of 5 with Within 0.005 accepts 4.975 to 5.025; a target of
// 0 has no size to take a share of, so Within is then the allowed distance itself.
bool Close(double Figure, const TSeekRequest& R) {
    const double Allowed = R.Target != 0 ? std::fabs(R.Target) * R.Within : R.Within;
    return std::fabs(Figure - R.Target) <= Allowed;
}

std::string ValueText(const TKnob& K, double V) {
    return K.Mains ? ShareText(V) : FormatEngineering(V);
}

} // namespace

// Splits at the last equals sign, so an earlier one stays in the figure's name.
// "V(C1).ripple_pp=1" gives the figure V(C1).ripple_pp and the target 1. The figure's name is
// checked against the design only in SeekValue.
void ParseSeekTarget(TSeekRequest& R, std::string_view Text) {
    const size_t Eq = Text.rfind('=');
    if (Eq == std::string_view::npos)
        throw TToleranceError("A target is FIGURE=VALUE (V(C1).ripple_pp=1), not \"" +
                              EchoName(Text) + "\"");
    R.Figure = TrimmedField(Text.substr(0, Eq));
    try {
        R.Target = ParsePrefixedValue(TrimmedField(Text.substr(Eq + 1)));
    } catch (const std::exception& E) {
        // Turns a parse failure into the one exception type that callers of this function have to
        // expect.
        throw TToleranceError(E.what());
    }
    if (!std::isfinite(R.Target)) throw TToleranceError("The target is not a number");
}

// The result is a fraction: "0.5%" gives 0.005, and so does "0.005". Without the percent sign
// "0.5" means 50%, the largest tolerance taken, and "1" is refused.
double ParseWithin(std::string_view Text) {
    std::string T = TrimmedField(Text);
    const bool Percent = !T.empty() && T.back() == '%';
    if (Percent) T.pop_back();
    char* End = nullptr;
    double V = std::strtod(T.c_str(), &End);
    // The number must use up the whole text, so trailing characters are refused. The empty test
    // covers a lone "%" as well.
    if (T.empty() || End != T.c_str() + T.size() || !std::isfinite(V))
        throw TToleranceError("\"" + EchoName(Text) + "\" is not a tolerance (0.5%)");
    if (Percent) V /= 100;
    if (!(V > 0) || V > 0.5) throw TToleranceError("The tolerance must be above 0 and at most 50%");
    return V;
}

// Value must be above 0 because its logarithm picks the decade. For 5 the E12 series gives 4.7 and
// 5.6, and E24 gives 4.7 and 5.1. A value that is itself preferred comes back on both sides.
std::pair<double, double> PreferredEither(double Value, int Series) {
    static const double E24[] = {1.0, 1.1, 1.2, 1.3, 1.5, 1.6, 1.8, 2.0, 2.2, 2.4, 2.7, 3.0,
                                 3.3, 3.6, 3.9, 4.3, 4.7, 5.1, 5.6, 6.2, 6.8, 7.5, 8.2, 9.1};
    // E12 is every second entry of the E24 table, starting at 1.0.
    const int Step = Series == 12 ? 2 : 1;
    const double Decade = std::pow(10.0, std::floor(std::log10(Value)));
    double Below = 0, Above = 0;
    // The decade below and above too, so a value near a decade's end finds its neighbours.
    for (const double D : {Decade / 10, Decade, Decade * 10})
        for (int I = 0; I < 24; I += Step) {
            // Rounded to the series' two digits so that 4.7 x 1e-6 reads as 4.7u exactly.
            const double P = std::stod(FormatGeneral(E24[I] * D));
            // The candidates rise, so Below ends as the last one that passes while Above keeps the
            // first. The 1e-12 margin lets a value that is off by rounding alone still count as
            // the preferred value.
            if (P <= Value * (1 + 1e-12)) Below = P;
            if (P >= Value * (1 - 1e-12) && Above == 0) Above = P;
        }
    return {Below, Above};
}

TSeekResult SeekValue(TSweepRunner& Runner, const TBlocks& Design, const TRunOptions& Options,
                      const TSeekRequest& R) {
    CheckFigureName(Design, R.Figure);
    const TKnob K = MakeKnob(Design, R);
    TSeekResult Out;
    std::vector<double> Values;
    // A turn shows only in two differences, which takes three points. It also keeps the divisor N
    // - 1 above 0.
    const int N = std::max(R.CoarsePoints, 3);
    for (int I = 0; I < N; ++I) {
        const double T = static_cast<double>(I) / (N - 1);
        // On the log scale neighbours differ by a constant factor. From 10 to 1000 in 13 points,
        // the seventh has T = 0.5 and lands on 100; a linear step would crowd the points into the
        // top decade.
        Values.push_back(K.Log ? K.Low * std::pow(K.High / K.Low, T)
                               : K.Low + (K.High - K.Low) * T);
    }
    // Rounding in the power could put the last point slightly past the high end, and so outside
    // the element's limit.
    Values.back() = K.High;
    Out.Sweep = Evaluate(Runner, Design, Options, K, R.Figure, Values);
    Out.Runs = static_cast<int>(Out.Sweep.size());
    auto Cancelled = [&] {
        if (!Runner.Cancel) return false;
        Out.Found = false;
        Out.Problem = "cancelled";
        Out.Message = "Cancelled after " + std::to_string(Out.Runs) + " runs";
        return true;
    };
    // Asked before the figures are looked at, so that runs without a figure after a cancel are not
    // reported as failed.
    if (Cancelled()) return Out;
    for (const TSeekPoint& P : Out.Sweep)
        if (!P.Figure) {
            Out.Problem = "failed";
            Out.Message = "The run at " + R.Name + " = " + ValueText(K, P.Value) +
                          " gave no figure " + R.Figure;
            return Out;
        }
    // Monotonic over the whole range, or no answer can be trusted.
    int Direction = 0;
    // Equal neighbours set no direction, so flat stretches are allowed. Figures 1, 3, 2 give +1
    // and then -1, and the turn is reported at the second point.
    for (size_t I = 1; I < Out.Sweep.size(); ++I) {
        const double D = *Out.Sweep[I].Figure - *Out.Sweep[I - 1].Figure;
        const int S = D > 0 ? 1 : D < 0 ? -1 : 0;
        if (S == 0) continue;
        if (Direction != 0 && S != Direction) {
            Out.Problem = "not monotonic";
            Out.Message = R.Figure + " does not change monotonically with " + R.Name + " from " +
                          ValueText(K, K.Low) + " to " + ValueText(K, K.High) +
                          "; the sweep shows it turn near " + ValueText(K, Out.Sweep[I - 1].Value);
            return Out;
        }
        Direction = S;
    }
    size_t Bracket = Out.Sweep.size();
    // A coarse point that is already close enough ends the search without bisection. The first one
    // wins, which is the lowest value.
    for (size_t I = 0; I < Out.Sweep.size(); ++I)
        if (Close(*Out.Sweep[I].Figure, R)) {
            Out.Found = true;
            Out.Value = Out.Sweep[I].Value;
            Out.Figure = *Out.Sweep[I].Figure;
            break;
        }
    for (size_t I = 1; !Out.Found && I < Out.Sweep.size(); ++I) {
        // The target lies between two neighbours when their distances from it differ in sign:
        // figures 4 and 7 around a target of 5 give -1 and 2.
        const double A = *Out.Sweep[I - 1].Figure - R.Target, B = *Out.Sweep[I].Figure - R.Target;
        if ((A <= 0 && B >= 0) || (A >= 0 && B <= 0)) {
            Bracket = I;
            break;
        }
    }
    // The sweep is known to be monotonic here, so its first and last figures are the extremes the
    // message can quote.
    if (!Out.Found && Bracket == Out.Sweep.size()) {
        Out.Problem = "out of range";
        Out.Message = R.Figure + " stays between " + FormatGeneral(*Out.Sweep.front().Figure) +
                      " and " + FormatGeneral(*Out.Sweep.back().Figure) + " for " + R.Name +
                      " from " + ValueText(K, K.Low) + " to " + ValueText(K, K.High) +
                      "; it does not reach " + FormatGeneral(R.Target);
        return Out;
    }
    if (!Out.Found) {
        // Lo and Hi keep their figures on opposite sides of the target through the whole loop.
        // Both figures exist, since a sweep with a missing one has returned above.
        TSeekPoint Lo = Out.Sweep[Bracket - 1], Hi = Out.Sweep[Bracket];
        // The coarse sweep counts towards MaxRuns: 80 runs with 13 coarse points leave 67 steps.
        while (Out.Runs < R.MaxRuns) {
            // The geometric mean is the middle on a log scale, 100 between 10 and 1000.
            const double Mid = K.Log ? std::sqrt(Lo.Value * Hi.Value) : (Lo.Value + Hi.Value) / 2;
            const TSeekPoint P = Evaluate(Runner, Design, Options, K, R.Figure, {Mid}).front();
            ++Out.Runs;
            Out.Steps.push_back(P);
            if (Cancelled()) return Out;
            if (!P.Figure) {
                Out.Problem = "failed";
                Out.Message = "The run at " + R.Name + " = " + ValueText(K, Mid) +
                              " gave no figure " + R.Figure;
                return Out;
            }
            const double F = *P.Figure;
            // A monotonic figure must lie between those of the two ends. One outside them shows a
            // turn that the coarse sweep stepped over.
            if (F < std::min(*Lo.Figure, *Hi.Figure) || F > std::max(*Lo.Figure, *Hi.Figure)) {
                Out.Problem = "not monotonic";
                Out.Message = R.Figure + " does not change monotonically with " + R.Name +
                              " between " + ValueText(K, Lo.Value) + " and " +
                              ValueText(K, Hi.Value);
                return Out;
            }
            if (Close(F, R)) {
                Out.Found = true;
                Out.Value = Mid;
                Out.Figure = F;
                break;
            }
            // The midpoint replaces the end on its own side of the target. With figures 4 and 7,
            // target 5 and a midpoint figure of 6, Hi moves down. A figure equal to the target
            // cannot get here, because Close accepts it.
            const bool SameSideAsLo = (F - R.Target > 0) == (*Lo.Figure - R.Target > 0);
            (SameSideAsLo ? Lo : Hi) = P;
        }
        if (!Out.Found) {
            Out.Problem = "not within";
            Out.Message = "No value within " + FormatGeneral(R.Within * 100) + "% after " +
                          std::to_string(Out.Runs) + " runs";
            return Out;
        }
    }
    if (!K.Mains && Out.Value > 0) {
        // Each different value runs once, though both series may name it. For 5 there are four
        // preferred entries but three runs: 4.7, 5.6 and 5.1.
        std::vector<double> Picks;
        for (const int Series : {12, 24}) {
            const auto [Below, Above] = PreferredEither(Out.Value, Series);
            for (const auto& [V, IsBelow] : {std::pair{Below, true}, std::pair{Above, false}}) {
                if (!(V > 0)) continue;
                Out.Preferred.push_back({V, Series == 12 ? "E12" : "E24", IsBelow, std::nullopt});
                if (std::find(Picks.begin(), Picks.end(), V) == Picks.end()) Picks.push_back(V);
            }
        }
        // A preferred value outside the element's range cannot run; it keeps no figure.
        const TElement* E = Design.FindElement(K.Targets.front().Element);
        const TValueLimit* L = ValueLimitFor(E->Kind, K.Targets.front().Slot);
        std::erase_if(Picks, [L](double V) { return L && !L->Contains(V); });
        if (!Picks.empty()) {
            const std::vector<TSeekPoint> P = Evaluate(Runner, Design, Options, K, R.Figure, Picks);
            // These runs are counted too but are not held to MaxRuns, so the total can exceed it.
            Out.Runs += static_cast<int>(P.size());
            // Comparing doubles for equality works because Evaluate hands back each value
            // unchanged.
            for (TPreferredValue& Pref : Out.Preferred)
                for (const TSeekPoint& Point : P)
                    if (Point.Value == Pref.Value) Pref.Figure = Point.Figure;
        }
    }
    return Out;
}

// The keys are the same whether or not the seek succeeded: value and figure are null without an
// answer, problem and message are null with one. The bisection steps show only in the run count.
std::string SeekJson(const TSeekRequest& R, const TSeekResult& Out) {
    std::string S = "{\n  \"name\": " + StudyJsonString(R.Name);
    S += ",\n  \"value\": " + (Out.Found ? StudyJsonNumber(Out.Value) : std::string("null"));
    S += ",\n  \"figure\": " + (Out.Found ? StudyJsonNumber(Out.Figure) : std::string("null"));
    S += ",\n  \"runs\": " + std::to_string(Out.Runs);
    S += ",\n  \"preferred\": [";
    for (size_t I = 0; I < Out.Preferred.size(); ++I) {
        const TPreferredValue& P = Out.Preferred[I];
        S += std::string(I ? ",\n    " : "\n    ") + "{\"series\": " + StudyJsonString(P.Series) +
             ", \"side\": " + (P.Below ? "\"below\"" : "\"above\"") +
             ", \"value\": " + StudyJsonNumber(P.Value) +
             ", \"figure\": " + (P.Figure ? StudyJsonNumber(*P.Figure) : std::string("null")) + "}";
    }
    S += Out.Preferred.empty() ? "]" : "\n  ]";
    S += ",\n  \"found\": " + std::string(Out.Found ? "true" : "false");
    S += ",\n  \"problem\": " + (Out.Found ? std::string("null") : StudyJsonString(Out.Problem));
    S += ",\n  \"message\": " + (Out.Found ? std::string("null") : StudyJsonString(Out.Message));
    S += ",\n  \"target_figure\": " + StudyJsonString(R.Figure);
    S += ",\n  \"target\": " + StudyJsonNumber(R.Target);
    S += ",\n  \"within\": " + StudyJsonNumber(R.Within);
    S += ",\n  \"sweep\": [";
    for (size_t I = 0; I < Out.Sweep.size(); ++I)
        S += std::string(I ? ", " : "") + "{\"value\": " + StudyJsonNumber(Out.Sweep[I].Value) +
             ", \"figure\": " +
             (Out.Sweep[I].Figure ? StudyJsonNumber(*Out.Sweep[I].Figure) : std::string("null")) +
             "}";
    S += "]\n}\n";
    return S;
}

// Formats the values as shares or element values by testing the request's name again, as the knob
// does not leave SeekValue. A failed seek lists its coarse sweep, so the reader can see where the
// figure went.
std::string SeekText(const TSeekRequest& R, const TSeekResult& Out) {
    const bool Mains = IsMains(R.Name);
    auto Value = [Mains](double V) { return Mains ? ShareText(V) : FormatEngineering(V); };
    std::string S;
    if (!Out.Found) {
        S = "Not found (" + Out.Problem + "): " + Out.Message + "\n";
        if (!Out.Sweep.empty()) {
            S += "The sweep:\n";
            for (const TSeekPoint& P : Out.Sweep)
                S += "  " + R.Name + " = " + Value(P.Value) + ": " +
                     (P.Figure ? FormatEngineering(*P.Figure) : std::string("no figure")) + "\n";
        }
        return S;
    }
    S = R.Name + " = " + Value(Out.Value) + " gives " + R.Figure + " = " +
        FormatEngineering(Out.Figure) + " (target " + FormatGeneral(R.Target) + ", within " +
        FormatGeneral(R.Within * 100) + "%), " + std::to_string(Out.Runs) + " runs\n";
    for (const TPreferredValue& P : Out.Preferred)
        S += "  " + P.Series + (P.Below ? " below: " : " above: ") + Value(P.Value) + " gives " +
             (P.Figure ? FormatEngineering(*P.Figure) : std::string("no figure")) + "\n";
    return S;
}
