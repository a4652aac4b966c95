/*
 * Searches for the element value that brings a figure to its target, on a worker thread so that
 * the window stays responsive. btnRunClick parses the inputs into Request and starts the worker,
 * which leaves its outcome in Pending or Error and then sets Done. A timer on the window's thread
 * polls Done, and Finished joins the worker, moves the outcome to FResult and fills the table
 * through Show. Widgets are touched only on the window's thread. A worker counts as running until
 * it is joined, so each path that ends a search has to join it.
 */
#include "dFindValue.h"

#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uTolerance.h"
#include "uValueText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* const HelpKeyword = "rplx2help/find_value.html";

// The inputs a new dialog starts with; on first use only the tolerance is filled.
struct TLastSeek {
    QString Name, Figure, Target, Within = "0.5%", Range;
};

TLastSeek& Last() {
    // One instance serves all dialogs of the process and has no lock, so it is to be used from the
    // window's thread only.
    static TLastSeek L;
    return L;
}

} // namespace

TdlgFindValue::TdlgFindValue(QWidget* Parent, const TBlocks& Design, const TRunOptions& RunOptions)
    : QDialog(Parent), Copy(std::make_unique<TBlocks>()), Options(RunOptions) {
    setObjectName("dlgFindValue");
    setWindowTitle("Find value");
    SetHelpKeyword(this, HelpKeyword);
    // Saving and reloading gives the worker a design of its own, so edits to the original during a
    // search cannot disturb the runs, nor the runs the original.
    LoadDesignBytes(*Copy, SaveDesignBytes(Design));

    cbName = new QComboBox(this);
    cbName->setObjectName("cbName");
    for (const std::string& T : SweepTargets(*Copy)) {
        // A rectifier has no number to find.
        const TElement* E = Copy->FindElement(T);
        // A target for which FindElement returns null is not an element and stays in the list.
        if (E && E->Kind == TElementKind::ekRectifier) continue;
        cbName->addItem(QString::fromStdString(T));
    }
    edtFigure = new QLineEdit(this);
    edtFigure->setObjectName("edtFigure");
    edtFigure->setPlaceholderText("V(C1).ripple_pp");
    edtTarget = new QLineEdit(this);
    edtTarget->setObjectName("edtTarget");
    edtTarget->setPlaceholderText("1");
    edtWithin = new QLineEdit(this);
    edtWithin->setObjectName("edtWithin");
    edtRange = new QLineEdit(this);
    edtRange->setObjectName("edtRange");
    edtRange->setPlaceholderText("a tenth to ten times the value; mains -50%:+50%");

    btnRun = new QPushButton("&Find", this);
    btnRun->setObjectName("btnRun");
    btnRun->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setEnabled(false);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    auto* Help = new QPushButton("Help", this);
    connect(btnRun, &QPushButton::clicked, this, &TdlgFindValue::btnRunClick);
    connect(btnCancel, &QPushButton::clicked, this, &TdlgFindValue::btnCancelClick);
    connect(btnClose, &QPushButton::clicked, this, &TdlgFindValue::reject);
    connect(Help, &QPushButton::clicked, this, [] { ShowHelp(QString(HelpKeyword)); });

    pbRuns = new QProgressBar(this);
    pbRuns->setObjectName("pbRuns");
    pbRuns->setRange(0, 1);
    pbRuns->setValue(0);
    pbRuns->setTextVisible(false);
    lblResult = new QLabel(this);
    lblResult->setObjectName("lblResult");
    lblResult->setWordWrap(true);
    lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tblValues = new QTableWidget(this);
    tblValues->setObjectName("tblValues");
    tblValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblValues->verticalHeader()->setVisible(false);

    auto* Form = new QFormLayout;
    Form->addRow("&Value of:", cbName);
    Form->addRow("Fi&gure:", edtFigure);
    Form->addRow("&Target:", edtTarget);
    Form->addRow("&Within:", edtWithin);
    Form->addRow("&Range:", edtRange);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(btnRun);
    Buttons->addWidget(btnCancel);
    Buttons->addWidget(pbRuns, 1);
    auto* Bottom = new QHBoxLayout;
    Bottom->addStretch(1);
    Bottom->addWidget(Help);
    Bottom->addWidget(btnClose);
    auto* Main = new QVBoxLayout(this);
    Main->addLayout(Form);
    Main->addLayout(Buttons);
    Main->addWidget(lblResult);
    Main->addWidget(tblValues, 1);
    Main->addLayout(Bottom);
    resize(560, 560);

    const TLastSeek& L = Last();
    // The first capacitor until the user chose another value: ripple is the usual question.
    int Pick = cbName->findText(L.Name);
    // Runs only if the remembered name is empty or not in this design, and stops at the first
    // capacitor because Pick is then no longer negative. Without a capacitor the box keeps its
    // first item.
    for (int I = 0; Pick < 0 && I < cbName->count(); ++I)
        if (const TElement* E = Copy->FindElement(cbName->itemText(I).toStdString());
            E && E->Kind == TElementKind::ekCapacitor)
            Pick = I;
    if (Pick >= 0) cbName->setCurrentIndex(Pick);
    edtFigure->setText(L.Figure);
    edtTarget->setText(L.Target);
    edtWithin->setText(L.Within);
    edtRange->setText(L.Range);

    // The timer fires on the window's thread, which is why Poll may lead to widget updates. It
    // runs only while a search is on.
    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TdlgFindValue::Poll);
}

