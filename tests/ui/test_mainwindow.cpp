/*
 * Drives the program's main window through whole user actions and checks what the user, the option
 * store and the engine would see. Each test calls Start() to build Window over the shared Blocks
 * chain, changes options, blocks or files, and reads back titles, status text, table rows and
 * LastRun(). Dialogs are met in three ways: Ask... hooks are replaced with lambdas, message boxes
 * are collected by TBoxAnswerer, and real modal dialogs are handled by OnNextModal, which must be
 * armed before the call that blocks. Palette and program folder are process-wide, so a test that
 * changes them puts them back. Pictures are saved only when RPLX2_SHOTS names a folder.
 */
#include "Fakes.h"
#include "UiSupport.h"
#include "WindowFixture.h"
#include "ZsrcCalc.h"
#include "cRenderBox.h"
#include "dEditElement.h"
#include "dWizard.h"
#include "fAbout.h"
#include "fMakeBlock.h"
#include "fRplx2Main.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDataFolders.h"
#include "uHelp.h"
#include "uQtInteraction.h"
#include "uRegistry.h"
#include "uRemembered.h"
#include "uResultsPanel.h"
#include "uRunContext.h"
#include "uStream.h"
#include "uXMLRectList.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

// A three-block design file whose source names RectName.
std::string DesignBytes(const std::string& RectName) {
    // The order of the writes is the file format: header, block count, then for each block its
    // class name followed by its values. The count of 3 has to match the blocks written below it.
    // The 250 is the transformer voltage, chosen away from the default design's 12 so a test can
    // tell which design is loaded.
    std::ostringstream Out;
    TValueWriter W(Out);
    W.WriteString("RPLX2-00");
    W.WriteInteger(3);
    W.WriteString("TBlockSourceFWS");
    W.WriteFloat(250);
    W.WriteFloat(20);
    W.WriteString(RectName);
    W.WriteString("TBlockFilterC");
    W.WriteFloat(220e-6);
    W.WriteFloat(0.2);
    W.WriteString("TBlockLoadR");
    W.WriteFloat(3300);
    return Out.str();
}

QByteArray FileBytes(const QString& Name) {
    QFile F(Name);
    // A file that cannot be opened gives this marker rather than an empty array, which keeps it
    // distinct from a file that exists and is empty, as in the "empty" load case.
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<unreadable>");
}

void WriteBytes(const QString& Name, const std::string& Data) {
    // Binary mode keeps line ends and number bytes as given on every platform. The stream is a
    // temporary, so the file is flushed and closed by the end of this statement and can be opened
    // by the window straight after.
    std::ofstream(Name.toStdString(), std::ios::binary) << Data;
}

// Adds short readers over TWindowFixture so that tests compare plain strings and counts. Window
// does not exist until Start() has run, so Status(), Rows() and ShortRuns() may be called only
// after it.
class MainWindowTest : public TWindowFixture {
protected:
    // Short runs keep the tests quick.
    void ShortRuns() { Window->udSimTime->setValue(10); }
    QString Status() const { return Window->StatusBar1->currentMessage(); }
    // One top-level row stands for one recorded result. The default three-block chain gives 8
    // rows, and inserting an RC filter brings it to 12.
    int Rows() const { return Window->pnlBot->lvwCheckMarks->topLevelItemCount(); }
    // The chain as letters: S a source, C, R, L and T the filters, I and Z the loads.
    std::string Letters() const {
        static const std::map<std::string, char> Of{
            {"TBlockFilterC", 'C'}, {"TBlockFilterRC", 'R'}, {"TBlockFilterLC", 'L'},
            {"TBlockFilterT", 'T'}, {"TBlockLoadI", 'I'},    {"TBlockLoadR", 'Z'}};
        std::string S;
        for (int i = 0; i < Blocks.Count(); ++i) {
            const std::string Name = Blocks.Block(i)->ClassName();
            S += Name.starts_with("TBlockSource") ? 'S' : Of.count(Name) ? Of.at(Name) : '?';
        }
        return S;
    }
};

// Pins the state a new user meets, which many other tests lean on: three blocks, 60 Hz, medium
// accuracy, a leak of 1e6 and a run of 1000 ms. If a default changes on purpose, the expected row
// counts, times and netlist text further down have to be looked at too.
TEST_F(MainWindowTest, StartupShowsTheDefaultDesignUntitledWithStaleResults) {
    Start();
    EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file>");
    EXPECT_FALSE(Window->Document->Modified);
    ASSERT_EQ(Blocks.Count(), 3);
    EXPECT_EQ(Blocks.Block(0)->ClassName(), "TBlockSourceFWS");
    EXPECT_FALSE(Window->actFileSave->isEnabled());
    // The default design is loaded but has not been run, so the results start out stale and export
    // has nothing to offer.
    EXPECT_FALSE(Window->pnlBot->ResultsValid());
    EXPECT_EQ(Window->DesignerOptions->MainsFrequency(), 60);
    EXPECT_EQ(Window->RunSettings().MainsFrequency, 60);
    EXPECT_TRUE(Window->actOptionsMains60->isChecked());
    EXPECT_TRUE(Window->actOptionsAccuracyMed->isChecked());
    // The leak option is a power of ten and the menu items are indexed four below it: item 2
    // stands for 1e6, item 3 for option 7 or 1e7, item 4 for option 8 or 1e8.
    EXPECT_TRUE(Window->actOptionsLeak[2]->isChecked());
    EXPECT_EQ(Window->RunSettings().LeakResistance, 1e6);
    EXPECT_EQ(Window->udSimTime->value(), 1000);
    // The box shows the number with a group separator, so its text and its value differ. Tests
    // that place the caret in this box have to count the comma.
    EXPECT_EQ(Window->udSimTime->text(), "1,000");
    // The user folders were made and filled from the shipped ones.
    EXPECT_TRUE(std::filesystem::exists(DefaultDesignFileName()));
    // A lower bound and not an exact count, so adding rectifiers to the shipped set does not break
    // the test.
    EXPECT_GE(XMLRectList.Count(), 20);
    EXPECT_EQ(Window->Document->InitialFolder.toStdString(), UserExamplesFolder().string());
}

TEST_F(MainWindowTest, WizardRunsOnceBeforeTheWindowAndAppliesItsChoices) {
    // Armed before Start() because the wizard is modal: Start(false) does not return until the
    // dialog is finished, and the handler runs inside that dialog's own event loop.
    OnNextModal<TdlgWizard>([](TdlgWizard* W) {
        W->rb50hz->click();
        W->btnNext1->click();
        W->btnBack2->click(); // back and forward again writes 50 again
        W->btnNext1->click();
        W->rbHigh->click();
        W->btnNext2->click();
        W->btnFinish->click();
    });
    // With false the wizard is left to appear; the plain Start() used by most tests goes straight
    // to the window.
    Start(false);
    EXPECT_EQ(Window->DesignerOptions->MainsFrequency(), 50);
    // The choice is checked in two places, the option itself and the settings the next run would
    // get, because a value could be stored without being applied.
    EXPECT_EQ(Window->RunSettings().MainsFrequency, 50);
    EXPECT_EQ(Window->DesignerOptions->Accuracy(), 2);
    EXPECT_TRUE(Window->actOptionsAccuracyHigh->isChecked());
    EXPECT_TRUE(Options->WizardRun());
    ASSERT_FALSE(Help.Pages.empty());
    EXPECT_EQ(Help.Pages.back(), "modelling_your_first_power_supply.html");
}

TEST_F(MainWindowTest, IllegalRectifierLeakFallsBackToTenMegohm) {
    // Written straight to the store, which takes the value unchecked. The range check sits in
    // DesignerOptions and meets the 12 when start-up reads it back.
    Options->SetRectifierLeak(12);
    // Has to exist before Start(), since the message is raised during start-up and a modal box
    // with nobody to answer it would hang the test.
    TBoxAnswerer Boxes;
    Start();
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Text, "Illegal value in SetRectifierLeak()");
    // The fallback is the exponent 7, so the run gets 10^7 ohm. It is also written back to the
    // store, which means the next start finds a legal value and gives no message.
    EXPECT_EQ(Window->DesignerOptions->RectifierLeak(), 7);
    EXPECT_EQ(Window->RunSettings().LeakResistance, 1e7);
    EXPECT_TRUE(Window->actOptionsLeak[3]->isChecked());
    EXPECT_EQ(Options->RectifierLeak(), 7);
    EXPECT_EQ(Window->DesignerOptions->Accuracy(), 1); // start-up went on
    // Called from code, the setter throws instead of showing a box, and it throws before anything
    // is applied: the run settings still hold the 1e7 from start-up.
    EXPECT_THROW(Window->DesignerOptions->SetRectifierLeak(3), std::runtime_error);
    EXPECT_EQ(Window->RunSettings().LeakResistance, 1e7);
}

TEST_F(MainWindowTest, OptionSettersStoreApplyAndInvalidate) {
    Start();
    ShortRuns();
    Simulate();
    ASSERT_TRUE(Window->pnlBot->ResultsValid());
    // The first three options change what is shown or reported and leave finished results
    // standing. The other four change the circuit or the way it is computed, so results made
    // before them no longer belong to the design.
    struct {
        std::function<void()> Change;
        bool Invalidates;
    } const Cases[] = {
        {[&] { Window->DesignerOptions->SetAllowWarnings(false); }, false},
        {[&] { Window->DesignerOptions->SetDualAxis(false); }, false},
        {[&] { Window->DesignerOptions->SetAutoTableWidth(true); }, false},
        {[&] { Window->DesignerOptions->SetSoftStart(true); }, true},
        {[&] { Window->DesignerOptions->SetMainsFrequency(400); }, true},
        {[&] { Window->DesignerOptions->SetAccuracy(0); }, true},
        {[&] { Window->DesignerOptions->SetRectifierLeak(8); }, true},
    };
    // A fresh run comes before each change, because an earlier case may already have made the
    // results stale and the next check would then prove nothing.
    for (const auto& C : Cases) {
        Simulate();
        C.Change();
        EXPECT_EQ(Window->pnlBot->ResultsValid(), !C.Invalidates);
    }
    // The values left by the last setter calls. Leak option 8 turns into 1e8, and accuracy 0 into
    // the coarsest interval used in these tests, 1e-4 s, against 2.5e-5 s for accuracy 2.
    const TRunSettings Run = Window->RunSettings();
    EXPECT_FALSE(Run.AllowWarnings);
    EXPECT_TRUE(Run.SoftStart);
    EXPECT_EQ(Run.MainsFrequency, 400);
    EXPECT_EQ(Run.LeakResistance, 1e8);
    EXPECT_EQ(Run.ReportInterval, 1e-4);
    // The next run takes them.
    Simulate();
    // LastRun() is what the engine was really given, while RunSettings() above is what the window
    // would hand over next. Both are compared so that a setting lost on the way between them shows
    // up.
    EXPECT_FALSE(LastRun().AllowWarnings);
    EXPECT_TRUE(LastRun().SoftStart);
    EXPECT_EQ(LastRun().MainsFrequency, 400);
    EXPECT_EQ(LastRun().LeakResistance, 1e8);
    EXPECT_EQ(LastRun().ReportInterval, 1e-4);
    // None of the setters was called on this new object, so the values it returns have to come
    // from the store.
    TOptions Fresh;
    EXPECT_FALSE(Fresh.AllowWarnings());
    EXPECT_FALSE(Fresh.DualAxis());
    EXPECT_TRUE(Fresh.SoftStart());
    EXPECT_EQ(Fresh.SimulationFrequency(), 400);
    EXPECT_EQ(Fresh.Accuracy(), 0);
    EXPECT_EQ(Fresh.RectifierLeak(), 8);
}

