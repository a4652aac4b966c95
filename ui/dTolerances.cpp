/*
 * Varies the toleranced values of a design over many runs and judges each run against limits. Run
 * parses both text fields, builds a corner or Monte Carlo study and starts Worker, which fills
 * Pending or Error and sets Done last. A timer on the GUI thread shows the progress, and after
 * Done it joins the worker, moves the runs to FRuns and rebuilds table, yield text and histogram.
 * A run's shares and figures are matched by index to FStudy's variables and to FLimits, so the
 * three must belong together when shown or exported.
 */
#include "dTolerances.h"

#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uSafeSave.h"
#include "uSaveFileDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <cmath>

namespace {

const char* const HelpKeyword = "rplx2help/tolerances.html";

// Holds inputs only; the runs of a study end with its dialog. The defaults form a study that needs
// no typing: the corners of the mains at 10 percent.
struct TLastStudy {
    bool Set = false;
    bool Corners = true;
    int Runs = 64;
    QString Seed;
    int Drawing = 0;
    QString Tolerances = "mains=10%";
    QString Limits;
    QString Histogram;
};

TLastStudy& Last() {
    static TLastStudy L;
    return L;
}

// Returns the lines that carry an entry, trimmed. Blank lines and those starting with # are
// dropped, so "C=20%", an empty line and " # R=5%" give one entry.
std::vector<std::string> Lines(const QString& Text) {
    std::vector<std::string> Out;
    for (const QString& Line : Text.split('\n')) {
        const QString T = Line.trimmed();
        if (!T.isEmpty() && !T.startsWith('#')) Out.push_back(T.toStdString());
    }
    return Out;
}

QString Num(double V) {
    return QString::fromStdString(FormatSweepFigure(V));
}

} // namespace

