// Rectifier definitions: the conduction law of one rectifier and the process-wide library.
// The .rect file reading and writing lives in rectifiers/ (uRectFile), so the core stays free
// of any XML code.
#pragma once

#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// The reverse leak a run uses unless told otherwise, ohm.
constexpr double DefaultLeakResistance = 1e6;

// Highest .rect version this program reads, and the one it writes.
constexpr int32_t RectFileVersion = 211;

// Date and time to the second, local time, as written in .rect files.
struct TRectDate {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool operator==(const TRectDate&) const = default;
    static TRectDate Now();
};

class TXMLRectEntry {
public:
    explicit TXMLRectEntry(std::string Name = "{undefined}");

    std::string FileName;
    std::string name;
    std::string description;
    int32_t version = RectFileVersion;
    TRectDate creationdate;
    std::string type = "SS";
    double vlaw = 20;
    double vfac = 9.353;
    double dres = 0.042;
    double vpiv = 1000;
    double ipks = 30;
    double ipkr = 6;

    // Voltage across the rectifier at current I (forward positive); a reverse current flows
    // through the run's leak resistance Leak.
    double RectV(double I, double Leak) const noexcept;
    // Forward current at a non-negative voltage; raises for a negative one.
    double LongRectI(double V) const;
    // Current at a voltage of either sign.
    double RectI(double V, double Leak) const noexcept;
    // RectI, and in Drop RectV of the result where the search has already evaluated it
    // (NAN where it has not), so the caller need not evaluate the law there again.
    double RectIWithDrop(double V, double Leak, double& Drop) const noexcept;
    // Voltage across the law part when E drives the rectifier through R; I receives the current.
    double SeriesRectI(double E, double R, double& I) const noexcept;

    // Reverse breakdown point, a negative voltage.
    double BreakdownVoltage() const noexcept { return -1.1 * vpiv; }
};

// A rectifier's law with the constants every evaluation would otherwise work out again:
// 1/vlaw, the breakdown voltage and the forward search's bound at twice the surge rating.
// A run takes it once from its entry.
class TRectLaw {
public:
    // A law of no rectifier: every value is NaN.
    TRectLaw() noexcept = default;
    explicit TRectLaw(const TXMLRectEntry& E) noexcept
        : vlaw(E.vlaw), vfac(E.vfac), dres(E.dres), InvVlaw(1 / E.vlaw),
          Breakdown(E.BreakdownVoltage()), SurgeBound(2 * E.ipks), InvVfac(1 / E.vfac),
          InvVlawError(PowEstimateError(InvVlaw)), VlawError(PowEstimateError(E.vlaw)) {}

    // TXMLRectEntry::RectV.
    double RectV(double I, double Leak) const noexcept {
        if (I == 0) return 0;
        if (I > 0) return I * dres + std::pow(I / vfac, InvVlaw);
        const double V = I * Leak;
        if (V < Breakdown) return Breakdown + (V - Breakdown) * 10 / Leak;
        return V;
    }
    // TXMLRectEntry::RectIWithDrop.
    double RectIWithDrop(double V, double Leak, double& Drop) const noexcept;
    // The forward search of TXMLRectEntry::LongRectI for V > 0; Drop receives RectV of the
    // result when the search evaluated it, else NAN.
    double ForwardRectI(double V, double& Drop) const noexcept;
    // The current through the rectifier in series with Resistance under V, I * Resistance +
    // RectV(I) = V, bisected until no double lies between the ends, and the end nearer the
    // root; Drop receives RectV of it.
    double SeriesCurrent(double V, double Resistance, double Leak, double& Drop) const noexcept;
    // TXMLRectEntry::SeriesRectI.
    double SeriesRectI(double E, double R, double& I) const noexcept;
    // Takes the powers of the fractions the forward search's first halvings reach, for a
    // law that serves many searches (a run's); the results stay the same, only found sooner.
    void PrepareSearches() noexcept;

    // X^K within a relative PowEstimateError(K) of what std::pow gives, for the searches'
    // comparisons: most of them are far from a tie and need no exact power. NaN where X is
    // not a positive normal double or the result would leave 2^-1000..2^1000.
    static double PowEstimate(double X, double K) noexcept;
    // The bound of PowEstimate's error against std::pow, relative, several times the error
    // the estimate can make.
    static double PowEstimateError(double K) noexcept { return std::fabs(K) * 0x1p-31 + 0x1p-36; }

private:
    double vlaw = NAN, vfac = NAN, dres = NAN;
    double InvVlaw = NAN, Breakdown = NAN, SurgeBound = NAN;
    // For the estimates only: a result never depends on them, only how soon it is found.
    double InvVfac = NAN, InvVlawError = NAN, VlawError = NAN;
    // The forward search halves [0, Hi]; the K-th point of halving level L (heap order, node
    // 2^L + K) is f = (2K + 1) / 2^(L + 1) of Hi, where the law's part is (Hi / vfac)^InvVlaw
    // times f^InvVlaw. PrepareSearches takes those powers, and the law's part at the surge
    // bound; before it, or where it found no finite power, PreparedLevels is 0.
    static constexpr int TreeLevels = 9;
    int PreparedLevels = 0;
    double SurgeLaw = NAN;
    double FractionLaw[1 << TreeLevels];

    // Whether Total(std::pow(I / vfac, InvVlaw)) > V for I > 0, where Total rises with the
    // law part, as RectV and the sums built on it do; Exact receives the power when the
    // estimate could not decide and it was taken, else NAN.
    template <class TTotal>
    bool LawAbove(double I, double V, TTotal Total, double& Exact) const noexcept;
};

class TXMLRectList {
public:
    void Clear() { Items.clear(); }
    void Add(std::unique_ptr<TXMLRectEntry> Entry) { Items.push_back(std::move(Entry)); }
    int Count() const { return static_cast<int>(Items.size()); }
    TXMLRectEntry* Entry(int Index) const { return Items.at(Index).get(); }

    // Name of the first entry of the given type, empty when there is none.
    std::string Default(const std::string& Type) const;
    std::string DefaultSS() const { return Default("SS"); }
    std::string DefaultVT() const { return Default("VT"); }
    // First entry of that name; raises "Rectifier <name> not found in TXMLRectList::RectObject()".
    TXMLRectEntry* RectObject(const std::string& Name) const;
    // First entry of that name, or null.
    TXMLRectEntry* Find(const std::string& Name) const;
    // Clears Names, then appends the names of all entries of the type, in list order.
    void GetNames(std::vector<std::string>& Names, const std::string& Type) const;

    // The folder the library was last loaded from; empty when it was filled by hand.
    std::string Folder;

private:
    std::vector<std::unique_ptr<TXMLRectEntry>> Items;
};

extern TXMLRectList XMLRectList;

// Why a design whose source names a rectifier the library lacks cannot run, naming the
// rectifier and the folder the library is read from.
std::string MissingRectifierText(const std::string& Name);
