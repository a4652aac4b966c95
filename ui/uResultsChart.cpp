/*
 * Draws simulation traces on a QCustomPlot with a legend strip, a text readout, two time cursors
 * and image export. Callers add and remove traces or an overlay; such a change ends in
 * ChartChanged, which refreshes the readout, rescales the axes and queues one replot, unless a
 * batch is open. Mouse and keyboard events reach the chart through eventFilter, which zooms, pans
 * or moves the hover line and cursors held in Shown; UpdateReadout then recomputes the text from
 * Shown and the graphs. Export goes through RenderChart, which switches to a light palette for the
 * drawing and back afterwards.
 */
#include "uResultsChart.h"

#include "uFormat.h"
#include "uHelp.h"
#include "uMessages.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The fourth colour is a dark orange: yellow cannot be seen on a white chart.
const QColor TResultsChart::TraceColours[8] = {
    QColor(255, 0, 0),   QColor(0, 128, 0),   QColor(0, 0, 255),   QColor(230, 120, 0),
    QColor(0, 128, 128), QColor(255, 0, 255), QColor(128, 128, 0), QColor(128, 0, 0),
};

namespace {

// Whether a graph shows a current: it decides the axis and the unit, never the graph's name.
constexpr const char* CurrentProperty = "rplx2Current";
const QString ChartTitleText = "RPLX2 - Simulation Results";
// The factor for one wheel notch: below 1 the visible range shrinks, so turning up zooms in.
constexpr double WheelZoomFactor = 0.8;
const QColor ChartBackground(Qt::white);

bool IsDarkPalette(const QPalette& P) {
    auto Luminance = [](const QColor& C) {
        return 0.3 * C.red() + 0.59 * C.green() + 0.11 * C.blue();
    };
    return Luminance(P.color(QPalette::Base)) < Luminance(P.color(QPalette::Text));
}

// Exported images and prints are always light, whatever the screen shows.
QPalette LightChartPalette() {
    QPalette P;
    P.setColor(QPalette::Base, ChartBackground);
    P.setColor(QPalette::Window, ChartBackground);
    P.setColor(QPalette::Text, Qt::black);
    P.setColor(QPalette::WindowText, Qt::black);
    return P;
}

// A trace colour as drawn on a background: dark colours are mixed towards white on a dark
// chart, so every trace keeps enough contrast and its hue.
QColor TraceOn(const QColor& C, bool DarkBackground) {
    // Blue (0, 0, 255) has L = 28.05, below 50, and is mixed by 0.45 to (114, 114, 255). Red (255,
    // 0, 0) has L = 76.5 and is mixed by 0.3 to (255, 76, 76). Colours from 110 up are left alone.
    if (!DarkBackground) return C;
    const double L = 0.3 * C.red() + 0.59 * C.green() + 0.11 * C.blue();
    if (L >= 110) return C;
    const double Mix = L < 50 ? 0.45 : 0.3;
    auto Up = [Mix](int V) { return int(V + (255 - V) * Mix); };
    return QColor(Up(C.red()), Up(C.green()), Up(C.blue()));
}

QFont PixelFont(const QFont& Base, int Pixels, bool Bold) {
    QFont F(Base);
    F.setPixelSize(Pixels);
    F.setBold(Bold);
    return F;
}

// Fills a graph's data in one pass while the chain computes the statistics; the points are
// Draws the chart's legend: a short line in each trace's colour and its title, top-left.
void PaintLegend(QPainter& P, const QRect& R, const QCustomPlot& Chart, const QPalette& Pal,
                 const QFont& Base, const QMap<QString, QColor>* Colours = nullptr) {
    P.save();
    P.setClipRect(R);
    P.fillRect(R, Pal.color(QPalette::Window));
    const QFont F = PixelFont(Base, 11, false);
    P.setFont(F);
    const QFontMetrics FM(F);
    const int LineX = R.left() + 4, TextX = R.left() + 20;
    int Y = R.top() + 4;
    for (int i = 0; i < Chart.graphCount() && Y < R.bottom(); ++i) {
        const QCPGraph* G = Chart.graph(i);
        const int Mid = Y + FM.height() / 2;
        P.setPen(QPen(Colours ? Colours->value(G->name(), G->pen().color()) : G->pen().color(), 2));
        P.drawLine(LineX, Mid, LineX + 12, Mid);
        P.setPen(Pal.color(QPalette::WindowText));
        P.drawText(QRect(TextX, Y, R.right() - TextX, FM.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   FM.elidedText(G->name(), Qt::ElideRight, R.right() - TextX));
        Y += FM.height() + 2;
    }
    P.restore();
}

// The legend strip beside the chart.
class TLegendStrip : public QWidget {
public:
    // Paints straight from the chart's graphs and keeps no copy, so whoever changes a trace has to
    // call update on the strip; a chart replot does not repaint it.
    TLegendStrip(QCustomPlot& AChart, QWidget* Parent) : QWidget(Parent), Chart(AChart) {
        setFixedWidth(TResultsChart::LegendWidth);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter P(this);
        PaintLegend(P, rect(), Chart, palette(), font());
    }

private:
    QCustomPlot& Chart;
};

// Window-coloured veil over the chart while results are stale.
class TVeil : public QWidget {
public:
    explicit TVeil(QWidget* Parent) : QWidget(Parent) {
        // The veil only dims. Gestures are stopped by the disabled chart in eventFilter, not by
        // this widget.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter P(this);
        QColor C = palette().color(QPalette::Window);
        C.setAlpha(150);
        P.fillRect(rect(), C);
    }
};

// While it lives, every graph shows only the parts of its trace inside its axes' ranges, for
// output formats that cannot clip. The lines are cut where they cross the range edges, and
// a gap (a NaN value) separates pieces that leave and re-enter.
class TClippedTraces {
public:
    // The original containers are kept as shared pointers and replaced, not edited, so putting
    // them back costs no copy. The graphs are held by plain pointer: none may be removed from the
    // chart while this object lives.
    explicit TClippedTraces(QCustomPlot& Chart) {
        for (int i = 0; i < Chart.graphCount(); ++i) {
            QCPGraph* G = Chart.graph(i);
            Saved.push_back({G, G->data()});
            G->setData(Clip(*G->data(), G->keyAxis()->range(), G->valueAxis()->range()));
        }
    }
    ~TClippedTraces() {
        for (auto& [G, Data] : Saved)
            G->setData(Data);
    }
    TClippedTraces(const TClippedTraces&) = delete;
    TClippedTraces& operator=(const TClippedTraces&) = delete;

    // Works segment by segment, since a line may cross the box although both its ends lie outside;
    // a loop over points would lose it. For each visible piece the first cut point is written once
    // and each following segment adds its end.
    static QSharedPointer<QCPGraphDataContainer> Clip(const QCPGraphDataContainer& In,
                                                      const QCPRange& X, const QCPRange& Y) {
        auto Out = QSharedPointer<QCPGraphDataContainer>::create();
        QVector<QCPGraphData> Points;
        bool Open = false; // the last point written ends a visible piece
        double LastX = 0, LastY = 0;
        auto Break = [&](double NextX) {
            // The gap's key lies halfway between the last written point and the next one, which
            // keeps the keys in ascending order as Out->set expects.
            if (Open) Points.append(QCPGraphData((LastX + NextX) / 2, qQNaN()));
            Open = false;
        };
        for (auto It = In.constBegin(); It != In.constEnd(); ++It) {
            if (It == In.constBegin()) continue;
            const auto Prev = It - 1;
            double X0 = Prev->key, Y0 = Prev->value, X1 = It->key, Y1 = It->value;
            if (!ClipSegment(X0, Y0, X1, Y1, X, Y)) {
                Break(Prev->key);
                continue;
            }
            // When this piece does not begin at the point where the last one ended, a gap goes
            // between them, or a false line would join the two along the edge.
            if (Open && (X0 != LastX || Y0 != LastY)) Break(X0);
            if (!Open) Points.append(QCPGraphData(X0, Y0));
            Points.append(QCPGraphData(X1, Y1));
            LastX = X1;
            LastY = Y1;
            Open = true;
        }
        Out->set(Points, true);
        return Out;
    }

private:
    // Liang-Barsky: the part of the segment inside the box, or false when none is.
    static bool ClipSegment(double& X0, double& Y0, double& X1, double& Y1, const QCPRange& X,
                            const QCPRange& Y) {
        // A NaN or infinite sample is a gap in the trace already and cannot be cut; treating it as
        // outside makes Clip break there.
        if (!std::isfinite(Y0) || !std::isfinite(Y1)) return false;
        const double Dx = X1 - X0, Dy = Y1 - Y0;
        double T0 = 0, T1 = 1;
        // T runs from 0 at the start of the segment to 1 at its end. A negative P means the line
        // enters through that edge and raises T0, a positive one that it leaves and lowers T1.
        // From (0, 0) to (10, 10) in a box of 0 to 10 by 0 to 5, the upper edge gives 5 / 10, so
        // T1 = 0.5 and the end moves to (5, 5).
        const double P[4] = {-Dx, Dx, -Dy, Dy};
        const double Q[4] = {X0 - X.lower, X.upper - X0, Y0 - Y.lower, Y.upper - Y0};
        for (int i = 0; i < 4; ++i) {
            // A segment parallel to an edge never crosses it: it is outside for good or the edge
            // does not matter, and the division is avoided.
            if (P[i] == 0) {
                if (Q[i] < 0) return false;
                continue;
            }
            const double R = Q[i] / P[i];
            if (P[i] < 0)
                T0 = std::max(T0, R);
            else
                T1 = std::min(T1, R);
            if (T0 > T1) return false;
        }
        const double Sx = X0, Sy = Y0;
        X0 = Sx + T0 * Dx;
        Y0 = Sy + T0 * Dy;
        X1 = Sx + T1 * Dx;
        Y1 = Sy + T1 * Dy;
        return true;
    }
    std::vector<std::pair<QCPGraph*, QSharedPointer<QCPGraphDataContainer>>> Saved;
};

[[noreturn]] void SaveFailed(const QString& Path, const QString& Reason) {
    throw std::runtime_error(("Unable to save " + Path + ": " + Reason).toStdString());
}

} // namespace

TResultsChart::TResultsChart(QWidget* Parent) : QWidget(Parent) {
    setObjectName("pnlChart");
    setMinimumWidth(LegendWidth + 150);
    auto* Column = new QVBoxLayout(this);
    Column->setContentsMargins(0, 0, 0, 0);
    Column->setSpacing(0);
    auto* ChartLayout = new QHBoxLayout;
    ChartLayout->setContentsMargins(0, 0, 0, 0);
    ChartLayout->setSpacing(0);
    Column->addLayout(ChartLayout, 1);
    Chart1 = new QCustomPlot(this);
    Chart1->setObjectName("Chart1");
    ChartLayout->addWidget(Chart1, 1);
    ChartLegendPanel1 = new TLegendStrip(*Chart1, this);
    ChartLegendPanel1->setObjectName("ChartLegendPanel1");
    ChartLayout->addWidget(ChartLegendPanel1);
    lblReadout = new QLabel(this);
    lblReadout->setObjectName("lblReadout");
    lblReadout->setTextFormat(Qt::RichText);
    lblReadout->setWordWrap(true);
    lblReadout->setContentsMargins(6, 2, 6, 2);
    lblReadout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for the hover, cursor and change lines, so placing a cursor does not resize the plot.
    lblReadout->setMinimumHeight(3 * lblReadout->fontMetrics().lineSpacing() + 4);
    lblReadout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetHelpKeyword(lblReadout, "rplx2help/chart_cursors.html");
    Column->addWidget(lblReadout);
    SetHelpKeyword(this, "rplx2help/chart_toolbar.html");
    SetHelpKeyword(Chart1, "rplx2help/chart_toolbar.html");

    // Fixed chart configuration.
    QLocale Loc;
    Loc.setNumberOptions(QLocale::OmitGroupSeparator);
    Chart1->setLocale(Loc);
    const QFont TitleFont = PixelFont(font(), 13, true);
    const QFont TickFont = PixelFont(font(), 11, false);
    ChartTitle = new QCPTextElement(Chart1, ChartTitleText, TitleFont);
    ChartTitle->setTextColor(QColor(128, 128, 128));
    // The default axis rectangle occupies row 0, so a new first row is inserted for the title.
    Chart1->plotLayout()->insertRow(0);
    Chart1->plotLayout()->addElement(0, 0, ChartTitle);
    Chart1->legend->setVisible(false);

    for (QCPAxis* A : {Chart1->xAxis, Chart1->yAxis, Chart1->yAxis2}) {
        A->setLabelFont(TitleFont);
        A->setTickLabelFont(TickFont);
        A->setSelectedLabelFont(TitleFont);
        A->setSelectedTickLabelFont(TickFont);
    }
    Chart1->xAxis->setLabel("Time (s)");
    Chart1->yAxis2->setLabel("A");
    Chart1->yAxis2->setTickLabels(true);
    Chart1->yAxis2->grid()->setVisible(true);
    // QCustomPlot's own drag and wheel handling is off, since eventFilter does both; what remains
    // is the left-button rectangle, which zooms time and both value axes together.
    Chart1->setInteractions(QCP::Interactions());
    Chart1->setSelectionRectMode(QCP::srmZoom);
    Chart1->selectionRect()->setBrush(Qt::NoBrush);
    Chart1->axisRect()->setRangeZoomAxes(QList<QCPAxis*>{Chart1->xAxis},
                                         QList<QCPAxis*>{Chart1->yAxis, Chart1->yAxis2});
    Chart1->addLayer("cursors", Chart1->layer("main"), QCustomPlot::limAbove);
    CursorLayer = Chart1->layer("cursors");
    // A buffered layer has its own paint buffer, so moving the hover line or a cursor redraws
    // these few items and not the traces.
    CursorLayer->setMode(QCPLayer::lmBuffered);
    // Vertical lines at a time, from the top of the plot to its bottom whatever the zoom.
    auto MakeLine = [this] {
        auto* Line = new QCPItemStraightLine(Chart1);
        Line->setLayer(CursorLayer);
        Line->setSelectable(false);
        // Crisp one-pixel lines: a smoothed vertical line between two pixel columns fades.
        Line->setAntialiased(false);
        Line->setClipAxisRect(Chart1->axisRect());
        for (QCPItemPosition* P : {Line->point1, Line->point2}) {
            P->setAxes(Chart1->xAxis, Chart1->yAxis);
            P->setAxisRect(Chart1->axisRect());
            P->setTypeX(QCPItemPosition::ptPlotCoords);
            P->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        Line->point1->setCoords(0, 0);
        Line->point2->setCoords(0, 1);
        Line->setVisible(false);
        return Line;
    };
    HoverLine = MakeLine();
    CursorLine[0] = MakeLine();
    CursorLine[1] = MakeLine();
    for (int c = 0; c < 2; ++c) {
        CursorLabel[c] = new QCPItemText(Chart1);
        CursorLabel[c]->setLayer(CursorLayer);
        CursorLabel[c]->setSelectable(false);
        CursorLabel[c]->setClipAxisRect(Chart1->axisRect());
        CursorLabel[c]->position->setAxes(Chart1->xAxis, Chart1->yAxis);
        CursorLabel[c]->position->setAxisRect(Chart1->axisRect());
        CursorLabel[c]->position->setTypeX(QCPItemPosition::ptPlotCoords);
        CursorLabel[c]->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        CursorLabel[c]->position->setCoords(0, 0);
        CursorLabel[c]->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        CursorLabel[c]->setPadding(QMargins(3, 1, 3, 1));
        CursorLabel[c]->setFont(PixelFont(font(), 11, true));
        CursorLabel[c]->setText(c == 0 ? "A" : "B");
        CursorLabel[c]->setVisible(false);
    }
    NoticeText = new QCPItemText(Chart1);
    NoticeText->setSelectable(false);
    NoticeText->position->setType(QCPItemPosition::ptAxisRectRatio);
    NoticeText->position->setCoords(0.5, 0.5);
    NoticeText->setPositionAlignment(Qt::AlignCenter);
    NoticeText->setTextAlignment(Qt::AlignCenter);
    NoticeText->setFont(PixelFont(font(), 13, true));
    NoticeText->setVisible(false);

    // Without tracking, moves would arrive only while a button is held and hovering would show
    // nothing; the focus policy lets a click give the chart its cursor keys.
    Chart1->setMouseTracking(true);
    Chart1->setFocusPolicy(Qt::StrongFocus);
    ApplyChartPalette(palette());
    Chart1->setNoAntialiasingOnDrag(true);
    Chart1->installEventFilter(this);
    Chart1->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Fewer ticks on a small chart, so neighbouring tick labels never overlap.
    connect(Chart1, &QCustomPlot::beforeReplot, this, [this] {
        const QRect R = Chart1->axisRect()->rect();
        // A plot 400 px wide asks for 5 ticks; the count stays between 2 and 8 however small or
        // large the chart.
        Chart1->xAxis->ticker()->setTickCount(std::clamp(R.width() / 80, 2, 8));
        for (QCPAxis* A : {Chart1->yAxis, Chart1->yAxis2})
            A->ticker()->setTickCount(std::clamp(R.height() / 40, 2, 8));
    });

    // Not part of any layout, so its geometry is set by hand here, in resizeEvent and in
    // SetShownValid.
    DisabledOverlay = new TVeil(this);
    DisabledOverlay->setGeometry(rect());

    // A replaceable function that returns an empty name on cancel. The default suffix follows the
    // chosen filter because SaveChartImage picks the format from the file name's suffix.
    AskImageFileName = [this] {
        QFileDialog Dlg(this, "Save image", DefaultFolder ? DefaultFolder() : QString());
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setNameFilters({"PNG image (*.png)", "SVG drawing (*.svg)", "PDF document (*.pdf)"});
        Dlg.setDefaultSuffix("png");
        connect(&Dlg, &QFileDialog::filterSelected, &Dlg, [&Dlg](const QString& Filter) {
            Dlg.setDefaultSuffix(Filter.contains("svg")   ? "svg"
                                 : Filter.contains("pdf") ? "pdf"
                                                          : "png");
        });
        return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
    };
    // These come last: the first needs the axes and the readout, the second the veil. The chart
    // starts with separate axes and stays covered until results are shown as valid.
    SetDualAxis(true);
    SetShownValid(false);
}

// ---- Traces ----

void TResultsChart::AddTrace(const QString& Caption, bool Current, QVector<QCPGraphData>& Points) {
    // A current goes to the right axis only while the axes are separate; SetDualAxis moves it
    // later by the property stored on the graph.
    QCPAxis* ValueAxis = Current && Dual ? Chart1->yAxis2 : Chart1->yAxis;
    QCPGraph* G = Chart1->addGraph(Chart1->xAxis, ValueAxis);
    G->setName(Caption);
    G->setProperty(CurrentProperty, Current);
    // A row keeps its colour while it stays ticked, through new runs and axis changes.
    if (!TraceColour.contains(Caption)) {
        // The eight colours are handed out in turn, so the ninth new caption gets the first colour
        // again.
        TraceColour.insert(Caption, TraceColours[SeriesColourIndex]);
        SeriesColourIndex = (SeriesColourIndex + 1) % 8;
    }
    G->setPen(QPen(TraceOn(TraceColour.value(Caption), ChartDark), 1));
    G->setAdaptiveSampling(true);
    // The true promises ascending times; the binary searches in TraceValueAt and StepCursor rely
    // on that order too.
    G->data()->set(Points, true);
    PlottedSeries.append(Caption);
    PlottedSeries.sort();
    ChartChanged();
}

// The caption is the key to both the graph and PlottedSeries, and a caption missing from either
// throws std::runtime_error. The colour stays in TraceColour until KeepColours drops it, so a
// trace added again looks the same.
void TResultsChart::RemoveTrace(const QString& Caption) {
    const std::string Missing =
        ("Series " + Caption + " not found in TfrmRplx2Main::SetPlot()").toStdString();
    QCPGraph* Found = nullptr;
    for (int i = 0; i < Chart1->graphCount() && !Found; ++i)
        if (Chart1->graph(i)->name() == Caption) Found = Chart1->graph(i);
    if (!Found) throw std::runtime_error(Missing);
    Chart1->removeGraph(Found);
    if (!PlottedSeries.removeOne(Caption)) throw std::runtime_error(Missing);
    ChartChanged();
}

QColor TResultsChart::OverlayColour(int Index) {
    // Golden-angle steps keep neighbours apart however many runs there are.
    const int Hue = static_cast<int>(std::fmod(Index * 137.508, 360.0));
    return QColor::fromHsv(Hue, 230, Index % 2 ? 170 : 215);
}

// Replaces the overlay as a whole. The batch spans both the removal and the additions, so the axes
// are not rescaled to a half-built overlay. Overlay and OverlayColours grow in step, as
// ApplyChartPalette looks up a colour by the graph's position.
void TResultsChart::ShowOverlay(QVector<TOverlayTrace> Traces) {
    BeginBatch();
    ClearOverlay();
    for (int i = 0; i < Traces.size(); ++i) {
        TOverlayTrace& T = Traces[i];
        QCPAxis* ValueAxis = T.Current && Dual ? Chart1->yAxis2 : Chart1->yAxis;
        QCPGraph* G = Chart1->addGraph(Chart1->xAxis, ValueAxis);
        G->setName(T.Name);
        G->setProperty(CurrentProperty, T.Current);
        const QColor C = OverlayColour(i);
        G->setPen(QPen(TraceOn(C, ChartDark), 1));
        G->setAdaptiveSampling(true);
        G->setData(T.Time, T.Value, true);
        Overlay.append(G);
        OverlayColours.append(C);
    }
    FitLegend();
    EndBatch();
}

void TResultsChart::ClearOverlay() {
    // Leaving early here spares a rescale, which would undo the user's zoom, when there is nothing
    // to clear.
    if (Overlay.isEmpty()) return;
    for (QCPGraph* G : Overlay)
        Chart1->removeGraph(G);
    Overlay.clear();
    OverlayColours.clear();
    FitLegend();
    ChartChanged();
}

void TResultsChart::FitLegend() {
    // The strip widens to the overlay's names ("C1 = 100u") and returns to its width after.
    int Width = LegendWidth;
    // The 20 is the text's offset in PaintLegend, which uses the same 11 px font; a name 150 px
    // wide asks for 176. Above 220 the strip stops growing and names are shortened instead.
    const QFontMetrics FM(PixelFont(font(), 11, false));
    for (const QCPGraph* G : Overlay)
        Width = std::max(Width, 20 + FM.horizontalAdvance(G->name()) + 6);
    ChartLegendPanel1->setFixedWidth(std::min(Width, 220));
}

void TResultsChart::KeepColours(const QStringList& Keep) {
    // keys() returns a separate list, so removing entries inside the loop does not disturb it.
    for (const QString& Caption : TraceColour.keys())
        if (!Keep.contains(Caption)) TraceColour.remove(Caption);
}

// Disabling this widget disables the chart inside it, and that state is what eventFilter tests
// before taking a gesture. The hover is ended first so that no line or value from stale results
// stays up.
void TResultsChart::SetShownValid(bool On) {
    if (!On) StopHover();
    setEnabled(On);
    DisabledOverlay->setGeometry(rect());
    DisabledOverlay->setVisible(!On);
    if (!On) DisabledOverlay->raise();
    update();
}

// Called for a palette change on screen and twice by RenderChart, light and then back. ChartDark
// is set before the traces are coloured, because it decides how TraceOn mixes their pens. Each pen
// is mixed anew from the stored colour, so repeated switching does not wash the colours out.
void TResultsChart::ApplyChartPalette(const QPalette& P) {
    // The chart, its axes, grid and traces follow the palette, as the rest of the window does.
    ChartDark = IsDarkPalette(P);
    const QColor Back = P.color(QPalette::Base), Text = P.color(QPalette::Text);
    // Opaque, as PDF and print output drop the alpha of a cosmetic pen.
    const double Alpha = ChartDark ? 0.3 : 0.22;
    // Black text on white gives a grid grey of int(255 - 255 * 0.22) = 198.
    auto Mix = [Alpha](int B, int T) { return int(B + (T - B) * Alpha); };
    const QColor Grid(Mix(Back.red(), Text.red()), Mix(Back.green(), Text.green()),
                      Mix(Back.blue(), Text.blue()));
    Chart1->setBackground(QBrush(Back));
    for (QCPAxis* A : {Chart1->xAxis, Chart1->yAxis, Chart1->yAxis2}) {
        A->setBasePen(QPen(Text, 0));
        A->setTickPen(QPen(Text, 0));
        A->setSubTickPen(QPen(Text, 0));
        A->setTickLabelColor(Text);
        A->setLabelColor(Text);
        A->grid()->setPen(QPen(Grid, 0, A == Chart1->yAxis2 ? Qt::DashLine : Qt::DotLine));
        A->grid()->setZeroLinePen(Qt::NoPen);
    }
    Chart1->selectionRect()->setPen(QPen(Text, 1, Qt::DashLine));
    HoverLine->setPen(QPen(Text, 0, Qt::DotLine));
    for (int c = 0; c < 2; ++c) {
        CursorLine[c]->setPen(QPen(Text, 1, c == 0 ? Qt::DashLine : Qt::DashDotLine));
        CursorLabel[c]->setColor(Back);
        CursorLabel[c]->setBrush(QBrush(Text));
    }
    NoticeText->setColor(Text);
    for (int i = 0; i < Chart1->graphCount(); ++i) {
        QCPGraph* G = Chart1->graph(i);
        // The overlay is looked up first, by graph and not by name, so an overlay trace that
        // shares a caption with a plotted row keeps its own colour.
        if (const qsizetype At = Overlay.indexOf(G); At >= 0)
            G->setPen(QPen(TraceOn(OverlayColours[At], ChartDark), 1));
        else if (TraceColour.contains(G->name()))
            G->setPen(QPen(TraceOn(TraceColour.value(G->name()), ChartDark), 1));
    }
    // Drawn at once: the background is painted from the brush, the rest from the last replot.
    Chart1->replot();
    UpdateReadout();
}

void TResultsChart::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    DisabledOverlay->setGeometry(rect());
}

void TResultsChart::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange && Chart1) {
        ApplyChartPalette(palette());
        ChartLegendPanel1->update();
    }
}

