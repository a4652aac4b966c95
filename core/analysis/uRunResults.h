// The results of a run as every front end shows them: one row per element voltage and current,
// in natural order, with its statistics; the result object a run hands back; the figures the
// rows carry; the progress line; and the CSV files.
#pragma once

#include "uCoreElement.h"
#include "uSettle.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TBlocks;

// Which result a row, a table item, a trace or a spectrum shows: an element's voltage or
// current. Whoever holds one reads the element from it, never from the caption on screen.
struct TResultKey {
    std::string Element; // "C1"; empty for no result
    bool Current = false;
    // "V(C1)", "I(D1)"; empty for no result.
    std::string Caption() const;
    bool operator==(const TResultKey&) const = default;
};

// A result named by the user, "V(C1)" or "I(D1)": the key, or nothing when the text does not
// have that shape. Whether the element exists is the caller's question.
std::optional<TResultKey> ParseResultName(std::string_view Text);

struct TResultRow {
    std::string Caption; // "V(C1)", "I(D1)"
    TResultKey Key;
    // The element in the chain the rows were taken from; null in a run's result, which
    // outlives its chain and names the element by Index instead.
    const TElement* Element = nullptr;
    int32_t Index = -1; // the element's place in TRunResult::Elements
    bool Current = false;
    double Min = 0, Max = 0, Diff = 0, Mean = 0, RMS = 0;
    int32_t Samples = 0;
    // The element's mean power, mean of v*i, is carried by its current row only, so a column
    // of powers adds up to the circuit's losses once.
    bool HasPower = false;
    double Power = 0;
    // The transformer's volt-amperes (Vrms x Irms of its trace), carried by its voltage row.
    bool HasVA = false;
    double VA = 0;
};

// The figures of a result row. Each is described once here; the results table, the CSV
// files, the JSON and the sweep list the ones they show from this table.
enum class TFigure : uint8_t { Min, Max, Diff, Mean, RMS, Samples, Power, VA };
struct TFigureInfo {
    TFigure Figure;
    const char* Name;    // "Min": the column header
    const char* JsonKey; // "min"
    const char* Unit;    // "" for the unit of the trace itself (V or A)
    // Only some rows carry it: the mean power on current rows, the transformer's VA on its
    // voltage row.
    bool Optional;
    // A row without it leaves the key out of its JSON instead of giving null.
    bool JsonOmitted;
};
inline constexpr std::array<TFigureInfo, 8> FigureTable{{
    {TFigure::Min, "Min", "min", "", false, false},
    {TFigure::Max, "Max", "max", "", false, false},
    {TFigure::Diff, "Diff", "diff", "", false, false},
    {TFigure::Mean, "Mean", "mean", "", false, false},
    {TFigure::RMS, "RMS", "rms", "", false, false},
    {TFigure::Samples, "Samples", "samples", "", false, false},
    {TFigure::Power, "Power", "power", "W", true, false},
    {TFigure::VA, "VA", "va", "VA", true, true},
}};
const TFigureInfo& FigureInfo(TFigure Figure);
// The statistics every trace has, in the order every output lists them.
inline constexpr std::array<TFigure, 5> TraceFigures{TFigure::Min, TFigure::Max, TFigure::Diff,
                                                     TFigure::Mean, TFigure::RMS};
// The figures of the statistics CSV after the caption; of the sweep's table and chart. The
// results table shows the sweep's, its Power column holding a VA figure where a row has one.
inline constexpr std::array<TFigure, 8> CsvFigures{TFigure::Min,   TFigure::Max, TFigure::Diff,
                                                   TFigure::Mean,  TFigure::RMS, TFigure::Samples,
                                                   TFigure::Power, TFigure::VA};
inline constexpr std::array<TFigure, 6> SweepFigures{TFigure::Min,  TFigure::Max, TFigure::Diff,
                                                     TFigure::Mean, TFigure::RMS, TFigure::Power};
inline constexpr std::array<TFigure, 8> JsonFigures{TFigure::Min,   TFigure::Max, TFigure::Diff,
                                                    TFigure::Mean,  TFigure::RMS, TFigure::Samples,
                                                    TFigure::Power, TFigure::VA};
// Whether a row carries a figure, and its value (NaN where it carries none).
bool HasFigure(const TResultRow& Row, TFigure Figure);
double FigureValue(const TResultRow& Row, TFigure Figure);

