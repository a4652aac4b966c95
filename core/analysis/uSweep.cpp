/*
 * Turns sweep texts such as NAME=VALUES into checked axes, runs the design once for each point of
 * the sweep on several threads, and writes the figures as CSV. MakeSweepAxis settles names,
 * numbers and limits before a run starts, and AddSweepAxis bounds the number of runs. TSweep
 * numbers the runs, and PointOf turns a run's number back into one value index per axis.
 * TSweepRunner::Stream lets workers claim those numbers, each run on its own copy of the design,
 * while the calling thread hands the finished runs on in order of number. The workers and the
 * caller share the held runs under one mutex and the Cancel flag as an atomic.
 */
#include "uSweep.h"

#include "uBlockClasses.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uElementKinds.h"
#include "uFormat.h"
#include "uMainsSine.h"
#include "uSafeSave.h"
#include "uValueText.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

// Blanks and tabs off both ends.
std::string TrimmedField(std::string_view Text) {
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
        Text.remove_suffix(1);
    return std::string(Text);
}

namespace {

// Items separated by commas and/or blanks; empty items between commas are refused.
std::vector<std::string> SplitList(std::string_view Text) {
    std::vector<std::string> Items;
    std::string Item;
    // True once a comma has been met, so that a list ending in one is refused: in "1,2," the final
    // Flush finds no item and Comma still set. In "1,,2" the second comma itself finds the item
    // empty. A text with neither items nor commas gets past Flush and is caught by the "No values
    // given" test.
    bool Comma = false;
    auto Flush = [&](bool AtComma) {
        if (Item.empty() && (AtComma || Comma))
            throw TSweepError("An empty value in the list \"" + EchoName(Text) + "\"");
        if (!Item.empty()) Items.push_back(Item);
        Item.clear();
        Comma = AtComma;
    };
    for (const char C : Text) {
        if (C == ',')
            Flush(true);
        else if (C == ' ' || C == '\t') {
            if (!Item.empty()) {
                // A blank ends an item without going through Flush, so several blanks in a row
                // count as one separator and raise no error.
                Items.push_back(Item);
                Item.clear();
            }
        } else
            Item += C;
    }
    Flush(false);
    if (Items.empty()) throw TSweepError("No values given");
    return Items;
}

// Reads one number with an optional prefix and turns the parser's runtime_error into TSweepError,
// so that callers meet one error type for bad sweep text. The result is finite, which the range
// code below relies on in its comparisons.
double Number(std::string_view Text) {
    double V;
    try {
        V = ParsePrefixedValue(Text);
    } catch (const std::runtime_error& E) {
        throw TSweepError(E.what());
    }
    // The prefix scaling takes a number near the largest double past it; a range of such a
    // step would never end.
    if (!std::isfinite(V))
        throw TSweepError("\"" + EchoName(TrimmedField(Text)) + "\" is an invalid float");
    return V;
}

// Changes ASCII letters only and so does not depend on the locale; keywords and value names are
// compared in this form.
std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return S;
}

// The names a kind's values go by; the first is the one the plain element name means.
const std::vector<TKindValue>& ValueNames(TElementKind Kind) {
    // Static, because the function returns a reference: a kind without an entry must still yield a
    // list that outlives the call.
    static const std::vector<TKindValue> None;
    const TElementKindInfo* Info = FindElementKind(Kind);
    return Info ? Info->Values : None;
}

// Write access to the slot whose number MakeSweepAxis stored in the axis. ApplySweepPoint assigns
// through it, so E has to belong to the run's own chain and not to the design being swept.
double& SlotOf(TElement& E, int Slot) {
    // Every slot a value name stands for is one the kind uses, so the reference is real.
    return const_cast<double&>(SlotRef(E, Slot).Ref());
}

} // namespace