// Every option is held once: a menu choice, made through the real menu, reaches the option and
// the store, and an option set in code moves the menu's check marks.
TEST_F(MainWindowTest, EachOptionHasOneOwnerThatTheMenusAndTheStoreFollow) {
    // The cases depend on the starting defaults. The last four items are toggles, so one click
    // gives 1 for soft start, which begins off, and 0 for warnings, which begins on. A changed
    // default would turn the expected values round.
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    TDesignerOptions& O = *Window->DesignerOptions;
    // Option and Stored read the same setting from its two holders, DesignerOptions and Options.
    // SetOther uses a value that differs from Chosen, so each half of a case has to move both
    // holders.
    struct {
        const char* Name;
        QAction* Item;
        std::function<int()> Option, Stored;
        int Chosen;                     // the option's value once the item is chosen
        std::function<void()> SetOther; // another value, set in code
        int Other;
    } const Cases[] = {
        {"accuracy high", Window->actOptionsAccuracyHigh, [&] { return O.Accuracy(); },
         [] { return int(Options->Accuracy()); }, 2, [&] { O.SetAccuracy(0); }, 0},
        {"mains 50", Window->actOptionsMains50, [&] { return O.MainsFrequency(); },
         [] { return int(Options->SimulationFrequency()); }, 50, [&] { O.SetMainsFrequency(400); },
         400},
        {"leak 100M", Window->actOptionsLeak[4], [&] { return O.RectifierLeak(); },
         [] { return int(Options->RectifierLeak()); }, 8, [&] { O.SetRectifierLeak(5); }, 5},
        {"soft start", Window->actOptionsSoftStart, [&] { return int(O.SoftStart()); },
         [] { return int(Options->SoftStart()); }, 1, [&] { O.SetSoftStart(false); }, 0},
        {"warnings", Window->actOptionsAllowWarnings, [&] { return int(O.AllowWarnings()); },
         [] { return int(Options->AllowWarnings()); }, 0, [&] { O.SetAllowWarnings(true); }, 1},
        {"dual axis", Window->actOptionsDualAxis, [&] { return int(O.DualAxis()); },
         [] { return int(Options->DualAxis()); }, 0, [&] { O.SetDualAxis(true); }, 1},
        {"auto table width", Window->actOptionsAutoTableWidth,
         [&] { return int(O.AutoTableWidth()); }, [] { return int(Options->AutoTableWidth()); }, 1,
         [&] { O.SetAutoTableWidth(false); }, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Chosen from the Options menu as a user does: the menu, then the item.
        QMenu* Menu = Window->mnuOptions;
        // Items that exclude one another sit in submenus, and the popup has to be the menu that
        // holds the item. The list of submenus is taken once, before the first pass, so giving
        // Menu a new value inside the loop does not disturb it.
        for (QMenu* Sub : Menu->findChildren<QMenu*>())
            if (Sub->actions().contains(C.Item)) Menu = Sub;
        // popup() returns at once and lets the test go on to click; exec() would block here. The
        // wait that follows is needed because item positions and mouse events count only once the
        // menu is on screen.
        Menu->popup(Window->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Menu));
        QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(C.Item).center());
        QApplication::processEvents();
        EXPECT_EQ(C.Option(), C.Chosen);
        EXPECT_EQ(C.Stored(), C.Chosen);
        // An item in an exclusive group is checked whenever it has been chosen, whatever its
        // value. A toggle is checked when its option is not zero: after the click "soft start" is
        // 1 and checked, "warnings" is 0 and unchecked.
        EXPECT_EQ(C.Item->isChecked(), C.Item->actionGroup() ? true : C.Chosen != 0);
        C.SetOther();
        EXPECT_EQ(C.Option(), C.Other);
        EXPECT_EQ(C.Stored(), C.Other);
        // The other value belongs to another item of an exclusive group, so a grouped item has to
        // lose its mark. A toggle follows the value: "warnings" set back to 1 is checked again.
        EXPECT_EQ(C.Item->isChecked(), !C.Item->actionGroup() && C.Other != 0);
    }
    // The dark mode follows the palette into the option and the chain.
    const QPalette Old = QApplication::palette();
    // The palette belongs to the application and not to this window. The old one is kept and set
    // again below, otherwise later tests would start in dark colours.
    QPalette Dark = Old;
    Dark.setColor(QPalette::Window, QColor(20, 20, 20));
    Dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    QApplication::setPalette(Dark);
    // The window learns of the new palette through an event, so the queue has to run before the
    // option and the chain can be compared.
    QApplication::processEvents();
    EXPECT_TRUE(O.Dark());
    EXPECT_TRUE(Blocks.Dark);
    QApplication::setPalette(Old);
    QApplication::processEvents();
    EXPECT_FALSE(O.Dark());
    EXPECT_FALSE(Blocks.Dark);
}

TEST_F(MainWindowTest, SimulateSetsUpTheRunAndFillsTheResults) {
    Start();
    Window->DesignerOptions->SetAccuracy(2);
    // The run length is in milliseconds and the reporting delay in seconds. 30 ms after a delay of
    // 1 s gives the end time 1 + 0.030 = 1.03 s checked below.
    Window->udSimTime->setValue(30);
    Window->udRepDelay->setValue(1);
    Simulate();
    EXPECT_EQ(LastRun().ReportInterval, 2.5e-5);
    EXPECT_DOUBLE_EQ(LastRun().EndTime, 1.03);
    EXPECT_EQ(LastRun().ReportDelay, 1);
    EXPECT_TRUE(Status().startsWith("Simulation complete, elapsed time "))
        << Status().toStdString();
    EXPECT_TRUE(Status().endsWith(" seconds"));
    EXPECT_EQ(Rows(), 8);
    EXPECT_TRUE(Window->pnlBot->ResultsValid());
    // A child of a hidden window never counts as visible, so the button is judged only when the
    // window itself is up.
    EXPECT_TRUE(Window->btnSimulate->isVisible() || !Window->isVisible());
    EXPECT_TRUE(Window->mnuFile->isEnabled());
    EXPECT_TRUE(Window->pnlTop->isEnabled());
    EXPECT_TRUE(Window->actFileExportResults->isEnabled());

    const QString Csv = UserFile("results.csv");
    // Takes the place of the save dialog; the menu action then runs its normal path with this
    // name.
    Window->AskExportFileName = [&] { return Csv; };
    Window->actFileExportResults->trigger();
    QFile F(Csv);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    // Just the start of the header line is compared, which leaves the rest of the columns free to
    // change.
    EXPECT_TRUE(F.readLine().startsWith("Result,Min,Max,Diff,Mean,RMS"));
    Window->DesignerOptions->SetSoftStart(true); // stale results cannot be exported
    EXPECT_FALSE(Window->actFileExportResults->isEnabled());
}

TEST_F(MainWindowTest, ProgressShowsTheRunAndCancelStopsIt) {
    Start();
    // The longest run the box accepts, so that a progress report is sure to come well before the
    // end.
    Window->udSimTime->setValue(30000);
    int Calls = 0;
    QString Shown;
    // The first progress report cancels; reports already on their way change nothing.
    QObject::connect(Window->Runner, &TRunController::Progress, Window.get(), [&] {
        // Reports can be queued already when the cancel is asked for. The counter goes up on each
        // of them, but only the first looks at the window and cancels.
        if (Calls++ > 0) return;
        Shown = Status();
        // These checks have to sit inside the callback, because the menu is locked, the edits are
        // locked and Cancel is enabled only while the run is under way.
        EXPECT_FALSE(Window->mnuFile->isEnabled());
        EXPECT_TRUE(Window->pnlTop->AreEditsLocked());
        EXPECT_TRUE(Window->btnCancel->isEnabled());
        Window->btnCancelClick();
    });
    Simulate();
    EXPECT_GE(Calls, 1);
    EXPECT_TRUE(Shown.startsWith("Time=")) << Shown.toStdString();
    EXPECT_TRUE(Shown.contains("uS,")) << Shown.toStdString();
    EXPECT_TRUE(Shown.endsWith("% done"));
    EXPECT_EQ(Status(), "Simulation cancelled");
    // The engine's clock stopped short of its goal, which shows that the run was really cut off
    // and not just labelled as cancelled.
    EXPECT_LT(LastRun().Time, LastRun().EndTime);
    EXPECT_EQ(Rows(), 8); // every element is listed with what was recorded
    EXPECT_TRUE(Window->mnuFile->isEnabled());
    // isVisibleTo() asks whether the button would show if the window did, so the answer is
    // meaningful although this test never shows the window.
    EXPECT_FALSE(Window->btnCancel->isVisibleTo(Window.get()));
}

TEST_F(MainWindowTest, AFailedRunIsReportedAndTheWindowRestored) {
    Start();
    Blocks.Delete(2); // no load: the driver refuses
    TBoxAnswerer Boxes;
    Simulate();
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
    EXPECT_EQ(Boxes.Seen[0].Text, "Error occurred Last block is not load in TBlocks::Simulate()");
    EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Window->mnuFile->isEnabled());
    EXPECT_TRUE(Window->mnuOptions->isEnabled());
    EXPECT_TRUE(Window->pnlTop->isEnabled());
    // A busy cursor is stacked on the application, so one left behind by the failed run would stay
    // over every window.
    EXPECT_FALSE(QApplication::overrideCursor());
}

// The title is built from two independent parts: the name, either in brackets with a space before
// the closing one or "<new file>", and a trailing " *" while the design is modified. SetFileName()
// changes only the name, so no file has to exist at this path and the star stays when the name is
// cleared.
TEST_F(MainWindowTest, CaptionFollowsFileNameAndModifiedFlag) {
    Start();
    Window->Document->SetFileName("/d/amp.rpx");
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [/d/amp.rpx ]");
    EXPECT_TRUE(Window->actFileSave->isEnabled());
    Window->Document->SetModified(true);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [/d/amp.rpx ] *");
    Window->Document->SetFileName("");
    EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file> *");
    // Save is offered only with a name to save under, so it goes off again although the design is
    // still modified.
    EXPECT_FALSE(Window->actFileSave->isEnabled());
}

TEST_F(MainWindowTest, SaveAsThenOpenRoundTripsAndUpdatesRecentFiles) {
    Start();
    // Writing into the block bypasses the window's edit handling, so the modified flag has to be
    // set by hand on the next line.
    static_cast<TBlockSource*>(Blocks.Block(0))->TransformerVoltage = 300;
    Window->Document->SetModified(true);
    const QString Name = UserFile("amp.rpx");
    Window->AskSaveFileName = [&] { return Name; };
    Window->Document->FileSave(); // untitled: runs Save as
    EXPECT_TRUE(QFile::exists(Name));
    EXPECT_FALSE(Window->Document->Modified);
    EXPECT_EQ(Window->Document->FileName, Name);
    EXPECT_EQ(Options->RecentFiles(), QStringList{Name}); // the saved design is offered again

    // The save above cleared the modified flag, so no save question comes up here. A new file puts
    // back the default design with its 12 V, which proves that the 300 V seen later was read from
    // disk.
    Window->Document->FileNew();
    EXPECT_EQ(static_cast<TBlockSource*>(Blocks.Block(0))->TransformerVoltage, 12);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file>");
    Window->AskOpenFileName = [&] { return Name; };
    Window->Document->FileOpen();
    EXPECT_EQ(static_cast<TBlockSource*>(Blocks.Block(0))->TransformerVoltage, 300);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + Name + " ]");
    // Opening a design that is already in the list leaves a single entry for it.
    EXPECT_EQ(Options->RecentFiles(), QStringList{Name});
    // N00 is visible only while the list of recent files has something in it. It is left out
    // wherever the entries themselves are counted.
    EXPECT_TRUE(Window->N00->isVisible());
}

TEST_F(MainWindowTest, RecentMenuShowsTheLastEightNewestFirst) {
    Start();
    TBoxAnswerer Boxes;
    const std::string Design = DesignBytes(XMLRectList.DefaultSS());
    for (int i = 1; i <= 9; ++i) {
        // The files have to be real and readable, because a design that fails to open is not added
        // to the list.
        WriteBytes(UserFile(QString("f%1.rpx").arg(i)), Design);
        Window->Document->OpenDesign(UserFile(QString("f%1.rpx").arg(i)));
    }
    QStringList Visible;
    for (QAction* A : Window->mnuFile->actions())
        if (A->objectName().startsWith("N0") && A->objectName() != "N00" && A->isVisible())
            Visible << A->text();
    // Nine designs were opened and eight are kept. f9 was last and heads the list, f2 closes it,
    // and f1 has dropped out.
    ASSERT_EQ(Visible.size(), 8);
    EXPECT_EQ(Visible.front(), "&1: " + UserFile("f9.rpx"));
    EXPECT_EQ(Visible.back(), "&8: " + UserFile("f2.rpx"));
    QAction* Third = Window->mnuFile->findChild<QAction*>("N03");
    ASSERT_NE(Third, nullptr);
    // The handler receives the clicked item as its argument. N03 holds f7, and opening it moves it
    // to the front, so the list then runs f7, f9, f8, f6, f5 and so on; this is why f5 is looked
    // for under N05 below.
    Window->N01Click(Third);
    EXPECT_EQ(Window->Document->FileName, UserFile("f7.rpx"));
    EXPECT_EQ(Options->RecentFiles().front(), UserFile("f7.rpx"));
    // A file that has gone since is reported and keeps its place; nothing else changes.
    const QStringList Before = Options->RecentFiles();
    // The file is deleted after the list was built, so the menu still offers it and the failure
    // comes when it is opened.
    ASSERT_TRUE(QFile::remove(UserFile("f5.rpx")));
    QAction* Fifth = Window->mnuFile->findChild<QAction*>("N05");
    ASSERT_NE(Fifth, nullptr);
    ASSERT_EQ(Fifth->text(), "&5: " + UserFile("f5.rpx"));
    Window->N01Click(Fifth);
    EXPECT_EQ(Window->Document->FileName, UserFile("f7.rpx"));
    EXPECT_EQ(Options->RecentFiles(), Before);
    EXPECT_TRUE(Boxes.Seen.back().Text.startsWith("Unable to open " + UserFile("f5.rpx")));
    // The handler casts the sender it is given and throws if that is not a menu item. FAIL() is
    // reached only when no exception came.
    QObject NotAnItem;
    try {
        Window->N01Click(&NotAnItem);
        FAIL();
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "Sender is not TMenuItem in ::N01Click()");
    }
}

