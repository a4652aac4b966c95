// The main window: schematic, simulation toolbar, results, menus, options and file commands.
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QStringList>

#include "uRunSettings.h"

#include <functional>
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
class TResultsPanel;
class TSchematicPanel;

class TfrmRplx2Main : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmRplx2Main(TBlocks& Chain, QWidget* Parent = nullptr);
    ~TfrmRplx2Main() override;

    // Window state.
    QString FileName;
    bool Modified = false;
    bool CancelRequested = false;
    bool Creating = false;
    bool Closing = false;
    bool Activated = false;
    bool DesignLoading = false;
    bool Running = false;
    int Accuracy = 1;
    bool AllowWarnings = true;
    bool AutoSimulate = false;
    bool AutoTableWidth = false;
    bool DualAxis = true;
    int SimulationFrequency = 60;
    int RectifierLeak = 6;
    bool SoftStart = false;
    int TableWidth = 100;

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
    QStatusBar* StatusBar1 = nullptr;
    QMenu *mnuFile = nullptr, *mnuEdit = nullptr, *mnuOptions = nullptr, *mnuHelp = nullptr;
    QAction *actFileNew, *actFileOpen, *actFileSave, *actFileSaveAs, *actFilePrintChart,
        *actFilePrintSchematic, *actFilePreviewChart, *actFilePreviewSchematic, *actFilePrintSetup,
        *actFileExportResults, *actFileExit;
    QAction *actEditUndo = nullptr, *actEditRedo = nullptr;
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

    // Options.
    void SetAccuracy(int A);
    void SetAllowWarnings(bool B);
    void SetAutoSimulate(bool B);
    void SetAutoTableWidth(bool B);
    void SetDualAxis(bool B);
    void SetMainsFrequency(int F);
    void SetRectifierLeak(int N);
    void SetSoftStart(bool B);
    // The run the Simulate button starts with the options as they are now.
    TRunSettings RunSettings() const;
    void SetTableWidth(int W);
    void InvalidateResults();

    // Simulation.
    void btnSimulateClick();
    void btnCancelClick();
    bool SimulationProgress(double Time, double Step, double Percent);
    // Pending events are processed through this during a run; tests replace it.
    std::function<void()> ProcessEvents;

    // Files and caption.
    void UpdateCaption();
    void SetFileName(const QString& Name);
    void SetModified(bool Flag);
    // Asks whether to save an unsaved design; false when the user cancels or the save did not
    // happen, and the command that asked must then stop.
    bool CheckSave();
    // Reads FileName into the chain. A file that cannot be read is reported and leaves the
    // design as it was, and the window untitled, so a save never writes over it.
    bool LoadDesign();
    // Reads a design file into the chain; on failure the reader's message is shown (unless
    // Quiet) and nothing changes.
    bool ReadDesign(const QString& Path, bool Quiet = false);
    bool SaveDesign();
    bool SaveDesign(const QString& Path);
    void FileNew();
    void FileOpen();
    void FileSave();
    void FileSaveAs();
    // The one way a design file becomes the current design (Open, recent files, the command
    // line, a drop). The caller asks CheckSave first where there may be unsaved work. On
    // failure the window keeps the design and the name it had.
    bool OpenDesign(const QString& Path);
    void OpenFile(const QString& Name) { OpenDesign(Name); }
    // Opens a design handed over from outside (the command line, a drop) as Open does: the
    // "save?" question, then the file. One design at a time: the others named are reported and
    // left alone. Dropped files must be design files (*.rpx).
    void OpenGivenFiles(const QStringList& Names, bool Dropped);
    void SyncRecentFiles();
    void N01Click(QObject* Sender);
    // The file dialogs; tests replace them. An empty result is a cancel.
    std::function<QString()> AskOpenFileName;
    std::function<QString()> AskSaveFileName;
    std::function<QString()> AskExportFileName;
    std::function<QString()> AskSpiceFileName;
    // The print dialog; false is a cancel. Tests point the printer at a PDF file instead.
    std::function<bool(class QPrinter&)> AskPrint;
    QString InitialFolder;
    // Where every file dialog starts: the current design's folder, else InitialFolder.
    QString FileDialogFolder() const;

    // Undo and redo. Every design edit is one command holding the design-file bytes before
    // and after it; the stack's clean state is the Modified flag.
    QUndoStack* UndoStack = nullptr;
    void EditUndo();
    void EditRedo();
    // Forgets the history: the design as it is now is the saved state.
    void ResetUndo();

    // Schematic hooks bound to the chain.
    void LayoutSchematic();
    void RedrawSchematic();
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
    void CreateMenus();
    bool MakeDefaultCircuit();
    void CreateToolbar(class QVBoxLayout* Layout);
    void FormActivate();
    void FormKeyUp(int Key);
    class QPrinter& ThePrinter();
    void PaintChartPage(class QPrinter& Target);
    void PaintSchematicPage(class QPrinter& Target);
    void RefreshCheckMarks();
    // Pushes the edit the chain just reported; false when the design did not change.
    bool RecordEdit();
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