void TResultsChart::EndBatch() {
    if (--BatchDepth == 0) ChartChanged();
}

// A call outside a batch resets the zoom, because RescaleChart fits the axes to the data; code
// that only needs a redraw, such as SetNotice, asks for a replot directly. The queued replot
// merges several changes made before control returns to the event loop.
void TResultsChart::ChartChanged() {
    if (BatchDepth > 0) return;
    UpdateReadout();
    RescaleChart();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    ChartLegendPanel1->update();
}

void TResultsChart::RescaleChart() {
    for (QCPAxis* A : {Chart1->xAxis, Chart1->yAxis, Chart1->yAxis2}) {
        bool Any = false;
        QCPRange Range;
        for (QCPAbstractPlottable* P : A->plottables()) {
            bool Found = false;
            const QCPRange R = P->keyAxis() == A ? P->getKeyRange(Found) : P->getValueRange(Found);
            if (!Found) continue;
            if (Any)
                Range.expand(R);
            else
                Range = R;
            Any = true;
        }
        if (!Any) {
            A->setRange(EmptyLower, EmptyUpper);
            continue;
        }
        // A span the size of rounding noise is a flat trace: it is centred on a tenth of its
        // value either side (one unit round zero), not on the span the axis had before.
        const double Size = std::max(std::fabs(Range.lower), std::fabs(Range.upper));
        // A constant 5 V has a span of 0, within 5e-12, and gets 4.5 to 5.5; a trace at 0 gets -1
        // to 1.
        if (Range.size() <= Size * 1e-12) {
            const double Centre = Range.center();
            const double Half = Centre != 0 ? std::fabs(Centre) / 10 : 1;
            Range = QCPRange(Centre - Half, Centre + Half);
        }
        A->setRange(Range);
    }
}

