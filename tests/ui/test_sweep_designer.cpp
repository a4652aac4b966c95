// Sweeps from the designer: the element's context menu and the Analysis menu open the dialog,
// both refused while a run holds the design; the runs' traces drawn over the main chart.
#include "UiSupport.h"
#include "WindowFixture.h"
#include "cRenderBox.h"
#include "dSweep.h"
#include "uDesignFile.h"
#include "uQtInteraction.h"
#include "uResultsPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <set>

namespace {

// The designer's real context menus over the test's answers to pickers and boxes.
struct TRealPopups : TFakeInteraction {
    QWidget* Owner = nullptr;
    TMenuCommand Popup(const TPopupMenu& Menu, int X, int Y) override {
        return TQtInteraction(Owner).Popup(Menu, X, Y);
    }
};

// Clicks the item captioned Caption of the next popup menu as soon as it is up, and records
// the captions it offered.
void ClickInNextMenu(const QString& Caption, QStringList* Offered = nullptr) {
    auto* Timer = new QTimer;
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Caption, Offered] {
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!Menu || !Menu->isVisible()) return;
        Timer->stop();
        Timer->deleteLater();
        for (QAction* A : Menu->actions()) {
            if (Offered) Offered->append(A->text());
            if (A->text() == Caption)
                QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(A).center());
        }
    });
    Timer->start();
}

class SweepDesignerTest : public TWindowFixture {
protected:
    void StartShown() {
        Start();
        Menus.Owner = Window.get();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Window->udSimTime->setValue(20);
    }
    // A point of the schematic canvas over the named element.
    QPoint PointOnElement(const std::string& Name) {
        for (int Y = 0; Y < Window->pnlTop->RenderBox->height(); Y += 2)
            for (int X = 0; X < Blocks.TotalWidth(); X += 2) {
                Blocks.SelectAt(X, Y);
                const auto* E = dynamic_cast<const TElement*>(Blocks.Selected);
                if (E && E->Name == Name) return QPoint(X, Y);
            }
        ADD_FAILURE() << "no point on " << Name;
        return {};
    }
    // Right-clicks the element and picks Caption from its real context menu.
    void ContextMenuOn(const std::string& Name, const QString& Caption, QStringList* Offered) {
        const QPoint At = PointOnElement(Name);
        QWidget* Canvas = Window->pnlTop->RenderBox;
        QTest::mouseMove(Canvas, At);
        ClickInNextMenu(Caption, Offered);
        QTest::mousePress(Canvas, Qt::RightButton, {}, At);
        QTest::mouseRelease(Canvas, Qt::RightButton, {}, At);
        QApplication::processEvents();
    }
    // Types the values, presses Run and waits until the sweep has ended.
    static void RunSweep(TdlgSweep& Dlg, const QString& Values) {
        Dlg.edtValues1->setFocus();
        Dlg.edtValues1->selectAll();
        QTest::keyClicks(Dlg.edtValues1, Values);
        QTest::mouseClick(Dlg.btnRun, Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !Dlg.Running() && Dlg.btnRun->isEnabled(); }, 60000));
    }
    void SetUp() override {
        TWindowFixture::SetUp();
        TdlgSweep::ForgetLastSweep();
    }
    void TearDown() override {
        TdlgSweep::ForgetLastSweep();
        TWindowFixture::TearDown();
    }
    TRealPopups Menus;
};

TEST_F(SweepDesignerTest, ContextMenuSweepOpensTheDialogOnThatElementAlsoAfterARun) {
    StartShown();
    for (const bool AfterRun : {false, true}) {
        SCOPED_TRACE(AfterRun ? "after a run" : "before any run");
        if (AfterRun) {
            Simulate();
            ASSERT_TRUE(Window->pnlBot->ResultsValid());
            // After a run the focus is in a toolbar box, as a user leaves it.
            Window->edtSimTime->setFocus();
            QApplication::processEvents();
        }
        QString Target;
        OnNextModal<TdlgSweep>([&](TdlgSweep* Dlg) {
            Target = Dlg->cbTarget1->currentText();
            Dlg->btnClose->click();
        });
        QStringList Offered;
        ContextMenuOn("C1", "&Sweep...", &Offered);
        EXPECT_EQ(Offered, (QStringList{"&Edit", "&Sweep..."}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Target.isEmpty(); }, 5000));
        EXPECT_EQ(Target, "C1");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(Fake.Messages.empty());
}

TEST_F(SweepDesignerTest, AnalysisMenuSitsBeforeHelpAndIsRefusedWhileARunGoes) {
    StartShown();
    QStringList Titles;
    for (QAction* A : Window->menuBar()->actions())
        Titles << A->text();
    ASSERT_EQ(Titles.indexOf("&Analysis"), Titles.indexOf("&Options") + 1)
        << Titles.join(' ').toStdString();
    ASSERT_EQ(Titles.indexOf("&Help"), Titles.indexOf("&Analysis") + 1);
    EXPECT_EQ(Window->mnuAnalysis->actions().value(0), Window->actAnalysisSweep);

    // Through the real menu bar: nothing selected, the dialog offers the first value.
    QString Target;
    OnNextModal<TdlgSweep>([&](TdlgSweep* Dlg) {
        Target = Dlg->cbTarget1->currentText();
        Dlg->btnClose->click();
    });
    QStringList Offered;
    ClickInNextMenu("&Sweep...", &Offered);
    QMenuBar* Bar = Window->menuBar();
    QTest::mouseClick(Bar, Qt::LeftButton, {},
                      Bar->actionGeometry(Window->mnuAnalysis->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Target.isEmpty(); }, 5000));
    EXPECT_EQ(Offered, (QStringList{"&Sweep...", "&Tolerances...", "&Find value..."}));
    EXPECT_EQ(Target, "T1");

    // A long run holds the design: the menu is greyed and a sweep asked for opens nothing.
    Window->udSimTime->setValue(Window->udSimTime->maximum());
    Window->btnSimulateClick();
    ASSERT_TRUE(Window->Running);
    EXPECT_FALSE(Window->mnuAnalysis->isEnabled());
    bool Opened = false;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (auto* Dlg = qobject_cast<TdlgSweep*>(QApplication::activeModalWidget())) {
            Opened = true;
            Dlg->btnClose->click();
        }
    });
    Watch.start(5);
    Window->OpenSweep("C1");
    Blocks.Selected = Blocks.FindElement("C1");
    Blocks.RunCommand(TMenuCommand::Sweep);
    QTest::qWait(50);
    EXPECT_FALSE(Opened);
    Window->btnCancelClick();
    WaitForRun();
    EXPECT_TRUE(Window->mnuAnalysis->isEnabled());
}

