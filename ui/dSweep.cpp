/*
 * Runs a design over the values of one or two targets and shows the figures as a table and a
 * chart. Pressing Run parses the inputs into FSweep and starts Worker, which reads a private copy
 * of the design, leaves its runs in Pending and then sets Done. Meanwhile a timer polls atomic
 * counters on the GUI thread; once Done is set it joins the worker and passes the runs to
 * ShowSweep, which refills table and chart. Inputs and last runs go into a static record when the
 * dialog is destroyed, and the next dialog reads them back.
 */
#include "dSweep.h"

#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFigureModel.h"
#include "uFormat.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uSaveFileDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
// Where an item of the result lists keeps the result it stands for.
constexpr int ElementRole = Qt::UserRole;
// The flag that completes the key; KeyOfItem and KeyOfBox need both roles to rebuild a TResultKey
// that compares equal.
constexpr int CurrentRole = Qt::UserRole + 1;
const char* const HelpKeyword = "rplx2help/parameter_sweeps.html";
// Item text for no overlay. It is added without role data, so KeyOfBox reads an empty element from
// it, which OverlayTraces takes as no trace.
const QString NoTrace = QStringLiteral("(none)");

// Tick labels in the prefixed form of the table's cells, one notation along the whole axis.
template <class Base> class TPrefixTicker : public Base {
protected:
    QString getTickLabel(double Tick, const QLocale&, QChar, int) override {
        return QString::fromStdString(FormatSweepFigure(Tick));
    }
    QVector<double> createTickVector(double Step, const QCPRange& Range) override {
        QVector<double> Ticks = Base::createTickVector(Step, Range);
        // A multiple of the step that lands a rounding away from zero is zero.
        for (double& T : Ticks)
            if (std::fabs(T) < Step * 1e-9) T = 0;
        return Ticks;
    }
};
using TPrefixLinearTicker = TPrefixTicker<QCPAxisTicker>;
using TPrefixLogTicker = TPrefixTicker<QCPAxisTickerLog>;

// What the dialog keeps from one opening to the next while the program runs.
struct TLastSweep {
    bool Set = false;
    QString Target1, Values1, Target2, Values2, Trace, ChartResult;
    bool Second = false;
    int Figure = 2;
    // Captions rather than keys. Restore compares them with the item texts, so Key.Caption() and
    // Row.Caption must give the same string for the same result.
    QStringList Ticked;
    bool ResultsChosen = false;
    // The last sweep, with the design and the settings it ran on.
    std::string Design;
    TRunOptions Options;
    TSweep Sweep;
    std::vector<TSweepRun> Runs;
    TResultKey KeptTrace;
};

// Built on first use and alive until the program ends, so it outlasts the dialogs. It has no lock:
// the dialog uses it on the GUI thread and the worker does not touch it.
TLastSweep& LastSweep() {
    static TLastSweep Last;
    return Last;
}

// Compares field by field, so a setting added to TRunOptions that can change the figures must be
// added here too; without it Restore would show an old table under new settings.
bool SameOptions(const TRunOptions& A, const TRunOptions& B) {
    return A.Accuracy == B.Accuracy && A.MainsFrequency == B.MainsFrequency &&
           A.RunLengthMs == B.RunLengthMs && A.ReportDelay == B.ReportDelay &&
           A.RectifierLeak == B.RectifierLeak && A.SoftStart == B.SoftStart &&
           A.AllowWarnings == B.AllowWarnings;
}

// "V(C1)" for the targets "C1" and "C1.ESR"; empty for the mains.
QString VoltageOf(const QString& Target) {
    if (Target.isEmpty() || Target == "mains") return {};
    return "V(" + Target.section('.', 0, 0) + ")";
}

