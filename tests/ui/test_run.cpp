// The designer's run on its worker thread: the window stays alive while it goes, Cancel and
// closing stop it, the chain is left alone meanwhile, and the results are those of a run on
// the calling thread.
#include "UiSupport.h"
#include "WindowFixture.h"
#include "cRenderBox.h"
#include "uCoreBFilter.h"
#include "uCoreBlock.h"
#include "uCoreElement.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uQtInteraction.h"
#include "uResultsPanel.h"
#include "uSettle.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

class RunTest : public TWindowFixture {
protected:
    QString Status() const { return Window->StatusBar1->currentMessage(); }
    // Calls Action at the first progress report of the next run.
    void AtFirstProgress(std::function<void()> Action) {
        auto Done = std::make_shared<bool>(false);
        QObject::connect(Window->Runner, &TRunController::Progress, Window.get(), [Done, Action] {
            if (*Done) return;
            *Done = true;
            Action();
        });
    }
    // A run far longer than any test waits for.
    void LongRun() { Window->udSimTime->setValue(30000); }
};

// Counts the events of one kind a widget receives while the run goes on.
class TEventCounter : public QObject {
public:
    TEventCounter(QWidget* Target, QEvent::Type AType, const bool& ARunning)
        : Type(AType), Running(ARunning) {
        Target->installEventFilter(this);
    }
    int Seen = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == Type && Running) ++Seen;
        return false;
    }

private:
    QEvent::Type Type;
    const bool& Running;
};

TEST_F(RunTest, TheWindowRepaintsAndResizesWhileALongRunGoesOn) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    LongRun();
    const qint64 Picture = Window->pnlTop->SchematicBitmap.cacheKey();
    TEventCounter Resizes(Window.get(), QEvent::Resize, Window->Running);
    TEventCounter Paints(Window->pnlTop->RenderBox, QEvent::Paint, Window->Running);
    QStringList Progress;
    QObject::connect(Window->StatusBar1, &QStatusBar::messageChanged, Window.get(),
                     [&](const QString& Text) { Progress << Text; });
    // A timer of the window's own thread grows and shrinks the window and asks for repaints;
    // it only gets its turns when the thread is not busy simulating.
    int Ticks = 0;
    bool PictureKept = true;
    QTimer Timer;
    Timer.setInterval(15);
    QObject::connect(&Timer, &QTimer::timeout, Window.get(), [&] {
        if (!Window->Running) return;
        ++Ticks;
        Window->resize(820 + 40 * (Ticks % 2), 500 + 20 * (Ticks % 2));
        Window->pnlTop->RenderBox->repaint();
        // Neither the resize nor the repaint draws the chain the worker is writing.
        PictureKept = PictureKept && Window->pnlTop->SchematicBitmap.cacheKey() == Picture;
        if (Ticks == 12) Window->btnCancelClick();
    });
    Timer.start();
    Simulate();
    EXPECT_GE(Ticks, 12);
    EXPECT_GE(Resizes.Seen, 10);
    EXPECT_GE(Paints.Seen, 10);
    // The run reported while the window was busy resizing, in the text it always used.
    ASSERT_FALSE(Progress.isEmpty());
    EXPECT_TRUE(Progress.front().startsWith("Time=")) << Progress.front().toStdString();
    EXPECT_TRUE(Progress.front().endsWith("% done"));
    EXPECT_EQ(Status(), "Simulation cancelled");
    EXPECT_TRUE(PictureKept);
    // The schematic showed the picture it had; it draws again once the run has ended.
    EXPECT_NE(Window->pnlTop->SchematicBitmap.cacheKey(), Picture);
    EXPECT_FALSE(Window->pnlTop->IsFrozen());
}