void TResultsChart::SetNotice(const QString& Text) {
    NoticeText->setText(Text);
    NoticeText->setVisible(!Text.isEmpty());
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

QString TResultsChart::Notice() const {
    return NoticeText->visible() ? NoticeText->text() : QString();
}

// Each graph is moved by its stored property, so currents return to the right axis when the split
// is switched on again. The axis ranges no longer fit after the move, which is why this ends in
// ChartChanged.
void TResultsChart::SetDualAxis(bool On) {
    Dual = On;
    Chart1->yAxis->setLabel(On ? "V" : "V/A");
    Chart1->yAxis2->setVisible(On);
    for (int i = 0; i < Chart1->graphCount(); ++i) {
        QCPGraph* G = Chart1->graph(i);
        const bool Current = G->property(CurrentProperty).toBool();
        G->setValueAxis(On && Current ? Chart1->yAxis2 : Chart1->yAxis);
    }
    ChartChanged();
}

void TResultsChart::SetChartTitle(const QString& FileName) {
    TitleFileName = FileName;
    ShowChartTitle();
}

void TResultsChart::ShowChartTitle() {
    // A path wider than the chart keeps its start and its file name; the folders between give
    // way. Until the chart is on screen it has no width to fit.
    QString File = TitleFileName;
    const QFontMetrics Metrics(ChartTitle->font());
    const int Room = Chart1->width() - 16;
    if (Chart1->isVisible() && Metrics.horizontalAdvance(File) > Room) {
        const int Slash = File.lastIndexOf('/');
        const QString Name = File.mid(Slash + 1);
        const QString Folder = File.left(Slash + 1);
        File = Metrics.elidedText(Folder, Qt::ElideMiddle,
                                  std::max(Room - Metrics.horizontalAdvance(Name), 0)) +
               Name;
    }
    ChartTitle->setText(File.isEmpty() ? ChartTitleText : ChartTitleText + "\n" + File);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// ---- Chart drawing and images ----

void TResultsChart::RenderChart(QPainter& Painter, const QRect& Rect) {
    if (Rect.isEmpty()) return;
    // The chart is laid out at screen size and scaled, so a printer page gets the screen's
    // proportions of text to plot rather than 11 px labels on a 1200 dpi page.
    const int Dpi = Painter.device() ? Painter.device()->logicalDpiX() : 96;
    // At 1200 dpi Scale is 12.5, so a page 10000 dots wide is laid out as a chart of 800 and
    // enlarged. Devices at or below 96 dpi are drawn at 1.
    const double Scale = Dpi > 96 ? Dpi / 96.0 : 1.0;
    const int W = std::max(2, int(Rect.width() / Scale));
    const int H = std::max(1, int(Rect.height() / Scale));
    const int LegendW = std::min(LegendWidth, W / 2);
    const int ChartW = W - LegendW;

    // The chart is recorded first and played back afterwards, so the palette and cursor layer can
    // be put back before anything reaches the target.
    QPicture Picture;
    const QPalette Screen = palette();
    ApplyChartPalette(LightChartPalette());
    // Cursors and the hover line belong to the screen; their figures are not on the page.
    CursorLayer->setVisible(false);
    {
        QCPPainter CP(&Picture);
        CP.setMode(QCPPainter::pmVectorized);
        Chart1->toPainter(&CP, ChartW, H);
    }
    CursorLayer->setVisible(true);
    ApplyChartPalette(Screen);
    Painter.save();
    Painter.setClipRect(Rect);
    Painter.translate(Rect.topLeft());
    Painter.scale(Scale, Scale);
    Painter.fillRect(QRect(0, 0, ChartW, H), ChartBackground);
    // A picture scales itself by the target's resolution over its own on playback; that
    // factor is already in Scale.
    const QPaintDevice* Device = Painter.device();
    Painter.save();
    // For a picture at 96 dpi on a 1200 dpi page, playback would enlarge by 12.5 once more; this
    // scale of 0.08 cancels it.
    if (Device)
        Painter.scale(double(Picture.logicalDpiX()) / Device->logicalDpiX(),
                      double(Picture.logicalDpiY()) / Device->logicalDpiY());
    Painter.drawPicture(0, 0, Picture);
    Painter.restore();
    PaintLegend(Painter, QRect(ChartW, 0, LegendW, H), *Chart1, LightChartPalette(),
                ChartLegendPanel1->font(), &TraceColour);
    Painter.restore();
    // toPainter leaves the layout at the drawn size; the screen needs its own back.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

namespace {
// The chart and its legend as shown; the readout under them is not part of the picture.
QSize ImageSize(const QWidget& Whole, const QWidget& Chart, const QWidget& Legend) {
    const QSize Visible(Chart.width() + Legend.width(), Chart.height());
    return Visible.isEmpty() || Whole.size().isEmpty() ? QSize(800, 500) : Visible;
}
} // namespace

QImage TResultsChart::ChartImage() {
    const QSize Size = ImageSize(*this, *Chart1, *ChartLegendPanel1);
    const qreal Ratio = std::max<qreal>(1, devicePixelRatioF());
    // On a screen with a ratio of 2, an 800 by 500 chart becomes 1600 by 1000 pixels while drawing
    // still uses 800 by 500 units.
    QImage Image(Size * Ratio, QImage::Format_ARGB32_Premultiplied);
    Image.setDevicePixelRatio(Ratio);
    Image.fill(ChartBackground);
    QPainter P;
    if (!P.begin(&Image)) return {};
    RenderChart(P, QRect(QPoint(0, 0), Size));
    P.end();
    return Image;
}

void TResultsChart::CopyChartImage() {
    const QImage Image = ChartImage();
    if (!Image.isNull()) QGuiApplication::clipboard()->setImage(Image);
}

// Throws std::runtime_error when the file cannot be opened, drawn or committed, so a caller must
// be ready for it, as the menu action is. The suffix alone chooses the format, and whatever is
// neither svg nor pdf is written as PNG.
void TResultsChart::SaveChartImage(const QString& FileName) {
    const QSize Size = ImageSize(*this, *Chart1, *ChartLegendPanel1);
    const QRect Rect(QPoint(0, 0), Size);
    const QString Suffix = QFileInfo(FileName).suffix().toLower();
    // QSaveFile writes beside the target and replaces it only on commit, so a failed save leaves
    // an existing file as it was.
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly)) SaveFailed(FileName, File.errorString());
    bool Drawn = false;
    if (Suffix == "svg") {
        QSvgGenerator Svg;
        Svg.setOutputDevice(&File);
        Svg.setSize(Size);
        Svg.setViewBox(Rect);
        Svg.setTitle(ChartTitleText);
        QPainter P;
        if ((Drawn = P.begin(&Svg))) {
            // SVG output ignores the painter's clipping, so the traces are cut to the visible
            // ranges before they are drawn.
            TClippedTraces Clipped(*Chart1);
            RenderChart(P, Rect);
            P.end();
        }
    } else if (Suffix == "pdf") {
        QPdfWriter Pdf(&File);
        Pdf.setResolution(96);
        Pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // 800 px at 96 dpi are 600 points, so the page is exactly as large as the drawing and one
        // unit stays one pixel.
        Pdf.setPageSize(QPageSize(QSizeF(Size) * 72.0 / 96.0, QPageSize::Point, QString(),
                                  QPageSize::ExactMatch));
        QPainter P;
        if ((Drawn = P.begin(&Pdf))) {
            RenderChart(P, Rect);
            P.end();
        }
    } else {
        const QImage Image = ChartImage();
        Drawn = !Image.isNull() && Image.save(&File, "PNG");
    }
    if (!Drawn) {
        File.cancelWriting();
        SaveFailed(FileName, File.errorString().isEmpty() ? "the image could not be drawn"
                                                          : File.errorString());
    }
    if (!File.commit()) SaveFailed(FileName, File.errorString());
}

QMenu* TResultsChart::CreateChartMenu(QWidget* Parent) {
    auto* Menu = new QMenu(Parent);
    Menu->setObjectName("ChartMenu");
    QAction* Save = Menu->addAction("Save image...");
    Save->setObjectName("actChartSaveImage");
    connect(Save, &QAction::triggered, this, [this] {
        const QString Name = AskImageFileName ? AskImageFileName() : QString();
        if (Name.isEmpty()) return;
        // Caught here because an exception must not pass through Qt's signal delivery.
        try {
            SaveChartImage(Name);
        } catch (const std::exception& E) {
            MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                       TMsgButtons::OK, QString());
        }
    });
    return Menu;
}