// The line under the buttons once a sweep has ended.
QString SweepStatusText(const std::vector<TSweepRun>& Runs) {
    size_t Failed = 0, Cancelled = 0;
    for (const TSweepRun& R : Runs) {
        Failed += R.Error.has_value();
        Cancelled += R.Cancelled;
    }
    QString Text = QString("%1 runs").arg(Runs.size());
    if (Cancelled) Text += QString(", %1 cancelled").arg(Cancelled);
    if (Failed) Text += QString(", %1 failed").arg(Failed);
    return Text;
}

QString WorkersText(unsigned Count) {
    return Count == 1 ? QString("1 run at a time") : QString("%1 parallel runs").arg(Count);
}

// The figure the sweep's chart shows, by its place in the list of the sweep's figures; NaN
// where the row carries none (the power of a voltage).
double Figure(const TResultRow& Row, int Index) {
    // An index of -1 is what a combo box without a selection reports. FillChart drops NaN through
    // isfinite, so no point is drawn for it.
    if (Index < 0 || Index >= static_cast<int>(SweepFigures.size())) return std::nan("");
    return FigureValue(Row, SweepFigures[static_cast<size_t>(Index)]);
}

TResultKey KeyOfItem(const QListWidgetItem* Item) {
    if (!Item) return {};
    return {Item->data(ElementRole).toString().toStdString(), Item->data(CurrentRole).toBool()};
}

TResultKey KeyOfBox(const QComboBox* Box, int Index) {
    if (Index < 0) return {};
    return {Box->itemData(Index, ElementRole).toString().toStdString(),
            Box->itemData(Index, CurrentRole).toBool()};
}

void AddKeyItem(QComboBox* Box, const TResultKey& Key) {
    Box->addItem(QString::fromStdString(Key.Caption()));
    const int At = Box->count() - 1;
    Box->setItemData(At, QString::fromStdString(Key.Element), ElementRole);
    Box->setItemData(At, Key.Current, CurrentRole);
}

// An empty element is not looked up: it would match the "(none)" item, whose key is empty as well.
// Callers take -1 as a reason to leave the box alone.
int FindKey(const QComboBox* Box, const TResultKey& Key) {
    for (int I = 0; I < Box->count(); ++I)
        if (!Key.Element.empty() && KeyOfBox(Box, I) == Key) return I;
    return -1;
}
} // namespace

