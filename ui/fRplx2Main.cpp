#include "fRplx2Main.h"

#include "cRenderBox.h"
#include "cRunSpinBox.h"
#include "dWizard.h"
#include "fAbout.h"
#include "uCoreBlocks.h"
#include "uDataFolders.h"
#include "uDesignCommand.h"
#include "uDesignFile.h"
#include "uHelp.h"
#include "uInteraction.h"
#include "uMessages.h"
#include "uRegistry.h"
#include "uResultsPanel.h"
#include "uRunResults.h"
#include "uRunSettings.h"
#include "uSpiceExport.h"
#include "uXMLRectList.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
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

// Passes every question to the installed interaction and adds up the time the user spends
// answering, so a run's elapsed time is the simulation's own.
class TTimedInteraction : public TInteraction {
public:
    TTimedInteraction() : Inner(Interaction) { Interaction = this; }
    ~TTimedInteraction() override { Interaction = Inner; }
    TTimedInteraction(const TTimedInteraction&) = delete;
    TTimedInteraction& operator=(const TTimedInteraction&) = delete;
    qint64 WaitedNs = 0;

    TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgIcon Icon,
                            TMsgButtons Buttons, const std::string& HelpKeyword) override {
        return Timed([&] { return Inner->MessageBox(Caption, Text, Icon, Buttons, HelpKeyword); });
    }
    std::optional<TSourceChoice> PickSource() override {
        return Timed([&] { return Inner->PickSource(); });
    }
    std::optional<TFilterChoice> PickFilter() override {
        return Timed([&] { return Inner->PickFilter(); });
    }
    std::optional<TLoadChoice> PickLoad() override {
        return Timed([&] { return Inner->PickLoad(); });
    }
    TModalResult EditTransformer(TValueRef V, TValueRef R) override {
        return Timed([&] { return Inner->EditTransformer(V, R); });
    }
    TModalResult EditRectifier(std::string& Name, TXMLRectEntry*& Entry,
                               const std::string& Type) override {
        return Timed([&] { return Inner->EditRectifier(Name, Entry, Type); });
    }
    TModalResult EditCC(TValueRef I1, TValueRef I2, TValueRef T, TValueRef V4) override {
        return Timed([&] { return Inner->EditCC(I1, I2, T, V4); });
    }
    TModalResult EditResistor(TValueRef R, TValueRef V4) override {
        return Timed([&] { return Inner->EditResistor(R, V4); });
    }
    TModalResult EditCapacitor(TValueRef C, TValueRef R) override {
        return Timed([&] { return Inner->EditCapacitor(C, R); });
    }
    TModalResult EditInductor(TValueRef L, TValueRef R) override {
        return Timed([&] { return Inner->EditInductor(L, R); });
    }
    TMenuCommand Popup(const TPopupMenu& Menu, int X, int Y) override {
        return Timed([&] { return Inner->Popup(Menu, X, Y); });
    }

private:
    template <class F> std::invoke_result_t<F> Timed(F&& Call) {
        QElapsedTimer Clock;
        Clock.start();
        struct TAdd {
            QElapsedTimer& Clock;
            qint64& Total;
            ~TAdd() { Total += Clock.nsecsElapsed(); }
        } Add{Clock, WaitedNs};
        return Call();
    }
    TInteraction* Inner;
};

bool IsUserFocus(Qt::FocusReason Reason) {
    return Reason != Qt::PopupFocusReason && Reason != Qt::ActiveWindowFocusReason;
}

