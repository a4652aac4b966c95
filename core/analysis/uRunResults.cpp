/*
 * Turns the samples of a finished simulation into statistics rows and a self-contained result, and
 * writes both as CSV. Each element yields a voltage row and a current row, sorted by caption so
 * that numbers in names count as numbers. Rows come in two kinds: those made straight from the
 * circuit point at its live elements, while those inside a run result hold an index into the
 * result's own element list. The trace writer serves both through small accessors, so the two
 * kinds share one table layout. The save functions build the whole text in memory before handing
 * it to the file writer.
 */
#include "uRunResults.h"

#include "uCoreBlocks.h"
#include "uFormat.h"
#include "uSafeSave.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Compares characters directly, so it does not depend on the locale and takes negative char
// values, which the C library's isdigit does not.
bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

} // namespace

// A strict ordering, as sorting needs: digit runs compare as numbers of unlimited length, other
// characters as bytes. "C2" comes before "C10" because its run is shorter. Two different texts
// never tie.
bool NaturalLess(std::string_view A, std::string_view B) {
    size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            size_t Ei = i, Ej = j;
            while (Ei < A.size() && IsDigit(A[Ei]))
                ++Ei;
            while (Ej < B.size() && IsDigit(B[Ej]))
                ++Ej;
            // Leading zeros aside, the longer run is the larger number.
            size_t Si = i, Sj = j;
            // Stops before the last digit, so a run of zeros keeps one: "000" compares as "0".
            while (Si + 1 < Ei && A[Si] == '0')
                ++Si;
            while (Sj + 1 < Ej && B[Sj] == '0')
                ++Sj;
            if (Ei - Si != Ej - Sj) return Ei - Si < Ej - Sj;
            // The runs are equally long here, so the first differing digit decides, with no
            // conversion that could overflow.
            for (size_t k = 0; k < Ei - Si; ++k)
                if (A[Si + k] != B[Sj + k]) return A[Si + k] < B[Sj + k];
            // Equal numbers are told apart by their leading zeros, the shorter spelling first:
            // "C1" before "C01".
            if (Ei - i != Ej - j) return Ei - i < Ej - j;
            i = Ei;
            j = Ej;
            continue;
        }
        // Compared as unsigned so that bytes above 127 sort after ASCII whether or not plain char
        // is signed.
        if (A[i] != B[j])
            return static_cast<unsigned char>(A[i]) < static_cast<unsigned char>(B[j]);
        ++i;
        ++j;
    }
    // One text has run out, and the one with less left comes first. Equal texts give false, as a
    // strict ordering must.
    return A.size() - i < B.size() - j;
}

// An empty element name gives an empty caption, not "V()".
std::string TResultKey::Caption() const {
    if (Element.empty()) return {};
    return (Current ? "I(" : "V(") + Element + ")";
}

// The reverse of Caption: "I(D1)" gives the element D1 with Current set. The letter must be a
// capital and the name not empty, so "V()" is refused. Whether such an element exists is not
// checked here.
std::optional<TResultKey> ParseResultName(std::string_view Text) {
    const bool Shape = Text.size() > 3 && (Text[0] == 'V' || Text[0] == 'I') && Text[1] == '(' &&
                       Text.back() == ')';
    if (!Shape) return std::nullopt;
    return TResultKey{std::string(Text.substr(2, Text.size() - 3)), Text[0] == 'I'};
}

namespace {

// The two rows of an element over its N samples; the transformer's voltage row carries its VA.
void AddRows(std::vector<TResultRow>& Rows, const std::string& Name, TElementKind Kind,
             const double* V, const double* I, int32_t N, bool WithStatistics) {
    // Kept as an index, since adding rows may move the vector's storage.
    const size_t First = Rows.size();
    // Voltage first, then current: the VA step below counts on finding the current row right after
    // the voltage row.
    for (const bool Current : {false, true}) {
        TResultRow R;
        R.Key = {Name, Current};
        R.Caption = R.Key.Caption();
        R.Current = Current;
        R.Samples = N;
        if (WithStatistics) {
            const TTraceStats S = TraceStats(Current ? I : V, N);
            R.Min = S.Min;
            R.Max = S.Max;
            R.Diff = S.Diff;
            R.Mean = S.Mean;
            R.RMS = S.RMS;
            // Power needs both traces but is reported once, on the current row.
            if (Current) {
                R.HasPower = true;
                R.Power = MeanProduct(V, I, N);
            }
        }
        Rows.push_back(std::move(R));
    }
    // Apparent power is the product of the two RMS values: 230 V and 0.5 A give 115 VA. Without
    // statistics both would still be unset, so the step is skipped.
    if (WithStatistics && Kind == TElementKind::ekTransformer) {
        Rows[First].HasVA = true;
        Rows[First].VA = Rows[First].RMS * Rows[First + 1].RMS;
    }
}

// Captions begin with their kind, so the currents come before the voltages: I(C1), I(C2), I(C10),
// V(C1).
void SortRows(std::vector<TResultRow>& Rows) {
    std::stable_sort(Rows.begin(), Rows.end(), [](const TResultRow& A, const TResultRow& B) {
        return NaturalLess(A.Caption, B.Caption);
    });
}

} // namespace