// Builds the controls with their defaults, then lets Restore overwrite them from the last use.
// Some states are set before the signals are connected, so their handlers are called once by hand.
TdlgSweep::TdlgSweep(QWidget* Parent, const TBlocks& Design, const TRunOptions& RunOptions,
                     const QString& Target)
    : QDialog(Parent), Copy(std::make_unique<TBlocks>()), Options(RunOptions) {
    setObjectName("dlgSweep");
    setWindowTitle("Sweep");
    SetHelpKeyword(this, HelpKeyword);
    // One byte string serves twice: it makes the private copy, so later edits of Design don't
    // reach the runs, and it stays as the mark by which Restore knows the design.
    CopyBytes = SaveDesignBytes(Design);
    LoadDesignBytes(*Copy, CopyBytes);

    QStringList Targets;
    for (const std::string& T : SweepTargets(*Copy))
        Targets << QString::fromStdString(T);

    auto* Values = new QGroupBox("Values", this);
    auto* Grid = new QGridLayout(Values);
    cbTarget1 = new QComboBox(Values);
    cbTarget1->setObjectName("cbTarget1");
    cbTarget1->addItems(Targets);
    if (const int At = cbTarget1->findText(Target); At >= 0) cbTarget1->setCurrentIndex(At);
    edtValues1 = new QLineEdit(Values);
    edtValues1->setObjectName("edtValues1");
    edtValues1->setPlaceholderText("47u 100u 220u   or   250:350:25   or   10u:1m:3/dec");
    chkSecond = new QCheckBox("and", Values);
    chkSecond->setObjectName("chkSecond");
    cbTarget2 = new QComboBox(Values);
    cbTarget2->setObjectName("cbTarget2");
    cbTarget2->addItems(Targets);
    edtValues2 = new QLineEdit(Values);
    edtValues2->setObjectName("edtValues2");
    cbTrace = new QComboBox(Values);
    cbTrace->setObjectName("cbTrace");
    cbTrace->addItem(NoTrace);
    for (const TResultRow& Row : ResultRows(*Copy, false))
        AddKeyItem(cbTrace, Row.Key);
    // The swept element's voltage, the ripple question's answer, unless the user picks another.
    auto TraceFor = [this](const QString& Chosen) {
        // "C1.ESR" looks for the voltage of "C1". A target for which the box holds no such key
        // keeps the current choice.
        const int At = FindKey(cbTrace, {Chosen.section('.', 0, 0).toStdString(), false});
        if (At >= 0) cbTrace->setCurrentIndex(At);
    };
    TraceFor(cbTarget1->currentText());
    connect(cbTarget1, &QComboBox::currentTextChanged, this, TraceFor);
    auto* Sweep1 = new QLabel("&Sweep", Values);
    Sweep1->setBuddy(cbTarget1);
    Grid->addWidget(Sweep1, 0, 0);
    Grid->addWidget(cbTarget1, 0, 1);
    Grid->addWidget(edtValues1, 0, 2);
    Grid->addWidget(chkSecond, 1, 0);
    Grid->addWidget(cbTarget2, 1, 1);
    Grid->addWidget(edtValues2, 1, 2);
    auto* Trace = new QLabel("&Overlay", Values);
    Trace->setBuddy(cbTrace);
    Grid->addWidget(Trace, 2, 0);
    Grid->addWidget(cbTrace, 2, 1);
    Grid->setColumnStretch(2, 1);
    auto Second = [this](bool On) {
        cbTarget2->setEnabled(On);
        edtValues2->setEnabled(On);
    };
    Second(false);
    connect(chkSecond, &QCheckBox::toggled, this, Second);

    btnRun = new QPushButton("&Run", this);
    btnRun->setObjectName("btnRun");
    btnRun->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setEnabled(false);
    btnExport = new QPushButton("&Export CSV...", this);
    btnExport->setObjectName("btnExport");
    btnExport->setEnabled(false);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    auto* Help = new QPushButton("Help", this);
    connect(btnRun, &QPushButton::clicked, this, &TdlgSweep::btnRunClick);
    connect(btnCancel, &QPushButton::clicked, this, &TdlgSweep::btnCancelClick);
    connect(btnExport, &QPushButton::clicked, this, &TdlgSweep::btnExportClick);
    connect(btnClose, &QPushButton::clicked, this, &TdlgSweep::reject);
    connect(Help, &QPushButton::clicked, this, [] { ShowHelp(QString(HelpKeyword)); });

    pbSweep = new QProgressBar(this);
    pbSweep->setObjectName("pbSweep");
    pbSweep->setRange(0, 1000);
    pbSweep->setValue(0);
    pbSweep->setTextVisible(false);
    lblStatus = new QLabel(WorkersText(Runner.WorkerCount()), this);
    lblStatus->setObjectName("lblStatus");

    lvwResults = new QListWidget(this);
    lvwResults->setObjectName("lvwResults");
    lvwResults->setMaximumWidth(130);
    mdlSweep = new TFigureModel(
        [](double Value, TFigure) { return QString::fromStdString(FormatSweepFigure(Value)); },
        this);
    tblSweep = new QTableView(this);
    tblSweep->setObjectName("tblSweep");
    tblSweep->setModel(mdlSweep);
    // Named for screen readers, which have no caption beside them to read.
    lvwResults->setAccessibleName("Results shown in the table");
    tblSweep->setAccessibleName("Sweep results");
    tblSweep->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblSweep->verticalHeader()->setVisible(false);
    cbChartResult = new QComboBox(this);
    cbChartResult->setObjectName("cbChartResult");
    cbFigure = new QComboBox(this);
    cbFigure->setObjectName("cbFigure");
    for (const TFigure F : SweepFigures)
        cbFigure->addItem(FigureInfo(F).Name);
    cbFigure->setCurrentIndex(2);
    Chart = new QCustomPlot(this);
    Chart->setObjectName("chtSweep");
    // Small enough that the dialog fits a small or scaled screen; it grows with the dialog.
    Chart->setMinimumSize(240, 160);
    Chart->legend->setVisible(false);
    Chart->yAxis->setTicker(QSharedPointer<TPrefixLinearTicker>::create());
    // Every result of the design is offered at once, named as the results table names it.
    for (const TResultRow& Row : ResultRows(*Copy, false)) {
        // The visible text is the caption, the roles hold the key. Setting the check state here
        // does not count as a user's choice, since itemChanged is connected only after this loop.
        auto* Item = new QListWidgetItem(QString::fromStdString(Row.Caption), lvwResults);
        Item->setData(ElementRole, QString::fromStdString(Row.Key.Element));
        Item->setData(CurrentRole, Row.Key.Current);
        Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
        Item->setCheckState(Qt::Unchecked);
        AddKeyItem(cbChartResult, Row.Key);
    }
    // Meant for ticks changed by the user. Code that sets ticks itself blocks the list's signals
    // first, or ResultsChosen would be set and TickFor would stop following the target.
    connect(lvwResults, &QListWidget::itemChanged, this, [this] {
        ResultsChosen = true;
        FillTable();
    });
    connect(cbTarget1, &QComboBox::currentTextChanged, this, &TdlgSweep::TickFor);
    connect(cbChartResult, &QComboBox::currentIndexChanged, this, [this] { FillChart(); });
    connect(cbFigure, &QComboBox::currentIndexChanged, this, [this] { FillChart(); });

    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(btnRun);
    Buttons->addWidget(btnCancel);
    Buttons->addWidget(pbSweep, 1);
    Buttons->addWidget(lblStatus);

    auto* ChartBar = new QHBoxLayout;
    ChartBar->addWidget(new QLabel("Chart", this));
    ChartBar->addWidget(cbChartResult);
    ChartBar->addWidget(cbFigure);
    ChartBar->addStretch(1);
    auto* ChartBox = new QVBoxLayout;
    ChartBox->addLayout(ChartBar);
    ChartBox->addWidget(Chart, 1);

    auto* Body = new QHBoxLayout;
    Body->addWidget(lvwResults);
    Body->addWidget(tblSweep, 1);
    Body->addLayout(ChartBox, 1);

    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(btnExport);
    Bottom->addStretch(1);
    Bottom->addWidget(Help);
    Bottom->addWidget(btnClose);

    auto* Main = new QVBoxLayout(this);
    Main->addWidget(Values);
    Main->addLayout(Buttons);
    Main->addLayout(Body, 1);
    Main->addLayout(Bottom);
    resize(1100, 560);

    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TdlgSweep::Poll);

    // Defaults come first, since Restore leaves them in place when the remembered target is not
    // used. The two fills after it also cover a first opening, with a table without lines and an
    // empty chart.
    TickFor(cbTarget1->currentText());
    if (LastSweep().Set) Restore(Target);
    FillTable();
    FillChart();
}

