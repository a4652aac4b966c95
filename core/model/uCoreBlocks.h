// The circuit: the chain of blocks from the source to the load, its selection, its edits and
// the legality rules, the run settings and the simulation driver.
#pragma once

#include "uCoreBlock.h"
#include "uRemembered.h"
#include "uRunContext.h"
#include "uRunSettings.h"
#include "uSettle.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Boundaries between neighbours; a chain holds one block more than this.
constexpr int MaxBoundaries = 20;
constexpr int MaxBlocks = MaxBoundaries + 1;

class TBlockSource;
class TBlockSourceVD;

// The block classes whose step operations the driver calls by name.
enum class TRunKind : uint8_t { Other, FilterC, FilterRC, FilterLC, FilterT, LoadR, LoadI };

// A run stops as unstable once a capacitor or load voltage passes this many times what the
// transformer can charge it to. A lossless choke input can reach twice that at switch-on, and a
// resonant ladder more, so only voltages no supply could give are refused.
inline constexpr double VoltageStopMargin = 3;
// How much more energy than it was given a run's chain may show before the driver calls the
// run unstable. The explicit update's stored energy runs ahead of what flowed in by half a
// step's change over the voltage at each step, about 1 % on a sound supply charged from zero
// at the largest steps; five times that is made by the numbers alone.
inline constexpr double EnergyStopMargin = 1.05;

// What an accepted edit changed, as the history names it ("Delete RC Filter Section",
// "Edit C1"). Edit commands return it, and the chain's one notification of the edit carries it.
struct TChainEdit {
    std::string Name;
    bool operator==(const TChainEdit&) const = default;
};

class TBlocks {
public:
    TBlocks() = default;
    TBlocks(const TBlocks&) = delete;
    TBlocks& operator=(const TBlocks&) = delete;
    ~TBlocks();

    double Time = 0;
    bool Dark = false;
    bool Loading = false;
    // Fired once per change of the chain: with the edit for an accepted edit, with null for a
    // change that is no edit (a design read, an undo applied).
    std::function<void(TBlocks*, const TChainEdit*)> OnChange;
    std::function<void(TBlocks*)> OnRedraw;
    // Time, Step, Percent; true asks to cancel.
    std::function<bool(double Time, double Step, double Percent)> OnProgress;
    // The context menu's "Sweep..." on an element; the designer opens its sweep dialog.
    std::function<void(const TElement&)> OnSweep;
    double ReportInterval = 0.0001;
    double ReportDelay = 0;
    double EndTime = 0.25;
    // What the runs of this chain read and write; the blocks reach it through their Context.
    TRunContext Context;
    // Values new blocks start from, kept for the program run.
    TRemembered Remembered;
    TSelectable* Selected = nullptr;
    std::array<double, MaxBoundaries> InterfaceCurrent{};

    // List maintenance.
    int Count() const { return static_cast<int>(Items.size()); }
    TBlock* Block(int Index) const { return Items.at(Index).get(); }
    int IndexOf(const TSelectable* Item) const;
    void Add(std::unique_ptr<TBlock> Block);
    void Insert(int Index, std::unique_ptr<TBlock> Block);
    void Delete(int Index);
    void Clear();
    void Link();
    void RenumberElements();
    // Renumbers the elements and tells the listener; Edit names the edit that made the change.
    void NotifyChange(const TChainEdit* Edit = nullptr);
    // Copies the values of the source, the load and a selected filter into Remembered.
    void RememberValues();
    void Redraw();
    void SetDark(bool Value);
    void DrawAll(TCanvas& Canvas);
    int32_t TotalWidth() const;

    // Selection (schematic coordinates).
    void SelectAt(int X, int Y);
    // Makes Item, a block or an element of the chain, the only selected object.
    void Select(TSelectable* Item);
    void DeselectAll();

    // Edit commands of the context menus and keys. Each returns the accepted edit, after the
    // one notification that carries it, or nothing when the edit was cancelled, refused or
    // changed nothing.
    std::optional<TChainEdit> EditSelected();
    std::optional<TChainEdit> PerformChange();
    std::optional<TChainEdit> PerformInsert();
    std::optional<TChainEdit> PerformDelete();
    std::optional<TChainEdit> RunCommand(TMenuCommand Command);