// The text that names a point to the reader. It may be rounded, while the run itself uses the full
// number in Values. An index past the end throws, through at().
std::string TSweepAxis::Text(size_t Index) const {
    if (Kind == TSweepKind::Rectifier) return Names.at(Index);
    double V = Values.at(Index);
    if (Kind == TSweepKind::MainsFrequency) return FormatGeneral(V);
    // The inner points of a logarithmic range have endless digits; four name them.
    if (Spacing == TSweepSpacing::Log) {
        // Rounds by way of text: 17.7827941, the second point of 10:100:4/dec, prints as "17.78"
        // and is read back as 17.78 before the prefix is chosen.
        char Short[32];
        std::snprintf(Short, sizeof Short, "%.4g", V);
        V = std::strtod(Short, nullptr);
    }
    try {
        return FormatPrefixedValue(V);
    } catch (const std::exception&) {
        // A number the prefixed form cannot express is shown as a plain one, so naming a point
        // does not fail for its size.
        return FormatGeneral(V);
    }
}

// A colon anywhere makes the text a range, otherwise it is a list; a slash in the third part then
// makes the range logarithmic. Spacing may be null, and is written only when the whole text has
// been accepted.
std::vector<double> ParseSweepNumbers(std::string_view Text, TSweepSpacing* Spacing) {
    const std::string T = TrimmedField(Text);
    std::vector<double> Values;
    if (T.find(':') == std::string::npos) {
        for (const std::string& Item : SplitList(T))
            Values.push_back(Number(Item));
        if (Values.size() > MaxSweepValues)
            throw TSweepError("More than " + std::to_string(MaxSweepValues) + " values");
        if (Spacing) *Spacing = TSweepSpacing::List;
        return Values;
    }
    std::vector<std::string> Parts;
    for (size_t From = 0;;) {
        const size_t At = T.find(':', From);
        // For the last part At is npos, so the length At - From is huge and substr cuts it at the
        // end of the text.
        Parts.push_back(TrimmedField(std::string_view(T).substr(From, At - From)));
        if (At == std::string::npos) break;
        From = At + 1;
    }
    if (Parts.size() != 3)
        throw TSweepError("A range is FROM:TO:STEP or FROM:TO:N/dec, not \"" + EchoName(T) + "\"");
    const double From = Number(Parts[0]);
    const double To = Number(Parts[1]);
    const std::string& Last = Parts[2];
    const size_t Slash = Last.find('/');
    if (Slash != std::string::npos) {
        if (Lower(TrimmedField(std::string_view(Last).substr(Slash + 1))) != "dec")
            throw TSweepError("A logarithmic range ends in N/dec, not \"" + EchoName(Last) + "\"");
        const double PerDecade = Number(TrimmedField(std::string_view(Last).substr(0, Slash)));
        // The comparison with floor refuses fractions such as 2.5/dec.
        if (PerDecade < 1 || PerDecade > 100 || PerDecade != std::floor(PerDecade))
            throw TSweepError("Points per decade must be a whole number from 1 to 100");
        if (!(From > 0) || !(To > From))
            throw TSweepError("A logarithmic range needs 0 < FROM < TO");
        // 1:100:2/dec spans 2 decades and gives 2 * 2 + 1 = 5 points: 1, 3.162, 10, 31.62 and 100.
        // The count is tested before the loop fills the vector. Should To / From overflow to
        // infinity, the count is infinite too and the range is refused.
        const double Decades = std::log10(To / From);
        if (Decades * PerDecade + 1 > static_cast<double>(MaxSweepValues))
            throw TSweepError("More than " + std::to_string(MaxSweepValues) + " values");
        // Each point from the start, so no rounding piles up; the end counts when it is
        // reached within rounding.
        for (int K = 0;; ++K) {
            const double V = From * std::pow(10.0, K / PerDecade);
            // TO is a bound and not a forced point: 1:50:2/dec stops at 31.62.
            if (V > To * (1 + 1e-9)) break;
            Values.push_back(V);
        }
        if (Spacing) *Spacing = TSweepSpacing::Log;
        return Values;
    }
    const double Step = Number(Last);
    if (Step <= 0) throw TSweepError("The step of a range must be above 0");
    if (To < From) throw TSweepError("A range needs FROM <= TO");
    // The number of points follows from the span: 0:1:0.001 makes 1 / 0.001 + 1 = 1001.
    if ((To - From) / Step + 1 > static_cast<double>(MaxSweepValues))
        throw TSweepError("More than " + std::to_string(MaxSweepValues) + " values");
    for (int K = 0;; ++K) {
        // Multiplying instead of adding up keeps the rounding error from growing along the range.
        const double V = From + K * Step;
        // The margin of a billionth of a step keeps an end point that rounding puts just above TO.
        // In 0:0.3:0.1 the point 3 * 0.1 comes out as 0.30000000000000004 and still counts. A TO
        // that is off the grid is left out: 0:1:0.3 ends at 0.9.
        if (V > To + Step * 1e-9) break;
        Values.push_back(V);
    }
    if (Spacing) *Spacing = TSweepSpacing::Linear;
    return Values;
}