TdlgSweep::~TdlgSweep() {
    // Destroying a joinable std::thread ends the program, so the worker is stopped and joined
    // first. Remember comes last, while the child controls it reads still exist; the base class
    // deletes them after this body.
    Runner.Cancel = true;
    if (Worker.joinable()) Worker.join();
    Remember();
}

void TdlgSweep::ForgetLastSweep() {
    LastSweep() = TLastSweep();
}

void TdlgSweep::Remember() const {
    TLastSweep& L = LastSweep();
    L.Set = true;
    // Choices are stored as texts, not indices, so they can be found again in a design with other
    // targets or results. Figure can be an index because its list doesn't depend on the design.
    L.Target1 = cbTarget1->currentText();
    L.Values1 = edtValues1->text();
    L.Second = chkSecond->isChecked();
    L.Target2 = cbTarget2->currentText();
    L.Values2 = edtValues2->text();
    L.Trace = cbTrace->currentText();
    L.Ticked.clear();
    for (const TResultKey& R : TickedResults())
        L.Ticked << QString::fromStdString(R.Caption());
    L.ResultsChosen = ResultsChosen;
    L.ChartResult = cbChartResult->currentText();
    L.Figure = cbFigure->currentIndex();
    // A dialog that never had a table leaves the last one for its design.
    if (FRuns.empty()) return;
    L.Design = CopyBytes;
    L.Options = Options;
    L.Sweep = FSweep;
    L.Runs = FRuns;
    L.KeptTrace = FTrace;
}