// Reaching the throw means a TFigure value has no entry in FigureTable; a new figure has to be
// added there too.
const TFigureInfo& FigureInfo(TFigure Figure) {
    for (const TFigureInfo& F : FigureTable)
        if (F.Figure == Figure) return F;
    throw std::logic_error("Unknown figure in FigureInfo()");
}

// Says whether the row has the figure at all, so that a table can leave a cell empty where
// FigureValue would give NaN.
bool HasFigure(const TResultRow& Row, TFigure Figure) {
    switch (Figure) {
    case TFigure::Power:
        return Row.HasPower;
    case TFigure::VA:
        return Row.HasVA;
    default:
        return true;
    }
}

// A figure the row lacks comes back as NaN, not 0, so it cannot be mistaken for a measured value.
double FigureValue(const TResultRow& Row, TFigure Figure) {
    switch (Figure) {
    case TFigure::Min:
        return Row.Min;
    case TFigure::Max:
        return Row.Max;
    case TFigure::Diff:
        return Row.Diff;
    case TFigure::Mean:
        return Row.Mean;
    case TFigure::RMS:
        return Row.RMS;
    case TFigure::Samples:
        return Row.Samples;
    case TFigure::Power:
        return Row.HasPower ? Row.Power : NAN;
    case TFigure::VA:
        return Row.HasVA ? Row.VA : NAN;
    }
    return NAN;
}

// These rows point at the circuit's elements, which must outlive them; writing the traces reads
// the samples through that pointer. Without statistics the rows carry only names and sample
// counts.
std::vector<TResultRow> ResultRows(const TBlocks& Blocks, bool WithStatistics) {
    std::vector<std::string> Names;
    Blocks.GetElementNames(Names);
    std::vector<TResultRow> Rows;
    Rows.reserve(2 * Names.size());
    for (const std::string& Name : Names) {
        const TElement* E = Blocks.FindElement(Name);
        if (!E) throw std::runtime_error("Element " + Name + " not found");
        const size_t First = Rows.size();
        AddRows(Rows, Name, E->Kind, E->SampleV.data(), E->SampleI.data(), E->SampleCount,
                WithStatistics);
        for (size_t i = First; i < Rows.size(); ++i)
            Rows[i].Element = E;
    }
    SortRows(Rows);
    return Rows;
}