// Resolves the target against the design and checks every value here, so a bad name or a number
// out of limits is reported before any run begins. "mains" is tested first, in any case of
// letters, and therefore hides an element of that name.
TSweepAxis MakeSweepAxis(const TBlocks& Design, std::string_view Target, std::string_view Values) {
    TSweepAxis A;
    A.Target = TrimmedField(Target);
    if (A.Target.empty()) throw TSweepError("No value to sweep given");
    if (Lower(A.Target) == "mains") {
        A.Kind = TSweepKind::MainsFrequency;
        A.Values = ParseSweepNumbers(Values, &A.Spacing);
        for (const double F : A.Values)
            if (F != 50 && F != 60 && F != 400)
                throw TSweepError("The mains frequency is 50, 60 or 400 Hz, not " +
                                  FormatGeneral(F));
        return A;
    }
    const size_t Dot = A.Target.find('.');
    // Without a dot, Dot is npos and substr gives the whole target as the element's name.
    A.Element = A.Target.substr(0, Dot);
    const std::string ValueName =
        Dot == std::string::npos ? std::string() : Lower(A.Target.substr(Dot + 1));
    TElement* E = Design.FindElement(A.Element);
    if (!E) throw TSweepError("The design has no element " + EchoName(A.Element));
    if (E->Kind == TElementKind::ekRectifier) {
        if (!ValueName.empty())
            throw TSweepError(EchoName(A.Target) + " is not a value of " + A.Element);
        A.Kind = TSweepKind::Rectifier;
        A.Names = SplitList(Values);
        if (A.Names.size() > MaxSweepValues)
            throw TSweepError("More than " + std::to_string(MaxSweepValues) + " values");
        // A library rectifier fits only where its type matches the block the element sits in; an
        // element without a parent block is held to type "SS".
        const std::string_view Type = E->Parent ? RectifierTypeOf(*E->Parent) : "SS";
        for (const std::string& N : A.Names) {
            const TXMLRectEntry* Entry = XMLRectList.Find(N);
            if (!Entry)
                throw TSweepError("The rectifier \"" + EchoName(N) +
                                  "\" is not in the rectifier library");
            if (Entry->type != Type)
                throw TSweepError(WrongRectifierTypeText(EchoName(N), A.Element, Type));
        }
        return A;
    }
    bool Found = false;
    for (const TKindValue& V : ValueNames(E->Kind)) {
        // An empty value name matches at once, so the plain element name means the first entry of
        // the kind's list. SweepTargets depends on the same order.
        if (ValueName.empty() || ValueName == Lower(std::string(V.SweepName))) {
            A.Slot = V.Slot;
            Found = true;
            break;
        }
    }
    if (!Found) throw TSweepError(EchoName(A.Target) + " is not a value of " + A.Element);
    A.Values = ParseSweepNumbers(Values, &A.Spacing);
    // Null when the slot has no limit, in which case every parsed number is accepted.
    const TValueLimit* Limit = ValueLimitFor(E->Kind, A.Slot);
    for (const double V : A.Values)
        if (Limit && !Limit->Contains(V))
            throw TSweepError(A.Target + " = " + FormatGeneral(V) + ": " + Limit->Message);
    return A;
}

