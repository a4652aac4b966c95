/*
 * Runs the main window: it joins the schematic, the run toolbar, the results panel and the menus
 * to one chain of blocks. A user's edit changes the chain, which calls ChainChanged; that records
 * an undo step from the design's bytes, lays the schematic out again and marks the results stale.
 * A run goes from btnSimulateClick through the run controller to RunFinished, and the Running flag
 * holds edits back in between. Options live in DesignerOptions, and the menus follow its signals.
 * The constructor builds the widgets, and FormCreate must follow to load the settings and the
 * first design.
 */
#include "fRplx2Main.h"

#include "cRenderBox.h"
#include "cRunSpinBox.h"
#include "dFindValue.h"
#include "dSweep.h"
#include "dTolerances.h"
#include "dWizard.h"
#include "fAbout.h"
#include "uCoreBlocks.h"
#include "uDataFolders.h"
#include "uDesignCommand.h"
#include "uDesignFile.h"
#include "uDesignerOptions.h"
#include "uDocument.h"
#include "uHelp.h"
#include "uInteraction.h"
#include "uMessages.h"
#include "uRegistry.h"
#include "uResultsPanel.h"
#include "uRunController.h"
#include "uRunResults.h"
#include "uRunSettings.h"
#include "uSettle.h"
#include "uSpiceExport.h"
#include "uXMLRectList.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>
#include <fstream>
#include <type_traits>
#include <utility>

namespace {
const QString DesignFilter = "*.rpx (RPLX designer files) (*.rpx)";
const QString IndexKeyword = "rplx2help/index.html";

QString Path(const std::filesystem::path& P) {
    return QString::fromStdString(P.string());
}

// A closing menu and a reactivated window both give the focus back without the user having chosen
// a control, so these two reasons do not count.
bool IsUserFocus(Qt::FocusReason Reason) {
    return Reason != Qt::PopupFocusReason && Reason != Qt::ActiveWindowFocusReason;
}

// The local files a drag carries; anything else (web links, text) is not a file to open.
QStringList DroppedFiles(const QMimeData* Data) {
    QStringList Files;
    if (Data && Data->hasUrls())
        for (const QUrl& Url : Data->urls())
            if (Url.isLocalFile()) Files << Url.toLocalFile();
    return Files;
}
} // namespace

// The window's side of the document: its boxes, file dialogs, history and caption.
class TfrmRplx2Main::TDocumentSide : public TDocumentUser {
public:
    explicit TDocumentSide(TfrmRplx2Main& Window) : W(Window) {}
    TModalResult Message(const QString& Caption, const QString& Text, TMsgIcon Icon,
                         TMsgButtons Buttons, const QString& HelpKeyword) override {
        return MessageDlg(&W, Caption, Text, Icon, Buttons, HelpKeyword);
    }
    // Looks the function up in the window at each call. DocumentSide is made before the
    // constructor assigns these members, and a function assigned later takes effect at once.
    QString AskOpenFileName() override { return W.AskOpenFileName(); }
    QString AskSaveFileName() override { return W.AskSaveFileName(); }
    // The history restarts for any replaced design, since its steps hold bytes of the previous
    // one. Results become stale only when the caller reports the design as built.
    void DesignReplaced(bool Built) override {
        W.ResetUndo();
        if (Built) W.InvalidateResults();
    }
    // Marks the present undo position as the saved one. When that changes the clean state,
    // cleanChanged carries it to Document->SetModified.
    void DesignSaved() override { W.UndoStack->setClean(); }
    // Uses actFileSave and pnlBot, which the window's constructor makes after Document, so the
    // name must not change before both exist. Save stays greyed while the design has no name,
    // leaving Save as.
    void NameChanged() override {
        W.UpdateCaption();
        W.actFileSave->setEnabled(!W.Document->FileName.isEmpty());
        W.pnlBot->pnlChart->SetChartTitle(W.Document->FileName);
    }
    void ModifiedChanged() override { W.UpdateCaption(); }
    void RecentFilesChanged() override { W.SyncRecentFiles(); }

private:
    TfrmRplx2Main& W;
};

// The order of construction matters: the options come before the results panel that takes them,
// the toolbar and panels before the event filters, and the menus before BindOptions, which
// connects to their items. The chain's own callbacks are not set until FormCreate.
TfrmRplx2Main::TfrmRplx2Main(TBlocks& Chain, QWidget* Parent) : QMainWindow(Parent), Blocks(Chain) {
    DesignerOptions = new TDesignerOptions(Options, this);
    DocumentSide = std::make_unique<TDocumentSide>(*this);
    Document = std::make_unique<TDocument>(Blocks, *DocumentSide);
    Runner = new TRunController(Blocks, this);
    // QProgressBar ignores a value outside its range, so the percentage is clamped first: 104.2
    // shows as 100 instead of leaving the bar where it was.
    connect(Runner, &TRunController::Progress, this, [this](double T, double S, double P) {
        StatusBar1->showMessage(ProgressText(T, S, P));
        RunProgress->setValue(qRound(std::clamp(P, 0.0, 100.0)));
    });
    connect(Runner, &TRunController::Finished, this, &TfrmRplx2Main::RunFinished);
    setObjectName("frmRplx2Main");
    SetHelpKeyword(this, "rplx2help/main_screen.html");
    setMinimumSize(344, 320);
    resize(800, 480);

    auto* Central = new QWidget(this);
    auto* Layout = new QVBoxLayout(Central);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    pnlTop = new TSchematicPanel(Blocks, Central);
    SetHelpKeyword(pnlTop, "rplx2help/design_area.html");
    Layout->addWidget(pnlTop);
    CreateToolbar(Layout);
    pnlBot = new TResultsPanel(Blocks, *DesignerOptions, Central);
    pnlBot->setObjectName("pnlBot");
    // Named for screen readers: no label stands beside these controls.
    pnlBot->lvwCheckMarks->setAccessibleName("Results table");
    if (auto* Chart = pnlBot->findChild<QWidget*>("Chart1"))
        Chart->setAccessibleName("Results chart");
    Layout->addWidget(pnlBot, 1);
    setCentralWidget(Central);

    UndoStack = new QUndoStack(this);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->showMessage("RPLX2 - linear power supply designer and simulator");
    setStatusBar(StatusBar1);
    // A run that takes a while shows how far it has got beside its progress text.
    RunProgress = new QProgressBar(StatusBar1);
    RunProgress->setObjectName("RunProgress");
    RunProgress->setRange(0, 100);
    RunProgress->setMaximumWidth(200);
    // As high as the text line, so the status bar keeps its height.
    RunProgress->setMaximumHeight(StatusBar1->fontMetrics().height());
    RunProgress->hide();
    StatusBar1->addPermanentWidget(RunProgress);
    RunProgressDelay = new QTimer(this);
    RunProgressDelay->setSingleShot(true);
    RunProgressDelay->setInterval(ProgressBarDelayMs);
    // The bar appears only when a run outlasts the delay; SetRunning starts this timer and stops
    // it again. Running is tested in case the timeout arrives after the run has ended.
    connect(RunProgressDelay, &QTimer::timeout, this, [this] {
        if (Running) RunProgress->show();
    });
    CreateMenus();
    // The modified mark follows the undo stack, so undoing back to the saved position clears it
    // and redoing past that position sets it again.
    connect(UndoStack, &QUndoStack::cleanChanged, this,
            [this](bool Clean) { Document->SetModified(!Clean); });
    // The wording and the enabled state of Undo and Redo come from four signals. A fresh stack
    // sends none of them, hence the direct call to UpdateUndoActions that follows.
    for (auto Signal : {&QUndoStack::canUndoChanged, &QUndoStack::canRedoChanged})
        connect(UndoStack, Signal, this, [this] { UpdateUndoActions(); });
    for (auto Signal : {&QUndoStack::undoTextChanged, &QUndoStack::redoTextChanged})
        connect(UndoStack, Signal, this, [this] { UpdateUndoActions(); });
    UpdateUndoActions();

    FolderOpener = [](const QUrl& Url) { QDesktopServices::openUrl(Url); };
    // The file questions return an empty string for a cancelled dialog, and the callers in this
    // window take that as leaving without a file. value(0) also gives an empty string, with no
    // failure, should the list be empty.
    AskOpenFileName = [this] {
        QFileDialog Dlg(this, "Open", Document->FileDialogFolder(), DesignFilter);
        Dlg.setFileMode(QFileDialog::ExistingFile);
        Dlg.setDefaultSuffix("rpx");
        return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
    };
    AskSaveFileName = [this] {
        QFileDialog Dlg(this, "Save as", Document->FileDialogFolder(), DesignFilter);
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setDefaultSuffix("rpx");
        Dlg.selectFile("*.rpx");
        Dlg.setOption(QFileDialog::ReadOnly, false);
        return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
    };

    AskPrint = [this](QPrinter& Target) {
        QPrintDialog Dlg(&Target, this);
        return Dlg.exec() == QDialog::Accepted;
    };
    RunPreview = [this](QPrinter& Target, std::function<void(QPrinter*)> Paint) {
        QPrintPreviewDialog Dlg(&Target, this);
        Dlg.setWindowTitle("Print preview");
        // The preview asks for its pages again whenever the page settings change, so Paint may run
        // several times and must leave the window as it found it each time.
        connect(&Dlg, &QPrintPreviewDialog::paintRequested, &Dlg,
                [Paint](QPrinter* Page) { Paint(Page); });
        Dlg.exec();
    };
    AskExportFileName = [this] {
        QFileDialog Dlg(this, "Export results", Document->FileDialogFolder(), "CSV files (*.csv)");
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setDefaultSuffix("csv");
        return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
    };
    pnlBot->pnlChart->DefaultFolder = [this] { return Document->FileDialogFolder(); };
    AskSpiceFileName = [this] {
        QFileDialog Dlg(this, "Export SPICE netlist", Document->FileDialogFolder(),
                        "SPICE netlists (*.cir)");
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setDefaultSuffix("cir");
        // completeBaseName drops the last suffix alone: a design saved as psu.v2.rpx proposes
        // psu.v2.cir. A design without a name proposes nothing.
        if (!Document->FileName.isEmpty())
            Dlg.selectFile(QFileInfo(Document->FileName).completeBaseName() + ".cir");
        return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
    };
    // Checks the palette from the schematic's paint hook too. With an unchanged palette
    // ApplyDarkToChain finds the same shade on both sides and leaves the chain's pictures alone.
    pnlTop->OnBeforePaint = [this] { CheckDarkMode(); };
    pnlBot->OnTableFocus = [this] {
        if (!Running) Blocks.DeselectAll();
    };
    for (QWidget* W : {static_cast<QWidget*>(edtSimTime), static_cast<QWidget*>(edtRepDelay)})
        W->installEventFilter(this);
    // A filter on the application sees the events of all its widgets. The F1 handling in
    // eventFilter needs that, because the key goes to whichever control has the focus.
    qApp->installEventFilter(this);
    // The callback captures this window, so the destructor has to empty it again.
    Options->WriteFailed = [this](const std::string& Message) {
        SettingsWriteFailed(QString::fromStdString(Message));
    };
    setAcceptDrops(true);
    BindOptions();
}

