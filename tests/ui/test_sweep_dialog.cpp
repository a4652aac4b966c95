// The sweep dialog driven through its real controls: typed values, the Run and Cancel buttons,
// the error box of a bad value, the table, the chart and the CSV export.
#include "Globals.h"
#include "UiSupport.h"
#include "dSweep.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uInteraction.h"
#include "uXMLRectList.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <qcustomplot.h>

namespace {

// Drives the sweep dialog over a default design and checks what its table, chart, message box and
// CSV file show. Each test builds a TdlgSweep on the fixture's Design and Options, types values
// and clicks Run through RunWith, then mostly lets WaitDone run the event loop until the runs have
// ended. The rectifier list is shared by the whole process, so SetUp fills it afresh and TearDown
// empties it again. The tests compare the dialog's cells with figures taken from its own Runs().
class SweepDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        XMLRectList.Clear();
        // These two names are the ones the grid test types as values for D1, so both must be in
        // the list.
        AddRectifier("1N4007", "SS", 20, 9.353, 0.042, 1000, 30, 6);
        AddRectifier("1N5408", "SS", 20, 30, 0.02, 1000, 200, 30);
        Design.MakeDefault();
        Options.Accuracy = 0;
        // 40 ms at 50 Hz is two mains periods, which keeps the sweeps short.
        Options.RunLengthMs = 40;
        Options.MainsFrequency = 50;
    }
    void TearDown() override {
        XMLRectList.Clear();
        ResetProcessWideValues();
    }
    // Types the values as a user does and presses Run; waits for the runs to end.
    static void RunWith(TdlgSweep& Dlg, const QString& Values) {
        Dlg.edtValues1->setFocus();
        Dlg.edtValues1->selectAll();
        QTest::keyClicks(Dlg.edtValues1, Values);
        QTest::mouseClick(Dlg.btnRun, Qt::LeftButton);
    }
    // Returns false if the runs still go after 60 s. The end of the runs does not promise that the
    // Run button is enabled already, so tests wait for the button separately.
    static bool WaitDone(TdlgSweep& Dlg) {
        return QTest::qWaitFor([&] { return !Dlg.Running(); }, 60000);
    }
    TSilentInteraction Quiet;
    TBlocks Design;
    TRunOptions Options;
};