// Through the window's keys: Ctrl+O of a file that does not read adds nothing to the recent
// files; Save as has the standard key (Ctrl+Shift+S) and puts the saved design first.
TEST_F(MainWindowTest, TheRecentMenuHoldsOnlyDesignsThatOpenedOrWereSaved) {
    // Keys sent to the window pass through Qt's shortcut handling, which takes them only for an
    // active window, hence the wait for activation here and again after the message box.
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    // The platform's key where it has one, else the usual one.
    const QList<QKeySequence> Platform = QKeySequence::keyBindings(QKeySequence::SaveAs);
    const QList<QKeySequence> Keys = Window->actFileSaveAs->shortcuts();
    EXPECT_TRUE(Keys.contains(QKeySequence("Ctrl+Shift+S")));
    // Some platforms define no key for Save as. The list returned for them is empty, and the check
    // for Ctrl+Shift+S is then the one that counts.
    if (!Platform.isEmpty()) {
        EXPECT_EQ(Keys, Platform);
    }
    // Reads the menu as the user sees it: hidden entries and N00 are skipped, so an empty list
    // means that the menu offers no design at all.
    auto Recent = [&] {
        QStringList Items;
        for (QAction* A : Window->mnuFile->actions())
            if (A->objectName().startsWith("N0") && A->objectName() != "N00" && A->isVisible())
                Items << A->text();
        return Items;
    };
    TBoxAnswerer Boxes;
    const QString Bad = UserFile("notes.rpx");
    WriteBytes(Bad, "shopping list\n");
    Window->AskOpenFileName = [&] { return Bad; };
    QTest::keyClick(Window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_TRUE(Boxes.Seen[0].Text.startsWith("Unable to open " + Bad));
    EXPECT_TRUE(Recent().isEmpty());
    EXPECT_FALSE(Window->N00->isVisible());
    // Offscreen no window manager hands the activation back once the box has gone.
    Window->activateWindow();
    // Without an active window the next shortcut would go nowhere, and the test would wrongly
    // blame Save as.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));

    const QString Saved = UserFile("saved.rpx");
    // Counts the calls, since one key press must raise exactly one dialog. Zero would mean that
    // the key did not reach the action.
    int Asked = 0;
    Window->AskSaveFileName = [&] {
        ++Asked;
        return Saved;
    };
    QTest::keyClick(Window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Asked, 1);
    EXPECT_TRUE(QFile::exists(Saved));
    EXPECT_EQ(Window->Document->FileName, Saved);
    EXPECT_EQ(Recent(), QStringList{"&1: " + Saved});
    EXPECT_TRUE(Window->N00->isVisible());
}

TEST_F(MainWindowTest, UnopenableDesignGivesAMessageAndChangesNothing) {
    Start();
    // 77 is neither the default 12 nor a value from a file, so any reload of the chain would wipe
    // it out and be noticed.
    static_cast<TBlockSource*>(Blocks.Block(0))->TransformerVoltage = 77;
    TBoxAnswerer Boxes;
    EXPECT_FALSE(Window->Document->OpenDesign(UserFile("missing.rpx")));
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Text, "Unable to open " + UserFile("missing.rpx"));
    EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(static_cast<TBlockSource*>(Blocks.Block(0))->TransformerVoltage, 77);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file>");
}

TEST_F(MainWindowTest, CheckSaveAsksOnlyWhenModified) {
    Start();
    // Answers every box with No, which for CheckSave() means going on without saving.
    TBoxAnswerer Boxes(QMessageBox::No);
    Window->Document->CheckSave();
    EXPECT_TRUE(Boxes.Seen.empty());
    Window->Document->SetModified(true);
    Window->Document->CheckSave();
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Confirm");
    EXPECT_EQ(Boxes.Seen[0].Text, "This file has not been saved, do you want to save it?");
    // Answering No does not clear the flag. The design stays modified until it is saved or
    // replaced.
    EXPECT_TRUE(Window->Document->Modified);
}

TEST_F(MainWindowTest, FailedSaveKeepsTheOldFileAndTheModifiedFlag) {
    Start();
    const QString Folder = UserFile("folder.rpx");
    QDir().mkpath(Folder); // a folder where the file should go cannot be replaced
    Window->Document->SetFileName(Folder);
    Window->Document->SetModified(true);
    TBoxAnswerer Boxes;
    // SaveDesign() writes to the name already set and asks for none, so the error arises in the
    // write itself. The flag must survive it, or closing the window would drop the edits without a
    // question.
    Window->Document->SaveDesign();
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_TRUE(Boxes.Seen[0].Text.startsWith("Unable to save " + Folder))
        << Boxes.Seen[0].Text.toStdString();
    EXPECT_TRUE(Window->Document->Modified);
    EXPECT_TRUE(QFileInfo(Folder).isDir());
}

TEST_F(MainWindowTest, EditsMarkTheDesignModifiedAndAutoSimulateRunsAfterThem) {
    Start();
    ShortRuns();
    Window->DesignerOptions->SetAutoSimulate(true);
    EXPECT_FALSE(Window->pnlBot->ResultsValid()); // turning it on in code runs nothing
    // The insert goes in front of the selected block, and block 2 is the load, so the new filter
    // lands between the C filter and the load.
    Blocks.Selected = Blocks.Block(2);
    // Queued in advance, because PerformInsert() asks for the kind of filter and the fake takes
    // its answer from this list.
    Fake.FilterAnswers.push_back(TFilterChoice::RC);
    Blocks.PerformInsert();
    EXPECT_TRUE(Window->Document->Modified);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file> *");
    QTest::qWait(50); // the automatic run starts once the edit is over
    WaitForRun();
    EXPECT_TRUE(Window->pnlBot->ResultsValid());
    // The 8 rows of the default chain and 4 more that the RC filter brings.
    EXPECT_EQ(Rows(), 12);
}

TEST_F(MainWindowTest, AutoSimulateDoesNotRunDuringStartup) {
    // Both values go into the store before the window exists, so start-up finds automatic runs
    // switched on and a short run length.
    Options->SetAutoSimulate(true);
    Options->SetSimulationTime(10);
    Start();
    // Gives a run that start-up might have queued the time to begin; without the wait the next
    // check could pass too early.
    QTest::qWait(30);
    EXPECT_FALSE(Window->pnlBot->ResultsValid());
    Window->actOptionsAutoSimulate->trigger(); // off
    Window->actOptionsAutoSimulate->trigger(); // on again, results stale: runs at once
    // The run is already marked as going when trigger() returns, while its results arrive later
    // through the event loop.
    EXPECT_TRUE(Window->Running);
    WaitForRun();
    EXPECT_TRUE(Window->pnlBot->ResultsValid());
}

// Insert and Delete are the schematic's keys: with the schematic focused they act on the
// highlighted block; in a number box Delete deletes a character and the chain keeps its
// blocks, and in the results table it does nothing. The Edit menu's items act on the
// highlighted block wherever the focus is.
TEST_F(MainWindowTest, InsertAndDeleteKeysBelongToTheSchematic) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    TRenderBox* Schematic = Window->pnlTop->RenderBox;
    // The schematic has the focus from the start, so Insert and Delete work without a click first.
    EXPECT_EQ(QApplication::focusWidget(), Schematic); // as the window opens
    ASSERT_EQ(Letters(), "SCI");
    // Below the elements' areas a point is on the block itself: x 220 is the load, 198 the
    // second block once a filter has gone in before the load.
    const QPoint OverLoad(220, 120), OverSecondFilter(198, 120), OverFirstFilter(110, 120);

    // Moves the focus away first, so that the check after the click shows the schematic taking it
    // and not merely keeping it.
    Window->edtSimTime->setFocus();
    // Moving the pointer selects the block under it, and the click gives the schematic the
    // keyboard. The two are separate, and the table of cases below relies on that.
    QTest::mouseMove(Schematic, OverLoad);
    QTest::mouseClick(Schematic, Qt::LeftButton, {}, OverLoad);
    ASSERT_EQ(QApplication::focusWidget(), Schematic);
    ASSERT_EQ(Blocks.Selected, Blocks.Block(2));
    Fake.FilterAnswers.push_back(TFilterChoice::LC);
    QTest::keyClick(Schematic, Qt::Key_Insert);
    ASSERT_EQ(Letters(), "SCLI");
    // The LC filter is now block 2 and the load has moved to block 3, so the pointer has to go to
    // the new filter before Delete.
    QTest::mouseMove(Schematic, OverSecondFilter);
    ASSERT_EQ(Blocks.Selected, Blocks.Block(2));
    QTest::keyClick(Schematic, Qt::Key_Delete);
    EXPECT_EQ(Letters(), "SCI");

    ShortRuns();
    Simulate(); // the results table takes the focus once it holds results
    // Value and Caret are chosen so that exactly one character goes. 1000 shows as "1,000"; with
    // the caret at 4 the last 0 is removed and "1,00" remains. 12 with the caret at 0 loses the 1
    // and leaves "2". The results table has no edit line, so its last three fields are unused.
    struct {
        const char* Name;
        QWidget* Focus;
        int Value, Caret;
        QString After; // the text once Delete has taken the character after the caret
    } const Cases[] = {
        {"run length", Window->edtSimTime, 1000, 4, "1,00"},
        {"reporting delay", Window->edtRepDelay, 12, 0, "2"},
        {"results table", Window->pnlBot->lvwCheckMarks, 0, 0, QString()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto* Box = qobject_cast<QSpinBox*>(C.Focus);
        // A spin box does its typing in a line edit inside it, and that child holds the caret and
        // the text. For the table this stays null and the text checks are passed over.
        QLineEdit* Edit = Box ? Box->findChild<QLineEdit*>() : nullptr;
        if (Box) Box->setValue(C.Value);
        QTest::mouseClick(Edit ? static_cast<QWidget*>(Edit) : C.Focus, Qt::LeftButton);
        C.Focus->setFocus();
        ASSERT_TRUE(C.Focus->hasFocus());
        // The pointer highlights a filter while the focus stays where it is.
        QTest::mouseMove(Schematic, OverLoad);
        // Coming from the load makes this a real change of block in every round, even when the
        // first filter was still highlighted from the round before.
        QTest::mouseMove(Schematic, OverFirstFilter);
        ASSERT_EQ(Blocks.Selected, Blocks.Block(1));
        // Set just before the key, because the click and the change of focus above can move the
        // caret or select the text.
        if (Edit) Edit->setCursorPosition(C.Caret);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        if (Edit) {
            EXPECT_EQ(Edit->text(), C.After);
        }
        EXPECT_EQ(Letters(), "SCI");
        // The highlight has to survive as well: the chain would be just as intact if Delete had
        // merely cleared the selection.
        EXPECT_EQ(Blocks.Selected, Blocks.Block(1));
    }

    // The menu's Delete, focus still in the table, deletes the highlighted filter.
    ASSERT_TRUE(Window->actEditDelete->shortcut() == QKeySequence(Qt::Key_Delete));
    Window->mnuEdit->popup(Window->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window->mnuEdit));
    // The click lands on the item's own place in the menu, so the command runs as a menu choice
    // and does not depend on who owns the Delete key.
    QTest::mouseClick(Window->mnuEdit, Qt::LeftButton, {},
                      Window->mnuEdit->actionGeometry(Window->actEditDelete).center());
    EXPECT_EQ(Letters(), "SI");
}