// The order of the steps matters: changing cbTarget1 fires TraceFor and TickFor, which move the
// overlay, the ticks and the chart's result, so those are put back after it.
void TdlgSweep::Restore(const QString& Target) {
    const TLastSweep& L = LastSweep();
    auto Pick = [](QComboBox* Box, const QString& Text) {
        const int At = Box->findText(Text);
        if (At >= 0) Box->setCurrentIndex(At);
        return At >= 0;
    };
    // A target asked for (the element's own Sweep command) wins over the remembered one, and
    // the remembered values, second value, trace and results go with the remembered target
    // only; a target the design no longer has leaves the defaults.
    const bool Same = (Target.isEmpty() || Target == L.Target1) && Pick(cbTarget1, L.Target1);
    if (Same) {
        edtValues1->setText(L.Values1);
        // The second value's text and tick return only with its target, so they are not applied to
        // another one. Setting the tick fires toggled, which enables the row.
        if (Pick(cbTarget2, L.Target2)) {
            edtValues2->setText(L.Values2);
            chkSecond->setChecked(L.Second);
        }
        Pick(cbTrace, L.Trace);
        bool Any = false;
        {
            // Without the blocker each changed tick would set ResultsChosen and refill the table.
            const QSignalBlocker Block(lvwResults);
            for (int I = 0; I < lvwResults->count(); ++I) {
                QListWidgetItem* Item = lvwResults->item(I);
                const bool On = L.Ticked.contains(Item->text());
                Item->setCheckState(On ? Qt::Checked : Qt::Unchecked);
                Any = Any || On;
            }
        }
        // When none of the remembered results is in the list, the choice no longer counts as the
        // user's. The flag has to be cleared before TickFor, which returns at once while it is
        // set.
        ResultsChosen = L.ResultsChosen && Any;
        if (!Any) TickFor(cbTarget1->currentText());
        Pick(cbChartResult, L.ChartResult);
    }
    if (L.Figure >= 0 && L.Figure < cbFigure->count()) cbFigure->setCurrentIndex(L.Figure);
    // The table and the chart only for the very design and settings they were made with.
    if (!L.Runs.empty() && L.Design == CopyBytes && SameOptions(L.Options, Options))
        ShowSweep(L.Sweep, L.Runs, L.KeptTrace);
}

// Ticks "V(C1)" for both "C1" and "C1.ESR" and clears the other ticks, then lets chart and table
// follow.
void TdlgSweep::TickFor(const QString& Target) {
    if (ResultsChosen) return;
    const QString Voltage = VoltageOf(Target);
    {
        const QSignalBlocker Block(lvwResults);
        for (int I = 0; I < lvwResults->count(); ++I) {
            QListWidgetItem* Item = lvwResults->item(I);
            Item->setCheckState(Item->text() == Voltage ? Qt::Checked : Qt::Unchecked);
        }
        // For the mains, or an element without a voltage in the list, the first result is ticked
        // so that the table is not left without figures.
        if (TickedResults().empty() && lvwResults->count() > 0)
            lvwResults->item(0)->setCheckState(Qt::Checked);
    }
    // The chart moves to the topmost ticked result, and a change of its index redraws it through
    // the signal. The table is refilled by hand, as the list's signals were blocked.
    const std::vector<TResultKey> Ticked = TickedResults();
    if (!Ticked.empty())
        if (const int At = FindKey(cbChartResult, Ticked.front()); At >= 0)
            cbChartResult->setCurrentIndex(At);
    FillTable();
}