// Splits at the first equals sign; whatever follows it, further equals signs included, belongs to
// the values.
TSweepAxis ParseSweepAxis(std::string_view Text, const TBlocks& Design) {
    const size_t Eq = Text.find('=');
    if (Eq == std::string_view::npos)
        throw TSweepError("A sweep is NAME=VALUES, not \"" + EchoName(Text) + "\"");
    return MakeSweepAxis(Design, Text.substr(0, Eq), Text.substr(Eq + 1));
}

// Lists the names MakeSweepAxis understands: a rectifier by its element name, the first value of
// another kind by the element name alone, further values as element, dot and value name. An
// element whose kind has no value names adds nothing.
std::vector<std::string> SweepTargets(const TBlocks& Design) {
    std::vector<std::string> Names, Targets;
    Design.GetElementNames(Names);
    for (const std::string& N : Names) {
        const TElement* E = Design.FindElement(N);
        if (!E) continue;
        if (E->Kind == TElementKind::ekRectifier) {
            Targets.push_back(N);
            continue;
        }
        bool First = true;
        for (const TKindValue& V : ValueNames(E->Kind)) {
            Targets.push_back(First ? N : N + "." + std::string(V.SweepName));
            First = false;
        }
    }
    Targets.emplace_back("mains");
    return Targets;
}

// Both checks come before the axis is stored, so a refused axis leaves Sweep as it was.
void AddSweepAxis(TSweep& Sweep, TSweepAxis Axis) {
    for (const TSweepAxis& Old : Sweep.Axes) {
        // Compares what the axes resolved to and not their target texts, so an element's plain
        // name and the dotted name of its first value count as the same. Slot matters only for
        // element values. Two mains axes match because both have an empty Element.
        const bool Same = Old.Kind == Axis.Kind && Old.Element == Axis.Element &&
                          (Axis.Kind != TSweepKind::ElementValue || Old.Slot == Axis.Slot);
        if (Same)
            throw TSweepError("\"" + EchoName(Old.Target) + "\" and \"" + EchoName(Axis.Target) +
                              "\" name the same value; the two sweeps must name different values");
    }
    size_t Runs = Axis.Count();
    for (const TSweepAxis& Old : Sweep.Axes)
        Runs *= Old.Count();
    if (Runs > MaxSweepRuns)
        throw TSweepError("A sweep takes at most " + std::to_string(MaxSweepRuns) +
                          " runs; this one would take " + std::to_string(Runs));
    Sweep.Axes.push_back(std::move(Axis));
}

size_t TSweep::RunCount() const {
    // The empty product would be 1; a sweep without axes must give 0, which makes Stream return
    // without running anything.
    if (Axes.empty()) return 0;
    // When swept together, the axes advance in step and the first one's length sets the number of
    // runs. The other axes must have at least as many values, since PointOf gives the run number
    // as the index for each of them.
    if (Together) return Axes.front().Count();
    size_t N = 1;
    for (const TSweepAxis& A : Axes)
        N *= A.Count();
    return N;
}

std::vector<size_t> TSweep::PointOf(size_t Run) const {
    std::vector<size_t> Index(Axes.size());
    if (Together) {
        std::fill(Index.begin(), Index.end(), Run);
        return Index;
    }
    // Reads the run number as digits in a mixed base, the last axis changing fastest. With axes of
    // 2 and 3 values, run 4 gives 4 % 3 = 1 for the last axis and, from 4 / 3 = 1, index 1 for the
    // first. The test I-- > 0 lets the unsigned counter reach 0 without wrapping inside the loop.
    for (size_t I = Axes.size(); I-- > 0;) {
        Index[I] = Run % Axes[I].Count();
        Run /= Axes[I].Count();
    }
    return Index;
}

