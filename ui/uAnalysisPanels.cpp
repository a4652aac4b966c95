/*
 * Turns a finished simulation run into a tree of design figures and a frequency chart of one
 * chosen result. The summary side is refilled in one go by Rebuild and emptied by Invalidate. The
 * spectrum side works in steps: SetRun stores the shared run, SetResults fills the drop-down and
 * marks the panel valid, and Plot then computes and draws the chosen trace. SetRun draws nothing
 * itself, so it has to come before SetResults. The Valid flag, the stored run and the key of the
 * selected item together decide what may be drawn or exported.
 */
#include "uAnalysisPanels.h"

#include "uCoreElement.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uRunResults.h"
#include "uSafeSave.h"
#include "uSaveFileDialog.h"
#include "uSpectrum.h"
#include "uSteadyState.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Harmonics marked on the chart and shown at first; zoom and pan reach the rest.
constexpr int MarkedHarmonics = 20;

// Where a result's item keeps its key: the element's name and whether it is the current.
constexpr int ElementRole = Qt::UserRole;
constexpr int CurrentRole = Qt::UserRole + 1;

QString Text(const std::string& S) {
    return QString::fromStdString(S);
}

} // namespace

// ---- Summary ----

TSummaryPanel::TSummaryPanel(QWidget* Parent) : QWidget(Parent) {
    setObjectName("pnlSummary");
    SetHelpKeyword(this, "rplx2help/design_summary.html");
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(4, 4, 4, 4);
    lblHeadline = new QLabel(this);
    lblHeadline->setObjectName("lblHeadline");
    lblHeadline->setWordWrap(true);
    lblHeadline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Layout->addWidget(lblHeadline);
    tvwSummary = new QTreeWidget(this);
    tvwSummary->setObjectName("tvwSummary");
    tvwSummary->setColumnCount(3);
    tvwSummary->setHeaderLabels({"Figure", "Value", "Rating"});
    tvwSummary->setRootIsDecorated(true);
    tvwSummary->setAlternatingRowColors(true);
    tvwSummary->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvwSummary->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* Header = tvwSummary->header();
    Header->setSectionResizeMode(0, QHeaderView::Interactive);
    Header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    Header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    Header->setStretchLastSection(true);
    // The viewport is watched, not the panel, because its width is what the columns share; it also
    // changes when a scroll bar comes or goes.
    tvwSummary->viewport()->installEventFilter(this);
    Layout->addWidget(tvwSummary, 1);
    Invalidate();
}

// Only observes: the event goes on to the base class, so the viewport still handles its own
// resize.
bool TSummaryPanel::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == tvwSummary->viewport() && Event->type() == QEvent::Resize) FitColumns();
    return QWidget::eventFilter(Watched, Event);
}

// Gives the first column what the other two leave over, but no more than its contents need. With a
// viewport of 400 and 150 for the others, Room is 250: a wanted width of 300 is cut to 250, while
// a wanted 200 stays 200.
void TSummaryPanel::FitColumns() {
    QHeaderView* Header = tvwSummary->header();
    // QTreeView hides its override; the view's own is public.
    const QAbstractItemView* View = tvwSummary;
    // Cell contents and header title are measured separately, so the wider of the two counts for
    // each column.
    const int Rest = std::max(View->sizeHintForColumn(1), Header->sectionSizeHint(1)) +
                     std::max(View->sizeHintForColumn(2), Header->sectionSizeHint(2));
    const int Wanted = std::max(View->sizeHintForColumn(0), Header->sectionSizeHint(0));
    const int Room = tvwSummary->viewport()->width() - Rest;
    // The lower limit wins over Room, which can be tiny or negative in a narrow panel. With a
    // minimum section size of 30 the column never gets below 90, and the tree scrolls sideways
    // instead.
    tvwSummary->setColumnWidth(0,
                               std::max(Header->minimumSectionSize() * 3, std::min(Wanted, Room)));
}

