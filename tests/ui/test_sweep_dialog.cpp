// The sweep dialog driven through its real controls: typed values, the Run and Cancel buttons,
// the error box of a bad value, the table, the chart and the CSV export, and what it remembers
// from one opening to the next.
#include "Chains.h"
#include "Globals.h"
#include "UiSupport.h"
#include "dSweep.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFigureModel.h"
#include "uFormat.h"
#include "uInteraction.h"
#include "uValueText.h"
#include "uXMLRectList.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <sched.h>

#include <cmath>

namespace {

// Drives a TdlgSweep through its widgets on a default design and compares its table, chart, CSV
// and labels with the runs it reports. The fixture sets up the rectifier list, the design and the
// run options that a dialog is built from. RunWith types values and presses Run, WaitDone waits
// for Running() to end, and many tests then wait for btnRun to be enabled before they read cells.
// The rectifier list and the last sweep outlive a dialog, so both are cleared around each fixture
// test. The closing test feeds a TFigureModel by hand, with no dialog.
class SweepDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the two are added, so a test starts with exactly these rectifiers
        // whatever ran earlier in the process.
        XMLRectList.Clear();
        AddRectifier("1N4007", "SS", 20, 9.353, 0.042, 1000, 30, 6);
        AddRectifier("1N5408", "SS", 20, 30, 0.02, 1000, 200, 30);
        Design.MakeDefault();
        Options.Accuracy = 0;
        // 40 ms at 50 Hz is two mains periods of 20 ms, which keeps the runs short. A test that
        // needs other settings changes Options before it builds its dialog, since they are passed
        // to the constructor.
        Options.RunLengthMs = 40;
        Options.MainsFrequency = 50;
        TdlgSweep::ForgetLastSweep();
    }
    void TearDown() override {
        // The call is static because what a dialog remembers belongs to the class and not to an
        // instance. Left in place, it would fill in the inputs of a later test's dialog.
        TdlgSweep::ForgetLastSweep();
        XMLRectList.Clear();
        ResetProcessWideValues();
    }
    static QString Cell(const TdlgSweep& Dlg, int Row, int Col) {
        // Reads the text the view shows, not the number behind it. An invalid index also reads as
        // an empty string, so a check for an empty cell means something once the row and column
        // counts are known.
        return Dlg.tblSweep->model()->index(Row, Col).data().toString();
    }
    static QString HeaderText(const TdlgSweep& Dlg, int Col) {
        return Dlg.tblSweep->model()->headerData(Col, Qt::Horizontal).toString();
    }
    static QStringList Column(const TdlgSweep& Dlg, int Col) {
        QStringList Cells;
        for (int R = 0; R < Dlg.tblSweep->model()->rowCount(); ++R)
            Cells << Cell(Dlg, R, Col);
        return Cells;
    }
    // Finds a column by its caption, because its number shifts when other results are ticked.
    // Gives -1 when no caption matches, so callers check for that before they use it.
    static int ColumnOf(const TdlgSweep& Dlg, const QString& Header) {
        for (int C = 0; C < Dlg.tblSweep->model()->columnCount(); ++C)
            if (HeaderText(Dlg, C) == Header) return C;
        return -1;
    }
    // Types the values as a user does and presses Run; waits for the runs to end.
    static void RunWith(TdlgSweep& Dlg, const QString& Values) {
        // The old text is selected first so that the typed keys replace it. Without that, values
        // already in the box would stay and mix with the new ones.
        Dlg.edtValues1->setFocus();
        Dlg.edtValues1->selectAll();
        QTest::keyClicks(Dlg.edtValues1, Values);
        // The click returns while the runs are still going. A caller follows it with WaitDone, or
        // uses the time to press Cancel or to wait for a message box.
        QTest::mouseClick(Dlg.btnRun, Qt::LeftButton);
    }
    static bool WaitDone(TdlgSweep& Dlg) {
        // qWaitFor handles events while it polls, so the dialog can take in finished runs in the
        // meantime. After 60 seconds it gives false, which callers turn into a failure.
        return QTest::qWaitFor([&] { return !Dlg.Running(); }, 60000);
    }
    TSilentInteraction Quiet;
    // The dialogs are locals of the test bodies and are destroyed before the fixture's members, so
    // the design outlives each dialog opened on it.
    TBlocks Design;
    TRunOptions Options;
};