namespace {

// Taken is either null, which copies the samples, or the same circuit as Blocks, whose samples are
// then moved out. The order matters: elements first, then the time column, then the clearing, and
// last the rows, which are computed from the result's own data.
std::shared_ptr<const TRunResult> BuildRunResult(const TBlocks& Blocks, TBlocks* Taken,
                                                 bool WithStatistics) {
    auto R = std::make_shared<TRunResult>();
    R->MainsFrequency = Blocks.Context.MainsFrequency;
    R->ReportInterval = Blocks.ReportInterval;
    R->ReportDelay = Blocks.ReportDelay;
    R->EndTime = Blocks.EndTime;
    R->SoftStart = Blocks.Context.SoftStart;
    R->AllowWarnings = Blocks.Context.AllowWarnings;
    R->LeakResistance = Blocks.Context.RectifierLeakResistance;
    R->Time = Blocks.Time;
    R->Steps = Blocks.TotalSteps;
    R->Cancelled = Blocks.Cancelled;
    R->Settle = Blocks.SettleOutcome();
    // Every element of a run shares one column; the one with the most samples holds them all.
    const TElement* Timed = nullptr;
    // Filled in step with R->Elements, so a position here is also the index of that element in the
    // result.
    std::vector<const TElement*> Flat;
    for (int b = 0; b < Blocks.Count(); ++b) {
        const TBlock* Block = Blocks.Block(b);
        for (int e = 0; e < Block->ElementCount(); ++e) {
            TElement* E = Block->Elements[static_cast<size_t>(e)].get();
            Flat.push_back(E);
            if (!Timed || E->SampleCount > Timed->SampleCount) Timed = E;
            TResultElement Out;
            Out.Name = E->Name;
            Out.Kind = E->Kind;
            // The load is taken to be the first element of the last block.
            Out.IsLoad = b + 1 == Blocks.Count() && e == 0;
            Out.Value1 = E->Value1.Get();
            Out.Value4 = E->Value4.Get();
            if (const TXMLRectEntry* Rect = E->RectEntry) {
                Out.Ipkr = Rect->ipkr;
                Out.Ipks = Rect->ipks;
                Out.Vpiv = Rect->vpiv;
            }
            // Only the recorded samples go into the result, as the buffers may be longer than the
            // count. A negative count is treated as 0.
            const auto N = static_cast<size_t>(std::max(E->SampleCount, 0));
            if (Taken) {
                Out.V = std::move(E->SampleV);
                Out.I = std::move(E->SampleI);
                Out.V.resize(N);
                Out.I.resize(N);
            } else {
                Out.V.assign(E->SampleV.begin(), E->SampleV.begin() + static_cast<ptrdiff_t>(N));
                Out.I.assign(E->SampleI.begin(), E->SampleI.begin() + static_cast<ptrdiff_t>(N));
            }
            R->Elements.push_back(std::move(Out));
        }
    }
    // A circuit without elements gets an empty time column, so Times is set in every case.
    if (!Timed) {
        R->Times = std::make_shared<const std::vector<double>>();
    } else if (Taken) {
        R->Times = Timed->SampleT.Shared();
    } else {
        R->Times = std::make_shared<const std::vector<double>>(Timed->SampleT.begin(),
                                                               Timed->SampleT.end());
    }
    // Runs only after the time column has been picked up. The counts are cleared with the buffers,
    // since a count left behind would send readers such as ResultRows past the end of an empty
    // buffer. The const_cast is allowed because a taken circuit was passed in as non-const.
    if (Taken)
        for (const TElement* E : Flat) {
            auto* W = const_cast<TElement*>(E);
            W->SampleCount = 0;
            W->SampleCapacity = 0;
            W->SampleT = TTimeColumn();
            W->SampleV = {};
            W->SampleI = {};
        }

    std::vector<std::string> Names;
    Blocks.GetElementNames(Names);
    R->Rows.reserve(2 * Names.size());
    for (const std::string& Name : Names) {
        const TElement* E = Blocks.FindElement(Name);
        if (!E) throw std::runtime_error("Element " + Name + " not found");
        // Looks the element up by address, which works as long as FindElement returns one of the
        // elements collected above.
        const auto Index =
            static_cast<int32_t>(std::find(Flat.begin(), Flat.end(), E) - Flat.begin());
        const TResultElement& Out = R->Elements[static_cast<size_t>(Index)];
        const size_t First = R->Rows.size();
        AddRows(R->Rows, Name, Out.Kind, Out.V.data(), Out.I.data(), Out.Samples(), WithStatistics);
        // Rows refer to their element by index, so they do not depend on the circuit after the
        // result is built.
        for (size_t i = First; i < R->Rows.size(); ++i)
            R->Rows[i].Index = Index;
    }
    SortRows(R->Rows);
    return R;
}

} // namespace

// With Take the samples move into the result without being copied and the circuit is left with
// none, so its own rows must be made before this call. Otherwise the circuit keeps its samples.
std::shared_ptr<const TRunResult> MakeRunResult(TBlocks& Blocks, bool Take, bool WithStatistics) {
    return BuildRunResult(Blocks, Take ? &Blocks : nullptr, WithStatistics);
}

// For a circuit that must stay as it is: the samples are duplicated, which costs memory in
// proportion to the run's length.
std::shared_ptr<const TRunResult> CopyRunResult(const TBlocks& Blocks, bool WithStatistics) {
    return BuildRunResult(Blocks, nullptr, WithStatistics);
}

// The span is a view into the result and is valid only as long as the result lives.
std::span<const double> TRunResult::SampleTimes() const {
    if (!Times) return {};
    return {Times->data(), Times->size()};
}

// Returns null for an unknown key. The pointer leads into Rows, so it too lasts only as long as
// the result.
const TResultRow* TRunResult::Row(const TResultKey& Key) const {
    for (const TResultRow& R : Rows)
        if (R.Key == Key) return &R;
    return nullptr;
}