TfrmRplx2Main::~TfrmRplx2Main() {
    // A run still going is stopped before anything it reports to goes away.
    disconnect(Runner, nullptr, this, nullptr);
    Runner->CancelAndJoin();
    // RunFinished is disconnected by now, so SetRunning(false) will not come. Override cursors are
    // stacked, and the wait cursor pushed at the start of the run would otherwise stay for the
    // whole application.
    if (Running) QApplication::restoreOverrideCursor();
    // The stack goes with the window's children and must not reach back into it meanwhile.
    disconnect(UndoStack, nullptr, this, nullptr);
    // The focus moves as the children go; the copy item no longer follows it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (Options) Options->WriteFailed = nullptr;
    qApp->removeEventFilter(this);
    // The chain is held by reference and belongs to the caller, so it can outlive the window.
    // Callbacks that capture the window must be emptied before it goes.
    Blocks.OnChange = nullptr;
    Blocks.OnRedraw = nullptr;
    Blocks.OnProgress = nullptr;
    Blocks.OnSweep = nullptr;
    // QPrinter is no QObject and has no parent to delete it. The pointer is still null when
    // nothing was printed, previewed or set up, and deleting null does nothing.
    delete Printer;
}

// Fills the strip between schematic and results. The values given to the boxes here stand until
// FormCreate loads the stored run length and delay. The constructor must call this before it
// installs event filters on the boxes.
void TfrmRplx2Main::CreateToolbar(QVBoxLayout* Layout) {
    pnlMid = new QFrame(this);
    pnlMid->setObjectName("pnlMid");
    pnlMid->setFixedHeight(33);
    SetHelpKeyword(pnlMid, "rplx2help/simulation_toolbar.html");
    auto* Row = new QHBoxLayout(pnlMid);
    Row->setContentsMargins(6, 4, 6, 4);
    btnSimulate = new QPushButton("Simulate", pnlMid);
    btnSimulate->setObjectName("btnSimulate");
    btnSimulate->setFixedSize(90, 22);
    btnCancel = new QPushButton("Cancel", pnlMid);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setFixedSize(90, 22);
    // Simulate and Cancel share one place in the row: SetRunning shows the one and hides the
    // other, so the row starts with Cancel hidden.
    btnCancel->hide();
    edtSimTime = new TRunSpinBox("the run length", "ms", pnlMid);
    edtSimTime->setObjectName("edtSimTime");
    edtSimTime->setRange(10, 30000);
    edtSimTime->setSingleStep(100);
    edtSimTime->setValue(1000);
    edtSimTime->setGroupSeparatorShown(true);
    edtRepDelay = new TRunSpinBox("the reporting delay", "S", pnlMid);
    edtRepDelay->setObjectName("edtRepDelay");
    edtRepDelay->setRange(0, 1000);
    edtRepDelay->setSingleStep(1);
    edtRepDelay->setValue(0);
    // The labels around the boxes read as one sentence; screen readers get a name each.
    edtSimTime->setAccessibleName("Run length in milliseconds");
    edtRepDelay->setAccessibleName("Reporting delay in seconds");
    Row->addWidget(btnSimulate);
    Row->addWidget(btnCancel);
    Row->addSpacing(8);
    Row->addWidget(new QLabel("For", pnlMid));
    Row->addWidget(edtSimTime);
    Row->addWidget(new QLabel("ms", pnlMid));
    Row->addWidget(new QLabel("after a reporting delay of", pnlMid));
    Row->addWidget(edtRepDelay);
    Row->addWidget(new QLabel("S", pnlMid));
    chkUntilSettled = new QCheckBox("until settled", pnlMid);
    chkUntilSettled->setObjectName("chkUntilSettled");
    // The limit in the tip is read from a default TRunOptions, so the text follows when that
    // default changes.
    chkUntilSettled->setToolTip(
        QString("Simulate until the supply has settled (at most %1 s), then report")
            .arg(TRunOptions().SettleMax));
    SetHelpKeyword(chkUntilSettled, "rplx2help/running_until_settled.html");
    Row->addWidget(chkUntilSettled);
    Row->addStretch();
    Layout->addWidget(pnlMid);
    // The keys users expect: F5 runs, Escape cancels a run.
    btnSimulate->setShortcut(QKeySequence(Qt::Key_F5));
    btnSimulate->setToolTip("Simulate (F5)");
    btnCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    btnCancel->setToolTip("Cancel the simulation (Esc)");
    connect(btnSimulate, &QPushButton::clicked, this, [this] {
        // A number typed beyond a box's range is refused before anything runs.
        for (QSpinBox* Box : {edtSimTime, edtRepDelay})
            if (!static_cast<TRunSpinBox*>(Box)->CheckRange()) return;
        // The range check above belongs to the button and its F5 key. Automatic runs call
        // btnSimulateClick directly and do not pass through it.
        btnSimulateClick();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // toggled also reports a change made by code, so the delay box and the results follow the tick
    // however it was set. The delay box keeps its number while greyed out and offers it again
    // afterwards.
    connect(chkUntilSettled, &QCheckBox::toggled, this, [this](bool Checked) {
        edtRepDelay->setEnabled(!Checked);
        InvalidateResults();
    });
}

// The handler hangs on triggered, which comes from the user's choice and not from setChecked.
// BindOptions can therefore set the tick from the option without calling the handler again.
// Exceptions are shown here because they must not pass out through Qt's event loop.
QAction* TfrmRplx2Main::AddToggle(QMenu* Menu, const QString& Caption, const char* Name,
                                  std::function<void(bool)> Handler) {
    QAction* A = Menu->addAction(Caption);
    A->setObjectName(Name);
    A->setCheckable(true);
    connect(A, &QAction::triggered, this, [this, Handler](bool Checked) {
        try {
            Handler(Checked);
        } catch (const std::exception& E) {
            ShowError(QString::fromStdString(E.what()));
        }
    });
    return A;
}

namespace {
// The keys of a command: the program's own first, then the platform's standard ones for it,
// each once.
QList<QKeySequence> StandardKeys(QKeySequence::StandardKey Key, QList<QKeySequence> Named = {}) {
    // The order counts, because a menu shows the first key of an action's list. For Redo the named
    // keys are Ctrl+Shift+Z and Ctrl+Y; a platform that binds Ctrl+Y as well adds no second copy
    // of it.
    for (const QKeySequence& K : QKeySequence::keyBindings(Key))
        if (!K.isEmpty() && !Named.contains(K)) Named << K;
    return Named;
}
} // namespace

void TfrmRplx2Main::CreateMenus() {
    // Gives each command the same treatment: an object name, its keys, and a catch that turns an
    // exception into an error box. The connected lambda keeps its own copy of Handler, so the
    // argument need not outlive the call.
    auto Action = [this](QMenu* Menu, const QString& Caption, const char* Name,
                         const QList<QKeySequence>& Keys, std::function<void()> Handler) {
        QAction* A = Menu->addAction(Caption);
        A->setObjectName(Name);
        if (!Keys.isEmpty()) A->setShortcuts(Keys);
        connect(A, &QAction::triggered, this, [this, Handler] {
            try {
                Handler();
            } catch (const std::exception& E) {
                ShowError(QString::fromStdString(E.what()));
            }
        });
        return A;
    };
    mnuFile = menuBar()->addMenu("&File");
    mnuFile->setObjectName("mnuFile");
    actFileNew = Action(mnuFile, "&New", "actFileNew",
                        StandardKeys(QKeySequence::New, {QKeySequence("Ctrl+N")}),
                        [this] { Document->FileNew(); });
    actFileOpen = Action(mnuFile, "&Open...", "actFileOpen",
                         StandardKeys(QKeySequence::Open, {QKeySequence("Ctrl+O")}),
                         [this] { Document->FileOpen(); });
    actFileSave = Action(mnuFile, "&Save", "actFileSave",
                         StandardKeys(QKeySequence::Save, {QKeySequence("Ctrl+S")}),
                         [this] { Document->FileSave(); });
    actFileSaveAs =
        Action(mnuFile, "Save &as...", "actFileSaveAs", {}, [this] { Document->FileSaveAs(); });
    // The platform's Save as key; where it has none (Windows), the usual Ctrl+Shift+S.
    QList<QKeySequence> SaveAsKeys = StandardKeys(QKeySequence::SaveAs);
    if (SaveAsKeys.isEmpty()) SaveAsKeys = {QKeySequence("Ctrl+Shift+S")};
    actFileSaveAs->setShortcuts(SaveAsKeys);
    mnuFile->addSeparator();
    QMenu* Print = mnuFile->addMenu("&Print...");
    // The platform's Print key prints the chart, the first of the two.
    actFilePrintChart = Action(Print, "&Chart", "actFilePrintChart",
                               StandardKeys(QKeySequence::Print), [this] { PrintChart(); });
    actFilePrintSchematic =
        Action(Print, "&Schematic", "actFilePrintSchematic", {}, [this] { PrintSchematic(); });
    QMenu* Preview = mnuFile->addMenu("Print pre&view");
    actFilePreviewChart =
        Action(Preview, "&Chart", "actFilePreviewChart", {}, [this] { PreviewChart(); });
    actFilePreviewSchematic = Action(Preview, "&Schematic", "actFilePreviewSchematic", {},
                                     [this] { PreviewSchematic(); });
    actFilePrintSetup = Action(mnuFile, "Print s&etup...", "actFilePrintSetup",
                               {QKeySequence("Ctrl+Alt+P")}, [this] { PrintSetup(); });
    actFileExportResults = Action(mnuFile, "&Export results...", "actFileExportResults", {},
                                  [this] { ExportResults(); });
    // RunFinished enables this after a completed run and InvalidateResults disables it again, so a
    // stale table cannot be exported from the menu.
    actFileExportResults->setEnabled(false);
    actFileExportSpice = Action(mnuFile, "Export SP&ICE netlist...", "actFileExportSpice", {},
                                [this] { ExportSpice(); });
    mnuFile->addSeparator();
    // Alt+F4, and the platform's Quit beside it; Ctrl+Q, as on the Linux desktops, everywhere.
    QList<QKeySequence> ExitKeys = StandardKeys(QKeySequence::Quit, {QKeySequence("Alt+F4")});
    if (!ExitKeys.contains(QKeySequence("Ctrl+Q"))) ExitKeys << QKeySequence("Ctrl+Q");
    actFileExit = Action(mnuFile, "E&xit", "actFileExit", ExitKeys, [this] { close(); });
    N00 = mnuFile->addSeparator();
    N00->setObjectName("N00");
    // Makes eight hidden places for recent files, N01 to N08. SyncRecentFiles finds them by these
    // object names and throws if one is missing, so the names and the count must agree in both
    // places.
    for (int i = 1; i <= 8; ++i) {
        QAction* A = mnuFile->addAction(QString());
        A->setObjectName(QString("N0%1").arg(i));
        A->setVisible(false);
        connect(A, &QAction::triggered, this, [this, A] {
            try {
                N01Click(A);
            } catch (const std::exception& E) {
                ShowError(QString::fromStdString(E.what()));
            }
        });
    }

    mnuEdit = menuBar()->addMenu("&Edit");
    mnuEdit->setObjectName("mnuEdit");
    actEditUndo =
        Action(mnuEdit, "&Undo", "actEditUndo",
               StandardKeys(QKeySequence::Undo, {QKeySequence("Ctrl+Z")}), [this] { EditUndo(); });
    actEditRedo = Action(
        mnuEdit, "&Redo", "actEditRedo",
        StandardKeys(QKeySequence::Redo, {QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}),
        [this] { EditRedo(); });
    mnuEdit->addSeparator();
    actEditCopy =
        Action(mnuEdit, "&Copy", "actEditCopy",
               StandardKeys(QKeySequence::Copy, {QKeySequence("Ctrl+C")}), [this] { EditCopy(); });
    // The state of Copy is refreshed on focus changes as well as when the menu opens, because
    // Ctrl+C works with the menu closed. While the item is disabled its shortcut is off too, and
    // the key reaches the focused box, which copies its own text.
    connect(mnuEdit, &QMenu::aboutToShow, this, &TfrmRplx2Main::SyncEditCopy);
    connect(qApp, &QApplication::focusChanged, this, &TfrmRplx2Main::SyncEditCopy);
    SyncEditCopy();
    mnuEdit->addSeparator();
    // Insert and Delete act on the highlighted block from the menu, and as keys only while the
    // schematic has the focus: in a number box they edit the text.
    actEditInsert =
        Action(mnuEdit, "&Insert block...", "actEditInsert", {QKeySequence(Qt::Key_Insert)},
               [this] { EditBlock(TMenuCommand::Insert); });
    actEditDelete =
        Action(mnuEdit, "&Delete block", "actEditDelete", {QKeySequence(Qt::Key_Delete)},
               [this] { EditBlock(TMenuCommand::Delete); });
    for (QAction* A : {actEditInsert, actEditDelete}) {
        // With this context the keys work while the focus is in a widget that holds the action or
        // in a child of it. Adding the action to pnlTop makes the schematic such a widget.
        A->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        pnlTop->addAction(A);
    }

    mnuOptions = menuBar()->addMenu("&Options");
    mnuOptions->setObjectName("mnuOptions");
    QMenu* Acc = mnuOptions->addMenu("A&ccuracy");
    auto* AccGroup = new QActionGroup(this);
    // Makes one item of an exclusive set. The group moves the tick on a click, the handler sets
    // the option, and the option's signal then confirms the ticks through BindOptions.
    auto Radio = [&](QMenu* Menu, QActionGroup* Group, const QString& Caption, const char* Name,
                     std::function<void()> Handler) {
        QAction* A = Action(Menu, Caption, Name, {}, Handler);
        A->setCheckable(true);
        Group->addAction(A);
        return A;
    };
    actOptionsAccuracyLow = Radio(Acc, AccGroup, "&Low", "actOptionsAccuracyLow",
                                  [this] { DesignerOptions->SetAccuracy(0); });
    actOptionsAccuracyMed = Radio(Acc, AccGroup, "&Med", "actOptionsAccuracyMed",
                                  [this] { DesignerOptions->SetAccuracy(1); });
    actOptionsAccuracyHigh = Radio(Acc, AccGroup, "&High", "actOptionsAccuracyHigh",
                                   [this] { DesignerOptions->SetAccuracy(2); });
    actOptionsAllowWarnings = AddToggle(mnuOptions, "Allow &warnings", "actOptionsAllowWarnings",
                                        [this](bool B) { DesignerOptions->SetAllowWarnings(B); });
    actOptionsAutoSimulate =
        AddToggle(mnuOptions, "&Auto simulate", "actOptionsAutoSimulate", [this](bool B) {
            DesignerOptions->SetAutoSimulate(B);
            // Switching the option on does not make results stale, so InvalidateResults will not
            // start a run; results that are stale already are brought up to date here.
            if (B && !pnlBot->ResultsValid()) btnSimulateClick();
        });
    actOptionsAutoTableWidth =
        AddToggle(mnuOptions, "Auto &table width", "actOptionsAutoTableWidth", [this](bool B) {
            DesignerOptions->SetAutoTableWidth(B);
            pnlBot->AutoSizeTable();
        });
    actOptionsDualAxis = AddToggle(mnuOptions, "&Dual axis", "actOptionsDualAxis",
                                   [this](bool B) { DesignerOptions->SetDualAxis(B); });
    QMenu* Mains = mnuOptions->addMenu("&Mains frequency");
    auto* MainsGroup = new QActionGroup(this);
    actOptionsMains50 = Radio(Mains, MainsGroup, "&50Hz", "actOptionsMains50",
                              [this] { DesignerOptions->SetMainsFrequency(50); });
    actOptionsMains60 = Radio(Mains, MainsGroup, "&60Hz", "actOptionsMains60",
                              [this] { DesignerOptions->SetMainsFrequency(60); });
    actOptionsMains400 = Radio(Mains, MainsGroup, "&400Hz", "actOptionsMains400",
                               [this] { DesignerOptions->SetMainsFrequency(400); });
    QMenu* Leak = mnuOptions->addMenu("&Rectifier leak");
    auto* LeakGroup = new QActionGroup(this);
    const char* LeakCaptions[] = {"10k", "100k", "1M", "10M", "100M"};
    // The option holds the power of ten of the leak resistance, from 4 to 8: item 0, 10k, sets 4,
    // item 2, 1M, sets 6, and item 4, 100M, sets 8. BindOptions uses the same offset to find the
    // item to tick.
    for (int i = 0; i < 5; ++i) {
        const QByteArray Name = QByteArray("actOptionsLeak") + LeakCaptions[i];
        actOptionsLeak[i] = Radio(Leak, LeakGroup, LeakCaptions[i], Name.constData(),
                                  [this, i] { DesignerOptions->SetRectifierLeak(4 + i); });
    }
    actOptionsSoftStart = AddToggle(mnuOptions, "&Soft start", "actOptionsSoftStart",
                                    [this](bool B) { DesignerOptions->SetSoftStart(B); });

    mnuAnalysis = menuBar()->addMenu("&Analysis");
    mnuAnalysis->setObjectName("mnuAnalysis");
    actAnalysisSweep = Action(mnuAnalysis, "&Sweep...", "actAnalysisSweep", {}, [this] {
        // The element under the pointer, when there is one, is the value to sweep.
        const auto* E = dynamic_cast<const TElement*>(Blocks.Selected);
        // The cast gives null when nothing is selected or the selection is no element; the dialog
        // then gets an empty target.
        OpenSweep(E ? QString::fromStdString(E->Name) : QString());
    });
    actAnalysisTolerances = Action(mnuAnalysis, "&Tolerances...", "actAnalysisTolerances", {},
                                   [this] { OpenTolerances(); });
    actAnalysisFindValue = Action(mnuAnalysis, "&Find value...", "actAnalysisFindValue", {},
                                  [this] { OpenFindValue(); });

    mnuHelp = menuBar()->addMenu("&Help");
    mnuHelp->setObjectName("mnuHelp");
    // The platform's key for help contents (F1 here) opens the page of the control under the
    // pointer or with the focus where it has one (the window's filter takes the key first),
    // the contents elsewhere.
    actHelpContents =
        Action(mnuHelp, "&Contents", "actHelpContents", StandardKeys(QKeySequence::HelpContents),
               [] { ShowHelp(IndexKeyword); });
    actHelpAbout = Action(mnuHelp, "&About...", "actHelpAbout", {}, [this] {
        TfrmAbout Dlg(this);
        Dlg.exec();
    });
    actHelpSystemInfo = Action(mnuHelp, "System &info...", "actHelpSystemInfo", {}, [this] {
        TdlgSystemInfo Dlg(this);
        Dlg.exec();
    });
    actHelpChangeLog = Action(mnuHelp, "Change &log", "actHelpChangeLog", {},
                              [] { ShowHelp(QString("rplx2help/change_log.html")); });
    mnuHelp->addSeparator();
    actHelpRectifierFolder = Action(mnuHelp, "Open &rectifier folder", "actHelpRectifierFolder", {},
                                    [this] { OpenRectifierFolder(); });
}

void TfrmRplx2Main::OpenRectifierFolder() {
    // The user's own folder: the library reads it at start-up and new .rect files go there.
    const std::filesystem::path Folder = UserRectifierFolder();
    std::error_code Ignored;
    // The error code keeps a folder that cannot be made from throwing. The opener is called in
    // either case.
    std::filesystem::create_directories(Folder, Ignored);
    if (FolderOpener) FolderOpener(QUrl::fromLocalFile(Path(Folder)));
}

// ---- Start-up, activation, close ----

void TfrmRplx2Main::FormCreate() {
    // While this is set InvalidateResults queues no automatic run, so loading the options one
    // after another does not start simulations of a half-prepared window.
    Creating = true;
    pnlBot->pnlChart->SeriesColourIndex = 0;
    if (Options->WindowMax()) setWindowState(Qt::WindowMaximized);
    DesignerOptions->SetMainsFrequency(Options->SimulationFrequency());
    RunStartupFileSteps();
    // When the built-in circuit could not be made its message says why; a missing default
    // design file then adds nothing new.
    const bool Built = Document->MakeDefaultCircuit();
    Document->ReadDesign(Path(DefaultDesignFileName()), !Built);
    edtSimTime->setValue(Options->SimulationTime());
    edtRepDelay->setValue(Options->SimulationSkip());
    DesignerOptions->SetAccuracy(Options->Accuracy());
    DesignerOptions->SetAllowWarnings(Options->AllowWarnings());
    DesignerOptions->SetAutoSimulate(Options->AutoSimulate());
    DesignerOptions->SetAutoTableWidth(Options->AutoTableWidth());
    DesignerOptions->SetDualAxis(Options->DualAxis());
    // A stored leak value that makes the setter throw is reported, and start-up goes on with the
    // remaining options.
    try {
        DesignerOptions->SetRectifierLeak(Options->RectifierLeak());
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
    DesignerOptions->SetSoftStart(Options->SoftStart());
    SyncRecentFiles();
    DesignerOptions->SetTableWidth(Options->TableWidth());
    // The callbacks are set after the default design has been read, so ChainChanged does not see
    // that reading as an edit. ResetUndo below then takes the loaded design as the point that undo
    // goes back to.
    Blocks.OnChange = [this](TBlocks*, const TChainEdit* Edit) { ChainChanged(Edit); };
    Blocks.OnRedraw = [this](TBlocks*) { RedrawSchematic(); };
    Blocks.OnSweep = [this](const TElement& E) { OpenSweep(QString::fromStdString(E.Name)); };
    ResetUndo();
    LayoutSchematic();
    // The design at start-up counts as new and unnamed although it may have come from a file;
    // otherwise Save would write over the default design.
    Document->SetFileName(QString());
    Document->InitialFolder = Path(UserExamplesFolder());
    Document->SetModified(false);
    // Cleared once the options are in, so that changes from here on can start an automatic run.
    Creating = false;
    pnlBot->lvwCheckMarks->SetInitialColumnWidths();
    pnlBot->AutoSizeTable();
    CheckDarkMode();
    // Insert and Delete reach the highlighted block while the schematic has the focus.
    pnlTop->RenderBox->setFocus();
    // The wizard comes last because it is modal and the user then works over a window that is
    // already filled. Wizard1Click sets WizardRun, so later starts skip it.
    if (!Options->WizardRun()) Wizard1Click();
}

void TfrmRplx2Main::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // The stored place is applied at the first show alone; hiding and showing the window later
    // keeps the place the user gave it.
    if (!Activated) FormActivate();
}

void TfrmRplx2Main::FormActivate() {
    Activated = true;
    // The maximized state that FormCreate may have set is dropped first, so that the geometry set
    // below becomes the normal one. Maximizing again at the end then leaves a sensible size to
    // restore to.
    setWindowState(Qt::WindowNoState);
    // The frame around the client area must fit on the screen too.
    const QRect Frame = frameGeometry(), Client = geometry();
    // How far the frame reaches beyond the client area on each side: a frame starting at x = 100
    // around a client area starting at x = 108 gives a left margin of 8.
    const QMargins Margins(Client.left() - Frame.left(), Client.top() - Frame.top(),
                           Frame.right() - Client.right(), Frame.bottom() - Client.bottom());
    setGeometry(PlaceOnScreen(QRect(Options->ScreenLeft(), Options->ScreenTop(),
                                    Options->ScreenWidth(), Options->ScreenHeight()),
                              Margins));
    // A stored minimized state comes back as normal.
    if (Options->ScreenState() == 2) setWindowState(Qt::WindowMaximized);
}

// Returns a client rectangle whose frame lies on a single screen. A rectangle that already fits
// one screen comes back unchanged, as does any rectangle when there is no screen at all; one that
// straddles two screens is moved onto the one showing more of it.
QRect TfrmRplx2Main::PlaceOnScreen(const QRect& Client, const QMargins& Margins) {
    const QList<QScreen*> Screens = QGuiApplication::screens();
    if (Screens.isEmpty()) return Client;
    const QRect Wanted = Client.marginsAdded(Margins);
    for (const QScreen* S : Screens)
        if (S->availableGeometry().contains(Wanted)) return Client;
    // The screen that shows most of it, else the primary one.
    const QScreen* Best = QGuiApplication::primaryScreen();
    // Best changes only for an overlap larger than zero, so a window stored on a screen that is no
    // longer attached goes to the primary one. On equal overlaps the earlier screen in the list
    // stays.
    qint64 BestArea = 0;
    for (const QScreen* S : Screens) {
        const QRect Common = S->availableGeometry().intersected(Wanted);
        const qint64 Area = qint64(Common.width()) * Common.height();
        if (!Common.isEmpty() && Area > BestArea) Best = S, BestArea = Area;
    }
    if (!Best) Best = Screens.front();
    const QRect A = Best->availableGeometry();
    // The size is cut to the screen before the position is worked out. That keeps the upper limit
    // of both position clamps at or above the lower one, as std::clamp requires.
    const int W = std::clamp(Wanted.width(), 1, A.width());
    const int H = std::clamp(Wanted.height(), 1, A.height());
    // On a screen 1920 wide starting at 0, a client area 800 wide at x = 1800 with side margins of
    // 8 wants a frame 816 wide at 1792. The limit is 1920 - 816 = 1104, so the frame moves to 1104
    // and the client area to 1112.
    const int X = std::clamp(Wanted.left(), A.left(), A.left() + A.width() - W);
    const int Y = std::clamp(Wanted.top(), A.top(), A.top() + A.height() - H);
    return QRect(X, Y, W, H).marginsRemoved(Margins);
}

void TfrmRplx2Main::closeEvent(QCloseEvent* Event) {
    // A run in progress stops at its next progress call and is waited for, so nothing runs on
    // once the window has gone and the design is whole when it is saved.
    Runner->CancelAndJoin();
    // Cancel in the save question keeps the window and the work.
    if (!Document->CheckSave()) {
        Event->ignore();
        return;
    }
    // From here InvalidateResults starts no further run, and a start already queued sees the flag
    // and does nothing. It is set after CheckSave, so a cancelled close leaves the window working
    // as before.
    Closing = true;
    pnlBot->Closing = true;
    // The stored code is 2 for maximized, 1 for minimized and 0 for normal; FormActivate acts on 2
    // alone.
    const int State = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    Options->SetScreenState(State);
    // A maximized or minimized window stores the rectangle it would return to, not its present
    // one. Both calls give the client area, which is what FormActivate passes to PlaceOnScreen.
    const QRect Normal = (State == 0) ? geometry() : normalGeometry();
    Options->SetScreenLeft(Normal.left());
    Options->SetScreenTop(Normal.top());
    Options->SetScreenWidth(Normal.width());
    Options->SetScreenHeight(Normal.height());
    Options->SetWindowMax(State == 2);
    Options->SetSimulationTime(udSimTime->value());
    Options->SetSimulationSkip(udRepDelay->value());
    Event->accept();
}

// ---- Options ----

void TfrmRplx2Main::BindOptions() {
    // Connects each option to the items that show it. The connections use setChecked, which does
    // not emit triggered, so setting a tick here cannot set the option once more.
    TDesignerOptions* O = DesignerOptions;
    // The menus show the options; a check mark is set by the option, never kept on its own.
    connect(O, &TDesignerOptions::AccuracyChanged, this, [this](int A) {
        actOptionsAccuracyLow->setChecked(A == 0);
        actOptionsAccuracyMed->setChecked(A == 1);
        actOptionsAccuracyHigh->setChecked(A == 2);
    });
    connect(O, &TDesignerOptions::AllowWarningsChanged, actOptionsAllowWarnings,
            &QAction::setChecked);
    connect(O, &TDesignerOptions::AutoSimulateChanged, actOptionsAutoSimulate,
            &QAction::setChecked);
    connect(O, &TDesignerOptions::AutoTableWidthChanged, actOptionsAutoTableWidth,
            &QAction::setChecked);
    connect(O, &TDesignerOptions::DualAxisChanged, actOptionsDualAxis, &QAction::setChecked);
    connect(O, &TDesignerOptions::MainsFrequencyChanged, this, [this](int F) {
        actOptionsMains50->setChecked(F == 50);
        actOptionsMains60->setChecked(F == 60);
        actOptionsMains400->setChecked(F == 400);
    });
    connect(O, &TDesignerOptions::RectifierLeakChanged, this, [this](int N) {
        // Writes all five ticks from the number: for N = 6 the item at index 2, 1M, is on and the
        // others are off.
        for (int i = 0; i < 5; ++i)
            actOptionsLeak[i]->setChecked(N == 4 + i);
    });
    connect(O, &TDesignerOptions::SoftStartChanged, actOptionsSoftStart, &QAction::setChecked);
    connect(O, &TDesignerOptions::RunSettingsChanged, this, &TfrmRplx2Main::InvalidateResults);
    connect(O, &TDesignerOptions::DarkChanged, this, &TfrmRplx2Main::ApplyDarkToChain);
    // A connection does not report what was set before it was made, so these items are ticked from
    // the current values. Index 3 of the leak items belongs to 7, that is 10M.
    actOptionsAccuracyMed->setChecked(O->Accuracy() == 1);
    actOptionsAllowWarnings->setChecked(O->AllowWarnings());
    actOptionsDualAxis->setChecked(O->DualAxis());
    actOptionsMains60->setChecked(O->MainsFrequency() == 60);
    actOptionsLeak[3]->setChecked(O->RectifierLeak() == 7);
}

namespace {
// Which of the two copyable results views holds Focus, if any.
enum class TCopySource { None, Table, Chart };
TCopySource CopySource(const TResultsPanel& Panel, const QWidget* Focus) {
    if (!Focus) return TCopySource::None;
    // The focus may sit in a child of the table, such as its viewport or a cell editor, and that
    // still counts as the table.
    if (Focus == Panel.lvwCheckMarks || Panel.lvwCheckMarks->isAncestorOf(Focus))
        return TCopySource::Table;
    if (Focus == Panel.Chart1) return TCopySource::Chart;
    return TCopySource::None;
}
} // namespace

void TfrmRplx2Main::SyncEditCopy() {
    // The window's focus widget stays put while its menu is open, so the item tells the truth.
    if (actEditCopy)
        actEditCopy->setEnabled(CopySource(*pnlBot, focusWidget()) != TCopySource::None);
}

void TfrmRplx2Main::EditCopy() {
    switch (CopySource(*pnlBot, focusWidget())) {
    case TCopySource::Table:
        pnlBot->lvwCheckMarks->CopyToClipboard();
        break;
    case TCopySource::Chart:
        pnlBot->pnlChart->CopyChartImage();
        break;
    case TCopySource::None:
        break;
    }
}

void TfrmRplx2Main::InvalidateResults() {
    // Several changes in one go may each queue a start below. The first that starts a run sets
    // Running and the others then do nothing. The conditions are tested again when the timer fires
    // because the option, a close or a run may have changed them meanwhile.
    pnlBot->InvalidateResults();
    actFileExportResults->setEnabled(false);
    // Runs once the edit or option change that made results stale has finished.
    if (DesignerOptions->AutoSimulate() && !Creating && !Closing)
        QTimer::singleShot(0, this, [this] {
            if (DesignerOptions->AutoSimulate() && !Closing && !Running && !pnlBot->ResultsValid())
                btnSimulateClick();
        });
}

// ---- Simulation ----

void TfrmRplx2Main::SetRunning(bool ARunning) {
    // Running is set first because UpdateUndoActions, called further down, reads it. The calls
    // must come in pairs, one with true and later one with false, since each true pushes a wait
    // cursor that one false takes off again.
    this->Running = ARunning;
    Document->Locked = ARunning;
    btnCancel->setVisible(ARunning);
    btnCancel->setEnabled(ARunning);
    btnSimulate->setVisible(!ARunning);
    // The run works on a snapshot: the schematic stays to be looked at and scrolled, showing
    // the picture it had, and the last results stay shown; only the edits wait.
    pnlTop->SetEditsLocked(ARunning);
    pnlTop->SetFrozen(ARunning);
    pnlBot->SetRunning(ARunning);
    mnuFile->setEnabled(!ARunning);
    mnuEdit->setEnabled(!ARunning);
    mnuOptions->setEnabled(!ARunning);
    mnuAnalysis->setEnabled(!ARunning);
    UpdateUndoActions();
    // The bar starts each run hidden and at zero; the delay timer started next brings it up, so a
    // short run shows its progress text alone.
    RunProgress->hide();
    RunProgress->setValue(0);
    if (ARunning)
        RunProgressDelay->start();
    else
        RunProgressDelay->stop();
    if (ARunning)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmRplx2Main::btnSimulateClick() {
    // Running is the window's own flag and lasts until RunFinished has cleared it, while
    // Runner->Running() is the controller's answer. Both have to be clear before another run may
    // start.
    if (Running || Runner->Running()) return;
    // Tested before SetRunning, so a refused run locks nothing and has nothing to undo.
    if (const TElement* Missing = Blocks.MissingRectifier()) {
        MessageDlg(this, "Error", QString::fromStdString(MissingRectifierText(Missing->RectName)),
                   TMsgIcon::Error, TMsgButtons::OKHelp, "rplx2help/adding_rectifiers.html");
        return;
    }
    // The window is locked before the run starts, so the chain cannot be edited between the two
    // calls and the first progress report finds the window in its running state.
    SetRunning(true);
    Runner->Start(RunSettings());
}

TRunSettings TfrmRplx2Main::RunSettings() const {
    return RunSettingsFor(RunOptions());
}

// Gathers the toolbar's values and the options as they are at the call. Simulate, the sweep,
// tolerance and find-value dialogs and the SPICE export all start from here, so a new run option
// added here reaches them together.
TRunOptions TfrmRplx2Main::RunOptions() const {
    const TDesignerOptions& O = *DesignerOptions;
    TRunOptions Run;
    Run.Accuracy = O.Accuracy();
    Run.MainsFrequency = O.MainsFrequency();
    Run.RunLengthMs = udSimTime->value();
    Run.ReportDelay = udRepDelay->value();
    Run.UntilSettled = chkUntilSettled->isChecked();
    Run.RectifierLeak = O.RectifierLeak();
    Run.SoftStart = O.SoftStart();
    Run.AllowWarnings = O.AllowWarnings();
    return Run;
}

void TfrmRplx2Main::OpenSweep(const QString& Target) {
    // The chain's OnSweep callback leads here as well as the menu. Greying out the menu during a
    // run does not cover that way in, so the test is needed here.
    if (Running || Runner->Running()) return;
    if (const TElement* Missing = Blocks.MissingRectifier()) {
        MessageDlg(this, "Error", QString::fromStdString(MissingRectifierText(Missing->RectName)),
                   TMsgIcon::Error, TMsgButtons::OKHelp, "rplx2help/adding_rectifiers.html");
        return;
    }
    TdlgSweep Dlg(this, Blocks, RunOptions(), Target);
    // The lambda holds Dlg by reference. exec returns before Dlg is destroyed, and the connection
    // ends with its sender, so the reference does not outlast the dialog. Each finished sweep puts
    // its traces over the chart while the dialog is still open.
    connect(&Dlg, &TdlgSweep::SweepFinished, this,
            [this, &Dlg] { pnlBot->ShowSweepOverlay(Dlg.OverlayTraces()); });
    Dlg.exec();
}

void TfrmRplx2Main::OpenTolerances() {
    if (Running || Runner->Running()) return;
    if (const TElement* Missing = Blocks.MissingRectifier()) {
        MessageDlg(this, "Error", QString::fromStdString(MissingRectifierText(Missing->RectName)),
                   TMsgIcon::Error, TMsgButtons::OKHelp, "rplx2help/adding_rectifiers.html");
        return;
    }
    TdlgTolerances Dlg(this, Blocks, RunOptions());
    Dlg.exec();
}

void TfrmRplx2Main::OpenFindValue() {
    if (Running || Runner->Running()) return;
    if (const TElement* Missing = Blocks.MissingRectifier()) {
        MessageDlg(this, "Error", QString::fromStdString(MissingRectifierText(Missing->RectName)),
                   TMsgIcon::Error, TMsgButtons::OKHelp, "rplx2help/adding_rectifiers.html");
        return;
    }
    TdlgFindValue Dlg(this, Blocks, RunOptions());
    Dlg.exec();
}

// Ends a run in a fixed order. The message comes first, with an error taking precedence over a
// cancel, while the window is still locked. SetRunning(false) must come before ApplyDarkToChain,
// which does nothing during a run, and the redraw then shows the pictures in the right shade. The
// results are shown last.
void TfrmRplx2Main::RunFinished(bool Cancelled, double Seconds, const QString& Error) {
    if (!Error.isEmpty())
        MessageDlg(this, "Error", "Error occurred " + Error, TMsgIcon::Warning, TMsgButtons::OKHelp,
                   IndexKeyword);
    else if (Cancelled)
        StatusBar1->showMessage("Simulation cancelled");
    else
        StatusBar1->showMessage(QString("Simulation complete, elapsed time %1 seconds")
                                    .arg(QLocale().toString(Seconds, 'f', 2)) +
                                SettledNote());
    SetRunning(false);
    ApplyDarkToChain();
    RedrawSchematic();
    try {
        const TRunOutcome Outcome = !Error.isEmpty() ? TRunOutcome::Failed
                                    : Cancelled      ? TRunOutcome::Cancelled
                                                     : TRunOutcome::Completed;
        // The table stays open during a run, so the ticks are those the user left at its end.
        pnlBot->ShowResults(Runner->Result(), pnlBot->TickedCaptions(), Outcome);
        // The panel is told the outcome of a cancelled or failed run too, but export is offered
        // for a completed one alone.
        actFileExportResults->setEnabled(Outcome == TRunOutcome::Completed);
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
}

QString TfrmRplx2Main::SettledNote() const {
    // The result may be null and the text may be empty. In both cases the note is empty and the
    // message ends after the seconds; otherwise the text follows on after a semicolon.
    const auto Result = Runner->Result();
    const std::string Text = Result ? SettleText(Result->Settle) : std::string();
    return Text.empty() ? QString() : "; " + QString::fromStdString(Text);
}

QString TfrmRplx2Main::ProgressText(double Time, double Step, double Percent) {
    // Replaces each dot of the finished text: 12.5 reads 12,5 where the locale uses a comma. A
    // full stop in the wording would change too, so RunProgressText has to do without one.
    return QString::fromStdString(RunProgressText(Time, Step, Percent))
        .replace('.', QLocale().decimalPoint());
}

void TfrmRplx2Main::btnCancelClick() {
    // Asks the run to stop and returns at once. The window stays locked until RunFinished arrives;
    // greying the button shows that the request was taken.
    Runner->Cancel();
    btnCancel->setEnabled(false);
}

// ---- Caption and files ----

void TfrmRplx2Main::UpdateCaption() {
    const QString Caption = Document->Caption();
    if (windowTitle() != Caption) setWindowTitle(Caption);
}

void TfrmRplx2Main::dragEnterEvent(QDragEnterEvent* Event) {
    // Files are taken as Open takes them: not while a run holds the design.
    if (!Running && !DroppedFiles(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TfrmRplx2Main::dropEvent(QDropEvent* Event) {
    // The names are copied out and travel with the queued call, because the drag's data need not
    // exist any more when that call runs.
    const QStringList Files = DroppedFiles(Event->mimeData());
    if (Running || Files.isEmpty()) return;
    Event->acceptProposedAction();
    // The drag source waits until the drop returns, so the questions and the open come after.
    QMetaObject::invokeMethod(
        this, [this, Files] { Document->OpenGivenFiles(Files, true); }, Qt::QueuedConnection);
}

// Refills the fixed menu places from the stored list. With three files, N01 to N03 show and N04 to
// N08 are hidden; names beyond the eighth get no place. The separator goes when the list is empty.
void TfrmRplx2Main::SyncRecentFiles() {
    const QStringList Files = Options->RecentFiles();
    N00->setVisible(!Files.isEmpty());
    for (int i = 1; i <= 8; ++i) {
        QAction* Item = nullptr;
        for (QAction* A : mnuFile->actions())
            if (A->objectName() == QString("N0%1").arg(i)) Item = A;
        if (!Item) throw std::runtime_error("Internal error in ::SyncRecentFiles()");
        if (i <= Files.size()) {
            // "&&" keeps an ampersand of the path visible in the menu.
            Item->setText(QString("&%1: ").arg(i) + QString(Files[i - 1]).replace("&", "&&"));
            Item->setVisible(true);
        } else {
            Item->setVisible(false);
        }
    }
}

void TfrmRplx2Main::N01Click(QObject* Sender) {
    auto* Item = qobject_cast<QAction*>(Sender);
    if (!Item) throw std::runtime_error("Sender is not TMenuItem in ::N01Click()");
    // Undoes what SyncRecentFiles did to the name. The prefix is four characters, as in "&1: ",
    // which holds because the numbers stop at 8; "&1: /home/R&&D/a.rpx" gives back
    // /home/R&D/a.rpx. The prefix and this length must change together.
    Document->OpenRecent(Item->text().mid(4).replace("&&", "&"));
}

// ---- Schematic ----

void TfrmRplx2Main::LayoutSchematic() {
    pnlTop->Layout();
}

// With an Edit the change is recorded under its name, and one that leaves the design's bytes as
// they were makes no results stale. Without one, ApplyingUndo is tested first so that RecordEdit
// is not called: an undo recorded as a new step would cut off the redo steps.
void TfrmRplx2Main::ChainChanged(const TChainEdit* Edit) {
    // A design being read is no edit; the reader resets the history afterwards.
    if (Document->Loading) {
        LayoutSchematic();
        return;
    }
    // The edit goes into the history before anything reacts to it. An undo or redo changed
    // the design as any edit does; any other change is recorded by what it did.
    const bool Changed = Edit ? RecordEdit(Edit->Name) : ApplyingUndo || RecordEdit("Edit design");
    LayoutSchematic();
    if (Changed) InvalidateResults();
}

// ---- Undo and redo ----

std::string TfrmRplx2Main::Snapshot() {
    ++Snapshots;
    return SaveDesignBytes(Blocks);
}

// UndoBytes holds the design as it stood after the last recorded step. Comparing whole designs
// means that setting a value to what it already was adds no step and returns false. The old bytes
// must go into the command before they are replaced by the new ones.
bool TfrmRplx2Main::RecordEdit(const std::string& Name) {
    std::string Now = Snapshot();
    if (Now == UndoBytes) return false;
    UndoStack->push(new TDesignCommand(QString::fromStdString(Name), UndoBytes, Now,
                                       [this](const std::string& Bytes) { ApplyDesign(Bytes); }));
    UndoBytes = std::move(Now);
    return true;
}

// Puts a recorded design back into the chain. ApplyingUndo tells ChainChanged that the change came
// from the history, and it is cleared on both ways out. UndoBytes moves along after a successful
// load, so the next edit is compared with the restored design.
void TfrmRplx2Main::ApplyDesign(const std::string& Bytes) {
    ApplyingUndo = true;
    try {
        LoadDesignBytes(Blocks, Bytes);
        UndoBytes = Bytes;
    } catch (const std::exception& E) {
        // The chain is as it was when the read failed.
        Blocks.Loading = false;
        ShowError(QString::fromStdString(E.what()));
    }
    ApplyingUndo = false;
}

void TfrmRplx2Main::EditUndo() {
    // The chain is held by a run until it ends.
    if (Running || !UndoStack->canUndo()) return;
    UndoStack->undo();
}

void TfrmRplx2Main::EditRedo() {
    if (Running || !UndoStack->canRedo()) return;
    UndoStack->redo();
}

// Call this once the new design is in the chain, because the snapshot becomes the state before the
// next edit. The modified mark is cleared directly: a stack that is already clean sends no
// cleanChanged when it is emptied.
void TfrmRplx2Main::ResetUndo() {
    UndoStack->clear();
    UndoBytes = Snapshot();
    Document->SetModified(false);
}

void TfrmRplx2Main::UpdateUndoActions() {
    if (!actEditUndo) return;
    const bool CanUndo = UndoStack->canUndo(), CanRedo = UndoStack->canRedo();
    // The name given to the edit follows the command, so a change without a name of its own reads
    // "Undo Edit design".
    actEditUndo->setText(CanUndo ? "&Undo " + UndoStack->undoText() : QString("&Undo"));
    actEditRedo->setText(CanRedo ? "&Redo " + UndoStack->redoText() : QString("&Redo"));
    actEditUndo->setEnabled(CanUndo && !Running);
    actEditRedo->setEnabled(CanRedo && !Running);
}

void TfrmRplx2Main::RedrawSchematic() {
    pnlTop->RedrawSchematic();
}

// Compares brightness, so no fixed threshold is needed. The weights add up to 1: a background of
// 32, 32, 32 gives 32 and white text 255, so the window is dark. Equal brightness counts as light.
bool TfrmRplx2Main::IsDark(const QColor& Background, const QColor& Text) {
    auto Luminance = [](const QColor& C) {
        return 0.3 * C.red() + 0.59 * C.green() + 0.11 * C.blue();
    };
    return Luminance(Background) < Luminance(Text);
}

// Calls ApplyDarkToChain itself as well as setting the option, so a chain that lags behind an
// unchanged option, as after a theme change during a run, is brought into line too.
void TfrmRplx2Main::CheckDarkMode() {
    const QPalette P = QApplication::palette();
    DesignerOptions->SetDark(IsDark(P.color(QPalette::Window), P.color(QPalette::WindowText)));
    ApplyDarkToChain();
}

void TfrmRplx2Main::ApplyDarkToChain() {
    // The pictures of a chain being run are not swapped under it; the run's end catches up.
    if (!Running && Blocks.Dark != DesignerOptions->Dark()) Blocks.SetDark(DesignerOptions->Dark());
}

void TfrmRplx2Main::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::PaletteChange ||
        Event->type() == QEvent::ApplicationPaletteChange || Event->type() == QEvent::ThemeChange ||
        Event->type() == QEvent::StyleChange)
        CheckDarkMode();
    QMainWindow::changeEvent(Event);
}

// Returning true takes the empty tip before QMainWindow can clear the status bar with it. Tips
// that have text still go through.
bool TfrmRplx2Main::event(QEvent* Event) {
    // Menus send an empty status tip as the pointer crosses their items; the run's message
    // stays until the next one replaces it.
    if (Event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(Event)->tip().isEmpty())
        return true;
    return QMainWindow::event(Event);
}

bool TfrmRplx2Main::eventFilter(QObject* Watched, QEvent* Event) {
    // Only the user moving the focus to a box clears the highlight; the focus coming back
    // after a context menu or a window switch does not.
    if (Event->type() == QEvent::FocusIn && (Watched == edtSimTime || Watched == edtRepDelay) &&
        IsUserFocus(static_cast<QFocusEvent*>(Event)->reason()) && !Running)
        Blocks.DeselectAll();
    // Dialogs handle F1 themselves, so the window's help stays out while one is modal. Each event
    // must also belong to the focus widget: the application filter sees the same key on its way
    // through other objects, and the page would open more than once.
    if (isActiveWindow() && !QApplication::activeModalWidget()) {
        // F1 is also the Help Contents key; where a control has a page, its page wins.
        if (Event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F1 &&
            static_cast<QKeyEvent*>(Event)->modifiers() == Qt::NoModifier &&
            Watched == QApplication::focusWidget()) {
            QWidget* Under = QApplication::widgetAt(QCursor::pos());
            if (!(Under ? HelpKeywordOf(Under) : QString()).isEmpty() ||
                !HelpKeywordOf(QApplication::focusWidget()).isEmpty()) {
                // Accepting the override tells Qt to deliver F1 as an ordinary key press and not
                // as the Contents shortcut. The KeyPress branch below then opens the page, so the
                // two branches must agree on when a page exists.
                Event->accept();
                return true;
            }
        }
        if (Event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F1 &&
            Watched == QApplication::focusWidget()) {
            QWidget* Under = QApplication::widgetAt(QCursor::pos());
            // The control under the pointer comes first, and the one with the focus is asked when
            // the first has no page.
            QString Keyword = Under ? HelpKeywordOf(Under) : QString();
            if (Keyword.isEmpty()) Keyword = HelpKeywordOf(QApplication::focusWidget());
            ShowHelp(Keyword);
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmRplx2Main::EditBlock(TMenuCommand Command) {
    // The cast fails for an empty selection as well as for one that is no block, and the command
    // is then dropped quietly.
    if (Running || !pnlTop->isEnabled() || !dynamic_cast<TBlock*>(Blocks.Selected)) return;
    Blocks.RunCommand(Command);
}

// ---- Printing and export ----

namespace {
// The printable page less one sixteenth of it on each side.
QRect PageArea(const QPrinter& Printer) {
    // A page of 1600 by 2400 gets margins of 100 at the sides and 150 at top and bottom, leaving
    // 1400 by 2100. The result is in the printer's own pixels, so the margins keep their share at
    // any resolution.
    const QRect Page(0, 0, Printer.width(), Printer.height());
    return Page.adjusted(Page.width() / 16, Page.height() / 16, -Page.width() / 16,
                         -Page.height() / 16);
}
} // namespace

// Made at first use and kept until the window goes. What the setup dialog or a print dialog
// changes therefore holds for later pages, including the landscape that the chart commands set.
QPrinter& TfrmRplx2Main::ThePrinter() {
    if (!Printer) Printer = new QPrinter(QPrinter::HighResolution);
    return *Printer;
}

void TfrmRplx2Main::PaintChartPage(QPrinter& Target) {
    QPainter P;
    // When the printer or its output file cannot be opened, begin returns false and nothing is
    // drawn.
    if (!P.begin(&Target)) return;
    pnlBot->pnlChart->RenderChart(P, PageArea(Target));
    P.end();
}

void TfrmRplx2Main::PaintSchematicPage(QPrinter& Target) {
    QPainter P;
    if (!P.begin(&Target)) return;
    PaintSchematic(P, PageArea(Target), Target.logicalDpiX());
    P.end();
}

// Draws the title and the schematic centred in Area and returns the rectangle the schematic took,
// in the painter's coordinates. It works on the live chain, so the highlight is cleared first to
// keep it off the paper.
QRectF TfrmRplx2Main::PaintSchematic(QPainter& P, const QRect& Area, int Dpi) {
    Blocks.DeselectAll();
    // Paper is light whatever the screen shows.
    const bool WasDark = Blocks.Dark;
    // The shade is changed on the chain itself, so it must be put back on each way out, including
    // the one where drawing throws.
    if (WasDark) Blocks.SetDark(false);
    P.save();
    QFont TitleFont = font();
    // A size in points follows the printer's resolution. The title is drawn before P.scale, so it
    // keeps this size even when a long schematic is shrunk to fit.
    TitleFont.setPointSizeF(12);
    TitleFont.setBold(true);
    P.setFont(TitleFont);
    P.setPen(Qt::black);
    const QString& FileName = Document->FileName;
    const QString Name =
        FileName.isEmpty() ? QString("<new file>") : QFileInfo(FileName).fileName();
    const QString Title =
        Name + "  -  " + QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    const int TitleHeight = P.fontMetrics().height();
    const int Gap = TitleHeight;

    // The strip at the printer's resolution over the screen's 96 dpi, smaller only when it
    // would not fit; title and strip together centred between the margins.
    const double W = std::max(Blocks.TotalWidth(), 1), H = 150;
    double Scale = Dpi / 96.0;
    // Takes the smallest of three factors. At 600 dpi the first is 6.25; with an area 4000 wide
    // and a chain 1000 wide the second is 4, so 4 is used as long as the height allows it, and the
    // strip becomes 4000 by 600. The lower limits of 1 avoid a division by zero for an empty chain
    // and a scale of zero or less on a very low page.
    Scale = std::min({Scale, Area.width() / W, std::max(Area.height() - TitleHeight - Gap, 1) / H});
    const double Height = TitleHeight + Gap + H * Scale;
    const double Top = Area.top() + (Area.height() - Height) / 2;
    const QRectF Strip(Area.left() + (Area.width() - W * Scale) / 2, Top + TitleHeight + Gap,
                       W * Scale, H * Scale);
    P.drawText(QRectF(Area.left(), Top, Area.width(), TitleHeight), Qt::AlignCenter, Title);

    // From here the painter works in the chain's own screen units, with the strip's corner at 0,
    // 0. The clip keeps drawing inside W by H, and the label size of 9 is scaled along with the
    // rest.
    P.translate(Strip.topLeft());
    P.scale(Scale, Scale);
    P.setClipRect(QRectF(0, 0, W, H));
    P.fillRect(QRectF(0, 0, W, H), Qt::white);
    QFont Labels = font();
    Labels.setPixelSize(9);
    P.setFont(Labels);
    TQtCanvas Canvas(P, true);
    try {
        Blocks.DrawAll(Canvas);
    } catch (...) {
        P.restore();
        if (WasDark) Blocks.SetDark(true);
        throw;
    }
    P.restore();
    if (WasDark) Blocks.SetDark(true);
    // The screen is drawn again after the shade is back, since the highlight was cleared and the
    // pictures may have been swapped for the paper.
    RedrawSchematic();
    return Strip;
}

void TfrmRplx2Main::PrintChart() {
    QPrinter& Target = ThePrinter();
    // A chart is wider than high: landscape unless the user turns the page in the dialog.
    Target.setPageOrientation(QPageLayout::Landscape);
    if (!AskPrint(Target)) return;
    PaintChartPage(Target);
}

void TfrmRplx2Main::PrintSchematic() {
    QPrinter& Target = ThePrinter();
    if (!AskPrint(Target)) return;
    PaintSchematicPage(Target);
}

void TfrmRplx2Main::PreviewChart() {
    QPrinter& Target = ThePrinter();
    Target.setPageOrientation(QPageLayout::Landscape);
    RunPreview(Target, [this](QPrinter* Page) { PaintChartPage(*Page); });
}

void TfrmRplx2Main::PreviewSchematic() {
    RunPreview(ThePrinter(), [this](QPrinter* Page) { PaintSchematicPage(*Page); });
}

void TfrmRplx2Main::PrintSetup() {
    // The dialog works on the shared printer, so its settings apply to the next print or preview.
    QPageSetupDialog Dlg(&ThePrinter(), this);
    Dlg.setWindowTitle("Printer Setup");
    Dlg.exec();
}

void TfrmRplx2Main::ExportResults() {
    const QString Name = AskExportFileName();
    if (Name.isEmpty()) return;
    try {
        pnlBot->ExportResults(Name);
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
}

void TfrmRplx2Main::ExportSpice() {
    const QString Name = AskSpiceFileName();
    if (Name.isEmpty()) return;
    // The run the Simulate button would start now.
    const TRunSettings Run = RunSettings();
    const QString& FileName = Document->FileName;
    try {
        SaveSpiceNetlist(Blocks, Run, Name.toStdString(),
                         FileName.isEmpty() ? std::string("(untitled)")
                                            : QFileInfo(FileName).fileName().toStdString());
        // Reached only when SaveSpiceNetlist has not thrown, so the status bar does not announce a
        // file that failed.
        StatusBar1->showMessage("SPICE netlist written to " + Name);
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
}

// ---- Dialogs ----

void TfrmRplx2Main::Wizard1Click() {
    {
        // The inner block destroys the dialog before the settings are read and the help is opened.
        TdlgWizard Dlg(this);
        Dlg.exec();
    }
    // The wizard's answers are taken from the stored options. They are read back and WizardRun is
    // set however the dialog was closed, so cancelling the wizard also counts as having seen it.
    DesignerOptions->SetMainsFrequency(Options->SimulationFrequency());
    DesignerOptions->SetAccuracy(Options->Accuracy());
    Options->SetWizardRun(true);
    ShowHelp(QString("rplx2help/modelling_your_first_power_supply.html"));
}

void TfrmRplx2Main::ShowError(const QString& Text) {
    MessageDlg(this, "Error", Text, TMsgIcon::Error, TMsgButtons::OK, QString());
}

void TfrmRplx2Main::SettingsWriteFailed(const QString& Text) {
    // A settings store that cannot be written fails for one setting after another, and closeEvent
    // alone writes eight, so the message appears once per window. The flag is set before the box
    // opens because the box runs an event loop in which another write could fail.
    if (SettingsErrorShown) return;
    SettingsErrorShown = true;
    ShowError(Text + "\n\nThe program goes on with the settings as they are now; changes are "
                     "not kept after it closes.");
}