TdlgTolerances::TdlgTolerances(QWidget* Parent, const TBlocks& Design,
                               const TRunOptions& RunOptions)
    : QDialog(Parent), Copy(std::make_unique<TBlocks>()), Options(RunOptions) {
    setObjectName("dlgTolerances");
    setWindowTitle("Tolerances");
    SetHelpKeyword(this, HelpKeyword);
    LoadDesignBytes(*Copy, SaveDesignBytes(Design));

    rbCorners = new QRadioButton("&Corners (every combination of the ends)", this);
    rbCorners->setObjectName("rbCorners");
    rbMonteCarlo = new QRadioButton("&Monte Carlo", this);
    rbMonteCarlo->setObjectName("rbMonteCarlo");
    spnRuns = new QSpinBox(this);
    spnRuns->setObjectName("spnRuns");
    spnRuns->setRange(1, static_cast<int>(MaxSweepRuns));
    spnRuns->setSuffix(" runs");
    edtSeed = new QLineEdit(this);
    edtSeed->setObjectName("edtSeed");
    edtSeed->setToolTip("The same seed draws the same values again");
    cbDrawing = new QComboBox(this);
    cbDrawing->setObjectName("cbDrawing");
    // The order matters: btnRunClick takes index 0 as uniform and another index as normal.
    cbDrawing->addItems({"uniform", "normal (3 sigma = tolerance)"});
    auto* Seed = new QLabel("&Seed:", this);
    Seed->setBuddy(edtSeed);

    edtTolerances = new QPlainTextEdit(this);
    edtTolerances->setObjectName("edtTolerances");
    edtTolerances->setTabChangesFocus(true);
    edtLimits = new QPlainTextEdit(this);
    edtLimits->setObjectName("edtLimits");
    edtLimits->setTabChangesFocus(true);
    edtTolerances->setMaximumHeight(90);
    edtLimits->setMaximumHeight(90);
    edtLimits->setPlaceholderText("V(C1).max < 450\nD1.ifrm_percent < 100");
    auto* TolLabel = new QLabel("&Tolerances, one a line: a kind (mains, C, R, ESR, DCR, L, I) "
                                "alone for its default, or NAME=-20%:+20%, NAME=10% (C1, T1.R)",
                                this);
    TolLabel->setWordWrap(true);
    TolLabel->setBuddy(edtTolerances);
    auto* LimLabel = new QLabel("&Limits, one a line: FIGURE < X, > X, <= X, >= X or FIGURE in "
                                "A..B (V(R2).mean, V(C1).ripple_pp, load.ripple_pp, "
                                "D1.ifrm_percent)",
                                this);
    LimLabel->setWordWrap(true);
    LimLabel->setBuddy(edtLimits);

    btnRun = new QPushButton("&Run", this);
    btnRun->setObjectName("btnRun");
    btnRun->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setEnabled(false);
    btnExportCsv = new QPushButton("Export &CSV...", this);
    btnExportCsv->setObjectName("btnExportCsv");
    btnExportCsv->setEnabled(false);
    btnExportJson = new QPushButton("Export &JSON...", this);
    btnExportJson->setObjectName("btnExportJson");
    btnExportJson->setEnabled(false);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    auto* Help = new QPushButton("Help", this);
    connect(btnRun, &QPushButton::clicked, this, &TdlgTolerances::btnRunClick);
    connect(btnCancel, &QPushButton::clicked, this, &TdlgTolerances::btnCancelClick);
    connect(btnExportCsv, &QPushButton::clicked, this, &TdlgTolerances::btnExportCsvClick);
    connect(btnExportJson, &QPushButton::clicked, this, &TdlgTolerances::btnExportJsonClick);
    connect(btnClose, &QPushButton::clicked, this, &TdlgTolerances::reject);
    connect(Help, &QPushButton::clicked, this, [] { ShowHelp(QString(HelpKeyword)); });

    pbRuns = new QProgressBar(this);
    pbRuns->setObjectName("pbRuns");
    pbRuns->setRange(0, 1000);
    pbRuns->setValue(0);
    pbRuns->setTextVisible(false);
    lblYield = new QLabel(this);
    lblYield->setObjectName("lblYield");
    lblWorst = new QLabel(this);
    lblWorst->setObjectName("lblWorst");
    lblWorst->setWordWrap(true);
    lblWorst->setTextInteractionFlags(Qt::TextSelectableByMouse);

    tblRuns = new QTableWidget(this);
    tblRuns->setObjectName("tblRuns");
    tblRuns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRuns->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRuns->verticalHeader()->setVisible(false);
    cbHistogram = new QComboBox(this);
    cbHistogram->setObjectName("cbHistogram");
    auto* HistLabel = new QLabel("&Histogram of:", this);
    HistLabel->setBuddy(cbHistogram);
    Chart = new QCustomPlot(this);
    Chart->setObjectName("Chart");
    Chart->setMinimumSize(320, 220);
    Chart->yAxis->setLabel("runs");
    // FillTable blocks this signal while it rebuilds the box, so its callers redraw the chart
    // themselves.
    connect(cbHistogram, &QComboBox::currentIndexChanged, this, [this] { FillChart(); });

    auto* Mode = new QGroupBox("Runs", this);
    auto* ModeLayout = new QGridLayout(Mode);
    ModeLayout->addWidget(rbCorners, 0, 0, 1, 4);
    ModeLayout->addWidget(rbMonteCarlo, 1, 0);
    ModeLayout->addWidget(spnRuns, 1, 1);
    ModeLayout->addWidget(Seed, 1, 2);
    ModeLayout->addWidget(edtSeed, 1, 3);
    ModeLayout->addWidget(cbDrawing, 2, 1, 1, 3);
    auto* Left = new QVBoxLayout;
    Left->addWidget(Mode);
    Left->addWidget(TolLabel);
    Left->addWidget(edtTolerances);
    Left->addWidget(LimLabel);
    Left->addWidget(edtLimits);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(btnRun);
    Buttons->addWidget(btnCancel);
    Buttons->addWidget(pbRuns, 1);
    Left->addLayout(Buttons);
    Left->addWidget(lblYield);
    Left->addWidget(lblWorst);
    auto* Right = new QVBoxLayout;
    auto* HistRow = new QHBoxLayout;
    HistRow->addWidget(HistLabel);
    HistRow->addWidget(cbHistogram, 1);
    Right->addLayout(HistRow);
    Right->addWidget(Chart, 1);
    auto* Top = new QHBoxLayout;
    Top->addLayout(Left, 1);
    Top->addLayout(Right, 1);
    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(btnExportCsv);
    Bottom->addWidget(btnExportJson);
    Bottom->addStretch(1);
    Bottom->addWidget(Help);
    Bottom->addWidget(btnClose);
    auto* Main = new QVBoxLayout(this);
    Main->addLayout(Top);
    Main->addWidget(tblRuns, 1);
    Main->addLayout(Bottom);
    resize(1000, 760);

    const TLastStudy& L = Last();
    (L.Corners ? rbCorners : rbMonteCarlo)->setChecked(true);
    spnRuns->setValue(L.Runs);
    // A fresh seed is put into the field, where it can be read and used again to repeat a study. A
    // remembered one returns unchanged in the next dialog.
    edtSeed->setText(L.Seed.isEmpty() ? QString::number(FreshSeed()) : L.Seed);
    cbDrawing->setCurrentIndex(L.Drawing);
    edtTolerances->setPlainText(L.Tolerances);
    edtLimits->setPlainText(L.Limits);
    // Both radio buttons sit in the same group box and exclude each other, so the signal of one is
    // enough. The direct call after connecting covers the starting state.
    const auto Enable = [this] {
        const bool MC = rbMonteCarlo->isChecked();
        spnRuns->setEnabled(MC);
        edtSeed->setEnabled(MC);
        cbDrawing->setEnabled(MC);
    };
    connect(rbMonteCarlo, &QRadioButton::toggled, this, Enable);
    Enable();

    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TdlgTolerances::Poll);
    FillTable();
    FillChart();
}