// One element as its run saw it: what the summary needs of it besides its traces.
struct TResultElement {
    std::string Name;
    TElementKind Kind = TElementKind::ekTransformer;
    bool IsLoad = false; // the load block's element
    double Value1 = 0, Value4 = 0;
    // A rectifier's ratings (0 where it has none).
    double Ipkr = 0, Ipks = 0, Vpiv = 0;
    std::vector<double> V, I;
    int32_t Samples() const { return static_cast<int32_t>(V.size()); }
};

// What a run hands back: the time column once, every element's traces, and the rows with
// their statistics, in natural order. It holds no pointer into the chain it came from, so
// it outlives that chain and is never changed once made; front ends share it.
class TRunResult {
public:
    std::shared_ptr<const std::vector<double>> Times;
    std::vector<TResultElement> Elements; // in chain order
    std::vector<TResultRow> Rows;         // natural order of the captions
    // The run's settings.
    double MainsFrequency = 50;
    double ReportInterval = 0;
    double ReportDelay = 0;
    double EndTime = 0;
    bool SoftStart = false;
    bool AllowWarnings = true;
    double LeakResistance = 0;
    // How far it went.
    double Time = 0;
    int64_t Steps = 0;
    bool Cancelled = false;
    // Where a run until settled opened its window, or that it was not asked to.
    TSettleOutcome Settle;

    // The sample instants, the first Count of which a trace of Count samples has.
    std::span<const double> SampleTimes() const;
    const TResultRow* Row(const TResultKey& Key) const;
    const TResultElement* Element(std::string_view Name) const;
    // A row's samples; empty for a row that is not of this result.
    std::span<const double> Values(const TResultRow& Row) const;
    std::span<const double> Values(const TResultKey& Key) const;
};

// The result of the chain's last run. Take moves the traces out of the chain, which keeps
// its design but no traces; otherwise they are copied. WithStatistics fills the statistics.
std::shared_ptr<const TRunResult> MakeRunResult(TBlocks& Blocks, bool Take,
                                                bool WithStatistics = true);
std::shared_ptr<const TRunResult> CopyRunResult(const TBlocks& Blocks, bool WithStatistics = true);

// Runs of digits compare by their number, everything else byte by byte: I(C2) before I(C10).
bool NaturalLess(std::string_view A, std::string_view B);

// The rows of every element of the chain, sorted; WithStatistics fills the statistics too.
std::vector<TResultRow> ResultRows(const TBlocks& Blocks, bool WithStatistics = true);

// "Time=0.250, Step=20.833uS, 25% done"; the point is the C locale's.
std::string RunProgressText(double Time, double Step, double Percent);

// Where a CSV table gives its units: nowhere, in the header ("V(C1) [V]") or in a row of
// their own below it.
enum class TCsvUnits { None, InHeader, Row };

// "Result,Min,Max,Diff,Mean,RMS,Samples,Power,VA" and a line per row, every number in its
// shortest round-trip text and whatever the locale; a row carrying no power or VA leaves that
// cell empty. Power and VA come last so that scripts reading the older columns by position keep
// working. With units, a "Unit" column after "Result" gives each row's unit (V or A), and
// Power and VA give theirs in the header ("Power [W]") or the units row.
void AppendStatisticsCsv(std::string& Out, const std::vector<TResultRow>& Rows,
                         TCsvUnits Units = TCsvUnits::None);
// "Time" and a column per row, then a line per sample; with units "Time [s]", "V(C1) [V]" or
// a units row "s,V,A".
void AppendTracesCsv(std::string& Out, const std::vector<TResultRow>& Rows,
                     TCsvUnits Units = TCsvUnits::None);
void AppendTracesCsv(std::string& Out, const TRunResult& Result, TCsvUnits Units = TCsvUnits::None);

// The whole results file (statistics, an empty line, the traces) and the traces alone, both
// through the safe save: raise "Unable to save <path>: <reason>" and keep an older file.
void SaveResultsCsv(const std::filesystem::path& Path, const std::vector<TResultRow>& Rows);
void SaveTracesCsv(const std::filesystem::path& Path, const std::vector<TResultRow>& Rows);
void SaveRunResultsCsv(const std::filesystem::path& Path, const TRunResult& Result);

// One table per file, as spreadsheets and dataframes read CSV: the statistics or the traces at
// Path, or both beside it as "<stem>-statistics.csv" and "<stem>-traces.csv". Returns the
// files written; raises as the safe save does.
enum class TCsvTables { Statistics, Traces, Both };
std::vector<std::filesystem::path> SaveRunTablesCsv(const std::filesystem::path& Path,
                                                    const TRunResult& Result, TCsvTables Tables,
                                                    TCsvUnits Units);
void SaveRunTracesCsv(const std::filesystem::path& Path, const TRunResult& Result);
