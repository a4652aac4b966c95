// The tolerances dialog: every corner of the chosen tolerances, or a Monte Carlo from a seed the
// user sees, run in parallel on a copy of the design and judged against limits; a table with
// the failing runs first, the yield and each limit's worst run, a histogram of a figure with the
// limits drawn on it, and CSV and JSON export. Its inputs are remembered until the program
// ends.
#pragma once

#include "uRunSettings.h"
#include "uTolerance.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QComboBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class TBlocks;

class TdlgTolerances : public QDialog {
    Q_OBJECT
public:
    TdlgTolerances(QWidget* Parent, const TBlocks& Design, const TRunOptions& RunOptions);
    ~TdlgTolerances() override;

    QRadioButton* rbCorners;
    QRadioButton* rbMonteCarlo;
    QSpinBox* spnRuns;
    QLineEdit* edtSeed;
    QComboBox* cbDrawing;          // uniform, normal
    QPlainTextEdit* edtTolerances; // one a line: "mains=10%", "C1=-20%:+20%"
    QPlainTextEdit* edtLimits;     // one a line: "V(C1).max < 450"
    QPushButton* btnRun;
    QPushButton* btnCancel;
    QPushButton* btnExportCsv;
    QPushButton* btnExportJson;
    QPushButton* btnClose;
    QProgressBar* pbRuns;
    QLabel* lblYield;
    QLabel* lblWorst;
    QTableWidget* tblRuns;
    QComboBox* cbHistogram; // the figure the histogram shows
    QCustomPlot* Chart;

    bool Running() const { return Worker.joinable(); }
    const TToleranceStudy& Study() const { return FStudy; }
    const std::vector<TLimit>& Limits() const { return FLimits; }
    const std::vector<TToleranceRun>& Runs() const { return FRuns; }
    // Drops what the dialog remembers, as a new program start has nothing.
    static void ForgetLast();

signals:
    void StudyFinished();

public slots:
    // Reads the tolerances and limits, then starts the runs; a bad line shows its message and
    // starts nothing.
    void btnRunClick();
    void btnCancelClick();
    void btnExportCsvClick();
    void btnExportJsonClick();
    void ExportCsvTo(const QString& Path);
    void ExportJsonTo(const QString& Path);

protected:
    void reject() override;

private:
    void Poll();
    void Finished();
    void FillTable();
    void FillChart();
    void Remember() const;

    std::unique_ptr<TBlocks> Copy;
    TRunOptions Options;
    TToleranceStudy FStudy;
    std::vector<TLimit> FLimits;
    std::vector<TToleranceRun> FRuns, Pending;
    std::string Error;
    TSweepRunner Runner;
    std::thread Worker;
    std::atomic<bool> Done{false};
    std::atomic<double> Percent{0};
    std::atomic<size_t> FinishedRuns{0};
    QTimer* Timer;
};