// Parses, resets the progress state, then starts the thread. What the worker reads is set before
// the thread is created, and the Running() check keeps a second call from replacing it meanwhile.
void TdlgSweep::btnRunClick() {
    if (Running()) return;
    // Built apart from FSweep, so an input that throws leaves the last sweep in place.
    TSweep Next;
    try {
        AddSweepAxis(Next, MakeSweepAxis(*Copy, cbTarget1->currentText().toStdString(),
                                         edtValues1->text().toStdString()));
        if (chkSecond->isChecked())
            AddSweepAxis(Next, MakeSweepAxis(*Copy, cbTarget2->currentText().toStdString(),
                                             edtValues2->text().toStdString()));
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OKHelp, HelpKeyword);
        return;
    }
    FSweep = std::move(Next);
    // Cancelling leaves this flag set, and the next sweep would start out cancelled.
    Runner.Cancel = false;
    Runner.KeepChains = false;
    // The "(none)" item carries no key.
    FTrace = KeyOfBox(cbTrace, cbTrace->currentIndex());
    Runner.KeepTrace = FTrace;
    Done = false;
    Percent = 0;
    FinishedRuns = 0;
    // Runs while the worker is busy, so it only stores atomics and touches no control; Poll
    // carries the numbers to the screen.
    Runner.OnProgress = [this](size_t F, size_t, double P) {
        FinishedRuns = F;
        Percent = P;
    };
    btnRun->setEnabled(false);
    btnCancel->setEnabled(true);
    // FSweep already describes the new sweep while FRuns still holds the old runs, so export stays
    // off until Finished replaces them.
    btnExport->setEnabled(false);
    pbSweep->setValue(0);
    lblStatus->setText(QString("0 of %1 runs").arg(FSweep.RunCount()));
    // The copy is only read by the runs; the dialog's controls stay responsive.
    Worker = std::thread([this] {
        // Pending is a plain vector, guarded by order alone: the worker fills it before it sets
        // Done, and Finished reads it only after Done was seen and the thread joined.
        Pending = Runner.Run(*Copy, Options, FSweep);
        Done = true;
    });
    Timer->start();
}

void TdlgSweep::btnCancelClick() {
    Runner.Cancel = true;
}

void TdlgSweep::reject() {
    // Closing stops the runs first.
    if (Running()) {
        // The flag must come before join, or closing would wait for the whole sweep. Stopping the
        // timer then keeps Poll from calling Finished on a thread already joined. The cancelled
        // runs are not shown and SweepFinished is not emitted.
        Runner.Cancel = true;
        Worker.join();
        Timer->stop();
    }
    QDialog::reject();
}

void TdlgSweep::Poll() {
    // The bar counts tenths of a percent: 37.26 percent becomes position 373 of 1000.
    pbSweep->setValue(static_cast<int>(std::lround(Percent.load() * 10)));
    lblStatus->setText(QString("%1 of %2 runs").arg(FinishedRuns.load()).arg(FSweep.RunCount()));
    if (Done) Finished();
}

void TdlgSweep::Finished() {
    // Done stays set, so a further tick would join the thread a second time.
    Timer->stop();
    Worker.join();
    // A moved-from vector has no promised content, hence the clear. The join has made Running()
    // false, so a receiver of SweepFinished can start the next sweep.
    std::vector<TSweepRun> Runs = std::move(Pending);
    Pending.clear();
    btnRun->setEnabled(true);
    btnCancel->setEnabled(false);
    ShowSweep(FSweep, std::move(Runs), FTrace);
    emit SweepFinished();
}