// Writes one point into a run's own chain and options. The mains frequency goes to Options and
// everything else to the chain, so the run settings have to be made from Options after this call.
void ApplySweepPoint(TBlocks& Chain, TRunOptions& Options, const TSweep& Sweep, size_t Run) {
    const std::vector<size_t> Point = Sweep.PointOf(Run);
    for (size_t I = 0; I < Sweep.Axes.size(); ++I) {
        const TSweepAxis& A = Sweep.Axes[I];
        if (A.Kind == TSweepKind::MainsFrequency) {
            Options.MainsFrequency = A.Values[Point[I]];
            continue;
        }
        TElement* E = Chain.FindElement(A.Element);
        if (!E) throw TSweepError("The design has no element " + EchoName(A.Element));
        if (A.Kind == TSweepKind::Rectifier) {
            const std::string& Name = A.Names[Point[I]];
            TXMLRectEntry* Entry = XMLRectList.Find(Name);
            if (!Entry) throw TSweepError(MissingRectifierText(EchoName(Name)));
            // Name and entry are set together so that they stay in agreement. The entry belongs to
            // XMLRectList, which must stay unchanged while runs use it.
            E->RectName = Name;
            E->RectEntry = Entry;
        } else {
            SlotOf(*E, A.Slot) = A.Values[Point[I]];
        }
    }
}

unsigned UsableCpuCount() {
#if defined(__linux__)
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has, for instance under taskset. If the call fails, the general count below is used.
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) {
        const int Count = CPU_COUNT(&Set);
        if (Count > 0) return static_cast<unsigned>(Count);
    }
#endif
    // hardware_concurrency may return 0 when the number is unknown; at least one worker is needed.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned TSweepRunner::WorkerCount() const {
    if (Jobs > 0) return Jobs;
    return UsableCpuCount();
}

std::vector<TSweepRun> TSweepRunner::Run(const TBlocks& Design, const TRunOptions& Options,
                                         const TSweep& Sweep) {
    std::vector<TSweepRun> Runs;
    // Stream delivers in order of run number, so a run's position in the vector is its number. All
    // the runs are in memory at the end, unlike with Stream itself.
    Stream(Design, Options, Sweep,
           [&Runs](size_t, TSweepRun& Run) { Runs.push_back(std::move(Run)); });
    return Runs;
}