TdlgTolerances::~TdlgTolerances() {
    // A std::thread still joinable in its destructor ends the program, and the worker uses Copy,
    // Runner and Pending, so it has to stop before the members go.
    Runner.Cancel = true;
    if (Worker.joinable()) Worker.join();
    Remember();
}

void TdlgTolerances::ForgetLast() {
    Last() = TLastStudy();
}

void TdlgTolerances::Remember() const {
    TLastStudy& L = Last();
    L.Set = true;
    L.Corners = rbCorners->isChecked();
    L.Runs = spnRuns->value();
    L.Seed = edtSeed->text();
    L.Drawing = cbDrawing->currentIndex();
    L.Tolerances = edtTolerances->toPlainText();
    L.Limits = edtLimits->toPlainText();
    L.Histogram = cbHistogram->currentText();
}

void TdlgTolerances::btnRunClick() {
    if (Running()) return;
    // Filled apart from FStudy and FLimits and moved over once the parsing is through; a bad line
    // leaves the shown study and its limits as they were.
    TToleranceStudy Next;
    std::vector<TLimit> Limits;
    try {
        std::vector<TTolerance> Tolerances;
        for (const std::string& T : Lines(edtTolerances->toPlainText()))
            Tolerances.push_back(ParseTolerance(T));
        for (const std::string& T : Lines(edtLimits->toPlainText())) {
            Limits.push_back(ParseLimit(T));
            // Checks the figure's name against the design before a run is started, so that a
            // mistyped limit doesn't cost a whole study.
            CheckFigureName(*Copy, Limits.back().Figure);
        }
        auto Variables = ResolveTolerances(*Copy, Tolerances);
        if (rbCorners->isChecked()) {
            Next = CornerStudy(std::move(Variables));
        } else {
            bool Ok = false;
            // Read only for Monte Carlo, so a bad text in the disabled field doesn't hold up a
            // corner study. An empty text, "1.5" or "12a" leaves Ok false.
            const qulonglong Seed = edtSeed->text().trimmed().toULongLong(&Ok);
            if (!Ok)
                throw TToleranceError("The seed is a whole number, not \"" +
                                      edtSeed->text().toStdString() + "\"");
            Next =
                MonteCarloStudy(std::move(Variables), static_cast<size_t>(spnRuns->value()), Seed,
                                cbDrawing->currentIndex() ? TDrawing::Normal : TDrawing::Uniform);
        }
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OKHelp, HelpKeyword);
        return;
    }
    FStudy = std::move(Next);
    FLimits = std::move(Limits);
    Remember();
    Runner.Cancel = false;
    Done = false;
    Percent = 0;
    FinishedRuns = 0;
    Error.clear();
    Runner.OnProgress = [this](size_t F, size_t, double P) {
        FinishedRuns = F;
        Percent = P;
    };
    btnRun->setEnabled(false);
    btnCancel->setEnabled(true);
    // FStudy and FLimits are already the new ones while FRuns is still the old study's, so both
    // exports wait for Finished.
    btnExportCsv->setEnabled(false);
    btnExportJson->setEnabled(false);
    pbRuns->setValue(0);
    lblYield->setText(QString("0 of %1 runs").arg(FStudy.RunCount()));
    Worker = std::thread([this] {
        // An exception leaving a thread's function ends the program, so its text is kept for
        // Finished to show. Pending and Error are plain members; Done is set after both, and the
        // GUI thread reads them only after the join.
        try {
            Pending = RunToleranceStudy(Runner, *Copy, Options, FStudy, FLimits);
        } catch (const std::exception& E) {
            Error = E.what();
        }
        Done = true;
    });
    Timer->start();
}

