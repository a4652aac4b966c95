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
#include <stdexcept>

namespace {

// Fills a graph's data in one pass while the chain computes the statistics; the points are
// handed to the graph without a further copy.
class TGraphSink : public TSeriesSink {
public:
    explicit TGraphSink(int Capacity) { Data.reserve(std::max(Capacity, 0)); }
    void Clear() override { Data.clear(); }
    void AddXY(double X, double Y) override { Data.append(QCPGraphData(X, Y)); }
    QVector<QCPGraphData> Data;
};

// Changes to the chart while it lives are drawn once, when the outermost one ends.
struct TBatch {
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
    : QWidget(Parent), Blocks(Chain), Options(Opts) {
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
    pnlSpectrum = new TSpectrumPanel(Chain, tabResults);
    pnlSummary = new TSummaryPanel(Chain, tabResults);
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
    TBatch Batch(*pnlChart);
    // A run of its own replaces a sweep's overlay.
    pnlChart->ClearOverlay();
    LastOutcome = Outcome;
    const bool Complete = Outcome == TRunOutcome::Completed;
    pnlChart->SetNotice(
        Complete ? QString() : NoFiguresText(Outcome).replace(": ", ":\n").replace(". ", ".\n"));
    pnlChart->KeepColours(Ticked);
    std::vector<TResultKey> Keys;
    for (const TResultRow& Row : ResultRows(Blocks, false))
        Keys.push_back(Row.Key);
    lvwCheckMarks->SetRows(std::move(Keys), Ticked);
    lvwCheckMarks->setEnabled(true);
    ClearPlots();
    pnlChart->SetShownValid(true);
    Valid = true;
    RefreshPlots();
    AutoSizeTable();
    if (Complete) {
        pnlSummary->Rebuild();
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

void TResultsPanel::SetRunning(bool Running) {
    lvwCheckMarks->setEnabled(!Running && Valid);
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
    const std::string& Name = Key.Element;
    const bool Current = Key.Current;
    TTraceStats S;
    auto Stats = [&](TSeriesSink* Series) {
        if (Current)
            Blocks.GetCurrentStats(Name, Series, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
        else
            Blocks.GetVoltageStats(Name, Series, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
    };

    const TElement* E = Blocks.FindElement(Name);
    std::optional<TGraphSink> Sink;
    if (Ticked && !Plotted) {
        Sink.emplace(E ? E->SampleCount : 0);
        Stats(&*Sink);
    } else {
        if (Caption.isEmpty()) return;
        Stats(nullptr);
    }
    // Without a sample the statistics are only their start values.
    if (E && E->SampleCount == 0) {
        lvwCheckMarks->SetNoFigures(Index, "no samples",
                                    "The run recorded no sample of this result.");
    } else {
        lvwCheckMarks->SetStats(Index, {S.Min, S.Max, S.Diff, S.Mean, S.RMS});
        ShowPower(Index, Name, Current, S.RMS);
    }
    if (Sink) pnlChart->AddTrace(Caption, Current, Sink->Data);
}

void TResultsPanel::ShowPower(int Index, const std::string& Name, bool Current, double RMS) {
    using TCell = TResultsTable::TPowerCell;
    const TElement* E = Blocks.FindElement(Name);
    if (!E) {
        lvwCheckMarks->SetPower(Index, TCell::None, 0);
    } else if (Current) {
        lvwCheckMarks->SetPower(Index, TCell::Power, E->MeanPower());
    } else if (E->Kind == TElementKind::ekTransformer) {
        TTraceStats I;
        E->GetCurrentStats(nullptr, I.Min, I.Max, I.Diff, I.Mean, I.RMS);
        lvwCheckMarks->SetPower(Index, TCell::VoltAmperes, RMS * I.RMS);
    } else {
        lvwCheckMarks->SetPower(Index, TCell::None, 0);
    }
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
    ApplyTableWidth(Rows > 0 ? std::max(Chosen, Captions) : Chosen);
}

void TResultsPanel::ApplyTableWidth(int Width) {
    const int Rest = std::max(1, Splitter1->width() - Splitter1->handleWidth() - Width);
    Splitter1->setSizes({Width, Rest});
}

// ---- Export ----

void TResultsPanel::ExportResults(const QString& FileName) const {
    if (LastOutcome != TRunOutcome::Completed)
        throw std::runtime_error(NoFiguresText(LastOutcome).toStdString());
    SaveResultsCsv(FileName.toStdString(), ResultRows(Blocks));
}