// Blocks until every run has been delivered or an exception leaves it. Deliver and OnProgress are
// called on the calling thread with Lock released, so they need no locking against each other.
// Deliver may move from the run it is given.
void TSweepRunner::Stream(const TBlocks& Design, const TRunOptions& Options, const TSweep& Sweep,
                          const std::function<void(size_t Index, TSweepRun& Run)>& Deliver) {
    const size_t Total = Sweep.RunCount();
    if (Total > MaxSweepRuns)
        throw TSweepError("A sweep takes at most " + std::to_string(MaxSweepRuns) +
                          " runs; this one would take " + std::to_string(Total));
    if (Total == 0) return;

    // Every run starts from the same bytes: the copy a design file would give.
    const std::string Bytes = SaveDesignBytes(Design);
    // One progress figure per run, written by workers and read by Overall without the mutex.
    // Atomics cannot be copied or moved, hence a plain array.
    std::unique_ptr<std::atomic<double>[]> Percent(new std::atomic<double>[Total]);
    for (size_t R = 0; R < Total; ++R)
        Percent[R] = 0;
    std::atomic<size_t> Next{0};
    std::mutex Lock;
    std::condition_variable Done;
    // Finished and Held are touched only with Lock held once the workers have started.
    size_t Finished = 0;
    // Runs that finished before an earlier one, until that one is handed on.
    std::map<size_t, TSweepRun> Held;
    // The first run keeps its mains sines for the others. A run takes a sine a step, and its
    // steps are shorter than the first step where the driver quarters them: room for four
    // times its length over the first step, at most some 20 s of steps. Pages of the record
    // no run reaches are never touched.
    const TRunSettings First = RunSettingsFor(Options);
    constexpr double MaxSharedSines = 1 << 20;
    // A run of 0.5 s with a first step of 20 us gets about 4 * 0.5 / 0.00002 + 1024 = 101,024
    // places. A step of 0 makes the quotient infinite or not a number, and the maximum is then
    // taken.
    const double Expected = std::ceil(4 * First.EndTime / First.Step) + 1024;
    TMainsSineRecord SharedSines(static_cast<size_t>(
        std::isfinite(Expected) ? std::clamp(Expected, 0.0, MaxSharedSines) : MaxSharedSines));

    // Carries out one run on the worker's thread. A standard exception ends up in Out.Error,
    // because one leaving a thread would end the program; the other runs go on.
    auto RunOne = [&](size_t R, TSweepRun& Out) {
        auto Chain = std::make_shared<TBlocks>();
        try {
            LoadDesignBytes(*Chain, Bytes);
            TRunOptions RunOptions = Options;
            ApplySweepPoint(*Chain, RunOptions, Sweep, R);
            // The returned flag passes a cancel request on to a simulation already under way.
            Chain->OnProgress = [&, R](double, double, double P) {
                Percent[R].store(P, std::memory_order_relaxed);
                return Cancel.load(std::memory_order_relaxed);
            };
            Chain->Context.Warnings.ShowBoxes = false;
            Chain->Context.SharedSines = &SharedSines;
            Chain->Context.KeepsSines = R == 0;
            Chain->Context.Warnings.OnWarning = [&Out](TWarningKind Kind, const std::string& Text,
                                                       double Time) {
                Out.Warnings.push_back({Kind, Text, Time});
            };
            Chain->Simulate(RunSettingsFor(RunOptions));
            Out.Cancelled = Chain->Cancelled;
            Out.Completed = !Chain->Cancelled;
        } catch (const std::exception& E) {
            Out.Error = E.what();
        }
        // These refer to Out, Percent and SharedSines, which belong to this call, while a kept
        // chain outlives it. They are cleared on every path, also after an error.
        Chain->OnProgress = nullptr;
        Chain->Context.Warnings.OnWarning = nullptr;
        Chain->Context.SharedSines = nullptr;
        // A run that stopped early has no figures: its statistics would be the placeholders of
        // an empty window or of part of one.
        if (SweepRunHasFigures(Out)) {
            // A chain that is not kept gives its traces up to the result instead of copying them.
            const std::shared_ptr<const TRunResult> Result = MakeRunResult(*Chain, !KeepChains);
            Out.Rows = Result->Rows;
            // A kept chain is handed out with the rows, so their Element is looked up in that very
            // chain and lives as long as it does.
            if (KeepChains)
                for (TResultRow& Row : Out.Rows)
                    Row.Element = Chain->FindElement(Row.Key.Element);
            // SweepRow searches Out.Rows, so this has to follow their assignment. The samples are
            // copied because Result ends with this block.
            if (const TResultRow* Row =
                    KeepTrace.Element.empty() ? nullptr : SweepRow(Out, KeepTrace)) {
                const std::span<const double> Values = Result->Values(*Row);
                const std::span<const double> Times = Result->SampleTimes();
                const size_t N = std::min(Values.size(), Times.size());
                Out.TraceTime.assign(Times.begin(), Times.begin() + static_cast<ptrdiff_t>(N));
                Out.TraceValue.assign(Values.begin(), Values.begin() + static_cast<ptrdiff_t>(N));
            }
        }
        // Recorded for failed and cancelled runs as well, showing how far they got.
        Out.Time = Chain->Time;
        Out.Steps = Chain->TotalSteps;
        // Has to stay last: Chain is empty after the move.
        if (KeepChains) Out.Chain = std::move(Chain);
    };

    auto Worker = [&] {
        for (;;) {
            // The atomic increment gives each run number to exactly one worker.
            const size_t R = Next.fetch_add(1);
            if (R >= Total) return;
            TSweepRun Out;
            const std::vector<size_t> Point = Sweep.PointOf(R);
            for (size_t I = 0; I < Sweep.Axes.size(); ++I) {
                const TSweepAxis& A = Sweep.Axes[I];
                Out.ValueTexts.push_back(A.Text(Point[I]));
                // NAN stands for a value that has no number; AppendSweepCsvLine recognises it and
                // writes the text instead.
                Out.Values.push_back(A.Kind == TSweepKind::Rectifier ? NAN : A.Values[Point[I]]);
            }
            // After a cancel the remaining numbers are still claimed and stored, only without
            // being simulated. The delivery loop waits for every number up to Total and would not
            // end if some were skipped.
            if (Cancel.load())
                Out.Cancelled = true;
            else
                RunOne(R, Out);
            // Failed and cancelled runs count as done too, since their own progress may have
            // stopped anywhere.
            Percent[R].store(100, std::memory_order_relaxed);
            {
                std::lock_guard<std::mutex> G(Lock);
                Held.emplace(R, std::move(Out));
                ++Finished;
            }
            Done.notify_all();
        }
    };

    const unsigned Count = static_cast<unsigned>(std::min<size_t>(WorkerCount(), Total));
    std::vector<std::thread> Threads;
    Threads.reserve(Count);
    for (unsigned I = 0; I < Count; ++I)
        Threads.emplace_back(Worker);

    auto Overall = [&] {
        double Sum = 0;
        for (size_t R = 0; R < Total; ++R)
            Sum += Percent[R].load(std::memory_order_relaxed);
        return Sum / static_cast<double>(Total);
    };
    try {
        std::unique_lock<std::mutex> G(Lock);
        for (size_t Delivered = 0; Delivered < Total;) {
            // Only the next run in order is handed on: if run 2 finishes before run 1, it waits in
            // Held until run 1 has been delivered.
            if (auto It = Held.find(Delivered); It != Held.end()) {
                TSweepRun Ready = std::move(It->second);
                Held.erase(It);
                // Workers can store further runs while Deliver works, however long it takes.
                G.unlock();
                Deliver(Delivered, Ready);
                G.lock();
                ++Delivered;
                continue;
            }
            // Wakes when a run is stored or the interval has passed. A wake-up without cause does
            // no harm, as the loop looks in Held again.
            Done.wait_for(G, std::chrono::milliseconds(ProgressIntervalMs));
            if (OnProgress && Finished < Total) {
                // Copied while Lock is held, because workers raise Finished as soon as it is
                // released.
                const size_t F = Finished;
                G.unlock();
                OnProgress(F, Total, Overall());
                G.lock();
            }
        }
    } catch (...) {
        // The runs still going read this frame; they stop before it unwinds.
        Cancel = true;
        // The lock object ended with the try block, so Lock is free here and the workers can still
        // store their runs; joining with it held would hang. Cancel stays set afterwards.
        for (std::thread& T : Threads)
            T.join();
        throw;
    }
    // All runs are delivered, but a worker may still be about to signal Done, which lives in this
    // frame. Destroying a thread that was not joined would also end the program.
    for (std::thread& T : Threads)
        T.join();
    if (OnProgress) OnProgress(Total, Total, 100);
}

