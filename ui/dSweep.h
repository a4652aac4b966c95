// The sweep dialog: one or two values of the design stepped through lists or ranges, run in
// parallel on every CPU the process may use, with one progress bar, a results table, a chart of
// a figure against the swept value, and the table's CSV export. The design itself is never
// changed. Its inputs and its last sweep are remembered until the program ends.
#pragma once

#include "uResultsChart.h"
#include "uRunSettings.h"
#include "uSweep.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;
class TFigureModel;
class QTimer;
class TBlocks;

class TdlgSweep : public QDialog {
    Q_OBJECT
public:
    // Target preselects the first value ("C1"); Options are the run settings of Simulate.
    TdlgSweep(QWidget* Parent, const TBlocks& Design, const TRunOptions& RunOptions,
              const QString& Target = {});
    ~TdlgSweep() override;

    QComboBox* cbTarget1;
    QLineEdit* edtValues1;
    QCheckBox* chkSecond;
    QComboBox* cbTarget2;
    QLineEdit* edtValues2;
    QComboBox* cbTrace; // the result whose trace every run draws on the main chart
    QPushButton* btnRun;
    QPushButton* btnCancel;
    QPushButton* btnExport;
    QPushButton* btnClose;
    QProgressBar* pbSweep;
    QLabel* lblStatus;
    QListWidget* lvwResults; // ticked results make the table's column groups
    // The sweep table: a view of the figure model, a line per run.
    QTableView* tblSweep;
    TFigureModel* mdlSweep;
    QComboBox* cbChartResult;
    QComboBox* cbFigure; // Min, Max, Diff, Mean, RMS
    QCustomPlot* Chart;

    bool Running() const { return Worker.joinable(); }
    const TSweep& Sweep() const { return FSweep; }
    const std::vector<TSweepRun>& Runs() const { return FRuns; }
    // The chosen trace of every completed run of the last sweep, named by the result and the
    // run's values: "V(C1), C1 = 4.7m".
    QVector<TOverlayTrace> OverlayTraces() const;
    // Shows the runs of a sweep in the table and the chart as when they have just ended; Trace
    // is the result whose trace they kept.
    void ShowSweep(const TSweep& Sweep, std::vector<TSweepRun> Runs, const TResultKey& Trace);
    // Drops what the dialog remembers of its last use, as a new program start has nothing.
    static void ForgetLastSweep();

signals:
    // A sweep has ended (completed, cancelled or failed); its runs are in Runs().
    void SweepFinished();

public slots:
    // Reads the values, then starts the runs; a bad value shows its message and starts nothing.
    void btnRunClick();
    void btnCancelClick();
    // Asks for a file and writes the table as CSV.
    void btnExportClick();
    // The same without the file dialog.
    void ExportTo(const QString& Path);

protected:
    void reject() override;

private:
    void Poll();
    void Finished();
    void FillTable();
    void FillChart();
    std::vector<TResultKey> TickedResults() const;
    // Ticks the voltage of the element of a target, until the user ticks results himself.
    void TickFor(const QString& Target);
    void Remember() const;
    void Restore(const QString& Target);

    std::unique_ptr<TBlocks> Copy; // the design as it was when the dialog opened
    std::string CopyBytes;         // and its bytes, to know it again
    bool ResultsChosen = false;    // the user ticked or cleared a result
    TRunOptions Options;
    TSweep FSweep;
    TResultKey FTrace; // the trace the last sweep kept
    std::vector<TSweepRun> FRuns;
    std::vector<TSweepRun> Pending;
    TSweepRunner Runner;
    std::thread Worker;
    std::atomic<bool> Done{false};
    std::atomic<double> Percent{0};
    std::atomic<size_t> FinishedRuns{0};
    QTimer* Timer;
};
