// The lower panel of the main window: the results table and the chart side by side, filled
// from a run's result; the CSV export of the results.
#pragma once

#include "uResultsChart.h"
#include "uResultsTable.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCustomPlot;
class QSplitter;
class QTabWidget;
class TSpectrumPanel;
class TSummaryPanel;
class TBlocks;
class TDesignerOptions;
class TRunResult;

// How a run ended. Only a completed run has figures to show.
enum class TRunOutcome { Completed, Cancelled, Failed };

class TResultsPanel : public QWidget {
    Q_OBJECT
public:
    // Follows the dual-axis option and keeps the table width options up to date.
    TResultsPanel(TBlocks& Chain, TDesignerOptions& Opts, QWidget* Parent = nullptr);

    TResultsTable* lvwCheckMarks = nullptr;
    QSplitter* Splitter1 = nullptr;
    TResultsChart* pnlChart = nullptr;
    // The chart component itself (pnlChart->Chart1).
    QCustomPlot* Chart1 = nullptr;
    // The chart, the spectrum of a ticked result and the design summary, as tabs.
    QTabWidget* tabResults = nullptr;
    TSpectrumPanel* pnlSpectrum = nullptr;
    TSummaryPanel* pnlSummary = nullptr;

    // The stored table width until the user chooses one (the settings store's default).
    static constexpr int DefaultTableWidth = 100;
    // The window is closing: no trace is rebuilt any more.
    bool Closing = false;

    // Captions of the ticked rows, sorted (remembered across a run).
    QStringList TickedCaptions() const { return lvwCheckMarks->TickedCaptions(); }
    // Shows a run's result: a row per result, keeping the ticks. A run that did not complete
    // shows its rows without figures: no statistics, no traces, and neither the summary nor
    // the spectrum. The result stays shown, and its rows can be ticked, until the next one.
    void ShowResults(std::shared_ptr<const TRunResult> Run, const QStringList& Ticked,
                     TRunOutcome Outcome = TRunOutcome::Completed);
    // The same for a copy of the chain's last run.
    void RebuildResults(const QStringList& Ticked, TRunOutcome Outcome = TRunOutcome::Completed);
    // The result shown; never null.
    const std::shared_ptr<const TRunResult>& Shown() const { return Result; }
    // How the run the rows come from ended.
    TRunOutcome Outcome() const { return LastOutcome; }
    // The shown results are current and come from a completed run.
    bool HasFigures() const { return Valid && LastOutcome == TRunOutcome::Completed; }
    // Greys the table and the chart while results are stale.
    void InvalidateResults();
    bool ResultsValid() const { return Valid; }
    // A run goes on: the last results stay shown and usable, since the run records into a
    // result of its own.
    void SetRunning(bool Running);

    // Fills a row's statistics and plots or removes its trace, from the result shown.
    void SetPlot(int Index, const TResultKey& Key, bool Ticked);
    void RefreshPlots();
    void ClearPlots();
    void AutoSizeTable();

    // A sweep's traces over the chart. Stale traces leave the chart first: the overlay is
    // shown as current results are, and a design change veils it again.
    void ShowSweepOverlay(QVector<TOverlayTrace> Traces);

    // Writes the statistics and every recorded trace as CSV; raises on failure, and when the
    // run did not complete.
    void ExportResults(const QString& FileName) const;

    // The user dragged the splitter to a new table width (already stored in the options).
    std::function<void(int Width)> OnSplitterMoved;
    // The user moved the focus into the table.
    std::function<void()> OnTableFocus;

private:
    TBlocks& Blocks;
    TDesignerOptions& Options;
    std::shared_ptr<const TRunResult> Result;
    bool Valid = false;
    TRunOutcome LastOutcome = TRunOutcome::Completed;
    void ApplyDualAxis(bool On);
    void ApplyTableWidth(int Width);
    // The row's Power cell: the power of a current row, the VA of a transformer's voltage row.
    void ShowPower(int Index, const TResultRow& Row);
};