TEST_F(SweepDesignerTest, OverlayDrawsEveryRunsTraceNamedByItsValueUntilTheNextSimulate) {
    StartShown();
    Simulate();
    ASSERT_TRUE(Window->pnlBot->ResultsValid());
    const QStringList Ticked = Window->pnlBot->TickedCaptions();
    const std::string Before = SaveDesignBytes(Blocks);
    const int Edits = Window->UndoStack->count();
    TResultsChart& Chart = *Window->pnlBot->pnlChart;
    const int Plotted = Chart.Chart1->graphCount();

    std::vector<TSweepRun> Runs;
    QString Trace;
    OnNextModal<TdlgSweep>([&](TdlgSweep* Dlg) {
        Trace = Dlg->cbTrace->currentText();
        RunSweep(*Dlg, "1m 4.7m 10m");
        Runs = Dlg->Runs();
        // The chart is drawn while the dialog is still up.
        Dlg->grab().save(QDir::temp().filePath("rplx2-sweep-dialog-designer.png"));
        Window->grab().save(QDir::temp().filePath("rplx2-sweep-overlay.png"));
        Dlg->btnClose->click();
    });
    Window->OpenSweep("C1");
    EXPECT_EQ(Trace, "V(C1)");
    ASSERT_EQ(Runs.size(), 3u);

    const QList<QCPGraph*>& Overlay = Chart.OverlayGraphs();
    ASSERT_EQ(Overlay.size(), 3);
    EXPECT_EQ(Chart.Chart1->graphCount(), Plotted + 3);
    // Each legend entry names the result and the run's value.
    const QString Names[] = {"V(C1), C1 = 1m", "V(C1), C1 = 4.7m", "V(C1), C1 = 10m"};
    std::set<QRgb> Colours;
    for (int R = 0; R < 3; ++R) {
        const QCPGraph* G = Overlay[R];
        EXPECT_EQ(G->name(), Names[R]);
        EXPECT_EQ(G->valueAxis(), Chart.Chart1->yAxis);
        Colours.insert(G->pen().color().rgb());
        ASSERT_EQ(G->dataCount(), static_cast<int>(Runs[R].TraceTime.size()));
        ASSERT_GT(G->dataCount(), 0);
        EXPECT_EQ(G->data()->at(5)->key, Runs[R].TraceTime[5]);
        EXPECT_EQ(G->data()->at(5)->value, Runs[R].TraceValue[5]);
    }
    EXPECT_EQ(Colours.size(), 3u);
    // Each trace is its own run's: the reservoir size shows in the last sample.
    EXPECT_NE(Overlay[0]->data()->at(Overlay[0]->dataCount() - 1)->value,
              Overlay[2]->data()->at(Overlay[2]->dataCount() - 1)->value);
    // The legend strip is wide enough for the names it shows.
    const QFontMetrics FM(Chart.ChartLegendPanel1->font());
    EXPECT_GT(Chart.ChartLegendPanel1->width(), FM.horizontalAdvance("V(C1), C1 = 4.7m"));

    // The design is as it was: same bytes, not modified, nothing to undo.
    EXPECT_EQ(SaveDesignBytes(Blocks), Before);
    EXPECT_FALSE(Window->Document->Modified);
    EXPECT_EQ(Window->UndoStack->count(), Edits);
    EXPECT_TRUE(Window->pnlBot->ResultsValid());

    // Dual axes put a current's overlay on the current axis.
    OnNextModal<TdlgSweep>([&](TdlgSweep* Dlg) {
        Dlg->cbTrace->setCurrentText("I(D1)");
        RunSweep(*Dlg, "1m 10m");
        Dlg->btnClose->click();
    });
    Window->OpenSweep("C1");
    ASSERT_EQ(Chart.OverlayGraphs().size(), 2);
    EXPECT_EQ(Chart.OverlayGraphs()[0]->valueAxis(), Chart.Chart1->yAxis2);
    Window->DesignerOptions->SetDualAxis(false);
    EXPECT_EQ(Chart.OverlayGraphs()[0]->valueAxis(), Chart.Chart1->yAxis);

    // A run of its own clears the overlay and keeps the ticked traces.
    Simulate();
    EXPECT_TRUE(Chart.OverlayGraphs().isEmpty());
    EXPECT_EQ(Chart.Chart1->graphCount(), Plotted);
    EXPECT_EQ(Window->pnlBot->TickedCaptions(), Ticked);
}

} // namespace