TEST_F(RunTest, TheCancelButtonStopsALongRunAtItsNextProgressCall) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    LongRun();
    double CancelledAt = -1;
    QObject::connect(Window->Runner, &TRunController::Progress, Window.get(), [&](double Time) {
        if (CancelledAt >= 0) return;
        CancelledAt = Time;
        ASSERT_TRUE(Window->btnCancel->isVisible());
        QTest::mouseClick(Window->btnCancel, Qt::LeftButton);
        EXPECT_FALSE(Window->btnCancel->isEnabled());
    });
    Simulate();
    ASSERT_GE(CancelledAt, 0);
    EXPECT_TRUE(Window->Runner->CancelRequested());
    EXPECT_EQ(Status(), "Simulation cancelled");
    EXPECT_LT(LastRun().Time, 1.0)
        << "a 30 s run went on for " << LastRun().Time << " s after the cancel";
    EXPECT_EQ(Blocks.RunBlockCount(), 0);
    // The results of what was recorded are shown, and the window is back to normal.
    EXPECT_TRUE(Window->pnlBot->ResultsValid());
    EXPECT_TRUE(Window->btnSimulate->isVisible());
    EXPECT_FALSE(Window->btnCancel->isVisible());
    EXPECT_TRUE(Window->mnuFile->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(RunTest, EditsFilesAndOptionsAreRefusedWhileARunHoldsTheChain) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Window->udSimTime->setValue(20);
    Simulate(); // results to tick while the next run goes on
    ASSERT_TRUE(Window->pnlBot->ResultsValid());
    const std::string Before = SaveDesignBytes(Blocks);
    Window->Document->SetModified(true);
    const QString Design = UserFile("other.rpx");
    SaveDesignFile(Blocks, Design.toStdString());
    LongRun();
    AtFirstProgress([&] {
        // What the user sees: every way to change the design or the run is closed; the
        // schematic and the last results stay to be looked at (the run is on a snapshot).
        for (QWidget* W :
             std::initializer_list<QWidget*>{Window->mnuFile, Window->mnuEdit, Window->mnuOptions})
            EXPECT_FALSE(W->isEnabled()) << W->objectName().toStdString();
        EXPECT_TRUE(Window->pnlTop->AreEditsLocked());
        EXPECT_FALSE(Window->actEditUndo->isEnabled());
        // Keys and calls that would edit anyway do nothing and ask nothing.
        Blocks.Selected = nullptr;
        QTest::keyClick(Window.get(), Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(Window.get(), Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(Window.get(), Qt::Key_Z, Qt::ControlModifier);
        Window->Document->FileNew();
        Window->Document->OpenGivenFiles({Design}, false);
        EXPECT_FALSE(Window->Document->OpenDesign(Design));
        Window->EditUndo();
        Window->btnSimulateClick(); // one run at a time
        EXPECT_TRUE(Fake.Messages.empty());
        Window->btnCancelClick();
    });
    TBoxAnswerer Boxes;
    Simulate();
    EXPECT_TRUE(Boxes.Seen.empty());
    EXPECT_EQ(SaveDesignBytes(Blocks), Before);
    EXPECT_TRUE(Window->Document->FileName.isEmpty());
    EXPECT_EQ(Status(), "Simulation cancelled");
    // Afterwards the same ways are open again.
    for (QWidget* W :
         std::initializer_list<QWidget*>{Window->mnuFile, Window->mnuEdit, Window->mnuOptions,
                                         Window->pnlTop, Window->pnlBot->lvwCheckMarks})
        EXPECT_TRUE(W->isEnabled()) << W->objectName().toStdString();
}

// The run goes on a snapshot of the design: meanwhile the schematic can be scrolled but not
// edited, and the last run's results stay in the table and the chart, their rows still to be
// ticked, until the run hands back its own.
TEST_F(RunTest, TheDesignAndTheLastResultsStayShownWhileARunGoesOn) {
    Start();
    // A schematic wider than its box, so that it has something to scroll.
    for (int i = 0; i < 8; ++i)
        Blocks.Insert(2, std::make_unique<TBlockFilterRC>(100, 1e-4, 0.5));
    Window->resize(Window->minimumWidth(), Window->height());
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    Window->udSimTime->setValue(20);
    Simulate();
    ASSERT_TRUE(Window->pnlBot->ResultsValid());
    QTreeWidget* Table = Window->pnlBot->lvwCheckMarks;
    auto Item = [&](const char* Caption) {
        return Table->findItems(Caption, Qt::MatchExactly, 0).value(0);
    };
    ASSERT_TRUE(Item("V(C1)") && Item("I(D1)"));
    Item("V(C1)")->setCheckState(0, Qt::Checked);
    const QString Figure = Item("V(C1)")->text(1);
    ASSERT_FALSE(Figure.isEmpty());
    const std::shared_ptr<const TRunResult> Before = Window->Runner->Result();
    ASSERT_NE(Before, nullptr);
    QScrollBar* Bar = Window->pnlTop->ScrollBar1;
    QElapsedTimer Clock;
    Clock.start();
    while (!(Bar->isVisible() && Bar->maximum() > 0) && Clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(Bar->isVisible() && Bar->maximum() > 0)
        << Window->width() << " " << Blocks.TotalWidth() << " "
        << Window->pnlTop->RenderBox->width();
    LongRun();
    bool Looked = false;
    AtFirstProgress([&] {
        Looked = true;
        ASSERT_TRUE(Window->Running);
        EXPECT_FALSE(Window->mnuEdit->isEnabled());
        // The schematic scrolls under the user's keys ...
        EXPECT_TRUE(Window->pnlTop->isEnabled());
        const int Was = Bar->value();
        QTest::keyClick(Bar, Qt::Key_PageDown);
        EXPECT_GT(Bar->value(), Was);
        // ... but neither a right click nor a double click on a block edits anything.
        TRenderBox* Box = Window->pnlTop->RenderBox;
        const QPoint OnBlock(20, Box->height() / 2);
        QTest::mouseMove(Box, OnBlock);
        QTest::mouseClick(Box, Qt::RightButton, {}, OnBlock);
        QTest::mouseDClick(Box, Qt::LeftButton, {}, OnBlock);
        EXPECT_TRUE(Fake.PopupsShown.empty());
        EXPECT_TRUE(Fake.DialogsOpened.empty());
        // The last results are there as they were, and a row ticked now plots its trace.
        EXPECT_TRUE(Table->isEnabled());
        EXPECT_EQ(Item("V(C1)")->text(1), Figure);
        EXPECT_TRUE(Window->pnlBot->pnlChart->IsPlotted("V(C1)"));
        Item("I(D1)")->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(Window->pnlBot->pnlChart->IsPlotted("I(D1)"));
        EXPECT_FALSE(Item("I(D1)")->text(1).isEmpty());
        EXPECT_EQ(Window->pnlBot->Shown(), Before);
        Window->btnCancelClick();
    });
    Simulate();
    ASSERT_TRUE(Looked);
    EXPECT_EQ(Status(), "Simulation cancelled");
    // The run's own result replaced the last one once it ended, keeping the ticks made during
    // the run.
    EXPECT_NE(Window->pnlBot->Shown(), Before);
    EXPECT_EQ(Window->pnlBot->Shown(), Window->Runner->Result());
    EXPECT_EQ(Window->pnlBot->TickedCaptions(), QStringList({"I(D1)", "V(C1)"}));
}

// A run that lasts beyond a second shows a progress bar beside its text, at the run's
// percentage; a short run never shows one, and the bar goes once the run has ended, completed
// or cancelled.
TEST_F(RunTest, ARunLongerThanASecondShowsAProgressBarUntilItEnds) {
    Start();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    auto* Bar = Window->StatusBar1->findChild<QProgressBar*>();
    ASSERT_NE(Bar, nullptr);
    TEventCounter Shown(Bar, QEvent::Show, Window->Running);
    Window->udSimTime->setValue(10);
    Simulate();
    EXPECT_EQ(Shown.Seen, 0) << "a short run showed the bar";

    // Watches a run: whether the bar was up in its first 0.8 s, and after 1.5 s whether it is up
    // and follows the last percentage reported; Then ends the run or lets it end.
    QElapsedTimer Clock;
    double Percent = -1;
    bool UpEarly = false;
    QObject::connect(Window->Runner, &TRunController::Progress, Window.get(),
                     [&](double, double, double P) {
                         Percent = P;
                         if (Clock.elapsed() < 800) UpEarly = UpEarly || Bar->isVisible();
                     });
    // False when the run ended within 1.5 s, too soon to tell.
    auto Watch = [&](const std::function<void()>& Then) {
        Percent = -1;
        UpEarly = false;
        Clock.start();
        Window->btnSimulateClick();
        while (Window->Running && Clock.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!Window->Running) return false;
        EXPECT_FALSE(UpEarly);
        EXPECT_TRUE(Bar->isVisible());
        EXPECT_TRUE(Window->StatusBar1->isAncestorOf(Bar));
        EXPECT_TRUE(Status().startsWith("Time=")) << Status().toStdString();
        EXPECT_GT(Percent, 0);
        EXPECT_EQ(Bar->value(), qRound(Percent));
        Then();
        WaitForRun();
        EXPECT_FALSE(Bar->isVisible());
        return true;
    };
    LongRun();
    ASSERT_TRUE(Watch([&] { Window->btnCancelClick(); })) << "the run ended within 1.5 s";
    EXPECT_EQ(Status(), "Simulation cancelled");
    // A run sized to take about four seconds runs to its end; the machine's speed may change
    // between runs, so a run that ends too soon is tried again three times as long.
    const double PerSecond = LastRun().Time / (Clock.elapsed() / 1000.0);
    int LengthMs = std::clamp(int(4000 * PerSecond), 100, 30000);
    bool Watched = false;
    for (int Try = 0; Try < 3 && !Watched; ++Try, LengthMs = std::min(3 * LengthMs, 30000)) {
        Window->udSimTime->setValue(LengthMs);
        Watched = Watch([] {});
    }
    ASSERT_TRUE(Watched) << "every run ended within 1.5 s";
    EXPECT_TRUE(Status().startsWith("Simulation complete")) << Status().toStdString();
}

TEST_F(RunTest, ClosingTheWindowCancelsAndWaitsForTheRun) {
    Start();
    Window->show();
    LongRun();
    bool Closed = false;
    AtFirstProgress([&] {
        Closed = Window->close();
        // The close returned only once the worker had ended.
        EXPECT_FALSE(Window->Runner->Running());
        EXPECT_EQ(Blocks.RunBlockCount(), 0);
    });
    Simulate();
    EXPECT_TRUE(Closed);
    EXPECT_LT(LastRun().Time, 1.0);
    EXPECT_EQ(Interaction, &Fake); // the run's stand-in is gone

    // A window destroyed during a run stops it as well.
    Window.reset();
    Blocks.Clear();
    Start();
    LongRun();
    bool Reported = false;
    QObject::connect(Window->Runner, &TRunController::Progress, Window.get(),
                     [&] { Reported = true; });
    Window->btnSimulateClick();
    while (!Reported)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Window.reset();
    EXPECT_EQ(Blocks.RunBlockCount(), 0);
    EXPECT_LT(Blocks.Time, 30.0);
    EXPECT_FALSE(Blocks.OnProgress);
    EXPECT_EQ(Interaction, &Fake);
}

// A rating warning raised by the worker is a real box on the window's thread; the run waits
// for the answer and the time the box was up is not the simulation's.
TEST_F(RunTest, ARatingWarningOfTheRunIsAskedOnTheWindowsThread) {
    Start();
    // Real boxes, noting where and when each is asked for.
    struct TNotingDialogs : TQtInteraction {
        using TQtInteraction::TQtInteraction;
        TfrmRplx2Main* Window = nullptr;
        int Asked = 0, OnWindowThread = 0, DuringRun = 0;
        TModalResult MessageBox(const std::string& C, const std::string& T, TMsgIcon I,
                                TMsgButtons B, const std::string& K) override {
            ++Asked;
            OnWindowThread += QThread::currentThread() == QApplication::instance()->thread();
            DuringRun += Window->Running && Window->Runner->Running();
            return TQtInteraction::MessageBox(C, T, I, B, K);
        }
    } Dialogs(Window.get());
    Dialogs.Window = Window.get();
    TInteraction* Previous = Interaction;
    Interaction = &Dialogs;
    Window->show();
    Window->udSimTime->setValue(20);
    Blocks.Block(0)->ElementAt(0)->Value1.Set(5000); // far beyond the rectifier's PIV
    TBoxAnswerer Boxes;
    Simulate();
    Interaction = Previous;
    ASSERT_GE(Dialogs.Asked, 1);
    EXPECT_EQ(Dialogs.OnWindowThread, Dialogs.Asked);
    EXPECT_EQ(Dialogs.DuringRun, Dialogs.Asked);
    ASSERT_EQ(int(Boxes.Seen.size()), Dialogs.Asked);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Warning");
    EXPECT_TRUE(Boxes.Seen[0].Text.startsWith("The rectifier "))
        << Boxes.Seen[0].Text.toStdString();
    EXPECT_TRUE(Status().startsWith("Simulation complete")) << Status().toStdString();
    EXPECT_TRUE(Window->pnlBot->ResultsValid());
}

// The window closed while the run waits for the answer to its box: the run stops waiting,
// ends at its next progress call and the close completes.
TEST_F(RunTest, ClosingWhileTheRunWaitsForAnAnswerEndsTheRun) {
    struct TClosingBoxes : TFakeInteraction {
        TfrmRplx2Main* Window = nullptr;
        bool Closed = false;
        TModalResult MessageBox(const std::string& C, const std::string& T, TMsgIcon I,
                                TMsgButtons B, const std::string& K) override {
            if (!Closed) Closed = Window->close();
            return TFakeInteraction::MessageBox(C, T, I, B, K);
        }
    } Closing;
    Start();
    Closing.Window = Window.get();
    Window->show();
    LongRun();
    Blocks.Block(0)->ElementAt(0)->Value1.Set(5000); // a rating warning at once
    Simulate();
    EXPECT_TRUE(Closing.Closed);
    EXPECT_FALSE(Window->isVisible());
    EXPECT_FALSE(Window->Runner->Running());
    EXPECT_LT(LastRun().Time, 1.0);
    // Boxes the run asked for once it was cancelled are answered without being shown.
    EXPECT_EQ(Closing.Messages.size(), 1u);
}

// Everything a run records, element by element.
struct TRecorded {
    std::vector<std::vector<double>> T, V, I;
    bool operator==(const TRecorded&) const = default;
};

TRecorded Recorded(const TBlocks& Chain) {
    TRecorded R;
    for (int b = 0; b < Chain.Count(); ++b)
        for (const auto& E : Chain.Block(b)->Elements) {
            const auto N = static_cast<size_t>(E->SampleCount);
            R.T.emplace_back(E->SampleT.begin(), E->SampleT.begin() + N);
            R.V.emplace_back(E->SampleV.begin(), E->SampleV.begin() + N);
            R.I.emplace_back(E->SampleI.begin(), E->SampleI.begin() + N);
        }
    return R;
}

TRecorded Recorded(const TRunResult& Result) {
    TRecorded R;
    const std::span<const double> T = Result.SampleTimes();
    for (const TResultElement& E : Result.Elements) {
        const auto N = static_cast<size_t>(E.Samples());
        R.T.emplace_back(T.begin(), T.begin() + static_cast<ptrdiff_t>(std::min(N, T.size())));
        R.V.push_back(E.V);
        R.I.push_back(E.I);
    }
    return R;
}

TEST_F(RunTest, TheWorkerRecordsExactlyWhatARunOnTheCallingThreadRecords) {
    Start();
    struct {
        int Accuracy, Frequency, Ms, Delay;
        bool Soft;
    } const Cases[] = {
        {1, 60, 200, 0, false},
        {2, 50, 100, 1, true},
        {0, 400, 150, 0, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Accuracy * 1000 + C.Frequency);
        Window->DesignerOptions->SetAccuracy(C.Accuracy);
        Window->DesignerOptions->SetMainsFrequency(C.Frequency);
        Window->DesignerOptions->SetSoftStart(C.Soft);
        Window->udSimTime->setValue(C.Ms);
        Window->udRepDelay->setValue(C.Delay);
        Simulate();
        ASSERT_TRUE(Status().startsWith("Simulation complete")) << Status().toStdString();
        const TRecorded OnWorker = Recorded(LastRun());
        const double Interval = LastRun().ReportInterval, End = LastRun().EndTime;
        ASSERT_FALSE(OnWorker.T.empty());
        ASSERT_GT(OnWorker.T[0].size(), 10u);

        // The same chain and settings, run here.
        const TRunSettings Same = Window->RunSettings();
        EXPECT_EQ(Same.Step, 0.5 * Interval * 50 / C.Frequency);
        Blocks.Simulate(Same);
        EXPECT_EQ(Blocks.EndTime, End);
        EXPECT_TRUE(Recorded(Blocks) == OnWorker);
    }
    Window->DesignerOptions->SetSoftStart(false);
}

} // namespace

namespace {

TEST_F(RunTest, UntilSettledRestsTheDelayAndTheStatusLineSaysWhereItSettled) {
    Start();
    Window->show();
    auto* Box = Window->findChild<QCheckBox*>("chkUntilSettled");
    ASSERT_TRUE(Box);
    // Beside the reporting delay, on the same toolbar.
    EXPECT_EQ(Box->parentWidget(), Window->pnlMid);
    EXPECT_GT(Box->x(), Window->edtRepDelay->x());
    EXPECT_FALSE(Box->isChecked());
    EXPECT_FALSE(Window->RunOptions().UntilSettled);

    // A click ticks it and rests the delay; the space key takes it back, and again.
    QTest::mouseClick(Box, Qt::LeftButton);
    EXPECT_TRUE(Box->isChecked());
    EXPECT_FALSE(Window->edtRepDelay->isEnabled());
    EXPECT_TRUE(Window->RunOptions().UntilSettled);
    EXPECT_EQ(Window->RunSettings().SettleMax, TRunOptions().SettleMax);
    Box->setFocus();
    QTest::keyClick(Box, Qt::Key_Space);
    EXPECT_FALSE(Box->isChecked());
    EXPECT_TRUE(Window->edtRepDelay->isEnabled());
    EXPECT_EQ(Window->RunSettings().SettleMax, 0);
    QTest::keyClick(Box, Qt::Key_Space);
    ASSERT_TRUE(Box->isChecked());

    // The default supply settles within a second; the status line says where, and the
    // window opened there.
    Window->udSimTime->setValue(200);
    Simulate();
    const TSettleOutcome Outcome = Blocks.SettleOutcome();
    ASSERT_TRUE(Outcome.Settled);
    EXPECT_LT(Outcome.At, 1);
    EXPECT_TRUE(Status().endsWith("; settled after " +
                                  QString::fromStdString(FormatGeneral(Outcome.At)) + " s"))
        << Status().toStdString();
    EXPECT_TRUE(Status().startsWith("Simulation complete")) << Status().toStdString();
    const TElement& Load = *Blocks.Block(Blocks.Count() - 1)->Elements[0];
    ASSERT_GT(Load.SampleCount, 0);
    EXPECT_GT(Load.SampleT[0], Outcome.At);

    // Without it the line is the plain one again.
    QTest::keyClick(Box, Qt::Key_Space);
    Simulate();
    EXPECT_FALSE(Status().contains("settled")) << Status().toStdString();
    EXPECT_FALSE(Blocks.SettleOutcome().Asked);
}

} // namespace