TEST_F(MainWindowTest, EditCopyCopiesTheTableOrTheChartWhicheverHasTheFocus) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Simulate();
    TResultsTable* Table = Window->pnlBot->lvwCheckMarks;
    QCustomPlot* Chart = Window->pnlBot->Chart1;
    ASSERT_GT(Table->topLevelItemCount(), 0);
    ASSERT_TRUE(Table->isEnabled());
    QClipboard* Clip = QGuiApplication::clipboard();
    // The first line of the table's own copy text serves as the mark by which a table copy is
    // recognised on the clipboard.
    const QString Header = Table->CopyText().section('\n', 0, 0);
    ASSERT_TRUE(Header.startsWith("Result\t"));
    // C is pressed inside the open menu, where it acts as the item's access key. With Ctrl it
    // would be the shortcut, which the other two cases cover.
    const auto ChooseCopy = [&] {
        Window->mnuEdit->popup(Window->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window->mnuEdit));
        QTest::keyClick(Window->mnuEdit, Qt::Key_C);
    };
    struct TCase {
        const char* Name;
        QWidget* Focus;
        std::function<void()> Copy;
    };
    const auto Key = [](QWidget* W) {
        return [W] { QTest::keyClick(W, Qt::Key_C, Qt::ControlModifier); };
    };
    const TCase Cases[] = {{"table, key", Table, Key(Table)},
                           {"table, menu", Table, ChooseCopy},
                           {"chart, key", Chart, Key(Chart)},
                           {"chart, menu", Chart, ChooseCopy}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        C.Focus->setFocus();
        ASSERT_TRUE(C.Focus->hasFocus());
        EXPECT_TRUE(Window->actEditCopy->isEnabled());
        EXPECT_TRUE(Window->actEditCopy->shortcuts().contains(QKeySequence(QKeySequence::Copy)));
        // Replaces whatever the case before left there, so a copy that does nothing cannot pass on
        // old content.
        Clip->setText("before");
        C.Copy();
        if (C.Focus == Table) {
            EXPECT_EQ(Clip->text().section('\n', 0, 0), Header);
            // The header and every row end in a line break, which makes one more than the number
            // of rows.
            EXPECT_EQ(Clip->text().count('\n'), Table->topLevelItemCount() + 1);
        } else {
            // The chart is copied as a picture, so an image and not text has to be on the
            // clipboard.
            EXPECT_FALSE(Clip->image().isNull());
        }
    }

    // Elsewhere the item rests, and the key stays with the focused control.
    TRenderBox* Schematic = Window->pnlTop->RenderBox;
    Schematic->setFocus();
    ASSERT_TRUE(Schematic->hasFocus());
    EXPECT_FALSE(Window->actEditCopy->isEnabled());
    Clip->setText("before");
    QTest::keyClick(Schematic, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clip->text(), "before");
    Window->edtSimTime->setFocus();
    EXPECT_FALSE(Window->actEditCopy->isEnabled());
    auto* Edit = Window->edtSimTime->findChild<QLineEdit*>();
    ASSERT_NE(Edit, nullptr);
    // Copying in a line edit takes the selection, so there has to be one. The clipboard then holds
    // the box's text, which shows that the window's Copy did not take the key away from it.
    Edit->selectAll();
    QTest::keyClick(Window->edtSimTime, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clip->text(), Edit->selectedText());
}

TEST_F(MainWindowTest, FocusOnTheToolbarClearsTheHighlight) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    // The highlight is set directly, without the mouse, so the change of focus is the one thing
    // left that can clear it.
    Blocks.SelectAt(150, 80);
    ASSERT_NE(Blocks.Selected, nullptr);
    Window->edtRepDelay->setFocus();
    QTest::qWait(10);
    EXPECT_EQ(Blocks.Selected, nullptr);
}

// Clicks the item captioned Caption of the context menu as soon as it is up.
void ChooseFromNextMenu(const QString& Caption) {
    // Made on the heap because it has to outlive this function: the caller opens the menu
    // afterwards, and the timer fires inside the menu's own event loop. It deletes itself once it
    // has found the menu, and captures the caption by value for the same reason.
    auto* Timer = new QTimer;
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Caption] {
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!Menu || !Menu->isVisible()) return;
        // Stopped before the click, so that events handled during the click cannot bring a second
        // round.
        Timer->stop();
        Timer->deleteLater();
        for (QAction* A : Menu->actions())
            if (A->text() == Caption)
                QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(A).center());
    });
    Timer->start();
}

// The real context menu of the designer over the test's answers to pickers and boxes.
struct TRealMenus : TFakeInteraction {
    // Parent for the real menu. It is filled in after Start(), since the window does not exist
    // when the struct is made.
    QWidget* Owner = nullptr;
    // Only the popup goes to the real Qt implementation. Pickers and message boxes keep the base
    // class's prepared answers, so they cannot block the test.
    TMenuCommand Popup(const TPopupMenu& Menu, int X, int Y) override {
        return TQtInteraction(Owner).Popup(Menu, X, Y);
    }
};

TEST_F(MainWindowTest, ContextMenuCommandsActOnTheirBlockAfterARun) {
    TRealMenus Menus;
    Start();
    Menus.Owner = Window.get();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    ShortRuns();
    Simulate();
    ASSERT_TRUE(Window->pnlBot->ResultsValid());
    // After a run the keyboard focus is in the run-length box.
    Window->edtSimTime->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Window->edtSimTime);

    // A point on the block itself, off its elements.
    auto PointOn = [&](int Index) {
        // Blocks lie side by side, so the left edge of a block is the sum of the widths before it.
        // The search then tries points from the top down in steps of 4 pixels and takes the first
        // at which the selection is the block itself and not one of its elements.
        int Left = 0;
        for (int i = 0; i < Index; ++i)
            Left += Blocks.Block(i)->Width();
        for (int Y = 0; Y < 150; ++Y)
            for (int X = Left + 2; X < Left + Blocks.Block(Index)->Width(); X += 4) {
                Blocks.SelectAt(X, Y);
                if (Blocks.Selected == Blocks.Block(Index)) return QPoint(X, Y);
            }
        // The lambda returns a value, so ASSERT_ macros, which return nothing, cannot be used in
        // it. ADD_FAILURE records the error and lets a null point go back.
        ADD_FAILURE() << "no free point on block " << Index;
        return QPoint();
    };
    QWidget* Canvas = Window->pnlTop->RenderBox;
    auto RightClick = [&](int Index, const QString& Caption) {
        const QPoint At = PointOn(Index);
        QTest::mouseMove(Canvas, At);
        ASSERT_EQ(Blocks.Selected, Blocks.Block(Index));
        // Armed before the press, because the context menu runs its own event loop inside the
        // press event and the next line would not return without it.
        ChooseFromNextMenu(Caption);
        QTest::mousePress(Canvas, Qt::RightButton, {}, At);
        QTest::mouseRelease(Canvas, Qt::RightButton, {}, At);
        QApplication::processEvents();
    };

    ASSERT_EQ(Blocks.Count(), 3);
    Menus.FilterAnswers.push_back(TFilterChoice::RC);
    RightClick(2, "&Insert"); // on the load
    ASSERT_EQ(Blocks.Count(), 4);
    // The command was chosen on the load, so the filter takes index 2 and the load moves to 3.
    EXPECT_EQ(Blocks.Block(2)->ClassName(), "TBlockFilterRC");
    // The highlight follows the selection: nothing is left highlighted after the insert.
    EXPECT_EQ(Blocks.Selected, nullptr);
    // Blocks.Selected and the flag in each block are two records of the same thing. Both are
    // checked, since a flag left set would draw a highlight that belongs to nothing.
    for (int i = 0; i < Blocks.Count(); ++i)
        EXPECT_FALSE(Blocks.Block(i)->Selected()) << i;

    // The focus goes back to the number box, so Delete from the menu is proved to act on its block
    // and not on the box that has the keyboard.
    Window->edtSimTime->setFocus();
    RightClick(1, "&Delete"); // the C filter
    ASSERT_EQ(Blocks.Count(), 3);
    EXPECT_EQ(Blocks.Block(1)->ClassName(), "TBlockFilterRC");
    EXPECT_TRUE(Menus.Messages.empty());
}

TEST_F(MainWindowTest, RunMessageStaysThroughMenusAndTimesOnlyTheSimulation) {
    // Every box the run raises stays up a while, as a user reading it would keep it.
    struct TSlowBoxes : TFakeInteraction {
        TModalResult MessageBox(const std::string& C, const std::string& T, TMsgIcon I,
                                TMsgButtons B, const std::string& K) override {
            // Sleeps without handling events and so stands for the time a user takes to read. This
            // time must not be counted in the elapsed time that the status bar shows.
            QTest::qSleep(1500);
            return TFakeInteraction::MessageBox(C, T, I, B, K);
        }
    } Slow;
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    ShortRuns();
    Blocks.Block(0)->ElementAt(0)->Value1.Set(5000); // far beyond the rectifier's PIV
    QElapsedTimer Clock;
    Clock.start();
    Simulate();
    ASSERT_FALSE(Slow.Messages.empty());
    // Confirms that the box really held up the run, as the bound on the shown time rests on it.
    ASSERT_GE(Clock.elapsed(), 1500);
    const QString Message = Status();
    // Either decimal sign is accepted, because the number follows the locale. Exactly two decimals
    // are expected, and the sum below relies on that: "0.42" gives 0 * 1000 + 42 * 10 = 420 ms.
    const QRegularExpression Pattern(
        "^Simulation complete, elapsed time (\\d+)[.,](\\d\\d) seconds$");
    const auto Match = Pattern.match(Message);
    ASSERT_TRUE(Match.hasMatch()) << Message.toStdString();
    // The time shown leaves out the 1.5 s the box stood (it is rounded to 10 ms).
    const qint64 ShownMs =
        Match.captured(1).toLongLong() * 1000 + Match.captured(2).toLongLong() * 10;
    // With 1900 ms on the clock, for instance, at most 1900 - 1500 + 10 = 410 ms may be shown. Had
    // the box been counted, the figure would be near 1900.
    EXPECT_LE(ShownMs, Clock.elapsed() - 1500 + 10) << Message.toStdString();

    // Opening a menu and pointing at its items leaves the message where it is.
    Window->mnuFile->popup(Window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window->mnuFile));
    // Moving over menu items makes Qt send status tips, and an empty one would clear the status
    // bar. The pointer passes over several items to bring that about.
    for (QAction* A : {Window->actFileNew, Window->actFileOpen, Window->actFileSaveAs})
        QTest::mouseMove(Window->mnuFile, Window->mnuFile->actionGeometry(A).center());
    Window->mnuFile->close();
    QApplication::processEvents();
    EXPECT_EQ(Status(), Message);
}

TEST_F(MainWindowTest, FileDialogsStartBesideTheDesignAndAddTheirExtension) {
    Start();
    ShortRuns();
    Simulate();
    QDir(Home.path()).mkpath("designs");
    const QString Designs = QDir(Home.path()).filePath("designs");
    // Every entry calls the hook as the window set it up, not a replacement, so the real dialogs
    // open.
    const struct {
        const char* Name;
        std::function<QString()> Ask;
        const char* Suffix;
    } Dialogs[] = {
        {"export", [&] { return Window->AskExportFileName(); }, "csv"},
        {"save as", [&] { return Window->AskSaveFileName(); }, "rpx"},
        {"image", [&] { return Window->pnlBot->pnlChart->AskImageFileName(); }, "png"},
        {"open", [&] { return Window->AskOpenFileName(); }, "rpx"},
    };
    // Two situations: a named design, whose folder the dialogs have to start in, and an untitled
    // one, for which they fall back to InitialFolder. The name is only set, so amp.rpx need not
    // exist.
    for (const QString& Design : {QDir(Designs).filePath("amp.rpx"), QString()}) {
        Window->Document->SetFileName(Design);
        const QString Folder = Design.isEmpty() ? Window->Document->InitialFolder : Designs;
        for (const auto& D : Dialogs) {
            SCOPED_TRACE(std::string(D.Name) + " " + Design.toStdString());
            QString Seen;
            OnNextModal<QFileDialog>([&](QFileDialog* Dlg) {
                Seen = Dlg->directory().absolutePath();
                EXPECT_EQ(Dlg->defaultSuffix(), D.Suffix);
                if (Dlg->acceptMode() == QFileDialog::AcceptSave) {
                    // Typed without an extension, so the ".csv", ".rpx" or ".png" in the result
                    // has to come from the dialog's default suffix.
                    Dlg->selectFile("results");
                    // QFileDialog makes accept() protected, while in QDialog it is public, hence
                    // the cast. The call is virtual, so the file dialog's own version still runs.
                    static_cast<QDialog*>(Dlg)->accept();
                } else {
                    // The open dialog is only looked at: there is no file to pick, and its folder
                    // and suffix have been recorded by now.
                    Dlg->reject();
                }
            });
            const QString Chosen = D.Ask();
            EXPECT_EQ(Seen, QDir(Folder).absolutePath());
            if (std::string(D.Name) != "open") {
                EXPECT_EQ(Chosen, QDir(Folder).absoluteFilePath(QString("results.") + D.Suffix));
            }
        }
    }
}

