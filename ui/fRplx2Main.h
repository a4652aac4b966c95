// The main window: schematic, simulation toolbar, results, menus, options and file commands.
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QStringList>

#include "uRunSettings.h"

#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QUndoStack;
class QStatusBar;
class TBlocks;
struct TChainEdit;
class TDesignerOptions;
class TDocument;
class TResultsPanel;
class TRunController;
class TSchematicPanel;
enum class TMenuCommand;

class TfrmRplx2Main : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmRplx2Main(TBlocks& Chain, QWidget* Parent = nullptr);
    ~TfrmRplx2Main() override;

    // Window state.
    bool Creating = false;
    bool Closing = false;
    bool Activated = false;
    // A run holds the chain: edits, file commands and options wait until it ends.
    bool Running = false;

    // The parts the window is made of: every option held once, the design as a document and
    // the run on its worker thread.
    TDesignerOptions* DesignerOptions = nullptr;
    std::unique_ptr<TDocument> Document;
    TRunController* Runner = nullptr;

    // Controls.
    TSchematicPanel* pnlTop = nullptr;
    QFrame* pnlMid = nullptr;
    TResultsPanel* pnlBot = nullptr;
    QPushButton* btnSimulate = nullptr;
    QPushButton* btnCancel = nullptr;
    QSpinBox* edtSimTime = nullptr; // the edit and its spinner are one control here
    QSpinBox*& udSimTime = edtSimTime;
    QSpinBox* edtRepDelay = nullptr;
    QSpinBox*& udRepDelay = edtRepDelay;
    // Until settled: the run finds the reporting delay itself, and the delay box rests.
    class QCheckBox* chkUntilSettled = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    // Beside the progress text once a run has taken ProgressBarDelayMs; hidden at its end.
    class QProgressBar* RunProgress = nullptr;
    static constexpr int ProgressBarDelayMs = 1000;
    QMenu *mnuFile = nullptr, *mnuEdit = nullptr, *mnuOptions = nullptr, *mnuHelp = nullptr;
    QMenu* mnuAnalysis = nullptr;
    QAction* actAnalysisSweep = nullptr;
    QAction* actAnalysisTolerances = nullptr;
    QAction* actAnalysisFindValue = nullptr;
    QAction *actFileNew, *actFileOpen, *actFileSave, *actFileSaveAs, *actFilePrintChart,
        *actFilePrintSchematic, *actFilePreviewChart, *actFilePreviewSchematic, *actFilePrintSetup,
        *actFileExportResults, *actFileExit;
    QAction *actEditUndo = nullptr, *actEditRedo = nullptr;
    // Copies the results table (as text) or the chart (as an image), whichever has the focus;
    // enabled only then.
    QAction* actEditCopy = nullptr;
    void EditCopy();
    void SyncEditCopy();
    QAction *actEditInsert = nullptr, *actEditDelete = nullptr;
    QAction *actOptionsAccuracyLow, *actOptionsAccuracyMed, *actOptionsAccuracyHigh;
    QAction *actOptionsAllowWarnings, *actOptionsAutoSimulate, *actOptionsAutoTableWidth,
        *actOptionsDualAxis, *actOptionsSoftStart;
    QAction *actOptionsMains50, *actOptionsMains60, *actOptionsMains400;
    QAction* actOptionsLeak[5];
    QAction *actHelpContents, *actHelpAbout, *actHelpSystemInfo, *actHelpChangeLog,
        *actHelpRectifierFolder;
    QAction* N00 = nullptr;
    QAction* actFileExportSpice = nullptr;

    // Start-up, as the window is created; returns after the wizard when it runs.
    void FormCreate();

    // The run the Simulate button starts with the options as they are now.
    TRunSettings RunSettings() const;
    TRunOptions RunOptions() const;

    // The sweep dialog on a copy of the design, Target ("C1") preselected; its runs' chosen
    // trace is drawn over the chart. Refused while a run holds the design.
    void OpenSweep(const QString& Target = {});
    // The tolerances and find-value dialogs on a copy of the design, refused as the sweep is.
    void OpenTolerances();
    void OpenFindValue();
    void InvalidateResults();

    // Simulation.
    void btnSimulateClick();
    void btnCancelClick();
    // The progress text of a run, as the status bar shows it.
    static QString ProgressText(double Time, double Step, double Percent);
    // "; settled after 4.82 s" after a run until settled, for the status line; else empty.
    QString SettledNote() const;

    // Files and caption: the document does the work; the window shows its name and mark.
    void UpdateCaption();
    void SyncRecentFiles();
    void N01Click(QObject* Sender);
    // The file dialogs; tests replace them. An empty result is a cancel.
    std::function<QString()> AskOpenFileName;
    std::function<QString()> AskSaveFileName;
    std::function<QString()> AskExportFileName;
    std::function<QString()> AskSpiceFileName;
    // The print dialog; false is a cancel. Tests point the printer at a PDF file instead.
    std::function<bool(class QPrinter&)> AskPrint;

    // Undo and redo. Every design edit is one command holding the design-file bytes before
    // and after it; the stack's clean state is the Modified flag.
    QUndoStack* UndoStack = nullptr;
    void EditUndo();
    void EditRedo();
    // Forgets the history: the design as it is now is the saved state.
    void ResetUndo();

    // Schematic hooks bound to the chain.
    void LayoutSchematic();
    // The chain's one notification of a change: an accepted edit is recorded in the history
    // as it is made, then the schematic is laid out and the results go stale.
    void ChainChanged(const TChainEdit* Edit);
    // How often the design has been turned into bytes for the history.
    int DesignSnapshots() const { return Snapshots; }
    void RedrawSchematic();
    // Follows the palette into the dark-mode option and, unless a run holds it, the chain.
    void CheckDarkMode();
    static bool IsDark(const QColor& Background, const QColor& Text);

    // Printing.
    void PrintChart();
    void PrintSchematic();
    void PreviewChart();
    void PreviewSchematic();
    // The schematic as printed: the design's name and date over the strip drawn as vectors at
    // Dpi / 96, both centred in Area; gives where the strip went.
    QRectF PaintSchematic(class QPainter& Painter, const QRect& Area, int Dpi);
    // The print preview dialog; Paint draws the pages. Tests replace it.
    std::function<void(class QPrinter&, std::function<void(class QPrinter*)>)> RunPreview;
    void PrintSetup();
    void ExportResults();
    // The design and the present run settings as a netlist for ngspice.
    void ExportSpice();

    void Wizard1Click();
    // Help > Open rectifier folder: the user's rectifier folder in the file manager.
    void OpenRectifierFolder();
    // Opens a folder outside the program; tests record it instead.
    std::function<void(const class QUrl&)> FolderOpener;
    void ShowError(const QString& Text);
    // A settings write that failed: shown the first time, then the window goes on with the
    // values in memory.
    void SettingsWriteFailed(const QString& Text);
    bool SettingsErrorShown = false;
    // Moves and shrinks a client area so that it and its frame lie wholly on an available
    // screen; a placement already on one is kept.
    static QRect PlaceOnScreen(const QRect& Client, const QMargins& Margins = {});

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    bool event(QEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    class TDocumentSide;
    std::unique_ptr<TDocumentSide> DocumentSide;
    void CreateMenus();
    void BindOptions();
    void RunFinished(bool Cancelled, double Seconds, const QString& Error);
    // The chain follows the dark-mode option once no run holds it.
    void ApplyDarkToChain();
    void CreateToolbar(class QVBoxLayout* Layout);
    void FormActivate();
    // Insert or Delete on the highlighted block (Edit menu, keys in the schematic).
    void EditBlock(TMenuCommand Command);
    class QTimer* RunProgressDelay = nullptr;
    class QPrinter& ThePrinter();
    void PaintChartPage(class QPrinter& Target);
    void PaintSchematicPage(class QPrinter& Target);
    // Pushes an edit named Name; false when the design did not change.
    bool RecordEdit(const std::string& Name);
    std::string Snapshot();
    int Snapshots = 0;
    void ApplyDesign(const std::string& Bytes);
    void UpdateUndoActions();
    // The design-file bytes of the state the top of the undo stack describes.
    std::string UndoBytes;
    bool ApplyingUndo = false;
    void SetRunning(bool Running);
    QAction* AddToggle(QMenu* Menu, const QString& Caption, const char* Name,
                       std::function<void(bool)> Handler);
    TBlocks& Blocks;
    bool StateAtCloseMaximized = false;
    class QPrinter* Printer = nullptr;
};