TEST_F(SweepDialogTest, RunsFillTheTableAndTheChartAndLeaveTheDesignAlone) {
    const std::string Before = SaveDesignBytes(Design);
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    EXPECT_EQ(Dlg.cbTarget1->currentText(), "C1");
    RunWith(Dlg, "1m 4.7m 10m");
    // Checked right after the click, before events are processed again, so the button has to be
    // disabled within the click itself.
    EXPECT_FALSE(Dlg.btnRun->isEnabled());
    ASSERT_TRUE(WaitDone(Dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
    EXPECT_EQ(Dlg.pbSweep->value(), Dlg.pbSweep->maximum());

    // One row per value with the ticked result's figures; V(C1) is ticked for a C1 sweep.
    ASSERT_EQ(Dlg.tblSweep->rowCount(), 3);
    EXPECT_EQ(Dlg.tblSweep->horizontalHeaderItem(0)->text(), "C1");
    EXPECT_EQ(Dlg.tblSweep->horizontalHeaderItem(1)->text(), "Status");
    // Columns 0 and 1 are fixed and each ticked result adds six, so column 4 is the third figure
    // of the first result.
    EXPECT_EQ(Dlg.tblSweep->horizontalHeaderItem(4)->text(), "V(C1) Diff");
    const char* Texts[] = {"1m", "4.7m", "10m"};
    for (int R = 0; R < 3; ++R) {
        EXPECT_EQ(Dlg.tblSweep->item(R, 0)->text(), Texts[R]);
        EXPECT_EQ(Dlg.tblSweep->item(R, 1)->text(), "completed");
        const TResultRow* Row = SweepRow(Dlg.Runs()[R], "V(C1)");
        ASSERT_NE(Row, nullptr);
        EXPECT_EQ(Dlg.tblSweep->item(R, 4)->text().toStdString(), FormatEngineering(Row->Diff));
    }
    // Ticking another result adds its column group.
    auto Items = Dlg.lvwResults->findItems("I(D1)", Qt::MatchExactly);
    ASSERT_EQ(Items.size(), 1);
    Items[0]->setCheckState(Qt::Checked);
    // Two fixed columns plus two results of six. I(D1) takes columns 2 to 7 and V(C1) moves to 8
    // to 13, although it was ticked first.
    EXPECT_EQ(Dlg.tblSweep->columnCount(), 2 + 12);
    // Min..RMS and Power per result; the power stands on the current row only.
    EXPECT_EQ(Dlg.tblSweep->horizontalHeaderItem(7)->text(), "I(D1) Power");
    EXPECT_EQ(Dlg.tblSweep->horizontalHeaderItem(13)->text(), "V(C1) Power");
    const TResultRow* Diode = SweepRow(Dlg.Runs()[0], "I(D1)");
    ASSERT_NE(Diode, nullptr);
    ASSERT_TRUE(Diode->HasPower);
    EXPECT_EQ(Dlg.tblSweep->item(0, 7)->text().toStdString(), FormatEngineering(Diode->Power));
    EXPECT_EQ(Dlg.tblSweep->item(0, 13)->text(), "");

    // The chart holds the chosen figure against the swept value.
    ASSERT_EQ(Dlg.Chart->graphCount(), 1);
    EXPECT_EQ(Dlg.Chart->graph(0)->dataCount(), 3);
    EXPECT_EQ(Dlg.Chart->xAxis->label(), "C1");
    // An exact comparison: the typed "4.7m" must parse to the same double as the literal 4.7e-3.
    EXPECT_EQ(Dlg.Chart->graph(0)->data()->at(1)->key, 4.7e-3);
    EXPECT_EQ(Dlg.Chart->graph(0)->data()->at(1)->value, SweepRow(Dlg.Runs()[1], "V(C1)")->Diff);
    EXPECT_EQ(SaveDesignBytes(Design), Before);

    QTemporaryDir Dir;
    const QString Path = Dir.filePath("sweep.csv");
    Dlg.ExportTo(Path);
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    // The header and three rows give at least four pieces. Lines[2] is the second value, written
    // with 17 significant digits so that it reads back to the same double.
    const QList<QByteArray> Lines = F.readAll().split('\n');
    ASSERT_GE(Lines.size(), 4);
    EXPECT_TRUE(Lines[0].startsWith("C1,Status,I(D1) Min,")) << Lines[0].toStdString();
    EXPECT_TRUE(Lines[2].startsWith("0.0047000000000000002,completed,")) << Lines[2].toStdString();
    Dlg.grab().save(QDir::temp().filePath("rplx2-sweep-dialog.png"));
}

TEST_F(SweepDialogTest, LogSweepAndGridDrawALineForEachSecondValue) {
    TdlgSweep Dlg(nullptr, Design, Options, "C1");
    Dlg.show();
    QTest::mouseClick(Dlg.chkSecond, Qt::LeftButton, {}, QPoint(5, Dlg.chkSecond->height() / 2));
    ASSERT_TRUE(Dlg.cbTarget2->isEnabled());
    Dlg.cbTarget2->setCurrentText("D1");
    QTest::keyClicks(Dlg.edtValues2, "1N4007,1N5408");
    // One point per decade from 1m to 100m gives 1m, 10m and 100m. With two rectifiers that makes
    // six rows, drawn as two lines of three points.
    RunWith(Dlg, "1m:100m:1/dec");
    ASSERT_TRUE(WaitDone(Dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
    EXPECT_EQ(Dlg.tblSweep->rowCount(), 6);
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
    TBoxAnswerer Boxes;
    // "47u" is in range but "2" means 2 F, or 2,000,000uF, which is above the limit. One bad value
    // stops the whole sweep, so the table stays empty.
    RunWith(Dlg, "47u 2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes.Seen.empty(); }, 5000));
    EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
    EXPECT_TRUE(
        Boxes.Seen[0].Text.contains("Capacitor value must be in the range 0.001uF to 1,000,000uF"))
        << Boxes.Seen[0].Text.toStdString();
    EXPECT_FALSE(Dlg.Running());
    EXPECT_EQ(Dlg.tblSweep->rowCount(), 0);
}

TEST_F(SweepDialogTest, CancelStopsTheRunsAndMarksThem) {
    // Long runs, so that none has completed by the time Cancel is clicked.
    Options.RunLengthMs = 30000;
    TdlgSweep Dlg(nullptr, Design, Options, "T1");
    Dlg.show();
    // From 10 to 40 in steps of 5 gives seven values, hence the seven rows below.
    RunWith(Dlg, "10:40:5");
    ASSERT_TRUE(Dlg.btnCancel->isEnabled());
    // Waits for some progress, so that the cancel meets a sweep that is really under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.pbSweep->value() > 0; }, 20000));
    QTest::mouseClick(Dlg.btnCancel, Qt::LeftButton);
    ASSERT_TRUE(WaitDone(Dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.btnRun->isEnabled(); }, 5000));
    ASSERT_EQ(Dlg.tblSweep->rowCount(), 7);
    for (int R = 0; R < 7; ++R)
        EXPECT_EQ(Dlg.tblSweep->item(R, 1)->text(), "cancelled");
}

} // namespace
