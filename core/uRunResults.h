// The results of a run as every front end shows them: one row per element voltage and current,
// in natural order, with its statistics; the progress line; and the CSV files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TBlocks;
class TElement;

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
    const TElement* Element = nullptr;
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

// Runs of digits compare by their number, everything else byte by byte: I(C2) before I(C10).
bool NaturalLess(std::string_view A, std::string_view B);

// The rows of every element of the chain, sorted; WithStatistics fills the statistics too.
std::vector<TResultRow> ResultRows(const TBlocks& Blocks, bool WithStatistics = true);

// "Time=0.250, Step=20.833uS, 25% done"; the point is the C locale's.
std::string RunProgressText(double Time, double Step, double Percent);

// "Result,Min,Max,Diff,Mean,RMS,Samples,Power" and a line per row, every number with 17 digits
// and whatever the locale; a row carrying no power leaves its Power cell empty. Power comes
// last so that scripts reading the older columns by position keep working.
void AppendStatisticsCsv(std::string& Out, const std::vector<TResultRow>& Rows);
// "Time" and a column per row, then a line per sample.
void AppendTracesCsv(std::string& Out, const std::vector<TResultRow>& Rows);

// The whole results file (statistics, an empty line, the traces) and the traces alone, both
// through the safe save: raise "Unable to save <path>: <reason>" and keep an older file.
void SaveResultsCsv(const std::filesystem::path& Path, const std::vector<TResultRow>& Rows);
void SaveTracesCsv(const std::filesystem::path& Path, const std::vector<TResultRow>& Rows);