void TResultsChart::ShowChartMenu(const QPoint& GlobalPos) {
    QMenu* Menu = CreateChartMenu(Chart1);
    // popup returns at once, so the menu has to delete itself when it closes.
    Menu->setAttribute(Qt::WA_DeleteOnClose);
    Menu->popup(GlobalPos);
}

// ---- Mouse tools ----

void TResultsChart::ChartWheel(QWheelEvent* Event) {
    const QPoint Delta = Event->angleDelta();
    // A usual notch is 120: one notch up gives a factor of 0.8, two give 0.64 and one down 1.25. A
    // wheel or touchpad that reports only sideways movement still zooms.
    const double Steps = (Delta.y() != 0 ? Delta.y() : Delta.x()) / 120.0;
    if (Steps == 0) return;
    const double Factor = std::pow(WheelZoomFactor, Steps);
    const Qt::KeyboardModifiers Mods = Event->modifiers();
    // Plain turning zooms both directions, Ctrl time only and Shift values only; with both keys
    // held Shift wins.
    const bool Horizontal = !(Mods & Qt::ShiftModifier);
    const bool Vertical = !(Mods & Qt::ControlModifier) || (Mods & Qt::ShiftModifier);
    const QPointF Pos = Event->position();
    // Scaling about the pointer's coordinate keeps the point under the mouse where it is.
    if (Horizontal) Chart1->xAxis->scaleRange(Factor, Chart1->xAxis->pixelToCoord(Pos.x()));
    if (Vertical)
        for (QCPAxis* A : {Chart1->yAxis, Chart1->yAxis2})
            A->scaleRange(Factor, A->pixelToCoord(Pos.y()));
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TResultsChart::PanChart(const QPoint& From, const QPoint& To) {
    QCPAxis* X = Chart1->xAxis;
    // Both pixels are converted before the range moves, so the grabbed point stays under the
    // mouse. Each value axis converts for itself as their scales differ.
    X->moveRange(X->pixelToCoord(From.x()) - X->pixelToCoord(To.x()));
    for (QCPAxis* A : {Chart1->yAxis, Chart1->yAxis2})
        A->moveRange(A->pixelToCoord(From.y()) - A->pixelToCoord(To.y()));
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Returning true keeps an event from the chart, false lets QCustomPlot see it too. Outside a pan,
// left presses and moves are passed on so that its rectangle zoom works, while wheel turns and
// pans end here.
bool TResultsChart::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != Chart1) return QWidget::eventFilter(Watched, Event);
    if (Event->type() == QEvent::Resize && !TitleFileName.isEmpty()) ShowChartTitle();

    switch (Event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // Stale results: the chart takes no gestures at all.
        if (!Chart1->isEnabled()) {
            // Any pan or click in progress is dropped, so a release after the chart is enabled
            // again does not complete it. A shortcut override is not swallowed, which leaves the
            // window's shortcuts working.
            PanButton = Qt::NoButton;
            LeftDown = false;
            return Event->type() != QEvent::ShortcutOverride;
        }
        break;
    default:
        break;
    }
    switch (Event->type()) {
    case QEvent::Wheel:
        ChartWheel(static_cast<QWheelEvent*>(Event));
        HoverAt(static_cast<QWheelEvent*>(Event)->position().x());
        return true;
    case QEvent::MouseButtonPress: {
        auto* M = static_cast<QMouseEvent*>(Event);
        // Right and middle drags pan; the chart's own rectangle zoom only sees the left button.
        if (M->button() == Qt::RightButton || M->button() == Qt::MiddleButton) {
            if (PanButton == Qt::NoButton) {
                PanButton = M->button();
                PanStart = PanLast = M->position().toPoint();
            }
            return true;
        }
        if (M->button() == Qt::LeftButton && PanButton == Qt::NoButton) {
            LeftDown = true;
            LeftStart = M->position().toPoint();
        }
        return PanButton != Qt::NoButton;
    }
    case QEvent::MouseMove: {
        auto* M = static_cast<QMouseEvent*>(Event);
        const QPoint P = M->position().toPoint();
        if (PanButton == Qt::NoButton) {
            HoverAt(P.x());
            return false;
        }
        // Moves are applied step by step from the last position, while PanStart is kept to tell a
        // click from a drag on release.
        PanChart(PanLast, P);
        PanLast = P;
        HoverAt(P.x());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* M = static_cast<QMouseEvent*>(Event);
        if (PanButton == Qt::NoButton) {
            if (M->button() == Qt::LeftButton && LeftDown) {
                LeftDown = false;
                // A click is not a rectangle to zoom to: it places a cursor.
                if ((M->position().toPoint() - LeftStart).manhattanLength() <= 3) {
                    // Three pixels of hand tremor, x and y added, still count as a click; the
                    // rectangle begun on the press is dropped so that it does not zoom.
                    Chart1->selectionRect()->cancel();
                    if (SkipNextClick)
                        SkipNextClick = false;
                    else
                        ClickAt(M->position().x());
                }
            }
            return false;
        }
        if (M->button() != PanButton) return true;
        const bool Click = (M->position().toPoint() - PanStart).manhattanLength() <= 3;
        if (Click && PanButton == Qt::RightButton) ShowChartMenu(M->globalPosition().toPoint());
        PanButton = Qt::NoButton;
        return true;
    }
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
            // The first click of the pair placed a cursor; a double click only shows it all.
            for (int c = 0; c < 2; ++c) {
                // Qt sends press, release, double click, release. The first release has moved a
                // cursor through ClickAt, so the saved state is put back, and SkipNextClick keeps
                // the last release from placing one again.
                Shown.HasCursor[c] = SavedHas[c];
                Shown.CursorTime[c] = SavedTime[c];
            }
            ActiveCursor = SavedActive;
            SkipNextClick = true;
            LeftDown = true;
            LeftStart = static_cast<QMouseEvent*>(Event)->position().toPoint();
            ShowCursorLines();
            RescaleChart();
            Chart1->replot(QCustomPlot::rpQueuedReplot);
            UpdateReadout();
        }
        return true;
    case QEvent::Leave:
        StopHover();
        return false;
    case QEvent::ShortcutOverride:
        // The chart's keys win over the window's shortcuts (Escape cancels a run elsewhere).
        if (CursorKey(static_cast<QKeyEvent*>(Event), false) ||
            static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Copy)) {
            // Accepting the override makes Qt deliver the key as a KeyPress to the chart, where
            // CursorKey runs again and acts.
            Event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Copy)) {
            CopyChartImage();
            return true;
        }
        return CursorKey(static_cast<QKeyEvent*>(Event), true);
    case QEvent::ContextMenu:
        // A mouse right click opens the menu on release, after telling a click from a pan.
        if (static_cast<QContextMenuEvent*>(Event)->reason() != QContextMenuEvent::Mouse)
            ShowChartMenu(static_cast<QContextMenuEvent*>(Event)->globalPos());
        return true;
    default:
        return false;
    }
}

