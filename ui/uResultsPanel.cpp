#include "uResultsPanel.h"

#include "uAnalysisPanels.h"
#include "uCoreBlocks.h"
#include "uCoreElement.h"
#include "uDesignerOptions.h"
#include "uMessages.h"
#include "uRunResults.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTabWidget>

#include <qcustomplot.h>

#include <algorithm>
#include <span>
#include <stdexcept>

namespace {

// A trace's points in the graph's own form, made once and handed over without a further copy.
QVector<QCPGraphData> GraphData(std::span<const double> Times, std::span<const double> Values) {
    const size_t N = std::min(Times.size(), Values.size());
    QVector<QCPGraphData> Data;
    Data.reserve(static_cast<qsizetype>(N));
    for (size_t i = 0; i < N; ++i)
        Data.append(QCPGraphData(Times[i], Values[i]));
    return Data;
}

// Changes to the chart while it lives are drawn once, when the outermost one ends.
struct TBatch {
    // The chart counts its batches, so RebuildResults can hold one open while ClearPlots and
    // RefreshPlots open their own inside it. The destructor keeps that count balanced on early
    // returns and exceptions.
    explicit TBatch(TResultsChart& AChart) : Chart(AChart) { Chart.BeginBatch(); }
    ~TBatch() { Chart.EndBatch(); }
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;
    TResultsChart& Chart;
};

// What the rows of a run that did not complete say instead of figures.
QString NoFiguresWord(TRunOutcome Outcome) {
    return Outcome == TRunOutcome::Failed ? "failed" : "cancelled";
}

QString NoFiguresText(TRunOutcome Outcome) {
    return QString(Outcome == TRunOutcome::Failed ? "The simulation failed"
                                                  : "The simulation was cancelled") +
           ": a run that did not complete has no figures. Simulate again to see them.";
}

} // namespace

TResultsPanel::TResultsPanel(TBlocks& Chain, TDesignerOptions& Opts, QWidget* Parent)
    : QWidget(Parent), Blocks(Chain), Options(Opts), Result(std::make_shared<const TRunResult>()) {
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(4);
    Splitter1->setChildrenCollapsible(false);
    Layout->addWidget(Splitter1);

    lvwCheckMarks = new TResultsTable(Splitter1);
    lvwCheckMarks->OnTick = [this](int Row, const TResultKey& Key, bool Ticked) {
        try {
            SetPlot(Row, Key, Ticked);
            // An unticked row gives its colour up; ticked again, it takes the next one.
            if (!Ticked) pnlChart->TraceColour.remove(QString::fromStdString(Key.Caption()));
            if (HasFigures()) pnlSpectrum->SetResults(lvwCheckMarks->TickedKeys());
        } catch (const std::exception& E) {
            MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                       TMsgButtons::OK, QString());
        }
    };
    lvwCheckMarks->OnUserFocus = [this] {
        if (OnTableFocus) OnTableFocus();
    };
    tabResults = new QTabWidget(Splitter1);
    tabResults->setObjectName("tabResults");
    tabResults->setDocumentMode(true);
    pnlChart = new TResultsChart(tabResults);
    Chart1 = pnlChart->Chart1;
    pnlSpectrum = new TSpectrumPanel(tabResults);
    pnlSummary = new TSummaryPanel(tabResults);
    tabResults->addTab(pnlChart, "Char&t");
    tabResults->addTab(pnlSpectrum, "S&pectrum");
    tabResults->addTab(pnlSummary, "Design s&ummary");

    Splitter1->addWidget(lvwCheckMarks);
    Splitter1->addWidget(tabResults);
    // The table keeps its width when the panel grows or shrinks; the chart takes the rest.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this](int, int) {
        const int W = Splitter1->sizes().value(0);
        Options.SetAutoTableWidth(false);
        Options.SetTableWidth(W);
        if (OnSplitterMoved) OnSplitterMoved(W);
    });
    connect(&Options, &TDesignerOptions::DualAxisChanged, this, &TResultsPanel::ApplyDualAxis);
    pnlChart->SetDualAxis(Options.DualAxis());
    InvalidateResults();
}

// ---- Results ----

void TResultsPanel::RebuildResults(const QStringList& Ticked, TRunOutcome Outcome) {
    ShowResults(CopyRunResult(Blocks), Ticked, Outcome);
}

void TResultsPanel::ShowResults(std::shared_ptr<const TRunResult> Run, const QStringList& Ticked,
                                TRunOutcome Outcome) {
    Result = Run ? std::move(Run) : std::make_shared<const TRunResult>();
    TBatch Batch(*pnlChart);
    // A run of its own replaces a sweep's overlay.
    pnlChart->ClearOverlay();
    LastOutcome = Outcome;
    const bool Complete = Outcome == TRunOutcome::Completed;
    pnlChart->SetNotice(
        Complete ? QString() : NoFiguresText(Outcome).replace(": ", ":\n").replace(". ", ".\n"));
    pnlChart->KeepColours(Ticked);
    std::vector<TResultKey> Keys;
    for (const TResultRow& Row : Result->Rows)
        Keys.push_back(Row.Key);
    lvwCheckMarks->SetRows(std::move(Keys), Ticked);
    lvwCheckMarks->setEnabled(true);
    ClearPlots();
    pnlChart->SetShownValid(true);
    Valid = true;
    RefreshPlots();
    AutoSizeTable();
    pnlSpectrum->SetRun(Result);
    if (Complete) {
        pnlSummary->Rebuild(*Result);
        pnlSpectrum->SetResults(lvwCheckMarks->TickedKeys());
    } else {
        pnlSummary->Invalidate();
        pnlSpectrum->Invalidate();
    }
}