void TSummaryPanel::Rebuild(const TRunResult& Result) {
    const TDesignSummary S = DesignSummary(Result, Result.MainsFrequency);
    // A supply that has not settled is the one thing the figures must not hide.
    QString Headline = Text(S.Headline()).toHtmlEscaped();
    // Bold needs a settling check that was possible and failed; when settling is not known the
    // headline stays plain. The text was escaped before the tags go round it, so its own
    // characters cannot act as markup.
    if (S.HasSamples && S.Settling.Known && !S.Settled) Headline = "<b>" + Headline + "</b>";
    lblHeadline->setText(Headline);
    tvwSummary->clear();
    for (const TSummaryItem& Item : S.Items) {
        // The tree owns its top items and they own their rows, so the clear() above frees the
        // whole previous set.
        auto* Top = new QTreeWidgetItem(tvwSummary, {Text(Item.Title)});
        Top->setToolTip(0, Text(Item.Title));
        QFont Bold = Top->font(0);
        Bold.setBold(true);
        Top->setFont(0, Bold);
        for (const TSummaryFigure& F : Item.Figures) {
            auto* Row =
                new QTreeWidgetItem(Top, {Text(F.Label), Text(FigureText(F)), Text(RatingText(F))});
            Row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            for (int Column = 0; Column < 3; ++Column)
                Row->setToolTip(Column, Row->text(Column));
            // A rating passed is shown as plainly as the warning during the run.
            if (F.Rating > 0 && F.Percent > 100) Row->setForeground(2, QColor(220, 40, 40));
        }
    }
    tvwSummary->expandAll();
    // New rows change the width the contents want without any resize event, so the columns are
    // fitted here explicitly.
    FitColumns();
    setEnabled(true);
}

void TSummaryPanel::Invalidate() {
    tvwSummary->clear();
    lblHeadline->setText("Run a simulation to see the design summary.");
    setEnabled(false);
}

// ---- Spectrum ----

TSpectrumPanel::TSpectrumPanel(QWidget* Parent) : QWidget(Parent) {
    setObjectName("pnlSpectrum");
    SetHelpKeyword(this, "rplx2help/spectrum.html");
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(4, 4, 4, 4);
    auto* Bar = new QHBoxLayout();
    auto* Label = new QLabel("&Result:", this);
    cbxResult = new QComboBox(this);
    cbxResult->setObjectName("cbxResult");
    cbxResult->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Label->setBuddy(cbxResult);
    btnExportCsv = new QPushButton("Export &CSV...", this);
    btnExportCsv->setObjectName("btnExportCsv");
    btnSaveImage = new QPushButton("Save &image...", this);
    btnSaveImage->setObjectName("btnSaveImage");
    Bar->addWidget(Label);
    Bar->addWidget(cbxResult);
    Bar->addStretch(1);
    Bar->addWidget(btnExportCsv);
    Bar->addWidget(btnSaveImage);
    Layout->addLayout(Bar);
    lblNote = new QLabel(this);
    lblNote->setObjectName("lblNote");
    lblNote->setWordWrap(true);
    Layout->addWidget(lblNote);

    Chart = new QCustomPlot(this);
    Chart->setObjectName("SpectrumChart");
    Chart->setMinimumHeight(120);
    Chart->xAxis->setLabel("Frequency (Hz)");
    Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    Chart->addGraph(); // 0: every bin
    Chart->addGraph(); // 1: the mains harmonics
    Chart->graph(0)->setName("Spectrum");
    Chart->graph(1)->setName("Mains harmonics");
    Chart->graph(1)->setLineStyle(QCPGraph::lsNone);
    Chart->graph(1)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 7));
    // The legend is a row under the plot, where it covers no bin and no harmonic number.
    Chart->legend->setVisible(true);
    Chart->axisRect()->insetLayout()->take(Chart->legend);
    Chart->axisRect()->insetLayout()->simplify();
    // Filling columns first places the legend's two entries side by side.
    Chart->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    Chart->legend->setBorderPen(Qt::NoPen);
    // An empty element beside it takes the rest of the row, so the two entries stay together.
    auto* LegendRow = new QCPLayoutGrid;
    Chart->plotLayout()->addElement(1, 0, LegendRow);
    // Stretch factors must be positive, so a very small one stands in for zero: the legend row
    // keeps to its minimum height and the plot gets the rest.
    Chart->plotLayout()->setRowStretchFactor(1, 0.001);
    Chart->plotLayout()->setRowSpacing(0);
    LegendRow->addElement(0, 0, Chart->legend);
    LegendRow->addElement(0, 1, new QCPLayoutElement(Chart));
    LegendRow->setColumnStretchFactor(0, 0.001);
    Layout->addWidget(Chart, 1);
    // Needs both graphs and the legend to exist, as it sets their colours.
    ApplyPalette();

    AskCsvFileName = [this] {
        return AskSaveFileName(this, "Export spectrum", "CSV files (*.csv)", "csv");
    };
    AskImageFileName = [this] {
        return AskSaveFileName(this, "Save spectrum image", "PNG image (*.png)", "png");
    };
    connect(cbxResult, &QComboBox::currentIndexChanged, this, [this] { Plot(); });
    // Shared by both buttons: asks for a name, treats an empty one or an unset Ask function as a
    // cancel, and turns an exception from the save into a message, since none may escape from a Qt
    // slot.
    const auto Guarded = [this](const std::function<QString()>& Ask,
                                const std::function<void(const QString&)>& Save) {
        const QString Name = Ask ? Ask() : QString();
        if (Name.isEmpty()) return;
        try {
            Save(Name);
        } catch (const std::exception& E) {
            MessageDlg(this, "Error", Text(E.what()), TMsgIcon::Error, TMsgButtons::OK, QString());
        }
    };
    // Guarded is captured by copy because it is local to the constructor. AskCsvFileName is read
    // at each click, so a function assigned later is the one used.
    connect(btnExportCsv, &QPushButton::clicked, this, [this, Guarded] {
        Guarded(AskCsvFileName, [this](const QString& F) { ExportCsv(F); });
    });
    connect(btnSaveImage, &QPushButton::clicked, this, [this, Guarded] {
        Guarded(AskImageFileName, [this](const QString& F) { SaveImage(F); });
    });
    Invalidate();
}