// ---- Hover and cursors ----

bool TraceValueAt(const QCPGraphDataContainer& Trace, double T, double& Value) {
    // Needs samples in ascending time. Between (1, 10) and (2, 20), T = 1.25 gives F = 0.25 and
    // the value 12.5. Times outside the trace fail instead of being extended from its ends.
    if (Trace.isEmpty() || !std::isfinite(T)) return false;
    const auto Begin = Trace.constBegin(), End = Trace.constEnd();
    if (T < Begin->key || T > (End - 1)->key) return false;
    // The first sample at or after T, then the one before it.
    const auto After = std::lower_bound(
        Begin, End, T, [](const QCPGraphData& D, double Key) { return D.key < Key; });
    if (After == End) return false;
    if (After->key == T || After == Begin) {
        Value = After->value;
        return true;
    }
    const auto Before = After - 1;
    const double Span = After->key - Before->key;
    const double F = Span > 0 ? (T - Before->key) / Span : 0;
    Value = Before->value + F * (After->value - Before->value);
    return true;
}

namespace {

// A figure with its prefix and unit: "15.0109V", "10ms".
QString Figure(double Value, const char* Unit) {
    return QString::fromStdString(FormatEngineering(Value)) + Unit;
}

const char* UnitOf(const QCPGraph& Graph) {
    return Graph.property(CurrentProperty).toBool() ? "A" : "V";
}

} // namespace