// In the whole window the chart's keys reach the chart: a click gives it the focus, B places a
// cursor and Escape removes the cursors rather than going to the window's Escape shortcut.
TEST_F(MainWindowTest, ChartCursorKeysWorkInTheWindow) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    ShortRuns();
    QTest::keyClick(Window.get(), Qt::Key_F5);
    QTRY_VERIFY(Status().startsWith("Simulation complete"));
    // A local list that hides the fixture's Rows() for the rest of this test. Exactly one row may
    // carry this caption.
    const auto Rows = Window->pnlBot->lvwCheckMarks->findItems("V(C1)", Qt::MatchExactly, 0);
    ASSERT_EQ(Rows.size(), 1);
    // Ticking a row plots its series, which is why the chart has one graph just below.
    Rows[0]->setCheckState(0, Qt::Checked);
    QCustomPlot* Chart = Window->pnlBot->Chart1;
    const TResultsChart& Cursors = *Window->pnlBot->pnlChart;
    ASSERT_EQ(Chart->graphCount(), 1);
    const QRect Plot = Chart->axisRect()->rect();
    // One and three quarters of the way across the plot, so that the two cursors are half the
    // visible time range apart and both lie inside the axes.
    const QPoint A(Plot.left() + Plot.width() / 4, Plot.center().y());
    const QPoint B(Plot.left() + Plot.width() * 3 / 4, Plot.center().y());
    // The click does two things: it gives the chart the focus and places the first cursor. The
    // second one comes from the B key at the place where the pointer then is.
    QTest::mouseClick(Chart, Qt::LeftButton, Qt::NoModifier, A);
    ASSERT_EQ(QApplication::focusWidget(), Chart);
    QTest::mouseMove(Chart, B);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
    ASSERT_TRUE(Cursors.Readout().HasCursor[0]);
    ASSERT_TRUE(Cursors.Readout().HasCursor[1]);
    // Pixels are turned into time by the chart's own axis, so the expected distance holds for
    // every window size. The tolerance is a billionth of the visible range, since times may be
    // very small numbers.
    EXPECT_NEAR(Cursors.Readout().CursorTime[1] - Cursors.Readout().CursorTime[0],
                Chart->xAxis->pixelToCoord(B.x()) - Chart->xAxis->pixelToCoord(A.x()),
                1e-9 * Chart->xAxis->range().size());
    EXPECT_TRUE(Cursors.lblReadout->text().contains("1/&Delta;t"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(Cursors.Readout().HasCursor[0]);
    EXPECT_FALSE(Cursors.Readout().HasCursor[1]);
    // If Escape had gone to the window it would have been taken as a cancel; the message from the
    // run still being there shows that it did not.
    EXPECT_TRUE(Status().startsWith("Simulation complete"));
}

TEST_F(MainWindowTest, F5RunsEscapeCancelsAndRunBoxesRefuseNumbersOutOfRange) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_TRUE(Window->btnSimulate->toolTip().contains("F5"));
    ShortRuns();
    QTest::keyClick(Window.get(), Qt::Key_F5);
    QTRY_VERIFY(Status().startsWith("Simulation complete"));

    // Escape during a run cancels it.
    Window->udSimTime->setValue(30000);
    // Lets the key be sent for the first report only. Further reports may still arrive while the
    // run is stopping.
    bool Sent = false;
    QObject::connect(Window->Runner, &TRunController::Progress, Window.get(), [&] {
        if (!Sent) QTest::keyClick(Window.get(), Qt::Key_Escape);
        Sent = true;
    });
    Simulate();
    EXPECT_TRUE(Sent);
    EXPECT_EQ(Status(), "Simulation cancelled");

    // 50000 ms typed into "For" is refused with the range, not cut to 5,000.
    TBoxAnswerer Boxes;
    Window->udSimTime->setValue(1000);
    Window->edtSimTime->setFocus();
    Window->edtSimTime->selectAll();
    // Typed over the selected text. The box has to take the digits although 50000 is above its
    // limit, because the refusal comes when the number is committed and can then name the range.
    QTest::keyClicks(Window->edtSimTime, "50000");
    EXPECT_EQ(Window->edtSimTime->text(), "50000");
    QTest::keyClick(Window->edtSimTime, Qt::Key_Tab);
    // Waits for the message, which need not have appeared by the time the Tab key has been
    // handled.
    QTRY_COMPARE(int(Boxes.Seen.size()), 1);
    EXPECT_EQ(Boxes.Seen[0].Text, "The value for the run length must be between 10 and " +
                                      QLocale().toString(30000) + " ms");
    // The refused number never reaches the value, so a run started now would still use 1000 ms.
    EXPECT_EQ(Window->udSimTime->value(), 1000);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Window->edtSimTime));
    // And F5 with such a number in the box runs nothing.
    Window->StatusBar1->showMessage("before");
    Window->edtSimTime->selectAll();
    // Below the lower limit of 10, so this covers the other end of the range, and this time F5 and
    // not leaving the box commits the number.
    QTest::keyClicks(Window->edtSimTime, "0");
    QTest::keyClick(Window.get(), Qt::Key_F5);
    QTRY_COMPARE(int(Boxes.Seen.size()), 2);
    EXPECT_EQ(Boxes.Seen[1].Text, "The value for the run length must be between 10 and " +
                                      QLocale().toString(30000) + " ms");
    // The status text was set by hand just before; any run would have replaced it.
    EXPECT_EQ(Status(), "before");
    EXPECT_EQ(Window->udSimTime->value(), 1000);
    // A number in range, typed and run at once with F5, is the run's length.
    Window->edtSimTime->selectAll();
    QTest::keyClicks(Window->edtSimTime, "20");
    QTest::keyClick(Window.get(), Qt::Key_F5);
    QTRY_VERIFY(Status().startsWith("Simulation complete"));
    // The focus never left the box, so F5 itself has to commit the typed 20 before the run starts.
    // With no reporting delay the end time is 20 ms, or 0.02 s.
    EXPECT_EQ(Window->udSimTime->value(), 20);
    EXPECT_DOUBLE_EQ(LastRun().EndTime, 0.02);
    EXPECT_EQ(Boxes.Seen.size(), 2u);
}

TEST_F(MainWindowTest, DarkModeFollowsThePaletteLuminance) {
    // The first colour is the window's background and the second its text. Dark means that the
    // background has the lower luminance; two equal colours count as light.
    EXPECT_TRUE(TfrmRplx2Main::IsDark(QColor(30, 30, 30), QColor(230, 230, 230)));
    EXPECT_FALSE(TfrmRplx2Main::IsDark(QColor(255, 255, 255), QColor(0, 0, 0)));
    EXPECT_FALSE(TfrmRplx2Main::IsDark(QColor(100, 100, 100), QColor(100, 100, 100)));
    Start();
    const QPalette Old = QApplication::palette();
    QPalette Dark = Old;
    Dark.setColor(QPalette::Window, QColor(20, 20, 20));
    Dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    QApplication::setPalette(Dark);
    QApplication::processEvents();
    EXPECT_TRUE(Blocks.Dark);
    // The chain swaps its pictures along with the flag: in dark mode the same block shows the
    // picture whose name ends in "dark".
    EXPECT_EQ(Blocks.Block(0)->CurrentPicture->Name, "bmpGenFwSSdark");
    QApplication::setPalette(Old);
    QApplication::processEvents();
    EXPECT_FALSE(Blocks.Dark);
}

TEST_F(MainWindowTest, CloseStoresPlacementAndRunLength) {
    Start();
    Window->show();
    // The window is shown and has its normal size, so the width of 700 is what has to be stored,
    // with state 0 and not maximised.
    Window->setGeometry(40, 50, 700, 500);
    Window->udSimTime->setValue(2500);
    Window->udRepDelay->setValue(3);
    Window->close();
    EXPECT_TRUE(Window->Closing);
    EXPECT_EQ(Options->SimulationTime(), 2500);
    EXPECT_EQ(Options->SimulationSkip(), 3);
    EXPECT_EQ(Options->ScreenState(), 0);
    EXPECT_EQ(Options->ScreenWidth(), 700);
    EXPECT_FALSE(Options->WindowMax());
}

TEST_F(MainWindowTest, HelpMenuAndAboutBox) {
    Start();
    Window->actHelpContents->trigger();
    Window->actHelpChangeLog->trigger();
    ASSERT_GE(Help.Pages.size(), 2u);
    // The list keeps the pages in the order they were asked for, so the last two are the ones from
    // these two triggers. Earlier entries, if there are any, do not matter.
    EXPECT_EQ(Help.Pages[Help.Pages.size() - 2], "index.html");
    EXPECT_EQ(Help.Pages.back(), "change_log.html");

    // The user's rectifier folder opens outside the program.
    std::vector<QUrl> Opened;
    // Stands in for the desktop's file manager and only records the address.
    Window->FolderOpener = [&](const QUrl& U) { Opened.push_back(U); };
    Window->actHelpRectifierFolder->trigger();
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].toLocalFile().toStdString(), UserRectifierFolder().string());
    EXPECT_TRUE(Window->mnuHelp->actions().contains(Window->actHelpRectifierFolder));
    EXPECT_EQ(Window->actHelpRectifierFolder->text(), "Open &rectifier folder");
}

TEST_F(MainWindowTest, AboutSaysWhereTheShippedRectifiersAreDocumented) {
    // The box needs no main window, so Start() is not called.
    TfrmAbout About;
    const QString Credits = About.Memo1->toPlainText();
    EXPECT_FALSE(Credits.contains("announced")) << Credits.toStdString();
    EXPECT_TRUE(Credits.contains("README.md")) << Credits.toStdString();
    // The place it names ships with the program.
    EXPECT_TRUE(std::filesystem::exists(ProgramRectifierFolder() / "README.md"));
    // Looks in the source tree as well as beside the program, so a document that is left only in
    // the build folder does not pass.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(RPLX2_SOURCE_DIR) /
                                        "data/rectifiers/README.md"));
}

TEST_F(MainWindowTest, SystemInformationShowsTheFoldersInUse) {
    Start();
    TdlgSystemInfo Info;
    Info.show();
    QApplication::processEvents();
    // The labels show paths with the platform's separators while the folder functions return
    // forward slashes, so the text is converted before the two are compared.
    auto Shown = [](QLabel* L) { return QDir::fromNativeSeparators(L->text()).toStdString(); };
    EXPECT_EQ(Shown(Info.labProgramFolder), ProgramFolder().string());
    EXPECT_EQ(Shown(Info.labRectifierFolder), UserRectifierFolder().string());
    EXPECT_EQ(Shown(Info.labExamplesFolder), UserExamplesFolder().string());
    // Built with the same format, scope and names as the program's store. Qt then works out the
    // same file name, whatever the platform's rule for it is.
    EXPECT_EQ(Shown(Info.labSettingsFile),
              QSettings(QSettings::NativeFormat, QSettings::UserScope, "Corvane", "RPLX2")
                  .fileName()
                  .toStdString());
    EXPECT_TRUE(QDir(Info.labHelpFolder->text()).exists("index.html"));
    // Every path fits in the dialog.
    for (QLabel* L : Info.findChildren<QLabel*>())
        EXPECT_TRUE(Info.rect().contains(QRect(L->mapTo(&Info, QPoint(0, 0)), L->size())))
            << L->text().toStdString();
}

} // namespace

namespace {

// Renders the window as a user sees it after a run of a shipped valve design; the pictures are
// written only when RPLX2_SHOTS names a folder, the checks run always.
TEST_F(MainWindowTest, ValveDesignRunLooksComplete) {
    Start();
    Window->resize(1000, 620);
    Window->show();
    TBoxAnswerer Boxes;
    Window->Document->OpenDesign(QString::fromStdString(
        (UserExamplesFolder() / "valve-fullwave-choke-input-pushpull.rpx").string()));
    // A missing rectifier is reported when a design opens, so silence here means that the shipped
    // example finds every rectifier it names.
    ASSERT_TRUE(Boxes.Seen.empty());
    Window->udSimTime->setValue(300);
    Simulate();
    QTreeWidget* Table = Window->pnlBot->lvwCheckMarks;
    ASSERT_GT(Table->topLevelItemCount(), 8);
    for (int i = 0; i < Table->topLevelItemCount(); ++i) {
        const QString Caption = Table->topLevelItem(i)->text(0);
        if (Caption == "V(C1)" || Caption == "V(C2)" || Caption == "I(D1)" || Caption == "I(L1)")
            Table->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }
    // One series for each of the four captions ticked above. A renamed result would lower this
    // number.
    EXPECT_EQ(Window->pnlBot->pnlChart->PlottedSeries.size(), 4);
    Blocks.SelectAt(150, 80);
    QApplication::processEvents();
    const QImage Shot = Window->grab().toImage();
    // The picture is measured in device pixels: at a ratio of 2 a window 1000 wide gives an image
    // 2000 wide.
    EXPECT_EQ(Shot.width(), Window->width() * Shot.devicePixelRatio());
    const QString Folder = qEnvironmentVariable("RPLX2_SHOTS");
    if (!Folder.isEmpty()) {
        Shot.save(Folder + "/main_window.png");
        QPalette Dark = QApplication::palette();
        const QPalette Old = Dark;
        Dark.setColor(QPalette::Window, QColor(40, 40, 40));
        Dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        Dark.setColor(QPalette::Base, QColor(30, 30, 30));
        Dark.setColor(QPalette::Text, QColor(230, 230, 230));
        QApplication::setPalette(Dark);
        QTest::qWait(50);
        Window->grab().save(Folder + "/main_window_dark.png");
        QApplication::setPalette(Old);
        QApplication::processEvents();
    }
}

} // namespace

namespace {

TEST_F(MainWindowTest, WithoutAnySolidStateRectifierStartupReportsAndGoesOn) {
    // An empty program folder leaves the start-up copies with nothing to bring, so the user's
    // library stays empty too.
    QTemporaryDir EmptyProgram;
    SetProgramFolder(EmptyProgram.path().toStdString());
    TBoxAnswerer Boxes;
    Start();
    // Undone before the first ASSERT, because a failing ASSERT leaves the test at once and the
    // empty folder would then stay in force for later tests.
    SetProgramFolder({});
    ASSERT_EQ(Boxes.Seen.size(), 1u); // one clear message: why there is no design
    EXPECT_TRUE(
        Boxes.Seen[0].Text.startsWith("The rectifier library holds no solid-state rectifier"))
        << Boxes.Seen[0].Text.toStdString();
    EXPECT_TRUE(
        Boxes.Seen[0].Text.contains(QString::fromStdString(UserRectifierFolder().string())));
    EXPECT_EQ(Blocks.Count(), 0);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file>");
    // Simulate() is called on a chain of no blocks. The engine's refusal has to come out as a
    // message box like any other failed run.
    Simulate(); // an empty design cannot run, and says so
    ASSERT_EQ(Boxes.Seen.size(), 2u);
    EXPECT_TRUE(Boxes.Seen[1].Text.startsWith("Error occurred "))
        << Boxes.Seen[1].Text.toStdString();
}

} // namespace