// Searches the rows, not the elements; either of an element's two rows will do, since both carry
// the same index.
const TResultElement* TRunResult::Element(std::string_view Name) const {
    for (const TResultRow& R : Rows)
        if (R.Key.Element == Name && R.Index >= 0) return &Elements[static_cast<size_t>(R.Index)];
    return nullptr;
}

// A row with no index, or one past the element list, gives an empty span, so callers can loop over
// the outcome without a check.
std::span<const double> TRunResult::Values(const TResultRow& Row) const {
    if (Row.Index < 0 || static_cast<size_t>(Row.Index) >= Elements.size()) return {};
    const TResultElement& E = Elements[static_cast<size_t>(Row.Index)];
    return Row.Current ? std::span<const double>(E.I) : std::span<const double>(E.V);
}

std::span<const double> TRunResult::Values(const TResultKey& Key) const {
    const TResultRow* R = Row(Key);
    return R ? Values(*R) : std::span<const double>();
}

// Step is given in seconds and shown in microseconds: 0.00002 prints as 20.000uS. The buffer
// bounds the text, and a longer one would be cut.
std::string RunProgressText(double Time, double Step, double Percent) {
    char Buf[128];
    std::snprintf(Buf, sizeof Buf, "Time=%5.3f, Step=%5.3fuS, %3.0f%% done", Time, Step * 1000000,
                  Percent);
    return Buf;
}

namespace {

const char* RowUnit(const TResultRow& Row) {
    return Row.Current ? "A" : "V";
}

// A header cell with its unit when the units stand in the header.
void AppendHeaderCell(std::string& Out, const std::string& Name, const char* Unit,
                      TCsvUnits Units) {
    // A figure with an empty unit keeps its bare name, so no empty brackets appear.
    AppendCsvField(Out, Units == TCsvUnits::InHeader && *Unit ? Name + " [" + Unit + "]" : Name);
}

} // namespace

// The Unit column gives each row's V or A, which the header cannot do for figures such as Min that
// are shared by both kinds of row. It is left out only when no units are wanted.
void AppendStatisticsCsv(std::string& Out, const std::vector<TResultRow>& Rows, TCsvUnits Units) {
    Out += "Result";
    if (Units != TCsvUnits::None) Out += ",Unit";
    for (const TFigure F : CsvFigures) {
        Out += ',';
        AppendHeaderCell(Out, FigureInfo(F).Name, FigureInfo(F).Unit, Units);
    }
    Out += '\n';
    // This comma and the one before the first figure leave the Result and Unit cells empty, so
    // each unit stands under its figure.
    if (Units == TCsvUnits::Row) {
        // The unit of the figures that have one of their own; the others are the row's.
        Out += ',';
        for (const TFigure F : CsvFigures)
            Out += std::string(",") + FigureInfo(F).Unit;
        Out += '\n';
    }
    for (const TResultRow& R : Rows) {
        AppendCsvField(Out, R.Caption);
        if (Units != TCsvUnits::None) Out += std::string(",") + RowUnit(R);
        for (const TFigure F : CsvFigures) {
            Out += ',';
            // The sample count is written as a whole number. A figure the row lacks writes nothing
            // after its comma, which keeps the later columns in place.
            if (F == TFigure::Samples)
                Out += std::to_string(R.Samples);
            else if (HasFigure(R, F))
                AppendDigits(Out, FigureValue(R, F));
        }
        Out += '\n';
    }
}

namespace {

// Every trace is drawn from the run's one time column; a trace that has no sample at a line
// leaves its cell empty.
template <class TTimeAt, class TCount, class TValue>
void AppendTraceLines(std::string& Out, const std::vector<TResultRow>& Rows, TCsvUnits Units,
                      TTimeAt TimeAt, TCount CountOf, TValue ValueOf) {
    AppendHeaderCell(Out, "Time", "s", Units);
    int32_t Lines = 0;
    for (const TResultRow& R : Rows) {
        Out += ',';
        AppendHeaderCell(Out, R.Caption, RowUnit(R), Units);
        // The table is as long as the longest trace.
        Lines = std::max(Lines, CountOf(R));
    }
    Out += '\n';
    if (Units == TCsvUnits::Row) {
        Out += 's';
        for (const TResultRow& R : Rows)
            Out += std::string(",") + RowUnit(R);
        Out += '\n';
    }
    // With traces of 3 and 5 samples there are five lines; the last two take their time from the
    // second trace and leave the first one's cell empty.
    for (int32_t i = 0; i < Lines; ++i) {
        // Every element records at the same instants; the first one holding the sample gives it.
        for (const TResultRow& R : Rows)
            if (i < CountOf(R)) {
                AppendDigits(Out, TimeAt(R, i));
                break;
            }
        for (const TResultRow& R : Rows) {
            Out += ',';
            if (i < CountOf(R)) AppendDigits(Out, ValueOf(R, i));
        }
        Out += '\n';
    }
}

} // namespace