void TResultsChart::HoverAt(double PixelX) {
    const QRect Plot = Chart1->axisRect()->rect();
    if (PixelX < Plot.left() || PixelX > Plot.right()) {
        StopHover();
        return;
    }
    Shown.Hovering = true;
    Shown.HoverTime = Chart1->xAxis->pixelToCoord(PixelX);
    HoverLine->point1->setCoords(Shown.HoverTime, 0);
    HoverLine->point2->setCoords(Shown.HoverTime, 1);
    HoverLine->setVisible(true);
    // Only the cursor layer is redrawn, which keeps mouse moves cheap with long traces.
    CursorLayer->replot();
    UpdateReadout();
}

void TResultsChart::StopHover() {
    if (!Shown.Hovering) return;
    Shown.Hovering = false;
    HoverLine->setVisible(false);
    CursorLayer->replot();
    UpdateReadout();
}

void TResultsChart::ClickAt(double PixelX) {
    const QRect Plot = Chart1->axisRect()->rect();
    if (PixelX < Plot.left() || PixelX > Plot.right()) return;
    // State from before the click is kept so that a double click can take its first click back.
    for (int c = 0; c < 2; ++c) {
        SavedHas[c] = Shown.HasCursor[c];
        SavedTime[c] = Shown.CursorTime[c];
    }
    SavedActive = ActiveCursor;
    const double T = Chart1->xAxis->pixelToCoord(PixelX);
    int Which = 0;
    // A is placed first, then B; after that the nearer cursor moves. With A at 1 and B at 4, a
    // click at 2 moves A, and a tie also goes to A.
    if (!Shown.HasCursor[0])
        Which = 0;
    else if (!Shown.HasCursor[1])
        Which = 1;
    else
        Which = std::fabs(T - Shown.CursorTime[0]) <= std::fabs(T - Shown.CursorTime[1]) ? 0 : 1;
    SetCursor(Which, T);
}