namespace {

int PdfPages(const QString& Name) {
    QFile F(Name);
    // -1 cannot be taken for a page count, so a file that was never written fails the comparison
    // with 1.
    if (!F.open(QIODevice::ReadOnly)) return -1;
    const QByteArray Data = F.readAll();
    // A page object is "/Type /Page" followed by something other than a letter. The four endings
    // leave out "/Type /Pages", the node that groups the pages, so a file with one page and its
    // group counts as 1.
    return Data.count("/Type /Page\n") + Data.count("/Type /Page ") + Data.count("/Type /Page>") +
           Data.count("/Type /Page/");
}

TEST_F(MainWindowTest, PrintsTheChartAndTheSchematicOnePageEach) {
    Start();
    ShortRuns();
    Simulate();
    QTreeWidget* Table = Window->pnlBot->lvwCheckMarks;
    for (int i = 0; i < Table->topLevelItemCount(); ++i)
        if (Table->topLevelItem(i)->text(0).startsWith("V("))
            Table->topLevelItem(i)->setCheckState(0, Qt::Checked);
    // With a folder for pictures given, the PDF files are kept there; otherwise they go into the
    // test's own home folder.
    const QString Folder = qEnvironmentVariable("RPLX2_SHOTS").isEmpty()
                               ? Home.path()
                               : qEnvironmentVariable("RPLX2_SHOTS");
    for (const char* Kind : {"chart", "schematic"}) {
        const QString Pdf = Folder + QString("/printed_%1.pdf").arg(Kind);
        // Plays the print dialog: it directs the printer to a PDF file and returns true for
        // "print". The lambda refers to variables of this loop, so it is set anew in each round
        // and replaced after the loop.
        Window->AskPrint = [&](QPrinter& P) {
            // The chart comes to the dialog in landscape, the shape of a chart.
            if (QString(Kind) == "chart") {
                EXPECT_EQ(P.pageLayout().orientation(), QPageLayout::Landscape);
            }
            P.setOutputFormat(QPrinter::PdfFormat);
            P.setOutputFileName(Pdf);
            return true;
        };
        // A highlight is put on before each printing, so there is something to clear. The check
        // for it comes after the loop, when the schematic has been printed last.
        Blocks.SelectAt(150, 80);
        if (QString(Kind) == "chart")
            Window->PrintChart();
        else
            Window->PrintSchematic();
        EXPECT_EQ(PdfPages(Pdf), 1) << Kind;
        // A page with nothing drawn on it would also count as one page; the size guards against
        // that.
        EXPECT_GT(QFileInfo(Pdf).size(), 1000) << Kind;
    }
    EXPECT_EQ(Blocks.Selected, nullptr); // printing the schematic clears the highlight
    Window->AskPrint = [](QPrinter&) { return false; }; // a cancelled dialog prints nothing
    const QString None = Home.path() + "/none.pdf";
    Window->PrintChart();
    EXPECT_FALSE(QFile::exists(None));
}

} // namespace

namespace {

TEST_F(MainWindowTest, PrintedSchematicIsVectorCentredAndTitled) {
    Start();
    Window->Document->SetFileName(UserFile("amp.rpx"));
    Blocks.SelectAt(150, 80);
    QBuffer Out;
    Out.open(QIODevice::WriteOnly);
    QSvgGenerator Svg;
    Svg.setOutputDevice(&Out);
    Svg.setSize(QSize(1000, 800));
    Svg.setViewBox(QRect(0, 0, 1000, 800));
    const QRect Area(50, 40, 900, 700);
    QRectF Strip;
    {
        // The painter lives in a block of its own because the SVG generator completes its output
        // when painting ends. Reading the buffer earlier would give an unfinished document.
        QPainter P(&Svg);
        Strip = Window->PaintSchematic(P, Area, 300);
    }
    // At 300 dpi over 96, centred between the margins.
    EXPECT_NEAR(Strip.width(), Blocks.TotalWidth() * 300.0 / 96, 0.5);
    // The strip is 150 screen pixels high, so at 300 dpi it measures 150 * 300 / 96 = 468.75.
    EXPECT_NEAR(Strip.height(), 150 * 300.0 / 96, 0.5);
    // QRect::right() is the last pixel inside, here 50 + 900 - 1 = 949, so 1 is added to reach the
    // true edge at 950. The margins left and right of the strip then have to agree within a unit.
    EXPECT_NEAR(Strip.left() - Area.left(), Area.right() + 1 - Strip.right(), 1);
    EXPECT_GT(Strip.top(), Area.top());
    EXPECT_LT(Strip.bottom(), Area.bottom());
    const QString Text = QString::fromUtf8(Out.data());
    // SVG keeps drawn lines as path elements and bitmaps as image elements, so the text of the
    // file tells how the blocks were printed.
    EXPECT_FALSE(Text.contains("<image")) << "block pictures printed as bitmaps";
    EXPECT_TRUE(Text.contains("<path"));
    EXPECT_TRUE(Text.contains("amp.rpx"));
    EXPECT_TRUE(Text.contains(QLocale().toString(QDate::currentDate(), QLocale::LongFormat)));
    EXPECT_EQ(Blocks.Selected, nullptr); // the highlight is not printed

    const QString Shots = qEnvironmentVariable("RPLX2_SHOTS");
    if (!Shots.isEmpty()) {
        // A4 at 150 dpi, as a printer page would receive it.
        QImage Page(1240, 1754, QImage::Format_RGB32);
        Page.fill(Qt::white);
        QPainter PP(&Page);
        // The area leaves equal margins on opposite sides: 77 + 1086 + 77 = 1240 across and 109 +
        // 1536 + 109 = 1754 down.
        Window->PaintSchematic(PP, QRect(77, 109, 1086, 1536), 150);
        PP.end();
        Page.save(Shots + "/printed_schematic_page.png");
    }

    // A strip wider than the page is made to fit.
    QImage Narrow(400, 300, QImage::Format_RGB32);
    QPainter P(&Narrow);
    // At 600 dpi the scale would be 600 / 96 = 6.25, which takes a chain of more than 220 pixels
    // past 1375, far over the 200 on offer. It has to be scaled down instead, and half a unit is
    // allowed for rounding.
    const QRectF Fitted = Window->PaintSchematic(P, QRect(10, 10, 200, 280), 600);
    EXPECT_LE(Fitted.width(), 200.5);
}

TEST_F(MainWindowTest, PrintPreviewShowsBothPages) {
    Start();
    ShortRuns();
    Simulate();
    for (QAction* A : {Window->actFilePreviewChart, Window->actFilePreviewSchematic}) {
        SCOPED_TRACE(A->objectName().toStdString());
        // Stays -1 if the dialog never opens or has no preview widget, so both cases fail the
        // check below.
        int Pages = -1;
        OnNextModal<QPrintPreviewDialog>([&](QPrintPreviewDialog* D) {
            auto* View = D->findChild<QPrintPreviewWidget*>();
            if (View) {
                // Makes the widget lay out its pages now; before that the page count may not be
                // ready.
                View->updatePreview();
                Pages = View->pageCount();
            }
            D->reject();
        });
        A->trigger();
        EXPECT_EQ(Pages, 1);
    }
}

TEST_F(MainWindowTest, F1OpensThePageOfTheControlUnderThePointer) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Window->udSimTime->setFocus();
    QTest::qWait(10);
    // The real pointer is placed just inside the panel, while the key goes to whatever has the
    // focus.
    QCursor::setPos(Window->pnlMid->mapToGlobal(QPoint(5, 5)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    ASSERT_FALSE(Help.Pages.empty());
    EXPECT_EQ(Help.Pages.back(), "simulation_toolbar.html");
}

TEST_F(MainWindowTest, InformationDialogsShowVersionAndMemory) {
    TfrmAbout About;
    // The expected version texts are put together from the build's own macros, so a new version
    // needs no change here.
    EXPECT_EQ(About.windowTitle(), "About...");
    EXPECT_EQ(About.Label1->text(),
              QString("Ver: %1.%2").arg(RPLX2_VERSION_MAJOR).arg(RPLX2_VERSION_MINOR));
    EXPECT_EQ(About.Label2->text(), QString("Build: %1").arg(RPLX2_VERSION_BUILD));
    EXPECT_EQ(About.size(), QSize(583, 397));
    TdlgSystemInfo Info;
    Info.show();
    QApplication::processEvents();
    for (QLabel* L : {Info.labAllocated, Info.labInUse, Info.labPhysTotal, Info.labPhysAvailable}) {
        // The conversion reports failure for text that is not a plain whole number, so a label
        // with a unit or group separators is caught and not read as 0.
        bool Ok = false;
        EXPECT_GT(L->text().toLongLong(&Ok), 0) << L->objectName().toStdString();
        EXPECT_TRUE(Ok);
    }
    const TMemoryFigures F = ReadMemoryFigures();
    EXPECT_LE(F.PhysAvailable, F.PhysTotal);
    const QString Folder = qEnvironmentVariable("RPLX2_SHOTS");
    if (!Folder.isEmpty()) {
        About.grab().save(Folder + "/about.png");
        Info.grab().save(Folder + "/system_info.png");
        TdlgWizard Wizard;
        Wizard.grab().save(Folder + "/wizard.png");
        TfrmMakeSource Source;
        Source.grab().save(Folder + "/pick_source.png");
        // The dialogs a new user meets, once in the light palette and once in a dark one.
        QPalette Dark = QApplication::palette();
        const QPalette Light = Dark;
        // Backgrounds and texts are set by role, in two groups, so that fields, buttons and
        // alternate rows turn dark together and the writing on them stays readable.
        for (auto Role :
             {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
            Dark.setColor(Role, QColor(35, 35, 35));
        for (auto Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            Dark.setColor(Role, QColor(230, 230, 230));
        for (const char* Look : {"", "_dark"}) {
            QApplication::setPalette(*Look ? Dark : Light);
            const QString Suffix = QString(Look) + ".png";
            // Declared before the dialog, which is given references to them, so that they outlive
            // it. A transformer uses the first and the last of the four value places, and the two
            // in between stay empty.
            double V = 300, R = 50;
            TdlgEditElement Transformer(nullptr, TElementKind::ekTransformer,
                                        {TValueRef(V), {}, {}, TValueRef(R)});
            Transformer.grab().save(Folder + "/transformer" + Suffix);
            TfrmZSRCcalc Zsrc;
            Zsrc.edtVpri->setText("232");
            // Setting the text from code does not count as leaving the field, so the handler for
            // leaving it is called by hand to bring the other figures up to date.
            Zsrc.edtVpriExit();
            Zsrc.grab().save(Folder + "/zsrc" + Suffix);
            TdlgWizard W;
            W.grab().save(Folder + "/wizard" + Suffix);
            TfrmMakeFilter Filter;
            Filter.grab().save(Folder + "/pick_filter" + Suffix);
            TdlgSystemInfo Places;
            Places.grab().save(Folder + "/system_info" + Suffix);
        }
        QApplication::setPalette(Light);
    }
}

} // namespace

TEST_F(MainWindowTest, ExportSpiceNetlistThroughTheFileMenu) {
    Start();
    Window->show();
    // These four settings make up the .tran line checked below: accuracy 2 gives the step 2.5e-05,
    // the delay of 2 s is the start of recording, and 2 + 0.300 gives the stop time 2.3. The
    // largest step, 1.25e-05, is half the interval.
    Window->DesignerOptions->SetAccuracy(2);
    Window->DesignerOptions->SetMainsFrequency(50);
    Window->udSimTime->setValue(300);
    Window->udRepDelay->setValue(2);

    // The real save dialog: a name typed without extension comes back with ".cir".
    QTimer::singleShot(100, [] {
        // Runs from a timer, because AskSpiceFileName() below blocks in the dialog's event loop
        // until the name has been accepted.
        auto* Dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(Dlg);
        EXPECT_EQ(Dlg->windowTitle(), "Export SPICE netlist");
        // The name Qt gives the input line of its own file dialog. A native system dialog has no
        // such child, so the test needs the Qt one.
        auto* Edit = Dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(Edit);
        Edit->setText("supply");
        QTest::keyClick(Edit, Qt::Key_Return);
    });
    // Called before the hook is replaced further down, so this is still the window's real dialog.
    const QString Chosen = Window->AskSpiceFileName();
    EXPECT_EQ(QFileInfo(Chosen).fileName(), "supply.cir");

    // The item of the real File menu, chosen by its access key, writes the design and the run
    // the Simulate button would start now.
    const QString Target = UserFile("supply.cir");
    Window->AskSpiceFileName = [&] { return Target; };
    QAction* Item = Window->findChild<QAction*>("actFileExportSpice");
    ASSERT_TRUE(Item);
    EXPECT_TRUE(Window->mnuFile->actions().contains(Item));
    EXPECT_EQ(Item->text().remove('&'), "Export SPICE netlist...");
    Window->mnuFile->popup(Window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window->mnuFile));
    // Opening the menu and pressing its access key has to run the export before this returns, as
    // the file is read on the next lines.
    QTest::keyClick(Window->mnuFile, Qt::Key_I);
    QFile F(Target);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QString Net = QString::fromUtf8(F.readAll());
    EXPECT_TRUE(Net.contains("\n.tran 2.5e-05 2.3 2 1.25e-05 uic\n")) << Net.toStdString();
    EXPECT_TRUE(Net.startsWith("* RPLX2 design (untitled)\n"));
    EXPECT_TRUE(Net.contains("* T1: transformer"));
    // A SPICE sine takes its peak and not its RMS value: the default 12 V times 1.414 gives
    // 16.968, at the 50 Hz chosen above.
    EXPECT_TRUE(Net.contains("SIN(0 16.968 50 0 0 0)"));
    EXPECT_EQ(Status(), "SPICE netlist written to " + Target);

    // A folder that does not exist: an error box, nothing written.
    const QString Bad = UserFile("no/such/x.cir");
    // The file's folder is missing, so opening it for writing fails whatever rights the user has.
    Window->AskSpiceFileName = [&] { return Bad; };
    TBoxAnswerer Boxes;
    Window->actFileExportSpice->trigger();
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
    EXPECT_TRUE(Boxes.Seen[0].Text.startsWith("Unable to save "))
        << Boxes.Seen[0].Text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Bad));
}
TEST_F(MainWindowTest, AnUnstableRunIsReportedWithTheResultsSoFar) {
    Start();
    // Far outside the dialog's range, the values overflow within the first milliseconds.
    dynamic_cast<TBlockSource&>(*Blocks.Block(0)).TransformerVoltage = 1e300;
    Window->udSimTime->setValue(100);
    QString Text, Caption;
    QImage Shot;
    // The real box is handled here instead of by TBoxAnswerer, because the test also wants its
    // picture. It must be clicked away in the handler, or Simulate() would never return.
    OnNextModal<QMessageBox>([&](QMessageBox* Box) {
        Text = Box->text();
        Caption = Box->windowTitle();
        Shot = Box->grab().toImage();
        if (const char* Dir = std::getenv("RPLX2_SHOTS"))
            Shot.save(QString(Dir) + "/unstable-run-box.png");
        Box->button(QMessageBox::Ok)->click();
    });
    Simulate();
    EXPECT_EQ(Caption, "Error");
    // The time varies with the platform's arithmetic, so only its form is fixed: six decimals and
    // a leading 0, which means that the run failed within its first second.
    EXPECT_TRUE(QRegularExpression("^Error occurred Simulation became unstable at time "
                                   "0\\.\\d{6}S$")
                    .match(Text)
                    .hasMatch())
        << Text.toStdString();
    EXPECT_FALSE(Shot.isNull());
    EXPECT_LT(LastRun().Time, LastRun().EndTime);
    // Every element is listed with the finite values recorded before the failure.
    ASSERT_EQ(Rows(), 8);
    // Columns 1 to 5 are the figures and column 0 is the caption. An overflowed sample let into
    // the statistics would turn up here as Inf or Nan.
    for (int i = 0; i < Rows(); ++i)
        for (int Column = 1; Column <= 5; ++Column) {
            const QString Cell = Window->pnlBot->lvwCheckMarks->topLevelItem(i)->text(Column);
            EXPECT_FALSE(Cell.contains("Inf") || Cell.contains("Nan") || Cell.contains("nan"))
                << Cell.toStdString();
        }
    // The failed run has to give the window back in the same way as a finished one.
    EXPECT_TRUE(Window->mnuFile->isEnabled());
}

// ---- Nothing the user made is lost; bad input never ends the program ----

namespace {

QString ChartTitleText(TfrmRplx2Main& W) {
    // The title sits in the top left cell of the chart's layout. If something else is there the
    // cast gives null and the result is an empty string.
    auto* T = qobject_cast<QCPTextElement*>(W.pnlBot->Chart1->plotLayout()->element(0, 0));
    return T ? T->text() : QString();
}

double FirstVoltage(const TBlocks& B) {
    // The cast is unchecked, so the chain must not be empty and must begin with a source, as the
    // default design and DesignBytes() both do.
    return static_cast<TBlockSource*>(B.Block(0))->TransformerVoltage;
}

// A file that fails to read is reported with the reader's message, leaves the design and the
// name the window had, and Save never writes over it.
TEST_F(MainWindowTest, ADesignThatFailsToLoadIsNeverSavedOver) {
    // The design is first saved under a name of its own, so that a failed load has a good name it
    // could wrongly replace.
    Start();
    const QString Mine = UserFile("mine.rpx");
    Window->AskSaveFileName = [&] { return Mine; };
    Window->actFileSaveAs->trigger();
    ASSERT_EQ(Window->Document->FileName, Mine);
    const std::string Good = DesignBytes(XMLRectList.DefaultSS());
    // Three ways to be unreadable. The truncated design has a correct header and block count and
    // runs out of data at the end, so it fails after reading has begun; the other two are turned
    // away at the header.
    struct Case {
        const char* What;
        std::string Data;
        QString Reason;
    } const Cases[] = {
        {"truncated", Good.substr(0, Good.size() - 7), "Unexpected end of data"},
        {"empty", "", "Cannot open the file - it is corrupt"},
        {"text", "shopping list\n", "Cannot open the file - it is corrupt"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        const QString Broken = UserFile(QString(C.What) + ".rpx");
        WriteBytes(Broken, C.Data);
        const QByteArray Before = FileBytes(Broken);
        // A new collector for each case, so that the count of one box belongs to this file alone.
        TBoxAnswerer Boxes;
        Window->AskOpenFileName = [&] { return Broken; };
        Window->actFileOpen->trigger();
        ASSERT_EQ(Boxes.Seen.size(), 1u);
        EXPECT_TRUE(Boxes.Seen[0].Text.startsWith("Unable to open " + Broken + ": " + C.Reason))
            << Boxes.Seen[0].Text.toStdString();
        EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Window->Document->FileName, Mine);
        // 12 is the voltage of the default design, while the broken file carries 250. A chain that
        // was half loaded before the error would show the wrong one.
        EXPECT_EQ(FirstVoltage(Blocks), 12);
        // The window still bears its old name, so this save goes to mine.rpx and the broken file
        // keeps its bytes.
        Window->actFileSave->trigger();
        EXPECT_EQ(FileBytes(Broken), Before);

        // Reading a failed file by name leaves the window untitled: Save becomes Save As.
        Window->Document->SetFileName(Broken);
        Window->Document->LoadDesign();
        EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file>");
        EXPECT_FALSE(Window->actFileSave->isEnabled());
        // An empty name is what a cancelled dialog returns. Save on an untitled design asks for a
        // name, gets none and writes nothing.
        Window->AskSaveFileName = [] { return QString(); };
        Window->actFileSave->trigger();
        EXPECT_EQ(FileBytes(Broken), Before);
        // Gives the window its name back, since the next case starts by expecting it.
        Window->AskSaveFileName = [&] { return Mine; };
        Window->actFileSaveAs->trigger();
    }
}

// A design naming a rectifier this library lacks opens with the name kept and marked, saves
// back unchanged, and refuses to run with a message naming the rectifier and the folder.
TEST_F(MainWindowTest, ADesignWithAMissingRectifierOpensAndRefusesToRun) {
    Start();
    ShortRuns();
    const QString Foreign = UserFile("foreign.rpx");
    // A name that no shipped rectifier has, with spaces and brackets in it to show that it is
    // carried through word for word.
    const std::string Data = DesignBytes("EZ81 (from a friend)");
    WriteBytes(Foreign, Data);
    TBoxAnswerer Boxes;
    Window->AskOpenFileName = [&] { return Foreign; };
    Window->actFileOpen->trigger();
    // Told once, as it opens: which rectifier is missing and where its file goes.
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Warning");
    EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Boxes.Seen[0].Text.contains("\"EZ81 (from a friend)\""))
        << Boxes.Seen[0].Text.toStdString();
    EXPECT_TRUE(Boxes.Seen[0].Text.contains("(missing)"));
    EXPECT_TRUE(
        Boxes.Seen[0].Text.contains(QString::fromStdString(UserRectifierFolder().string())));
    // Emptied so that the count after the click covers the message of the refused run alone.
    Boxes.Seen.clear();
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + Foreign + " ]");
    EXPECT_EQ(FirstVoltage(Blocks), 250);
    EXPECT_EQ(Blocks.Block(0)->ElementAt(1)->LabelText(), "D1 (missing) EZ81 (from a friend)");