QString TSpectrumPanel::Shown() const {
    return cbxResult->currentText();
}

// The key comes from the item's stored data, not from its caption. With nothing selected it is a
// default key.
TResultKey TSpectrumPanel::ShownKey() const {
    const int At = cbxResult->currentIndex();
    if (At < 0) return {};
    return {cbxResult->itemData(At, ElementRole).toString().toStdString(),
            cbxResult->itemData(At, CurrentRole).toBool()};
}

void TSpectrumPanel::SetResults(const std::vector<TResultKey>& Ticked) {
    Valid = true;
    // Read before the list is cleared, as the key lives in the items.
    const TResultKey Was = ShownKey();
    {
        // Without the block, the first addItem would select its item and start Plot before the
        // item's key is stored. The block ends with this scope, and Plot is called once
        // afterwards.
        const QSignalBlocker Block(cbxResult);
        cbxResult->clear();
        int At = -1;
        for (const TResultKey& Key : Ticked) {
            if (Key == Was) At = cbxResult->count();
            cbxResult->addItem(QString::fromStdString(Key.Caption()));
            cbxResult->setItemData(cbxResult->count() - 1, QString::fromStdString(Key.Element),
                                   ElementRole);
            cbxResult->setItemData(cbxResult->count() - 1, Key.Current, CurrentRole);
        }
        // Falls back to the first result when the earlier one is no longer ticked. If B was shown
        // and the new list is B, C, At is 0; if it is C, D, At stays -1 and C is chosen.
        cbxResult->setCurrentIndex(At >= 0 ? At : (Ticked.empty() ? -1 : 0));
    }
    setEnabled(true);
    // Needed even if the same result stays selected, because the run behind it may be new.
    Plot();
}

void TSpectrumPanel::SetRun(std::shared_ptr<const TRunResult> Run) {
    Result = std::move(Run);
}

void TSpectrumPanel::Invalidate() {
    // The stored run is kept, but Plot and ExportCsv refuse to use it while this is false.
    Valid = false;
    {
        const QSignalBlocker Block(cbxResult);
        cbxResult->clear();
    }
    Plot();
    setEnabled(false);
}