void TResultsChart::SetCursor(int Which, double Time) {
    // Mouse clicks, the A and B keys and stepping all end here, so the index and time are checked
    // in one place. The cursor set last becomes the one the arrow keys move.
    if (Which < 0 || Which > 1 || !std::isfinite(Time)) return;
    Shown.HasCursor[Which] = true;
    Shown.CursorTime[Which] = Time;
    ActiveCursor = Which;
    ShowCursorLines();
    UpdateReadout();
}

void TResultsChart::ClearCursors() {
    Shown.HasCursor[0] = Shown.HasCursor[1] = false;
    ActiveCursor = 0;
    ShowCursorLines();
    UpdateReadout();
}

void TResultsChart::ShowCursorLines() {
    for (int c = 0; c < 2; ++c) {
        CursorLine[c]->setVisible(Shown.HasCursor[c]);
        CursorLabel[c]->setVisible(Shown.HasCursor[c]);
        CursorLine[c]->point1->setCoords(Shown.CursorTime[c], 0);
        CursorLine[c]->point2->setCoords(Shown.CursorTime[c], 1);
        CursorLabel[c]->position->setCoords(Shown.CursorTime[c], 0);
    }
    CursorLayer->replot();
}

void TResultsChart::StepCursor(int Samples) {
    const int Which = ActiveCursor;
    if (!Shown.HasCursor[Which]) return;
    const double T = Shown.CursorTime[Which];
    if (Chart1->graphCount() == 0 || Chart1->graph(0)->data()->isEmpty()) {
        // With no samples to step along, one step is a hundredth of the visible time range.
        SetCursor(Which, T + Samples * Chart1->xAxis->range().size() / 100);
        return;
    }
    // From the sample nearest the cursor to the one Samples further on the first trace.
    const QCPGraphDataContainer& Data = *Chart1->graph(0)->data();
    const auto Begin = Data.constBegin(), End = Data.constEnd();
    auto At = std::lower_bound(Begin, End, T,
                               [](const QCPGraphData& D, double Key) { return D.key < Key; });
    // lower_bound gives the first sample at or after T. With samples at 0, 1, 2 and 3 and the
    // cursor at 1.4, that is 2, but 1 is nearer, so a step of +1 lands on 2. Halfway between, the
    // later sample is kept. A cursor past the end starts from the last one.
    if (At == End || (At != Begin && T - (At - 1)->key < At->key - T)) --At;
    const long Index = std::clamp<long>(long(At - Begin) + Samples, 0, long(Data.size()) - 1);
    SetCursor(Which, (Begin + Index)->key);
}

