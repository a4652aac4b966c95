// The tabs beside the results chart that look at the settled supply: the design summary
// (ratings margins, ripple currents, dissipation, the load's ripple) and the spectrum of a
// ticked result with the mains harmonics marked.
#pragma once

#include "uRunResults.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QCustomPlot;
class QLabel;
class QPushButton;
class QTreeWidget;
class TRunResult;
struct TSpectrum;

class TSummaryPanel : public QWidget {
    Q_OBJECT
public:
    explicit TSummaryPanel(QWidget* Parent = nullptr);

    QLabel* lblHeadline = nullptr;
    QTreeWidget* tvwSummary = nullptr;

    // Fills the figures from a run's result at the mains frequency it ran at.
    void Rebuild(const TRunResult& Result);
    void Invalidate();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Keeps the value and rating columns whole in the width there is: the figure's label
    // gives way (elided, its full text in the tooltip) before they do.
    void FitColumns();
};

class TSpectrumPanel : public QWidget {
    Q_OBJECT
public:
    explicit TSpectrumPanel(QWidget* Parent = nullptr);

    QComboBox* cbxResult = nullptr;
    QLabel* lblNote = nullptr;
    QCustomPlot* Chart = nullptr;
    QPushButton* btnExportCsv = nullptr;
    QPushButton* btnSaveImage = nullptr;

    // The run whose traces the spectrum is taken of.
    void SetRun(std::shared_ptr<const TRunResult> Run);
    // The ticked results to choose from; the shown one stays when it is still ticked.
    void SetResults(const std::vector<TResultKey>& Ticked);
    void Invalidate();
    // The caption shown now, empty when none, and the result it is.
    QString Shown() const;
    TResultKey ShownKey() const;
    // The spectrum's bins and its harmonics as CSV, and the chart as PNG; both raise on failure.
    void ExportCsv(const QString& FileName) const;
    void SaveImage(const QString& FileName);
    // The file dialogs; tests replace them. An empty result is a cancel.
    std::function<QString()> AskCsvFileName;
    std::function<QString()> AskImageFileName;

protected:
    void changeEvent(class QEvent* Event) override;

private:
    std::shared_ptr<const TRunResult> Result;
    bool Valid = false;
    void Plot();
    void ApplyPalette();
};