TEST_F(SweepDialogTest, RunsFillTheTableAndTheChartAndLeaveTheDesignAlone) {
    // Taken before the dialog exists and compared again after the runs, so a swept value left
    // behind in the design would show as a difference in the bytes.
    const std::string Before = SaveDesignBytes(Design);
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    EXPECT_EQ(Dlg.cbTarget1->currentText(), "C1");
    RunWith(Dlg, "1m 4.7m 10m");
    // Read straight after the click with no wait between, so Run has to be switched off by the
    // click itself and not by a later event.
    EXPECT_FALSE(Dlg.btnRun->isEnabled());
    ASSERT_TRUE(WaitDone(Dlg));
    // Running() turning false is not taken as the end of the work: the table and chart are read
    // once Run is enabled again, and this second wait covers the time between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
    EXPECT_EQ(Dlg.pbSweep->value(), Dlg.pbSweep->maximum());

    // One row per value with the ticked result's figures; V(C1) is ticked for a C1 sweep.
    ASSERT_EQ(Dlg.tblSweep->model()->rowCount(), 3);
    EXPECT_EQ(HeaderText(Dlg, 0), "C1");
    EXPECT_EQ(HeaderText(Dlg, 1), "Status");
    EXPECT_EQ(HeaderText(Dlg, 4), "V(C1) Diff");
    const char* Texts[] = {"1m", "4.7m", "10m"};
    for (int R = 0; R < 3; ++R) {
        EXPECT_EQ(Cell(Dlg, R, 0), Texts[R]);
        EXPECT_EQ(Cell(Dlg, R, 1), "completed");
        // The key is an element name and a flag, false for its voltage and true for its current.
        // SweepRow gives a pointer that may be null, hence the check before it is used.
        const TResultRow* Row = SweepRow(Dlg.Runs()[R], {"C1", false});
        ASSERT_NE(Row, nullptr);
        // The expected text is made from the run's own figure, so this checks that the right
        // number reaches the right cell and not how exact the simulation is.
        EXPECT_EQ(Cell(Dlg, R, 4).toStdString(), FormatEngineering(Row->Diff));
    }
    // Ticking another result adds its column group.
    auto Items = Dlg.lvwResults->findItems("I(D1)", Qt::MatchExactly);
    ASSERT_EQ(Items.size(), 1);
    Items[0]->setCheckState(Qt::Checked);
    // Two leading columns and six figures for each of two results. I(D1) takes columns 2 to 7 and
    // pushes V(C1) from there to 8 to 13, because the groups follow the order of the results list
    // and not the order of ticking.
    EXPECT_EQ(Dlg.tblSweep->model()->columnCount(), 2 + 12);
    // Min..RMS and Power per result; the power stands on the current row only.
    EXPECT_EQ(HeaderText(Dlg, 7), "I(D1) Power");
    EXPECT_EQ(HeaderText(Dlg, 13), "V(C1) Power");
    const TResultRow* Diode = SweepRow(Dlg.Runs()[0], {"D1", true});
    ASSERT_NE(Diode, nullptr);
    ASSERT_TRUE(Diode->HasPower);
    EXPECT_EQ(Cell(Dlg, 0, 7).toStdString(), FormatEngineering(Diode->Power));
    EXPECT_EQ(Cell(Dlg, 0, 13), "");

    // The chart holds the chosen figure against the swept value.
    ASSERT_EQ(Dlg.Chart->graphCount(), 1);
    EXPECT_EQ(Dlg.Chart->graph(0)->dataCount(), 3);
    EXPECT_EQ(Dlg.Chart->xAxis->label(), "C1");
    // Points are in the order of the typed values, so index 1 is 4.7m, held as the number 0.0047.
    EXPECT_EQ(Dlg.Chart->graph(0)->data()->at(1)->key, 4.7e-3);
    EXPECT_EQ(Dlg.Chart->graph(0)->data()->at(1)->value,
              SweepRow(Dlg.Runs()[1], {"C1", false})->Diff);
    EXPECT_EQ(SaveDesignBytes(Design), Before);

    QTemporaryDir Dir;
    const QString Path = Dir.filePath("sweep.csv");
    Dlg.ExportTo(Path);
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QList<QByteArray> Lines = F.readAll().split('\n');
    // A header and three runs make four lines. A newline at the end of the file would add an empty
    // fifth piece to the split, so more than four is accepted.
    ASSERT_GE(Lines.size(), 4);
    EXPECT_TRUE(Lines[0].startsWith("C1,Status,I(D1) Min,")) << Lines[0].toStdString();
    EXPECT_TRUE(Lines[2].startsWith("0.0047,completed,")) << Lines[2].toStdString();
    // The picture is for looking at. The result of save is not checked, so a folder that cannot be
    // written does not fail the test.
    Dlg.grab().save(QDir::temp().filePath("rplx2-sweep-dialog.png"));
}