std::string SweepRunStatus(const TSweepRun& Run) {
    if (Run.Error) return "failed: " + *Run.Error;
    if (Run.Completed) return "completed";
    return "cancelled";
}

bool SweepRunHasFigures(const TSweepRun& Run) {
    return Run.Completed && !Run.Error;
}

// Keeps figures outside the usual prefix range short; the rest go to FormatEngineering. Infinities
// and NaN are passed on first, as the digit handling below needs a finite number.
std::string FormatSweepFigure(double Value) {
    if (!std::isfinite(Value)) return FormatGeneral(Value);
    const double X = std::fabs(Value);
    std::string S;
    // 0.5e-15 becomes "0.50000000", is cut to "0.5000", loses its zeros and reads "0.5f". Zero
    // itself is left to FormatEngineering.
    if (X != 0 && X < 1e-15) {
        // Six characters of digits in femto units, cut like the prefixed texts.
        S = FormatFixed(X / 1e-15, 8);
        S.resize(6);
        while (S.back() == '0')
            S.pop_back();
        if (S.back() == '.') return "0";
        S += 'f';
    } else if (X >= 1e10) {
        // Truncated to whole millions: 12345678901 gives "12345M".
        S = FormatFixed(std::trunc(X / 1e6), 0) + 'M';
    } else {
        return FormatEngineering(Value);
    }
    for (char& C : S)
        if (C == '.') C = DecimalSeparator;
    return Value < 0 ? '-' + S : S;
}