// Called with Perform false to ask whether the chart wants a key and with true to act on it; both
// must give the same answer, or a key would be claimed and then do nothing. Escape is claimed only
// while a cursor exists, so at other times it stays with the window.
bool TResultsChart::CursorKey(QKeyEvent* Event, bool Perform) {
    // Arrow keys on the keypad carry the keypad modifier, which must not count as a held key.
    const Qt::KeyboardModifiers Mods = Event->modifiers() & ~Qt::KeypadModifier;
    const bool Plain = Mods == Qt::NoModifier;
    switch (Event->key()) {
    case Qt::Key_A:
    case Qt::Key_B: {
        if (!Plain) return false;
        if (Perform) {
            const QCPRange Range = Chart1->xAxis->range();
            SetCursor(Event->key() == Qt::Key_A ? 0 : 1,
                      Shown.Hovering ? Shown.HoverTime : Range.center());
        }
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!(Plain || Mods == Qt::ShiftModifier) || !Shown.HasCursor[ActiveCursor]) return false;
        if (Perform) {
            const int Steps = Mods == Qt::ShiftModifier ? 10 : 1;
            StepCursor(Event->key() == Qt::Key_Left ? -Steps : Steps);
        }
        return true;
    }
    case Qt::Key_Escape:
        if (!Plain || (!Shown.HasCursor[0] && !Shown.HasCursor[1])) return false;
        if (Perform) ClearCursors();
        return true;
    default:
        return false;
    }
}

// Rebuilds the values in Shown as well as the label, so it must run after each change to the
// cursors, hover, traces or colours.
void TResultsChart::UpdateReadout() {
    if (!lblReadout) return;
    Shown.HoverValues.clear();
    Shown.Deltas.clear();
    const bool Both = Shown.HasCursor[0] && Shown.HasCursor[1];
    QStringList Lines;
    QString Hover, Deltas;
    for (int i = 0; i < Chart1->graphCount(); ++i) {
        const QCPGraph* G = Chart1->graph(i);
        const QString Name = G->name();
        const QString Coloured = QString("<span style=\"color:%1\">%2</span>")
                                     .arg(G->pen().color().name(), Name.toHtmlEscaped());
        const char* Unit = UnitOf(*G);
        if (Shown.Hovering) {
            TChartReadout::TTraceValue V{Name};
            V.Known = TraceValueAt(*G->data(), Shown.HoverTime, V.Value);
            Shown.HoverValues.append(V);
            Hover += "&nbsp;&nbsp; " + Coloured + " " +
                     (V.Known ? Figure(V.Value, Unit) : QString("&ndash;"));
        }
        if (Both) {
            TChartReadout::TTraceValue D{Name};
            double A = 0, B = 0;
            D.Known = TraceValueAt(*G->data(), Shown.CursorTime[0], A) &&
                      TraceValueAt(*G->data(), Shown.CursorTime[1], B);
            // B minus A, so the sign follows the cursor letters and not their order in time. If
            // either cursor is outside the trace, Known is false and Value means nothing.
            D.Value = B - A;
            Shown.Deltas.append(D);
            Deltas += "&nbsp;&nbsp; &Delta;" + Coloured + " " +
                      (D.Known ? Figure(D.Value, Unit) : QString("&ndash;"));
        }
    }
    if (Shown.Hovering)
        Lines.append("<b>t</b> " + Figure(Shown.HoverTime, "s").toHtmlEscaped() + Hover);
    if (Shown.HasCursor[0] || Shown.HasCursor[1]) {
        QString Cursors;
        for (int c = 0; c < 2; ++c)
            if (Shown.HasCursor[c])
                Cursors += QString(Cursors.isEmpty() ? "" : "&nbsp;&nbsp; ") + "<b>" +
                           (c == 0 ? "A" : "B") + "</b> " + Figure(Shown.CursorTime[c], "s");
        if (Both) {
            // A at 0.01 s and B at 0.03 s give 0.02 s and 50 Hz. The time difference keeps its
            // sign, the frequency uses the absolute value, and two cursors at one time show a
            // dash.
            const double Dt = Shown.CursorTime[1] - Shown.CursorTime[0];
            Cursors += "&nbsp;&nbsp; <b>&Delta;t</b> " + Figure(Dt, "s") +
                       "&nbsp;&nbsp; <b>1/&Delta;t</b> " +
                       (Dt != 0 ? Figure(1 / std::fabs(Dt), "Hz") : QString("&ndash;"));
        }
        Lines.append(Cursors);
        // Each entry begins with a separator, and the first one is cut off at the start of the
        // line.
        if (Both && !Deltas.isEmpty()) Lines.append(Deltas.mid(QString("&nbsp;&nbsp; ").size()));
    }
    if (Lines.isEmpty())
        Lines.append("<span style=\"color:" + palette().color(QPalette::PlaceholderText).name() +
                     "\">Point at the chart to read the traces; click or press A and B to "
                     "place cursors, Escape removes them.</span>");
    lblReadout->setText(Lines.join("<br>"));
}