TEST_F(SweepDialogTest, LogSweepAndGridDrawALineForEachSecondValue) {
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    // The click goes near the left edge, on the box itself. The default is the widget's centre,
    // which misses when the widget is wider than its box and caption, as a check box reacts only
    // over those.
    QTest::mouseClick(Dlg.chkSecond, Qt::LeftButton, {}, QPoint(5, Dlg.chkSecond->height() / 2));
    ASSERT_TRUE(Dlg.cbTarget2->isEnabled());
    Dlg.cbTarget2->setCurrentText("D1");
    QTest::keyClicks(Dlg.edtValues2, "1N4007,1N5408");
    // One value per decade from 1m to 100m gives 1m, 10m and 100m. With the two rectifiers as
    // second values that makes 3 x 2 = 6 runs, hence six rows, and two graphs of three points.
    RunWith(Dlg, "1m:100m:1/dec");
    ASSERT_TRUE(WaitDone(Dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
    EXPECT_EQ(Dlg.tblSweep->model()->rowCount(), 6);
    EXPECT_EQ(Dlg.Chart->xAxis->scaleType(), QCPAxis::stLogarithmic);
    ASSERT_EQ(Dlg.Chart->graphCount(), 2);
    EXPECT_EQ(Dlg.Chart->graph(1)->name(), "D1 = 1N5408");
    EXPECT_EQ(Dlg.Chart->graph(1)->dataCount(), 3);
    EXPECT_TRUE(Dlg.Chart->legend->visible());
    Dlg.grab().save(QDir::temp().filePath("rplx2-sweep-grid.png"));
}

TEST_F(SweepDialogTest, ABadValueShowsTheDialogsMessageAndRunsNothing) {
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    // Stands before Run is pressed, so that the box raised by the click is recorded in Seen.
    TBoxAnswerer Boxes;
    // 47u is within the range, but a bare 2 is 2 farads or 2,000,000uF, above the limit of
    // 1,000,000uF. One bad value stops the whole sweep: the good one gets no row either.
    RunWith(Dlg, "47u 2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes.Seen.empty(); }, 5000));
    EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
    EXPECT_TRUE(
        Boxes.Seen[0].Text.contains("Capacitor value must be in the range 0.001uF to 1,000,000uF"))
        << Boxes.Seen[0].Text.toStdString();
    EXPECT_FALSE(Dlg.Running());
    EXPECT_EQ(Dlg.tblSweep->model()->rowCount(), 0);
}

// What rplx2-sim refuses the dialog refuses too, with the same message: a grid beyond the cap,
// a rectifier of the other type than the source's, a value that is no number, one value twice.
TEST_F(SweepDialogTest, ABadSweepIsRefusedBeforeAnyRunWithTheCoresMessage) {
    // Added for this test alone, as the fixture's two rectifiers are both of type SS and could not
    // give a mismatch. TearDown clears it with the rest.
    AddRectifier("5AR4", "VT", 1.5, 0.0034, 0, 1700, 3.7, 0.825);
    // In the first case 1m:1000m:1m gives 1000 values and 2:100:1 gives 99, so the grid would take
    // 1000 x 99 = 99000 runs against a cap of 10000. In the second and third cases the first value
    // is good and the second is refused, so the check has to reach past the start of the list.
    const struct {
        const char* Target1;
        const char* Values1;
        const char* Target2; // null: no second value
        Qt::Key Pick;        // the key that picks it in the second target's list
        const char* Values2;
        const char* Message;
    } Cases[] = {
        {"C1", "1m:1000m:1m", "T1", Qt::Key_Home, "2:100:1",
         "A sweep takes at most 10000 runs; this one would take 99000"},
        {"D1", "1N4007,5AR4", nullptr, Qt::Key_unknown, nullptr,
         "The rectifier \"5AR4\" is a vacuum tube rectifier and D1 is in a solid state source"},
        {"C1", "1m nan", nullptr, Qt::Key_unknown, nullptr, "\"nan\" is an invalid float"},
        {"mains", "50", "mains", Qt::Key_End, "60", "\"mains\" and \"mains\" name the same value"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Values1);
        // The dialog of the case before has just been destroyed and may have left its inputs
        // behind. If the second value were already ticked, the click below would untick it.
        TdlgSweep::ForgetLastSweep();
        TdlgSweep Dlg(nullptr, Design, Options, C.Target1);
        Dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
        ASSERT_EQ(Dlg.cbTarget1->currentText(), C.Target1);
        // Cases without a second target hold null here, and their Key_unknown is never pressed.
        if (C.Target2) {
            QTest::mouseClick(Dlg.chkSecond, Qt::LeftButton, {},
                              QPoint(5, Dlg.chkSecond->height() / 2));
            ASSERT_TRUE(Dlg.cbTarget2->isEnabled());
            Dlg.cbTarget2->setFocus();
            // Home picks the first entry of the list and End the last, so the cases rely on T1
            // standing first and mains last. The assertion after it catches a list in another
            // order.
            QTest::keyClick(Dlg.cbTarget2, C.Pick);
            ASSERT_EQ(Dlg.cbTarget2->currentText(), C.Target2);
            Dlg.edtValues2->setFocus();
            QTest::keyClicks(Dlg.edtValues2, C.Values2);
        }
        TBoxAnswerer Boxes;
        RunWith(Dlg, C.Values1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes.Seen.empty(); }, 5000));
        EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
        EXPECT_TRUE(Boxes.Seen[0].Text.contains(C.Message)) << Boxes.Seen[0].Text.toStdString();
        EXPECT_FALSE(Dlg.Running());
        EXPECT_EQ(Dlg.tblSweep->model()->rowCount(), 0);
        // Run stays available after a refusal, so the user can correct the text and press it
        // again.
        EXPECT_TRUE(Dlg.btnRun->isEnabled());
    }
}

TEST_F(SweepDialogTest, CancelStopsTheRunsAndMarksThem) {
    // The longest and finest runs there are, so that none ends before the click even on a
    // fast build.
    Options.RunLengthMs = 30000;
    // Both settings have to be in Options before the dialog below is built from them.
    Options.Accuracy = 2;
    TdlgSweep Dlg(nullptr, Design, Options, "T1");
    Dlg.show();
    // From 10 to 40 in steps of 5 is 10, 15, 20, 25, 30, 35 and 40: seven runs, and later seven
    // rows.
    RunWith(Dlg, "10:40:5");
    ASSERT_TRUE(Dlg.btnCancel->isEnabled());
    // Progress above zero shows that the sweep is under way, so Cancel is pressed on working runs
    // and not on a sweep that has yet to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.pbSweep->value() > 0; }, 20000));
    QTest::mouseClick(Dlg.btnCancel, Qt::LeftButton);
    ASSERT_TRUE(WaitDone(Dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
    // Cancelling drops no rows: each planned value keeps its own, whether or not its run had got
    // going.
    ASSERT_EQ(Dlg.tblSweep->model()->rowCount(), 7);
    Dlg.grab().save(QDir::temp().filePath("rplx2-sweep-cancelled.png"));
    for (int R = 0; R < 7; ++R) {
        SCOPED_TRACE(R);
        EXPECT_EQ(Cell(Dlg, R, 1), "cancelled");
        // A run that did not complete has no figures: not the statistics' placeholders.
        for (int C = 2; C < Dlg.tblSweep->model()->columnCount(); ++C)
            EXPECT_EQ(Cell(Dlg, R, C), "") << HeaderText(Dlg, C).toStdString();
    }
    // Nor a point on the chart, whichever figure it shows.
    for (int F = 0; F < Dlg.cbFigure->count(); ++F) {
        Dlg.cbFigure->setCurrentIndex(F);
        // The graph itself remains and is empty, so the count of graphs is checked apart from the
        // count of points.
        ASSERT_EQ(Dlg.Chart->graphCount(), 1);
        EXPECT_EQ(Dlg.Chart->graph(0)->dataCount(), 0) << Dlg.cbFigure->currentText().toStdString();
    }
    // Nor in the CSV, whose lines say why.
    QTemporaryDir Dir;
    Dlg.ExportTo(Dir.filePath("cancelled.csv"));
    QFile F(Dir.filePath("cancelled.csv"));
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    // trimmed() takes off the closing newline but leaves the commas, so the split gives exactly
    // the header and seven runs.
    const QList<QByteArray> Lines = F.readAll().trimmed().split('\n');
    ASSERT_EQ(Lines.size(), 8);
    // Counts commas, which is one less than the columns. With one result ticked there are 8
    // columns and 7 commas: one stands before the word cancelled and the other six follow it, each
    // closing off an empty figure.
    const qsizetype Fields = Lines[0].count(',');
    for (int L = 1; L < 8; ++L) {
        EXPECT_TRUE(Lines[L].endsWith(",cancelled" + QByteArray(Fields - 1, ',')))
            << Lines[L].toStdString();
    }
}

TEST_F(SweepDialogTest, TheResultsOfTheDesignAreOfferedBeforeAnyRun) {
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    // Every element's voltage and current, named as the results table names its rows.
    QStringList Offered, Expected;
    for (int I = 0; I < Dlg.lvwResults->count(); ++I)
        Offered << Dlg.lvwResults->item(I)->text();
    for (const TResultRow& Row : ResultRows(Design, false))
        Expected << QString::fromStdString(Row.Caption);
    // Guards the comparison below, which would also hold for two empty lists. Eight is a voltage
    // and a current for each of four elements.
    EXPECT_EQ(Expected.size(), 8);
    EXPECT_EQ(Offered, Expected);
    EXPECT_EQ(Dlg.cbChartResult->count(), Expected.size());
    // The swept element's voltage is ticked; I(D1) is ticked with the keyboard, as the help
    // says, before the first Run.
    auto Ticked = [&] {
        QStringList On;
        for (int I = 0; I < Dlg.lvwResults->count(); ++I)
            if (Dlg.lvwResults->item(I)->checkState() == Qt::Checked)
                On << Dlg.lvwResults->item(I)->text();
        return On;
    };
    EXPECT_EQ(Ticked(), QStringList{"V(C1)"});
    Dlg.lvwResults->setFocus();
    // Space toggles the current item, so the row has to be made current before the key is sent.
    Dlg.lvwResults->setCurrentRow(static_cast<int>(Offered.indexOf("I(D1)")));
    QTest::keyClick(Dlg.lvwResults, Qt::Key_Space);
    EXPECT_EQ(Ticked(), (QStringList{"I(D1)", "V(C1)"}));
    // Choosing another target before the run keeps the user's choice.
    Dlg.cbTarget1->setCurrentText("T1");
    // V(T1) is not added and V(C1) is not taken away, although a dialog that opens on a target
    // ticks that target's voltage.
    EXPECT_EQ(Ticked(), (QStringList{"I(D1)", "V(C1)"}));
    Dlg.cbTarget1->setCurrentText("C1");
    RunWith(Dlg, "1m 4.7m");
    ASSERT_TRUE(WaitDone(Dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
    // Looked up by caption, as the figures of I(D1) stand at other numbers when other results are
    // ticked.
    const int Peak = ColumnOf(Dlg, "I(D1) Max");
    ASSERT_GE(Peak, 0);
    EXPECT_GE(ColumnOf(Dlg, "V(C1) Diff"), 0);
    const TResultRow* Row = SweepRow(Dlg.Runs()[1], {"D1", true});
    ASSERT_NE(Row, nullptr);
    EXPECT_EQ(Cell(Dlg, 1, Peak).toStdString(), FormatEngineering(Row->Max));
}

TEST_F(SweepDialogTest, AColumnKeepsOneNotationForTinyAndHugeFigures) {
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    TSweep Sweep;
    // The axis is real, but no run is started: the runs below are made by hand, since a simulation
    // could not be relied on to give figures so far apart.
    Sweep.Axes.push_back(MakeSweepAxis(Design, "C1", "1m 2m 3m 4m"));
    // Figures as a run gives them: noise around zero beside a femto value, and huge values.
    const double Diffs[] = {1.2738e-15, 3.75e-16, 2e10, 4.7e-3};
    std::vector<TSweepRun> Runs;
    for (size_t R = 0; R < 4; ++R) {
        TSweepRun Run;
        Run.ValueTexts = {Sweep.Axes[0].Text(R)};
        Run.Values = {Sweep.Axes[0].Values[R]};
        // Without this the row would count as a run that did not finish, and its figures would be
        // left blank.
        Run.Completed = true;
        TResultRow Row;
        Row.Caption = "V(C1)";
        // The key ties the row to the V(C1) columns, which are shown because a dialog opened on C1
        // ticks that result.
        Row.Key = {"C1", false};
        Row.Diff = Diffs[R];
        // Min and Max lie evenly about zero, so that Max - Min is Diff: 2e10 gives -1e10 and 1e10.
        // The Min column thus also tests negative numbers.
        Row.Min = -Diffs[R] / 2;
        Row.Max = Diffs[R] / 2;
        Run.Rows.push_back(Row);
        Runs.push_back(Run);
    }
    Dlg.ShowSweep(Sweep, Runs, {});
    for (const char* Figure : {"V(C1) Min", "V(C1) Max", "V(C1) Diff"}) {
        SCOPED_TRACE(Figure);
        const int Col = ColumnOf(Dlg, Figure);
        ASSERT_GE(Col, 0);
        const QStringList Cells = Column(Dlg, Col);
        ASSERT_EQ(Cells.size(), 4);
        for (int R = 0; R < 4; ++R) {
            SCOPED_TRACE(Cells[R].toStdString());
            // Prefixed text, never the exponent form; it reads back as the figure, cut to six
            // characters of digits.
            EXPECT_FALSE(Cells[R].contains('E') || Cells[R].contains('e'));
            const double Back = ParsePrefixedValue(Cells[R].toStdString());
            // The expected number is chosen by the end of the caption, in the same way as the rows
            // were filled above.
            const double Value = std::string(Figure).ends_with("Min")   ? -Diffs[R] / 2
                                 : std::string(Figure).ends_with("Max") ? Diffs[R] / 2
                                                                        : Diffs[R];
            // The tolerance is 0.2 percent of the figure itself. A fixed one could not serve both
            // ends: what suits 2e10 would accept anything for 3.75e-16.
            EXPECT_NEAR(Back, Value, std::fabs(Value) * 2e-3);
        }
    }
}

TEST_F(SweepDialogTest, LogAxisLabelsShareOneNotation) {
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.resize(1000, 600);
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    // Ticks from 10u to 1m: the general format writes 1e-05 beside 0.0001.
    RunWith(Dlg, "10u:1m:2/dec");
    ASSERT_TRUE(WaitDone(Dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
    ASSERT_EQ(Dlg.Chart->xAxis->scaleType(), QCPAxis::stLogarithmic);
    // QCustomPlot works out ticks and labels while it draws, so they are brought up to date before
    // being read.
    Dlg.Chart->replot();
    for (QCPAxis* Axis : {Dlg.Chart->xAxis, Dlg.Chart->yAxis}) {
        SCOPED_TRACE(Axis == Dlg.Chart->xAxis ? "x" : "y");
        const QVector<double> Ticks = Axis->tickVector();
        const QVector<QString> Labels = Axis->tickVectorLabels();
        ASSERT_EQ(Ticks.size(), Labels.size());
        ASSERT_GE(Labels.size(), 2);
        for (int I = 0; I < Labels.size(); ++I) {
            SCOPED_TRACE(Labels[I].toStdString());
            EXPECT_FALSE(Labels[I].contains('e') || Labels[I].contains('E') ||
                         Labels[I].contains('^'));
            // Each label is read back and compared with its own tick. The small added term keeps
            // the tolerance above zero for a tick at 0.
            EXPECT_NEAR(ParsePrefixedValue(Labels[I].toStdString()), Ticks[I],
                        std::fabs(Ticks[I]) * 1e-6 + 1e-300);
        }
    }
    const QVector<QString> X = Dlg.Chart->xAxis->tickVectorLabels();
    EXPECT_TRUE(X.contains("10u") && X.contains("100u")) << QStringList(X).join(' ').toStdString();
}

TEST_F(SweepDialogTest, TheRunsAtOnceAreTheCpusTheProcessMayUse) {
    cpu_set_t Was;
    CPU_ZERO(&Was);
    // A pid of 0 means the calling thread. Its mask is kept so that it can be put back.
    ASSERT_EQ(sched_getaffinity(0, sizeof Was, &Was), 0);
    int First = 0;
    // Finds the lowest CPU this thread may use. CPU 0 may not be among them, so it is not assumed.
    // The loop ends because the mask of a running thread has at least one CPU set.
    while (!CPU_ISSET(First, &Was))
        ++First;
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(First, &One);
    ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
    QString Shown;
    {
        TdlgSweep Dlg(nullptr, Design, Options, "C1");
        // The label is copied out and judged after the mask is restored, so that a failed check
        // cannot leave the rest of the test program on one CPU.
        Shown = Dlg.lblStatus->text();
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof Was, &Was), 0);
    EXPECT_EQ(Shown, "1 run at a time");
    TdlgSweep All(nullptr, Design, Options, "C1");
    // With eight CPUs in the mask the label reads "8 parallel runs". A count of one has its own
    // wording.
    const int Count = CPU_COUNT(&Was);
    EXPECT_EQ(All.lblStatus->text(),
              Count == 1 ? QString("1 run at a time") : QString("%1 parallel runs").arg(Count));
}

TEST_F(SweepDialogTest, ExportAddsCsvToANameTypedWithoutIt) {
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    RunWith(Dlg, "1m 4.7m");
    ASSERT_TRUE(WaitDone(Dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnExport->isEnabled(); }, 5000));
    QTemporaryDir Dir;
    const QString Typed = Dir.filePath("table");
    bool Answered = false;
    // Set up before Export is clicked, because the file dialog is modal and the click does not
    // return until it has been answered.
    OnNextModal<QFileDialog>([&](QFileDialog* Files) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Files));
        // fileNameEdit and buttonBox are the object names inside Qt's own file dialog. A native
        // one has no such child widgets, and the checks for null would fail.
        auto* Name = Files->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(Name, nullptr);
        Name->setFocus();
        Name->selectAll();
        QTest::keyClicks(Name, Typed);
        // The name's completion list goes first, as Escape closes it; then Save, clicked.
        if (QCompleter* List = Name->completer(); List && List->popup()->isVisible())
            QTest::keyClick(List->popup(), Qt::Key_Escape);
        auto* Box = Files->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(Box, nullptr);
        QPushButton* Save = Box->button(QDialogButtonBox::Save);
        // The accepting button is a Save or an Open button depending on how the dialog was set up,
        // so the other is tried when the first is not there.
        if (!Save) Save = Box->button(QDialogButtonBox::Open);
        ASSERT_NE(Save, nullptr);
        QTest::mouseClick(Save, Qt::LeftButton);
        Answered = true;
        // A dialog still up fails the test rather than hanging it.
        if (Files->isVisible()) Files->reject();
    });
    QTest::mouseClick(Dlg.btnExport, Qt::LeftButton);
    // Both conditions are needed: the handler has run to its end, and no modal window, the file
    // dialog or a message after it, is still up.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Answered && !QApplication::activeModalWidget(); }, 5000));
    EXPECT_TRUE(QFile::exists(Typed + ".csv"));
    // The ending is added to the name before anything is written, so there must be no second file
    // under the bare name.
    EXPECT_FALSE(QFile::exists(Typed));
    QFile F(Typed + ".csv");
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    EXPECT_TRUE(F.readAll().startsWith("C1,Status,"));
}

TEST_F(SweepDialogTest, ReopeningKeepsTheInputsAndTheTableUntilTheProgramEnds) {
    QStringList Table, Values;
    auto TableText = [](const TdlgSweep& Dlg) {
        QStringList Cells;
        for (int R = 0; R < Dlg.tblSweep->model()->rowCount(); ++R)
            for (int C = 0; C < Dlg.tblSweep->model()->columnCount(); ++C)
                Cells << Cell(Dlg, R, C);
        return Cells;
    };
    {
        // Each dialog lives in its own block and is destroyed at the end of it, so the next one
        // can know nothing but what the class has kept.
        TdlgSweep Dlg(nullptr, Design, Options, "C1");
        Dlg.show();
        QTest::mouseClick(Dlg.chkSecond, Qt::LeftButton, {},
                          QPoint(5, Dlg.chkSecond->height() / 2));
        Dlg.cbTarget2->setCurrentText("D1");
        QTest::keyClicks(Dlg.edtValues2, "1N4007,1N5408");
        Dlg.cbTrace->setCurrentText("I(D1)");
        Dlg.lvwResults->findItems("I(D1)", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
        RunWith(Dlg, "1m 4.7m");
        ASSERT_TRUE(WaitDone(Dlg));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
        Dlg.cbChartResult->setCurrentText("I(D1)");
        Dlg.cbFigure->setCurrentText("Max");
        Table = TableText(Dlg);
        // With two swept values the leading columns are C1, D1 and Status. They are kept apart
        // from the full table because they do not depend on which results are ticked when the
        // table is shown again later.
        Values = Column(Dlg, 0) + Column(Dlg, 1) + Column(Dlg, 2);
        ASSERT_EQ(Dlg.tblSweep->model()->rowCount(), 4);
        QTest::mouseClick(Dlg.btnClose, Qt::LeftButton);
    }
    auto Ticked = [](const TdlgSweep& Dlg) {
        QStringList On;
        for (int I = 0; I < Dlg.lvwResults->count(); ++I)
            if (Dlg.lvwResults->item(I)->checkState() == Qt::Checked)
                On << Dlg.lvwResults->item(I)->text();
        return On;
    };
    {
        // The same design, opened from the menu: everything as it was left.
        TdlgSweep Dlg(nullptr, Design, Options);
        Dlg.show();
        EXPECT_EQ(Dlg.cbTarget1->currentText(), "C1");
        EXPECT_EQ(Dlg.edtValues1->text(), "1m 4.7m");
        EXPECT_TRUE(Dlg.chkSecond->isChecked());
        EXPECT_TRUE(Dlg.cbTarget2->isEnabled());
        EXPECT_EQ(Dlg.cbTarget2->currentText(), "D1");
        EXPECT_EQ(Dlg.edtValues2->text(), "1N4007,1N5408");
        EXPECT_EQ(Dlg.cbTrace->currentText(), "I(D1)");
        EXPECT_EQ(Ticked(Dlg), (QStringList{"I(D1)", "V(C1)"}));
        EXPECT_EQ(Dlg.cbChartResult->currentText(), "I(D1)");
        EXPECT_EQ(Dlg.cbFigure->currentText(), "Max");
        EXPECT_EQ(TableText(Dlg), Table);
        EXPECT_EQ(Dlg.Runs().size(), 4u);
        EXPECT_TRUE(Dlg.btnExport->isEnabled());
        // One graph for each rectifier, but one overlay trace for each of the 2 x 2 runs.
        EXPECT_EQ(Dlg.Chart->graphCount(), 2);
        EXPECT_EQ(Dlg.OverlayTraces().size(), 4);
        EXPECT_TRUE(Dlg.lblStatus->text().startsWith("4 runs"))
            << Dlg.lblStatus->text().toStdString();
        QTest::mouseClick(Dlg.btnClose, Qt::LeftButton);
    }
    {
        // Another element's own Sweep command: its target, no values of another.
        TdlgSweep Dlg(nullptr, Design, Options, "T1");
        EXPECT_EQ(Dlg.cbTarget1->currentText(), "T1");
        EXPECT_EQ(Dlg.edtValues1->text(), "");
        EXPECT_FALSE(Dlg.chkSecond->isChecked());
        EXPECT_EQ(Dlg.cbTrace->currentText(), "V(T1)");
        QTest::mouseClick(Dlg.btnClose, Qt::LeftButton);
    }
    {
        // The last closing is what is remembered: T1 without values.
        TdlgSweep Dlg(nullptr, Design, Options, "C1");
        EXPECT_EQ(Dlg.edtValues1->text(), "");
        // This dialog is never closed with its button, yet the next one expects this text: the
        // inputs have to be kept when a dialog is destroyed too.
        QTest::keyClicks(Dlg.edtValues1, "2m 3m");
    }
    // The original value is put back further down, where the design has to match the one that was
    // swept.
    const double Reservoir = Design.FindElement("C1")->Value1.Get();
    {
        // A design that changed keeps the inputs, but the old table is not its table; nor is it
        // the table of other run settings.
        Design.FindElement("C1")->Value1.Set(1e-3);
        TdlgSweep Changed(nullptr, Design, Options);
        EXPECT_EQ(Changed.cbTarget1->currentText(), "C1");
        EXPECT_EQ(Changed.edtValues1->text(), "2m 3m");
        EXPECT_EQ(Changed.tblSweep->model()->rowCount(), 0);
        EXPECT_TRUE(Changed.Runs().empty());
        EXPECT_FALSE(Changed.btnExport->isEnabled());
        // The design matches the sweep again, so the dialog below differs from it in the run
        // length alone, 50 ms instead of 40. An empty table there can come only from the settings.
        Design.FindElement("C1")->Value1.Set(Reservoir);
        TRunOptions Longer = Options;
        Longer.RunLengthMs += 10;
        TdlgSweep Other(nullptr, Design, Longer);
        EXPECT_EQ(Other.tblSweep->model()->rowCount(), 0);
    }
    {
        // Back on the design and settings of the sweep, its table is there again.
        TdlgSweep Dlg(nullptr, Design, Options);
        // The openings that showed no table did not throw it away: it was held back while the
        // design or settings differed.
        EXPECT_EQ(Column(Dlg, 0) + Column(Dlg, 1) + Column(Dlg, 2), Values);
    }
    {
        // A design without the remembered target falls back to its first value.
        TBlocks Other;
        for (char L : std::string("SCRI")) {
            auto B = MakeBlock(L);
            // Parent is set while B still owns the block. The move in the next line hands it to
            // Other and leaves B null.
            B->Parent = &Other;
            Other.Add(std::move(B));
        }
        {
            // Leaves C2 behind as the remembered target, which Design does not have.
            TdlgSweep Dlg(nullptr, Other, Options, "C2");
            QTest::keyClicks(Dlg.edtValues1, "1m");
        }
        TdlgSweep Dlg(nullptr, Design, Options);
        EXPECT_EQ(Dlg.cbTarget1->currentText(), "T1");
        EXPECT_EQ(Dlg.edtValues1->text(), "");
        EXPECT_EQ(Dlg.cbTrace->currentText(), "V(T1)");
        EXPECT_EQ(Ticked(Dlg), QStringList{"V(T1)"});
        // The last sweep of this design stays its table.
        EXPECT_EQ(Dlg.Runs().size(), 4u);
    }
}

// The sweep table is a view of the figure model: Qt's model tester watches it while a sweep
// fills it and while the ticked results change, and every cell holds the figure of its run's
// row under the column's result and figure.
TEST_F(SweepDialogTest, TheTableIsAFigureModelThatQtsModelTesterAccepts) {
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    // Gives null if the view holds some other kind of model, so the type is checked before the
    // model's own methods are called.
    auto* Model = qobject_cast<TFigureModel*>(Dlg.tblSweep->model());
    ASSERT_NE(Model, nullptr);
    // Attached before the sweep so that it sees the changes as they are signalled. In Fatal mode a
    // breach of the model rules ends the test program at once instead of recording a failure.
    QAbstractItemModelTester Tester(Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    RunWith(Dlg, "1m 2m 4m");
    ASSERT_TRUE(WaitDone(Dlg));
    for (int I = 0; I < Dlg.lvwResults->count(); ++I)
        if (Dlg.lvwResults->item(I)->text() == "I(D1)")
            Dlg.lvwResults->item(I)->setCheckState(Qt::Checked);
    ASSERT_EQ(Model->rowCount(), 3);
    // Worked out from SweepFigures, so a figure added there needs no change here.
    ASSERT_EQ(Model->columnCount(), 2 + 2 * static_cast<int>(SweepFigures.size()));
    // Starts after the value and status columns, which belong to no result and hold no figure.
    for (int C = 2; C < Model->columnCount(); ++C) {
        const TResultKey Key = Model->ResultOf(C);
        const std::optional<TFigure> Figure = Model->FigureOf(C);
        ASSERT_TRUE(Figure.has_value()) << C;
        for (int R = 0; R < Model->rowCount(); ++R) {
            const TResultRow* Row = SweepRow(Dlg.Runs()[static_cast<size_t>(R)], Key);
            ASSERT_NE(Row, nullptr) << Key.Caption();
            // ValueRole gives the number behind the cell, so it can be compared exactly and not as
            // rounded text. A figure the row lacks has to be NaN here and an empty text on
            // display.
            const double Got = Model->index(R, C).data(TFigureModel::ValueRole).toDouble();
            if (HasFigure(*Row, *Figure))
                EXPECT_EQ(Got, FigureValue(*Row, *Figure)) << Key.Caption() << " " << C;
            else
                EXPECT_TRUE(std::isnan(Got) && Cell(Dlg, R, C).isEmpty()) << C;
        }
    }
}

TEST(FigureModel, ALineWithoutFiguresAndAFigureARowLacksLeaveTheirCellsEmpty) {
    // The model is handed the function that turns a figure into text. This one ignores which
    // figure it is given, so that -1.5 shows simply as "-1.5".
    TFigureModel Model([](double Value, TFigure) { return QString::number(Value); });
    QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TResultRow V;
    V.Key = {"C1", false};
    V.Min = -1.5;
    TResultRow I;
    I.Key = {"C1", true};
    I.Min = 0.25;
    I.HasPower = true;
    I.Power = 2.5;
    std::vector<TFigureModel::TLine> Lines(2);
    Lines[0].Leading = {"1m", "completed"};
    // The rows stand in the order of the keys passed to Set. V leaves HasPower unset, so its power
    // cell has to be empty although the column exists.
    Lines[0].Rows = {V, I};
    Lines[1].Leading = {"2m", "failed: unstable"};
    // One empty entry for each key: the line keeps its leading texts and has blanks under all four
    // figures.
    Lines[1].Rows = {std::nullopt, std::nullopt};
    // Two leading columns and two figures for each of two keys make 2 + 2 x 2 = 6.
    Model.Set({"C1", "Status"}, {V.Key, I.Key}, {TFigure::Min, TFigure::Power}, Lines);
    ASSERT_EQ(Model.rowCount(), 2);
    ASSERT_EQ(Model.columnCount(), 6);
    const QStringList Headers = {"C1",          "Status",    "V(C1) Min",
                                 "V(C1) Power", "I(C1) Min", "I(C1) Power"};
    for (int C = 0; C < 6; ++C)
        EXPECT_EQ(Model.headerData(C, Qt::Horizontal).toString(), Headers[C]);
    const QStringList First = {"1m", "completed", "-1.5", "", "0.25", "2.5"};
    const QStringList Second = {"2m", "failed: unstable", "", "", "", ""};
    for (int C = 0; C < 6; ++C) {
        EXPECT_EQ(Model.index(0, C).data().toString(), First[C]) << C;
        EXPECT_EQ(Model.index(1, C).data().toString(), Second[C]) << C;
    }
    // A leading column belongs to no result and gives a default key.
    EXPECT_EQ(Model.ResultOf(1), TResultKey{});
    // Column 4 is the third after the leading two: with two figures to a key, (4 - 2) / 2 = 1 is
    // the second key. Column 3 below has remainder 1, the second figure.
    EXPECT_EQ(Model.ResultOf(4), I.Key);
    EXPECT_EQ(Model.FigureOf(3), TFigure::Power);
    // A new table replaces the old one whole.
    Model.Set({"Status"}, {}, {TFigure::Min}, {});
    EXPECT_EQ(Model.rowCount(), 0);
    // With no keys the figure Min adds no column, so just the one leading column remains.
    EXPECT_EQ(Model.columnCount(), 1);
}

} // namespace
