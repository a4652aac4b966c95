// The lower panel of the main window: the results table and the chart side by side, filled
// from the chain after a run; the CSV export of the results.
#pragma once

#include "uResultsChart.h"
#include "uResultsTable.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

class QCustomPlot;
class QSplitter;
class QTabWidget;
class TSpectrumPanel;
class TSummaryPanel;
class TBlocks;
class TDesignerOptions;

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
    // Rebuilds every row from the chain's element names after a run, keeping the ticks. A run
    // that did not complete shows its rows without figures: no statistics, no traces, and
    // neither the summary nor the spectrum.
    void RebuildResults(const QStringList& Ticked, TRunOutcome Outcome = TRunOutcome::Completed);
    // How the run the rows come from ended.
    TRunOutcome Outcome() const { return LastOutcome; }
    // The shown results are current and come from a completed run.
    bool HasFigures() const { return Valid && LastOutcome == TRunOutcome::Completed; }
    // Greys the table and the chart while results are stale.
    void InvalidateResults();
    bool ResultsValid() const { return Valid; }
    // While a run writes the chain the table takes no ticks, so nothing reads the traces
    // being recorded; the chart keeps what it shows.
    void SetRunning(bool Running);

    // Fills a row's statistics and plots or removes its trace, from the chain.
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
    bool Valid = false;
    TRunOutcome LastOutcome = TRunOutcome::Completed;
    void ApplyDualAxis(bool On);
    void ApplyTableWidth(int Width);
    // The row's Power cell from the element's samples; RMS is the row's own trace RMS.
    void ShowPower(int Index, const std::string& Name, bool Current, double RMS);
};