TdlgFindValue::~TdlgFindValue() {
    // Destroying a joinable std::thread ends the program, so the worker is told to stop and waited
    // for. The join must also come before the members it uses are destroyed. The edits are child
    // widgets, deleted later by the base class, so Remember can still read them.
    Runner.Cancel = true;
    if (Worker.joinable()) Worker.join();
    Remember();
}

void TdlgFindValue::ForgetLast() {
    Last() = TLastSeek();
}

void TdlgFindValue::Remember() const {
    TLastSeek& L = Last();
    L.Name = cbName->currentText();
    L.Figure = edtFigure->text();
    L.Target = edtTarget->text();
    L.Within = edtWithin->text();
    L.Range = edtRange->text();
}

void TdlgFindValue::btnRunClick() {
    // Assigning to Worker while it is joinable would end the program. This also covers the moment
    // when the search is done but Finished has not yet joined it.
    if (Running()) return;
    // Parsed into a local first, so a bad input leaves Request as it was and starts nothing.
    TSeekRequest Next;
    Next.Name = cbName->currentText().toStdString();
    try {
        if (edtFigure->text().trimmed().isEmpty())
            throw TToleranceError("Give the figure to bring to the target, e.g. V(C1).ripple_pp");
        if (edtTarget->text().trimmed().isEmpty())
            throw TToleranceError("Give the value the figure should reach");
        // The two fields are joined into one text, for example "V(C1).ripple_pp" and "1" into
        // "V(C1).ripple_pp=1". Blank fields are caught above to give a message of their own.
        ParseSeekTarget(Next, (edtFigure->text() + "=" + edtTarget->text()).toStdString());
        if (!edtWithin->text().trimmed().isEmpty())
            Next.Within = ParseWithin(edtWithin->text().toStdString());
        // A blank range leaves From and To as TSeekRequest sets them. "-50%:+50%" splits into two
        // ends: the first pass fills From and the second To. For the mains each end is parsed as a
        // range of its own, "x=-50%:-50%", whose Low is that end.
        const QString Range = edtRange->text().trimmed();
        if (!Range.isEmpty()) {
            const QStringList Ends = Range.split(':');
            if (Ends.size() != 2)
                throw TToleranceError("The range is FROM:TO, not \"" + Range.toStdString() + "\"");
            for (int I = 0; I < 2; ++I) {
                const std::string End = Ends[I].trimmed().toStdString();
                // The mains range is in percent, an element's in its unit.
                const double V = Next.Name == "mains" ? ParseTolerance("x=" + End + ":" + End).Low
                                                      : ParsePrefixedValue(End);
                (I ? Next.To : Next.From) = V;
            }
        }
        CheckFigureName(*Copy, Next.Figure);
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OKHelp, HelpKeyword);
        return;
    }
    Request = std::move(Next);
    Remember();
    // Clears what an earlier search left, before the thread starts. A stale Done would make the
    // first Poll call Finished, whose join would block the window until the search ended, and a
    // stale Error would be reported as a failure of this one.
    Runner.Cancel = false;
    Done = false;
    Error.clear();
    btnRun->setEnabled(false);
    btnCancel->setEnabled(true);
    // The runs a seek takes are not known ahead: the bar shows that it is busy.
    pbRuns->setRange(0, 0);
    lblResult->setText("Searching...");
    // From here until the join, Pending and Error belong to the worker and Request and Copy must
    // not be changed. The exception is caught inside because one that left the thread function
    // would end the program.
    Worker = std::thread([this] {
        try {
            Pending = SeekValue(Runner, *Copy, Options, Request);
        } catch (const std::exception& E) {
            Error = E.what();
        }
        // Set last, after Pending or Error is complete, since Poll takes it as the sign that the
        // outcome can be collected.
        Done = true;
    });
    Timer->start();
}

