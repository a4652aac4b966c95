// The chart beside the results table: traces with their colours, the legend strip, the veil
// over stale results, wheel zoom, pans and the rectangle zoom, the context menu, printing and
// image export. It knows nothing of the chain; it is handed the points to plot.
#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QPalette>
#include <QPoint>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class QCustomPlot;
class QCPGraph;
class QCPGraphData;
class QCPItemStraightLine;
class QCPItemText;
class QCPLayer;
class QCPTextElement;
class QLabel;
class QMenu;
class QPainter;

template <class DataType> class QCPDataContainer;

// The value of a trace at time T, linearly interpolated between the two samples around T (a
// binary search, so it stays cheap on a million points); false outside the trace's time span.
bool TraceValueAt(const QCPDataContainer<QCPGraphData>& Trace, double T, double& Value);

// What the readout under the chart shows: the hover time with every plotted trace's value
// there, and the two cursors with the change of every trace from A to B.
struct TChartReadout {
    struct TTraceValue {
        QString Caption;
        bool Known = false; // false outside the trace's time span
        double Value = 0;
    };
    bool Hovering = false;
    double HoverTime = 0;
    QVector<TTraceValue> HoverValues;
    bool HasCursor[2] = {false, false};
    double CursorTime[2] = {0, 0};
    // B - A, per trace; known only when both cursors are placed and both lie on the trace.
    QVector<TTraceValue> Deltas;
};

// One trace of a sweep's overlay: a run's samples of the chosen result, named by its values.
struct TOverlayTrace {
    QString Name; // "C1 = 100u"
    bool Current = false;
    QVector<double> Time, Value;
};

class TResultsChart : public QWidget {
    Q_OBJECT
public:
    explicit TResultsChart(QWidget* Parent = nullptr);

    QCustomPlot* Chart1 = nullptr;
    QWidget* ChartLegendPanel1 = nullptr;
    // Captions of the plotted traces, sorted.
    QStringList PlottedSeries;
    int SeriesColourIndex = 0;
    static const QColor TraceColours[8];
    // The colour each trace keeps until its row is unticked.
    QMap<QString, QColor> TraceColour;
    static constexpr int LegendWidth = 64;

    bool IsPlotted(const QString& Caption) const { return PlottedSeries.contains(Caption); }
    // Plots a trace on the voltage axis, or on the current axis when dual axes are on and
    // Current. The points are taken without a further copy.
    void AddTrace(const QString& Caption, bool Current, QVector<QCPGraphData>& Points);
    // Raises when the caption has no trace.
    void RemoveTrace(const QString& Caption);
    // Draws the traces of a sweep over whatever the chart shows, a colour per run, replacing
    // an earlier overlay; the legend names each run's values.
    void ShowOverlay(QVector<TOverlayTrace> Traces);
    void ClearOverlay();
    const QList<QCPGraph*>& OverlayGraphs() const { return Overlay; }
    // The colour of the n-th overlay trace: hues spread round the wheel.
    static QColor OverlayColour(int Index);
    // Forgets the colours of every caption not in Keep.
    void KeepColours(const QStringList& Keep);
    // Axis titles and the axis every trace lies on for the mode.
    void SetDualAxis(bool On);
    bool DualAxis() const { return Dual; }
    // Stale results veil the chart and it takes no gestures.
    void SetShownValid(bool On);
    void SetChartTitle(const QString& FileName);

    // Changes between BeginBatch and EndBatch rescale and redraw the chart once at the end.
    void BeginBatch() { ++BatchDepth; }
    void EndBatch();
    // Rescales and redraws now, unless inside a batch.
    void ChartChanged();
    // Full view: every axis scaled to the data plotted against it. An axis with no trace on it
    // returns to EmptyRange, and one whose traces are flat centres them on a span of its own,
    // so no axis keeps the span of what it showed before.
    void RescaleChart();
    static constexpr double EmptyLower = 0, EmptyUpper = 5;
    // A sentence in the middle of the plot (a run that did not complete); empty hides it.
    void SetNotice(const QString& Text);
    QString Notice() const;

    // Draws the chart into Rect of an active painter (printing).
    void RenderChart(QPainter& Painter, const QRect& Rect);
    // Writes the chart with its legend as PNG, SVG or PDF chosen by the extension; raises on
    // failure and leaves no partial file.
    void SaveChartImage(const QString& FileName);
    // The chart with its legend as shown, drawn at the screen's pixel ratio.
    QImage ChartImage();
    // ChartImage to the clipboard (the Copy key, and Edit > Copy).
    void CopyChartImage();
    // "Save image..." asks for the file name through this (tests replace it).
    std::function<QString()> AskImageFileName;
    // The folder the image dialog starts in (the window's file dialog folder).
    std::function<QString()> DefaultFolder;
    // The chart's context menu, owned by Parent.
    QMenu* CreateChartMenu(QWidget* Parent);
    // Chart colours for a palette: background, axes, grid, traces (lightened when dark).
    void ApplyChartPalette(const QPalette& Palette);

    // Cursors: a click places A, then B, then moves the nearer one; the keys A and B place
    // that cursor at the mouse (or the middle of the view), Left and Right move the cursor
    // placed last by one sample of the first trace (Shift: ten), Escape removes both.
    void SetCursor(int Which, double Time);
    void ClearCursors();
    const TChartReadout& Readout() const { return Shown; }
    QLabel* lblReadout = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    QCPTextElement* ChartTitle = nullptr;
    QCPItemText* NoticeText = nullptr;
    QList<QCPGraph*> Overlay;
    QList<QColor> OverlayColours;
    void FitLegend();
    QString TitleFileName;
    QWidget* DisabledOverlay = nullptr;
    bool Dual = true;
    bool ChartDark = false;
    int BatchDepth = 0;
    Qt::MouseButton PanButton = Qt::NoButton;
    QPoint PanStart, PanLast;

    // Cursor lines and the hover line live on a layer of their own, so moving them redraws
    // that layer only, never the traces.
    QCPLayer* CursorLayer = nullptr;
    QCPItemStraightLine* HoverLine = nullptr;
    QCPItemStraightLine* CursorLine[2] = {nullptr, nullptr};
    QCPItemText* CursorLabel[2] = {nullptr, nullptr};
    int ActiveCursor = 0;
    bool LeftDown = false;
    QPoint LeftStart;
    // The cursors before the last click placed one: a double click (full view) takes it back.
    bool SavedHas[2] = {false, false};
    double SavedTime[2] = {0, 0};
    int SavedActive = 0;
    bool SkipNextClick = false;
    TChartReadout Shown;

    void HoverAt(double PixelX);
    void StopHover();
    void ClickAt(double PixelX);
    void StepCursor(int Samples);
    bool CursorKey(class QKeyEvent* Event, bool Perform);
    void UpdateReadout();
    void ShowCursorLines();

    void ShowChartTitle();
    void ShowChartMenu(const QPoint& GlobalPos);
    void ChartWheel(class QWheelEvent* Event);
    void PanChart(const QPoint& From, const QPoint& To);
};