    // Legality: 0 source, 1 filter, 2 current tap, 3 load.
    static int GetClassType(const TBlock* Block);
    static bool IsLegalPair(int Left, int Right);
    static bool IsLegalChain(const std::vector<TBlock*>& List);
    // Why a chain read from a file breaks the editor's rules, or empty when it keeps them: a
    // source anywhere but first, a load anywhere but last, or a chain IsLegalChain refuses.
    // With Complete, a chain that does not start with a source and end with a load is refused
    // too; without, such a chain is left for the driver to refuse.
    static std::string ChainFault(const std::vector<TBlock*>& List, bool Complete);
    // The caption a block's picture shows ("RC Filter Section", "Fullwave (SS)").
    static std::string BlockCaption(const TBlock* Block);
    // True when a value that the simulation divides by is zero or negative: a capacitance,
    // an inductance, a load resistance, a doubler's charging resistance or the resistance of
    // the current path between two neighbours. Such a chain can only give NaN.
    static bool HasZeroDivisor(const std::vector<TBlock*>& List);

    // Lookups and results.
    // The first rectifier element whose name the library lacks, or null.
    const TElement* MissingRectifier() const;
    TElement* FindElement(const std::string& Name) const;
    void GetElementNames(std::vector<std::string>& List) const;
    void GetCurrentStats(const std::string& Name, TSeriesSink* Series, double& Min, double& Max,
                         double& Diff, double& Mean, double& RMS) const;
    void GetVoltageStats(const std::string& Name, TSeriesSink* Series, double& Min, double& Max,
                         double& Diff, double& Mean, double& RMS) const;

    void SetReportInterval(double Value) { ReportInterval = Value; }
    void SetEndTime(double Value) { EndTime = Value; }
    void SetReportDelay(double Value) { ReportDelay = Value; }

    // The built-in default circuit: full-wave SS source, 4700 uF, 0.1 A constant current.
    void MakeDefault();