void TdlgFindValue::btnCancelClick() {
    // Only raises the flag. The worker ends in its own time, and Poll then finishes the search in
    // the usual way.
    Runner.Cancel = true;
}

void TdlgFindValue::reject() {
    // Waits for the worker here, so closing can take until it notices the flag. The timer must
    // stop as well, or Poll would see Done and join a thread that is already joined. This outcome
    // is dropped: FResult is not updated and SeekFinished is not emitted.
    if (Running()) {
        Runner.Cancel = true;
        Worker.join();
        Timer->stop();
    }
    QDialog::reject();
}

void TdlgFindValue::Poll() {
    if (Done) Finished();
}

void TdlgFindValue::Finished() {
    Timer->stop();
    Worker.join();
    // FResult changes only after the join, so Result() can be read during a search and gives the
    // previous outcome. Resetting Pending means that a later search that throws yields an empty
    // result, not an old one.
    FResult = std::move(Pending);
    Pending = TSeekResult();
    btnRun->setEnabled(true);
    btnCancel->setEnabled(false);
    pbRuns->setRange(0, 1);
    pbRuns->setValue(1);
    if (!Error.empty()) {
        lblResult->setText(QString());
        MessageDlg(this, "Error", QString::fromStdString(Error), TMsgIcon::Error,
                   TMsgButtons::OKHelp, HelpKeyword);
    } else {
        Show();
    }
    emit SeekFinished();
}

void TdlgFindValue::Show() {
    const bool Mains = Request.Name == "mains";
    // Formats the sought value: a share for the mains, engineering notation for an element. The
    // figure's own values use engineering notation in both cases.
    auto Value = [Mains](double V) {
        return QString::fromStdString(Mains ? ShareText(V) : FormatEngineering(V));
    };
    const QString Name = QString::fromStdString(Request.Name);
    const QString Figure = QString::fromStdString(Request.Figure);
    if (FResult.Found)
        lblResult->setText(QString("%1 = %2 gives %3 = %4 (%5 runs)")
                               .arg(Name, Value(FResult.Value), Figure,
                                    QString::fromStdString(FormatEngineering(FResult.Figure)))
                               .arg(FResult.Runs));
    else
        lblResult->setText(QString("Not found: %1").arg(QString::fromStdString(FResult.Message)));
    // clear() removes the headers too, so they are set again each time. The table is filled even
    // when nothing was found, so the user can see what the sweep gave.
    tblValues->clear();
    tblValues->setColumnCount(3);
    tblValues->setHorizontalHeaderLabels({"", Name, Figure});
    // The rows must exist before Put sets items in them. With 4 preferred values and 11 sweep
    // points there are 15 rows, and the sweep starts at row 4.
    tblValues->setRowCount(static_cast<int>(FResult.Preferred.size() + FResult.Sweep.size()));
    int Row = 0;
    // Fills the next row and advances Row, which both loops below share. A point without a figure
    // shows "-". The table takes ownership of the items.
    auto Put = [&](const QString& What, double V, const std::optional<double>& F) {
        tblValues->setItem(Row, 0, new QTableWidgetItem(What));
        tblValues->setItem(Row, 1, new QTableWidgetItem(Value(V)));
        tblValues->setItem(
            Row, 2,
            new QTableWidgetItem(F ? QString::fromStdString(FormatEngineering(*F)) : QString("-")));
        ++Row;
    };
    for (const TPreferredValue& P : FResult.Preferred)
        Put(QString::fromStdString(P.Series) + (P.Below ? " below" : " above"), P.Value, P.Figure);
    for (const TSeekPoint& P : FResult.Sweep)
        Put("sweep", P.Value, P.Figure);
    tblValues->resizeColumnsToContents();
}