void TdlgTolerances::btnCancelClick() {
    Runner.Cancel = true;
}

void TdlgTolerances::reject() {
    if (Running()) {
        // join blocks the dialog until the runs have stopped, so they are told to cancel first.
        // Their results are dropped: Finished is not called, so neither a new table nor
        // StudyFinished follows.
        Runner.Cancel = true;
        Worker.join();
        Timer->stop();
    }
    QDialog::reject();
}

void TdlgTolerances::Poll() {
    pbRuns->setValue(static_cast<int>(std::lround(Percent.load() * 10)));
    // The yield label doubles as progress text until FillTable writes over it.
    lblYield->setText(QString("%1 of %2 runs").arg(FinishedRuns.load()).arg(FStudy.RunCount()));
    if (Done) Finished();
}

void TdlgTolerances::Finished() {
    // Done remains set, so a tick after the join would join again, which throws on a thread no
    // longer joinable.
    Timer->stop();
    Worker.join();
    FRuns = std::move(Pending);
    Pending.clear();
    btnRun->setEnabled(true);
    btnCancel->setEnabled(false);
    pbRuns->setValue(1000);
    btnExportCsv->setEnabled(!FRuns.empty());
    btnExportJson->setEnabled(!FRuns.empty());
    if (!Error.empty())
        MessageDlg(this, "Error", QString::fromStdString(Error), TMsgIcon::Error, TMsgButtons::OK,
                   {});
    FillTable();
    FillChart();
    emit StudyFinished();
}