bool IsDesignFileName(const QString& Name) {
    return Name.endsWith(".rpx", Qt::CaseInsensitive);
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

TfrmRplx2Main::TfrmRplx2Main(TBlocks& Chain, QWidget* Parent) : QMainWindow(Parent), Blocks(Chain) {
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
    pnlBot = new TResultsPanel(Blocks, Central);
    pnlBot->setObjectName("pnlBot");
    Layout->addWidget(pnlBot, 1);
    setCentralWidget(Central);

    UndoStack = new QUndoStack(this);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->showMessage("RPLX2 - linear power supply designer and simulator");
    setStatusBar(StatusBar1);
    CreateMenus();
    connect(UndoStack, &QUndoStack::cleanChanged, this,
            [this](bool Clean) { SetModified(!Clean); });
    for (auto Signal : {&QUndoStack::canUndoChanged, &QUndoStack::canRedoChanged})
        connect(UndoStack, Signal, this, [this] { UpdateUndoActions(); });
    for (auto Signal : {&QUndoStack::undoTextChanged, &QUndoStack::redoTextChanged})
        connect(UndoStack, Signal, this, [this] { UpdateUndoActions(); });
    UpdateUndoActions();

    ProcessEvents = [] { QCoreApplication::processEvents(); };
    FolderOpener = [](const QUrl& Url) { QDesktopServices::openUrl(Url); };
    AskOpenFileName = [this] {
        QFileDialog Dlg(this, "Open", FileDialogFolder(), DesignFilter);
        Dlg.setFileMode(QFileDialog::ExistingFile);
        Dlg.setDefaultSuffix("rpx");
        return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
    };
    AskSaveFileName = [this] {
        QFileDialog Dlg(this, "Save as", FileDialogFolder(), DesignFilter);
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
        connect(&Dlg, &QPrintPreviewDialog::paintRequested, &Dlg,
                [Paint](QPrinter* Page) { Paint(Page); });
        Dlg.exec();
    };
    AskExportFileName = [this] {
        QFileDialog Dlg(this, "Export results", FileDialogFolder(), "CSV files (*.csv)");
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setDefaultSuffix("csv");
        return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
    };
    pnlBot->DefaultFolder = [this] { return FileDialogFolder(); };
    AskSpiceFileName = [this] {
        QFileDialog Dlg(this, "Export SPICE netlist", FileDialogFolder(), "SPICE netlists (*.cir)");
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setDefaultSuffix("cir");
        if (!FileName.isEmpty()) Dlg.selectFile(QFileInfo(FileName).completeBaseName() + ".cir");
        return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
    };
    pnlTop->OnBeforePaint = [this] { CheckDarkMode(); };
    pnlBot->OnSplitterMoved = [this](int Width) {
        SetAutoTableWidth(false);
        SetTableWidth(Width);
    };
    pnlBot->OnTableFocus = [this] { Blocks.DeselectAll(); };
    for (QWidget* W : {static_cast<QWidget*>(edtSimTime), static_cast<QWidget*>(edtRepDelay)})
        W->installEventFilter(this);
    qApp->installEventFilter(this);
    TOptions::WriteFailed = [this](const std::string& Message) {
        SettingsWriteFailed(QString::fromStdString(Message));
    };
    setAcceptDrops(true);
}

TfrmRplx2Main::~TfrmRplx2Main() {
    // The stack goes with the window's children and must not reach back into it meanwhile.
    disconnect(UndoStack, nullptr, this, nullptr);
    TOptions::WriteFailed = nullptr;
    qApp->removeEventFilter(this);
    Blocks.OnChange = nullptr;
    Blocks.OnRedraw = nullptr;
    Blocks.OnProgress = nullptr;
    delete Printer;
}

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
    Row->addWidget(btnSimulate);
    Row->addWidget(btnCancel);
    Row->addSpacing(8);
    Row->addWidget(new QLabel("For", pnlMid));
    Row->addWidget(edtSimTime);
    Row->addWidget(new QLabel("ms", pnlMid));
    Row->addWidget(new QLabel("after a reporting delay of", pnlMid));
    Row->addWidget(edtRepDelay);
    Row->addWidget(new QLabel("S", pnlMid));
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
        btnSimulateClick();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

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

void TfrmRplx2Main::CreateMenus() {
    auto Action = [this](QMenu* Menu, const QString& Caption, const char* Name,
                         const QKeySequence& Keys, std::function<void()> Handler) {
        QAction* A = Menu->addAction(Caption);
        A->setObjectName(Name);
        if (!Keys.isEmpty()) A->setShortcut(Keys);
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
    actFileNew =
        Action(mnuFile, "&New", "actFileNew", QKeySequence("Ctrl+N"), [this] { FileNew(); });
    actFileOpen =
        Action(mnuFile, "&Open...", "actFileOpen", QKeySequence("Ctrl+O"), [this] { FileOpen(); });
    actFileSave =
        Action(mnuFile, "&Save", "actFileSave", QKeySequence("Ctrl+S"), [this] { FileSave(); });
    actFileSaveAs = Action(mnuFile, "Save &as...", "actFileSaveAs", {}, [this] { FileSaveAs(); });
    mnuFile->addSeparator();
    QMenu* Print = mnuFile->addMenu("&Print...");
    actFilePrintChart = Action(Print, "&Chart", "actFilePrintChart", {}, [this] { PrintChart(); });
    actFilePrintSchematic =
        Action(Print, "&Schematic", "actFilePrintSchematic", {}, [this] { PrintSchematic(); });
    QMenu* Preview = mnuFile->addMenu("Print pre&view");
    actFilePreviewChart =
        Action(Preview, "&Chart", "actFilePreviewChart", {}, [this] { PreviewChart(); });
    actFilePreviewSchematic = Action(Preview, "&Schematic", "actFilePreviewSchematic", {},
                                     [this] { PreviewSchematic(); });
    actFilePrintSetup = Action(mnuFile, "Print s&etup...", "actFilePrintSetup",
                               QKeySequence("Ctrl+Alt+P"), [this] { PrintSetup(); });
    actFileExportResults = Action(mnuFile, "&Export results...", "actFileExportResults", {},
                                  [this] { ExportResults(); });
    actFileExportResults->setEnabled(false);
    actFileExportSpice = Action(mnuFile, "Export SP&ICE netlist...", "actFileExportSpice", {},
                                [this] { ExportSpice(); });
    mnuFile->addSeparator();
    actFileExit =
        Action(mnuFile, "E&xit", "actFileExit", QKeySequence("Alt+F4"), [this] { close(); });
    N00 = mnuFile->addSeparator();
    N00->setObjectName("N00");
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
        Action(mnuEdit, "&Undo", "actEditUndo", QKeySequence("Ctrl+Z"), [this] { EditUndo(); });
    actEditRedo = Action(mnuEdit, "&Redo", "actEditRedo", QKeySequence("Ctrl+Shift+Z"),
                         [this] { EditRedo(); });
    actEditRedo->setShortcuts({QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")});

    mnuOptions = menuBar()->addMenu("&Options");
    mnuOptions->setObjectName("mnuOptions");
    QMenu* Acc = mnuOptions->addMenu("A&ccuracy");
    auto* AccGroup = new QActionGroup(this);
    auto Radio = [&](QMenu* Menu, QActionGroup* Group, const QString& Caption, const char* Name,
                     std::function<void()> Handler) {
        QAction* A = Action(Menu, Caption, Name, {}, Handler);
        A->setCheckable(true);
        Group->addAction(A);
        return A;
    };
    actOptionsAccuracyLow =
        Radio(Acc, AccGroup, "&Low", "actOptionsAccuracyLow", [this] { SetAccuracy(0); });
    actOptionsAccuracyMed =
        Radio(Acc, AccGroup, "&Med", "actOptionsAccuracyMed", [this] { SetAccuracy(1); });
    actOptionsAccuracyHigh =
        Radio(Acc, AccGroup, "&High", "actOptionsAccuracyHigh", [this] { SetAccuracy(2); });
    actOptionsAllowWarnings = AddToggle(mnuOptions, "Allow &warnings", "actOptionsAllowWarnings",
                                        [this](bool B) { SetAllowWarnings(B); });
    actOptionsAutoSimulate =
        AddToggle(mnuOptions, "&Auto simulate", "actOptionsAutoSimulate", [this](bool B) {
            SetAutoSimulate(B);
            if (AutoSimulate && !pnlBot->ResultsValid()) btnSimulateClick();
        });
    actOptionsAutoTableWidth =
        AddToggle(mnuOptions, "Auto &table width", "actOptionsAutoTableWidth", [this](bool B) {
            SetAutoTableWidth(B);
            pnlBot->AutoSizeTable();
        });
    actOptionsDualAxis = AddToggle(mnuOptions, "&Dual axis", "actOptionsDualAxis",
                                   [this](bool B) { SetDualAxis(B); });
    QMenu* Mains = mnuOptions->addMenu("&Mains frequency");
    auto* MainsGroup = new QActionGroup(this);
    actOptionsMains50 =
        Radio(Mains, MainsGroup, "&50Hz", "actOptionsMains50", [this] { SetMainsFrequency(50); });
    actOptionsMains60 =
        Radio(Mains, MainsGroup, "&60Hz", "actOptionsMains60", [this] { SetMainsFrequency(60); });
    actOptionsMains400 = Radio(Mains, MainsGroup, "&400Hz", "actOptionsMains400",
                               [this] { SetMainsFrequency(400); });
    QMenu* Leak = mnuOptions->addMenu("&Rectifier leak");
    auto* LeakGroup = new QActionGroup(this);
    const char* LeakCaptions[] = {"10k", "100k", "1M", "10M", "100M"};
    for (int i = 0; i < 5; ++i) {
        const QByteArray Name = QByteArray("actOptionsLeak") + LeakCaptions[i];
        actOptionsLeak[i] = Radio(Leak, LeakGroup, LeakCaptions[i], Name.constData(),
                                  [this, i] { SetRectifierLeak(4 + i); });
    }
    actOptionsSoftStart = AddToggle(mnuOptions, "&Soft start", "actOptionsSoftStart",
                                    [this](bool B) { SetSoftStart(B); });

    mnuHelp = menuBar()->addMenu("&Help");
    mnuHelp->setObjectName("mnuHelp");
    actHelpContents =
        Action(mnuHelp, "&Contents", "actHelpContents", {}, [] { ShowHelp(IndexKeyword); });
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
    std::filesystem::create_directories(Folder, Ignored);
    if (FolderOpener) FolderOpener(QUrl::fromLocalFile(Path(Folder)));
}

// ---- Start-up, activation, close ----

void TfrmRplx2Main::FormCreate() {
    Creating = true;
    pnlBot->SeriesColourIndex = 0;
    if (Options->WindowMax()) setWindowState(Qt::WindowMaximized);
    SetMainsFrequency(Options->SimulationFrequency());
    RunStartupFileSteps();
    // When the built-in circuit could not be made its message says why; a missing default
    // design file then adds nothing new.
    const bool Built = MakeDefaultCircuit();
    ReadDesign(Path(DefaultDesignFileName()), !Built);
    edtSimTime->setValue(Options->SimulationTime());
    edtRepDelay->setValue(Options->SimulationSkip());
    SetAccuracy(Options->Accuracy());
    SetAllowWarnings(Options->AllowWarnings());
    SetAutoSimulate(Options->AutoSimulate());
    SetAutoTableWidth(Options->AutoTableWidth());
    SetDualAxis(Options->DualAxis());
    try {
        SetRectifierLeak(Options->RectifierLeak());
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
    SetSoftStart(Options->SoftStart());
    SyncRecentFiles();
    SetTableWidth(Options->TableWidth());
    pnlBot->TableWidth = TableWidth;
    Blocks.OnChange = [this](TBlocks*) { LayoutSchematic(); };
    Blocks.OnRedraw = [this](TBlocks*) { RedrawSchematic(); };
    ResetUndo();
    LayoutSchematic();
    SetFileName(QString());
    InitialFolder = Path(UserExamplesFolder());
    SetModified(false);
    Creating = false;
    pnlBot->SetInitialColumnWidths();
    pnlBot->AutoSizeTable();
    CheckDarkMode();
    if (!Options->WizardRun()) Wizard1Click();
}

void TfrmRplx2Main::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    if (!Activated) FormActivate();
}

void TfrmRplx2Main::FormActivate() {
    Activated = true;
    setWindowState(Qt::WindowNoState);
    // The frame around the client area must fit on the screen too.
    const QRect Frame = frameGeometry(), Client = geometry();
    const QMargins Margins(Client.left() - Frame.left(), Client.top() - Frame.top(),
                           Frame.right() - Client.right(), Frame.bottom() - Client.bottom());
    setGeometry(PlaceOnScreen(QRect(Options->ScreenLeft(), Options->ScreenTop(),
                                    Options->ScreenWidth(), Options->ScreenHeight()),
                              Margins));
    // A stored minimized state comes back as normal.
    if (Options->ScreenState() == 2) setWindowState(Qt::WindowMaximized);
}

QRect TfrmRplx2Main::PlaceOnScreen(const QRect& Client, const QMargins& Margins) {
    const QList<QScreen*> Screens = QGuiApplication::screens();
    if (Screens.isEmpty()) return Client;
    const QRect Wanted = Client.marginsAdded(Margins);
    for (const QScreen* S : Screens)
        if (S->availableGeometry().contains(Wanted)) return Client;
    // The screen that shows most of it, else the primary one.
    const QScreen* Best = QGuiApplication::primaryScreen();
    qint64 BestArea = 0;
    for (const QScreen* S : Screens) {
        const QRect Common = S->availableGeometry().intersected(Wanted);
        const qint64 Area = qint64(Common.width()) * Common.height();
        if (!Common.isEmpty() && Area > BestArea) Best = S, BestArea = Area;
    }
    if (!Best) Best = Screens.front();
    const QRect A = Best->availableGeometry();
    const int W = std::clamp(Wanted.width(), 1, A.width());
    const int H = std::clamp(Wanted.height(), 1, A.height());
    const int X = std::clamp(Wanted.left(), A.left(), A.left() + A.width() - W);
    const int Y = std::clamp(Wanted.top(), A.top(), A.top() + A.height() - H);
    return QRect(X, Y, W, H).marginsRemoved(Margins);
}

void TfrmRplx2Main::closeEvent(QCloseEvent* Event) {
    // Cancel in the save question keeps the window and the work.
    if (!CheckSave()) {
        Event->ignore();
        return;
    }
    // A run in progress stops at its next progress call; the process then exits.
    if (Running) btnCancelClick();
    Closing = true;
    pnlBot->Closing = true;
    const int State = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    Options->SetScreenState(State);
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

// The built-in circuit needs a solid-state rectifier in the library; without one the user is
// told why the design area is empty, and start-up goes on.
bool TfrmRplx2Main::MakeDefaultCircuit() {
    try {
        Blocks.MakeDefault();
        return true;
    } catch (const std::exception& E) {
        Blocks.Loading = false;
        Blocks.Clear();
        ShowError(QString::fromStdString(E.what()));
        return false;
    }
}

// ---- Options ----

void TfrmRplx2Main::SetAccuracy(int A) {
    Accuracy = A;
    actOptionsAccuracyLow->setChecked(A == 0);
    actOptionsAccuracyMed->setChecked(A == 1);
    actOptionsAccuracyHigh->setChecked(A == 2);
    Options->SetAccuracy(A);
    InvalidateResults();
}

void TfrmRplx2Main::SetAllowWarnings(bool B) {
    AllowWarnings = B;
    actOptionsAllowWarnings->setChecked(B);
    Options->SetAllowWarnings(B);
}

void TfrmRplx2Main::SetAutoSimulate(bool B) {
    AutoSimulate = B;
    actOptionsAutoSimulate->setChecked(B);
    Options->SetAutoSimulate(B);
}

void TfrmRplx2Main::SetAutoTableWidth(bool B) {
    AutoTableWidth = B;
    pnlBot->AutoTableWidth = B;
    actOptionsAutoTableWidth->setChecked(B);
    Options->SetAutoTableWidth(B);
}

void TfrmRplx2Main::SetDualAxis(bool B) {
    DualAxis = B;
    actOptionsDualAxis->setChecked(B);
    Options->SetDualAxis(B);
    pnlBot->ApplyDualAxis(B);
}

void TfrmRplx2Main::SetMainsFrequency(int F) {
    SimulationFrequency = F;
    actOptionsMains50->setChecked(F == 50);
    actOptionsMains60->setChecked(F == 60);
    actOptionsMains400->setChecked(F == 400);
    Options->SetSimulationFrequency(F);
    InvalidateResults();
}

void TfrmRplx2Main::SetRectifierLeak(int N) {
    RectifierLeak = N;
    for (int i = 0; i < 5; ++i)
        actOptionsLeak[i]->setChecked(N == 4 + i);
    if (N < 4 || N > 8) {
        SetRectifierLeak(7);
        throw std::runtime_error("Illegal value in SetRectifierLeak()");
    }
    Options->SetRectifierLeak(N);
    InvalidateResults();
}

void TfrmRplx2Main::SetSoftStart(bool B) {
    SoftStart = B;
    actOptionsSoftStart->setChecked(B);
    Options->SetSoftStart(B);
    InvalidateResults();
}

void TfrmRplx2Main::SetTableWidth(int W) {
    TableWidth = W;
    pnlBot->TableWidth = W;
    Options->SetTableWidth(W);
}

void TfrmRplx2Main::InvalidateResults() {
    pnlBot->InvalidateResults();
    actFileExportResults->setEnabled(false);
    // Runs once the edit or option change that made results stale has finished.
    if (AutoSimulate && !Creating && !Closing)
        QTimer::singleShot(0, this, [this] {
            if (AutoSimulate && !Closing && !Running && !pnlBot->ResultsValid()) btnSimulateClick();
        });
}

// ---- Simulation ----

TRunSettings TfrmRplx2Main::RunSettings() const {
    TRunOptions Run;
    Run.Accuracy = Accuracy;
    Run.MainsFrequency = SimulationFrequency;
    Run.RunLengthMs = udSimTime->value();
    Run.ReportDelay = udRepDelay->value();
    Run.RectifierLeak = RectifierLeak;
    Run.SoftStart = SoftStart;
    Run.AllowWarnings = AllowWarnings;
    return RunSettingsFor(Run);
}

void TfrmRplx2Main::SetRunning(bool Running) {
    this->Running = Running;
    btnCancel->setVisible(Running);
    btnCancel->setEnabled(Running);
    btnSimulate->setVisible(!Running);
    pnlTop->setEnabled(!Running);
    mnuFile->setEnabled(!Running);
    mnuEdit->setEnabled(!Running);
    mnuOptions->setEnabled(!Running);
    UpdateUndoActions();
    if (Running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmRplx2Main::btnSimulateClick() {
    if (Running) return;
    if (const TElement* Missing = Blocks.MissingRectifier()) {
        MessageDlg(this, "Error", QString::fromStdString(MissingRectifierText(Missing->RectName)),
                   TMsgIcon::Error, TMsgButtons::OKHelp, "rplx2help/adding_rectifiers.html");
        return;
    }
    CancelRequested = false;
    SetRunning(true);
    const QStringList Ticked = pnlBot->TickedCaptions();
    Blocks.OnProgress = [this](double T, double S, double P) {
        return SimulationProgress(T, S, P);
    };
    const TRunSettings Settings = RunSettings();
    try {
        QElapsedTimer Clock;
        qint64 Waited = 0;
        Clock.start();
        {
            TTimedInteraction Timed;
            Blocks.Simulate(Settings);
            Waited = Timed.WaitedNs;
        }
        const double Seconds = std::max<qint64>(Clock.nsecsElapsed() - Waited, 0) / 1e9;
        if (CancelRequested)
            StatusBar1->showMessage("Simulation cancelled");
        else
            StatusBar1->showMessage(QString("Simulation complete, elapsed time %1 seconds")
                                        .arg(QLocale().toString(Seconds, 'f', 2)));
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", "Error occurred " + QString::fromStdString(E.what()),
                   TMsgIcon::Warning, TMsgButtons::OKHelp, IndexKeyword);
    }
    try {
        pnlBot->RebuildResults(Ticked);
        actFileExportResults->setEnabled(true);
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
    SetRunning(false);
}

bool TfrmRplx2Main::SimulationProgress(double Time, double Step, double Percent) {
    StatusBar1->showMessage(QString::fromStdString(RunProgressText(Time, Step, Percent))
                                .replace('.', QLocale().decimalPoint()));
    if (ProcessEvents) ProcessEvents();
    return CancelRequested;
}

void TfrmRplx2Main::btnCancelClick() {
    CancelRequested = true;
    btnCancel->setEnabled(false);
}

// ---- Caption and files ----

void TfrmRplx2Main::UpdateCaption() {
    QString Caption =
        FileName.isEmpty() ? QString("RPLX2  <new file>") : "RPLX2  [" + FileName + " ]";
    if (Modified) Caption += " *";
    if (windowTitle() != Caption) setWindowTitle(Caption);
}

void TfrmRplx2Main::SetFileName(const QString& Name) {
    FileName = Name;
    UpdateCaption();
    actFileSave->setEnabled(!Name.isEmpty());
    pnlBot->SetChartTitle(Name);
}

void TfrmRplx2Main::SetModified(bool Flag) {
    Modified = Flag;
    UpdateCaption();
}

bool TfrmRplx2Main::CheckSave() {
    if (!Modified) return true;
    switch (MessageDlg(this, "Confirm", "This file has not been saved, do you want to save it?",
                       TMsgIcon::Confirmation, TMsgButtons::YesNoCancelHelp, IndexKeyword)) {
    case TModalResult::Yes:
        FileSave();
        // A save that failed or was cancelled keeps the command from discarding the work.
        return !Modified;
    case TModalResult::Cancel:
        return false;
    default:
        return true;
    }
}

bool TfrmRplx2Main::ReadDesign(const QString& Name, bool Quiet) {
    DesignLoading = true;
    try {
        LoadDesignFile(Blocks, Name.toStdString());
    } catch (const std::exception& E) {
        // The reader changes the chain only after the whole file was read, so the design
        // stays as it was.
        DesignLoading = false;
        Blocks.Loading = false;
        QString Text = QString::fromStdString(E.what());
        if (!Text.startsWith("Unable to open ")) Text = "Unable to open " + Name + ": " + Text;
        if (!Quiet)
            MessageDlg(this, "Error", Text, TMsgIcon::Error, TMsgButtons::OKHelp, IndexKeyword);
        return false;
    }
    DesignLoading = false;
    ResetUndo();
    InvalidateResults();
    return true;
}

bool TfrmRplx2Main::LoadDesign() {
    if (ReadDesign(FileName)) return true;
    // Whatever the window shows now is not that file's content.
    SetFileName(QString());
    return false;
}

bool TfrmRplx2Main::SaveDesign() {
    return SaveDesign(FileName);
}

bool TfrmRplx2Main::SaveDesign(const QString& Name) {
    try {
        SaveDesignFile(Blocks, Name.toStdString());
    } catch (const std::exception& E) {
        // The old file is intact and the design stays marked as unsaved.
        ShowError(QString::fromStdString(E.what()));
        return false;
    }
    UndoStack->setClean();
    SetModified(false);
    return true;
}

void TfrmRplx2Main::FileNew() {
    if (!CheckSave()) return;
    // An unreadable default design is reported; the new design is then the built-in one.
    if (!ReadDesign(Path(DefaultDesignFileName()))) {
        // Building the built-in circuit is no edit either.
        DesignLoading = true;
        const bool Built = MakeDefaultCircuit();
        DesignLoading = false;
        ResetUndo();
        if (Built) InvalidateResults();
    }
    SetFileName(QString());
    SetModified(false);
}

void TfrmRplx2Main::FileOpen() {
    if (!CheckSave()) return;
    const QString Name = AskOpenFileName();
    if (Name.isEmpty()) return;
    OpenDesign(Name);
}

bool TfrmRplx2Main::OpenDesign(const QString& Name) {
    const bool Read = ReadDesign(Name);
    if (Read) {
        SetFileName(Name);
        SetModified(false);
    }
    Options->AddRecentFile(Name);
    SyncRecentFiles();
    return Read;
}

void TfrmRplx2Main::OpenGivenFiles(const QStringList& Names, bool Dropped) {
    // As with File Open, nothing replaces the design while a run holds it.
    if (Running) return;
    try {
        QStringList Candidates;
        for (const QString& Name : Names)
            if (!Dropped || IsDesignFileName(Name)) Candidates << Name;
        if (Candidates.isEmpty()) {
            if (!Names.isEmpty())
                MessageDlg(this, "Error",
                           "Only design files (*.rpx) can be opened; not opened: " +
                               Names.join(", "),
                           TMsgIcon::Error, TMsgButtons::OK, QString());
            return;
        }
        // The recent list and the caption keep full paths, whatever folder the name was given in.
        const QFileInfo File(Candidates.first());
        const QString Name = File.absoluteFilePath();
        QStringList Others = Names;
        Others.removeOne(Candidates.first());
        if (!Others.isEmpty())
            MessageDlg(this, "Warning",
                       "One design is open at a time. Opening " + Name +
                           "; not opened: " + Others.join(", "),
                       TMsgIcon::Warning, TMsgButtons::OK, QString());
        if (!File.exists() || File.isDir()) {
            MessageDlg(this, "Error",
                       "Unable to open " + Name +
                           (File.isDir() ? ": it is a folder" : ": the file does not exist"),
                       TMsgIcon::Error, TMsgButtons::OKHelp, IndexKeyword);
            return;
        }
        if (!CheckSave()) return;
        OpenDesign(Name);
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
}

void TfrmRplx2Main::dragEnterEvent(QDragEnterEvent* Event) {
    // Files are taken as Open takes them: not while a run holds the design.
    if (!Running && !DroppedFiles(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TfrmRplx2Main::dropEvent(QDropEvent* Event) {
    const QStringList Files = DroppedFiles(Event->mimeData());
    if (Running || Files.isEmpty()) return;
    Event->acceptProposedAction();
    // The drag source waits until the drop returns, so the questions and the open come after.
    QMetaObject::invokeMethod(
        this, [this, Files] { OpenGivenFiles(Files, true); }, Qt::QueuedConnection);
}

void TfrmRplx2Main::FileSave() {
    if (FileName.isEmpty())
        FileSaveAs();
    else
        SaveDesign();
}

void TfrmRplx2Main::FileSaveAs() {
    const QString Name = AskSaveFileName();
    if (Name.isEmpty()) return;
    // The design takes the new name only once it is stored under it.
    if (SaveDesign(Name)) SetFileName(Name);
}

QString TfrmRplx2Main::FileDialogFolder() const {
    // Files of a design belong beside it; an untitled design starts in the examples folder.
    if (!FileName.isEmpty()) {
        const QFileInfo Info(FileName);
        if (Info.absoluteDir().exists()) return Info.absolutePath();
    }
    return InitialFolder;
}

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
    if (!CheckSave()) return;
    const QString Name = Item->text().mid(4).replace("&&", "&");
    OpenDesign(Name);
}

// ---- Schematic ----

void TfrmRplx2Main::LayoutSchematic() {
    pnlTop->Layout();
    // A design being read is no edit; the reader resets the history afterwards.
    if (DesignLoading) return;
    // An undo or redo changed the design as any edit does; a dialog confirmed without a
    // change changed nothing.
    if (!ApplyingUndo && !RecordEdit()) return;
    InvalidateResults();
}

// ---- Undo and redo ----

bool TfrmRplx2Main::RecordEdit() {
    const std::string Name = std::exchange(Blocks.EditName, std::string());
    std::string Now = SaveDesignBytes(Blocks);
    if (Now == UndoBytes) return false;
    UndoStack->push(new TDesignCommand(
        Name.empty() ? QString("Edit design") : QString::fromStdString(Name), UndoBytes, Now,
        [this](const std::string& Bytes) { ApplyDesign(Bytes); }));
    UndoBytes = std::move(Now);
    return true;
}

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

void TfrmRplx2Main::ResetUndo() {
    Blocks.EditName.clear();
    UndoStack->clear();
    UndoBytes = SaveDesignBytes(Blocks);
    SetModified(false);
}

void TfrmRplx2Main::UpdateUndoActions() {
    if (!actEditUndo) return;
    const bool CanUndo = UndoStack->canUndo(), CanRedo = UndoStack->canRedo();
    actEditUndo->setText(CanUndo ? "&Undo " + UndoStack->undoText() : QString("&Undo"));
    actEditRedo->setText(CanRedo ? "&Redo " + UndoStack->redoText() : QString("&Redo"));
    actEditUndo->setEnabled(CanUndo && !Running);
    actEditRedo->setEnabled(CanRedo && !Running);
}

void TfrmRplx2Main::RedrawSchematic() {
    pnlTop->RedrawSchematic();
}

bool TfrmRplx2Main::IsDark(const QColor& Background, const QColor& Text) {
    auto Luminance = [](const QColor& C) {
        return 0.3 * C.red() + 0.59 * C.green() + 0.11 * C.blue();
    };
    return Luminance(Background) < Luminance(Text);
}

void TfrmRplx2Main::CheckDarkMode() {
    const QPalette P = QApplication::palette();
    Blocks.SetDark(IsDark(P.color(QPalette::Window), P.color(QPalette::WindowText)));
}

void TfrmRplx2Main::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::PaletteChange ||
        Event->type() == QEvent::ApplicationPaletteChange || Event->type() == QEvent::ThemeChange ||
        Event->type() == QEvent::StyleChange)
        CheckDarkMode();
    QMainWindow::changeEvent(Event);
}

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
        IsUserFocus(static_cast<QFocusEvent*>(Event)->reason()))
        Blocks.DeselectAll();
    if (isActiveWindow() && !QApplication::activeModalWidget()) {
        if (Event->type() == QEvent::KeyRelease) {
            auto* K = static_cast<QKeyEvent*>(Event);
            if (!K->isAutoRepeat() && Watched == QApplication::focusWidget()) FormKeyUp(K->key());
        } else if (Event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F1 &&
                   Watched == QApplication::focusWidget()) {
            QWidget* Under = QApplication::widgetAt(QCursor::pos());
            QString Keyword = Under ? HelpKeywordOf(Under) : QString();
            if (Keyword.isEmpty()) Keyword = HelpKeywordOf(QApplication::focusWidget());
            ShowHelp(Keyword);
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmRplx2Main::FormKeyUp(int Key) {
    if (!pnlTop->isEnabled() || !dynamic_cast<TBlock*>(Blocks.Selected)) return;
    try {
        if (Key == Qt::Key_Insert)
            Blocks.PerformInsert();
        else if (Key == Qt::Key_Delete)
            Blocks.PerformDelete();
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
}

// ---- Printing and export ----

namespace {
// The printable page less one sixteenth of it on each side.
QRect PageArea(const QPrinter& Printer) {
    const QRect Page(0, 0, Printer.width(), Printer.height());
    return Page.adjusted(Page.width() / 16, Page.height() / 16, -Page.width() / 16,
                         -Page.height() / 16);
}
} // namespace

QPrinter& TfrmRplx2Main::ThePrinter() {
    if (!Printer) Printer = new QPrinter(QPrinter::HighResolution);
    return *Printer;
}

void TfrmRplx2Main::PaintChartPage(QPrinter& Target) {
    QPainter P;
    if (!P.begin(&Target)) return;
    pnlBot->RenderChart(P, PageArea(Target));
    P.end();
}

void TfrmRplx2Main::PaintSchematicPage(QPrinter& Target) {
    QPainter P;
    if (!P.begin(&Target)) return;
    PaintSchematic(P, PageArea(Target), Target.logicalDpiX());
    P.end();
}

QRectF TfrmRplx2Main::PaintSchematic(QPainter& P, const QRect& Area, int Dpi) {
    Blocks.DeselectAll();
    // Paper is light whatever the screen shows.
    const bool WasDark = Blocks.Dark;
    if (WasDark) Blocks.SetDark(false);
    P.save();
    QFont TitleFont = font();
    TitleFont.setPointSizeF(12);
    TitleFont.setBold(true);
    P.setFont(TitleFont);
    P.setPen(Qt::black);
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
    Scale = std::min({Scale, Area.width() / W, std::max(Area.height() - TitleHeight - Gap, 1) / H});
    const double Height = TitleHeight + Gap + H * Scale;
    const double Top = Area.top() + (Area.height() - Height) / 2;
    const QRectF Strip(Area.left() + (Area.width() - W * Scale) / 2, Top + TitleHeight + Gap,
                       W * Scale, H * Scale);
    P.drawText(QRectF(Area.left(), Top, Area.width(), TitleHeight), Qt::AlignCenter, Title);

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
    try {
        SaveSpiceNetlist(Blocks, Run, Name.toStdString(),
                         FileName.isEmpty() ? std::string("(untitled)")
                                            : QFileInfo(FileName).fileName().toStdString());
        StatusBar1->showMessage("SPICE netlist written to " + Name);
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
}

// ---- Dialogs ----

void TfrmRplx2Main::Wizard1Click() {
    {
        TdlgWizard Dlg(this);
        Dlg.exec();
    }
    SetMainsFrequency(Options->SimulationFrequency());
    SetAccuracy(Options->Accuracy());
    Options->SetWizardRun(true);
    ShowHelp(QString("rplx2help/modelling_your_first_power_supply.html"));
}

void TfrmRplx2Main::ShowError(const QString& Text) {
    MessageDlg(this, "Error", Text, TMsgIcon::Error, TMsgButtons::OK, QString());
}

void TfrmRplx2Main::SettingsWriteFailed(const QString& Text) {
    if (SettingsErrorShown) return;
    SettingsErrorShown = true;
    ShowError(Text + "\n\nThe program goes on with the settings as they are now; changes are "
                     "not kept after it closes.");
}