    // The driver. Refuses a step that is not a finite positive number and a source whose
    // rectifier the library lacks.
    void Simulate(double Step);
    // A run as the settings describe it: report interval, delay, end time, the context's
    // values, then Simulate(Settings.Step).
    void Simulate(const TRunSettings& Settings);
    double CalcInterfaceCurrent(TBlock* Left, TBlock* Right);
    // Blocks in the run table; it is filled by Simulate and emptied when the run ends.
    int RunBlockCount() const { return RunCount; }
    bool Cancelled = false;
    int32_t StepCounter = 0;
    double LastReportTime = 0;
    // Calls of Simulate1 in the last run, at every level of subdivision.
    int64_t TotalSteps = 0;
    // How the last run's wait for the supply to settle ended; Asked is false for a run given
    // its delay.
    TSettleOutcome SettleOutcome() const;
    // What the last run until settled saw of the load, period by period.
    const TSettleWatch& SettleWatch() const { return Settle; }

private:
    // One step of the running chain; only Simulate may call it, with the run table filled.
    void Simulate1(double Step);
    // Until settled: the watcher, the latest its window may open and the window's length,
    // taken from the settings by Simulate(Settings) for the next Simulate(Step) only.
    TSettleWatch Settle;
    double SettleMax = 0;
    double SettleLengthMs = 0;
    bool SettlePending = false;
    bool SettleAsked = false;
    // The supply settled: the window opens at Delay, as it would with that delay by hand.
    void OpenWindowAt(double Delay);
    // Asks every block that can refuse Step whether it accepts it.
    bool LimitingAccept(double Step);
    // The chain as the step loop sees it, taken once per run by Simulate: plain block
    // pointers and, for a source whose resistance follows its rectifier's current, the
    // source and the share of the driving voltage one rectifier sees (a half in a bridge).
    struct TRunBlock {
        TBlock* Block = nullptr;
        TBlockSource* Estimating = nullptr;
        double RectScale = 1;
        // The block's class where it is exactly one of these, so its small operations are
        // called by name and inlined; Other (any other class, or one derived from these) is
        // asked through the vtable.
        TRunKind Kind = TRunKind::Other;
    };
    std::array<TRunBlock, MaxBlocks> Run{};
    int RunCount = 0;
    // The run table's current taps between its ends, right to left: the blocks of the step's
    // tap pass.
    std::array<int, MaxBlocks> Taps{};
    int TapCount = 0;
    // The run table's sinks (taps and a current load), right to left, and where each keeps
    // whether it holds its node at zero.
    std::array<int, MaxBlocks> Sinks{};
    std::array<const TSinkHold*, MaxBlocks> SinkHolds{};
    int SinkCount = 0;
    // Gives each held sink, and the block left of it, the current that holds the node at zero
    // from that block's state at the start of the step.
    void HoldSinkNodes(double Step) noexcept;
    static TRunBlock RunBlockOf(TBlock* Block);
    static double InterfaceCurrentOf(TBlock* Left, TBlock* Right, const TRunBlock& LeftRun,
                                     double Leak, double& PathResistance);
    // The run table's blocks whose CalcDeltas can refuse a step, in chain order.
    std::array<int, MaxBlocks> Limiting{};
    int LimitingCount = 0;
    // Per boundary, the path resistance when it stays the same over the run, else NaN.
    std::array<double, MaxBoundaries> FixedPathResistance{};
    // Per boundary with a fixed path resistance, where both blocks keep their EMF as one of
    // their values: where those are, and whether the right one enters negated. Left is null
    // where the EMFs are asked for.
    struct TEMFValues {
        const double* Left = nullptr;
        const double* Right = nullptr;
        bool Negated = false;
    };
    std::array<TEMFValues, MaxBoundaries> EMFValues{};
    // The load borrows its left neighbour's output voltage, and that neighbour's ESR carries
    // the current fed into its node too: the last boundary is taken after the one before it.
    bool BorrowedFeed = false;
    // Raises "Simulation became unstable at time ..." when any block's state is not finite.
    void CheckFinite() const;
    [[noreturn]] void Unstable() const;
    // Raises the same when a capacitor or load voltage is beyond what the source can give.
    void CheckVoltages() const;
    // The energy the source's output has given the chain since switch-on, and what the
    // filters' resistances, the load and the taps have taken (a sink at a negative voltage
    // gives, and that counts as given), summed on a grid of the report interval, as the
    // samples are: each point's power over the Span since the one before.
    double EnergyGiven = 0, EnergyTaken = 0, EnergyAt = 0, EnergyDue = 0;
    void AccountEnergy(double Span) noexcept;
    // Raises the same when the chain holds and has passed on more energy than it was given
    // over the run: a passive chain dissipates the rest, so more is made by the numbers
    // alone. Asked at the end, where a step's own small error is spread over the run.
    void CheckEnergy() const;
    std::array<double, MaxBoundaries> PathResistance{};
    // The largest capacitor or load voltage a run may show before the driver
    // calls it unstable; set by Simulate from the source.
    double VoltageLimit = INFINITY;
    // Per block, the most either side's node may reach, either way: what its capacitors can
    // be charged to, twice that for each choke up to the node; the VoltageLimit where no
    // capacitor holds the node (a rectifier's output, which a choke's kick may drive through
    // the rectifier's leak).
    std::array<double, MaxBlocks> InputLimit{}, OutputLimit{};
    // The source when it is a doubler, whose capacitors the same limit holds for.
    const TBlockSourceVD* Doubler = nullptr;

    std::vector<TBlock*> ListCopy() const;
    // A block joins the chain: a source starts the remembered source values.
    void Joined(const TBlock* Block);
    void ShowIllegal(const std::string& Text);
    // The accepted edit: renumbers, remembers, notifies once and hands the edit back.
    std::optional<TChainEdit> Accepted(std::string Name);
    std::vector<std::unique_ptr<TBlock>> Items;
};