void TResultsPanel::ShowSweepOverlay(QVector<TOverlayTrace> Traces) {
    TBatch Batch(*pnlChart);
    if (Traces.isEmpty()) {
        pnlChart->ClearOverlay();
        return;
    }
    if (!Valid) ClearPlots();
    pnlChart->SetNotice(QString());
    pnlChart->ShowOverlay(std::move(Traces));
    pnlChart->SetShownValid(true);
}

void TResultsPanel::InvalidateResults() {
    Valid = false;
    lvwCheckMarks->setEnabled(false);
    pnlChart->SetShownValid(false);
    pnlSummary->Invalidate();
    pnlSpectrum->Invalidate();
    lvwCheckMarks->viewport()->update();
}

void TResultsPanel::SetRunning(bool) {
    lvwCheckMarks->setEnabled(Valid);
}

// ---- Traces ----

void TResultsPanel::SetPlot(int Index, const TResultKey& Key, bool Ticked) {
    const QString Caption = QString::fromStdString(Key.Caption());
    const bool Plotted = pnlChart->IsPlotted(Caption);
    if (!Ticked && Plotted) {
        pnlChart->RemoveTrace(Caption);
        return;
    }
    // What a run that did not complete recorded is not a result: no figures, no trace.
    if (LastOutcome != TRunOutcome::Completed) {
        if (!Caption.isEmpty())
            lvwCheckMarks->SetNoFigures(Index, NoFiguresWord(LastOutcome),
                                        NoFiguresText(LastOutcome));
        return;
    }
    if (Caption.isEmpty()) return;
    const TResultRow* Row = Result->Row(Key);
    if (!Row) throw std::runtime_error("Element " + Key.Element + " not found");
    // Without a sample the statistics are only their start values.
    if (Row->Samples == 0) {
        lvwCheckMarks->SetNoFigures(Index, "no samples",
                                    "The run recorded no sample of this result.");
    } else {
        lvwCheckMarks->SetStats(Index, {Row->Min, Row->Max, Row->Diff, Row->Mean, Row->RMS});
        ShowPower(Index, *Row);
    }
    if (Ticked && !Plotted) {
        QVector<QCPGraphData> Data = GraphData(Result->SampleTimes(), Result->Values(*Row));
        pnlChart->AddTrace(Caption, Key.Current, Data);
    }
}

void TResultsPanel::ShowPower(int Index, const TResultRow& Row) {
    using TCell = TResultsTable::TPowerCell;
    if (Row.HasPower)
        lvwCheckMarks->SetPower(Index, TCell::Power, Row.Power);
    else if (Row.HasVA)
        lvwCheckMarks->SetPower(Index, TCell::VoltAmperes, Row.VA);
    else
        lvwCheckMarks->SetPower(Index, TCell::None, 0);
}

void TResultsPanel::RefreshPlots() {
    if (Closing) return;
    TBatch Batch(*pnlChart);
    for (int i = 0; i < lvwCheckMarks->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* Item = lvwCheckMarks->topLevelItem(i);
        SetPlot(i, TResultsTable::KeyOf(Item), Item->checkState(0) == Qt::Checked);
    }
}

void TResultsPanel::ClearPlots() {
    if (Closing) return;
    TBatch Batch(*pnlChart);
    // Removing a trace needs only its caption, the name of its series.
    while (!pnlChart->PlottedSeries.isEmpty())
        pnlChart->RemoveTrace(pnlChart->PlottedSeries.first());
}

void TResultsPanel::ApplyDualAxis(bool On) {
    if (Valid) {
        // AddTrace chooses the axis by the mode in force, so the mode has to change after the
        // traces are removed and before they are added again.
        TBatch Batch(*pnlChart);
        ClearPlots();
        pnlChart->SetDualAxis(On);
        RefreshPlots();
        return;
    }
    // Stale rows may name elements that no longer exist, so their traces are moved to the
    // axis the new mode gives them instead of being rebuilt from the chain.
    pnlChart->SetDualAxis(On);
}

// ---- Table sizing ----

void TResultsPanel::AutoSizeTable() {
    int Total = 0, Captions = 0;
    lvwCheckMarks->FitColumns(Total, Captions);
    const int Rows = lvwCheckMarks->topLevelItemCount();
    const int Chosen = Options.TableWidth();
    // A width the user never chose (the stored default) sizes the table like the automatic
    // mode, so the first results are readable; a chosen width never hides the captions.
    if (Options.AutoTableWidth() || (Chosen == DefaultTableWidth && Rows > 0)) {
        ApplyTableWidth(Total);
        return;
    }
    // With 250 stored, captions needing 310 widen the table to 310, while captions needing 180
    // leave it at 250.
    ApplyTableWidth(Rows > 0 ? std::max(Chosen, Captions) : Chosen);
}

void TResultsPanel::ApplyTableWidth(int Width) {
    // A splitter 1000 wide with a handle of 4 and a table of 300 leaves 696 for the tabs; a table
    // wider than the splitter still leaves 1.
    const int Rest = std::max(1, Splitter1->width() - Splitter1->handleWidth() - Width);
    Splitter1->setSizes({Width, Rest});
}

// ---- Export ----

void TResultsPanel::ExportResults(const QString& FileName) const {
    if (LastOutcome != TRunOutcome::Completed)
        throw std::runtime_error(NoFiguresText(LastOutcome).toStdString());
    SaveRunResultsCsv(FileName.toStdString(), *Result);
}