// For rows from ResultRows, whose Element pointer must still be valid. Rows of a run result belong
// to the overload below, which goes by index.
void AppendTracesCsv(std::string& Out, const std::vector<TResultRow>& Rows, TCsvUnits Units) {
    AppendTraceLines(
        Out, Rows, Units, [](const TResultRow& R, int32_t i) { return R.Element->SampleT[i]; },
        [](const TResultRow& R) { return R.Element->SampleCount; },
        [](const TResultRow& R, int32_t i) {
            return R.Current ? R.Element->SampleI[i] : R.Element->SampleV[i];
        });
}

void AppendTracesCsv(std::string& Out, const TRunResult& Result, TCsvUnits Units) {
    const std::span<const double> T = Result.SampleTimes();
    AppendTraceLines(
        Out, Result.Rows, Units,
        [&](const TResultRow&, int32_t i) { return T[static_cast<size_t>(i)]; },
        [&](const TResultRow& R) {
            // Limited by the time column as well, so the time lookup never reads past its end.
            return std::min(static_cast<int32_t>(Result.Values(R).size()),
                            static_cast<int32_t>(T.size()));
        },
        [&](const TResultRow& R, int32_t i) { return Result.Values(R)[static_cast<size_t>(i)]; });
}

// Puts both tables into one file with a blank line between them, in the default unit layout.
void SaveRunResultsCsv(const std::filesystem::path& Path, const TRunResult& Result) {
    std::string Out;
    AppendStatisticsCsv(Out, Result.Rows);
    Out += '\n';
    AppendTracesCsv(Out, Result);
    SaveFileSafely(Path, Out);
}

std::vector<std::filesystem::path> SaveRunTablesCsv(const std::filesystem::path& Path,
                                                    const TRunResult& Result, TCsvTables Tables,
                                                    TCsvUnits Units) {
    std::filesystem::path Statistics = Path, Traces = Path;
    // Two tables need two names: "out/run1.csv" becomes out/run1-statistics.csv and
    // out/run1-traces.csv. A single table goes to the given path unchanged.
    if (Tables == TCsvTables::Both) {
        const std::string Stem = Path.stem().string();
        Statistics = Path.parent_path() / (Stem + "-statistics.csv");
        Traces = Path.parent_path() / (Stem + "-traces.csv");
    }
    std::vector<std::filesystem::path> Written;
    if (Tables != TCsvTables::Traces) {
        std::string Out;
        AppendStatisticsCsv(Out, Result.Rows, Units);
        SaveFileSafely(Statistics, Out);
        Written.push_back(Statistics);
    }
    if (Tables != TCsvTables::Statistics) {
        std::string Out;
        AppendTracesCsv(Out, Result, Units);
        SaveFileSafely(Traces, Out);
        Written.push_back(Traces);
    }
    // Lists the files really written, statistics before traces, so the caller can name them
    // without repeating the naming rule.
    return Written;
}

void SaveRunTracesCsv(const std::filesystem::path& Path, const TRunResult& Result) {
    std::string Out;
    AppendTracesCsv(Out, Result);
    SaveFileSafely(Path, Out);
}

// The same layout as SaveRunResultsCsv, but from live rows. If MakeRunResult has taken the samples
// in the meantime, the statistics are still in the rows but the trace table has no lines left.
void SaveResultsCsv(const std::filesystem::path& Path, const std::vector<TResultRow>& Rows) {
    std::string Out;
    AppendStatisticsCsv(Out, Rows);
    Out += '\n';
    AppendTracesCsv(Out, Rows);
    SaveFileSafely(Path, Out);
}

// Reads the samples from the circuit at the time of the call, so it must come before they are
// taken or replaced.
void SaveTracesCsv(const std::filesystem::path& Path, const std::vector<TResultRow>& Rows) {
    std::string Out;
    AppendTracesCsv(Out, Rows);
    SaveFileSafely(Path, Out);
}