void TSpectrumPanel::Plot() {
    Chart->graph(0)->data()->clear();
    Chart->graph(1)->data()->clear();
    Chart->clearItems();
    const QString Caption = Shown();
    const bool Has = Valid && !Caption.isEmpty();
    btnExportCsv->setEnabled(Has);
    btnSaveImage->setEnabled(Has);
    if (!Valid)
        lblNote->setText("Run a simulation, then tick a result to see its spectrum.");
    else if (Caption.isEmpty())
        lblNote->setText("Tick a result in the table to see its spectrum.");
    if (!Has) {
        Chart->replot();
        return;
    }
    const TResultKey Key = ShownKey();
    if (!Result || !Result->Row(Key)) return;
    const TSpectrum S = TraceSpectrum(*Result, Key, Result->MainsFrequency);
    std::string Span = SpectrumSpan(S);
    // Makes the span start the note with a capital. This relies on SpectrumSpan returning a
    // non-empty text that begins with the letter o.
    Span[0] = 'O';
    lblNote->setText(Text(Span + ". " + SpectrumScaleNote(S)));
    Chart->yAxis->setLabel(S.Unit());
    // The value axis holds every bin shown at first, the mean at 0 Hz too.
    const double XMax = (MarkedHarmonics + 1) * S.MainsFrequency;
    double Top = SpectrumFloorDb, Bottom = 0;
    bool Any = false;
    for (size_t k = 0; k < S.RMS.size(); ++k) {
        const double L = SpectrumLevel(S.RMS[k]);
        Chart->graph(0)->addData(S.Frequency[k], L);
        // Bins further out are in the graph for zooming and panning, but do not affect the first
        // value range.
        if (S.Frequency[k] > XMax) continue;
        // The first bin in range replaces the starting values, so these cannot widen the axis.
        Top = Any ? std::max(Top, L) : L;
        Bottom = Any ? std::min(Bottom, L) : L;
        Any = true;
    }
    for (int H = 1; H <= MarkedHarmonics; ++H) {
        const int32_t Bin = S.HarmonicBin(H);
        // A negative bin means this harmonic has none, and the marking stops there.
        if (Bin < 0) break;
        const double L = SpectrumLevel(S.RMS[Bin]);
        Chart->graph(1)->addData(S.Frequency[Bin], L);
        // The chart owns the label; clearItems at the next Plot deletes it.
        auto* Tag = new QCPItemText(Chart);
        Tag->position->setCoords(S.Frequency[Bin], L);
        Tag->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        Tag->setText(QString::number(H));
        Tag->setColor(Chart->xAxis->labelColor());
        Tag->setClipToAxisRect(true);
    }
    Chart->xAxis->setRange(0, XMax);
    // Room above the highest bin for its harmonic number, and a little below the lowest.
    const double Levels = std::max(Top - Bottom, 20.0);
    // With levels from -100 to -20, Levels is 80 and the axis runs from -103.2 to -8. The minimum
    // of 20 keeps a flat spectrum from giving an empty range.
    Chart->yAxis->setRange(Bottom - 0.04 * Levels, Top + 0.15 * Levels);
    Chart->replot();
}

void TSpectrumPanel::ExportCsv(const QString& FileName) const {
    const TResultKey Key = ShownKey();
    if (!Valid || !Result || !Result->Row(Key)) throw std::runtime_error("No spectrum to export");
    // Computed afresh from the run, so the file holds the full spectrum whatever the chart is
    // zoomed to.
    const TSpectrum S = TraceSpectrum(*Result, Key, Result->MainsFrequency);
    SaveFileSafely(FileName.toStdString(), SpectrumCsv(S, Key.Caption()));
}

void TSpectrumPanel::SaveImage(const QString& FileName) {
    // Drawn as the chart stands, with its zoom and colours, but at least 640 by 400: a 900 by 300
    // chart is saved as 900 by 400.
    const QPixmap Picture =
        Chart->toPixmap(std::max(Chart->width(), 640), std::max(Chart->height(), 400));
    // The data goes to a temporary file that replaces the target only on commit, so a failed save
    // leaves an existing image untouched.
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly) || !Picture.save(&File, "PNG") || !File.commit())
        throw std::runtime_error("Unable to save " + FileName.toStdString() + ": " +
                                 File.errorString().toStdString());
}

void TSpectrumPanel::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange) ApplyPalette();
}

void TSpectrumPanel::ApplyPalette() {
    const QPalette P = palette();
    const QColor Back = P.color(QPalette::Base), Fore = P.color(QPalette::Text);
    Chart->setBackground(Back);
    Chart->legend->setBrush(Back);
    Chart->legend->setTextColor(Fore);
    for (QCPAxis* A : {Chart->xAxis, Chart->yAxis}) {
        A->setBasePen(QPen(Fore));
        A->setTickPen(QPen(Fore));
        A->setSubTickPen(QPen(Fore));
        A->setTickLabelColor(Fore);
        A->setLabelColor(Fore);
    }
    // Darkness is judged from the palette itself: a background less light than its text selects
    // the paler blue and red, which stand out better there.
    const bool Dark = Back.lightness() < Fore.lightness();
    Chart->graph(0)->setPen(QPen(Dark ? QColor(110, 160, 255) : QColor(0, 0, 255)));
    Chart->graph(1)->setPen(QPen(Dark ? QColor(255, 110, 110) : QColor(255, 0, 0)));
    Chart->replot();
}