// Lays the runs out in the order of O.Order, which holds indices into FRuns. Headings and Put
// calls must name the columns in the same order: three variables and two limits give Run, 3
// values, Result, 2 figures and Broken, 8 columns in all.
void TdlgTolerances::FillTable() {
    const TToleranceOutcome O = JudgeStudy(FRuns, FLimits);
    QStringList Headers = {"Run"};
    for (const TToleranceVariable& V : FStudy.Variables)
        Headers << QString::fromStdString(V.Name);
    Headers << "Result";
    for (const TLimit& L : FLimits)
        Headers << QString::fromStdString(L.Figure);
    Headers << "Broken";
    // clear drops the old items and headings but keeps the table's size, so both counts are set
    // after it.
    tblRuns->clear();
    tblRuns->setColumnCount(static_cast<int>(Headers.size()));
    tblRuns->setHorizontalHeaderLabels(Headers);
    tblRuns->setRowCount(static_cast<int>(O.Order.size()));
    for (int Row = 0; Row < static_cast<int>(O.Order.size()); ++Row) {
        const TToleranceRun& R = FRuns[O.Order[Row]];
        int Col = 0;
        // Col is captured by reference and moves on with each call, so an unknown value must still
        // be put as a blank cell or the rest of the row would shift left. The table takes
        // ownership of the item.
        auto Put = [&](const QString& Text) {
            auto* Item = new QTableWidgetItem(Text);
            if (!R.Pass()) Item->setForeground(QColor(170, 0, 0));
            tblRuns->setItem(Row, Col++, Item);
        };
        Put(QString::number(R.Index + 1));
        for (size_t I = 0; I < FStudy.Variables.size(); ++I)
            Put(QString::fromStdString(VariableValueText(FStudy.Variables[I], R.Shares[I])));
        // A run without figures can't be judged, so its own status stands in place of pass or
        // FAIL.
        Put(!R.HasFigures ? QString::fromStdString(R.Status) : R.Pass() ? "pass" : "FAIL");
        // The length is checked before the entry, since a run may hold fewer figures than there
        // are limits, or none for this one; the cell is then blank.
        for (size_t L = 0; L < FLimits.size(); ++L)
            Put(L < R.Figures.size() && R.Figures[L] ? Num(*R.Figures[L]) : QString());
        QStringList Broken;
        for (const std::string& B : R.Broken(FLimits))
            Broken << QString::fromStdString(B);
        Put(Broken.join("; "));
    }
    tblRuns->resizeColumnsToContents();
    if (FRuns.empty()) {
        lblYield->setText(QString());
        lblWorst->setText(QString());
    } else {
        // Yield() is a fraction: 48 of 64 is 0.75 and reads "Yield: 48 of 64 runs passed (75.0
        // %)". For Monte Carlo the seed follows, as it is needed to draw the same values again.
        lblYield->setText(QString("Yield: %1 of %2 runs passed (%3 %)%4")
                              .arg(O.Passed)
                              .arg(O.Total)
                              .arg(QString::fromStdString(FormatFixed(O.Yield() * 100, 1)))
                              .arg(FStudy.Corners
                                       ? QString(", corners")
                                       : QString(", Monte Carlo seed %1").arg(FStudy.Seed)));
        QStringList Worst;
        for (size_t L = 0; L < FLimits.size(); ++L) {
            QString Line = QString::fromStdString(FLimits[L].Text) + ": worst ";
            // Worst holds an index into FRuns, not a table row. Figures[L] is read without a check
            // here, so a run may be named worst only if it has that figure. The worst run can
            // still pass its limit.
            if (O.Worst[L]) {
                const TToleranceRun& W = FRuns[*O.Worst[L]];
                Line += QString("run %1, %2 (%3)")
                            .arg(W.Index + 1)
                            .arg(Num(*W.Figures[L]))
                            .arg(W.Passed[L] ? "passes" : "fails");
            } else {
                Line += "none has the figure";
            }
            Worst << Line;
        }
        lblWorst->setText(Worst.join('\n'));
    }
    // The histogram offers the limits' figures.
    const QString Before =
        cbHistogram->currentText().isEmpty() ? Last().Histogram : cbHistogram->currentText();
    // clear, addItem and setCurrentIndex could each redraw the chart, partly from a half-built
    // list. The blocker lasts to the end of the method.
    QSignalBlocker Block(cbHistogram);
    cbHistogram->clear();
    // Two limits on one figure, as V(C1).max < 450 and V(C1).max > 300, give one entry.
    for (const TLimit& L : FLimits)
        if (cbHistogram->findText(QString::fromStdString(L.Figure)) < 0)
            cbHistogram->addItem(QString::fromStdString(L.Figure));
    if (const int At = cbHistogram->findText(Before); At >= 0) cbHistogram->setCurrentIndex(At);
}