// Null when the run has no figures or no row with this key. The pointer leads into Run.Rows and is
// good only while that vector is unchanged.
const TResultRow* SweepRow(const TSweepRun& Run, const TResultKey& Key) {
    if (!SweepRunHasFigures(Run)) return nullptr;
    for (const TResultRow& Row : Run.Rows)
        if (Row.Key == Key) return &Row;
    return nullptr;
}

// The column order, axes, status, then the figures of each result, must match AppendSweepCsvLine,
// since nothing else ties a cell to its heading.
void AppendSweepCsvHeader(std::string& Out, const TSweep& Sweep,
                          const std::vector<TResultKey>& Results) {
    for (const TSweepAxis& A : Sweep.Axes) {
        AppendCsvField(Out, A.Target);
        Out += ',';
    }
    Out += "Status";
    for (const TResultKey& Key : Results)
        for (const TFigure F : SweepFigures) {
            Out += ',';
            AppendCsvField(Out, Key.Caption() + " " + FigureInfo(F).Name);
        }
    Out += '\n';
}

void AppendSweepCsvLine(std::string& Out, const TSweep& Sweep, const TSweepRun& R,
                        const std::vector<TResultKey>& Results) {
    for (size_t I = 0; I < Sweep.Axes.size() && I < R.Values.size(); ++I) {
        if (std::isnan(R.Values[I]))
            AppendCsvField(Out, R.ValueTexts[I]);
        else
            AppendDigits(Out, R.Values[I]);
        Out += ',';
    }
    AppendCsvField(Out, SweepRunStatus(R));
    for (const TResultKey& Key : Results) {
        // Null for a failed or cancelled run; the loop still writes its commas, so the line keeps
        // as many result columns as the header.
        const TResultRow* Row = SweepRow(R, Key);
        // A figure the row does not carry (the power of a voltage) leaves its cell empty.
        for (const TFigure F : SweepFigures) {
            Out += ',';
            if (Row && HasFigure(*Row, F)) AppendDigits(Out, FigureValue(*Row, F));
        }
    }
    Out += '\n';
}

void AppendSweepCsv(std::string& Out, const TSweep& Sweep, const std::vector<TSweepRun>& Runs,
                    std::vector<TResultKey> Results) {
    // Without a choice of results, the first run that has rows sets the columns for all. If none
    // has any, the table holds just the axes and the status.
    if (Results.empty())
        for (const TSweepRun& R : Runs)
            if (!R.Rows.empty()) {
                for (const TResultRow& Row : R.Rows)
                    Results.push_back(Row.Key);
                break;
            }
    AppendSweepCsvHeader(Out, Sweep, Results);
    for (const TSweepRun& R : Runs)
        AppendSweepCsvLine(Out, Sweep, R, Results);
}

void SaveSweepCsv(const std::filesystem::path& Path, const TSweep& Sweep,
                  const std::vector<TSweepRun>& Runs, const std::vector<TResultKey>& Results) {
    // The whole table is built in memory first, so the file is written by a single call.
    std::string Out;
    AppendSweepCsv(Out, Sweep, Runs, Results);
    SaveFileSafely(Path, Out);
}
