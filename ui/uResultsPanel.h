// The lower panel of the main window: the results table with a check box per row, the
// splitter and the chart with its legend strip.
#pragma once

#include <QColor>
#include <QMap>
#include <QPalette>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCustomPlot;
class QCPGraph;
class QCPTextElement;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QPrinter;
class TBlocks;

class TResultsPanel : public QWidget {
    Q_OBJECT
public:
    TResultsPanel(TBlocks& Chain, QWidget* Parent = nullptr);

    QTreeWidget* lvwCheckMarks = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* pnlChart = nullptr;
    QCustomPlot* Chart1 = nullptr;
    QWidget* ChartLegendPanel1 = nullptr;
    // Captions of the rows that have a trace, sorted.
    QStringList PlottedSeries;
    int SeriesColourIndex = 0;
    static const QColor TraceColours[8];
    // The colour each ticked row's trace keeps until the row is unticked.
    QMap<QString, QColor> TraceColour;

    // Window state the panel follows.
    bool DualAxis = true;
    bool AutoTableWidth = false;
    int TableWidth = DefaultTableWidth;
    // The stored table width until the user chooses one (the settings store's default).
    static constexpr int DefaultTableWidth = 100;
    bool Closing = false;

    // The order of the rows: numbers inside captions compare by value (I(C2) < I(C10)).
    static bool NaturalLess(const QString& A, const QString& B);

    // Captions of the ticked rows, sorted (remembered across a run).
    QStringList TickedCaptions() const;
    // Rebuilds every row from the chain's element names after a run, keeping the ticks.
    void RebuildResults(const QStringList& Ticked);
    // Greys the table and the chart while results are stale.
    void InvalidateResults();
    bool ResultsValid() const;

    void SetPlot(int Index, const QString& Caption, bool Ticked);
    void RefreshPlots();
    void ClearPlots();
    void ApplyDualAxis(bool On);
    void SetInitialColumnWidths();
    void AutoSizeTable();
    void SetChartTitle(const QString& FileName);

    // Draws the chart into Rect of an active painter (printing).
    void RenderChart(class QPainter& Painter, const QRect& Rect);
    // Writes the statistics and every recorded trace as CSV; raises on failure.
    void ExportResults(const QString& FileName) const;

    // The window's reactions.
    std::function<void(int Width)> OnSplitterMoved;
    std::function<void()> OnTableFocus;

    // Chart image: "Save image..." asks for the file name through this (tests replace it).
    std::function<QString()> AskImageFileName;
    // The folder the image dialog starts in (the window's file dialog folder).
    std::function<QString()> DefaultFolder;
    // Writes the chart with its legend as PNG, SVG or PDF chosen by the extension; raises on
    // failure and leaves no partial file.
    void SaveChartImage(const QString& FileName);
    // The chart's context menu, owned by Parent.
    QMenu* CreateChartMenu(QWidget* Parent);
    // Full view: every axis scaled to the data plotted against it.
    void RescaleChart();

    // Chart colours for a palette: background, axes, grid, traces (lightened when dark).
    void ApplyChartPalette(const QPalette& Palette);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    struct TBatch;
    TBlocks& Blocks;
    QCPTextElement* ChartTitle = nullptr;
    QString TitleFileName;
    void ShowChartTitle();
    QWidget* DisabledOverlay = nullptr;
    bool Valid = false;
    bool ChartDark = false;
    // Nesting of RefreshPlots/ClearPlots/RebuildResults: the chart is rescaled and redrawn once
    // when the outermost one ends.
    int BatchDepth = 0;
    Qt::MouseButton PanButton = Qt::NoButton;
    QPoint PanStart, PanLast;

    void SetChartEnabled(bool On);
    void ChartChanged();
    void ApplyTableWidth(int Width);
    void ShowChartMenu(const QPoint& GlobalPos);
    void ChartWheel(class QWheelEvent* Event);
    void PanChart(const QPoint& From, const QPoint& To);
    void lvwCheckMarksChange(QTreeWidgetItem* Item, int Column);
};