void TdlgSweep::ShowSweep(const TSweep& Sweep, std::vector<TSweepRun> Runs,
                          const TResultKey& Trace) {
    FSweep = Sweep;
    FRuns = std::move(Runs);
    FTrace = Trace;
    // Restore comes through here too, so the bar can be full though nothing ran in this dialog.
    pbSweep->setValue(1000);
    lblStatus->setText(SweepStatusText(FRuns));
    btnExport->setEnabled(!FRuns.empty());
    FillTable();
    FillChart();
}

// Gives one trace per usable run, in run order. Targets "C1" and "C1.ESR" with the texts "100u"
// and "50m" make the name "V(C1), C1 = 100u, C1.ESR = 50m".
QVector<TOverlayTrace> TdlgSweep::OverlayTraces() const {
    QVector<TOverlayTrace> Traces;
    if (FTrace.Element.empty()) return Traces;
    const bool Current = FTrace.Current;
    for (const TSweepRun& R : FRuns) {
        if (!R.Completed || R.TraceTime.empty()) continue;
        TOverlayTrace T;
        T.Name = QString::fromStdString(FTrace.Caption());
        for (size_t I = 0; I < FSweep.Axes.size() && I < R.ValueTexts.size(); ++I) {
            T.Name +=
                QString::fromStdString(", " + FSweep.Axes[I].Target + " = " + R.ValueTexts[I]);
        }
        T.Current = Current;
        T.Time = QVector<double>(R.TraceTime.begin(), R.TraceTime.end());
        T.Value = QVector<double>(R.TraceValue.begin(), R.TraceValue.end());
        Traces.append(std::move(T));
    }
    return Traces;
}

std::vector<TResultKey> TdlgSweep::TickedResults() const {
    std::vector<TResultKey> List;
    for (int I = 0; I < lvwResults->count(); ++I)
        if (lvwResults->item(I)->checkState() == Qt::Checked)
            List.push_back(KeyOfItem(lvwResults->item(I)));
    return List;
}

// Rebuilds the whole model from FSweep, FRuns and the ticks. A line starts with the run's values,
// then its status, so a sweep of two axes has three leading columns before the figures.
void TdlgSweep::FillTable() {
    std::vector<TResultKey> Results = TickedResults();
    QStringList Leading;
    for (const TSweepAxis& A : FSweep.Axes)
        Leading << QString::fromStdString(A.Target);
    Leading << "Status";
    std::vector<TFigureModel::TLine> Lines;
    Lines.reserve(FRuns.size());
    for (const TSweepRun& R : FRuns) {
        TFigureModel::TLine Line;
        for (const std::string& V : R.ValueTexts)
            Line.Leading << QString::fromStdString(V);
        Line.Leading << QString::fromStdString(SweepRunStatus(R));
        for (const TResultKey& Key : Results) {
            // A missing row keeps its place as nullopt, so the groups after it stay under their
            // own headings.
            const TResultRow* Found = SweepRow(R, Key);
            Line.Rows.push_back(Found ? std::optional<TResultRow>(*Found) : std::nullopt);
        }
        Lines.push_back(std::move(Line));
    }
    mdlSweep->Set(std::move(Leading), std::move(Results),
                  std::vector<TFigure>(SweepFigures.begin(), SweepFigures.end()), std::move(Lines));
    tblSweep->resizeColumnsToContents();
}

