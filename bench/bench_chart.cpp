// Chart speed on a trace of 1.2 million points (30 s at the high accuracy's interval): plotting
// it, and the replots a wheel zoom and a pan of the whole view cost. Runs on Qt's offscreen
// platform unless another is asked for.
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignerOptions.h"
#include "uInteraction.h"
#include "uRectFile.h"
#include "uResultsPanel.h"
#include "uXMLRectList.h"

#include <QApplication>
#include <QTreeWidget>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>

namespace {

constexpr int Points = 1200000;
const QString Trace = "V(C1)";

// The default circuit with a capacitor voltage trace of Points samples, in a shown results panel.
class TTracePanel {
public:
    TTracePanel() {
        static TSilentInteraction Quiet;
        if (!XMLRectList.Find("1N4007")) {
            std::string Errors;
            LoadFromFolder(XMLRectList,
                           std::filesystem::path(RPLX2_SOURCE_DIR) / "data" / "rectifiers", Errors);
        }
        Chain.Add(std::make_unique<TBlockSourceFWS>("1N4007", 12, 1));
        Chain.Add(std::make_unique<TBlockFilterC>(0.0047, 0.3));
        Chain.Add(std::make_unique<TBlockLoadI>(0.1, 0.1, 0));
        TElement* C1 = Chain.FindElement("C1");
        if (!C1) {
            std::cerr << "the default circuit has no C1\n";
            std::exit(1);
        }
        C1->AllocateSamples(Points + 10);
        for (int i = 0; i < Points; ++i) {
            const double T = i * 2.5e-5;
            C1->AddSample(T, 16 + 0.3 * std::sin(2 * std::numbers::pi * 100 * T),
                          0.1 * std::cos(2 * std::numbers::pi * 100 * T));
        }
        Panel = std::make_unique<TResultsPanel>(Chain, Opts);
        Panel->resize(1000, 420);
        Panel->RebuildResults({});
        Panel->show();
        QApplication::processEvents();
    }

    // Ticks or clears the trace's check mark, as a click on it does.
    void Show(bool On) {
        const auto Found = Panel->lvwCheckMarks->findItems(Trace, Qt::MatchExactly, 0);
        if (Found.isEmpty()) {
            std::cerr << "the results table has no row " << Trace.toStdString() << "\n";
            std::exit(1);
        }
        Found.first()->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
    }
    QCustomPlot* Chart() const { return Panel->Chart1; }
    void Rescale() { Panel->pnlChart->RescaleChart(); }
    int Plotted() const {
        for (int i = 0; i < Chart()->graphCount(); ++i)
            if (Chart()->graph(i)->name() == Trace) return Chart()->graph(i)->data()->size();
        return 0;
    }

private:
    TBlocks Chain;
    // Held in memory only: the benchmark has no settings store.
    TDesignerOptions Opts{nullptr};
    std::unique_ptr<TResultsPanel> Panel;
};

// Built once for all cases; main ends it while the application still exists.
std::unique_ptr<TTracePanel> SharedPanel;

TTracePanel& Shared() {
    if (!SharedPanel) SharedPanel = std::make_unique<TTracePanel>();
    return *SharedPanel;
}

void BM_PlotMillionPoints(benchmark::State& State) {
    TTracePanel& P = Shared();
    for (auto _ : State) {
        State.PauseTiming();
        P.Show(false);
        State.ResumeTiming();
        P.Show(true);
        P.Chart()->replot();
    }
    if (P.Plotted() != Points) State.SkipWithError("the trace was not plotted whole");
}
BENCHMARK(BM_PlotMillionPoints)->Unit(benchmark::kMillisecond);

// Alternate steps in and out, so every replot sees the same amount of the trace.
void BM_WheelZoomReplot(benchmark::State& State) {
    TTracePanel& P = Shared();
    P.Show(true);
    QCustomPlot* C = P.Chart();
    P.Rescale();
    const QPoint At = C->axisRect()->center();
    int Direction = 120;
    for (auto _ : State) {
        QWheelEvent E(At, C->mapToGlobal(At), {}, {0, Direction}, Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(C, &E);
        C->replot();
        Direction = -Direction;
    }
}
BENCHMARK(BM_WheelZoomReplot)->Unit(benchmark::kMillisecond);

// The whole trace in view, moved by a hundredth of its width to and fro.
void BM_FullViewPanReplot(benchmark::State& State) {
    TTracePanel& P = Shared();
    P.Show(true);
    QCustomPlot* C = P.Chart();
    P.Rescale();
    double Shift = C->xAxis->range().size() * 0.01;
    for (auto _ : State) {
        C->xAxis->moveRange(Shift);
        C->replot();
        Shift = -Shift;
    }
}
BENCHMARK(BM_FullViewPanReplot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    SharedPanel.reset();
    benchmark::Shutdown();
    return 0;
}