    Window->btnSimulate->click();
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_TRUE(Boxes.Seen[0].Text.contains("\"EZ81 (from a friend)\""))
        << Boxes.Seen[0].Text.toStdString();
    EXPECT_TRUE(
        Boxes.Seen[0].Text.contains(QString::fromStdString(UserRectifierFolder().string())));
    // The refusal comes before anything is computed, so there must be no results and no message of
    // completion.
    EXPECT_FALSE(Window->pnlBot->ResultsValid());
    EXPECT_FALSE(Status().startsWith("Simulation complete"));

    // Set by hand so that its clearing shows that the save took place.
    Window->Document->SetModified(true);
    Window->actFileSave->trigger();
    EXPECT_FALSE(Window->Document->Modified);
    // Compared byte by byte: the "(missing)" mark belongs to the display and must not get into the
    // file, or the design would no longer match once the rectifier is installed.
    EXPECT_EQ(FileBytes(Foreign), QByteArray::fromStdString(Data));
}

// The save question offers Cancel; Cancel and Escape abandon the command that asked.
TEST_F(MainWindowTest, SaveQuestionCancelAbandonsEveryCommand) {
    Start();
    Window->show();
    const QString Other = UserFile("other.rpx");
    WriteBytes(Other, DesignBytes(XMLRectList.DefaultSS()));
    // Puts the file in the menu through the store, without opening it, so the chain and the
    // window's untitled state remain as they were.
    Options->AddRecentFile(Other);
    Window->SyncRecentFiles();
    QAction* Recent = Window->findChild<QAction*>("N01");
    ASSERT_TRUE(Recent && Recent->isVisible());
    bool Asked = false;
    // Records that the file dialog was reached. The save question has to come first, so after
    // Cancel this must still be false.
    Window->AskOpenFileName = [&] {
        Asked = true;
        return Other;
    };
    struct Command {
        const char* What;
        std::function<void()> Run;
    } const Commands[] = {
        {"new", [&] { Window->actFileNew->trigger(); }},
        {"open", [&] { Window->actFileOpen->trigger(); }},
        {"recent file", [&] { Recent->trigger(); }},
        {"close", [&] { EXPECT_FALSE(Window->close()); }},
    };
    // Eight rounds, four commands with two ways of refusing. Each sets the voltage and the flag
    // again, so it does not depend on the round before.
    for (const bool Escape : {false, true}) {
        for (const Command& C : Commands) {
            SCOPED_TRACE(std::string(C.What) + (Escape ? " with Escape" : " with Cancel"));
            static_cast<TBlockSource*>(Blocks.Block(0))->TransformerVoltage = 77;
            Window->Document->SetModified(true);
            QStringList Buttons;
            bool Answered = false;
            QTimer Poll;
            Poll.setInterval(5);
            QObject::connect(&Poll, &QTimer::timeout, [&] {
                auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                // The timer keeps firing while the click or key is handled. Once answered it does
                // nothing more, and until then it waits for a message box that is really on
                // screen.
                if (Answered || !Box || !Box->isVisible()) return;
                Answered = true;
                for (QAbstractButton* B : Box->buttons())
                    Buttons << B->text().remove('&');
                if (Escape)
                    QTest::keyClick(Box, Qt::Key_Escape);
                else if (QAbstractButton* B = Box->button(QMessageBox::Cancel))
                    B->click();
                else
                    Box->button(QMessageBox::No)->click(); // a box without Cancel
            });
            // Started before the command, which blocks in the box until this timer has answered
            // it.
            Poll.start();
            C.Run();
            Poll.stop();
            EXPECT_TRUE(Answered);
            EXPECT_TRUE(Buttons.contains("Cancel")) << Buttons.join(",").toStdString();
            EXPECT_FALSE(Asked);
            EXPECT_EQ(FirstVoltage(Blocks), 77);
            EXPECT_TRUE(Window->Document->Modified);
            EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file> *");
            EXPECT_TRUE(Window->isVisible());
            // A refused close must take this flag back, because the window goes on living after
            // it.
            EXPECT_FALSE(Window->Closing);
        }
    }
    // Yes with a Save As that is cancelled keeps the work too.
    TBoxAnswerer Yes(QMessageBox::Yes);
    // Yes leads to Save as, since the design is untitled, and the empty name cancels that. The new
    // file must then be given up as well, or the answer Yes would lose the work.
    Window->AskSaveFileName = [] { return QString(); };
    Window->actFileNew->trigger();
    EXPECT_EQ(FirstVoltage(Blocks), 77);
    EXPECT_TRUE(Window->Document->Modified);
}