// Draws the chosen figure over the first axis. Scale, ticker and labels are set anew on each
// redraw, because the sweep shown before may have had another kind of axis.
void TdlgSweep::FillChart() {
    Chart->clearGraphs();
    Chart->legend->setVisible(false);
    if (FSweep.Axes.empty() || FRuns.empty()) {
        Chart->replot();
        return;
    }
    const TResultKey Shown = KeyOfBox(cbChartResult, cbChartResult->currentIndex());
    const int Fig = cbFigure->currentIndex();
    const TSweepAxis& X = FSweep.Axes[0];
    // A rectifier axis holds names, not quantities, so its runs are placed at 0, 1, 2 and so on,
    // with the names as tick texts.
    const bool Names = X.Kind == TSweepKind::Rectifier;
    const bool Log = X.Spacing == TSweepSpacing::Log;
    Chart->xAxis->setScaleType(Log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    if (Log)
        Chart->xAxis->setTicker(QSharedPointer<TPrefixLogTicker>::create());
    else if (Names) {
        auto Text = QSharedPointer<QCPAxisTickerText>::create();
        for (size_t I = 0; I < X.Count(); ++I)
            Text->addTick(static_cast<double>(I), QString::fromStdString(X.Text(I)));
        Chart->xAxis->setTicker(Text);
    } else
        Chart->xAxis->setTicker(QSharedPointer<TPrefixLinearTicker>::create());
    Chart->xAxis->setLabel(QString::fromStdString(X.Target));
    Chart->yAxis->setLabel(QString::fromStdString(Shown.Caption()) + " " + cbFigure->currentText());
    // One line per value of the second axis.
    const size_t Lines = FSweep.Axes.size() > 1 ? FSweep.Axes[1].Count() : 1;
    static const QColor Colours[] = {Qt::blue,     Qt::red,        Qt::darkGreen, Qt::magenta,
                                     Qt::darkCyan, Qt::darkYellow, Qt::black};
    for (size_t L = 0; L < Lines; ++L) {
        QCPGraph* G = Chart->addGraph();
        // The divisor must equal the number of colours; the eighth graph, L = 7, is blue again.
        G->setPen(QPen(Colours[L % 7], 1.5));
        G->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
        if (FSweep.Axes.size() > 1)
            G->setName(
                QString::fromStdString(FSweep.Axes[1].Target + " = " + FSweep.Axes[1].Text(L)));
        for (size_t R = 0; R < FRuns.size(); ++R) {
            // The position in FRuns is taken as the run's number in the sweep, so the runs must
            // keep the sweep's order and failed ones must stay in the list. PointOf turns it into
            // one value index per axis; a run whose second index differs belongs to another graph.
            const std::vector<size_t> P = FSweep.PointOf(R);
            if (FSweep.Axes.size() > 1 && P[1] != L) continue;
            // A run without figures (cancelled, failed) has no point.
            const TResultRow* Row = SweepRow(FRuns[R], Shown);
            // The point is left out rather than added as NaN, so the line joins its neighbours
            // straight across.
            if (!Row || !std::isfinite(Figure(*Row, Fig))) continue;
            G->addData(Names ? static_cast<double>(P[0]) : X.Values[P[0]], Figure(*Row, Fig));
        }
    }
    Chart->legend->setVisible(FSweep.Axes.size() > 1);
    Chart->rescaleAxes();
    // Three names give the range -0.5 to 2.5, half a slot free at either end. Otherwise a linear
    // axis is widened by a tenth, 0 to 100 becoming -5 to 105, so the end points don't sit on the
    // frame; a logarithmic x axis keeps its fitted range.
    if (Names)
        Chart->xAxis->setRange(-0.5, static_cast<double>(X.Count()) - 0.5);
    else if (!Log)
        Chart->xAxis->scaleRange(1.1);
    Chart->yAxis->scaleRange(1.1);
    Chart->replot();
}

void TdlgSweep::btnExportClick() {
    const QString Path =
        AskSaveFileName(this, "Export sweep table", "CSV files (*.csv)", "csv", QString());
    if (Path.isEmpty()) return;
    ExportTo(Path);
}

void TdlgSweep::ExportTo(const QString& Path) {
    try {
        // The results ticked at this moment are written, as in the table; a failure ends in a
        // message.
        SaveSweepCsv(Path.toStdString(), FSweep, FRuns, TickedResults());
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, {});
    }
}