void TdlgTolerances::FillChart() {
    // Bars are plottables and limit lines are items, so both must be cleared or old lines would
    // stay on the chart.
    Chart->clearPlottables();
    Chart->clearItems();
    const std::string Figure = cbHistogram->currentText().toStdString();
    std::vector<double> Values;
    for (const TToleranceRun& R : FRuns) {
        if (!R.HasFigures) continue;
        // Runs without the figure are left out, so the bars can add up to fewer than the runs of
        // the study.
        if (const auto V = FigureValue({&R.Rows, &R.Summary}, Figure)) Values.push_back(*V);
    }
    Chart->xAxis->setLabel(QString::fromStdString(Figure));
    if (Values.empty()) {
        Chart->replot();
        return;
    }
    // About the square root of the number of values: 100 values give 10 bins. 10 values would give
    // 4 and are raised to 5, 2000 would give 45 and are cut to 40.
    const size_t Bins = std::clamp<size_t>(
        static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(Values.size())))), 5, 40);
    const THistogram H = MakeHistogram(Values, Bins);
    auto* Bars = new QCPBars(Chart->xAxis, Chart->yAxis);
    Bars->setName("runs");
    Bars->setWidth(H.Width * 0.9);
    QVector<double> X, Y;
    double Top = 0;
    for (size_t B = 0; B < H.Counts.size(); ++B) {
        // Bars are drawn around their key, so the key is the bin's centre: with Low 300 and Width
        // 5 the first two sit at 302.5 and 307.5.
        X << H.Low + (static_cast<double>(B) + 0.5) * H.Width;
        Y << static_cast<double>(H.Counts[B]);
        Top = std::max(Top, Y.back());
    }
    Bars->setData(X, Y);
    Bars->setBrush(QColor(70, 120, 200));
    double Lo = H.Low, Hi = H.High;
    // Each limit on this figure as a red line at each of its ends.
    for (const TLimit& L : FLimits) {
        if (L.Figure != Figure) continue;
        std::vector<double> Ends = {L.A};
        if (L.Op == TLimitOp::In) Ends.push_back(L.B);
        for (const double E : Ends) {
            auto* Line = new QCPItemStraightLine(Chart);
            // The item runs through both points without end, so the equal x makes a vertical line
            // over the full height; 0 and 1 only set its direction. The plot owns it and deletes
            // it in clearItems.
            Line->point1->setCoords(E, 0);
            Line->point2->setCoords(E, 1);
            Line->setPen(QPen(Qt::red, 2));
            Lo = std::min(Lo, E);
            Hi = std::max(Hi, E);
        }
    }
    // Lo and Hi now span the limits too, so a limit far from the runs stays in view. Bins from 300
    // to 340 with Width 5 and a limit at 450 give a pad of 7.5 + 5 = 12.5 and the range 287.5 to
    // 462.5.
    const double Pad = (Hi - Lo) * 0.05 + H.Width;
    Chart->xAxis->setRange(Lo - Pad, Hi + Pad);
    // Starts at zero so that bar heights compare; 20 runs in the tallest bin give a top of 22.5.
    Chart->yAxis->setRange(0, Top * 1.1 + 0.5);
    Chart->replot();
}

void TdlgTolerances::btnExportCsvClick() {
    const QString Path =
        AskSaveFileName(this, "Export tolerance runs", "CSV files (*.csv)", "csv", QString());
    if (!Path.isEmpty()) ExportCsvTo(Path);
}

void TdlgTolerances::btnExportJsonClick() {
    const QString Path =
        AskSaveFileName(this, "Export tolerance runs", "JSON files (*.json)", "json", QString());
    if (!Path.isEmpty()) ExportJsonTo(Path);
}

void TdlgTolerances::ExportCsvTo(const QString& Path) {
    try {
        std::string Out;
        // The text is complete in memory before the file is written, so an exception while
        // building it leaves an existing file as it was.
        AppendToleranceCsv(Out, FStudy, FLimits, FRuns);
        SaveFileSafely(Path.toStdString(), Out);
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, {});
    }
}

void TdlgTolerances::ExportJsonTo(const QString& Path) {
    try {
        // Gets the runs in the order of FRuns, which need not be the order of the table's rows.
        SaveFileSafely(Path.toStdString(), ToleranceJson(FStudy, FLimits, FRuns));
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, {});
    }
}