TEST_F(MainWindowTest, AFailedSaveAsKeepsTheOldName) {
    Start();
    const QString Mine = UserFile("mine.rpx");
    Window->AskSaveFileName = [&] { return Mine; };
    Window->actFileSaveAs->trigger();
    const QString Title = Window->windowTitle();
    const QString Chart = ChartTitleText(*Window);
    // The chart's title carries the file name too, so the name is shown in two places and both
    // have to stay with the old file.
    EXPECT_TRUE(Chart.contains(Mine));
    Window->Document->SetModified(true);
    // The folder does not exist, so the write fails after the user has already chosen the new
    // name. That is the moment at which the name could be changed too soon.
    const QString Nowhere = UserFile("no such folder/elsewhere.rpx");
    Window->AskSaveFileName = [&] { return Nowhere; };
    TBoxAnswerer Boxes;
    Window->actFileSaveAs->trigger();
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_TRUE(Boxes.Seen[0].Text.startsWith("Unable to save " + Nowhere));
    EXPECT_EQ(Window->Document->FileName, Mine);
    // The star remains because nothing was saved.
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + Mine + " ] *");
    EXPECT_EQ(ChartTitleText(*Window), Chart);
    EXPECT_FALSE(QFileInfo::exists(Nowhere));
}

TEST_F(MainWindowTest, ClosingTheWindowDuringARunCancelsItPromptly) {
    Start();
    Window->show();
    Window->udSimTime->setValue(3000);
    bool Closed = false;
    QObject::connect(Window->Runner, &TRunController::Progress, Window.get(), [&] {
        // Closes the window from inside a progress report, with the run still going. Later reports
        // do nothing once the close has been accepted.
        if (!Closed) Closed = Window->close();
    });
    Simulate();
    EXPECT_TRUE(Closed);
    EXPECT_FALSE(Window->isVisible());
    // The close asks the runner to stop in the same way as the Cancel button, which is why
    // Simulate() returns here at all.
    EXPECT_TRUE(Window->Runner->CancelRequested());
    EXPECT_LT(LastRun().Time, 0.5); // stopped at the next progress call, far from the 3 s end
    EXPECT_FALSE(Window->Running);
    // The close waited for the worker: nothing runs on behind the closed window.
    EXPECT_FALSE(Window->Runner->Running());
}

// A folder where the settings file belongs: the store cannot be written, whoever runs the
// test, and reads give the defaults.
void MakeStoreUnwritable(const QString& Home) {
    // The file has to go first, as a folder cannot be made under a name that is taken by a file.
    QFile::remove(Home + "/config/Corvane/RPLX2.conf");
    // ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(QDir().mkpath(Home + "/config/Corvane/RPLX2.conf"));
}

TEST_F(MainWindowTest, UnwritableSettingsAreReportedOnceAtStartup) {
    // Before Start(), so that every write during start-up meets the fault.
    MakeStoreUnwritable(Home.path());
    TBoxAnswerer Boxes;
    // The store forgot that the wizard ran, so it comes; its choices cannot be stored either.
    OnNextModal<TdlgWizard>([](TdlgWizard* W) {
        W->btnNext1->click();
        W->btnNext2->click();
        W->btnFinish->click();
    });
    Start(false);
    // Several settings fail to be written here, but only the first one, the mains frequency from
    // the wizard, raises a box.
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_TRUE(Boxes.Seen[0].Text.startsWith("Unable to write the setting SimulationFrequency"))
        << Boxes.Seen[0].Text.toStdString();
    // Start-up ran to its end despite the message, and the window no longer counts as being
    // created.
    EXPECT_FALSE(Window->Creating);
    EXPECT_EQ(Window->DesignerOptions->MainsFrequency(), 60);
    EXPECT_EQ(Blocks.Count(), 3);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file>");
}

TEST_F(MainWindowTest, UnwritableSettingsDoNotStopAnOptionToggleOrTheClose) {
    Start();
    Window->show();
    // Spoiled only after a normal start, so the first write that fails is the toggle below.
    MakeStoreUnwritable(Home.path());
    TBoxAnswerer Boxes;
    Window->actOptionsSoftStart->trigger();
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_TRUE(Boxes.Seen[0].Text.startsWith("Unable to write the setting SoftStart"));
    // The option takes effect in memory, in the run settings and in the menu, although it could
    // not be stored. It holds until the program ends.
    EXPECT_TRUE(Window->DesignerOptions->SoftStart());
    EXPECT_TRUE(Window->RunSettings().SoftStart);
    EXPECT_TRUE(Window->actOptionsSoftStart->isChecked());
    Window->actOptionsMains50->trigger(); // once shown, the same trouble is not repeated
    EXPECT_EQ(Window->DesignerOptions->MainsFrequency(), 50);
    EXPECT_EQ(Window->RunSettings().MainsFrequency, 50);
    // The close writes the placement and fails too. It must neither be refused for that nor show a
    // second box.
    EXPECT_TRUE(Window->close());
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Boxes.Seen.size(), 1u);

    // A fresh window reports the close on its own.
    Window.reset();
    // The old window goes first because it was built over this chain. The chain is then emptied so
    // that the new window starts from nothing, as the program does.
    Blocks.Clear();
    Window = std::make_unique<TfrmRplx2Main>(Blocks);
    Window->show();
    EXPECT_TRUE(Window->close());
    // The memory of having reported the trouble belongs to the window, so a new one reports again,
    // once, and names the first setting that its close tried to write.
    ASSERT_EQ(Boxes.Seen.size(), 2u);
    EXPECT_TRUE(Boxes.Seen[1].Text.startsWith("Unable to write the setting ScreenState"))
        << Boxes.Seen[1].Text.toStdString();
}

TEST_F(MainWindowTest, OutOfRangeSettingsAreReplacedAndTheWindowLandsOnAScreen) {
    // Written straight to the store, which does not check them. Start-up has to bring each one
    // back into range: 0 Hz becomes 60, accuracy 9 becomes 1 and the table width of -500 becomes
    // 100.
    Options->SetSimulationFrequency(0);
    Options->SetAccuracy(9);
    Options->SetTableWidth(-500);
    // Left of every screen, below it and far too wide, but with a height that fits. The position
    // and the width have to be corrected, the height kept.
    Options->SetScreenLeft(-20000);
    Options->SetScreenTop(40000);
    Options->SetScreenWidth(100000);
    Options->SetScreenHeight(400);
    Start();
    EXPECT_EQ(Window->DesignerOptions->MainsFrequency(), 60);
    EXPECT_EQ(Window->RunSettings().MainsFrequency, 60);
    EXPECT_EQ(Window->DesignerOptions->Accuracy(), 1);
    EXPECT_EQ(Window->DesignerOptions->TableWidth(), 100);
    // A run is made because a frequency of 0 that slipped through would do its harm there.
    ShortRuns();
    Simulate();
    EXPECT_TRUE(Status().startsWith("Simulation complete")) << Status().toStdString();
    Window->show();
    QCoreApplication::processEvents();
    // The available area leaves out task bars and the like, and the frame geometry takes in the
    // title bar, so the user can reach the whole window.
    const QRect Available = Window->screen()->availableGeometry();
    EXPECT_TRUE(Available.contains(Window->frameGeometry()))
        << Window->frameGeometry().x() << "," << Window->frameGeometry().y() << " "
        << Window->frameGeometry().width() << " in " << Available.width() << "x"
        << Available.height();
    // height() does not include the frame, so it may fall a little short of the stored 400 but
    // must not go beyond it.
    EXPECT_LE(Window->height(), 400);
    EXPECT_GE(Window->height(), 380);
    // A placement already on the screen is kept as stored.
    EXPECT_EQ(TfrmRplx2Main::PlaceOnScreen(QRect(10, 20, 300, 200)), QRect(10, 20, 300, 200));
}

// The user emptied the rectifier folder: the start-up copies refill it and the default design
// appears in the same start, without a message.
TEST_F(MainWindowTest, AnEmptiedRectifierLibraryIsRefilledWithoutAMessage) {
    // Makes the folder before the start, empty. The copying has to go by what the folder holds, as
    // a check for the folder alone would find it there and bring nothing.
    QDir().mkpath(Home.path() + "/appdata/rplx/rectifiers");
    TBoxAnswerer Boxes;
    Start();
    EXPECT_TRUE(Boxes.Seen.empty());
    EXPECT_EQ(Blocks.Count(), 3);
    EXPECT_GE(XMLRectList.Count(), 20);
}

// Help works with no outside program: the help window shows the page, follows links between
// pages, goes back and forward and lists the contents.
TEST_F(MainWindowTest, HelpOpensInTheProgramsOwnWindow) {
    // The fixture replaced the opener with one that only records pages. Putting back the one it
    // kept lets the real help window open.
    HelpOpener = Help.Previous; // the program's own opener
    Start();
    Window->show();
    const int Before = static_cast<int>(Help.Pages.size());
    Window->actHelpContents->trigger();
    THelpWindow* W = THelpWindow::Instance();
    ASSERT_TRUE(W);
    // The recorder saw nothing new, so the page went to the program's own window.
    EXPECT_EQ(static_cast<int>(Help.Pages.size()), Before);
    EXPECT_TRUE(W->isVisible());
    EXPECT_EQ(W->Browser->source().fileName(), "index.html");
    EXPECT_EQ(W->lstContents->item(0)->text(), "Contents");
    // The list is compared with the help files beside the program, one entry for each page, so a
    // page that is added has to appear without any change here.
    EXPECT_EQ(
        W->lstContents->count(),
        QDir(QCoreApplication::applicationDirPath() + "/help/html").entryList({"*.html"}).size());

    // Only the file name decides which page opens; the folder in front of it is not part of the
    // source's name.
    ShowHelp(QString("rplx2help/main_screen.html"));
    EXPECT_EQ(W->Browser->source().fileName(), "main_screen.html");
    // The contents list follows the page, also when the page was not picked from the list.
    EXPECT_EQ(W->lstContents->currentItem()->data(Qt::UserRole).toUrl().fileName(),
              "main_screen.html");
    // Follow the first link of the page from the keyboard, as a user may.
    W->Browser->setFocus();
    // Tab moves to the first link of the page and selects it, so its address can be read from the
    // text cursor before Return follows it.
    QTest::keyClick(W->Browser, Qt::Key_Tab);
    const QString Link = W->Browser->textCursor().charFormat().anchorHref();
    ASSERT_FALSE(Link.isEmpty());
    QTest::keyClick(W->Browser, Qt::Key_Return);
    const QString Followed = W->Browser->source().fileName();
    // The link may point to a place within a page. Reducing it to the file name leaves that part
    // out, as is done for the browser's source.
    EXPECT_EQ(Followed, QUrl(Link).fileName());
    EXPECT_TRUE(W->btnBack->isEnabled());
    // Back, forward and contents are tried in this order because each depends on the history made
    // by the step before; forward is enabled only after going back.
    W->btnBack->click();
    EXPECT_EQ(W->Browser->source().fileName(), "main_screen.html");
    EXPECT_TRUE(W->btnForward->isEnabled());
    W->btnForward->click();
    EXPECT_EQ(W->Browser->source().fileName(), Followed);
    W->btnContents->click();
    EXPECT_EQ(W->Browser->source().fileName(), "index.html");

    // A page picked in the contents list.
    for (int i = 0; i < W->lstContents->count(); ++i) {
        QListWidgetItem* Item = W->lstContents->item(i);
        if (Item->data(Qt::UserRole).toUrl().fileName() != "legal_block_combinations.html")
            continue;
        // The position used for the click is measured in the visible part of the list, so the
        // entry has to be scrolled into view first.
        W->lstContents->scrollToItem(Item);
        // Clicks go to the viewport, the inner widget of a Qt list that receives the mouse, and
        // visualItemRect() uses its coordinates.
        QTest::mouseClick(W->lstContents->viewport(), Qt::LeftButton, {},
                          W->lstContents->visualItemRect(Item).center());
    }
    EXPECT_EQ(W->Browser->source().fileName(), "legal_block_combinations.html");
    if (const QByteArray Shots = qgetenv("RPLX2_SHOTS"); !Shots.isEmpty())
        W->grab().save(QString::fromLocal8Bit(Shots) + "/help-window.png");

    ShowHelp(QString("rplx2help/no_such_page.html"));
    // A page that is not there is answered with a text naming it in the same window, so the user
    // is not left with an empty view.
    EXPECT_TRUE(W->Browser->toPlainText().contains("no_such_page.html is not installed"));
    W->close();
}

} // namespace
